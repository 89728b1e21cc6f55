#pragma once
// The questions the game asks about two actors (enemy, ally), the tag test
// of objects, reading a number with a default, and the typed casts.
#include <cstdint>

#include "library/foundation/CQObject.h"
#include "library/foundation/TFixp.h"

class Actor;
class CQVarObject;
class CWorldObject;
class Mob;
class Unit;
struct TTagNode;

// The relation of b seen from a. A mad a is an enemy of everyone (itself
// included) and an ally of nobody; actors without a team are neither.
bool IsEnemy(Actor* a, Actor* b);
bool IsAlly(Actor* a, Actor* b);
// IsEnemy's rule whatever their health (a kill's relation, told after it).
bool AreHostile(Actor* a, Actor* b);

// The holder's shared tags (its definition's), then its own tag list.
bool ObjectHasTag(CWorldObject* pHolder, const CQSID& sidTag);
// Leaves answer ObjectHasTag; "&" and "," are both, "|" either (both
// operands are always evaluated); any other operator is false.
bool MatchTagExpression(const TTagNode* pNode, CWorldObject* pHolder);

// The named variable as a number, or the default when it is missing.
TFixp GetVarOrDefault(CQVarObject* pVars, TFixp xDefault, const char* pszName);

// The object when its class record chain holds the class's, else null.
Actor* CastToActor(CQObject* pObject);
Mob* CastToMob(CQObject* pObject);
Unit* CastToUnit(CQObject* pObject);
