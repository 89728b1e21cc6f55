/*
 * Builds the game's virtual file system from disk folders and pak archives, then serves "DATA/" on
 * studio set-ups by merging several folders into one view. InitGameFileSystem mounts "EXE/", reads
 * the configuration through it, settles the local and source folders in a shared record, mounts
 * the rest and ends with FilesLoad. The build script and FilesLoad read that record, so they need
 * it filled first. With neither a server folder nor sources the paks and loose files are mounted;
 * otherwise CDataContainer decides which folder answers an open, and CDataFileFind lists the same
 * view.
 */
#include "Src/Common/Data/GameFileSystem.h"

#include <algorithm>
#include <cstring>

#include "Src/Common/Data/TextureFiles.h"
#include "library/foundation/CQEncryptedFile.h"
#include "library/foundation/CQFiles.h"
#include "library/foundation/CQIni.h"
#include "library/foundation/CQLZOFile.h"
#include "library/foundation/CQPakContainer.h"
#include "library/foundation/CQShadowContainer.h"
#include "library/foundation/CQWinFile.h"
#include "platform/os/OSDebug.h"
#include "platform/os/OSFiles.h"
#include "platform/os/OSProcess.h"

namespace
{
// Waited for before the script's window is shown; then without limit.
enum : int
{
    BUILD_SCRIPT_WAIT_MS = 15000,
    // An ordinary exit code of 0 is not success: a script that merely ends without this code
    // brings up the error message.
    BUILD_SCRIPT_SUCCESS = 43,
    // Inclusive: patch1.xe to patch98.xe are tried.
    PATCH_LAST = 98,
};

// Reset and filled by InitGameFileSystem and handed out by reference through GetGameFilePaths, so
// a later initialisation changes what earlier callers see.
TGameFilePaths s_GameFilePaths;

// Folds the letters A to Z alone, independent of the locale; other bytes pass through unchanged.
char FoldLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Lower case, '/' separators.
CQString FoldedPath(const char* pszPath)
{
    // A null path becomes an empty text, so the name lists and patterns can be built from it
    // without a check.
    CQString text(pszPath ? pszPath : "");
    text.MakeLower();
    CQString out;
    const char* p = text.GetText();
    const int iLength = text.GetLength();
    out.Reserve(iLength + 1);
    for (int i = 0; i < iLength; ++i)
    {
        const char c[2] = {p[i] == '\\' ? '/' : p[i], 0};
        out.Append(c);
    }
    return out;
}

// '/' separators and one trailing '/'; empty stays empty.
CQString FolderText(const CQString& folder)
{
    if (folder.IsEmpty())
        return folder;
    CQString out;
    const char* p = folder.GetText();
    for (int i = 0; p[i]; ++i)
    {
        const char c[2] = {p[i] == '\\' ? '/' : p[i], 0};
        out.Append(c);
    }
    // The index is valid because an empty folder has already returned above; a separator that was
    // '\\' has become '/' by now and is not doubled.
    if (out.GetText()[out.GetLength() - 1] != '/')
        out.Append("/");
    return out;
}

// The folder above the last one of a folder text ending in '/'.
CQString ParentFolder(const CQString& folder)
{
    CQString text = FolderText(folder);
    int iEnd = text.GetLength() - 1;  // the trailing '/'
    // Walks back from the trailing '/' to the one before it. For "C:/Game/Bin/" iEnd starts at 11
    // and stops at 8, which gives "C:/Game/".
    while (iEnd > 0 && text.GetText()[iEnd - 1] != '/')
        --iEnd;
    // A single level such as "Bin/", the root "/" and an empty text have no parent here and come
    // back as they are.
    if (iEnd <= 0)
        return text;
    return CQString::FromBuffer(text.GetText(), iEnd);
}

bool StartsWithNoCase(const char* pszText, const char* pszStart)
{
    // A text shorter than the start fails at its terminating zero, so nothing is read past its
    // end. An empty start matches every text.
    for (; *pszStart; ++pszStart, ++pszText)
        if (!*pszText || FoldLower(*pszText) != FoldLower(*pszStart))
            return false;
    return true;
}

bool SameNoCase(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b)
        if (FoldLower(*a) != FoldLower(*b))
            return false;
    // The loop also ends when one text runs out; the two are equal just when both have ended, so
    // "patch" and "patch1" differ.
    return *a == *b;
}

// Whether a disk folder holds anything besides "." and "..".
bool FolderHasEntries(const CQString& folder)
{
    // Without this test the pattern would be a bare "*", and an unset configuration value would be
    // judged by whatever lies in the current folder.
    if (folder.IsEmpty())
        return false;
    CQString pattern = FolderText(folder);
    pattern.Append("*");
    CQFileFind find(pattern.GetText(), "");
    while (find.Next())
    {
        const char* pszName = find.GetName();
        if (std::strcmp(pszName, ".") != 0 && std::strcmp(pszName, "..") != 0)
            return true;
    }
    return false;
}

// The entry of the folder whose name matches without regard to case (the
// exact name first), or the name itself when there is none.
CQString EntryNoCase(const CQString& folder, const char* pszName)
{
    struct TContext
    {
        const char* m_pszName;
        CQString m_strFound;
        bool m_bExact = false;
    } context{pszName, CQString(), false};
    OSListFolder(
        folder.GetText(),
        [](void* pContext, const char* pszEntry) {
            TContext& c = *static_cast<TContext*>(pContext);
            // An exact match is final: entries listed after it cannot replace it, whatever order
            // the folder is listed in.
            if (c.m_bExact || !SameNoCase(pszEntry, c.m_pszName))
                return;
            c.m_bExact = std::strcmp(pszEntry, c.m_pszName) == 0;
            // Of several folded matches the least in byte order, as every
            // machine lists them.
            if (c.m_bExact || c.m_strFound.IsEmpty() || std::strcmp(pszEntry, c.m_strFound.GetText()) < 0)
                c.m_strFound = pszEntry;
        },
        &context);
    // A name that was not found is returned unchanged, so callers get a path that may not exist
    // and must check it where that matters.
    return context.m_strFound.IsEmpty() ? CQString(pszName) : context.m_strFound;
}

// Every level of a disk folder, for a fresh user folder.
void MakeDiskFolders(const CQString& folder)
{
    const CQString text = FolderText(folder);
    const char* p = text.GetText();
    // Starting at 1 skips the leading '/' of an absolute path. "/home/a/" makes "/home" and then
    // "/home/a", parents before children; results are ignored, so a level that is already there
    // does not stop the rest.
    for (int i = 1; p[i]; ++i)
    {
        if (p[i] == '/')
            OSMakeFolder(CQString::FromBuffer(p, i).GetText());
    }
}

// A configuration value that names a folder inside another one: refused
// (the default kept) when it is absolute or climbs out with "..".
CQString InsideName(const CQString& value, const char* pszDefault)
{
    // The accepted value is appended to the local or user folder, so it has to stay below it. An
    // empty value means that the key was not given.
    if (value.IsEmpty() || !PathStaysInside(value.GetText()))
        return CQString(pszDefault);
    return value;
}

// The raw values of the configuration file, before any folder is checked; an empty text means not
// configured. The numbered entries are alternatives, and InitGameFileSystem picks among them.
struct TFileSystemConfig
{
    CQString m_strServerDir, m_strPreviewDir, m_strMapsDir, m_strExportDir, m_strLocalDirName;
    CQString m_strLocalDir1, m_strLocalDir2;
    CQString m_astrSrcDir[4];
    CQString m_strSyncScript1, m_strSyncScript2;
};

// The named values of "EXE/<name>"; a missing file leaves them empty.
void ReadFileSystemConfig(CQFiles& files, const CQString& name, TFileSystemConfig& config)
{
    CQString path("EXE/");
    path.AppendString(name);
    CQIni* pIni = new CQIni;
    CQVarObjectPtr spIni(pIni);
    CQIni& ini = *pIni;
    if (CQFile* pFile = files.Open(path.GetText(), QFILE_READ, QFILE_SHARE_ALL))
    {
        const uint32_t uSize = pFile->GetSize();
        // The extra zeroed byte ends the text and keeps the buffer non-empty for a file of size 0.
        std::vector<char, CQSTLAllocator<char>> text(static_cast<size_t>(uSize) + 1, 0);
        uint32_t uRead = 0;
        pFile->Read(text.data(), uSize, &uRead);
        delete pFile;
        // A short read hands on just the bytes that arrived, not the zeros behind them.
        ini.ParseText(text.data(), text.data() + std::min(uRead, uSize));
    }
    // Writes the target when the key exists and leaves it untouched otherwise, so missing keys
    // stay empty.
    auto value = [&ini](const char* pszKey, CQString& out) {
        CQString text;
        if (ini.GetStr(text, CQSID(pszKey)))
            out = text;
    };
    value("server_dir", config.m_strServerDir);
    value("preview_dir", config.m_strPreviewDir);
    value("maps_dir", config.m_strMapsDir);
    value("export_dir", config.m_strExportDir);
    value("local_dir_name", config.m_strLocalDirName);
    value("local_dir1", config.m_strLocalDir1);
    value("local_dir2", config.m_strLocalDir2);
    value("src_dir1", config.m_astrSrcDir[0]);
    value("src_dir2", config.m_astrSrcDir[1]);
    value("src_dir3", config.m_astrSrcDir[2]);
    value("src_dir4", config.m_astrSrcDir[3]);
    value("sync_script1", config.m_strSyncScript1);
    value("sync_script2", config.m_strSyncScript2);
}

// An archive opened through the file layers of its kind; a file that does
// not open still gets its (empty) container.
void MountPak(CQFiles& files, const CQString& path, bool bCompressed, bool bScrambled)
{
    CQFile* pArchive = new CQWinFile(path.GetText(), nullptr, QFILE_READ, QFILE_SHARE_READ);
    if (pArchive && !static_cast<CQWinFile*>(pArchive)->IsOpen())
    {
        delete pArchive;
        pArchive = nullptr;
    }
    // The order of the layers matters: descrambling sits next to the disk file and decompression
    // on top of it, so a read is descrambled first and then unpacked. Swapping the two would feed
    // scrambled bytes to the decompressor.
    if (pArchive && bScrambled)
        pArchive = new CQEncryptedFile(pArchive);
    if (pArchive && bCompressed)
        pArchive = new CQLZOFile(pArchive);
    files.AddContainer(new CQPakContainer("DATA/", pArchive));
}

// Every file of the folder matching the pattern, in case-folded order.
CDataContainer::TNameList FindDiskFiles(const CQString& folder, const char* pszPattern)
{
    CDataContainer::TNameList names;
    CQString pattern(folder);
    pattern.Append(pszPattern);
    CQFileFind find(pattern.GetText(), folder.GetText());
    while (find.Next())
    {
        if (!(find.GetAttributes() & QFILE_ATTRIBUTE_DIRECTORY))
            names.push_back(CQString(find.GetName()));
    }
    return names;
}

// The player's set-up: paks, then the game folder's data and maps.
void MountPlayerData(CQFiles& files, const CQString& gameFolder)
{
    // The folder's real spelling is looked up because the disk may tell "Data" from "data". The
    // game folder ends in '/', so the name can be appended directly.
    CQString dataFolder(gameFolder);
    dataFolder.AppendString(EntryNoCase(gameFolder, "Data"));
    dataFolder = FolderText(dataFolder);
    auto fullPath = [&dataFolder](const CQString& name) {
        CQString path(dataFolder);
        path.AppendString(name);
        return path;
    };

    // The groups are mounted in a fixed sequence: compressed "*.xz", plain "*.xp", compressed and
    // scrambled "*.xe", the numbered patches, then the loose folder. The mount order decides which
    // container answers for a file found in several, so keep it when adding a kind.
    for (const CQString& name : FindDiskFiles(dataFolder, "*.xz"))
        MountPak(files, fullPath(name), true, false);
    for (const CQString& name : FindDiskFiles(dataFolder, "*.xp"))
        MountPak(files, fullPath(name), false, false);
    // Patches are numbered; "patchwork.xe" is neither kind.
    for (const CQString& name : FindDiskFiles(dataFolder, "*.xe"))
        if (!StartsWithNoCase(name.GetText(), "patch"))
            MountPak(files, fullPath(name), true, true);
    // Counting instead of listing puts patch2 before patch10, which an order by name would
    // reverse. Gaps in the numbering are skipped. A name such as "patch99.xe" or "patch01.xe" is
    // mounted by neither loop, since the one above passes over everything that starts with
    // "patch".
    for (int i = 1; i <= PATCH_LAST; ++i)
    {
        CQString patch;
        patch.Format("patch%d.xe", i);
        const CQString name = EntryNoCase(dataFolder, patch.GetText());
        OSFileInfo info;
        // The check is needed because MountPak would add an empty container for a missing file.
        if (OSFileStat(fullPath(name).GetText(), &info) && !info.bFolder)
            MountPak(files, fullPath(name), true, true);
    }

    files.AddContainer(new CQWinContainer("DATA/", dataFolder.GetText()));
    CQString mapsFolder(gameFolder);
    mapsFolder.AppendString(EntryNoCase(gameFolder, "Maps"));
    // A folder container, not a redirection: the file system refuses the
    // absolute path a redirection to the game folder would need.
    files.AddContainer(new CQWinContainer("DATA/Maps/Temp/", FolderText(mapsFolder).GetText()));
}

// Cuts the next word off the command line and moves p behind it. A quote counts at the start of a
// word alone: the quotes are dropped, there is no escape, and a missing closing quote takes the
// rest of the line. Every call on a non-empty rest consumes at least one character, which is what
// ends the callers' loops; trailing blanks give one empty word.
CQString CommandLineToken(const char*& p)
{
    while (*p == ' ' || *p == '\t')
        ++p;
    CQString token;
    if (*p == '"')
    {
        const char* pBegin = ++p;
        while (*p && *p != '"')
            ++p;
        token = CQString::FromBuffer(pBegin, static_cast<int>(p - pBegin));
        if (*p)
            ++p;
        return token;
    }
    const char* pBegin = p;
    while (*p && *p != ' ' && *p != '\t')
        ++p;
    return CQString::FromBuffer(pBegin, static_cast<int>(p - pBegin));
}

// Compares whole words without regard to case, so "NetGame" is found by "netgame" but "netgame2"
// is not.
bool CommandLineHas(const char* pszCommandLine, const char* pszWord)
{
    const char* p = pszCommandLine ? pszCommandLine : "";
    while (*p)
    {
        CQString token = CommandLineToken(p);
        if (SameNoCase(token.GetText(), pszWord))
            return true;
    }
    return false;
}

void ShowScriptWindow()
{
    // The script runs without a window of its own here; there is nothing
    // to bring forward while it is waited for.
}
}  // namespace

// The script path gets a default during initialisation, so after it the server folder and the
// sources decide the answer; before it the answer is false. Whether the script exists on disk is
// not tested.
bool HasBuildScript()
{
    const TGameFilePaths& paths = s_GameFilePaths;
    return paths.m_bServerData && !paths.m_strSourceFolder.IsEmpty() && !paths.m_strSyncScript.IsEmpty();
}

const TGameFilePaths& GetGameFilePaths()
{
    return s_GameFilePaths;
}

// The first "-local_dir" wins and, unlike "netgame", must match in case. For -local_dir "D:/My
// Data" netgame the result is D:/My Data. As the last word it yields an empty text, which the
// caller treats as not given.
CQString LocalDirFromCommandLine(const char* pszCommandLine)
{
    const char* p = pszCommandLine ? pszCommandLine : "";
    while (*p)
    {
        CQString token = CommandLineToken(p);
        if (std::strcmp(token.GetText(), "-local_dir") == 0)
            return CommandLineToken(p);
    }
    return CQString();
}

bool InitGameFileSystem(CQFiles& files, const CQString& commandLine)
{
    TGameFilePaths& paths = s_GameFilePaths;
    // Starts from defaults, so a second initialisation keeps nothing of the first.
    paths = TGameFilePaths();
    // Redirections, shadow copies and FilesLoad work through the global one.
    if (!g_Files)
        g_Files = &files;

    // The scene engine's file hooks and the root-less folder container.
    if (!InitSceneFileHooks(files))
        files.AddContainer(new CQWinContainer("", ""));

    // "EXE/" has to be mounted before the configuration is read, because that file is opened
    // through this prefix.
    const CQString exeFolder = FolderText(files.GetExeFolder());
    files.AddContainer(new CQWinContainer("EXE/", exeFolder.GetText()));

    paths.m_strConfigFile = CommandLineHas(commandLine.GetText(), "netgame") ? "config-net.ini" : "config.ini";
    TFileSystemConfig config;
    ReadFileSystemConfig(files, paths.m_strConfigFile, config);
    // Naming a server folder is enough to make this a server set-up; its contents are not checked,
    // unlike those of the source folders below.
    paths.m_bServerData = !config.m_strServerDir.IsEmpty();
    paths.m_strExportName = InsideName(config.m_strExportDir, "Export");
    const CQString localDirName = InsideName(config.m_strLocalDirName, "quandor");

    // The first local folder counts only if it holds something; the second is taken unchecked and
    // may be empty. A folder on the command line overrides both.
    CQString localFolder = FolderHasEntries(config.m_strLocalDir1) ? config.m_strLocalDir1 : config.m_strLocalDir2;
    const CQString commandLocal = LocalDirFromCommandLine(commandLine.GetText());
    if (!commandLocal.IsEmpty())
        localFolder = commandLocal;
    localFolder = FolderText(localFolder);
    // Nothing was chosen: a user folder "/home/p" gives "/home/p/quandor/" with the default name,
    // and its cache folder is created and mounted ahead of "LOCAL/" itself. Without a user folder
    // the parent of the executable's folder serves.
    if (localFolder.IsEmpty())
    {
        const CQString userFolder = FolderText(files.GetUserFolder());
        if (!userFolder.IsEmpty())
        {
            localFolder = userFolder;
            localFolder.AppendString(localDirName);
            localFolder = FolderText(localFolder);
            CQString cacheFolder(localFolder);
            cacheFolder.Append("Cache/");
            MakeDiskFolders(cacheFolder);
            files.AddContainer(new CQWinContainer("LOCAL/Cache/", cacheFolder.GetText()));
        }
        else
        {
            localFolder = ParentFolder(exeFolder);
        }
    }
    paths.m_strLocalFolder = localFolder;
    const CQString gameFolder = ParentFolder(exeFolder);

    // Three steps: the default under the local folder, replaced by sync_script1 if that is given,
    // and replaced by sync_script2 if the choice so far is not on disk. The last one is not
    // checked for existence.
    paths.m_strSyncScript = localFolder;
    paths.m_strSyncScript.Append("Tools/SyncData.js");
    if (!config.m_strSyncScript1.IsEmpty())
        paths.m_strSyncScript = config.m_strSyncScript1;
    OSFileInfo scriptInfo;
    if (!OSFileStat(paths.m_strSyncScript.GetText(), &scriptInfo) && !config.m_strSyncScript2.IsEmpty())
        paths.m_strSyncScript = config.m_strSyncScript2;

    // The first of the four folders that holds something wins; later ones are not looked at.
    // Missing or empty folders are passed over, so one configuration can list the places of
    // several machines.
    for (const CQString& source : config.m_astrSrcDir)
    {
        if (FolderHasEntries(source))
        {
            paths.m_strSourceFolder = FolderText(source);
            break;
        }
    }
    const bool bServer = paths.m_bServerData;
    const bool bSources = !paths.m_strSourceFolder.IsEmpty();

    files.AddContainer(new CQWinContainer("LOCAL/", localFolder.GetText()));

    CDataContainer* pDataContainer = nullptr;
    if (!bServer && !bSources)
        MountPlayerData(files, gameFolder);
    // Runs before the containers below are created, so the export folder is there and filled when
    // it is mounted. It needs "EXE/" and "LOCAL/" mounted and the paths above settled.
    if (bServer && bSources)
        RunBuildScript();
    // With server and sources, the source slot is the export folder and the server slot the
    // shadowed server. With the server alone, the source slot is null. With sources alone, the raw
    // source folder takes the server slot.
    if (bServer || bSources)
    {
        CQFileContainer* pPreview = nullptr;
        if (!config.m_strPreviewDir.IsEmpty())
        {
            pPreview = new CQWinContainer("PRVDATA/", FolderText(config.m_strPreviewDir).GetText());
            files.AddContainer(pPreview);
        }
        if (bServer)
        {
            CQFileContainer* pServer = new CQWinContainer("SRVDATA/", FolderText(config.m_strServerDir).GetText());
            files.AddContainer(pServer);
            // The shadow copies live in Cache/Data under the local folder, beside the export
            // folder and apart from it.
            CQString shadowFolder(localFolder);
            shadowFolder.Append("Cache/Data/");
            CQFileContainer* pShadowCopy = new CQWinContainer("DSTDATA/", shadowFolder.GetText());
            files.AddContainer(pShadowCopy);
            CQFileContainer* pSource = nullptr;
            if (bSources)
            {
                CQString exportFolder(localFolder);
                exportFolder.Append("Cache/");
                exportFolder.AppendString(paths.m_strExportName);
                pSource = new CQWinContainer("SRCDATA/", FolderText(exportFolder).GetText());
                files.AddContainer(pSource);
            }
            // Joins the server folder with its local copy folder. Both parts stay mounted under
            // their own prefixes too, and CDataContainer sees the pair as one server container.
            CQFileContainer* pShadow = new CQShadowContainer(pServer, pShadowCopy);
            files.AddContainer(pShadow);
            pDataContainer = new CDataContainer(pSource, pShadow, pPreview);
        }
        else
        {
            // In the server slot the raw sources are asked after the preview folder, and names
            // entered with AddSourceName do not open, because the source slot is null.
            CQFileContainer* pSource = new CQWinContainer("SRCDATA/", paths.m_strSourceFolder.GetText());
            files.AddContainer(pSource);
            pDataContainer = new CDataContainer(nullptr, pSource, pPreview);
        }
        files.AddContainer(pDataContainer);
    }
    // Applies to player and studio set-ups alike; for a player it comes in addition to the Maps
    // folder of the game.
    if (!config.m_strMapsDir.IsEmpty())
        files.AddContainer(new CQWinContainer("DATA/Maps/Temp/", FolderText(config.m_strMapsDir).GetText()));
    if (bServer || bSources)
        MakeDiskFolders(localFolder);
    // Has to come last, since the texture lists are read through the mounts made above. The
    // container is null on a player's set-up.
    return FilesLoad(pDataContainer);
}

bool FilesLoad(CDataContainer* pContainer)
{
    // Every level: a fresh user folder may lack its parents.
    if (!s_GameFilePaths.m_strLocalFolder.IsEmpty())
        MakeDiskFolders(s_GameFilePaths.m_strLocalFolder);
    // Parents are made before children; "LOCAL/Cache/Data" is the folder behind the shadow copies.
    if (g_Files)
    {
        g_Files->MakeDir("LOCAL/");
        g_Files->MakeDir("LOCAL/Cache");
        g_Files->MakeDir("LOCAL/Cache/Data");
    }
    // The server's own lists are entered before those of the merged "data/" view, under a prefix
    // that is mounted on server set-ups alone.
    if (s_GameFilePaths.m_bServerData)
    {
        PreloadTexturePaths("srvdata/preproc/tex-normal.txt");
        PreloadTexturePaths("srvdata/preproc/tex-high.txt");
    }
    PreloadTexturePaths("data/preproc/tex-normal.txt");
    PreloadTexturePaths("data/preproc/tex-high.txt");
    if (pContainer && GetSceneTexturePalette())
    {
        for (const CQString& name : pContainer->GetSourceNames())
        {
            const CQString extension = PathGetExtension(name.GetText());
            const char* pszExtension = extension.GetText();
            // Exact comparison is enough here because AddSourceName has already lower-cased the
            // names.
            if (std::strcmp(pszExtension, ".bmp") == 0 || std::strcmp(pszExtension, ".dds") == 0 ||
                std::strcmp(pszExtension, ".tga") == 0)
            {
                CQString path("data/");
                path.AppendString(name);
                EnterTexturePath(path.GetText());
            }
        }
    }
    return true;
}

void RunBuildScript()
{
    const TGameFilePaths& paths = s_GameFilePaths;
    if (!g_Files)
        return;
    // The same folder is needed in two forms: the virtual path for making it through the file
    // system, and the disk path below for the script, a separate process that knows nothing of the
    // mounts.
    CQString exportPath("LOCAL/Cache/");
    exportPath.AppendString(paths.m_strExportName);
    g_Files->MakeDir("LOCAL/Cache");
    g_Files->MakeDir(exportPath.GetText());

    CQString exportFolder(paths.m_strLocalFolder);
    exportFolder.Append("Cache/");
    exportFolder.AppendString(paths.m_strExportName);
    exportFolder = FolderText(exportFolder);
    // The script comes first, then the target and the source folder; the null ends the list. The
    // entries point into strings that have to stay alive and unchanged until the process has
    // started.
    const char* apszArgs[] = {paths.m_strSyncScript.GetText(), exportFolder.GetText(),
                              paths.m_strSourceFolder.GetText(), nullptr};

    // OSFileOpen takes a disk path, so the root behind "EXE/" is looked up. The old file is
    // deleted first, so no earlier run's output remains to be mistaken for this one's.
    CQString statusPath = FolderText(g_Files->GetContainerRoot("EXE/"));
    statusPath.Append("status.txt");
    g_Files->Delete("EXE/status.txt");
    const int hStatus = OSFileOpen(statusPath.GetText(), OS_FILE_READ | OS_FILE_WRITE | OS_FILE_CREATE | OS_FILE_TRUNCATE);

    const CQString scriptFolder = PathGetFolder(paths.m_strSyncScript.GetText());
    const int hProcess = OSStartProcess(apszArgs, scriptFolder.GetText(), hStatus);
    if (hProcess >= 0)
    {
        // Zero is not the success code, so an exit code that is never filled in counts as an
        // error.
        int iExitCode = 0;
        // Waits 15 seconds first and then without limit, so the start of the game blocks until the
        // script ends.
        if (!OSWaitProcess(hProcess, BUILD_SCRIPT_WAIT_MS, &iExitCode))
        {
            ShowScriptWindow();
            OSWaitProcess(hProcess, -1, &iExitCode);
        }
        if (iExitCode != BUILD_SCRIPT_SUCCESS)
            OSMessageBox("Error running the build script!", "Quandor", MB_ICONERROR);
    }
    // The status file is closed after the wait, and only if it was opened; the script is started
    // either way.
    if (hStatus >= 0)
        OSFileClose(hStatus);
}

//----------------------------------------------------------------------------
// CDataContainer

CDataContainer::CDataContainer(CQFileContainer* pSource, CQFileContainer* pServer, CQFileContainer* pPreview)
    : CQFileContainer("DATA/"), m_pSource(pSource), m_pServer(pServer), m_pPreview(pPreview)
{
}

CDataContainer::~CDataContainer() = default;

// Stored folded, as IsSourceName and the searches compare exact bytes. Duplicates are kept, and a
// name added twice is listed twice by CDataFileFind.
void CDataContainer::AddSourceName(const char* pszPath)
{
    m_SourceNames.push_back(FoldedPath(pszPath));
}

void CDataContainer::AddHiddenName(const char* pszPath)
{
    m_HiddenNames.push_back(FoldedPath(pszPath));
}

// The path must already be folded as by FoldedPath: "Textures\A.dds" would not match the stored
// "textures/a.dds".
bool CDataContainer::IsSourceName(const char* pszLowerPath) const
{
    for (const CQString& name : m_SourceNames)
        if (std::strcmp(name.GetText(), pszLowerPath) == 0)
            return true;
    return false;
}

bool CDataContainer::IsHiddenName(const char* pszLowerPath) const
{
    for (const CQString& name : m_HiddenNames)
        if (std::strcmp(name.GetText(), pszLowerPath) == 0)
            return true;
    return false;
}

CQFile* CDataContainer::Open(const char* pszPath, uint32_t uMode, uint32_t uShare)
{
    if (!pszPath)
        return nullptr;
    const CQString folded = FoldedPath(pszPath);
    // Hidden is tested first, so a name in both lists does not open. The folded text serves these
    // two tests; the containers get the path as the caller wrote it.
    if (IsHiddenName(folded.GetText()))
        return nullptr;
    // There is no fallback: a source name missing from the sources fails even if the server has a
    // file of that name.
    if (IsSourceName(folded.GetText()))
        return m_pSource ? m_pSource->Open(pszPath, uMode, uShare) : nullptr;
    // The preview folder is flat: files are found by name alone.
    if (m_pPreview)
        if (CQFile* pFile = m_pPreview->Open(PathGetFileName(pszPath).GetText(), uMode, uShare))
            return pFile;
    // The sources go before the server, so a freshly exported file replaces the server's version.
    if (m_pSource)
        if (CQFile* pFile = m_pSource->Open(pszPath, uMode, uShare))
            return pFile;
    if (m_pServer)
        return m_pServer->Open(pszPath, uMode, uShare);
    return nullptr;
}

bool CDataContainer::Delete(const char*)
{
    return false;
}

bool CDataContainer::Rename(const char*, const char*)
{
    return false;
}

bool CDataContainer::MakeDir(const char*)
{
    return false;
}

// Null stands for a null pattern or no results. A search that is returned may still yield nothing,
// because HasResults does not know whether the entries found are hidden.
CQFileFind* CDataContainer::FindFirst(const char* pszPattern)
{
    if (!pszPattern)
        return nullptr;
    CDataFileFind* pFind = new CDataFileFind(pszPattern, this);
    if (pFind && !pFind->HasResults())
    {
        delete pFind;
        return nullptr;
    }
    return pFind;
}

CQString CDataContainer::GetRoot()
{
    return m_pServer ? m_pServer->GetRoot() : CQString("");
}

int CDataContainer::GetPriority()
{
    return 0;
}

//----------------------------------------------------------------------------
// CDataFileFind

CDataFileFind::CDataFileFind(const char* pszPattern, CDataContainer* pContainer)
    : m_pContainer(pContainer), m_pSearch(nullptr), m_pSearchContainer(nullptr), m_iListPos(-1)
{
    // Listing does not merge the two containers: the server is searched just when the sources
    // return no search at all. Files that Open would find on the server are therefore not listed
    // beside exported ones, and the preview folder is not searched.
    if (CQFileContainer* pSource = pContainer ? pContainer->GetSource() : nullptr)
    {
        m_pSearch = pSource->FindFirst(pszPattern);
        m_pSearchContainer = pSource;
    }
    if (!m_pSearch)
    {
        CQFileContainer* pServer = pContainer ? pContainer->GetServer() : nullptr;
        m_pSearch = pServer ? pServer->FindFirst(pszPattern) : nullptr;
        m_pSearchContainer = m_pSearch ? pServer : nullptr;
    }
    m_strPattern = FoldedPath(pszPattern);
    const int iLength = m_strPattern.GetLength();
    if (iLength >= 3 && std::strcmp(m_strPattern.GetText() + iLength - 3, "*.*") == 0)
        m_strPattern = CQString::FromBuffer(m_strPattern.GetText(), iLength - 2);
    // Holds the index of the next match, found one step ahead, which lets HasResults answer before
    // the first Next. It must follow the pattern's set-up, since the matching reads m_strPattern.
    m_iListPos = NextListPos(0);
}

CDataFileFind::~CDataFileFind()
{
    delete m_pSearch;
}

int CDataFileFind::NextListPos(int iFrom) const
{
    if (!m_pContainer)
        return -1;
    const CDataContainer::TNameList& names = m_pContainer->GetSourceNames();
    for (int i = iFrom; i < static_cast<int>(names.size()); ++i)
        if (MatchesFindPattern(names[static_cast<size_t>(i)].GetText(), *this))
            return i;
    return -1;
}

// Call it only while m_iListPos is at least 0; the index is used unchecked.
bool CDataFileFind::NextFromList()
{
    const CQString& name = m_pContainer->GetSourceNames()[static_cast<size_t>(m_iListPos)];
    // Moves on before anything can fail, so when the entry is refused Next goes on with the
    // following name instead of repeating this one.
    m_iListPos = NextListPos(m_iListPos + 1);
    CQString folder("DATA/");
    folder.AppendString(PathGetFolder(name.GetText()));
    const char* pszSlash = std::strrchr(name.GetText(), '/');
    if (!SetEntry(folder.GetText(), pszSlash ? pszSlash + 1 : name.GetText()))
        return false;
    // Opened through the container, so size, attributes and times come from the file a caller
    // would get.
    CQFile* pFile = m_pContainer->Open(name.GetText(), QFILE_READ, QFILE_SHARE_ALL);
    if (pFile)
    {
        m_Data.m_uAttributes = pFile->GetAttributes();
        m_Data.m_uSize = pFile->GetSize();
        pFile->GetTime(&m_Data.m_CreationTime, QFILE_TIME_CREATION);
        pFile->GetTime(&m_Data.m_LastAccessTime, QFILE_TIME_LAST_ACCESS);
        pFile->GetTime(&m_Data.m_LastWriteTime, QFILE_TIME_LAST_WRITE);
        delete pFile;
    }
    else
    {
        // A listed name that does not open is reported as a folder of size 0.
        m_Data.m_uAttributes = QFILE_ATTRIBUTE_DIRECTORY;
        m_Data.m_uSize = 0;
    }
    return true;
}

bool CDataFileFind::Next()
{
    // The listed names are used up before the underlying search begins; refused entries are
    // stepped over.
    while (m_iListPos >= 0)
    {
        if (NextFromList())
            return true;
    }
    while (m_pSearch && m_pSearch->Next())
    {
        // The path below the searched container's own mount prefix.
        const char* pszPath = m_pSearch->GetPath();
        // The name lists are relative to "DATA/", so the container's own prefix has to go before
        // the comparison: "SRCDATA/Textures/A.dds" becomes "Textures/A.dds" and is looked up as
        // "textures/a.dds".
        const CQString& prefix = m_pSearchContainer->GetPrefix();
        if (StartsWithNoCase(pszPath, prefix.GetText()))
            pszPath += prefix.GetLength();
        const CQString folded = FoldedPath(pszPath);
        // Source names were already returned from the list, so they are dropped here to avoid
        // listing them twice.
        if (m_pContainer->IsHiddenName(folded.GetText()) || m_pContainer->IsSourceName(folded.GetText()))
            continue;
        CQString folder("DATA/");
        folder.AppendString(PathGetFolder(pszPath));
        if (!SetEntry(folder.GetText(), m_pSearch->GetName()))
            continue;
        m_Data.m_iExtensionPos = m_pSearch->GetExtensionPos();
        m_Data.m_uAttributes = m_pSearch->GetAttributes();
        m_Data.m_uSize = m_pSearch->GetSize();
        m_Data.m_CreationTime = m_pSearch->GetTime();
        m_Data.m_LastAccessTime = m_pSearch->GetLastAccessTime();
        m_Data.m_LastWriteTime = m_pSearch->GetLastWriteTime();
        return true;
    }
    return false;
}

bool MatchesFindPattern(const char* pszName, const CDataFileFind& find)
{
    const char* pszPattern = find.GetPattern().GetText();
    // Tested before the null check, so a bare "*" accepts even a null name, and names in every
    // folder.
    if (std::strcmp(pszPattern, "*") == 0)
        return true;
    if (!pszName)
        return false;
    // The pattern is lower-cased and the name is compared here as passed, so callers should hand
    // in folded names, as the container's lists hold. Subfolders of the pattern's folder do not
    // match.
    if (std::strcmp(PathGetFolder(pszName).GetText(), PathGetFolder(pszPattern).GetText()) != 0)
        return false;
    const char* pszStar = std::strchr(pszPattern, '*');
    // A pattern without a star matches nothing here, not even a name equal to it.
    if (!pszStar)
        return false;
    const CQString name = FoldedPath(pszName);
    // For "textures/wood*.dds" the head is 13 characters and the tail 4. "textures/wood_01.dds"
    // has 20, so its tail is compared from position 16 and it matches. Only the first star is a
    // wildcard; further stars are compared literally.
    const size_t uHead = static_cast<size_t>(pszStar - pszPattern);
    const size_t uTail = std::strlen(pszStar + 1);
    const size_t uName = static_cast<size_t>(name.GetLength());
    if (uHead && (uName < uHead || std::strncmp(name.GetText(), pszPattern, uHead) != 0))
        return false;
    if (uTail && (uName < uTail || std::strcmp(name.GetText() + uName - uTail, pszStar + 1) != 0))
        return false;
    return true;
}

QCLASS_REGISTER_ABSTRACT(CDataContainer, CQFileContainer)
QCLASS_REGISTER_ABSTRACT(CDataFileFind, CQFileFind)
