/*
 * Evaluates a float for the given time and sets it as the alpha of the target material. The stream
 * methods run the base class first and then handle key data that old files link directly from the
 * controller. Loading reads that link, and the later link step resolves it with a maker for a
 * float interpolator.
 */
#include "engine/scene/animation/NiAlphaController.h"

#include "engine/scene/NiMaterialProperty.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/animation/NiAnimation.h"
#include "engine/scene/animation/NiFloatInterpolator.h"

NI_IMPLEMENT_CLASS(NiAlphaController, NiFloatInterpController)

void NiAlphaController::Update(float fTime)
{
    float fValue = 0.0f;
    // Without a value for this time the material keeps its present alpha.
    if (!EvaluateValue(fTime, fValue))
        return;
    if (NiMaterialProperty* pkMaterial = DynamicCast<NiMaterialProperty>(m_pTarget))
        pkMaterial->SetAlpha(fValue);
}

void NiAlphaController::GetTargetFloatValue(float& fValue)
{
    // fValue stays as the caller set it when the target is not a material.
    if (NiMaterialProperty* pkMaterial = DynamicCast<NiMaterialProperty>(m_pTarget))
        fValue = pkMaterial->GetAlpha();
}

bool NiAlphaController::InterpTargetIsCorrectType(NiObjectNET* pkTarget) const
{
    return DynamicCast<NiMaterialProperty>(pkTarget) != nullptr;
}

NiObject* NiAlphaController::CreateClone(NiCloneContext& context)
{
    NiAlphaController* pkClone = new NiAlphaController;
    CopyMembers(pkClone, context);
    return pkClone;
}

void NiAlphaController::LoadFromStream(NiSceneStream& stream)
{
    NiFloatInterpController::LoadFromStream(stream);
    LoadOldKeyDataLink(stream);
}

void NiAlphaController::LinkFromStream(NiSceneStream& stream)
{
    NiFloatInterpController::LinkFromStream(stream);
    LinkOldKeyData(stream, NiFloatData::ms_Type, &MakeOnKeyData<NiFloatInterpolator, NiFloatData>);
}

void NiAlphaController::AppendDebugLines(DebugLineList& lines) const
{
    NiFloatInterpController::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiAlphaController"));
}

NI_REGISTER_ANIMATION_LOADER("NiAlphaController", NiAlphaController)
