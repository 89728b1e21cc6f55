#pragma once
// Texture parameters of effect shaders that the scene never binds, filled
// from their annotations: generated once by a "_TexGen_" shader ("function")
// or loaded from a file ("txq_file"). The textures are cached for the
// application's life and reused after every device restore.
#include <cstdint>
#include <vector>

#include "library/foundation/CQString.h"
#include "platform/effect/GpuEffect.h"

class GpuBaseTexture;
class NiD3DXEffectFile;
class NiD3DXEffectShaderLib;
class NiDX9Renderer;

// "R8G8B8" 20, "A8R8G8B8" 21, "Q8W8V8U8" 63, "L8" 50, "A8" 28 (case
// ignored); any other name 21.
uint32_t FormatFromName(const char* pszName);

struct TEffectTexture
{
    enum : int32_t
    {
        MAX_FUNCTION = 128,
        // Edges beyond these are refused: the sizes come from data files.
        MAX_EDGE = 4096,
        MAX_DEPTH = 512,
    };

    CQString strFunction;
    int32_t iWidth = 128;
    // 0 for a 1D texture.
    int32_t iHeight = 128;
    // 0 for 1D and 2D textures.
    int32_t iDepth = 128;
    uint32_t uRenderTargetFormat = 21;
    uint32_t uFormat = 21;
    GpuBaseTexture* pTexture = nullptr;  // held

    bool Is3D() const { return iDepth > 0; }
    bool Matches(const TEffectTexture& kOther) const;
};

// True for the parameter types texture, 1D, 2D and 3D texture.
bool IsEffectTextureParameter(GpuEffectBase* pkEffect, GpuEffectHandle hParameter);
// The descriptor of a parameter with a text annotation "function"; false
// (descriptor unspecified) without one, or with a size outside the limits.
bool ReadEffectTextureDesc(GpuEffectBase* pkEffect, GpuEffectHandle hParameter, TEffectTexture& kDesc);

class CEffectTextures
{
public:
    explicit CEffectTextures(NiDX9Renderer* pkRenderer) : m_pkRenderer(pkRenderer) {}
    virtual ~CEffectTextures();
    CEffectTextures(const CEffectTextures&) = delete;
    CEffectTextures& operator=(const CEffectTextures&) = delete;

    // Every loaded effect of the library with a compiled effect.
    void CreateEffectTextures(NiD3DXEffectShaderLib* pkLibrary);
    void LoadEffectFileTextures(NiD3DXEffectShaderLib* pkLibrary);
    // One effect; the file (may be null) gives the techniques the filled
    // parameters leave.
    void CreateEffectTextures(GpuEffectBase* pkEffect, NiD3DXEffectFile* pkFile);
    void LoadEffectFileTextures(GpuEffectBase* pkEffect, NiD3DXEffectFile* pkFile);
    // Releases every cached texture.
    void Release();

    // Renders the descriptor's function into a new texture (a reference
    // for the caller); null when that fails.
    virtual GpuBaseTexture* GenerateEffectTexture(const TEffectTexture& kDesc);
    // The file read whole through the file system; null when missing or
    // unreadable.
    virtual GpuBaseTexture* LoadTextureFile(const char* pszPath);

    size_t GetGeneratedCount() const { return m_kGenerated.size(); }
    const TEffectTexture& GetGenerated(size_t i) const { return m_kGenerated[i]; }
    size_t GetFileCount() const { return m_kFiles.size(); }

protected:
    NiDX9Renderer* m_pkRenderer;  // not held

private:
    struct TFileTexture
    {
        CQString strPath;
        GpuBaseTexture* pTexture = nullptr;  // held
    };

    static void FillParameter(GpuEffectBase* pkEffect, NiD3DXEffectFile* pkFile, GpuEffectHandle hParameter,
                              GpuBaseTexture* pkTexture);

    std::vector<TEffectTexture> m_kGenerated;
    std::vector<TFileTexture> m_kFiles;
};
