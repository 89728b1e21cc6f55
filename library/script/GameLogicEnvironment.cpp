/*
 * Owns one Lua state and fills it with global tables that act as script environments, each given a
 * chosen list of names. The constructor opens the state, InitGameLogicScripts then builds the
 * environments, and ClearMap with CreateMapEnvironment replaces the map one between maps. The math
 * tables installed here all hold the address of the same m_RandomSource, so a generator set with
 * SetMapRandom reaches them without a rebuild.
 */
#include "library/script/GameLogicEnvironment.h"

extern "C" {
#include <lua.h>
}

const char* const GameLogicEnvironment::s_pszBaseList = "assert,ipairs,pairs,unpack,type,tonumber,tostring,print,cbreak";

namespace
{
void SetLogicMath(lua_State* pState, const char* pszEnvironment, TLogicRandomSource* pSource)
{
    PushLogicMathTable(pState, pSource);
    SetGlobalTableField(pState, pszEnvironment, "math");
}
}

GameLogicEnvironment::GameLogicEnvironment()
{
    // The start-up check: refused registrations are logged here, before any
    // module misses them.
    m_bRegistrationsComplete = CheckScriptRegistrations();
    CreateMainLuaState(m_ScriptState);
    if (!m_ScriptState.m_pState)
        return;
    OpenScriptLibraries(m_ScriptState);
    RegisterScriptClasses(m_ScriptState);
}

GameLogicEnvironment::~GameLogicEnvironment()
{
    // Closed in the body, before the members are destroyed, so m_RandomSource outlives the
    // closures that hold its address.
    if (m_ScriptState.m_pState)
        lua_close(m_ScriptState.m_pState);
    m_ScriptState.m_pState = nullptr;
}

bool GameLogicEnvironment::InitGameLogicScripts()
{
    lua_State* pState = m_ScriptState.m_pState;
    if (!pState)
        return false;
    // Comes first because the lists below hand the global cql on to actors, sys and map.
    CreateScriptEnvironment(pState, "cql");
    CreateScriptEnvironment(pState, "rndmap");
    SetLogicMath(pState, "rndmap", &m_RandomSource);

    CreateScriptEnvironment(pState, "actors");
    CopyGlobalFields("cql,table,string,coroutine", pState, nullptr, "actors");
    CopyGlobalFields(s_pszBaseList, pState, nullptr, "actors");

    CreateScriptEnvironment(pState, "sys");
    CopyGlobalFields("cql,table,math,string,coroutine,ui", pState, nullptr, "sys");
    CopyGlobalFields(s_pszBaseList, pState, nullptr, "sys");
    CopyGlobalFields("game", pState, "ui", "sys");
    // Has to follow the copies: the list above also names math, and the deterministic table must
    // be the one that stays.
    SetLogicMath(pState, "sys", &m_RandomSource);

    CreateMapEnvironment();
    return true;
}

void GameLogicEnvironment::CreateMapEnvironment()
{
    lua_State* pState = m_ScriptState.m_pState;
    if (!pState)
        return;
    CreateScriptEnvironment(pState, "map");
    CopyGlobalFields("cql,table,math,string,coroutine,ui", pState, nullptr, "map");
    CopyGlobalFields(s_pszBaseList, pState, nullptr, "map");
    CopyGlobalFields("game", pState, "ui", "map");
    SetLogicMath(pState, "map", &m_RandomSource);
}

void GameLogicEnvironment::InstallLogicMath(const char* pszEnvironment)
{
    if (m_ScriptState.m_pState && pszEnvironment)
        SetLogicMath(m_ScriptState.m_pState, pszEnvironment, &m_RandomSource);
}

void GameLogicEnvironment::ClearMap()
{
    lua_State* pState = m_ScriptState.m_pState;
    if (!pState)
        return;
    lua_pushnil(pState);
    lua_setglobal(pState, "map");
}
