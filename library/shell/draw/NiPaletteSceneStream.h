#pragma once
// A scene stream whose textures resolve through the program-wide texture
// palette, so that textures of different scene files are shared.
#include "engine/scene/NiSceneStream.h"

class CQNiStream;

class NiPaletteSceneStream : public NiSceneStream
{
public:
    // With a path, the file is opened through the virtual file system and
    // loaded at once (GetLastError tells how that went).
    explicit NiPaletteSceneStream(const char* pcPath = nullptr);
    // Drops the palette reference under the stream lock.
    ~NiPaletteSceneStream() override;

    bool LoadFile(const char* pcPath) override;
    // Saving is not offered.
    bool SaveFile(const char* pcPath) override;

    bool GetConstructLoaded() const { return m_bConstructLoaded; }

private:
    // Replaces the kept adapter by one on the path (none when it does not open).
    void KeepFile(const char* pcPath);

    CQNiStream* m_pkStream = nullptr;   // owned; may be null
    bool m_bConstructLoaded = false;
};
