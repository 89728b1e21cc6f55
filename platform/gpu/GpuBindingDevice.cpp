/*
 * Keeps the references behind a device's bindings: its own surfaces, the bound targets, textures,
 * streams and shaders. Setters swap a slot's object through GpuRebind, getters add a reference for
 * the caller, and the release methods empty the slots. The device's own surfaces are held apart
 * from the slots they are bound to, so binding another target does not lose them.
 */
#include "platform/gpu/GpuBindingDevice.h"

#include "platform/gpu/GpuResourceRef.h"

GpuBindingDevice::GpuBindingDevice(const GpuCaps& kCaps, const GpuPresentParams& kParams, uint32_t uiBehaviorFlags)
    : m_kCaps(kCaps), m_kParams(kParams), m_uiBehaviorFlags(uiBehaviorFlags)
{
}

// Backends release first, while their context is still there; this only
// catches what is left.
GpuBindingDevice::~GpuBindingDevice() { ReleaseBindings(); }

// The plain assignments take over the caller's references; the rebinds add one more for each slot.
// Without a depth surface, the depth slot is left as it was.
void GpuBindingDevice::AdoptDefaultSurfaces(GpuSurface* pBackBuffer, GpuSurface* pAutoDepth)
{
    m_pBackBuffer = pBackBuffer;
    GpuRebind(m_apTargets[0], m_pBackBuffer);
    m_pAutoDepth = pAutoDepth;
    if (m_pAutoDepth)
        GpuRebind(m_pDepth, m_pAutoDepth);
}

// The back buffer may be held twice, as the device's own and as target 0, so both holds must go
// before it can be freed.
void GpuBindingDevice::ReleaseTargets()
{
    for (GpuSurface*& pTarget : m_apTargets)
        GpuRebind<GpuSurface>(pTarget, nullptr);
    GpuRebind<GpuSurface>(m_pDepth, nullptr);
    GpuRebind<GpuSurface>(m_pBackBuffer, nullptr);
    GpuRebind<GpuSurface>(m_pAutoDepth, nullptr);
}

void GpuBindingDevice::ReleaseBindings()
{
    ReleaseTargets();
    for (GpuBaseTexture*& pTexture : m_apTextures)
        GpuRebind<GpuBaseTexture>(pTexture, nullptr);
    for (GpuBuffer*& pStream : m_apStreams)
        GpuRebind<GpuBuffer>(pStream, nullptr);
    GpuRebind<GpuBuffer>(m_pIndices, nullptr);
    GpuRebind<GpuVertexShader>(m_pVertexShader, nullptr);
    GpuRebind<GpuPixelShader>(m_pPixelShader, nullptr);
    GpuRebind<GpuVertexDeclaration>(m_pDecl, nullptr);
}

// There is one swap chain with one back buffer, so both indices must be 0. On failure the output
// is not written.
GpuResult GpuBindingDevice::GiveBackBuffer(uint32_t uiSwapChain, uint32_t uiIndex, GpuSurface** ppSurface) const
{
    if (!ppSurface || uiSwapChain != 0 || uiIndex != 0 || !m_pBackBuffer)
        return GpuErr::INVALIDCALL;
    m_pBackBuffer->AddRef();
    *ppSurface = m_pBackBuffer;
    return GpuErr::OK;
}

// An empty slot writes null and answers NOTFOUND. The output pointer must not be null.
GpuResult GpuBindingDevice::GiveBound(GpuSurface* pBound, GpuSurface** ppSurface)
{
    *ppSurface = pBound;
    if (!pBound)
        return GpuErr::NOTFOUND;
    pBound->AddRef();
    return GpuErr::OK;
}

GpuResult GpuBindingDevice::BindTexture(uint32_t uiStage, GpuBaseTexture* pTexture)
{
    if (uiStage >= MAX_STAGES)
        return GpuErr::INVALIDCALL;
    GpuRebind(m_apTextures[uiStage], pTexture);
    return GpuErr::OK;
}

GpuResult GpuBindingDevice::BindStream(uint32_t uiStream, GpuBuffer* pBuffer)
{
    if (uiStream >= MAX_STREAMS)
        return GpuErr::INVALIDCALL;
    GpuRebind(m_apStreams[uiStream], pBuffer);
    return GpuErr::OK;
}

namespace
{
// Unlike GiveBound, an empty slot counts as success here and gives null; a caller must check the
// pointer as well as the result.
template <class T>
GpuResult GiveHeld(T* pHeld, T** ppOut)
{
    if (!ppOut)
        return GpuErr::INVALIDCALL;
    *ppOut = pHeld;
    if (pHeld)
        pHeld->AddRef();
    return GpuErr::OK;
}
} // namespace

GpuResult GpuBindingDevice::GetTexture(uint32_t uiStage, GpuBaseTexture** ppTexture)
{
    if (uiStage >= MAX_STAGES)
        return GpuErr::INVALIDCALL;
    return GiveHeld(m_apTextures[uiStage], ppTexture);
}

GpuResult GpuBindingDevice::GetVertexShader(GpuVertexShader** ppShader) { return GiveHeld(m_pVertexShader, ppShader); }

GpuResult GpuBindingDevice::GetPixelShader(GpuPixelShader** ppShader) { return GiveHeld(m_pPixelShader, ppShader); }
