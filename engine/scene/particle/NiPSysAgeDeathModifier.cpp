/*
 * Adds elapsed time to the age of the active particles and removes those that outlive their span,
 * first letting an optional spawn modifier create children from the dying one. The spawn modifier
 * is a plain pointer that loading fills in two passes, the link ID first and the object later, and
 * that cloning copies first and remaps in ProcessClone. Saving and loading must keep the same
 * field order.
 */
#include "engine/scene/particle/NiPSysAgeDeathModifier.h"

#include "engine/scene/NiSceneStream.h"
#include "engine/scene/particle/NiPSysData.h"
#include "engine/scene/particle/NiPSysSpawnModifier.h"
#include "engine/scene/particle/NiParticle.h"
#include "engine/scene/particle/NiParticleInfo.h"

NiPSysAgeDeathModifier::NiPSysAgeDeathModifier() = default;

NiPSysAgeDeathModifier::NiPSysAgeDeathModifier(const char* pcName, bool bSpawnOnDeath,
                                               NiPSysSpawnModifier* pkSpawnModifier)
    : NiPSysModifier(pcName, 0), m_bSpawnOnDeath(bSpawnOnDeath), m_pkSpawnModifier(pkSpawnModifier)
{
}

void NiPSysAgeDeathModifier::Update(float fTime, NiPSysData* pkData)
{
    ParticleInfo* pkInfo = pkData->GetParticleInfo();
    // The particle moved into a removed slot is not aged in this pass; the
    // last update time is left for the position modifier to advance.
    for (uint16_t i = 0; i < pkData->GetActiveVertexCount(); i++)
    {
        ParticleInfo& kInfo = pkInfo[i];
        // Age grows by the time since the particle's own last update, not by a frame step shared
        // by all of them.
        kInfo.m_fAge += fTime - kInfo.m_fLastUpdate;
        // The test is strict, so a particle whose age equals its life span lives on until a later
        // update.
        if (kInfo.m_fLifeSpan < kInfo.m_fAge)
        {
            // Spawning comes before removal because slot i must still hold the dying particle. The
            // second argument is the exact moment of death: at time 10 with a span of 2 and an age
            // of 2.25, it is 9.75.
            if (m_bSpawnOnDeath && m_pkSpawnModifier)
                m_pkSpawnModifier->SpawnParticles(fTime, fTime + kInfo.m_fLifeSpan - kInfo.m_fAge, i, m_pkTarget);
            pkData->RemoveParticle(i);
        }
    }
}

// ---------------------------------------------------------------------------
NiObject* NiPSysAgeDeathModifier::CreateClone(NiCloneContext& context)
{
    NiPSysAgeDeathModifier* pkClone = new NiPSysAgeDeathModifier;
    CopyMembers(pkClone, context);
    pkClone->m_bSpawnOnDeath = m_bSpawnOnDeath;
    // For now the clone shares the original's spawn modifier; ProcessClone replaces the pointer
    // afterwards.
    pkClone->m_pkSpawnModifier = m_pkSpawnModifier;
    return pkClone;
}

void NiPSysAgeDeathModifier::ProcessClone(NiCloneContext& context)
{
    NiPSysModifier::ProcessClone(context);
    if (NiObject* pkClone = context.GetClone(this))
        static_cast<NiPSysAgeDeathModifier*>(pkClone)->m_pkSpawnModifier = CloneOrSelf(context, m_pkSpawnModifier);
}

bool NiPSysAgeDeathModifier::IsEqual(const NiObject* pOther) const
{
    if (!NiPSysModifier::IsEqual(pOther))
        return false;
    const NiPSysAgeDeathModifier* pkOther = static_cast<const NiPSysAgeDeathModifier*>(pOther);
    if (m_bSpawnOnDeath != pkOther->m_bSpawnOnDeath)
        return false;
    // With a null on either side, the two are equal only if both are null, which also keeps the
    // call below from using a null pointer.
    if (!m_pkSpawnModifier || !pkOther->m_pkSpawnModifier)
        return !m_pkSpawnModifier == !pkOther->m_pkSpawnModifier;
    return m_pkSpawnModifier->IsEqual(pkOther->m_pkSpawnModifier);
}

void NiPSysAgeDeathModifier::AppendDebugLines(DebugLineList& lines) const
{
    NiPSysModifier::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiPSysAgeDeathModifier"));
    lines.Add(DebugTextBool("Spawn on Death", m_bSpawnOnDeath));
    lines.Add(DebugTextString("Spawn Modifier",
                              m_pkSpawnModifier && m_pkSpawnModifier->GetName() ? m_pkSpawnModifier->GetName() : "None"));
}

void NiPSysAgeDeathModifier::LoadFromStream(NiSceneStream& stream)
{
    NiPSysModifier::LoadFromStream(stream);
    uint8_t ucSpawn = 0;
    stream.ReadU8(ucSpawn);
    m_bSpawnOnDeath = ucSpawn != 0;
    // Only the ID is consumed here; the pointer is set in LinkFromStream.
    stream.ReadLinkID();
}

void NiPSysAgeDeathModifier::LinkFromStream(NiSceneStream& stream)
{
    NiPSysModifier::LinkFromStream(stream);
    NiObject* pkObject = stream.GetNextLinkedObject();
    m_pkSpawnModifier = DynamicCast<NiPSysSpawnModifier>(pkObject);
    // A null link is accepted as having no spawn modifier, but an object of another type fails the
    // load.
    if (pkObject && !m_pkSpawnModifier)
        stream.GetReader().Fail();
}

void NiPSysAgeDeathModifier::SaveToStream(NiSceneStream& stream)
{
    NiPSysModifier::SaveToStream(stream);
    stream.WriteU8(m_bSpawnOnDeath ? 1 : 0);
    stream.SaveLinkID(m_pkSpawnModifier);
}

NI_IMPLEMENT_CLASS(NiPSysAgeDeathModifier, NiPSysModifier)
NI_REGISTER_PARTICLE_LOADER("NiPSysAgeDeathModifier", NiPSysAgeDeathModifier)
