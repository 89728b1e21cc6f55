// The stream records of a sequence at each file version, its clone and its
// comparison.
#include <cstring>

#include "engine/scene/NiAVObject.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/animation/NiAnimation.h"
#include "engine/scene/animation/NiBlendInterpolator.h"
#include "engine/scene/animation/NiControllerManager.h"
#include "engine/scene/animation/NiAnimationText.h"
#include "engine/scene/animation/NiControllerSequence.h"
#include "engine/scene/animation/NiInterpController.h"
#include "engine/scene/animation/NiSequence.h"
#include "engine/scene/animation/NiStringPalette.h"
#include "engine/scene/animation/NiTextKeyExtraData.h"

namespace
{
// Below this version an item is a target text and a whole controller, which are read by
// LoadOldItems and converted after linking. From it on, items store interpolators.
constexpr uint32_t VERSION_INTERPOLATORS = NiStreamVersion(10, 1, 0, 104);
// This is the last version that has the extra item values, so it is compared with <=, while the
// neighbouring constants name the first version of a change.
constexpr uint32_t VERSION_LAST_ITEM_VALUES = NiStreamVersion(10, 1, 0, 110);
constexpr uint32_t VERSION_TAG_PALETTE = NiStreamVersion(10, 1, 0, 113);
constexpr uint32_t VERSION_NO_RANGE_BYTE = NiStreamVersion(10, 1, 0, 107);
// Files below this hold no sequence object of this class, and LoadSequenceFromStream builds one
// from an old sequence instead.
constexpr uint32_t VERSION_CONTROLLER_SEQUENCE = NiStreamVersion(5, 0, 0, 0);

// The fewest bytes one item takes in a record of the version.
uint32_t ItemBytes(uint32_t uiVersion)
{
    uint32_t uiBytes = 8;
    if (uiVersion <= VERSION_LAST_ITEM_VALUES)
        uiBytes += 5;
    uiBytes += uiVersion >= VERSION_TAG_PALETTE ? 24 : 20;
    return uiBytes;
}

// Callers name T explicitly, because deduction cannot see through a RefPtr to the pointer it
// converts to.
template <class T> bool BothAbsentOrEqual(const T* a, const T* b)
{
    // With at least one side null, the pointers are equal only when both are.
    if (!a || !b)
        return a == b;
    return a->IsEqual(b);
}

} // namespace

// ---------------------------------------------------------------------------
void NiControllerSequence::LoadFromStream(NiSceneStream& stream)
{
    // The link IDs read here and in LoadItemsCurrent are resolved later by LinkFromStream, which
    // takes them in the same order: those of the items, then text keys, manager and, for newer
    // files, the name palette. A read added or moved here needs the same change there.
    NiObject::LoadFromStream(stream);
    const uint32_t uiVersion = stream.GetFileVersion();
    if (uiVersion < VERSION_INTERPOLATORS)
    {
        LoadOldItems(stream);
        return;
    }
    // ReadString replaces the pointer, so a name from before the load has to be released first.
    // The root motion name below is handled alike.
    NiContainerFree(m_pcName);
    stream.ReadString(m_pcName);
    uint32_t uiCount = 0;
    if (!stream.ReadCount(uiCount, ItemBytes(uiVersion)))
        return;
    // The value is taken from the file as it is; AddInterpolator limits it when it is used.
    stream.ReadU32(m_uiItemGrowBy);
    LoadItemsCurrent(stream, uiCount);
    stream.ReadFloat(m_fSequenceWeight);
    stream.ReadLinkID();
    stream.ReadU32(m_eCycle);
    stream.ReadFloat(m_fFrequency);
    stream.ReadFloat(m_fPhase);
    stream.ReadFloat(m_fFirstKeyTime);
    stream.ReadFloat(m_fFinalKeyTime);
    if (uiVersion < VERSION_NO_RANGE_BYTE)
    {
        uint8_t ucDiscarded = 0;
        stream.ReadU8(ucDiscarded);
    }
    stream.ReadLinkID();
    NiContainerFree(m_pcRootMotionName);
    stream.ReadString(m_pcRootMotionName);
    if (uiVersion >= VERSION_TAG_PALETTE)
        stream.ReadLinkID();
}

void NiControllerSequence::LoadItemsCurrent(NiSceneStream& stream, uint32_t uiCount)
{
    const uint32_t uiVersion = stream.GetFileVersion();
    // Names read as texts go into a palette made for this load.
    if (uiVersion < VERSION_TAG_PALETTE)
        m_spNamePalette = new NiStringPalette((uint32_t)((uint64_t)uiCount * PALETTE_BYTES_PER_ITEM));
    // The arrays must have their final size before the loop, which fills tags by index, and before
    // the link pass, which runs over the item capacity.
    AllocateItems(uiCount);
    for (uint32_t i = 0; i < uiCount && !stream.GetReader().HasFailed(); i++)
    {
        stream.ReadLinkID();
        stream.ReadLinkID();
        // These two values have no counterpart in an item, but they must be consumed to reach the
        // names.
        if (uiVersion <= VERSION_LAST_ITEM_VALUES)
        {
            uint32_t uiDiscarded = 0;
            uint8_t ucDiscarded = 0;
            stream.ReadU32(uiDiscarded);
            stream.ReadU8(ucDiscarded);
        }
        IDTag& kTag = m_pkTargetNames[i];
        if (uiVersion >= VERSION_TAG_PALETTE)
        {
            // Newer files store the names as offsets. The palette they point into is itself a
            // link, so the tag's names cannot be read until LinkFromStream has set it.
            stream.ReadLinkID();
            stream.ReadU32(kTag.m_uiAVObjectNameOffset);
            stream.ReadU32(kTag.m_uiPropertyTypeOffset);
            stream.ReadU32(kTag.m_uiCtlrTypeOffset);
            stream.ReadU32(kTag.m_uiCtlrIDOffset);
            stream.ReadU32(kTag.m_uiInterpolatorIDOffset);
            continue;
        }
        // The texts come in the order SetNames expects: object, property type, controller type,
        // controller ID, interpolator ID. They are temporary copies, freed once they are in the
        // palette.
        char* apcNames[5] = {};
        for (char*& pcName : apcNames)
            stream.ReadString(pcName);
        kTag.SetNames(m_spNamePalette, apcNames[0], apcNames[1], apcNames[2], apcNames[3], apcNames[4]);
        for (char* pcName : apcNames)
            NiContainerFree(pcName);
    }
}

// Each path through this method pushes exactly one link count, since LinkFromStream takes one for
// every old record. The target texts wait in the object name field of the tags, line breaks
// included, until ConvertOldItems splits them.
void NiControllerSequence::LoadOldItems(NiSceneStream& stream)
{
    NiContainerFree(m_pcName);
    stream.ReadString(m_pcName);
    NiContainerFree(m_pcRootMotionName);
    stream.ReadString(m_pcRootMotionName);
    stream.ReadLinkID();
    uint32_t uiCount = 0;
    // A target text (at least its length) and a controller link per item.
    if (!stream.ReadCount(uiCount, 8))
    {
        stream.PushLinkCount(0);
        return;
    }
    // Old records have no grow-by. It must not be zero, because one old controller can yield
    // several items: with 3 items filled, a fourth interpolator raises the capacity to 15.
    m_uiItemGrowBy = 12;
    m_spNamePalette = new NiStringPalette((uint32_t)((uint64_t)uiCount * PALETTE_BYTES_PER_ITEM));
    AllocateItems(uiCount);
    uint32_t uiRead = 0;
    for (; uiRead < uiCount && !stream.GetReader().HasFailed(); uiRead++)
    {
        char* pcTarget = nullptr;
        stream.ReadString(pcTarget);
        m_pkTargetNames[uiRead].m_uiAVObjectNameOffset = m_spNamePalette->AppendString(pcTarget);
        NiContainerFree(pcTarget);
        stream.ReadLinkID();
    }
    // Counting the passes of the loop, not the announced items, matches the number of link IDs
    // read. If reading fails within the second of five items, 2 is pushed.
    stream.PushLinkCount(uiRead);
}

void NiControllerSequence::LinkFromStream(NiSceneStream& stream)
{
    NiObject::LinkFromStream(stream);
    const uint32_t uiVersion = stream.GetFileVersion();
    if (uiVersion < VERSION_INTERPOLATORS)
    {
        // In old records the text keys link comes before the controllers, the reverse of the newer
        // layout.
        m_spTextKeyData = DynamicCast<NiTextKeyExtraData>(stream.GetNextLinkedObject());
        const uint32_t uiCount = stream.GetNextLinkCount();
        // An array from an earlier load is released first. The new one holds references, which
        // keep the controllers alive until the conversion.
        NiBlendDeleteArray(m_pspOldControllers, m_uiOldControllerCount);
        m_pspOldControllers = NiBlendNewArray<RefPtr<NiTimeController>>(uiCount);
        m_uiOldControllerCount = uiCount;
        for (uint32_t i = 0; i < uiCount; i++)
            m_pspOldControllers[i] = DynamicCast<NiTimeController>(stream.GetNextLinkedObject());
        return;
    }
    // Links are taken in the link pass whatever their order in the file.
    for (uint32_t i = 0; i < m_uiItemCapacity; i++)
    {
        m_pkItems[i].m_spInterpolator = DynamicCast<NiInterpolator>(stream.GetNextLinkedObject());
        m_pkItems[i].m_spController = DynamicCast<NiInterpController>(stream.GetNextLinkedObject());
        // The condition has to agree with the one in LoadItemsCurrent. Taking a link that was
        // never read would shift all later ones to the wrong fields.
        if (uiVersion >= VERSION_TAG_PALETTE)
            m_pkTargetNames[i].m_spPalette = DynamicCast<NiStringPalette>(stream.GetNextLinkedObject());
    }
    m_spTextKeyData = DynamicCast<NiTextKeyExtraData>(stream.GetNextLinkedObject());
    m_pkManager = DynamicCast<NiControllerManager>(stream.GetNextLinkedObject());
    if (uiVersion >= VERSION_TAG_PALETTE)
        m_spNamePalette = DynamicCast<NiStringPalette>(stream.GetNextLinkedObject());
}

void NiControllerSequence::PostLinkFromStream(NiSceneStream& stream)
{
    NiObject::PostLinkFromStream(stream);
    // The conversion reads times and interpolators from the controllers, so it has to wait until
    // the link pass has connected the loaded objects.
    if (stream.GetFileVersion() < VERSION_INTERPOLATORS)
        ConvertOldItems();
}

void NiControllerSequence::ConvertOldItems()
{
    // Texts and controllers are counted separately, by item capacity and by links, so only indices
    // present in both are used.
    const uint32_t uiCount = m_uiOldControllerCount < m_uiItemCapacity ? m_uiOldControllerCount : m_uiItemCapacity;
    // The key range spans all controllers: 0.5 to 2 and 1 to 4 give 0.5 to 4. The start values are
    // inverted so that the first usable range replaces both.
    float fBegin = FLT_MAX;
    float fEnd = -FLT_MAX;
    for (uint32_t i = 0; i < uiCount; i++)
    {
        const NiTimeController* pkController = m_pspOldControllers[i];
        // A controller whose begin lies after its end has no usable range and would distort the
        // total. It is still converted further down.
        if (!pkController || pkController->GetBeginKeyTime() > pkController->GetEndKeyTime())
            continue;
        if (pkController->GetBeginKeyTime() < fBegin)
            fBegin = pkController->GetBeginKeyTime();
        if (pkController->GetEndKeyTime() > fEnd)
            fEnd = pkController->GetEndKeyTime();
    }
    // Still inverted means that no controller had a usable range, and the sequence gets an empty
    // one at zero.
    if (fBegin > fEnd)
        fBegin = fEnd = 0.0f;
    SetKeyTimes(fBegin, fEnd);

    // The texts and controllers leave their items before the conversion
    // fills the items anew.
    char** ppcTargets = static_cast<char**>(NiContainerAlloc(sizeof(char*) * (uiCount ? uiCount : 1)));
    // The array moves into locals, so the member is already empty while the items are rebuilt, and
    // the references are released at the end of this method.
    RefPtr<NiTimeController>* pspControllers = m_pspOldControllers;
    const uint32_t uiControllers = m_uiOldControllerCount;
    m_pspOldControllers = nullptr;
    m_uiOldControllerCount = 0;
    for (uint32_t i = 0; i < uiCount; i++)
        ppcTargets[i] = NiStrDup(m_pkTargetNames[i].GetAVObjectName());
    // ConvertController looks for items without an interpolator, so it needs fresh ones. The
    // capacity stays the same and grows only if the controllers hold more interpolators than that.
    AllocateItems(m_uiItemCapacity);
    bool bTimingSet = false;
    for (uint32_t i = 0; i < uiCount; i++)
    {
        NiTimeController* pkController = pspControllers[i];
        // The first controller present sets the sequence's timing. This must come before its
        // conversion, which overwrites the controller's cycle, frequency and phase with those of
        // the sequence.
        if (pkController && !bTimingSet)
        {
            m_eCycle = pkController->GetCycleType() == NiTimeController::CLAMP ? CLAMP : LOOP;
            m_fFrequency = pkController->GetFrequency();
            m_fPhase = pkController->GetPhase();
            bTimingSet = true;
        }
        if (pkController)
            ConvertController(pkController, ppcTargets[i]);
        NiContainerFree(ppcTargets[i]);
    }
    NiContainerFree(ppcTargets);
    NiBlendDeleteArray(pspControllers, uiControllers);
}

// A false result of the base class ends the method before any referenced object is registered. The
// manager is not registered here, so saving a sequence does not pull in its owner by this route.
bool NiControllerSequence::RegisterForSave(NiSceneStream& stream)
{
    if (!NiObject::RegisterForSave(stream))
        return false;
    for (uint32_t i = 0; i < m_uiItemCapacity; i++)
    {
        if (m_pkItems[i].m_spInterpolator)
            m_pkItems[i].m_spInterpolator->RegisterForSave(stream);
        if (m_pkItems[i].m_spController)
            m_pkItems[i].m_spController->RegisterForSave(stream);
        if (m_pkTargetNames[i].m_spPalette)
            m_pkTargetNames[i].m_spPalette->RegisterForSave(stream);
    }
    if (m_spTextKeyData)
        m_spTextKeyData->RegisterForSave(stream);
    if (m_spNamePalette)
        m_spNamePalette->RegisterForSave(stream);
    return true;
}

// Writes only the newest layout, with tag palettes and without the extra item values or the range
// byte. The order must stay that of LoadFromStream and LoadItemsCurrent.
void NiControllerSequence::SaveToStream(NiSceneStream& stream)
{
    NiObject::SaveToStream(stream);
    stream.WriteString(m_pcName);
    // The capacity is written as the count, so empty items are saved too and keep their places.
    stream.WriteU32(m_uiItemCapacity);
    stream.WriteU32(m_uiItemGrowBy);
    for (uint32_t i = 0; i < m_uiItemCapacity; i++)
    {
        const IDTag& kTag = m_pkTargetNames[i];
        stream.SaveLinkID(m_pkItems[i].m_spInterpolator);
        stream.SaveLinkID(m_pkItems[i].m_spController);
        stream.SaveLinkID(kTag.m_spPalette);
        stream.WriteU32(kTag.m_uiAVObjectNameOffset);
        stream.WriteU32(kTag.m_uiPropertyTypeOffset);
        stream.WriteU32(kTag.m_uiCtlrTypeOffset);
        stream.WriteU32(kTag.m_uiCtlrIDOffset);
        stream.WriteU32(kTag.m_uiInterpolatorIDOffset);
    }
    stream.WriteFloat(m_fSequenceWeight);
    stream.SaveLinkID(m_spTextKeyData);
    stream.WriteU32(m_eCycle);
    stream.WriteFloat(m_fFrequency);
    stream.WriteFloat(m_fPhase);
    stream.WriteFloat(m_fFirstKeyTime);
    stream.WriteFloat(m_fFinalKeyTime);
    stream.SaveLinkID(m_pkManager);
    stream.WriteString(m_pcRootMotionName);
    stream.SaveLinkID(m_spNamePalette);
}

// ---------------------------------------------------------------------------
NiObject* NiControllerSequence::CreateClone(NiCloneContext& context)
{
    NiControllerSequence* pkClone = new NiControllerSequence;
    // The clone is entered before anything it refers to is cloned, so a reference back to this
    // sequence finds it, as does ProcessClone later.
    context.m_CloneMap.SetAt(this, pkClone);
    pkClone->SetName(m_pcName);
    // The palette is shared and not copied, which is why the tags below can take over plain
    // offsets.
    pkClone->m_spNamePalette = m_spNamePalette;
    pkClone->m_uiItemGrowBy = m_uiItemGrowBy;
    pkClone->AllocateItems(m_uiItemCapacity);
    for (uint32_t i = 0; i < m_uiItemCapacity; i++)
    {
        const InterpItem& kItem = m_pkItems[i];
        InterpItem& kCopy = pkClone->m_pkItems[i];
        // A playing bound clip takes its interpolators from the clones of
        // its blend interpolators' entries (ProcessClone).
        if (!m_pkManager || m_eState == INACTIVE)
        {
            if (kItem.m_spInterpolator)
                kCopy.m_spInterpolator = static_cast<NiInterpolator*>(kItem.m_spInterpolator->CreateClone(context));
        }
        // A sequence without a manager clones its controllers along with it. Under a manager they
        // belong to the scene: an active clone gets them in ProcessClone, an inactive one leaves
        // this method without any.
        if (!m_pkManager)
        {
            if (kItem.m_spController)
                kCopy.m_spController = static_cast<NiInterpController*>(kItem.m_spController->CreateClone(context));
        }
        else
            kCopy.m_ucBlendSlot = kItem.m_ucBlendSlot;
        pkClone->m_pkTargetNames[i].m_spPalette = m_pkTargetNames[i].m_spPalette;
        pkClone->m_pkTargetNames[i].CopyOffsets(m_pkTargetNames[i]);
    }
    pkClone->m_fSequenceWeight = m_fSequenceWeight;
    pkClone->m_spTextKeyData = m_spTextKeyData;
    pkClone->m_eCycle = m_eCycle;
    pkClone->m_fFrequency = m_fFrequency;
    pkClone->m_fPhase = m_fPhase;
    pkClone->m_fFirstKeyTime = m_fFirstKeyTime;
    pkClone->m_fFinalKeyTime = m_fFinalKeyTime;
    pkClone->SetAccumRootName(m_pcRootMotionName);
    // An inactive or unmanaged source leaves the clone with the play state its constructor gave
    // it.
    if (m_pkManager && m_eState != INACTIVE)
    {
        // The clone plays on where the source plays.
        pkClone->m_eState = m_eState;
        pkClone->m_fOffset = m_fOffset;
        pkClone->m_fEaseStartTime = m_fEaseStartTime;
        pkClone->m_fEaseEndTime = m_fEaseEndTime;
        pkClone->m_fHeldTime = m_fHeldTime;
        pkClone->m_fLastTime = m_fLastTime;
        pkClone->m_fLastUnwrappedTime = m_fLastUnwrappedTime;
        pkClone->m_fLastKeyTime = m_fLastKeyTime;
    }
    return pkClone;
}

void NiControllerSequence::ProcessClone(NiCloneContext& context)
{
    NiObject::ProcessClone(context);
    NiControllerSequence* pkClone = static_cast<NiControllerSequence*>(context.GetClone(this));
    // This is the exact opposite of the condition under which CreateClone copies interpolators, so
    // each item gets its interpolator in one of the two places.
    const bool bBoundActive = m_pkManager && m_eState != INACTIVE;
    for (uint32_t i = 0; i < m_uiItemCapacity; i++)
    {
        const InterpItem& kItem = m_pkItems[i];
        if (bBoundActive && pkClone)
        {
            InterpItem& kCopy = pkClone->m_pkItems[i];
            // CloneOrSelf gives the clone where one was made and otherwise the original, so a
            // sequence cloned without its scene keeps pointing at the source's objects.
            kCopy.m_spController = context.CloneOrSelf(kItem.m_spController.Get());
            kCopy.m_pkBlender = context.CloneOrSelf(kItem.m_pkBlender);
            kCopy.m_spInterpolator = context.CloneOrSelf(kItem.m_spInterpolator.Get());
            // An entry is added only to a blend interpolator that was really cloned. If the clone
            // shares the source's blender, the source's entry is already in it.
            if (!kCopy.m_pkBlender || kCopy.m_pkBlender == kItem.m_pkBlender || !kItem.m_spInterpolator ||
                kItem.m_ucBlendSlot == INVALID_SLOT)
                continue;
            // A cloned blend holds none of the sequences' entries: the clone
            // enters its own copy of the interpolator with the source's
            // weight, priority and ease.
            if (kCopy.m_spInterpolator == kItem.m_spInterpolator)
            {
                kCopy.m_spInterpolator = static_cast<NiInterpolator*>(kItem.m_spInterpolator->CreateClone(context));
                // This interpolator was cloned only just now, so its own second step is run here.
                kItem.m_spInterpolator->ProcessClone(context);
            }
            const NiBlendInterpolator::BlendItem& kEntry = kItem.m_pkBlender->GetItem(kItem.m_ucBlendSlot);
            // The slot number comes from the new blender and replaces the one copied in
            // CreateClone, as entries may land in different places there.
            kCopy.m_ucBlendSlot = kCopy.m_pkBlender->AddInterpolator(kCopy.m_spInterpolator, kEntry.m_fWeight,
                                                                     kEntry.m_cEntryPriority, kEntry.m_fEaseFactor);
            continue;
        }
        // Several items can share one controller or interpolator. The check keeps its second step
        // from running more than once.
        if (kItem.m_spInterpolator && !context.IsProcessed(kItem.m_spInterpolator))
            kItem.m_spInterpolator->ProcessClone(context);
        if (kItem.m_spController && !m_pkManager && !context.IsProcessed(kItem.m_spController))
            kItem.m_spController->ProcessClone(context);
    }
    if (!pkClone || pkClone == this)
        return;
    // These are plain links to other objects, resolved only in this second step, when their clones
    // exist if they were part of the operation.
    pkClone->m_pkManager = context.CloneOrSelf(m_pkManager);
    pkClone->m_pkSyncPartner = context.CloneOrSelf(m_pkSyncPartner);
    pkClone->m_pkRootMotionObject = context.CloneOrSelf(m_pkRootMotionObject);
}

// Compares the stored data, not the play state: offsets, ease times and last times do not count.
// Items are compared index by index, so the same items in another order are unequal.
bool NiControllerSequence::IsEqual(const NiObject* pOther) const
{
    if (!NiObject::IsEqual(pOther))
        return false;
    const NiControllerSequence* pkOther = static_cast<const NiControllerSequence*>(pOther);
    if (!NiSameText(m_pcName, pkOther->m_pcName) || m_uiItemCapacity != pkOther->m_uiItemCapacity ||
        m_uiItemGrowBy != pkOther->m_uiItemGrowBy)
        return false;
    for (uint32_t i = 0; i < m_uiItemCapacity; i++)
    {
        const InterpItem& kA = m_pkItems[i];
        const InterpItem& kB = pkOther->m_pkItems[i];
        if (!BothAbsentOrEqual<NiInterpolator>(kA.m_spInterpolator, kB.m_spInterpolator) ||
            !BothAbsentOrEqual<NiInterpController>(kA.m_spController, kB.m_spController) ||
            !m_pkTargetNames[i].SameAs(pkOther->m_pkTargetNames[i]))
            return false;
    }
    // The floats are compared exactly, without a tolerance.
    return m_fSequenceWeight == pkOther->m_fSequenceWeight &&
           BothAbsentOrEqual<NiTextKeyExtraData>(m_spTextKeyData, pkOther->m_spTextKeyData) &&
           m_eCycle == pkOther->m_eCycle && m_fFrequency == pkOther->m_fFrequency &&
           m_fPhase == pkOther->m_fPhase && m_fFirstKeyTime == pkOther->m_fFirstKeyTime &&
           m_fFinalKeyTime == pkOther->m_fFinalKeyTime &&
           // Owners only by presence: an owner compares its sequences.
           (m_pkManager == nullptr) == (pkOther->m_pkManager == nullptr) &&
           NiSameText(m_pcRootMotionName, pkOther->m_pcRootMotionName) &&
           BothAbsentOrEqual<NiStringPalette>(m_spNamePalette, pkOther->m_spNamePalette);
}

// ---------------------------------------------------------------------------
NiControllerSequencePtr LoadSequenceFromStream(NiSceneStream& stream, uint32_t uiIndex)
{
    // An index past the last top object gives null, as does an object of another class in the
    // branch below.
    if (uiIndex >= stream.GetTopObjectCount())
        return nullptr;
    if (stream.GetFileVersion() >= VERSION_CONTROLLER_SEQUENCE)
        return DynamicCast<NiControllerSequence>(stream.GetObjectAt(uiIndex));
    // The reference holds the old sequence while it is converted and releases it on return. If
    // none could be loaded, CreateFromOldSequence passes the null on.
    RefPtr<NiSequence> spOld = LoadOldSequence(stream, uiIndex, nullptr);
    return NiControllerSequence::CreateFromOldSequence(spOld);
}

NI_REGISTER_ANIMATION_LOADER("NiControllerSequence", NiControllerSequence)
