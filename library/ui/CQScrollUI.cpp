#include "library/ui/CQScrollUI.h"

#include "library/foundation/CQString.h"
#include "library/foundation/CQVarObject.h"
#include "library/ui/CQLookColumns.h"

bool CQScrollUI::CScrollLook::Load(CQVarObject& row)
{
    CLook::Load(row);
    row.GetStr(m_strTexture, CQSID("texture"));
    static const char* const s_apszParts[PART_COUNT] = {"prev", "next", "thumb", "athumb"};
    static const char s_acStates[STATE_COUNT] = {'n', 'h', 'p'};
    for (int p = 0; p < PART_COUNT; ++p)
    {
        for (int s = 0; s < STATE_COUNT; ++s)
        {
            CQString strRect, strColor;
            strRect.Format("%s_tex_%crc", s_apszParts[p], s_acStates[s]);
            strColor.Format("%s_tex_%cclr", s_apszParts[p], s_acStates[s]);
            ReadLookRect(row, strRect.GetText(), m_aParts[p][s].m_rcTexture);
            ReadLookColor(row, strColor.GetText(), m_aParts[p][s].m_kColor);
        }
    }
    return true;
}

QCLASS_REGISTER(CQScrollUI, CQWndUI)
QCLASS_REGISTER(CQScrollUI::CScrollLook, CQWndUI::CLook)
