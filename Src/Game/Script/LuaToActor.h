#pragma once
// The actor argument of a script function: a handle number (or a text that
// reads as one) or an actor's script table with the handle in its field "h".
struct lua_State;
class Actor;

// The actor at the stack index (negative: from the top); null for nil, 0, a
// value that is no handle, or an object that is no Actor.
Actor* LuaToActor(lua_State* pState, int iIndex);
