/*
 * Drives an object's app-culled flag from an animated boolean in which true means shown. Update
 * writes the inverse of the value to the flag and GetTargetBoolValue inverts it again on reading,
 * so the two must change together.
 */
#include "engine/scene/animation/NiVisController.h"

#include "engine/scene/NiAVObject.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/animation/NiAnimation.h"
#include "engine/scene/animation/NiBoolInterpolator.h"

NI_IMPLEMENT_CLASS(NiVisController, NiBoolInterpController)

void NiVisController::Update(float fTime)
{
    bool bVisible = false;
    // Without a value for this time the flag keeps its last state.
    if (!EvaluateValue(fTime, bVisible))
        return;
    if (NiAVObject* pkObject = DynamicCast<NiAVObject>(m_pTarget))
        pkObject->SetAppCulled(!bVisible);
}

void NiVisController::GetTargetBoolValue(bool& bValue)
{
    // For a target that is no AV object bValue stays as the caller set it, so callers initialise
    // it.
    if (NiAVObject* pkObject = DynamicCast<NiAVObject>(m_pTarget))
        bValue = !pkObject->GetAppCulled();
}

bool NiVisController::InterpTargetIsCorrectType(NiObjectNET* pkTarget) const
{
    return DynamicCast<NiAVObject>(pkTarget) != nullptr;
}

NiObject* NiVisController::CreateClone(NiCloneContext& context)
{
    NiVisController* pkClone = new NiVisController;
    CopyMembers(pkClone, context);
    return pkClone;
}

void NiVisController::LoadFromStream(NiSceneStream& stream)
{
    NiBoolInterpController::LoadFromStream(stream);
    LoadOldKeyDataLink(stream);
}

void NiVisController::LinkFromStream(NiSceneStream& stream)
{
    NiBoolInterpController::LinkFromStream(stream);
    // The old key data link read in the load pass is resolved here, after the base has linked.
    LinkOldKeyData(stream, NiBoolData::ms_Type, &MakeOnKeyData<NiBoolInterpolator, NiBoolData>);
}

void NiVisController::AppendDebugLines(DebugLineList& lines) const
{
    NiBoolInterpController::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiVisController"));
}

NI_REGISTER_ANIMATION_LOADER("NiVisController", NiVisController)
