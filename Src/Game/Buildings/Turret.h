#pragma once
// Turret: a building that fights. Its class table in the script module
// "actors" holds Fight, which starts the turret's fight state.
#include "Src/Game/Buildings/Building.h"

class Turret : public Building
{
    QCLASS_DECLARE(Turret)
};
