#include "Src/Common/Navigation/NavMeshDebugGeometry.h"

namespace
{
INavMeshDebugGeometry* g_pNavMeshDebugGeometry = nullptr;
}  // namespace

INavMeshDebugGeometry& INavMeshDebugGeometry::Get()
{
    static INavMeshDebugGeometry s_Neutral;
    return g_pNavMeshDebugGeometry ? *g_pNavMeshDebugGeometry : s_Neutral;
}

void INavMeshDebugGeometry::SetCurrent(INavMeshDebugGeometry* pBuilder)
{
    g_pNavMeshDebugGeometry = pBuilder;
}

NiNode* INavMeshDebugGeometry::BuildDebugGeometry(const CNavMesh&)
{
    return nullptr;
}

NiNode* BuildDebugGeometry(const CNavMesh& mesh)
{
    return INavMeshDebugGeometry::Get().BuildDebugGeometry(mesh);
}
