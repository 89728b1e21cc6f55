/*
 * Checks how actors judge one another as enemy or ally, how tag expressions match an actor's tags,
 * and how casts and faction lookups answer for unsuitable objects. Each test places its own actors
 * on the fixture's map, with the faction index as the last argument of Make. Relations come from
 * the teams behind those factions, so changing a faction's team or an actor's faction changes the
 * answer. Steps within a test build on each other: madness, death and a changed faction stay in
 * force for the checks below them.
 */
#include "Src/Game/Actors/ActorRelations.h"

#include "Src/Common/Vars/TagList.h"
#include "Src/Common/World/BaseFaction.h"
#include "Src/Game/Actors/Mob.h"
#include "Src/Game/Actors/Unit.h"
#include "library/foundation/CQTagsVariant.h"
#include "tests/Game/Actors/ActorFixture.h"

TEST_F(ActorFixture, EnemiesAndAlliesFollowTeamsDeathAndMadness)
{
    Actor* pRed = Make("soldier", 1000, 1000, 1);
    Actor* pRedToo = Make("soldier", 1100, 1000, 1);
    Actor* pBlue = Make("soldier", 1200, 1000, 2);
    Actor* pLoner = Make("soldier", 1300, 1000, 0);
    Actor* pNoTeam = Make("soldier", 1400, 1000, 5);
    // Faction 5 exists but has team 0, unlike the loner, who is in faction 0. Both must come out
    // neutral, and team 0 is tried from either end.
    m_pMap->GetFaction(5)->SetTeam(0);
    ASSERT_TRUE(pRed && pRedToo && pBlue && pLoner && pNoTeam);
    struct Case
    {
        const char* m_pszName;
        Actor* a;
        Actor* b;
        bool m_bEnemy;
        bool m_bAlly;
    };
    const Case aCases[] = {{"null other", pRed, nullptr, false, false},  {"other team", pRed, pBlue, true, false},
                           {"same team", pRed, pRedToo, false, true},    {"itself", pRed, pRed, false, true},
                           {"no faction", pLoner, pBlue, false, false}, {"team 0", pNoTeam, pBlue, false, false},
                           {"towards team 0", pBlue, pNoTeam, false, false}};
    for (const Case& c : aCases) {
        EXPECT_EQ(IsEnemy(c.a, c.b), c.m_bEnemy) << c.m_pszName;
        EXPECT_EQ(IsAlly(c.a, c.b), c.m_bAlly) << c.m_pszName;
    }
    // A mad actor is everyone's enemy and nobody's ally, seen from its side.
    pRed->SetVar(CQSID("mad", true), int_(1));
    EXPECT_TRUE(pRed->IsMad());
    EXPECT_TRUE(IsEnemy(pRed, pRedToo));
    EXPECT_TRUE(IsEnemy(pRed, pRed));
    EXPECT_FALSE(IsAlly(pRed, pRedToo));
    // The relation is not symmetric: the sane soldier still judges by team, so it counts the mad
    // one as an ally.
    EXPECT_FALSE(IsEnemy(pRedToo, pRed));
    EXPECT_TRUE(IsAlly(pRedToo, pRed));
    // A dead side on either end is neither.
    pBlue->FinishDeath();
    // The first actor is still mad here, so death outweighs both madness and the difference in
    // teams.
    EXPECT_FALSE(IsEnemy(pRed, pBlue));
    EXPECT_FALSE(IsEnemy(pBlue, pRedToo));
    // While alive an actor is its own ally, as the "itself" row shows; dead, it no longer is.
    EXPECT_FALSE(IsAlly(pBlue, pBlue));
}

TEST_F(ActorFixture, TagExpressionsTestTheObjectsOwnTags)
{
    Actor* pActor = Make("soldier", 1000, 1000, 1);
    ASSERT_NE(pActor, nullptr);
    pActor->GetTagList()->Add(CQSID("green", true));
    struct Case
    {
        const char* m_pszExpression;
        bool m_bMatch;
    };
    // The actor has green but not red. "red, green" fails because the comma needs both, while
    // "red, blue | green" matches, so it must group as (red, blue) | green.
    const Case aCases[] = {{"red, blue | green", true}, {"red, green", false}, {"green & green", true},
                           {"red | blue", false},       {"green", true}};
    for (const Case& c : aCases) {
        tags kExpression;
        ASSERT_TRUE(kExpression.Parse(CQString(c.m_pszExpression))) << c.m_pszExpression;
        EXPECT_EQ(MatchTagExpression(kExpression.GetNodes(), pActor), c.m_bMatch) << c.m_pszExpression;
    }
    EXPECT_TRUE(ObjectHasTag(pActor, CQSID("green", true)));
    EXPECT_FALSE(ObjectHasTag(nullptr, CQSID("green", true)));
}

TEST_F(ActorFixture, CastsFollowTheClassRecordsAndFactionLookupsStayInTheList)
{
    Actor* pPlain = Make("shell", 1000, 1000, 1);
    Actor* pSoldier = Make("soldier", 1100, 1000, 1);
    Actor* pCritter = Make("critter", 1200, 1000, 1);
    ASSERT_TRUE(pPlain && pSoldier && pCritter);
    EXPECT_EQ(CastToUnit(pPlain), nullptr);
    EXPECT_EQ(CastToUnit(pSoldier), pSoldier);
    EXPECT_EQ(CastToUnit(pCritter), pCritter);
    EXPECT_EQ(CastToMob(pSoldier), nullptr);
    EXPECT_EQ(CastToMob(nullptr), nullptr);
    EXPECT_EQ(CastToActor(pCritter), pCritter);
    CMapObject* pRock = CMapObject::Create(CQSID("rock", true), Vec3{Fx(900), Fx(900), Fx(0)}, 0, nullptr, "",
                                           nullptr, 0);
    ASSERT_NE(pRock, nullptr);
    EXPECT_EQ(CastToActor(pRock), nullptr);
    // The extra reference keeps the rock valid through Done until the Release.
    pRock->AddRef();
    pRock->Done();
    pRock->Release();

    EXPECT_EQ(pSoldier->GetFactionObject(), m_pMap->GetFaction(1));
    EXPECT_EQ(pSoldier->GetTeam(), 1);
    // Index 13 on a map of twelve factions names no faction.
    ASSERT_TRUE(pSoldier->SetVar(CQSID("faction", true), int_(13)));
    EXPECT_EQ(pSoldier->GetFactionObject(), nullptr);
    EXPECT_EQ(pSoldier->GetTeam(), 0);
    // The two soldiers' factions now differ, yet team 0 on one side rules out enmity.
    EXPECT_FALSE(IsEnemy(pSoldier, pPlain));
}
