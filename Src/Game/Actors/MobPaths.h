#pragma once
// Behaviour-path walking of mobs: the step to the next waypoint by the
// path's "direction", the distance along the path, and whether a mob
// should wait for a straggler of its herd.
#include <cstdint>

#include "library/foundation/TFixp.h"

class Mob;

namespace MobPaths
{
// The largest float: a waypoint the path does not lead to.
TFixp Unreachable();
// Moves the handle to the next waypoint of its path: true for a normal
// step; false when it wrapped ("looped"), turned ("ping_pong", which flips
// the reverse flag), stopped or could not move.
bool NextWaypoint(uint32_t& rhWaypoint, bool& rbReverse);
// The distance from the mob along its path to the waypoint, legs measured
// without height; Unreachable when the path does not get there.
TFixp PathDistance(Mob& kMob, uint32_t hTarget);
// Some living co-spawn lags so far behind that the mob should wait.
bool ShouldWaitForOthers(Mob& kMob);
}  // namespace MobPaths
