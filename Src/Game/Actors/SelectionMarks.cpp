/*
 * Rounds a predicted stop to its grid cell, 450 giving 500, and passes mark colouring to the
 * installed ISelectionMarks.
 */
#include "Src/Game/Actors/SelectionMarks.h"

#include <cmath>

void ISelectionMarks::SetEmissive(NiAVObject*, float, float, float) {}

float GroundStopCellCentre(float fCoordinate)
{
    return std::trunc(fCoordinate / 200.0f) * 200.0f + 100.0f;
}

void SetSelectionEmissive(NiAVObject* pNode, float r, float g, float b)
{
    ISelectionMarks::Get().SetEmissive(pNode, r, g, b);
}
