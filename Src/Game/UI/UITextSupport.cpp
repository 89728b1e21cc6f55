/*
 * Cuts and trims wide texts and gives a colour interpolator its own copy of linear colour keys.
 * The functions are independent and share no state.
 */
#include "Src/Game/UI/UITextSupport.h"

#include "engine/scene/animation/NiAnimationKey.h"
#include "engine/scene/animation/NiColorInterpolator.h"

CQStringW WideStringRight(int iCount, const char16_t* pszText)
{
    if (!pszText || iCount <= 0)
        return CQStringW(u"");
    int iLength = 0;
    while (pszText[iLength])
        ++iLength;
    if (iCount >= iLength)
        return CQStringW(pszText);
    // For "abcd" and a count of 3 the copy starts at index 1 and gives "bcd".
    return CQStringW::FromBuffer(pszText + (iLength - iCount), iCount);
}

namespace
{
bool IsWideTrimBlank(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}
}  // namespace

void WideStringTrim(CQStringW& strText)
{
    const char16_t* pszText = strText.GetText();
    int iEnd = strText.GetLength();
    int iBegin = 0;
    while (iBegin < iEnd && IsWideTrimBlank(pszText[iBegin]))
        ++iBegin;
    // iEnd stops at iBegin, so a text of blanks alone ends as an empty range.
    while (iEnd > iBegin && IsWideTrimBlank(pszText[iEnd - 1]))
        --iEnd;
    if (iBegin == 0 && iEnd == strText.GetLength())
        return;
    // FromBuffer builds the new text before the assignment, since pszText still points into
    // strText.
    strText = CQStringW::FromBuffer(pszText + iBegin, iEnd - iBegin);
}

void SetColorDataKeys(NiColorInterpolator* pInterpolator, const ColorKey* pKeys, uint32_t uCount)
{
    if (!pInterpolator)
        return;
    AnimKey* pCopy = nullptr;
    if (pKeys && uCount > 0) {
        pCopy = CreateKeys20(uCount);
        if (!pCopy)
            return;
        for (uint32_t i = 0; i < uCount; ++i)
            *static_cast<ColorKey*>(GetKeyAt(pCopy, i, uint8_t(sizeof(ColorKey)))) = pKeys[i];
    }
    NiColorInterpolator::SetLinearKeys(pInterpolator, pCopy, uCount);
}
