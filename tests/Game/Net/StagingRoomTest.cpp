// The joining sequence of the staging room: the own slot takes its name,
// race, colour, placement request and profile data and sends its fields, the
// host publishes its game; other players' slots are timed or wait.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Src/Game/Net/StagingRoom.h"
#include "library/net/CQNetSession.h"
#include "library/net/TGameSettings.h"
#include "tests/Game/Net/StagingLinkFake.h"

namespace
{
// Takes the place of the lobby's session without a socket. Both overrides record their arguments
// and do not call the base class, so a test sees what the room asked for and no peer needs to
// exist.
class CJoinSessionFake : public CQNetSession
{
public:
    CJoinSessionFake() : CQNetSession(nullptr, 7, 0, false) {}
    bool SetPeerTimed(int iSlot, bool bTimed) override
    {
        // A bool is written as 1 or 0, so \"timed 5 0\" means slot 5 was asked to be untimed.
        m_vecCalls.push_back("timed " + std::to_string(iSlot) + " " + std::to_string(bTimed));
        return true;
    }
    void SetTimeouts(uint32_t uInterval, uint32_t uTimeout) override
    {
        m_vecCalls.push_back("timeouts " + std::to_string(uInterval) + " " + std::to_string(uTimeout));
    }
    std::vector<std::string> m_vecCalls;
};

// Supplies the room with the process around it: session, names, settings and profile. Its actions
// share one list, which shows their order; calls on the session are recorded in the session's own
// list.
class CJoinServicesFake : public IStagingServices
{
public:
    CQNetSession* LobbySession() override { return &m_kSession; }
    CQString LobbyPlayerName() override { return "Ann"; }
    // Null stands for no pending settings, the default here; a test sets m_bPending to have the
    // own slot take its choices from m_kPending.
    const TGameSettings* PendingSettings() override { return m_bPending ? &m_kPending : nullptr; }
    const TGameSettings* CurrentSettings() override { return &m_kCurrent; }
    CQString CurrentGameName() override { return "Ann's"; }
    void FillOwnAddresses(TMPPlayerData&) override { m_vecCalls.push_back("addresses"); }
    void FillFromProfile(TMPPlayerData& kPlayer) override
    {
        // The race is written as it stands at the moment of the call, which shows whether the room
        // had set it before asking for the profile.
        m_vecCalls.push_back("profile race " + std::to_string(kPlayer.m_iRace));
    }
    void RefreshPresence() override { m_vecCalls.push_back("presence"); }
    // The closing 50 is the host's offset in milliseconds that the start test further down
    // compares with the map step.
    CGameLobby::TNetSettings ReadNetSettings() override { return {false, false, false, 5, 0, 50}; }
    bool IsOnlineLobby() override { return m_bOnline; }
    void PostAutomatchStatistics() override { m_vecCalls.push_back("statistics"); }
    void StartRoomPolling() override { m_vecCalls.push_back("polling"); }
    void DebugOutput(const char* pszText) override { m_vecCalls.push_back(pszText); }

    CJoinSessionFake m_kSession;
    TGameSettings m_kPending{};
    TGameSettings m_kCurrent{};
    bool m_bPending = false;
    bool m_bOnline = false;
    std::vector<std::string> m_vecCalls;
};

// Keeps event names in posting order and drops their arguments.
class CJoinEventsFake : public ILobbyUIEvents
{
public:
    void Post(const char* pszEvent, const TLobbyUIArgs&) override { m_vecNames.emplace_back(pszEvent); }
    std::vector<std::string> m_vecNames;
};

class StagingRoomTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The current receiver is a global pointer to a member of this fixture. TearDown clears it
        // so that it does not outlast the object.
        ILobbyUIEvents::SetCurrent(&m_kEvents);
        // Two humans in slots 0 and 3, a computer in slot 4.
        m_kLink.m_aiValues[0] = 0;
        m_kLink.m_aiValues[3] = 0;
        m_kLink.m_aiValues[4] = 3;
        std::strcpy(m_kServices.m_kCurrent.m_szName, "Dunes");
        m_kServices.m_kCurrent.m_uFlags = TGameSettings::FLAG_VISIBLE;
    }
    void TearDown() override { ILobbyUIEvents::SetCurrent(nullptr); }
    // Tells the room that a slot was taken, using the value the link holds at that moment. The
    // value must be set first: a slot still at -1 would be reported as a huge unsigned number.
    void Taken(int iSlot)
    {
        CQLobby::TNotification k;
        k.m_auWords[0] = CQLobby::NOTIFY_SLOT_TAKEN;
        k.m_auWords[1] = static_cast<uint64_t>(iSlot);
        k.m_auWords[2] = static_cast<uint64_t>(m_kLink.m_aiValues[iSlot]);
        m_kRoom.OnGameLobbyNotification(k);
    }

    CJoinEventsFake m_kEvents;
    CStagingLinkFake m_kLink;
    CJoinServicesFake m_kServices;
    // Declared last because it is built from the link and the services: members are constructed in
    // this order and destroyed in reverse, so both exist for the room's whole life.
    CStagingRoom m_kRoom{m_kLink, m_kServices};
};

TEST_F(StagingRoomTest, HostJoiningItsGamePublishesIt)
{
    m_kServices.m_bPending = true;
    m_kServices.m_kPending.m_uRace = 2;
    m_kServices.m_kPending.m_ucColour = 4;
    m_kServices.m_kPending.m_ucRequestedSide = 1;
    m_kServices.m_kPending.m_ucRequestedPosition = 3;
    // The game is set before the own slot is reported, so the room already knows it when the
    // joining runs.
    m_kRoom.SetCurrentGame(true, 0, 6);
    Taken(0);
    const TMPPlayerData* p = m_kRoom.GetPlayer(0);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->m_strName.GetText(), "Ann");
    EXPECT_EQ(p->m_iRace, 2);
    EXPECT_EQ(p->m_ucColor, 4);
    EXPECT_EQ(p->m_iConnectionState, 2);
    EXPECT_EQ(p->RequestedPosition(), 3);
    EXPECT_EQ(p->RequestedSide(), 1);
    EXPECT_TRUE(p->IsPending());
    EXPECT_EQ(m_kServices.m_kSession.m_vecCalls, (std::vector<std::string>{"timeouts 1000 20000"}));
    // \"profile race 2\" shows the order: the race from the pending settings is in place before
    // the profile is asked for. Were it the other way round, the profile would be filled for
    // whatever race stood there before.
    EXPECT_EQ(m_kServices.m_vecCalls,
              (std::vector<std::string>{"addresses", "profile race 2", "Player Joined (Ann, 0, 2)\r\n"}));
    EXPECT_EQ(m_kLink.m_vecLog.front(), "Automatch (IN GAME): Own Race set to : 2");
    EXPECT_STREQ(m_kRoom.GetZoneName().GetText(), "Dunes");
    EXPECT_STREQ(m_kRoom.GetGameName().GetText(), "Ann's");
    // None of the numbers from ReadNetSettings is 1, so this value is not simply one of them
    // passed through.
    EXPECT_EQ(m_kRoom.GetNetSettings().m_uChecksumFrequency, 1u);
    // The own fields (name, colour, position, items, race, checksum, cookie
    // and addresses, ready, percent), then the twelve game keys.
    std::vector<std::string> vecGameKeys;
    for (const std::string& s : m_kLink.SentKeys())
        if (s.rfind("255:", 0) == 0)
            vecGameKeys.push_back(s);
    EXPECT_EQ(vecGameKeys.size(), 12u);
    EXPECT_EQ(m_kLink.SentKeys().front(), "0:0");
    EXPECT_EQ(m_kEvents.m_vecNames.back(), "GL_GAMECHANGED");
}

TEST_F(StagingRoomTest, OtherSlotsAreTimedCompleteOrWait)
{
    m_kLink.m_bHost = false;
    // The own slot lies between the two other humans: slot 0 below it is expected to be timed and
    // complete (state 2), slot 5 above it untimed and waiting (state 0).
    m_kLink.m_ucOwn = 3;
    Taken(0);
    // SetUp leaves slot 5 free, so it needs a value before it is reported as taken.
    m_kLink.m_aiValues[5] = 0;
    Taken(5);
    Taken(4);
    // Slot 4 is missing from the list: a computer has no connection to time.
    EXPECT_EQ(m_kServices.m_kSession.m_vecCalls, (std::vector<std::string>{"timed 0 1", "timed 5 0"}));
    EXPECT_EQ(m_kRoom.GetPlayer(0)->m_iConnectionState, 2);
    EXPECT_EQ(m_kRoom.GetPlayer(5)->m_iConnectionState, 0);
    // The computer's slot: counted and the presence refreshed; a client
    // sends nothing for it.
    EXPECT_EQ(m_kServices.m_vecCalls, (std::vector<std::string>{"presence"}));
    EXPECT_TRUE(m_kLink.SentKeys().empty());
    // A client of an online lobby polls the automatch room when not ready.
    m_kServices.m_bOnline = true;
    m_kRoom.SetCurrentGame(true, 1, 2);
    // Now the own slot itself is reported, with the lobby online. The last two service calls are
    // checked from the end because \"presence\" and the joining's calls stand before them.
    Taken(3);
    EXPECT_EQ(m_kServices.m_vecCalls.back(), "polling");
    EXPECT_EQ(m_kServices.m_vecCalls[m_kServices.m_vecCalls.size() - 2], "statistics");
}
}  // namespace

namespace
{
// Stands for everything the start sequence acts on: game session, map, factions and lobby
// connections. Actions go through Call into one list, so a test can compare the whole order;
// questions are answered from the flags and leave no trace in it.
class CStartServicesFake : public IStagingStartServices
{
public:
    bool HasLobby() override { return true; }
    void StopAutoMatch() override { Call("stop automatch"); }
    void SendAutoMatchError(int32_t iCode) override { Call("automatch error " + std::to_string(iCode)); }
    void LeaveGame() override { Call("leave game"); }
    void LeaveStagingRoom() override { Call("leave room"); }
    bool HasStatistics() override { return false; }
    void CreateCompetitionSession() override { Call("competition"); }
    void CheckMessageOfTheDay() override { Call("motd"); }
    bool IsMultiplayerForced() override { return m_bForced; }
    void SetNetLogFlags(bool, bool, bool) override { Call("net log flags"); }
    bool OpenGameSession(uint8_t ucLocalIndex, const CGameLobby::TNetSettings&) override
    {
        // Opening succeeds each time, so the tests follow the path of a session that did open.
        Call("session " + std::to_string(ucLocalIndex));
        return true;
    }
    void AddGamePeer(uint8_t ucIndex, uint8_t ucSlot) override
    {
        Call("peer " + std::to_string(ucIndex) + " slot " + std::to_string(ucSlot));
    }
    void CloseMap() override { Call("close map"); }
    void AddPlayerForce(TMapStartParams& params, int iNumber, const TMPPlayerData& kPlayer) override
    {
        Call("force " + std::to_string(iNumber) + " " + kPlayer.m_strName.GetText());
        // Copied at each force, so it holds the local slot as known when the last force was added.
        // The room has to set it before that for the check on m_ucLocal to hold.
        m_ucLocal = params.m_ucLocalSlot;
    }
    // One map file exists. Zone \"Isle\" leads to this path, while any other name, such as
    // \"Gone\", is not found and ends in a random map with that name as its template.
    bool FileExists(const char* pszPath) override { return std::strcmp(pszPath, "DATA/maps/temp/Isle.map") == 0; }
    void ClearItemMarks() override { Call("clear marks"); }
    void StartMap(const TMapStartParams& params) override
    {
        Call(std::string("start map ") + (params.m_bRandomMap ? "random " + std::string(params.m_strTemplate.GetText())
                                                              : params.m_strMapName.GetText()));
    }
    bool IsLoadingMap() override { return m_bLoading; }
    bool IsMapLoaded() override { return m_bLoaded; }
    void HoldEventQueue(bool bHold) override { Call(bHold ? "hold" : "release"); }
    void SetUpFaction(int iNumber, int32_t iValue, const TMPPlayerData&, bool bRandom) override
    {
        Call("faction " + std::to_string(iNumber) + " value " + std::to_string(iValue) + (bRandom ? " random" : ""));
    }
    void FinishFactions() override { Call("factions done"); }
    bool IsLobbyPeerClosed(int iSlot) override { return m_abClosed[iSlot]; }
    void DisconnectLobbyPeer(int iSlot) override { Call("disconnect " + std::to_string(iSlot)); }
    void AddChatLine(const std::string& strText) override { Call("chat " + strText); }
    std::string LocalText(const char* pszKey) override
    {
        // The room puts the player's name in place of the bracketed mark, which gives \"Bo has
        // another version\". Other keys yield an empty text.
        return std::strcmp(pszKey, "net_checksumdifferent") == 0 ? "[#] has another version" : "";
    }
    void GiveReportIntention(int, const std::vector<uint8_t>&) override { Call("intention"); }
    void BeginGame(float fOffset, bool bReport) override
    {
        char ac[64];
        // Two decimals keep the comparison free of float noise: 0.05f is not exactly 0.05, but
        // prints as 0.05.
        std::snprintf(ac, sizeof ac, "begin %.2f %d", fOffset, bReport ? 1 : 0);
        Call(ac);
    }
    float MapStep() override { return 0.05f; }
    uint32_t Now() override { return m_uNow; }
    void NetLog(const char* pszText) override { m_vecLog.emplace_back(pszText); }

    void Call(const std::string& str) { m_vecCalls.push_back(str); }
    // A clock separate from the link's m_uNow; the wait for closing connections is tested by
    // moving this one.
    uint32_t m_uNow = 0;
    bool m_bForced = false;
    bool m_bLoading = false;
    bool m_bLoaded = false;
    bool m_abClosed[16] = {};
    uint8_t m_ucLocal = 0;
    std::vector<std::string> m_vecCalls;
    std::vector<std::string> m_vecLog;
};

// Adds the start sequence to the joining fixture. Tests seat the players, set the start flag or
// state and then call Tick, changing the fakes between ticks to let the room go further.
class StagingStartTest : public StagingRoomTest
{
protected:
    // Each call delivers one lobby update, which is what moves the start sequence forward; nothing
    // happens between ticks.
    void Tick()
    {
        CQLobby::TNotification k;
        k.m_auWords[0] = CQLobby::NOTIFY_UPDATE;
        m_kRoom.OnGameLobbyNotification(k);
    }
    // Host Ann in slot 0 at position 1, a computer in slot 4 at 2, Bo (a
    // human of another version) in slot 3 at 4.
    void SeatThree()
    {
        m_kRoom.SetStartServices(&m_kStart);
        m_kRoom.SetCurrentGame(true, 0, 6);
        Taken(0);
        Taken(3);
        Taken(4);
        // Positions, name and checksum are written after the slots are taken, since joining fills
        // the own player's fields itself.
        m_kRoom.GetPlayer(0)->m_uPositionWord = 1;
        m_kRoom.GetPlayer(4)->m_uPositionWord = 2;
        TMPPlayerData* pBo = m_kRoom.GetPlayer(3);
        pBo->m_strName = "Bo";
        pBo->m_uPositionWord = 4;
        pBo->m_uChecksum = 99;
        // Joining sets the zone name as well (\"Dunes\" from the current settings), so this has to
        // come after Taken(0).
        m_kRoom.SetZoneName("Isle");
        // Drops the joining's events. The start calls are not cleared, and tests compare them as a
        // whole, so seating must not cause any.
        m_kEvents.m_vecNames.clear();
    }
    CStartServicesFake m_kStart;
};

TEST_F(StagingStartTest, FailedConnectionLeavesOrReportsToTheAutomatch)
{
    SeatThree();
    m_kRoom.SetStartState(1);
    // Connection state 1 is still open: the room stays in start state 1 and makes no call, as the
    // full list checked after the next tick proves.
    m_kRoom.GetPlayer(3)->m_iConnectionState = 1;
    Tick();
    EXPECT_EQ(m_kRoom.GetStartState(), 1);
    m_kRoom.GetPlayer(3)->m_iConnectionState = 3;
    Tick();
    EXPECT_EQ(m_kStart.m_vecCalls, (std::vector<std::string>{"leave game", "leave room"}));
    EXPECT_EQ(m_kEvents.m_vecNames.back(), "GL_CANNOTESTABLISHCONNECTION");
    // With Bo at state 2, like the players who joined completely, the next tick moves on to start
    // state 2.
    m_kRoom.GetPlayer(3)->m_iConnectionState = 2;
    Tick();
    EXPECT_EQ(m_kRoom.GetStartState(), 2);
}

TEST_F(StagingStartTest, TwoHumansStartThroughTheirOwnSession)
{
    SeatThree();
    m_kRoom.SetLoadingStarted(true);
    Tick();
    // The whole start up to the map happens in one tick. Bo is peer 1 in the game session but slot
    // 3 in the lobby, and the computer gets no peer. Forces do not follow the positions 1, 2 and
    // 4, which would put the computer before Bo.
    EXPECT_EQ(m_kStart.m_vecCalls,
              (std::vector<std::string>{"stop automatch", "motd", "net log flags", "session 0", "peer 1 slot 3",
                                        "close map", "force 1 Ann", "force 2 Bo", "force 3 ", "clear marks",
                                        "start map DATA/maps/temp/Isle.map"}));
    // Force numbers begin at 1 and queue indices at 0, so Ann is local slot 1 and queue player 0.
    EXPECT_EQ(m_kStart.m_ucLocal, 1);
    EXPECT_TRUE(m_kRoom.IsMultiplayer());
    EXPECT_EQ(m_kRoom.GetPlayer(0)->m_ucQueuePlayer, 0);
    EXPECT_EQ(m_kRoom.GetPlayer(3)->m_ucQueuePlayer, 1);
    EXPECT_EQ(m_kRoom.GetPlayer(4)->m_ucQueuePlayer, 2);
    // Loading: nothing more until the map is there.
    m_kStart.m_vecCalls.clear();
    m_kStart.m_bLoading = true;
    Tick();
    // Neither loading nor loaded is also a reason to wait: the end of loading alone does not set
    // up the factions.
    m_kStart.m_bLoading = false;
    Tick();
    EXPECT_TRUE(m_kStart.m_vecCalls.empty());
    m_kStart.m_bLoaded = true;
    Tick();
    // The event queue is held before the factions are set up. Each faction gets its lobby slot
    // value: 0 for the two humans, 3 for the computer.
    EXPECT_EQ(m_kStart.m_vecCalls, (std::vector<std::string>{"hold", "faction 1 value 0", "faction 2 value 0",
                                                              "faction 3 value 3", "factions done"}));
    EXPECT_EQ(m_kRoom.GetPlayer(0)->m_ucLoadingPercent, 100);
    int iPlayerSet = 0;
    for (const std::string& s : m_kEvents.m_vecNames)
        iPlayerSet += s == "GL_PLAYERSET";
    EXPECT_EQ(iPlayerSet, 2);
    // The host's offset of 50 ms is below the map step of 0.05 s: the step.
    // Bo still loading: wait; then the lobby connections close.
    m_kStart.m_vecCalls.clear();
    // Bo's percentage is not yet 100, so this tick must neither close a connection nor begin the
    // game.
    Tick();
    EXPECT_TRUE(m_kStart.m_vecCalls.empty());
    m_kRoom.GetPlayer(3)->m_ucLoadingPercent = 100;
    Tick();
    EXPECT_EQ(m_kStart.m_vecCalls, (std::vector<std::string>{"disconnect 3"}));
    EXPECT_FALSE(m_kRoom.HasStarted());
    // The list is not cleared here, so the next check also proves that the disconnect is asked for
    // once and not again on each tick.
    m_kStart.m_abClosed[3] = true;
    Tick();
    // The version notice comes before the game begins. It names Bo, whose checksum was set to 99,
    // and nobody else.
    EXPECT_EQ(m_kStart.m_vecCalls,
              (std::vector<std::string>{"disconnect 3", "chat Bo has another version", "begin 0.05 1"}));
    EXPECT_TRUE(m_kRoom.HasStarted());
    EXPECT_EQ(m_kEvents.m_vecNames.back(), "GL_START");
}

// Each counted player's slot value is kept at the start: a lobby slot that
// is gone by a later step (its connection closed from the other side
// first) still counts as the human it was.
class StagingSlotGoneTest : public StagingStartTest, public testing::WithParamInterface<bool>
{
};

TEST_P(StagingSlotGoneTest, APlayerWhoseLobbySlotGoesAfterTheStartStaysHuman)
{
    // True frees Bo's slot between the start of the map and the end of its loading, false not
    // until the connection closes. The expected calls are the same for both.
    const bool bWhileLoading = GetParam();
    SeatThree();
    m_kRoom.SetLoadingStarted(true);
    Tick();
    if (bWhileLoading)
        m_kLink.m_aiValues[3] = -1;
    m_kStart.m_vecCalls.clear();
    m_kStart.m_bLoaded = true;
    Tick();
    // Faction 2 keeps the value 0 even where the link now says -1 for slot 3, so it has to come
    // from what was stored at the start.
    EXPECT_EQ(m_kStart.m_vecCalls, (std::vector<std::string>{"hold", "faction 1 value 0", "faction 2 value 0",
                                                              "faction 3 value 3", "factions done"}));
    m_kStart.m_vecCalls.clear();
    Tick();
    // Bo is waited for although his slot may be free by now; reading the slot afresh would drop
    // him as a human and let the start run on.
    EXPECT_TRUE(m_kStart.m_vecCalls.empty()) << "Bo is still loading";
    m_kRoom.GetPlayer(3)->m_ucLoadingPercent = 100;
    Tick();
    m_kLink.m_aiValues[3] = -1;
    m_kStart.m_abClosed[3] = true;
    Tick();
    EXPECT_EQ(m_kStart.m_vecCalls,
              (std::vector<std::string>{"disconnect 3", "chat Bo has another version", "begin 0.05 1"}));
}

// Bool runs the test with false and with true; the function below turns each into a readable test
// name.
INSTANTIATE_TEST_SUITE_P(Moments, StagingSlotGoneTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "GoneWhileLoading" : "GoneAtTheClose";
                         });

// A lobby connection whose close never completes (the other side began it
// and left before its last answer came) holds the start only for the
// closing's wait.
TEST_F(StagingStartTest, AClosingThatNeverCompletesHoldsTheStartOnlyForItsWait)
{
    SeatThree();
    // The clock starts away from 0, so the wait has to be counted from the disconnect. Counted
    // from 0 it would already be over at the first check below.
    m_kStart.m_uNow = 70000;
    m_kRoom.SetLoadingStarted(true);
    Tick();
    m_kStart.m_bLoaded = true;
    Tick();
    m_kRoom.GetPlayer(3)->m_ucLoadingPercent = 100;
    m_kStart.m_vecCalls.clear();
    Tick();
    EXPECT_EQ(m_kStart.m_vecCalls, (std::vector<std::string>{"disconnect 3"}));
    // m_abClosed[3] stays false throughout. Exactly CLOSING_WAIT_MS after the disconnect the room
    // still waits; one millisecond more and it starts, leaving a log line for the connection.
    m_kStart.m_uNow += CStagingRoom::CLOSING_WAIT_MS;
    Tick();
    EXPECT_FALSE(m_kRoom.HasStarted());
    m_kStart.m_uNow += 1;
    Tick();
    EXPECT_TRUE(m_kRoom.HasStarted());
    EXPECT_EQ(m_kEvents.m_vecNames.back(), "GL_START");
    EXPECT_EQ(m_kStart.m_vecLog.back(), "Lobby connection 3 not closed in time\r\n");
}

TEST_F(StagingStartTest, OneHumanWithComputersStartsWithoutASession)
{
    SeatThree();
    // Bo was seated as a human, and the slot turns into a computer's afterwards. The start goes by
    // the value it reads from the link now, which leaves Ann as the one human.
    m_kLink.m_aiValues[3] = 4;
    m_kRoom.SetLoadingStarted(true);
    Tick();
    EXPECT_FALSE(m_kRoom.IsMultiplayer());
    for (const std::string& s : m_kStart.m_vecCalls)
        EXPECT_NE(s.rfind("session", 0), 0u) << s;
}

TEST_F(StagingStartTest, ForcedMultiplayerOpensTheSession)
{
    SeatThree();
    // Again one human, so the session can come from the forced flag alone.
    m_kLink.m_aiValues[3] = 4;
    m_kStart.m_bForced = true;
    m_kRoom.SetZoneName("Gone");
    m_kRoom.SetLoadingStarted(true);
    Tick();
    EXPECT_TRUE(m_kRoom.IsMultiplayer());
    // In the start with two humans this call stands at index 2, after two others; here one call
    // fewer comes before it.
    EXPECT_EQ(m_kStart.m_vecCalls[1], "net log flags");
    EXPECT_EQ(m_kStart.m_vecCalls[2], "session 0");
    // No file exists for \"Gone\", so the name serves as the template of a random map.
    EXPECT_EQ(m_kStart.m_vecCalls.back(), "start map random Gone");
}
}  // namespace
