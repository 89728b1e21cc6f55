#pragma once
// CUnitsQueue: the production queue of a building. Orders are paid when they
// are added, produced one after another (a shared queue, the owner's
// "multiple_production_queue", runs them in parallel on the faction's
// producer buildings around it), created at the spawn point and sent along
// the exit to the rally point with "PrgMoveThroughTeleport". Cancelled
// orders are refunded; entries are named by serial once they leave the
// interface.
#include <cstdint>
#include <vector>

#include "Src/Common/Controllers/WorldObjectController.h"
#include "Src/Game/Buildings/WorkSubjects.h"

class Actor;
class CFaction;
class CMapObject;
class CObjectDef;
struct lua_State;

class CUnitsQueue : public CWorldObject::CController, public IProductionQueue
{
    QCLASS_DECLARE(CUnitsQueue)

public:
    struct TEntry
    {
        CQSID m_sidUnit;
        int m_iSerial = 0;
        bool m_bInstant = false;
        uint32_t m_hProducer = 0;   // by handle: a producer may leave first
        TFixp m_xEndTime{};
        TFixp m_xStartTime{};
        void* m_pGauge = nullptr;   // this machine's display only
        bool m_bStarted = false;
    };

    CUnitsQueue();
    ~CUnitsQueue() override;

    // "cur_progress" and "max_progress" of the active entry (0 and 1 with
    // none started); other names go to the controller.
    bool GetVar(CQSID sidName, CQVariant& out) override;
    bool Attach(CWorldObject* pOwner, CQVarObject* pParams) override;
    // Leaving an owner cancels (and refunds) every entry.
    void SetOwner(CWorldObject* pOwner) override;
    int UpdatePhase2(float fTime) override;

    // The owner's faction pays; false when it cannot or the owner has none.
    bool StartProduction(bool bCheckOnly, bool bInstant, const CQSID& sidUnit) override;
    // The entry's index, or -1 when no entry has the serial.
    int CancelProduction(int iSerial);
    // IProductionQueue: cancels the active entry; true when there was one.
    bool CancelProduction() override;
    void CancelAll();
    // 4 ends the controller, 1 otherwise.
    int UpdateLogic(TFixp xTime);

    TEntry* GetActiveEntry();
    TEntry* FindEntryBySerial(int iSerial);
    int IndexOfSerial(int iSerial) const;
    // The serial of entry n (from 1), or 0.
    int GetEntrySerial(int n) const;
    bool Contains(const CQSID& sidUnit) override;
    int CountOfDef(const CQSID& sidUnit) override;
    int GetEntryCount() override { return static_cast<int>(m_vecEntries.size()); }
    // Fills the table on top of the stack: [i] = unit id, "progress_i" =
    // the share done while the entry has times.
    void PushProgress(lua_State* L);
    void NotifyQueueChanged();

    void SetRepeat(bool bOn) { m_bRepeat = bOn; }
    bool GetRepeat() const { return m_bRepeat; }
    bool IsShared() const { return m_bShared; }
    int GetRepeatCursor() const { return m_iRepeatCursor; }
    const std::vector<TEntry>& GetEntries() const { return m_vecEntries; }
    const std::vector<uint32_t>& GetProducers() const { return m_vecProducers; }

    // Shared queues: the unit ids the candidate may produce for this queue
    // (none for a construction site, beyond "produce_radius", or without a
    // "producers" entry for it).
    std::vector<CQSID> GetProducibleBy(CMapObject& kCandidate);
    void AddProducer(CMapObject& kCandidate);
    void RemoveProducer(CMapObject& kProducer);

    // The queue of the actor, created when missing and asked to.
    static CUnitsQueue* Find(Actor& kActor, bool bCreate);

protected:
    static void OnFactionUnit(Actor* pActor, int iRegistered, void* pContext);
    CMapObject* FindFreeProducer(const CQSID& sidUnit);
    bool CanAnyProduce(const CQSID& sidUnit);
    void StartEntry(TEntry& kEntry);
    void EndEntry(TEntry& kEntry);
    // Creates the unit of the entry; false when its definition is missing.
    void ProduceEntry(TEntry& kEntry, uint32_t hEgg);
    Actor* GetOwnerActor() const;
    CFaction* GetOwnerFaction() const;
    CObjectDef* GetUnitDef(const CQSID& sidUnit) const;
    TFixp Now() const;
    void MarkSelectionChanged();
    void Unsubscribe();

    std::vector<TEntry> m_vecEntries;
    std::vector<uint32_t> m_vecProducers;
    bool m_bRepeat = false;
    int m_iRepeatCursor = 0;
    bool m_bShared = false;
    int m_iListenerId = 0;
    CFaction* m_pListenFaction = nullptr;   // the faction the listener is on
};
