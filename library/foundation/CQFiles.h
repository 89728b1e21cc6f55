#pragma once
// The virtual file system: containers mounted under path prefixes, ordered by
// priority, and the operations that route a path to them. One instance exists
// per process (g_Files), installed by the application; tests install their own.
#include <cstdint>

#include "library/foundation/CQFile.h"

class CQFiles : public CQObject
{
    QCLASS_DECLARE(CQFiles)
public:
    CQFiles();
    // Deletes every container.
    ~CQFiles() override;
    CQFiles(const CQFiles&) = delete;
    CQFiles& operator=(const CQFiles&) = delete;

    // Mounts the application's containers; the base mounts nothing.
    virtual bool InitHooks();
    // The executable's folder with '/' separators and a trailing '/'.
    virtual CQString GetExeFolder();
    // The user's data folder ($XDG_DATA_HOME, or ~/.local/share) with a
    // trailing '/'.
    virtual CQString GetUserFolder();

    // Takes ownership; inserted before the first container of a greater
    // priority, so equal priorities keep the mounting order.
    void AddContainer(CQFileContainer* pContainer);
    // Takes the container out of the list and deletes it.
    void RemoveContainer(CQFileContainer* pContainer);
    int GetContainerCount() const { return m_nContainers; }
    CQFileContainer* GetContainerAt(int i) const;

    // The containers that serve a path, in search order: those whose prefix
    // equals the longest prefix matching the path's start without regard to
    // case (the first of that length in list order), else the fallback
    // containers. Writes at most iMax pointers and returns how many match;
    // *piPrefixLength gets the length of the matched prefix (0 for fallbacks).
    int MatchContainers(const char* pszPath, CQFileContainer** ppResult, int iMax,
                        int* piPrefixLength = nullptr) const;

    // Last error = 0, or QFILE_ERROR_NOT_FOUND when no container opened it.
    CQFile* Open(const char* pszPath, uint32_t uMode, uint32_t uShare);
    bool Delete(const char* pszPath);
    // Renames to a bare name in the same folder.
    bool Rename(const char* pszPath, const char* pszNewName);
    // One level: callers create the parents first.
    bool MakeDir(const char* pszPath);
    // One container's search, a CQMultiFileFind over several, or null (last
    // error QFILE_ERROR_NOT_FOUND).
    CQFileFind* FindFirst(const char* pszPattern);
    // A path ending in '/' or '\\' is a folder that a "*" search starts in.
    bool Exists(const char* pszPath);
    // Copies the bytes and the last-write time. On any failed read or write
    // the destination is removed and the result is false.
    bool Copy(const char* pszSource, const char* pszDestination);
    // GetRoot of the first matching container, or the empty text.
    CQString GetContainerRoot(const char* pszPath);
    // The disk path that a path leads to through redirections to a folder
    // container; empty when it leads elsewhere.
    CQString GetDiskPath(const char* pszPath) const;

    int GetLastError() const { return m_iLastError; }

    // The folder of the program named at the start of a command line: '\\'
    // turned into '/', the first quoted text when it starts with a quote, cut
    // after the last '/'; the current folder when there is no '/'. Ends in '/'.
    static CQString ExeFolderFromCommandLine(const char* pszCommandLine);

private:
    int m_iLastError;
    CQFileContainer** m_ppContainers;   // owned, in search order
    int m_nContainers;
    int m_nCapacity;
};

// The process-wide file system; null until the application installs one.
extern CQFiles* g_Files;

// True when the path starts with "LOCAL/" (any case, '\\' taken as '/').
bool IsLocalPath(const char* pszPath);

// The local directory ("LOCAL/..."): the folder after "-local_dir" on the
// command line, else $XDG_DATA_HOME/quandor (or ~/.local/share/quandor).
// '/' separators and a trailing '/'.
CQString GetLocalFolder(int argc, const char* const* argv);

// Redirects its prefix to another place of the global file system.
class CQTransContainer : public CQFileContainer
{
    QCLASS_DECLARE(CQTransContainer)
public:
    // The target gets '/' separators and a trailing '/'.
    CQTransContainer(const char* pszPrefix, const char* pszTarget);
    ~CQTransContainer() override;

    CQFile* Open(const char* pszPath, uint32_t uMode, uint32_t uShare) override;
    bool Delete(const char* pszPath) override;
    bool Rename(const char* pszPath, const char* pszNewName) override;
    bool MakeDir(const char* pszPath) override;
    CQFileFind* FindFirst(const char* pszPattern) override;
    CQString GetRoot() override;   // the target
    int GetPriority() override;

private:
    CQString m_strTarget;
};

// A search over several containers' searches; a path found by an earlier
// search hides the same path (without regard to case) in later ones.
class CQMultiFileFind : public CQFileFind
{
    QCLASS_DECLARE(CQMultiFileFind)
public:
    // Takes ownership of the searches.
    CQMultiFileFind(CQFileFind** ppSearches, int nSearches);
    ~CQMultiFileFind() override;

    bool Next() override;

private:
    CQFileFind** m_ppSearches;
    int m_nSearches;
    int m_iCurrent;
    struct TSeenPaths* m_pSeen;   // lower-cased paths already returned
};
