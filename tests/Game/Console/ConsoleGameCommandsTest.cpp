// The game, network and diagnostics commands on a game application with a
// recording map, queue and cursor: key codes, the transport's statistics,
// voice says, and marks and minimap pings, which allies see and enemies do
// not.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Src/Common/Models/IMapPickGrid.h"
#include "Src/Game/Console/CGameConsole.h"
#include "Src/Game/UI/CGameUI.h"
#include "engine/scene/NiPoint3.h"
#include "library/foundation/CQScalarVariants.h"
#include "tests/Game/App/FakeMapCommands.h"

namespace
{
// Answers the transport questions from its fields, so a test can switch the transport off or
// change the figures between two typed lines. Sent texts are kept as strings in the order they
// arrive.
class TransportQueue : public FakeQueue
{
public:
    bool HasTransport() override { return m_bTransport; }
    void GetTransportStats(TTransportStats& rStats) override { rStats = m_Stats; }
    // Answers 37 only for ALL_PEERS and -1 for a single peer, so "Ping is 37" also proves which
    // peer the command asked about.
    int GetPing(int iPeer) override { return iPeer == ALL_PEERS ? 37 : -1; }
    void SendText(int iPlayer, const char16_t* pszText, uint8_t ucKind, float fX, float fY) override
    {
        // One string holds player, text, kind and position: "2 /gsay 1 1 0,0" is player 2, text
        // "/gsay 1", kind 1 at 0,0. The coordinates are cut to whole numbers.
        m_Texts.push_back(std::to_string(iPlayer) + " " + CQString::FromWide(pszText).GetText() + " " +
                          std::to_string(ucKind) + " " + std::to_string(int(fX)) + "," + std::to_string(int(fY)));
    }

    bool m_bTransport = true;
    TTransportStats m_Stats;
    std::vector<std::string> m_Texts;
};

// A pickable unit whose handle 12 matches an entry of m_Objects in the fixture. A typed mark turns
// the handle into "#h12".
class PickedUnit : public IPickObject
{
public:
    NiAVObject* GetModelRoot() override { return nullptr; }
    const Point3& GetPosition() override { return m_kPosition; }
    float GetBoundingRadius() override { return 1.0f; }
    // Stays 0 even when a test sets m_uState to 1, so the state bits alone make the mark command
    // pass the unit over.
    int IsOutOfPlay() override { return 0; }
    const TClassRecord* GetClassRecord() override { return nullptr; }
    bool GetIntVar(const char*, int&) override { return false; }
    uint32_t GetHandle() override { return m_uHandle; }
    bool IsUnit() override { return m_bUnit; }
    uint32_t GetStateBits() override { return m_uState; }

    Point3 m_kPosition;
    uint32_t m_uHandle = 12;
    bool m_bUnit = true;
    uint32_t m_uState = 0;
};

// The cursor's pick and terrain point are the test's.
class CursorApp : public TestGameApp
{
public:
    using TestGameApp::TestGameApp;
    IPickObject* PickObjectAtCursor(int) override { return m_pPicked; }
    Point3 GetCursorTerrainPoint() override { return m_kTerrain; }

    IPickObject* m_pPicked = nullptr;
    // A point at zero counts as no terrain point: a typed mark with nothing picked then queues
    // nothing.
    Point3 m_kTerrain {0.0f, 0.0f, 0.0f};
};

// Drives commands in two ways: Type enters a line as the player would and returns what it printed,
// while RunEvent runs the event form that the simulation receives. The results are read from the
// recording queue and map.
class ConsoleGameCommandsTest : public GameAppFixture
{
protected:
    void SetUp() override
    {
        GameAppFixture::SetUp();
        const std::string strLine = "-local_dir " + m_Dir.Root() + "/";
        m_pCursorApp = new CursorApp(strLine.c_str());
        // m_pApp owns the application; m_pCursorApp is the same object under its own type, kept to
        // set the pick and the terrain point.
        m_pApp.reset(m_pCursorApp);
        ASSERT_TRUE(m_pApp->Create(nullptr, strLine.c_str()));
        m_Map.m_pQueue = &m_Queue;
        m_pApp->SetMap(&m_Map);
        // Minimap pings are made only while the interface is ready, so the fixture starts with it
        // ready.
        m_UI.SetReady(true);
        m_pApp->SetGameUI(&m_UI);
        // The local player is 1; 2 is an ally, 3 an enemy, 4 has no team.
        m_Commands.m_Factions = {{1, {1, 1}}, {2, {1, 2}}, {3, {2, 3}}, {4, {0, 4}}};
        m_Commands.m_Objects[12] = {{10.0f, 20.0f, 30.0f}, true};
        m_Commands.m_Objects[13] = {{-1.0f, -2.0f, -3.0f}, true};
    }
    void TearDown() override
    {
        // The application holds a plain pointer to the fixture's m_UI, so it is taken away before
        // the base tears the rest down.
        m_pApp->SetGameUI(nullptr);
        GameAppFixture::TearDown();
    }

    // Returns the lines that one typed command printed, oldest first and without its echo. New
    // lines are found by the growth of the log, so this relies on the log not dropping old lines
    // meanwhile.
    std::vector<std::string> Type(const char* pszLine)
    {
        const size_t uBefore = g_pGameConsole->GetOutputLines().size();
        g_pGameConsole->ExecuteAndReport(pszLine);
        const auto& output = g_pGameConsole->GetOutputLines();
        std::vector<std::string> lines;
        // The log keeps the newest line at index 0. If it grew from 10 to 13 lines, the new ones
        // are read at 2, 1 and 0. The test comes before the decrement, so the unsigned index is
        // never used below zero.
        for (size_t i = output.size() - uBefore; i-- > 0;)
            lines.push_back(output[i].GetText());
        // Searching backwards from position 0 can match only at the start, so a "> " later in the
        // line does not count as an echo.
        if (!lines.empty() && lines[0].rfind("> ", 0) == 0)
            lines.erase(lines.begin());
        return lines;
    }
    // The line as its console event runs it inside the simulation step.
    bool RunEvent(const std::string& line)
    {
        const CGameConsole::CEvent event(CQString(line.c_str()));
        m_pApp->EnterDeterministic();
        // The result is held in a variable so that the deterministic section is left before
        // returning.
        const bool bRan = RunConsoleEvent(event, *g_pGameConsole);
        m_pApp->LeaveDeterministic();
        return bRan;
    }
    // Reads the handle stored for a mark, for example 12 after "mark #h12 flag 2".
    int Holder(const char* pszMark)
    {
        int iHolder = 0;
        m_Commands.m_Marks.GetInt(CQSIDLookup(pszMark), iHolder);
        return iHolder;
    }
    using Lines = std::vector<std::string>;

    CursorApp* m_pCursorApp = nullptr;
    CGameUI m_UI;
    TransportQueue m_Queue;
    CommandsMap m_Map;
    // Refers into m_Map and so has to stay declared after it: members are initialised in the order
    // of declaration.
    FakeMapCommands& m_Commands = m_Map.m_Commands;
};
}  // namespace

TEST_F(ConsoleGameCommandsTest, KeyPrintsTheFirstCharactersSignedCode)
{
    EXPECT_EQ(Type("key A"), Lines{"65"});
    EXPECT_EQ(Type("key abc"), Lines{"97"});
    // The byte 0xE9 is 233, which as a signed 8-bit character is 233 - 256 = -23.
    EXPECT_EQ(Type("key \xE9t\xE9"), Lines{"-23"});
    EXPECT_EQ(Type("key"), Lines{});
}

TEST_F(ConsoleGameCommandsTest, NetstatAndPingNeedTheLockstepQueuesTransport)
{
    m_Queue.m_eKind = IGameEventQueue::QUEUE_MULTIPLAYER;
    // With no packets the average is printed as 0, so the empty case must not divide by the packet
    // count.
    EXPECT_EQ(Type("netstat"), (Lines{"Total Packets: 0", "Out of order Packets: 0", "Resend Packets: 0",
                                      "Min Packet Size: 0", "Max Packet Size: 0", "Packet Send Bytes: 0",
                                      "Average Packet Size: 0", "Ping is 37"}));
    // The sent bytes stand before the two sizes here, unlike in the printout. The average is 100 /
    // 7, cut to 14.
    m_Queue.m_Stats = {7, 1, 2, 100, 8, 30};
    EXPECT_EQ(Type("netstat"), (Lines{"Total Packets: 7", "Out of order Packets: 1", "Resend Packets: 2",
                                      "Min Packet Size: 8", "Max Packet Size: 30", "Packet Send Bytes: 100",
                                      "Average Packet Size: 14", "Ping is 37"}));
    EXPECT_EQ(Type("ping"), Lines{"Ping is 37"});

    // From here one condition is taken away at a time: the transport, the multiplayer queue and
    // finally the map. Each alone silences the commands.
    m_Queue.m_bTransport = false;
    EXPECT_EQ(Type("netstat"), Lines{});
    m_Queue.m_bTransport = true;
    m_Queue.m_eKind = IGameEventQueue::QUEUE_SINGLE_PLAYER;
    EXPECT_EQ(Type("ping"), Lines{});
    m_pApp->SetMap(nullptr);
    EXPECT_EQ(Type("netstat"), Lines{});
}

TEST_F(ConsoleGameCommandsTest, VoiceSaysSendOnlyNumbersOneToThirtyTwo)
{
    // Player 3 makes the sent number differ from the faction's key: the queue receives 2, one less
    // than the player number.
    m_Commands.m_Factions[1].m_iPlayer = 3;
    // Covers both sides of the range, a missing number, a word and a number too large for 32 bits,
    // which must not wrap round to a valid one.
    for (const char* pszLine : {"gsay 33", "gsay 0", "gsay -1", "tsay", "gsay x", "tsay 99999999999"})
        Type(pszLine);
    EXPECT_TRUE(m_Queue.m_Texts.empty());
    Type("gsay 1");
    // Extra spaces and a plus sign are accepted, but the text is written anew as "/tsay 32".
    Type("tsay  +32");
    EXPECT_EQ(m_Queue.m_Texts, (Lines{"2 /gsay 1 1 0,0", "2 /tsay 32 1 0,0"}));

    // Without a faction for the local player even a valid number sends nothing, so the count stays
    // at 2.
    m_Commands.m_Factions.erase(1);
    Type("gsay 5");
    EXPECT_EQ(m_Queue.m_Texts.size(), 2u);
}

TEST_F(ConsoleGameCommandsTest, ATypedMarkQueuesTheMarkAndItsPingAtTheCursor)
{
    // No unit under the cursor and no terrain point yet: nothing.
    EXPECT_EQ(Type("mark flag"), Lines{});
    EXPECT_TRUE(m_Queue.m_Lines.empty());
    // The ping definition is asked for even though no place is found afterwards.
    EXPECT_EQ(m_Commands.m_Calls, Lines{"LoadMapPingDef flag"});

    m_pCursorApp->m_kTerrain = Point3(1.5f, -2.0f, 3.0f);
    Type("mark flag");
    // The two lines order their fields differently: the mark has place, name, player, and the ping
    // has place, player, name. The ping also drops the height and writes six decimals.
    EXPECT_EQ(m_Queue.m_Lines, (Lines{"mark #1.5,-2,3 flag 1", "mmping 1.500000,-2.000000,1,flag"}));

    // A unit wins over the terrain; one out of play (state bit 1) does not.
    PickedUnit unit;
    m_pCursorApp->m_pPicked = &unit;
    m_Queue.m_Lines.clear();
    Type("mark flag");
    // The unit's handle is "#h12" in the mark line but "#12" in the ping line.
    EXPECT_EQ(m_Queue.m_Lines, (Lines{"mark #h12 flag 1", "mmping #12,1,flag"}));
    unit.m_uState = 1;
    m_Queue.m_Lines.clear();
    Type("mark flag");
    EXPECT_EQ(m_Queue.m_Lines[0], "mark #1.5,-2,3 flag 1");

    // Typed event forms go into the simulation as they are.
    m_Queue.m_Lines.clear();
    Type("mark #h12 flag 1");
    // Exactly one line is expected: the event form adds no ping of its own.
    EXPECT_EQ(m_Queue.m_Lines, Lines{"mark #h12 flag 1"});
}

TEST_F(ConsoleGameCommandsTest, AMarkMovesToTheNewHolderAndEnemiesMarkNothing)
{
    // The typed form made the id; the event form only looks it up.
    const CQSID kFlag("flag");
    // The last number is the player who marks. Player 2 is an ally of the local player, so the
    // mark is shown.
    ASSERT_TRUE(RunEvent("mark #h12 flag 2"));
    EXPECT_EQ(Holder("flag"), 12);
    EXPECT_EQ(m_Commands.m_Calls, Lines{"CreateReact 12 flag"});

    // The same holder again changes nothing.
    m_Commands.m_Calls.clear();
    ASSERT_TRUE(RunEvent("mark #h12 flag 1"));
    EXPECT_EQ(m_Commands.m_Calls, Lines{});

    // Another unit takes the mark; the first one's reaction stops.
    m_Commands.m_Objects[13].bReacts = false;
    // Unit 13 cannot react, so after the attempt a map object is placed at its position instead.
    // It becomes the holder all the same.
    ASSERT_TRUE(RunEvent("mark #h13 flag 1"));
    EXPECT_EQ(Holder("flag"), 13);
    EXPECT_EQ(m_Commands.m_Calls,
              (Lines{"StopReact 12 flag", "CreateReact 13 flag", "CreateMapObject flag -1,-2,-3"}));

    m_Commands.m_Calls.clear();
    // A mark on the ground stops no reaction and leaves unit 13 as holder, as the check after the
    // loop confirms.
    ASSERT_TRUE(RunEvent("mark #5,6,7 flag 2"));
    EXPECT_EQ(m_Commands.m_Calls, Lines{"CreateMapObject flag 5,6,7"});

    // Enemies, players without a team, missing players and units that are
    // gone create nothing.
    m_Commands.m_Calls.clear();
    // Player 9 has no faction, handles 77 and 0 have no object, and the last name is not a known
    // mark. The event still reports that it ran.
    for (const char* pszLine : {"mark #h12 flag 3", "mark #5,6,7 flag 3", "mark #h12 flag 4", "mark #h12 flag 9",
                                "mark #h77 flag 1", "mark #h0 flag 1", "mark #1,2,3 unknownmark 1"})
        EXPECT_TRUE(RunEvent(pszLine)) << pszLine;
    EXPECT_EQ(m_Commands.m_Calls, Lines{});
    EXPECT_EQ(Holder("flag"), 13);

    // "@" selects the holder when typed; as an event from anyone it does nothing.
    ASSERT_TRUE(RunEvent("mark @flag"));
    EXPECT_EQ(m_Commands.m_Calls, Lines{});
    Type("mark @flag");
    EXPECT_EQ(m_Commands.m_Calls, Lines{"SelectOnly 13"});
}

TEST_F(ConsoleGameCommandsTest, MinimapPingsOfAlliesOnly)
{
    // The event only looks names up, so the id has to be made here first.
    CQSID kPing("ping_attack");
    ASSERT_TRUE(RunEvent("mmping #12,2,ping_attack"));
    // The ground form carries only x and y. A holder object is created at height 0, and the ping
    // is attached to that object, handle 900.
    ASSERT_TRUE(RunEvent("mmping 1.000000,2.500000,1,ping_attack"));
    EXPECT_EQ(m_Commands.m_Calls,
              (Lines{"AttachMapPing 12 ping_attack", "CreatePingHolder 1,2.5,0", "AttachMapPing 900 ping_attack point"}));

    m_Commands.m_Calls.clear();
    // In "1,2,3,ping_attack" the third number is the player, here the enemy 3, and not a height.
    for (const char* pszLine : {"mmping #12,3,ping_attack", "mmping 1,2,3,ping_attack", "mmping #77,1,ping_attack",
                                "mmping 1,2,1,nosuchping"})
        EXPECT_TRUE(RunEvent(pszLine)) << pszLine;
    // Until the interface is ready nothing is made either.
    m_UI.SetReady(false);
    // The same line made a ping at the start of the test, so only the interface's state can stop
    // it now.
    EXPECT_TRUE(RunEvent("mmping #12,2,ping_attack"));
    EXPECT_EQ(m_Commands.m_Calls, Lines{});
    EXPECT_EQ(Type("mmping"), Lines{"Invalid coordinates"});
}
