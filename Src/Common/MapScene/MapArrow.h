#pragma once
// CMapArrow: a marker that points the player somewhere while one of its
// conditions holds. It is quiet (left out of the object walks that skip
// auxiliary objects). When its "visible_condition" names a condition of the
// arrow, a CMapArrowController shows it while the condition is true and
// hides it otherwise.
#include "Src/Common/Controllers/WorldObjectController.h"
#include "Src/Common/World/GameObject.h"

class CCondition;

class CMapArrow : public CGameObject
{
    QCLASS_DECLARE(CMapArrow)

public:
    CMapArrow();
    bool Start() override;

    // The condition by its name, found again at every call (a replaced
    // condition is never read through an old pointer); null when none.
    CCondition* GetCondition() const;
    CQSID GetConditionName() const { return m_sidCondition; }

private:
    CQSID m_sidCondition;
};

class CMapArrowController : public CWorldObject::CController
{
    QCLASS_DECLARE(CMapArrowController)

public:
    CMapArrowController();
    // The arrow's "hidden" follows the negation of the condition's value: 1
    // when it changed, else 0.
    int UpdatePhase2(float fTime) override;
};
