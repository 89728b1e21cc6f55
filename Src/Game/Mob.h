#pragma once
// Mob: a creature unit spawned by the missions. It keeps its spawn time and
// its running program across a state import, its herd (the co-spawns), the
// number of its spawns or respawns, and where it died.
#include <cstdint>
#include <vector>

#include "Src/Game/Unit.h"

class Mob : public Unit
{
    QCLASS_DECLARE(Mob)

public:
    Mob() = default;
    ~Mob() override = default;

    TFixp GetSpawnTime() const { return m_xSpawnTime; }
    void SetSpawnTime(TFixp xTime) { m_xSpawnTime = xTime; }

    // The herd's handles; for a template, the copies it spawned.
    std::vector<uint32_t>& GetCoSpawns() { return m_vecCoSpawns; }
    int32_t GetSpawnCount() const { return m_iSpawnCount; }
    void SetSpawnCount(int32_t iCount) { m_iSpawnCount = iCount; }
    // Set when the mob was the last of its co-spawns to die.
    bool IsLastDead() const { return m_bLastDead; }
    void SetLastDead(bool bLastDead) { m_bLastDead = bLastDead; }
    const Vec3& GetDeathSpot() const { return m_kDeathSpot; }
    void SetDeathSpot(const Vec3& kSpot) { m_kDeathSpot = kSpot; }

    // Brings the mob back at the point: alive, registered with its faction,
    // in the scene, started (once), moved there, running "PrgRespawn".
    void Respawn(const Vec3& kPoint);

private:
    TFixp m_xSpawnTime{};
    std::vector<uint32_t> m_vecCoSpawns;
    int32_t m_iSpawnCount = 0;
    bool m_bLastDead = false;
    Vec3 m_kDeathSpot{};
};
