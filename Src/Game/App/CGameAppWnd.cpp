/*
 * Adds the game's behaviour to the library's main window, with each override handling its own case
 * and leaving the rest to CQWinAppWnd. A layout pass also compares the client area with the
 * renderer's target and has the application resize the device. The window is reachable through a
 * file-wide pointer between construction and destruction.
 */
#include "Src/Game/App/CGameAppWnd.h"

#include "Src/Game/UI/CObjSelUI.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "library/shell/CNiApp.h"
#include "library/shell/CQInput.h"

namespace
{
CGameAppWnd* s_pGameAppWnd = nullptr;
}

CGameAppWnd::CGameAppWnd()
{
    s_pGameAppWnd = this;
    // Input reaching the frame window goes through the event manager, so
    // that the scripted interface sees the buttons and keys before the
    // render window hands them back here.
    m_uFlags |= FLAG_POST_INPUT;
}

CGameAppWnd::~CGameAppWnd()
{
    // The widget's destructor clears its registration here.
    delete m_pObjSelUI;
    m_pObjSelUI = nullptr;
    // If another window has registered since, its pointer is kept.
    if (s_pGameAppWnd == this)
        s_pGameAppWnd = nullptr;
}

CGameAppWnd* CGameAppWnd::GetGameAppWnd()
{
    return s_pGameAppWnd;
}

bool CGameAppWnd::Create(const TRect& rect, uint32_t uMenuId)
{
    return CQWinAppWnd::Create(rect, uMenuId) && GetHandle() != nullptr;
}

void CGameAppWnd::ArrangeChildren()
{
    if (m_bSkipLayout) {
        m_bSkipLayout = false;
        return;
    }
    if (GetHandle())
        CQWinAppWnd::ArrangeChildren();
    CNiApp* pApp = CNiApp::GetNiApp();
    NiDX9Renderer* pkRenderer = pApp ? pApp->GetRenderer() : nullptr;
    if (!pkRenderer || pApp->IsFullscreen())
        return;
    const TRect client = GetClientRect();
    // An empty client area, as when minimised, is no size for a device, and an equal size needs no
    // change.
    const bool bResized = client.Width() > 0 && client.Height() > 0 &&
                          (uint32_t(client.Width()) != pkRenderer->GetTargetWidth() ||
                           uint32_t(client.Height()) != pkRenderer->GetTargetHeight());
    if (bResized)
        pApp->ResizeWindowed(TRect{0, 0, client.Width(), client.Height()});
}

void CGameAppWnd::OnCommand(int iId, int iCode, OSWindowHandle hControl)
{
    if (iId == COMMAND_QUIT) {
        if (CQApp* pApp = CQApp::GetGlobal())
            pApp->RequestQuit();
        return;
    }
    CQWinAppWnd::OnCommand(iId, iCode, hControl);
}

bool CGameAppWnd::OnInputEvent(CQEvent* pEvent)
{
    auto* pKey = CQInput::CEvent::DynamicCast(pEvent);
    // An id of 0 would mean that the key event is not registered, so it must not match. Alt is
    // read from the event's own flags.
    const bool bToggle = pKey && CQInput::KEY_UP != 0 && pEvent->GetId() == CQInput::KEY_UP &&
                         pKey->m_iKeyCode == CQInput::KEY_RETURN && (pKey->m_uFlags & CQInput::FLAG_ALT) != 0;
    if (bToggle) {
        // Mode 0 is the window and 1 full screen. The base class does not get to see this key.
        if (CQApp* pApp = CQApp::GetGlobal())
            pApp->SetVideoMode(pApp->IsFullscreen() ? 0 : 1);
        return false;
    }
    return CQWinAppWnd::OnInputEvent(pEvent);
}

QCLASS_REGISTER(CGameAppWnd, CQWinAppWnd)
