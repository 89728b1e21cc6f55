/*
 * Loads image files through a list of format readers and converts pixel data between layouts. A
 * path's extension selects the readers, and the first one that decodes the file ends the search.
 * ConvertPixelData chains the steps a conversion may need: decompress, build mipmaps, derive a
 * bump map, then ConvertLevels, which takes the levels one by one through ConvertLevel and settles
 * the palette last. ChooseLayout picks the target layout for ConvertForTable. The process-wide
 * loader in s_pkLoader is made on first use and can be replaced through SetLoader.
 */
#include "engine/scene/NiImageLoader.h"

#include <cstring>

#include "engine/scene/NiBmpFileReader.h"
#include "engine/scene/NiDdsFileReader.h"
#include "engine/scene/NiPixelData.h"
#include "engine/scene/NiSceneImageFileReader.h"
#include "engine/scene/NiSgiFileReader.h"
#include "engine/scene/NiSystem.h"
#include "engine/scene/NiTgaFileReader.h"
#include "engine/scene/TexturePrefs.h"

namespace
{
constexpr uint32_t FILE_BUFFER_SIZE = 32768;
// Holds one reference to the current loader, taken and released in SetLoader; nothing else assigns
// it.
NiImageLoaderBase* s_pkLoader = nullptr;

using L = NiPixelLayout;

bool IsKind(const NiPixelLayout& kLayout, uint32_t a, uint32_t b)
{
    return kLayout.m_eKind == a || kLayout.m_eKind == b;
}
bool IsRGBKind(const NiPixelLayout& kLayout)
{
    return IsKind(kLayout, L::LAYOUT_RGB, L::LAYOUT_RGBA);
}
bool IsBumpKind(const NiPixelLayout& kLayout)
{
    return IsKind(kLayout, L::LAYOUT_BUMP, L::LAYOUT_BUMP_LUMA);
}
bool Is16To32(const NiPixelLayout& kLayout)
{
    return kLayout.m_uiBitsPerPixel == 16 || kLayout.m_uiBitsPerPixel == 24 || kLayout.m_uiBitsPerPixel == 32;
}
bool IsPal4(const NiPixelLayout& kLayout)
{
    return kLayout.IsSame(L::PAL4) || kLayout.IsSame(L::PALA4);
}
bool IsPal8(const NiPixelLayout& kLayout)
{
    return kLayout.IsSame(L::PAL8) || kLayout.IsSame(L::PALA8);
}
bool Is1555Pair(const NiPixelLayout& kSource, const NiPixelLayout& kDest)
{
    return (kSource.IsSame(L::RGBA16_5551) && kDest.IsSame(L::ARGB16_1555)) ||
           (kSource.IsSame(L::ARGB16_1555) && kDest.IsSame(L::RGBA16_5551));
}

// 24-bit destinations hold red and blue in the outer bytes, green between.
bool Is24BitDestOk(const NiPixelLayout& kDest)
{
    // Depths other than 24 pass untested, so callers still have to check the kind and depth
    // themselves.
    return kDest.m_uiBitsPerPixel != 24 ||
           (kDest.m_auiMask[1] == 0x0000FF00 && (kDest.m_auiMask[0] == 0x000000FF || kDest.m_auiMask[0] == 0x00FF0000));
}

// The conversions that copy or transform levels; same layouts copy.
bool LevelsConvertible(const NiPixelLayout& kSource, const NiPixelLayout& kDest)
{
    // Tested before the refusal of compressed destinations, so compressed data can still be copied
    // to the same layout.
    if (kSource.IsSame(kDest))
        return true;
    if (kDest.IsCompressed() || !Is24BitDestOk(kDest))
        return false;
    if (IsPal4(kSource) || IsPal8(kSource))
    {
        // Between palettised layouts the index width must stay the same, because ConvertLevel
        // copies the index bytes as they are and only the palette is adapted.
        if (kDest.IsPalettised())
            return (kSource.IsSame(L::PAL4) && kDest.IsSame(L::PALA4)) ||
                   (kSource.IsSame(L::PALA4) && kDest.IsSame(L::PAL4)) ||
                   (kSource.IsSame(L::PAL8) && kDest.IsSame(L::PALA8)) ||
                   (kSource.IsSame(L::PALA8) && kDest.IsSame(L::PAL8));
        if (!IsRGBKind(kDest))
            return false;
        return IsPal4(kSource) ? (kDest.m_uiBitsPerPixel == 24 || kDest.m_uiBitsPerPixel == 32) : Is16To32(kDest);
    }
    if (kSource.IsSame(L::RGB24) || kSource.IsSame(L::RGBA32))
        return IsRGBKind(kDest) && Is16To32(kDest);
    if (kSource.IsSame(L::BUMP16) || kSource.IsSame(L::BUMPLUMA32))
        return IsBumpKind(kDest) && (kDest.m_uiBitsPerPixel == 16 || kDest.m_uiBitsPerPixel == 32);
    // Has to come before the next test, which for a 16-bit RGB source accepts only 32-bit and
    // 24-bit results and would refuse this 16-bit pair.
    if (Is1555Pair(kSource, kDest))
        return true;
    if (IsRGBKind(kSource) && Is16To32(kSource))
        return kDest.IsSame(L::RGBA32) || kDest.IsSame(L::RGB24);
    return false;
}

// A source channel taken by its mask with its top bit moved to bit 7 (no
// bit repetition).
uint32_t Unpack(uint32_t uiPixel, const NiPixelLayout& kLayout, uint32_t c)
{
    // A 5-bit channel holding 31 gives 31 << 3 = 248, not 255; a 10-bit channel holding 1023 gives
    // 1023 >> 2 = 255. A channel of size 0 gives 0, since a shift by 8 leaves nothing under the
    // 0xFF mask.
    const uint32_t uiSize = kLayout.GetChannelSize(c);
    const uint32_t uiValue = (uiPixel & kLayout.m_auiMask[c]) >> kLayout.GetChannelShift(c);
    return uiSize >= 8 ? (uiValue >> (uiSize - 8)) & 0xFF : (uiValue << (8 - uiSize)) & 0xFF;
}

// Four 8-bit channels packed into a destination pixel: each shifted right
// by (8 - size) (truncated) and moved to the channel's position.
uint32_t Pack(const uint8_t* pucChannels, const NiPixelLayout& kDest)
{
    uint32_t uiPixel = 0;
    for (uint32_t c = 0; c < 4; c++)
    {
        const uint32_t uiSize = kDest.GetChannelSize(c);
        // A channel the destination lacks is dropped, which is how alpha disappears on the way to
        // a layout without channel 3.
        if (!uiSize || !kDest.m_auiMask[c])
            continue;
        // For a 5-bit channel both 200 and 203 become 25, and Unpack turns 25 back into 200, so
        // the low three bits are lost for good.
        const uint32_t uiValue = uiSize >= 8 ? (uint32_t)pucChannels[c] << (uiSize - 8)
                                             : (uint32_t)pucChannels[c] >> (8 - uiSize);
        uiPixel |= (uiValue << kDest.GetChannelShift(c)) & kDest.m_auiMask[c];
    }
    return uiPixel;
}

// Puts the first byte in the lowest bits, so bytes 11 22 33 (hex) give 0x332211 on any host, which
// is the order the channel masks are applied to. uiBytes must not exceed 4, or the shift would
// leave the 32-bit range.
uint32_t LoadPixel(const uint8_t* pucPixel, uint32_t uiBytes)
{
    uint32_t uiPixel = 0;
    for (uint32_t i = 0; i < uiBytes; i++)
        uiPixel |= (uint32_t)pucPixel[i] << (8 * i);
    return uiPixel;
}

// The reverse of LoadPixel. It writes exactly uiBytes bytes, so the last 24-bit pixel of a level
// does not spill into the byte after it.
void StorePixel(uint8_t* pucPixel, uint32_t uiBytes, uint32_t uiPixel)
{
    for (uint32_t i = 0; i < uiBytes; i++)
        pucPixel[i] = (uint8_t)(uiPixel >> (8 * i));
}

// A new palette of uiEntries entries without alpha from another's entries.
NiPalette* OpaqueCopy(const NiPalette& kSource, uint32_t uiEntries)
{
    NiPalette* pkPalette = new NiPalette(uiEntries, false, nullptr);
    // The smaller count bounds the copy on both sides: a 256-entry source copied into 16 entries
    // gives its first 16. Whole entries are copied, alpha byte included.
    const uint32_t uiCopy = kSource.GetEntryCount() < uiEntries ? kSource.GetEntryCount() : uiEntries;
    std::memcpy(pkPalette->GetEntries(), kSource.GetEntries(), sizeof(NiPalette::Entry) * uiCopy);
    return pkPalette;
}

void CopyPalette(NiPixelData& kDest, const NiPixelData& kSource)
{
    if (!kSource.GetPalette())
        return;
    // A palette the destination already has is overwritten in place, so whoever else holds that
    // palette object sees the new colours. When both sides share one object there is nothing to
    // do, and a destination without a palette gets its own copy.
    if (kDest.GetPalette() && kDest.GetPalette() != kSource.GetPalette())
        kDest.GetPalette()->Assign(*kSource.GetPalette());
    else if (!kDest.GetPalette())
        kDest.SetPalette(new NiPalette(*kSource.GetPalette()));
}

const char* FindExtension(const char* pcPath)
{
    // The dot counts only after the last separator of either kind: "maps/wall.dds" gives ".dds",
    // but "maps.v2/wall" gives an empty string. The result points into pcPath and lives no longer
    // than it does. pcPath must not be null; the callers test that first.
    const char* pcDot = std::strrchr(pcPath, '.');
    const char* pcSlash = std::strrchr(pcPath, '/');
    const char* pcBackslash = std::strrchr(pcPath, '\\');
    if (pcBackslash > pcSlash)
        pcSlash = pcBackslash;
    return pcDot && pcDot > pcSlash ? pcDot : "";
}
} // namespace

// ---------------------------------------------------------------------------
NiImageLoaderBase::NiImageLoaderBase() : m_pkSceneReader(new NiSceneImageFileReader)
{
}

NiImageLoaderBase::~NiImageLoaderBase()
{
    delete m_pkSceneReader;
}

char* NiImageLoaderBase::GetPlatformFileName(const char* pcFileName)
{
    return NiStrDup(pcFileName);
}

NiImageLoaderBase* NiImageLoaderBase::GetLoader()
{
    // The default is the plain base loader, which reads through the scene reader alone and
    // converts only between equal layouts, so wider support needs another loader installed through
    // SetLoader. The pointer is returned without an added reference.
    if (!s_pkLoader)
        SetLoader(new NiImageLoaderBase);
    return s_pkLoader;
}

void NiImageLoaderBase::SetLoader(NiImageLoaderBase* pkLoader)
{
    // Setting the current loader again must change nothing, so this case leaves before any count
    // is touched.
    if (pkLoader == s_pkLoader)
        return;
    // The new loader is referenced and stored before the old one is released, so code run by the
    // old loader's destruction already finds the new one in s_pkLoader. Null is allowed and makes
    // the next GetLoader call create a default loader.
    if (pkLoader)
        pkLoader->IncRefCount();
    NiImageLoaderBase* pkOld = s_pkLoader;
    s_pkLoader = pkLoader;
    if (pkOld)
        pkOld->DecRefCount();
}

bool NiImageLoaderBase::TryReader(NiImageFileReader& kReader, const char* pcPath, bool bHeader,
                                  NiPixelData* pkOptional, RefPtr<NiPixelData>& spResult, NiPixelLayout& kLayout,
                                  bool& bMipmap, uint32_t& uiWidth, uint32_t& uiHeight, bool& bOpenFailed)
{
    // Each attempt opens the file afresh, because a reader that refused it has already consumed
    // the stream.
    SceneBinaryStream* pkFile = FileOpenHook(pcPath, SceneFileStream::MODE_READ, FILE_BUFFER_SIZE);
    if (!pkFile || !pkFile->IsGood())
    {
        delete pkFile;
        // Lets the caller tell a file that cannot be opened from one the reader refused. The flag
        // is only ever raised here, so the caller must clear it beforehand.
        bOpenFailed = true;
        return false;
    }
    bool bResult;
    if (bHeader)
        bResult = kReader.ReadImageHeader(*pkFile, uiWidth, uiHeight, kLayout, bMipmap);
    else
    {
        spResult = kReader.ReadImage(*pkFile, pkOptional);
        bResult = spResult != nullptr;
    }
    delete pkFile;
    return bResult;
}

bool NiImageLoaderBase::VisitReaders(const char* pcPath, bool bHeader, NiPixelData* pkOptional,
                                     RefPtr<NiPixelData>& spResult, NiPixelLayout& kLayout, bool& bMipmap,
                                     uint32_t& uiWidth, uint32_t& uiHeight)
{
    // The tests run left to right, so the null check protects both strlen and FindExtension.
    if (!pcPath || std::strlen(pcPath) > MAX_PATH_LENGTH || !m_pkSceneReader->AcceptsExtension(FindExtension(pcPath)))
        return false;
    bool bOpenFailed = false;
    return TryReader(*m_pkSceneReader, pcPath, bHeader, pkOptional, spResult, kLayout, bMipmap, uiWidth, uiHeight,
                     bOpenFailed);
}

bool NiImageLoaderBase::ReadImageFileInfo(const char* pcPath, NiPixelLayout& kLayout, bool& bMipmap,
                                          uint32_t& uiWidth, uint32_t& uiHeight)
{
    RefPtr<NiPixelData> spUnused;
    return VisitReaders(pcPath, true, nullptr, spUnused, kLayout, bMipmap, uiWidth, uiHeight);
}

RefPtr<NiPixelData> NiImageLoaderBase::ReadImageFile(const char* pcPath, NiPixelData* pkOptional)
{
    // VisitReaders serves both header and image reads, so the header values here are placeholders
    // that an image read does not fill.
    RefPtr<NiPixelData> spResult;
    NiPixelLayout kLayout;
    bool bMipmap = false;
    uint32_t uiWidth = 0, uiHeight = 0;
    if (!VisitReaders(pcPath, false, pkOptional, spResult, kLayout, bMipmap, uiWidth, uiHeight))
        return nullptr;
    return spResult;
}

bool NiImageLoaderBase::CanConvert(const NiPixelLayout& kSource, const NiPixelLayout& kDest) const
{
    return kSource.IsSame(kDest);
}

RefPtr<NiPixelData> NiImageLoaderBase::ConvertPixelData(NiPixelData& kSource, const NiPixelLayout& kDest,
                                                        NiPixelData* pkDest, bool)
{
    if (!kSource.GetLayout().IsSame(kDest))
        return nullptr;
    // Returned before the copy below, since memcpy must not be given overlapping source and
    // destination.
    if (pkDest == &kSource)
        return pkDest;
    // The destination may have fewer levels than the source, in which case the smaller levels are
    // left out, but not more, as there would be nothing to fill them with. If it does not fit, a
    // new copy is returned and pkDest stays untouched.
    if (pkDest && pkDest->GetLayout().IsSame(kDest) && pkDest->GetWidth(0) == kSource.GetWidth(0) &&
        pkDest->GetHeight(0) == kSource.GetHeight(0) &&
        pkDest->GetNumMipmapLevels() <= kSource.GetNumMipmapLevels())
    {
        for (uint32_t i = 0; i < pkDest->GetNumMipmapLevels(); i++)
        {
            if (pkDest->GetSizeInBytes(i) == kSource.GetSizeInBytes(i))
                std::memcpy(pkDest->GetPixels(i), kSource.GetPixels(i), kSource.GetSizeInBytes(i));
        }
        CopyPalette(*pkDest, kSource);
        return pkDest;
    }
    return new NiPixelData(kSource);
}

// ---------------------------------------------------------------------------
NiImageLoader::NiImageLoader()
{
    // AddReader puts each new reader at the head of the list, so the search runs in the reverse of
    // this order: scene, TGA, SGI, DDS, BMP. Reordering these lines changes which reader gets the
    // first try at an extension that several accept.
    AddReader(new NiBmpFileReader);
    AddReader(new NiDdsFileReader);
    AddReader(new NiSgiFileReader);
    AddReader(new NiTgaFileReader);
    AddReader(new NiSceneImageFileReader);
}

NiImageLoader::~NiImageLoader()
{
    while (m_pkHead)
    {
        // The list owns its readers as well as its nodes. The next pointer is saved before the
        // node is deleted.
        ReaderNode* pkNode = m_pkHead;
        m_pkHead = pkNode->m_pkNext;
        delete pkNode->m_pkReader;
        delete pkNode;
    }
}

void NiImageLoader::AddReader(NiImageFileReader* pkReader)
{
    // The loader takes ownership of pkReader, so the caller must not delete it or add it twice.
    // The first node added is both head and tail; later ones are linked in front and the tail
    // stays.
    ReaderNode* pkNode = new ReaderNode{pkReader, nullptr, m_pkHead};
    if (m_pkHead)
        m_pkHead->m_pkPrev = pkNode;
    else
        m_pkTail = pkNode;
    m_pkHead = pkNode;
    m_uiReaderCount++;
}

NiImageFileReader* NiImageLoader::GetReader(uint32_t uiIndex) const
{
    // Counts from the most recently added reader. With just the five readers of the constructor,
    // index 0 is the scene reader, 4 the BMP reader, and 5 gives null.
    ReaderNode* pkNode = m_pkHead;
    for (uint32_t i = 0; pkNode && i < uiIndex; i++)
        pkNode = pkNode->m_pkNext;
    return pkNode ? pkNode->m_pkReader : nullptr;
}

bool NiImageLoader::VisitReaders(const char* pcPath, bool bHeader, NiPixelData* pkOptional,
                                 RefPtr<NiPixelData>& spResult, NiPixelLayout& kLayout, bool& bMipmap,
                                 uint32_t& uiWidth, uint32_t& uiHeight)
{
    if (!pcPath || std::strlen(pcPath) > MAX_PATH_LENGTH)
        return false;
    const char* pcExtension = FindExtension(pcPath);
    for (ReaderNode* pkNode = m_pkHead; pkNode; pkNode = pkNode->m_pkNext)
    {
        // A reader that accepts the extension but refuses the contents does not end the search;
        // later readers that accept the same extension still get their turn.
        if (!pkNode->m_pkReader->AcceptsExtension(pcExtension))
            continue;
        bool bOpenFailed = false;
        if (TryReader(*pkNode->m_pkReader, pcPath, bHeader, pkOptional, spResult, kLayout, bMipmap, uiWidth,
                      uiHeight, bOpenFailed))
            return true;
        // If the file could not be opened, the remaining readers would fail on the same path, so
        // the search ends here.
        if (bOpenFailed)
            return false;
    }
    return false;
}

bool NiImageLoader::IsImageFile(const char* pcPath)
{
    if (!pcPath)
        return false;
    const char* pcExtension = FindExtension(pcPath);
    for (ReaderNode* pkNode = m_pkHead; pkNode; pkNode = pkNode->m_pkNext)
    {
        if (!pkNode->m_pkReader->AcceptsExtension(pcExtension))
            continue;
        // Only the extension and the opening of the file are tested, not its contents, so true
        // does not promise that ReadImageFile succeeds. The first reader that accepts the
        // extension settles the answer.
        SceneBinaryStream* pkFile = FileOpenHook(pcPath, SceneFileStream::MODE_READ, FILE_BUFFER_SIZE);
        const bool bOpen = pkFile && pkFile->IsGood();
        delete pkFile;
        return bOpen;
    }
    return false;
}

bool NiImageLoader::IsStandardAlphaLayout(const NiPixelLayout& kLayout)
{
    // GenerateMipmaps expands these layouts to RGBA32 and those of IsStandardOpaqueLayout to
    // RGB24, and refuses the rest. A layout added to either list must therefore be one that
    // ConvertLevels can turn into that target.
    return kLayout.IsSame(L::PALA4) || kLayout.IsSame(L::PALA8) || kLayout.IsSame(L::RGBA32);
}

bool NiImageLoader::IsStandardOpaqueLayout(const NiPixelLayout& kLayout)
{
    return kLayout.IsSame(L::PAL4) || kLayout.IsSame(L::PAL8) || kLayout.IsSame(L::RGB24);
}

bool NiImageLoader::IsStandardLayout(const NiPixelLayout& kLayout)
{
    return IsStandardAlphaLayout(kLayout) || IsStandardOpaqueLayout(kLayout);
}

bool NiImageLoader::CanConvert(const NiPixelLayout& kSource, const NiPixelLayout& kDest) const
{
    // This answers for the whole of ConvertPixelData, so it accepts pairs that LevelsConvertible
    // refuses: RGB24 to BUMP16 is true here, yet needs MakeBumpMap before ConvertLevels can finish
    // it. Keep the two tables in step when adding a conversion.
    if (kSource.IsSame(kDest))
        return true;
    if (kDest.IsCompressed() || !Is24BitDestOk(kDest))
        return false;
    if (IsPal4(kSource))
        return kDest.IsPalettised() ? IsPal4(kDest)
                                    : IsRGBKind(kDest) && (kDest.m_uiBitsPerPixel == 24 || kDest.m_uiBitsPerPixel == 32);
    if (IsPal8(kSource))
        return kDest.IsPalettised() ? IsPal8(kDest) : IsRGBKind(kDest) && Is16To32(kDest);
    if (kSource.IsSame(L::RGB24) || kSource.IsSame(L::RGBA32) || kSource.IsCompressed())
        return (IsRGBKind(kDest) || IsBumpKind(kDest)) && Is16To32(kDest);
    if (kSource.IsSame(L::BUMP16) || kSource.IsSame(L::BUMPLUMA32))
        return IsBumpKind(kDest) && Is16To32(kDest);
    // The destination is recognised by its masks instead of by named layouts: alpha in the top
    // bit, green in the middle five bits, and red and blue in the two outer five-bit fields in
    // either order.
    if (kSource.IsSame(L::RGBA16_5551) || kSource.IsSame(L::ARGB16_1555))
        return kDest.m_uiBitsPerPixel == 16 && kDest.m_auiMask[3] == 0x8000 && kDest.m_auiMask[1] == 0x03E0 &&
               ((kDest.m_auiMask[0] == 0x001F && kDest.m_auiMask[2] == 0x7C00) ||
                (kDest.m_auiMask[0] == 0x7C00 && kDest.m_auiMask[2] == 0x001F));
    return false;
}

bool NiImageLoader::ConvertLevels(NiPixelData& kDest, const NiPixelData& kSource, uint32_t uiLevel)
{
    if (!kDest.GetPixels(0) || !kSource.GetPixels(0) || kDest.GetWidth(0) != kSource.GetWidth(0) ||
        kDest.GetHeight(0) != kSource.GetHeight(0))
        return false;
    uint32_t uiFirst = uiLevel, uiEnd = uiLevel + 1;
    if (uiLevel == ALL_LEVELS)
    {
        // The destination's level count decides how many levels are converted. A source with more
        // levels is accepted and its surplus ignored, while one with fewer is refused before any
        // pixel is written.
        uiFirst = 0;
        uiEnd = kDest.GetNumMipmapLevels();
        if (kSource.GetNumMipmapLevels() < uiEnd)
            return false;
    }
    else if (uiLevel >= kDest.GetNumMipmapLevels() || uiLevel >= kSource.GetNumMipmapLevels())
        return false;
    const NiPixelLayout& kFrom = kSource.GetLayout();
    const NiPixelLayout& kTo = kDest.GetLayout();
    // A palettised source needs its palette here, because ConvertLevel and the palette step below
    // use it without another test.
    if (!LevelsConvertible(kFrom, kTo) || (kFrom.IsPalettised() && !kSource.GetPalette()))
        return false;
    for (uint32_t i = uiFirst; i < uiEnd; i++)
    {
        if (kDest.GetWidth(i) != kSource.GetWidth(i) || kDest.GetHeight(i) != kSource.GetHeight(i) ||
            !ConvertLevel(kDest, kSource, i))
            return false;
    }

    // Palettes follow the pixel bytes.
    if (kFrom.IsSame(kTo))
        CopyPalette(kDest, kSource);
    else if (kFrom.IsSame(L::PAL4) || kFrom.IsSame(L::PAL8))
    {
        // For an RGB destination nothing is left to do, as ConvertLevel has already written the
        // palette's colours into the pixels.
        if (kTo.IsPalettised())
        {
            CopyPalette(kDest, kSource);
            // Cannot be null: the source was checked for a palette above, and CopyPalette leaves
            // the destination with one.
            NiPalette* pkPalette = kDest.GetPalette();
            if (pkPalette->GetEntryCount())
                pkPalette->GetEntries()[0].m_ucAlpha = 255;
        }
    }
    else if (kFrom.IsPalettised() && kTo.IsPalettised())
        kDest.SetPalette(OpaqueCopy(*kSource.GetPalette(), IsPal4(kFrom) ? 16 : 256));
    kDest.MarkAsChanged();
    return true;
}

bool NiImageLoader::ConvertLevel(NiPixelData& kDest, const NiPixelData& kSource, uint32_t uiLevel)
{
    const NiPixelLayout& kFrom = kSource.GetLayout();
    const NiPixelLayout& kTo = kDest.GetLayout();
    const uint8_t* pucSource = kSource.GetPixels(uiLevel);
    uint8_t* pucDest = kDest.GetPixels(uiLevel);
    const uint32_t uiSourceSize = kSource.GetSizeInBytes(uiLevel);
    // Relies on ConvertLevels having checked the pair. Two palettised layouts that get this far
    // have the same index width, so their index bytes can be copied unchanged.
    if (kFrom.IsSame(kTo) || (kFrom.IsPalettised() && kTo.IsPalettised()))
    {
        if (uiSourceSize != kDest.GetSizeInBytes(uiLevel))
            return false;
        std::memcpy(pucDest, pucSource, uiSourceSize);
        return true;
    }

    // Widened to 64 bits before multiplying, since 65536 x 65536 pixels would already wrap to 0 in
    // 32 bits.
    const uint64_t uPixels = (uint64_t)kDest.GetWidth(uiLevel) * kDest.GetHeight(uiLevel);
    const uint32_t uiToBytes = kTo.m_uiBitsPerPixel / 8;
    if (kFrom.IsPalettised())
    {
        // Every index goes through a table of packed destination pixels.
        uint32_t auiTable[256];
        const NiPalette& kPalette = *kSource.GetPalette();
        const bool bAlpha = kFrom.m_eKind == L::LAYOUT_PALA;
        for (uint32_t i = 0; i < 256; i++)
        {
            NiPalette::Entry kEntry = {0, 0, 0, 0};
            // The table has 256 slots even for a shorter palette, so an index past its end finds a
            // valid slot. With 16 entries, index 20 gives black, opaque for a source without
            // palette alpha and fully transparent for one with it.
            if (i < kPalette.GetEntryCount())
                kEntry = kPalette.GetEntries()[i];
            const uint8_t aucChannels[4] = {kEntry.m_ucRed, kEntry.m_ucGreen, kEntry.m_ucBlue,
                                            bAlpha ? kEntry.m_ucAlpha : (uint8_t)255};
            auiTable[i] = Pack(aucChannels, kTo);
        }
        const bool b4Bit = kFrom.m_uiBitsPerPixel == 4;
        for (uint64_t i = 0; i < uPixels; i++)
        {
            uint32_t uiIndex;
            if (b4Bit)
            {
                // High nibble first.
                const uint64_t uByte = i / 2;
                // Pixels are counted across the whole level with no padding at row ends. In a 3 x
                // 3 level, pixel 3 starts the second row and sits in the low nibble of byte 1. A
                // byte past the end of the source counts as index 0.
                const uint8_t ucByte = uByte < uiSourceSize ? pucSource[uByte] : 0;
                uiIndex = (i & 1) ? (ucByte & 0x0F) : (ucByte >> 4);
            }
            else
                uiIndex = pucSource[i];
            StorePixel(pucDest + i * uiToBytes, uiToBytes, auiTable[uiIndex]);
        }
        return true;
    }

    const uint32_t uiFromBytes = kFrom.m_uiBitsPerPixel / 8;
    // Checked once for the whole level, so the loop below can address both buffers without a test
    // per pixel. Both are taken as tightly packed rows.
    if (uPixels * uiFromBytes > uiSourceSize || uPixels * uiToBytes > kDest.GetSizeInBytes(uiLevel))
        return false;
    for (uint64_t i = 0; i < uPixels; i++)
    {
        // Channels are matched by number, not by position in the pixel, so layouts that differ
        // only in channel order are converted by their masks alone.
        const uint32_t uiPixel = LoadPixel(pucSource + i * uiFromBytes, uiFromBytes);
        uint8_t aucChannels[4];
        for (uint32_t c = 0; c < 4; c++)
            aucChannels[c] = (uint8_t)Unpack(uiPixel, kFrom, c);
        // A source without a channel 3 gives opaque alpha or full luminance.
        if (!kFrom.GetChannelSize(3))
            aucChannels[3] = 255;
        StorePixel(pucDest + i * uiToBytes, uiToBytes, Pack(aucChannels, kTo));
    }
    return true;
}

RefPtr<NiPixelData> NiImageLoader::GenerateMipmaps(NiPixelData& kSource, NiPixelData* pkDest)
{
    NiPixelLayout kTarget;
    if (IsStandardOpaqueLayout(kSource.GetLayout()))
        kTarget = L::RGB24;
    else if (IsStandardAlphaLayout(kSource.GetLayout()))
        kTarget = L::RGBA32;
    else
        return nullptr;
    NiPixelDataPtr spDest = pkDest;
    // The size of pkDest is not looked at here; if it differs from the source, ConvertLevels below
    // refuses it and the result is null. A destination with a single level has no room for
    // mipmaps, so new data is made instead.
    if (!pkDest || !pkDest->GetLayout().IsSame(kTarget) || pkDest->GetNumMipmapLevels() < 2)
        spDest = NiPixelData::Create(kSource.GetWidth(0), kSource.GetHeight(0), kTarget, 0);
    if (!spDest)
        return nullptr;
    // When the caller passes the source itself as destination, level 0 is already in place and
    // need not be converted.
    if (spDest != &kSource && !ConvertLevels(*spDest, kSource, 0))
        return nullptr;

    const uint32_t uiBytes = kTarget.m_uiBitsPerPixel / 8;
    // Each level is averaged from the one just above it, so the levels must be made in ascending
    // order.
    for (uint32_t uiLevel = 1; uiLevel < spDest->GetNumMipmapLevels(); uiLevel++)
    {
        const uint32_t uiUpperWidth = spDest->GetWidth(uiLevel - 1), uiUpperHeight = spDest->GetHeight(uiLevel - 1);
        const uint32_t uiWidth = spDest->GetWidth(uiLevel), uiHeight = spDest->GetHeight(uiLevel);
        const uint8_t* pucUpper = spDest->GetPixels(uiLevel - 1);
        uint8_t* pucDest = spDest->GetPixels(uiLevel);
        const size_t uUpperPitch = (size_t)uiUpperWidth * uiBytes;
        for (uint32_t y = 0; y < uiHeight; y++)
        {
            for (uint32_t x = 0; x < uiWidth; x++)
            {
                uint8_t* pucPixel = pucDest + ((size_t)y * uiWidth + x) * uiBytes;
                // Averaging byte by byte is right because both targets, RGB24 and RGBA32, use one
                // byte per channel; alpha is averaged like a colour. Bytes 10, 11, 11 and 11 sum
                // to 43, and 43 >> 2 gives 10. For an upper level of 1 x 4, y = 1 takes rows 2 and
                // 3, and for one of 4 x 1, x = 1 takes pixels 2 and 3.
                for (uint32_t c = 0; c < uiBytes; c++)
                {
                    // Truncated means of two neighbours along a side of one
                    // pixel, else of the 2 x 2 block.
                    if (uiUpperWidth == 1)
                        pucPixel[c] = (uint8_t)((pucUpper[2 * y * uUpperPitch + c] +
                                                 pucUpper[(2 * y + 1) * uUpperPitch + c]) >> 1);
                    else if (uiUpperHeight == 1)
                        pucPixel[c] = (uint8_t)((pucUpper[2 * x * uiBytes + c] + pucUpper[(2 * x + 1) * uiBytes + c]) >> 1);
                    else
                    {
                        // In a 4-pixel-wide RGB24 level the pitch is 12, so for x = 1, y = 0 this
                        // starts at byte 6 + c and its three partners lie 3, 12 and 15 bytes
                        // further on.
                        const uint8_t* p = pucUpper + 2 * y * uUpperPitch + 2 * x * uiBytes + c;
                        pucPixel[c] = (uint8_t)((p[0] + p[uiBytes] + p[uUpperPitch] + p[uUpperPitch + uiBytes]) >> 2);
                    }
                }
            }
        }
    }
    spDest->MarkAsChanged();
    return spDest;
}

RefPtr<NiPixelData> NiImageLoader::ReadImageFileLevels(const char* const* ppcPaths, uint32_t uiCount,
                                                       NiPixelData* pkFirst)
{
    if (!ppcPaths || !ppcPaths[0] || !uiCount)
        return nullptr;
    NiPixelLayout kLayout;
    bool bMipmap = false;
    uint32_t uiWidth = 0, uiHeight = 0;
    // The first file's header fixes the size of level 0, and is read even when pkFirst supplies
    // the pixels.
    if (!ReadImageFileInfo(ppcPaths[0], kLayout, bMipmap, uiWidth, uiHeight))
        return nullptr;
    // The RefPtr returned by ReadImageFile lives until the end of this statement, so the pixel
    // data is still alive when spFirst takes its reference.
    NiPixelDataPtr spFirst = pkFirst ? pkFirst : ReadImageFile(ppcPaths[0], nullptr).Get();
    if (!spFirst)
        return nullptr;
    NiPixelDataPtr spResult = NiPixelData::Create(uiWidth, uiHeight, spFirst->GetLayout(), uiCount);
    if (!spResult)
        return nullptr;
    for (uint32_t i = 0; i < spResult->GetNumMipmapLevels(); i++)
    {
        NiPixelDataPtr spLevel = i == 0 ? spFirst : (ppcPaths[i] ? ReadImageFile(ppcPaths[i], nullptr) : nullptr);
        // File i supplies level i from its own level 0, so its byte size must be that of level i.
        // A missing path, a failed read or a wrong size refuses the whole chain. ppcPaths must
        // have an entry for every level made.
        if (!spLevel || spLevel->GetSizeInBytes(0) != spResult->GetSizeInBytes(i))
            return nullptr;
        std::memcpy(spResult->GetPixels(i), spLevel->GetPixels(0), spResult->GetSizeInBytes(i));
    }
    // The first file's palette serves the whole chain, so the indices of the other files must
    // refer to the same colours.
    if (spResult->GetLayout().IsPalettised())
        spResult->SetPalette(spFirst->GetPalette());
    return spResult;
}

RefPtr<NiPixelData> NiImageLoader::MakeBumpMap(const NiPixelData& kSource, const NiPixelLayout& kRequested)
{
    const bool bAlphaSource = kSource.GetLayout().IsSame(L::RGBA32);
    if (!bAlphaSource && !kSource.GetLayout().IsSame(L::RGB24))
        return nullptr;
    // An RGBA32 source gives BUMPLUMA32 even when BUMP16 was asked for. The result may thus differ
    // from kRequested, and ConvertPixelData brings it to the requested layout afterwards.
    const bool bLuma = bAlphaSource || kRequested.IsSame(L::BUMPLUMA32);
    NiPixelDataPtr spResult = NiPixelData::Create(kSource.GetWidth(0), kSource.GetHeight(0),
                                                  bLuma ? L::BUMPLUMA32 : L::BUMP16, kSource.GetNumMipmapLevels());
    if (!spResult)
        return nullptr;
    const uint32_t uiFrom = kSource.GetBytesPerPixel(), uiTo = spResult->GetBytesPerPixel();
    for (uint32_t uiLevel = 0; uiLevel < spResult->GetNumMipmapLevels(); uiLevel++)
    {
        const uint32_t uiWidth = kSource.GetWidth(uiLevel), uiHeight = kSource.GetHeight(uiLevel);
        if (uiWidth != spResult->GetWidth(uiLevel) || uiHeight != spResult->GetHeight(uiLevel))
            return nullptr;
        const uint8_t* pucSource = kSource.GetPixels(uiLevel);
        uint8_t* pucDest = spResult->GetPixels(uiLevel);
        // Heights are the first byte of each pixel.
        auto Height = [&](uint32_t x, uint32_t y) { return pucSource[((size_t)y * uiWidth + x) * uiFrom]; };
        for (uint32_t y = 0; y < uiHeight; y++)
        {
            for (uint32_t x = 0; x < uiWidth; x++)
            {
                const uint8_t ucHeight = Height(x, y);
                // The slopes are differences to the right and lower neighbours, kept as wrapped
                // bytes: height 10 beside 7 stores 253, which is -3 as a signed byte. The last
                // column and row use the neighbour before them, and a side of one pixel keeps
                // slope 0 since it has no neighbour to read.
                uint8_t ucDu = 0, ucDv = 0;
                if (uiWidth > 1)
                    ucDu = x + 1 < uiWidth ? (uint8_t)(Height(x + 1, y) - ucHeight)
                                           : (uint8_t)(ucHeight - Height(x - 1, y));
                if (uiHeight > 1)
                    ucDv = y + 1 < uiHeight ? (uint8_t)(Height(x, y + 1) - ucHeight)
                                            : (uint8_t)(ucHeight - Height(x, y - 1));
                uint8_t* pucPixel = pucDest + ((size_t)y * uiWidth + x) * uiTo;
                pucPixel[0] = ucDu;
                pucPixel[1] = ucDv;
                if (bLuma)
                {
                    // The source's alpha goes into the third byte, or 255 for RGB24, which has
                    // none; the height itself is kept in the fourth.
                    pucPixel[2] = bAlphaSource ? pucSource[((size_t)y * uiWidth + x) * uiFrom + 3] : 255;
                    pucPixel[3] = ucHeight;
                }
            }
        }
    }
    return spResult;
}

RefPtr<NiPixelData> NiImageLoader::ConvertPixelData(NiPixelData& kSource, const NiPixelLayout& kDest,
                                                    NiPixelData* pkDest, bool bMipmap)
{
    // Replaced by the result of each step below, so every step works on the last one's output and
    // the reference keeps that alive. kSource itself is not replaced.
    NiPixelDataPtr spSource = &kSource;
    // Compressed data is left packed when the destination is of the same kind. Asking for a
    // different compressed kind decodes it and then fails in ConvertLevels, which has no way to
    // compress.
    if (kSource.GetLayout().IsCompressed() && kSource.GetLayout().m_eKind != kDest.m_eKind)
    {
        spSource = m_kDxtDecoder.Decode(kSource);
        if (!spSource)
            return nullptr;
    }
    const bool bDestKind = IsRGBKind(kDest) || IsBumpKind(kDest);
    // Mipmaps are built before the bump step, so that the slopes of each level come from that
    // level's averaged heights. A palettised destination gets none, whatever bMipmap says.
    if (bMipmap && spSource->GetNumMipmapLevels() < 2 && bDestKind)
    {
        spSource = GenerateMipmaps(*spSource, pkDest);
        if (!spSource)
            return nullptr;
    }
    if (pkDest && pkDest->GetLayout().IsSame(kDest) && (!bMipmap || pkDest->GetNumMipmapLevels() > 1))
    {
        // GenerateMipmaps may have built its levels directly in pkDest, in which case the work is
        // done.
        if (pkDest == spSource)
            return pkDest;
        // A refusal here is not final. With an RGB24 source and a BUMP16 destination,
        // LevelsConvertible says no before pkDest is touched, and the steps below return new data
        // instead, so callers must use the returned pointer.
        if (ConvertLevels(*pkDest, *spSource, ALL_LEVELS))
            return pkDest;
    }
    if (IsBumpKind(kDest))
    {
        spSource = MakeBumpMap(*spSource, kDest);
        if (!spSource)
            return nullptr;
    }
    // After the bump step this is where BUMPLUMA32 is cut down to the layout asked for; where the
    // layouts already agree it is a plain copy into new data.
    NiPixelDataPtr spResult =
        NiPixelData::Create(spSource->GetWidth(0), spSource->GetHeight(0), kDest, spSource->GetNumMipmapLevels());
    if (!spResult || !ConvertLevels(*spResult, *spSource, ALL_LEVELS))
        return nullptr;
    return spResult;
}

NiPixelLayout NiImageLoader::ChooseLayout(uint32_t uiTable, const TexturePrefs& kPrefs,
                                          const NiPixelLayout& kSource) const
{
    const uint32_t uiPixel = kPrefs.m_ePixelPref;
    const uint32_t uiBits = kSource.m_uiBitsPerPixel;
    const bool bPal = kSource.IsPalettised();
    const bool bDxt = kSource.IsCompressed();
    // Palette alpha is judged by the kind alone, and other layouts by whether they have a channel
    // 3.
    const bool bAlpha = kSource.m_eKind == L::LAYOUT_PALA ||
                        (kSource.m_eKind != L::LAYOUT_PAL && kSource.GetChannelSize(3) != 0);
    // Compressed data is never counted as opaque, so the tables below give it a layout with alpha
    // wherever they distinguish the two.
    const bool bOpaque = !bAlpha && !bDxt;
    switch (uiTable)
    {
    case 0:
        return uiPixel == TexturePrefs::PIXPREF_BUMP && (bPal || uiBits == 16) ? L::RGBA32 : kSource;
    case 1:
        switch (uiPixel)
        {
        case TexturePrefs::PIXPREF_PAL8: return L::PALA8;
        case TexturePrefs::PIXPREF_HIGH16: return L::RGBA16_5551;
        case TexturePrefs::PIXPREF_PAL4: return L::PALA4;
        case TexturePrefs::PIXPREF_DEFAULT:
            if (uiBits == 4)
                return L::PALA4;
            if (uiBits == 8)
                return L::PALA8;
            if (uiBits == 16)
                return L::RGBA16_5551;
            break;
        default: break;
        }
        // Reached by the preferences without a case of their own and by default sources of another
        // depth. The palettised answers above always carry alpha, even for an opaque source.
        return bAlpha || bDxt ? L::RGBA32 : L::RGB24;
    case 2:
        switch (uiPixel)
        {
        case TexturePrefs::PIXPREF_PAL8:
        case TexturePrefs::PIXPREF_PAL4: return bOpaque ? L::PAL8 : L::PALA8;
        case TexturePrefs::PIXPREF_HIGH16:
            if (bOpaque)
                return L::RGB16_565;
            return kPrefs.m_eAlphaPref == TexturePrefs::ALPHAPREF_ONEBIT ? L::ARGB16_1555 : L::ARGB16_4444;
        case TexturePrefs::PIXPREF_COMPRESSED:
            // DXT5 takes both a source that is not opaque and a smooth alpha preference; an opaque
            // source gets DXT1 whatever the alpha preference.
            return !bOpaque && kPrefs.m_eAlphaPref == TexturePrefs::ALPHAPREF_SMOOTH ? L::DXT5 : L::DXT1;
        case TexturePrefs::PIXPREF_BUMP: return L::RGBA32;
        case TexturePrefs::PIXPREF_DEFAULT:
            if (bPal)
                return bOpaque ? L::PAL8 : L::PALA8;
            if (bDxt)
                return kSource;
            if (uiBits == 16)
                return bOpaque ? L::RGB16_565 : L::ARGB16_4444;
            return L::BGRA32;
        default: return L::BGRA32;
        }
    case 3:
    {
        // Differs from table 2 in ignoring the alpha preference: 16-bit results with alpha are
        // always 4444, and compressed ones always DXT1.
        const bool bAlpha3 = bAlpha || bDxt;
        switch (uiPixel)
        {
        case TexturePrefs::PIXPREF_PAL8:
        case TexturePrefs::PIXPREF_PAL4: return bAlpha3 ? L::PALA8 : L::PAL8;
        case TexturePrefs::PIXPREF_COMPRESSED: return L::DXT1;
        case TexturePrefs::PIXPREF_HIGH16: return bAlpha3 ? L::ARGB16_4444 : L::RGB16_565;
        case TexturePrefs::PIXPREF_DEFAULT:
            if (bPal)
                return bAlpha3 ? L::PALA8 : L::PAL8;
            if (uiBits == 16)
                return bAlpha3 ? L::ARGB16_4444 : L::RGB16_565;
            if (bDxt)
                return L::DXT1;
            return L::RGBA32;
        default: return L::RGBA32;
        }
    }
    default: return kSource;
    }
}

RefPtr<NiPixelData> NiImageLoader::ConvertForTable(uint32_t uiTable, const TexturePrefs& kPrefs, NiPixelData& kData,
                                                   bool)
{
    const NiPixelLayout kChosen = ChooseLayout(uiTable, kPrefs, kData.GetLayout());
    // The data is handed back as it is, not copied, so a caller that edits the result in place
    // also edits its input.
    if (kChosen.IsSame(kData.GetLayout()))
        return &kData;
    // No conversion produces compressed data, so a table that picks DXT1 for an RGB24 source ends
    // here with null.
    if (!CanConvert(kData.GetLayout(), kChosen))
        return nullptr;
    NiPixelDataPtr spResult =
        NiPixelData::Create(kData.GetWidth(0), kData.GetHeight(0), kChosen, kData.GetNumMipmapLevels());
    if (!spResult || !ConvertLevels(*spResult, kData, ALL_LEVELS))
        return nullptr;
    return spResult;
}

bool NiImageLoader::ScaleAlpha(NiPixelData* pkData, uint32_t uiFactor)
{
    // A factor of 255 changes nothing and succeeds for any layout, even for null data.
    if (uiFactor == 255)
        return true;
    if (!pkData)
        return false;
    const NiPixelLayout& kLayout = pkData->GetLayout();
    if (kLayout.IsSame(L::RGBA32))
    {
        // Runs through the total size from level 0, so the levels are treated as one continuous
        // block, with alpha in byte 3 of each pixel. The scaling is done in place and adds up: 255
        // becomes 128 with a factor of 128, and 64 if applied again.
        uint8_t* pucPixels = pkData->GetPixels(0);
        const uint32_t uiTotal = pkData->GetTotalSizeInBytes();
        for (uint32_t i = 3; i < uiTotal; i += 4)
            pucPixels[i] = (uint8_t)(pucPixels[i] * uiFactor / 255);
    }
    else if ((kLayout.IsSame(L::PALA4) || kLayout.IsSame(L::PALA8)) && pkData->GetPalette())
    {
        // The indices stay as they are and the palette is scaled, so other pixel data using the
        // same palette object changes with it.
        NiPalette* pkPalette = pkData->GetPalette();
        for (uint32_t i = 0; i < pkPalette->GetEntryCount(); i++)
            pkPalette->GetEntries()[i].m_ucAlpha = (uint8_t)(pkPalette->GetEntries()[i].m_ucAlpha * uiFactor / 255);
        pkPalette->MarkAsChanged();
    }
    else
        return false;
    pkData->MarkAsChanged();
    return true;
}

RefPtr<NiPixelData> NiImageLoader::MakePlanar(NiPixelData& kData, uint32_t uiFactor)
{
    NiPixelDataPtr spRGB = &kData;
    // The mipmap flag repeats what the source has, so an image with one level is not given more.
    if (!kData.GetLayout().IsSame(L::RGB24))
        spRGB = ConvertPixelData(kData, L::RGB24, nullptr, kData.GetNumMipmapLevels() >= 2);
    if (!spRGB)
        return nullptr;
    NiPixelLayout kPlanar;
    NiPixelLayout::GetStandard(L::LAYOUT_RGB_PLANAR, 24, kPlanar);
    NiPixelDataPtr spResult =
        NiPixelData::Create(spRGB->GetWidth(0), spRGB->GetHeight(0), kPlanar, spRGB->GetNumMipmapLevels());
    if (!spResult)
        return nullptr;
    for (uint32_t uiLevel = 0; uiLevel < spResult->GetNumMipmapLevels(); uiLevel++)
    {
        const size_t uPixels = (size_t)spRGB->GetWidth(uiLevel) * spRGB->GetHeight(uiLevel);
        if (spRGB->GetSizeInBytes(uiLevel) != spResult->GetSizeInBytes(uiLevel))
            return nullptr;
        const uint8_t* pucSource = spRGB->GetPixels(uiLevel);
        uint8_t* pucDest = spResult->GetPixels(uiLevel);
        for (size_t i = 0; i < uPixels; i++)
        {
            // Splits interleaved pixels into three planes, one after another. In a 2 x 2 level
            // there are 4 pixels, so the green of pixel 1 moves from byte 4 to byte 5. A factor of
            // 128 turns 200 into 100; the factor must not exceed 255, or bright values would wrap
            // in the cast.
            for (uint32_t c = 0; c < 3; c++)
                pucDest[c * uPixels + i] = (uint8_t)(pucSource[i * 3 + c] * uiFactor / 255);
        }
    }
    return spResult;
}
