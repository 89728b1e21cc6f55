// Lobby notifications to interface events: the game list's announce marks,
// automatch statistics, join results, chat and invitations.
#include <gtest/gtest.h>

#include <cstring>
#include <lua.hpp>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Src/Game/GameLobbyPlayers.h"
#include "Src/Game/LobbyNotifications.h"
#include "library/net/TGameSettings.h"

namespace
{
// Stands in for the front end the notifications act on. Questions are answered from public fields
// which a test sets beforehand; actions are written to m_vecCalls as short texts, so that one
// comparison covers their kind, order and arguments.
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
    // Replies to the browse at once, inside the call that queued it. Whatever OnBrowseReturned
    // causes has therefore happened by the time Note returns, and no test has to wait. Without
    // m_pNotes the request is only recorded.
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
    // An index past the end gives null. The pointers belong to the fixture, not to this class.
    const CQLobby::TGameInfo* GetListedGame(uint32_t u) override
    {
        return u < m_vecGames.size() ? m_vecGames[u] : nullptr;
    }
    void DebugOutput(const char* pszText) override { m_vecCalls.push_back(pszText); }

    bool m_bInGame = false;
    bool m_bStaging = false;
    // Equals none of the types 0 to 2 the tests give their games, so by default no listed game is
    // of the current type.
    int32_t m_iGameType = -1;
    bool m_bCurrentGame = false;
    bool m_bSearching = false;
    // One is the count at which the invitation test sees its invitation shown; at two the same
    // notification posts nothing.
    uint32_t m_uInvitations = 1;
    int32_t m_iSearchMode = 0;
    std::vector<CQLobby::TGameInfo*> m_vecGames;
    std::vector<std::string> m_vecCalls;
    CLobbyNotifications* m_pNotes = nullptr;
};

// Keeps a copy of each posted event with its arguments, in posting order, so they can be compared
// after the notification has been handled.
class CNoteRecorder : public ILobbyUIEvents
{
public:
    void Post(const char* pszEvent, const TLobbyUIArgs& args) override { m_vecEvents.emplace_back(pszEvent, args); }
    std::vector<std::pair<std::string, TLobbyUIArgs>> m_vecEvents;
};

// Joins the front end, the event recorder and the notifications under test. A test lists games
// with AddGame, sends raw notifications with Note, and then compares the recorded events and
// calls.
class LobbyNotificationsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ILobbyUIEvents::SetCurrent(&m_kEvents);
        m_kFront.m_pNotes = &m_kNotes;
    }
    // The current receiver is set for the whole process, so it is taken back before m_kEvents ends
    // with the fixture.
    void TearDown() override { ILobbyUIEvents::SetCurrent(nullptr); }

    // Makes a game with the given settings and fixed values for the rest, and enters it in both
    // game lists. The reference stays good when more games are added, because each game is
    // allocated by itself and only the pointers move.
    CQLobby::TGameInfo& AddGame(uint32_t uType, uint32_t uFlags, uint8_t ucPerSide, uint8_t ucPlayers,
                                const char* pszZone = "Dunes")
    {
        auto p = std::make_unique<CQLobby::TGameInfo>();
        TGameSettings k{};
        // The settings start zeroed and the last byte is never written, so a zone name of any
        // length ends with a null.
        std::strncpy(k.m_szName, pszZone, sizeof k.m_szName - 1);
        k.m_uType = uType;
        k.m_uFlags = uFlags;
        k.m_ucPlayersPerSide = ucPerSide;
        p->SetSettings(&k, sizeof k);
        p->m_ucPlayers = ucPlayers;
        p->m_ucMaxPlayers = 6;
        p->m_strName = "Ann";
        // Counted before the game is entered: the first game gets 900, the second 901.
        p->m_uTransportId = 900 + static_cast<uint32_t>(m_vecGames.size());
        p->m_uPing = 42;
        p->m_uVersion = 1003;
        // The plain pointer has to be taken first, as the move below leaves p empty.
        m_kFront.m_vecGames.push_back(p.get());
        m_vecGames.push_back(std::move(p));
        return *m_vecGames.back();
    }
    // Builds a notification from its words: word 0 is the code, and the meaning of the others
    // depends on it. Words beyond WORDS are dropped, and words not given keep their initial
    // values.
    void Note(std::vector<uint64_t> vecWords)
    {
        CQLobby::TNotification k;
        for (size_t i = 0; i < vecWords.size() && i < CQLobby::TNotification::WORDS; ++i)
            k.m_auWords[i] = vecWords[i];
        m_kNotes.OnLobbyNotification(k);
    }
    // Games and texts travel as addresses in 64 bit words, so what they point at must live until
    // Note returns.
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
    // Declared after m_kFront, which its initialiser uses. The tree describes one zone, Dunes, in
    // a text of 22 characters. The function knows a single text, "s game: ", whose [#] gives way
    // to the player's name: Ann on Dunes is listed as "Ann's game: Dunes".
    CLobbyNotifications m_kNotes{m_kFront, TMapInfoSources{
        ParsePlayerTree("Dunes {\nname = Dunes\n}", 22, nullptr), {},
        [](const char* psz) { return std::strcmp(psz, "s game: ") == 0 ? std::string("[#]'s game: ") : std::string(); }}};
    // Owns the games; the front end's list holds plain pointers to the same objects.
    std::vector<std::unique_ptr<CQLobby::TGameInfo>> m_vecGames;
};

TEST_F(LobbyNotificationsTest, GameListedInvisiblyThenVisibleIsAdded)
{
    CQLobby::TGameInfo& g = AddGame(0, 0, 1, 2);
    // With no flags set the game is only marked as listed, and neither an event nor a browse
    // follows.
    Note({7, P(&g)});
    EXPECT_TRUE(m_kEvents.m_vecEvents.empty());
    EXPECT_EQ(g.m_uOwnerFlags, CLobbyNotifications::GAME_LISTED);
    // A copy, so the flags can be changed and the whole block handed back through SetSettings.
    TGameSettings kVisible = *CLobbyNotifications::SettingsOf(g);
    kVisible.m_uFlags = TGameSettings::FLAG_VISIBLE | TGameSettings::FLAG_INVITE_ONLY;
    g.SetSettings(&kVisible, sizeof kVisible);
    // Code 8 comes three times, twice with the game visible and once with its flags cleared, yet
    // only two browses are expected: the first with the added mark 1, the second with 0.
    Note({8, P(&g)});
    Note({8, P(&g)});
    kVisible.m_uFlags = 0;
    g.SetSettings(&kVisible, sizeof kVisible);
    Note({8, P(&g)});
    // Losing its visible flag does not cost the game its handle; that lasts until code 9.
    EXPECT_EQ(m_kNotes.GameOfHandle(1), &g);
    Note({9, P(&g)});
    EXPECT_EQ(EventNames(), (std::vector<std::string>{"GAMEADDED", "GAMEUPDATED", "GAMEREMOVED"}));
    EXPECT_EQ(m_kFront.m_vecCalls, (std::vector<std::string>{"browse 1 900 1", "browse 1 900 0"}));
    // The id and the version are expected as texts although they are numbers in the game entry,
    // while ping and player counts stay numbers. Type 0 reads "practice", and the invite-only flag
    // set above shows as private.
    TLobbyUITable kGame;
    kGame.Set("id", TLobbyUIValue::Text("1"));
    kGame.Set("name", TLobbyUIValue::Text("Ann's game: Dunes"));
    kGame.Set("ping", TLobbyUIValue::Number(42));
    kGame.Set("players", TLobbyUIValue::Number(2));
    kGame.Set("maxPlayers", TLobbyUIValue::Number(6));
    kGame.Set("version", TLobbyUIValue::Text("1003"));
    kGame.Set("zone", TLobbyUIValue::Text("Dunes"));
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
    const uint32_t uInvite = TGameSettings::FLAG_INVITE_ONLY | TGameSettings::FLAG_VISIBLE;
    AddGame(1, TGameSettings::FLAG_VISIBLE, 1, 2);  // [1][1][1] += 1
    AddGame(2, uInvite, 1, 2);                      // type 2, one a side: kind 1; [1][1][2] += 2
    // Neither flag is set here, and the players are counted all the same: the statistics do not
    // ask for FLAG_VISIBLE.
    AddGame(2, 0, 2, 3);                            // [2][2][1] += 3
    CQLobby::TGameInfo& g = AddGame(1, uInvite, 3, 4);  // [3][1][2] += 4
    AddGame(0, TGameSettings::FLAG_VISIBLE, 1, 5);  // not automatch
    // The current type decides the path. The listing of g now leads to one refresh over all listed
    // games, with no browse and no listed mark on g.
    m_kFront.m_iGameType = 1;
    Note({7, P(&g)});
    ASSERT_EQ(EventNames(), (std::vector<std::string>{"AUTOFINDGAME_STATS_CHANGED"}));
    EXPECT_TRUE(m_kFront.m_vecCalls.empty());
    const TLobbyUITable& k = *m_kEvents.m_vecEvents[0].second.at(0).second.m_spTable;
    // Indexed by players a side, kind and invitation, each less one. The values are sums of
    // players and not of games: the three-a-side game with 4 players stands at [2][0][1], and the
    // 5 players of the type 0 game appear nowhere.
    const int aiExpected[3][2][2] = {{{1, 2}, {0, 0}}, {{0, 0}, {3, 0}}, {{0, 4}, {0, 0}}};
    for (int s = 1; s <= 3; ++s)
        for (int kind = 1; kind <= 2; ++kind)
            for (int inv = 1; inv <= 2; ++inv) {
                // The tables in the event count from 1, as Lua does. Slots without players must be
                // present with the number 0 and not be left out.
                const TLobbyUIValue* pV = k.Find(s)->m_spTable->Find(kind)->m_spTable->Find(inv);
                ASSERT_NE(pV, nullptr);
                EXPECT_EQ(*pV, TLobbyUIValue::Number(aiExpected[s - 1][kind - 1][inv - 1]))
                    << s << " " << kind << " " << inv;
            }
    EXPECT_EQ(g.m_uOwnerFlags, 0u);
}

TEST_F(LobbyNotificationsTest, JoinResults)
{
    // One join result with the events it must post and whether the player is taken out of the
    // game. An empty list means that nothing is posted.
    struct TCase
    {
        int32_t m_iResult;
        std::vector<std::string> m_vecEvents;
        bool m_bLeaves;
    };
    // Result 3 leaves without telling the interface why, and 0 is the one result here that does
    // not leave.
    const TCase aCases[] = {{5, {"GL_GAMEFAILED"}, true},       {1, {"GL_WRONGPASSWORD"}, true},
                            {2, {"GL_GAMEFULL"}, true},          {6, {"GL_INCORRECTVERSION"}, true},
                            {7, {"GL_GAMEISINPROGRESS"}, true},  {8, {"GL_INVITEONLYGAME"}, true},
                            {18, {"GL_CANNOTESTABLISHCONNECTION"}, true}, {3, {}, true}, {0, {}, false}};
    for (const TCase& c : aCases) {
        m_kEvents.m_vecEvents.clear();
        m_kFront.m_vecCalls.clear();
        // The result travels in word 3.
        Note({10, 0, 0, static_cast<uint64_t>(c.m_iResult)});
        EXPECT_EQ(EventNames(), c.m_vecEvents) << c.m_iResult;
        // The debug line comes first for every result, success included. The order after it
        // matters too: the game is left before its staging room.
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
    // Texts start at word 4. For code 14 these are the message, the player and the channel; code
    // 15 has no channel.
    Note({14, 0, 0, 0, P(pszA), P(pszB), P(pszC)});
    Note({15, 0, 0, 0, P(pszA), P(pszB)});
    // Word 8 holds flags for code 16, and the pair shows which part counts: 0x100 gives argNotify
    // true, while 1 gives false although the word is not zero.
    Note({16, 0, 0, 0, P(pszB), 0, 0, P(pszC), 0x100});
    Note({16, 0, 0, 0, P(pszB), 0, 0, P(pszC), 1});
    Note({17, 0, 0, 0, P(pszB), P(pszC)});
    // The old name is in word 4 and the new one in word 6, the channel in word 7.
    Note({18, 0, 0, 0, P(pszB), 0, P(pszD), P(pszC)});
    Note({19, 0, 0, 0, P(pszC), 3, 7});
    const char* pszCommand = "#cmd";
    // This channel has the name the front end gives for its command channel, so the front end is
    // told and the interface gets no event.
    Note({19, 0, 0, 0, P(pszCommand), 0, 0});
    // Absent texts leave their arguments unset.
    Note({17, 0, 0, 0, P(pszB), 0});
    using A = TLobbyUIArgs;
    auto T = [](const char* p) { return TLobbyUIValue::Text(p); };
    // Nine notifications make eight events, since the command channel posts none.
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
    // Word 4 is the inviter, word 5 the error and word 6 the type. In a staging room the
    // invitation is answered with 15 on the player's behalf and not shown.
    Note({41, 0, 0, 0, P(pszInviter), 0, 1});
    EXPECT_TRUE(m_kEvents.m_vecEvents.empty());
    EXPECT_EQ(m_kFront.m_vecCalls, (std::vector<std::string>{"answer Cy 15"}));
    m_kFront.m_bStaging = false;
    // No staging room now, but a second invitation is pending, which is enough to keep this one
    // from being posted.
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
    m_kFront.m_iSearchMode = 2;
    m_kFront.m_vecCalls.clear();
    // The staging room that suppressed the first invitation does not suppress error 13, and the
    // exact list of calls shows that no answer is sent for it.
    Note({41, 0, 0, 0, P(pszInviter), 13, 1});
    const TLobbyUIArgs kError = {{"argPlayer", TLobbyUIValue::Text("Cy")},
                                 {"argType", TLobbyUIValue::Number(1)},
                                 {"argErr", TLobbyUIValue::Text("sl_invitationtimedout")}};
    EXPECT_EQ(m_kEvents.m_vecEvents.back().second, kError);
    EXPECT_EQ(m_kFront.m_vecCalls, (std::vector<std::string>{"leave game"}));
    // Code 49 carries its error in word 4, and the error text is the event's first argument.
    Note({49, 0, 0, 0, 17});
    Note({49, 0, 0, 0, 18});
    EXPECT_EQ(m_kEvents.m_vecEvents[m_kEvents.m_vecEvents.size() - 2].second[0].second,
              TLobbyUIValue::Text("autojoinerr_noplayers"));
    EXPECT_EQ(m_kEvents.m_vecEvents.back().second[0].second, TLobbyUIValue::Text("autojoinerr_cannotestablishconnection"));
}

TEST(LobbyUIValues, TablesReachTheScriptState)
{
    lua_State* L = luaL_newstate();
    // The check below calls tostring, which a bare state does not have.
    luaL_openlibs(L);
    TLobbyUITable kInner;
    // A numeric key, so that the script can read the value as sides[1]; the outer table uses text
    // keys.
    kInner.Set(1, TLobbyUIValue::Number(4));
    TLobbyUITable k;
    k.Set("name", TLobbyUIValue::Text("Ann"));
    k.Set("ready", TLobbyUIValue::Bool(true));
    k.Set("sides", TLobbyUIValue::Table(kInner));
    PushLobbyUIValue(L, TLobbyUIValue::Table(k));
    lua_setglobal(L, "t");
    // One expression reads all four kinds of value back. Lua joins texts and numbers by itself,
    // but a boolean needs tostring.
    ASSERT_EQ(luaL_dostring(L, "return t.name .. '|' .. tostring(t.ready) .. '|' .. t.sides[1]"), 0);
    EXPECT_STREQ(lua_tostring(L, -1), "Ann|true|4");
    lua_close(L);
}
}  // namespace
