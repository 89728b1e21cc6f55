// CObjRenderer::Render: the scene into the render texture with the sun at
// the camera, and the main camera's constants and target restored after.
#include "Src/Game/Presentation/ObjectRender.h"

#include <bit>

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/Models/IMapScene.h"
#include "Src/Game/App/CGameApp.h"
#include "engine/renderer/NiD3DShaderRegistry.h"
#include "engine/renderer/NiDX9DeviceState.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/scene/NiCamera.h"
#include "engine/scene/NiColor.h"
#include "engine/scene/NiRenderedTexture.h"
#include "engine/scene/NiViewFrustum.h"
#include "platform/gpu/GpuTypes.h"

namespace
{
void SetObjRenderConstant(const char* pszName, const void* pvData, uint32_t uBytes)
{
    // Names no loaded shader declares are not created.
    const CQSID kName(pszName, false);
    if (!kName.IsNull())
        NiD3DShaderRegistry::SetGlobalConstant(uBytes, pvData, kName);
}

void SetObjRenderFloat(const char* pszName, float f)
{
    SetObjRenderConstant(pszName, &f, sizeof(f));
}

void SetObjRenderPoint(const char* pszName, const Point3& k)
{
    const float af[3] = {k.x, k.y, k.z};
    SetObjRenderConstant(pszName, af, sizeof(af));
}

// The camera's position and planes into the constants.
void SetObjRenderCameraConstants(const NiCamera& kCamera)
{
    SetObjRenderPoint("vWorldCamera", kCamera.GetWorldTranslate());
    SetObjRenderFloat("fNearPlane", kCamera.GetViewFrustum().m_fNear);
    SetObjRenderFloat("fFarPlane", kCamera.GetViewFrustum().m_fFar);
}

// Fog start and end at the camera's planes.
void SetObjRenderFog(NiDX9Renderer* pkRenderer, const NiCamera* pkCamera)
{
    NiDX9DeviceState* pkState = pkRenderer->GetDeviceState();
    if (!pkState)
        return;
    // Render states take 32-bit integers, so the float's bits are passed unchanged: 1.0 goes in as
    // 0x3F800000, not as 1.
    pkState->SetRenderState(GpuRS::FOGSTART, std::bit_cast<uint32_t>(pkCamera->GetViewFrustum().m_fNear));
    pkState->SetRenderState(GpuRS::FOGEND, std::bit_cast<uint32_t>(pkCamera->GetViewFrustum().m_fFar));
}
}  // namespace

// True means just that an application exists. Single members can still be null, so Render tests
// those it needs.
bool CObjRenderer::GetRenderHost(TRenderHost& kHost)
{
    CGameApp* pApp = CGameApp::GetGameApp();
    if (!pApp)
        return false;
    IMapHost* pHost = IMapHost::GetCurrent();
    IMapScene* pMap = pApp->GetMapScene();
    kHost.m_pkRenderer = pApp->GetRenderer();
    kHost.m_pkMainCamera = pHost ? pHost->GetMainCamera() : nullptr;
    kHost.m_pkMap = pHost ? pHost->GetCurrentMap() : nullptr;
    kHost.m_pkMainTarget = pApp->GetOffscreenTexture();
    kHost.m_fFogDepth = pMap ? pMap->GetFogDistance() : 0.0f;
    kHost.m_bHasMap = pMap != nullptr;
    return true;
}

// Opens and closes a frame of its own, so the caller must have ended any running one and set the
// target before.
void CObjRenderer::DrawIntoTarget(NiDX9Renderer* pkRenderer)
{
    m_spCamera->SetRenderer(pkRenderer);
    m_spCamera->SetScene(m_spScene);
    pkRenderer->BeginFrame();
    pkRenderer->ClearBuffer(nullptr, NiRenderer::CLEAR_ALL);
    m_spCamera->RenderScene();
    pkRenderer->EndFrame();
}

// The checks come before the first change of shared state, so an early return has nothing to
// restore. After them the portrait's constants, target and background replace the main scene's,
// and the part after drawing puts those back.
void CObjRenderer::Render()
{
    TRenderHost kHost;
    if (!GetRenderHost(kHost))
        return;
    NiDX9Renderer* pkRenderer = kHost.m_pkRenderer;
    if (!m_spCamera || !m_spScene || !kHost.m_bHasMap || !pkRenderer || !m_spTexture || pkRenderer->IsDeviceLost())
        return;

    SetObjRenderFloat("fFogDepth", 0.0f);
    SetObjRenderCameraConstants(*m_spCamera);
    // The light comes from the camera.
    const Matrix3& kRotate = m_spCamera->GetWorldRotate();
    // Column 0 is the view direction, so its negative points from the model back to the camera: a
    // view along (0, 1, 0) gives (0, -1, 0).
    SetObjRenderPoint("vSunDirection", Point3(-kRotate.GetColumn(0).x, -kRotate.GetColumn(0).y,
                                              -kRotate.GetColumn(0).z));
    const float afSun[4] = {1.5f, 1.5f, 1.5f, 1.0f};
    // Three of the four floats are passed; the last one is not.
    SetObjRenderConstant("cSunColor", afSun, sizeof(float) * 3);

    // Frames do not nest, so one already open is ended here and reopened at the end.
    const bool bInScene = pkRenderer->IsInScene();
    if (bInScene)
        pkRenderer->EndFrame();
    ColorA kBackground;
    pkRenderer->GetBackgroundColor(kBackground);
    // Zero alpha leaves the texture transparent wherever the model does not cover it.
    pkRenderer->SetBackgroundColorA(ColorA(0.0f, 0.0f, 0.0f, 0.0f));
    // If the target cannot be set, nothing is drawn, yet the restoring below still runs.
    if (pkRenderer->SetRenderTarget(m_spTexture)) {
        SetObjRenderFog(pkRenderer, m_spCamera);
        DrawIntoTarget(pkRenderer);
    }

    SetObjRenderFloat("fFogDepth", kHost.m_fFogDepth);
    // The sun's constants were overwritten for the portrait, so the map's active light set is
    // applied again.
    if (kHost.m_pkMap)
        kHost.m_pkMap->ApplyLightingPreset(true, kHost.m_pkMap->GetActiveLightSet());
    if (kHost.m_pkMainCamera) {
        SetObjRenderCameraConstants(*kHost.m_pkMainCamera);
        SetObjRenderFog(pkRenderer, kHost.m_pkMainCamera);
    }
    // Target and background go back before the caller's frame is reopened, so that it continues on
    // its own surface.
    pkRenderer->SetRenderTarget(kHost.m_pkMainTarget);
    pkRenderer->SetBackgroundColorA(kBackground);
    if (bInScene)
        pkRenderer->BeginFrame();
}
