/*
 * Gives emitters a volume to start particles in, placed by a scene object.
 * ComputeInitialPositionVelocity builds the transform from that object's space to the target's and
 * passes it to ComputeVolumePosition, where a derived class picks a point and calls PlacePoint to
 * apply the transform. The emitter object is a plain pointer that cloning and linking have to
 * redirect.
 */
#include "engine/scene/particle/NiPSysVolumeEmitter.h"

#include "engine/scene/NiAVObject.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/particle/NiParticleInfo.h"
#include "engine/scene/particle/NiParticleSystem.h"

NiPSysVolumeEmitter::NiPSysVolumeEmitter() = default;

NiPSysVolumeEmitter::NiPSysVolumeEmitter(const char* pcName, const Parameters& kParameters,
                                         NiAVObject* pkEmitterObject)
    : NiPSysEmitter(pcName, kParameters), m_pkEmitterObj(pkEmitterObject)
{
}

void NiPSysVolumeEmitter::ComputeInitialPositionVelocity(Point3& kPosition, ParticleInfo& kInfo)
{
    Transform kTransform;
    // Stays in force when the emitter object or target is absent, so points are then used directly
    // as system coordinates.
    kTransform.MakeIdentity();
    if (m_pkEmitterObj && m_pkTarget)
        kTransform = Transform::Compose(m_pkTarget->GetWorldTransform().Invert(), m_pkEmitterObj->GetWorldTransform());
    ComputeVolumePosition(kTransform, kPosition, kInfo);
}

void NiPSysVolumeEmitter::PlacePoint(const Transform& kTransform, const Point3& kPoint, Point3& kPosition,
                                     ParticleInfo& kInfo)
{
    kPosition = kTransform.TransformPoint(kPoint);
    // The velocity already in kInfo is only rotated, so the emitter's scale and offset leave its
    // speed alone: scale 2 doubles a point's offset, but a speed of 5 remains 5.
    kInfo.m_kVelocity = kTransform.m_Rotate * kInfo.m_kVelocity;
}

// ---------------------------------------------------------------------------
void NiPSysVolumeEmitter::CopyMembers(NiPSysVolumeEmitter* pkDest, NiCloneContext& context)
{
    NiPSysEmitter::CopyMembers(pkDest, context);
    // Points at the original's object until ProcessClone runs.
    pkDest->m_pkEmitterObj = m_pkEmitterObj;
}

void NiPSysVolumeEmitter::ProcessClone(NiCloneContext& context)
{
    NiPSysEmitter::ProcessClone(context);
    if (NiObject* pkClone = context.GetClone(this))
        static_cast<NiPSysVolumeEmitter*>(pkClone)->m_pkEmitterObj = CloneOrSelf(context, m_pkEmitterObj);
}

bool NiPSysVolumeEmitter::IsEqual(const NiObject* pOther) const
{
    // Only the presence of an emitter object is compared: two emitters with different objects can
    // be equal, but one with and one without cannot.
    return NiPSysEmitter::IsEqual(pOther) &&
           !m_pkEmitterObj == !static_cast<const NiPSysVolumeEmitter*>(pOther)->m_pkEmitterObj;
}

void NiPSysVolumeEmitter::AppendDebugLines(DebugLineList& lines) const
{
    NiPSysEmitter::AppendDebugLines(lines);
    lines.Add(DebugTextPointer("Emitter Object", m_pkEmitterObj));
}

// ---------------------------------------------------------------------------
void NiPSysVolumeEmitter::LoadFromStream(NiSceneStream& stream)
{
    NiPSysEmitter::LoadFromStream(stream);
    stream.ReadLinkID();
}

void NiPSysVolumeEmitter::LinkFromStream(NiSceneStream& stream)
{
    NiPSysEmitter::LinkFromStream(stream);
    NiObject* pkObject = stream.GetNextLinkedObject();
    m_pkEmitterObj = DynamicCast<NiAVObject>(pkObject);
    // An empty link is accepted, while a linked object that is not a NiAVObject fails the load.
    if (pkObject && !m_pkEmitterObj)
        stream.GetReader().Fail();
}

void NiPSysVolumeEmitter::SaveToStream(NiSceneStream& stream)
{
    NiPSysEmitter::SaveToStream(stream);
    // Written after the base's data because LoadFromStream reads the link ID in that position.
    stream.SaveLinkID(m_pkEmitterObj);
}

NI_IMPLEMENT_CLASS(NiPSysVolumeEmitter, NiPSysEmitter)
