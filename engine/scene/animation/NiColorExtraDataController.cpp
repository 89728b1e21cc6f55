/*
 * Animates a colour held in extra data: each update evaluates the interpolator into a local value
 * and writes it to the data only when the evaluation succeeds, while GetTargetValue reads the same
 * data back. For an old key data link in the stream, linking makes a colour interpolator on the
 * linked keys.
 */
#include "engine/scene/animation/NiColorExtraDataController.h"

#include "engine/scene/NiColorExtraData.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/animation/NiAnimation.h"
#include "engine/scene/animation/NiBlendColorInterpolator.h"
#include "engine/scene/animation/NiColorInterpolator.h"
#include "engine/scene/animation/NiValueInterpControllerImpl.h"

template class NiTValueInterpController<ColorA, NiColorInterpolator, NiBlendColorInterpolator, NiExtraDataController>;

NI_IMPLEMENT_CLASS(NiColorExtraDataController, NiExtraDataController)

void NiColorExtraDataController::Update(float fTime)
{
    ColorA kValue(0.0f, 0.0f, 0.0f, 0.0f);
    if (!EvaluateValue(fTime, kValue))
        return;
    // Data of another class fails the cast, and the evaluated colour is then dropped.
    if (NiColorExtraData* pkData = DynamicCast<NiColorExtraData>(m_spTargetData))
        pkData->SetColor(kValue.r, kValue.g, kValue.b, kValue.a);
}

void NiColorExtraDataController::GetTargetValue(ColorA& kValue)
{
    if (NiColorExtraData* pkData = DynamicCast<NiColorExtraData>(m_spTargetData))
        kValue = pkData->GetColor();
}

NiObject* NiColorExtraDataController::CreateClone(NiCloneContext& context)
{
    NiColorExtraDataController* pkClone = new NiColorExtraDataController;
    CopyMembers(pkClone, context);
    return pkClone;
}

void NiColorExtraDataController::LoadFromStream(NiSceneStream& stream)
{
    NiExtraDataController::LoadFromStream(stream);
    // The old link is read after everything the base class reads, and LinkFromStream resolves them
    // in that same order.
    LoadOldKeyDataLink(stream);
}

void NiColorExtraDataController::LinkFromStream(NiSceneStream& stream)
{
    NiExtraDataController::LinkFromStream(stream);
    LinkOldKeyData(stream, NiColorData::ms_Type, &MakeOnKeyData<NiColorInterpolator, NiColorData>);
}

void NiColorExtraDataController::AppendDebugLines(DebugLineList& lines) const
{
    NiExtraDataController::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiColorExtraDataController"));
}

NI_REGISTER_ANIMATION_LOADER("NiColorExtraDataController", NiColorExtraDataController)
