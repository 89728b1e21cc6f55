#pragma once
// Fixed-point values read by name from a variable object (a definition's or
// an object's variables): false, or the default, when there is none.
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQVarObject.h"

inline bool VarFixp(CQVarObject& kVars, const char* pszName, TFixp& xOut)
{
    fixp kValue;
    if (!kVars.GetVar(CQSID(pszName, true), kValue))
        return false;
    xOut = kValue.m_xValue;
    return true;
}

inline TFixp VarFixpOr(CQVarObject& kVars, const char* pszName, TFixp xDefault)
{
    TFixp x = xDefault;
    VarFixp(kVars, pszName, x);
    return x;
}
