// The action panel's candidates: one per id, ordered by the owner's rank,
// dealt to the 30 places with the submenu actions from place 21.
#include "Src/Game/Actions/ActionCandidates.h"

#include <gtest/gtest.h>

#include <string>

#include "library/foundation/CQString.h"

namespace
{
// Distinct stand-ins for actions, compared by address only.
char s_acActionTokens[64];
CAction* Token(int i)
{
    return reinterpret_cast<CAction*>(&s_acActionTokens[i]);
}

TActionCandidate Candidate(const char* pszId, int iRank, int iToken, bool bSubmenu = false)
{
    TActionCandidate kCandidate;
    kCandidate.m_sidId = CQSID(pszId, true);
    kCandidate.m_iRank = iRank;
    kCandidate.m_bSubmenu = bSubmenu;
    kCandidate.m_pAction = Token(iToken);
    return kCandidate;
}

TEST(ActionCandidatesTest, OneCandidatePerIdCommanderBeforeOfficerBeforeUnit)
{
    CActionCandidates kList;
    // Two units with the same action: the first one's stays.
    EXPECT_TRUE(kList.Add(Candidate("Attack", 0, 1)));
    EXPECT_FALSE(kList.Add(Candidate("Attack", 0, 2)));
    EXPECT_TRUE(kList.Add(Candidate("Heal", 10, 3)));
    EXPECT_TRUE(kList.Add(Candidate("Rally", 100, 4)));
    EXPECT_TRUE(kList.Add(Candidate("Guard", 10, 5)));
    EXPECT_TRUE(kList.Add(Candidate("Move", 0, 6)));
    // The commander's id was offered first by a plain unit: it stays there.
    EXPECT_FALSE(kList.Add(Candidate("Move", 100, 7)));

    std::string strOrder;
    for (const TActionCandidate& kCandidate : kList.GetList())
        strOrder += std::string(kCandidate.m_sidId.GetText().GetText()) + " ";
    EXPECT_EQ(strOrder, "Rally Heal Guard Attack Move ");

    const CActionCandidates::TPlaces aPlaces = kList.Deal();
    EXPECT_EQ(aPlaces[0], Token(4));
    EXPECT_EQ(aPlaces[1], Token(3));
    EXPECT_EQ(aPlaces[2], Token(5));
    EXPECT_EQ(aPlaces[3], Token(1));
    EXPECT_EQ(aPlaces[4], Token(6));
    for (int i = 5; i < CActionCandidates::PLACES; ++i)
        EXPECT_EQ(aPlaces[i], nullptr) << i + 1;
}

TEST(ActionCandidatesTest, ElevenSubmenuActionsEndOnPlaceThirty)
{
    CActionCandidates kList;
    const char* const apszIds[] = {"s1", "s2", "s3", "s4", "s5", "s6", "s7", "s8", "s9", "s10", "s11"};
    for (int i = 0; i < 11; ++i)
        ASSERT_TRUE(kList.Add(Candidate(apszIds[i], 0, 10 + i, true)));
    ASSERT_TRUE(kList.Add(Candidate("Move", 0, 1)));
    const CActionCandidates::TPlaces aPlaces = kList.Deal();
    EXPECT_EQ(aPlaces[0], Token(1));
    for (int i = 1; i < 20; ++i)
        EXPECT_EQ(aPlaces[i], nullptr) << i + 1;
    // Places 21 to 29 hold the first nine; the tenth and eleventh both went
    // to place 30, the eleventh staying.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(aPlaces[20 + i], Token(10 + i)) << 21 + i;
    EXPECT_EQ(aPlaces[29], Token(20));
}

TEST(ActionCandidatesTest, DealingStopsAfterThirtyPlainActions)
{
    CActionCandidates kList;
    std::vector<std::string> ids;
    for (int i = 0; i < 32; ++i)
        ids.push_back("a" + std::to_string(i));
    for (int i = 0; i < 32; ++i)
        ASSERT_TRUE(kList.Add(Candidate(ids[i].c_str(), 0, i)));
    // After the thirtieth plain action the submenu one is not dealt.
    ASSERT_TRUE(kList.Add(Candidate("sub", 0, 40, true)));
    const CActionCandidates::TPlaces aPlaces = kList.Deal();
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(aPlaces[i], Token(i)) << i + 1;

    // A submenu action dealt before plain ones reach place 21 is replaced.
    CActionCandidates kMixed;
    ASSERT_TRUE(kMixed.Add(Candidate("sub", 0, 40, true)));
    for (int i = 0; i < 21; ++i)
        ASSERT_TRUE(kMixed.Add(Candidate(ids[i].c_str(), 0, i)));
    EXPECT_EQ(kMixed.Deal()[20], Token(20));
}
}  // namespace
