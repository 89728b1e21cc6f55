#pragma once
// The native functions of the script module "actors", by the file that
// holds them; ActorScriptRegistry.cpp registers them in their fixed order.
struct lua_State;

namespace ActorScriptOrders
{
int ScriptMoveTo(lua_State* L);
int ScriptSleep(lua_State* L);
int ScriptWaitForAction(lua_State* L);
int ScriptIdle(lua_State* L);
int ScriptDestroy(lua_State* L);
int ScriptPlayAnim(lua_State* L);
int ScriptExecute(lua_State* L);
int ScriptExecuteAction(lua_State* L);
int ScriptCastSpell(lua_State* L);
int ScriptUpgrade(lua_State* L);
int ScriptActionSequenceWaitFeedback(lua_State* L);
int ScriptWSAD(lua_State* L);
int ScriptFight(lua_State* L);
int ScriptCheckAbilities(lua_State* L);
int ScriptDoAbility(lua_State* L);
int ScriptScatterAlliesInRange(lua_State* L);
// The animation part of PlayAnim, which SetAnim is.
int ScriptSetAnim(lua_State* L);
}  // namespace ActorScriptOrders

namespace ActorScriptQueries
{
int ScriptGetSight(lua_State* L);
int ScriptSetPrimaryTarget(lua_State* L);
int ScriptGetPos(lua_State* L);
int ScriptFindNearestEnemy(lua_State* L);
}  // namespace ActorScriptQueries

// ActorScriptModule.cpp: the other queries, effects and utilities.
namespace ActorScriptModule
{
#define ACTOR_SCRIPT_FUNCTION(Name) int Script##Name(lua_State* L);
#include "Src/Game/Script/ActorScriptModuleList.h"
#undef ACTOR_SCRIPT_FUNCTION
}  // namespace ActorScriptModule
int GetActorScriptFunctionCount();
