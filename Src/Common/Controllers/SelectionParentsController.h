#pragma once
// CSelectionParentsController: records the objects a map object redirects
// selection to. Selecting the owner selects the first parent; the second
// parent is the related object that an actor linking itself records.
// Inactive, no update phase.
#include <cstdint>

#include "Src/Common/Controllers/WorldObjectController.h"

class CSelectionParentsController : public CWorldObject::CController
{
    QCLASS_DECLARE(CSelectionParentsController)

public:
    CSelectionParentsController() { m_uFlags &= ~uint32_t(CONTROLLER_ACTIVE); }

    uint32_t m_uFirstParent = 0;    // object ID, 0 = none
    uint32_t m_uSecondParent = 0;   // object ID, 0 = none
};
