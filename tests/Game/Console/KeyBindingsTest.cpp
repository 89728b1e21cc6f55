// Key bindings and the console key on a started game: the command files of
// the start-up, the bound keys' events, and the console key's toggle above
// the interface.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Src/Game/Console/CBindEvents.h"
#include "Src/Game/Console/CGameConsole.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarList.h"
#include "library/shell/CQInput.h"
#include "tests/Game/App/GameAppFixture.h"

namespace
{
// The arguments of the ct_bound runs, in order. The list outlives a test, so SetUp clears it.
std::vector<std::string> s_Bound;

class TestBoundCommand : public CQConsole::CCommand
{
public:
    TestBoundCommand() : CCommand("ct_bound", nullptr) {}
    void OnExecute(CQConsole*, const char* pszArgs) override { s_Bound.push_back(pszArgs); }
};
// Constructing this one object is all the tests do to make "ct_bound" a known command.
TestBoundCommand s_BoundCommand;

// Records the key events it sees and lets them pass on.
class RecordingHandler : public CQEventHandler
{
public:
    RecordingHandler(CQEventManager* pManager, int iPriority) : m_pManager(pManager)
    {
        // The manager is given the address of m_uCategory, not its value, and the destructor
        // passes the same address. The member therefore has to live as long as the registration.
        m_pManager->AddHandler(this, &m_uCategory, iPriority);
    }
    ~RecordingHandler() override { m_pManager->RemoveHandler(this, &m_uCategory); }
    bool OnEvent(CQEvent* pEvent) override
    {
        // The cast relies on the registration above: the handler signs up for the key category,
        // whose events the tests send as CQInput::CEvent.
        m_Seen.push_back({pEvent->GetId(), static_cast<CQInput::CEvent*>(pEvent)->m_iKeyCode});
        return true;
    }
    int Count(uint32_t uId, int iKey) const
    {
        return static_cast<int>(std::count(m_Seen.begin(), m_Seen.end(), std::pair<uint32_t, int>(uId, iKey)));
    }

    CQEventManager* m_pManager;
    // Every key event, not only one code of the category.
    uint32_t m_uCategory = CQInput::KEY_DOWN & EVENT_CATEGORY_MASK;
    std::vector<std::pair<uint32_t, int>> m_Seen;
};

// The keys whose bindings TearDown removes. A test that binds a further key must add its id here,
// or the binding stays on the id for the tests after it.
const char* const s_apszKeyIds[] = {"Tilde", "F2", "F5", "F6", "F7", "##65"};

class KeyBindingsTest : public GameAppFixture
{
protected:
    void SetUp() override
    {
        GameAppFixture::SetUp();
        s_Bound.clear();
        // Written before the start, because the tests call InitApp themselves. That also lets a
        // test put its own files in place first.
        WriteSettings("start_fullscreen = 0\nrect_windowed = 0, 0, 640x480\n");
    }
    void TearDown() override
    {
        for (const char* pszId : s_apszKeyIds)
        {
            // With false no list is created for a key that has none, so the result can be null.
            if (CQVarList* pList = CQSID(pszId).GetProperties<CQVarList>(false))
                pList->RemoveVar(CQSID("bind"));
        }
        GameAppFixture::TearDown();
    }

    // The id is taken by non-const reference because the event's constructor wants its address.
    // The event lives on the stack for the length of the delivery.
    void Key(uint32_t& ruId, int iCode, uint32_t uFlags = 0)
    {
        CQInput::CEvent event(&ruId, iCode);
        event.m_uFlags = uFlags;
        m_pApp->GetEventManager()->Deliver(&event);
    }
    static bool Printed(const char* pszLine)
    {
        const auto& lines = g_pGameConsole->GetOutputLines();
        return std::any_of(lines.begin(), lines.end(), [&](const CQString& s) { return s.Equals(pszLine); });
    }
};

const int KEY_F2 = CQInput::ParseKeyText("F2");
const int KEY_F6 = CQInput::ParseKeyText("F6");
const int KEY_F7 = CQInput::ParseKeyText("F7");
}  // namespace

TEST_F(KeyBindingsTest, StartUpRunsTheConfigurationAndGoesOnWithoutABindingsFile)
{
    InitApp();
    ASSERT_NE(g_pGameConsole, nullptr);
    EXPECT_TRUE(Printed("\"bindings.cfg\" file not found!"));
    EXPECT_STREQ(GetKeyBinding(CQSIDLookup("Tilde")).GetText(), "console");
    EXPECT_EQ(g_pGameConsole->GetConsoleKey(), CQInput::KEY_TILDE);
    // The file's text was run like a typed line.
    EXPECT_TRUE(Printed("> bind Tilde console"));
}

TEST_F(KeyBindingsTest, ThePlayersBindingsFileRunsAfterTheConfiguration)
{
    // Both kinds of line end separate the commands. Tilde is bound again on purpose: "ct_bound
    // tilde" can replace the configuration's "console" only if this file runs later.
    m_Dir.Write("Cfg/bindings.cfg", "bind F5 ct_bound five\r\nbind Tilde ct_bound tilde\n");
    InitApp();
    EXPECT_FALSE(Printed("\"bindings.cfg\" file not found!"));
    EXPECT_STREQ(GetKeyBinding(CQSIDLookup("F5")).GetText(), "ct_bound five");
    EXPECT_STREQ(GetKeyBinding(CQSIDLookup("Tilde")).GetText(), "ct_bound tilde");
}

TEST_F(KeyBindingsTest, ABoundKeyRunsOnEveryKeyDownAndKeepsItsEventsFromLaterHandlers)
{
    InitApp();
    // Priority 1001 stands before the bindings and -2 behind them, so the two recorders show what
    // a bound key lets through on either side.
    RecordingHandler interface(m_pApp->GetEventManager(), 1001);
    RecordingHandler below(m_pApp->GetEventManager(), -2);
    g_pGameConsole->Execute("bind F6 ct_bound six", nullptr);

    // Held down: the input repeats key-downs.
    for (int i = 0; i < 3; ++i)
        Key(CQInput::KEY_DOWN, KEY_F6);
    Key(CQInput::KEY_CHAR, KEY_F6);
    Key(CQInput::KEY_UP, KEY_F6);
    // Three runs for three key-downs: the character and the key-up run nothing, yet they are kept
    // from the later handler too.
    EXPECT_EQ(s_Bound, (std::vector<std::string>{"six", "six", "six"}));
    EXPECT_TRUE(below.m_Seen.empty());
    EXPECT_EQ(interface.Count(CQInput::KEY_DOWN, KEY_F6), 3);

    Key(CQInput::KEY_DOWN, KEY_F7);
    Key(CQInput::KEY_UP, KEY_F7);
    EXPECT_EQ(below.Count(CQInput::KEY_DOWN, KEY_F7), 1);
    EXPECT_EQ(below.Count(CQInput::KEY_UP, KEY_F7), 1);
    EXPECT_EQ(s_Bound.size(), 3u);

    // With a modifier held the name is another one.
    Key(CQInput::KEY_DOWN, KEY_F6, CQInput::FLAG_SHIFT);
    // The count is 1 because the three plain key-downs of F6 before it did not get this far.
    EXPECT_EQ(below.Count(CQInput::KEY_DOWN, KEY_F6), 1);
    EXPECT_EQ(s_Bound.size(), 3u);
}

TEST_F(KeyBindingsTest, AKeyWithoutANameIsLookedUpWithASecondNumberSign)
{
    InitApp();
    RecordingHandler below(m_pApp->GetEventManager(), -2);
    // The text "#65" is the id of key 65's name; "#65" alone is the number.
    CQSID("##65").GetProperties<CQVarList>(true)->SetVar(CQSID("bind"), str(CQString("ct_bound raw")));
    // The line was written straight into the id's property list, without the bind command, so the
    // lookup at the key-down has to read that list.
    Key(CQInput::KEY_DOWN, 65);
    EXPECT_EQ(s_Bound, (std::vector<std::string>{"raw"}));
    EXPECT_TRUE(below.m_Seen.empty());
}

TEST_F(KeyBindingsTest, TheConsoleKeyTogglesTheWindowAboveTheInterfaceAndTheBindings)
{
    InitApp();
    RecordingHandler interface(m_pApp->GetEventManager(), 1001);
    // Bound to another line, Tilde stays the console key.
    g_pGameConsole->Execute("bind Tilde ct_bound tilde", nullptr);
    ASSERT_FALSE(g_pGameConsole->IsWindowOpen());

    Key(CQInput::KEY_DOWN, CQInput::KEY_TILDE);
    EXPECT_TRUE(g_pGameConsole->IsWindowOpen());
    Key(CQInput::KEY_DOWN, CQInput::KEY_TILDE);
    EXPECT_FALSE(g_pGameConsole->IsWindowOpen());
    // The toggle stands above priority 1001 and consumes both key-downs, so neither the interface
    // nor Tilde's own bound line gets them.
    EXPECT_EQ(interface.Count(CQInput::KEY_DOWN, CQInput::KEY_TILDE), 0);
    EXPECT_TRUE(s_Bound.empty());
    // Only the key-down is the toggle's.
    Key(CQInput::KEY_UP, CQInput::KEY_TILDE);
    EXPECT_EQ(interface.Count(CQInput::KEY_UP, CQInput::KEY_TILDE), 1);
    EXPECT_FALSE(g_pGameConsole->IsWindowOpen());

    g_pGameConsole->Execute("bind F2 console", nullptr);
    // Binding "console" moves the console key to F2, whereas binding Tilde to another line above
    // did not take the role from it.
    EXPECT_EQ(g_pGameConsole->GetConsoleKey(), KEY_F2);
    Key(CQInput::KEY_DOWN, KEY_F2);
    EXPECT_TRUE(g_pGameConsole->IsWindowOpen());
    Key(CQInput::KEY_DOWN, KEY_F2);
    EXPECT_FALSE(g_pGameConsole->IsWindowOpen());
    EXPECT_EQ(interface.Count(CQInput::KEY_DOWN, KEY_F2), 0);

    // Tilde is an ordinary bound key now.
    Key(CQInput::KEY_DOWN, CQInput::KEY_TILDE);
    EXPECT_FALSE(g_pGameConsole->IsWindowOpen());
    // This is the first Tilde key-down to reach the interface; the two earlier ones ended at the
    // toggle.
    EXPECT_EQ(interface.Count(CQInput::KEY_DOWN, CQInput::KEY_TILDE), 1);
    EXPECT_EQ(s_Bound, (std::vector<std::string>{"tilde"}));
}
