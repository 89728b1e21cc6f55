#pragma once
// CGameMap: the game map that the simulation runs on. It adds to CMap the
// fixed 0.05 s logic steps behind the event queue (CGameMapTick.cpp), the
// checksum of the game state, its dumps and the queue's callbacks
// (CGameMapChecksum.cpp) and the smaller services of the tick and the frame:
// selection events, the stall panel, flocks, animated decals, root updates,
// environment changers (CGameMapServices.cpp). Its looks (the selection,
// shadow variants, health bars) go through IGameMapLooks; footprint and
// impact decals are in Presentation/GameMapServicesDraw.cpp. A script error
// is posted (CMap::OnScriptError) through the host's campaign events.
//
// Logic reads the logic time, never the target time: the target time grows
// with the real clock in hardware floats and only paces the steps on this
// machine.
#include <cstdint>
#include <list>
#include <vector>

#include "Src/Common/Map/CMap.h"
#include "Src/Game/GameMap/CMapEventQueue.h"

class CCondition;
class CBarsManager;
class CDecal;
class CMapEvents;
class CQPrgVM;
class IFlock;
class IComputerPlayers;
class IGameMapHost;
class ITickedObject;
class IWeatherEffect;

class CGameMap : public CMap
{
    QCLASS_DECLARE(CGameMap)

public:
    // Stall-panel state bits.
    enum : uint32_t
    {
        STALL_INITIALISED = 1u << 24,
        STALL_SHOWN = 1u << 16,
    };
    enum : int
    {
        STALL_SLOTS = 6,
        PAUSE_BUDGET_MAX = 40000,
        // The gate hands out at most this many events (or empty answers) in
        // one frame; a queue that keeps answering stops the frame's steps.
        GATE_EVENTS_PER_FRAME = 65536,
    };

    // Position, size, chance in percent and decal id of an impact.
    struct TDecalRecord
    {
        Vec3 m_kPosition{};
        float m_fSize = 0.0f;
        float m_fChance = 0.0f;
        CQSID m_sidDecal;
    };

    CGameMap();
    ~CGameMap() override;

    static CQObject* Create();
    // Functions run when a game map ends (shared tables of one map's
    // objects empty themselves there); at most 16.
    using TCleanupHook = void (*)();
    static bool AddCleanupHook(TCleanupHook pfnHook);
    // The map of a map file as a game map (counted), or null when the file
    // gives none. The current map host answers the path of its side file.
    static CGameMap* LoadFile(const char* pszPath);

    // The queue is owned from then on (null removes and deletes it).
    void SetEventQueue(CMapEventQueue* pQueue);
    CMapEventQueue* GetEventQueue() const { return m_pQueue; }

    // The map's selection is the looks' (the game's selection).
    void CreateSelection() override;

    // The tick (CGameMapTick.cpp).
    virtual void AdvanceTime();
    virtual void UpdateObjects();
    void OnObjectUnlinked(CQObject* pObject) override;
    // A selected object leaving the map leaves the selection first.
    void RemoveObject(CQObject* pObject) override;
    void SetTargetTime(TFixp xTime) { m_xTargetTime = xTime; }
    bool IsHeld() const { return m_bHeld; }
    int32_t GetChecksumCounter() const { return m_iChecksumCounter; }
    void SetChecksumInterval(int32_t iInterval) { m_iChecksumInterval = iInterval; }

    // Checksums and the queue's callbacks (CGameMapChecksum.cpp).
    int32_t ComputeChecksum();
    void DumpState(CQVarObject& kTarget, bool bDetailed);
    static int OnQueueCallback(const CMapEventQueue::TCallback& kRecord);
    static void InitPauseBudget(TPauseBudget& kRecord);

    // Services (CGameMapServices.cpp; the footprint and impact decals in
    // GameMapServicesDraw.cpp).
    void OnSelectionChanged(bool bPost);
    void OnSelectSecondary(bool bPost);
    void PostSelectSecondary();
    virtual void MarkSelectionChanged() { OnSelectionChanged(false); }
    virtual void MarkSelectionSecondaryChanged() { OnSelectSecondary(false); }
    virtual void ShowStall(bool bShow);
    virtual void UpdateFlocks(TFixp xTime);
    virtual IFlock* SpawnFlock();
    virtual void RemoveFlock(IFlock* pFlock);
    virtual void UpdateAnimatedDecals(float fTime);
    virtual void UpdateSelectionRoot(float fTime);
    // The map's health bars (made on first use; null without the looks'
    // bars) and their frame update.
    CBarsManager* GetBarsManager();
    void UpdateBars();
    virtual void UpdateSpareRoot(float fTime);
    virtual void UpdateEarthRoot(float fTime);
    // The weather effect, when there is one, with the time.
    virtual void UpdateWeather(float fTime);
    // Owned from then on (null removes and deletes it).
    void SetWeatherEffect(IWeatherEffect* pWeather);
    IWeatherEffect* GetWeatherEffect() const { return m_pWeather; }
    virtual void ToggleFloraShadowVariants();
    virtual void ToggleTreeShadowVariants();
    void ReadFootprintSettings();
    // The game map's load: the map's, the map events, the animated decals,
    // then a program interpreter when the map has none. Its save adds the
    // map events and the animated decals.
    bool Load(CQVarObject& kSource) override;
    bool Save(CQVarObject& kTarget) override;
    IComputerPlayers* GetComputerPlayers() const { return m_pComputerPlayers; }
    // The map's scattering of artifacts, only in games of kind 1 or 2 and in
    // local games of kind 0.
    void ScatterArtifacts() override;
    CQPrgVM* GetProgramVM() const { return m_pPrgVM; }
    void SpawnFootprint(CQObject* pObject, const Vec3& kPosition, float fSize);
    void SpawnImpactDecal(const TDecalRecord& kRecord);
    void SpawnChanceDecal(const TDecalRecord& kRecord) { SpawnImpactDecal(kRecord); }
    // Hides the model of every environment changer, in list order.
    void HideEnvChangerModels();

    // The selection event ids ("CGameMap::SEL_CHANGE", "CGameMap::SEL_SELECT").
    static const uint32_t* GetSelChangeEventId();
    static const uint32_t* GetSelSelectEventId();

    uint32_t GetStallState() const { return m_uStallState; }
    std::list<IFlock*>& GetFlocks() { return m_lstFlocks; }
    TFixp GetNextFlockTime() const { return m_xNextFlockTime; }
    void SetFlocksAllowed(bool bAllowed) { m_bFlocksAllowed = bAllowed; }
    // The animated decals, updated each frame until their animation is over
    // and then removed from the map; saved under "anim_decals". Adding takes
    // a reference; a decal already listed is not added again.
    void AddAnimatedDecal(CDecal* pDecal);
    const std::vector<CDecal*>& GetAnimatedDecals() const { return m_vecAnimatedDecals; }
    // Owned; null until created.
    void SetProgramVM(CQPrgVM* pVM);
    CMapEvents* GetMapEvents() const { return m_pMapEvents; }
    // Objects whose visual update runs every frame.
    void AddAlwaysVisual(CQObject* pObject) { m_lstAlwaysVisual.push_back(pObject); }
    void RemoveAlwaysVisual(CQObject* pObject) { m_lstAlwaysVisual.remove(pObject); }
    CQSID GetFootprintSettingsId() const { return m_sidFootprints; }
    bool IsScriptErrorPending() const { return m_bScriptErrorPending; }

protected:
    // The scene set-up's own steps: first the shot-instancing time and the
    // program interpreter; after the base map's set-up the interface timers
    // and the weather ("snow", else "rain", else none); last the footprint
    // settings, the computer players and the host's network-pause mark (set
    // unless the queue says it is not paused).
    void InitSceneFirst() override;
    void InitSceneMiddle() override;
    void InitSceneLast() override;

private:
    void RunStep(TFixp xTime);
    void DestroyObject(CQObject* pObject, ITickedObject* pTicked, int iLine, bool bWithClass);
    void RunVisualPass(float fFrameTime, const int* piPatchRect);
    // Once a second of target time: an "auto_reveal" area is revealed for
    // the local player while a live member of "PlayerUnits" stands in it,
    // and unrevealed when none does.
    void AutoReveal();
    void ReportPings();
    void AppendPending(CMapEventQueue::CEvent* pEvent);
    void OnQueueCode(const CMapEventQueue::TCallback& kRecord);
    void OnPauseCallback(const CMapEventQueue::TCallback& kRecord);
    void OnTextCallback(const CMapEventQueue::TCallback& kRecord);
    void OnExitCallback(const CMapEventQueue::TCallback& kRecord, bool bDropped);
    void OnStallCallback(const CMapEventQueue::TCallback& kRecord);
    void OnDesyncCallback();
    void WriteDump(const CQString& strPath, bool bRnd, uint32_t uRnd);

    CMapEventQueue* m_pQueue = nullptr;
    CQPrgVM* m_pPrgVM = nullptr;
    // The map events (counted).
    CMapEvents* m_pMapEvents = nullptr;
    TObjectList m_lstAlwaysVisual;
    // The tick cursor: the node the running pass calls next.
    TObjectList::iterator m_itCursor;
    CMapEventQueue::CEvent* m_pPendingHead = nullptr;
    CMapEventQueue::CEvent* m_pPendingTail = nullptr;
    std::list<IFlock*> m_lstFlocks;
    std::vector<CDecal*> m_vecAnimatedDecals;   // counted
    CBarsManager* m_pBars = nullptr;             // counted
    CQSID m_sidFootprints;
    IWeatherEffect* m_pWeather = nullptr;
    IComputerPlayers* m_pComputerPlayers = nullptr;
};
