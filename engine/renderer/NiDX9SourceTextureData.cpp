/*
 * Turns engine textures into D3D textures and keeps them up to date. The provider finds or creates
 * a texture's renderer data under the host's texture lock and refreshes source data before handing
 * out the D3D texture. 2D data comes either straight from an image file or from pixel data that is
 * matched to a device format, converted and copied level by level. Cube maps take the pixel data
 * path for six faces that must agree. If no usable image or format is found, a substitute image is
 * shown and m_bReplaced keeps Refresh from touching it.
 */
#include "engine/renderer/NiDX9SourceTextureData.h"

#include <cstring>
#include <strings.h>
#include <vector>

#include "engine/renderer/NiDX9PixelFormat.h"
#include "engine/scene/NiImageFileReader.h"
#include "engine/scene/NiImageLoader.h"
#include "engine/scene/NiPalette.h"
#include "engine/scene/NiPixelData.h"
#include "engine/scene/NiSourceCubeMap.h"
#include "engine/scene/NiSourceTexture.h"
#include "engine/scene/NiSystem.h"
#include "engine/scene/NiTexturePlaceholder.h"
#include "platform/gpu/GpuDevice.h"
#include "platform/gpu/GpuImage.h"
#include "platform/gpu/GpuResource.h"

NiDX9SourceTextureData::TextureSizeFn NiDX9SourceTextureData::ms_pfnTextureSize = nullptr;

namespace
{
// Callback for ChooseTextureFormat. The full source layout arrives through the context pointer,
// because the layout argument holds only what SourceLayout copied; that argument is therefore
// ignored.
bool LoaderCanConvert(void* pvContext, const NiDX9TextureLayout&, const NiDX9TextureLayout& kTo)
{
    const NiPixelLayout& kFrom = *static_cast<const NiPixelLayout*>(pvContext);
    return NiImageLoaderBase::GetLoader()->CanConvert(kFrom, PixelLayoutFromD3DFormat(kTo.m_eD3DFormat));
}

NiDX9TextureLayout SourceLayout(const NiPixelLayout& kLayout)
{
    return {kLayout.m_eKind, kLayout.m_uiExtra, 0};
}

NiDX9FormatPrefs FormatPrefs(const TexturePrefs& kPrefs)
{
    return {kPrefs.m_ePixelPref, kPrefs.m_eAlphaPref};
}

const NiDX9TextureLayout* Choose(const NiDX9TextureFormatTable& kTable, const NiPixelData& kPixels,
                                 const TexturePrefs& kPrefs)
{
    NiPixelLayout kLayout = kPixels.GetLayout();
    return ChooseTextureFormat(kTable, SourceLayout(kLayout), FormatPrefs(kPrefs), LoaderCanConvert, &kLayout);
}

// Without a fallback slot substitute images take A8R8G8B8 or else the first
// filled slot of the table.
const NiDX9TextureLayout* FallbackFormat(NiDX9TextureHost& kHost)
{
    if (const NiDX9TextureLayout* pkFallback = kHost.GetFallbackFormat())
        return pkFallback;
    const NiDX9TextureFormatTable& kTable = kHost.GetTextureFormats(0);
    if (kTable.m_apSlots[5])
        return kTable.m_apSlots[5];
    for (const NiDX9TextureLayout* pk : kTable.m_apSlots)
        if (pk)
            return pk;
    return nullptr;
}

bool IsDxtKind(uint32_t uiKind)
{
    // Relies on the DXT kinds being numbered without other kinds between them.
    return uiKind >= NiPixelLayout::LAYOUT_DXT1 && uiKind <= NiPixelLayout::LAYOUT_DXT5;
}

// Clearing the lowest set bit leaves 0 only for a power of two: 64 & 63 is 0, but 96 & 95 is 64.
// Zero itself is refused by the first test.
bool IsPowerOfTwo(uint32_t ui) { return ui && !(ui & (ui - 1)); }

// The whole file through the file hook; empty on any failure.
std::vector<uint8_t> ReadWholeFile(const char* pcFileName)
{
    std::vector<uint8_t> kBytes;
    SceneBinaryStream* pkFile = FileOpenHook ? FileOpenHook(pcFileName, SceneFileStream::MODE_READ, 0x8000) : nullptr;
    if (!pkFile)
        return kBytes;
    if (pkFile->IsGood())
    {
        uint8_t aucChunk[0x10000];
        for (;;)
        {
            const uint32_t uiRead = pkFile->Read(aucChunk, sizeof(aucChunk));
            if (uiRead == 0)
                break;
            // A file over the limit is dropped whole, so the caller sees the same empty result as
            // for a missing file and not a cut-off image.
            if (kBytes.size() + uiRead > NiImageFileReader::MAX_FILE_SIZE)
            {
                kBytes.clear();
                break;
            }
            kBytes.insert(kBytes.end(), aucChunk, aucChunk + uiRead);
            if (uiRead < sizeof(aucChunk))
                break;
        }
    }
    delete pkFile;
    return kBytes;
}

bool IsBumpFormat(uint32_t uiFormat)
{
    switch (uiFormat)
    {
    case GpuFmt::V8U8:
    case GpuFmt::L6V5U5:
    case GpuFmt::X8L8V8U8:
    case GpuFmt::Q8W8V8U8:
    case GpuFmt::V16U16:
    case GpuFmt::A2W10V10U10:
    case GpuFmt::Q16W16V16U16:
    case GpuFmt::CxV8U8:
        return true;
    default:
        return false;
    }
}

// Compares addresses, not contents, so the format has to be an entry of this very table to be
// found. If it isn't, the result is 0, the same as for the first slot.
uint32_t SlotOf(const NiDX9TextureFormatTable& kTable, const NiDX9TextureLayout* pkFormat)
{
    for (uint32_t i = 0; i < NI_TEXTURE_FORMAT_SLOTS; i++)
        if (kTable.m_apSlots[i] == pkFormat)
            return i;
    return 0;
}
}

NiDX9SourceTextureData::NiDX9SourceTextureData(NiTexture* pkTexture, NiDX9TextureHost& kHost)
    : NiDX9TextureData(pkTexture, kHost.GetOwningRenderer()), m_kHost(kHost)
{
}

NiDX9SourceTextureData::~NiDX9SourceTextureData()
{
    ReleaseD3DTexture();
    if (m_pkPalette)
        m_pkPalette->DecRefCount();
}

void NiDX9SourceTextureData::ReleaseD3DTexture()
{
    if (!m_pkD3DTexture)
        return;
    m_kHost.UnbindTexture(m_pkD3DTexture);
    m_pkD3DTexture->Release();
    m_pkD3DTexture = nullptr;
}

// Sets the layout that Convert aims for and the format that CreateD3DTexture uses, so it has to
// run before both. uiTable selects the table in which the slot is looked up.
void NiDX9SourceTextureData::SetFormat(const NiDX9TextureLayout& kFormat, uint32_t uiTable)
{
    const NiDX9FormatLayout kRecord = MakePixelLayoutForFormat(kFormat.m_eD3DFormat);
    m_kPixelLayout = kRecord.m_kLayout;
    m_eD3DFormat = kRecord.m_eD3DFormat;
    m_uiFormatSlot = SlotOf(m_kHost.GetTextureFormats(uiTable), &kFormat);
}

// Tells whether the palette differs from the one last seen, being either another object or the
// same one with a new revision, and remembers it. After a change the pixels have to be converted
// again even if they are the same.
bool NiDX9SourceTextureData::UpdatePalette(NiPalette* pkPalette)
{
    bool bChanged = false;
    if (pkPalette != m_pkPalette)
    {
        if (pkPalette)
            pkPalette->IncRefCount();
        if (m_pkPalette)
            m_pkPalette->DecRefCount();
        m_pkPalette = pkPalette;
        bChanged = true;
    }
    const uint32_t uiRevision = pkPalette ? pkPalette->GetRevision() : 0;
    if (uiRevision != m_uiPaletteRevision)
    {
        m_uiPaletteRevision = uiRevision;
        bChanged = true;
    }
    return bChanged;
}

// Returns an image in exactly m_kPixelLayout, or null. The caller gets one reference and must give
// it back with DecRefCount. SetFormat and m_bMipmapped must be settled first, as both steer the
// conversion.
NiPixelData* NiDX9SourceTextureData::Convert(NiPixelData& kSource)
{
    RefPtr<NiPixelData> spConverted =
        NiImageLoaderBase::GetLoader()->ConvertPixelData(kSource, m_kPixelLayout, nullptr, m_bMipmapped);
    // An image in another layout is refused, because CopyLevelToSurface copies bytes as they are
    // into a surface of m_eD3DFormat.
    if (!spConverted || !spConverted->GetPixels(0) || !spConverted->GetLayout().IsSame(m_kPixelLayout))
        return nullptr;
    // The smart pointer drops its reference on return; this extra one keeps the image alive for
    // the caller.
    spConverted->IncRefCount();
    return spConverted;
}

void NiDX9SourceTextureData::CreateD3DTexture(const NiPixelData& kConverted)
{
    GpuDevice* pkDevice = m_kHost.GetD3DDevice();
    const uint32_t uiLevels = kConverted.GetNumMipmapLevels();
    if (!pkDevice || uiLevels == 0)
        return;
    uint32_t uiSkip = m_kHost.GetMipmapSkipLevel();
    // At least one level has to remain: a skip of 12 on an image with 4 levels becomes 3. A 256x64
    // image with 9 levels and a skip of 2 gives a 64x16 texture with 7 levels.
    if (uiSkip > uiLevels - 1)
        uiSkip = uiLevels - 1;
    // Kept for UploadLevels, which adds it to the texture level to find the image level to copy.
    m_uiSkippedLevels = uiSkip;
    // A side that runs out before the other stays at one pixel.
    const uint32_t uiWidth = kConverted.GetWidth(0) >> uiSkip ? kConverted.GetWidth(0) >> uiSkip : 1;
    const uint32_t uiHeight = kConverted.GetHeight(0) >> uiSkip ? kConverted.GetHeight(0) >> uiSkip : 1;
    GpuTexture* pkTexture = nullptr;
    if (GpuFailed(pkDevice->CreateTexture(uiWidth, uiHeight, uiLevels - uiSkip, 0, m_eD3DFormat, GpuPool::MANAGED,
                                          &pkTexture)))
        return;
    m_pkD3DTexture = pkTexture;
    m_uiLevels = uiLevels - uiSkip;
}

void NiDX9SourceTextureData::UploadLevels(const NiPixelData& kConverted)
{
    // The cast below holds for 2D textures only, so an adopted volume or cube texture is left as
    // it is. A failed CreateD3DTexture also ends here.
    if (!m_pkD3DTexture || m_pkD3DTexture->GetType() != GpuRType::TEXTURE)
        return;
    GpuTexture* pkTexture = static_cast<GpuTexture*>(m_pkD3DTexture);
    const uint32_t uiLevels = pkTexture->GetLevelCount();
    for (uint32_t i = 0; i < uiLevels && i + m_uiSkippedLevels < kConverted.GetNumMipmapLevels(); i++)
    {
        GpuSurface* pkSurface = nullptr;
        if (GpuFailed(pkTexture->GetSurfaceLevel(i, &pkSurface)) || !pkSurface)
            return;
        CopyLevelToSurface(kConverted, i + m_uiSkippedLevels, pkSurface);
        pkSurface->Release();
    }
}

// Copies one image level into a surface, using the smaller of the two heights. Returns false
// without writing when the level has no pixels or the surface can't be described or locked.
bool NiDX9SourceTextureData::CopyLevelToSurface(const NiPixelData& kPixels, uint32_t uiLevel, GpuSurface* pkSurface)
{
    GpuSurfaceDesc kDesc;
    const uint8_t* pucSource = kPixels.GetPixels(uiLevel);
    if (!pkSurface || !pucSource || GpuFailed(pkSurface->GetDesc(&kDesc)))
        return false;
    GpuLockedRect kLocked;
    if (GpuFailed(pkSurface->LockRect(&kLocked, nullptr, 0)))
        return false;
    const uint32_t uiWidth = kPixels.GetWidth(uiLevel);
    uint32_t uiRows = kPixels.GetHeight(uiLevel) < kDesc.Height ? kPixels.GetHeight(uiLevel) : kDesc.Height;
    uint32_t uiRowBytes = kPixels.GetBytesPerPixel() * uiWidth;
    uint32_t uiPitch = uint32_t(kLocked.Pitch);
    if (IsDxtKind(kPixels.GetLayout().m_eKind))
    {
        // Four pixel rows share one row of blocks.
        uiRows = (uiRows + 3) & ~3u;
        // Pitch and row size are counted per pixel row, a quarter of a block row. A DXT1 level 16
        // pixels wide has 4 blocks of 8 bytes, so 32 bytes per block row, and the formula gives
        // (19 >> 1) & ~1 = 8. The other kinds have 16-byte blocks and give 16.
        uiPitch /= 4;
        uiRowBytes = kPixels.GetLayout().m_eKind == NiPixelLayout::LAYOUT_DXT1 ? ((uiWidth + 3) >> 1) & ~1u
                                                                                : (uiWidth + 3) & ~3u;
    }
    // Never read past the level.
    const uint32_t uiLevelSize = kPixels.GetSizeInBytes(uiLevel);
    // The product is taken in 64 bits so that it can't wrap and slip under the limit.
    if (uiRowBytes && uint64_t(uiRows) * uiRowBytes > uiLevelSize)
        uiRows = uiLevelSize / uiRowBytes;
    uint8_t* pucDest = static_cast<uint8_t*>(kLocked.pBits);
    if (uiPitch == uiRowBytes)
        memcpy(pucDest, pucSource, size_t(uiRowBytes) * uiRows);
    else
    {
        const uint32_t uiCopy = uiPitch < uiRowBytes ? uiPitch : uiRowBytes;
        for (uint32_t r = 0; r < uiRows; r++)
            memcpy(pucDest + size_t(r) * uiPitch, pucSource + size_t(r) * uiRowBytes, uiCopy);
    }
    pkSurface->UnlockRect();
    return true;
}

// Fills the data from the texture's pixels, or from its file if it has none. Each step feeds the
// next: the format fixes the layout for Convert, the converted image fixes the size and levels of
// the D3D texture, and creating that texture fixes the skip that UploadLevels applies.
void NiDX9SourceTextureData::BuildFromPixels(NiSourceTexture& kTexture)
{
    RefPtr<NiPixelData> spPixels = kTexture.GetPixelData();
    if (!spPixels && kTexture.GetFileName())
        spPixels = NiImageLoaderBase::GetLoader()->ReadImageFile(
            kTexture.GetPlatformFileName() ? kTexture.GetPlatformFileName() : kTexture.GetFileName(), nullptr);
    if (spPixels && !spPixels->GetPixels(0))
        spPixels = nullptr;

    const NiDX9TextureLayout* pkFormat = nullptr;
    if (spPixels)
    {
        pkFormat = Choose(m_kHost.GetTextureFormats(0), *spPixels, kTexture.GetPrefs());
        // There are two substitutes: this one for an image that no device format suits, the other
        // for an image that isn't there.
        if (!pkFormat)
        {
            spPixels = GetTextureErrorImage(&kTexture, PLACEHOLDER_NO_FORMAT);
            m_bReplaced = true;
        }
    }
    else
    {
        spPixels = GetTextureErrorImage(&kTexture, PLACEHOLDER_NO_PIXELS);
        m_bReplaced = true;
    }
    if (m_bReplaced)
        pkFormat = FallbackFormat(m_kHost);
    if (!spPixels || !pkFormat)
        return;

    m_uiPixelRevision = spPixels->GetRevision();
    SetFormat(*pkFormat, 0);
    m_uiWidth = spPixels->GetWidth(0);
    m_uiHeight = spPixels->GetHeight(0);
    const uint32_t uiMipPref = kTexture.GetPrefs().m_eMipmapPref;
    // An explicit YES wins, DEFAULT leaves the choice to the host, and other values mean no
    // mipmaps.
    m_bMipmapped = uiMipPref == TexturePrefs::MIPPREF_YES ||
                   (uiMipPref == TexturePrefs::MIPPREF_DEFAULT && m_kHost.GetMipmapByDefault());
    NiPixelData* pkConverted = Convert(*spPixels);
    if (!pkConverted && !m_bReplaced)
    {
        // The converter refused after all: the failed-conversion image.
        m_bReplaced = true;
        spPixels = GetTextureErrorImage(&kTexture, PLACEHOLDER_NO_FORMAT);
        pkFormat = FallbackFormat(m_kHost);
        if (!spPixels || !pkFormat)
            return;
        SetFormat(*pkFormat, 0);
        pkConverted = Convert(*spPixels);
    }
    // Not even a substitute could be converted. The data stays attached to its texture without a
    // D3D texture, and the provider then hands out null.
    if (!pkConverted)
        return;
    if (!m_pkD3DTexture)
        CreateD3DTexture(*pkConverted);
    UploadLevels(*pkConverted);
    // Noting the palette here keeps the first Refresh from taking it for a change and converting
    // the image twice.
    UpdatePalette(spPixels->GetPalette());
    m_uiMemorySize = pkConverted->GetTotalSizeInBytes();
    pkConverted->DecRefCount();
}

// Cube maps go to their own Create, which returns null on failure. For other textures the data is
// attached before loading and returned even if loading fails, so that DataOf finds it next time
// and doesn't load again.
NiDX9SourceTextureData* NiDX9SourceTextureData::Create(NiSourceTexture* pkTexture, NiDX9TextureHost& kHost)
{
    if (!pkTexture)
        return nullptr;
    if (NiSourceCubeMap* pkCube = DynamicCast<NiSourceCubeMap>(pkTexture))
        return NiDX9SourceCubeData::Create(pkCube, kHost);
    NiDX9SourceTextureData* pkData = new NiDX9SourceTextureData(pkTexture, kHost);
    pkTexture->SetRendererData(pkData);
    if (!pkTexture->GetPixelData() && pkTexture->GetRendererLoads() && pkTexture->GetFileName() &&
        LoadTextureWithD3DX(kHost, *pkData, pkTexture->GetFileName(), pkTexture->GetPrefs(), -1,
                            pkTexture->GetFileName()))
        return pkData;
    pkData->BuildFromPixels(*pkTexture);
    return pkData;
}

// Loads the file straight into a D3D texture at the requested width, where -1 asks the width hook
// and 0 means full size. If that fails, the engine's image loader isn't tried, and the
// missing-source substitute is shown.
NiDX9SourceTextureData* NiDX9SourceTextureData::CreateFromFile(NiDX9TextureHost& kHost, NiSourceTexture* pkTexture,
                                                               int32_t iRequestedWidth)
{
    if (!pkTexture)
        return nullptr;
    NiDX9SourceTextureData* pkData = new NiDX9SourceTextureData(pkTexture, kHost);
    pkTexture->SetRendererData(pkData);
    if (pkTexture->GetFileName() && LoadTextureWithD3DX(kHost, *pkData, pkTexture->GetFileName(),
                                                        pkTexture->GetPrefs(), iRequestedWidth, pkTexture->GetName()))
        return pkData;
    // The missing-source image in the fallback format.
    RefPtr<NiPixelData> spPixels = GetTextureErrorImage(pkTexture, PLACEHOLDER_NO_PIXELS);
    const NiDX9TextureLayout* pkFormat = FallbackFormat(kHost);
    pkData->m_bReplaced = true;
    if (spPixels && pkFormat)
    {
        pkData->SetFormat(*pkFormat, 0);
        pkData->m_uiWidth = spPixels->GetWidth(0);
        pkData->m_uiHeight = spPixels->GetHeight(0);
        if (NiPixelData* pkConverted = pkData->Convert(*spPixels))
        {
            pkData->CreateD3DTexture(*pkConverted);
            pkData->UploadLevels(*pkConverted);
            pkData->m_uiMemorySize = pkConverted->GetTotalSizeInBytes();
            pkConverted->DecRefCount();
        }
    }
    return pkData;
}

NiDX9SourceTextureData* NiDX9SourceTextureData::CreateFromD3DTexture(NiSourceTexture* pkTexture,
                                                                     NiDX9TextureHost& kHost,
                                                                     GpuBaseTexture* pkD3DTexture)
{
    if (!pkTexture || !pkD3DTexture)
        return nullptr;
    NiDX9SourceTextureData* pkData = new NiDX9SourceTextureData(pkTexture, kHost);
    // AdoptD3DTexture takes over a reference, so one is added for it and the caller keeps its own.
    // On refusal the extra reference is given back.
    pkD3DTexture->AddRef();
    if (!pkData->AdoptD3DTexture(pkD3DTexture))
    {
        pkD3DTexture->Release();
        delete pkData;
        return nullptr;
    }
    pkTexture->SetRendererData(pkData);
    return pkData;
}

// Reads size, format and levels from the D3D texture and takes over the caller's reference. The
// fields are written only after every level has been read, so a refusal changes nothing and leaves
// the reference with the caller.
bool NiDX9SourceTextureData::AdoptD3DTexture(GpuBaseTexture* pkD3DTexture)
{
    if (!pkD3DTexture)
        return false;
    const uint32_t uiLevels = pkD3DTexture->GetLevelCount();
    uint64_t uSize = 0;
    uint32_t uiFormat = 0, uiWidth = 0, uiHeight = 0;
    const uint32_t uiType = pkD3DTexture->GetType();
    for (uint32_t i = 0; i < uiLevels; i++)
    {
        uint32_t uiW, uiH, uiD = 1, uiF;
        if (uiType == GpuRType::VOLUMETEXTURE)
        {
            GpuVolumeDesc kDesc;
            if (GpuFailed(static_cast<GpuVolumeTexture*>(pkD3DTexture)->GetLevelDesc(i, &kDesc)))
                return false;
            uiW = kDesc.Width, uiH = kDesc.Height, uiD = kDesc.Depth, uiF = kDesc.Format;
        }
        else if (uiType == GpuRType::TEXTURE || uiType == GpuRType::CUBETEXTURE)
        {
            GpuSurfaceDesc kDesc;
            const GpuResult hr = uiType == GpuRType::TEXTURE
                                     ? static_cast<GpuTexture*>(pkD3DTexture)->GetLevelDesc(i, &kDesc)
                                     : static_cast<GpuCubeTexture*>(pkD3DTexture)->GetLevelDesc(i, &kDesc);
            if (GpuFailed(hr))
                return false;
            uiW = kDesc.Width, uiH = kDesc.Height, uiF = kDesc.Format;
        }
        else
            return false;
        if (i == 0)
        {
            if (uiF == GpuFmt::A8P8 || uiF == GpuFmt::P8)
                return false;
            uiFormat = uiF, uiWidth = uiW, uiHeight = uiH;
        }
        const int32_t iBits = D3DFormatBits(uiF);
        // A 256x256 level at 32 bits adds 32 * 256 * 256 / 8 = 262144 bytes, and a format without
        // a positive bit count adds nothing. The 64-bit sum is capped when it is stored in 32
        // bits.
        uSize += uint64_t(iBits > 0 ? iBits : 0) * uiW * uiH * uiD / 8;
    }
    if (uiType == GpuRType::CUBETEXTURE)
        uSize *= 6;
    m_uiLevels = uiLevels;
    m_bMipmapped = uiLevels > 1;
    m_uiWidth = uiWidth;
    m_uiHeight = uiHeight;
    const NiDX9FormatLayout kRecord = MakePixelLayoutForFormat(uiFormat);
    m_kPixelLayout = kRecord.m_kLayout;
    m_eD3DFormat = kRecord.m_eD3DFormat;
    m_uiMemorySize = uSize > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(uSize);
    // The old texture is released only when a different one comes in; releasing the same one could
    // free it just before it is stored again.
    if (pkD3DTexture != m_pkD3DTexture)
    {
        ReleaseD3DTexture();
        m_pkD3DTexture = pkD3DTexture;
    }
    return true;
}

// Creates the D3D texture straight from the bytes of the file. On a false return no D3D texture
// has been stored and the callers fall back to other images, though the source size may already be
// set.
bool NiDX9SourceTextureData::LoadTextureWithD3DX(NiDX9TextureHost& kHost, NiDX9SourceTextureData& kData,
                                                 const char* pcFileName, const TexturePrefs& kPrefs,
                                                 int32_t iRequestedWidth, const char* pcTextureName)
{
    GpuDevice* pkDevice = kHost.GetD3DDevice();
    if (!pkDevice || !pcFileName)
        return false;
    const char* pcExtension = strrchr(pcFileName, '.');
    // Only the part from the last dot counts, in any letter case. Other file types are turned down
    // before the file is read.
    if (!pcExtension || (strcasecmp(pcExtension, ".bmp") && strcasecmp(pcExtension, ".tga") &&
                         strcasecmp(pcExtension, ".dds") && strcasecmp(pcExtension, ".jpg")))
        return false;
    std::vector<uint8_t> kFile = ReadWholeFile(pcFileName);
    if (kFile.empty())
        return false;
    const uint32_t uiSize = uint32_t(kFile.size());
    GpuImageInfo kInfo;
    if (GpuFailed(GpuGetImageInfoFromMemory(kFile.data(), uiSize, &kInfo)))
        return false;
    kData.m_uiSourceWidth = kInfo.Width;
    kData.m_uiSourceHeight = kInfo.Height;
    if (kPrefs.m_ePixelPref == TexturePrefs::PIXPREF_BUMP && !IsBumpFormat(kInfo.Format))
        return false;
    // With -1 the hook picks the width from the texture's name and image width; without a hook, 0
    // asks for full size.
    if (iRequestedWidth == -1)
        iRequestedWidth = ms_pfnTextureSize ? ms_pfnTextureSize(pcTextureName, kInfo.Width) : 0;

    // A requested width other than the image's skips levels: skip =
    // floor(log2(image width / requested width)).
    const bool bSkip = iRequestedWidth > 0 && uint32_t(iRequestedWidth) != kInfo.Width;
    uint32_t uiSkip = 0;
    // For an image 1024 wide and a request of 300, 600 fits and 1200 doesn't, so the skip is 1 and
    // the texture is 512 wide. A request of 256 gives a skip of 2 and an exact match, and one
    // above the image width gives 0. The shift is done in 64 bits so that it can't wrap.
    while (bSkip && (uint64_t(iRequestedWidth) << (uiSkip + 1)) <= kInfo.Width)
        uiSkip++;
    const uint32_t uiWidth = kInfo.Width >> uiSkip ? kInfo.Width >> uiSkip : 1;
    const uint32_t uiHeight = kInfo.Height >> uiSkip ? kInfo.Height >> uiSkip : 1;
    GpuBaseTexture* pkTexture = nullptr;
    GpuResult hr;
    if (kInfo.ResourceType == GpuRType::VOLUMETEXTURE)
    {
        GpuVolumeTexture* pkVolume = nullptr;
        hr = bSkip ? GpuCreateVolumeTextureFromMemoryEx(pkDevice, kFile.data(), uiSize, uiWidth, uiHeight,
                                                        GpuImageDefault, GpuImageDefault, 0, GpuFmt::UNKNOWN,
                                                        GpuPool::MANAGED, GpuFilter::NONE,
                                                        GpuFilter::NONE | (uiSkip << GpuFilter::SKIP_SHIFT),
                                                        nullptr, &pkVolume)
                   : GpuCreateVolumeTextureFromMemory(pkDevice, kFile.data(), uiSize, &pkVolume);
        pkTexture = pkVolume;
    }
    else if (kInfo.ResourceType == GpuRType::CUBETEXTURE)
    {
        GpuCubeTexture* pkCube = nullptr;
        // Cube files are loaded whole; the requested width has no effect on them.
        hr = GpuCreateCubeTextureFromMemory(pkDevice, kFile.data(), uiSize, &pkCube);
        pkTexture = pkCube;
    }
    else
    {
        GpuTexture* pk2D = nullptr;
        hr = bSkip ? GpuCreateTextureFromMemoryEx(pkDevice, kFile.data(), uiSize, uiWidth, uiHeight,
                                                  GpuImageDefault, 0, GpuFmt::UNKNOWN, GpuPool::MANAGED,
                                                  GpuImageDefault, GpuFilter::BOX | (uiSkip << GpuFilter::SKIP_SHIFT),
                                                  nullptr, &pk2D)
                   : GpuCreateTextureFromMemory(pkDevice, kFile.data(), uiSize, &pk2D);
        pkTexture = pk2D;
    }
    if (GpuFailed(hr) || !pkTexture)
        return false;
    // The reference from the creation call passes to the data. If the data refuses it, it has to
    // be released here.
    if (!kData.AdoptD3DTexture(pkTexture))
    {
        pkTexture->Release();
        return false;
    }
    return true;
}

// Uploads the pixels again after a change of palette or revision. Data that shows a substitute is
// left alone, and so is a texture without pixel data, such as one loaded straight from its file.
void NiDX9SourceTextureData::Refresh()
{
    NiSourceTexture* pkTexture = DynamicCast<NiSourceTexture>(m_pkTexture);
    NiPixelData* pkPixels = pkTexture ? pkTexture->GetPixelData() : nullptr;
    if (m_bReplaced || !pkPixels)
        return;
    const bool bPaletteChanged = UpdatePalette(pkPixels->GetPalette());
    if (!bPaletteChanged && pkPixels->GetRevision() == m_uiPixelRevision)
        return;
    NiPixelData* pkConverted = Convert(*pkPixels);
    // Recorded even if the conversion failed, so a bad image isn't converted again until its next
    // change.
    m_uiPixelRevision = pkPixels->GetRevision();
    if (!pkConverted)
        return;
    // The D3D texture is not created or resized here; new pixels go into the levels it already
    // has.
    if (m_pkD3DTexture)
        UploadLevels(*pkConverted);
    pkConverted->DecRefCount();
}

// ---- cube maps

RefPtr<NiPixelData> NiDX9SourceCubeData::FacePixels(NiSourceCubeMap& kCube, uint32_t uiFace)
{
    // A face's file comes before its pixel data, the other way round from BuildFromPixels. The
    // platform name is preferred, and an image without a first level counts as missing.
    RefPtr<NiPixelData> spPixels;
    if (const char* pcName = kCube.GetFacePlatformFileName(uiFace) ? kCube.GetFacePlatformFileName(uiFace)
                                                                    : kCube.GetFaceFileName(uiFace))
        spPixels = NiImageLoaderBase::GetLoader()->ReadImageFile(pcName, nullptr);
    if (!spPixels)
        spPixels = kCube.GetFacePixelData(uiFace);
    if (spPixels && !spPixels->GetPixels(0))
        spPixels = nullptr;
    return spPixels;
}

// Builds all six faces or returns null. The data is attached to the cube map only at the very end,
// so each earlier failure can simply delete it.
NiDX9SourceCubeData* NiDX9SourceCubeData::Create(NiSourceCubeMap* pkCube, NiDX9TextureHost& kHost)
{
    const NiDX9TextureFormatTable& kTable = kHost.GetTextureFormats(2);
    bool bAnySlot = false;
    for (const NiDX9TextureLayout* pk : kTable.m_apSlots)
        bAnySlot = bAnySlot || pk;
    GpuDevice* pkDevice = kHost.GetD3DDevice();
    if (!pkCube || !bAnySlot || !pkDevice)
        return nullptr;

    RefPtr<NiPixelData> aspFaces[6];
    bool abReplaced[6] = {};
    bool bAnyReplaced = false;
    for (uint32_t f = 0; f < 6; f++)
    {
        RefPtr<NiPixelData> spPixels = FacePixels(*pkCube, f);
        uint32_t uiCode = 0;
        if (!spPixels)
            uiCode = PLACEHOLDER_NO_PIXELS;
        else if (f == 0)
        {
            // Face 0 sets the standard and must be square with a power-of-two side. The others
            // must match its size, level count and layout, and if face 0 was itself replaced, none
            // of the others is accepted.
            if (spPixels->GetWidth(0) != spPixels->GetHeight(0) || !IsPowerOfTwo(spPixels->GetWidth(0)))
                uiCode = PLACEHOLDER_BAD_CUBE_FACE;
        }
        else if (!aspFaces[0] || abReplaced[0] || spPixels->GetWidth(0) != aspFaces[0]->GetWidth(0) ||
                 spPixels->GetHeight(0) != aspFaces[0]->GetHeight(0) ||
                 spPixels->GetNumMipmapLevels() != aspFaces[0]->GetNumMipmapLevels())
            uiCode = PLACEHOLDER_BAD_CUBE_FACE;
        else if (!spPixels->GetLayout().IsSame(aspFaces[0]->GetLayout()))
            uiCode = PLACEHOLDER_CUBE_LAYOUTS;
        if (uiCode)
        {
            spPixels = GetTextureErrorImage(pkCube, uiCode);
            abReplaced[f] = true;
            bAnyReplaced = true;
        }
        aspFaces[f] = spPixels;
    }

    NiDX9SourceCubeData* pkData = new NiDX9SourceCubeData(pkCube, kHost);
    for (uint32_t f = 0; f < 6; f++)
        pkData->m_auiFaceRevision[f] = aspFaces[f] ? aspFaces[f]->GetRevision() : 0;
    const NiDX9TextureLayout* pkFormat =
        aspFaces[0] && !abReplaced[0] ? Choose(kTable, *aspFaces[0], pkCube->GetPrefs()) : nullptr;
    uint32_t uiTable = 2;
    if (!pkFormat)
    {
        // The fallback format comes from table 0, so uiTable has to follow, or SetFormat would
        // look up the slot in the cube table.
        bAnyReplaced = true;
        pkFormat = FallbackFormat(kHost);
        uiTable = 0;
    }
    if (!pkFormat)
    {
        delete pkData;
        return nullptr;
    }
    pkData->SetFormat(*pkFormat, uiTable);
    const uint32_t uiMipPref = pkCube->GetPrefs().m_eMipmapPref;
    pkData->m_bMipmapped = uiMipPref == TexturePrefs::MIPPREF_YES ||
                           (uiMipPref == TexturePrefs::MIPPREF_DEFAULT && kHost.GetMipmapByDefault() &&
                            kHost.GetMipmapCubeMaps());

    RefPtr<NiPixelData> aspConverted[6];
    // Skipped when a face was already replaced. One failed conversion also sends all six faces to
    // the substitute.
    for (uint32_t f = 0; f < 6 && !bAnyReplaced; f++)
    {
        NiPixelData* pkConverted = pkData->Convert(*aspFaces[f]);
        if (!pkConverted)
        {
            bAnyReplaced = true;
            break;
        }
        aspConverted[f] = pkConverted;
        // aspConverted now holds a reference of its own, so the one from Convert is given back.
        pkConverted->DecRefCount();
    }
    if (bAnyReplaced)
    {
        // The six faces always agree: all show the same substitute.
        RefPtr<NiPixelData> spSubstitute = GetTextureErrorImage(pkCube, PLACEHOLDER_CUBE_LAYOUTS);
        // uiTable is still 2 when a format was chosen but a face or a conversion failed; the
        // substitute then needs the fallback format. With table 0 that format is already set.
        if (uiTable != 0)
        {
            pkFormat = FallbackFormat(kHost);
            if (pkFormat)
                pkData->SetFormat(*pkFormat, 0);
        }
        NiPixelData* pkConverted = pkFormat && spSubstitute ? pkData->Convert(*spSubstitute) : nullptr;
        if (!pkConverted)
        {
            delete pkData;
            return nullptr;
        }
        for (RefPtr<NiPixelData>& sp : aspConverted)
            sp = pkConverted;
        pkConverted->DecRefCount();
        for (uint32_t f = 0; f < 6; f++)
            aspFaces[f] = spSubstitute;
        // Keeps Refresh from writing single real faces over the substitute.
        pkData->m_bReplaced = true;
    }
    const NiPixelData& kFirst = *aspConverted[0];
    pkData->m_uiWidth = kFirst.GetWidth(0);
    pkData->m_uiHeight = kFirst.GetHeight(0);
    pkData->m_uiMemorySize = kFirst.GetTotalSizeInBytes() * 6;
    // Without cube mipmaps only the first level is created. UploadFace follows the texture's level
    // count and leaves the image's other levels unused.
    const uint32_t uiLevels = kHost.GetMipmapCubeMaps() ? kFirst.GetNumMipmapLevels() : 1;
    GpuCubeTexture* pkTexture = nullptr;
    if (GpuFailed(pkDevice->CreateCubeTexture(kFirst.GetWidth(0), uiLevels, 0, pkData->m_eD3DFormat, GpuPool::MANAGED,
                                              &pkTexture)) ||
        !pkTexture)
    {
        delete pkData;
        return nullptr;
    }
    pkData->m_pkD3DTexture = pkTexture;
    pkData->m_uiLevels = uiLevels;
    for (uint32_t f = 0; f < 6; f++)
        pkData->UploadFace(f, *aspConverted[f]);
    pkData->UpdatePalette(aspFaces[0] ? aspFaces[0]->GetPalette() : nullptr);
    pkCube->SetRendererData(pkData);
    return pkData;
}

// The caller must have stored a cube texture in m_pkD3DTexture, because the cast relies on it.
// Texture and image levels match one to one, since no skip is applied to cubes.
bool NiDX9SourceCubeData::UploadFace(uint32_t uiFace, const NiPixelData& kConverted)
{
    GpuCubeTexture* pkTexture = static_cast<GpuCubeTexture*>(m_pkD3DTexture);
    const uint32_t uiLevels = pkTexture->GetLevelCount();
    for (uint32_t i = 0; i < uiLevels && i < kConverted.GetNumMipmapLevels(); i++)
    {
        GpuSurface* pkSurface = nullptr;
        if (GpuFailed(pkTexture->GetCubeMapSurface(uiFace, i, &pkSurface)) || !pkSurface)
            return false;
        CopyLevelToSurface(kConverted, i, pkSurface);
        pkSurface->Release();
    }
    return true;
}

// Works face by face: only faces with a new revision are converted and uploaded, but a palette
// change on face 0 redoes every face that has pixel data.
void NiDX9SourceCubeData::Refresh()
{
    NiSourceCubeMap* pkCube = DynamicCast<NiSourceCubeMap>(m_pkTexture);
    if (m_bReplaced || !pkCube || !m_pkD3DTexture)
        return;
    NiPixelData* pkFirst = pkCube->GetFacePixelData(0);
    const bool bPaletteChanged = UpdatePalette(pkFirst ? pkFirst->GetPalette() : nullptr);
    for (uint32_t f = 0; f < 6; f++)
    {
        NiPixelData* pkFace = pkCube->GetFacePixelData(f);
        if (!pkFace || (!bPaletteChanged && pkFace->GetRevision() == m_auiFaceRevision[f]))
            continue;
        // Recorded before the conversion, so a face that fails isn't tried again until it changes.
        m_auiFaceRevision[f] = pkFace->GetRevision();
        if (NiPixelData* pkConverted = Convert(*pkFace))
        {
            UploadFace(f, *pkConverted);
            pkConverted->DecRefCount();
        }
    }
}

// ---- the provider

NiDX9TextureProvider::NiDX9TextureProvider(NiDX9TextureHost& kHost) : m_kHost(kHost), m_pkDevice(kHost.GetD3DDevice())
{
    // Held until the destructor, so the device outlives the provider.
    if (m_pkDevice)
        m_pkDevice->AddRef();
}

NiDX9TextureProvider::~NiDX9TextureProvider()
{
    if (m_pkDevice)
        m_pkDevice->Release();
}

// Returns the texture's renderer data, creating it for source textures; other kinds without data
// give null. bCreated is written only on the creating path, so callers must set it to false first.
// They must also take the texture lock, or two threads could create the data twice.
NiDX9TextureData* NiDX9TextureProvider::DataOf(NiTexture* pkTexture, bool& bCreated)
{
    NiDX9TextureData* pkData = static_cast<NiDX9TextureData*>(pkTexture->GetRendererData());
    if (pkData)
        return pkData;
    NiSourceTexture* pkSource = DynamicCast<NiSourceTexture>(pkTexture);
    if (!pkSource)
        return nullptr;
    pkData = NiDX9SourceTextureData::Create(pkSource, m_kHost);
    bCreated = pkData != nullptr;
    return pkData;
}

GpuBaseTexture* NiDX9TextureProvider::GetD3DTexture(NiTexture* pkTexture, bool& bCreated, bool& bHasLevels)
{
    bCreated = false;
    bHasLevels = false;
    if (!pkTexture)
        return nullptr;
    CritSectionLock kLock(m_kHost.GetTextureLock());
    NiDX9TextureData* pkData = DataOf(pkTexture, bCreated);
    if (!pkData)
        return nullptr;
    GpuBaseTexture* pkD3D = nullptr;
    if (NiDX9TextureData* pkRendered = pkData->GetAsRenderedTextureData())
        pkD3D = pkRendered->GetD3DTexture();
    else if (NiDX9TextureData* pkSourceData = pkData->GetAsSourceTextureData())
    {
        NiDX9SourceTextureData* pkSource = static_cast<NiDX9SourceTextureData*>(pkSourceData);
        // Data can exist without a D3D texture, for example after a failed load, and this too is
        // reported as created.
        if (!pkSource->HasD3DTexture())
            bCreated = true;
        // The source textures of this engine carry no static flag: every one
        // is refreshed (a refresh without changes does nothing).
        pkSource->Refresh();
        pkD3D = pkSource->GetD3DTexture();
    }
    else
        pkD3D = pkData->GetD3DTexture();
    bHasLevels = pkData->GetLevels() > 1;
    return pkD3D;
}

// Makes sure that renderer data exists, without refreshing it. For source textures the data alone
// is enough, even if it holds no D3D texture; rendered ones must have theirs.
bool NiDX9TextureProvider::PrepareTexture(NiTexture* pkTexture)
{
    if (!pkTexture)
        return false;
    CritSectionLock kLock(m_kHost.GetTextureLock());
    bool bCreated = false;
    NiDX9TextureData* pkData = DataOf(pkTexture, bCreated);
    if (!pkData)
        return false;
    NiDX9TextureData* pkRendered = pkData->GetAsRenderedTextureData();
    return !pkRendered || pkRendered->HasD3DTexture();
}

// Returns NI_TEXTURE_FORMAT_SLOTS, one past the last slot, when there is no data. The call can
// load a source texture, because its slot is known only once its data exists.
uint32_t NiDX9TextureProvider::GetFormatSlot(NiTexture* pkTexture)
{
    if (!pkTexture)
        return NI_TEXTURE_FORMAT_SLOTS;
    CritSectionLock kLock(m_kHost.GetTextureLock());
    bool bCreated = false;
    NiDX9TextureData* pkData = DataOf(pkTexture, bCreated);
    if (!pkData)
        return NI_TEXTURE_FORMAT_SLOTS;
    if (NiDX9TextureData* pkSourceData = pkData->GetAsSourceTextureData())
        return static_cast<NiDX9SourceTextureData*>(pkSourceData)->GetFormatSlot();
    // Other kinds of data are not asked for a slot; it is derived from their D3D format.
    return MakePixelLayoutForFormat(pkData->GetD3DFormat()).m_uiFormatSlot;
}
