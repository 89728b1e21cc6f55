/*
 * Narrows the visibility pass to the patches that the current map lists as visible, and falls back
 * to the full NiNode pass when there is no host, map or list.
 */
#include "Src/Common/Terrain/CMapGeometryNode.h"

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/IMapHost.h"

void CMapGeometryNode::UpdateDownward(float fTime, bool bRunControllers)
{
    NiNode::UpdateDownward(fTime, bRunControllers);
}

void CMapGeometryNode::OnVisible(NiCamera* pkCamera)
{
    IMapHost* pHost = IMapHost::GetCurrent();
    BaseMap* pMap = pHost ? pHost->GetCurrentMap() : nullptr;
    const std::vector<int>* pVisible = pMap ? pMap->GetVisiblePatches() : nullptr;
    if (!pVisible)
    {
        NiNode::OnVisible(pkCamera);
        return;
    }
    const uint32_t uCount = GetArrayCount();
    for (int iPatch : *pVisible)
    {
        // A listed index may exceed the children present, so it is checked before GetAt.
        if (iPatch < 0 || static_cast<uint32_t>(iPatch) >= uCount)
            continue;
        if (NiAVObject* pkChild = GetAt(static_cast<uint32_t>(iPatch)))
            ProcessVisible(pkCamera, pkChild);
    }
    const int nPatches = pMap->GetPatchesX() * pMap->GetPatchesY();
    // With 4 x 3 patches this starts at child 12, so patch children are not offered twice.
    for (uint32_t i = static_cast<uint32_t>(nPatches > 0 ? nPatches : 0); i < uCount; i++)
    {
        if (NiAVObject* pkChild = GetAt(i))
            ProcessVisible(pkCamera, pkChild);
    }
}
