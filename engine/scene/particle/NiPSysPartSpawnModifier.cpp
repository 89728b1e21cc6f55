/*
 * Makes living particles shed children at a steady rate. Update works out how many children each
 * parent owes since the last spawn time and asks the spawn modifier to create them with birth
 * times spread over that span. While it does so, CurrentSpawnParent names the parent slot, which
 * lets InitializeNewParticle derive a child's normal from both velocities. The last spawn time is
 * carried between updates, and -FLT_MAX in it means that the clock has not started.
 */
#include "engine/scene/particle/NiPSysPartSpawnModifier.h"

#include <cfloat>
#include <cmath>

#include "engine/scene/NiSceneStream.h"
#include "engine/scene/particle/NiPSysData.h"
#include "engine/scene/particle/NiPSysRandom.h"
#include "engine/scene/particle/NiPSysSpawnModifier.h"
#include "engine/scene/particle/NiParticle.h"
#include "engine/scene/particle/NiParticleInfo.h"

// Shared between Update and InitializeNewParticle, because the latter is given only the new
// particle's index. It holds NO_PARENT outside the spawning loop.
uint16_t CurrentSpawnParent = NiPSysPartSpawnModifier::NO_PARENT;

namespace
{
// A particle system holds at most this many particles.
constexpr float MAX_CHILDREN_PER_UPDATE = 65535.0f;
} // namespace

NiPSysPartSpawnModifier::NiPSysPartSpawnModifier() : m_fLastSpawnTime(-FLT_MAX) {}

NiPSysPartSpawnModifier::NiPSysPartSpawnModifier(const char* pcName, NiPSysSpawnModifier* pkSpawnModifier,
                                                 float fParticlesPerSecond)
    : NiPSysModifier(pcName, 0), m_pkSpawnModifier(pkSpawnModifier), m_fParticlesPerSecond(fParticlesPerSecond),
      m_fLastSpawnTime(-FLT_MAX)
{
}

void NiPSysPartSpawnModifier::ResetModifier()
{
    // Back to the unstarted state, so time that passed before the reset sheds no children.
    m_fLastSpawnTime = -FLT_MAX;
}

void NiPSysPartSpawnModifier::Update(float fTime, NiPSysData* pkData)
{
    if (m_fParticlesPerSecond == 0.0f || !m_pkSpawnModifier)
        return;
    // The first update only starts the clock: the span becomes 0 and the next test returns.
    if (m_fLastSpawnTime == -FLT_MAX)
        m_fLastSpawnTime = fTime;
    const float fSince = fTime - m_fLastSpawnTime;
    // Very short steps return without moving the last spawn time, so they add up until the span is
    // long enough. A negative span goes on, sheds nothing because l is negative too, and restarts
    // the clock at the earlier time.
    if (fSince >= 0.0f && fSince < 0.0001f)
        return;
    const ParticleInfo* pkInfo = pkData->GetParticleInfo();
    for (uint16_t i = 0; i < pkData->GetActiveVertexCount(); i++)
    {
        // With a limit of 2, generations 0 and 1 shed children and generation 2 does not, which
        // ends the chain.
        if (pkInfo[i].m_usGeneration >= m_pkSpawnModifier->GetNumSpawnGenerations())
            continue;
        // A parent younger than the span sheds only for the time it has lived: at age 0.2 in a
        // span of 0.5, l is 0.2.
        const float l = pkInfo[i].m_fAge < fSince ? pkInfo[i].m_fAge : fSince;
        if (l <= 0.0f)
            continue;
        // Rates and ages come from files: the count stays in range, and no
        // parent sheds more children in one update than a system has slots.
        float e = l * m_fParticlesPerSecond;
        // Written as a negated test so that a NaN also becomes 0; it would slip past a plain
        // comparison and make the integer conversion undefined.
        if (!(e > 0.0f))
            e = 0.0f;
        else if (e > MAX_CHILDREN_PER_UPDATE)
            e = MAX_CHILDREN_PER_UPDATE;
        uint32_t n = (uint32_t)e;
        // The fraction becomes a chance of one more child, which keeps the average rate right. For
        // l = 0.05 and a rate of 50, e is 2.5: two children, and a third about half the time.
        if (NiPSysUnitRandom() < std::fmod(e, 1.0f))
            n++;
        // The parent is needed only for normals, so without them the slot stays at NO_PARENT and
        // InitializeNewParticle returns early.
        if (pkData->GetNormals())
            CurrentSpawnParent = i;
        // Birth times start at the beginning of the parent's window: at time 10 with l = 0.5 they
        // are spread from 9.5 towards 10, not bunched at the update.
        for (uint32_t k = 0; k < n; k++)
            m_pkSpawnModifier->SpawnParticle(fTime, fTime - l + NiPSysUnitRandom() * l, i, m_pkTarget);
        // Cleared after each parent, so that particles born by other means do not take a normal
        // from it.
        CurrentSpawnParent = NO_PARENT;
    }
    m_fLastSpawnTime = fTime;
}

void NiPSysPartSpawnModifier::InitializeNewParticle(NiPSysData* pkData, uint16_t usIndex)
{
    // The parent index is of the spawning system's data; another system's
    // data may have fewer slots.
    if (CurrentSpawnParent == NO_PARENT || CurrentSpawnParent >= pkData->GetVertexCount() || !pkData->GetNormals())
        return;
    const ParticleInfo* pkInfo = pkData->GetParticleInfo();
    // A copy, because Unitize changes the vector in place and the parent's velocity must stay as
    // it is.
    Point3 u = pkInfo[CurrentSpawnParent].m_kVelocity;
    u.Unitize();
    const Point3& cv = pkInfo[usIndex].m_kVelocity;
    // Removes the part of the child's velocity that lies along the parent's direction. With u =
    // (1, 0, 0) and cv = (3, 4, 0) this leaves (0, 4, 0), which is (0, 1, 0) at unit length.
    Point3 kNormal = cv - u * cv.Dot(u);
    kNormal.Unitize();
    pkData->GetNormals()[usIndex] = kNormal;
}

// ---------------------------------------------------------------------------
NiObject* NiPSysPartSpawnModifier::CreateClone(NiCloneContext& context)
{
    NiPSysPartSpawnModifier* pkClone = new NiPSysPartSpawnModifier;
    CopyMembers(pkClone, context);
    // Still the original spawner; ProcessClone puts in its clone if one was made.
    pkClone->m_pkSpawnModifier = m_pkSpawnModifier;
    pkClone->m_fParticlesPerSecond = m_fParticlesPerSecond;
    // The clone carries on from the same point in time and does not restart its clock.
    pkClone->m_fLastSpawnTime = m_fLastSpawnTime;
    return pkClone;
}

void NiPSysPartSpawnModifier::ProcessClone(NiCloneContext& context)
{
    NiPSysModifier::ProcessClone(context);
    if (NiObject* pkClone = context.GetClone(this))
        static_cast<NiPSysPartSpawnModifier*>(pkClone)->m_pkSpawnModifier = CloneOrSelf(context, m_pkSpawnModifier);
}

bool NiPSysPartSpawnModifier::IsEqual(const NiObject* pOther) const
{
    if (!NiPSysModifier::IsEqual(pOther))
        return false;
    const NiPSysPartSpawnModifier* pkOther = static_cast<const NiPSysPartSpawnModifier*>(pOther);
    // The running clock counts as well, so two modifiers with the same settings differ if they
    // last spawned at different times.
    if (m_fParticlesPerSecond != pkOther->m_fParticlesPerSecond || m_fLastSpawnTime != pkOther->m_fLastSpawnTime)
        return false;
    return NiPSysSpawnModifier::SameSpawner(m_pkSpawnModifier, pkOther->m_pkSpawnModifier);
}

void NiPSysPartSpawnModifier::AppendDebugLines(DebugLineList& lines) const
{
    NiPSysModifier::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiPSysPartSpawnModifier"));
    lines.Add(DebugTextString("Spawn Modifier", NiPSysSpawnModifier::DebugName(m_pkSpawnModifier)));
    lines.Add(DebugTextFloat("Particles Per Second", m_fParticlesPerSecond));
}

void NiPSysPartSpawnModifier::LoadFromStream(NiSceneStream& stream)
{
    NiPSysModifier::LoadFromStream(stream);
    stream.ReadFloat(m_fParticlesPerSecond);
    stream.ReadFloat(m_fLastSpawnTime);
    stream.ReadLinkID();
}

void NiPSysPartSpawnModifier::LinkFromStream(NiSceneStream& stream)
{
    NiPSysModifier::LinkFromStream(stream);
    // The base has already taken the system link, so the next one is the spawner, in the order the
    // load pass read them.
    m_pkSpawnModifier = NextLinkedOf<NiPSysSpawnModifier>(stream);
}

void NiPSysPartSpawnModifier::SaveToStream(NiSceneStream& stream)
{
    NiPSysModifier::SaveToStream(stream);
    stream.WriteFloat(m_fParticlesPerSecond);
    // Saving the clock lets a loaded modifier continue its span; an unstarted one is stored as
    // -FLT_MAX and starts on its first update.
    stream.WriteFloat(m_fLastSpawnTime);
    stream.SaveLinkID(m_pkSpawnModifier);
}

NI_IMPLEMENT_CLASS(NiPSysPartSpawnModifier, NiPSysModifier)
NI_REGISTER_PARTICLE_LOADER("NiPSysPartSpawnModifier", NiPSysPartSpawnModifier)
