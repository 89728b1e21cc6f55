#include "library/shell/CQUIDesktop.h"

void CQUIDesktop::SetSize(int32_t iWidth, int32_t iHeight)
{
    m_iWidth = iWidth;
    m_iHeight = iHeight;
}

void CQUIDesktop::SetReferenceSize(int32_t iWidth, int32_t iHeight)
{
    if (m_iReferenceWidth != 0 || m_iReferenceHeight != 0)
        return;
    m_iReferenceWidth = iWidth;
    m_iReferenceHeight = iHeight;
}

QCLASS_REGISTER(CQUIDesktop, CQObject)
