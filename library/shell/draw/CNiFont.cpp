/*
 * Creates the interface's fonts from a name, a point size and style flags, and measures and draws
 * text with them. Each named font passes through SubstituteFont, which may change face, size and
 * weight from an ini file, and FontPixelHeight, before the font object is made. The substitution
 * path and the lost flag are file statics shared by all fonts. ReleaseFonts and ResetFonts bracket
 * the loss of the device by walking the global cache, and GetTextWidth calls ResetFonts itself
 * while the flag is set.
 */
#include "library/shell/draw/CNiFont.h"

#include <algorithm>
#include <cstdlib>

#include "engine/renderer/NiDX9Renderer.h"
#include "library/foundation/CQFiles.h"
#include "library/foundation/CQIni.h"
#include "library/foundation/CQSID.h"
#include "platform/font/GpuFont.h"
#include "platform/font/OSFontFace.h"
#include "platform/gpu/GpuRecords.h"

namespace
{
CQString s_strFontFolder;
CQString s_strLanguage;
CQString s_strSubstPath;
bool s_bFontsLost = false;

// Font files larger than this are not fonts the interface ships.
enum : uint32_t { MAX_FONT_FILE = 64u << 20 };

// Null when there is no renderer or it is of another class.
GpuDevice* FontDevice()
{
    NiDX9Renderer* pkRenderer = dynamic_cast<NiDX9Renderer*>(NiRenderer::GetRenderer());
    return pkRenderer ? pkRenderer->GetD3DDevice() : nullptr;
}

// A missing font or a count of zero or less measures as 0 without reaching the font object.
int32_t MeasureWidth(GpuFont* pkFont, const char16_t* pszText, int iCount)
{
    if (!pkFont || iCount <= 0)
        return 0;
    GpuRect kRect;
    pkFont->DrawText(nullptr, pszText, iCount, &kRect, GPU_DT_CALCRECT, 0);
    return kRect.right - kRect.left;
}
}

// Returns the request unchanged when no path is set or the ini file cannot be loaded. Otherwise
// the "subst" section is searched and the value found is taken apart into face, size and weight.
TFontRequest SubstituteFont(const CQString& strName, int iSize, bool bBold)
{
    TFontRequest kRequest{strName, iSize, bBold};
    if (s_strSubstPath.IsEmpty())
        return kRequest;
    CQIni* pIni = CQIni::CreateFromFile(s_strSubstPath.GetText(), false);
    if (!pIni)
        return kRequest;
    CQString strValue = strName;
    bool bBoldKey = false;
    CQVarObjectPtr spSection = pIni->GetChild(CQSIDLookup("subst"), false);
    if (CQVarObject* pSection = spSection.Get()) {
        const CQString strSize = CQString::FromInt(iSize);
        // Keys run from general to specific and a later hit replaces an earlier one. For a bold
        // "Face" at 12 the order is "Face", "Face,b", "Face,12", "Face,b", "Face,12b".
        auto Lookup = [&](const CQString& strKey, bool bIsBoldKey) {
            if (pSection->GetStr(strValue, CQSIDLookup(strKey.GetText())) && bIsBoldKey)
                bBoldKey = true;
        };
        const CQString strBoldKey = CQString::ConcatText(strName, ",b");
        const CQString strSizeKey = CQString::Concat(CQString::ConcatText(strName, ","), strSize);
        Lookup(strName, false);
        if (bBold)
            Lookup(strBoldKey, true);
        Lookup(strSizeKey, false);
        if (bBold) {
            // Asked again because the plain entry with a size may just have replaced the bold one;
            // a bold entry without a size has to win over it.
            Lookup(strBoldKey, true);
            Lookup(CQString::ConcatText(strSizeKey, "b"), true);
        }
    }
    pIni->Release();

    CQStringVector kPieces;
    // "Other,14b" gives size 14 in bold, "Other,b" keeps the requested size in bold, and
    // "Other,14" gives size 14 without bold even if bold was asked for. A value that does not
    // split into two pieces is used whole as the face name.
    if (strValue.Split(',', &kPieces) == 2) {
        kRequest.m_strFace = kPieces[0];
        const CQString& strSecond = kPieces[1];
        const int iLength = strSecond.GetLength();
        if (iLength > 0 && strSecond.GetText()[iLength - 1] == 'b') {
            if (iLength > 1)
                kRequest.m_iSize = strSecond.Left(iLength - 1).ToInt();
            kRequest.m_bBold = true;
        } else {
            kRequest.m_iSize = strSecond.ToInt();
            kRequest.m_bBold = false;
        }
    } else {
        kRequest.m_strFace = strValue;
        // The substitute face is itself the bold one.
        if (bBoldKey)
            kRequest.m_bBold = false;
    }
    return kRequest;
}

// Converts points, 72 to the inch, to pixels at 96 to the inch, rounded to nearest: 11 points give
// (1056 + 36) / 72 = 15. Negative sizes are mirrored because integer division cuts towards zero,
// so -11 gives -15.
int FontPixelHeight(int iPoints)
{
    const int64_t iProduct = int64_t(iPoints) * 96;
    const int64_t iRounded = iProduct >= 0 ? (iProduct + 36) / 72 : -((-iProduct + 36) / 72);
    // A size read from a substitution file may be anything.
    return int(std::clamp<int64_t>(iRounded, -(1 << 20), 1 << 20));
}

// Affects only fonts made afterwards, since a font looks up its substitute once, in its
// constructor.
void SetFontSubstitutionPath(const char* pszPath)
{
    s_strSubstPath = pszPath;
}

bool AreFontsLost()
{
    return s_bFontsLost;
}

//----------------------------------------------------------------------------
// CNiFont

CNiFont::CNiFont() = default;

CNiFont::CNiFont(int iSize, uint32_t uiFlags, const char* pszName)
    : m_iSize(iSize), m_kName(pszName)
{
    m_uStyleFlags = uiFlags;
    // m_iSize and m_kName keep what was asked for; the substitute goes only into the font object.
    const TFontRequest kRequest = SubstituteFont(m_kName, iSize, IsBold());
    const CQStringW strFace = CQStringW::FromUtf8(kRequest.m_strFace.GetText());
    m_pkFont = GpuFont::Create(FontDevice(), -FontPixelHeight(kRequest.m_iSize),
                               kRequest.m_bBold ? GPU_FW_BOLD : GPU_FW_NORMAL, IsItalic(), strFace.GetText());
    // When creation fails the CNiFont still exists with a null font object: its widths measure as
    // 0 and DrawFontText draws nothing.
    if (m_pkFont)
        m_iLineHeight = m_pkFont->GetTextMetrics().m_iHeight;
}

CNiFont::~CNiFont() = default;

int CNiFont::GetCharWidth(char16_t cCharacter)
{
    return MeasureWidth(m_pkFont.get(), &cCharacter, 1);
}

int CNiFont::GetTextWidth(const char16_t* pszText, int iCount)
{
    // Lost fonts are brought back before anything is measured with them.
    if (s_bFontsLost)
        ResetFonts();
    if (!pszText)
        return 0;
    int iLength = 0;
    // A count of 0 means up to the terminator, a positive count is an upper limit, and a negative
    // one gives an empty text.
    while (pszText[iLength] && (iCount == 0 || iLength < iCount))
        ++iLength;
    int iSpaces = 0;
    while (iSpaces < iLength && pszText[iLength - 1 - iSpaces] == u' ')
        ++iSpaces;
    if (iSpaces == 0)
        return MeasureWidth(m_pkFont.get(), pszText, iLength);
    // Trailing spaces do not count at the end of a line; at the front they do.
    std::vector<char16_t> kCopy(size_t(iSpaces), u' ');
    // The spaces move to the front and the length stays the same: "ab" with two spaces after it is
    // measured as two spaces and then "ab".
    kCopy.insert(kCopy.end(), pszText, pszText + (iLength - iSpaces));
    return MeasureWidth(m_pkFont.get(), kCopy.data(), iLength);
}

// Here a count of 0 means no text, whereas GetTextWidth would take it as the whole string, so it
// must not be passed on.
float CNiFont::MeasureText(const char16_t* pText, int iCount)
{
    return iCount > 0 ? float(GetTextWidth(pText, iCount)) : 0.0f;
}

float CNiFont::GetCharWidth()
{
    return float(GetCharWidth(u'W'));
}

int DrawFontText(CNiFont* pFont, GpuSprite* pSprite, const char16_t* pszText, int iCount, GpuRect* pRect,
                 uint32_t uiFormat, uint32_t uiColor)
{
    GpuFont* pkFont = pFont ? pFont->GetFontObject() : nullptr;
    if (!pkFont || !pRect)
        return 0;
    GpuRect kMeasured;
    // A first pass measures into a separate rectangle, so pRect is untouched when the text has no
    // width and drawing is skipped.
    pkFont->DrawText(pSprite, pszText, iCount, &kMeasured, uiFormat | GPU_DT_CALCRECT, uiColor);
    if (kMeasured.right == kMeasured.left)
        return 0;
    return pkFont->DrawText(pSprite, pszText, iCount, pRect, uiFormat, uiColor);
}

//----------------------------------------------------------------------------
// CQNiFontCache

CQNiFontCache::CQNiFontCache() = default;

CQNiFontCache::CQNiFontCache(const char* pszFontFolder, const char* pszLanguage, const char* pszSubstPath)
{
    s_strFontFolder = pszFontFolder;
    s_strLanguage = pszLanguage;
    // Must be set before CreateFont, because the constructor of the default font already reads the
    // substitution file.
    s_strSubstPath = pszSubstPath;
    m_pDefaultFont = CreateFont("Tahoma", 12, 0);
    if (pszFontFolder && *pszFontFolder)
        InstallFolder(pszFontFolder);
}

CQNiFontCache::~CQNiFontCache()
{
    // Holds only handles of fonts that were really installed, as InstallFolder skips a zero
    // handle.
    for (int iHandle : m_kPrivateFonts)
        OSRemoveFontMemResource(iHandle);
}

// Installs each readable font file of the folder for this process; a file that cannot be opened or
// read in full is passed over and the rest still load.
void CQNiFontCache::InstallFolder(const char* pszFontFolder)
{
    if (!g_Files)
        return;
    const CQString strPattern = CQString::ConcatText(CQString(pszFontFolder), "*");
    CQFileFind* pFind = g_Files->FindFirst(strPattern.GetText());
    if (!pFind)
        return;
    while (pFind->Next()) {
        if (pFind->GetAttributes() & QFILE_ATTRIBUTE_DIRECTORY)
            continue;
        CQFile* pFile = g_Files->Open(pFind->GetPath(), QFILE_READ, QFILE_SHARE_ALL);
        if (!pFile)
            continue;
        const uint32_t uiSize = pFile->GetSize();
        std::vector<uint8_t> kBytes;
        uint32_t uiRead = 0;
        if (uiSize > 0 && uiSize <= MAX_FONT_FILE) {
            kBytes.resize(uiSize);
            pFile->Read(kBytes.data(), uiSize, &uiRead);
        }
        delete pFile;
        // Also catches files the size test refused: one that is too large has a read count of 0,
        // and an empty one has no bytes.
        if (uiRead != uiSize || kBytes.empty())
            continue;
        if (int iHandle = OSAddFontMemResource(kBytes.data(), kBytes.size()))
            m_kPrivateFonts.push_back(iHandle);
    }
    delete pFind;
}

// Makes a new font on each call without looking for an equal one, and enters it in the cache so
// that ReleaseFonts and ResetFonts can reach it.
CQFont* CQNiFontCache::CreateFont(const char* pszName, int iSize, uint32_t uiFlags)
{
    CNiFont* pFont = new CNiFont(iSize, uiFlags, pszName);
    AddFont(pFont);
    return pFont;
}

// To be called before the device is reset. Fonts of other classes and those without a font object
// are skipped.
void ReleaseFonts()
{
    if (g_pFontCache) {
        for (uint32_t i = 0; i < g_pFontCache->GetFontCount(); ++i)
            if (CNiFont* pFont = dynamic_cast<CNiFont*>(g_pFontCache->GetFontAt(i)))
                if (GpuFont* pkFont = pFont->GetFontObject())
                    pkFont->OnLostDevice();
    }
    // Set even without a cache; it stays set until ResetFonts runs, either directly or through the
    // next GetTextWidth.
    s_bFontsLost = true;
}

// The device must be usable again by now, since each font object is told to restore itself.
void ResetFonts()
{
    if (g_pFontCache) {
        for (uint32_t i = 0; i < g_pFontCache->GetFontCount(); ++i)
            if (CNiFont* pFont = dynamic_cast<CNiFont*>(g_pFontCache->GetFontAt(i)))
                if (GpuFont* pkFont = pFont->GetFontObject())
                    pkFont->OnResetDevice();
    }
    s_bFontsLost = false;
}

QCLASS_REGISTER(CNiFont, CQFont)
QCLASS_REGISTER(CQNiFontCache, CQFontCache)
