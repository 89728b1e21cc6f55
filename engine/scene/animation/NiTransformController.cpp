/*
 * Moves an AV object by writing interpolated translation, rotation and scale into its local
 * transform. Update takes a value from the single interpolator and hands it to ApplyQuatTransform,
 * which skips the parts marked invalid. LocalQuatTransform goes the other way, reading the
 * object's present transform so that the pose methods can create or refresh an interpolator that
 * holds it. The remaining methods choose the blend class, check types and bring in key data from
 * old files.
 */
#include "engine/scene/animation/NiTransformController.h"

#include <cmath>

#include "engine/scene/NiAVObject.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/animation/NiAnimation.h"
#include "engine/scene/animation/NiBlendAccumTransformInterpolator.h"
#include "engine/scene/animation/NiBlendTransformInterpolator.h"
#include "engine/scene/animation/NiTransformInterpolator.h"

NI_IMPLEMENT_CLASS(NiTransformController, NiSingleInterpController)

NiQuatTransform LocalQuatTransform(const NiAVObject& kObject)
{
    Quaternion kRotate;
    // The object keeps its rotation as a matrix while animation values use a quaternion;
    // ApplyQuatTransform converts back.
    kRotate.FromRotation(kObject.GetRotate());
    return NiQuatTransform(kObject.GetTranslate(), kRotate, kObject.GetScale());
}

// ---------------------------------------------------------------------------
void NiTransformController::Update(float fTime)
{
    // The interpolator is used below without a null check, so a true result here has to mean there
    // is one.
    if (!ShouldEvaluate(fTime))
        return;
    NiQuatTransform kValue;
    NiAVObject* pkTarget = DynamicCast<NiAVObject>(m_pTarget);
    // UpdateTransform stands first in the condition, so the interpolator is evaluated even when
    // the target is no AV object; only the write is skipped.
    if (m_spInterpolator->UpdateTransform(m_fLastControllerTime, m_pTarget, kValue) && pkTarget)
        ApplyQuatTransform(*pkTarget, kValue);
}

NiInterpolator* NiTransformController::CreatePoseInterpolator(uint16_t)
{
    NiAVObject* pkTarget = DynamicCast<NiAVObject>(m_pTarget);
    // Without an AV object to read, the pose is whatever a default NiQuatTransform holds.
    return new NiTransformInterpolator(pkTarget ? LocalQuatTransform(*pkTarget) : NiQuatTransform());
}

void NiTransformController::SynchronizePoseInterpolator(NiInterpolator* pkInterpolator, uint16_t)
{
    NiTransformInterpolator* pkPose = DynamicCast<NiTransformInterpolator>(pkInterpolator);
    NiAVObject* pkTarget = DynamicCast<NiAVObject>(m_pTarget);
    // Only a NiTransformInterpolator can take the pose; another kind is left untouched, as is
    // everything when the target is no AV object.
    if (!pkPose || !pkTarget)
        return;
    pkPose->SetPoseTransform(LocalQuatTransform(*pkTarget));
    // Every part is posed, so no channel's keys may override it.
    if (NiTransformData* pkData = pkPose->GetKeyData())
    {
        pkData->GetPosChannel().Clear();
        pkData->GetRotChannel().Clear();
        pkData->GetScaleChannel().Clear();
    }
}

NiBlendInterpolator* NiTransformController::CreateBlendInterpolator(uint16_t, bool bManagerControlled,
                                                                    bool bAccumulate, float fWeightThreshold,
                                                                    uint8_t ucArraySize)
{
    // Accumulation needs its own blend class; both take the same manager flag, weight threshold
    // and array size.
    if (bAccumulate)
        return new NiBlendAccumTransformInterpolator(bManagerControlled, fWeightThreshold, ucArraySize);
    return new NiBlendTransformInterpolator(bManagerControlled, fWeightThreshold, ucArraySize);
}

bool NiTransformController::InterpolatorIsCorrectType(NiInterpolator* pkInterpolator, uint16_t) const
{
    // Asks for the kind of value rather than the class, so different interpolator classes pass as
    // long as they report transforms. Null is refused.
    return pkInterpolator && pkInterpolator->IsTransformValue();
}

bool NiTransformController::InterpTargetIsCorrectType(NiObjectNET* pkTarget) const
{
    return DynamicCast<NiAVObject>(pkTarget) != nullptr;
}

// ---------------------------------------------------------------------------
NiObject* NiTransformController::CreateClone(NiCloneContext& context)
{
    NiTransformController* pkClone = new NiTransformController;
    // This class adds no fields, so the shared copy is enough. A field added later must be copied
    // here too.
    CopyMembers(pkClone, context);
    return pkClone;
}

void NiTransformController::LoadFromStream(NiSceneStream& stream)
{
    NiSingleInterpController::LoadFromStream(stream);
    LoadOldKeyDataLink(stream);
}

void NiTransformController::LinkFromStream(NiSceneStream& stream)
{
    NiSingleInterpController::LinkFromStream(stream);
    // Runs after the base links, so the interpolator made from old key data is set last and is not
    // overwritten by the base pass.
    LinkOldKeyData(stream, NiTransformData::ms_Type, &MakeOnKeyData<NiTransformInterpolator, NiTransformData>);
}

void NiTransformController::AppendDebugLines(DebugLineList& lines) const
{
    NiSingleInterpController::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiTransformController"));
}

// Both stored names create this one class, so the load and link steps above have to serve either.
NI_REGISTER_ANIMATION_LOADER("NiTransformController", NiTransformController)
NI_REGISTER_ANIMATION_LOADER("NiKeyframeController", NiTransformController)
