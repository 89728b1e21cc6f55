/*
 * Translates device texture formats into the engine's pixel layouts and fills a texture's record
 * from a live device texture. ReadFromD3DTexture takes the level count, then the size and format
 * of level 0, and sends the format through MakePixelLayoutForFormat to get the layout. Formats
 * with channel masks or a ready-made engine layout map directly, and the rest become a renderer
 * layout that carries the device format and a bit count. The purge works on the shared texture
 * list instead and needs that list's lock.
 */
#include "engine/renderer/NiDX9TextureData.h"

#include "engine/scene/NiSystem.h"
#include "engine/scene/NiTexture.h"
#include "platform/gpu/GpuResource.h"
#include "platform/gpu/GpuTypes.h"

namespace
{
// The bit count alone cannot tell such formats apart: D16 and R16F both come out as 16-bit
// renderer layouts and differ only in the format kept in m_uiExtra.
NiPixelLayout RendererLayout(uint32_t uiFormat, uint32_t uiBits)
{
    NiPixelLayout kLayout = NiPixelLayout::MakeBare(NiPixelLayout::LAYOUT_RENDERER, uiBits,
                                                    NiPixelLayout::BitsCode(uiBits));
    kLayout.m_uiExtra = uiFormat;
    return kLayout;
}

uint32_t GenericBits(uint32_t uiFormat)
{
    switch (uiFormat)
    {
    case GpuFmt::A16B16G16R16:
    case GpuFmt::Q16W16V16U16:
    case GpuFmt::A16B16G16R16F:
    case GpuFmt::G32R32F:
        return 64;
    case GpuFmt::A8P8:
    case GpuFmt::D15S1:
    case GpuFmt::D16:
    case GpuFmt::R16F:
    case GpuFmt::CxV8U8:
        return 16;
    case GpuFmt::Q8W8V8U8:
    case GpuFmt::V16U16:
    case GpuFmt::A2W10V10U10:
    case GpuFmt::D16_LOCKABLE:
    case GpuFmt::D32:
    case GpuFmt::D24S8:
    case GpuFmt::D24X8:
    case GpuFmt::D24X4S4:
    case GpuFmt::D32F_LOCKABLE:
    case GpuFmt::D24FS8:
    case GpuFmt::G16R16F:
    case GpuFmt::R32F:
        return 32;
    case GpuFmt::A32B32G32R32F:
        return 128;
    // An unlisted format gets 0 bits, so its renderer layout still names the format but gives no
    // pixel size to compute with.
    default:
        return 0;
    }
}
} // namespace

// The masks are red, green, blue and alpha, followed by the bits per pixel. R5G6B5, for example,
// has red in the top five bits (0xF800), green in the middle six (0x07E0) and blue in the low five
// (0x001F). A zero mask means the layout has no such channel, as for alpha in X8R8G8B8.
NiPixelLayout PixelLayoutFromD3DFormat(uint32_t uiFormat)
{
    using L = NiPixelLayout;
    switch (uiFormat)
    {
    case GpuFmt::R8G8B8: return L::MakeRGB(0xFF0000, 0xFF00, 0xFF, 0, 24);
    case GpuFmt::A8R8G8B8: return L::MakeRGB(0xFF0000, 0xFF00, 0xFF, 0xFF000000, 32);
    case GpuFmt::X8R8G8B8: return L::MakeRGB(0xFF0000, 0xFF00, 0xFF, 0, 32);
    case GpuFmt::R5G6B5: return L::MakeRGB(0xF800, 0x07E0, 0x001F, 0, 16);
    case GpuFmt::X1R5G5B5: return L::MakeRGB(0x7C00, 0x03E0, 0x001F, 0, 16);
    case GpuFmt::A1R5G5B5: return L::MakeRGB(0x7C00, 0x03E0, 0x001F, 0x8000, 16);
    case GpuFmt::A4R4G4B4: return L::MakeRGB(0x0F00, 0x00F0, 0x000F, 0xF000, 16);
    case GpuFmt::R3G3B2: return L::MakeRGB(0xE0, 0x1C, 0x03, 0, 8);
    case GpuFmt::A8: return L::MakeRGB(0, 0, 0, 0xFF, 8);
    case GpuFmt::A8R3G3B2: return L::MakeRGB(0xE0, 0x1C, 0x03, 0xFF00, 16);
    case GpuFmt::X4R4G4B4: return L::MakeRGB(0x0F00, 0x00F0, 0x000F, 0, 16);
    case GpuFmt::A2B10G10R10: return L::MakeRGB(0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000, 32);
    case GpuFmt::A8B8G8R8: return L::MakeRGB(0xFF, 0xFF00, 0xFF0000, 0xFF000000, 32);
    case GpuFmt::X8B8G8R8: return L::MakeRGB(0xFF, 0xFF00, 0xFF0000, 0, 32);
    // Two channels only: red is the low half of the 32 bits, green the high half, and blue and
    // alpha have no bits.
    case GpuFmt::G16R16: return L::MakeRGB(0xFFFF, 0xFFFF0000, 0, 0, 32);
    case GpuFmt::A2R10G10B10: return L::MakeRGB(0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000, 32);
    case GpuFmt::P8: return L::PAL8;
    // Luminance is the same value in all three colour channels.
    case GpuFmt::L8: return L::MakeRGB(0xFF, 0xFF, 0xFF, 0, 8);
    case GpuFmt::A8L8: return L::MakeRGB(0xFF, 0xFF, 0xFF, 0xFF00, 16);
    case GpuFmt::A4L4: return L::MakeRGB(0x0F, 0x0F, 0x0F, 0xF0, 8);
    case GpuFmt::L16: return L::MakeRGB(0xFFFF, 0xFFFF, 0xFFFF, 0, 16);
    case GpuFmt::V8U8: return L::BUMP16;
    case GpuFmt::L6V5U5: return L::MakeBump(0x001F, 0x03E0, 0xFC00, 16);
    case GpuFmt::X8L8V8U8: return L::BUMPLUMA32;
    case GpuFmt::DXT1: return L::DXT1;
    case GpuFmt::DXT3: return L::DXT3;
    case GpuFmt::DXT5: return L::DXT5;
    default: return RendererLayout(uiFormat, GenericBits(uiFormat));
    }
}

// The format is stored beside the layout because only the renderer layouts are given it in a field
// of their own.
NiDX9FormatLayout MakePixelLayoutForFormat(uint32_t uiFormat)
{
    NiDX9FormatLayout kRecord;
    kRecord.m_kLayout = PixelLayoutFromD3DFormat(uiFormat);
    kRecord.m_uiFormatSlot = 0;
    kRecord.m_eD3DFormat = uiFormat;
    return kRecord;
}

// ---------------------------------------------------------------------------
NiDX9TextureData::NiDX9TextureData(NiTexture* pkTexture, NiRenderer* pkRenderer)
    : m_pkTexture(pkTexture), m_pkRenderer(pkRenderer), m_kPixelLayout(DefaultLayout())
{
}

// A new record starts with this layout and keeps it until ReadFromD3DTexture gets as far as a
// format it accepts.
NiPixelLayout NiDX9TextureData::DefaultLayout()
{
    return NiPixelLayout::MakeBare(NiPixelLayout::LAYOUT_PAL, 8, NiPixelLayout::BitsCode(8));
}

bool NiDX9TextureData::ReadFromD3DTexture(GpuBaseTexture* pkTexture)
{
    if (!pkTexture)
        return false;
    // Written before any check on the description, so a later failure leaves the new level count
    // in place while layout and format keep their old values.
    m_uiLevels = pkTexture->GetLevelCount();
    uint32_t uiFormat = 0;
    switch (pkTexture->GetType())
    {
    case GpuRType::TEXTURE:
    case GpuRType::CUBETEXTURE:
    {
        GpuSurfaceDesc kDesc;
        // The type test makes the casts valid. Both calls fill the same description, and for a
        // cube it gives the size of one face.
        const GpuResult hr = pkTexture->GetType() == GpuRType::TEXTURE
                                 ? static_cast<GpuTexture*>(pkTexture)->GetLevelDesc(0, &kDesc)
                                 : static_cast<GpuCubeTexture*>(pkTexture)->GetLevelDesc(0, &kDesc);
        if (GpuFailed(hr))
            return false;
        m_uiWidth = kDesc.Width;
        m_uiHeight = kDesc.Height;
        uiFormat = kDesc.Format;
        break;
    }
    case GpuRType::VOLUMETEXTURE:
    {
        GpuVolumeDesc kDesc;
        if (GpuFailed(static_cast<GpuVolumeTexture*>(pkTexture)->GetLevelDesc(0, &kDesc)))
            return false;
        m_uiWidth = kDesc.Width;
        m_uiHeight = kDesc.Height;
        uiFormat = kDesc.Format;
        break;
    }
    default:
        // Other resource types count as read: only the level count is taken, and size, layout and
        // format stay as they were.
        return true;
    }
    // Palettised textures are refused here even though P8 has an engine layout above. The size has
    // already been stored by then.
    if (uiFormat == GpuFmt::A8P8 || uiFormat == GpuFmt::P8)
        return false;
    const NiDX9FormatLayout kRecord = MakePixelLayoutForFormat(uiFormat);
    m_kPixelLayout = kRecord.m_kLayout;
    m_eD3DFormat = kRecord.m_eD3DFormat;
    return true;
}

bool NiDX9TextureData::PurgeAllTextureData()
{
    // Held for the whole walk, because each step reads the next link from the current texture.
    CritSectionLock kLock(NiTexture::GetListLock());
    for (NiTexture* pkTexture = NiTexture::GetListHead(); pkTexture; pkTexture = pkTexture->GetListNext())
        pkTexture->SetRendererData(nullptr);
    return true;
}
