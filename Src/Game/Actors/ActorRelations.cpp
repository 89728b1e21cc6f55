/*
 * Answers relation and tag questions about actors with functions that keep no state. IsEnemy adds
 * a liveness test of both actors to AreHostile, while IsAlly tests liveness itself and looks for
 * equal team numbers. A tag expression is evaluated through a small adapter that passes tag
 * questions on to ObjectHasTag. The casts share one template that checks the class record before
 * its static cast.
 */
#include "Src/Game/Actors/ActorRelations.h"

#include "Src/Common/Vars/TagList.h"
#include "Src/Common/World/WorldObject.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Actors/Mob.h"
#include "Src/Game/Actors/Unit.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTagsVariant.h"

namespace
{
bool IsDead(Actor* pActor)
{
    return (pActor->GetStateBits() & CMapObject::STATE_DEAD) != 0;
}

class CHolderTags : public CQTaggedObject
{
public:
    explicit CHolderTags(CWorldObject* pHolder) : m_pHolder(pHolder) {}
    bool HasTag(const CQSID& sidTag) const override { return ObjectHasTag(m_pHolder, sidTag); }

private:
    CWorldObject* m_pHolder;
};

template <class T>
T* CastTo(CQObject* pObject)
{
    return pObject && CQObject::IsKindOf(pObject, &T::s_ClassRecord) ? static_cast<T*>(pObject) : nullptr;
}
}  // namespace

bool IsEnemy(Actor* a, Actor* b)
{
    return a && b && !IsDead(a) && !IsDead(b) && AreHostile(a, b);
}

bool AreHostile(Actor* a, Actor* b)
{
    if (!a || !b)
        return false;
    // Comes before the faction and team tests, so a mad a is hostile even to its own team. The
    // madness of b is not looked at, so swapping the arguments can change the answer.
    if (a->IsMad())
        return true;
    const uint8_t ucTeamA = a->GetTeam();
    const uint8_t ucTeamB = b->GetTeam();
    // Teams 1 and 2 are hostile, 2 and 2 are not, and 0 against 2 is no relation at all.
    if (!a->GetFaction() || !ucTeamA || !ucTeamB)
        return false;
    return ucTeamA != ucTeamB;
}

bool IsAlly(Actor* a, Actor* b)
{
    if (!a || !b || IsDead(a) || IsDead(b))
        return false;
    if (a->IsMad())
        return false;
    const uint8_t ucTeamA = a->GetTeam();
    const uint8_t ucTeamB = b->GetTeam();
    if (!a->GetFaction() || !ucTeamA || !ucTeamB)
        return false;
    return ucTeamA == ucTeamB;
}

bool ObjectHasTag(CWorldObject* pHolder, const CQSID& sidTag)
{
    if (!pHolder)
        return false;
    // The qualified call runs the base version even if a derived class overrides HasTag.
    if (pHolder->CWorldObject::HasTag(sidTag))
        return true;
    CTagList* pList = pHolder->FindTagList();
    return pList && pList->Has(sidTag);
}

bool MatchTagExpression(const TTagNode* pNode, CWorldObject* pHolder)
{
    return EvalTagExpression(pNode, CHolderTags(pHolder));
}

TFixp GetVarOrDefault(CQVarObject* pVars, TFixp xDefault, const char* pszName)
{
    fixp kValue;
    if (pVars && pVars->GetVar(CQSID(pszName, true), kValue))
        return kValue.m_xValue;
    return xDefault;
}

Actor* CastToActor(CQObject* pObject)
{
    return CastTo<Actor>(pObject);
}

Mob* CastToMob(CQObject* pObject)
{
    return CastTo<Mob>(pObject);
}

Unit* CastToUnit(CQObject* pObject)
{
    return CastTo<Unit>(pObject);
}
