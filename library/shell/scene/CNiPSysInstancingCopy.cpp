// Copy mode of the instancing data: each batch's instances are written
// straight into the vertex streams of the batch's renderer data, element by
// element through the renderer's vertex converters, under one lock per
// stream.
#include "library/shell/scene/CNiPSysInstancingData.h"

#include <algorithm>

#include "engine/renderer/NiD3DVertexConverters.h"
#include "engine/renderer/NiDX9BufferCache.h"
#include "engine/renderer/NiDX9BufferChunk.h"
#include "engine/renderer/NiDX9GeometryBufferData.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/scene/NiColor.h"
#include "engine/scene/NiContainers.h"
#include "engine/scene/NiGeometry.h"
#include "engine/scene/NiQuaternion.h"
#include "engine/scene/particle/NiParticleInfo.h"
#include "platform/gpu/GpuRecords.h"
#include "platform/gpu/GpuResource.h"
#include "platform/gpu/GpuTypes.h"

namespace
{
// Room for a declaration of every usage on every stream.
constexpr uint32_t MAX_ELEMENTS = 65;

const float s_afWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};
const float s_afIdentity[4] = {1.0f, 0.0f, 0.0f, 0.0f};   // w, x, y, z
const float s_afNoNormal[3] = {0.0f, 0.0f, -1.0f};

// The job reads the particles' array from its first particle (through the
// draw order when there is one), or without the array its one default.
template <class T>
void SetSource(NiD3DConversionJob& kJob, const T* pkArray, const float* pfDefault, uint32_t uiBase,
               const uint16_t* pusMap)
{
    if (pkArray)
    {
        kJob.m_pvSource = pkArray + uiBase;
        kJob.m_pusIndexMap = pusMap;
    }
    else
    {
        kJob.m_pvSource = pfDefault;
        kJob.m_uiSourceStride = 0;
    }
}

// The elements of one stream: the declaration's, or the position, normal
// and colour of a fixed-function layout (stream 0 only).
uint32_t StreamElements(const NiDX9GeometryBufferData& kRecord, uint32_t uiStream, GpuVertexElement* pkOut)
{
    uint32_t uiOut = 0;
    if (kRecord.m_pkVertexDeclaration)
    {
        GpuVertexElement akAll[MAX_ELEMENTS];
        uint32_t uiCount = MAX_ELEMENTS;
        if (kRecord.m_pkVertexDeclaration->GetDeclaration(akAll, &uiCount) != GpuErr::OK)
            return 0;
        for (uint32_t i = 0; i < uiCount && i < MAX_ELEMENTS; i++)
        {
            if (akAll[i].Stream == uiStream && akAll[i].Type != GpuDeclType::UNUSED)
                pkOut[uiOut++] = akAll[i];
        }
        return uiOut;
    }
    const uint32_t uiFVF = kRecord.m_uiFVF;
    if (uiStream != 0 || (uiFVF & GpuFVF::POSITION_MASK) != GpuFVF::XYZ)
        return 0;
    uint16_t usOffset = 0;
    pkOut[uiOut++] = GpuVertexElement{0, usOffset, GpuDeclType::FLOAT3, 0, GpuDeclUsage::POSITION, 0};
    usOffset += 12;
    if (uiFVF & GpuFVF::NORMAL)
    {
        pkOut[uiOut++] = GpuVertexElement{0, usOffset, GpuDeclType::FLOAT3, 0, GpuDeclUsage::NORMAL, 0};
        usOffset += 12;
    }
    if (uiFVF & GpuFVF::PSIZE)
        usOffset += 4;
    if (uiFVF & GpuFVF::DIFFUSE)
        pkOut[uiOut++] = GpuVertexElement{0, usOffset, GpuDeclType::COLOR, 0, GpuDeclUsage::COLOR, 0};
    return uiOut;
}
} // namespace

void CNiPSysInstancingData::UpdateBatchCopy(uint32_t uiBatch, float)
{
    NiGeometry* pkBatch = GetBatch(uiBatch);
    NiGeometryData* pkData = pkBatch ? pkBatch->GetModelData() : nullptr;
    if (!pkData)
        return;
    const uint32_t uiFirst = uiBatch * m_usBatchSize;
    const uint32_t uiLast = std::min<uint32_t>(uiFirst + m_usBatchSize, m_usActive);
    const uint32_t uiCount = uiLast > uiFirst ? uiLast - uiFirst : 0;
    SetBatchInstanceCount(pkBatch, uiCount);
    auto* pkRecord = static_cast<NiDX9GeometryBufferData*>(pkData->GetRendererData());
    if (!pkRecord || !pkRecord->AreStreamsReady() || uiCount == 0)
        return;

    // Position and the drawn size side by side, in batch order.
    if (!m_pfStaging)
        m_pfStaging = static_cast<float*>(NiContainerAlloc(sizeof(float) * 4 * m_usBatchSize));
    float* pf = m_pfStaging;
    for (uint32_t i = uiFirst; i < uiLast; i++, pf += 4)
    {
        const uint16_t j = SourceIndex(i);
        pf[0] = m_pkVertex[j].x;
        pf[1] = m_pkVertex[j].y;
        pf[2] = m_pkVertex[j].z;
        pf[3] = DrawnSize(i, j);
    }
    for (uint32_t s = 0; s < pkRecord->GetStreamCount(); s++)
        WriteCopyStream(*pkRecord, s, uiFirst, uiCount);
}

void CNiPSysInstancingData::WriteCopyStream(NiDX9GeometryBufferData& kRecord, uint32_t uiStream, uint32_t uiFirst,
                                            uint32_t uiCount)
{
    NiDX9Renderer* pkRenderer = DynamicCast<NiDX9Renderer>(NiRenderer::GetRenderer());
    NiDX9BufferCache* pkCache = pkRenderer ? pkRenderer->GetBufferCache() : nullptr;
    NiDX9BufferChunk* pkChunk = kRecord.m_ppkChunks[uiStream];
    const uint32_t uiStride = kRecord.m_puiStrides[uiStream];
    if (!pkCache || !pkChunk || !pkChunk->m_pkBuffer || uiStride == 0 || uiCount * uiStride > pkChunk->m_uiSize)
        return;
    GpuVertexElement akElements[MAX_ELEMENTS];
    const uint32_t uiElements = StreamElements(kRecord, uiStream, akElements);
    if (uiElements == 0)
        return;
    auto* pucBase = static_cast<uint8_t*>(
        pkCache->LockBuffer(pkChunk->m_pkBuffer, pkChunk->m_uiOffset, pkChunk->m_uiSize, pkChunk->m_uiLockFlags));
    if (!pucBase)
        return;
    // Drawn order: a draw order reads its particles through the job's map.
    const uint16_t* pusMap = m_pusOrder ? m_pusOrder + uiFirst : nullptr;
    const uint32_t uiBase = m_pusOrder ? 0 : uiFirst;
    for (uint32_t e = 0; e < uiElements; e++)
    {
        const GpuVertexElement& kElement = akElements[e];
        NiD3DConversionJob kJob;
        kJob.m_usDestType = kElement.Type;
        kJob.m_usVertexCount = (uint16_t)uiCount;
        kJob.m_uiDestSize = NiD3DVertexConverters::TypeSize(kElement.Type);
        kJob.m_uiDestStride = uiStride;
        kJob.m_pvDest = pucBase + kElement.Offset;
        kJob.m_usSourceFormat = NiD3DSourceFormat::FLOAT4;
        kJob.m_uiSourceSize = 16;
        kJob.m_uiSourceStride = 16;
        switch (kElement.Usage)
        {
        case GpuDeclUsage::POSITION:
            kJob.m_pvSource = m_pfStaging;
            break;
        case GpuDeclUsage::COLOR:
            SetSource(kJob, m_pkColor, s_afWhite, uiBase, pusMap);
            break;
        // The rotation (w, x, y, z) rides in the texture coordinates.
        case GpuDeclUsage::TEXCOORD:
            SetSource(kJob, m_pkRotations && m_bUseRotations ? m_pkRotations : nullptr, s_afIdentity, uiBase, pusMap);
            break;
        case GpuDeclUsage::NORMAL:
            kJob.m_usSourceFormat = NiD3DSourceFormat::FLOAT3;
            kJob.m_uiSourceSize = 12;
            kJob.m_uiSourceStride = 12;
            SetSource(kJob, m_pkNormal && m_bUseNormals ? m_pkNormal : nullptr, s_afNoNormal, uiBase, pusMap);
            break;
        default:
            continue;
        }
        if (NiD3DVertexConverter pfnConvert = NiD3DVertexConverters::GetConverter(kJob.m_usDestType, kJob.m_usSourceFormat))
            pfnConvert(kJob);
    }
    pkCache->UnlockBuffer(pkChunk->m_pkBuffer);
}
