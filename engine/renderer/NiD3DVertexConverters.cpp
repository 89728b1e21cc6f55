/*
 * Converts vertex elements from source arrays to the types of a destination buffer, and keeps the
 * table that selects a converter by destination type and source format. CreateTable has to run
 * before SetConverter has any effect; before it, and after DestroyTable, lookups return null. A
 * converter receives a filled job, walks its vertices and returns element size times vertex count,
 * leaving out the gaps between destination elements. For a null source, Copy, CopyAndPad and
 * IntegerToFloat write zeros, while the converters to packed four-byte values write a fixed
 * pattern.
 */
#include "engine/renderer/NiD3DVertexConverters.h"

#include <cmath>
#include <cstring>

#include "engine/renderer/NiD3DVertexSimd.h"

using namespace NiD3DSourceFormat;
using NiD3DJobAccess::SourceElement;
using NiD3DJobAccess::DestElement;
using NiD3DJobAccess::Load;

namespace
{
NiD3DVertexConverter (*g_papfnTable)[NiD3DVertexConverters::FORMAT_CELLS] = nullptr;

// memcpy allows a destination that is not aligned to four bytes.
void StoreU32(uint8_t* p, uint32_t uiValue) { memcpy(p, &uiValue, 4); }

uint32_t FillElements(const NiD3DConversionJob& kJob, uint32_t uiPattern)
{
    for (uint32_t i = 0; i < kJob.m_usVertexCount; i++)
        StoreU32(DestElement(kJob, i), uiPattern);
    return 4u * kJob.m_usVertexCount;
}

// Component c of a source element as the float the integer kinds map to.
float IntegerComponentToFloat(const uint8_t* p, Kind eKind, uint32_t c)
{
    switch (eKind)
    {
    // A float cannot hold every 32-bit integer, so the scaling is done in double and rounded once
    // at the end: 0x80000000 gives 0.5 and 0xFFFFFFFF rounds up to 1.0.
    case KIND_UINT32: return float(double(Load<uint32_t>(p + 4 * c)) * 0x1p-32);
    case KIND_INT32: return float(double(Load<int32_t>(p + 4 * c)) * 0x1p-31);
    case KIND_UINT16: return float(Load<uint16_t>(p + 2 * c)) / 65535.0f;
    // Not clamped: -32768 gives slightly less than -1.
    case KIND_INT16: return float(Load<int16_t>(p + 2 * c)) / 32767.0f;
    // 0 gives -1, 127 gives 0 and 254 gives 1, so 255 lands a little above 1.
    case KIND_BYTE: return float(p[c]) / 127.0f - 1.0f;
    case KIND_UBYTE: return float(p[c]) / 255.0f;
    default: return Load<float>(p + 4 * c);
    }
}

uint32_t FloatColorComponents(const NiD3DConversionJob& kJob)
{
    return ComponentsOf(kJob.m_usSourceFormat);
}
}

namespace NiD3DVertexConverters
{
void CreateTable()
{
    // A second call keeps the existing table with its cells; the trailing parentheses set new
    // cells to null.
    if (!g_papfnTable)
        g_papfnTable = new NiD3DVertexConverter[DEST_TYPES][FORMAT_CELLS]();
}

void DestroyTable()
{
    delete[] g_papfnTable;
    // Clearing the pointer makes later lookups return null and lets CreateTable build a new table.
    g_papfnTable = nullptr;
}

bool TableExists() { return g_papfnTable != nullptr; }

void SetConverter(uint32_t uiDestType, uint32_t uiFormat, NiD3DVertexConverter pfnConverter)
{
    if (g_papfnTable && uiDestType < DEST_TYPES && uiFormat < FORMAT_CELLS)
        g_papfnTable[uiDestType][uiFormat] = pfnConverter;
}

NiD3DVertexConverter GetConverter(uint32_t uiDestType, uint32_t uiFormat)
{
    if (!g_papfnTable || uiDestType >= DEST_TYPES || uiFormat >= FORMAT_CELLS)
        return nullptr;
    return g_papfnTable[uiDestType][uiFormat];
}

uint32_t TypeSize(uint32_t uiDestType)
{
    // Indexed by type number. PrepareJob stores the result in m_uiDestSize, which decides how many
    // bytes Copy and CopyAndPad write per vertex.
    static const uint8_t s_aucSizes[DEST_TYPES] = {4, 8, 12, 16, 4, 4, 4, 8, 4, 4, 8, 4, 8, 4, 4, 4, 8, 0};
    return uiDestType < DEST_TYPES ? s_aucSizes[uiDestType] : 0;
}

uint8_t UnitToByte(float fValue)
{
    // The product is exact in double, so adding a half and truncating rounds
    // half away from zero for every positive value.
    const double dScaled = double(fValue) * 255.0;
    if (!(dScaled > 0.0))
        return 0;   // NaN and negatives
    // From 254.5 up the result is 255 anyway, and testing first keeps huge values and infinity out
    // of the integer conversion. 0.5 scales to 127.5 and becomes 128.
    return dScaled >= 254.5 ? 255 : uint8_t(int32_t(dScaled + 0.5));
}

uint32_t PackColor(float fR, float fG, float fB, float fA)
{
    // Red goes into the lowest lane, as the SIMD form expects: (1, 0.5, 0, 1) gives 0xFFFF8000.
    return NiD3DVertexSimd::PackColor(_mm_setr_ps(fR, fG, fB, fA));
}

namespace
{
template <uint32_t SIZE>
void CopyFixed(const uint8_t* pucSource, uint8_t* pucDest, uint32_t uiCount, uint32_t uiStride)
{
    for (uint32_t i = 0; i < uiCount; i++, pucSource += SIZE, pucDest += uiStride)
        memcpy(pucDest, pucSource, SIZE);
}
}

void CopyStrided(const void* pvSource, void* pvDest, uint32_t uiSize, uint32_t uiCount, uint32_t uiStride)
{
    const uint8_t* pucSource = static_cast<const uint8_t*>(pvSource);
    uint8_t* pucDest = static_cast<uint8_t*>(pvDest);
    // Fixed sizes let the compiler turn each row into plain moves.
    switch (uiSize)
    {
    case 4: CopyFixed<4>(pucSource, pucDest, uiCount, uiStride); return;
    case 8: CopyFixed<8>(pucSource, pucDest, uiCount, uiStride); return;
    case 12: CopyFixed<12>(pucSource, pucDest, uiCount, uiStride); return;
    case 16: CopyFixed<16>(pucSource, pucDest, uiCount, uiStride); return;
    default:
        // Widening to size_t keeps the offsets of large arrays from wrapping at 32 bits.
        for (uint32_t i = 0; i < uiCount; i++)
            memcpy(pucDest + size_t(i) * uiStride, pucSource + size_t(i) * uiSize, uiSize);
    }
}

// Being non-null, it lets PrepareJob succeed and fill the job for a cell that holds it, while
// BuildJob returns 0.
uint32_t WriteNothing(const NiD3DConversionJob&) { return 0; }

uint32_t Copy(const NiD3DConversionJob& kJob)
{
    // This many bytes are read from each source element too, so elements must be at least this
    // large; CopyAndPad handles shorter ones.
    const uint32_t uiSize = kJob.m_uiDestSize;
    if (!kJob.m_pvSource)
    {
        for (uint32_t i = 0; i < kJob.m_usVertexCount; i++)
            memset(DestElement(kJob, i), 0, uiSize);
    }
    else if (kJob.m_pusIndexMap || kJob.m_uiSourceStride != uiSize)
    {
        // The row copy below needs unmapped elements exactly uiSize apart; 12 bytes taken from a
        // 16-byte stride, for example, must go one by one.
        for (uint32_t i = 0; i < kJob.m_usVertexCount; i++)
            memcpy(DestElement(kJob, i), SourceElement(kJob, i), uiSize);
    }
    else
        CopyStrided(kJob.m_pvSource, kJob.m_pvDest, uiSize, kJob.m_usVertexCount, kJob.m_uiDestStride);
    return uiSize * kJob.m_usVertexCount;
}

// Looks at neither the index map nor the source stride and does not test the source, so the job
// must have a non-null array of packed 12-byte elements.
uint32_t CopyOverwritingAfter(const NiD3DConversionJob& kJob)
{
    const uint32_t uiCount = kJob.m_usVertexCount;
    // Without this return the final memcpy would move an element even for an empty job.
    if (uiCount == 0)
        return 0;
    const uint8_t* pucSource = static_cast<const uint8_t*>(kJob.m_pvSource);
    uint8_t* pucDest = static_cast<uint8_t*>(kJob.m_pvDest);
    const size_t uStride = kJob.m_uiDestStride;
    // The last element is moved exactly: a 16-byte load would read past the
    // array.
    for (uint32_t i = 0; i + 1 < uiCount; i++, pucSource += 12, pucDest += uStride)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pucDest), _mm_loadu_si128(reinterpret_cast<const __m128i*>(pucSource)));
    memcpy(pucDest, pucSource, 12);
    return 12u * uiCount;
}

uint32_t CopyAndPad(const NiD3DConversionJob& kJob)
{
    const uint32_t uiSize = kJob.m_uiDestSize;
    // An 8-byte source for a 16-byte destination copies 8 and clears 8; a 16-byte source for 12 is
    // cut to 12. A null source copies nothing, so the whole element is cleared.
    const uint32_t uiCopy = kJob.m_pvSource ? (kJob.m_uiSourceSize < uiSize ? kJob.m_uiSourceSize : uiSize) : 0;
    for (uint32_t i = 0; i < kJob.m_usVertexCount; i++)
    {
        uint8_t* pDest = DestElement(kJob, i);
        if (uiCopy)
            memcpy(pDest, SourceElement(kJob, i), uiCopy);
        memset(pDest + uiCopy, 0, uiSize - uiCopy);
    }
    return uiSize * kJob.m_usVertexCount;
}

uint32_t IntegerToFloat(const NiD3DConversionJob& kJob)
{
    const uint32_t uiDestCount = kJob.m_uiDestSize / 4;
    uint32_t uiCount = kJob.m_pvSource ? ComponentsOf(kJob.m_usSourceFormat) : 0;
    // Extra source components are dropped: four shorts to a 12-byte destination give three floats.
    // Missing ones keep the zeros of afOut.
    if (uiCount > uiDestCount)
        uiCount = uiDestCount;
    const Kind eKind = KindOf(kJob.m_usSourceFormat);
    for (uint32_t i = 0; i < kJob.m_usVertexCount; i++)
    {
        float afOut[4] = {};
        if (uiCount)
        {
            const uint8_t* pSource = SourceElement(kJob, i);
            for (uint32_t c = 0; c < uiCount; c++)
                afOut[c] = IntegerComponentToFloat(pSource, eKind, c);
        }
        memcpy(DestElement(kJob, i), afOut, 4 * uiDestCount);
    }
    return 4 * uiDestCount * kJob.m_usVertexCount;
}

uint32_t ThreeWeightsToBytes(const NiD3DConversionJob& kJob)
{
    // Each byte is 64, so the four bones get equal weights of about a quarter.
    if (!kJob.m_pvSource)
        return FillElements(kJob, 0x40404040);
    for (uint32_t i = 0; i < kJob.m_usVertexCount; i++)
    {
        const uint8_t* pSource = SourceElement(kJob, i);
        const float fX = Load<float>(pSource), fY = Load<float>(pSource + 4), fZ = Load<float>(pSource + 8);
        // Each byte is rounded by itself, so the sum can miss 255: 0.5, 0.25, 0.25 gives 128, 64,
        // 64, 0. Weights adding up to more than 1 make the last one negative, which becomes 0.
        const uint8_t aucOut[4] = {UnitToByte(fX), UnitToByte(fY), UnitToByte(fZ), UnitToByte(1.0f - fX - fY - fZ)};
        memcpy(DestElement(kJob, i), aucOut, 4);
    }
    return 4u * kJob.m_usVertexCount;
}

uint32_t FloatToColor(const NiD3DConversionJob& kJob)
{
    if (!kJob.m_pvSource)
        return FillElements(kJob, 0xFFFFFFFF);
    const uint32_t uiCount = FloatColorComponents(kJob);
    if (uiCount == 4)
    {
        for (uint32_t i = 0; i < kJob.m_usVertexCount; i++)
            StoreU32(DestElement(kJob, i), NiD3DVertexSimd::PackColor(NiD3DVertexSimd::Load4(SourceElement(kJob, i))));
        return 4u * kJob.m_usVertexCount;
    }
    if (uiCount == 3)
    {
        for (uint32_t i = 0; i < kJob.m_usVertexCount; i++)
        {
            // A four-float load would read beyond the end of a packed 12-byte array at its last
            // element.
            const __m128 kRGB1 = NiD3DVertexSimd::Load3(SourceElement(kJob, i), 1.0f);
            StoreU32(DestElement(kJob, i), NiD3DVertexSimd::PackColor(kRGB1));
        }
        return 4u * kJob.m_usVertexCount;
    }
    for (uint32_t i = 0; i < kJob.m_usVertexCount; i++)
    {
        // One or two components overwrite the front of this default, so a lone red of 1.0 gives
        // 0xFFFF0000.
        float afRGBA[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        memcpy(afRGBA, SourceElement(kJob, i), 4 * uiCount);
        StoreU32(DestElement(kJob, i), NiD3DVertexSimd::PackColor(_mm_loadu_ps(afRGBA)));
    }
    return 4u * kJob.m_usVertexCount;
}

uint32_t PackedCopy(const NiD3DConversionJob& kJob)
{
    if (!kJob.m_pvSource)
        return FillElements(kJob, 0xFFFFFFFF);
    for (uint32_t i = 0; i < kJob.m_usVertexCount; i++)
        memcpy(DestElement(kJob, i), SourceElement(kJob, i), 4);
    return 4u * kJob.m_usVertexCount;
}

uint32_t ShortsToColor(const NiD3DConversionJob& kJob)
{
    if (!kJob.m_pvSource)
        return FillElements(kJob, 0xFFFFFFFF);
    for (uint32_t i = 0; i < kJob.m_usVertexCount; i++)
    {
        // Reads up to byte 7, so elements need eight bytes. Low bytes are dropped, not rounded:
        // 0x80FF becomes 0x80.
        const uint8_t* pSource = SourceElement(kJob, i);
        // The high byte of each little-endian component.
        StoreU32(DestElement(kJob, i), uint32_t(pSource[7]) << 24 | uint32_t(pSource[1]) << 16 |
                                           uint32_t(pSource[3]) << 8 | pSource[5]);
    }
    return 4u * kJob.m_usVertexCount;
}

uint32_t BytesToBytes(const NiD3DConversionJob& kJob)
{
    if (!kJob.m_pvSource)
        return FillElements(kJob, 0xFFFFFFFF);
    const uint32_t uiCount = ComponentsOf(kJob.m_usSourceFormat);
    for (uint32_t i = 0; i < kJob.m_usVertexCount; i++)
    {
        uint8_t aucOut[4] = {};
        // Reads only the bytes the format has, so a packed array is not overrun at its end;
        // palette bytes 5, 9, 2 become 5, 9, 2, 0.
        memcpy(aucOut, SourceElement(kJob, i), uiCount);
        memcpy(DestElement(kJob, i), aucOut, 4);
    }
    return 4u * kJob.m_usVertexCount;
}
}
