// The social lobby layer: its two text forms, and the lobby on a recording
// transport (what it would send privately or to a channel is kept), with
// other players' messages handed in as the chat notifications a concrete
// lobby makes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/net/CQSocialLobby.h"
#include "library/net/CQSocialMessage.h"
#include "tests/net/LobbyFixture.h"

namespace
{
// Exercises the social lobby from text to behaviour: parsing and building of channel messages and
// lobby addresses first, then a live lobby fed with simulated traffic. Messages go in through
// Notify, and what comes out is read in two places, the sends in m_vecSent and the notifications
// in s_vecSocial. Both lists keep their order, so tests look at the last entry or count entries by
// code. Time moves only through the fixture's Advance, which makes the time limits exact to the
// millisecond.
const std::string g_strTag = "<SLCH1>";

// One row of the parse table. Refused texts leave m_vecFields empty, because the test returns
// before it compares fields.
struct TSocialParseCase
{
    const char* m_pszName;
    std::string m_strText;
    bool m_bMessage;
    std::vector<std::string> m_vecFields; // command, argument, parameters
};

class SocialMessageParse : public testing::TestWithParam<TSocialParseCase>
{
};

TEST_P(SocialMessageParse, ReadsTheFieldsOrRefusesTheText)
{
    const TSocialParseCase& k = GetParam();
    TSocialMessage kMessage;
    ASSERT_EQ(ParseSocialChannelMessage(k.m_strText.c_str(), &kMessage), k.m_bMessage);
    if (!k.m_bMessage)
        return;
    // Command, argument and parameters are flattened into one list, so a single comparison checks
    // their values, their order and their number. The copies are made before the message is freed.
    std::vector<std::string> vecFields = {kMessage.m_strCommand.GetText(), kMessage.m_strArgument.GetText()};
    for (const CQString& str : kMessage.m_vecParameters)
        vecFields.emplace_back(str.GetText());
    EXPECT_EQ(vecFields, k.m_vecFields);
    FreeSocialChannelMessage(&kMessage);
    EXPECT_EQ(kMessage.GetParameterCount(), 0u);
}

// Separators decide the number of fields: "A^^^" has three, so it yields the command, an empty
// argument and two empty parameters. The doubled backslashes are C++ escapes, so the lobby sees
// one. The names become part of the gtest names and must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Texts, SocialMessageParse,
    testing::Values(
        TSocialParseCase{"EscapedSeparatorInAParameter", g_strTag + "Party^Kick^a\\^b", true, {"Party", "Kick", "a^b"}},
        TSocialParseCase{"TrailingSeparatorGivesAnEmptyArgument", g_strTag + "Party^", true, {"Party", ""}},
        TSocialParseCase{"EmptyFieldsBetweenSeparatorsCount", g_strTag + "A^^^", true, {"A", "", "", ""}},
        TSocialParseCase{"ABackslashBeforeTheSeparatorJoinsTheFields", g_strTag + "A^B^x\\^y", true, {"A", "B", "x^y"}},
        TSocialParseCase{"OtherBackslashesStandForThemselves", g_strTag + "A^B^c\\d", true, {"A", "B", "c\\d"}},
        TSocialParseCase{"OneFieldIsNotAMessage", g_strTag + "Party", false, {}},
        TSocialParseCase{"NothingAfterTheTag", g_strTag, false, {}},
        TSocialParseCase{"Version2", "<SLCH2>Party^Kick", false, {}},
        TSocialParseCase{"TagNotAtTheStart", " " + g_strTag + "Party^Kick", false, {}}),
    [](const testing::TestParamInfo<TSocialParseCase>& k) { return std::string(k.param.m_pszName); });

TEST(SocialMessageWrite, WritingEscapesSeparatorsAndReadsBackEqual)
{
    // The separator inside the parameter gets a backslash in the text. Without it "a^b" would be
    // read back as two parameters.
    const TSocialMessage kBuilt = BuildSocialChannelMessage("Party", "Kick", {CQString("a^b")});
    EXPECT_STREQ(kBuilt.m_strText.GetText(), "<SLCH1>Party^Kick^a\\^b");
    TSocialMessage kRead;
    ASSERT_TRUE(ParseSocialChannelMessage(kBuilt.m_strText.GetText(), &kRead));
    // Rebuilding from the fields that were read shows that removing and adding the escapes cancel
    // out: a\^b becomes a^b and then a\^b again.
    const TSocialMessage kAgain = BuildSocialChannelMessage(kRead.m_strCommand.GetText(),
                                                            kRead.m_strArgument.GetText(), kRead.m_vecParameters);
    EXPECT_STREQ(kAgain.m_strText.GetText(), kBuilt.m_strText.GetText());
}

TEST(LobbyURL, ReadsPairsAfterTheHostAndSkipsMalformedPieces)
{
    TLobbyURL kURL;
    ASSERT_TRUE(ReadLobbyURL("cqLobby://h:0/gametype=pvp&players=2", &kURL));
    EXPECT_STREQ(kURL.m_strScheme.GetText(), "cqLobby");
    EXPECT_STREQ(kURL.m_strHost.GetText(), "h:0");
    ASSERT_EQ(kURL.m_vecPairs.size(), 2u);
    EXPECT_STREQ(kURL.m_vecPairs[1].first.GetText(), "players");
    EXPECT_STREQ(kURL.m_vecPairs[1].second.GetText(), "2");

    TLobbyURL kNoSlash;
    // Without a slash after the host there is no place where the pairs begin, so the whole text is
    // refused.
    EXPECT_FALSE(ReadLobbyURL("cqLobby://h:0gametype=pvp&players=2", &kNoSlash));
    TLobbyURL kTwoEquals;
    // A piece needs exactly one equals sign. "a=b=c" has two and "f" has none, so both are dropped
    // while the call still succeeds with d=e.
    ASSERT_TRUE(ReadLobbyURL("cqLobby://h:0/a=b=c&d=e&f", &kTwoEquals));
    ASSERT_EQ(kTwoEquals.m_vecPairs.size(), 1u);
    EXPECT_STREQ(kTwoEquals.m_vecPairs[0].first.GetText(), "d");
    TLobbyURL kEmpty;
    EXPECT_TRUE(ReadLobbyURL("cqLobby://h:0/", &kEmpty));
    EXPECT_TRUE(kEmpty.m_vecPairs.empty());

    // A new TLobbyURL already carries its scheme and host, so only the pairs are set before
    // writing.
    TLobbyURL kWritten;
    EXPECT_STREQ(kWritten.m_strHost.GetText(), "localhost:0");
    kWritten.m_vecPairs = {{CQString("gametype"), CQString("pvp")}, {CQString("players"), CQString("2")}};
    WriteLobbyURL(&kWritten);
    EXPECT_STREQ(kWritten.m_strText.GetText(), "cqLobby://localhost:0/gametype=pvp&players=2");
}

TEST(SocialLobbyResultName, NamesTheLayersCodesAndFallsBackToTheCore)
{
    EXPECT_STREQ(SocialLobbyResultName(12), "sl_invitationcanceled");
    EXPECT_STREQ(SocialLobbyResultName(18), "sl_cannotestablishconnection");
    // Code 0 has no name in this layer, so the text must equal the one from CQLobby.
    EXPECT_STREQ(SocialLobbyResultName(0), CQLobby::LobbyResultName(0));
}

// What the lobby sends, to whom.
struct TSent
{
    std::string m_strTo; // player name, or "#channel"
    std::string m_strText;
};

// Records each send before anything else happens to it. Channel messages then go on to the base
// class and return its result, while private ones stop here.
class RecordingSocialLobby : public CQSocialLobby
{
public:
    int32_t SendChannelMessage(const char* pszChannel, const char* pszText) override
    {
        // The extra "#" marks a channel entry, so a channel already called "#p" is kept as "##p".
        m_vecSent.push_back({std::string("#") + pszChannel, pszText});
        return CQSocialLobby::SendChannelMessage(pszChannel, pszText);
    }
    void SendPrivateMessage(const char* pszText, const char* pszPlayer, int) override
    {
        m_vecSent.push_back({pszPlayer, pszText});
    }
    std::vector<TSent> m_vecSent;
};

// A copy of one notification that outlives the callback. Words that held pointers may be stale by
// the time a test looks, so m_auWords should be read only for plain numbers.
struct TSocialNoted
{
    uint32_t m_uCode;
    std::vector<std::string> m_vecTexts; // words 4 to 6 read as texts (empty for null)
    uint64_t m_auWords[CQLobby::TNotification::WORDS];
};

class SocialLobbyTest : public LobbyFixture
{
protected:
    void SetUp() override
    {
        LobbyFixture::SetUp();
        // The list is static and would otherwise still hold the notifications of the previous test
        // in the same process.
        s_vecSocial.clear();
        m_pLobby = new RecordingSocialLobby;
        m_pLobby->SetPlayerName("Me");
        m_pLobby->SetCallback(&SocialLobbyTest::OnNotification);
    }

    // Static because the lobby takes a plain function pointer, which is also why the list it fills
    // is static.
    static void OnNotification(const CQLobby::TNotification* p)
    {
        // Update notices are left out, so back() in a test is the last event of interest.
        if (p->Code() == CQLobby::NOTIFY_UPDATE)
            return;
        TSocialNoted k{p->Code(), {}, {}};
        std::copy(std::begin(p->m_auWords), std::end(p->m_auWords), std::begin(k.m_auWords));
        // Texts only for the codes whose words 4 to 6 are texts.
        const bool bTexts = p->Code() == CQSocialLobby::NOTIFY_PARTY_MEMBER_LEFT ||
                            p->Code() == CQSocialLobby::NOTIFY_GAME_INVITATION ||
                            p->Code() == CQSocialLobby::NOTIFY_INVITATION_ANSWERED ||
                            p->Code() == CQSocialLobby::NOTIFY_PARTY_INVITATION ||
                            p->Code() == CQSocialLobby::NOTIFY_INTERNAL_COMMAND;
        // Only word 4 is copied as text. Words 5 and 6 stay numbers where tests check them, such
        // as result 12 for a cancelled invitation or 1 for a kicked member.
        if (bTexts)
            k.m_vecTexts.emplace_back(p->Pointer<const char>(4) ? p->Pointer<const char>(4) : "");
        // A null word 4 marks a question about the own version. The answer is written through the
        // pointers in words 5 and 7 during the callback, and the lobby's reply then carries it as
        // "1.2.3^42".
        if (p->Code() == CQSocialLobby::NOTIFY_PLAYER_VERSION && !p->Pointer<const char>(4))
        {
            *p->Pointer<CQString>(5) = "1.2.3";
            *p->Pointer<int32_t>(7) = 42;
        }
        s_vecSocial.push_back(k);
    }
    static int CountOf(uint32_t uCode)
    {
        int n = 0;
        for (const TSocialNoted& k : s_vecSocial)
            n += k.m_uCode == uCode;
        return n;
    }

    // Another player's message reaching the lobby as private chat.
    void FromPlayer(const char* pszSender, const std::string& strBody)
    {
        // Word 4 carries only the address of this local string, so it has to stay alive until
        // Notify returns.
        const std::string strText = g_strTag + strBody;
        CQLobby::TNotification k;
        k.m_auWords[0] = CQSocialLobby::NOTIFY_PRIVATE_MESSAGE;
        k.m_auWords[4] = reinterpret_cast<uintptr_t>(strText.c_str());
        k.m_auWords[5] = reinterpret_cast<uintptr_t>(pszSender);
        m_pLobby->Notify(&k);
    }
    // Unlike FromPlayer, this adds no tag, so a test can send plain chat as well as commands. The
    // channel goes in word 6.
    void OnChannel(const char* pszSender, const char* pszChannel, const std::string& strText)
    {
        CQLobby::TNotification k;
        k.m_auWords[0] = CQSocialLobby::NOTIFY_CHANNEL_MESSAGE;
        k.m_auWords[4] = reinterpret_cast<uintptr_t>(strText.c_str());
        k.m_auWords[5] = reinterpret_cast<uintptr_t>(pszSender);
        k.m_auWords[6] = reinterpret_cast<uintptr_t>(pszChannel);
        m_pLobby->Notify(&k);
    }
    // The clock moves first and a single Update then sees the whole jump, so a limit that has
    // passed takes effect before this returns.
    void Advance(uint32_t uMs)
    {
        m_pNetwork->Advance(uMs);
        m_pLobby->Update();
    }
    // Joined "Lea"'s party "#party" through her approval.
    void JoinLeasParty()
    {
        // The order matters: Lea invites, the player says yes, and only then does her approval
        // name the channel to enter. A failed ASSERT in here ends just this helper, not the test
        // that called it.
        FromPlayer("Lea", "Party^Invite^-7");
        m_pLobby->AnswerPartyInvitation("Lea", true);
        FromPlayer("Lea", "Party^InvitationApproved^-7^#party^pw");
        ASSERT_TRUE(m_pLobby->IsInParty());
        ASSERT_TRUE(m_pLobby->IsPartyLeader("Lea"));
    }

    RecordingSocialLobby* m_pLobby = nullptr;
    static inline std::vector<TSocialNoted> s_vecSocial;
};

TEST_F(SocialLobbyTest, AGameInvitationWithTheSameIdRefreshesAndAnotherIdCancels)
{
    FromPlayer("Bo", "Invitation^Invite^77^1^2");
    ASSERT_EQ(CountOf(CQSocialLobby::NOTIFY_GAME_INVITATION), 1);
    EXPECT_EQ(s_vecSocial.back().m_auWords[6], 1u);
    EXPECT_EQ(s_vecSocial.back().m_auWords[7], 2u);
    Advance(100000);
    FromPlayer("Bo", "Invitation^Invite^77^1^2");
    Advance(50000); // 150 s after the first, 50 s after the refresh
    EXPECT_EQ(m_pLobby->GetGameInvitationCount(false), 1u);
    EXPECT_EQ(CountOf(CQSocialLobby::NOTIFY_GAME_INVITATION), 1);

    // A new id does not replace the old invitation. The old one is cancelled with code 12, the new
    // one is not listed, and answering Bo afterwards returns 14.
    FromPlayer("Bo", "Invitation^Invite^78^1^2");
    EXPECT_EQ(m_pLobby->GetGameInvitationCount(false), 0u);
    ASSERT_EQ(CountOf(CQSocialLobby::NOTIFY_INVITATION_ANSWERED), 1);
    EXPECT_EQ(s_vecSocial.back().m_vecTexts, std::vector<std::string>{"Bo"});
    EXPECT_EQ(s_vecSocial.back().m_auWords[5], 12u);
    EXPECT_EQ(m_pLobby->AnswerGameInvitation("Bo", 0, 6000, nullptr, 0, 1000), 14);
}

TEST_F(SocialLobbyTest, APartyInvitationDuringAnAutomatchIsDeclinedSilently)
{
    CQLobby::TGameInfo kGame;
    kGame.m_strName = "auto";
    m_pLobby->StartAutoMatch(&kGame);
    FromPlayer("Bo", "Party^Invite^5");
    EXPECT_EQ(CountOf(CQSocialLobby::NOTIFY_PARTY_INVITATION), 0);
    ASSERT_EQ(m_pLobby->m_vecSent.size(), 1u);
    EXPECT_EQ(m_pLobby->m_vecSent[0].m_strTo, "Bo");
    // The last field is the answer: 0 declines, where an accepting player sends 1. The lobby
    // replies by itself, without a notification or a stored invitation.
    EXPECT_EQ(m_pLobby->m_vecSent[0].m_strText, g_strTag + "Party^InvitationAccepted^5^0");
    EXPECT_EQ(m_pLobby->FindPartyInvitation("Bo"), nullptr);
}

TEST_F(SocialLobbyTest, TheSamePartyStateIsSentOnce)
{
    m_pLobby->EnterParty("#p", "", 4);
    const char* apszReady[] = {"1", "red"};
    const char* apszOther[] = {"0", "red"};
    m_pLobby->SetPartyPlayerState("ready", apszReady, 2);
    m_pLobby->SetPartyPlayerState("ready", apszReady, 2);
    // One changed value out of two is enough to send the state again.
    m_pLobby->SetPartyPlayerState("ready", apszOther, 2);
    std::vector<std::string> vecTexts;
    // Keeps only sends to the channel "#p", so anything else the lobby sends does not disturb the
    // comparison.
    for (const TSent& k : m_pLobby->m_vecSent)
        if (k.m_strTo == "##p")
            vecTexts.push_back(k.m_strText);
    EXPECT_EQ(vecTexts, (std::vector<std::string>{g_strTag + "PartyPlayerState^ready^1^red",
                                                   g_strTag + "PartyPlayerState^ready^0^red"}));
}

TEST_F(SocialLobbyTest, InvitedMembersGoAfter120sAndAcceptedOnesAfter240s)
{
    m_pLobby->EnterParty("#p", "pw", 4);
    m_pLobby->InviteToParty("Bo");
    m_pLobby->InviteToParty("Cy");
    ASSERT_EQ(m_pLobby->m_vecSent.size(), 2u);
    // Cy accepts with the id the invitation carried.
    const std::string& strInvite = m_pLobby->m_vecSent[1].m_strText;
    // The id is what follows the last separator. It is copied out now because the next message
    // makes the lobby send again, which can move the entries of m_vecSent and leave strInvite
    // dangling.
    const std::string strId = strInvite.substr(strInvite.rfind('^') + 1);
    FromPlayer("Cy", "Party^InvitationAccepted^" + strId + "^1");
    ASSERT_EQ(m_pLobby->FindPartyMember("Cy")->m_uState, 2u);
    EXPECT_EQ(m_pLobby->m_vecSent.back().m_strText, g_strTag + "Party^InvitationApproved^" + strId + "^#p^pw");

    // The limit is exclusive: at exactly 120,000 ms Bo is still a member, and one millisecond
    // later he is gone.
    Advance(120000);
    EXPECT_NE(m_pLobby->FindPartyMember("Bo"), nullptr);
    Advance(1);
    EXPECT_EQ(m_pLobby->FindPartyMember("Bo"), nullptr);
    ASSERT_NE(m_pLobby->FindPartyMember("Cy"), nullptr);
    Advance(119999); // 240,000 ms after the acceptance
    EXPECT_NE(m_pLobby->FindPartyMember("Cy"), nullptr);
    // Cy accepted but never entered the channel, so his acceptance only buys the longer limit.
    Advance(1);
    EXPECT_EQ(m_pLobby->FindPartyMember("Cy"), nullptr);
    EXPECT_NE(m_pLobby->FindPartyMember("Me"), nullptr); // the leader in the party stays
}

TEST_F(SocialLobbyTest, FindingAListedGameAsksForItAtOnceAndNeverTimesOut)
{
    CQLobby::TGameInfo kGame;
    kGame.m_strName = "Ann's game";
    kGame.m_uTransportId = 77;
    m_pLobby->AddOrUpdateGame(&kGame);
    m_pLobby->FindGameById(77, "", 6000, nullptr, 0, 1000);
    EXPECT_TRUE(m_pLobby->IsJoining());
    EXPECT_EQ(m_pLobby->GetJoinTarget().m_uTransportId, 77u);
    EXPECT_EQ(m_pLobby->GetSearchMode(), 0u);
    // Twice the 1000 ms limit passes without a join result, because the listed game ended the
    // search at once.
    Advance(2000);
    EXPECT_EQ(CountOf(CQLobby::NOTIFY_JOIN_RESULT), 0);

    // A game that never shows: the time limit ends the search with result 5.
    m_pLobby->FindGameById(99, "", 6000, nullptr, 0, 1000);
    EXPECT_EQ(m_pLobby->GetSearchMode(), 2u);
    // One millisecond past the limit given in the call. The result code is in word 3.
    Advance(1001);
    ASSERT_EQ(CountOf(CQLobby::NOTIFY_JOIN_RESULT), 1);
    EXPECT_EQ(s_vecSocial.back().m_auWords[3], 5u);
    EXPECT_EQ(m_pLobby->GetSearchMode(), 0u);
}

TEST_F(SocialLobbyTest, AVersionQuestionIsAnsweredWithTheFrontEndsTextAndNumber)
{
    FromPlayer("Bo", "PlayerVersion^Get");
    ASSERT_EQ(m_pLobby->m_vecSent.size(), 1u);
    EXPECT_EQ(m_pLobby->m_vecSent[0].m_strTo, "Bo");
    EXPECT_EQ(m_pLobby->m_vecSent[0].m_strText, g_strTag + "PlayerVersion^Set^1.2.3^42");
}

TEST_F(SocialLobbyTest, OnlyThePartyLeaderKicks)
{
    JoinLeasParty();
    // Bo joins the channel: a member, not the leader.
    CQLobby::TNotification k;
    // An entering player is named in word 4 and the channel in word 7, not in word 6 as for a
    // channel message.
    k.m_auWords[0] = CQSocialLobby::NOTIFY_PLAYER_ENTERED;
    k.m_auWords[4] = reinterpret_cast<uintptr_t>("Bo");
    k.m_auWords[7] = reinterpret_cast<uintptr_t>("#party");
    m_pLobby->Notify(&k);
    ASSERT_TRUE(m_pLobby->IsPartyMember("Bo"));

    // Bo tries both the own player and the leader. Neither attempt may change the party or raise a
    // notification.
    OnChannel("Bo", "#party", g_strTag + "Party^Kick^Me");
    OnChannel("Bo", "#party", g_strTag + "Party^Kick^Lea");
    EXPECT_TRUE(m_pLobby->IsInParty());
    EXPECT_EQ(CountOf(CQSocialLobby::NOTIFY_PARTY_MEMBER_LEFT), 0);
    EXPECT_EQ(CountOf(CQSocialLobby::NOTIFY_PARTY_LEFT), 0);

    OnChannel("Lea", "#party", g_strTag + "Party^Kick^Bo^spam");
    ASSERT_EQ(CountOf(CQSocialLobby::NOTIFY_PARTY_MEMBER_LEFT), 1);
    EXPECT_EQ(s_vecSocial.back().m_auWords[6], 1u); // kicked
    // When the kicked name is the own one, the lobby leaves the party itself and reports that it
    // left, not that a member did.
    OnChannel("Lea", "#party", g_strTag + "Party^Kick^Me");
    EXPECT_FALSE(m_pLobby->IsInParty());
    EXPECT_EQ(CountOf(CQSocialLobby::NOTIFY_PARTY_LEFT), 1);
}

TEST_F(SocialLobbyTest, PlainChatOnThePartyChannelIsPartyChatAndInternalCommandsFromOthersAreIgnored)
{
    JoinLeasParty();
    // Without the tag the text is no command, so it is passed on as chat.
    OnChannel("Lea", "#party", "hello");
    EXPECT_EQ(CountOf(CQSocialLobby::NOTIFY_PARTY_CHAT), 1);
    // A message that only claims the own name, from outside the local echo.
    FromPlayer("me", "InternalCommand^quit^now");
    EXPECT_EQ(CountOf(CQSocialLobby::NOTIFY_INTERNAL_COMMAND), 0);
}
} // namespace
