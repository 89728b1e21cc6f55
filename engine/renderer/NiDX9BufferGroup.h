#pragma once
// A strategy that provides vertex memory to the records attached to it:
// object (one managed buffer per object and stream), dynamic (appended
// dynamic buffers) or shared (64 KB managed blocks). The reference count is
// the number of attached records.
#include <atomic>
#include <cstdint>

#include "engine/scene/NiSkinPartition.h"

class GpuDevice;
class NiGeometryData;
class NiDX9GeometryBufferData;
struct NiDX9BufferChunk;

class NiDX9BufferGroup
{
public:
    explicit NiDX9BufferGroup(uint32_t uiIdentifierBits) : m_uiIdentifierBits(uiIdentifierBits) {}
    NiDX9BufferGroup(const NiDX9BufferGroup&) = delete;
    NiDX9BufferGroup& operator=(const NiDX9BufferGroup&) = delete;

    // Called when the last record has left.
    virtual void ReleaseBuffers() = 0;
    // A new triangle-list record for the data (strips for strip data) when it
    // has none; attached records are left alone.
    virtual void AddGeometryData(NiGeometryData* pkData, uint32_t uiValue);
    // A partition's record (strips when the partition has strips), its id
    // from the data the partition belongs to.
    virtual void AddPartition(NiGeometryData* pkData, NiSkinPartition::Partition* pkPartition, uint32_t uiValue);
    virtual void RemovePartition(NiSkinPartition::Partition* pkPartition);
    // Chunks, index buffer and record freed; the data's field cleared.
    virtual void RemoveGeometryData(NiGeometryData* pkData);
    virtual NiDX9BufferChunk* AllocateChunk(NiDX9GeometryBufferData* pkRecord, uint32_t uiStream) = 0;
    virtual void ReleaseChunk(NiDX9GeometryBufferData* pkRecord, uint32_t uiStream) = 0;
    virtual bool IsDynamic() const { return false; }
    virtual ~NiDX9BufferGroup();

    // The group holds a reference on the device.
    void SetDevice(GpuDevice* pkDevice);
    GpuDevice* GetDevice() const { return m_pkDevice; }
    uint32_t GetRefCount() const { return m_uiRefCount.load(); }
    uint32_t GetIdentifierBits() const { return m_uiIdentifierBits; }

    // A new record of the kind joined to this group, id built from the value.
    NiDX9GeometryBufferData* AttachNewRecord(uint32_t uiKind, uint32_t uiID);
    // The record leaves, its chunks and index buffer go back, and it is freed.
    void DetachRecord(NiDX9GeometryBufferData* pkRecord);

    // Chunk records of every group; FreePools gives back their blocks (and
    // the shared groups' block records) at renderer shut-down.
    static NiDX9BufferChunk* TakeChunk();
    static void GiveChunk(NiDX9BufferChunk* pkChunk);
    static void FreePools();

protected:
    // The id bits of data: value, normals flag and texture-set count.
    uint32_t DataID(const NiGeometryData& kData, uint32_t uiValue) const;

    std::atomic<uint32_t> m_uiRefCount{0};
    uint32_t m_uiIdentifierBits;
    GpuDevice* m_pkDevice = nullptr;
};
