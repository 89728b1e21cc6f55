#pragma once
// The chain buff jumps from its target to nearby units link by link: every
// link is a buff of the same id on one unit, spread by the link before it,
// with a beam from the unit before. The links of one chain share the count
// of its living links, which can split the chain's damage. The feed heal,
// put on the caster by the first link, heals the caster's allies around it
// while that link lives, more for every unit the chain affects.
#include <cstdint>
#include <memory>

#include "Src/Game/Effects/GameplayEffects.h"
#include "library/foundation/CQTagsVariant.h"

class CMapObject;

// The number of living links of one chain, held by every link of it and by
// its feed heals; it goes with the last holder.
struct TChainCount
{
    int m_iAffected = 0;
};

class CChainBuffEffect : public CBuffEffect
{
    QCLASS_DECLARE(CChainBuffEffect)

public:
    bool Init(CEffectTemplate* pTemplate, CQObject* pCreator, CQVarObject* pParams, TEffectTarget* pTarget) override;
    bool Start() override;
    void Destroy() override;
    int UpdateLogic(TFixp xTime, CEffectsController* pController) override;
    void ApplyTick() override;
    bool FilterDamage(TDamageInfo& kDamage) override;

    virtual void Spread();
    // FLT_MAX: not eligible.
    virtual TFixp ScoreCandidate(CMapObject* pObject);
    virtual void SpreadTo(uint32_t hObject);
    virtual void CreateBeam(uint32_t hSource);
    virtual void RemoveBeam();

    // The chain's count of living links (0 without a counter).
    int GetAffected() const { return m_spAffected ? m_spAffected->m_iAffected : 0; }

    bool m_bEnemy = false;
    bool m_bAlly = true;
    tags m_kTags;
    bool m_bHasTags = false;
    int m_iHop = 0;
    int m_iMaxHops = 2;
    int m_iMaxAffected = 0;
    CQSID m_kChooser;
    int m_iMinSpreadsPerTick = 1;
    int m_iMaxSpreadsPerTick = 1;
    int m_iMaxSpreads = 1;
    TFixp m_fSpreadDist;
    TFixp m_fMaxDistToCaster;
    TFixp m_fMaxDistToFirst;
    TFixp m_fSpreadDamageAndAdd;
    bool m_bDontDamageFirst = false;
    bool m_bKeepSpreading = false;
    bool m_bRemoveSpreads = true;
    bool m_bCheckCaster = true;
    bool m_bStackPerCaster = true;
    uint32_t m_hBeam = 0;
    uint32_t m_hFirstTarget = 0;
    CEffectApplications m_kSpreads;
    std::shared_ptr<TChainCount> m_spAffected;

    CChainBuffEffect();

private:
    bool m_bCounted = false;   // Start added this link to the count
};

class CFeedHealEffect : public CBuffEffect
{
    QCLASS_DECLARE(CFeedHealEffect)

public:
    bool Init(CEffectTemplate* pTemplate, CQObject* pCreator, CQVarObject* pParams, TEffectTarget* pTarget) override;
    int UpdateLogic(TFixp xTime, CEffectsController* pController) override;
    // The tick's "hp" heals the area instead of the target.
    bool ScaleHeal(TFixp& xAmount) override;

    virtual void AreaHeal(TFixp xAmount);

    tags m_kTags;
    bool m_bHasTags = false;
    CEffectApplications m_kChainLinks;
    std::shared_ptr<TChainCount> m_spAffected;
    TFixp m_fArea;
    TFixp m_fAddHealPerAffected{};

    CFeedHealEffect();
};
