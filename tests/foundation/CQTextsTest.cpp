/*
 * Checks CQTexts in its three roles: a table of wide texts keyed by name, a store of icon entries,
 * and the object behind the g_Texts pointer. The text tests fill a table, then read it through a
 * caller's buffer or append it all to a list. The last test needs no other CQTexts alive when it
 * starts, because constructing one changes g_Texts.
 */
#include "library/foundation/CQTexts.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{
// Copies up to the terminating zero, so checks compare characters instead of pointers.
std::u16string Wide(const CQStringW& text)
{
    return std::u16string(text.GetText());
}
}

TEST(CQTextsTest, LookupByCaseSensitiveName)
{
    CQTexts texts;
    EXPECT_TRUE(texts.Add("greeting", CQStringW(u"Hello")));
    EXPECT_TRUE(texts.Add("Greeting", CQStringW(u"Welcome")));
    CQStringW out(u"stale");
    // The buffer starts as "stale", so a match proves that GetText filled it as well as returning
    // the text.
    EXPECT_EQ(Wide(texts.GetText(out, "greeting", 0)), u"Hello");
    EXPECT_EQ(Wide(out), u"Hello");
    EXPECT_EQ(Wide(texts.GetText(out, "Greeting", 0)), u"Welcome");

    // Replacing keeps one entry.
    texts.Add("greeting", CQStringW(u"Hi"));
    EXPECT_EQ(Wide(texts.GetText(out, "greeting", 0)), u"Hi");
    // Two entries remain, "greeting" and "Greeting", since names differing only in case are
    // separate.
    EXPECT_EQ(texts.GetTextCount(), 2);

    // An empty text is a text like any other.
    texts.Add("blank", CQStringW());
    // The marker depends on the name being absent, so a stored empty text comes back empty even
    // with the flag set.
    EXPECT_EQ(Wide(texts.GetText(out, "blank", QTEXT_MISSING_MARKER)), u"");
}

TEST(CQTextsTest, MissingNamesGiveNothingOrTheMarker)
{
    CQTexts texts;
    texts.Add("known", CQStringW(u"x"));
    CQStringW out(u"stale");
    EXPECT_EQ(Wide(texts.GetText(out, "unknown", 0)), u"");
    EXPECT_EQ(Wide(texts.GetText(out, "KNOWN", 0)), u"");
    EXPECT_EQ(Wide(texts.GetText(out, "unknown", QTEXT_MISSING_MARKER)), u"<color=255,0,255>???" u"</>");
    // A null name never shows the marker.
    out = u"stale";
    EXPECT_EQ(Wide(texts.GetText(out, nullptr, QTEXT_MISSING_MARKER)), u"");
}

TEST(CQTextsTest, ClearAndAddAllInNameOrder)
{
    CQTexts texts;
    texts.Add("b", CQStringW(u"2"));
    texts.Add("a", CQStringW(u"1"));
    texts.Add("B", CQStringW(u"0"));
    texts.Add("a_long", CQStringW(u"1b"));
    CQStringWVector list;
    list.push_back(CQStringW(u"kept"));
    texts.AddAll(list);
    // AddAll appends: the four texts follow "kept", which stays in front.
    ASSERT_EQ(list.size(), 5u);
    // Byte order: upper case before lower case, a prefix before its extensions.
    const char16_t* apszExpected[] = {u"kept", u"0", u"1", u"1b", u"2"};
    for (size_t i = 0; i < list.size(); ++i)
        EXPECT_EQ(Wide(list[i]), apszExpected[i]) << i;

    texts.Clear();
    CQStringW out;
    EXPECT_EQ(Wide(texts.GetText(out, "a", 0)), u"");
    CQStringWVector empty;
    texts.AddAll(empty);
    EXPECT_TRUE(empty.empty());
}

TEST(CQTextsTest, IconEntries)
{
    CQTexts texts;
    TTextIconEntry gold;
    gold.m_sidName = CQSID("icon_gold");
    gold.m_iLeft = 0;
    gold.m_iTop = 16;
    gold.m_iRight = 32;
    gold.m_iBottom = 48;
    gold.m_strTexture = "Data/Textures/UI/text_icons.tga";
    texts.AddEntry(gold);
    const TTextIconEntry* pFirst = texts.FindEntry(CQSID("icon_gold"));
    ASSERT_NE(pFirst, nullptr);

    // A later entry of the same name does not hide the first, and adding
    // entries leaves earlier ones where they were.
    TTextIconEntry again = gold;
    again.m_iLeft = 99;
    texts.AddEntry(again);
    // Fifty more entries make the store grow; pFirst would dangle if growth moved the existing
    // ones.
    for (int i = 0; i < 50; ++i)
    {
        TTextIconEntry other;
        other.m_sidName = CQSID::FromNumber(i);
        texts.AddEntry(other);
    }
    EXPECT_EQ(texts.FindEntry(CQSID("icon_gold")), pFirst);
    EXPECT_EQ(pFirst->m_iLeft, 0);
    EXPECT_EQ(pFirst->m_iBottom, 48);
    EXPECT_STREQ(pFirst->m_strTexture.GetText(), "Data/Textures/UI/text_icons.tga");
    EXPECT_EQ(texts.FindEntry(CQSID::FromNumber(49))->m_sidName, CQSID::FromNumber(49));
    EXPECT_EQ(texts.FindEntry(CQSIDLookup("icon_wood")), nullptr);
}

TEST(CQTextsTest, NewestTableIsProcessWide)
{
    EXPECT_EQ(g_Texts, nullptr);
    auto pFirst = std::make_unique<CQTexts>();
    EXPECT_EQ(g_Texts, pFirst.get());
    auto pSecond = std::make_unique<CQTexts>();
    EXPECT_EQ(g_Texts, pSecond.get());
    // Destroying an older table leaves the current one in place.
    pFirst.reset();
    EXPECT_EQ(g_Texts, pSecond.get());
    // Destroying the current table resets the pointer to null.
    pSecond.reset();
    EXPECT_EQ(g_Texts, nullptr);

    // Creation by class name sets g_Texts too, and the caller owns the result and must delete it.
    CQObject* pByName = CreateObjectByName("CQTexts");
    ASSERT_NE(pByName, nullptr);
    EXPECT_EQ(g_Texts, CQTexts::DynamicCast(pByName));
    delete pByName;
    EXPECT_EQ(g_Texts, nullptr);
}
