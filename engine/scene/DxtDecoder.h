#pragma once
// Decodes DXT1, DXT3 and DXT5 pixel data to RGBA32. Endpoints are widened by
// shifting alone (low bits zero) and every interpolation truncates, so the
// colours differ slightly from decoders that repeat bits or round.
#include <cstdint>

#include "engine/scene/NiRefPtr.h"

class NiPixelData;

class DxtDecoder
{
public:
    DxtDecoder();

    // RGBA32 pixel data of the source's levels and sizes; null for a source
    // that is not DXT.
    RefPtr<NiPixelData> Decode(const NiPixelData& kSource) const;

    // One block to 16 RGBA pixels, row by row (block kinds as pixel layouts).
    void DecodeBlock(uint32_t eKind, const uint8_t* pucBlock, uint8_t* pucRGBA) const;

private:
    void DecodeColors(const uint8_t* pucBlock, bool bFourColors, uint8_t* pucRGBA) const;

    // For every byte value its two 4-bit alphas, low nibble first, scaled to 0-255.
    uint8_t m_aucAlpha4[512];
};
