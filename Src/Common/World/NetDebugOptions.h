#pragma once
// The multiplayer debug options: process-wide switches read by the
// simulation and the model code.

enum ENetDebugOption : int
{
    NETDEBUG_SYNC_BANNER = 0,
    NETDEBUG_DESTROY_LOGS = 1,
    NETDEBUG_CHECKSUM_DUMPS = 2,
};
bool GetNetDebugOption(ENetDebugOption eOption);
void SetNetDebugOption(ENetDebugOption eOption, bool bOn);
// The switch under which the simulation writes its "NET" lines.
bool NetLogEnabled();
