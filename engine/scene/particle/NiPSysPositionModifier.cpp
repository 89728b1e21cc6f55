/*
 * Advances positions by a step of each particle's own, from its last update to the current time.
 * Modifiers that measure their step from the same stamp, such as the radial field and the
 * rotation, have to run earlier in the update, since the stamp is moved on here.
 */
#include "engine/scene/particle/NiPSysPositionModifier.h"

#include "engine/scene/particle/NiPSysData.h"
#include "engine/scene/particle/NiParticle.h"
#include "engine/scene/particle/NiParticleInfo.h"

NiPSysPositionModifier::NiPSysPositionModifier() = default;

NiPSysPositionModifier::NiPSysPositionModifier(const char* pcName) : NiPSysModifier(pcName, 6000) {}

void NiPSysPositionModifier::Update(float fTime, NiPSysData* pkData)
{
    // Committing first lets the count below include the new particles. One stamped 1.75 at time 2
    // moves by a quarter of its velocity.
    pkData->CommitAddedParticles();
    Point3* pkPositions = pkData->GetVertices();
    ParticleInfo* pkInfo = pkData->GetParticleInfo();
    const uint16_t usActive = pkData->GetActiveVertexCount();
    for (uint16_t i = 0; i < usActive; i++)
    {
        pkPositions[i] += pkInfo[i].m_kVelocity * (fTime - pkInfo[i].m_fLastUpdate);
        pkInfo[i].m_fLastUpdate = fTime;
    }
}

NiObject* NiPSysPositionModifier::CreateClone(NiCloneContext& context)
{
    NiPSysPositionModifier* pkClone = new NiPSysPositionModifier;
    CopyMembers(pkClone, context);
    return pkClone;
}

void NiPSysPositionModifier::AppendDebugLines(DebugLineList& lines) const
{
    NiPSysModifier::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiPSysPositionModifier"));
}

NI_IMPLEMENT_CLASS(NiPSysPositionModifier, NiPSysModifier)
NI_REGISTER_PARTICLE_LOADER("NiPSysPositionModifier", NiPSysPositionModifier)
