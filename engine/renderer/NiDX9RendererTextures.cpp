// Renderer data of textures and blit sources, format choice and the format
// conversions.
#include "engine/renderer/NiDX9PixelFormat.h"
#include "engine/renderer/NiDX9RenderedCubeMapData.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/renderer/NiDX9TextureData.h"
#include "engine/scene/NiRenderedCubeMap.h"
#include "engine/scene/NiSourceCubeMap.h"
#include "engine/scene/NiSourceTexture.h"
#include "platform/gpu/GpuTypes.h"

// Returns the slot of the first usable format in a preference order, or -1 when none of the listed
// slots is filled. With smooth alpha, an empty slot 5 and a filled slot 4, the answer is 4.
int32_t NiDX9Renderer::ChooseRenderTargetFormat(uint32_t uiTable, const TexturePrefs& kPrefs) const
{
    static constexpr uint32_t kHigh16[2] = {1, 0};
    static constexpr uint32_t kAlpha[6] = {5, 4, 3, 2, 1, 0};
    static constexpr uint32_t kPlain[6] = {2, 5, 1, 0, 4, 3};
    const uint32_t* puiOrder = kPlain;
    uint32_t uiCount = 6;
    // Tested before alpha, so a 16-bit request uses its own two slots even when alpha is asked for
    // too.
    if (kPrefs.m_ePixelPref == TexturePrefs::PIXPREF_HIGH16)
    {
        puiOrder = kHigh16;
        uiCount = 2;
    }
    else if (kPrefs.m_eAlphaPref == TexturePrefs::ALPHAPREF_ONEBIT ||
             kPrefs.m_eAlphaPref == TexturePrefs::ALPHAPREF_SMOOTH)
        puiOrder = kAlpha;
    for (uint32_t i = 0; i < uiCount; i++)
    {
        if (GetTextureFormat(uiTable, puiOrder[i]))
            return int32_t(puiOrder[i]);
    }
    return -1;
}

// Does nothing but report success when data already exists, so repeated calls are harmless.
bool NiDX9Renderer::CreateRenderedTextureData(NiRenderedTexture* pkTexture)
{
    if (!pkTexture)
        return false;
    if (pkTexture->GetRendererData())
        return true;
    NiDX9RenderedTextureData* pkData = NiDX9RenderedTextureData::Create(pkTexture, this);
    if (!pkData)
        return false;
    pkTexture->SetRendererData(pkData);
    // Enters the texture in the list that a device reset walks; without an entry its data would be
    // neither released nor recreated there.
    AddRenderedTexture(pkTexture, pkData);
    return true;
}

// Follows the same steps as CreateRenderedTextureData and shares its list, where the reset code
// tells cube maps apart by a dynamic cast.
bool NiDX9Renderer::CreateRenderedCubeMapData(NiRenderedCubeMap* pkCubeMap)
{
    if (!pkCubeMap)
        return false;
    if (pkCubeMap->GetRendererData())
        return true;
    NiDX9RenderedCubeMapData* pkData = NiDX9RenderedCubeMapData::Create(pkCubeMap, this);
    if (!pkData)
        return false;
    pkCubeMap->SetRendererData(pkData);
    AddRenderedTexture(pkCubeMap, pkData);
    return true;
}

bool NiDX9Renderer::CreateSourceTextureData(NiSourceTexture* pkTexture)
{
    CritSectionLock kLock(GetTextureDataLock());
    if (!pkTexture || !m_pkD3DDevice9)
        return false;
    if (pkTexture->GetRendererData())
        return true;
    // The result is only tested for null here; unlike the rendered kinds, nothing is stored or
    // listed by this method.
    return NiDX9SourceTextureData::Create(pkTexture, *this) != nullptr;
}

bool NiDX9Renderer::CreateSourceCubeMapData(NiSourceCubeMap* pkCubeMap)
{
    CritSectionLock kLock(GetTextureDataLock());
    if (!pkCubeMap || !m_pkD3DDevice9)
        return false;
    if (pkCubeMap->GetRendererData())
        return true;
    return NiDX9SourceCubeData::Create(pkCubeMap, *this) != nullptr;
}

bool NiDX9Renderer::UpdatePaletteData(NiPalette*)
{
    return false;
}

// With a texture provider installed its answer decides alone; otherwise a texture is ready once it
// has renderer data.
bool NiDX9Renderer::IsTextureReady(NiTexture* pkTexture)
{
    if (!pkTexture)
        return false;
    if (m_pkTextureProvider)
        return m_pkTextureProvider->PrepareTexture(pkTexture);
    return pkTexture->GetRendererData() != nullptr;
}

bool NiDX9Renderer::PurgeAllTextureData()
{
    return NiDX9TextureData::PurgeAllTextureData();
}

// Succeeds for null as well. A purged source texture gets new data from the next
// CreateSourceTextureData call.
bool NiDX9Renderer::PurgeTexture(NiTexture* pkTexture)
{
    if (pkTexture)
        pkTexture->SetRendererData(nullptr);
    return true;
}

bool NiDX9Renderer::SetMipmapSkipLevel(uint32_t uiLevels)
{
    // Only stores the number; textures that already have data are not touched here.
    ms_uiSkipLevel = uiLevels;
    return true;
}

uint32_t NiDX9Renderer::GetMipmapSkipLevel() const
{
    return ms_uiSkipLevel;
}

// The second argument is ignored: the choice rests on the pixel and alpha preferences and on the
// formats present in table 0.
const NiPixelLayout* NiDX9Renderer::FindClosestPixelFormat(const TexturePrefs& kPrefs, const NiPixelLayout&) const
{
    // The first table's entries in the order the preferences give.
    NiDX9TextureFormatTable kTable;
    // Each layout sits at the index of its format slot, which lets the search result be turned
    // back into a slot at the end.
    NiDX9TextureLayout akLayouts[FORMAT_COUNT];
    for (uint32_t i = 0; i < FORMAT_COUNT; i++)
    {
        const NiDX9PixelFormatEntry* pkEntry = m_aapkTextureFormats[0][i];
        if (!pkEntry)
            continue;
        akLayouts[i] = NiDX9TextureLayout{pkEntry->m_kLayout.m_eKind, pkEntry->m_kLayout.m_uiExtra,
                                          pkEntry->m_eD3DFormat};
        kTable.m_apSlots[i] = &akLayouts[i];
    }
    const NiDX9TextureLayout* pkFound =
        FindClosestTextureFormat(NiDX9FormatPrefs{kPrefs.m_ePixelPref, kPrefs.m_eAlphaPref}, kTable);
    if (!pkFound)
        return nullptr;
    // The pointer difference is the slot: a match at akLayouts + 3 gives slot 3. What is returned
    // belongs to the renderer's own format entry, not to the local array, so it outlives this
    // call.
    return &m_aapkTextureFormats[0][pkFound - akLayouts]->m_kLayout;
}

NiPixelLayout NiDX9Renderer::PixelLayoutFromD3DFormat(uint32_t eFormat)
{
    // The leading :: picks the free function; without it the method would call itself without end.
    return ::PixelLayoutFromD3DFormat(eFormat);
}

// Works backwards by search: each listed format is turned into its layout and compared with the
// one given.
uint32_t NiDX9Renderer::D3DFormatFromPixelLayout(const NiPixelLayout& kLayout)
{
    // Formats whose layout is generic keep the format number itself.
    if (kLayout.m_eKind == NiPixelLayout::LAYOUT_RENDERER)
        return kLayout.m_uiExtra;
    static constexpr uint32_t kFormats[] = {
        GpuFmt::R8G8B8,      GpuFmt::A8R8G8B8, GpuFmt::X8R8G8B8, GpuFmt::R5G6B5,   GpuFmt::X1R5G5B5,
        GpuFmt::A1R5G5B5,    GpuFmt::A4R4G4B4, GpuFmt::R3G3B2,   GpuFmt::A8,       GpuFmt::A8R3G3B2,
        GpuFmt::X4R4G4B4,    GpuFmt::A2B10G10R10, GpuFmt::A8B8G8R8, GpuFmt::X8B8G8R8, GpuFmt::G16R16,
        GpuFmt::A2R10G10B10, GpuFmt::P8,       GpuFmt::L8,       GpuFmt::A8L8,     GpuFmt::A4L4,
        GpuFmt::V8U8,        GpuFmt::L6V5U5,   GpuFmt::X8L8V8U8, GpuFmt::L16,      GpuFmt::DXT1,
        GpuFmt::DXT3,        GpuFmt::DXT5,
    };
    // The first match wins, so the order of the list decides between formats whose layouts compare
    // equal.
    for (uint32_t eFormat : kFormats)
    {
        const NiPixelLayout kCandidate = ::PixelLayoutFromD3DFormat(eFormat);
        if (kCandidate.m_eKind == kLayout.m_eKind && kCandidate.IsSame(kLayout) &&
            kCandidate.m_uiBitsPerPixel == kLayout.m_uiBitsPerPixel)
            return eFormat;
    }
    // No listed format has this layout, so callers must be ready for UNKNOWN.
    return GpuFmt::UNKNOWN;
}
