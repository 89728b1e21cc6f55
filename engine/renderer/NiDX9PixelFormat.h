#pragma once
// The renderer's format functions: names and bit counts of format numbers,
// and the rules that pick a texture format from a texture-format table.
#include <cstdint>

// Diagnostics only: "D3DFMT_..." names, "ATI DF16"/"ATI DF24", else "UNKNOWN".
const char* D3DFormatName(uint32_t uiFormat);
// Bits per pixel, 0 for formats without one (block-compressed, vertex data),
// -1 for unknown values.
int32_t D3DFormatBits(uint32_t uiFormat);

// The part of a pixel layout the format choice reads: the format kind (0
// colour, 1 colour with alpha, 2 palettised, 3 palettised with alpha, 4 DXT1,
// 5 DXT3, 6 DXT5, 8 bump, 9 bump with luminance), the second field (0 for
// ordinary layouts) and the device format it stands for.
struct NiDX9TextureLayout
{
    uint32_t m_uiKind;
    uint32_t m_uiSecond;
    uint32_t m_eD3DFormat;
};

enum : uint32_t
{
    NI_TEXTURE_FORMAT_SLOTS = 14,
};
// Device format of each slot; slots 6 and 7 hold none.
extern const uint32_t NiTextureFormatSlots[NI_TEXTURE_FORMAT_SLOTS];

// One texture-format table: each slot empty (null) or a layout the device accepts.
struct NiDX9TextureFormatTable
{
    const NiDX9TextureLayout* m_apSlots[NI_TEXTURE_FORMAT_SLOTS] = {};
};

// Format preferences of a texture: pixel layout 1 16-bit, 2 32-bit,
// 3 compressed, 4 bump map, 6 default; alpha 1 one-bit, 2 smooth.
struct NiDX9FormatPrefs
{
    uint32_t m_uiPixelLayout;
    uint32_t m_uiAlpha;
};

// Whether the image converter turns pixels of one layout into another.
using NiDX9CanConvertFn = bool (*)(void* pContext, const NiDX9TextureLayout& kFrom, const NiDX9TextureLayout& kTo);

// The first slot, in the order the source kind and preferences give, that is
// filled and that the converter accepts (a null converter accepts all); null
// when none is, or when the source layout's second field is not 0.
const NiDX9TextureLayout* ChooseTextureFormat(const NiDX9TextureFormatTable& kTable,
                                              const NiDX9TextureLayout& kSource, const NiDX9FormatPrefs& kPrefs,
                                              NiDX9CanConvertFn pfnCanConvert = nullptr, void* pContext = nullptr);

// The first filled slot for bare preferences (default counts as 32-bit); null
// for preferences without a list or when every slot of the list is empty.
const NiDX9TextureLayout* FindClosestTextureFormat(const NiDX9FormatPrefs& kPrefs,
                                                   const NiDX9TextureFormatTable& kTable);
