#pragma once
// Debug drawing of the navigation mesh: every polygon as a coloured outline
// pulled slightly towards its centre, and the mesh's debug path in green.
#include <cstdint>

#include "Src/Common/Navigation/NavMeshDebugGeometry.h"

class CNavMesh;
class NiNode;
class Point3;

// A new node (reference count 0) that the caller holds.
NiNode* BuildPolyGeometry(const CNavMesh& mesh, uint32_t uPoly);
// Scales v to the length and returns its former length; a zero vector stays.
float Point3SetLength(Point3& v, float fLength);
