#pragma once
// The checkpoint of a running map, kept in memory by the game database: the
// actors with their variables and conditions, the factions' variables, the
// mission conditions with their timers and the game time. Loading it removes
// what appeared since and re-creates what was destroyed.
//
// The map, its objects, actors, conditions and factions are reached through
// ICheckpointWorld, which the map code implements.
#include <cstdint>
#include <vector>

#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/CQString.h"
#include "library/foundation/CQVarObject.h"
#include "library/foundation/TFixp.h"

struct TClassRecord;

// One mission condition as saved: its id, its owner's name, its flag and
// three timers (a negative time means the timer does not run).
struct TSavedCondition
{
    int32_t m_iId = 0;
    CQSID m_sidOwner;
    uint8_t m_ucFlag = 0;
    float m_afTimes[3] = {-1.0f, -1.0f, -1.0f};
    uint32_t m_uExtra = 0;
};
using TSavedConditionList = std::vector<TSavedCondition, CQSTLAllocator<TSavedCondition>>;
using THandleList = std::vector<uint32_t, CQSTLAllocator<uint32_t>>;

class ICheckpointWorld
{
public:
    virtual ~ICheckpointWorld() = default;

    // The map's game time in seconds.
    virtual float GetGameTime() = 0;
    virtual void EnterDeterministic() = 0;
    virtual void LeaveDeterministic() = 0;
    // The game interface's three per-map flags, and a cursor by name.
    virtual void ResetUIFlags() = 0;
    virtual void ActivateCursor(const char* pszName) = 0;

    // Conditions of an owner (0: the map's own, which belong to no object),
    // appended; false when one could not be saved.
    virtual bool SaveConditions(uint32_t hOwner, TSavedConditionList& out) = 0;
    // Finds the condition by owner name and id and re-initialises it with
    // the flag and times given; false when there is none.
    virtual bool ReinitCondition(const TSavedCondition& condition) = 0;

    // Every actor of the map, in map order.
    virtual void CollectActors(THandleList& out) = 0;
    // Every object of the map, in map order.
    virtual void CollectObjects(THandleList& out) = 0;
    // The actor's class and its state (its variables and its conditions
    // controller's) into the object; false when it refused.
    virtual bool SaveActor(uint32_t hActor, const TClassRecord*& pClass, CQVarObject& state) = 0;

    virtual bool Exists(uint32_t hObject) = 0;
    virtual bool IsActor(uint32_t hObject) = 0;
    virtual bool IsPersistent(uint32_t hObject) = 0;
    // Answers the variable "projectile".
    virtual bool IsProjectile(uint32_t hObject) = 0;
    // Marked destructible and destroyed by its destruction controller.
    virtual bool IsDestroyedDestructible(uint32_t hObject) = 0;
    // Removes the object from the map and deletes it.
    virtual void RemoveObject(uint32_t hObject) = 0;

    // A map object of the definition at the point for the faction with the
    // creation values (among them "handle"); its handle, 0 when none.
    virtual uint32_t CreateObject(const CQSID& sidDefinition, const float* pfPosition, int iFaction,
                                  CQVarObject& params) = 0;
    // The conditions controller's saved state into the actor's controller.
    virtual void LoadConditionsState(uint32_t hActor, CQVarObject& state) = 0;
    // The actor's own restore from the saved variables; false on refusal.
    virtual bool RestoreActor(uint32_t hActor, CQVarObject& state) = 0;

    // Faction slots 1..12: whether the map has a faction there, and its
    // variables (null when it has none). Replacing with null releases them.
    virtual bool HasFaction(int iSlot) = 0;
    virtual CQVarObject* GetFactionVars(int iSlot) = 0;
    virtual void SetFactionVars(int iSlot, CQVarObject* pVars) = 0;
};

struct TCheckpoint : CQHeapObject
{
    enum : int { FACTION_SLOTS = 12 };

    struct TSavedActor
    {
        uint32_t m_hActor = 0;
        const TClassRecord* m_pClass = nullptr;
        CQVarObjectPtr m_spState;
    };

    TCheckpoint() = default;
    TCheckpoint(const TCheckpoint&) = delete;
    TCheckpoint& operator=(const TCheckpoint&) = delete;

    // Empties the lists and releases the faction variables and the state.
    void Clear();
    // Holds a checkpoint: the state object exists.
    bool HasCheckpoint() const { return m_spState.Get() != nullptr; }
    // A world object that starts on the map while a checkpoint is held.
    void NoteObjectStarted(uint32_t hObject);

    bool Save(ICheckpointWorld& world, const char* pszName);
    bool Load(ICheckpointWorld& world);

    CQString m_strName;
    std::vector<TSavedActor, CQSTLAllocator<TSavedActor>> m_lstActors;
    TSavedConditionList m_lstConditions;
    CQVarObjectPtr m_aspFactionVars[FACTION_SLOTS];
    CQVarObjectPtr m_spState;
    THandleList m_lstCreatedSince;
};

// The record's save and load, as the mission script calls them.
bool SaveCheckpoint(TCheckpoint& record, ICheckpointWorld& world, const char* pszName);
bool LoadCheckpoint(TCheckpoint& record, ICheckpointWorld& world);

// The saved state being applied: its "time" while its actors import their
// states; false outside loading.
bool GetLoadingStateTime(TFixp& out);
// Hides the state being applied for the scope (a start that is no part of
// the load) and shows it again at the end.
class CHideLoadingState
{
public:
    CHideLoadingState();
    ~CHideLoadingState();
    CHideLoadingState(const CHideLoadingState&) = delete;
    CHideLoadingState& operator=(const CHideLoadingState&) = delete;

private:
    bool m_bHad = false;
    TFixp m_xTime{};
};
