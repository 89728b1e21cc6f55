#pragma once
// The game-logic script object: the process's main Lua state with its
// libraries, the engine's base functions and the variant types, and the
// environments the game's logic scripts run in. Start-up needs no script
// file; the system and actor scripts are run by their owners later.
#include "library/script/ScriptLogicMath.h"
#include "library/script/TScriptState.h"

class CQRandom;

class GameLogicEnvironment
{
public:
    // Creates the main state, opens the libraries and registers the variant
    // types (a failed state leaves GetState null).
    GameLogicEnvironment();
    ~GameLogicEnvironment();
    GameLogicEnvironment(const GameLogicEnvironment&) = delete;
    GameLogicEnvironment& operator=(const GameLogicEnvironment&) = delete;

    // Builds the environments cql, rndmap, actors, sys and map from the
    // registration table and the white lists; sys, map and rndmap get the
    // deterministic math. False without a state.
    bool InitGameLogicScripts();
    // Clears the script global "map" when a map ends; the next map builds
    // it again with CreateMapEnvironment.
    void ClearMap();
    void CreateMapEnvironment();
    // The environment's field "math" becomes a new deterministic math table
    // drawing from the map's generator.
    void InstallLogicMath(const char* pszEnvironment);

    // The generator of the current map for math.random (null: none).
    void SetMapRandom(CQRandom* pGenerator) { m_RandomSource.m_pGenerator = pGenerator; }
    CQRandom* GetMapRandom() const { return m_RandomSource.m_pGenerator; }

    TScriptState& GetScriptState() { return m_ScriptState; }
    // The start-up check's answer: every static script registration was kept.
    bool AreRegistrationsComplete() const { return m_bRegistrationsComplete; }
    lua_State* GetState() const { return m_ScriptState.m_pState; }

    // The names every restricted environment receives.
    static const char* const s_pszBaseList;

private:
    TScriptState m_ScriptState;
    TLogicRandomSource m_RandomSource;
    bool m_bRegistrationsComplete = false;
};
