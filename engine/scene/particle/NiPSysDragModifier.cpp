/*
 * Damps the part of each particle's velocity that lies along an axis fixed to a drag object,
 * leaving motion across the axis alone. Update brings the object's origin and axis into the
 * particle system's space, packs them with the settings into DragTerms and runs one of two
 * versions of the Drag loop. The drag object is a plain pointer set up in stages: cloning copies
 * it and ProcessClone remaps it, while loading reads an ID that LinkFromStream later turns into
 * the pointer.
 */
#include "engine/scene/particle/NiPSysDragModifier.h"

#include <cmath>

#include "engine/scene/NiAVObject.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/animation/NiInterpolator.h"
#include "engine/scene/particle/NiPSysData.h"
#include "engine/scene/particle/NiPSysObjectFrame.h"
#include "engine/scene/particle/NiParticle.h"
#include "engine/scene/particle/NiParticleInfo.h"

namespace
{
// The percentage is per this many seconds (a thirtieth).
constexpr float DRAG_STEP = 0.0333333f;

struct DragTerms
{
    Point3 O;          // the drag object in the system's space
    Point3 a;          // the axis
    float q;           // a . a
    // Share removed per DRAG_STEP at full strength: 0.05 takes 5 percent.
    float fPercentage;
    // Full strength holds up to this distance.
    float fRange;
    // From this distance on there is no drag.
    float fRangeFalloff;
};

// A unit axis (q exactly 1) divides by 1, which changes no bits, so that
// loop leaves the division out.
template <bool bUnitAxis>
void Drag(const DragTerms& kTerms, float fTime, const Point3* pkPositions, ParticleInfo* pkInfo, uint16_t usActive)
{
    const Point3 O = kTerms.O;
    const Point3 a = kTerms.a;
    const float q = kTerms.q;
    const float fPercentage = kTerms.fPercentage;
    const float fRange = kTerms.fRange;
    const float fRangeFalloff = kTerms.fRangeFalloff;
    for (uint16_t i = 0; i < usActive; i++)
    {
        ParticleInfo& kInfo = pkInfo[i];
        const float fDist = std::sqrt((pkPositions[i] - O).SqrLength());
        float h = fPercentage;
        // With the default ranges, the largest float, no finite distance gets here and the drag
        // has full strength everywhere.
        if (fDist > fRange)
        {
            if (fDist >= fRangeFalloff)
                continue;
            // Fades linearly: with range 10 and falloff 20, a distance of 15 halves h. The divisor
            // is positive, since fDist lies above the range and below the falloff; a falloff at or
            // below the range just cuts the drag off at the range.
            h = h * (1.0f - (fDist - fRange) / (fRangeFalloff - fRange));
        }
        // Elapsed time in steps, so a sixtieth of a second gives about 0.5. The share grows
        // linearly and does not compound: two steps at 0.05 in one update remove 10 percent, not
        // 9.75.
        const float k = (fTime - kInfo.m_fLastUpdate) / DRAG_STEP;
        Point3& v = kInfo.m_kVelocity;
        const float A = v.Dot(a);
        // A / q times the axis is the velocity's component along it. Once k * h passes 1 the whole
        // component is removed and no more, so a long time step stops the motion along the axis
        // instead of reversing it.
        const float fShare = k * h > 1.0f ? (bUnitAxis ? A : A / q) : (bUnitAxis ? k * h * A : k * h * A / q);
        v = v - a * fShare;
    }
}
} // namespace

NiPSysDragModifier::NiPSysDragModifier() = default;

void NiPSysDragModifier::Update(float fTime, NiPSysData* pkData)
{
    const uint16_t usActive = pkData->GetActiveVertexCount();
    // Written as a negated comparison so that a NaN percentage is turned away as well.
    if (!(m_fPercentage > 0.0f) || usActive == 0 || !m_pkDragObj)
        return;
    const Transform kFrame = NiPSysObjectFrame(m_pkTarget, m_pkDragObj);
    const Point3& O = kFrame.m_Translate;
    Point3 a = kFrame.m_Rotate * m_kDragAxis;
    a.Unitize();
    // Taken after normalising, where rounding can leave a value slightly off 1; the other loop
    // then divides by it.
    const float q = a.Dot(a);
    // A zero axis has no component to remove (and would divide 0 by 0).
    if (q == 0.0f)
        return;

    const DragTerms kTerms = {O, a, q, m_fPercentage, m_fRange, m_fRangeFalloff};
    if (q == 1.0f)
        Drag<true>(kTerms, fTime, pkData->GetVertices(), pkData->GetParticleInfo(), usActive);
    else
        Drag<false>(kTerms, fTime, pkData->GetVertices(), pkData->GetParticleInfo(), usActive);
}

// ---------------------------------------------------------------------------
NiObject* NiPSysDragModifier::CreateClone(NiCloneContext& context)
{
    NiPSysDragModifier* pkClone = new NiPSysDragModifier;
    CopyMembers(pkClone, context);
    // Still the source's object at this point; ProcessClone replaces it where the context has a
    // counterpart.
    pkClone->m_pkDragObj = m_pkDragObj;
    pkClone->m_kDragAxis = m_kDragAxis;
    pkClone->m_fPercentage = m_fPercentage;
    pkClone->m_fRange = m_fRange;
    pkClone->m_fRangeFalloff = m_fRangeFalloff;
    return pkClone;
}

void NiPSysDragModifier::ProcessClone(NiCloneContext& context)
{
    NiPSysModifier::ProcessClone(context);
    // The clone is looked up by its source, so this runs on the source object and does nothing if
    // it was not cloned.
    if (NiObject* pkClone = context.GetClone(this))
        static_cast<NiPSysDragModifier*>(pkClone)->m_pkDragObj = CloneOrSelf(context, m_pkDragObj);
}

bool NiPSysDragModifier::IsEqual(const NiObject* pOther) const
{
    if (!NiPSysModifier::IsEqual(pOther))
        return false;
    const NiPSysDragModifier* pkOther = static_cast<const NiPSysDragModifier*>(pOther);
    // The objects are compared through NiPSysSameAnchor and not by address, unlike the plain
    // values that follow.
    return NiPSysSameAnchor(m_pkDragObj, pkOther->m_pkDragObj) && m_kDragAxis == pkOther->m_kDragAxis &&
           m_fPercentage == pkOther->m_fPercentage && m_fRange == pkOther->m_fRange &&
           m_fRangeFalloff == pkOther->m_fRangeFalloff;
}

void NiPSysDragModifier::AppendDebugLines(DebugLineList& lines) const
{
    NiPSysModifier::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiPSysDragModifier"));
    lines.Add(DebugTextString("Drag Object", NiPSysAnchorName(m_pkDragObj)));
    lines.Add(DebugTextPoint3("Drag Axis", m_kDragAxis));
    lines.Add(DebugTextFloat("Percentage", m_fPercentage));
    lines.Add(DebugTextFloat("Range", m_fRange));
    lines.Add(DebugTextFloat("RangeFalloff", m_fRangeFalloff));
}

// ---------------------------------------------------------------------------
void NiPSysDragModifier::LoadFromStream(NiSceneStream& stream)
{
    NiPSysModifier::LoadFromStream(stream);
    // Keeps the ID's place in the stream; the object itself is only fetched in LinkFromStream.
    stream.ReadLinkID();
    stream.ReadFloats(&m_kDragAxis.x, 3);
    stream.ReadFloat(m_fPercentage);
    stream.ReadFloat(m_fRange);
    stream.ReadFloat(m_fRangeFalloff);
}

void NiPSysDragModifier::LinkFromStream(NiSceneStream& stream)
{
    NiPSysModifier::LinkFromStream(stream);
    // Linked objects are taken one after another, so the base must fetch its own first, matching
    // the order in which the IDs were read.
    m_pkDragObj = NextLinkedOf<NiAVObject>(stream);
}

void NiPSysDragModifier::PostLinkFromStream(NiSceneStream& stream)
{
    NiPSysModifier::PostLinkFromStream(stream);
    // The modifier holds no reference to the object, so the pointer is checked again once linking
    // is done.
    NiPSysDropUnkeptAnchor(stream, m_pkDragObj);
}

void NiPSysDragModifier::SaveToStream(NiSceneStream& stream)
{
    NiPSysModifier::SaveToStream(stream);
    // The ID goes straight after the base data, where LoadFromStream reads it.
    stream.SaveLinkID(m_pkDragObj);
    stream.WriteFloats(&m_kDragAxis.x, 3);
    stream.WriteFloat(m_fPercentage);
    stream.WriteFloat(m_fRange);
    stream.WriteFloat(m_fRangeFalloff);
}

NI_IMPLEMENT_CLASS(NiPSysDragModifier, NiPSysModifier)
NI_REGISTER_PARTICLE_LOADER("NiPSysDragModifier", NiPSysDragModifier)
