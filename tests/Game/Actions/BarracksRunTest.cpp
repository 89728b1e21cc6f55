// A barracks trains troopers on written orders; they gather at its rally
// point and fight waves of brutes and dummies, gaining experience and
// levels. Every step's checksum goes into the cross-build records.
#include "Src/Game/Actions/ActionKinds.h"
#include "library/foundation/CQScalarVariants.h"
#include "tests/DeterminismRecord.h"
#include "tests/Game/Actions/KindsFixture.h"
#include "tools/simrun/SimForces.h"

namespace
{
const int kRunSteps = 3000;
const int kTrainingSteps = 100;   // 5 s a trooper

struct TRun
{
    std::vector<uint64_t> m_vecSteps;
    std::vector<int> m_vecLevels;   // each trooper's level at the end
    int m_iTrained = 0;
    int m_iEnemiesDead = 0;
    int m_iStockLeft = 0;
};
}  // namespace

class BarracksRun : public KindsFixture
{
protected:
    // The barracks' queue: pays 100 a trooper and trains one at a time; a
    // trained trooper appears beside the barracks and goes to the rally
    // point.
    class TrainingQueue : public IProductionQueue
    {
    public:
        bool StartProduction(bool, bool, const CQSID& sidDefinition) override
        {
            CBaseFaction* pFaction = m_pBarracks->GetFactionObject();
            if (!pFaction || pFaction->GetRes().m_iRes < 100)
                return false;
            pFaction->GetRes().m_iRes -= 100;
            m_Queued.push_back(sidDefinition);
            return true;
        }
        int CountOfDef(const CQSID& sidDefinition) override
        {
            return static_cast<int>(std::count(m_Queued.begin(), m_Queued.end(), sidDefinition));
        }
        bool Contains(const CQSID& sidDefinition) override { return CountOfDef(sidDefinition) > 0; }
        int GetEntryCount() override { return static_cast<int>(m_Queued.size()); }
        bool CancelProduction() override { return false; }

        Actor* m_pBarracks = nullptr;
        std::vector<CQSID> m_Queued;
        int m_iProgress = 0;
    };

    class BarracksSubjects : public FakeWorkSubjects
    {
    public:
        IProductionQueue* FindProductionQueue(Actor& kActor, bool) override
        {
            return &kActor == m_Queue.m_pBarracks ? &m_Queue : nullptr;
        }
        TrainingQueue m_Queue;
    };

    void SetUp() override
    {
        KindsFixture::SetUp();
        IWorkSubjects::SetCurrent(&m_Barracks);
    }

    bool Issue(Actor& kOwner, const char* pszAction, const Vec3* pPoint)
    {
        m_Actions.m_Selection = {H(&kOwner)};
        CAction* pAction = kOwner.FindAction(K(pszAction));
        if (!pAction)
            return false;
        pAction->SetTarget(nullptr, pPoint);
        return IssueActionEvent(*pAction);
    }

    TRun Run()
    {
        TRun kRun;
        m_pMap->GetRandom()->Seed(117);
        m_pMap->GetFaction(1)->GetRes().m_iRes = 1200;
        Actor* pBarracks = Make("Barracks", 600, 1000, 1);
        EXPECT_NE(pBarracks, nullptr);
        if (!pBarracks)
            return kRun;
        m_Barracks.m_Queue = TrainingQueue{};
        m_Barracks.m_Queue.m_pBarracks = pBarracks;
        std::vector<Actor*> vecAll{pBarracks};
        std::vector<Actor*> vecTroopers;
        std::vector<Actor*> vecEnemies;
        const Vec3 kRally{Fx(1000), Fx(1000), Fx(0)};
        m_Queue.m_ucPlayer = 1;
        EXPECT_TRUE(Issue(*pBarracks, "SetRally", &kRally));
        for (int iStep = 1; iStep <= kRunSteps; ++iStep) {
            // The player's orders: a trooper every 8 s while money lasts.
            if (iStep % 160 == 1)
                Issue(*pBarracks, "TrainTrooper", nullptr);
            // The waves: a brute every 30 s, two dummies every 12 s.
            if (iStep % 600 == 300)
                vecEnemies.push_back(Make("Brute", 1700, 1000, 2));
            if (iStep % 240 == 120) {
                vecEnemies.push_back(Make("Dummy", 1350, 850 + (iStep / 240 % 3) * 100, 2));
                vecEnemies.push_back(Make("Dummy", 1400, 1150, 2));
            }
            for (size_t i = vecAll.size(); i < m_Actors.size(); ++i)
                vecAll.push_back(m_Actors[i]);
            Step(iStep);
            TrainingQueue& kQueue = m_Barracks.m_Queue;
            if (!kQueue.m_Queued.empty() && ++kQueue.m_iProgress >= kTrainingSteps) {
                kQueue.m_iProgress = 0;
                kQueue.m_Queued.erase(kQueue.m_Queued.begin());
                Actor* pTrooper = Make("Trooper", 700, 1000 + 40 * (kRun.m_iTrained % 5), 1);
                if (pTrooper) {
                    ++kRun.m_iTrained;
                    vecTroopers.push_back(pTrooper);
                    vecAll.push_back(pTrooper);
                    CQVarList* pArgs = new CQVarList;
                    pArgs->AddRef();
                    TFixp axRally[3] = {};
                    pBarracks->GetXPoint3(K("rally_point"), axRally);
                    CQVarObject::SetXPoint3(axRally[0], axRally[1], axRally[2], *pArgs, K("pt"));
                    pTrooper->RunProgram(K("PrgMove"), pArgs);
                    pArgs->Release();
                }
            }
            kRun.m_vecSteps.push_back(ForcesChecksum(vecAll));
        }
        for (Actor* p : vecTroopers)
            kRun.m_vecLevels.push_back(p->IsDead() ? -1 : p->GetLevel());
        for (Actor* p : vecEnemies)
            kRun.m_iEnemiesDead += p && p->IsDead() ? 1 : 0;
        kRun.m_iStockLeft = m_pMap->GetFaction(1)->GetRes().m_iRes;
        return kRun;
    }

    BarracksSubjects m_Barracks;
};

// The barracks trains until its money runs out, the troopers kill the
// waves and rise in level, and a second run in a fresh world agrees step
// for step.
TEST_F(BarracksRun, TroopersTrainFightAndLevelUpAlikeInEveryRun)
{
    const TRun kFirst = Run();
    ASSERT_EQ(kFirst.m_vecSteps.size(), static_cast<size_t>(kRunSteps));
    // 1200 pays for twelve; 3000 steps hold nineteen orders, one trained
    // each 100 steps after its order.
    EXPECT_EQ(kFirst.m_iTrained, 12);
    EXPECT_EQ(kFirst.m_iStockLeft, 0);
    EXPECT_GT(kFirst.m_iEnemiesDead, 10);
    int iBest = -1;
    for (int iLevel : kFirst.m_vecLevels)
        iBest = std::max(iBest, iLevel);
    EXPECT_GE(iBest, 2);

    DeterminismRecord kRecord;
    for (uint64_t uStep : kFirst.m_vecSteps)
        kRecord.Add("step", uStep);
    for (int iLevel : kFirst.m_vecLevels)
        kRecord.Add("level", iLevel);
    kRecord.Add("enemies_dead", kFirst.m_iEnemiesDead);
    WriteDeterminism(kRecord);

    TearDown();
    SetUp();
    const TRun kSecond = Run();
    EXPECT_EQ(kSecond.m_vecSteps, kFirst.m_vecSteps);
    EXPECT_EQ(kSecond.m_vecLevels, kFirst.m_vecLevels);
}
