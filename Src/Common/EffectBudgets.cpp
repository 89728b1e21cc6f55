/*
 * Keeps one program-wide pair of effect limits: SetEffectBudgets replaces both together, and
 * GetEffectBudgets hands out the live object by reference.
 */
#include "Src/Common/EffectBudgets.h"

namespace EffectBudgetsLocal
{
TEffectBudgets s_Budgets;
}

TEffectBudgets& GetEffectBudgets()
{
    return EffectBudgetsLocal::s_Budgets;
}

void SetEffectBudgets(int32_t iAttachmentEffects, int32_t iImpactEffects)
{
    EffectBudgetsLocal::s_Budgets.m_iAttachmentEffects = iAttachmentEffects;
    EffectBudgetsLocal::s_Budgets.m_iImpactEffects = iImpactEffects;
}
