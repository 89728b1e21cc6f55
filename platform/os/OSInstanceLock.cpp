/*
 * Guards a name with a non-blocking flock on a file whose path LockPath builds. Acquire drops any
 * lock the object holds, makes the folders, opens the file and tries the lock once; the open
 * descriptor is then the lock, kept until Release or the destructor. The lock belongs to that
 * descriptor's open file, so a second object in the same process is also told LOCK_HELD.
 */
#include "platform/os/OSInstanceLock.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace
{
// Every missing folder above the lock file, from the top down.
void MakeLockFolders(char* pszPath)
{
    // Starts past the first character so that a leading '/' is not cut to an empty path.
    // "/run/a/x.lock" tries "/run", then "/run/a". Results of mkdir are ignored because existing
    // folders fail too; a folder that is really missing makes the later open fail.
    for (char* p = pszPath + 1; *p; ++p) {
        if (*p != '/')
            continue;
        *p = 0;
        mkdir(pszPath, 0700);
        *p = '/';
    }
}
}

OSInstanceLock::~OSInstanceLock()
{
    Release();
}

bool OSInstanceLock::LockPath(const char* pszName, const char* pszFallbackFolder, char* pszBuffer, size_t uSize)
{
    if (!pszName || !*pszName || !pszBuffer || uSize == 0)
        return false;
    const char* pszRuntime = getenv("XDG_RUNTIME_DIR");
    const char* pszFolder = pszRuntime && *pszRuntime ? pszRuntime : pszFallbackFolder;
    if (!pszFolder || !*pszFolder)
        return false;
    size_t uLength = 0;
    while (pszFolder[uLength])
        ++uLength;
    const char* pszSeparator = pszFolder[uLength - 1] == '/' ? "" : "/";
    const int iWritten = snprintf(pszBuffer, uSize, "%s%s%s.lock", pszFolder, pszSeparator, pszName);
    // snprintf returns the length the full text needs, so a value of uSize or more means the path
    // was cut.
    return iWritten > 0 && static_cast<size_t>(iWritten) < uSize;
}

OSInstanceLock::TResult OSInstanceLock::Acquire(const char* pszName, const char* pszFallbackFolder)
{
    Release();
    char szPath[4096];
    if (!LockPath(pszName, pszFallbackFolder, szPath, sizeof(szPath)))
        return LOCK_UNAVAILABLE;
    MakeLockFolders(szPath);
    // O_CLOEXEC keeps the descriptor out of programs started later, which would otherwise hold the
    // lock after this process ends.
    const int hFile = open(szPath, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (hFile < 0)
        return LOCK_UNAVAILABLE;
    int iResult;
    do
        iResult = flock(hFile, LOCK_EX | LOCK_NB);
    while (iResult != 0 && errno == EINTR);
    if (iResult != 0) {
        // Read before close, which may change errno.
        const bool bHeld = errno == EWOULDBLOCK;
        close(hFile);
        return bHeld ? LOCK_HELD : LOCK_UNAVAILABLE;
    }
    m_hFile = hFile;
    return LOCK_ACQUIRED;
}

void OSInstanceLock::Release()
{
    if (m_hFile < 0)
        return;
    // The file stays: removing it would let a third process lock a new file
    // while a second still waits on the old one.
    flock(m_hFile, LOCK_UN);
    close(m_hFile);
    m_hFile = -1;
}
