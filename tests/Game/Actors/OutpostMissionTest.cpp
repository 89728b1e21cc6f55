// The first mission, data/maps/missions/01_outpost, in a started game: the
// application loads it through its own map factory with the default data
// and runs 3,000 logic steps in frames of its clock. The test walks the
// troopers into the camp, out again and onto the ridge and beats the
// enemy's command post down; the mission script logs its stages through
// map.Log and raises "Flag", the arrow shows while the camp is entered, and
// the post stands at health 1 and grows into the finished post. The step
// checksums and condition histories go into the determinism record.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "Src/Common/Controllers/CCondition.h"
#include "Src/Common/Controllers/ConditionsController.h"
#include "Src/Common/Map/CMapObjIterator.h"
#include "Src/Common/Map/MapNamedThings.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Actors/ActorRelations.h"
#include "Src/Game/Actors/Mob.h"
#include "Src/Game/App/CGameAppGameMap.h"
#include "Src/Game/App/CGameEventQueue.h"
#include "Src/Game/GameMap/CGameMap.h"
#include "Src/Game/Missions/Checkpoint.h"
#include "Src/Game/Missions/MapCheckpointWorld.h"
#include "Src/Game/Missions/MissionCommand.h"
#include "Src/Game/Script/IGameLogicEnvironment.h"
#include "Src/Game/Script/MapLua.h"
#include "Src/Game/UI/CGameUI.h"
#include "Src/Game/Weapons/DamageInfo.h"
#include "engine/scene/NiSceneLoaders.h"
#include "library/foundation/CQLog.h"
#include "library/shell/CNiApp.h"
#include "tests/DeterminismRecord.h"
#include "tests/Game/Actors/ActorFixture.h"
#include "tests/Game/App/MapStartFakes.h"
#include "tests/TestLogChannel.h"

namespace
{
float s_fOutpostSeconds = 0.0f;
float OutpostSeconds()
{
    return s_fOutpostSeconds;
}

// The echoed log lines; the loading thread logs too.
std::mutex s_OutpostLogLock;
std::string s_strOutpostLog;

void KeepOutpostLine(const char* pszLine)
{
    std::lock_guard<std::mutex> kLock(s_OutpostLogLock);
    s_strOutpostLog += pszLine;
}

class OutpostMissionTest : public GameAppFixture
{
protected:
    void SetUp() override
    {
        // The scene engine's loaders read the models; started here, it
        // outlives the application's scene objects.
        m_bStartedScene = !NiMainIsStarted();
        NiMainStartup();
        GameAppFixture::SetUp();
        s_fOutpostSeconds = 0.0f;
        CNiApp::SetSecondsSource(&OutpostSeconds);
        s_strOutpostLog.clear();
        m_pfnOldPrint = LogSetConsolePrint(&KeepOutpostLine);
        m_pMissionLog = std::make_unique<TestLogChannel>("MISSION", "LOCAL/Logs/outpost_mission.log", true);
    }
    void TearDown() override
    {
        if (m_pStartApp) {
            m_pStartApp->JoinLoaderThread();
            // The closing map leaves what the game made during the run (the
            // finished post): it ends here with everything else on the map.
            if (auto* pStart = dynamic_cast<CGameMapStart*>(m_pStartApp->GetGameMap()))
                ActorFixture::EndMapObjects(*pStart->GetMap());
            if (m_pStartApp->GetGameMap())
                m_pStartApp->GetGameMap()->Stop();
            m_pStartApp->CloseMap();
        }
        GameAppFixture::TearDown();
        m_pMissionLog.reset();
        CNiApp::SetSecondsSource(nullptr);
        LogSetConsolePrint(m_pfnOldPrint);
        if (m_bStartedScene)
            NiMainShutdown();
    }

    // The application with its interface and script host, the mission
    // loaded and running; null when it does not start.
    CGameMap* StartOutpost()
    {
        const std::string strLine = "-local_dir " + m_Dir.Root() + "/";
        m_pStartApp = new MapStartApp(strLine.c_str());
        m_pApp.reset(m_pStartApp);
        if (!m_pStartApp->Create(nullptr, strLine.c_str()))
            return nullptr;
        if (!m_pStartApp->Init())
            return nullptr;
        TMapStartParams params = MakeStartParams("data/maps/missions/01_outpost.map", 1);
        params.m_bStartPaused = false;
        if (!m_pStartApp->StartMap(params))
            return nullptr;
        for (int i = 0; i < 200000 && m_pStartApp->IsLoading(); ++i)
            m_pStartApp->Step();
        m_pStartApp->JoinLoaderThread();
        CGameMapStart* pStart = dynamic_cast<CGameMapStart*>(m_pStartApp->GetGameMap());
        return pStart ? pStart->GetMap() : nullptr;
    }
    void Frame()
    {
        s_fOutpostSeconds += 0.05f;
        m_pStartApp->Step();
    }

    MapStartApp* m_pStartApp = nullptr;
    TLogConsolePrint m_pfnOldPrint = nullptr;
    bool m_bStartedScene = false;
    // The mission script's lines, echoed to the console print.
    std::unique_ptr<TestLogChannel> m_pMissionLog;
};

CQSID OutpostKey(const char* pszName)
{
    return CQSID(pszName, true);
}

Actor* OutpostActor(uint32_t uHandle)
{
    return Actor::DynamicCast(MapLua::FindObject(uHandle));
}

void MoveGroup(CGameMap& kMap, const char* pszGroup, int x, int y)
{
    CNamedGroup* pGroup = MapLua::FindGroup(kMap, pszGroup);
    ASSERT_NE(pGroup, nullptr);
    int iOffset = 0;
    for (int32_t iHandle : pGroup->m_vecIds) {
        Actor* pActor = OutpostActor(static_cast<uint32_t>(iHandle));
        ASSERT_NE(pActor, nullptr);
        const Vec3 kPos = pActor->GetPosition();
        pActor->SetPos(Vec3{FixpFromInt(x + iOffset), FixpFromInt(y), kPos.z});
        iOffset += 60;
    }
}
}  // namespace

TEST_F(OutpostMissionTest, TheMissionRunsAlikeInEveryBuild)
{
    CGameMap* pMap = StartOutpost();
    ASSERT_NE(pMap, nullptr);
    ASSERT_TRUE(m_pStartApp->IsMapRunning());
    auto* pQueue = dynamic_cast<CGameEventQueue*>(m_pStartApp->GetGameMap()->GetEventQueue());
    ASSERT_NE(pQueue, nullptr);
    pQueue->SetKeepChecksums(true);

    CMapObject* pArrow = MapLua::FindNamedObject(*pMap, "arrow");
    ASSERT_NE(pArrow, nullptr);
    CMapObject* pPostObject = MapLua::FindNamedObject(*pMap, "post");
    ASSERT_NE(pPostObject, nullptr);
    const uint32_t uPost = pPostObject->GetHandle();
    auto* pPost = CMissionCommandConstruction::DynamicCast(pPostObject);
    ASSERT_NE(pPost, nullptr);
    // The map's objects started with the map: the post holds its deposit
    // and builds from the start of the logic time.
    EXPECT_TRUE(pPost->GetStateBits() & CMapObject::STATE_STARTED);
    EXPECT_NE(pPost->GetDeposit(), 0u);
    EXPECT_EQ(pPost->GetEndTime() - pPost->GetStartTime(), FixpFromInt(120));
    EXPECT_EQ(pPost->GetCurrentPhase(), 0);
    EXPECT_EQ(pPost->GetFaction(), 2);
    // The sides are teams 1 and 2: the player's troopers and the enemy's
    // post are enemies, and so is the boss.
    EXPECT_EQ(pPost->GetTeam(), 2);
    for (uint32_t uPlayer : {141u, 151u}) {
        ASSERT_NE(OutpostActor(uPlayer), nullptr) << uPlayer;
        EXPECT_EQ(OutpostActor(uPlayer)->GetTeam(), 1) << uPlayer;
        EXPECT_TRUE(IsEnemy(OutpostActor(uPlayer), pPost)) << uPlayer;
    }
    CConditionsController::TConditionList& rvecGlobal = pMap->GetNamedThings().m_vecConditions;
    ASSERT_EQ(rvecGlobal.size(), 4u);
    auto global = [&](const char* pszName) { return FindObjectCondition(OutpostKey(pszName), 0); };
    for (const char* psz : {"Entered", "Held", "Ridge", "Flag"})
        ASSERT_NE(global(psz), nullptr) << psz;

    DeterminismRecord kRecord;
    // The first step after each change at which it was seen.
    int iEnteredStep = 0, iLeftStep = 0, iArrowShownStep = 0, iArrowHiddenAgainStep = 0;
    int iHeldStep = 0, iFlagStep = 0, iRidgeStep = 0;
    bool bPostBeaten = false;
    int iDone = 0;
    auto at = [&](int iStep) { return iDone < iStep && pQueue->GetStepCount() >= iStep; };
    for (int iFrame = 0; iFrame < 4000 && pQueue->GetStepCount() < 3000; ++iFrame) {
        const int iBefore = pQueue->GetStepCount();
        // The changes of the run, each once, after the step it names.
        if (at(400))
            MoveGroup(*pMap, "PlayerUnits", 1600, 1500);
        if (at(600)) {
            pPost = CMissionCommandConstruction::DynamicCast(OutpostActor(uPost));
            ASSERT_NE(pPost, nullptr) << "the post went by step " << iBefore;
            pPost->SetHealth(FixpFromInt(30));
            TDamageInfo* pDamage = new TDamageInfo(nullptr, FixpFromInt(50), CQSID(), nullptr);
            pDamage->AddRef();
            pPost->TakeDamage(pDamage);
            pDamage->Release();
            bPostBeaten = pPost->GetCurHull() == FixpFromInt(1) && !pPost->IsTargetable() && !pPost->IsDead();
        }
        if (at(1200))
            MoveGroup(*pMap, "PlayerUnits", 600, 3000);
        if (at(2000))
            MoveGroup(*pMap, "PlayerUnits", 4500, 4500);
        iDone = iBefore;
        Frame();
        const int iStep = pQueue->GetStepCount();
        auto seen = [iStep](int& riStep, bool bNow) {
            if (!riStep && bNow)
                riStep = iStep;
        };
        seen(iEnteredStep, global("Entered")->GetValue());
        seen(iArrowShownStep, iEnteredStep && !pArrow->IsHidden());
        seen(iLeftStep, iEnteredStep && !global("Entered")->GetValue());
        seen(iArrowHiddenAgainStep, iArrowShownStep && pArrow->IsHidden());
        seen(iHeldStep, global("Held")->GetValue());
        seen(iFlagStep, global("Flag")->GetValue());
        seen(iRidgeStep, global("Ridge")->GetValue());
        if (iStep / 100 != iBefore / 100 && iStep > 0) {
            const std::string strAt = std::to_string(iStep / 100 * 100);
            for (CCondition* pCondition : rvecGlobal) {
                const std::string strName = pCondition->GetName().GetText().GetText();
                kRecord.Add((strAt + "." + strName + ".value").c_str(), pCondition->GetValue() ? 1 : 0);
                kRecord.Add((strAt + "." + strName + ".last_change").c_str(), pCondition->GetLastChange().m_uBits);
            }
            kRecord.Add((strAt + ".arrow_hidden").c_str(), pArrow->IsHidden() ? 1 : 0);
            Actor* pStanding = OutpostActor(uPost);
            kRecord.Add((strAt + ".post_health").c_str(), pStanding ? pStanding->GetCurHull().m_uBits : 0u);
        }
    }
    ASSERT_GE(pQueue->GetStepCount(), 3000);
    const std::vector<CNetEventQueueBridge::TChecksum> vecSums = pQueue->GetChecksums();
    ASSERT_FALSE(vecSums.empty());
    // The map sums its state every few steps (0 in the steps between).
    int nSums = 0;
    for (const CNetEventQueueBridge::TChecksum& kSum : vecSums)
        if (kSum.m_iSum != 0) {
            kRecord.Add(("checksum." + std::to_string(kSum.m_iStep)).c_str(), kSum.m_iSum);
            ++nSums;
        }
    EXPECT_GE(nSums, 100);

    // "Entered" is evaluated every 0.5 s (10 steps): the move after step
    // 400 is seen within 10 steps, and the leaving after 1200 too. The
    // arrow's own condition reads its value, and the arrow follows in the
    // same or the next step. The arrow was hidden until then.
    EXPECT_GT(iEnteredStep, 400);
    EXPECT_LE(iEnteredStep, 411);
    EXPECT_GE(iArrowShownStep, iEnteredStep);
    EXPECT_LE(iArrowShownStep, iEnteredStep + 1);
    EXPECT_GT(iLeftStep, 1200);
    EXPECT_LE(iLeftStep, 1211);
    EXPECT_GE(iArrowHiddenAgainStep, iLeftStep);
    EXPECT_LE(iArrowHiddenAgainStep, iLeftStep + 1);
    // "Held" is true 3 s (60 steps) after "Entered" changed, or a step later
    // where the binary32 sum of the steps falls short of 3 s; the script,
    // resumed before the step's condition update, raises "Flag" a step later.
    EXPECT_GE(iHeldStep, iEnteredStep + 60);
    EXPECT_LE(iHeldStep, iEnteredStep + 61);
    EXPECT_EQ(iFlagStep, iHeldStep + 1);
    EXPECT_GT(iRidgeStep, 2000);
    EXPECT_LE(iRidgeStep, 2011);
    const std::vector<std::string> vecStages = {"outpost: 0% of the objectives",
                                                "outpost: the camp is held (50% done)",
                                                "outpost: the ridge is reached at 1:40"};
    std::string strLog;
    {
        std::lock_guard<std::mutex> kLock(s_OutpostLogLock);
        strLog = s_strOutpostLog;
    }
    size_t uFrom = 0;
    for (const std::string& strStage : vecStages) {
        const size_t uAt = strLog.find(strStage, uFrom);
        EXPECT_NE(uAt, std::string::npos) << strStage << " in " << strLog;
        uFrom = uAt == std::string::npos ? uFrom : uAt;
    }
    // Beaten to 1 and no target; 120 s after its start the site has become
    // the finished post of its faction.
    EXPECT_TRUE(bPostBeaten);
    EXPECT_EQ(OutpostActor(uPost), nullptr);
    int nFinished = 0;
    CMap::CObjIterator it(pMap, nullptr, 3.4028235e38f, &MissionCommand::s_ClassRecord, false);
    while (CMapObject* p = it.Next())
        if (MissionCommand* pFinished = MissionCommand::DynamicCast(p)) {
            ++nFinished;
            EXPECT_EQ(pFinished->GetFaction(), 2);
        }
    EXPECT_EQ(nFinished, 1);
    WriteDeterminism(kRecord);
}

namespace
{
// The map's sums (0 in the steps between) by step, of the queue's list.
std::vector<std::pair<int, int32_t>> OutpostSums(CGameEventQueue& kQueue)
{
    std::vector<std::pair<int, int32_t>> vecSums;
    for (const CNetEventQueueBridge::TChecksum& kSum : kQueue.GetChecksums())
        if (kSum.m_iSum != 0)
            vecSums.push_back({kSum.m_iStep, kSum.m_iSum});
    return vecSums;
}

std::vector<uint32_t> OutpostLivingMobs(const std::vector<uint32_t>& vecHandles)
{
    std::vector<uint32_t> vecLiving;
    for (uint32_t h : vecHandles)
        if (Mob* pMob = Mob::DynamicCast(MapLua::FindObject(h)); pMob && pMob->IsActive())
            vecLiving.push_back(h);
    return vecLiving;
}
}  // namespace

// The mission's creatures in the corner, far from the troopers: run 6,000
// steps straight, then again with a checkpoint saved and loaded at step
// 3,000; the map sums after the load are the straight run's. The herd
// (181 to 183) has gathered and walks its path, the nest (184) has let out
// three young, one every 30 s, and keeps three alive.
TEST_F(OutpostMissionTest, TheCreaturesRunAlikeAfterACheckpointIsLoaded)
{
    std::vector<std::vector<std::pair<int, int32_t>>> vecRuns;
    for (const bool bCheckpoint : {false, true}) {
        SCOPED_TRACE(bCheckpoint ? "with the checkpoint" : "straight");
        CGameMap* pMap = nullptr;
        if (!m_pStartApp) {
            pMap = StartOutpost();
        } else {
            // The second run on the same application: the first map goes.
            if (auto* pStart = dynamic_cast<CGameMapStart*>(m_pStartApp->GetGameMap()))
                ActorFixture::EndMapObjects(*pStart->GetMap());
            m_pStartApp->GetGameMap()->Stop();
            m_pStartApp->CloseMap();
            TMapStartParams params = MakeStartParams("data/maps/missions/01_outpost.map", 1);
            params.m_bStartPaused = false;
            ASSERT_TRUE(m_pStartApp->StartMap(params));
            for (int i = 0; i < 200000 && m_pStartApp->IsLoading(); ++i)
                m_pStartApp->Step();
            m_pStartApp->JoinLoaderThread();
            auto* pStart = dynamic_cast<CGameMapStart*>(m_pStartApp->GetGameMap());
            pMap = pStart ? pStart->GetMap() : nullptr;
        }
        ASSERT_NE(pMap, nullptr);
        auto* pQueue = dynamic_cast<CGameEventQueue*>(m_pStartApp->GetGameMap()->GetEventQueue());
        ASSERT_NE(pQueue, nullptr);
        pQueue->SetKeepChecksums(true);
        Mob* pScavenger = Mob::DynamicCast(MapLua::FindObject(181));
        Mob* pNest = Mob::DynamicCast(MapLua::FindObject(184));
        Mob* pQueen = Mob::DynamicCast(MapLua::FindObject(185));
        ASSERT_TRUE(pScavenger && pNest && pQueen);
        std::vector<uint32_t> vecHerd = pScavenger->GetCoSpawns();
        std::sort(vecHerd.begin(), vecHerd.end());
        EXPECT_EQ(vecHerd, (std::vector<uint32_t>{182, 183}));
        EXPECT_NE(pScavenger->GetBehaviorWaypoint(), 0u);
        EXPECT_TRUE(pNest->IsTemplate());
        EXPECT_TRUE(pQueen->IsActive());
        const Vec3 kStart = pScavenger->GetPosition();
        bool bLoaded = false;
        for (int iFrame = 0; iFrame < 8000 && pQueue->GetStepCount() < 6000; ++iFrame) {
            if (bCheckpoint && !bLoaded && pQueue->GetStepCount() >= 3000) {
                ASSERT_EQ(pQueue->GetStepCount(), 3000);
                CMapCheckpointWorld kWorld(*pMap);
                TCheckpoint kCheckpoint;
                kCheckpoint.Save(kWorld, "creatures");
                kCheckpoint.Load(kWorld);
                bLoaded = true;
            }
            Frame();
        }
        ASSERT_GE(pQueue->GetStepCount(), 6000);
        EXPECT_EQ(bLoaded, bCheckpoint);
        EXPECT_NE(pScavenger->GetPosition().x, kStart.x);
        ASSERT_GE(pMap->GetLogicTime(), FixpFromInt(60));
        EXPECT_EQ(pNest->GetSpawnCount(), 3);
        EXPECT_EQ(OutpostLivingMobs(pNest->GetCoSpawns()).size(), 3u);
        vecRuns.push_back(OutpostSums(*pQueue));
    }
    ASSERT_EQ(vecRuns.size(), 2u);
    std::vector<std::pair<int, int32_t>> vecStraight, vecRestored;
    for (size_t i = 0; i < 2; ++i)
        for (const auto& kSum : vecRuns[i])
            if (kSum.first > 3000 && kSum.first <= 6000)
                (i == 0 ? vecStraight : vecRestored).push_back(kSum);
    EXPECT_GE(vecStraight.size(), 100u);
    EXPECT_EQ(vecRestored, vecStraight);
    DeterminismRecord kRecord;
    for (const auto& kSum : vecRuns[1])
        kRecord.Add(("checksum." + std::to_string(kSum.first)).c_str(), kSum.second);
    WriteDeterminism(kRecord);
}
