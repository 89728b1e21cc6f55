#pragma once
// The checkpoint's view of a running map: its logic time, its actors (their
// state records), its objects and factions. Mission conditions have no
// per-owner record on the map yet: none are saved, none re-initialised.
// A faction's variables are its child object "vars".
#include "Src/Game/Checkpoint.h"

class BaseMap;

class CMapCheckpointWorld : public ICheckpointWorld
{
public:
    explicit CMapCheckpointWorld(BaseMap& kMap) : m_kMap(kMap) {}

    float GetGameTime() override;
    void EnterDeterministic() override;
    void LeaveDeterministic() override;
    void ResetUIFlags() override {}
    void ActivateCursor(const char*) override {}

    bool SaveConditions(uint32_t, TSavedConditionList&) override { return true; }
    bool ReinitCondition(const TSavedCondition&) override { return false; }

    void CollectActors(THandleList& out) override;
    void CollectObjects(THandleList& out) override;
    bool SaveActor(uint32_t hActor, const TClassRecord*& pClass, CQVarObject& state) override;

    bool Exists(uint32_t hObject) override;
    bool IsActor(uint32_t hObject) override;
    bool IsPersistent(uint32_t hObject) override;
    bool IsProjectile(uint32_t hObject) override;
    bool IsDestroyedDestructible(uint32_t) override { return false; }
    void RemoveObject(uint32_t hObject) override;

    uint32_t CreateObject(const CQSID& sidDefinition, const float* pfPosition, int iFaction,
                          CQVarObject& params) override;
    void LoadConditionsState(uint32_t, CQVarObject&) override {}
    bool RestoreActor(uint32_t hActor, CQVarObject& state) override;

    bool HasFaction(int iSlot) override;
    CQVarObject* GetFactionVars(int iSlot) override;
    void SetFactionVars(int iSlot, CQVarObject* pVars) override;

private:
    BaseMap& m_kMap;
};
