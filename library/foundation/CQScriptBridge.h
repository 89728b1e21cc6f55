#pragma once
// The script side of the variants. The Lua layer has not landed yet: until it
// does, every function here treats the state as absent and reports failure
// (null, false, no results); none of them touches the state.
#include "library/foundation/TFixp.h"

struct lua_State;
class CQVariant;

// A new variant (owned by the caller) from the script value at iIndex: a
// number gives a fixp, a string a str, a userdata the class named by its
// metatable's "__typename"; null for anything else.
CQVariant* CreateVariantFromLua(lua_State* pState, int iIndex);
// Generic FromLua: the bytes of a userdata carrying the metatable registered
// under the variant's class name go to its SetData.
bool VariantFromLua(CQVariant& var, lua_State* pState, int iIndex);
// Generic ToLua: a userdata of GetData's size with the class's metatable.
bool VariantToLua(const CQVariant& var, lua_State* pState);
// The metatable registered under the class name ("__typename", "__metatable"
// = "readonly", "__tostring"), with the class's field
// accessors added by AddScriptIndexers ("__tostring" comes with the binding).
bool RegisterVariantScriptType(const CQVariant& var, lua_State* pState);
// CQNullVariant's forms: true for nil; pushes nil.
bool NullVariantFromLua(lua_State* pState, int iIndex);
bool NullVariantToLua(lua_State* pState);

// The distance the script function "GetDistance" returns between two
// variants read as three deterministic floats each (GetFixps with n = 3).
TFixp VariantDistance(const CQVariant& a, const CQVariant& b);
