/*
 * Mounts the game's folders on the virtual file system. InitGameFileSystem turns the executable,
 * local and game folders into paths ending in '/' and adds a container for each. The cache folders
 * are made last, because they are addressed through the LOCAL/ mount.
 */
#include "Src/Common/GameFileSystem.h"

#include <string>

#include "Src/Common/CommandLine.h"
#include "library/foundation/CQFiles.h"
#include "library/foundation/CQWinFile.h"
#include "platform/os/OSFiles.h"

namespace
{
using TMountPath = std::basic_string<char, std::char_traits<char>, CQSTLAllocator<char>>;

// "C:\Game\bin" becomes "C:/Game/bin/". Null or empty input stays empty, so it never turns into
// "/".
TMountPath WithSlashes(const char* pszPath)
{
    TMountPath path(pszPath ? pszPath : "");
    for (char& c : path) {
        if (c == '\\')
            c = '/';
    }
    if (!path.empty() && path.back() != '/')
        path.push_back('/');
    return path;
}

// Every missing folder of the path, from the top down.
void MakeFolders(const TMountPath& folder)
{
    // Starting at 1 keeps a leading '/' from yielding an empty folder name. "C:/a/b/" asks for
    // "C:", "C:/a" and "C:/a/b"; the last one depends on the trailing '/'.
    for (size_t i = 1; i < folder.size(); ++i) {
        if (folder[i] == '/')
            OSMakeFolder(folder.substr(0, i).c_str());
    }
}

// The folder above, with its trailing '/'.
TMountPath ParentFolder(const TMountPath& folder)
{
    if (folder.size() < 2)
        return folder;
    // Searching from size - 2 skips the trailing '/', so "C:/Game/bin/" gives "C:/Game/".
    const size_t uSlash = folder.rfind('/', folder.size() - 2);
    return uSlash == TMountPath::npos ? TMountPath() : folder.substr(0, uSlash + 1);
}
}

bool InitGameFileSystem(CQFiles& files, const CQString& commandLine)
{
    if (!files.InitHooks())
        return false;
    const TMountPath exeFolder = WithSlashes(files.GetExeFolder().GetText());
    files.AddContainer(new CQWinContainer("EXE/", exeFolder.c_str()));

    const CCommandLine line(commandLine.GetText());
    CQString localOption = line.GetLocalDirOption();
    TMountPath localFolder =
        WithSlashes(localOption.IsEmpty() ? GetLocalFolder(0, nullptr).GetText() : localOption.GetText());
    // With neither an option nor a user folder, the game folder serves as the local one.
    if (localFolder.empty())
        localFolder = ParentFolder(exeFolder);
    MakeFolders(localFolder);
    files.AddContainer(new CQWinContainer("LOCAL/", localFolder.c_str()));

    const TMountPath gameFolder = ParentFolder(exeFolder);
    files.AddContainer(new CQWinContainer("DATA/", (gameFolder + "data/").c_str()));
    files.AddContainer(new CQTransContainer("DATA/Maps/Temp/", (gameFolder + "Maps/").c_str()));

    files.MakeDir("LOCAL/Cache");
    files.MakeDir("LOCAL/Cache/Data");
    return true;
}
