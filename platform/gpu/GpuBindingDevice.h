#pragma once
// What every backend's device keeps alike: the parameters it was made with,
// its cooperative level, its own back buffer and depth surface, and the
// objects bound to it, each slot holding a reference.
#include <cstdint>

#include "platform/gpu/GpuDevice.h"

class GpuBindingDevice : public GpuDevice
{
public:
    const GpuPresentParams& GetPresentParams() const { return m_kParams; }
    uint32_t GetBehaviorFlags() const { return m_uiBehaviorFlags; }
    // OK, DEVICELOST or DEVICENOTRESET: what TestCooperativeLevel answers
    // from now on; a successful Reset goes back to OK.
    void SetCooperativeLevel(GpuResult hr) { m_hrLevel = hr; }

    GpuResult GetTexture(uint32_t uiStage, GpuBaseTexture** ppTexture) override;
    GpuResult GetVertexShader(GpuVertexShader** ppShader) override;
    GpuResult GetPixelShader(GpuPixelShader** ppShader) override;

    static constexpr uint32_t MAX_STAGES = 16;
    static constexpr uint32_t MAX_TARGETS = 4;
    static constexpr uint32_t MAX_STREAMS = 16;

protected:
    GpuBindingDevice(const GpuCaps& kCaps, const GpuPresentParams& kParams, uint32_t uiBehaviorFlags);
    ~GpuBindingDevice() override;

    // Takes the device's own surfaces (one reference each, depth may be null)
    // and binds them as target 0 and the depth surface.
    void AdoptDefaultSurfaces(GpuSurface* pBackBuffer, GpuSurface* pAutoDepth);
    // Unbinds every target and the depth surface and drops the device's own.
    void ReleaseTargets();
    // ReleaseTargets, and unbinds textures, streams, indices, shaders and the declaration.
    void ReleaseBindings();

    // The answers of GetBackBuffer and of the bound-surface getters: the
    // surface with a reference for the caller, NOTFOUND for an empty slot.
    GpuResult GiveBackBuffer(uint32_t uiSwapChain, uint32_t uiIndex, GpuSurface** ppSurface) const;
    static GpuResult GiveBound(GpuSurface* pBound, GpuSurface** ppSurface);
    GpuResult BindTexture(uint32_t uiStage, GpuBaseTexture* pTexture);
    GpuResult BindStream(uint32_t uiStream, GpuBuffer* pBuffer);

    GpuCaps m_kCaps;
    GpuPresentParams m_kParams;
    uint32_t m_uiBehaviorFlags;
    GpuResult m_hrLevel = GpuErr::OK;
    bool m_bInScene = false;

    GpuSurface* m_pBackBuffer = nullptr;
    GpuSurface* m_pAutoDepth = nullptr;
    GpuSurface* m_apTargets[MAX_TARGETS] = {};
    GpuSurface* m_pDepth = nullptr;
    GpuBaseTexture* m_apTextures[MAX_STAGES] = {};
    GpuVertexShader* m_pVertexShader = nullptr;
    GpuPixelShader* m_pPixelShader = nullptr;
    GpuVertexDeclaration* m_pDecl = nullptr;
    GpuBuffer* m_apStreams[MAX_STREAMS] = {};
    GpuBuffer* m_pIndices = nullptr;
};
