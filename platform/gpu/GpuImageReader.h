#pragma once
// The image files the image functions (GpuImage.h) leave to a reader handed
// in from above: BMP and Targa files, and DDS files without cube faces or
// depth. The renderer hands in the scene's readers at start-up; with no
// reader such files cannot be read (INVALIDDATA).
#include <cstdint>
#include <vector>

#include "platform/gpu/GpuImage.h"

// One mipmap level: 32-bit B, G, R, A pixels (slice after slice for a
// volume), or the DXT blocks of the image's format.
struct GpuImageLevel
{
    uint32_t uiWidth = 0;
    uint32_t uiHeight = 0;
    uint32_t uiDepth = 1;
    std::vector<uint8_t> kBytes;
};

// A decoded file: one chain per cube face (one for other images), all in
// one texture format (A8R8G8B8, X8R8G8B8 or DXT1/3/5).
struct GpuDecodedImage
{
    GpuImageInfo kInfo;
    uint32_t uiFormat = 0;
    std::vector<std::vector<GpuImageLevel>> kFaces;
};

// Reads a file of the kind (GpuImageFile::BMP, TGA or DDS) into one chain,
// and of the description its size, depth 1, resource type, the file's pixel
// format and level count; false when it cannot.
using GpuImageReader = bool (*)(uint32_t uiKind, const uint8_t* pucData, uint32_t uiSize, GpuDecodedImage& kImage);
void GpuSetImageReader(GpuImageReader pfnReader);

// A channel of uiSize bits widened to 8 by repeating its bits; an empty
// channel reads 0, a wider one keeps its top 8 bits.
inline uint32_t GpuWidenChannel(uint32_t uiValue, uint32_t uiSize)
{
    if (uiSize == 0)
        return 0;
    if (uiSize >= 8)
        return (uiValue >> (uiSize - 8)) & 0xFF;
    uiValue &= (1u << uiSize) - 1;
    uint32_t uiResult = 0;
    for (int iBit = 8 - (int)uiSize; iBit > -(int)uiSize; iBit -= (int)uiSize)
        uiResult |= iBit >= 0 ? uiValue << iBit : uiValue >> -iBit;
    return uiResult & 0xFF;
}
