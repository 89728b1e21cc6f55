// The map's per-frame drawing work (hardware floats, never read by logic):
// the fog depth, the water animation, the shadow map and the reflections of
// the water basins the camera sees.
#include <cmath>
#include <cstring>
#include <vector>

#include "Src/Common/App/BaseAppHelpers.h"
#include "Src/Common/Data/MaterialVariants.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/Map/MapUtilities.h"
#include "Src/Common/MapScene/CWaterBasinDraw.h"
#include "Src/Common/Render/ShadowMap.h"
#include "Src/Common/Render/ShadowPass.h"
#include "Src/Common/Render/SorterSupport.h"
#include "Src/Common/Terrain/CTerrainPatch.h"
#include "Src/Common/Terrain/CWaterBasin.h"
#include "engine/scene/NiCamera.h"
#include "engine/scene/NiFogProperty.h"
#include "engine/scene/NiGeometry.h"
#include "engine/scene/NiIntegerExtraData.h"
#include "engine/scene/NiMaterialProperty.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiPropertySet.h"
#include "engine/scene/NiScreenPolygon.h"
#include "engine/scene/NiShaderRegistry.h"
#include "engine/scene/NiStringExtraData.h"
#include "engine/scene/NiVectorExtraData.h"
#include "engine/scene/NiWireframeProperty.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/CQString.h"
#include "library/scenegraph/SceneBounds.h"
#include "library/script/TScriptReg.h"
#include <lua.hpp>

namespace
{
// Reflections drawn by the latest RenderWaterReflections call, which resets it to 0 on entry even
// when it then returns early.
int s_iRenderedReflections = 0;

// Calls f(patch, water root) for every patch that has a water root.
template <class F>
void ForEachWaterRoot(const BaseMap& kMap, F&& f)
{
    for (int px = 0; px < kMap.GetPatchesX(); px++)
        for (int py = 0; py < kMap.GetPatchesY(); py++) {
            CTerrainPatch* pPatch = kMap.GetPatchAt(px, py);
            if (NiNode* pkWater = pPatch ? pPatch->GetRoot(CTerrainPatch::ROOT_WATER) : nullptr)
                f(*pPatch, *pkWater);
        }
}

// Carries one walk over the water: the camera and fog limit go in, while the screen rectangle
// around the seen water and a flag per basin come out. vecVisible is indexed by basin number and
// has the size of m_vecWaterBasins.
struct TBasinWalk
{
    NiCamera* pkCamera;
    bool bFogFar;
    float fFogFar;
    // Minimum x, maximum x, maximum y, minimum y.
    float afRect[4];
    std::vector<uint8_t> vecVisible;
};

const NiVectorExtraData* VectorData(NiAVObject* pkObject, const char* pszName)
{
    return DynamicCast<NiVectorExtraData>(pkObject->GetExtraData(CQSID(pszName, true)));
}

// Projects one water surface to the screen, widens the shared rectangle by it and flags its basin
// if it appears large enough to be worth a reflection.
void TestBasinGeometry(NiGeometry* pkGeometry, TBasinWalk& kWalk)
{
    const NiVectorExtraData* pMin = VectorData(pkGeometry, "AABB_min");
    const NiVectorExtraData* pMax = VectorData(pkGeometry, "AABB_max");
    const auto* pIndex = DynamicCast<NiIntegerExtraData>(pkGeometry->GetExtraData(CQSID("iBasinIndex", true)));
    // The water builder gives every surface these; another geometry is skipped.
    if (!pMin || !pMax || !pIndex)
        return;
    const float* a = pMin->GetValue();
    const float* b = pMax->GetValue();
    // The corners at the minimum y take the minimum z and those at the maximum y the maximum z.
    // For a level surface these are its four real corners.
    const Point3 akPoints[4] = {Point3(a[0], a[1], a[2]), Point3(b[0], b[1], b[2]), Point3(a[0], b[1], b[2]),
                                Point3(b[0], a[1], a[2])};
    const Point3& kEye = kWalk.pkCamera->GetWorldTranslate();
    if (kWalk.bFogFar) {
        bool bNear = false;
        // A single corner within the fog distance is enough to keep the surface.
        for (const Point3& p : akPoints)
            bNear = bNear || (p - kEye).Length() <= kWalk.fFogFar;
        if (!bNear)
            return;
    }
    // The limits start inverted so that the first projected point sets all four. If they are still
    // inverted after the loop, no corner could be projected and the surface is dropped.
    float fMinX = 3.4028235e38f, fMaxX = -3.4028235e38f, fMinY = 3.4028235e38f, fMaxY = -3.4028235e38f;
    for (const Point3& p : akPoints) {
        // Left untouched for a point behind the camera.
        float x = NAN, y = NAN;
        kWalk.pkCamera->WorldToScreen(p, x, y, true);
        if (std::isnan(x) || std::isnan(y))
            continue;
        fMinX = x < fMinX ? x : fMinX;
        fMaxX = x > fMaxX ? x : fMaxX;
        fMinY = y < fMinY ? y : fMinY;
        fMaxY = y > fMaxY ? y : fMaxY;
    }
    if (fMinX > fMaxX)
        return;
    // The rectangle grows before the size test below, so a surface too small to flag its basin
    // still widens it.
    kWalk.afRect[0] = fMinX < kWalk.afRect[0] ? fMinX : kWalk.afRect[0];
    kWalk.afRect[1] = fMaxX > kWalk.afRect[1] ? fMaxX : kWalk.afRect[1];
    kWalk.afRect[2] = fMaxY > kWalk.afRect[2] ? fMaxY : kWalk.afRect[2];
    kWalk.afRect[3] = fMinY < kWalk.afRect[3] ? fMinY : kWalk.afRect[3];
    // The area is in fractions of the screen: 0.2 by 0.04 is 0.008 and too small, while 0.2 by 0.1
    // is 0.02 and passes.
    if ((fMaxX - fMinX) * (fMaxY - fMinY) < 0.01f)
        return;
    const int32_t iBasin = pIndex->GetValue();
    // Basin numbers start at 1, as in the loops over m_vecWaterBasins. The upper check keeps a
    // stale or foreign index from writing past the flags.
    if (iBasin > 0 && size_t(iBasin) < kWalk.vecVisible.size())
        kWalk.vecVisible[size_t(iBasin)] = 1;
}

void WalkBasins(NiAVObject* pkObject, TBasinWalk& kWalk)
{
    // Leaving here skips the whole branch below a hidden node or one outside the view, so its
    // basins stay unflagged unless another surface flags them.
    if (!pkObject || pkObject->GetAppCulled() || !kWalk.pkCamera->IsVisible(pkObject))
        return;
    if (NiGeometry* pkGeometry = DynamicCast<NiGeometry>(pkObject)) {
        TestBasinGeometry(pkGeometry, kWalk);
        return;
    }
    if (NiNode* pkNode = DynamicCast<NiNode>(pkObject))
        for (uint32_t i = 0; i < pkNode->GetArrayCount(); i++)
            WalkBasins(pkNode->GetAt(i), kWalk);
}

bool IsSimpleWater(CWaterBasin* pBasin)
{
    CQString str;
    // Compares just the first 11 characters, so a longer name beginning with "SimpleWater" matches
    // too. A basin without a shader name does not count as simple.
    return pBasin->GetStr(str, CQSID("shader_name", true)) && strncmp(str.GetText(), "SimpleWater", 11) == 0;
}

// The seen water's rectangle as a wireframe screen polygon.
NiScreenPolygon* MakeRectPolygon(const float* afRect)
{
    // afRect holds minimum x, maximum x, maximum y, minimum y, hence the indices 3 and 2 for y.
    // The corners run round the outline in order.
    const Point3 akCorners[4] = {Point3(afRect[0], afRect[3], 0.0f), Point3(afRect[1], afRect[3], 0.0f),
                                 Point3(afRect[1], afRect[2], 0.0f), Point3(afRect[0], afRect[2], 0.0f)};
    auto* pkPolygon = new NiScreenPolygon(4, akCorners, nullptr, nullptr);
    auto* pkWireframe = new NiWireframeProperty;
    pkWireframe->SetWireframe(true);
    pkPolygon->GetPropertySet()->SetProperty(pkWireframe);
    pkPolygon->GetPropertySet()->SetProperty(new NiMaterialProperty);
    return pkPolygon;
}

// Walks down to the geometries and swaps their shader. Turning on stores the base name under
// "org_shader"; turning off reads it back, so a geometry without that entry is left alone.
void SwitchSimpleShader(NiAVObject* pkObject, bool bOn)
{
    if (!pkObject)
        return;
    if (NiNode* pkNode = DynamicCast<NiNode>(pkObject)) {
        for (uint32_t i = 0; i < pkNode->GetArrayCount(); i++)
            SwitchSimpleShader(pkNode->GetAt(i), bOn);
        return;
    }
    NiGeometry* pkGeometry = DynamicCast<NiGeometry>(pkObject);
    if (!pkGeometry || !pkGeometry->GetShader())
        return;
    // The variant flags parsed from the current name go into the new name unchanged, so the swap
    // replaces the base shader and keeps its options.
    uint32_t uFlags = 0;
    CQString strBase;
    if (!ParseMaterialVariant(uFlags, ShaderNameOf(pkGeometry), strBase))
        return;
    const CQSID sidOrg("org_shader", true);
    CQString strName;
    if (bOn) {
        // This also makes switching on twice harmless: after the first time the base name is
        // "SimpleWater", which begins with neither word, so the stored original is not
        // overwritten.
        if (!TextBeginsWithNoCase("Water", strBase.GetText()) && !TextBeginsWithNoCase("Sea", strBase.GetText()))
            return;
        pkGeometry->RemoveExtraData(sidOrg);
        pkGeometry->AddExtraDataNamed(sidOrg, new NiStringExtraData(strBase.GetText()));
        MakeMaterialVariantName(strName, "SimpleWater", uFlags);
    } else {
        const auto* pkOrg = DynamicCast<NiStringExtraData>(pkGeometry->GetExtraData(sidOrg));
        if (!pkOrg || !MakeMaterialVariantName(strName, pkOrg->GetValue(), uFlags))
            return;
        pkGeometry->RemoveExtraData(sidOrg);
    }
    NiShaderRegistry::RetrieveShader(pkGeometry, strName.GetText(), 0xFFFFFFFFu);
}

int ScriptGetWaterBasinsCount(lua_State* L)
{
    // Scripts get the number of reflections drawn in the latest pass, not the number of basins on
    // the map.
    lua_pushinteger(L, BaseMap::GetRenderedReflectionCount());
    return 1;
}

const TScriptRegistrar s_GetWaterBasinsCount({"ui", "GetWaterBasinsCount", nullptr, &ScriptGetWaterBasinsCount, nullptr});
} // namespace

void BaseMap::UpdateFrame(NiCamera* pkCamera, float fTime)
{
    // Comes first because it also updates the camera, which UpdateFrameNodes is given afterwards.
    UpdateFog(fTime, pkCamera);
    UpdateWaterAnimation(fTime);
    UpdateFrameNodes(pkCamera, fTime);
    UpdateFrame(fTime);
}

void BaseMap::UpdateFog(float fTime, NiCamera* pkCamera)
{
    if (pkCamera) {
        pkCamera->Update(fTime, false);
        if (NiNode* pkParent = pkCamera->GetParent())
            pkParent->UpdateWorldBound();
    }
    float fDepth = 0.0f;
    GetVarFloat(this, fDepth, CQSID("fog_distance"));
    // The variable is in hundredths: 80 gives a depth of 0.8. A negative value is set as 0.
    fDepth *= 0.01f;
    NiNode* pkMap = GetSceneRoot(ROOT_MAP);
    if (auto* pkFog = pkMap ? ::DynamicCast<NiFogProperty>(pkMap->GetPropertyByType(NiProperty::FOG)) : nullptr)
        pkFog->SetDepth(fDepth < 0.0f ? 0.0f : fDepth);
}

void BaseMap::UpdateWaterAnimation(float fTime)
{
    ForEachWaterRoot(*this, [&](CTerrainPatch&, NiNode& kWater) {
        for (uint32_t i = 0; i < kWater.GetArrayCount(); i++) {
            NiGeometry* pkGeometry = ::DynamicCast<NiGeometry>(kWater.GetAt(i));
            if (pkGeometry && pkGeometry->GetShader()) {
                // Passing true lets the geometry's controllers run at this time. The root's bound
                // is then rebuilt, since it encloses the geometry just updated.
                pkGeometry->Update(fTime, true);
                kWater.UpdateWorldBound();
            }
        }
    });
}

void BaseMap::UpdateShadowMap(NiCamera* pkCamera, float fTime)
{
    IMapHost* pHost = IMapHost::GetCurrent();
    TShadowMap* pRecord = CurrentShadowMap();
    if (!pHost || !pHost->AreShadowsOn() || !pRecord)
        return;
    // RenderShadowMap takes only the time, so the view camera has to be in the record before the
    // call.
    pRecord->spViewCamera = pkCamera;
    RenderShadowMap(fTime);
}

// Finds the basins the camera sees, stores the screen rectangle around them and then renders one
// reflection per flagged basin. Returns how many were rendered.
int BaseMap::RenderWaterReflections(NiCamera* pkCamera, float fTime)
{
    s_iRenderedReflections = 0;
    int iSetting = 1;
    IMapHost* pHost = IMapHost::GetCurrent();
    // Entry 0 of the list is not used as a basin, so fewer than two entries means there is no
    // water to reflect.
    if (!pkCamera || !m_bReflections || m_vecWaterBasins.size() < 2)
        return 0;
    // iSetting starts at 1, so a missing setting counts as on; a stored value other than 1 turns
    // reflections off.
    if (pHost && pHost->GetIntSetting("reflections", iSetting) && iSetting != 1)
        return 0;

    TBasinWalk kWalk{pkCamera, false, 0.0f, {3.4028235e38f, -3.4028235e38f, -3.4028235e38f, 3.4028235e38f}, {}};
    kWalk.vecVisible.assign(m_vecWaterBasins.size(), 0);
    float fFogFar = 0.0f;
    if (GetVarFloat(this, fFogFar, CQSID("fog_far_plane"))) {
        kWalk.bFogFar = true;
        // The variable is scaled by 100 to world units, so 50 limits the corner distance to 5000.
        kWalk.fFogFar = fFogFar * 100.0f;
    }
    ForEachWaterRoot(*this, [&](CTerrainPatch& kPatch, NiNode& kWater) {
        float af[6];
        kPatch.GetCullingBox(0.0f, 0.0f, af);
        // Testing the patch's box first avoids walking the water surfaces of patches outside the
        // view.
        if (!IsBoxInFrustum(af[0], af[1], af[2], af[3], af[4], af[5], pkCamera))
            return;
        for (uint32_t i = 0; i < kWater.GetArrayCount(); i++)
            WalkBasins(kWater.GetAt(i), kWalk);
    });
    // Cuts the rectangle to the screen. If no water was seen, the starting values become (1, 0, 0,
    // 1), which is still inverted and so still reads as empty.
    for (float& f : kWalk.afRect)
        f = Clamp01(f);
    memcpy(m_afReflectionRect, kWalk.afRect, sizeof(m_afReflectionRect));
    // Removes the rectangle added last time, which would otherwise pile up frame by frame. The
    // first polygon slot of this camera is therefore reserved for it.
    if (pkCamera->GetScreenPolygonCount() > 0)
        pkCamera->RemoveScreenPolygon(pkCamera->GetScreenPolygon(0));
    if (m_bReflectionRectDebug)
        pkCamera->AddScreenPolygon(MakeRectPolygon(m_afReflectionRect));

    for (size_t i = 1; i < m_vecWaterBasins.size(); i++) {
        CWaterBasin* pBasin = m_vecWaterBasins[i];
        // Simple water is left out because it is drawn without a reflection, and a basin without
        // vertices has no surface to show one.
        if (!kWalk.vecVisible[i] || !pBasin || pBasin->GetVertexCount() <= 0 || IsSimpleWater(pBasin))
            continue;
        if (RenderWaterReflection(pBasin, pkCamera, fTime))
            s_iRenderedReflections++;
    }
    return s_iRenderedReflections;
}

int BaseMap::GetRenderedReflectionCount()
{
    return s_iRenderedReflections;
}

void BaseMap::RefreshWaterReflections(NiCamera* pkCamera, float fTime)
{
    const bool bHeld = m_bReflections;
    // While this is off, RenderWaterReflections returns at once, so it cannot start its own pass
    // during the loop. The held value is put back at the end, so reflections that were off stay
    // off.
    m_bReflections = false;
    for (size_t i = 1; i < m_vecWaterBasins.size(); i++) {
        CWaterBasin* pBasin = m_vecWaterBasins[i];
        if (!pBasin || pBasin->GetVertexCount() <= 0)
            continue;
        // Visibility, the setting and the simple shader are not asked here: each basin with
        // vertices is rendered, and the rendered count does not change.
        RenderWaterReflection(pBasin, pkCamera, fTime);
        // Dates the reflection one second back: at time 10 the basin records 9.
        pBasin->SetReflectionTime(fTime - 1.0f);
    }
    m_bReflections = bHeld;
}

void BaseMap::SetSimpleWaterShaders(bool bOn)
{
    // Starts at each patch's water root; the recursion reaches the geometries below it.
    ForEachWaterRoot(*this, [&](CTerrainPatch&, NiNode& kWater) { SwitchSimpleShader(&kWater, bOn); });
}
