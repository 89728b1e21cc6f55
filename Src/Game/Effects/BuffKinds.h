#pragma once
// The small buff kinds: unstable shots hand the target a damage value taken
// from the creator, a fortification shields the target and holds it in
// place, a reveal lights the target through the fog for the caster's own
// player, an ignite switches its creator to its fire weapon, and a mind
// control moves the target to the caster's faction for the buff's life.
#include <cstdint>

#include "Src/Game/Effects/GameplayEffects.h"

class CUnstableShotsBuffEffect : public CBuffEffect
{
    QCLASS_DECLARE(CUnstableShotsBuffEffect)

public:
    bool Init(CEffectTemplate* pTemplate, CQObject* pCreator, CQVarObject* pParams, TEffectTarget* pTarget) override;
    bool Start() override;
    void Destroy() override;

    TFixp m_fDamage{};
};

class CFortificationBuffEffect : public CBuffEffect
{
    QCLASS_DECLARE(CFortificationBuffEffect)

public:
    bool Start() override;
    void Destroy() override;
};

class CRevealFOWBuffEffect : public CBuffEffect
{
    QCLASS_DECLARE(CRevealFOWBuffEffect)

public:
    bool Init(CEffectTemplate* pTemplate, CQObject* pCreator, CQVarObject* pParams, TEffectTarget* pTarget) override;
    bool Start() override;

    int m_iFlareRadius = 1;
};

class CIgniteEffect : public CBuffEffect
{
    QCLASS_DECLARE(CIgniteEffect)

public:
    bool Init(CEffectTemplate* pTemplate, CQObject* pCreator, CQVarObject* pParams, TEffectTarget* pTarget) override;
    bool Start() override;
    void Destroy() override;
};

class CMindControlEffect : public CBuffEffect
{
    QCLASS_DECLARE(CMindControlEffect)

public:
    bool Start() override;
    void Destroy() override;
    // Any event but the target's death gives the target back; nothing is
    // spawned.
    void OnEvent(const CQSID& sidEvent) override;

    uint8_t m_ucSavedFaction = 255;   // 255: nothing saved
    int m_iSavedAi = 0;

private:
    // Gives the target its faction and "ai" back, at most once.
    void Restore();
};
