#pragma once
// The levels (and faces) of a texture as surfaces, one reference held on
// each, and the texture calls every backend answers from them alike.
#include <cstdint>
#include <vector>

#include "platform/gpu/GpuResource.h"

class GpuSurfaceChain
{
public:
    GpuSurfaceChain() = default;
    ~GpuSurfaceChain()
    {
        for (GpuSurface* pSurface : m_kSurfaces)
            pSurface->Release();
    }
    GpuSurfaceChain(const GpuSurfaceChain&) = delete;
    GpuSurfaceChain& operator=(const GpuSurfaceChain&) = delete;

    void SetLevels(uint32_t uiLevels) { m_uiLevels = uiLevels; }
    // Takes the caller's reference; surfaces come face by face, level 0 first.
    void Add(GpuSurface* pSurface) { m_kSurfaces.push_back(pSurface); }

    uint32_t Levels() const { return m_uiLevels; }
    GpuSurface* At(uint32_t uiFace, uint32_t uiLevel) const
    {
        const size_t uiIndex = size_t(uiFace) * m_uiLevels + uiLevel;
        return uiLevel < m_uiLevels && uiIndex < m_kSurfaces.size() ? m_kSurfaces[uiIndex] : nullptr;
    }
    GpuResult Desc(uint32_t uiLevel, GpuSurfaceDesc* pDesc) const
    {
        GpuSurface* pSurface = At(0, uiLevel);
        return pSurface ? pSurface->GetDesc(pDesc) : GpuErr::INVALIDCALL;
    }
    GpuResult Surface(uint32_t uiFace, uint32_t uiLevel, GpuSurface** ppSurface) const
    {
        GpuSurface* pSurface = At(uiFace, uiLevel);
        if (!pSurface || !ppSurface)
            return GpuErr::INVALIDCALL;
        pSurface->AddRef();
        *ppSurface = pSurface;
        return GpuErr::OK;
    }
    GpuResult Lock(uint32_t uiFace, uint32_t uiLevel, GpuLockedRect* pLocked, const GpuRect* pRect,
                   uint32_t uiFlags) const
    {
        GpuSurface* pSurface = At(uiFace, uiLevel);
        return pSurface ? pSurface->LockRect(pLocked, pRect, uiFlags) : GpuErr::INVALIDCALL;
    }
    GpuResult Unlock(uint32_t uiFace, uint32_t uiLevel) const
    {
        GpuSurface* pSurface = At(uiFace, uiLevel);
        return pSurface ? pSurface->UnlockRect() : GpuErr::INVALIDCALL;
    }

private:
    uint32_t m_uiLevels = 0;
    std::vector<GpuSurface*> m_kSurfaces;
};

// A texture (Base derives from GpuTexture) whose levels are its chain's.
template <class Base>
class GpuChainTexture : public Base
{
public:
    using Base::Base;
    GpuSurfaceChain m_kChain;

    uint32_t GetType() const override { return GpuRType::TEXTURE; }
    uint32_t GetLevelCount() override { return m_kChain.Levels(); }
    GpuResult GetLevelDesc(uint32_t uiLevel, GpuSurfaceDesc* pDesc) override { return m_kChain.Desc(uiLevel, pDesc); }
    GpuResult GetSurfaceLevel(uint32_t uiLevel, GpuSurface** ppSurface) override
    {
        return m_kChain.Surface(0, uiLevel, ppSurface);
    }
    GpuResult LockRect(uint32_t uiLevel, GpuLockedRect* pLocked, const GpuRect* pRect, uint32_t uiFlags) override
    {
        return m_kChain.Lock(0, uiLevel, pLocked, pRect, uiFlags);
    }
    GpuResult UnlockRect(uint32_t uiLevel) override { return m_kChain.Unlock(0, uiLevel); }
};

// A cube texture (Base derives from GpuCubeTexture): six faces of the chain.
template <class Base>
class GpuChainCubeTexture : public Base
{
public:
    using Base::Base;
    GpuSurfaceChain m_kChain;

    uint32_t GetType() const override { return GpuRType::CUBETEXTURE; }
    uint32_t GetLevelCount() override { return m_kChain.Levels(); }
    GpuResult GetLevelDesc(uint32_t uiLevel, GpuSurfaceDesc* pDesc) override { return m_kChain.Desc(uiLevel, pDesc); }
    GpuResult GetCubeMapSurface(uint32_t uiFace, uint32_t uiLevel, GpuSurface** ppSurface) override
    {
        return uiFace < 6 ? m_kChain.Surface(uiFace, uiLevel, ppSurface) : GpuErr::INVALIDCALL;
    }
    GpuResult LockRect(uint32_t uiFace, uint32_t uiLevel, GpuLockedRect* pLocked, const GpuRect* pRect,
                       uint32_t uiFlags) override
    {
        return uiFace < 6 ? m_kChain.Lock(uiFace, uiLevel, pLocked, pRect, uiFlags) : GpuErr::INVALIDCALL;
    }
    GpuResult UnlockRect(uint32_t uiFace, uint32_t uiLevel) override
    {
        return uiFace < 6 ? m_kChain.Unlock(uiFace, uiLevel) : GpuErr::INVALIDCALL;
    }
};
