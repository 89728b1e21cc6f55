#pragma once
// Rolls an AV object about its local z axis by float keys, on top of the
// rotation it has at each update.
#include "engine/scene/animation/NiFloatController.h"

class NiRollController : public NiFloatController
{
    NI_DECLARE_CLASS()
public:
    NiRollController() = default;

    NiObject* CreateClone(NiCloneContext& kContext) override;
    void AppendDebugLines(DebugLineList& lines) const override;

    void Update(float fTime) override;
    bool AffectsTransform() const override { return true; }
    bool AcceptsTarget(NiObjectNET* pkTarget) const override;
};
