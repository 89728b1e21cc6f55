// The staging room's game keys both ways with their limits, the start
// button and playing counts, the automatch start and logos, and the lobby's
// slot, key and message codes as interface events.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Src/Game/Net/GameLobbyPlayers.h"
#include "Src/Game/Net/LobbyUIEvents.h"
#include "library/foundation/CQVarTree.h"
#include "tests/Game/Net/StagingLinkFake.h"

namespace
{
// Keeps each event together with its arguments in the order posted. Names() drops the arguments
// for tests that look at the sequence alone.
class CKeysEventsFake : public ILobbyUIEvents
{
public:
    void Post(const char* pszEvent, const TLobbyUIArgs& args) override { m_vecEvents.emplace_back(pszEvent, args); }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> v;
        for (const auto& k : m_vecEvents)
            v.push_back(k.first);
        return v;
    }
    std::vector<std::pair<std::string, TLobbyUIArgs>> m_vecEvents;
};

// Holds a host room and a client room, each on its own fake link. Nothing connects the links: a
// test passes the host's sent keys on with Deliver. Both rooms post to the same m_kEvents, because
// the current sink is global, so a test clears the list when it wants one room's events.
class GameLobbyKeysTest : public ::testing::Test
{
protected:
    void SetUp() override { ILobbyUIEvents::SetCurrent(&m_kEvents); }
    // Resets the global sink while m_kEvents still exists; a pointer left behind would dangle once
    // the fixture is gone.
    void TearDown() override { ILobbyUIEvents::SetCurrent(nullptr); }

    // Seats a player directly, without a lobby notification. The slot values used in these tests
    // are 0 for a human, 3 and 4 for the easy and the hard computer, 5 for closed and -1 for
    // unused. The position is separate from the slot and counts from one.
    TMPPlayerData& Seat(CGameLobby& kLobby, CStagingLinkFake& kLink, int iSlot, int iPosition, int32_t iValue)
    {
        kLink.m_aiValues[iSlot] = iValue;
        TMPPlayerData* p = kLobby.CreatePlayer(iSlot);
        p->m_uPositionWord = static_cast<uint32_t>(iPosition);
        return *p;
    }
    // Builds a notification from its words, the code first, and runs it through the room at once.
    // The words must fit m_auWords, and memory that a word points to has to live until the call
    // returns.
    void Note(CGameLobby& kLobby, std::vector<uint64_t> vecWords)
    {
        CQLobby::TNotification k;
        for (size_t i = 0; i < vecWords.size(); ++i)
            k.m_auWords[i] = vecWords[i];
        kLobby.OnGameLobbyNotification(k);
    }
    // Notifications carry addresses as plain 64-bit words, so pointers are turned into numbers
    // here.
    static uint64_t P(const void* p) { return reinterpret_cast<uintptr_t>(p); }
    // The key's bytes as the client receives them.
    void Deliver(CGameLobby& kClient, const CStagingLinkFake::TSent& kKey)
    {
        Note(kClient, {CQLobby::NOTIFY_KEY, uint64_t(kKey.m_iSlot) | (uint64_t(kKey.m_iKey) << 8),
                       kKey.m_vecBytes.size(), P(kKey.m_vecBytes.data())});
    }

    CKeysEventsFake m_kEvents;
    // The links stand before the rooms so that they are built first and destroyed last.
    CStagingLinkFake m_kHostLink, m_kClientLink;
    CGameLobby m_kHost{m_kHostLink};
    CGameLobby m_kClient{m_kClientLink};
};

TEST_F(GameLobbyKeysTest, HostsGameKeysReachTheClient)
{
    m_kClientLink.m_bHost = false;
    m_kHost.SetCurrentGame(true, 0, 6);
    m_kClient.SetCurrentGame(true, 0, 6);
    m_kClient.SetTitleSource([](int32_t iType, const char* pszZone, const char* pszGame) {
        return std::to_string(iType) + ":" + pszZone + ":" + pszGame;
    });
    m_kHost.SetMapName("maps/dunes");
    m_kHost.SetZoneName("Dunes");
    m_kHost.SetGameName("Ann");
    m_kHost.SetVisibility(false);
    m_kHost.SetGameType(2);
    m_kHost.SetPlayersPerSide(3);
    m_kHost.SetNetSettings({true, false, true, 5000, 7, 250});
    // GAME_KEY_COUNT in place of a key publishes the whole set. The count of 12 below also shows
    // that the setters above sent nothing themselves.
    m_kHost.PublishGameKey(CGameLobby::GAME_KEY_COUNT);
    // Key 12 is not sent while no competition session is known.
    ASSERT_EQ(m_kHostLink.m_vecSent.size(), 12u);
    // The host's setters share this sink, so what they posted is dropped before the client's
    // events are counted.
    m_kEvents.m_vecEvents.clear();
    for (const auto& kKey : m_kHostLink.m_vecSent) {
        EXPECT_EQ(kKey.m_iSlot, 255);
        Deliver(m_kClient, kKey);
    }
    EXPECT_STREQ(m_kClient.GetMapName().GetText(), "maps/dunes");
    EXPECT_STREQ(m_kClient.GetZoneName().GetText(), "Dunes");
    EXPECT_STREQ(m_kClient.GetGameName().GetText(), "Ann");
    EXPECT_FALSE(m_kClient.IsVisible());
    EXPECT_EQ(m_kClient.GetGameType(), 2);
    EXPECT_EQ(m_kClient.GetPlayersPerSide(), 3);
    const CGameLobby::TNetSettings& k = m_kClient.GetNetSettings();
    EXPECT_TRUE(k.m_bNetLogs);
    EXPECT_FALSE(k.m_bKillingNetLogs);
    EXPECT_TRUE(k.m_bBackwardLogs);
    EXPECT_EQ(k.m_uMemoryLogEntries, 5000u);
    EXPECT_EQ(k.m_uChecksumFrequency, 7u);
    EXPECT_EQ(k.m_uMinEventsOffset, 250u);
    // One GL_GAMECHANGED for each changed setting, each with the start
    // button after it (the client shows none).
    std::vector<std::string> vecChanged;
    // Start button events lie between the changes, so they are filtered out, and each table is
    // flattened to "field=value " text whatever kind of value it holds.
    for (const auto& kEvent : m_kEvents.m_vecEvents)
        if (kEvent.first == "GL_GAMECHANGED") {
            const TLobbyUITable& t = *kEvent.second.at(0).second.m_spTable;
            std::string str;
            for (const auto& kField : t.m_vecFields)
                str += kField.first.m_strText + "=" +
                       (kField.second.m_eKind == TLobbyUIValue::TEXT     ? kField.second.m_strText
                        : kField.second.m_eKind == TLobbyUIValue::NUMBER ? std::to_string(int(kField.second.m_dValue))
                                                                         : std::to_string(kField.second.m_bValue)) +
                       " ";
            vecChanged.push_back(str);
        }
    // The title is built twice. When the name arrives the type is still 0, giving "0:Dunes:Ann";
    // the type key comes later and posts the title again as "2:Dunes:Ann". The logging and timing
    // keys change settings without an event here, so the order of the keys decides this list.
    EXPECT_EQ(vecChanged, (std::vector<std::string>{"mapname=maps/dunes ", "zonename=Dunes ",
                                                    "gamename=0:Dunes:Ann ", "gamevisibility=0 ",
                                                    "gamename=2:Dunes:Ann gametype=pvpat ", "pvpplayers=3 "}));
}

TEST_F(GameLobbyKeysTest, GameKeysAreCheckedOnArrival)
{
    m_kClientLink.m_bHost = false;
    auto Key = [&](int iKey, std::vector<uint8_t> v) {
        // Slot 255 marks a key of the game itself rather than of a player.
        Deliver(m_kClient, {255, iKey, std::move(v)});
    };
    // Numbers travel as four bytes, lowest first: 3000 becomes 184, 11, 0, 0.
    auto Word = [](uint32_t u) { return std::vector<uint8_t>{uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)}; };
    // With the zero added below, both vectors are 64 bytes long. They differ in whether a
    // terminator is among them, so the pair tests the limit of 63 characters and not just the byte
    // count.
    std::vector<uint8_t> vec63(63, 'a'), vec64(64, 'b');
    vec63.push_back(0);
    Key(1, vec63);
    EXPECT_EQ(std::strlen(m_kClient.GetZoneName().GetText()), 63u);
    Key(1, vec64);
    EXPECT_EQ(std::strlen(m_kClient.GetZoneName().GetText()), 63u);
    // The host's logging and timing keys are held to their ranges.
    Key(9, Word(5000000));
    Key(10, Word(0));
    Key(11, Word(3000));
    EXPECT_EQ(m_kClient.GetNetSettings().m_uMemoryLogEntries, 1000000u);
    EXPECT_EQ(m_kClient.GetNetSettings().m_uChecksumFrequency, 1u);
    EXPECT_EQ(m_kClient.GetNetSettings().m_uMinEventsOffset, 2000u);
    // The upper end of the same range: 500 becomes 100, as 0 became 1 above.
    Key(10, Word(500));
    EXPECT_EQ(m_kClient.GetNetSettings().m_uChecksumFrequency, 100u);
    // Wrong sizes change nothing.
    Key(3, {0, 0});
    Key(9, {1, 2, 3});
    EXPECT_TRUE(m_kClient.IsVisible());
    EXPECT_EQ(m_kClient.GetNetSettings().m_uMemoryLogEntries, 1000000u);
    // The competition session: at most 40 bytes; one byte means none.
    Key(12, std::vector<uint8_t>(41, 7));
    EXPECT_EQ(m_kClient.GetSessionState(), CGameLobby::WAIT_NONE);
    Key(12, std::vector<uint8_t>(40, 7));
    EXPECT_EQ(m_kClient.GetSessionState(), CGameLobby::WAIT_KNOWN);
    // The one-byte form settles both waits at once: no session will come, so no intention will
    // come either.
    Key(12, {0});
    EXPECT_EQ(m_kClient.GetSessionState(), CGameLobby::WAIT_NONE_TO_COME);
    EXPECT_EQ(m_kClient.GetIntentionState(), CGameLobby::WAIT_NONE_TO_COME);
    int iIntentions = 0;
    // The 40-byte session must ask for an intention exactly once, and the key that follows must
    // not repeat it.
    for (const std::string& s : m_kClientLink.m_vecCalls)
        iIntentions += s == "intention 40";
    EXPECT_EQ(iIntentions, 1);
}

TEST_F(GameLobbyKeysTest, HostClampsItsOwnSettingsAndSendsTheSession)
{
    // The setter applies the same ranges as arriving keys: 2000000 becomes 1000000, 0 becomes 1
    // and 9999 becomes 2000.
    m_kHost.SetNetSettings({false, false, false, 2000000, 0, 9999});
    EXPECT_EQ(m_kHost.GetNetSettings().m_uMemoryLogEntries, 1000000u);
    EXPECT_EQ(m_kHost.GetNetSettings().m_uChecksumFrequency, 1u);
    EXPECT_EQ(m_kHost.GetNetSettings().m_uMinEventsOffset, 2000u);
    // Game type 6 without a current game.
    m_kHost.PublishGameKey(4);
    ASSERT_EQ(m_kHostLink.m_vecSent.size(), 1u);
    EXPECT_EQ(m_kHostLink.m_vecSent[0].m_vecBytes, (std::vector<uint8_t>{6, 0, 0, 0}));
    // Three publishes of key 12 lead to two sends. A known session without an id goes out as the
    // single byte 0, which the receiver reads as none; with an id its bytes are sent; while still
    // waiting nothing is sent.
    m_kHost.SetSessionState(CGameLobby::WAIT_KNOWN);
    m_kHost.PublishGameKey(12);
    m_kHostLink.m_vecSessionId = {1, 2, 3};
    m_kHost.PublishGameKey(12);
    m_kHost.SetSessionState(CGameLobby::WAIT_WAITING);
    m_kHost.PublishGameKey(12);
    ASSERT_EQ(m_kHostLink.m_vecSent.size(), 3u);
    EXPECT_EQ(m_kHostLink.m_vecSent[1].m_vecBytes, (std::vector<uint8_t>{0}));
    EXPECT_EQ(m_kHostLink.m_vecSent[2].m_vecBytes, (std::vector<uint8_t>{1, 2, 3}));
}

TEST_F(GameLobbyKeysTest, StartButtonAndPlayingCounts)
{
    m_kHost.SetCurrentGame(true, 0, 6);
    // The reference is used after more players are seated, so creating a record must not move the
    // existing ones.
    TMPPlayerData& kHost = Seat(m_kHost, m_kHostLink, 0, 1, 0);
    Seat(m_kHost, m_kHostLink, 1, 2, 3);  // computer
    TMPPlayerData& kHuman = Seat(m_kHost, m_kHostLink, 2, 4, 0);
    Seat(m_kHost, m_kHostLink, 3, 5, 5);  // closed
    kHost.m_bReady = 1;
    // The host is ready but the human in slot 2 is not, so the start is held back. The computer in
    // slot 1 counts as ready although its m_bReady was never set.
    EXPECT_FALSE(m_kHost.UpdateStartButton(false));
    EXPECT_TRUE(m_kHost.IsSlotReady(1));
    EXPECT_FALSE(m_kHost.IsSlotReady(2));
    kHuman.m_bReady = 1;
    EXPECT_TRUE(m_kHost.UpdateStartButton(true));
    EXPECT_EQ(m_kEvents.m_vecEvents.back().first, "GL_SHOWSTARTBUTTON");
    // A used slot without a seated player holds the start back.
    m_kHostLink.m_aiValues[4] = 0;
    EXPECT_FALSE(m_kHost.UpdateStartButton(false));
    m_kHostLink.m_aiValues[4] = -1;
    int32_t iCount = 0, iMax = 0;
    // The host, the computer and the human make 3. The closed slot lowers the maximum from 6 to 5.
    m_kHost.CountPlaying(iCount, iMax);
    EXPECT_EQ(iCount, 3);
    EXPECT_EQ(iMax, 5);
    EXPECT_TRUE(m_kHost.HasSeveralHumans());
    // Turning the human's slot into a computer leaves one human. The answer follows the link's
    // slot value, as the player record was not touched.
    m_kHostLink.m_aiValues[2] = 4;
    EXPECT_FALSE(m_kHost.HasSeveralHumans());
    // A client never shows the start button.
    m_kHostLink.m_bHost = false;
    EXPECT_FALSE(m_kHost.UpdateStartButton(false));
}

TEST_F(GameLobbyKeysTest, AutomatchStartsWhenFullOrGivesUp)
{
    m_kHost.SetCurrentGame(true, 1, 2);
    m_kHost.SetAutoStart(true);
    Seat(m_kHost, m_kHostLink, 0, 1, 0).m_bReady = 1;
    // The clock is set before waiting begins, because the start of the wait is taken from it.
    m_kHostLink.m_uNow = 1000;
    m_kHost.SetWaitingForPlayers(true);
    m_kHostLink.m_iUsed = 1;
    // 91000 - 1000 is exactly 90000, which is still within the limit; one millisecond more ends
    // the wait.
    m_kHostLink.m_uNow = 91000;
    m_kHost.CheckAutoStart();
    EXPECT_TRUE(m_kHostLink.m_vecCalls.empty());
    m_kHostLink.m_uNow = 91001;
    m_kHost.CheckAutoStart();
    // The logged numbers are the time now, the start of the wait, the limit, the used slots and
    // the slots needed.
    EXPECT_EQ(m_kHostLink.m_vecLog,
              (std::vector<std::string>{"CheckAutoStart Wait Failed(91001, 1000, 90000, 1, 2)\r\n"}));
    EXPECT_EQ(m_kHostLink.m_vecCalls, (std::vector<std::string>{"error 17 others", "leave"}));
    EXPECT_FALSE(m_kHost.IsWaitingForPlayers());
    m_kHostLink.m_vecCalls.clear();
    // With both slots used and both players ready the game starts, although the wait was already
    // given up above.
    Seat(m_kHost, m_kHostLink, 1, 4, 0).m_bReady = 1;
    m_kHostLink.m_iUsed = 2;
    m_kHost.CheckAutoStart();
    EXPECT_EQ(m_kHostLink.m_vecCalls, (std::vector<std::string>{"start"}));
    // Not an automatch type: nothing.
    m_kHostLink.m_vecCalls.clear();
    m_kHost.SetCurrentGame(true, 0, 2);
    m_kHost.CheckAutoStart();
    EXPECT_TRUE(m_kHostLink.m_vecCalls.empty());
}

TEST_F(GameLobbyKeysTest, StartStatesShowTheirStatus)
{
    TMPPlayerData& kOwn = Seat(m_kHost, m_kHostLink, 0, 1, 0);
    m_kHost.SetStartState(1);
    // Search mode and the automatch flag are set between the two state changes, so that the second
    // one runs with them.
    m_kHostLink.m_iSearchMode = 1;
    m_kHostLink.m_bAutomatch = true;
    m_kHost.SetStartState(2);
    EXPECT_EQ(m_kEvents.Names(),
              (std::vector<std::string>{"GL_SHOWSTATUS", "GL_SHOWSTATUS", "GL_SHOWSTATUS", "GL_SHOWSTATUS"}));
    EXPECT_EQ(m_kEvents.m_vecEvents[1].second, (TLobbyUIArgs{{"argStatus", TLobbyUIValue::Text("StartGame_EstablishingConnection")}}));
    // A status event without arguments comes before the one with the waiting text.
    EXPECT_TRUE(m_kEvents.m_vecEvents[2].second.empty());
    EXPECT_EQ(m_kEvents.m_vecEvents[3].second, (TLobbyUIArgs{{"argStatus", TLobbyUIValue::Text("StartGame_WaitingForStart")}}));
    // The automatch flag makes the local player ready, and field 10 goes.
    EXPECT_EQ(kOwn.m_bReady, 1);
    ASSERT_FALSE(m_kHostLink.m_vecSent.empty());
    EXPECT_EQ(m_kHostLink.m_vecSent.back().m_iKey, 10);
}

TEST_F(GameLobbyKeysTest, LogosAndRequests)
{
    m_kHost.SetCurrentGame(true, 1, 2);
    EXPECT_FALSE(m_kHost.FindLogo("Ann"));
    // The second lookup also misses but must not ask again: one "ask" is expected for two calls.
    EXPECT_FALSE(m_kHost.FindLogo("Ann"));
    EXPECT_EQ(m_kHostLink.m_vecCalls, (std::vector<std::string>{"ask Ann player_logo"}));
    // A notice before the logo is stored posts nothing.
    m_kHost.NoticeLogo("Ann");
    EXPECT_TRUE(m_kEvents.m_vecEvents.empty());
    // The length 10 counts the newline but not the terminating zero.
    CQVarObjectPtr spLogo = ParsePlayerTree("color = 3\n", 10, nullptr);
    ASSERT_TRUE(spLogo);
    m_kHost.StoreLogo("Ann", spLogo);
    m_kHost.NoticeLogo("Ann");
    ASSERT_EQ(m_kEvents.Names(), (std::vector<std::string>{"AUTOFINDGAME_PLAYERLOGOCHANGED"}));
    const TLobbyUITable& k = *m_kEvents.m_vecEvents[0].second.at(0).second.m_spTable;
    EXPECT_EQ(*k.Find("name"), TLobbyUIValue::Text("Ann"));
    // Parsed values stay text: the colour is "3", not the number 3.
    EXPECT_EQ(*k.Find("userlogo")->m_spTable->Find("color"), TLobbyUIValue::Text("3"));
    // Not an automatch game: no notice.
    m_kHost.SetCurrentGame(true, 0, 2);
    m_kHost.NoticeLogo("Ann");
    EXPECT_EQ(m_kEvents.m_vecEvents.size(), 1u);
    // Sixteen requests, 100 to 115, fill the list. The seventeenth is refused and not remembered,
    // and removing 105 makes room for it.
    for (uint32_t u = 0; u < 16; ++u)
        EXPECT_TRUE(m_kHost.AddRequest(100 + u));
    EXPECT_FALSE(m_kHost.AddRequest(200));
    EXPECT_FALSE(m_kHost.HasRequest(200));
    m_kHost.RemoveRequest(105);
    EXPECT_FALSE(m_kHost.HasRequest(105));
    EXPECT_TRUE(m_kHost.AddRequest(200));
}

TEST_F(GameLobbyKeysTest, LobbyCodesBecomeStagingEvents)
{
    m_kHostLink.m_bHost = false;
    // The slot's value is in place before the notification, as the room is told only that the slot
    // was taken.
    m_kHostLink.m_aiValues[3] = 0;
    Note(m_kHost, {CQLobby::NOTIFY_SLOT_TAKEN, 3, 0});
    TMPPlayerData* p = m_kHost.GetPlayer(3);
    ASSERT_NE(p, nullptr);
    p->m_strName = "Bo";
    p->m_uPositionWord = 2;
    // The slot taken again: the old record leaves first.
    Note(m_kHost, {CQLobby::NOTIFY_SLOT_TAKEN, 3, 0});
    // The record is fetched again rather than through p, since the earlier record has left by now.
    m_kHost.GetPlayer(3)->m_strName = "Cy";
    m_kHost.GetPlayer(3)->m_uPositionWord = 2;
    // sizeof gives 11 bytes, including the inner zero, "junk" and the final zero. The message must
    // end at the first zero, as "hello".
    const char acText[] = "hello\0junk";
    Note(m_kHost, {CQLobby::NOTIFY_USER_MESSAGE, 3, P(acText), sizeof acText});
    // From an empty slot nothing.
    Note(m_kHost, {CQLobby::NOTIFY_USER_MESSAGE, 4, P(acText), sizeof acText});
    Note(m_kHost, {CQLobby::NOTIFY_START_COMPLETE});
    // With loading under way, a player who leaves causes a second event about the drop besides the
    // chat line.
    m_kHost.SetLoadingStarted(true);
    m_kHost.GetPlayer(3)->m_ucLoadingPercent = 40;
    // The slot is in the low byte and bit 8 says kicked: 3 | 256 is 259, which yields argKicked
    // true. The earlier departure, caused by the slot being taken again, reports false.
    Note(m_kHost, {CQLobby::NOTIFY_SLOT_FREED, 3 | (1 << 8), 0});
    EXPECT_EQ(m_kHost.GetPlayer(3), nullptr);
    Note(m_kHost, {CQLobby::NOTIFY_LEFT});
    using A = TLobbyUIArgs;
    auto N = [](double d) { return TLobbyUIValue::Number(d); };
    auto T = [](const char* psz) { return TLobbyUIValue::Text(psz); };
    auto B = [](bool b) { return TLobbyUIValue::Bool(b); };
    std::vector<std::pair<std::string, TLobbyUIArgs>> vecSeen;
    // Start button and slot events accompany several of these steps and would only clutter the
    // comparison.
    for (const auto& kEvent : m_kEvents.m_vecEvents)
        if (kEvent.first != "GL_SHOWSTARTBUTTON" && kEvent.first != "GL_SLOTCHANGED")
            vecSeen.push_back(kEvent);
    // argId is the slot, 3. In the loading event argPlayer is a number, the position 2, while in
    // the chat events it is the name. Leaving posts GL_EXIT before GL_SHOWLOBBY, and the
    // comparison holds them to that order.
    const std::vector<std::pair<std::string, TLobbyUIArgs>> kExpected = {
        {"GLCHAT_PLAYERLEFT", A{{"argId", N(3)}, {"argPlayer", T("Bo")}, {"argKicked", B(false)}}},
        {"GLCHAT_MESSAGE", A{{"argText", T("hello")}, {"argPlayer", T("Cy")}, {"argId", N(3)}}},
        {"GL_STARTING", A{}},
        {"GLCHAT_PLAYERLEFT", A{{"argId", N(3)}, {"argPlayer", T("Cy")}, {"argKicked", B(true)}}},
        {"GL_LOADINGPROGRESSPLAYERDROPPED", A{{"argPlayer", N(2)}}},
        {"GL_EXIT", A{}},
        {"GL_SHOWLOBBY", A{}},
    };
    EXPECT_EQ(vecSeen, kExpected);
}

TEST_F(GameLobbyKeysTest, PlayerKeysReachTheRecord)
{
    m_kClientLink.m_bHost = false;
    m_kClientLink.m_aiValues[2] = 0;
    Note(m_kClient, {CQLobby::NOTIFY_SLOT_TAKEN, 2, 0});
    const uint8_t aucRace[] = {3, 0, 0, 0};
    // Key 7 is the race, sent as four bytes: slot 2 with key 7 packs to 1794.
    Note(m_kClient, {CQLobby::NOTIFY_KEY, 2 | (7 << 8), 4, P(aucRace)});
    EXPECT_EQ(m_kClient.GetPlayer(2)->m_iRace, 3);
    // A key of a slot without a record is dropped.
    Note(m_kClient, {CQLobby::NOTIFY_KEY, 5 | (7 << 8), 4, P(aucRace)});
    EXPECT_EQ(m_kClient.GetPlayer(5), nullptr);
}
}  // namespace

namespace
{
TEST(StagingMapChoice, ZoneNamesBuildPathsOnlyWhenSafe)
{
    std::vector<std::string> vecAsked;
    // Notes each path it is asked about and reports one file as missing, so the test sees both the
    // answer's effect and whether a question was asked at all.
    auto Exists = [&vecAsked](const char* psz) {
        vecAsked.emplace_back(psz);
        return std::strcmp(psz, "DATA/maps/temp/Gone.map") != 0;
    };
    struct TCase
    {
        const char* m_pszMap;
        bool m_bSettings;
        const char* m_pszZone;
        int32_t m_iType;
        const char* m_pszPath;
        const char* m_pszTerrain;
        bool m_bRandom;
        bool m_bRefused;
    };
    // A given map path wins over the zone. A zone with a folder goes straight under DATA/maps,
    // while a bare name goes to missions for type 4 and to temp for types 0 and 1. A missing file
    // falls back to a random map with the zone as terrain set. A refused name is random with no
    // terrain set, and so is a call without settings, though that is not a refusal.
    const TCase aCases[] = {
        {"Maps/Own.map", true, "x", 0, "Maps/Own.map", "", false, false},
        {"", true, "skirmish/Dunes", 0, "DATA/maps/skirmish/Dunes.map", "", false, false},
        {"", true, "Isle", 4, "DATA/maps/missions/Isle.map", "", false, false},
        {"", true, "Isle", 1, "DATA/maps/temp/Isle.map", "", false, false},
        {"", true, "Gone", 0, "", "Gone", true, false},
        {"", true, "../x", 0, "", "", true, true},
        {"", true, "/x", 0, "", "", true, true},
        {"", true, "a b", 0, "", "", true, true},
        {"", false, "Isle", 0, "", "", true, false},
    };
    for (const TCase& c : aCases) {
        // Cleared for each case, so that the check for a refused name sees its own questions only.
        vecAsked.clear();
        const TStagingMapChoice k = ResolveStagingMap(c.m_pszMap, c.m_bSettings, c.m_pszZone, c.m_iType, Exists);
        EXPECT_STREQ(k.m_strMapPath.GetText(), c.m_pszPath) << c.m_pszZone;
        EXPECT_STREQ(k.m_strTerrainSet.GetText(), c.m_pszTerrain) << c.m_pszZone;
        EXPECT_EQ(k.m_bRandom, c.m_bRandom) << c.m_pszZone;
        EXPECT_EQ(k.m_bRefused, c.m_bRefused) << c.m_pszZone;
        // A refused name must be turned away before a path built from it reaches the file check.
        if (c.m_bRefused) {
            EXPECT_TRUE(vecAsked.empty()) << c.m_pszZone;
        }
    }
}

TEST(StagingStart, OffsetsAndMultiplayer)
{
    // The second argument is in milliseconds and the result in seconds: 3000 is held to 2000 and
    // gives 2.0, and 250 gives 0.25. With 0 the first argument stands.
    EXPECT_FLOAT_EQ(StagingMinEventsOffset(0.05f, 3000), 2.0f);
    EXPECT_FLOAT_EQ(StagingMinEventsOffset(0.05f, 0), 0.05f);
    EXPECT_FLOAT_EQ(StagingMinEventsOffset(0.05f, 250), 0.25f);
    EXPECT_FALSE(StagingIsMultiplayer(false, false));
    EXPECT_TRUE(StagingIsMultiplayer(false, true));
    EXPECT_TRUE(StagingIsMultiplayer(true, false));
}

TEST_F(GameLobbyKeysTest, QueueIndicesSkipClosedAndOpenSlots)
{
    Seat(m_kHost, m_kHostLink, 0, 1, 0);
    Seat(m_kHost, m_kHostLink, 2, 2, 5);
    Seat(m_kHost, m_kHostLink, 3, 3, 3);
    Seat(m_kHost, m_kHostLink, 5, 4, 6);
    Seat(m_kHost, m_kHostLink, 7, 5, 0);
    Seat(m_kHost, m_kHostLink, 9, 6, 4);
    // Indices run on without gaps in slot order: slots 0, 3 and 7 get 0, 1 and 2, and a slot
    // without an index keeps 255.
    m_kHost.AssignQueueIndices();
    EXPECT_EQ(m_kHost.GetPlayer(0)->m_ucQueuePlayer, 0);
    EXPECT_EQ(m_kHost.GetPlayer(2)->m_ucQueuePlayer, 255);
    EXPECT_EQ(m_kHost.GetPlayer(3)->m_ucQueuePlayer, 1);
    EXPECT_EQ(m_kHost.GetPlayer(5)->m_ucQueuePlayer, 255);
    EXPECT_EQ(m_kHost.GetPlayer(7)->m_ucQueuePlayer, 2);
    // The computer in slot 9 gets no index, although CountedPlayers has four entries, one more
    // than the indices given.
    EXPECT_EQ(m_kHost.GetPlayer(9)->m_ucQueuePlayer, 255);
    EXPECT_EQ(m_kHost.CountedPlayers().size(), 4u);
}
}  // namespace

namespace
{
TEST_F(GameLobbyKeysTest, HostSetsWhatFillsAPosition)
{
    m_kHost.SetCurrentGame(true, 0, 6);
    Seat(m_kHost, m_kHostLink, 0, 1, 0);
    Seat(m_kHost, m_kHostLink, 1, 2, 3);
    Seat(m_kHost, m_kHostLink, 2, 3, 0);
    // Answers a slot request as the lobby would, and does so inside the call: the value is stored
    // and the slot reported taken before SetSlotType continues. That gives the new computer its
    // record.
    m_kHostLink.m_pfnOnSetSlot = [this](int iSlot, int32_t iValue) {
        m_kHostLink.m_aiValues[iSlot] = iValue;
        Note(m_kHost, {CQLobby::NOTIFY_SLOT_TAKEN, uint64_t(iSlot), uint64_t(iValue)});
    };
    // Refused: a text of no slot value, a position outside 1 to 6.
    EXPECT_FALSE(m_kHost.SetSlotType(16, 2, "player"));
    EXPECT_FALSE(m_kHost.SetSlotType(16, 7, "aihard"));
    EXPECT_FALSE(m_kHost.SetSlotType(16, 0, "aihard"));
    EXPECT_TRUE(m_kHostLink.m_vecCalls.empty());
    // The computer at 2: the same value does nothing, another is set, open
    // clears it.
    EXPECT_TRUE(m_kHost.SetSlotType(16, 2, "aieasy"));
    EXPECT_TRUE(m_kHost.SetSlotType(16, 2, "AIHARD"));
    EXPECT_TRUE(m_kHost.SetSlotType(1, 2, "open"));
    // The human at 3 is released and a computer fills the position from the
    // first free slot, asking for it.
    m_kHostLink.m_vecSent.clear();
    // The computer does not reuse slot 2: the expected calls release the human there and fill slot
    // 3, the first one not in use.
    EXPECT_TRUE(m_kHost.SetSlotType(16, 3, "aihard"));
    EXPECT_EQ(m_kHostLink.m_vecCalls, (std::vector<std::string>{"set value 1 4", "clear slot 1 3", "release 2",
                                                                "set slot 3 4", "counts 4/6"}));
    ASSERT_NE(m_kHost.GetPlayer(3), nullptr);
    // The new computer does not hold position 3 yet. It is pending with a request for it, and that
    // request goes out as key 2 of its slot.
    EXPECT_EQ(m_kHost.GetPlayer(3)->RequestedPosition(), 3);
    EXPECT_TRUE(m_kHost.GetPlayer(3)->IsPending());
    ASSERT_FALSE(m_kHostLink.m_vecSent.empty());
    EXPECT_EQ(m_kHostLink.m_vecSent.back().m_iSlot, 3);
    EXPECT_EQ(m_kHostLink.m_vecSent.back().m_iKey, 2);
    // A ready host may not change slots.
    m_kHost.GetPlayer(0)->m_bReady = 1;
    EXPECT_FALSE(m_kHost.SetSlotType(16, 4, "closed"));
}
}  // namespace

namespace
{
TEST_F(GameLobbyKeysTest, InterfaceEditsOfSlotsAndTheGame)
{
    m_kHost.SetCurrentGame(true, 0, 6);
    TMPPlayerData& kOwn = Seat(m_kHost, m_kHostLink, 0, 1, 0);
    TMPPlayerData& kBot = Seat(m_kHost, m_kHostLink, 1, 5, 3);
    // Colour 0 is colour 1; above 255 refused.
    EXPECT_TRUE(m_kHost.EditColor(0, 3));
    EXPECT_EQ(kOwn.m_ucColor, 2);
    EXPECT_TRUE(m_kHost.EditColor(0, 0));
    EXPECT_EQ(kOwn.m_ucColor, 0);
    EXPECT_TRUE(m_kHost.EditColor(0, 1));
    EXPECT_EQ(kOwn.m_ucColor, 0);
    EXPECT_FALSE(m_kHost.EditColor(0, 256));
    // A computer's race clears its items; a human's come from the profile.
    kBot.m_lstItems.resize(2);
    EXPECT_TRUE(m_kHost.EditRace(1, 2));
    EXPECT_TRUE(kBot.m_lstItems.empty());
    EXPECT_TRUE(m_kHost.EditRace(0, 3));
    EXPECT_EQ(m_kHostLink.m_vecCalls, (std::vector<std::string>{"items for race 3"}));
    // Requests: the other side, a position, withdrawn.
    EXPECT_TRUE(m_kHost.RequestSlotChange(255, 0, true));
    EXPECT_EQ(kOwn.RequestedSide(), 2);
    EXPECT_TRUE(m_kHost.RequestSlotChange(1, 4, true));
    EXPECT_EQ(kBot.RequestedPosition(), 4);
    EXPECT_TRUE(m_kHost.RequestSlotChange(255, 0, false));
    EXPECT_EQ(kOwn.RequestedSide(), 0);
    EXPECT_EQ(m_kHostLink.m_vecSent.back().m_iKey, 2);
    // Ready: colour and race are refused then; a search refuses readiness.
    EXPECT_TRUE(m_kHost.EditReady(0, true));
    EXPECT_FALSE(m_kHost.EditColor(0, 2));
    EXPECT_FALSE(m_kHost.EditRace(0, 1));
    // What is refused here is taking readiness back, so the player stays ready until the search
    // mode is 0 again.
    m_kHostLink.m_iSearchMode = 1;
    EXPECT_FALSE(m_kHost.EditReady(0, false));
    m_kHostLink.m_iSearchMode = 0;
    EXPECT_TRUE(m_kHost.EditReady(0, false));
    // Zone names: 63 characters accepted, 64 refused; without settings
    // nothing.
    const std::string str63(63, 'z'), str64(64, 'z');
    // The length is fine; the edit fails because the link has no settings yet.
    EXPECT_FALSE(m_kHost.EditZoneName(str63.c_str()));
    m_kHostLink.m_bSettings = true;
    EXPECT_FALSE(m_kHost.EditZoneName(str64.c_str()));
    EXPECT_TRUE(m_kHost.EditZoneName(str63.c_str()));
    // An accepted edit is written twice, to the link's settings and to the room's own value, and
    // both are checked.
    EXPECT_EQ(std::strlen(m_kHostLink.m_kSettings.m_szName), 63u);
    EXPECT_STREQ(m_kHost.GetZoneName().GetText(), str63.c_str());
    EXPECT_TRUE(m_kHost.EditVisibility(true));
    EXPECT_EQ(m_kHostLink.m_kSettings.m_uFlags & TGameSettings::FLAG_VISIBLE, uint32_t(TGameSettings::FLAG_VISIBLE));
    EXPECT_TRUE(m_kHost.EditGameType("pvpat"));
    EXPECT_EQ(m_kHost.GetGameType(), 2);
    EXPECT_TRUE(m_kHost.EditPlayersPerSide(3));
    EXPECT_EQ(m_kHostLink.m_kSettings.m_ucPlayersPerSide, 3);
    std::vector<int> vecGameKeys;
    for (const auto& k : m_kHostLink.m_vecSent)
        if (k.m_iSlot == 255)
            vecGameKeys.push_back(k.m_iKey);
    // One game key for each accepted edit, in the order made: zone name 1, visibility 3, type 4,
    // players per side 5. The refused zone names sent none.
    EXPECT_EQ(vecGameKeys, (std::vector<int>{1, 3, 4, 5}));
    // A client edits no game setting.
    m_kHostLink.m_bHost = false;
    EXPECT_FALSE(m_kHost.EditMapName("x"));
}
}  // namespace
