#pragma once
// The folder container and the disk file. Paths below a container's folder
// resolve against the disk one component at a time without regard to case,
// so "DATA/Db/x.INI" finds data/db/X.ini.
#include <cstdint>

#include "library/foundation/CQFile.h"

class CQWinContainer : public CQFileContainer
{
    QCLASS_DECLARE(CQWinContainer)
public:
    // The folder gets a trailing '/' unless it is empty.
    CQWinContainer(const char* pszPrefix, const char* pszFolder);
    ~CQWinContainer() override;

    CQFile* Open(const char* pszPath, uint32_t uMode, uint32_t uShare) override;
    bool Delete(const char* pszPath) override;
    bool Rename(const char* pszPath, const char* pszNewName) override;
    bool MakeDir(const char* pszPath) override;
    CQFileFind* FindFirst(const char* pszPattern) override;
    CQString GetRoot() override;   // the folder
    int GetPriority() override;    // 0

    // The disk path of a relative path: '\\' turned into '/', drive letters
    // and "." dropped, each existing component matched without regard to
    // case. False for absolute paths, ".." climbing out of the folder and
    // results longer than 259 characters.
    // bResolveName false leaves the last component as given (a search pattern).
    bool GetFullPath(const char* pszPath, CQString* pFullPath, bool bResolveName = true) const;

private:
    CQString m_strFolder;
};

class CQWinFile : public CQFile
{
    QCLASS_DECLARE(CQWinFile)
public:
    // Opens the disk file at once; IsOpen tells whether it did.
    CQWinFile(const char* pszFullPath, CQFileContainer* pContainer, uint32_t uMode, uint32_t uShare);
    ~CQWinFile() override;

    bool IsOpen() const { return m_hFile >= 0; }

    bool Read(void* pBuffer, uint32_t uCount, uint32_t* puRead = nullptr) override;
    bool Write(const void* pBuffer, uint32_t uCount, uint32_t* puWritten = nullptr) override;
    bool SetEnd() override;
    uint32_t GetSize() override;
    uint32_t Tell() override;
    // Origin 2 adds the offset to the size: -2 is two bytes before the end.
    uint32_t Seek(int32_t iOffset, int iOrigin) override;
    // In UTC.
    bool GetTime(TSystemTime* pTime, int iKind) override;
    bool SetTime(const TSystemTime* pTime, int iKind) override;
    uint32_t GetAttributes() override;
    void* Map(bool bWritable) override;
    void Unmap() override;
    bool Flush() override;
    // True when both are open on the same disk file, whatever the paths.
    bool IsSameFile(const CQWinFile& other) const;

private:
    int m_hFile;          // -1 when not open
    int64_t m_iMapSize;   // -1 when nothing is mapped
    void* m_pView;        // null when nothing is mapped
};
