#pragma once
// The world the actor fuzz targets run in, made once per process: a
// database holding the target's definitions (in a file the database loads
// by name, since the input files list no folders), a 16 x 16 map with its
// factions, and the actors' script state with the unit programs.
#include <cstring>

#include <lua.hpp>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Map/CMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Game/Script/LuaController.h"
#include "fuzz/InputFiles.h"
#include "library/script/TScriptState.h"

class CActorFuzzMapHost : public IMapHost
{
};

class CActorFuzzMap : public CMap
{
public:
    void SetLogicTime(TFixp x) { m_xLogicTime = x; }
};

struct TActorFuzzWorld
{
    CData* m_pData = nullptr;
    CActorFuzzMap* m_pMap = nullptr;
    TScriptState m_Script;
    lua_State* L = nullptr;
};

inline void BuildActorFuzzWorld(TActorFuzzWorld& w, const char* pszDefinitions)
{
    CInputFiles& input = CInputFiles::Mounted();
    input.File("db/etc/misc_objects.dt").assign(pszDefinitions, pszDefinitions + std::strlen(pszDefinitions));
    w.m_pData = new CData;
    w.m_pData->SetCacheFilesAllowed(false);
    w.m_pData->Load();
    static CActorFuzzMapHost s_Host;
    IMapHost::SetCurrent(&s_Host);
    w.m_pMap = new CActorFuzzMap;
    w.m_pMap->AddRef();
    w.m_pMap->AllocTerrainArrays(8, 16, 16);
    w.m_pMap->CreateFactions();
    s_Host.SetCurrentMap(w.m_pMap);
    CreateMainLuaState(w.m_Script);
    w.L = w.m_Script.m_pState;
    OpenScriptLibraries(w.m_Script);
    RegisterScriptClasses(w.m_Script);
    CreateScriptEnvironment(w.L, "actors");
    InitActorScripts(w.L);
    CLuaController::SetScriptState(w.L);
}
