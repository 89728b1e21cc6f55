#pragma once
// Actor states: what a unit does while its unit program waits. An order
// function of the script module "actors" gets the state object of the
// wanted class from the program controller, starts it and returns what the
// start returns (-1: the program is suspended; 1: one result text pushed; 0:
// no value). The state's Finish ends it and resumes the program with its
// result text, or with none.
//
// The weapon and ability controllers are reached through two small
// interfaces, found on the actor by settable queries.
#include <cstdint>
#include <vector>

#include "Src/Common/Movement/MoveActorState.h"
#include "Src/Game/Actors/Target.h"
#include "Src/Game/Script/LuaController.h"
#include "library/foundation/CQVarObject.h"

class Actor;
class CFightAS;
struct lua_State;

// What the fight state reads and drives of the unit's weapon controller.
class IStateWeapon
{
public:
    virtual ~IStateWeapon() = default;
    virtual bool IsActive() = 0;
    virtual int UpdatePhase2(TFixp xTime) = 0;

    int m_eFireState = 0;          // 0 idle, 4 pausing between bursts
    TFixp m_fLastShot{};
    TFixp m_fFireRate{};
    int m_nMaxBursts = 0;
    CQSID m_spIdleAnim;
    CQSID m_spShootAnim;
    CFightAS* m_pFightState = nullptr;
};

// What the states ask of the unit's automatic abilities.
class IStateAbilities
{
public:
    virtual ~IStateAbilities() = default;
    virtual bool HasRunningAbility() = 0;
    // Null when none runs.
    virtual CQSID GetRunningAbility() = 0;
    virtual void StopAbility() = 0;
    // The first enabled ability accepting the trigger starts; false if none.
    virtual bool PerformAbility(const CQSID& sidTrigger) = 0;
    // Every ability adds the time spent in the state of that name.
    virtual void UpdateStateTime(const CQSID& sidState, TFixp xTime) = 0;
    virtual bool HasAbility(const CQSID& sidAbility) = 0;
    virtual bool DoAbility(const CTarget* pTarget, const CQSID& sidAbility) = 0;
    // The named ability's enabled flag; false when there is no such ability.
    virtual bool EnableAbility(const CQSID& /*sidAbility*/, bool /*bOn*/) { return false; }
    virtual void SetAbilitiesActive(bool /*bOn*/) {}
};

// The timing of a spell's cast as the spells give it at the start.
struct TSpellPlan
{
    TFixp m_fCooldown{};         // started on the spell id once the cast is done; 0 none
    int m_iRepeat = 0;           // further performances after the first
    TFixp m_fRepeatInterval{};
    TFixp m_fCastLength{};       // the cast animation's length; 0: no cast animation
    TFixp m_fActionKey;          // its "action" moment from the start; -FLT_MAX: at its end
    TSpellPlan();
};

// What the spell-casting state asks of the spells: the definition's checks,
// the payment, one performance and the undoing of what the cast changed.
class IStateSpells
{
public:
    virtual ~IStateSpells() = default;
    // Null to cast (the plan filled), else "INVALID_ACTION", "NOT_POWER",
    // "NOT_CHARGES" or "COOLDOWN".
    virtual const char* BeginCast(Actor& kCaster, const CQSID& sidSpell, const CQSID& sidCast, const CTarget& kTarget,
                                  TSpellPlan& kPlan) = 0;
    // Before the first performance: null, else "NOT_POWER" or "NOT_CHARGES".
    virtual const char* PayCast(Actor& kCaster, const CQSID& sidSpell, const CQSID& sidCooldownAction) = 0;
    virtual void PerformCast(Actor& kCaster, const CQSID& sidSpell, const CTarget& kTarget) = 0;
    // However the cast ends: temporary variables, tied effects and beam go.
    virtual void EndCast(Actor& kCaster, const CQSID& sidSpell) = 0;
    // After the last performance, while the cast may still play: the beam goes.
    virtual void EndPerformances(Actor&) {}
};

// What the sequence state reads of the actor's action sequence.
class IStateSequence
{
public:
    virtual ~IStateSequence() = default;
    // 2 running, 3 an action done, 4 finished; anything else failed.
    virtual int GetSequenceState() = 0;
    virtual int GetSequenceIndex() = 0;
    // How often the sequence was activated, and its confirmation of a step.
    virtual int GetActivationCount() { return 0; }
    virtual void Confirm(int) {}
    // The actor's program changes from one to the other.
    virtual void OnProgramChange(const CQSID& sidFrom, const CQSID& sidTo) = 0;
    // Goes on to the sequence's next action.
    virtual void NextAction(TFixp /*xNow*/) {}
};

using TStateWeaponQuery = IStateWeapon* (*)(Actor& kActor);
using TStateAbilitiesQuery = IStateAbilities* (*)(Actor& kActor);
using TStateSequenceQuery = IStateSequence* (*)(Actor& kActor);
// Without spells every cast is "INVALID_ACTION"; without a sequence query an
// actor's sequence is its own runner while that has one. Both return the
// previous value.
IStateSpells* SetStateSpells(IStateSpells* pSpells);
IStateSpells* GetStateSpells();
TStateSequenceQuery SetStateSequenceQuery(TStateSequenceQuery pfnQuery);
IStateSequence* FindStateSequence(Actor& kActor);
// Both return the previous query. Without one the weapon is the actor's
// GetWeapon when it implements IStateWeapon, and there are no abilities.
TStateWeaponQuery SetStateWeaponQuery(TStateWeaponQuery pfnQuery);
TStateAbilitiesQuery SetStateAbilitiesQuery(TStateAbilitiesQuery pfnQuery);
IStateWeapon* GetStateWeapon(Actor& kActor);
IStateAbilities* FindStateAbilities(Actor& kActor);

// The two trace switches of the "NET" channel: start and finish lines, and
// the per-state detail lines. Both also need network logs on.
void SetActorStateTrace(bool bStates, bool bDetail);
bool ActorStateTraceOn();
bool ActorDetailTraceOn();

class CActorState : public CQVarObject
{
    QCLASS_DECLARE(CActorState)

public:
    explicit CActorState(const char* pszName);
    ~CActorState() override = default;

    virtual void Start(CLuaController* pController);
    virtual void Cancel();
    virtual void Finish(const char* pszResult);
    virtual void UpdateLogic(TFixp) {}
    virtual bool CanUpdate(TFixp) { return true; }
    bool SaveVars(CQVarObject& kVars) override;
    virtual bool TryAbility(TFixp xTime, const CQSID* pTrigger);
    virtual bool IsAbilityActive();
    virtual void UpdateAbilities(TFixp xTime);

    void Update(TFixp xTime);
    int Yield();

    const CQSID& GetName() const { return m_sidName; }
    CLuaController* GetController() const { return m_pController; }
    int GetStartCount() const { return m_iStartCount; }
    TFixp GetLastAbilityTick() const { return m_fLastAbilityTick; }
    Actor* GetActor() const;
    bool IsCurrent() const { return m_pController && m_pController->GetCurrentState() == this; }
    TFixp LogicTime() const;

protected:
    // Pushes a result text on the order's Lua state; returns 1.
    int PushResult(const char* pszResult);

    CQSID m_sidName;
    CLuaController* m_pController = nullptr;
    TFixp m_fLastAbilityTick{};
    int32_t m_iStartCount = 0;
};

class CSleepAS : public CActorState
{
    QCLASS_DECLARE(CSleepAS)

public:
    CSleepAS() : CActorState("sleep") {}
    virtual int Start(CLuaController* pController, TFixp xDuration, bool bIdleAfter);
    void UpdateLogic(TFixp xTime) override;
    void Cancel() override;
    TFixp GetEndTime() const { return m_fEndTime; }
    void SetEndTime(TFixp x) { m_fEndTime = x; }
    using CActorState::Start;

protected:
    bool m_bIdleAfter = false;
    TFixp m_fEndTime{};
};

class CAutoDestroyAS : public CActorState
{
    QCLASS_DECLARE(CAutoDestroyAS)

public:
    CAutoDestroyAS() : CActorState("sleep") {}
    virtual int Start(CLuaController* pController, TFixp xDelay);
    void UpdateLogic(TFixp xTime) override;
    using CActorState::Start;

protected:
    TFixp m_fEndTime{};
};

class CIdleAS : public CActorState
{
    QCLASS_DECLARE(CIdleAS)

public:
    CIdleAS();
    virtual int Start(CLuaController* pController, TFixp xDuration);
    void UpdateLogic(TFixp xTime) override;
    bool SaveVars(CQVarObject& kVars) override;
    using CActorState::Start;

    // The candidates of an idle animation among the model's animation names
    // in list order: "IDLE" alone when present, else at most 20 names that
    // begin with "idle".
    static std::vector<CQSID> IdleCandidates(const std::vector<CQSID>& vecNames);
    TFixp GetWakeUpTime() const { return m_fWakeUpTime; }
    const CQSID& GetIdleAnim() const { return m_sidIdleAnim; }
    TFixp GetNextAnimTime() const { return m_fNextAnimTime; }

protected:
    void ChooseIdleAnim(TFixp xTime);

    TFixp m_fWakeUpTime{};
    TFixp m_fNextAnimTime{};
    TFixp m_fLastAnimTime{};
    CQSID m_sidIdleAnim;
};

class CMoveAS : public CActorState, public IMoveActorState
{
    QCLASS_DECLARE(CMoveAS)

public:
    CMoveAS() : CActorState("move") {}
    virtual int Start(CLuaController* pController, const Vec3& kPoint, uint32_t hTarget, TFixp xMinRange,
                      TFixp xMaxRange, TFixp xTimeout);
    void UpdateLogic(TFixp xTime) override;
    void Cancel() override;
    void Finish(const char* pszResult) override { CActorState::Finish(pszResult); }
    using CActorState::Start;
};

class CFightAS : public CActorState
{
    QCLASS_DECLARE(CFightAS)

public:
    CFightAS();
    virtual int Start(CLuaController* pController, bool bSingleShot);
    virtual bool AcceptFireState(int, int) { return true; }
    void UpdateLogic(TFixp xTime) override;
    void Cancel() override;
    using CActorState::Start;

protected:
    IStateWeapon* m_pWeapon = nullptr;
    TFixp m_fFightStartTime{};
    uint8_t m_iUpdateCount = 0;
    bool m_bSingleShot = false;
};

class CStunAS : public CActorState
{
    QCLASS_DECLARE(CStunAS)

public:
    CStunAS() : CActorState("stun") {}
    ~CStunAS() override { ReleasePrgSave(m_kSave); }
    virtual int Start(CLuaController* pController, TFixp xDuration);
    void UpdateLogic(TFixp xTime) override;
    void Cancel() override;
    using CActorState::Start;

protected:
    TFixp m_fEndTime{};
    TPrgSave m_kSave;
    bool m_bSave = true;
};

// Copies the record into the actor's attack target; with none, clears it to
// object 0, point (FLT_MAX, 0, 0), data words 0 and 0.
void SetActorTargetRecord(const CTarget* pRecord, Actor& kActor);

class CSpellCast;
class CAction;
class CEffectApplications;

// The spells themselves: a definition found by the spell id (the caster's
// action's "spell" block or template, the caster's own block, or the
// database entry), its costs, the cast animation, the beam, the target's
// temporary variables and the effects a performance ties to the cast.
class CStateSpellCast : public IStateSpells
{
public:
    CStateSpellCast();
    ~CStateSpellCast() override;
    const char* BeginCast(Actor& kCaster, const CQSID& sidSpell, const CQSID& sidCast, const CTarget& kTarget,
                          TSpellPlan& kPlan) override;
    const char* PayCast(Actor& kCaster, const CQSID& sidSpell, const CQSID& sidCooldownAction) override;
    void PerformCast(Actor& kCaster, const CQSID& sidSpell, const CTarget& kTarget) override;
    void EndCast(Actor& kCaster, const CQSID& sidSpell) override;
    void EndPerformances(Actor&) override { RemoveBeam(); }

    static CQVarObjectPtr FindSpell(Actor& kCaster, const CQSID& sidSpell, CAction** ppAction);
    CEffectApplications& GetApplications() { return *m_pApplications; }
    uint32_t GetBeam() const { return m_hBeam; }
    CSpellCast* GetCast() const { return m_pCast; }

private:
    void ChangeTempVars(Actor& kCaster, bool bAdd);
    void RemoveBeam();
    void StopCast();

    CSpellCast* m_pCast = nullptr;   // owned
    CQVarObjectPtr m_spDefinition;
    CTarget m_kTarget;
    TFixp m_fPowerCost{};
    int m_iChargesCost = 0;
    uint32_t m_hBeam = 0;
    uint32_t m_hTempVarsTarget = 0;
    int m_iPerformed = 0;
    CEffectApplications* m_pApplications;
};

class CSpellCastAS : public CActorState
{
    QCLASS_DECLARE(CSpellCastAS)

public:
    CSpellCastAS();
    virtual int Start(CLuaController* pController, const CTarget& kTarget, const CQSID& sidSpell, CQSID sidCast,
                      const CQSID& sidCooldownAction);
    void UpdateLogic(TFixp xTime) override;
    void Cancel() override;
    using CActorState::Start;

    const CQSID& GetSpell() const { return m_sidSpell; }
    int GetPerformances() const { return m_iPerformances; }
    TFixp GetActionTime() const { return m_fActionTime; }

protected:
    void Reset();
    // False when paying ended the state.
    bool PayFirst();
    void Perform();
    // The beam goes and the spell cools down.
    void FinishPerformances();

    IStateSpells& Spells() { return GetStateSpells() ? *GetStateSpells() : m_kSpells; }

    CStateSpellCast m_kSpells;
    bool m_bBegun = false;
    CQSID m_sidSpell;
    CQSID m_sidCooldownAction;
    CTarget m_kTarget;
    TSpellPlan m_kPlan;
    TFixp m_fCastEnd{};
    TFixp m_fActionTime;
    int32_t m_iPerformances = 0;
};

class CUpgradeAS : public CActorState
{
    QCLASS_DECLARE(CUpgradeAS)

public:
    CUpgradeAS();
    virtual int Start(CLuaController* pController, const CQSID& sidUpgrade);
    void UpdateLogic(TFixp xTime) override;
    void Cancel() override;
    // "max_progress" is the duration, "cur_progress" the time elapsed.
    bool GetVar(CQSID sidName, CQVariant& out) override;
    using CActorState::Start;
    using CQVarObject::GetVar;

    TFixp GetDuration() const { return m_fDuration; }
    const CQSID& GetUpgradeId() const { return m_sidUpgrade; }
    bool IsCostPaid() const { return m_bCostPaid; }
    void* GetProgressDisplay() const { return m_pProgress; }

    // One upgrade entry applied to a value: "10%" adds a tenth of it, "10"
    // adds 10; without a value the amount is the new value (0 for a
    // percentage).
    static TFixp ApplyUpgradeText(const char* pszText, const TFixp* pValue);

protected:
    void RemoveProgress();

    TFixp m_fEndTime{};
    TFixp m_fDuration;
    CQSID m_sidUpgrade;
    void* m_pProgress = nullptr;   // the progress gauge, removed on cancel
    bool m_bCostPaid = false;
};

class CSequenceAS : public CActorState
{
    QCLASS_DECLARE(CSequenceAS)

public:
    CSequenceAS() : CActorState("sequence") {}
    // No results without a unit or its sequence; else suspends.
    int StartSequence(CLuaController* pController);
    void UpdateLogic(TFixp xTime) override;
    using CActorState::Start;
};

class CWSADAS : public CActorState, public IMoveActorState
{
    QCLASS_DECLARE(CWSADAS)

public:
    CWSADAS() : CActorState("WSAD") {}
    // "IMMOVABLE" without a movement controller or its direct control.
    int StartDirect(CLuaController* pController);
    void UpdateLogic(TFixp xTime) override;
    void Cancel() override;
    void Finish(const char* pszResult) override { CActorState::Finish(pszResult); }
    using CActorState::Start;
};

// ------------------------------------------------------------ work states
// (ActorWorkStates.cpp)

// Builds a construction site: "NEXT_PHASE" when a phase ended, "FINISHED"
// when the site is complete, "FAIL" without a site or worker.
class CBuildAS : public CActorState
{
    QCLASS_DECLARE(CBuildAS)

public:
    CBuildAS() : CActorState("construct") {}
    // No results when the site is missing; else suspends.
    virtual int Start(CLuaController* pController, uint32_t hSite, int iPhase);
    void UpdateLogic(TFixp xTime) override;
    using CActorState::Start;

protected:
    uint32_t m_hSite = 0;
    int32_t m_iPhase = -1;
    TFixp m_fLastUpdate{};
};

// Repairs a building or a disabled unit until it is whole ("FINISHED"), the
// money runs out ("INSUFFICIENT_RESOURCES") or the time is up ("TIMEOUT").
class CRepairAS : public CActorState
{
    QCLASS_DECLARE(CRepairAS)

public:
    CRepairAS() : CActorState("repairable") {}
    // No results when the target is missing or dead; else suspends.
    virtual int Start(CLuaController* pController, uint32_t hTarget, TFixp xDuration);
    void UpdateLogic(TFixp xTime) override;
    using CActorState::Start;

protected:
    uint32_t m_hTarget = 0;
    TFixp m_fLastUpdate{};
    TFixp m_fEndTime = FixpFromBits(0x7F7FFFFFu);
};

// The states with a progress gauge: "max_progress" is the duration,
// "cur_progress" the time elapsed. False for any other name.
bool GetProgressVar(const CQSID& sidName, TFixp xDuration, TFixp xEndTime, TFixp xNow, CQVariant& out);

class CTimedWorkAS : public CActorState
{
    QCLASS_DECLARE(CTimedWorkAS)

public:
    explicit CTimedWorkAS(const char* pszName) : CActorState(pszName) {}
    bool GetVar(CQSID sidName, CQVariant& out) override;
    using CQVarObject::GetVar;

    TFixp GetDuration() const { return m_fDuration; }
    void* GetProgressDisplay() const { return m_pProgress; }

protected:
    void ShowProgress(CMapObject& kBound, const char* pszKind);
    void RemoveProgress();

    TFixp m_fEndTime{};
    TFixp m_fDuration{};
    void* m_pProgress = nullptr;
};

// Picks up an artifact when its time is up and grants its drop.
class CPickItemAS : public CTimedWorkAS
{
    QCLASS_DECLARE(CPickItemAS)

public:
    CPickItemAS() : CTimedWorkAS("pick_item") {}
    // No results, and not started, when the artifact is missing or busy.
    virtual int Start(CLuaController* pController, uint32_t hArtifact);
    void UpdateLogic(TFixp xTime) override;
    void Cancel() override;
    using CActorState::Start;

protected:
    uint32_t m_hArtifact = 0;
};

// Operates an object: a switch decides the end itself, anything else
// succeeds when the time is up.
class COperateTargetAS : public CTimedWorkAS
{
    QCLASS_DECLARE(COperateTargetAS)

public:
    COperateTargetAS() : CTimedWorkAS("operate_target") {}
    // No results (not started) without a target actor; "CANCELED" when a
    // switch refuses; else suspends.
    virtual int Start(CLuaController* pController, uint32_t hTarget, int iDuration);
    void UpdateLogic(TFixp xTime) override;
    void Cancel() override;
    // The switch ends the state with "SUCCESS", "FAIL" or "CANCELED".
    void FinishUse(const char* pszResult);
    using CActorState::Start;

    bool HasEnded() const { return m_bEnded; }
    uint32_t GetTarget() const { return m_hTarget; }

protected:
    bool m_bEnded = false;
    uint32_t m_hTarget = 0;
};
