#pragma once
// The body of the image-reader fuzz targets: a reader reads the input from
// memory; an image it accepts is converted to RGBA32 (DXT decoding included)
// and a mipmap chain, so the converters see every layout a reader makes.
#include <cstddef>
#include <cstdint>

#include "engine/scene/NiImageFileReader.h"
#include "engine/scene/NiImageLoader.h"
#include "engine/scene/NiPixelData.h"

inline int FuzzImageReader(NiImageFileReader& kReader, const uint8_t* pucData, size_t uSize)
{
    static NiImageLoader* s_pkLoader = new NiImageLoader;
    if (uSize > 1 << 20)
        return 0;
    NiPixelDataPtr spData = kReader.ReadImageFromMemory(pucData, (uint32_t)uSize, nullptr);
    if (!spData)
        return 0;
    NiPixelDataPtr spRGBA = s_pkLoader->ConvertPixelData(*spData, NiPixelLayout::RGBA32, nullptr, false);
    if (spRGBA && spRGBA->GetWidth(0) <= 256 && spRGBA->GetHeight(0) <= 256)
        s_pkLoader->GenerateMipmaps(*spRGBA, nullptr);
    return 0;
}
