#pragma once
// Detail objects: the small scenery (tufts, stones, flowers) that a terrain
// patch gets when it needs it and loses again. Placement is reproducible per
// patch: it reseeds only the map's display generator, never the simulation's.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Src/Common/World/WorldObject.h"
#include "engine/scene/NiAVObject.h"
#include "engine/scene/NiColor.h"
#include "engine/scene/NiMatrix3.h"
#include "engine/scene/NiPoint3.h"
#include "engine/scene/NiTimeController.h"

class BaseMap;
class NiTexture;
class CQRandom;
class CQVarObject;
class CTerrainPatch;
class NiAVObject;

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

// What the emissive colour of a detail object is made from: the map's
// lighting and the material's own colours.
struct TDetailLight
{
    Color m_kAmbient;             // the map's ambient colour
    Color m_kSun;                 // the map's sun colour
    Point3 m_kSunDirection;
    float m_fBrightness = 1.0f;
    float m_fBacklight = 0.5f;    // "backlight_strength"
    float m_fTerrainLight = 1.0f; // the terrain's light at the nearest vertex
};

class CDetailObject : public CWorldObject
{
    QCLASS_DECLARE(CDetailObject)

public:
    // A new object of the definition at the position (its height taken from
    // the terrain), its root under the patch's details root (or that of the
    // patch at the point), lit and fading; null without a definition or off
    // the map. Turns by the map's display generator.
    static CDetailObject* Create(BaseMap& kMap, const Point3& kPos, const CQSID& sidId, CTerrainPatch* pPatch);
    // Gives the root a material (white when it has none) whose emissive
    // colour is the map's lighting at the point, and every geometry below the
    // same colour as "cDetailEmittance"; with shadows (when the host has
    // them on and the map has a fog texture) also the shadow shaders.
    static void SetBacklight(BaseMap& kMap, NiAVObject* pRoot, const Point3& kPos, const Point3& kNormal,
                             bool bWithShadows);
    // Every geometry below with a material takes that material's "_Shadows"
    // shader and the fog texture as shader map 1.
    static void ApplyShadowShaders(NiAVObject& kRoot, NiTexture* pFog);
    static Color BacklightColor(const TDetailLight& kLight, const Color& kMatAmbient, const Color& kMatDiffuse,
                                const Point3& kNormal);
    // The rotation of a root standing on ground of that normal, turned
    // about z by the yaw (applied last).
    static Matrix3 StandingRotation(const Point3& kNormal, float fYaw);

    NiAVObject* GetNode() override { return m_spRoot; }
    const TDetailKind& GetKind() const { return m_kKind; }

    // Fills the patch when its details root has no child yet; answers the
    // number of objects made.
    static int PlaceInPatch(BaseMap& kMap, int iPatchX, int iPatchY, IDetailPlacementHost& kHost);
    // Detaches every child of the patch's details root, finishing and
    // deleting the detail objects bound to them that are not kept.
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

private:
    TDetailKind m_kKind;
    RefPtr<NiAVObject> m_spRoot;
};

// Fades its detail object's root by the main camera's distance, and culls
// it once transparent.
class CAlphaFadeController : public NiTimeController
{
    NI_DECLARE_CLASS()
public:
    CAlphaFadeController() = default;
    explicit CAlphaFadeController(CDetailObject* pObject) : m_pObject(pObject) {}

    NiObject* CreateClone(NiCloneContext& context) override;
    void Update(float fTime) override;
    bool IsSavedToStream() const override { return false; }
    bool AcceptsTarget(NiObjectNET* pTarget) const override;
    CDetailObject* GetObject() const { return m_pObject; }

private:
    CDetailObject* m_pObject = nullptr;   // not held
};

// Placement with the game's data: names per terrain type as the map's
// terrain set gives them, kinds from the game database's definitions, and
// CDetailObject::Create for every object.
class CDetailObjectHost : public IDetailPlacementHost
{
public:
    explicit CDetailObjectHost(BaseMap& kMap) : m_kMap(kMap) {}
    void SetDetailNames(int iTerrainType, const char* pszNames);
    const char* GetDetailNames(int iTerrainType) override;
    const TDetailKind* FindDetailKind(const char* pszName) override;
    void CreateDetail(const Point3& kPos, const char* pszName, CTerrainPatch& kPatch) override;

private:
    BaseMap& m_kMap;
    std::map<int, std::string> m_Names;
    std::map<std::string, TDetailKind, std::less<>> m_Kinds;
    std::vector<std::string> m_Missing;
};

constexpr uint32_t DETAIL_NO_SHADOW_BIT = 0x4;

// The patch whose area holds the point; null off the map.
CTerrainPatch* GetPatchAtPoint(BaseMap& kMap, const Point3& kPoint);
