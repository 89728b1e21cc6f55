/*
 * Routes path operations to the mounted containers. A path is folded to '/', MatchContainers picks
 * the containers under the longest matching prefix, and Open, Delete, Rename and MakeDir try those
 * in list order with the rest of the path until one succeeds. FindFirst instead asks the matching
 * containers together and joins their searches into one. A CQTransContainer answers by calling
 * g_Files again with its target put in front, so a single call can pass through this routing
 * several times, and a per-thread depth count ends a loop of redirections.
 */
#include "library/foundation/CQFiles.h"

#include <cstring>
#include <set>
#include <string>

#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQCrashHandler.h"
#include "library/foundation/CQWinFile.h"
#include "platform/os/OSFiles.h"

CQFiles* g_Files = nullptr;

namespace
{
// A redirection whose target leads back into itself would recurse without end.
enum : int { TRANS_DEPTH_MAX = 16 };

// Changes only 'A' to 'Z', whatever the locale, so the bytes of non-ASCII characters compare
// exactly.
char LowerChar(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

char FoldSeparator(char c)
{
    return c == '\\' ? '/' : c;
}

using TText = std::basic_string<char, std::char_traits<char>, CQSTLAllocator<char>>;

// Null gives an empty text. The length never changes, so a prefix length measured on the result is
// also a valid offset into it.
TText SlashText(const char* pszText)
{
    TText text(pszText ? pszText : "");
    for (char& c : text)
        c = FoldSeparator(c);
    return text;
}

// Case-insensitive prefix test; '\\' counts as '/' on both sides.
bool HasPrefixNoCase(const char* pszPath, const char* pszPrefix)
{
    for (; *pszPrefix; ++pszPrefix, ++pszPath) {
        // The end of the path is tested first, so a path shorter than the prefix fails without
        // being read past its terminator: "LOCAL" does not match "LOCAL/". An empty prefix matches
        // every path.
        if (!*pszPath || LowerChar(FoldSeparator(*pszPath)) != LowerChar(FoldSeparator(*pszPrefix)))
            return false;
    }
    return true;
}

enum : size_t { COPY_CHUNK = 100000 };
}

//----------------------------------------------------------------------------
// CQFiles

CQFiles::CQFiles() : m_iLastError(0), m_ppContainers(nullptr), m_nContainers(0), m_nCapacity(0)
{
}

CQFiles::~CQFiles()
{
    for (int i = 0; i < m_nContainers; ++i)
        delete m_ppContainers[i];
    QFree(m_ppContainers);
}

bool CQFiles::InitHooks()
{
    return true;
}

// The path is put in quotes so that ExeFolderFromCommandLine takes everything between them as the
// program's name. When the system gives no path, that method's fallback to the current folder is
// used.
CQString CQFiles::GetExeFolder()
{
    char szPath[4096];
    if (!OSGetExecutablePath(szPath, sizeof(szPath)))
        return ExeFolderFromCommandLine("");
    TText quoted = "\"";
    quoted += szPath;
    quoted += "\"";
    return ExeFolderFromCommandLine(quoted.c_str());
}

CQString CQFiles::GetUserFolder()
{
    char szPath[4096];
    if (!OSGetUserDataFolder(szPath, sizeof(szPath)))
        return CQString("");
    TText folder(szPath);
    if (folder.empty() || folder.back() != '/')
        folder.push_back('/');
    return CQString(folder.c_str());
}

void CQFiles::AddContainer(CQFileContainer* pContainer)
{
    if (!pContainer)
        return;
    // Growth comes before the insertion, so the memmove below has a free slot at the end to shift
    // into. Capacity goes 8, 16, 32 and so on.
    if (m_nContainers == m_nCapacity) {
        int nCapacity = m_nCapacity ? m_nCapacity * 2 : 8;
        void* p = QAlloc(sizeof(CQFileContainer*) * static_cast<size_t>(nCapacity));
        if (!p) {
            delete pContainer;   // ownership was given: never leak it
            return;
        }
        if (m_nContainers)
            memcpy(p, m_ppContainers, sizeof(CQFileContainer*) * static_cast<size_t>(m_nContainers));
        QFree(m_ppContainers);
        m_ppContainers = static_cast<CQFileContainer**>(p);
        m_nCapacity = nCapacity;
    }
    // With priorities 0, 5, 5 in the list, a new 3 goes to index 1 and a new 5 to index 3, the
    // end. The list must stay sorted this way because the search order is simply the list order.
    const int iPriority = pContainer->GetPriority();
    int iAt = m_nContainers;
    for (int i = 0; i < m_nContainers; ++i) {
        if (m_ppContainers[i]->GetPriority() > iPriority) {
            iAt = i;
            break;
        }
    }
    memmove(m_ppContainers + iAt + 1, m_ppContainers + iAt,
            sizeof(CQFileContainer*) * static_cast<size_t>(m_nContainers - iAt));
    m_ppContainers[iAt] = pContainer;
    ++m_nContainers;
    // The crash report was placed before the local folder was mounted.
    const CQString& strPrefix = pContainer->GetPrefix();
    // The length test makes this the mount of the whole local folder: a prefix such as
    // "LOCAL/save/" also passes IsLocalPath but is longer than 6. The container is already in the
    // list here, so the update can resolve local paths through it.
    if (strPrefix.GetLength() == 6 && IsLocalPath(strPrefix.GetText()))
        UpdateCrashReportFolder(*this);
}

// The pointer is dead after a successful removal. A container that is not in the list is neither
// removed nor deleted, and stays with the caller.
void CQFiles::RemoveContainer(CQFileContainer* pContainer)
{
    for (int i = 0; i < m_nContainers; ++i) {
        if (m_ppContainers[i] == pContainer) {
            memmove(m_ppContainers + i, m_ppContainers + i + 1,
                    sizeof(CQFileContainer*) * static_cast<size_t>(m_nContainers - i - 1));
            --m_nContainers;
            delete pContainer;
            return;
        }
    }
}

CQFileContainer* CQFiles::GetContainerAt(int i) const
{
    return i >= 0 && i < m_nContainers ? m_ppContainers[i] : nullptr;
}

int CQFiles::MatchContainers(const char* pszPath, CQFileContainer** ppResult, int iMax, int* piPrefixLength) const
{
    if (piPrefixLength)
        *piPrefixLength = 0;
    if (!pszPath)
        return 0;
    const CQFileContainer* pWinner = nullptr;
    int iWinnerLength = 0;
    for (int i = 0; i < m_nContainers; ++i) {
        const CQString& strPrefix = m_ppContainers[i]->GetPrefix();
        int iLength = strPrefix.GetLength();
        // Strictly longer is required, so the first container of the greatest length stays the
        // winner, and an empty prefix can never win. For "LOCAL/save/a", a mount at "LOCAL/save/"
        // (11) beats one at "LOCAL/" (6).
        if (iLength > iWinnerLength && HasPrefixNoCase(pszPath, strPrefix.GetText())) {
            pWinner = m_ppContainers[i];
            iWinnerLength = iLength;
        }
    }
    int n = 0;
    for (int i = 0; i < m_nContainers; ++i) {
        const CQString& strPrefix = m_ppContainers[i]->GetPrefix();
        // The second pass collects the containers that share the winner's prefix, compared exactly
        // and with case. Containers under a shorter matching prefix are left out, so they do not
        // serve as a fallback; those with an empty prefix are used only when nothing else matched.
        bool bMatch = pWinner ? strcmp(strPrefix.GetText(), pWinner->GetPrefix().GetText()) == 0 : strPrefix.IsEmpty();
        if (!bMatch)
            continue;
        if (n < iMax && ppResult)
            ppResult[n] = m_ppContainers[i];
        // Counted even when there was no room to store the pointer, so a caller can see that its
        // array was too small and ask again.
        ++n;
    }
    if (piPrefixLength)
        *piPrefixLength = iWinnerLength;
    return n;
}

namespace
{
// The matching containers and the container-relative path of a path.
struct TMatch
{
    // Holds the usual few matches without an allocation; ppList points here or to a larger block
    // from QAlloc. The containers themselves stay owned by CQFiles.
    CQFileContainer* apInline[16];
    CQFileContainer** ppList = apInline;
    int n = 0;
    TText relative;

    TMatch(const CQFiles& files, const char* pszPath)
    {
        TText path = SlashText(pszPath);
        int iPrefix = 0;
        n = files.MatchContainers(path.c_str(), apInline, 16, &iPrefix);
        // With 20 matches, the first call stored 16 and returned 20, so a block for 20 is filled
        // by a second call. If that block cannot be had, the search goes on with the first 16.
        if (n > 16) {
            ppList = static_cast<CQFileContainer**>(QAlloc(sizeof(CQFileContainer*) * static_cast<size_t>(n)));
            if (!ppList) {
                ppList = apInline;
                n = 16;
            } else {
                files.MatchContainers(path.c_str(), ppList, n, &iPrefix);
            }
        }
        relative = path.substr(static_cast<size_t>(iPrefix));
    }
    ~TMatch()
    {
        if (ppList != apInline)
            QFree(ppList);
    }
    // A copy's ppList would point into the other object's apInline, or free the same block twice.
    TMatch(const TMatch&) = delete;
    TMatch& operator=(const TMatch&) = delete;
};
}

CQFile* CQFiles::Open(const char* pszPath, uint32_t uMode, uint32_t uShare)
{
    m_iLastError = 0;
    if (pszPath) {
        TMatch match(*this, pszPath);
        for (int i = 0; i < match.n; ++i) {
            if (CQFile* pFile = match.ppList[i]->Open(match.relative.c_str(), uMode, uShare))
                return pFile;
        }
    }
    m_iLastError = QFILE_ERROR_NOT_FOUND;
    return nullptr;
}

bool CQFiles::Delete(const char* pszPath)
{
    if (!pszPath)
        return false;
    TMatch match(*this, pszPath);
    for (int i = 0; i < match.n; ++i)
        if (match.ppList[i]->Delete(match.relative.c_str()))
            return true;
    return false;
}

// The new name goes to the container as given, without slash folding or removal of a mount prefix,
// which is why it has to be a bare name.
bool CQFiles::Rename(const char* pszPath, const char* pszNewName)
{
    if (!pszPath)
        return false;
    TMatch match(*this, pszPath);
    for (int i = 0; i < match.n; ++i)
        if (match.ppList[i]->Rename(match.relative.c_str(), pszNewName))
            return true;
    return false;
}

bool CQFiles::MakeDir(const char* pszPath)
{
    if (!pszPath)
        return false;
    TMatch match(*this, pszPath);
    for (int i = 0; i < match.n; ++i)
        if (match.ppList[i]->MakeDir(match.relative.c_str()))
            return true;
    return false;
}

CQFileFind* CQFiles::FindFirst(const char* pszPattern)
{
    m_iLastError = 0;
    if (pszPattern) {
        TMatch match(*this, pszPattern);
        CQFileFind* apInline[16];
        CQFileFind** ppFound = apInline;
        if (match.n > 16) {
            ppFound = static_cast<CQFileFind**>(QAlloc(sizeof(CQFileFind*) * static_cast<size_t>(match.n)));
            if (!ppFound)
                ppFound = apInline;
        }
        // When the larger array could not be allocated, this keeps the loop within the 16 inline
        // slots.
        const int nMax = ppFound == apInline ? 16 : match.n;
        int nFound = 0;
        for (int i = 0; i < match.n && nFound < nMax; ++i)
            if (CQFileFind* pFind = match.ppList[i]->FindFirst(match.relative.c_str()))
                ppFound[nFound++] = pFind;
        CQFileFind* pResult = nullptr;
        // A single search is returned as it is; several are handed over to a CQMultiFileFind,
        // which owns them from then on. It copies the pointers, so the array here can be released
        // afterwards.
        if (nFound == 1) {
            pResult = ppFound[0];
        } else if (nFound > 1) {
            pResult = new CQMultiFileFind(ppFound, nFound);
            if (!pResult)
                for (int i = 0; i < nFound; ++i)
                    delete ppFound[i];
        }
        if (ppFound != apInline)
            QFree(ppFound);
        if (pResult)
            return pResult;
    }
    m_iLastError = QFILE_ERROR_NOT_FOUND;
    return nullptr;
}

bool CQFiles::Exists(const char* pszPath)
{
    if (!pszPath || !*pszPath)
        return false;
    char cLast = pszPath[strlen(pszPath) - 1];
    if (cLast == '/' || cLast == '\\') {
        TText pattern(pszPath);
        pattern += "*";
        CQFileFind* pFind = FindFirst(pattern.c_str());
        delete pFind;
        return pFind != nullptr;
    }
    CQFile* pFile = Open(pszPath, QFILE_READ, 0);
    delete pFile;
    return pFile != nullptr;
}

bool CQFiles::Copy(const char* pszSource, const char* pszDestination)
{
    CQFile* pSource = Open(pszSource, QFILE_READ, 0);
    if (!pSource)
        return false;
    CQFile* pDest = Open(pszDestination, QFILE_OPEN_ALWAYS, 0);
    if (!pDest) {
        delete pSource;
        return false;
    }
    // Emptying the destination would destroy a source that is the same file.
    const CQWinFile* pDiskSource = CQWinFile::DynamicCast(pSource);
    const CQWinFile* pDiskDest = CQWinFile::DynamicCast(pDest);
    // Returns without the Delete used for later failures, since that would remove the source.
    if (pDiskSource && pDiskDest && pDiskSource->IsSameFile(*pDiskDest)) {
        delete pSource;
        delete pDest;
        return false;
    }
    // The destination was opened with its old content; setting the end at position 0 empties it,
    // so no old tail remains when the new content is shorter.
    bool bOk = pDest->Seek(0, QFILE_SEEK_SET) == 0 && pDest->SetEnd();
    void* pBuffer = bOk ? QAlloc(COPY_CHUNK) : nullptr;
    bOk = bOk && pBuffer;
    // Exactly the source's size is copied: a read that stops short of it is
    // a failure, not the end of the file.
    const uint32_t uSize = pSource->GetSize();
    pSource->Seek(0, QFILE_SEEK_SET);
    for (uint32_t uDone = 0; bOk && uDone < uSize;) {
        // A source of 250000 bytes is copied in steps of 100000, 100000 and 50000. An empty source
        // skips the loop and succeeds with an empty destination.
        uint32_t uAsk = uSize - uDone < COPY_CHUNK ? uSize - uDone : static_cast<uint32_t>(COPY_CHUNK);
        uint32_t uRead = 0, uWritten = 0;
        if (!pSource->Read(pBuffer, uAsk, &uRead) || uRead != uAsk ||
            !pDest->Write(pBuffer, uAsk, &uWritten) || uWritten != uAsk)
            bOk = false;
        uDone += uAsk;
    }
    QFree(pBuffer);
    if (bOk) {
        TSystemTime time;
        // Set after the last write, since writing would change the time again. A failure here does
        // not make the copy fail.
        if (pSource->GetTime(&time, QFILE_TIME_LAST_WRITE))
            pDest->SetTime(&time, QFILE_TIME_LAST_WRITE);
    }
    delete pSource;
    delete pDest;
    // Both file objects are deleted before this, so the copy no longer holds the destination when
    // it is removed.
    if (!bOk)
        Delete(pszDestination);
    return bOk;
}

CQString CQFiles::GetContainerRoot(const char* pszPath)
{
    CQFileContainer* pFirst = nullptr;
    TText path = SlashText(pszPath);
    if (pszPath && MatchContainers(path.c_str(), &pFirst, 1) > 0 && pFirst)
        return pFirst->GetRoot();
    return CQString("");
}

bool IsLocalPath(const char* pszPath)
{
    return pszPath && HasPrefixNoCase(pszPath, "LOCAL/");
}

CQString CQFiles::GetDiskPath(const char* pszPath) const
{
    if (!pszPath)
        return CQString("");
    TText path = SlashText(pszPath);
    // Follows redirections by rewriting the path instead of calling the containers. With "SAVE/"
    // redirected to "LOCAL/save/" and "LOCAL/" mounted on the folder "/data/", "SAVE/a" becomes
    // "LOCAL/save/a" and then "/data/save/a". Only the first matching container is looked at in
    // each round, and a loop of redirections runs out of rounds and gives the empty text.
    for (int iDepth = 0; iDepth < TRANS_DEPTH_MAX; ++iDepth) {
        CQFileContainer* pFirst = nullptr;
        int iPrefix = 0;
        if (MatchContainers(path.c_str(), &pFirst, 1, &iPrefix) <= 0 || !pFirst)
            break;
        TText rest = path.substr(static_cast<size_t>(iPrefix));
        if (CQTransContainer::DynamicCast(pFirst)) {
            path = TText(pFirst->GetRoot().GetText()) + rest;
            continue;
        }
        if (CQWinContainer::DynamicCast(pFirst))
            return CQString((TText(pFirst->GetRoot().GetText()) + rest).c_str());
        break;
    }
    return CQString("");
}

CQString CQFiles::ExeFolderFromCommandLine(const char* pszCommandLine)
{
    TText line = SlashText(pszCommandLine);
    // For "C:\Games\q.exe" in quotes followed by arguments, the text up to the closing quote is
    // kept, so slashes in the arguments cannot affect the cut; the result is C:/Games/. Without a
    // closing quote the whole rest is taken.
    if (!line.empty() && line[0] == '"') {
        size_t uClose = line.find('"', 1);
        line = line.substr(1, uClose == TText::npos ? TText::npos : uClose - 1);
    }
    if (!line.empty() && line.back() == '"')
        line.pop_back();
    size_t uSlash = line.rfind('/');
    TText folder;
    if (uSlash != TText::npos) {
        folder = line.substr(0, uSlash);
    } else {
        char szCurrent[4096];
        if (OSGetCurrentFolder(szCurrent, sizeof(szCurrent)))
            folder = SlashText(szCurrent);
        // Trailing slashes are dropped because one is added below; a current folder of "/" becomes
        // empty here and "/" again there.
        while (!folder.empty() && folder.back() == '/')
            folder.pop_back();
    }
    folder += "/";
    return CQString(folder.c_str());
}

CQString GetLocalFolder(int argc, const char* const* argv)
{
    TText folder;
    // Starts at 1 to pass over the program's name and stops one early so that a value can follow.
    // The first option with a non-empty value wins.
    for (int i = 1; argv && i + 1 < argc; ++i) {
        if (argv[i] && strcmp(argv[i], "-local_dir") == 0 && argv[i + 1] && argv[i + 1][0]) {
            folder = SlashText(argv[i + 1]);
            break;
        }
    }
    if (folder.empty()) {
        char szData[4096];
        if (!OSGetUserDataFolder(szData, sizeof(szData)))
            return CQString("");
        folder = szData;
        if (folder.back() != '/')
            folder.push_back('/');
        folder += "quandor";
    }
    if (folder.back() != '/')
        folder.push_back('/');
    return CQString(folder.c_str());
}

//----------------------------------------------------------------------------
// CQTransContainer

namespace
{
// Counts the nested CQTransContainer calls of one thread; a shared count would let redirections on
// other threads use up the limit.
thread_local int t_iTransDepth = 0;

struct TTransDepth
{
    bool bOk;
    // The count goes up even when the call is refused, and the destructor takes it down again in
    // either case, so it returns to 0 once the outermost call ends. A mount that leads back to
    // itself is refused at the 17th nested call.
    TTransDepth() : bOk(++t_iTransDepth <= TRANS_DEPTH_MAX) {}
    ~TTransDepth() { --t_iTransDepth; }
};
}

CQTransContainer::CQTransContainer(const char* pszPrefix, const char* pszTarget) : CQFileContainer(pszPrefix)
{
    TText target = SlashText(pszTarget);
    // The relative path is appended directly to the target, so "LOCAL/save" must become
    // "LOCAL/save/" for "a.txt" to give "LOCAL/save/a.txt".
    if (target.empty() || target.back() != '/')
        target.push_back('/');
    m_strTarget = target.c_str();
}

CQTransContainer::~CQTransContainer() = default;

CQFile* CQTransContainer::Open(const char* pszPath, uint32_t uMode, uint32_t uShare)
{
    TTransDepth depth;
    if (!depth.bOk || !g_Files || !pszPath)
        return nullptr;
    TText path(m_strTarget.GetText());
    path += pszPath;
    return g_Files->Open(path.c_str(), uMode, uShare);
}

bool CQTransContainer::Delete(const char* pszPath)
{
    TTransDepth depth;
    if (!depth.bOk || !g_Files || !pszPath)
        return false;
    TText path(m_strTarget.GetText());
    path += pszPath;
    return g_Files->Delete(path.c_str());
}

bool CQTransContainer::Rename(const char* pszPath, const char* pszNewName)
{
    TTransDepth depth;
    if (!depth.bOk || !g_Files || !pszPath)
        return false;
    TText path(m_strTarget.GetText());
    path += pszPath;
    // Only the old path gets the target in front; the new name is bare and is passed on unchanged.
    return g_Files->Rename(path.c_str(), pszNewName);
}

bool CQTransContainer::MakeDir(const char* pszPath)
{
    TTransDepth depth;
    if (!depth.bOk || !g_Files || !pszPath)
        return false;
    TText path(m_strTarget.GetText());
    path += pszPath;
    return g_Files->MakeDir(path.c_str());
}

CQFileFind* CQTransContainer::FindFirst(const char* pszPattern)
{
    TTransDepth depth;
    if (!depth.bOk || !g_Files || !pszPattern)
        return nullptr;
    TText path(m_strTarget.GetText());
    path += pszPattern;
    return g_Files->FindFirst(path.c_str());
}

CQString CQTransContainer::GetRoot()
{
    return m_strTarget;
}

int CQTransContainer::GetPriority()
{
    // AddContainer sorts ascending, so a redirection is searched before containers of the same
    // prefix with a positive priority.
    return 0;
}

//----------------------------------------------------------------------------
// CQMultiFileFind

struct TSeenPaths
{
    std::set<TText, std::less<TText>, CQSTLAllocator<TText>> paths;
};

CQMultiFileFind::CQMultiFileFind(CQFileFind** ppSearches, int nSearches)
    : m_ppSearches(nullptr), m_nSearches(0), m_iCurrent(0), m_pSeen(nullptr)
{
    if (nSearches > 0) {
        m_ppSearches = static_cast<CQFileFind**>(QAlloc(sizeof(CQFileFind*) * static_cast<size_t>(nSearches)));
        if (m_ppSearches) {
            memcpy(m_ppSearches, ppSearches, sizeof(CQFileFind*) * static_cast<size_t>(nSearches));
            m_nSearches = nSearches;
            m_Data = ppSearches[0]->GetFindData();
        } else {
            // Ownership was already taken, so the searches are deleted here. The count stays 0,
            // and Next then reports the end at once.
            for (int i = 0; i < nSearches; ++i)
                delete ppSearches[i];
        }
    }
    m_pSeen = new (QAllocObject(sizeof(TSeenPaths), alignof(TSeenPaths))) TSeenPaths;
}

CQMultiFileFind::~CQMultiFileFind()
{
    for (int i = 0; i < m_nSearches; ++i)
        delete m_ppSearches[i];
    QFree(m_ppSearches);
    // The set was built by placement new, so its destructor is called by hand before the memory is
    // returned.
    m_pSeen->~TSeenPaths();
    QFreeObject(m_pSeen);
}

bool CQMultiFileFind::Next()
{
    // Runs the searches one after the other and never goes back to a finished one. A duplicate
    // only skips to the next result of the same search: after "Data/A.txt" from the first,
    // "data/a.txt" from the second is passed over, so the earlier container's entry is the one
    // reported.
    while (m_iCurrent < m_nSearches) {
        CQFileFind* pSearch = m_ppSearches[m_iCurrent];
        if (!pSearch->Next()) {
            ++m_iCurrent;
            continue;
        }
        TText path(pSearch->GetPath());
        for (char& c : path)
            c = LowerChar(c);
        if (!m_pSeen->paths.insert(std::move(path)).second)
            continue;
        m_Data = pSearch->GetFindData();
        return true;
    }
    return false;
}

QCLASS_REGISTER(CQFiles, CQObject)
QCLASS_REGISTER_ABSTRACT(CQTransContainer, CQFileContainer)
QCLASS_REGISTER_ABSTRACT(CQMultiFileFind, CQFileFind)
