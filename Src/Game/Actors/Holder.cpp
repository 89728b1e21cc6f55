/*
 * Registers the Holder class with Actor as its base class.
 */
#include "Src/Game/Actors/Holder.h"

QCLASS_REGISTER(Holder, Actor)
