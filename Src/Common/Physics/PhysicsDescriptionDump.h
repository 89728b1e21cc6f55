#pragma once
// A canonical text of a physics description, one record a line: numbers with
// six significant digits, magnitudes below 1e-5 written as 0. For tests and
// for looking at a description.
#include "Src/Common/Physics/PhysDescString.h"

struct PhysicsDescription;

PhysDescString DumpPhysicsDescription(const PhysicsDescription& kDescription);
