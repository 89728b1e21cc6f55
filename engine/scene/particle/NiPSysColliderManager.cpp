/*
 * Moves particles to their first collision of the update and records how much of the time step has
 * been used up. Update refreshes the colliders' transforms, tests each active particle's path over
 * the time since the previous update, and lets the collider that was hit resolve the collision.
 * Short chains of plain planes and spheres are tested through DirectChain, others through the
 * colliders' own virtual TestCollision. The manager holds the first collider and each collider
 * holds the next, so cloning, saving and comparing start at the head and pass down the chain.
 */
#include "engine/scene/particle/NiPSysColliderManager.h"

#include "engine/scene/NiSceneStream.h"
#include "engine/scene/particle/NiPSysData.h"
#include "engine/scene/particle/NiPSysObjectFrame.h"
#include "engine/scene/particle/NiPSysPlanarCollider.h"
#include "engine/scene/particle/NiPSysSphericalCollider.h"
#include "engine/scene/particle/NiParticle.h"
#include "engine/scene/particle/NiParticleInfo.h"
#include "engine/scene/particle/NiParticleSystem.h"

NiPSysColliderManager::NiPSysColliderManager() = default;

NiPSysColliderManager::~NiPSysColliderManager() = default;

// The collider must not be in the chain already, as linking it again would close a loop that the
// walks never leave. If it brings followers of its own, they come along but keep the manager they
// had.
void NiPSysColliderManager::AddCollider(NiPSysCollider* pkCollider)
{
    if (!pkCollider)
        return;
    pkCollider->SetManager(this);
    if (!m_spColliders)
    {
        m_spColliders = pkCollider;
        return;
    }
    NiPSysCollider* pkLast = m_spColliders;
    while (pkLast->GetNext())
        pkLast = pkLast->GetNext();
    pkLast->SetNext(pkCollider);
}

namespace
{
// The chains the manager walks itself: planes and spheres of exactly those
// classes (a derived class may test differently), a few of them.
constexpr uint32_t DIRECT_CHAIN = 8;

// A flat copy of the chain as raw pointers, made anew for each update, which spares a recursive
// virtual call per collider and particle.
struct DirectChain
{
    NiPSysCollider* m_apkColliders[DIRECT_CHAIN];
    bool m_abPlanar[DIRECT_CHAIN];
    uint32_t m_uiCount = 0;

    // False when the chain has another class or is longer.
    bool Gather(NiPSysCollider* pkFirst)
    {
        // An empty chain is accepted with a count of 0, and Test then reports no hit.
        for (NiPSysCollider* pkCollider = pkFirst; pkCollider; pkCollider = pkCollider->GetNext())
        {
            const NiTypeRecord* pkType = pkCollider->GetClassRecord();
            // The count is checked before anything is stored, so a ninth collider makes this false
            // instead of running past the arrays. Entries gathered up to then stay unused, because
            // Update takes the other path.
            if (m_uiCount == DIRECT_CHAIN ||
                (pkType != &NiPSysPlanarCollider::ms_Type && pkType != &NiPSysSphericalCollider::ms_Type))
                return false;
            m_abPlanar[m_uiCount] = pkType == &NiPSysPlanarCollider::ms_Type;
            m_apkColliders[m_uiCount++] = pkCollider;
        }
        return true;
    }

    // The chain rule unrolled: each collider tests the span its predecessors
    // shortened and the last one hit wins; a hit on a plane at the start
    // ends the walk.
    NiPSysCollider* Test(float fStartTime, float& fEndTime, const Point3& p, const Point3& v) const
    {
        NiPSysCollider* pkHit = nullptr;
        for (uint32_t k = 0; k < m_uiCount; k++)
        {
            bool bFinal = false;
            const bool bHit =
                m_abPlanar[k]
                    ? static_cast<NiPSysPlanarCollider*>(m_apkColliders[k])->TestPath(fStartTime, fEndTime, p, v, bFinal)
                    : static_cast<NiPSysSphericalCollider*>(m_apkColliders[k])->TestPath(fStartTime, fEndTime, p, v);
            // A later hit may replace an earlier one without comparing times, because fEndTime is
            // already the earlier hit's time: after a plane hit at 0.7 the sphere is tested up to
            // 0.7, and a hit at 0.3 wins.
            if (bHit)
                pkHit = m_apkColliders[k];
            if (bFinal)
                break;
        }
        return pkHit;
    }
};
} // namespace

void NiPSysColliderManager::Update(float fTime, NiPSysData* pkData)
{
    if (!m_pkTarget)
        return;
    // Refreshed once for the whole chain, before any particle is tested, since each collider
    // passes the call on to the next.
    if (m_spColliders && pkData->GetActiveVertexCount() != 0)
        m_spColliders->UpdateTransforms();
    // The system's last update time is still the previous update's.
    const float fStart = m_pkTarget->GetLastTime();
    const Point3* pkPositions = pkData->GetVertices();
    ParticleInfo* pkInfo = pkData->GetParticleInfo();
    DirectChain kChain;
    const bool bDirect = kChain.Gather(m_spColliders);
    // The count is read anew: a collision may remove the particle.
    for (uint16_t i = 0; i < pkData->GetActiveVertexCount(); i++)
    {
        // The end is set again for each particle, as a hit shortens it.
        float fEnd = fTime;
        NiPSysCollider* pkHit = nullptr;
        if (bDirect)
            pkHit = kChain.Test(fStart, fEnd, pkPositions[i], pkInfo[i].m_kVelocity);
        else if (m_spColliders)
            pkHit = m_spColliders->TestCollision(fStart, fEnd, pkData, i);
        if (pkHit)
            pkHit->ResolveCollision(fTime, pkData, i);
        else
            fEnd = fStart;
        // After a removal this is the particle moved into i, not tested in
        // this pass.
        pkInfo[i].m_fLastUpdate = fEnd;
    }
}

// ---------------------------------------------------------------------------
NiObject* NiPSysColliderManager::CreateClone(NiCloneContext& context)
{
    NiPSysColliderManager* pkClone = new NiPSysColliderManager;
    CopyMembers(pkClone, context);
    if (m_spColliders)
        pkClone->m_spColliders = static_cast<NiPSysCollider*>(m_spColliders->CreateClone(context));
    return pkClone;
}

void NiPSysColliderManager::ProcessClone(NiCloneContext& context)
{
    NiPSysModifier::ProcessClone(context);
    // The colliders' manager and spawner pointers are exchanged in this pass, so it has to reach
    // the chain as well.
    if (m_spColliders)
        m_spColliders->ProcessClone(context);
}

bool NiPSysColliderManager::IsEqual(const NiObject* pOther) const
{
    if (!NiPSysModifier::IsEqual(pOther))
        return false;
    const NiPSysColliderManager* pkOther = static_cast<const NiPSysColliderManager*>(pOther);
    // If either chain is empty, the managers are equal just when both are.
    if (!m_spColliders || !pkOther->m_spColliders)
        return !m_spColliders == !pkOther->m_spColliders;
    return m_spColliders->IsEqual(pkOther->m_spColliders);
}

void NiPSysColliderManager::AppendDebugLines(DebugLineList& lines) const
{
    NiPSysModifier::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiPSysColliderManager"));
    // Adds the lines of the first collider; NiPSysCollider::AppendDebugLines does not go on to the
    // next one.
    if (m_spColliders)
        m_spColliders->AppendDebugLines(lines);
}

// ---------------------------------------------------------------------------
void NiPSysColliderManager::LoadFromStream(NiSceneStream& stream)
{
    NiPSysModifier::LoadFromStream(stream);
    stream.ReadLinkID();
}

void NiPSysColliderManager::LinkFromStream(NiSceneStream& stream)
{
    NiPSysModifier::LinkFromStream(stream);
    // The one link read in LoadFromStream; the colliders after the first are linked by their
    // predecessors.
    m_spColliders = static_cast<NiPSysCollider*>(NiPSysNextLinkedOfClass(stream, &NiPSysCollider::ms_Type));
}

bool NiPSysColliderManager::RegisterForSave(NiSceneStream& stream)
{
    if (!NiPSysModifier::RegisterForSave(stream))
        return false;
    if (m_spColliders)
        m_spColliders->RegisterForSave(stream);
    return true;
}

void NiPSysColliderManager::SaveToStream(NiSceneStream& stream)
{
    NiPSysModifier::SaveToStream(stream);
    stream.SaveLinkID(m_spColliders);
}

NI_IMPLEMENT_CLASS(NiPSysColliderManager, NiPSysModifier)
NI_REGISTER_PARTICLE_LOADER("NiPSysColliderManager", NiPSysColliderManager)
