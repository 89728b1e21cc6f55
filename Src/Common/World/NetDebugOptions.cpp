/*
 * Holds three process-wide switches, off at start, in atomics so that threads can read and set
 * them without a lock; an option outside 0 to 2 reads as off and setting it does nothing.
 */
#include "Src/Common/World/NetDebugOptions.h"

#include <atomic>

namespace
{
std::atomic<bool> s_abNetDebug[3] = {false, false, false};
}

bool GetNetDebugOption(ENetDebugOption eOption)
{
    return eOption >= 0 && eOption < 3 && s_abNetDebug[eOption].load();
}

void SetNetDebugOption(ENetDebugOption eOption, bool bOn)
{
    if (eOption >= 0 && eOption < 3)
        s_abNetDebug[eOption] = bOn;
}

bool NetLogEnabled()
{
    return GetNetDebugOption(NETDEBUG_DESTROY_LOGS);
}
