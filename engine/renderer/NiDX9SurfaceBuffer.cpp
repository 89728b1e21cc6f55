/*
 * Holds the colour and depth surfaces of render targets and sets them on the device through static
 * entries shared by all these buffers. A factory obtains a colour surface, AdoptColor reads its
 * size and layout, and a depth surface is then shared, created or fetched from the device.
 * SetAsRenderTarget compares both with the cached entries and calls the device only where they
 * differ; Publish finishes the frame or copies the result. Target caps must be set first, which
 * NiDX9BackBuffer::Create does when they are missing. The cache holds no references, so a buffer
 * clears its matching entries before releasing its surfaces.
 */
#include "engine/renderer/NiDX9SurfaceBuffer.h"

#include "engine/renderer/NiDX9TextureData.h"
#include "platform/gpu/GpuDevice.h"
#include "platform/gpu/GpuFormatInfo.h"
#include "platform/gpu/GpuResource.h"

GpuSurface* NiDX9SurfaceBuffer::ms_apTargets[MAX_TARGETS] = {};
GpuSurface* NiDX9SurfaceBuffer::ms_pkDepth = nullptr;
// Zero doubles as "caps not set": HasTargetCaps reports false and SetAsRenderTarget refuses every
// index.
uint32_t NiDX9SurfaceBuffer::ms_uiTargetCount = 0;
bool NiDX9SurfaceBuffer::ms_bIndependentBitDepths = false;

namespace
{
// Clearing the pointer as well makes a second release harmless, which matters because
// ReleaseResources may run before the destructor releases the same members.
template <class T> void ReleaseAndClear(T*& pk)
{
    if (pk)
        pk->Release();
    pk = nullptr;
}
}

NiDX9SurfaceBuffer::~NiDX9SurfaceBuffer()
{
    ReleaseSurfaces();
}

void NiDX9SurfaceBuffer::SetTargetCaps(uint32_t uiSimultaneousTargets, bool bIndependentBitDepths)
{
    // The clamp keeps every accepted index inside ms_apTargets: a reported count of 8 becomes 4,
    // so indices 0 to 3 pass.
    ms_uiTargetCount = uiSimultaneousTargets > MAX_TARGETS ? MAX_TARGETS : uiSimultaneousTargets;
    ms_bIndependentBitDepths = bIndependentBitDepths;
}

// Nothing is released here, because the entries are borrowed pointers. Afterwards no buffer can be
// set as a target until SetTargetCaps runs again.
void NiDX9SurfaceBuffer::ResetTargetCache()
{
    for (GpuSurface*& pk : ms_apTargets)
        pk = nullptr;
    ms_pkDepth = nullptr;
    ms_uiTargetCount = 0;
    ms_bIndependentBitDepths = false;
}

bool NiDX9SurfaceBuffer::AdoptColor(GpuSurface* pkColor)
{
    // Stored before the checks, so a failed adoption still leaves the reference with the buffer,
    // and deleting the buffer or calling ReleaseSurfaces gives it back.
    m_pkColor = pkColor;
    GpuSurfaceDesc kDesc;
    if (!pkColor || GpuFailed(pkColor->GetDesc(&kDesc)))
        return false;
    m_uiWidth = kDesc.Width;
    m_uiHeight = kDesc.Height;
    delete m_pkLayout;
    m_pkLayout = new NiDX9FormatLayout(MakePixelLayoutForFormat(kDesc.Format));
    return true;
}

// Needs a successful AdoptColor first, for the size and colour format. A depth surface that does
// not fit is left out without an error: for a 512x512 colour surface, 1024x512 depth passes the
// size test but 1024x256 does not.
void NiDX9SurfaceBuffer::ShareDepth(GpuSurface* pkDepth, const NiDX9RenderTargetHost& kHost)
{
    GpuSurfaceDesc kDesc;
    if (!pkDepth || !m_pkLayout || GpuFailed(pkDepth->GetDesc(&kDesc)))
        return;
    if (!kHost.DepthStencilMatches(m_pkLayout->m_eD3DFormat, kDesc.Format) || kDesc.Width < m_uiWidth ||
        kDesc.Height < m_uiHeight)
        return;
    // The buffer takes its own reference, to match the release in ReleaseSurfaces; the caller
    // keeps its own.
    pkDepth->AddRef();
    m_pkDepth = pkDepth;
}

// Uses the size read by AdoptColor, so that must have succeeded. The multisample settings have to
// match the colour surface's, as Direct3D 9 requires of a depth surface used with it.
bool NiDX9SurfaceBuffer::CreateDepth(GpuDevice* pkDevice, uint32_t uiFormat, uint32_t uiMultisample,
                                     uint32_t uiQuality)
{
    GpuSurface* pkDepth = nullptr;
    if (GpuFailed(pkDevice->CreateDepthStencilSurface(m_uiWidth, m_uiHeight, uiFormat, uiMultisample, uiQuality, true,
                                                      &pkDepth)) ||
        !pkDepth)
        return false;
    m_pkDepth = pkDepth;
    return true;
}

void NiDX9SurfaceBuffer::ReleaseSurfaces()
{
    // A released surface must not match a later one at the same address.
    for (GpuSurface*& pk : ms_apTargets)
        if (pk && pk == m_pkColor)
            pk = nullptr;
    // The depth entry may have been set by another buffer sharing this surface; clearing it then
    // costs no more than one repeated device call.
    if (ms_pkDepth && ms_pkDepth == m_pkDepth)
        ms_pkDepth = nullptr;
    ReleaseAndClear(m_pkDepth);
    ReleaseAndClear(m_pkColor);
    delete m_pkLayout;
    m_pkLayout = nullptr;
}

void NiDX9SurfaceBuffer::ReleaseResources()
{
    ReleaseSurfaces();
}

// Compares a surface already on the device with the buffer about to join it. With bit depths not
// independent, a 16-bit surface is refused beside a 32-bit buffer even when the sizes agree.
bool NiDX9SurfaceBuffer::IsCompatibleTarget(GpuSurface* pkSet, const NiDX9SurfaceBuffer& kBuffer)
{
    GpuSurfaceDesc kDesc;
    if (!pkSet || GpuFailed(pkSet->GetDesc(&kDesc)))
        return false;
    if (kDesc.MultiSampleType != GpuMultisample::NONE || kDesc.Width != kBuffer.m_uiWidth ||
        kDesc.Height != kBuffer.m_uiHeight)
        return false;
    if (ms_bIndependentBitDepths)
        return true;
    return kBuffer.m_pkLayout && GpuFormatBits(kDesc.Format) == int32_t(kBuffer.m_pkLayout->m_kLayout.m_uiBitsPerPixel);
}

bool NiDX9SurfaceBuffer::SetAsRenderTarget(uint32_t uiIndex, GpuDevice* pkDevice)
{
    if (!m_pkColor || !pkDevice || uiIndex >= ms_uiTargetCount)
        return false;
    if (ms_apTargets[uiIndex] != m_pkColor)
    {
        if (uiIndex == 0)
        {
            // A new target 0 must fit every other target still cached, so moving to a different
            // size needs those slots emptied on the device and with ClearCachedTarget first. Other
            // indices are checked against target 0 alone.
            for (uint32_t i = 1; i < MAX_TARGETS; i++)
                if (ms_apTargets[i] && !IsCompatibleTarget(ms_apTargets[i], *this))
                    return false;
        }
        else if (ms_apTargets[0] && !IsCompatibleTarget(ms_apTargets[0], *this))
            return false;
        if (GpuFailed(pkDevice->SetRenderTarget(uiIndex, m_pkColor)))
            return false;
        // Recorded only after the device accepted the surface, so a failed call is tried again
        // next time.
        ms_apTargets[uiIndex] = m_pkColor;
    }
    // The depth is compared even when the colour surface was set already.
    if (uiIndex == 0 && ms_pkDepth != m_pkDepth)
    {
        // A buffer without depth passes null here, which removes the previous depth surface from
        // the device. If this call fails, the colour target stays set and cached, and a repeated
        // call retries just the depth.
        if (GpuFailed(pkDevice->SetDepthStencilSurface(m_pkDepth)))
            return false;
        ms_pkDepth = m_pkDepth;
    }
    return true;
}

// ---- texture targets

NiDX9TextureSurfaceBuffer::~NiDX9TextureSurfaceBuffer()
{
    ReleaseAndClear(m_pkTexture);
}

void NiDX9TextureSurfaceBuffer::ReleaseResources()
{
    ReleaseAndClear(m_pkTexture);
    NiDX9SurfaceBuffer::ReleaseResources();
}

NiDX9TextureSurfaceBuffer* NiDX9TextureSurfaceBuffer::Create(GpuTexture* pkTexture, uint32_t uiDepthFormat,
                                                             GpuDevice* pkDevice)
{
    // GetSurfaceLevel returns a reference of its own, which AdoptColor takes over; the texture
    // gets a separate reference once everything has succeeded.
    GpuSurface* pkColor = nullptr;
    if (!pkTexture || !pkDevice || GpuFailed(pkTexture->GetSurfaceLevel(0, &pkColor)))
        return nullptr;
    NiDX9TextureSurfaceBuffer* pkBuffer = new NiDX9TextureSurfaceBuffer;
    if (!pkBuffer->AdoptColor(pkColor) ||
        !pkBuffer->CreateDepth(pkDevice, uiDepthFormat, GpuMultisample::NONE, 0))
    {
        // Deleting the buffer releases whatever it has adopted so far. Its texture pointer is
        // still null, so the caller's texture reference count is untouched.
        delete pkBuffer;
        return nullptr;
    }
    pkTexture->AddRef();
    pkBuffer->m_pkTexture = pkTexture;
    return pkBuffer;
}

NiDX9TextureSurfaceBuffer* NiDX9TextureSurfaceBuffer::Create(GpuTexture* pkTexture, GpuSurface* pkDepth,
                                                             const NiDX9RenderTargetHost& kHost)
{
    GpuSurface* pkColor = nullptr;
    if (!pkTexture || GpuFailed(pkTexture->GetSurfaceLevel(0, &pkColor)))
        return nullptr;
    NiDX9TextureSurfaceBuffer* pkBuffer = new NiDX9TextureSurfaceBuffer;
    if (!pkBuffer->AdoptColor(pkColor))
    {
        delete pkBuffer;
        return nullptr;
    }
    // A depth surface that is null or does not fit still gives a usable buffer, one with no depth.
    pkBuffer->ShareDepth(pkDepth, kHost);
    pkTexture->AddRef();
    pkBuffer->m_pkTexture = pkTexture;
    return pkBuffer;
}

NiDX9TextureSurfaceBuffer* NiDX9TextureSurfaceBuffer::CreateCubeFace(GpuCubeTexture* pkTexture, uint32_t uiFace,
                                                                     const NiDX9SurfaceBuffer* pkShareWith,
                                                                     GpuDevice* pkDevice)
{
    GpuSurface* pkColor = nullptr;
    if (!pkTexture || !pkDevice || GpuFailed(pkTexture->GetCubeMapSurface(uiFace, 0, &pkColor)))
        return nullptr;
    NiDX9TextureSurfaceBuffer* pkBuffer = new NiDX9TextureSurfaceBuffer;
    bool bDone = pkBuffer->AdoptColor(pkColor);
    if (bDone && pkShareWith && pkShareWith->GetDepthSurface())
    {
        // Sharing adds a reference, so several cube faces can use one depth surface and be
        // destroyed in any order.
        pkBuffer->m_pkDepth = pkShareWith->GetDepthSurface();
        pkBuffer->m_pkDepth->AddRef();
    }
    else if (bDone)
        bDone = pkBuffer->CreateDepth(pkDevice, GpuFmt::D16, GpuMultisample::NONE, 0);
    if (!bDone)
    {
        delete pkBuffer;
        return nullptr;
    }
    pkTexture->AddRef();
    pkBuffer->m_pkTexture = pkTexture;
    return pkBuffer;
}

// ---- copied targets

NiDX9CopySurfaceBuffer::~NiDX9CopySurfaceBuffer()
{
    ReleaseAndClear(m_pkTexture);
    ReleaseAndClear(m_pkDevice);
}

void NiDX9CopySurfaceBuffer::ReleaseResources()
{
    ReleaseAndClear(m_pkTexture);
    ReleaseAndClear(m_pkDevice);
    NiDX9SurfaceBuffer::ReleaseResources();
}

// Builds the colour half for both Create overloads: a target of the texture's level 0 size and
// format, without depth. The device is held as well, because Publish needs it for the copy.
NiDX9CopySurfaceBuffer* NiDX9CopySurfaceBuffer::CreateTarget(GpuTexture* pkTexture, GpuDevice* pkDevice,
                                                             uint32_t uiMultisample, uint32_t uiQuality)
{
    GpuSurfaceDesc kDesc;
    if (!pkTexture || !pkDevice || GpuFailed(pkTexture->GetLevelDesc(0, &kDesc)))
        return nullptr;
    GpuSurface* pkColor = nullptr;
    if (GpuFailed(pkDevice->CreateRenderTarget(kDesc.Width, kDesc.Height, kDesc.Format, uiMultisample, uiQuality,
                                               false, &pkColor)) ||
        !pkColor)
        return nullptr;
    NiDX9CopySurfaceBuffer* pkBuffer = new NiDX9CopySurfaceBuffer;
    if (!pkBuffer->AdoptColor(pkColor))
    {
        delete pkBuffer;
        return nullptr;
    }
    pkTexture->AddRef();
    pkBuffer->m_pkTexture = pkTexture;
    pkDevice->AddRef();
    pkBuffer->m_pkDevice = pkDevice;
    return pkBuffer;
}

NiDX9CopySurfaceBuffer* NiDX9CopySurfaceBuffer::Create(GpuTexture* pkTexture, uint32_t uiDepthFormat,
                                                       GpuDevice* pkDevice, uint32_t uiMultisample,
                                                       uint32_t uiQuality)
{
    NiDX9CopySurfaceBuffer* pkBuffer = CreateTarget(pkTexture, pkDevice, uiMultisample, uiQuality);
    if (pkBuffer && !pkBuffer->CreateDepth(pkDevice, uiDepthFormat, uiMultisample, uiQuality))
    {
        // Releases the colour target, texture and device references that CreateTarget had already
        // taken.
        delete pkBuffer;
        return nullptr;
    }
    return pkBuffer;
}

NiDX9CopySurfaceBuffer* NiDX9CopySurfaceBuffer::Create(GpuTexture* pkTexture, GpuSurface* pkDepth,
                                                       GpuDevice* pkDevice, const NiDX9RenderTargetHost& kHost,
                                                       uint32_t uiMultisample, uint32_t uiQuality)
{
    NiDX9CopySurfaceBuffer* pkBuffer = CreateTarget(pkTexture, pkDevice, uiMultisample, uiQuality);
    if (pkBuffer)
        pkBuffer->ShareDepth(pkDepth, kHost);
    return pkBuffer;
}

// Copies the whole colour surface into level 0; for a multisampled target this is also the
// resolve. Size and format match the texture, so no filter is needed.
bool NiDX9CopySurfaceBuffer::Publish()
{
    if (!m_pkTexture || !m_pkDevice || !m_pkColor)
        return false;
    GpuSurface* pkLevel = nullptr;
    if (GpuFailed(m_pkTexture->GetSurfaceLevel(0, &pkLevel)) || !pkLevel)
        return false;
    const GpuResult hr = m_pkDevice->StretchRect(m_pkColor, nullptr, pkLevel, nullptr, GpuTexFilter::NONE);
    // GetSurfaceLevel added a reference, which is returned whether or not the copy succeeded.
    pkLevel->Release();
    return !GpuFailed(hr);
}

// ---- the back buffer

NiDX9BackBuffer::~NiDX9BackBuffer()
{
    ReleaseAndClear(m_pkDevice);
}

void NiDX9BackBuffer::ReleaseResources()
{
    ReleaseAndClear(m_pkDevice);
    NiDX9SurfaceBuffer::ReleaseResources();
}

NiDX9BackBuffer* NiDX9BackBuffer::Create(GpuDevice* pkDevice, const GpuPresentParams& kParams,
                                         const NiDX9RenderTargetHost& kHost)
{
    if (!pkDevice)
        return nullptr;
    // Later back buffers leave the caps alone; they are read from the host again only after
    // ResetTargetCache.
    if (!HasTargetCaps())
        SetTargetCaps(kHost.GetMaxSimultaneousTargets(), kHost.GetIndependentBitDepths());
    NiDX9BackBuffer* pkBuffer = new NiDX9BackBuffer;
    pkBuffer->m_kParams = kParams;
    if (!pkBuffer->Restore(pkDevice))
    {
        delete pkBuffer;
        return nullptr;
    }
    return pkBuffer;
}

bool NiDX9BackBuffer::Publish()
{
    return m_pkDevice && !GpuFailed(m_pkDevice->Present(nullptr, nullptr, nullptr));
}

bool NiDX9BackBuffer::ReleaseForReset()
{
    // Calls the base version on purpose: this class's own override would also drop the device,
    // which is kept until Restore replaces it.
    NiDX9SurfaceBuffer::ReleaseResources();
    return true;
}

bool NiDX9BackBuffer::Restore(GpuDevice* pkDevice)
{
    ReleaseResources();
    // Cleared even if another buffer's surfaces were cached, so the next SetAsRenderTarget for
    // index 0 reaches the device.
    ms_apTargets[0] = nullptr;
    ms_pkDepth = nullptr;
    if (!pkDevice)
        return false;
    pkDevice->AddRef();
    m_pkDevice = pkDevice;
    GpuSurface* pkColor = nullptr;
    if (GpuFailed(pkDevice->GetRenderTarget(0, &pkColor)) || !pkColor)
        return false;
    if (!AdoptColor(pkColor))
    {
        ReleaseSurfaces();
        return false;
    }
    // A device without a depth surface is accepted; the back buffer then has none. On success the
    // reference returned by the device passes to the buffer.
    GpuSurface* pkDepth = nullptr;
    if (!GpuFailed(pkDevice->GetDepthStencilSurface(&pkDepth)))
        m_pkDepth = pkDepth;
    return true;
}
