#pragma once
// IActorWorld: what the actor's damage, death and sight rules ask of the
// subsystems around them (factions' points, the computer player, effects,
// destruction, shields, alert controllers, mission areas, the program
// controller). The default answers are neutral, apart from the actor's
// own shield controllers, which absorb and detach: no alert controller, no
// points, nothing to forget, no under-attack notice. The full subsystems
// install their own view (the presentation's has the map's under-attack
// notifier).
#include <cstdint>

#include "library/foundation/TFixp.h"
#include "library/foundation/TInstalled.h"

class Actor;
class CBaseFaction;
class CMapObject;
class CQVarObject;
class TDamageInfo;

class IActorWorld : public TInstalled<IActorWorld>
{
public:
    virtual ~IActorWorld() = default;

    // The map's under-attack notifier.
    virtual void OnUnitDamaged(Actor& kActor, Actor* pAttacker);
    // Every active shield of the actor, in attach order, that can absorb
    // the record absorbs it.
    virtual void ApplyShields(Actor& kActor, TDamageInfo& kDamage);
    // Detaches every shield controller of the actor.
    virtual void DetachShields(Actor& kActor);
    virtual bool HasAlertController(Actor&) { return false; }
    // The alert controller's alert-return call.
    virtual void AlertReturn(Actor&) {}
    // The count byte of the map-load parameters that divides PvP points.
    virtual int GetPvPCountByte() { return 0; }
    // The game data's "pvp" points of that key; 0 when missing.
    virtual int GetPvPPoints(const char*) { return 0; }
    virtual void AddFactionPoints(CBaseFaction&, int) {}
    // The game data's critical chance (percent) of an experience level: the
    // level's entry of the "experience" list "crit_chance"; 0 without one.
    virtual int GetLevelCritChance(int iLevel);
    // The computer player forgets the actor.
    virtual void ForgetObject(Actor&) {}
    virtual void AddCommanderXP(CBaseFaction&, Actor&) {}
    // The actor's effects controller learns of its death.
    virtual void OnEffectsOwnerDied(Actor&) {}
    // The actor's destruction controller (the one its "destruction" gave
    // it) is switched on; nothing without one.
    virtual void StartDestruction(Actor& kActor);
    // A switch starts its cooldown; false when the object is no switch.
    virtual bool StartSwitchCooldown(CMapObject&, TFixp) { return false; }
    // The actor's script table function of that name with the argument.
    virtual void CallProgram(Actor&, const char*, CQVarObject*);
    // The program controller's "CallMapLua" with the variable list; false
    // without a program controller.
    virtual bool CallMapLua(Actor&, CQVarObject&);
    // True while the running controller is the actor's program controller.
    virtual bool IsRunningOwnProgram(Actor&);
};
