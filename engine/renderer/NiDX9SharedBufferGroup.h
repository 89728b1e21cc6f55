#pragma once
// Many objects of one vertex format packed into shared 64 KB managed
// blocks: one block list per format key. Any number of instances.
#include <map>

#include "engine/renderer/NiDX9BufferGroup.h"

class NiDX9BufferBlockList;

class NiDX9SharedBufferGroup : public NiDX9BufferGroup
{
public:
    explicit NiDX9SharedBufferGroup(uint32_t uiIdentifierBits) : NiDX9BufferGroup(uiIdentifierBits) {}
    ~NiDX9SharedBufferGroup() override;

    // Every block list goes, its buffers released.
    void ReleaseBuffers() override;
    // A multi-stream record gets a new block for each stream, so that every
    // stream starts at offset 0.
    NiDX9BufferChunk* AllocateChunk(NiDX9GeometryBufferData* pkRecord, uint32_t uiStream) override;
    void ReleaseChunk(NiDX9GeometryBufferData* pkRecord, uint32_t uiStream) override;

    // The format key of a record's stream here: bit 30 marks software processing.
    static uint32_t SharedFormatKey(const NiDX9GeometryBufferData& kRecord, uint32_t uiStream);
    NiDX9BufferBlockList* GetBlockList(uint32_t uiKey) const;

private:
    std::map<uint32_t, NiDX9BufferBlockList*> m_kLists;
};
