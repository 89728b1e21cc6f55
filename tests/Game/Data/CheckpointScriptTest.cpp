// The mission script's map.CheckpointSave and map.CheckpointLoad on a map
// with real actors and factions: what was destroyed since comes back with
// its handle, what started since goes, the factions' variables return.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <lua.hpp>

#include "Src/Common/World/BaseFaction.h"
#include "Src/Game/Data/CGameData.h"
#include "Src/Game/Missions/Checkpoint.h"
#include "Src/Game/Weapons/DamageInfo.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQVarList.h"
#include "library/script/GameLogicEnvironment.h"
#include "tests/Game/Actors/ActorFixture.h"

namespace
{
// Creates an object directly instead of through the fixture's Make. The tests remove what is left
// of such objects with DestroyMapObject, unless a load has already taken them away.
CMapObject* PlaceUnheld(const char* pszId, double x, double y, int iFaction)
{
    return CMapObject::Create(CQSID(pszId, true), Vec3{Fx(x), Fx(y), Fx(0)}, iFaction, nullptr, "", nullptr, 0);
}
}  // namespace

class CheckpointScriptTest : public ActorFixture
{
protected:
    void SetUp() override
    {
        ActorFixture::SetUp();
        // The database object that holds the checkpoint; the fixture's data
        // stays the process-wide one.
        m_pGame = new CGameData;
        m_pLogic = new GameLogicEnvironment;
        ASSERT_NE(m_pLogic->GetState(), nullptr);
        m_pLogic->CreateMapEnvironment();
    }
    void TearDown() override
    {
        // The reverse of SetUp: the script environment goes first, then the game data it works on,
        // then the fixture's map.
        delete m_pLogic;
        delete m_pGame;
        ActorFixture::TearDown();
    }
    // Runs "r = <call>" and gives r as a boolean ("nil" when not one).
    std::string Call(const char* pszCall)
    {
        lua_State* L = m_pLogic->GetState();
        const std::string strCode = std::string("r = ") + pszCall;
        // On failure Lua leaves its message on top of the stack. It becomes part of the result, so
        // a failed call cannot pass for "true" or "false".
        if (luaL_dostring(L, strCode.c_str()) != 0)
            return std::string("error: ") + lua_tostring(L, -1);
        lua_getglobal(L, "r");
        // The type is checked first because lua_toboolean also answers false for nil; a call that
        // returns nothing would otherwise look like "false".
        const std::string strResult = lua_isboolean(L, -1) ? (lua_toboolean(L, -1) ? "true" : "false") : "nil";
        lua_pop(L, 1);
        return strResult;
    }
    int Loaded() const
    {
        return static_cast<int>(std::count(m_Events.m_Events.begin(), m_Events.m_Events.end(), "CHECKPOINT_LOADED"));
    }
    void SetWave(int iFaction, int iWave)
    {
        // A new list replaces the faction's whole "vars" object, so other variables in it would be
        // lost.
        CQVarObjectPtr spVars(new CQVarList);
        spVars->SetInt(K("wave"), iWave);
        m_pMap->GetFaction(static_cast<uint8_t>(iFaction))->SetObject(K("vars"), spVars.Get());
    }
    int Wave(int iFaction)
    {
        CQVarObject* pVars =
            CQVarObject::DynamicCast(m_pMap->GetFaction(static_cast<uint8_t>(iFaction))->GetObject(K("vars")));
        // -1 stands for both cases: no "vars" object at all, and one without "wave".
        return pVars ? pVars->GetIntDefault(K("wave"), -1) : -1;
    }

    CGameData* m_pGame = nullptr;
    GameLogicEnvironment* m_pLogic = nullptr;
};

TEST_F(CheckpointScriptTest, LoadingWithoutACheckpointAnswersFalseAndStillTellsTheInterface)
{
    CMapObject* pLater = PlaceUnheld("gunner", 1500, 1000, 2);
    ASSERT_NE(pLater, nullptr);
    const uint32_t hLater = pLater->GetHandle();
    EXPECT_EQ(Call("map.CheckpointLoad()"), "false");
    // The interface is told even though the call failed, so the event alone does not mean that
    // anything was restored.
    EXPECT_EQ(Loaded(), 1);
    // Nothing was noted without a checkpoint: the gunner stays.
    EXPECT_EQ(FindObjectByID(hLater), pLater);
    DestroyMapObject(pLater);
}

TEST_F(CheckpointScriptTest, ASavedCheckpointBringsBackTheDestroyedAndRemovesTheNew)
{
    // A save without an argument takes the default name. The second save below replaces this
    // record.
    EXPECT_EQ(Call("map.CheckpointSave()"), "true");
    EXPECT_STREQ(m_pGame->GetCheckpoint().m_strName.GetText(), "CHECKPOINT");

    Actor* pKept = Make("tank", 1000, 1000, 1);
    CMapObject* pLost = PlaceUnheld("gunner", 1500, 1000, 2);
    ASSERT_TRUE(pKept && pLost);
    const uint32_t hKept = pKept->GetHandle();
    const uint32_t hLost = pLost->GetHandle();
    SetWave(1, 3);
    m_pMap->SetLogicTime(Fx(5));
    EXPECT_EQ(Call("map.CheckpointSave('before the bridge')"), "true");
    const TCheckpoint& record = m_pGame->GetCheckpoint();
    EXPECT_STREQ(record.m_strName.GetText(), "before the bridge");
    ASSERT_EQ(record.m_lstActors.size(), 2u);
    // The tank and the gunner started after the first save, but the second save begins the list
    // anew and holds them as actors instead.
    EXPECT_TRUE(record.m_lstCreatedSince.empty());

    // Since then: the gunner is destroyed, a new one starts, the wave and
    // the tank's hull change.
    DestroyMapObject(pLost);
    ASSERT_EQ(FindObjectByID(hLost), nullptr);
    CMapObject* pLater = PlaceUnheld("gunner", 2000, 1000, 2);
    ASSERT_NE(pLater, nullptr);
    const uint32_t hLater = pLater->GetHandle();
    EXPECT_EQ(m_pGame->GetCheckpoint().m_lstCreatedSince, (THandleList{hLater}));
    SetWave(1, 4);
    TDamageInfo* pHit = new TDamageInfo(nullptr, Fx(50), CQSID(), nullptr);
    // The test keeps its own reference, so the damage object is still alive after TakeDamage,
    // until Release.
    pHit->AddRef();
    // Without armor the whole hit counts: 200 - 50 = 150.
    pKept->SetVar(K("armor"), fixp(Fx(0)));
    pKept->TakeDamage(pHit);
    pHit->Release();
    ASSERT_EQ(pKept->GetCurHull(), Fx(150));
    m_pMap->SetLogicTime(Fx(25));

    EXPECT_EQ(Call("map.CheckpointLoad()"), "true");
    EXPECT_EQ(Loaded(), 1);
    EXPECT_EQ(FindObjectByID(hLater), nullptr);
    // The survivor remains the same object and gets its hull back. The destroyed gunner is a new
    // object under the old handle, so pLost must not be used again and the handle is looked up.
    EXPECT_EQ(FindObjectByID(hKept), pKept);
    EXPECT_EQ(pKept->GetCurHull(), Fx(200));
    Actor* pBack = Actor::DynamicCast(FindObjectByID(hLost));
    ASSERT_NE(pBack, nullptr);
    EXPECT_EQ(pBack->GetDefinitionId(), CQSID("gunner", true));
    EXPECT_EQ(pBack->GetFaction(), 2);
    EXPECT_EQ(pBack->GetPosition().x, Fx(1500));
    EXPECT_EQ(pBack->GetPosition().y, Fx(1000));
    EXPECT_EQ(Wave(1), 3);
    // Faction 2 had no variables at the save, and the load gives it none.
    EXPECT_EQ(Wave(2), -1);
    EXPECT_TRUE(m_pGame->GetCheckpoint().m_lstCreatedSince.empty());
    DestroyMapObject(pBack);
}
