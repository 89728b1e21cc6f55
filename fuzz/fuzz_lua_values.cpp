// Builds script values from the input (numbers, strings, tables of numbers
// and strings, booleans, nil, prototypes of the variant classes and tables
// with hostile metatables) and reads each through every variant class's
// FromLua, through CreateVariantFromLua and back through ToLua, all inside
// protected calls as the engine makes them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" {
#include <lua.h>
}

#include "library/foundation/CQObject.h"
#include "library/foundation/CQScriptBridge.h"
#include "library/foundation/CQVariant.h"
#include "library/script/GameLogicEnvironment.h"

namespace
{
// Reads the input front to back. Once it runs out, Byte gives 0 and Number gives 0.0, so a value
// cut short is still completed, and a missing kind byte becomes the number 0, which ends the
// nesting.
struct TInput
{
    const uint8_t* m_pData;
    size_t m_uSize;
    size_t m_uPos = 0;

    bool More() const { return m_uPos < m_uSize; }
    uint8_t Byte() { return More() ? m_pData[m_uPos++] : 0; }
    double Number()
    {
        // The first byte is the highest: 3F F0 and six zero bytes make 1.0. Any bit pattern may
        // come out, NaN and infinities included.
        uint64_t u = 0;
        for (int i = 0; i < 8; ++i)
            u = (u << 8) | Byte();
        double d;
        std::memcpy(&d, &u, sizeof d);
        return d;
    }
};

// Shared by all inputs of the run, so a target still holds what an earlier FromLua left in it.
std::vector<CQVariant*>& Targets()
{
    static std::vector<CQVariant*> s_Targets;
    return s_Targets;
}

// The targets live for the run; freed before the leak check.
void DeleteTargets()
{
    for (CQVariant* pTarget : Targets())
        delete pTarget;
    Targets().clear();
}

const char* s_apPrototypes[] = {"FLOAT3", "lpoint2", "int3", "lrect", "xpoint3", "fixed4", "FRECT", "tags", "frect", "int2"};

// Leaves exactly one new value on the stack. It runs outside the protected call, so the global
// "cql" must be a table that can be indexed here. Nesting stops at depth 3, which keeps the
// deepest case at about ten slots, within the 20 that Lua grants without lua_checkstack.
void PushValue(lua_State* pState, TInput& input, int iDepth)
{
    switch (input.Byte() % 9)
    {
    case 0: lua_pushnumber(pState, input.Number()); break;
    case 1:
    {
        // At most 23, so the text fits acText. The length is passed along, so zero bytes inside
        // are kept and no terminator is needed.
        const size_t uLength = input.Byte() % 24;
        char acText[24];
        for (size_t i = 0; i < uLength; ++i)
            acText[i] = static_cast<char>(input.Byte());
        lua_pushlstring(pState, acText, uLength);
        break;
    }
    case 2: lua_pushboolean(pState, input.Byte() & 1); break;
    case 3: lua_pushnil(pState); break;
    case 4:
    {
        lua_getglobal(pState, "cql");
        lua_getfield(pState, -1, s_apPrototypes[input.Byte() % (sizeof s_apPrototypes / sizeof s_apPrototypes[0])]);
        // Takes "cql" out from under the field, leaving one value.
        lua_remove(pState, -2);
        break;
    }
    case 5:
    case 6:
    {
        lua_newtable(pState);
        const int n = input.Byte() % 6;
        for (int i = 1; i <= n && iDepth < 3; ++i)
        {
            // A nil element leaves a hole in the table. At depth 3 the count byte is still read
            // but the table stays empty.
            PushValue(pState, input, iDepth + 1);
            lua_rawseti(pState, -2, i);
        }
        break;
    }
    case 7:
    {
        // A table that claims a class through a metatable of any kind.
        lua_newtable(pState);
        lua_newtable(pState);
        if (iDepth < 3)
            PushValue(pState, input, iDepth + 1);
        else
            lua_pushnumber(pState, 1);
        // Pops the value into the metatable; the next call pops the metatable onto the outer
        // table, which alone remains.
        lua_setfield(pState, -2, "__typename");
        lua_setmetatable(pState, -2);
        break;
    }
    default: lua_pushlightuserdata(pState, nullptr); break;
    }
}

// Runs under lua_pcall with the value at index 1. An error raised by one target skips the targets
// after it.
int ReadEverything(lua_State* pState)
{
    for (CQVariant* pTarget : Targets())
    {
        pTarget->FromLua(pState, 1);
        // Cutting back to one slot keeps results from piling up over the targets.
        if (pTarget->ToLua(pState))
            lua_settop(pState, 1);
    }
    CQVariant* pCreated = CreateVariantFromLua(pState, 1);
    if (pCreated)
    {
        pCreated->ToLua(pState);
        delete pCreated;
    }
    return 0;
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    static GameLogicEnvironment* s_pEnvironment = nullptr;
    if (!s_pEnvironment)
    {
        s_pEnvironment = new GameLogicEnvironment;
        for (int i = 0; i < GetClassRecordCount(); ++i)
        {
            const TClassRecord* pRecord = GetClassRecordAt(i);
            // Classes without a factory cannot be instantiated and are passed over.
            if (pRecord && pRecord->m_pfnFactory && IsClassDerivedFrom(pRecord, &CQVariant::s_ClassRecord))
                if (CQVariant* pVariant = CreateVariantByName(pRecord->m_pszName))
                    Targets().push_back(pVariant);
        }
        // Registered after the list's first use, so it runs before the static vector is destroyed.
        std::atexit(DeleteTargets);
    }
    lua_State* pState = s_pEnvironment->GetState();
    TInput input{pData, uSize};
    int nValues = 0;
    while (input.More() && nValues++ < 8)
    {
        lua_pushcfunction(pState, &ReadEverything);
        PushValue(pState, input, 0);
        // A failed call leaves its error message, which is popped; a successful one leaves
        // nothing.
        if (lua_pcall(pState, 1, 0, 0) != 0)
            lua_pop(pState, 1);
    }
    lua_settop(pState, 0);
    // The state outlives the input, so its garbage is worked off a step at a time.
    lua_gc(pState, LUA_GCSTEP, 0);
    return 0;
}
