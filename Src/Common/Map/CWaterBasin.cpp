/*
 * Registers the water basin class with CQVarList as its base.
 */
#include "Src/Common/Map/CWaterBasin.h"

QCLASS_REGISTER(CWaterBasin, CQVarList)
