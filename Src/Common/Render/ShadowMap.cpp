// The shadow map record: its camera, targets and lifetime.
#include "Src/Common/Render/ShadowMap.h"

#include "Src/Common/Render/ShadowMapTargets.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/scene/NiViewFrustum.h"
#include "platform/gpu/GpuDevice.h"
#include "platform/gpu/GpuResource.h"

// Returns the slot itself, so CreateRecord and DestroyShadowMap change the current record by
// assigning through the reference.
TShadowMap*& CurrentShadowMap()
{
    static TShadowMap* s_pShadowMap = nullptr;
    return s_pShadowMap;
}

NiTexture* GetShadowDepthTexture()
{
    TShadowMap* pShadowMap = CurrentShadowMap();
    return pShadowMap && pShadowMap->ucEnabled ? pShadowMap->spDepthTexture.Get() : nullptr;
}

TShadowMap* CreateShadowMap(int iLod, BaseMap* pMap, NiDX9Renderer* pRenderer)
{
    TShadowMap* pShadowMap = new TShadowMap;
    pShadowMap->spShadowCamera = new NiCamera;
    NiCamera* pCamera = pShadowMap->spShadowCamera;
    pCamera->SetTranslate(Point3(0.0f, 100000.0f, 0.0f));
    pCamera->Update(0.0f);
    // The frustum is copied, edited and set back. Near and far are fixed here, while
    // PlaceShadowCamera sets the sides and the orthographic flag in each pass. That method stands
    // the camera 10000 before its target, so the range 1000 to 140000 reaches from 9000 in front
    // of the target to 130000 behind it.
    ViewFrustum kFrustum = pCamera->GetViewFrustum();
    kFrustum.m_fNear = 1000.0f;
    kFrustum.m_fFar = 140000.0f;
    SetCameraFrustum(kFrustum, pCamera);
    pShadowMap->pAccumulator = new CShadowAccumulator;
    pShadowMap->spRenderer = pRenderer;
    pShadowMap->iLod = iLod;
    if (!pRenderer)
    {
        DestroyShadowMap(pShadowMap);
        return nullptr;
    }
    pShadowMap->ucEnabled = 1;
    pShadowMap->pMap = pMap;
    const int iSize = ShadowMapCreateSize(iLod);
    TShadowTargetTextures kTextures;
    const bool bDepth = CreateShadowTargetTextures(pRenderer->GetD3DDevice(),
                                                   ChooseShadowDepthFormat(NiDX9Renderer::GetD3D9()), iSize, kTextures);
    // Without a depth texture the record is still returned, but disabled: a colour texture that
    // was made is released here, GetShadowDepthTexture then gives null and RenderShadowMap returns
    // false.
    if (!bDepth)
    {
        kTextures.Release();
        pShadowMap->ucEnabled = 0;
        return pShadowMap;
    }
    GpuSurface* pDepthSurface = nullptr;
    if (GpuFailed(kTextures.pDepth->GetSurfaceLevel(0, &pDepthSurface)))
        pDepthSurface = nullptr;
    // On success the colour wrapper holds the colour texture's reference.
    NiDX9RenderedTexture* pColor =
        kTextures.pColor ? NiDX9RenderedTexture::Create(kTextures.pColor, pDepthSurface, pRenderer) : nullptr;
    // Clearing the pointer marks the reference as handed over; otherwise the Release below would
    // drop it a second time.
    if (pColor)
        kTextures.pColor = nullptr;
    pShadowMap->spColorTarget = pColor;
    // A wrapper with renderer data holds the depth texture's reference.
    pShadowMap->spDepthTexture = NiDX9Direct3DTexture::Create(pRenderer, kTextures.pDepth);
    if (pShadowMap->spDepthTexture && pShadowMap->spDepthTexture->GetRendererData())
        kTextures.pDepth = nullptr;
    if (pDepthSurface)
        pDepthSurface->Release();
    kTextures.Release();
    if (!pColor)
    {
        DestroyShadowMap(pShadowMap);
        return nullptr;
    }
    return pShadowMap;
}

void DestroyShadowMap(TShadowMap* pShadowMap)
{
    if (!pShadowMap)
        return;
    // The slot is emptied before the record is freed, so it does not keep a dangling pointer. A
    // record that fails inside CreateShadowMap has not reached the slot yet, and the comparison
    // then leaves the current one in place.
    if (CurrentShadowMap() == pShadowMap)
        CurrentShadowMap() = nullptr;
    pShadowMap->pAccumulator = nullptr;
    pShadowMap->spShadowCamera = nullptr;
    pShadowMap->spDepthTexture = nullptr;
    pShadowMap->spColorTarget = nullptr;
    pShadowMap->spRenderer = nullptr;
    pShadowMap->spViewCamera = nullptr;
    delete pShadowMap;
}
