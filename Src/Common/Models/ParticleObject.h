#pragma once
// CParticleObject: a map object showing a particle effect that removes
// itself once its effect has run: its expiry time is the map's logic time
// at set-up plus the model's animation length (the largest high key of its
// clamped controllers). Models without one, or whose controllers all loop,
// never expire.
#include <cfloat>

#include "Src/Common/World/MapObject.h"
#include "Src/Common/World/TickedMapObject.h"

class CParticleObject : public TTickedMapObject<CMapObject>
{
    QCLASS_DECLARE(CParticleObject)

public:
    CParticleObject() = default;

    // Every time controller of every particle system restarts at the map's
    // logic time.
    bool SetupModel() override;
    bool OnModelReady() override;
    void Done() override;
    // "expire_time" over the one the model gave.
    bool LoadVars(CQVarObject& kTree) override;
    bool SaveVars(CQVarObject& kTree) override;
    // 4 (destroy) at or after the expiry time.
    int UpdatePhase2(float fTime) override;
    using TTickedMapObject<CMapObject>::UpdatePhase2;

    TFixp GetExpireTime() const { return m_xExpireTime; }

private:
    // The animation length counting every controller, active or not.
    float ModelLength();

    TFixp m_xExpireTime = FixpFromBits(0x7F7FFFFFu);   // FLT_MAX: never
};
