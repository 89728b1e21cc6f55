#pragma once
// The scene application's render window: the widget desktop's window, kept
// at the size of the frame it fills. In a window, a new size that differs
// from the render target's resizes the device through
// CNiApp::ResizeWindowed, so the back buffer follows what the player sees.
#include "library/shell/CQWinUIDesktopWnd.h"

class CNiRenderWnd : public CQWinUIDesktopWnd
{
    QCLASS_DECLARE(CNiRenderWnd)

public:
    CNiRenderWnd();

    int64_t WindowProc(uint32_t uMessage, uint64_t wParam, int64_t lParam) override;

private:
    void FollowSize();

    bool m_bResizing = false;
};
