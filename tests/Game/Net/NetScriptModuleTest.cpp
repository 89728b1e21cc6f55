// The interface's script table net over the front-end, with a LAN lobby
// whose transport is replaced by a record of its calls: hosting, joining
// and the staging room's edits go through the real lobby core and staging
// room.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Src/Game/Net/LANLobby.h"
#include "Src/Game/Net/NetFrontEnd.h"
#include "library/net/TGameSettings.h"
#include "library/script/TScriptReg.h"
#include "tests/Game/App/GameModuleCall.h"
#include "tests/net/LobbyFixture.h"

namespace
{
// Points at the call list of the running fixture, from its SetUp to its TearDown. While it is
// null, the fakes still work but record nothing.
std::vector<std::string>* g_pNetCalls = nullptr;

void NetCall(const std::string& s)
{
    if (g_pNetCalls)
        g_pNetCalls->push_back(s);
}

// The LAN lobby without sockets: what it would send is written down.
class CNetRecordingLobby : public CLANLobby
{
public:
    int32_t StartLANChat(const char* pszName, uint32_t uFirst, uint32_t uCount) override
    {
        NetCall("chat " + std::string(pszName) + " " + std::to_string(uFirst) + " " + std::to_string(uCount));
        return 0;
    }
    // Entering is only written down: no notification follows, so a test has to report the entry
    // itself with EnterCommandChannel. The result is m_iEnterResult, 0 unless a test changes it.
    int32_t EnterChannel(const char* pszChannel, const char*) override
    {
        NetCall(std::string("enter ") + pszChannel);
        return m_iEnterResult;
    }
    int32_t LeaveChannel(const char* pszChannel, const char*) override
    {
        NetCall(std::string("leave ") + pszChannel);
        return 0;
    }
    // The command is not echoed back. A test that wants it to take effect passes the text on with
    // DeliverCommand.
    void SendInternalCommand(const char* pszKey, const char* pszText, const char*) override
    {
        NetCall(std::string("command ") + pszKey + " " + pszText);
    }
    void HostUDPGame(int, uint16_t uPort, const TGameInfo* pGame) override
    {
        // The port and name are recorded in place of opening a socket, then the inherited HostGame
        // runs, so the lobby really becomes host and the room gets its own player.
        NetCall("host " + std::to_string(uPort) + " " + pGame->m_strName.GetText());
        HostGame(pGame);
    }
    void OpenBrowser(int) override { NetCall("browser"); }
    void FindGames(uint16_t uPort) override { NetCall("find " + std::to_string(uPort)); }
    void RequestJoin(const TGameInfo* pGame, const CQString*) override
    {
        // A null game is recorded as "join 0", which keeps it apart from a real transport id such
        // as 41.
        NetCall("join " + std::to_string(pGame ? pGame->m_uTransportId : 0));
    }
    void SendGameInvitation(const char* pszPlayer, int, int32_t iKind, int32_t iValue) override
    {
        NetCall(std::string("invite ") + pszPlayer + " " + std::to_string(iKind) + " " + std::to_string(iValue));
    }
    void SendBuddyMessage(const char* pszPlayer, const char* pszText) override
    {
        NetCall(std::string("buddy ") + pszPlayer + " " + pszText);
    }
    void SendUserMessage(int iSlot, const void* pData, uint32_t uLength) override
    {
        // The length counts the closing zero, which is cut off here: "hi" arrives with length 3
        // and is recorded as two characters. The test for 0 matters because the length is
        // unsigned, and 0 - 1 would wrap to a huge count.
        NetCall("user " + std::to_string(iSlot) + " " +
                std::string(static_cast<const char*>(pData), uLength ? uLength - 1 : 0));
    }
    void HostSetSlot(int iSlot, int32_t iValue) override
    {
        NetCall("set slot " + std::to_string(iSlot) + " " + std::to_string(iValue));
    }
    void HostSetSlotValue(int iSlot, int32_t iValue) override
    {
        NetCall("set value " + std::to_string(iSlot) + " " + std::to_string(iValue));
    }
    void ReportStateChanged() override { NetCall("state changed"); }
    void StartGame() override { NetCall("start"); }
    // A test switches this by hand, as no real search runs here.
    bool IsSearching() override { return m_bSearching; }
    // The chat's own player would carry the name given.
    CQString GetPlayerName() override { return CQSocialLobby::GetPlayerName(); }

    int32_t m_iEnterResult = 0;
    bool m_bSearching = false;
};

// The start's services: leaving the room goes back to the front-end.
class CNetStartFake : public IStagingStartServices
{
public:
    bool HasLobby() override { return true; }
    void StopAutoMatch() override {}
    void SendAutoMatchError(int32_t) override {}
    void LeaveGame() override { NetCall("leave game"); }
    // Goes through the current front-end, so SetCurrent must have been called before a room can
    // leave this way. The room may be in the middle of its own notification at that moment.
    void LeaveStagingRoom() override { CNetFrontEnd::GetCurrent()->LeaveStaging(); }
    bool HasStatistics() override { return false; }
    void CreateCompetitionSession() override {}
    void CheckMessageOfTheDay() override {}
    bool IsMultiplayerForced() override { return false; }
    void SetNetLogFlags(bool, bool, bool) override {}
    bool OpenGameSession(uint8_t, const CGameLobby::TNetSettings&) override { return false; }
    void AddGamePeer(uint8_t, uint8_t) override {}
    void CloseMap() override {}
    void AddPlayerForce(TMapStartParams&, int, const TMPPlayerData&) override {}
    bool FileExists(const char*) override { return false; }
    void ClearItemMarks() override {}
    void StartMap(const TMapStartParams&) override {}
    bool IsLoadingMap() override { return false; }
    bool IsMapLoaded() override { return false; }
    void HoldEventQueue(bool) override {}
    void SetUpFaction(int, int32_t, const TMPPlayerData&, bool) override {}
    void FinishFactions() override {}
    bool IsLobbyPeerClosed(int) override { return true; }
    void DisconnectLobbyPeer(int) override {}
    void AddChatLine(const std::string&) override {}
    std::string LocalText(const char*) override { return std::string(); }
    void GiveReportIntention(int, const std::vector<uint8_t>&) override {}
    void BeginGame(float, bool) override {}
    float MapStep() override { return 0.05f; }
    uint32_t Now() override { return 0; }
    void NetLog(const char*) override {}
};

// Gives the front-end a fixed profile, an adjustable configuration and a clock that moves by
// itself. The fixture keeps it alive longer than the front-end that uses it.
class CNetHostFake : public INetFrontEndHost
{
public:
    IStagingStartServices* StartServices() override { return &m_kStart; }
    CNetStartFake m_kStart;
    CQString ProfileName() override { return "Ann"; }
    // On a missing setting it returns false and leaves rValue untouched, so the caller's own
    // default stays. That is how the tests without an entry end up on port 26500.
    bool ConfigInt(const char* pszName, int32_t& rValue) override
    {
        auto it = m_mapConfig.find(pszName);
        if (it == m_mapConfig.end())
            return false;
        rValue = it->second;
        return true;
    }
    // The same number serves as the game version: GLGetVersion answers "77", and a listed game
    // with version 78 is refused by the join filter.
    uint32_t GameDataChecksum() override { return 77; }
    // Each read a millisecond later, for the waits that count time.
    uint32_t Now() override { return ++m_uNow; }
    // The fixture's Lobby() casts to this type without a check, so a different class returned here
    // would break it.
    CLANLobby* NewLANLobby() override { return new CNetRecordingLobby; }
    int32_t AccDev() override { return m_iAccDev; }
    // Zero means that chat texts go out unmarked.
    int32_t m_iAccDev = 0;
    // Colour number n is 0xC0C000 + n.
    uint32_t PlayerColorValue(int iNumber) override { return 0xC0C000u + static_cast<uint32_t>(iNumber); }

    std::map<std::string, int32_t> m_mapConfig;
    uint32_t m_uNow = 1000;
};

// Entry i of the names and entry i of the arguments belong to the same event. Clearing just the
// names, as many tests do, ends that pairing, so arguments may be looked up by index only when
// neither list was cleared alone.
class CNetEventsRecorder : public ILobbyUIEvents
{
public:
    void Post(const char* pszEvent, const TLobbyUIArgs& args) override
    {
        m_vecNames.emplace_back(pszEvent);
        m_vecArgs.push_back(args);
    }
    bool Has(const std::string& s) const
    {
        for (const std::string& n : m_vecNames)
            if (n == s)
                return true;
        return false;
    }
    std::vector<std::string> m_vecNames;
    std::vector<TLobbyUIArgs> m_vecArgs;
};

class NetScriptModuleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The recorders are in place before the front-end is made, so nothing it does from its
        // creation on is missed.
        g_pNetCalls = &m_vecCalls;
        ILobbyUIEvents::SetCurrent(&m_kEvents);
        m_spFront = std::make_unique<CNetFrontEnd>(m_kHost);
        CNetFrontEnd::SetCurrent(m_spFront.get());
    }
    void TearDown() override
    {
        // The front-end goes first, while the lobby, the event recorder and the call list still
        // exist. The lobby is deleted separately because the lobby layer holds it even after the
        // front-end has let go; with no lobby the delete gets null and does nothing.
        m_spFront.reset();
        delete CQLobby::GetCurrent();
        ILobbyUIEvents::SetCurrent(nullptr);
        g_pNetCalls = nullptr;
    }
    // Arguments are written as script text, with strings in single quotes. The results come back
    // as strings, and an empty vector means that the function returned no value, which is not the
    // same as "false".
    std::vector<std::string> Net(const char* pszName, const char* pszArgs = "")
    {
        return CallModule(pszName, pszArgs, "net");
    }
    // The cast relies on CNetHostFake::NewLANLobby. Without a lobby the null pointer passes
    // through, so tests can compare the result with nullptr.
    CNetRecordingLobby* Lobby() { return static_cast<CNetRecordingLobby*>(m_spFront->GetLobby()); }
    // A LAN lobby hosting a game of the settings, with its staging room and
    // the host's record in slot 0.
    void HostRoom(uint32_t uType = TGameSettings::TYPE_PRACTICE)
    {
        Net("CreateLANLobby", "");
        // An ASSERT in a helper ends the helper and not the calling test, which then goes on with
        // a recorded failure.
        ASSERT_NE(Lobby(), nullptr);
        TGameSettings k = DefaultGameSettings();
        k.m_uType = uType;
        CQLobby::TGameInfo kGame;
        kGame.m_ucMaxPlayers = 6;
        kGame.SetSettings(&k, sizeof k);
        // The room has to exist before the game is hosted, as hosting is what puts the host's
        // record into slot 0.
        m_spFront->MakeRoom();
        Lobby()->HostGame(&kGame);
        ASSERT_NE(m_spFront->GetRoom()->GetPlayer(0), nullptr);
        // The calls made while setting up are dropped, so a test sees its own calls only. Events
        // are not cleared here; a test that compares them clears them itself.
        m_vecCalls.clear();
    }
    // This is the live record, not a copy: tests change the game type through it in the middle of
    // a game.
    TGameSettings* Settings() { return m_spFront->CurrentGameSettingsRecord(); }
    // The internal command of the channel delivered back by the lobby.
    void DeliverCommand(const std::string& strKey, const std::string& strText)
    {
        // Word 0 holds the kind, word 4 the key and word 5 the text, the last two as addresses
        // turned into integers. The strings belong to the caller and outlive the callback, which
        // runs directly within this call.
        CQLobby::TNotification k;
        k.m_auWords[0] = CQSocialLobby::NOTIFY_INTERNAL_COMMAND;
        k.m_auWords[4] = reinterpret_cast<uintptr_t>(strKey.c_str());
        k.m_auWords[5] = reinterpret_cast<uintptr_t>(strText.c_str());
        CNetFrontEnd::NotificationCallback(&k);
    }
    void EnterCommandChannel()
    {
        // The name is copied into a local string so that the address put in word 4 stays valid
        // throughout the callback.
        const std::string strName = m_spFront->GetChannel()->GetName().GetText();
        CQLobby::TNotification k;
        k.m_auWords[0] = CQSocialLobby::NOTIFY_OWN_ENTERED;
        k.m_auWords[4] = reinterpret_cast<uintptr_t>(strName.c_str());
        CNetFrontEnd::NotificationCallback(&k);
    }
    std::vector<std::string> CallsStarting(const std::string& strPrefix) const
    {
        std::vector<std::string> v;
        // Order is kept, and a shorter entry simply does not match. A prefix such as "set" catches
        // both "set slot" and "set value".
        for (const std::string& s : m_vecCalls)
            if (s.compare(0, strPrefix.size(), strPrefix) == 0)
                v.push_back(s);
        return v;
    }

    // Members are destroyed in reverse order, so the front-end, declared last, goes before the
    // host, the events and the call list even if TearDown did not reset it.
    std::vector<std::string> m_vecCalls;
    CNetHostFake m_kHost;
    CNetEventsRecorder m_kEvents;
    std::unique_ptr<CNetFrontEnd> m_spFront;
};

using TStrings = std::vector<std::string>;

// Uses no fixture: the functions must be found with no front-end or lobby set up.
TEST(NetScriptTable, EveryFunctionIsRegisteredForTheInterfaceAndTheTableHoldsThem)
{
    const char* const apszNames[] = {
        "CreateOLLobby", "CreateLANLobby", "ExitLobby", "DeleteLobby", "DeleteOLAccount", "OLCreateProfile",
        "OLGetProfiles", "OLReleaseStaticProfilesData", "OLGetPatch", "OLCancelPatch", "Lobby_GetPlayerName",
        "GLIsOnlineLobby", "GLIsLobbyConnected", "CreateGame", "BrowseGames", "JoinGame", "StartGame", "GetMapName",
        "BuddyList_JoinGame", "AcceptGameInvitation", "SendGameInvitation", "GLAutoMatchCanceled",
        "GLStatusClicked", "GLSetPlayerReady", "GLSetPlayerColor", "GLSetPlayerRace", "GLIsHost", "GLIsInGame",
        "GLGetVersion", "GLIsMultiplayer", "GLSetSlotType", "GLRequestSlotChange", "GLUserDataChanged",
        "GLUserPrefsChanged", "GLUserItemsChanged", "GLUserLogoChanged", "GLGetGameType", "GLIsStaging",
        "GLGetMaxPlayers", "GLIsPlayerReady", "GLSetGameZoneName", "GLSetGameName", "GLSetGameMapName",
        "GLSetGameVisibility", "GLSetGameType", "GLSetPVPPlayers", "GLStartGame", "GLSendMessage", "GLLoadMap",
        "SendMessage", "SendPlayerMessage", "IsPlayerValid", "ChatEnterChannel", "ChatLeaveChannel",
        "GetPlayerVersion", "PlayerSetGlobalKeys", "PlayerGetGlobalKeys", "PlayerSetLogo", "BuddyList_SendRequest",
        "BuddyList_AuthRequest", "BuddyList_Message", "BuddyList_Delete", "BuddyList_Revoke", "BuddyList_IsBuddy",
        "Persist_GetPlayerData", "Competition_GetPlayerStats", "Competition_GetPlayerRankings",
        "Competition_GetRankings", "Competition_GetGameStats"};
    for (const char* psz : apszNames)
        EXPECT_NE(FindModuleFunction(psz, "net"), nullptr) << psz;
    // Both names lead to one and the same function. The loop above has already shown that neither
    // lookup is null, so this cannot pass by comparing two nulls.
    EXPECT_EQ(FindModuleFunction("GLSetGameName", "net"), FindModuleFunction("PlayerSetLogo", "net"));
    EXPECT_TRUE(CheckScriptRegistrations());
}

TEST_F(NetScriptModuleTest, WithoutLobbyTheFunctionsDoNothingAndTheOnlineOnesAreRefused)
{
    struct TCase
    {
        const char* pszName;
        const char* pszArgs;
        TStrings vecExpected;
    };
    // An empty expectation means no return value at all: without a lobby GLIsHost gives nothing,
    // while GLIsInGame gives "false". The account functions check their arguments and answer with
    // the key of an error text, for example a nil address with "ol_invalidemail".
    const TCase aCases[] = {
        {"CreateOLLobby", "'ann', 'pw'", {"ol_servicenotavailable"}},
        {"OLGetPatch", "", {"ol_servicenotavailable"}},
        {"OLCancelPatch", "", {"ol_http_downloaderr"}},
        {"OLGetProfiles", "nil, 'pw'", {"ol_invalidemail"}},
        {"OLGetProfiles", "'a@b', nil", {"ol_invalidpassword"}},
        {"OLCreateProfile", "'n', nil", {"ol_invalidnick"}},
        {"GLIsOnlineLobby", "", {"false"}},
        {"GLIsLobbyConnected", "", {"false"}},
        {"GLIsInGame", "", {"false"}},
        {"GLIsHost", "", {}},
        {"GLIsStaging", "", {}},
        {"GLGetMaxPlayers", "", {}},
        {"Lobby_GetPlayerName", "", {}},
        {"GLGetVersion", "", {"77"}},
        {"GLIsMultiplayer", "", {"false"}},
        {"CreateGame", "'practice', '', 'm', 4, 1, 1, false, 0", {}},
        {"GLSetGameZoneName", "'zone'", {}},
        {"SendMessage", "nil, 'hi'", {}},
    };
    for (const TCase& c : aCases)
        EXPECT_EQ(Net(c.pszName, c.pszArgs), c.vecExpected) << c.pszName << "(" << c.pszArgs << ")";
    // The return values alone would not show a side effect, so this also checks that no call was
    // recorded and that CreateGame made no lobby on its own.
    EXPECT_TRUE(m_vecCalls.empty());
    EXPECT_EQ(CQLobby::GetCurrent(), nullptr);
}

TEST_F(NetScriptModuleTest, CreateLANLobbyStartsTheChatOnTheGamePortAndNamesTheCommandChannel)
{
    EXPECT_EQ(Net("CreateLANLobby"), TStrings{});
    ASSERT_NE(Lobby(), nullptr);
    // The chat starts one above the game port and is given two ports: 26500 + 1 = 26501, count 2.
    EXPECT_EQ(m_vecCalls, TStrings{"chat Ann 26501 2"});
    EXPECT_EQ(Net("Lobby_GetPlayerName"), TStrings{"Ann"});
    EXPECT_EQ(Net("GLIsLobbyConnected"), TStrings{"true"});
    // "Ann" and the tick's low 16 bits in five digits.
    const std::string strChannel = m_spFront->GetChannel()->GetName().GetText();
    EXPECT_EQ(strChannel.substr(0, 3), "Ann");
    EXPECT_EQ(strChannel.size(), 8u);

    // Again: the same lobby, the port from the settings.
    CQLobby* pFirst = Lobby();
    // The setting is read again on every CreateLANLobby, so a second call moves the chat to 27000
    // + 1 while the lobby object stays.
    m_kHost.m_mapConfig["net_lan_game_port"] = 27000;
    m_vecCalls.clear();
    Net("CreateLANLobby");
    EXPECT_EQ(Lobby(), pFirst);
    EXPECT_EQ(m_vecCalls, TStrings{"chat Ann 27001 2"});
}

TEST_F(NetScriptModuleTest, CreateGameHostsWhenTheCommandComesBackThroughTheEnteredChannel)
{
    Net("CreateLANLobby");
    m_vecCalls.clear();
    Net("CreateGame", "'practice', 'x', 'steppe', 4, 9, 3, true, 0");
    // At this point only the channel is being entered. The host command waits for the notification
    // of the entry, and the hosting waits for the command to come back.
    ASSERT_EQ(m_vecCalls.size(), 1u);
    EXPECT_EQ(m_vecCalls[0], std::string("enter ") + m_spFront->GetChannel()->GetName().GetText());
    EnterCommandChannel();
    // The race is clamped to 3.
    EXPECT_EQ(CallsStarting("command"), TStrings{"command CGES practice:Ann:steppe:4:3:3:1:0"});
    // The fields are type, player name, map, player count, race, colour, invite only and hidden,
    // split at the colons. The 'x' of the call does not appear among them.
    DeliverCommand("CGES", "practice:Ann:steppe:4:3:3:1:0");
    // The game itself uses the port without the added one that the chat takes.
    EXPECT_EQ(CallsStarting("host"), TStrings{"host 26500 Ann"});
    const TGameSettings* p = Settings();
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->m_szName, "steppe");
    // Packed fields are read into locals first.
    const uint32_t uType = p->m_uType, uRace = p->m_uRace, uFlags = p->m_uFlags;
    const int iColour = p->m_ucColour;
    EXPECT_EQ(uType, 0u);
    EXPECT_EQ(uRace, 3u);
    // Colours count from 1 in the call and from 0 in the settings, so 3 is stored as 2. The race
    // is stored as it came, 3.
    EXPECT_EQ(iColour, 2);
    // Invite only (8), visible (2) as hidden is 0, and the default bit.
    EXPECT_EQ(uFlags, 1u + 2u + 8u);
    ASSERT_NE(m_spFront->GetRoom(), nullptr);
    EXPECT_NE(m_spFront->GetRoom()->GetPlayer(0), nullptr);
    EXPECT_EQ(Net("GLIsHost"), TStrings{"true"});
    EXPECT_EQ(Net("GLGetMaxPlayers"), TStrings{"4"});
    // GetMapName returns two values, the map and then the game type.
    EXPECT_EQ(Net("GetMapName"), (TStrings{"steppe", "practice"}));
}

TEST_F(NetScriptModuleTest, CommandsThatSplitWronglyOrWereDroppedHostNothing)
{
    Net("CreateLANLobby");
    // A map name with ':' gives nine fields.
    Net("CreateGame", "'practice', '', 'a:b', 4, 1, 1, false, 0");
    EnterCommandChannel();
    ASSERT_EQ(CallsStarting("command").size(), 1u);
    // The recorded line starts with "command CGES ", which is 8 + 5 = 13 characters, so the rest
    // is the bare text. It reads practice:Ann:a:b:4:1:1:0:0, one field more than the eight
    // expected, and is rejected as a whole.
    DeliverCommand("CGES", CallsStarting("command")[0].substr(13));
    EXPECT_TRUE(CallsStarting("host").empty());

    // Browsing before the channel was entered drops the host command.
    m_vecCalls.clear();
    Net("CreateGame", "'practice', '', 'steppe', 4, 1, 1, false, 0");
    // Both requests wait for the same channel entry, and the later one replaces the earlier one.
    Net("BrowseGames");
    EnterCommandChannel();
    EXPECT_TRUE(CallsStarting("command").empty());
    EXPECT_EQ(CallsStarting("find"), TStrings{"find 26500"});
    EXPECT_TRUE(CallsStarting("host").empty());
}

TEST_F(NetScriptModuleTest, AListedGameIsAnnouncedThroughTheChannelUnlessItLeftTheList)
{
    Net("CreateLANLobby");
    Net("BrowseGames");
    EnterCommandChannel();
    TGameSettings k = DefaultGameSettings();
    k.m_uFlags |= TGameSettings::FLAG_VISIBLE;
    CQLobby::TGameInfo kGame;
    kGame.m_uTransportId = 41;
    kGame.SetSettings(&k, sizeof k);
    m_vecCalls.clear();
    Lobby()->AddOrUpdateGame(&kGame);
    // The handle is taken from the record in the lobby's list, not from the local kGame, since the
    // command refers to the listed record. Its text is handle, transport id 41 and a final 1.
    const std::string strHandle = std::to_string(m_spFront->Notifications().HandleOf(Lobby()->GetListedGame(0)));
    const std::string strText = strHandle + ":41:1";
    EXPECT_EQ(CallsStarting("command"), TStrings{"command BGS " + strText});

    // Events from adding the game are dropped, so the one expected next can only come from the
    // delivered command.
    m_kEvents.m_vecNames.clear();
    DeliverCommand("BGS", strText);
    EXPECT_EQ(m_kEvents.m_vecNames, TStrings{"GAMEADDED"});
    // Another transport id, then the game gone: nothing.
    m_kEvents.m_vecNames.clear();
    // The handle still leads to the listed record, but 42 is not its transport id 41, so a late
    // command cannot announce a different game.
    DeliverCommand("BGS", strHandle + ":42:1");
    EXPECT_TRUE(m_kEvents.m_vecNames.empty());
    Lobby()->ClearGameList();
    m_kEvents.m_vecNames.clear();
    // This is the very text that posted GAMEADDED before; now its handle no longer leads to a
    // listed game.
    DeliverCommand("BGS", strText);
    EXPECT_TRUE(m_kEvents.m_vecNames.empty());
}

TEST_F(NetScriptModuleTest, JoinGameRunsTheJoinFilterOnTheListedGame)
{
    Net("CreateLANLobby");
    TGameSettings k = DefaultGameSettings();
    CQLobby::TGameInfo kGame;
    kGame.m_uTransportId = 41;
    // Matches the host's data checksum, so the record as listed passes the version check.
    kGame.m_uVersion = 77;
    kGame.SetSettings(&k, sizeof k);
    Lobby()->AddOrUpdateGame(&kGame);
    CQLobby::TGameInfo* pListed = Lobby()->GetListedGame(0);
    ASSERT_NE(pListed, nullptr);
    const std::string strId = std::to_string(m_spFront->Notifications().HandleOf(pListed));

    struct TCase
    {
        uint32_t uVersion;
        uint32_t uFlags;
        const char* pszEvent;
    };
    // Each row departs in one point from a record that would be let in, version 77 with flags 1:
    // another version, the in-progress bit 4 or the invite-only bit 8.
    const TCase aCases[] = {
        {78, 1, "GL_INCORRECTVERSION"},
        {77, 1 | 4, "GL_GAMEISINPROGRESS"},
        {77, 1 | 8, "GL_INVITEONLYGAME"},
    };
    for (const TCase& c : aCases) {
        // The listed record is changed in place, because the filter reads that record and not the
        // kGame used to add it.
        pListed->m_uVersion = c.uVersion;
        reinterpret_cast<TGameSettings*>(pListed->m_pSettings)->m_uFlags = c.uFlags;
        m_vecCalls.clear();
        m_kEvents.m_vecNames.clear();
        Net("JoinGame", ("'" + strId + "'").c_str());
        EXPECT_TRUE(m_vecCalls.empty()) << c.pszEvent;
        // A refusal first posts its own reason and then the three events that lead back to the
        // lobby.
        EXPECT_EQ(m_kEvents.m_vecNames, (TStrings{c.pszEvent, "GL_EXIT", "GL_SHOWLOBBY", "GL_SHOWSTATUS"}));
    }
    // No such game (1029): nothing posted but the leaving.
    m_kEvents.m_vecNames.clear();
    Net("JoinGame", "'999'");
    EXPECT_EQ(m_kEvents.m_vecNames, (TStrings{"GL_EXIT", "GL_SHOWLOBBY", "GL_SHOWSTATUS"}));

    // With the accepted values back, the request goes out under the transport id 41, although the
    // script passed the handle. No leaving events follow.
    pListed->m_uVersion = 77;
    reinterpret_cast<TGameSettings*>(pListed->m_pSettings)->m_uFlags = 1;
    m_vecCalls.clear();
    m_kEvents.m_vecNames.clear();
    Net("JoinGame", ("'" + strId + "'").c_str());
    EXPECT_EQ(m_vecCalls, TStrings{"join 41"});
    EXPECT_EQ(m_kEvents.m_vecNames, TStrings{"GL_SHOWSTATUS"});
    // No game information at all.
    EXPECT_EQ(CNetFrontEnd::JoinFilterCallback(nullptr, nullptr), 1029);
}

TEST_F(NetScriptModuleTest, ColourZeroIsColourOne)
{
    HostRoom();
    const TMPPlayerData* pOwn = m_spFront->GetRoom()->GetPlayer(0);
    // A new record's colour value is the interface's of its slot's number.
    EXPECT_EQ(pOwn->m_uColorValue, 0xC0C001u);
    // The script's colour 4 is stored as index 3, while the colour value is asked for by the
    // number itself: 0xC0C000 + 4.
    Net("GLSetPlayerColor", "0, 4");
    EXPECT_EQ(pOwn->m_ucColor, 3);
    EXPECT_EQ(pOwn->m_uColorValue, 0xC0C004u);
    // Zero is treated like colour 1 and gives index 0 and value 0xC0C001; taking one off it
    // directly would leave the range.
    Net("GLSetPlayerColor", "0, 0");
    EXPECT_EQ(pOwn->m_ucColor, 0);
    EXPECT_EQ(pOwn->m_uColorValue, 0xC0C001u);
    // Moving to colour 2 first makes the next call a real change, as the index would otherwise be
    // 0 already.
    Net("GLSetPlayerColor", "0, 2");
    Net("GLSetPlayerColor", "0, 1");
    EXPECT_EQ(pOwn->m_ucColor, 0);
    // A ready player keeps the colour.
    Net("GLSetPlayerReady", "0, true");
    EXPECT_EQ(Net("GLIsPlayerReady"), TStrings{"true"});
    // The index is still 0 from before, so a colour 5 that got through would show up as 4.
    Net("GLSetPlayerColor", "0, 5");
    EXPECT_EQ(pOwn->m_ucColor, 0);
}

TEST_F(NetScriptModuleTest, ABadSlotTypeOrPositionChangesNothing)
{
    HostRoom();
    // One bad argument per call: an unknown type name, a position above the room's six players and
    // a position below the first. Positions count from 1.
    Net("GLSetSlotType", "16, 2, 'aihardest'");
    Net("GLSetSlotType", "16, 7, 'aihard'");
    Net("GLSetSlotType", "16, 0, 'aihard'");
    EXPECT_TRUE(CallsStarting("set").empty());
    Net("GLSetSlotType", "16, 2, 'aihard'");
    // Position 2 is slot 1, counted from 0, and 'aihard' is sent as 4. The three bad calls have
    // left no trace in front of it.
    EXPECT_EQ(CallsStarting("set"), TStrings{"set slot 1 4"});
}

TEST_F(NetScriptModuleTest, AZoneNameOfSixtyFourCharactersIsRefusedAndOfSixtyThreeTaken)
{
    HostRoom();
    // With its closing zero, a name of 63 characters takes 64 bytes and one of 64 would take 65.
    const std::string str64(64, 'z'), str63(63, 'y');
    Net("GLSetGameZoneName", ("'" + str64 + "'").c_str());
    // A name that is too long is refused outright rather than cut: the settings keep their empty
    // name and no state change is reported.
    EXPECT_STREQ(Settings()->m_szName, "");
    EXPECT_TRUE(m_vecCalls.empty());
    Net("GLSetGameZoneName", ("'" + str63 + "'").c_str());
    EXPECT_EQ(std::string(Settings()->m_szName), str63);
    EXPECT_EQ(m_spFront->GetRoom()->GetZoneName().GetText(), str63);
    EXPECT_EQ(m_vecCalls, TStrings{"state changed"});
    uint32_t uLength = 0;
    // The accepted name has to arrive in three places: the settings record, the room's zone name
    // and this key of the lobby. The bytes are read as a C string below, so they must end in a
    // zero.
    const uint8_t* pKey = Lobby()->GetKey(255, 1, &uLength, 0);
    ASSERT_NE(pKey, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(pKey)), str63);
}

TEST_F(NetScriptModuleTest, GameInvitationsFollowTheGameType)
{
    HostRoom(TGameSettings::TYPE_PVP);
    // In this type neither kind 3 with value 1 nor kind 1 is sent.
    Net("SendGameInvitation", "'bob', 3, 1");
    Net("SendGameInvitation", "'bob', 1, 0");
    EXPECT_TRUE(CallsStarting("invite").empty());

    // The type is switched in the live settings, so the same room now follows other rules: kind 2
    // and value 4 are refused, and kind 3 with value 3 is sent.
    Settings()->m_uType = TGameSettings::TYPE_PVPAT;
    Net("SendGameInvitation", "'bob', 2, 0");
    Net("SendGameInvitation", "'bob', 3, 4");
    EXPECT_TRUE(CallsStarting("invite").empty());
    Net("SendGameInvitation", "'bob', 3, 3");
    Settings()->m_uType = TGameSettings::TYPE_PRACTICE;
    // In a practice game kind 3 takes values up to 6, so 7 is dropped and the 6 of the next call
    // is sent.
    Net("SendGameInvitation", "'bob', 3, 7");
    Net("SendGameInvitation", "'bob', 3, 6");
    // The host sits on side 1: kind 1 sends it, kind 2 the other side.
    Net("SendGameInvitation", "'bob', 1, 0");
    Net("SendGameInvitation", "'bob', 2, 0");
    // An unknown kind is still sent, but as kind 0 with value 0; the given 5 is lost.
    Net("SendGameInvitation", "'bob', 9, 5");
    EXPECT_EQ(CallsStarting("invite"),
              (TStrings{"invite bob 3 3", "invite bob 3 6", "invite bob 1 1", "invite bob 2 2", "invite bob 0 0"}));
}

TEST_F(NetScriptModuleTest, SocialTagsAreNotSentAsChat)
{
    Net("CreateLANLobby");
    m_vecCalls.clear();
    // Texts that begin with such a tag are held back on both paths, the buddy message and the chat
    // of the game.
    Net("BuddyList_Message", "'12', '<SLCH1>Party^x'");
    Net("GLSendMessage", "'<SLCH1>Party^x'");
    EXPECT_TRUE(m_vecCalls.empty());
    Net("BuddyList_Message", "'12', 'hello'");
    Net("GLSendMessage", "'hi all'");
    // The buddy message names its receiver, while the game chat goes out as a user message for
    // slot 0.
    EXPECT_EQ(m_vecCalls, (TStrings{"buddy 12 hello", "user 0 hi all"}));
}

// A positive "accdev" puts its low byte in front of every chat text.
TEST_F(NetScriptModuleTest, TheAccDevValueMarksTheChat)
{
    Net("CreateLANLobby");
    m_vecCalls.clear();
    // The low byte of 0x141 is 0x41, the letter A, so "hi" becomes "Ahi" and the higher bits have
    // no effect.
    m_kHost.m_iAccDev = 0x141;
    Net("GLSendMessage", "'hi'");
    // The low byte of -3 is not zero, so the unmarked "ho" shows that the sign of the whole value
    // decides.
    m_kHost.m_iAccDev = -3;
    Net("GLSendMessage", "'ho'");
    EXPECT_EQ(m_vecCalls, (TStrings{"user 0 Ahi", "user 0 ho"}));
}

TEST_F(NetScriptModuleTest, IsStagingAnswersTrueOrNoValue)
{
    EXPECT_EQ(Net("GLIsStaging"), TStrings{});
    HostRoom();
    EXPECT_EQ(Net("GLIsStaging"), TStrings{"true"});
    EXPECT_EQ(Net("GLIsInGame"), TStrings{"true"});
    // A running search hides the staging state even though the room is still there.
    Lobby()->m_bSearching = true;
    EXPECT_EQ(Net("GLIsStaging"), TStrings{});
    // Switched back so that the last check depends on the loading alone.
    Lobby()->m_bSearching = false;
    m_kEvents.m_vecNames.clear();
    Net("GLLoadMap");
    EXPECT_EQ(m_kEvents.m_vecNames, TStrings{"GL_LOADINGPROGRESSRESET"});
    // Once the loading has started the room no longer counts as staging, and the answer is no
    // value instead of "false".
    EXPECT_EQ(Net("GLIsStaging"), TStrings{});
}

TEST_F(NetScriptModuleTest, ARoomLeftInsideItsOwnNotificationGoesAfterIt)
{
    HostRoom();
    // A connection that failed while the start was establishing them.
    m_spFront->GetRoom()->SetStartState(1);
    // Together with the start state set above, this makes the next update find a failed connection
    // in the host's own slot.
    m_spFront->GetRoom()->GetPlayer(0)->m_iConnectionState = 3;
    m_kEvents.m_vecNames.clear();
    CQLobby::TNotification k;
    k.m_auWords[0] = CQLobby::NOTIFY_UPDATE;
    // The room notices the failure while handling this notification and leaves through
    // CNetStartFake::LeaveStagingRoom, so its own code is still running when it is given up.
    // Destroying it at once would pull the object from under that code; it is gone only when the
    // callback has returned.
    CNetFrontEnd::NotificationCallback(&k);
    EXPECT_EQ(m_kEvents.m_vecNames,
              (TStrings{"GL_CANNOTESTABLISHCONNECTION", "GL_EXIT", "GL_SHOWLOBBY", "GL_SHOWSTATUS"}));
    EXPECT_EQ(m_vecCalls, TStrings{"leave game"});
    EXPECT_EQ(m_spFront->GetRoom(), nullptr);

    // The lobby left its game: the room posts its events and goes.
    HostRoom();
    m_kEvents.m_vecNames.clear();
    // The notification from above is reused with another kind. The lobby has already left by
    // itself, so the expected events lack GL_CANNOTESTABLISHCONNECTION and GL_SHOWSTATUS.
    k.m_auWords[0] = CQLobby::NOTIFY_LEFT;
    CNetFrontEnd::NotificationCallback(&k);
    EXPECT_EQ(m_kEvents.m_vecNames, (TStrings{"GL_EXIT", "GL_SHOWLOBBY"}));
    EXPECT_EQ(m_spFront->GetRoom(), nullptr);
}

TEST_F(NetScriptModuleTest, TheHostStartsAGameOfTheLobbyAndDeleteLobbyForgetsIt)
{
    HostRoom();
    Net("GLStartGame");
    EXPECT_EQ(m_vecCalls, TStrings{"start"});
    EXPECT_EQ(Net("GLGetGameType"), TStrings{"practice"});
    Net("DeleteLobby");
    // The front-end lets go of the lobby and its channel at once, while the object itself lives on
    // for now.
    EXPECT_EQ(m_spFront->GetLobby(), nullptr);
    EXPECT_EQ(m_spFront->GetChannel(), nullptr);
    // The lobby layer still holds it until it asks to be deleted.
    ASSERT_NE(CQLobby::GetCurrent(), nullptr);
    // Every clock read adds a millisecond, so polling moves the waiting time forward without real
    // delay. The limit turns a lobby that never goes away into a failed check instead of an
    // endless loop.
    for (int i = 0; i < 20000 && CQLobby::GetCurrent(); ++i)
        m_spFront->Poll();
    EXPECT_EQ(CQLobby::GetCurrent(), nullptr);
}
}  // namespace

namespace
{
// The real LAN lobby on the in-memory network: its chat's local echo brings
// the command channel's entry and commands back.
class CNetLANHost : public INetFrontEndHost
{
public:
    CQString ProfileName() override { return "Ann"; }
    uint32_t GameDataChecksum() override { return 77; }
};

class NetModuleLANTest : public LobbyFixture
{
protected:
    void SetUp() override
    {
        // The base has to run first, as m_pApp is used in the next step. Letting the clock advance
        // by 1 on each read makes timed waits end while a test polls.
        LobbyFixture::SetUp();
        m_pApp->m_uAdvancePerRead = 1;
        ILobbyUIEvents::SetCurrent(&m_kEvents);
        m_spFront = std::make_unique<CNetFrontEnd>(m_kHost);
        CNetFrontEnd::SetCurrent(m_spFront.get());
    }
    void TearDown() override
    {
        // The front-end goes before the event recorder is taken away and before the base clears up
        // what it runs on.
        m_spFront.reset();
        ILobbyUIEvents::SetCurrent(nullptr);
        LobbyFixture::TearDown();
    }
    CNetLANHost m_kHost;
    CNetEventsRecorder m_kEvents;
    std::unique_ptr<CNetFrontEnd> m_spFront;
};

TEST_F(NetModuleLANTest, CreateGameHostsThroughTheChannelOfARealLANLobby)
{
    CallModule("CreateLANLobby", "", "net");
    ASSERT_NE(m_spFront->GetLANLobby(), nullptr);
    CallModule("CreateGame", "'practice', '', 'steppe', 4, 2, 0, false, 0", "net");
    // Channel entry, command and hosting come about through polling here, with nothing delivered
    // by hand. The loop stops as soon as the room exists, and the checks below fail if 200 polls
    // were not enough.
    for (int i = 0; i < 200 && !m_spFront->GetRoom(); ++i)
        m_spFront->Poll();
    CQSocialLobby* pLobby = m_spFront->GetLobby();
    ASSERT_NE(pLobby, nullptr);
    EXPECT_TRUE(pLobby->IsHost());
    ASSERT_NE(m_spFront->GetRoom(), nullptr);
    const TMPPlayerData* pOwn = m_spFront->GetRoom()->GetPlayer(0);
    ASSERT_NE(pOwn, nullptr);
    EXPECT_STREQ(pOwn->m_strName.GetText(), "Ann");
    const TGameSettings* p = m_spFront->CurrentGameSettingsRecord();
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->m_szName, "steppe");
    EXPECT_EQ(m_spFront->GetRoom()->GetZoneName().GetText(), std::string("steppe"));
    // The game's title: the host's name, no localised text or map here.
    std::string strTitle;
    // Every GL_GAMECHANGED is looked at and a later title overwrites an earlier one, so the last
    // one counts. Names and arguments are matched by index, which works because this test clears
    // neither list.
    for (size_t i = 0; i < m_kEvents.m_vecNames.size(); ++i)
        if (m_kEvents.m_vecNames[i] == "GL_GAMECHANGED")
            for (const auto& kArg : m_kEvents.m_vecArgs[i])
                if (kArg.first == "argGameData" && kArg.second.m_spTable)
                    if (const TLobbyUIValue* pName = kArg.second.m_spTable->Find("gamename"))
                        strTitle = pName->m_strText;
    EXPECT_EQ(strTitle, "Ann:");
    EXPECT_EQ(CallModule("GLIsStaging", "", "net"), TStrings{"true"});
}
}  // namespace

namespace
{
// A profile of the player's own: items of the record's race, user data and
// preferences with a logo.
class CNetProfileHost : public CNetLANHost
{
public:
    // The tree is parsed once and owned by m_spPrefs. ProfilePreferences hands out a plain pointer
    // to it, which is valid as long as this host lives.
    CNetProfileHost()
    {
        const char* pszPrefs = "volume=3\nplayer_logo {\nshape=4\ncolor=2\n}";
        m_spPrefs = ParsePlayerTree(pszPrefs, std::strlen(pszPrefs), nullptr);
    }
    CQVarObject* ProfilePreferences() override { return m_spPrefs.Get(); }
    CQString ProfileTreeText(int iField) override
    {
        // Field 4 is the user data and field 5 the preferences; the same numbers appear as lobby
        // keys in the test below. Other fields are empty.
        return iField == 4 ? CQString("rank=3\nmedals {\ngold=1\n}") : iField == 5 ? VarObjectToText(m_spPrefs.Get()) : CQString();
    }
    void FillItemsForRace(TMPPlayerData& kPlayer) override
    {
        TMPPlayerData::TItem kItem;
        kItem.m_sidSlot = CQSID("PVP", true);
        // The race is copied into the item's slot so that the test can tell for which race the
        // items were asked. The list is then replaced, not extended, so a repeated fill still
        // leaves one item.
        kItem.m_iSlot = kPlayer.m_iRace;
        kItem.m_iTemplateId = 9;
        kItem.m_iLevel = 2;
        kPlayer.m_lstItems.assign(1, kItem);
    }
    CQVarObjectPtr m_spPrefs;
};

class NetModuleProfileTest : public NetModuleLANTest
{
protected:
    void SetUp() override
    {
        // Calls the LobbyFixture step directly and passes over the one of NetModuleLANTest, which
        // would build the front-end on m_kHost. The rest repeats that step with m_kProfile;
        // TearDown is inherited.
        LobbyFixture::SetUp();
        m_pApp->m_uAdvancePerRead = 1;
        ILobbyUIEvents::SetCurrent(&m_kEvents);
        m_spFront = std::make_unique<CNetFrontEnd>(m_kProfile);
        CNetFrontEnd::SetCurrent(m_spFront.get());
    }
    // Being a member of the derived class, it is destroyed before the inherited m_spFront. The
    // inherited TearDown has reset the front-end by then, so that order does no harm.
    CNetProfileHost m_kProfile;
};

std::string KeyText(CQLobby& kLobby, int iSlot, int iKey)
{
    uint32_t uLength = 0;
    const uint8_t* p = kLobby.GetKey(iSlot, iKey, &uLength, 0);
    return p ? std::string(reinterpret_cast<const char*>(p), uLength) : std::string("<none>");
}

// The host's own record takes its items, user data, preferences and logo
// from the profile as it joins its game, and sends them as fields 3 to 6.
TEST_F(NetModuleProfileTest, TheOwnRecordIsFilledFromTheProfile)
{
    CallModule("CreateLANLobby", "", "net");
    CallModule("CreateGame", "'practice', '', 'steppe', 4, 2, 0, false, 0", "net");
    for (int i = 0; i < 200 && !m_spFront->GetRoom(); ++i)
        m_spFront->Poll();
    ASSERT_NE(m_spFront->GetRoom(), nullptr);
    const TMPPlayerData* pOwn = m_spFront->GetRoom()->GetPlayer(0);
    ASSERT_NE(pOwn, nullptr);
    // Has to hold before element 0 is read, hence an ASSERT.
    ASSERT_EQ(pOwn->m_lstItems.size(), 1u);
    EXPECT_EQ(pOwn->m_lstItems[0].m_sidSlot, CQSID("PVP", true));
    // Race 2 of the CreateGame call is 1 in the player's record, and FillItemsForRace has copied
    // it here.
    EXPECT_EQ(pOwn->m_lstItems[0].m_iSlot, 1);
    ASSERT_TRUE(pOwn->m_spUserData);
    // The default 0 differs from the expected 3, so a missing entry fails as well.
    EXPECT_EQ(pOwn->m_spUserData->GetIntDefault(CQSID("rank", true), 0), 3);
    CQVarObjectPtr spMedals = pOwn->m_spUserData->GetChild(CQSID("medals", true), false);
    ASSERT_TRUE(spMedals);
    EXPECT_EQ(spMedals->GetIntDefault(CQSID("gold", true), 0), 1);
    ASSERT_TRUE(pOwn->m_spUserPrefs);
    EXPECT_EQ(pOwn->m_spUserPrefs->GetIntDefault(CQSID("volume", true), 0), 3);
    // The logo comes from the player_logo block of the preferences and is kept as a tree of its
    // own, with shape and color at the top level.
    ASSERT_TRUE(pOwn->m_spUserLogo);
    EXPECT_EQ(pOwn->m_spUserLogo->GetIntDefault(CQSID("shape", true), 0), 4);
    EXPECT_EQ(pOwn->m_spUserLogo->GetIntDefault(CQSID("color", true), 0), 2);

    CQSocialLobby* pLobby = m_spFront->GetLobby();
    ASSERT_NE(pLobby, nullptr);
    // The length is given so that the literal's closing zero is compared too: 24 characters and
    // the zero make 25. The text is written anew from the tree, so the profile's "medals {" comes
    // out as "medals={".
    EXPECT_EQ(KeyText(*pLobby, 0, 4), std::string("rank=3\nmedals={\ngold=1\n}", 25));
    EXPECT_EQ(KeyText(*pLobby, 0, 5), std::string("volume=3\nplayer_logo={\nshape=4\ncolor=2\n}", 41));
    // Only the contents of the block are sent, without its name or braces: 15 characters and the
    // closing zero.
    EXPECT_EQ(KeyText(*pLobby, 0, 6), std::string("shape=4\ncolor=2", 16));
    EXPECT_NE(KeyText(*pLobby, 0, 3), "<none>");
}
}  // namespace
