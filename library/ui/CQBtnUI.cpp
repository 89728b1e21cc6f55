#include "library/ui/CQBtnUI.h"

#include <cstdlib>

#include "library/foundation/CQVarObject.h"
#include "library/ui/CQLookColumns.h"

bool CQBtnUI::CBtnLook::Load(CQVarObject& row)
{
    CLook::Load(row);
    row.GetStr(m_strTexture, CQSID("texture"));
    static const char* const s_apszColors[STATE_COUNT] = {"normal_text_color", "hi_text_color", "pushed_text_color"};
    static const char* const s_apszRects[STATE_COUNT] = {"normal_texture_coords", "hi_texture_coords",
                                                         "pushed_texture_coords"};
    for (int i = 0; i < STATE_COUNT; ++i)
    {
        ReadLookColor(row, s_apszColors[i], m_aStates[i].m_kTextColor);
        ReadLookRect(row, s_apszRects[i], m_aStates[i].m_rcTexture);
    }
    CQString strOffsets;
    if (row.GetStr(strOffsets, CQSID("rows_offsets")))
    {
        std::vector<int32_t> kValues;
        if (ReadLookIntList(strOffsets.GetText(), kValues) && !kValues.empty() && kValues.size() % 2 == 0)
        {
            m_kRowOffsets.clear();
            for (size_t i = 0; i < kValues.size(); i += 2)
                m_kRowOffsets.emplace_back(kValues[i], kValues[i + 1]);
        }
    }
    return true;
}

QCLASS_REGISTER(CQBtnUI, CQWndUI)
QCLASS_REGISTER(CQBtnUI::CBtnLook, CQWndUI::CLook)
