#pragma once
// Holder: an actor that stands still in every sense: its second update
// phase runs neither the actor's step nor its controllers (so a program
// given to it never runs) and reports the pass as done.
#include "Src/Game/Actors/Actor.h"

class Holder : public Actor
{
    QCLASS_DECLARE(Holder)

public:
    int32_t UpdatePhase2(TFixp) override { return 1; }
    using Actor::UpdatePhase2;
};
