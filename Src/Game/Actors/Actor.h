#pragma once
// Actor: every unit, building and creature that takes part in the game. On
// top of the game object it keeps a faction, health ("hull"), armour, energy
// ("power"), the targets it sees, an attack and an order target, a list of
// actions and the state record that checkpoints store. All logic
// quantities are TFixp.
//
// Six members are bound to variable names (faction, turn_anim_threshold,
// active_weapon, attackable, movable, target_priority): GetVar, SetVar,
// data expressions and scripts read and write the member itself.
//
// The new virtual operations keep the slot order the concrete actors build
// on; those whose rules arrive with later code (regeneration, sight, damage,
// experience, weapons, actions, presentation) answer neutral values here.
//
// Sources: Actor.cpp (life, variables, faction, model), ActorState.cpp
// (the state record and the checksum), ActorMoveAnim.cpp (movement
// animation), ActorStats.cpp (the statistics table).
#include <cstdint>
#include <list>
#include <vector>

#include "Src/Common/World/GameObject.h"
#include "Src/Game/Actors/Target.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"

class CBaseFaction;
class CQString;
class CTargetList;
class NiAVObject;
class TMovementParams;
class TDamageInfo;
class CTempStatsController;
class CAction;
class CLuaController;
class CStatesController;
class CQVarList;
class CWeaponController;
class CActionSequence;
class CActorTextKeys;
class CNiMoveAnimController;
struct lua_State;

class Actor : public CGameObject
{
    QCLASS_DECLARE(Actor)

public:
    enum : uint32_t
    {
        // World-object state bit 6: hostile to everyone.
        STATE_MAD = 0x40,
    };
    enum : int
    {
        STATE_KEYS = 28,
    };
    // One reference each, in the order of insertion.
    using TActionList = std::list<CAction*, CQSTLAllocator<CAction*>>;

    Actor();
    ~Actor() override;

    // ------------------------------------------------- overridden slots
    bool GetVar(CQSID sidName, CQVariant& out) override;
    bool SetVar(CQSID sidName, const CQVariant& in) override;
    // The stored faction goes into its binding before the base load; a
    // living actor then joins its faction, and a stored "name" becomes its
    // "name_var".
    bool LoadVars(CQVarObject& kTree) override;
    void Done() override;
    bool SetDefinition(const CQSID& sidId) override;
    bool OnModelReady() override;
    // A CAimingController stays attached when the model has aimable parts.
    void AttachAimingController();
    TParams* FindParams(const TClassRecord* pRecord) override;
    TParams* CreateParams(const TClassRecord* pRecord) override;
    bool Init(BaseMap* pMap, const Vec3& kPos, const char* pszModel, int iFaction) override;
    bool Start() override;
    int GetFaction() override { return m_kFaction.m_Value.m_iValue; }
    // The "selection_colors" colour of the relation (IActorLooks).
    void GetSelectionColor(float* pfOut) override;
    CController* GetMovementController() override;
    // The box in the map's broadphase: made for a synchronised actor with a
    // size; the game object registers it.
    void OnStarting() override;
    CQSAAB* GetCollider() override { return m_pBroadphaseBox; }
    bool IsTargetable() override;
    void DumpChecksum(CQVarObject& kOut, bool bVerbose) override;
    void RegisterInMap() override;
    bool GetActorValues(TFixp& xHull, TFixp& xPower) const override;
    // Movement animation (ActorMoveAnim.cpp): the footstep keys and the
    // in-place controller join the model; the movement picks the run.
    bool SetupModel() override;
    void CalcAnimation(const TMoveArgs& args) override;
    // A started animation plays the sounds the definition binds to it.
    void OnAnimationStateChanged(CAnimation* pAnim, bool bStarted) override;
    // The health bar follows the global gauge, then the game object's frame.
    void PostUpdate(float fTime) override;
    using CGameObject::PostUpdate;
    // The statistics chain of the temporary statistics as "stats".
    CQVarObjectPtr GetChild(CQSID sidName, bool bCreate) override;
    int32_t UpdatePhase2(TFixp xTime) override;
    using CGameObject::UpdatePhase2;
    // Faded out by the fog, the actor is fog-hidden; seen again, no longer
    // (ActorFog.cpp).
    void SetFadedOut() override;
    void ClearFadedOut() override;
    // Selectable as a map object and at least half visible.
    bool IsSelectable() override;
    // Hides the health bar; the marker SelectionMarkerFor names.
    CQObject* CreateSelectionVisual() override;

    // ------------------------------------------------- new slots, in order
    virtual bool ExportState(CQVarObject& kVars);                       // 1
    virtual bool ImportState(CQVarObject& kVars);                       // 2
    virtual bool CheckFogReveal(const CTarget& kTarget);                // 3
    // True when the animated root's translation had to be reset.
    virtual bool SelectMoveAnims(TFixp xTime);                          // 4
    virtual void UpdateTargets();                                       // 5
    virtual bool SetTarget(uint32_t hObject, const Vec3* pPoint);       // 6
    virtual void ClearTarget();                                         // 7
    virtual const CTarget* GetTarget();                                 // 8
    virtual bool RememberAttacker(Actor* pAttacker, TFixp xAlertRadius, TFixp xRange, TFixp xDuration);  // 9
    // The controller named by "active_weapon", else the first weapon.
    virtual CWeaponController* GetWeapon();                             // 10
    virtual bool SetActiveWeapon(const CQSID& sidWeapon);               // 11
    virtual bool SetFaction(int iIndex);                                // 12
    virtual bool IsMad() { return (GetStateBits() & STATE_MAD) != 0; } // 13
    virtual int GetTargetPriority(Actor* pObserver);                    // 14
    virtual bool IsIncapacitated() { return false; }                    // 15
    virtual bool IsMachine();                                           // 16
    // A weapon, else a non-empty "attack_spell".
    virtual bool CanAttack();                                           // 17
    virtual bool IsMovable() { return m_kMovable.m_Value.m_iValue != 0; }  // 18
    virtual void SetMovable(bool bOn);                                  // 19
    virtual bool AddTempStat(const CQSID& sidStat, TFixp xPercent, TFixp xAmount, const CQSID& sidSource,
                             TFixp xDuration, bool bApplyNow);  // 20
    virtual void ApplyStatModifiers(const CQSID& sidSource, CQVarObject* pSet);  // 21
    virtual void RemoveStatModifiers(const CQSID& sidSource, const CQSID& sidStat);  // 22
    virtual void RecalcStats();                                         // 23
    virtual bool UsePower(TFixp xAmount);                               // 24
    virtual void SetHealth(TFixp xHealth);                              // 25
    virtual void SetPower(TFixp xPower);                                // 26
    // The longest range of the usable weapons whose minimum range the
    // target is not inside; else "range", or -1 without it.
    virtual TFixp GetAttackRange(Actor* pTarget);                       // 27
    virtual void OnDamageDealt(Actor*, TDamageInfo&) {}                 // 28
    // Experience for a kind of deed ("heal", "damage_done", "killing_blow",
    // "enemy_dies_in_sight"), shared with allies by "xp_share" unless it
    // was shared itself. True when the level changed (ActorExperience.cpp).
    virtual bool GainKillXP(const char* pszKind, TFixp xAmount, bool bShared);  // 29
    // 0 to 4, from the experience and the thresholds, never stored.
    virtual int GetLevel();                                             // 30
    // The experience becomes the level's threshold (the last one beyond
    // the list, 0 for level 0); returns it.
    virtual TFixp SetLevelValue(int iLevel);                            // 31
    // The look, name and icon of the current level, the "xp" reaction and
    // the interface's notice.
    virtual void ApplyLevel();                                          // 32
    virtual bool IsAIControlled();                                      // 33
    virtual TFixp GetStrength();                                        // 34
    virtual int GetSpareQuery() { return 0; }                           // 35
    virtual TFixp GetCooldown(uint32_t uId);                            // 36
    virtual TFixp StartCooldown(uint32_t uId, TFixp xDuration);         // 37
    // False exactly when this hit brought the health to 0.
    virtual bool TakeDamage(TDamageInfo* pDamage);                      // 38
    virtual void Die();                                                 // 39
    // False when the death is postponed or refused.
    virtual bool OnDeath();                                             // 40
    virtual void FinishDeath();                                         // 41
    // The death entry: the death handling and, when a leader dies on a
    // special location, its resurrection.
    void CheckLeaderResurrection() { Die(); }
    // Impacts and footsteps (ActorImpacts.cpp): presentation only, never
    // a draw of the map's generator.
    virtual NiAVObject* PickImpactNode(int iSeed);                      // 42
    virtual NiAVObject* GetImpactPoint(const Vec3& kPoint);             // 43
    // The chosen impact node's world position minus the point.
    virtual bool GetImpactOffset(const Vec3& kPoint, Vec3& kOut);       // 44
    virtual void PlayImpact(const CQSID& sidMaterial, const Vec3& kDir, NiAVObject* pNode);  // 45
    virtual void ApplyHitImpulse(const Vec3& kDir, TFixp xStrength);    // 46
    // The health gained (negative for a negative amount).
    virtual TFixp Heal(TFixp xAmount, Actor* pHealer);                  // 47
    // The marker "RallyPoint" at "rally_point" for the local player's
    // actors, kept on this machine only (IActorLooks).
    virtual void ShowRallyPoint(bool bShow);                            // 48
    virtual void UpdateBossInfo();                                      // 49
    // The list from the definition's block of that name ("actions" when
    // empty): "Reinforce" first, "Stop" always, "DefaultAreaAction" last.
    virtual void InitActions(const CQSID& sidList);                     // 50
    virtual void ClearActions();                                        // 51
    virtual CAction* FindActionById(int iIndex);                        // 52
    virtual CAction* FindAction(const CQSID& sidName);                  // 53
    virtual bool AddAction(const CQSID& sidTemplate, const CQSID& sidAction, CQVariant* pValue,
                           CQVarObject* pParams);                       // 54
    virtual void RemoveAction(const CQSID& sidName);                    // 55
    // The enabled default-capable action of the greatest weight (the
    // earlier on equal weight).
    virtual CAction* GetDefaultAction();                                // 56
    // Keeps a refused order until the actor is interactive again; the last
    // one wins.
    virtual void SetPendingAction(CAction* pAction, CQVarObject* pParams);  // 57
    virtual void RunPendingAction();                                    // 58
    virtual bool IsAbilityReady(const CQSID& sidAbility);                // 59
    virtual void OnFootstep(int iFoot);                                 // 60
    // A fresh actor may be promoted; "on_critical_hit_done" is called.
    virtual void OnCriticalHit();                                       // 61
    // The definition's kill count, the "killing_blow" abilities and the
    // "on_kill_enemy" script function.
    virtual void OnKillEnemy(Actor* pVictim);                           // 62
    // The faction's resource (1 money, 2 population, 3, 4 power, 5 time)
    // grows or shrinks by the amount; money changes of the local player's
    // actors float above them (ActorResources.cpp).
    virtual void ShowResourceGain(int iResource, int iAmount);          // 63
    virtual void ShowResourceLoss(int iResource, int iAmount);          // 64
    // Above a drawn, visible actor (IActorLooks).
    virtual void ShowFloatingText(const char* pszText);                 // 65
    // The health bar (IActorLooks).
    virtual void ShowHealthBar();                                       // 66
    virtual void HideHealthBar();                                       // 67
    // Energy charges, consumables and linked objects (ActorResources.cpp).
    virtual int GetEnergyCharges();                                     // 68
    virtual void SetEnergyCharges(int iCount);                          // 69
    virtual int GetMaxEnergyCharges();                                  // 70
    virtual bool AddEnergyCharge();                                     // 71
    virtual bool CanAddEnergyCharge();                                  // 72
    virtual bool IsConsumable();                                        // 73
    virtual bool IsConsumer();                                          // 74
    // The map's charge mode is on; neither asynchronous nor dead.
    virtual bool IsChargeTarget();                                      // 75
    virtual void AddLinkedObject(CQObject* pObject);                    // 76
    virtual void RemoveLinkedObject(CQObject* pObject);                 // 77
    // Fills the statistics table on top of the stack, leaving the stack as
    // it was (ActorStats.cpp).
    virtual void BuildStatsText(lua_State* L);                          // 78
    // An ability of the definition's list shows in the statistics while the
    // actor has it enabled and automatic.
    static bool AbilityStatsFilter(const CQSID& sidAbility, Actor* pActor);
    // Fog of war (ActorFog.cpp): hidden, the actor's node is
    // culled and, with "create_fow_proxy", a fog proxy of this machine
    // stands where it was seen; false clears it as ClearFogHidden does.
    virtual void SetFogHidden(bool bHidden);                            // 79
    // The proxy forgets the actor and ends on its next tick; the node
    // shows again unless the actor is hidden.
    virtual void ClearFogHidden();                                      // 80

    // ------------------------------------------------------ non-virtual
    // The map's faction of the actor's index, null for 0 or an index
    // outside the map's list.
    CBaseFaction* GetFactionObject() const;
    uint8_t GetTeam() const;
    // The attack target, null when it has neither a handle nor a point.
    const CTarget* GetTargetPoint() const;
    CTarget& GetAttackTarget() { return m_kAttackTarget; }
    CTargetList* GetTargetList(bool bCreate);

    TFixp GetCurHull() const { return m_fCurHull; }
    TFixp GetHull() const { return m_fHull; }
    TFixp GetCurPower() const { return m_fCurPower; }
    TFixp GetMaxPower() const { return m_fMaxPower; }
    TFixp GetArmor() const { return m_fArmor; }
    TFixp GetPowerRegen() const { return m_fPowerRegen; }
    TFixp GetHullRegen() const { return m_fHullRegen; }
    TFixp GetXP() const { return m_fXP; }
    // The total experience that reaches level i + 1; the largest float
    // when the "levels" list has no such entry.
    static TFixp GetLevelThreshold(int iIndex);
    bool IsInteractive() const { return m_bInteractive; }
    void SetInteractive(bool bOn) { m_bInteractive = bOn; }
    bool IsIndestructible() const { return m_bIndestructible; }
    bool AreActionsDisabled() const { return m_bActionsDisabled; }
    TFixp GetTurnAnimThreshold() const { return m_kTurnAnimThreshold.m_Value.m_xValue; }
    int GetAttackable() const { return m_kAttackable.m_Value.m_iValue; }
    const TActionList& GetActions() const { return m_kActions; }
    TMovementParams* GetMovementParams() const { return m_spMovementParams; }
    const CTarget& GetOrderTarget() const { return m_kOrderTarget; }
    TFixp GetLastDamageTime() const { return m_fLastDamageTime; }
    TFixp GetNoPowerRegenUntil() const { return m_fNoPowerRegenUntil; }
    TFixp GetNoHullRegenUntil() const { return m_fNoHullRegenUntil; }
    CTempStatsController* GetTempStats() const;
    // The variable through the object's own variables, the statistics
    // chain and the definition, in that order.
    bool FindStatVar(const CQSID& sidName, CQVariant& out);
    bool IsDead() const { return (GetStateBits() & CMapObject::STATE_DEAD) != 0; }
    // The id of the computer player's region the actor is assigned to, 0 none.
    uint32_t GetAssignedRegion() const { return m_uGIRL; }
    void SetAssignedRegion(uint32_t uId) { m_uGIRL = uId; }
    // Power grows by the amount, capped at the maximum.
    void AddPower(TFixp xAmount);
    // The ground movement gets no target (its reserved cell freed when it
    // was still on its way); without one the controller's destination goes.
    void StopMoving();
    // The actor's box in the map's broadphase, or null.
    CQSAAB* GetAreaBox() const { return m_pBroadphaseBox; }
    // A fog proxy is made for it, or it is in the map's visual list.
    bool NeedsFogProxy() { return m_bCreateFowProxy || IsInVisualList(); }
    bool IsFogHiddenActor() const { return m_bFogHidden; }
    uint32_t GetFogProxy() const { return m_hFogProxy; }
    // A selected actor shows its rally point anew.
    void RefreshRallyMarkers();
    CQObject* GetHealthBar() const { return m_pHealthBar; }
    // The record the looks made for the health bar; they delete it.
    void SetHealthBar(CQObject* pRecord) { m_pHealthBar = pRecord; }
    const std::vector<uint32_t>& GetLinkedObjects() const { return m_kLinkedObjects; }
    TFixp Now() const;
    // Resets the attack target to no target and empties the target list.
    void ClearAttackTargets();
    CNiMoveAnimController* GetMoveAnimController() const { return m_pMoveAnimController; }
    CActorTextKeys* GetTextKeys() const { return m_pTextKeys; }
    // Every sound of the definition's "sounds" named so, with flags 8.
    void PlayDefinitionSounds(const char* pszName);

    // Programs (ActorPrograms.cpp).
    CLuaController* GetLuaController(bool bCreate);
    void RunProgram(const CQSID& sidProgram, CQVarObject* pArg);
    // The function of the actor's script table through the program
    // controller (created when missing); false when it was not called.
    bool CallProgram(const char* pszFunction, CQVarObject* pArg, int iResults);
    void StartDirectControl();
    // The controller leaves its owner.
    void ForgetLuaController(CLuaController* p)
    {
        if (m_pLuaController == p)
            m_pLuaController = nullptr;
    }
    // The program interruptions' controller, created and attached on first
    // use; Find does not create it.
    CStatesController* GetStatesController();
    CStatesController* FindStatesController() const;
    // The controller leaves its owner.
    void ForgetStatesController(CQObject* p)
    {
        if (m_pStatesController == p)
            m_pStatesController = nullptr;
    }
    CAction* GetPendingAction() const { return m_spPendingAction; }
    // The action-sequence runner, made at initialisation.
    CActionSequence* GetActionSequence() const { return m_pActionSequence; }
    CQVarList* GetPendingParams() const { return m_spPendingParams; }

    // The state keys in their table order.
    static const char* const s_apszStateKeys[STATE_KEYS];

    // Starts the named unit program (the program controller's, once it
    // exists); the hook is called with the actor and the program's name.
    using TProgramHook = void (*)(Actor& kActor, const char* pszProgram);
    static TProgramHook& ProgramHook();
    // The actor's script table (create or remove), filled by the scripts.
    using TScriptTableHook = void (*)(Actor& kActor, bool bCreate);
    static TScriptTableHook& ScriptTableHook();
    // The interface's global gauge: while it is on, every living, shown,
    // opaque and selectable actor of a faction carries a health bar.
    static bool& GlobalGauge();

protected:
    // The movement parameters, created when the actor has a model and can
    // move; null otherwise.
    TMovementParams* EnsureMovementParams();
    void ResetProgram();
    // The interface's selection display reads the icon again.
    void NoticeIconChanged();
    // Experience shared with the allied units around (ActorExperience.cpp).
    void ShareXP(const char* pszKind, TFixp xAmount);
    // The script table's function named by the text variable, with the
    // sub-object of the same name.
    void CallScriptHook(const char* pszKey);
    // Lets go of the model's footstep keys and in-place controller.
    void ForgetMoveAnimation();

    TVarMember<int_> m_kFaction;
    TFixp m_fCurHull{};
    TFixp m_fHull{};
    TFixp m_fArmor{};
    TFixp m_fPowerRegen{};
    TFixp m_fHullRegen{};
    TFixp m_fCurPower{};
    TFixp m_fMaxPower{};
    TFixp m_fTargetsRefreshTime{};
    TFixp m_fNoPowerRegenUntil;
    TFixp m_fNoHullRegenUntil;
    TFixp m_fLastPowerRegenTime{};
    TFixp m_fLastHullRegenTime{};
    CTarget m_kAttackTarget;
    CTarget m_kOrderTarget;
    bool m_bHasOrderTarget = false;
    bool m_bInteractive = true;
    uint32_t m_uGIRL = 0;          // the computer player's region id, 0 none
    TFixp m_fLastDamageTime;
    TVarMember<float_> m_kTurnAnimThreshold;
    TMovementParams* m_spMovementParams = nullptr;   // held by its host
    CTargetList* m_pTargetList = nullptr;            // owned
    TActionList m_kActions;                          // owned
    CAction* m_spPendingAction = nullptr;   // one reference
    CQVarList* m_spPendingParams = nullptr;  // one reference
    bool m_bIndestructible = false;
    TFixp m_fXP{};
    CQSAAB* m_pBroadphaseBox = nullptr;
    TVarMember<sid> m_kActiveWeapon;
    TVarMember<int_> m_kAttackable;
    TVarMember<int_> m_kMovable;
    TVarMember<int_> m_kTargetPriority;
    CQSID m_kBloodDropsSettings;
    TFixp m_fHealthSpawnPerc;
    TFixp m_fSpawnMinDistance;
    TFixp m_fSpawnMaxDistance;
    TFixp m_fSpawnPossibility;
    uint32_t m_hLastImpactObject = 0;
    bool m_bCreateFowProxy = false;
    uint32_t m_hFogProxy = 0;
    bool m_bFogHidden = false;
    CQObject* m_pHealthBar = nullptr;
    std::vector<uint32_t> m_kLinkedObjects;
    bool m_bActionsDisabled = false;
    CLuaController* m_pLuaController = nullptr;   // held by the controller list
    CQObject* m_pStatesController = nullptr;
    CActionSequence* m_pActionSequence = nullptr;   // owned
    CActorTextKeys* m_pTextKeys = nullptr;           // owned
    CNiMoveAnimController* m_pMoveAnimController = nullptr;   // one reference
    NiAVObject* m_pMoveAnimRoot = nullptr;           // one reference
    bool m_bInitialising = false;
};
