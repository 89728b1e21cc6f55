#pragma once
// CGameLua: the game-logic script host. It owns the process's main Lua state
// and lays out the environments the logic scripts run in (cql, actors,
// rndmap, sys and, while a map is loaded, map), runs the system, actor and
// map scripts, and resumes the mission coroutine map._CRT once a logic step.
//
// A map's scripts may come from another player: the map environment sees no
// file, socket, debug or loader functions, and its library tables are its
// own copies, so it cannot replace what the interface and the unit programs
// call.
#include <cstdint>

#include "Src/Game/Script/IGameLogicEnvironment.h"
#include "library/foundation/CQString.h"
#include "library/script/GameLogicEnvironment.h"

class CGameLua : public IGameLogicEnvironment
{
public:
    // The main state with its libraries and script classes.
    CGameLua();
    ~CGameLua() override;

    // Lays out the environments and runs the system and actor scripts; true.
    virtual bool Init();
    // Builds "map" anew for the map being loaded and runs its scripts.
    void LoadMapScripts();
    // The global "map" becomes nil.
    void UnloadMapScripts();
    // One resume of map._CRT. An error stops the coroutine until the next
    // map load.
    void ResumeMapScript();
    bool IsMissionStopped() const { return m_bMissionStopped; }

    // IGameLogicEnvironment
    lua_State* GetState() override { return m_Environment.GetState(); }
    bool CallErrorHandler(const char* pszText, const char* pszCaption) override;
    void InitScripts() override { Init(); }
    void SetMapFileName(const char* pszPath) override { m_strMapFile = pszPath ? pszPath : ""; }
    void InitMapScripts() override { LoadMapScripts(); }
    void ClearMapGlobal() override { UnloadMapScripts(); }
    void ResumeMissionScript() override { ResumeMapScript(); }

protected:
    // A mission error: the developer console and the interface's error event.
    virtual void ShowMissionError(const char* pszText);

private:
    GameLogicEnvironment m_Environment;
    CQString m_strMapFile;
    // What the loaded map's scripts added to the data checksum.
    uint32_t m_uMapScriptSum = 0;
    bool m_bMissionStopped = false;
};
