/*
 * Registers the class record of a controller that only carries data.
 */
#include "Src/Common/Controllers/SelectionParentsController.h"

QCLASS_REGISTER(CSelectionParentsController, CWorldObject::CController)
