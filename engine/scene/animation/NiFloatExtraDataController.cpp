/*
 * Evaluates a float at each update and writes it into the extra data that the base class found by
 * name. Reading the target's value goes through the same reference. Loading also handles old key
 * data linked directly to the controller.
 */
#include "engine/scene/animation/NiFloatExtraDataController.h"

#include "engine/scene/NiFloatExtraData.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/animation/NiAnimation.h"
#include "engine/scene/animation/NiBlendFloatInterpolator.h"
#include "engine/scene/animation/NiFloatInterpolator.h"
#include "engine/scene/animation/NiValueInterpControllerImpl.h"

// Shared with the floats controller.
template class NiTValueInterpController<float, NiFloatInterpolator, NiBlendFloatInterpolator, NiExtraDataController>;

NI_IMPLEMENT_CLASS(NiFloatExtraDataController, NiExtraDataController)

void NiFloatExtraDataController::Update(float fTime)
{
    float fValue = 0.0f;
    if (!EvaluateValue(fTime, fValue))
        return;
    // The base class finds extra data by name alone, so it may be of another type; the cast then
    // gives null and the value is dropped.
    if (NiFloatExtraData* pkData = DynamicCast<NiFloatExtraData>(m_spTargetData))
        pkData->SetValue(fValue);
}

void NiFloatExtraDataController::GetTargetValue(float& fValue)
{
    if (NiFloatExtraData* pkData = DynamicCast<NiFloatExtraData>(m_spTargetData))
        fValue = pkData->GetValue();
}

NiObject* NiFloatExtraDataController::CreateClone(NiCloneContext& context)
{
    NiFloatExtraDataController* pkClone = new NiFloatExtraDataController;
    // The extra data itself is not set here; the base's ProcessClone does that.
    CopyMembers(pkClone, context);
    return pkClone;
}

void NiFloatExtraDataController::LoadFromStream(NiSceneStream& stream)
{
    NiExtraDataController::LoadFromStream(stream);
    // Must follow the base class's part, and pairs with LinkOldKeyData in LinkFromStream: both
    // passes have to treat the link alike.
    LoadOldKeyDataLink(stream);
}

void NiFloatExtraDataController::LinkFromStream(NiSceneStream& stream)
{
    NiExtraDataController::LinkFromStream(stream);
    LinkOldKeyData(stream, NiFloatData::ms_Type, &MakeOnKeyData<NiFloatInterpolator, NiFloatData>);
}

void NiFloatExtraDataController::AppendDebugLines(DebugLineList& lines) const
{
    NiExtraDataController::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiFloatExtraDataController"));
}

NI_REGISTER_ANIMATION_LOADER("NiFloatExtraDataController", NiFloatExtraDataController)
