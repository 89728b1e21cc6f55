#pragma once
// CGameMap: the game map that the simulation runs on. It adds to CMap the
// fixed 0.05 s logic steps behind the event queue (CGameMapTick.cpp), the
// checksum of the game state, its dumps and the queue's callbacks
// (CGameMapChecksum.cpp) and the smaller services of the tick and the frame:
// selection events, the stall panel, flocks, animated decals, root updates,
// shadow variants, footprint and impact decals and the script-error report
// (CGameMapServices.cpp).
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
class CQEventManager;
class CQPrgVM;
class IFlock;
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

    // An animated decal of the map: its finished query and its node update.
    class CAnimatedDecal
    {
    public:
        virtual ~CAnimatedDecal() = default;
        virtual bool IsFinished(float fTime) = 0;
        virtual void UpdateNode(float fTime) = 0;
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
    // The map of a map file as a game map (counted), or null when the file
    // gives none. The current map host answers the path of its side file.
    static CGameMap* LoadFile(const char* pszPath);

    // The queue is owned from then on (null removes and deletes it).
    void SetEventQueue(CMapEventQueue* pQueue);
    CMapEventQueue* GetEventQueue() const { return m_pQueue; }

    // The tick (CGameMapTick.cpp).
    virtual void AdvanceTime();
    virtual void UpdateObjects();
    void OnObjectUnlinked(CQObject* pObject) override;
    void SetTargetTime(TFixp xTime) { m_xTargetTime = xTime; }
    bool IsHeld() const { return m_bHeld; }
    int32_t GetChecksumCounter() const { return m_iChecksumCounter; }
    void SetChecksumInterval(int32_t iInterval) { m_iChecksumInterval = iInterval; }

    // Checksums and the queue's callbacks (CGameMapChecksum.cpp).
    int32_t ComputeChecksum();
    void DumpState(CQVarObject& kTarget, bool bDetailed);
    static int OnQueueCallback(const CMapEventQueue::TCallback& kRecord);
    static void InitPauseBudget(TPauseBudget& kRecord);

    // Services (CGameMapServices.cpp).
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
    // The game map's load: the map's, then a program interpreter when the
    // map has none.
    bool Load(CQVarObject& kSource) override;
    // The game map's scene set-up when it starts: its program interpreter,
    // the map's set-up, the footprint settings, and the host's network-pause
    // mark (set unless the queue says it is not paused).
    void InitGameScene();
    CQPrgVM* GetProgramVM() const { return m_pPrgVM; }
    void SpawnFootprint(CQObject* pObject, const Vec3& kPosition, float fSize);
    void SpawnImpactDecal(const TDecalRecord& kRecord);
    void SpawnChanceDecal(const TDecalRecord& kRecord) { SpawnImpactDecal(kRecord); }
    static void OnScriptError(const char* pszMessage);

    // The selection event ids ("CGameMap::SEL_CHANGE", "CGameMap::SEL_SELECT").
    static const uint32_t* GetSelChangeEventId();
    static const uint32_t* GetSelSelectEventId();

    uint32_t GetStallState() const { return m_uStallState; }
    std::vector<CCondition*>& GetConditions() { return m_vecConditions; }
    std::list<IFlock*>& GetFlocks() { return m_lstFlocks; }
    TFixp GetNextFlockTime() const { return m_xNextFlockTime; }
    void SetFlocksAllowed(bool bAllowed) { m_bFlocksAllowed = bAllowed; }
    // Owned from then on.
    void AddAnimatedDecal(CAnimatedDecal* pDecal) { m_lstAnimatedDecals.push_back(pDecal); }
    size_t GetAnimatedDecalCount() const { return m_lstAnimatedDecals.size(); }
    // Owned; null until created.
    void SetProgramVM(CQPrgVM* pVM);
    CQEventManager* GetMapEvents() const { return m_pMapEvents; }
    // Objects whose visual update runs every frame.
    void AddAlwaysVisual(CQObject* pObject) { m_lstAlwaysVisual.push_back(pObject); }
    void RemoveAlwaysVisual(CQObject* pObject) { m_lstAlwaysVisual.remove(pObject); }
    CQSID GetFootprintSettingsId() const { return m_sidFootprints; }
    bool IsScriptErrorPending() const { return m_bScriptErrorPending; }

private:
    void RunStep(TFixp xTime);
    void DestroyObject(CQObject* pObject, ITickedObject* pTicked, int iLine, bool bWithClass);
    void RunVisualPass(float fFrameTime, const int* piPatchRect);
    void ReportPings();
    void AppendPending(CMapEventQueue::CEvent* pEvent);
    void OnQueueCode(const CMapEventQueue::TCallback& kRecord);
    void OnPauseCallback(const CMapEventQueue::TCallback& kRecord);
    void OnTextCallback(const CMapEventQueue::TCallback& kRecord);
    void OnExitCallback(const CMapEventQueue::TCallback& kRecord, bool bDropped);
    void OnStallCallback(const CMapEventQueue::TCallback& kRecord);
    void OnDesyncCallback();
    void WriteDump(const CQString& strPath, bool bRnd, uint32_t uRnd);
    void ToggleShadowVariants(NiNode* pkRoot, bool bFlagged);

    CMapEventQueue* m_pQueue = nullptr;
    CQPrgVM* m_pPrgVM = nullptr;
    // The map events (counted).
    CQEventManager* m_pMapEvents = nullptr;
    TObjectList m_lstAlwaysVisual;
    // The tick cursor: the node the running pass calls next.
    TObjectList::iterator m_itCursor;
    CMapEventQueue::CEvent* m_pPendingHead = nullptr;
    CMapEventQueue::CEvent* m_pPendingTail = nullptr;
    std::vector<CCondition*> m_vecConditions;
    std::list<IFlock*> m_lstFlocks;
    std::list<CAnimatedDecal*> m_lstAnimatedDecals;
    CQSID m_sidFootprints;
    IWeatherEffect* m_pWeather = nullptr;
};
