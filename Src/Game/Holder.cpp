/*
 * Registers the class Holder, with Actor as its base class.
 */
#include "Src/Game/Holder.h"

QCLASS_REGISTER(Holder, Actor)
