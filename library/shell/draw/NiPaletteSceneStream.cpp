/*
 * Loads scene files with their textures taken from the shared palette; the constructor can load at
 * once, LoadFile does so later, and saving is refused.
 */
#include "library/shell/draw/NiPaletteSceneStream.h"

#include "library/foundation/CQFiles.h"
#include "library/scenegraph/CQNiFile.h"
#include "library/scenegraph/CQNiFileBridge.h"
#include "library/scenegraph/CQTexturePalette.h"

NiPaletteSceneStream::NiPaletteSceneStream(const char* pcPath)
{
    // Set before Load, so that the textures of this very file already resolve through the palette.
    if (CQTexturePalette* pkPalette = GetSharedTexturePalette())
        SetTexturePalette(pkPalette);
    if (!pcPath)
        return;
    KeepFile(pcPath);
    if (m_pkStream && m_pkStream->GetFile())
        m_bConstructLoaded = Load(m_pkStream);
}

NiPaletteSceneStream::~NiPaletteSceneStream()
{
    SetTexturePalette(nullptr);
    delete m_pkStream;
}

void NiPaletteSceneStream::KeepFile(const char* pcPath)
{
    delete m_pkStream;
    m_pkStream = nullptr;
    // Scene files name paths inside the data tree only.
    CQFile* pFile = g_Files && IsSafeDataPath(pcPath)
                        ? g_Files->Open(pcPath, FileModeOfHookMode(SceneFileStream::MODE_READ), QFILE_SHARE_ALL)
                        : nullptr;
    // An adapter is made even when no file was opened, so the constructor tests GetFile() and not
    // the pointer alone.
    m_pkStream = new CQNiStream(pFile);
}

bool NiPaletteSceneStream::LoadFile(const char* pcPath)
{
    KeepFile(pcPath);
    return NiSceneStream::LoadFile(pcPath);
}

bool NiPaletteSceneStream::SaveFile(const char*)
{
    return false;
}
