#pragma once
// What the frame's drawing asks of the running map: its per-frame updates,
// its environment values and lighting, the scene layers it collects for a
// camera into the sorter it makes, its additional, overlay and front scenes
// and its water. The map implements it (IGameMap::GetScene).
#include <cstdint>

class CQVarObject;
class Color;
class NiAccumulator;
class NiAVObject;
class NiCamera;
class Point3;

class IMapScene
{
public:
    // The scene layers in the order the frame collects them.
    enum TLayer : uint32_t
    {
        LAYER_EFFECT_PASS,
        LAYER_TREES,
        LAYER_OBJECTS,
        LAYER_TERRAIN,
        LAYER_DECALS,
        LAYER_EXTRA,
        LAYER_FLORA,
        LAYER_GROUND_FOG,
        LAYER_SKY,
        LAYER_EFFECTS,
        LAYER_POST_EFFECT_HOOK,
        LAYER_FINAL_EFFECTS,
        LAYER_COUNT
    };
    enum : uint32_t
    {
        ADDITIONAL_SCENES = 4
    };

    virtual ~IMapScene() = default;

    // The object update (the simulation steps due), the environment update
    // and the terrain's per-frame bookkeeping.
    virtual void UpdateObjects() = 0;
    virtual void UpdateEnvironment() = 0;
    virtual void UpdateTerrainFrame() = 0;

    // The map's values ("sky_gradient", "fog_far_plane", ...); may be null.
    virtual CQVarObject* GetVars() = 0;
    virtual float GetTime() = 0;
    virtual float GetWindPower() = 0;
    // The lightning flash's intensity and phase.
    virtual void GetLightning(float& rfIntensity, float& rfPhase)
    {
        rfIntensity = 1.5f;
        rfPhase = 0.0f;
    }
    // The caller normalises it in place.
    virtual Point3& GetWindDirection() = 0;
    // ±1,000,000 while unset.
    virtual void GetHeightBounds(float& rfLowest, float& rfHighest) = 0;
    virtual void RecomputeHeightBounds() = 0;
    virtual void GetExtent(float& rfMinX, float& rfMinY, float& rfMaxX, float& rfMaxY) = 0;
    // The integer size value the coordinate texture's width scales.
    virtual int GetSizeValue() = 0;

    virtual void ApplyEnvironmentChangers(NiCamera* pkCamera) = 0;
    // Degrees.
    virtual float GetFieldOfView() = 0;
    virtual void ComputeLightDirection(int iSlot) = 0;
    virtual void UpdateFrame(NiCamera* pkCamera, float fTime) = 0;
    virtual void ApplyLightingPreset(int iPreset) = 0;
    virtual float GetFogDistance() = 0;
    virtual Color GetFogColor() = 0;
    // Into the fog property of the map's scene.
    virtual void SetSceneFogColor(const Color& kColor) = 0;
    // Row-major 4 x 4 each.
    virtual void GetShadowMatrices(float afAfterLight[16], float afCombined[16]) = 0;

    virtual void RefreshObjectLighting() = 0;
    virtual bool HasExtraLayer() = 0;
    virtual void PrepareExtraLayer() = 0;
    // A fresh sorter for one render: the depth sorter for depth-only passes,
    // the batching sorter otherwise.
    virtual NiAccumulator* CreateSorter(bool bDepthOnly) = 0;
    // Hands the layer's visible geometry to the camera's renderer (its
    // sorter is installed).
    virtual void CollectLayer(TLayer eLayer, NiCamera* pkCamera) = 0;
    // Null where the map has none; i below ADDITIONAL_SCENES.
    virtual NiAVObject* GetAdditionalScene(uint32_t i) = 0;
    virtual NiAVObject* GetOverlayScene() = 0;
    virtual NiAVObject* GetFrontScene() = 0;

    virtual void UpdateReflectionTarget(NiCamera* pkCamera, float fTime) = 0;
    virtual void BuildWaterGeometry(NiCamera* pkCamera, float fTime) = 0;
    virtual void RefreshWaterScreenTexture() = 0;
};
