// The computer players' registry of interest regions and the assignment of
// military units to them.
#include "Src/Game/AI/AIRegistry.h"

#include <algorithm>
#include <cstring>

#include "Src/Common/Data/CObjectDef.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/Map/MapUtilities.h"
#include "Src/Common/World/BaseFaction.h"
#include "Src/Common/World/GameObject.h"
#include "Src/Common/World/MapObject.h"
#include "Src/Common/World/NetDebugOptions.h"
#include "Src/Common/World/SyncLog.h"
#include "Src/Common/World/WorldObject.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Actors/ActorRelations.h"
#include "Src/Game/Actors/Target.h"
#include "Src/Game/Actors/TargetList.h"
#include "Src/Game/Actors/Unit.h"
#include "Src/Game/Buildings/Xenolite.h"
#include "Src/Game/Missions/Artifact.h"
#include "engine/scene/NiColor.h"
#include "engine/scene/NiLines.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiPoint3.h"
#include "engine/scene/NiTriShape.h"
#include "library/foundation/CQLog.h"
#include "library/scenegraph/DebugGeometry.h"

namespace
{
// Side of a square sector in world units. Positions are truncated to whole units and divided by
// it, so x = 1700 lies in sector column 2.
const int GAI_SECTOR = 800;

// The list does not own the registries: the GAI constructor enters each one and the destructor
// takes it out. As a local static it is built on first use, whatever the start-up order of other
// globals.
std::vector<GAI*>& AIRegistries()
{
    static std::vector<GAI*> s_vec;
    return s_vec;
}

bool AIObjectLogOn()
{
    return NetLogEnabled() && GetSyncLogSwitch(SYNCLOG_OBJECTS);
}

// The text ends without a line break, so that the object dump written next continues it.
void AILogUnitChange(const char* pszWhere, const char* pszChange, const GIRL& kRegion, CMapObject& kObject)
{
    if (!AIObjectLogOn())
        return;
    LogPrintf("NET", "%s: GIRL %d %s ", pszWhere, static_cast<int>(kRegion.m_uId), pszChange);
    DumpSyncObject(CWorldObject::DynamicCast(&kObject));
}

// Removes each occurrence of the handle and keeps the order of the rest; a handle that is not
// listed changes nothing.
void AIRemoveHandle(std::vector<uint32_t>& rvec, uint32_t uHandle)
{
    rvec.erase(std::remove(rvec.begin(), rvec.end(), uHandle), rvec.end());
}

// The returned text lives in the caller's buffer, so it is valid no longer than that buffer stays
// unchanged. Null when the object has no definition.
const char* AIDefinitionName(CMapObject* pObject, CQString& rstrBuffer)
{
    CWorldObject* pWorld = CWorldObject::DynamicCast(pObject);
    CObjectDef* pDef = pWorld ? pWorld->GetDefinition() : nullptr;
    if (!pDef)
        return nullptr;
    rstrBuffer = pDef->GetIdText();
    return rstrBuffer.GetText();
}

// The region type and radius of an object; false for no region kind.
bool AIRegionKind(CMapObject& kObject, int32_t& riType, int& riRadius)
{
    // Homes are recognised by the exact text of their definition name, case included, and are
    // tested before the classes below, so the name wins over the class.
    static const char* const s_apszHomes[] = {"ControlTower", "OreExtractor", "Temple", "Shrine", "Portal",
                                              "Breeder"};
    CQString strName;
    if (const char* pszName = AIDefinitionName(&kObject, strName)) {
        for (const char* pszHome : s_apszHomes) {
            if (std::strcmp(pszName, pszHome) == 0) {
                riType = GIRL::TYPE_HOME;
                // 6400 is eight sector sides; the 4000 of artifacts is five.
                riRadius = 6400;
                return true;
            }
        }
    }
    if (CXenolite::DynamicCast(&kObject)) {
        riType = GIRL::TYPE_RESOURCE;
        riRadius = 6400;
        return true;
    }
    if (artifact::DynamicCast(&kObject)) {
        riType = GIRL::TYPE_ARTIFACT;
        riRadius = 4000;
        return true;
    }
    return false;
}

CBaseFaction* AIFactionOfObject(CMapObject* pObject)
{
    if (Actor* pActor = CastToActor(pObject))
        return pActor->GetFactionObject();
    return nullptr;
}

// Entry 0 holds the sum over the categories, the other entries one category each: a unit of
// category 2 and strength 100 adds 100 to entries 0 and 2. The category must not be 0, or the unit
// would count twice in entry 0; callers get that from AsCountedActor.
void AIAddForce(TForces& rForces, int iCategory, TFixp xStrength)
{
    rForces.aEntries[0].iCount++;
    rForces.aEntries[0].xStrength += xStrength;
    rForces.aEntries[iCategory].iCount++;
    rForces.aEntries[iCategory].xStrength += xStrength;
}

void AICountList(const BaseMap& kMap, const std::vector<uint32_t>& vecHandles, int iFaction, TForces& rEnemies,
                 TForces& rOwn)
{
    // Faction indices run from 1 to 12. With another index the pointer stays null, each unit is
    // passed over and the tallies remain as they came in.
    CBaseFaction* pFaction = iFaction >= 1 && iFaction <= 12 ? kMap.GetFaction(static_cast<uint8_t>(iFaction))
                                                             : nullptr;
    for (uint32_t uHandle : vecHandles) {
        Actor* pActor = GAI::AsCountedActor(ResolveHandle(uHandle));
        if (!pActor)
            continue;
        CBaseFaction* pOther = pActor->GetFactionObject();
        // Team 0 belongs to neither side, so its units are not counted. Sides go by team and not
        // by faction, which puts the units of allies into rOwn.
        if (!pFaction || !pOther || pFaction->GetTeam() == 0 || pOther->GetTeam() == 0)
            continue;
        const int iCategory = GAI::GetCategory(*pActor);
        AIAddForce(pOther->GetTeam() != pFaction->GetTeam() ? rEnemies : rOwn, iCategory, pActor->GetStrength());
    }
}

CQString AIPointText(const Vec3& p)
{
    CQString str;
    str.Format("(%s,%s,%s)", FixpToText(p.x).GetText(), FixpToText(p.y).GetText(), FixpToText(p.z).GetText());
    return str;
}

bool s_bAIDebugView = false;

// The regions as the enemy choice of computer-controlled units reads them.
class CAIInterestRegions : public IInterestRegions
{
public:
    // Looks on the actor's own map, unlike the methods below, which use the current map. Deleting
    // a region does not clear the ids stored in actors, so the id is looked up again here and
    // gives -1 once its region is gone.
    int GetActorRegion(Actor& kActor) override
    {
        GAI* p = GAI::Of(kActor.GetMap());
        const uint32_t uId = kActor.GetAssignedRegion();
        return p && uId && p->FindGIRL(uId) ? static_cast<int>(uId) : -1;
    }
    // Sectors are numbered row by row: with a width of 10, column 3 of row 2 is 2 * 10 + 3 = 23.
    // The methods below undo this with 23 % 10 = 3 and 23 / 10 = 2, so both directions must use
    // the same width.
    int GetSectorAt(const Vec3& kPoint) override
    {
        GAI* p = GAI::Get();
        int x = 0, y = 0;
        return p && p->SectorOf(kPoint, x, y) ? y * p->GetWidth() + x : -1;
    }
    bool IsRegionInSector(int iRegion, int iSector) override
    {
        GAI* p = GAI::Get();
        GIRL* pRegion = p && iRegion > 0 ? p->FindGIRL(static_cast<uint32_t>(iRegion)) : nullptr;
        return pRegion && iSector >= 0 && pRegion->IsInSector(iSector % p->GetWidth(), iSector / p->GetWidth());
    }
    // Appends to the list without clearing it. Asks for the sector's list without creating one, so
    // that a query leaves the grid as it is.
    void GetSectorRegions(int iSector, std::vector<int>& out) override
    {
        GAI* p = GAI::Get();
        if (!p || iSector < 0)
            return;
        if (const std::vector<GIRL*>* pList = p->GetSectorList(iSector % p->GetWidth(), iSector / p->GetWidth(), false))
            for (const GIRL* pRegion : *pList)
                out.push_back(static_cast<int>(pRegion->m_uId));
    }
    void GetRegionObjects(int iRegion, std::vector<uint32_t>& out) override
    {
        GAI* p = GAI::Get();
        if (GIRL* pRegion = p && iRegion > 0 ? p->FindGIRL(static_cast<uint32_t>(iRegion)) : nullptr)
            out.insert(out.end(), pRegion->m_vecUnits.begin(), pRegion->m_vecUnits.end());
    }
};

// Holds no state of its own, so one instance serves all registries; GAI::Init installs it and the
// destructor of the last registry takes it out.
CAIInterestRegions s_AIInterestRegions;
} // namespace

// ---------------------------------------------------------------- GIRL

bool GIRL::IsInSector(int iX, int iY) const
{
    // Measures in whole sectors from the one that holds the region's point, and the rim itself is
    // outside. With a sector radius of 8, an offset of (7, 3) gives 58 < 64 and is inside, while
    // (8, 0) gives 64 and is not. The squares are taken in 64 bits so that far-off sectors cannot
    // overflow.
    const int iGX = FixpToIntTrunc(m_kTarget.m_kPoint.x) / GAI_SECTOR;
    const int iGY = FixpToIntTrunc(m_kTarget.m_kPoint.y) / GAI_SECTOR;
    const int iR = GetSectorRadius();
    const int64_t iDX = static_cast<int64_t>(iX) - iGX;
    const int64_t iDY = static_cast<int64_t>(iY) - iGY;
    return iDX * iDX + iDY * iDY < static_cast<int64_t>(iR) * iR;
}

// Reduces the point to its sector first, so two points in one sector get the same answer.
bool GIRL::IsInSector(const Vec3& kPoint) const
{
    return IsInSector(FixpToIntTrunc(kPoint.x) / GAI_SECTOR, FixpToIntTrunc(kPoint.y) / GAI_SECTOR);
}

CQString GIRL::ToText() const
{
    CQString str;
    CMapObject* pObject = ResolveHandle(m_kTarget.m_uHandle);
    CQString strName;
    const char* pszName = AIDefinitionName(pObject, strName);
    const int iId = static_cast<int>(m_uId);
    const int iHandle = static_cast<int>(m_kTarget.m_uHandle);
    switch (m_iType) {
    case TYPE_HOME:
    case TYPE_BASE:
    case TYPE_UNITS:
    {
        CBaseFaction* pFaction = AIFactionOfObject(pObject);
        // Falls back from the actor's faction to the index kept on the object itself, and to 0
        // when the handle no longer resolves.
        const int iFaction = pFaction ? pFaction->GetIndex() : (pObject ? pObject->GetFactionIndex() : 0);
        const char* pszForm = m_iType == TYPE_HOME ? "[%d] Home of %d" : m_iType == TYPE_BASE ? "[%d] Base of %d"
                                                                                              : "[%d] Units of %d";
        str.Format(pszForm, iId, iFaction);
        break;
    }
    case TYPE_RESOURCE: str.Format("[%d] Resource %s(%d)", iId, pszName ? pszName : "NULL", iHandle); break;
    case TYPE_ARTIFACT: str.Format("[%d] Artifact %s(%d)", iId, pszName ? pszName : "NULL", iHandle); break;
    default: str.Format("[%d] ?!? %s(%d)", iId, pszName ? pszName : "NULL", iHandle); break;
    }
    return str;
}

// Makes the region an object stands for, lists it in the sectors it covers and fills it with the
// counted units already there. Null when the map has no registry or the object is of no region
// kind. The registry owns the result.
GIRL* GIRL::Create(CMapObject& kObject)
{
    GAI* pRegistry = GAI::Of(kObject.GetMap());
    int32_t iType = 0;
    int iRadius = 0;
    if (!pRegistry || !AIRegionKind(kObject, iType, iRadius))
        return nullptr;
    GIRL* pRegion = new GIRL;
    pRegion->m_iType = iType;
    // Gives the region its id, which the log lines below print, and hands it to the registry.
    pRegistry->AddRegion(pRegion);
    const Vec3& kPos = kObject.GetPosition();
    const int iSX = FixpToIntTrunc(kPos.x) / GAI_SECTOR;
    const int iSY = FixpToIntTrunc(kPos.y) / GAI_SECTOR;
    // The region is centred on the middle of the object's sector, not on the object: x = 1700 is
    // in sector 2 and gives 2 * 800 + 400 = 2000. The height is left at zero.
    const Vec3 kCentre{FixpFromInt(iSX * GAI_SECTOR + GAI_SECTOR / 2), FixpFromInt(iSY * GAI_SECTOR + GAI_SECTOR / 2),
                       TFixp{}};
    // The target has to be set before the region is listed, because ListRegionInSectors works out
    // the sectors from its point.
    pRegion->m_kTarget = CTarget(kObject.GetHandle(), kCentre, FixpFromInt(iRadius), TFixp{});
    pRegistry->ListRegionInSectors(*pRegion, true);

    struct TGather
    {
        GIRL* pRegion;
        std::vector<CMapObject*> vecFound;
    } kGather{pRegion, {}};
    const float afCentre[3] = {static_cast<float>(iSX * GAI_SECTOR + GAI_SECTOR / 2),
                               static_cast<float>(iSY * GAI_SECTOR + GAI_SECTOR / 2), 0.0f};
    // Searches 1200 units beyond the radius, more than a sector's diagonal of about 1131, so that
    // units in the corners of rim sectors are found too. The callback just collects; the exact
    // test by sector follows in the loop below.
    pRegistry->GetMap().ForEachActor(
        [](CQObject* pActor, void* pData) {
            if (CMapObject* pObject = CMapObject::DynamicCast(pActor))
                static_cast<TGather*>(pData)->vecFound.push_back(pObject);
            return false;
        },
        &kGather, afCentre, static_cast<float>(1200 + iRadius), 255);
    for (CMapObject* pObject : kGather.vecFound) {
        if (!GAI::AsCountedActor(pObject))
            continue;
        int iX = 0, iY = 0;
        if (!pRegistry->SectorOf(pObject->GetPosition(), iX, iY) || !pRegion->IsInSector(iX, iY))
            continue;
        // Units are kept as handles and resolved again when they are counted, so the region holds
        // no pointer to them.
        pRegion->m_vecUnits.push_back(pObject->GetHandle());
        AILogUnitChange("GIRL::Create", "add", *pRegion, *pObject);
    }
    if (NetLogEnabled())
        LogPrintf("NET", "new GIRL: id: %d, type: %d, obj: %d, pt: %s\r\n", static_cast<int>(pRegion->m_uId),
                  pRegion->m_iType, static_cast<int>(pRegion->m_kTarget.m_uHandle),
                  AIPointText(pRegion->m_kTarget.m_kPoint).GetText());
    pRegistry->RefreshDebugGeometry();
    return pRegion;
}

// ----------------------------------------------------------------- GAI

GAI::GAI(BaseMap& kMap) : m_kMap(kMap)
{
    AIRegistries().push_back(this);
}

GAI::~GAI()
{
    // This registry leaves the list first, so that an empty list means it was the last one. The
    // shared view is then uninstalled, but not if someone else has put another in its place.
    auto& vec = AIRegistries();
    vec.erase(std::remove(vec.begin(), vec.end(), this), vec.end());
    if (vec.empty() && IInterestRegions::GetCurrent() == &s_AIInterestRegions)
        IInterestRegions::SetCurrent(nullptr);
    for (std::vector<GIRL*>* pList : m_vecSectors)
        delete pList;
    // Regions are deleted through the id map, where each stands once; the sector lists point to
    // the same region from many sectors and must not free it.
    for (auto& [uId, pRegion] : m_mapRegions)
        delete pRegion;
}

// Compares map addresses, so each map finds its own registry; null for a null map or one without a
// registry.
GAI* GAI::Of(const BaseMap* pMap)
{
    if (!pMap)
        return nullptr;
    for (GAI* p : AIRegistries())
        if (&p->m_kMap == pMap)
            return p;
    return nullptr;
}

GAI* GAI::Get()
{
    IMapHost* pHost = IMapHost::GetCurrent();
    return Of(pHost ? pHost->GetCurrentMap() : nullptr);
}

GIRL* GAI::FindOnMap(uint32_t uId)
{
    GAI* p = Get();
    return p ? p->FindGIRL(uId) : nullptr;
}

// Sizes the sector grid from the map, installs the region view and feeds in the objects already
// present. The grid must exist before ObjectCreated runs, since regions and units are entered
// through it.
void GAI::Init()
{
    // The old lists go before assign overwrites the pointers to them.
    for (std::vector<GIRL*>* pList : m_vecSectors)
        delete pList;
    // The division drops a part sector at the far edge: a map 10000 units wide has 12 columns,
    // which reach to 9600, and points beyond that lie in no sector.
    m_iWidth = m_kMap.GetCellsX() * BaseMap::CELL_SIZE / GAI_SECTOR;
    m_iHeight = m_kMap.GetCellsY() * BaseMap::CELL_SIZE / GAI_SECTOR;
    // Slots start as null; a list is made when the first region covers its sector.
    m_vecSectors.assign(static_cast<size_t>(std::max(0, m_iWidth) * std::max(0, m_iHeight)), nullptr);
    IInterestRegions::SetCurrent(&s_AIInterestRegions);
    std::vector<CMapObject*> vecObjects;
    const float afCentre[3] = {0.0f, 0.0f, 0.0f};
    // The radius is the largest float, so distance excludes nothing. Objects are collected first
    // because ObjectCreated searches the map itself and would otherwise do so in the middle of
    // this walk.
    m_kMap.ForEachObjectInRange(
        [](CMapObject* pObject, void* pData) {
            static_cast<std::vector<CMapObject*>*>(pData)->push_back(pObject);
            return false;
        },
        &vecObjects, afCentre, 3.4028235e38f, 255);
    for (CMapObject* pObject : vecObjects)
        if (pObject->GetStateBits() & CMapObject::STATE_STARTED)
            ObjectCreated(*pObject);
}

// Writes both coordinates even when it returns false; ListRegionInSectors uses them without
// looking at the result.
bool GAI::SectorOf(const Vec3& kPoint, int& riX, int& riY) const
{
    riX = FixpToIntTrunc(kPoint.x) / GAI_SECTOR;
    riY = FixpToIntTrunc(kPoint.y) / GAI_SECTOR;
    return riX >= 0 && riX < m_iWidth && riY >= 0 && riY < m_iHeight;
}

// Null for a sector outside the grid, and also for one without a list unless bCreate is set. An
// empty list is kept after its last region goes, so callers must expect both null and empty.
std::vector<GIRL*>* GAI::GetSectorList(int iX, int iY, bool bCreate)
{
    if (iX < 0 || iX >= m_iWidth || iY < 0 || iY >= m_iHeight)
        return nullptr;
    // A reference to the slot, so that a new list is stored in the grid itself.
    std::vector<GIRL*>*& rpList = m_vecSectors[static_cast<size_t>(iY) * m_iWidth + iX];
    if (!rpList && bCreate)
        rpList = new std::vector<GIRL*>;
    return rpList;
}

std::vector<GIRL*>* GAI::GetSectorAt(const Vec3& kPoint)
{
    int iX = 0, iY = 0;
    return SectorOf(kPoint, iX, iY) ? GetSectorList(iX, iY, false) : nullptr;
}

GIRL* GAI::FindGIRL(uint32_t uId) const
{
    auto it = m_mapRegions.find(uId);
    return it != m_mapRegions.end() ? it->second : nullptr;
}

// Looks just at the regions listed in the sector where the object now stands, so the object has to
// be within its region's sectors to be found.
GIRL* GAI::FindGIRLOfObject(CMapObject& kObject)
{
    if (std::vector<GIRL*>* pList = GetSectorAt(kObject.GetPosition()))
        for (GIRL* pRegion : *pList)
            if (pRegion->m_kTarget.m_uHandle == kObject.GetHandle())
                return pRegion;
    return nullptr;
}

// Actors that are not units have category 0, which AsCountedActor turns away.
int GAI::GetCategory(Actor& kActor)
{
    Unit* pUnit = Unit::DynamicCast(&kActor);
    return pUnit ? pUnit->GetCategory() : 0;
}

// The one filter for unit lists and tallies: an actor that is not silent, with a category from 1
// to 4. Adding and removing both go through it, so a change here affects the two alike.
Actor* GAI::AsCountedActor(CMapObject* pObject)
{
    Actor* pActor = CastToActor(pObject);
    if (!pActor || pActor->IsSilent())
        return nullptr;
    const int iCategory = GetCategory(*pActor);
    return iCategory >= 1 && iCategory <= 4 ? pActor : nullptr;
}

void GAI::AddRegion(GIRL* pRegion)
{
    // Ids count upwards and that of a deleted region is not given out again, so an old id left in
    // an actor does not come to mean a newer region.
    pRegion->m_uId = ++m_uLastId;
    m_mapRegions[pRegion->m_uId] = pRegion;
}

// Adds the region to, or takes it from, the list of each sector it covers. Removal works out the
// sectors afresh, so the region's point and radius must be the same as when it was added.
void GAI::ListRegionInSectors(GIRL& kRegion, bool bAdd)
{
    int iSX = 0, iSY = 0;
    SectorOf(kRegion.m_kTarget.m_kPoint, iSX, iSY);
    const int iR = kRegion.GetSectorRadius();
    // Walks the square around the centre, cut to the grid, and lets IsInSector trim it to a
    // circle. With centre column 3 and a sector radius of 8, x runs from 0 to 11 instead of from
    // -5.
    for (int y = std::max(0, iSY - iR); y <= std::min(m_iHeight - 1, iSY + iR); y++) {
        for (int x = std::max(0, iSX - iR); x <= std::min(m_iWidth - 1, iSX + iR); x++) {
            if (!kRegion.IsInSector(x, y))
                continue;
            // bAdd is also the create flag, so removing a region makes no new lists.
            std::vector<GIRL*>* pList = GetSectorList(x, y, bAdd);
            if (!pList)
                continue;
            if (bAdd)
                pList->push_back(&kRegion);
            else
                pList->erase(std::remove(pList->begin(), pList->end(), &kRegion), pList->end());
        }
    }
}

// The region must leave the id map and the sector lists before it is deleted, or they would keep a
// dangling pointer. It changes those lists, so it must not be called while one of them is being
// walked. The debug view is redrawn last, from lists that no longer hold the region.
void GAI::DeleteGIRL(GIRL* pRegion)
{
    if (NetLogEnabled())
        LogPrintf("NET", "delete GIRL: id: %d, type: %d, obj: %d, pt: %s\r\n", static_cast<int>(pRegion->m_uId),
                  pRegion->m_iType, static_cast<int>(pRegion->m_kTarget.m_uHandle),
                  AIPointText(pRegion->m_kTarget.m_kPoint).GetText());
    m_mapRegions.erase(pRegion->m_uId);
    ListRegionInSectors(*pRegion, false);
    delete pRegion;
    RefreshDebugGeometry();
}

// Makes the object's own region, if it is of a region kind, and then enters a counted unit into
// the other regions covering its sector.
void GAI::ObjectCreated(CMapObject& kObject)
{
    GIRL* pOwn = GIRL::Create(kObject);
    if (!AsCountedActor(&kObject))
        return;
    if (std::vector<GIRL*>* pList = GetSectorAt(kObject.GetPosition())) {
        for (GIRL* pRegion : *pList) {
            // GIRL::Create has already gathered the units around the new region, so adding the
            // object here could list it twice.
            if (pRegion == pOwn)
                continue;
            pRegion->m_vecUnits.push_back(kObject.GetHandle());
            AILogUnitChange("GAI::ObjectCreated", "add", *pRegion, kObject);
        }
    }
}

// Needs the object's handle and position still intact, since both are used to find its entries.
// Its own region goes first, and the sector list is fetched after that, so the loop does not meet
// a deleted region.
void GAI::ObjectDestroying(CMapObject& kObject)
{
    if (GIRL* pOwn = FindGIRLOfObject(kObject))
        DeleteGIRL(pOwn);
    if (!AsCountedActor(&kObject))
        return;
    if (std::vector<GIRL*>* pList = GetSectorAt(kObject.GetPosition())) {
        for (GIRL* pRegion : *pList) {
            AIRemoveHandle(pRegion->m_vecUnits, kObject.GetHandle());
            AILogUnitChange("GAI::ObjectDestroying", "del", *pRegion, kObject);
        }
    }
}

// Has to run before the object takes its new position, because the old sector is read from
// GetPosition().
void GAI::ObjectMoving(CMapObject& kObject, const Vec3& kNewPos)
{
    int iOldX = 0, iOldY = 0, iNewX = 0, iNewY = 0;
    const bool bOld = SectorOf(kObject.GetPosition(), iOldX, iOldY);
    const bool bNew = SectorOf(kNewPos, iNewX, iNewY);
    // Nothing changes while the object stays in one sector or stays outside the grid. From x =
    // 1610 to 1700 it remains in column 2, but from 1590 to 1610 it passes from column 1 to 2 and
    // goes on. The actor test comes last, so most small moves end on the numbers alone.
    if ((bOld == bNew && (!bOld || (iOldX == iNewX && iOldY == iNewY))) || !AsCountedActor(&kObject))
        return;
    // Stands in for a missing list, so that entering or leaving the grid runs through the same two
    // loops as a move inside it.
    static const std::vector<GIRL*> s_vecNone;
    const std::vector<GIRL*>* pOld = bOld ? GetSectorList(iOldX, iOldY, false) : nullptr;
    const std::vector<GIRL*>* pNew = bNew ? GetSectorList(iNewX, iNewY, false) : nullptr;
    const std::vector<GIRL*>& rOld = pOld ? *pOld : s_vecNone;
    const std::vector<GIRL*>& rNew = pNew ? *pNew : s_vecNone;
    for (GIRL* pRegion : rOld) {
        // A region that covers both sectors keeps its entry untouched; just the differences
        // between the two lists are applied.
        if (std::find(rNew.begin(), rNew.end(), pRegion) != rNew.end())
            continue;
        AIRemoveHandle(pRegion->m_vecUnits, kObject.GetHandle());
        AILogUnitChange("GAI::ObjectMoving", "del", *pRegion, kObject);
    }
    for (GIRL* pRegion : rNew) {
        if (std::find(rOld.begin(), rOld.end(), pRegion) != rOld.end())
            continue;
        pRegion->m_vecUnits.push_back(kObject.GetHandle());
        AILogUnitChange("GAI::ObjectMoving", "add", *pRegion, kObject);
    }
}

void GAI::EvaluateForces(const GIRL& kRegion, int iFaction, TForces& rEnemies, TForces& rOwn,
                         TForces& rSecondEnemies, TForces& rSecondOwn) const
{
    // AICountList adds to what is there, so the four tallies must start from zero.
    rEnemies = rOwn = rSecondEnemies = rSecondOwn = TForces{};
    AICountList(m_kMap, kRegion.m_vecUnits, iFaction, rEnemies, rOwn);
    AICountList(m_kMap, kRegion.m_vecSecond, iFaction, rSecondEnemies, rSecondOwn);
}

// The result serves as a priority in AssignUnits, where a smaller number comes first. An invalid
// faction gets 1000000, which puts the region far back.
int32_t GAI::DistanceToBase(const GIRL& kRegion, int iFaction) const
{
    CBaseFaction* pFaction = iFaction >= 1 && iFaction <= 12 ? m_kMap.GetFaction(static_cast<uint8_t>(iFaction))
                                                             : nullptr;
    if (!pFaction)
        return 1000000;
    const Vec3 kDelta = Vec3Sub(kRegion.m_kTarget.m_kPoint, pFaction->GetStartPos());
    int32_t iDistance = FixpToIntTrunc(Vec3Length(kDelta));
    // A home whose owner is not defeated seems four times nearer, so 8000 becomes 2000, whoever
    // the owner is. An artifact seems twice as far, so 3000 becomes 6000.
    if (kRegion.m_iType == GIRL::TYPE_HOME) {
        Actor* pActor = CastToActor(ResolveHandle(kRegion.m_kTarget.m_uHandle));
        CBaseFaction* pOwner = pActor ? pActor->GetFactionObject() : nullptr;
        if (pOwner && !pOwner->IsDefeated())
            iDistance /= 4;
    } else if (kRegion.m_iType == GIRL::TYPE_ARTIFACT) {
        iDistance *= 2;
    }
    return iDistance;
}

// Tells whether another region makes this one superfluous; AssignUnits leaves such regions out.
bool GAI::IsCovered(const GIRL& kRegion)
{
    std::vector<GIRL*>* pList = GetSectorAt(kRegion.m_kTarget.m_kPoint);
    if (!pList)
        return false;
    for (GIRL* pOther : *pList) {
        // A region can be covered by one with a lower type number, or by one of its own type with
        // a lower handle. This one-way order keeps two overlapping regions from ruling each other
        // out.
        if (pOther == &kRegion || pOther->m_iType > kRegion.m_iType)
            continue;
        if (pOther->m_iType == kRegion.m_iType && pOther->m_kTarget.m_uHandle > kRegion.m_kTarget.m_uHandle)
            continue;
        // Extends the line from the other centre through this one by half this region's radius,
        // and tests that far point. With a radius of 6400 and centres 2000 apart the point is 2000
        // + 3200 = 5200 from the other centre; if the other region still reaches it, this one is
        // covered.
        Vec3 kDelta = Vec3Sub(kRegion.m_kTarget.m_kPoint, pOther->m_kTarget.m_kPoint);
        const TFixp xLength = Vec3Length(kDelta);
        Vec3SetLength(kDelta, nullptr, xLength + kRegion.GetRadius() / FixpFromInt(2));
        if (pOther->IsInSector(Vec3Add(pOther->m_kTarget.m_kPoint, kDelta)))
            return true;
    }
    return false;
}

// Shares the faction's units of category 2 among the regions, in order of priority. Each region
// takes the nearest units until its upper limit is reached; those needed for its minimum are used
// up, the rest stay available to later regions. Units that no region takes keep the region they
// had.
void GAI::AssignUnits(int iFaction)
{
    CBaseFaction* pFaction = iFaction >= 1 && iFaction <= 12 ? m_kMap.GetFaction(static_cast<uint8_t>(iFaction))
                                                             : nullptr;
    if (!pFaction)
        return;
    struct TRecruit
    {
        Actor* pActor;
        TFixp xStrength;
        TFixp xDistance;
    };
    std::vector<TRecruit> vecRecruits;
    TFixp xTotal{};
    for (CQObject* pObject : pFaction->GetUnits()) {
        Actor* pActor = AsCountedActor(CMapObject::DynamicCast(pObject));
        if (!pActor || GetCategory(*pActor) != 2)
            continue;
        // Strength is read once and kept, so the sums and the later subtractions use the same
        // value.
        const TFixp xStrength = pActor->GetStrength();
        vecRecruits.push_back({pActor, xStrength, TFixp{}});
        xTotal += xStrength;
    }
    if (vecRecruits.empty())
        return;
    const int nRecruits = static_cast<int>(vecRecruits.size());
    // The strength not yet bound to a region's minimum.
    TFixp xRemaining = xTotal;
    if (AIObjectLogOn())
        LogPrintf("NET", "AI %d AssignUnits start ...\r\n", iFaction);

    std::vector<TAssignEval> vecEvals;
    for (auto& [uId, pRegion] : m_mapRegions) {
        if (IsCovered(*pRegion))
            continue;
        TAssignEval kEval;
        kEval.pRegion = pRegion;
        kEval.iPriority = DistanceToBase(*pRegion, iFaction);
        EvaluateForces(*pRegion, iFaction, kEval.kEnemies, kEval.kOwn, kEval.kSecondEnemies, kEval.kSecondOwn);
        // Inserted at the front, so that among equal priorities the stable sort below keeps the
        // region visited last ahead.
        vecEvals.insert(vecEvals.begin(), kEval);
    }
    std::stable_sort(vecEvals.begin(), vecEvals.end(),
                     [](const TAssignEval& a, const TAssignEval& b) { return a.iPriority < b.iPriority; });

    for (size_t i = 0; i < vecEvals.size(); i++) {
        const TAssignEval& kEval = vecEvals[i];
        GIRL& kRegion = *kEval.pRegion;
        // Categories 1 to 3 make up the threat that sets the limits; category 4 shows up just in
        // entry 0.
        const TFixp xEnemies = kEval.kEnemies.aEntries[1].xStrength + kEval.kEnemies.aEntries[2].xStrength +
                               kEval.kEnemies.aEntries[3].xStrength;
        // By default a region asks for the enemies' strength and accepts three times that: 300
        // gives a range of 300 to 900.
        TFixp xMin = xEnemies;
        TFixp xMax = FixpFromInt(3) * xEnemies;
        // Enemies of category 4 alone give limits of 0 and 1. A single unit of strength 1 or more
        // then fills the region, and as the minimum is 0 it also stays free for later ones.
        if (xMax == 0 && kEval.kEnemies.aEntries[0].xStrength > 0)
            xMax = FixpFromInt(1);
        if (kRegion.m_iType == GIRL::TYPE_HOME) {
            CMapObject* pObject = ResolveHandle(kRegion.m_kTarget.m_uHandle);
            if (!pObject)
                continue;
            CBaseFaction* pOwner = AIFactionOfObject(pObject);
            // An enemy home, with both teams set and different, has floors that apply even when it
            // is undefended. Enemies of 300 give max(225, 250) = 250 and max(900, 2000) = 2000;
            // enemies of 1000 give 750 and 3000.
            if (pOwner && pOwner->GetTeam() != 0 && pFaction->GetTeam() != 0 &&
                pOwner->GetTeam() != pFaction->GetTeam()) {
                xMin = std::max(FixpFromDouble(0.75) * xMin, FixpFromInt(250));
                xMax = std::max(xMax, FixpFromInt(2000));
            } else if (pOwner && pOwner->GetIndex() == iFaction) {
                // The faction's own home asks for double the enemies' strength: 300 gives 600 to
                // 900. Without enemies both limits are 0 and the home is skipped below.
                xMin = FixpFromInt(2) * xMin;
                if (xMax < xMin)
                    xMax = FixpFromInt(2) * xMin;
            }
        } else if (kRegion.m_iType == GIRL::TYPE_RESOURCE) {
            // These floors make a resource worth 200 to 400 even when no enemy is near.
            xMin = std::max(xMin, FixpFromInt(200));
            xMax = std::max(xMax, FixpFromInt(400));
        }
        if (AIObjectLogOn())
            LogPrintf("NET",
                      "AI %d AssignUnits: GIRL: %d(obj %d), pt: %s, priority: %d, enemies: %s, min: %s, max: %s\r\n",
                      iFaction, static_cast<int>(kRegion.m_uId), static_cast<int>(kRegion.m_kTarget.m_uHandle),
                      AIPointText(kRegion.m_kTarget.m_kPoint).GetText(), kEval.iPriority,
                      FixpToText(xEnemies).GetText(), FixpToText(xMin).GetText(), FixpToText(xMax).GetText());
        // Skips regions that want nobody, and those whose minimum exceeds the strength left. The
        // first region in the order is exempt from the second test, so a weak faction still sends
        // its units somewhere.
        if (xMax == 0 || !(xMin <= xRemaining || i == 0))
            continue;
        // Squared distances sort in the same order as distances and save the root. They are worked
        // out again for each region because the centre differs.
        for (TRecruit& r : vecRecruits)
            r.xDistance = Vec3SqrLength(Vec3Sub(r.pActor->GetPosition(), kRegion.m_kTarget.m_kPoint));
        std::stable_sort(vecRecruits.begin(), vecRecruits.end(),
                         [](const TRecruit& a, const TRecruit& b) { return a.xDistance < b.xDistance; });
        TFixp xAssigned{};
        std::vector<TRecruit> vecLeft;
        size_t j = 0;
        // With limits 250 and 400 and units of 100, the first three are firm, as 0, 100 and 200
        // are below 250. The fourth is loose, and at 400 the loop ends. The remaining strength
        // falls by 300. The last unit may carry the sum past the limit.
        for (; j < vecRecruits.size() && xAssigned < xMax; j++) {
            TRecruit& r = vecRecruits[j];
            const bool bFirm = xAssigned < xMin;
            xAssigned += r.xStrength;
            // For a loose unit this can be overwritten by a later region.
            r.pActor->SetAssignedRegion(kRegion.m_uId);
            if (AIObjectLogOn())
                DumpSyncObject(r.pActor);
            if (bFirm)
                xRemaining -= r.xStrength;
            else
                vecLeft.push_back(r);
        }
        // The next round starts with the loose units and those not reached, from index j on; the
        // firm ones drop out of the pool.
        vecLeft.insert(vecLeft.end(), vecRecruits.begin() + static_cast<std::ptrdiff_t>(j), vecRecruits.end());
        vecRecruits.swap(vecLeft);
    }
    if (NetLogEnabled())
        LogPrintf("NET", "AI %d AssignUnits: GIRLs: %d, recruits: %d/%d, eval: %s/%s\r\n", iFaction,
                  static_cast<int>(vecEvals.size()), static_cast<int>(vecRecruits.size()), nRecruits,
                  FixpToText(xRemaining).GetText(), FixpToText(xTotal).GetText());
}

// ------------------------------------------------------ developer view

void GAI::SetDebugView(bool bOn)
{
    // Sets the flag shared by all registries and builds nothing itself.
    s_bAIDebugView = bOn;
}

bool GAI::IsDebugView()
{
    return s_bAIDebugView;
}

// The lowest type number in the two lists decides the colour. Null or empty lists leave index 5,
// the grey.
void GAI::GetTypeColour(const std::vector<GIRL*>* pList, const std::vector<GIRL*>* pOther, float afOut[3])
{
    static const float s_aafColours[6][3] = {{0.5f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f},
                                             {1.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 1.0f}, {0.5f, 0.5f, 0.5f}};
    int iLowest = 5;
    for (const std::vector<GIRL*>* p : {pList, pOther})
        if (p)
            for (const GIRL* pRegion : *p)
                if (pRegion->m_iType >= 0 && pRegion->m_iType < iLowest)
                    iLowest = pRegion->m_iType;
    afOut[0] = s_aafColours[iLowest][0];
    afOut[1] = s_aafColours[iLowest][1];
    afOut[2] = s_aafColours[iLowest][2];
}

// Draws a flat quad and two edge lines for each sector. The caller has to attach the returned node
// to the scene.
NiNode* GAI::BuildDebugGeometry()
{
    NiNode* pRoot = new NiNode;
    pRoot->SetName("__GIRLs");
    auto fHeight = [this](float x, float y) {
        return FloatOfFixp(m_kMap.GetGroundHeightExact(FixpFromDouble(x), FixpFromDouble(y)));
    };
    for (int y = 0; y < m_iHeight; y++) {
        for (int x = 0; x < m_iWidth; x++) {
            const std::vector<GIRL*>* pList = m_vecSectors[static_cast<size_t>(y) * m_iWidth + x];
            const float fX0 = static_cast<float>(x * GAI_SECTOR), fY0 = static_cast<float>(y * GAI_SECTOR);
            const float fX1 = fX0 + GAI_SECTOR, fY1 = fY0 + GAI_SECTOR;
            float af[3];
            GetTypeColour(pList, nullptr, af);
            // The quad lies 5 above the ground at the sector's centre, and the lines another 5
            // higher, so the quad does not hide them.
            const float fZ = fHeight(fX0 + GAI_SECTOR / 2, fY0 + GAI_SECTOR / 2) + 5.0f;
            pRoot->AttachChild(CreateQuadGeometry(Point3(fX0 + 5, fY0 + 5, fZ), Point3(fX1 - 5, fY0 + 5, fZ),
                                                  Point3(fX0 + 5, fY1 - 5, fZ), Point3(fX1 - 5, fY1 - 5, fZ),
                                                  ColorA(af[0], af[1], af[2], 0.25f)));
            const float fLineZ = fZ + 5.0f;
            // The left edge is shared with the neighbour in x and takes the lower type of the two
            // sectors; the edge towards smaller y does the same. The other two edges are drawn by
            // the next sectors, so the map's far rims have no line.
            GetTypeColour(pList, x > 0 ? m_vecSectors[static_cast<size_t>(y) * m_iWidth + x - 1] : nullptr, af);
            pRoot->AttachChild(CreateLine(Point3(fX0 + 1, fY0 + 1, fLineZ), Point3(fX0 + 1, fY1 - 1, fLineZ),
                                          ColorA(af[0], af[1], af[2], 1.0f)));
            GetTypeColour(pList, y > 0 ? m_vecSectors[static_cast<size_t>(y - 1) * m_iWidth + x] : nullptr, af);
            pRoot->AttachChild(CreateLine(Point3(fX0 + 1, fY0 + 1, fLineZ), Point3(fX1 - 1, fY0 + 1, fLineZ),
                                          ColorA(af[0], af[1], af[2], 1.0f)));
        }
    }
    return pRoot;
}

void GAI::RefreshDebugGeometry()
{
    if (!s_bAIDebugView)
        return;
    NiNode* pRoot = m_kMap.GetSceneRoot(BaseMap::ROOT_MAP);
    if (!pRoot)
        return;
    // Finds the old view by its node name, which must match the one set in BuildDebugGeometry.
    // Empty child slots are passed over.
    NiAVObject* pOld = nullptr;
    for (uint32_t i = 0; i < pRoot->GetArrayCount() && !pOld; i++) {
        NiAVObject* pChild = pRoot->GetAt(i);
        if (pChild && pChild->GetName() && std::strcmp(pChild->GetName(), "__GIRLs") == 0)
            pOld = pChild;
    }
    // Just replaces a view that is already in the scene; the first one has to be attached
    // elsewhere.
    if (!pOld)
        return;
    // Detaching may release the old node, so pOld is not used after this.
    pRoot->DetachChild(pOld);
    pRoot->AttachChild(BuildDebugGeometry());
    pRoot->Update(0.0f);
}

// -------------------------------------------------------- object hooks

bool AIRegistryObjectServices::HasAIRegistry(CGameObject& kObject)
{
    return GAI::Of(kObject.GetMap()) != nullptr;
}

// The hooks pick the registry by the object's own map and do nothing on a map without one.
void AIRegistryObjectServices::AIObjectCreated(CGameObject& kObject)
{
    if (GAI* p = GAI::Of(kObject.GetMap()))
        p->ObjectCreated(kObject);
}

void AIRegistryObjectServices::AIObjectDestroying(CGameObject& kObject)
{
    if (GAI* p = GAI::Of(kObject.GetMap()))
        p->ObjectDestroying(kObject);
}

// To be called while the object still has its old position, as ObjectMoving compares that with
// kPos.
void AIRegistryObjectServices::AIObjectMoving(CGameObject& kObject, const Vec3& kPos)
{
    if (GAI* p = GAI::Of(kObject.GetMap()))
        p->ObjectMoving(kObject, kPos);
}
