/*
 * Registers the four classes with Unit as their base class.
 */
#include "Src/Game/Actors/SmallUnitClasses.h"

QCLASS_REGISTER(Commander, Unit)
QCLASS_REGISTER(AssaultBot, Unit)
QCLASS_REGISTER(Surgeon, Unit)
QCLASS_REGISTER(Technician, Unit)
