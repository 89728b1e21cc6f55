/*
 * Transfers parts of one scene object to another, either sharing the reference-counted objects or
 * cloning them. The three copies are independent of each other and do nothing when either object
 * is null.
 */
#include "library/scenegraph/SceneCopy.h"

#include "engine/scene/NiExtraData.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiProperty.h"

void CopyProperties(NiAVObject* pkTarget, const NiAVObject* pkSource, bool bClone)
{
    // Copying onto itself would attach to the very list being walked.
    if (!pkTarget || !pkSource || pkTarget == pkSource)
        return;
    // Attaching puts a property at the head, so the source is read from its
    // tail to keep its order.
    for (auto* pkNode = pkSource->GetPropertyList().GetTailNode(); pkNode; pkNode = pkNode->m_pPrev)
    {
        NiProperty* pkProperty = pkNode->m_pElement;
        if (!pkProperty)
            continue;
        // For a source list A, B, C the calls attach C, B, A, which leaves A at the head.
        // Properties the target already has are not removed here.
        if (bClone)
            pkTarget->AttachProperty(static_cast<NiProperty*>(pkProperty->Clone()));
        else
            pkTarget->AttachProperty(pkProperty);
    }
}

void CopyExtraData(NiObjectNET* pkTarget, const NiObjectNET* pkSource, bool bClone)
{
    if (!pkTarget || !pkSource || pkTarget == pkSource)
        return;
    for (uint32_t i = 0; i < pkSource->GetExtraDataCount(); i++)
    {
        NiExtraData* pkExtra = pkSource->GetExtraDataAt(i);
        // The smart pointer holds a fresh clone until the target has taken it.
        RefPtr<NiExtraData> spCopy = bClone ? static_cast<NiExtraData*>(pkExtra->Clone()) : pkExtra;
        // The old entry must go before the insert, or the new datum would meet its own name.
        pkTarget->RemoveExtraData(spCopy->GetName());
        pkTarget->InsertExtraData(spCopy);
    }
}

void CopyTransforms(NiAVObject* pkTarget, const NiAVObject* pkSource)
{
    if (!pkTarget || !pkSource)
        return;
    pkTarget->SetRotate(pkSource->GetRotate());
    pkTarget->SetTranslate(pkSource->GetTranslate());
    pkTarget->SetScale(pkSource->GetScale());
    NiNode* pkTargetNode = DynamicCast<NiNode>(pkTarget);
    const NiNode* pkSourceNode = DynamicCast<NiNode>(pkSource);
    if (!pkTargetNode || !pkSourceNode)
        return;
    const uint32_t uiCount = pkSourceNode->GetArrayCount();
    // Children pair up by slot, not by name; surplus slots on either side are left alone, and an
    // empty slot ends in the null test above.
    for (uint32_t i = 0; i < uiCount && i < pkTargetNode->GetArrayCount(); i++)
        CopyTransforms(pkTargetNode->GetAt(i), pkSourceNode->GetAt(i));
}
