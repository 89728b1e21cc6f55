#pragma once
// The game-logic Lua environment as the application uses it: its main state
// and the interface's error report "_ERROR" of the script table "ui".
// CreateGameLogicEnvironment makes the scripts' main state.
struct lua_State;

class IGameLogicEnvironment
{
public:
    virtual ~IGameLogicEnvironment() = default;

    // Null while there is no state.
    virtual lua_State* GetState() = 0;
    // ui._ERROR(text, caption), protected; false when it could not be called.
    virtual bool CallErrorHandler(const char* pszText, const char* pszCaption) = 0;
    // Builds the game-logic script environments on the main state.
    virtual void InitScripts() = 0;
    // The map file whose own script the map's scripts end with.
    virtual void SetMapFileName(const char* /*pszPath*/) {}
    // The map's script environments, built when a map has loaded (none yet).
    virtual void InitMapScripts() {}
    // One logic step's resume of the mission coroutine.
    virtual void ResumeMissionScript() {}
    // The script global "map" becomes nil (a map ends).
    virtual void ClearMapGlobal();
    // The mission logic's end of the game with no result (a player who quit).
    virtual void EndMissionWithoutResult() {}
    // A full garbage collection of the state.
    virtual void CollectGarbage();
};

IGameLogicEnvironment* CreateGameLogicEnvironment();
