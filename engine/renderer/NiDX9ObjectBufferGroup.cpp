/*
 * Pairs a device vertex buffer with a chunk from TakeChunk, and on release drops the buffer before
 * the chunk goes back through GiveChunk. AllocateChunk only returns the chunk, while ReleaseChunk
 * looks in the record's chunk array, so a chunk has to be stored there to be released.
 */
#include "engine/renderer/NiDX9ObjectBufferGroup.h"

#include "engine/renderer/NiDX9BufferChunk.h"
#include "engine/renderer/NiDX9GeometryBufferData.h"
#include "platform/gpu/GpuDevice.h"

NiDX9ObjectBufferGroup* NiDX9ObjectBufferGroup::ms_pkInstance = nullptr;

NiDX9ObjectBufferGroup* NiDX9ObjectBufferGroup::Create(uint32_t uiIdentifierBits)
{
    // While an instance exists, the identifier bits of later calls are ignored.
    if (!ms_pkInstance)
        ms_pkInstance = new NiDX9ObjectBufferGroup(uiIdentifierBits);
    return ms_pkInstance;
}

NiDX9ObjectBufferGroup::~NiDX9ObjectBufferGroup()
{
    if (ms_pkInstance == this)
        ms_pkInstance = nullptr;
}

NiDX9BufferChunk* NiDX9ObjectBufferGroup::AllocateChunk(NiDX9GeometryBufferData* pkRecord, uint32_t uiStream)
{
    const uint32_t uiSize = pkRecord->GetStreamRangeSize(uiStream);
    const uint32_t uiUsage = pkRecord->m_bSoftwareVP ? GpuUsage::WRITEONLY | GpuUsage::SOFTWAREPROCESSING
                                                     : GpuUsage::WRITEONLY;
    GpuBuffer* pkBuffer = nullptr;
    if (m_pkDevice)
        m_pkDevice->CreateVertexBuffer(uiSize, uiUsage, pkRecord->m_uiFVF, GpuPool::MANAGED, &pkBuffer);
    NiDX9BufferChunk* pkChunk = TakeChunk();
    pkChunk->m_pkBuffer = pkBuffer;
    pkChunk->m_uiSize = uiSize;
    // The buffer holds this record alone, so its vertices start at 0.
    if (pkRecord->m_puiStrides[uiStream])
        pkRecord->m_uiBaseVertexIndex = 0;
    return pkChunk;
}

void NiDX9ObjectBufferGroup::ReleaseChunk(NiDX9GeometryBufferData* pkRecord, uint32_t uiStream)
{
    // A reference to the array slot, so that clearing it below makes a second release return
    // early.
    NiDX9BufferChunk*& rpkChunk = pkRecord->m_ppkChunks[uiStream];
    if (!rpkChunk)
        return;
    if (rpkChunk->m_pkBuffer)
        rpkChunk->m_pkBuffer->Release();
    GiveChunk(rpkChunk);
    rpkChunk = nullptr;
}
