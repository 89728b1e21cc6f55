#pragma once
// Values of the scripted interface's tables: integer vectors (plain tables
// or vector userdata) and colours (tables of 0..255 bytes).
#include <cstdint>

struct lua_State;

// False (out unchanged from the first missing item on) when the value is
// neither a table of n numbers nor a vector of n components.
bool ReadIntsFromLua(lua_State* pState, int iIndex, int32_t* piOut, int n);
// A table of the n integers.
void PushIntsToLua(lua_State* pState, const int32_t* piValues, int n);
// Red, green, blue, alpha in 0..1; a missing alpha is 1.
bool ReadColorFromLua(lua_State* pState, int iIndex, float* pfOut);
void PushColorToLua(lua_State* pState, const float* pfColor);
// The packed colour (alpha in bits 24 to 31, then red, green, blue) as four
// floats 0 to 1: red, green, blue, alpha.
void ColorFromARGB(uint32_t uColor, float* pfOut);
