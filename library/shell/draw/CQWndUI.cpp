#include "library/shell/draw/CQWndUI.h"

#include <cstring>

#include "library/shell/draw/CQDrawLayout.h"


CQWndUI::CQWndUI()
{
    memcpy(m_afTransform, g_afIdentity2D, sizeof(m_afTransform));
}

void CQWndUI::SetTransform(const float* pfMatrix)
{
    memcpy(m_afTransform, pfMatrix ? pfMatrix : g_afIdentity2D, sizeof(m_afTransform));
}

QCLASS_REGISTER(CQWndUI, CQObject)
QCLASS_REGISTER_ABSTRACT(CQWndUI::CDraw, CQObject)
