// Reads typed literals from the input, one after another, until the text
// ends; every literal is printed and freed.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "library/foundation/CQVariant.h"
#include "library/script/CQVariantLiteral.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    std::vector<char> text(pData, pData + uSize);
    text.push_back(0);
    // The bounded and the zero-terminated forms both.
    for (int iPass = 0; iPass < 2; ++iPass)
    {
        TTextCursor cursor(text.data(), iPass == 0 ? text.data() + uSize : nullptr);
        while (!cursor.AtEnd())
        {
            const char* pBefore = cursor.m_pPos;
            CQVariant* pValue = ParseVariantLiteral(cursor);
            if (pValue)
            {
                pValue->ToValueText();
                delete pValue;
            }
            if (cursor.m_pPos == pBefore)
                cursor.Advance();
        }
    }
    return 0;
}
