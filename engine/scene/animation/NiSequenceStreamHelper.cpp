#include "engine/scene/animation/NiSequenceStreamHelper.h"

#include "engine/scene/NiExtraData.h"
#include "engine/scene/NiStringExtraData.h"
#include "engine/scene/NiTimeController.h"
#include "engine/scene/animation/NiAnimation.h"
#include "engine/scene/animation/NiSequence.h"
#include "engine/scene/animation/NiTextKeyExtraData.h"
#include "engine/scene/animation/NiTransformController.h"

NI_IMPLEMENT_CLASS(NiSequenceStreamHelper, NiObjectNET)

NiObject* NiSequenceStreamHelper::CreateClone(NiCloneContext& context)
{
    NiSequenceStreamHelper* pkClone = new NiSequenceStreamHelper;
    CopyMembers(pkClone, context);
    return pkClone;
}

NiSequence* NiSequenceStreamHelper::TakeSequence(const char* pcName)
{
    NiSequence* pkSequence = new NiSequence;
    pkSequence->SetName(pcName ? pcName : GetName());
    for (uint32_t i = 0; i < GetExtraDataCount(); i++)
    {
        if (NiTextKeyExtraData* pkKeys = DynamicCast<NiTextKeyExtraData>(GetExtraDataAt(i)))
        {
            pkSequence->SetTextKeys(pkKeys);
            RemoveExtraDataAt(i);
            break;
        }
    }
    uint32_t uiExtra = 0;
    NiTimeControllerPtr spController = GetControllers();
    while (spController)
    {
        NiStringExtraData* pkName = nullptr;
        while (!pkName && uiExtra < GetExtraDataCount())
            pkName = DynamicCast<NiStringExtraData>(GetExtraDataAt(uiExtra++));
        if (!pkName)
            break;
        NiTimeControllerPtr spNext = spController->GetNext();
        // The target is cleared too: the helper is about to go.
        RemoveController(spController);
        spController->SetTarget(nullptr);
        const bool bKept = DynamicCast<NiTransformController>(spController) != nullptr;
        pkSequence->AddTarget(bKept ? spController.Get() : nullptr, pkName->GetValue());
        spController = spNext;
    }
    RemoveAllExtraData();
    return pkSequence;
}

NI_REGISTER_ANIMATION_LOADER("NiSequenceStreamHelper", NiSequenceStreamHelper)
