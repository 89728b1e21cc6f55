// The DPS damage monitor on actors: hits given and taken through TakeDamage
// land in its records, and every attacker of a monitored actor is given a
// monitor of its own.
#include <gtest/gtest.h>

#include "Src/Game/Weapons/DPSDamageMonitor.h"
#include "Src/Game/Weapons/DamageInfo.h"
#include "library/foundation/CQObject.h"
#include "library/foundation/CQScalarVariants.h"
#include "tests/Game/Actors/ActorFixture.h"

namespace
{
constexpr float DPS_NO_HIT = -3.4028235e38f;

CDPSDamageMonitor* DpsMonitorOf(Actor& kActor)
{
    return static_cast<CDPSDamageMonitor*>(kActor.FindController(&CDPSDamageMonitor::s_ClassRecord));
}

void DpsStrike(Actor& kVictim, Actor* pAttacker, double dAmount, bool bCritical)
{
    TDamageInfo* pDamage = new TDamageInfo(pAttacker, Fx(dAmount), CQSID(), nullptr);
    pDamage->AddRef();
    pDamage->m_bCritical = bCritical;
    kVictim.TakeDamage(pDamage);
    pDamage->Release();
}

void ExpectDpsRecord(const CDPSDamageMonitor::TDamageRecord& r, float fFirst, float fLast, float fTotal, int iHits,
                  int iCritical, const char* pszWhat)
{
    EXPECT_EQ(r.m_fFirstTime, fFirst) << pszWhat;
    EXPECT_EQ(r.m_fLastTime, fLast) << pszWhat;
    EXPECT_EQ(r.m_fTotal, fTotal) << pszWhat;
    EXPECT_EQ(r.m_iHits, iHits) << pszWhat;
    EXPECT_EQ(r.m_iCriticalHits, iCritical) << pszWhat;
}
}  // namespace

using DPSDamageMonitorTest = ActorFixture;

TEST_F(DPSDamageMonitorTest, IsAnActorDamageMonitorMadeByClassName)
{
    const TClassRecord* pRecord = FindClassByName("CDPSDamageMonitor");
    ASSERT_NE(pRecord, nullptr);
    ASSERT_NE(pRecord->m_pfnFactory, nullptr);
    EXPECT_EQ(pRecord->m_pBaseClass, &CDamageMonitor::s_ClassRecord);
    CQObject* pObject = pRecord->m_pfnFactory();
    CDPSDamageMonitor* pMonitor = CDPSDamageMonitor::DynamicCast(pObject);
    ASSERT_NE(pMonitor, nullptr);
    pMonitor->AddRef();
    EXPECT_EQ(pMonitor->GetId(), CQSID("dpsmon", true));
    EXPECT_EQ(pMonitor->GetFlags(), 3u);
    ExpectDpsRecord(pMonitor->GetOutgoing(), DPS_NO_HIT, DPS_NO_HIT, 0.0f, 0, 0, "outgoing");
    ExpectDpsRecord(pMonitor->GetIncoming(), DPS_NO_HIT, DPS_NO_HIT, 0.0f, 0, 0, "incoming");
    pMonitor->Release();
}

// The victim's monitor records what it takes; the attacker, given a monitor
// by the first hit, records what it deals from the second on.
TEST_F(DPSDamageMonitorTest, HitsThroughTakeDamageFillTheRecordsOfVictimAndAttacker)
{
    Actor* pVictim = Make("tank", 1000, 1000, 1);
    Actor* pAttacker = Make("gunner", 1500, 1000, 2);
    ASSERT_TRUE(pVictim && pAttacker);
    pVictim->SetVar(K("armor"), fixp(Fx(0)));
    ASSERT_NE(pVictim->CreateController(&CDPSDamageMonitor::s_ClassRecord), nullptr);
    CDPSDamageMonitor* pMonitor = DpsMonitorOf(*pVictim);
    ASSERT_NE(pMonitor, nullptr);
    ASSERT_EQ(DpsMonitorOf(*pAttacker), nullptr);

    // A critical hit deals twice its amount: 12.5 lands as 25.
    m_pMap->SetLogicTime(Fx(0));
    DpsStrike(*pVictim, pAttacker, 12.5, true);
    ExpectDpsRecord(pMonitor->GetIncoming(), 0.0f, 0.0f, 25.0f, 1, 1, "first hit");
    CDPSDamageMonitor* pAttackerMonitor = DpsMonitorOf(*pAttacker);
    ASSERT_NE(pAttackerMonitor, nullptr);
    ExpectDpsRecord(pAttackerMonitor->GetOutgoing(), DPS_NO_HIT, DPS_NO_HIT, 0.0f, 0, 0, "new monitor, outgoing");
    ExpectDpsRecord(pAttackerMonitor->GetIncoming(), DPS_NO_HIT, DPS_NO_HIT, 0.0f, 0, 0, "new monitor, incoming");

    m_pMap->SetLogicTime(Fx(2.25));
    DpsStrike(*pVictim, pAttacker, 7, false);
    // The first time stays at 0 (not below 0).
    ExpectDpsRecord(pMonitor->GetIncoming(), 0.0f, 2.25f, 32.0f, 2, 1, "second hit");
    ExpectDpsRecord(pMonitor->GetOutgoing(), DPS_NO_HIT, DPS_NO_HIT, 0.0f, 0, 0, "victim dealt nothing");
    ExpectDpsRecord(pAttackerMonitor->GetOutgoing(), 2.25f, 2.25f, 7.0f, 1, 0, "attacker's second hit");
    EXPECT_EQ(DpsMonitorOf(*pAttacker), pAttackerMonitor);
    int nMonitors = 0;
    for (const auto& entry : pAttacker->GetControllers())
        nMonitors += CQObject::IsKindOf(entry.m_pController, &CDPSDamageMonitor::s_ClassRecord) ? 1 : 0;
    EXPECT_EQ(nMonitors, 1);

    // A hit without an attacker is recorded too.
    m_pMap->SetLogicTime(Fx(3));
    DpsStrike(*pVictim, nullptr, 4, false);
    ExpectDpsRecord(pMonitor->GetIncoming(), 0.0f, 3.0f, 36.0f, 3, 1, "no attacker");

    pMonitor->ResetStats();
    ExpectDpsRecord(pMonitor->GetIncoming(), DPS_NO_HIT, DPS_NO_HIT, 0.0f, 0, 0, "after reset");
}
