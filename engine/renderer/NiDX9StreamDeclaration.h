#pragma once
// A vertex stream declaration on the device: builds the device declaration
// from the used entries and packs a geometry's (or a skin partition's) arrays
// into one stream in exactly that layout, through the converter table.
#include "engine/renderer/NiD3DStreamDeclaration.h"

class NiDX9BufferCache;
class NiSkinInstance;
class NiDX9VertexHost;
struct GpuVertexElement;
struct NiDX9BufferChunk;

class NiDX9StreamDeclaration : public NiD3DStreamDeclaration
{
public:
    // Null when the stream count exceeds the renderer's stream limit.
    static NiDX9StreamDeclaration* Create(NiDX9VertexHost* pkHost, uint32_t uiEntriesPerStream,
                                          uint32_t uiStreamCount);
    ~NiDX9StreamDeclaration() override;

    bool SetEntry(uint32_t uiStream, uint32_t uiEntry, uint32_t uiRegister, int32_t iParameter, uint32_t uiType,
                  uint32_t uiUsage, uint32_t uiUsageIndex, uint32_t uiMethod) override;
    bool SetEntryForParameter(uint32_t uiEntry, uint32_t uiRegister, int32_t iParameter, uint32_t uiType,
                              uint32_t uiStream) override;
    bool ClearEntry(uint32_t uiEntry, uint32_t uiStream) override;
    bool ClearStream(uint32_t uiStream) override;
    uint32_t GetStreamStride(uint32_t uiStream) override;
    void SetSoftwareProcessing(bool bSoftware) override { m_bSoftwareProcessing = bSoftware; }
    bool GetSoftwareProcessing() const override { return m_bSoftwareProcessing; }
    // The data's arrays (the partition's when given, read through its vertex
    // map) written into the stream; the chunk written, or null. A skin
    // without a partition is applied in software to float positions,
    // normals, binormals and tangents.
    NiDX9BufferChunk* PackStream(NiGeometryData& kData, const NiSkinInstance* pkSkin,
                                 const NiD3DPartitionArrays* pkPartition,
                                 const NiD3DExtraStreamSource* pkExtra, uint32_t uiFields, NiDX9BufferChunk* pkChunk,
                                 uint32_t uiStream, void* pvLockedDest);
    // Builds when dirty; false when no declaration exists.
    bool GetDeclaration(GpuVertexDeclaration*& rpkDeclaration, uint32_t& uiStreamCount);
    // Null when no entry is used or the device refuses it.
    GpuVertexDeclaration* BuildDeclaration() override;
    bool IsDirty() const { return m_bDirty; }
    uint32_t GetElementCount() const { return m_uiElementCount; }
    const GpuVertexElement* GetElements() const { return m_pkElements; }

    // The engine parameter, default type (FLOAT1-FLOAT4 for a component
    // count of 1-4 in uiType) and method of a declaration usage.
    static bool ParameterFromUsage(uint32_t uiUsage, uint32_t uiUsageIndex, uint32_t& uiType, int32_t& iParameter,
                                   uint32_t& uiOutUsage, uint32_t& uiMethod);
    // Fills one cell of the converter table; RegisterConverters fills all.
    static void RegisterConverter(uint32_t uiDestType, uint32_t uiFormat);
    static void RegisterConverters();

    // Converters of this renderer.
    static uint32_t ConvertToShort(const NiD3DConversionJob& kJob);
    static uint32_t ConvertToUByte4(const NiD3DConversionJob& kJob);
    static uint32_t PackTangentShort4N(const NiD3DConversionJob& kJob);

private:
    NiDX9StreamDeclaration() = default;
    void MarkDirty();

    NiDX9VertexHost* m_pkHost = nullptr;
    NiDX9BufferCache* m_pkBufferCache = nullptr;
    uint32_t m_uiElementCapacity = 0;
    uint32_t m_uiElementCount = 0;
    bool m_bDirty = true;
    GpuVertexElement* m_pkElements = nullptr;
    GpuVertexDeclaration* m_pkDeclaration = nullptr;   // held
    bool m_bSoftwareProcessing = false;
};

using NiDX9StreamDeclarationPtr = RefPtr<NiDX9StreamDeclaration>;
