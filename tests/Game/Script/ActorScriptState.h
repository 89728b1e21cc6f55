#pragma once
// A Lua state for the actor tests: the libraries, the script classes, the
// "actors" environment with the actor scripts, made the programs' state.
#include <gtest/gtest.h>
#include <lua.hpp>

#include "Src/Game/Script/LuaController.h"
#include "library/script/TScriptState.h"

inline lua_State* OpenActorScriptState(TScriptState& kScript)
{
    CreateMainLuaState(kScript);
    lua_State* L = kScript.m_pState;
    if (!L) {
        ADD_FAILURE() << "no Lua state";
        return nullptr;
    }
    OpenScriptLibraries(kScript);
    RegisterScriptClasses(kScript);
    CreateScriptEnvironment(L, "actors");
    InitActorScripts(L);
    CLuaController::SetScriptState(L);
    return L;
}
