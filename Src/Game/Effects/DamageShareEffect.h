#pragma once
// Damage share: while the buff lasts, every hit on its target is split
// evenly between the target and the caster of every damage-share buff on
// it, and a beam joins caster and target. The heal-creator kind instead
// heals its creator whenever the target takes damage. Both hear of the
// damage through a CDamageShareMonitor on the target.
#include "Src/Game/Effects/GameplayEffects.h"
#include "Src/Game/Weapons/DamageMonitor.h"

class CDamageShareMonitor;

// A beam of the buff's "p2pray" definition from the source object to the
// buff's target, ending after the duration (FLT_MAX: never); its handle,
// or 0 when none was made. The source node is "p2pray_srcnode" for the
// creator (no beam without it), else the destination node "p2pray_dstnode"
// ("pt_top").
uint32_t CreateBuffBeam(CBuffEffect& kBuff, uint32_t hSource, float fDuration);
// Ends the beam unless it refuses to end; the handle becomes 0.
void RemoveBuffBeam(uint32_t& hBeam);

class CDamageShareEffect : public CBuffEffect
{
    QCLASS_DECLARE(CDamageShareEffect)

public:
    bool Start() override;
    void Destroy() override;
    int UpdateLogic(TFixp xTime, CEffectsController* pController) override;

    virtual void CreateBeam(uint32_t hSource);
    virtual void RemoveBeam();
    virtual void ShareDamage(Actor* pAttacker, TFixp& xAmount, TDamageInfo& kDamage);

    CDamageShareMonitor* m_pMonitor = nullptr;   // the target's controller list owns it
    uint32_t m_hBeam = 0;

private:
    bool m_bSharing = false;
};

class CDamageShareMonitor : public CDamageMonitor
{
    QCLASS_DECLARE(CDamageShareMonitor)

public:
    CDamageShareMonitor();
    void SetOwner(CWorldObject* pOwner) override;
    // Detaches once it serves no buff.
    int UpdatePhase3(float fTime) override;
    void ModifyDamage(Actor* pAttacker, TFixp& xAmount, TDamageInfo& kDamage) override;

    CDamageShareEffect* m_pBuff = nullptr;   // null once the buff has ended
};

class CHealCreatorOnDamageTakenEffect : public CDamageShareEffect
{
    QCLASS_DECLARE(CHealCreatorOnDamageTakenEffect)

public:
    bool Init(CEffectTemplate* pTemplate, CQObject* pCreator, CQVarObject* pParams, TEffectTarget* pTarget) override;
    void ShareDamage(Actor* pAttacker, TFixp& xAmount, TDamageInfo& kDamage) override;

    TFixp m_fMul = g_fixpOne;
    TFixp m_fAdd{};
};
