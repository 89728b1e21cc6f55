#pragma once
// Unit classes that give definitions a class name and little else: their
// behaviour is their definitions', their programs' and the unit's.
#include "Src/Game/Actors/Unit.h"

// The commander role is the faction's; the class adds nothing observable.
class Commander : public Unit
{
    QCLASS_DECLARE(Commander)
};

class AssaultBot : public Unit
{
    QCLASS_DECLARE(AssaultBot)
};

// Civilian whatever its "idiot" variable says.
class Surgeon : public Unit
{
    QCLASS_DECLARE(Surgeon)

public:
    int GetCategory() override { return 1; }
};

// Civilian whatever its "idiot" variable says.
class Technician : public Unit
{
    QCLASS_DECLARE(Technician)

public:
    int GetCategory() override { return 1; }
};
