// The headless skirmish of tools/simrun: two computer players, humans and
// mutants, on a Desert map generated for two. Five minutes of logic time
// show the start objects, production and losses on both sides; the step
// checksums are the same in a second run and are recorded so that every
// build is compared; a replay of the recorded commands gives them
// again. The whole fight (until a side is defeated, at most 40 minutes) is
// simrun's own run.
#include <gtest/gtest.h>

#include <lua.hpp>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Src/Common/World/BaseFaction.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Actors/ActorStates.h"
#include "Src/Game/Actors/Target.h"
#include "Src/Game/Buildings/Building.h"
#include "Src/Game/Buildings/Construction.h"
#include "Src/Game/Console/GameMapCommands.h"
#include "Src/Game/GameMap/CGameMap.h"
#include "Src/Game/Presentation/MapPingController.h"
#include "Src/Game/Races/HumanRadar.h"
#include "Src/Game/Script/LuaController.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQVarList.h"
#include "tests/DeterminismRecord.h"
#include "tests/TestCommand.h"
#include "tools/simrun/SimSkirmish.h"

namespace
{
const std::string s_strSkirmishData = std::string(QUANDOR_TEST_DATA) + "/../../data";

TSkirmishOptions ShortSkirmish(int iSteps)
{
    TSkirmishOptions kOptions;
    kOptions.m_strData = s_strSkirmishData;
    kOptions.m_iSteps = iSteps;
    kOptions.m_bStopAtLimit = true;
    return kOptions;
}

// The definitions of the faction's actors, sorted, as "A,B".
std::string SkirmishForce(CGameMap& kMap, int iFaction)
{
    std::map<std::string, int> mapCounts;
    for (CQObject* pObject : kMap.GetFaction(static_cast<uint8_t>(iFaction))->GetUnits())
        if (Actor* pActor = Actor::DynamicCast(pObject))
            mapCounts[pActor->GetDefinitionId().GetText().GetText()]++;
    std::string s;
    for (const auto& [strName, n] : mapCounts)
        s += (s.empty() ? "" : ",") + strName + (n > 1 ? "x" + std::to_string(n) : "");
    return s;
}
}  // namespace

TEST(SkirmishRun, TwoComputerPlayersStartProduceAndLoseUnitsAlikeRunAfterRun)
{
    TSkirmishOptions kOptions = ShortSkirmish(6000);
    std::string astrStart[3];
    kOptions.m_fnAfterStep = [&](int iStep, CGameMap& kMap) {
        if (iStep == 1)
            for (int f = 1; f <= 2; f++)
                astrStart[f] = SkirmishForce(kMap, f);
    };
    const TSkirmishResult kResult = RunSkirmish(kOptions);
    ASSERT_TRUE(kResult.m_bOk) << kResult.m_strError;
    ASSERT_EQ(kResult.m_vecChecksums.size(), 6000u);
    EXPECT_EQ(kResult.m_iSteps, 6000);
    // Each side starts with its race's commander and main building; by the
    // end of the first step its computer player has a site of the main
    // building's kind on the nearest free deposit.
    EXPECT_EQ(astrStart[1], "Commander,ControlTowerx2");
    EXPECT_EQ(astrStart[2], "HighPriest,Templex2");
    // Within five minutes both produce and both lose units.
    for (int f = 1; f <= 2; f++) {
        EXPECT_GE(kResult.m_aiMade[f], 6) << f;
        EXPECT_LT(kResult.m_aiAlive[f], kResult.m_aiMade[f]) << f;
        EXPECT_GE(kResult.m_aiAlive[f], 1) << f;
    }
    EXPECT_EQ(kResult.m_iDefeated, 0);

    // A second run in this process gives the first 400 steps alike.
    const TSkirmishResult kAgain = RunSkirmish(ShortSkirmish(400));
    ASSERT_TRUE(kAgain.m_bOk) << kAgain.m_strError;
    EXPECT_TRUE(std::equal(kAgain.m_vecChecksums.begin(), kAgain.m_vecChecksums.end(),
                           kResult.m_vecChecksums.begin()));
    // Two fresh processes of simrun agree with each other; each fails at
    // its limit, since no side is defeated by then.
    std::string astrProcess[2];
    for (std::string& strOutput : astrProcess) {
        int iStatus = 0;
        strOutput = CommandOutput(
            std::string(QUANDOR_SIMRUN) + " --skirmish -steps 400 -data " + s_strSkirmishData + " 2>/dev/null", iStatus);
        EXPECT_TRUE(WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 1) << iStatus;
        EXPECT_NE(strOutput.find("step 400 "), std::string::npos);
        EXPECT_NE(strOutput.find("\ndefeated 0\n"), std::string::npos);
    }
    EXPECT_TRUE(astrProcess[0] == astrProcess[1]);

    DeterminismRecord kRecord;
    for (int32_t iSum : kResult.m_vecChecksums)
        kRecord.Add("step", iSum);
    kRecord.Add("made1", kResult.m_aiMade[1]);
    kRecord.Add("made2", kResult.m_aiMade[2]);
    kRecord.Add("alive1", kResult.m_aiAlive[1]);
    kRecord.Add("alive2", kResult.m_aiAlive[2]);
    WriteDeterminism(kRecord);
}

// The humans' computer player keeps a technician and sends it to a site
// that nobody works on: within three minutes it stands at one of the
// site's build spots in its build state, under the building program.
TEST(SkirmishRun, TheHumansTechnicianBuildsTheirComputerPlayersSites)
{
    TSkirmishOptions kOptions = ShortSkirmish(3600);
    int iFirstBuild = 0;
    std::string strProgram;
    kOptions.m_fnAfterStep = [&](int iStep, CGameMap& kMap) {
        if (iFirstBuild)
            return;
        const auto& lstUnits = kMap.GetFaction(1)->GetUnits();
        for (CQObject* pObject : lstUnits) {
            Actor* pBuilder = Actor::DynamicCast(pObject);
            CLuaController* c = pBuilder && pBuilder->GetDefinitionId() == CQSID("Technician", true)
                                    ? pBuilder->GetLuaController(false)
                                    : nullptr;
            if (!c || !CBuildAS::DynamicCast(c->GetCurrentState()))
                continue;
            for (CQObject* pOther : lstUnits)
                if (CConstruction* pSite = CastToConstruction(CMapObject::DynamicCast(pOther));
                    pSite && pSite->IsBuilderOf(*pBuilder)) {
                    iFirstBuild = iStep;
                    strProgram = c->GetProgram().GetText().GetText();
                }
        }
    };
    const TSkirmishResult kResult = RunSkirmish(kOptions);
    ASSERT_TRUE(kResult.m_bOk) << kResult.m_strError;
    EXPECT_GT(iFirstBuild, 0) << "no technician built a site";
    EXPECT_EQ(strProgram, "PrgBuild");
}

// On the skirmish map a tank at a fifth of its health (100 of 500) calls
// out its crew: the two of it and the one of low health walk out, mend it
// at 25 a second each (the one of low health only up to 150), so it is
// whole within ten seconds, and then they are free again.
TEST(SkirmishRun, ADamagedTanksCrewWalksOutAndMendsItWhole)
{
    TSkirmishOptions kOptions = ShortSkirmish(240);
    uint32_t hTank = 0;
    kOptions.m_fnAfterStart = [&](CGameMap& kMap) {
        const Vec3 kStart = kMap.GetFaction(1)->GetStartPos();
        const TFixp x = kStart.x + FixpFromInt(1500);
        const TFixp y = kStart.y;
        if (Actor* pTank = Actor::DynamicCast(CMapObject::Create(
                CQSID("Tank", true), Vec3{x, y, kMap.GetGroundHeightExact(x, y)}, 1, nullptr, "", nullptr, 0))) {
            pTank->SetHealth(FixpFromInt(100));
            hTank = pTank->GetHandle();
        }
    };
    int iWhole = 0, nCrew = 0, nStillRepairing = -1;
    kOptions.m_fnAfterStep = [&](int iStep, CGameMap& kMap) {
        Actor* pTank = Actor::DynamicCast(FindObjectByID(hTank));
        if (!pTank)
            return;
        if (!iWhole && pTank->GetCurHull() == pTank->GetHull())
            iWhole = iStep;
        if (iStep != 240)
            return;
        nStillRepairing = 0;
        for (CQObject* pObject : kMap.GetFaction(1)->GetUnits()) {
            Actor* pMember = Actor::DynamicCast(pObject);
            int_ kCreator;
            if (!pMember || pMember->GetDefinitionId() != CQSID("Technician", true) ||
                !pMember->GetVar(CQSID("creator", true), kCreator) ||
                static_cast<uint32_t>(kCreator.m_iValue) != hTank)
                continue;
            ++nCrew;
            CLuaController* c = pMember->GetLuaController(false);
            if (c && c->GetProgram() == CQSID("PrgRepair", true))
                ++nStillRepairing;
        }
    };
    const TSkirmishResult kResult = RunSkirmish(kOptions);
    ASSERT_TRUE(kResult.m_bOk) << kResult.m_strError;
    ASSERT_NE(hTank, 0u);
    EXPECT_EQ(nCrew, 3);
    // The last 350 at 50 a second take at least 7 s (140 steps).
    EXPECT_GE(iWhole, 140);
    EXPECT_LE(iWhole, 200);
    EXPECT_EQ(nStillRepairing, 0);
}

// Six Brutes attack a main building that stands away from both bases. Its
// box is 300 x 300, so its outline blocks the ground up to a cell (200)
// from its middle on each axis (half extents of 0.75 cells raised to 1),
// beyond its body. The Brutes close in to their weapon's range (150, edge
// to edge), each on a place of its own outside the outline, and the
// building loses hull.
TEST(SkirmishRun, AttackersOfABuildingStandAroundItsOutlineEachOnItsOwnPlace)
{
    TSkirmishOptions kOptions = ShortSkirmish(900);
    uint32_t hTower = 0;
    std::vector<uint32_t> vecBrutes;
    kOptions.m_fnAfterStart = [&](CGameMap& kMap) {
        const TFixp x = FixpFromInt(9000), y = FixpFromInt(9400);
        CMapObject* pTower = CMapObject::Create(CQSID("ControlTower", true), Vec3{x, y, kMap.GetGroundHeightExact(x, y)},
                                                1, nullptr, "", nullptr, 0);
        if (!pTower)
            return;
        hTower = pTower->GetHandle();
        for (int i = 0; i < 6; i++) {
            const TFixp bx = x + FixpFromInt(-500 + 200 * i), by = y + FixpFromInt(2000);
            Actor* pBrute = Actor::DynamicCast(CMapObject::Create(
                CQSID("Brute", true), Vec3{bx, by, kMap.GetGroundHeightExact(bx, by)}, 2, nullptr, "", nullptr, 0));
            if (pBrute)
                vecBrutes.push_back(pBrute->GetHandle());
        }
    };
    struct TAt
    {
        double m_dX, m_dY;
        bool m_bFights;
    };
    std::vector<TAt> vecAt;
    TFixp xHull{}, xFullHull{};
    Vec3 kTower{};
    kOptions.m_fnAfterStep = [&](int iStep, CGameMap&) {
        Actor* pTower = Actor::DynamicCast(FindObjectByID(hTower));
        if (iStep == 1 && pTower)
            for (uint32_t h : vecBrutes)
                if (Actor* pBrute = Actor::DynamicCast(FindObjectByID(h))) {
                    CQVarObjectPtr spArgs(new CQVarList);
                    spArgs->SetVar(CQSID("h", true), int_(static_cast<int32_t>(hTower)));
                    pBrute->RunProgram(CQSID("PrgAttack", true), spArgs.Get());
                }
        if (iStep != 900 || !pTower)
            return;
        kTower = pTower->GetPosition();
        xHull = pTower->GetCurHull();
        xFullHull = pTower->GetHull();
        for (uint32_t h : vecBrutes)
            if (Actor* pBrute = Actor::DynamicCast(FindObjectByID(h))) {
                const Vec3 p = pBrute->GetPosition();
                CLuaController* c = pBrute->GetLuaController(false);
                vecAt.push_back({FixpToDouble(p.x) - FixpToDouble(kTower.x), FixpToDouble(p.y) - FixpToDouble(kTower.y),
                                 c && CFightAS::DynamicCast(c->GetCurrentState())});
            }
    };
    const TSkirmishResult kResult = RunSkirmish(kOptions);
    ASSERT_TRUE(kResult.m_bOk) << kResult.m_strError;
    ASSERT_NE(hTower, 0u);
    ASSERT_EQ(vecBrutes.size(), 6u);
    ASSERT_EQ(vecAt.size(), 6u) << "the building fell or a Brute died";
    EXPECT_LT(FixpToDouble(xHull), FixpToDouble(xFullHull));
    bool bAnyFights = false;
    for (size_t i = 0; i < vecAt.size(); i++) {
        const TAt& a = vecAt[i];
        std::ostringstream at;
        at << "Brute " << i << " at " << a.m_dX << "," << a.m_dY << " from the building's middle";
        EXPECT_TRUE(std::fabs(a.m_dX) >= 199.0 || std::fabs(a.m_dY) >= 199.0) << at.str();
        // A fighting one is in range: the distance between the middles less
        // the two sizes (the body's 150, the Brute's 45 of its 90 x 90 box)
        // is at most 150. The others wait on cells farther out.
        if (a.m_bFights)
            EXPECT_LE(std::hypot(a.m_dX, a.m_dY), 150.0 + 150.0 + 45.0) << at.str();
        bAnyFights = bAnyFights || a.m_bFights;
        for (size_t j = 0; j < i; j++)
            EXPECT_GT(std::hypot(a.m_dX - vecAt[j].m_dX, a.m_dY - vecAt[j].m_dY), 1.0) << at.str() << " and Brute " << j;
    }
    EXPECT_TRUE(bAnyFights);
}

// simrun's own skirmish, at its default seed, is fought to the end: each
// side's units reach the other's buildings, also those it rebuilds where
// its first ones fell, and one side is defeated within the 40 minutes
// (48,000 steps); the defeated side has no live actor left.
TEST(SkirmishRun, TheDefaultSkirmishEndsWithADefeatWithinFortyMinutes)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the whole fight takes a minute under the sanitizers; the Release run fights it";
#endif
    int iStatus = 0;
    const std::string strOutput =
        CommandOutput(std::string(QUANDOR_SIMRUN) + " --skirmish -data " + s_strSkirmishData + " 2>/dev/null", iStatus);
    EXPECT_TRUE(WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 0) << iStatus;
    int iDefeated = 0, aiMade[2] = {0, 0}, aiAlive[2] = {0, 0};
    const size_t uAt = strOutput.find("\ndefeated ");
    ASSERT_NE(uAt, std::string::npos);
    ASSERT_EQ(std::sscanf(strOutput.c_str() + uAt, "\ndefeated %d\nmade %d %d\nalive %d %d", &iDefeated, &aiMade[0],
                          &aiMade[1], &aiAlive[0], &aiAlive[1]),
              5);
    ASSERT_TRUE(iDefeated == 1 || iDefeated == 2) << iDefeated;
    EXPECT_EQ(aiAlive[iDefeated - 1], 0);
    EXPECT_GT(aiAlive[2 - iDefeated], 0);
    // The last step line comes before the result and lies within the limit.
    const size_t uLast = strOutput.rfind("step ", uAt);
    ASSERT_NE(uLast, std::string::npos);
    const int iLastStep = std::atoi(strOutput.c_str() + uLast + 5);
    EXPECT_GT(iLastStep, 6000);
    EXPECT_LE(iLastStep, 48000);
}

// Two scripted commands go into the event queue (a third, off the map, is
// dropped); the recording of what ran replays to the same checksums, and the run without them parts from the
// first one's step on.
TEST(SkirmishRun, TheRecordedCommandsReplayToTheSameChecksums)
{
    TSkirmishOptions kScripted = ShortSkirmish(2400);
    kScripted.m_strScript = "# more res for the humans, then the mutants' rally point\n"
                            "300 res 1 500\n"
                            "1200   rally 2 9000 9000  # a comment\n"
                            "1500 rally 1 900000 5     # off the map: dropped\n";
    const TSkirmishResult kFirst = RunSkirmish(kScripted);
    ASSERT_TRUE(kFirst.m_bOk) << kFirst.m_strError;
    EXPECT_EQ(kFirst.m_iEvents, 2);
    EXPECT_EQ(kFirst.m_strRecorded, "300 res 1 500\n1200 rally 2 9000 9000\n");

    TSkirmishOptions kReplay = ShortSkirmish(2400);
    kReplay.m_bReplay = true;
    kReplay.m_strEvents = kFirst.m_strRecorded;
    const TSkirmishResult kAgain = RunSkirmish(kReplay);
    ASSERT_TRUE(kAgain.m_bOk) << kAgain.m_strError;
    EXPECT_EQ(kAgain.m_iEvents, 2);
    EXPECT_TRUE(kAgain.m_vecChecksums == kFirst.m_vecChecksums);

    const TSkirmishResult kPlain = RunSkirmish(ShortSkirmish(2400));
    ASSERT_TRUE(kPlain.m_bOk) << kPlain.m_strError;
    ASSERT_EQ(kPlain.m_vecChecksums.size(), kFirst.m_vecChecksums.size());
    EXPECT_TRUE(std::equal(kPlain.m_vecChecksums.begin(), kPlain.m_vecChecksums.begin() + 299,
                           kFirst.m_vecChecksums.begin()));
    EXPECT_NE(kPlain.m_vecChecksums[299], kFirst.m_vecChecksums[299]);
}

// On the skirmish map, a trooper (sight 1000, rifle 600) that stands idle
// 922 from a dummy of the other side walks up to it and kills it: its
// attack's walk takes the enemy's table that the idle program hands on.
TEST(SkirmishRun, AnIdleTrooperAttacksADummyWithinSightBeyondItsRifle)
{
    TSkirmishOptions kOptions = ShortSkirmish(400);
    uint32_t hDummy = 0;
    double dFirstGap = 0.0;
    kOptions.m_fnAfterStart = [&](CGameMap& kMap) {
        const Vec3 kStart = kMap.GetFaction(1)->GetStartPos();
        const TFixp x = kStart.x + FixpFromInt(1500);
        const TFixp y = kStart.y;
        CMapObject* pTrooper = CMapObject::Create(CQSID("Trooper", true), Vec3{x, y, kMap.GetGroundHeightExact(x, y)},
                                                  1, nullptr, "", nullptr, 0);
        const TFixp xDummy = x + FixpFromInt(922);
        CMapObject* pDummy = CMapObject::Create(CQSID("Dummy", true),
                                                Vec3{xDummy, y, kMap.GetGroundHeightExact(xDummy, y)}, 2, nullptr, "",
                                                nullptr, 0);
        if (pDummy && pTrooper) {
            dFirstGap = FixpToDouble(pDummy->GetPosition().x - pTrooper->GetPosition().x);
            hDummy = pDummy->GetHandle();
        }
    };
    int iKilled = 0;
    kOptions.m_fnAfterStep = [&](int iStep, CGameMap&) {
        // A dead dummy's body goes with its handle.
        Actor* pDummy = Actor::DynamicCast(ResolveHandle(hDummy));
        if (!iKilled && hDummy && (!pDummy || pDummy->IsDead()))
            iKilled = iStep;
    };
    const TSkirmishResult kResult = RunSkirmish(kOptions);
    ASSERT_TRUE(kResult.m_bOk) << kResult.m_strError;
    ASSERT_NE(hDummy, 0u);
    EXPECT_EQ(dFirstGap, 922.0);
    EXPECT_GT(iKilled, 0);
}

// A walk that cannot start answers "IMMOVABLE" at once and leaves no move
// waiting as the unit's state: when its program ends there, the unit takes
// up its idle program again.
TEST(SkirmishRun, AWalkThatCannotStartLeavesNoMoveWaiting)
{
    TSkirmishOptions kOptions = ShortSkirmish(40);
    uint32_t hTrooper = 0;
    kOptions.m_fnAfterStart = [&](CGameMap& kMap) {
        lua_State* L = CLuaController::GetScriptState();
        ASSERT_NE(L, nullptr);
        ASSERT_EQ(luaL_dostring(L, "walked = {}\n"
                                   "function actors.Actor.PrgWalkNowhere(self)\n"
                                   "  walked[#walked + 1] = tostring(self:MoveTo({}))\n"
                                   "end"),
                  0)
            << lua_tostring(L, -1);
        const Vec3 kStart = kMap.GetFaction(1)->GetStartPos();
        const TFixp x = kStart.x + FixpFromInt(1500);
        Actor* pTrooper = Actor::DynamicCast(CMapObject::Create(
            CQSID("Trooper", true), Vec3{x, kStart.y, kMap.GetGroundHeightExact(x, kStart.y)}, 1, nullptr, "", nullptr, 0));
        ASSERT_NE(pTrooper, nullptr);
        hTrooper = pTrooper->CMapObject::GetHandle();
        pTrooper->RunProgram(CQSID("PrgWalkNowhere", true), nullptr);
    };
    std::string strWalked;
    std::string strProgram = "none";
    kOptions.m_fnAfterStep = [&](int iStep, CGameMap&) {
        if (iStep != 40)
            return;
        lua_State* L = CLuaController::GetScriptState();
        if (luaL_dostring(L, "return table.concat(walked, ',')") == 0)
            strWalked = lua_tostring(L, -1);
        lua_settop(L, 0);
        Actor* pTrooper = Actor::DynamicCast(ResolveHandle(hTrooper));
        CLuaController* pController = pTrooper ? pTrooper->GetLuaController(false) : nullptr;
        if (pController)
            strProgram = pController->GetProgram().GetText().GetText();
    };
    const TSkirmishResult kResult = RunSkirmish(kOptions);
    ASSERT_TRUE(kResult.m_bOk) << kResult.m_strError;
    EXPECT_EQ(strWalked, "IMMOVABLE");
    EXPECT_EQ(strProgram, "PrgIdle");
}

TEST(SkirmishRun, MalformedCommandsAreRefusedWithTheirLine)
{
    struct TCase
    {
        const char* m_pszScript;
        const char* m_pszError;   // "" when it reads
    };
    const TCase aCases[] = {
        {"10 res 1 0\n20 rally 2 0 1000000\n", ""},
        {"x res 1 5\n", "skirmish line 1 is malformed"},
        {"0 res 1 5\n", "skirmish line 1 is malformed"},
        {"10 res 3 5\n", "skirmish line 1 is malformed"},
        {"10 res 1 -5\n", "skirmish line 1 is malformed"},
        {"10 res 1 100001\n", "skirmish line 1 is malformed"},
        {"10 rally 1 5\n", "skirmish line 1 is malformed"},
        {"10 rally 1 5 5 5\n", "skirmish line 1 is malformed"},
        {"10 jump 1\n", "skirmish line 1 is malformed"},
        {"# start\n20 res 1 5\n10 res 1 5\n", "skirmish line 3 is malformed"},
    };
    for (const TCase& k : aCases) {
        std::vector<std::pair<int, std::string>> vecCommands;
        std::string strError;
        const bool bRead = ParseSkirmishScript(k.m_pszScript, vecCommands, strError);
        EXPECT_EQ(bRead, *k.m_pszError == 0) << k.m_pszScript;
        EXPECT_EQ(strError, k.m_pszError) << k.m_pszScript;
    }
    // A run refuses its malformed script before it loads anything.
    TSkirmishOptions kOptions = ShortSkirmish(10);
    kOptions.m_strScript = "5 res 9 9\n";
    const TSkirmishResult kResult = RunSkirmish(kOptions);
    EXPECT_FALSE(kResult.m_bOk);
    EXPECT_EQ(kResult.m_strError, "skirmish line 1 is malformed");
    EXPECT_TRUE(kResult.m_vecChecksums.empty());
}

// A brute 700 from a commander of the other side (beyond its claws' 150)
// walks up to it and strikes: its walk to the enemy ends at the enemy's
// edge, not on its centre, where it could not aim at it.
TEST(SkirmishRun, ABruteWalksUpToACommanderAndStrikesItFromItsEdge)
{
    TSkirmishOptions kOptions = ShortSkirmish(600);
    uint32_t hCommander = 0, hBrute = 0;
    kOptions.m_fnAfterStart = [&](CGameMap& kMap) {
        const Vec3 kStart = kMap.GetFaction(1)->GetStartPos();
        const TFixp x = kStart.x + FixpFromInt(1500);
        const TFixp y = kStart.y;
        CMapObject* pCommander = CMapObject::Create(CQSID("Commander", true),
                                                    Vec3{x, y, kMap.GetGroundHeightExact(x, y)}, 1, nullptr, "",
                                                    nullptr, 0);
        const TFixp xBrute = x + FixpFromInt(700);
        CMapObject* pBrute = CMapObject::Create(CQSID("Brute", true),
                                                Vec3{xBrute, y, kMap.GetGroundHeightExact(xBrute, y)}, 2, nullptr, "",
                                                nullptr, 0);
        if (pCommander && pBrute) {
            hCommander = pCommander->GetHandle();
            hBrute = pBrute->GetHandle();
        }
    };
    double dClosest = 1.0e9, dHull = 0.0;
    kOptions.m_fnAfterStep = [&](int, CGameMap&) {
        Actor* pCommander = Actor::DynamicCast(ResolveHandle(hCommander));
        Actor* pBrute = Actor::DynamicCast(ResolveHandle(hBrute));
        if (!pCommander || !pBrute || pBrute->IsDead())
            return;
        const double dx = FixpToDouble(pBrute->GetPosition().x - pCommander->GetPosition().x);
        const double dy = FixpToDouble(pBrute->GetPosition().y - pCommander->GetPosition().y);
        dClosest = std::min(dClosest, std::sqrt(dx * dx + dy * dy));
        dHull = FixpToDouble(pCommander->GetCurHull());
    };
    const TSkirmishResult kResult = RunSkirmish(kOptions);
    ASSERT_TRUE(kResult.m_bOk) << kResult.m_strError;
    ASSERT_NE(hBrute, 0u);
    // Outside the commander all the while, and more than one strike (20
    // less the commander's armour 4) went home within 30 s.
    EXPECT_GT(dClosest, 50.0);
    EXPECT_LT(dHull, 340.0);
}

// Pings are presentation: a marker made at a point of the ground and a ping
// on a unit, as the console's "mmping" makes them, live their two seconds
// of logic time and go, and every step's checksum equals the run without
// them.
TEST(SkirmishRun, PingsOnAMarkerAndOnAUnitLeaveEveryChecksumAlone)
{
    const int iSteps = 240;
    const TSkirmishResult kPlain = RunSkirmish(ShortSkirmish(iSteps));
    ASSERT_TRUE(kPlain.m_bOk) << kPlain.m_strError;

    TSkirmishOptions kPinged = ShortSkirmish(iSteps);
    uint32_t uMarker = 0, uUnit = 0;
    bool bMarkerPinged = false, bUnitPinged = false, bMarkerGone = false, bUnitPingGone = false;
    kPinged.m_fnAfterStep = [&](int iStep, CGameMap& kMap) {
        CGameMapCommands kCommands(&kMap);
        const CQSID sidGeneral("general", true);
        auto PingOn = [](uint32_t uHandle) {
            CMapObject* pObject = uHandle ? CMapObject::DynamicCast(FindObjectByID(uHandle)) : nullptr;
            return pObject ? pObject->FindController(&CMapPingController::s_ClassRecord) : nullptr;
        };
        if (iStep == 100) {
            uMarker = kCommands.CreatePingHolder(3000.0f, 3000.0f);
            kCommands.AttachMapPing(uMarker, sidGeneral, true);
            for (CQObject* pObject : kMap.GetFaction(1)->GetUnits())
                if (Actor* pActor = Actor::DynamicCast(pObject); pActor && !uUnit)
                    uUnit = pActor->GetHandle();
            kCommands.AttachMapPing(uUnit, sidGeneral, false);
        } else if (iStep == 130) {
            bMarkerPinged = PingOn(uMarker) != nullptr;
            bUnitPinged = PingOn(uUnit) != nullptr;
        } else if (iStep == 160) {
            // Two seconds are 40 steps of 50 ms.
            bMarkerGone = FindObjectByID(uMarker) == nullptr;
            bUnitPingGone = FindObjectByID(uUnit) != nullptr && PingOn(uUnit) == nullptr;
        }
    };
    const TSkirmishResult kResult = RunSkirmish(kPinged);
    ASSERT_TRUE(kResult.m_bOk) << kResult.m_strError;
    EXPECT_NE(uMarker, 0u);
    EXPECT_NE(uUnit, 0u);
    EXPECT_TRUE(bMarkerPinged);
    EXPECT_TRUE(bUnitPinged);
    EXPECT_TRUE(bMarkerGone);
    EXPECT_TRUE(bUnitPingGone);
    ASSERT_EQ(kResult.m_vecChecksums.size(), kPlain.m_vecChecksums.size());
    const auto itFirst =
        std::mismatch(kResult.m_vecChecksums.begin(), kResult.m_vecChecksums.end(), kPlain.m_vecChecksums.begin());
    EXPECT_EQ(itFirst.first, kResult.m_vecChecksums.end())
        << "first differing step " << (itFirst.first - kResult.m_vecChecksums.begin()) + 1;
}

// Radar pings exist only for the radar owner's machine: the same run seen by
// the owner (its radar marks the moving enemies, their pings fade) and by
// the other player (nothing scans) has the same checksum at every step, in
// every build.
TEST(SkirmishRun, RadarPingsForTheOwnerOnlyLeaveEveryChecksumAlone)
{
    const int iSteps = 2000;
    int aiMarked[3] = {}, aiPinged[3] = {};
    TSkirmishResult aResults[3];
    for (int iLocal = 1; iLocal <= 2; ++iLocal) {
        TSkirmishOptions kOptions = ShortSkirmish(iSteps);
        kOptions.m_iLocalSlot = iLocal;
        kOptions.m_fnAfterStep = [&](int iStep, CGameMap& kMap) {
            if (iStep == 1) {
                // The humans' main building scans the whole map.
                for (CQObject* pObject : kMap.GetFaction(1)->GetUnits())
                    if (Building* pBuilding = Building::DynamicCast(pObject)) {
                        pBuilding->SetVar(CQSID("radar_range", true), fixp(FixpFromInt(100000)));
                        break;
                    }
                return;
            }
            for (CQObject* pObject : kMap.GetFaction(2)->GetUnits()) {
                Actor* pActor = Actor::DynamicCast(pObject);
                auto* pMark = pActor ? static_cast<CDetectMotionController*>(
                                           pActor->FindController(&CDetectMotionController::s_ClassRecord))
                                     : nullptr;
                if (pMark) {
                    aiMarked[iLocal]++;
                    aiPinged[iLocal] += pMark->GetPingHandle() != 0;
                }
            }
        };
        aResults[iLocal] = RunSkirmish(kOptions);
        ASSERT_TRUE(aResults[iLocal].m_bOk) << aResults[iLocal].m_strError;
    }
    EXPECT_GT(aiMarked[1], 0);
    EXPECT_GT(aiPinged[1], 0) << "a mutant moved within the owner's radar";
    EXPECT_EQ(aiMarked[2], 0);
    ASSERT_EQ(aResults[1].m_vecChecksums.size(), aResults[2].m_vecChecksums.size());
    const auto itFirst = std::mismatch(aResults[1].m_vecChecksums.begin(), aResults[1].m_vecChecksums.end(),
                                       aResults[2].m_vecChecksums.begin());
    EXPECT_EQ(itFirst.first, aResults[1].m_vecChecksums.end())
        << "first differing step " << (itFirst.first - aResults[1].m_vecChecksums.begin()) + 1;
    DeterminismRecord kRecord;
    for (int32_t iSum : aResults[1].m_vecChecksums)
        kRecord.Add("step", iSum);
    WriteDeterminism(kRecord);
}
