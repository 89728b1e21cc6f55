#pragma once
// What the combat code adds to the movement's target record (CTarget: an
// object handle, 0 for a point target, the point, and the two distance
// bounds, the largest first): its object, its visibility and its text.
#include <cstdint>

#include "Src/Common/Movement/MoveTarget.h"
#include "library/foundation/CQString.h"

class CMapObject;

// The map object a handle names, or null.
CMapObject* ResolveHandle(uint32_t hObject);
// The target's object, or null (also for a point target).
CMapObject* GetTargetObject(const CTarget& kTarget);
// The object's alpha, else 1 minus the local player's fog at the point.
TFixp GetTargetVisibility(const CTarget& kTarget);
// "pt: (x, y, z), h: handle", " (object)" or "(null)", "range: min - max".
CQString DescribeTarget(const CTarget& kTarget);
// Copies handle, point and both bounds.
void CopyTargetRecord(CTarget& kTo, const CTarget& kFrom);
