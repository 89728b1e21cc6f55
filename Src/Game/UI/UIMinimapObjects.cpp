// uiminimap's object layer rules: which objects show as squares, in which
// colour and size, read from the world at every rebuild.
#include <cmath>

#include "Src/Common/App/CBaseApp.h"
#include "Src/Common/Controllers/WorldObjectController.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/Map/MapUtilities.h"
#include "Src/Common/Models/Minimap.h"
#include "Src/Common/World/AsyncGameObjects.h"
#include "Src/Common/World/BaseFaction.h"
#include "Src/Common/World/MapObject.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Buildings/Building.h"
#include "Src/Game/UI/UIMinimap.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/shell/CQApp.h"

namespace
{
// Decides which map objects appear as squares on the minimap's layer. CollectObjectSquares first
// needs the local faction and the world size, then takes the ids one by one: ReadObjectFacts
// gathers an object's state from the world, and AddObjectSquares applies the rules to those facts
// alone, without touching the world. The squares come out in the order of the ids, which is also
// the order they are added to the layer.
BaseMap* MinimapObjectsMap()
{
    IMapHost* pHost = IMapHost::GetCurrent();
    return pHost ? pHost->GetCurrentMap() : nullptr;
}

// A class test along the record chain by the class's registered name;
// false while no class of that name is registered.
bool IsOfClassNamed(const CQObject* pObject, const char* pszClass)
{
    const TClassRecord* pRecord = pObject ? FindClassByName(pszClass) : nullptr;
    return pRecord && CQObject::IsKindOf(pObject, pRecord);
}

bool HasNonZeroInt(CMapObject& kObject, const char* pszName)
{
    int iValue = 0;
    // A property the object does not have counts as zero.
    return kObject.GetInt(CQSID(pszName, true), iValue) && iValue != 0;
}

void AddSquare(std::vector<uiminimap::TSquare>& vecOut, int32_t iLeft, int32_t iTop, int32_t iSize,
               const float afColor[4])
{
    uiminimap::TSquare kSquare;
    kSquare.m_iLeft = iLeft;
    kSquare.m_iTop = iTop;
    kSquare.m_iSize = iSize;
    for (int i = 0; i < 4; ++i)
        kSquare.m_afColor[i] = afColor[i];
    vecOut.push_back(kSquare);
}
}  // namespace

// The tests that reject come before anything is appended, so a false result leaves vecOut as it
// was. Both world sizes must be non-zero, as the position is divided by them.
bool uiminimap::AddObjectSquares(const TObjectFacts& o, bool bDetection, bool bMissionMap, float fWorldWidth,
                                 float fWorldHeight, std::vector<TSquare>& vecOut)
{
    if (o.m_bFogRevealer || (o.m_bBuildingLike && o.m_bOffMinimap) || o.m_bHidden)
        return false;
    if (!o.m_bActor && !o.m_bProxy)
        return false;
    // Only a Building itself is dropped here; a proxy standing for one has m_bBuildingLike but not
    // m_bBuilding and passes.
    if (bMissionMap && (o.m_bBuilding || o.m_bXenolite))
        return false;
    // An actor without a faction shows only as a xenolite or an artifact; proxies need none.
    if (!o.m_bHasFaction && !o.m_bXenolite && !o.m_bArtifact && !o.m_bProxy)
        return false;
    if (o.m_bAbsentMob)
        return false;
    float afColor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    if (o.m_bHasFaction)
        for (int i = 0; i < 3; ++i)
            afColor[i] = o.m_afFactionColor[i];
    // The fixed colours replace the faction's, and an artifact that is also a xenolite takes the
    // artifact's.
    if (o.m_bArtifact) {
        afColor[0] = 0.5f, afColor[1] = 0.5f, afColor[2] = 1.0f;
    } else if (o.m_bXenolite) {
        afColor[0] = 0.5f, afColor[1] = 0.0f, afColor[2] = 1.0f;
    }
    // A black faction colour would merge with the black border, so it becomes white.
    if (afColor[0] == 0.0f && afColor[1] == 0.0f && afColor[2] == 0.0f)
        afColor[0] = afColor[1] = afColor[2] = 1.0f;
    // Proxies skip the fog test. An unseen actor needs both the local faction's detection and its
    // own motion flag, and is then drawn white, which gives away neither faction nor kind.
    if (!o.m_bProxy && !o.m_bSeen) {
        if (!bDetection || !o.m_bMotionDetected)
            return false;
        afColor[0] = afColor[1] = afColor[2] = 1.0f;
    }
    const float fSide = float(LAYER_SIZE);
    // Adding 0.5 before the cut rounds to the nearest pixel. In a world 12800 x 12800 the point
    // (6400, 3200) lands at 128 across and 256 - 64 = 192 down, as y is flipped.
    const int32_t iX = int32_t(o.m_fX / fWorldWidth * fSide + 0.5f);
    const int32_t iY = int32_t(fSide - o.m_fY / fWorldHeight * fSide + 0.5f);
    // Half the side of the border square. The order of the tests matters: a turret that counts as
    // a building still gets 3, but one that is also a xenolite gets 5.
    int32_t s = 4;
    if (o.m_bBuildingLike && !o.m_bTurret)
        s = 6;
    else if (o.m_bXenolite || o.m_bArtifact)
        s = 5;
    else if (o.m_bTurret || o.m_bAlienEgg)
        s = 3;
    static const float s_afBlack[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    AddSquare(vecOut, iX - s, iY - s, 2 * s, s_afBlack);
    // One pixel in from each edge: at centre 128 with s = 4 the border covers 124 to 132 and the
    // colour 125 to 131, which leaves a frame one pixel wide.
    AddSquare(vecOut, iX - s + 1, iY - s + 1, 2 * s - 2, afColor);
    return true;
}

// kOut is written only on success. For a proxy the facts come partly from its source object; if
// that can no longer be found, pSource is null and the values stored in the proxy itself still
// answer.
bool uiminimap::ReadObjectFacts(uint32_t uId, TObjectFacts& kOut)
{
    CQObject* pFound = FindObjectByID(uId);
    CMapObject* pObject = CMapObject::DynamicCast(pFound);
    if (!pObject || IsOfClassNamed(pObject, "FogRevealer"))
        return false;
    // An object without a map of its own is judged by the current one.
    BaseMap* pMap = pObject->GetMap() ? pObject->GetMap() : MinimapObjectsMap();
    CFOWProxyGameObject* pProxy = CFOWProxyGameObject::DynamicCast(pObject);
    CMapObject* pSource = pProxy ? CMapObject::DynamicCast(FindObjectByID(pProxy->m_hSource)) : nullptr;
    TObjectFacts o;
    const Vec3& kPos = pObject->GetPosition();
    o.m_fX = FixpDetail::ToFloat(kPos.x);
    o.m_fY = FixpDetail::ToFloat(kPos.y);
    o.m_bProxy = pProxy != nullptr;
    o.m_bXenolite = HasNonZeroInt(*pObject, "is_xenolite");
    o.m_bArtifact = IsOfClassNamed(pObject, "artifact") || (pSource && IsOfClassNamed(pSource, "artifact"));
    o.m_bBuilding = Building::DynamicCast(pObject) != nullptr;
    o.m_bBuildingLike = o.m_bBuilding || (pProxy && pProxy->m_bSourceIsBuilding);
    o.m_bTurret = IsOfClassNamed(pObject, "Turret") || (pSource && IsOfClassNamed(pSource, "Turret"));
    o.m_bAlienEgg = IsOfClassNamed(pObject, "AlienEgg") || (pSource && IsOfClassNamed(pSource, "AlienEgg"));
    // The off-minimap flag is filled only for buildings and proxies of buildings; for others it
    // stays false.
    if (o.m_bBuilding) {
        Building* pBuilding = Building::DynamicCast(pObject);
        o.m_bOffMinimap = !pBuilding->IsTargetable() || HasNonZeroInt(*pObject, "no_minimap");
    } else if (pProxy && o.m_bBuildingLike) {
        o.m_bOffMinimap = !pProxy->m_bSourceTargetable || (pSource && HasNonZeroInt(*pSource, "no_minimap"));
    }
    // A fade of 1/128 or less counts as faded out.
    o.m_bHidden = HasNonZeroInt(*pObject, "hidden") || pObject->GetFade() <= 0.0078125f ||
                  (pSource && HasNonZeroInt(*pSource, "hidden"));
    Actor* pActor = Actor::DynamicCast(pObject);
    o.m_bActor = pActor != nullptr;
    CBaseFaction* pFaction = nullptr;
    // Faction number 0 in a proxy means none. An object that is neither proxy nor actor gets no
    // faction.
    if (pProxy)
        pFaction = pMap && pProxy->m_ucSourceFaction ? pMap->GetFaction(pProxy->m_ucSourceFaction) : nullptr;
    else if (pActor)
        pFaction = pActor->GetFactionObject();
    if (pFaction) {
        o.m_bHasFaction = true;
        pFaction->GetColor(o.m_afFactionColor);
    }
    // Mobs' presence test belongs to the missions' mob code; every mob is
    // present until it exists.
    o.m_bAbsentMob = false;
    // Fog of 0.4 leaves 0.6, which is seen; fog of 0.6 leaves 0.4, which is not. Proxies, and
    // objects with no map to ask, keep the default of seen.
    if (pMap && !pProxy)
        o.m_bSeen = 1.0f - pMap->GetFogAtExact(kPos.x, kPos.y) >= 0.51f;
    // Either sign is enough: a non-zero "detected" or a "level" above 0.3. Without the class or
    // the controller the flag stays false.
    if (const TClassRecord* pDetect = FindClassByName("CDetectMotionController")) {
        if (CWorldObject::CController* pController = pObject->FindController(pDetect)) {
            int iDetected = 0;
            TFixp xLevel{};
            const bool bDetected = pController->GetInt(CQSID("detected", true), iDetected) && iDetected != 0;
            const bool bLevel = pController->GetFixp(CQSID("level", true), xLevel) && xLevel > FixpFromDouble(0.3);
            o.m_bMotionDetected = bDetected || bLevel;
        }
    }
    kOut = o;
    return true;
}

bool uiminimap::GetObjectIds(std::vector<uint32_t>& vecOut)
{
    BaseMap* pMap = MinimapObjectsMap();
    CMinimap* pMinimap = pMap ? pMap->GetMinimap() : nullptr;
    if (!pMinimap)
        return false;
    // The ids are copied, so the caller's loop does not depend on the minimap's own list staying
    // unchanged.
    vecOut.assign(pMinimap->GetActors().begin(), pMinimap->GetActors().end());
    return true;
}

bool uiminimap::GetLocalDetection(bool& bDetection)
{
    BaseMap* pMap = MinimapObjectsMap();
    CBaseApp* pApp = CBaseApp::GetBaseApp();
    const int iSlot = pApp ? pApp->GetLocalPlayerSlot() : 0;
    // Slot 0 stands for no local player. The upper bound keeps the cast honest: 256 would wrap to
    // 0 in a uint8_t.
    CBaseFaction* pLocal = pMap && iSlot > 0 && iSlot < 256 ? pMap->GetFaction(uint8_t(iSlot)) : nullptr;
    if (!pLocal)
        return false;
    int iDetection = 0;
    bDetection = pLocal->GetInt(CQSID("detection", true), iDetection) && iDetection != 0;
    return true;
}

bool uiminimap::IsMissionMap()
{
    BaseMap* pMap = MinimapObjectsMap();
    const CQSID sidKind = pMap ? pMap->GetKind() : CQSID();
    return !sidKind.IsNull() && (sidKind == CQSID("mission", true) || sidKind == CQSID("special_location", true));
}

bool uiminimap::CollectObjectSquares(std::vector<TSquare>& vecOut)
{
    // Cleared before the first test, so a failure hands back an empty list and not the squares of
    // the last rebuild.
    vecOut.clear();
    bool bDetection = false;
    float fWidth = 0.0f, fHeight = 0.0f;
    if (!GetLocalDetection(bDetection) || !GetWorldSize(fWidth, fHeight))
        return false;
    const bool bMission = IsMissionMap();
    std::vector<uint32_t> vecIds;
    // Without a minimap record vecIds stays empty, and the call still succeeds with no squares.
    GetObjectIds(vecIds);
    for (const uint32_t uId : vecIds) {
        TObjectFacts kFacts;
        if (ReadObjectFacts(uId, kFacts))
            AddObjectSquares(kFacts, bDetection, bMission, fWidth, fHeight, vecOut);
    }
    return true;
}
