/*
 * Switches the pair of global variable contexts to one object's and back. The Enter functions
 * store the current pair in the save before replacing it and LeaveVarContext restores it, so
 * nested entries need a save each and must be left in reverse order. The chain built for an object
 * is cached on it and reused by later entries while it stays cached.
 */
#include "Src/Common/VarContext.h"

#include "library/foundation/CQVarList.h"

CQVarObjectPtr g_spVarContext;
CQVarObjectPtr g_spStatContext;

namespace
{
const CQSID& StatsName()
{
    static const CQSID s_sidStats("stats", true);
    return s_sidStats;
}
}  // namespace

void EnterVarContext(CWorldObject* pObject, TVarContextSave& save)
{
    save.m_spVars = g_spVarContext;
    save.m_spStats = g_spStatContext;
    if (!pObject)
    {
        g_spVarContext = CQVarObjectPtr();
        g_spStatContext = CQVarObjectPtr();
        return;
    }
    if (pObject->GetCachedVars())
    {
        g_spVarContext = pObject->GetCachedVars();
        g_spStatContext = pObject->GetCachedStats();
        return;
    }
    // The object's own values are found before its definition's.
    CQVarObjChain* pChain = new CQVarObjChain;
    CQVarObjectPtr spChain(pChain);
    if (pChain)
    {
        // Added first because the object is then put in front of it.
        if (CQVarObject* pDefinitionVars = pObject->GetDefinitionVars())
            pChain->Prepend(pDefinitionVars);
        pChain->Prepend(pObject);
    }
    g_spVarContext = spChain;
    // Without stats of its own the object reads those of the outer context.
    if (CQVarObjectPtr spStats = pObject->GetChild(StatsName(), false))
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
    g_spVarContext = save.m_spVars;
    g_spStatContext = save.m_spStats;
    // Emptying the save drops its references and makes it single-use: leaving twice would empty
    // both contexts.
    save.m_spVars = CQVarObjectPtr();
    save.m_spStats = CQVarObjectPtr();
}
