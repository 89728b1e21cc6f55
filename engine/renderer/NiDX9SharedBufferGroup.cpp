/*
 * Sorts the streams of geometry records into block lists, one per format key. AllocateChunk
 * creates the list on first use and takes a chunk from it, while ReleaseChunk reaches the list
 * through the chunk's own block. ReleaseBuffers, also run by the destructor, deletes the lists.
 */
#include "engine/renderer/NiDX9SharedBufferGroup.h"

#include "engine/renderer/NiDX9BufferBlock.h"
#include "engine/renderer/NiDX9BufferBlockList.h"
#include "engine/renderer/NiDX9BufferChunk.h"
#include "engine/renderer/NiDX9GeometryBufferData.h"

NiDX9SharedBufferGroup::~NiDX9SharedBufferGroup() { ReleaseBuffers(); }

void NiDX9SharedBufferGroup::ReleaseBuffers()
{
    for (auto& kEntry : m_kLists)
        delete kEntry.second;
    m_kLists.clear();
}

uint32_t NiDX9SharedBufferGroup::SharedFormatKey(const NiDX9GeometryBufferData& kRecord, uint32_t uiStream)
{
    return kRecord.GetFormatKey(uiStream) | (kRecord.m_bSoftwareVP ? 0x40000000u : 0u);
}

NiDX9BufferBlockList* NiDX9SharedBufferGroup::GetBlockList(uint32_t uiKey) const
{
    auto kFound = m_kLists.find(uiKey);
    return kFound == m_kLists.end() ? nullptr : kFound->second;
}

NiDX9BufferChunk* NiDX9SharedBufferGroup::AllocateChunk(NiDX9GeometryBufferData* pkRecord, uint32_t uiStream)
{
    const uint32_t uiKey = SharedFormatKey(*pkRecord, uiStream);
    // operator[] adds a null entry for a new key, and the reference lets the new list be stored
    // straight into the map.
    NiDX9BufferBlockList*& rpkList = m_kLists[uiKey];
    if (!rpkList)
    {
        const uint32_t uiFlags = pkRecord->m_bSoftwareVP ? uint32_t(NiDX9BufferBlockList::FLAG_SOFTWARE_VP) : 0u;
        rpkList = new NiDX9BufferBlockList(m_pkDevice, uiKey, pkRecord->m_uiFVF, uiFlags);
    }
    NiDX9BufferChunk* pkChunk =
        rpkList->Allocate(pkRecord->GetStreamRangeSize(uiStream), pkRecord->GetStreamCount() > 1);
    const uint32_t uiStride = pkRecord->m_puiStrides[uiStream];
    // The offset is in bytes, so offset 4800 with stride 32 gives base vertex 150.
    if (pkChunk && uiStride)
        pkRecord->m_uiBaseVertexIndex = pkChunk->m_uiOffset / uiStride;
    return pkChunk;
}

void NiDX9SharedBufferGroup::ReleaseChunk(NiDX9GeometryBufferData* pkRecord, uint32_t uiStream)
{
    NiDX9BufferChunk*& rpkChunk = pkRecord->m_ppkChunks[uiStream];
    if (!rpkChunk)
        return;
    // The list is found through the chunk, so the slot is cleared only afterwards; a second call
    // then finds null and returns.
    rpkChunk->m_pkBlock->m_pkList->Release(rpkChunk);
    rpkChunk = nullptr;
}
