#pragma once
// Abilities: automatic actions of a unit read from its definition's
// "abilities" block. On an occasion ("fight", "killing_blow", "target_hit",
// a state's name or a script's id) the unit's CAbilityController tries its
// abilities in order; the first whose conditions, chance or interval and
// target hold performs, and runs until its cast is over. Every random draw
// is the map's, with its call-site tag.
#include <cstdint>
#include <memory>
#include <vector>

#include "Src/Common/Controllers/WorldObjectController.h"
#include "Src/Game/Actors/ActorStates.h"
#include "Src/Game/Actors/Target.h"
#include "library/foundation/CQObject.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/CQTagsVariant.h"
#include "library/foundation/CQVarObject.h"
#include "library/foundation/TFixp.h"

class Actor;

// Whether the straight way between two points (already divided by 200) is
// walkable; the shift rule asks it. Returns the previous test; null
// restores the default, which walks the map's navigation mesh.
using TShiftWalkTest = bool (*)(const Vec3& kFrom, const Vec3& kTo);
TShiftWalkTest SetShiftWalkTest(TShiftWalkTest pfnTest);

// The ability log switch: the "ABI: " lines go to the "NET" channel.
void SetAbilityLog(bool bOn);
bool AbilityLogOn();

class CAbility : public CQObject
{
    QCLASS_DECLARE(CAbility)

public:
    CAbility();
    ~CAbility() override;

    virtual bool Init(const CQSID& sidId, Actor* pOwner, CQVarObject* pParams);
    virtual bool Evaluate(const CQSID& sidOccasion);
    virtual bool PerformOn(CTarget kTarget);
    virtual bool Update(TFixp xTime);
    virtual void ReleaseEffect();
    virtual void AccumulateStateTime(const CQSID& sidState, TFixp xTime);
    virtual void LaunchEffect(CTarget kTarget);

    bool SelectTargets(CTarget& out);
    bool CheckTarget(CTarget& kTarget, bool bFull);
    // The point behind the target on the line from the owner; false when
    // the way there is not walkable.
    bool ComputeShiftPoint(CWorldObject& kTarget, Vec3& out);

    const CQSID& GetId() const { return m_sidId; }
    bool IsEnabled() const { return m_bEnabled; }
    bool IsAutomatic() const { return m_bAutomatic; }
    TFixp GetChance() const { return m_fChance; }
    TFixp GetMinPower() const { return m_fMinPower; }
    TFixp GetInterval() const { return m_fInterval; }
    TFixp GetJitter() const { return m_fIntervalJitter; }
    TFixp GetTimeInState() const { return m_xTimeInState; }
    TFixp GetLaunchTime() const { return m_fLaunchTime; }
    TFixp GetCooldownEnd() const { return m_fCooldownEnd; }
    bool IsCasting() const { return m_pCast != nullptr; }

    Actor* m_pOwner = nullptr;
    CSpellCast* m_pCast = nullptr;   // owned
    CQSID m_sidId;
    CTarget m_kStoredTarget;
    TFixp m_fInterval{};
    TFixp m_fIntervalJitter{};
    std::vector<CQSID> m_vecWhen;
    CQSID m_sidCondition;
    CQVarObjectPtr m_spNoBuffs, m_spRequireBuffs, m_spNoSelfBuffs, m_spRequireSelfBuffs;
    CQString m_sLuaWhen;
    CQVarObjectPtr m_spLuaWhenArgs;
    CQString m_sLuaMethod;
    CQVarObjectPtr m_spLuaMethodArgs;
    CQSID m_sidTarget;
    int32_t m_iHealthUnder = 0;
    int32_t m_iHealthHpTaken = 0;
    int32_t m_iMinHp = 0;
    TFixp m_fAoeRange;
    TFixp m_fNoAllyInRange{};
    TFixp m_fNoEnemyInRange{};
    TFixp m_fAoeMinEnemyHp{};
    int32_t m_iAoeMinEnemyCount = 0;
    TFixp m_fAoeMaxAllyHealth;
    int32_t m_iAoeMaxAllyCount = -1;
    int32_t m_iAoeMinAllyCount = 0;
    TFixp m_fAoeMinWoundedHealth{};
    int32_t m_iAoeMinWoundedCount = 0;
    bool m_bAoeUnitsOnly = true;
    TFixp m_fArea;
    TFixp m_fMaxRange{};
    TFixp m_fMinRange{};
    int32_t m_iPreferSelf = 0;
    CQSID m_sidDef, m_sidNotDef;
    // The map's named group of the "named_group" rule (a counted reference),
    // and its name, looked up again while no group of that name was found.
    CQVarObjectPtr m_spGroup;
    CQString m_strGroup;
    int32_t m_iMaxXpLevel = -1;
    TFixp m_fPower{};
    TFixp m_fMinPower{};
    TFixp m_fLaunchTime;
    TFixp m_fRange{};
    CQSID m_sidProgram;
    CQVarObjectPtr m_spProgramArgs;
    tags m_kTags;
    bool m_bHasTags = false;
    TFixp m_fMinAliveTime{};
    int32_t m_iCheckAttackable = 0;
    bool m_bEnabled = true;
    bool m_bAutomatic = true;
    CQSID m_sidAction;
    TFixp m_xTimeInState{};
    TFixp m_fLastStateTime;
    TFixp m_fCooldown{};
    TFixp m_fCooldownEnd{};
    TFixp m_fChance{};
    CQVarObjectPtr m_spParams;

    // The named group's members (handles or world ids) in list order.
    std::vector<int32_t> GetGroupMembers();

private:
    bool BuffsPass(CWorldObject* pObject, CQVarObject* pForbidden, CQVarObject* pRequired);
    void DrawJitter(int iLine);
};

class CAbilityController : public CWorldObject::CController, public IStateAbilities
{
    QCLASS_DECLARE(CAbilityController)

public:
    CAbilityController();
    ~CAbilityController() override;

    bool Attach(CWorldObject* pOwner, CQVarObject* pParams) override;
    // Leaving the owner ends the abilities and their casts while it lives.
    void SetOwner(CWorldObject* pOwner) override;
    int UpdatePhase2(float fTime) override;
    bool LoadAbilities(CWorldObject* pOwner, CQVarObject* pParams);
    // The map-time form of the phase-2 update.
    int UpdateRunning(TFixp xTime);
    CAbility* FindAbility(const CQSID& sidId);
    const std::vector<CAbility*>& GetAbilities() const { return m_vecAbilities; }
    CAbility* GetRunning() const { return m_pRunning; }

    // IStateAbilities.
    bool HasRunningAbility() override { return m_pRunning != nullptr; }
    CQSID GetRunningAbility() override { return m_pRunning ? m_pRunning->GetId() : CQSID(); }
    void StopAbility() override;
    bool PerformAbility(const CQSID& sidOccasion) override;
    void UpdateStateTime(const CQSID& sidState, TFixp xTime) override { NotifyStateTime(sidState, xTime); }
    bool HasAbility(const CQSID& sidAbility) override { return FindAbility(sidAbility) != nullptr; }
    bool DoAbility(const CTarget* pTarget, const CQSID& sidAbility) override;

    bool IsPerforming() const { return m_pRunning != nullptr; }
    void NotifyStateTime(const CQSID& sidState, TFixp xTime);

private:
    void ReleaseAll();

    std::vector<CAbility*> m_vecAbilities;
    CAbility* m_pRunning = nullptr;
    bool m_bUpdating = false;
};

CAbilityController* FindAbilityController(CWorldObject* pObject);
