#pragma once
// The two program-wide effect budgets that the graphics settings choose and
// effect creation spends: how many attachment effects and impact effects may
// be made. EFFECT_BUDGET_UNLIMITED is the "no practical limit" value.
#include <cstdint>

enum : int32_t { EFFECT_BUDGET_UNLIMITED = 1073741823 };

struct TEffectBudgets
{
    int32_t m_iAttachmentEffects = EFFECT_BUDGET_UNLIMITED;
    int32_t m_iImpactEffects = EFFECT_BUDGET_UNLIMITED;
};

// The current budgets; unlimited until settings are applied.
TEffectBudgets& GetEffectBudgets();
void SetEffectBudgets(int32_t iAttachmentEffects, int32_t iImpactEffects);
