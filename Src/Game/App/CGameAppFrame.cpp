// The game application's running side: the frame, drawing, the
// deterministic section and its floating-point check, pausing, the play
// mode, the sphere test and the re-activation task.
#include <algorithm>
#include <atomic>
#include <cassert>
#include <string>

#include <lua.hpp>

#include "Src/Common/App/ICameraController.h"
#include "Src/Common/World/IGameEventQueue.h"
#include "Src/Common/World/IGameMap.h"
#include "Src/Game/App/CGameApp.h"
#include "Src/Game/App/CGameAppWnd.h"
#include "Src/Game/Camera/CameraController.h"
#include "Src/Game/Net/IGameLobby.h"
#include "Src/Game/Presentation/ObjectRender.h"
#include "Src/Game/UI/CBaseMapUI.h"
#include "Src/Game/UI/CGameUI.h"
#include "Src/Game/UI/UIModelWidgets.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/scene/NiCamera.h"
#include "library/foundation/CQDeterministic.h"
#include "library/foundation/CQFormat.h"
#include "library/shell/CQInput.h"
#include "library/shell/CQWinAppWnd.h"
#include "library/shell/CQWinUIDesktopWnd.h"
#include "library/shell/draw/CNiFont.h"
#include "library/shell/draw/CQWndUI.h"
#include "platform/os/OSFpu.h"

namespace
{
// The exception status flags change with ordinary arithmetic; only the
// control bits (masks, rounding, FTZ, DAZ) are compared.
constexpr uint32_t MXCSR_STATUS_BITS = 0x003F;
// The state the process starts in and returns to: every exception masked,
// round to nearest, neither FTZ nor DAZ.
constexpr uint32_t MXCSR_DEFAULT = 0x1F80;

// The map loader enters the section on its own thread.
std::atomic<uint32_t> s_uDeterministicMXCSR {MXCSR_DEFAULT};
std::atomic<bool> s_bFPUReport {true};

// Mode changes and re-activation: the work runs on the first frame and the
// task ends ten frames later.
class CReactivationTask : public CBaseApp::CFrameTask
{
public:
    CReactivationTask(CGameApp& app, int iCountdown) : m_App(app), m_iCountdown(iCountdown) {}

    bool Run() override
    {
        if (m_iCountdown == 0 || m_iCountdown == CGameApp::REACTIVATION_FRAMES)
            m_App.ApplyReactivation();
        --m_iCountdown;
        return m_iCountdown > 0;
    }

private:
    CGameApp& m_App;
    int m_iCountdown;
};
}

//----------------------------------------------------------------------------
// The frame

void CGameApp::Step()
{
    // While the loader runs, the map and its queue are the loader's.
    const bool bLoading = m_bPaused;
    if (bLoading)
        Sleep(25);
    else
        JoinLoaderThread();
    // The loader places the camera; its input waits for the load's end.
    if (!bLoading)
        ScrollAtEdges();
    if (!UpdateClock())
        return;
    if (!bLoading && m_pMap)
        m_pMap->UpdateFrame();
    // The application's lock, taken for drawing, comes before the interface's.
    assert(!CGameUI::IsLockedByThisThread());
    CBaseApp::Step();
    PollLobby();
    if (!m_bPaused) {
        if (m_pMap) {
            if (IGameEventQueue* pQueue = m_pMap->GetEventQueue())
                pQueue->Poll();
        }
        UpdateWebRequests();
        UpdateMusic();
    }
    if (!IsActive())
        Sleep(25);
}

int CGameApp::EdgeScrollX(int iX, int iWidth)
{
    if (iX >= -19 && iX <= 4)
        return -1;
    if (iX >= iWidth + 20)
        return 0;
    return iX > iWidth - 5 ? 1 : 0;
}

int CGameApp::EdgeScrollY(int iY, int iHeight)
{
    if (iY >= -19 && iY <= 4)
        return 1;
    if (iY >= iHeight + 20)
        return 0;
    return iY > iHeight - 5 ? -1 : 0;
}

void CGameApp::ScrollAtEdges()
{
    if (!m_pCameraController)
        return;
    CQWinAppWnd* pMain = GetMainWindow();
    const bool bFocused = IsFullscreen() || (pMain && pMain->IsForeground());
    if (!bFocused || !m_pGameUI || !m_pGameUI->IsReady())
        return;
    // The map view's setter for the game's own controller.
    CCameraController* pController = dynamic_cast<CCameraController*>(m_pCameraController);
    const auto Scroll = [this, pController](float fX, float fY) {
        if (pController)
            SetEdgeScroll(*pController, fX, fY);
        else
            m_pCameraController->SetEdgeScroll(fX, fY);
    };
    if (m_bEdgeScrollLock || !m_pRenderWindow || !m_pInput) {
        Scroll(0.0f, 0.0f);
        return;
    }
    const CQWnd::TRect client = m_pRenderWindow->GetClientRect();
    int iWidth = client.Width();
    int iHeight = client.Height();
    // In a window the render child keeps the desktop's size: only the part
    // inside the main window's client area is seen, and its edges scroll.
    if (!IsFullscreen() && pMain)
    {
        const CQWnd::TRect visible = pMain->GetClientRect();
        iWidth = std::min(iWidth, visible.Width());
        iHeight = std::min(iHeight, visible.Height());
    }
    // The input's position is already relative to the window that received
    // the mouse, which is the render window's client area.
    const CQInput::TPoint cursor = m_pInput->GetMousePos();
    const int iX = EdgeScrollX(cursor.x, iWidth);
    const int iY = EdgeScrollY(cursor.y, iHeight);
    Scroll(float(iX), float(iY));
}

float CGameApp::GetLastClockReading()
{
    return m_fCurrentClock;
}

void CGameApp::Draw()
{
    NiDX9Renderer* pkRenderer = GetRenderer();
    if (!pkRenderer)
        return;
    if (pkRenderer->IsDeviceLost()) {
        // The interface's time keeps running while nothing is drawn.
        if (m_pGameUI)
            m_pGameUI->Update(GetTime());
        return;
    }
    // The object-selection widget shows the main camera's view.
    CGameAppWnd* pMain = CGameAppWnd::GetGameAppWnd();
    CQWndUI* pObjSel = pMain ? pMain->GetObjSelUI() : nullptr;
    if (pObjSel && pObjSel->IsShown() && GetCamera()) {
        GetCamera()->Update(GetTime());
        if (pkRenderer->IsDeviceLost())
            return;
    }
    // The portraits are rendered before the frame that shows them.
    CObjRenderer::UpdateAndRenderAll(GetTime());
    CBaseApp::Draw();
}

void CGameApp::DrawUserInterface()
{
    if (m_pGameUI) {
        NiDX9Renderer* pkRenderer = GetRenderer();
        m_pGameUI->DrawFrame(GetTime(), pkRenderer ? int32_t(pkRenderer->GetTargetWidth()) : 0,
                             pkRenderer ? int32_t(pkRenderer->GetTargetHeight()) : 0);
    }
    CBaseApp::DrawUserInterface();
}

void CGameApp::OnDeviceEvent(int iKind)
{
    // The interface's draw object holds device objects that must not live
    // through a reset; the next frame makes a new one.
    if (m_pGameUI && (iKind == DEVICE_LOST || iKind == DEVICE_BEFORE_RESET))
        m_pGameUI->DropDraw();
    // The movies' frame textures live in the device's own memory.
    if (iKind == DEVICE_LOST || iKind == DEVICE_BEFORE_RESET)
        uibink::ReleaseAllDeviceTextures();
    // So do the fonts its texts measured with: they are made again after it.
    if (iKind == DEVICE_BEFORE_RESET)
        ReleaseFonts();
    CBaseApp::OnDeviceEvent(iKind);
}

//----------------------------------------------------------------------------
// Activation and video modes

bool CGameApp::SetVideoMode(int iMode)
{
    const bool bChanged = CBaseApp::SetVideoMode(iMode);
    if (bChanged)
        AddFrameTask(new CReactivationTask(*this, REACTIVATION_FRAMES));
    return bChanged;
}

void CGameApp::SetActive(bool bActive)
{
    CBaseApp::SetActive(bActive);
    if (bActive)
        AddFrameTask(new CReactivationTask(*this, REACTIVATION_FRAMES));
}

void CGameApp::ApplyReactivation()
{
    // Sounds of the interface and the map re-apply their volumes as whole
    // percentages once they exist; the volume rule is MillibelsToPercent.
}

int CGameApp::MillibelsToPercent(int iMillibels)
{
    return (iMillibels + 3500) * 100 / 3500;
}

int CGameApp::PercentToMillibels(int iPercent)
{
    const int iMillibels = iPercent * 3500 / 100 - 3500;
    return iMillibels == -3500 ? -10000 : iMillibels;
}

//----------------------------------------------------------------------------
// The deterministic section

void CGameApp::EnterDeterministic()
{
    CBaseApp::EnterDeterministic();
    // The logic's helpers ask this thread's section whether they may change
    // logic state; it also puts the units into the deterministic state.
    CQDeterministic::Enter();
    s_uDeterministicMXCSR = OSGetMXCSR() & ~MXCSR_STATUS_BITS;
}

void CGameApp::LeaveDeterministic()
{
    CheckFPUState();
    CQDeterministic::Leave();
    CBaseApp::LeaveDeterministic();
}

void CGameApp::CheckFPUState()
{
    if ((OSGetMXCSR() & ~MXCSR_STATUS_BITS) == s_uDeterministicMXCSR || !s_bFPUReport.exchange(false))
        return;
    MessageBoxW(u"Unexpected FPU state altering!", nullptr, 0);
}

void CGameApp::RearmFPUReport()
{
    s_bFPUReport = true;
}

uint32_t CGameApp::GetDeterministicControlWord()
{
    return s_uDeterministicMXCSR;
}

//----------------------------------------------------------------------------
// Pausing and the play mode

IGameMap* CGameApp::GetFrameMap()
{
    return m_bPaused ? nullptr : m_pMap;
}

int CGameApp::GetPlayMode()
{
    if (g_pGameLobby)
        return 1;
    IGameMap* pMap = GetFrameMap();
    IGameEventQueue* pQueue = pMap ? pMap->GetEventQueue() : nullptr;
    if (!pQueue)
        return 0;
    switch (pQueue->GetKind()) {
    case IGameEventQueue::QUEUE_REPLAY:
        return 2;
    case IGameEventQueue::QUEUE_SINGLE_PLAYER:
        return 0;
    default:
        return 1;
    }
}

bool CGameApp::IsPaused()
{
    IGameMap* pMap = GetFrameMap();
    IGameEventQueue* pQueue = pMap ? pMap->GetEventQueue() : nullptr;
    return !pQueue || pQueue->IsPaused();
}

void CGameApp::SetPaused(bool bPause, bool bPlayerRequest)
{
    if (bPause == IsPaused())
        return;
    IGameMap* pMap = GetFrameMap();
    IGameEventQueue* pQueue = pMap ? pMap->GetEventQueue() : nullptr;
    if (!pQueue || !pMap->IsRunning())
        return;
    const uint8_t ucPlayer = IGameEventQueue::LOCAL_PAUSE_PLAYER;
    if (!bPlayerRequest) {
        pQueue->SetPause(bPause, ucPlayer, false);
        return;
    }
    if (!bPause) {
        pQueue->SetPause(false, ucPlayer, true);
        return;
    }
    if (!pQueue->IsNetworked()) {
        pQueue->SetPause(true, ucPlayer, true);
        return;
    }
    // A networked game grants its players three pauses.
    const uint8_t ucCount = m_pMap->GetPauseCount();
    if (ucCount >= 3)
        return;
    pQueue->SetPause(true, ucPlayer, true);
    m_pMap->SetPauseCount(uint8_t(ucCount + 1));
}

void CGameApp::NotifyPauseChange(const CQStringW& strPlayer, bool bPaused)
{
    if (!m_pGameUI)
        return;
    m_pGameUI->Lock();
    lua_State* L = m_pGameUI->GetScriptState();
    if (L) {
        const size_t uLength = size_t(strPlayer.GetLength());
        std::string strName(Utf16ToUtf8(strPlayer.GetText(), uLength, nullptr, 0), '\0');
        Utf16ToUtf8(strPlayer.GetText(), uLength, strName.data(), strName.size());
        lua_getglobal(L, "ui");
        if (lua_istable(L, -1)) {
            lua_pushboolean(L, bPaused);
            lua_setfield(L, -2, "argPaused");
            lua_pushlstring(L, strName.data(), strName.size());
            lua_setfield(L, -2, "argName");
        }
        lua_pop(L, 1);
    }
    m_pGameUI->PostEvent("GAME_PAUSED");
    if (L) {
        lua_getglobal(L, "ui");
        if (lua_istable(L, -1)) {
            lua_pushnil(L);
            lua_setfield(L, -2, "argPaused");
            lua_pushnil(L);
            lua_setfield(L, -2, "argName");
        }
        lua_pop(L, 1);
    }
    m_pGameUI->Unlock();
}

bool CGameApp::IsSphereVisible(const Point3& kCentre, float fRadius)
{
    return IsSphereInView(m_spCamera, kCentre, fRadius);
}
