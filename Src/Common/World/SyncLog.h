#pragma once
// The synchronisation log of lockstep games: the three switches chosen by
// the multiplayer game's log settings (all off unless the game started with
// network logs), the one-line object dump, and the play-mode query the
// logging code asks. Every line goes to the "NET" channel, and only while
// network logs are enabled.
#include <cstdint>

class CTarget;
class CWorldObject;

enum ESyncLogSwitch : int
{
    SYNCLOG_OBJECTS = 0,    // arrival lines
    SYNCLOG_MOVEMENT = 1,   // destination, path and move-start lines
    SYNCLOG_DETAIL = 2,     // the third switch of the log settings
    SYNCLOG_SWITCHES = 3,
};

bool GetSyncLogSwitch(ESyncLogSwitch eSwitch);
// From the game's log settings at game start: the switches take the values
// when network logs are on; otherwise all three go off.
void ApplySyncLogSwitches(bool bNetLogs, bool bObjects, bool bMovement, bool bDetail);
void ResetSyncLogSwitches();

// "OBJ: <class> <name>(<handle>): Pos: (x, y, z), Dead: d, Sync: s\r\n" of
// the object, or "OBJ: NULL\r\n", to "NET" while network logs are enabled.
void DumpSyncObject(CWorldObject* pObject);
// "Target(<handle>): Pos: (x, y, z)\r\n" of the target's point, then the
// object dump of the object its handle names (or null); "Target(NULL)\r\n"
// for none. Only while network logs are enabled.
void DumpSyncTarget(const CTarget* pTarget);

// The application's play mode (1: multiplayer). Tests install their own
// query; without one the base application answers (0 without it).
using TPlayModeQuery = int (*)();
TPlayModeQuery SetPlayModeQuery(TPlayModeQuery pfnQuery);
int GetSyncPlayMode();
