#pragma once
// The script module game's units, costs, sounds, production and officers
// (GameModuleUnits.cpp): the native cost routine behind the cost functions,
// the check that a translated format fits its arguments, the selection
// groups and the camera target of a script argument.
#include <vector>

#include "library/foundation/TFixp.h"

struct lua_State;
class Actor;
class CBaseFaction;
class CGameUI;
class CQSID;
class CRes;

// The cost of an object definition (for the faction's definition index,
// the local faction's when null) or of an action on one of the interface's
// buttons; the time is the action's cooldown and stays for a definition.
// False, with both outputs unchanged, when nothing of that id is found.
bool GetObjectCost(CBaseFaction* pFaction, CRes& kCost, TFixp& xTime, const CQSID& sidId);

// Whether the engine-dialect format has exactly one conversion per kind, in
// order: 'd' an int, 's' a narrow text. A '*' width, '%n' or any other
// conversion does not fit.
bool FormatFitsArguments(const char* pszFormat, const char* pszKinds);

// A numbered selection group (0 to 9; others are ignored) becomes the ids
// of the living actors of the faction, in order.
void FillSelectionGroup(CGameUI& kUI, int iGroup, const std::vector<Actor*>& lstActors, CBaseFaction* pFaction);
// The group's living actors; ids of dying actors leave the group, ids
// without an object stay in it.
std::vector<Actor*> ReadSelectionGroup(CGameUI& kUI, int iGroup);
// The camera target of argument 1: an actor's x and y, else a two- then a
// three-component vector's; false when no form fits.
bool ReadCameraTarget(lua_State* L, float& fX, float& fY);
