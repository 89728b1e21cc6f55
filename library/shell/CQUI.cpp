#include "library/shell/CQUI.h"

void CQUI::Resize(int32_t iWidth, int32_t iHeight)
{
    if (iWidth == 0 || iHeight == 0)
        return;
    m_iRealWidth = m_iVirtualWidth = iWidth;
    m_iRealHeight = m_iVirtualHeight = iHeight;
    // 64-bit products: the screen sizes come from the window system.
    if (m_iVirtualHeight < MIN_VIRTUAL_HEIGHT)
    {
        m_iVirtualHeight = MIN_VIRTUAL_HEIGHT;
        m_iVirtualWidth = static_cast<int32_t>(static_cast<int64_t>(iWidth) * MIN_VIRTUAL_HEIGHT / iHeight);
    }
    else if (iWidth < MIN_VIRTUAL_WIDTH)
    {
        m_iVirtualWidth = MIN_VIRTUAL_WIDTH;
        m_iVirtualHeight = static_cast<int32_t>(static_cast<int64_t>(iHeight) * MIN_VIRTUAL_WIDTH / iWidth);
    }
}

QCLASS_REGISTER(CQUI, CQObject)
