/*
 * Answers questions about format numbers from one constant table and works out mipmap counts. The
 * name and bit lookups share Find, and each chooses its own answer for a number the table does not
 * hold. Block sizes and mip chains are computed without the table. Nothing here keeps state, so
 * calls may come in any order.
 */
#include "platform/gpu/GpuFormatInfo.h"

#include "platform/gpu/GpuTypes.h"

namespace
{
struct FormatFacts
{
    uint32_t uiFormat;
    const char* pcName;
    int32_t iBits;
};

const FormatFacts kFormats[] = {
    {GpuFmt::UNKNOWN, "D3DFMT_UNKNOWN", 0},
    {GpuFmt::R8G8B8, "D3DFMT_R8G8B8", 24},
    {GpuFmt::A8R8G8B8, "D3DFMT_A8R8G8B8", 32},
    {GpuFmt::X8R8G8B8, "D3DFMT_X8R8G8B8", 32},
    {GpuFmt::R5G6B5, "D3DFMT_R5G6B5", 16},
    {GpuFmt::X1R5G5B5, "D3DFMT_X1R5G5B5", 16},
    {GpuFmt::A1R5G5B5, "D3DFMT_A1R5G5B5", 16},
    {GpuFmt::A4R4G4B4, "D3DFMT_A4R4G4B4", 16},
    {GpuFmt::R3G3B2, "D3DFMT_R3G3B2", 8},
    {GpuFmt::A8, "D3DFMT_A8", 8},
    {GpuFmt::A8R3G3B2, "D3DFMT_A8R3G3B2", 16},
    {GpuFmt::X4R4G4B4, "D3DFMT_X4R4G4B4", 16},
    {GpuFmt::A2B10G10R10, "D3DFMT_A2B10G10R10", 32},
    {GpuFmt::A8B8G8R8, "D3DFMT_A8B8G8R8", 32},
    {GpuFmt::X8B8G8R8, "D3DFMT_X8B8G8R8", 32},
    {GpuFmt::G16R16, "D3DFMT_G16R16", 32},
    {GpuFmt::A2R10G10B10, "D3DFMT_A2R10G10B10", 32},
    {GpuFmt::A16B16G16R16, "D3DFMT_A16B16G16R16", 64},
    {GpuFmt::A8P8, "D3DFMT_A8P8", 16},
    {GpuFmt::P8, "D3DFMT_P8", 8},
    {GpuFmt::L8, "D3DFMT_L8", 8},
    {GpuFmt::A8L8, "D3DFMT_A8L8", 16},
    {GpuFmt::A4L4, "D3DFMT_A4L4", 8},
    {GpuFmt::V8U8, "D3DFMT_V8U8", 16},
    {GpuFmt::L6V5U5, "D3DFMT_L6V5U5", 16},
    {GpuFmt::X8L8V8U8, "D3DFMT_X8L8V8U8", 32},
    {GpuFmt::Q8W8V8U8, "D3DFMT_Q8W8V8U8", 32},
    {GpuFmt::V16U16, "D3DFMT_V16U16", 32},
    {GpuFmt::A2W10V10U10, "D3DFMT_A2W10V10U10", 32},
    {GpuFmt::UYVY, "D3DFMT_UYVY", 0},
    {GpuFmt::R8G8_B8G8, "D3DFMT_R8G8_B8G8", 0},
    {GpuFmt::YUY2, "D3DFMT_YUY2", 0},
    {GpuFmt::G8R8_G8B8, "D3DFMT_G8R8_G8B8", 0},
    {GpuFmt::DXT1, "D3DFMT_DXT1", 0},
    {GpuFmt::DXT2, "D3DFMT_DXT2", 0},
    {GpuFmt::DXT3, "D3DFMT_DXT3", 0},
    {GpuFmt::DXT4, "D3DFMT_DXT4", 0},
    {GpuFmt::DXT5, "D3DFMT_DXT5", 0},
    {GpuFmt::D16_LOCKABLE, "D3DFMT_D16_LOCKABLE", 16},
    {GpuFmt::D32, "D3DFMT_D32", 32},
    {GpuFmt::D15S1, "D3DFMT_D15S1", 16},
    {GpuFmt::D24S8, "D3DFMT_D24S8", 32},
    {GpuFmt::D24X8, "D3DFMT_D24X8", 32},
    {GpuFmt::D24X4S4, "D3DFMT_D24X4S4", 32},
    {GpuFmt::D16, "D3DFMT_D16", 16},
    {GpuFmt::D32F_LOCKABLE, "D3DFMT_D32F_LOCKABLE", 32},
    {GpuFmt::D24FS8, "D3DFMT_D24FS8", 32},
    {GpuFmt::L16, "D3DFMT_L16", 16},
    {GpuFmt::VERTEXDATA, "D3DFMT_VERTEXDATA", 0},
    {GpuFmt::INDEX16, "D3DFMT_INDEX16", 16},
    {GpuFmt::INDEX32, "D3DFMT_INDEX32", 32},
    {GpuFmt::Q16W16V16U16, "D3DFMT_Q16W16V16U16", 64},
    {GpuFmt::MULTI2_ARGB8, "D3DFMT_MULTI2_ARGB8", 0},
    {GpuFmt::R16F, "D3DFMT_R16F", 16},
    {GpuFmt::G16R16F, "D3DFMT_G16R16F", 32},
    {GpuFmt::A16B16G16R16F, "D3DFMT_A16B16G16R16F", 64},
    {GpuFmt::R32F, "D3DFMT_R32F", 32},
    {GpuFmt::G32R32F, "D3DFMT_G32R32F", 64},
    {GpuFmt::A32B32G32R32F, "D3DFMT_A32B32G32R32F", 128},
    {GpuFmt::CxV8U8, "D3DFMT_CxV8U8", 16},
    {GpuFmt::DF16, "ATI DF16", 16},
    {GpuFmt::DF24, "ATI DF24", 24},
};

// A linear search that gives the first match, or null for a number outside the table. UNKNOWN is
// itself an entry, so it is found and differs from an unlisted number.
const FormatFacts* Find(uint32_t uiFormat)
{
    for (const FormatFacts& kFacts : kFormats)
    {
        if (kFacts.uiFormat == uiFormat)
            return &kFacts;
    }
    return nullptr;
}
}

const char* GpuFormatName(uint32_t uiFormat)
{
    // The text returned is a string literal, so callers need not copy or free it.
    const FormatFacts* pFacts = Find(uiFormat);
    return pFacts ? pFacts->pcName : "UNKNOWN";
}

int32_t GpuFormatBits(uint32_t uiFormat)
{
    // Callers must tell 0 from -1: DXT1 is listed and gives 0, while a number outside the table
    // gives -1.
    const FormatFacts* pFacts = Find(uiFormat);
    return pFacts ? pFacts->iBits : -1;
}

uint32_t GpuFormatBlockBytes(uint32_t uiFormat)
{
    // These sizes cover one 4x4 block, so DXT1 spends 8 bytes on 16 pixels, or half a byte each,
    // and the other DXT formats a whole byte.
    if (uiFormat == GpuFmt::DXT1)
        return 8;
    if (uiFormat == GpuFmt::DXT2 || uiFormat == GpuFmt::DXT3 || uiFormat == GpuFmt::DXT4 || uiFormat == GpuFmt::DXT5)
        return 16;
    return 0;
}

uint32_t GpuFullMipChain(uint32_t uiWidth, uint32_t uiHeight, uint32_t uiDepth)
{
    uint32_t uiLevels = 1;
    // Each dimension halves, rounding down, and stays at 1 once it gets there, so the longest one
    // decides the count. For 8 x 2 x 1 the sizes run 8x2, 4x1, 2x1, 1x1, which gives 4 levels. A
    // dimension of 0 counts as 1.
    while (uiWidth > 1 || uiHeight > 1 || uiDepth > 1)
    {
        uiWidth = uiWidth > 1 ? uiWidth / 2 : 1;
        uiHeight = uiHeight > 1 ? uiHeight / 2 : 1;
        uiDepth = uiDepth > 1 ? uiDepth / 2 : 1;
        uiLevels++;
    }
    return uiLevels;
}
