#pragma once
// CDPSDamageMonitor: the damage monitor that measures what its owner deals
// and receives: per direction the logic times of the first and the last hit,
// the summed damage, the hits and the critical hits (the figures behind
// damage per second). Every attacker of a monitored object gets a monitor
// of its own.
#include <cstdint>

#include "Src/Game/Weapons/DamageMonitor.h"

class CDPSDamageMonitor : public CDamageMonitor
{
    QCLASS_DECLARE(CDPSDamageMonitor)

public:
    // The lowest binary32: no hit yet.
    static constexpr float NO_HIT_TIME = -3.4028235e38f;

    struct TDamageRecord
    {
        float m_fFirstTime = NO_HIT_TIME;
        float m_fLastTime = NO_HIT_TIME;
        float m_fTotal = 0.0f;
        int32_t m_iHits = 0;
        int32_t m_iCriticalHits = 0;
    };

    // Id "dpsmon", active with the second flag bit (flags 3).
    CDPSDamageMonitor();

    void OnDamageDone(Actor* pVictim, TFixp xAmount, TDamageInfo& kDamage) override;
    // An attacker without a monitor is given one first.
    void OnDamageTaken(Actor* pAttacker, TFixp xAmount, TDamageInfo& kDamage) override;
    void ResetStats();

    const TDamageRecord& GetOutgoing() const { return m_Outgoing; }
    const TDamageRecord& GetIncoming() const { return m_Incoming; }

private:
    static void Record(TDamageRecord& record, TFixp xAmount, const TDamageInfo& kDamage);

    TDamageRecord m_Outgoing;
    TDamageRecord m_Incoming;
};
