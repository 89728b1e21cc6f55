/*
 * Routes vertex buffer writes through one shadow array and keeps keyed sets of device resources.
 * LockBuffer maps the range, enters the critical section and returns the shadow; UnlockBuffer
 * copies the shadow into the mapped range and leaves the section. Each successful lock therefore
 * needs an unlock on the same thread, or other threads wait forever. The resource sets are
 * separate from this path and do not take the lock.
 */
#include "engine/renderer/NiDX9BufferCache.h"

#include <cstring>

#include "engine/renderer/NiDX9BufferChunk.h"
#include "engine/renderer/NiDX9GeometryBufferData.h"
#include "platform/gpu/GpuDevice.h"

NiDX9BufferCache::NiDX9BufferCache(GpuDevice* pkDevice) : m_pkDevice(pkDevice)
{
    if (m_pkDevice)
        m_pkDevice->AddRef();
}

NiDX9BufferCache::~NiDX9BufferCache()
{
    for (std::map<uint32_t, BufferSet*>& kMap : m_akBufferSets)
        FreeBuffers(kMap);
    if (m_pkDevice)
        m_pkDevice->Release();
    delete[] m_pucShadow;
}

// Drops the reference held on each resource, then deletes the slots, the sets and the map entries.
// Set pointers obtained earlier are invalid afterwards.
void NiDX9BufferCache::FreeBuffers(std::map<uint32_t, BufferSet*>& kMap)
{
    for (auto& kEntry : kMap)
    {
        BufferSet* pkSet = kEntry.second;
        for (BufferSlot*& pkSlot : pkSet->apkSlots)
        {
            if (!pkSlot)
                continue;
            for (GpuResource* pkResource : pkSlot->apkResources)
            {
                if (pkResource)
                    pkResource->Release();
            }
            delete pkSlot;
            pkSlot = nullptr;
        }
        delete pkSet;
    }
    kMap.clear();
}

NiDX9BufferCache::BufferSet* NiDX9BufferCache::GetBufferSet(uint32_t uiMap, uint32_t uiKey)
{
    if (uiMap >= BUFFER_MAPS)
        return nullptr;
    // Indexing the map inserts a null pointer for a new key, and the reference lets the new set be
    // stored straight into that entry.
    BufferSet*& pkSet = m_akBufferSets[uiMap][uiKey];
    if (!pkSet)
        pkSet = new BufferSet;
    return pkSet;
}

uint32_t NiDX9BufferCache::GetBufferSetCount(uint32_t uiMap) const
{
    return uiMap < BUFFER_MAPS ? uint32_t(m_akBufferSets[uiMap].size()) : 0;
}

void NiDX9BufferCache::FlushDeviceBuffers()
{
    FreeBuffers(m_akBufferSets[0]);
}

void* NiDX9BufferCache::LockBuffer(GpuBuffer* pkBuffer, uint32_t uiOffset, uint32_t uiSize, uint32_t uiLockFlags)
{
    void* pvLocked = nullptr;
    if (!pkBuffer || GpuFailed(pkBuffer->Lock(uiOffset, uiSize, &pvLocked, uiLockFlags)) || !pvLocked)
        return nullptr;
    // From here on the shadow and the lock state belong to this thread until the matching unlock.
    m_kLock.lock();
    m_kOwner = std::this_thread::get_id();
    m_uiLockCount++;
    m_pvLocked = pvLocked;
    m_uiLockedSize = uiSize;
    // The shadow only grows, and its old contents are not carried over. After a 4096-byte lock,
    // one of 1000 bytes reuses the same array.
    if (m_uiShadowCapacity < uiSize)
    {
        delete[] m_pucShadow;
        m_pucShadow = new uint8_t[uiSize];
        m_uiShadowCapacity = uiSize;
    }
    // When discarding or appending, the shadow still holds bytes from earlier use. The caller must
    // then write the whole range, since unlock copies all of it.
    if (!(uiLockFlags & (GpuLock::DISCARD | GpuLock::NOOVERWRITE)))
        memcpy(m_pucShadow, pvLocked, uiSize);
    return m_pucShadow;
}

bool NiDX9BufferCache::UnlockBuffer(GpuBuffer* pkBuffer)
{
    if (!pkBuffer)
        return false;
    // The copy has to come before the device unlock, which ends the validity of the mapped
    // pointer.
    if (m_pvLocked)
        memcpy(m_pvLocked, m_pucShadow, m_uiLockedSize);
    m_pvLocked = nullptr;
    m_uiLockedSize = 0;
    if (m_uiLockCount)
    {
        // The owner is cleared while the mutex is still held, so it cannot overwrite the id of the
        // next thread to enter.
        if (--m_uiLockCount == 0)
            m_kOwner = std::thread::id();
        m_kLock.unlock();
    }
    return !GpuFailed(pkBuffer->Unlock());
}

void* NiDX9BufferCache::LockSecondStream(NiDX9GeometryBufferData* pkRecord, uint32_t* puiSize)
{
    if (!pkRecord || !puiSize || pkRecord->GetStreamCount() < 2 || !pkRecord->m_pkVertexDeclaration)
        return nullptr;
    NiDX9BufferChunk* pkChunk = pkRecord->m_ppkChunks[1];
    if (!pkChunk)
        return nullptr;
    // For a 4096-byte chunk, a request of 1000 locks 1000 bytes, while 0 or 9000 locks all 4096,
    // so the lock never reaches a neighbouring chunk in the shared buffer.
    const uint32_t uiSize = (*puiSize && *puiSize < pkChunk->m_uiSize) ? *puiSize : pkChunk->m_uiSize;
    void* pvData = LockBuffer(pkChunk->m_pkBuffer, pkChunk->m_uiOffset, uiSize, pkChunk->m_uiLockFlags);
    if (pvData)
        *puiSize = pkChunk->m_uiSize;
    return pvData;
}
