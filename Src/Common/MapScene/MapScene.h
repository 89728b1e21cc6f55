#pragma once
// The frame's view of a base map: its layers are the map's scene roots
// (objects with the water of every patch, trees, terrain, decals, flora,
// ground fog), the sky box of the host, the selection as the overlay and
// the screen effects in front; the main view sorts through the batch
// accumulator and the depth pass through the depth accumulator. Per frame
// the map's drawing work runs with the shadow map and the reflections.
#include "Src/Common/Models/IMapScene.h"
#include "engine/scene/NiPoint3.h"

class BaseMap;

class CMapScene : public IMapScene
{
public:
    // Not owned; the map outlives the scene.
    explicit CMapScene(BaseMap* pMap) : m_pMap(pMap) {}

    BaseMap* GetMap() const { return m_pMap; }

    // The game map's own frame runs the simulation steps.
    void UpdateObjects() override {}
    void UpdateEnvironment() override {}
    // The fog-of-war texture follows the fog of the patches in view.
    void UpdateTerrainFrame() override;

    CQVarObject* GetVars() override;
    float GetTime() override;
    float GetWindPower() override;
    void GetLightning(float& rfIntensity, float& rfPhase) override;
    Point3& GetWindDirection() override { return m_kWindDirection; }
    void GetHeightBounds(float& rfLowest, float& rfHighest) override;
    // Over every corner layer of every vertex.
    void RecomputeHeightBounds() override;
    void GetExtent(float& rfMinX, float& rfMinY, float& rfMaxX, float& rfMaxY) override;
    int GetSizeValue() override;

    void ApplyEnvironmentChangers(NiCamera* pkCamera) override;
    float GetFieldOfView() override;
    void ComputeLightDirection(int iSlot) override;
    // The map's frame update, then its shadow map for the camera.
    void UpdateFrame(NiCamera* pkCamera, float fTime) override;
    void ApplyLightingPreset(int iPreset) override;
    float GetFogDistance() override;
    Color GetFogColor() override;
    void SetSceneFogColor(const Color& kColor) override;
    // The trapezoid transform and light view-projection times trapezoid.
    void GetShadowMatrices(float afAfterLight[16], float afCombined[16]) override;

    void RefreshObjectLighting() override;
    bool HasExtraLayer() override { return false; }
    void PrepareExtraLayer() override {}
    NiAccumulator* CreateSorter(bool bDepthOnly) override;
    void CollectLayer(TLayer eLayer, NiCamera* pkCamera) override;
    // Passability, debug and weather planes.
    NiAVObject* GetAdditionalScene(uint32_t i) override;
    NiAVObject* GetOverlayScene() override;
    NiAVObject* GetFrontScene() override;

    // The reflections of the basins in view.
    void UpdateReflectionTarget(NiCamera* pkCamera, float fTime) override;
    // The water surfaces are built with the map.
    void BuildWaterGeometry(NiCamera*, float) override {}
    void RefreshWaterScreenTexture() override {}

private:
    BaseMap* m_pMap;
    Point3 m_kWindDirection{1.0f, 0.0f, 0.0f};
    float m_fLowest = 1000000.0f;
    float m_fHighest = -1000000.0f;
};
