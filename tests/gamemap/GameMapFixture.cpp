#include "tests/gamemap/GameMapFixture.h"

QCLASS_REGISTER_NAMED(FakeFaction, CBaseFaction, "CFaction")
