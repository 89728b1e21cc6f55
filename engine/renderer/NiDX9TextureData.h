#pragma once
// The renderer's data of a texture: the device texture and its description in
// the engine's terms (size, levels, pixel layout, device format). Source and
// rendered texture data derive from it.
#include <cstdint>

#include "engine/scene/NiPixelLayout.h"
#include "engine/scene/NiTextureRendererData.h"

class GpuBaseTexture;
class NiRenderer;
class NiTexture;

// The engine layout of a device format, the format slot it was chosen from
// (0 until a format table sets it) and the format itself.
struct NiDX9FormatLayout
{
    NiPixelLayout m_kLayout;
    uint32_t m_uiFormatSlot = 0;
    uint32_t m_eD3DFormat = 0;
};

// Formats without an engine layout of their own get a renderer layout that
// keeps the format in its second field.
NiPixelLayout PixelLayoutFromD3DFormat(uint32_t uiFormat);
NiDX9FormatLayout MakePixelLayoutForFormat(uint32_t uiFormat);

class NiDX9TextureData : public NiTextureRendererData
{
public:
    NiDX9TextureData(NiTexture* pkTexture, NiRenderer* pkRenderer);
    ~NiDX9TextureData() override = default;

    bool IsReplacement() const override { return false; }
    virtual bool HasD3DTexture() const = 0;
    uint32_t GetWidth() const override { return m_uiWidth; }
    uint32_t GetHeight() const override { return m_uiHeight; }
    virtual const NiPixelLayout* GetPixelLayout() const { return &m_kPixelLayout; }
    // The image's own size when the device loaded it from a file, else the
    // texture's.
    virtual uint32_t GetSourceWidth() const { return m_uiSourceWidth ? m_uiSourceWidth : m_uiWidth; }
    virtual uint32_t GetSourceHeight() const { return m_uiSourceHeight ? m_uiSourceHeight : m_uiHeight; }
    virtual uint32_t GetLevels() const { return m_uiLevels; }
    virtual GpuBaseTexture* GetD3DTexture() const = 0;
    virtual uint32_t GetExtraValue() const { return m_uiExtraValue; }
    virtual NiRenderer* GetRenderer() const { return m_pkRenderer; }
    // The data as rendered-texture or source-texture data; null in the base.
    virtual NiDX9TextureData* GetAsRenderedTextureData() { return nullptr; }
    virtual NiDX9TextureData* GetAsSourceTextureData() { return nullptr; }
    // Levels, size, layout and format of a device texture; false for a
    // palettised format or a description that cannot be read.
    virtual bool ReadFromD3DTexture(GpuBaseTexture* pkTexture);

    NiTexture* GetTexture() const { return m_pkTexture; }
    uint32_t GetD3DFormat() const { return m_eD3DFormat; }

    // Every texture in the texture list loses its renderer data.
    static bool PurgeAllTextureData();
    // Kind 2, 8 bits per pixel.
    static NiPixelLayout DefaultLayout();

protected:
    NiTexture* m_pkTexture;
    uint32_t m_uiWidth = 0;
    uint32_t m_uiHeight = 0;
    uint32_t m_uiSourceWidth = 0;
    uint32_t m_uiSourceHeight = 0;
    NiRenderer* m_pkRenderer;
    NiPixelLayout m_kPixelLayout;
    uint32_t m_uiExtraValue = 0;
    uint32_t m_eD3DFormat = 0;
    uint32_t m_uiExtraValue1 = 0;
    uint32_t m_uiExtraValue2 = 0;
    uint32_t m_uiLevels = 0;
};
