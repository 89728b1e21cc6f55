/*
 * Builds composite buildings out of a description with one main part, further parts and ground
 * decals. CreateConstruction loads the description, has the base class create a site for the main
 * part, then stores the rest as entries relative to that part. SetAngles recomputes the turned
 * state of the entries from their local state, and Complete creates real parts and decals from the
 * turned state at the site's position. The free functions do the choosing, turning and placing on
 * plain data or on objects passed to them, so they need no site.
 */
#include "Src/Game/Buildings/CompositeConstruction.h"

#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/DataTables.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/Movement/OrientationController.h"
#include "Src/Common/Terrain/CDecal.h"
#include "Src/Game/Buildings/Building.h"
#include "Src/Game/GameMap/IGameMapHost.h"
#include "engine/scene/NiGeometry.h"
#include "library/foundation/CQRandom.h"
#include "library/foundation/FixpVector.h"

namespace
{
Vec3 CompositeOffset(const TFixp* px)
{
    return Vec3{px[0], px[1], px[2]};
}

TCompositeItem CompositePartItem(const TCompositeObject& kEntry, const Vec3& kMainOffset)
{
    TCompositeItem k;
    k.m_sidId = kEntry.m_sidId;
    const Vec3 kOffset = CompositeOffset(kEntry.m_axOffset);
    // Offsets in the description share one origin, so the main part's own is taken off: main part
    // at (10, 0, 0) and entry at (13, 2, 0) give (3, 2, 0).
    k.m_kOffset = Vec3{kOffset.x - kMainOffset.x, kOffset.y - kMainOffset.y, kOffset.z - kMainOffset.z};
    k.m_xScale = kEntry.m_xScale;
    k.m_xRoll = kEntry.m_xRoll;
    k.m_xPitch = kEntry.m_xPitch;
    k.m_xYaw = kEntry.m_xYaw;
    return k;
}

TCompositeItem CompositeDecalItem(const TCompositeDecal& kEntry, const Vec3& kMainOffset)
{
    TCompositeItem k;
    k.m_sidId = kEntry.m_sidId;
    k.m_strClass = kEntry.m_strClass;
    // Decal offsets are floats in the description and become fixed point before the subtraction,
    // so that parts and decals are turned and added up in the same arithmetic.
    k.m_kOffset = Vec3{FixpDetail::FromFloat(kEntry.m_afOffset[0]) - kMainOffset.x,
                       FixpDetail::FromFloat(kEntry.m_afOffset[1]) - kMainOffset.y,
                       FixpDetail::FromFloat(kEntry.m_afOffset[2]) - kMainOffset.z};
    k.m_xScale = kEntry.m_xScale;
    k.m_xRotation = kEntry.m_xRotation;
    k.m_iLayer = kEntry.m_iLayer;
    k.m_iOrder = kEntry.m_iOrder;
    return k;
}

Vec3 CompositeAt(const Vec3& kBase, const Vec3& kOffset)
{
    return Vec3{kBase.x + kOffset.x, kBase.y + kOffset.y, kBase.z + kOffset.z};
}

uint32_t CompositeAppDraw()
{
    CQRandom* pRandom = IGameMapHost::Get().GetAppRandom();
    return pRandom ? pRandom->Next() : 0u;
}
}  // namespace

const TCompositeObject* ChooseCompositeMainPart(const TComposite& kComposite, const CQSID& sidMain)
{
    // The result points into the composite's own vector, so it is valid only while the composite
    // lives and its objects are not changed.
    if (kComposite.m_vecObjects.empty())
        return nullptr;
    if (!sidMain.IsNull())
        for (const TCompositeObject& k : kComposite.m_vecObjects)
            if (k.m_sidId == sidMain)
                return &k;
    return &kComposite.m_vecObjects.front();
}

void CollectCompositeItems(const TComposite& kComposite, const TCompositeObject& kMain,
                           std::vector<TCompositeItemEntry>& rvecParts, std::vector<TCompositeItemEntry>& rvecDecals)
{
    const Vec3 kMainOffset = CompositeOffset(kMain.m_axOffset);
    for (const TCompositeObject& kEntry : kComposite.m_vecObjects) {
        // The main part is recognised by address, not by id. kMain must therefore be an element of
        // this composite, and a second object with the same id still becomes a part.
        if (&kEntry == &kMain)
            continue;
        const TCompositeItem k = CompositePartItem(kEntry, kMainOffset);
        // Current and local start out equal. Turning rewrites only the current half, so the local
        // half keeps the description's values.
        rvecParts.push_back(TCompositeItemEntry{k, k});
    }
    for (const TCompositeDecal& kEntry : kComposite.m_vecDecals) {
        // The pick with 0 only tests that the id resolves. The definition really used is picked
        // anew when the decal is created.
        if (!g_Data || !g_Data->PickDecalDef(kEntry.m_sidId, 0))
            continue;
        const TCompositeItem k = CompositeDecalItem(kEntry, kMainOffset);
        rvecDecals.push_back(TCompositeItemEntry{k, k});
    }
}

void TurnCompositeItems(TFixp xRoll, TFixp xPitch, TFixp xYaw, std::vector<TCompositeItemEntry>& rvecParts,
                        std::vector<TCompositeItemEntry>& rvecDecals)
{
    // Every current value is computed from the local one and not from the last current one, so
    // turns do not add up: a call with yaw 30 followed by one with yaw 45 leaves the items at 45,
    // not 75.
    const Mat3 R = Mat3FromEuler(DegToRadExact(xYaw), DegToRadExact(xPitch), DegToRadExact(xRoll));
    for (TCompositeItemEntry& k : rvecParts) {
        k.m_kCurrent.m_kOffset = Mat3MulVec(R, k.m_kLocal.m_kOffset);
        // The angles are added one by one and not combined as rotations: a part with its own yaw
        // of 30 in a whole turned by 90 gets 120.
        k.m_kCurrent.m_xRoll = xRoll + k.m_kLocal.m_xRoll;
        k.m_kCurrent.m_xPitch = xPitch + k.m_kLocal.m_xPitch;
        k.m_kCurrent.m_xYaw = xYaw + k.m_kLocal.m_xYaw;
        k.m_kCurrent.m_xScale = k.m_kLocal.m_xScale;
    }
    for (TCompositeItemEntry& k : rvecDecals) {
        k.m_kCurrent.m_kOffset = Mat3MulVec(R, k.m_kLocal.m_kOffset);
        k.m_kCurrent.m_xScale = k.m_kLocal.m_xScale;
        // A decal takes only the yaw into its rotation, converted to radians as its own rotation
        // already is. Roll and pitch reach it through the offset alone.
        k.m_kCurrent.m_xRotation = DegToRadExact(xYaw) + k.m_kLocal.m_xRotation;
    }
}

void ApplyCompositeScale(CWorldObject& kObject, TFixp xScale)
{
    if (xScale != TFixp{})
        kObject.SetScale(xScale);
}

void PlaceCompositeDecal(BaseMap& kMap, CDecal& kDecal, const TCompositeItem& kItem, const Vec3& kAt)
{
    kDecal.m_afPos[0] = FixpDetail::ToFloat(kAt.x);
    kDecal.m_afPos[1] = FixpDetail::ToFloat(kAt.y);
    kDecal.m_afPos[2] = FixpDetail::ToFloat(kAt.z);
    kDecal.m_fAngle = FixpDetail::ToFloat(kItem.m_xRotation);
    kDecal.SetFixp(CQSID("scale", true), kItem.m_xScale);
    kDecal.UpdateTexCoords();
    if (kDecal.UpdatePlacement()) {
        kDecal.UpdateTexCoords();
        kDecal.UpdatePatchLinks(&kMap);
    } else {
        // A decal that finds no placement is hidden but kept, so callers still hold a valid
        // object.
        kDecal.SetVisible(false);
    }
}

CDecal* CreateCompositeDecal(BaseMap& kMap, const TCompositeItem& kItem, const Vec3& kAt)
{
    TDecalDef* pDef = g_Data ? g_Data->PickDecalDef(kItem.m_sidId, CompositeAppDraw()) : nullptr;
    // Only decal classes are made: data never constructs other objects.
    const TClassRecord* pRecord = kItem.m_strClass.IsEmpty() ? nullptr : FindClassByName(kItem.m_strClass.GetText());
    if (!pDef || !pRecord || !pRecord->m_pfnFactory || !IsClassDerivedFrom(pRecord, &CDecal::s_ClassRecord))
        return nullptr;
    CQObject* pObject = pRecord->m_pfnFactory();
    CDecal* pDecal = CDecal::DynamicCast(pObject);
    if (!pDecal) {
        // Nothing else knows the new object yet, so it has to be deleted here.
        delete pObject;
        return nullptr;
    }
    pDecal->m_iLayer = pDef->m_iLayer;
    pDecal->SetSID(CQSID("decal", true), pDef->m_kId);
    // The definition's layer is in force while the decal is placed and attached. The entry's own
    // layer replaces it afterwards, before the decal is registered.
    PlaceCompositeDecal(kMap, *pDecal, kItem, kAt);
    pDecal->m_iOrder = kItem.m_iOrder;
    pDecal->Attach(&kMap);
    pDecal->m_iLayer = kItem.m_iLayer;
    // Registered last, so the order becomes the registration number.
    kMap.RegisterDecal(pDecal);
    pDecal->BuildGeometry();
    return pDecal;
}

const TCompositeObject* LoadCompositeMainPart(const char* pszName, const CQSID& sidMain, TComposite& out)
{
    BaseMap* pMap = IMapHost::GetCurrent() ? IMapHost::GetCurrent()->GetCurrentMap() : nullptr;
    if (!pMap || !pMap->LoadComposite(pszName, out))
        return nullptr;
    // The returned pointer refers to an element of out, so out has to outlive it.
    return ChooseCompositeMainPart(out, sidMain);
}

// ------------------------------------------------------------------ site

CCompositeConstruction::CCompositeConstruction() = default;

CMapObject* CompositeBuilding::CreateConstruction(int iFaction, const Vec3& kPos, const char* pszName,
                                                  const CQSID& sidMain)
{
    TComposite kComposite;
    const TCompositeObject* pMain = LoadCompositeMainPart(pszName, sidMain, kComposite);
    if (!pMain)
        return nullptr;
    // The base class has paid for the site and started it by the time it returns. The main entry
    // and the items are filled in only after that, so code that runs during Start sees them empty.
    CConstruction* pMade = CConstruction::Create(iFaction, kPos, &CCompositeConstruction::s_ClassRecord, pMain->m_sidId);
    CCompositeConstruction* pSite = CCompositeConstruction::DynamicCast(pMade);
    if (!pSite)
        return nullptr;
    // Copied, because pMain points into the local description, which ends with this function.
    pSite->m_kMain = *pMain;
    pSite->SetZOffset(pMain->m_xZOffset);
    CollectCompositeItems(kComposite, *pMain, pSite->m_vecParts, pSite->m_vecDecals);
    return pSite;
}

void CCompositeConstruction::SetAngles(TFixp xRoll, TFixp xPitch, TFixp xYaw)
{
    // The main part's own angles are added for the site only. The items get the plain angles, as
    // each brings its own: with a main yaw of 15, a call with 90 stands the site at 105 and a part
    // with yaw 30 at 120.
    CConstruction::SetAngles(m_kMain.m_xRoll + xRoll, m_kMain.m_xPitch + xPitch, m_kMain.m_xYaw + xYaw);
    ApplyCompositeScale(*this, m_kMain.m_xScale);
    TurnCompositeItems(xRoll, xPitch, xYaw, m_vecParts, m_vecDecals);
    SetPos(GetPosition());
}

CMapObject* CCompositeConstruction::Complete()
{
    // The building comes first. Without it no parts or decals are made, and without a map the
    // building is returned alone.
    CMapObject* pBuilding = CConstruction::Complete();
    if (!pBuilding || !m_pMap)
        return pBuilding;
    TFixp xScale{};
    GetScale(xScale);
    pBuilding->SetScale(xScale);
    const Vec3 kAt = GetPosition();
    std::vector<uint32_t> vecHandles;
    for (const TCompositeItemEntry& k : m_vecParts) {
        // Created without starting, so that angles and scale are already set when Start runs.
        CMapObject* pPart = CMapObject::Create(k.m_kCurrent.m_sidId, CompositeAt(kAt, k.m_kCurrent.m_kOffset),
                                               GetFaction(), nullptr, "", nullptr, CMapObject::CREATE_NO_START);
        if (pPart) {
            pPart->SetAngles(k.m_kCurrent.m_xRoll, k.m_kCurrent.m_xPitch, k.m_kCurrent.m_xYaw);
            ApplyCompositeScale(*pPart, k.m_kCurrent.m_xScale);
            if (!pPart->Start()) {
                DestroyMapObject(pPart);
                pPart = nullptr;
            }
        }
        // A part that could not be made or started leaves a 0, which keeps the handles in step
        // with m_vecParts index by index. Decals that fail are simply left out.
        vecHandles.push_back(pPart ? pPart->GetHandle() : 0u);
    }
    std::vector<CompositeBuilding::TPart> vecParts;
    for (const TCompositeItemEntry& k : m_vecDecals) {
        const Vec3 kDecalAt = CompositeAt(kAt, k.m_kCurrent.m_kOffset);
        CDecal* pDecal = CreateCompositeDecal(*m_pMap, k.m_kCurrent, kDecalAt);
        if (!pDecal)
            continue;
        CompositeBuilding::TPart kPart;
        // The building is given the decal's geometry and its position, not the decal object
        // itself.
        kPart.m_pObject = pDecal->GetGeometry();
        kPart.m_x = kDecalAt.x;
        kPart.m_y = kDecalAt.y;
        kPart.m_z = kDecalAt.z;
        vecParts.push_back(kPart);
    }
    // If the finished object is not a composite building, the parts and decals stay on the map
    // without being handed to anyone.
    if (CompositeBuilding* pComposite = CompositeBuilding::DynamicCast(pBuilding))
        pComposite->AddParts(vecHandles, vecParts);
    return pBuilding;
}

QCLASS_REGISTER(CCompositeConstruction, CConstruction)
