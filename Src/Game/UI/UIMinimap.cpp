// uiminimap: its life, input, coordinates, pings and the radar circle's
// bookkeeping.
#include "Src/Game/UI/UIMinimap.h"

#include <algorithm>

#include "Src/Common/App/CBaseApp.h"
#include "Src/Common/App/ICameraController.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/Map/MapUtilities.h"
#include "Src/Common/Models/Minimap.h"
#include "Src/Common/World/MapObject.h"
#include "Src/Game/Actions/Action.h"
#include "Src/Game/App/CGameApp.h"
#include "Src/Game/Camera/CameraController.h"
#include "Src/Game/GameMap/CGameMap.h"
#include "Src/Game/Presentation/MapPingController.h"
#include "Src/Game/Selection/GameSelection.h"
#include "Src/Game/UI/CGameUI.h"
#include "engine/scene/NiTexture.h"
#include "library/foundation/CQString.h"
#include "library/foundation/FixpVector.h"
#include "library/script/TScriptReg.h"
#include "library/shell/CQApp.h"

namespace
{
// Range-circle ids are shared by every minimap.
int32_t s_iNextRangeCircleId = 0;

// Null while there is no host or no running map. The hooks below turn that into false or a height
// of 0.
BaseMap* MinimapCurrentMap()
{
    IMapHost* pHost = IMapHost::GetCurrent();
    return pHost ? pHost->GetCurrentMap() : nullptr;
}

// Compares only the category bits, so an id with the category of MOUSE_MOVE matches whatever its
// code. While MOUSE_MOVE is zero nothing matches, or ids of category 0 would pass as mouse events.
bool IsMouseCategory(uint32_t uId)
{
    return CQInput::MOUSE_MOVE != 0 && (uId & EVENT_CATEGORY_MASK) == (CQInput::MOUSE_MOVE & EVENT_CATEGORY_MASK);
}
}  // namespace

const char* const uiminimap::MARKER_TEXTURE = "Data/Textures/UI/CamProj.tga";
const char* const uiminimap::RANGE_TEXTURE = "Data/Textures/UI/minimap_range.dds";

// ------------------------------------------------------------- the sink

CMinimapEventSink::CMinimapEventSink(uiminimap* pMinimap, CQEventManager* pManager)
    : CQEventSink(pMinimap, pManager), m_pMinimap(pMinimap)
{
}

// Events that are not input reach the widget with a null input pointer, so HandleEvent must test
// it before reading a position. Without an event or a widget the answer is true.
bool CMinimapEventSink::OnEvent(CQEvent* pEvent)
{
    if (!pEvent || !m_pMinimap)
        return true;
    return m_pMinimap->HandleEvent(*pEvent, CQInput::CEvent::DynamicCast(pEvent));
}

QCLASS_REGISTER_EX(CMinimapEventSink, CQEventSink, "CMinimapEventSink", nullptr)

// ------------------------------------------------------------- the widget

uiminimap::uiminimap()
{
    // The interface's frame draws it through its own Draw.
    m_bDrawsSelf = true;
    // The interface keeps one minimap, so a widget created later takes the place of an earlier
    // one.
    if (CGameApp* pApp = CGameApp::GetGameApp())
        if (CGameUI* pUI = pApp->GetGameUI())
            pUI->SetMinimap(this);
}

uiminimap::~uiminimap()
{
    // Cleared only if the interface still points here; a newer minimap that has taken over stays
    // registered.
    if (CGameApp* pApp = CGameApp::GetGameApp())
        if (CGameUI* pUI = pApp->GetGameUI(); pUI && pUI->GetMinimap() == this)
            pUI->SetMinimap(nullptr);
    ReleaseLayer();
    m_lstCircles.clear();
    m_lstPings.clear();
    // A widget destroyed while shown still has its sink, and the sink points back to it, so it has
    // to go as well.
    delete m_pSink;
    m_pSink = nullptr;
}

void uiminimap::NotifyShow()
{
    uiwnd::NotifyShow();
    m_fFogRefreshTime = -3.0f;
    // A second show without a hide between them reuses the sink, so the first one isn't leaked.
    if (!m_pSink)
        m_pSink = new CMinimapEventSink(this, CQApp::GetGlobal() ? CQApp::GetGlobal()->GetEventManager() : nullptr);
    if (CCameraController::CAMERA_CHANGED)
        m_pSink->Subscribe(&CCameraController::CAMERA_CHANGED, 0);
    // The whole category of the selection events: an id of code 0.
    static uint32_t s_uSelectionCategory = 0;
    if (const uint32_t* pSel = CGameMap::GetSelChangeEventId(); pSel && *pSel) {
        // Keeping only the category bits subscribes to the selection events as a group;
        // HandleEvent then picks out the two ids it needs. The id is passed by address, so it is
        // static and stays valid after this call.
        s_uSelectionCategory = *pSel & EVENT_CATEGORY_MASK;
        m_pSink->Subscribe(&s_uSelectionCategory, 0);
    }
}

void uiminimap::NotifyHide()
{
    uiwnd::NotifyHide();
    // Its destruction undoes the subscriptions.
    delete m_pSink;
    m_pSink = nullptr;
}

void uiminimap::Update(float fElapsed)
{
    uiwnd::Update(fElapsed);
    // Time is not accumulated while the application is inactive, so the layer isn't redrawn then.
    if (IsApplicationIdle())
        return;
    m_fAccumulator += fElapsed;
    if (m_fAccumulator > LAYER_PERIOD) {
        // Reset to zero instead of reduced by the period: one very long frame causes a single
        // rebuild, not a series of them to catch up.
        m_fAccumulator = 0.0f;
        RebuildObjectLayer();
        RenderObjectLayer(false);
    }
}

bool uiminimap::InsideRect(float fX, float fY) const
{
    // Left and top edges belong to the widget, right and bottom do not. With edges at 10 and 210,
    // x = 10 is inside and x = 210 outside.
    return fX >= m_kRect.fLeft && fX < m_kRect.fRight && fY >= m_kRect.fTop && fY < m_kRect.fBottom;
}

// Input delivered directly takes the same path as events from the sink. The event is passed twice
// because HandleEvent wants it both as a general and as an input event.
bool uiminimap::HandleInput(CQInput::CEvent& kEvent)
{
    return HandleEvent(kEvent, &kEvent);
}

// Tries the cases in order of precedence: ping, pending action, camera drag, then selection
// changes. It answers false for what it has dealt with and for mouse events in general, and true
// for the rest, such as a camera change.
bool uiminimap::HandleEvent(CQEvent& kEvent, CQInput::CEvent* pInput)
{
    const uint32_t uId = kEvent.GetId();
    if (CCameraController::CAMERA_CHANGED && uId == CCameraController::CAMERA_CHANGED)
        UpdateCameraMarker();
    if (pInput && (uId == CQInput::MOUSE_ENTER || uId == CQInput::MOUSE_MOVE)) {
        // The last pointer position is remembered in screen units; leaving the widget replaces it
        // with NO_POSITION.
        m_fPointedX = float(pInput->m_iX);
        m_fPointedY = float(pInput->m_iY);
    }
    if (uId == CQInput::MOUSE_LEAVE)
        m_fPointedX = m_fPointedY = NO_POSITION;

    const bool bLeftPress = pInput && uId == CQInput::MOUSE_LBD;
    // Comes before the pending action and the camera, so an Alt press only pings: it neither
    // issues an order nor starts a drag.
    if (bLeftPress && (pInput->m_uFlags & CQInput::FLAG_ALT)) {
        float fX = 0.0f, fY = 0.0f;
        MinimapToWorld(float(pInput->m_iX), float(pInput->m_iY), fX, fY);
        CQString strCommand;
        strCommand.Format("mmping %f,%f,%d,general", double(fX), double(fY), GetLocalPlayerSlot());
        ExecuteGameCommand(strCommand);
        return false;
    }
    CGameSelection* pSelection = GetSelection();
    CAction* pPending = pSelection ? pSelection->GetPendingAction() : nullptr;
    // A move counts only after a press on the map has started a drag. Both halves of the condition
    // imply an input event, so the position can be read below without another test.
    if (bLeftPress || (pInput && uId == CQInput::MOUSE_MOVE && m_bDragging)) {
        // A pending action takes the press for itself, and the camera stays where it is.
        if (pPending) {
            float afPoint[3];
            MinimapToWorld(float(pInput->m_iX), float(pInput->m_iY), afPoint[0], afPoint[1]);
            afPoint[2] = GetGroundHeightExact(afPoint[0], afPoint[1]);
            const Vec3 kPoint{FixpOfFloat(afPoint[0]), FixpOfFloat(afPoint[1]), FixpOfFloat(afPoint[2])};
            // No object is given, only the ground point, so the action is aimed at a place. The
            // target is set and refreshed before the event is issued, as the selection acts on it
            // then.
            pPending->SetTarget(nullptr, &kPoint);
            pPending->UpdateTargeting();
            // The press acts as a left click on the ground of the map view.
            CQInput::CEvent kClick(*pInput);
            // Only the copy gets the button-up id; the event received stays a press for anyone
            // else who reads it.
            kClick.m_pId = &CQInput::MOUSE_LBU;
            if (!IssueAtGround(*pSelection, &kClick, afPoint))
                return false;
        } else if (InsideRect(float(pInput->m_iX), float(pInput->m_iY))) {
            float fX = 0.0f, fY = 0.0f;
            MinimapToWorld(float(pInput->m_iX), float(pInput->m_iY), fX, fY);
            MoveCamera(fX, fY);
            // Stays set until the button is released. A drag that leaves the rectangle stops
            // moving the camera and resumes when the pointer comes back in.
            m_bDragging = true;
            return false;
        }
    }
    // The right button goes to the selection with its own id, unlike the left press above, which
    // is turned into a release.
    if (pInput && pPending && (uId == CQInput::MOUSE_RBD || uId == CQInput::MOUSE_RBU)) {
        float afPoint[3];
        MinimapToWorld(float(pInput->m_iX), float(pInput->m_iY), afPoint[0], afPoint[1]);
        afPoint[2] = GetGroundHeightExact(afPoint[0], afPoint[1]);
        const Vec3 kPoint{FixpOfFloat(afPoint[0]), FixpOfFloat(afPoint[1]), FixpOfFloat(afPoint[2])};
        pPending->SetTarget(nullptr, &kPoint);
        pPending->UpdateTargeting();
        if (!IssueAtGround(*pSelection, pInput, afPoint))
            return false;
    }
    // The release ends the drag wherever the pointer is.
    if (uId == CQInput::MOUSE_LBU) {
        m_bDragging = false;
        return false;
    }
    const uint32_t* pSelChange = CGameMap::GetSelChangeEventId();
    const uint32_t* pSelSelect = CGameMap::GetSelSelectEventId();
    // The ids are reached through pointers that may be null or hold zero, so both are checked
    // before the comparison.
    if ((pSelChange && *pSelChange && uId == *pSelChange) || (pSelSelect && *pSelSelect && uId == *pSelSelect)) {
        OnSelectionChanged();
        return false;
    }
    return !IsMouseCategory(uId);
}

// Shows a range circle for the first selected object if that has a "radar_range" and the map has a
// size. In other cases the circle is removed. The object layer is drawn again either way.
void uiminimap::OnSelectionChanged()
{
    CGameSelection* pSelection = GetSelection();
    CMapObject* pFirst = pSelection ? pSelection->GetFirst() : nullptr;
    TFixp xRange{};
    float fWidth = 0.0f, fHeight = 0.0f;
    const bool bWorld = GetWorldSize(fWidth, fHeight);
    if (pFirst && bWorld && pFirst->GetFixp(CQSID("radar_range", true), xRange)) {
        // A negative id means that no circle exists. An existing one is kept and only moved, so a
        // change of selection doesn't add a second.
        if (m_iRadarCircle < 0) {
            // Sized from the range texture: without it there is no circle.
            RefPtr<NiTexture> spTexture = LoadRangeTexture();
            if (spTexture && spTexture->GetWidth() > 0) {
                const float fRange = FixpDetail::ToFloat(xRange);
                // AddRangeCircle multiplies by the texture width again, so that width cancels out.
                // A range of 1000 on a world 20000 wide gives a circle of 2000 / 20000, a tenth of
                // the layer, whatever the texture's size.
                const float fScale = 2.0f * fRange * float(LAYER_SIZE) / (float(spTexture->GetWidth()) * fWidth);
                // The position is provisional; the loop below finds the new circle by its id and
                // places it.
                m_iRadarCircle = AddRangeCircle(fScale, 0.0f, 0.0f);
            }
        }
        for (TRangeCircle& kCircle : m_lstCircles)
            if (kCircle.m_iId == m_iRadarCircle) {
                const Vec3& kPos = pFirst->GetPosition();
                kCircle.m_fX = FixpDetail::ToFloat(kPos.x) / fWidth * float(LAYER_SIZE);
                // World y grows upward and layer y downward. At a quarter of the world's height
                // the circle sits at three quarters of the layer.
                kCircle.m_fY = float(LAYER_SIZE) - FixpDetail::ToFloat(kPos.y) / fHeight * float(LAYER_SIZE);
                PlaceRangeCircle(kCircle);
                break;
            }
    } else if (m_iRadarCircle >= 0) {
        RemoveRangeCircle(m_iRadarCircle);
        m_iRadarCircle = -1;
    }
    RenderObjectLayer(true);
}

// World zero is the bottom left corner. With the left edge at 10, the right at 210 and a world
// 20000 wide, x = 60 gives 50 * 20000 / 200 = 5000. Points outside the widget are not clamped and
// give positions beyond the map. Without a map both results are 0. The rectangle must have a width
// and a height.
void uiminimap::MinimapToWorld(float fX, float fY, float& fWorldX, float& fWorldY)
{
    float fWidth = 0.0f, fHeight = 0.0f;
    GetWorldSize(fWidth, fHeight);
    fWorldX = (fX - m_kRect.fLeft) * fWidth / (m_kRect.fRight - m_kRect.fLeft);
    fWorldY = (m_kRect.fBottom - fY) * fHeight / (m_kRect.fBottom - m_kRect.fTop);
}

// Takes the terrain height, whereas orders given through HandleEvent use the exact ground height.
void uiminimap::MinimapToGround(float fX, float fY, float afOut[3])
{
    MinimapToWorld(fX, fY, afOut[0], afOut[1]);
    afOut[2] = GetTerrainHeight(afOut[0], afOut[1]);
}

// Pings whose owner is not a map object are ignored. The same ping added twice is listed twice.
void uiminimap::AddPing(CMapPingController* pPing)
{
    if (pPing && CMapObject::DynamicCast(pPing->GetOwner()))
        m_lstPings.push_back(pPing);
}

void uiminimap::RemovePing(CMapPingController* pPing)
{
    // Takes out every entry of this ping, duplicates included, and does nothing if there is none.
    m_lstPings.erase(std::remove(m_lstPings.begin(), m_lstPings.end(), pPing), m_lstPings.end());
}

// The position is given in world units and stored in layer units. The counter is shared, so an id
// is not reused by another minimap. A circle is added and gets an id even when the texture can't
// be loaded.
int32_t uiminimap::AddRangeCircle(float fScale, float fX, float fY)
{
    const int32_t iId = s_iNextRangeCircleId++;
    float fWidth = 0.0f, fHeight = 0.0f;
    GetWorldSize(fWidth, fHeight);
    TRangeCircle kCircle;
    kCircle.m_iId = iId;
    kCircle.m_fX = fWidth > 0.0f ? fX / fWidth * float(LAYER_SIZE) : 0.0f;
    kCircle.m_fY = fHeight > 0.0f ? fY / fHeight * float(LAYER_SIZE) : 0.0f;
    kCircle.m_spTexture = LoadRangeTexture();
    if (kCircle.m_spTexture) {
        // LAYER_SIZE cancels out, so the size is the scale times the texture's pixels: 0.5 with a
        // 64 pixel texture gives 32.
        kCircle.m_fWidth = fScale * float(LAYER_SIZE) * float(kCircle.m_spTexture->GetWidth()) / float(LAYER_SIZE);
        kCircle.m_fHeight = fScale * float(LAYER_SIZE) * float(kCircle.m_spTexture->GetHeight()) / float(LAYER_SIZE);
    }
    // The list stores a copy, so the quad has to be made before the circle is added.
    MakeRangeQuad(kCircle);
    m_lstCircles.push_back(kCircle);
    return iId;
}

void uiminimap::RemoveRangeCircle(int32_t iId)
{
    for (auto it = m_lstCircles.begin(); it != m_lstCircles.end(); ++it)
        if (it->m_iId == iId) {
            // The quad is dropped while the entry still exists. The return after the erase matters
            // too, since the iterator is no longer valid.
            DropRangeQuad(*it);
            m_lstCircles.erase(it);
            return;
        }
}

void uiminimap::UpdateCameraMarker()
{
    if (IsHidden())
        return;
    float fWidth = 0.0f, fHeight = 0.0f;
    float afGround[2];
    // Without a map size or a camera point the marker keeps its last position.
    if (!GetWorldSize(fWidth, fHeight) || !GetCameraGroundPoint(afGround))
        return;
    const uint32_t uHalfW = m_spMarkerTexture ? m_spMarkerTexture->GetWidth() / 2 : 0;
    const uint32_t uHalfH = m_spMarkerTexture ? m_spMarkerTexture->GetHeight() / 2 : 0;
    const TRect& r = m_kRect;
    float fX = r.fLeft + (r.fRight - r.fLeft) * afGround[0] / fWidth;
    // The marker's centre is placed, with y flipped as in the layer. It is then held half a marker
    // away from the edges: a 32 pixel marker in a widget from 0 to 200 stays between 16 and 184.
    float fY = r.fBottom - (r.fBottom - r.fTop) * afGround[1] / fHeight;
    // The lower bound first: a marker wider than the widget sits at its right edge.
    fX = std::max(fX, r.fLeft + float(uHalfW));
    fX = std::min(fX, r.fRight - float(uHalfW));
    fY = std::max(fY, r.fTop + float(uHalfH));
    fY = std::min(fY, r.fBottom - float(uHalfH));
    m_iMarkerX = int32_t(fX);
    m_iMarkerY = int32_t(fY);
}

// ------------------------------------------------------------- the hooks

bool uiminimap::GetWorldSize(float& fWidth, float& fHeight)
{
    BaseMap* pMap = MinimapCurrentMap();
    if (!pMap)
        return false;
    // A cell is 200 world units wide, so 100 cells make 20000. Without a map the outputs are left
    // untouched, which is why callers start them at zero.
    fWidth = float(pMap->GetCellsX()) * 200.0f;
    fHeight = float(pMap->GetCellsY()) * 200.0f;
    return fWidth > 0.0f && fHeight > 0.0f;
}

float uiminimap::GetTerrainHeight(float fX, float fY)
{
    BaseMap* pMap = MinimapCurrentMap();
    return pMap ? pMap->GetTerrainHeight(fX, fY) : 0.0f;
}

float uiminimap::GetGroundHeightExact(float fX, float fY)
{
    BaseMap* pMap = MinimapCurrentMap();
    // The map works in fixed point here, so the coordinates are converted on the way in and the
    // height on the way out.
    return pMap ? FixpDetail::ToFloat(pMap->GetGroundHeightExact(FixpOfFloat(fX), FixpOfFloat(fY))) : 0.0f;
}

CGameSelection* uiminimap::GetSelection()
{
    return CGameSelection::GetCurrent();
}

bool uiminimap::IssueAtGround(CGameSelection& kSelection, CQEvent* pEvent, const float afPoint[3])
{
    // The selection takes its ground point from here while the event runs.
    const Point3 kGround(afPoint[0], afPoint[1], afPoint[2]);
    // The host is given the address of a local, so it must be cleared again before this method
    // returns. An early return added in between would leave it pointing to a dead variable.
    IGameSelectionHost::SetMinimapGround(&kGround);
    kSelection.GetTargetGroundPoint(true);
    const bool bPassed = kSelection.OnInput(pEvent);
    IGameSelectionHost::SetMinimapGround(nullptr);
    return bPassed;
}

void uiminimap::MoveCamera(float fX, float fY)
{
    CBaseApp* pApp = CBaseApp::GetBaseApp();
    // Only the ground position is chosen here; the height passed is 0. Without an application or a
    // camera nothing moves.
    if (ICameraController* pCamera = pApp ? pApp->GetCameraController() : nullptr)
        pCamera->SetPosition(Point3(fX, fY, 0.0f));
}

void uiminimap::ExecuteGameCommand(const CQString& strCommand)
{
    if (CBaseApp* pApp = CBaseApp::GetBaseApp())
        pApp->ExecuteGameCommand(strCommand);
}

int uiminimap::GetLocalPlayerSlot()
{
    CBaseApp* pApp = CBaseApp::GetBaseApp();
    return pApp ? pApp->GetLocalPlayerSlot() : 0;
}

// Copies x and y and drops the height. On failure the output is left unwritten, so callers must
// check the answer.
bool uiminimap::GetCameraGroundPoint(float afOut[2])
{
    BaseMap* pMap = MinimapCurrentMap();
    CMinimap* pMinimap = pMap ? pMap->GetMinimap() : nullptr;
    float afPoint[3];
    if (!pMinimap || !pMinimap->GetCameraGroundPoint(afPoint))
        return false;
    afOut[0] = afPoint[0];
    afOut[1] = afPoint[1];
    return true;
}

bool uiminimap::IsApplicationIdle()
{
    CQApp* pApp = CQApp::GetGlobal();
    // Without an application object the answer is false, so the layer is still updated.
    return pApp && !pApp->IsActive();
}

QCLASS_REGISTER(uiminimap, uiwnd)

namespace
{
// Layouts make the widget by its class name.
const TScriptReg s_kMinimapRecord = {"ui", nullptr, "uiminimap", nullptr, nullptr};
// The comma expression exists to run the registration during static initialisation; the value
// itself is just true. The record it passes must be defined above it.
const bool s_bMinimapRecord = (RegisterTypeRecord(s_kMinimapRecord), true);
}  // namespace
