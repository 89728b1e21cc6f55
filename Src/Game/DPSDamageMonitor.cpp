// The DPS monitor's records: times are the running map's logic time.
#include "Src/Game/DPSDamageMonitor.h"

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "library/foundation/TFixp.h"

namespace
{
// Converts the map's fixed-point time to float, and gives 0 when no host or map is running.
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

void CDPSDamageMonitor::Record(TDamageRecord& record, float fAmount, const TDPSDamageInfo* pInfo)
{
    const float fTime = RunningLogicTime();
    record.m_fLastTime = fTime;
    // A negative first time marks a record without hits, so only the first hit sets it. Hits at 12
    // and 20 leave 12 as the first and 20 as the last time.
    if (record.m_fFirstTime < 0.0f)
        record.m_fFirstTime = fTime;
    record.m_fTotal += fAmount;
    record.m_iHits += 1;
    // A hit without damage information still counts in the total and the hits, but never as
    // critical.
    if (pInfo && IsCriticalHit(*pInfo))
        record.m_iCriticalHits += 1;
}

void CDPSDamageMonitor::OnDamageDone(float fAmount, TDPSDamageInfo* pInfo)
{
    Record(m_Outgoing, fAmount, pInfo);
}

void CDPSDamageMonitor::OnDamageTaken(CWorldObject* pSource, float fAmount, TDPSDamageInfo* pInfo)
{
    // The returned controller is not used; the call matters only for its effect on the source.
    // Damage without a source is still recorded below.
    if (pSource)
        pSource->GetController(&CDPSDamageMonitor::s_ClassRecord, true);
    Record(m_Incoming, fAmount, pInfo);
}

QCLASS_REGISTER(CDamageMonitorStandIn, CWorldObject::CController)
QCLASS_REGISTER(CDPSDamageMonitor, CDPSMonitorBase)
