/*
 * Moves many scene objects from one controller by keeping two parallel arrays, blends and target
 * pointers, indexed by slot. An update walks the slots, asks the blend for a transform and applies
 * it to the object. A slot is found by its object's name, and callers get the embedded blend
 * itself to work with. Setting the slot count makes empty slots; targets arrive afterwards through
 * AddInterpolatorTarget, the link pass of a load or ProcessClone. Both arrays are replaced
 * together, so an index below m_usNumInterps is valid in either.
 */
#include "engine/scene/animation/NiMultiTargetTransformController.h"

#include <cstdio>
#include <cstring>

#include "engine/scene/NiAVObject.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/animation/NiAnimation.h"
#include "engine/scene/animation/NiTransformController.h"
#include "engine/scene/animation/NiTransformInterpolator.h"

NI_IMPLEMENT_CLASS(NiMultiTargetTransformController, NiInterpController)

NiMultiTargetTransformController::NiMultiTargetTransformController(uint16_t usNumInterps)
{
    SetNumInterps(usNumInterps);
}

NiMultiTargetTransformController::~NiMultiTargetTransformController()
{
    FreeSlots();
}

void NiMultiTargetTransformController::FreeSlots()
{
    // Deleting the blends needs the count, so it is cleared only afterwards. For the targets just
    // the pointer array is freed; the objects are not owned.
    NiBlendDeleteArray(m_pkBlendInterps, m_usNumInterps);
    NiContainerFree(m_ppkTargets);
    m_pkBlendInterps = nullptr;
    m_ppkTargets = nullptr;
    m_usNumInterps = 0;
}

void NiMultiTargetTransformController::SetNumInterps(uint16_t usNumInterps)
{
    FreeSlots();
    if (usNumInterps == 0)
        return;
    m_pkBlendInterps = NiBlendNewArray<SlotInterpolator>(usNumInterps);
    m_ppkTargets = static_cast<NiAVObject**>(NiContainerAlloc(sizeof(NiAVObject*) * usNumInterps));
    // A null entry is what marks a slot as free, and the allocation comes back raw, so it has to
    // be zeroed before anything looks at it.
    std::memset(static_cast<void*>(m_ppkTargets), 0, sizeof(NiAVObject*) * usNumInterps);
    // Raised only once both arrays exist, since the other methods index them by this count alone.
    m_usNumInterps = usNumInterps;
}

uint16_t NiMultiTargetTransformController::AddInterpolatorTarget(NiAVObject* pkTarget)
{
    for (uint16_t i = 0; i < m_usNumInterps; i++)
    {
        // With targets A, null, B the next object goes into slot 1. A null pkTarget gets the index
        // of the first free slot but leaves it free.
        if (!m_ppkTargets[i])
        {
            m_ppkTargets[i] = pkTarget;
            return i;
        }
    }
    return INVALID_INDEX;
}

// ---------------------------------------------------------------------------
void NiMultiTargetTransformController::Update(float fTime)
{
    // Held in locals: the targets' transforms are written through pointers
    // the compiler cannot tell from these members.
    const uint16_t usCount = m_usNumInterps;
    NiAVObject* const* ppkTargets = m_ppkTargets;
    SlotInterpolator* pkBlends = m_pkBlendInterps;
    NiQuatTransform kScratch;
    for (uint16_t i = 0; i < usCount; i++)
    {
        NiAVObject* pkTarget = ppkTargets[i];
        // Tested before the blend runs, so a skipped slot is not evaluated at all.
        if (!pkTarget || !pkTarget->GetSelectiveUpdate())
            continue;
        // The value is applied at once because the next slot is given the same kScratch. Null
        // means no value this time and leaves the object as it stands.
        if (const NiQuatTransform* pkValue = pkBlends[i].UpdateTransformInPlace(fTime, pkTarget, kScratch))
            ApplyQuatTransform(*pkTarget, *pkValue);
    }
}

bool NiMultiTargetTransformController::AcceptsTarget(NiObjectNET*) const
{
    return DynamicCast<NiAVObject>(m_pTarget) != nullptr;
}

const char* NiMultiTargetTransformController::GetInterpolatorID(uint16_t usIndex)
{
    // The range check sits in GetInterpolatorTarget, so an index past the end and an empty slot
    // both give null.
    NiAVObject* pkTarget = GetInterpolatorTarget(usIndex);
    return pkTarget ? pkTarget->GetName() : nullptr;
}

uint16_t NiMultiTargetTransformController::GetInterpolatorIndex(const char* pcID) const
{
    if (!pcID)
        return INVALID_INDEX;
    for (uint16_t i = 0; i < m_usNumInterps; i++)
    {
        // Empty slots and unnamed objects cannot match. When two targets share a name the lower
        // slot wins, and the other cannot be reached by name.
        const char* pcName = m_ppkTargets[i] ? m_ppkTargets[i]->GetName() : nullptr;
        if (pcName && std::strcmp(pcName, pcID) == 0)
            return i;
    }
    return INVALID_INDEX;
}

NiInterpolator* NiMultiTargetTransformController::GetInterpolator(uint16_t usIndex) const
{
    return usIndex < m_usNumInterps ? &m_pkBlendInterps[usIndex] : nullptr;
}

void NiMultiTargetTransformController::ResetTimeExtrema()
{
    // The range starts inverted so that the first real key time replaces both ends: slots covering
    // 0.5 to 2 and 1 to 3 give 0.5 to 3. The locals in the loop start inverted too, so a blend
    // that leaves them alone changes neither end. With no slots, FinishKeyTimeRange receives the
    // inverted range.
    m_fLoKeyTime = FLT_MAX;
    m_fHiKeyTime = -FLT_MAX;
    for (uint16_t i = 0; i < m_usNumInterps; i++)
    {
        float fBegin = FLT_MAX;
        float fEnd = -FLT_MAX;
        m_pkBlendInterps[i].GetKeyTimeRange(fBegin, fEnd);
        if (fBegin < m_fLoKeyTime)
            m_fLoKeyTime = fBegin;
        if (fEnd > m_fHiKeyTime)
            m_fHiKeyTime = fEnd;
    }
    FinishKeyTimeRange(m_fLoKeyTime, m_fHiKeyTime);
}

NiInterpolator* NiMultiTargetTransformController::CreatePoseInterpolator(uint16_t usIndex)
{
    NiAVObject* pkTarget = GetInterpolatorTarget(usIndex);
    // Captures the object's local transform as it is at this call; later movement of the object
    // does not reach the new interpolator through here. An empty or invalid slot gets a default
    // transform.
    return new NiTransformInterpolator(pkTarget ? LocalQuatTransform(*pkTarget) : NiQuatTransform());
}

NiBlendInterpolator* NiMultiTargetTransformController::CreateBlendInterpolator(uint16_t usIndex, bool, bool, float,
                                                                               uint8_t)
{
    // The remaining arguments are ignored, as the blend was made with its slot. The pointer is
    // good only until the slots are freed or their number is set again.
    return usIndex < m_usNumInterps ? &m_pkBlendInterps[usIndex] : nullptr;
}

void NiMultiTargetTransformController::ExtendToTimeRange(float fStart, float fEnd)
{
    for (uint16_t i = 0; i < m_usNumInterps; i++)
        m_pkBlendInterps[i].ExtendToTimeRange(fStart, fEnd);
}

bool NiMultiTargetTransformController::InterpolatorIsCorrectType(NiInterpolator* pkInterpolator, uint16_t) const
{
    // The test is on the kind of value and not on the class, so a NiLookAtInterpolator passes as
    // well.
    return pkInterpolator && pkInterpolator->IsTransformValue();
}

// ---------------------------------------------------------------------------
NiObject* NiMultiTargetTransformController::CreateClone(NiCloneContext& context)
{
    // The constructor gives the clone as many slots with null targets. They stay empty until
    // ProcessClone, when the copies of the objects can be looked up.
    NiMultiTargetTransformController* pkClone = new NiMultiTargetTransformController(m_usNumInterps);
    CopyMembers(pkClone, context);
    for (uint16_t i = 0; i < m_usNumInterps; i++)
        pkClone->m_pkBlendInterps[i].CopyFrom(m_pkBlendInterps[i], context);
    return pkClone;
}

void NiMultiTargetTransformController::ProcessClone(NiCloneContext& context)
{
    NiInterpController::ProcessClone(context);
    for (uint16_t i = 0; i < m_usNumInterps; i++)
        m_pkBlendInterps[i].ProcessClone(context);
    NiMultiTargetTransformController* pkClone =
        static_cast<NiMultiTargetTransformController*>(context.GetClone(this));
    // Without a separate copy of this controller there are no slots to fill.
    if (!pkClone || pkClone == this)
        return;
    for (uint16_t i = 0; i < m_usNumInterps && i < pkClone->m_usNumInterps; i++)
    {
        NiAVObject* pkTarget = m_ppkTargets[i];
        if (!pkTarget)
            continue;
        NiAVObject* pkCopy = DynamicCast<NiAVObject>(context.GetClone(pkTarget));
        // A target cloned along with the controller is replaced by its copy; one outside the
        // cloned part stays shared. Cloning a character whose slot 0 object was copied and whose
        // slot 1 object was not gives a clone that drives the new object 0 and the original object
        // 1.
        pkClone->m_ppkTargets[i] = pkCopy ? pkCopy : pkTarget;
    }
}

bool NiMultiTargetTransformController::IsEqual(const NiObject* pOther) const
{
    if (!NiInterpController::IsEqual(pOther))
        return false;
    const NiMultiTargetTransformController* pkOther = static_cast<const NiMultiTargetTransformController*>(pOther);
    if (m_usNumInterps != pkOther->m_usNumInterps)
        return false;
    // Comparing a target can lead back here through the object's controllers. Answering true ends
    // the recursion and leaves the verdict to the outer call, which is still going through the
    // slots.
    if (m_bComparing)
        return true;
    m_bComparing = true;
    bool bEqual = true;
    // The loop stops at the first difference through bEqual instead of returning, so that the flag
    // below is cleared on either outcome. An empty slot equals only an empty slot.
    for (uint16_t i = 0; i < m_usNumInterps && bEqual; i++)
    {
        const NiAVObject* pkA = m_ppkTargets[i];
        const NiAVObject* pkB = pkOther->m_ppkTargets[i];
        bEqual = (!pkA || !pkB) ? (!pkA && !pkB) : pkA->IsEqual(pkB);
    }
    m_bComparing = false;
    return bEqual;
}

void NiMultiTargetTransformController::AppendDebugLines(DebugLineList& lines) const
{
    NiInterpController::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiMultiTargetTransformController"));
    lines.Add(DebugTextFormat("%s = %hu", "m_usNumInterps", m_usNumInterps));
    for (uint16_t i = 0; i < m_usNumInterps; i++)
    {
        if (!m_ppkTargets[i])
            continue;
        char acName[16];
        std::snprintf(acName, sizeof(acName), "Target%d", (int)i);
        lines.Add(DebugTextPointer(acName, m_ppkTargets[i]));
    }
}

// ---------------------------------------------------------------------------
void NiMultiTargetTransformController::LoadFromStream(NiSceneStream& stream)
{
    NiInterpController::LoadFromStream(stream);
    uint16_t usCount = 0;
    stream.ReadU16(usCount);
    // Each slot is a u32 link in the file: the count is checked first.
    if (!stream.GetReader().CanRead(usCount, 4))
        return;
    SetNumInterps(usCount);
    // LinkFromStream asks for one object per slot, so exactly one link must be read for each, in
    // slot order and after the base class has read its own.
    for (uint16_t i = 0; i < usCount; i++)
        stream.ReadLinkID();
}

void NiMultiTargetTransformController::LinkFromStream(NiSceneStream& stream)
{
    NiInterpController::LinkFromStream(stream);
    // The base class has taken its links first, matching the order of reading. A link to something
    // other than a NiAVObject leaves the slot empty.
    for (uint16_t i = 0; i < m_usNumInterps; i++)
        m_ppkTargets[i] = DynamicCast<NiAVObject>(stream.GetNextLinkedObject());
}

bool NiMultiTargetTransformController::RegisterForSave(NiSceneStream& stream)
{
    // The targets belong to the scene, which registers them.
    return NiInterpController::RegisterForSave(stream);
}

void NiMultiTargetTransformController::SaveToStream(NiSceneStream& stream)
{
    NiTimeController::SaveToStream(stream);
    // The count comes before the links because loading sizes the slots from it. Empty slots are
    // passed on too, which keeps the later ones at their index. The blends themselves are not
    // written here.
    stream.WriteU16(m_usNumInterps);
    for (uint16_t i = 0; i < m_usNumInterps; i++)
        stream.SaveLinkID(m_ppkTargets[i]);
}

NI_REGISTER_ANIMATION_LOADER("NiMultiTargetTransformController", NiMultiTargetTransformController)
