/*
 * Keeps the per-stream bookkeeping of one geometry's vertex buffers and hands chunks back to the
 * buffer group that supplies them. Stride, mark, vertex count and chunk sit in four parallel
 * arrays that share m_uiStreamCount, so they are replaced and freed together. Chunks are released
 * through m_pkGroup while the arrays still describe them, which means the group must still exist
 * when streams are dropped or the object is destroyed.
 */
#include "engine/renderer/NiDX9GeometryBufferData.h"

#include "engine/renderer/NiDX9BufferChunk.h"
#include "engine/renderer/NiDX9BufferGroup.h"
#include "platform/gpu/GpuResource.h"

NiDX9GeometryBufferData::~NiDX9GeometryBufferData()
{
    FreeStreams();
    ReleaseIndexBuffer();
}

bool NiDX9GeometryBufferData::AllocateStreamChunk(uint32_t uiStream)
{
    if (!m_pkGroup || uiStream >= m_uiStreamCount)
        return false;
    // The old chunk goes back before the new one is requested, so a failed allocation leaves the
    // stream with a null chunk rather than its former one.
    m_pkGroup->ReleaseChunk(this, uiStream);
    NiDX9BufferChunk* pkChunk = m_pkGroup->AllocateChunk(this, uiStream);
    m_ppkChunks[uiStream] = pkChunk;
    return pkChunk != nullptr;
}

void NiDX9GeometryBufferData::ResizeStreams(uint32_t uiCount)
{
    if (uiCount == m_uiStreamCount)
        return;
    if (uiCount < m_uiStreamCount && m_pkGroup)
    {
        // Dropped streams give up their chunks now, before the shorter arrays replace the ones
        // that record them.
        for (uint32_t s = uiCount; s < m_uiStreamCount; s++)
            m_pkGroup->ReleaseChunk(this, s);
    }
    uint32_t* puiStrides = new uint32_t[uiCount];
    uint32_t* puiMarks = new uint32_t[uiCount];
    uint32_t* puiVertices = new uint32_t[uiCount];
    NiDX9BufferChunk** ppkChunks = new NiDX9BufferChunk*[uiCount];
    for (uint32_t s = 0; s < uiCount; s++)
    {
        const bool bOld = s < m_uiStreamCount;
        puiStrides[s] = bOld ? m_puiStrides[s] : 0;
        puiMarks[s] = bOld ? m_puiStreams[s] : MARK_DEFAULT;
        puiVertices[s] = bOld ? m_puiStreamVertices[s] : m_uiVertexCount;
        ppkChunks[s] = bOld ? m_ppkChunks[s] : nullptr;
    }
    delete[] m_puiStrides;
    delete[] m_puiStreams;
    delete[] m_puiStreamVertices;
    delete[] m_ppkChunks;
    m_puiStrides = puiStrides;
    m_puiStreams = puiMarks;
    m_puiStreamVertices = puiVertices;
    m_ppkChunks = ppkChunks;
    m_uiStreamCount = uiCount;
}

bool NiDX9GeometryBufferData::AreStreamsReady() const
{
    bool bAnyChunk = false;
    for (uint32_t s = 0; s < m_uiStreamCount; s++)
    {
        const NiDX9BufferChunk* pkChunk = m_ppkChunks[s];
        if (pkChunk)
        {
            if (!pkChunk->m_pkBuffer)
                return false;
            // Streams with neither a chunk nor a stride are passed over, but if all are like that
            // the result is still false.
            bAnyChunk = true;
        }
        else if (m_puiStrides[s])
            return false;
    }
    return bAnyChunk;
}

uint32_t NiDX9GeometryBufferData::GetStreamRangeSize(uint32_t uiStream) const
{
    // A per-stream count of 0 falls back to the record's count: stride 32, stream count 0 and 100
    // vertices give 3200 bytes.
    const uint32_t uiVertices = m_puiStreamVertices[uiStream] ? m_puiStreamVertices[uiStream] : m_uiVertexCount;
    return m_puiStrides[uiStream] * uiVertices;
}

uint32_t NiDX9GeometryBufferData::GetFormatKey(uint32_t uiStream) const
{
    // Bit 31 marks the key as a stride: with no FVF, stride 32 gives 0x80000020.
    return m_uiFVF ? m_uiFVF : (m_puiStrides[uiStream] | 0x80000000u);
}

void NiDX9GeometryBufferData::ReleaseIndexBuffer()
{
    m_uiIndexBufferSize = 0;
    if (m_pkIndexBuffer)
        m_pkIndexBuffer->Release();
    m_pkIndexBuffer = nullptr;
}

void NiDX9GeometryBufferData::FreeStreams()
{
    if (m_pkGroup)
    {
        for (uint32_t s = 0; s < m_uiStreamCount; s++)
            m_pkGroup->ReleaseChunk(this, s);
    }
    delete[] m_puiStrides;
    delete[] m_puiStreams;
    delete[] m_puiStreamVertices;
    delete[] m_ppkChunks;
    // Null pointers and a zero count make a repeated call do nothing, and let ResizeStreams build
    // the arrays again.
    m_puiStrides = m_puiStreams = m_puiStreamVertices = nullptr;
    m_ppkChunks = nullptr;
    m_uiStreamCount = 0;
}
