#pragma once
// Unit: the base of scriptable units. So far only its class record, which
// casts and class filters test; the unit rules arrive with the factions.
#include "Src/Game/Actor.h"

class Unit : public Actor
{
    QCLASS_DECLARE(Unit)

public:
    Unit() = default;
    ~Unit() override = default;
};
