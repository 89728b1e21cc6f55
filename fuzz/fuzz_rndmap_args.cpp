// Calls the thirteen functions of the script module rndmap with argument
// lists made from the input on a 32-cell map. Per call: a byte picks the
// function, a byte the argument count (0 to 7), then per argument a byte
// its kind (nil, number, text, number list, text list) and bytes its value.
// Numbers are small (a signed byte over 4), so that octave counts and steps
// stay within what a recipe uses; lists hold up to 31 entries.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <lua.hpp>

#include "Src/Common/Map/CMap.h"
#include "Src/Common/RandomMap/RandomMap.h"
#include "fuzz/MapFuzz.h"
#include "library/script/TScriptReg.h"

namespace
{
class ByteReader
{
public:
    ByteReader(const uint8_t* pData, size_t uSize) : m_pData(pData), m_uSize(uSize) {}
    bool AtEnd() const { return m_uPos >= m_uSize; }
    uint8_t Byte() { return m_uPos < m_uSize ? m_pData[m_uPos++] : 0; }

private:
    const uint8_t* m_pData;
    size_t m_uSize;
    size_t m_uPos = 0;
};

void PushNumber(lua_State* L, ByteReader& kIn)
{
    lua_pushnumber(L, static_cast<int8_t>(kIn.Byte()) / 4.0);
}

void PushText(lua_State* L, ByteReader& kIn)
{
    const int n = kIn.Byte() & 15;
    std::string s;
    for (int i = 0; i < n; i++)
        s.push_back(static_cast<char>(kIn.Byte()));
    lua_pushlstring(L, s.data(), s.size());
}

void PushList(lua_State* L, ByteReader& kIn, bool bText)
{
    const int n = kIn.Byte() & 31;
    lua_createtable(L, n, 0);
    for (int i = 1; i <= n; i++)
    {
        if (bText)
            PushText(L, kIn);
        else
            PushNumber(L, kIn);
        lua_rawseti(L, -2, i);
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    static FuzzMapHost s_Host;
    static std::vector<lua_CFunction>* s_pFunctions = nullptr;
    if (!s_pFunctions)
    {
        IMapHost::SetCurrent(&s_Host);
        s_pFunctions = new std::vector<lua_CFunction>(ScriptModuleFunctions("rndmap"));
    }
    if (s_pFunctions->empty())
        return 0;
    CMap* pMap = new CMap;
    pMap->AddRef();
    s_Host.SetCurrentMap(pMap);
    lua_State* L = luaL_newstate();
    if (L && pMap->AllocTerrainArrays(16, 32, 32))
    {
        ByteReader kIn(pData, uSize);
        // A few calls: each may walk the whole map.
        for (int iCall = 0; iCall < 8 && !kIn.AtEnd(); iCall++)
        {
            const lua_CFunction pfn = (*s_pFunctions)[kIn.Byte() % s_pFunctions->size()];
            lua_pushcfunction(L, pfn);
            const int nArgs = kIn.Byte() % 8;
            for (int i = 0; i < nArgs; i++)
            {
                switch (kIn.Byte() % 5)
                {
                case 0: lua_pushnil(L); break;
                case 1: PushNumber(L, kIn); break;
                case 2: PushText(L, kIn); break;
                case 3: PushList(L, kIn, false); break;
                default: PushList(L, kIn, true); break;
                }
            }
            lua_pcall(L, nArgs, 0, 0);
            lua_settop(L, 0);
        }
    }
    if (L)
        lua_close(L);
    s_Host.SetCurrentMap(nullptr);
    pMap->Release();
    return 0;
}
