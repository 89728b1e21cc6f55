/*
 * Builds a Lua math table whose functions turn their arguments into TFixp, compute there and hand
 * the result back as a script number. Arguments come in through LogicArg and most results leave
 * through PushLogicNumber, so rounding happens at the same two points. The two random functions
 * also carry the address of a TLogicRandomSource as an upvalue and look up its generator on each
 * call.
 */
#include "library/script/ScriptLogicMath.h"

#include <cmath>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "library/foundation/CQRandom.h"
#include "library/script/ScriptNumber.h"

namespace
{
// luaL_checknumber raises a Lua error for a missing or non-numeric argument, so callers continue
// only with a number.
TFixp LogicArg(lua_State* pState, int iArg)
{
    return ScriptNumberToFixp(luaL_checknumber(pState, iArg));
}

int PushLogicNumber(lua_State* pState, TFixp x)
{
    lua_pushnumber(pState, FixpToScriptNumber(x));
    return 1;
}

// Masking off the sign lets one unsigned compare serve both signs: -8388608.0 is 0xCB000000,
// becomes 0x4B000000 and passes.
bool IsWholeOrHuge(TFixp x)
{
    // From 2^23 on every binary32 is an integer; infinities and NaNs stay.
    return (x.m_uBits & 0x7FFFFFFFu) >= 0x4B000000u;
}

TFixp LogicTrunc(TFixp x)
{
    if (IsWholeOrHuge(x))
        return x;
    // Values that get here are below 2^23 in magnitude, so they fit an int and the way back to
    // TFixp is exact.
    const TFixp t = FixpFromInt(FixpToIntTrunc(x));
    // Keep the sign of a zero result (-0.5 truncates to -0).
    return TFixp{t.m_uBits | (x.m_uBits & 0x80000000u)};
}

// The functions that take the logic numbers as they are.
template <TFixp (*pfnMath)(TFixp)>
int LogicUnary(lua_State* pState)
{
    return PushLogicNumber(pState, pfnMath(LogicArg(pState, 1)));
}

template <TFixp (*pfnMath)(TFixp, TFixp)>
int LogicBinary(lua_State* pState)
{
    // Read into locals one after the other, since C++ leaves the order of call arguments open; a
    // bad first argument is thus reported before a bad second one.
    const TFixp a = LogicArg(pState, 1);
    const TFixp b = LogicArg(pState, 2);
    return PushLogicNumber(pState, pfnMath(a, b));
}

int LogicAbs(lua_State* pState)
{
    return PushLogicNumber(pState, TFixp{LogicArg(pState, 1).m_uBits & 0x7FFFFFFFu});
}

int LogicFloor(lua_State* pState)
{
    const TFixp x = LogicArg(pState, 1);
    TFixp t = LogicTrunc(x);
    // Truncation goes toward zero, so only negative fractions need the step: -2.5 gives -2, which
    // is above x, and becomes -3, while 2.5 stays 2.
    if (t > x)
        t = t - g_fixpOne;
    return PushLogicNumber(pState, t);
}

int LogicCeil(lua_State* pState)
{
    const TFixp x = LogicArg(pState, 1);
    TFixp t = LogicTrunc(x);
    // The mirror of floor: 2.5 truncates to 2, which is below x, and becomes 3, while -2.5 stays
    // -2.
    if (t < x)
        t = t + g_fixpOne;
    return PushLogicNumber(pState, t);
}

int LogicTan(lua_State* pState)
{
    const TFixp x = LogicArg(pState, 1);
    return PushLogicNumber(pState, FixpSin(x) / FixpCos(x));
}

// The remainder of a binary32 division is exact, so fmod has one answer on
// every machine.
int LogicFmod(lua_State* pState)
{
    const TFixp a = LogicArg(pState, 1);
    const TFixp b = LogicArg(pState, 2);
    const float f = std::fmod(std::bit_cast<float>(a.m_uBits), std::bit_cast<float>(b.m_uBits));
    return PushLogicNumber(pState, TFixp{std::bit_cast<uint32_t>(f)});
}

int LogicModf(lua_State* pState)
{
    const TFixp x = LogicArg(pState, 1);
    const TFixp whole = LogicTrunc(x);
    // Infinity minus itself would be NaN, so an infinite argument gets a zero fraction instead.
    // For -2.75 the results are -2 and -0.75, whole part first.
    const bool bInfinite = (x.m_uBits & 0x7FFFFFFFu) == 0x7F800000u;
    PushLogicNumber(pState, whole);
    PushLogicNumber(pState, bInfinite ? g_fixpZero : x - whole);
    return 2;
}

int LogicMinMax(lua_State* pState, bool bMax)
{
    const int n = lua_gettop(pState);
    // Reading argument 1 unconditionally makes a call without arguments a Lua error. The strict
    // compares below keep the earlier of two equal values.
    TFixp best = LogicArg(pState, 1);
    for (int i = 2; i <= n; ++i)
    {
        const TFixp x = LogicArg(pState, i);
        if (bMax ? x > best : x < best)
            best = x;
    }
    return PushLogicNumber(pState, best);
}

int LogicMin(lua_State* pState)
{
    return LogicMinMax(pState, false);
}

int LogicMax(lua_State* pState)
{
    return LogicMinMax(pState, true);
}

int LogicDeg(lua_State* pState)
{
    return PushLogicNumber(pState, LogicArg(pState, 1) * FixpFromDouble(180.0 / 3.14159265358979323846));
}

int LogicRad(lua_State* pState)
{
    return PushLogicNumber(pState, LogicArg(pState, 1) * FixpFromDouble(3.14159265358979323846 / 180.0));
}

CQRandom& LogicGenerator(lua_State* pState)
{
    // The source is read at call time, so a generator swapped in later is used by tables that
    // already exist. luaL_error does not return, so the dereference below is reached only with a
    // generator.
    TLogicRandomSource* pSource = static_cast<TLogicRandomSource*>(lua_touserdata(pState, lua_upvalueindex(1)));
    if (!pSource || !pSource->m_pGenerator)
        luaL_error(pState, "math.random: no map generator");
    return *pSource->m_pGenerator;
}

// Lua's three forms: a fraction in [0, 1) with 24 random bits, an integer
// in [1, m], an integer in [m, n].
int LogicRandom(lua_State* pState)
{
    const int n = lua_gettop(pState);
    if (n > 2)
        return luaL_error(pState, "wrong number of arguments");
    int iLow = 1;
    int iHigh = 1;
    if (n == 0)
    {
        CQRandom& generator = LogicGenerator(pState);
        const uint32_t u = RandomRange(0xFFFFFFu, generator, 0);
        // 0x33800000 is 2^-24, so a draw of 8388608 gives 0.5 and the largest, 16777215, still
        // stays below 1.
        return PushLogicNumber(pState, FixpFromUInt(u) * FixpFromBits(0x33800000u));
    }
    if (n == 1)
        iHigh = ScriptNumberToInt(luaL_checknumber(pState, 1));
    else
    {
        iLow = ScriptNumberToInt(luaL_checknumber(pState, 1));
        iHigh = ScriptNumberToInt(luaL_checknumber(pState, 2));
    }
    // Checked before the generator is touched, so a refused call consumes no draw. n is also the
    // argument blamed: random(0) fails on argument 1, random(5, 3) on argument 2.
    luaL_argcheck(pState, iLow <= iHigh, n, "interval is empty");
    CQRandom& generator = LogicGenerator(pState);
    // Unsigned arithmetic keeps the width defined across zero: for random(-2, 3) it is 3 -
    // 0xFFFFFFFE + 1 = 6. Only INT_MIN to INT_MAX wraps to 0.
    const uint32_t uLow = static_cast<uint32_t>(iLow);
    const uint32_t uHigh = static_cast<uint32_t>(iHigh);
    // The whole 32-bit range has no modulus: take the draw as it is.
    const uint32_t u = uHigh - uLow + 1u == 0 ? generator.Next() : RandomRange(uHigh, generator, uLow);
    // The signed cast brings negative results back, 0xFFFFFFFE becoming -2.
    lua_pushnumber(pState, static_cast<int32_t>(u));
    return 1;
}

int LogicRandomSeed(lua_State* pState)
{
    const int iSeed = ScriptNumberToInt(luaL_checknumber(pState, 1));
    // This reseeds the generator itself, so everything else drawing from it is affected too.
    LogicGenerator(pState).Seed(static_cast<uint32_t>(iSeed));
    return 0;
}

void SetLogicFunction(lua_State* pState, const char* pszName, lua_CFunction pfn)
{
    lua_pushcfunction(pState, pfn);
    // The pushed function sits on top and the table below it at -2; lua_setfield pops the
    // function, leaving the table on top for the next call.
    lua_setfield(pState, -2, pszName);
}
}

void PushLogicMathTable(lua_State* pState, TLogicRandomSource* pSource)
{
    lua_newtable(pState);
    SetLogicFunction(pState, "abs", &LogicAbs);
    SetLogicFunction(pState, "floor", &LogicFloor);
    SetLogicFunction(pState, "ceil", &LogicCeil);
    SetLogicFunction(pState, "sqrt", &LogicUnary<&FixpSqrt>);
    SetLogicFunction(pState, "sin", &LogicUnary<&FixpSin>);
    SetLogicFunction(pState, "cos", &LogicUnary<&FixpCos>);
    SetLogicFunction(pState, "tan", &LogicTan);
    SetLogicFunction(pState, "asin", &LogicUnary<&FixpAsin>);
    SetLogicFunction(pState, "acos", &LogicUnary<&FixpAcos>);
    SetLogicFunction(pState, "atan", &LogicUnary<&FixpAtan>);
    SetLogicFunction(pState, "atan2", &LogicBinary<&FixpAtan2>);
    SetLogicFunction(pState, "exp", &LogicUnary<&FixpExp>);
    SetLogicFunction(pState, "log", &LogicUnary<&FixpLog>);
    SetLogicFunction(pState, "pow", &LogicBinary<&FixpPow>);
    SetLogicFunction(pState, "fmod", &LogicFmod);
    SetLogicFunction(pState, "modf", &LogicModf);
    SetLogicFunction(pState, "min", &LogicMin);
    SetLogicFunction(pState, "max", &LogicMax);
    SetLogicFunction(pState, "deg", &LogicDeg);
    SetLogicFunction(pState, "rad", &LogicRad);
    // Light userdata is a bare pointer that Lua neither owns nor frees. It is pushed first because
    // lua_pushcclosure pops it as the closure's upvalue.
    lua_pushlightuserdata(pState, pSource);
    lua_pushcclosure(pState, &LogicRandom, 1);
    lua_setfield(pState, -2, "random");
    lua_pushlightuserdata(pState, pSource);
    lua_pushcclosure(pState, &LogicRandomSeed, 1);
    lua_setfield(pState, -2, "randomseed");
    lua_pushnumber(pState, FixpToScriptNumber(g_fixpPi));
    lua_setfield(pState, -2, "pi");
    lua_pushnumber(pState, FixpToScriptNumber(FixpFromBits(0x7F800000u)));
    lua_setfield(pState, -2, "huge");
}
