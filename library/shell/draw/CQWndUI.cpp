#include "library/shell/draw/CQWndUI.h"

#include <cstring>


namespace
{
const float s_afIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

CQWndUI::CQWndUI()
{
    memcpy(m_afTransform, s_afIdentity, sizeof(m_afTransform));
}

void CQWndUI::SetTransform(const float* pfMatrix)
{
    memcpy(m_afTransform, pfMatrix ? pfMatrix : s_afIdentity, sizeof(m_afTransform));
}

QCLASS_REGISTER(CQWndUI, CQObject)
QCLASS_REGISTER_ABSTRACT(CQWndUI::CDraw, CQObject)
