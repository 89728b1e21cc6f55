// Lobby notifications to interface events: the game list's announce marks,
// automatch statistics, join results, chat and invitations.
#include <gtest/gtest.h>

#include <cstring>
#include <lua.hpp>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Src/Game/Net/GameLobbyPlayers.h"
#include "Src/Game/Net/LobbyNotifications.h"
#include "library/net/TGameSettings.h"

namespace
{
// Feeds numbered notifications to CLobbyNotifications and checks what comes out on its two sides:
// events posted to the interface and calls made on the front end. The front end fake answers
// questions from plain members that a test sets beforehand and writes its actions as short strings
// into one list, so a comparison covers their order as well. The event recorder does the same for
// posted events. The fixture joins the three and offers Note, which packs words into a
// notification; tests clear the lists between steps when they want to see one step alone.
class CFrontEndFake : public ILobbyFrontEnd
{
public:
    bool IsInGame() override { return m_bInGame; }
    bool HasStagingRoom() override { return m_bStaging; }
    int32_t CurrentGameType() override { return m_iGameType; }
    bool HasCurrentGame() override { return m_bCurrentGame; }
    bool IsSearching() override { return m_bSearching; }
    uint32_t GetGameInvitationCount() override { return m_uInvitations; }
    int32_t GetSearchMode() override { return m_iSearchMode; }
    void AnswerGameInvitation(const char* pszInviter, int32_t iAnswer) override
    {
        m_vecCalls.push_back("answer " + std::string(pszInviter) + " " + std::to_string(iAnswer));
    }
    void LeaveGame() override { m_vecCalls.push_back("leave game"); }
    void LeaveStagingRoom() override { m_vecCalls.push_back("leave room"); }
    void NewStagingRoom() override { m_vecCalls.push_back("new room"); }
    // Answers at once by calling back into the notifications, so a browse begins and ends inside
    // one Note call. The call is recorded before the callback, which keeps the list in the order
    // in which things were asked.
    void QueueBrowse(uint64_t uHandle, uint32_t uTransportId, bool bAdded) override
    {
        m_vecCalls.push_back("browse " + std::to_string(uHandle) + " " + std::to_string(uTransportId) + " " +
                             (bAdded ? "1" : "0"));
        if (m_pNotes)
            m_pNotes->OnBrowseReturned(uHandle, uTransportId, bAdded);
    }
    const char* CommandChannelName() override { return "#cmd"; }
    void OnCommandChannelJoined() override { m_vecCalls.push_back("command joined"); }
    uint32_t GetGameCount() override { return static_cast<uint32_t>(m_vecGames.size()); }
    // An index past the end gives null, so the valid range is 0 to GetGameCount() - 1.
    const CQLobby::TGameInfo* GetListedGame(uint32_t u) override
    {
        return u < m_vecGames.size() ? m_vecGames[u] : nullptr;
    }
    void DebugOutput(const char* pszText) override { m_vecCalls.push_back(pszText); }
    void AddInGameChat(const std::string& strText) override { m_vecCalls.push_back("chat " + strText); }
    std::string PatchAddress() override { return "http://patch.example/q"; }
    // Overwrites the registered text with x up to its terminator, so anything that reads the text
    // after the shutdown sees a wrong string of the same length and the comparison fails.
    void ShutDownLobby() override
    {
        m_vecCalls.push_back("shut down");
        // The lobby's texts go with it.
        if (m_pszLobbyText)
            std::memset(m_pszLobbyText, 'x', std::strlen(m_pszLobbyText));
    }
    std::string LobbyPlayerName() override { return "Dee"; }
    // The external address comes first. The login record in LoginFinished shows the same order, so
    // swapping the two would break that test.
    void LocalAddresses(std::string& strExternal, std::string& strInternal) override
    {
        strExternal = "203.0.113.5";
        strInternal = "10.0.0.2";
    }
    std::string VersionText() override { return "1.2.3 (beta-45)"; }
    uint32_t GameDataChecksum() override { return 777; }
    void LogOnlineEvent(const char* pszKind, const std::string& strRecord) override
    {
        m_vecCalls.push_back(std::string("log ") + pszKind + " " + strRecord);
    }
    void SetProfileName(const std::string& strName) override { m_vecCalls.push_back("profile " + strName); }
    void RefreshPresence() override { m_vecCalls.push_back("presence"); }
    void PublishPlayerLogo() override { m_vecCalls.push_back("publish logo"); }
    void ReportError(int32_t iCode, bool bToOthers) override
    {
        m_vecCalls.push_back("report " + std::to_string(iCode) + (bToOthers ? " others" : " own"));
    }
    int32_t PendingGameType() override { return m_iPendingType; }
    bool IsHost() override { return m_bHost; }
    // AutomatchProgress depends on this 3: for a type 2 game it expects twice as many players,
    // which is the "expect 6" entry.
    int32_t PlayingSlotCount() override { return 3; }
    void SetExpectedPlayers(int32_t iCount) override { m_vecCalls.push_back("expect " + std::to_string(iCount)); }
    void MarkPendingAutomatch() override { m_vecCalls.push_back("mark automatch"); }
    void PostStagingSides() override { m_vecCalls.push_back("sides"); }
    // The result decides whether automatch statistics follow: AutomatchProgress sets m_bOnline and
    // then expects AUTOFINDGAME_STATS_CHANGED.
    bool StartFindingGames() override
    {
        m_vecCalls.push_back("find games");
        return m_bOnline;
    }
    bool HasGameSettings() override { return m_bSettings; }
    uint32_t StartWaitingForPlayers() override { return 1234; }
    // Keeps the object as well as the call, so that a test can check that the logo text was really
    // turned into an object and not just passed along by name.
    void StoreLogo(const char* pszNick, CQVarObjectPtr spLogo) override
    {
        m_vecCalls.push_back(std::string("store logo ") + pszNick);
        m_spLogo = spLogo;
    }
    void NoticeLogo(const char* pszNick) override { m_vecCalls.push_back(std::string("notice logo ") + pszNick); }
    // The text is built from pointer and size, so the data needs no terminator.
    void LoadPlayerProfile(const void* pData, uint32_t uSize, const char* pszNick) override
    {
        m_vecCalls.push_back("profile data " + std::string(static_cast<const char*>(pData), uSize) + " " + pszNick);
    }
    void OnCompetitionSession(bool bCreated) override
    {
        m_vecCalls.push_back(bCreated ? "session 2" : "session 3");
    }
    void OnReportIntention(bool bOk, const void* /*pData*/, uint32_t uSize) override
    {
        m_vecCalls.push_back("intention " + std::to_string(bOk) + " " + std::to_string(uSize));
    }

    bool m_bInGame = false;
    bool m_bStaging = false;
    int32_t m_iGameType = -1;
    bool m_bCurrentGame = false;
    bool m_bSearching = false;
    // Starts at 1 because that is the count with which an arriving invitation is shown; with 2 the
    // invitation test expects no event.
    uint32_t m_uInvitations = 1;
    int32_t m_iSearchMode = 0;
    // Plain pointers without ownership; the fixture's own m_vecGames keeps the games alive.
    std::vector<CQLobby::TGameInfo*> m_vecGames;
    std::vector<std::string> m_vecCalls;
    // Stays null until SetUp fills it in. While it is null, QueueBrowse records the call and no
    // browse comes back.
    CLobbyNotifications* m_pNotes = nullptr;
    // Must point to writable, terminated memory such as a local array, never to a literal, because
    // ShutDownLobby writes over it.
    char* m_pszLobbyText = nullptr;
    int32_t m_iPendingType = -1;
    bool m_bHost = false;
    bool m_bOnline = false;
    bool m_bSettings = false;
    CQVarObjectPtr m_spLogo;
};

// Stores events in the order of posting, with the argument list copied, since the caller's
// reference need not outlive Post. Whole lists can then be compared with an expected one, argument
// order included.
class CNoteRecorder : public ILobbyUIEvents
{
public:
    void Post(const char* pszEvent, const TLobbyUIArgs& args) override { m_vecEvents.emplace_back(pszEvent, args); }
    std::vector<std::pair<std::string, TLobbyUIArgs>> m_vecEvents;
};

// Every test gets a fresh front end, recorder and notifications object, so handles begin at 1
// again and no recorded call carries over from another test.
class LobbyNotificationsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The current receiver is shared by the whole process, so it has to be set before the
        // first notification and cleared again in TearDown; otherwise it would point to a recorder
        // that no longer exists.
        ILobbyUIEvents::SetCurrent(&m_kEvents);
        m_kFront.m_pNotes = &m_kNotes;
    }
    void TearDown() override { ILobbyUIEvents::SetCurrent(nullptr); }

    // Builds a listing and registers it with the front end, but sends no notification; a test does
    // that itself with Note. The returned reference stays valid when more games are added, because
    // the vector holds pointers and growing it does not move the games.
    CQLobby::TGameInfo& AddGame(uint32_t uType, uint32_t uFlags, uint8_t ucPerSide, uint8_t ucPlayers,
                                const char* pszZone = "Dunes")
    {
        auto p = std::make_unique<CQLobby::TGameInfo>();
        TGameSettings k{};
        // The settings start zeroed and the copy stops one short of the array, so the name is
        // terminated even if the zone text is too long.
        std::strncpy(k.m_szName, pszZone, sizeof k.m_szName - 1);
        k.m_uType = uType;
        k.m_uFlags = uFlags;
        k.m_ucPlayersPerSide = ucPerSide;
        p->SetSettings(&k, sizeof k);
        p->m_ucPlayers = ucPlayers;
        p->m_ucMaxPlayers = 6;
        p->m_strName = "Ann";
        // Taken before the game is stored, so the first game gets 900, the second 901 and so on.
        // The browse strings in the tests rely on this.
        p->m_uTransportId = 900 + static_cast<uint32_t>(m_vecGames.size());
        p->m_uPing = 42;
        p->m_uVersion = 1003;
        m_kFront.m_vecGames.push_back(p.get());
        m_vecGames.push_back(std::move(p));
        return *m_vecGames.back();
    }
    // The first word is the notification code and the rest are its arguments by position, so zeros
    // in a call are mostly padding that moves a value to the right word. Words beyond WORDS are
    // dropped, and words not given keep the value a new TNotification has.
    void Note(std::vector<uint64_t> vecWords)
    {
        CQLobby::TNotification k;
        for (size_t i = 0; i < vecWords.size() && i < CQLobby::TNotification::WORDS; ++i)
            k.m_auWords[i] = vecWords[i];
        m_kNotes.OnLobbyNotification(k);
    }
    // Carries a pointer in a notification word. The word owns nothing, so the object behind it has
    // to live at least until Note returns.
    static uint64_t P(const void* p) { return reinterpret_cast<uintptr_t>(p); }
    std::vector<std::string> EventNames() const
    {
        std::vector<std::string> v;
        for (const auto& k : m_kEvents.m_vecEvents)
            v.push_back(k.first);
        return v;
    }

    CFrontEndFake m_kFront;
    CNoteRecorder m_kEvents;
    // Declared after m_kFront because members are built in order of declaration and this one is
    // handed the front end. The 22 is the length of the tree text: 7 characters, a line break, 12
    // more, a line break and the closing brace.
    CLobbyNotifications m_kNotes{m_kFront, TMapInfoSources{
        ParsePlayerTree("Dunes {\nname = Dunes\n}", 22, nullptr), {},
        [](const char* psz) {
            // Stands in for the text table. A key that is not listed comes back as an empty
            // string, and [#] marks the place a name or reason is put into, as in "Ann's game: ".
            static const std::map<std::string, std::string> s_kTexts = {
                {"s game: ", "[#]'s game: "}, {"ol_disconnect", "Disconnected: [#]"},
                {"ol_isc_connecting", "Connecting"}, {"ol_loginincorrect", "Wrong login"},
                {"buddylist_gt_pvp", "Versus"}};
            const auto it = s_kTexts.find(psz);
            return it == s_kTexts.end() ? std::string() : it->second;
        }}};
    std::vector<std::unique_ptr<CQLobby::TGameInfo>> m_vecGames;
};

TEST_F(LobbyNotificationsTest, GameListedInvisiblyThenVisibleIsAdded)
{
    CQLobby::TGameInfo& g = AddGame(0, 0, 1, 2);
    // The game has no visible flag yet, so the note leaves a mark on the entry and posts nothing.
    // The mark is what lets a later update turn into an addition.
    Note({7, P(&g)});
    EXPECT_TRUE(m_kEvents.m_vecEvents.empty());
    EXPECT_EQ(g.m_uOwnerFlags, CLobbyNotifications::GAME_LISTED);
    // Works on a copy of the listing's settings and writes it back whole, so name, type and side
    // size stay as AddGame set them and the flags alone change.
    TGameSettings kVisible = *CLobbyNotifications::SettingsOf(g);
    kVisible.m_uFlags = TGameSettings::FLAG_VISIBLE | TGameSettings::FLAG_INVITE_ONLY;
    g.SetSettings(&kVisible, sizeof kVisible);
    Note({8, P(&g)});
    // The same note again, with nothing changed, now counts as an update: the first one posts
    // GAMEADDED and this one GAMEUPDATED.
    Note({8, P(&g)});
    kVisible.m_uFlags = 0;
    g.SetSettings(&kVisible, sizeof kVisible);
    Note({8, P(&g)});
    // Turning invisible does not end the handle. It still leads to the entry here and stops doing
    // so after note 9.
    EXPECT_EQ(m_kNotes.GameOfHandle(1), &g);
    Note({9, P(&g)});
    EXPECT_EQ(EventNames(), (std::vector<std::string>{"GAMEADDED", "GAMEUPDATED", "GAMEREMOVED"}));
    // The numbers are handle, transport id and whether the game was added. Five notes lead to two
    // browses, so the plain update asks for none.
    EXPECT_EQ(m_kFront.m_vecCalls, (std::vector<std::string>{"browse 1 900 1", "browse 1 900 0"}));
    TLobbyUITable kGame;
    kGame.Set("id", TLobbyUIValue::Text("1"));
    // Made of two parts: the "s game: " text with the owner's name put in, followed by the zone.
    kGame.Set("name", TLobbyUIValue::Text("Ann's game: Dunes"));
    kGame.Set("ping", TLobbyUIValue::Number(42));
    kGame.Set("players", TLobbyUIValue::Number(2));
    kGame.Set("maxPlayers", TLobbyUIValue::Number(6));
    kGame.Set("version", TLobbyUIValue::Text("1003"));
    kGame.Set("zone", TLobbyUIValue::Text("Dunes"));
    // Type 0 is shown as practice, and the invite-only flag set above appears as private. Handle
    // and version are texts, while ping and player counts are numbers.
    kGame.Set("type", TLobbyUIValue::Text("practice"));
    kGame.Set("playing", TLobbyUIValue::Bool(false));
    kGame.Set("private", TLobbyUIValue::Bool(true));
    const TLobbyUIArgs kExpected = {{"argGame", TLobbyUIValue::Table(kGame)}};
    EXPECT_EQ(m_kEvents.m_vecEvents[0].second, kExpected);
    const TLobbyUIArgs kRemoved = {{"argGameID", TLobbyUIValue::Text("1")}};
    EXPECT_EQ(m_kEvents.m_vecEvents[2].second, kRemoved);
    // The handle ends with the entry.
    EXPECT_EQ(m_kNotes.GameOfHandle(1), nullptr);
}

TEST_F(LobbyNotificationsTest, AutomatchTypeOnlyRefreshesTheStatistics)
{
    // The table is indexed by players per side, then kind, then 1 for open or 2 for invite-only
    // games, and sums up players rather than games. A type 2 game with one a side counts as kind
    // 1, with two a side as kind 2. The third game is counted although it is not visible.
    const uint32_t uInvite = TGameSettings::FLAG_INVITE_ONLY | TGameSettings::FLAG_VISIBLE;
    AddGame(1, TGameSettings::FLAG_VISIBLE, 1, 2);  // [1][1][1] += 1
    AddGame(2, uInvite, 1, 2);                      // type 2, one a side: kind 1; [1][1][2] += 2
    AddGame(2, 0, 2, 3);                            // [2][2][1] += 3
    CQLobby::TGameInfo& g = AddGame(1, uInvite, 3, 4);  // [3][1][2] += 4
    AddGame(0, TGameSettings::FLAG_VISIBLE, 1, 5);  // not automatch
    // With a current game type of 1, note 7 takes the statistics path instead of the listing path.
    // That is why no browse is queued and the owner flags of the game stay 0.
    m_kFront.m_iGameType = 1;
    Note({7, P(&g)});
    ASSERT_EQ(EventNames(), (std::vector<std::string>{"AUTOFINDGAME_STATS_CHANGED"}));
    EXPECT_TRUE(m_kFront.m_vecCalls.empty());
    const TLobbyUITable& k = *m_kEvents.m_vecEvents[0].second.at(0).second.m_spTable;
    // This array counts from 0 while the posted tables count from 1, so the 4 at [2][0][1] is the
    // entry [3][1][2].
    const int aiExpected[3][2][2] = {{{1, 2}, {0, 0}}, {{0, 0}, {3, 0}}, {{0, 4}, {0, 0}}};
    for (int s = 1; s <= 3; ++s)
        for (int kind = 1; kind <= 2; ++kind)
            for (int inv = 1; inv <= 2; ++inv) {
                const TLobbyUIValue* pV = k.Find(s)->m_spTable->Find(kind)->m_spTable->Find(inv);
                // Combinations without games must be present as the number 0, not left out, so a
                // missing entry already fails here.
                ASSERT_NE(pV, nullptr);
                EXPECT_EQ(*pV, TLobbyUIValue::Number(aiExpected[s - 1][kind - 1][inv - 1]))
                    << s << " " << kind << " " << inv;
            }
    EXPECT_EQ(g.m_uOwnerFlags, 0u);
}

// A refused join is cleaned up by leaving first the game and then the room, while a successful one
// opens a new staging room.
TEST_F(LobbyNotificationsTest, JoinResults)
{
    struct TCase
    {
        int32_t m_iResult;
        std::vector<std::string> m_vecEvents;
        bool m_bLeaves;
    };
    // The codes 6, 7 and 8 are the join filter's own answers for a wrong version, a running game
    // and a missing invitation. Code 3 has no event of its own but still leaves, so the cleanup
    // must not depend on an event being posted.
    const TCase aCases[] = {{5, {"GL_GAMEFAILED"}, true},       {1, {"GL_WRONGPASSWORD"}, true},
                            {2, {"GL_GAMEFULL"}, true},          {6, {"GL_INCORRECTVERSION"}, true},
                            {7, {"GL_GAMEISINPROGRESS"}, true},  {8, {"GL_INVITEONLYGAME"}, true},
                            {18, {"GL_CANNOTESTABLISHCONNECTION"}, true}, {3, {}, true}, {0, {}, false}};
    for (const TCase& c : aCases) {
        m_kEvents.m_vecEvents.clear();
        m_kFront.m_vecCalls.clear();
        // The result travels in word 3, ahead of the texts and values that other notes carry from
        // word 4 on.
        Note({10, 0, 0, static_cast<uint64_t>(c.m_iResult)});
        EXPECT_EQ(EventNames(), c.m_vecEvents) << c.m_iResult;
        // The debug text comes first for every result, including 0, where nothing went wrong
        // despite its wording.
        std::vector<std::string> vecCalls = {"Game Joined (err): " + std::to_string(c.m_iResult) + "\r\n"};
        if (c.m_bLeaves) {
            vecCalls.push_back("leave game");
            vecCalls.push_back("leave room");
        } else {
            vecCalls.push_back("new room");
        }
        EXPECT_EQ(m_kFront.m_vecCalls, vecCalls) << c.m_iResult;
    }
    m_kEvents.m_vecEvents.clear();
    Note({10, 0, 0, 5});
    const TLobbyUIArgs kTimedOut = {{"argError", TLobbyUIValue::Text("autojoinerr_timedout")}};
    EXPECT_EQ(m_kEvents.m_vecEvents[0].second, kTimedOut);
}

TEST_F(LobbyNotificationsTest, ChatCodes)
{
    const char* pszA = "hello";
    const char* pszB = "Ann";
    const char* pszC = "#main";
    const char* pszD = "Bo";
    Note({14, 0, 0, 0, P(pszA), P(pszB), P(pszC)});
    Note({15, 0, 0, 0, P(pszA), P(pszB)});
    // Two joins that differ in the last word: 0x100 makes argNotify true and 1 makes it false, so
    // being nonzero is not enough; the right bit has to be set.
    Note({16, 0, 0, 0, P(pszB), 0, 0, P(pszC), 0x100});
    Note({16, 0, 0, 0, P(pszB), 0, 0, P(pszC), 1});
    Note({17, 0, 0, 0, P(pszB), P(pszC)});
    // The old name is in word 4 and the new one in word 6, but the event lists the new name first.
    // Since arguments are compared in order, changing the order in the event breaks the test.
    Note({18, 0, 0, 0, P(pszB), 0, P(pszD), P(pszC)});
    Note({19, 0, 0, 0, P(pszC), 3, 7});
    const char* pszCommand = "#cmd";
    // This name equals what CommandChannelName returns, so entering the channel is reported to the
    // front end and posts no CHAT_CHANNEL_ENTERED. The interface never hears of the command
    // channel here.
    Note({19, 0, 0, 0, P(pszCommand), 0, 0});
    // Absent texts leave their arguments unset.
    Note({17, 0, 0, 0, P(pszB), 0});
    using A = TLobbyUIArgs;
    auto T = [](const char* p) { return TLobbyUIValue::Text(p); };
    const std::vector<std::pair<std::string, TLobbyUIArgs>> kExpected = {
        {"CHAT_MESSAGE", A{{"argText", T("hello")}, {"argPlayer", T("Ann")}, {"argChannel", T("#main")}}},
        {"CHAT_PRIVATE_MESSAGE", A{{"argText", T("hello")}, {"argPlayer", T("Ann")}}},
        {"CHAT_PLAYERJOINED", A{{"argPlayer", T("Ann")}, {"argChannel", T("#main")}, {"argNotify", TLobbyUIValue::Bool(true)}}},
        {"CHAT_PLAYERJOINED", A{{"argPlayer", T("Ann")}, {"argChannel", T("#main")}, {"argNotify", TLobbyUIValue::Bool(false)}}},
        {"CHAT_PLAYERLEFT", A{{"argPlayer", T("Ann")}, {"argChannel", T("#main")}}},
        {"CHAT_PLAYERCHANGEDNICK", A{{"argNewPlayer", T("Bo")}, {"argOldPlayer", T("Ann")}, {"argChannel", T("#main")}}},
        {"CHAT_CHANNEL_ENTERED", A{{"argChannel", T("#main")}, {"argErr", TLobbyUIValue::Number(3)}, {"argIndex", TLobbyUIValue::Number(7)}}},
        {"CHAT_PLAYERLEFT", A{{"argPlayer", T("Ann")}}},
    };
    EXPECT_EQ(m_kEvents.m_vecEvents, kExpected);
    EXPECT_EQ(m_kFront.m_vecCalls, (std::vector<std::string>{"command joined"}));
}

TEST_F(LobbyNotificationsTest, InvitationsAreShownOnlyWhenIdle)
{
    const char* pszInviter = "Cy";
    m_kFront.m_bStaging = true;
    // Word 5 is the error and word 6 the type. With a staging room open, an invitation without
    // error is answered with 15 on the player's behalf and not shown.
    Note({41, 0, 0, 0, P(pszInviter), 0, 1});
    EXPECT_TRUE(m_kEvents.m_vecEvents.empty());
    EXPECT_EQ(m_kFront.m_vecCalls, (std::vector<std::string>{"answer Cy 15"}));
    m_kFront.m_bStaging = false;
    m_kFront.m_uInvitations = 2;
    Note({41, 0, 0, 0, P(pszInviter), 0, 1});
    EXPECT_TRUE(m_kEvents.m_vecEvents.empty());
    m_kFront.m_uInvitations = 1;
    Note({41, 0, 0, 0, P(pszInviter), 0, 1});
    ASSERT_EQ(m_kEvents.m_vecEvents.size(), 1u);
    const TLobbyUIArgs kShown = {{"argPlayer", TLobbyUIValue::Text("Cy")}, {"argType", TLobbyUIValue::Number(1)}};
    EXPECT_EQ(m_kEvents.m_vecEvents[0].second, kShown);
    // With an error it is posted, and a search for a given game ends.
    m_kFront.m_bStaging = true;
    // The staging room is open again, which blocked the first invitation, so this also shows that
    // an error is posted without regard to being idle. Mode 2 adds the "leave game" call.
    m_kFront.m_iSearchMode = 2;
    m_kFront.m_vecCalls.clear();
    Note({41, 0, 0, 0, P(pszInviter), 13, 1});
    const TLobbyUIArgs kError = {{"argPlayer", TLobbyUIValue::Text("Cy")},
                                 {"argType", TLobbyUIValue::Number(1)},
                                 {"argErr", TLobbyUIValue::Text("sl_invitationtimedout")}};
    EXPECT_EQ(m_kEvents.m_vecEvents.back().second, kError);
    EXPECT_EQ(m_kFront.m_vecCalls, (std::vector<std::string>{"leave game"}));
    Note({49, 0, 0, 0, 17});
    Note({49, 0, 0, 0, 18});
    // The two notes of code 49 posted the last two events, so the one for 17 sits second from the
    // end.
    EXPECT_EQ(m_kEvents.m_vecEvents[m_kEvents.m_vecEvents.size() - 2].second[0].second,
              TLobbyUIValue::Text("autojoinerr_noplayers"));
    EXPECT_EQ(m_kEvents.m_vecEvents.back().second[0].second, TLobbyUIValue::Text("autojoinerr_cannotestablishconnection"));
}

TEST_F(LobbyNotificationsTest, LoginFinished)
{
    // The result is in word 10 for the login notes. 1023 means that a patch was found: the event
    // gets the address from PatchAddress and the lobby is shut down.
    Note({59, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1023});
    const TLobbyUIArgs kPatch = {{"argErr", TLobbyUIValue::Text("ol_patchfound")},
                                 {"argURL", TLobbyUIValue::Text("http://patch.example/q")}};
    ASSERT_EQ(EventNames(), (std::vector<std::string>{"OL_LOGIN_FINISHED"}));
    EXPECT_EQ(m_kEvents.m_vecEvents[0].second, kPatch);
    EXPECT_EQ(m_kFront.m_vecCalls, (std::vector<std::string>{"shut down"}));
    m_kEvents.m_vecEvents.clear();
    m_kFront.m_vecCalls.clear();
    Note({59, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    ASSERT_EQ(EventNames(), (std::vector<std::string>{"OL_LOGIN_FINISHED"}));
    EXPECT_TRUE(m_kEvents.m_vecEvents[0].second.empty());
    // A good login has effects in a fixed order: the record is logged, then the profile name is
    // set, and presence and logo go out after that. The record joins name, external address,
    // internal address and version with bars, and the v before the version is added to what
    // VersionText returns.
    EXPECT_EQ(m_kFront.m_vecCalls,
              (std::vector<std::string>{"log login Dee|203.0.113.5|10.0.0.2|v1.2.3 (beta-45)", "profile Dee",
                                        "presence", "publish logo"}));
}

TEST_F(LobbyNotificationsTest, ConnectionTextsInGameGoToTheChat)
{
    const char* pszReason = "Banned from Server";
    struct TCase
    {
        std::vector<uint64_t> m_vecWords;
        const char* m_pszEvent;  // out of game
        const char* m_pszChat;   // in game; null for none
    };
    // The first case puts a pointer to the reason in word 10, the others a number, so the note's
    // code decides how that word is read. The last case is a successful login, which has nothing
    // to say in the chat.
    const TCase aCases[] = {
        {{54, 0, 0, 0, 0, 0, 0, 0, 0, 0, P(pszReason)}, "OL_DISCONNECTED", "chat Disconnected: Banned from Server"},
        {{58, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3}, "OL_LOGIN_STATE_CHANGED", "chat Connecting"},
        {{59, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1010}, "OL_LOGIN_FINISHED", "chat Wrong login"},
        {{59, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "OL_LOGIN_FINISHED", nullptr},
    };
    for (const TCase& c : aCases) {
        // Runs each case out of game and in game with the same words, since the two outputs
        // exclude each other: an event or a chat text, never both.
        for (const bool bInGame : {false, true}) {
            m_kEvents.m_vecEvents.clear();
            m_kFront.m_vecCalls.clear();
            m_kFront.m_bInGame = bInGame;
            Note(c.m_vecWords);
            // Picks out the chat entries alone, because a successful login also records log,
            // profile and presence calls that do not matter here. A search from position 0 with
            // rfind tests for a prefix.
            std::vector<std::string> vecChat;
            for (const std::string& str : m_kFront.m_vecCalls)
                if (str.rfind("chat ", 0) == 0)
                    vecChat.push_back(str);
            if (bInGame) {
                EXPECT_TRUE(m_kEvents.m_vecEvents.empty()) << c.m_vecWords[0];
                EXPECT_EQ(vecChat, c.m_pszChat ? std::vector<std::string>{c.m_pszChat} : std::vector<std::string>{})
                    << c.m_vecWords[0];
            } else {
                EXPECT_EQ(EventNames(), std::vector<std::string>{c.m_pszEvent}) << c.m_vecWords[0];
                EXPECT_TRUE(vecChat.empty());
            }
        }
    }
    // A login state outside the table posts nothing.
    m_kFront.m_bInGame = false;
    m_kEvents.m_vecEvents.clear();
    Note({58, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4});
    EXPECT_TRUE(m_kEvents.m_vecEvents.empty());
}

TEST_F(LobbyNotificationsTest, PatchFileNameOutlivesTheLobby)
{
    // An array and not a literal, as the shutdown overwrites it. The event must still show the
    // path as it was, so the name has to be taken before the lobby goes down; read afterwards, it
    // would be a row of x.
    char acFile[] = "local/patch/q_1_3.bin";
    m_kFront.m_pszLobbyText = acFile;
    Note({57, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, P(acFile)});
    const TLobbyUIArgs kDone = {{"argPatchFile", TLobbyUIValue::Text("local/patch/q_1_3.bin")}};
    ASSERT_EQ(EventNames(), (std::vector<std::string>{"OL_PATCHING_COMPLETED"}));
    EXPECT_EQ(m_kEvents.m_vecEvents[0].second, kDone);
    EXPECT_EQ(m_kFront.m_vecCalls, (std::vector<std::string>{"shut down"}));
    // With an error in word 10 the file pointer is null, so the failure event has to be made
    // without reading it.
    Note({57, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1025, 0});
    const TLobbyUIArgs kFailed = {{"argError", TLobbyUIValue::Text("ol_http_downloaderr")}};
    EXPECT_EQ(m_kEvents.m_vecEvents.back().second, kFailed);
}

TEST_F(LobbyNotificationsTest, BuddyStatus)
{
    using A = TLobbyUIArgs;
    auto T = [](const std::string& s) { return TLobbyUIValue::Text(s); };
    auto N = [](double d) { return TLobbyUIValue::Number(d); };
    // Builds the parameter table with keys from 1, as Lua arrays have them: {"Versus", "Dunes"}
    // becomes 1 = Versus and 2 = Dunes.
    auto Params = [](std::vector<std::string> vec) {
        TLobbyUITable k;
        for (size_t i = 0; i < vec.size(); ++i)
            k.Set(static_cast<int>(i + 1), TLobbyUIValue::Text(vec[i]));
        return TLobbyUIValue::Table(k);
    };
    struct TCase
    {
        uint32_t m_uStatus;
        const char* m_pszLocation;
        TLobbyUIArgs m_kArgs;
    };
    // The location is parsed as a link whose path holds key=value pairs. Its scheme decides
    // whether the pairs are used at all: under a foreign one, even a readable gametype=pvp stays
    // unknown and argWSPlayer is missing. The status number and the pairs together select the
    // text: status 3 with 2 of 4 players gives staging with both counts, and with 4 of 4
    // stagingfull without them. Versus comes from the text table under buddylist_gt_pvp.
    const std::vector<TCase> aCases = {
        // Another product's status shows only online or offline.
        {2, "Other://localhost:0/gametype=pvp&zone=Dunes",
         A{{"argID", T("42")}, {"argStatus", N(2)}, {"argGameType", T("unknown")}, {"argPlayer", T("Ann")},
           {"argStatusString", T("buddylist_status_online")}}},
        {0, "not a url",
         A{{"argID", T("42")}, {"argStatus", N(0)}, {"argGameType", T("unknown")}, {"argPlayer", T("Ann")},
           {"argStatusString", T("buddylist_status_offline")}}},
        {2, "Quandor://localhost:0/flags=5&gametype=pvp&zone=Dunes",
         A{{"argID", T("42")}, {"argStatus", N(2)}, {"argGameType", T("pvp")}, {"argPlayer", T("Ann")},
           {"argWSPlayer", T("ann@x")}, {"argStatusString", T("buddylist_status_playing_full")},
           {"argStatusStringParams", Params({"Versus", "Dunes"})}}},
        {3, "Quandor://1.2.3.4:0/flags=1&gameid=77&gametype=pvp&players=2&maxplayers=4&zone=Dunes",
         A{{"argID", T("42")}, {"argStatus", N(3)}, {"argGameType", T("pvp")}, {"argGameID", T("77")},
           {"argPlayer", T("Ann")}, {"argWSPlayer", T("ann@x")}, {"argStatusString", T("buddylist_status_staging")},
           {"argStatusStringParams", Params({"Versus", "2", "4"})}}},
        {3, "Quandor://1.2.3.4:0/gameid=77&gametype=pvp&players=4&maxplayers=4",
         A{{"argID", T("42")}, {"argStatus", N(3)}, {"argGameType", T("pvp")}, {"argPlayer", T("Ann")},
           {"argWSPlayer", T("ann@x")}, {"argStatusString", T("buddylist_status_stagingfull")},
           {"argStatusStringParams", Params({"Versus"})}}},
        {4, "Quandor://localhost:0/flags=0",
         A{{"argID", T("42")}, {"argStatus", N(4)}, {"argGameType", T("unknown")}, {"argPlayer", T("Ann")},
           {"argWSPlayer", T("ann@x")}, {"argStatusString", T("buddylist_status_playing")}}},
    };
    const char* pszNick = "Ann";
    const char* pszUnique = "ann@x";
    for (const TCase& c : aCases) {
        m_kEvents.m_vecEvents.clear();
        // Nick, unique name, id, status and location fill words 4 to 8. The id is sent as a number
        // and posted as text.
        Note({36, 0, 0, 0, P(pszNick), P(pszUnique), 42, c.m_uStatus, P(c.m_pszLocation)});
        ASSERT_EQ(EventNames(), (std::vector<std::string>{"BUDDYLIST_STATUS_CHANGED"})) << c.m_pszLocation;
        EXPECT_EQ(m_kEvents.m_vecEvents[0].second, c.m_kArgs) << c.m_pszLocation;
    }
    m_kEvents.m_vecEvents.clear();
    const char* pszText = "hi";
    Note({39, 0, 0, 0, P(pszNick), 0, 42, P(pszText)});
    Note({40, 0, 0, 0, P(pszNick), P(pszUnique), 43});
    const std::vector<std::pair<std::string, TLobbyUIArgs>> kExpected = {
        {"BUDDYLIST_MESSAGE", A{{"argID", T("42")}, {"argPlayer", T("Ann")}, {"argMsg", T("hi")}}},
        {"BUDDYLIST_REVOKE", A{{"argID", T("43")}, {"argPlayer", T("Ann")}, {"argWSPlayer", T("ann@x")}}}};
    EXPECT_EQ(m_kEvents.m_vecEvents, kExpected);
}

TEST_F(LobbyNotificationsTest, GlobalKeysAndThePlayerLogo)
{
    const char* pszNick = "Ann";
    const char* apszLogo[] = {"player_logo"};
    const char* apszLogoValue[] = {"logo {~color = 3~}"};
    // Without a staging room the logo is dropped.
    Note({35, 0, 0, 0, 0, P(pszNick), 1, P(apszLogo), P(apszLogoValue)});
    EXPECT_TRUE(m_kEvents.m_vecEvents.empty());
    EXPECT_TRUE(m_kFront.m_vecCalls.empty());
    m_kFront.m_bStaging = true;
    // The same words as before, now with a staging room: the logo is stored first and noticed
    // second. It goes to the front end alone, so no PLAYER_GLOBALKEYS event is posted for it.
    Note({35, 0, 0, 0, 0, P(pszNick), 1, P(apszLogo), P(apszLogoValue)});
    EXPECT_TRUE(m_kEvents.m_vecEvents.empty());
    EXPECT_EQ(m_kFront.m_vecCalls, (std::vector<std::string>{"store logo Ann", "notice logo Ann"}));
    ASSERT_TRUE(m_kFront.m_spLogo);
    const char* apszKeys[] = {"clan", "motto"};
    const char* apszValues[] = {"Red", "Onward"};
    // Word 6 is the length of two parallel arrays, keys in word 7 and values in word 8, paired by
    // position.
    Note({35, 0, 0, 0, 0, P(pszNick), 2, P(apszKeys), P(apszValues)});
    // A failed key request posts nothing.
    Note({35, 0, 0, 0, 11, P(pszNick), 2, P(apszKeys), P(apszValues)});
    TLobbyUITable kTable;
    kTable.Set("clan", TLobbyUIValue::Text("Red"));
    kTable.Set("motto", TLobbyUIValue::Text("Onward"));
    const std::vector<std::pair<std::string, TLobbyUIArgs>> kExpected = {
        {"PLAYER_GLOBALKEYS", TLobbyUIArgs{{"argPlayer", TLobbyUIValue::Text("Ann")},
                                           {"argTable", TLobbyUIValue::Table(kTable)}}}};
    EXPECT_EQ(m_kEvents.m_vecEvents, kExpected);
}

TEST_F(LobbyNotificationsTest, AutomatchProgress)
{
    // A client's type 2 game: twice its playing slots expected, sides again,
    // and the statistics when the online lobby starts finding games.
    m_kFront.m_iPendingType = 2;
    m_kFront.m_bOnline = true;
    Note({31});
    EXPECT_EQ(EventNames(), (std::vector<std::string>{"AUTOFINDGAME_INPROGRESS", "AUTOFINDGAME_STATS_CHANGED",
                                                      "GL_HIDEPLAYERSVIEW"}));
    EXPECT_EQ(m_kFront.m_vecCalls,
              (std::vector<std::string>{"expect 6", "mark automatch", "sides", "find games"}));
    m_kEvents.m_vecEvents.clear();
    m_kFront.m_vecCalls.clear();
    // For type 0 none of the automatch steps run, and hiding the players view is the single thing
    // left.
    m_kFront.m_iPendingType = 0;
    Note({31});
    EXPECT_EQ(EventNames(), (std::vector<std::string>{"GL_HIDEPLAYERSVIEW"}));
    EXPECT_TRUE(m_kFront.m_vecCalls.empty());
    m_kEvents.m_vecEvents.clear();
    m_kFront.m_bSettings = true;
    Note({32});
    EXPECT_EQ(EventNames(), (std::vector<std::string>{"GL_SHOWSTATUS", "AUTOFINDGAME_GAMEFOUND"}));
    EXPECT_EQ(m_kFront.m_vecCalls,
              (std::vector<std::string>{"AutomatchStartWaitingForPlayers, true (1234)\r\n"}));
    m_kEvents.m_vecEvents.clear();
    // Six counts in a row are posted as three pairs: words 4 to 6 become the first entries and
    // words 7 to 9 the second ones. Row 2, for instance, holds 2 and 5.
    Note({34, 0, 0, 0, 1, 2, 3, 4, 5, 6});
    ASSERT_EQ(EventNames(), (std::vector<std::string>{"AUTOFINDGAME_SEARCHINGPLAYERS_CHANGED"}));
    const TLobbyUITable& k = *m_kEvents.m_vecEvents[0].second.at(0).second.m_spTable;
    for (int n = 1; n <= 3; ++n) {
        EXPECT_EQ(*k.Find(n)->m_spTable->Find(1), TLobbyUIValue::Number(n)) << n;
        EXPECT_EQ(*k.Find(n)->m_spTable->Find(2), TLobbyUIValue::Number(n + 3)) << n;
    }
}

TEST_F(LobbyNotificationsTest, VersionQuestionIsAnsweredInPlace)
{
    CQString strVersion;
    int32_t iChecksum = 0;
    // Words 5 and 7 are addresses of the caller's variables, which are filled in before Note
    // returns. This is a question, so no event is posted.
    Note({50, 0, 0, 0, 0, P(&strVersion), 0, P(&iChecksum)});
    EXPECT_STREQ(strVersion.GetText(), "1.2.3 (beta-45)");
    EXPECT_EQ(iChecksum, 777);
    EXPECT_TRUE(m_kEvents.m_vecEvents.empty());
    const char* pszPlayer = "Ann";
    const char* pszVersion = "1.2.0 (beta-40)";
    // The same code as an answer: word 4 names a player, word 6 is the version text, and word 7 is
    // now the checksum itself, not an address.
    Note({50, 0, 0, 0, P(pszPlayer), 0, P(pszVersion), 555});
    Note({51, 0, 0, 0, P(pszPlayer), 1});
    Note({30, 0, 0, 0, 12});
    // Sent while neither host nor in a staging room. Together with the later one that has both,
    // the two notes of code 44 lead to a single session call.
    Note({44});
    m_kFront.m_bHost = true;
    m_kFront.m_bStaging = true;
    Note({44, 0, 0, 0, 1013});
    const std::vector<std::pair<std::string, TLobbyUIArgs>> kExpected = {
        {"PLAYERVERSION", TLobbyUIArgs{{"argPlayer", TLobbyUIValue::Text("Ann")},
                                       {"argVersion", TLobbyUIValue::Text("1.2.0 (beta-40)")},
                                       {"argChecksum", TLobbyUIValue::Number(555)}}},
        {"CHAT_PLAYERVALID",
         TLobbyUIArgs{{"argPlayer", TLobbyUIValue::Text("Ann")}, {"argValid", TLobbyUIValue::Bool(true)}}}};
    EXPECT_EQ(m_kEvents.m_vecEvents, kExpected);
    EXPECT_EQ(m_kFront.m_vecCalls, (std::vector<std::string>{"report 12 own", "session 3"}));
}

// Pushes a nested table and reads it back from a script, which checks key kinds and value types as
// Lua sees them rather than the calls that made them.
TEST(LobbyUIValues, TablesReachTheScriptState)
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    TLobbyUITable kInner;
    kInner.Set(1, TLobbyUIValue::Number(4));
    TLobbyUITable k;
    k.Set("name", TLobbyUIValue::Text("Ann"));
    k.Set("ready", TLobbyUIValue::Bool(true));
    k.Set("sides", TLobbyUIValue::Table(kInner));
    PushLobbyUIValue(L, TLobbyUIValue::Table(k));
    lua_setglobal(L, "t");
    // A result of 0 means that the chunk ran. The boolean goes through tostring because Lua cannot
    // join booleans to text, while numbers join directly.
    ASSERT_EQ(luaL_dostring(L, "return t.name .. '|' .. tostring(t.ready) .. '|' .. t.sides[1]"), 0);
    // The text belongs to the Lua state, so it has to be compared before the state is closed.
    EXPECT_STREQ(lua_tostring(L, -1), "Ann|true|4");
    lua_close(L);
}
}  // namespace
