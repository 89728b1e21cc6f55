/*
 * Keeps a splitting plane in model space and derives its world-space copy whenever world data are
 * updated. During culling the world plane is tested against the camera to choose which of the two
 * children is handed over first. Only the model plane is cloned, compared and streamed, so the
 * world plane is not meaningful until UpdateWorldData has run.
 */
#include "engine/scene/NiBSPNode.h"

#include "engine/scene/NiSceneStream.h"
#include "library/foundation/CQString.h"

void (*NiBSPNode::ms_pfnCameraView)(const NiCamera*, Point3&, Point3&) = nullptr;

// Starts with two child slots, matching the indices 0 and 1 that OnVisible reads.
NiBSPNode::NiBSPNode() : NiNode(2) {}

NiBSPNode::~NiBSPNode() = default;

void NiBSPNode::PropagateTransform(const Matrix3& kRotate, const Point3& kTranslate, bool bInParentSpace)
{
    // Working copies, because ToLocalSpace rewrites them in place and the children must receive
    // the converted values.
    Matrix3 kR = kRotate;
    Point3 kT = kTranslate;
    if (bInParentSpace)
        ToLocalSpace(kR, kT);
    // Normals move by the inverse transpose.
    Matrix3 kInverse;
    kR.Inverse(kInverse);
    m_kModelPlane.m_kNormal = kInverse.Transpose() * m_kModelPlane.m_kNormal;
    // Must follow the normal's update, as it uses the new normal. With normal (0,0,1), constant 2
    // and translation (0,0,5) the constant becomes 7.
    m_kModelPlane.m_fConstant = m_kModelPlane.m_fConstant + m_kModelPlane.m_kNormal.Dot(kT);
    for (uint32_t i = 0; i < m_kChildren.GetSize(); i++)
    {
        if (NiAVObject* pkChild = m_kChildren.GetAt(i))
            pkChild->PropagateTransform(kR, kT, true);
    }
}

void NiBSPNode::UpdateWorldData()
{
    // The base runs first because the plane is built from m_kWorld.
    NiNode::UpdateWorldData();
    m_kWorldPlane.m_kNormal = m_kWorld.m_Rotate * m_kModelPlane.m_kNormal;
    // The constant is a distance along the normal, so it scales with the node and then shifts by
    // the translation: constant 2, scale 3 and a translation of 5 along the normal give 5 + 2 * 3
    // = 11.
    m_kWorldPlane.m_fConstant =
        m_kWorld.m_Translate.Dot(m_kWorldPlane.m_kNormal) + m_kModelPlane.m_fConstant * m_kWorld.m_fScale;
}

// The plane settles only the order: both children go through ProcessVisible whichever side is
// found.
void NiBSPNode::OnVisible(NiCamera* pkCamera)
{
    int iSide = Plane::POSITIVE_SIDE;
    if (ms_pfnCameraView)
    {
        Point3 kLocation;
        Point3 kDirection;
        ms_pfnCameraView(pkCamera, kLocation, kDirection);
        iSide = m_kWorldPlane.WhichSide(kLocation);
        if (iSide == Plane::NO_SIDE)
            iSide = m_kWorldPlane.WhichSide(kDirection);
    }
    const uint32_t uiFirst = iSide == Plane::NEGATIVE_SIDE ? 1 : 0;
    ProcessVisible(pkCamera, m_kChildren.GetAt(uiFirst));
    // 1 - uiFirst is the other index: 0 gives 1 and 1 gives 0.
    ProcessVisible(pkCamera, m_kChildren.GetAt(1 - uiFirst));
}

// ---------------------------------------------------------------------------
NiObject* NiBSPNode::CreateClone(NiCloneContext& context)
{
    NiBSPNode* pkClone = new NiBSPNode;
    CopyMembers(pkClone, context);
    pkClone->m_kModelPlane = m_kModelPlane;
    return pkClone;
}

bool NiBSPNode::IsEqual(const NiObject* pOther) const
{
    return NiNode::IsEqual(pOther) && static_cast<const NiBSPNode*>(pOther)->m_kModelPlane == m_kModelPlane;
}

void NiBSPNode::AppendDebugLines(DebugLineList& lines) const
{
    NiNode::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiBSPNode"));
    CQString kText;
    m_kModelPlane.DebugText(kText);
    lines.Add(DebugTextString("m_kModelPlane", kText.GetText()));
    kText = "";
    m_kWorldPlane.DebugText(kText);
    lines.Add(DebugTextString("m_kWorldPlane", kText.GetText()));
}

void NiBSPNode::LoadFromStream(NiSceneStream& stream)
{
    NiNode::LoadFromStream(stream);
    // The plane follows the node's own data, in the same place SaveToStream writes it.
    m_kModelPlane.LoadFromStream(stream);
}

void NiBSPNode::SaveToStream(NiSceneStream& stream)
{
    NiNode::SaveToStream(stream);
    m_kModelPlane.SaveToStream(stream);
}

NI_IMPLEMENT_CLASS(NiBSPNode, NiNode)
NI_REGISTER_LOADER("NiBSPNode", NiBSPNode)
