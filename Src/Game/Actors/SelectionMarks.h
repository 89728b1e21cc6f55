#pragma once
// What the actors' debug bounds share with the selection's marks
// (SelectionDraw.cpp): the grid cell of a predicted stop and the emissive
// colour of a mark's materials.
class NiAVObject;

// The centre of the 200-unit grid cell along one axis (truncated).
float GroundStopCellCentre(float fCoordinate);
// Every material property under the node gets the emissive colour.
void SetSelectionEmissive(NiAVObject* pNode, float r, float g, float b);
