/*
 * Registers FakeFaction with its base class CBaseFaction through the QCLASS_REGISTER macro.
 */
#include "tests/gamemap/GameMapFixture.h"

QCLASS_REGISTER(FakeFaction, CBaseFaction)
