// The frame's drawing of CBaseApp: the global shader constants, the map's
// scene layers under the hide bits, the post-processing passes, the overlay
// scenes and the user interface.
#include "Src/Common/App/CBaseApp.h"
#include "Src/Common/App/CBaseDesktop.h"
#include "Src/Common/Render/ShadowPass.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Src/Common/App/BaseAppHelpers.h"
#include "Src/Common/Models/IMapScene.h"
#include "Src/Common/Render/CPostProcessEffect.h"
#include "Src/Common/World/IGameMap.h"
#include "engine/renderer/NiD3DDeviceState.h"
#include "engine/renderer/NiD3DShaderRegistry.h"
#include "engine/renderer/NiD3DXEffectShaderLib.h"
#include "engine/renderer/NiDX9DeviceState.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/renderer/NiDX9TextureData.h"
#include "engine/scene/NiAccumulator.h"
#include "engine/scene/NiCamera.h"
#include "engine/scene/NiColor.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiRenderedTexture.h"
#include "engine/scene/NiScreenGeometry.h"
#include "engine/scene/NiScreenSpaceCamera.h"
#include "engine/scene/NiTexturingProperty.h"
#include "engine/scene/NiViewFrustum.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/CQVarObject.h"
#include "library/shell/draw/CQScreenQuad.h"
#include "platform/gpu/GpuDevice.h"
#include "platform/gpu/GpuResource.h"

namespace
{
// Only stored here: Draw hands it to the shaders as "iMinFilter" once a frame, so a value given to
// SetMinFilterValue takes effect with the next Draw.
int s_iMinFilter = 3;

// A name that comes back null drops the value silently, so callers can set a constant without
// first asking whether a loaded shader declares it. uiBytes must be the full size of the data
// behind pvData.
void SetConstant(const char* pszName, const void* pvData, uint32_t uiBytes)
{
    // Names no loaded shader declares are not created.
    const CQSID kName(pszName, false);
    if (!kName.IsNull())
        NiD3DShaderRegistry::SetGlobalConstant(uiBytes, pvData, kName);
}

void SetFloat(const char* pszName, float fValue)
{
    SetConstant(pszName, &fValue, sizeof(fValue));
}

void SetPoint(const char* pszName, const Point3& kPoint)
{
    // Copied into a plain array so that exactly three packed floats, 12 bytes, are sent, whatever
    // the layout of Point3.
    const float af[3] = {kPoint.x, kPoint.y, kPoint.z};
    SetConstant(pszName, af, sizeof(af));
}

uint32_t FloatBits(float f)
{
    uint32_t u = 0;
    memcpy(&u, &f, sizeof(u));
    return u;
}

// One row of the layer table that RenderMapScene walks from top to bottom. The order of the rows
// is the order of collection, so moving a row changes the frame.
struct TLayerRule
{
    IMapScene::TLayer eLayer;
    // Tested against m_uRenderHideMask. Rows may share a bit: 0x10 hides four effect rows at once.
    // A row with 0 can't be hidden, since the test then always gives 0.
    uint32_t uHideBit;
    // False keeps the layer out of depth images, as for the decals and the sky.
    bool bInDepthOnly;
};

// The order in which the layers are collected, with their hide bits.
const TLayerRule s_akLayers[] = {
    {IMapScene::LAYER_EFFECT_PASS, 0x10, true},      {IMapScene::LAYER_TREES, 0x100, true},
    {IMapScene::LAYER_OBJECTS, 0x8, true},           {IMapScene::LAYER_TERRAIN, 0x1, true},
    {IMapScene::LAYER_DECALS, 0x4, false},           {IMapScene::LAYER_EXTRA, 0, true},
    {IMapScene::LAYER_FLORA, 0x20, true},            {IMapScene::LAYER_GROUND_FOG, 0x80, true},
    {IMapScene::LAYER_SKY, 0x2, false},              {IMapScene::LAYER_EFFECTS, 0x10, false},
    {IMapScene::LAYER_POST_EFFECT_HOOK, 0x10, false}, {IMapScene::LAYER_FINAL_EFFECTS, 0x10, false},
};
}

void CBaseApp::SetMinFilterValue(int iValue)
{
    s_iMinFilter = iValue;
}

// Runs before Draw in the frame. While m_bPaused is set the scene's own updates are left out, but
// the constants are still sent from its current values. Without a map only the seven floats with
// defaults go out, and the function returns before anything that needs a scene.
void CBaseApp::Update()
{
    IMapScene* pScene = GetMapScene();
    if (pScene && !m_bPaused) {
        pScene->UpdateObjects();
        pScene->UpdateEnvironment();
        pScene->UpdateTerrainFrame();
    }

    // These values are what the shaders get when there is no map or the map has no variables.
    float fSkyGradient = 0.5f, fFogDepth = 0.0f, fBacklight = 0.5f, fTerrainBacklight = 0.25f, fRimlight = 10.0f,
          fSkyBrightness = 1.0f, fCameraSpecular = 1.0f;
    if (CQVarObject* pVars = pScene ? pScene->GetVars() : nullptr) {
        if (!m_bPostprocessBypass) {
            static const char* const s_apszSky[][2] = {{"sky_color_horizon", "cSkyHorizon"},
                                                      {"sky_color_middle", "cSkyMiddle"},
                                                      {"sky_color_zenith", "cSkyZenith"}};
            for (const auto& apsz : s_apszSky) {
                float afColor[3] = {0.0f, 0.0f, 0.0f};
                // The colour is sent only when the map has it, so the zeros above never reach the
                // shaders as a black sky.
                if (pVars->GetColor(CQSID(apsz[0]), afColor))
                    SetConstant(apsz[1], afColor, sizeof(afColor));
            }
        }
        GetVarFloat(pVars, fSkyGradient, CQSID("sky_gradient"));
        GetVarFloat(pVars, fFogDepth, CQSID("fog_distance"));
        GetVarFloat(pVars, fBacklight, CQSID("backlight_strength"));
        GetVarFloat(pVars, fTerrainBacklight, CQSID("terrain_backlight_strength"));
        GetVarFloat(pVars, fRimlight, CQSID("rimlight_strength"));
        GetVarFloat(pVars, fSkyBrightness, CQSID("sky_brightness"));
        GetVarFloat(pVars, fCameraSpecular, CQSID("camera_specular"));
    }
    SetFloat("fSkyGradient", fSkyGradient);
    // Holds only until the camera's constants are set: with a map that is not loading,
    // SetShaderConstants writes "fFogDepth" again from the scene's fog distance divided by 100.
    // "fWindPower" is likewise written twice.
    SetFloat("fFogDepth", fFogDepth);
    SetFloat("fBacklightStrength", fBacklight);
    SetFloat("fTerrainBacklightStrength", fTerrainBacklight);
    SetFloat("fRimlightStrength", fRimlight);
    SetFloat("fSkyBrightness", fSkyBrightness);
    SetFloat("fCameraSpecular", fCameraSpecular);
    if (!pScene)
        return;

    const float afShadow[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    SetConstant("cShadow", afShadow, sizeof(afShadow));
    // A reference, so Unitize changes the scene's own wind vector and not a copy.
    Point3& kWind = pScene->GetWindDirection();
    kWind.Unitize();
    SetFloat("fWindPower", pScene->GetWindPower());
    SetPoint("vWindDirection", kWind);
    SetFloat("fTime", pScene->GetTime());

    float fLowest = 0.0f, fHighest = 0.0f;
    pScene->GetHeightBounds(fLowest, fHighest);
    // A lowest height of a million or more, or a highest of minus a million or less, is taken to
    // mean that the bounds have not been worked out yet, so they are computed and read again.
    if (fLowest >= 1000000.0f || fHighest <= -1000000.0f) {
        pScene->RecomputeHeightBounds();
        pScene->GetHeightBounds(fLowest, fHighest);
    }
    // Keeps the map's height range at one unit or more, for flat maps and for bounds that are the
    // wrong way round. With a highest of 5 and a lowest of 4.8, the lowest becomes 4.
    if (fHighest - fLowest < 1.0f)
        fLowest = fHighest - 1.0f;
    float fMinX = 0.0f, fMinY = 0.0f, fMaxX = 0.0f, fMaxY = 0.0f;
    pScene->GetExtent(fMinX, fMinY, fMaxX, fMaxY);
    SetPoint("vMapDimMin", Point3(fMinX, fMinY, fLowest));
    SetPoint("vMapDimMax", Point3(fMaxX, fMaxY, fHighest));
    // A missing texture or one of width 0 counts as width 1, which avoids dividing by zero. A size
    // value of 512 over a texture 256 wide gives a scale of 2; without a texture it gives 512.
    const float fCoordWidth = m_spCoordTexture && m_spCoordTexture->GetWidth() ? float(m_spCoordTexture->GetWidth()) : 1.0f;
    SetFloat("fVOCoordScale", float(pScene->GetSizeValue()) / fCoordWidth);
}

// Draw calls this before it renders the scene, and the order matters: the call may change the
// camera's frustum to the map's field of view, and it sets the background colour that
// RenderMapScene reads. While a map loads, the camera's planes and the shadow matrices are still
// sent, but fog, light and field of view are left alone.
void CBaseApp::SetShaderConstants(NiCamera* pkCamera)
{
    if (!pkCamera)
        return;
    const ViewFrustum& kFrustum = pkCamera->GetViewFrustum();
    SetPoint("vWorldCamera", pkCamera->GetWorldTranslate());
    SetFloat("fNearPlane", kFrustum.m_fNear);
    SetFloat("fFarPlane", kFrustum.m_fFar);
    NiDX9Renderer* pkRenderer = GetRenderer();
    GpuDevice* pkDevice = pkRenderer ? pkRenderer->GetD3DDevice() : nullptr;
    if (pkDevice) {
        // The device reads fog start and end as floats, so their bits are passed instead of a
        // converted integer.
        pkDevice->SetRenderState(GpuRS::FOGSTART, FloatBits(kFrustum.m_fNear));
        pkDevice->SetRenderState(GpuRS::FOGEND, FloatBits(kFrustum.m_fFar));
    }

    IMapScene* pScene = GetMapScene();
    if (pScene && !m_bPaused) {
        pScene->ApplyEnvironmentChangers(pkCamera);
        // An orthographic frustum has no field of view, and its sides are real sizes that must not
        // be overwritten.
        if (!kFrustum.m_bOrtho) {
            // The map's field of view, at the frustum's current aspect.
            const float fFov = pScene->GetFieldOfView() * 3.14159265f / 180.0f;
            // The field of view is horizontal, and the sides are measured at distance 1. 90
            // degrees gives a width of 2; at an aspect of 4:3 the height is 1.5, so the sides
            // become -1, 1, 0.75 and -0.75.
            const float fWidth = 2.0f * std::tan(fFov / 2.0f);
            const float fAspect = (kFrustum.m_fRight - kFrustum.m_fLeft) / (kFrustum.m_fTop - kFrustum.m_fBottom);
            // A frustum of zero width has aspect 0; the height then equals the width instead of
            // being divided by zero.
            const float fHeight = fAspect != 0.0f ? fWidth / fAspect : fWidth;
            // Starting from a copy keeps the near and far planes; only the four sides are
            // replaced.
            ViewFrustum kNew = kFrustum;
            kNew.m_fLeft = -fWidth / 2.0f;
            kNew.m_fRight = fWidth / 2.0f;
            kNew.m_fTop = fHeight / 2.0f;
            kNew.m_fBottom = -fHeight / 2.0f;
            SetCameraFrustum(kNew, pkCamera);
            pkCamera->Update(GetTime());
        }
        pScene->ComputeLightDirection(0);
        pScene->ComputeLightDirection(1);
        pScene->UpdateFrame(pkCamera, GetTime());

        float fFarPlane = pkCamera->GetViewFrustum().m_fFar;
        float fFogFarPlane = 0.0f;
        // The map's variable wins over the camera's far plane and is scaled by 100: a value of 30
        // becomes 3000.
        if (GetVarFloat(pScene->GetVars(), fFogFarPlane, CQSID("fog_far_plane")))
            fFarPlane = fFogFarPlane * 100.0f;
        pScene->ApplyLightingPreset(1);
        const Color kFog = pScene->GetFogColor();
        const float afFog[3] = {kFog.r, kFog.g, kFog.b};
        SetConstant("cFogColor", afFog, sizeof(afFog));
        SetFloat("fWindPower", pScene->GetWindPower());
        SetFloat("fFogDepth", pScene->GetFogDistance() / 100.0f);
        SetFloat("fFogFarPlane", fFarPlane);
        // The scene and the "cFogColor" constant get the colour unclamped; the render state and
        // the background get the clamped one.
        pScene->SetSceneFogColor(kFog);
        Color kClamped;
        ClampColor(kFog, kClamped);
        if (pkDevice) {
            // Packed as alpha, red, green, blue with full alpha: (1, 0.5, 0) becomes 0xFFFF7F00.
            // Each component must lie within 0 to 1, because a larger one would spill into the
            // bits of its neighbour.
            const uint32_t uColor = 0xFF000000u | uint32_t(kClamped.r * 255.0f) << 16 |
                                    uint32_t(kClamped.g * 255.0f) << 8 | uint32_t(kClamped.b * 255.0f);
            pkDevice->SetRenderState(GpuRS::FOGCOLOR, uColor);
        }
        if (pkRenderer)
            pkRenderer->SetBackgroundColor(kClamped);
    }
    // Outside the loading test above, so a scene's matrices are sent in either case. The arrays
    // start at zero, so an element that GetShadowMatrices leaves alone reaches the shaders as 0.
    if (pScene) {
        float afAfterLight[16] = {}, afCombined[16] = {};
        pScene->GetShadowMatrices(afAfterLight, afCombined);
        SetShadowMatrixConstants(afAfterLight, afCombined);
    }
    SetConstant("vSelZone", m_akSelZone, sizeof(m_akSelZone));
}

void CBaseApp::RenderScene(NiCamera* pkCamera, bool bClearAll, bool bDepthOnly)
{
    // Passing no scene while a map loads keeps half-made map layers out of the frame;
    // RenderMapScene then draws just the scene root.
    RenderMapScene(m_bPaused ? nullptr : GetMapScene(), pkCamera, bClearAll, bDepthOnly);
}

// Clears the target in a short frame of its own, then collects the visible layers into one sorter
// inside a second frame, and finally renders the additional scenes one by one. Whenever the camera
// is pointed at another scene it is set back to m_spSceneRoot, which later users of the same
// camera rely on. The hide mask and the depth-only column apply to the layers, not to the
// additional scenes.
void CBaseApp::RenderMapScene(IMapScene* pScene, NiCamera* pkCamera, bool bClearAll, bool bDepthOnly)
{
    NiDX9Renderer* pkRenderer = GetRenderer();
    if (!pkRenderer || !pkCamera || pkRenderer->IsDeviceLost())
        return;
    // Kept because a depth pass changes the background to white for its clear; the last step of
    // the function puts this colour back.
    ColorA kBackground;
    pkRenderer->GetBackgroundColor(kBackground);
    if (bDepthOnly)
        pkRenderer->SetBackgroundColor(Color(1.0f, 1.0f, 1.0f));
    pkRenderer->SetCameraData(pkCamera->GetWorldTranslate(), pkCamera->GetWorldDirection(),
                              pkCamera->GetWorldUpVector(), pkCamera->GetWorldRightVector(),
                              pkCamera->GetViewFrustum(), pkCamera->GetViewPort());
    pkRenderer->BeginFrame();
    // The two values differ only in bit 2, which is left out when bClearAll is false, as
    // RunDepthOfFieldPass asks.
    pkRenderer->ClearBuffer(&pkCamera->GetViewPort(), bClearAll ? 7u : 5u);
    pkRenderer->EndFrame();

    if (!pScene) {
        // No map: the scene root as it stands.
        if (!bDepthOnly && !m_bSoftwareRenderer)
            pkCamera->RenderScene();
    } else {
        if (!m_bSoftwareRenderer && !pkRenderer->IsDeviceLost()) {
            pScene->RefreshObjectLighting();
            // Asked once, before the layers are walked, so that the extra layer is collected
            // exactly when it has been prepared.
            const bool bExtra = pScene->HasExtraLayer();
            if (bExtra)
                pScene->PrepareExtraLayer();
            // Given again so that nothing RefreshObjectLighting or PrepareExtraLayer did to the
            // renderer's camera carries over into the layers.
            pkRenderer->SetCameraData(pkCamera->GetWorldTranslate(), pkCamera->GetWorldDirection(),
                                      pkCamera->GetWorldUpVector(), pkCamera->GetWorldRightVector(),
                                      pkCamera->GetViewFrustum(), pkCamera->GetViewPort());
            pkRenderer->BeginFrame();
            // The reference keeps the old sorter alive while another one is set, so that it can be
            // put back below.
            RefPtr<NiAccumulator> spPrevious = pkRenderer->GetSorter();
            RefPtr<NiAccumulator> spSorter = pScene->CreateSorter(bDepthOnly);
            pkRenderer->SetSorter(spSorter);
            // With no sorter made, the layers are still collected, but accumulating is neither
            // started nor finished.
            if (spSorter)
                spSorter->StartAccumulating(pkCamera);
            for (const TLayerRule& kRule : s_akLayers) {
                // With mask 0x10 the four effect rows are skipped. A depth-only pass leaves out
                // the five rows marked false, whatever the mask says.
                if ((m_uRenderHideMask & kRule.uHideBit) || (bDepthOnly && !kRule.bInDepthOnly))
                    continue;
                if (kRule.eLayer == IMapScene::LAYER_EXTRA && !bExtra)
                    continue;
                if (kRule.eLayer == IMapScene::LAYER_FINAL_EFFECTS) {
                    const float fLOD = pkCamera->GetLODAdjust();
                    // The final effects are collected with a level-of-detail adjustment of 0. The
                    // camera's own value must come back afterwards, since the same camera goes on
                    // to draw the additional scenes.
                    pkCamera->SetLODAdjust(0.0f);
                    pScene->CollectLayer(kRule.eLayer, pkCamera);
                    pkCamera->SetLODAdjust(fLOD);
                } else {
                    pScene->CollectLayer(kRule.eLayer, pkCamera);
                }
            }
            // Geometry the sorter has held back is drawn here, so this must come before the old
            // sorter returns and before the frame ends.
            if (spSorter)
                spSorter->FinishAccumulating();
            pkRenderer->SetSorter(spPrevious);
            pkRenderer->EndFrame();
            pkCamera->SetScene(m_spSceneRoot);
        }
        // The device is tested on every turn, because rendering one scene can lose it for the
        // next.
        for (uint32_t i = 0; i < IMapScene::ADDITIONAL_SCENES && !pkRenderer->IsDeviceLost(); i++) {
            NiAVObject* pkScene = pScene->GetAdditionalScene(i);
            if (!pkScene)
                continue;
            pkCamera->SetScene(pkScene);
            pkCamera->RenderScene();
            pkCamera->SetScene(m_spSceneRoot);
        }
    }
    // The depth pass's white is for its own target only.
    if (bDepthOnly)
        pkRenderer->SetBackgroundColorA(kBackground);
}

// Works in two steps: the scene's depth image is rendered into m_spDOFTarget, then a quad over the
// whole target blends it in with the "PostBloomCombineAlphaDOF" shader. Draw calls this for bloom
// modes 2 and 3, after the scene and before RunPostChain, which hands the same depth image to the
// effects.
void CBaseApp::RunDepthOfFieldPass()
{
    NiDX9Renderer* pkRenderer = GetRenderer();
    if (!m_spDOFTarget || !pkRenderer)
        return;
    if (!m_bSuppressSceneRender) {
        pkRenderer->SetRenderTarget(m_spDOFTarget);
        RenderScene(m_spCamera, false, true);
        // The target must be switched back before the quad is drawn, or the quad would read the
        // texture it is drawing into.
        UseDefaultRenderTargets();
    }
    NiD3DXEffectShaderLib* pkLibrary = NiD3DXEffectShaderLib::GetEffectShaderLibrary();
    // Without its shader the quad would cover the scene with the depth image.
    if (pkRenderer->IsDeviceLost() || !pkLibrary || !pkLibrary->GetEffect("PostBloomCombineAlphaDOF"))
        return;
    RefPtr<NiScreenSpaceCamera> spCamera = new NiScreenSpaceCamera;
    spCamera->SetRenderer(pkRenderer);
    spCamera->FitToRenderTarget();
    // The quad spans the target's full width and height, with texture coordinates from 0 to 1, so
    // the depth image is laid over the scene one to one.
    NiScreenGeometry* pkQuad = MakeScreenQuad(0.0f, 0.0f, float(pkRenderer->GetTargetWidth()),
                                              float(pkRenderer->GetTargetHeight()), 0.0f, 0.0f, 1.0f, 1.0f);
    pkQuad->AttachProperty(CPostProcessEffect::MakeInputTexturing(m_spDOFTarget, true));
    AssignMaterial(pkQuad, "PostBloomCombineAlphaDOF", 0);
    spCamera->AttachToScene(pkQuad);
    SetFloat("fNearDOFFocus", m_fNearDOFFocus);
    SetFloat("fFarDOFFocus", m_fFarDOFFocus);
    RenderScreenCamera(spCamera, pkRenderer, GetTime());
    CPostProcessEffect::ReleaseEffectTextures(pkLibrary->GetEffect("PostBloomCombineAlphaDOF"));
}

// Runs the effects in list order and copies the last image to the back buffer. The renderer and
// the off-screen texture are not checked here as preconditions; Draw has tested both. With an
// empty chain the scene image itself is copied.
void CBaseApp::RunPostChain()
{
    NiDX9Renderer* pkRenderer = GetRenderer();
    pkRenderer->EndFrame();
    NiTexture* pkImage = GetOffscreenTexture();
    SetFloat("fBloomStrength", m_fBloomStrength);
    TPostFrameInputs kInputs;
    kInputs.fBloomBrightness = m_fBloomStrength;
    if (pkImage) {
        kInputs.fScreenWidth = float(pkImage->GetWidth());
        kInputs.fScreenHeight = float(pkImage->GetHeight());
    }
    kInputs.pkDepthTexture = m_spDOFTarget;
    if (IMapScene* pScene = GetMapScene()) {
        pScene->GetLightning(kInputs.fLightning, kInputs.fLightningPhase);
        GetVarFloat(pScene->GetVars(), kInputs.fLuminance, CQSID("bloom_luminance"));
    }
    for (CPostProcessEffect* p = m_pPostChain; p; p = p->GetNext()) {
        p->Run(pkRenderer, GetTime(), kInputs);
        // Leaves without copying an image; Draw tests the device right after this call and gives
        // the frame up as well.
        if (pkRenderer->IsDeviceLost())
            return;
        // An effect without an output leaves the image as it was: if the first effect has one and
        // the second has none, the first one's output is shown.
        if (p->GetOutput())
            pkImage = p->GetOutput();
    }
    // The scene image must not stay bound as a texture, because the next frame renders into it
    // again.
    if (NiDX9DeviceState* pkState = pkRenderer->GetDeviceState())
        pkState->ClearTexture(D3DTextureOf(GetOffscreenTexture()));
    CopyToBackBuffer(pkImage);
}

// Switches to the back buffer first, so drawing goes there even when the copy can't be made. The
// image is stretched over the whole back buffer with point filtering, so sizes need not match.
void CBaseApp::CopyToBackBuffer(NiTexture* pkImage)
{
    NiDX9Renderer* pkRenderer = GetRenderer();
    GpuDevice* pkDevice = pkRenderer->GetD3DDevice();
    GpuTexture* pkTexture = D3DTextureOf(pkImage);
    // The overlays and the interface draw on the back buffer, over the image.
    pkRenderer->SetRenderTarget(nullptr);
    GpuSurface* pkSource = nullptr;
    GpuSurface* pkBack = nullptr;
    if (pkDevice && pkTexture && !GpuFailed(pkTexture->GetSurfaceLevel(0, &pkSource)) &&
        !GpuFailed(pkDevice->GetBackBuffer(0, 0, &pkBack)))
        pkDevice->StretchRect(pkSource, nullptr, pkBack, nullptr, GpuTexFilter::POINT);
    // Both calls hand out a counted reference. The surfaces are released separately because the
    // first call may have succeeded when the second failed.
    if (pkSource)
        pkSource->Release();
    if (pkBack)
        pkBack->Release();
}

// One frame: camera and constants, scene, post-processing, overlays, interface, screenshot,
// present. The device is tested again after the steps that render, since it can be lost in them,
// and the rest of the frame is then dropped. Draw clears the shot requests only near its end, so
// an early return leaves them for a later frame.
void CBaseApp::Draw()
{
    NiDX9Renderer* pkRenderer = GetRenderer();
    if (!pkRenderer || !m_spCamera || pkRenderer->IsDeviceLost())
        return;
    RenderPendingEnvironmentCubeMap();
    IMapScene* pScene = m_bPaused ? nullptr : GetMapScene();
    // Runs the camera's controllers, the camera controller among them.
    m_spCamera->Update(GetTime());
    SetConstant("iMinFilter", &s_iMinFilter, sizeof(s_iMinFilter));
    SetConstant("iMaxAnisotropy", &m_iAnisotropy, sizeof(m_iAnisotropy));
    if (pScene && !m_bSuppressSceneRender) {
        pScene->UpdateReflectionTarget(m_spCamera, GetTime());
        pScene->BuildWaterGeometry(m_spCamera, GetTime());
        if (pkRenderer->IsDeviceLost())
            return;
        SetFloat("fNearPlane", m_spCamera->GetViewFrustum().m_fNear);
        SetFloat("fFarPlane", m_spCamera->GetViewFrustum().m_fFar);
    }
    // Must come before the scene is rendered: it settles the frustum, the fog and the background
    // colour used by the clear.
    SetShaderConstants(m_spCamera);
    if (pkRenderer->IsDeviceLost())
        return;

    // The multisampled surfaces must be in place before RenderScene draws into them.
    if ((m_uShotRequests & (SHOT_ANTIALIASED | SHOT_ANTIALIASED_DEPTH)) && !m_bSuppressSceneRender)
        PrepareAntialiasedShot();
    if (pkRenderer->IsDeviceLost()) {
        ReleaseShotSurfaces();
        return;
    }
    if (m_bLargeShot) {
        // In place of the frame: nothing is presented and no interface drawn.
        TakeLargeShot();
        // This branch returns before the end of the function, so the desktop's per-frame work is
        // done here to keep its widgets moving.
        if (m_pDesktop && !m_pDesktop->GetUpdatables().empty() && !pkRenderer->IsDeviceLost())
            m_pDesktop->UpdateAll(GetTime());
        DrawDebug();
        return;
    }

    // Three cases follow from this. With the off-screen target on, the chain runs, or under the
    // bypass switch the image is copied as it is. With it off, the scene is already on the back
    // buffer and nothing is copied.
    const bool bPostprocess = IsOffscreenEnabled() && GetOffscreenTexture() && !m_bPostprocessBypass;
    if (!m_bSuppressSceneRender) {
        RenderScene(m_spCamera, true, false);
        // Resolved before the post-processing, which reads the ordinary scene image and not the
        // multisampled surface.
        if (m_pShotTarget)
            ResolveAntialiasedShot();
        if (bPostprocess && (m_iBloomMode == 2 || m_iBloomMode == 3))
            RunDepthOfFieldPass();
    }
    if (pkRenderer->IsDeviceLost()) {
        ReleaseShotSurfaces();
        return;
    }
    if (bPostprocess)
        RunPostChain();
    else if (IsOffscreenEnabled() && GetOffscreenTexture())
        CopyToBackBuffer(GetOffscreenTexture());
    if (pkRenderer->IsDeviceLost())
        return;
    DrawOverlayScenes();
    // The interface ends with the screen elements; without it they are
    // still drawn.
    if (!(m_uRenderHideMask & 0x40))
        DrawUserInterface();
    else
        DrawScreenElements();
    // The shot holds the finished frame, the interface included.
    const uint32_t uShots = m_uShotRequests;
    // Any request saves the colour frame first, even one for depth alone, because the depth image
    // takes the last number: s0000005.bmp is followed by s0000005.z.bmp. It is saved before
    // presenting, as the back buffer need not keep its contents afterwards.
    if (uShots && !pkRenderer->IsDeviceLost())
        SaveScreenshot(false);
    pkRenderer->DisplayFrame();
    // The copy to the back buffer left that as the target; this goes back to the default targets
    // for the depth image and the next frame.
    if (IsOffscreenEnabled())
        UseDefaultRenderTargets();
    // Rendered after presenting, so the depth image is not shown; the next frame's clear removes
    // it.
    if ((uShots & (SHOT_DEPTH | SHOT_ANTIALIASED_DEPTH)) && !pkRenderer->IsDeviceLost()) {
        RenderScene(m_spCamera, true, true);
        if (!pkRenderer->IsDeviceLost())
            SaveScreenshot(true);
    }
    if (uShots) {
        ReleaseShotSurfaces();
        m_uShotRequests = 0;
    }
    if (!m_bFramePresented) {
        m_bFramePresented = true;
        printf("First frame presented\n");
        // Output to a pipe or file is buffered, so without the flush a reader might see the line
        // much later.
        fflush(stdout);
    }
    // The desktop's transitions and other per-frame widgets.
    if (m_pDesktop && !m_pDesktop->GetUpdatables().empty() && !pkRenderer->IsDeviceLost())
        m_pDesktop->UpdateAll(GetTime());
    DrawDebug();
}

// Both scenes are drawn with the main camera on top of the finished image, the front scene last so
// that it lies over the overlay. Nothing is drawn while a map loads. The camera gets the scene
// root back after each one.
void CBaseApp::DrawOverlayScenes()
{
    NiDX9Renderer* pkRenderer = GetRenderer();
    IMapScene* pScene = m_bPaused ? nullptr : GetMapScene();
    if (!pkRenderer || !m_spCamera)
        return;
    if (pScene) {
        if (NiAVObject* pkOverlay = pScene->GetOverlayScene()) {
            m_spCamera->SetScene(pkOverlay);
            m_spCamera->RenderScene();
            m_spCamera->SetScene(m_spSceneRoot);
        }
    }
    if (pkRenderer->IsDeviceLost())
        return;
    if (pScene) {
        if (NiAVObject* pkFront = pScene->GetFrontScene()) {
            m_spCamera->SetScene(pkFront);
            m_spCamera->RenderScene();
            m_spCamera->SetScene(m_spSceneRoot);
        }
    }
}

void CBaseApp::DrawUserInterface()
{
    // The widget desktop, over the game application's scripted interface.
    if (m_pDesktop)
        m_pDesktop->RenderTopWindows(GetTime());
    // Comes last so that the software cursor lies over the windows.
    DrawScreenElements();
}

void CBaseApp::DrawScreenElements()
{
    NiDX9Renderer* pkRenderer = GetRenderer();
    // The device is tested again because drawing the windows just before may have lost it.
    if (m_spScreenCamera && pkRenderer && !pkRenderer->IsDeviceLost())
        m_spScreenCamera->RenderScene();
}
