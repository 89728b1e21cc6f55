#pragma once
// Geometry drawn as line segments between vertices of its lines data. Lines
// are lit but never take texture effects.
#include "engine/scene/NiGeometry.h"

class NiLinesData;

class NiLines : public NiGeometry
{
    NI_DECLARE_CLASS()
public:
    explicit NiLines(NiLinesData* pkData = nullptr);
    ~NiLines() override;

    NiObject* CreateClone(NiCloneContext& context) override;
    void LinkFromStream(NiSceneStream& stream) override;
    void AppendDebugLines(DebugLineList& lines) const override;
    void UpdateEffectsDownward(NiEffectSet* pkSet) override;
    void Render(NiRenderer* pkRenderer) override;
};

using NiLinesPtr = RefPtr<NiLines>;
