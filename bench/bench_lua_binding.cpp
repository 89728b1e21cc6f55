// A native function registered through the script registration table and
// called from a script loop (as interface handlers and scripts call the
// engine every frame), against the same C function registered with plain
// lua_pushcfunction and called by the same loop.
#include <benchmark/benchmark.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "library/script/GameLogicEnvironment.h"
#include "library/script/TScriptReg.h"

namespace
{
int BenchAdd(lua_State* pState)
{
    lua_pushnumber(pState, lua_tonumber(pState, 1) + lua_tonumber(pState, 2));
    return 1;
}

const TScriptRegistrar s_BenchAddRecord({"benchmod", "Add", nullptr, &BenchAdd, nullptr});

const char* const s_pszRegisteredLoop = "local f = benchmod.Add local s = 0 for i = 1, 10000 do s = f(s, i) end return s";
const char* const s_pszPlainLoop = "local f = plain_add local s = 0 for i = 1, 10000 do s = f(s, i) end return s";

void RunLoop(benchmark::State& state, bool bRegistered)
{
    GameLogicEnvironment environment;
    lua_State* pState = environment.GetState();
    if (bRegistered)
        CreateScriptEnvironment(pState, "benchmod");
    else
    {
        lua_pushcfunction(pState, &BenchAdd);
        lua_setglobal(pState, "plain_add");
    }
    luaL_loadstring(pState, bRegistered ? s_pszRegisteredLoop : s_pszPlainLoop);
    const int iChunk = lua_gettop(pState);
    for (auto _ : state)
    {
        lua_pushvalue(pState, iChunk);
        CallScript(pState, 0, 1, nullptr);
        benchmark::DoNotOptimize(lua_tonumber(pState, -1));
        lua_pop(pState, 1);
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}

void BM_RegisteredFunctionFromScript(benchmark::State& state)
{
    RunLoop(state, true);
}

void BM_PlainCFunctionFromScript(benchmark::State& state)
{
    RunLoop(state, false);
}
}

BENCHMARK(BM_RegisteredFunctionFromScript);
BENCHMARK(BM_PlainCFunctionFromScript);
BENCHMARK_MAIN();
