#pragma once
// Silicon Graphics images (big-endian), verbatim or run-length, of 1 to 4
// channels of 1 or 2 bytes: RGB24 for grey and colour, RGBA32 with alpha.
#include "engine/scene/NiImageFileReader.h"

class NiSgiFileReader : public NiImageFileReader
{
public:
    bool AcceptsExtension(const char* pcExtension) const override;

protected:
    bool ParseHeader(NiImageInput& kInput) override;
    bool ParsePixels(NiImageInput& kInput, NiPixelData& kData) override;
    bool DataCanHold(uint64_t uRemaining) const override;

private:
    bool ReadVerbatim(NiImageInput& kInput, NiPixelData& kData);
    bool ReadRunLength(NiImageInput& kInput, NiPixelData& kData);
    void FixChannels(NiPixelData& kData) const;

    uint32_t m_uiStorage = 0;
    uint32_t m_uiBytesPerChannel = 1;
    uint32_t m_uiChannels = 0;
};
