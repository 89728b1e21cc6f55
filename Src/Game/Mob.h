#pragma once
// Mob: a creature unit spawned by the missions. It keeps its spawn time and
// its running program across a state import.
#include "Src/Game/Unit.h"

class Mob : public Unit
{
    QCLASS_DECLARE(Mob)

public:
    Mob() = default;
    ~Mob() override = default;

    TFixp GetSpawnTime() const { return m_xSpawnTime; }
    void SetSpawnTime(TFixp xTime) { m_xSpawnTime = xTime; }

private:
    TFixp m_xSpawnTime{};
};
