/*
 * Registers FakeFaction with the class system as derived from CBaseFaction.
 */
#include "tests/Game/GameMap/GameMapFixture.h"

QCLASS_REGISTER(FakeFaction, CBaseFaction)
