/*
 * Passes updates and visibility through a patch's scene roots without the base NiNode work, so the
 * roots' own transforms and bounds are not recomputed here. Updates go straight to the children,
 * and the box root can drop its whole subtree with one frustum test.
 */
#include "Src/Common/Terrain/CPatchRootNode.h"

#include "Src/Common/Terrain/CTerrainPatch.h"
#include "library/scenegraph/SceneBounds.h"

void CPatchRootNode::UpdateDownward(float fTime, bool bRunControllers)
{
    for (uint32_t i = 0; i < GetArrayCount(); i++)
    {
        if (NiAVObject* pkChild = GetAt(i))
            pkChild->UpdateDownward(fTime, bRunControllers);
    }
}

void CPatchRootNode::UpdateSelectedDownward(float fTime, bool bRunControllers)
{
    for (uint32_t i = 0; i < GetArrayCount(); i++)
    {
        // An empty slot or a child without the selective flag is skipped with everything below it.
        NiAVObject* pkChild = GetAt(i);
        if (!pkChild || !pkChild->GetSelectiveUpdate())
            continue;
        if (pkChild->GetSelectiveUpdateRigid())
            pkChild->UpdateRigidDownward(fTime, bRunControllers);
        else
            pkChild->UpdateSelectedDownward(fTime, bRunControllers);
    }
}

void CPatchRootNode::UpdateRigidDownward(float fTime, bool bRunControllers)
{
    for (uint32_t i = 0; i < GetArrayCount(); i++)
    {
        NiAVObject* pkChild = GetAt(i);
        // The rigid update passes down whatever the child's own rigid flag says.
        if (pkChild && pkChild->GetSelectiveUpdate())
            pkChild->UpdateRigidDownward(fTime, bRunControllers);
    }
}

void CPatchRootNode::OnVisible(NiCamera* pkCamera)
{
    for (uint32_t i = 0; i < GetArrayCount(); i++)
        ProcessVisible(pkCamera, GetAt(i));
}

void CPatchBoxRootNode::OnVisible(NiCamera* pkCamera)
{
    if (!m_pPatch)
        return;
    // The box is fetched anew before each test, so it follows terrain changes; without a camera
    // the test is skipped and the children are offered.
    m_pPatch->GetCullingBox(m_fXYMargin, m_fHeightMargin, m_afBox);
    if (pkCamera && !IsBoxInFrustum(m_afBox[0], m_afBox[1], m_afBox[2], m_afBox[3], m_afBox[4], m_afBox[5], pkCamera))
        return;
    CPatchRootNode::OnVisible(pkCamera);
}

void CPatchGroupNode::OnVisible(NiCamera* pkCamera)
{
    for (uint32_t i = 0; i < GetArrayCount(); i++)
    {
        if (NiAVObject* pkChild = GetAt(i))
            pkChild->OnVisible(pkCamera);
    }
}
