/*
 * Keeps one info record beside each particle slot and runs the two-step birth of particles.
 * AddParticle hands out slots in a block above the live ones, the caller fills them, and
 * CommitAddedParticles makes them live, closing any gap left by removals in between. The info
 * array must have as many records as there are vertices, so construction, cloning and loading each
 * make or copy it at that size.
 */
#include "engine/scene/particle/NiPSysData.h"

#include <cstring>
#include <new>

#include "engine/scene/NiColor.h"
#include "engine/scene/NiQuaternion.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/particle/NiParticle.h"
#include "engine/scene/particle/NiParticleInfo.h"

namespace
{
// Copies bytes without running constructors, so T must allow that. A null source stays null, while
// a count of 0 still yields an allocated array, so the copy of an existing array is never mistaken
// for a missing one.
template <class T>
T* CopyArray(const T* pkSource, uint32_t uiCount)
{
    if (!pkSource)
        return nullptr;
    T* pkCopy = static_cast<T*>(NiContainerAlloc(sizeof(T) * (uiCount ? uiCount : 1)));
    std::memcpy(static_cast<void*>(pkCopy), pkSource, sizeof(T) * uiCount);
    return pkCopy;
}
} // namespace

NiPSysData::NiPSysData() = default;

NiPSysData::NiPSysData(uint16_t usVertices, Point3* pkVertex, ColorA* pkColor, Quaternion* pkRotations,
                       ParticleInfo* pkInfo)
    : NiParticlesData(usVertices, pkVertex, pkColor, pkRotations), m_pkParticleInfo(pkInfo)
{
    // Each slot needs a record, as adding, removing and saving particles index this array by slot.
    if (!m_pkParticleInfo)
        m_pkParticleInfo = AllocateInfo(usVertices);
    m_bWithRotations = pkRotations != nullptr;
    m_usActive = 0;
}

NiPSysData::~NiPSysData()
{
    NiContainerFree(m_pkParticleInfo);
}

ParticleInfo* NiPSysData::AllocateInfo(uint16_t usCount)
{
    ParticleInfo* pkInfo = static_cast<ParticleInfo*>(NiContainerAlloc(sizeof(ParticleInfo) * (usCount ? usCount : 1)));
    // The allocation is raw memory, so each record is constructed in place. Freeing the array
    // later runs no destructors.
    for (uint16_t i = 0; i < usCount; i++)
        new (&pkInfo[i]) ParticleInfo;
    return pkInfo;
}

// ---------------------------------------------------------------------------
uint16_t NiPSysData::AddParticle()
{
    if (m_usAddedParticles == 0)
    {
        // The first particle after a commit opens the block at the current active count. With 10
        // active, successive calls return 10, 11 and 12 while the active count stays 10.
        m_usAddedParticlesBase = m_usActive;
        if (m_usActive >= m_usVertices)
            return NO_SLOT;
        m_usAddedParticles = 1;
        return m_usActive;
    }
    // The sum is taken in 32 bits so that it cannot wrap. A returned slot is below m_usVertices,
    // hence at most 65534, and cannot be confused with NO_SLOT.
    const uint32_t uiNext = (uint32_t)m_usAddedParticlesBase + m_usAddedParticles;
    if (uiNext >= m_usVertices)
        return NO_SLOT;
    m_usAddedParticles++;
    return (uint16_t)uiNext;
}

void NiPSysData::RemoveParticle(uint16_t usParticle)
{
    // Read before the base call, because the record to move is the last one of the old active
    // range. With 5 active, removing slot 1 copies record 4 into it, so particle order is not
    // kept.
    const uint16_t usActive = m_usActive;
    NiParticlesData::RemoveParticle(usParticle);
    if (usParticle < usActive && m_pkParticleInfo)
        m_pkParticleInfo[usParticle] = m_pkParticleInfo[usActive - 1];
}

void NiPSysData::CommitAddedParticles()
{
    const uint16_t usBase = m_usAddedParticlesBase;
    const uint32_t uiEnd = (uint32_t)usBase + m_usAddedParticles;
    if (m_usActive >= usBase)
    {
        // No gap lies below the block, so the active range just grows over it, limited to the slot
        // count.
        const uint32_t uiActive = (uint32_t)m_usActive + m_usAddedParticles;
        m_usActive = (uint16_t)(uiActive < m_usVertices ? uiActive : m_usVertices);
    }
    else
    {
        // Particles were removed after the block was opened: slots
        // [active, base) are dead, and the added ones at the end fill them.
        uint16_t i = m_usActive;
        // The range is first stretched over the gap and the block, then each removal fills a dead
        // slot from the end. With active 7, base 10 and 3 added, it becomes 13; slots 7, 8 and 9
        // take 12, 11 and 10, leaving 10 active.
        m_usActive = (uint16_t)(uiEnd < m_usVertices ? uiEnd : m_usVertices);
        while (i < usBase && m_usActive > usBase)
        {
            // The call is virtual, so arrays that a subclass moves in its override stay in step.
            RemoveParticle(i);
            i++;
        }
        // Fewer particles were added than died, so the filled part ends at i. With active 7, base
        // 10 and 1 added, slot 10 moves to 7 and 8 remain active.
        if (i < usBase)
            m_usActive = i;
    }
    // A count of 0 makes the next AddParticle open a new block.
    m_usAddedParticles = 0;
    m_usAddedParticlesBase = m_usActive;
}

// ---------------------------------------------------------------------------
void NiPSysData::CopyDataTo(NiPSysData* pkDest) const
{
    const uint16_t n = m_usVertices;
    pkDest->Replace(n, CopyArray(m_pkVertex, n), CopyArray(m_pkNormal, n), CopyArray(m_pkColor, n), nullptr, 0,
                    0);
    pkDest->m_kBound = m_kBound;
    pkDest->m_usSpawnThreshold = m_usSpawnThreshold;
    // The destination's arrays are freed before the source's are read, so pkDest must be a
    // different object.
    NiContainerFree(pkDest->m_pfRadii);
    NiContainerFree(pkDest->m_pfSizes);
    NiContainerFree(pkDest->m_pkRotations);
    NiContainerFree(pkDest->m_pkParticleInfo);
    pkDest->m_pfRadii = CopyArray(m_pfRadii, n);
    pkDest->m_pfSizes = CopyArray(m_pfSizes, n);
    pkDest->m_pkRotations = CopyArray(m_pkRotations, n);
    pkDest->m_bWithRotations = m_bWithRotations;
    pkDest->m_usActive = m_usActive;
    // A source without records still gives the copy one default record per slot.
    pkDest->m_pkParticleInfo = m_pkParticleInfo ? CopyArray(m_pkParticleInfo, n) : AllocateInfo(n);
    pkDest->m_usAddedParticles = m_usAddedParticles;
    pkDest->m_usAddedParticlesBase = m_usAddedParticlesBase;
    pkDest->SetConsistency(GetConsistency());
}

NiObject* NiPSysData::CreateClone(NiCloneContext& context)
{
    NiPSysData* pkClone = new NiPSysData;
    context.m_CloneMap.SetAt(this, pkClone);
    CopyDataTo(pkClone);
    return pkClone;
}

bool NiPSysData::IsEqual(const NiObject* pOther) const
{
    if (!NiParticlesData::IsEqual(pOther))
        return false;
    const NiPSysData* pkOther = static_cast<const NiPSysData*>(pOther);
    if (m_usAddedParticles != pkOther->m_usAddedParticles ||
        m_usAddedParticlesBase != pkOther->m_usAddedParticlesBase)
        return false;
    // Only live slots count; records above them may hold leftovers of removed particles.
    for (uint16_t i = 0; i < m_usActive; i++)
    {
        if (m_pkParticleInfo[i] != pkOther->m_pkParticleInfo[i])
            return false;
    }
    return true;
}

void NiPSysData::AppendDebugLines(DebugLineList& lines) const
{
    NiParticlesData::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiPSysData"));
    lines.Add(DebugTextFormat("%s = %hu", "NumAddedParticles", m_usAddedParticles));
    lines.Add(DebugTextFormat("%s = %hu", "AddedParticlesBase", m_usAddedParticlesBase));
}

// ---------------------------------------------------------------------------
void NiPSysData::LoadFromStream(NiSceneStream& stream)
{
    NiParticlesData::LoadFromStream(stream);
    const uint16_t n = m_usVertices;
    NiContainerFree(m_pkParticleInfo);
    // Made before the length check, so a stream that is too short still leaves a default record in
    // each slot.
    m_pkParticleInfo = AllocateInfo(n);
    if (!stream.GetReader().CanRead(n, ParticleInfo::STREAM_SIZE))
        return;
    for (uint16_t i = 0; i < n; i++)
        m_pkParticleInfo[i].LoadFromStream(stream);
    stream.ReadU16(m_usAddedParticles);
    stream.ReadU16(m_usAddedParticlesBase);
    // The commit moves particles inside the block: it must lie in the slots.
    if ((uint32_t)m_usAddedParticlesBase + m_usAddedParticles > n)
        stream.GetReader().Fail();
}

void NiPSysData::SaveToStream(NiSceneStream& stream)
{
    NiParticlesData::SaveToStream(stream);
    // Writes the records of dead slots too, since loading reads one per vertex and not one per
    // active particle.
    for (uint16_t i = 0; i < m_usVertices; i++)
        m_pkParticleInfo[i].SaveToStream(stream);
    stream.WriteU16(m_usAddedParticles);
    stream.WriteU16(m_usAddedParticlesBase);
}

NI_IMPLEMENT_CLASS(NiPSysData, NiParticlesData)
NI_REGISTER_PARTICLE_LOADER("NiPSysData", NiPSysData)
