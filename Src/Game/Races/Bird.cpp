/*
 * Moves a bird through a cycle of flying, landing and landed, and supplies the steering forces for
 * each phase. The flock calls FlockStateUpdated to announce its own phase, which mostly just sets
 * a random due time and changes rule flags; Process later compares that time with the map's logic
 * time and makes the actual change. The SetState methods keep state, rule flags and movement
 * behaviours in step, and Steer adds up the forces whose flags are set. In m_xNextPhaseTime, zero
 * means that nothing is scheduled.
 */
#include "Src/Game/Races/Bird.h"

#include "Src/Common/Animation/CAnimationController.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Movement/MovementBehaviorSupport.h"
#include "Src/Common/Movement/MovementBehaviors.h"
#include "Src/Common/Movement/MovementController.h"
#include "Src/Game/Races/BirdsFlock.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQVectorVariants.h"

namespace
{
const char* const kBirdTag = "Src/Game/Bird.cpp";

CQSID BirdKey(const char* pszName)
{
    return CQSID(pszName, true);
}

Vec3 BirdScaled(Vec3 v, TFixp xLength)
{
    Vec3SetLength(v, nullptr, xLength);
    return v;
}

// Drops the height so that a pull toward a point acts in the ground plane and leaves climbing and
// sinking to other forces.
Vec3 BirdFlat(Vec3 v)
{
    v.z = TFixp{};
    return v;
}

// Null when the bird has no movement controller or one of another type, so callers test the
// result.
CMovementController* BirdMovement(CMapObject& kBird)
{
    return dynamic_cast<CMovementController*>(kBird.GetMovementController());
}

// The text lives in the caller's buffer and is overwritten by the next call with the same one.
// Without a map the time reads as 0.
const char* BirdTimeText(BaseMap* pMap, char (&acBuffer)[32])
{
    FixpToTextBuffer(pMap ? pMap->GetLogicTime() : TFixp{}, acBuffer, sizeof(acBuffer));
    return acBuffer;
}

// The time the bird state runs after a decision step.
const TFixp kBirdStateTime = FixpFromInt(1);
}  // namespace

CBirdsFlock* Bird::GetBirdsFlock() const
{
    return m_pFlock ? CBirdsFlock::DynamicCast(m_pFlock) : nullptr;
}

IBirdsFlock* Bird::GetFlock()
{
    return GetBirdsFlock();
}

// Without a map the ground is taken to be at 0.
TFixp Bird::HeightAboveGround()
{
    const Vec3 p = GetPosition();
    BaseMap* pMap = GetMap();
    return pMap ? p.z - pMap->GetGroundHeightExact(p.x, p.y) : p.z;
}

bool Bird::IsLow()
{
    return HeightAboveGround() < FixpFromInt(300);
}

bool Bird::IsTouching()
{
    return HeightAboveGround() < FixpFromInt(10);
}

void Bird::SetMovement(bool bSteering)
{
    CMovementController* c = BirdMovement(*this);
    if (!c)
        return;
    c->SetActive(true);
    if (CMovementBehavior* b = c->GetBehavior(MOVEBEHAVIOR_LINKED_FORCE, true))
        b->SetActive(bSteering);
    if (CMovementBehavior* b = c->GetBehavior(MOVEBEHAVIOR_GROUND_UNIT, true))
        b->SetActive(false);
}

// Replaces the whole set of rule flags, so extra rules for a take-off must be added after this
// call. The reserved cell is given up, since a bird in the air should not hold a place on the
// ground.
void Bird::SetStateFlying()
{
    m_iState = BIRD_FLYING;
    m_uRuleFlags = RULES_FLYING;
    SetMovement(true);
    if (CMovementController* c = BirdMovement(*this))
        c->ReleaseReservedCell();
}

void Bird::SetStateLanding()
{
    m_iState = BIRD_LANDING;
    // Process waits for sub state 0 to notice the bird getting low, so each landing has to start
    // from it.
    m_iSubState = 0;
    // Descending replaces all flying rules, including the flock's and the common boid rules, so
    // they no longer pull the bird off its landing place.
    m_uRuleFlags = RULE_DESCEND;
    SetMovement(true);
    if (CMovementController* c = BirdMovement(*this))
        c->ReleaseReservedCell();
}

// With no rules, the steering behaviour off and the velocity zeroed, the bird stays where it
// touched down. The controller itself stays active.
void Bird::SetStateLanded()
{
    m_iState = BIRD_LANDED;
    m_uRuleFlags = 0;
    CMovementController* c = BirdMovement(*this);
    if (!c)
        return;
    c->SetActive(true);
    if (CMovementBehavior* b = c->GetBehavior(MOVEBEHAVIOR_LINKED_FORCE, true))
        b->SetActive(false);
    c->SetVelocity(Vec3{});
}

// The bird's rules are independent bits on top of the base steering. Several can be set at once,
// as after a take-off, and their forces simply add up.
Vec3 Bird::Steer()
{
    Vec3 v = CBoid::Steer();
    if (m_uRuleFlags & RULE_FOLLOW_FLOCK)
        v = Vec3Add(v, FollowFlock());
    if (m_uRuleFlags & RULE_DESCEND)
        v = Vec3Add(v, DescendToLanding());
    if (m_uRuleFlags & RULE_HEAD_FOR_LANDING)
        v = Vec3Add(v, HeadForLandingPoint());
    if (m_uRuleFlags & RULE_JOIN_LANDED)
        v = Vec3Add(v, JoinLanded());
    if (m_uRuleFlags & RULE_JOIN_FLYING)
        v = Vec3Add(v, JoinFlying());
    return v;
}

// Steers to the flock point shifted by the bird's own offset, so birds with different offsets
// don't crowd one spot. The force does not grow with distance; it is the base force in flight and
// half of it in other states.
Vec3 Bird::FollowFlock()
{
    CBirdsFlock* pFlock = GetBirdsFlock();
    if (!pFlock)
        return Vec3{};
    const Vec3 kTo = Vec3Sub(Vec3Add(pFlock->GetFlockPoint(), m_kOffset), GetPosition());
    const TFixp F0 = m_kParams.m_xBaseForce;
    return BirdScaled(kTo, m_iState == BIRD_FLYING ? F0 : F0 / FixpFromInt(2));
}

Vec3 Bird::DescendToLanding()
{
    const TFixp F0 = m_kParams.m_xBaseForce;
    Vec3 v = BirdScaled(BirdFlat(Vec3Sub(m_kLandingDestination, GetPosition())), F0);
    // The pull down equals the horizontal pull, so the combined force points down at about 45
    // degrees until the bird is above its destination.
    v.z = TFixp{} - F0;
    return v;
}

Vec3 Bird::HeadForLandingPoint()
{
    CBirdsFlock* pFlock = GetBirdsFlock();
    if (!pFlock)
        return Vec3{};
    // Uses the maximum force where the other rules here use the base force, so this pull outweighs
    // each of them.
    return BirdScaled(BirdFlat(Vec3Sub(pFlock->GetLandingPoint(), GetPosition())), m_kParams.m_xMaxForce);
}

// Pulls toward the centre of the neighbours that are down or, in sub state 1, about to be. Birds
// just starting their descent are left out.
Vec3 Bird::JoinLanded()
{
    Vec3 kSum{};
    int n = 0;
    for (const TNeighbour& k : m_vecNeighbours) {
        const Bird* pOther = Bird::DynamicCast(k.m_pBoid);
        if (!pOther)
            continue;
        if (pOther->m_iState == BIRD_LANDED || (pOther->m_iState == BIRD_LANDING && pOther->m_iSubState == 1)) {
            kSum = Vec3Add(kSum, k.m_pBoid->GetPosition());
            ++n;
        }
    }
    // No matching neighbour means no force, and it also avoids dividing by zero below.
    if (n == 0)
        return Vec3{};
    const Vec3 kCentre = Vec3Div(kSum, FixpFromInt(n));
    return BirdScaled(BirdFlat(Vec3Sub(kCentre, GetPosition())), m_kParams.m_xBaseForce);
}

Vec3 Bird::JoinFlying()
{
    Vec3 kSum{};
    int n = 0;
    for (const TNeighbour& k : m_vecNeighbours) {
        const Bird* pOther = Bird::DynamicCast(k.m_pBoid);
        // Everything but a landed bird counts, so neighbours that are still landing pull as well.
        if (!pOther || pOther->m_iState == BIRD_LANDED)
            continue;
        kSum = Vec3Add(kSum, k.m_pBoid->GetPosition());
        ++n;
    }
    if (n == 0)
        return Vec3{};
    const Vec3 kCentre = Vec3Div(kSum, FixpFromInt(n));
    // The height is kept, unlike in JoinLanded, so a bird taking off is also drawn up to the
    // others.
    return BirdScaled(Vec3Sub(kCentre, GetPosition()), m_kParams.m_xBaseForce);
}

Vec3 Bird::Altitude()
{
    // Off the wing the height correction never exceeds the base force.
    return AltitudeWith(m_iState == BIRD_FLYING ? m_kParams.m_xMaxForce : m_kParams.m_xBaseForce);
}

// Reacts to the flock's new phase; the old one is merely logged. Flying takes effect at once in
// any state, while landing and landed set a due time for Process.
void Bird::FlockStateUpdated(int iOld, int iNew)
{
    BaseMap* pMap = GetMap();
    const bool bLog = MoveObjectLogOn();
    char acTime[32];
    if (bLog)
        LogPrintf("NET", "FlockStateUpdated: [%s], %d, new: %d, old: (%d)\r\n", BirdTimeText(pMap, acTime),
                  static_cast<int>(GetHandle()), iNew, iOld);
    CBirdsFlock* pFlock = GetBirdsFlock();
    const TFixp xNow = pMap ? pMap->GetLogicTime() : TFixp{};
    // Half the time left in the flock's phase bounds the random delay, so the birds act at
    // different moments but within the first half. With a time of 10 and the next phase at 20, a
    // bird becomes due between 10 and 15.
    const TFixp xHalf = pFlock ? (pFlock->GetNextPhaseTime() - xNow) / FixpFromInt(2) : TFixp{};
    if (iNew == CBirdsFlock::FLOCK_FLYING) {
        SetStateFlying();
    } else if (iNew == CBirdsFlock::FLOCK_LANDING) {
        if (m_iState == BIRD_FLYING || m_iState == BIRD_IDLE) {
            const TFixp xDelay = BoidRandomRange(pMap, TFixp{}, xHalf, kBirdTag, __LINE__);
            m_xNextPhaseTime = xNow + xDelay;
            // The bird stays in its state and in the air for now: it stops following the flock
            // point and gathers over the landing point until Process starts the descent. Birds
            // already landing or landed are left alone.
            m_uRuleFlags = (m_uRuleFlags & ~RULE_FOLLOW_FLOCK) | RULE_HEAD_FOR_LANDING | RULE_JOIN_LANDED;
        }
    } else if (iNew == CBirdsFlock::FLOCK_LANDED) {
        // A bird that is still coming down is skipped here; Process repeats the announcement when
        // it touches the ground.
        if (m_iState == BIRD_LANDED) {
            const TFixp xDelay = BoidRandomRange(pMap, TFixp{}, xHalf, kBirdTag, __LINE__);
            m_xNextPhaseTime = xNow + xDelay;
        }
    }
    if (bLog)
        LogPrintf("NET", "[%s] FlockStateOld: %d(%d)\r\n", BirdTimeText(pMap, acTime), iNew,
                  static_cast<int>(GetHandle()));
}

// Makes at most one state change per call and returns how long the bird state should run before
// the next.
TFixp Bird::Process()
{
    BaseMap* pMap = GetMap();
    const bool bLog = MoveObjectLogOn();
    if (bLog)
        LogPrintf("NET", "Process Old: %d, state: %d, substate: %d\r\n", static_cast<int>(GetHandle()), m_iState,
                  m_iSubState);
    // Drawn for the generator's sake only.
    const TFixp xUnused = BoidRandomRange(pMap, FixpFromDouble(0.5), FixpFromDouble(3.5), kBirdTag, __LINE__);
    static_cast<void>(xUnused);
    const TFixp xNow = pMap ? pMap->GetLogicTime() : TFixp{};
    TFixp xDuration = kBirdStateTime;
    switch (m_iState) {
    case BIRD_NOT_STARTED:
        m_iState = BIRD_FLYING;
        SetStateFlying();
        break;
    case BIRD_FLYING:
        // Zero means no landing is scheduled, so without an announcement the bird keeps flying.
        if (m_xNextPhaseTime != TFixp{} && xNow > m_xNextPhaseTime) {
            SetStateLanding();
            CBirdsFlock* pFlock = GetBirdsFlock();
            const Vec3 kLand = pFlock ? pFlock->GetLandingPoint() : GetPosition();
            const TFixp dx = BoidRandomRange(pMap, FixpFromInt(-50), FixpFromInt(50), kBirdTag, __LINE__);
            const TFixp dy = BoidRandomRange(pMap, FixpFromInt(-50), FixpFromInt(50), kBirdTag, __LINE__);
            // A random place in a square of 100 by 100 around the landing point keeps the birds
            // from all coming down on one spot.
            Vec3 kDst{kLand.x + dx, kLand.y + dy, TFixp{}};
            if (pMap) {
                // Clamped before the height is read, so that the height belongs to the final
                // point.
                MapClampPoint(*pMap, kDst);
                kDst.z = pMap->GetGroundHeightExact(kDst.x, kDst.y);
            }
            m_kLandingDestination = kDst;
            m_xNextPhaseTime = TFixp{};
        }
        break;
    case BIRD_LANDING:
        // Getting low and touching down take separate steps. A bird at height 5 in sub state 0
        // first moves to sub state 1 and lands on the next call.
        if (m_iSubState == 0 && IsLow()) {
            m_iSubState = 1;
            m_xNextPhaseTime = TFixp{};
        } else if (IsTouching()) {
            SetStateLanded();
            m_xNextPhaseTime = TFixp{};
            // No waiting after touchdown, so the landed bird's next decision can follow at once.
            xDuration = TFixp{};
            CBirdsFlock* pFlock = GetBirdsFlock();
            // The flock landed while this bird was in the air, and that announcement passed it by.
            // Repeating it schedules the take-off; it must come after the state is set and the
            // time cleared, or it would be ignored or wiped out.
            if (pFlock && pFlock->GetState() == CBirdsFlock::FLOCK_LANDED)
                FlockStateUpdated(CBirdsFlock::FLOCK_LANDING, CBirdsFlock::FLOCK_LANDED);
        }
        break;
    case BIRD_LANDED:
        if (m_xNextPhaseTime != TFixp{} && xNow > m_xNextPhaseTime) {
            SetStateFlying();
            // Added after SetStateFlying, which overwrites the flags. The bird circles near the
            // landing point with the others in the air instead of just following the flock.
            m_uRuleFlags |= RULE_JOIN_FLYING | RULE_HEAD_FOR_LANDING;
            m_xNextPhaseTime = TFixp{};
        }
        break;
    default:
        break;
    }
    if (bLog)
        LogPrintf("NET", "Process New: %d, state: %d, substate: %d\r\n", static_cast<int>(GetHandle()), m_iState,
                  m_iSubState);
    return xDuration;
}

bool Bird::Start()
{
    if (!CBoid::Start())
        return false;
    if (CMovementController* c = BirdMovement(*this)) {
        // Every behaviour is switched off first, so that steering alone moves the bird. It is
        // given the bird's own handle as its destination.
        for (CMovementBehavior* b : c->GetBehaviors())
            b->SetActive(false);
        if (CMovementBehavior* b = c->GetBehavior(MOVEBEHAVIOR_LINKED_FORCE, false)) {
            b->SetDestHandle(GetHandle());
            b->SetActive(true);
        }
        c->SetActive(true);
    }
    m_kStartPosition = GetPosition();
    return true;
}

// Picks the clip from the state: in flight by the sign of the vertical speed, in landing by the
// height. Idle birds and those not started keep their current animation.
void Bird::CalcAnimation(const TMoveArgs& args)
{
    auto* pMovement = static_cast<CMovementController*>(args.m_pMovement);
    if (!GetAnimationSet(this) || !pMovement)
        return;
    const char* pszAnim = nullptr;
    if (m_iState == BIRD_FLYING)
        pszAnim = pMovement->GetVelocity().z < TFixp{} ? "soar" : "fly";
    else if (m_iState == BIRD_LANDING)
        pszAnim = IsLow() ? "landing" : "soar";
    else if (m_iState == BIRD_LANDED)
        pszAnim = "peack";
    if (pszAnim)
        PlayAnim(BirdKey(pszAnim), -180, FixpFromDouble(0.5), "CalcAnimation");
}

// bVerbose matters to the base alone; the bird's own values are written in either case.
void Bird::DumpChecksum(CQVarObject& kOut, bool bVerbose)
{
    CBoid::DumpChecksum(kOut, bVerbose);
    kOut.SetVar(BirdKey("offset"), xpoint3(m_kOffset.x, m_kOffset.y, m_kOffset.z));
    kOut.SetVar(BirdKey("orig_pos"), xpoint3(m_kStartPosition.x, m_kStartPosition.y, m_kStartPosition.z));
    kOut.SetVar(BirdKey("land_dst"),
                xpoint3(m_kLandingDestination.x, m_kLandingDestination.y, m_kLandingDestination.z));
    kOut.SetVar(BirdKey("state"), int_(m_iState));
    kOut.SetVar(BirdKey("sub_state"), int_(m_iSubState));
    kOut.SetVar(BirdKey("next_phase_time"), fixp(m_xNextPhaseTime));
}

QCLASS_REGISTER_RECORD_BASE(Bird, CBoid, Actor)
