#pragma once
// Switch: an object on the map that units operate (a lever, a console, a
// shrine). It may stay hidden until a unit of an accepted faction comes
// near, shows green while it can be used and red while it is disabled or
// cooling down, and is operated by one user at a time. A use ends in
// success or failure (the fail condition decides) or is cancelled; each
// outcome, and the start of a use, runs its list of cooldowns, programs,
// map script functions, effects and condition changes.
//
// States: 0 created, 1 hidden, 2 ready, 3 disabled, 4 cooling down, 5 in
// use, 6 gone for good.
#include <cstdint>
#include <vector>

#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Buildings/WorkSubjects.h"
#include "library/foundation/CQString.h"

class CCondition;
class CEffectApplications;
class CNamedGroup;

// What runs for one outcome: its key ("cooldown", "program", "map_lua",
// "effect", "set_flags", "clear_flags", "toggle_flags"), the variable's
// value and its parameter table (may be null).
struct TSwitchOutcome
{
    CQSID m_sidKey;
    CQString m_strValue;
    CQVarObjectPtr m_spTable;
};

class Switch : public Actor
{
    QCLASS_DECLARE(Switch)

public:
    using TOutcomes = std::vector<TSwitchOutcome>;
    enum : int
    {
        STATE_CREATED = 0,
        STATE_HIDDEN = 1,
        STATE_READY = 2,
        STATE_DISABLED = 3,
        STATE_COOLDOWN = 4,
        STATE_IN_USE = 5,
        STATE_GONE = 6,
    };

    Switch();
    ~Switch() override;

    void Done() override;
    bool Start() override;
    int32_t UpdatePhase2(TFixp xTime) override;
    using Actor::UpdatePhase2;
    // Only a local player whose faction the switch accepts sees it.
    void SetFade(float fFade) override;
    bool ExportState(CQVarObject& kVars) override;
    bool ImportState(CQVarObject& kVars) override;
    // The actor's entries, then "state" and, during a cooldown, the part of
    // it already passed as "cooldown".
    void BuildStatsText(lua_State* L) override;

    // ------------------------------------------------- new slots, in order
    virtual void LoadSwitchParams();
    virtual void AddUser(const CQSID& sidName);
    virtual void AddOutcomeParam(TOutcomes& kList, const char* pszVariable, const char* pszKey);
    virtual bool SetAttachedTo(uint32_t hObject);
    virtual void UpdateState();
    virtual void SetState(int iState);
    virtual void ApplyUseOutcomes();
    // The campaign hears of it; true when the switch can be used again.
    virtual bool Succeed();
    virtual bool Fail();
    virtual void ApplyCancelOutcomes();
    // Ends the user's operate state with the result ("CANCELED" for none).
    virtual void FinishUser(const char* pszResult);
    virtual void ApplyOutcome(const TSwitchOutcome& kOutcome, Actor* pUser, bool bTracked);
    virtual bool IsUserFaction(int iFaction);
    virtual bool CanBeUsedBy(Actor* pActor);
    virtual bool CanUseNow(Actor* pActor);
    virtual bool StartUse(Actor* pActor);
    virtual bool EndUse(Actor* pActor, bool bFinished);

    // ------------------------------------------------------ non-virtual
    int GetState() const { return m_iState; }
    const CQSID& GetStateAnim() const { return m_kStateAnim; }
    uint32_t GetUser() const { return m_hUser; }
    uint32_t GetAttachedTo() const { return m_hAttachedTo; }
    TFixp GetCooldownStart() const { return m_fCooldownStart; }
    TFixp GetCooldownEnd() const { return m_fCooldownEnd; }
    TFixp GetUseDuration() const { return m_fUseDuration; }
    const CQSID& GetUseAnim() const { return m_kUseAnim; }
    const TOutcomes& GetOutcomes(int iList) const;
    ISwitchUse& GetUse() { return m_kUse; }
    // The condition of this switch with that name; null when none.
    CCondition* FindCondition(const char* pszName);

private:
    // What the operate-target state of the user sees.
    class TUse : public ISwitchUse
    {
    public:
        explicit TUse(Switch& kSwitch) : m_kSwitch(kSwitch) {}
        bool StartUse(Actor& kUser) override { return m_kSwitch.StartUse(&kUser); }
        void EndUse(Actor& kUser, bool bDone) override { m_kSwitch.EndUse(&kUser, bDone); }
        CQSID GetUseAnim() override { return m_kSwitch.m_kUseAnim; }
        TFixp GetUseDuration() override { return m_kSwitch.m_fUseDuration; }

    private:
        Switch& m_kSwitch;
    };

    // Plays the animation; the length to wait for it (0 without it).
    TFixp PlaySwitchAnim(const CQSID& sidAnim);
    void ApplyOutcomes(const TOutcomes& kList, Actor* pUser, bool bTracked);
    void ChangeFlags(const CQString& strNames, int iHow);
    bool ConditionHolds(CCondition* pCondition);
    // Any faction the switch accepts with a player force and target entries.
    bool AcceptedPlayerInCombat();
    bool HasAcceptedPlayerUnitNear();
    void ClearOutcomes();
    void RemoveUseEffects();

    int32_t m_iState = STATE_CREATED;
    CQSID m_kStateAnim;
    TFixp m_fTimer;
    std::vector<CQSID> m_kUserNames;
    std::vector<uint32_t> m_kUserObjects;
    std::vector<CQString> m_kUserGroups;
    CQSID m_kUserFaction;
    CQString m_strSpawnCondition;
    CQString m_strDespawnCondition;
    CQString m_strEnabledCondition;
    CQString m_strFailCondition;
    bool m_bRepeatable = false;
    bool m_bDisableInCombat = false;
    TFixp m_fAppearDist{};
    TFixp m_fRevealRadius{};
    TFixp m_fPowerCost{};
    TFixp m_fUseDuration;
    CQSID m_kUseAnim;
    TOutcomes m_kUseOutcomes;
    TOutcomes m_kSuccessOutcomes;
    TOutcomes m_kFailOutcomes;
    TOutcomes m_kCancelOutcomes;
    TFixp m_fCooldownStart{};
    TFixp m_fCooldownEnd{};
    uint32_t m_hAttachTo = 0;
    uint32_t m_hAttachedTo = 0;
    uint32_t m_hUser = 0;
    bool m_bConcluding = false;   // the success or fail outcomes are running
    CEffectApplications* m_pUseEffects;   // owned
    TUse m_kUse;
};
