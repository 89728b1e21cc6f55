#pragma once
// The two program-wide effect budgets that the graphics settings choose and
// effect creation spends: how many attachment effects and impact effects may
// be made. EFFECT_BUDGET_UNLIMITED is the "no practical limit" value.
#include <cstdint>

enum : int32_t { EFFECT_BUDGET_UNLIMITED = 1073741823 };

struct TEffectBudgets
{
    // Attachments that may still be made: each live one holds one.
    int32_t m_iAttachmentEffects = EFFECT_BUDGET_UNLIMITED;
    int32_t m_iImpactEffects = EFFECT_BUDGET_UNLIMITED;
    // The attachment limit the budget was last given.
    int32_t m_iAttachmentLimit = EFFECT_BUDGET_UNLIMITED;
};

// The current budgets; unlimited until settings are applied.
TEffectBudgets& GetEffectBudgets();
// Both budgets as they stand, the attachment limit with them.
void SetEffectBudgets(int32_t iAttachmentEffects, int32_t iImpactEffects);
// New limits: the attachment budget moves by (new limit - old limit), so
// live attachments keep counting; the impact budget is set.
void ApplyEffectLimits(int32_t iAttachmentLimit, int32_t iImpactEffects);
