// A mutant raid on the default forces with the shipped definitions and
// programs: a guardian with its illusions, stone ghosts, the battle yamu, a
// rain of fire and a thunder storm against troopers and a brute, stepped
// for 2,000 steps; its checksums go into the cross-build records.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "Src/Game/Races/BattleYamu.h"
#include "Src/Game/Races/MutantAbilities.h"
#include "Src/Game/Races/Mutants.h"
#include "library/foundation/CQObjectIDTable.h"
#include "tests/DeterminismRecord.h"
#include "tests/Game/Weapons/ForcesFixture.h"
#include "tools/simrun/SimForces.h"

// Objects listed in m_Actors are the ones RaidStep updates and the checksum covers, so whatever
// the raid creates for itself must be adopted into that list.
class MutantRaidTest : public ForcesFixture
{
protected:
    void AddDataFiles(const std::string& strData) override
    {
        ForcesFixture::AddDataFiles(strData);
        const std::string strRepository = std::string(QUANDOR_TEST_DATA) + "/../../data/";
        std::filesystem::create_directories(strData + "/db/units/mutants");
        // copy_file throws if the source is missing or the target already exists, so a file the
        // base class has copied must not be named here again.
        for (const char* pszFile : {"mutants/stoneghost.dt", "mutants/guardian.dt", "mutants/abilities.dt",
                                    "beasts.dt"})
            std::filesystem::copy_file(strRepository + "db/units/" + pszFile, strData + "/db/units/" + pszFile);
        std::filesystem::create_directories(strData + "/db/effects");
        // Stored under another name, so it cannot collide with a basic.dt already in that
        // directory.
        std::filesystem::copy_file(strRepository + "db/effects/basic.dt", strData + "/db/effects/raid_basic.dt");
    }
    // Takes an object the raid made itself into the stepped actors.
    void Adopt(uint32_t hObject)
    {
        Actor* p = Actor::DynamicCast(FindObjectByID(hObject));
        // The search keeps a second adoption from stepping an actor twice per step; the reference
        // taken belongs to the list entry.
        if (p && std::find(m_Actors.begin(), m_Actors.end(), p) == m_Actors.end()) {
            p->AddRef();
            m_Actors.push_back(p);
        }
    }
    // The step of the forces; what answers 4 or more leaves the map, as the
    // map's tick removes it.
    void RaidStep(int iStep)
    {
        std::vector<Actor*> vecLeaving;
        // Twenty steps make one second: step 1 is 0.05 s and step 2,000 is 100 s. The division is
        // done in fixed point.
        const TFixp xNow = FixpFromInt(iStep) / FixpFromInt(20);
        CQDeterministic::Enter();
        // This loop walks m_Actors itself, so nothing UpdatePhase1 calls may add or remove
        // entries.
        for (Actor* pActor : m_Actors)
            static_cast<CWorldObject*>(pActor)->UpdatePhase1(static_cast<float>(FixpToDouble(xNow)));
        m_pMap->SetLogicTime(xNow);
        m_Queue.m_fTime = xNow;
        m_Queue.RunDue();
        // UpdatePhase2 may change m_Actors, which would invalidate a loop over it. With the copy,
        // an actor added meanwhile waits for the next step.
        const std::vector<Actor*> vecStepped = m_Actors;
        for (Actor* pActor : vecStepped) {
            if (pActor->UpdatePhase2(xNow) >= 4)
                vecLeaving.push_back(pActor);
            pActor->SetLastUpdateTime(xNow);
        }
        StepFlyingShots(*m_pMap, xNow);
        // Removal waits until the shots have moved, so leaving actors are still listed while the
        // others and the shots finish this step.
        for (Actor* pActor : vecLeaving)
            End(pActor);
        CQDeterministic::Leave();
        for (Actor* pActor : m_Actors)
            pActor->PostUpdate(static_cast<float>(FixpToDouble(xNow)));
    }
};

TEST_F(MutantRaidTest, ARaidWithRainThunderIllusionsAndTheYamuRunsAlikeInEveryBuild)
{
    // Seeded before the first unit is made, so draws during creation repeat too.
    m_pMap->GetRandom()->Seed(137);
    Guardian* pGuardian = Guardian::DynamicCast(Make("Guardian", 1000, 1000, 1));
    Actor* aGhosts[2] = {Make("StoneGhost", 900, 1200, 1), Make("StoneGhost", 900, 800, 1)};
    BattleYamu* pYamu = BattleYamu::DynamicCast(Make("BattleYamu", 800, 1000, 1));
    Actor* aDefenders[5] = {Make("Trooper", 1700, 900, 2), Make("Trooper", 1700, 1100, 2),
                            Make("Trooper", 1800, 1000, 2), Make("Trooper", 1900, 1200, 2),
                            Make("Brute", 1600, 1000, 2)};
    ASSERT_TRUE(pGuardian && pYamu && aGhosts[0] && aGhosts[1]);
    for (Actor* p : aDefenders)
        ASSERT_NE(p, nullptr);
    for (Actor* p : aDefenders)
        p->SetPower(FixpFromInt(60));

    DeterminismRecord kRecord;
    int iMostIllusions = 0, iMostCharges = 0;
    bool bRained = false, bStormed = false;
    for (int iStep = 1; iStep <= 2000; ++iStep) {
        // Step 40 is 2 s in. The new illusions are not stepped until Adopt lists them.
        if (iStep == 40 && !pGuardian->IsDead()) {
            pGuardian->CreateIllusions();
            for (uint32_t h : pGuardian->GetIllusions())
                Adopt(h);
        }
        // At 15 s both abilities are placed among the defenders, on the raiders' faction 1.
        if (iStep == 300) {
            bRained = Make("RainOfFire", 1850, 1000, 1) != nullptr;
            bStormed = Make("Thunder", 1800, 1100, 1) != nullptr;
        }
        RaidStep(iStep);
        // The list is searched first, so a guardian already removed is compared by pointer and not
        // dereferenced.
        if (std::find(m_Actors.begin(), m_Actors.end(), pGuardian) != m_Actors.end() && !pGuardian->IsDead()) {
            iMostIllusions = std::max(iMostIllusions, static_cast<int>(pGuardian->GetIllusions().size()));
            iMostCharges = std::max(iMostCharges, pGuardian->GetCharges());
        }
        // One record per second, 100 over the run.
        if (iStep % 20 == 0)
            kRecord.Add("step", ForcesChecksum(m_Actors));
    }
    EXPECT_TRUE(bRained);
    EXPECT_TRUE(bStormed);
    EXPECT_EQ(iMostIllusions, 2);
    EXPECT_LE(iMostCharges, 3);
    // The raid was a fight: some defender lost health.
    int iHurt = 0;
    // A defender gone from the list counts as hurt; the short circuit then skips reading its hull.
    for (Actor* p : aDefenders)
        if (std::find(m_Actors.begin(), m_Actors.end(), p) == m_Actors.end() || p->GetCurHull() < p->GetHull())
            ++iHurt;
    EXPECT_GT(iHurt, 0);
    WriteDeterminism(kRecord);
}
