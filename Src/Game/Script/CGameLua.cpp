#include "Src/Game/Script/CGameLua.h"

#include <string>

#include <lua.hpp>

extern "C" {
#include <lfs.h>
// The LuaSocket cores (their headers need the library's own build files).
int luaopen_socket_core(lua_State* L);
int luaopen_mime_core(lua_State* L);
}

#include "Src/Common/Data/CData.h"
#include "Src/Game/Missions/ItemScript.h"
#include "Src/Game/Script/GameConsoleOutput.h"
#include "Src/Game/Script/LuaController.h"
#include "library/foundation/CQConsole.h"
#include "library/foundation/CQLog.h"
#include "library/script/TScriptState.h"

namespace
{
const char* const kSystemDebug = "data/db/scripts/system/debug.lua";
const char* const kSystemUserData = "data/db/scripts/system/userdata.lua";
const char* const kSystemSocket = "data/db/scripts/system/socket.lua";
const char* const kMapHelpers = "data/db/scripts/map/map.txt";
const char* const kMapFolder = "data/db/scripts/map/";
const char* const kAiFolder = "data/db/scripts/ai/";

// What a map's scripts must not reach: files, sockets, the debugger, the
// loaders and the functions that fetch or change environments.
const char* const kMapForbidden[] = {"lfs",     "socket",  "mime",    "debug",   "package",
                                     "io",      "os",      "load",    "loadstring", "loadfile",
                                     "dofile",  "require", "getfenv", "setfenv", "getglobal",
                                     "module",  "rawset",  "_G"};

void NewGlobalTable(lua_State* L, const char* pszName)
{
    lua_newtable(L);
    lua_setglobal(L, pszName);
}

// For each name of the list: a table global is copied one level deep into
// the environment, any other value is stored as it is.
void CopyGlobalTables(const char* pszList, lua_State* L, const char* pszTarget)
{
    const std::string list(pszList);
    size_t uStart = 0;
    while (uStart <= list.size()) {
        size_t uEnd = list.find(',', uStart);
        if (uEnd == std::string::npos)
            uEnd = list.size();
        const std::string name = list.substr(uStart, uEnd - uStart);
        uStart = uEnd + 1;
        if (name.empty())
            continue;
        lua_getglobal(L, name.c_str());
        if (lua_istable(L, -1)) {
            lua_newtable(L);
            lua_pushnil(L);
            while (lua_next(L, -3) != 0) {
                lua_pushvalue(L, -2);
                lua_insert(L, -2);
                lua_rawset(L, -4);
            }
            lua_remove(L, -2);
        }
        SetGlobalTableField(L, pszTarget, name.c_str());
    }
}

// A failed system file, a missing one included, is reported.
void RunReported(lua_State* L, const char* pszPath, const char* pszEnvironment)
{
    const int iTop = lua_gettop(L);
    const int iStatus = RunScriptFile(pszPath, L, pszEnvironment);
    if (iStatus == SCRIPT_STATUS_NO_FILE)
        lua_pushfstring(L, "cannot open %s", pszPath);
    if (iStatus != 0)
        ReportScriptError(L);
    lua_settop(L, iTop);
}

// Opens a library as the global of its name (its opener's table).
int OpenLibrary(lua_State* L, lua_CFunction pfnOpen, const char* pszName)
{
    lua_pushcfunction(L, pfnOpen);
    const int iStatus = lua_pcall(L, 0, 1, 0);
    if (iStatus != 0)
        return iStatus;
    if (lua_istable(L, -1))
        lua_setglobal(L, pszName);
    else
        lua_pop(L, 1);
    return 0;
}

// The map file's path with its extension replaced by ".lua".
std::string MissionScriptPath(const std::string& strMap)
{
    const size_t uSlash = strMap.find_last_of("/\\");
    const size_t uDot = strMap.find_last_of('.');
    if (uDot != std::string::npos && (uSlash == std::string::npos || uDot > uSlash))
        return strMap.substr(0, uDot) + ".lua";
    return strMap + ".lua";
}
}  // namespace

CGameLua::CGameLua() = default;

CGameLua::~CGameLua()
{
    if (CLuaController::GetScriptState() == m_Environment.GetState())
        CLuaController::SetScriptState(nullptr);
}

bool CGameLua::CallErrorHandler(const char* pszText, const char* pszCaption)
{
    lua_State* L = GetState();
    if (!L)
        return false;
    const int iTop = lua_gettop(L);
    GetGlobalTableField(L, "ui", "_ERROR");
    if (!lua_isfunction(L, -1)) {
        lua_settop(L, iTop);
        return false;
    }
    lua_pushstring(L, pszText ? pszText : "");
    lua_pushstring(L, pszCaption ? pszCaption : "");
    const bool bCalled = CallScript(L, 2, 0, nullptr) == 0;
    lua_settop(L, iTop);
    return bCalled;
}

bool CGameLua::Init()
{
    lua_State* L = GetState();
    if (!L)
        return false;
    const int iTop = lua_gettop(L);
    NewGlobalTable(L, "_ACTORS");
    NewGlobalTable(L, "_PRGSAVES");
    // The interface's module, which sys links, exists before the interface
    // runs its scripts (it completes the same table).
    lua_getglobal(L, "ui");
    const bool bInterface = lua_istable(L, -1);
    lua_pop(L, 1);
    if (!bInterface)
        CreateScriptEnvironment(L, "ui");

    CreateScriptEnvironment(L, "cql");
    CreateScriptEnvironment(L, "actors");
    CreateScriptEnvironment(L, "rndmap");
    m_Environment.InstallLogicMath("rndmap");
    RegisterItemMetatable(L);
    CreateScriptEnvironment(L, "items");

    // Opened in the global table only, never through the loaders.
    if (OpenLibrary(L, &luaopen_lfs, "lfs") != 0 || OpenLibrary(L, &luaopen_socket_core, "socket") != 0 ||
        OpenLibrary(L, &luaopen_mime_core, "mime") != 0)
        ReportScriptError(L);
    lua_settop(L, iTop);

    // The unit programs get their own library tables (the map reaches them
    // through actors) and no math.
    CopyGlobalTables("cql,table,string,coroutine", L, "actors");
    CopyGlobalFields(GameLogicEnvironment::s_pszBaseList, L, nullptr, "actors");

    RunScriptFile(kSystemDebug, L, nullptr);
    lua_settop(L, iTop);

    CreateScriptEnvironment(L, "sys");
    RunReported(L, kSystemUserData, "sys");
    CopyGlobalFields("cql,table,math,string,coroutine,ui", L, nullptr, "sys");
    CopyGlobalFields(GameLogicEnvironment::s_pszBaseList, L, nullptr, "sys");
    m_Environment.InstallLogicMath("sys");
    CopyGlobalFields("game", L, "ui", "sys");
    CopyGlobalFields("ui", L, nullptr, "sys");

    RunReported(L, kSystemSocket, nullptr);

    g_uScriptChecksum = 0;
    RunActorScriptFolder(L);
    g_uDataChecksum += g_uScriptChecksum;
    lua_settop(L, iTop);
    CLuaController::SetScriptState(L);
    return true;
}

void CGameLua::LoadMapScripts()
{
    lua_State* L = GetState();
    if (!L)
        return;
    const int iTop = lua_gettop(L);
    // The mission of this map runs whatever the previous one did.
    m_bMissionStopped = false;
    g_uScriptChecksum = 0;

    lua_pushnil(L);
    lua_setglobal(L, "map");
    CreateScriptEnvironment(L, "map");
    CopyGlobalTables("cql,table,math,string,coroutine", L, "map");
    m_Environment.InstallLogicMath("map");
    CopyGlobalFields("ui", L, nullptr, "map");
    CopyGlobalFields(GameLogicEnvironment::s_pszBaseList, L, nullptr, "map");
    CopyGlobalFields("game", L, "ui", "map");
    for (const char* pszName : kMapForbidden) {
        lua_pushnil(L);
        SetGlobalTableField(L, "map", pszName);
    }
    // The scripts name the module's functions as map.X inside it too.
    lua_getglobal(L, "map");
    SetGlobalTableField(L, "map", "map");

    RunReported(L, kMapHelpers, "map");
    RunScriptFolderInOrder(kMapFolder, L, "map");
    RunScriptFolderInOrder(kAiFolder, L, "map");

    CopyGlobalFields("ui", L, nullptr, "actors");
    CopyGlobalFields("map", L, nullptr, "actors");
    CopyGlobalFields("actors", L, nullptr, "map");
    CopyGlobalFields("map", L, nullptr, "sys");

    if (!m_strMapFile.IsEmpty()) {
        const std::string strMission = MissionScriptPath(m_strMapFile.GetText());
        const int iStatus = RunScriptFile(strMission.c_str(), L, "map");
        if (iStatus != 0 && iStatus != SCRIPT_STATUS_NO_FILE)
            ReportScriptError(L);
    }
    lua_settop(L, iTop);

    // Every game compares its own map's scripts: the previous map's sum
    // leaves the checksum.
    g_uDataChecksum += g_uScriptChecksum - m_uMapScriptSum;
    m_uMapScriptSum = g_uScriptChecksum;
}

void CGameLua::UnloadMapScripts()
{
    lua_State* L = GetState();
    if (!L)
        return;
    lua_pushnil(L);
    lua_setglobal(L, "map");
}

void CGameLua::ResumeMapScript()
{
    lua_State* L = GetState();
    if (!L || m_bMissionStopped)
        return;
    const int iTop = lua_gettop(L);
    GetGlobalTableField(L, "map", "_CRT");
    lua_State* pCoroutine = lua_isthread(L, -1) ? lua_tothread(L, -1) : nullptr;
    // A finished coroutine has nothing left to resume; one that is running
    // (resumed from a script) cannot be resumed here.
    if (!pCoroutine || pCoroutine == L || (lua_status(pCoroutine) == 0 && lua_gettop(pCoroutine) == 0)) {
        lua_settop(L, iTop);
        return;
    }
    lua_Debug kFrame;
    if (lua_status(pCoroutine) == 0 && lua_getstack(pCoroutine, 0, &kFrame)) {
        lua_settop(L, iTop);
        return;
    }
    const int iStatus = lua_resume(pCoroutine, 0);
    // A body that returned leaves its results on the coroutine's stack, where
    // the next step would take them for a body to call: without them it is
    // finished.
    if (iStatus == 0)
        lua_settop(pCoroutine, 0);
    if (iStatus != 0 && iStatus != LUA_YIELD) {
        std::string strError;
        if (lua_gettop(pCoroutine) > 0 && lua_type(pCoroutine, -1) == LUA_TSTRING)
            strError = lua_tostring(pCoroutine, -1);
        else if (lua_gettop(pCoroutine) > 0 && lua_type(pCoroutine, -1) == LUA_TNUMBER)
            strError = lua_tostring(pCoroutine, -1);
        const std::string strText = "Lua resume error: " + strError;
        m_bMissionStopped = true;
        ShowMissionError(strText.c_str());
    }
    lua_settop(L, iTop);
}

void CGameLua::ShowMissionError(const char* pszText)
{
    LogPrintf("script", "%s\r\n", pszText);
    if (CQConsole* pConsole = GetGameConsole())
        pConsole->Print(pszText);
    CallErrorHandler(pszText, "Lua Error");
}

IGameLogicEnvironment* CreateGameLogicEnvironment()
{
    return new CGameLua;
}
