/*
 * Passes debug geometry requests to the installed builder; the base version returns null.
 */
#include "Src/Common/Navigation/NavMeshDebugGeometry.h"

NiNode* INavMeshDebugGeometry::BuildDebugGeometry(const CNavMesh&)
{
    return nullptr;
}

NiNode* BuildDebugGeometry(const CNavMesh& mesh)
{
    return INavMeshDebugGeometry::Get().BuildDebugGeometry(mesh);
}
