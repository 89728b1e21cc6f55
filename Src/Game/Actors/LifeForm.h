#pragma once
// LifeForm: the map's wandering creatures (animals and the like). An actor
// that always belongs to the nature faction, with the script function
// actors.GetWanderDest that picks a random reachable point to stroll to from
// the map's lockstep generator, so every machine picks the same one.
//
// Vars read: "wander_distance" (world units, default 2000).
#include "Src/Game/Actors/Actor.h"

struct lua_State;

class LifeForm : public Actor
{
    QCLASS_DECLARE(LifeForm)

public:
    enum : int
    {
        NATURE_FACTION = 12,
        WANDER_ATTEMPTS = 100,
    };

    // The actor's load; a loaded creature then joins the nature faction,
    // whatever the save says.
    bool LoadVars(CQVarObject& kTree) override;

    // Up to WANDER_ATTEMPTS points drawn in the square of side
    // 2 wander_distance around the start: the first farther than half the
    // distance with a straight walk over open navigation mesh, else the
    // start itself. The start is the creature's position unless given.
    Vec3 GetWanderDest(const Vec3* pStart);
};

// The actor of script argument 1 when it is a LifeForm, else null.
LifeForm* LuaToLifeForm(lua_State* pState);
