// The class table actors.Building: repairers register and leave with the
// "repair" reaction, the eggs' rate, and nothing for other actors; the
// statistics of buildings and artifacts while programs upgrade or pick up.
#include "Src/Game/Buildings/Building.h"

#include "Src/Common/Animation/CGBSequence.h"
#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Game/Actors/ActorStates.h"
#include "Src/Game/Missions/Artifact.h"
#include "Src/Game/Presentation/ReactController.h"
#include "engine/scene/NiNode.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQVarTree.h"
#include "library/foundation/CQVectorVariants.h"
#include "tests/Game/Buildings/BuildingFixture.h"
#include "tests/Game/Script/ScriptedActorFixture.h"

namespace
{
// Answers the first reaction controller with this id, or null. Entries marked as removed are
// passed over because they can still stand in the list, and counting them would make a finished
// reaction look alive.
CReactController* ReactOf(CWorldObject& kObject, const char* pszId)
{
    for (const auto& kEntry : kObject.GetControllers())
        if (auto* pReact = CReactController::DynamicCast(kEntry.m_pController);
            pReact && !kEntry.m_bRemoved && pReact->GetReactId() == CQSID(pszId, true))
            return pReact;
    return nullptr;
}

class BuildingScriptTest : public ScriptedActorFixture
{
protected:
    void AddSuiteFiles(const std::string& strData) override { AddBuildingFiles(strData); }
    // The actor's statistics table, left on the stack.
    void Stats(Actor& kActor)
    {
        // Clearing the stack first puts the new table at index 1. StatText and the direct
        // lua_getfield(L, 1, ...) calls below rely on that place, so Stats has to run before them,
        // and again whenever fresh values are wanted.
        lua_settop(L, 0);
        lua_newtable(L);
        kActor.BuildStatsText(L);
    }
    // Reads one field of the table at index 1 as text and leaves the stack as it was. It is meant
    // for nil, boolean, number and string fields; tables such as "upgrade" are read by hand.
    std::string StatText(const char* pszKey)
    {
        lua_getfield(L, 1, pszKey);
        // Nil and booleans are sorted out first because lua_tostring gives a null pointer for
        // them, from which no std::string may be built. The text is copied before the pop, while
        // Lua still holds the value.
        const std::string s = lua_isnil(L, -1) ? "nil" : (lua_isboolean(L, -1) ? (lua_toboolean(L, -1) ? "true" : "false")
                                                                                : lua_tostring(L, -1));
        lua_pop(L, 1);
        return s;
    }
};

// Hands the picking unit to StatsTestPickUp, which gets only the artifact's handle from Lua. Tests
// set it just before Run and clear it right after; while it is null the function does nothing and
// returns no results.
Actor* s_pStatsPicker = nullptr;

// PickUp(artifact handle): the picker starts its pick-up state.
int StatsTestPickUp(lua_State* T)
{
    CLuaController* c = s_pStatsPicker ? s_pStatsPicker->GetLuaController(true) : nullptr;
    auto* pPick = c ? static_cast<CPickItemAS*>(c->GetState(&CPickItemAS::s_ClassRecord)) : nullptr;
    if (!pPick)
        return 0;
    // Start has to work on the Lua thread that made this call, so the controller's call state is
    // switched to T for its duration and put back afterwards. The result count goes to Lua
    // unchanged.
    lua_State* pOld = c->m_pCallState;
    c->m_pCallState = T;
    const int iResults = pPick->Start(c, static_cast<uint32_t>(lua_tointeger(T, 1)));
    c->m_pCallState = pOld;
    return iResults;
}
}  // namespace

TEST_F(BuildingScriptTest, RepairersRegisterOnceAndTheRepairReactionFollowsThem)
{
    Building* pPost = CastToBuilding(Make("TestPost", 1000, 1000, 1));
    Actor* pFirst = Make("walker", 1200, 1000, 1);
    Actor* pSecond = Make("walker", 1300, 1000, 1);
    ASSERT_NE(pPost, nullptr);
    ASSERT_NE(pFirst, nullptr);
    ASSERT_NE(pSecond, nullptr);
    Global("post", pPost);
    Global("first", pFirst);
    Global("second", pSecond);
    // select('#', ...) counts the results, so "0" means that the function returns nothing at all,
    // not even a nil. This call already registers the first walker.
    Lua("rec.n = select('#', actors.Building.RegisterRepairActor(_ACTORS[post], _ACTORS[first]))");
    EXPECT_EQ(Rec("n"), "0");
    // The same walker is registered a second time. Three calls with two different walkers must
    // leave two entries, in the order in which they first came.
    Lua("actors.Building.RegisterRepairActor(_ACTORS[post], _ACTORS[first])");
    Lua("actors.Building.RegisterRepairActor(_ACTORS[post], _ACTORS[second])");
    ASSERT_EQ(pPost->GetRepairers().size(), 2u);
    EXPECT_EQ(pPost->GetRepairers()[0], pFirst->GetHandle());
    EXPECT_NE(ReactOf(*pPost, "repair"), nullptr);
    Lua("actors.Building.UnRegisterRepairActor(_ACTORS[post], _ACTORS[first])");
    EXPECT_EQ(pPost->GetRepairers().size(), 1u);
    EXPECT_NE(ReactOf(*pPost, "repair"), nullptr) << "one repairer is left";
    Lua("actors.Building.UnRegisterRepairActor(_ACTORS[post], _ACTORS[second])");
    EXPECT_TRUE(pPost->GetRepairers().empty());
    // The reaction goes with the last repairer, not with the first one that leaves.
    EXPECT_EQ(ReactOf(*pPost, "repair"), nullptr);
}

TEST_F(BuildingScriptTest, TheEggsRateIsSetAndOtherActorsAreLeftAlone)
{
    Building* pPost = CastToBuilding(Make("TestPost", 1000, 1000, 1));
    Actor* pWalker = Make("walker", 1200, 1000, 1);
    ASSERT_NE(pPost, nullptr);
    ASSERT_NE(pWalker, nullptr);
    Global("post", pPost);
    Global("walker", pWalker);
    Lua("actors.Building.SetEggsRate(_ACTORS[post], 3)");
    EXPECT_EQ(pPost->GetEggsRate(), Fx(3));
    // Each call has one unsuitable argument: a walker in the building's place for a, b and c, and
    // a nil repairer for d. All must end quietly without results, and d must leave the post's list
    // of repairers empty.
    Lua("rec.a = select('#', actors.Building.SetEggsRate(_ACTORS[walker], 3))"
        " rec.b = select('#', actors.Building.RegisterRepairActor(_ACTORS[walker], _ACTORS[post]))"
        " rec.c = select('#', actors.Building.Upgrade(_ACTORS[walker], 'x'))"
        " rec.d = select('#', actors.Building.RegisterRepairActor(_ACTORS[post], nil))");
    for (const char* pszKey : {"a", "b", "c", "d"})
        EXPECT_EQ(Rec(pszKey), "0") << pszKey;
    EXPECT_TRUE(pPost->GetRepairers().empty());
}

// A building that trains says so; while its program upgrades it by one of
// its actions, the table tells the action, the share of the 4 s passed and
// the action's 38-pixel icon cell (column 3, row 2 of the data).
TEST_F(BuildingScriptTest, TheStatsTellProductionAndARunningUpgrade)
{
    Building* pShop = CastToBuilding(Make("TestWorkshop", 1000, 1000, 1));
    Building* pPost = CastToBuilding(Make("TestPost", 2000, 1000, 1));
    ASSERT_NE(pShop, nullptr);
    ASSERT_NE(pPost, nullptr);
    Stats(*pPost);
    EXPECT_EQ(StatText("produceUnits"), "nil");
    Stats(*pShop);
    EXPECT_EQ(StatText("produceUnits"), "true");
    EXPECT_EQ(StatText("upgrade"), "nil");

    // The upgrade starts at 10 and the table is read at 11, so 1 s of the 4 s has passed: 25
    // percent.
    m_pMap->SetLogicTime(Fx(10));
    // Had Upgrade returned without a value, the "or" would have stored 'none'. The field stays nil
    // only because the program has not come back from the call.
    Run(pShop, "rec.u = actors.Building.Upgrade(self, 'TestFortify') or 'none'");
    m_pMap->SetLogicTime(Fx(11));
    Stats(*pShop);
    lua_getfield(L, 1, "upgrade");
    ASSERT_TRUE(lua_istable(L, -1));
    // Each lua_getfield pushes its value and nothing is popped, so the upgrade table sinks by one
    // place every time: it is read at -1, then -2, then -3.
    lua_getfield(L, -1, "id");
    EXPECT_STREQ(lua_tostring(L, -1), "TestFortify");
    lua_getfield(L, -2, "progress");
    EXPECT_DOUBLE_EQ(lua_tonumber(L, -1), 25.0);
    lua_getfield(L, -3, "icon");
    lrect kIcon;
    ASSERT_TRUE(kIcon.FromLua(L, -1));
    // Columns and rows count from 1: left is (3 - 1) x 38 = 76 and top (2 - 1) x 38 = 38. Right
    // and bottom lie one cell further, at 114 and 76.
    EXPECT_EQ(kIcon.m_aiValues[0], 76);
    EXPECT_EQ(kIcon.m_aiValues[1], 38);
    EXPECT_EQ(kIcon.m_aiValues[2], 114);
    EXPECT_EQ(kIcon.m_aiValues[3], 76);
    EXPECT_EQ(Rec("u"), "nil") << "the program waits in the upgrade";

    // Without duration the upgrade counts as all passed, not as 0 / 0.
    Building* pQuick = CastToBuilding(Make("TestQuickShop", 3000, 1000, 1));
    ASSERT_NE(pQuick, nullptr);
    Run(pQuick, "actors.Building.Upgrade(self, 'TestQuickFortify')");
    Stats(*pQuick);
    lua_getfield(L, 1, "upgrade");
    ASSERT_TRUE(lua_istable(L, -1));
    lua_getfield(L, -1, "progress");
    EXPECT_DOUBLE_EQ(lua_tonumber(L, -1), 100.0);
}

// While a unit picks an artifact up the artifact's table says "progress"
// and the share of the pick-up time passed; before and after, neither.
TEST_F(BuildingScriptTest, AnArtifactsStatsTellThePickUpsShare)
{
    artifact* pArtifact = artifact::DynamicCast(Make("TestArtifact", 1000, 1000, 0));
    Actor* pPicker = Make("walker", 1100, 1000, 1);
    ASSERT_NE(pArtifact, nullptr);
    ASSERT_NE(pPicker, nullptr);
    Stats(*pArtifact);
    EXPECT_EQ(StatText("state"), "nil");
    // Makes the helper a global Lua function, so that the walker's program can call it by name
    // with the artifact's handle.
    lua_register(L, "PickUp", &StatsTestPickUp);
    s_pStatsPicker = pPicker;
    Global("relic", pArtifact);
    // The pick-up starts at 2 and is read at 6, so 4 s of 10 s have passed. This share runs from 0
    // to 1, unlike the upgrade's progress, which is in percent.
    m_pMap->SetLogicTime(Fx(2));
    Run(pPicker, "PickUp(relic)");
    s_pStatsPicker = nullptr;
    ASSERT_EQ(pArtifact->GetPicker(), pPicker);
    m_pMap->SetLogicTime(Fx(6));
    Stats(*pArtifact);
    EXPECT_EQ(StatText("state"), "progress");
    lua_getfield(L, 1, "progress");
    EXPECT_NEAR(lua_tonumber(L, -1), 0.4, 1e-6) << "4 of the default 10 s";
    // The new program takes the place of the one that waits in the pick-up. What it does is of no
    // matter; replacing the old one must be enough to take the state out of the artifact's table.
    Run(pPicker, "rec.moved = 1");
    Stats(*pArtifact);
    EXPECT_EQ(StatText("state"), "nil");

    // A pick-up without duration counts as all passed, not as 0 / 0.
    CQVarObjectPtr spConsts(new CQVarTree);
    // A duration of zero replaces the default 10 s. The clock still stands at 6 when the second
    // pick-up starts and is read, so both the time passed and the duration are 0.
    spConsts->SetVar(K("pick_item_duration"), fixp(TFixp{}));
    g_Data->SetSection(K("consts"), static_cast<CQVarTree*>(spConsts.Get()));
    s_pStatsPicker = pPicker;
    Run(pPicker, "PickUp(relic)");
    s_pStatsPicker = nullptr;
    ASSERT_EQ(pArtifact->GetPicker(), pPicker);
    Stats(*pArtifact);
    EXPECT_EQ(StatText("state"), "progress");
    lua_getfield(L, 1, "progress");
    EXPECT_DOUBLE_EQ(lua_tonumber(L, -1), 1.0);
}

// Each main building has an animated description beside its model with one
// clip, "idle", of 4 s, which is what an idle state picks.
TEST_F(BuildingScriptTest, TheMainBuildingsAnimatedModelsHoldAnIdleClip)
{
    for (const char* pszName : {"controltower", "temple", "portal"}) {
        const std::string strFile = std::string("data/models/buildings/") + pszName + ".kfm";
        TModelData* pModel = g_Data->GetModel(strFile.c_str());
        ASSERT_NE(pModel, nullptr) << strFile;
        // Names are gathered from the filled slots only, so the comparison below also fails when a
        // model has a second clip or none.
        std::vector<std::string> vecNames;
        for (CGBSequence* pSequence : pModel->m_aAnimData)
            if (pSequence)
                vecNames.push_back(pSequence->m_sidId.GetText().GetText());
        ASSERT_EQ(vecNames, std::vector<std::string>{"idle"}) << strFile;
        EXPECT_EQ(pModel->m_aAnimData[0]->GetLength(), Fx(4)) << strFile;
        // Besides the clip, each of these models must carry a node named "pt_spawn" somewhere
        // below its root.
        EXPECT_NE(pModel->GetRoot()->GetObjectByName("pt_spawn"), nullptr) << strFile;
    }
}
