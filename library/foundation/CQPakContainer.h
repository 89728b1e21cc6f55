#pragma once
// Pak archives: a folder tree packed into one file ("fkpx" header, the files'
// bytes back to back, the directory tree at the end), mounted read-only in
// the virtual file system.
#include <cstdint>

#include "library/foundation/CQFile.h"

class OSCriticalSection;
class CQPakDirReader;
class CQPakContainer;

enum : uint32_t
{
    PAK_MAGIC = 0x78706B66,           // the bytes "fkpx"
    PAK_HEADER_SIZE = 212,            // magic, directory offset, entry count, 200 zero bytes
    PAK_ENTRY_FIXED_SIZE = 24,        // an entry without its name bytes
    PAK_MAX_DEPTH = 128,              // folder levels below the root, for reader and writer
    PAK_MAX_NAME_LENGTH = 0xFFFF,     // the u16 name length
    PAK_MAX_CHILDREN = 0xFFFF,        // the u16 child count
};

// The one process-wide lock around every read of every archive: all files of
// an archive share the archive file's position, so a seek and the read after
// it must not interleave with another file's. Recursive.
OSCriticalSection& GetPakLock();

// One node of an archive's directory; the root has an empty name.
struct TPakDirEntry : public CQHeapObject
{
    TPakDirEntry(const char* pszName, TPakDirEntry* pParent, uint32_t uAttributes);
    // Frees the children.
    ~TPakDirEntry();
    TPakDirEntry(const TPakDirEntry&) = delete;
    TPakDirEntry& operator=(const TPakDirEntry&) = delete;

    // Segments are cut at '/' (or '\\'), trimmed of blanks and matched without
    // regard to case; "." stays and ".." goes to the parent. An empty or null
    // path gives this entry; a missing segment, an empty one or ".." above the
    // root gives null.
    TPakDirEntry* Find(const char* pszPath);
    // Finds or appends each '/'-separated segment as is (new ones are folders;
    // empty segments are passed over).
    // Null for a path the directory format cannot hold: a segment longer than
    // PAK_MAX_NAME_LENGTH, a folder's 65,536th child or more than
    // PAK_MAX_DEPTH levels.
    TPakDirEntry* AddPath(const char* pszPath);
    // Writes this entry and its children in the directory format in one write;
    // the number of entries written, 0 when the write failed.
    int Write(CQFile* pFile) const;
    // Reads this entry's fields and, recursively, its children (each child's
    // parent set). False when the bytes are not a valid directory.
    bool Read(CQPakDirReader& reader, uint32_t uDepth);

    void AppendChild(TPakDirEntry* pChild);
    uint32_t GetDepth() const;
    bool IsFolder() const { return (m_uAttributes & QFILE_ATTRIBUTE_DIRECTORY) != 0; }

    CQString m_strName;
    uint32_t m_uAttributes = 0;
    uint32_t m_uSize = 0;
    uint64_t m_uDateTime = 0;         // PackDateTime form
    uint32_t m_uOffset = 0;           // absolute offset of the data in the archive
    TPakDirEntry* m_pParent = nullptr;
    // Children, owned, in the order of the directory.
    TPakDirEntry* m_pFirstChild = nullptr;
    TPakDirEntry* m_pLastChild = nullptr;
    TPakDirEntry* m_pNextSibling = nullptr;
    uint32_t m_uChildCount = 0;
};

// A container over one archive file.
class CQPakContainer : public CQFileContainer
{
    QCLASS_DECLARE(CQPakContainer)
public:
    // Takes ownership of the archive file and reads its directory through one
    // bounded reader. An archive that is not valid (wrong magic, or any count,
    // length or offset outside the file) is logged and its file closed and
    // freed at once; the container then stays empty. Nothing on disk changes.
    CQPakContainer(const char* pszPrefix, CQFile* pArchive);
    // Frees the tree and closes the archive file.
    ~CQPakContainer() override;

    // Mode and share flags are ignored: archive files are read-only.
    CQFile* Open(const char* pszPath, uint32_t uMode, uint32_t uShare) override;
    bool Delete(const char* pszPath) override;                            // false
    bool Rename(const char* pszPath, const char* pszNewName) override;    // false
    bool MakeDir(const char* pszPath) override;                           // false
    CQFileFind* FindFirst(const char* pszPattern) override;
    CQString GetRoot() override;   // the archive file's name
    int GetPriority() override;    // 0

    bool IsValid() const { return m_pRoot != nullptr; }
    TPakDirEntry* GetDirRoot() const { return m_pRoot; }
    CQFile* GetArchive() const { return m_pArchive; }

private:
    bool ReadDirectory();

    TPakDirEntry* m_pRoot;   // owned; null when the archive was not valid
    CQFile* m_pArchive;      // owned; null when not valid
};

// A read-only file inside an archive. Every operation takes the pak lock.
class CQPakFile : public CQFile
{
    QCLASS_DECLARE(CQPakFile)
public:
    CQPakFile(const char* pszName, CQPakContainer* pContainer, TPakDirEntry* pEntry);
    ~CQPakFile() override;

    // The count is cut to the bytes left; 0 bytes left gives false. Otherwise
    // true when the archive delivered every byte asked for.
    bool Read(void* pBuffer, uint32_t uCount, uint32_t* puRead = nullptr) override;
    bool Write(const void* pBuffer, uint32_t uCount, uint32_t* puWritten = nullptr) override;   // false
    bool SetEnd() override;                                                                     // false
    uint32_t GetSize() override;
    uint32_t Tell() override;
    // Origin 2 sets size - offset. The result is clamped to 0 .. size.
    uint32_t Seek(int32_t iOffset, int iOrigin) override;
    // The entry's date-time, whatever kind is asked.
    bool GetTime(TSystemTime* pTime, int iKind) override;
    bool SetTime(const TSystemTime* pTime, int iKind) override;   // false
    uint32_t GetAttributes() override;
    // The archive's mapping plus the entry's offset, or null.
    void* Map(bool bWritable) override;
    void Unmap() override;

    TPakDirEntry* GetEntry() const { return m_pEntry; }

private:
    CQFile* GetArchive() const;

    TPakDirEntry* m_pEntry;
    uint32_t m_uPosition;
};

// A search over one folder of an archive. The name pattern is lower-cased,
// "*.*" means "*"; a pattern with a '*' matches names that start with the
// text before it and end with the text after it; a pattern without any '*'
// matches every entry.
class CQPakFileFind : public CQFileFind
{
    QCLASS_DECLARE(CQPakFileFind)
public:
    CQPakFileFind(TPakDirEntry* pFolder, const char* pszPattern, const char* pszPrefix);
    ~CQPakFileFind() override;

    bool Next() override;

private:
    bool Accepts(const TPakDirEntry* pEntry) const;

    TPakDirEntry* m_pFolder;
    CQString m_strPattern;   // lower-cased name pattern
    CQString m_strHead;      // before the first '*'
    CQString m_strTail;      // after it
    CQString m_strFolder;    // mount prefix + the pattern's folder
    TPakDirEntry* m_pCurrent;
    bool m_bFirst;
};
