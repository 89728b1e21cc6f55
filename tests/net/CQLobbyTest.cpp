// The lobby core: slots, keys, the lobby messages between the host and its
// members, the game list, the send buffers and the start sequence. The host
// is a real lobby; its members are bare sessions that speak the messages as
// their table gives them.
#include <gtest/gtest.h>

#include <thread>

#include "tests/net/LobbyFixture.h"

namespace
{
using W = LobbyWire;

// Makes repeatable test bytes from a seed with a linear congruential generator; the unsigned
// arithmetic wraps by definition. The bytes come from bits 16 to 23 because the low bits of such a
// generator repeat after a short cycle.
TBytes Pattern(uint32_t uLength, uint32_t uSeed)
{
    TBytes v(uLength);
    for (uint32_t i = 0; i < uLength; i++)
    {
        uSeed = uSeed * 1103515245u + 12345u;
        v[i] = static_cast<uint8_t>(uSeed >> 16);
    }
    return v;
}

class LobbyCoreTest : public LobbyFixture
{
};

TEST_F(LobbyCoreTest, ClassRecordsAndResultNames)
{
    const TClassRecord* pLobby = FindClassByName("CQLobby");
    ASSERT_NE(pLobby, nullptr);
    // Without a factory CQLobby cannot be made by name; CQUDPLobby, which derives from it, has
    // one.
    EXPECT_EQ(pLobby->m_pfnFactory, nullptr);
    EXPECT_EQ(pLobby->m_pBaseClass, FindClassByName("CQObject"));
    const TClassRecord* pInfo = FindClassByName("CQLobby::TGameInfo");
    ASSERT_NE(pInfo, nullptr);
    EXPECT_EQ(pInfo->m_pBaseClass, FindClassByName("CQObject"));
    CQObject* pMade = CreateObjectByName("CQLobby::TGameInfo");
    EXPECT_NE(CQLobby::TGameInfo::DynamicCast(pMade), nullptr);
    // An object made by name belongs to the caller.
    delete pMade;
    const TClassRecord* pUdp = FindClassByName("CQUDPLobby");
    ASSERT_NE(pUdp, nullptr);
    EXPECT_EQ(pUdp->m_pBaseClass, pLobby);
    ASSERT_NE(pUdp->m_pfnFactory, nullptr);

    // Codes outside the table share the name of its end marker, so both 9 and -1 give LOBBY_LAST.
    const struct
    {
        int32_t iCode;
        const char* pszName;
    } akNames[] = {{0, "LOBBY_NOERROR"},         {1, "LOBBY_WRONGPASSWORD"},   {2, "LOBBY_GAMEFULL"},
                   {3, "LOBBY_PLAYERKICKED"},    {4, "LOBBY_PLAYEREXIT"},      {5, "LOBBY_PLAYERTIMEOUT"},
                   {6, "LOBBY_VERSIONCONFLICT"}, {7, "LOBBY_GAMEISINPROGRESS"}, {8, "LOBBY_INVITEONLYGAME"},
                   {9, "LOBBY_LAST"},            {-1, "LOBBY_LAST"}};
    for (const auto& k : akNames)
        EXPECT_STREQ(CQLobby::LobbyResultName(k.iCode), k.pszName) << k.iCode;
}

// Constructing a lobby makes it the current one, by name or by new alike. The test neither uses
// nor deletes the first lobby once the second exists, and deleting the second leaves no current
// lobby.
TEST_F(LobbyCoreTest, OneLobbyAtATimeTheNewOneShutsTheOldOneDown)
{
    CQObject* pFirst = CreateObjectByName("CQUDPLobby");
    ASSERT_NE(pFirst, nullptr);
    EXPECT_EQ(CQLobby::GetCurrent(), pFirst);
    CQUDPLobby* pSecond = new CQUDPLobby;
    EXPECT_EQ(CQLobby::GetCurrent(), pSecond);
    delete pSecond;
    EXPECT_EQ(CQLobby::GetCurrent(), nullptr);
}

TEST_F(LobbyCoreTest, TheLobbyLockIsHeldByItsOperations)
{
    CQUDPLobby& kLobby = Host(4);
    // Recursive: an operation inside a held lock goes on.
    {
        // Update takes the same lock again on this thread; with a plain mutex it would block on
        // itself.
        std::lock_guard<std::recursive_mutex> kHeld(CQLobby::GetLock());
        kLobby.Update();
    }
    // Another thread cannot take it while an operation runs: the callback
    // runs inside the operation.
    static bool s_bOtherGotIt = true;
    kLobby.SetCallback([](const CQLobby::TNotification*) {
        // The attempt needs a second thread, since try_lock on a recursive mutex succeeds for the
        // thread that already owns it. Joining inside the callback keeps the attempt within the
        // running Update.
        std::thread kOther([] { s_bOtherGotIt = CQLobby::GetLock().try_lock(); });
        kOther.join();
        if (s_bOtherGotIt)
            CQLobby::GetLock().unlock();
    });
    kLobby.Update();
    EXPECT_FALSE(s_bOtherGotIt);
}

// The host takes slot 0 itself, and 255 stands for no free slot. Filling slot 2 first leaves a
// gap, which shows that the search takes the lowest free slot and not the one after the last used.
TEST_F(LobbyCoreTest, FindFreeSlotTakesTheLowestFreeSlotBelowTheMaximum)
{
    CQUDPLobby* pLobby = new CQUDPLobby;
    EXPECT_EQ(pLobby->FindFreeSlot(), 255) << "no current game";
    const CQLobby::TGameInfo kGame = Game("four", 4);
    pLobby->HostGame(&kGame);
    EXPECT_TRUE(pLobby->IsHost());
    EXPECT_TRUE(pLobby->IsSlotUsed(0));
    EXPECT_EQ(pLobby->FindFreeSlot(), 1);
    pLobby->HostSetSlot(2, 3);
    EXPECT_EQ(pLobby->FindFreeSlot(), 1);
    pLobby->HostSetSlot(1, 4);
    EXPECT_EQ(pLobby->FindFreeSlot(), 3);
    pLobby->HostSetSlot(3, 5);
    // The host counts too: slots 0 to 3 make four players, which is the maximum, so no slot is
    // left.
    EXPECT_EQ(pLobby->GetCurrentGame()->m_kInfo.m_ucPlayers, 4);
    EXPECT_EQ(pLobby->FindFreeSlot(), 255);
    // Clearing works only if the given value equals the one in the slot, so a caller with an
    // outdated view cannot empty a slot that has changed.
    pLobby->HostClearSlot(2, 4);
    EXPECT_TRUE(pLobby->IsSlotUsed(2)) << "the expected value differs";
    pLobby->HostClearSlot(2, 3);
    EXPECT_EQ(pLobby->FindFreeSlot(), 2);
}

TEST_F(LobbyCoreTest, SlotValuesBelowTwoAreNotTheHostsToChangeAndOnlyNetworkedPlayersAreReleased)
{
    CQUDPLobby* pLobby = new CQUDPLobby;
    pLobby->SetCallback(&LobbyFixture::Record);
    const CQLobby::TGameInfo kGame = Game("six", 6);
    pLobby->HostGame(&kGame);
    pLobby->HostSetSlot(1, 1);
    pLobby->HostSetSlot(2, 3);
    // Drops the reports of the setup, so that the counts below cover only the calls under test.
    s_vecNoted.clear();

    // A change needs both the present and the new value to be at least 2. Slots 0 and 1 hold 0 and
    // 1 and stay; slot 2 refuses 1 but takes 7; slot 4 is empty, so its result remains the initial
    // -1.
    const struct
    {
        int iSlot;
        int32_t iNewValue;
        int32_t iExpected;
    } akCases[] = {{0, 5, 0}, {1, 5, 1}, {2, 1, 3}, {2, 7, 7}, {4, 5, -1}};
    for (const auto& k : akCases)
    {
        pLobby->HostSetSlotValue(k.iSlot, k.iNewValue);
        int32_t iValue = -1;
        pLobby->GetSlotValue(k.iSlot, &iValue);
        EXPECT_EQ(iValue, k.iExpected) << "slot " << k.iSlot << " to " << k.iNewValue;
    }
    // Five calls give one report, because only the accepted change from 3 to 7 is announced.
    ASSERT_EQ(Codes(), std::vector<uint32_t>{CQLobby::NOTIFY_SLOT_VALUE});
    EXPECT_EQ(s_vecNoted[0].m_kRecord.Byte(1, 0), 2);
    EXPECT_EQ(s_vecNoted[0].m_kRecord.Word(2), 7u);

    s_vecNoted.clear();
    // Neither slot was filled by a joining member, so releasing them changes nothing and reports
    // nothing.
    pLobby->ReleaseSlot(2);
    pLobby->ReleaseSlot(1);
    EXPECT_TRUE(pLobby->IsSlotUsed(2));
    EXPECT_TRUE(pLobby->IsSlotUsed(1));
    EXPECT_TRUE(Codes().empty());
}

TEST_F(LobbyCoreTest, TheSameGameTwiceIsAddedOnceAndChangesAreReported)
{
    CQUDPLobby* pLobby = new CQUDPLobby;
    pLobby->SetCallback(&LobbyFixture::Record);
    CQLobby::TGameInfo kGame = Game("listed", 8);
    // The transport id identifies a game in the list. The name, the player count and the ping may
    // all change without creating a second entry.
    kGame.m_uTransportId = 0xAB12347Du;
    kGame.m_ucPlayers = 2;
    kGame.m_uPing = 30;
    kGame.m_uOwnerFlags = 5;
    pLobby->AddOrUpdateGame(&kGame);
    pLobby->AddOrUpdateGame(&kGame);
    EXPECT_EQ(Codes(), std::vector<uint32_t>{CQLobby::NOTIFY_GAME_ADDED});
    ASSERT_EQ(pLobby->GetGameCount(), 1u);
    // The pointer stays in use across the updates below, so an update must change the entry in
    // place and not replace it.
    const CQLobby::TGameInfo* pListed = pLobby->GetListedGame(0);
    EXPECT_EQ(pListed->m_ucReportedPlayers, 2);
    EXPECT_EQ(pListed->m_uOwnerFlags, 0u) << "the owner's flags are not copied";

    // A new name is stored but not reported. Only a different ping or player count raises a change
    // report, and the two steps below cause one each.
    kGame.m_strName = "renamed";
    pLobby->AddOrUpdateGame(&kGame);
    EXPECT_EQ(Count(CQLobby::NOTIFY_GAME_CHANGED), 0) << "neither count nor ping changed";
    EXPECT_STREQ(pListed->m_strName.GetText(), "renamed");
    kGame.m_uPing = 31;
    pLobby->AddOrUpdateGame(&kGame);
    kGame.m_ucPlayers = 3;
    pLobby->AddOrUpdateGame(&kGame);
    EXPECT_EQ(Count(CQLobby::NOTIFY_GAME_CHANGED), 2);
    EXPECT_EQ(s_vecNoted.back().m_ucPlayers, 3);

    // Another id makes a second entry although the other fields are equal, which is why clearing
    // the list reports two removals.
    kGame.m_uTransportId = 0x99u;
    pLobby->AddOrUpdateGame(&kGame);
    s_vecNoted.clear();
    pLobby->ClearGameList();
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{CQLobby::NOTIFY_GAME_REMOVED, CQLobby::NOTIFY_GAME_REMOVED}));
    EXPECT_EQ(pLobby->GetGameCount(), 0u);
}

TEST_F(LobbyCoreTest, GameInfoAssignmentCopiesCountsIntoTheReportedFieldsAndTheSettings)
{
    CQLobby::TGameInfo kSource = Game("copy", 6, "pw");
    kSource.m_ucPlayers = 3;
    // Differs from the real maximum of 6 on purpose: the copy's reported maximum must come from
    // the maximum itself and not from this field.
    kSource.m_ucReportedMax = 1;
    const TBytes vecSettings = Pattern(83, 1);
    kSource.SetSettings(vecSettings.data(), 83);
    CQIPAddress kAddress;
    kAddress.SetAddress(0x0A000005u);
    kAddress.SetPort(6000);
    kSource.SetAddress(&kAddress);
    CQLobby::TGameInfo kCopy;
    kCopy = kSource;
    EXPECT_EQ(kCopy.m_ucReportedMax, 6);
    EXPECT_EQ(kCopy.m_ucReportedPlayers, 3);
    EXPECT_STREQ(kCopy.m_strPassword.GetText(), "pw");
    ASSERT_EQ(kCopy.m_uSettingsLength, 83u);
    // The copy has a settings buffer of its own, so neither object depends on the other's
    // lifetime.
    EXPECT_NE(kCopy.m_pSettings, kSource.m_pSettings);
    EXPECT_EQ(TBytes(kCopy.m_pSettings, kCopy.m_pSettings + 83), vecSettings);
    ASSERT_NE(kCopy.m_pAddress, nullptr);
    EXPECT_TRUE(kCopy.m_pAddress->Equals(kAddress));
    // A source without an address keeps ours.
    CQLobby::TGameInfo kBare = Game("bare", 2);
    // Address and settings behave differently here: a missing address leaves the old one in place,
    // while missing settings set the length to 0.
    kCopy = kBare;
    ASSERT_NE(kCopy.m_pAddress, nullptr);
    EXPECT_TRUE(kCopy.m_pAddress->Equals(kAddress));
    EXPECT_EQ(kCopy.m_uSettingsLength, 0u);
}

// The host trusts the connection a message came in on and not the slot number written in it. It
// stores the key under the sender's slot and rewrites that number before passing the message to
// the others.
TEST_F(LobbyCoreTest, AKeyFromAMemberGoesToItsOwnSlotAndIsRelayedUnderThatSlot)
{
    CQUDPLobby& kHost = Host(4);
    LobbyMember& kOne = JoinMember(kHost, 1, 111, 1);
    LobbyMember& kTwo = JoinMember(kHost, 2, 222, 2);
    // Lets the join traffic arrive. It is then drained from both members and the log, so that the
    // later counts hold only what this test sends.
    Run(300);
    kOne.TakeMessages(0);
    kTwo.TakeMessages(0);
    s_vecNoted.clear();

    // Slot 2 names slot 5 in its message.
    kTwo.SendMessages(0, W::Key(5, 9, {1, 2, 3}));
    Run(300);
    uint32_t uLength = 0;
    const uint8_t* pValue = kHost.GetKey(2, 9, &uLength, 0);
    ASSERT_NE(pValue, nullptr);
    EXPECT_EQ(TBytes(pValue, pValue + uLength), (TBytes{1, 2, 3}));
    // Slot 5, the one named in the message, must stay untouched.
    EXPECT_EQ(kHost.GetKey(5, 9, nullptr, 0), nullptr);
    const std::vector<TLobbyMessage> vecOne = kOne.TakeMessages(0);
    ASSERT_EQ(vecOne.size(), 1u);
    EXPECT_EQ(vecOne[0].m_vecBytes, W::Key(2, 9, {1, 2, 3}));
    EXPECT_TRUE(kTwo.TakeMessages(0).empty()) << "not back to its sender";
    ASSERT_EQ(Codes(), std::vector<uint32_t>{CQLobby::NOTIFY_KEY});
    EXPECT_EQ(s_vecNoted[0].m_kRecord.Byte(1, 0), 2);
    EXPECT_EQ(s_vecNoted[0].m_kRecord.Byte(1, 1), 9);
    EXPECT_EQ(s_vecNoted[0].m_vecBytes, (TBytes{1, 2, 3}));

    // The key filter refuses: no effect, no relay.
    kHost.SetKeyFilter([](int, int iKey, const CQLobby::TKeyTable*) { return iKey != 4; });
    kTwo.SendMessages(0, W::Key(2, 4, {7}) );
    Run(300);
    EXPECT_EQ(kHost.GetKey(2, 4, nullptr, 0), nullptr);
    EXPECT_TRUE(kOne.TakeMessages(0).empty());

    // A user message is relayed under its sender's slot too.
    kOne.SendMessages(0, W::User(255, {'h', 'i'}));
    Run(300);
    const std::vector<TLobbyMessage> vecTwo = kTwo.TakeMessages(0);
    ASSERT_EQ(vecTwo.size(), 1u);
    // The member wrote 255 as the slot, and the relayed message carries 1 in its place.
    EXPECT_EQ(vecTwo[0].m_vecBytes, W::User(1, {'h', 'i'}));
    EXPECT_EQ(s_vecNoted.back().m_uCode, CQLobby::NOTIFY_USER_MESSAGE);
    EXPECT_EQ(s_vecNoted.back().m_vecBytes, (TBytes{'h', 'i'}));
}

TEST_F(LobbyCoreTest, KeysOfLengthZeroWithAndWithoutAnEarlierValue)
{
    CQUDPLobby& kHost = Host(4);
    LobbyMember& kOne = JoinMember(kHost, 1, 111, 1);
    LobbyMember& kTwo = JoinMember(kHost, 2, 222, 2);
    Run(300);
    kOne.TakeMessages(0);
    s_vecNoted.clear();

    // No value yet: a value without bytes, neither relayed nor reported.
    kTwo.SendMessages(0, W::Key(2, 7, {}));
    Run(300);
    EXPECT_EQ(kHost.GetKey(2, 7, nullptr, 0), nullptr);
    // The entry exists although GetKey returns null, so a null pointer alone does not prove that
    // the key is absent.
    EXPECT_EQ(kHost.GetSlot(2)->m_kKeys.m_uCount, 1u);
    EXPECT_TRUE(kOne.TakeMessages(0).empty());
    EXPECT_EQ(Count(CQLobby::NOTIFY_KEY), 0);

    // An earlier value keeps its buffer at length 0: relayed and reported.
    kTwo.SendMessages(0, W::Key(2, 8, {4, 5, 6}));
    Run(300);
    kTwo.SendMessages(0, W::Key(2, 8, {}));
    Run(300);
    uint32_t uLength = 99;
    // Here the pointer is not null and the length is 0, so callers must look at both.
    EXPECT_NE(kHost.GetKey(2, 8, &uLength, 0), nullptr);
    EXPECT_EQ(uLength, 0u);
    uint32_t uCapacity = 0;
    // With 1 as the last argument GetKey returns the size of the buffer instead of the length. It
    // is still 3, from the first value.
    kHost.GetKey(2, 8, &uCapacity, 1);
    EXPECT_EQ(uCapacity, 3u);
    const std::vector<TLobbyMessage> vecOne = kOne.TakeMessages(0);
    ASSERT_EQ(vecOne.size(), 2u);
    EXPECT_EQ(vecOne[1].m_vecBytes, W::Key(2, 8, {}));
    ASSERT_EQ(Count(CQLobby::NOTIFY_KEY), 2);
    EXPECT_EQ(s_vecNoted.back().m_kRecord.Word(2), 0u);
}

// Two limits apply: 1 MiB for one value and 2 MiB for all the keys of a slot. Values exactly at a
// limit are accepted, and one byte more is refused.
TEST_F(LobbyCoreTest, KeysAboveTheSizeLimitsAreRefusedWithoutEffectOrRelay)
{
    CQUDPLobby& kHost = Host(4);
    LobbyMember& kOne = JoinMember(kHost, 1, 111, 1);
    LobbyMember& kTwo = JoinMember(kHost, 2, 222, 2);
    Run(300);
    kOne.TakeMessages(0);

    const uint32_t MIB = 1u << 20;
    kTwo.SendMessages(0, W::Key(2, 1, TBytes(MIB + 1, 0xAA)));
    Run(3000, 2);
    EXPECT_EQ(kHost.GetSlot(2)->m_kKeys.m_uCount, 0u) << "one value over 1 MiB";
    // Keys 1 and 2 fill the 2 MiB exactly, so even the 16 bytes of key 3 are too many.
    kTwo.SendMessages(0, W::Key(2, 1, TBytes(MIB, 0x11)));
    kTwo.SendMessages(0, W::Key(2, 2, TBytes(MIB, 0x22)));
    kTwo.SendMessages(0, W::Key(2, 3, TBytes(16, 0x33)));
    // A value that shrinks into its buffer is not counted twice.
    kTwo.SendMessages(0, W::Key(2, 2, TBytes(MIB - 8, 0x44)));
    Run(8000, 2);
    EXPECT_EQ(kHost.GetSlot(2)->m_kKeys.m_uCount, 2u);
    EXPECT_EQ(kHost.GetKey(2, 3, nullptr, 0), nullptr) << "the slot's keys would pass 2 MiB";
    uint32_t uLength = 0;
    const uint8_t* pValue = kHost.GetKey(2, 2, &uLength, 0);
    ASSERT_NE(pValue, nullptr);
    EXPECT_EQ(uLength, MIB - 8);
    EXPECT_EQ(pValue[0], 0x44);
    int iRelayed = 0;
    for (const TLobbyMessage& k : kOne.TakeMessages(0))
        iRelayed += k.m_ucType == CQLobby::MSG_KEY;
    // The oversized first value and key 3 are missing from the relay, so a refused key does not
    // reach the other members.
    EXPECT_EQ(iRelayed, 3) << "keys 1, 2 and 2 again";
}

// A session message can hold several lobby messages, and the host steps from one to the next by
// their length fields. A zero length would leave it on the same spot, and a length that is too
// large would lead it outside the data.
TEST_F(LobbyCoreTest, ALengthFieldOfZeroOrPastTheEndEndsTheWalk)
{
    CQUDPLobby& kHost = Host(4);
    LobbyMember& kOne = JoinMember(kHost, 1, 111, 1);
    Run(300);
    s_vecNoted.clear();

    // Three messages in a row: "a", a bare header with length 0, then "c". The walk ends at the
    // header, so "c" is never reported.
    TBytes v = W::User(1, {'a'});
    const TBytes vecZero = W::Header(4, 0);
    v.insert(v.end(), vecZero.begin(), vecZero.end());
    const TBytes vecThird = W::User(1, {'c'});
    v.insert(v.end(), vecThird.begin(), vecThird.end());
    kOne.SendMessages(0, v);
    // A message whose declared body runs past its own length is skipped,
    // and one whose length runs past the session message ends the walk.
    TBytes w = W::Key(1, 3, {1, 2});
    // Byte 7 is the low byte of the value's length, so the key claims 50 bytes and has 2. Its
    // message length is still right, which lets the walk go on to "d".
    w[7] = 50;
    const TBytes vecNext = W::User(1, {'d'});
    w.insert(w.end(), vecNext.begin(), vecNext.end());
    TBytes vecLong = W::User(1, {'e'});
    // Bytes 1 to 4 hold the message length, low byte first. A length of 200 passes the end of the
    // data, so "e" is dropped.
    vecLong[1] = 200;
    w.insert(w.end(), vecLong.begin(), vecLong.end());
    kOne.SendMessages(0, w);
    Run(300);
    // "a" comes from the first session message and "d" from the second, so ending one walk does
    // not stop later messages from the same member.
    ASSERT_EQ(Count(CQLobby::NOTIFY_USER_MESSAGE), 2);
    EXPECT_EQ(s_vecNoted[0].m_vecBytes, TBytes{'a'});
    EXPECT_EQ(s_vecNoted[1].m_vecBytes, TBytes{'d'});
    EXPECT_EQ(Count(CQLobby::NOTIFY_KEY), 0);
}

// Small messages are gathered and leave together. One that does not fit first pushes out what is
// waiting and then travels alone, so the order of sending is kept.
TEST_F(LobbyCoreTest, AUserMessageLargerThanTheBufferGoesOutOnItsOwn)
{
    CQUDPLobby& kHost = Host(4);
    LobbyMember& kOne = JoinMember(kHost, 1, 111, 1);
    Run(300);
    kOne.TakeMessages(0);

    const TBytes vecA = Pattern(100, 1);
    const TBytes vecB = Pattern(200, 2);
    const TBytes vecBig = Pattern(65537, 3);
    kHost.SendUserMessage(255, vecA.data(), 100);
    kHost.SendUserMessage(255, vecB.data(), 200);
    kHost.SendUserMessage(255, vecBig.data(), 65537);
    // No bytes or no data means no message: this call and the next add nothing to what is sent or
    // reported.
    kHost.SendUserMessage(255, vecA.data(), 0);
    kHost.SendUserMessage(255, nullptr, 10);
    Run(6000, 2);
    const std::vector<TBytes> vecMessages = kOne.TakeSessionMessages(0);
    // The member gets two session messages, the first with the 100 and 200 byte messages back to
    // back and the second with the large one.
    ASSERT_EQ(vecMessages.size(), 2u);
    TBytes vecShared = W::User(255, vecA);
    const TBytes vecSecond = W::User(255, vecB);
    vecShared.insert(vecShared.end(), vecSecond.begin(), vecSecond.end());
    EXPECT_EQ(vecMessages[0], vecShared);
    EXPECT_EQ(vecMessages[1], W::User(255, vecBig));
    // The host's own callback hears its messages too, once for each of the three that were sent.
    EXPECT_EQ(Count(CQLobby::NOTIFY_USER_MESSAGE), 3);
}

TEST_F(LobbyCoreTest, StartGameTwiceSendsTheStartSequenceOnce)
{
    CQUDPLobby& kHost = Host(4);
    LobbyMember& kOne = JoinMember(kHost, 1, 111, 1);
    Run(300);
    kOne.SendMessages(0, W::Key(1, 2, {9, 9}));
    kOne.SendMessages(0, W::Key(1, 5, {1}));
    Run(300);
    kOne.TakeMessages(0);
    // The host holds a change the member did not make.
    kHost.GetKey(1, 2, nullptr, 0)[0] = 3;
    s_vecNoted.clear();

    kHost.StartGame();
    // The second call finds the game already started and must add neither messages nor reports.
    kHost.StartGame();
    Run(300);
    EXPECT_TRUE(kHost.IsClosed());
    EXPECT_TRUE(kHost.IsInProgress());
    const std::vector<TLobbyMessage> vecGot = kOne.TakeMessages(0);
    // The sequence is an opening message of type 5, the keys of slot 1 and a closing message of
    // type 6. The keys are the host's values, hence 3, 9 and not the 9, 9 the member sent.
    ASSERT_EQ(vecGot.size(), 4u);
    // A message begins with its type and then its whole length in four bytes, low byte first: type
    // 5, length 6, and one byte of content.
    EXPECT_EQ(vecGot[0].m_vecBytes, (TBytes{5, 6, 0, 0, 0, 1}));
    EXPECT_EQ(vecGot[1].m_vecBytes, W::Key(1, 2, {3, 9}));
    EXPECT_EQ(vecGot[2].m_vecBytes, W::Key(1, 5, {1}));
    EXPECT_EQ(vecGot[3].m_vecBytes, (TBytes{6, 6, 0, 0, 0, 1}));
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{CQLobby::NOTIFY_GAME_STARTED, CQLobby::NOTIFY_START_COMPLETE}));
}

TEST_F(LobbyCoreTest, APendingRefusalIsTheOnlyThingItsUpdateDoes)
{
    CQUDPLobby* pLobby = new CQUDPLobby;
    pLobby->SetCallback(&LobbyFixture::Record);
    pLobby->OpenBrowser(0);
    // A result other than LOBBY_NOERROR refuses the join. The two codes let the test see whether
    // the filter was given a password or null.
    pLobby->SetJoinFilter([](const CQLobby::TGameInfo*, const char* pszPassword) -> int32_t {
        return pszPassword ? CQLobby::LOBBY_WRONGPASSWORD : CQLobby::LOBBY_VERSIONCONFLICT;
    });
    CQLobby::TGameInfo kGame = Game("refused", 4);
    const TBytes vecSettings(83, 7);
    kGame.SetSettings(vecSettings.data(), 83);
    // The filter decides during this call, but the refusal is only kept for now; the callback
    // hears of it in the next Update.
    pLobby->RequestJoin(&kGame, nullptr);
    EXPECT_FALSE(pLobby->IsJoining());
    pLobby->Update();
    ASSERT_EQ(Codes(), std::vector<uint32_t>{CQLobby::NOTIFY_JOIN_RESULT});
    // The update that delivers a refusal ends there, without the usual update report. The
    // following one reports normally and does not repeat the refusal.
    EXPECT_EQ(s_iUpdates, 0);
    EXPECT_EQ(s_vecNoted[0].m_kRecord.Word(3), static_cast<uint32_t>(CQLobby::LOBBY_VERSIONCONFLICT));
    EXPECT_EQ(s_vecNoted[0].m_kRecord.Word(2), 0u);
    EXPECT_STREQ(s_vecNoted[0].m_kRecord.Pointer<CQLobby::TGameInfo>(1)->m_strName.GetText(), "refused");
    pLobby->Update();
    EXPECT_EQ(Codes(), std::vector<uint32_t>{CQLobby::NOTIFY_JOIN_RESULT});
    EXPECT_EQ(s_iUpdates, 1);
    const CQString strPassword("secret");
    pLobby->RequestJoin(&kGame, &strPassword);
    pLobby->Update();
    EXPECT_EQ(s_vecNoted.back().m_kRecord.Word(3), static_cast<uint32_t>(CQLobby::LOBBY_WRONGPASSWORD));
}

TEST_F(LobbyCoreTest, ALostMemberIsFreedAndTheOthersAreTold)
{
    CQUDPLobby& kHost = Host(4);
    LobbyMember& kOne = JoinMember(kHost, 1, 111, 1);
    LobbyMember& kTwo = JoinMember(kHost, 2, 222, 2);
    Run(300);
    kOne.TakeMessages(0);
    s_vecNoted.clear();
    // Only the session is closed and no lobby message says goodbye, so the host has to notice the
    // loss by itself.
    kTwo.Session().Disconnect(0);
    Run(1000);
    EXPECT_FALSE(kHost.IsSlotUsed(2));
    ASSERT_EQ(Count(CQLobby::NOTIFY_SLOT_FREED), 1);
    // The record names slot 2 and carries reason 0, the same reason as in the message the other
    // member receives.
    const TNoted& kFreed = s_vecNoted[0];
    EXPECT_EQ(kFreed.m_kRecord.Byte(1, 0), 2);
    EXPECT_EQ(kFreed.m_kRecord.Byte(1, 1), 0);
    EXPECT_EQ(kFreed.m_kRecord.Word(2), 2u);
    const std::vector<TLobbyMessage> vecOne = kOne.TakeMessages(0);
    ASSERT_EQ(vecOne.size(), 1u);
    // Type 2, length 7, then the freed slot and the reason: slot 2 with reason 0.
    EXPECT_EQ(vecOne[0].m_vecBytes, (TBytes{2, 7, 0, 0, 0, 2, 0}));

    // A release reaches the released member too, with reason 1.
    kHost.ReleaseSlot(1);
    EXPECT_FALSE(kHost.IsSlotUsed(1));
    Run(300);
    const std::vector<TLobbyMessage> vecReleased = kOne.TakeMessages(0);
    ASSERT_EQ(vecReleased.size(), 1u);
    EXPECT_EQ(vecReleased[0].m_vecBytes, (TBytes{2, 7, 0, 0, 0, 1, 1}));
}
} // namespace
