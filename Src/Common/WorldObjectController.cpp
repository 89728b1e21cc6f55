/*
 * Registers the controller base with its factory, so class records can make blank controllers.
 */
#include "Src/Common/WorldObjectController.h"

CQObject* CWorldObject::CController::CreateInstance()
{
    return new CController;
}

QCLASS_REGISTER_EX(CWorldObject::CController, CQVarObject, "CWorldObject::CController",
                   &CWorldObject::CController::CreateInstance)
