#pragma once
// The scripted user interface as the shell sees it: its host window, its
// screen size and the virtual size it lays itself out in, at least 1280 by
// 960 and scaled down to the screen, never up. The scripting toolkit
// builds the interface on this.
#include <cstdint>

#include "library/foundation/CQObject.h"

class CQWinWnd;

class CQUI : public CQObject
{
    QCLASS_DECLARE(CQUI)

public:
    enum : int32_t
    {
        MIN_VIRTUAL_WIDTH = 1280,
        MIN_VIRTUAL_HEIGHT = 960,
    };

    // The drawing interface the interface draws through (CQUIDraw.h).
    class Draw;

    CQUI() = default;

    void SetHostWindow(CQWinWnd* pWindow) { m_pHostWindow = pWindow; }
    CQWinWnd* GetHostWindow() const { return m_pHostWindow; }
    // Ignored when either is 0.
    virtual void Resize(int32_t iWidth, int32_t iHeight);
    int32_t GetRealWidth() const { return m_iRealWidth; }
    int32_t GetRealHeight() const { return m_iRealHeight; }
    int32_t GetVirtualWidth() const { return m_iVirtualWidth; }
    int32_t GetVirtualHeight() const { return m_iVirtualHeight; }

private:
    CQWinWnd* m_pHostWindow = nullptr;
    int32_t m_iRealWidth = 0;
    int32_t m_iRealHeight = 0;
    int32_t m_iVirtualWidth = MIN_VIRTUAL_WIDTH;
    int32_t m_iVirtualHeight = MIN_VIRTUAL_HEIGHT;
};
