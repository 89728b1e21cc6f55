/*
 * Finds, opens and rasterises font faces through one shared FreeType library. A registry keeps
 * descriptions of the faces installed from memory and of those found by a single scan of the font
 * folders; Open picks the best description, opens its own FreeType face from it and sets the size.
 * Glyph calls then work on that face alone, each loading the glyph into the face's slot and
 * reading the result from there. The registry's lock covers its lists and the making and dropping
 * of faces, but not the glyph calls, so one face must not be used by two threads at once.
 */
#include "platform/font/OSFontFace.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>

const char* const OS_DEFAULT_FONT_FACE = "DejaVu Sans";

namespace
{
using TBytes = std::shared_ptr<const std::vector<uint8_t>>;

// Describes one face without keeping it open. A collection file yields several of these, differing
// in m_lIndex and style but sharing the path or the bytes.
struct TFaceFile
{
    TBytes m_spBytes;     // a memory face; null for a file on the disk
    std::string m_strPath;
    long m_lIndex = 0;
    std::string m_strFamily;   // lower case
    bool m_bBold = false;
    bool m_bItalic = false;
    int m_iWeight = 400;   // OS/2 weight class
    int m_iWidth = 5;      // OS/2 width class, 5 normal
    // Shared by the faces of one installed file; stays 0 for system faces.
    int m_iHandle = 0;
};

// Folds ASCII letters only, so other bytes of a family name must match exactly. Null gives an
// empty string.
std::string Lower(const char* psz)
{
    std::string s(psz ? psz : "");
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// FreeType's library is shared by every face; creating and dropping faces
// goes through its lock.
class TFontRegistry
{
public:
    ~TFontRegistry()
    {
        if (m_pLibrary)
            FT_Done_FreeType(m_pLibrary);
    }

    // Taken by the functions outside the class. The methods below expect it to be held already and
    // must not take it, as the mutex is not recursive.
    std::mutex m_kLock;
    FT_Library m_pLibrary = nullptr;
    std::vector<TFaceFile> m_kMemory;
    std::vector<TFaceFile> m_kSystem;
    bool m_bScanned = false;
    int m_iNextHandle = 1;

    // Creates the library on first use; later calls find it there and succeed at once.
    bool Start()
    {
        return m_pLibrary || FT_Init_FreeType(&m_pLibrary) == 0;
    }

    // FreeType does not copy the bytes of a memory face, so they have to outlive the returned
    // face. The caller owns that face and ends it with FT_Done_Face.
    FT_Face OpenFace(const TFaceFile& kFile, long lIndex)
    {
        FT_Face pFace = nullptr;
        FT_Error iError = kFile.m_spBytes
                              ? FT_New_Memory_Face(m_pLibrary, kFile.m_spBytes->data(),
                                                   static_cast<FT_Long>(kFile.m_spBytes->size()), lIndex, &pFace)
                              : FT_New_Face(m_pLibrary, kFile.m_strPath.c_str(), lIndex, &pFace);
        return iError ? nullptr : pFace;
    }

    // Every face of the file, described.
    void AddFaces(TFaceFile kFile, std::vector<TFaceFile>& kTo)
    {
        // Face 0 is opened just to learn how many faces the file has. An unreadable file adds
        // nothing to the list.
        FT_Face pFirst = OpenFace(kFile, 0);
        if (!pFirst)
            return;
        const long lCount = pFirst->num_faces;
        FT_Done_Face(pFirst);
        // At most 64 faces are taken from one file; a face that fails to open is skipped and the
        // rest still count.
        for (long i = 0; i < lCount && i < 64; ++i) {
            FT_Face pFace = OpenFace(kFile, i);
            if (!pFace)
                continue;
            // Faces holding only bitmaps are left out, since Open needs to set any pixel size.
            if (pFace->family_name && FT_IS_SCALABLE(pFace)) {
                kFile.m_lIndex = i;
                kFile.m_strFamily = Lower(pFace->family_name);
                kFile.m_bBold = (pFace->style_flags & FT_STYLE_FLAG_BOLD) != 0;
                kFile.m_bItalic = (pFace->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
                // Defaults from the style flags, written again for each face because kFile is
                // reused. The OS/2 table replaces them when it exists and its values lie in range,
                // so a semi-bold face can be told from a bold one.
                kFile.m_iWeight = kFile.m_bBold ? 700 : 400;
                kFile.m_iWidth = 5;
                if (auto* pOS2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(pFace, FT_SFNT_OS2))) {
                    if (pOS2->usWeightClass >= 100 && pOS2->usWeightClass <= 1000)
                        kFile.m_iWeight = pOS2->usWeightClass;
                    if (pOS2->usWidthClass >= 1 && pOS2->usWidthClass <= 9)
                        kFile.m_iWidth = pOS2->usWidthClass;
                }
                kTo.push_back(kFile);
            }
            FT_Done_Face(pFace);
        }
    }

    void ScanSystem()
    {
        if (m_bScanned)
            return;
        // Set before the work, so the scan happens once per process; fonts put into the folders
        // later are not noticed.
        m_bScanned = true;
        std::vector<std::string> kFolders = {"/usr/share/fonts", "/usr/local/share/fonts"};
        if (const char* pszHome = getenv("HOME")) {
            kFolders.push_back(std::string(pszHome) + "/.local/share/fonts");
            kFolders.push_back(std::string(pszHome) + "/.fonts");
        }
        std::vector<std::string> kPaths;
        for (const std::string& strFolder : kFolders) {
            std::error_code ec;
            // A missing folder sets ec and is passed over. An error while walking ends that
            // folder, keeping the paths found so far.
            for (std::filesystem::recursive_directory_iterator it(strFolder, ec), end; !ec && it != end;
                 it.increment(ec)) {
                const std::string strExtension = Lower(it->path().extension().string().c_str());
                if (strExtension == ".ttf" || strExtension == ".otf" || strExtension == ".ttc")
                    kPaths.push_back(it->path().string());
            }
        }
        // Every machine sees the same order.
        std::sort(kPaths.begin(), kPaths.end());
        for (const std::string& strPath : kPaths) {
            TFaceFile kFile;
            kFile.m_strPath = strPath;
            AddFaces(kFile, m_kSystem);
        }
    }

    // The face of the family nearest the asked style: the slant first, then
    // the normal width, then the weight nearest 400 or 700.
    const TFaceFile* Find(const std::string& strFamily, bool bBold, bool bItalic)
    {
        // A family match in memory wins over the system list, even if its style fits worse. The
        // result points into a list, so it holds only while the lock is held and the list is
        // unchanged.
        for (const std::vector<TFaceFile>* pList : {&m_kMemory, &m_kSystem}) {
            const TFaceFile* pBest = nullptr;
            int iBest = 0;
            for (const TFaceFile& kFile : *pList) {
                if (kFile.m_strFamily != strFamily)
                    continue;
                // Lowest score wins. For bold upright, a bold face scores 0, a regular one 300, a
                // condensed bold 10000 and a bold italic 100000. Weights lie within 100 to 1000,
                // so their difference is at most 600 and cannot outweigh width or slant. On a tie
                // the earlier face stays.
                const int iScore = (kFile.m_bItalic != bItalic ? 100000 : 0) + (kFile.m_iWidth != 5 ? 10000 : 0) +
                                   std::abs(kFile.m_iWeight - (bBold ? 700 : 400));
                if (!pBest || iScore < iBest) {
                    pBest = &kFile;
                    iBest = iScore;
                }
            }
            if (pBest)
                return pBest;
        }
        return nullptr;
    }
};

// Built on the first call, which C++ makes safe across threads.
TFontRegistry& Registry()
{
    static TFontRegistry s_kRegistry;
    return s_kRegistry;
}
}

struct TFaceData
{
    FT_Face m_pFace = nullptr;
    TBytes m_spBytes;   // keeps a memory face's bytes alive
};

int OSAddFontMemResource(const void* pData, size_t uSize)
{
    if (!pData || uSize == 0)
        return 0;
    TFontRegistry& kRegistry = Registry();
    std::lock_guard<std::mutex> kGuard(kRegistry.m_kLock);
    if (!kRegistry.Start())
        return 0;
    TFaceFile kFile;
    const uint8_t* pBytes = static_cast<const uint8_t*>(pData);
    // The private copy lets the caller free its data after the call; the descriptions of the
    // file's faces share it.
    kFile.m_spBytes = std::make_shared<const std::vector<uint8_t>>(pBytes, pBytes + uSize);
    kFile.m_iHandle = kRegistry.m_iNextHandle;
    const size_t uBefore = kRegistry.m_kMemory.size();
    kRegistry.AddFaces(kFile, kRegistry.m_kMemory);
    // No usable face means no handle is used up: the counter moves only on success.
    if (kRegistry.m_kMemory.size() == uBefore)
        return 0;
    return kRegistry.m_iNextHandle++;
}

// Faces already open keep working, because each holds its own share of the bytes. An unknown
// handle removes nothing.
void OSRemoveFontMemResource(int iHandle)
{
    TFontRegistry& kRegistry = Registry();
    std::lock_guard<std::mutex> kGuard(kRegistry.m_kLock);
    auto& kList = kRegistry.m_kMemory;
    kList.erase(std::remove_if(kList.begin(), kList.end(),
                               [iHandle](const TFaceFile& k) { return k.m_iHandle == iHandle; }),
                kList.end());
}

std::unique_ptr<OSFontFace> OSFontFace::Open(const char* pszName, int iPixelHeight, bool bBold, bool bItalic)
{
    TFontRegistry& kRegistry = Registry();
    std::lock_guard<std::mutex> kGuard(kRegistry.m_kLock);
    if (!kRegistry.Start())
        return nullptr;
    kRegistry.ScanSystem();
    // Falls back from the asked family to the default one, then to the first system face in path
    // order.
    const TFaceFile* pFile = kRegistry.Find(Lower(pszName), bBold, bItalic);
    if (!pFile)
        pFile = kRegistry.Find(Lower(OS_DEFAULT_FONT_FACE), bBold, bItalic);
    if (!pFile && !kRegistry.m_kSystem.empty())
        pFile = &kRegistry.m_kSystem.front();
    if (!pFile)
        return nullptr;
    FT_Face pFace = kRegistry.OpenFace(*pFile, pFile->m_lIndex);
    if (!pFace)
        return nullptr;
    const int iPixels = std::clamp(iPixelHeight, 1, 2048);
    // A width of 0 tells FreeType to use the height for both.
    if (FT_Set_Pixel_Sizes(pFace, 0, static_cast<FT_UInt>(iPixels)) != 0) {
        FT_Done_Face(pFace);
        return nullptr;
    }
    std::unique_ptr<OSFontFace> spFace(new OSFontFace);
    spFace->m_pData = new TFaceData;
    spFace->m_pData->m_pFace = pFace;
    // Copied while the lock still protects pFile; from here on the face no longer depends on the
    // registry's entry.
    spFace->m_pData->m_spBytes = pFile->m_spBytes;
    spFace->m_iPixelHeight = iPixels;
    // Weights from 600 up count as bold enough: a 500 face is emboldened for a bold request, a 600
    // face is not.
    spFace->m_bSyntheticBold = bBold && pFile->m_iWeight < 600;
    spFace->m_bSyntheticItalic = bItalic && !pFile->m_bItalic;
    // Metrics are 26.6 fixed point; lines never overlap the glyphs.
    spFace->m_iAscent = static_cast<int>((pFace->size->metrics.ascender + 63) >> 6);
    // FreeType's descender is negative below the baseline, hence the sign change. Both metrics
    // round up: -210 becomes (210 + 63) >> 6 = 4 pixels for 3.28.
    spFace->m_iDescent = static_cast<int>((-pFace->size->metrics.descender + 63) >> 6);
    return spFace;
}

OSFontFace::~OSFontFace()
{
    if (!m_pData)
        return;
    {
        TFontRegistry& kRegistry = Registry();
        std::lock_guard<std::mutex> kGuard(kRegistry.m_kLock);
        // Comes before the delete below, which may free the bytes this face still reads.
        FT_Done_Face(m_pData->m_pFace);
    }
    delete m_pData;
}

const char* OSFontFace::GetFamilyName() const
{
    return m_pData->m_pFace->family_name ? m_pData->m_pFace->family_name : "";
}

// A code point the font lacks maps to glyph 0, the font's missing-glyph shape, and still loads.
// Each call overwrites the slot, so results must be read before the next one.
bool OSFontFace::LoadGlyph(uint32_t uiCodePoint)
{
    FT_Face pFace = m_pData->m_pFace;
    const FT_UInt uiIndex = FT_Get_Char_Index(pFace, uiCodePoint);
    if (FT_Load_Glyph(pFace, uiIndex, FT_LOAD_DEFAULT) != 0)
        return false;
    if (m_bSyntheticItalic)
        FT_GlyphSlot_Oblique(pFace->glyph);
    // Emboldening also widens the advance. GetAdvance and RenderGlyph both load through here, so
    // measured and drawn text agree.
    if (m_bSyntheticBold)
        FT_GlyphSlot_Embolden(pFace->glyph);
    return true;
}

int OSFontFace::GetAdvance(uint32_t uiCodePoint)
{
    if (!LoadGlyph(uiCodePoint))
        return 0;
    // Rounds 26.6 fixed point to the nearest pixel: 605 gives 9, 610 gives 10.
    return static_cast<int>((m_pData->m_pFace->glyph->advance.x + 32) >> 6);
}

bool OSFontFace::RenderGlyph(uint32_t uiCodePoint, OSGlyphImage& kOut)
{
    kOut = OSGlyphImage();
    if (!LoadGlyph(uiCodePoint))
        return false;
    FT_GlyphSlot pSlot = m_pData->m_pFace->glyph;
    // Stored before rendering, so the advance is there even when rendering fails.
    kOut.m_iAdvance = static_cast<int>((pSlot->advance.x + 32) >> 6);
    if (FT_Render_Glyph(pSlot, FT_RENDER_MODE_NORMAL) != 0)
        return false;
    const FT_Bitmap& kBitmap = pSlot->bitmap;
    // An image that is not 8-bit grey is accepted only when it has no columns, as a blank glyph.
    if (kBitmap.pixel_mode != FT_PIXEL_MODE_GRAY)
        return kBitmap.width == 0;
    kOut.m_iLeft = pSlot->bitmap_left;
    kOut.m_iTop = pSlot->bitmap_top;
    kOut.m_iWidth = static_cast<int>(kBitmap.width);
    kOut.m_iHeight = static_cast<int>(kBitmap.rows);
    kOut.m_kAlpha.resize(size_t(kOut.m_iWidth) * kOut.m_iHeight);
    for (int y = 0; y < kOut.m_iHeight; ++y) {
        // FreeType's rows may be padded to a pitch beyond the width, so they are copied one by one
        // into a tightly packed image.
        const uint8_t* pRow = kBitmap.buffer + ptrdiff_t(y) * kBitmap.pitch;
        std::memcpy(&kOut.m_kAlpha[size_t(y) * kOut.m_iWidth], pRow, size_t(kOut.m_iWidth));
    }
    return true;
}
