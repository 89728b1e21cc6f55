#pragma once
// The one object through which every vertex buffer is locked. Writes go to a
// system-memory shadow copy that is copied into the locked range in one
// block at unlock; the old contents are read back only when the lock neither
// discards nor appends. Between lock and unlock the calling thread holds the
// cache's critical section (recursive for its owner), so one buffer is
// locked at a time.
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>

class GpuBuffer;
class GpuDevice;
class GpuResource;
class NiDX9GeometryBufferData;

class NiDX9BufferCache
{
public:
    explicit NiDX9BufferCache(GpuDevice* pkDevice);
    ~NiDX9BufferCache();
    NiDX9BufferCache(const NiDX9BufferCache&) = delete;
    NiDX9BufferCache& operator=(const NiDX9BufferCache&) = delete;

    // The shadow copy to write, or null when the buffer cannot be locked (the
    // critical section is then not entered).
    void* LockBuffer(GpuBuffer* pkBuffer, uint32_t uiOffset, uint32_t uiSize, uint32_t uiLockFlags);
    // Copies the shadow into the locked range, leaves the critical section and
    // unlocks; true when the unlock succeeds.
    bool UnlockBuffer(GpuBuffer* pkBuffer);
    // Stream 1's chunk of a record with two streams or more and a declaration,
    // locked over *puiSize bytes (the chunk's size when 0 or larger); on
    // success *puiSize is the chunk's size.
    void* LockSecondStream(NiDX9GeometryBufferData* pkRecord, uint32_t* puiSize);

    // Device buffers kept under a key: five slots of two resources each, every
    // resource held with one reference.
    struct BufferSlot
    {
        GpuResource* apkResources[2] = {nullptr, nullptr};
    };
    struct BufferSet
    {
        static constexpr uint32_t SLOTS = 5;
        BufferSlot* apkSlots[SLOTS] = {};
    };
    static constexpr uint32_t BUFFER_MAPS = 3;
    // The set under a key of map 0-2, made empty on first use; null for another map.
    BufferSet* GetBufferSet(uint32_t uiMap, uint32_t uiKey);
    uint32_t GetBufferSetCount(uint32_t uiMap) const;
    // Releases every resource of map 0 and empties it (the device's buffers
    // die in a reset; the other maps hold resources that survive one).
    void FlushDeviceBuffers();

    void AdvanceFrame() { m_uiFrame++; }
    uint32_t GetFrame() const { return m_uiFrame; }
    uint32_t GetShadowCapacity() const { return m_uiShadowCapacity; }
    // The depth of the owner's nested locks.
    uint32_t GetLockDepth() const { return m_uiLockCount; }

private:
    static void FreeBuffers(std::map<uint32_t, BufferSet*>& kMap);

    GpuDevice* m_pkDevice;   // held
    std::map<uint32_t, BufferSet*> m_akBufferSets[BUFFER_MAPS];
    uint32_t m_uiFrame = 0;
    uint8_t* m_pucShadow = nullptr;
    uint32_t m_uiShadowCapacity = 0;
    void* m_pvLocked = nullptr;
    uint32_t m_uiLockedSize = 0;
    std::recursive_mutex m_kLock;
    std::thread::id m_kOwner;
    uint32_t m_uiLockCount = 0;
};
