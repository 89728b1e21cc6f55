/*
 * Supplies what file classes share: line reading and writing built on the virtual Read, Write,
 * Tell and Seek, a folder search, conversion of disk facts, and path text helpers. The search
 * lists its folder once in the constructor, where CollectMatch keeps the names that fit the
 * pattern, and sorts them. Next then steps through that list and has ReadFindData fetch the facts
 * of one entry at a time into m_Data, which the getters read. The path helpers work on text alone
 * and never look at the disk.
 */
#include "library/foundation/CQFile.h"

#include <algorithm>
#include <cstring>

#include "library/foundation/CQAllocator.h"
#include "platform/os/OSFiles.h"

namespace
{
// Folds only A to Z, whatever the locale; bytes of multi-byte characters pass unchanged.
char LowerChar(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

CQString LowerText(const char* pszText, size_t uLength)
{
    CQString str = CQString::FromBuffer(pszText, static_cast<int>(uLength));
    str.MakeLower();
    return str;
}

// Index of the separator that ends the folder part: the last '/', or with
// none the last '\\'; -1 when there is neither.
int FolderEnd(const char* pszPath)
{
    // A '/' wins even when a '\\' follows it: in "a/b\\c" the result is 1, and "b\\c" counts as
    // the name.
    const char* p = strrchr(pszPath, '/');
    if (!p)
        p = strrchr(pszPath, '\\');
    return p ? static_cast<int>(p - pszPath) : -1;
}

// Matches with a single point of return, the last '*' seen. A star first takes nothing, and each
// later mismatch makes it take one character more. For "abcbd" against "a*bd", the star tries "",
// then "b", then "bc", after which "bd" fits. Earlier stars need no retry, since the last one can
// take up any extra characters.
bool MatchGlob(const char* pszName, const char* pszPattern)
{
    const char* pStar = nullptr;
    const char* pResume = nullptr;
    while (*pszName) {
        if (*pszPattern == '*') {
            pStar = pszPattern++;
            pResume = pszName;
        } else if (*pszPattern == '?' || (*pszPattern && LowerChar(*pszPattern) == LowerChar(*pszName))) {
            ++pszPattern;
            ++pszName;
        } else if (pStar) {
            pszPattern = pStar + 1;
            pszName = ++pResume;
        } else {
            return false;
        }
    }
    // The name is used up, so only stars, which can match nothing, may remain in the pattern.
    while (*pszPattern == '*')
        ++pszPattern;
    return *pszPattern == 0;
}
}

//----------------------------------------------------------------------------
// CQFile

CQFile::CQFile(const char* pszName, CQFileContainer* pContainer)
    : m_pszName(pszName ? StrDup(pszName) : nullptr), m_pContainer(pContainer)
{
}

CQFile::~CQFile()
{
    QFree(m_pszName);
}

// Reads ahead in chunks, then seeks back to just behind the line's terminator. With "ab\r\nxyz" at
// position 100, two bytes are taken and the terminator counts two, so the file is left at 104.
bool CQFile::ReadLine(CQString& strOut)
{
    enum : uint32_t { CHUNK = 512 };
    strOut = "";
    const uint32_t uStart = Tell();
    // The extra byte holds the NUL written behind the text when a full chunk has no terminator.
    char chunk[CHUNK + 1];
    uint32_t uTaken = 0;   // bytes appended, NULs included
    uint32_t uTerminator = 0;
    bool bPendingCR = false;
    bool bDone = false;
    while (!bDone) {
        uint32_t uGot = 0;
        Read(chunk, CHUNK, &uGot);
        // The count decides, not Read's result, because a disk file returns false for a last chunk
        // that is only partly filled.
        if (uGot == 0 || uGot > CHUNK) {
            // The file ended right after a CR, which therefore ends the line alone.
            if (bPendingCR)
                uTerminator = 1;
            break;
        }
        uint32_t uRun = 0;   // start of the run of plain bytes in this chunk
        uint32_t i = 0;
        for (; i < uGot; ++i) {
            char c = chunk[i];
            // The previous chunk ended in a CR, and this first byte only tells whether an LF
            // belongs to it. The index is still 0, so nothing of this chunk is appended.
            if (bPendingCR) {
                uTerminator = c == '\n' ? 2 : 1;
                bDone = true;
                break;
            }
            if (c == '\n') {
                uTerminator = 1;
                bDone = true;
                break;
            }
            if (c == '\r') {
                if (i + 1 < uGot) {
                    uTerminator = chunk[i + 1] == '\n' ? 2 : 1;
                    bDone = true;
                    break;
                }
                bPendingCR = true;   // the LF may start the next chunk
                // Leaves the scan but not the outer loop: the text before the CR is appended below
                // and another chunk is read.
                break;
            }
        }
        uint32_t uEnd = i;
        if (uEnd > uRun) {
            chunk[uEnd] = 0;
            strOut.Append(chunk + uRun);
            uTaken += uEnd - uRun;
        }
    }
    Seek(static_cast<int32_t>(uStart + uTaken + uTerminator), QFILE_SEEK_SET);
    // An empty line still has a terminator and returns true; false means that no byte was left.
    return uTaken > 0 || uTerminator > 0;
}

bool CQFile::ReadLineW(CQStringW& strOut)
{
    CQString str;
    // The line is split as bytes and then decoded as UTF-8.
    if (!ReadLine(str)) {
        strOut = u"";
        return false;
    }
    strOut = CQStringW::FromUtf8(str.GetText());
    return true;
}

bool CQFile::WriteLine(const char* pszText)
{
    // Null and empty texts skip this write and give a bare line ending. If the text fails, no line
    // ending follows it.
    if (pszText && *pszText && !Write(pszText, static_cast<uint32_t>(strlen(pszText))))
        return false;
    return Write("\r\n", 2);
}

bool CQFile::WriteLineW(const char16_t* pszText)
{
    if (pszText && *pszText) {
        // Counted by hand because wcslen takes wchar_t, which is four bytes wide on many
        // platforms. The count is in 16-bit units and is turned into bytes for Write.
        size_t n = 0;
        while (pszText[n])
            ++n;
        if (!Write(pszText, static_cast<uint32_t>(n * sizeof(char16_t))))
            return false;
    }
    return Write(u"\r\n", 2 * sizeof(char16_t));
}

void* CQFile::Map(bool)
{
    return nullptr;
}

void CQFile::Unmap()
{
}

bool CQFile::Flush()
{
    return true;
}

//----------------------------------------------------------------------------
// CQFileContainer

CQFileContainer::CQFileContainer(const char* pszPrefix)
{
    if (pszPrefix)
        m_strPrefix = pszPrefix;
}

CQFileContainer::~CQFileContainer() = default;

CQString CQFileContainer::GetRoot()
{
    return CQString("");
}

int CQFileContainer::GetPriority()
{
    return 0;
}

//----------------------------------------------------------------------------
// CQFileFind: the operating-system search over a sorted folder listing

struct TOSSearch
{
    char m_szFolder[QFILE_MAX_PATH];   // disk folder, empty or ending in '/'
    CQStringVector m_Names;            // matching entries, sorted
    // Index of the entry to take next; m_uCurrent is the one taken last, which ReadFindData
    // describes.
    size_t m_uNext = 0;
    size_t m_uCurrent = 0;
};

namespace
{
// Carries the pattern and the result list through the untyped context pointer of OSListFolder.
struct TListContext
{
    const char* pszPattern;
    CQStringVector* pNames;
};

void CollectMatch(void* pContext, const char* pszName)
{
    TListContext* pCtx = static_cast<TListContext*>(pContext);
    // Filtering while the folder is listed lets the constructor treat an empty list as a search
    // that found nothing.
    if (PathMatchPattern(pszName, pCtx->pszPattern))
        pCtx->pNames->push_back(CQString(pszName));
}

// Case-folded order; names equal when folded keep byte order, so the order
// never depends on the file system.
bool FoldedLess(const CQString& a, const CQString& b)
{
    const char* pa = a.GetText();
    const char* pb = b.GetText();
    for (;; ++pa, ++pb) {
        char ca = LowerChar(*pa), cb = LowerChar(*pb);
        // Compared as unsigned, so bytes above 127 sort after ASCII whether or not char is signed.
        if (ca != cb)
            return static_cast<unsigned char>(ca) < static_cast<unsigned char>(cb);
        if (!ca)
            break;
    }
    // "A.txt" and "a.txt" fold to the same text; byte order puts "A.txt" first.
    return strcmp(a.GetText(), b.GetText()) < 0;
}
}

CQFileFind::CQFileFind() : m_pSearch(nullptr)
{
    // Zeroed, so the getters return empty texts and zero values before the first entry.
    memset(&m_Data, 0, sizeof(m_Data));
}

CQFileFind::CQFileFind(const char* pszRealPattern, const char* pszFolder) : m_pSearch(nullptr)
{
    memset(&m_Data, 0, sizeof(m_Data));
    // This length check also bounds the folder copy below: a part of a pattern of at most 259
    // characters fits m_szFolder with its terminator. On every early return m_pSearch stays null,
    // and Next then returns false.
    if (!pszRealPattern || !CopyPathText(m_Data.m_szPattern, pszRealPattern))
        return;
    CopyPathText(m_Data.m_szFolderText, pszFolder ? pszFolder : "");
    CopyPathText(m_Data.m_szFolder, m_Data.m_szFolderText);

    const char* pszSlash = strrchr(pszRealPattern, '/');
    const char* pszName = pszSlash ? pszSlash + 1 : pszRealPattern;
    if (!*pszName)
        return;
    // Built in memory from QAllocObject, so it is ended by an explicit destructor call and
    // QFreeObject, here and in the destructor, never by delete.
    TOSSearch* pSearch = new (QAllocObject(sizeof(TOSSearch), alignof(TOSSearch))) TOSSearch;
    size_t uFolder = static_cast<size_t>(pszName - pszRealPattern);
    memcpy(pSearch->m_szFolder, pszRealPattern, uFolder);
    pSearch->m_szFolder[uFolder] = 0;
    TListContext ctx = {pszName, &pSearch->m_Names};
    if (!OSListFolder(pSearch->m_szFolder, &CollectMatch, &ctx) || pSearch->m_Names.empty()) {
        pSearch->~TOSSearch();
        QFreeObject(pSearch);
        return;
    }
    std::sort(pSearch->m_Names.begin(), pSearch->m_Names.end(), &FoldedLess);
    m_pSearch = pSearch;
}

CQFileFind::~CQFileFind()
{
    if (m_pSearch) {
        m_pSearch->~TOSSearch();
        QFreeObject(m_pSearch);
    }
}

bool CQFileFind::Next()
{
    if (!m_pSearch)
        return false;
    for (;;) {
        TOSSearch& s = *m_pSearch;
        // Makes the next listed name the current one; false, with the current one unchanged, at
        // the end of the list.
        auto advance = [&s]() {
            if (s.m_uNext >= s.m_Names.size())
                return false;
            s.m_uCurrent = s.m_uNext++;
            return true;
        };
        if (!advance())
            return false;
        // "." and ".." are skipped: at most two dotted entries in a row.
        if (s.m_Names[s.m_uCurrent].GetText()[0] == '.') {
            if (!advance())
                return false;
            if (s.m_Names[s.m_uCurrent].GetText()[0] == '.' && !advance())
                return false;
        }
        // An entry whose texts do not fit the record is passed over.
        if (ReadFindData())
            return true;
    }
}

bool CQFileFind::ReadFindData()
{
    if (!m_pSearch || m_pSearch->m_uCurrent >= m_pSearch->m_Names.size())
        return false;
    const char* pszName = m_pSearch->m_Names[m_pSearch->m_uCurrent].GetText();
    // Uses the virtual folder text, while the disk path below uses the real folder. The two may
    // differ in length, so fitting here says nothing about the length of the disk path.
    if (!SetEntry(m_Data.m_szFolderText, pszName))
        return false;
    // Folder and name are each at most 259 characters by now, so both and the terminator need 519
    // of the 520 bytes.
    char szDisk[QFILE_MAX_PATH * 2];
    size_t uFolder = strlen(m_pSearch->m_szFolder), uName = strlen(pszName);
    memcpy(szDisk, m_pSearch->m_szFolder, uFolder);
    memcpy(szDisk + uFolder, pszName, uName + 1);
    OSFileInfo info;
    // Facts are fetched when the cursor reaches the entry, not when the folder was listed.
    if (OSFileStat(szDisk, &info)) {
        m_Data.m_uAttributes = FileAttributesOf(info);
        m_Data.m_uSize = static_cast<uint32_t>(info.uSize);
        // The true asks for local time rather than UTC.
        FileTimeToSystemTime(info.iBirthTime, true, &m_Data.m_CreationTime);
        FileTimeToSystemTime(info.iWriteTime, true, &m_Data.m_LastWriteTime);
        FileTimeToSystemTime(info.iAccessTime, true, &m_Data.m_LastAccessTime);
    } else {
        // Gone since the listing: reported with no facts.
        m_Data.m_uAttributes = 0;
        m_Data.m_uSize = 0;
        memset(&m_Data.m_CreationTime, 0, sizeof(TSystemTime));
        memset(&m_Data.m_LastWriteTime, 0, sizeof(TSystemTime));
        memset(&m_Data.m_LastAccessTime, 0, sizeof(TSystemTime));
    }
    m_Data.m_uReserved = 0;
    return true;
}

const char* CQFileFind::GetFolder() const { return m_Data.m_szFolder; }
const char* CQFileFind::GetName() const { return m_Data.m_szName; }
const char* CQFileFind::GetPath() const { return m_Data.m_szPath; }
int CQFileFind::GetExtensionPos() const { return m_Data.m_iExtensionPos; }
uint32_t CQFileFind::GetAttributes() const { return m_Data.m_uAttributes; }
uint32_t CQFileFind::GetSize() const { return m_Data.m_uSize; }
const TSystemTime& CQFileFind::GetTime() const { return m_Data.m_CreationTime; }
const TSystemTime& CQFileFind::GetLastWriteTime() const { return m_Data.m_LastWriteTime; }
const TSystemTime& CQFileFind::GetLastAccessTime() const { return m_Data.m_LastAccessTime; }

int CQFileFind::FindExtensionPos(const char* pszName)
{
    const char* p = strrchr(pszName, '.');
    int iLength = static_cast<int>(strlen(pszName));
    // Gives 6 for "readme.txt", 8 for ".profile" and 5 for "noext". Adding the result to the name
    // always gives a valid text, the extension or an empty one.
    return p && p != pszName ? static_cast<int>(p - pszName) : iLength;
}

bool CQFileFind::SetEntry(const char* pszFolder, const char* pszName)
{
    size_t uFolder = strlen(pszFolder), uName = strlen(pszName);
    // One test on the sum covers all three fields, since folder and name are each no longer than
    // the path. It comes before any copy, which keeps the old record whole on failure.
    if (uFolder + uName >= QFILE_MAX_PATH)
        return false;
    // pszFolder must not be m_Data.m_szFolder itself, as memcpy does not allow overlap;
    // ReadFindData passes the separate m_szFolderText.
    memcpy(m_Data.m_szFolder, pszFolder, uFolder + 1);
    memcpy(m_Data.m_szName, pszName, uName + 1);
    memcpy(m_Data.m_szPath, pszFolder, uFolder);
    memcpy(m_Data.m_szPath + uFolder, pszName, uName + 1);
    m_Data.m_iExtensionPos = FindExtensionPos(pszName);
    return true;
}

//----------------------------------------------------------------------------
// Disk facts

uint32_t FileAttributesOf(const OSFileInfo& info)
{
    // A folder that cannot be written gives 0x11, a writable file 0x20.
    uint32_t uAttributes = info.bFolder ? QFILE_ATTRIBUTE_DIRECTORY : QFILE_ATTRIBUTE_ARCHIVE;
    if (!info.bWritable)
        uAttributes |= QFILE_ATTRIBUTE_READONLY;
    return uAttributes;
}

void FileTimeToSystemTime(int64_t iTime, bool bLocal, TSystemTime* pTime)
{
    OSCalendarTime t;
    OSSplitTime(iTime, bLocal, &t);
    pTime->m_uYear = static_cast<uint16_t>(t.iYear);
    pTime->m_uMonth = static_cast<uint16_t>(t.iMonth);
    pTime->m_uDayOfWeek = static_cast<uint16_t>(t.iDayOfWeek);
    pTime->m_uDay = static_cast<uint16_t>(t.iDay);
    pTime->m_uHour = static_cast<uint16_t>(t.iHour);
    pTime->m_uMinute = static_cast<uint16_t>(t.iMinute);
    pTime->m_uSecond = static_cast<uint16_t>(t.iSecond);
    pTime->m_uMilliseconds = static_cast<uint16_t>(t.iMilliseconds);
}

//----------------------------------------------------------------------------
// Path helpers

bool CopyPathText(char* pszField, const char* pszText)
{
    // The field must have room for QFILE_MAX_PATH bytes; its size is not passed in.
    size_t n = strlen(pszText);
    if (n >= QFILE_MAX_PATH)
        return false;
    memcpy(pszField, pszText, n + 1);
    return true;
}

bool PathMatchPattern(const char* pszName, const char* pszPattern)
{
    if (!pszName || !pszPattern)
        return false;
    if (MatchGlob(pszName, pszPattern))
        return true;
    // A trailing ".*" also matches a name without that dot: "*.*" matches
    // every name, "a.*" matches "a".
    size_t n = strlen(pszPattern);
    if (n >= 2 && pszPattern[n - 2] == '.' && pszPattern[n - 1] == '*') {
        // The head may hold wildcards of its own: "b?.*" is tried again as "b?" and so matches
        // "b1".
        CQString strHead = CQString::FromBuffer(pszPattern, static_cast<int>(n - 2));
        return MatchGlob(pszName, strHead.GetText());
    }
    return false;
}

CQString PathGetFolder(const char* pszPath)
{
    if (!pszPath)
        return CQString("");
    int i = FolderEnd(pszPath);
    // The separator is kept: for "data/ui/a.txt" the index is 7 and the result is "data/ui/".
    return i < 0 ? CQString("") : CQString::FromBuffer(pszPath, i + 1);
}

CQString PathGetFileName(const char* pszPath)
{
    if (!pszPath)
        return CQString("");
    // With no separator FolderEnd gives -1, so the name starts at the path's first character.
    const char* pszName = pszPath + FolderEnd(pszPath) + 1;
    return LowerText(pszName, strlen(pszName));
}

CQString PathGetTitle(const char* pszPath)
{
    if (!pszPath)
        return CQString("");
    const char* pszName = pszPath + FolderEnd(pszPath) + 1;
    // Searched in the name only, so the dot in "v1.2/readme" does not cut the title "readme".
    const char* pDot = strrchr(pszName, '.');
    size_t n = pDot && pDot != pszName ? static_cast<size_t>(pDot - pszName) : strlen(pszName);
    return LowerText(pszName, n);
}

CQString PathGetExtension(const char* pszPath)
{
    // Unlike PathGetTitle, this searches the whole path and accepts a dot at the start of the
    // name: ".profile" is returned whole.
    const char* pDot = pszPath ? strrchr(pszPath, '.') : nullptr;
    return pDot ? LowerText(pDot, strlen(pDot)) : CQString("");
}

bool PathStaysInside(const char* pszPath)
{
    if (!pszPath || !*pszPath || *pszPath == '/' || *pszPath == '\\')
        return false;
    // Index 1 can be read because the path is not empty; for a single character it is the
    // terminator.
    if (pszPath[1] == ':')
        return false;
    const char* pPart = pszPath;
    for (const char* p = pszPath;; ++p) {
        if (*p == '/' || *p == '\\' || *p == 0) {
            // Only a part of exactly two dots is refused: "a/../b" fails, while "a/..b" and "..."
            // pass. The test precedes the one for the end of the text, so a closing ".." is caught
            // as well.
            if (p - pPart == 2 && pPart[0] == '.' && pPart[1] == '.')
                return false;
            if (*p == 0)
                return true;
            pPart = p + 1;
        }
    }
}

QCLASS_REGISTER_ABSTRACT(CQFile, CQObject)
QCLASS_REGISTER_ABSTRACT(CQFileContainer, CQObject)
QCLASS_REGISTER_ABSTRACT(CQFileFind, CQObject)
