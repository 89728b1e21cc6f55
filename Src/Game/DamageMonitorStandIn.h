#pragma once
// Until the actors' damage monitor and damage record are in this tree: the
// two things the DPS monitor needs of them, under the names it uses.
//   CDPSMonitorBase: a world-object controller with the two notifications,
//     OnDamageDone (amount, damage record or null) and OnDamageTaken
//     (source object or null, amount, damage record or null), empty here.
//   TDPSDamageInfo and IsCriticalHit: the damage record and its critical
//     flag.
#include <cstdint>

#include "Src/Common/WorldObjectController.h"

struct TDamageInfoStandIn
{
    uint8_t m_ucCritical = 0;
};

class CDamageMonitorStandIn : public CWorldObject::CController
{
    QCLASS_DECLARE(CDamageMonitorStandIn)

public:
    virtual void OnDamageDone(float /*fAmount*/, TDamageInfoStandIn* /*pInfo*/) {}
    virtual void OnDamageTaken(CWorldObject* /*pSource*/, float /*fAmount*/, TDamageInfoStandIn* /*pInfo*/) {}
};

using CDPSMonitorBase = CDamageMonitorStandIn;
using TDPSDamageInfo = TDamageInfoStandIn;

inline bool IsCriticalHit(const TDPSDamageInfo& info)
{
    return info.m_ucCritical != 0;
}
