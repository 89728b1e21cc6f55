#pragma once
// A pair of numbers read from a var as data files write it ("a, b": whole
// numbers make an int2, others a fixed2) or as code sets it (float2).
#include "library/foundation/CQVarObject.h"
#include "library/foundation/TFixp.h"

inline bool ReadFloatPair(CQVarObject& kVars, CQSID sidName, float* pfOut)
{
    if (kVars.GetFloat2(sidName, pfOut))
        return true;
    TFixp axPair[2];
    if (kVars.GetFixed2(sidName, axPair)) {
        pfOut[0] = FixpDetail::ToFloat(axPair[0]);
        pfOut[1] = FixpDetail::ToFloat(axPair[1]);
        return true;
    }
    int aiPair[2];
    if (kVars.GetInt2(sidName, aiPair)) {
        pfOut[0] = static_cast<float>(aiPair[0]);
        pfOut[1] = static_cast<float>(aiPair[1]);
        return true;
    }
    return false;
}
