/*
 * Keeps one process-wide finder pointer and forwards condition lookups to it; with no finder
 * installed the answer is false and rbState stays unwritten.
 */
#include "Src/Common/Controllers/ObjectConditions.h"

namespace
{
IObjectConditions* s_pObjectConditions = nullptr;
}

void SetObjectConditions(IObjectConditions* pConditions)
{
    s_pObjectConditions = pConditions;
}

IObjectConditions* GetObjectConditions()
{
    return s_pObjectConditions;
}

bool FindObjectCondition(const CQSID& sidCondition, uint32_t uHandle, bool& rbState)
{
    return s_pObjectConditions && s_pObjectConditions->FindObjectCondition(sidCondition, uHandle, rbState);
}
