#pragma once
// CFireSweep: a ring of fire growing from its start at a fixed speed up to
// its radius. The ring makes a fire spot where it passes a spot point (the
// centre first), burns every actor within the radius once when it passes
// half of it (never the object that started it), and ends the step it
// reaches the radius. Logic: it steps on the map's logic time in the
// deterministic float.
//
// Vars read: "radius", "expand_speed", "spot_def", "damage" (the amount and
// a block of damage parameters), "src_handle", "sound"; written:
// "damage_done".
#include "Src/Common/World/GameObject.h"

class CFireSweep : public CGameObject
{
    QCLASS_DECLARE(CFireSweep)

public:
    enum : int { SPOT_POINTS = 6 };

    bool Init(BaseMap* pMap, const Vec3& kPos, const char* pszModel, int iRace) override;
    bool Start() override;
    int32_t UpdatePhase2(TFixp xTime) override;
    using CGameObject::UpdatePhase2;

    TFixp GetRingRadius() const { return m_xRingRadius; }
    TFixp GetExpandSpeed() const { return m_xExpandSpeed; }
    // x negative: done or empty.
    const Vec3& GetSpotPoint(int i) const { return m_akSpots[i]; }

private:
    void Burn();

    Vec3 m_akSpots[SPOT_POINTS] = {};
    TFixp m_xRingRadius{};
    TFixp m_xRingTime{};
    TFixp m_xExpandSpeed{};
    // Neither a speed nor an animation to take one from: the ring reaches
    // its radius in the first step.
    bool m_bNoSpeed = false;
};
