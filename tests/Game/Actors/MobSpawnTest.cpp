// A mob's life on the map: templates spawn copies on their interval and
// limits, synchronised templates spawn in one step, a killed or despawned
// mob leaves a placeholder that keeps its handle and stands again at home,
// and copies never come back.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <cstring>

#include <string>
#include <utility>
#include <vector>

#include "Src/Common/Controllers/CCondition.h"
#include "Src/Common/Controllers/ConditionsController.h"
#include "Src/Common/Map/MapNamedThings.h"
#include "Src/Game/Actors/Mob.h"
#include "Src/Game/Actors/TargetList.h"
#include "Src/Game/Missions/Checkpoint.h"
#include "Src/Game/Missions/MapCheckpointWorld.h"
#include "Src/Game/Missions/condition.h"
#include "Src/Game/Weapons/DamageInfo.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarList.h"
#include "library/script/TScriptReg.h"
#include "tests/DeterminismRecord.h"
#include "tests/Game/Actors/ActorFixture.h"

namespace
{
using TMobNumbers = std::vector<std::pair<const char*, double>>;
using TMobTexts = std::vector<std::pair<const char*, const char*>>;

// Places mobs from variable trees, drives them through simulation steps by hand and looks up who
// holds a handle. A handle outlives the mob it was given to: on a death or despawn it can pass to
// a placeholder. Tests therefore note the handle before the event and use ByHandle afterwards,
// while the old pointer still means the corpse or the departing mob.
class MobSpawnTest : public ActorFixture
{
protected:
    // A placement as the map file gives it: position, faction and variables.
    Mob* Place(double x, double y, const TMobNumbers& vecNumbers, const TMobTexts& vecTexts = {}, double dSize = 0,
               bool bAnimal = false)
    {
        CQVarList* pTree = new CQVarList;
        pTree->AddRef();
        pTree->SetVar(K("ID"), str(CQString("critter")));
        pTree->SetVar(K("x"), fixp(Fx(x)));
        pTree->SetVar(K("y"), fixp(Fx(y)));
        CQVarObjectPtr spVars = pTree->GetChild(K("$vars"), true);
        // Placed mobs share faction 1 unless a test gives its own "faction" number or calls
        // SetFaction later.
        spVars->SetVar(K("faction"), int_(1));
        for (const auto& kNumber : vecNumbers)
            spVars->SetVar(K(kNumber.first), fixp(Fx(kNumber.second)));
        for (const auto& kText : vecTexts)
            spVars->SetVar(K(kText.first), str(CQString(kText.second)));
        // The tag goes into a "tags" child beside "$vars", not among the mob's variables.
        if (bAnimal)
            pTree->GetChild(K("tags"), true)->SetVar(K("animal"), int_(1));
        // Created without being started, so that the variables, the patch and the size are all in
        // place when Start runs below.
        CMapObject* pMade = CMapObject::Create(K("critter"), Vec3{Fx(x), Fx(y), Fx(0)}, 1, nullptr, "", nullptr,
                                               CMapObject::CREATE_NO_START);
        Mob* pMob = Mob::DynamicCast(pMade);
        if (pMob) {
            // This reference belongs to the entry in m_Actors, which lets a test keep using the
            // pointer after the mob has died.
            pMob->AddRef();
            m_Actors.push_back(pMob);
            // Loaded as the map file loads it (the load files it in its patch).
            CMapObject::RemoveFromPatchList(*pMob);
            pMob->LoadVars(*pTree);
            pMob->AttachToPatchNode();
            // Sizes count in distances between mobs. With the default of 0, the gap between two
            // mobs is the distance between their centres.
            pMob->SetSize(Fx(dSize));
            pMob->Start();
        }
        pTree->Release();
        return pMob;
    }
    // The death is complete when this returns: tests look up the placeholder and the corpse's new
    // handle straight away, with no step in between.
    static void Kill(Actor& kVictim)
    {
        TDamageInfo* pDamage = new TDamageInfo(nullptr, Fx(1000), CQSID(), nullptr);
        pDamage->AddRef();
        kVictim.TakeDamage(pDamage);
        pDamage->Release();
    }
    // One simulation step of the given mobs: every phase 2, then every phase 3.
    std::vector<int32_t> Step(double dTime, const std::vector<Mob*>& vecMobs)
    {
        // The two loops must stay separate. As every mob finishes phase 2 before the first phase 3
        // starts, mobs that depend on each other, such as synchronised templates, can be stepped
        // together in one call.
        m_pMap->SetLogicTime(Fx(dTime));
        std::vector<int32_t> vecResults;
        for (Mob* pMob : vecMobs)
            vecResults.push_back(pMob->UpdatePhase2(Fx(dTime)));
        // A phase-2 result of 4 or more means the mob is leaving, so its phase 3 is skipped and
        // that result is what the test sees.
        for (size_t i = 0; i < vecMobs.size(); ++i)
            if (vecResults[i] < 4)
                vecResults[i] = vecMobs[i]->UpdatePhase3(Fx(dTime));
        return vecResults;
    }
    // Gives the present holder of the handle, which after a death may be the placeholder rather
    // than the mob first placed.
    static Mob* ByHandle(uint32_t h) { return Mob::DynamicCast(FindObjectByID(h)); }
};
}  // namespace

TEST_F(MobSpawnTest, ATemplateSpawnsOnItsIntervalUpToItsLimits)
{
    struct TCase
    {
        TMobNumbers m_vecVars;
        std::vector<double> m_vecSpawnTimes;  // worked by hand over 0 .. 95 s in half-second steps
    };
    // In the first case the next spawn would fall at 120 s, past the end of the run. In the last,
    // the copy of 40 s is still alive at 70 s, when the interval is up again, so nothing follows
    // it.
    const std::vector<TCase> vecCases = {
        {{{"spawn_min_interval", 30}}, {0, 30, 60, 90}},
        {{{"spawn_min_interval", 30}, {"spawn_max_times", 2}}, {0, 30}},
        // One alive at once: the second copy waits for the first to die at 39.5 s
        // and is still alive when the next interval is up.
        {{{"spawn_min_interval", 30}, {"spawn_max_alive", 1}}, {0, 40}},
    };
    for (const TCase& kCase : vecCases) {
        Mob* pTemplate = Place(1000, 1000, kCase.m_vecVars);
        ASSERT_NE(pTemplate, nullptr);
        // Having a spawn interval turns the placement into a template. It counts as dead itself,
        // and only its copies become active.
        EXPECT_TRUE(pTemplate->IsTemplate());
        EXPECT_TRUE(pTemplate->IsDead());
        std::vector<double> vecSpawned;
        // Steps 0 to 190 cover 0 to 95 s. The half-second pace matches the time a template waits
        // between two spawn checks, so a spawn is noticed in the step where it falls due.
        for (int iHalf = 0; iHalf <= 190; ++iHalf) {
            const double dNow = iHalf * 0.5;
            // A dead copy stays in this list, so a longer list after the step means a new copy and
            // nothing else.
            const size_t nBefore = pTemplate->GetCoSpawns().size();
            Step(dNow, {pTemplate});
            if (pTemplate->GetCoSpawns().size() > nBefore)
                vecSpawned.push_back(dNow);
            // The kill comes after the step at 39.5 s, so the template can react at 40 s at the
            // earliest. It happens in all three cases: in the second it shows that a death does
            // not give back one of the two permitted spawns.
            if (iHalf == 79 && !pTemplate->GetCoSpawns().empty()) {
                // At 39.5 s the first copy dies.
                Mob* pFirst = ByHandle(pTemplate->GetCoSpawns().front());
                ASSERT_NE(pFirst, nullptr);
                Kill(*pFirst);
            }
        }
        EXPECT_EQ(vecSpawned, kCase.m_vecSpawnTimes);
        // The count covers every copy made, including the one killed on the way.
        EXPECT_EQ(pTemplate->GetSpawnCount(), static_cast<int32_t>(kCase.m_vecSpawnTimes.size()));
        ASSERT_FALSE(pTemplate->GetCoSpawns().empty());
        // The last copy is examined because the first one was killed above.
        Mob* pCopy = ByHandle(pTemplate->GetCoSpawns().back());
        ASSERT_NE(pCopy, nullptr);
        EXPECT_FALSE(pCopy->IsTemplate());
        EXPECT_TRUE(pCopy->IsActive());
        EXPECT_EQ(pCopy->GetPosition().x, Fx(1000));
        EXPECT_EQ(pCopy->GetPosition().y, Fx(1000));
    }
}

TEST_F(MobSpawnTest, ACopyNeverComesBack)
{
    // The template is given a respawn time on purpose: without it, a copy that cannot respawn
    // would prove nothing.
    Mob* pTemplate = Place(1000, 1000, {{"spawn_min_interval", 30}, {"respawn_min_time", 5}});
    ASSERT_NE(pTemplate, nullptr);
    Step(0, {pTemplate});
    ASSERT_EQ(pTemplate->GetCoSpawns().size(), 1u);
    const uint32_t hCopy = pTemplate->GetCoSpawns().front();
    Mob* pCopy = ByHandle(hCopy);
    ASSERT_NE(pCopy, nullptr);
    EXPECT_FALSE(pCopy->CanRespawn());
    Kill(*pCopy);
    // No placeholder took the handle; the corpse has one of its own.
    EXPECT_TRUE(pCopy->IsDead());
    // Looked up by handle and not through the pointer, since pCopy still points to the corpse,
    // which exists under another handle.
    EXPECT_EQ(FindObjectByID(hCopy), nullptr);
    EXPECT_EQ(pCopy->GetReplacement(), nullptr);
}

TEST_F(MobSpawnTest, SynchronisedTemplatesSpawnInOneStep)
{
    Mob* pFirst = Place(1000, 1000, {{"spawn_min_interval", 30}}, {{"spawn_sync", "brood"}});
    Mob* pSecond = Place(2000, 1000, {{"spawn_min_interval", 30}}, {{"spawn_sync", "brood"}});
    ASSERT_TRUE(pFirst && pSecond);
    // The group lists handles, so it can only be filled once both mobs are placed. It is handed to
    // the map and not deleted here.
    CNamedGroup* pGroup = new CNamedGroup;
    pGroup->SetVar(K("name"), str(CQString("brood")));
    pGroup->m_vecIds = {static_cast<int32_t>(pFirst->CMapObject::GetHandle()),
                        static_cast<int32_t>(pSecond->CMapObject::GetHandle())};
    m_pMap->GetNamedThings().AddNamedGroup(pGroup);
    // Only the first has evaluated: the second is not waiting yet.
    Step(0, {pFirst});
    // The interval has been met, but the template marks itself as waiting instead of spawning,
    // because the other member of "brood" has not come that far.
    EXPECT_TRUE(pFirst->IsSpawnWaiting());
    EXPECT_TRUE(pFirst->GetCoSpawns().empty());
    // The first is still waiting from the step before and the second becomes due now, so one step
    // gives each of them its copy.
    Step(1, {pFirst, pSecond});
    EXPECT_EQ(pFirst->GetCoSpawns().size(), 1u);
    EXPECT_EQ(pSecond->GetCoSpawns().size(), 1u);
    // A group that does not exist holds nothing back.
    Mob* pLone = Place(3000, 1000, {{"spawn_min_interval", 30}}, {{"spawn_sync", "nobody"}});
    ASSERT_NE(pLone, nullptr);
    Step(2, {pLone});
    EXPECT_EQ(pLone->GetCoSpawns().size(), 1u);
}

TEST_F(MobSpawnTest, AKilledMobStandsAgainAtHomeWithItsHandle)
{
    Mob* pMob = Place(1000, 1200, {{"respawn_min_time", 60}, {"respawn_max_times", 1}});
    ASSERT_NE(pMob, nullptr);
    ASSERT_TRUE(pMob->IsActive());
    const uint32_t hMob = pMob->CMapObject::GetHandle();
    // Moved away from home, so that the place of death and the place of return can be told apart
    // below.
    pMob->SetPos(Vec3{Fx(2500), Fx(2600), Fx(0)});
    m_pMap->SetLogicTime(Fx(10));
    Kill(*pMob);
    ASSERT_TRUE(pMob->IsDead());
    Mob* pPlace = ByHandle(hMob);
    ASSERT_NE(pPlace, nullptr);
    ASSERT_NE(pPlace, pMob);
    // The corpse stays an object in its own right under a new handle, while the old handle now
    // leads to the placeholder.
    EXPECT_NE(pMob->CMapObject::GetHandle(), hMob);
    EXPECT_EQ(pMob->GetReplacement(), pPlace);
    EXPECT_TRUE(pPlace->IsDead());
    EXPECT_FALSE(pPlace->IsStarted());
    EXPECT_EQ(pPlace->GetDeathTime(), Fx(10));
    // Until it stands up the placeholder rests where the mob died. Only the respawn takes it back
    // to the position of the placement, 1000 by 1200.
    EXPECT_EQ(pPlace->GetPosition().x, Fx(2500));

    // Death at 10 s plus 60 s gives 70 s, so the step half a second earlier must still find it
    // dead.
    EXPECT_LT(Step(69.5, {pPlace})[0], 4);
    EXPECT_TRUE(pPlace->IsDead());
    Step(70, {pPlace});
    EXPECT_TRUE(pPlace->IsActive());
    EXPECT_EQ(ByHandle(hMob), pPlace);
    // The count has moved to the placeholder and reaches the respawn_max_times of 1, which is why
    // the next death is final.
    EXPECT_EQ(pPlace->GetSpawnCount(), 1);
    EXPECT_EQ(pPlace->GetPosition().x, Fx(1000));
    EXPECT_EQ(pPlace->GetPosition().y, Fx(1200));

    // Its one respawn used, the second death makes no placeholder.
    Kill(*pPlace);
    EXPECT_TRUE(pPlace->IsDead());
    EXPECT_EQ(FindObjectByID(hMob), nullptr);
    EXPECT_EQ(pPlace->GetReplacement(), nullptr);
}

TEST_F(MobSpawnTest, TheReplacementIsResolvedByItsHandle)
{
    Mob* pMob = Place(1000, 1000, {{"respawn_min_time", 60}});
    ASSERT_NE(pMob, nullptr);
    const uint32_t hMob = pMob->CMapObject::GetHandle();
    Kill(*pMob);
    Mob* pPlace = ByHandle(hMob);
    ASSERT_NE(pPlace, nullptr);
    ASSERT_EQ(pMob->GetReplacement(), pPlace);
    // The placeholder goes from the map; the corpse no longer reaches it.
    pPlace->Done();
    // Place did not make this placeholder, so the test takes it off the map and deletes it by
    // hand.
    m_pMap->RemoveObject(pPlace);
    delete pPlace;
    // A pointer kept in the corpse would dangle here. Looking the handle up on each call gives
    // null once nothing holds it.
    EXPECT_EQ(pMob->GetReplacement(), nullptr);
}

TEST_F(MobSpawnTest, AMobDespawnsAfterItsTimeAndComesBack)
{
    Mob* pMob = Place(1000, 1000, {{"despawn_min_time", 20}, {"respawn_min_time", 5}});
    Mob* pStays = Place(2000, 1000, {});
    ASSERT_TRUE(pMob && pStays);
    const uint32_t hMob = pMob->CMapObject::GetHandle();
    // Without a despawn rule a mob never leaves.
    for (double dNow : {0.0, 19.5}) {
        const std::vector<int32_t> vecResults = Step(dNow, {pMob, pStays});
        EXPECT_LT(vecResults[0], 4) << dNow;
        EXPECT_LT(vecResults[1], 4) << dNow;
    }
    // Placed at 0 s with a despawn_min_time of 20, so 20 s is the first step at which it answers
    // 4.
    EXPECT_EQ(Step(20, {pMob})[0], 4);
    Mob* pPlace = ByHandle(hMob);
    ASSERT_NE(pPlace, nullptr);
    ASSERT_NE(pPlace, pMob);
    // Unlike a killed mob, whose corpse receives a new handle, a despawned one is left with handle
    // 0.
    EXPECT_EQ(pMob->CMapObject::GetHandle(), 0u);
    EXPECT_FALSE(pPlace->IsStarted());
    // Step only reports that the mob wants to leave. Taking it off the map is left to the caller.
    End(pMob);
    // The waiting time runs from the departure at 20 s, so 5 s later means 25 s.
    EXPECT_LT(Step(24.5, {pPlace})[0], 4);
    EXPECT_TRUE(pPlace->IsDead());
    Step(25, {pPlace});
    EXPECT_TRUE(pPlace->IsActive());
    EXPECT_EQ(pPlace->GetSpawnCount(), 1);
    EXPECT_LT(Step(40, {pStays})[0], 4);
}

TEST_F(MobSpawnTest, ADespawnedMobThatCannotReturnLeavesNoPlaceholder)
{
    Mob* pMob = Place(1000, 1000, {{"despawn_min_time", 20}});
    ASSERT_NE(pMob, nullptr);
    const uint32_t hMob = pMob->CMapObject::GetHandle();
    EXPECT_EQ(Step(20, {pMob})[0], 4);
    // With no way to return there is no placeholder, and the mob keeps its own handle until it is
    // removed. Compare the handle of 0 in the test above.
    EXPECT_EQ(ByHandle(hMob), pMob);
    End(pMob);
    EXPECT_EQ(FindObjectByID(hMob), nullptr);
}

TEST_F(MobSpawnTest, AHerdGathersWithinBothRadii)
{
    // Sizes 50, radii 1500 and 800: edges 1000 apart are beyond the smaller
    // radius, 700 apart within it.
    for (const double dEdges : {1000.0, 700.0}) {
        // The centres lie 100 + dEdges apart, and taking off the two sizes of 50 leaves dEdges.
        // For 700 the near mob stands at x = 1800, which is 800 from the other's centre.
        Mob* pNear = Place(1000 + 100 + dEdges, 1000, {{"co_spawns", 800}}, {}, 50);
        Mob* pGatherer = Place(1000, 1000, {{"co_spawns", 1500}}, {}, 50);
        ASSERT_TRUE(pNear && pGatherer);
        const uint32_t hNear = pNear->CMapObject::GetHandle();
        const uint32_t hGatherer = pGatherer->CMapObject::GetHandle();
        if (dEdges > 800) {
            EXPECT_TRUE(pGatherer->GetCoSpawns().empty());
            EXPECT_TRUE(pNear->GetCoSpawns().empty());
        } else {
            // The link is made on both sides, although the near mob was placed first and had
            // nobody to find at the time.
            EXPECT_EQ(pGatherer->GetCoSpawns(), std::vector<uint32_t>{hNear});
            EXPECT_EQ(pNear->GetCoSpawns(), std::vector<uint32_t>{hGatherer});
        }
        // Both are removed before the next round, which would otherwise gather them too.
        End(pGatherer);
        End(pNear);
    }
    // A mob that does not agree on the "animal" tag stays out of the herd.
    Mob* pBeast = Place(1000, 3000, {}, {}, 50, true);
    Mob* pOther = Place(1300, 3000, {}, {}, 50);
    ASSERT_TRUE(pBeast && pOther);
    EXPECT_TRUE(pOther->GetCoSpawns().empty());
    EXPECT_TRUE(pBeast->GetCoSpawns().empty());
}

TEST_F(MobSpawnTest, AnAttackerBecomesTheEnemyOfTheHerdAndItsNeighbours)
{
    Mob* pVictim = Place(1000, 1000, {});
    Mob* pFarMate = Place(6000, 1000, {});
    Mob* pNeighbour = Place(1500, 1000, {});
    Mob* pBeast = Place(1600, 1000, {}, {}, 0, true);
    Mob* pFarStranger = Place(1000, 2500, {});
    Actor* pAttacker = Make("walker", 3000, 3000, 2);
    ASSERT_TRUE(pVictim && pFarMate && pNeighbour && pBeast && pFarStranger && pAttacker);
    // Passing true creates the list. All five need one beforehand, because the lambda below asks
    // with false and uses the result unchecked.
    for (Mob* pMob : {pVictim, pFarMate, pNeighbour, pBeast, pFarStranger})
        ASSERT_NE(pMob->GetTargetList(true), nullptr);
    // Overwrites the links made by the placements. The herd is now only the mate 5000 away, so the
    // neighbour 500 away can be reached by nearness alone.
    pVictim->GetCoSpawns() = {pFarMate->CMapObject::GetHandle()};
    const uint32_t hAttacker = pAttacker->CMapObject::GetHandle();
    // Gives -1 for an attacker that is not in the list, a value no real expiry here can take.
    auto expiry = [hAttacker](Mob* pMob) {
        TTargetEntry* pEntry = pMob->GetTargetList(false)->FindEnemy(hAttacker);
        return pEntry ? FixpToDouble(pEntry->m_fExpire) : -1.0;
    };

    m_pMap->SetLogicTime(Fx(10));
    EXPECT_TRUE(pVictim->RememberAttacker(pAttacker, Fx(500), Fx(2000), Fx(5)));
    // Remembered at 10 s for 5 s. The victim, its distant mate and the neighbour all receive the
    // same expiry.
    EXPECT_DOUBLE_EQ(expiry(pVictim), 15.0);
    EXPECT_DOUBLE_EQ(expiry(pFarMate), 15.0);
    EXPECT_DOUBLE_EQ(expiry(pNeighbour), 15.0);
    EXPECT_EQ(expiry(pBeast), -1.0);
    EXPECT_EQ(expiry(pFarStranger), -1.0);

    // Known until 15: at 10.5 the new expiry (15.5) is within a second of it.
    m_pMap->SetLogicTime(Fx(10.5));
    // The result tells whether anything was recorded. False leaves the entry as it was, so
    // frequent hits do not renew it and spread it each time.
    EXPECT_FALSE(pVictim->RememberAttacker(pAttacker, Fx(500), Fx(2000), Fx(5)));
    EXPECT_DOUBLE_EQ(expiry(pVictim), 15.0);
    m_pMap->SetLogicTime(Fx(11.5));
    // The new expiry of 16.5 is 1.5 s past the old one, enough to renew it for the victim and the
    // others alike.
    EXPECT_TRUE(pVictim->RememberAttacker(pAttacker, Fx(500), Fx(2000), Fx(5)));
    EXPECT_DOUBLE_EQ(expiry(pVictim), 16.5);
    EXPECT_DOUBLE_EQ(expiry(pNeighbour), 16.5);
}

TEST_F(MobSpawnTest, AForcedSpawnCheckIsNotHeldBackHalfASecond)
{
    lua_State* L = luaL_newstate();
    // Takes the real function out of the script registration table by name and gives it to a bare
    // Lua state, so the test runs the binding that scripts use without loading the rest. Records
    // without a name are skipped.
    const CQScriptRegTable& kTable = GetScriptRegTable();
    for (int i = 0; i < kTable.GetCount(); i++) {
        const TScriptReg* pRecord = kTable.GetAt(i);
        if (pRecord->m_pszName && std::strcmp(pRecord->m_pszName, "ForceSpawnCheck") == 0)
            lua_register(L, "ForceSpawnCheck", pRecord->m_pfnFunction);
    }
    Mob* pTemplate = Place(1000, 1000, {{"spawn_min_interval", 5}, {"spawn_max_alive", 1}});
    ASSERT_NE(pTemplate, nullptr);
    Step(0, {pTemplate});
    ASSERT_EQ(pTemplate->GetCoSpawns().size(), 1u);
    // The copy is alive, so the limit of one refuses a spawn, but the check has taken place and
    // starts the half-second pause.
    Step(10, {pTemplate});
    Mob* pCopy = ByHandle(pTemplate->GetCoSpawns().front());
    ASSERT_NE(pCopy, nullptr);
    Kill(*pCopy);
    // The check at 10 s holds the next one back until 10.5 s.
    Step(10.2, {pTemplate});
    EXPECT_EQ(pTemplate->GetCoSpawns().size(), 1u);
    // The script refers to the template by its handle, passed as an integer.
    lua_pushinteger(L, static_cast<lua_Integer>(pTemplate->CMapObject::GetHandle()));
    lua_setglobal(L, "t");
    ASSERT_EQ(luaL_dostring(L, "ForceSpawnCheck(t)"), 0) << lua_tostring(L, -1);
    // At 10.3 s the pause would still hold until 10.5 s, so the second copy can only come from the
    // forced check.
    Step(10.3, {pTemplate});
    EXPECT_EQ(pTemplate->GetCoSpawns().size(), 2u);
    lua_close(L);
}

TEST_F(MobSpawnTest, ADeadMobIsReanimatedBesideAHerdMate)
{
    m_pMap->BuildNavMesh(false);
    // Only a reanimation time is given and no respawn_min_time, so the mob can come back solely
    // beside a herd mate.
    Mob* pMob = Place(1000, 1000, {{"respawn_min_reanimate_time", 20}}, {{"attack_spell", "bite"}});
    Mob* pMate = Place(3000, 3000, {}, {{"attack_spell", "bite"}});
    ASSERT_TRUE(pMob && pMate);
    const uint32_t hMob = pMob->CMapObject::GetHandle();
    // Linked by hand, because the two stand about 2800 apart. The placeholder must take this list
    // over for the reanimation to find the mate.
    pMob->GetCoSpawns() = {pMate->CMapObject::GetHandle()};
    m_pMap->SetLogicTime(Fx(5));
    Kill(*pMob);
    Mob* pPlace = ByHandle(hMob);
    ASSERT_NE(pPlace, nullptr);
    // Death at 5 s plus 20 s gives 25 s, and 24.5 s is too early.
    EXPECT_LT(Step(24.5, {pPlace})[0], 4);
    EXPECT_TRUE(pPlace->IsDead());
    // A mate in combat holds the reanimation back.
    pMate->SetVar(K("InCombat"), int_(1));
    // The time is now up, so the mate's combat is the only thing left that keeps the mob dead.
    Step(25, {pPlace});
    EXPECT_TRUE(pPlace->IsDead());
    pMate->SetVar(K("InCombat"), int_(0));
    Step(25.5, {pPlace});
    ASSERT_TRUE(pPlace->IsActive());
    // Within 1000 of the mate; a reanimation does not count as a respawn.
    const Vec3 kDelta = Vec3Sub(pPlace->GetPosition(), pMate->GetPosition());
    // Compares squares to avoid a root, and leaves height out of the distance.
    EXPECT_LE(FixpToDouble(kDelta.x) * FixpToDouble(kDelta.x) + FixpToDouble(kDelta.y) * FixpToDouble(kDelta.y),
              1000.0 * 1000.0);
    // It stays at 0, so coming back this way does not use up a respawn_max_times limit.
    EXPECT_EQ(pPlace->GetSpawnCount(), 0);
    // The free place comes from the map's draws: the same in every build.
    DeterminismRecord kRecord;
    // The raw bits are recorded rather than a converted number, so a difference in the lowest bit
    // shows as well.
    kRecord.Add("x", pPlace->GetPosition().x.m_uBits);
    kRecord.Add("y", pPlace->GetPosition().y.m_uBits);
    kRecord.Add("z", pPlace->GetPosition().z.m_uBits);
    WriteDeterminism(kRecord);
    // Once its mate is dead too it cannot come back after a second death.
    Kill(*pMate);
    // The mob is alive at this point: CanRespawn tells in advance whether a death would leave a
    // placeholder, and without a living mate it would not.
    EXPECT_FALSE(pPlace->CanRespawn());
}

TEST_F(MobSpawnTest, ANamedGroupStandsForTheHerd)
{
    Mob* pFarMember = Place(6000, 1000, {});
    Actor* pAttacker = Make("walker", 3000, 3000, 2);
    ASSERT_TRUE(pFarMember && pAttacker);
    CNamedGroup* pGroup = new CNamedGroup;
    pGroup->SetVar(K("name"), str(CQString("pack")));
    pGroup->m_vecIds = {static_cast<int32_t>(pFarMember->CMapObject::GetHandle())};
    m_pMap->GetNamedThings().AddNamedGroup(pGroup);
    // The same variable takes a number as a radius, as in the test above, or a text as the name of
    // a group. The member stands 5000 away, so only the group can make it part of the herd.
    Mob* pLeader = Place(1000, 1000, {}, {{"co_spawns", "pack"}});
    // A text that names no group gathers within 1500.
    Mob* pStray = Place(1400, 1000, {}, {{"co_spawns", "nobody"}});
    ASSERT_TRUE(pLeader && pStray);
    EXPECT_EQ(pLeader->GetHerdGroup(), "pack");
    EXPECT_EQ(pLeader->GetHerd(), std::vector<uint32_t>{pFarMember->CMapObject::GetHandle()});
    // The stray links to the leader, but the leader's herd stays the group.
    EXPECT_EQ(pStray->GetHerd(), std::vector<uint32_t>{pLeader->CMapObject::GetHandle()});
    // GetHerd answers from the group, while the leader's own list of links stays empty even though
    // the stray beside it links to it.
    EXPECT_TRUE(pLeader->GetCoSpawns().empty());

    ASSERT_NE(pLeader->GetTargetList(true), nullptr);
    ASSERT_NE(pFarMember->GetTargetList(true), nullptr);
    m_pMap->SetLogicTime(Fx(3));
    EXPECT_TRUE(pLeader->RememberAttacker(pAttacker, Fx(500), Fx(2000), Fx(5)));
    // The attacker is passed on along the named group too, and not just along the links, since
    // this member is far out of reach.
    EXPECT_NE(pFarMember->GetTargetList(false)->FindEnemy(pAttacker->CMapObject::GetHandle()), nullptr);
}

TEST_F(MobSpawnTest, OnlyAFightingMobIsATargetForOthers)
{
    // Faction 3 is not the local player's team (slot 1, team 1).
    auto place = [this](double x, const TMobTexts& vecTexts, int iFaction) {
        // Every mob has the same priority of 7, so each answer below is either 7 for a target or
        // -1 for none. Place always starts with faction 1, which is why the faction is set
        // afterwards.
        Mob* pMob = Place(x, 1000, {{"target_priority", 7}}, vecTexts);
        if (pMob)
            pMob->SetFaction(iFaction);
        return pMob;
    };
    Mob* pMob = place(1000, {{"attack_spell", "bite"}}, 3);
    Mob* pHarmless = place(1500, {}, 3);
    Mob* pFighter = place(2000, {{"attack_spell", "bite"}}, 3);
    Mob* pLocal = place(2500, {}, 1);
    Actor* pWalker = Make("walker", 3000, 3000, 2);
    ASSERT_TRUE(pMob && pHarmless && pFighter && pLocal && pWalker);
    // The placements are close enough to have linked, so the lists are set by hand: the harmless
    // mob's only mate is the fighter, and the fighter has none.
    pHarmless->GetCoSpawns() = {pFighter->CMapObject::GetHandle()};
    pFighter->GetCoSpawns().clear();

    // The answer depends on who asks. The same armed mob, not fighting, is no target for the
    // walker but is one for another mob of faction 3.
    EXPECT_EQ(pMob->GetTargetPriority(pWalker), -1);
    EXPECT_EQ(pMob->GetTargetPriority(pFighter), 7);
    // The mob of the local player's team has no attack spell and no fight, and is a target all the
    // same.
    EXPECT_EQ(pLocal->GetTargetPriority(pWalker), 7);
    EXPECT_EQ(pHarmless->GetTargetPriority(pWalker), -1);
    pFighter->SetVar(K("InCombat"), int_(1));
    EXPECT_EQ(pFighter->GetTargetPriority(pWalker), 7);
    // The harmless one is a target while its mate fights; an armed one is not.
    EXPECT_EQ(pHarmless->GetTargetPriority(pWalker), 7);
    // Has the same fighting mate as the harmless mob, but also an attack spell of its own, so it
    // has to be in combat itself to count.
    pMob->GetCoSpawns() = {pFighter->CMapObject::GetHandle()};
    EXPECT_EQ(pMob->GetTargetPriority(pWalker), -1);
}

TEST_F(MobSpawnTest, SpawnDespawnAndRespawnConditionsAreTheMissionsConditions)
{
    // "gate_open" holds, "gate_shut" does not, "nowhere" does not exist;
    // "own_gate" is the mob's own and holds.
    for (const auto& kFlag : std::vector<std::pair<const char*, bool>>{{"gate_open", true}, {"gate_shut", false}}) {
        // Owner 0 makes the flag one of the map's named conditions. The mob's own flag further
        // down is created with the mob's handle instead.
        CCondition* pFlag = CCondition::Create(0, K("Flag"), K(kFlag.first), nullptr, nullptr);
        ASSERT_NE(pFlag, nullptr);
        condition::DynamicCast(pFlag)->SetMuted(true);
        pFlag->SetValue(kFlag.second, Fx(0));
        m_pMap->GetNamedThings().AddCondition(pFlag);
    }
    struct TCase
    {
        const char* m_pszVar;
        const char* m_pszCondition;
        bool m_bActs;  // spawned, left or stood again
    };
    // The three rules treat an unknown name differently: it blocks a spawn and a despawn, but does
    // not hold back a respawn.
    const std::vector<TCase> vecCases = {
        {"spawn_condition", "gate_open", true},     {"spawn_condition", "gate_shut", false},
        {"spawn_condition", "nowhere", false},      {"spawn_condition", "own_gate", true},
        {"despawn_condition", "gate_open", true},   {"despawn_condition", "gate_shut", false},
        {"despawn_condition", "nowhere", false},    {"despawn_condition", "own_gate", true},
        {"respawn_condition", "gate_open", true},   {"respawn_condition", "gate_shut", false},
        // A missing respawn condition only warns.
        {"respawn_condition", "nowhere", true},
    };
    double dNow = 0;
    for (const TCase& kCase : vecCases) {
        const std::string strVar = kCase.m_pszVar;
        TMobNumbers vecNumbers;
        // Only these cases need an interval, which makes the mob a template. For the others the
        // condition alone decides, with no minimum time beside it.
        if (strVar == "spawn_condition")
            vecNumbers.push_back({"spawn_min_interval", 30});
        Mob* pMob = Place(1000, 1000, vecNumbers, {{kCase.m_pszVar, kCase.m_pszCondition}});
        ASSERT_NE(pMob, nullptr);
        const uint32_t hMob = pMob->CMapObject::GetHandle();
        // The mob's own conditions are kept in a list under its handle, so this flag can only be
        // added once the mob is placed. Passing true creates the list if there is none yet.
        if (std::strcmp(kCase.m_pszCondition, "own_gate") == 0) {
            CConditionsController::TConditionList* pList = CConditionsController::Get(hMob, true);
            ASSERT_NE(pList, nullptr);
            CCondition* pOwn = CCondition::Create(hMob, K("Flag"), K("own_gate"), nullptr, nullptr);
            ASSERT_NE(pOwn, nullptr);
            condition::DynamicCast(pOwn)->SetMuted(true);
            pOwn->SetValue(true, Fx(dNow));
            pList->push_back(pOwn);
        }
        dNow += 1;
        if (strVar == "spawn_condition") {
            Step(dNow, {pMob});
            EXPECT_EQ(pMob->GetCoSpawns().size(), kCase.m_bActs ? 1u : 0u) << kCase.m_pszCondition;
        } else if (strVar == "despawn_condition") {
            EXPECT_EQ(Step(dNow, {pMob})[0] == 4, kCase.m_bActs) << kCase.m_pszCondition;
        } else {
            m_pMap->SetLogicTime(Fx(dNow));
            Kill(*pMob);
            Mob* pPlace = ByHandle(hMob);
            // The placeholder appears whatever the condition says. The condition is tested only
            // when the placeholder is about to stand up.
            ASSERT_NE(pPlace, nullptr) << kCase.m_pszCondition;
            dNow += 1;
            Step(dNow, {pPlace});
            EXPECT_EQ(pPlace->IsActive(), kCase.m_bActs) << kCase.m_pszCondition;
        }
    }
}

TEST_F(MobSpawnTest, ACheckpointBringsBackTheMobsLifeWithItsTimesMoved)
{
    Mob* pMob = Place(1000, 1200, {{"respawn_min_time", 60}});
    Mob* pMate = Place(1300, 1200, {});
    Mob* pAlive = Place(3000, 3000, {{"respawn_min_time", 60}});
    ASSERT_TRUE(pMob && pMate && pAlive);
    const uint32_t hMob = pMob->CMapObject::GetHandle();
    const uint32_t hMate = pMate->CMapObject::GetHandle();
    const uint32_t hAlive = pAlive->CMapObject::GetHandle();
    // The two were placed 300 apart and have linked by themselves. This link must survive the
    // death, the save and the load.
    ASSERT_EQ(pMob->GetCoSpawns(), std::vector<uint32_t>{hMate});
    pMob->SetPos(Vec3{Fx(1500), Fx(1600), Fx(0)});
    m_pMap->SetLogicTime(Fx(10));
    Kill(*pMob);
    Mob* pPlace = ByHandle(hMob);
    ASSERT_TRUE(pPlace && pPlace != pMob);

    // The placeholder's saved life, worked by hand.
    m_pMap->SetLogicTime(Fx(20));
    CQVarList kSaved;
    // The placeholder is saved and not the corpse, since it is the placeholder that carries the
    // mob's life on.
    ASSERT_TRUE(pPlace->ExportState(kSaved));
    int iValue = -1;
    TFixp xValue{};
    TFixp axPoint[3] = {};
    // Each check needs the key to be present and to hold the value, so a missing key cannot pass
    // on a value left over from the check before.
    EXPECT_TRUE(kSaved.GetInt(K("dead"), iValue) && iValue == 1);
    EXPECT_TRUE(kSaved.GetInt(K("started"), iValue) && iValue == 0);
    EXPECT_TRUE(kSaved.GetInt(K("num_spawns"), iValue) && iValue == 0);
    EXPECT_TRUE(kSaved.GetInt(K("is_template"), iValue) && iValue == 0);
    EXPECT_TRUE(kSaved.GetFixp(K("time_of_death"), xValue) && xValue == Fx(10));
    ASSERT_TRUE(kSaved.GetXPoint3(K("orig_pos"), axPoint));
    EXPECT_EQ(axPoint[0], Fx(1000));
    EXPECT_EQ(axPoint[1], Fx(1200));
    // Home and the place of death are saved separately: the first is where it will stand again,
    // the second where it fell.
    ASSERT_TRUE(kSaved.GetXPoint3(K("death_spot"), axPoint));
    EXPECT_EQ(axPoint[0], Fx(1500));
    EXPECT_EQ(axPoint[1], Fx(1600));
    CQVarObject* pList = CQVarObject::DynamicCast(kSaved.GetObject(K("co_spawns_list")));
    ASSERT_NE(pList, nullptr);
    // The saved list counts from "#1", and the handles go through a signed integer, so they are
    // cast back before comparing.
    EXPECT_TRUE(pList->GetInt(K("#1"), iValue) && static_cast<uint32_t>(iValue) == hMate);
    EXPECT_NE(kSaved.GetObject(K("load_vars")), nullptr);

    CMapCheckpointWorld kWorld(*m_pMap);
    TCheckpoint kCheckpoint;
    ASSERT_TRUE(kCheckpoint.Save(kWorld, "camp"));
    // Since the save: the placeholder's record changes and the living mob dies.
    pPlace->SetSpawnCount(3);
    pPlace->GetCoSpawns().clear();
    m_pMap->SetLogicTime(Fx(25));
    Kill(*pAlive);
    Mob* pAlivePlace = ByHandle(hAlive);
    ASSERT_TRUE(pAlivePlace && pAlivePlace != pAlive);
    ASSERT_TRUE(pAlivePlace->IsDead());

    // Loaded 10 s after the save: the death at 10 counts as one at 20.
    m_pMap->SetLogicTime(Fx(30));
    // Saved at 20 s and loaded at 30 s, so stored times move by 10 s. The time already waited is
    // kept: 10 s had passed since the death at the save, and 10 s have passed again now.
    kCheckpoint.Load(kWorld);
    EXPECT_EQ(pPlace->GetSpawnCount(), 0);
    EXPECT_EQ(pPlace->GetCoSpawns(), std::vector<uint32_t>{hMate});
    EXPECT_EQ(pPlace->GetDeathTime(), Fx(20));
    EXPECT_TRUE(pPlace->IsDead());
    // The mob was dead when saved, so the load must not wake it.
    EXPECT_FALSE(pPlace->IsStarted());
    // What stood alive at the save stands again under its handle.
    EXPECT_TRUE(pAlivePlace->IsActive());
    EXPECT_EQ(ByHandle(hAlive), pAlivePlace);
    // The moved death at 20 s plus 60 s gives 80 s. With the old death time of 10 s it would
    // already stand at 79.5 s.
    EXPECT_LT(Step(79.5, {pPlace})[0], 4);
    EXPECT_TRUE(pPlace->IsDead());
    Step(80, {pPlace});
    EXPECT_TRUE(pPlace->IsActive());
    EXPECT_EQ(pPlace->GetSpawnCount(), 1);
}

TEST_F(MobSpawnTest, AnImportedStateThatWasNotStartedDespawnsTheMob)
{
    Mob* pMob = Place(1000, 1000, {{"respawn_min_time", 60}});
    ASSERT_NE(pMob, nullptr);
    ASSERT_TRUE(pMob->IsActive());
    const uint32_t hMob = pMob->CMapObject::GetHandle();
    CQVarList kSaved;
    ASSERT_TRUE(pMob->ExportState(kSaved));
    // Takes the state of a living mob and changes this one value, so nothing but "started" can
    // cause the despawn.
    kSaved.SetVar(K("started"), int_(0));
    m_pMap->SetLogicTime(Fx(5));
    // The import succeeds and leaves the mob's pointer valid. The mob gives up its handle at once,
    // but its removal waits for the next step.
    ASSERT_TRUE(pMob->ImportState(kSaved));
    // A placeholder holds the handle; the mob, left without one, goes from
    // the map at its next step instead of living on unseen.
    Mob* pPlace = ByHandle(hMob);
    ASSERT_TRUE(pPlace && pPlace != pMob);
    EXPECT_FALSE(pPlace->IsStarted());
    EXPECT_EQ(pMob->CMapObject::GetHandle(), 0u);
    // The mob has no despawn rule of its own, so the answer of 4 comes from the import alone.
    EXPECT_EQ(Step(6, {pMob})[0], 4);
    End(pMob);
}
