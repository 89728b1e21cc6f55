#pragma once
// CMapObject: a world object that stands on a map. It adds the map and its
// object handle, a TFixp position with the snapping rules that hold it on the
// ground or on water, a height offset and a scale, the filing in the map's
// terrain patches, the definition's alive and on-screen limits enforced by
// Create, the visual list, the fog-of-war reveal of a viewing faction's
// objects, the visibility alpha and fade, decals, and the model set-up with
// snap nodes and lights registered in the patches they reach.
//
// Sources: MapObject.cpp (creation, life, load and save, variables),
// MapObjectPlacement.cpp (position, patches, visual list, reveal),
// MapObjectVisibility.cpp (alpha, fade, decals) and MapObjectModelSetup.cpp
// (model set-up, lights, the fixed-data dump). What later subsystems bring
// goes through IMapObjectServices (MapObjectServices.h).
#include <cstdint>
#include <list>
#include <vector>

#include "Src/Common/Data/TNodeGroup.h"
#include "Src/Common/Map/MapGrid.h"
#include "Src/Common/World/WorldObject.h"
#include "engine/scene/NiRefPtr.h"
#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/FixpVector.h"

class BaseMap;
class CDecal;
struct TNavPoint;
class CTerrainPatch;
class NiLight;
struct TDecalDef;

class CMapObject : public CWorldObject
{
    QCLASS_DECLARE(CMapObject)

public:
    enum : uint32_t
    {
        // State word.
        STATE_SILENT = 0x1,
        STATE_AUXILIARY = STATE_SILENT,
        STATE_NO_TERRAIN_SNAP = 0x2,
        STATE_DEAD = 0x8,
        STATE_STARTED = 0x10,
        STATE_WATER_SNAP = 0x20,
        // Change flags.
        CHANGE_IN_VISUAL_LIST = 0x1,
        CHANGE_NO_SHADOW = 0x4,
        CHANGE_FADED_OUT = 0x40,
        // Render flags.
        RENDER_NO_HUFX = 0x1,
        RENDER_NO_HUFX_OCCLUDER = 0x2,
        // Create flags.
        CREATE_NO_START = 0x1,
        // Model data: the first set-up of this cache entry is done.
        MODEL_SETUP_DONE = 0x80,
    };
    enum : int
    {
        MAX_LIGHTS = 4,
        DEFAULT_SIGHT_CELLS = 16,
    };

    // A decal the object carries: its definition, the node it follows and
    // the map's decal (null until the first committed move).
    struct TDecalEntry
    {
        TDecalDef* m_pDef = nullptr;
        NiAVObject* m_pNode = nullptr;
        CDecal* m_pDecal = nullptr;
        float m_fAlpha = 1.0f;
    };
    using TDecalVector = std::vector<TDecalEntry, CQSTLAllocator<TDecalEntry>>;
    using TVisualList = std::list<CMapObject*, CQSTLAllocator<CMapObject*>>;

    CMapObject();
    ~CMapObject() override;

    // The standard way to make a map object at run time: the definition's
    // limits, the class factory, member entries and instance variables, Init,
    // the alive count and (unless CREATE_NO_START) Start. Null when refused.
    static CMapObject* Create(const CQSID& sidId, const Vec3& kPos, int iRace, CQVarObject* pInstanceVars,
                              const char* pszModel, const TClassRecord* pRecord, uint32_t uFlags);
    // The topmost parent when it is a map object, else null.
    static CMapObject* GetRootObject(CWorldObject* pObject);
    // Told of every object once it has started on a map (the game's
    // checkpoint notes what appeared since); null: nobody.
    using TStartedHook = void (*)(CMapObject& kObject);
    static void SetStartedHook(TStartedHook pfnHook);

    // ------------------------------------------------- world-object slots
    bool GetVar(CQSID sidName, CQVariant& out) override;
    bool SetVar(CQSID sidName, const CQVariant& in) override;
    bool LoadVars(CQVarObject& kTree) override;
    bool SaveVars(CQVarObject& kTree) override;
    TVarEntry* GetFirstEntry() override { return m_pEntries; }
    void Done() override;
    bool OnModelChanged(TModelData* pOldModel, CQObject* pToken) override;
    bool SetupModel() override;
    bool OnModelReady() override;
    void PostUpdate(float fTime) override;
    void CommitMove() override;
    // Per frame, for the objects of the visible patches.
    void UpdateVisible() override;
    void GetPos(Vec3& out) override { out = m_kPosition; }
    bool SetPos(const Vec3& p) override;
    void GetScale(TFixp& out) override { out = m_xScale; }
    void SetScale(TFixp s) override;

    // ------------------------------------------------------- new slots
    virtual float GetVisibility();
    virtual bool Init(BaseMap* pMap, const Vec3& kPos, const char* pszModel, int iRace);
    virtual bool Start();
    // A persistent object stays when a checkpoint is loaded.
    virtual bool IsPersistent() { return false; }
    // 1-based faction, 0 = none.
    virtual int GetFaction() { return m_ucFactionIndex; }
    virtual void AttachToMap(BaseMap* pMap, const Vec3& kPos);
    virtual CController* GetMovementController() { return nullptr; }
    virtual bool SpawnEffects();
    virtual void AttachToPatchNode();
    virtual void DetachFromPatchNode();
    virtual void SetZOffset(TFixp z);
    virtual void GetZOffset(TFixp& out) { out = m_xZOffset; }
    virtual CQObject* GetShape();
    virtual void GetModelTime(float& out);
    virtual void AddToVisualList();
    virtual void RemoveFromVisualList();
    virtual bool IsInVisualList() { return (m_uChangeFlags & CHANGE_IN_VISUAL_LIST) != 0; }
    virtual bool IsTargetable() { return false; }
    virtual void SetAlpha(float fAlpha);
    virtual void RefreshVisibility(bool bReset);
    virtual float GetAlpha() { return m_fVisibilityAlpha; }
    virtual bool IsFadedOut() { return (m_uChangeFlags & CHANGE_FADED_OUT) != 0; }
    virtual void SetFadedOut() { m_uChangeFlags |= CHANGE_FADED_OUT; }
    virtual void ClearFadedOut() { m_uChangeFlags &= ~uint32_t(CHANGE_FADED_OUT); }
    virtual void SetFade(float fFade);
    virtual float GetFade() { return m_fFade; }
    virtual CQObject* ProcessNode(NiAVObject* /*pNode*/) { return nullptr; }
    virtual bool RebuildNodeObjects(NiAVObject* pNode);
    virtual bool GetNoHufx() { return (m_uRenderFlags & RENDER_NO_HUFX) != 0; }
    virtual void SetNoHufx(bool bOn);
    virtual bool GetNoHufxOccluder() { return (m_uRenderFlags & RENDER_NO_HUFX_OCCLUDER) != 0; }
    virtual void SetNoHufxOccluder(bool bOn);
    virtual CQObject* PlaySound(const char* pszFile, uint32_t uFlags);
    // Cuts (bBlock) or frees the object's outline in the navigation mesh.
    virtual void SetPassable(bool bBlock, bool bRebuild);
    // The outline list of a class that blocks movement (empty until it is
    // built), null for the others.
    virtual std::vector<TNavPoint>* GetHoles() { return nullptr; }

    // Selection, auras and ownership (MapObjectSelection.cpp).
    virtual bool CanTakeAura(const CQSID& sidAura);
    virtual bool ChangeActiveAura(bool bAdd, const CQSID& sidAura);
    virtual bool IsAuraActive(const CQSID& sidAura);
    virtual void SelectObject(bool bSelect, bool bExclusive);
    virtual bool IsSelected();
    virtual bool IsSelectable();
    // A new selection record, owned by the caller.
    virtual CQObject* CreateSelectionVisual();
    virtual CMapObject* GetOwnerObject(bool bSecond);
    virtual void SetOwnerObjects(CMapObject* pFirst, CMapObject* pSecond);
    virtual bool GetNoMouseTarget(int& out);

    // Materials and colours, drawn through IMapObjectLooks
    // (MapObjectLooks.cpp). A colour whose red is below 0 stands for the
    // object's faction colour.
    virtual void ApplyFactionColor(const float* pfColour);
    virtual void SetLightColor(const float* pfColour);
    virtual bool Colorize(const float* pfColour1, const float* pfColour2, const float* pfColour3);
    virtual bool UpdateAO() { return ComputeAmbientOcclusion(); }
    bool SetTakesAO(bool bOn);
    bool ComputeAmbientOcclusion();
    bool SetTexId(int iId);
    void SetTexScale(float x, float y);
    void UpdateWaterTint(bool bForce);
    int16_t GetWaterBasin() const { return m_sWaterBasin; }

    // ------------------------------------------------------ non-virtual
    static void UpdateReveal(CMapObject& kObject, bool bClear);
    // The fog reset's sight hook: forgets the stored reveal (the reset
    // cleared it) and reveals again.
    static void RestoreSight(BaseMap* pMap, CMapObject* pObject);
    static void AddToPatchList(CMapObject& kObject);
    static void RemoveFromPatchList(CMapObject& kObject);
    static void UpdateDecals(CMapObject& kObject);
    static bool IsFogConcealable(CMapObject& kObject);
    // Flagged hidden, or concealable by the fog: hidden in fog, or of a
    // faction the local factions do not view.
    bool IsFogHidden() { return m_bHidden || IsFogConcealable(*this); }
    static void SnapNodesToGround(CMapObject& kObject);
    static void RegisterLights(CMapObject& kObject);
    static void UnregisterLights(CMapObject& kObject);
    // The four lights of the object's patch that light it most; false when
    // this frame's gathering is already done.
    static bool GatherLights(CMapObject& kObject, float fFrameTime);
    static void DumpFixedData(CMapObject& kObject, TModelData& kEntry);

    // ------------------------------------------------------- accessors
    BaseMap* GetMap() const { return m_pMap; }
    uint32_t GetHandle() const { return m_uHandle; }
    bool IsSilent() const { return (m_uStateWord & STATE_SILENT) != 0; }
    // The map's handle table of the object: 1 when silent, else 0.
    virtual uint32_t GetHandleTable() const { return IsSilent() ? 1u : 0u; }
    bool IsStarted() const { return m_bStarted; }
    bool IsHidden() const { return m_bHidden; }
    bool TakesFog() const { return m_bTakesFog; }
    bool HidesInFog() const { return m_bHideInFog; }
    CTerrainPatch* GetPatchRecord() const { return m_pPatch; }
    const TDecalVector* GetDecalEntries() const { return m_pDecals; }
    const TGridCell& GetRevealCell() const { return m_kRevealCell; }
    int GetRevealRadius() const { return m_iRevealRadius; }
    NiLight* GetLight(int i) const { return m_aspLights[i]; }
    int GetHighObj() const { return m_kHighObj.m_Value.m_iValue; }
    size_t GetSnapNodeCount() const { return m_pSnapNodes ? m_pSnapNodes->size() : 0; }

    // Moves the position field (no snapping) and files the object into the
    // patch of the new position.
    void RefileAt(const Vec3& kPos);

    // The position field as the map's spatial index reads it.
    const Vec3& GetPosition() const { return m_kPosition; }
    void SetPositionField(const Vec3& kPosition) { m_kPosition = kPosition; }
    // The size that edge distances subtract.
    TFixp GetSize() const { return m_xSize; }
    using CWorldObject::GetSize;
    void SetSize(TFixp xSize) { m_xSize = xSize; }
    // The state word; the controllers' phase mask in its top bits is kept.
    uint32_t GetStateBits() const { return GetStateWord(); }
    void SetStateBits(uint32_t uBits) { SetStateWord((GetStateWord() & PHASE_MASK) | (uBits & ~uint32_t(PHASE_MASK))); }
    uint8_t GetFactionIndex() const { return m_ucFactionIndex; }
    void SetFactionIndex(uint8_t ucIndex) { m_ucFactionIndex = ucIndex; }

protected:
    // The patch record that holds the point, clamped into the patch grid.
    CTerrainPatch* PatchRecordAt(TFixp x, TFixp y) const;
    void UpdateRootAtModelTime(bool bRunControllers);
    void RenameInMap(const CQVariant& in);
    // Registers the handle in the object's table, or a fresh one when the
    // stored handle is held by another object.
    void RegisterHandle(uint32_t uStored, bool bHasStored);
    // After a failed load: the handle this object took and its cached
    // variables (which hold it) go, so that its reader's release ends it.
    void AbandonLoad();
    // The variables of the materials: true when the name is one of them.
    bool GetMaterialVar(CQSID sidName, CQVariant& out, bool& rbResult);
    bool SetMaterialVar(CQSID sidName, const CQVariant& in, bool& rbResult);

private:
    friend class CMapObjectMaterials;
    // The model's side of the materials and colours above
    // (Models/MapObjectMaterials.cpp).
    void DrawFactionColor(const float* pfColour);
    void DrawLightColor(const float* pfColour);
    bool DrawColorize(const float* pfColour1, const float* pfColour2, const float* pfColour3);
    void DrawAOShaders(bool bOn);
    bool DrawAmbientOcclusion();
    bool DrawTexId(int iId);
    void DrawTexScale(float x, float y);
    bool MeasureTexScale(bool bFileEntry, float* pfScale);
    void DrawWaterTint(int iBasin);

protected:

    TVarEntry* m_pEntries = nullptr;
    BaseMap* m_pMap = nullptr;
    TFixp m_xSpare{};
    float m_fLightTime = -1.0f;
    TFixp m_xZOffset{};
    TFixp m_xScale{};
    bool m_bTakesFog = false;
    bool m_bHidden = false;
    bool m_bStarted = false;
    int16_t m_sWaterBasin = 0;
    uint32_t m_uHandle = 0;
    RefPtr<NiLight> m_aspLights[MAX_LIGHTS];
    CQObject* m_pShape = nullptr;     // owned
    bool m_bShapeDirty = true;
    TVarMember<int_> m_kHighObj;
    Vec3 m_kPosition{};
    CTerrainPatch* m_pPatch = nullptr;
    const TNodeVector* m_pSnapNodes = nullptr;
    TDecalVector* m_pDecals = nullptr;  // owned
    float m_fVisibilityAlpha = 10.0f;
    float m_fFade = 1.0f;
    bool m_bHideInFog = false;
    TGridCell m_kRevealCell{-1, -1};
    int m_iRevealRadius = 0;
    int m_iMouseTarget = -2;
    TVisualList::iterator m_itVisual{};
    bool m_bHasVisualPos = false;
    uint32_t m_uRenderFlags = 0;
    // Whether the definition's alive count holds this object.
    bool m_bAliveCounted = false;
    TFixp m_xSize{};
    uint8_t m_ucFactionIndex = 0;
};

// The use-the-faction colour.
extern const float g_afUseFactionColor[3];

// Sets the emissive colour (r, g, b) of every material property in the tree.
void SetModelEmissive(NiAVObject* pRoot, const float* pfColour);

// The 2D distance from the point to the object's edge: the centre distance
// minus the object's size, not below 0.
float DistanceToObjectEdge(const float* pfPoint, const CMapObject& kObject);
