/*
 * Checks the data tree text format from raw text to finished tree. Most tests pass a text through
 * the fixture's Parse, which fills a new tree and returns it as one printable string, so a case is
 * an input paired with the expected description. Parse errors go to a recording sink, and message
 * boxes are diverted to a global list, so tests can also check that nothing was shown. References
 * are only read by the parser; the tests that need inherited values run a separate resolve step
 * afterwards. The last tests cover parallel parsing and limits on nesting, copying and reference
 * chains.
 */
#include "Src/Common/Data/DataTreeParser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Src/Common/Data/DataParseReport.h"
#include "Src/Common/Data/DataValueScanner.h"
#include "library/foundation/CQTextCursor.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarTree.h"
#include "platform/os/OSDebug.h"
#include "tests/Common/World/DataTreeDescribe.h"

namespace
{
// Global because the hook is a plain function without a context pointer. It has no lock; the
// threaded test expects it to stay empty.
std::vector<std::string> g_DataTreeBoxes;

// Stands in for the real box and answers IDOK at once, so no test waits for a user. Caption and
// text are joined with a bar, and a null pointer counts as an empty string.
int RecordDataTreeBox(const char* pszText, const char* pszCaption, uint32_t)
{
    g_DataTreeBoxes.push_back(std::string(pszCaption ? pszCaption : "") + "|" + (pszText ? pszText : ""));
    return IDOK;
}

class CRecordingParseSink : public CQDataParseSink
{
public:
    void OnDataParseError(const CQString& report) override { m_Reports.push_back(report.GetText()); }
    std::vector<std::string> m_Reports;
};

class DataTreeParserTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The list outlives each fixture, so boxes from an earlier test must be dropped here.
        g_DataTreeBoxes.clear();
        m_pOldHook = OSSetMessageBoxHook(&RecordDataTreeBox);
        // Ids that the scanner must find (it never makes them).
        CQSID("dt_known_word", true);
        CQSID("dt known quoted", true);
    }
    void TearDown() override { OSSetMessageBoxHook(m_pOldHook); }

    // Parses the text into the test's tree; reports go to m_Sink.
    std::string Parse(const std::string& text, const char* pszSource = "test.dt")
    {
        // Each call starts a new tree, so items obtained from the previous one must not be used
        // afterwards. m_Sink is not cleared: reports add up over several calls unless the test
        // clears them.
        m_spTree = CQVarObjectPtr(new CQVarTree);
        // The empty id asks for no source tag; with a real id each top-level entry would gain an
        // extra child and the descriptions would differ.
        ParseDataTreeText(Tree(), text.data(), text.size(), pszSource, CQSID(), &m_Sink);
        return DescribeTree(Tree());
    }
    // The cast holds because the tests only ever store a CQVarTree in m_spTree. The pointer must
    // be set first, by Parse or by the test itself.
    CQVarTree& Tree() { return static_cast<CQVarTree&>(*m_spTree); }
    TVarTreeItem* Item(const char* pszName) { return Tree().FindChild(CQSID(pszName)); }

    OSMessageBoxHook m_pOldHook = nullptr;
    CQVarObjectPtr m_spTree;
    CRecordingParseSink m_Sink;
};

// One value text and its expected description. The word "none" as expectation means the entry must
// end up without a value.
struct TValueCase
{
    const char* m_pszName;
    const char* m_pszValue;
    const char* m_pszExpected;
};

// SCOPED_TRACE streams the case through this operator, so a failure prints the case name. It sits
// in the same namespace as the struct so that argument lookup finds it.
std::ostream& operator<<(std::ostream& os, const TValueCase& c)
{
    return os << c.m_pszName;
}
}  // namespace

TEST_F(DataTreeParserTest, ValuesScanToTheirTypes)
{
    // The scanner falls back to a string when a text fits no number form: five numbers, an
    // exponent, or an integer outside int32 such as 2147483648, one above the maximum. An x
    // between the third and fourth number turns them into a size, so 10,20,30x40 becomes the
    // corners 10,20 and 10+30=40, 20+40=60. Double quotes give text without number scanning, while
    // single quotes and bare words give an id only if that id already exists.
    const TValueCase aCases[] = {
        {"int", "5", "int(5)"},
        {"whole_fraction", "2.0", "int(2)"},
        {"fraction", "1.5", "fixp(1.5)"},
        {"negative_fraction", "-0.25", "fixp(-0.25)"},
        {"leading_point", ".5", "fixp(0.5)"},
        {"pair", "1, 2", "int2(1,2)"},
        {"mixed_pair", "1.5, 2", "fixed2(1.5,2)"},
        {"triple", "1,2,3", "int3(1,2,3)"},
        {"quad", "1,2,3,4", "int4(1,2,3,4)"},
        {"rect", "10,20,30x40", "lrect(10,20,40,60)"},
        {"float_rect", "0.5,20,30x40", "xrect(0.5,20,30.5,60)"},
        {"x_without_fourth", "1,2,3x", "int3(1,2,3)"},
        {"trailing_comma", "1,", "int(1)"},
        {"five_numbers", "1,2,3,4,5", "str(1,2,3,4,5)"},
        {"exponent", "1e5", "str(1e5)"},
        {"x_after_second", "1,2x3", "str(1,2x3)"},
        {"beyond_int32", "2147483648", "str(2147483648)"},
        {"far_beyond_int32", "99999999999999999999", "str(99999999999999999999)"},
        {"beyond_int32_in_pair", "1, -2147483649", "str(1, -2147483649)"},
        {"int32_minimum", "-2147483648", "int(-2147483648)"},
        {"int32_maximum", "2147483647", "int(2147483647)"},
        {"sign_alone", "-", "str(-)"},
        {"double_quotes", "\"1, 2\"", "text(1, 2)"},
        {"double_quotes_fraction", "\"1.5, 2\" tail", "text(1.5, 2)"},
        {"single_quotes_unknown", "'dt never made'", "str(dt never made)"},
        {"single_quotes_known", "'dt known quoted'", "sid(dt known quoted)"},
        {"bare_unknown", "dt_word_never_made", "str(dt_word_never_made)"},
        {"bare_known", "dt_known_word", "sid(dt_known_word)"},
        {"typed_float", "FLOAT: 2", "FLOAT(2)"},
        {"typed_quoted", "FLOAT: \"2.5\"", "FLOAT(2.5)"},
        {"typed_unparsable", "FLOAT: abc", "none"},
        {"unknown_class", "nosuchclass: 2", "str(nosuchclass: 2)"},
        {"numeric_id", "#12", "sid(#12)"},
        {"line_comment", "5 // five", "int(5)"},
        {"minus_comment", "5 -- five", "int(5)"},
        {"block_comment_between", "1 /* c */ 2", "str(1  2)"},
        {"empty", "", "none"},
    };
    for (const TValueCase& c : aCases)
    {
        SCOPED_TRACE(c);
        // An entry without value or children is described by its name alone, so these cases expect
        // just "a" with no equals sign.
        const std::string expected = std::strcmp(c.m_pszExpected, "none") == 0 ? std::string("a")
                                                                                : std::string("a = ") + c.m_pszExpected;
        EXPECT_EQ(Parse(std::string("a = ") + c.m_pszValue + "\n"), expected);
    }
    // The sink was never cleared in the loop, so this one check covers the whole table: even an
    // unreadable typed value goes unreported.
    EXPECT_TRUE(m_Sink.m_Reports.empty());
    // Looking words up never added them.
    EXPECT_TRUE(CQSID("dt_word_never_made", false).IsNull());
    EXPECT_TRUE(CQSID("dt never made", false).IsNull());
}

TEST_F(DataTreeParserTest, NumbersRoundToTheNearestFloat)
{
    // 0.1 is not a binary32 value: the fixp holds the nearest one.
    CQVariant* pValue = ScanDataValue("0.1");
    // ScanDataValue is called directly here, without a tree to own the result, so the test deletes
    // each value itself.
    ASSERT_NE(pValue, nullptr);
    double d = 0;
    pValue->GetDouble(&d);
    // Comparing with the double 0.1 would fail, since widening the float gives about
    // 0.10000000149.
    EXPECT_EQ(d, static_cast<double>(0.1f));
    delete pValue;
    // Whole after rounding: 2.00000001 is the float 2.
    pValue = ScanDataValue("2.00000001");
    // Floats just above 2 are about 0.00000024 apart, so the extra 0.00000001 is lost and the
    // value counts as whole, like 2.0.
    EXPECT_EQ(DescribeValue(pValue), "int(2)");
    delete pValue;
}

TEST_F(DataTreeParserTest, EntriesSplitAtSemicolonsAndBraces)
{
    struct TCase
    {
        const char* m_pszName;
        const char* m_pszText;
        const char* m_pszTree;
    };
    // A dash in the expected tree is an entry without a name. It shows that a brace may follow on
    // the next line after a value, but not after a bare name: "a\n{ b = 1 }" gives an empty a and
    // a second, nameless entry that holds b. An unmatched closing brace ends the whole text, so b
    // = 2 behind it is not read, and a missing one is closed at the end without a report.
    const TCase aCases[] = {
        {"two_on_a_line", "a = 1; b = 2", "a = int(1) b = int(2)"},
        {"semicolon_in_double_quotes", "a = \"x; y\"", "a = text(x; y)"},
        {"type_and_name", "unit archer = 1", "unit archer = int(1)"},
        {"numeric_name", "#12 = 3", "#12 = int(3)"},
        {"quoted_name", "\"two words\" = 1", "two words = int(1)"},
        {"children", "a = 5 { b = 1; c { d = 2 } }", "a = int(5) {b = int(1) c {d = int(2)}}"},
        {"value_then_brace_on_next_line", "a = 5\n{\n b = 1\n}", "a = int(5) {b = int(1)}"},
        {"head_then_brace_on_next_line", "a\n{ b = 1 }", "a - {b = int(1)}"},
        {"both_comments", "// first\na = 1 /* inline */ ; -- second\nb = 2", "a = int(1) b = int(2)"},
        {"stray_brace_ends_the_text", "a = 1 } b = 2", "a = int(1)"},
        {"missing_brace_closes_at_the_end", "a { b = 1", "a {b = int(1)}"},
        {"value_ends_at_brace", "a = 1{b = 2}", "a = int(1) {b = int(2)}"},
        {"head_must_stay_on_its_line", "a\n= 1", "a - = int(1)"},
        {"crlf_lines", "a = 1\r\nb = 2\r\n", "a = int(1) b = int(2)"},
    };
    for (const TCase& c : aCases)
    {
        SCOPED_TRACE(c.m_pszName);
        EXPECT_EQ(Parse(c.m_pszText), c.m_pszTree);
        EXPECT_TRUE(m_Sink.m_Reports.empty());
    }
}

TEST_F(DataTreeParserTest, SemicolonInSingleQuotesEndsTheValue)
{
    // Unlike double quotes, a single quote does not protect the semicolon. The value stops at
    // dtq_unknown, the leftover y becomes an entry of its own, and the absent closing quote is not
    // reported.
    EXPECT_EQ(Parse("a = 'dtq_unknown; y\nb = 1"), "a = str(dtq_unknown) y b = int(1)");
    EXPECT_TRUE(m_Sink.m_Reports.empty());
}

TEST_F(DataTreeParserTest, LuaEntriesKeepTheirRawText)
{
    // In the block form the braces are counted, but those inside quotes or behind a double dash
    // are not, so the block closes at the brace on the second line. The line form runs to the line
    // end, keeping its comment and losing trailing blanks. An equals sign has no special meaning
    // after a lua name and stays in the text.
    const char* pszText =
        "lua init { if (x) { y = '}' } -- a } here\n }\n"
        "lua line return f(1) -- tail  \n"
        "lua eq = 3\n"
        "after = 1";
    EXPECT_EQ(Parse(pszText), "lua init = str( if (x) { y = '}' } -- a } here\n ) lua line = str(return f(1) -- tail) "
                              "lua eq = str(= 3) after = int(1)");
    EXPECT_TRUE(m_Sink.m_Reports.empty());
}

TEST_F(DataTreeParserTest, ReferencesAreReadAndResolved)
{
    const char* pszText =
        "a = 3 { d = 1; private p = 2 }\n"
        "b : a\n"
        "v : a !V\n"
        "t : a ! t\n"
        "live :: a\n"
        "path : a.d\n";
    // After parsing, the entries only hold a path and flags. These are checked before resolving
    // fills in values and children.
    Parse(pszText);
    EXPECT_TRUE(m_Sink.m_Reports.empty());
    ASSERT_NE(Item("b"), nullptr);
    ASSERT_NE(Item("b")->m_pReference, nullptr);
    EXPECT_EQ(Item("b")->m_pReference->m_uFlags, 0u);
    EXPECT_EQ(Item("v")->m_pReference->m_uFlags, static_cast<uint8_t>(VARREF_NO_VALUE));
    EXPECT_EQ(Item("t")->m_pReference->m_uFlags, static_cast<uint8_t>(VARREF_NO_CHILDREN));
    EXPECT_EQ(Item("live")->m_pReference->m_uFlags, static_cast<uint8_t>(VARREF_LIVE));
    EXPECT_EQ(Item("path")->m_pReference->m_Path.size(), 2u);

    EXPECT_TRUE(Tree().ResolveReferences());
    // The private child p stays in a and is not inherited. With !V entry v gets children but no
    // value, with !t entry t gets the value but no children, and live keeps a reference instead of
    // a copied 3.
    EXPECT_EQ(DescribeTree(Tree()),
              "a = int(3) {d = int(1) private p = int(2)} b = int(3) {d = int(1)} v {d = int(1)} "
              "t = int(3) live = ref(3) {d = int(1)} path = int(1)");
    // A live reference reads through to its target.
    int iValue = 0;
    EXPECT_TRUE(Item("live")->m_pValue->GetInt(&iValue));
    EXPECT_EQ(iValue, 3);
}

TEST_F(DataTreeParserTest, DefaultReferenceInsideAReferringBlock)
{
    Parse("a { x = 1 }\nb : a { x : }\nc :\n");
    ASSERT_EQ(m_Sink.m_Reports.size(), 1u);
    EXPECT_NE(m_Sink.m_Reports[0].find("test.dt(3): c: Invalid default reference"), std::string::npos)
        << m_Sink.m_Reports[0];
}

TEST_F(DataTreeParserTest, ErrorsNameFileLinePathAndPosition)
{
    struct TCase
    {
        const char* m_pszName;
        const char* m_pszText;
        const char* m_pszTree;
        const char* m_pszReport;
    };
    // A report holds source, line, entry path and message, then the source line and a caret. For
    // an open quote the caret stands just past the line end: a = "open has 9 characters, so 9
    // spaces precede it. When the name itself is unfinished, the path names the enclosing block x.
    // Two bad characters in a row give one report, and parsing goes on after each error.
    const TCase aCases[] = {
        {"invalid_start_reported_once", "a = 1\n@@ b = 2", "a = int(1) b = int(2)",
         "test.dt(2): Invalid entry start, skipped to first valid\n@@ b = 2\n^"},
        {"open_quoted_value", "a = \"open\nb = 1", "a = text(open) b = int(1)",
         "test.dt(1): a: End of line reached in quoted value\na = \"open\n         ^"},
        {"open_quoted_name", "x { \"ab = 1\n}", "x {ab = 1}",
         "test.dt(1): x: End of line reached in quoted value\nx { \"ab = 1\n           ^"},
        {"bad_reference_type", "a = 1\nb : a !q", "a = int(1) b q",
         "test.dt(2): b: Invalid reference type - ignored\nb : a !q\n       ^"},
    };
    for (const TCase& c : aCases)
    {
        SCOPED_TRACE(c.m_pszName);
        // Parse keeps old reports, and each case must see exactly its own one.
        m_Sink.m_Reports.clear();
        EXPECT_EQ(Parse(c.m_pszText), c.m_pszTree);
        ASSERT_EQ(m_Sink.m_Reports.size(), 1u);
        EXPECT_EQ(m_Sink.m_Reports[0], c.m_pszReport);
    }
    EXPECT_TRUE(g_DataTreeBoxes.empty());
}

TEST_F(DataTreeParserTest, LongValuesAreCutAt1023Characters)
{
    const std::string value(1500, 'w');
    // The value is 477 characters over the limit. The cut must not disturb the entry on the next
    // line, which is looked up at the end.
    Parse("a = " + value + "\nb = 1");
    ASSERT_EQ(m_Sink.m_Reports.size(), 1u);
    EXPECT_NE(m_Sink.m_Reports[0].find("a: Value too long, truncated"), std::string::npos);
    ASSERT_NE(Item("a"), nullptr);
    ASSERT_NE(Item("a")->m_pValue, nullptr);
    EXPECT_EQ(std::string(Item("a")->m_pValue->ToValueText().GetText()), value.substr(0, 1023));
    EXPECT_NE(Item("b"), nullptr);
}

TEST_F(DataTreeParserTest, SourceTagOnEveryTopLevelEntry)
{
    // Parse always passes an empty source id, so this test builds its tree by hand.
    m_spTree = CQVarObjectPtr(new CQVarTree);
    const std::string text = "a = 1 { c = 2 }\nb\n";
    const CQSID sidSource("%source%");
    ParseDataTreeText(Tree(), text.data(), text.size(), "data/db/units/a.dt", sidSource, &m_Sink);
    ASSERT_EQ(Tree().GetItemCount(), 2);
    for (const char* pszName : {"a", "b"})
    {
        TVarTreeItem* pItem = Item(pszName);
        // Entry b has no block in the text, so its subtree exists only to carry the tag.
        ASSERT_NE(pItem->m_pSubtree, nullptr) << pszName;
        TVarTreeItem* pTag = pItem->m_pSubtree->FindChild(sidSource);
        ASSERT_NE(pTag, nullptr) << pszName;
        EXPECT_EQ(DescribeValue(pTag->m_pValue), "str(data/db/units/a.dt)");
    }
    // Nested entries carry no tag.
    EXPECT_EQ(Item("a")->m_pSubtree->FindChild(CQSID("c"))->m_pSubtree, nullptr);
}

TEST_F(DataTreeParserTest, OneEntryAtATime)
{
    m_spTree = CQVarObjectPtr(new CQVarTree);
    // The cursor is passed by reference and moves past each entry read. The leading semicolon is
    // skipped as an empty entry, and the last brace matches nothing.
    const char* pszCursor = "; a = 1; b { c = 2 } }";
    TVarTreeItem* pFirst = ParseDataTreeEntry(Tree(), pszCursor);
    ASSERT_NE(pFirst, nullptr);
    // The owner is set by the parser, but the entry joins the tree only when the caller adds it.
    EXPECT_EQ(pFirst->m_pOwnerTree, &Tree());
    Tree().AddChild(pFirst);
    TVarTreeItem* pSecond = ParseDataTreeEntry(Tree(), pszCursor);
    ASSERT_NE(pSecond, nullptr);
    Tree().AddChild(pSecond);
    EXPECT_EQ(ParseDataTreeEntry(Tree(), pszCursor), nullptr);
    // At an unmatched brace the result is null and the cursor rests on the brace itself, not
    // behind it.
    EXPECT_STREQ(pszCursor, "}");
    EXPECT_EQ(DescribeTree(Tree()), "a = int(1) b {c = int(2)}");
}

TEST_F(DataTreeParserTest, ALoadShowsOneSummaryBox)
{
    CDataParseReport report;
    CQVarObjectPtr spTree(new CQVarTree);
    CQVarTree& tree = static_cast<CQVarTree&>(*spTree);
    const std::string first = "a = 1\n@ b = 2";
    const std::string second = "c = \"open\nd : e !x";
    ParseDataTreeText(tree, first.data(), first.size(), "data/db/one.dt", CQSID(), &report);
    ParseDataTreeText(tree, second.data(), second.size(), "data/db/two.dt", CQSID(), &report);
    // One bad start in the first text, plus an open quote and a bad reference type in the second.
    // The unknown target e adds nothing, because references are not resolved here.
    EXPECT_EQ(report.GetErrorCount(), 3);
    EXPECT_TRUE(g_DataTreeBoxes.empty());
    report.ShowSummary();
    ASSERT_EQ(g_DataTreeBoxes.size(), 1u);
    // A find backwards from position 0 that returns 0 means the text starts with this prefix.
    EXPECT_EQ(g_DataTreeBoxes[0].rfind("Data Parse Error!|3 parse errors", 0), 0u) << g_DataTreeBoxes[0];
    EXPECT_NE(g_DataTreeBoxes[0].find("data/db/one.dt(2): Invalid entry start"), std::string::npos);
    // Nothing more to show until the next load reports.
    report.ShowSummary();
    EXPECT_EQ(g_DataTreeBoxes.size(), 1u);
}

TEST_F(DataTreeParserTest, TwoThreadsParseAtOnce)
{
    std::string text;
    for (int i = 0; i < 300; ++i)
    {
        text += "unit u" + std::to_string(i) + " : base { hp = " + std::to_string(i) + "; speed = 1." +
                std::to_string(i % 10) + "; name = \"Unit " + std::to_string(i) + "\"; tag = 'thread tag " +
                std::to_string(i % 7) + "'; rect = 1,2,3x4 }\n";
    }
    text += "bad @ entry\nbase = 1 { lua init { f(1) } }\nghost : missing_base\n";

    struct TResult
    {
        std::string m_strTree;
        std::vector<std::string> m_Reports;
    };
    // The threads share only the constant text; tree and sink are new in each round. Each round
    // overwrites the result, so the last of the five is compared.
    auto parseAll = [&text](TResult& result) {
        for (int iRound = 0; iRound < 5; ++iRound)
        {
            CRecordingParseSink sink;
            CQVarObjectPtr spTree(new CQVarTree);
            CQVarTree& tree = static_cast<CQVarTree&>(*spTree);
            ParseDataTreeText(tree, text.data(), text.size(), "data/db/threads.dt", CQSID(), &sink);
            ResolveDataTreeReferences(tree, &sink);
            result.m_strTree = DescribeTree(tree);
            result.m_Reports = sink.m_Reports;
        }
    };
    TResult first, second;
    std::thread other([&] { parseAll(second); });
    parseAll(first);
    other.join();

    // This run starts after the join and gives the single-threaded result that both threads must
    // match.
    TResult alone;
    parseAll(alone);
    EXPECT_EQ(first.m_strTree, alone.m_strTree);
    EXPECT_EQ(second.m_strTree, alone.m_strTree);
    EXPECT_EQ(first.m_Reports, alone.m_Reports);
    EXPECT_EQ(second.m_Reports, alone.m_Reports);
    ASSERT_EQ(alone.m_Reports.size(), 2u);
    EXPECT_EQ(alone.m_Reports[0].rfind("data/db/threads.dt(301): Invalid entry start", 0), 0u)
        << alone.m_Reports[0];
    // Resolving works on the tree, and this report names the entry but no file or line.
    EXPECT_EQ(alone.m_Reports[1], "ghost: Unresolved reference: missing_base");
    EXPECT_TRUE(g_DataTreeBoxes.empty());
    // For i = 299 the speed is 1.9, printed as its nearest float, the tag number is 299 % 7 = 5,
    // and the rect ends at 1+3=4 and 2+4=6. The value 1 and the lua entry are inherited from base.
    EXPECT_NE(alone.m_strTree.find("unit u299 = int(1) {hp = int(299) speed = fixp(1.89999998) name = text(Unit "
                                   "299) tag = str(thread tag 5) rect = lrect(1,2,4,6) lua init = str( f(1) )}"),
              std::string::npos);
}

TEST_F(DataTreeParserTest, HostileTextsStayBounded)
{
    // Blocks nested deeper than the parser goes are passed over whole.
    std::string deep = "a {";
    // The braces balance, so the parser can find the real end of a and still read the entry after
    // it.
    deep.append(100000, '{');
    deep.append(100000, '}');
    deep.append("} after = 1");
    Parse(deep);
    ASSERT_EQ(m_Sink.m_Reports.size(), 1u);
    EXPECT_NE(m_Sink.m_Reports[0].find("Blocks nested too deep, skipped"), std::string::npos);
    EXPECT_NE(Item("after"), nullptr);

    // Each level inherits the one before twice: without a bound, 2^40 items.
    m_Sink.m_Reports.clear();
    std::string doubling = "l0 { x = 1 }\n";
    char szLine[96];
    for (int i = 1; i <= 40; ++i)
    {
        std::snprintf(szLine, sizeof szLine, "l%d { p : l%d; q : l%d }\n", i, i - 1, i - 1);
        doubling.append(szLine);
    }
    Parse(doubling);
    // The item counter is global, so only its growth during resolving is measured.
    const int nItemsBefore = g_nVarTreeItems.load();
    EXPECT_FALSE(ResolveDataTreeReferences(Tree(), &m_Sink));
    EXPECT_LT(g_nVarTreeItems.load() - nItemsBefore, 4000000);
    ASSERT_FALSE(m_Sink.m_Reports.empty());
    EXPECT_NE(m_Sink.m_Reports[0].find("Too many inherited items, children not copied"), std::string::npos)
        << m_Sink.m_Reports[0];

    // A chain of references longer than the resolver recurses is cut.
    m_Sink.m_Reports.clear();
    std::string chain;
    // Each entry refers to the next one, so resolving c0 first would have to follow 3000 links to
    // reach the value 7.
    for (int i = 0; i < 3000; ++i)
    {
        std::snprintf(szLine, sizeof szLine, "c%d : c%d\n", i, i + 1);
        chain.append(szLine);
    }
    chain.append("c3000 = 7\n");
    Parse(chain);
    EXPECT_FALSE(ResolveDataTreeReferences(Tree(), &m_Sink));
    ASSERT_FALSE(m_Sink.m_Reports.empty());
    EXPECT_NE(m_Sink.m_Reports[0].find("Reference chain too long"), std::string::npos) << m_Sink.m_Reports[0];
    // One overlong chain must not produce a report for each of its thousands of entries.
    EXPECT_LE(m_Sink.m_Reports.size(), 4u);
    EXPECT_EQ(DescribeValue(Item("c3000")->m_pValue), "int(7)");
    EXPECT_TRUE(g_DataTreeBoxes.empty());
}
