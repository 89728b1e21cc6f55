/*
 * Keeps a declaration's table of streams and entries, and works out which array an entry's vertex
 * data is read from. The queries call the virtual BuildDeclaration before they read the table, so
 * a derived class can bring it up to date first. Conversion takes a separate, static path: the
 * entry's parameter selects a pointer, size, stride and format, and the destination type and that
 * format select a converter from the NiD3DVertexConverters table. Until that table exists and its
 * cells are filled, no job can be prepared.
 */
#include "engine/renderer/NiD3DStreamDeclaration.h"

#include "engine/renderer/NiD3DConversionJob.h"
#include "engine/renderer/NiD3DExtraStreamSource.h"
#include "engine/renderer/NiD3DPartitionArrays.h"
#include "engine/renderer/NiD3DVertexConverters.h"
#include "engine/scene/NiGeometryData.h"
#include "platform/gpu/GpuDevice.h"

NiD3DStreamDeclaration::~NiD3DStreamDeclaration()
{
    // The count starts at 0 and the pointers at null, so an object whose Initialize never ran
    // frees nothing here.
    for (uint32_t s = 0; s < m_uiStreamCount; s++)
        delete[] m_pkStreams[s].m_pkEntries;
    delete[] m_pkStreams;
    if (m_pkDevice)
        m_pkDevice->Release();
}

// Expects one call per object, since it overwrites the device pointer and the arrays without
// giving up earlier ones.
bool NiD3DStreamDeclaration::Initialize(GpuDevice* pkDevice, uint32_t uiStreamCount, uint32_t uiEntriesPerStream)
{
    m_pkDevice = pkDevice;
    if (m_pkDevice)
        m_pkDevice->AddRef();
    m_uiStreamCount = uiStreamCount;
    m_uiEntriesPerStream = uiEntriesPerStream;
    m_pkStreams = new Stream[uiStreamCount];
    for (uint32_t s = 0; s < uiStreamCount; s++)
        m_pkStreams[s].m_pkEntries = new Entry[uiEntriesPerStream];
    return true;
}

bool NiD3DStreamDeclaration::IsStreamInUse(uint32_t uiStream)
{
    if (uiStream >= m_uiStreamCount)
        return false;
    // Called for its effect on the table; the returned declaration is ignored, and the base
    // version does nothing.
    BuildDeclaration();
    return m_pkStreams[uiStream].m_bInUse;
}

const NiD3DStreamDeclaration::Entry* NiD3DStreamDeclaration::GetEntry(uint32_t uiStream, uint32_t uiEntry,
                                                                      bool bUsedOnly)
{
    if (uiStream >= m_uiStreamCount || uiEntry >= m_uiEntriesPerStream)
        return nullptr;
    BuildDeclaration();
    const Stream& kStream = m_pkStreams[uiStream];
    const Entry& kEntry = kStream.m_pkEntries[uiEntry];
    if (bUsedOnly && (!kStream.m_bInUse || !kEntry.IsUsed()))
        return nullptr;
    // Points into the declaration's own array, so the caller must neither delete it nor keep it
    // longer than the declaration.
    return &kEntry;
}

namespace
{
struct JobSource
{
    const void* pvData = nullptr;
    uint32_t uiSize = 0;
    uint32_t uiStride = 0;
    uint16_t usFormat = 0;
};

// Blend weights by bones per vertex 1-4: four weights are read as three.
JobSource WeightSource(const NiD3DPartitionArrays& kPartition)
{
    // With 4 bones the size is 12 but the stride 16: the fourth weight is stepped over, and
    // ThreeWeightsToBytes can rebuild it as 1 - x - y - z.
    static const uint8_t s_aucSize[4] = {4, 8, 12, 12};
    static const uint8_t s_aucStride[4] = {4, 8, 12, 16};
    static const uint8_t s_aucFormat[4] = {1, 2, 3, 3};
    const uint32_t b = kPartition.m_usBonesPerVertex;
    if (b < 1 || b > 4 || !kPartition.m_pfWeights)
        return {};
    return {kPartition.m_pfWeights, s_aucSize[b - 1], s_aucStride[b - 1], s_aucFormat[b - 1]};
}

JobSource PaletteSource(const NiD3DPartitionArrays& kPartition)
{
    const uint32_t b = kPartition.m_usBonesPerVertex;
    if (b < 1 || b > 4 || !kPartition.m_pucBonePalette)
        return {};
    // The bytes are packed, so 3 bones give size 3, stride 3 and format UBYTE_1 + 2.
    return {kPartition.m_pucBonePalette, b, b, uint16_t(NiD3DSourceFormat::UBYTE_1 + b - 1)};
}

// Binormals and tangents follow the normals in the normal array.
JobSource NormalArraySource(const NiGeometryData& kData, uint32_t uiVectorsIn)
{
    const uint8_t* pucNormals = reinterpret_cast<const uint8_t*>(kData.GetNormals());
    if (!pucNormals || (uiVectorsIn && !kData.GetNBTMethod()))
        return {};
    // With 100 vertices, binormals (1) start at byte 1200 and tangents (2) at byte 2400.
    return {pucNormals + size_t(kData.GetVertexCount()) * 12 * uiVectorsIn, 12, 12, NiD3DSourceFormat::FLOAT3};
}
}

uint32_t NiD3DStreamDeclaration::BuildJob(const Entry& kEntry, const NiGeometryData& kData,
                                          const NiD3DPartitionArrays* pkPartition,
                                          const NiD3DExtraStreamSource* pkExtra, NiD3DConversionJob& kJob)
{
    // The caller must already have set the destination pointer, its stride and the vertex count,
    // because PrepareJob leaves them alone and the converters use them.
    const NiD3DVertexConverter pfnConvert = PrepareJob(kEntry, kData, pkPartition, pkExtra, kJob);
    return pfnConvert ? pfnConvert(kJob) : 0;
}

NiD3DVertexConverter NiD3DStreamDeclaration::PrepareJob(const Entry& kEntry, const NiGeometryData& kData,
                                                        const NiD3DPartitionArrays* pkPartition,
                                                        const NiD3DExtraStreamSource* pkExtra,
                                                        NiD3DConversionJob& kJob)
{
    // Set ahead of every early return, so it changes even when null comes back; the other fields
    // are written only on success.
    kJob.m_uiDestSize = NiD3DVertexConverters::TypeSize(kEntry.m_uiType);
    // An empty cell 0 turns the whole destination type off, whatever the source format.
    if (!NiD3DVertexConverters::GetConverter(kEntry.m_uiType, 0))
        return nullptr;

    const int32_t iParameter = kEntry.m_iParameter;
    JobSource kSource;
    // Must come before the sign test: -1 also has bit 31 set and would be taken for extra stream
    // 0x7FFFFFFF.
    if (iParameter == PARAM_EMPTY)
        return nullptr;
    if (iParameter < 0)
    {
        // Clearing bit 31 leaves the stream number, so 0x80000002 reads extra stream 2.
        const uint32_t uiStream = uint32_t(iParameter) & ~EXTRA_STREAM_BIT;
        if (!pkExtra)
            return nullptr;   // nothing to read an extra stream from
        kSource = {pkExtra->GetData(uiStream), pkExtra->GetElementSize(uiStream), pkExtra->GetStride(uiStream),
                   pkExtra->GetSourceFormat(uiStream)};
    }
    else if (iParameter == PARAM_POSITION)
        kSource = {kData.GetVertices(), 12, 12, NiD3DSourceFormat::FLOAT3};
    else if (iParameter == PARAM_BLENDWEIGHT || iParameter == PARAM_BLENDINDICES)
    {
        if (!pkPartition)
            return nullptr;
        kSource = iParameter == PARAM_BLENDWEIGHT ? WeightSource(*pkPartition) : PaletteSource(*pkPartition);
    }
    else if (iParameter == PARAM_NORMAL)
        kSource = NormalArraySource(kData, 0);
    else if (iParameter == PARAM_COLOR)
        kSource = {kData.GetColors(), 16, 16, NiD3DSourceFormat::FLOAT4};
    else if (iParameter >= PARAM_TEXCOORD0 && iParameter <= PARAM_TEXCOORD7)
        kSource = {kData.GetTextureSet(uint16_t(iParameter - PARAM_TEXCOORD0)), 8, 8, NiD3DSourceFormat::FLOAT2};
    else if (iParameter == PARAM_TANGENT)
        kSource = NormalArraySource(kData, 2);
    else if (iParameter == PARAM_BINORMAL)
        kSource = NormalArraySource(kData, 1);
    else
        return nullptr;

    // An absent normal or weight array has left format 0 here, so the cell 0 converter gets a null
    // source. Absent vertices keep FLOAT3, and that format's converter gets the null.
    NiD3DVertexConverter pfnConvert = NiD3DVertexConverters::GetConverter(kEntry.m_uiType, kSource.usFormat);
    if (!pfnConvert)
        return nullptr;
    const bool bBlendData = iParameter == PARAM_BLENDWEIGHT || iParameter == PARAM_BLENDINDICES;
    kJob.m_usDestType = uint16_t(kEntry.m_uiType);
    kJob.m_usSourceFormat = kSource.usFormat;
    // Blend data comes from the partition's own arrays and is read in order; the geometry's arrays
    // and extra streams go through the partition's vertex map.
    kJob.m_pusIndexMap = pkPartition && !bBlendData ? pkPartition->m_pusVertexMap : nullptr;
    kJob.m_pvSource = kSource.pvData;
    kJob.m_uiSourceSize = kSource.uiSize;
    kJob.m_uiSourceStride = kSource.uiStride;
    return pfnConvert;
}
