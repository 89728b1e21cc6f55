/*
 * Draws the shadow casters of a map into the current shadow map and hands the matching matrices to
 * the map and the shaders. RenderShadowMap drives a pass: it places the orthographic light camera,
 * fits a warp to the visible volume, then switches target, background and sorter, draws the scene
 * roots and puts those three back. The placing must come before the fitting, which reads the
 * shadow camera's pose and frustum and the light direction stored in the record. The record in
 * CurrentShadowMap is the shared state, and its view camera has to be set beforehand. The map
 * reaches the record through function pointers installed once at start.
 */
#include "Src/Common/Render/ShadowPass.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "Src/Common/App/BaseAppHelpers.h"
#include "Src/Common/App/CBaseApp.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Models/PresentationSwitches.h"
#include "Src/Common/Render/ShadowAccumulator.h"
#include "Src/Common/Render/ShadowMap.h"
#include "Src/Common/Render/ShadowProjection.h"
#include "Src/Common/Render/SorterSupport.h"
#include "Src/Common/Terrain/CWaterBasin.h"
#include "engine/renderer/NiD3DShaderRegistry.h"
#include "engine/renderer/NiDX9DeviceState.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/scene/NiCamera.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiPlane.h"
#include "library/foundation/CQSID.h"
#include "library/shell/PolygonClip.h"
#include "platform/gpu/GpuResource.h"
#include "platform/gpu/GpuTypes.h"

namespace
{
// Far end of the volume that the warp is fitted to. It is twice the 6500 that ShadowFocusTarget
// looks ahead, so an unshortened target lies halfway along it.
constexpr float kFocusDistance = 13000.0f;

void SetShadowConstant(const char* pszName, const void* pvData, uint32_t uBytes)
{
    const CQSID kName(pszName, false);
    if (!kName.IsNull())
        NiD3DShaderRegistry::SetGlobalConstant(uBytes, pvData, kName);
}

// World to light space for row vectors: the camera axes fill the columns and the last row moves
// the camera position to the origin. The axes must be orthonormal. A point 10000 straight ahead
// becomes (0, 0, 10000).
void LightView(const NiCamera& kCamera, float afV[16])
{
    const Point3 r = kCamera.GetWorldRightVector();
    const Point3 u = kCamera.GetWorldUpVector();
    const Point3 d = kCamera.GetWorldDirection();
    const Point3 p = kCamera.GetWorldTranslate();
    const float af[16] = {r.x,       u.x,       d.x,       0.0f, r.y,       u.y,       d.y,       0.0f,
                          r.z,       u.z,       d.z,       0.0f, -r.Dot(p), -u.Dot(p), -d.Dot(p), 1.0f};
    memcpy(afV, af, sizeof(af));
}

// Has no x or y offset terms, so it fits only a frustum symmetric about its axis, as
// PlaceShadowCamera sets it. Depth runs from 0 at near to 1 at far: with 1000 and 140000, a depth
// of 10000 gives 9000 / 139000, about 0.065.
void OrthoProjection(const ViewFrustum& f, float afP[16])
{
    memset(afP, 0, 16 * sizeof(float));
    afP[0] = 2.0f / (f.m_fRight - f.m_fLeft);
    afP[5] = 2.0f / (f.m_fTop - f.m_fBottom);
    afP[10] = 1.0f / (f.m_fFar - f.m_fNear);
    afP[14] = -f.m_fNear / (f.m_fFar - f.m_fNear);
    afP[15] = 1.0f;
}

// Leaves out the fourth column and does no divide, which is right for affine matrices such as the
// one from LightView but not for the trapezoid.
Point3 TransformPoint(const Point3& p, const float afM[16])
{
    return Point3(p.x * afM[0] + p.y * afM[4] + p.z * afM[8] + afM[12],
                  p.x * afM[1] + p.y * afM[5] + p.z * afM[9] + afM[13],
                  p.x * afM[2] + p.y * afM[6] + p.z * afM[10] + afM[14]);
}

float LowestHeight(BaseMap& kMap)
{
    // A minimum of 1000000 or more counts as not worked out yet, so the bounds are updated before
    // the height is read again.
    if (kMap.GetMinHeight() >= 1000000.0f)
        kMap.UpdatePatchBounds();
    return kMap.GetMinHeight();
}

TShadowMap* GetRecord()
{
    return CurrentShadowMap();
}

TShadowMap* CreateRecord(int iLevel, BaseMap* pMap)
{
    CBaseApp* pApp = CBaseApp::GetBaseApp();
    // Without an application the renderer is null, CreateShadowMap returns null and the slot
    // becomes null too.
    TShadowMap* pRecord = CreateShadowMap(iLevel, pMap, pApp ? pApp->GetRenderer() : nullptr);
    CurrentShadowMap() = pRecord;
    return pRecord;
}

void AttachRecord(TShadowMap* pRecord, BaseMap* pMap)
{
    pRecord->pMap = pMap;
    const Point3& kSun = pMap->GetSunDirection();
    // A zero sun vector cannot be normalised, so the record keeps its former direction.
    // PlaceShadowCamera later replaces this value from the sun's angles.
    if (kSun.SqrLength() > 0.0f)
        pRecord->kLightDirection = kSun / std::sqrt(kSun.SqrLength());
}
}  // namespace

void PlaceShadowCamera(TShadowMap& kRecord, BaseMap& kMap, float fTime)
{
    NiCamera* pkView = kRecord.spViewCamera;
    NiCamera* pkShadow = kRecord.spShadowCamera;
    if (!pkView || !pkShadow)
        return;
    const Point3 kLight = ShadowLightDirection(kMap.GetSunAltitude(0), kMap.GetSunAzimuth(0));
    // Stored because FitShadowProjection takes the light direction from the record for its focus
    // parameter.
    kRecord.kLightDirection = kLight;
    const Point3 kTarget =
        ShadowFocusTarget(pkView->GetWorldTranslate(), pkView->GetWorldDirection(), LowestHeight(kMap));
    pkShadow->SetTranslate(kTarget - kLight * 10000.0f);
    pkShadow->Update(fTime);
    pkShadow->LookAt(kTarget, ShadowUpAxis(kLight));
    pkShadow->Update(fTime);
    ViewFrustum kFrustum = pkShadow->GetViewFrustum();
    // An orthographic frustum has its sides in world units, unlike the view camera's slopes. A
    // view far distance of 20000 gives sides at -10000 and 10000.
    const float h = 0.5f * pkView->GetViewFrustum().m_fFar;
    kFrustum.m_fLeft = kFrustum.m_fBottom = -h;
    kFrustum.m_fRight = kFrustum.m_fTop = h;
    kFrustum.m_bOrtho = true;
    SetCameraFrustum(kFrustum, pkShadow);
    pkShadow->Update(fTime);
}

// Works in light space: the view volume is cut at the lowest ground, its outline becomes a convex
// hull, and the hull gives both the focus planes and the trapezoid. On a false return after the
// camera check the output already holds view and projection, but no trapezoid.
bool FitShadowProjection(TShadowMap& kRecord, BaseMap& kMap, int iShadowType, TShadowFit& kOut)
{
    NiCamera* pkView = kRecord.spViewCamera;
    NiCamera* pkShadow = kRecord.spShadowCamera;
    if (!pkView || !pkShadow)
        return false;
    const Point3 o = pkView->GetWorldTranslate();
    const Point3 d = pkView->GetWorldDirection();
    const Point3 up = pkView->GetWorldUpVector();
    const Point3 right = pkView->GetWorldRightVector();
    const ViewFrustum& f = pkView->GetViewFrustum();
    // Near corners at the near plane, far ones at the focus distance.
    Point3 akCorner[8];
    const float afX[4] = {f.m_fLeft, f.m_fRight, f.m_fRight, f.m_fLeft};
    const float afY[4] = {f.m_fTop, f.m_fTop, f.m_fBottom, f.m_fBottom};
    for (int i = 0; i < 4; i++) {
        // The view frustum's sides are slopes at distance 1, so they are multiplied by the
        // distance: a right side of 0.5 lies 6500 off the axis at 13000.
        akCorner[i] = o + d * f.m_fNear + right * (afX[i] * f.m_fNear) + up * (afY[i] * f.m_fNear);
        akCorner[4 + i] = o + d * kFocusDistance + right * (afX[i] * kFocusDistance) + up * (afY[i] * kFocusDistance);
    }
    // Indices 0 to 3 are the near corners and 4 to 7 the far ones. Two faces that share an edge
    // run along it in opposite directions, so the winding is consistent around the body; keep that
    // when changing an entry.
    static const int s_aaiFaces[6][4] = {{0, 1, 2, 3}, {7, 6, 5, 4}, {0, 4, 5, 1},
                                          {1, 5, 6, 2}, {2, 6, 7, 3}, {3, 7, 4, 0}};
    TPolygonList kBody;
    for (const auto& aiFace : s_aaiFaces) {
        TPolygon kFace;
        for (int i : aiFace)
            kFace.push_back(akCorner[i]);
        kBody.push_back(kFace);
    }
    TPolygonList kClipped;
    ClipPolygonList(kBody, Plane(Point3(0.0f, 0.0f, 1.0f), LowestHeight(kMap)), kClipped);

    LightView(*pkShadow, kOut.afView);
    OrthoProjection(pkShadow->GetViewFrustum(), kOut.afProjection);
    std::vector<Point3> vecPoints;
    // Neighbouring faces share corners, so the list holds repeats; SortHullPoints removes them and
    // puts the rest in the order ComputeConvexHull needs.
    for (const TPolygon& kPolygon : kClipped)
        for (const Point3& p : kPolygon)
            vecPoints.push_back(TransformPoint(p, kOut.afView));
    SortHullPoints(vecPoints);
    const std::vector<Point3> vecHull = ComputeConvexHull(vecPoints);
    // Needed here as well as in AddShadowFocusPlanes, since with focus culling off the planes of
    // an earlier pass would otherwise stay on the camera.
    pkShadow->RemoveAllUserPlanes();
    kOut.uFocusPlanes = kRecord.ucFocusCulling ? AddShadowFocusPlanes(*pkShadow, vecHull) : 0;
    // The hull repeats its first point at the end, so even a triangle has four entries; fewer
    // means there is no area.
    if (vecHull.size() < 4)
        return false;

    Point3 kNear, kFar;
    for (int i = 0; i < 4; i++) {
        kNear += akCorner[i] * 0.25f;
        kFar += akCorner[4 + i] * 0.25f;
    }
    const float fFocus = ShadowFocusParameter(d, kRecord.kLightDirection, iShadowType);
    TShadowTrapezoid kTrapezoid;
    if (!FitShadowTrapezoid(vecHull, TransformPoint(kNear, kOut.afView), TransformPoint(kFar, kOut.afView), fFocus,
                            kTrapezoid))
        return false;
    // The warp is applied after the projection, so its corners must be in projected units. With
    // sides at 10000 the factor is 0.0001, and a corner at 5000 moves to 0.5.
    for (Point3& c : kTrapezoid.akCorners) {
        c.x *= kOut.afProjection[0];
        c.y *= kOut.afProjection[5];
    }
    float afM[9];
    if (!ComputeTrapezoidTransform(kTrapezoid.akCorners, afM))
        return false;
    EmbedTrapezoidTransform(afM, kOut.afTrapezoid);
    return true;
}

bool RenderShadowMap(float fTime)
{
    TShadowMap* pRecord = CurrentShadowMap();
    if (!pRecord || !pRecord->ucEnabled || !pRecord->pMap || !pRecord->spRenderer || !pRecord->spShadowCamera)
        return false;
    BaseMap& kMap = *pRecord->pMap;
    NiDX9Renderer* pkRenderer = pRecord->spRenderer;
    NiCamera* pkShadow = pRecord->spShadowCamera;
    TPresentationSwitches& kSwitches = GetPresentationSwitches();
    PlaceShadowCamera(*pRecord, kMap, fTime);
    TShadowFit kFit;
    // Leaves before the renderer's target, background or sorter is touched, so there is nothing to
    // restore.
    if (!FitShadowProjection(*pRecord, kMap, kSwitches.m_iShadowType, kFit))
        return false;

    pkRenderer->SetRenderTarget(pRecord->spColorTarget);
    ColorA kBackground;
    pkRenderer->GetBackgroundColor(kBackground);
    pkRenderer->SetBackgroundColor(Color(1.0f, 0.0f, 0.0f));
    IWaterReflectionHost* pHost = IWaterReflectionHost::GetCurrent();
    // The red background takes effect only when colour is cleared too; with the depth clear alone
    // the colour target keeps its old contents.
    pkRenderer->ClearBuffer(&pkShadow->GetViewPort(), pHost && pHost->IsFullClear()
                                                          ? NiRenderer::CLEAR_ALL
                                                          : NiRenderer::CLEAR_ZBUFFER);
    SetDeviceRenderState(pkRenderer, GpuRS::CLIPPLANEENABLE, 0);
    SetDeviceRenderState(pkRenderer, GpuRS::CULLMODE, 1);

    float afViewProjection[16], afCombined[16];
    // Points are rows, so the factors stand in the order they act: view, projection, trapezoid.
    MultiplyMatrix4(kFit.afView, kFit.afProjection, afViewProjection);
    MultiplyMatrix4(afViewProjection, kFit.afTrapezoid, afCombined);
    kMap.SetShadowMatrices(afViewProjection, kFit.afTrapezoid);
    SetShadowMatrixConstants(kFit.afTrapezoid, afCombined);

    // The counted reference keeps the previous sorter alive while the shadow accumulator replaces
    // it, so that it can be set back after drawing.
    RefPtr<NiAccumulator> spHeld = pkRenderer->GetSorter();
    if (pRecord->pAccumulator)
        pRecord->pAccumulator->SetTrapezoidTransform(kFit.afTrapezoid);
    pkRenderer->SetSorter(pRecord->pAccumulator);
    // Direct3D 9 does not allow a texture to be sampled while it is the render target, so the
    // colour target is taken off the samplers before drawing.
    if (NiDX9DeviceState* pkState = pkRenderer->GetDeviceState())
        pkState->ClearTexture(D3DTextureOf(pRecord->spColorTarget));
    pkShadow->SetRenderer(pkRenderer);

    float fOffset = 0.0001f;
    SetShadowConstant("fShadowsZOffset", &fOffset, 4);
    for (BaseMap::ESceneRoot eRoot : {BaseMap::ROOT_OBJ, BaseMap::ROOT_TREES}) {
        pkShadow->SetScene(kMap.GetSceneRoot(eRoot));
        // The patches are gathered once, before the first root is drawn, when the camera already
        // has its final pose and focus planes.
        if (eRoot == BaseMap::ROOT_OBJ)
            kMap.GetVisiblePatches(pkShadow);
        pkShadow->RenderScene();
    }
    if (kSwitches.m_bTerrainShadows) {
        // Terrain is drawn with twice the offset of objects and trees, so the constant is set
        // again before its root.
        fOffset = 0.0002f;
        SetShadowConstant("fShadowsZOffset", &fOffset, 4);
        pkShadow->SetScene(kMap.GetSceneRoot(BaseMap::ROOT_MONOLITHIC_TERRAIN));
        pkShadow->RenderScene();
    }
    pkShadow->SetScene(nullptr);
    pkRenderer->SetSorter(spHeld);
    if (pHost)
        pHost->UseDefaultRenderTargets();
    else
        pkRenderer->SetRenderTarget(nullptr);
    pkRenderer->SetBackgroundColorA(kBackground);
    return true;
}

void SetShadowMatrixConstants(const float afAfterLight[16], const float afCombined[16])
{
    // A global matrix reaches the shaders column by column: its transpose
    // is handed over, so that mul(p, M) takes the row-vector matrix.
    float afT[2][16];
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) {
            // The x translation of a row-vector matrix, at index 12, lands at index 3.
            afT[0][r * 4 + c] = afAfterLight[c * 4 + r];
            afT[1][r * 4 + c] = afCombined[c * 4 + r];
        }
    SetShadowConstant("mShadowAfterLightTrans", afT[0], 64);
    SetShadowConstant("mShadowCombinedTrans", afT[1], 64);
}

void InstallShadowMapHooks()
{
    TShadowMapHooks& kHooks = BaseMap::ShadowMapHooks();
    kHooks.m_pfnGet = &GetRecord;
    kHooks.m_pfnCreate = &CreateRecord;
    kHooks.m_pfnAttach = &AttachRecord;
    TPresentationSwitches& kSwitches = GetPresentationSwitches();
    // The defaults are applied only while the shadow renderer is still switched off, so a repeated
    // call does not overwrite a changed shadow type or terrain setting.
    if (!kSwitches.m_bShadowMapRenderer) {
        kSwitches.m_bShadowMapRenderer = true;
        kSwitches.m_iShadowType = 1;
        kSwitches.m_bTerrainShadows = true;
    }
}
