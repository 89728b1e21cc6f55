/*
 * Turns the root object of a very old file into an NiSequence by pairing its controllers, in list
 * order, with its string extra data, sorted by name. The move empties the helper's extra data, so
 * it works once per helper. The sequence comes back as a raw pointer, which the caller must take
 * into a RefPtr, as LoadOldSequence does.
 */
#include "engine/scene/animation/NiSequenceStreamHelper.h"

#include <cstring>

#include "engine/scene/NiExtraData.h"
#include "engine/scene/NiStringExtraData.h"
#include "engine/scene/NiTimeController.h"
#include "engine/scene/animation/NiAnimation.h"
#include "engine/scene/animation/NiSequence.h"
#include "engine/scene/animation/NiTextKeyExtraData.h"
#include "engine/scene/animation/NiTransformController.h"

NI_IMPLEMENT_CLASS(NiSequenceStreamHelper, NiObjectNET)

namespace
{
int NameOrder(const NiExtraData* pkA, const NiExtraData* pkB)
{
    // A missing name compares as an empty string and so sorts first.
    const char* pcA = NiExtraData::GetNameText(pkA->GetName());
    const char* pcB = NiExtraData::GetNameText(pkB->GetName());
    return std::strcmp(pcA ? pcA : "", pcB ? pcB : "");
}
} // namespace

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
            // The sequence takes its reference before the helper gives up its own, so the keys
            // stay alive throughout.
            pkSequence->SetTextKeys(pkKeys);
            RemoveExtraDataAt(i);
            break;
        }
    }
    // Old files chain their extra data; the names given on loading (class
    // and position in the chain) keep the chain's order, the id order not.
    PtrArray<NiStringExtraData> kNames;
    for (uint32_t i = 0; i < GetExtraDataCount(); i++)
    {
        NiStringExtraData* pkName = DynamicCast<NiStringExtraData>(GetExtraDataAt(i));
        if (!pkName)
            continue;
        // Insertion sort: with "a", "c" in place, "b" starts at index 2, "c" moves up from 1 to 2,
        // and "b" lands at 1. Equal names keep their order.
        uint32_t j = kNames.Add(pkName);
        for (; j > 0 && NameOrder(pkName, kNames.GetAt(j - 1)) < 0; j--)
            kNames.SetAt(j, kNames.GetAt(j - 1));
        kNames.SetAt(j, pkName);
    }
    uint32_t uiName = 0;
    NiTimeControllerPtr spController = GetControllers();
    for (; spController && uiName < kNames.GetSize(); uiName++)
    {
        // Fetched before the controller leaves the list, so that the walk can go on.
        NiTimeControllerPtr spNext = spController->GetNext();
        // The target is cleared too: the helper is about to go.
        RemoveController(spController);
        spController->SetTarget(nullptr);
        // Other kinds of controller are dropped, but their name is still added with a null
        // controller.
        const bool bKept = DynamicCast<NiTransformController>(spController) != nullptr;
        pkSequence->AddTarget(bKept ? spController.Get() : nullptr, kNames.GetAt(uiName)->GetValue());
        spController = spNext;
    }
    // Has to come last: kNames holds plain pointers to these objects, and AddTarget has copied
    // their texts by now.
    RemoveAllExtraData();
    return pkSequence;
}

NI_REGISTER_ANIMATION_LOADER("NiSequenceStreamHelper", NiSequenceStreamHelper)
