/*
 * Keeps the sequences of one scene object in numbered slots, with a map from name to slot, and
 * passes each update on to them. A sequence enters through AddSequence, which binds it at once, or
 * through loading and cloning, which adopt it first and bind it in a later pass, when the objects
 * it refers to are in place. Binding looks objects up through the palette, so the palette has to
 * exist before it. The owner pointer ties a sequence to one manager at a time and is cleared when
 * the sequence is removed or the manager goes.
 */
#include "engine/scene/animation/NiControllerManager.h"

#include "engine/scene/NiAVObject.h"
#include "engine/scene/NiDefaultAVObjectPalette.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/animation/NiAnimation.h"
#include "engine/scene/animation/NiControllerSequence.h"

NI_IMPLEMENT_CLASS(NiControllerManager, NiTimeController)

namespace
{
// From this file version on, a link to the palette follows the list of sequences.
constexpr uint32_t VERSION_OBJECT_PALETTE = NiStreamVersion(10, 1, 0, 104);
} // namespace

NiControllerManager::NiControllerManager() = default;

NiControllerManager::NiControllerManager(NiAVObject* pkTarget)
{
    NiTimeController::SetTarget(pkTarget);
    // Made here so that sequences can be bound as soon as the manager exists.
    m_spNamedObjects = new NiDefaultAVObjectPalette;
    m_spNamedObjects->SetScene(pkTarget);
}

NiControllerManager::~NiControllerManager()
{
    // Sequences outliving the manager must not point back at it, nor at the
    // blends of the actor's controllers.
    for (uint32_t i = 0; i < m_kOwnedSequences.GetSize(); i++)
    {
        NiControllerSequence* pkSequence = m_kOwnedSequences.GetAt(i);
        if (!pkSequence || pkSequence->GetOwner() != this)
            continue;
        pkSequence->UnbindControllers();
        pkSequence->SetOwner(nullptr);
    }
}

NiAVObject* NiControllerManager::GetTargetObject() const
{
    // Null when there is no target or it is not a scene object.
    return DynamicCast<NiAVObject>(m_pTarget);
}

bool NiControllerManager::AcceptsTarget(NiObjectNET*) const
{
    return DynamicCast<NiAVObject>(m_pTarget) != nullptr;
}

void NiControllerManager::Update(float fTime)
{
    if (!GetActive())
        return;
    // Each sequence is fetched while the one before it updates.
    const uint32_t uiCount = m_kOwnedSequences.GetSize();
    // The count is taken once, so a sequence put into a new slot during the pass waits for the
    // next update.
    for (uint32_t i = 0; i < uiCount; i++)
    {
        // The test keeps the look-ahead inside the array: with three slots, the pass at i = 2
        // fetches nothing. Prefetching the null of an empty slot does no harm.
        if (i + 1 < uiCount)
            __builtin_prefetch(m_kOwnedSequences.GetAt(i + 1));
        if (NiControllerSequence* pkSequence = m_kOwnedSequences.GetAt(i))
            pkSequence->Update(fTime, true);
    }
}

// ---------------------------------------------------------------------------
void NiControllerManager::Adopt(NiControllerSequence* pkSequence)
{
    // Shared last step of adding, linking and cloning. It neither binds the sequence nor checks
    // for an earlier owner; callers do both where needed.
    pkSequence->SetOwner(this);
    if (!pkSequence->GetAccumRootName() && m_pTarget)
        pkSequence->SetAccumRootName(m_pTarget->GetName());
    const int iIndex = m_kOwnedSequences.AddFirstEmpty(pkSequence);
    // The map holds slot numbers, so an entry is right only while its sequence stays in its slot.
    // A second sequence of the same name takes the entry over: with "walk" in slots 0 and 2, added
    // in that order, the name leads to 2.
    if (iIndex >= 0 && pkSequence->GetName())
        m_kSequenceIndexByName.SetAt(pkSequence->GetName(), (uint32_t)iIndex);
}

bool NiControllerManager::AddSequence(NiControllerSequence* pkSequence)
{
    if (!pkSequence)
        return false;
    // Keeps a sequence nobody else holds alive through the binding. If it is then refused, it is
    // freed on return, so a caller that wants to use it after false needs a reference of its own.
    RefPtr<NiControllerSequence> spHold = pkSequence;
    if (!pkSequence->GetAccumRootName() && m_pTarget)
        pkSequence->SetAccumRootName(m_pTarget->GetName());
    if (pkSequence->GetOwner())
        return false;
    // The owner is set before binding, because the sequence reaches the palette through its
    // manager.
    pkSequence->SetOwner(this);
    if (!pkSequence->BindToManager(GetTargetObject()))
    {
        // Without this the refused sequence would count as owned, and no manager could add it
        // later.
        pkSequence->SetOwner(nullptr);
        return false;
    }
    Adopt(pkSequence);
    return true;
}

NiControllerSequence* NiControllerManager::AddSequenceFromStream(NiSceneStream& stream, uint32_t uiIndex)
{
    // A failed load gives null, which AddSequence refuses, so both failures end in a null result.
    NiControllerSequencePtr spSequence = LoadSequenceFromStream(stream, uiIndex);
    // The stream holds a loaded sequence, the manager a converted one.
    return AddSequence(spSequence) ? spSequence.Get() : nullptr;
}

RefPtr<NiControllerSequence> NiControllerManager::RemoveSequence(NiControllerSequence* pkSequence)
{
    if (!pkSequence)
        return nullptr;
    for (uint32_t i = 0; i < m_kOwnedSequences.GetSize(); i++)
    {
        if (m_kOwnedSequences.GetAt(i) != pkSequence)
            continue;
        // The reference moves from the slot to the result; a caller that ignores the result may
        // thereby free the sequence.
        RefPtr<NiControllerSequence> spRemoved = m_kOwnedSequences.RemoveAt(i);
        // Only the entry that points at this slot goes: a later sequence of
        // the same name keeps its own.
        for (auto* pNode = m_kSequenceIndexByName.GetFirst(); pNode; pNode = m_kSequenceIndexByName.GetNext(pNode))
        {
            // With "walk" in slots 0 and 2 and the entry at 2, removing slot 0 matches nothing,
            // and the name still finds slot 2.
            if (pNode->m_Value == i)
            {
                // The map frees its own key while removing it.
                char* pcKey = NiStrDup(pNode->m_Key);
                m_kSequenceIndexByName.RemoveAt(pcKey);
                NiContainerFree(pcKey);
                // The walk must stop here, as the node it would continue from is gone.
                break;
            }
        }
        spRemoved->UnbindControllers();
        spRemoved->SetOwner(nullptr);
        return spRemoved;
    }
    return nullptr;
}

NiControllerSequence* NiControllerManager::GetSequenceByName(const char* pcName) const
{
    uint32_t uiIndex = 0;
    // A sequence adopted without a name has no entry and cannot be found this way.
    if (!m_kSequenceIndexByName.GetAt(pcName, uiIndex))
        return nullptr;
    return m_kOwnedSequences.GetAt(uiIndex);
}

// ---------------------------------------------------------------------------
void NiControllerManager::LoadFromStream(NiSceneStream& stream)
{
    NiTimeController::LoadFromStream(stream);
    uint8_t ucCumulative = 0;
    stream.ReadU8(ucCumulative);
    m_bAccumulateRootMotion = ucCumulative != 0;
    stream.ReadLinkIDList();
    if (stream.GetFileVersion() >= VERSION_OBJECT_PALETTE)
        stream.ReadLinkID();
}

void NiControllerManager::LinkFromStream(NiSceneStream& stream)
{
    NiTimeController::LinkFromStream(stream);
    const uint32_t uiCount = stream.GetNextLinkCount();
    // Makes the room in one go; Adopt then fills the first empty slot each time, which keeps the
    // file's order.
    m_kOwnedSequences.SetSize(uiCount);
    for (uint32_t i = 0; i < uiCount; i++)
    {
        // The link is taken even when the object turns out unusable; otherwise the palette link
        // after the list would be read from the wrong place.
        NiControllerSequence* pkSequence = DynamicCast<NiControllerSequence>(stream.GetNextLinkedObject());
        // A sequence linked before this manager already names it as owner.
        if (pkSequence && (!pkSequence->GetOwner() || pkSequence->GetOwner() == this))
            Adopt(pkSequence);
    }
    // The same test as in LoadFromStream, so a link is taken only where one was read.
    if (stream.GetFileVersion() >= VERSION_OBJECT_PALETTE)
        m_spNamedObjects = DynamicCast<NiDefaultAVObjectPalette>(stream.GetNextLinkedObject());
}

void NiControllerManager::PostLinkFromStream(NiSceneStream& stream)
{
    NiTimeController::PostLinkFromStream(stream);
    // Older files carry no palette; sequences find their objects through one.
    if (!m_spNamedObjects)
    {
        m_spNamedObjects = new NiDefaultAVObjectPalette;
        m_spNamedObjects->SetScene(GetTargetObject());
    }
    // Binding waits until here because the palette is settled only now. Unlike in AddSequence, a
    // sequence that fails to bind keeps its slot and owner.
    for (uint32_t i = 0; i < m_kOwnedSequences.GetSize(); i++)
    {
        if (NiControllerSequence* pkSequence = m_kOwnedSequences.GetAt(i))
            pkSequence->BindToManager(GetTargetObject());
    }
}

bool NiControllerManager::RegisterForSave(NiSceneStream& stream)
{
    if (!NiTimeController::RegisterForSave(stream))
        return false;
    // What SaveToStream links to, the sequences and the palette, is registered here first.
    for (uint32_t i = 0; i < m_kOwnedSequences.GetSize(); i++)
    {
        if (NiControllerSequence* pkSequence = m_kOwnedSequences.GetAt(i))
            pkSequence->RegisterForSave(stream);
    }
    if (m_spNamedObjects)
        m_spNamedObjects->RegisterForSave(stream);
    return true;
}

void NiControllerManager::SaveToStream(NiSceneStream& stream)
{
    NiTimeController::SaveToStream(stream);
    stream.WriteU8(m_bAccumulateRootMotion ? 1 : 0);
    stream.WriteU32(m_kOwnedSequences.GetSize());
    // Empty slots are written too, so the number of links agrees with the count before them.
    for (uint32_t i = 0; i < m_kOwnedSequences.GetSize(); i++)
        stream.SaveLinkID(m_kOwnedSequences.GetAt(i));
    stream.SaveLinkID(m_spNamedObjects);
}

// ---------------------------------------------------------------------------
NiObject* NiControllerManager::CreateClone(NiCloneContext& context)
{
    NiControllerManager* pkClone = new NiControllerManager;
    CopyMembers(pkClone, context);
    pkClone->m_bAccumulateRootMotion = m_bAccumulateRootMotion;
    // Empty slots are not carried over: sequences in slots 0 and 2 end up in slots 0 and 1 of the
    // clone. Adopt builds the clone's name map anew, so its numbers fit the new slots.
    for (uint32_t i = 0; i < m_kOwnedSequences.GetSize(); i++)
    {
        NiControllerSequence* pkSequence = m_kOwnedSequences.GetAt(i);
        if (!pkSequence)
            continue;
        NiControllerSequence* pkCopy = static_cast<NiControllerSequence*>(pkSequence->CreateClone(context));
        // A copy that already has an owner stays with it. Binding is left to ProcessClone.
        if (!pkCopy->GetOwner())
            pkClone->Adopt(pkCopy);
    }
    if (m_spNamedObjects)
        pkClone->m_spNamedObjects = static_cast<NiDefaultAVObjectPalette*>(m_spNamedObjects->CreateClone(context));
    return pkClone;
}

void NiControllerManager::ProcessClone(NiCloneContext& context)
{
    NiTimeController::ProcessClone(context);
    NiControllerManager* pkClone = static_cast<NiControllerManager*>(context.GetClone(this));
    // Without a clone of its own, the manager is processed in place and binds its own sequences
    // again.
    NiControllerManager* pkBound = pkClone ? pkClone : this;
    // The palette first: binding looks the clone's objects up through it.
    if (m_spNamedObjects)
        m_spNamedObjects->ProcessClone(context);
    for (uint32_t i = 0; i < m_kOwnedSequences.GetSize(); i++)
    {
        NiControllerSequence* pkSequence = m_kOwnedSequences.GetAt(i);
        if (!pkSequence)
            continue;
        pkSequence->ProcessClone(context);
        NiControllerSequence* pkCopy = static_cast<NiControllerSequence*>(context.GetClone(pkSequence));
        NiControllerSequence* pkTarget = pkCopy ? pkCopy : pkSequence;
        // A sequence belonging to another manager is not bound to this one's target.
        if (pkTarget->GetOwner() == pkBound)
            pkTarget->BindToManager(pkBound->GetTargetObject());
    }
    // An object outside the cloned set has no copy, so the original is then shared.
    auto MapObject = [&context](NiObject* pkObject) {
        NiObject* pkCopy = context.GetClone(pkObject);
        return pkCopy ? pkCopy : pkObject;
    };
    if (pkClone && pkClone != this)
    {
        // Cleared first, so that no entry from before remains beside the mapped ones.
        pkClone->m_kExtraObjects.RemoveAll();
        for (uint32_t i = 0; i < m_kExtraObjects.GetSize(); i++)
            pkClone->m_kExtraObjects.SetAt(i, MapObject(m_kExtraObjects.GetAt(i)));
    }
    else
    {
        for (uint32_t i = 0; i < m_kExtraObjects.GetSize(); i++)
            m_kExtraObjects.SetAt(i, MapObject(m_kExtraObjects.GetAt(i)));
    }
}

bool NiControllerManager::IsEqual(const NiObject* pOther) const
{
    if (!NiTimeController::IsEqual(pOther))
        return false;
    // The cast relies on the base comparison having turned down objects of other classes.
    const NiControllerManager* pkOther = static_cast<const NiControllerManager*>(pOther);
    if (m_kOwnedSequences.GetSize() != pkOther->m_kOwnedSequences.GetSize())
        return false;
    for (auto* pNode = m_kSequenceIndexByName.GetFirst(); pNode; pNode = m_kSequenceIndexByName.GetNext(pNode))
    {
        uint32_t uiIndex = 0;
        // Only the presence of the name counts here; the sequences themselves are compared slot by
        // slot below.
        if (!pkOther->m_kSequenceIndexByName.GetAt(pNode->m_Key, uiIndex))
            return false;
    }
    for (uint32_t i = 0; i < m_kOwnedSequences.GetSize(); i++)
    {
        const NiControllerSequence* pkA = m_kOwnedSequences.GetAt(i);
        const NiControllerSequence* pkB = pkOther->m_kOwnedSequences.GetAt(i);
        // Two empty slots are equal, one empty slot against a filled one is not, and IsEqual is
        // called only with both filled.
        if ((!pkA || !pkB) ? pkA != pkB : !pkA->IsEqual(pkB))
            return false;
    }
    return true;
}

NI_REGISTER_ANIMATION_LOADER("NiControllerManager", NiControllerManager)
