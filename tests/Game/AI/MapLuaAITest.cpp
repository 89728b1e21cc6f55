// The "map" module's computer-player functions, called from Lua on the
// action-kind tests' world at 64 x 64 cells with the registry of interest
// regions, the default buildings and deposits, and test build lists.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Map/CMapObjIterator.h"
#include "Src/Common/Map/IMapWorld.h"
#include "Src/Common/World/BaseFaction.h"
#include "Src/Game/Actors/Faction.h"
#include "Src/Game/Actors/TargetList.h"
#include "Src/Game/Actors/Unit.h"
#include "Src/Game/Buildings/Construction.h"
#include "Src/Game/Buildings/UnitsQueue.h"
#include "Src/Game/Script/LuaController.h"
#include "Src/Game/Script/MapLua.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQVarTree.h"
#include "library/foundation/CQVectorVariants.h"
#include "library/script/TScriptReg.h"
#include "tests/DeterminismRecord.h"
#include "tests/Game/AI/AIFixture.h"
#include "tests/Game/Actions/KindsFixture.h"
#include "tests/Game/Actors/ScriptedRandom.h"
#include "tests/Game/Buildings/BuildingFixture.h"

namespace
{
const char* const kAIMapData = R"(
CProduceAction TrainGrunt {
	produce = "Grunt"
}
Unit Factory {
	hull = 2000
	idiot = building
	actions {
		TrainGrunt;
	}
}
Building VehicleControl {
	model = "data/models/buildings/controltower.nif"
	hull = 1000
	refpoints {
		construct = 4
	}
	construction {
		phase_0 {
		}
		phase_1 {
		}
	}
}
Technician Technician {
	hull = 60
}
Commander Commander {
	hull = 200
	commander = 1
}
Unit Officer {
	hull = 100
	officer = 1
}
Unit Sapper {
	hull = 200
	cost = "30r2u"
	idiot = military
}
)";

const char* const kAITestLists = R"(
ai {
	forces {
		humans {
			light = 100 {
				Grunt = "1"
			}
			heavy = 300 {
				Farmer = "1"
			}
			never = 0 {
				Bunker = "1"
			}
			empty = 500 {
			}
		}
		mutants {
			ranged {
				Grunt = "2,5"
				Sapper = "5,2"
				Farmer
			}
		}
	}
}
)";

class MapLuaAITest : public KindsFixture
{
protected:
    MapLuaAITest() { m_iMapCells = 64; }
    void AddDataFiles(const std::string& strData) override
    {
        KindsFixture::AddDataFiles(strData);
        AddBuildingFiles(strData);
        std::ofstream(strData + "/db/test/ai_units.dt") << kAIDefinitions << kAIMapData;
        AddLists(strData);
    }
    virtual void AddLists(const std::string& strData)
    {
        std::ofstream(strData + "/db/test/ai_lists.dt") << kAITestLists;
    }
    void SetUp() override
    {
        KindsFixture::SetUp();
        IGameObjectServices::SetCurrent(&m_AIServices);
        m_pRegistry = new GAI(*m_pMap);
        m_pRegistry->Init();
        Faction(1)->SetRace(1);
        Faction(2)->SetRace(2);
        lua_newtable(L);
        const CQScriptRegTable& kTable = GetScriptRegTable();
        for (int i = 0; i < kTable.GetCount(); i++) {
            const TScriptReg* pRecord = kTable.GetAt(i);
            if (pRecord->m_pszModule && std::strcmp(pRecord->m_pszModule, "map") == 0 && pRecord->m_pszName &&
                !pRecord->m_pszTable && pRecord->m_pfnFunction) {
                lua_pushcfunction(L, pRecord->m_pfnFunction);
                lua_setfield(L, -2, pRecord->m_pszName);
            }
        }
        lua_setglobal(L, "map");
    }
    void TearDown() override
    {
        m_pMap->ScriptRandom(nullptr);
        delete m_pRegistry;
        m_pRegistry = nullptr;
        IGameObjectServices::SetCurrent(&m_Services);
        KindsFixture::TearDown();
    }

    CFaction* Faction(int i) { return CFaction::DynamicCast(m_pMap->GetFaction(static_cast<uint8_t>(i))); }
    void StartAt(int iFaction, double x, double y)
    {
        Faction(iFaction)->SetStartPos(Vec3{Fx(x), Fx(y), Fx(0)});
    }
    // The results of the expression list as "a|b|c": actor tables as "#"
    // and their handle, points as "(x,y,z)", nil as "nil"; or the error.
    std::string Eval(const std::string& strExpression)
    {
        const int iTop = lua_gettop(L);
        const std::string strCode = "return " + strExpression;
        if (luaL_loadstring(L, strCode.c_str()) != 0 || lua_pcall(L, 0, LUA_MULTRET, 0) != 0) {
            std::string strError = lua_tostring(L, -1);
            lua_settop(L, iTop);
            return "error: " + strError;
        }
        std::string strOut;
        for (int i = iTop + 1; i <= lua_gettop(L); i++) {
            if (i > iTop + 1)
                strOut += "|";
            char ac[96];
            xpoint3 kPoint;
            if (lua_istable(L, i)) {
                lua_getfield(L, i, "h");
                strOut += "#" + std::to_string(static_cast<long long>(lua_tonumber(L, -1)));
                lua_pop(L, 1);
            } else if (lua_isuserdata(L, i) && kPoint.FromLua(L, i)) {
                std::snprintf(ac, sizeof ac, "(%g,%g,%g)", FixpToDouble(kPoint.m_axValues[0]),
                              FixpToDouble(kPoint.m_axValues[1]), FixpToDouble(kPoint.m_axValues[2]));
                strOut += ac;
            } else if (lua_isboolean(L, i)) {
                strOut += lua_toboolean(L, i) ? "true" : "false";
            } else if (lua_isnil(L, i)) {
                strOut += "nil";
            } else {
                strOut += lua_tostring(L, i);
            }
        }
        lua_settop(L, iTop);
        return strOut;
    }
    static std::string H(const Actor* p) { return "#" + std::to_string(p->GetHandle()); }
    int BuildCount(int iFaction, const char* pszName)
    {
        CQVarTree* pList = Faction(iFaction)->GetAIBuildList();
        int n = 0;
        return pList && pList->GetInt(K(pszName), n) ? n : 0;
    }
    void SetBuildList(int iFaction, std::initializer_list<std::pair<const char*, int>> entries)
    {
        CQVarTree* pList = new CQVarTree;
        pList->AddRef();
        for (const auto& [pszName, n] : entries)
            pList->SetVar(K(pszName), int_(n));
        Faction(iFaction)->SetAIBuildList(pList);
        pList->Release();
    }

    GAI* m_pRegistry = nullptr;
    AIRegistryTestServices m_AIServices;
    ScriptedRandom m_Draws;
};
} // namespace

TEST_F(MapLuaAITest, WeightedBuildListsOverSeededDraws)
{
    m_pMap->GetRandom()->Seed(20261219);
    int nLight = 0, nHeavy = 0, nOther = 0;
    for (int i = 0; i < 4000; i++) {
        ASSERT_EQ(Eval("map.AIPickBuildList(1)"), "");
        const bool bLight = BuildCount(1, "Grunt") == 1;
        const bool bHeavy = BuildCount(1, "Farmer") == 1;
        nLight += bLight && !bHeavy ? 1 : 0;
        nHeavy += bHeavy && !bLight ? 1 : 0;
        nOther += BuildCount(1, "Bunker") != 0 || bLight == bHeavy ? 1 : 0;
    }
    // r in [0, 400]: light for r <= 100, p = 101/401. Over 4000 draws the
    // mean is 1007.5 and sigma sqrt(4000 p (1 - p)) = 27.45; five sigma:
    // 870 to 1145. The weight-0 list and the list without entries never.
    EXPECT_GE(nLight, 870);
    EXPECT_LE(nLight, 1145);
    EXPECT_EQ(nLight + nHeavy, 4000);
    EXPECT_EQ(nOther, 0);
}

TEST_F(MapLuaAITest, RangesTakeTheirDrawAndNoValueTakesTheRest)
{
    m_pMap->ScriptRandom(&m_Draws);
    // The mutants' one list (weight 100, r = draw mod 101), then Grunt's
    // count 2 + draw mod 4 of the 40 points; Farmer takes the rest.
    struct TCase
    {
        uint32_t uCountDraw;
        bool bPractice;
        int nGrunts;
        int nFarmers;
    } const aCases[] = {{0, false, 2, 38}, {3, false, 5, 35}, {7, false, 5, 35}, {6, false, 4, 36},
                        // Practice: half the 40 points.
                        {0, true, 2, 18}, {1, true, 3, 17}};
    for (const TCase& c : aCases) {
        m_Draws.m_Values = {0, c.uCountDraw};
        m_Draws.m_iDraws = 0;
        ASSERT_EQ(Eval(c.bPractice ? "map.AIPickBuildList(2, true)" : "map.AIPickBuildList(2)"), "");
        EXPECT_EQ(BuildCount(2, "Grunt"), c.nGrunts) << c.uCountDraw;
        EXPECT_EQ(BuildCount(2, "Farmer"), c.nFarmers) << c.uCountDraw;
        // A minimum above its maximum: passed over, without a draw.
        EXPECT_EQ(BuildCount(2, "Sapper"), 0);
        EXPECT_EQ(m_Draws.m_iDraws, 2);
    }
    // No list for the race: the build list stays as it was.
    Faction(2)->SetRace(3);
    EXPECT_EQ(Eval("map.AIPickBuildList(2)"), "");
    EXPECT_EQ(BuildCount(2, "Grunt"), 3);
    EXPECT_EQ(Eval("map.AIPickBuildList(0)"), "");
    EXPECT_NE(Eval("map.AIPickBuildList('x')").find("number expected"), std::string::npos);
}

TEST_F(MapLuaAITest, UnitToBuildPutsTheCommanderFirst)
{
    m_pMap->ScriptRandom(&m_Draws);
    EXPECT_EQ(Eval("map.AIPickUnitToBuild(1)"), "");   // no build list
    SetBuildList(1, {{"Officer", 2}, {"Grunt", 1}});
    // Without a commander: Commander, Officer, Grunt; the officer drawn
    // (1 mod 3) becomes the commander.
    m_Draws.m_Values = {1};
    EXPECT_EQ(Eval("map.AIPickUnitToBuild(1)"), "Commander|1");
    m_Draws.m_Values = {2};
    EXPECT_EQ(Eval("map.AIPickUnitToBuild(1)"), "Grunt|1");
    Actor* pCommander = Make("Commander", 500, 500, 1);
    ASSERT_NE(pCommander, nullptr);
    ASSERT_EQ(static_cast<Actor*>(Faction(1)->GetCommander()), pCommander);
    m_Draws.m_Values = {0};
    EXPECT_EQ(Eval("map.AIPickUnitToBuild(1)"), "Officer|2");
    // A unit already there is not wanted again; one candidate needs no draw.
    Make("Grunt", 600, 600, 1);
    m_Draws.m_iDraws = 0;
    EXPECT_EQ(Eval("map.AIPickUnitToBuild(1)"), "Officer|2");
    EXPECT_EQ(m_Draws.m_iDraws, 0);
    Make("Officer", 600, 700, 1);
    Make("Officer", 600, 800, 1);
    EXPECT_EQ(Eval("map.AIPickUnitToBuild(1)"), "");
}

// With the buildings' own queues: the order waits in the factory's queue,
// no second one is given meanwhile, the grunt comes out after its 5 s and
// the next order is taken again.
TEST_F(MapLuaAITest, ProductionOrdersGoThroughTheFactorysQueue)
{
    IWorkSubjects kOwnQueues;
    struct TRestore
    {
        IWorkSubjects* m_p;
        ~TRestore() { IWorkSubjects::SetCurrent(m_p); }
    } kRestore{&m_Subjects};
    IWorkSubjects::SetCurrent(&kOwnQueues);
    Actor* pFactory = Make("Factory", 2000, 2000, 1);
    ASSERT_NE(pFactory, nullptr);
    EXPECT_EQ(Eval("map.AIProduce(1, 'Grunt')"), "true");
    CUnitsQueue* pQueue = CUnitsQueue::Find(*pFactory, false);
    ASSERT_NE(pQueue, nullptr);
    EXPECT_EQ(pQueue->GetEntryCount(), 1);
    EXPECT_EQ(Eval("map.AIProduce(1, 'Grunt')"), "");
    EXPECT_EQ(pQueue->GetEntryCount(), 1);
    m_pMap->SetLogicTime(TFixp{});
    pQueue->UpdateLogic(TFixp{});
    EXPECT_EQ(Faction(1)->CountUnitsOfDef(CQSID("Grunt", true)), 0);
    m_pMap->SetLogicTime(FixpFromInt(5));
    pQueue->UpdateLogic(FixpFromInt(5));
    EXPECT_EQ(pQueue->GetEntryCount(), 0);
    EXPECT_EQ(Faction(1)->CountUnitsOfDef(CQSID("Grunt", true)), 1);
    EXPECT_EQ(Eval("map.AIProduce(1, 'Grunt')"), "true");
}

TEST_F(MapLuaAITest, ProduceOrdersOnceAndCostsAnswerTheDefinition)
{
    Faction(1)->GetRes().m_iRes = 500;
    Actor* pFactory = Make("Factory", 2000, 2000, 1);
    ASSERT_NE(pFactory, nullptr);
    EXPECT_EQ(Eval("map.AIProduce(1, 'Grunt')"), "true");
    ASSERT_EQ(m_Subjects.m_Queues.count(pFactory), 1u);
    EXPECT_EQ(m_Subjects.m_Queues[pFactory].m_Queued.size(), 1u);
    // Already queued at its producer: no second order.
    EXPECT_EQ(Eval("map.AIProduce(1, 'Grunt')"), "");
    EXPECT_EQ(m_Subjects.m_Queues[pFactory].m_Queued.size(), 1u);
    EXPECT_EQ(Faction(1)->GetRes().m_iRes, 400);
    // Nothing produces Farmers; an officer needs a commander.
    EXPECT_EQ(Eval("map.AIProduce(1, 'Farmer')"), "");
    EXPECT_EQ(Eval("map.AIProduce(1, 'Officer')"), "");
    EXPECT_EQ(Eval("map.AIProduce(1, 'wt_no_such_unit_name')"), "");
    EXPECT_EQ(Eval("map.FindActorByActionByClass(1, 'CProduceAction')"), H(pFactory) + "|TrainGrunt");
    EXPECT_EQ(Eval("map.FindActorByActionByClass(1, 'CSpellAction')"), "");
    EXPECT_EQ(Eval("map.GetCostHumans(1, 'Sapper')"), "30|2");
    EXPECT_EQ(Eval("map.GetCostMutants(2, 'Sapper')"), "30|2");
    EXPECT_EQ(Eval("map.GetCostHumans(1, 'wt_no_such_unit_name')"), "");
}

TEST_F(MapLuaAITest, NearestXenoliteWeighsForcesOnlyForAFaction)
{
    CMapObject* pNear = CMapObject::Create(K("Xenolite"), Vec3{Fx(1200), Fx(1200), Fx(0)}, 0, nullptr, "", nullptr, 0);
    CMapObject* pFar = CMapObject::Create(K("Xenolite"), Vec3{Fx(10000), Fx(10000), Fx(0)}, 0, nullptr, "", nullptr, 0);
    ASSERT_TRUE(pNear && pFar);
    const std::string strNear = "#" + std::to_string(pNear->GetHandle());
    const std::string strFar = "#" + std::to_string(pFar->GetHandle());
    EXPECT_EQ(Eval("map.FindNearestXenolite({0, 0, 0})"), strNear);
    EXPECT_EQ(Eval("map.FindNearestXenolite({0, 0, 0}, nil, 0)"), strNear);
    EXPECT_EQ(Eval("map.FindNearestXenolite({9000, 9000, 0})"), strFar);
    // 1200 * sqrt(2) = 1697 from the origin.
    EXPECT_EQ(Eval("map.FindNearestXenolite({0, 0, 0}, 1690)"), "nil");
    EXPECT_EQ(Eval("map.FindNearestXenolite({0, 0, 0}, 1700)"), strNear);
    // A faction without military or tower strength at either: none.
    Make("Farmer", 1300, 1300, 1);
    EXPECT_EQ(Eval("map.FindNearestXenolite({0, 0, 0}, nil, 1)"), "nil");
    // Its military at the far one only.
    Make("Grunt", 10100, 10100, 1);
    EXPECT_EQ(Eval("map.FindNearestXenolite({0, 0, 0}, nil, 1)"), strFar);
    Make("Grunt", 1300, 1400, 1);
    EXPECT_EQ(Eval("map.FindNearestXenolite({0, 0, 0}, nil, 1)"), strNear);
    // More hostile than friendly strength at the near one.
    Make("Grunt40", 1400, 1300, 2);
    Make("Grunt30", 1400, 1400, 2);
    EXPECT_EQ(Eval("map.FindNearestXenolite({0, 0, 0}, nil, 1)"), strFar);
    // A deposit with a site on it is taken.
    pFar->SetVar(K("construction"), int_(5));
    EXPECT_EQ(Eval("map.FindNearestXenolite({9000, 9000, 0})"), strNear);
    EXPECT_EQ(Eval("map.FindNearestXenolite({0, 0, 0}, nil, 13)"), "");
    EXPECT_EQ(Eval("map.FindNearestXenolite(5)"), "");
    // Safety at the near deposit for faction 1: 50 against 70, for 2 the
    // reverse.
    EXPECT_EQ(Eval("map.IsSafe(1, " + std::to_string(pNear->GetHandle()) + ")"), "");
    EXPECT_EQ(Eval("map.IsSafe(2, " + std::to_string(pNear->GetHandle()) + ")"), "true");
    EXPECT_EQ(Eval("map.IsSafe(0, " + std::to_string(pNear->GetHandle()) + ")"), "");
}

TEST_F(MapLuaAITest, SpareHandsPreferIdleOverMining)
{
    luaL_dostring(L, "function actors.Actor.PrgMine(self) self:Sleep() end");
    StartAt(1, 1000, 1000);
    Actor* pIdle = Make("Technician", 1150, 1000, 1);
    Actor* pMining = Make("Technician", 1000, 1100, 1);
    Actor* pWorker = Make("Worker", 1000, 1050, 1);
    ASSERT_TRUE(pIdle && pMining && pWorker);
    pMining->RunProgram(K("PrgMine"), nullptr);
    ASSERT_EQ(pMining->GetLuaController(false)->GetProgram(), K("PrgMine"));
    // 150 beats 100 counted twice.
    EXPECT_EQ(Eval("map.FindSpareTechnician(1)"), H(pIdle));
    // From (1000, 1030): the mining one at 70 (140) beats the idle one at
    // 152.97.
    EXPECT_EQ(Eval("map.FindSpareTechnician(1, {1000, 1030, 0})"), H(pMining));
    EXPECT_EQ(Eval("map.FindSpareWorker(1)"), H(pWorker));
    pWorker->RunProgram(K("PrgMine"), nullptr);
    EXPECT_EQ(Eval("map.FindSpareWorker(1)"), "");
    EXPECT_EQ(Eval("map.FindSpareWorker(2)"), "");
}

TEST_F(MapLuaAITest, VehicleControlRanksFinishedEmptyFirst)
{
    Faction(1)->GetRes().m_iRes = 1000;
    // Sites stand on deposits.
    EXPECT_EQ(Eval("map.SpawnConstruction(1, 'VehicleControl', {3000, 3000, 0})"), "nil");
    ASSERT_NE(CMapObject::Create(K("Xenolite"), Vec3{Fx(3000), Fx(3000), Fx(0)}, 0, nullptr, "", nullptr, 0), nullptr);
    const std::string strSite = Eval("map.SpawnConstruction(1, 'VehicleControl', {3000, 3000, 0})");
    ASSERT_EQ(strSite.substr(0, 1), "#");
    CConstruction* pSite = CastToConstruction(FindObjectByID(static_cast<uint32_t>(std::stoul(strSite.substr(1)))));
    ASSERT_NE(pSite, nullptr);
    EXPECT_EQ(Eval("map.SpawnConstruction(1, 'VehicleControl')"), "");
    EXPECT_EQ(Eval("map.GetVehicleControl(1)"), "#" + std::to_string(pSite->GetHandle()) + "|false");
    EXPECT_EQ(Eval("map.IsAnyoneWorkingOn(" + std::to_string(pSite->GetHandle()) + ")"), "");
    ASSERT_TRUE(pSite->TakeBuildSpot(pSite->ChooseBuildSpot(nullptr, 0)));
    EXPECT_EQ(Eval("map.IsAnyoneWorkingOn(" + std::to_string(pSite->GetHandle()) + ")"), "true");
    Actor* pBusy = Make("VehicleControl", 6000, 3000, 1);
    Actor* pEmpty = Make("VehicleControl", 9000, 3000, 1);
    ASSERT_TRUE(pBusy && pEmpty);
    m_Subjects.m_Queues[pBusy].m_Queued.push_back(K("Grunt"));
    m_Subjects.m_Queues[pEmpty].m_pFaction = Faction(1);
    EXPECT_EQ(Eval("map.GetVehicleControl(1)"), H(pEmpty) + "|true");
    m_Subjects.m_Queues[pEmpty].m_Queued.push_back(K("Grunt"));
    EXPECT_EQ(Eval("map.GetVehicleControl(1)"), H(pBusy) + "|true");
    EXPECT_EQ(Eval("map.GetVehicleControl(2)"), "nil|false");
}

TEST_F(MapLuaAITest, BomberRunStartsBeyondTheOtherCorner)
{
    m_pMap->ScriptRandom(&m_Draws);
    Actor* pTarget = Make("Grunt", 1000, 1000, 2);
    ASSERT_NE(pTarget, nullptr);
    EXPECT_EQ(Eval("map.GetBomberPoints(2, 0)"), "");   // no enemy of 2 holds strength
    // r = 0 takes the one cluster; x = 6400 (1000000 of 1000000) + 6400,
    // y = 0 + 6400.
    m_Draws.m_Values = {0, 1000000, 0};
    m_Draws.m_iDraws = 0;
    ASSERT_EQ(luaL_dostring(L, "S, T, A, E = map.GetBomberPoints(1, 0)"), 0);
    EXPECT_EQ(m_Draws.m_iDraws, 3);
    // V = (11800, 5400) scaled to 12800 + 20000, worked in doubles.
    const double dLength = std::sqrt(11800.0 * 11800.0 + 5400.0 * 5400.0);
    const double dVx = 11800.0 * 32800.0 / dLength, dVy = 5400.0 * 32800.0 / dLength;
    auto Point = [this](const char* pszName, double* pd) {
        lua_getglobal(L, pszName);
        xpoint3 k;
        const bool b = k.FromLua(L, -1);
        lua_pop(L, 1);
        for (int i = 0; i < 3; i++)
            pd[i] = FixpToDouble(k.m_axValues[i]);
        return b;
    };
    double adS[3], adT[3], adE[3];
    ASSERT_TRUE(Point("S", adS) && Point("T", adT) && Point("E", adE));
    EXPECT_EQ(adT[0], 1000.0);
    EXPECT_EQ(adT[1], 1000.0);
    EXPECT_NEAR(adS[0], 1000.0 + dVx, 0.5);
    EXPECT_NEAR(adS[1], 1000.0 + dVy, 0.5);
    EXPECT_GT(adS[0], 12800.0);
    EXPECT_GT(adS[1], 12800.0);
    EXPECT_NEAR(adE[0], 1000.0 - dVx, 0.5);
    EXPECT_NEAR(adE[1], 1000.0 - dVy, 0.5);
    EXPECT_EQ(Eval("A"), H(pTarget));
    // A side offset of 2 turns the end to T + 2 (V.y, -V.x).
    m_Draws.m_iDraws = 0;
    ASSERT_EQ(luaL_dostring(L, "S, T, A, E = map.GetBomberPoints(1, 2)"), 0);
    ASSERT_TRUE(Point("E", adE));
    EXPECT_NEAR(adE[0], 1000.0 + 2 * dVy, 0.5);
    EXPECT_NEAR(adE[1], 1000.0 - 2 * dVx, 0.5);
    EXPECT_NE(Eval("map.GetBomberPoints(1)").find("number expected"), std::string::npos);
}

TEST_F(MapLuaAITest, BroadcastWithoutRadiusReachesEveryEnemy)
{
    Actor* pCaller = Make("Grunt", 500, 500, 1);
    Actor* pNear = Make("Grunt", 900, 500, 2);
    Actor* pFar = Make("Grunt", 12500, 12500, 3);
    Actor* pAlly = Make("Grunt", 600, 500, 1);
    ASSERT_TRUE(pCaller && pNear && pFar && pAlly);
    for (Actor* p : {pNear, pFar, pAlly})
        p->GetTargetList(true);
    const std::string strCaller = std::to_string(pCaller->GetHandle());
    EXPECT_EQ(Eval("map.BroadcastTarget(" + strCaller + ", 1000)"), "");
    EXPECT_NE(pNear->GetTargetList(false)->FindEnemy(pCaller->GetHandle()), nullptr);
    EXPECT_EQ(pFar->GetTargetList(false)->FindEnemy(pCaller->GetHandle()), nullptr);
    EXPECT_EQ(Eval("map.BroadcastTarget(" + strCaller + ", -1)"), "");
    EXPECT_NE(pFar->GetTargetList(false)->FindEnemy(pCaller->GetHandle()), nullptr);
    EXPECT_EQ(pAlly->GetTargetList(false)->FindEnemy(pCaller->GetHandle()), nullptr);
}

TEST_F(MapLuaAITest, AssignmentAndTheActorsRegionFunctions)
{
    StartAt(1, 400, 400);
    CMapObject* pDeposit = CMapObject::Create(K("Xenolite"), Vec3{Fx(1000), Fx(1000), Fx(0)}, 0, nullptr, "", nullptr, 0);
    Actor* pGrunt = Make("Grunt", 1100, 1100, 1);
    ASSERT_TRUE(pDeposit && pGrunt);
    const std::string strGrunt = std::to_string(pGrunt->GetHandle());
    ASSERT_EQ(luaL_dostring(L, ("g = _ACTORS[" + strGrunt + "]").c_str()), 0);
    EXPECT_EQ(Eval("g:GetGIRL()"), "0");
    EXPECT_EQ(Eval("g:GetAIIdleDest()"), "(1100,1100,0)");
    // The deposit's region (minimum 200 above the 50 at hand) is the first
    // record: the grunt is sent to its point.
    EXPECT_EQ(Eval("map.AIAssignUnits(1)"), "");
    const GIRL* pRegion = m_pRegistry->FindGIRLOfObject(*pDeposit);
    ASSERT_NE(pRegion, nullptr);
    EXPECT_EQ(Eval("g:GetGIRL()"), std::to_string(pRegion->m_uId));
    EXPECT_EQ(Eval("g:GetAIIdleDest()"), "(1200,1200,0)");
    EXPECT_EQ(Eval("map.AIAssignUnits(0)"), "");
}

TEST_F(MapLuaAITest, TheComputerPlayerOrdersItsListAndTheSkirmishEndsWithASide)
{
    const std::string strScripts = std::string(QUANDOR_TEST_DATA) + "/../../data/db/scripts/";
    ASSERT_EQ(luaL_dofile(L, (strScripts + "ai/ai.lua").c_str()), 0) << lua_tostring(L, -1);
    ASSERT_EQ(luaL_dofile(L, (strScripts + "map/skirmish.lua").c_str()), 0) << lua_tostring(L, -1);
    Faction(1)->GetRes().m_iRes = 500;
    Faction(1)->SetVar(K("ai"), int_(1));
    Actor* pFactory = Make("Factory", 2000, 2000, 1);
    Actor* pEnemy = Make("Grunt", 9000, 9000, 2);
    ASSERT_TRUE(pFactory && pEnemy);
    m_pMap->ScriptRandom(&m_Draws);
    // Both factions are the computer's. Draws: faction 1's list (0 mod 401:
    // "light", one Grunt), faction 2's (its one list), faction 2's Grunt
    // count, then faction 1's unit (1 mod 2 of Commander and Grunt).
    m_Draws.m_Values = {0, 1};
    m_pMap->SetLogicTime(Fx(0));
    ASSERT_EQ(luaL_dostring(L, "ok, side = coroutine.resume(_CRT)"), 0);
    EXPECT_EQ(Eval("ok, side, #AI_PLAYERS, AI_PLAYERS[1].faction, AI_PLAYERS[2].faction"), "true|nil|2|1|2");
    EXPECT_EQ(BuildCount(1, "Grunt"), 1);
    ASSERT_EQ(m_Subjects.m_Queues.count(pFactory), 1u);
    EXPECT_EQ(m_Subjects.m_Queues[pFactory].m_Queued.size(), 1u);
    // Within 2 s nothing more; then the Grunt is still queued: no second
    // order.
    for (double t : {0.05, 1.0, 2.0}) {
        m_pMap->SetLogicTime(Fx(t));
        ASSERT_EQ(luaL_dostring(L, "ok, side = coroutine.resume(_CRT)"), 0);
    }
    EXPECT_EQ(m_Subjects.m_Queues[pFactory].m_Queued.size(), 1u);
    EXPECT_EQ(Eval("coroutine.status(_CRT)"), "suspended");
    End(pEnemy);
    ASSERT_EQ(luaL_dostring(L, "ok, side = coroutine.resume(_CRT)"), 0);
    EXPECT_EQ(Eval("ok, side, coroutine.status(_CRT)"), "true|2|dead");
}

// The default build lists over the default forces.
class MapLuaAIDefaultListsTest : public MapLuaAITest
{
protected:
    void AddLists(const std::string& strData) override
    {
        std::filesystem::copy_file(std::string(QUANDOR_TEST_DATA) + "/../../data/db/pvp/ai.dt",
                                   strData + "/db/pvp/ai.dt");
    }
    void TearDown() override
    {
        if (m_bOwnQueues)
            IWorkSubjects::SetCurrent(&m_Subjects);
        MapLuaAITest::TearDown();
    }
    // The real computer-player and skirmish scripts, the buildings' own
    // queues, and for factions 1 and 2 "ai" 1, 1,000 res, 40 points and the
    // main building (ControlTower, Temple) as home at (x, y), on teams 1 and
    // 2 when asked. False when a script or a home fails.
    bool StartComputerPlayers(const double adX[3], const double adY[3], bool bTeams, Actor* apHomes[3])
    {
        IWorkSubjects::SetCurrent(&m_OwnQueues);
        m_bOwnQueues = true;
        const std::string strScripts = std::string(QUANDOR_TEST_DATA) + "/../../data/db/scripts/";
        for (const char* pszScript : {"ai/ai.lua", "map/skirmish.lua"})
            if (luaL_dofile(L, (strScripts + pszScript).c_str()) != 0) {
                ADD_FAILURE() << pszScript << ": " << lua_tostring(L, -1);
                return false;
            }
        const char* const apszHomes[3] = {nullptr, "ControlTower", "Temple"};
        for (int f = 1; f <= 2; f++) {
            Faction(f)->SetVar(K("ai"), int_(1));
            Faction(f)->GetRes().m_iRes = 1000;
            Faction(f)->GetRes().m_iPoints = 40;
            if (bTeams)
                Faction(f)->SetTeam(static_cast<uint8_t>(f));
            StartAt(f, adX[f], adY[f]);
            apHomes[f] = Make(apszHomes[f], adX[f], adY[f], f);
            if (!apHomes[f]) {
                ADD_FAILURE() << apszHomes[f];
                return false;
            }
        }
        return true;
    }

    IWorkSubjects m_OwnQueues;
    bool m_bOwnQueues = false;
};

TEST_F(MapLuaAIDefaultListsTest, ListsStayInTheirRangesAndBothAreChosen)
{
    m_pMap->GetRandom()->Seed(7);
    int nAssault = 0, nHold = 0, nSwarm = 0, nWall = 0;
    for (int i = 0; i < 200; i++) {
        ASSERT_EQ(Eval("map.AIPickBuildList(1)"), "");
        const int nTroopers = BuildCount(1, "Trooper"), nMedics = BuildCount(1, "Medic");
        const int nCaptains = BuildCount(1, "Captain"), nGuards = BuildCount(1, "Guard");
        if (nGuards == 0) {
            nAssault++;
            EXPECT_TRUE(nTroopers >= 2 && nTroopers <= 5 && nMedics == 1 && nCaptains <= 1) << i;
        } else {
            nHold++;
            EXPECT_TRUE(nTroopers >= 3 && nTroopers <= 6 && nGuards <= 3 && nMedics >= 1 && nMedics <= 2 &&
                        nCaptains == 0)
                << i;
        }
        ASSERT_EQ(Eval("map.AIPickBuildList(2)"), "");
        const int nBrutes = BuildCount(2, "Brute"), nMutantGuards = BuildCount(2, "Guard");
        // The holding list's Brutes take the 40 points its Guards leave.
        if (nBrutes + nMutantGuards == 40 && nMutantGuards >= 2) {
            nWall++;
            EXPECT_LE(nMutantGuards, 3);
        } else {
            nSwarm++;
            EXPECT_TRUE(nBrutes >= 2 && nBrutes <= 5 && nMutantGuards <= 2) << i;
        }
    }
    EXPECT_GT(nAssault, 0);
    EXPECT_GT(nHold, nAssault);
    EXPECT_GT(nSwarm, 0);
    EXPECT_GT(nWall, nSwarm);
}

// Bomber runs over drawn enemy clusters with the map's seeded generator:
// start, target and end of three runs.
TEST_F(MapLuaAITest, BomberRunRecordForEveryBuild)
{
    DeterminismDraw kDraw(119);
    for (int i = 0; i < 12; i++) {
        const auto [iX, iFractionX] = kDraw.WholeAndFraction(6000);
        const auto [iY, iFractionY] = kDraw.WholeAndFraction(6000);
        const int iKind = kDraw.Next() % 3;
        const double x = 6400 + iX + iFractionX / 32768.0;
        const double y = 6400 + iY + iFractionY / 32768.0;
        ASSERT_NE(Make(iKind == 0 ? "Grunt" : iKind == 1 ? "Grunt40" : "Farmer", x, y, 2 + i % 2), nullptr);
    }
    m_pMap->GetRandom()->Seed(119);
    DeterminismRecord kRecord;
    for (int iOffset : {0, 1, -3}) {
        ASSERT_EQ(luaL_dostring(L, ("S, T, A, E = map.GetBomberPoints(1, " + std::to_string(iOffset) + ")").c_str()),
                  0);
        for (const char* pszName : {"S", "T", "E"}) {
            lua_getglobal(L, pszName);
            xpoint3 kPoint;
            ASSERT_TRUE(kPoint.FromLua(L, -1));
            lua_pop(L, 1);
            for (const TFixp x : kPoint.m_axValues)
                kRecord.Add(pszName, x.m_uBits);
        }
        lua_getglobal(L, "A");
        lua_getfield(L, -1, "h");
        kRecord.Add("target", static_cast<int>(lua_tonumber(L, -1)));
        lua_pop(L, 2);
    }
    WriteDeterminism(kRecord);
}

namespace
{
// Objects of the database's definitions for the map's spawn lists.
class AISpawnWorld : public IMapWorld
{
public:
    bool HasObjectDefinition(CQSID sidId) override { return g_Data && g_Data->GetObjectDef(sidId) != nullptr; }
    CMapObject* CreateObject(BaseMap&, CQSID sidId, const Vec3& kPos, uint8_t ucFaction, int32_t) override
    {
        return CMapObject::Create(sidId, kPos, ucFaction, nullptr, "", nullptr, 0);
    }
};
} // namespace

TEST_F(MapLuaAITest, SpawnsSpotsAndDespawns)
{
    AISpawnWorld kWorld;
    IMapWorld::SetCurrent(&kWorld);
    luaL_dostring(L, "rec.despawned = 0; function actors.Actor.PrgDespawn(self) rec.despawned = rec.despawned + 1;"
                     " self:Sleep() end");
    StartAt(1, 3000, 3000);
    // The build list's entries at the start position, each its count.
    SetBuildList(1, {{"Grunt", 2}, {"Farmer", 1}});
    EXPECT_EQ(Eval("map.AISpawn(1)"), "");
    EXPECT_EQ(Faction(1)->CountUnitsOfDef(K("Grunt")), 2);
    EXPECT_EQ(Faction(1)->CountUnitsOfDef(K("Farmer")), 1);
    EXPECT_EQ(Eval("map.AISpawn(2)"), "");   // no list
    EXPECT_EQ(Faction(2)->GetUnits().size(), 0u);
    IMapWorld::SetCurrent(nullptr);
    // A free place from 500 out around the start position or the given
    // point; a definition without model data gives nothing.
    const std::string strSpot = Eval("map.FindBuildSpot(1)");
    double x = 0, y = 0, z = 0;
    ASSERT_EQ(std::sscanf(strSpot.c_str(), "(%lf,%lf,%lf)", &x, &y, &z), 3) << strSpot;
    const double dFromStart = std::hypot(x - 3000, y - 3000);
    EXPECT_GE(dFromStart, 499.0);
    EXPECT_LE(dFromStart, 20001.0);
    const std::string strNear = Eval("map.FindBuildSpot(1, 'VehicleControl', {8000, 8000, 0}, 1000)");
    ASSERT_EQ(std::sscanf(strNear.c_str(), "(%lf,%lf,%lf)", &x, &y, &z), 3) << strNear;
    EXPECT_LE(std::hypot(x - 8000, y - 8000), 1000.0 + 1000.0);
    EXPECT_EQ(Eval("map.FindBuildSpot(1, 'Grunt')"), "");
    EXPECT_EQ(Eval("map.FindBuildSpot(1, 'wt_no_such_unit_name')"), "");
    // The workers of the faction run "PrgDespawn"; a text faction is 0.
    Make("Worker", 4000, 4000, 1);
    Make("Worker", 4100, 4000, 1);
    Make("Worker", 4200, 4000, 2);
    EXPECT_EQ(Eval("map.DespawnWorkers('1')"), "");
    EXPECT_EQ(Rec("despawned"), "0");
    EXPECT_EQ(Eval("map.DespawnWorkers(1.7)"), "");
    EXPECT_EQ(Rec("despawned"), "2");
}

// Two computer players, humans and mutants, each with its main building,
// the default build lists and the buildings' own queues: over 90 s they
// order units within their points, their buildings produce them, and
// neither side's res nor points ever fall below zero.
TEST_F(MapLuaAIDefaultListsTest, TwoComputerPlayersProduceWithinTheirPoints)
{
    const double adAt[3] = {0, 1500, 11000};
    Actor* apHomes[3] = {};
    ASSERT_TRUE(StartComputerPlayers(adAt, adAt, false, apHomes));
    m_pMap->GetRandom()->Seed(11);
    DeterminismRecord kRecord;
    int aiLeast[3] = {0, 1000, 1000};
    uint32_t uSum = 0;
    for (int iStep = 0; iStep <= 1800; iStep++) {
        const TFixp xNow = FixpFromInt(iStep) / FixpFromInt(20);
        m_pMap->SetLogicTime(xNow);
        ASSERT_EQ(luaL_dostring(L, "assert(coroutine.resume(_CRT))"), 0) << lua_tostring(L, -1);
        for (int f = 1; f <= 2; f++) {
            if (CUnitsQueue* pQueue = CUnitsQueue::Find(*apHomes[f], false))
                pQueue->UpdateLogic(xNow);
            const CRes& kHeld = Faction(f)->GetRes();
            aiLeast[f] = std::min({aiLeast[f], kHeld.m_iRes, kHeld.m_iPoints});
            uSum = uSum * 31u + static_cast<uint32_t>(kHeld.m_iRes) * 7u + static_cast<uint32_t>(kHeld.m_iPoints);
        }
        if (iStep % 200 == 0)
            for (int f = 1; f <= 2; f++)
                kRecord.Add(("units " + std::to_string(f) + " " + std::to_string(iStep)).c_str(),
                            static_cast<int>(Faction(f)->GetUnits().size()));
    }
    const int nTroopers = Faction(1)->CountUnitsOfDef(K("Trooper"));
    const int nBrutes = Faction(2)->CountUnitsOfDef(K("Brute"));
    // Every 2 s an order at most, each trooper 10 s and brute 15 s in line.
    EXPECT_GE(nTroopers, 1);
    EXPECT_LE(nTroopers, 9);
    EXPECT_GE(nBrutes, 1);
    EXPECT_LE(nBrutes, 6);
    EXPECT_GE(aiLeast[1], 0);
    EXPECT_GE(aiLeast[2], 0);
    // Each unit holds its one point while it lives.
    EXPECT_EQ(Faction(1)->GetRes().m_iPoints, 40 - nTroopers - (CUnitsQueue::Find(*apHomes[1], false)
                                                                   ? CUnitsQueue::Find(*apHomes[1], false)->GetEntryCount()
                                                                   : 0));
    EXPECT_EQ(Eval("coroutine.status(_CRT)"), "suspended");
    kRecord.Add("troopers", nTroopers);
    kRecord.Add("brutes", nBrutes);
    kRecord.Add("checksum", uSum);
    WriteDeterminism(kRecord);
}

// The two computer players with homes 1,200 apart, their units stepped with
// their movement on the map's navigation mesh: within 4 minutes each side's
// units leave their home for their regions (or fall) and the sides fight.
TEST_F(MapLuaAIDefaultListsTest, TheComputerPlayersUnitsLeaveTheirHomesAndFight)
{
    const double adX[3] = {0, 2000, 3200};
    const double adY[3] = {0, 3200, 3200};
    Actor* apHomes[3] = {};
    ASSERT_TRUE(StartComputerPlayers(adX, adY, true, apHomes));
    m_pMap->BuildNavMesh(true);
    m_pMap->GetRandom()->Seed(11);
    int aiMadeFar[3] = {};
    int aiFallen[3] = {};
    std::vector<Actor*> vecMade;
    for (int iStep = 1; iStep <= 4800; iStep++) {
        ASSERT_EQ(luaL_dostring(L, "assert(coroutine.resume(_CRT))"), 0) << lua_tostring(L, -1);
        Step(iStep);
        // The units the queues made are stepped from the next step on.
        CMap::CObjIterator it(m_pMap, nullptr, 3.4028235e38f, &Actor::s_ClassRecord, false);
        while (CMapObject* p = it.Next())
            if (Actor* a = Actor::DynamicCast(p);
                a && !a->IsDead() && std::find(m_Actors.begin(), m_Actors.end(), a) == m_Actors.end()) {
                a->AddRef();
                m_Actors.push_back(a);
                vecMade.push_back(a);
            }
    }
    for (Actor* a : vecMade) {
        const int f = a->GetFaction();
        if (f < 1 || f > 2)
            continue;
        if (a->IsDead()) {
            aiFallen[f]++;
            continue;
        }
        Vec3 kAt{};
        a->GetPos(kAt);
        if (std::hypot(FixpToDouble(kAt.x) - adX[f], FixpToDouble(kAt.y) - 3200) > 400)
            aiMadeFar[f]++;
    }
    EXPECT_GT(aiFallen[1] + aiMadeFar[1], 0);
    EXPECT_GT(aiFallen[2] + aiMadeFar[2], 0);
    EXPECT_GT(aiFallen[1] + aiFallen[2], 0);
}
