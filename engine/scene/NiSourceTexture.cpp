/*
 * Holds an image by file name, by pixel data or both, and asks the renderer to build device data
 * from it. CreateFromFile and Create do so at once when preloading is on; a texture from a scene
 * file goes through LoadFromStream, LinkFromStream and PostLinkFromStream, and only the last step
 * creates the data, once the pixels are linked. During the load, a texture already in the stream's
 * palette can take this one's place. Two static flags steer all textures: one for preloading, one
 * for dropping pixel data after creation.
 */
#include "engine/scene/NiSourceTexture.h"

#include <cstring>

#include "engine/scene/NiImageLoader.h"
#include "engine/scene/NiRenderer.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/NiSystem.h"
#include "engine/scene/NiTextureRendererData.h"

namespace
{
// Up to and including this version, the file name is present only for external textures and the
// form of the pixel link depends on the external byte. Later files hold both in every record.
constexpr uint32_t VERSION_LAST_OLD_EXTERNAL = NiStreamVersion(10, 0, 1, 3);
constexpr uint32_t VERSION_LAST_BUMP_AS_DEFAULT = NiStreamVersion(3, 3, 0, 11);
constexpr uint32_t VERSION_LAST_PAL4_AS_DEFAULT = NiStreamVersion(5, 0, 0, 0);
// First version whose records end with the renderer-loads byte.
constexpr uint32_t VERSION_RENDERER_LOADS = NiStreamVersion(10, 1, 0, 103);

// Carries the search state through the untyped pointer that NiWalkTextureSearchPath hands to its
// callback: the palette to ask, the texture being loaded, which must not match itself, and the
// hit.
struct PaletteSearch
{
    TexturePalette* m_pkPalette;
    NiObject* m_pkSkip;
    NiTexture* m_pkFound;
};
} // namespace

bool NiSourceTexture::s_bPreload = true;
bool NiSourceTexture::s_bReleaseAppData = false;

bool NiTextTextsEqual(const char* pcA, const char* pcB)
{
    // With at least one pointer null, the pointers are equal only if both are. A null text and an
    // empty one therefore differ.
    if (!pcA || !pcB)
        return pcA == pcB;
    return std::strcmp(pcA, pcB) == 0;
}

NiSourceTexture::~NiSourceTexture()
{
    NiContainerFree(m_pcFileName);
    NiContainerFree(m_pcPlatformFileName);
}

NiSourceTexture* NiSourceTexture::CreateFromFile(const char* pcFileName, const TexturePrefs& kPrefs,
                                                 bool bRendererLoads)
{
    NiSourceTexture* pkTexture = new NiSourceTexture;
    pkTexture->m_kPrefs = kPrefs;
    pkTexture->m_bRendererLoads = bRendererLoads;
    pkTexture->SetFileName(pcFileName);
    // CreateRendererData also returns true when there is no renderer, so only a refusal by an
    // existing one ends here. The object has not been handed to anyone yet and can be deleted
    // directly.
    if (s_bPreload && !pkTexture->CreateRendererData())
    {
        delete pkTexture;
        return nullptr;
    }
    return pkTexture;
}

NiSourceTexture* NiSourceTexture::Create(const TexturePrefs& kPrefs, NiPixelData* pkPixelData)
{
    NiSourceTexture* pkTexture = new NiSourceTexture;
    pkTexture->m_kPrefs = kPrefs;
    pkTexture->m_spPixelData = pkPixelData;
    if (s_bPreload && !pkTexture->CreateRendererData())
    {
        delete pkTexture;
        return nullptr;
    }
    return pkTexture;
}

NiObject* NiSourceTexture::CreateForStream()
{
    return new NiSourceTexture;
}

void NiSourceTexture::SetFileName(const char* pcFileName)
{
    NiContainerFree(m_pcFileName);
    NiContainerFree(m_pcPlatformFileName);
    m_pcFileName = pcFileName ? NiStrDup(pcFileName) : nullptr;
    m_pcPlatformFileName = pcFileName ? NiImageLoaderBase::GetPlatformFileName(pcFileName) : nullptr;
}

void NiSourceTexture::SetPlatformFileName(const char* pcPlatformName)
{
    // Changes the platform name alone. The load uses it to record where a file was found, while
    // m_pcFileName keeps the name that is saved and compared.
    NiContainerFree(m_pcPlatformFileName);
    m_pcPlatformFileName = pcPlatformName ? NiStrDup(pcPlatformName) : nullptr;
}

uint32_t NiSourceTexture::GetWidth() const
{
    return NiImageWidth(m_pkRendererData, m_spPixelData);
}

uint32_t NiSourceTexture::GetHeight() const
{
    return NiImageHeight(m_pkRendererData, m_spPixelData);
}

void NiSourceTexture::LoadPixelDataFromFile()
{
    // Pixels already in memory win over the file, so a second call does nothing.
    // ReadPixelDataFromFile has no such check and reads the file each time.
    if (!m_pcFileName || m_spPixelData)
        return;
    if (NiImageLoaderBase* pkLoader = NiImageLoaderBase::GetLoader())
        m_spPixelData = pkLoader->ReadImageFile(m_pcPlatformFileName, nullptr);
}

NiPixelDataPtr NiSourceTexture::ReadPixelDataFromFile()
{
    NiImageLoaderBase* pkLoader = NiImageLoaderBase::GetLoader();
    if (!m_pcFileName || !pkLoader)
        return nullptr;
    return pkLoader->ReadImageFile(m_pcPlatformFileName, nullptr);
}

void NiSourceTexture::DestroyAppPixelData()
{
    m_spPixelData = nullptr;
}

bool NiSourceTexture::CreateRendererData()
{
    if (NiRenderer* pkRenderer = NiRenderer::GetRenderer())
    {
        if (!pkRenderer->CreateSourceTextureData(this))
            return false;
    }
    // Pixels are given up only if renderer data now exists and the texture is releasable. Without
    // a renderer nothing has been created in this call, and the test on m_pkRendererData keeps the
    // only copy from being dropped.
    if (s_bReleaseAppData && m_pkRendererData && m_bReleasable)
        DestroyAppPixelData();
    return true;
}

void NiSourceTexture::LoadPrefWords(NiSceneStream& kStream)
{
    const uint32_t uiVersion = kStream.GetFileVersion();
    // Read into a local first, because the value may have to be replaced for the file's version
    // before it is stored. The word order of pixel, mipmap and alpha must match SavePrefWords.
    uint32_t uiPixel = TexturePrefs::PIXPREF_DEFAULT;
    kStream.ReadU32(uiPixel);
    kStream.ReadU32(m_kPrefs.m_eMipmapPref);
    kStream.ReadU32(m_kPrefs.m_eAlphaPref);
    // Old files numbered the bump and 4-bit palette preferences differently.
    if ((uiPixel == TexturePrefs::PIXPREF_BUMP && uiVersion <= VERSION_LAST_BUMP_AS_DEFAULT) ||
        (uiPixel == TexturePrefs::PIXPREF_PAL4 && uiVersion <= VERSION_LAST_PAL4_AS_DEFAULT))
        uiPixel = TexturePrefs::PIXPREF_DEFAULT;
    m_kPrefs.m_ePixelPref = uiPixel;
}

void NiSourceTexture::SavePrefWords(NiSceneStream& kStream) const
{
    kStream.WriteU32(m_kPrefs.m_ePixelPref);
    kStream.WriteU32(m_kPrefs.m_eMipmapPref);
    kStream.WriteU32(m_kPrefs.m_eAlphaPref);
}

bool NiSourceTexture::PrefWordsEqual(const NiSourceTexture& kOther) const
{
    return m_kPrefs.m_ePixelPref == kOther.m_kPrefs.m_ePixelPref &&
           m_kPrefs.m_eMipmapPref == kOther.m_kPrefs.m_eMipmapPref &&
           m_kPrefs.m_eAlphaPref == kOther.m_kPrefs.m_eAlphaPref;
}

void NiSourceTexture::LoadFromStream(NiSceneStream& kStream)
{
    // A palette texture may replace this one in the stream's table, which
    // drops the table's reference; the load still finishes reading its record.
    NiSourceTexturePtr spKeepAlive = this;
    NiTexture::LoadFromStream(kStream);
    const uint32_t uiVersion = kStream.GetFileVersion();
    uint8_t ucExternal = 0;
    kStream.ReadU8(ucExternal);
    char* pcFileName = nullptr;
    if (uiVersion > VERSION_LAST_OLD_EXTERNAL || ucExternal)
        kStream.ReadString(pcFileName);
    if (uiVersion > VERSION_LAST_OLD_EXTERNAL)
        NiReadPixelLink(kStream, NiPixelLinkForm::ALWAYS);
    else
        NiReadPixelLink(kStream, ucExternal ? NiPixelLinkForm::NONE : NiPixelLinkForm::IF_BYTE);

    // SetFileName makes its own copy and derives the platform name, so the string read from the
    // stream is freed here.
    SetFileName(pcFileName);
    NiContainerFree(pcFileName);
    // An embedded texture can have a name too, so this depends on the name and not on the external
    // byte. After a failed read the palette is left alone, which keeps a half-read texture out of
    // it.
    if (m_pcPlatformFileName && !kStream.GetReader().HasFailed())
        ResolveThroughPalette(kStream, ucExternal != 0);

    LoadPrefWords(kStream);
    uint8_t ucByte = 1;
    kStream.ReadU8(ucByte);
    m_bReleasable = ucByte != 0;
    if (uiVersion >= VERSION_RENDERER_LOADS)
    {
        ucByte = 0;
        kStream.ReadU8(ucByte);
        m_bRendererLoads = ucByte != 0;
    }
}

void NiSourceTexture::ResolveThroughPalette(NiSceneStream& kStream, bool bExternal)
{
    TexturePalette* pkPalette = kStream.GetTexturePalette();
    char acPath[SCENE_MAX_PATH];
    if (!bExternal)
    {
        // Embedded textures are looked up by platform name only, with no file search. A hit takes
        // this texture's slot in the stream; otherwise this one is entered, so that a later
        // texture of the same name can share it.
        NiTexture* pkHit = static_cast<NiTexture*>(kStream.FindPaletteTexture(m_pcPlatformFileName, this));
        if (pkHit && pkHit != this)
            kStream.SetLoadedObject(pkHit);
        else if (pkPalette)
            pkPalette->SetTexture(m_pcPlatformFileName, this);
        return;
    }
    // The palette is searched along the whole path before the disk is tried, so a texture that is
    // already loaded is preferred to a file.
    if (pkPalette)
    {
        PaletteSearch kSearch = {pkPalette, this, nullptr};
        auto pfnInPalette = [](const char* pcCandidate, void* pv) {
            PaletteSearch& k = *static_cast<PaletteSearch*>(pv);
            // A candidate counts only if UsableInPlaceOf accepts it and it is not the texture
            // being loaded. The hit stays in kSearch, since the callback itself returns just a
            // bool.
            k.m_pkFound = NiTexture::UsableInPlaceOf(k.m_pkPalette->GetTexture(pcCandidate, k.m_pkSkip));
            return k.m_pkFound != nullptr && k.m_pkFound != k.m_pkSkip;
        };
        if (NiWalkTextureSearchPath(kStream, m_pcPlatformFileName, pfnInPalette, &kSearch, acPath))
        {
            SetPlatformFileName(acPath);
            kStream.SetLoadedObject(kSearch.m_pkFound);
            return;
        }
    }
    // Finds the file but does not read it. The texture is entered under the resolved path; if
    // nothing is found, it keeps its derived platform name and is not entered.
    if (NiFindTextureFile(kStream, m_pcPlatformFileName, acPath))
    {
        SetPlatformFileName(acPath);
        if (pkPalette)
            pkPalette->SetTexture(acPath, this);
    }
}

void NiSourceTexture::LinkFromStream(NiSceneStream& kStream)
{
    NiTexture::LinkFromStream(kStream);
    // The count comes from the load pass. At zero no link may be taken, since the next one would
    // belong to another object.
    if (kStream.GetNextLinkCount() != 0)
    {
        // A link to an object of another class leaves the texture without pixels.
        if (NiPixelData* pkPixels = DynamicCast<NiPixelData>(kStream.GetNextLinkedObject()))
            m_spPixelData = pkPixels;
    }
}

bool NiSourceTexture::RegisterForSave(NiSceneStream& kStream)
{
    if (!NiTexture::RegisterForSave(kStream))
        return false;
    // The pixel data must be registered as an object of its own, because SaveToStream writes only
    // a link to it.
    if (m_spPixelData)
        m_spPixelData->RegisterForSave(kStream);
    return true;
}

void NiSourceTexture::SaveToStream(NiSceneStream& kStream)
{
    NiTexture::SaveToStream(kStream);
    // The flag is 1 when there are no pixels in memory. Name, link and both closing bytes are
    // written in every case, which is the newest layout LoadFromStream reads, so a change here
    // needs a matching one there.
    kStream.WriteU8(m_spPixelData ? 0 : 1);
    kStream.WriteString(m_pcFileName);
    kStream.SaveLinkID(m_spPixelData);
    SavePrefWords(kStream);
    kStream.WriteU8(m_bReleasable ? 1 : 0);
    kStream.WriteU8(m_bRendererLoads ? 1 : 0);
}

bool NiSourceTexture::IsEqual(const NiObject* pkOther) const
{
    if (!NiTexture::IsEqual(pkOther))
        return false;
    const NiSourceTexture* pkTexture = static_cast<const NiSourceTexture*>(pkOther);
    if (!NiTextTextsEqual(m_pcFileName, pkTexture->m_pcFileName))
        return false;
    // Rules out pixels on one side only, so the next test can compare contents once this side is
    // known to have them. Platform names are not compared.
    if ((m_spPixelData == nullptr) != (pkTexture->m_spPixelData == nullptr))
        return false;
    if (m_spPixelData && !m_spPixelData->IsEqual(pkTexture->m_spPixelData))
        return false;
    return PrefWordsEqual(*pkTexture) && m_bReleasable == pkTexture->m_bReleasable &&
           m_bRendererLoads == pkTexture->m_bRendererLoads;
}

void NiSourceTexture::PostLinkFromStream(NiSceneStream& kStream)
{
    NiTexture::PostLinkFromStream(kStream);
    if (s_bPreload)
    {
        // The stream lock is held while the renderer data is created. The call is virtual, so a
        // cube map runs its own version, and the result is not used: a refused texture stays in
        // the scene, where CreateFromFile would return null.
        CritSectionLock kLock(NiSceneStream::GetStreamLock());
        CreateRendererData();
    }
}

NI_IMPLEMENT_CLASS(NiSourceTexture, NiTexture)
NI_REGISTER_LOADER_FN("NiSourceTexture", NiSourceTexture::CreateForStream)
