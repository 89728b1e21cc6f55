#pragma once
// CConditionsController: the mission conditions of one world object, read
// from its "conditions" variable when it is attached and updated in the
// second update phase with the map's logic time. The map's own conditions
// (handle 0) are its global list. Lists are saved and loaded as a child
// "conditions" whose entries are named by 1-based position.
#include <cstdint>
#include <vector>

#include "Src/Common/Controllers/WorldObjectController.h"

class BaseMap;
class CCondition;

class CConditionsController : public CWorldObject::CController
{
    QCLASS_DECLARE(CConditionsController)

public:
    using TConditionList = std::vector<CCondition*>;

    CConditionsController();
    ~CConditionsController() override;

    // The object's list (its controller made when asked), or for handle 0
    // the current map's global list; null when there is none.
    static TConditionList* Get(uint32_t uHandle, bool bCreate);
    // Only changed: the conditions whose changed mark is set; the entries
    // keep the numbers of their positions.
    static bool Save(CQVarObject& kTarget, uint32_t uHandle, bool bOnlyChanged);
    // A loaded condition replaces the listed one of its name, or is appended.
    static bool Load(CQVarObject& kSource, uint32_t uHandle);
    using CController::Save;
    // An object with a "conditions" object and no controller gets one.
    static bool CreateByRule(CWorldObject* pObject);
    // Raised when a listed condition is replaced, so that references to it
    // are resolved again.
    static void RaiseGeneration(BaseMap* pMap);

    bool Attach(CWorldObject* pOwner, CQVarObject* pParams) override;
    int UpdatePhase2(float fTime) override;

    TConditionList& GetConditions() { return m_vecConditions; }

private:
    TConditionList m_vecConditions;
};
