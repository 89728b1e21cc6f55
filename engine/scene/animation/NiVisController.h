#pragma once
// Shows and hides an AV object through its app-culled flag.
#include "engine/scene/animation/NiBoolInterpController.h"

class NiVisController : public NiBoolInterpController
{
    NI_DECLARE_CLASS()
public:
    NiVisController() = default;

    NiObject* CreateClone(NiCloneContext& context) override;
    void LoadFromStream(NiSceneStream& stream) override;
    void LinkFromStream(NiSceneStream& stream) override;
    void AppendDebugLines(DebugLineList& lines) const override;

    void Update(float fTime) override;
    // True while the object is not app-culled.
    void GetTargetBoolValue(bool& bValue) override;
    bool InterpTargetIsCorrectType(NiObjectNET* pkTarget) const override;
};
