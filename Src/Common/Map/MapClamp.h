#pragma once
// A point clamped into the map: x and y below 0 become 0, at or beyond the
// map's width (height) they become width - 1 (height - 1); z is kept.
#include "library/foundation/FixpVector.h"

class BaseMap;

// True when the point was inside and nothing changed.
bool ClampToMap(Vec3& kPoint, const BaseMap& kMap);
