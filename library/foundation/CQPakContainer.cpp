/*
 * Mounts a pak archive read-only: the constructor parses the whole directory into a tree of
 * TPakDirEntry nodes, and later opens and searches walk that tree in memory. An open file is a
 * tree node plus its own position; a read seeks the shared archive file to entry offset plus
 * position, which is why seek and read run under one process-wide lock. Open files and searches
 * hold bare pointers into the tree, so the container must outlive them. The same nodes, grown by
 * AddPath and stored by Write, serve the creation of archives, so the field order in
 * SerializeEntry and in TPakDirEntry::Read must stay the same.
 */
#include "library/foundation/CQPakContainer.h"

#include <cstring>
#include <vector>

#include "library/foundation/CQLog.h"
#include "platform/os/OSCritSection.h"

OSCriticalSection& GetPakLock()
{
    // Built on the first call, so code that runs before this file's own statics are set up still
    // gets a constructed lock.
    static OSCriticalSection s_Lock;
    return s_Lock;
}

namespace
{
// Created during start-up, before any archive is mounted.
OSCriticalSection& s_rPakLockAtStartup = GetPakLock();

// Folds ASCII letters only and ignores the locale; other bytes, such as those of accented letters,
// must match exactly.
char FoldChar(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The name equals the n bytes at pText without regard to case.
bool NameEqualsNoCase(const char* pszName, const char* pText, size_t n)
{
    for (size_t i = 0; i < n; ++i)
    {
        // The test for the terminator keeps the loop from running past the end of a name shorter
        // than n; pText itself needs no terminator.
        if (pszName[i] == '\0' || FoldChar(pszName[i]) != FoldChar(pText[i]))
            return false;
    }
    // The name must end here too: "data" against the three bytes "dat" passes the loop but has 'a'
    // at index 3, so it is no match.
    return pszName[n] == '\0';
}

// Seek takes a signed 32-bit offset; positions past 2 GB take two steps.
bool SeekAbsolute(CQFile* pFile, uint32_t uPosition)
{
    const uint32_t uStep = 0x7FFFFFFF;
    // The position that Seek returns is compared with the wanted one, so a seek that stopped
    // elsewhere counts as a failure.
    if (uPosition <= uStep)
        return pFile->Seek(static_cast<int32_t>(uPosition), QFILE_SEEK_SET) == uPosition;
    // For 0x90000000 the first step goes to 0x7FFFFFFF and the second moves on by 0x10000001.
    pFile->Seek(static_cast<int32_t>(uStep), QFILE_SEEK_SET);
    return pFile->Seek(static_cast<int32_t>(uPosition - uStep), QFILE_SEEK_CUR) == uPosition;
}

using TByteVector = std::vector<uint8_t, CQSTLAllocator<uint8_t>>;

void PutBytes(TByteVector& out, const void* pData, size_t uCount)
{
    const uint8_t* p = static_cast<const uint8_t*>(pData);
    out.insert(out.end(), p, p + uCount);
}

// Shifting gives the low byte first whatever the host's byte order: 0x1234 in two bytes becomes 34
// 12.
void PutLE(TByteVector& out, uint64_t uValue, int nBytes)
{
    for (int i = 0; i < nBytes; ++i)
        out.push_back(static_cast<uint8_t>(uValue >> (8 * i)));
}

// Appends the entry and its children; false when a field does not fit.
bool SerializeEntry(const TPakDirEntry& entry, TByteVector& out, int& nEntries)
{
    // Both values go out as 16-bit fields, so they are checked before the first byte is added; a
    // larger one would be cut silently and the reader would lose its place.
    const size_t uNameLength = static_cast<size_t>(entry.m_strName.GetLength());
    if (uNameLength > PAK_MAX_NAME_LENGTH || entry.m_uChildCount > PAK_MAX_CHILDREN)
        return false;
    // Name length, attributes, size, date-time, offset and child count take 2 + 4 + 4 + 8 + 4 + 2
    // = 24 bytes, which is PAK_ENTRY_FIXED_SIZE. A change here needs the same change in
    // TPakDirEntry::Read.
    PutLE(out, uNameLength, 2);
    PutBytes(out, entry.m_strName.GetText(), uNameLength);
    PutLE(out, entry.m_uAttributes, 4);
    PutLE(out, entry.m_uSize, 4);
    PutLE(out, entry.m_uDateTime, 8);
    PutLE(out, entry.m_uOffset, 4);
    PutLE(out, entry.m_uChildCount, 2);
    ++nEntries;
    // An entry is followed by its first child with that child's whole subtree, then by the next
    // child. The child count alone therefore tells the reader where a folder ends.
    for (const TPakDirEntry* pChild = entry.m_pFirstChild; pChild; pChild = pChild->m_pNextSibling)
    {
        if (!SerializeEntry(*pChild, out, nEntries))
            return false;
    }
    return true;
}
} // namespace

// The one reader of an archive's header and directory: every read is checked
// against the archive's size before a byte is taken, so a damaged or edited
// archive cannot make the directory reader step outside the file.
class CQPakDirReader
{
public:
    CQPakDirReader(CQFile* pFile, uint32_t uLimit) : m_pFile(pFile), m_uLimit(uLimit) {}

    uint32_t GetLimit() const { return m_uLimit; }
    // Cannot wrap below zero, because SetPosition and ReadBytes keep m_uPosition at or below
    // m_uLimit.
    uint32_t Remaining() const { return m_uLimit - m_uPosition; }
    const char* GetError() const { return m_pszError; }

    // False (with the reason kept) once anything failed.
    bool Fail(const char* pszReason)
    {
        // The first reason wins, so the log names the cause and not a later failure that followed
        // from it.
        if (!m_pszError)
            m_pszError = pszReason;
        return false;
    }

    bool SetPosition(uint32_t uPosition)
    {
        // A position equal to the limit is accepted; nothing remains there, so the next read of a
        // byte fails.
        if (uPosition > m_uLimit)
            return Fail("offset outside the archive");
        m_uPosition = uPosition;
        // An empty buffer makes the next ReadBytes fetch from the new position.
        m_uBufferLength = 0;
        return true;
    }

    bool ReadBytes(void* pOut, uint32_t uCount)
    {
        // An error is final: after it no read succeeds, even one that would fit.
        if (m_pszError)
            return false;
        // Comparing with the bytes left avoids adding position and count, a sum that could wrap in
        // 32 bits.
        if (uCount > Remaining())
            return Fail("directory runs past the end of the archive");
        uint8_t* pDest = static_cast<uint8_t*>(pOut);
        while (uCount > 0)
        {
            // Refills when the position lies outside the buffered window, which is also the case
            // while the buffer is empty.
            if (m_uPosition < m_uBufferStart || m_uPosition >= m_uBufferStart + m_uBufferLength)
            {
                if (!Fill())
                    return false;
            }
            // A request larger than the buffered rest is served in pieces: 5000 bytes from an
            // empty buffer, with enough archive left, come as 4096 and then 904.
            const uint32_t uAt = m_uPosition - m_uBufferStart;
            uint32_t uTake = m_uBufferLength - uAt;
            if (uTake > uCount)
                uTake = uCount;
            memcpy(pDest, m_abBuffer + uAt, uTake);
            pDest += uTake;
            m_uPosition += uTake;
            uCount -= uTake;
        }
        return true;
    }

    bool ReadU16(uint16_t& uValue) { return ReadLE(&uValue, 2); }
    bool ReadU32(uint32_t& uValue) { return ReadLE(&uValue, 4); }
    bool ReadU64(uint64_t& uValue) { return ReadLE(&uValue, 8); }

private:
    // Leaves *pValue untouched when the bytes cannot be read. nBytes must not exceed the eight
    // bytes of the local array.
    template <class T>
    bool ReadLE(T* pValue, int nBytes)
    {
        uint8_t ab[8];
        if (!ReadBytes(ab, static_cast<uint32_t>(nBytes)))
            return false;
        T v = 0;
        // Starts with the highest byte: 34 12 gives 0x12 first and then 0x1234, the reverse of
        // PutLE.
        for (int i = nBytes - 1; i >= 0; --i)
            v = static_cast<T>((v << 8) | ab[i]);
        *pValue = v;
        return true;
    }

    // Called by ReadBytes only while bytes are still wanted and within the limit, so the count is
    // never zero here.
    bool Fill()
    {
        uint32_t uCount = Remaining();
        if (uCount > sizeof(m_abBuffer))
            uCount = sizeof(m_abBuffer);
        uint32_t uRead = 0;
        // Seeks each time, so the reader does not depend on where the file was left. The count is
        // already cut to what the archive should hold, so a short read is an error and not a
        // normal end of file.
        if (!SeekAbsolute(m_pFile, m_uPosition) || !m_pFile->Read(m_abBuffer, uCount, &uRead) || uRead != uCount)
        {
            m_uBufferLength = 0;
            return Fail("archive file could not be read");
        }
        m_uBufferStart = m_uPosition;
        m_uBufferLength = uCount;
        return true;
    }

    // Borrowed; the container keeps ownership and frees the file itself.
    CQFile* m_pFile;
    uint32_t m_uLimit;
    uint32_t m_uPosition = 0;
    // The buffer holds the archive bytes from m_uBufferStart up to, but not including,
    // m_uBufferStart + m_uBufferLength.
    uint32_t m_uBufferStart = 0;
    uint32_t m_uBufferLength = 0;
    // Null until the first failure. Only the pointer is kept, so the text must outlive the reader;
    // the callers here pass literals.
    const char* m_pszError = nullptr;
    uint8_t m_abBuffer[4096];
};

// ---------------------------------------------------------------------------
// TPakDirEntry

TPakDirEntry::TPakDirEntry(const char* pszName, TPakDirEntry* pParent, uint32_t uAttributes)
    : m_strName(pszName), m_uAttributes(uAttributes), m_pParent(pParent)
{
}

// Recurses once per folder level but loops over siblings, so a folder with many entries does not
// deepen the stack. The node is not unlinked from its parent.
TPakDirEntry::~TPakDirEntry()
{
    TPakDirEntry* pChild = m_pFirstChild;
    while (pChild)
    {
        // The link must be read before the child that holds it is freed.
        TPakDirEntry* pNext = pChild->m_pNextSibling;
        delete pChild;
        pChild = pNext;
    }
}

// Takes ownership. The child must not be in another list, since its sibling link is overwritten.
void TPakDirEntry::AppendChild(TPakDirEntry* pChild)
{
    pChild->m_pParent = this;
    pChild->m_pNextSibling = nullptr;
    // The last-child pointer makes appending independent of the number of children and keeps the
    // directory's order.
    if (m_pLastChild)
        m_pLastChild->m_pNextSibling = pChild;
    else
        m_pFirstChild = pChild;
    m_pLastChild = pChild;
    ++m_uChildCount;
}

// The root has depth 0 and its direct children have depth 1.
uint32_t TPakDirEntry::GetDepth() const
{
    uint32_t uDepth = 0;
    for (const TPakDirEntry* p = m_pParent; p; p = p->m_pParent)
        ++uDepth;
    return uDepth;
}

TPakDirEntry* TPakDirEntry::Find(const char* pszPath)
{
    TPakDirEntry* pEntry = this;
    if (!pszPath)
        return pEntry;
    const char* p = pszPath;
    while (*p)
    {
        const char* pEnd = p;
        while (*pEnd && *pEnd != '/' && *pEnd != '\\')
            ++pEnd;
        const char* pBegin = p;
        const char* pStop = pEnd;
        // Trimming only moves two pointers within the caller's text, so no segment is copied: "
        // Data / a.txt" is looked up as "Data" and then "a.txt".
        while (pBegin < pStop && IsBlank(*pBegin))
            ++pBegin;
        while (pStop > pBegin && IsBlank(pStop[-1]))
            --pStop;
        const size_t n = static_cast<size_t>(pStop - pBegin);

        // An empty segment is an absolute path or a doubled separator.
        if (n == 0)
            return nullptr;
        // The step up starts from the entry reached so far, so "a/../b" needs an existing "a" even
        // though the result lies beside it.
        if (n == 2 && pBegin[0] == '.' && pBegin[1] == '.')
        {
            // Refused at the root: nothing lies outside the archive.
            pEntry = pEntry->m_pParent;
            if (!pEntry)
                return nullptr;
        }
        else if (!(n == 1 && pBegin[0] == '.'))
        {
            TPakDirEntry* pChild = pEntry->m_pFirstChild;
            // Names that differ only in case can both be in an archive, because AddPath compares
            // exactly; the first in directory order is found.
            while (pChild && !NameEqualsNoCase(pChild->m_strName.GetText(), pBegin, n))
                pChild = pChild->m_pNextSibling;
            if (!pChild)
                return nullptr;
            pEntry = pChild;
        }
        if (!*pEnd)
            break;
        // After a trailing separator the text ends and the loop stops, so "a/" gives the same
        // entry as "a", while "/a" and "a//b" meet an empty segment and fail.
        p = pEnd + 1;
    }
    return pEntry;
}

// Stricter than Find: case counts, blanks are kept, and a backslash is an ordinary character, so
// callers must turn separators into '/' first. When a later segment fails, folders already created
// for the earlier ones stay in the tree.
TPakDirEntry* TPakDirEntry::AddPath(const char* pszPath)
{
    TPakDirEntry* pEntry = this;
    if (!pszPath)
        return pEntry;
    // Counted from the root and not from this entry, because the depth limit applies to the whole
    // tree.
    uint32_t uDepth = GetDepth();
    const char* p = pszPath;
    while (*p)
    {
        const char* pEnd = strchr(p, '/');
        if (!pEnd)
            pEnd = p + strlen(p);
        const size_t n = static_cast<size_t>(pEnd - p);
        if (n > 0)
        {
            if (n > PAK_MAX_NAME_LENGTH)
                return nullptr;
            TPakDirEntry* pChild = pEntry->m_pFirstChild;
            // Equal first n characters mean the child's name has at least n, so looking at index n
            // stays within it.
            while (pChild && !(strncmp(pChild->m_strName.GetText(), p, n) == 0 && pChild->m_strName.GetText()[n] == '\0'))
                pChild = pChild->m_pNextSibling;
            if (!pChild)
            {
                // The limits apply only when a node would be created. A parent at depth 128 gets
                // no child, which matches the check in Read, so a tree grown here is not refused
                // for its depth.
                if (pEntry->m_uChildCount >= PAK_MAX_CHILDREN || uDepth >= PAK_MAX_DEPTH)
                    return nullptr;
                CQString strName = CQString::FromBuffer(p, static_cast<int>(n));
                // New nodes start as folders; a caller that adds a file sets the attributes of the
                // last one afterwards.
                pChild = new TPakDirEntry(strName.GetText(), pEntry, QFILE_ATTRIBUTE_DIRECTORY);
                if (!pChild)
                    return nullptr;
                pEntry->AppendChild(pChild);
            }
            pEntry = pChild;
            ++uDepth;
        }
        if (!*pEnd)
            break;
        p = pEnd + 1;
    }
    return pEntry;
}

int TPakDirEntry::Write(CQFile* pFile) const
{
    TByteVector bytes;
    int nEntries = 0;
    // The whole directory is built in memory first, so a tree that does not fit the format leaves
    // the file untouched.
    if (!pFile || !SerializeEntry(*this, bytes, nEntries) || bytes.size() > 0xFFFFFFFFu)
        return 0;
    uint32_t uWritten = 0;
    if (!pFile->Write(bytes.data(), static_cast<uint32_t>(bytes.size()), &uWritten))
        return 0;
    // The count includes this entry itself: a root with one file gives 2.
    return nEntries;
}

bool TPakDirEntry::Read(CQPakDirReader& reader, uint32_t uDepth)
{
    uint16_t uNameLength = 0;
    if (!reader.ReadU16(uNameLength))
        return false;
    // Checked before any allocation, so a wrong length cannot ask for more memory than the archive
    // has bytes left.
    if (uNameLength > reader.Remaining())
        return reader.Fail("name runs past the end of the archive");
    char szShort[256];
    char* pName = szShort;
    // Names up to 255 bytes use the stack buffer; longer ones go to the heap.
    if (uNameLength >= sizeof(szShort))
    {
        pName = static_cast<char*>(QAlloc(uNameLength + 1u));
        if (!pName)
            return reader.Fail("out of memory");
    }
    const bool bName = reader.ReadBytes(pName, uNameLength);
    if (bName)
        m_strName = CQString::FromBuffer(pName, uNameLength);
    // Freed before the result is looked at, so a failed read does not leak the buffer.
    if (pName != szShort)
        QFree(pName);
    if (!bName)
        return false;

    // Kept in a local because AppendChild raises m_uChildCount itself; reading into the member
    // would count the children twice.
    uint16_t uChildren = 0;
    if (!reader.ReadU32(m_uAttributes) || !reader.ReadU32(m_uSize) || !reader.ReadU64(m_uDateTime) ||
        !reader.ReadU32(m_uOffset) || !reader.ReadU16(uChildren))
        return false;

    // The data must lie inside the archive, or a read of the entry would
    // reach past its end.
    if (static_cast<uint64_t>(m_uOffset) + m_uSize > reader.GetLimit())
        return reader.Fail("entry data outside the archive");
    // Each child needs at least a fixed-size record: this bounds the work a
    // forged count can cause.
    if (static_cast<uint64_t>(uChildren) * PAK_ENTRY_FIXED_SIZE > reader.Remaining())
        return reader.Fail("more entries than the directory can hold");
    // Also bounds the recursion below, and with it the stack that an archive can use up.
    if (uChildren > 0 && uDepth >= PAK_MAX_DEPTH)
        return reader.Fail("folders nested too deeply");

    for (uint32_t i = 0; i < uChildren; ++i)
    {
        TPakDirEntry* pChild = new TPakDirEntry(nullptr, this, 0);
        if (!pChild)
            return reader.Fail("out of memory");
        // Linked in before it is read, so a child that fails halfway already belongs to the tree
        // and is freed with the root.
        AppendChild(pChild);
        if (!pChild->Read(reader, uDepth + 1))
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// CQPakContainer

CQPakContainer::CQPakContainer(const char* pszPrefix, CQFile* pArchive)
    : CQFileContainer(pszPrefix), m_pRoot(nullptr), m_pArchive(pArchive)
{
    if (!m_pArchive)
        return;
    // A failed read can leave a half-built tree in m_pRoot. Clearing it matters beyond the memory,
    // since IsValid, Open and FindFirst judge the container by this pointer.
    if (!ReadDirectory())
    {
        delete m_pRoot;
        m_pRoot = nullptr;
        delete m_pArchive;
        m_pArchive = nullptr;
    }
}

bool CQPakContainer::ReadDirectory()
{
    // The size is taken once and stays the limit for the header, the directory and the data range
    // of the entries.
    CQPakDirReader reader(m_pArchive, m_pArchive->GetSize());
    uint8_t abHeader[PAK_HEADER_SIZE];
    uint32_t uMagic = 0;
    uint32_t uDirectory = 0;
    bool bOk = false;
    // Tested apart from ReadBytes to log a more exact reason for a file that is too short.
    if (reader.Remaining() < PAK_HEADER_SIZE)
        reader.Fail("shorter than the archive header");
    else if (reader.ReadBytes(abHeader, PAK_HEADER_SIZE))
    {
        // Only the first eight header bytes are used: the magic and the directory offset, both low
        // byte first.
        uMagic = static_cast<uint32_t>(abHeader[0]) | static_cast<uint32_t>(abHeader[1]) << 8 |
                 static_cast<uint32_t>(abHeader[2]) << 16 | static_cast<uint32_t>(abHeader[3]) << 24;
        uDirectory = static_cast<uint32_t>(abHeader[4]) | static_cast<uint32_t>(abHeader[5]) << 8 |
                     static_cast<uint32_t>(abHeader[6]) << 16 | static_cast<uint32_t>(abHeader[7]) << 24;
        if (uMagic != PAK_MAGIC)
            reader.Fail("not a pak archive (wrong magic)");
        else if (uDirectory < PAK_HEADER_SIZE ||
                 static_cast<uint64_t>(uDirectory) + PAK_ENTRY_FIXED_SIZE > reader.GetLimit())
            reader.Fail("directory offset outside the archive");
        else if (reader.SetPosition(uDirectory))
        {
            m_pRoot = new TPakDirEntry(nullptr, nullptr, QFILE_ATTRIBUTE_DIRECTORY);
            if (!m_pRoot)
                reader.Fail("out of memory");
            else
                bOk = m_pRoot->Read(reader, 0);
        }
    }
    // Logged here because the constructor deletes the archive file, and its name with it, right
    // after a failure.
    if (!bOk)
        LogPrintf("WARN", "pak archive '%s' refused: %s\r\n", m_pArchive->GetName(),
                  reader.GetError() ? reader.GetError() : "unreadable");
    return bOk;
}

CQPakContainer::~CQPakContainer()
{
    delete m_pRoot;
    delete m_pArchive;
}

CQFile* CQPakContainer::Open(const char* pszPath, uint32_t, uint32_t)
{
    if (!m_pRoot)
        return nullptr;
    OSLock lock(GetPakLock());
    TPakDirEntry* pEntry = m_pRoot->Find(pszPath);
    if (!pEntry)
        return nullptr;
    // A new object per call, so one entry can be open several times with independent positions. It
    // borrows the entry and the container.
    return new CQPakFile(pszPath, this, pEntry);
}

bool CQPakContainer::Delete(const char*)
{
    return false;
}

bool CQPakContainer::Rename(const char*, const char*)
{
    return false;
}

bool CQPakContainer::MakeDir(const char*)
{
    return false;
}

CQFileFind* CQPakContainer::FindFirst(const char* pszPattern)
{
    if (!m_pRoot)
        return nullptr;
    OSLock lock(GetPakLock());
    // Only the folder part is looked up in the tree; the name part may hold a wildcard and is left
    // to CQPakFileFind.
    const CQString strFolder = PathGetFolder(pszPattern);
    TPakDirEntry* pEntry = m_pRoot->Find(strFolder.GetText());
    if (!pEntry)
        return nullptr;
    // The search stands before the first entry, so Next must be called before its data is used. A
    // folder without matches still gives a search; null means that the folder was not found.
    return new CQPakFileFind(pEntry, pszPattern, m_strPrefix.GetText());
}

CQString CQPakContainer::GetRoot()
{
    return CQString(m_pArchive ? m_pArchive->GetName() : "");
}

int CQPakContainer::GetPriority()
{
    return 0;
}

// ---------------------------------------------------------------------------
// CQPakFile

CQPakFile::CQPakFile(const char* pszName, CQPakContainer* pContainer, TPakDirEntry* pEntry)
    : CQFile(pszName, pContainer), m_pEntry(pEntry), m_uPosition(0)
{
}

CQPakFile::~CQPakFile() = default;

CQFile* CQPakFile::GetArchive() const
{
    // The cast holds because the constructor accepts only a CQPakContainer.
    return static_cast<CQPakContainer*>(m_pContainer)->GetArchive();
}

bool CQPakFile::Read(void* pBuffer, uint32_t uCount, uint32_t* puRead)
{
    OSLock lock(GetPakLock());
    // The comparison keeps the unsigned subtraction from wrapping. With size 100, position 90 and
    // a request for 50, the count is cut to 10 and the call succeeds once those 10 arrive.
    const uint32_t uLeft = m_uPosition < m_pEntry->m_uSize ? m_pEntry->m_uSize - m_uPosition : 0;
    if (uCount > uLeft)
        uCount = uLeft;
    if (puRead)
        *puRead = uCount;
    if (uCount == 0)
        return false;
    CQFile* pArchive = GetArchive();
    uint32_t uRead = 0;
    // This sum cannot wrap, since the directory reader accepted the entry only with offset plus
    // size inside the archive and the position stays within the size.
    if (pArchive && SeekAbsolute(pArchive, m_pEntry->m_uOffset + m_uPosition))
        pArchive->Read(pBuffer, uCount, &uRead);
    if (uRead > uCount)
        uRead = uCount;
    // Moves by the bytes delivered, not those asked for, so Tell stays right after a short read.
    m_uPosition += uRead;
    if (puRead)
        *puRead = uRead;
    // A short read means the archive changed under the mount: not a success.
    return uRead == uCount;
}

bool CQPakFile::Write(const void*, uint32_t, uint32_t* puWritten)
{
    if (puWritten)
        *puWritten = 0;
    return false;
}

bool CQPakFile::SetEnd()
{
    return false;
}

uint32_t CQPakFile::GetSize()
{
    OSLock lock(GetPakLock());
    return m_pEntry->m_uSize;
}

uint32_t CQPakFile::Tell()
{
    OSLock lock(GetPakLock());
    return m_uPosition;
}

uint32_t CQPakFile::Seek(int32_t iOffset, int iOrigin)
{
    OSLock lock(GetPakLock());
    // Signed 64-bit values let the sums go below zero or past the end without wrapping, ready for
    // the clamp.
    const int64_t iSize = m_pEntry->m_uSize;
    int64_t iTarget;
    switch (iOrigin)
    {
    case QFILE_SEEK_SET: iTarget = iOffset; break;
    case QFILE_SEEK_CUR: iTarget = static_cast<int64_t>(m_uPosition) + iOffset; break;
    case QFILE_SEEK_END: iTarget = iSize - iOffset; break;
    // An unknown origin leaves the position as it was.
    default: return m_uPosition;
    }
    // With size 100 and position 30, moving by -50 from the current position gives -20, which
    // becomes 0; an offset of 10 from the end gives 90.
    if (iTarget < 0)
        iTarget = 0;
    else if (iTarget > iSize)
        iTarget = iSize;
    m_uPosition = static_cast<uint32_t>(iTarget);
    return m_uPosition;
}

bool CQPakFile::GetTime(TSystemTime* pTime, int)
{
    if (!pTime)
        return false;
    OSLock lock(GetPakLock());
    UnpackDateTime(m_pEntry->m_uDateTime, pTime);
    return true;
}

bool CQPakFile::SetTime(const TSystemTime*, int)
{
    return false;
}

uint32_t CQPakFile::GetAttributes()
{
    OSLock lock(GetPakLock());
    return m_pEntry->m_uAttributes;
}

void* CQPakFile::Map(bool bWritable)
{
    OSLock lock(GetPakLock());
    CQFile* pArchive = GetArchive();
    char* pView = pArchive ? static_cast<char*>(pArchive->Map(bWritable)) : nullptr;
    // The view covers the archive, not just this entry, so only the first GetSize() bytes from the
    // returned pointer belong to the file.
    return pView ? pView + m_pEntry->m_uOffset : nullptr;
}

void CQPakFile::Unmap()
{
    OSLock lock(GetPakLock());
    // The mapping belongs to the archive file, so its release is passed on there.
    if (CQFile* pArchive = GetArchive())
        pArchive->Unmap();
}

// ---------------------------------------------------------------------------
// CQPakFileFind

CQPakFileFind::CQPakFileFind(TPakDirEntry* pFolder, const char* pszPattern, const char* pszPrefix)
    : m_pFolder(pFolder), m_pCurrent(nullptr), m_bFirst(true)
{
    m_strPattern = PathGetFileName(pszPattern);
    m_strPattern.MakeLower();
    // Without this, "*.*" would be split into an empty head and the tail ".*", and would match
    // only names ending in those two characters.
    if (m_strPattern.Equals("*.*"))
        m_strPattern = "*";
    const int iStar = m_strPattern.Find('*');
    if (!m_strPattern.Equals("*") && iStar >= 0)
    {
        // "map*.dat" gives the head "map" and the tail ".dat". Only the first star is a wildcard;
        // a later one stays in the tail as plain text.
        m_strHead = m_strPattern.Left(iStar);
        m_strTail = m_strPattern.GetText() + iStar + 1;
    }
    m_strFolder = CQString::Concat(CQString(pszPrefix), PathGetFolder(pszPattern));
    CopyPathText(m_Data.m_szPattern, pszPattern ? pszPattern : "");
    CopyPathText(m_Data.m_szFolderText, m_strFolder.GetText());
}

CQPakFileFind::~CQPakFileFind() = default;

bool CQPakFileFind::Accepts(const TPakDirEntry* pEntry) const
{
    if (m_strPattern.Equals("*"))
        return true;
    const char* pszName = pEntry->m_strName.GetText();
    const size_t uName = strlen(pszName);
    const size_t uHead = static_cast<size_t>(m_strHead.GetLength());
    const size_t uTail = static_cast<size_t>(m_strTail.GetLength());
    // The length is tested first, so the comparison stays inside the name; for the tail it also
    // keeps the start pointer from falling before the name. With "map*.dat", "Map01.DAT" passes
    // both tests.
    if (uHead > 0 && (uName < uHead || !NameEqualsNoCase(m_strHead.GetText(), pszName, uHead)))
        return false;
    if (uTail > 0 && (uName < uTail || !NameEqualsNoCase(m_strTail.GetText(), pszName + uName - uTail, uTail)))
        return false;
    return true;
}

bool CQPakFileFind::Next()
{
    for (;;)
    {
        // The flag tells a search not yet started from one that has ended; both have a null
        // m_pCurrent. After the end, further calls keep returning false.
        if (m_bFirst)
            m_pCurrent = m_pFolder ? m_pFolder->m_pFirstChild : nullptr;
        else if (m_pCurrent)
            m_pCurrent = m_pCurrent->m_pNextSibling;
        // Cleared before any continue, so a rejected entry leads on to its sibling and not back to
        // the first child.
        m_bFirst = false;
        if (!m_pCurrent)
            return false;
        if (!Accepts(m_pCurrent))
            continue;
        // A name whose path does not fit the record is passed over.
        if (!SetEntry(m_strFolder.GetText(), m_pCurrent->m_strName.GetText()))
            continue;
        m_Data.m_uAttributes = m_pCurrent->m_uAttributes;
        m_Data.m_uSize = m_pCurrent->m_uSize;
        m_Data.m_uReserved = 0;
        // The archive stores one date-time per entry, so all three times of the record get the
        // same value.
        UnpackDateTime(m_pCurrent->m_uDateTime, &m_Data.m_CreationTime);
        UnpackDateTime(m_pCurrent->m_uDateTime, &m_Data.m_LastWriteTime);
        UnpackDateTime(m_pCurrent->m_uDateTime, &m_Data.m_LastAccessTime);
        return true;
    }
}

QCLASS_REGISTER_ABSTRACT(CQPakContainer, CQFileContainer)
QCLASS_REGISTER_ABSTRACT(CQPakFile, CQFile)
QCLASS_REGISTER_ABSTRACT(CQPakFileFind, CQFileFind)
