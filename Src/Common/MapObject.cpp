#include "Src/Common/MapObject.h"

QCLASS_REGISTER(CWorldObject, CQVarList)
QCLASS_REGISTER(CMapObject, CWorldObject)
