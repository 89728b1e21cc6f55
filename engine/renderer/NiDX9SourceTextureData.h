#pragma once
// Source textures on the device: the pixel data converted into the chosen
// device format and uploaded into a managed texture (skipping the renderer's
// top levels), or an image file handed whole to the device layer. Cube maps
// are built from six faces. Every source problem shows a substitute image.
#include <cstdint>

#include "engine/renderer/NiDX9TextureData.h"
#include "engine/scene/NiObject.h"
#include "engine/scene/NiRefPtr.h"

class CritSection;
class GpuCubeTexture;
class GpuDevice;
class GpuSurface;
class GpuTexture;
class NiPalette;
class NiPixelData;
class NiSourceCubeMap;
class NiSourceTexture;
struct NiDX9TextureFormatTable;
struct NiDX9TextureLayout;
struct TexturePrefs;

// What texture data reads of the renderer.
class NiDX9TextureHost
{
public:
    virtual GpuDevice* GetD3DDevice() const = 0;
    // The renderer the data belongs to (may be null).
    virtual NiRenderer* GetOwningRenderer() const = 0;
    // Tables 0-3: 2D textures (two), cube textures (two).
    virtual const NiDX9TextureFormatTable& GetTextureFormats(uint32_t uiTable) const = 0;
    // The slot of table 0 that substitute images use; null when there is none.
    virtual const NiDX9TextureLayout* GetFallbackFormat() const = 0;
    virtual uint32_t GetMipmapSkipLevel() const = 0;
    virtual bool GetMipmapByDefault() const = 0;
    virtual bool GetMipmapCubeMaps() const = 0;
    // The texture lock (the second lock of the renderer).
    virtual CritSection& GetTextureLock() = 0;
    // Takes the device texture off every stage before it is released.
    virtual void UnbindTexture(GpuBaseTexture* pkTexture) = 0;

protected:
    ~NiDX9TextureHost() = default;
};

class NiDX9SourceTextureData : public NiDX9TextureData
{
public:
    ~NiDX9SourceTextureData() override;

    // The texture's data (cube data for a cube map), stored in the texture;
    // null only when a cube texture cannot be made.
    static NiDX9SourceTextureData* Create(NiSourceTexture* pkTexture, NiDX9TextureHost& kHost);
    // The file through the device layer only; the missing-source image when
    // that fails. A requested width of -1 asks the texture-size hook.
    static NiDX9SourceTextureData* CreateFromFile(NiDX9TextureHost& kHost, NiSourceTexture* pkTexture,
                                                  int32_t iRequestedWidth);
    static NiDX9SourceTextureData* CreateFromD3DTexture(NiSourceTexture* pkTexture, NiDX9TextureHost& kHost,
                                                        GpuBaseTexture* pkD3DTexture);

    // Reads levels, size, layout, format and memory size of a device texture
    // and holds it; false for palettised formats and unreadable levels.
    bool AdoptD3DTexture(GpuBaseTexture* pkD3DTexture);
    // Uploads again when the pixel data or its palette changed.
    virtual void Refresh();
    virtual NiPalette* GetPalette() const { return m_pkPalette; }

    bool IsReplacement() const override { return m_bReplaced; }
    bool HasD3DTexture() const override { return m_pkD3DTexture != nullptr; }
    GpuBaseTexture* GetD3DTexture() const override { return m_pkD3DTexture; }
    NiDX9TextureData* GetAsSourceTextureData() override { return this; }
    // Adoption reads the texture the way AdoptD3DTexture does.
    bool ReadFromD3DTexture(GpuBaseTexture* pkTexture) override { return AdoptD3DTexture(pkTexture); }

    // The host whose device made the texture.
    NiDX9TextureHost& GetHost() const { return m_kHost; }
    bool IsMipmapped() const { return m_bMipmapped; }
    uint32_t GetMemorySize() const { return m_uiMemorySize; }
    uint32_t GetSkippedLevels() const { return m_uiSkippedLevels; }
    // The format-table slot the format came from (0 when none chose it).
    uint32_t GetFormatSlot() const { return m_uiFormatSlot; }

    // Copies one level of pixel data into a locked surface; DXT levels go a
    // quarter row of blocks per pixel row.
    static bool CopyLevelToSurface(const NiPixelData& kPixels, uint32_t uiLevel, GpuSurface* pkSurface);
    // The direct path: .bmp, .tga, .dds and .jpg files read whole and made
    // into a texture by the device layer, skipping levels down to the
    // requested width.
    static bool LoadTextureWithD3DX(NiDX9TextureHost& kHost, NiDX9SourceTextureData& kData, const char* pcFileName,
                                    const TexturePrefs& kPrefs, int32_t iRequestedWidth, const char* pcTextureName);

    // Asked for the width of a texture (requested width -1) with its name;
    // a texture the renderer reads from its file is asked with its path.
    using TextureSizeFn = int32_t (*)(const char* pcTextureName, uint32_t uiImageWidth);
    static void SetTextureSizeHook(TextureSizeFn pfnHook) { ms_pfnTextureSize = pfnHook; }

protected:
    NiDX9SourceTextureData(NiTexture* pkTexture, NiDX9TextureHost& kHost);

    // Pixel data in the recorded format (levels when mipmapped), or null.
    NiPixelData* Convert(NiPixelData& kSource);
    void CreateD3DTexture(const NiPixelData& kConverted);
    void UploadLevels(const NiPixelData& kConverted);
    // A different palette is held, a changed revision recorded; true for either.
    bool UpdatePalette(NiPalette* pkPalette);
    void SetFormat(const NiDX9TextureLayout& kFormat, uint32_t uiTable);
    void ReleaseD3DTexture();
    void BuildFromPixels(NiSourceTexture& kTexture);

    NiDX9TextureHost& m_kHost;
    bool m_bReplaced = false;
    bool m_bMipmapped = false;
    uint32_t m_uiMemorySize = 0;
    NiPalette* m_pkPalette = nullptr;
    uint32_t m_uiPaletteRevision = 0;
    uint32_t m_uiSkippedLevels = 0;
    GpuBaseTexture* m_pkD3DTexture = nullptr;
    uint32_t m_uiPixelRevision = 0;
    uint32_t m_uiFormatSlot = 0;

    static TextureSizeFn ms_pfnTextureSize;
};

class NiDX9SourceCubeData : public NiDX9SourceTextureData
{
public:
    static NiDX9SourceCubeData* Create(NiSourceCubeMap* pkCube, NiDX9TextureHost& kHost);
    void Refresh() override;

private:
    NiDX9SourceCubeData(NiTexture* pkTexture, NiDX9TextureHost& kHost) : NiDX9SourceTextureData(pkTexture, kHost) {}
    // The face's pixel data: from its file, else its own, else null.
    static RefPtr<NiPixelData> FacePixels(NiSourceCubeMap& kCube, uint32_t uiFace);
    bool UploadFace(uint32_t uiFace, const NiPixelData& kConverted);

    uint32_t m_auiFaceRevision[6] = {};
};

// How shaders get the device texture of any texture.
class NiDX9TextureProvider : public NiRefObject
{
public:
    explicit NiDX9TextureProvider(NiDX9TextureHost& kHost);
    ~NiDX9TextureProvider() override;

    virtual uint32_t GetKind() const { return 0; }
    // Creates source data on demand (bCreated), refreshes it, and tells
    // whether the texture has more than one level.
    virtual GpuBaseTexture* GetD3DTexture(NiTexture* pkTexture, bool& bCreated, bool& bHasLevels);
    virtual bool PrepareTexture(NiTexture* pkTexture);
    // 14 for a texture that cannot get data.
    virtual uint32_t GetFormatSlot(NiTexture* pkTexture);

private:
    NiDX9TextureData* DataOf(NiTexture* pkTexture, bool& bCreated);

    NiDX9TextureHost& m_kHost;
    GpuDevice* m_pkDevice;
};
