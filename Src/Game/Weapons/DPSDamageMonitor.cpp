// The DPS monitor's records: times are the running map's logic time.
#include "Src/Game/Weapons/DPSDamageMonitor.h"

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Weapons/DamageInfo.h"
#include "library/foundation/TFixp.h"

namespace
{
// Without a host or a current map the time is 0, which still counts as a valid hit time because
// only negative values mean no hit.
float RunningLogicTime()
{
    IMapHost* pHost = IMapHost::GetCurrent();
    BaseMap* pMap = pHost ? pHost->GetCurrentMap() : nullptr;
    return pMap ? FixpDetail::ToFloat(pMap->GetLogicTime()) : 0.0f;
}
}  // namespace

CDPSDamageMonitor::CDPSDamageMonitor()
{
    static const CQSID s_sidId("dpsmon", true);
    m_sidId = s_sidId;
    m_uFlags = 3;
    ResetStats();
}

void CDPSDamageMonitor::ResetStats()
{
    m_Outgoing = TDamageRecord();
    m_Incoming = TDamageRecord();
}

// The first time is set once, while it is still negative; the last time moves with each hit. Hits
// of 30 at 2 s and 50 at 6 s leave first 2, last 6, total 80 and two hits.
void CDPSDamageMonitor::Record(TDamageRecord& record, TFixp xAmount, const TDamageInfo& kDamage)
{
    const float fTime = RunningLogicTime();
    record.m_fLastTime = fTime;
    if (record.m_fFirstTime < 0.0f)
        record.m_fFirstTime = fTime;
    record.m_fTotal += FixpDetail::ToFloat(xAmount);
    record.m_iHits += 1;
    if (kDamage.m_bCritical)
        record.m_iCriticalHits += 1;
}

void CDPSDamageMonitor::OnDamageDone(Actor*, TFixp xAmount, TDamageInfo& kDamage)
{
    Record(m_Outgoing, xAmount, kDamage);
}

void CDPSDamageMonitor::OnDamageTaken(Actor* pAttacker, TFixp xAmount, TDamageInfo& kDamage)
{
    // The returned controller is not needed: the call is there so that the attacker has a monitor
    // for its own side.
    if (pAttacker)
        pAttacker->GetController(&CDPSDamageMonitor::s_ClassRecord, true);
    Record(m_Incoming, xAmount, kDamage);
}

QCLASS_REGISTER(CDPSDamageMonitor, CDamageMonitor)
