#pragma once
// The checkpoint's view of a running map: its logic time, its actors (their
// state records), its objects, factions and mission conditions. A saved
// condition names its owner's handle (0: the map) and carries its name,
// its value and its last true, last false and last change times; restoring
// it leaves it to be evaluated again at the next step. A faction's
// variables are its child object "vars".
#include "Src/Game/Missions/Checkpoint.h"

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

    bool SaveConditions(uint32_t hOwner, TSavedConditionList& out) override;
    bool ReinitCondition(const TSavedCondition& condition) override;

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
    void LoadConditionsState(uint32_t hActor, CQVarObject& state) override;
    bool RestoreActor(uint32_t hActor, CQVarObject& state) override;

    bool HasFaction(int iSlot) override;
    CQVarObject* GetFactionVars(int iSlot) override;
    void SetFactionVars(int iSlot, CQVarObject* pVars) override;

private:
    BaseMap& m_kMap;
};
