// The first fight: a trooper against the dummy, and three troopers against
// two brutes, ordered only through written action events and fought out by
// the unit programs, the weapon controllers and their instant shots.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <unistd.h>

#include "Src/Game/Actors/ActorStates.h"
#include "Src/Game/Weapons/WeaponController.h"
#include "library/foundation/CQObjectIDTable.h"
#include "tests/DeterminismRecord.h"
#include "tests/Game/Weapons/ForcesFixture.h"
#include "tests/TestLogChannel.h"
#include "tools/simrun/SimForces.h"

namespace
{
std::vector<std::string> s_ErrLines;
void CaptureErr(const char* pszLine)
{
    s_ErrLines.emplace_back(pszLine);
}

std::string ProgramOf(Actor& kActor)
{
    CLuaController* pController = kActor.GetLuaController(false);
    if (!pController)
        return "";
    char acName[64] = "";
    pController->GetProgram().ToString(acName, sizeof(acName));
    return acName;
}
}  // namespace

class TwoForcesTest : public ForcesFixture
{
};

// A trooper ordered to attack the dummy kills it with two shots a second
// apart; the dummy's old handle names nothing; the trooper idles again with
// 100 (the kill) + 5 (an enemy died in sight) + 1 % of the 50 damage dealt.
TEST_F(TwoForcesTest, ATrooperKillsTheDummyWithTwoShotsASecondApart)
{
    s_ErrLines.clear();
    const TLogConsolePrint pfnOld = LogSetConsolePrint(&CaptureErr);
    TestLogChannel kErrors("ERR", "duel_err.log", true);
    Actor* pTrooper = Make("Trooper", 500, 500, 1);
    Actor* pDummy = Make("Dummy", 900, 500, 2);
    ASSERT_NE(pTrooper, nullptr);
    ASSERT_NE(pDummy, nullptr);
    CWeaponController* pWeapon = pTrooper->GetWeapon();
    ASSERT_NE(pWeapon, nullptr);
    ASSERT_NE(pWeapon->GetFireNode(), nullptr);
    EXPECT_EQ(pDummy->GetCurHull(), FixpFromInt(50));
    const uint32_t hDummy = pDummy->CMapObject::GetHandle();
    ASSERT_TRUE(OrderAttack({pTrooper}, *pDummy));
    EXPECT_EQ(m_Queue.m_lstRecorded.size(), 1u);
    std::vector<std::pair<int, double>> lstChanges;
    TFixp xLast = pDummy->GetCurHull();
    for (int iStep = 1; iStep <= 200 && lstChanges.size() < 2; ++iStep) {
        Step(iStep);
        if (pDummy->GetCurHull() != xLast) {
            xLast = pDummy->GetCurHull();
            lstChanges.emplace_back(iStep, FixpToDouble(xLast));
        }
    }
    ASSERT_EQ(lstChanges.size(), 2u);
    EXPECT_EQ(lstChanges[0].second, 25.0);
    EXPECT_EQ(lstChanges[1].second, 0.0);
    EXPECT_EQ(lstChanges[1].first - lstChanges[0].first, 20);
    EXPECT_TRUE(pDummy->IsDead());
    EXPECT_EQ(FindObjectByID(hDummy), nullptr);
    for (int iStep = 201; iStep <= 240; ++iStep)
        Step(iStep);
    EXPECT_EQ(ProgramOf(*pTrooper), "PrgIdle");
    EXPECT_EQ(pTrooper->GetXP(), FixpFromDouble(105.5));
    // One command of faction 1 went through the queue.
    EXPECT_EQ(m_Queue.m_lstRecorded.size(), 1u);
    kErrors.Close();
    LogSetConsolePrint(pfnOld);
    EXPECT_EQ(s_ErrLines, std::vector<std::string>{});
}

// ------------------------------------------------------------ two forces

namespace
{
// An order of the battle: at the step, the units of a faction (by their
// index in the force) attack a unit of the other force.
struct TOrder
{
    int m_iStep;
    int m_iFaction;
    int m_iTarget;
};

struct TBattle
{
    std::vector<uint64_t> m_vecSteps;   // one checksum per step
    int m_iLastBruteStep = -1;          // the step at whose end no brute lived
    int m_iTroopersAlive = 0;
    // The written events with the steps they were issued at.
    std::vector<std::pair<int, CLocalEventQueue::TBuffer>> m_vecEvents;
    std::vector<uint8_t> m_vecSenders;   // the sending player of each
};

const TOrder kOrders[] = {{2, 1, 0}, {2, 2, 0}, {200, 1, 1}};
const int kBattleSteps = 600;
}  // namespace

class TwoForcesBattle : public ForcesFixture
{
protected:
    // Three troopers (faction 1) against two brutes (faction 2), fought for
    // 600 steps under frames of that length and game speed; the orders come
    // as written events, or, with a replay, as the recorded buffers.
    TBattle Fight(int iFrameMs, int iSpeed, const std::vector<TOrder>& vecOrders,
                  const TBattle* pReplay)
    {
        TBattle kBattle;
        m_pMap->GetRandom()->Seed(113);
        std::vector<Actor*> aForces[3];
        for (int i = 0; i < 3; ++i)
            aForces[1].push_back(Make("Trooper", 600, 800 + 200 * i, 1));
        for (int i = 0; i < 2; ++i)
            aForces[2].push_back(Make("Brute", 740, 900 + 200 * i, 2));
        std::vector<Actor*> vecAll(aForces[1]);
        vecAll.insert(vecAll.end(), aForces[2].begin(), aForces[2].end());
        size_t uRecorded = m_Queue.m_lstRecorded.size();
        int iStep = 0;
        double dGame = 0.0;
        while (iStep < kBattleSteps) {
            dGame += iFrameMs * iSpeed / 1000.0;
            while (iStep < kBattleSteps && (iStep + 1) * 0.05 <= dGame + 1e-9) {
                ++iStep;
                if (pReplay) {
                    for (size_t e = 0; e < pReplay->m_vecEvents.size(); ++e)
                        if (pReplay->m_vecEvents[e].first == iStep)
                            if (CQEventQueue::CEvent* pEvent = CLocalEventQueue::ReadEvent(pReplay->m_vecEvents[e].second)) {
                                m_Queue.m_ucPlayer = pReplay->m_vecSenders[e];
                                m_Queue.AddEvent(*pEvent);
                                delete pEvent;
                            }
                } else {
                    for (const TOrder& kOrder : vecOrders) {
                        if (kOrder.m_iStep != iStep)
                            continue;
                        std::vector<Actor*> vecLiving;
                        for (Actor* p : aForces[kOrder.m_iFaction])
                            if (!p->IsDead())
                                vecLiving.push_back(p);
                        Actor* pTarget = aForces[3 - kOrder.m_iFaction][static_cast<size_t>(kOrder.m_iTarget)];
                        m_Queue.m_ucPlayer = static_cast<uint8_t>(kOrder.m_iFaction);
                        if (!vecLiving.empty() && !pTarget->IsDead())
                            OrderAttack(vecLiving, *pTarget);
                        for (; uRecorded < m_Queue.m_lstRecorded.size(); ++uRecorded) {
                            kBattle.m_vecEvents.emplace_back(iStep, m_Queue.m_lstRecorded[uRecorded]);
                            kBattle.m_vecSenders.push_back(m_Queue.m_ucPlayer);
                        }
                    }

                }
                Step(iStep);
                kBattle.m_vecSteps.push_back(ForcesChecksum(vecAll));
                bool bBruteLives = false;
                for (Actor* p : aForces[2])
                    bBruteLives = bBruteLives || !p->IsDead();
                if (!bBruteLives && kBattle.m_iLastBruteStep < 0)
                    kBattle.m_iLastBruteStep = iStep;
            }
        }
        for (Actor* p : aForces[1])
            kBattle.m_iTroopersAlive += p->IsDead() ? 0 : 1;
        return kBattle;
    }
    // A fresh world for the next battle.
    void Renew()
    {
        TearDown();
        SetUp();
    }
};

// The forces meet and the troopers win before step 600, step for step alike
// under every frame length and game speed; the recorded events replay every
// checksum in a fresh process, and one changed order diverges from its step.
TEST_F(TwoForcesBattle, ThreeTroopersBeatTwoBrutesAlikeUnderEveryFrameAndSpeed)
{
    const std::vector<TOrder> vecOrders(std::begin(kOrders), std::end(kOrders));
    Renew();
    const TBattle kFirst = Fight(50, 1, vecOrders, nullptr);
    ASSERT_EQ(kFirst.m_vecSteps.size(), static_cast<size_t>(kBattleSteps));
    EXPECT_GT(kFirst.m_iLastBruteStep, 0);
    EXPECT_LT(kFirst.m_iLastBruteStep, kBattleSteps);
    EXPECT_GE(kFirst.m_iTroopersAlive, 1);
    EXPECT_EQ(kFirst.m_vecEvents.size(), 3u);
    DeterminismRecord kRecord;
    for (uint64_t uStep : kFirst.m_vecSteps)
        kRecord.Add("step", uStep);
    kRecord.Add("brutes_gone", kFirst.m_iLastBruteStep);
    kRecord.Add("troopers", kFirst.m_iTroopersAlive);
    WriteDeterminism(kRecord);

    // simrun's forces run of the same orders fights the same battle step for
    // step, up to the step that ends it.
    TearDown();
    TForcesOptions kTool;
    kTool.m_strOrders = "2 1 attack all 0\n2 2 attack all 0\n200 1 attack all 1\n";
    kTool.m_strData = std::string(QUANDOR_TEST_DATA) + "/../../data";
    const TForcesResult kToolRun = RunForces(kTool);
    SetUp();
    ASSERT_TRUE(kToolRun.m_bOk) << kToolRun.m_strError;
    ASSERT_EQ(kToolRun.m_vecSteps.size(), static_cast<size_t>(kFirst.m_iLastBruteStep));
    EXPECT_TRUE(std::equal(kToolRun.m_vecSteps.begin(), kToolRun.m_vecSteps.end(), kFirst.m_vecSteps.begin()));

    for (const auto& [iFrame, iSpeed] : {std::pair{16, 1}, std::pair{16, 8}, std::pair{50, 8}}) {
        Renew();
        const TBattle kOther = Fight(iFrame, iSpeed, vecOrders, nullptr);
        EXPECT_EQ(kOther.m_vecSteps, kFirst.m_vecSteps) << iFrame << " ms at speed " << iSpeed;
    }

    // The replay in a fresh process, handing its checksums back by a pipe.
    int aiPipe[2];
    ASSERT_EQ(pipe(aiPipe), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(aiPipe[0]);
        Renew();
        const TBattle kReplay = Fight(50, 1, {}, &kFirst);
        const size_t uBytes = kReplay.m_vecSteps.size() * sizeof(uint64_t);
        const ssize_t iWritten = write(aiPipe[1], kReplay.m_vecSteps.data(), uBytes);
        _exit(iWritten == static_cast<ssize_t>(uBytes) ? 0 : 1);
    }
    close(aiPipe[1]);
    std::vector<uint64_t> vecReplayed(kBattleSteps);
    size_t uRead = 0;
    const size_t uWanted = vecReplayed.size() * sizeof(uint64_t);
    while (uRead < uWanted) {
        const ssize_t n = read(aiPipe[0], reinterpret_cast<char*>(vecReplayed.data()) + uRead, uWanted - uRead);
        if (n <= 0)
            break;
        uRead += static_cast<size_t>(n);
    }
    close(aiPipe[0]);
    int iStatus = 0;
    waitpid(pid, &iStatus, 0);
    ASSERT_TRUE(WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 0);
    ASSERT_EQ(uRead, uWanted);
    EXPECT_EQ(vecReplayed, kFirst.m_vecSteps);

    // The troopers' first order names the other brute instead.
    Renew();
    std::vector<TOrder> vecChanged = vecOrders;
    vecChanged[0].m_iTarget = 1;
    const TBattle kChanged = Fight(50, 1, vecChanged, nullptr);
    size_t uFirstDiff = 0;
    while (uFirstDiff < kChanged.m_vecSteps.size() && kChanged.m_vecSteps[uFirstDiff] == kFirst.m_vecSteps[uFirstDiff])
        ++uFirstDiff;
    ASSERT_LT(uFirstDiff, kChanged.m_vecSteps.size());
    EXPECT_GE(static_cast<int>(uFirstDiff) + 1, vecChanged[0].m_iStep);
}
