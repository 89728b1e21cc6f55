// The class table actors.Building: repairers register and leave with the
// "repair" reaction, the eggs' rate, and nothing for other actors.
#include "Src/Game/Building.h"
#include "Src/Game/ReactController.h"
#include "tests/actor/BuildingFixture.h"
#include "tests/actor/ScriptedActorFixture.h"

namespace
{
// A controller flagged as removed can still be in the list, so it is skipped here and counts as
// absent. The result is the first live reaction with that id, or null.
CReactController* ReactOf(CWorldObject& kObject, const char* pszId)
{
    for (const auto& kEntry : kObject.GetControllers())
        if (auto* pReact = CReactController::DynamicCast(kEntry.m_pController);
            pReact && !kEntry.m_bRemoved && pReact->GetReactId() == CQSID(pszId, true))
            return pReact;
    return nullptr;
}

class BuildingScriptTest : public ScriptedActorFixture
{
protected:
    void AddSuiteFiles(const std::string& strData) override { AddBuildingFiles(strData); }
};
}  // namespace

TEST_F(BuildingScriptTest, RepairersRegisterOnceAndTheRepairReactionFollowsThem)
{
    Building* pPost = CastToBuilding(Make("TestPost", 1000, 1000, 1));
    Actor* pFirst = Make("walker", 1200, 1000, 1);
    Actor* pSecond = Make("walker", 1300, 1000, 1);
    ASSERT_NE(pPost, nullptr);
    ASSERT_NE(pFirst, nullptr);
    ASSERT_NE(pSecond, nullptr);
    // The Lua lines below find each actor by using these globals as keys into _ACTORS, so they
    // must be set before the first call.
    Global("post", pPost);
    Global("first", pFirst);
    Global("second", pSecond);
    // select('#', ...) counts the returned values, so "0" means that nothing came back, not even a
    // nil. The call also does the first registration, which the next line repeats.
    Lua("rec.n = select('#', actors.Building.RegisterRepairActor(_ACTORS[post], _ACTORS[first]))");
    EXPECT_EQ(Rec("n"), "0");
    Lua("actors.Building.RegisterRepairActor(_ACTORS[post], _ACTORS[first])");
    Lua("actors.Building.RegisterRepairActor(_ACTORS[post], _ACTORS[second])");
    // Three registrations of two actors leave two entries: the repeated one for the first walker
    // added nothing.
    ASSERT_EQ(pPost->GetRepairers().size(), 2u);
    EXPECT_EQ(pPost->GetRepairers()[0], pFirst->GetHandle());
    EXPECT_NE(ReactOf(*pPost, "repair"), nullptr);
    Lua("actors.Building.UnRegisterRepairActor(_ACTORS[post], _ACTORS[first])");
    EXPECT_EQ(pPost->GetRepairers().size(), 1u);
    EXPECT_NE(ReactOf(*pPost, "repair"), nullptr) << "one repairer is left";
    Lua("actors.Building.UnRegisterRepairActor(_ACTORS[post], _ACTORS[second])");
    EXPECT_TRUE(pPost->GetRepairers().empty());
    // The reaction goes only with the last repairer; after the first one left it was still there.
    EXPECT_EQ(ReactOf(*pPost, "repair"), nullptr);
}

TEST_F(BuildingScriptTest, TheEggsRateIsSetAndOtherActorsAreLeftAlone)
{
    Building* pPost = CastToBuilding(Make("TestPost", 1000, 1000, 1));
    Actor* pWalker = Make("walker", 1200, 1000, 1);
    ASSERT_NE(pPost, nullptr);
    ASSERT_NE(pWalker, nullptr);
    Global("post", pPost);
    Global("walker", pWalker);
    Lua("actors.Building.SetEggsRate(_ACTORS[post], 3)");
    EXPECT_EQ(pPost->GetEggsRate(), Fx(3));
    // The literals join into one Lua chunk. The first three calls pass a walker where a building
    // is expected, and the last passes nil as the repairer. Each must return no values at all.
    Lua("rec.a = select('#', actors.Building.SetEggsRate(_ACTORS[walker], 3))"
        " rec.b = select('#', actors.Building.RegisterRepairActor(_ACTORS[walker], _ACTORS[post]))"
        " rec.c = select('#', actors.Building.Upgrade(_ACTORS[walker], 'x'))"
        " rec.d = select('#', actors.Building.RegisterRepairActor(_ACTORS[post], nil))");
    for (const char* pszKey : {"a", "b", "c", "d"})
        EXPECT_EQ(Rec(pszKey), "0") << pszKey;
    // The call with a nil repairer did reach a real building, so its list is checked for a stray
    // entry.
    EXPECT_TRUE(pPost->GetRepairers().empty());
}
