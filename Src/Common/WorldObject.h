#pragma once
// CWorldObject: the base of everything that stands in the game world with a
// model. So far only what the controller registry needs: the object that the
// automatic controller rules look at, and the controller base nested in it
// (WorldObjectController.h).
#include "library/foundation/CQVarList.h"

class CWorldObject : public CQVarList
{
public:
    class CController;

    CWorldObject() = default;
    ~CWorldObject() override = default;
};
