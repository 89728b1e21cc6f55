// Calls one function of the script module "actors" from a fixture actor's
// unit program. The input's first byte chooses the function (in
// registration order); each following byte chooses an argument: nil, a
// number, a text, a table {x, y, z}, a point value, a live or a dead actor's
// table, an empty table, a boolean or a table with a bare "h". The program
// may raise only the module's documented argument errors (and the yield
// error of a state started under a C call); anything else aborts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <lua.hpp>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Map/CMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/World/MapObject.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Script/LuaController.h"
#include "fuzz/ActorFuzzWorld.h"
#include "fuzz/InputFiles.h"
#include "library/foundation/CQVectorVariants.h"
#include "library/script/TScriptReg.h"
#include "library/script/TScriptState.h"

namespace
{
const char* const kDefinitions = "Unit fz {\n hull = 100\n battery = 50\n range = 300\n"
                                 " CWeaponController weapon {\n  range = 200\n }\n}\n"
                                 "CBuffEffect Ward {\n}\n";

struct TWorld : TActorFuzzWorld
{
    std::vector<std::string> m_vecNames;
};

bool g_bUnexpected = false;
std::string g_strError;

void CheckError(const char* pszText)
{
    const std::string s = pszText ? pszText : "";
    if (s.find("number expected") != std::string::npos || s.find("string expected") != std::string::npos ||
        s.find("attempt to yield across metamethod/C-call boundary") != std::string::npos)
        return;
    g_bUnexpected = true;
    g_strError = s;
}

TWorld& World()
{
    static TWorld* s_pWorld = nullptr;
    if (s_pWorld)
        return *s_pWorld;
    s_pWorld = new TWorld;
    BuildActorFuzzWorld(*s_pWorld, kDefinitions);
    g_pfnScriptErrorHook = &CheckError;
    const CQScriptRegTable& kTable = GetScriptRegTable();
    for (int i = 0; i < kTable.GetCount(); ++i) {
        const TScriptReg* r = kTable.GetAt(i);
        if (r->m_pszModule && std::strcmp(r->m_pszModule, "actors") == 0 && r->m_pszName && r->m_pszTable &&
            std::strcmp(r->m_pszTable, "Actor") == 0)
            s_pWorld->m_vecNames.emplace_back(r->m_pszName);
    }
    // The program calls the chosen function with the prepared arguments.
    luaL_dostring(s_pWorld->L, "function actors.Actor.PrgFuzz(self) local f = actors.Actor[fuzz_name];"
                     " f(unpack(fuzz_args, 1, fuzz_count)) end");
    return *s_pWorld;
}

Actor* MakeActor(int x, int iFaction)
{
    CMapObject* p = CMapObject::Create(CQSID("fz", true), Vec3{FixpFromInt(x), FixpFromInt(500), FixpFromInt(0)},
                                       iFaction, nullptr, "", nullptr, 0);
    Actor* a = Actor::DynamicCast(p);
    if (a)
        a->AddRef();
    return a;
}

// A bounded reader over the input: zeros once it runs out.
struct TInput
{
    const uint8_t* m_p;
    size_t m_uLeft;
    uint8_t Byte()
    {
        if (!m_uLeft)
            return 0;
        --m_uLeft;
        return *m_p++;
    }
    float Number()
    {
        int32_t i = 0;
        for (int k = 0; k < 4; ++k)
            i = static_cast<int32_t>((static_cast<uint32_t>(i) << 8) | Byte());
        return static_cast<float>(i) / 256.0f;
    }
};

void PushHandle(lua_State* L, Actor* a)
{
    if (!a) {
        lua_pushnil(L);
        return;
    }
    PushActorTable(L, a);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushnumber(L, static_cast<double>(a->GetHandle()));
        lua_setfield(L, -2, "h");
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    TWorld& w = World();
    lua_State* L = w.L;
    if (w.m_vecNames.empty() || uSize == 0)
        return 0;
    TInput in{pData, uSize};
    const std::string& strName = w.m_vecNames[in.Byte() % w.m_vecNames.size()];
    w.m_pMap->SetLogicTime(FixpFromInt(1));
    Actor* pSelf = MakeActor(500, 1);
    Actor* pOther = MakeActor(700, 2);
    Actor* pDead = MakeActor(600, 1);
    if (!pSelf || !pOther || !pDead) {
        std::fprintf(stderr, "fixture actors not made (definition %s)\n",
                     w.m_pData->GetObjectDef(CQSID("fz", true), 0) ? "found" : "missing");
        std::abort();
    }
    // Through its death, which also takes it out of its faction's list.
    pDead->Die();

    lua_pushstring(L, strName.c_str());
    lua_setglobal(L, "fuzz_name");
    lua_newtable(L);
    PushHandle(L, pSelf);
    lua_rawseti(L, -2, 1);
    int n = 1;
    while (in.m_uLeft && n < 8) {
        const uint8_t uKind = in.Byte() % 10;
        switch (uKind) {
        case 0: lua_pushnil(L); break;
        case 1: lua_pushnumber(L, in.Number()); break;
        case 2: {
            const size_t uLength = in.Byte() % 24;
            std::string s;
            for (size_t k = 0; k < uLength && in.m_uLeft; ++k)
                s += static_cast<char>(in.Byte());
            lua_pushlstring(L, s.data(), s.size());
            break;
        }
        case 3:
            lua_newtable(L);
            for (int k = 1; k <= 3; ++k) {
                lua_pushnumber(L, in.Number());
                lua_rawseti(L, -2, k);
            }
            break;
        case 4: {
            const float x = in.Number();
            const float y = in.Number();
            const float z = in.Number();
            xpoint3(FixpFromDouble(x), FixpFromDouble(y), FixpFromDouble(z)).ToLua(L);
            break;
        }
        case 5: PushHandle(L, pOther); break;
        case 6: PushHandle(L, pDead); break;
        case 7: lua_newtable(L); break;
        case 8: lua_pushboolean(L, in.Byte() & 1); break;
        default:
            lua_newtable(L);
            lua_pushnumber(L, in.Number());
            lua_setfield(L, -2, "h");
            break;
        }
        lua_rawseti(L, -2, ++n);
    }
    lua_setglobal(L, "fuzz_args");
    lua_pushnumber(L, n);
    lua_setglobal(L, "fuzz_count");

    g_bUnexpected = false;
    pSelf->RunProgram(CQSID("PrgFuzz", true), nullptr);
    if (CLuaController* c = pSelf->GetLuaController(false)) {
        w.m_pMap->SetLogicTime(FixpFromInt(2));
        c->Update(FixpFromInt(2));
    }
    if (g_bUnexpected) {
        std::fprintf(stderr, "actors.Actor.%s raised: %s\n", strName.c_str(), g_strError.c_str());
        std::abort();
    }
    for (Actor* a : {pSelf, pOther, pDead}) {
        if (CLuaController* c = a->GetLuaController(false))
            c->SetOwner(nullptr);
        a->Done();
        a->Release();
    }
    lua_settop(L, 0);
    return 0;
}
