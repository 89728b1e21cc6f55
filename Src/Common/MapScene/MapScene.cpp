/*
 * Presents a BaseMap through the IMapScene interface, mostly by forwarding each call to the map,
 * which holds the real state. Kept here are only the map pointer, the wind direction and the
 * height bounds, and the bounds mean something only once RecomputeHeightBounds has run. For
 * drawing, CreateSorter makes the accumulator and CollectLayer sends one layer's scene root
 * through the camera's visibility pass. The main sorter and GetFrontScene form a pair around that
 * work: the first resets the map's occlusion switches, the second applies them.
 */
#include "Src/Common/MapScene/MapScene.h"

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/Render/BatchAccumulator.h"
#include "Src/Common/Render/RenderZAccumulator.h"
#include "Src/Common/Render/SkyBox.h"
#include "Src/Common/Render/SorterSupport.h"
#include "engine/scene/NiCamera.h"
#include "engine/scene/NiColor.h"
#include "engine/scene/NiFogProperty.h"
#include "engine/scene/NiNode.h"

void CMapScene::UpdateTerrainFrame()
{
    m_pMap->UpdateFogTexture();
}

CQVarObject* CMapScene::GetVars()
{
    return m_pMap;
}

float CMapScene::GetTime()
{
    return m_pMap->GetTime();
}

void CMapScene::GetLightning(float& rfIntensity, float& rfPhase)
{
    rfIntensity = m_pMap->GetLightningIntensity();
    rfPhase = m_pMap->GetLightningPhase();
}

float CMapScene::GetWindPower()
{
    return m_pMap->GetWindPower();
}

// Until RecomputeHeightBounds has run, this hands out the inverted start values, a lowest of
// 1000000 above a highest of -1000000.
void CMapScene::GetHeightBounds(float& rfLowest, float& rfHighest)
{
    rfLowest = m_fLowest;
    rfHighest = m_fHighest;
}

void CMapScene::RecomputeHeightBounds()
{
    // The bounds start inverted so that the first height read replaces both; from then on each
    // height can only widen the range.
    m_fLowest = 1000000.0f;
    m_fHighest = -1000000.0f;
    // A map without cells (the globe's) has no terrain.
    if (m_pMap->GetCellsX() <= 0 || m_pMap->GetCellsY() <= 0) {
        m_fLowest = m_fHighest = 0.0f;
        return;
    }
    // Both loops include the upper limit because N cells have N + 1 vertices along a side.
    for (int j = 0; j <= m_pMap->GetCellsY(); j++)
        for (int i = 0; i <= m_pMap->GetCellsX(); i++)
            for (int k = 0; k < 4; k++) {
                const float h = m_pMap->GetVertexHeight(i, j, k);
                m_fLowest = h < m_fLowest ? h : m_fLowest;
                m_fHighest = h > m_fHighest ? h : m_fHighest;
            }
}

void CMapScene::GetExtent(float& rfMinX, float& rfMinY, float& rfMaxX, float& rfMaxY)
{
    rfMinX = 0.0f;
    rfMinY = 0.0f;
    rfMaxX = float(m_pMap->GetCellsX() * BaseMap::CELL_SIZE);
    rfMaxY = float(m_pMap->GetCellsY() * BaseMap::CELL_SIZE);
}

int CMapScene::GetSizeValue()
{
    return m_pMap->GetCellsX();
}

void CMapScene::ApplyEnvironmentChangers(NiCamera* pkCamera)
{
    m_pMap->ApplyEnvironmentChangers(pkCamera);
}

float CMapScene::GetFieldOfView()
{
    return m_pMap->GetFieldOfView();
}

void CMapScene::ComputeLightDirection(int iSlot)
{
    m_pMap->ComputeLightDirection(iSlot);
}

void CMapScene::UpdateFrame(NiCamera* pkCamera, float fTime)
{
    m_pMap->UpdateFrame(pkCamera, fTime);
    m_pMap->UpdateShadowMap(pkCamera, fTime);
}

void CMapScene::ApplyLightingPreset(int iPreset)
{
    m_pMap->ApplyLightingPreset(false, iPreset);
}

float CMapScene::GetFogDistance()
{
    return m_pMap->GetFrameEnvironment().m_afValues[TFrameEnvironment::FOG_DISTANCE];
}

Color CMapScene::GetFogColor()
{
    const color& k = m_pMap->GetColorFog();
    return Color(k.m_afValues[0], k.m_afValues[1], k.m_afValues[2]);
}

// This recolours the fog property already attached to the map root. Without a root or such a
// property nothing happens, and none is created. GetFogColor reads the map's own colour, not this
// property.
void CMapScene::SetSceneFogColor(const Color& kColor)
{
    NiNode* pkRoot = m_pMap->GetSceneRoot(BaseMap::ROOT_MAP);
    if (auto* pkFog = pkRoot ? DynamicCast<NiFogProperty>(pkRoot->GetPropertyByType(NiProperty::FOG)) : nullptr)
        pkFog->SetFogColor(kColor);
}

void CMapScene::GetShadowMatrices(float afAfterLight[16], float afCombined[16])
{
    const float* pfTrapezoid = m_pMap->GetShadowTrapezoid();
    for (int i = 0; i < 16; i++)
        afAfterLight[i] = pfTrapezoid[i];
    MultiplyMatrix4(m_pMap->GetShadowViewProjection(), pfTrapezoid, afCombined);
}

void CMapScene::RefreshObjectLighting()
{
    m_pMap->RefreshAllObjects();
}

NiAccumulator* CMapScene::CreateSorter(bool bDepthOnly)
{
    if (bDepthOnly)
        return new CRenderZAccumulator;
    // The main view's sorter marks the factions of the units it draws.
    m_pMap->ResetOcclusionSwitches();
    // Only the main view resets the switches; a depth sorter returns earlier and leaves them as
    // they are.
    return new CBatchAccumulator(m_pMap);
}

void CMapScene::CollectLayer(TLayer eLayer, NiCamera* pkCamera)
{
    // The root stays null for an unlisted layer, a missing host or a missing sky box, and a null
    // root adds nothing to the view.
    NiAVObject* pkRoot = nullptr;
    switch (eLayer) {
    case LAYER_TREES:
        pkRoot = m_pMap->GetSceneRoot(BaseMap::ROOT_TREES);
        break;
    case LAYER_OBJECTS:
        // The patches in view serve the sorter's per-patch lookups.
        m_pMap->GetVisiblePatches(pkCamera);
        pkRoot = m_pMap->GetSceneRoot(BaseMap::ROOT_OBJ);
        break;
    case LAYER_TERRAIN:
        pkRoot = m_pMap->GetSceneRoot(BaseMap::ROOT_TERRAIN);
        break;
    case LAYER_DECALS:
        pkRoot = m_pMap->GetSceneRoot(BaseMap::ROOT_DECAL);
        break;
    case LAYER_FLORA:
        pkRoot = m_pMap->GetSceneRoot(BaseMap::ROOT_FLORA);
        break;
    case LAYER_GROUND_FOG:
        pkRoot = m_pMap->GetSceneRoot(BaseMap::ROOT_GROUND_FOG);
        break;
    case LAYER_SKY:
        if (IMapHost* pHost = IMapHost::GetCurrent())
            if (TSkyBox* pSky = pHost->GetSkyBox()) {
                // The sky box is moved to the camera before its root is collected, so the
                // visibility pass sees its position for this view.
                pSky->FollowCamera(pkCamera);
                pkRoot = pSky->m_spRoot;
            }
        break;
    default:
        break;
    }
    if (pkRoot)
        pkCamera->ProcessVisible(pkRoot);
}

NiAVObject* CMapScene::GetAdditionalScene(uint32_t i)
{
    static const BaseMap::ESceneRoot s_aeRoots[ADDITIONAL_SCENES] = {
        BaseMap::ROOT_PASSABILITY, BaseMap::ROOT_DEBUG, BaseMap::ROOT_WEATHER_PLANES, BaseMap::ROOT_NAVMESH_DEBUG};
    // The index is unsigned, so this one comparison guards the table at both ends. The table's
    // order is what callers see as the scene number.
    return i < ADDITIONAL_SCENES ? m_pMap->GetSceneRoot(s_aeRoots[i]) : nullptr;
}

NiAVObject* CMapScene::GetOverlayScene()
{
    return m_pMap->GetSceneRoot(BaseMap::ROOT_SEL);
}

NiAVObject* CMapScene::GetFrontScene()
{
    // The switches must be applied after the main view has been sorted, since CreateSorter clears
    // them at its start.
    m_pMap->ApplyOcclusionSwitches();
    return m_pMap->GetSceneRoot(BaseMap::ROOT_SCREEN_FX);
}

void CMapScene::UpdateReflectionTarget(NiCamera* pkCamera, float fTime)
{
    m_pMap->RenderWaterReflections(pkCamera, fTime);
}
