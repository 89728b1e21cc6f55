#pragma once
// The single-instance guard: an exclusive advisory lock (flock) on the file
// "<name>.lock" in $XDG_RUNTIME_DIR, or in a fallback folder when that is not
// set. The system drops the lock when the holder ends, even by a crash, so a
// stale file never blocks a later start.
#include <cstddef>

class OSInstanceLock
{
public:
    enum TResult
    {
        LOCK_ACQUIRED,   // this process is the only instance
        LOCK_HELD,       // another process holds the lock
        LOCK_UNAVAILABLE // the lock file cannot be made: no guard
    };

    OSInstanceLock() = default;
    ~OSInstanceLock();
    OSInstanceLock(const OSInstanceLock&) = delete;
    OSInstanceLock& operator=(const OSInstanceLock&) = delete;

    // pszFallbackFolder (with or without a trailing '/') is used when
    // $XDG_RUNTIME_DIR is unset or empty; it may be null. Missing folders of
    // the path are made.
    TResult Acquire(const char* pszName, const char* pszFallbackFolder);
    void Release();
    bool IsHeld() const { return m_hFile >= 0; }

    // The lock file's path for a name; false when it does not fit or there
    // is no folder.
    static bool LockPath(const char* pszName, const char* pszFallbackFolder, char* pszBuffer, size_t uSize);

private:
    int m_hFile = -1;
};
