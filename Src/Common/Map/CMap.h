#pragma once
// CMap: the game map. So far the members and operations that the map object
// itself defines: the time and speed members, the ticked objects, the ticked
// effects (walked in map-id order), the id counters, the pause budgets, the
// broadphase collider, the teardown list of process-wide objects, and ForEachActor over the factions'
// unit lists. The simulation tick, the checksums and the map start fill the
// rest. Constructing a CMap makes it the host's current map.
#include <cstdint>
#include <list>
#include <map>
#include <vector>

#include "Src/Common/Map/BaseMap.h"

class CNodeObjectGrid;
class Point3;
class CQBroadphaseCollider;

// What the start operations take of the start parameters.
struct TMapStartObjects
{
    enum : int { SLOTS = 12 };
    // Per player slot: definition ids with counts to create at the start
    // position (not owned, may be null).
    CQVarObject* m_apStartData[SLOTS] = {};
    // The local player's faction, 1-based.
    uint8_t m_ucLocalFaction = 1;
};

class CMap : public BaseMap
{
    QCLASS_DECLARE(CMap)

public:
    // The byte that hides the local player's actions (map.HidePlayerActions).
    bool GetHidePlayerActions() const { return m_bHidePlayerActions; }
    void SetHidePlayerActions(bool bHide) { m_bHidePlayerActions = bHide; }
    class CObjIterator;

    enum : int { PLAYER_SLOTS = 16 };

    struct TPauseBudget
    {
        int32_t m_iBudget = 40000;  // milliseconds
        TFixp m_xLastStallTime{};
        uint32_t m_uLastStallTick = 0;
    };

    using TObjectList = std::list<CQObject*, CQSTLAllocator<CQObject*>>;
    using TEffectMap =
        std::map<int32_t, IMapIdObject*, std::less<int32_t>, CQSTLAllocator<std::pair<const int32_t, IMapIdObject*>>>;

    CMap();
    ~CMap() override;

    // The factory of CMap's record.
    static CQObject* Create();

    CBaseFaction* CreateFaction() override;
    void AddObject(CQObject* pObject) override;
    void RemoveObject(CQObject* pObject) override;
    float GetTime() override;
    TFixp GetLogicTime() override;
    TFixp GetGameSpeed() override;
    bool RegisterMapId(IMapIdObject* pObject) override;
    void UnregisterMapId(IMapIdObject* pObject) override;
    bool ForEachActor(TActorFunction pfnFunction, void* pUserData, const float* pfCentre, float fRadius,
                      uint8_t ucFaction) override;
    // Clamped to 0.01 .. 8; a NaN becomes 8.
    virtual void SetGameSpeed(TFixp xSpeed);
    virtual void ResetChecksumCounter() { m_iChecksumCounter = 0; }
    // The map's index of an action name: the next number (from 1) the first
    // time the name is asked for, the same number after that.
    uint32_t GetActionIndex(const CQSID& sidName);

    // The start operations (CMapStart.cpp), run once after loading: the
    // skirmish start for maps other than "mission" and "special_location",
    // the mission start for those two.
    void StartSkirmish(const TMapStartObjects& kStart);
    // Every definition of the class "artifact".
    void CollectArtifactDefinitions(std::vector<CQSID, CQSTLAllocator<CQSID>>& vecOut) override;
    void StartMission(const TMapStartObjects& kStart);
    // The game map's scene set-up when it starts, in this order: the game
    // map's first steps, the cells of unexplorable mission areas made
    // unwalkable, the vertices of material 24 made unexplorable, the base
    // map's set-up, the game map's middle steps, physics, the detail
    // objects, the navigation mesh with its islands removed, and the game
    // map's last steps. A base map starts neither physics nor a mesh.
    void InitScene() override;

    // The map file with the game map's own keys (CMapStart.cpp): the target
    // and logic times, the local player's fog set-up and the database's
    // precached models.
    bool Load(CQVarObject& kSource) override;
    bool Save(CQVarObject& kTarget) override;

    // The initial forces of the player-controlled factions (CMapStart.cpp):
    // a record per faction of unit handle (numeric key) -> definition id.
    void RecordInitialForces();
    // Faction index 1..12; the group's live units join or leave the record.
    void AddNamedGroupToInitialForces(int iFaction, const char* pszGroup);
    void RemoveNamedGroupFromInitialForces(int iFaction, const char* pszGroup);
    // Null when the faction has no record.
    CQVarList* GetInitialForces(int iFaction) const;
    // Bit p - 1: the fog of war was set up for local player slot p.
    uint8_t GetFogSetupMask() const { return m_ucFogSetupMask; }

    // The process's script-error callback, installed by the construction
    // when none is: the first error on the current game map is posted as a
    // "lua" progress event (through the installed poster) and only that one.
    static void OnScriptError(const char* pszMessage);
    using TProgressEventPoster = void (*)(const char* pszText, const char* pszKind);
    static TProgressEventPoster& ProgressEventPoster();

    // The node-object grids (CMapNodeObjects.cpp): FinishLoad makes the
    // three, with buckets of one patch's world size. The frame culls the
    // first two by the camera's distance; new map objects hand their node
    // objects to all three (the first takes kinds 0 and 5, the second 4,
    // the third 3, 2 and 1).
    enum : int { NODE_OBJECT_GRIDS = 3 };
    void FinishLoad() override;
    // Null until FinishLoad.
    CNodeObjectGrid* GetNodeObjectGrid(int i) const
    {
        return i >= 0 && i < NODE_OBJECT_GRIDS ? m_apNodeGrids[i] : nullptr;
    }
    void CollectNodeObjects(int iColumn, int iRow, const std::vector<CMapObject*>& vecObjects) override;
    virtual void CollectNodeObjectsInGrid1(const std::vector<CMapObject*>& vecObjects);
    virtual void CollectNodeObjectsInGrid2(const std::vector<CMapObject*>& vecObjects);
    virtual void CollectNodeObjectsInGrid3(const std::vector<CMapObject*>& vecObjects);
    // Per frame, with the camera's world position: nothing while the camera
    // stands still (less than 0.01 from the last culling position); else a
    // node object of the first two grids is shown when one of its points
    // lies within 12000 units of the camera, and hidden otherwise.
    void UpdateNodeObjectCulling(const Point3& kCamera, float fTime);

    // At teardown the object behind the address is deleted and the pointer
    // cleared.
    void RegisterGlobalForTeardown(CQObject** ppGlobal);

    // The script's switch that hides the local player's actions.
    bool ArePlayerActionsHidden() const { return m_bHidePlayerActions; }
    void SetPlayerActionsHidden(bool bHidden) { m_bHidePlayerActions = bHidden; }

    TFixp GetTargetTime() const { return m_xTargetTime; }
    TFixp GetTickStep() const { return m_xStep; }
    const TObjectList& GetTickedObjects() const { return m_lstTicked; }
    const TEffectMap& GetTickedEffects() const { return m_mapTickedEffects; }
    int32_t& ProductionIdCounter() { return m_iNextProductionId; }
    int32_t& ActionIdCounter() { return m_iNextActionId; }
    TPauseBudget& GetPauseBudget(int iSlot) { return m_aPauseBudgets[iSlot]; }
    int32_t GetChecksumInterval() const { return m_iChecksumInterval; }
    CQBroadphaseCollider* GetCollider() const { return m_pCollider; }

protected:
    // The game map's own steps of the scene set-up, at their places in it.
    virtual void InitSceneFirst() {}
    virtual void InitSceneMiddle() {}
    virtual void InitSceneLast() {}
    // The cells of every mission area whose "explorable" is present and 0
    // become unwalkable.
    void BlockUnexplorableAreas();

    uint32_t m_uStallState = 0;
    int32_t m_iChecksumCounter = 0;
    // Action names in the order they were first added; the index is the
    // position plus 1.
    std::vector<CQSID, CQSTLAllocator<CQSID>> m_vecActionNames;
    int32_t m_iChecksumInterval = 20;
    uint32_t m_uLastPingTick = 0;
    TObjectList m_lstTicked;
    bool m_bSelectionChanged = false;
    bool m_bSelectionSecondaryChanged = false;
    bool m_bHidePlayerActions = false;
    bool m_bScriptErrorPending = true;
    TPauseBudget m_aPauseBudgets[PLAYER_SLOTS];
    TFixp m_xNextFlockTime{};
    bool m_bFlocksAllowed = true;
    int32_t m_iNextProductionId = 1;
    int32_t m_iNextActionId = 1;
    CQBroadphaseCollider* m_pCollider = nullptr;
    float m_fNextAutoReveal = 0.0f;
    CQObject* m_pBossActor = nullptr;
    CQVarList m_GameVars;
    TFixp m_xTargetTime{};
    TFixp m_xSpeed{};
    float m_fLastRealTime = 0.0f;
    TFixp m_xLogicTime{};
    TFixp m_xStep{};
    bool m_bHeld = false;
    TEffectMap m_mapTickedEffects;
    std::vector<CQObject**, CQSTLAllocator<CQObject**>> m_vecTeardownGlobals;
    bool m_bPhysicsStarted = false;
    uint8_t m_ucFogSetupMask = 0;
    CQVarObjectPtr m_aspInitialForces[12];
    CNodeObjectGrid* m_apNodeGrids[NODE_OBJECT_GRIDS] = {};   // owned
};
