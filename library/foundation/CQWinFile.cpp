/*
 * Maps virtual paths onto disk folders whose names may differ from them in case, and wraps the
 * files found there for reading, writing and mapping. Paths pass through GetFullPath, which
 * normalises the text and then matches it to the disk component by component, using folder
 * listings in a process-wide cache behind a lock. Operations that add, remove or rename an entry
 * drop the listing of its parent folder afterwards. A file opened this way owns its handle and at
 * most one mapped view, and gives up both when destroyed.
 */
#include "library/foundation/CQWinFile.h"

#include <cstring>
#include <map>
#include <string>

#include "library/foundation/CQAllocator.h"
#include "platform/os/OSCritSection.h"
#include "platform/os/OSFiles.h"

namespace
{
// Only A to Z are folded. Other bytes pass unchanged, so two UTF-8 names that differ in the case
// of an accented letter count as different.
char LowerChar(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualNoCase(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b)
        if (LowerChar(*a) != LowerChar(*b))
            return false;
    // The loop ends at the shorter text, so this is true only if both ended: "map" against "maps"
    // compares NUL with 's' and fails.
    return *a == *b;
}

// Folder listings for the case-insensitive lookup of path components, keyed
// by disk folder. A listing may be stale: a miss or a vanished hit reads the
// folder again, and the container's own changes drop the folder's listing.
using TText = std::basic_string<char, std::char_traits<char>, CQSTLAllocator<char>>;
using TNameList = std::basic_string<char, std::char_traits<char>, CQSTLAllocator<char>>;   // names, NUL-separated
using TListingMap = std::map<TText, TNameList, std::less<TText>, CQSTLAllocator<std::pair<const TText, TNameList>>>;

// A full cache is emptied as a whole, since no record of use is kept to choose a single entry by.
enum : size_t { LISTING_CACHE_MAX = 4096 };

struct TListingCache
{
    OSCriticalSection cs;
    TListingMap listings;
};

TListingCache& GetListingCache()
{
    static TListingCache s_Cache;
    return s_Cache;
}

// Callback for OSListFolder; pContext must be a TNameList. The dot entries are left out because
// GetFullPath applies them to the text itself.
void AppendName(void* pContext, const char* pszName)
{
    if (strcmp(pszName, ".") == 0 || strcmp(pszName, "..") == 0)
        return;
    TNameList* pList = static_cast<TNameList*>(pContext);
    pList->append(pszName);
    // The NUL becomes part of the string, so "a" and "B" are stored as four bytes. FindInListing
    // relies on one after each name.
    pList->push_back('\0');
}

// The first name of the listing equal to pszName without regard to case, in
// case-folded order so that the choice among several never depends on the
// file system's order.
bool FindInListing(const TNameList& list, const char* pszName, TText* pFound)
{
    bool bFound = false;
    for (size_t i = 0; i < list.size();) {
        const char* pszEntry = list.c_str() + i;
        size_t n = strlen(pszEntry);
        // strcmp compares bytes, which puts capitals first: with "readme.txt" and "README.txt"
        // both present, "README.txt" is chosen in whichever order they were listed.
        if (EqualNoCase(pszEntry, pszName) && (!bFound || strcmp(pszEntry, pFound->c_str()) < 0)) {
            pFound->assign(pszEntry, n);
            bFound = true;
        }
        i += n + 1;
    }
    return bFound;
}

void ForgetListing(const TText& folder)
{
    TListingCache& cache = GetListingCache();
    OSLock lock(cache.cs);
    cache.listings.erase(folder);
}

// Finds the on-disk spelling of pszName inside the disk folder (empty or
// ending in '/').
bool ResolveComponent(const TText& folder, const char* pszName, TText* pFound)
{
    // The spelling as given is tried first, without lock or listing. An exact match therefore wins
    // over names that differ in case.
    TText exact = folder + pszName;
    OSFileInfo info;
    if (OSFileStat(exact.c_str(), &info)) {
        pFound->assign(pszName);
        return true;
    }
    TListingCache& cache = GetListingCache();
    // Held to the end, through the folder read as well, so the iterator stays valid and other
    // threads' lookups by listing wait meanwhile.
    OSLock lock(cache.cs);
    auto it = cache.listings.find(folder);
    if (it != cache.listings.end() && FindInListing(it->second, pszName, pFound)) {
        // A cached name that no longer exists falls through to a fresh read instead of failing.
        if (OSFileStat((folder + *pFound).c_str(), &info))
            return true;
    }
    TNameList list;
    if (!OSListFolder(folder.empty() ? "." : folder.c_str(), &AppendName, &list)) {
        if (it != cache.listings.end())
            cache.listings.erase(it);
        return false;
    }
    // The search has to come before the list is moved into the cache. From the clear onwards the
    // iterator must not be used.
    bool bFound = FindInListing(list, pszName, pFound);
    if (cache.listings.size() >= LISTING_CACHE_MAX)
        cache.listings.clear();
    cache.listings[folder] = std::move(list);
    return bFound;
}

// Keeps the closing slash, so the result matches the folder keys used by ResolveComponent:
// "data/maps/a.txt" and "data/maps/b/" both give "data/maps/", and "a.txt" gives an empty text.
TText ParentFolder(const CQString& strFull)
{
    const char* psz = strFull.GetText();
    size_t n = strlen(psz);
    while (n > 0 && psz[n - 1] == '/')
        --n;
    while (n > 0 && psz[n - 1] != '/')
        --n;
    return TText(psz, n);
}
}

//----------------------------------------------------------------------------
// CQWinContainer

CQWinContainer::CQWinContainer(const char* pszPrefix, const char* pszFolder) : CQFileContainer(pszPrefix)
{
    if (pszFolder && *pszFolder) {
        TText folder(pszFolder);
        for (char& c : folder)
            if (c == '\\')
                c = '/';
        if (folder.back() != '/')
            folder.push_back('/');
        m_strFolder = folder.c_str();
    } else {
        m_strFolder = "";
    }
}

CQWinContainer::~CQWinContainer() = default;

// Turns a container path into a disk path and writes pFullPath only on success. A missing file is
// no failure; callers learn of it from the operation that follows.
bool CQWinContainer::GetFullPath(const char* pszPath, CQString* pFullPath, bool bResolveName) const
{
    if (!pszPath)
        return false;
    TText path(pszPath);
    for (char& c : path)
        if (c == '\\')
            c = '/';
    // A drive letter is skipped, not interpreted: "C:maps/a" is read as "maps/a", while "C:/maps"
    // and "/maps" are refused as rooted.
    size_t uStart = 0;
    if (path.size() >= 2 && path[1] == ':' &&
        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')))
        uStart = 2;
    if (uStart < path.size() && path[uStart] == '/')
        return false;
    // Noted now because splitting drops empty parts, and with them the closing slash.
    const bool bTrailingSlash = !path.empty() && path.back() == '/';

    // Components after "." and ".." are applied; ".." above the root is refused.
    TText components[64];
    int nComponents = 0;
    for (size_t i = uStart; i < path.size();) {
        size_t j = path.find('/', i);
        if (j == TText::npos)
            j = path.size();
        TText part = path.substr(i, j - i);
        i = j + 1;
        if (part.empty() || part == ".")
            continue;
        // Works on the text alone, so "a/../b" gives "b" even if "a" does not exist, while
        // "a/../../b" is refused.
        if (part == "..") {
            if (nComponents == 0)
                return false;
            --nComponents;
            continue;
        }
        if (nComponents == 64)
            return false;
        components[nComponents++] = std::move(part);
    }

    TText full(m_strFolder.GetText());
    bool bResolving = true;
    for (int i = 0; i < nComponents; ++i) {
        const bool bLast = i == nComponents - 1;
        TText found;
        // With bResolveName false the last component is kept as given. FindFirst needs this, as
        // its last component may be a pattern and not a name.
        if (bResolving && (!bLast || bResolveName) && ResolveComponent(full, components[i].c_str(), &found)) {
            full += found;
        } else {
            // Missing components keep the spelling given (a file to create).
            full += components[i];
            // Nothing can exist below a missing folder, so the remaining components are appended
            // without touching the disk.
            bResolving = false;
        }
        if (!bLast || bTrailingSlash)
            full.push_back('/');
        if (full.size() >= QFILE_MAX_PATH)
            return false;
    }
    // Repeated for paths without components, such as "" or ".", which skip the loop and give the
    // container's own folder.
    if (full.size() >= QFILE_MAX_PATH)
        return false;
    *pFullPath = full.c_str();
    return true;
}

CQFile* CQWinContainer::Open(const char* pszPath, uint32_t uMode, uint32_t uShare)
{
    CQString strFull;
    if (!GetFullPath(pszPath, &strFull))
        return nullptr;
    CQWinFile* pFile = new CQWinFile(strFull.GetText(), this, uMode, uShare);
    if (!pFile)
        return nullptr;
    if (!pFile->IsOpen()) {
        delete pFile;
        return nullptr;
    }
    // Dropped only after the open has succeeded, when the new name is on disk. The other modes add
    // no entry, so their listing stays.
    if (uMode & (QFILE_CREATE_NEW | QFILE_CREATE_ALWAYS | QFILE_OPEN_ALWAYS))
        ForgetListing(ParentFolder(strFull));
    return pFile;
}

bool CQWinContainer::Delete(const char* pszPath)
{
    CQString strFull;
    if (!GetFullPath(pszPath, &strFull) || !OSFileDelete(strFull.GetText()))
        return false;
    ForgetListing(ParentFolder(strFull));
    return true;
}

bool CQWinContainer::Rename(const char* pszPath, const char* pszNewName)
{
    // A bare name only: the file stays in its folder.
    if (!pszNewName || !*pszNewName || strchr(pszNewName, '/') || strchr(pszNewName, '\\') ||
        strcmp(pszNewName, ".") == 0 || strcmp(pszNewName, "..") == 0)
        return false;
    CQString strFull;
    if (!GetFullPath(pszPath, &strFull))
        return false;
    TText folder = ParentFolder(strFull);
    // Replacing "settings.ini" by a rename to "Settings.ini" must replace it,
    // not leave a second file beside it that differs only in case.
    TText name;
    if (!ResolveComponent(folder, pszNewName, &name))
        name = pszNewName;
    TText target = folder + name;
    if (target.size() >= QFILE_MAX_PATH || !OSFileRename(strFull.GetText(), target.c_str()))
        return false;
    // Old and new name share this folder, so one call covers both.
    ForgetListing(folder);
    // The rename survives a power loss only once the folder is on the disk;
    // file systems that cannot sync a folder still renamed the file.
    OSSyncFolder(folder.empty() ? "." : folder.c_str());
    return true;
}

bool CQWinContainer::MakeDir(const char* pszPath)
{
    CQString strFull;
    if (!GetFullPath(pszPath, &strFull))
        return false;
    TText full(strFull.GetText());
    // Closing slashes are cut for the system call. An empty rest means that the path named the
    // container's own folder and that folder has no name.
    while (!full.empty() && full.back() == '/')
        full.pop_back();
    if (full.empty() || !OSMakeFolder(full.c_str()))
        return false;
    ForgetListing(ParentFolder(strFull));
    return true;
}

CQFileFind* CQWinContainer::FindFirst(const char* pszPattern)
{
    if (!pszPattern)
        return nullptr;
    TText pattern(pszPattern);
    for (char& c : pattern)
        if (c == '\\')
            c = '/';
    CQString strFull;
    if (!GetFullPath(pattern.c_str(), &strFull, false))
        return nullptr;
    // The entries' folder as seen through the virtual file system.
    TText folder(m_strPrefix.GetText());
    // Built from the caller's spelling plus the prefix, whereas strFull holds the resolved disk
    // path. The search receives both.
    folder += PathGetFolder(pattern.c_str()).GetText();
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\')
        folder.push_back('/');
    if (folder.size() >= QFILE_MAX_PATH)
        return nullptr;
    CQFileFind* pFind = new CQFileFind(strFull.GetText(), folder.c_str());
    if (pFind && !pFind->IsStarted()) {
        delete pFind;
        return nullptr;
    }
    return pFind;
}

CQString CQWinContainer::GetRoot()
{
    return m_strFolder;
}

int CQWinContainer::GetPriority()
{
    return 0;
}

//----------------------------------------------------------------------------
// CQWinFile

CQWinFile::CQWinFile(const char* pszFullPath, CQFileContainer* pContainer, uint32_t uMode, uint32_t)
    : CQFile(pszFullPath, pContainer), m_hFile(-1), m_iMapSize(-1), m_pView(nullptr)
{
    // Sharing is not enforced: POSIX has no share modes.
    uint32_t uFlags = 0;
    // The first matching creation bit wins. With none of them no create flag is passed.
    if (uMode & QFILE_CREATE_NEW)
        uFlags = OS_FILE_CREATE | OS_FILE_EXCLUSIVE;
    else if (uMode & QFILE_CREATE_ALWAYS)
        uFlags = OS_FILE_CREATE | OS_FILE_TRUNCATE;
    else if (uMode & QFILE_OPEN_ALWAYS)
        uFlags = OS_FILE_CREATE;
    if (uMode & QFILE_READ)
        uFlags |= OS_FILE_READ;
    else if (uMode & QFILE_WRITE)
        uFlags |= OS_FILE_WRITE;
    else
        uFlags |= OS_FILE_READ | OS_FILE_WRITE;
    m_hFile = OSFileOpen(pszFullPath, uFlags);
}

CQWinFile::~CQWinFile()
{
    // Pointers obtained from Map become invalid here.
    Unmap();
    OSFileClose(m_hFile);
}

bool CQWinFile::Read(void* pBuffer, uint32_t uCount, uint32_t* puRead)
{
    int64_t n = m_hFile >= 0 && pBuffer ? OSFileRead(m_hFile, pBuffer, uCount) : -1;
    uint32_t uDone = n > 0 ? static_cast<uint32_t>(n) : 0;
    if (puRead)
        *puRead = uDone;
    // A short read returns false but still reports its count: asking for 100 bytes with 40 left
    // sets *puRead to 40.
    return n >= 0 && uDone == uCount;
}

bool CQWinFile::Write(const void* pBuffer, uint32_t uCount, uint32_t* puWritten)
{
    // Unlike Read, a null buffer is accepted when the count is zero.
    int64_t n = m_hFile >= 0 && (pBuffer || uCount == 0) ? OSFileWrite(m_hFile, pBuffer, uCount) : -1;
    uint32_t uDone = n > 0 ? static_cast<uint32_t>(n) : 0;
    if (puWritten)
        *puWritten = uDone;
    return n >= 0 && uDone == uCount;
}

bool CQWinFile::SetEnd()
{
    int64_t iPos = OSFileSeek(m_hFile, 0, QFILE_SEEK_CUR);
    return iPos >= 0 && OSFileTruncate(m_hFile, iPos);
}

uint32_t CQWinFile::GetSize()
{
    OSFileInfo info;
    // Zero means either an empty file or a failed query.
    return OSFileStatHandle(m_hFile, &info) ? static_cast<uint32_t>(info.uSize) : 0;
}

uint32_t CQWinFile::Tell()
{
    int64_t iPos = OSFileSeek(m_hFile, 0, QFILE_SEEK_CUR);
    return iPos >= 0 ? static_cast<uint32_t>(iPos) : 0;
}

uint32_t CQWinFile::Seek(int32_t iOffset, int iOrigin)
{
    // A position before the start is refused and the position kept.
    int64_t iPos = OSFileSeek(m_hFile, iOffset, iOrigin);
    return iPos >= 0 ? static_cast<uint32_t>(iPos) : Tell();
}

bool CQWinFile::GetTime(TSystemTime* pTime, int iKind)
{
    OSFileInfo info;
    if (!pTime || !OSFileStatHandle(m_hFile, &info))
        return false;
    // Any kind other than creation or last access selects the write time.
    int64_t iTime = iKind == QFILE_TIME_CREATION      ? info.iBirthTime
                    : iKind == QFILE_TIME_LAST_ACCESS ? info.iAccessTime
                                                      : info.iWriteTime;
    FileTimeToSystemTime(iTime, false, pTime);
    return true;
}

bool CQWinFile::SetTime(const TSystemTime* pTime, int iKind)
{
    // The creation time cannot be set on POSIX file systems.
    if (!pTime || m_hFile < 0 || iKind == QFILE_TIME_CREATION)
        return false;
    // Filled by position, so the order must follow the fields of OSCalendarTime, with the day of
    // the week before the day.
    OSCalendarTime t = {pTime->m_uYear, pTime->m_uMonth, pTime->m_uDayOfWeek, pTime->m_uDay,
                        pTime->m_uHour, pTime->m_uMinute, pTime->m_uSecond, pTime->m_uMilliseconds};
    int64_t iTime = OSJoinTimeUtc(t);
    if (iTime < 0)
        return false;
    return iKind == QFILE_TIME_LAST_ACCESS ? OSFileSetTimes(m_hFile, iTime, -1) : OSFileSetTimes(m_hFile, -1, iTime);
}

uint32_t CQWinFile::GetAttributes()
{
    OSFileInfo info;
    if (!OSFileStatHandle(m_hFile, &info))
        return 0;
    return FileAttributesOf(info);
}

void* CQWinFile::Map(bool bWritable)
{
    // An existing view is returned whatever bWritable says; call Unmap first to change the access.
    if (m_pView)
        return m_pView;
    OSFileInfo info;
    if (!OSFileStatHandle(m_hFile, &info) || info.uSize == 0)
        return nullptr;
    m_pView = OSFileMap(m_hFile, static_cast<size_t>(info.uSize), bWritable);
    // The length is kept because the file may change size later, while Unmap must release the
    // length that was mapped.
    if (m_pView)
        m_iMapSize = static_cast<int64_t>(info.uSize);
    return m_pView;
}

void CQWinFile::Unmap()
{
    if (!m_pView)
        return;
    OSFileUnmap(m_pView, static_cast<size_t>(m_iMapSize));
    m_pView = nullptr;
    m_iMapSize = -1;
}

bool CQWinFile::Flush()
{
    return m_hFile >= 0 && OSFileSync(m_hFile);
}

QCLASS_REGISTER_ABSTRACT(CQWinContainer, CQFileContainer)
QCLASS_REGISTER_ABSTRACT(CQWinFile, CQFile)

bool CQWinFile::IsSameFile(const CQWinFile& other) const
{
    // Inode numbers are unique only within one device, so both are compared. Two paths to one
    // file, such as hard links, count as the same; a failed query gives false.
    OSFileInfo a, b;
    return OSFileStatHandle(m_hFile, &a) && OSFileStatHandle(other.m_hFile, &b) && a.uDevice == b.uDevice
        && a.uInode == b.uInode;
}
