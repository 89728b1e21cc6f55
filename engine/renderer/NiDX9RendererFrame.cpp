// Frames, clears, camera data, render targets, screenshots and blits.
#include <cstring>

#include "engine/renderer/NiDX9BltSourceData.h"
#include "engine/renderer/NiDX9BufferCache.h"
#include "engine/renderer/NiDX9DeviceState.h"
#include "engine/renderer/NiDX9LightManager.h"
#include "engine/renderer/NiDX9RenderedTextureData.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/renderer/NiDX9SurfaceBuffer.h"
#include "engine/scene/NiBltSource.h"
#include "engine/scene/NiColor.h"
#include "engine/scene/NiPixelData.h"
#include "engine/scene/NiRenderedTexture.h"
#include "engine/scene/NiViewFrustum.h"
#include "platform/gpu/GpuDevice.h"

namespace
{
uint32_t PackChannel(float f)
{
    return uint32_t(f * 255.0f) & 0xFF;
}

float Dot(const Point3& kA, const Point3& kB)
{
    return kA.x * kB.x + kA.y * kB.y + kA.z * kB.z;
}
}

// Pending geometry and the light manager are dealt with before the scene opens. m_bInScene is
// raised only if BeginScene succeeds, so after a failure EndFrame does nothing and render targets
// can still be switched.
void NiDX9Renderer::BeginFrame()
{
    if (!HandleDeviceLoss())
        return;
    FlushPendingGeometry();
    if (m_pkLightManager)
        m_pkLightManager->BeginFrameLights();
    if (!GpuFailed(m_pkD3DDevice9->BeginScene()))
        m_bInScene = true;
}

void NiDX9Renderer::EndFrame()
{
    if (!m_bInScene)
        return;
    m_pkD3DDevice9->EndScene();
    m_bInScene = false;
}

// Publishes whichever target is current, then moves the buffer cache on by one frame. A lost
// device skips both steps, so the cache doesn't advance for a frame that wasn't shown.
void NiDX9Renderer::DisplayFrame()
{
    if (!HandleDeviceLoss())
        return;
    if (m_pkCurrentTarget)
        m_pkCurrentTarget->Publish();
    if (m_pkBufferCache)
        m_pkBufferCache->AdvanceFrame();
}

// pkRect holds fractions of the current target with the vertical axis pointing up; null clears the
// whole target. The device viewport is left covering the full target, so a smaller camera viewport
// has to be set again through SetCameraData.
void NiDX9Renderer::ClearBuffer(const NiViewport* pkRect, uint32_t uiFlags)
{
    if (!HandleDeviceLoss() || !m_pkCurrentTarget)
        return;
    const uint32_t uiWidth = m_pkCurrentTarget->GetWidth();
    const uint32_t uiHeight = m_pkCurrentTarget->GetHeight();
    GpuRect kRect{0, 0, int32_t(uiWidth), int32_t(uiHeight)};
    if (pkRect)
    {
        // Vertical fractions are flipped because pixel rows count downwards. On a target 600 high,
        // a top of 1.0 and a bottom of 0.25 give rows 0 to 450.
        kRect.left = int32_t(pkRect->m_fLeft * float(uiWidth));
        kRect.top = int32_t((1.0f - pkRect->m_fTop) * float(uiHeight));
        kRect.right = int32_t(pkRect->m_fRight * float(uiWidth));
        kRect.bottom = int32_t((1.0f - pkRect->m_fBottom) * float(uiHeight));
    }
    // Depth and stencil are dropped from the request when the target has no depth surface, since
    // Direct3D rejects a clear of a buffer that isn't bound. Stencil also needs the renderer's
    // CAPS_STENCIL flag.
    const bool bDepth = m_pkCurrentTarget->GetDepthSurface() != nullptr;
    uint32_t uiClear = 0;
    if (uiFlags & CLEAR_BACKBUFFER)
        uiClear |= GpuClear::TARGET;
    if ((uiFlags & CLEAR_ZBUFFER) && bDepth)
        uiClear |= GpuClear::ZBUFFER;
    if ((uiFlags & CLEAR_STENCIL) && bDepth && (m_uiRendFlags & CAPS_STENCIL))
        uiClear |= GpuClear::STENCIL;
    // Direct3D clips clear rectangles to the viewport, so the viewport must span the whole target
    // first or a leftover smaller one would cut the clear short.
    m_kClearViewport.X = 0;
    m_kClearViewport.Y = 0;
    m_kClearViewport.Width = uiWidth;
    m_kClearViewport.Height = uiHeight;
    m_kClearViewport.MinZ = 0.0f;
    m_kClearViewport.MaxZ = 1.0f;
    m_pkD3DDevice9->SetViewport(&m_kClearViewport);
    m_pkD3DDevice9->Clear(1, &kRect, uiClear, m_uiBackground, m_fZClear, m_uiStencilClear);
}

// Rebuilds the view, inverse view, projection and viewport together from the current target and
// the stored swap, offset and custom matrix settings. Changes to those settings or to the target
// therefore reach the device's matrices and viewport only at the next call. Left and right, top
// and bottom, and near and far must differ, as each difference is a divisor.
void NiDX9Renderer::SetCameraData(const Point3& kWorldLoc, const Point3& kWorldDir, const Point3& kWorldUp,
                                  const Point3& kWorldRight, const ViewFrustum& kFrustum, const NiViewport& kPort)
{
    if (!HandleDeviceLoss())
        return;
    const Point3& E = kWorldLoc;
    const Point3& D = kWorldDir;
    const Point3& U = kWorldUp;
    const Point3& R = kWorldRight;
    m_kD3DView = GpuMatrix();
    // Row-vector layout: the camera axes fill the columns and the last row moves the eye to the
    // origin. With the eye at (0, 0, -10) looking along +z, the last row's z is 10, so the world
    // origin lands 10 units ahead.
    const float afRows[4][3] = {{R.x, U.x, D.x}, {R.y, U.y, D.y}, {R.z, U.z, D.z},
                                {-Dot(E, R), -Dot(E, U), -Dot(E, D)}};
    for (uint32_t i = 0; i < 4; i++)
    {
        m_kD3DView.m[i][0] = afRows[i][0];
        m_kD3DView.m[i][1] = afRows[i][1];
        m_kD3DView.m[i][2] = afRows[i][2];
    }
    m_kD3DView.m[3][3] = 1.0f;
    m_pkD3DDevice9->SetTransform(GpuTS::VIEW, &m_kD3DView);
    // The inverse is written directly, with axes as rows and the eye position as the last row.
    // This holds only while right, up and direction are unit length and at right angles to each
    // other.
    m_kInvView = GpuMatrix();
    const Point3* apkAxes[4] = {&R, &U, &D, &E};
    for (uint32_t i = 0; i < 4; i++)
    {
        m_kInvView.m[i][0] = apkAxes[i]->x;
        m_kInvView.m[i][1] = apkAxes[i]->y;
        m_kInvView.m[i][2] = apkAxes[i]->z;
    }
    m_kInvView.m[3][3] = 1.0f;
    m_kCamRight = R;
    m_kCamUp = U;
    m_kModelCamRight = R;
    m_kModelCamUp = U;

    const float fNear = kFrustum.m_fNear, fFar = kFrustum.m_fFar;
    m_fNearDepth = fNear;
    m_fDepthRange = fFar - fNear;
    const float l = kFrustum.m_fLeft, r = kFrustum.m_fRight, t = kFrustum.m_fTop, b = kFrustum.m_fBottom;
    // The near distance doesn't enter the scale, so in perspective the frustum edges are measured
    // at distance 1. With left -0.5 and right 1, the scale is 4/3 and the centre term -1/3, which
    // takes x = 1 to 1 and x = -0.5 to -1.
    float fScaleX = 2.0f / (r - l);
    float fCenterX = -(r + l) / (r - l);
    // Scale and centre must change sign together; this mirrors the finished x, also for an
    // off-centre frustum.
    if (m_bLeftRightSwap)
    {
        fScaleX = -fScaleX;
        fCenterX = -fCenterX;
    }
    GpuMatrix kProj;
    kProj.m[0][0] = fScaleX;
    kProj.m[1][1] = 2.0f / (t - b);
    if (kFrustum.m_bOrtho)
    {
        // Depth maps linearly to 0..1. With near 1 and far 101 the terms are 0.01 and -0.01, so z
        // = 1 gives 0 and z = 101 gives 1.
        kProj.m[2][2] = 1.0f / (fFar - fNear);
        kProj.m[3][0] = fCenterX;
        kProj.m[3][1] = -(t + b) / (t - b);
        kProj.m[3][2] = -fNear / (fFar - fNear);
        kProj.m[3][3] = 1.0f;
    }
    else
    {
        kProj.m[2][0] = fCenterX;
        kProj.m[2][1] = -(t + b) / (t - b);
        // Depth reaches 0..1 after the divide by w, which m[2][3] sets to view z. With near 1 and
        // far 101 the terms are 1.01 and -1.01: z = 1 gives 0, and z = 101 gives 101 / 101 = 1.
        kProj.m[2][2] = fFar / (fFar - fNear);
        kProj.m[2][3] = 1.0f;
        kProj.m[3][2] = -(fFar * fNear) / (fFar - fNear);
    }
    // Post-multiplied by the translation (-offsetX, offsetY, 0): each row's
    // w term moves into x and y.
    if (m_fProjOffsetX != 0.0f || m_fProjOffsetY != 0.0f)
    {
        for (uint32_t i = 0; i < 4; i++)
        {
            kProj.m[i][0] += kProj.m[i][3] * -m_fProjOffsetX;
            kProj.m[i][1] += kProj.m[i][3] * m_fProjOffsetY;
        }
    }
    m_kD3DProj = kProj;
    // The screen projection shares the depth terms of the frustum, taken before any custom matrix
    // is applied, so a custom projection doesn't alter them.
    m_kScreenProj.m[2][2] = kProj.m[2][2];
    m_kScreenProj.m[3][2] = kProj.m[3][2];
    // The custom matrix replaces the computed one whole, so neither the left-right swap nor the
    // projection offset applies to it.
    if (m_bCustomProjection)
        m_kD3DProj = m_kCustomProj;
    m_pkD3DDevice9->SetTransform(GpuTS::PROJECTION, &m_kD3DProj);

    // Without a current target the size counts as 0 and the viewport comes out empty.
    const uint32_t uiWidth = m_pkCurrentTarget ? m_pkCurrentTarget->GetWidth() : 0;
    const uint32_t uiHeight = m_pkCurrentTarget ? m_pkCurrentTarget->GetHeight() : 0;
    GpuViewport kViewport;
    kViewport.X = uint32_t(kPort.m_fLeft * float(uiWidth));
    // Y is measured from the top of the target. With a height of 600, a port from 0 to 0.5 gives Y
    // = 300 and Height = 300, the lower half.
    kViewport.Y = uint32_t((1.0f - kPort.m_fTop) * float(uiHeight));
    kViewport.Width = uint32_t(float(uiWidth) * (kPort.m_fRight - kPort.m_fLeft));
    kViewport.Height = uint32_t(float(uiHeight) * (kPort.m_fTop - kPort.m_fBottom));
    kViewport.MinZ = 0.0f;
    kViewport.MaxZ = 1.0f;
    m_pkD3DDevice9->SetViewport(&kViewport);
    if (m_pkDeviceState)
        m_pkDeviceState->SetFogRange(fNear, fFar);
}

void NiDX9Renderer::SetProjectionOffset(float fX, float fY)
{
    m_fProjOffsetX = fX;
    m_fProjOffsetY = fY;
}

// The matrix is copied, so the caller needn't keep it alive. Null returns to the frustum
// projection at the next SetCameraData.
void NiDX9Renderer::SetCustomProjection(const GpuMatrix* pkMatrix)
{
    m_bCustomProjection = pkMatrix != nullptr;
    if (pkMatrix)
        m_kCustomProj = *pkMatrix;
}

// Starts at slot 1 because Direct3D 9 doesn't allow render target 0 to be null. The device slot
// and its cached entry are cleared together so that the cache keeps matching the device.
void NiDX9Renderer::SwitchOffTargets()
{
    for (uint32_t i = 1; i < MAX_TARGETS; i++)
    {
        if (NiDX9SurfaceBuffer::GetCachedTarget(i))
        {
            m_pkD3DDevice9->SetRenderTarget(i, nullptr);
            NiDX9SurfaceBuffer::ClearCachedTarget(i);
        }
    }
}

// Null selects the default target, and so does a texture whose data has no buffer of its own.
// Refused inside a scene. The extra slots are switched off before the new target is checked, so
// they stay off even on failure, while m_pkCurrentTarget changes only on success.
bool NiDX9Renderer::SetRenderTarget(NiRenderedTexture* pkTarget)
{
    if (m_bInScene || !m_pkD3DDevice9)
        return false;
    SwitchOffTargets();
    NiDX9SurfaceBuffer* pkBuffer = m_pkDefaultTarget;
    if (pkTarget)
    {
        NiDX9TextureData* pkData = static_cast<NiDX9TextureData*>(pkTarget->GetRendererData());
        NiDX9TextureData* pkRendered = pkData ? pkData->GetAsRenderedTextureData() : nullptr;
        if (!pkRendered)
            return false;
        if (NiDX9SurfaceBuffer* pkOwn = static_cast<NiDX9RenderedTextureData*>(pkRendered)->GetTargetBuffer())
            pkBuffer = pkOwn;
    }
    if (!pkBuffer || !pkBuffer->SetAsRenderTarget(0, m_pkD3DDevice9))
        return false;
    m_pkCurrentTarget = pkBuffer;
    return true;
}

// Acts only if the buffer is the current target; it must run while the buffer still exists.
void NiDX9Renderer::ReleaseTargetBuffer(NiDX9SurfaceBuffer* pkBuffer)
{
    if (!pkBuffer || m_pkCurrentTarget != pkBuffer)
        return;
    SetRenderTarget(nullptr);
    // In a frame or without back-buffer surfaces the switch fails; the
    // current target must not point at a deleted buffer all the same.
    if (m_pkCurrentTarget == pkBuffer)
        m_pkCurrentTarget = m_pkDefaultTarget;
}

// Slot 0 goes through SetRenderTarget, which switches off all higher slots, so bind slot 0 first
// and the others after it. For a higher slot, a null target or one without rendered texture data
// fails, and m_pkCurrentTarget isn't touched.
bool NiDX9Renderer::SetRenderTargetAt(uint32_t uiIndex, NiRenderedTexture* pkTarget)
{
    if (m_bInScene || uiIndex >= MAX_TARGETS)
        return false;
    if (uiIndex == 0)
        return SetRenderTarget(pkTarget);
    NiDX9TextureData* pkData = pkTarget ? static_cast<NiDX9TextureData*>(pkTarget->GetRendererData()) : nullptr;
    NiDX9TextureData* pkRendered = pkData ? pkData->GetAsRenderedTextureData() : nullptr;
    if (!pkRendered)
        return false;
    // A texture without its own buffer empties the slot instead, and that counts as success.
    if (NiDX9SurfaceBuffer* pkBuffer = static_cast<NiDX9RenderedTextureData*>(pkRendered)->GetTargetBuffer())
        return pkBuffer->SetAsRenderTarget(uiIndex, m_pkD3DDevice9);
    if (NiDX9SurfaceBuffer::GetCachedTarget(uiIndex))
    {
        m_pkD3DDevice9->SetRenderTarget(uiIndex, nullptr);
        NiDX9SurfaceBuffer::ClearCachedTarget(uiIndex);
    }
    return true;
}

bool NiDX9Renderer::SetLeftRightSwap(bool bSwap)
{
    m_bLeftRightSwap = bSwap;
    return true;
}

// The device state gets the request either way; the result tells whether it can be met. Turning
// the W-buffer off always returns true.
bool NiDX9Renderer::UseWBuffer(bool bUse)
{
    if (m_pkDeviceState)
        m_pkDeviceState->SetUseWBuffer(bUse);
    return !bUse || (m_uiRendFlags & CAPS_WBUFFER);
}

// The lower limit keeps zero and negative values from being stored.
void NiDX9Renderer::SetMaxFogValue(float fValue)
{
    m_fMaxFogValue = fValue < 0.00001f ? 0.00001f : fValue;
}

uint32_t NiDX9Renderer::GetTargetWidth() const
{
    return m_pkCurrentTarget ? m_pkCurrentTarget->GetWidth() : 0;
}

uint32_t NiDX9Renderer::GetTargetHeight() const
{
    return m_pkCurrentTarget ? m_pkCurrentTarget->GetHeight() : 0;
}

uint32_t NiDX9Renderer::GetTargetColorDepth() const
{
    const NiDX9FormatLayout* pkLayout = m_pkCurrentTarget ? m_pkCurrentTarget->GetPixelLayout() : nullptr;
    return pkLayout ? pkLayout->m_kLayout.m_uiBitsPerPixel : 0;
}

// Packs as ARGB with alpha in the top byte: opaque (1, 0.5, 0) becomes 0xFFFF7F00.
void NiDX9Renderer::SetBackgroundColorA(const ColorA& kColor)
{
    m_uiBackground = PackChannel(kColor.a) << 24 | PackChannel(kColor.r) << 16 | PackChannel(kColor.g) << 8 |
                     PackChannel(kColor.b);
}

void NiDX9Renderer::SetBackgroundColor(const Color& kColor)
{
    m_uiBackground =
        0xFF000000u | PackChannel(kColor.r) << 16 | PackChannel(kColor.g) << 8 | PackChannel(kColor.b);
}

// Channels come back in steps of 1/255, so a stored 0.5 reads as 127 / 255, about 0.498.
void NiDX9Renderer::GetBackgroundColor(ColorA& kColor) const
{
    kColor.a = float(m_uiBackground >> 24) / 255.0f;
    kColor.r = float((m_uiBackground >> 16) & 0xFF) / 255.0f;
    kColor.g = float((m_uiBackground >> 8) & 0xFF) / 255.0f;
    kColor.b = float(m_uiBackground & 0xFF) / 255.0f;
}

// Reads the default target, not the current one, so a screenshot shows the back buffer even while
// a texture is being rendered to.
GpuSurface* NiDX9Renderer::BackBufferSurface() const
{
    return m_pkDefaultTarget ? m_pkDefaultTarget->GetColorSurface() : nullptr;
}

NiPixelData* NiDX9Renderer::TakeScreenShot(const NiPixelRect* pkRect)
{
    GpuSurface* pkSurface = BackBufferSurface();
    if (!pkSurface)
        return nullptr;
    const uint32_t uiBackWidth = m_pkDefaultTarget->GetWidth();
    const uint32_t uiBackHeight = m_pkDefaultTarget->GetHeight();
    uint32_t uiLeft = 0, uiTop = 0, uiWidth = uiBackWidth, uiHeight = uiBackHeight;
    if (pkRect)
    {
        if (pkRect->m_uiLeft >= uiBackWidth || pkRect->m_uiTop >= uiBackHeight)
            return nullptr;
        uiLeft = pkRect->m_uiLeft;
        uiTop = pkRect->m_uiTop;
        // An inverted rectangle leaves nothing to copy.
        if (pkRect->m_uiRight < uiLeft || pkRect->m_uiBottom < uiTop)
            return nullptr;
        // Right and bottom edges are inclusive, hence the + 1; 64 bits keep an edge of 0xFFFFFFFF
        // from wrapping to 0. Left 10 and right 19 give a width of 10, and a right edge beyond the
        // back buffer is cut to its width.
        const uint64_t uiRight = uint64_t(pkRect->m_uiRight) + 1, uiBottom = uint64_t(pkRect->m_uiBottom) + 1;
        uiWidth = uint32_t((uiRight < uiBackWidth ? uiRight : uiBackWidth) - uiLeft);
        uiHeight = uint32_t((uiBottom < uiBackHeight ? uiBottom : uiBackHeight) - uiTop);
    }
    const GpuRect kLock{int32_t(uiLeft), int32_t(uiTop), int32_t(uiLeft + uiWidth), int32_t(uiTop + uiHeight)};
    GpuLockedRect kLocked;
    if (GpuFailed(pkSurface->LockRect(&kLocked, &kLock, GpuLock::READONLY)))
        return nullptr;
    NiPixelData* pkPixels = NiPixelData::Create(uiWidth, uiHeight, m_pkDefaultTarget->GetPixelLayout()->m_kLayout);
    const uint32_t uiRowBytes = pkPixels ? uiWidth * pkPixels->GetBytesPerPixel() : 0;
    // The surface is already locked here, so this exit has to unlock it. A pitch smaller than a
    // row would make the copy below read past the row.
    if (!pkPixels || uiRowBytes == 0 || kLocked.Pitch < 0 || uint32_t(kLocked.Pitch) < uiRowBytes)
    {
        pkSurface->UnlockRect();
        if (pkPixels)
        {
            // The pixel data is let go through its reference count; the count is raised first so
            // that the drop has a reference to give up.
            pkPixels->IncRefCount();
            pkPixels->DecRefCount();
        }
        return nullptr;
    }
    const uint8_t* pcFrom = static_cast<const uint8_t*>(kLocked.pBits);
    // Copied row by row because the surface pitch may be larger than the packed row. pBits already
    // points at the locked rectangle's corner, so uiLeft and uiTop aren't added again.
    for (uint32_t uiRow = 0; uiRow < uiHeight; uiRow++)
        memcpy(pkPixels->GetPixels() + size_t(uiRow) * uiRowBytes, pcFrom + size_t(uiRow) * uint32_t(kLocked.Pitch),
               uiRowBytes);
    pkSurface->UnlockRect();
    return pkPixels;
}

void NiDX9Renderer::BlitToTarget(NiBltSource* pkSource, const NiPixelRect* pkSourceRect, uint32_t uiX, uint32_t uiY)
{
    if (!pkSource || !m_pkCurrentTarget || !m_pkDefaultTarget)
        return;
    // Renderer data is built on the first blit of a source and reused afterwards.
    if (!pkSource->GetRendererData() && !CreateBltSourceData(pkSource))
        return;
    NiDX9BltSourceData* pkData = static_cast<NiDX9BltSourceData*>(pkSource->GetRendererData());
    if (!pkData || !pkData->GetSurface())
        return;
    uint32_t uiLeft = 0, uiTop = 0, uiRight = pkData->GetWidth(), uiBottom = pkData->GetHeight();
    if (pkSourceRect)
    {
        // Inclusive edges, as every pixel rectangle of the renderer.
        uiLeft = pkSourceRect->m_uiLeft;
        uiTop = pkSourceRect->m_uiTop;
        // Comparing before adding 1 clips the edge and avoids overflow. For a source 64 wide, a
        // right edge of 63 gives 64, and anything larger leaves 64.
        if (pkSourceRect->m_uiRight < uiRight)
            uiRight = pkSourceRect->m_uiRight + 1;
        if (pkSourceRect->m_uiBottom < uiBottom)
            uiBottom = pkSourceRect->m_uiBottom + 1;
    }
    const uint32_t uiTargetWidth = m_pkDefaultTarget->GetWidth(), uiTargetHeight = m_pkDefaultTarget->GetHeight();
    // Must come before the clipping below: it guarantees that the unsigned subtractions there
    // can't wrap.
    if (uiX >= uiTargetWidth || uiY >= uiTargetHeight || uiLeft >= uiRight || uiTop >= uiBottom)
        return;
    // The copy doesn't scale, so whatever overhangs is cut from the source's right and bottom. At
    // uiX = 700 on a width of 800, a source 200 wide is cut to 100.
    if (uiRight - uiLeft > uiTargetWidth - uiX)
        uiRight = uiLeft + (uiTargetWidth - uiX);
    if (uiBottom - uiTop > uiTargetHeight - uiY)
        uiBottom = uiTop + (uiTargetHeight - uiY);
    const GpuRect kFrom{int32_t(uiLeft), int32_t(uiTop), int32_t(uiRight), int32_t(uiBottom)};
    const int32_t aiPoint[2] = {int32_t(uiX), int32_t(uiY)};
    m_pkD3DDevice9->UpdateSurface(pkData->GetSurface(), &kFrom, m_pkCurrentTarget->GetColorSurface(), aiPoint);
}

bool NiDX9Renderer::CreateBltSourceData(NiBltSource* pkSource)
{
    // The lock is taken before the check for existing data, so two threads calling this for one
    // source can't both create it; the second finds the data and returns true.
    CritSectionLock kLock(GetTextureDataLock());
    if (!pkSource)
        return false;
    if (pkSource->GetRendererData())
        return true;
    NiDX9BltSourceData* pkData = NiDX9BltSourceData::Create(pkSource, this);
    if (!pkData)
        return false;
    pkSource->SetRendererData(pkData);
    return true;
}
