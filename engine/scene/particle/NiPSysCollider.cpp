/*
 * Holds what the colliders share: the chain link, the reaction to a hit, and cloning, comparing
 * and streaming. A derived class tests its own shape and passes the outcome to ChainHit, which
 * asks the rest of the chain; the collider returned at the end is the one whose ResolveCollision
 * is to run. Each collider holds a reference to the next one, while the spawner and the manager
 * are plain pointers that cloning and linking have to set again.
 */
#include "engine/scene/particle/NiPSysCollider.h"

#include "engine/scene/NiSceneStream.h"
#include "engine/scene/particle/NiPSysColliderManager.h"
#include "engine/scene/particle/NiPSysData.h"
#include "engine/scene/particle/NiPSysObjectFrame.h"
#include "engine/scene/particle/NiPSysSpawnModifier.h"
#include "engine/scene/particle/NiParticleSystem.h"

NiPSysCollider::NiPSysCollider() = default;

NiPSysCollider::~NiPSysCollider() = default;

void NiPSysCollider::SetNext(NiPSysCollider* pkNext)
{
    m_spNext = pkNext;
}

NiParticleSystem* NiPSysCollider::GetSystem() const
{
    return m_pkManager ? m_pkManager->GetSystem() : nullptr;
}

// Expects fEndTime to be this collider's hit time already if bHit is set. The rest of the chain
// then tests just the shortened span, so a hit found there is the earlier one: with a span of 0 to
// 1 and a hit here at 0.6, a later collider hit at 0.4 is returned, and without such a hit this
// one is.
NiPSysCollider* NiPSysCollider::ChainHit(bool bHit, float fStartTime, float& fEndTime, NiPSysData* pkData,
                                         uint16_t usIndex)
{
    if (m_spNext)
    {
        if (NiPSysCollider* pkLater = m_spNext->TestCollision(fStartTime, fEndTime, pkData, usIndex))
            return pkLater;
    }
    return bHit ? this : nullptr;
}

void NiPSysCollider::UpdateNextTransforms()
{
    if (m_spNext)
        m_spNext->UpdateTransforms();
}

void NiPSysCollider::ResolveCollision(float fTime, NiPSysData* pkData, uint16_t usIndex)
{
    pkData->GetVertices()[usIndex] = m_kCollisionPoint;
    // Spawning comes before the removal, since afterwards usIndex no longer stands for the
    // particle that collided.
    if (m_bSpawnOnCollide && m_pkSpawnModifier)
        m_pkSpawnModifier->SpawnParticles(fTime, m_fCollisionTime, usIndex, GetSystem());
    if (m_bDieOnCollide)
        pkData->RemoveParticle(usIndex);
}

// ---------------------------------------------------------------------------
void NiPSysCollider::CopyMembers(NiPSysCollider* pkDest, NiCloneContext& context)
{
    // The pair is entered in the clone map by hand, so that ProcessClone can find the clone
    // through GetClone.
    context.m_CloneMap.SetAt(this, pkDest);
    pkDest->m_fBounce = m_fBounce;
    pkDest->m_bSpawnOnCollide = m_bSpawnOnCollide;
    pkDest->m_bDieOnCollide = m_bDieOnCollide;
    // Both pointers still name the original's objects at this point; ProcessClone exchanges them
    // in a second pass, once the other clones exist.
    pkDest->m_pkSpawnModifier = m_pkSpawnModifier;
    pkDest->m_pkManager = m_pkManager;
    // Each collider clones its successor, so one call on the first collider copies the whole chain
    // in order.
    if (m_spNext)
        pkDest->m_spNext = static_cast<NiPSysCollider*>(m_spNext->CreateClone(context));
}

void NiPSysCollider::ProcessClone(NiCloneContext& context)
{
    NiObject::ProcessClone(context);
    if (NiObject* pkObject = context.GetClone(this))
    {
        NiPSysCollider* pkClone = static_cast<NiPSysCollider*>(pkObject);
        pkClone->m_pkSpawnModifier = NiPSysCloneOrSelfAs(context, m_pkSpawnModifier);
        pkClone->m_pkManager = NiPSysCloneOrSelfAs(context, m_pkManager);
    }
    if (m_spNext)
        m_spNext->ProcessClone(context);
}

bool NiPSysCollider::IsEqual(const NiObject* pOther) const
{
    if (!NiObject::IsEqual(pOther))
        return false;
    const NiPSysCollider* pkOther = static_cast<const NiPSysCollider*>(pOther);
    // Of the manager just its presence is compared. Comparing its contents would lead back into
    // this chain through NiPSysColliderManager::IsEqual and not end.
    if (m_fBounce != pkOther->m_fBounce || m_bSpawnOnCollide != pkOther->m_bSpawnOnCollide ||
        m_bDieOnCollide != pkOther->m_bDieOnCollide || !m_pkManager != !pkOther->m_pkManager ||
        !NiPSysSpawnModifier::SameSpawner(m_pkSpawnModifier, pkOther->m_pkSpawnModifier))
        return false;
    // The chains are equal if they match collider by collider and end at the same place.
    if (!m_spNext || !pkOther->m_spNext)
        return !m_spNext == !pkOther->m_spNext;
    return m_spNext->IsEqual(pkOther->m_spNext);
}

void NiPSysCollider::AppendDebugLines(DebugLineList& lines) const
{
    NiObject::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader(GetClassName()));
    lines.Add(DebugTextFloat("Bounce", m_fBounce));
    lines.Add(DebugTextBool("Spawn on Collide", m_bSpawnOnCollide));
    lines.Add(DebugTextBool("Die on Collide", m_bDieOnCollide));
    lines.Add(DebugTextString("Spawn Modifier", NiPSysSpawnModifier::DebugName(m_pkSpawnModifier)));
    lines.Add(DebugTextPointer("Manager", m_pkManager));
}

// ---------------------------------------------------------------------------
void NiPSysCollider::LoadFromStream(NiSceneStream& stream)
{
    NiObject::LoadFromStream(stream);
    stream.ReadFloat(m_fBounce);
    uint8_t ucSpawn = 0;
    uint8_t ucDie = 0;
    stream.ReadU8(ucSpawn);
    stream.ReadU8(ucDie);
    // Any byte other than zero counts as true.
    m_bSpawnOnCollide = ucSpawn != 0;
    m_bDieOnCollide = ucDie != 0;
    // Three links are read in the order spawner, manager, next collider. LinkFromStream takes them
    // in that order, and SaveToStream must write them so.
    stream.ReadLinkID();
    stream.ReadLinkID();
    stream.ReadLinkID();
}

void NiPSysCollider::LinkFromStream(NiSceneStream& stream)
{
    NiObject::LinkFromStream(stream);
    m_pkSpawnModifier = static_cast<NiPSysSpawnModifier*>(NiPSysNextLinkedOfClass(stream, &NiPSysSpawnModifier::ms_Type));
    m_pkManager = static_cast<NiPSysColliderManager*>(NiPSysNextLinkedOfClass(stream, &NiPSysColliderManager::ms_Type));
    m_spNext = static_cast<NiPSysCollider*>(NiPSysNextLinkedOfClass(stream, &NiPSysCollider::ms_Type));
}

void NiPSysCollider::PostLinkFromStream(NiSceneStream& stream)
{
    NiObject::PostLinkFromStream(stream);
    // A chain that comes back on itself would never end a test and never be
    // freed: it is cut where the two walkers meet, and the file refused.
    NiPSysCollider* pkSlow = this;
    NiPSysCollider* pkFast = this;
    // The fast walker takes two links for each one of the slow walker. A chain with an end lets it
    // run out; in a loop A, B, C, A the pairs are B and C, C and B, then A and A, where they meet.
    while (pkFast && pkFast->m_spNext)
    {
        pkSlow = pkSlow->m_spNext;
        pkFast = pkFast->m_spNext->m_spNext;
        if (pkSlow == pkFast)
        {
            pkSlow->m_spNext = nullptr;
            stream.GetReader().Fail();
            return;
        }
    }
}

bool NiPSysCollider::RegisterForSave(NiSceneStream& stream)
{
    // A refusal by the base class ends the walk down the chain here.
    if (!NiObject::RegisterForSave(stream))
        return false;
    // Just the next collider is registered from here; the spawner and the manager are written as
    // links without being registered by the collider.
    if (m_spNext)
        m_spNext->RegisterForSave(stream);
    return true;
}

void NiPSysCollider::SaveToStream(NiSceneStream& stream)
{
    NiObject::SaveToStream(stream);
    stream.WriteFloat(m_fBounce);
    stream.WriteU8(m_bSpawnOnCollide ? 1 : 0);
    stream.WriteU8(m_bDieOnCollide ? 1 : 0);
    stream.SaveLinkID(m_pkSpawnModifier);
    stream.SaveLinkID(m_pkManager);
    stream.SaveLinkID(m_spNext);
}

NI_IMPLEMENT_CLASS(NiPSysCollider, NiObject)
