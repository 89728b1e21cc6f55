/*
 * Computes the steering vector of a flock member. Steer first rebuilds the neighbour list from the
 * flock, then adds up the rules enabled in m_uRuleFlags; GetLinkedForce and GetFlockingVelocity
 * pass that sum to the movement side. Separation, Alignment and Cohesion read the stored
 * neighbours, so they depend on UpdateNeighbours having run in the same step. SetFlock and Done
 * keep the boid's flock pointer and the flock's list in agreement, and Start derives the two
 * forces from the actor's speed.
 */
#include "Src/Game/Races/Boid.h"

#include "Src/Common/Animation/CAnimationController.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Movement/MovementBehaviorSupport.h"
#include "Src/Game/Actors/ActorRelations.h"
#include "Src/Game/Races/BoidsFlock.h"
#include "Src/Game/Weapons/DamageInfo.h"
#include "engine/scene/animation/NiCharacterAnimator.h"
#include "engine/scene/animation/NiControllerManager.h"
#include "engine/scene/animation/NiControllerSequence.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQVectorVariants.h"

namespace
{
const char* const kBoidTag = "Src/Game/Boid.cpp";

CQSID BoidKey(const char* pszName)
{
    return CQSID(pszName, true);
}

Vec3 BoidScaled(Vec3 v, TFixp xLength)
{
    Vec3SetLength(v, nullptr, xLength);
    return v;
}

// y0 + (y1 - y0)(x - x0)/(x1 - x0)
TFixp BoidRemap(TFixp x, TFixp x0, TFixp x1, TFixp y0, TFixp y1)
{
    // Nothing is clamped and x1 must differ from x0, so callers check the range first. With x 3
    // between 2 and 4, mapped onto 50 to 200, the result is 125.
    return y0 + (y1 - y0) * (x - x0) / (x1 - x0);
}

Vec3 BoidVertical(TFixp z)
{
    return Vec3{TFixp{}, TFixp{}, z};
}
}  // namespace

TFixp BoidRandomRange(BaseMap* pMap, TFixp xLow, TFixp xHigh, const char* pszFile, int iLine)
{
    return TDamageInfo::RandomRange(pMap, xLow, xHigh, pszFile, iLine);
}

CBoid::CBoid() : m_xNearestDistance(kMoveMax) {}

CBoid::~CBoid() = default;

// The boid leaves its old flock before it joins the new one, so it is never listed twice. Setting
// the same flock again moves it to the end of the list; null just takes it out.
void CBoid::SetFlock(CBoidsFlock* pFlock)
{
    if (m_pFlock)
        m_pFlock->RemoveBoid(this);
    if (pFlock)
        pFlock->AddBoid(this);
    m_pFlock = pFlock;
}

TFixp CBoid::DistanceTo(CBoid* pOther)
{
    if (!pOther || pOther == this)
        return kMoveMax;
    return Vec3Length(Vec3Sub(pOther->GetPosition(), GetPosition()));
}

// Stores every other boid of the flock however far away it is; the rules apply their own radii
// later. The results are cleared first, so a boid without a flock ends with no neighbours. Of two
// equally near boids the earlier in the list is the nearest.
void CBoid::UpdateNeighbours()
{
    m_xNearestDistance = kMoveMax;
    m_pNearest = nullptr;
    m_vecNeighbours.clear();
    if (!m_pFlock)
        return;
    for (CBoid* pOther : m_pFlock->GetBoids()) {
        if (pOther == this)
            continue;
        const TFixp d = DistanceTo(pOther);
        if (MoveIsMax(d))
            continue;
        m_vecNeighbours.push_back(TNeighbour{pOther, d});
        if (d < m_xNearestDistance) {
            m_xNearestDistance = d;
            m_pNearest = pOther;
        }
    }
}

// The rule vectors are simply added, so the sum can be longer than m_xMaxForce, which bounds
// single rules only.
Vec3 CBoid::Steer()
{
    UpdateNeighbours();
    Vec3 v{};
    if (m_uRuleFlags & RULE_SEPARATION)
        v = Vec3Add(v, Separation());
    if (m_uRuleFlags & RULE_ALIGNMENT)
        v = Vec3Add(v, Alignment());
    if (m_uRuleFlags & RULE_COHESION)
        v = Vec3Add(v, Cohesion());
    if (m_uRuleFlags & RULE_ALTITUDE)
        v = Vec3Add(v, Altitude());
    return v;
}

// Pushes away from close neighbours, harder the closer they are. With radius 200, forces 50 and
// 200 and one neighbour at 50, the weight is 1 - 50/200 = 0.75 and the push 50 + 150 * 0.75 =
// 162.5.
Vec3 CBoid::Separation()
{
    const TFixp R = m_kParams.m_xSeparationRadius;
    const Vec3 kOwn = GetPosition();
    TFixp xWeights{};
    Vec3 kDirections{};
    int n = 0;
    for (const TNeighbour& k : m_vecNeighbours) {
        // Two boids at one point have no direction apart.
        if (!(k.m_xDistance > TFixp{}) || k.m_xDistance > R)
            continue;
        // A radius of 0 cannot reach this division, since a distance above 0 is then already
        // beyond the radius.
        xWeights += FixpFromInt(1) - k.m_xDistance / R;
        kDirections = Vec3Add(kDirections, Vec3Div(Vec3Sub(kOwn, k.m_pBoid->GetPosition()), k.m_xDistance));
        ++n;
    }
    if (n == 0)
        return Vec3{};
    const TFixp xCount = FixpFromInt(n);
    const TFixp xWeight = xWeights / xCount;
    const Vec3 kAverage = Vec3Div(kDirections, xCount);
    // Neighbours on opposite sides cancel out. What is left has no useful direction, so it is
    // returned unscaled instead of being stretched to a full force.
    if (Vec3Length(kAverage) < FixpFromDouble(0.00001))
        return kAverage;
    const TFixp F0 = m_kParams.m_xBaseForce;
    const TFixp F1 = m_kParams.m_xMaxForce;
    return BoidScaled(kAverage, F0 + (F1 - F0) * xWeight);
}

Vec3 CBoid::BoidVelocity()
{
    return GetVelocity();
}

// Takes the direction of the neighbours' average velocity and gives it the base force as length,
// so how fast they fly does not change the strength.
Vec3 CBoid::Alignment()
{
    Vec3 kSum{};
    int n = 0;
    for (const TNeighbour& k : m_vecNeighbours) {
        if (k.m_xDistance > m_kParams.m_xAlignmentRadius)
            continue;
        kSum = Vec3Add(kSum, k.m_pBoid->BoidVelocity());
        ++n;
    }
    if (n == 0)
        return Vec3{};
    return BoidScaled(Vec3Div(kSum, FixpFromInt(n)), m_kParams.m_xBaseForce);
}

// Pulls toward the centre of the neighbours in range, this boid not counted, with the base force
// at any distance.
Vec3 CBoid::Cohesion()
{
    Vec3 kSum{};
    int n = 0;
    for (const TNeighbour& k : m_vecNeighbours) {
        if (k.m_xDistance > m_kParams.m_xCohesionRadius)
            continue;
        kSum = Vec3Add(kSum, k.m_pBoid->GetPosition());
        ++n;
    }
    if (n == 0)
        return Vec3{};
    const Vec3 kCentre = Vec3Div(kSum, FixpFromInt(n));
    return BoidScaled(Vec3Sub(kCentre, GetPosition()), m_kParams.m_xBaseForce);
}

Vec3 CBoid::Altitude()
{
    return AltitudeWith(m_kParams.m_xMaxForce);
}

// Keeps z near the altitude A. With A 500, base force 50 and F1 200 the band runs from 400 to 600:
// at 200 the pull is 125 up, at 900 it is 125 down, and above 1200 or below 0 it is the full 200.
Vec3 CBoid::AltitudeWith(TFixp F1)
{
    const TFixp z = GetPosition().z;
    const TFixp A = m_kParams.m_xAltitude;
    const TFixp F0 = m_kParams.m_xBaseForce;
    const TFixp lo = FixpFromDouble(0.8) * A;
    const TFixp hi = FixpFromDouble(1.2) * A;
    const TFixp hi2 = FixpFromInt(2) * hi;
    // This test comes first, so for altitude 0, where hi and hi2 are equal, the remap below never
    // divides by zero.
    if (z > hi2)
        return BoidVertical(TFixp{} - F1);
    if (z > hi)
        return BoidVertical(TFixp{} - BoidRemap(z, hi, hi2, F0, F1));
    if (z < TFixp{})
        return BoidVertical(F1);
    if (z < lo)
        return BoidVertical(BoidRemap(z, TFixp{}, lo, F1, F0));
    // A zero-wide band (altitude 0) has no pull inside it.
    if (!(hi > lo))
        return Vec3{};
    // Only the sign of s matters; the length comes from the distance to A. At 550 in the example s
    // is -0.5 and the pull 25 down, growing to the base force at the edges, where it meets the
    // outer ramps.
    const TFixp s = BoidRemap(z, lo, hi, FixpFromInt(1), FixpFromInt(-1));
    const TFixp xOff = z > A ? z - A : A - z;
    const TFixp xLength = BoidRemap(xOff, TFixp{}, (hi - lo) / FixpFromInt(2), TFixp{}, F0);
    return BoidScaled(BoidVertical(s), xLength);
}

void CBoid::GetLinkedForce(CWorldObject&, Vec3& out)
{
    out = Steer();
}

void CBoid::GetFlockingVelocity(CWorldObject&, Vec3& out)
{
    out = Steer();
}

bool CBoid::Start()
{
    if (!Actor::Start())
        return false;
    const TFixp xSpeed = GetVarOrDefault(this, FixpFromInt(100), "speed");
    // Both forces are replaced, whatever they were before: speed 100 gives 100 and 25. Radii and
    // altitude stay, so values set by a flock survive.
    m_kParams.m_xMaxForce = xSpeed;
    m_kParams.m_xBaseForce = xSpeed / FixpFromInt(4);
    SpreadSequencePhases();
    return true;
}

void CBoid::SpreadSequencePhases()
{
    NiCharacterAnimator* pkAnimator = GetAnimationSet(this);
    NiControllerManager* pkManager = pkAnimator ? pkAnimator->GetControllerManager() : nullptr;
    for (uint32_t i = 0; pkManager && i < pkManager->GetSequenceArraySize(); ++i) {
        NiControllerSequence* pkSequence = pkManager->GetSequenceAt(i);
        if (!pkSequence || pkSequence->GetState() == NiControllerSequence::INACTIVE)
            continue;
        // The key span divided by the frequency is the time of one cycle: 2 at frequency 0.5 gives
        // phases from 0 to 4.
        const TFixp xSpan = FixpDetail::FromFloat(pkSequence->GetEndKeyTime() - pkSequence->GetBeginKeyTime());
        const TFixp xFrequency = FixpDetail::FromFloat(pkSequence->GetFrequency());
        // A stopped clock has no phase to spread.
        if (!(xFrequency > TFixp{}))
            continue;
        const TFixp xPhase = BoidRandomRange(GetMap(), TFixp{}, xSpan / xFrequency, kBoidTag, __LINE__);
        pkSequence->SetPhase(FixpDetail::ToFloat(xPhase));
    }
}

void CBoid::Done()
{
    BaseMap* pMap = GetMap();
    // While the map is being torn down the flock is not touched. Otherwise the boid leaves the
    // list before the actor ends, so the flock keeps no pointer to it.
    if (!(pMap && pMap->IsTearingDown()) && m_pFlock) {
        m_pFlock->RemoveBoid(this);
        m_pFlock = nullptr;
    }
    Actor::Done();
}

void CBoid::DumpChecksum(CQVarObject& kOut, bool bVerbose)
{
    Actor::DumpChecksum(kOut, bVerbose);
    kOut.SetVar(BoidKey("params_1"), xpoint3(m_kParams.m_xSeparationRadius, m_kParams.m_xCohesionRadius,
                                             m_kParams.m_xAlignmentRadius));
    kOut.SetVar(BoidKey("params_2"),
                xpoint3(m_kParams.m_xBaseForce, m_kParams.m_xMaxForce, m_kParams.m_xAltitude));
    kOut.SetVar(BoidKey("flags"), int_(static_cast<int32_t>(m_uRuleFlags)));
    kOut.SetVar(BoidKey("neares_boid_distance"), fixp(m_xNearestDistance));
}

QCLASS_REGISTER(CBoid, Actor)
