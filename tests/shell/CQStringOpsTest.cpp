/*
 * Fixes the exact results of the narrow and wide string helpers, the UTF-16 to UTF-8 conversion,
 * the colour, angle and settings helpers, and the numbering of events. Most tests compare single
 * calls with values worked out by hand, and the string tests take care to tell a null string from
 * an empty one. Two tests depend on state outside themselves: the count of live objects, which is
 * compared with its earlier value, and the event categories, which rise with each request.
 */
#include "library/shell/CQStringOps.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/scene/NiColor.h"
#include "engine/scene/NiIntegerExtraData.h"
#include "library/foundation/CQTextCursor.h"
#include "library/foundation/CQVarList.h"
#include "library/shell/CNiPropsWnd.h"
#include "library/shell/CQEventCategory.h"
#include "library/shell/CQInput.h"
#include "library/shell/CQShellUtil.h"

namespace
{
std::vector<std::string> Pieces(const CQStringList& list)
{
    std::vector<std::string> out;
    // GetText must give a real pointer even for an empty piece, since a std::string cannot be
    // built from null.
    for (const CQString& s : list)
        out.emplace_back(s.GetText());
    return out;
}

TEST(CQStringOps, SplitCommaKeepsEmptyPiecesAndAppends)
{
    // The list is never cleared between the calls, while each return value counts only the pieces
    // that call added: 3, 1, 2, 0 and 0, six in all.
    CQStringList list;
    EXPECT_EQ(CQStringOps::SplitComma(CQString("a,,b"), list), 3);
    EXPECT_EQ(CQStringOps::SplitComma(CQString("abc"), list), 1);
    // One comma separates two empty pieces, whereas a text without any characters adds no piece at
    // all.
    EXPECT_EQ(CQStringOps::SplitComma(CQString(","), list), 2);
    EXPECT_EQ(CQStringOps::SplitComma(CQString(""), list), 0);
    EXPECT_EQ(CQStringOps::SplitComma(CQString(), list), 0);
    EXPECT_EQ(Pieces(list), (std::vector<std::string>{"a", "", "b", "abc", "", ""}));
    CQStringOps::PushBack(list, CQString("z"));
    EXPECT_STREQ(list.back().GetText(), "z");
}

TEST(CQStringOps, RightTakesTheTail)
{
    // A count beyond the length takes the whole text, and zero or less takes nothing. For "abcdef"
    // and 2, the first 6 - 2 = 4 characters are skipped.
    struct
    {
        const char* pszText;
        int iCount;
        const char* pszRight;
    } const aCases[] = {
        {"ab", 3, "ab"}, {"ab", 0, ""}, {"abcdef", 2, "ef"}, {"abc", 3, "abc"}, {"abc", -1, ""}, {"", 2, ""},
    };
    for (const auto& c : aCases)
        EXPECT_STREQ(CQStringOps::Right(CQString(c.pszText), c.iCount).GetText(), c.pszRight)
            << c.pszText << " " << c.iCount;
    EXPECT_EQ(CQStringOps::Right(CQString(), 2).GetLength(), 0);
}

TEST(CQStringOps, FindTextIsCaseSensitive)
{
    CQString str("Hello, hello");
    // "Hello, " fills positions 0 to 6, so the lower-case word starts at 7.
    EXPECT_EQ(CQStringOps::FindText(str, "hello"), 7);
    EXPECT_EQ(CQStringOps::FindText(str, "Hello"), 0);
    EXPECT_EQ(CQStringOps::FindText(str, ""), 0);
    EXPECT_EQ(CQStringOps::FindText(str, "HELLO"), -1);
    // A needle longer than the text is reported as not found, with the same -1 as any other miss.
    EXPECT_EQ(CQStringOps::FindText(CQString("ab"), "abc"), -1);
    EXPECT_EQ(CQStringOps::FindText(CQString(), "a"), -1);
}

// The sum worked by hand: 0xDEADBEEF plus the sampled signed bytes.
TEST(CQStringOps, HashSumsSampledCharacters)
{
    // 'A' is 0x41, and 0xDEADBEEF + 0x41 = 0xDEADBF30. Longer texts are sampled, so different
    // strings can collide: the texts of 16 and 17 characters below give the same sum.
    EXPECT_EQ(CQStringOps::Hash(CQString()), 0xDEADBEEFu);
    EXPECT_EQ(CQStringOps::Hash(CQString("")), 0xDEADBEEFu);
    EXPECT_EQ(CQStringOps::Hash(CQString("A")), 0xDEADBF30u);
    EXPECT_EQ(CQStringOps::Hash(CQString("AB")), 0xDEADBEEFu + 65 + 66);
    // Length 16: step 2, positions 0, 2, ..., 14.
    EXPECT_EQ(CQStringOps::Hash(CQString("abcdefghijklmnop")),
              0xDEADBEEFu + 'a' + 'c' + 'e' + 'g' + 'i' + 'k' + 'm' + 'o');
    // Length 17: step 2, positions 0 to 14 (16 > 17 - 2 is left out).
    EXPECT_EQ(CQStringOps::Hash(CQString("abcdefghijklmnopq")),
              0xDEADBEEFu + 'a' + 'c' + 'e' + 'g' + 'i' + 'k' + 'm' + 'o');
    // Bytes count as signed.
    EXPECT_EQ(CQStringOps::Hash(CQString("\xff")), 0xDEADBEEEu);
}

TEST(CQStringOps, AssignLeftCutsOrTakesAll)
{
    CQString str("old");
    CQStringOps::AssignLeft(str, "abcdef", 3);
    EXPECT_STREQ(str.GetText(), "abc");
    // A negative count means the whole text, and a count past the end stops at the terminator, so
    // 10 is harmless for "ab".
    CQStringOps::AssignLeft(str, "abcdef", -1);
    EXPECT_STREQ(str.GetText(), "abcdef");
    CQStringOps::AssignLeft(str, "ab", 10);
    EXPECT_STREQ(str.GetText(), "ab");
    CQStringOps::AssignLeft(str, "ab", 0);
    EXPECT_STREQ(str.GetText(), "");
    CQStringOps::AssignLeft(str, nullptr, 2);
    // A null source leaves the string without a buffer of its own, unlike the count of 0 above,
    // which gives an empty text.
    EXPECT_FALSE(str.IsOwned());
}

TEST(CQStringOps, ReplaceCharLeavesSharersAlone)
{
    CQString original("a.b.c");
    CQString shared(original);
    // The copy may share its characters with the original, so the helper has to detach it before
    // writing; otherwise the original would change too.
    CQStringOps::ReplaceChar(shared, '.', '/');
    EXPECT_STREQ(shared.GetText(), "a/b/c");
    EXPECT_STREQ(original.GetText(), "a.b.c");
    CQString empty;
    CQStringOps::ReplaceChar(empty, 'a', 'b');
    EXPECT_EQ(empty.GetLength(), 0);
}

TEST(CQStringOps, DiffersFromTellsNullFromEmpty)
{
    EXPECT_FALSE(CQStringOps::DiffersFrom("abc", CQString("abc")));
    EXPECT_TRUE(CQStringOps::DiffersFrom("abc", CQString("abd")));
    EXPECT_TRUE(CQStringOps::DiffersFrom("ab", CQString("abc")));
    // A null pointer matches only a null string. Against an empty text it differs, whichever side
    // is the null one.
    EXPECT_FALSE(CQStringOps::DiffersFrom(nullptr, CQString()));
    EXPECT_TRUE(CQStringOps::DiffersFrom(nullptr, CQString("")));
    EXPECT_TRUE(CQStringOps::DiffersFrom("", CQString()));
}

TEST(CQStringOps, FreeEmptiesTheVector)
{
    CQStringVector vector;
    vector.emplace_back("a");
    vector.emplace_back("b");
    CQString kept(vector[0]);
    CQStringOps::Free(vector);
    EXPECT_TRUE(vector.empty());
    // Clearing a vector usually keeps its memory, so a capacity of 0 shows that the storage was
    // released as well.
    EXPECT_EQ(vector.capacity(), 0u);
    EXPECT_STREQ(kept.GetText(), "a");
    // The vector's share of the text is gone and the copy made earlier is its sole holder.
    EXPECT_EQ(kept.GetRefCount(), 1);
}

TEST(CQStringWOps, EqualsAndDiffersFromCompareUnits)
{
    EXPECT_TRUE(CQStringWOps::Equals(u"abc", u"abc"));
    EXPECT_FALSE(CQStringWOps::Equals(u"abc", u"ab"));
    EXPECT_TRUE(CQStringWOps::Equals(nullptr, nullptr));
    // Null and empty are unequal in both orders, so neither argument may be read before it is
    // checked for null.
    EXPECT_FALSE(CQStringWOps::Equals(u"", nullptr));
    EXPECT_FALSE(CQStringWOps::Equals(nullptr, u""));
    EXPECT_TRUE(CQStringWOps::DiffersFrom(u"", CQStringW()));
    EXPECT_FALSE(CQStringWOps::DiffersFrom(nullptr, CQStringW()));
    EXPECT_FALSE(CQStringWOps::DiffersFrom(u"x\u00e9", CQStringW(u"x\u00e9")));
    EXPECT_TRUE(CQStringWOps::DiffersFrom(u"x", CQStringW(u"y")));
}

TEST(CQStringWOps, FromTextNAndCopyTextMakePrivateCopies)
{
    char16_t aText[] = u"abcd";
    CQStringW two = CQStringWOps::FromTextN(2, aText);
    CQStringW all = CQStringWOps::FromTextN(-1, aText);
    CQStringW more = CQStringWOps::FromTextN(10, aText);
    CQStringW copy = CQStringWOps::CopyText(aText);
    // Changing the source after the copies are made would expose a result that still pointed into
    // it, as it would then begin with 'z'.
    aText[0] = u'z';
    EXPECT_EQ(std::u16string(two.GetText()), u"ab");
    EXPECT_EQ(std::u16string(all.GetText()), u"abcd");
    // Asking for 10 units of a text of 4 stops at the terminator.
    EXPECT_EQ(std::u16string(more.GetText()), u"abcd");
    EXPECT_EQ(std::u16string(copy.GetText()), u"abcd");
    EXPECT_EQ(CQStringWOps::FromTextN(3, nullptr).GetLength(), 0);
    EXPECT_FALSE(CQStringWOps::CopyText(nullptr).IsOwned());
}

TEST(CQStringOps, SkipToCharStopsOnTheCharacterOrTheEnd)
{
    const char* pszText = "key=value";
    TTextCursor cursor(pszText);
    SkipToChar(cursor, '=');
    EXPECT_EQ(cursor.m_pPos, pszText + 3);
    // A cursor already on the character does not move, so a caller looking for the next one must
    // step past it first.
    SkipToChar(cursor, '=');
    EXPECT_EQ(cursor.m_pPos, pszText + 3);
    SkipToChar(cursor, '#');
    // Without a match the cursor rests on the terminator, 9 characters in, and not beyond it.
    EXPECT_EQ(cursor.m_pPos, pszText + strlen(pszText));
    EXPECT_EQ(*cursor.m_pPos, '\0');
}

TEST(CQStringFromWide, ConvertsToUtf8)
{
    // The last character is a surrogate pair in UTF-16 and must come out as one sequence of 4
    // bytes, not as two separate halves.
    EXPECT_STREQ(CQString::FromWide(u"a\u00e9\u20ac\U0001F600").GetText(), "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80");
    EXPECT_EQ(CQString::FromWide(nullptr).GetLength(), 0);
    EXPECT_EQ(CQString::FromWide(u"").GetLength(), 0);
}

TEST(CQStringFromWide, IntoNeverWritesPastTheBuffer)
{
    // "a", "é" (2 bytes), "€" (3 bytes), U+1F600 (4 bytes, a surrogate pair).
    const char16_t* pszText = u"a\u00e9\u20ac\U0001F600";
    // The size includes the terminator. The full text needs 1 + 2 + 3 + 4 = 10 bytes, so it fits
    // from size 11 on. At size 6, "a" and "é" take 3 bytes, and the next character would need 3
    // more plus the terminator, 7 in all, so it is left out whole instead of being split.
    struct
    {
        size_t uSize;
        const char* pszExpected;
    } const aCases[] = {
        {1, ""},
        {2, "a"},
        {3, "a"},  // "é" needs two more bytes and the terminator
        {4, "a\xc3\xa9"},
        {6, "a\xc3\xa9"},
        {7, "a\xc3\xa9\xe2\x82\xac"},
        {10, "a\xc3\xa9\xe2\x82\xac"},
        {11, "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
        {32, "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
    };
    for (const auto& c : aCases)
    {
        char acBuffer[40];
        // The fill pattern makes any write beyond the given size visible in the loop at the end.
        memset(acBuffer, 0x5A, sizeof(acBuffer));
        EXPECT_EQ(CQString::FromWideInto(acBuffer, c.uSize, pszText), acBuffer);
        EXPECT_STREQ(acBuffer, c.pszExpected) << c.uSize;
        for (size_t i = c.uSize; i < sizeof(acBuffer); ++i)
            ASSERT_EQ(acBuffer[i], 0x5A) << "byte " << i << " written with size " << c.uSize;
    }
    char acUntouched[2] = {0x5A, 0x5A};
    // With size 0 there is no room even for a terminator, so nothing may be written.
    CQString::FromWideInto(acUntouched, 0, pszText);
    EXPECT_EQ(acUntouched[0], 0x5A);
    char acNull[4];
    EXPECT_STREQ(CQString::FromWideInto(acNull, sizeof(acNull), nullptr), "");
}

TEST(CQShellUtil, ColorToRGBTruncatesEachProduct)
{
    // 0.5 * 255 = 127.5 is cut to 127, giving 255 * 65536 + 127 * 256 = 16744192.
    EXPECT_EQ(ColorToRGB(Color(1.0f, 0.5f, 0.0f)), 16744192u);
    EXPECT_EQ(ColorToRGB(Color(0.0f, 0.0f, 1.0f)), 0x0000FFu);
    // 0.999 * 255 = 254.745 becomes 254; rounding to the nearest value would give 255.
    EXPECT_EQ(ColorToRGB(Color(0.999f, 0.0f, 0.0f)), 254u << 16);
    Color color;
    // Each byte is divided by 255, so 51 becomes 0.2.
    ColorFromBytes(color, 255, 51, 0);
    EXPECT_EQ(color, Color(1.0f, 0.2f, 0.0f));
}

TEST(CQShellUtil, AngleAndRangeConversions)
{
    // The product is narrowed to float before the division by 180, and the result is narrowed
    // again. The comparison is exact, so doing these steps in another order could fail it.
    EXPECT_EQ(DegToRad(180.0), static_cast<float>(static_cast<double>(static_cast<float>(180.0 * 3.141592653589793)) / 180.0));
    EXPECT_NEAR(DegToRad(90.0), 1.5707963f, 1e-6f);
    EXPECT_EQ(RemapF(5.0f, 0.0f, 10.0f, 100.0f, 200.0f), 150.0f);
    // Values outside the source range are not clamped, and the target may run downwards: -1 in 0
    // to 2 is -0.5 of the way, and -0.5 * -4 = 2.
    EXPECT_EQ(RemapF(-1.0f, 0.0f, 2.0f, 0.0f, -4.0f), 2.0f);
}

TEST(CQShellUtil, GetIntDefaultReadsOrFallsBack)
{
    CQVarList settings;
    ASSERT_TRUE(settings.SetInt(CQSID("shell_vsync"), 0));
    // The stored 0 wins over the default of 1: the default stands in for a key that is absent, not
    // for a value of zero.
    EXPECT_EQ(GetIntDefault(settings, CQSID("shell_vsync"), 1), 0);
    EXPECT_EQ(GetIntDefault(settings, CQSID("shell_multi_sample"), 4), 4);
}

TEST(CQShellUtil, IntegerExtraDataHasNoNameAndCountsAsLive)
{
    uint32_t uLive = LiveObjectCount;
    {
        // The inner block ends the object's life before the last check, which expects the count
        // back at its starting value.
        NiIntegerExtraData extra(-42);
        EXPECT_EQ(extra.GetValue(), -42);
        EXPECT_TRUE(extra.GetName().IsNull());
        EXPECT_EQ(LiveObjectCount, uLive + 1);
    }
    EXPECT_EQ(LiveObjectCount, uLive);
}

TEST(CQEventCategory, PropsWindowIdsShareANewCategory)
{
    // An event id holds its category in the upper 16 bits and a number counted from 1 in the lower
    // ones. In category 5, say, the third event would be 0x50003.
    uint32_t uCategory = CNiPropsWnd::EVENT_CREATEEDIT >> 16;
    EXPECT_NE(uCategory, 0u);
    EXPECT_NE(uCategory, CQInput::KEY_DOWN >> 16);
    EXPECT_NE(uCategory, CQInput::MOUSE_MOVE >> 16);
    EXPECT_EQ(CNiPropsWnd::EVENT_CREATEEDIT, (uCategory << 16) + 1);
    EXPECT_EQ(CNiPropsWnd::EVENT_DESTROYEDIT, (uCategory << 16) + 2);
    EXPECT_EQ(CNiPropsWnd::EVENT_ACCEPTEDIT, (uCategory << 16) + 3);
    EXPECT_EQ(CNiPropsWnd::EVENT_ADVANCEDEDIT, (uCategory << 16) + 4);
    EXPECT_EQ(FindEventId("CNiPropsWnd::EVENT_ACCEPTEDIT"), CNiPropsWnd::EVENT_ACCEPTEDIT);
    EXPECT_EQ(FindEventId("CQInput::MOUSE_LEAVE"), CQInput::MOUSE_LEAVE);
    // An unknown name gives 0, which no event of this window can have, as its category is not 0.
    EXPECT_EQ(FindEventId("nothing"), 0u);

    uint32_t uNext = NextEventCategory();
    // Each call uses up a category. Others may have been taken since the window's own, so only
    // "greater" is required here, while two calls in a row must differ by exactly 1.
    EXPECT_GT(uNext, uCategory);
    EXPECT_EQ(NextEventCategory(), uNext + 1);
}
}  // namespace
