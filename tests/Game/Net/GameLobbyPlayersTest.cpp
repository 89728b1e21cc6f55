// The staging room's player records: the thirteen fields both ways, the
// limits on fields from other machines, edit rules, the host's placement and
// colour check, and the GL_SLOTCHANGED events the interface receives.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Src/Game/Net/GameLobbyPlayers.h"
#include "Src/Game/Net/LobbyUIEvents.h"
#include "library/foundation/CQVarTree.h"
#include "library/net/CQIPAddress.h"
#include "tests/Game/Net/StagingLinkFake.h"

namespace
{
// Set as the current event sink by the fixture, it keeps a copy of each posted event in arrival
// order. Tests can then check the order, the exact arguments, and that nothing was posted.
class CRecordingLobbyEvents : public ILobbyUIEvents
{
public:
    void Post(const char* pszEvent, const TLobbyUIArgs& args) override { m_vecEvents.emplace_back(pszEvent, args); }
    std::vector<std::pair<std::string, TLobbyUIArgs>> m_vecEvents;
};

TLobbyUIValue N(double d)
{
    return TLobbyUIValue::Number(d);
}
TLobbyUIValue B(bool b)
{
    return TLobbyUIValue::Bool(b);
}
TLobbyUIValue T(const char* psz)
{
    return TLobbyUIValue::Text(psz);
}

// One lobby over a fake link, with the recorder as the interface. A new link makes this machine
// the host with slot 0 as the local player, and the lobby starts with six positions, so 1 to 3 are
// side 1 and 4 to 6 side 2. Tests change the link's public flags to act as a client, a closed
// session or one without a socket.
class GameLobbyPlayersTest : public ::testing::Test
{
protected:
    void SetUp() override { ILobbyUIEvents::SetCurrent(&m_kEvents); }
    // TearDown runs before the members are destroyed, so the current sink is cleared while the
    // recorder still exists and no pointer to a dead object remains.
    void TearDown() override { ILobbyUIEvents::SetCurrent(nullptr); }

    // A human (value 0) or other player in the slot, seated at the position.
    TMPPlayerData& Seat(int iSlot, int iPosition, int32_t iValue = 0)
    {
        m_kLink.m_aiValues[iSlot] = iValue;
        TMPPlayerData* p = m_kLobby.CreatePlayer(iSlot);
        p->m_uPositionWord = static_cast<uint32_t>(iPosition);
        return *p;
    }
    // Four bytes, lowest first, as the 32-bit fields travel: 5 becomes 5, 0, 0, 0. For the
    // position word this puts the position in the first byte, then the requested position, the
    // side and the pending mark.
    static std::vector<uint8_t> Word(uint32_t u)
    {
        return {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
    }
    // Plays the part of a field arriving from another machine. The size passed is the vector's
    // own, so a test sends a wrong size just by giving more or fewer bytes.
    void Apply(TMPPlayerData& kPlayer, int iField, const std::vector<uint8_t>& v)
    {
        m_kLobby.ApplyPlayerField(iField, static_cast<uint32_t>(v.size()), kPlayer, v.data());
    }
    // Text fields travel with their closing zero, so the size the lobby sees is one more than the
    // length of the string.
    void ApplyText(TMPPlayerData& kPlayer, int iField, const std::string& s)
    {
        std::vector<uint8_t> v(s.begin(), s.end());
        v.push_back(0);
        Apply(kPlayer, iField, v);
    }
    int CountEvents(const char* pszName) const
    {
        int n = 0;
        for (const auto& k : m_kEvents.m_vecEvents)
            n += k.first == pszName;
        return n;
    }
    // The argData table of the last GL_SLOTCHANGED.
    const TLobbyUITable& LastSlotData() const
    {
        // Searches from the back, since one action can post several slot events and the last is
        // the one wanted. The reference points into the recorded event, so it must not be used
        // after the list is cleared.
        for (auto it = m_kEvents.m_vecEvents.rbegin(); it != m_kEvents.m_vecEvents.rend(); ++it)
            if (it->first == "GL_SLOTCHANGED")
                return *it->second.at(0).second.m_spTable;
        static const TLobbyUITable s_kNone;
        // ADD_FAILURE marks the test as failed but does not leave the function. The empty static
        // table gives the caller something valid to refer to, and its lookups then fail as well.
        ADD_FAILURE() << "no GL_SLOTCHANGED";
        return s_kNone;
    }

    CStagingLinkFake m_kLink;
    CRecordingLobbyEvents m_kEvents;
    // Declared last because it is built on m_kLink, and so that it is destroyed before the link it
    // refers to.
    CGameLobby m_kLobby{m_kLink};
};

TEST_F(GameLobbyPlayersTest, SlotValueTextsBothWays)
{
    // 1 and 2 lie between known values and 8 and -1 outside them; all four give "unknown" rather
    // than an empty or null text.
    const struct { int32_t m_iValue; const char* m_pszText; } aCases[] = {
        {0, "player"}, {3, "aieasy"}, {4, "aihard"}, {5, "closed"}, {6, "open"}, {7, "random"},
        {1, "unknown"}, {2, "unknown"}, {8, "unknown"}, {-1, "unknown"}};
    for (const auto& k : aCases)
        EXPECT_STREQ(SlotValueText(k.m_iValue), k.m_pszText) << k.m_iValue;
    // Letter case is ignored. The way back is not a full mirror: "player" gives 8, the same answer
    // as for a text that matches nothing, so 0 cannot be had from a text here.
    EXPECT_EQ(SlotValueFromText("AiHard"), 4);
    EXPECT_EQ(SlotValueFromText("OPEN"), 6);
    EXPECT_EQ(SlotValueFromText("random"), 7);
    EXPECT_EQ(SlotValueFromText("player"), 8);
    EXPECT_EQ(SlotValueFromText(""), 8);
}

TEST_F(GameLobbyPlayersTest, NameJoinsOnceAndSlotChangedCarriesIt)
{
    TMPPlayerData& k = Seat(2, 3);
    m_kLobby.SetName(k, "Ann");
    // Two events come from one SetName: the join first, then the slot change. The join goes out
    // only for a human slot.
    ASSERT_EQ(m_kEvents.m_vecEvents.size(), 2u);
    EXPECT_EQ(m_kEvents.m_vecEvents[0].first, "GLCHAT_PLAYERJOIN");
    // The join names the slot (2), while the slot event below names the position (3). The two
    // numbers are different things and are easily mixed up.
    const TLobbyUIArgs kJoin = {{"argId", N(2)}, {"argPlayer", T("Ann")}};
    EXPECT_EQ(m_kEvents.m_vecEvents[0].second, kJoin);
    // Whole tables are compared, so a name change may carry these three keys and nothing more. A
    // key for colour or type that slipped in would fail here.
    TLobbyUITable kExpected;
    kExpected.Set("slot", N(3));
    kExpected.Set("slotchangeindicator", B(false));
    kExpected.Set("name", T("Ann"));
    EXPECT_EQ(LastSlotData(), kExpected);

    // The same name again: nothing at all.
    m_kLobby.SetName(k, "Ann");
    EXPECT_EQ(m_kEvents.m_vecEvents.size(), 2u);
    // A computer slot's name posts no join.
    TMPPlayerData& kAI = Seat(3, 4, 3);
    m_kLobby.SetName(kAI, "Bot");
    EXPECT_EQ(CountEvents("GLCHAT_PLAYERJOIN"), 1);
}

TEST_F(GameLobbyPlayersTest, PlayerWithoutPositionNeverPostsSlotChanged)
{
    // Position 0 means not seated. With no place in the view to redraw, a change is stored in the
    // record but no slot event follows.
    TMPPlayerData& k = Seat(1, 0);
    m_kLobby.SetName(k, "Bob");
    Apply(k, 1, Word(5));
    Apply(k, 7, Word(2));
    Apply(k, 10, {1});
    Apply(k, 11, {40});
    ApplyText(k, 4, "a=1");
    ApplyText(k, 6, "shape=2");
    EXPECT_EQ(CountEvents("GL_SLOTCHANGED"), 0);
    // The record still took every value.
    EXPECT_STREQ(k.m_strName.GetText(), "Bob");
    EXPECT_EQ(k.m_ucColor, 5);
    EXPECT_EQ(k.m_iRace, 2);
    EXPECT_EQ(k.m_bReady, 1);
    EXPECT_EQ(k.m_ucLoadingPercent, 40);
    EXPECT_TRUE(k.m_spUserData);
}

TEST_F(GameLobbyPlayersTest, UserDataIsATableOnlyOnTheLocalSide)
{
    // User data is shown only for players on the local player's side. The local player sits at 1,
    // the ally at 3, the last position of side 1, and the other at 4, the first of side 2, so both
    // edges of the split are covered.
    Seat(0, 1);  // local player, side 1
    TMPPlayerData& kAlly = Seat(1, 3);
    TMPPlayerData& kEnemy = Seat(2, 4);
    // A nested block becomes a nested table, and leaf values stay texts: "1" is compared as
    // T("1"), not as a number.
    ApplyText(kAlly, 4, "a=1\nb{\nc=2\n}");
    TLobbyUITable kInner;
    kInner.Set("c", T("2"));
    TLobbyUITable kData;
    kData.Set("a", T("1"));
    kData.Set("b", TLobbyUIValue::Table(kInner));
    const TLobbyUITable& kAllyData = LastSlotData();
    ASSERT_NE(kAllyData.Find("userdata"), nullptr);
    EXPECT_EQ(*kAllyData.Find("userdata"), TLobbyUIValue::Table(kData));
    EXPECT_EQ(kAllyData.Find("userdatanil"), nullptr);

    // For the other side the event carries userdatanil instead of the data. The interface is told
    // that there is something it does not get, and the content stays out of the event.
    ApplyText(kEnemy, 4, "a=1");
    const TLobbyUITable& kEnemyData = LastSlotData();
    EXPECT_EQ(kEnemyData.Find("userdata"), nullptr);
    ASSERT_NE(kEnemyData.Find("userdatanil"), nullptr);
    EXPECT_EQ(*kEnemyData.Find("userdatanil"), B(true));

    // The same data again: not posted.
    const size_t n = m_kEvents.m_vecEvents.size();
    ApplyText(kEnemy, 4, "a=1");
    EXPECT_EQ(m_kEvents.m_vecEvents.size(), n);
}

TEST_F(GameLobbyPlayersTest, PreferencesGiveTheKeyedChildOnTheLocalSide)
{
    Seat(0, 1);
    TMPPlayerData& kAlly = Seat(1, 2);
    // The key must be known before the field arrives, because it picks the part of the tree that
    // goes into the event. Here "other" is left out and only the content of pvp_humans is passed
    // on, with the key's name beside it.
    m_kLobby.SetPreferenceKey("pvp_humans");
    ApplyText(kAlly, 5, "pvp_humans{\nhero=3\n}\nother=1");
    TLobbyUITable kChild;
    kChild.Set("hero", T("3"));
    const TLobbyUITable& k = LastSlotData();
    ASSERT_NE(k.Find("userprefs"), nullptr);
    EXPECT_EQ(*k.Find("userprefs"), TLobbyUIValue::Table(kChild));
    EXPECT_EQ(*k.Find("userprefskey"), T("pvp_humans"));
}

TEST_F(GameLobbyPlayersTest, EditRules)
{
    TMPPlayerData& kHost = Seat(0, 1);
    Seat(1, 2, 3);  // computer, easy
    Seat(2, 3, 6);  // open
    Seat(3, 4, 0);  // another human
    Seat(4, 5, 7);  // random computer
    struct TCase
    {
        bool m_bReady;
        int m_iSlot;
        bool m_bStrict;
        bool m_bExpected;
    };
    // The strict flag matters only while the local player is ready: slot 0 with ready set is
    // refused when strict and allowed when not, and the computer in slot 1 follows the same rule.
    // A host may edit computers (values 3 and 7) but not an open slot or another human, whatever
    // the flags. Slot 9 was never filled, and 16 and -1 must be refused without a player being
    // looked up.
    const TCase aCases[] = {
        {false, 0, true, true},  {true, 0, true, false}, {true, 0, false, true}, {false, 1, true, true},
        {true, 1, true, false},  {true, 1, false, true}, {false, 2, false, false}, {false, 3, false, false},
        {false, 4, true, true},  {false, 16, false, false}, {false, 9, false, false}, {false, -1, false, false}};
    for (const TCase& k : aCases) {
        kHost.m_bReady = k.m_bReady ? 1 : 0;
        EXPECT_EQ(m_kLobby.CanEditSlot(k.m_iSlot, k.m_bStrict), k.m_bExpected)
            << "ready " << k.m_bReady << " slot " << k.m_iSlot << " strict " << k.m_bStrict;
    }
    kHost.m_bReady = 0;
    // Losing the host role takes away the computer slots but not the player's own slot.
    m_kLink.m_bHost = false;
    EXPECT_FALSE(m_kLobby.CanEditSlot(1, false));
    EXPECT_TRUE(m_kLobby.CanEditSlot(0, true));
    // A closed session overrides the rest: even the own slot without the strict check is refused.
    m_kLink.m_bClosed = true;
    EXPECT_FALSE(m_kLobby.CanEditSlot(0, false));
}

// Pending placement among six positions; the others sit where listed.
TEST_F(GameLobbyPlayersTest, PendingPlacementTakesRequestThenSideThenFirstFree)
{
    struct TCase
    {
        std::vector<int> m_vecOthers;
        uint8_t m_ucRequested;
        uint8_t m_ucSide;
        int m_iExpected;  // 0: still pending
    };
    // Position 5 is free in the first case and taken as asked. In the second it is held, so side 2
    // is searched from 4 and gives 4. In the third side 2 is full, so the first free position of
    // all, 2, is used. A request of 7 lies above the six positions and counts as no request, and
    // side 2 with 4 held then gives 5. With all six held the player cannot be placed.
    const TCase aCases[] = {
        {{1}, 5, 0, 5},  {{1, 5}, 5, 2, 4}, {{1, 4, 5, 6}, 0, 2, 2}, {{1, 2, 3}, 0, 1, 4},
        {{}, 0, 0, 1},   {{2, 3}, 3, 0, 1}, {{1, 2, 3, 4, 5, 6}, 2, 1, 0}, {{4}, 7, 2, 5}};
    for (const TCase& k : aCases) {
        CStagingLinkFake kLink;
        CGameLobby kLobby(kLink);
        // The last argument is the number of positions, and half of it is the size of a side.
        kLobby.SetCurrentGame(true, 0, 6);
        int iSlot = 0;
        for (int iPosition : k.m_vecOthers) {
            kLink.m_aiValues[iSlot] = 0;
            kLobby.CreatePlayer(iSlot++)->m_uPositionWord = static_cast<uint32_t>(iPosition);
        }
        kLink.m_aiValues[iSlot] = 0;
        TMPPlayerData& kNew = *kLobby.CreatePlayer(iSlot);
        // The final 1 is the pending mark. It is what makes the host look for a place when the
        // word arrives.
        const uint32_t uWord = TMPPlayerData::PackPosition(0, k.m_ucRequested, k.m_ucSide, 1);
        const std::vector<uint8_t> v = Word(uWord);
        kLobby.ApplyPlayerField(2, 4, kNew, v.data());
        if (k.m_iExpected) {
            // The whole word is compared, not just the position: once placed, the request, the
            // side and the pending mark are all zero. The case number in the message is the
            // requested position.
            EXPECT_EQ(kNew.m_uPositionWord, uint32_t(k.m_iExpected)) << "case " << int(k.m_ucRequested);
            ASSERT_FALSE(kLink.m_vecSent.empty());
            EXPECT_EQ(kLink.m_vecSent.back().m_iKey, 2);
            // The host sends the settled word as field 2, so the other machines learn the place
            // that was given rather than the one that was asked for.
            EXPECT_EQ(kLink.m_vecSent.back().m_vecBytes, Word(uint32_t(k.m_iExpected)));
        } else {
            // With no place free the word stays exactly as received, still pending, and nothing is
            // sent.
            EXPECT_EQ(kNew.m_uPositionWord, uWord);
            EXPECT_TRUE(kLink.m_vecSent.empty());
        }
    }
}

// Requests on seated players, for four (half 2) and six (half 3) players.
TEST_F(GameLobbyPlayersTest, RequestedPositionsAndSidesSwapOrMove)
{
    struct TPlayer
    {
        uint8_t m_ucPosition;
        uint8_t m_ucRequested;
        uint8_t m_ucSide;
    };
    struct TCase
    {
        const char* m_pszName;
        int m_iMax;
        std::vector<TPlayer> m_vecPlayers;  // the last one's word arrives
        std::vector<int> m_vecExpected;
    };
    // The half decides the side: with six players 3 belongs to side 1, with four it belongs to
    // side 2. A swap needs both to gain, as when 4 wants side 1 and 1 wants side 2, which gives 1
    // and 4. With no such partner the asker takes the first free position of the side: 4 is held,
    // so 5. A requested position whose holder wants nothing back changes nobody.
    const TCase aCases[] = {
        // Position 2 asks for 5; its holder asks for side 1 (2 is side 1 of 3).
        {"six, position swap by side", 6, {{5, 0, 1}, {2, 5, 0}}, {2, 5}},
        // Four players: 2 is side 1 of 2, 3 is side 2.
        {"four, position swap by side", 4, {{3, 0, 1}, {2, 3, 0}}, {2, 3}},
        // The holder asks for the asker's position.
        {"six, position swap by position", 6, {{6, 1, 0}, {1, 6, 0}}, {1, 6}},
        // A free requested position: moved.
        {"six, free position", 6, {{1, 0, 0}, {2, 4, 0}}, {1, 4}},
        // The holder wants nothing of this player: both stay.
        {"six, no swap", 6, {{4, 0, 0}, {1, 4, 0}}, {4, 1}},
        // Sides: 1 asks for side 2 and 4 (six) for side 1.
        {"six, side swap", 6, {{4, 0, 1}, {1, 0, 2}}, {1, 4}},
        {"four, side swap", 4, {{3, 0, 1}, {1, 0, 2}}, {1, 3}},
        // No partner: the first free position of the side.
        {"six, side move", 6, {{4, 0, 0}, {1, 0, 2}}, {4, 5}},
        {"four, side move", 4, {{3, 0, 0}, {1, 0, 2}}, {3, 4}},
        // Four players: position 3 is already side 2 of 2, so side 2 of
        // a player at 2 means 3 or 4; 3 is held, 4 is free.
        {"four, side move past holder", 4, {{3, 0, 0}, {2, 0, 2}}, {3, 4}},
    };
    for (const TCase& k : aCases) {
        CStagingLinkFake kLink;
        CGameLobby kLobby(kLink);
        kLobby.SetCurrentGame(true, 0, k.m_iMax);
        std::vector<TMPPlayerData*> vecPlayers;
        for (size_t i = 0; i < k.m_vecPlayers.size(); ++i) {
            kLink.m_aiValues[i] = 0;
            TMPPlayerData* p = kLobby.CreatePlayer(int(i));
            const TPlayer& kP = k.m_vecPlayers[i];
            // Written directly, so earlier players keep their open wishes and nothing is resolved
            // until the last word arrives.
            p->m_uPositionWord = TMPPlayerData::PackPosition(kP.m_ucPosition, kP.m_ucRequested, kP.m_ucSide, 0);
            vecPlayers.push_back(p);
        }
        // The last player's word arrives again (as received), which runs
        // the host's placement.
        TMPPlayerData& kLast = *vecPlayers.back();
        const uint32_t uWord = kLast.m_uPositionWord;
        // An unchanged word has no effect in SetPosition, so the stored one is cleared first and
        // the arriving word counts as a change.
        kLast.m_uPositionWord = 0;
        const std::vector<uint8_t> v = Word(uWord);
        kLobby.ApplyPlayerField(2, 4, kLast, v.data());
        // All players are checked, since a swap must move the partner too and not just the one
        // whose word came in.
        for (size_t i = 0; i < vecPlayers.size(); ++i)
            EXPECT_EQ(vecPlayers[i]->Position(), k.m_vecExpected[i]) << k.m_pszName << ", player " << i;
    }
}

TEST_F(GameLobbyPlayersTest, ClientDoesNotPlace)
{
    m_kLink.m_bHost = false;
    m_kLobby.SetCurrentGame(true, 0, 6);
    TMPPlayerData& k = Seat(1, 0);
    // A host would put this player at 3, which is free. A client keeps the word as it came,
    // pending and without a position, and waits for the host's answer.
    Apply(k, 2, Word(TMPPlayerData::PackPosition(0, 3, 0, 1)));
    EXPECT_EQ(k.Position(), 0);
    EXPECT_TRUE(k.IsPending());
    EXPECT_TRUE(m_kLink.m_vecSent.empty());
}

TEST_F(GameLobbyPlayersTest, MovingAwayClearsTheOldPositionView)
{
    TMPPlayerData& k = Seat(1, 2);
    // A move from 2 to 5 posts two events. The first resets the view at the old position to
    // "open", and the second describes the player in full at the new one. Without the first, the
    // player would still be shown at 2.
    m_kLobby.SetPosition(k, 5, 0, 0, 0);
    ASSERT_EQ(CountEvents("GL_SLOTCHANGED"), 2);
    TLobbyUITable kClear;
    kClear.Set("id", N(1));
    kClear.Set("slot", N(2));
    kClear.Set("slotchangeindicator", B(false));
    kClear.Set("type", T("open"));
    EXPECT_EQ(*m_kEvents.m_vecEvents[0].second.at(0).second.m_spTable, kClear);
    const TLobbyUITable& kAll = LastSlotData();
    EXPECT_EQ(*kAll.Find("slot"), N(5));
    EXPECT_EQ(*kAll.Find("id"), N(1));
    EXPECT_EQ(*kAll.Find("type"), T("player"));
    EXPECT_EQ(*kAll.Find("localplayer"), B(false));
    // The interface counts colours from 1, so the record's colour 1 is sent as 2.
    EXPECT_EQ(*kAll.Find("color"), N(2));
    // The same word: nothing.
    EXPECT_FALSE(m_kLobby.SetPosition(k, 5, 0, 0, 0));
    // Only a request changes: flags 0.
    m_kLobby.SetPosition(k, 5, 0, 1, 0);
    const TLobbyUITable& kRequest = LastSlotData();
    TLobbyUITable kExpected;
    kExpected.Set("slot", N(5));
    kExpected.Set("slotchangeindicator", B(true));
    EXPECT_EQ(kRequest, kExpected);
}

TEST_F(GameLobbyPlayersTest, HostAnswersAColourClash)
{
    TMPPlayerData& kA = Seat(0, 1);
    TMPPlayerData& kB = Seat(1, 2);
    TMPPlayerData& kC = Seat(2, 3);
    TMPPlayerData& kD = Seat(3, 4);
    // Slot value 5 is a closed slot. It is given colour 3 to show that the check looks at occupied
    // slots only.
    TMPPlayerData& kClosed = Seat(4, 5, 5);
    kA.m_ucColor = 0;
    kC.m_ucColor = 2;
    kD.m_ucColor = 1;
    kClosed.m_ucColor = 3;
    // B (colour 1, no previous) picks A's 0: previous 1 is D's, so the
    // lowest free: 0 A, 1 D, 2 C; the closed slot's 3 does not count.
    kB.m_ucPreviousColor = TMPPlayerData::NO_COLOR;
    Apply(kB, 1, Word(0));
    EXPECT_EQ(kB.m_ucColor, 3);
    // The answer goes out as field 1 so that the player who picked the taken colour also changes
    // to 3.
    ASSERT_FALSE(m_kLink.m_vecSent.empty());
    EXPECT_EQ(m_kLink.m_vecSent.back().m_iKey, 1);
    EXPECT_EQ(m_kLink.m_vecSent.back().m_vecBytes, Word(3));
    // From 3 to C's 2: back to the previous 3.
    Apply(kB, 1, Word(2));
    EXPECT_EQ(kB.m_ucColor, 3);
    EXPECT_EQ(m_kLink.m_vecSent.back().m_vecBytes, Word(3));
    // A free colour stays and nothing is sent.
    const size_t n = m_kLink.m_vecSent.size();
    // 7 belongs to nobody, so the received value stands and needs no answer.
    Apply(kB, 1, Word(7));
    EXPECT_EQ(kB.m_ucColor, 7);
    EXPECT_EQ(m_kLink.m_vecSent.size(), n);
}

TEST_F(GameLobbyPlayersTest, ColourValueComesFromThePlayerColours)
{
    // The source returns a multiple of its argument, so the result shows what it was asked: colour
    // 4 gives 0x500, which means it was called with 5, the colour counted from 1. The earlier
    // colour, 1 from the slot number, moves to m_ucPreviousColor.
    m_kLobby.SetColorSource([](int n) { return uint32_t(0x100 * n); });
    TMPPlayerData& k = Seat(1, 2);
    m_kLobby.SetColor(k, 4);
    EXPECT_EQ(k.m_uColorValue, 0x500u);
    EXPECT_EQ(k.m_ucPreviousColor, 1);
}

// Builds the 36 bytes of field 9: a cookie of four bytes, lowest first, then two 16-byte IPv4
// socket addresses. In each the family is lowest byte first, while the port is highest first, so
// 0x1F 0x90 is 8080. The bytes not listed are zero.
std::vector<uint8_t> AddressField(uint32_t uCookie, uint16_t uFamily, uint16_t uFamily2)
{
    std::vector<uint8_t> v = {uint8_t(uCookie), uint8_t(uCookie >> 8), uint8_t(uCookie >> 16), uint8_t(uCookie >> 24)};
    const uint8_t aPublic[16] = {uint8_t(uFamily), uint8_t(uFamily >> 8), 0x1F, 0x90, 10, 0, 0, 7};
    const uint8_t aPrivate[16] = {uint8_t(uFamily2), uint8_t(uFamily2 >> 8), 0x1F, 0x91, 192, 168, 1, 9};
    v.insert(v.end(), aPublic, aPublic + 16);
    v.insert(v.end(), aPrivate, aPrivate + 16);
    return v;
}

TEST_F(GameLobbyPlayersTest, AddressFieldTakesOnlyTwoIPv4Records)
{
    TMPPlayerData& k = Seat(1, 2);
    const uint32_t uOwnCookie = k.m_uCookie;
    // 20 bytes (two 8-byte halves), a 36-byte field with a family 10 half,
    // and any field without the socket: ignored.
    std::vector<uint8_t> vecShort = AddressField(0x11223344, 2, 2);
    // 20 bytes is the cookie plus two halves of 8. The contents are otherwise valid, so it is the
    // size alone that gets the field refused.
    vecShort.resize(20);
    Apply(k, 9, vecShort);
    Apply(k, 9, AddressField(0x11223344, 2, 10));
    // The low byte of 0x0202 is 2, the IPv4 family, so this field is refused only if both bytes of
    // the family are compared.
    Apply(k, 9, AddressField(0x11223344, 0x0202, 2));
    m_kLink.m_bSocket = false;
    Apply(k, 9, AddressField(0x11223344, 2, 2));
    EXPECT_FALSE(k.m_spPublicAddress);
    EXPECT_FALSE(k.m_spPrivateAddress);
    // A refused field is refused whole: the cookie in front of the addresses is not taken either.
    EXPECT_EQ(k.m_uCookie, uOwnCookie);

    m_kLink.m_bSocket = true;
    Apply(k, 9, AddressField(0x11223344, 2, 2));
    EXPECT_EQ(k.m_uCookie, 0x11223344u);
    ASSERT_TRUE(k.m_spPublicAddress && k.m_spPrivateAddress);
    auto* pPublic = static_cast<CQIPAddress*>(k.m_spPublicAddress.get());
    auto* pPrivate = static_cast<CQIPAddress*>(k.m_spPrivateAddress.get());
    EXPECT_STREQ(pPublic->ToDisplayString().GetText(), "10.0.0.7:8080");
    EXPECT_STREQ(pPrivate->ToDisplayString().GetText(), "192.168.1.9:8081");
    // A known address stays.
    std::vector<uint8_t> v = AddressField(5, 2, 2);
    // Byte 8 is the first byte of the public IPv4 address, after the cookie (4), the family (2)
    // and the port (2). The changed address is not taken over, but the new cookie is.
    v[8] = 99;
    Apply(k, 9, v);
    EXPECT_STREQ(pPublic->ToDisplayString().GetText(), "10.0.0.7:8080");
    EXPECT_EQ(k.m_uCookie, 5u);

    // Sent back as received: the cookie, then both records.
    m_kLobby.SendPlayerField(k, 9);
    ASSERT_EQ(m_kLink.m_vecSent.size(), 1u);
    EXPECT_EQ(m_kLink.m_vecSent[0].m_vecBytes, AddressField(5, 2, 2));
}

TEST_F(GameLobbyPlayersTest, FieldsOfTheWrongSizeAreIgnored)
{
    TMPPlayerData& k = Seat(1, 2);
    m_kLobby.SetName(k, "Cy");
    // Each of these is off by as little as one byte: field 1 has three bytes instead of four,
    // field 2 has five, field 10 has two instead of one, and the report data is one short of 940.
    // A field must have its exact size, so none is cut or filled up.
    Apply(k, 1, {9, 0, 0});
    Apply(k, 2, {3, 0, 0, 0, 0});
    Apply(k, 7, {3});
    Apply(k, 8, {});
    Apply(k, 10, {1, 1});
    Apply(k, 11, {});
    Apply(k, 12, std::vector<uint8_t>(939, 1));
    // These are still the values from seating: colour 1 from the slot, position 2 and race 1.
    EXPECT_EQ(k.m_ucColor, 1);
    EXPECT_EQ(k.Position(), 2);
    EXPECT_EQ(k.m_iRace, 1);
    EXPECT_EQ(k.m_bReady, 0);
    EXPECT_TRUE(k.m_vecReportData.empty());
    Apply(k, 12, std::vector<uint8_t>(940, 1));
    EXPECT_EQ(k.m_vecReportData.size(), 940u);
    // A percent above 100 is 100.
    Apply(k, 11, {250});
    EXPECT_EQ(k.m_ucLoadingPercent, 100);
    // A name of 64 characters is refused, 63 taken; the zero ends it.
    ApplyText(k, 0, std::string(64, 'x'));
    EXPECT_STREQ(k.m_strName.GetText(), "Cy");
    ApplyText(k, 0, std::string(63, 'y'));
    EXPECT_EQ(k.m_strName.GetLength(), 63);
    // The bytes after the first zero are dropped, not joined to the name.
    Apply(k, 0, {'D', 'e', 0, 'z', 'z'});
    EXPECT_STREQ(k.m_strName.GetText(), "De");
    // Field numbers above 12 are ignored.
    Apply(k, 13, {1});
    EXPECT_FALSE(m_kLink.m_vecLog.empty());
}

TEST_F(GameLobbyPlayersTest, TreeFieldsHaveASizeAndNestingLimit)
{
    TMPPlayerData& k = Seat(1, 2);
    // The two characters of "a=" put the text just over the limit. A refused tree leaves the
    // pointer empty rather than holding the part that would have fitted.
    std::string strLong = "a=" + std::string(CGameLobby::MAX_TREE_TEXT, 'x');
    ApplyText(k, 4, strLong);
    EXPECT_FALSE(k.m_spUserData);
    std::string strDeep;
    // Forty blocks opened one inside the other and none closed. The limit keeps a short text from
    // driving the parser arbitrarily deep.
    for (int i = 0; i < 40; ++i)
        strDeep += "n{\n";
    ApplyText(k, 5, strDeep);
    EXPECT_FALSE(k.m_spUserPrefs);
    // Braces inside a quoted value do not count.
    ApplyText(k, 4, "a=\"" + std::string(40, '{') + "\"");
    EXPECT_TRUE(k.m_spUserData);
}

TEST_F(GameLobbyPlayersTest, ItemsTravelAndAreBounded)
{
    TMPPlayerData& kFrom = Seat(0, 1);
    TMPPlayerData& kTo = Seat(1, 2);
    TMPPlayerData::TItem kItem;
    kItem.m_sidSlot = CQSID("weapon", true);
    kItem.m_sidSecondSlot = CQSID("hand", true);
    kItem.m_iSlot = 2;
    kItem.m_iTemplateId = 417;
    kItem.m_iLevel = 3;
    kItem.m_bFlag = true;
    kFrom.m_lstItems = {kItem, kItem};
    // 255 must come back as 255. Read as a signed byte it would turn into -1.
    kFrom.m_lstItems[1].m_iSlot = 255;
    m_kLobby.SendPlayerField(kFrom, 3);
    ASSERT_EQ(m_kLink.m_vecSent.size(), 1u);
    // Copied, because the lobby may send more fields later and that would move the entries of
    // m_vecSent.
    const std::vector<uint8_t> vecStream = m_kLink.m_vecSent[0].m_vecBytes;
    Apply(kTo, 3, vecStream);
    ASSERT_EQ(kTo.m_lstItems.size(), 2u);
    EXPECT_EQ(kTo.m_lstItems[0].m_sidSlot, kItem.m_sidSlot);
    EXPECT_EQ(kTo.m_lstItems[0].m_sidSecondSlot, kItem.m_sidSecondSlot);
    EXPECT_EQ(kTo.m_lstItems[0].m_iTemplateId, 417);
    EXPECT_EQ(kTo.m_lstItems[0].m_iLevel, 3);
    EXPECT_TRUE(kTo.m_lstItems[0].m_bFlag);
    EXPECT_EQ(kTo.m_lstItems[1].m_iSlot, 255);
    // Cut short: refused whole, the list stays.
    std::vector<uint8_t> vecCut(vecStream.begin(), vecStream.end() - 1);
    TMPPlayerData& kOther = Seat(2, 3);
    Apply(kOther, 3, vecCut);
    EXPECT_TRUE(kOther.m_lstItems.empty());
    // A count of 257: refused.
    Apply(kOther, 3, {1, 1, 0, 0});
    EXPECT_TRUE(kOther.m_lstItems.empty());
    Apply(kOther, 3, {0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_TRUE(kOther.m_lstItems.empty());
}

TEST_F(GameLobbyPlayersTest, AllFieldsAreSentInOrderWithoutEmptyOnes)
{
    // The mask leaves position 4, so the player is seated when the name is set. The full word
    // follows afterwards by direct assignment.
    TMPPlayerData& k = Seat(3, 0x00020104u & 0xFF);
    m_kLobby.SetName(k, "Di");
    k.m_uPositionWord = 0x00020104u;
    k.m_iRace = 3;
    k.m_uChecksum = 0xA1B2C3D4u;
    // 13 is one above the last field number and means all of them when sending, though a received
    // 13 is ignored.
    m_kLobby.SendPlayerField(k, 13);
    std::vector<int> vecKeys;
    for (const auto& s : m_kLink.m_vecSent) {
        EXPECT_EQ(s.m_iSlot, 3);
        vecKeys.push_back(s.m_iKey);
    }
    // The trees (4 to 6), the addresses (9) and the report data (12) have no content and are left
    // out. The item list goes out even when empty, so the receiver learns that there are no items.
    EXPECT_EQ(vecKeys, (std::vector<int>{0, 1, 2, 3, 7, 8, 10, 11}));
    EXPECT_EQ(m_kLink.m_vecSent[0].m_vecBytes, (std::vector<uint8_t>{'D', 'i', 0}));
    EXPECT_EQ(m_kLink.m_vecSent[1].m_vecBytes, Word(3));
    // The position word 0x00020104 sent lowest byte first: position 4, requested 1, side 2, not
    // pending. The indexes count sent fields, not field numbers, so entry 4 below is field 7 and
    // entry 5 is field 8.
    EXPECT_EQ(m_kLink.m_vecSent[2].m_vecBytes, (std::vector<uint8_t>{4, 1, 2, 0}));
    EXPECT_EQ(m_kLink.m_vecSent[4].m_vecBytes, Word(3));
    EXPECT_EQ(m_kLink.m_vecSent[5].m_vecBytes, (std::vector<uint8_t>{0xD4, 0xC3, 0xB2, 0xA1}));
}

TEST_F(GameLobbyPlayersTest, TreeTextAsWritten)
{
    const char* pszSource = "a = 1\nb {\n  c = 2\n  \"d e\" = 3\n}\nempty";
    CQVarObjectPtr sp = ParsePlayerTree(pszSource, std::strlen(pszSource), nullptr);
    ASSERT_TRUE(sp);
    const CQString strText = VarObjectToText(sp.Get());
    // Writing has one form: no spaces around the equals sign, "b {" becomes "b={", a key with a
    // space keeps its quotes and a key without a value stands alone. The text has no newline at
    // the end.
    EXPECT_STREQ(strText.GetText(), "a=1\nb={\nc=2\n\"d e\"=3\n}\nempty");
    // Read back, the text is the same.
    CQVarObjectPtr spAgain = ParsePlayerTree(strText.GetText(), std::strlen(strText.GetText()), nullptr);
    EXPECT_STREQ(VarObjectToText(spAgain.Get()).GetText(), strText.GetText());
}

TEST_F(GameLobbyPlayersTest, PublishedLogoIsAGlobalKeyTheLogoAndField6)
{
    TMPPlayerData& kOwn = Seat(0, 1);
    const char* pszPrefs = "volume=3\nplayer_logo {\nshape=4\ncolor=2\n}";
    CQVarObjectPtr spPrefs = ParsePlayerTree(pszPrefs, std::strlen(pszPrefs), nullptr);
    m_kLobby.PublishPlayerLogo(spPrefs.Get());
    // Only the player_logo block is published; volume stays private. As a global key it must fit
    // on one line, so the newline between the entries becomes "~".
    EXPECT_EQ(m_kLink.m_vecGlobalKeys, (std::vector<std::string>{"player_logo=shape=4~color=2"}));
    ASSERT_TRUE(kOwn.m_spUserLogo);
    ASSERT_EQ(m_kLink.m_vecSent.size(), 1u);
    EXPECT_EQ(m_kLink.m_vecSent[0].m_iKey, 6);
    const std::string strSent(m_kLink.m_vecSent[0].m_vecBytes.begin(), m_kLink.m_vecSent[0].m_vecBytes.end());
    // 15 characters and the closing zero make 16 bytes. The explicit length is needed, because a
    // string made from the literal alone would stop before the zero. Field 6 keeps the newline
    // that the global key replaces.
    EXPECT_EQ(strSent, std::string("shape=4\ncolor=2", 16));
    TLobbyUITable kLogo;
    kLogo.Set("shape", T("4"));
    kLogo.Set("color", T("2"));
    EXPECT_EQ(*LastSlotData().Find("userlogo"), TLobbyUIValue::Table(kLogo));
}

TEST_F(GameLobbyPlayersTest, ReceivedPositionRepostsEveryPlayersData)
{
    Seat(0, 1);
    TMPPlayerData& kOther = Seat(1, 2);
    ApplyText(kOther, 4, "x=1");
    // Drops the event from the user data, so the indexes below count from the position change.
    m_kEvents.m_vecEvents.clear();
    m_kLink.m_bHost = false;
    // Whether user data may be shown depends on the sides of both players, so a move can change it
    // for anyone. Going from 2 to 4 takes this player to side 2, and its data, so far visible,
    // must be withdrawn.
    Apply(kOther, 2, Word(4));
    // The move (all flags), then 768 for both players in slot order.
    ASSERT_EQ(CountEvents("GL_SLOTCHANGED"), 4);
    // Events 0 and 1 are the cleared position 2 and the full view at 4, so 2 is the first of the
    // repeats. It belongs to slot 0 and carries no name, since only the data is repeated.
    const TLobbyUITable& kFirst = *m_kEvents.m_vecEvents[2].second.at(0).second.m_spTable;
    EXPECT_EQ(*kFirst.Find("slot"), N(1));
    EXPECT_EQ(kFirst.Find("name"), nullptr);
    const TLobbyUITable& kSecond = LastSlotData();
    EXPECT_EQ(*kSecond.Find("slot"), N(4));
    EXPECT_EQ(*kSecond.Find("userdatanil"), B(true));
}
}  // namespace
