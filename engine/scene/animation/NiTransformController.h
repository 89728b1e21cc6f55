#pragma once
// Drives the local transform of one AV object from one transform
// interpolator. Also loaded for "NiKeyframeController", whose old files keep
// the keyframe data in the controller.
#include <cmath>

#include "engine/scene/NiAVObject.h"
#include "engine/scene/animation/NiQuatTransform.h"
#include "engine/scene/animation/NiSingleInterpController.h"

class NiTransformController : public NiSingleInterpController
{
    NI_DECLARE_CLASS()
public:
    NiTransformController() = default;

    NiObject* CreateClone(NiCloneContext& context) override;
    void LoadFromStream(NiSceneStream& stream) override;
    void LinkFromStream(NiSceneStream& stream) override;
    void AppendDebugLines(DebugLineList& lines) const override;

    void Update(float fTime) override;
    bool AffectsTransform() const override { return true; }

    NiInterpolator* CreatePoseInterpolator(uint16_t usIndex) override;
    void SynchronizePoseInterpolator(NiInterpolator* pkInterpolator, uint16_t usIndex) override;
    NiBlendInterpolator* CreateBlendInterpolator(uint16_t usIndex, bool bManagerControlled, bool bAccumulate,
                                                 float fWeightThreshold, uint8_t ucArraySize) override;
    bool InterpolatorIsCorrectType(NiInterpolator* pkInterpolator, uint16_t usIndex) const override;
    bool InterpTargetIsCorrectType(NiObjectNET* pkTarget) const override;
};

// The local transform of an AV object as an animation value (all parts valid).
NiQuatTransform LocalQuatTransform(const NiAVObject& kObject);
// Writes the valid parts into the object's local transform: the rotation as a
// matrix, the scale as its absolute value. Inline: multi-target controllers
// run it for every bone.
inline void ApplyQuatTransform(NiAVObject& kObject, const NiQuatTransform& kValue)
{
    if (kValue.IsTranslateValid())
        kObject.SetTranslate(kValue.m_kTranslate);
    if (kValue.IsRotateValid())
    {
        Matrix3 kRotate;
        kValue.m_kRotate.ToRotation(kRotate);
        kObject.SetRotate(kRotate);
    }
    if (kValue.IsScaleValid())
        kObject.SetScale(std::fabs(kValue.m_fScale));
}
