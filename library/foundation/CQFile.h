#pragma once
// The file interface: open files, containers of files mounted in the virtual
// file system, and folder-search cursors; the line reading and writing shared
// by every file class; the path helpers.
#include <cstddef>
#include <cstdint>

#include "library/foundation/CQDateTime.h"
#include "library/foundation/CQObject.h"
#include "library/foundation/CQString.h"

class CQFileContainer;
class CQFileFind;

// Open modes (bits). Creation is tested in the order 0x01, 0x04, 0x02; none of
// them opens an existing file. Access: 0x08 read only, else 0x10 write only,
// else read and write.
enum : uint32_t
{
    QFILE_CREATE_NEW = 0x01,      // fails when the file exists
    QFILE_OPEN_ALWAYS = 0x02,     // creates the file when it is missing
    QFILE_CREATE_ALWAYS = 0x04,   // creates or truncates
    QFILE_READ = 0x08,
    QFILE_WRITE = 0x10,
};

// Share flags: 0x01 no sharing, else 0x02 share reading, else 0x04 share
// writing, else (0) share reading and writing.
enum : uint32_t
{
    QFILE_SHARE_ALL = 0x00,
    QFILE_SHARE_NONE = 0x01,
    QFILE_SHARE_READ = 0x02,
    QFILE_SHARE_WRITE = 0x04,
};

// Attribute words keep the operating system's bit values callers test.
enum : uint32_t
{
    QFILE_ATTRIBUTE_READONLY = 0x01,
    QFILE_ATTRIBUTE_HIDDEN = 0x02,
    QFILE_ATTRIBUTE_SYSTEM = 0x04,
    QFILE_ATTRIBUTE_DIRECTORY = 0x10,
    QFILE_ATTRIBUTE_ARCHIVE = 0x20,
    QFILE_ATTRIBUTE_NORMAL = 0x80,
};

// Kinds of file time.
enum : int
{
    QFILE_TIME_CREATION = 0,
    QFILE_TIME_LAST_ACCESS = 1,
    QFILE_TIME_LAST_WRITE = 2,
};

// Seek origins.
enum : int
{
    QFILE_SEEK_SET = 0,
    QFILE_SEEK_CUR = 1,
    QFILE_SEEK_END = 2,
};

// Path and name fields hold 259 characters and the terminator; longer texts
// are refused.
enum : size_t { QFILE_MAX_PATH = 260 };

// Last-error code of the virtual file system when no container served a path.
enum : int { QFILE_ERROR_NOT_FOUND = 0x10001 };

// An open file. Owned by whoever opened it and deleted through its deleting
// destructor; reference counting does nothing.
class CQFile : public CQObject
{
    QCLASS_DECLARE(CQFile)
public:
    // The name is copied; a null name leaves it empty.
    explicit CQFile(const char* pszName = nullptr, CQFileContainer* pContainer = nullptr);
    ~CQFile() override;
    CQFile(const CQFile&) = delete;
    CQFile& operator=(const CQFile&) = delete;

    // The count done is stored when an out pointer is given. Disk files are
    // true only when the whole count was transferred.
    virtual bool Read(void* pBuffer, uint32_t uCount, uint32_t* puRead = nullptr) = 0;
    virtual bool Write(const void* pBuffer, uint32_t uCount, uint32_t* puWritten = nullptr) = 0;
    // Cuts the file at the current position.
    virtual bool SetEnd() = 0;
    // A line ends at LF, CR LF or a lone CR; the terminator is consumed but not
    // stored. False at the end of the file. Built on Read, Tell and Seek only.
    virtual bool ReadLineW(CQStringW& strOut);
    virtual bool ReadLine(CQString& strOut);
    // The text (nothing for null) and then CR LF (wide: 4 bytes).
    virtual bool WriteLineW(const char16_t* pszText);
    virtual bool WriteLine(const char* pszText);
    virtual uint32_t GetSize() = 0;
    virtual uint32_t Tell() = 0;
    // Origin 0 start, 1 current, 2 end (what an offset from the end means is
    // the class's: disk files add it to the size). Returns the new position.
    virtual uint32_t Seek(int32_t iOffset, int iOrigin) = 0;
    virtual bool GetTime(TSystemTime* pTime, int iKind) = 0;
    virtual bool SetTime(const TSystemTime* pTime, int iKind) = 0;
    virtual uint32_t GetAttributes() = 0;
    // The whole content, or null (the base cannot map).
    virtual void* Map(bool bWritable);
    virtual void Unmap();
    // Waits until what was written is on the disk; files that live elsewhere
    // have nothing to do (true).
    virtual bool Flush();

    const char* GetName() const { return m_pszName ? m_pszName : ""; }
    CQFileContainer* GetContainer() const { return m_pContainer; }

protected:
    char* m_pszName;                  // from the engine allocator; may be null
    CQFileContainer* m_pContainer;    // not owned; may be null
};

// A source of files mounted under a path prefix. A null or empty prefix marks
// a fallback container. Paths given to it are relative to the prefix.
class CQFileContainer : public CQObject
{
    QCLASS_DECLARE(CQFileContainer)
public:
    explicit CQFileContainer(const char* pszPrefix = nullptr);
    ~CQFileContainer() override;
    CQFileContainer(const CQFileContainer&) = delete;
    CQFileContainer& operator=(const CQFileContainer&) = delete;

    // A new file owned by the caller, or null.
    virtual CQFile* Open(const char* pszPath, uint32_t uMode, uint32_t uShare) = 0;
    virtual bool Delete(const char* pszPath) = 0;
    // Renames the file to a bare name in the same folder.
    virtual bool Rename(const char* pszPath, const char* pszNewName) = 0;
    // One folder level; true when it was created or already existed.
    virtual bool MakeDir(const char* pszPath) = 0;
    // A new search owned by the caller, or null.
    virtual CQFileFind* FindFirst(const char* pszPattern) = 0;
    // The real location behind the container; the base gives the empty text.
    virtual CQString GetRoot();
    virtual int GetPriority();

    const CQString& GetPrefix() const { return m_strPrefix; }

protected:
    CQString m_strPrefix;
};

// The current entry of a search.
struct TFileFindData
{
    char m_szPattern[QFILE_MAX_PATH];
    char m_szFolder[QFILE_MAX_PATH];       // as seen through the virtual file system
    char m_szName[QFILE_MAX_PATH];
    char m_szPath[QFILE_MAX_PATH];         // folder + name
    uint32_t m_uAttributes;
    uint32_t m_uSize;                      // low 32 bits
    uint32_t m_uReserved;                  // 0 from the operating-system search
    char m_szFolderText[QFILE_MAX_PATH];   // the folder given at creation
    TSystemTime m_CreationTime;
    TSystemTime m_LastWriteTime;
    TSystemTime m_LastAccessTime;
    int m_iExtensionPos;                   // see FindExtensionPos
};

// A search cursor. The base class is the operating-system search; other
// searches fill the record themselves and override Next.
class CQFileFind : public CQObject
{
    QCLASS_DECLARE(CQFileFind)
public:
    // pszRealPattern: a disk folder path whose last component is a name
    // pattern with Windows wildcards ("*", "?", "*.*" also matching names
    // without a dot), matched without regard to case; entries come sorted by
    // case-folded name. pszFolder: the folder text given to the entries.
    CQFileFind(const char* pszRealPattern, const char* pszFolder);
    ~CQFileFind() override;
    CQFileFind(const CQFileFind&) = delete;
    CQFileFind& operator=(const CQFileFind&) = delete;

    // The first call yields the first entry; false when there are no more.
    virtual bool Next();
    virtual const char* GetFolder() const;
    virtual const char* GetName() const;
    virtual const char* GetPath() const;
    virtual int GetExtensionPos() const;
    virtual uint32_t GetAttributes() const;
    virtual uint32_t GetSize() const;
    virtual const TSystemTime& GetTime() const;            // creation
    virtual const TSystemTime& GetLastWriteTime() const;
    virtual const TSystemTime& GetLastAccessTime() const;
    // Operating-system search only: fills the record from the current entry.
    virtual bool ReadFindData();

    // Whether the operating-system search found anything to start with.
    bool IsStarted() const { return m_pSearch != nullptr; }
    const TFileFindData& GetFindData() const { return m_Data; }

    // Index of the last '.' in the name, or the name's length when there is
    // none or the only one is at index 0.
    static int FindExtensionPos(const char* pszName);

protected:
    // For searches that do not use the operating system's.
    CQFileFind();
    // Sets folder, name, path and extension position; false (record
    // unchanged) when a text does not fit.
    bool SetEntry(const char* pszFolder, const char* pszName);

    TFileFindData m_Data;

private:
    struct TOSSearch* m_pSearch;   // null when the search did not start
};

struct OSFileInfo;

// The attribute word of a disk entry: directory or archive, plus read-only
// when the owner may not write.
uint32_t FileAttributesOf(const OSFileInfo& info);
// A disk time (nanoseconds since 1970) as calendar fields, local or UTC.
void FileTimeToSystemTime(int64_t iTime, bool bLocal, TSystemTime* pTime);

// Copies a text into a path field; false (field unchanged) when it does not fit.
bool CopyPathText(char* pszField, const char* pszText);

// Windows wildcard match of a bare name, without regard to case.
bool PathMatchPattern(const char* pszName, const char* pszPattern);

// Path helpers; '/' and '\\' both separate.
// Up to and including the last '/' (or, with none, the last '\\'); empty when
// there is neither.
CQString PathGetFolder(const char* pszPath);
// After the last separator, lower-cased; the whole path when there is none.
CQString PathGetFileName(const char* pszPath);
// The lower-cased file name cut at its last '.' (unless at index 0); empty
// for a null path.
CQString PathGetTitle(const char* pszPath);
// From the last '.' of the whole text, lower-cased, '.' included; empty when
// there is none.
CQString PathGetExtension(const char* pszPath);
// False for null or empty paths, paths from a root ('/', '\\'), drive letters
// and any ".." part: what could lead out of the folder it is taken in.
bool PathStaysInside(const char* pszPath);
