#pragma once
// POSIX files and folders: handles, file facts and times, folder listings,
// mappings and the well-known folders. Paths are UTF-8 with '/' separators.
#include <cstddef>
#include <cstdint>

enum : uint32_t
{
    OS_FILE_READ = 0x01,
    OS_FILE_WRITE = 0x02,
    OS_FILE_CREATE = 0x04,      // create when missing
    OS_FILE_EXCLUSIVE = 0x08,   // with OS_FILE_CREATE: fail when it exists
    OS_FILE_TRUNCATE = 0x10,
};

// Returns a handle, or -1.
int OSFileOpen(const char* pszPath, uint32_t uFlags);
void OSFileClose(int hFile);
// Transfers as much as possible (retrying interrupted and partial calls);
// returns the byte count, or -1 on an error before any byte moved.
int64_t OSFileRead(int hFile, void* pBuffer, size_t uCount);
int64_t OSFileWrite(int hFile, const void* pBuffer, size_t uCount);
// iOrigin 0 start, 1 current, 2 end; returns the new position or -1.
int64_t OSFileSeek(int hFile, int64_t iOffset, int iOrigin);
bool OSFileTruncate(int hFile, int64_t iSize);
// Waits until the file's data and size are on the disk.
bool OSFileSync(int hFile);
// Waits until the folder's entries (a rename into it) are on the disk.
bool OSSyncFolder(const char* pszPath);

// Times are nanoseconds since 1970-01-01 UTC.
struct OSFileInfo
{
    bool bFolder;
    bool bWritable;       // the owner may write
    uint64_t uSize;
    int64_t iBirthTime;   // the last-write time where the file system keeps none
    int64_t iAccessTime;
    int64_t iWriteTime;
    // Together they name the file: two handles of one file give equal pairs.
    uint64_t uDevice;
    uint64_t uInode;
};
bool OSFileStat(const char* pszPath, OSFileInfo* pInfo);
bool OSFileStatHandle(int hFile, OSFileInfo* pInfo);
// A negative time leaves that time as it is.
bool OSFileSetTimes(int hFile, int64_t iAccessTime, int64_t iWriteTime);

bool OSFileRename(const char* pszFrom, const char* pszTo);
bool OSFileDelete(const char* pszPath);
// True when the folder was created or a folder of that name exists.
bool OSMakeFolder(const char* pszPath);

// Calls pfnEntry for every entry of the folder, "." and ".." included, in the
// order of the file system. False when the folder cannot be read.
using OSFolderEntryFn = void (*)(void* pContext, const char* pszName);
bool OSListFolder(const char* pszPath, OSFolderEntryFn pfnEntry, void* pContext);

// Maps uSize bytes from the start of the file; null on failure.
void* OSFileMap(int hFile, size_t uSize, bool bWritable);
void OSFileUnmap(void* pView, size_t uSize);

// Broken-down time of a nanosecond time.
struct OSCalendarTime
{
    int iYear, iMonth, iDayOfWeek, iDay, iHour, iMinute, iSecond, iMilliseconds;
};
void OSSplitTime(int64_t iTime, bool bLocal, OSCalendarTime* pTime);
// From a UTC calendar time.
int64_t OSJoinTimeUtc(const OSCalendarTime& time);

// Each writes a terminated text and returns false when it cannot be had or
// does not fit.
bool OSGetCurrentFolder(char* pszBuffer, size_t uSize);
bool OSGetExecutablePath(char* pszBuffer, size_t uSize);
// $XDG_DATA_HOME when set and absolute, else $HOME/.local/share; no trailing '/'.
bool OSGetUserDataFolder(char* pszBuffer, size_t uSize);
