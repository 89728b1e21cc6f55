#pragma once
// CWorldObject: the base of everything that stands in the game world with a
// model. So far only what the controller registry, the database and the
// variable context need: the object that the automatic controller rules look
// at, its class record (definition types are recognised by it), the
// controller base nested in it (WorldObjectController.h), the variable tree
// of its definition and the context pair that EnterVarContext caches.
#include "library/foundation/CQVarList.h"

class CWorldObject : public CQVarList
{
    QCLASS_DECLARE(CWorldObject)

public:
    class CController;

    CWorldObject() = default;
    ~CWorldObject() override = default;

    // The definition's variable tree; null for an object without a definition.
    CQVarObject* GetDefinitionVars() const { return m_spDefinitionVars.Get(); }
    void SetDefinitionVars(CQVarObject* pVars) { m_spDefinitionVars = pVars; }

    // The merged variables and stats object built on the first
    // EnterVarContext; the merged variables hold this object, so the pair
    // must be dropped before the object's last reference goes.
    CQVarObject* GetCachedVars() const { return m_spCachedVars.Get(); }
    CQVarObject* GetCachedStats() const { return m_spCachedStats.Get(); }
    void SetCachedVarContext(CQVarObject* pVars, CQVarObject* pStats)
    {
        m_spCachedVars = pVars;
        m_spCachedStats = pStats;
    }
    void DropVarContext()
    {
        m_spCachedVars = CQVarObjectPtr();
        m_spCachedStats = CQVarObjectPtr();
    }

private:
    CQVarObjectPtr m_spDefinitionVars;
    CQVarObjectPtr m_spCachedVars;
    CQVarObjectPtr m_spCachedStats;
};
