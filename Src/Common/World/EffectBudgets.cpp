/*
 * Keeps one program-wide budgets record, handed out by reference; setting overwrites all of it,
 * while applying limits shifts the attachment part by the change of limit.
 */
#include "Src/Common/World/EffectBudgets.h"

#include <cstdint>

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
    EffectBudgetsLocal::s_Budgets.m_iAttachmentLimit = iAttachmentEffects;
}

void ApplyEffectLimits(int32_t iAttachmentLimit, int32_t iImpactEffects)
{
    TEffectBudgets& budgets = EffectBudgetsLocal::s_Budgets;
    // In 64 bits: a budget far below zero and a large rise cannot wrap.
    const int64_t iMoved = int64_t(budgets.m_iAttachmentEffects) + int64_t(iAttachmentLimit) - budgets.m_iAttachmentLimit;
    // With 70 left of a limit of 100, a new limit of 50 leaves 20 and one of 10 leaves -20. The
    // old limit is needed here, so it is replaced only afterwards.
    budgets.m_iAttachmentEffects = iMoved > INT32_MAX ? INT32_MAX : iMoved < INT32_MIN ? INT32_MIN : int32_t(iMoved);
    budgets.m_iAttachmentLimit = iAttachmentLimit;
    budgets.m_iImpactEffects = iImpactEffects;
}
