#pragma once
// The script binding of variant values: scalars as numbers and strings,
// colours as tables of 0..255 integers, vectors as userdata holding a raw
// copy of their components with a metatable per class (readable from plain
// tables too), and every other class as a userdata of its data block. The
// binding is installed into the foundation's script bridge at start-up, so
// CQVariant's FromLua, ToLua, RegisterScriptType and AddScriptIndexers reach
// it through the variants themselves.
struct lua_State;
class CQVariant;

// The vector readers: a table of byte size / 4 numbers (false at the first
// missing element, the earlier ones kept), else the generic userdata form.
bool ReadIntVectorFromLua(lua_State* pState, int iIndex, CQVariant& var, int* piComponents, int iByteSize);
bool ReadVectorFromLua(lua_State* pState, int iIndex, CQVariant& var, float* pfComponents, int iByteSize);

// cql.GetDistance(a, b): the distance between two values read as points.
int ScriptGetDistance(lua_State* pState);
// The __tostring of the variant metatables: the text of the rebuilt variant.
int ScriptVariantToString(lua_State* pState);
