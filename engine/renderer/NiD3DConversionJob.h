#pragma once
// The record a vertex converter receives: one declaration entry's source
// array and its place in a locked vertex stream. Source formats are 1-4
// components of a kind (float, int32, uint32, int16, uint16, zero-extended
// byte, unsigned byte; 29-32 further kinds), codes 1 + 4 x kind + (n - 1);
// format 0 names no source.
#include <cstddef>
#include <cstdint>
#include <cstring>

struct NiD3DConversionJob
{
    uint16_t m_usDestType = 0;       // GpuDeclType
    uint16_t m_usSourceFormat = 0;
    uint16_t m_usVertexCount = 0;
    const uint16_t* m_pusIndexMap = nullptr;   // element i is read at map[i]
    const void* m_pvSource = nullptr;          // null: the converter writes its default
    uint32_t m_uiSourceSize = 0;
    uint32_t m_uiSourceStride = 0;
    uint32_t m_uiDestSize = 0;
    uint32_t m_uiDestStride = 0;
    void* m_pvDest = nullptr;
    // Elements between the normal, binormal and tangent arrays.
    uint32_t m_uiDistance = 0;
};

// Returns the destination bytes written per vertex times the vertex count.
using NiD3DVertexConverter = uint32_t (*)(const NiD3DConversionJob& kJob);

namespace NiD3DSourceFormat
{
enum : uint16_t
{
    NONE = 0,
    FLOAT1 = 1, FLOAT2 = 2, FLOAT3 = 3, FLOAT4 = 4,
    INT32_1 = 5, UINT32_1 = 9, INT16_1 = 13, UINT16_1 = 17, BYTE_1 = 21, UBYTE_1 = 25,
    UBYTE_4 = 28,
    EXTRA_1 = 29, EXTRA_4 = 32,
    COUNT = 33,
};
enum Kind : uint16_t { KIND_FLOAT, KIND_INT32, KIND_UINT32, KIND_INT16, KIND_UINT16, KIND_BYTE, KIND_UBYTE, KIND_EXTRA };
inline Kind KindOf(uint16_t usFormat) { return Kind((usFormat - 1) / 4); }
inline uint32_t ComponentsOf(uint16_t usFormat) { return usFormat ? (usFormat - 1u) % 4u + 1u : 0u; }
}

// Element addresses of a job, for the converters.
namespace NiD3DJobAccess
{
// Source element i, read through the index map when there is one.
inline const uint8_t* SourceElement(const NiD3DConversionJob& kJob, uint32_t i)
{
    const uint32_t uiIndex = kJob.m_pusIndexMap ? kJob.m_pusIndexMap[i] : i;
    return static_cast<const uint8_t*>(kJob.m_pvSource) + size_t(uiIndex) * kJob.m_uiSourceStride;
}

inline uint8_t* DestElement(const NiD3DConversionJob& kJob, uint32_t i)
{
    return static_cast<uint8_t*>(kJob.m_pvDest) + size_t(i) * kJob.m_uiDestStride;
}

// Vertices uiFirst to uiFirst + uiCount - 1 of a job, as a job of their own.
inline NiD3DConversionJob Slice(const NiD3DConversionJob& kJob, uint32_t uiFirst, uint32_t uiCount)
{
    NiD3DConversionJob kPart = kJob;
    kPart.m_usVertexCount = uint16_t(uiCount);
    if (kJob.m_pusIndexMap)
        kPart.m_pusIndexMap += uiFirst;
    else if (kJob.m_pvSource)
        kPart.m_pvSource = static_cast<const uint8_t*>(kJob.m_pvSource) + size_t(uiFirst) * kJob.m_uiSourceStride;
    kPart.m_pvDest = static_cast<uint8_t*>(kJob.m_pvDest) + size_t(uiFirst) * kJob.m_uiDestStride;
    return kPart;
}

// An unaligned value of a source element.
template <class T>
T Load(const uint8_t* p)
{
    T value;
    memcpy(&value, p, sizeof(T));
    return value;
}
}
