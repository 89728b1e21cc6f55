#pragma once
// What the actors' debug bounds share with the selection's marks: the grid
// cell of a predicted stop, and the emissive colour of a mark's materials,
// which the installed ISelectionMarks sets (SelectionDraw.cpp; by default
// nothing is coloured).
#include "library/foundation/TInstalled.h"

class NiAVObject;

class ISelectionMarks : public TInstalled<ISelectionMarks>
{
public:
    virtual ~ISelectionMarks() = default;

    virtual void SetEmissive(NiAVObject* pNode, float r, float g, float b);
};

// The centre of the 200-unit grid cell along one axis (truncated).
float GroundStopCellCentre(float fCoordinate);
// Every material property under the node gets the emissive colour.
void SetSelectionEmissive(NiAVObject* pNode, float r, float g, float b);
