/*
 * Keeps one scene object per particle as a child of a container node, with child i belonging to
 * particle i. Removing a particle moves the last child into the freed place, so the active ones
 * stay packed, and offers the removed object to a pool chosen by the particle's generation, from
 * which TakeFromPool can hand it out again. Methods that change the particle counts read the old
 * values before calling the base version, while loading, linking and saving call the base first to
 * keep the stream order. The container may be absent, and its children are then left out of the
 * work.
 */
#include "engine/scene/particle/NiMeshPSysData.h"

#include "engine/scene/NiNode.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/particle/NiParticle.h"
#include "engine/scene/particle/NiParticleInfo.h"

namespace
{
// Streams from this version on carry the default pool size, the fill flag and the pool capacities;
// for older ones LoadFromStream sets up a single pool.
constexpr uint32_t VERSION_POOLS = NiStreamVersion(10, 1, 0, 1);
} // namespace

NiMeshPSysData::NiMeshPSysData() = default;

NiMeshPSysData::NiMeshPSysData(uint16_t usMaxCount, Point3* pkVertex, ColorA* pkColor, Quaternion* pkRotations,
                               ParticleInfo* pkInfo)
    : NiPSysData(usMaxCount, pkVertex, pkColor, pkRotations, pkInfo), m_spParticleMeshes(new NiNode(usMaxCount)),
      m_uiDefaultPoolSize(usMaxCount)
{
    // Creating the pool reads m_uiDefaultPoolSize, which the initialiser list has already set.
    // This one pool serves generation 0.
    SetPoolCount(1);
}

NiMeshPSysData::~NiMeshPSysData()
{
    RemovePools();
}

// Entries can be null, as LoadFromStream stores for a capacity of 0; deleting null does nothing.
void NiMeshPSysData::RemovePools()
{
    for (uint32_t i = 0; i < m_kPools.GetSize(); i++)
        delete m_kPools.GetAt(i);
    m_kPools.RemoveAll();
}

void NiMeshPSysData::SetContainerNode(NiNode* pkNode)
{
    m_spParticleMeshes = pkNode;
}

// ---------------------------------------------------------------------------
void NiMeshPSysData::SetActiveVertexCount(uint16_t usCount)
{
    // Comes before the base call, since the loop ends at the old active count. Going from 10 to 7
    // detaches children 7, 8 and 9; a higher count detaches none.
    if (m_spParticleMeshes)
    {
        for (uint32_t i = usCount; i < m_usActive; i++)
            m_spParticleMeshes->DetachChildAt(i);
    }
    NiPSysData::SetActiveVertexCount(usCount);
}

void NiMeshPSysData::RemoveParticle(uint16_t usParticle)
{
    // This also catches an active count of 0, for which usLast would wrap to 65535.
    if (usParticle >= m_usActive)
    {
        NiPSysData::RemoveParticle(usParticle);
        return;
    }
    const uint16_t usLast = (uint16_t)(m_usActive - 1);
    // Read before the base call, after which this index may no longer describe the removed
    // particle.
    const uint16_t usGeneration = m_pkParticleInfo[usParticle].m_usGeneration;
    NiPSysData::RemoveParticle(usParticle);
    if (!m_spParticleMeshes)
        return;
    RefPtr<NiAVObject> spRemoved;
    if (usParticle == usLast)
        spRemoved = m_spParticleMeshes->DetachChildAt(usLast);
    else
    {
        // With 5 active and particle 1 removed, child 4 moves to index 1 and the old child 1 goes
        // on to the pool. The reference held here keeps child 4 alive while it has no parent.
        RefPtr<NiAVObject> spLast = m_spParticleMeshes->DetachChildAt(usLast);
        spRemoved = m_spParticleMeshes->DetachChildAt(usParticle);
        m_spParticleMeshes->SetAt(usParticle, spLast);
    }
    ReturnToPool(spRemoved, usGeneration);
}

void NiMeshPSysData::CommitAddedParticles()
{
    if (m_spParticleMeshes)
    {
        // Kept in 32 bits: 65000 + 1000 is 66000, which 16 bits would wrap to 464.
        const uint32_t uiEnd = (uint32_t)m_usAddedParticlesBase + m_usAddedParticles;
        for (uint32_t i = m_usAddedParticlesBase; i < uiEnd; i++)
        {
            if (NiAVObject* pkInstance = m_spParticleMeshes->GetAt(i))
                pkInstance->SetAppCulled(false);
        }
    }
    NiPSysData::CommitAddedParticles();
}

// An object whose generation has no pool, or a full one, is not kept and lives on only through
// references held elsewhere.
void NiMeshPSysData::ReturnToPool(NiAVObject* pkInstance, uint16_t usGeneration)
{
    if (!pkInstance)
        return;
    Pool* pkPool = usGeneration < m_kPools.GetSize() ? m_kPools.GetAt(usGeneration) : nullptr;
    if (pkPool && pkPool->m_kInstances.GetSize() < pkPool->m_uiCapacity)
        pkPool->m_kInstances.Add(pkInstance);
}

// Hands out the object returned last; null means that there is no pool for the generation or that
// it is empty.
RefPtr<NiAVObject> NiMeshPSysData::TakeFromPool(uint32_t uiGeneration)
{
    Pool* pkPool = GetPool(uiGeneration);
    if (!pkPool || pkPool->m_kInstances.GetSize() == 0)
        return nullptr;
    return pkPool->m_kInstances.RemoveAt(pkPool->m_kInstances.GetSize() - 1);
}

// Shrinks from the end and grows with pools of the default size; those that remain keep their
// capacity and contents.
void NiMeshPSysData::SetPoolCount(uint32_t uiCount)
{
    while (m_kPools.GetSize() > uiCount)
        delete m_kPools.RemoveAt(m_kPools.GetSize() - 1);
    for (uint32_t i = m_kPools.GetSize(); i < uiCount; i++)
        m_kPools.SetAt(i, new Pool(m_uiDefaultPoolSize));
}

// ---------------------------------------------------------------------------
NiObject* NiMeshPSysData::CreateClone(NiCloneContext& context)
{
    NiMeshPSysData* pkClone = new NiMeshPSysData;
    context.m_CloneMap.SetAt(this, pkClone);
    CopyDataTo(pkClone);
    if (m_spParticleMeshes)
        pkClone->m_spParticleMeshes = static_cast<NiNode*>(m_spParticleMeshes->CreateClone(context));
    pkClone->m_bFillPoolsOnLoad = m_bFillPoolsOnLoad;
    return pkClone;
}

void NiMeshPSysData::ProcessClone(NiCloneContext& context)
{
    NiPSysData::ProcessClone(context);
    if (m_spParticleMeshes)
        m_spParticleMeshes->ProcessClone(context);
}

bool NiMeshPSysData::IsEqual(const NiObject* pOther) const
{
    // The cast below relies on the base comparison to refuse objects of another class.
    if (!NiPSysData::IsEqual(pOther))
        return false;
    const NiMeshPSysData* pkOther = static_cast<const NiMeshPSysData*>(pOther);
    // Two absent containers are equal; if just one is absent, the objects differ.
    if (!m_spParticleMeshes || !pkOther->m_spParticleMeshes)
        return !m_spParticleMeshes == !pkOther->m_spParticleMeshes;
    return m_spParticleMeshes->IsEqual(pkOther->m_spParticleMeshes);
}

void NiMeshPSysData::AppendDebugLines(DebugLineList& lines) const
{
    NiPSysData::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiMeshPSysData"));
}

// ---------------------------------------------------------------------------
void NiMeshPSysData::LoadFromStream(NiSceneStream& stream)
{
    NiPSysData::LoadFromStream(stream);
    RemovePools();
    // A pool's capacity reserves room at once: no pool, nor the number of
    // pools, is larger than the particle count.
    const uint32_t uiMaxCount = m_usVertices;
    if (stream.GetFileVersion() >= VERSION_POOLS)
    {
        stream.ReadU32(m_uiDefaultPoolSize);
        if (m_uiDefaultPoolSize > uiMaxCount)
            m_uiDefaultPoolSize = uiMaxCount;
        uint8_t ucFill = 0;
        stream.ReadU8(ucFill);
        m_bFillPoolsOnLoad = ucFill != 0;
        uint32_t uiPools = 0;
        if (!stream.ReadCount(uiPools, 4))
            return;
        for (uint32_t i = 0; i < uiPools; i++)
        {
            uint32_t uiCapacity = 0;
            stream.ReadU32(uiCapacity);
            // Surplus entries are still read so that the link ID behind them is found: with 100
            // particles and 120 pools, entries 100 to 119 are read and discarded.
            if (i >= uiMaxCount)
                continue;
            // A capacity of 0 becomes a null entry, which SaveToStream writes as 0 again.
            m_kPools.SetAt(i, uiCapacity ? new Pool(uiCapacity < uiMaxCount ? uiCapacity : uiMaxCount) : nullptr);
        }
    }
    else
    {
        m_uiDefaultPoolSize = m_usVertices;
        SetPoolCount(1);
    }
    stream.ReadLinkID();
}

void NiMeshPSysData::LinkFromStream(NiSceneStream& stream)
{
    NiPSysData::LinkFromStream(stream);
    NiObject* pkNode = stream.GetNextLinkedObject();
    // A null link is accepted and means no container. An object of another class fails the read,
    // because the cast below takes the type for granted.
    if (pkNode && !DynamicCast<NiNode>(pkNode))
    {
        stream.GetReader().Fail();
        return;
    }
    m_spParticleMeshes = static_cast<NiNode*>(pkNode);
}

bool NiMeshPSysData::RegisterForSave(NiSceneStream& stream)
{
    if (!NiPSysData::RegisterForSave(stream))
        return false;
    if (m_spParticleMeshes)
        m_spParticleMeshes->RegisterForSave(stream);
    return true;
}

// The order of fields must match LoadFromStream. Pools are written as capacities only, without the
// spare objects in them.
void NiMeshPSysData::SaveToStream(NiSceneStream& stream)
{
    NiPSysData::SaveToStream(stream);
    stream.WriteU32(m_uiDefaultPoolSize);
    stream.WriteU8(m_bFillPoolsOnLoad ? 1 : 0);
    stream.WriteU32(m_kPools.GetSize());
    for (uint32_t i = 0; i < m_kPools.GetSize(); i++)
    {
        const Pool* pkPool = m_kPools.GetAt(i);
        stream.WriteU32(pkPool ? pkPool->m_uiCapacity : 0);
    }
    stream.SaveLinkID(m_spParticleMeshes);
}

NI_IMPLEMENT_CLASS(NiMeshPSysData, NiPSysData)
NI_REGISTER_PARTICLE_LOADER("NiMeshPSysData", NiMeshPSysData)
