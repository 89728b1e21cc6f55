#pragma once
// Exact first contacts of convex parties in relative motion. The distance
// between two convex sets, one of them translated linearly, is convex in the
// time, so its squared value minus the squared reach falls to zero once on
// the way to its minimum: bisection on that gap finds the first contact.
#include "engine/scene/NiRootSearch.h"
#include "engine/scene/NiSqrDistance.h"

// First time in [0, fEnd] at which the gap is at or below 0, given that it
// is above 0 at time 0 and that fEnd is a time of the sweep's closest
// approach. When rounding leaves the gap above 0 at fEnd (a graze), fEnd is
// the contact. The last evaluation is at the returned time, so a context
// that records parameters holds those of the contact.
float FirstContactTime(RootSearch::Function pfnGap, void* pvContext, float fEnd);

// Squared distance between a parallelogram and a box, with the parallelogram
// parameters of one closest pair: the smaller of the parallelogram's four
// edges against the box and the box's twelve edges against the
// parallelogram, which together hold a closest pair of the two convex sets
// (and meet when the sets cross).
float SquaredDistanceParallelogramBox(const Parallelogram& kPgm, const CornerBox& kBox, float& fA, float& fB);
