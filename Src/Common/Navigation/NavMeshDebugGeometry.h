#pragma once
// The navigation mesh's debug geometry as the map asks for it: every polygon
// as a coloured outline pulled slightly towards its centre, and the mesh's
// debug path in green. Built by the drawing side (Models/CNavMeshDraw.cpp).
class CNavMesh;
class NiNode;

// A new node (reference count 0) that the caller holds.
NiNode* BuildDebugGeometry(const CNavMesh& mesh);
