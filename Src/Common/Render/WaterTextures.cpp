/*
 * Loads the water images and shares them through one process-wide holder. Load replaces the
 * contents of every slot, and GetAnimationTexture wraps the raw volume for the scene on first
 * request. The holder counts its own device reference by hand, while the other textures sit in
 * reference-counting pointers. Set swaps the holder and deletes the one it replaces.
 */
#include "Src/Common/Render/WaterTextures.h"

#include <vector>

#include "Src/Common/Data/ReadCappedFile.h"
#include "Src/Common/Render/DataTextures.h"
#include "engine/renderer/NiDX9Direct3DTexture.h"
#include "engine/scene/NiImageFileReader.h"
#include "engine/scene/NiRenderer.h"
#include "engine/scene/NiTexture.h"
#include "library/foundation/CQFile.h"
#include "library/foundation/CQFiles.h"
#include "platform/gpu/GpuDevice.h"
#include "platform/gpu/GpuImage.h"
#include "platform/gpu/GpuResource.h"

namespace
{
CWaterTextures* s_pHolder = nullptr;

const char* const FRESNEL_PATH = "data/textures/water/fresnel linear.bmp";
const char* const FOAM_PATH = "data/textures/water/foam.bmp";
const char* const ANIMATION_PATH = "data/textures/water/wateranim.dds";

NiTexture* LoadImageSlot(const char* pszPath)
{
    // A file that does not exist gives null here, without asking the texture lookup for it.
    if (!g_Files || !g_Files->Exists(pszPath))
        return nullptr;
    return GetTexture(pszPath, 0);
}

}  // namespace

CWaterTextures::~CWaterTextures()
{
    if (m_pAnimation)
        m_pAnimation->Release();
    // When Set deletes the old holder, the static already points to the new one, so this test
    // keeps the new one in place.
    if (s_pHolder == this)
        s_pHolder = nullptr;
}

void CWaterTextures::Load(GpuDevice* pDevice)
{
    m_spFresnel = LoadImageSlot(FRESNEL_PATH);
    m_spFoam = LoadImageSlot(FOAM_PATH);
    // The wrapper belongs to the old volume. Dropping it makes the next GetAnimationTexture call
    // wrap the new one.
    m_spAnimationTexture = nullptr;
    if (m_pAnimation)
        m_pAnimation->Release();
    m_pAnimation = nullptr;
    std::string bytes;
    ReadCappedFile(ANIMATION_PATH, NiImageFileReader::MAX_FILE_SIZE, bytes);
    GpuVolumeTexture* pVolume = nullptr;
    if (pDevice && !bytes.empty() &&
        !GpuFailed(GpuCreateVolumeTextureFromMemory(pDevice, bytes.data(), static_cast<uint32_t>(bytes.size()),
                                                    &pVolume)))
        m_pAnimation = pVolume;
    m_iQuality = g_iTextureQuality;
}

NiTexture* CWaterTextures::GetAnimationTexture()
{
    NiRenderer* pRenderer = NiRenderer::GetRenderer();
    if (!m_spAnimationTexture && m_pAnimation && pRenderer)
    {
        // The wrapper keeps a reference of its own.
        m_pAnimation->AddRef();
        NiDX9Direct3DTexture* pTexture = NiDX9Direct3DTexture::Create(pRenderer, m_pAnimation);
        // A wrapper without renderer data did not take over the reference added above, so it is
        // given back here.
        if (pTexture && !pTexture->GetRendererData())
            m_pAnimation->Release();
        m_spAnimationTexture = pTexture;
    }
    return m_spAnimationTexture;
}

CWaterTextures* CWaterTextures::Get()
{
    return s_pHolder;
}

void CWaterTextures::Set(CWaterTextures* pHolder)
{
    // Without this return, installing the current holder again would delete it while the static
    // still points to it.
    if (pHolder == s_pHolder)
        return;
    CWaterTextures* pOld = s_pHolder;
    s_pHolder = pHolder;
    delete pOld;
}
