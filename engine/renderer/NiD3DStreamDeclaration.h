#pragma once
// The renderer-independent part of a vertex stream declaration: streams of
// entries, each an engine vertex parameter stored as a declaration type, and
// the job builder that finds an entry's source array for the converters.
#include <cstdint>

#include "engine/renderer/NiD3DConversionJob.h"
#include "engine/scene/NiObject.h"

class GpuDevice;
class GpuVertexDeclaration;
class NiD3DExtraStreamSource;
class NiGeometryData;
struct NiD3DPartitionArrays;

class NiD3DStreamDeclaration : public NiRefObject
{
public:
    enum : int32_t
    {
        // Engine parameters of an entry; bit 31 names an extra-data stream.
        PARAM_EMPTY = -1,
        PARAM_POSITION = 0,
        PARAM_BLENDWEIGHT = 1,
        PARAM_BLENDINDICES = 2,
        PARAM_NORMAL = 3,
        PARAM_COLOR = 4,
        PARAM_TEXCOORD0 = 5,
        PARAM_TEXCOORD7 = 12,
        PARAM_TANGENT = 13,
        PARAM_BINORMAL = 14,
    };
    static constexpr uint32_t EXTRA_STREAM_BIT = 0x80000000u;

    struct Entry
    {
        uint32_t m_uiRegister = 0;
        uint32_t m_uiOffset = 0;
        int32_t m_iParameter = PARAM_EMPTY;
        uint32_t m_uiType = 17;   // UNUSED
        uint32_t m_uiMethod = 0;
        uint32_t m_uiUsage = 0;
        uint32_t m_uiUsageIndex = 0;

        bool IsUsed() const { return m_iParameter != PARAM_EMPTY && m_uiType != 17; }
    };

    struct Stream
    {
        bool m_bInUse = false;
        Entry* m_pkEntries = nullptr;
        uint32_t m_uiStride = 0;
    };

    ~NiD3DStreamDeclaration() override;

    virtual bool SetEntry(uint32_t uiStream, uint32_t uiEntry, uint32_t uiRegister, int32_t iParameter,
                          uint32_t uiType, uint32_t uiUsage, uint32_t uiUsageIndex, uint32_t uiMethod) = 0;
    virtual bool SetEntryForParameter(uint32_t uiEntry, uint32_t uiRegister, int32_t iParameter, uint32_t uiType,
                                      uint32_t uiStream) = 0;
    virtual bool ClearEntry(uint32_t uiEntry, uint32_t uiStream) = 0;
    virtual bool ClearStream(uint32_t uiStream) = 0;
    bool IsStreamInUse(uint32_t uiStream);
    // Null unless the stream and entry exist; with bUsedOnly also null for an
    // unused stream or an empty entry.
    const Entry* GetEntry(uint32_t uiStream, uint32_t uiEntry, bool bUsedOnly);
    virtual uint32_t GetStreamStride(uint32_t uiStream) = 0;
    virtual void SetSoftwareProcessing(bool) {}
    virtual bool GetSoftwareProcessing() const { return false; }
    virtual GpuVertexDeclaration* BuildDeclaration() { return nullptr; }

    // Completes kJob with the entry's source and runs its converter; the
    // bytes written (0 when nothing could be converted).
    static uint32_t BuildJob(const Entry& kEntry, const NiGeometryData& kData, const NiD3DPartitionArrays* pkPartition,
                             const NiD3DExtraStreamSource* pkExtra, NiD3DConversionJob& kJob);
    // Completes kJob as BuildJob does and returns its converter without
    // running it (null when nothing can be converted).
    static NiD3DVertexConverter PrepareJob(const Entry& kEntry, const NiGeometryData& kData,
                                           const NiD3DPartitionArrays* pkPartition,
                                           const NiD3DExtraStreamSource* pkExtra, NiD3DConversionJob& kJob);

    uint32_t GetStreamCount() const { return m_uiStreamCount; }
    uint32_t GetEntriesPerStream() const { return m_uiEntriesPerStream; }

protected:
    NiD3DStreamDeclaration() = default;
    // Takes a reference on the device; every stream starts unused with new entries.
    bool Initialize(GpuDevice* pkDevice, uint32_t uiStreamCount, uint32_t uiEntriesPerStream);

    GpuDevice* m_pkDevice = nullptr;
    uint32_t m_uiEntriesPerStream = 0;
    uint32_t m_uiStreamCount = 0;
    Stream* m_pkStreams = nullptr;
};

using NiD3DStreamDeclarationPtr = RefPtr<NiD3DStreamDeclaration>;
