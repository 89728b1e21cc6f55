#pragma once
// An image from a file or from pixel data held in memory. The renderer turns
// it into a device texture; with preloading on that happens as soon as the
// texture is created or linked from a scene file.
#include <cstdint>

#include "engine/scene/NiPixelData.h"
#include "engine/scene/NiTexture.h"

class NiSourceTexture : public NiTexture
{
    NI_DECLARE_CLASS()
public:
    ~NiSourceTexture() override;

    // Null when preloading is on and the renderer refuses the texture.
    static NiSourceTexture* CreateFromFile(const char* pcFileName, const TexturePrefs& kPrefs,
                                           bool bRendererLoads = false);
    static NiSourceTexture* Create(const TexturePrefs& kPrefs, NiPixelData* pkPixelData);
    static NiObject* CreateForStream();

    uint32_t GetWidth() const override;
    uint32_t GetHeight() const override;

    virtual void LoadPixelDataFromFile();
    // Newly read pixel data of the file, not kept; null without a file name.
    virtual NiPixelDataPtr ReadPixelDataFromFile();
    virtual void DestroyAppPixelData();
    // False when the renderer refuses to create the texture's data.
    virtual bool CreateRendererData();

    const char* GetFileName() const { return m_pcFileName; }
    const char* GetPlatformFileName() const { return m_pcPlatformFileName; }
    NiPixelData* GetPixelData() const { return m_spPixelData; }
    void SetPixelData(NiPixelData* pkPixelData) { m_spPixelData = pkPixelData; }
    bool GetReleasable() const { return m_bReleasable; }
    void SetReleasable(bool bReleasable) { m_bReleasable = bReleasable; }
    bool GetRendererLoads() const { return m_bRendererLoads; }
    // Cleared by whoever rewrites the pixel data in place.
    void SetRendererLoads(bool bRendererLoads) { m_bRendererLoads = bRendererLoads; }

    void LoadFromStream(NiSceneStream& kStream) override;
    void LinkFromStream(NiSceneStream& kStream) override;
    bool RegisterForSave(NiSceneStream& kStream) override;
    void SaveToStream(NiSceneStream& kStream) override;
    bool IsEqual(const NiObject* pkOther) const override;
    void PostLinkFromStream(NiSceneStream& kStream) override;

    static bool s_bPreload;
    static bool s_bReleaseAppData;

protected:
    NiSourceTexture() = default;
    // Replaces the file name and derives its platform name (null clears both).
    void SetFileName(const char* pcFileName);
    void SetPlatformFileName(const char* pcPlatformName);
    // The pixel, mipmap and alpha words.
    void LoadPrefWords(NiSceneStream& kStream);
    void SavePrefWords(NiSceneStream& kStream) const;
    bool PrefWordsEqual(const NiSourceTexture& kOther) const;

    char* m_pcFileName = nullptr;
    char* m_pcPlatformFileName = nullptr;
    NiPixelDataPtr m_spPixelData;
    bool m_bReleasable = true;
    bool m_bRendererLoads = false;

private:
    // Step of the load that swaps in a palette texture or enters this one.
    void ResolveThroughPalette(NiSceneStream& kStream, bool bExternal);
};

using NiSourceTexturePtr = RefPtr<NiSourceTexture>;

// Both absent, or equal texts.
bool NiTextTextsEqual(const char* pcA, const char* pcB);
