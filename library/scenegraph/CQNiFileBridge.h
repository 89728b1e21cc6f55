#pragma once
// The scene engine's file hooks on the virtual file system, with the game's
// texture rules: the texture-set sub-folder, the fallback root, the palette's
// folders as a last resort and the no-textures setting.
#include <cstdint>

#include "library/foundation/CQFiles.h"

class CQWinContainer;
class SceneBinaryStream;

// The game's file system: mounting installs the hooks and the palette.
class CQNiFiles : public CQFiles
{
    QCLASS_DECLARE(CQNiFiles)
public:
    CQNiFiles();
    // Drops the palette reference it holds.
    ~CQNiFiles() override;

    // Makes a new program-wide texture palette, sets the scene engine's
    // file-open and file-exists hooks and mounts a root-less folder container
    // under the empty prefix (paths relative to the working folder).
    bool InitHooks() override;

    // A disk folder searched when a file is found nowhere else; empty for none.
    void SetFallbackRoot(const char* pszFolder);
    const CQString& GetFallbackRoot() const { return m_strFallbackRoot; }
    // Opens root + path (read only) below the fallback root; null without one.
    CQFile* OpenInFallbackRoot(const char* pszPath);

    // The text the texture palette puts before paths outside "data/".
    void SetRootFolder(const char* pszFolder) { m_strRootFolder = pszFolder; }
    const CQString& GetRootFolder() const { return m_strRootFolder; }

private:
    CQString m_strFallbackRoot;
    CQWinContainer* m_pFallback;   // owned; null without a fallback root
    CQString m_strRootFolder;
};

// Set from the "no_textures" setting: only "_nm" textures then open.
extern bool g_bNoTextures;

// Mode 1 creates or truncates the path itself for writing; any other mode
// opens an existing file for reading, searching the texture set, the fallback
// root and (for textures) the palette's folders. Null when nothing opens, and
// for a path that is absolute or climbs with "..".
SceneBinaryStream* OpenFile(const char* pcPath, int iMode);
// The hook's form: the buffer size is the adapter's business.
SceneBinaryStream* OpenFileHook(const char* pcPath, int iMode, uint32_t uiBufferSize);
// Whether OpenFile would find the file for reading, whatever the mode; never
// creates or empties a file.
bool FileExists(const char* pcPath, int iMode);

// False for a null or empty path, one that starts with '/' or '\\' or a drive
// letter, and one with a ".." component.
bool IsSafeDataPath(const char* pcPath);
// The open modes of the virtual file system the bridge uses for a hook mode.
uint32_t FileModeOfHookMode(int iMode);
