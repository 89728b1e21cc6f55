/*
 * Checks the parsing of ids and dotted value lists out of data text, and the reports made when
 * that text is malformed. Tests put a cursor on a literal, parse, then compare both the result and
 * the place where the cursor stopped. Reports go through a message box hook that stores them in
 * g_ShownBoxes, so a test can count boxes and read their text. The fixture empties that list and
 * installs the hook before a test and puts the former hook back after it. A parse context in the
 * fixture supplies the file name, text, tree and sink that shape a report.
 */
#include "library/foundation/CQDataText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/foundation/CQTextCursor.h"
#include "library/foundation/CQVarTree.h"
#include "platform/os/OSDebug.h"

namespace
{
// Holds copies of the strings, so a box can be examined after the call that showed it has
// returned.
struct TShownBox
{
    std::string m_strText;
    std::string m_strCaption;
    uint32_t m_uStyle;
};
std::vector<TShownBox> g_ShownBoxes;

// A null text or caption is stored as an empty string, because a std::string must not be built
// from null. Returning IDOK answers the box at once, so parsing goes on without a user.
int RecordBox(const char* pszText, const char* pszCaption, uint32_t uStyle)
{
    g_ShownBoxes.push_back({pszText ? pszText : "", pszCaption ? pszCaption : "", uStyle});
    return IDOK;
}

// Records every report shown in a box.
class CQDataTextTest : public testing::Test
{
protected:
    void SetUp() override
    {
        g_ShownBoxes.clear();
        // The former hook is kept for TearDown; without putting it back, later tests in the same
        // program would still record here.
        m_pOldHook = OSSetMessageBoxHook(&RecordBox);
    }
    void TearDown() override { OSSetMessageBoxHook(m_pOldHook); }

    OSMessageBoxHook m_pOldHook = nullptr;
    TDataParseContext m_Context;
};

// Builds a report without showing it, by packing the variable arguments into the va_list that
// DataParseErrorTextV takes. The returned std::string copies the text before the local CQString is
// destroyed.
std::string ReportOf(const TDataParseContext& context, const char* pszPos, const char* pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    CQString report = DataParseErrorTextV(context, pszPos, pszFormat, args);
    va_end(args);
    return report.GetText();
}

class CRecordingSink : public CQDataParseSink
{
public:
    void OnDataParseError(const CQString& report) override { m_Reports.push_back(report.GetText()); }
    std::vector<std::string> m_Reports;
};
}  // namespace

TEST_F(CQDataTextTest, TokensByFirstCharacter)
{
    struct TCase
    {
        const char* m_pszText;
        uint32_t m_uNumericValue;  // 0: a text id
        const char* m_pszIdText;
        const char* m_pszRest;
    };
    // A number sets the top bit: #+12 gives 0x80000000 + 12 = 0x8000000C, and # without digits
    // counts as 0. For -5 the two's complement 0xFFFFFFFB already has that bit. Quotes don't stop
    // a leading # from making a number, while ## stands for a text that begins with one #. A
    // character that starts no token, as in "-minus", leaves the cursor where it was.
    const TCase aCases[] = {
        {"unit_12.hp", 0, "unit_12", ".hp"},
        {"\"two words\"x", 0, "two words", "x"},
        {"'single'.", 0, "single", "."},
        {"#-5 rest", 0xFFFFFFFBu, nullptr, " rest"},
        {"#+12", 0x8000000Cu, nullptr, ""},
        {"#", 0x80000000u, nullptr, ""},
        {"#x", 0x80000000u, nullptr, "x"},
        {"\"#7\"", 0x80000007u, nullptr, ""},
        {"\"##tag\"", 0, "#tag", ""},
        {"-minus", 0, "", "-minus"},
    };
    for (const TCase& c : aCases)
    {
        TTextCursor cursor(c.m_pszText);
        // The id starts out filled, so the "-minus" case also proves that a failed read empties it
        // instead of keeping the old value.
        CQSID id = CQSID("placeholder");
        CQSID& rResult = ParseToken(cursor, id);
        EXPECT_EQ(&rResult, &id);
        // No expected number is 0, since even a bare # gives 0x80000000; that frees 0 to mark the
        // text cases.
        if (c.m_uNumericValue)
        {
            EXPECT_EQ(id.GetValue(), c.m_uNumericValue) << c.m_pszText;
        }
        else
        {
            EXPECT_STREQ(id.GetText().GetText(), c.m_pszIdText) << c.m_pszText;
        }
        EXPECT_STREQ(cursor.m_pPos, c.m_pszRest) << c.m_pszText;
    }
    EXPECT_EQ(CQSID::FromValue(0xFFFFFFFBu).GetNumber(), -5);
    EXPECT_TRUE(g_ShownBoxes.empty());
}

TEST_F(CQDataTextTest, TokensStopAtTheCursorEnd)
{
    const char szText[] = "abcdef \"quoted text";
    // The buffer goes on with "def" after the cursor's end, so a parser that looked for the
    // terminator instead of the end would return "abcdef".
    TTextCursor cursor(szText, szText + 3);
    CQSID id;
    ParseToken(cursor, id);
    EXPECT_STREQ(id.GetText().GetText(), "abc");
    EXPECT_EQ(cursor.m_pPos, szText + 3);

    // The quote runs to the cursor's end, which is reported as an open quote.
    TTextCursor quoted(szText + 7, szText + 13);
    ParseToken(quoted, id);
    EXPECT_STREQ(id.GetText().GetText(), "quote");
    EXPECT_EQ(quoted.m_pPos, szText + 13);
    ASSERT_EQ(g_ShownBoxes.size(), 1u);
}

TEST_F(CQDataTextTest, ValueListsReadDottedPaths)
{
    struct TCase
    {
        const char* m_pszText;
        std::vector<std::string> m_Ids;
        const char* m_pszRest;
    };
    // A dot is consumed even when no token follows it: "first.second." ends with nothing left, and
    // "x. y" stops at the space with one id. A dot at the very start is not consumed, because a
    // list must begin with a token. A number id reads back as text with its #.
    const TCase aCases[] = {
        {"units.soldier.\"heavy armour\";", {"units", "soldier", "heavy armour"}, ";"},
        {"first.second.", {"first", "second"}, ""},
        {".first", {}, ".first"},
        {"a.#3 tail", {"a", "#3"}, " tail"},
        {"x. y", {"x"}, " y"},
    };
    for (const TCase& c : aCases)
    {
        TTextCursor cursor(c.m_pszText);
        CQSIDVector list;
        // An entry put in beforehand shows that parsing appends to the list and that the returned
        // count covers just the new ids. The copy loop below therefore starts at 1.
        list.push_back(CQSID("kept"));
        int iCount = ParseValueList(cursor, list);
        std::vector<std::string> ids;
        for (size_t i = 1; i < list.size(); ++i)
            ids.push_back(list[i].GetText().GetText());
        EXPECT_EQ(iCount, static_cast<int>(c.m_Ids.size())) << c.m_pszText;
        EXPECT_EQ(ids, c.m_Ids) << c.m_pszText;
        EXPECT_STREQ(list[0].GetText().GetText(), "kept");
        EXPECT_STREQ(cursor.m_pPos, c.m_pszRest) << c.m_pszText;
    }
}

TEST_F(CQDataTextTest, LineNumbersCountEachLineBreakOnce)
{
    struct TCase
    {
        const char* m_pszText;
        int m_iOffset;
        int m_iLine;
    };
    const TCase aCases[] = {
        {"one\r\ntwo\r\nthree", 10, 3},
        {"one\ntwo\nthree", 8, 3},
        {"one\n\rtwo", 5, 2},
        {"one\n\ntwo", 5, 3},
        {"one\r\rtwo", 5, 3},
        {"one", 0, 1},
        {"one\r\n", 4, 2},
    };
    for (const TCase& c : aCases)
    {
        m_Context.m_pszText = c.m_pszText;
        EXPECT_EQ(DataLineNumber(m_Context, c.m_pszText + c.m_iOffset), c.m_iLine)
            << c.m_pszText << " @" << c.m_iOffset;
    }
    // Without a text there is nothing to count, and the line number falls back to 1.
    EXPECT_EQ(DataLineNumber(NoDataParseContext(), "x"), 1);
}

TEST_F(CQDataTextTest, CaretLinePointsUnderThePosition)
{
    const char* pszText = "first line\r\nsecond line here\r\nthird";
    m_Context.m_pszText = pszText;
    // "first line" has 10 characters and its \r\n two more, so the second line starts at offset
    // 12. A position 4 further on gets a caret after 4 spaces.
    const char* pszSecond = pszText + 12;
    EXPECT_EQ(std::string(DataCaretLine(m_Context, pszSecond + 4).GetText()), "second line here\n    ^");
    EXPECT_EQ(std::string(DataCaretLine(m_Context, pszSecond).GetText()), "second line here\n^");
    EXPECT_EQ(std::string(DataCaretLine(m_Context, pszText + 3).GetText()), "first line\n   ^");
    // At a line's end the caret stands after its last character.
    EXPECT_EQ(std::string(DataCaretLine(m_Context, pszText + 10).GetText()), "first line\n          ^");

    // The line is never looked for before the text start, even when bytes
    // precede it in the same buffer.
    const char szBuffer[] = "hidden abc def";
    // "hidden " takes 7 characters, so the text starts at the a. Offset 11 is then 4 characters
    // into the line, and "hidden" must not show up in it.
    m_Context.m_pszText = szBuffer + 7;
    EXPECT_EQ(std::string(DataCaretLine(m_Context, szBuffer + 11).GetText()), "abc def\n    ^");
    EXPECT_EQ(DataLineNumber(m_Context, szBuffer + 11), 1);
}

TEST_F(CQDataTextTest, UnclosedQuoteIsReportedWithFileLineAndCaret)
{
    const char* pszText = "name = \"ok\"\r\nlabel = \"open text\r\nnext = 1";
    m_Context.m_pszFile = "data/db/units.txt";
    m_Context.m_pszText = pszText;
    // The first line takes 13 characters with its break, and the opening quote of the second value
    // stands 8 further on, at 21. The value runs to the \r at offset 31, so the caret gets 31 - 13
    // = 18 spaces.
    TTextCursor cursor(pszText + 21);
    CQSID id;
    ParseToken(cursor, id, m_Context);

    EXPECT_STREQ(id.GetText().GetText(), "open text");
    // The open quote ends before the line break and leaves it unread. SkipLine below relies on
    // this: had the break been consumed, it would skip the "next" line as well.
    EXPECT_EQ(cursor.Peek(), '\r');
    ASSERT_EQ(g_ShownBoxes.size(), 1u);
    EXPECT_EQ(g_ShownBoxes[0].m_strText,
              "data/db/units.txt(2): End of line reached in quoted value\n"
              "label = \"open text\n"
              "                  ^");
    EXPECT_EQ(g_ShownBoxes[0].m_strCaption, "Data Parse Error!");
    EXPECT_EQ(g_ShownBoxes[0].m_uStyle, 16u);

    // Reading goes on after the report.
    cursor.SkipLine();
    ParseToken(cursor, id, m_Context);
    EXPECT_STREQ(id.GetText().GetText(), "next");
}

TEST_F(CQDataTextTest, ReportContextSelectsTheParts)
{
    // The smart pointer keeps the tree alive while root and the context refer to it by plain
    // reference and pointer. The tree is new, so passing true to GetChild has to create the
    // children.
    CQVarObjectPtr spRoot(new CQVarTree);
    CQVarTree& root = static_cast<CQVarTree&>(*spRoot);
    CQVarObjectPtr spUnits = root.GetChild(CQSID("units"), true);
    CQVarObjectPtr spArcher = spUnits->GetChild(CQSID("heavy archer"), true);

    TDataParseContext& c = m_Context;
    EXPECT_EQ(ReportOf(c, nullptr, "plain %d", 7), "plain 7");

    c.m_pTree = &root;
    // A tree without an item name is reported as <default>.
    EXPECT_EQ(ReportOf(c, nullptr, "no name"), "<default>: no name");
    c.m_ItemName = CQSID("hp");
    EXPECT_EQ(ReportOf(c, nullptr, "root item"), "hp: root item");
    c.m_pTree = static_cast<CQVarTree*>(spArcher.Get());
    // The path goes from below the root down to the item, and a name with a space is put in
    // quotes. The root adds no part of its own, as "hp: root item" showed.
    EXPECT_EQ(ReportOf(c, nullptr, "nested"), "units.\"heavy archer\".hp: nested");

    c.m_pszFile = "a.txt";
    EXPECT_EQ(ReportOf(c, nullptr, "bad %s", "thing"), "a.txt: units.\"heavy archer\".hp: bad thing");
    const char* pszText = "x\ny = 1";
    c.m_pszText = pszText;
    // Offset 6 is the 1 of the second line, which starts at offset 2: the line number is 2 and the
    // caret gets 4 spaces. The number in brackets belongs to the file name, so the next report,
    // without a file, has none.
    EXPECT_EQ(ReportOf(c, pszText + 6, "value"), "a.txt(2): units.\"heavy archer\".hp: value\ny = 1\n    ^");

    c.m_pszFile = nullptr;
    c.m_pTree = nullptr;
    EXPECT_EQ(ReportOf(c, pszText, "first"), "first\nx\n^");
    // A position without a text gives neither a line number nor a caret.
    c.m_pszText = nullptr;
    c.m_pszFile = "b.txt";
    EXPECT_EQ(ReportOf(c, pszText, "lost"), "b.txt: lost");

    DataParseError(c, nullptr, "shown %s", "once");
    ASSERT_EQ(g_ShownBoxes.size(), 1u);
    EXPECT_EQ(g_ShownBoxes[0].m_strText, "b.txt: shown once");

    // A sink takes the reports instead of boxes.
    CRecordingSink sink;
    c.m_pSink = &sink;
    DataParseError(c, nullptr, "kept %d", 2);
    EXPECT_EQ(g_ShownBoxes.size(), 1u);
    EXPECT_EQ(sink.m_Reports, std::vector<std::string>{"b.txt: kept 2"});
}

TEST_F(CQDataTextTest, PositionsOutsideTheTextGetNoLineOrCaret)
{
    const char* pszFile = "name = 1\r\nother = 2";
    const char* pszOther = "elsewhere\n";
    TDataParseContext& c = m_Context;
    c.m_pszFile = "data/db/units.txt";
    c.m_pszText = pszFile;
    // The text now ends after "name =". The end position itself still belongs to the text, so an
    // error at the end can be pointed at, while offset 7 is outside although the literal
    // continues.
    c.m_pszTextEnd = pszFile + 6;
    EXPECT_FALSE(DataPosInText(c, pszOther + 3));
    EXPECT_FALSE(DataPosInText(c, pszFile + 7));
    EXPECT_TRUE(DataPosInText(c, pszFile + 6));
    EXPECT_EQ(ReportOf(c, pszOther + 3, "bad"), "data/db/units.txt: bad");
    // Offset 12 lies in the same literal but past the set end, so it is treated like a pointer
    // into another string.
    EXPECT_EQ(ReportOf(c, pszFile + 12, "bad"), "data/db/units.txt: bad");
    // The line stops at the text's end.
    EXPECT_EQ(ReportOf(c, pszFile + 4, "here"), "data/db/units.txt(1): here\nname =\n    ^");

    // A ref reads its own text: its report points there.
    ref value;
    value.Parse(CQString("a.\"open"));
    ASSERT_EQ(g_ShownBoxes.size(), 1u);
    EXPECT_EQ(g_ShownBoxes[0].m_strText, "End of line reached in quoted value\na.\"open\n       ^");
    value.Parse(CQString("'x"));
    ASSERT_EQ(g_ShownBoxes.size(), 2u);
    EXPECT_EQ(g_ShownBoxes[1].m_strText, "End of line reached in quoted value\n'x\n  ^");
}
