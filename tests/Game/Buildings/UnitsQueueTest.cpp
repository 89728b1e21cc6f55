// The production queue: paying and refunding, production times, eggs, the
// single queue's order, repeat, the rally destination and its draws, the
// shared queue's producers, the owner's end, the gauge's values and the
// production commands.
#include "Src/Game/Buildings/UnitsQueue.h"

#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Src/Common/Map/CMapObjIterator.h"
#include "Src/Game/Actions/ActionKinds.h"
#include "Src/Game/Actions/UnitsQueueActions.h"
#include "Src/Game/Actors/Faction.h"
#include "Src/Game/Buildings/Building.h"
#include "Src/Game/Script/LuaController.h"
#include "Src/Game/Selection/GameSelection.h"
#include "Src/Game/UI/UnitsQueueDisplay.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQVarList.h"
#include "tests/DeterminismRecord.h"
#include "tests/Game/App/GameModuleCall.h"
#include "tests/Game/Buildings/BuildingFixture.h"
#include "tests/Game/Weapons/ForcesFixture.h"
#include "tests/TestLogChannel.h"
#include "tests/TestPython.h"

namespace
{
std::vector<std::string> s_vecQueueLogLines;
void QueueCaptureLine(const char* pszLine)
{
    s_vecQueueLogLines.push_back(pszLine);
}

// The first outputs of the map's generator for the seed, from the
// independent Mersenne Twister of the tools.
std::vector<uint32_t> QueueGoldenDraws(uint32_t uSeed, int iCount)
{
    const std::string strCommand = TestPython() + " -S " + std::string(QUANDOR_TEST_DATA) +
                                   "/../../tools/mt19937_golden.py values " + std::to_string(uSeed) + " " +
                                   std::to_string(iCount);
    std::vector<uint32_t> vec;
    FILE* pPipe = popen(strCommand.c_str(), "r");
    if (!pPipe)
        return vec;
    char acLine[64];
    while (std::fgets(acLine, sizeof(acLine), pPipe))
        vec.push_back(static_cast<uint32_t>(std::stoul(acLine)));
    pclose(pPipe);
    return vec;
}

// A draw as the logic spreads it over [low, high].
double QueueSpread(uint32_t uDraw, double dLow, double dHigh)
{
    return dLow + static_cast<double>(uDraw % 1000001u) / 1000000.0 * (dHigh - dLow);
}

double D(TFixp x)
{
    return FixpDetail::ToFloat(x);
}

class QueueGauges : public IWorkSubjects
{
public:
    void* CreateProgressDisplay(CMapObject&, const char* pszKind, CQVarObject& kSource) override
    {
        m_vecKinds.emplace_back(pszKind);
        m_pSource = &kSource;
        return &m_iToken;
    }
    void RemoveProgressDisplay(void* p) override
    {
        if (p == &m_iToken)
            ++m_iRemoved;
    }
    std::vector<std::string> m_vecKinds;
    CQVarObject* m_pSource = nullptr;
    int m_iToken = 0;
    int m_iRemoved = 0;
};

// The forces' world (with the unit programs' script state) and the
// buildings; the produced units record the destination they are sent to.
class UnitsQueueTest : public ForcesFixture
{
protected:
    void AddDataFiles(const std::string& strData) override
    {
        ForcesFixture::AddDataFiles(strData);
        AddBuildingFiles(strData);
        std::filesystem::copy_file(std::string(QUANDOR_TEST_DATA) + "/buildings/units_queue_test.dt",
                                   strData + "/db/test/units_queue_test.dt");
    }
    void SetUp() override
    {
        ForcesFixture::SetUp();
        IWorkSubjects::SetCurrent(&m_Gauges);
        ASSERT_EQ(luaL_dostring(L, "sent = {}; function actors.Actor.PrgMoveThroughTeleport(self, args)"
                                   " local p = args.ptFinal; sent[self.h] = {p.x or p[1], p.y or p[2]};"
                                   " self:Sleep() end"),
                  0)
            << lua_tostring(L, -1);
        for (int i = 1; i <= 2; ++i) {
            Faction(i)->GetRes().m_iRes = 1000;
            Faction(i)->GetRes().m_iPoints = 50;
        }
    }
    void TearDown() override
    {
        IWorkSubjects::SetCurrent(nullptr);
        ForcesFixture::TearDown();
    }
    CFaction* Faction(int i) { return dynamic_cast<CFaction*>(m_pMap->GetFaction(static_cast<uint8_t>(i))); }
    CUnitsQueue* Queue(Actor* pOwner) { return CUnitsQueue::Find(*pOwner, true); }
    static TFixp StepTime(int iStep) { return FixpFromInt(iStep) / FixpFromInt(20); }
    int StepQueue(CUnitsQueue* pQueue, int iStep)
    {
        m_pMap->SetLogicTime(StepTime(iStep));
        return pQueue->UpdateLogic(StepTime(iStep));
    }
    // The living actors of the definition, in handle order.
    std::vector<Actor*> Made(const char* pszId)
    {
        std::vector<Actor*> vec;
        CMap::CObjIterator it(m_pMap, nullptr, 3.4028235e38f, &Actor::s_ClassRecord, false);
        while (CMapObject* p = it.Next())
            if (Actor* a = Actor::DynamicCast(p);
                a && !a->IsDead() && a->GetDefinitionId() == K(pszId))
                vec.push_back(a);
        std::sort(vec.begin(), vec.end(),
                  [](Actor* l, Actor* r) { return l->CMapObject::GetHandle() < r->CMapObject::GetHandle(); });
        return vec;
    }
    // The destination the unit's program was given.
    bool FinalPoint(Actor* pUnit, double* pdPoint)
    {
        lua_getglobal(L, "sent");
        lua_rawgeti(L, -1, static_cast<int>(pUnit->CMapObject::GetHandle()));
        const bool bSent = lua_istable(L, -1);
        if (bSent)
            for (int i = 0; i < 2; ++i) {
                lua_rawgeti(L, -1, i + 1);
                pdPoint[i] = lua_tonumber(L, -1);
                lua_pop(L, 1);
            }
        lua_pop(L, 2);
        return bSent;
    }
    static double Var(CUnitsQueue* pQueue, const char* pszName)
    {
        fixp k;
        EXPECT_TRUE(pQueue->GetVar(K(pszName), k));
        return D(k.m_xValue);
    }

    QueueGauges m_Gauges;
};

// The production time decides the step the unit appears in: a cost without
// time takes 5 s (step 100), "10t" 10 s (step 200).
TEST_F(UnitsQueueTest, ProductionTakesTheCostsTimeOrFiveSeconds)
{
    struct TCase
    {
        const char* m_pszUnit;
        int m_iLastWaitingStep;
    };
    const TCase aCases[] = {{"QueueScout", 99}, {"QueueRecruit", 199}};
    double x = 1000;
    for (const TCase& c : aCases) {
        SCOPED_TRACE(c.m_pszUnit);
        Actor* pYard = Make("QueueYard", x, 1000, 1);
        x += 1500;
        ASSERT_NE(pYard, nullptr);
        CUnitsQueue* pQueue = Queue(pYard);
        ASSERT_TRUE(pQueue->StartProduction(false, false, K(c.m_pszUnit)));
        EXPECT_EQ(StepQueue(pQueue, 0), 1);
        EXPECT_EQ(StepQueue(pQueue, c.m_iLastWaitingStep), 1);
        EXPECT_TRUE(Made(c.m_pszUnit).empty());
        EXPECT_EQ(StepQueue(pQueue, c.m_iLastWaitingStep + 1), 1);
        EXPECT_EQ(Made(c.m_pszUnit).size(), 1u);
        EXPECT_TRUE(pQueue->GetEntries().empty());
        // The next step finds the queue empty and detaches it.
        EXPECT_EQ(StepQueue(pQueue, c.m_iLastWaitingStep + 2), 4);
    }
}

// An instant order is produced on the first step and never shows a gauge; a
// timed one of the local player shows "pickitem" until it is produced, and
// another player's shows nothing here.
TEST_F(UnitsQueueTest, OnlyTheLocalPlayersTimedEntriesShowAGauge)
{
    Actor* pMine = Make("QueueYard", 1000, 1000, 1);
    Actor* pTheirs = Make("QueueYard", 4000, 1000, 2);
    ASSERT_NE(pMine, nullptr);
    ASSERT_NE(pTheirs, nullptr);
    CUnitsQueue* pQueue = Queue(pMine);
    ASSERT_TRUE(pQueue->StartProduction(false, true, K("QueueRecruit")));
    StepQueue(pQueue, 0);
    EXPECT_EQ(Made("QueueRecruit").size(), 1u);
    EXPECT_TRUE(m_Gauges.m_vecKinds.empty());

    CUnitsQueue* pOther = Queue(pTheirs);
    ASSERT_TRUE(pOther->StartProduction(false, false, K("QueueScout")));
    StepQueue(pOther, 1);
    EXPECT_TRUE(m_Gauges.m_vecKinds.empty());

    ASSERT_TRUE(pQueue->StartProduction(false, false, K("QueueScout")));
    StepQueue(pQueue, 1);
    ASSERT_EQ(m_Gauges.m_vecKinds, std::vector<std::string>{"pickitem"});
    EXPECT_EQ(m_Gauges.m_pSource, static_cast<CQVarObject*>(pQueue));
    EXPECT_EQ(m_Gauges.m_iRemoved, 0);
    StepQueue(pQueue, 102);
    ASSERT_EQ(Made("QueueScout").size(), 1u);
    EXPECT_EQ(Made("QueueScout").front()->GetFaction(), 1);
    EXPECT_EQ(m_Gauges.m_iRemoved, 1);
}

// A hatchling hatches as soon as the hatchery has an egg, at the egg's
// place, long before its 30 s; without an egg it takes the whole time.
TEST_F(UnitsQueueTest, AnEggHatchesTheUnitEarly)
{
    Actor* pHatchery = Make("QueueHatchery", 2000, 2000, 1);
    Building* pBuilding = CastToBuilding(pHatchery);
    ASSERT_NE(pBuilding, nullptr);
    CUnitsQueue* pQueue = Queue(pHatchery);
    ASSERT_TRUE(pQueue->StartProduction(false, false, K("QueueHatchling")));
    ASSERT_TRUE(pQueue->StartProduction(false, false, K("QueueHatchling")));
    StepQueue(pQueue, 0);
    EXPECT_TRUE(Made("QueueHatchling").empty());

    ASSERT_LT(D(pBuilding->GetNextEggTime()), 40.0);
    const int iLayStep = static_cast<int>(D(pBuilding->GetNextEggTime()) * 20) + 1;
    m_pMap->SetLogicTime(StepTime(iLayStep));
    pBuilding->UpdatePhase2(StepTime(iLayStep));
    ASSERT_EQ(pBuilding->GetEggs().size(), 1u);
    CMapObject* pEgg = CMapObject::DynamicCast(FindObjectByID(pBuilding->GetEggs().front()));
    ASSERT_NE(pEgg, nullptr);
    const Vec3 kEggAt = pEgg->GetPosition();

    StepQueue(pQueue, iLayStep);
    ASSERT_EQ(Made("QueueHatchling").size(), 1u);
    EXPECT_TRUE(pBuilding->GetEggs().empty());
    const Vec3 kHatched = Made("QueueHatchling").front()->GetPosition();
    EXPECT_LT(std::hypot(D(kHatched.x - kEggAt.x), D(kHatched.y - kEggAt.y)), 400.0);
    // The second one started at once and, with no egg left, waits its 30 s.
    StepQueue(pQueue, iLayStep + 599);
    EXPECT_EQ(Made("QueueHatchling").size(), 1u);
    StepQueue(pQueue, iLayStep + 600);
    EXPECT_EQ(Made("QueueHatchling").size(), 2u);
}

// A single queue works on its first entry only: the scout behind a recruit
// starts when the recruit is out, not before.
TEST_F(UnitsQueueTest, ASingleQueueAdvancesOnlyItsFirstEntry)
{
    Actor* pYard = Make("QueueYard", 1000, 1000, 1);
    CUnitsQueue* pQueue = Queue(pYard);
    ASSERT_TRUE(pQueue->StartProduction(false, false, K("QueueRecruit")));
    ASSERT_TRUE(pQueue->StartProduction(false, false, K("QueueScout")));
    StepQueue(pQueue, 0);
    ASSERT_EQ(pQueue->GetEntries().size(), 2u);
    EXPECT_TRUE(pQueue->GetEntries()[0].m_bStarted);
    EXPECT_FALSE(pQueue->GetEntries()[1].m_bStarted);
    StepQueue(pQueue, 150);
    EXPECT_TRUE(Made("QueueScout").empty());
    StepQueue(pQueue, 200);
    EXPECT_EQ(Made("QueueRecruit").size(), 1u);
    ASSERT_EQ(pQueue->GetEntries().size(), 1u);
    EXPECT_TRUE(pQueue->GetEntries()[0].m_bStarted);
    StepQueue(pQueue, 299);
    EXPECT_TRUE(Made("QueueScout").empty());
    StepQueue(pQueue, 300);
    EXPECT_EQ(Made("QueueScout").size(), 1u);
}

// With repeat on, entries stay and production cycles A, B, C, A, B.
TEST_F(UnitsQueueTest, RepeatCyclesThroughTheEntries)
{
    Actor* pYard = Make("QueueYard", 1000, 1000, 1);
    CUnitsQueue* pQueue = Queue(pYard);
    pQueue->SetRepeat(true);
    const char* apszOrder[] = {"QueueRunner", "QueueScout", "QueueRecruit"};
    for (const char* psz : apszOrder)
        ASSERT_TRUE(pQueue->StartProduction(false, false, K(psz)));
    std::vector<std::string> vecProduced;
    size_t auSeen[3] = {};
    for (int iStep = 0; iStep < 2000 && vecProduced.size() < 5; ++iStep) {
        StepQueue(pQueue, iStep);
        for (int k = 0; k < 3; ++k)
            if (const size_t n = Made(apszOrder[k]).size(); n > auSeen[k]) {
                vecProduced.emplace_back(apszOrder[k]);
                auSeen[k] = n;
            }
    }
    const std::vector<std::string> vecExpected = {"QueueRunner", "QueueScout", "QueueRecruit", "QueueRunner",
                                                  "QueueScout"};
    EXPECT_EQ(vecProduced, vecExpected);
    EXPECT_EQ(pQueue->GetEntries().size(), 3u);
}

// Cancelling gives res and points back; a produced unit's res are spent
// and only its points come back before its own registration charges them
// (so they are charged once, not twice). Serials name the entries.
TEST_F(UnitsQueueTest, CancellingRefundsAndProducingReturnsOnlyThePoints)
{
    Actor* pYard = Make("QueueYard", 1000, 1000, 1);
    CUnitsQueue* pQueue = Queue(pYard);
    CRes& kHeld = Faction(1)->GetRes();
    ASSERT_TRUE(pQueue->StartProduction(false, false, K("QueueRecruit")));
    ASSERT_TRUE(pQueue->StartProduction(false, false, K("QueueRecruit")));
    EXPECT_EQ(kHeld.m_iRes, 900);
    EXPECT_EQ(kHeld.m_iPoints, 46);
    const int iFirst = pQueue->GetEntrySerial(1);
    const int iSecond = pQueue->GetEntrySerial(2);
    EXPECT_NE(iFirst, 0);
    EXPECT_GT(iSecond, iFirst);
    EXPECT_EQ(pQueue->GetEntrySerial(0), 0);
    EXPECT_EQ(pQueue->GetEntrySerial(3), 0);

    EXPECT_EQ(pQueue->CancelProduction(iSecond + 100), -1);
    EXPECT_EQ(pQueue->CancelProduction(iSecond), 1);
    EXPECT_EQ(kHeld.m_iRes, 950);
    EXPECT_EQ(kHeld.m_iPoints, 48);

    StepQueue(pQueue, 0);
    StepQueue(pQueue, 200);
    ASSERT_EQ(Made("QueueRecruit").size(), 1u);
    EXPECT_EQ(kHeld.m_iRes, 950);
    EXPECT_EQ(kHeld.m_iPoints, 48);

    // Too little: refused without a charge; checking alone never pays.
    kHeld.m_iRes = 40;
    EXPECT_FALSE(pQueue->StartProduction(false, false, K("QueueRecruit")));
    EXPECT_TRUE(pQueue->StartProduction(true, false, K("QueueScout")));
    EXPECT_EQ(kHeld.m_iRes, 40);
    EXPECT_TRUE(pQueue->GetEntries().empty());
}

// A destroyed owner cancels and refunds every remaining order.
TEST_F(UnitsQueueTest, ADestroyedOwnerRefundsEverything)
{
    Actor* pYard = Make("QueueYard", 1000, 1000, 1);
    CUnitsQueue* pQueue = Queue(pYard);
    const char* apszOrders[] = {"QueueRecruit", "QueueScout", "QueueRunner"};
    for (const char* psz : apszOrders)
        ASSERT_TRUE(pQueue->StartProduction(false, false, K(psz)));
    StepQueue(pQueue, 0);
    EXPECT_EQ(Faction(1)->GetRes().m_iRes, 920);
    End(pYard);
    EXPECT_EQ(Faction(1)->GetRes().m_iRes, 1000);
    EXPECT_EQ(Faction(1)->GetRes().m_iPoints, 50);
    EXPECT_EQ(m_Gauges.m_iRemoved, 1);
}

// The destination draws a, s1, s2 and then, with a rally point, the two
// offsets, in this order: the logged sources say so and the points match
// the independent generator's values.
TEST_F(UnitsQueueTest, TheDestinationDrawsInTheirOrder)
{
    Actor* pYard = Make("QueueYard", 3000, 3000, 1);
    CUnitsQueue* pQueue = Queue(pYard);
    TFixp xRadius{};
    pYard->GetRadius(xRadius);
    const double dR = D(xRadius);
    ASSERT_GT(dR, 0.0);

    TLogConsolePrint pfnOld = LogSetConsolePrint(QueueCaptureLine);
    TestLogChannel kChannel("NET", "net.log", true);
    const uint32_t uSeed = 4711;
    const std::vector<uint32_t> vecDraws = QueueGoldenDraws(uSeed, 5);
    ASSERT_EQ(vecDraws.size(), 5u);

    struct TCase
    {
        bool m_bRally;
        int m_iQueueDraws;
    };
    const TCase aCases[] = {{false, 3}, {true, 5}};
    int iStep = 0;
    for (const TCase& c : aCases) {
        SCOPED_TRACE(c.m_bRally ? "rally point" : "bound circle");
        if (c.m_bRally)
            CQVarObject::SetXPoint3(Fx(5000), Fx(6000), TFixp{}, *pYard, K("rally_point"));
        ASSERT_TRUE(pQueue->StartProduction(false, true, K("QueueScout")));
        m_pMap->GetRandomQuiet()->Seed(uSeed);
        s_vecQueueLogLines.clear();
        BaseMap::SetRandomLog(true, 1);
        StepQueue(pQueue, iStep++);
        BaseMap::SetRandomLog(false, 0);

        std::vector<std::string> vecSources;
        for (const std::string& s : s_vecQueueLogLines)
            if (const size_t at = s.find("RANDOM: "); at != std::string::npos)
                vecSources.push_back(s.substr(at + 8, s.find('(', at) - at - 8));
        ASSERT_GE(vecSources.size(), static_cast<size_t>(c.m_iQueueDraws));
        for (int i = 0; i < c.m_iQueueDraws; ++i)
            EXPECT_EQ(vecSources[static_cast<size_t>(i)], "Src/Game/UnitsQueue") << i;
        if (vecSources.size() > static_cast<size_t>(c.m_iQueueDraws)) {
            EXPECT_NE(vecSources[static_cast<size_t>(c.m_iQueueDraws)], "Src/Game/UnitsQueue");
        }

        std::vector<Actor*> vecMade = Made("QueueScout");
        ASSERT_FALSE(vecMade.empty());
        double adFinal[2] = {};
        ASSERT_TRUE(FinalPoint(vecMade.back(), adFinal));
        double dx = 0;
        double dy = 0;
        if (c.m_bRally) {
            dx = 5000 + QueueSpread(vecDraws[3], -200, 200);
            dy = 6000 + QueueSpread(vecDraws[4], -200, 200);
        } else {
            const double a = QueueSpread(vecDraws[0], 0, dR);
            const double s1 = QueueSpread(vecDraws[1], 0, 1) < 0.5 ? -1 : 1;
            const double s2 = QueueSpread(vecDraws[2], 0, 1) < 0.5 ? -1 : 1;
            dx = 3000 + s1 * a;
            dy = 3000 + s2 * std::sqrt(dR * dR - a * a);
        }
        EXPECT_NEAR(adFinal[0], dx, 0.05);
        EXPECT_NEAR(adFinal[1], dy, 0.05);
    }
    kChannel.Close();
    LogSetConsolePrint(pfnOld);
}

// Units sent to a rally point spread around it by at most 200 each way.
TEST_F(UnitsQueueTest, RallyDestinationsVaryWithin200)
{
    Actor* pYard = Make("QueueYard", 2000, 2000, 1);
    CUnitsQueue* pQueue = Queue(pYard);
    CQVarObject::SetXPoint3(Fx(4000), Fx(4000), TFixp{}, *pYard, K("rally_point"));
    m_pMap->GetRandomQuiet()->Seed(99);
    for (int i = 0; i < 12; ++i)
        ASSERT_TRUE(pQueue->StartProduction(false, true, K("QueueScout")));
    StepQueue(pQueue, 0);
    std::vector<Actor*> vecMade = Made("QueueScout");
    ASSERT_EQ(vecMade.size(), 12u);
    double dMinX = 1e9;
    double dMaxX = -1e9;
    for (Actor* p : vecMade) {
        double adFinal[2] = {};
        ASSERT_TRUE(FinalPoint(p, adFinal));
        EXPECT_LE(std::fabs(adFinal[0] - 4000), 200.0);
        EXPECT_LE(std::fabs(adFinal[1] - 4000), 200.0);
        dMinX = std::min(dMinX, adFinal[0]);
        dMaxX = std::max(dMaxX, adFinal[0]);
    }
    EXPECT_GT(dMaxX - dMinX, 50.0);
}

// The gauge's values: 0 of 1 while nothing is started, then the active
// entry's elapsed and whole time; the interface's table lists every entry
// and the progress of the started one.
TEST_F(UnitsQueueTest, ProgressReadsTheActiveEntry)
{
    Actor* pYard = Make("QueueYard", 1000, 1000, 1);
    CUnitsQueue* pQueue = Queue(pYard);
    EXPECT_EQ(Var(pQueue, "cur_progress"), 0.0);
    EXPECT_EQ(Var(pQueue, "max_progress"), 1.0);
    ASSERT_TRUE(pQueue->StartProduction(false, false, K("QueueRecruit")));
    ASSERT_TRUE(pQueue->StartProduction(false, false, K("QueueScout")));
    EXPECT_EQ(Var(pQueue, "max_progress"), 1.0);
    StepQueue(pQueue, 20);
    m_pMap->SetLogicTime(StepTime(60));
    EXPECT_NEAR(Var(pQueue, "cur_progress"), 2.0, 1e-5);
    EXPECT_NEAR(Var(pQueue, "max_progress"), 10.0, 1e-5);

    lua_State* L = luaL_newstate();
    lua_newtable(L);
    pQueue->PushProgress(L);
    lua_rawgeti(L, -1, 1);
    EXPECT_STREQ(lua_tostring(L, -1), "QueueRecruit");
    lua_pop(L, 1);
    lua_rawgeti(L, -1, 2);
    EXPECT_STREQ(lua_tostring(L, -1), "QueueScout");
    lua_pop(L, 1);
    lua_getfield(L, -1, "progress_1");
    EXPECT_NEAR(lua_tonumber(L, -1), 0.2, 1e-6);
    lua_pop(L, 1);
    lua_getfield(L, -1, "progress_2");
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_close(L);
}

// An owner without a faction has nobody to pay: it refuses every order.
TEST_F(UnitsQueueTest, AnOwnerWithoutFactionRefusesOrders)
{
    Actor* pYard = Make("QueueYard", 1000, 1000, 0);
    ASSERT_NE(pYard, nullptr);
    CUnitsQueue* pQueue = Queue(pYard);
    EXPECT_FALSE(pQueue->StartProduction(true, false, K("QueueScout")));
    EXPECT_FALSE(pQueue->StartProduction(false, false, K("QueueScout")));
    EXPECT_TRUE(pQueue->GetEntries().empty());
}

// A shared queue hands its entries to free yards within its radius that may
// make the unit, one entry each, in parallel; a yard that leaves puts its
// entry back to waiting, and a unit nobody may make is refunded.
TEST_F(UnitsQueueTest, ASharedQueueProducesOnItsYardsInParallel)
{
    Actor* pFirst = Make("QueueYard", 1000, 1000, 1);
    Actor* pHub = Make("QueueHub", 2000, 1000, 1);
    Actor* pFar = Make("QueueYard", 9000, 9000, 1);
    ASSERT_NE(pHub, nullptr);
    CUnitsQueue* pQueue = Queue(pHub);
    ASSERT_TRUE(pQueue->IsShared());
    EXPECT_EQ(pQueue->GetProducers(), std::vector<uint32_t>{pFirst->CMapObject::GetHandle()});
    Actor* pSecond = Make("QueueYard", 3000, 1000, 1);
    ASSERT_EQ(pQueue->GetProducers().size(), 2u);
    EXPECT_EQ(pQueue->GetProducers()[1], pSecond->CMapObject::GetHandle());
    (void)pFar;

    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(pQueue->StartProduction(false, false, K("QueueRecruit")));
    ASSERT_TRUE(pQueue->StartProduction(false, false, K("QueueScout")));
    EXPECT_EQ(Faction(1)->GetRes().m_iRes, 830);
    StepQueue(pQueue, 0);
    // The scout has no yard that may make it: refunded.
    EXPECT_EQ(Faction(1)->GetRes().m_iRes, 850);
    ASSERT_EQ(pQueue->GetEntries().size(), 3u);
    EXPECT_EQ(pQueue->GetEntries()[0].m_hProducer, pFirst->CMapObject::GetHandle());
    EXPECT_EQ(pQueue->GetEntries()[1].m_hProducer, pSecond->CMapObject::GetHandle());
    EXPECT_EQ(pQueue->GetEntries()[2].m_hProducer, 0u);

    End(pSecond);
    EXPECT_EQ(pQueue->GetEntries()[1].m_hProducer, 0u);
    EXPECT_FALSE(pQueue->GetEntries()[1].m_bStarted);
    StepQueue(pQueue, 200);
    EXPECT_EQ(Made("QueueRecruit").size(), 1u);
    // The first yard took the next waiting entry in the same step.
    ASSERT_EQ(pQueue->GetEntries().size(), 2u);
    EXPECT_EQ(pQueue->GetEntries()[0].m_hProducer, pFirst->CMapObject::GetHandle());
}

// The commands: produce queues "produce_count" orders, the cancel command
// names an entry by serial, the repeat command sets the flag; neither of the
// last two reports success (no cooldown follows).
TEST_F(UnitsQueueTest, TheCommandsReachTheQueue)
{
    Actor* pYard = Make("QueueYard", 1000, 1000, 1);
    auto* pProduce = CProduceAction::DynamicCast(pYard->FindAction(K("QueueTrainScout")));
    auto* pCancel = CastToCancelUnitProductionAction(pYard->FindAction(K("CancelUnitProduce")));
    auto* pRepeat = CastToSetProdQueueRepeatAction(pYard->FindAction(K("SetProdQueueRepeatAction")));
    ASSERT_NE(pProduce, nullptr);
    ASSERT_NE(pCancel, nullptr);
    ASSERT_NE(pRepeat, nullptr);
    EXPECT_EQ(CastToCancelUnitProductionAction(pRepeat), nullptr);

    CQVarList kParams;
    EXPECT_TRUE(pProduce->Execute(&kParams));
    CUnitsQueue* pQueue = CUnitsQueue::Find(*pYard, false);
    ASSERT_NE(pQueue, nullptr);
    ASSERT_EQ(pQueue->GetEntries().size(), 2u);
    EXPECT_EQ(Faction(1)->GetRes().m_iRes, 960);

    pCancel->SetArgument(pQueue->GetEntrySerial(2));
    CQVarList kCancel;
    pCancel->WriteEventArgs(&kCancel);
    EXPECT_FALSE(pCancel->Execute(&kCancel));
    EXPECT_EQ(pQueue->GetEntries().size(), 1u);
    EXPECT_EQ(Faction(1)->GetRes().m_iRes, 980);

    pRepeat->SetArgument(1);
    CQVarList kRepeat;
    pRepeat->WriteEventArgs(&kRepeat);
    EXPECT_FALSE(pRepeat->Execute(&kRepeat));
    EXPECT_TRUE(pQueue->GetRepeat());

    // Too little money for the second of two: the first stays, the answer
    // is false.
    Faction(1)->GetRes().m_iRes = 30;
    EXPECT_FALSE(pProduce->Execute(&kParams));
    EXPECT_EQ(pQueue->GetEntries().size(), 2u);
}
}  // namespace

namespace
{
// The actors module's production functions, called from a program of the
// yard: no results while idle, a check before paying, names without ids.
TEST_F(UnitsQueueTest, TheScriptFunctionsReadAndFillTheQueue)
{
    Actor* pYard = Make("QueueYard", 1000, 1000, 1);
    ASSERT_NE(pYard, nullptr);
    Faction(1)->GetRes().m_iRes = 60;
    ASSERT_EQ(luaL_dostring(L, "probe = {}\n"
                               "function actors.Actor.PrgQueueProbe(self)\n"
                               "  probe.idle = self:IsProducing() == nil\n"
                               "  probe.none = self:NumProducing()\n"
                               "  probe.made = self:Produce('QueueScout')\n"
                               "  probe.poor = self:Produce('QueueRecruit') == nil\n"
                               "  probe.any = self:IsProducing()\n"
                               "  probe.scout = self:IsProducing('QueueScout')\n"
                               "  probe.recruit = self:IsProducing('QueueRecruit')\n"
                               "  probe.unknown = self:IsProducing('QueueNeverNamedUnit') == nil\n"
                               "  probe.n = self:NumProducing()\n"
                               "  probe.nscout = self:NumProducing('QueueScout')\n"
                               "  probe.nunknown = self:NumProducing('QueueNeverNamedUnit')\n"
                               "  self:Sleep()\n"
                               "end"),
              0)
        << lua_tostring(L, -1);
    pYard->RunProgram(K("PrgQueueProbe"), nullptr);
    lua_getglobal(L, "probe");
    auto Field = [this](const char* pszKey) {
        lua_getfield(L, -1, pszKey);
        std::string s = lua_isnil(L, -1)       ? "nil"
                        : lua_isboolean(L, -1) ? (lua_toboolean(L, -1) ? "true" : "false")
                                               : lua_tostring(L, -1);
        lua_pop(L, 1);
        return s;
    };
    EXPECT_EQ(Field("idle"), "true");
    EXPECT_EQ(Field("none"), "0");
    EXPECT_EQ(Field("made"), "true");
    EXPECT_EQ(Field("poor"), "true");
    EXPECT_EQ(Field("any"), "true");
    EXPECT_EQ(Field("scout"), "true");
    EXPECT_EQ(Field("recruit"), "false");
    EXPECT_EQ(Field("unknown"), "true");
    EXPECT_EQ(Field("n"), "1");
    EXPECT_EQ(Field("nscout"), "1");
    EXPECT_EQ(Field("nunknown"), "0");
    lua_pop(L, 1);
    EXPECT_EQ(Faction(1)->GetRes().m_iRes, 40);
}
}  // namespace

namespace
{
// The interface cancels by serial through the event queue: the recruit it
// chose is cancelled even though the scout ahead of it was produced
// before the command ran; a building of another player sends nothing.
TEST_F(UnitsQueueTest, TheInterfacesCancelNamesItsEntryBySerial)
{
    Actor* pYard = Make("QueueYard", 1000, 1000, 1);
    Actor* pTheirs = Make("QueueYard", 5000, 1000, 2);
    CUnitsQueue* pQueue = Queue(pYard);
    const char* apszOrders[] = {"QueueScout", "QueueRecruit", "QueueRunner"};
    for (const char* psz : apszOrders)
        ASSERT_TRUE(pQueue->StartProduction(false, false, K(psz)));
    ASSERT_TRUE(Queue(pTheirs)->StartProduction(false, false, K("QueueScout")));
    EXPECT_FALSE(SendCancelUnitProduction(pTheirs, 1));
    EXPECT_FALSE(SendCancelUnitProduction(pYard, 4));

    StepQueue(pQueue, 0);
    ASSERT_TRUE(SendCancelUnitProduction(pYard, 2));
    ASSERT_TRUE(SendProdQueueRepeat(pYard, true));
    StepQueue(pQueue, 100);
    ASSERT_EQ(Made("QueueScout").size(), 1u);
    m_Queue.RunDue();
    ASSERT_EQ(pQueue->GetEntries().size(), 1u);
    EXPECT_EQ(pQueue->GetEntries()[0].m_sidUnit, K("QueueRunner"));
    EXPECT_EQ(Faction(1)->GetRes().m_iRes, 1000 - 20 - 10);
    EXPECT_EQ(GetProdQueueRepeat(pYard), 1);
    EXPECT_EQ(GetProdQueueRepeat(pTheirs), 0);

    lua_State* S = luaL_newstate();
    ASSERT_TRUE(PushUnitProdQueue(S, pYard));
    lua_rawgeti(S, -1, 1);
    EXPECT_STREQ(lua_tostring(S, -1), "QueueRunner");
    lua_settop(S, 0);
    Actor* pIdle = Make("QueueYard", 1000, 5000, 1);
    EXPECT_FALSE(PushUnitProdQueue(S, pIdle));
    EXPECT_EQ(lua_gettop(S), 0);
    EXPECT_EQ(GetProdQueueRepeat(pIdle), -1);
    lua_close(S);
}
}  // namespace

namespace
{
// Of two equal entries the module's cancel takes the one the interface
// named: the second scout goes and the started first one stays.
TEST_F(UnitsQueueTest, TheModulesCancelTakesTheNamedOneOfTwoEqualEntries)
{
    Actor* pYard = Make("QueueYard", 1000, 1000, 1);
    CUnitsQueue* pQueue = Queue(pYard);
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(pQueue->StartProduction(false, false, K("QueueScout")));
    StepQueue(pQueue, 0);
    ASSERT_EQ(pQueue->GetEntries().size(), 2u);
    ASSERT_TRUE(pQueue->GetEntries()[0].m_bStarted);
    const int iFirst = pQueue->GetEntrySerial(1);
    ASSERT_NE(iFirst, pQueue->GetEntrySerial(2));
    CGameSelection kSelection(m_pMap);
    CGameSelection::SetCurrent(&kSelection);
    kSelection.Add(pYard);
    EXPECT_TRUE(CallModule("CancelUnitProduction", "2").empty());
    CGameSelection::SetCurrent(nullptr);
    m_Queue.RunDue();
    ASSERT_EQ(pQueue->GetEntries().size(), 1u);
    EXPECT_EQ(pQueue->GetEntries()[0].m_iSerial, iFirst);
    EXPECT_TRUE(pQueue->GetEntries()[0].m_bStarted);
    // Two scouts of 20 and 1 paid, one refunded.
    EXPECT_EQ(Faction(1)->GetRes().m_iRes, 1000 - 20);
    EXPECT_EQ(Faction(1)->GetRes().m_iPoints, 50 - 1);
}
}  // namespace

namespace
{
// Two yards in repeat over 1,200 steps, one sending its units to a rally
// point and one beside itself: every unit's place and destination, for the
// builds to compare.
TEST_F(UnitsQueueTest, RepeatedProductionPlacesUnitsAlikeInEveryBuild)
{
    Faction(1)->GetRes().m_iRes = 1000;
    Faction(1)->GetRes().m_iPoints = 1000;
    Actor* pRallied = Make("QueueYard", 2000, 2000, 1);
    Actor* pBeside = Make("QueueYard", 5000, 2000, 1);
    CQVarObject::SetXPoint3(Fx(3000), Fx(4000), TFixp{}, *pRallied, K("rally_point"));
    m_pMap->GetRandomQuiet()->Seed(2024);
    CUnitsQueue* apQueues[2] = {Queue(pRallied), Queue(pBeside)};
    const char* apszOrders[] = {"QueueRunner", "QueueScout"};
    for (CUnitsQueue* pQueue : apQueues) {
        pQueue->SetRepeat(true);
        for (const char* psz : apszOrders)
            ASSERT_TRUE(pQueue->StartProduction(false, false, K(psz)));
    }
    for (int iStep = 0; iStep < 1200; ++iStep)
        for (CUnitsQueue* pQueue : apQueues)
            StepQueue(pQueue, iStep);
    DeterminismRecord kRecord;
    std::vector<Actor*> vecMade = Made("QueueRunner");
    const std::vector<Actor*> vecScouts = Made("QueueScout");
    vecMade.insert(vecMade.end(), vecScouts.begin(), vecScouts.end());
    // A 7 s cycle: runners at steps 40 + 140k (9 of them), scouts at 140k
    // (8), on each yard.
    EXPECT_EQ(vecMade.size(), 34u);
    uint32_t uSum = 0;
    for (Actor* p : vecMade) {
        double adFinal[2] = {};
        ASSERT_TRUE(FinalPoint(p, adFinal));
        const Vec3& kAt = p->GetPosition();
        const float afFinal[2] = {static_cast<float>(adFinal[0]), static_cast<float>(adFinal[1])};
        uSum = uSum * 31u + kAt.x.m_uBits;
        uSum = uSum * 31u + kAt.y.m_uBits;
        uSum = uSum * 31u + std::bit_cast<uint32_t>(afFinal[0]);
        uSum = uSum * 31u + std::bit_cast<uint32_t>(afFinal[1]);
    }
    for (size_t i = 0; i < vecMade.size(); i += 25) {
        const std::string strIndex = std::to_string(i);
        kRecord.Add(("x " + strIndex).c_str(), vecMade[i]->GetPosition().x.m_uBits);
        kRecord.Add(("y " + strIndex).c_str(), vecMade[i]->GetPosition().y.m_uBits);
    }
    kRecord.Add("units", static_cast<int>(vecMade.size()));
    kRecord.Add("checksum", uSum);
    WriteDeterminism(kRecord);
}
}  // namespace

namespace
{
// A refused order tells the local player "strner", unless it was only a
// check or another player's; a selected owner's queue tells the interface
// "BLD_UNIT_QUEUE" after its step, an unselected one says nothing.
TEST_F(UnitsQueueTest, TheLocalPlayerHearsOfRefusalsAndQueueChanges)
{
    Actor* pMine = Make("QueueYard", 1000, 1000, 1);
    Actor* pTheirs = Make("QueueYard", 5000, 1000, 2);
    Faction(1)->GetRes().m_iRes = 10;
    Faction(2)->GetRes().m_iRes = 10;
    EXPECT_FALSE(Queue(pMine)->StartProduction(true, false, K("QueueScout")));
    EXPECT_FALSE(Queue(pTheirs)->StartProduction(false, false, K("QueueScout")));
    EXPECT_TRUE(m_Actions.m_Said.empty());
    EXPECT_FALSE(Queue(pMine)->StartProduction(false, false, K("QueueScout")));
    EXPECT_EQ(m_Actions.m_Said, std::vector<std::string>{"text strner"});

    Faction(1)->GetRes().m_iRes = 1000;
    CUnitsQueue* pQueue = Queue(pMine);
    ASSERT_TRUE(pQueue->StartProduction(false, false, K("QueueScout")));
    m_Events.m_Events.clear();
    StepQueue(pQueue, 0);
    EXPECT_TRUE(m_Events.m_Events.empty());
    m_Services.m_Selected.push_back(pMine);
    StepQueue(pQueue, 1);
    EXPECT_NE(std::find(m_Events.m_Events.begin(), m_Events.m_Events.end(), "BLD_UNIT_QUEUE"),
              m_Events.m_Events.end());
    m_Services.m_Selected.clear();
}
}  // namespace

namespace
{
// "Stop" on a building cancels the started entry with its refund and keeps
// the waiting ones; a building without a queue has nothing to cancel.
TEST_F(UnitsQueueTest, StopCancelsTheStartedEntry)
{
    Actor* pYard = Make("QueueYard", 1000, 1000, 1);
    Actor* pIdle = Make("QueueYard", 4000, 1000, 1);
    CUnitsQueue* pQueue = Queue(pYard);
    ASSERT_TRUE(pQueue->StartProduction(false, false, K("QueueRecruit")));
    ASSERT_TRUE(pQueue->StartProduction(false, false, K("QueueScout")));
    StepQueue(pQueue, 0);
    IActionServices& kServices = m_Actions;
    EXPECT_TRUE(kServices.IActionServices::CancelProduction(*pYard));
    ASSERT_EQ(pQueue->GetEntries().size(), 1u);
    EXPECT_EQ(pQueue->GetEntries()[0].m_sidUnit, K("QueueScout"));
    EXPECT_EQ(Faction(1)->GetRes().m_iRes, 980);
    EXPECT_FALSE(kServices.IActionServices::CancelProduction(*pIdle));
}
}  // namespace

// The produced units run the real unit programs on a map with its
// navigation mesh, stepped with their movement as the map's tick steps it.
class ProducedUnitWalkTest : public ForcesFixture
{
protected:
    void AddDataFiles(const std::string& strData) override
    {
        ForcesFixture::AddDataFiles(strData);
        AddBuildingFiles(strData);
    }
    void SetUp() override
    {
        ForcesFixture::SetUp();
        IWorkSubjects::SetCurrent(&m_Gauges);
        CFaction* pFaction = dynamic_cast<CFaction*>(m_pMap->GetFaction(1));
        ASSERT_NE(pFaction, nullptr);
        pFaction->GetRes().m_iRes = 1000;
        pFaction->GetRes().m_iPoints = 50;
    }
    void TearDown() override
    {
        IWorkSubjects::SetCurrent(nullptr);
        ForcesFixture::TearDown();
    }
    // The first living actor of the definition not yet stepped, which the
    // fixture steps and ends from now on.
    Actor* AdoptMade(const char* pszId)
    {
        CMap::CObjIterator it(m_pMap, nullptr, 3.4028235e38f, &Actor::s_ClassRecord, false);
        while (CMapObject* p = it.Next())
            if (Actor* a = Actor::DynamicCast(p); a && !a->IsDead() && a->GetDefinitionId() == K(pszId) &&
                                                   std::find(m_Actors.begin(), m_Actors.end(), a) == m_Actors.end()) {
                a->AddRef();
                m_Actors.push_back(a);
                return a;
            }
        return nullptr;
    }
    QueueGauges m_Gauges;
};

// A trooper of the control tower's queue appears after its 10 s, walks out
// to the rally point 1500 east (spread by at most 200 each way) and kills
// the dummy 400 beyond it, out of its sight (1000) from the tower.
TEST_F(ProducedUnitWalkTest, AProducedUnitWalksToItsRallyPointAndFightsThere)
{
    Actor* pTower = Make("ControlTower", 2000, 2000, 1);
    ASSERT_NE(pTower, nullptr);
    // The map's start builds the mesh around the buildings already placed.
    m_pMap->BuildNavMesh(true);
    CQVarObject::SetXPoint3(Fx(3500), Fx(2000), TFixp{}, *pTower, K("rally_point"));
    Actor* pDummy = Make("Dummy", 3900, 2000, 2);
    ASSERT_NE(pDummy, nullptr);
    ASSERT_TRUE(CUnitsQueue::Find(*pTower, true)->StartProduction(false, false, K("Trooper")));
    Actor* pTrooper = nullptr;
    int iMadeStep = 0;
    for (int iStep = 1; iStep <= 1000; ++iStep) {
        Step(iStep);
        if (!pTrooper && (pTrooper = AdoptMade("Trooper")) != nullptr)
            iMadeStep = iStep;
    }
    ASSERT_NE(pTrooper, nullptr);
    // Started on the queue's first step (50 ms), done 10 s later.
    EXPECT_EQ(iMadeStep, 201);
    Vec3 kAt{};
    pTrooper->GetPos(kAt);
    // 1500 at 300 a second takes 5 s of the 40; the dummy falls soon after.
    EXPECT_TRUE(pDummy->IsDead());
    EXPECT_LE(std::fabs(D(kAt.x) - 3500), 250.0) << D(kAt.x);
    EXPECT_LE(std::fabs(D(kAt.y) - 2000), 250.0) << D(kAt.y);
}
