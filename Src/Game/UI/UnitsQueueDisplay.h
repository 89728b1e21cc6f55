#pragma once
// The interface's side of a building's production queue: what the game
// module's queue functions do with the first selected object. Reading
// copies the queue into a script table; cancelling and the repeat switch
// travel as the building's commands through the map's event queue, so that
// every machine changes the queue in the same step, and a cancel names its
// entry by serial, never by its place in the list.
struct lua_State;
class CMapObject;

// A new table filled by the queue's PushProgress; false, with nothing
// pushed, without a queue or with an empty one.
bool PushUnitProdQueue(lua_State* L, CMapObject* pSelected);
// Entry n (from 1) of a building of the local player's faction: its
// "CancelUnitProduce" command with the entry's serial. False when nothing
// was sent.
bool SendCancelUnitProduction(CMapObject* pSelected, int n);
// The building's "SetProdQueueRepeatAction" command with 1 or 0.
bool SendProdQueueRepeat(CMapObject* pSelected, bool bOn);
// The queue's repeat switch: 1 on, 0 off, -1 without a queue.
int GetProdQueueRepeat(CMapObject* pSelected);
