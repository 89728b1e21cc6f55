#pragma once
// The navigation mesh's debug geometry as the map asks for it: every polygon
// as a coloured outline pulled slightly towards its centre, and the mesh's
// debug path in green. The drawing side installs its builder
// (Models/CNavMeshDraw.cpp); without it there is none.
#include "library/foundation/TInstalled.h"

class CNavMesh;
class NiNode;

class INavMeshDebugGeometry : public TInstalled<INavMeshDebugGeometry>
{
public:
    virtual ~INavMeshDebugGeometry() = default;

    // A new node (reference count 0) that the caller holds; null without one.
    virtual NiNode* BuildDebugGeometry(const CNavMesh& mesh);
};

// The installed builder's node (null without one), held by the caller.
NiNode* BuildDebugGeometry(const CNavMesh& mesh);
