#pragma once
// The base of every texture: format preferences, the renderer's data object
// (owned) and a place in the global texture list, which holds every texture
// from construction to destruction.
#include <cstdint>

#include "engine/scene/NiObjectNET.h"
#include "engine/scene/TexturePrefs.h"

class CritSection;
class NiSceneStream;
class NiPixelData;
class NiRendererData;
class NiTextureRendererData;

class NiTexture : public NiObjectNET
{
    NI_DECLARE_CLASS()
public:
    ~NiTexture() override;

    virtual uint32_t GetWidth() const = 0;
    virtual uint32_t GetHeight() const = 0;

    const TexturePrefs& GetPrefs() const { return m_kPrefs; }
    void SetPrefs(const TexturePrefs& kPrefs) { m_kPrefs = kPrefs; }
    NiTextureRendererData* GetRendererData() const { return m_pkRendererData; }
    // The texture owns the data from then on; the previous data is deleted.
    void SetRendererData(NiTextureRendererData* pkData);

    // The list, for walks under GetListLock.
    static NiTexture* GetListHead() { return ms_pkHead; }
    NiTexture* GetListNext() const { return m_pkNext; }
    static CritSection& GetListLock();
    // The object as a texture that may stand in for a loading one: null when
    // it is none or its renderer data shows a substitute image.
    static NiTexture* UsableInPlaceOf(NiObject* pkObject);

    // Textures are shared, never copied: the clone is the texture itself.
    NiObject* CreateClone(NiCloneContext& kContext) override;
    void AppendDebugLines(DebugLineList& kLines) const override;

protected:
    NiTexture();

    TexturePrefs m_kPrefs;
    NiTextureRendererData* m_pkRendererData = nullptr;

private:
    void AddToList();
    void RemoveFromList();

    NiTexture* m_pkPrev = nullptr;
    NiTexture* m_pkNext = nullptr;
    static NiTexture* ms_pkHead;
};

using NiTexturePtr = RefPtr<NiTexture>;

// The renderer data's size when there is data, else the first level's of
// the pixel data, else 0.
uint32_t NiImageWidth(const NiRendererData* pkData, const NiPixelData* pkPixels);
uint32_t NiImageHeight(const NiRendererData* pkData, const NiPixelData* pkPixels);

// The pixel-data link of an image record, pushed for the link pass with a
// count of 1 (a link was read) or 0.
enum class NiPixelLinkForm
{
    NONE,       // no link in the record
    IF_BYTE,    // a has-pixels byte, and the link when it is set
    ALWAYS,     // the link alone
};
void NiReadPixelLink(NiSceneStream& kStream, NiPixelLinkForm eForm);

// Walks the stream's search path seeded with pcName; the first candidate
// that pfnAccept takes is copied into pcOut (SCENE_MAX_PATH bytes). False
// when none is taken.
using NiTextureCandidateFn = bool (*)(const char* pcCandidate, void* pvContext);
bool NiWalkTextureSearchPath(NiSceneStream& kStream, const char* pcName, NiTextureCandidateFn pfnAccept,
                             void* pvContext, char* pcOut);
// The first candidate for which FileExistsHook answers true.
bool NiFindTextureFile(NiSceneStream& kStream, const char* pcName, char* pcOut);
