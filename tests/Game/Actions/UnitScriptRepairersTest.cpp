// actors.Unit's repairer registration with the "repair" reaction and the
// program "PrgBeingRepaired", and the relief a caster considers.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Src/Common/World/RefPoints.h"
#include "Src/Game/Actors/ActorRelations.h"
#include "Src/Game/Actors/Unit.h"
#include "Src/Game/Presentation/ReactController.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "tests/Game/Actors/ScriptedRandom.h"
#include "tests/Game/Script/ScriptedActorFixture.h"

namespace
{
// Records which acquisition was asked for; finds no free point.
class RecordingRefPoints : public RefPoints
{
public:
    // Each override appends one word and a space, so a test can compare the order of calls as one
    // string such as "any:repair nearest:repair ". The object reference is left untouched, and the
    // 0 returned stands for no point taken.
    int AcquireAny(NiAVObject*&, CGameObject&, CWorldObject*, CController*, const CQSID& sidSet) override
    {
        m_strCalls += std::string("any:") + sidSet.GetText().GetText() + " ";
        return 0;
    }
    int AcquireNearest(NiAVObject*&, CGameObject&, const Vec3&, CWorldObject&, CController*,
                       const CQSID& sidSet) override
    {
        m_strCalls += std::string("nearest:") + sidSet.GetText().GetText() + " ";
        return 0;
    }
    // The index is part of the record, so a release of point 3 reads "release3:repair " and a
    // release of index 0 would show up too.
    void Release(int iIndex, CGameObject&, CController*, const CQSID& sidSet) override
    {
        m_strCalls += "release" + std::to_string(iIndex) + ":" + sidSet.GetText().GetText() + " ";
    }
    std::string m_strCalls;
};

class UnitScriptRepairersTest : public ScriptedActorFixture
{
protected:
    // The units differ in just the fields the tests turn on: the robot lacks the organic tag, the
    // villager is organic but a civilian, and the patient alone defines a "repair" reaction. The
    // patient's hull of 400 makes 100 points of health a quarter of the whole.
    const char* Definitions() const override
    {
        return "Unit medic {\n hull = 100\n tags = organic\n relief_radius = 500\n relief_duration = 3\n"
               " relief_healpersec = 100\n}\n"
               "Unit patient {\n hull = 400\n tags = organic\n reacts {\n repair {\n colorize {\n color = 0, 1, 0\n }\n }\n }\n}\n"
               "Unit robot {\n hull = 400\n}\n"
               "Unit villager {\n hull = 100\n tags = organic\n idiot = civilian\n}\n";
    }
    // The folder has to exist first, since copy_file does not create missing parents and throws
    // when it cannot write.
    void AddSuiteFiles(const std::string& strData) override
    {
        std::filesystem::create_directories(strData + "/db/actions");
        std::filesystem::copy_file(Repository() + "db/actions/default.dt", strData + "/db/actions/default.dt");
    }
    // Looks for a live reaction with the id "repair". An entry flagged as removed can still be in
    // the list, so it is skipped; otherwise a reaction that has just ended would count as running.
    bool HasRepairReact(CWorldObject& k)
    {
        for (const auto& kEntry : k.GetControllers())
            if (auto* p = CReactController::DynamicCast(kEntry.m_pController);
                p && !kEntry.m_bRemoved && p->GetReactId() == CQSID("repair", true))
                return true;
        return false;
    }
};
}  // namespace

TEST_F(UnitScriptRepairersTest, ASecondRegistrationChangesNothingAndTheLastLeaverEndsTheReaction)
{
    Actor* pUnit = Make("patient", 1000, 1000, 1);
    Actor* pFirst = Make("robot", 1200, 1000, 1);
    Actor* pSecond = Make("robot", 1300, 1000, 1);
    ASSERT_TRUE(pUnit && pFirst && pSecond);
    // The globals hold handles, which the script turns into actor tables through _ACTORS.
    Global("u", pUnit);
    Global("a", pFirst);
    Global("b", pSecond);
    // Replaces the program with one that counts its starts and then sleeps. Because it does not
    // finish by itself, a count above 1 means a registration started it again.
    Lua("rec.runs = 0; function actors.Actor.PrgBeingRepaired(self) rec.runs = rec.runs + 1; self:Sleep() end");
    Lua("actors.Unit.RegisterRepairActor(_ACTORS[u], _ACTORS[a])");
    Lua("actors.Unit.RegisterRepairActor(_ACTORS[u], _ACTORS[a])");
    // This is a reference to the unit's own list, so the later checks on vec see each change
    // without fetching it again.
    std::vector<uint32_t>& vec = CastToUnit(pUnit)->GetRepairers();
    EXPECT_EQ(vec, std::vector<uint32_t>{uint32_t(pFirst->GetHandle())});
    EXPECT_TRUE(HasRepairReact(*pUnit));
    EXPECT_EQ(Rec("runs"), "1");
    Lua("actors.Unit.RegisterRepairActor(_ACTORS[u], _ACTORS[b])");
    EXPECT_EQ(vec.size(), 2u);
    EXPECT_EQ(Rec("runs"), "1") << "only the first repairer starts the program";
    // One of two repairers leaves, so the reaction has to stay for the other.
    Lua("actors.Unit.UnRegisterRepairActor(_ACTORS[u], _ACTORS[a])");
    EXPECT_TRUE(HasRepairReact(*pUnit));
    // Busy, the unit keeps the Stop as its pending action.
    pUnit->SetInteractive(false);
    // With b gone the list is empty, and this is what removes the reaction and issues the Stop.
    Lua("actors.Unit.UnRegisterRepairActor(_ACTORS[u], _ACTORS[b])");
    EXPECT_TRUE(vec.empty());
    EXPECT_FALSE(HasRepairReact(*pUnit));
    EXPECT_NE(pUnit->GetPendingAction(), nullptr) << "the unit's Stop waits as its pending action";
    pUnit->SetInteractive(true);
    // A repairer that is no actor registers nothing.
    Lua("actors.Unit.RegisterRepairActor(_ACTORS[u], 12345)");
    EXPECT_TRUE(vec.empty());
}

TEST_F(UnitScriptRepairersTest, ReliefCastsWhenTheUsefulHealOutweighsTheCrowdRule)
{
    // H = 100 x 3 = 300; the target misses 200: each counted unit adds 200.
    Actor* pMedic = Make("medic", 1000, 1000, 1);
    Actor* pTarget = Make("patient", 1100, 1000, 1);
    ASSERT_TRUE(pMedic && pTarget);
    // 200 of 400 hull leaves 200 missing, which is less than the 300 the relief could heal, so the
    // missing health is what counts for the target.
    pTarget->SetHealth(Fx(200));
    Global("m", pMedic);
    Global("t", pTarget);
    m_pMap->SetLogicTime(Fx(10));
    // Medic and target: 400 against 320 - 40 = 280.
    Lua("rec.two = actors.Unit.ConsiderRelief(_ACTORS[m], _ACTORS[t])");
    EXPECT_EQ(Rec("two"), "true");
    fixp kUntil;
    ASSERT_TRUE(pTarget->GetVar(K("dont_relief"), kUntil));
    // The hold runs to 14: the call's time of 10 plus 4, one more than the relief's duration of 3.
    EXPECT_EQ(kUntil.m_xValue, Fx(14));
    // Both are now held off until 14: nobody counts, 0 against 320.
    Lua("rec.again = actors.Unit.ConsiderRelief(_ACTORS[m], _ACTORS[t])");
    EXPECT_EQ(Rec("again"), "nil");
    // Alone (the medic's own hold set back beyond its reach): 200 against 300.
    End(pMedic);
    // The new medic stands about 2760 from the target, far outside its relief radius of 500, so it
    // does not count itself and the target's 200 stands alone.
    Actor* pFar = Make("medic", 3000, 3000, 1);
    ASSERT_NE(pFar, nullptr);
    Global("f", pFar);
    // Time 20 is past the target's hold at 14. The refusal below therefore comes from the crowd
    // rule and not from the hold.
    m_pMap->SetLogicTime(Fx(20));
    Lua("rec.one = actors.Unit.ConsiderRelief(_ACTORS[f], _ACTORS[t])");
    EXPECT_EQ(Rec("one"), "nil");
}

// A draw is taken modulo 101 and the eleven remainders 90 to 100 ask for any free point. Of the
// scripted draws, 191 - 101 = 90 falls in that range and 291 - 202 = 89 falls just short of it.
TEST_F(UnitScriptRepairersTest, RepairSpotsAreAnyFreeOneForElevenDrawsInAHundredAndOneElseTheNearest)
{
    Actor* pUnit = Make("robot", 1000, 1000, 1);
    Actor* pTarget = Make("patient", 1200, 1000, 1);
    ASSERT_TRUE(pUnit && pTarget);
    Global("u", pUnit);
    Global("t", pTarget);
    RecordingRefPoints kPoints;
    // The recorder is a local object, so it must be taken out again before the test returns, or
    // the global would point at a dead object.
    RefPoints::SetCurrent(&kPoints);
    ScriptedRandom kRandom;
    // 90 and 191 (= 90 mod 101) take any; 89 and 100 + 101 x 2 + 89 the nearest.
    kRandom.m_Values = {90, 89, 191, 291};
    m_pMap->ScriptRandom(&kRandom);
    // Each round appends "x,y,z/index " to rec.s. As the recorder finds nothing, each answer must
    // be the zero point with index 0, and not nil, which would make the indexing of p fail.
    for (int i = 0; i < 4; ++i)
        Lua("local p, i = actors.Unit.FindRepairSpot(_ACTORS[u], _ACTORS[t]); "
            "rec.s = (rec.s or '') .. p.x .. ',' .. p.y .. ',' .. p.z .. '/' .. i .. ' '");
    // Index 0 means no point was taken, so this call must not reach Release; the one for index 3
    // must. The expected record therefore ends in a single "release3:repair ".
    Lua("actors.Unit.UnlockRepairSpot(_ACTORS[u], _ACTORS[t], 0)");
    Lua("actors.Unit.UnlockRepairSpot(_ACTORS[u], _ACTORS[t], 3)");
    RefPoints::SetCurrent(nullptr);
    EXPECT_EQ(kRandom.m_iDraws, 4);
    EXPECT_EQ(kPoints.m_strCalls, "any:repair nearest:repair any:repair nearest:repair release3:repair ");
    EXPECT_EQ(Rec("s"), "0,0,0/0 0,0,0/0 0,0,0/0 0,0,0/0 ");
    // A target that is no actor: nothing, and no draw.
    Lua("rec.n = select('#', actors.Unit.FindRepairSpot(_ACTORS[u], 424242))");
    // select('#') counts the returned values, which tells returning nothing from returning a nil.
    EXPECT_EQ(Rec("n"), "0");
    EXPECT_EQ(kRandom.m_iDraws, 4);
}

TEST_F(UnitScriptRepairersTest, TheSurgeonHealsANeedyAllyElseFightsTheNearestEnemy)
{
    // From the surgeon the ally is 200 away, the near enemy 400 and the far one 700, so a choice
    // by distance alone would differ from the expected answers about the ally and the current
    // enemy.
    Actor* pSurgeon = Make("medic", 1000, 1000, 1);
    Actor* pAlly = Make("patient", 1200, 1000, 1);
    Actor* pNear = Make("robot", 1400, 1000, 2);
    Actor* pFar = Make("robot", 1000, 1700, 2);
    ASSERT_TRUE(pSurgeon && pAlly && pNear && pFar);
    Global("s", pSurgeon);
    Global("far", pFar);
    // Anchor point, anchor actor, leash, enemy range, heal range, current, keep, threshold.
    const std::string strCall = "local t = actors.Unit.FindSurgeonTarget(_ACTORS[s], {1000, 1000, 0}, nil, 200, 0, "
                                "600, CURRENT, 0, 50); rec.h = t and t.h or 'none'";
    // Puts the current target into a copy of the call. The template keeps its 7-letter placeholder
    // for the next use.
    auto Answer = [&](const char* pszCurrent) {
        std::string s = strCall;
        s.replace(s.find("CURRENT"), 7, pszCurrent);
        Lua(s);
        return Rec("h");
    };
    EXPECT_EQ(Answer("nil"), std::to_string(pNear->GetHandle())) << "nobody to heal: the nearest enemy";
    // 200 of 400 is a need of exactly 50, so this also pins that a need equal to the threshold is
    // enough.
    pAlly->SetHealth(Fx(200));
    EXPECT_EQ(Answer("nil"), std::to_string(pAlly->GetHandle())) << "half its health gone: need 50";
    // The ally still needs healing and another enemy is nearer, yet the current target is kept.
    EXPECT_EQ(Answer("_ACTORS[far]"), std::to_string(pFar->GetHandle())) << "a current enemy stays";
    pAlly->SetHealth(Fx(300));
    EXPECT_EQ(Answer("nil"), std::to_string(pNear->GetHandle())) << "need 25 below the threshold";
}

TEST_F(UnitScriptRepairersTest, FullRestorationWaitsForQuietAndAHurtAlly)
{
    Actor* pHealer = Make("medic", 1000, 1000, 1);
    Actor* pAlly = Make("patient", 1200, 1000, 1);
    ASSERT_TRUE(pHealer && pAlly);
    Global("h", pHealer);
    // Collecting the results in a table separates three outcomes: no result gives "none", while
    // false and true are printed as they are.
    const std::string strCall =
        "local t = {actors.Unit.CheckFullRestorationAbility(_ACTORS[h], {range = 600, no_damage_time = 5})}; "
        "rec.r = #t == 0 and 'none' or tostring(t[1])";
    m_pMap->SetLogicTime(Fx(100));
    Lua(strCall);
    EXPECT_EQ(Rec("r"), "false") << "everyone whole";
    // Setting the health directly does not count as recent damage: the time is still 100, and the
    // answer turns true at once despite the required 5 of quiet.
    pAlly->SetHealth(Fx(300));
    Lua(strCall);
    EXPECT_EQ(Rec("r"), "true");
    // The enemy stands 400 from the healer, inside the range of 600, and the ally is still hurt,
    // so its presence is the one thing that changed.
    Actor* pEnemy = Make("robot", 1400, 1000, 2);
    ASSERT_NE(pEnemy, nullptr);
    Lua(strCall);
    EXPECT_EQ(Rec("r"), "none") << "an enemy in range";
    // With the enemy removed the answer must return to true, which shows that the refusal leaves
    // no lasting mark.
    End(pEnemy);
    Lua(strCall);
    EXPECT_EQ(Rec("r"), "true");
}

TEST_F(UnitScriptRepairersTest, TheSurgeonFollowsItsPrimaryTargetElseTheNearestHealableFighter)
{
    // Each nearer candidate fails for one reason: the enemy at 50 by faction, the villager at 100
    // as a civilian, the robot at 150 by its missing tag. That leaves the patients at 400 and 600.
    Actor* pSurgeon = Make("medic", 1000, 1000, 1);
    Actor* pVillager = Make("villager", 1100, 1000, 1);   // nearest, but a civilian
    Actor* pRobot = Make("robot", 1150, 1000, 1);         // no organic tag
    Actor* pFar = Make("patient", 1600, 1000, 1);
    Actor* pNear = Make("patient", 1000, 1400, 1);
    Actor* pEnemy = Make("patient", 1050, 1000, 2);
    ASSERT_TRUE(pSurgeon && pVillager && pRobot && pFar && pNear && pEnemy);
    Global("s", pSurgeon);
    const std::string strCall = "local t = actors.Unit.FindSurgeonAIFollowTarget(_ACTORS[s]); rec.h = t and t.h or 'none'";
    Lua(strCall);
    EXPECT_EQ(Rec("h"), std::to_string(pNear->GetHandle()));
    // The name "self" resolves to the surgeon, which the search by distance did not pick, so the
    // answer can come only from the variable.
    pSurgeon->SetVar(K("primary_target"), str(CQString("self")));
    Lua(strCall);
    EXPECT_EQ(Rec("h"), std::to_string(pSurgeon->GetHandle())) << "a named primary target comes first";
    End(pNear);
    // A name that matches nobody falls back to the search instead of giving no target. With the
    // nearer patient gone, the one at 600 is left.
    pSurgeon->SetVar(K("primary_target"), str(CQString("nobody_by_that_name")));
    Lua(strCall);
    EXPECT_EQ(Rec("h"), std::to_string(pFar->GetHandle()));
}
