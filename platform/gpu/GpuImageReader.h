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
