#pragma once
// Windows bitmaps of 4, 8, 24 and 32 bits, uncompressed, bottom-up or
// top-down: palettised files give PAL8 (one index byte per pixel), the others
// RGB24 or RGBA32.
#include "engine/scene/NiImageFileReader.h"

class NiBmpFileReader : public NiImageFileReader
{
public:
    bool AcceptsExtension(const char* pcExtension) const override;

protected:
    bool ParseHeader(NiImageInput& kInput) override;
    bool ParsePixels(NiImageInput& kInput, NiPixelData& kData) override;
    bool DataCanHold(uint64_t uRemaining) const override;

private:
    uint32_t m_uiDataOffset = 0;
    uint32_t m_uiInfoSize = 0;
    uint32_t m_uiBitCount = 0;
    uint32_t m_uiColorsUsed = 0;
    bool m_bTopDown = false;
};
