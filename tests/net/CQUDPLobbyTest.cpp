// The UDP lobby on the in-memory network: the broadcast query and the game
// list, join requests and answers, the newcomer's view of the game, leaving
// and shutting down. The other side of every exchange is a hand-made member
// that writes and reads the datagrams by their tables.
#include <gtest/gtest.h>

#include <map>

#include "tests/net/LobbyFixture.h"

namespace
{
using W = LobbyWire;

// Works on its own copy, so the caller's datagram keeps its length. v must hold at least one byte,
// because pop_back on an empty vector is undefined.
TBytes Cut(TBytes v)
{
    v.pop_back();
    return v;
}

// Each test has a real lobby on one side and a LobbyMember on the other. Neither reacts by itself:
// the lobby reads its socket in Update() and the member in Poll(), so the order of those calls
// decides which side has heard what.
class UDPLobbyTest : public LobbyFixture
{
protected:
    // A browsing lobby and a fake host at 10.0.0.9 on the query port that
    // hears its broadcasts.
    CQUDPLobby& Browser()
    {
        CQUDPLobby* pLobby = new CQUDPLobby;
        // The callback is set before the socket opens, so that the tests' counts miss no
        // notification.
        pLobby->SetCallback(&LobbyFixture::Record);
        pLobby->OpenBrowser(0);
        return *pLobby;
    }
    // The member is owned by m_vecMembers through a unique_ptr, so the returned reference stays
    // good when more members are added and the vector grows.
    LobbyMember& FakeHost(uint32_t uSessionId)
    {
        m_vecMembers.push_back(std::make_unique<LobbyMember>(0x0A000009u, HOST_PORT, uSessionId, 0));
        return *m_vecMembers.back();
    }
    // The last query the fake host heard, and where it came from.
    static const LobbyMember::TDatagram* LastQuery(LobbyMember& kHost)
    {
        // Searches from the newest datagram back. A query is told by its length of 10 bytes and a
        // zero type byte at offset 1. The returned pointer refers into m_vecDatagrams, so clearing
        // that vector or letting it grow ends its use.
        for (auto it = kHost.m_vecDatagrams.rbegin(); it != kHost.m_vecDatagrams.rend(); ++it)
            if (it->m_vecData.size() == 10 && it->m_vecData[1] == 0)
                return &*it;
        return nullptr;
    }
};

TEST_F(UDPLobbyTest, TheBrowsersQueryIsBroadcastAndAnswersFillTheList)
{
    CQUDPLobby& kLobby = Browser();
    LobbyMember& kHost = FakeHost(0x4242427Du);
    kLobby.FindGames(HOST_PORT);
    kHost.Poll();
    const LobbyMember::TDatagram* pQuery = LastQuery(kHost);
    ASSERT_NE(pQuery, nullptr);
    // A fresh lobby numbers its first query 1. Answers carry the same number back, which is why
    // the GameInfo datagrams below pass 1 as their second argument.
    EXPECT_EQ(pQuery->m_vecData, W::Query(1));
    EXPECT_TRUE(kLobby.IsListing());

    // 80 bytes are not an answer; 81 list a game without settings.
    TBytes vecShort = W::GameInfo(7, 1, 2, 8, 0x4242427Du, 0, "Short");
    // Without settings an answer is exactly 81 bytes, whatever the name's length, so dropping one
    // byte gives the 80-byte case.
    vecShort.pop_back();
    kHost.SendTo(vecShort, pQuery->m_kFrom);
    kLobby.Update();
    EXPECT_EQ(kLobby.GetGameCount(), 0u);
    kHost.SendTo(W::GameInfo(7, 1, 2, 8, 0x4242427Du, 1, "Bo's game"), pQuery->m_kFrom);
    kLobby.Update();
    ASSERT_EQ(kLobby.GetGameCount(), 1u);
    // This pointer is read again after the later answers without a new lookup. The test therefore
    // also relies on a repeated answer from the same host updating its entry in place.
    const CQLobby::TGameInfo* pGame = kLobby.GetListedGame(0);
    EXPECT_STREQ(pGame->m_strName.GetText(), "Bo's game");
    EXPECT_EQ(pGame->m_uVersion, 7u);
    EXPECT_EQ(pGame->m_ucPlayers, 2);
    EXPECT_EQ(pGame->m_ucReportedMax, 8);
    EXPECT_EQ(pGame->m_ucPasswordFlag, 1);
    EXPECT_EQ(pGame->m_uSettingsLength, 0u);
    ASSERT_NE(pGame->m_pAddress, nullptr);
    EXPECT_TRUE(pGame->m_pAddress->Equals(kHost.Address()));
    // One notification in all: the short answer before it raised none.
    EXPECT_EQ(Codes(), std::vector<uint32_t>{CQLobby::NOTIFY_GAME_ADDED});

    // Settings data rides along when it fits the largest answer, a name
    // without its zero stops at its field.
    const TBytes vecSettings(83, 0x5A);
    // 81 + 83 = 164 bytes, well below the limit of 1,072. The name of 64 characters fills its
    // field and leaves no room for a zero, so a reader that looked for one would run on into the
    // bytes that follow.
    kHost.SendTo(W::GameInfo(7, 1, 3, 8, 0x4242427Du, 1, std::string(64, 'n'), vecSettings), pQuery->m_kFrom);
    kLobby.Update();
    EXPECT_EQ(pGame->m_uSettingsLength, 83u);
    EXPECT_EQ(pGame->m_strName.GetLength(), 64);
    // The player count, the name and the settings all changed, yet one answer gives one
    // notification.
    EXPECT_EQ(Count(CQLobby::NOTIFY_GAME_CHANGED), 1);
    // 1072 - 81 + 1 = 992 bytes of settings make a datagram of 1,073, one byte too many. The
    // length must drop from 83 to 0; keeping the old settings would fail the test.
    kHost.SendTo(W::GameInfo(7, 1, 3, 8, 0x4242427Du, 1, "big", TBytes(1072 - 81 + 1, 1)), pQuery->m_kFrom);
    kLobby.Update();
    EXPECT_EQ(pGame->m_uSettingsLength, 0u) << "81 + n over 1,072";
}

TEST_F(UDPLobbyTest, TheOldQuerysAnswerIsIgnoredAndThePingIsHalfTheRoundTrip)
{
    CQUDPLobby& kLobby = Browser();
    LobbyMember& kHost = FakeHost(0x4242427Du);
    kLobby.FindGames(HOST_PORT);
    // The second search is sent at the same time as the first but numbered 2, which turns an
    // answer to number 1 into a late one.
    kLobby.FindGames(HOST_PORT);
    kHost.Poll();
    const CQIPAddress kBrowser = LastQuery(kHost)->m_kFrom;
    EXPECT_EQ(LastQuery(kHost)->m_vecData, W::Query(2));
    // Both queries went out before this step and the answer is read right after it, so the round
    // trip is 300 ms and the ping 300 / 2 = 150.
    m_pNetwork->Advance(300);
    kHost.SendTo(W::GameInfo(7, 1, 2, 8, 0x4242427Du, 0, "old"), kBrowser);
    kLobby.Update();
    EXPECT_EQ(kLobby.GetGameCount(), 0u);
    kHost.SendTo(W::GameInfo(7, 2, 2, 8, 0x4242427Du, 0, "new"), kBrowser);
    kLobby.Update();
    ASSERT_EQ(kLobby.GetGameCount(), 1u);
    EXPECT_EQ(kLobby.GetListedGame(0)->m_uPing, 150u);
}

TEST_F(UDPLobbyTest, QueriesRepeatEverySecondAndASilentHostLeavesTheListAfterTwoSeconds)
{
    CQUDPLobby& kLobby = Browser();
    LobbyMember& kHost = FakeHost(0x4242427Du);
    kLobby.FindGames(HOST_PORT);
    // The host answers each query for a second and a half, then stops.
    uint32_t uAnswered = 0;
    int iQueries = 0;
    uint32_t uRemovedAt = 0;
    // In each pass the host polls first, then the lobby updates, then the clock moves by 1 ms, so
    // t is the time since the search began. A query sent by Update at t = 1000 is therefore heard
    // at t = 1001. The limit of 6,000 only ends the loop when the game is never removed;
    // uRemovedAt then stays 0 and the check below fails.
    for (uint32_t t = 0; t < 6000 && !uRemovedAt; t++)
    {
        kHost.Poll();
        for (const LobbyMember::TDatagram& k : kHost.m_vecDatagrams)
        {
            iQueries++;
            if (t < 1500)
            {
                // The query number is read from offset 6 and sent back. A fixed 1 would make the
                // answer to the second query count as old, and the game would leave the list too
                // early.
                kHost.SendTo(W::GameInfo(7, W::Get32(&k.m_vecData[6]), 2, 8, 0x4242427Du, 0, "g"), k.m_kFrom);
                uAnswered = t;
            }
        }
        // Emptied in every pass, so that a query is counted and answered once.
        kHost.m_vecDatagrams.clear();
        kLobby.Update();
        if (Count(CQLobby::NOTIFY_GAME_REMOVED))
            uRemovedAt = t;
        m_pNetwork->Advance(1);
    }
    // Each query is heard in the step after it was sent.
    EXPECT_EQ(uAnswered, 1001u);
    // The last answer goes out at 1001, because the query sent at 2000 is heard past the 1,500
    // limit: 1001 + 2000 = 3001. In that same pass Poll runs before Update, so the query sent at
    // 3000 is still counted as the fourth.
    EXPECT_EQ(uRemovedAt, 3001u) << "2,000 ms after the last answer";
    EXPECT_EQ(kLobby.GetGameCount(), 0u);
    EXPECT_EQ(iQueries, 4) << "at 0, 1000, 2000 and 3000 ms";
}

TEST_F(UDPLobbyTest, JoinRequestsAreAnsweredByTheRules)
{
    CQUDPLobby& kHost = Host(4, "sesame");
    const uint32_t uId = kHost.GetSessionId();
    // The low byte of a session id is fixed at 0x7D. The case for another game below adds 0x100,
    // which changes the id but keeps this byte, so the request can be refused only by comparing
    // the rest.
    EXPECT_EQ(uId & 0xFF, 0x7Du);
    EXPECT_EQ(kHost.GetCurrentGame()->m_kInfo.m_uTransportId, uId);
    LobbyMember& kOne = AddMember(1, uId, 0);
    // One member sends these in order and the later cases build on the earlier ones. The repeats
    // need the acceptance before them: member id 11 already has slot 1, so it gets the same slot
    // again and its password is no longer checked. Id 12 is new and takes slot 2. The password is
    // compared with regard to case.
    const struct
    {
        const char* pszCase;
        TBytes vecRequest;
        TBytes vecAnswer; // empty: none
    } akCases[] = {
        {"wrong password", W::JoinRequest(uId, 11, "Sesame"), W::JoinAnswer(1, uId, 0)},
        {"another game", W::JoinRequest(uId + 0x100, 11, "sesame"), {}},
        {"41 bytes", Cut(W::JoinRequest(uId, 11, "sesame")), {}},
        {"accepted", W::JoinRequest(uId, 11, "sesame"), W::JoinAnswer(0, uId, 1)},
        {"repeated", W::JoinRequest(uId, 11, "sesame"), W::JoinAnswer(0, uId, 1)},
        {"repeated without the password", W::JoinRequest(uId, 11), W::JoinAnswer(0, uId, 1)},
        {"the next", W::JoinRequest(uId, 12, "sesame"), W::JoinAnswer(0, uId, 2)},
    };
    for (const auto& k : akCases)
    {
        // Old datagrams are dropped first, so the count below covers this case's answer alone.
        kOne.m_vecDatagrams.clear();
        kOne.SendTo(k.vecRequest, HostAddress());
        kHost.Update();
        kOne.Poll();
        if (k.vecAnswer.empty())
            EXPECT_TRUE(kOne.m_vecDatagrams.empty()) << k.pszCase;
        else
        {
            ASSERT_EQ(kOne.m_vecDatagrams.size(), 1u) << k.pszCase;
            EXPECT_EQ(kOne.m_vecDatagrams[0].m_vecData, k.vecAnswer) << k.pszCase;
        }
    }
    // The host in slot 0 and the members 11 and 12. Neither the refusals nor the repeats took a
    // slot or raised a notification, hence three of each.
    EXPECT_EQ(kHost.GetCurrentGame()->m_ucUsedSlots, 3);
    EXPECT_EQ(kHost.GetSlot(1)->m_uMemberId, 11u);
    EXPECT_EQ(Count(CQLobby::NOTIFY_SLOT_TAKEN), 3);
}

TEST_F(UDPLobbyTest, AFullHostAnswersTwoAndKeepsItsSlots)
{
    CQUDPLobby& kHost = Host(2);
    // The host counts as one of the two, so a single member fills the game.
    JoinMember(kHost, 1, 11, 1);
    LobbyMember& kLate = AddMember(2, kHost.GetSessionId(), 0);
    // Forgets what the first join noted, so that the last check can demand that a refused request
    // notifies nobody.
    s_vecNoted.clear();
    kLate.SendTo(W::JoinRequest(kHost.GetSessionId(), 22), HostAddress());
    kHost.Update();
    kLate.Poll();
    ASSERT_EQ(kLate.m_vecDatagrams.size(), 1u);
    EXPECT_EQ(kLate.m_vecDatagrams[0].m_vecData, W::JoinAnswer(2, kHost.GetSessionId(), 0));
    EXPECT_EQ(kHost.GetCurrentGame()->m_ucUsedSlots, 2);
    EXPECT_FALSE(kHost.IsSlotUsed(2));
    EXPECT_TRUE(Codes().empty());
}

TEST_F(UDPLobbyTest, AStartedHostAnswersNeitherQueriesNorJoinRequests)
{
    CQUDPLobby& kHost = Host(4);
    LobbyMember& kOne = AddMember(1, kHost.GetSessionId(), 0);
    // The query before the start shows that this host does answer this member. Without it, the
    // silence after StartGame() would prove nothing.
    kOne.SendTo(W::Query(5), HostAddress());
    kHost.Update();
    kOne.Poll();
    // The answer returns query number 5 and reports 0 players although the host itself holds slot
    // 0, so the reported count is not the number of used slots.
    ASSERT_EQ(kOne.m_vecDatagrams.size(), 1u);
    // The answer as its table gives it: reported counts, the session id.
    EXPECT_EQ(kOne.m_vecDatagrams[0].m_vecData, W::GameInfo(0x1234, 5, 0, 4, kHost.GetSessionId(), 0, "Ann's game"));
    kOne.m_vecDatagrams.clear();
    kHost.StartGame();
    kOne.SendTo(W::Query(6), HostAddress());
    kOne.SendTo(W::JoinRequest(kHost.GetSessionId(), 11), HostAddress());
    kHost.Update();
    kOne.Poll();
    EXPECT_TRUE(kOne.m_vecDatagrams.empty());
}

TEST_F(UDPLobbyTest, ANewcomerHearsEveryUsedSlotThenTheKeysOfTheOthersAndOfTheGame)
{
    CQUDPLobby& kHost = Host(4);
    LobbyMember& kA = JoinMember(kHost, 1, 11, 1);
    LobbyMember& kB = JoinMember(kHost, 2, 22, 2);
    LobbyMember& kC = JoinMember(kHost, 3, 33, 3);
    Run(300);
    // SetKey makes room for the given length, GetKey then hands out the memory to write into, and
    // SendKey sends what is there at that moment. The copy must come between the two and must not
    // exceed the length given to SetKey.
    kHost.SetKey(0, 4, 2);
    std::memcpy(kHost.GetKey(0, 4, nullptr, 0), "h0", 2);
    kHost.SendKey(0, 4, 255);
    // The keys are sent out of order on purpose: slot 3 before slot 2, and key 1 of slot 2 before
    // key 0. The newcomer must still get them sorted, which shows that they come from the host's
    // tables and not from a log of messages.
    kC.SendMessages(0, W::Key(3, 6, {3, 3}));
    kB.SendMessages(0, W::Key(2, 1, {2}));
    kB.SendMessages(0, W::Key(2, 0, {2, 0}));
    // This key is here to disappear: it belongs to slot 1, which is released below, and the
    // newcomer that takes over the slot must not hear of it.
    kA.SendMessages(0, W::Key(1, 9, {1}));
    // Slot number 255 stands for the game's own keys; as the last argument of SendKey, 255
    // addresses everybody.
    kHost.SetKey(255, 12, 3);
    std::memcpy(kHost.GetKey(255, 12, nullptr, 0), "map", 3);
    kHost.SendKey(255, 12, 255);
    Run(300);
    // The host and three members fill all four slots, so one has to go before a fourth member can
    // join. The newcomer then gets the freed slot 1.
    kHost.ReleaseSlot(1);
    Run(300);
    // Takes away everything heard so far, so that the later read holds just what the newcomer's
    // arrival caused.
    kB.TakeMessages(0);
    kC.TakeMessages(0);

    LobbyMember& kD = JoinMember(kHost, 4, 44, 1);
    Run(300);
    const std::vector<TLobbyMessage> vecGot = kD.TakeMessages(0);
    // Slots come first in rising order, then keys by slot and by number, with the game's at the
    // end. The host's slot has an empty address record. The newcomer's own slot is in the list
    // too, with its address.
    const std::vector<TBytes> vecExpected = {
        W::Slot(0, 0, {}),
        W::Slot(1, 0, kD.Record()),
        W::Slot(2, 0, kB.Record()),
        W::Slot(3, 0, kC.Record()),
        W::Key(0, 4, {'h', '0'}),
        W::Key(2, 0, {2, 0}),
        W::Key(2, 1, {2}),
        W::Key(3, 6, {3, 3}),
        W::Key(255, 12, {'m', 'a', 'p'}),
    };
    // An ASSERT, because the loop below uses one index for both lists.
    ASSERT_EQ(vecGot.size(), vecExpected.size());
    for (size_t i = 0; i < vecGot.size(); i++)
        EXPECT_EQ(vecGot[i].m_vecBytes, vecExpected[i]) << "message " << i;
    // The others hear of the newcomer with its address.
    const std::vector<TLobbyMessage> vecB = kB.TakeMessages(0);
    // Exactly one message: members who were already there are not sent the keys again.
    ASSERT_EQ(vecB.size(), 1u);
    EXPECT_EQ(vecB[0].m_vecBytes, W::Slot(1, 0, kD.Record()));
}

TEST_F(UDPLobbyTest, ALongPasswordIsCutTo32BytesAndRefusedByAHostThatKeepsAllOfIt)
{
    const std::string strLong(40, 'p');
    // The host keeps all 40 bytes, while a request has room for 32. The two can never be equal, so
    // even the right password is answered with 1.
    CQUDPLobby& kHost = Host(4, strLong.c_str());
    LobbyMember& kOne = AddMember(1, kHost.GetSessionId(), 0);
    kOne.SendTo(W::JoinRequest(kHost.GetSessionId(), 11, strLong), HostAddress());
    kHost.Update();
    kOne.Poll();
    ASSERT_EQ(kOne.m_vecDatagrams.size(), 1u);
    EXPECT_EQ(kOne.m_vecDatagrams[0].m_vecData, W::JoinAnswer(1, kHost.GetSessionId(), 0));
    delete &kHost;

    // The joiner's side: the first 32 bytes go out.
    CQUDPLobby& kLobby = Browser();
    LobbyMember& kFake = FakeHost(0x5151517Du);
    CQLobby::TGameInfo kGame = Game("locked", 4, strLong.c_str());
    // The request must carry the id from the game record. The browser never heard an answer from
    // this host, so the test fills in the id and the address by hand.
    kGame.m_uTransportId = 0x5151517Du;
    const CQIPAddress kFakeAddress = kFake.Address();
    kGame.SetAddress(&kFakeAddress);
    const CQString strPassword(strLong.c_str());
    kLobby.RequestJoin(&kGame, &strPassword);
    kFake.Poll();
    ASSERT_EQ(kFake.m_vecDatagrams.size(), 1u);
    EXPECT_EQ(kFake.m_vecDatagrams[0].m_vecData, W::JoinRequest(0x5151517Du, kLobby.GetMemberId(), strLong));
}

TEST_F(UDPLobbyTest, AJoinIsRequestedEverySecondAndTimesOutAfterTenSeconds)
{
    CQUDPLobby& kLobby = Browser();
    LobbyMember& kFake = FakeHost(0x5151517Du);
    CQLobby::TGameInfo kGame = Game("silent", 4);
    kGame.m_uTransportId = 0x5151517Du;
    const CQIPAddress kFakeAddress = kFake.Address();
    kGame.SetAddress(&kFakeAddress);
    kLobby.RequestJoin(&kGame, nullptr);
    uint32_t uResultAt = 0;
    // The clock moves before the update, so t + 1 is the time since the request. The fake host
    // polls after the update, so a request sent in the final pass would be counted as well.
    for (uint32_t t = 0; t < 12000 && !uResultAt; t++)
    {
        m_pNetwork->Advance(1);
        kLobby.Update();
        kFake.Poll();
        if (Count(CQLobby::NOTIFY_JOIN_RESULT))
            uResultAt = t + 1;
    }
    EXPECT_EQ(uResultAt, 10000u);
    // RequestJoin sends the first request at once and the others follow at 1000 to 9000 ms, which
    // makes ten. At 10,000 ms the lobby gives up and sends no eleventh.
    EXPECT_EQ(kFake.m_vecDatagrams.size(), 10u);
    EXPECT_EQ(s_vecNoted.back().m_kRecord.Word(3), static_cast<uint32_t>(CQLobby::LOBBY_PLAYERTIMEOUT));
    EXPECT_FALSE(kLobby.IsJoining());
}

TEST_F(UDPLobbyTest, AnAcceptedJoinConnectsToTheHostAndToTheMembersItNames)
{
    CQUDPLobby& kLobby = Browser();
    const uint32_t uId = 0x5151517Du;
    LobbyMember& kFake = FakeHost(uId);
    LobbyMember& kOther = AddMember(3, uId, 1);
    CQLobby::TGameInfo kGame = Game("joined", 8);
    kGame.m_uTransportId = uId;
    const CQIPAddress kFakeAddress = kFake.Address();
    kGame.SetAddress(&kFakeAddress);
    kLobby.RequestJoin(&kGame, nullptr);
    kFake.Poll();
    ASSERT_EQ(kFake.m_vecDatagrams.size(), 1u);
    // The lobby's own address is learned from its request, as a real host would learn it.
    const CQIPAddress kLobbyAddress = kFake.m_vecDatagrams[0].m_kFrom;

    // An answer from another address, or for another game, is not the host's.
    kOther.SendTo(W::JoinAnswer(0, uId, 2), kLobbyAddress);
    // Both datagrams are well-formed acceptances with one thing wrong each: the first has the
    // right id but comes from another member, the second comes from the host but names another
    // game.
    kFake.SendTo(W::JoinAnswer(0, uId + 0x100, 2), kLobbyAddress);
    kLobby.Update();
    EXPECT_TRUE(kLobby.IsJoining());
    kFake.SendTo(W::JoinAnswer(0, uId, 2), kLobbyAddress);
    kLobby.Update();
    EXPECT_FALSE(kLobby.IsJoining());
    ASSERT_EQ(Count(CQLobby::NOTIFY_JOIN_RESULT), 1);
    EXPECT_EQ(s_vecNoted.back().m_kRecord.Byte(2, 0), 2);
    EXPECT_EQ(kLobby.GetOwnSlot(), 2);
    EXPECT_EQ(kLobby.GetSessionId(), uId);
    EXPECT_EQ(kLobby.GetSession()->GetSessionId(), uId);
    // The acceptance alone connects the lobby to the host, as peer 0. The other members follow
    // when their slot messages arrive.
    ASSERT_TRUE(kLobby.GetSession()->HasPeer(0));
    EXPECT_TRUE(kLobby.GetSession()->GetPeerAddress(0)->Equals(kFakeAddress));

    // The host's slot messages: itself, the other member at a usable
    // address, the newcomer, and members whose address records are not
    // IPv4 records in a clean field (those stay unconnected).
    kFake.Session().AddPeer(2, &kLobbyAddress, false);
    // Each bad record starts from a good one and changes one thing, so just one check can refuse
    // it. Here it is the address family in the first byte.
    TBytes vecBadFamily = kOther.Record();
    vecBadFamily[0] = 23;
    // Bytes 2 and 3 hold the port; zero is no port one can send to.
    TBytes vecNoPort = kOther.Record();
    vecNoPort[2] = vecNoPort[3] = 0;
    // The address itself stays valid. The record is filled up with zeros to 32 bytes and byte 20,
    // beyond the address, is then set.
    TBytes vecDirtyField = kOther.Record();
    vecDirtyField.resize(32, 0);
    vecDirtyField[20] = 1;
    // All ten messages are joined into one buffer and sent at once, so the lobby has to find where
    // each one ends by the length in its header.
    TBytes vecMessages;
    for (const TBytes& v : {W::Slot(0, 0, {}), W::Slot(1, 0, kOther.Record()), W::Slot(2, 0, {}),
                            W::Slot(3, 0, vecBadFamily), W::Slot(4, 0, vecNoPort), W::Slot(5, 0, vecDirtyField),
                            W::Slot(6, 4, {}), W::Key(1, 3, {1, 2}), W::Key(255, 0, {9}), W::User(1, {'x'})})
        vecMessages.insert(vecMessages.end(), v.begin(), v.end());
    s_vecNoted.clear();
    kFake.SendMessages(2, vecMessages);
    Run(300);
    // A slot counts as used even if its address record is refused. Being in the game and being
    // connected are separate: slots 3 to 6 are taken below without a peer.
    for (int i = 0; i <= 6; i++)
        EXPECT_TRUE(kLobby.IsSlotUsed(i)) << i;
    CQNetSession& kSession = *kLobby.GetSession();
    ASSERT_TRUE(kSession.HasPeer(1));
    EXPECT_TRUE(kSession.GetPeerAddress(1)->Equals(kOther.Address()));
    // The host's slot message had an empty address record, which must not replace the address the
    // acceptance came from.
    EXPECT_TRUE(kSession.GetPeerAddress(0)->Equals(kFakeAddress));
    for (int i = 3; i <= 6; i++)
        EXPECT_FALSE(kSession.HasPeer(i)) << i;
    uint32_t uLength = 0;
    const uint8_t* pKey = kLobby.GetKey(1, 3, &uLength, 0);
    ASSERT_NE(pKey, nullptr);
    EXPECT_EQ(TBytes(pKey, pKey + uLength), (TBytes{1, 2}));
    EXPECT_NE(kLobby.GetKey(255, 0, nullptr, 0), nullptr);
    // Seven slot messages, for 0 to 6. The notes were cleared before the batch, so nothing from
    // the join is included.
    EXPECT_EQ(Count(CQLobby::NOTIFY_SLOT_TAKEN), 7);
    EXPECT_EQ(Count(CQLobby::NOTIFY_KEY), 2);
    ASSERT_EQ(Count(CQLobby::NOTIFY_USER_MESSAGE), 1);
    EXPECT_EQ(s_vecNoted.back().m_vecBytes, TBytes{'x'});

    // The client's own key goes to the host only.
    kLobby.SetKey(2, 5, 1);
    // SetKey reserved a single byte, so index 0 is the only one that may be written.
    kLobby.GetKey(2, 5, nullptr, 0)[0] = 0x55;
    kLobby.SendKey(2, 5, 255);
    Run(300);
    const std::vector<TLobbyMessage> vecAtHost = kFake.TakeMessages(2);
    ASSERT_EQ(vecAtHost.size(), 1u);
    EXPECT_EQ(vecAtHost[0].m_vecBytes, W::Key(2, 5, {0x55}));

    // Starting, then the host's leaving frees slot 0 with argument 2.
    kFake.SendMessages(2, TBytes{5, 6, 0, 0, 0, 1, 6, 6, 0, 0, 0, 1});
    // The buffer holds two messages of 6 bytes each: the type, four length bytes with the lowest
    // first, and one byte of content. Type 5 closes the game and reports the start, type 6 reports
    // that the start is complete.
    Run(300);
    EXPECT_TRUE(kLobby.IsClosed());
    EXPECT_EQ(Count(CQLobby::NOTIFY_GAME_STARTED), 1);
    EXPECT_EQ(Count(CQLobby::NOTIFY_START_COMPLETE), 1);
    kFake.Session().Disconnect(2);
    Run(1000);
    EXPECT_FALSE(kLobby.IsSlotUsed(0));
    EXPECT_EQ(s_vecNoted.back().m_uCode, CQLobby::NOTIFY_SLOT_FREED);
    EXPECT_EQ(s_vecNoted.back().m_kRecord.Word(2), 2u);
}

TEST_F(UDPLobbyTest, ShutdownOfAHostWhoseMembersNeverAnswerReturnsAfterFiveSeconds)
{
    CQUDPLobby& kHost = Host(4);
    JoinMember(kHost, 1, 11, 1);
    JoinMember(kHost, 2, 22, 2);
    // Lets the members connect first, so that the shutdown has somebody to wait for.
    Run(300);
    // The members are never polled again; every read of the clock moves it.
    m_pApp->m_uAdvancePerRead = 5;
    // Shutdown() blocks, and no test code can move the clock meanwhile. Without the 5 ms per read
    // its wait would never end.
    const uint32_t uStart = m_pNetwork->NowMs();
    kHost.Shutdown();
    const uint32_t uTook = m_pNetwork->NowMs() - uStart;
    EXPECT_GE(uTook, 5000u);
    // The 100 ms of slack allow for about 20 clock reads of 5 ms beyond the limit.
    EXPECT_LE(uTook, 5100u);
    EXPECT_TRUE(kHost.WantsDelete());
    // The session and the game are gone although no member ever confirmed the closing.
    EXPECT_EQ(kHost.GetSession(), nullptr);
    EXPECT_EQ(kHost.GetCurrentGame(), nullptr);
}

TEST_F(UDPLobbyTest, LeavingEndsWhenTheHostHasClosedWithNotificationEleven)
{
    CQUDPLobby& kLobby = Browser();
    const uint32_t uId = 0x5151517Du;
    LobbyMember& kFake = FakeHost(uId);
    CQLobby::TGameInfo kGame = Game("left", 4);
    kGame.m_uTransportId = uId;
    const CQIPAddress kFakeAddress = kFake.Address();
    kGame.SetAddress(&kFakeAddress);
    kLobby.RequestJoin(&kGame, nullptr);
    kFake.Poll();
    const CQIPAddress kLobbyAddress = kFake.m_vecDatagrams[0].m_kFrom;
    kFake.SendTo(W::JoinAnswer(0, uId, 1), kLobbyAddress);
    kLobby.Update();
    kFake.Session().AddPeer(1, &kLobbyAddress, false);
    // Marks slot 0 as used, so that leaving has a slot to free; the last checks need one to show
    // that this happens without a notification.
    kFake.SendMessages(1, W::Slot(0, 0, {}));
    Run(300);
    ASSERT_TRUE(kLobby.IsSlotUsed(0));
    s_vecNoted.clear();
    kLobby.LeaveGame();
    uint32_t uLeftAt = 0;
    // Both sides must run here: the lobby's leaving ends early only if the fake host's session
    // gets to answer. t + 1 is stored so that 0 keeps meaning not yet, even if it ends in the
    // first pass.
    for (uint32_t t = 0; t < 6000 && !uLeftAt; t++)
    {
        kLobby.Update();
        kFake.Poll();
        if (Count(CQLobby::NOTIFY_LEFT))
            uLeftAt = t + 1;
        m_pNetwork->Advance(1);
    }
    EXPECT_GT(uLeftAt, 0u);
    EXPECT_LT(uLeftAt, 1000u) << "the host closed; no need to wait 5 s";
    EXPECT_EQ(Codes(), std::vector<uint32_t>{CQLobby::NOTIFY_LEFT}) << "slots freed without notifications";
    EXPECT_FALSE(kLobby.IsLeaving());
    EXPECT_EQ(kLobby.GetSession(), nullptr);
}

TEST_F(UDPLobbyTest, JoinsCompleteAndKeysAgreeUnderTenPercentLoss)
{
    // The fixed seed makes the same run lose the same datagrams. 100,000 per million is the ten
    // percent. The faults are set before the host exists, so that they cover the joins as well as
    // the keys.
    NetFaults kFaults;
    kFaults.m_uSeed = 154;
    kFaults.m_uLossPpm = 100000;
    NetSetFaults(kFaults);
    CQUDPLobby& kHost = Host(8);
    const uint32_t uId = kHost.GetSessionId();
    // Five members ask every second, at most ten times, until answered.
    std::vector<LobbyMember*> vecMembers;
    // -1 means no answer yet. It decides who asks again and makes sure that just the first answer
    // is used.
    std::vector<int> vecSlot(5, -1);
    for (uint32_t i = 0; i < 5; i++)
        vecMembers.push_back(&AddMember(i + 1, uId, 0));
    for (int iTry = 0; iTry < 10; iTry++)
    {
        for (uint32_t i = 0; i < 5; i++)
            if (vecSlot[i] < 0)
                vecMembers[i]->SendTo(W::JoinRequest(uId, 100 + i), HostAddress());
        Run(1000);
        // The datagrams are not cleared between tries, so old answers are seen again; the test for
        // a negative slot skips them. A join answer is told by its length of 11 bytes, with the
        // slot in the last one.
        for (uint32_t i = 0; i < 5; i++)
            for (const LobbyMember::TDatagram& k : vecMembers[i]->m_vecDatagrams)
                if (k.m_vecData.size() == 11 && vecSlot[i] < 0)
                {
                    vecSlot[i] = k.m_vecData[10];
                    // A member can send keys only after this step: its session must know its own
                    // slot and must have the host as peer 0.
                    vecMembers[i]->Session().SetOwnSlot(static_cast<uint8_t>(vecSlot[i]));
                    const CQIPAddress kHostAddress = HostAddress();
                    vecMembers[i]->Session().AddPeer(0, &kHostAddress, false);
                }
    }
    for (uint32_t i = 0; i < 5; i++)
        ASSERT_GE(vecSlot[i], 1) << "member " << i << " got no answer in ten tries";
    // The host and five members. When an answer was lost, the member asked again with the same id,
    // which must not have cost a second slot.
    EXPECT_EQ(kHost.GetCurrentGame()->m_ucUsedSlots, 6);

    // Every member sets keys; each member's copy, built from what it reads,
    // ends equal to the host's tables.
    std::vector<std::map<std::pair<int, int>, TBytes>> vecCopies(5);
    for (uint32_t i = 0; i < 5; i++)
        for (uint8_t ucKey = 0; ucKey < 4; ucKey++)
        {
            // Length and content both depend on the member and the key, so a mix-up shows. Member
            // 2 with key 3 gives 1 + 900 + 2 = 903 bytes of 0x23. The lengths run from 1 to 905.
            const TBytes vecValue(static_cast<size_t>(1 + ucKey * 300 + i), static_cast<uint8_t>(i * 16 + ucKey));
            vecMembers[i]->SendMessages(0, W::Key(static_cast<uint8_t>(vecSlot[i]), ucKey, vecValue));
            // A member's own values go into its copy directly, so the comparison does not depend
            // on the host sending them back.
            vecCopies[i][{vecSlot[i], ucKey}] = vecValue;
        }
    // Ten seconds in all, to leave time for lost datagrams to be sent again.
    for (int t = 0; t < 20; t++)
    {
        Run(500);
        // In a key message byte 5 is the slot, byte 6 the key and the value starts at byte 11. A
        // later message for the same pair replaces the earlier one.
        for (uint32_t i = 0; i < 5; i++)
            for (const TLobbyMessage& k : vecMembers[i]->TakeMessages(0))
                if (k.m_ucType == CQLobby::MSG_KEY)
                    vecCopies[i][{k.m_vecBytes[5], k.m_vecBytes[6]}] =
                        TBytes(k.m_vecBytes.begin() + 11, k.m_vecBytes.end());
    }
    std::map<std::pair<int, int>, TBytes> kHostTables;
    // Looks at every key number, not just the four in use, so a stray key at the host would break
    // the comparison too. GetKey gives null where nothing is set.
    for (int iSlot = 1; iSlot < 8; iSlot++)
        for (int iKey = 0; iKey < 256; iKey++)
        {
            uint32_t uLength = 0;
            if (const uint8_t* p = kHost.GetKey(iSlot, iKey, &uLength, 0))
                kHostTables[{iSlot, iKey}] = TBytes(p, p + uLength);
        }
    // Five members with four keys each.
    EXPECT_EQ(kHostTables.size(), 20u);
    for (uint32_t i = 0; i < 5; i++)
        EXPECT_EQ(vecCopies[i], kHostTables) << "member " << i;
}
} // namespace
