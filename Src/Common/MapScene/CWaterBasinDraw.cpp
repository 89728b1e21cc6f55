// The drawing half of the water basins: the shared reflection texture and
// its pass, and the reflection host over the application.
#include "Src/Common/MapScene/CWaterBasinDraw.h"

#include "Src/Common/App/BaseAppHelpers.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/MapScene/MapLooksDraw.h"
#include "Src/Common/Render/BatchAccumulator.h"
#include "Src/Common/Render/SkyBox.h"
#include "Src/Common/Render/SorterSupport.h"
#include "Src/Common/Terrain/CWaterBasin.h"
#include "engine/renderer/NiD3DShaderRegistry.h"
#include "engine/renderer/NiDX9DeviceState.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/scene/NiAccumulator.h"
#include "engine/scene/NiCamera.h"
#include "engine/scene/NiFloatExtraData.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiRenderedTexture.h"
#include "engine/scene/NiRenderer.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQVectorVariants.h"
#include "library/shell/CNiApp.h"

namespace
{
// Renders the map as seen from a camera mirrored below the water level into one texture that all
// basins share. InitWaterReflection must create that texture first; RenderWaterReflection then
// fills it at most once for each time value, which is stamped on both the basin and the texture.
// The renderer, render targets and sky come through IWaterReflectionHost, either one set with
// SetCurrent or the default that reads the running application.
const CQSID& LastUpdateId()
{
    static const CQSID s_sid("fLastUpdate", true);
    return s_sid;
}

// Holds the one reference kept in this code to the shared texture. ReleaseReflectionTexture
// empties it, after which InitWaterReflection creates a new one.
RefPtr<NiRenderedTexture>& ReflectionTexture()
{
    static RefPtr<NiRenderedTexture> s_spTexture;
    return s_spTexture;
}

// The application's renderer, its render targets and its sky.
class AppReflectionHost : public IWaterReflectionHost
{
public:
    NiRenderer* GetRenderer() override
    {
        CNiApp* pApp = CNiApp::GetNiApp();
        return pApp ? pApp->GetRenderer() : nullptr;
    }
    void DisableClipPlanes() override
    {
        CNiApp* pApp = CNiApp::GetNiApp();
        NiDX9Renderer* pRenderer = pApp ? pApp->GetRenderer() : nullptr;
        if (pRenderer && pRenderer->GetDeviceState())
            pRenderer->GetDeviceState()->SetRenderState(152, 0);
    }
    void UseDefaultRenderTargets() override
    {
        if (CNiApp* pApp = CNiApp::GetNiApp())
            pApp->UseDefaultRenderTargets();
    }
    NiAVObject* GetSkyRoot() override
    {
        IMapHost* pHost = IMapHost::GetCurrent();
        TSkyBox* pSky = pHost ? pHost->GetSkyBox() : nullptr;
        return pSky ? pSky->m_spRoot.Get() : nullptr;
    }
    void FollowSky(NiCamera* pCamera) override
    {
        IMapHost* pHost = IMapHost::GetCurrent();
        if (TSkyBox* pSky = pHost ? pHost->GetSkyBox() : nullptr)
            pSky->FollowCamera(pCamera);
    }
};

// A plain pointer that does not own the host: whoever sets it must keep the host alive or set null
// again.
IWaterReflectionHost* s_pReflectionHost = nullptr;

// The size is in bytes, 12 for three floats and 4 for one, and must match the data behind the
// pointer.
void SetGlobalIfKnown(const char* pszName, const void* pData, uint32_t uSize)
{
    NiD3DShaderRegistry::SetGlobalConstant(uSize, pData, CQSID(pszName, true));
}

// The float extra data of the name on the object, created when missing.
NiFloatExtraData* FloatData(NiObjectNET* pObject, const CQSID& sidName)
{
    auto* pData = DynamicCast<NiFloatExtraData>(pObject->GetExtraData(sidName));
    if (!pData)
    {
        // An entry of this name but of another type fails the cast. It is removed first so that
        // the name is not used twice.
        pObject->RemoveExtraData(sidName);
        pData = new NiFloatExtraData(0.0f);
        pObject->AddExtraDataNamed(sidName, pData);
    }
    return pData;
}

BaseMap* CurrentMap()
{
    IMapHost* pHost = IMapHost::GetCurrent();
    return pHost ? pHost->GetCurrentMap() : nullptr;
}
} // namespace

// A host set explicitly wins. The default is offered only while an application object exists, so
// callers must be ready for null.
IWaterReflectionHost* IWaterReflectionHost::GetCurrent()
{
    static AppReflectionHost s_kAppHost;
    if (s_pReflectionHost)
        return s_pReflectionHost;
    return CNiApp::GetNiApp() ? &s_kAppHost : nullptr;
}

void IWaterReflectionHost::SetCurrent(IWaterReflectionHost* pHost)
{
    s_pReflectionHost = pHost;
}

// Returned by reference so that another factory can be assigned; RenderWaterReflection calls
// whatever is stored at the time of the pass.
TReflectionSorterFactory& ReflectionSorterFactory()
{
    static TReflectionSorterFactory s_pfnFactory = &CBatchAccumulator::CreateForReflection;
    return s_pfnFactory;
}

// Does nothing once the texture exists, so a basin initialised later gets no camera here;
// RenderWaterReflection gives it one when it draws.
void CMapLooks::InitWaterReflection(CWaterBasin& kBasin)
{
    if (ReflectionTexture())
        return;
    IWaterReflectionHost* pHost = IWaterReflectionHost::GetCurrent();
    NiRenderer* pRenderer = pHost ? pHost->GetRenderer() : nullptr;
    NiCamera* pCamera = new NiCamera;
    kBasin.SetReflectionCamera(pCamera);
    pCamera->SetRenderer(pRenderer);
    ReflectionTexture() = nullptr;
    TexturePrefs kPrefs;
    kPrefs.m_ePixelPref = 1;
    kPrefs.m_eMipmapPref = 2;
    kPrefs.m_eAlphaPref = 1;
    kPrefs.m_iPrefWord3 = 0;
    kPrefs.m_iPrefWord4 = -1;
    ReflectionTexture() = NiRenderedTexture::Create(kPrefs, 512, 512, pRenderer);
}

// Stamps the shared texture as well as the basin, so the other basins can see that the pass for
// this time is done.
void CWaterBasin::SetReflectionTime(float fTime)
{
    m_fReflectionTime = fTime;
    if (NiRenderedTexture* pTexture = ReflectionTexture())
        FloatData(pTexture, LastUpdateId())->SetValue(fTime);
}

NiRenderedTexture* CWaterBasin::GetReflectionTexture()
{
    return ReflectionTexture();
}

void CWaterBasin::ReleaseReflectionTexture()
{
    ReflectionTexture() = nullptr;
}

// Returns true when the texture was drawn or cleared for this time, and false when the pass was
// skipped.
bool RenderWaterReflection(CWaterBasin* pBasin, NiCamera* pMainCamera, float fTime)
{
    if (!pBasin || !pMainCamera || !(pBasin->GetReflectionTime() < fTime))
        return false;
    NiRenderedTexture* pTexture = CWaterBasin::GetReflectionTexture();
    IWaterReflectionHost* pHost = IWaterReflectionHost::GetCurrent();
    NiRenderer* pRenderer = pHost ? pHost->GetRenderer() : nullptr;
    if (!pTexture || !pRenderer)
        return false;
    auto* pLast = DynamicCast<NiFloatExtraData>(pTexture->GetExtraData(LastUpdateId()));
    // Another basin has already used the texture at this time. With two basins at time 5.0, the
    // first stamps 5.0 and the second stops here, since 5.0 is not less than 5.0.
    if (pLast && !(pLast->GetValue() < fTime))
        return false;
    FloatData(pTexture, LastUpdateId())->SetValue(fTime);
    const float fLevel = pBasin->GetWaterLevel();
    // A camera at or below the surface has no view of the reflection from above, so the time is
    // recorded and nothing is drawn.
    if (fLevel >= pMainCamera->GetWorldTranslate().z)
    {
        pBasin->SetReflectionTime(fTime);
        return false;
    }

    // The main camera mirrored in the plane z = level: the third row and
    // column of its rotation negated.
    const Point3 kTranslate = pMainCamera->GetTranslate();
    Matrix3 kRotate = pMainCamera->GetRotate();
    for (int i = 0; i < 3; i++)
    {
        // Entry (2, 2) is negated twice and so keeps its value. The result is still a proper
        // rotation, because mirroring on both sides leaves the determinant unchanged.
        kRotate.SetEntry(2, i, -kRotate.GetEntry(2, i));
        kRotate.SetEntry(i, 2, -kRotate.GetEntry(i, 2));
    }
    RefPtr<NiCamera> spCamera = DynamicCast<NiCamera>(pMainCamera->Clone());
    if (!spCamera)
        return false;
    // Mirrors the height about the water level: with the level at 100, a camera at 340 moves to
    // -140.
    spCamera->SetTranslate(Point3(kTranslate.x, kTranslate.y, 2.0f * fLevel - kTranslate.z));
    spCamera->SetRotate(kRotate);
    spCamera->SetRenderer(pRenderer);
    spCamera->SetScene(pMainCamera->GetScene());
    // The clone may carry an entry of this name from the main camera, so it is removed before the
    // current level is added.
    spCamera->RemoveExtraData(CQSID("Reflection", true));
    spCamera->AddExtraDataNamed(CQSID("Reflection", true), new NiFloatExtraData(fLevel));
    pBasin->SetReflectionCamera(spCamera);

    BaseMap* pMap = CurrentMap();
    // With reflections off or no map, the texture is still cleared, so the water does not go on
    // showing an old image.
    if (!pMap || !pMap->GetReflections())
    {
        pRenderer->SetRenderTarget(pTexture);
        pRenderer->ClearBuffer(nullptr, NiRenderer::CLEAR_BACKBUFFER | NiRenderer::CLEAR_ZBUFFER);
        pHost->UseDefaultRenderTargets();
        pBasin->SetReflectionTime(fTime);
        return true;
    }

    pHost->DisableClipPlanes();
    // The new translation and rotation reach the world values only through this update, and those
    // are read just below.
    spCamera->Update(fTime, true);
    const ViewFrustum kFrustum = spCamera->GetViewFrustum();
    const Point3 kWorld = spCamera->GetWorldTranslate();
    SetGlobalIfKnown("vWorldCamera", &kWorld, 12);
    SetGlobalIfKnown("fNearPlane", &kFrustum.m_fNear, 4);
    SetGlobalIfKnown("fFarPlane", &kFrustum.m_fFar, 4);
    const color& kFog = pMap->GetColorFog();
    const float afFog[3] = {kFog.m_afValues[0], kFog.m_afValues[1], kFog.m_afValues[2]};
    SetGlobalIfKnown("cFogColor", afFog, 12);
    const float fWind = pMap->GetWindPower();
    SetGlobalIfKnown("fWindPower", &fWind, 4);
    float fFogDistance = 0.0f;
    GetVarFloat(pMap, fFogDistance, CQSID("fog_distance"));
    // The map variable is divided by 100, so 4500 becomes 45.
    const float fFogDepth = fFogDistance / 100.0f;
    SetGlobalIfKnown("fFogDepth", &fFogDepth, 4);
    float fFogFar = 0.0f;
    // The map variable is multiplied by 100, so 50 becomes 5000; without it the camera's far plane
    // is used.
    const float fFogFarPlane =
        GetVarFloat(pMap, fFogFar, CQSID("fog_far_plane")) ? fFogFar * 100.0f : kFrustum.m_fFar;
    SetGlobalIfKnown("fFogFarPlane", &fFogFarPlane, 4);

    pRenderer->SetRenderTarget(pTexture);
    // Unless the host asks for a full clear, just the depth is wiped, and old pixels remain until
    // something is drawn over them.
    pRenderer->ClearBuffer(nullptr, pHost->IsFullClear() ? NiRenderer::CLEAR_ALL : NiRenderer::CLEAR_ZBUFFER);
    pHost->FollowSky(spCamera);
    pRenderer->SetCameraData(kWorld, spCamera->GetWorldDirection(), spCamera->GetWorldUpVector(),
                             spCamera->GetWorldRightVector(), kFrustum, spCamera->GetViewPort());

    // A counted reference keeps the current sorter alive while another one takes its place, so it
    // can be put back afterwards.
    RefPtr<NiAccumulator> spHeld = pRenderer->GetSorter();
    // Stays set for exactly the length of this frame. A return added between here and the reset
    // would leave later drawing marked as reflection.
    RenderingWaterReflections() = true;
    pRenderer->BeginFrame();
    RefPtr<NiAccumulator> spSorter = ReflectionSorterFactory()();
    pRenderer->SetSorter(spSorter);
    if (spSorter)
        spSorter->StartAccumulating(spCamera);
    for (BaseMap::ESceneRoot e : {BaseMap::ROOT_TERRAIN, BaseMap::ROOT_OBJ, BaseMap::ROOT_TREES})
        if (NiNode* pRoot = pMap->GetSceneRoot(e))
            spCamera->ProcessVisible(pRoot);
    if (NiAVObject* pSky = pHost->GetSkyRoot())
        spCamera->ProcessVisible(pSky);
    // Must run while the reflection sorter is still installed and the frame is open, since
    // finishing is when the collected geometry is handled.
    if (spSorter)
        spSorter->FinishAccumulating();
    pRenderer->SetSorter(spHeld);
    pRenderer->EndFrame();
    RenderingWaterReflections() = false;
    pHost->UseDefaultRenderTargets();
    SetCameraFrustum(kFrustum, spCamera);
    pBasin->SetReflectionTime(fTime);
    return true;
}
