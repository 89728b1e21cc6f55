// What a mob asks of its script: "despawn_prg" before it leaves, and
// "onEnemySeen" / "onNoEnemiesInSight" as its target list fills and empties;
// and the "NET" line of a respawn.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Src/Common/World/NetDebugOptions.h"
#include "Src/Game/Actors/Mob.h"
#include "Src/Game/Actors/TargetList.h"
#include "Src/Game/Weapons/DamageInfo.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarList.h"
#include "tests/Game/Script/ScriptedActorFixture.h"
#include "tests/TestLogChannel.h"

namespace
{
// Filled by MobCaptureNetLine while that function is installed as the console printer. It lives at
// file level because the hook is a plain function pointer and cannot carry a target of its own.
std::vector<std::string> s_vecMobNetLines;
void MobCaptureNetLine(const char* pszLine)
{
    s_vecMobNetLines.push_back(pszLine);
}

// Runs mobs against stub Lua programs whose callbacks only count in the global table "rec". A test
// empties "rec", drives the mob, then reads the counters back as text through Rec.
class MobScriptCallsTest : public ScriptedActorFixture
{
protected:
    void SetUp() override
    {
        ScriptedActorFixture::SetUp();
        // Each counter starts as nil and is raised by its callback, so "nil" means the callback
        // never ran and "1" that it ran exactly once. StayHere also returns rec.stay, so a test
        // changes the answer by assigning that field, without redefining the function.
        Lua("function actors.Actor.PrgIdle(self) self:Sleep() end"
            " function actors.Actor.PrgCombat(self) self:Sleep() end"
            " function actors.Actor.onEnemySeen(self) rec.seen = (rec.seen or 0) + 1 end"
            " function actors.Actor.onNoEnemiesInSight(self) rec.lost = (rec.lost or 0) + 1 end"
            " function actors.Actor.StayHere(self) rec.asked = (rec.asked or 0) + 1; return rec.stay end");
    }
    Mob* MakeMob(double x, double y)
    {
        return Mob::DynamicCast(Make("hunter", x, y, 1));
    }
    // The reference taken here keeps the damage object alive throughout TakeDamage, whatever
    // references the victim takes and drops meanwhile.
    static void Kill(Actor& kVictim)
    {
        TDamageInfo* pDamage = new TDamageInfo(nullptr, Fx(1000), CQSID(), nullptr);
        pDamage->AddRef();
        kVictim.TakeDamage(pDamage);
        pDamage->Release();
    }
    // Both phases of one step for the mob; the phase-2 result when it asks
    // to go, else the phase-3 one.
    int32_t Step(Mob& kMob, double dTime)
    {
        // The map's clock is moved first and to the same time as the argument, so code that reads
        // either one sees the same moment.
        m_pMap->SetLogicTime(Fx(dTime));
        const int32_t iResult = kMob.UpdatePhase2(Fx(dTime));
        return iResult >= 4 ? iResult : kMob.UpdatePhase3(Fx(dTime));
    }
};
}  // namespace

TEST_F(MobScriptCallsTest, TheMobsScriptHearsOfEnemiesComingAndGoing)
{
    struct TCase
    {
        const char* m_pszProgram;
        bool m_bEnemy;
        const char* m_pszSeen;
        const char* m_pszLost;
    };
    // Only a change is reported. An idle mob with an enemy gets one "seen", a fighting mob with an
    // empty list gets one "lost", and the two combinations that already fit together call nothing.
    const std::vector<TCase> vecCases = {
        {"PrgIdle", true, "1", "nil"},
        {"PrgIdle", false, "nil", "nil"},
        {"PrgCombat", false, "nil", "1"},
        {"PrgCombat", true, "nil", "nil"},
    };
    double dNow = 0;
    for (const TCase& kCase : vecCases) {
        SCOPED_TRACE(std::string(kCase.m_pszProgram) + (kCase.m_bEnemy ? " with an enemy" : " alone"));
        Lua("rec = {}");
        Mob* pMob = MakeMob(1000, 1000);
        ASSERT_NE(pMob, nullptr);
        Actor* pEnemy = kCase.m_bEnemy ? Make("walker", 1400, 1000, 2) : nullptr;
        pMob->RunProgram(CQSID(kCase.m_pszProgram, true), nullptr);
        // The clock runs on across the cases, at 5, 10, 15 and 20 s, and never goes back for a
        // later mob.
        dNow += 5;
        m_pMap->SetLogicTime(Fx(dNow));
        pMob->UpdateTargets();
        ASSERT_NE(pMob->GetTargetList(false), nullptr);
        // Checks the list itself first, so that a wrong counter below cannot be mistaken for an
        // enemy that was not found.
        EXPECT_EQ(pMob->GetTargetList(false)->GetEnemies().empty(), !kCase.m_bEnemy);
        EXPECT_EQ(Rec("seen"), kCase.m_pszSeen);
        EXPECT_EQ(Rec("lost"), kCase.m_pszLost);
        // Both are removed because the next case places its mob at the same spot and must not find
        // this enemy there.
        if (pEnemy)
            End(pEnemy);
        End(pMob);
    }
    // A dead mob asks nothing.
    Lua("rec = {}");
    Mob* pMob = MakeMob(1000, 1000);
    ASSERT_NE(pMob, nullptr);
    pMob->RunProgram(CQSID("PrgCombat", true), nullptr);
    // The setup is that of the third case, which gave one "lost" call, so the dead bit alone
    // accounts for the silence. Setting the bit directly also avoids running the rest of a death.
    pMob->SetStateBits(pMob->GetStateBits() | uint32_t(CMapObject::STATE_DEAD));
    m_pMap->SetLogicTime(Fx(dNow + 5));
    pMob->UpdateTargets();
    EXPECT_EQ(Rec("lost"), "nil");
    // The bit is taken off again so that the fixture tears down a mob in its usual state.
    pMob->SetStateBits(pMob->GetStateBits() & ~uint32_t(CMapObject::STATE_DEAD));
}

TEST_F(MobScriptCallsTest, TheDespawnProgramMayKeepTheMobForGood)
{
    struct TCase
    {
        const char* m_pszStay;  // what "StayHere" answers
        bool m_bLeaves;
    };
    // Lua treats only nil and false as untrue. The number 0 is true, so a program that answers 0
    // keeps the mob just as true does.
    const std::vector<TCase> vecCases = {{"nil", true}, {"false", true}, {"true", false}, {"0", false}};
    for (const TCase& kCase : vecCases) {
        SCOPED_TRACE(kCase.m_pszStay);
        Lua(std::string("rec = { stay = ") + kCase.m_pszStay + " }");
        Mob* pMob = MakeMob(1000, 1000);
        ASSERT_NE(pMob, nullptr);
        pMob->SetVar(K("despawn_min_time"), fixp(Fx(1)));
        pMob->SetVar(K("despawn_prg"), str(CQString("StayHere")));
        // With a spawn time of 0 the mob's age equals the clock: at 2 s it is past its
        // despawn_min_time of 1, so the first step already asks the program.
        pMob->SetSpawnTime(Fx(0));
        pMob->RunProgram(CQSID("PrgIdle", true), nullptr);
        EXPECT_EQ(Step(*pMob, 2) == 4, kCase.m_bLeaves);
        EXPECT_EQ(Rec("asked"), "1");
        if (!kCase.m_bLeaves) {
            // Refused once, it is never asked again.
            Lua("rec.stay = nil");
            // The answer is now nil, which would let the mob go if it were asked. Staying, with
            // the counter still at 1, shows that the refusal itself is remembered.
            EXPECT_LT(Step(*pMob, 3), 4);
            EXPECT_EQ(Rec("asked"), "1");
        }
        End(pMob);
    }
    // Without a running program there is nothing to ask: the mob leaves.
    Mob* pMob = MakeMob(1000, 1000);
    ASSERT_NE(pMob, nullptr);
    pMob->SetVar(K("despawn_min_time"), fixp(Fx(1)));
    pMob->SetVar(K("despawn_prg"), str(CQString("StayHere")));
    pMob->SetSpawnTime(Fx(0));
    EXPECT_EQ(Step(*pMob, 4), 4);
}

TEST_F(MobScriptCallsTest, ARespawnWritesItsNetLine)
{
    // The printer is shared by the whole process, so the old one is kept here and put back at the
    // end.
    TLogConsolePrint pfnOld = LogSetConsolePrint(MobCaptureNetLine);
    TestLogChannel kChannel("NET", "mob_net.log", true);
    SetNetDebugOption(NETDEBUG_DESTROY_LOGS, true);
    s_vecMobNetLines.clear();
    // Picks out the respawn lines by the log's own spelling, "Repawn", so that other captured
    // lines do not affect the comparison.
    auto respawned = [] {
        std::vector<std::string> vecLines;
        for (const std::string& s : s_vecMobNetLines)
            if (s.find("Repawn") != std::string::npos)
                vecLines.push_back(s);
        return vecLines;
    };
    struct TCase
    {
        const char* m_pszSync;
        const char* m_pszKind;
    };
    // The line names "normal" while the respawn waits for its group, else
    // "reanimate".
    const std::vector<TCase> vecCases = {{"", "reanimate"}, {"nobody", "normal"}};
    for (const TCase& kCase : vecCases) {
        SCOPED_TRACE(kCase.m_pszSync);
        s_vecMobNetLines.clear();
        Mob* pMob = MakeMob(1000, 1000);
        ASSERT_NE(pMob, nullptr);
        // Placed as the map file places it, so that a placeholder can come back.
        CQVarList* pTree = new CQVarList;
        pTree->AddRef();
        pTree->SetVar(K("ID"), str(CQString("hunter")));
        pTree->SetVar(K("x"), fixp(Fx(1000)));
        pTree->SetVar(K("y"), fixp(Fx(1000)));
        CQVarObjectPtr spVars = pTree->GetChild(K("$vars"), true);
        spVars->SetVar(K("respawn_min_time"), fixp(Fx(5)));
        if (*kCase.m_pszSync)
            spVars->SetVar(K("respawn_sync"), str(CQString(kCase.m_pszSync)));
        // The mob is taken out of its patch list before the load and attached again afterwards, so
        // that it is filed once, at its loaded position.
        CMapObject::RemoveFromPatchList(*pMob);
        pMob->LoadVars(*pTree);
        pMob->AttachToPatchNode();
        pTree->Release();
        // Read before the kill, because the placeholder takes this handle over and the dead mob no
        // longer answers to it.
        const uint32_t hMob = pMob->CMapObject::GetHandle();
        m_pMap->SetLogicTime(Fx(10));
        Kill(*pMob);
        Mob* pPlace = Mob::DynamicCast(FindObjectByID(hMob));
        ASSERT_NE(pPlace, nullptr);
        ASSERT_NE(pPlace, pMob);
        // Death at 10 s plus a respawn_min_time of 5 gives 15 s, the first moment the placeholder
        // may stand up and the time printed in the line.
        Step(*pPlace, 15);
        ASSERT_TRUE(pPlace->IsActive());
        const std::string strExpected =
            "NET: [15.000000] Repawn: hunter(" + std::to_string(hMob) + "), " + kCase.m_pszKind + "\r\n";
        // Comparing the whole list also shows that the line is written once and not repeated by
        // either phase.
        EXPECT_EQ(respawned(), std::vector<std::string>{strExpected});
    }
    // Off, the line is not written.
    SetNetDebugOption(NETDEBUG_DESTROY_LOGS, false);
    s_vecMobNetLines.clear();
    Mob* pMob = MakeMob(1000, 1000);
    ASSERT_NE(pMob, nullptr);
    pMob->SetStateBits(pMob->GetStateBits() | uint32_t(CMapObject::STATE_DEAD));
    // Respawn is called directly, so no placeholder or waiting time is needed to reach the place
    // where the line would be written.
    pMob->Respawn(pMob->GetPosition());
    EXPECT_TRUE(respawned().empty());
    kChannel.Close();
    LogSetConsolePrint(pfnOld);
}
