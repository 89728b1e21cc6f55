#pragma once
// Truevision targa files: colour-mapped, true-colour and grey images, raw or
// run-length, bottom-up or top-down. Colour-mapped images of 4- and 8-bit
// indices keep their palette; 16-bit indices are looked up into colours.
#include "engine/scene/NiImageFileReader.h"

class NiPalette;

class NiTgaFileReader : public NiImageFileReader
{
public:
    bool AcceptsExtension(const char* pcExtension) const override;

    // A 1-5-5-5 pixel (low byte first) as red, green, blue.
    static void Convert1555(uint8_t ucLow, uint8_t ucHigh, uint8_t* pucRGB);

protected:
    bool ParseHeader(NiImageInput& kInput) override;
    bool ParsePixels(NiImageInput& kInput, NiPixelData& kData) override;
    bool DataCanHold(uint64_t uRemaining) const override;

private:
    NiPalette* ReadColorMap(NiImageInput& kInput) const;
    bool ConvertRow(const uint8_t* pucSource, uint8_t* pucDest, const NiPalette* pkMap) const;

    uint32_t m_uiIdLength = 0;
    uint32_t m_uiMapType = 0;
    uint32_t m_uiImageType = 0;
    uint32_t m_uiMapFirst = 0;
    uint32_t m_uiMapLength = 0;
    uint32_t m_uiMapEntrySize = 0;
    uint32_t m_uiDepth = 0;
    bool m_bTopDown = false;
};
