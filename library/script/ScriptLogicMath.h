#pragma once
// The math table of the game-logic environments: every function computes
// with the deterministic float (never libm) and math.random draws from the
// map's generator (never the C library's rand), so logic scripts give the
// same bits on every machine. Numbers cross as ScriptNumber says.
struct lua_State;
class CQRandom;

// Where math.random draws from; the owner points it at the map's generator
// (null: math.random raises an error).
struct TLogicRandomSource
{
    CQRandom* m_pGenerator = nullptr;
};

// Pushes a new math table whose random functions draw from the source (which
// must outlive the state).
void PushLogicMathTable(lua_State* pState, TLogicRandomSource* pSource);
