#pragma once
// The script side of the variants. The foundation carries no Lua: the
// script library installs its binding here at start-up, and every function
// below goes through it. Without a binding (a program that links no script
// library) they treat the state as absent and report failure (null, false,
// no results) without touching it.
#include "library/foundation/TFixp.h"

struct lua_State;
class CQVariant;

// The operations a script binding provides, decided per variant class.
struct TScriptVariantBinding
{
    CQVariant* (*m_pfnCreateFromLua)(lua_State* pState, int iIndex);
    bool (*m_pfnFromLua)(CQVariant& var, lua_State* pState, int iIndex);
    bool (*m_pfnToLua)(const CQVariant& var, lua_State* pState);
    bool (*m_pfnRegisterType)(const CQVariant& var, lua_State* pState);
    void (*m_pfnAddIndexers)(const CQVariant& var, lua_State* pState);
};

// Installs the binding (null removes it); returns the previous one.
const TScriptVariantBinding* SetScriptVariantBinding(const TScriptVariantBinding* pBinding);

// A new variant (owned by the caller) from the script value at iIndex: a
// number gives a fixp, a string a str, a userdata the class named by its
// metatable's "__typename"; null for anything else.
CQVariant* CreateVariantFromLua(lua_State* pState, int iIndex);
// The variant's FromLua, as its class reads script values (numbers,
// strings, tables of components or colour bytes, userdata of its class).
bool VariantFromLua(CQVariant& var, lua_State* pState, int iIndex);
// The variant's ToLua: one value as its class pushes it (nothing for the
// classes whose data cannot be taken).
bool VariantToLua(const CQVariant& var, lua_State* pState);
// The metatable registered under the class name ("__typename", "__metatable"
// = "readonly", "__tostring") with the class's field accessors added by
// AddScriptIndexers, and the class's prototype in cql.
bool RegisterVariantScriptType(const CQVariant& var, lua_State* pState);
// The vector classes' component accessors into the metatable on top.
void VariantAddScriptIndexers(const CQVariant& var, lua_State* pState);
// CQNullVariant's forms: true for nil; pushes nil.
bool NullVariantFromLua(lua_State* pState, int iIndex);
bool NullVariantToLua(lua_State* pState);

// The distance the script function "GetDistance" returns between two
// variants read as three deterministic floats each (GetFixps with n = 3).
TFixp VariantDistance(const CQVariant& a, const CQVariant& b);
