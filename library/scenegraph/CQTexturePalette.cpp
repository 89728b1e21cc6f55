/*
 * Caches textures for the scene engine and finds the files behind them. GetTexture looks an entry
 * up by bare file name; on a miss it resolves the path through the root folder and the folder
 * list, loads the texture and stores the result. SetEntry can register a path ahead of time, which
 * GetTexture then loads on first request. OpenInFolders serves the file bridge from the same
 * folder list without touching the cache. One palette is shared program-wide, while the live count
 * and byte total span all palettes.
 */
#include "library/scenegraph/CQTexturePalette.h"

#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/scene/NiSourceTexture.h"
#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQFile.h"
#include "library/foundation/CQFiles.h"
#include "library/scenegraph/CQNiFile.h"
#include "library/scenegraph/CQNiFileBridge.h"

namespace
{
using TText = std::basic_string<char, std::char_traits<char>, CQSTLAllocator<char>>;

RefPtr<CQTexturePalette> s_spPalette;

bool StartsWithData(const char* pcPath)
{
    static const char s_acData[] = "data/";
    // Stops at the first difference, the terminating zero included, so a short text such as "da"
    // is not read past its end. Backslashes don't match; callers convert them first.
    for (int i = 0; i < 5; ++i) {
        char c = pcPath[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != s_acData[i])
            return false;
    }
    return true;
}

// Opened only to learn that the file is there (and its size, which saves
// opening it again to account it).
bool FileOpens(const CQString& strPath, uint32_t* puiSize = nullptr)
{
    if (!g_Files)
        return false;
    CQFile* pFile = g_Files->Open(strPath.GetText(), QFILE_READ, QFILE_SHARE_ALL);
    // The end position is the size, and a seek costs less than a status query.
    if (pFile && puiSize)
        *puiSize = pFile->Seek(0, QFILE_SEEK_END);
    delete pFile;
    return pFile != nullptr;
}

CQString RootFolder()
{
    // The root folder belongs to CQNiFiles; with any other file system there is no text to put
    // before a path.
    CQNiFiles* pFiles = CQNiFiles::DynamicCast(g_Files);
    return pFiles ? pFiles->GetRootFolder() : CQString();
}

// No slash is added here, so a folder has to bring its own: "art/" and "a.dds" give "art/a.dds".
CQString Joined(const CQString& strFolder, const CQString& strPath)
{
    return CQString::Concat(strFolder, strPath);
}
}

struct TTextHash
{
    // Goes through string_view because std::hash is not sure to accept a string with a custom
    // allocator.
    size_t operator()(const TText& text) const { return std::hash<std::string_view>()(text); }
};

// Addresses of map elements survive a rehash, so entry pointers from StoreEntry and FindEntry stay
// valid when others are added, but not once their entry is erased. The folders are searched in the
// order they were added.
struct TTexturePaletteEntries
{
    std::unordered_map<TText, CQTexturePalette::TEntry, TTextHash, std::equal_to<TText>,
                       CQSTLAllocator<std::pair<const TText, CQTexturePalette::TEntry>>>
        m_kMap;
    std::vector<CQString, CQSTLAllocator<CQString>> m_kFolders;
};

uint32_t CQTexturePalette::ms_uiLiveCount = 0;
uint64_t CQTexturePalette::ms_uiTotalFileBytes = 0;

CQString NormaliseTexturePath(const char* pcPath)
{
    CQString strPath(pcPath ? pcPath : "");
    strPath.MakeLower();
    TText text(strPath.GetText());
    for (char& c : text)
        if (c == '\\')
            c = '/';
    return CQString(text.c_str());
}

CQTexturePalette* GetSharedTexturePalette()
{
    return s_spPalette;
}

void SetSharedTexturePalette(CQTexturePalette* pkPalette)
{
    // The RefPtr drops its reference to the previous palette, so pointers taken earlier from
    // GetSharedTexturePalette may no longer be valid.
    s_spPalette = pkPalette;
}

CQTexturePalette::CQTexturePalette() : m_pkEntries(new TTexturePaletteEntries)
{
    m_pkEntries->m_kFolders.emplace_back("");
    ++ms_uiLiveCount;
}

CQTexturePalette::~CQTexturePalette()
{
    Clear(this);
    delete m_pkEntries;
    --ms_uiLiveCount;
}

CQTexturePalette::TEntry* CQTexturePalette::StoreEntry(const CQString& kKey)
{
    // Creates the entry when the key is new and returns the existing one otherwise, so callers set
    // the fields themselves.
    return &m_pkEntries->m_kMap[TText(kKey.GetText())];
}

const CQTexturePalette::TEntry* CQTexturePalette::FindEntry(const char* pcKey) const
{
    // The key is matched as given, without changing case or slashes, and a miss adds nothing.
    auto it = m_pkEntries->m_kMap.find(TText(pcKey ? pcKey : ""));
    return it == m_pkEntries->m_kMap.end() ? nullptr : &it->second;
}

uint32_t CQTexturePalette::GetEntryCount() const
{
    return static_cast<uint32_t>(m_pkEntries->m_kMap.size());
}

void CQTexturePalette::AddFolder(const char* pcFolder)
{
    m_pkEntries->m_kFolders.emplace_back(pcFolder ? pcFolder : "");
}

void CQTexturePalette::ClearFolders()
{
    m_pkEntries->m_kFolders.clear();
}

uint32_t CQTexturePalette::GetFolderCount() const
{
    return static_cast<uint32_t>(m_pkEntries->m_kFolders.size());
}

const CQString& CQTexturePalette::GetFolder(uint32_t uiIndex) const
{
    static const CQString s_strNone;
    // The static string gives an out-of-range index something lasting to refer to. A reference
    // into the list itself can be invalidated by AddFolder or ClearFolders.
    return uiIndex < m_pkEntries->m_kFolders.size() ? m_pkEntries->m_kFolders[uiIndex] : s_strNone;
}

CQString CQTexturePalette::ResolvePath(const CQString& kPath, uint32_t* puiSize) const
{
    *puiSize = 0;
    const bool bInData = StartsWithData(kPath.GetText());
    const CQString strRoot = RootFolder();
    // With root "art/" and folder "alt/", "ui/a.dds" is tried as "art/ui/a.dds", then
    // "alt/ui/a.dds". Paths that begin with "data/" skip the root and go straight to the folders.
    if (!bInData) {
        CQString strRooted = Joined(strRoot, kPath);
        if (FileOpens(strRooted, puiSize))
            return strRooted;
    }
    for (const CQString& strFolder : m_pkEntries->m_kFolders) {
        CQString strCandidate = Joined(strFolder, kPath);
        if (FileOpens(strCandidate, puiSize))
            return strCandidate;
    }
    // Nothing opened: the caller still gets a path to load from and store, with a size of 0.
    return bInData ? kPath : Joined(strRoot, kPath);
}

NiObject* CQTexturePalette::GetTexture(const char* pcPath, NiObject*)
{
    if (!IsSafeDataPath(pcPath))
        return nullptr;
    CQString strPath(pcPath);
    TText slashed(strPath.GetText());
    for (char& c : slashed)
        if (c == '\\')
            c = '/';
    strPath = slashed.c_str();
    const CQString strKey = PathGetFileName(strPath.GetText());

    // The folder is not part of the key: "data/ui/a.dds" and "data/hud/a.dds" share the entry
    // "a.dds", and whichever came first decides the file.
    auto it = m_pkEntries->m_kMap.find(TText(strKey.GetText()));
    if (it != m_pkEntries->m_kMap.end()) {
        TEntry& kEntry = it->second;
        if (kEntry.m_spTexture)
            return kEntry.m_spTexture;
        // A preloaded path: it decides where the file comes from.
        kEntry.m_spTexture = NiSourceTexture::CreateFromFile(kEntry.m_kPath.GetText(), m_kFormatPrefs, true);
        AccountFileSize(kEntry.m_spTexture, kEntry);
        return kEntry.m_spTexture;
    }

    uint32_t uiSize = 0;
    // Lower case and forward slashes are needed in the stored path, because Purge searches it for
    // folder names.
    const CQString strResolved = NormaliseTexturePath(ResolvePath(strPath, &uiSize).GetText());
    TEntry kEntry;
    kEntry.m_kPath = strResolved;
    kEntry.m_spTexture = NiSourceTexture::CreateFromFile(strResolved.GetText(), m_kFormatPrefs, true);
    if (uiSize && kEntry.m_spTexture) {
        // The resolving open already told the size.
        kEntry.m_uiFileSize = uiSize;
        ms_uiTotalFileBytes += uiSize;
    } else {
        AccountFileSize(kEntry.m_spTexture, kEntry);
    }
    // Stored even if the load gave no texture. The next request then finds the entry and tries its
    // stored path again without repeating the folder search.
    TEntry* pkStored = StoreEntry(strKey);
    *pkStored = kEntry;
    return pkStored->m_spTexture;
}

void CQTexturePalette::SetTexture(const char* pcPath, NiObject* pkTexture)
{
    const CQString strPath = NormaliseTexturePath(pcPath);
    TEntry* pkEntry = StoreEntry(strPath);
    // An object that is not a NiTexture leaves the entry with a path but no texture. The key here
    // is the whole normalised path, the form FindEntry needs for it.
    pkEntry->m_spTexture = DynamicCast<NiTexture>(pkTexture);
    pkEntry->m_kPath = strPath;
    pkEntry->m_uiFileSize = 0;
}

bool CQTexturePalette::SetEntry(CQTexturePalette* pkPalette, NiTexture* pkTexture, const char* pcPath)
{
    if (!pkPalette || !IsSafeDataPath(pcPath))
        return false;
    const CQString strPath = NormaliseTexturePath(pcPath);
    // Files from a "high" folder are refused unless that set is active. The test uses the
    // normalised path, so "\HIGH\" is caught as well.
    if (strstr(strPath.GetText(), "/high/") && !pkPalette->m_kTextureSet.Equals("high"))
        return false;
    const CQString strKey = PathGetFileName(strPath.GetText());
    auto& kMap = pkPalette->m_pkEntries->m_kMap;
    auto it = kMap.find(TText(strKey.GetText()));
    if (it != kMap.end()) {
        it->second.m_kPath = strPath;
        // A null texture updates the path but keeps a texture already loaded.
        if (pkTexture && pkTexture != it->second.m_spTexture)
            it->second.m_spTexture = pkTexture;
        return true;
    }
    TEntry* pkEntry = pkPalette->StoreEntry(strKey);
    // May be null: the entry then holds just a path, and GetTexture loads from it on the first
    // request.
    pkEntry->m_spTexture = pkTexture;
    pkEntry->m_kPath = strPath;
    pkEntry->m_uiFileSize = 0;
    return true;
}

void CQTexturePalette::Clear(CQTexturePalette* pkPalette)
{
    if (pkPalette)
        pkPalette->m_pkEntries->m_kMap.clear();
}

void CQTexturePalette::Purge(CQTexturePalette* pkPalette)
{
    if (!pkPalette)
        return;
    auto& kMap = pkPalette->m_pkEntries->m_kMap;
    for (auto it = kMap.begin(); it != kMap.end();) {
        // Paths are stored in lower case.
        const char* pcPath = it->second.m_kPath.GetText();
        // Both slashes must be there: "data/models/a.dds" is dropped, "models/a.dds" stays. erase
        // returns the next element, so the loop advances in the other branch alone, and pcPath is
        // dead after it.
        if (strstr(pcPath, "/models/") || strstr(pcPath, "/terrain/"))
            it = kMap.erase(it);
        else
            ++it;
    }
}

SceneBinaryStream* CQTexturePalette::OpenInFolders(CQTexturePalette* pkPalette, const char* pcName)
{
    if (!pkPalette || !g_Files || !IsSafeDataPath(pcName))
        return nullptr;
    // Opens through g_Files and not through OpenFile, which calls this method as its last step and
    // would recurse. The name is joined with its own folders intact, and the caller owns the
    // stream returned.
    for (const CQString& strFolder : pkPalette->m_pkEntries->m_kFolders) {
        const CQString strPath = CQString::ConcatText(strFolder, pcName);
        if (CQFile* pFile = g_Files->Open(strPath.GetText(), QFILE_READ, QFILE_SHARE_ALL))
            return new CQNiFile(pFile);
    }
    return nullptr;
}

void CQTexturePalette::AccountFileSize(NiTexture* pkTexture, TEntry& kEntry)
{
    NiSourceTexture* pkSource = DynamicCast<NiSourceTexture>(pkTexture);
    // Textures without a file name have no file to measure; their entry and the total stay as they
    // are.
    if (!pkSource || !pkSource->GetFileName() || !g_Files)
        return;
    CQFile* pFile = g_Files->Open(pkSource->GetFileName(), QFILE_READ, QFILE_SHARE_ALL);
    if (!pFile)
        return;
    kEntry.m_uiFileSize = pFile->GetSize();
    ms_uiTotalFileBytes += kEntry.m_uiFileSize;
    delete pFile;
}
