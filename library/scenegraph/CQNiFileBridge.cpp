/*
 * Answers the scene engine's open and exists hooks from the virtual file system. OpenFile checks
 * the path, sends writes straight to it, and takes reads through a chain of places: the
 * texture-set variant, the path itself, the fallback root and, for textures, the shared palette's
 * folders. InitHooks connects the hooks and creates that palette. The searches go through g_Files,
 * so it has to be set before a file can open.
 */
#include "library/scenegraph/CQNiFileBridge.h"

#include <cstring>

#include "engine/scene/NiSystem.h"
#include "library/foundation/CQWinFile.h"
#include "library/scenegraph/CQNiFile.h"
#include "library/scenegraph/CQTexturePalette.h"
#include "platform/os/OSDebug.h"

bool g_bNoTextures = false;

namespace
{
bool IsTexturePath(const char* pcPath)
{
    const CQString strExtension = PathGetExtension(pcPath);
    return strExtension.Equals(".bmp") || strExtension.Equals(".tga") || strExtension.Equals(".dds");
}

// Normal maps stay available when textures are turned off.
bool IsNormalMap(const char* pcPath)
{
    const CQString strTitle = PathGetTitle(pcPath);
    const int iLength = strTitle.GetLength();
    // The length test keeps the pointer inside titles shorter than three characters. The
    // comparison is case-sensitive: "rock_nm" matches, "rock_NM" does not.
    return iLength >= 3 && strcmp(strTitle.GetText() + iLength - 3, "_nm") == 0;
}

CQFile* OpenThroughFiles(const char* pcPath, uint32_t uMode)
{
    return g_Files && pcPath ? g_Files->Open(pcPath, uMode, QFILE_SHARE_ALL) : nullptr;
}

CQFile* OpenTexture(const char* pcPath, uint32_t uMode)
{
    CQTexturePalette* pkPalette = GetSharedTexturePalette();
    // With the set "high" and the folder "data/ui/", "data/ui/a.dds" is tried as
    // "data/ui/high/a.dds" first. A file missing from the set falls through to the plain path.
    if (pkPalette && !pkPalette->m_kTextureSet.IsEmpty()) {
        CQString strVariant = PathGetFolder(pcPath);
        strVariant.AppendString(pkPalette->m_kTextureSet);
        strVariant.Append("/");
        strVariant.AppendString(PathGetFileName(pcPath));
        if (CQFile* pFile = OpenThroughFiles(strVariant.GetText(), uMode))
            return pFile;
    }
    return OpenThroughFiles(pcPath, uMode);
}

CQFile* OpenInFallback(const char* pcPath)
{
    CQNiFiles* pFiles = CQNiFiles::DynamicCast(g_Files);
    if (!pFiles)
        return nullptr;
    // Tries the whole path below the root, then the bare file name, so "data/ui/a.dds" may also
    // lie there as "a.dds".
    if (CQFile* pFile = pFiles->OpenInFallbackRoot(pcPath))
        return pFile;
    return pFiles->OpenInFallbackRoot(PathGetFileName(pcPath).GetText());
}
}

//----------------------------------------------------------------------------
// CQNiFiles

CQNiFiles::CQNiFiles() : m_pFallback(nullptr)
{
}

CQNiFiles::~CQNiFiles()
{
    delete m_pFallback;
}

bool CQNiFiles::InitHooks()
{
    CQTexturePalette* pkPalette = new CQTexturePalette;
    // The shared reference keeps the new palette alive and replaces any earlier one.
    SetSharedTexturePalette(pkPalette);
    FileOpenHook = &OpenFileHook;
    FileExistsHook = &FileExists;
    AddContainer(new CQWinContainer("", ""));
    return true;
}

void CQNiFiles::SetFallbackRoot(const char* pszFolder)
{
    m_strFallbackRoot = pszFolder;
    delete m_pFallback;
    // Without a root the pointer must be null, as OpenInFallbackRoot tests it to know whether
    // there is anything to search.
    m_pFallback = m_strFallbackRoot.IsEmpty() ? nullptr : new CQWinContainer(nullptr, pszFolder);
}

CQFile* CQNiFiles::OpenInFallbackRoot(const char* pszPath)
{
    // The container refuses what would climb out of the root.
    return m_pFallback ? m_pFallback->Open(pszPath, QFILE_READ, QFILE_SHARE_ALL) : nullptr;
}

//----------------------------------------------------------------------------

bool IsSafeDataPath(const char* pcPath)
{
    return PathStaysInside(pcPath);
}

uint32_t FileModeOfHookMode(int iMode)
{
    // Reads open read only, so that an installation without write access loads.
    return iMode == SceneFileStream::MODE_WRITE ? QFILE_WRITE | QFILE_CREATE_ALWAYS : QFILE_READ;
}

SceneBinaryStream* OpenFile(const char* pcPath, int iMode)
{
    // Comes before any open, so writes are held to the same path rule as reads.
    if (!IsSafeDataPath(pcPath))
        return nullptr;
    const bool bTexture = IsTexturePath(pcPath);
    if (bTexture && g_bNoTextures && !IsNormalMap(pcPath))
        return nullptr;
    const uint32_t uMode = FileModeOfHookMode(iMode);
    // A write goes to the path itself: the search places are for finding
    // files, and creating one there would hide it from the path.
    if (iMode == SceneFileStream::MODE_WRITE) {
        CQFile* pFile = OpenThroughFiles(pcPath, uMode);
        return pFile ? new CQNiFile(pFile) : nullptr;
    }
    CQFile* pFile = bTexture ? OpenTexture(pcPath, uMode) : OpenThroughFiles(pcPath, uMode);
    // The fallback opens read only, which is enough since writes have returned above.
    if (!pFile)
        pFile = OpenInFallback(pcPath);
    if (pFile)
        return new CQNiFile(pFile);
    if (!bTexture)
        return nullptr;
    if (SceneBinaryStream* pkFound = CQTexturePalette::OpenInFolders(GetSharedTexturePalette(), pcPath))
        return pkFound;
    // Written only while a debugger listens.
    CQString strMessage;
    strMessage.Format("Texture not found: %s\r\n", pcPath);
    OSDebugOutput(strMessage.GetText());
    return nullptr;
}

SceneBinaryStream* OpenFileHook(const char* pcPath, int iMode, uint32_t)
{
    return OpenFile(pcPath, iMode);
}

// Runs OpenFile's full search and so shares its rules: with g_bNoTextures set, a texture other
// than a normal map counts as missing, and a texture not found also writes the debug message.
bool FileExists(const char* pcPath, int)
{
    // Asked for any mode, the test only reads: opening for writing would
    // create or empty the file it asks about.
    SceneBinaryStream* pkFile = OpenFile(pcPath, SceneFileStream::MODE_READ);
    delete pkFile;
    return pkFile != nullptr;
}

QCLASS_REGISTER(CQNiFiles, CQFiles)
