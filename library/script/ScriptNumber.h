#pragma once
// Numbers between the engine and Lua. The engine's script numbers are
// binary32 values while Debian's Lua holds doubles: a number read from a
// script is rounded to the nearest binary32 (ties to even), and a binary32
// handed to a script becomes the double nearest its shortest decimal text,
// so that 0.1f prints "0.1" and reads back with the same bits. Integers cross
// as they are. Neither direction depends on the locale.
#include "library/foundation/TFixp.h"

TFixp ScriptNumberToFixp(double dNumber);
double FixpToScriptNumber(TFixp x);

inline float ScriptNumberToFloat(double dNumber)
{
    return std::bit_cast<float>(ScriptNumberToFixp(dNumber).m_uBits);
}
inline double FloatToScriptNumber(float f)
{
    return FixpToScriptNumber(TFixp{std::bit_cast<uint32_t>(f)});
}

// Toward zero, saturating at the int range; NaN gives 0.
int ScriptNumberToInt(double dNumber);
