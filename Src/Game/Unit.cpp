/*
 * Registers the class record of Unit with Actor as its base.
 */
#include "Src/Game/Unit.h"

QCLASS_REGISTER(Unit, Actor)
