// Binding a sequence to an actor's scene, adding its items and converting
// older data made of whole controllers.
#include <cstdint>
#include <cstring>

#include "engine/scene/NiAVObject.h"
#include "engine/scene/NiDefaultAVObjectPalette.h"
#include "engine/scene/NiProperty.h"
#include "engine/scene/animation/NiBlendInterpolator.h"
#include "engine/scene/animation/NiControllerManager.h"
#include "engine/scene/animation/NiAnimationText.h"
#include "engine/scene/animation/NiControllerSequence.h"
#include "engine/scene/animation/NiMultiTargetTransformController.h"
#include "engine/scene/animation/NiSequence.h"
#include "engine/scene/animation/NiStringPalette.h"
#include "engine/scene/animation/NiTextKeyExtraData.h"
#include "engine/scene/animation/NiTransformController.h"

namespace
{
// The class name is matched against the controller type text of a tag, so an item counts as a bone
// transform by its tag alone, whatever its interpolator is.
constexpr char TRANSFORM_CONTROLLER[] = "NiTransformController";
// Upper bound for one growth of the item arrays in AddInterpolator. A larger grow-by is cut to it,
// not refused.
constexpr uint32_t MAX_ITEM_GROW_STEP = 1024;

// Puts a controller into the object's chain directly after another (at the
// head when that one is not in the chain) and targets the object.
void PlaceControllerAfter(NiObjectNET* pkObject, NiTimeController* pkAfter, NiTimeController* pkController)
{
    // Detaching and removing the controller below can drop the last reference the chain held on
    // it. This local reference keeps it alive until it is linked in again.
    NiTimeControllerPtr spHold = pkController;
    // The old target has to let go first. Otherwise a controller that moves between objects would
    // still belong to the previous one while it is linked into the new chain.
    if (pkController->GetTarget())
        pkController->SetTarget(nullptr);
    pkObject->RemoveController(pkController);
    bool bFound = false;
    // The chain is searched instead of trusting pkAfter, because linking behind a controller that
    // hangs on another object would put pkController into the wrong chain.
    for (NiTimeController* p = pkObject->GetControllers(); p && !bFound; p = p->GetNext())
        bFound = p == pkAfter;
    if (bFound)
    {
        // The order of these two steps matters: with manager -> A, the new controller first takes
        // A as its next, then the manager points to it, giving manager -> new -> A. The other way
        // round, GetNext would return pkController itself and A would be lost.
        pkController->SetNext(pkAfter->GetNext());
        pkAfter->SetNext(pkController);
    }
    // Already in the chain: the target is set without adding it again.
    pkController->SetTarget(pkObject);
}

// The target of a tag: the object, or its first property of the class name.
NiObjectNET* FindTagTarget(NiAVObject* pkObject, const char* pcPropertyType)
{
    // A null or empty property type means the tag addresses the scene object itself.
    if (!pcPropertyType || !*pcPropertyType)
        return pkObject;
    for (auto* pNode = pkObject->GetPropertyList().GetHeadNode(); pNode; pNode = pNode->m_pNext)
    {
        if (std::strcmp(pNode->m_pElement->GetClassName(), pcPropertyType) == 0)
            return pNode->m_pElement;
    }
    // A property type the object does not carry gives null and not the object, so the caller skips
    // the item instead of driving the wrong target.
    return nullptr;
}

// A controller matches only when both its class name and its key agree with the tag, which tells
// apart several controllers of one class on the same target. The first match in chain order wins.
NiInterpController* FindTagController(NiObjectNET* pkTarget, const char* pcType, const char* pcID)
{
    for (NiTimeController* p = pkTarget->GetControllers(); p; p = p->GetNext())
    {
        NiInterpController* pkInterp = DynamicCast<NiInterpController>(p);
        if (pkInterp && NiSameText(p->GetClassName(), pcType) && NiSameText(pkInterp->GetControllerKey(), pcID))
            return pkInterp;
    }
    return nullptr;
}
} // namespace

// ---------------------------------------------------------------------------
bool NiControllerSequence::BindToManager(NiAVObject* pkRoot)
{
    // Binding runs in two passes. The first gives transform items a slot in the shared controller
    // on the root; the second handles whatever still has no blend interpolator, through a
    // controller on the item's own target. Items that cannot be resolved are skipped, so a true
    // result does not mean that every item is bound.
    NiControllerManager* pkManager = m_pkManager;
    NiDefaultAVObjectPalette* pkPalette = pkManager ? pkManager->GetObjectPalette() : nullptr;
    if (!pkRoot || !pkPalette)
        return false;
    const bool bCumulative = pkManager->GetCumulativeAnimations();
    if (m_pcRootMotionName)
        m_pkRootMotionObject = pkPalette->GetAVObject(m_pcRootMotionName);

    // Every bone of the actor moves through one controller on the root.
    NiMultiTargetTransformController* pkMulti = static_cast<NiMultiTargetTransformController*>(
        pkRoot->GetControllerOfType(&NiMultiTargetTransformController::ms_Type));
    // A controller left on the root by an earlier binding is reused, so the sequences of one actor
    // meet in the same slots. A new one is made only when this sequence has transform items.
    if (!pkMulti)
    {
        uint32_t uiCount = 0;
        for (uint32_t i = 0; i < m_uiItemCapacity; i++)
            uiCount += NiSameTextIgnoringCase(m_pkTargetNames[i].GetCtlrType(), TRANSFORM_CONTROLLER) ? 1 : 0;
        if (uiCount)
        {
            // The constructor takes a 16-bit count, so larger values are capped: a plain cast
            // would turn 70000 into 4464. The count can exceed the slots needed, since items that
            // name the same object share one.
            pkMulti = new NiMultiTargetTransformController((uint16_t)(uiCount < 0xFFFF ? uiCount : 0xFFFF));
            pkMulti->SetManagerControlled(true);
            // Placed behind the manager, the new controller is reached after it on a walk from the
            // head of the chain.
            PlaceControllerAfter(pkRoot, pkManager, pkMulti);
        }
    }
    for (uint32_t i = 0; pkMulti && i < m_uiItemCapacity; i++)
    {
        if (!NiSameText(m_pkTargetNames[i].GetCtlrType(), TRANSFORM_CONTROLLER))
            continue;
        NiAVObject* pkObject = pkPalette->GetAVObject(m_pkTargetNames[i].GetAVObjectName());
        // With cumulative animations the root motion object stays out of the shared controller.
        // Its item keeps a null blender and falls through to the second pass, which asks for an
        // accumulating blend interpolator.
        if (!pkObject || (pkObject == m_pkRootMotionObject && bCumulative))
            continue;
        uint16_t usSlot = NiInterpController::INVALID_INDEX;
        // An object that already has a slot keeps it, so items of several sequences for one bone
        // end up in the same blend interpolator. Only an object not found here is added.
        for (uint16_t s = 0; s < pkMulti->GetInterpolatorCount() && usSlot == NiInterpController::INVALID_INDEX; s++)
        {
            if (pkMulti->GetInterpolatorTarget(s) == pkObject)
                usSlot = s;
        }
        if (usSlot == NiInterpController::INVALID_INDEX)
            usSlot = pkMulti->AddInterpolatorTarget(pkObject);
        if (usSlot == NiInterpController::INVALID_INDEX)
            continue;
        // The bone's own transform controller is detached, because from here on the shared
        // controller drives this object and the two would compete for its transform.
        if (NiTimeController* pkOwn = pkObject->GetControllerOfType(&NiTransformController::ms_Type))
            pkOwn->SetTarget(nullptr);
        NiBlendInterpolator* pkBlender = static_cast<NiBlendInterpolator*>(pkMulti->GetInterpolator(usSlot));
        pkBlender->SetManagerControlled(true);
        m_pkItems[i].m_spController = pkMulti;
        m_pkItems[i].m_pkBlender = pkBlender;
    }

    bool bRetargeted = false;
    for (uint32_t i = 0; i < m_uiItemCapacity; i++)
    {
        InterpItem& kItem = m_pkItems[i];
        const IDTag& kTag = m_pkTargetNames[i];
        // An item that already has a blender, from the first pass or an earlier binding, is left
        // as it is. UnbindControllers has to clear it before this pass will look at it again.
        if (!kItem.m_spInterpolator || kItem.m_pkBlender || !kItem.m_spInterpolator->ResolveTargets(pkPalette))
            continue;
        NiAVObject* pkObject = pkPalette->GetAVObject(kTag.GetAVObjectName());
        if (!pkObject)
            continue;
        NiObjectNET* pkTarget = FindTagTarget(pkObject, kTag.GetPropertyType());
        if (!pkTarget)
            continue;
        NiInterpController* pkController = FindTagController(pkTarget, kTag.GetCtlrType(), kTag.GetCtlrID());
        if (!pkController)
        {
            // Nothing suitable hangs on the target, so the controller the item brought along, by
            // loading or conversion, is moved there. Without one the item stays unbound.
            pkController = kItem.m_spController;
            if (!pkController)
                continue;
            if (pkController->GetTarget() != pkTarget)
            {
                bRetargeted = true;
                // On the root the controller has to come behind the manager in the chain. Other
                // objects need no particular position, so setting the target is enough.
                if (pkTarget == pkRoot)
                    PlaceControllerAfter(pkRoot, pkManager, pkController);
                else
                    pkController->SetTarget(pkTarget);
            }
        }
        // The tag's interpolator ID selects the slot inside the controller, as one controller may
        // drive several values.
        const uint16_t usIndex = pkController->GetInterpolatorIndex(kTag.GetInterpolatorID());
        if (usIndex == NiInterpController::INVALID_INDEX)
            continue;
        NiBlendInterpolator* pkBlender = DynamicCast<NiBlendInterpolator>(pkController->GetInterpolator(usIndex));
        // The slot may still hold a plain interpolator. It is replaced by a blend interpolator,
        // which later bindings find here and share; the clip's own interpolator stays referenced
        // by the item.
        if (!pkBlender)
        {
            const bool bAccumulate = bCumulative && pkObject == m_pkRootMotionObject;
            RefPtr<NiBlendInterpolator> spMade = pkController->CreateBlendInterpolator(usIndex, true, bAccumulate,
                                                                                       0.0f, 2);
            if (!spMade)
                continue;
            // The controller must take the new object before spMade goes out of scope, since the
            // item stores the blender only as a plain pointer.
            pkController->SetInterpolator(spMade, usIndex);
            pkBlender = spMade;
        }
        pkController->SetManagerControlled(true);
        kItem.m_spController = pkController;
        kItem.m_pkBlender = pkBlender;
    }
    // Moved controllers change what has to be updated below the root. The flags are refreshed once
    // after all items, and the values returned in the two locals are not used.
    if (bRetargeted)
    {
        bool bSelective = false;
        bool bRigid = false;
        pkRoot->SetSelectiveUpdateFlags(bSelective, true, bRigid);
    }
    SortItemsByBlender();
    return true;
}

// An insertion sort by address. Blenders at 0x30, null and 0x10 become null, 0x30, 0x10 and then
// null, 0x10, 0x30, so unbound items gather at the front. Item indices obtained before binding,
// such as those from AddInterpolator, may no longer fit afterwards.
void NiControllerSequence::SortItemsByBlender()
{
    // Updates then walk the blend interpolators in memory order; no value
    // depends on it, each blend mixes its own entries.
    for (uint32_t i = 1; i < m_uiItemCapacity; i++)
    {
        // The addresses are compared as integers because ordering pointers to unrelated objects is
        // unspecified in C++. The strict comparison leaves equal blenders in place and ends the
        // inner loop.
        for (uint32_t j = i; j > 0 && (uintptr_t)m_pkItems[j].m_pkBlender < (uintptr_t)m_pkItems[j - 1].m_pkBlender;
             j--)
        {
            InterpItem kItem = m_pkItems[j];
            m_pkItems[j] = m_pkItems[j - 1];
            m_pkItems[j - 1] = kItem;
            // Items and tags are parallel arrays, so each swap has to move both or an item would
            // be bound under another item's names.
            IDTag kTag = m_pkTargetNames[j];
            m_pkTargetNames[j] = m_pkTargetNames[j - 1];
            m_pkTargetNames[j - 1] = kTag;
        }
    }
}

// Both fields are cleared together: the plain blender pointer relies on the controller reference
// to keep its object alive. Interpolators and tags stay, so the sequence can be bound again.
void NiControllerSequence::UnbindControllers()
{
    for (uint32_t i = 0; i < m_uiItemCapacity; i++)
    {
        m_pkItems[i].m_spController = nullptr;
        m_pkItems[i].m_pkBlender = nullptr;
    }
}

// Stores the interpolator in the first item without one and returns its index, or -1 when the
// arrays cannot grow. The controller is left for the caller to set, as ConvertController does.
int32_t NiControllerSequence::AddInterpolator(NiInterpolator* pkInterpolator, const IDTag& kTag)
{
    uint32_t uiIndex = 0;
    while (uiIndex < m_uiItemCapacity && m_pkItems[uiIndex].m_spInterpolator)
        uiIndex++;
    if (uiIndex == m_uiItemCapacity)
    {
        // The grow-by may come from a file: a step past any real sequence's
        // size would wrap the capacity or ask for a huge array.
        const uint32_t uiStep = m_uiItemGrowBy < MAX_ITEM_GROW_STEP ? m_uiItemGrowBy : MAX_ITEM_GROW_STEP;
        // A step of zero makes the capacity fixed. With 12 items and a grow-by of 5000 the step is
        // 1024 and the new capacity 1036.
        if (uiStep == 0 || m_uiItemCapacity > UINT32_MAX - uiStep)
            return -1;
        const uint32_t uiNew = m_uiItemCapacity + uiStep;
        InterpItem* pkItems = NiBlendNewArray<InterpItem>(uiNew);
        IDTag* pkTags = NiBlendNewArray<IDTag>(uiNew);
        for (uint32_t i = 0; i < uiNew; i++)
        {
            if (i < m_uiItemCapacity)
            {
                pkItems[i] = m_pkItems[i];
                pkTags[i] = m_pkTargetNames[i];
            }
            else
                pkTags[i].m_spPalette = m_spNamePalette;
        }
        // The old arrays go only after the copy loop, when the new items hold their own references
        // to the interpolators and controllers.
        FreeItems();
        m_pkItems = pkItems;
        m_pkTargetNames = pkTags;
        m_uiItemCapacity = uiNew;
    }
    m_pkItems[uiIndex].m_spInterpolator = pkInterpolator;
    // Offsets mean something only within the palette they were made for, so palette and offsets
    // are taken over together.
    m_pkTargetNames[uiIndex].m_spPalette = kTag.m_spPalette;
    m_pkTargetNames[uiIndex].CopyOffsets(kTag);
    return (int32_t)uiIndex;
}

// Adds one item for each interpolator of the controller, all under the same target names but with
// different interpolator IDs. False means that it is no interpolator controller or that the arrays
// could not grow; items added before such a stop remain.
bool NiControllerSequence::ConvertController(NiTimeController* pkController, const char* pcTarget)
{
    NiInterpController* pkInterp = DynamicCast<NiInterpController>(pkController);
    if (!pkInterp)
        return false;
    if (!m_spNamePalette)
        m_spNamePalette = new NiStringPalette(PALETTE_BYTES_PER_ITEM);
    // The controller takes over the sequence's timing, so a caller that wants the timing of an old
    // controller must copy it into the sequence before calling this.
    const uint16_t usCycle = m_eCycle == LOOP ? NiTimeController::LOOP : NiTimeController::CLAMP;
    pkInterp->SetCycleType((NiTimeController::CycleType)usCycle);
    pkInterp->SetPlayBackwards(false);
    pkInterp->SetFrequency(m_fFrequency);
    pkInterp->SetPhase(m_fPhase);

    // "object", or "object\nPROP\nproperty class".
    char* pcObject = NiStrDup(pcTarget ? pcTarget : "");
    // "Arm\nPROP\nNiMaterialProperty" is cut into object "Arm" and that property class. Any marker
    // other than PROP, or a missing second break, leaves the property null, so the tag addresses
    // the object itself.
    const char* pcProperty = nullptr;
    if (char* pcBreak = std::strchr(pcObject, '\n'))
    {
        *pcBreak = '\0';
        char* pcMarker = pcBreak + 1;
        if (char* pcSecond = std::strchr(pcMarker, '\n'))
        {
            *pcSecond = '\0';
            if (std::strcmp(pcMarker, "PROP") == 0)
                pcProperty = pcSecond + 1;
        }
    }
    bool bConverted = true;
    for (uint16_t i = 0; i < pkInterp->GetInterpolatorCount() && bConverted; i++)
    {
        NiInterpolator* pkInterpolator = pkInterp->GetInterpolator(i);
        if (!pkInterpolator)
            continue;
        IDTag kTag;
        kTag.SetNames(m_spNamePalette, pcObject, pcProperty, pkInterp->GetClassName(), pkInterp->GetControllerKey(),
                      pkInterp->GetInterpolatorID(i));
        const int32_t iIndex = AddInterpolator(pkInterpolator, kTag);
        if (iIndex < 0)
            bConverted = false;
        else
            m_pkItems[iIndex].m_spController = pkInterp;
    }
    NiContainerFree(pcObject);
    return bConverted;
}

// Builds a sequence from the parts of an old one and returns null for null. The caller takes over
// the new object.
NiControllerSequence* NiControllerSequence::CreateFromOldSequence(NiSequence* pkOld)
{
    if (!pkOld)
        return nullptr;
    const uint32_t uiCount = pkOld->GetTargetCount();
    NiControllerSequence* pkSequence = new NiControllerSequence(pkOld->GetName(), uiCount, uiCount);
    // The first entry with both a target name and a controller supplies cycle, frequency, phase
    // and key times for the whole sequence. This loop must finish before the conversion, which
    // writes the sequence's timing back into the controllers.
    bool bTimingSet = false;
    for (uint32_t i = 0; i < uiCount && !bTimingSet; i++)
    {
        NiTimeController* pkController = pkOld->GetControllerAt(i);
        if (!pkOld->GetTargetName(i) || !pkController)
            continue;
        // The sequence knows clamp and loop here: every old cycle type other than CLAMP becomes
        // LOOP.
        pkSequence->m_eCycle = pkController->GetCycleType() == NiTimeController::CLAMP ? CLAMP : LOOP;
        pkSequence->m_fFrequency = pkController->GetFrequency();
        pkSequence->m_fPhase = pkController->GetPhase();
        pkSequence->SetKeyTimes(pkController->GetBeginKeyTime(), pkController->GetEndKeyTime());
        bTimingSet = true;
    }
    for (uint32_t i = 0; i < uiCount; i++)
        pkSequence->ConvertController(pkOld->GetControllerAt(i), pkOld->GetTargetName(i));
    pkSequence->m_spTextKeyData = pkOld->GetTextKeys();
    return pkSequence;
}
