/*
 * Reads a float key value at each update and multiplies it into the target's rotation as a turn
 * about z.
 */
#include "engine/scene/animation/NiRollController.h"

#include "engine/scene/NiAVObject.h"
#include "engine/scene/NiMatrix3.h"
#include "engine/scene/animation/NiAnimation.h"

NI_IMPLEMENT_CLASS(NiRollController, NiFloatController)

NiObject* NiRollController::CreateClone(NiCloneContext& kContext)
{
    NiRollController* pkClone = new NiRollController;
    CopyMembers(pkClone, kContext);
    return pkClone;
}

void NiRollController::AppendDebugLines(DebugLineList& lines) const
{
    NiFloatController::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiRollController"));
}

bool NiRollController::AcceptsTarget(NiObjectNET* pkTarget) const
{
    return DynamicCast<NiAVObject>(pkTarget) != nullptr;
}

void NiRollController::Update(float fTime)
{
    NiAVObject* pkTarget = DynamicCast<NiAVObject>(m_pTarget);
    if (!pkTarget || ShouldSkipUpdate(fTime))
        return;
    Matrix3 kRoll;
    // The key value is an angle and is negated, so 0.5 makes a z rotation of -0.5. The product
    // starts from the current rotation, so turns add up from update to update unless something
    // else sets the rotation in between.
    kRoll.MakeZRotation(-KeyValue());
    pkTarget->SetRotate(Matrix3::Multiply(pkTarget->GetRotate(), kRoll));
}

NI_REGISTER_ANIMATION_LOADER("NiRollController", NiRollController)
