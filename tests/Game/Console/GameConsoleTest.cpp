// The game console's own state: printed lines split at line breaks, newest
// first; the echo of typed lines; the history of typed lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Src/Game/Console/CGameConsole.h"

namespace
{
// Copies the lines in deque order into plain strings, so that a whole list is compared at once and
// a failure prints the texts.
std::vector<std::string> Texts(const std::deque<CQString>& lines)
{
    std::vector<std::string> texts;
    for (const CQString& line : lines)
        texts.push_back(line.GetText());
    return texts;
}
}  // namespace

TEST(GameConsoleTest, PrintedTextsBecomeLinesNewestFirst)
{
    struct TCase
    {
        const char* pszText;
        std::vector<std::string> lines;
    };
    // "\r\n" is one break, while "\r\r" and "\n\r" are two with an empty line between them. A
    // break at the very end opens no further line, so "last\n" is one line. An empty text still
    // prints one empty line.
    const TCase aCases[] = {
        {"one\r\ntwo\nthree", {"three", "two", "one"}},
        {"a\r\rb", {"b", "", "a"}},
        {"a\n\r", {"", "a"}},
        {"last\n", {"last"}},
        {"", {""}},
    };
    for (const TCase& c : aCases)
    {
        CGameConsole console;
        console.Print(c.pszText);
        EXPECT_EQ(Texts(console.GetOutputLines()), c.lines) << c.pszText;
    }
    CGameConsole console;
    console.Print("first");
    console.Printf("%s and %d", "second", 2);
    EXPECT_EQ(Texts(console.GetOutputLines()), (std::vector<std::string>{"second and 2", "first"}));
}

TEST(GameConsoleTest, TypedLinesAreEchoedUnlessQuiet)
{
    CGameConsole console;
    console.ExecuteAndReport("hi");
    EXPECT_EQ(Texts(console.GetOutputLines()), (std::vector<std::string>{"Hello :)", "> hi"}));
    CGameConsole quiet;
    quiet.SetQuiet(true);
    // The semicolon splits the text into two commands run in order. The second one's message is
    // the newer line and stands in front.
    quiet.ExecuteAndReport("hi; ct_no_such_command");
    EXPECT_EQ(Texts(quiet.GetOutputLines()), (std::vector<std::string>{"Unrecognised command", "Hello :)"}));
}

TEST(GameConsoleTest, TheHistoryKeepsARepeatedLineOnce)
{
    CGameConsole console;
    // A line is dropped when it equals the newest entry: the second "a" goes, but the last "a"
    // comes after "b" and is kept.
    for (const char* pszLine : {"a", "a", "b", "a"})
        console.AddToHistory(CQString(pszLine));
    EXPECT_EQ(Texts(console.GetHistory()), (std::vector<std::string>{"a", "b", "a"}));
}

TEST(GameConsoleTest, KeyCommandPrintsTheFirstCharacterAsASignedByte)
{
    struct TCase
    {
        const char* pszLine;
        std::vector<std::string> lines;
    };
    // The byte 0xC3 is 195 unsigned and 195 - 256 = -61 signed. Without an argument nothing is
    // printed.
    const TCase aCases[] = {
        {"key A", {"65"}},
        {"key abc", {"97"}},
        {"key \xC3\xA9", {"-61"}},
        {"key", {}},
    };
    for (const TCase& c : aCases)
    {
        CGameConsole console;
        console.Execute(c.pszLine, nullptr);
        EXPECT_EQ(Texts(console.GetOutputLines()), c.lines) << c.pszLine;
    }
}

TEST(GameConsoleTest, TheOutputListKeepsTheNewestTenThousandLines)
{
    CGameConsole console;
    for (int i = 1; i <= CGameConsole::OUTPUT_LINES_KEPT; ++i)
        console.Printf("line %d", i);
    ASSERT_EQ(console.GetOutputLines().size(), 10000u);
    EXPECT_STREQ(console.GetOutputLines().back().GetText(), "line 1");
    console.Print("line 10001\nline 10002");
    ASSERT_EQ(console.GetOutputLines().size(), 10000u);
    EXPECT_STREQ(console.GetOutputLines().front().GetText(), "line 10002");
    EXPECT_STREQ(console.GetOutputLines().back().GetText(), "line 3");
}
