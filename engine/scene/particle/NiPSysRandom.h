#pragma once
// The draws of the particle classes, all from the classic 15-bit runtime
// generator (seed it with QSRand): U in [0, 1] and S in [-1, 1].
#include "library/foundation/CQRandom.h"

inline float NiPSysUnitRandom()
{
    return (float)QRand() / (float)QRAND_MAX;
}

inline float NiPSysSymmetricRandom()
{
    return 2.0f * (float)QRand() / (float)QRAND_MAX - 1.0f;
}
