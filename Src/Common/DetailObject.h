#pragma once
// Detail objects: the small scenery (tufts, stones, flowers) that a terrain
// patch gets when it needs it and loses again. Placement is reproducible per
// patch: it reseeds only the map's display generator, never the simulation's.
#include <cstdint>

#include "engine/scene/NiPoint3.h"

class BaseMap;
class CQRandom;
class CQVarObject;
class CTerrainPatch;

// What a detail object kind's definition says about placing and fading it.
struct TDetailKind
{
    bool m_bHasDensity = false;   // both "density_min" and "density_max"
    float m_fDensityMin = 0.0f;
    float m_fDensityMax = 0.0f;
    bool m_bHasSlopeMax = false;
    float m_fSlopeMax = 0.0f;     // degrees
    bool m_bHasPlaceOnWater = false;
    int m_iPlaceOnWater = 0;      // 1: any cell, else the water state it needs
    float m_fFadeNear = 100.0f;
    float m_fFadeFar = 1000.0f;
    float m_fAlphaMax = 1.0f;
    float m_fScale = 1.0f;        // its absolute value scales the model
};

// Reads the kind's variables from its definition.
TDetailKind ReadDetailKind(CQVarObject& kDefinition);

// What placement needs of the game's data and scene.
class IDetailPlacementHost
{
public:
    virtual ~IDetailPlacementHost() = default;
    // The detail object names of a terrain type (text; null for none).
    virtual const char* GetDetailNames(int iTerrainType) = 0;
    // The kind of a definition id; null when there is no such definition.
    virtual const TDetailKind* FindDetailKind(const char* pszName) = 0;
    // Makes one object at the position under the patch's details root.
    virtual void CreateDetail(const Point3& kPos, const char* pszName, CTerrainPatch& kPatch) = 0;
};

class CDetailObject
{
public:
    // Fills the patch when its details root has no child yet; answers the
    // number of objects made.
    static int PlaceInPatch(BaseMap& kMap, int iPatchX, int iPatchY, IDetailPlacementHost& kHost);
    // Detaches every child of the patch's details root.
    static void ClearPatch(BaseMap& kMap, int iPatchX, int iPatchY);
    static bool HasDetails(const CTerrainPatch& kPatch);
    // Objects to place in one cell (mean: the density drawn x the map's
    // detail density factor); draws from the generator.
    static int CountForCell(CQRandom& kRandom, const TDetailKind* pKind, const Point3* pNormal, int iWaterState,
                            float fDensityFactor);
    // The display generator's seed of a patch: the classic generator's
    // first result for a seed made of the row, mixed with the column.
    static uint32_t PatchSeed(int iPatchX, int iPatchY);
    // 2 for painted water, 1 for a water area, else 0.
    static int WaterState(uint32_t uVertexFlags);
    // Opacity at the camera's distance (height differences count half).
    static float FadeAlpha(const TDetailKind& kKind, const Point3& kCamera, const Point3& kPos);
    // Below this alpha the object is culled.
    static constexpr float CULL_ALPHA = 0.001f;
};

// The patch whose area holds the point; null off the map.
CTerrainPatch* GetPatchAtPoint(BaseMap& kMap, const Point3& kPoint);
