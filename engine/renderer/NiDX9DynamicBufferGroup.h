#pragma once
// Changing geometry streamed through dynamic buffers: one per format key for
// single-stream records, and a round-robin set for multi-stream records that
// always discard. One instance at a time.
#include <map>
#include <vector>

#include "engine/renderer/NiDX9BufferGroup.h"

class NiDX9DynamicBuffer;

class NiDX9DynamicBufferGroup : public NiDX9BufferGroup
{
public:
    static NiDX9DynamicBufferGroup* Create(uint32_t uiIdentifierBits);
    static NiDX9DynamicBufferGroup* GetInstance() { return ms_pkInstance; }
    ~NiDX9DynamicBufferGroup() override;

    void ReleaseBuffers() override;
    // The data become volatile before they join and are marked changed in
    // every field afterwards.
    void AddGeometryData(NiGeometryData* pkData, uint32_t uiValue) override;
    void AddPartition(NiGeometryData* pkData, NiSkinPartition::Partition* pkPartition, uint32_t uiValue) override;
    NiDX9BufferChunk* AllocateChunk(NiDX9GeometryBufferData* pkRecord, uint32_t uiStream) override;
    // The chunk stays with the group; only the record's entry is cleared.
    void ReleaseChunk(NiDX9GeometryBufferData* pkRecord, uint32_t uiStream) override;
    bool IsDynamic() const override { return true; }

    NiDX9DynamicBuffer* GetBuffer(uint32_t uiFormatKey) const;

private:
    using NiDX9BufferGroup::NiDX9BufferGroup;
    NiDX9BufferChunk* SingleStreamChunk(NiDX9GeometryBufferData* pkRecord, uint32_t uiStream);
    NiDX9BufferChunk* MultiStreamChunk(NiDX9GeometryBufferData* pkRecord, uint32_t uiStream);

    std::map<uint32_t, NiDX9DynamicBuffer*> m_kBuffers;
    std::map<uint32_t, NiDX9BufferChunk*> m_kChunks;
    std::vector<NiDX9DynamicBuffer*> m_kRoundRobinBuffers;
    std::vector<NiDX9BufferChunk*> m_kRoundRobinChunks;
    uint32_t m_uiCursor = 0;
    static NiDX9DynamicBufferGroup* ms_pkInstance;
};
