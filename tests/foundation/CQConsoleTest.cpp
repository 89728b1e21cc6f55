/*
 * Feeds command lines to a console and compares the calls that come out with expected lists. Test
 * commands register in a process-wide table and log to s_Calls, while a recording console keeps
 * printed text in m_Lines. Aliases are process-wide too, so the fixture clears the log before a
 * test and removes aliases after it. The cases go from splitting lines, through alias expansion
 * and its limits, to error reports, input redirection and the size of the command table.
 */
#include "library/foundation/CQConsole.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "library/foundation/CQString.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarList.h"

namespace
{
// Every test command appends "name(arguments)" here.
std::vector<std::string> s_Calls;

class CQTestCommand : public CQConsole::CCommand
{
public:
    using CCommand::CCommand;
    void OnExecute(CQConsole*, const char* pszArgs) override
    {
        s_Calls.push_back(std::string(GetName().GetTextPointer()) + "(" + pszArgs + ")");
    }
};

class CQRecordingConsole : public CQConsole
{
public:
    void Print(const char* pszText) override { m_Lines.push_back(pszText); }
    std::vector<std::string> m_Lines;
};

// Receives the input while it is set as the redirect target.
class CQRedirectTarget : public CQConsole::CCommand
{
public:
    CQRedirectTarget() : CCommand("ct_redirect_target", nullptr) {}
    void OnExecute(CQConsole*, const char* pszArgs) override { m_Inputs.push_back(pszArgs); }
    std::vector<std::string> m_Inputs;
};

class CQConsoleTest : public testing::Test
{
protected:
    void SetUp() override { s_Calls.clear(); }
    void TearDown() override
    {
        // A null text removes an alias. Aliases hang on the name's id and outlast m_Console, so a
        // name left out here would keep its alias in later tests; the ct_chain names are removed
        // by the test that sets them.
        for (const char* pszName : {"ct_x", "ct_loop", "ct_ping", "ct_pong", "ct_echo", "ct_fan"})
            CQConsole::SetAlias(nullptr, CQSID(pszName));
    }

    CQRecordingConsole m_Console;
};

struct TLineCase
{
    const char* pszLine;
    bool bResult;
    std::vector<std::string> calls;
};
}  // namespace

TEST_F(CQConsoleTest, LinesSplitIntoCommandsAtSeparatorsAndBrackets)
{
    // Brackets are counted by depth, whatever their kind. In {ct_echo [x}] the depth goes 1, 2, 1,
    // 0, so the last ] closes the command and [x} is the argument. In [ ct_echo {x] ; ct_b it goes
    // 1, 2, 1 and never reaches 0, so the separator becomes part of the argument. Quotes and
    // backslashes do not protect a semicolon: "a;b" is cut in two, and the second piece is an
    // unknown command, which makes the result false while ct_a still runs.
    const TLineCase aCases[] = {
        {"ct_a;ct_b", true, {"ct_a()", "ct_b()"}},
        {"ct_a\nct_b", true, {"ct_a()", "ct_b()"}},
        {"ct_a\r\n  ct_b 1\r\n", true, {"ct_a()", "ct_b(1)"}},
        {";;ct_a;;", true, {"ct_a()"}},
        {"ct_a; ", true, {"ct_a()"}},
        {"ct_a; ct_unknown; ct_b", false, {"ct_a()", "ct_b()"}},
        {"ct_echo   arg  ", true, {"ct_echo(arg)"}},
        {"ct_echo a\tb  c", true, {"ct_echo(a\tb  c)"}},
        {"(ct_echo a; b)", true, {"ct_echo(a; b)"}},
        {"(ct_echo (a; b) c); ct_a", true, {"ct_echo((a; b) c)", "ct_a()"}},
        {"{ct_echo [x}] ; ct_b", true, {"ct_echo([x})", "ct_b()"}},
        {"[ ct_echo {x] ; ct_b", true, {"ct_echo({x] ; ct_b)"}},
        {"(ct_echo open", true, {"ct_echo(open)"}},
        {"ct_echo \"a;b\" \\;ct_a", false, {"ct_echo(\"a)", "ct_a()"}},
        {"", true, {}},
    };
    for (const TLineCase& c : aCases)
    {
        s_Calls.clear();
        EXPECT_EQ(m_Console.Execute(c.pszLine, nullptr), c.bResult) << c.pszLine;
        EXPECT_EQ(s_Calls, c.calls) << c.pszLine;
    }
}

TEST_F(CQConsoleTest, BoundedInputStopsAtItsEnd)
{
    const char* pszText = "ct_echo abcdef;ct_a";
    // The end pointer is exclusive: "ct_echo " takes 8 characters, so 10 leaves "ab" as the
    // argument and ct_a is out of reach.
    EXPECT_TRUE(m_Console.Execute(pszText, pszText + 10));
    EXPECT_EQ(s_Calls, (std::vector<std::string>{"ct_echo(ab)"}));

    s_Calls.clear();
    EXPECT_TRUE(m_Console.Execute(pszText, pszText + std::strlen(pszText)));
    EXPECT_EQ(s_Calls, (std::vector<std::string>{"ct_echo(abcdef)", "ct_a()"}));
}

TEST_F(CQConsoleTest, AliasesExpandWithTheirArgumentsAndLiveInTheIdsProperties)
{
    CQSID sidX("ct_x");
    CQConsole::SetAlias("ct_echo 1; ct_echo 2", sidX);
    EXPECT_STREQ(CQConsole::GetAlias(sidX).GetText(), "ct_echo 1; ct_echo 2");
    // The arguments go behind the alias text as a whole, giving "ct_echo 1; ct_echo 2 3", so just
    // the last command sees the 3.
    EXPECT_TRUE(m_Console.Execute("ct_x 3", nullptr));
    EXPECT_EQ(s_Calls, (std::vector<std::string>{"ct_echo(1)", "ct_echo(2 3)"}));

    // The alias is the "alias" variable of the id's list; removing it leaves
    // the list's other variables.
    CQVarList* pList = sidX.GetProperties<CQVarList>(false);
    ASSERT_NE(pList, nullptr);
    CQString stored;
    EXPECT_TRUE(pList->GetStr(stored, CQSID("alias")));
    EXPECT_STREQ(stored.GetText(), "ct_echo 1; ct_echo 2");
    pList->SetVar(CQSID("ct_note"), str(CQString("kept")));
    CQConsole::SetAlias(nullptr, sidX);
    EXPECT_TRUE(CQConsole::GetAlias(sidX).IsEmpty());
    EXPECT_TRUE(pList->HasVar(CQSID("ct_note")));
    EXPECT_FALSE(m_Console.Execute("ct_x", nullptr));

    // Names without a property list have no alias.
    EXPECT_TRUE(CQConsole::GetAlias(CQSID()).IsEmpty());
    EXPECT_TRUE(CQConsole::GetAlias(CQSID::FromNumber(7)).IsEmpty());
    EXPECT_TRUE(CQConsole::GetAlias(CQSID("ct_never_aliased")).IsEmpty());

    // An alias beats the command of its name, and may call that command.
    CQConsole::SetAlias("ct_echo wrapped", CQSID("ct_echo"));
    s_Calls.clear();
    // Inside its own expansion the name is not replaced again, so "ct_echo wrapped z" reaches the
    // command.
    EXPECT_TRUE(m_Console.Execute("ct_echo z; ct_a", nullptr));
    EXPECT_EQ(s_Calls, (std::vector<std::string>{"ct_echo(wrapped z)", "ct_a()"}));
}

TEST_F(CQConsoleTest, AliasLoopsEndAndFail)
{
    CQConsole::SetAlias("ct_loop", CQSID("ct_loop"));
    EXPECT_FALSE(m_Console.Execute("ct_loop", nullptr));

    CQConsole::SetAlias("ct_pong; ct_echo ping", CQSID("ct_ping"));
    CQConsole::SetAlias("ct_ping; ct_echo pong", CQSID("ct_pong"));
    EXPECT_FALSE(m_Console.Execute("ct_ping; ct_a", nullptr));
    // ct_ping opens ct_pong, whose own ct_ping is not expanded again and fails. The rest still
    // runs from the inside out: pong, ping, then ct_a, which follows the alias on the line.
    EXPECT_EQ(s_Calls, (std::vector<std::string>{"ct_echo(pong)", "ct_echo(ping)", "ct_a()"}));

    // Each expansion calls itself ten times: without a stop this never ends.
    CQConsole::SetAlias("ct_fan;ct_fan;ct_fan;ct_fan;ct_fan;ct_fan;ct_fan;ct_fan;ct_fan;ct_fan", CQSID("ct_fan"));
    EXPECT_FALSE(m_Console.Execute("ct_fan", nullptr));

    // The console is usable afterwards.
    s_Calls.clear();
    EXPECT_TRUE(m_Console.Execute("ct_a", nullptr));
    EXPECT_EQ(s_Calls, (std::vector<std::string>{"ct_a()"}));
}

TEST_F(CQConsoleTest, ExponentialAliasChainsStopAtTheCommandCap)
{
    // ct_chain0 doubles into ct_chain1 ... ct_chain23, which runs ct_a:
    // 2^24 calls of ct_a without a cap.
    const int iLinks = 24;
    for (int i = 0; i < iLinks; ++i)
    {
        std::string next = i + 1 < iLinks ? "ct_chain" + std::to_string(i + 1) : "ct_a";
        CQConsole::SetAlias((next + ";" + next).c_str(), CQSID(("ct_chain" + std::to_string(i)).c_str()));
    }
    EXPECT_FALSE(m_Console.Execute("ct_chain0; ct_b", nullptr));
    // Some ct_a calls do run before the cap is hit. It ends the whole line and not just the alias,
    // hence no ct_b.
    EXPECT_GT(s_Calls.size(), 0u);
    EXPECT_LT(s_Calls.size(), static_cast<size_t>(CONSOLE_MAX_COMMANDS_PER_EXECUTE));
    EXPECT_EQ(std::count(s_Calls.begin(), s_Calls.end(), "ct_b()"), 0);

    // The cap holds per line: the next line runs in full.
    s_Calls.clear();
    EXPECT_TRUE(m_Console.Execute("ct_a; ct_b", nullptr));
    EXPECT_EQ(s_Calls, (std::vector<std::string>{"ct_a()", "ct_b()"}));
    for (int i = 0; i < iLinks; ++i)
        CQConsole::SetAlias(nullptr, CQSID(("ct_chain" + std::to_string(i)).c_str()));
}

TEST_F(CQConsoleTest, ReportAndPrintfGoThroughPrint)
{
    m_Console.ExecuteAndReport("ct_a; ct_b");
    EXPECT_TRUE(m_Console.m_Lines.empty());
    // One failed command is enough for the message, even with a known command on the same line.
    m_Console.ExecuteAndReport("ct_a; ct_unknown");
    EXPECT_EQ(m_Console.m_Lines, (std::vector<std::string>{"Unrecognised command"}));
    m_Console.Printf("%s=%d", "level", 42);
    EXPECT_EQ(m_Console.m_Lines.back(), "level=42");
}

TEST_F(CQConsoleTest, RedirectTargetGetsTheRestOfTheInputAsATerminatedText)
{
    CQRedirectTarget target;
    int iData = 0;
    m_Console.SetRedirect(&target, &iData);
    EXPECT_EQ(m_Console.GetRedirectData(), &iData);
    const char* pszText = "ct_a; more text;ct_b";
    // 15 is the length of "ct_a; more text", so the bound falls inside the literal and the target
    // needs a terminated copy to see the right end. The two commands in range give two calls:
    // first the text after ct_a, with its leading space, then an empty text because nothing
    // follows the second.
    EXPECT_TRUE(m_Console.Execute(pszText, pszText + 15));
    EXPECT_TRUE(s_Calls.empty());
    EXPECT_EQ(target.m_Inputs, (std::vector<std::string>{" more text", ""}));

    target.m_Inputs.clear();
    EXPECT_TRUE(m_Console.Execute("ct_a;ct_b", nullptr));
    EXPECT_EQ(target.m_Inputs, (std::vector<std::string>{"ct_b", ""}));

    m_Console.SetRedirect(nullptr, nullptr);
    EXPECT_TRUE(m_Console.Execute("ct_a", nullptr));
    EXPECT_EQ(s_Calls, (std::vector<std::string>{"ct_a()"}));
}

TEST_F(CQConsoleTest, TableTakesAtMost1024CommandsAndForgetsDestroyedOnes)
{
    EXPECT_NE(CQConsole::FindCommand(CQSID("ct_echo")), nullptr);
    EXPECT_EQ(CQConsole::FindCommand(CQSID()), nullptr);

    int iStart = CQConsole::GetCommandCount();
    std::vector<std::unique_ptr<CQTestCommand>> extra;
    // The fillers share one name, and duplicates still take a slot each, so the loop ends exactly
    // at the limit.
    while (CQConsole::GetCommandCount() < CONSOLE_MAX_COMMANDS)
        extra.push_back(std::make_unique<CQTestCommand>("ct_filler", nullptr));
    CQTestCommand overflow("ct_overflow", nullptr);
    EXPECT_FALSE(overflow.IsRegistered());
    EXPECT_EQ(CQConsole::GetCommandCount(), CONSOLE_MAX_COMMANDS);
    EXPECT_FALSE(m_Console.Execute("ct_overflow", nullptr));

    // overflow is still alive here, so the count falling back to iStart also shows that it does
    // not move into a freed slot.
    extra.clear();
    EXPECT_EQ(CQConsole::GetCommandCount(), iStart);
    EXPECT_EQ(CQConsole::FindCommand(CQSID("ct_filler")), nullptr);
    EXPECT_TRUE(m_Console.Execute("ct_a; ct_b; ct_echo x", nullptr));
}

namespace
{
// Constructed at program start, so these commands are in the table for the tests above and are
// part of iStart. ct_unknown must stay unregistered, since tests rely on it failing.
CQTestCommand s_CommandA("ct_a", "test command a");
CQTestCommand s_CommandB("ct_b", "test command b");
CQTestCommand s_CommandEcho("ct_echo", "records its arguments");
}  // namespace
