#pragma once
// CWorldObject: the base of everything that stands in the game world with a
// model. So far only what the controller registry and the database need:
// the object that the automatic controller rules look at, its class record
// (definition types are recognised by it), and the controller base nested in
// it (WorldObjectController.h).
#include "library/foundation/CQVarList.h"

class CWorldObject : public CQVarList
{
    QCLASS_DECLARE(CWorldObject)

public:
    class CController;

    CWorldObject() = default;
    ~CWorldObject() override = default;
};
