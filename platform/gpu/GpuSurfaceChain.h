#pragma once
// The levels (and faces) of a texture as surfaces, one reference held on
// each, and the texture calls every backend answers from them alike.
#include <cstdint>
#include <vector>

#include "platform/gpu/GpuFormatInfo.h"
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

    // Levels of a texture of that size; 0 asks for the full mip chain.
    void SetLevels(uint32_t uiLevels, uint32_t uiWidth, uint32_t uiHeight)
    {
        m_uiLevels = uiLevels ? uiLevels : GpuFullMipChain(uiWidth, uiHeight);
    }
    // Adds every level of uiFaces faces, each level half the one before (at
    // least 1 x 1). fnMake(uiFace, uiLevel, kDesc) gives the level's surface
    // with one reference, which the chain takes.
    template <class Make>
    void Fill(uint32_t uiFaces, const GpuSurfaceDesc& kTop, Make fnMake)
    {
        for (uint32_t uiFace = 0; uiFace < uiFaces; uiFace++)
        {
            GpuSurfaceDesc kDesc = kTop;
            for (uint32_t uiLevel = 0; uiLevel < m_uiLevels; uiLevel++)
            {
                m_kSurfaces.push_back(fnMake(uiFace, uiLevel, kDesc));
                kDesc.Width = kDesc.Width > 1 ? kDesc.Width / 2 : 1;
                kDesc.Height = kDesc.Height > 1 ? kDesc.Height / 2 : 1;
            }
        }
    }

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
