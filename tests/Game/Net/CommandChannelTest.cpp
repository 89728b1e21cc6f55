// The command channel: keys, pending commands and re-arming, and carrying
// out the host, start and announce commands it delivers back.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Src/Game/Net/CommandChannel.h"
#include "Src/Game/Net/GameLobbyPlayers.h"
#include "Src/Game/Net/LobbyUIEvents.h"
#include "tests/Game/Net/StagingLinkFake.h"

namespace
{
// Turns each call into one line of text in call order, so a test can compare the whole exchange,
// order included, with a single vector.
class CChannelLobbyFake : public ICommandChannelLobby
{
public:
    void SendInternalCommand(const char* pszKey, const char* pszText) override
    {
        m_vecCalls.push_back(std::string("send ") + pszKey + " " + pszText);
    }
    void EnterChannel(const char* pszName) override { m_vecCalls.push_back(std::string("enter ") + pszName); }
    void LeaveChannel(const char* pszName) override { m_vecCalls.push_back(std::string("leave ") + pszName); }
    std::vector<std::string> m_vecCalls;
};

// Plays the game side for ExecuteChannelCommand. Actions are logged to m_vecCalls, while the plain
// queries (HasLobby, GameDataChecksum, MapMaxPlayers, IsOnlineLobby) answer without a log entry,
// so the expected lists hold actions alone.
class CCommandExecutorFake : public ICommandExecutor
{
public:
    bool HasLobby() override { return true; }
    void WaitForIdleLobby() override { m_vecCalls.push_back("idle"); }
    // The fake keeps ownership and hands out a raw pointer, which is good until the next call
    // replaces the room or the fake is destroyed.
    CGameLobby* NewStagingRoom() override
    {
        m_vecCalls.push_back("new room");
        m_spRoom = std::make_unique<CGameLobby>(m_kLink);
        m_spRoom->SetCurrentGame(true, 1, 2);
        return m_spRoom.get();
    }
    uint32_t GameDataChecksum() override { return 4242; }
    // "Duel" holds two players. Any other map gives 0, which the tests below treat as no limit.
    int32_t MapMaxPlayers(int32_t, const char* pszMap) override { return std::strcmp(pszMap, "Duel") == 0 ? 2 : 0; }
    void HostGame(const CQLobby::TGameInfo& kGame) override
    {
        m_vecCalls.push_back("host");
        m_kHosted = kGame;
    }
    void StartHostedGame() override { m_vecCalls.push_back("start"); }
    bool IsOnlineLobby() override { return m_bOnline; }
    void FindGames() override { m_vecCalls.push_back("find"); }
    void StartRoomPolling() override { m_vecCalls.push_back("poll"); }
    void PostAutomatchStatistics() override { m_vecCalls.push_back("statistics"); }
    void AnnounceGame(uint64_t uHandle, uint32_t uTransport, bool bAdded) override
    {
        m_vecCalls.push_back("announce " + std::to_string(uHandle) + " " + std::to_string(uTransport) + " " +
                             std::to_string(bAdded));
    }
    // Views the block behind the hosted game as TGameSettings. It has meaning only once HostGame
    // has filled m_kHosted.
    const TGameSettings& Settings() const { return *reinterpret_cast<const TGameSettings*>(m_kHosted.m_pSettings); }

    // Declared before m_spRoom on purpose: members are destroyed in reverse order, so the room
    // goes before the link it was built on.
    CStagingLinkFake m_kLink;
    std::unique_ptr<CGameLobby> m_spRoom;
    CQLobby::TGameInfo m_kHosted;
    bool m_bOnline = false;
    std::vector<std::string> m_vecCalls;
};

class CCommandEventsFake : public ILobbyUIEvents
{
public:
    void Post(const char* pszEvent, const TLobbyUIArgs&) override { m_vecNames.emplace_back(pszEvent); }
    std::vector<std::string> m_vecNames;
};

TEST(CommandChannel, KeysPendingCommandsAndRearming)
{
    CChannelLobbyFake kLobby;
    // The name takes the low sixteen bits of the number, padded to five digits: 65578 leaves 42,
    // hence "00042".
    TCommandChannel kChannel("Ann", 65536 + 42);
    EXPECT_STREQ(kChannel.GetName().GetText(), "Ann00042");
    kChannel.Rearm(kLobby, "CGES");
    kChannel.Queue(kLobby, "BGS", "1:2:1");
    // Two commands were queued but one is pending, and the text "1:2:1" never shows up among the
    // calls at the end.
    kChannel.Queue(kLobby, "CGES", "pvp:Ann:Duel:2:1:0:0:0");
    EXPECT_EQ(kChannel.PendingCount(), 1u);
    // Browsing before the channel is entered drops the host command.
    kChannel.Rearm(kLobby, "BGS");
    EXPECT_EQ(kChannel.PendingCount(), 0u);
    kChannel.Queue(kLobby, "BGS", "1:900:1");
    // Entering another channel leaves the pending command waiting. The next line shows that the
    // name is matched without regard to case, and that the match sends the command.
    EXPECT_FALSE(kChannel.OnChannelEntered(kLobby, "#main"));
    EXPECT_TRUE(kChannel.OnChannelEntered(kLobby, "ANN00042"));
    // The channel is now entered, so this command goes out at once and needs no second
    // OnChannelEntered.
    kChannel.Queue(kLobby, "BGS", "1:900:0");
    kChannel.Close(kLobby);
    // A second Close must do nothing: the expected list has a single "leave".
    kChannel.Close(kLobby);
    EXPECT_EQ(kLobby.m_vecCalls, (std::vector<std::string>{"enter Ann00042", "enter Ann00042", "send BGS 1:900:1",
                                                           "send BGS 1:900:0", "leave Ann00042"}));
}

class CommandExecuteTest : public ::testing::Test
{
protected:
    void SetUp() override { ILobbyUIEvents::SetCurrent(&m_kEvents); }
    // The current event sink is a global pointer, so it is reset before the fixture and its
    // m_kEvents are destroyed.
    void TearDown() override { ILobbyUIEvents::SetCurrent(nullptr); }
    CCommandEventsFake m_kEvents;
    CCommandExecutorFake m_kExecutor;
};

TEST_F(CommandExecuteTest, HostCommandBuildsTheGame)
{
    // Eight fields in order: type, host name, map, player count, race, colour, invite-only and
    // hidden.
    ExecuteChannelCommand(m_kExecutor, "CGES", "pvp:Ann:Duel:6:2:3:1:0");
    EXPECT_EQ(m_kExecutor.m_vecCalls, (std::vector<std::string>{"idle", "new room", "host"}));
    const TGameSettings& k = m_kExecutor.Settings();
    EXPECT_STREQ(k.m_szName, "Duel");
    // The unary plus hands the macro a copied value instead of a reference to the field itself.
    EXPECT_EQ(+k.m_uType, 1u);
    EXPECT_EQ(+k.m_uFlags, TGameSettings::FLAG_DEFAULT | TGameSettings::FLAG_INVITE_ONLY | TGameSettings::FLAG_VISIBLE);
    EXPECT_EQ(+k.m_uRace, 2u);
    // The colour counts from one in the command and from zero in the settings: 3 is stored as 2. A
    // 0 in the command becomes COLOUR_NONE, as the next test shows.
    EXPECT_EQ(k.m_ucColour, 2);
    // Six asked, the map holds two.
    EXPECT_EQ(m_kExecutor.m_kHosted.m_ucMaxPlayers, 2);
    // The settings say 2 while game key 5, checked at the end of this test, carries 1. The two
    // values are separate.
    EXPECT_EQ(k.m_ucPlayersPerSide, 2);
    EXPECT_EQ(m_kExecutor.m_kHosted.m_uVersion, 4242u);
    EXPECT_STREQ(m_kExecutor.m_kHosted.m_strName.GetText(), "Ann");
    // The slot view of positions 2 to 6 is cleared; a pvp game publishes one
    // player a side.
    EXPECT_EQ(m_kEvents.m_vecNames, (std::vector<std::string>{"GL_SLOTCHANGED", "GL_SLOTCHANGED", "GL_SLOTCHANGED",
                                                              "GL_SLOTCHANGED", "GL_SLOTCHANGED", "GL_GAMECHANGED"}));
    ASSERT_EQ(m_kExecutor.m_kLink.SentKeys(), (std::vector<std::string>{"255:5"}));
    EXPECT_EQ(m_kExecutor.m_kLink.m_vecSent[0].m_vecBytes, (std::vector<uint8_t>{1}));
}

TEST_F(CommandExecuteTest, FieldsAreCheckedBeforeAnythingIsDone)
{
    // A map name with ':' splits into nine fields: nothing is hosted.
    ExecuteChannelCommand(m_kExecutor, "CGES", "practice:Ann:Du:el:6:2:3:0:0");
    // One field where two are needed, then two where three are needed, then an unknown key.
    ExecuteChannelCommand(m_kExecutor, "SGES", "practice");
    ExecuteChannelCommand(m_kExecutor, "BGS", "1:2");
    ExecuteChannelCommand(m_kExecutor, "XYZ", "a:b");
    // An empty list also rules out "idle": the checks come before the wait for the lobby, not just
    // before hosting.
    EXPECT_TRUE(m_kExecutor.m_vecCalls.empty());
    // A 63-character map leaves the name text empty; hidden 1 is not visible.
    const std::string strLong(63, 'm');
    ExecuteChannelCommand(m_kExecutor, "CGES", ("practice:Ann:" + strLong + ":4:1:0:0:1").c_str());
    EXPECT_STREQ(m_kExecutor.Settings().m_szName, "");
    EXPECT_EQ(+m_kExecutor.Settings().m_uFlags, TGameSettings::FLAG_DEFAULT);
    EXPECT_EQ(m_kExecutor.Settings().m_ucColour, TGameSettings::COLOUR_NONE);
    EXPECT_EQ(m_kExecutor.Settings().m_ucPlayersPerSide, 0);
    // MapMaxPlayers gives 0 for this map, so the four players asked for stand.
    EXPECT_EQ(m_kExecutor.m_kHosted.m_ucMaxPlayers, 4);
}

TEST_F(CommandExecuteTest, StartAndAnnounceCommands)
{
    // The start command has two fields, type and map. It hosts under a fixed name for one player
    // and then starts the game without waiting for a further command.
    ExecuteChannelCommand(m_kExecutor, "SGES", "mission:Isle");
    EXPECT_EQ(m_kExecutor.m_vecCalls, (std::vector<std::string>{"idle", "new room", "host", "start"}));
    EXPECT_STREQ(m_kExecutor.m_kHosted.m_strName.GetText(), "#noname");
    EXPECT_EQ(m_kExecutor.m_kHosted.m_ucMaxPlayers, 1);
    EXPECT_EQ(+m_kExecutor.Settings().m_uType, 4u);
    EXPECT_STREQ(m_kExecutor.Settings().m_szName, "Isle");
    EXPECT_EQ(m_kExecutor.m_spRoom->GetStartState(), 2);
    m_kExecutor.m_vecCalls.clear();
    // The handle is the largest 64-bit unsigned number, so parsing it as signed or into 32 bits
    // would change the text logged here.
    ExecuteChannelCommand(m_kExecutor, "BGS", "18446744073709551615:900:0");
    EXPECT_EQ(m_kExecutor.m_vecCalls, (std::vector<std::string>{"announce 18446744073709551615 900 0"}));
}

TEST(GameSettingsDefaults, DefaultsAndTypeTexts)
{
    TGameSettings k = DefaultGameSettings();
    EXPECT_STREQ(k.m_szName, "");
    EXPECT_EQ(+k.m_uType, 6u);
    EXPECT_EQ(+k.m_uFlags, 1u);
    EXPECT_EQ(+k.m_uRace, 1u);
    EXPECT_EQ(k.m_ucColour, 255);
    // The fields are joined with a bitwise or, so the result is 0 only if each of them is 0.
    EXPECT_EQ(k.m_ucPlayersPerSide | k.m_ucAutomatch | k.m_ucAutoStart | k.m_ucInvited | k.m_ucRequestedSide |
                  k.m_ucRequestedPosition,
              0);
    ParseGameType("speciallocation", k);
    EXPECT_EQ(+k.m_uType, 3u);
    // An unknown text keeps the type already set, here 3 from the call before, and does not return
    // to the default 6.
    ParseGameType("unknown", k);
    EXPECT_EQ(+k.m_uType, 3u);
}
}  // namespace
