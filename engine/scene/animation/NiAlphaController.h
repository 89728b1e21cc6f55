/*
 * Declares a float controller whose target must be a material: Update writes its alpha,
 * GetTargetFloatValue reads it back, and the stream methods add the old key data link to the base
 * form.
 */
#pragma once
// Animates the alpha of a material.
#include "engine/scene/animation/NiFloatInterpController.h"

class NiAlphaController : public NiFloatInterpController
{
    NI_DECLARE_CLASS()
public:
    NiAlphaController() = default;

    NiObject* CreateClone(NiCloneContext& context) override;
    void LoadFromStream(NiSceneStream& stream) override;
    void LinkFromStream(NiSceneStream& stream) override;
    void AppendDebugLines(DebugLineList& lines) const override;

    void Update(float fTime) override;
    void GetTargetFloatValue(float& fValue) override;
    bool InterpTargetIsCorrectType(NiObjectNET* pkTarget) const override;
};
