#pragma once
// The game's mounts: "EXE/", "LOCAL/" (and "LOCAL/Cache/"), "DATA/" from the
// data paks and the game folder's data, and on studio set-ups (a server
// folder or sources named in "config.ini" beside the executable) the
// preview, server and source folders merged by CDataContainer, with the data
// build script filling the export folder.
#include <vector>

#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQFile.h"
#include "library/foundation/CQString.h"

class CQFiles;
class CDataContainer;

// Mounts everything in the order that decides which container answers
// first, then runs FilesLoad. The command line may hold "-local_dir <folder>"
// (which names the local folder) and "netgame" (which reads
// "config-net.ini" in place of "config.ini"). Installs files as g_Files
// when no file system is installed yet.
bool InitGameFileSystem(CQFiles& files, const CQString& commandLine);

// Creates the local folders and enters the texture preprocess lists (and the
// container's source textures) into the texture palette. Always true.
bool FilesLoad(CDataContainer* pContainer);

// Runs the data build script with the export folder and the source folder as
// its arguments, its output going to "status.txt" beside the executable.
// Exit code 43 is success; any other code of a script that ran shows "Error
// running the build script!".
void RunBuildScript();
// True on a studio set-up that mounted both the server data and the sources
// with a build script named: the set-ups whose data the script builds. A
// player's set-up has no script to run.
bool HasBuildScript();

// What InitGameFileSystem decided, for the console and the text loading.
struct TGameFilePaths
{
    CQString m_strLocalFolder;      // disk folder of "LOCAL/", ends in '/'
    CQString m_strSyncScript;       // the build script
    CQString m_strSourceFolder;     // the studio's data sources; empty: none
    CQString m_strExportName;       // the export folder under "LOCAL/Cache/"
    CQString m_strConfigFile;       // "config.ini" or "config-net.ini"
    bool m_bServerData = false;     // a server folder is configured
};
const TGameFilePaths& GetGameFilePaths();

// The command line's value of "-local_dir" (quotes allowed), or empty.
CQString LocalDirFromCommandLine(const char* pszCommandLine);

// "DATA/" on a studio set-up: the exported sources, the (shadowed) server
// data and the flat preview folder. None of the three is owned: each is
// mounted on its own.
class CDataContainer : public CQFileContainer
{
    QCLASS_DECLARE(CDataContainer)
public:
    CDataContainer(CQFileContainer* pSource, CQFileContainer* pServer, CQFileContainer* pPreview);
    ~CDataContainer() override;

    // Refused for hidden names; source names only from the source container;
    // else the preview folder (by file name), the sources, the server data.
    CQFile* Open(const char* pszPath, uint32_t uMode, uint32_t uShare) override;
    bool Delete(const char* pszPath) override;                           // false
    bool Rename(const char* pszPath, const char* pszNewName) override;   // false
    bool MakeDir(const char* pszPath) override;                          // false
    CQFileFind* FindFirst(const char* pszPattern) override;
    CQString GetRoot() override;   // the server container's root
    int GetPriority() override;    // 0

    // Names relative to "DATA/", kept lower-cased with '/' separators.
    void AddSourceName(const char* pszPath);
    void AddHiddenName(const char* pszPath);
    bool IsSourceName(const char* pszLowerPath) const;
    bool IsHiddenName(const char* pszLowerPath) const;

    using TNameList = std::vector<CQString, CQSTLAllocator<CQString>>;
    const TNameList& GetSourceNames() const { return m_SourceNames; }
    CQFileContainer* GetSource() const { return m_pSource; }
    CQFileContainer* GetServer() const { return m_pServer; }
    CQFileContainer* GetPreview() const { return m_pPreview; }

private:
    CQFileContainer* m_pSource;
    CQFileContainer* m_pServer;
    CQFileContainer* m_pPreview;
    TNameList m_SourceNames;
    TNameList m_HiddenNames;
};

// A search of CDataContainer: the source names that match first, then the
// underlying search of the sources (or, finding nothing there, of the server
// data) without hidden and already listed names.
class CDataFileFind : public CQFileFind
{
    QCLASS_DECLARE(CDataFileFind)
public:
    CDataFileFind(const char* pszPattern, CDataContainer* pContainer);
    ~CDataFileFind() override;

    bool Next() override;

    bool HasResults() const { return m_pSearch || m_iListPos >= 0; }
    // Lower-cased; "*.*" at the end cut to "*".
    const CQString& GetPattern() const { return m_strPattern; }

private:
    int NextListPos(int iFrom) const;
    bool NextFromList();

    CDataContainer* m_pContainer;
    CQFileFind* m_pSearch;              // owned; null when neither found anything
    CQFileContainer* m_pSearchContainer;
    CQString m_strPattern;
    int m_iListPos;                     // -1 when the list has no more matches
};

// "*" takes every name; otherwise the name's folder must be the pattern's,
// and the lower-cased name must begin with the pattern's text before its
// first '*' and end with the text after it.
bool MatchesFindPattern(const char* pszName, const CDataFileFind& find);
