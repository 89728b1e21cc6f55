/*
 * Wraps POSIX file calls so that callers see plain handles, byte counts, nanosecond times and a
 * failure value instead of errno. Handles are raw descriptors: the caller owns what OSFileOpen
 * returns and passes it to the read, write, stat, sync and map functions until OSFileClose. File
 * facts are gathered in two steps, stat first and the birth time second. The folder functions at
 * the end build their paths in the caller's buffer and allocate nothing.
 */
#include "platform/os/OSFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

int OSFileOpen(const char* pszPath, uint32_t uFlags)
{
    if (!pszPath || !*pszPath)
        return -1;
    int iFlags = O_CLOEXEC;
    bool bRead = (uFlags & OS_FILE_READ) != 0, bWrite = (uFlags & OS_FILE_WRITE) != 0;
    // With neither flag set the file opens for reading, since O_RDONLY is the fallback.
    iFlags |= bRead && bWrite ? O_RDWR : bWrite ? O_WRONLY : O_RDONLY;
    if (uFlags & OS_FILE_CREATE)
        iFlags |= O_CREAT;
    if (uFlags & OS_FILE_EXCLUSIVE)
        iFlags |= O_EXCL;
    if (uFlags & OS_FILE_TRUNCATE)
        iFlags |= O_TRUNC;
    int h;
    do
        h = open(pszPath, iFlags, 0666);
    while (h < 0 && errno == EINTR);
    if (h < 0)
        return -1;
    // A folder opens on POSIX but is no file here.
    struct stat st;
    // The descriptor is closed on this path too, so a refused folder leaks nothing.
    if (fstat(h, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(h);
        return -1;
    }
    return h;
}

void OSFileClose(int hFile)
{
    if (hFile >= 0)
        close(hFile);
}

// Loops because read may deliver less than asked, as pipes do. A count below uCount means end of
// file or an error after some bytes had moved; the two look the same to the caller.
int64_t OSFileRead(int hFile, void* pBuffer, size_t uCount)
{
    size_t uDone = 0;
    while (uDone < uCount) {
        ssize_t n = read(hFile, static_cast<char*>(pBuffer) + uDone, uCount - uDone);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Bytes already transferred must be reported, or the caller would lose track of the
            // file position. With 100 bytes read before the error the result is 100, with none it
            // is -1.
            return uDone ? static_cast<int64_t>(uDone) : -1;
        }
        if (n == 0)
            break;
        uDone += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(uDone);
}

int64_t OSFileWrite(int hFile, const void* pBuffer, size_t uCount)
{
    size_t uDone = 0;
    while (uDone < uCount) {
        ssize_t n = write(hFile, static_cast<const char*>(pBuffer) + uDone, uCount - uDone);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return uDone ? static_cast<int64_t>(uDone) : -1;
        }
        // A write that accepts nothing ends the loop, which would otherwise spin forever.
        if (n == 0)
            break;
        uDone += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(uDone);
}

int64_t OSFileSeek(int hFile, int64_t iOffset, int iOrigin)
{
    // Any origin other than 1 or 2 counts from the start.
    int iWhence = iOrigin == 1 ? SEEK_CUR : iOrigin == 2 ? SEEK_END : SEEK_SET;
    off_t r = lseek(hFile, static_cast<off_t>(iOffset), iWhence);
    return r < 0 ? -1 : static_cast<int64_t>(r);
}

bool OSFileTruncate(int hFile, int64_t iSize)
{
    return iSize >= 0 && ftruncate(hFile, static_cast<off_t>(iSize)) == 0;
}

namespace
{
int64_t ToNs(const struct timespec& ts)
{
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void FillInfo(const struct stat& st, OSFileInfo* pInfo)
{
    pInfo->bFolder = S_ISDIR(st.st_mode);
    pInfo->bWritable = (st.st_mode & S_IWUSR) != 0;
    // The size stat gives for a folder depends on the file system, so folders report 0.
    pInfo->uSize = pInfo->bFolder ? 0 : static_cast<uint64_t>(st.st_size);
    pInfo->iAccessTime = ToNs(st.st_atim);
    pInfo->iWriteTime = ToNs(st.st_mtim);
    // A fallback that FillBirth overwrites when it can, so FillInfo must run first.
    pInfo->iBirthTime = pInfo->iWriteTime;
    pInfo->uDevice = static_cast<uint64_t>(st.st_dev);
    pInfo->uInode = static_cast<uint64_t>(st.st_ino);
}

void FillBirth(int iDirFd, const char* pszPath, int iFlags, OSFileInfo* pInfo)
{
    struct statx sx;
    // statx can succeed without supplying a birth time, so the returned mask is checked as well.
    // On failure the earlier value stays and the caller still succeeds.
    if (statx(iDirFd, pszPath, iFlags, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME))
        pInfo->iBirthTime = static_cast<int64_t>(sx.stx_btime.tv_sec) * 1000000000 + sx.stx_btime.tv_nsec;
}
}

bool OSFileStat(const char* pszPath, OSFileInfo* pInfo)
{
    struct stat st;
    if (!pszPath || !*pszPath || stat(pszPath, &st) != 0)
        return false;
    FillInfo(st, pInfo);
    FillBirth(AT_FDCWD, pszPath, 0, pInfo);
    return true;
}

bool OSFileStatHandle(int hFile, OSFileInfo* pInfo)
{
    struct stat st;
    if (hFile < 0 || fstat(hFile, &st) != 0)
        return false;
    FillInfo(st, pInfo);
    // The empty path with AT_EMPTY_PATH makes statx describe the open handle itself, so the answer
    // holds even after the file was renamed or deleted.
    FillBirth(hFile, "", AT_EMPTY_PATH, pInfo);
    return true;
}

bool OSFileSetTimes(int hFile, int64_t iAccessTime, int64_t iWriteTime)
{
    struct timespec ts[2];
    for (int i = 0; i < 2; ++i) {
        int64_t t = i == 0 ? iAccessTime : iWriteTime;
        if (t < 0) {
            ts[i].tv_sec = 0;
            // UTIME_OMIT in the nanosecond field tells futimens to skip this time; the seconds are
            // then ignored.
            ts[i].tv_nsec = UTIME_OMIT;
        } else {
            // 1500000000 splits into 1 second and 500000000 nanoseconds. The negative case was
            // taken above, so the remainder is never negative, which futimens would reject.
            ts[i].tv_sec = static_cast<time_t>(t / 1000000000);
            ts[i].tv_nsec = static_cast<long>(t % 1000000000);
        }
    }
    return futimens(hFile, ts) == 0;
}

bool OSFileSync(int hFile)
{
    int iResult;
    do
        iResult = fsync(hFile);
    while (iResult < 0 && errno == EINTR);
    return iResult == 0;
}

// Creating or renaming a file changes its folder, and syncing the file alone does not make that
// entry durable.
bool OSSyncFolder(const char* pszPath)
{
    if (!pszPath || !*pszPath)
        return false;
    int h;
    do
        h = open(pszPath, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (h < 0 && errno == EINTR);
    if (h < 0)
        return false;
    bool bSynced = OSFileSync(h);
    close(h);
    return bSynced;
}

bool OSFileRename(const char* pszFrom, const char* pszTo)
{
    return pszFrom && pszTo && rename(pszFrom, pszTo) == 0;
}

bool OSFileDelete(const char* pszPath)
{
    return pszPath && unlink(pszPath) == 0;
}

bool OSMakeFolder(const char* pszPath)
{
    if (!pszPath || !*pszPath)
        return false;
    if (mkdir(pszPath, 0777) == 0)
        return true;
    struct stat st;
    // errno is tested before stat can change it. stat follows symbolic links, so a link to a
    // folder counts as a folder, while a plain file of that name gives false.
    return errno == EEXIST && stat(pszPath, &st) == 0 && S_ISDIR(st.st_mode);
}

bool OSListFolder(const char* pszPath, OSFolderEntryFn pfnEntry, void* pContext)
{
    // A null or empty path lists the current folder rather than failing.
    DIR* pDir = opendir(pszPath && *pszPath ? pszPath : ".");
    if (!pDir)
        return false;
    // The name lies in storage of the directory stream and may be overwritten by the next readdir,
    // so a callback that keeps it must copy it.
    while (struct dirent* pEntry = readdir(pDir))
        pfnEntry(pContext, pEntry->d_name);
    closedir(pDir);
    return true;
}

void* OSFileMap(int hFile, size_t uSize, bool bWritable)
{
    if (hFile < 0 || uSize == 0)
        return nullptr;
    // MAP_SHARED carries writes through to the file. A writable view needs a handle opened for
    // both reading and writing. The view stays valid after the handle is closed.
    void* p = mmap(nullptr, uSize, bWritable ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, hFile, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void OSFileUnmap(void* pView, size_t uSize)
{
    if (pView)
        munmap(pView, uSize);
}

void OSSplitTime(int64_t iTime, bool bLocal, OSCalendarTime* pTime)
{
    int64_t iSec = iTime / 1000000000, iNs = iTime % 1000000000;
    // Division truncates toward zero, so times before 1970 need a borrow to keep the fraction
    // positive. For -1 the parts 0 and -1 become -1 second and 999999999 nanoseconds, which is
    // 23:59:59.999 on 31 December 1969.
    if (iNs < 0) {
        iNs += 1000000000;
        --iSec;
    }
    time_t t = static_cast<time_t>(iSec);
    struct tm tmv;
    memset(&tmv, 0, sizeof(tmv));
    if (bLocal)
        localtime_r(&t, &tmv);
    else
        gmtime_r(&t, &tmv);
    pTime->iYear = tmv.tm_year + 1900;
    pTime->iMonth = tmv.tm_mon + 1;
    pTime->iDayOfWeek = tmv.tm_wday;
    pTime->iDay = tmv.tm_mday;
    pTime->iHour = tmv.tm_hour;
    pTime->iMinute = tmv.tm_min;
    pTime->iSecond = tmv.tm_sec;
    pTime->iMilliseconds = static_cast<int>(iNs / 1000000);
}

// timegm normalises fields out of range, so day 32 of January becomes 1 February. The day of the
// week is ignored, and a time split and joined again keeps only whole milliseconds.
int64_t OSJoinTimeUtc(const OSCalendarTime& time)
{
    struct tm tmv;
    memset(&tmv, 0, sizeof(tmv));
    tmv.tm_year = time.iYear - 1900;
    tmv.tm_mon = time.iMonth - 1;
    tmv.tm_mday = time.iDay;
    tmv.tm_hour = time.iHour;
    tmv.tm_min = time.iMinute;
    tmv.tm_sec = time.iSecond;
    return static_cast<int64_t>(timegm(&tmv)) * 1000000000 + static_cast<int64_t>(time.iMilliseconds) * 1000000;
}

namespace
{
bool CopyOut(char* pszBuffer, size_t uSize, const char* pszText)
{
    size_t n = strlen(pszText);
    // The terminator needs a byte too: a text of 10 characters needs a buffer of 11.
    if (!pszBuffer || n + 1 > uSize)
        return false;
    memcpy(pszBuffer, pszText, n + 1);
    return true;
}
}

bool OSGetCurrentFolder(char* pszBuffer, size_t uSize)
{
    return pszBuffer && uSize > 0 && getcwd(pszBuffer, uSize) != nullptr;
}

bool OSGetExecutablePath(char* pszBuffer, size_t uSize)
{
    if (!pszBuffer || uSize < 2)
        return false;
    ssize_t n = readlink("/proc/self/exe", pszBuffer, uSize - 1);
    // readlink neither terminates the text nor reports truncation, so a completely filled buffer
    // is treated as cut off. With uSize 16 it may store 15 bytes, and the longest path accepted
    // has 14.
    if (n <= 0 || static_cast<size_t>(n) >= uSize - 1)
        return false;
    pszBuffer[n] = 0;
    return true;
}

bool OSGetUserDataFolder(char* pszBuffer, size_t uSize)
{
    const char* pszXdg = getenv("XDG_DATA_HOME");
    // A relative value is ignored and the search moves on to HOME.
    if (pszXdg && pszXdg[0] == '/')
        return CopyOut(pszBuffer, uSize, pszXdg);
    const char* pszHome = getenv("HOME");
    if (!pszHome || !*pszHome)
        return false;
    size_t n = strlen(pszHome);
    // Drops trailing slashes, since the tail brings its own: "/home/u//" is cut to "/home/u".
    while (n > 1 && pszHome[n - 1] == '/')
        --n;
    static const char s_szTail[] = "/.local/share";
    // sizeof counts the terminator, so the tail takes 14 bytes and "/home/u" needs a buffer of 21.
    if (!pszBuffer || n + sizeof(s_szTail) > uSize)
        return false;
    memcpy(pszBuffer, pszHome, n);
    memcpy(pszBuffer + n, s_szTail, sizeof(s_szTail));
    return true;
}
