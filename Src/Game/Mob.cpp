#include "Src/Game/Mob.h"

QCLASS_REGISTER(Mob, Unit)
