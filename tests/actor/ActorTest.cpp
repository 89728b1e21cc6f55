/*
 * Checks that a walker made through the fixture starts undamaged, at hull 100, in the faction
 * asked for.
 */
#include "Src/Game/Actor.h"

#include "tests/actor/ActorFixture.h"

TEST_F(ActorFixture, AWalkerReadsItsStatistics)
{
    Actor* pActor = Make("walker", 1000, 1000, 1);
    ASSERT_NE(pActor, nullptr);
    EXPECT_EQ(pActor->GetHull(), FixpFromInt(100));
    EXPECT_EQ(pActor->GetCurHull(), FixpFromInt(100));
    EXPECT_EQ(pActor->GetFaction(), 1);
}
