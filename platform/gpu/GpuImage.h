#pragma once
// Image files in memory made into device textures: the description of a
// file, and 2D, cube and volume textures with their mipmap levels. BMP, TGA,
// DDS and JPEG files are read (BMP, TGA and 2D DDS pixels by the reader
// handed in, GpuImageReader.h); the kind is told by the bytes, not by a name.
// DXT blocks of a file are uploaded as they are; levels a file lacks are
// box-filtered. Results use GpuErr, INVALIDDATA for a file that cannot be
// read.
#include <cstdint>

#include "platform/gpu/GpuTypes.h"

class GpuDevice;
class GpuTexture;
class GpuCubeTexture;
class GpuVolumeTexture;

namespace GpuImageErr
{
enum : GpuResult
{
    INVALIDDATA = int32_t(0x88760B59),
};
}

// File kinds, in the numbering image information reports.
namespace GpuImageFile
{
enum : uint32_t { BMP = 0, JPG = 1, TGA = 2, PNG = 3, DDS = 4 };
}

// Filter words: the low bits name the filter; bits 26-30 of a mip filter
// skip that many top levels of the source chain.
namespace GpuFilter
{
enum : uint32_t
{
    NONE = 1,
    POINT = 2,
    LINEAR = 3,
    TRIANGLE = 4,
    BOX = 5,
    SKIP_SHIFT = 26,
    SKIP_MASK = 0x1F,
};
}

// A size, level count, format or filter left to the file.
constexpr uint32_t GpuImageDefault = 0xFFFFFFFF;

struct GpuImageInfo
{
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint32_t Depth = 0;
    uint32_t MipLevels = 0;
    uint32_t Format = 0;         // the file's own pixel format
    uint32_t ResourceType = 0;   // GpuRType TEXTURE, CUBETEXTURE or VOLUMETEXTURE
    uint32_t ImageFileFormat = 0;
};

GpuResult GpuGetImageInfoFromMemory(const void* pvData, uint32_t uiSize, GpuImageInfo* pInfo);

// All levels, the file's format, managed pool.
GpuResult GpuCreateTextureFromMemory(GpuDevice* pDevice, const void* pvData, uint32_t uiSize,
                                     GpuTexture** ppTexture);
// Width, height and levels of 0 or GpuImageDefault come from the file (levels:
// a full chain); a format of UNKNOWN or GpuImageDefault is the file's. pInfo,
// when given, receives the file's description.
GpuResult GpuCreateTextureFromMemoryEx(GpuDevice* pDevice, const void* pvData, uint32_t uiSize, uint32_t uiWidth,
                                       uint32_t uiHeight, uint32_t uiMipLevels, uint32_t uiUsage, uint32_t uiFormat,
                                       uint32_t uiPool, uint32_t uiFilter, uint32_t uiMipFilter, GpuImageInfo* pInfo,
                                       GpuTexture** ppTexture);
// Cube maps come from DDS files holding all six faces.
GpuResult GpuCreateCubeTextureFromMemory(GpuDevice* pDevice, const void* pvData, uint32_t uiSize,
                                         GpuCubeTexture** ppTexture);
GpuResult GpuCreateVolumeTextureFromMemory(GpuDevice* pDevice, const void* pvData, uint32_t uiSize,
                                           GpuVolumeTexture** ppTexture);
GpuResult GpuCreateVolumeTextureFromMemoryEx(GpuDevice* pDevice, const void* pvData, uint32_t uiSize,
                                             uint32_t uiWidth, uint32_t uiHeight, uint32_t uiDepth,
                                             uint32_t uiMipLevels, uint32_t uiUsage, uint32_t uiFormat,
                                             uint32_t uiPool, uint32_t uiFilter, uint32_t uiMipFilter,
                                             GpuImageInfo* pInfo, GpuVolumeTexture** ppTexture);

// The function a texture fill calls for each texel: the texel's centre in
// texture coordinates (0..1), the size of one texel in the same units, and
// the caller's data; it writes red, green, blue and alpha in 0..1.
using GpuFillFunction = void (*)(float afOut[4], const float afTexCoord[2], const float afTexelSize[2],
                                 void* pvData);
// Locks level 0 and writes every texel from the function, rows top to
// bottom, each row left to right. Channels are clamped to 0..1 and rounded
// to 8 bits; A8R8G8B8 and X8R8G8B8 are filled, other formats refused
// (INVALIDCALL), as is a null texture or function.
GpuResult GpuFillTexture(GpuTexture* pTexture, GpuFillFunction pfnFill, void* pvData);
