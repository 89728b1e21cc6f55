#pragma once
// Animates the float of a named NiFloatExtraData of its target.
#include "engine/scene/animation/NiExtraDataController.h"
#include "engine/scene/animation/NiValueInterpController.h"

class NiBlendFloatInterpolator;
class NiFloatInterpolator;

class NiFloatExtraDataController
    : public NiTValueInterpController<float, NiFloatInterpolator, NiBlendFloatInterpolator, NiExtraDataController>
{
    NI_DECLARE_CLASS()
public:
    NiFloatExtraDataController() = default;
    explicit NiFloatExtraDataController(const CQSID& kName) { m_kTargetDataName = kName; }

    NiObject* CreateClone(NiCloneContext& context) override;
    void LoadFromStream(NiSceneStream& stream) override;
    void LinkFromStream(NiSceneStream& stream) override;
    void AppendDebugLines(DebugLineList& lines) const override;

    void Update(float fTime) override;

protected:
    // The extra data's value; left unchanged without the extra data.
    void GetTargetValue(float& kValue) override;
};
