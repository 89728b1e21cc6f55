#pragma once
// DirectDraw surfaces: DXT1, DXT3 and DXT5 blocks kept as they are, and
// uncompressed 16-, 24- and 32-bit files described by masks, converted to
// RGB24 or RGBA32. Mipmap chains are read; cube maps and volumes refused.
#include "engine/scene/NiImageFileReader.h"

class NiDdsFileReader : public NiImageFileReader
{
public:
    bool AcceptsExtension(const char* pcExtension) const override;
    // Reports the file's own layout for files described by masks.
    bool ReadImageHeader(SceneBinaryStream& kFile, uint32_t& uiWidth, uint32_t& uiHeight, NiPixelLayout& kLayout,
                         bool& bMipmap) override;

    // A channel of uiSize bits (1 to 8) widened to 8 by repeating its bits.
    static uint32_t WidenChannel(uint32_t uiValue, uint32_t uiSize);

protected:
    bool ParseHeader(NiImageInput& kInput) override;
    bool ParsePixels(NiImageInput& kInput, NiPixelData& kData) override;
    bool DataCanHold(uint64_t uRemaining) const override;

private:
    bool ConvertLevel(NiImageInput& kInput, NiPixelData& kData, uint32_t uiLevel);

    // The layout of the file's own pixels.
    NiPixelLayout m_kFileLayout;
};
