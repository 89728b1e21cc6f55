/*
 * Opens for reading compare the primary's file with its copy, refresh a stale copy through g_Files
 * and hand out one of the two files. Changes of the tree are passed to both containers in an order
 * that differs by operation, and searches run on the primary with their paths rewritten. The
 * primary's file stays open until a copy has been opened in its place, so there is a file to fall
 * back on at each step.
 */
#include "library/foundation/CQShadowContainer.h"

#include <cstring>

#include "library/foundation/CQFiles.h"

namespace
{
const char* const SHADOW_PREFIX = "SHADATA/";

// The text with its first uSkip characters replaced by the prefix; false when
// it does not fit a path field.
bool MovePrefix(char* pszField, const char* pszPrefix, const char* pszText, size_t uSkip)
{
    // A skip beyond the end is cut to the text's length, leaving the prefix alone. With a skip of
    // 5, "DATA/a.txt" becomes "SHADATA/a.txt".
    const size_t uText = strlen(pszText);
    const char* pszRest = pszText + (uSkip < uText ? uSkip : uText);
    const size_t uPrefix = strlen(pszPrefix), uRest = strlen(pszRest);
    // Equality fails too, because the terminator needs the last place. The test comes before the
    // first write, so a refused text leaves the field untouched.
    if (uPrefix + uRest >= QFILE_MAX_PATH)
        return false;
    memcpy(pszField, pszPrefix, uPrefix);
    memcpy(pszField + uPrefix, pszRest, uRest + 1);
    return true;
}
} // namespace

bool FileTimeEqual(const TSystemTime& a, const TSystemTime& b)
{
    return PackDateTime(a) == PackDateTime(b);
}

CQShadowContainer::CQShadowContainer(CQFileContainer* pPrimary, CQFileContainer* pShadow)
    : CQFileContainer(SHADOW_PREFIX), m_pPrimary(pPrimary), m_pShadow(pShadow)
{
}

CQShadowContainer::~CQShadowContainer() = default;

CQFile* CQShadowContainer::Open(const char* pszPath, uint32_t uMode, uint32_t uShare)
{
    if (!m_pPrimary)
        return nullptr;
    // Opened even when the copy will be served: it proves that the file exists and supplies the
    // time and size to compare. The caller owns whichever file is returned, and the other is
    // deleted here.
    CQFile* pPrimary = m_pPrimary->Open(pszPath, uMode, uShare);
    if (!pPrimary)
        return nullptr;
    if (uMode & (QFILE_WRITE | QFILE_CREATE_NEW | QFILE_OPEN_ALWAYS | QFILE_CREATE_ALWAYS))
        return pPrimary;
    TSystemTime primaryTime;
    // Without a shadow or a readable time there is nothing to judge a copy by, so the primary's
    // file is served.
    if (!m_pShadow || !pPrimary->GetTime(&primaryTime, QFILE_TIME_LAST_WRITE))
        return pPrimary;

    if (CQFile* pCopy = m_pShadow->Open(pszPath, uMode, uShare))
    {
        TSystemTime copyTime;
        if (!pCopy->GetTime(&copyTime, QFILE_TIME_LAST_WRITE))
        {
            delete pCopy;
            return pPrimary;
        }
        // Both must agree: a file rewritten with the same time but another length still counts as
        // changed.
        if (FileTimeEqual(primaryTime, copyTime) && pPrimary->GetSize() == pCopy->GetSize())
        {
            delete pPrimary;
            return pCopy;
        }
        // The stale copy is closed before UpdateCopy writes over the same path.
        delete pCopy;
    }

    if (!UpdateCopy(pszPath))
        return pPrimary;
    // The refreshed copy is taken without a second comparison; if it cannot be opened, the
    // primary's file still can be returned.
    if (CQFile* pCopy = m_pShadow->Open(pszPath, uMode, uShare))
    {
        delete pPrimary;
        return pCopy;
    }
    return pPrimary;
}

bool CQShadowContainer::UpdateCopy(const char* pszPath)
{
    if (!g_Files || !m_pPrimary || !m_pShadow || !pszPath)
        return false;
    const CQString strFolder = PathGetFolder(pszPath);
    // Grows by one level per round. For the folder "maps/a/" the calls make "maps/" and then
    // "maps/a/" under the shadow's prefix.
    CQString strMade = m_pShadow->GetPrefix();
    const char* pszFolder = strFolder.GetText();
    while (*pszFolder)
    {
        // '\\' separates like '/'.
        const char* pszEnd = pszFolder;
        while (*pszEnd && *pszEnd != '/' && *pszEnd != '\\')
            ++pszEnd;
        const CQString segment = CQString::FromBuffer(pszFolder, static_cast<int>(pszEnd - pszFolder));
        // Empty pieces and drive letters make no folder.
        if (!segment.IsEmpty() && segment.GetText()[1] != ':')
        {
            strMade.AppendString(segment);
            strMade.Append("/");
            // The result is not looked at, so a level that cannot be made does not end the loop;
            // the copy at the end decides success.
            g_Files->MakeDir(strMade.GetText());
        }
        // Steps over the separator, but stays on the terminator so that the loop ends.
        pszFolder = *pszEnd ? pszEnd + 1 : pszEnd;
    }
    CQString strSource = CQString::ConcatText(m_pPrimary->GetPrefix(), pszPath);
    CQString strTarget = CQString::ConcatText(m_pShadow->GetPrefix(), pszPath);
    return g_Files->Copy(strSource.GetText(), strTarget.GetText());
}

bool CQShadowContainer::Delete(const char* pszPath)
{
    // The shadow's answer decides the result; what the primary then reports does not change it.
    if (!m_pShadow || !m_pShadow->Delete(pszPath))
        return false;
    if (m_pPrimary)
        m_pPrimary->Delete(pszPath);
    return true;
}

bool CQShadowContainer::MakeDir(const char* pszPath)
{
    if (!m_pShadow || !m_pShadow->MakeDir(pszPath))
        return false;
    if (m_pPrimary)
        m_pPrimary->MakeDir(pszPath);
    return true;
}

bool CQShadowContainer::Rename(const char* pszPath, const char* pszNewName)
{
    if (!m_pPrimary || !pszPath || !m_pPrimary->Rename(pszPath, pszNewName))
        return false;
    if (m_pShadow)
    {
        // A leftover copy under either name could match a later file in time and size, and Open
        // would then serve the wrong bytes.
        m_pShadow->Delete(pszPath);
        // The new name is joined to the folder of the old path, so it is a bare name and not a
        // path.
        const CQString strNewPath = CQString::ConcatText(PathGetFolder(pszPath), pszNewName);
        m_pShadow->Delete(strNewPath.GetText());
    }
    return true;
}

CQFileFind* CQShadowContainer::FindFirst(const char* pszPattern)
{
    CQFileFind* pSearch = m_pPrimary ? m_pPrimary->FindFirst(pszPattern) : nullptr;
    if (!pSearch)
        return nullptr;
    // The new search takes over pSearch and keeps a plain pointer to this container, which must
    // therefore outlive it.
    return new CShadowFileFind(this, pSearch);
}

CQString CQShadowContainer::GetRoot()
{
    return m_pPrimary ? m_pPrimary->GetRoot() : CQString(SHADOW_PREFIX);
}

int CQShadowContainer::GetPriority()
{
    return 0;
}

CShadowFileFind::CShadowFileFind(CQShadowContainer* pContainer, CQFileFind* pPrimarySearch)
    : m_pContainer(pContainer), m_pPrimarySearch(pPrimarySearch)
{
}

CShadowFileFind::~CShadowFileFind()
{
    delete m_pPrimarySearch;
}

bool CShadowFileFind::Next()
{
    if (!m_pPrimarySearch)
        return false;
    // FindFirst creates a search only when there is a primary, so the pointer is used without a
    // test.
    const size_t uSkip = static_cast<size_t>(m_pContainer->GetPrimary()->GetPrefix().GetLength());
    const char* pszPrefix = m_pContainer->GetPrefix().GetText();
    while (m_pPrimarySearch->Next())
    {
        const TFileFindData& from = m_pPrimarySearch->GetFindData();
        // Built in locals first, so an entry that is passed over leaves m_Data with the previous
        // result.
        char szFolder[QFILE_MAX_PATH], szPath[QFILE_MAX_PATH];
        if (!MovePrefix(szFolder, pszPrefix, from.m_szFolder, uSkip) ||
            !MovePrefix(szPath, pszPrefix, from.m_szPath, uSkip))
            continue;
        memcpy(m_Data.m_szFolder, szFolder, sizeof(szFolder));
        memcpy(m_Data.m_szPath, szPath, sizeof(szPath));
        memcpy(m_Data.m_szName, from.m_szName, sizeof(m_Data.m_szName));
        m_Data.m_uAttributes = from.m_uAttributes;
        m_Data.m_uSize = from.m_uSize;
        m_Data.m_CreationTime = from.m_CreationTime;
        m_Data.m_LastWriteTime = from.m_LastWriteTime;
        m_Data.m_LastAccessTime = from.m_LastAccessTime;
        m_Data.m_iExtensionPos = from.m_iExtensionPos;
        return true;
    }
    return false;
}

QCLASS_REGISTER_ABSTRACT(CQShadowContainer, CQFileContainer)
QCLASS_REGISTER_ABSTRACT(CShadowFileFind, CQFileFind)
