#pragma once
// The widget desktop as the shell sees it: the render window it lives in,
// its size in pixels and its reference (virtual) size, which is set once,
// while it is still 0. The widget toolkit builds its desktop on this.
#include <cstdint>

#include "library/foundation/CQObject.h"

class CQWinWnd;

class CQUIDesktop : public CQObject
{
    QCLASS_DECLARE(CQUIDesktop)

public:
    CQUIDesktop() = default;

    void SetHostWindow(CQWinWnd* pWindow) { m_pHostWindow = pWindow; }
    CQWinWnd* GetHostWindow() const { return m_pHostWindow; }
    void SetSize(int32_t iWidth, int32_t iHeight);
    int32_t GetWidth() const { return m_iWidth; }
    int32_t GetHeight() const { return m_iHeight; }
    // Only while both are still 0.
    void SetReferenceSize(int32_t iWidth, int32_t iHeight);
    int32_t GetReferenceWidth() const { return m_iReferenceWidth; }
    int32_t GetReferenceHeight() const { return m_iReferenceHeight; }

private:
    CQWinWnd* m_pHostWindow = nullptr;
    int32_t m_iWidth = 0;
    int32_t m_iHeight = 0;
    int32_t m_iReferenceWidth = 0;
    int32_t m_iReferenceHeight = 0;
};
