#pragma once
// CTerrainPatch: a square of P x P cells of the map: its place in the map
// (index px + py x PW), its height bounds, its list of the map objects whose
// position lies in it (actors at the front, every other object at the back,
// so that a walk over actors can stop at the first non-actor), and its
// eleven scene roots, each hung under the map's geometry root of its kind.
#include <cstdint>
#include <list>
#include <vector>

#include "Src/Common/Terrain/LightArrays.h"
#include "engine/scene/NiBound.h"
#include "engine/scene/NiPointLight.h"
#include "engine/scene/NiRefPtr.h"
#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQVarObject.h"

class BaseMap;
class CMapObject;
class NiGeometry;
class NiLight;
class NiNode;

class CTerrainPatch : public CQVarObject
{
    QCLASS_DECLARE(CTerrainPatch)

public:
    using TObjectList = std::list<CMapObject*, CQSTLAllocator<CMapObject*>>;

    // The scene roots, in field order.
    enum ERoot : int
    {
        ROOT_TERRAIN,         // "__TerrainRoot", box, margins 0, 0
        ROOT_WHOLE_TERRAIN,   // "__MonolithicTerrainRoot", box, margins 0, 0
        ROOT_PATCH,           // "__TerrainPatch", group: water, objects, details
        ROOT_WATER,           // "__WaterRoot", box, margins 0, 0
        ROOT_OBJECTS,         // "__ObjectsRoot"
        ROOT_DETAILS,         // "__DetailsRoot"
        ROOT_DECALS,          // "__DecalsRoot", box, margins 1000, 0
        ROOT_TREES,           // "__TreesRoot"
        ROOT_GRASS,           // "__GrassRoot", box, margins 100, 200
        ROOT_GROUND_FOG,      // "__GroundFogRoot"
        ROOT_PASSABILITY,     // "__PassabilityRoot", box, margins 1000, 0
        ROOT_COUNT
    };
    // The change flags, all set at creation.
    enum EChanged : int
    {
        CHANGED_TERRAIN_A,
        CHANGED_TERRAIN_B,
        CHANGED_FOG_STALE,
        CHANGED_FOG_FORCED,
        CHANGED_BUILDER,
        CHANGED_PASSABILITY,
        CHANGED_COUNT
    };

    // Makes the roots; the water, objects and details roots go under the
    // patch node.
    CTerrainPatch();
    // Takes the roots off the map's roots, so that a patch made later takes
    // this one's place in their child order and no root outlives its patch.
    ~CTerrainPatch() override;

    static CQObject* Create() { return new CTerrainPatch; }
    // The saved form: the variables and the owning map under "map". A
    // loaded patch takes that map when it is a BaseMap.
    bool LoadVars(CQVarObject& kSource) override;
    bool SaveVars(CQVarObject& kTarget) override;

    // The index, then LinkToMap.
    void Link(BaseMap* pMap, int iIndex)
    {
        m_iIndex = iIndex;
        LinkToMap(pMap);
    }
    // Stores the map; every root without a parent goes under the map's root
    // of its kind (into its first empty place).
    void LinkToMap(BaseMap* pMap);
    NiNode* GetRoot(ERoot eRoot) const;
    // Column and row; the sphere of the patch (centre of the square, radius
    // its side, a million times that while the map's spare root is set)
    // becomes the world bound of every root.
    void SetGridPosition(int iColumn, int iRow);
    int GetColumn() const { return m_iColumn; }
    int GetRow() const { return m_iRow; }
    const SphereBound& GetBound() const { return m_kBound; }
    // The map's picture from above leaves out the details and passability
    // roots: on hides those shown, off shows again what on hid.
    void SetPictureMode(bool bOn);
    bool IsChanged(EChanged e) const { return m_aucChanged[e] != 0; }
    void SetChanged(EChanged e, bool bOn) { m_aucChanged[e] = bOn ? 1 : 0; }

    // Fog shading: when (the fog time is earlier and the fog is stale) or
    // forced, the terrain, water and decal geometry get 1 - the fog value
    // (1 without fog of war) in the channel of their render kind.
    void UpdateFog(float fTime);
    float GetFogTime() const { return m_fFogTime; }
    static void ApplyFogToGeometry(NiGeometry& kGeometry, const BaseMap* pMap);
    // While the passability overlay is stale: a loop round every blocked
    // cell of the patch, 20 units above the ground (CTerrainPatchDraw.cpp).
    void UpdatePassabilityOverlay(float fTime);
    BaseMap* GetMap() const { return m_pMap; }
    int GetIndex() const { return m_iIndex; }

    // Actors go to the front, other objects to the back.
    void AddObject(CMapObject* pObject, bool bActor);
    // False when the object is not in the list.
    bool RemoveObject(CMapObject* pObject);
    TObjectList& GetObjects() { return m_lstObjects; }

    // Box culling of a patch root: x from column x S - m to (column + 1) x S,
    // y likewise (the margin widens only the low sides), z from the minimum
    // height to the maximum plus the height margin. Out: min x, max x,
    // min y, max y, min z, max z.
    void GetCullingBox(float fXYMargin, float fHeightMargin, float* pfBox) const;

    // Light selection keeps the four most influential lights, best first;
    // lights of light objects count their influence x 1000.
    struct TRankedLight
    {
        const void* m_pLight = nullptr;
        float m_fInfluence = 0.0f;
    };
    enum : int { MAX_PATCH_LIGHTS = 4 };
    // Inserts in front of the first kept light of smaller influence (equal
    // ones keep the earlier first) or into the first empty place; the fifth
    // drops out. Influences below 0.001 are not taken. Returns the count.
    static int RankLight(TRankedLight (&aLights)[MAX_PATCH_LIGHTS], int nCount, const void* pLight,
                         float fInfluence, bool bLightObject);

    // The point and spot lights placed in the patch by light objects.
    using TLightList = std::list<RefPtr<NiPointLight>, CQSTLAllocator<RefPtr<NiPointLight>>>;
    TLightList& GetLights() { return m_lstLights; }
    const TLightList& GetLights() const { return m_lstLights; }
    // The lights of map objects' models that reach the patch; only point and
    // spot lights light a patch, others are not taken. The list holds a
    // reference, and an object takes its lights out when its model goes.
    void AddLight(NiLight* pLight);
    // False when the light is not in the list.
    bool RemoveLight(NiLight* pLight);
    // Light selection when the light time is earlier than the time: lights
    // without a parent leave the list, lights in fog above 0.6 are skipped
    // while the map shows fog of war, the rest are ranked by their influence
    // at their height above the ground; the four best fill the light set.
    // Then the geometry's light-data flag follows the count
    // (CTerrainPatchDraw.cpp).
    void UpdateLights(float fTime, NiGeometry* pGeometry);
    // Removes every entry of the list that refers to the light.
    static void RemoveLight(TLightList& lstLights, const NiPointLight* pLight);
    // Whether a light belongs to a light object (its influence then counts a
    // thousand-fold); none until the world objects install it.
    using TLightObjectTest = bool (*)(const NiPointLight* pLight);
    static TLightObjectTest& LightObjectTest();
    void ResetLightTime() { m_fLightTime = -1.0f; }
    float GetLightTime() const { return m_fLightTime; }
    const TLightSet& GetLightSet() const { return m_kLightSet; }
    int GetLightCount() const { return m_iLightCount; }
    NiPointLight* GetChosenLight(int i) const { return m_aspChosen[i]; }

    // The normal cone of the last terrain build: axis and angle (radians).
    void SetNormalCone(const Point3& kAxis, float fAngle)
    {
        m_kConeAxis = kAxis;
        m_fConeAngle = fAngle;
    }
    const Point3& GetConeAxis() const { return m_kConeAxis; }
    float GetConeAngle() const { return m_fConeAngle; }

    // The vertex channel that fog shading writes for a geometry of a render
    // kind, its name and its shader name.
    enum class EFogChannel
    {
        NONE,
        COLOR_BLUE,
        COLOR_ALPHA,
        TEXCOORD1_U,
    };
    static EFogChannel GetFogChannel(int iRenderKind, const char* pszGeometryName, const char* pszShaderName);

    float m_fMinHeight = 1000000.0f;
    float m_fMaxHeight = -1000000.0f;
    float m_fMaxTop = -1000000.0f;

    // Fog of war: the display values must be faded; some afterglow may be
    // above 0; the terrain re-reads its display values when the stamp is -1
    // or a refresh flag is set.
    bool m_bFogDirty = false;
    bool m_bAfterglow = false;
    float m_fFogStamp = -1.0f;
    bool m_abFogRefresh[2] = {false, false};

private:
    BaseMap* m_pMap = nullptr;
    int m_iIndex = -1;
    TObjectList m_lstObjects;
    RefPtr<NiNode> m_aspRoots[ROOT_COUNT];
    bool m_abPictureHidden[2] = {false, false};
    int m_iColumn = 0;
    int m_iRow = 0;
    SphereBound m_kBound;
    float m_fLightTime = -1.0f;
    TLightList m_lstLights;
    RefPtr<NiPointLight> m_aspChosen[MAX_PATCH_LIGHTS];
    TLightSet m_kLightSet;
    TLightArrays m_kLightArrays{};
    int m_iLightCount = 0;
    Point3 m_kConeAxis{0.0f, 0.0f, 1.0f};
    float m_fConeAngle = 0.0f;
    float m_fFogTime = -1.0f;
    uint8_t m_aucChanged[CHANGED_COUNT] = {1, 1, 1, 1, 1, 1};
};
