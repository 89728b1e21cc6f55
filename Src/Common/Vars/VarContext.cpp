#include "Src/Common/Vars/VarContext.h"

#include <utility>

#include "library/foundation/CQVarList.h"

CQVarObjectPtr g_spVarContext;
CQVarObjectPtr g_spStatContext;

namespace
{
const CQSID& ContextStatsName()
{
    static const CQSID s_sidStats("stats", true);
    return s_sidStats;
}
}  // namespace

void EnterVarContext(CWorldObject* pObject, TVarContextSave& save)
{
    // Moved into the save: the pair changes hands without counting.
    save.m_spVars = std::move(g_spVarContext);
    save.m_spStats = std::move(g_spStatContext);
    if (!pObject)
        return;
    if (pObject->GetCachedVars())
    {
        g_spVarContext = pObject->GetCachedVars();
        g_spStatContext = pObject->GetCachedStats();
        return;
    }
    g_spStatContext = save.m_spStats;
    // The object's own values are found before its definition's.
    CQVarObjChain* pChain = new CQVarObjChain;
    CQVarObjectPtr spChain(pChain);
    if (pChain)
    {
        if (CQVarObject* pDefinitionVars = pObject->GetDefinitionVars())
            pChain->Prepend(pDefinitionVars);
        pChain->Prepend(pObject);
    }
    g_spVarContext = spChain;
    // Without stats of its own the object reads those of the outer context.
    if (CQVarObjectPtr spStats = pObject->GetChild(ContextStatsName(), false))
        g_spStatContext = spStats;
    if (pChain)
        pObject->SetCachedVarContext(pChain, g_spStatContext.Get());
}

void EnterControllerVarContext(const CWorldObject::CController* pController, TVarContextSave& save)
{
    EnterVarContext(pController ? pController->GetOwner() : nullptr, save);
}

void LeaveVarContext(TVarContextSave& save)
{
    g_spVarContext = std::move(save.m_spVars);
    g_spStatContext = std::move(save.m_spStats);
}
