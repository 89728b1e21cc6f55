#pragma once
// BaseMap: the map as data and scene. The terrain grid with its per-vertex
// layers, the terrain patches that index the map objects, the scene roots,
// the environment members, the faction slots, the map-id registry, the random
// generators and the two object-id tables. CMap (CMap.h) adds the game map.
//
// Logic queries (the exact heights and normals) are TFixp operations in a
// fixed order; render queries are hardware floats (BaseMapRender.cpp). The
// one-entry height caches and the normal cache write on read: the queries
// belong to the thread that owns the map.
#include <cstdint>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Src/Common/Collisions/FreePlaceCache.h"
#include "Src/Common/Map/FrameEnvironment.h"
#include "Src/Common/Map/MapChunks.h"
#include "Src/Common/Map/MapDetails.h"
#include "Src/Common/Map/MapGrid.h"
#include "Src/Common/Map/MapSelection.h"
#include "Src/Common/Map/VisiblePatchCache.h"
#include "engine/scene/NiPoint3.h"
#include "engine/scene/NiRefPtr.h"
#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQString.h"
#include "library/foundation/CQVarList.h"
#include "library/foundation/CQVectorVariants.h"
#include "library/foundation/FixpVector.h"

class BaseMap;
class CBaseFaction;
class CDecal;
class CMapObject;
class CQMTRandom;
class CQObjectIDTable;
class CQRandom;
class CMinimap;
class CTerrainPatch;
class CWaterBasin;
class IEnvChanger;
class IMapIdObject;
class NiAVObject;
class NiCamera;
class NiDynamicEffect;
class IMapNavMesh;
class NiAudioSource;
class CMapNamedThings;
class CMissionArea;
class CBehaviorPath;
class CNamedGroup;
class CQVarObject;
class NiNode;
class NiPixelData;
class NiTexture;

// The texels x0 <= i < x1, y0 <= j < y1 of a fog texture.
struct TFogTexelRect
{
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
// The texels of a cell rectangle in a texture of that size (which may be
// larger than the grid); false when none.
bool FogTexelRange(const int* piRect, int iCellsX, int iCellsY, int iTexWidth, int iTexHeight, TFogTexelRect& out);
class PerlinNoise;
struct TClassRecord;
struct TFloraBatchers;
// Deletes the batchers through IMapFloraBatchers (MapFloraBatchers.h).
struct TFloraBatchersDelete
{
    void operator()(TFloraBatchers* pBatchers) const;
};
struct TShadowMap;
struct TPatchDecalRecord;
class NiTriShape;

// The shadow map is made by the lighting code; until it installs these hooks
// no shadow map exists and AttachShadowMap switches shadows off.
struct TShadowMapHooks
{
    // The one shadow map, or null.
    TShadowMap* (*m_pfnGet)() = nullptr;
    // Creates the shadow map for the level and the map; null on failure.
    TShadowMap* (*m_pfnCreate)(int iLevel, BaseMap* pMap) = nullptr;
    // Aims the shadow map at the main light (when it is directional) and
    // points it at the map.
    void (*m_pfnAttach)(TShadowMap* pShadowMap, BaseMap* pMap) = nullptr;
};

// What the fog of war asks of the map objects and the mission areas when
// it is reset; until their code installs these hooks a reset restores no
// sight.
struct TFogSightHooks
{
    // Forgets the object's stored sight disc (nothing is removed) and lets
    // it register its sight again.
    void (*m_pfnRestoreSight)(BaseMap* pMap, CMapObject* pObject) = nullptr;
    // Clears the revealed mark of every mission area of the map.
    void (*m_pfnClearAreaReveals)(BaseMap* pMap) = nullptr;
};

class IMapPickDebug;

// A lookup record of the map: 1024 buckets of lists. The map owns its
// records; they live until the map's scene set-up or its teardown.
struct TLookupRecord
{
    enum : int { BUCKETS = 1024 };
    std::vector<void*> m_avecBuckets[BUCKETS];
};

// The second half of a map file's load: the detail lists, the camera
// positions, then the map's finish-load; always true.
bool MapLoad(CQVarObject& kSource, BaseMap& kMap);

class BaseMap : public CQVarList
{
    QCLASS_DECLARE(BaseMap)
    // The map's scene code (IMapLooks.h).
    friend class CMapLooks;

public:
    enum : int
    {
        CELL_SIZE = 200,
        FACTION_SLOTS = 12,
        // The patch builder's index range.
        PATCH_SIZE_MAX = 61,
        GRID_SIZE_MAX = 1024,
        NEW_MAP_PATCH_SIZE = 16,
    };

    // Vertex flag bits.
    enum : uint32_t
    {
        VF_NORMAL_CACHED = 0x2,
        VF_WATER_AREA = 0x4,
        VF_WATER_PAINTED = 0x8,
        VF_BLOCKED = 0x10,
        VF_SLOPE_X = 0x20,
        VF_SLOPE_Y = 0x40,
        VF_CLIFF = 0x100,
    };

    // The scene roots; the first eight are CMapGeometryNode.
    enum ESceneRoot : int
    {
        ROOT_MAP,
        ROOT_TERRAIN,
        ROOT_MONOLITHIC_TERRAIN,
        ROOT_DECAL,
        ROOT_FLORA,
        ROOT_GROUND_FOG,
        ROOT_TREES,
        ROOT_OBJ,
        ROOT_SEL,
        ROOT_SCREEN_FX,
        ROOT_PASSABILITY,
        ROOT_DEBUG,
        ROOT_WEATHER_PLANES,
        ROOT_NAVMESH_DEBUG,
        ROOT_SPARE,
        ROOT_EARTH,
        ROOT_COUNT
    };

    // Marks a vertex that has no raised height.
    static constexpr float HEIGHTS2_UNSET = -3.4028235e38f;

    BaseMap();
    ~BaseMap() override;
    BaseMap(const BaseMap&) = delete;
    BaseMap& operator=(const BaseMap&) = delete;

    // Virtual operations of the map, in declaration order.
    virtual void FinishLoad() {}
    // Hands new map objects of a patch to the node-object grids (the game
    // map's; none here).
    virtual void CollectNodeObjects(int /*iColumn*/, int /*iRow*/, const std::vector<CMapObject*>& /*vecObjects*/) {}
    virtual CBaseFaction* CreateFaction() = 0;
    virtual void AddObject(CQObject* /*pObject*/) {}
    virtual void RemoveObject(CQObject* /*pObject*/) {}
    virtual void ResetCameraAnchor();
    // The map's own per-frame node updates of the frame's drawing.
    virtual void UpdateFrameNodes(NiCamera* /*pkCamera*/, float /*fTime*/) {}
    virtual float GetTime();
    virtual TFixp GetLogicTime();
    virtual TFixp GetGameSpeed();
    virtual CQMTRandom* GetRandom() { return m_pRandom; }
    virtual CQMTRandom* GetRandomQuiet() { return m_pRandom; }
    virtual CQRandom* GetRuntimeRandom() { return m_pRuntimeRandom; }
    virtual int32_t NextMapId();
    // Id 0 is refused (false).
    virtual bool RegisterMapId(IMapIdObject* pObject);
    virtual void UnregisterMapId(IMapIdObject* pObject);
    // Every actor the object iterator finds in the circle (actor filter, skip
    // flag set) of the faction, or of any faction for 255, goes to the
    // function until it returns true; returns whether one did.
    using TActorFunction = bool (*)(CQObject* pActor, void* pUserData);
    virtual bool ForEachActor(TActorFunction pfnFunction, void* pUserData, const float* pfCentre, float fRadius,
                              uint8_t ucFaction);
    virtual void OnObjectUnlinked(CQObject* /*pObject*/) {}
    // Every map object the object iterator finds in the circle (no class
    // filter, silent objects skipped) of the faction, or of any faction for
    // 255, goes to the function until it returns true; returns whether one
    // did. The largest float as radius reaches the whole map.
    using TObjectFunction = bool (*)(CMapObject* pObject, void* pUserData);
    bool ForEachObjectInRange(TObjectFunction pfnFunction, void* pUserData, const float* pfCentre, float fRadius,
                              uint8_t ucFaction);

    // The scene set-up of a starting map: the water layer, the default
    // textures, the whole terrain scene, faction colours, the fog texture,
    // every object's model under its node again, the sun directions, the
    // decals attached, the detail objects placed anew, the sun and ambient
    // colours, the fog colour, faction 12 on team 12; the device's managed
    // resources evicted when there is a device; then the map is scene-ready.
    // CMap's set-up runs it among its own steps.
    virtual void InitScene();
    bool IsSceneReady() const { return m_bSceneReady; }
    // The selection factory, run first by the scene set-up: the base map
    // makes the base selection object and keeps it in place of any before.
    virtual void CreateSelection();
    CMapSelection* GetSelection() const { return m_upSelection.get(); }
    void SetSelection(std::unique_ptr<CMapSelection> upSelection) { m_upSelection = std::move(upSelection); }
    // The local player's under-attack advisor: display state of this
    // machine, owned by the map and ended with it.
    class CLocalAdvisor
    {
    public:
        virtual ~CLocalAdvisor() = default;
    };
    CLocalAdvisor* GetUnderAttackAdvisor() const { return m_upUnderAttack.get(); }
    // The map's flora, fog and tree batchers, made when its loading ends:
    // every patch's flora objects merge into static batches (FloraBatches.cpp).
    void BatchFlora();
    TFloraBatchers* GetFloraBatchers() const { return m_upFloraBatchers.get(); }
    void SetUnderAttackAdvisor(std::unique_ptr<CLocalAdvisor> upAdvisor) { m_upUnderAttack = std::move(upAdvisor); }
    // Every geometry under "__MapGeometry" whose texturing has a seventh
    // shader map gets the application's terrain volume texture (or its
    // fallback) there; nothing changes while the application has neither.
    void SetTerrainVolumeTexture();

    // Fills this new, empty map from the random-map template (RandomMap/):
    // a square grid of the size, the template's tiles and water, then the
    // placement stages. Always true.
    bool GenerateRandomMap(int iCellsX, int iCellsY, const char* pszTemplate);

    // Grid set-up. CheckGridSize refuses (with a log line) sizes whose cells
    // would lie outside every patch or beyond the patch builder's range:
    // 1 <= P <= 61, 0 < W, H <= 1024, W and H multiples of P.
    static bool CheckGridSize(int iCellsX, int iCellsY, int iPatchSize);
    void SetGridGeometry();
    // Nothing when the heights exist; false when the size is refused.
    bool AllocTerrainArrays(int iPatchSize, int iCellsX, int iCellsY);
    void FreeTerrainArrays(bool bKeepGeometry);
    void BindDefaultTextures();
    void AttachShadowMap();
    // The empty map of a new editor map; false when the terrain set cannot
    // be applied or the size is refused.
    bool CreateNew(int iCellsX, int iCellsY, const char* pszTerrainSet);

    // Lookup records: a new empty record (owned by the map); destroying
    // one empties every bucket and frees it.
    TLookupRecord* CreateLookupRecord();
    static void DestroyLookupRecord(TLookupRecord* pRecord);
    void DestroyLookupRecords();
    size_t GetLookupRecordCount() const { return m_vecLookupRecords.size(); }
    uint32_t GetRenderClient() const { return m_uRenderClient; }

    // Faction slots: index 1 to 12.
    CBaseFaction* GetFaction(uint8_t ucIndex) const;
    void CreateFactions();
    void ResetFactions();
    int CountPlayers() const;

    // Terrain grid queries. Vertex arguments are clamped into the vertex
    // rectangle unless said otherwise.
    int ClampVertexX(int i) const;
    int ClampVertexY(int j) const;
    int VertexIndex(int i, int j) const { return ClampVertexX(i) + ClampVertexY(j) * m_iRowStride; }
    bool IsInsideVertexRect(int i, int j) const
    {
        return i >= m_iVertX0 && i < m_iVertX1 && j >= m_iVertY0 && j < m_iVertY1;
    }
    // The vertex rectangle {x0, y0, x1, y1}, upper bounds exclusive.
    void GetVertexRect(int* piRect) const
    {
        piRect[0] = m_iVertX0;
        piRect[1] = m_iVertY0;
        piRect[2] = m_iVertX1;
        piRect[3] = m_iVertY1;
    }
    float GetVertexHeight(int i, int j, int iKind) const;
    float GetVertexHeightByKind(int i, int j, int iKind) const;
    float GetVertexHeightMin(int i, int j) const;
    float GetVertexHeightLowest(int i, int j) const;
    TFixp GetGroundHeightExact(TFixp x, TFixp y);
    // Vertex inside the vertex rectangle (not clamped).
    Vec3 GetVertexNormalExact(int i, int j);
    // Points whose cell indices lie in [0, W] x [0, H].
    Vec3 GetTerrainNormalExact(TFixp x, TFixp y);
    bool CanComputeVertexNormal(int i, int j) const;
    static uint32_t GetVertexSlopeClass(const Point3& kNormal);
    // Clears both height caches (every height write does).
    void SetVertexHeight(int i, int j, float fHeight);
    TFixp GetAverageVertexHeight(int i, int j) const;
    void UpdatePatchBounds();
    bool IsCliffVertex(int i, int j) const;
    bool IsSmoothVertex(int i, int j) const { return !IsCliffVertex(i, j); }
    uint8_t GetVertexTerrain(int i, int j) const;
    // "water" for a vertex with water, else the "type" of its terrain
    // texture; the null id when the set has no entry for its material.
    CQSID GetVertexSurface(int i, int j) const;
    // Inside the vertex rectangle (no clamping) and water index nonzero.
    bool IsWaterVertex(int i, int j) const;
    float GetVertexWaterLevel(int i, int j) const;
    TFixp GetVertexWaterLevelExact(int i, int j) const;
    void PaintWaterVertex(int i, int j, uint16_t usBasin);
    void PaintWaterRadius(int i, int j, int iRadius);
    // Rectangle (x0, y0, x1, y1), upper bounds exclusive.
    void ValidateVertexFlags(const int* piRect, bool bClearNormals);
    // Creates the heights2 layer, every vertex unset, when it is absent;
    // FreeHeights2Layer removes it. Both clear the height caches.
    float* CreateHeights2Layer();
    void FreeHeights2Layer();
    void ClearHeightCaches();

    // Grid cells (BaseMapCells.cpp). A world point's cell truncates toward
    // zero and clamps into [0, W] x [0, H]; z is ignored. The exact form is
    // the one simulation code uses.
    TGridCell PointToCellExact(TFixp x, TFixp y) const;
    TGridCell PointToCellExact(const Vec3& kPoint) const { return PointToCellExact(kPoint.x, kPoint.y); }
    TGridCell PointToCell(float x, float y) const;
    TGridCell PointToCell(const Point3& kPoint) const { return PointToCell(kPoint.x, kPoint.y); }
    bool IsValidCell(const TGridCell& kCell) const { return IsInsideVertexRect(kCell.x, kCell.y); }
    int CellToIndex(const TGridCell& kCell) const { return CellIndex(kCell.x, kCell.y, m_iRowStride); }
    // The flag word of a valid cell, 0 for any other.
    uint32_t GetCellFlags(const TGridCell& kCell) const;
    // The patch holding the cell (cell / patch size, clamped); null without
    // patches.
    CTerrainPatch* GetPatchOfCell(const TGridCell& kCell) const;
    // Clears (explorable) or sets CELL_NO_EXPLORE and marks the cell's patch
    // fog-dirty; nothing for a cell outside the grid.
    void SetCellExplorable(const TGridCell& kCell, bool bExplorable);
    // Clears (walkable) or sets CELL_BLOCKED, which the navigation mesh
    // build reads, and marks the cell's patch passability overlay stale.
    void SetCellWalkable(const TGridCell& kCell, bool bWalkable);
    // The flag words as the "flags" chunk holds them: four little-endian
    // bytes per cell, GetCellFlagByteCount bytes; null before the grid.
    uint8_t* GetCellFlagBytes() const;
    size_t GetCellFlagByteCount() const;
    // The "exploration" chunk, one byte per cell: the display's and the
    // simulation's explored masks both start from it. False, and nothing
    // changed, when the size is not one byte per cell.
    bool LoadExploration(const uint8_t* pData, size_t uSize);

    // Fog of war (BaseMapFog.cpp). Radii are whole cells, factions 1 to 8;
    // a centre is a cell. These keep what the local display shows: only
    // sight sources of the viewing factions call them.
    void MarkFactionArea(int iRadius, const TGridCell& kCentre, uint8_t ucFaction);
    void AddReveal(int iRadius, const TGridCell& kCentre);
    // Must match an earlier AddReveal; a count already at 0 stays 0 (logged
    // once per map).
    void RemoveReveal(int iRadius, const TGridCell& kCentre);
    void RemoveRevealCell(const TGridCell& kCell);
    // One sight on the cell, as AddReveal gives each cell of a disc.
    void AddRevealCell(const TGridCell& kCell);
    // Unless the cell is unexplorable: slot 1 to 8 explores it in the
    // display mask and in the simulation's mask, and its patch takes a fog
    // refresh.
    void ExploreCell(const TGridCell& kCell, uint8_t ucSlot);
    void ExpireAfterglow(int iRadius, const TGridCell& kCentre);
    // Clears all sight (explored masks stay) and lets the sight sources
    // register again; nothing without the fog arrays.
    void ResetFogOfWar();
    void AddViewingFaction(uint8_t ucFaction);
    uint8_t GetViewingMask() const { return m_ucViewingMask; }
    // The caller follows a change with ResetFogOfWar and BuildFogTexture.
    void SetViewingMask(uint8_t ucMask) { m_ucViewingMask = ucMask; }
    bool HasFogOfWar() const { return m_bFogOfWar; }
    void SetFogOfWar(bool bOn) { m_bFogOfWar = bOn; }
    // Cell rectangle (x0, y0, x1, y1), upper bounds exclusive.
    void MarkPatchesFogDirty(const int* piRect);
    void MarkPatchesAfterglow(const int* piRect);
    static TFogSightHooks& FogSightHooks();
    int GetRevealUnderflows() const { return m_iRevealUnderflows; }

    // The simulation's explored mask (BaseMapExploration.cpp): bit f - 1
    // per cell, the same disc and CELL_NO_EXPLORE rules as MarkFactionArea,
    // marked for every faction by lockstep code. It never depends on the
    // viewing factions of this machine.
    void MarkSimExplored(int iRadius, const TGridCell& kCentre, uint8_t ucFaction);
    // False for a cell outside the grid or a faction outside 1 to 8.
    bool IsSimExplored(const TGridCell& kCell, uint8_t ucFaction) const;
    uint8_t* GetSimExploration() const { return m_pucSimExploration; }

    // The fog display (BaseMapFogDisplay.cpp): per-machine values that no
    // lockstep code reads. 0 in sight, about 0.5 explored, 1 unexplored.
    void BuildFogTexture();
    void DecayFog(float fTime);
    void UpdateFogDisplay(float fTime);
    // Per rendered frame: DecayFog, then UpdateFogDisplay.
    void UpdateFrame(float fTime);
    // The frame's drawing work (BaseMapFrameDraw.cpp): the fog depth, the
    // water animation, the map's own node updates, then the fog of war's
    // steps.
    void UpdateFrame(NiCamera* pkCamera, float fTime);
    void UpdateFog(float fTime, NiCamera* pkCamera);
    void UpdateWaterAnimation(float fTime);
    // With the application's shadows on: the shadow map follows the camera
    // and is rendered.
    void UpdateShadowMap(NiCamera* pkCamera, float fTime);
    // The reflections of the basins the camera sees (none with the map's
    // switch off, the setting "reflections" other than 1, or no basin
    // past 0); the count rendered.
    int RenderWaterReflections(NiCamera* pkCamera, float fTime);
    // The count of the last RenderWaterReflections of any map.
    static int GetRenderedReflectionCount();
    // Every basin's reflection once with the map's switch off (which clears
    // its target), stamped a second before fTime so the next pass redraws it.
    void RefreshWaterReflections(NiCamera* pkCamera, float fTime);
    // Water and sea shaders to or from their "SimpleWater" variant; the
    // former name is kept in the geometry's "org_shader".
    void SetSimpleWaterShaders(bool bOn);
    // The reflection pass adds the seen water's rectangle to the camera as a
    // wireframe screen polygon.
    void SetReflectionRectDebug(bool bOn) { m_bReflectionRectDebug = bOn; }
    bool GetReflectionRectDebug() const { return m_bReflectionRectDebug; }
    // Minimum x, maximum x, maximum y, minimum y of the seen water, in
    // viewport fractions.
    const float* GetReflectionRect() const { return m_afReflectionRect; }
    float GetFogAt(float x, float y) const;
    float GetFogAtExact(TFixp x, TFixp y) const;
    float GetFogDecayStamp() const { return m_fFogDecayStamp; }
    float GetFogDisplayStamp() const { return m_fFogDisplayStamp; }

    // Ray picking switches: the debug geometry of the map's picks and
    // terrain hits, and its sink (MapRayPickDraw.cpp; null while both are
    // off).
    void SetPickDebug(bool bPicking, bool bTerrainHit);
    bool IsPickDebugOn() const { return m_bDebugPicking; }
    bool IsTerrainHitDebugOn() const { return m_bDebugTerrainHit; }
    IMapPickDebug* GetPickDebug() const { return m_pPickDebug; }

    // Float queries (hardware floats, BaseMapRender.cpp).
    float GetTerrainHeight(float x, float y);
    Point3 GetVertexNormal(int i, int j);
    Point3 GetTerrainNormal(float x, float y);

    // Grid geometry.
    int GetCellsX() const { return m_iCellsX; }
    int GetCellsY() const { return m_iCellsY; }
    int GetPatchSize() const { return m_iPatchSize; }
    int GetPatchesX() const { return m_iPatchesX; }
    int GetPatchesY() const { return m_iPatchesY; }
    int GetRowStride() const { return m_iRowStride; }
    int GetVertexCount() const { return (m_iCellsX + 1) * (m_iCellsY + 1); }
    float GetWorldWidth() const { return m_fWorldWidth; }
    float GetWorldHeight() const { return m_fWorldHeight; }
    TFixp GetWorldWidthExact() const { return m_xWorldWidth; }
    TFixp GetWorldHeightExact() const { return m_xWorldHeight; }
    const FloatRect& GetWorldRect() const { return m_kWorldRect; }
    float GetPatchWorldSize() const { return m_fPatchWorldSize; }
    int GetPatchWorldSizeInt() const { return m_iPatchWorldSize; }
    void GetPatchRect(int* piRect) const;
    float GetMinHeight() const { return m_fMinHeight; }
    float GetMaxHeight() const { return m_fMaxHeight; }

    // Patches, index px + py x PW.
    int GetPatchCount() const { return static_cast<int>(m_vecPatches.size()); }
    CTerrainPatch* GetPatch(int iIndex) const;
    CTerrainPatch* GetPatchAt(int iPatchX, int iPatchY) const;
    // The visible-patch list returned last (null before the first query).
    const std::vector<int>* GetVisiblePatches() const { return m_pVisiblePatches; }
    void SetVisiblePatches(const std::vector<int>* pList) { m_pVisiblePatches = pList; }
    // The patches whose objects' bound the camera sees, from the cache of
    // the last five cameras; the list becomes the one returned last.
    const std::vector<int>& GetVisiblePatches(NiCamera* pkCamera);
    CVisiblePatchCache& GetVisiblePatchCache() { return m_kVisibleCache; }

    // The fog-of-war texture (BaseMapFogTexture.cpp): W x H texels of A8,
    // 255 in sight, 0 fogged. Creation keeps the old texture when the device
    // refuses; the updates rewrite the texels of the visible patches whose
    // fog changed, or of a cell rectangle (x0, y0, x1, y1, upper bounds
    // exclusive).
    void CreateFogTexture();
    void UpdateFogTexture();
    void UpdateFogTextureRect(const int* piRect);
    NiTexture* GetFogTexture() const { return m_spFogTexture; }
    // The shadow pass's light view-projection and trapezoid transform
    // (row-major 4 x 4 each), kept until the next pass.
    void SetShadowMatrices(const float afViewProjection[16], const float afTrapezoid[16])
    {
        memcpy(m_afShadowViewProj, afViewProjection, sizeof(m_afShadowViewProj));
        memcpy(m_afShadowTexTransform, afTrapezoid, sizeof(m_afShadowTexTransform));
    }
    const float* GetShadowViewProjection() const { return &m_afShadowViewProj[0][0]; }
    const float* GetShadowTrapezoid() const { return &m_afShadowTexTransform[0][0]; }
    // Writes the texels of the range, row j at pBits + (j - y0) x pitch:
    // 255 while the fog of war is not shown, else (1 - fog) x 255 at the
    // texel's centre on the map.
    void FillFogTexels(uint8_t* pBits, int iPitch, const TFogTexelRect& kTexels, int iTexWidth, int iTexHeight) const;

    // Per-vertex layers; null before AllocTerrainArrays.
    float* GetHeights() const { return m_pfHeights; }
    float* GetHeights2() const { return m_pfHeights2; }
    float* GetCornerLayer(int iLayer) const { return m_apfCorners[iLayer]; }
    uint16_t* GetWaterLayer() const { return m_pusWater; }
    uint8_t* GetTerrains() const { return m_pucTerrains; }
    uint32_t* GetFlags() const { return m_puFlags; }
    uint16_t* GetCliffCodes() const { return m_pusCliffCodes; }
    int8_t* GetNormals() const { return m_pcNormals; }
    uint8_t* GetExploration() const { return m_pucExploration; }
    uint16_t* GetRevealCounts() const { return m_pusRevealCounts; }
    uint8_t* GetLastSeen() const { return m_pucLastSeen; }
    uint8_t* GetFogDisplay() const { return m_pucFogDisplay; }
    uint8_t* GetLighting() const { return m_pucLighting; }
    uint8_t* GetOrientation() const { return m_pucOrientation; }

    std::vector<CWaterBasin*, CQSTLAllocator<CWaterBasin*>>& GetWaterBasins() { return m_vecWaterBasins; }
    // The light-effect node whose affected nodes are the patches' water
    // roots: the patches linked so far and every later one receive it (null
    // detaches them).
    void SetWaterLightEffect(NiDynamicEffect* pEffect);
    NiDynamicEffect* GetWaterLightEffect() const { return m_spWaterLightEffect; }
    NiNode* GetSceneRoot(ESceneRoot eRoot) const;
    void SetSceneRoot(ESceneRoot eRoot, NiNode* pNode);
    IMapIdObject* FindMapId(int32_t iId) const;
    int GetMapIdCount() const { return static_cast<int>(m_mapIds.size()); }
    int32_t GetLastMapId() const { return m_iLastMapId; }
    void SetLastMapId(int32_t iId) { m_iLastMapId = iId; }
    PerlinNoise* GetNoise() const { return m_pNoise; }
    // Handle tables: 0 the synchronised objects, 1 the silent ones (dead
    // actors among them, so still the same on every machine), 2 the local
    // objects that presentation makes on each machine for itself.
    enum : uint32_t
    {
        LOCAL_OBJECT_TABLE = 2,
        OBJECT_ID_TABLES = 3,
    };
    CQObjectIDTable* GetObjectIdTable(int iIndex) const { return m_apObjectIds[iIndex]; }
    bool IsTearingDown() const { return m_bTearingDown; }
    // The pictures of the minimap, made with the map and released with it.
    CMinimap* GetMinimap() const { return m_pMinimap; }
    // The map objects on screen, the newest first.
    using TVisualList = std::list<CMapObject*, CQSTLAllocator<CMapObject*>>;
    TVisualList& GetVisualList() { return m_lstVisual; }
    // While the first flag is set and the second clear, a placed object
    // keeps its height and its offset takes the difference to the ground.
    bool GetKeepPlacement() const { return m_bKeepPlacement; }
    bool IsKeepingHeights() const { return m_bKeepPlacement && !m_bKeepPlacementBlocked; }
    void SetKeepPlacement(bool bKeep, bool bBlocked)
    {
        m_bKeepPlacement = bKeep;
        m_bKeepPlacementBlocked = bBlocked;
    }
    // The shards the players gathered on this map.
    int32_t GetAcquiredShards() const { return m_iAcquiredShards; }
    const CQStringW& GetMapName() const { return m_strMapName; }
    const CQString& GetSkySetName() const { return m_strSkySet; }
    const CQString& GetTerrainSetName() const { return m_strTerrainSet; }
    int GetTerrainSetKind() const { return m_iTerrainSetKind; }
    bool GetReflections() const { return m_bReflections; }
    // Whether models near the camera take their "_HO" variants.
    bool GetNearDetail() const { return m_bNearDetail; }
    void SetNearDetail(bool bOn) { m_bNearDetail = bOn; }
    void SetReflections(bool bOn) { m_bReflections = bOn; }
    float GetBrightness() const { return m_fBrightness; }
    float GetBrightnessUnit() const { return m_fBrightnessUnit; }
    float GetWindPower() const { return m_fWindPower; }
    // The weather's lightning flash, read by the lightning post passes.
    float GetLightningIntensity() const { return m_fLightningIntensity; }
    float GetLightningPhase() const { return m_fLightningPhase; }
    void SetLightning(float fIntensity, float fPhase)
    {
        m_fLightningIntensity = fIntensity;
        m_fLightningPhase = fPhase;
    }
    const Point3& GetSunDirection() const { return m_kSunDirection; }
    const Point3& GetSunDirectionUnit() const { return m_kSunDirectionUnit; }
    const color& GetColorFog() const { return m_kColorFog; }
    const color& GetColorSun() const { return m_kColorSun; }
    const color& GetColorSunUnit() const { return m_kColorSunUnit; }
    const color& GetColorAmbient() const { return m_kColorAmbient; }
    const color& GetColorAmbientUnit() const { return m_kColorAmbientUnit; }
    const FLOAT3& GetShadowAngles() const { return m_kShadowAngles; }
    const float* GetCameraAnchor() const { return m_afCameraAnchor; }

    // The process-wide record of the class "Actor" (null when none is
    // registered), looked up by each map's construction.
    static const TClassRecord* GetActorRecord();
    static TShadowMapHooks& ShadowMapHooks();

    using TFactionVector = std::vector<CBaseFaction*, CQSTLAllocator<CBaseFaction*>>;
    TFactionVector& GetFactionVector() { return m_vecFactions; }

    // ---------------------------------------------------------- map file
    // The map file's load and save (BaseMapFile.cpp). A refused file
    // leaves the map without grid arrays and the application's state as it
    // was; the map is then to be discarded.
    bool LoadVars(CQVarObject& kSource) override { return Load(kSource); }
    bool SaveVars(CQVarObject& kTarget) override { return Save(kTarget); }
    virtual bool Load(CQVarObject& kSource);
    virtual bool Save(CQVarObject& kTarget);
    // False when the side file is missing or refused (the list unchanged).
    bool LoadSideFile();
    bool WriteSideFile();
    bool GetChunk(const char* pszName, void** ppBuffer, uint32_t* puSize, size_t uCapacity = 0) const
    {
        return m_kChunks.GetChunk(pszName, ppBuffer, puSize, uCapacity);
    }
    void AddChunk(const char* pszName, const void* pData, uint32_t uSize) { m_kChunks.Add(pszName, pData, uSize); }
    void ClearChunks() { m_kChunks.Clear(); }
    const ChunkList& GetChunks() const { return m_kChunks; }
    int GetGridStep() const { return m_iGridStep; }
    bool IsBaseMap() const { return m_bBaseMap; }
    // A water mask marked vertices of both teams' start zones.
    bool HasStartZones() const { return m_bStartZones; }
    void SetStartZones(bool bOn) { m_bStartZones = bOn; }
    // The last water mask applied (counted).
    NiPixelData* GetWaterMask() const { return m_spWaterMask; }
    void SetWaterMask(NiPixelData* pMask);
    // While set, the game start deals the starting positions out at random.
    bool GetStartShuffle() const { return m_bStartShuffle; }
    void SetStartShuffle(bool bOn) { m_bStartShuffle = bOn; }
    float GetDetailDensity() const { return m_fDetailDensity; }
    int32_t GetDecalCount() const { return m_iDecalCount; }
    const CQString& GetTreeSetName() const { return m_strTreeSet; }
    CQSID GetKind() const { return m_sidKind; }
    // The map editor's mode: placed lights show their reach.
    bool IsEditorMode() const { return m_bEditorMode; }
    void SetEditorMode(bool bOn) { m_bEditorMode = bOn; }
    // The boss the interface shows, kept by handle: null once the object is
    // gone. The map's boss flag is set while the map itself ends the boss
    // fight, so that a dying boss posts no "BOSS_END".
    CMapObject* GetBoss() const;
    void SetBoss(CMapObject* pBoss);
    bool GetBossFlag() const { return m_bBossFlag; }
    void SetBossFlag(bool bOn) { m_bBossFlag = bOn; }
    // The production counter: a new queue entry takes its value as serial
    // and the counter moves on. It starts at 1, so that serial 0 names no
    // entry, and wraps back to 1.
    int TakeProductionSerial()
    {
        const int iSerial = m_iProductionCounter;
        m_iProductionCounter = iSerial == 0x7FFFFFFF ? 1 : iSerial + 1;
        return iSerial;
    }
    int GetProductionCounter() const { return m_iProductionCounter; }
    // The charge mode, off for a new map; while it is off no unit is a
    // charge target and no action-sequence window opens.
    bool GetChargeMode() const { return m_bChargeMode; }
    void SetChargeMode(bool bOn) { m_bChargeMode = bOn; }
    // The handles of the actors that carry an action sequence, in the order
    // they joined; the key input offers the sequence keys to them.
    std::vector<uint32_t>& GetSequenceActors() { return m_aSequenceActors; }
    // The map objects read from the file (counted), in file order; the
    // random map's tiles add theirs.
    void AdoptFileObject(CMapObject* pObject);
    // An ending object leaves the list: its end deletes it whatever its
    // count, so the map's own end must not touch it again.
    void ForgetFileObject(CMapObject* pObject);
    void SetKind(CQSID sidKind);
    void SetDecalCount(int32_t iCount) { m_iDecalCount = iCount; }
    const std::vector<CMapObject*, CQSTLAllocator<CMapObject*>>& GetFileObjects() const { return m_vecFileObjects; }

    // ---------------------------------------------- terrain set, environment
    // BaseMapEnvironment.cpp.
    bool BindTerrainSet(CQVarObject& kSource);
    bool ReadEnvironment(CQVarObject& kSource, bool bCopyExtras);
    void WriteEnvironment(CQVarObject& kTarget);

    // Named properties with their side effects (BaseMapVars.cpp): the
    // environment members answer and take their names; every other name is
    // the map's own variables (falling back to the class defaults on read).
    bool GetVar(CQSID sidName, CQVariant& out) override;
    bool SetVar(CQSID sidName, const CQVariant& in) override;
    // ------------------------------------------------------- lighting
    // BaseMapEnvironment.cpp, BaseMapLighting.cpp. The sun direction of
    // light set 0 (world) or 1 (units) from the frame environment's altitude
    // and azimuth in degrees; set 0 also turns the application's sun light.
    void ComputeLightDirection(int iSet);
    float GetSunAltitude(int iSet) const { return m_kFrame.SunAltitude(iSet & 1); }
    float GetSunAzimuth(int iSet) const { return m_kFrame.SunAzimuth(iSet & 1); }
    // The map variable "sun_altitude" (the set-0 direction follows).
    void SetSunAltitude(float fDegrees);
    // Stores the fog colour and gives it, each component at most 1, to the
    // fog property of the map's root, the background colour and the scene
    // fog; without the fog property only the colour is stored.
    void ApplyFogColor(const color& kColor);
    // "color_sun" into the application's sun light, then RefreshAllObjects.
    void ApplySunColor();
    // Makes the set active and writes "cSunColor", "cAmbientLight",
    // "cSunSpecColor", "vSunDirection" and "fBrightness"; without force
    // nothing when the set is already active.
    void ApplyLightingPreset(bool bForce, int iSet);
    int GetActiveLightSet() const { return m_iActiveLightSet; }
    // White scaled by the vertex's lighting byte / 255; the vertex must lie
    // inside the grid (it is not clamped).
    Point3 GetVertexLight(int i, int j) const;
    // The light of the grid vertex nearest the point.
    Point3 GetLightAtPoint(float x, float y) const;
    // Every map object, hidden ones included, recomputes its lighting from
    // the terrain (through the installed hook).
    void RefreshAllObjects();
    // The map objects' ambient-occlusion update; none until their code
    // installs it.
    using TObjectLightingHook = void (*)(CMapObject* pObject);
    static TObjectLightingHook& ObjectLightingHook();

    // ---------------------------------------- terrain lighting bake
    // The lighting bytes and, with volume levels, the volume texture, then
    // the objects and detail objects refreshed: the map's looks bake them
    // (TerrainLightingBake.cpp), nothing without them.
    void BakeTerrainLighting();
    // Adds fWeight to the light sum (and the volume levels) of every vertex
    // that light travelling along kDirection reaches. pfVolume holds
    // GetVolumeLevels() floats per vertex, or is null.
    void SweepLightDirection(const Point3& kDirection, float fWeight, float* pfLight, float* pfVolume);
    // False when no texture could be made (the host then drops its own).
    bool CreateVolumeTexture(const float* pfVolume);
    uint8_t GetVolumeLevels() const { return m_ucVolumeLevels; }
    void SetVolumeLevels(uint8_t ucLevels) { m_ucVolumeLevels = ucLevels; }

    // ------------------------------------ environment blending, sky set
    // BaseMapEnvChangers.cpp. Recomputes the frame environment; no camera
    // gives the map's own values.
    void ApplyEnvironmentChangers(NiCamera* pkCamera);
    const TFrameEnvironment& GetFrameEnvironment() const { return m_kFrame; }
    float GetFieldOfView() const { return m_kFrame.m_afValues[TFrameEnvironment::FOV]; }
    // Appends the changer (not owned) and adds its object to the map's
    // objects.
    void RegisterEnvChanger(IEnvChanger* pChanger);
    // Takes the changer out of the list (and clears it as forced changer).
    void UnregisterEnvChanger(IEnvChanger* pChanger);
    IEnvChanger* FindEnvChanger(CQSID sidName) const;
    IEnvChanger* GetForcedEnvChanger() const { return m_pForcedEnvChanger; }
    size_t GetEnvChangerCount() const { return m_vecEnvChangers.size(); }
    IEnvChanger* GetEnvChanger(size_t i) const { return i < m_vecEnvChangers.size() ? m_vecEnvChangers[i] : nullptr; }
    // With an id the changer of that name becomes the forced one and the
    // sky box loads the set of that name; id 0 clears both.
    void SelectSkyPreset(CQSID sidName);
    void ClearSky();
    // Releases the application's sky box, takes the name and gives the
    // application a new sky box for it.
    virtual void SetSkySet(const char* pszName);
    // The application's sky box, released and freed when it is this map's.
    void ReleaseOwnSkyBox();

    // Faction colour quads of occluded units (BaseMapOcclusion.cpp).
    void SetupFactionColors();
    void ResetOcclusionSwitches();
    void ApplyOcclusionSwitches();
    // The batch accumulator's mark: faction 1 to 12 drew an occluded unit.
    void SetOcclusionSwitch(int iFaction);
    NiNode* GetOcclusionNode() const { return m_spOcclusionNode; }
    // A faction's colour (red, green, blue); white until the factions'
    // code installs it.
    using TFactionColorHook = void (*)(CBaseFaction* pFaction, float afColor[3]);
    static TFactionColorHook& FactionColorHook();
    void UpdatePassabilityOverlays();

    // Bends every geometry under the model root along the terrain
    // (BaseMapConform.cpp): each vertex's z becomes the ground height under
    // its world position plus its original z ("orig_z", kept on the
    // geometry, which gets data of its own) minus the object's z truncated
    // to a whole number.
    void ConformToTerrain(NiAVObject* pkModelRoot, float fObjectZ);

    // ------------------------------------------ detail lists and decals
    // BaseMapDetails.cpp. The kind key of LoadObjects is not used.
    virtual bool LoadObjects(CQVarObject& kSource, const char* pszListKey, const char* pszKind);
    virtual bool ImportObjects(CQVarObject& kTarget, const char* pszListKey, const char* pszKind);
    const TDetailSetList& GetDetailSets() const { return m_vecDetailSets; }
    TDetailSet* FindDetailSet(CQSID sidListKey);
    // The set of the key, made (sized to the patch grid) when absent.
    TDetailSet& ObtainDetailSet(CQSID sidListKey);
    // The random map's snapping step for one detail entry (the entry at
    // uIndex of the group, which the step may remove); false stops the
    // walk. Until the random-map code installs it, none is installed.
    using TDetailSnapStep = bool (*)(BaseMap& kMap, CQSID sidDefinition, TDetailGroup& kGroup, size_t uIndex,
                                     void* pUser);
    static TDetailSnapStep& DetailSnapStep();
    // Every detail entry with x0 <= x <= x1 and y0 <= y <= y1 of the set of
    // the list key (every set for the null id), buckets columns outer, to
    // the snapping step; false as soon as the step returns false (or when
    // none is installed and an entry is met).
    bool SnapDetailsInRect(TFixp x0, TFixp y0, TFixp x1, TFixp y1, CQSID sidListKey, void* pUser);
    // BaseMapDetailObjects.cpp: every detail entry becomes a map object of
    // its group's definition for faction 0, patch by patch (columns outer),
    // and leaves its list; each patch's new objects go to
    // CollectNodeObjects. Entries whose creation is refused stay listed.
    virtual void CreateDetailObjects();
    // The random map's scattering of artifacts over the map, through the
    // step the random-map code installs (none until then).
    virtual void ScatterArtifacts();
    using TArtifactScatter = void (*)(BaseMap& kMap);
    static TArtifactScatter& ArtifactScatterStep();
    // The artifact definitions the scattering chooses from: none here.
    virtual void CollectArtifactDefinitions(std::vector<CQSID, CQSTLAllocator<CQSID>>& /*vecOut*/) {}
    // Registration numbers the decal (its order) and appends it (counted).
    void RegisterDecal(CDecal* pDecal);
    void RemoveDecal(CDecal* pDecal);
    using TDecalVector = std::vector<CDecal*, CQSTLAllocator<CDecal*>>;
    const TDecalVector& GetDecals() const { return m_vecDecals; }
    TDecalVector CollectSaveableDecals() const;
    // Shows or hides the decals at the end of the list while their layer is
    // TOP_DECAL_LAYER or more; the first of a lower layer stops the walk.
    enum : int32_t { TOP_DECAL_LAYER = 255 };
    void ShowTopLayerDecals(bool bShow);
    // Each decal whose definition names a shader takes that shader, with
    // "_Shadow" while shadows are on (shader map 1 then on the shadow
    // depth texture, else cleared) and "_Tint" when its geometry carries
    // "cWaterTint".
    void RefreshDecalShaders();
    // Composites: the reader always answers true; the placement answers true
    // with nothing placed when the name is refused or the file does not read.
    virtual bool ReadComposite(CQVarObject& kIni, TComposite& rkComposite);
    // The construction sites' name for the same reader.
    bool ReadCompositeDescription(CQVarObject& kIni, TComposite& rkComposite)
    {
        return ReadComposite(kIni, rkComposite);
    }
    // Reads "data/db/Composite/<name>.ini"; false when the name is not a
    // file title or the file does not read.
    bool LoadComposite(const char* pszName, TComposite& rkComposite);
    virtual bool PlaceComposite(const char* pszName, uint8_t ucFaction, TFixp x, TFixp y, TFixp z);
    // The map objects' creation at a point for a faction; null when refused
    // (nothing is made until the world objects bring it).
    virtual CMapObject* CreateMapObject(CQSID /*sidDefinition*/, const Vec3& /*kPos*/, uint8_t /*ucFaction*/)
    {
        return nullptr;
    }

    // ------------------------------ spawning, named things, object sounds
    // BaseMapSpawn.cpp; objects and effects come from IMapWorld.
    CQObject* SpawnObject(CMapObject* pCreator, const Vec3& kPos, CQSID sidDefinition, CMapObject* pTarget,
                          int32_t iValue);
    // Keys are definition ids, values counts (1 when not an integer); the
    // number created.
    int SpawnList(CQVarObject& kList, const Vec3& kPos, uint8_t ucFaction, std::vector<CQObject*>* pOut);
    // "self", "target" or a name of the named-object table; 0 when unknown.
    int32_t ResolveObjectRef(const char* pszWord, int32_t iObjectId);
    // The first name of the table with that number, else empty.
    std::string GetObjectName(int32_t iNumber) const;
    CMissionArea* FindMissionArea(const char* pszName) const;
    CBehaviorPath* FindBehaviorPath(const char* pszName) const;
    CNamedGroup* FindNamedGroup(const char* pszName) const;
    bool AddToNamedGroup(bool bCreate, CMapObject* pObject, const char* pszName);
    void RemoveFromNamedGroup(CMapObject* pObject, const char* pszName);
    std::vector<std::string> GetGroupsOfObject(int32_t iObjectId) const;
    CMapNamedThings& GetNamedThings();
    // A draw of the map's generator; with the random log on in play mode 1
    // it first writes "[%.2f] RANDOM: %s(%d)" to the "NET" channel.
    uint32_t GetRandom(const char* pszTag, int iLine);
    // The generator itself for a site that draws many numbers (a noise
    // table): the tag is logged once, as by GetRandom, and nothing is drawn.
    CQRandom* BindRandom(const char* pszTag, int iLine);
    static void SetRandomLog(bool bOn, int iPlayMode);
    virtual void RefreshObjectSounds();
    virtual bool AddObjectSound(CMapObject* pObject, const char* pszFile, int32_t iParam);
    virtual void RemoveObjectSound(CMapObject* pObject, const char* pszFile);
    virtual void OnObjectSoundStopped(NiAudioSource* pSource);

    // -------------------------------------------------- navigation mesh
    // BaseMapNavMesh.cpp.
    void BuildNavMesh(bool bCutObjects);
    bool RemoveNavIslands();
    void ShowNavMeshDebug(bool bOn);
    void MarkNavPolyUnder(const Vec3& kPos);
    IMapNavMesh* GetNavMesh() const { return m_spNavMesh.get(); }
    NiNode* GetNavMeshDisplay() const { return m_spNavMeshDisplay; }
    // The overlay render list: scene roots drawn over the map (placement
    // previews, shown safe areas), children of one node made on first use.
    // A root is in the list exactly when it has that node as parent.
    void AddOverlayRoot(NiAVObject* pRoot);
    void RemoveOverlayRoot(NiAVObject* pRoot);
    NiNode* GetOverlayNode();
    // The free-place search's record of its last call (Collisions/).
    TFreePlaceCache& GetFreePlaceCache() { return m_kFreePlaceCache; }

    // ------------------------------------------------ cliff corner layers
    // CliffLayers.cpp. Rectangles are vertex rectangles (x0, y0, x1, y1),
    // upper bounds exclusive. Render data: hardware floats, fixed order.
    void RebuildCliffs(const int* piRect);
    // ORs corner layer k's connection code into the vertex's cliff codes.
    void SetCliffConnection(int i, int j, int iLayer);
    // The neighbour named by corner layer k's code (the vertex for code 0).
    TGridCell GetCliffConnection(int i, int j, int iLayer) const;
    float GetAverageNearbyHeight(int i, int j, float fReference) const;

    // ------------------------------------------------ splat keys
    // TerrainMaterials.cpp. Iterators: start with 0, 0 ends.
    uint32_t GetNextSplatKey(int iPatchX, int iPatchY, uint32_t uPrevious);
    uint16_t GetNextPatchWater(int iPatchX, int iPatchY, uint16_t usPrevious) const;
    // Slope class 0, 0x20 or 0x40; any other leaves the outputs alone.
    static void GetSplatTangentFrame(uint32_t uSlopeClass, const Point3& kNormal, Point3& kTangent,
                                     Point3& kBitangent);

    // ------------------------------------------------ patch geometry
    // BaseMapPatchGeometry.cpp; one patch at a time (the builder's storage
    // is shared). Vertex rectangles (x0, y0, x1, y1), upper bounds exclusive.
    // Clears the patch first unless bKeep; the last value is not used.
    void BuildPatchGeometry(int iPatchX, int iPatchY, bool bKeep, int32_t iUnused);
    void ClearPatchGeometry(int iPatchX, int iPatchY);
    void BuildPatchTerrain(int iPatchX, int iPatchY, bool bKeep, const TPatchDecalRecord* pDecals);
    // Walls along the map's outer edges of a border patch, down to -2000.
    void BuildPatchWalls(int iPatchX, int iPatchY);
    void BuildMapWall(int iPatchX, int iPatchY, int x, int y, int dx, int dy, int n);
    // Key -1 dresses the outline shape.
    void SetupTerrainSplat(NiTriShape* pShape, int64_t iKey);
    void SetupTerrainCliff(NiTriShape* pShape, uint16_t usBasin);
    void CreateTerrainProperties();
    void ApplyTerrainShaders();
    // Allocation, cliffs, patch links and positions, every patch built (kept
    // unless bRebuild), the terrain properties and shaders.
    void RebuildTerrainScene(bool bRebuild);
    // The refresh after a height edit: flags, cliffs, then through the map's
    // looks the patches' nodes and geometry and the decals over the
    // rectangle.
    void RefreshTerrainRect(const int* piRect, int32_t iValue);
    // ------------------------------------------------ water
    // WaterShoreField.cpp, WaterSurface.cpp. The basin's shore and direction
    // arrays over its bounds, built anew; the bounds' vertex count.
    int BuildShoreField(uint16_t usBasin);
    // The basin's surface shape over the patch, under its "__WaterRoot".
    void BuildWaterSurface(int iPatchX, int iPatchY, uint16_t usBasin);
    void SetupWaterSplat(NiTriShape* pShape, uint16_t usBasin);
    // The basin's colours, level and depths as extra data of the object;
    // nothing for an empty basin entry.
    void ApplyWaterBasinParams(NiAVObject* pObject, uint16_t usBasin);
    // The two foam textures of the shore waves; empty until set.
    NiTexture* GetRisingFoamTexture() const { return m_spRisingFoam; }
    NiTexture* GetRecedingFoamTexture() const { return m_spRecedingFoam; }
    void SetFoamTextures(NiTexture* pRising, NiTexture* pReceding);
    // Splat vertices in the rectangle show (texture set 1, v) their stored
    // opacity, or 0 under a masking decal of the list.
    void MaskSplatsUnderDecals(const int* piRect, const TDecalVector* pDecals);

protected:
    // Sun altitude 45 and azimuth 0 for both sets, field of view 60.
    static TFrameEnvironment InitialFrameEnvironment();
    // Brings the faction vector to twelve slots.
    void ResizeFactionSlots();
    void ReadClassDefaults();
    void CreateSceneRoots();

    std::vector<TLookupRecord*> m_vecLookupRecords;
    bool m_bBaseMap = false;

    // Grid geometry (SetGridGeometry).
    int m_iCellsX = 0;
    int m_iCellsY = 0;
    int m_iPatchesX = 0;
    int m_iPatchesY = 0;
    int m_iVertX0 = 0, m_iVertY0 = 0, m_iVertX1 = 0, m_iVertY1 = 0;
    int m_iPatchX0 = 0, m_iPatchY0 = 0, m_iPatchX1 = 0, m_iPatchY1 = 0;
    int m_iPatchSize = 0;
    float m_fWorldWidth = 0.0f;
    float m_fWorldHeight = 0.0f;
    TFixp m_xWorldWidth{};
    TFixp m_xWorldHeight{};
    FloatRect m_kWorldRect{};
    TFixp m_axWorldRect[4] = {};
    float m_fPatchWorldSize = 0.0f;
    int m_iPatchWorldSize = 0;
    int m_iRowStride = 0;
    float m_fMinHeight = 1000000.0f;
    float m_fMaxHeight = -1000000.0f;
    uint8_t m_ucVolumeLevels = 16;

    std::vector<CTerrainPatch*, CQSTLAllocator<CTerrainPatch*>> m_vecPatches;
    const std::vector<int>* m_pVisiblePatches = nullptr;
    CVisiblePatchCache m_kVisibleCache;
    RefPtr<NiTexture> m_spFogTexture;
    int m_aiFogDirtyRect[4] = {0, 0, -1, -1};
    float m_afReflectionRect[4] = {0.0f, 0.0f, 0.0f, 0.0f};

    // Per-vertex layers, (W + 1) x (H + 1) entries each.
    float* m_pfHeights = nullptr;
    float* m_pfHeights2 = nullptr;
    float* m_apfCorners[4] = {};
    uint16_t* m_pusWater = nullptr;
    uint8_t* m_pucTerrains = nullptr;
    uint32_t* m_puFlags = nullptr;
    uint16_t* m_pusCliffCodes = nullptr;
    int8_t* m_pcNormals = nullptr;
    uint8_t* m_pucExploration = nullptr;
    uint16_t* m_pusRevealCounts = nullptr;
    uint8_t* m_pucSimExploration = nullptr;
    uint8_t* m_pucLastSeen = nullptr;
    uint8_t* m_pucFogDisplay = nullptr;
    uint8_t* m_pucLighting = nullptr;
    uint8_t* m_pucOrientation = nullptr;

    // The one-entry caches: a point with x below 0 is never served.
    float m_fRenderCacheX = -1.0f;
    float m_fRenderCacheY = -1.0f;
    float m_fRenderCacheHeight = 0.0f;
    TFixp m_xExactCacheX{};
    TFixp m_xExactCacheY{};
    TFixp m_xExactCacheHeight{};

    float m_afCameraAnchor[3] = {-1000.0f, -1000.0f, -12345679.0f};
    uint8_t m_ucViewingMask = 0;
    bool m_bFogOfWar = false;
    float m_fFogDecayStamp = -1.0f;
    float m_fFogDisplayStamp = -1.0f;
    int m_iRevealUnderflows = 0;
    // The display passes' two buffers, kept between frames.
    std::vector<uint8_t, CQSTLAllocator<uint8_t>> m_vecFogTarget;
    std::vector<uint8_t, CQSTLAllocator<uint8_t>> m_vecFogBlur;
    PerlinNoise* m_pNoise = nullptr;
    bool m_bStartZones = false;
    RefPtr<NiPixelData> m_spWaterMask;
    bool m_bStartShuffle = true;
    bool m_bNearDetail = true;
    uint8_t m_ucPauseCount = 0;

    color m_kColorFog;
    color m_kColorSun;
    color m_kColorSunUnit;
    color m_kColorAmbient;
    color m_kColorAmbientUnit;

    RefPtr<NiNode> m_aspRoots[ROOT_COUNT];
    uint32_t m_uRenderClient = 0;

    TFactionVector m_vecFactions;

    // Keyed by id, so teardown and every walk follow the ids.
    std::map<int32_t, IMapIdObject*, std::less<int32_t>, CQSTLAllocator<std::pair<const int32_t, IMapIdObject*>>>
        m_mapIds;
    int32_t m_iLastMapId = 0;

    CQStringW m_strMapName;
    CQSID m_sidKind;
    uint32_t m_uBoss = 0;
    bool m_bBossFlag = false;
    int m_iProductionCounter = 1;
    bool m_bChargeMode = false;
    std::vector<uint32_t> m_aSequenceActors;
    CQString m_strSkySet;
    CQString m_strTerrainSet;
    int m_iTerrainSetKind = 1;
    CQString m_strTreeSet;

    CQMTRandom* m_pRandom = nullptr;
    CQRandom* m_pRuntimeRandom = nullptr;
    CMinimap* m_pMinimap = nullptr;   // one reference

    std::vector<CWaterBasin*, CQSTLAllocator<CWaterBasin*>> m_vecWaterBasins;

    FLOAT3 m_kShadowAngles;
    Point3 m_kSunDirection;
    Point3 m_kSunDirectionUnit;
    float m_fBrightness = 1.5f;
    float m_fBrightnessUnit = 1.5f;
    float m_fWindPower = 0.3f;
    float m_fLightningIntensity = 0.0f;
    float m_fLightningPhase = 0.0f;
    // The active lighting record: written by the environment blend, its
    // sun angles also by the sun variables.
    TFrameEnvironment m_kFrame = InitialFrameEnvironment();
    int32_t m_iActiveLightSet = -1;
    std::vector<IEnvChanger*, CQSTLAllocator<IEnvChanger*>> m_vecEnvChangers;
    IEnvChanger* m_pForcedEnvChanger = nullptr;
    RefPtr<NiNode> m_spOcclusionNode;

    RefPtr<NiTexture> m_aspDefaultTextures[3];
    RefPtr<NiDynamicEffect> m_spWaterLightEffect;
    RefPtr<NiTexture> m_spRisingFoam;
    RefPtr<NiTexture> m_spRecedingFoam;

    // Table 2 first, then tables 1 and 0.
    CQObjectIDTable* m_apObjectIds[OBJECT_ID_TABLES] = {};

    float m_afShadowViewProj[4][4] = {};
    float m_afShadowTexTransform[4][4] = {};
    float m_fDetailDensity = 0.0f;
    std::unique_ptr<CMapSelection> m_upSelection;
    std::unique_ptr<CLocalAdvisor> m_upUnderAttack;
    std::unique_ptr<TFloraBatchers, TFloraBatchersDelete> m_upFloraBatchers;

    bool m_bReflections = true;
    bool m_bReflectionRectDebug = false;
    bool m_bRenderSwitch = true;
    bool m_bSceneReady = false;
    bool m_bTearingDown = false;
    bool m_bKeepPlacement = false;
    bool m_bKeepPlacementBlocked = false;
    bool m_bEditorMode = false;
    TVisualList m_lstVisual;
    bool m_bDebugPicking = false;
    bool m_bDebugTerrainHit = false;
    IMapPickDebug* m_pPickDebug = nullptr;
    bool m_bDebugReflectionRect = false;
    bool m_bShowPassability = false;
    uint32_t m_uLastRandomSeed = 0;
    uint8_t m_aucOcclusionSwitches[FACTION_SLOTS] = {};
    int32_t m_iDecalCount = 0;

    // Map file state.
    ChunkList m_kChunks;
    int m_iGridStep = 100;
    float m_fGridStep = 100.0f;
    TFixp m_xGridStep{};
    std::vector<CMapObject*, CQSTLAllocator<CMapObject*>> m_vecFileObjects;
    TDetailSetList m_vecDetailSets;
    // Set once the detail entries became map objects; until then Save
    // writes the sets as they were read.
    bool m_bDetailObjectsCreated = false;
    TDecalVector m_vecDecals;
    int32_t m_iAcquiredShards = 0;
    int32_t m_iMobEventCount = 0;

    // Spawning, named things, navigation (shared_ptr: deleted where made).
    std::shared_ptr<CMapNamedThings> m_spNamedThings;
    std::shared_ptr<IMapNavMesh> m_spNavMesh;
    TFreePlaceCache m_kFreePlaceCache;
    RefPtr<NiNode> m_spNavMeshDisplay;
    RefPtr<NiNode> m_spOverlayNode;
};
