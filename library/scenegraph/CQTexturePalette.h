#pragma once
// The process-wide cache of file textures. Requests are keyed by the lower-cased
// file name, so one texture file loads once whatever folder names it; paths in
// "/high/" folders are taken only when the texture set is "high".
#include <cstdint>

#include "engine/scene/NiSceneStream.h"
#include "engine/scene/TexturePrefs.h"
#include "library/foundation/CQString.h"

class NiSourceTexture;
class NiTexture;
class SceneBinaryStream;
struct TTexturePaletteEntries;

class CQTexturePalette : public TexturePalette
{
public:
    struct TEntry
    {
        RefPtr<NiTexture> m_spTexture;   // may be null (a preloaded path)
        CQString m_kPath;                // lower case, '/' separators
        uint32_t m_uiFileSize = 0;       // bytes of the file, 0 until known
    };

    CQTexturePalette();
    ~CQTexturePalette() override;

    // The one texture of the path's file name, created from the resolved path
    // when there is none; null for a path that is absolute or climbs with "..".
    NiObject* GetTexture(const char* pcPath, NiObject* pkIgnored) override;
    // Keyed by the whole normalised path; replaces what was stored under it.
    void SetTexture(const char* pcPath, NiObject* pkTexture) override;
    void SetSearchAll(bool bSearchAll) override { m_bSearchAll = bSearchAll; }
    bool GetSearchAll() override { return m_bSearchAll; }

    // Enters a path (and a texture, when given) under its file name. False for
    // a "/high/" path unless the texture set is exactly "high", and for a path
    // that is absolute or climbs with "..".
    static bool SetEntry(CQTexturePalette* pkPalette, NiTexture* pkTexture, const char* pcPath);
    static void Clear(CQTexturePalette* pkPalette);
    // Drops the entries of map data: paths under "/models/" or "/terrain/".
    static void Purge(CQTexturePalette* pkPalette);
    // The first of folder + name that opens, as a scene-engine file; null when none does.
    static SceneBinaryStream* OpenInFolders(CQTexturePalette* pkPalette, const char* pcName);
    static void AccountFileSize(NiTexture* pkTexture, TEntry& kEntry);

    // Null when nothing is stored under the key (a lower-cased file name, or
    // for SetTexture the normalised path).
    const TEntry* FindEntry(const char* pcKey) const;
    uint32_t GetEntryCount() const;

    TexturePrefs m_kFormatPrefs;
    // Folders tried in order when a path resolves nowhere else; starts with one
    // empty folder.
    void AddFolder(const char* pcFolder);
    void ClearFolders();
    uint32_t GetFolderCount() const;
    const CQString& GetFolder(uint32_t uiIndex) const;

    CQString m_kTextureSet;

    static uint32_t GetLiveCount() { return ms_uiLiveCount; }
    static uint64_t GetTotalFileBytes() { return ms_uiTotalFileBytes; }

private:
    TEntry* StoreEntry(const CQString& kKey);
    // The path a request loads from; *puiSize gets the file's size when it opened.
    CQString ResolvePath(const CQString& kPath, uint32_t* puiSize) const;

    TTexturePaletteEntries* m_pkEntries;
    bool m_bSearchAll = false;

    static uint32_t ms_uiLiveCount;
    static uint64_t ms_uiTotalFileBytes;
};

// The program-wide palette; null until the file bridge makes one.
CQTexturePalette* GetSharedTexturePalette();
// Holds a reference to the new palette and releases the previous one.
void SetSharedTexturePalette(CQTexturePalette* pkPalette);

// Lower case with '\\' turned into '/'.
CQString NormaliseTexturePath(const char* pcPath);
