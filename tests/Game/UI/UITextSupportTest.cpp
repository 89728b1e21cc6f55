// The end and the trim of wide texts, and linear colour keys for a colour
// interpolator.
#include "Src/Game/UI/UITextSupport.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/scene/NiRefPtr.h"
#include "engine/scene/animation/NiAnimationKey.h"
#include "engine/scene/animation/NiColorInterpolator.h"

namespace
{
std::u16string Text(const CQStringW& strText)
{
    return std::u16string(strText.GetText());
}

TEST(UITextSupportTest, RightGivesTheLastCharactersOrTheWholeText)
{
    const struct
    {
        int iCount;
        const char16_t* pszText;
        const char16_t* pszExpected;
    } cases[] = {
        {3, u"Kommandant", u"ant"},
        {10, u"Kommandant", u"Kommandant"},
        {50, u"Kommandant", u"Kommandant"},
        {0, u"Kommandant", u""},
        {-2, u"Kommandant", u""},
        {4, nullptr, u""},
        {1, u"\u00e9t\u00e9", u"\u00e9"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Text(WideStringRight(c.iCount, c.pszText)), std::u16string(c.pszExpected)) << c.iCount;
}

TEST(UITextSupportTest, TrimDropsBlanksAtBothEndsOnly)
{
    const struct
    {
        const char16_t* pszText;
        const char16_t* pszExpected;
    } cases[] = {
        {u" \t/w Olaf hi \r\n", u"/w Olaf hi"},
        {u"plain", u"plain"},
        {u" \r\n\t ", u""},
        {u"", u""},
        {u"a \t b", u"a \t b"},
        {u"\u00a0x\u00a0", u"\u00a0x\u00a0"},   // no-break spaces stay
    };
    for (const auto& c : cases) {
        CQStringW strText(c.pszText);
        // A copy shares nothing with the trimmed text.
        const CQStringW strCopy(strText);
        WideStringTrim(strText);
        EXPECT_EQ(Text(strText), std::u16string(c.pszExpected));
        EXPECT_EQ(Text(strCopy), std::u16string(c.pszText));
    }
}

TEST(UITextSupportTest, ColorKeysAreCopiedAsLinearKeys)
{
    RefPtr<NiColorInterpolator> spInterp = new NiColorInterpolator;
    // No keys and no data: stays without data.
    SetColorDataKeys(spInterp, nullptr, 0);
    EXPECT_EQ(spInterp->GetKeyData(), nullptr);

    ColorKey aKeys[2] = {};
    aKeys[0].m_fTime = 0.0f;
    aKeys[0].m_kValue = ColorA(1.0f, 0.0f, 0.0f, 1.0f);
    aKeys[1].m_fTime = 2.0f;
    aKeys[1].m_kValue = ColorA(0.0f, 0.0f, 1.0f, 0.5f);
    SetColorDataKeys(spInterp, aKeys, 2);
    NiColorData* pData = spInterp->GetKeyData();
    ASSERT_NE(pData, nullptr);
    EXPECT_EQ(pData->GetNumKeys(), 2u);
    EXPECT_EQ(pData->GetKeyKind(), uint32_t(KEYKIND_LINEAR));
    EXPECT_EQ(pData->GetKeySize(), 20u);
    EXPECT_EQ(spInterp->GetKeyCursor(), 0u);
    // The keys are the interpolator's own copy.
    aKeys[1].m_kValue = ColorA(9.0f, 9.0f, 9.0f, 9.0f);
    // Halfway along the linear segment: the mean of the two colours.
    ColorA kValue;
    ASSERT_TRUE(spInterp->UpdateColor(1.0f, nullptr, kValue));
    EXPECT_FLOAT_EQ(kValue.r, 0.5f);
    EXPECT_FLOAT_EQ(kValue.g, 0.0f);
    EXPECT_FLOAT_EQ(kValue.b, 0.5f);
    EXPECT_FLOAT_EQ(kValue.a, 0.75f);

    // A null array with a count keeps the data, without keys.
    SetColorDataKeys(spInterp, nullptr, 3);
    EXPECT_EQ(spInterp->GetKeyData(), pData);
    EXPECT_EQ(pData->GetNumKeys(), 0u);
    SetColorDataKeys(spInterp, aKeys, 2);
    // A count of 0 clears the keys but keeps the data.
    SetColorDataKeys(spInterp, aKeys, 0);
    EXPECT_EQ(spInterp->GetKeyData(), pData);
    EXPECT_EQ(pData->GetNumKeys(), 0u);
    SetColorDataKeys(nullptr, aKeys, 2);
}
}  // namespace
