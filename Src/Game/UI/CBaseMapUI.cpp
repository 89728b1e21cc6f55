/*
 * Turns mouse and keyboard input on the map view into unit selection, and adds game speed and
 * wireframe keys. A press opens a rectangle and a lasso window, moves extend them and refresh a
 * list of marked objects, and the release either commits the marks or, for a tiny window, selects
 * by click. The base class does the dragging and the selection rules, while CMapUI replaces the
 * classification and the source of selectable objects. Both take their objects from an iterator,
 * one testing against the camera and one listing the map's targetable actors. Marks and drag
 * windows live only until EndDrag.
 */
#include "Src/Game/UI/CBaseMapUI.h"

#include <algorithm>
#include <cfloat>

#include "Src/Common/App/CBaseApp.h"
#include "Src/Common/App/CBaseDesktop.h"
#include "Src/Common/Data/CObjectDef.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/CMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/Models/IMapPickGrid.h"
#include "Src/Common/World/MapObject.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/App/CGameApp.h"
#include "Src/Game/Camera/CameraController.h"
#include "Src/Game/Selection/GameSelection.h"
#include "Src/Game/UI/CBaseSelectionUI.h"
#include "Src/Game/UI/CGameUI.h"
#include "engine/scene/NiCamera.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiWireframeProperty.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/TFixp.h"
#include "library/shell/CQInput.h"
#include "library/shell/CQUIDesktop.h"

namespace
{
// The view constructed last; the pointer does not own it.
CBaseMapUI* g_pCurrentMapView = nullptr;

// Null without a map host, and also when the current map is not a CMap.
CMap* MapViewCurrentMap()
{
    IMapHost* pHost = IMapHost::GetCurrent();
    return pHost ? CMap::DynamicCast(pHost->GetCurrentMap()) : nullptr;
}

const CQInput::CEvent* MapViewInputEvent(CQEvent* pEvent)
{
    return pEvent ? CQInput::CEvent::DynamicCast(pEvent) : nullptr;
}
}  // namespace

CBaseMapUI* GetCurrentMapView()
{
    return g_pCurrentMapView;
}

CBaseMapUI::CBaseMapUI()
{
    g_pCurrentMapView = this;
}

CBaseMapUI::~CBaseMapUI()
{
    // The drag windows belong to this view, so a drag still running must be ended here or they
    // would leak.
    EndDrag();
    // A newer view may have registered itself meanwhile; destroying the older one must not clear
    // that.
    if (g_pCurrentMapView == this)
        g_pCurrentMapView = nullptr;
}

void CBaseMapUI::SetDesktop(CQUIDesktop* pDesktop)
{
    CQWndUI::SetDesktop(pDesktop);
}

bool CBaseMapUI::ChildrenReady()
{
    return CQWndUI::ChildrenReady();
}

// The caller owns the iterator; CollectVisible deletes it after the walk.
CMap::CObjIterator* CBaseMapUI::CreateVisibleIterator()
{
    return new CVisibleObjIterator;
}

// Appends to kOut without clearing it. The virtual CreateVisibleIterator decides what counts as
// visible, so picking, marking and committing all work on the same set.
void CBaseMapUI::CollectVisible(std::vector<CMapObject*>& kOut)
{
    CMap::CObjIterator* pIterator = CreateVisibleIterator();
    if (!pIterator)
        return;
    while (CMapObject* pObject = pIterator->Next())
        kOut.push_back(pObject);
    delete pIterator;
}

void CBaseMapUI::UpdateMarks(float fTime)
{
    if (m_bDragging)
        m_fMarksTime = fTime;
}

// An object without a "movable" value counts as immobile, just like one with 0.
int CBaseMapUI::Classify(CMapObject* pObject)
{
    int iMovable = 0;
    return pObject && pObject->GetInt(CQSID("movable"), iMovable) && iMovable != 0 ? KIND_MOVABLE : KIND_IMMOBILE;
}

// Needs a non-null object. Free selection skips the faction test here, but an override of Classify
// may still answer KIND_FOREIGN.
int CBaseMapUI::KindOf(CMapObject* pObject)
{
    if (!IsFreeSelection() && pObject->GetFaction() != GetLocalFaction())
        return KIND_FOREIGN;
    return Classify(pObject);
}

// The pick yields only a handle, which is looked up among the visible objects. Handle 0 means
// nothing was hit, and a hit on an object outside that set also gives null.
CMapObject* CBaseMapUI::PickObject(int32_t iX, int32_t iY)
{
    CBaseApp* pApp = CBaseApp::GetBaseApp();
    IPickObject* pPicked = pApp ? pApp->PickObjectAtScreen(iX, iY, 0) : nullptr;
    if (!pPicked || pPicked->GetHandle() == 0)
        return nullptr;
    std::vector<CMapObject*> kVisible;
    CollectVisible(kVisible);
    for (CMapObject* pObject : kVisible)
        if (pObject->GetHandle() == pPicked->GetHandle())
            return pObject;
    return nullptr;
}

bool CBaseMapUI::IsSameDefinition(CMapObject* pA, CMapObject* pB)
{
    return pA->GetDefinition() == pB->GetDefinition();
}

// Searches a radius around the object, not the screen, so units outside the view can be included.
// Faction, state and definition are filtered by SelectByClick.
void CBaseMapUI::CollectSameType(CMapObject* pObject, std::vector<CMapObject*>& kOut)
{
    Vec3 kPos;
    pObject->GetPos(kPos);
    const float afCentre[3] = {FixpDetail::ToFloat(kPos.x), FixpDetail::ToFloat(kPos.y), FixpDetail::ToFloat(kPos.z)};
    CMap::CObjIterator kIterator(afCentre, SAME_TYPE_RADIUS, nullptr, true);
    while (CMapObject* pNear = kIterator.Next())
        kOut.push_back(pNear);
}

// Returns 0 when there is no application or no local race. Object factions are compared with this
// number.
int CBaseMapUI::GetLocalFaction()
{
    CGameApp* pApp = CGameApp::GetGameApp();
    int iRace = 0;
    return pApp && pApp->GetLocalRace(iRace) ? iRace : 0;
}

float CBaseMapUI::GetClockTime()
{
    CBaseApp* pApp = CBaseApp::GetBaseApp();
    return pApp ? pApp->GetTime() : 0.0f;
}

CGameSelection* CBaseMapUI::GetSelection()
{
    return CGameSelection::GetCurrent();
}

// Returns false only for a mouse move during a drag, and true for everything else.
bool CBaseMapUI::OnEvent(CQEvent* pEvent)
{
    const CQInput::CEvent* pInput = MapViewInputEvent(pEvent);
    if (!pInput)
        return true;
    const uint32_t uId = pEvent->GetId();
    if (uId == CQInput::KEY_DOWN || uId == CQInput::KEY_UP)
    {
        if (!m_bDragging && pInput->m_iKeyCode == CQInput::KEY_ALT)
        {
            if (uId == CQInput::KEY_DOWN)
            {
                m_bAltHeld = true;
                // Alt picks the opposite of the default shape: lasso when the default is the
                // rectangle, otherwise the rectangle. StartDrag reads the choice, so the shape is
                // fixed for the length of a drag.
                m_iAltMode = m_iDefaultMode == DRAG_RECT ? DRAG_LASSO : DRAG_RECT;
            }
            else
                m_bAltHeld = false;
        }
        return true;
    }
    // Stored because UpdatePreSelection, FinishSelection and SelectByClick read the modifier keys
    // without seeing the event.
    m_uFlags = pInput->m_uFlags;
    if (uId == CQInput::MOUSE_LBD)
    {
        StartDrag(pInput->m_iX, pInput->m_iY);
        return true;
    }
    if (uId == CQInput::MOUSE_LBU)
    {
        // Moves are sampled once a frame: a slow frame can take the press
        // and the release with no move, or only an earlier one, between
        // them. The drag reaches the release point before it is finished.
        if (m_bDragging)
            ExtendDrag(pInput->m_iX, pInput->m_iY);
        const float fNow = GetClockTime();
        // Measured from release to release. Every release sets the time, so a quick third click
        // counts as a double click again.
        m_bDoubleClick = fNow - m_fLastRelease < DOUBLE_CLICK_TIME;
        m_fLastRelease = fNow;
        m_bSameType = (m_uFlags & CQInput::FLAG_CONTROL) != 0 || m_bDoubleClick;
        // Must come before EndDrag, which deletes the windows and clears the marks that are read
        // here.
        FinishSelection(pInput->m_iX, pInput->m_iY);
        EndDrag();
        m_bDoubleClick = m_bSameType = false;
        return true;
    }
    if (uId == CQInput::MOUSE_MOVE && m_bDragging)
    {
        ExtendDrag(pInput->m_iX, pInput->m_iY);
        return false;
    }
    return true;
}

// The hidden window is extended too, so both shapes follow the same path, but only the active one
// decides the marks.
void CBaseMapUI::ExtendDrag(int32_t iX, int32_t iY)
{
    for (CBaseSelectionUI* pWindow : m_apDragWindows)
        if (pWindow)
            pWindow->Extend(iX, iY);
    UpdatePreSelection();
}

void CBaseMapUI::StartDrag(int32_t iX, int32_t iY)
{
    // With drag selection switched off no window opens, and the release is then handled as a plain
    // click.
    if (m_bDragging || !m_bDragSelection)
        return;
    m_kMarks.clear();
    m_bDragging = true;
    CBaseDesktop* pDesktop = CBaseDesktop::DynamicCast(GetDesktop());
    const char* const apszLayouts[2] = {"selection_rect", "selection_lasso"};
    const TClassRecord* const apRecords[2] = {&CRectSelectionUI::s_ClassRecord, &CLassoSelectionUI::s_ClassRecord};
    for (int i = 0; i < 2; ++i)
    {
        CQWndUI* pWindow = pDesktop ? pDesktop->LoadLayout(apszLayouts[i], true) : nullptr;
        // The layout decides which class is created. One of another class is deleted, which keeps
        // the static_cast below valid; the drag then goes on without that window.
        if (pWindow && !IsClassDerivedFrom(pWindow->GetClass(), apRecords[i]))
        {
            delete pWindow;
            pWindow = nullptr;
        }
        m_apDragWindows[i] = static_cast<CBaseSelectionUI*>(pWindow);
        if (m_apDragWindows[i])
            m_apDragWindows[i]->Begin(iX, iY);
    }
    m_iDragMode = m_bAltHeld ? m_iAltMode : m_iDefaultMode;
    for (int i = 0; i < 2; ++i)
        if (m_apDragWindows[i])
            m_apDragWindows[i]->SetShown(i == m_iDragMode);
}

// Can be called without a drag: the marks are cleared in any case, and the windows are deleted
// only if one was running.
void CBaseMapUI::EndDrag()
{
    m_kMarks.clear();
    if (!m_bDragging)
        return;
    m_bDragging = false;
    for (CBaseSelectionUI*& pWindow : m_apDragWindows)
    {
        delete pWindow;
        pWindow = nullptr;
    }
}

bool CBaseMapUI::HasMark(const CMapObject* pObject) const
{
    return std::find(m_kMarks.begin(), m_kMarks.end(), pObject) != m_kMarks.end();
}

// Adds an object at most once, so the size of m_kMarks is the number of marked objects.
// UpdatePreSelection relies on that.
void CBaseMapUI::SetMark(CMapObject* pObject, bool bMarked)
{
    if (bMarked)
    {
        if (!HasMark(pObject))
            m_kMarks.push_back(pObject);
    }
    else
        m_kMarks.erase(std::remove(m_kMarks.begin(), m_kMarks.end(), pObject), m_kMarks.end());
}

// Brings the marks in line with the active window in two steps: the first gathers the objects
// inside and unmarks the rest, the second applies the rules for mixing kinds. Marks from earlier
// moves survive as long as the rules allow them.
void CBaseMapUI::UpdatePreSelection()
{
    CBaseSelectionUI* pWindow = ActiveDragWindow();
    CGameSelection* pSelection = GetSelection();
    int iReference = KIND_NONE;
    // With Shift the drag extends the existing selection, so the kind of its first member limits
    // what may be marked.
    if ((m_uFlags & CQInput::FLAG_SHIFT) && pSelection && pSelection->GetFirst())
        iReference = KindOf(pSelection->GetFirst());

    std::vector<CMapObject*> kVisible;
    CollectVisible(kVisible);
    std::vector<std::pair<CMapObject*, int>> kCandidates;
    bool bAnyMovable = false;
    for (CMapObject* pObject : kVisible)
    {
        if (pWindow && pWindow->ContainsObject(pObject))
        {
            const int iKind = KindOf(pObject);
            kCandidates.push_back({pObject, iKind});
            // Has to be complete before the second loop, where an immobile object may be marked
            // only if no movable one is inside.
            bAnyMovable |= iKind == KIND_MOVABLE;
        }
        else
            SetMark(pObject, false);
    }
    for (const auto& [pObject, iKind] : kCandidates)
    {
        // Read anew for each candidate, because the calls below change it. With two immobile
        // objects and no marks, the first sees 0 and is marked, the second sees 1 and is left out.
        const size_t n = m_kMarks.size();
        if (iReference == KIND_MOVABLE)
            SetMark(pObject, iKind == KIND_MOVABLE);
        else if (iReference != KIND_NONE)
        {
            // For a selection that isn't movable at most one object gets newly marked, and only
            // one of the same kind.
            if (iKind != iReference || n > 1)
                SetMark(pObject, false);
            else if (n == 0)
                SetMark(pObject, true);
        }
        else if (IsFreeSelection())
            SetMark(pObject, true);
        else if (iKind == KIND_MOVABLE)
            SetMark(pObject, true);
        else if (n > 1)
            SetMark(pObject, false);
        else if (n == 0 && !bAnyMovable)
            SetMark(pObject, true);
    }
}

// Commits a drag or a click. Without a selection nothing happens, and OnEvent still ends the drag
// afterwards.
void CBaseMapUI::FinishSelection(int32_t iX, int32_t iY)
{
    CGameSelection* pSelection = GetSelection();
    if (!pSelection)
        return;
    const bool bShift = (m_uFlags & CQInput::FLAG_SHIFT) != 0;
    CBaseSelectionUI* pWindow = m_bDragging ? ActiveDragWindow() : nullptr;
    // A window below CLICK_SIZE counts as a click, so a slight tremble of the hand doesn't become
    // a drag.
    if (pWindow && !pWindow->IsSmallerThan(CLICK_SIZE))
    {
        // Changes are bracketed by BeginUpdate and EndUpdate; each path that opens an update must
        // close it before returning.
        pSelection->BeginUpdate();
        if (!bShift)
            pSelection->Clear();
        std::vector<CMapObject*> kVisible;
        CollectVisible(kVisible);
        for (CMapObject* pObject : kVisible)
        {
            // Walks the visible objects rather than the marks, so a marked object that is no
            // longer in the visible set is not selected.
            if (HasMark(pObject))
            {
                if (!pSelection->IsMember(pObject))
                    pSelection->Add(pObject);
            }
            else if (!bShift)
                pSelection->Remove(pObject);
        }
        pSelection->EndUpdate();
        return;
    }
    // Only what the view offers can be picked.
    CMapObject* pPicked = PickObject(iX, iY);
    if (pPicked)
    {
        std::vector<CMapObject*> kVisible;
        CollectVisible(kVisible);
        if (std::find(kVisible.begin(), kVisible.end(), pPicked) == kVisible.end())
            pPicked = nullptr;
    }
    SelectByClick(pPicked);
}

// Applies a click on one object or on empty ground. Shift toggles or extends, a plain click
// replaces, and a same-type click acts on all matching units nearby. The caller has checked that a
// selection exists.
void CBaseMapUI::SelectByClick(CMapObject* pObject)
{
    CGameSelection* pSelection = GetSelection();
    bool bAdditive = (m_uFlags & CQInput::FLAG_SHIFT) != 0;
    bool bSameType = m_bSameType;
    // A Shift click on empty ground keeps the selection, while a plain one clears it at the end.
    if (bAdditive && !pObject)
        return;
    // Only own units are selected by type. An additive click keeps its
    // meaning for the others: it adds them only to a selection of their kind.
    if (pObject && KindOf(pObject) != KIND_MOVABLE)
        bSameType = false;
    std::vector<CMapObject*> kSameType;
    if (bSameType && pObject)
    {
        std::vector<CMapObject*> kNear;
        CollectSameType(pObject, kNear);
        const int iLocal = GetLocalFaction();
        // Keeps living units of the local faction that share the clicked object's definition.
        for (CMapObject* pNear : kNear)
            if (pNear->GetFaction() == iLocal && !(pNear->GetStateBits() & CMapObject::STATE_DEAD) &&
                IsSameDefinition(pNear, pObject))
                kSameType.push_back(pNear);
    }
    if (bAdditive)
    {
        // Shift on a member takes it out again; with the same-type flag its matching neighbours
        // leave with it.
        if (pSelection->IsMember(pObject))
        {
            pSelection->BeginUpdate();
            if (bSameType)
                for (CMapObject* p : kSameType)
                    pSelection->Remove(p);
            else
                pSelection->Remove(pObject);
            pSelection->EndUpdate();
            return;
        }
        CMapObject* pFirst = pSelection->GetFirst();
        // A selection holds one kind under Shift: an object whose kind differs from the first
        // member's is ignored.
        if (pFirst && KindOf(pFirst) != KindOf(pObject))
            return;
        pSelection->BeginUpdate();
        if (bSameType)
        {
            // Some neighbours may already be selected although the clicked unit is not, hence the
            // member test.
            for (CMapObject* p : kSameType)
                if (!pSelection->IsMember(p))
                    pSelection->Add(p);
        }
        else
            pSelection->Add(pObject);
        pSelection->EndUpdate();
        return;
    }
    pSelection->BeginUpdate();
    if (bSameType && pObject)
    {
        pSelection->Clear();
        for (CMapObject* p : kSameType)
        {
            // The first unit goes in through Replace and the rest through Add. If no unit matched,
            // the selection stays empty.
            if (pSelection->GetCount() == 0)
                pSelection->Replace(p);
            else
                pSelection->Add(p);
        }
    }
    else if (pObject)
        pSelection->Replace(pObject);
    else
        pSelection->Clear();
    pSelection->EndUpdate();
}

CMapUI::CMapUI()
{
    // Without an application or game UI, drag selection is enabled.
    CGameApp* pApp = CGameApp::GetGameApp();
    CGameUI* pUI = pApp ? pApp->GetGameUI() : nullptr;
    SetDragSelectionEnabled(pUI ? pUI->IsUnitSelectionEnabled() : true);
}

// Classes other factions' actors as foreign even in free selection, where KindOf skips its own
// faction test.
int CMapUI::Classify(CMapObject* pObject)
{
    if (Actor::DynamicCast(pObject) && pObject->GetFaction() != GetLocalFaction())
        return KIND_FOREIGN;
    return CBaseMapUI::Classify(pObject);
}

CMap::CObjIterator* CMapUI::CreateVisibleIterator()
{
    return new CGameObjIterator;
}

// Returns false when there is no map or no map scene root, and true once the mode was flipped.
bool CMapUI::ToggleMapWireframe()
{
    CMap* pMap = MapViewCurrentMap();
    NiNode* pRoot = pMap ? pMap->GetSceneRoot(BaseMap::ROOT_MAP) : nullptr;
    if (!pRoot)
        return false;
    NiWireframeProperty* pWireframe =
        static_cast<NiWireframeProperty*>(pRoot->GetPropertyByType(NiProperty::WIREFRAME));
    if (!pWireframe)
    {
        // Created switched off, because the flip below then turns it on at the first use.
        pWireframe = new NiWireframeProperty;
        pWireframe->SetWireframe(false);
        pRoot->AttachProperty(pWireframe);
    }
    pWireframe->SetWireframe(!pWireframe->GetWireframe());
    // A changed or newly attached property reaches the nodes below only through this update.
    pRoot->UpdateProperties();
    pRoot->Update(pMap->GetTime());
    return true;
}

//------------------------------------------------------------------------
// The iterators

CVisibleObjIterator::CVisibleObjIterator(NiCamera* pCamera)
    : CMap::CObjIterator(nullptr, FLT_MAX, nullptr, true), m_pCamera(pCamera)
{
}

CQObject* CVisibleObjIterator::Create()
{
    return new CVisibleObjIterator;
}

// The cheap base test runs first, then the object's world bounding sphere is tested against the
// camera. Objects without a scene node are refused.
bool CVisibleObjIterator::Accept(CMapObject* pObject)
{
    if (!CMap::CObjIterator::Accept(pObject))
        return false;
    const NiAVObject* pRoot = pObject->GetNode();
    if (!pRoot)
        return false;
    NiCamera* pCamera = m_pCamera;
    // Without a camera of its own the iterator asks the application at each test, so it follows a
    // change of camera.
    if (!pCamera)
        if (CBaseApp* pApp = CBaseApp::GetBaseApp())
            pCamera = pApp->GetCamera();
    const SphereBound& kBound = pRoot->GetWorldBound();
    return CBaseApp::IsSphereInView(pCamera, kBound.m_kCenter, kBound.m_fRadius);
}

CGameObjIterator::CGameObjIterator() : CMap::CObjIterator(nullptr, FLT_MAX, nullptr, true) {}

// The first call takes a snapshot of the map's ticked actors, and later calls walk it. Actors that
// appear afterwards are not seen, and no camera test is made. Null marks the end, at once when
// there is no map.
CMapObject* CGameObjIterator::Next()
{
    if (!m_bCollected)
    {
        m_bCollected = true;
        CMap* pMap = MapViewCurrentMap();
        static const CQSID s_sidNoMouseTarget("no_mouse_targetable", true);
        if (pMap)
        {
            for (CQObject* pObject : pMap->GetTickedObjects())
            {
                Actor* pActor = Actor::DynamicCast(pObject);
                int iNoMouseTarget = 0;
                // Only a present, non-zero value excludes the actor; a missing one leaves it
                // selectable.
                if (pActor && !(pActor->GetInt(s_sidNoMouseTarget, iNoMouseTarget) && iNoMouseTarget != 0))
                    m_kActors.push_back(pActor);
            }
        }
    }
    return m_uNext < m_kActors.size() ? m_kActors[m_uNext++] : nullptr;
}

// Both the active camera operator, if there is one, and the controller must allow edge scrolling;
// otherwise the scroll values set before stay as they are.
void SetEdgeScroll(CCameraController& kController, float fX, float fY)
{
    CCameraController::COperator* pActive = kController.GetActiveOperatorObject();
    if ((pActive && !pActive->AllowsEdgeScroll()) || !kController.IsEdgeScrollAllowed())
        return;
    kController.SetEdgeScroll(fX, fY);
}

// Leaves fSpeed untouched and returns false without a map.
bool CMapUI::GetGameSpeed(float& fSpeed)
{
    CMap* pMap = MapViewCurrentMap();
    if (!pMap)
        return false;
    fSpeed = FixpDetail::ToFloat(pMap->GetGameSpeed());
    return true;
}

void CMapUI::SetGameSpeed(float fSpeed)
{
    if (CMap* pMap = MapViewCurrentMap())
        pMap->SetGameSpeed(FixpDetail::FromFloat(fSpeed));
}

// The selection sees each event first, and when its OnInput returns false neither the keys here
// nor the drag handling run.
bool CMapUI::OnEvent(CQEvent* pEvent)
{
    CGameSelection* pSelection = GetSelection();
    if (pSelection && !pSelection->OnInput(pEvent))
        return false;
    const CQInput::CEvent* pInput = MapViewInputEvent(pEvent);
    if (pInput && pEvent->GetId() == CQInput::KEY_UP)
    {
        float fSpeed = 1.0f;
        const int iKey = pInput->m_iKeyCode;
        // The speed is read last, so only for these three keys. Without a map the test fails and
        // the key goes on to the base class.
        if ((iKey == KEY_ADD || iKey == KEY_SUBTRACT || iKey == KEY_MULTIPLY) && GetGameSpeed(fSpeed))
        {
            // Steps are factors, not sums: add multiplies by SPEED_STEP, subtract divides by it
            // and so undoes one step, and multiply returns to 1.
            SetGameSpeed(iKey == KEY_ADD ? fSpeed * SPEED_STEP : iKey == KEY_SUBTRACT ? fSpeed / SPEED_STEP : 1.0f);
            return false;
        }
        if (iKey == KEY_W && (pInput->m_uFlags & CQInput::FLAG_ALT))
        {
            ToggleMapWireframe();
            return false;
        }
    }
    return CBaseMapUI::OnEvent(pEvent);
}

// Ties each class to its base in the class registry that DynamicCast and layouts work with; the
// iterator also hands over its Create function.
QCLASS_REGISTER(CBaseMapUI, CQWndUI)
QCLASS_REGISTER(CMapUI, CBaseMapUI)
QCLASS_REGISTER_EX(CVisibleObjIterator, CMap::CObjIterator, "CVisibleObjIterator", &CVisibleObjIterator::Create)
