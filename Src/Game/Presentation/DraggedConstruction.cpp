/*
 * Makes and drives the building preview that is moved about before a construction is placed.
 * Create builds the map object, SetPos and SetOrientation move it, and UpdatePlacement tests the
 * spot, then refreshes the blockers' safe areas and the aura highlights. Those two steps change
 * other objects, so Done undoes them before the base class finishes the preview. A composite
 * applies the same steps to part previews held by handle and to decals held by pointer, each list
 * parallel to its list of entries. The object at the end offers both kinds through
 * IPlacementPreviews.
 */
#include "Src/Game/Presentation/DraggedConstruction.h"

#include <algorithm>

#include "Src/Common/Collisions/PlacementTests.h"
#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/CObjectDef.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/CMapObjIterator.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/Terrain/CDecal.h"
#include "Src/Common/World/GameObjectServices.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Buildings/Construction.h"
#include "Src/Game/Buildings/ConstructionLooks.h"
#include "Src/Game/Buildings/SafeArea.h"
#include "engine/scene/NiNode.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQScalarVariants.h"

namespace
{
CQSID PreviewKey(const char* pszName)
{
    return CQSID(pszName, true);
}

Mat3 PreviewIdentity()
{
    const TFixp o = FixpFromInt(1), z{};
    return Mat3{{{o, z, z}, {z, o, z}, {z, z, o}}};
}

// Handles are resolved again at each use because the object may have died since it was stored. A
// zero handle and an object in STATE_DEAD both give null, so callers need only a null test.
CMapObject* PreviewObjectOf(uint32_t h)
{
    CMapObject* p = h ? CMapObject::DynamicCast(FindObjectByID(h)) : nullptr;
    return p && !(p->GetStateBits() & CMapObject::STATE_DEAD) ? p : nullptr;
}

// Finds the controller whether or not its model has loaded; FindLoadedSafeArea adds that
// condition.
CSafeArea* AnySafeArea(CWorldObject& kObject)
{
    return static_cast<CSafeArea*>(kObject.FindController(&CSafeArea::s_ClassRecord));
}

Vec3 PreviewAt(const Vec3& kBase, const Vec3& kOffset)
{
    return Vec3{kBase.x + kOffset.x, kBase.y + kOffset.y, kBase.z + kOffset.z};
}

// Calls the function with the name and parameters of every "aura" entry of
// the definition's "CAuraController" entries.
template <class F>
void ForEachDefinitionAura(CQVarObject& kDefVars, F fnAura)
{
    const CQSID sidController = PreviewKey("CAuraController");
    const CQSID sidAura = PreviewKey("aura");
    CQVarIterator* pChain = nullptr;
    kDefVars.CreateIterator(pChain);
    while (pChain) {
        // Entries of other types are passed over on both levels. NextVisible moves the pointer
        // itself, and each loop ends once it is null.
        if (pChain->GetType() == sidController)
            if (CQVarObjectPtr spController = pChain->GetVarObject()) {
                CQVarIterator* pAuras = nullptr;
                spController->CreateIterator(pAuras);
                while (pAuras) {
                    if (pAuras->GetType() == sidAura)
                        if (CQVarObjectPtr spAura = pAuras->GetVarObject())
                            fnAura(pAuras->GetName(), *spAura);
                    CQVarIterator::NextVisible(pAuras);
                }
            }
        CQVarIterator::NextVisible(pChain);
    }
}
}  // namespace

// The root tells a loaded area from one that is merely attached, which keeps SetPos from updating
// the transform of an area without a model.
CSafeArea* FindLoadedSafeArea(CWorldObject& kObject)
{
    CSafeArea* p = AnySafeArea(kObject);
    return p && p->GetRoot() ? p : nullptr;
}

// ---------------------------------------------------------------- preview

CDraggedConstruction::CDraggedConstruction() : m_kOrientation(PreviewIdentity()) {}

CDraggedConstruction* CDraggedConstruction::Create(const TClassRecord* pRecord, const Vec3& kPos, const CQSID& sidDef)
{
    CObjectDef* pDef = g_Data && !sidDef.IsNull() ? g_Data->GetObjectDef(sidDef, 0) : nullptr;
    if (!pDef)
        return nullptr;
    // A record from outside this class's family is replaced by the default rather than refused,
    // since the cast below could not succeed with it.
    const TClassRecord* pClass = pRecord && IsClassDerivedFrom(pRecord, &CDraggedConstruction::s_ClassRecord)
                                     ? pRecord
                                     : &CDraggedConstruction::s_ClassRecord;
    const CQString strModel = CConstruction::GetConstructionModelName(*pDef);
    CMapObject* pMade = CMapObject::Create(sidDef, kPos, 0, nullptr, strModel.GetText(), pClass, 0);
    CDraggedConstruction* pPreview = CDraggedConstruction::DynamicCast(pMade);
    // An object may have been made and still be of no use, with the wrong class or without a
    // model. It is destroyed here because the caller only gets null and could not remove it.
    if (!pPreview || !pPreview->GetModel()) {
        if (pMade)
            DestroyMapObject(pMade);
        return nullptr;
    }
    // Stores the exact position over the one that SetupModel read back from the scene in floats.
    // For a composite this is already the overriding SetPos, but its part and decal lists are
    // still empty, so only the main preview moves.
    pPreview->SetPos(kPos);
    // Without an integer "shadow" entry the looks are not told anything and the shadow stays as
    // the model came.
    if (const int_* pShadow = int_::DynamicCast(pDef->FindVar(PreviewKey("shadow"))))
        IConstructionLooks::Get().SetShadow(*pPreview, pShadow->m_iValue != 0);
    return pPreview;
}

bool CDraggedConstruction::CreateControllersFromVars()
{
    return CConstruction::CreateSafeAreaControllers(*this);
}

bool CDraggedConstruction::SetupModel()
{
    CConstruction::SetupModelVisuals(*this);
    if (!CAsyncGameObject::SetupModel())
        return false;
    TFixp xScale{};
    if (GetFixp(PreviewKey("scale"), xScale))
        SetScale(xScale);
    // Paired with RemoveOverlayRoot in Done; the root must not stay registered with the map after
    // the preview has ended.
    if (m_pMap)
        if (NiNode* pRoot = GetRoot())
            m_pMap->AddOverlayRoot(pRoot);
    // Gives m_kPreviewPos a value from the scene until SetPos stores one, because the aura search
    // and the composite's SetAngles read it.
    if (NiNode* pRoot = GetRoot()) {
        const Point3& kAt = pRoot->GetWorldTranslate();
        m_kPreviewPos = Vec3{FixpDetail::FromFloat(kAt.x), FixpDetail::FromFloat(kAt.y), FixpDetail::FromFloat(kAt.z)};
    }
    return true;
}

// GetRotation and GetOrientation answer from this copy, so it has to change together with the base
// class's orientation.
void CDraggedConstruction::SetOrientation(const Mat3& m)
{
    m_kOrientation = m;
    CWorldObject::SetOrientation(m);
}

bool CDraggedConstruction::SetPos(const Vec3& p)
{
    const bool bMoved = CAsyncGameObject::SetPos(p);
    m_kPreviewPos = p;
    // Only a visible area follows each move. A hidden one may lag behind, and
    // UpdateBlockerSafeAreas brings it up to date when it shows it.
    if (CSafeArea* pOwn = FindLoadedSafeArea(*this); pOwn && pOwn->IsShown())
        pOwn->UpdateTransform();
    return bMoved;
}

// The state is both input and result: a 2 set by the caller skips the slope test and is handed on
// to TestPlacement. Callers therefore reset it before each test, or an earlier 2 would be carried
// over.
int CDraggedConstruction::UpdatePlacement()
{
    if (m_iPlacementState != 2 && !GetChild(PreviewKey("place"), false) && m_pMap) {
        TFixp xLimit = FixpFromInt(400);
        GetFixp(PreviewKey("max_delta_height"), xLimit);
        Vec3 kCentre{};
        GetCenter(kCentre);
        TFixp xRadius{};
        GetRadius(xRadius);
        TFixp xLow{}, xHigh{};
        GetTerrainHeightSpread(*m_pMap, kCentre.x, kCentre.y, xRadius, xLow, xHigh);
        // With the limit at 400, ground between 100 and 550 spreads over 450 and gives state 2,
        // while a spread of exactly 400 still passes.
        if (xHigh - xLow > xLimit)
            m_iPlacementState = 2;
    }
    std::vector<CMapObject*> vecBlockers;
    m_iPlacementState = CConstruction::TestPlacement(m_iPlacementState, &vecBlockers, *this);
    // This call strikes entries from vecBlockers, so the list no longer holds all blockers
    // afterwards.
    UpdateBlockerSafeAreas(&vecBlockers);
    CommitMove();
    if (IConstructionLooks::Get().IsBoundsDisplayOn()) {
        // Only state 0 is drawn green; every other state is drawn red.
        const bool bFree = m_iPlacementState == 0;
        IConstructionLooks::Get().SetBoundsColour(*this, bFree ? 0.0f : 1.0f, bFree ? 1.0f : 0.0f, 0.0f);
    }
    ShowAuraPreview(false);
    return m_iPlacementState;
}

// Compares the areas shown so far with the new blockers and touches only the differences. With A
// and B shown and B and C blocking, B is kept, A is hidden, C is shown, and the stored list
// becomes B, C. The caller's list is changed on the way, and a null list hides everything.
void CDraggedConstruction::UpdateBlockerSafeAreas(std::vector<CMapObject*>* pBlockers)
{
    std::vector<uint32_t> vecKept;
    for (uint32_t h : m_vecShownBlockers) {
        CMapObject* pShown = PreviewObjectOf(h);
        if (pShown && pBlockers) {
            auto it = std::find(pBlockers->begin(), pBlockers->end(), pShown);
            if (it != pBlockers->end()) {
                // Taken out so that the second loop handles only new blockers and neither shows
                // this area again nor stores its handle twice.
                pBlockers->erase(it);
                vecKept.push_back(h);
                continue;
            }
        }
        // A blocker that has died meanwhile has nothing to hide; its handle simply drops out of
        // the list.
        if (pShown)
            if (CSafeArea* pArea = AnySafeArea(*pShown))
                pArea->Show(false);
    }
    if (pBlockers)
        for (CMapObject* pBlocker : *pBlockers)
            if (CSafeArea* pArea = pBlocker ? AnySafeArea(*pBlocker) : nullptr) {
                pArea->Show(true);
                // Only blockers with a safe area are remembered, so the list can be empty although
                // something blocks the spot.
                vecKept.push_back(pBlocker->GetHandle());
            }
    m_vecShownBlockers = vecKept;
    if (CSafeArea* pOwn = AnySafeArea(*this)) {
        // The preview's own area appears together with those of the blockers. Its transform is
        // refreshed here because SetPos passes over hidden areas.
        pOwn->Show(!m_vecShownBlockers.empty());
        if (!m_vecShownBlockers.empty())
            pOwn->UpdateTransform();
    }
}

// Works by marking: each call takes a new generation number, stamps it on the highlights that
// still hold, and counts down those left with the old one. Each ChangeActiveAura(true) is thus
// matched by one false while the actor lives.
void CDraggedConstruction::ShowAuraPreview(bool bHide)
{
    const CQSID sidHasAuras = PreviewKey("has_auras");
    int iHasAuras = 0;
    const bool bKnown = GetInt(sidHasAuras, iHasAuras);
    // has_auras stores what an earlier walk found; 0 means no aura is active in construction,
    // which spares the search on every later update.
    if (bKnown && iHasAuras == 0)
        return;
    // The byte may wrap from 255 to 0 without confusion, since entries that survive a call all
    // carry that call's number and never an older one.
    ++m_ucGeneration;
    CQVarObject* pDefVars = GetDefinitionVars();
    bool bRecorded = false;
    // When hiding, the search is skipped, so no highlight gets the new number and the loop at the
    // end counts all of them down.
    if (!bHide && pDefVars && m_pMap) {
        const int iLocal = IGameObjectServices::Get().GetLocalPlayerSlot();
        ForEachDefinitionAura(*pDefVars, [&](const CQSID& sidAura, CQVarObject& kAura) {
            int iActive = 0;
            // An aura takes part only if it names this flag with a value other than 0. The return
            // leaves the callback, not the walk over the auras.
            if (!kAura.GetInt(PreviewKey("active_in_construction"), iActive) || iActive == 0)
                return;
            if (!bRecorded) {
                SetVar(sidHasAuras, int_(1));
                bRecorded = true;
            }
            TFixp xRange = FixpFromInt(1500);
            kAura.GetFixp(PreviewKey("range"), xRange);
            int iSameFaction = 1;
            kAura.GetInt(PreviewKey("same_faction"), iSameFaction);
            const float afCentre[3] = {FixpDetail::ToFloat(m_kPreviewPos.x), FixpDetail::ToFloat(m_kPreviewPos.y),
                                       FixpDetail::ToFloat(m_kPreviewPos.z)};
            CMap::CObjIterator it(m_pMap, afCentre, FixpDetail::ToFloat(xRange), &Actor::s_ClassRecord, true);
            while (CMapObject* pActor = it.Next()) {
                // Skips the preview itself, actors that cannot take the aura and, unless
                // same_faction is 0, actors of any faction but the local player's.
                if (pActor == this || !pActor->CanTakeAura(sidAura) ||
                    (iSameFaction != 0 && pActor->GetFaction() != iLocal))
                    continue;
                bool bFound = false;
                // Actor and aura together identify a highlight: one actor within two different
                // auras has two entries, and the same aura met twice counts once.
                for (THighlight& k : m_vecHighlights)
                    if (k.m_hActor == pActor->GetHandle() && k.m_sidAura == sidAura) {
                        k.m_ucGeneration = m_ucGeneration;
                        bFound = true;
                    }
                if (!bFound) {
                    // This machine's own count: the preview is the local player's.
                    pActor->ChangeActiveAura(true, sidAura);
                    m_vecHighlights.push_back(THighlight{pActor->GetHandle(), sidAura, m_ucGeneration});
                }
            }
        });
        // The 0 is written only if no value was known and the full walk found no active aura; a
        // call that hides proves nothing and records nothing.
        if (!bRecorded && !bKnown)
            SetVar(sidHasAuras, int_(0));
    }
    std::vector<THighlight> vecKept;
    for (const THighlight& k : m_vecHighlights) {
        if (k.m_ucGeneration == m_ucGeneration) {
            vecKept.push_back(k);
            continue;
        }
        // An actor that is dead or gone is not counted down, but its entry is dropped all the
        // same.
        if (CMapObject* pActor = PreviewObjectOf(k.m_hActor))
            pActor->ChangeActiveAura(false, k.m_sidAura);
    }
    m_vecHighlights = vecKept;
}

// The base class comes last because the steps before it still need the map, the root and the
// stored handles.
void CDraggedConstruction::Done()
{
    ShowAuraPreview(true);
    UpdateBlockerSafeAreas(nullptr);
    if (m_pMap)
        if (NiNode* pRoot = GetRoot())
            m_pMap->RemoveOverlayRoot(pRoot);
    CAsyncGameObject::Done();
}

// --------------------------------------------------------------- composite

CCompositeDraggedConstruction::CCompositeDraggedConstruction() = default;

CCompositeDraggedConstruction* CCompositeDraggedConstruction::Create(const Vec3& kPos, const char* pszName,
                                                                     const CQSID& sidMain)
{
    BaseMap* pMap = IMapHost::GetCurrent() ? IMapHost::GetCurrent()->GetCurrentMap() : nullptr;
    TComposite kComposite;
    const TCompositeObject* pMain = pMap ? LoadCompositeMainPart(pszName, sidMain, kComposite) : nullptr;
    if (!pMain)
        return nullptr;
    CCompositeDraggedConstruction* pPreview = CCompositeDraggedConstruction::DynamicCast(
        CDraggedConstruction::Create(&CCompositeDraggedConstruction::s_ClassRecord, kPos, pMain->m_sidId));
    if (!pPreview)
        return nullptr;
    // Copied because kComposite ends with this function, while SetAngles needs the main part's
    // angles and scale later.
    pPreview->m_kMain = *pMain;
    ApplyCompositeScale(*pPreview, pMain->m_xScale);
    std::vector<TCompositeItemEntry> vecParts;
    CollectCompositeItems(kComposite, *pMain, vecParts, pPreview->m_vecDecals);
    // Parts and decals stand where every later move puts them: at the
    // position plus their offset from the main part.
    for (const TCompositeItemEntry& k : vecParts) {
        CDraggedConstruction* pPart = CDraggedConstruction::Create(nullptr, PreviewAt(kPos, k.m_kLocal.m_kOffset),
                                                                   k.m_kLocal.m_sidId);
        // A part that cannot be made is left out of both lists, which keeps index i meaning the
        // same part in each.
        if (!pPart)
            continue;
        ApplyCompositeScale(*pPart, k.m_kLocal.m_xScale);
        pPreview->m_vecParts.push_back(k);
        pPreview->m_vecPartPreviews.push_back(pPart->GetHandle());
    }
    std::vector<TCompositeItemEntry> vecDecals;
    for (const TCompositeItemEntry& k : pPreview->m_vecDecals)
        if (CDecal* pDecal = CreateCompositeDecal(*pMap, k.m_kLocal, PreviewAt(kPos, k.m_kLocal.m_kOffset))) {
            vecDecals.push_back(k);
            pPreview->m_vecDecalObjects.push_back(pDecal);
        }
    // Leaves only the entries whose decal was made: if the second of three fails, entries one and
    // three remain beside decal objects 0 and 1.
    pPreview->m_vecDecals = vecDecals;
    return pPreview;
}

// Offsets come from m_kCurrent, the turned placement, not from the description's m_kLocal. With p
// at (100, 200, 0) and a current offset of (30, 0, 0) the part goes to (130, 200, 0).
bool CCompositeDraggedConstruction::SetPos(const Vec3& p)
{
    const bool bMoved = CDraggedConstruction::SetPos(p);
    for (size_t i = 0; i < m_vecPartPreviews.size(); ++i)
        if (CMapObject* pPart = PreviewObjectOf(m_vecPartPreviews[i]))
            pPart->SetPos(PreviewAt(p, m_vecParts[i].m_kCurrent.m_kOffset));
    if (m_pMap)
        for (size_t i = 0; i < m_vecDecalObjects.size(); ++i)
            PlaceCompositeDecal(*m_pMap, *m_vecDecalObjects[i], m_vecDecals[i].m_kCurrent,
                                PreviewAt(p, m_vecDecals[i].m_kCurrent.m_kOffset));
    return bMoved;
}

// The arguments are a turn on top of the main part's own angles: a part described with yaw 30 and
// turned by 90 stands at 120.
void CCompositeDraggedConstruction::SetAngles(TFixp xRoll, TFixp xPitch, TFixp xYaw)
{
    CDraggedConstruction::SetAngles(m_kMain.m_xRoll + xRoll, m_kMain.m_xPitch + xPitch, m_kMain.m_xYaw + xYaw);
    ApplyCompositeScale(*this, m_kMain.m_xScale);
    // Must come before the loop and before SetPos, as both read the m_kCurrent values of the
    // entries.
    TurnCompositeItems(xRoll, xPitch, xYaw, m_vecParts, m_vecDecals);
    for (size_t i = 0; i < m_vecPartPreviews.size(); ++i)
        if (CMapObject* pPart = PreviewObjectOf(m_vecPartPreviews[i])) {
            const TCompositeItem& k = m_vecParts[i].m_kCurrent;
            pPart->SetAngles(k.m_xRoll, k.m_xPitch, k.m_xYaw);
            ApplyCompositeScale(*pPart, m_vecParts[i].m_kLocal.m_xScale);
        }
    // Turning changes the offsets, so parts and decals are placed anew around the unchanged
    // position.
    SetPos(m_kPreviewPos);
}

int CCompositeDraggedConstruction::UpdatePlacement()
{
    for (uint32_t h : m_vecPartPreviews)
        if (CDraggedConstruction* pPart = CDraggedConstruction::DynamicCast(PreviewObjectOf(h))) {
            // Nobody else resets the parts, and a 2 from the previous spot would otherwise carry
            // over into this test.
            pPart->SetPlacementState(0);
            pPart->UpdatePlacement();
        }
    return CDraggedConstruction::UpdatePlacement();
}

void CCompositeDraggedConstruction::Done()
{
    CDraggedConstruction::Done();
    // Parts marked as kept outlive the preview. Clearing the list afterwards means that a repeated
    // call finds no parts to destroy.
    for (uint32_t h : m_vecPartPreviews)
        if (CMapObject* pPart = PreviewObjectOf(h); pPart && !pPart->IsKept())
            DestroyMapObject(pPart);
    m_vecPartPreviews.clear();
    if (m_pMap)
        for (CDecal* pDecal : m_vecDecalObjects)
            m_pMap->RemoveDecal(pDecal);
    m_vecDecalObjects.clear();
}

namespace
{
// Previews as dragged constructions of this machine.
class CDraggedPreviews : public IPlacementPreviews
{
public:
    bool IsCompositeDraggedConstruction(const TClassRecord* pRecord) override
    {
        return IsClassDerivedFrom(pRecord, &CCompositeDraggedConstruction::s_ClassRecord);
    }

    CMapObject* CreateCompositeDraggedConstruction(const Vec3& kPos, const char* pszName, const CQSID& sidMain) override
    {
        return CCompositeDraggedConstruction::Create(kPos, pszName, sidMain);
    }

    CMapObject* CreateDraggedConstruction(const TClassRecord* pRecord, const Vec3& kPos, const CQSID& sidDef) override
    {
        return CDraggedConstruction::Create(pRecord, kPos, sidDef);
    }

    // False means that the object is no dragged construction, and rbAvailable is then left
    // untouched. Otherwise every state except 2 counts as available.
    bool UpdateDraggedPlacement(CMapObject& kPreview, bool& rbAvailable) override
    {
        CDraggedConstruction* pDragged = CDraggedConstruction::DynamicCast(&kPreview);
        if (!pDragged)
            return false;
        pDragged->SetPlacementState(0);
        rbAvailable = pDragged->UpdatePlacement() != 2;
        return true;
    }
};

CDraggedPreviews s_Previews;
// The comma expression runs SetCurrent while statics are initialised; the constant exists only to
// carry that call. It must stay below s_Previews, whose address it hands over.
const bool s_bPreviewsInstalled = (IPlacementPreviews::SetCurrent(&s_Previews), true);
}  // namespace

QCLASS_REGISTER(CDraggedConstruction, CAsyncGameObject)
QCLASS_REGISTER(CCompositeDraggedConstruction, CDraggedConstruction)
