#pragma once
// Animates the colour (four floats r, g, b, a) of a named NiColorExtraData of its target.
#include "engine/scene/NiColor.h"
#include "engine/scene/animation/NiExtraDataController.h"
#include "engine/scene/animation/NiValueInterpController.h"

class NiBlendColorInterpolator;
class NiColorInterpolator;

class NiColorExtraDataController
    : public NiTValueInterpController<ColorA, NiColorInterpolator, NiBlendColorInterpolator, NiExtraDataController>
{
    NI_DECLARE_CLASS()
public:
    NiColorExtraDataController() = default;
    explicit NiColorExtraDataController(const CQSID& kName) { m_kTargetDataName = kName; }

    NiObject* CreateClone(NiCloneContext& context) override;
    void LoadFromStream(NiSceneStream& stream) override;
    void LinkFromStream(NiSceneStream& stream) override;
    void AppendDebugLines(DebugLineList& lines) const override;

    void Update(float fTime) override;

protected:
    // The extra data's value; left unchanged without the extra data.
    void GetTargetValue(ColorA& kValue) override;
};
