/*
 * Creates child particles from a parent that may live in another particle system. Update is empty:
 * the work starts when a caller names a parent and a death time. SpawnParticles applies the
 * generation limit, the chance and the count, then SpawnParticle fills one slot of the target
 * system per child. Each child is one generation above its parent, which is what ends the chain.
 * The random draws come from one shared generator, so adding or reordering them changes later
 * results.
 */
#include "engine/scene/particle/NiPSysSpawnModifier.h"

#include <cmath>

#include "engine/scene/NiColor.h"
#include "engine/scene/NiMath.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/particle/NiPSysData.h"
#include "engine/scene/particle/NiPSysRandom.h"
#include "engine/scene/particle/NiParticle.h"
#include "engine/scene/particle/NiParticleInfo.h"
#include "engine/scene/particle/NiParticleSystem.h"

namespace
{
constexpr uint32_t VERSION_SPEED_ADDITION = NiStreamVersion(10, 2, 0, 1);

// M x d for the matrix that turns +z towards the parent's velocity V:
// K has rows (0, 0, -Vx), (0, 0, -Vy), (Vx, Vy, 0); W = (d x V) . (Vy, -Vx, 0)
// picks the form.
Point3 TurnTowards(const Point3& d, const Point3& V, float fLength)
{
    const float W = d.Cross(V).Dot(Point3(V.y, -V.x, 0.0f));
    // V along the z axis gives W = 0, so this branch also keeps the division by V.x and V.y below
    // from meeting zero. A zero V ends here as well, before the division by its length.
    if (W <= 0.0001f && W >= -0.0001f)
        return V.z < 0.0f ? -d : d;
    // For d = (0, 0, 1) and V = (3, 0, 4), W is -9, the sign -1 and f 1/9; Kd is (-3, 0, 0), KKd
    // (0, 0, -9), the inner sum (-3, 0, 1) and the result (0.6, 0, 0.8), the unit vector along V.
    const float fSign = W > 0.0001f ? 1.0f : -1.0f;
    const float f = (fLength - V.z) / (V.x * V.x + V.y * V.y);
    // K x d, then (I +- K f) x (K d), scaled by 1 / |V|.
    const Point3 Kd(-V.x * d.z, -V.y * d.z, V.x * d.x + V.y * d.y);
    const Point3 KKd(-V.x * Kd.z, -V.y * Kd.z, V.x * Kd.x + V.y * Kd.y);
    const Point3 kInner = Kd + KKd * (fSign * f);
    return d + kInner * (fSign / fLength);
}
} // namespace

NiPSysSpawnModifier::NiPSysSpawnModifier() = default;

// With zero generations SpawnParticles turns every parent away. The minimum of 1 and maximum of 0
// make a count of one child once generations are allowed.
NiPSysSpawnModifier::NiPSysSpawnModifier(float fPercentageSpawned, float fSpawnSpeedChaos, float fSpawnDirChaos,
                                         float fLifeSpan, float fLifeSpanVar, float fSpawnSpeedAddition)
    : NiPSysModifier("NiPSysSpawnModifier:1", 1000), m_usNumSpawnGenerations(0),
      m_fPercentageSpawned(fPercentageSpawned), m_usMinNumToSpawn(1), m_usMaxNumToSpawn(0),
      m_fSpawnSpeedChaos(fSpawnSpeedChaos), m_fSpawnDirChaos(fSpawnDirChaos),
      m_fSpawnSpeedAddition(fSpawnSpeedAddition), m_fLifeSpan(fLifeSpan), m_fLifeSpanVar(fLifeSpanVar)
{
}

void NiPSysSpawnModifier::Update(float, NiPSysData*)
{
}

void NiPSysSpawnModifier::SpawnParticles(float fTime, float fDeathTime, uint16_t usParent,
                                         NiParticleSystem* pkParentSystem)
{
    NiPSysData* pkParentData = pkParentSystem ? pkParentSystem->GetPSysData() : nullptr;
    // With a limit of 2, parents of generation 0 and 1 have children and those of generation 2
    // have none.
    if (!pkParentData || pkParentData->GetParticleInfo()[usParent].m_usGeneration >= m_usNumSpawnGenerations)
        return;
    // One draw decides for the whole batch. A fraction of 1 always passes, and 0 passes only on a
    // draw of exactly 0.
    if (m_fPercentageSpawned < NiPSysUnitRandom())
        return;
    // Rounds a random part of the range to the nearest whole number, exact halves going down. A
    // minimum of 2, a maximum of 5 and a draw of 0.6 give 1.8, rounded to 2, so 4 children.
    const float f = (float)((int32_t)m_usMaxNumToSpawn - (int32_t)m_usMinNumToSpawn) * NiPSysUnitRandom();
    int32_t n = (int32_t)f;
    if (std::fmod(f, 1.0f) > 0.5f)
        n++;
    uint16_t usCount = (uint16_t)(m_usMinNumToSpawn + n);
    // Once the chance has passed, there is at least one child.
    if (usCount == 0)
        usCount = 1;
    for (uint16_t i = 0; i < usCount; i++)
        SpawnParticle(fTime, fDeathTime, usParent, pkParentSystem);
}

// Applies neither the generation limit nor the chance; those belong to SpawnParticles. Without a
// target or either system's data it does nothing.
void NiPSysSpawnModifier::SpawnParticle(float fTime, float fDeathTime, uint16_t usParent,
                                        NiParticleSystem* pkParentSystem)
{
    NiPSysData* pkData = m_pkTarget ? m_pkTarget->GetPSysData() : nullptr;
    NiPSysData* pkParentData = pkParentSystem ? pkParentSystem->GetPSysData() : nullptr;
    if (!pkData || !pkParentData)
        return;
    // Copies, not references: the parent may share its arrays with the child, and AddParticle is
    // called before these values are used.
    const ParticleInfo kParent = pkParentData->GetParticleInfo()[usParent];
    Point3 P = pkParentData->GetVertices()[usParent];
    Point3 V = kParent.m_kVelocity;
    // Between different systems the position goes through world space with the full transforms,
    // but the velocity is only rotated, so scale does not change its speed.
    if (pkParentSystem != m_pkTarget)
    {
        const Transform& kParentWorld = pkParentSystem->GetWorldTransform();
        const Transform kOwnInverse = m_pkTarget->GetWorldTransform().Invert();
        P = kOwnInverse.TransformPoint(kParentWorld.TransformPoint(P));
        V = kOwnInverse.m_Rotate * (kParentWorld.m_Rotate * V);
    }
    const uint16_t usSlot = pkData->AddParticle();
    // With no slot free the child is dropped, before any of the draws below are made.
    if (usSlot == NiPSysData::NO_SLOT)
        return;

    const float fLength = V.Length();
    // The chaos can only add speed: 0.5 with a draw of 0.5 turns a speed of 4 into 5. The
    // direction leans away from the parent's by at most the direction chaos times pi, so a chaos
    // of 1 can reverse it.
    const float fSpeed = (m_fSpawnSpeedChaos * NiPSysUnitRandom() + 1.0f) * fLength;
    const float fTheta = m_fSpawnDirChaos * NiPSysUnitRandom() * NI_PI;
    const float fPhi = NiPSysUnitRandom() * NI_TWO_PI;
    const float fSinTheta = std::sin(fTheta);
    const Point3 d(fSinTheta * std::cos(fPhi), fSinTheta * std::sin(fPhi), std::cos(fTheta));

    ParticleInfo& kChild = pkData->GetParticleInfo()[usSlot];
    // The direction d is built around +z and then turned to the parent's velocity. With no chaos
    // and no addition the child moves just as its parent did; an addition of 0.5 adds half the
    // parent's velocity on top.
    kChild.m_kVelocity = TurnTowards(d, V, fLength) * fSpeed + V * m_fSpawnSpeedAddition;
    // The child counts as born at the death time, not now. At time 10 with a death time of 9.75
    // its age is 0.25 and its last update 9.75, so the position modifier moves it over that
    // quarter.
    kChild.m_fAge = fTime - fDeathTime;
    // The variation is the full width of the range: 2 with a variation of 1 gives 1.5 to 2.5.
    kChild.m_fLifeSpan = (NiPSysUnitRandom() - 0.5f) * m_fLifeSpanVar + m_fLifeSpan;
    kChild.m_usGeneration = (uint16_t)(kParent.m_usGeneration + 1);
    kChild.m_kRotationAxis = kParent.m_kRotationAxis;
    kChild.m_fLastUpdate = fTime - kChild.m_fAge;
    pkData->GetVertices()[usSlot] = P;
    // Colors, radii and sizes are optional arrays, each copied only where both systems have it.
    if (pkData->GetColors() && pkParentData->GetColors())
        pkData->GetColors()[usSlot] = pkParentData->GetColors()[usParent];
    if (pkData->GetRadii() && pkParentData->GetRadii())
        pkData->GetRadii()[usSlot] = pkParentData->GetRadii()[usParent];
    if (pkData->GetSizes() && pkParentData->GetSizes())
        pkData->GetSizes()[usSlot] = pkParentData->GetSizes()[usParent];
    // Comes last so that initialisation finds the child's velocity, position and copied values in
    // place and can replace them.
    m_pkTarget->InitializeNewParticle(usSlot);
}

// ---------------------------------------------------------------------------
NiObject* NiPSysSpawnModifier::CreateClone(NiCloneContext& context)
{
    NiPSysSpawnModifier* pkClone = new NiPSysSpawnModifier;
    CopyMembers(pkClone, context);
    pkClone->m_usNumSpawnGenerations = m_usNumSpawnGenerations;
    pkClone->m_fPercentageSpawned = m_fPercentageSpawned;
    pkClone->m_usMinNumToSpawn = m_usMinNumToSpawn;
    pkClone->m_usMaxNumToSpawn = m_usMaxNumToSpawn;
    pkClone->m_fSpawnSpeedChaos = m_fSpawnSpeedChaos;
    pkClone->m_fSpawnDirChaos = m_fSpawnDirChaos;
    pkClone->m_fSpawnSpeedAddition = m_fSpawnSpeedAddition;
    pkClone->m_fLifeSpan = m_fLifeSpan;
    pkClone->m_fLifeSpanVar = m_fLifeSpanVar;
    return pkClone;
}

bool NiPSysSpawnModifier::IsEqual(const NiObject* pOther) const
{
    // The base comparison comes first, as the cast relies on it.
    if (!NiPSysModifier::IsEqual(pOther))
        return false;
    const NiPSysSpawnModifier* p = static_cast<const NiPSysSpawnModifier*>(pOther);
    return m_usNumSpawnGenerations == p->m_usNumSpawnGenerations && m_fPercentageSpawned == p->m_fPercentageSpawned &&
           m_usMinNumToSpawn == p->m_usMinNumToSpawn && m_usMaxNumToSpawn == p->m_usMaxNumToSpawn &&
           m_fSpawnSpeedChaos == p->m_fSpawnSpeedChaos && m_fSpawnDirChaos == p->m_fSpawnDirChaos &&
           m_fSpawnSpeedAddition == p->m_fSpawnSpeedAddition && m_fLifeSpan == p->m_fLifeSpan &&
           m_fLifeSpanVar == p->m_fLifeSpanVar;
}

void NiPSysSpawnModifier::AppendDebugLines(DebugLineList& lines) const
{
    NiPSysModifier::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiPSysSpawnModifier"));
    lines.Add(DebugTextFormat("%s = %hu", "Num Spawn Generations", m_usNumSpawnGenerations));
    lines.Add(DebugTextFloat("Percentage Spawned", m_fPercentageSpawned));
    lines.Add(DebugTextFormat("%s = %hu", "Min Num to Spawn", m_usMinNumToSpawn));
    lines.Add(DebugTextFormat("%s = %hu", "Max Num to Spawn", m_usMaxNumToSpawn));
    lines.Add(DebugTextFloat("Spawn Speed Chaos", m_fSpawnSpeedChaos));
    lines.Add(DebugTextFloat("Spawn Dir Chaos", m_fSpawnDirChaos));
    lines.Add(DebugTextFloat("Spawn Speed Addition", m_fSpawnSpeedAddition));
    lines.Add(DebugTextFloat("Life Span", m_fLifeSpan));
    lines.Add(DebugTextFloat("Life Span Variation", m_fLifeSpanVar));
}

void NiPSysSpawnModifier::LoadFromStream(NiSceneStream& stream)
{
    // The order has to match SaveToStream, where the life span comes before the speed addition.
    NiPSysModifier::LoadFromStream(stream);
    stream.ReadU16(m_usNumSpawnGenerations);
    stream.ReadFloat(m_fPercentageSpawned);
    stream.ReadU16(m_usMinNumToSpawn);
    stream.ReadU16(m_usMaxNumToSpawn);
    stream.ReadFloat(m_fSpawnSpeedChaos);
    stream.ReadFloat(m_fSpawnDirChaos);
    stream.ReadFloat(m_fLifeSpan);
    stream.ReadFloat(m_fLifeSpanVar);
    // Streams before that version do not carry the value, so it is cleared first and no earlier
    // setting survives the load.
    m_fSpawnSpeedAddition = 0.0f;
    if (stream.GetFileVersion() >= VERSION_SPEED_ADDITION)
        stream.ReadFloat(m_fSpawnSpeedAddition);
}

void NiPSysSpawnModifier::SaveToStream(NiSceneStream& stream)
{
    NiPSysModifier::SaveToStream(stream);
    stream.WriteU16(m_usNumSpawnGenerations);
    stream.WriteFloat(m_fPercentageSpawned);
    stream.WriteU16(m_usMinNumToSpawn);
    stream.WriteU16(m_usMaxNumToSpawn);
    stream.WriteFloat(m_fSpawnSpeedChaos);
    stream.WriteFloat(m_fSpawnDirChaos);
    stream.WriteFloat(m_fLifeSpan);
    stream.WriteFloat(m_fLifeSpanVar);
    stream.WriteFloat(m_fSpawnSpeedAddition);
}

NI_IMPLEMENT_CLASS(NiPSysSpawnModifier, NiPSysModifier)
NI_REGISTER_PARTICLE_LOADER("NiPSysSpawnModifier", NiPSysSpawnModifier)
