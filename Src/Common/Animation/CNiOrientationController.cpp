/*
 * Two scene controllers overwrite the local rotation of their target node at each update, one to
 * follow the owning world object's facing and one to undo the parent's rotation. Both find the
 * node, its parent and the owner through FindParts, and leave the rotation alone when one of them
 * is missing. Both use the transpose of the parent's world rotation, which is its inverse, to get
 * from a world rotation to a local one.
 */
#include "Src/Common/Animation/CNiOrientationController.h"

#include <cmath>

#include "Src/Common/World/WorldObject.h"
#include "Src/Common/World/WorldObjectModel.h"
#include "engine/scene/NiMatrix3.h"
#include "engine/scene/NiNode.h"

namespace
{
// The target node, its parent and the world object owning the parent.
bool FindParts(NiObjectNET* pTarget, NiAVObject*& rpNode, NiNode*& rpParent, CWorldObject*& rpObject)
{
    rpNode = ::DynamicCast<NiAVObject>(pTarget);
    rpParent = rpNode ? rpNode->GetParent() : nullptr;
    rpObject = rpParent ? FindWorldObjectForNode(rpParent, false) : nullptr;
    return rpObject != nullptr;
}
}  // namespace

NiObject* CNiOrientationController::CreateClone(NiCloneContext& context)
{
    CNiOrientationController* pClone = new CNiOrientationController;
    CopyMembers(pClone, context);
    return pClone;
}

bool CNiOrientationController::AcceptsTarget(NiObjectNET* pTarget) const
{
    return ::DynamicCast<NiNode>(pTarget) != nullptr;
}

void CNiOrientationController::Update(float)
{
    NiAVObject* pNode = nullptr;
    NiNode* pParent = nullptr;
    CWorldObject* pObject = nullptr;
    if (!FindParts(GetTarget(), pNode, pParent, pObject))
        return;
    Vec3 kForward;
    GetForwardVector(*pObject, kForward);
    // d is the second column of the object's rotation: minus the facing.
    const float dx = -std::bit_cast<float>(kForward.x.m_uBits);
    const float dy = -std::bit_cast<float>(kForward.y.m_uBits);
    const float fLength = std::sqrt(dx * dx + dy * dy);
    // A nearly vertical facing has no usable horizontal direction; the node then keeps its last
    // rotation, and the division below is spared a tiny length.
    if (fLength <= 0.01f)
        return;
    const Point3 kY(dx / fLength, dy / fLength, 0.0f);
    const Point3 kZ(0.0f, 0.0f, 1.0f);
    const Point3 kX = kZ.Cross(kY);
    Matrix3 kRotation;
    kRotation.SetColumns(kX, kY, kZ);
    // World rotation is parent times local, so the parent's transpose in front cancels the parent
    // and leaves kRotation in the world.
    pNode->SetRotate(pParent->GetWorldRotate().Transpose() * kRotation);
}

NiObject* CNiRemoveOrientationController::CreateClone(NiCloneContext& context)
{
    // Needed beside the inherited version, which would make a clone of the base class.
    CNiRemoveOrientationController* pClone = new CNiRemoveOrientationController;
    CopyMembers(pClone, context);
    return pClone;
}

void CNiRemoveOrientationController::Update(float)
{
    NiAVObject* pNode = nullptr;
    NiNode* pParent = nullptr;
    CWorldObject* pObject = nullptr;
    if (!FindParts(GetTarget(), pNode, pParent, pObject))
        return;
    pNode->SetRotate(pParent->GetWorldRotate().Transpose());
}

NI_IMPLEMENT_CLASS(CNiOrientationController, NiTimeController)
NI_IMPLEMENT_CLASS(CNiRemoveOrientationController, CNiOrientationController)
