/*
 * Registers CSelectionParentsController with the class system under the CWorldObject::CController
 * base.
 */
#include "Src/Common/SelectionParentsController.h"

QCLASS_REGISTER(CSelectionParentsController, CWorldObject::CController)
