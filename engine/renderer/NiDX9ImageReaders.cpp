// The scene's image readers handed to the device layer's image functions
// (GpuImageReader.h) at start-up: BMP, Targa and 2D DDS files as B, G, R, A
// pixels or DXT blocks.
#include "engine/scene/NiBmpFileReader.h"
#include "engine/scene/NiDdsFileReader.h"
#include "engine/scene/NiPixelData.h"
#include "engine/scene/NiTgaFileReader.h"
#include "platform/gpu/GpuFormatInfo.h"
#include "platform/gpu/GpuImageReader.h"

namespace
{
uint64_t DxtLevelBytes(uint32_t uiFormat, uint32_t uiWidth, uint32_t uiHeight)
{
    // Sizes round up to whole 4x4 blocks, so a 5x3 level takes 2x1 blocks, 16 bytes in DXT1. The
    // cast on the first factor keeps the whole product in 64 bits.
    return uint64_t((uiWidth + 3) / 4) * ((uiHeight + 3) / 4) * GpuFormatBlockBytes(uiFormat);
}

// Pixel data of the scene readers as B, G, R, A pixels.
bool FromPixelData(const NiPixelData& kData, GpuDecodedImage& kImage)
{
    const NiPixelLayout& kLayout = kData.GetLayout();
    const uint32_t uiWidth = kData.GetWidth(0), uiHeight = kData.GetHeight(0);
    kImage.kInfo.Width = uiWidth;
    kImage.kInfo.Height = uiHeight;
    kImage.kInfo.Depth = 1;
    kImage.kInfo.ResourceType = GpuRType::TEXTURE;
    kImage.kFaces.assign(1, {});
    std::vector<GpuImageLevel>& kChain = kImage.kFaces[0];
    // Compressed levels are copied block for block, with their mipmaps; the other layouts are
    // converted to four bytes per pixel further down.
    if (kLayout.IsCompressed())
    {
        // A compressed layout that is neither DXT1 nor DXT3 is taken as DXT5.
        kImage.uiFormat = kLayout.m_eKind == NiPixelLayout::LAYOUT_DXT1   ? uint32_t(GpuFmt::DXT1)
                          : kLayout.m_eKind == NiPixelLayout::LAYOUT_DXT3 ? uint32_t(GpuFmt::DXT3)
                                                                          : uint32_t(GpuFmt::DXT5);
        kImage.kInfo.Format = kImage.uiFormat;
        for (uint32_t i = 0; i < kData.GetNumMipmapLevels(); i++)
        {
            GpuImageLevel kLevel;
            kLevel.uiWidth = kData.GetWidth(i);
            kLevel.uiHeight = kData.GetHeight(i);
            // The size must match exactly, so one short or padded level fails the whole image.
            if (kData.GetSizeInBytes(i) != DxtLevelBytes(kImage.uiFormat, kLevel.uiWidth, kLevel.uiHeight))
                return false;
            kLevel.kBytes.assign(kData.GetPixels(i), kData.GetPixels(i) + kData.GetSizeInBytes(i));
            kChain.push_back(std::move(kLevel));
        }
        kImage.kInfo.MipLevels = uint32_t(kChain.size());
        return true;
    }

    const bool bRgb24 = kLayout.IsSame(NiPixelLayout::RGB24);
    const bool bRgba32 = kLayout.IsSame(NiPixelLayout::RGBA32);
    const bool bPal = kLayout.IsPalettised() && (kLayout.m_uiBitsPerPixel == 8 || kLayout.m_uiBitsPerPixel == 4);
    if (!bRgb24 && !bRgba32 && !bPal)
        return false;
    const NiPalette* pkPalette = kData.GetPalette();
    // The pixel loop reads colours through the palette, so a palettised image without one is
    // refused.
    if (bPal && !pkPalette)
        return false;
    const bool bAlpha = bRgba32 || (bPal && (kLayout.m_eKind == NiPixelLayout::LAYOUT_PALA || pkPalette->GetHasAlpha()));
    // Two formats are reported: uiFormat describes the converted pixels, kInfo.Format the source.
    // A 24-bit image therefore gives X8R8G8B8 pixels and R8G8B8 in the info.
    kImage.uiFormat = bAlpha ? GpuFmt::A8R8G8B8 : GpuFmt::X8R8G8B8;
    kImage.kInfo.Format = bPal ? uint32_t(GpuFmt::P8) : bRgb24 ? uint32_t(GpuFmt::R8G8B8) : uint32_t(GpuFmt::A8R8G8B8);
    // The scene readers give one level for these files.
    GpuImageLevel kLevel;
    kLevel.uiWidth = uiWidth;
    kLevel.uiHeight = uiHeight;
    const uint64_t uPixels = uint64_t(uiWidth) * uiHeight;
    kLevel.kBytes.resize(size_t(uPixels * 4));
    const uint8_t* pucSrc = kData.GetPixels(0);
    const uint64_t uSrcSize = kData.GetSizeInBytes(0);
    // Palettised images skip this size check because the loop below substitutes index 0 for
    // missing bytes; the direct colour path reads without a bound and depends on it.
    if (!bPal && uSrcSize < uPixels * (bRgb24 ? 3 : 4))
        return false;
    uint8_t* pucOut = kLevel.kBytes.data();
    for (uint64_t i = 0; i < uPixels; i++, pucOut += 4)
    {
        if (bPal)
        {
            uint32_t uiIndex;
            if (kLayout.m_uiBitsPerPixel == 4)
            {
                // Two pixels share a byte, high half first: 0x3A gives index 3, then 10. The
                // counter runs across the whole image, so rows are not padded to a byte boundary.
                const uint8_t ucByte = i / 2 < uSrcSize ? pucSrc[i / 2] : 0;
                uiIndex = (i & 1) ? (ucByte & 0x0F) : (ucByte >> 4);
            }
            else
                uiIndex = i < uSrcSize ? pucSrc[i] : 0;
            // An index past the end of the palette keeps this zero entry and comes out black,
            // transparent when the image has alpha and opaque otherwise.
            NiPalette::Entry kEntry = {0, 0, 0, 0};
            if (uiIndex < pkPalette->GetEntryCount())
                kEntry = pkPalette->GetEntries()[uiIndex];
            pucOut[0] = kEntry.m_ucBlue;
            pucOut[1] = kEntry.m_ucGreen;
            pucOut[2] = kEntry.m_ucRed;
            pucOut[3] = bAlpha ? kEntry.m_ucAlpha : 0xFF;
        }
        else
        {
            const uint8_t* puc = pucSrc + i * (bRgb24 ? 3 : 4);
            // The source holds red first and the output blue first, so the outer two channels swap
            // places.
            pucOut[0] = puc[2];
            pucOut[1] = puc[1];
            pucOut[2] = puc[0];
            pucOut[3] = bRgb24 ? 0xFF : puc[3];
        }
    }
    kChain.push_back(std::move(kLevel));
    kImage.kInfo.MipLevels = 1;
    return true;
}

bool ReadWithSceneReader(NiImageFileReader& kReader, const uint8_t* pucData, uint32_t uiSize, GpuDecodedImage& kImage)
{
    RefPtr<NiPixelData> spData = kReader.ReadImageFromMemory(pucData, uiSize, nullptr);
    // The reader may give no data or no pixels, and FromPixelData dereferences both, so the order
    // of these tests matters.
    return spData && spData->GetPixels(0) && FromPixelData(*spData, kImage);
}

bool ReadSceneImage(uint32_t uiKind, const uint8_t* pucData, uint32_t uiSize, GpuDecodedImage& kImage)
{
    if (uiKind == GpuImageFile::DDS)
    {
        NiDdsFileReader kReader;
        return ReadWithSceneReader(kReader, pucData, uiSize, kImage);
    }
    if (uiKind == GpuImageFile::BMP)
    {
        NiBmpFileReader kReader;
        return ReadWithSceneReader(kReader, pucData, uiSize, kImage);
    }
    if (uiKind == GpuImageFile::TGA)
    {
        NiTgaFileReader kReader;
        return ReadWithSceneReader(kReader, pucData, uiSize, kImage);
    }
    return false;
}

// The comma expression registers the reader during static initialisation; the variable exists only
// to make that call happen.
const bool s_bReaderSet = (GpuSetImageReader(&ReadSceneImage), true);
}  // namespace
