// The minimap's picture rendered by CBaseApp: the whole map from above under
// an orthographic main camera into a square rendered texture, read back into
// RGBA pixel data. Depth fog, the fog of war, shadows, water reflections and
// the patches' details are off for the render; every state changed is put
// back before it returns.
#include "Src/Common/App/CBaseApp.h"

#include <algorithm>
#include <vector>

#include "Src/Common/App/BaseAppHelpers.h"
#include "Src/Common/Data/CData.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/MapScene/MapScene.h"
#include "Src/Common/Models/Minimap.h"
#include "Src/Common/Terrain/CTerrainPatch.h"
#include "engine/renderer/NiD3DShaderRegistry.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/scene/NiCamera.h"
#include "engine/scene/NiColor.h"
#include "engine/scene/NiPixelData.h"
#include "engine/scene/NiRenderedTexture.h"
#include "engine/scene/NiSourceTexture.h"
#include "engine/scene/NiViewFrustum.h"
#include "library/foundation/CQSID.h"
#include "library/shell/draw/CQScreenQuad.h"
#include "platform/gpu/GpuResource.h"

namespace
{
// Renders the map straight down through the application's own camera and returns the pixels as a
// new source texture, or null when the renderer, camera, target or read-back is not available.
// PaintMinimap saves the camera and map state, overrides it, draws with RenderMapScene and lets
// ReadPicture convert the result. The code that puts the state back also runs when the render
// target cannot be set. A new early return therefore belongs before the first override, never
// between an override and its restore.
void SetFogDepthConstant(float fValue)
{
    const CQSID kName("fFogDepth", false);
    if (!kName.IsNull())
        NiD3DShaderRegistry::SetGlobalConstant(sizeof(fValue), &fValue, kName);
}

// The rendered texture's pixels as RGBA pixel data, rows top first.
NiSourceTexture* ReadPicture(NiRenderedTexture* pkTarget)
{
    GpuTexture* pkTexture = D3DTextureOf(pkTarget);
    GpuSurface* pkSurface = nullptr;
    if (!pkTexture || GpuFailed(pkTexture->GetSurfaceLevel(0, &pkSurface)))
        return nullptr;
    std::vector<uint8_t> vecBGRA;
    uint32_t uWidth = 0, uHeight = 0;
    const bool bRead = ReadSurfaceBGRA(pkSurface, vecBGRA, uWidth, uHeight);
    // The pixels are in vecBGRA by now, so the reference is given back here, ahead of both failure
    // returns.
    pkSurface->Release();
    NiPixelLayout kLayout;
    if (!bRead || !NiPixelLayout::GetStandard(NiPixelLayout::LAYOUT_RGBA, 32, kLayout))
        return nullptr;
    NiPixelData* pPixels = NiPixelData::Create(uWidth, uHeight, kLayout, 1);
    if (!pPixels)
        return nullptr;
    uint8_t* pucOut = pPixels->GetPixels();
    // Widening to size_t before the multiplication keeps the pixel count from wrapping at 32 bits.
    // Source and destination both hold four bytes per pixel without row padding, so one index
    // serves both.
    for (size_t k = 0; k < size_t(uWidth) * uHeight; ++k) {
        // Red and blue change places: the bytes 10, 20, 30, 0 become 30, 20, 10, 255. Alpha is
        // forced opaque because the fourth byte may be unused in the source format.
        pucOut[4 * k] = vecBGRA[4 * k + 2];
        pucOut[4 * k + 1] = vecBGRA[4 * k + 1];
        pucOut[4 * k + 2] = vecBGRA[4 * k];
        pucOut[4 * k + 3] = 255;
    }
    TexturePrefs kPrefs;
    kPrefs.m_eMipmapPref = TexturePrefs::MIPPREF_NO;
    return NiSourceTexture::Create(kPrefs, pPixels);
}
}  // namespace

NiTexture* CBaseApp::PaintMinimap(CMinimap& /*kMinimap*/, BaseMap& kMap, int iSide)
{
    CBaseApp* pApp = GetBaseApp();
    NiDX9Renderer* pkRenderer = pApp ? pApp->GetRenderer() : nullptr;
    NiCamera* pkCamera = pApp ? pApp->GetCamera() : nullptr;
    // Every refusal comes before the first state change, so these returns have nothing to restore.
    if (!pkRenderer || !pkCamera || iSide <= 0 || pkRenderer->IsDeviceLost())
        return nullptr;
    TexturePrefs kPrefs;
    kPrefs.m_ePixelPref = TexturePrefs::PIXPREF_TRUE32;
    kPrefs.m_eMipmapPref = TexturePrefs::MIPPREF_NO;
    kPrefs.m_eAlphaPref = TexturePrefs::ALPHAPREF_NONE;
    // The smart pointer frees the target on every return; the picture outlives it because
    // ReadPicture copies the pixels.
    RefPtr<NiRenderedTexture> spTarget =
        NiRenderedTexture::Create(kPrefs, uint32_t(iSide), uint32_t(iSide), pkRenderer);
    if (!spTarget)
        return nullptr;

    const ViewFrustum kOldFrustum = pkCamera->GetViewFrustum();
    const Matrix3 kOldRotate = pkCamera->GetRotate();
    const Point3 kOldTranslate = pkCamera->GetTranslate();
    const float fTime = kMap.GetTime();
    const float fWidth = float(kMap.GetCellsX()) * 200.0f;
    const float fHeight = float(kMap.GetCellsY()) * 200.0f;
    // The longer side sets the square view, so the whole map fits. A map of 256 by 128 cells
    // measures 51200 by 25600 units, which gives a half side of 25600 and leaves bands of 12800
    // above and below the map.
    const float fHalf = std::max(fWidth, fHeight) / 2.0f;
    ViewFrustum kFrustum;
    kFrustum.m_fLeft = -fHalf;
    kFrustum.m_fRight = fHalf;
    kFrustum.m_fTop = fHalf;
    kFrustum.m_fBottom = -fHalf;
    kFrustum.m_fNear = 0.0f;
    // The camera stands at height fHalf, so the first fHalf units of depth reach height zero and
    // the rest covers ground below it.
    kFrustum.m_fFar = fHalf + 100000.0f;
    kFrustum.m_bOrtho = true;
    SetCameraFrustum(kFrustum, pkCamera);
    // The camera's own controllers would move it back: they do not run here.
    pkCamera->SetTranslate(Point3(fWidth / 2.0f, fHeight / 2.0f, fHalf));
    // The new position has to reach the camera's world transform before LookAt aims from it; the
    // second update then applies the rotation.
    pkCamera->Update(fTime, false);
    pkCamera->LookAt(Point3(fWidth / 2.0f, fHeight / 2.0f, 0.0f), Point3(0.0f, 1.0f, 0.0f));
    pkCamera->Update(fTime, false);

    static const CQSID s_sidFogDistance("fog_distance", true);
    float fFogDistance = 0.0f;
    // Whether the variable existed is kept apart from its value, since a stored 0 and a missing
    // variable both leave 0 here but are restored differently.
    const bool bHadFogDistance = GetVarFloat(&kMap, fFogDistance, s_sidFogDistance);
    SetVarFloat(kMap, s_sidFogDistance, 0.0f);
    SetFogDepthConstant(0.0f);
    const bool bFogOfWar = kMap.HasFogOfWar();
    if (bFogOfWar) {
        kMap.SetFogOfWar(false);
        kMap.ResetFogOfWar();
        kMap.BuildFogTexture();
    }
    const bool bShadows = pApp->AreShadowsEnabled();
    if (bShadows)
        pApp->EnableShadows(false);
    const bool bReflections = kMap.GetReflections();
    const bool bReflectionRect = kMap.GetReflectionRectDebug();
    kMap.SetReflections(false);
    kMap.SetReflectionRectDebug(false);

    // Both updates follow the overrides above, so the frame is prepared with them in force.
    kMap.UpdateFog(fTime, pkCamera);
    kMap.UpdateFrame(pkCamera, fTime);
    kMap.SetSimpleWaterShaders(true);
    // After the frame update, whose node culling shows near details again.
    const int nPatches = kMap.GetPatchCount();
    for (int i = 0; i < nPatches; i++)
        if (CTerrainPatch* pPatch = kMap.GetPatch(i))
            pPatch->SetPictureMode(true);
    ColorA kBackground;
    pkRenderer->GetBackgroundColor(kBackground);
    pkRenderer->SetBackgroundColorRaw(0xFF000000);
    NiTexture* pPicture = nullptr;
    if (pkRenderer->SetRenderTarget(spTarget)) {
        // A depth-only pass of the frame before can leave colour writes off,
        // and the passes that do not set them would draw nothing.
        EnableColorWrites(pkRenderer);
        CMapScene kScene(&kMap);
        pApp->RenderMapScene(&kScene, pkCamera, true, false);
        // The texture stops being the render target before its pixels are read.
        pApp->UseDefaultRenderTargets();
        pPicture = ReadPicture(spTarget);
    }
    pkRenderer->SetBackgroundColorA(kBackground);

    for (int i = nPatches - 1; i >= 0; i--)
        if (CTerrainPatch* pPatch = kMap.GetPatch(i))
            pPatch->SetPictureMode(false);
    kMap.SetSimpleWaterShaders(false);
    if (bFogOfWar) {
        kMap.SetFogOfWar(true);
        kMap.ResetFogOfWar();
        kMap.BuildFogTexture();
    }
    // A variable that was not there before is removed again instead of being left behind as 0.
    if (bHadFogDistance)
        SetVarFloat(kMap, s_sidFogDistance, fFogDistance);
    else
        kMap.RemoveVar(s_sidFogDistance);
    SetFogDepthConstant(fFogDistance);
    if (bShadows)
        pApp->EnableShadows(true);
    kMap.SetReflectionRectDebug(bReflectionRect);
    kMap.SetReflections(bReflections);
    // Setting the frustum, rotation and translation is not enough: the closing update carries the
    // old placement into the world transform.
    SetCameraFrustum(kOldFrustum, pkCamera);
    pkCamera->SetRotate(kOldRotate);
    pkCamera->SetTranslate(kOldTranslate);
    pkCamera->Update(fTime, false);
    return pPicture;
}
