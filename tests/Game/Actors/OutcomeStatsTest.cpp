// The end-of-game statistics: which counter each kind sums from the
// definitions' per-player entries and the factions' blocks, that only human
// players count and are listed, and the exchange order of the ranking.
#include "Src/Game/Missions/OutcomeStats.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <string>
#include <vector>

#include "Src/Common/Data/CObjectDef.h"
#include "Src/Game/Actors/Faction.h"
#include "Src/Game/Profiles/PlayerForce.h"
#include "Src/Game/UI/MenuModuleHost.h"
#include "tests/Game/Actors/ActorFixture.h"
#include "tests/Game/App/GameModuleCall.h"

namespace
{
class OutcomeHost : public IMenuModuleHost
{
public:
    CPlayerForce* GetPlayerForce(int iSlot) override { return iSlot >= 0 && iSlot < 6 ? m_apForces[iSlot] : nullptr; }
    BaseMap* GetMap() override { return m_pMap; }

    CPlayerForce* m_apForces[6] = {};
    BaseMap* m_pMap = nullptr;
};

class OutcomeStatsTest : public ActorFixture
{
protected:
    void SetUp() override
    {
        ActorFixture::SetUp();
        // The first definition gets player entries 1 to 6 of the test's own.
        for (CData::ObjDefSet* pSet : g_Data->GetDefSets()) {
            if (!pSet)
                continue;
            if (!m_pSet) {
                m_pSet = pSet;
                for (int i = 1; i <= 6; ++i)
                    if (!pSet->m_apDefs[i])
                        pSet->m_apDefs[i] = m_apOwnDefs[i] = g_Data->CreateObjectDef();
            }
            for (int i = 1; i <= 6; ++i)
                if (pSet->m_apDefs[i])
                    pSet->m_apDefs[i]->m_kTotals = CObjectDef::TTotals();
        }
        m_Host.m_pMap = m_pMap;
        IMenuModuleHost::SetCurrent(&m_Host);
    }
    void TearDown() override
    {
        IMenuModuleHost::SetCurrent(nullptr);
        for (CPlayerForce* pForce : m_Host.m_apForces)
            if (pForce)
                pForce->Release();
        for (int i = 1; i <= 6; ++i)
            if (m_apOwnDefs[i]) {
                m_pSet->m_apDefs[i] = nullptr;
                delete m_apOwnDefs[i];
            }
        ActorFixture::TearDown();
    }
    // Slot i as a player of that name on faction i + 1, computer or human.
    void AddPlayer(int iSlot, const char* pszName, bool bHuman)
    {
        CPlayerForce* pForce = new CPlayerForce;
        pForce->AddRef();
        pForce->SetName(pszName);
        pForce->SetFactionIndex(static_cast<uint8_t>(iSlot + 1));
        m_Host.m_apForces[iSlot] = pForce;
        Faction(iSlot).SetInt(CQSID("ai", true), bHuman ? 0 : 1);
    }
    CFaction& Faction(int iSlot) { return *CFaction::DynamicCast(m_pMap->GetFaction(static_cast<uint8_t>(iSlot + 1))); }
    CObjectDef::TTotals& Totals(int iSlot) { return m_pSet->m_apDefs[iSlot + 1]->m_kTotals; }
    CPlayerForce* const* Forces() { return m_Host.m_apForces; }

    OutcomeHost m_Host;
    CData::ObjDefSet* m_pSet = nullptr;
    CObjectDef* m_apOwnDefs[7] = {};
};

TEST_F(OutcomeStatsTest, EachKindSumsItsCounterFromDefinitionsAndFactionBlocks)
{
    ASSERT_NE(m_pSet, nullptr);
    AddPlayer(0, "Ann", true);
    CObjectDef::TTotals& kTotals = Totals(0);
    kTotals.m_iDamageDone = 1;
    kTotals.m_iDamageTaken = 20;
    kTotals.m_iHealingDone = 300;
    kTotals.m_iHealingReceived = 4000;
    kTotals.m_iKills = 50000;
    kTotals.m_iDeaths = 600000;
    // Counters c0 to c5 of the last block, and another block's c0.
    const int32_t aiBlock[6] = {7, 70, 700, 7000, 70000, 700000};
    for (int c = 0; c < 6; ++c)
        Faction(0).m_aiOutcomeCounters[8][c] = aiBlock[c];
    Faction(0).m_aiOutcomeCounters[0][0] = 2;
    Faction(0).m_uCommandCount = 9;
    const struct
    {
        int m_iKind;
        int64_t m_iExpected;
    } aCases[] = {{1, 1 + 7 + 2}, {2, 300 + 700}, {3, 50000 + 70000}, {4, 600000 + 700000},
                  {5, 9}, {6, 20 + 70}, {0, 0}, {7, 0}, {-1, 0}};
    for (const auto& kCase : aCases) {
        int64_t aiValues[OUTCOME_SLOTS];
        ComputeOutcomeStats(kCase.m_iKind, Forces(), m_pMap, aiValues, nullptr);
        EXPECT_EQ(aiValues[0], kCase.m_iExpected) << "kind " << kCase.m_iKind;
        for (int i = 1; i < OUTCOME_SLOTS; ++i)
            EXPECT_EQ(aiValues[i], 0) << "kind " << kCase.m_iKind << " slot " << i;
    }
}

TEST_F(OutcomeStatsTest, OnlyHumanPlayersCountAndTheRankingKeepsTheExchangeOrder)
{
    ASSERT_NE(m_pSet, nullptr);
    const char* const apszNames[] = {"A", "B", "C", "D"};
    const int aiDamage[] = {5, 9, 5, 3};
    for (int i = 0; i < 4; ++i) {
        AddPlayer(i, apszNames[i], true);
        Totals(i).m_iDamageDone = aiDamage[i];
    }
    // D's 7 is partly its faction's.
    Faction(3).m_aiOutcomeCounters[4][0] = 4;
    // The computer player has the most, and an unnamed force more still.
    AddPlayer(4, "Bot", false);
    Totals(4).m_iDamageDone = 100;
    // A faction without units is defeated, and a defeated one runs no AI.
    Make("walker", 10.0, 10.0, 5);
    AddPlayer(5, "", true);
    Totals(5).m_iDamageDone = 200;

    // By hand: 5 9 5 7 0 0 -> p0 takes 9 (slots 1 0 ...), p1 keeps 5 until
    // q3's 7 (slots 1 3 2 0), p2's 5 is not below q3's 5: C stays before A.
    int64_t aiValues[OUTCOME_SLOTS];
    int aiOrder[OUTCOME_SLOTS];
    ComputeOutcomeStats(1, Forces(), m_pMap, aiValues, aiOrder);
    const int aiExpectedOrder[OUTCOME_SLOTS] = {1, 3, 2, 0, 4, 5};
    const int64_t aiExpectedValues[OUTCOME_SLOTS] = {9, 7, 5, 5, 0, 0};
    for (int p = 0; p < OUTCOME_SLOTS; ++p) {
        EXPECT_EQ(aiOrder[p], aiExpectedOrder[p]) << p;
        EXPECT_EQ(aiValues[p], aiExpectedValues[p]) << p;
    }

    lua_State* L = luaL_newstate();
    lua_pushcfunction(L, FindModuleFunction("GetOutcomeStats"));
    lua_setglobal(L, "f");
    // The kind is truncated toward zero.
    ASSERT_EQ(luaL_dostring(L, "local s, t = '', f(1.9) for i = 1, #t do s = s .. t[i].name .. '=' .. t[i].value .. ' ' end "
                               "return s"),
              0)
        << lua_tostring(L, -1);
    EXPECT_STREQ(lua_tostring(L, -1), "B=9 D=7 C=5 A=5 ");
    lua_close(L);
}
}  // namespace
