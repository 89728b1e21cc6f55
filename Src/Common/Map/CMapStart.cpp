// The start of a game map: the skirmish start (buildings neutral, a xenolite,
// a commander and a special building per faction with a race, the players'
// start objects, the mobs of the spawners), the mission start (artifact
// limit, shared vision, the special location's commanders) and the game
// map's scene set-up.
#include <algorithm>
#include <cfloat>
#include <string>
#include <vector>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Map/CMap.h"
#include "Src/Common/Map/CMapObjIterator.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/Map/IMapNavMesh.h"
#include "Src/Common/Map/IMapWorld.h"
#include "Src/Common/Map/MapNamedThings.h"
#include "Src/Common/RandomMap/RandomMap.h"
#include "Src/Common/World/BaseFaction.h"
#include "Src/Common/World/MapObject.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarList.h"
#include "library/foundation/CQVariant.h"

namespace
{
const int MOB_KINDS_MAX = 1024;
const int UNEXPLORABLE_MATERIAL = 24;
const uint32_t VF_NO_EXPLORE = 0x1000;
const uint8_t NEUTRAL_FACTION = 12;

// Indexed by race - 1, so a faction's race must be checked to lie in 1 to 3 before the table is
// read.
struct TRaceObjects
{
    const char* m_pszCommander;
    const char* m_pszBuilding;
};
const TRaceObjects s_aRaceObjects[3] = {
    {"Commander", "ControlTower"},
    {"HighPriest", "Temple"},
    {"Master", "Portal"},
};

bool IsMissionKind(CQSID sidKind)
{
    return sidKind == CQSID("mission", true) || sidKind == CQSID("special_location", true);
}

// Gathers the matches into a list of its own before the caller acts on them, so the caller can
// create or end objects without disturbing a running iterator. The class is tested by name through
// the map world, not by the iterator's filter, and auxiliary objects are left out.
std::vector<CMapObject*> CollectObjects(CMap& kMap, const char* pszClass)
{
    IMapWorld& kWorld = IMapWorld::Get();
    const float afOrigin[3] = {0.0f, 0.0f, 0.0f};
    CMap::CObjIterator kIterator(&kMap, afOrigin, FLT_MAX, nullptr, true);
    std::vector<CMapObject*> vecOut;
    while (CMapObject* pObject = kIterator.Next())
        if (kWorld.IsOfClass(*pObject, pszClass))
            vecOut.push_back(pObject);
    return vecOut;
}

CMapObject* CreateAt(CMap& kMap, const char* pszDefinition, const Vec3& kPos, uint8_t ucFaction)
{
    return IMapWorld::Get().CreateObject(kMap, CQSID(pszDefinition, true), kPos, ucFaction, 0);
}

// The caller must have checked that the race is 1 to 3. The order matters: the xenolite is found
// or made first because the race's building is placed on it.
void StartFaction(CMap& kMap, CBaseFaction& kFaction, uint8_t ucIndex, CQVarObject* pStartData)
{
    IMapWorld& kWorld = IMapWorld::Get();
    const TRaceObjects& kRace = s_aRaceObjects[kFaction.GetRace() - 1];
    const Vec3 kStart = kFaction.GetStartPos();
    const float afStart[3] = {FixpDetail::ToFloat(kStart.x), FixpDetail::ToFloat(kStart.y),
                              FixpDetail::ToFloat(kStart.z)};

    CMapObject* pXenolite = nullptr;
    {
        CMap::CObjIterator kIterator(&kMap, afStart, 2000.0f, nullptr, true);
        while (CMapObject* pObject = kIterator.Next())
            if (kWorld.IsOfClass(*pObject, "CXenolite"))
            {
                // The first match in patch order is taken, which need not be the one nearest to
                // the start position.
                pXenolite = pObject;
                break;
            }
    }
    if (!pXenolite)
    {
        // The start position gives only x and y here; the height is read from the ground at that
        // point.
        const Vec3 kGround{kStart.x, kStart.y, kMap.GetGroundHeightExact(kStart.x, kStart.y)};
        pXenolite = CreateAt(kMap, "Xenolite", kGround, 0);
        if (pXenolite)
        {
            const TGridCell kCell = kMap.PointToCellExact(kGround);
            // Only a xenolite made here gets its surroundings marked as occupied; one found on the
            // map is left as it is. A cell of (40, 40) gives the rectangle 35, 35, 46, 46.
            const int aiRect[4] = {kCell.x - 5, kCell.y - 5, kCell.x + 6, kCell.y + 6};
            RandomMap::MarkRectOccupied(kMap, aiRect);
        }
    }

    const Vec3 kNear{kStart.x, kStart.y - FixpFromInt(750), kStart.z};
    Vec3 kCommander = kNear;
    // When no free place is found, the wanted position is written back, so the commander is
    // created there whatever the search left in its output.
    if (!kWorld.FindFreePlace(kMap, kNear, 100.0f, 300.0f, 0.0f, nullptr, kCommander))
        kCommander = kNear;
    CreateAt(kMap, kRace.m_pszCommander, kCommander, ucIndex);
    // The building takes the xenolite's own position, so a faction without a xenolite gets no
    // building.
    if (pXenolite)
        CreateAt(kMap, kRace.m_pszBuilding, pXenolite->GetPosition(), ucIndex);
    if (pStartData)
        kMap.SpawnList(*pStartData, kStart, ucIndex, nullptr);
}

// The mob spawners: each actor whose definition has a (min, max) range in
// "mob_spawns" gets n mobs of two drawn kinds for the neutral faction.
void SpawnMobs(CMap& kMap)
{
    IMapWorld& kWorld = IMapWorld::Get();
    CQVarObject* pSpawns = kWorld.GetDatabaseObject("mob_spawns");
    if (!pSpawns)
        return;
    // Only the names of the entries under "mobs" are used, as definition ids; their values are not
    // read.
    CQVarObjectPtr spMobs = pSpawns->GetChild(CQSID("mobs", true), false);
    if (!spMobs)
        return;
    std::vector<CQSID> vecKinds;
    CQVarIterator* pChain = nullptr;
    spMobs->CreateIterator(pChain);
    while (pChain)
    {
        // Names past the cap are dropped, but the loop still follows the chain until NextVisible
        // leaves pChain null.
        if (static_cast<int>(vecKinds.size()) < MOB_KINDS_MAX)
            vecKinds.push_back(pChain->GetName());
        CQVarIterator::NextVisible(pChain);
    }
    if (vecKinds.empty())
        return;
    const uint32_t uKinds = static_cast<uint32_t>(vecKinds.size());

    // The spawners are collected first: the mobs are actors too.
    for (CMapObject* pSpawner : CollectObjects(kMap, "Actor"))
    {
        const CQSID sidDefinition = kWorld.GetDefinitionName(*pSpawner);
        // The spawner's own definition name is the key of its range. Actors without a name,
        // without an entry or without two integers are not spawners.
        const CQVariant* pRange = sidDefinition.IsNull() ? nullptr : pSpawns->FindVar(sidDefinition);
        int aiRange[2] = {0, 0};
        if (!pRange || !pRange->GetInts(2, aiRange))
            continue;
        int n = aiRange[0];
        // A range whose maximum is not above its minimum uses the minimum and draws nothing. For
        // (2, 5) the span is 4, so a draw of 10 gives 2 + 10 % 4 = 4.
        if (aiRange[1] > aiRange[0])
        {
            const uint32_t uSpan = static_cast<uint32_t>(aiRange[1]) - static_cast<uint32_t>(aiRange[0]) + 1u;
            const uint32_t uDraw = kMap.GetRandom("CMapStart.cpp", __LINE__);
            n = aiRange[0] + static_cast<int>(uDraw % uSpan);
        }
        // Zero or negative counts must stop here: the split below takes a remainder by n + 1,
        // which would be 0 for n = -1.
        if (n <= 0)
            continue;
        // With a single kind the choice is fixed and no random number is spent on it. The
        // conditions around the draws therefore decide how many numbers this start takes from the
        // map's generator.
        const uint32_t uA = uKinds == 1 ? 0 : kMap.GetRandom("CMapStart.cpp", __LINE__) % uKinds;
        const uint32_t uB = uKinds == 1 ? 0 : kMap.GetRandom("CMapStart.cpp", __LINE__) % uKinds;
        // Splits n between the two kinds, with k anywhere from 0 to n. For n = 4 a draw of 7 gives
        // 7 % 5 = 2 for the first kind and n - k = 2 for the second; a share of 0 is left out of
        // the list.
        const int k = static_cast<int>(kMap.GetRandom("CMapStart.cpp", __LINE__) % static_cast<uint32_t>(n + 1));
        CQVarList kList;
        if (k > 0)
            kList.SetInt(vecKinds[uA], k);
        if (n - k > 0)
            kList.SetInt(vecKinds[uB], n - k);
        kMap.SpawnList(kList, pSpawner->GetPosition(), NEUTRAL_FACTION, nullptr);
    }
}
// A live map object of the unit class, else null.
CMapObject* AsLiveUnit(CQObject* pObject)
{
    CMapObject* pUnit = CMapObject::DynamicCast(pObject);
    IMapWorld& kWorld = IMapWorld::Get();
    if (!pUnit || !kWorld.IsOfClass(*pUnit, "Unit") || kWorld.IsDead(*pUnit))
        return nullptr;
    return pUnit;
}

void EnterInitialForce(CQVarObject& kRecord, CMapObject& kUnit)
{
    IMapWorld& kWorld = IMapWorld::Get();
    const int32_t iHandle = kWorld.GetObjectId(kUnit);
    // Handle 0 cannot serve as a key, so such a unit is not recorded.
    if (iHandle == 0)
        return;
    const CQSID sidKey = CQSID::FromNumber(iHandle);
    // An entry that exists is kept, so entering the same unit twice changes nothing.
    if (!kRecord.FindVar(sidKey))
        kRecord.SetSID(sidKey, kWorld.GetDefinitionName(kUnit));
}
} // namespace

bool CMap::Load(CQVarObject& kSource)
{
    if (!BaseMap::Load(kSource))
        return false;
    // Save writes these two values under the same names, so a key changed here must be changed
    // there too.
    kSource.GetFixp(CQSID("Time", true), m_xTargetTime);
    kSource.GetFixp(CQSID("AccumTime", true), m_xLogicTime);

    IMapHost* pHost = IMapHost::GetCurrent();
    int iSlot = pHost ? pHost->GetLocalPlayerSlot() : 0;
    // The set-up mask has eight bits, one per slot, so a missing host or a slot outside 1 to 8 is
    // treated as slot 1. Slot 3 gives bit 1 << 2 = 4.
    if (iSlot < 1 || iSlot > 8)
        iSlot = 1;
    const uint8_t ucBit = static_cast<uint8_t>(1u << (iSlot - 1));
    // The bit is set on the first load for a slot, so loading again into the same map object with
    // that slot does not reset the fog here.
    if (!(m_ucFogSetupMask & ucBit))
    {
        m_ucFogSetupMask |= ucBit;
        ResetFogOfWar();
        BuildFogTexture();
    }
    // Where fog is off it is switched on first and then reset and built again, even if the block
    // above has just done so.
    if (!HasFogOfWar())
    {
        SetFogOfWar(true);
        ResetFogOfWar();
        BuildFogTexture();
    }

    IMapWorld& kWorld = IMapWorld::Get();
    // Precaching is optional: a missing "precache" object or "all" list is no failure, and entries
    // without a value or with empty text are passed over. Here the values count, not the names.
    if (CQVarObject* pPrecache = kWorld.GetDatabaseObject("precache"))
    {
        if (CQVarObjectPtr spAll = pPrecache->GetChild(CQSID("all", true), false))
        {
            CQVarIterator* pChain = nullptr;
            spAll->CreateIterator(pChain);
            while (pChain)
            {
                if (const CQVariant* pValue = pChain->GetConstVarPtr())
                {
                    const CQString strFile = pValue->ToValueText();
                    if (!strFile.IsEmpty())
                        kWorld.PrecacheModel(strFile.GetText());
                }
                CQVarIterator::NextVisible(pChain);
            }
        }
    }
    return true;
}

bool CMap::Save(CQVarObject& kTarget)
{
    // The base map's part comes first, and when it fails the two times are not written.
    if (!BaseMap::Save(kTarget))
        return false;
    kTarget.SetFixp(CQSID("Time", true), m_xTargetTime);
    kTarget.SetFixp(CQSID("AccumTime", true), m_xLogicTime);
    return true;
}

// Starts each player-controlled faction's record afresh, replacing what was there; the records of
// other factions are not touched. A faction without live units still gets an empty record, which
// is not the same as having none.
void CMap::RecordInitialForces()
{
    IMapWorld& kWorld = IMapWorld::Get();
    for (int i = 0; i < 12; i++)
    {
        CBaseFaction* pFaction = GetFaction(static_cast<uint8_t>(i + 1));
        if (!pFaction || !kWorld.IsPlayerControlled(*pFaction))
            continue;
        // The member array holds the list; pRecord is only a short way to it while the units are
        // entered.
        CQVarList* pRecord = new CQVarList;
        m_aspInitialForces[i] = CQVarObjectPtr(pRecord);
        for (CQObject* pObject : pFaction->GetUnits())
            if (CMapObject* pUnit = AsLiveUnit(pObject))
                EnterInitialForce(*pRecord, *pUnit);
    }
}

void CMap::AddNamedGroupToInitialForces(int iFaction, const char* pszGroup)
{
    if (iFaction < 1 || iFaction > 12)
        return;
    CBaseFaction* pFaction = GetFaction(static_cast<uint8_t>(iFaction));
    IMapWorld& kWorld = IMapWorld::Get();
    if (!pFaction || !kWorld.IsPlayerControlled(*pFaction))
        return;
    // The group is looked up before a record is made, so an unknown name does not leave an empty
    // record behind. A null name is looked up as an empty one.
    CNamedGroup* pGroup = FindNamedGroup(pszGroup ? pszGroup : "");
    if (!pGroup)
        return;
    // This must be a reference, so that a list made on the next lines is stored in the map and not
    // in a local copy.
    CQVarObjectPtr& rspRecord = m_aspInitialForces[iFaction - 1];
    if (!rspRecord)
        rspRecord = CQVarObjectPtr(new CQVarList);
    for (int32_t iId : pGroup->m_vecIds)
        if (CMapObject* pUnit = AsLiveUnit(kWorld.FindObjectById(iId)))
            EnterInitialForce(*rspRecord, *pUnit);
}

void CMap::RemoveNamedGroupFromInitialForces(int iFaction, const char* pszGroup)
{
    if (iFaction < 1 || iFaction > 12)
        return;
    CBaseFaction* pFaction = GetFaction(static_cast<uint8_t>(iFaction));
    // The index is valid only because of the range test above. A faction without a record has
    // nothing to remove, and none is created.
    CQVarObjectPtr& rspRecord = m_aspInitialForces[iFaction - 1];
    if (!pFaction || !rspRecord || !IMapWorld::Get().IsPlayerControlled(*pFaction))
        return;
    CNamedGroup* pGroup = FindNamedGroup(pszGroup ? pszGroup : "");
    if (!pGroup)
        return;
    // Ids are removed without looking up the units, so the entries of units that have died or
    // vanished go too. This relies on a group's ids being the same numbers that EnterInitialForce
    // uses as keys.
    for (int32_t iId : pGroup->m_vecIds)
        rspRecord->RemoveVar(CQSID::FromNumber(iId));
}

CQVarList* CMap::GetInitialForces(int iFaction) const
{
    if (iFaction < 1 || iFaction > 12)
        return nullptr;
    // The list still belongs to the map. RecordInitialForces puts a new one in its place, so the
    // pointer should not be kept across that call.
    return CQVarList::DynamicCast(m_aspInitialForces[iFaction - 1].Get());
}

void CMap::StartSkirmish(const TMapStartObjects& kStart)
{
    if (IsMissionKind(GetKind()))
        return;
    IMapWorld& kWorld = IMapWorld::Get();
    // Buildings are made neutral before the factions start. Done later, this would also take away
    // the race buildings that StartFaction creates for their owners.
    for (CMapObject* pBuilding : CollectObjects(*this, "Building"))
        kWorld.SetFaction(*pBuilding, 0);
    for (int i = 0; i < TMapStartObjects::SLOTS; i++)
    {
        const uint8_t ucIndex = static_cast<uint8_t>(i + 1);
        CBaseFaction* pFaction = GetFaction(ucIndex);
        // The race test also guards the table lookup in StartFaction, which subtracts 1 and
        // indexes without a check.
        if (!pFaction || pFaction->GetRace() < 1 || pFaction->GetRace() > 3)
            continue;
        StartFaction(*this, *pFaction, ucIndex, kStart.m_apStartData[i]);
    }
    // Mobs come last, so actors placed by the faction starts are searched for spawners as well.
    SpawnMobs(*this);
}

void CMap::CollectArtifactDefinitions(std::vector<CQSID, CQSTLAllocator<CQSID>>& vecOut)
{
    const TClassRecord* pClass = FindClassByName("artifact");
    // Without loaded data or without the class, vecOut is left as it was given.
    if (g_Data && pClass)
        CollectDefsOfClass(*g_Data, vecOut, pClass);
}

void CMap::StartMission(const TMapStartObjects& kStart)
{
    const CQSID sidKind = GetKind();
    if (!IsMissionKind(sidKind))
        return;
    IMapWorld& kWorld = IMapWorld::Get();

    int iMaxArtifacts = -1;
    // A missing or negative value means no limit, while 0 removes all the artifacts counted below.
    if (GetInt(CQSID("max_generic_artifacts", true), iMaxArtifacts) && iMaxArtifacts >= 0)
    {
        std::vector<CMapObject*> vecArtifacts;
        for (CMapObject* pObject : CollectObjects(*this, "artifact"))
        {
            int iDrop = 0;
            // Only artifacts that carry a "drop_id" of exactly -1 count towards the limit and can
            // be removed; one without the key is left alone.
            if (pObject->GetInt(CQSID("drop_id", true), iDrop) && iDrop == -1)
                vecArtifacts.push_back(pObject);
        }
        // Ends randomly picked artifacts until the limit is met. With five artifacts and a limit
        // of 3 there are two rounds, one picking from five and one from four. Erasing the pick
        // from the list keeps it from being ended twice, and a last remaining one is taken without
        // a draw.
        while (vecArtifacts.size() > static_cast<size_t>(iMaxArtifacts))
        {
            const size_t uCount = vecArtifacts.size();
            const size_t uPick = uCount == 1 ? 0 : GetRandom("CMapStart.cpp", __LINE__) % uCount;
            CMapObject* pArtifact = vecArtifacts[uPick];
            vecArtifacts.erase(vecArtifacts.begin() + static_cast<std::ptrdiff_t>(uPick));
            kWorld.EndObject(*pArtifact);
        }
    }

    if (sidKind == CQSID("mission", true))
    {
        CBaseFaction* pLocal = GetFaction(kStart.m_ucLocalFaction);
        // Without a local faction there is no team to compare with, so the loop does not run at
        // all.
        for (int iSlot = 1; iSlot <= 12 && pLocal; iSlot++)
        {
            CBaseFaction* pFaction = GetFaction(static_cast<uint8_t>(iSlot));
            if (iSlot == kStart.m_ucLocalFaction || !pFaction || pFaction->GetTeam() != pLocal->GetTeam())
                continue;
            // Allies share their vision unless "shared_vision" is present and 0, since a missing
            // key counts as 1.
            if (pFaction->GetIntDefault(CQSID("shared_vision", true), 1) != 0)
                AddViewingFaction(static_cast<uint8_t>(iSlot));
        }
        // A mission is done here; the rest applies only to "special_location".
        return;
    }

    for (int i = 0; i < TMapStartObjects::SLOTS; i++)
    {
        const uint8_t ucIndex = static_cast<uint8_t>(i + 1);
        CBaseFaction* pFaction = GetFaction(ucIndex);
        // Unlike in a skirmish, only player-controlled factions are served. The race is checked
        // before it is used as an index into the table.
        if (!pFaction || !kWorld.IsPlayerControlled(*pFaction) || pFaction->GetRace() < 1 || pFaction->GetRace() > 3)
            continue;
        const Vec3 kPos = pFaction->GetStartPos();
        // The commander stands exactly on the start position, with no search for a free place, and
        // neither a xenolite nor a building is made.
        CreateAt(*this, s_aRaceObjects[pFaction->GetRace() - 1].m_pszCommander, kPos, ucIndex);
        if (kStart.m_apStartData[i])
            SpawnList(*kStart.m_apStartData[i], kPos, ucIndex, nullptr);
    }
    // The fog is reset after the commanders and start objects have been placed, and only on this
    // path.
    ResetFogOfWar();
    BuildFogTexture();
}

namespace
{
// Has the form that ForEachCell calls for each cell; the last argument is not needed and is passed
// as 0.
void BlockCell(BaseMap* pMap, int iColumn, int iRow, int32_t /*iArgument*/)
{
    if (pMap)
        pMap->SetCellWalkable(TGridCell{iColumn, iRow}, false);
}
} // namespace

void CMap::BlockUnexplorableAreas()
{
    for (CMissionArea* pArea : GetNamedThings().m_vecAreas)
        if (pArea && !pArea->IsExplorable())
            pArea->ForEachCell(&BlockCell, 0);
}

void CMap::InitScene()
{
    InitSceneFirst();
    // Blocking has to come before BuildNavMesh below, which would otherwise run while these cells
    // are still walkable.
    BlockUnexplorableAreas();
    // Either array may be missing, and then no vertex is marked. The bit is added with an or, so a
    // vertex keeps its other flags.
    if (uint32_t* puFlags = GetFlags())
        if (const uint8_t* pucTerrains = GetTerrains())
            for (int k = 0; k < GetVertexCount(); k++)
                if (pucTerrains[k] == UNEXPLORABLE_MATERIAL)
                    puFlags[k] |= VF_NO_EXPLORE;
    BaseMap::InitScene();
    InitSceneMiddle();
    if (!IsBaseMap())
    {
        // The flag is set only after physics has been started for this map, so this function
        // leaves it untouched for a base map.
        IMapWorld::Get().PhysicsMapStart(*this);
        m_bPhysicsStarted = true;
    }
    CreateDetailObjects();
    // Nothing reads the lookup records once the map has started.
    DestroyLookupRecords();
    // The mesh needs the vertex flags and at least one cell in both directions; an empty map goes
    // straight to the last steps.
    if (!IsBaseMap() && GetFlags() && GetCellsX() > 0 && GetCellsY() > 0)
    {
        BuildNavMesh(true);
        RemoveNavIslands();
        // The work is done by the call in the condition, so the empty body is intended: it is
        // repeated until a pass reports nothing more.
        while (GetNavMesh()->CollectMarkedPolys())
        {
        }
    }
    InitSceneLast();
}
