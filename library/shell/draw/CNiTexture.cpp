/*
 * Turns image file paths into scene textures and writes a texture's first level back out as a
 * bitmap. A palette load asks the shared palette first and, on a miss, makes a source texture and
 * enters it under its path for later requests. Saving runs the other way: the device texture is
 * locked, unpacked or decoded to B, G, R, A rows, and handed to the bitmap writer. The palette and
 * g_Files are program-wide and may be absent: loading then goes without the palette, preloading
 * does nothing and saving fails.
 */
#include "library/shell/draw/CNiTexture.h"

#include <vector>

#include "engine/renderer/NiDX9TextureData.h"
#include "engine/scene/DxtDecoder.h"
#include "engine/scene/NiPixelLayout.h"
#include "engine/scene/NiSourceTexture.h"
#include "library/foundation/CQFiles.h"
#include "library/scenegraph/CQNiFileBridge.h"
#include "library/scenegraph/CQTexturePalette.h"
#include "library/shell/draw/CQBmpWriter.h"
#include "platform/gpu/GpuResource.h"

namespace
{
// The default is a static so that the returned reference stays valid when there is no palette.
const TexturePrefs& PalettePrefs()
{
    static const TexturePrefs s_kDefault;
    CQTexturePalette* pkPalette = GetSharedTexturePalette();
    return pkPalette ? pkPalette->m_kFormatPrefs : s_kDefault;
}

// Adding half the maximum rounds to the nearest value, and full scale maps to 255. For 5 bits, 16
// gives (16 * 255 + 15) / 31 = 132.
uint8_t Expand(uint32_t uiValue, uint32_t uiBits)
{
    const uint32_t uiMax = (1u << uiBits) - 1;
    return uint8_t((uiValue * 255 + uiMax / 2) / uiMax);
}

// One pixel of a packed format to B, G, R, A.
void UnpackPixel(uint32_t uiFormat, const uint8_t* p, uint8_t* pOut)
{
    // Read before the format is known, so p needs two readable bytes even for formats that ignore
    // v16.
    const uint32_t v16 = uint32_t(p[0]) | (uint32_t(p[1]) << 8);
    switch (uiFormat) {
    case GpuFmt::A8R8G8B8:
    case GpuFmt::X8R8G8B8:
        pOut[0] = p[0], pOut[1] = p[1], pOut[2] = p[2], pOut[3] = uiFormat == GpuFmt::A8R8G8B8 ? p[3] : 255;
        return;
    case GpuFmt::R8G8B8:
        pOut[0] = p[0], pOut[1] = p[1], pOut[2] = p[2], pOut[3] = 255;
        return;
    case GpuFmt::R5G6B5:
        pOut[0] = Expand(v16 & 31, 5), pOut[1] = Expand((v16 >> 5) & 63, 6), pOut[2] = Expand(v16 >> 11, 5);
        pOut[3] = 255;
        return;
    case GpuFmt::X1R5G5B5:
    case GpuFmt::A1R5G5B5:
        pOut[0] = Expand(v16 & 31, 5), pOut[1] = Expand((v16 >> 5) & 31, 5), pOut[2] = Expand((v16 >> 10) & 31, 5);
        // The top bit is a one-bit alpha: clear means fully transparent. X1R5G5B5 leaves that bit
        // unused and is always opaque.
        pOut[3] = uiFormat == GpuFmt::A1R5G5B5 && !(v16 & 0x8000) ? 0 : 255;
        return;
    case GpuFmt::A4R4G4B4:
        pOut[0] = Expand(v16 & 15, 4), pOut[1] = Expand((v16 >> 4) & 15, 4), pOut[2] = Expand((v16 >> 8) & 15, 4);
        pOut[3] = Expand(v16 >> 12, 4);
        return;
    default:
        pOut[0] = pOut[1] = pOut[2] = 0, pOut[3] = 255;
    }
}

// Zero marks a format that is not packed. The formats listed here must match the cases of
// UnpackPixel, or ReadLevelBGRA would write opaque black for them.
uint32_t BytesOfFormat(uint32_t uiFormat)
{
    switch (uiFormat) {
    case GpuFmt::A8R8G8B8:
    case GpuFmt::X8R8G8B8:
        return 4;
    case GpuFmt::R8G8B8:
        return 3;
    case GpuFmt::R5G6B5:
    case GpuFmt::X1R5G5B5:
    case GpuFmt::A1R5G5B5:
    case GpuFmt::A4R4G4B4:
        return 2;
    default:
        return 0;
    }
}

// DXT2 and DXT4 share the block layout of DXT3 and DXT5 and differ only in premultiplied colour,
// which is passed on as stored. Zero means not block-compressed.
uint32_t DxtKind(uint32_t uiFormat)
{
    switch (uiFormat) {
    case GpuFmt::DXT1:
        return NiPixelLayout::LAYOUT_DXT1;
    case GpuFmt::DXT2:
    case GpuFmt::DXT3:
        return NiPixelLayout::LAYOUT_DXT3;
    case GpuFmt::DXT4:
    case GpuFmt::DXT5:
        return NiPixelLayout::LAYOUT_DXT5;
    default:
        return 0;
    }
}

// DXT1 counts as opaque here, so its one-bit alpha is dropped when a texture is saved.
bool HasAlpha(uint32_t uiFormat)
{
    return uiFormat == GpuFmt::A8R8G8B8 || uiFormat == GpuFmt::A1R5G5B5 || uiFormat == GpuFmt::A4R4G4B4 ||
           (DxtKind(uiFormat) != 0 && uiFormat != GpuFmt::DXT1);
}

// The first level as rows of B, G, R, A; false for formats it cannot read.
bool ReadLevelBGRA(GpuTexture& kTexture, std::vector<uint8_t>& kPixels, GpuSurfaceDesc& kDesc)
{
    if (GpuFailed(kTexture.GetLevelDesc(0, &kDesc)) || kDesc.Width == 0 || kDesc.Height == 0)
        return false;
    const uint32_t uiBytes = BytesOfFormat(kDesc.Format);
    const uint32_t uiDxt = DxtKind(kDesc.Format);
    if (!uiBytes && !uiDxt)
        return false;
    GpuLockedRect kLocked;
    // From a successful lock on, nothing may return before UnlockRect below.
    if (GpuFailed(kTexture.LockRect(0, &kLocked, nullptr, GpuLock::READONLY)) || !kLocked.pBits)
        return false;
    kPixels.assign(size_t(kDesc.Width) * kDesc.Height * 4, 0);
    const uint8_t* pucBits = static_cast<const uint8_t*>(kLocked.pBits);
    if (uiBytes) {
        // Source rows are found through the pitch, which can exceed the width times the pixel
        // size; the output rows are packed without gaps.
        for (uint32_t y = 0; y < kDesc.Height; ++y)
            for (uint32_t x = 0; x < kDesc.Width; ++x)
                UnpackPixel(kDesc.Format, pucBits + size_t(y) * kLocked.Pitch + size_t(x) * uiBytes,
                            &kPixels[(size_t(y) * kDesc.Width + x) * 4]);
    } else {
        static const DxtDecoder s_kDecoder;
        const uint32_t uiBlockBytes = uiDxt == NiPixelLayout::LAYOUT_DXT1 ? 8 : 16;
        uint8_t aucRGBA[64];
        // Block counts round up, so a width of 10 takes 3 blocks. For compressed formats the pitch
        // spans one row of blocks, not one row of pixels.
        for (uint32_t by = 0; by < (kDesc.Height + 3) / 4; ++by)
            for (uint32_t bx = 0; bx < (kDesc.Width + 3) / 4; ++bx) {
                s_kDecoder.DecodeBlock(uiDxt, pucBits + size_t(by) * kLocked.Pitch + size_t(bx) * uiBlockBytes,
                                       aucRGBA);
                for (uint32_t i = 0; i < 16; ++i) {
                    // Pixel i lies in column i & 3 and row i >> 2 of its block: i = 6 in block (1,
                    // 0) is pixel (6, 1). Pixels of edge blocks beyond the image are skipped.
                    const uint32_t x = bx * 4 + (i & 3), y = by * 4 + (i >> 2);
                    if (x >= kDesc.Width || y >= kDesc.Height)
                        continue;
                    uint8_t* pOut = &kPixels[(size_t(y) * kDesc.Width + x) * 4];
                    // The decoder gives R first; the bitmap rows want B first.
                    pOut[0] = aucRGBA[i * 4 + 2], pOut[1] = aucRGBA[i * 4 + 1], pOut[2] = aucRGBA[i * 4];
                    pOut[3] = aucRGBA[i * 4 + 3];
                }
            }
    }
    kTexture.UnlockRect(0);
    return true;
}
}

CNiTexture::CNiTexture(NiTexture* pkTexture) : m_pkTexture(pkTexture)
{
    // Pairs with the DecRefCount in the destructor, so the texture lives at least as long as this
    // wrapper.
    if (m_pkTexture)
        m_pkTexture->IncRefCount();
}

CNiTexture::~CNiTexture()
{
    if (m_pkTexture)
        m_pkTexture->DecRefCount();
}

uint32_t CNiTexture::GetWidth() const
{
    return m_pkTexture ? m_pkTexture->GetWidth() : 0;
}

uint32_t CNiTexture::GetHeight() const
{
    return m_pkTexture ? m_pkTexture->GetHeight() : 0;
}

CQTexture* CreateTexture(const char* pcFileName)
{
    // A failed load still yields a wrapper; it holds null and reports a size of 0 by 0.
    return new CNiTexture(CreateTextureFromFile(true, false, pcFileName));
}

NiTexture* CreateTextureFromFile(bool bPalette, bool bDeferred, const char* pcPath)
{
    CQTexturePalette* pkPalette = GetSharedTexturePalette();
    // Without the palette the new texture is not entered anywhere, so each such call loads again.
    if (!bPalette || !pkPalette)
        return NiSourceTexture::CreateFromFile(pcPath, PalettePrefs(), !bDeferred);
    // A palette result that is null or not an NiTexture falls through to a load from the path.
    if (NiTexture* pkTexture = DynamicCast<NiTexture>(pkPalette->GetTexture(pcPath, nullptr)))
        return pkTexture;
    if (!IsSafeDataPath(pcPath))
        return nullptr;
    NiSourceTexture* pkTexture = NiSourceTexture::CreateFromFile(pcPath, PalettePrefs(), !bDeferred);
    // A failed load is not entered, so the next request tries again.
    if (pkTexture)
        CQTexturePalette::SetEntry(pkPalette, pkTexture, pcPath);
    return pkTexture;
}

void PreloadTextureList(const char* pcListPath)
{
    CQTexturePalette* pkPalette = GetSharedTexturePalette();
    if (!g_Files || !pkPalette || !IsSafeDataPath(pcListPath))
        return;
    CQFile* pFile = g_Files->Open(pcListPath, QFILE_READ, QFILE_SHARE_ALL);
    if (!pFile)
        return;
    CQString strLine;
    while (pFile->ReadLine(strLine)) {
        if (strLine.IsEmpty())
            continue;
        // SetEntry normalises the separators and refuses paths outside the data tree.
        CQTexturePalette::SetEntry(pkPalette, nullptr, strLine.GetText());
    }
    delete pFile;
}

bool SaveTextureToFile(NiTexture* pkTexture, const char* pcFileName)
{
    if (!pkTexture || !g_Files || !pcFileName)
        return false;
    // The pixels come from the device texture, so a texture without renderer data cannot be saved.
    // Cube and volume textures are refused because the cast below is only valid for a plain 2D
    // one.
    NiDX9TextureData* pkData = dynamic_cast<NiDX9TextureData*>(pkTexture->GetRendererData());
    GpuBaseTexture* pkBase = pkData ? pkData->GetD3DTexture() : nullptr;
    if (!pkBase || pkBase->GetType() != GpuRType::TEXTURE)
        return false;
    std::vector<uint8_t> kPixels;
    GpuSurfaceDesc kDesc;
    // Read before the file is opened, since QFILE_CREATE_ALWAYS would otherwise empty an existing
    // file for a texture that cannot be read.
    if (!ReadLevelBGRA(*static_cast<GpuTexture*>(pkBase), kPixels, kDesc))
        return false;
    CQFile* pFile = g_Files->Open(pcFileName, QFILE_WRITE | QFILE_CREATE_ALWAYS, QFILE_SHARE_ALL);
    if (!pFile)
        return false;
    bool bResult = WriteBmp(*pFile, kDesc.Width, kDesc.Height, kPixels.data(), kDesc.Width * 4, HasAlpha(kDesc.Format));
    // Flush stands first so that it runs even after a failed write; either failure fails the save.
    bResult = pFile->Flush() && bResult;
    delete pFile;
    // The partial file is removed only after the delete above has closed it.
    if (!bResult)
        g_Files->Delete(pcFileName);
    return bResult;
}

QCLASS_REGISTER(CNiTexture, CQTexture)
