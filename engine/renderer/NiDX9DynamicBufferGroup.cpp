/*
 * Supplies vertex ranges for mutable geometry out of dynamic buffers that records share.
 * AllocateChunk sends a record with one stream to the buffer of its format key, and a record with
 * several to a rotating set of buffers. Both paths reserve a range and then describe it in a chunk
 * the group keeps for that key or slot. The next reservation there refills the same chunk, so a
 * chunk describes only the latest range. ReleaseBuffers drops buffers and chunks together, and
 * later allocations build them again.
 */
#include "engine/renderer/NiDX9DynamicBufferGroup.h"

#include "engine/renderer/NiDX9BufferChunk.h"
#include "engine/renderer/NiDX9DynamicBuffer.h"
#include "engine/renderer/NiDX9GeometryBufferData.h"
#include "engine/scene/NiGeometryData.h"

NiDX9DynamicBufferGroup* NiDX9DynamicBufferGroup::ms_pkInstance = nullptr;

NiDX9DynamicBufferGroup* NiDX9DynamicBufferGroup::Create(uint32_t uiIdentifierBits)
{
    // An existing instance is returned as it is; uiIdentifierBits is then ignored.
    if (!ms_pkInstance)
        ms_pkInstance = new NiDX9DynamicBufferGroup(uiIdentifierBits);
    return ms_pkInstance;
}

NiDX9DynamicBufferGroup::~NiDX9DynamicBufferGroup()
{
    ReleaseBuffers();
    // Without this, Create and GetInstance would go on returning the deleted group.
    if (ms_pkInstance == this)
        ms_pkInstance = nullptr;
}

void NiDX9DynamicBufferGroup::ReleaseBuffers()
{
    for (auto& kEntry : m_kBuffers)
        delete kEntry.second;
    m_kBuffers.clear();
    for (NiDX9DynamicBuffer* pkBuffer : m_kRoundRobinBuffers)
        delete pkBuffer;
    m_kRoundRobinBuffers.clear();
    for (auto& kEntry : m_kChunks)
        GiveChunk(kEntry.second);
    m_kChunks.clear();
    for (NiDX9BufferChunk* pkChunk : m_kRoundRobinChunks)
        GiveChunk(pkChunk);
    m_kRoundRobinChunks.clear();
    m_uiCursor = 0;
}

void NiDX9DynamicBufferGroup::AddGeometryData(NiGeometryData* pkData, uint32_t uiValue)
{
    // Data that already have renderer data are left untouched, so a second call does not join them
    // again.
    if (!pkData || pkData->GetRendererData())
        return;
    pkData->SetConsistency(NiGeometryData::CONSISTENCY_MUTABLE);
    NiDX9BufferGroup::AddGeometryData(pkData, uiValue);
    // The OR keeps the bits above the low twelve: 0x8001 becomes 0x8FFF.
    pkData->SetDirtyFlags(uint16_t(pkData->GetDirtyFlags() | 0x0FFF));
}

void NiDX9DynamicBufferGroup::AddPartition(NiGeometryData* pkData, NiSkinPartition::Partition* pkPartition,
                                           uint32_t uiValue)
{
    // Tests the partition's renderer data, not the geometry's, so several partitions of one
    // geometry can join.
    if (!pkData || !pkPartition || pkPartition->m_pkRendererData)
        return;
    pkData->SetConsistency(NiGeometryData::CONSISTENCY_MUTABLE);
    NiDX9BufferGroup::AddPartition(pkData, pkPartition, uiValue);
    pkData->SetDirtyFlags(uint16_t(pkData->GetDirtyFlags() | 0x0FFF));
}

NiDX9DynamicBuffer* NiDX9DynamicBufferGroup::GetBuffer(uint32_t uiFormatKey) const
{
    auto kFound = m_kBuffers.find(uiFormatKey);
    return kFound == m_kBuffers.end() ? nullptr : kFound->second;
}

namespace
{
// The chunk's range in the buffer; the base vertex index follows it.
NiDX9BufferChunk* FillChunk(NiDX9BufferChunk* pkChunk, NiDX9DynamicBuffer* pkBuffer, uint32_t uiOffset,
                            uint32_t uiSize, uint32_t uiFlags)
{
    // Read after Reserve, which may have created the buffer anew.
    pkChunk->m_pkBuffer = pkBuffer->GetBuffer();
    pkChunk->m_uiOffset = uiOffset;
    pkChunk->m_uiSize = uiSize;
    pkChunk->m_uiLockFlags = uiFlags;
    return pkChunk;
}
}

NiDX9BufferChunk* NiDX9DynamicBufferGroup::SingleStreamChunk(NiDX9GeometryBufferData* pkRecord, uint32_t uiStream)
{
    const uint32_t uiKey = pkRecord->GetFormatKey(uiStream);
    NiDX9DynamicBuffer*& rpkBuffer = m_kBuffers[uiKey];
    // The first record with a key fixes the buffer's FVF; later ones share it.
    if (!rpkBuffer)
        rpkBuffer = new NiDX9DynamicBuffer(m_pkDevice, pkRecord->m_uiFVF, pkRecord->m_bSoftwareVP);
    const uint32_t uiSize = pkRecord->GetStreamRangeSize(uiStream);
    uint32_t uiOffset = 0, uiFlags = 0;
    if (!rpkBuffer->Reserve(uiSize, false, uiOffset, uiFlags))
        return nullptr;
    NiDX9BufferChunk*& rpkChunk = m_kChunks[uiKey];
    if (!rpkChunk)
        rpkChunk = TakeChunk();
    const uint32_t uiStride = pkRecord->m_puiStrides[uiStream];
    // Turns the byte offset into a vertex index: offset 4800 with stride 32 gives 150. A zero
    // stride leaves the index unchanged.
    if (uiStride)
        pkRecord->m_uiBaseVertexIndex = uiOffset / uiStride;
    return FillChunk(rpkChunk, rpkBuffer, uiOffset, uiSize, uiFlags);
}

NiDX9BufferChunk* NiDX9DynamicBufferGroup::MultiStreamChunk(NiDX9GeometryBufferData* pkRecord, uint32_t uiStream)
{
    const uint32_t uiStreams = pkRecord->GetStreamCount();
    // With at least as many slots as streams, successive calls for one record land in different
    // buffers, so one stream's discard does not drop another's data. With three slots and the
    // cursor at 2, two streams take slots 2 and 0.
    if (m_kRoundRobinBuffers.size() < uiStreams)
    {
        m_kRoundRobinBuffers.resize(uiStreams, nullptr);
        m_kRoundRobinChunks.resize(uiStreams, nullptr);
    }
    if (m_uiCursor >= m_kRoundRobinBuffers.size())
        m_uiCursor = 0;
    NiDX9DynamicBuffer*& rpkBuffer = m_kRoundRobinBuffers[m_uiCursor];
    if (!rpkBuffer)
        rpkBuffer = new NiDX9DynamicBuffer(m_pkDevice, 0, pkRecord->m_bSoftwareVP);
    const uint32_t uiSize = pkRecord->GetStreamRangeSize(uiStream);
    uint32_t uiOffset = 0, uiFlags = 0;
    if (!rpkBuffer->Reserve(uiSize, true, uiOffset, uiFlags))
        return nullptr;
    NiDX9BufferChunk*& rpkChunk = m_kRoundRobinChunks[m_uiCursor];
    if (!rpkChunk)
        rpkChunk = TakeChunk();
    pkRecord->m_uiBaseVertexIndex = 0;
    m_uiCursor++;
    return FillChunk(rpkChunk, rpkBuffer, uiOffset, uiSize, uiFlags);
}

NiDX9BufferChunk* NiDX9DynamicBufferGroup::AllocateChunk(NiDX9GeometryBufferData* pkRecord, uint32_t uiStream)
{
    return pkRecord->GetStreamCount() > 1 ? MultiStreamChunk(pkRecord, uiStream)
                                          : SingleStreamChunk(pkRecord, uiStream);
}

void NiDX9DynamicBufferGroup::ReleaseChunk(NiDX9GeometryBufferData* pkRecord, uint32_t uiStream)
{
    pkRecord->m_ppkChunks[uiStream] = nullptr;
}
