/*
 * Keeps the state that force fields share and handles its cloning, comparison, debug output and
 * streaming. A derived Update asks Acts first, then takes FieldFrame to place the field relative
 * to the particle system. The field object arrives in stages: loading reads a link id, linking
 * turns it into a pointer, and the post-link step decides whether it stays.
 */
#include "engine/scene/particle/NiPSysFieldModifier.h"

#include "engine/scene/NiAVObject.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/particle/NiPSysData.h"
#include "engine/scene/particle/NiPSysObjectFrame.h"

NiPSysFieldModifier::NiPSysFieldModifier() = default;

bool NiPSysFieldModifier::Acts(const NiPSysData* pkData) const
{
    // The object test matters to callers, which go on to build FieldFrame from that pointer.
    return m_fMagnitude != 0.0f && pkData->GetActiveVertexCount() != 0 && m_pkFieldObj;
}

Transform NiPSysFieldModifier::FieldFrame() const
{
    return NiPSysObjectFrame(m_pkTarget, m_pkFieldObj);
}

// ---------------------------------------------------------------------------
void NiPSysFieldModifier::CopyMembers(NiPSysFieldModifier* pkDest, NiCloneContext& context)
{
    NiPSysModifier::CopyMembers(pkDest, context);
    pkDest->m_pkFieldObj = m_pkFieldObj;
    pkDest->m_fMagnitude = m_fMagnitude;
    pkDest->m_fAttenuation = m_fAttenuation;
    pkDest->m_bUseMaxDistance = m_bUseMaxDistance;
    // The setter also fills the clone's squared distance: a limit of 3 gives 9.
    pkDest->SetMaxDistance(m_fMaxDistance);
}

void NiPSysFieldModifier::ProcessClone(NiCloneContext& context)
{
    NiPSysModifier::ProcessClone(context);
    // CopyMembers left the source's field object in the clone; it is swapped here, once the clone
    // can be looked up in the context.
    if (NiObject* pkClone = context.GetClone(this))
        static_cast<NiPSysFieldModifier*>(pkClone)->m_pkFieldObj = CloneOrSelf(context, m_pkFieldObj);
}

bool NiPSysFieldModifier::IsEqual(const NiObject* pOther) const
{
    if (!NiPSysModifier::IsEqual(pOther))
        return false;
    // The cast needs a field modifier, so the base comparison has to pass first.
    const NiPSysFieldModifier* pkOther = static_cast<const NiPSysFieldModifier*>(pOther);
    return NiPSysSameAnchor(m_pkFieldObj, pkOther->m_pkFieldObj) && m_fMagnitude == pkOther->m_fMagnitude &&
           m_fAttenuation == pkOther->m_fAttenuation && m_bUseMaxDistance == pkOther->m_bUseMaxDistance &&
           m_fMaxDistance == pkOther->m_fMaxDistance;
}

void NiPSysFieldModifier::AppendDebugLines(DebugLineList& lines) const
{
    NiPSysModifier::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader(GetClassName()));
    lines.Add(DebugTextString("Field Object", NiPSysAnchorName(m_pkFieldObj)));
    lines.Add(DebugTextFloat("Magnitude", m_fMagnitude));
    lines.Add(DebugTextFloat("Attenuation", m_fAttenuation));
    lines.Add(DebugTextBool("Use Max Distance", m_bUseMaxDistance));
    lines.Add(DebugTextFloat("Max Distance", m_fMaxDistance));
}

// ---------------------------------------------------------------------------
void NiPSysFieldModifier::LoadFromStream(NiSceneStream& stream)
{
    NiPSysModifier::LoadFromStream(stream);
    // The read order must mirror SaveToStream. The link id is only taken in here; LinkFromStream
    // resolves it.
    stream.ReadLinkID();
    stream.ReadFloat(m_fMagnitude);
    stream.ReadFloat(m_fAttenuation);
    uint8_t ucUseMax = 0;
    stream.ReadU8(ucUseMax);
    m_bUseMaxDistance = ucUseMax != 0;
    float fMax = 0.0f;
    stream.ReadFloat(fMax);
    // The square is not streamed, so the setter derives it from the value read.
    SetMaxDistance(fMax);
}

void NiPSysFieldModifier::LinkFromStream(NiSceneStream& stream)
{
    NiPSysModifier::LinkFromStream(stream);
    m_pkFieldObj = NextLinkedOf<NiAVObject>(stream);
}

void NiPSysFieldModifier::PostLinkFromStream(NiSceneStream& stream)
{
    NiPSysModifier::PostLinkFromStream(stream);
    NiPSysDropUnkeptAnchor(stream, m_pkFieldObj);
}

void NiPSysFieldModifier::SaveToStream(NiSceneStream& stream)
{
    NiPSysModifier::SaveToStream(stream);
    stream.SaveLinkID(m_pkFieldObj);
    stream.WriteFloat(m_fMagnitude);
    stream.WriteFloat(m_fAttenuation);
    stream.WriteU8(m_bUseMaxDistance ? 1 : 0);
    stream.WriteFloat(m_fMaxDistance);
}

NI_IMPLEMENT_CLASS(NiPSysFieldModifier, NiPSysModifier)
