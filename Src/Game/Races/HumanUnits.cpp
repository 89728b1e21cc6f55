/*
 * Runs the repair drones, the constructor's healing pulses and the judge's promotion, and binds
 * the first two to Lua. A launch call only chooses points and sets a time; a later controller
 * update creates the drones there, gives them parameters and a master, and links them to their
 * target. That link is shared state: the drones on one target read its list to keep apart, to stay
 * together and to respect the limit per target. A drone's movement is the sum of several steering
 * terms, which need the target and, for the most part, the master as well. The judge turns kill
 * experience into points that open a single promotion, and using it sets them back to zero.
 */
#include "Src/Game/Races/HumanUnits.h"

#include <lua.h>

#include <algorithm>
#include <string>

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Movement/MovementController.h"
#include "Src/Game/Actors/Abilities.h"
#include "Src/Game/Actors/ActorRelations.h"
#include "Src/Game/Actors/ActorSpecialStates.h"
#include "Src/Game/Actors/ActorUtilities.h"
#include "Src/Game/Actors/DestructionControllers.h"
#include "Src/Game/Actors/Reactions.h"
#include "Src/Game/Effects/MapAnim.h"
#include "Src/Game/Script/LuaController.h"
#include "Src/Game/Script/LuaToActor.h"
#include "Src/Game/Weapons/DamageInfo.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/script/TScriptReg.h"

namespace
{
const char* const kHumansTag = "Src/Game/Humans";
// Stands for "no spawn pending" in the drone controller's spawn time.
const TFixp kHumansNone = FixpFromBits(0x7F7FFFFFu);
const double kHumansPi = 3.14159265358979323846;

CQSID HumanKey(const char* pszName)
{
    return CQSID(pszName, true);
}

// pbFound tells a missing variable from one that happens to equal the default.
TFixp HumanFixp(CQVarObject& kVars, const char* pszName, TFixp xDefault, bool* pbFound = nullptr)
{
    fixp kValue;
    const bool bFound = kVars.GetVar(HumanKey(pszName), kValue);
    if (pbFound)
        *pbFound = bFound;
    return bFound ? kValue.m_xValue : xDefault;
}

int HumanInt(CQVarObject& kVars, const char* pszName, int iDefault)
{
    int_ kValue;
    return kVars.GetVar(HumanKey(pszName), kValue) ? kValue.m_iValue : iDefault;
}

CQSID HumanSid(CQVarObject& kVars, const char* pszName, const CQSID& sidDefault = CQSID())
{
    sid kValue;
    return kVars.GetVar(HumanKey(pszName), kValue) ? kValue.m_Sid : sidDefault;
}

TFixp HumanRandomRange(BaseMap* pMap, TFixp xLow, TFixp xHigh, int iLine)
{
    return TDamageInfo::RandomRange(pMap, xLow, xHigh, kHumansTag, iLine);
}

Vec3 HumanScaled(Vec3 v, TFixp xLength)
{
    Vec3SetLength(v, nullptr, xLength);
    return v;
}

CMapObject* HumanObject(uint32_t h)
{
    return h ? CMapObject::DynamicCast(FindObjectByID(h)) : nullptr;
}

// Null when the object has no movement controller or one of another class, so callers test it.
CMovementController* HumanMovement(CMapObject& k)
{
    return dynamic_cast<CMovementController*>(k.GetMovementController());
}

// The comma-separated node names of the actor's "nano_restore_points".
std::vector<CQSID> HumanBeamEnds(Actor& kTarget)
{
    std::vector<CQSID> vec;
    str kPoints;
    if (!kTarget.GetVar(HumanKey("nano_restore_points"), kPoints) || !kPoints.m_Text.GetText())
        return vec;
    const char* p = kPoints.m_Text.GetText();
    while (*p) {
        // Skips separators and leading blanks together, so empty entries vanish: "a, ,b" yields a
        // and b.
        while (*p == ',' || *p == ' ' || *p == '\t')
            ++p;
        const char* pEnd = p;
        while (*pEnd && *pEnd != ',')
            ++pEnd;
        // Trims blanks at the end of a name; blanks inside it stay.
        const char* pLast = pEnd;
        while (pLast > p && (pLast[-1] == ' ' || pLast[-1] == '\t'))
            --pLast;
        if (pLast > p)
            vec.emplace_back(std::string(p, pLast).c_str(), true);
        p = pEnd;
    }
    return vec;
}

// One entry of the list: no draw for a single one.
CQSID HumanPickEnd(BaseMap* pMap, const std::vector<CQSID>& vec, int iLine)
{
    if (vec.size() == 1)
        return vec[0];
    // The list must not be empty, or the remainder divides by zero. Draws come from the map's
    // generator, so adding, dropping or reordering one shifts the numbers that later draws
    // receive.
    const uint32_t n = pMap ? pMap->GetRandom(kHumansTag, iLine) : 0u;
    return vec[n % vec.size()];
}

std::vector<Actor*> HumanActorsAround(BaseMap* pMap, const Vec3& kCentre, TFixp xRadius)
{
    std::vector<Actor*> vec;
    if (!pMap)
        return vec;
    const float afCentre[3] = {FixpDetail::ToFloat(kCentre.x), FixpDetail::ToFloat(kCentre.y),
                               FixpDetail::ToFloat(kCentre.z)};
    // The callback only collects, so callers can work on the finished list without disturbing the
    // map's walk. Its false result lets the walk go on.
    pMap->ForEachObjectInRange(
        [](CMapObject* pObject, void* pData) {
            if (Actor* p = CastToActor(pObject))
                static_cast<std::vector<Actor*>*>(pData)->push_back(p);
            return false;
        },
        &vec, afCentre, FixpDetail::ToFloat(xRadius), 255);
    return vec;
}

TFixp HumanNow(CMapObject& k)
{
    BaseMap* pMap = k.GetMap();
    return pMap ? pMap->GetLogicTime() : TFixp{};
}
}  // namespace

// ------------------------------------------------------------ parameters

TRepairDroneParams::TRepairDroneParams()
    : m_sidBeam("RepairDronesBeam", true), m_sidBeamSource("pt_cast", true), m_xBeamTimeLife(FixpFromDouble(0.5)),
      m_sidAppearAnim("RepairDroneAppear", true)
{
}

void TRepairDroneParams::Read(CQVarObject& kVars)
{
    m_iNumber = HumanInt(kVars, "repairdrones_number", 3);
    m_bRepairEachOther = HumanInt(kVars, "repairdrones_repair_each_other", 0) != 0;
    // Defaults to the number read just above, so the order matters: five drones with no limit
    // given may all work on one target.
    m_iMaxDronesPerTarget = HumanInt(kVars, "repairdrones_max_drones_per_target", m_iNumber);
    m_xTimeToLive = HumanFixp(kVars, "repairdrones_time_to_live", FixpFromInt(60));
    m_xRepairPerTick = HumanFixp(kVars, "repairdrones_repair_per_tick", FixpFromInt(20));
    m_xTickTime = HumanFixp(kVars, "repairdrones_tick_time", FixpFromInt(2));
    m_xHealRadius = HumanFixp(kVars, "repairdrones_heal_radius", FixpFromInt(300));
    m_sidBeam = HumanSid(kVars, "repairdrones_beam", HumanKey("RepairDronesBeam"));
    str kSource;
    // The beam source is stored as text, unlike the beam and the animation, and is turned into an
    // identifier here. Missing or null text falls back to the default node.
    m_sidBeamSource = kVars.GetVar(HumanKey("repairdrones_beam_source"), kSource) && kSource.m_Text.GetText()
                          ? CQSID(kSource.m_Text.GetText(), true)
                          : HumanKey("pt_cast");
    m_xBeamTimeLife = HumanFixp(kVars, "repairdrones_beam_timelife", FixpFromDouble(0.5));
    m_sidAppearAnim = HumanSid(kVars, "repairdrones_appearanim", HumanKey("RepairDroneAppear"));
}

// ----------------------------------------------------------- repair drone

bool RepairDrone::Start()
{
    if (!Unit::Start())
        return false;
    m_xMaxSpeed = HumanFixp(*this, "speed", FixpFromInt(100));
    // A quarter of the top speed: 100 gives 25. The steering terms scale between these two.
    m_xMinSpeed = m_xMaxSpeed / FixpFromInt(4);
    m_xHoverAltitude = TFixp{};
    // All behaviours start switched off; SetRepairTarget enables the ones a linked drone needs.
    if (CMovementController* c = HumanMovement(*this))
        for (CMovementBehavior* b : c->GetBehaviors())
            b->SetActive(false);
    // Drawn once and kept. It sets the drone's circling direction and speed and shifts its hover,
    // so drones launched together don't move in step.
    m_xPhase = HumanRandomRange(GetMap(), TFixp{}, FixpFromInt(1), 396);
    m_xHoverMin = HumanFixp(*this, "hover_altitude_min", TFixp{});
    m_xHoverMax = HumanFixp(*this, "hover_altitude_max", TFixp{});
    return true;
}

void RepairDrone::Done()
{
    // Unlinks before the base class finishes, so the target's list, which counts towards the limit
    // per target, doesn't keep a drone that is gone.
    ClearRepairTarget();
    Unit::Done();
}

Actor* RepairDrone::TargetActor() const
{
    return CastToActor(HumanObject(m_hTarget));
}

Unit* RepairDrone::MasterUnit() const
{
    return CastToUnit(HumanObject(m_hMaster));
}

// Adds the terms without a cap, so the result can be longer than the top speed used in any one of
// them.
Vec3 RepairDrone::GetSteering()
{
    Vec3 v = SteerKeepDistance();
    v = Vec3Add(v, SteerCircle());
    v = Vec3Add(v, SteerSeparate());
    v = Vec3Add(v, SteerCohere());
    return Vec3Add(v, SteerHover());
}

// Pushes the drone out inside the heal radius and pulls it back outside. With radius 300 and
// speeds 25 to 100: at distance 150 it is 12.5 outward, at 300 nothing, at 450 12.5 inward, at 600
// 25 inward, and from 900 on 100 inward.
Vec3 RepairDrone::SteerKeepDistance()
{
    Actor* pTarget = TargetActor();
    if (!pTarget || !MasterUnit())
        return Vec3{};
    const TFixp r = m_kParams.m_xHealRadius;
    Vec3 d = Vec3Sub(GetPosition(), pTarget->GetPosition());
    // A drone exactly on its target has no direction to leave in, so it takes the x axis.
    if (Vec3Length(d) == TFixp{})
        d = Vec3{FixpFromInt(1), TFixp{}, TFixp{}};
    TFixp l = Vec3Length(d);
    const TFixp r2 = FixpFromInt(2) * r;
    if (l < r)
        return HumanScaled(d, FloatRemap(l, TFixp{}, r, m_xMinSpeed, TFixp{}));
    const Vec3 kBack = Vec3Mul(d, FixpFromInt(-1));
    if (l < r2)
        return HumanScaled(kBack, FloatRemap(l, r, r2, TFixp{}, m_xMinSpeed));
    const TFixp r3 = FixpFromInt(3) * r;
    // Clamped so that the remap can't give more than the top speed.
    if (r3 < l)
        l = r3;
    return HumanScaled(kBack, FloatRemap(l, r2, r3, m_xMinSpeed, m_xMaxSpeed));
}

Vec3 RepairDrone::SteerCircle()
{
    Actor* pTarget = TargetActor();
    if (!pTarget || !MasterUnit())
        return Vec3{};
    Vec3 n = Vec3Sub(GetPosition(), pTarget->GetPosition());
    Vec3Normalize(n);
    Vec3 u{-n.y, n.x, TFixp{}};
    // The upper half of the phase range circles the other way. As the phase also sets the speed,
    // the faster drones are the ones reversed: phase 0.8 with speeds 25 and 100 gives 85 / 2 =
    // 42.5.
    if (m_xPhase > FixpFromDouble(0.5))
        u = Vec3{-u.x, -u.y, u.z};
    return HumanScaled(u, (m_xMinSpeed + (m_xMaxSpeed - m_xMinSpeed) * m_xPhase) / FixpFromInt(2));
}

// Steers away from the other actors linked to the same target, faster the closer they are. With
// radius 300, one neighbour at distance 150 weighs 1 - 150 / 600 = 0.75, which gives a speed of 25
// + 0.75 * 75 = 81.25.
Vec3 RepairDrone::SteerSeparate()
{
    Actor* pTarget = TargetActor();
    if (!pTarget || !MasterUnit())
        return Vec3{};
    const Vec3 P = GetPosition();
    const TFixp r2 = FixpFromInt(2) * m_kParams.m_xHealRadius;
    int iCount = 0;
    TFixp xWeights{};
    Vec3 kDirection{};
    const std::vector<uint32_t> vecLinked = pTarget->GetLinkedObjects();
    for (uint32_t h : vecLinked) {
        Actor* pOther = CastToActor(HumanObject(h));
        if (!pOther || pOther == this)
            continue;
        Vec3 Q = pOther->GetPosition();
        // Two drones on the same spot have no direction to part in, so the neighbour is treated as
        // standing a random 50 to 100 away on both axes. Its real position doesn't change.
        if (Q.x == P.x && Q.y == P.y && Q.z == P.z) {
            const TFixp xJitterX = HumanRandomRange(GetMap(), FixpFromInt(50), FixpFromInt(100), 217);
            const TFixp xJitterY = HumanRandomRange(GetMap(), FixpFromInt(50), FixpFromInt(100), 218);
            Q.x = Q.x + xJitterX;
            Q.y = Q.y + xJitterY;
        }
        const Vec3 e = Vec3Sub(Q, P);
        const TFixp le = Vec3Length(e);
        if (r2 < le)
            continue;
        ++iCount;
        xWeights = xWeights + FloatRemap(le, TFixp{}, r2, FixpFromInt(1), TFixp{});
        // Subtracts the unit vector towards the neighbour, so distance acts only through the
        // weight and not through the direction.
        if (le != TFixp{})
            kDirection = Vec3Sub(kDirection, Vec3Mul(e, FixpFromInt(1) / le));
    }
    if (iCount == 0)
        return Vec3{};
    const TFixp xCount = FixpFromInt(iCount);
    const Vec3 kAverage = Vec3Mul(kDirection, FixpFromInt(1) / xCount);
    // Only the average's direction is used; the length comes from the mean weight.
    return HumanScaled(kAverage, m_xMinSpeed + (xWeights / xCount) * (m_xMaxSpeed - m_xMinSpeed));
}

// The handle sets the frequency of the three sines, so each drone gets its own path without
// drawing from the map's generator.
Vec3 RepairDrone::SteerWander()
{
    const TFixp t = HumanNow(*this);
    const TFixp h = FixpFromUInt(GetHandle());
    Vec3 v{FixpSin(t * h), FixpSin(t * (FixpFromInt(2) * h)), FixpSin(t * (FixpFromInt(3) * h))};
    Vec3SetLength(v, nullptr, m_xMinSpeed);
    return v;
}

// Pulls towards the centre of all actors linked to the target. The drone itself counts in that
// centre, unlike in SteerSeparate, and no master is needed.
Vec3 RepairDrone::SteerCohere()
{
    Actor* pTarget = TargetActor();
    if (!pTarget)
        return Vec3{};
    Vec3 kSum{};
    int iCount = 0;
    for (uint32_t h : pTarget->GetLinkedObjects())
        if (Actor* pOther = CastToActor(HumanObject(h))) {
            kSum = Vec3Add(kSum, pOther->GetPosition());
            ++iCount;
        }
    if (iCount == 0)
        return Vec3{};
    Vec3 v = Vec3Sub(Vec3Mul(kSum, FixpFromInt(1) / FixpFromInt(iCount)), GetPosition());
    Vec3SetLength(v, nullptr, m_xMinSpeed);
    return v;
}

Vec3 RepairDrone::SteerHover()
{
    const TFixp t = HumanNow(*this);
    // The absolute sine moves the altitude from the minimum to the maximum and back in 3 * pi,
    // about 9.4 s; the phase sets where in that cycle the drone starts.
    const TFixp xAngle = t / FixpFromInt(3) + m_xPhase * FixpFromDouble(2.0 * kHumansPi);
    TFixp xSin = FixpSin(xAngle);
    if (xSin < TFixp{})
        xSin = -xSin;
    m_xHoverAltitude = m_xHoverMin + xSin * (m_xHoverMax - m_xHoverMin);
    const Vec3 P = GetPosition();
    BaseMap* pMap = GetMap();
    const TFixp g = pMap ? pMap->GetGroundHeightExact(P.x, P.y) : TFixp{};
    const TFixp a = m_xHoverAltitude;
    const TFixp z = P.z;
    // An altitude of 0 turns hovering off, which is the case when neither limit is set.
    if (a == TFixp{} || z == g + a)
        return Vec3{};
    // Heights within 20% of the wanted altitude form a soft band. With ground 0 and altitude 100
    // it runs from 80 to 120; above it the drone sinks at 25, rising to 100 at height 240, and
    // below it climbs at 25, rising to 100 at height 0.
    const TFixp low = g + FixpFromDouble(0.8) * a;
    const TFixp high = g + FixpFromDouble(1.2) * a;
    Vec3 s{};
    if (high < z) {
        const TFixp high2 = FixpFromInt(2) * high;
        s.z = FixpFromInt(-1);
        Vec3SetLength(s, nullptr, high2 < z ? m_xMaxSpeed : FloatRemap(z, high, high2, m_xMinSpeed, m_xMaxSpeed));
    } else if (z < low) {
        s.z = FixpFromInt(1);
        Vec3SetLength(s, nullptr, z < TFixp{} ? m_xMaxSpeed : FloatRemap(z, TFixp{}, low, m_xMaxSpeed, m_xMinSpeed));
    } else {
        // Inside the band the remap supplies only the sign, up below the middle and down above it.
        // The speed grows from 0 at the middle: at height 90 it is 10 / 20 of the minimum speed,
        // 12.5 upward.
        s.z = FloatRemap(z, low, high, FixpFromInt(1), FixpFromInt(-1));
        TFixp xOff = z - (low + high) / FixpFromInt(2);
        if (xOff < TFixp{})
            xOff = -xOff;
        Vec3SetLength(s, nullptr, FloatRemap(xOff, TFixp{}, (high - low) / FixpFromInt(2), TFixp{}, m_xMinSpeed));
    }
    return s;
}

// Links the drone and swaps ground movement for steered flight. A null target changes nothing.
// Call ClearRepairTarget before switching targets, because only the latest handle is remembered
// for unlinking.
void RepairDrone::SetRepairTarget(Actor* pTarget)
{
    if (!pTarget)
        return;
    pTarget->AddLinkedObject(this);
    if (CMovementController* c = HumanMovement(*this)) {
        c->SetActive(true);
        if (CMovementBehavior* b = c->GetBehavior(MOVEBEHAVIOR_LINKED_VELOCITY, false)) {
            // The behaviour points at the drone itself; the repair target enters the steering only
            // through m_hTarget.
            b->SetDestHandle(GetHandle());
            b->SetActive(true);
        }
        if (CMovementBehavior* b = c->GetBehavior(MOVEBEHAVIOR_GROUND_UNIT, true))
            b->SetActive(false);
        if (CMovementBehavior* b = c->GetBehavior(MOVEBEHAVIOR_KEEP_ON_MESH, false))
            b->SetActive(true);
    }
    m_hTarget = pTarget->GetHandle();
}

void RepairDrone::ClearRepairTarget()
{
    // Must come before the handle is cleared, since TargetActor finds the target through it. With
    // no target the call just restores ground movement, so it can run again from Done.
    if (Actor* pTarget = TargetActor())
        pTarget->RemoveLinkedObject(this);
    m_hTarget = 0;
    if (CMovementController* c = HumanMovement(*this)) {
        if (CMovementBehavior* b = c->GetBehavior(MOVEBEHAVIOR_LINKED_VELOCITY, true))
            b->SetActive(false);
        if (CMovementBehavior* b = c->GetBehavior(MOVEBEHAVIOR_GROUND_UNIT, true))
            b->SetActive(true);
    }
}

void RepairDrone::SetTarget(uint32_t hTarget)
{
    SetRepairTarget(CastToActor(HumanObject(hTarget)));
}

uint32_t RepairDrone::FindTargets()
{
    Actor* p = FindTargets(this);
    return p ? p->GetHandle() : 0u;
}

void RepairDrone::GetLinkedForce(CWorldObject&, Vec3& out)
{
    out = GetSteering();
}

void RepairDrone::GetFlockingVelocity(CWorldObject&, Vec3& out)
{
    out = GetSteering();
}

// Searches around the master and not the drone, so drones stay near their owner however far they
// have drifted. Candidates are damaged allied machines with room for another drone, and one is
// picked at random.
Actor* RepairDrone::FindTargets(RepairDrone* pDrone)
{
    Unit* pMaster = pDrone ? pDrone->MasterUnit() : nullptr;
    if (!pMaster)
        return nullptr;
    bool bSight = false;
    TFixp xRadius = HumanFixp(*pDrone, "sight", FixpFromInt(2000), &bSight);
    // "range" counts only when "sight" is missing; with neither the radius is 2000.
    if (!bSight)
        xRadius = HumanFixp(*pDrone, "range", FixpFromInt(2000));
    const TRepairDroneParams& k = pDrone->m_kParams;
    std::vector<Actor*> vecCandidates;
    for (Actor* x : HumanActorsAround(pDrone->GetMap(), pMaster->GetPosition(), xRadius)) {
        if (!IsAlly(pDrone, x) || !x->IsMachine())
            continue;
        if (RepairDrone::DynamicCast(x) && !k.m_bRepairEachOther)
            continue;
        if (x->GetCurHull() == x->GetHull())
            continue;
        // A limit of 0 means no limit.
        if (k.m_iMaxDronesPerTarget != 0 &&
            static_cast<int>(x->GetLinkedObjects().size()) >= k.m_iMaxDronesPerTarget)
            continue;
        vecCandidates.push_back(x);
    }
    if (vecCandidates.empty())
        return nullptr;
    // A single candidate is returned without using up a random number.
    if (vecCandidates.size() == 1)
        return vecCandidates[0];
    BaseMap* pMap = pDrone->GetMap();
    const uint32_t n = pMap ? pMap->GetRandom(kHumansTag, 111) : 0u;
    return vecCandidates[n % vecCandidates.size()];
}

// The beam is only for show: the heal and its text follow even when no beam is set. A target
// without restore points gets the beam at its centre node.
void RepairDrone::RepairTick(Actor* pTarget)
{
    if (!pTarget || !MasterUnit())
        return;
    const std::vector<CQSID> vecEnds = HumanBeamEnds(*pTarget);
    if (!m_kParams.m_sidBeamSource.IsNull() && !m_kParams.m_sidBeam.IsNull()) {
        const CQSID sidEnd = vecEnds.empty() ? HumanKey("pt_center") : HumanPickEnd(GetMap(), vecEnds, 455);
        IUnitEffects::Get().CreateBeam(*this, m_kParams.m_sidBeam, *pTarget, m_kParams.m_sidBeamSource, sidEnd,
                                       m_kParams.m_xBeamTimeLife, nullptr);
    }
    pTarget->Heal(m_kParams.m_xRepairPerTick, this);
    IUnitEffects::Get().ShowText(*pTarget, "nano_restore", FixpToIntTrunc(m_kParams.m_xRepairPerTick));
}

// ------------------------------------------------------ drone controller

CRepairDronesController::CRepairDronesController() : m_xSpawnTime(kHumansNone)
{
    m_uFlags = uint32_t(CONTROLLER_ACTIVE) | CONTROLLER_PHASE2;
}

// Handles that no longer lead to a drone are skipped. Clearing the list means later launches no
// longer know these drones.
void CRepairDronesController::Recall()
{
    for (uint32_t h : m_Drones)
        if (RepairDrone* p = RepairDrone::DynamicCast(HumanObject(h)))
            p->Recall();
    m_Drones.clear();
}

// Recalls earlier drones, then plans a new launch that UpdatePhase2 carries out. Null variables
// keep the parameters of the launch before, and a launch still pending is replaced.
void CRepairDronesController::LaunchDrones(CQVarObject* pVars)
{
    if (pVars) {
        const TFixp xDelay = m_kParams.m_xAppearDelay;
        m_kParams.Read(*pVars);
        m_kParams.m_xAppearDelay = xDelay;
    }
    Recall();
    m_LaunchPoints.clear();
    CMapObject* pOwner = CMapObject::DynamicCast(m_pOwner);
    BaseMap* pMap = pOwner ? pOwner->GetMap() : nullptr;
    const Vec3 kOrigin = pOwner ? pOwner->GetPosition() : Vec3{};
    const TFixp xPi = FixpFromDouble(kHumansPi);
    const TFixp r = m_kParams.m_xHealRadius;
    for (int i = 0; i < m_kParams.m_iNumber; ++i) {
        // The two axes use separate angles, so the points fill a square and not a circle: with
        // radius 300 each axis reaches 300 either way, and a corner lies about 424 from the owner.
        const TFixp a1 = HumanRandomRange(pMap, -xPi, xPi, 730);
        const TFixp a2 = HumanRandomRange(pMap, -xPi, xPi, 731);
        Vec3 p{kOrigin.x + FixpSin(a1) * r, kOrigin.y + FixpCos(a2) * r, TFixp{}};
        p.z = pMap ? pMap->GetGroundHeightExact(p.x, p.y) : TFixp{};
        m_LaunchPoints.push_back(p);
    }
    float fLength = 0.0f;
    float fKey = 0.0f;
    if (!m_kParams.m_sidAppearAnim.IsNull() &&
        GetModelAnimTiming(m_kParams.m_sidAppearAnim, nullptr, CQSID(), "action", &fLength, &fKey)) {
        // The drones are due when the animation reaches its "action" key. Without that timing the
        // earlier delay stays in force and no animation is played.
        m_kParams.m_xAppearDelay = FixpFromDouble(static_cast<double>(fKey));
        if (pMap)
            for (const Vec3& p : m_LaunchPoints)
                SpawnMapAnim(m_kParams.m_sidAppearAnim, p);
    }
    m_xSpawnTime = (pOwner ? HumanNow(*pOwner) : TFixp{}) + m_kParams.m_xAppearDelay;
}

int CRepairDronesController::UpdatePhase2(float)
{
    Actor* pOwner = CastToActor(m_pOwner);
    if (!pOwner)
        return RESULT_DETACH_TOO;
    const TFixp xNow = HumanNow(*pOwner);
    if (m_xSpawnTime != kHumansNone && m_xSpawnTime <= xNow) {
        // Bounded by the points as well as the number, and a negative number counts as 0, so the
        // index stays inside the list.
        const size_t uCount = std::min(m_LaunchPoints.size(), static_cast<size_t>(std::max(m_kParams.m_iNumber, 0)));
        for (size_t i = 0; i < uCount; ++i) {
            CMapObject* pMade = CMapObject::Create(HumanKey("RepairDrone"), m_LaunchPoints[i], pOwner->GetFaction(),
                                                   nullptr, "", nullptr, 0);
            if (!pMade)
                break;
            RepairDrone* pDrone = RepairDrone::DynamicCast(pMade);
            if (!pDrone) {
                DestroyMapObject(pMade);
                continue;
            }
            pDrone->SetParams(m_kParams);
            pDrone->SetMaster(pOwner->GetHandle());
            // The owner is both master and first target, so new drones gather round it until they
            // are given another target.
            pDrone->SetRepairTarget(pOwner);
            m_Drones.push_back(pDrone->GetHandle());
            pDrone->SetAppearAnim(m_kParams.m_sidAppearAnim);
            // Cleared only once a drone exists. If the very first creation fails, the spawn stays
            // pending and the next update tries again; a failure after that gives up the remaining
            // drones.
            m_xSpawnTime = kHumansNone;
        }
    }
    return RESULT_BUSY;
}

CRepairDronesController* GetRepairDronesController(Actor& kUnit)
{
    return static_cast<CRepairDronesController*>(
        kUnit.GetController(&CRepairDronesController::s_ClassRecord, true));
}

// ------------------------------------------------------------ constructor

namespace
{
// heal / (duration / spawn time); nothing when either divisor is 0.
TFixp NanoPulseAmount(TFixp xHeal, TFixp xDuration, TFixp xSpawnTime)
{
    if (xDuration == TFixp{} || xSpawnTime == TFixp{})
        return TFixp{};
    const TFixp xPulses = xDuration / xSpawnTime;
    // The quotient can itself come out as 0 when the duration is tiny beside the spawn time, hence
    // the second test. A heal of 100 over 5 s with a beam every 0.5 s is 10 pulses of 10.
    return xPulses == TFixp{} ? TFixp{} : xHeal / xPulses;
}

// Shared by both heals; the prefix selects the variables, such as "nano_fix" plus "_beam". Unlike
// a drone's tick, it draws no beam on a target without restore points, but the heal still happens.
TFixp NanoHeal(Unit* pConstructor, Actor* pTarget, const char* pszPrefix, TFixp xAmount, int iLine)
{
    const std::string strPrefix(pszPrefix);
    const std::vector<CQSID> vecEnds = HumanBeamEnds(*pTarget);
    const TFixp xLife = HumanFixp(*pConstructor, (strPrefix + "_beam_timelife").c_str(), TFixp{});
    const CQSID sidBeam = HumanSid(*pConstructor, (strPrefix + "_beam").c_str());
    const CQSID sidSource = HumanSid(*pConstructor, (strPrefix + "_source").c_str());
    if (!vecEnds.empty() && !sidSource.IsNull() && !sidBeam.IsNull()) {
        const CQSID sidEnd = HumanPickEnd(pConstructor->GetMap(), vecEnds, iLine);
        const uint32_t hBeam =
            IUnitEffects::Get().CreateBeam(*pConstructor, sidBeam, *pTarget, sidSource, sidEnd, xLife, nullptr);
        // The constructor keeps the beam's handle; a handle of 0 means none was made.
        if (hBeam)
            pConstructor->AddBeam(hBeam);
    }
    pTarget->Heal(xAmount, pConstructor);
    IUnitEffects::Get().ShowText(*pTarget, "nano_restore", FixpToIntTrunc(xAmount));
    return xAmount;
}
}  // namespace

// Gives one pulse's share of the whole heal, so the full amount takes one call per pulse. With the
// default duration and spawn time there is a single pulse that carries everything.
TFixp Constructor::StartNanoRestore(Unit* pConstructor, Actor* pTarget)
{
    if (!pConstructor || !pTarget)
        return TFixp{};
    const TFixp xAmount = NanoPulseAmount(HumanFixp(*pConstructor, "nano_restore_heal", TFixp{}),
                                          HumanFixp(*pConstructor, "nano_restore_duration", FixpFromInt(1)),
                                          HumanFixp(*pConstructor, "nano_restore_beam_spawn_time", FixpFromInt(1)));
    return NanoHeal(pConstructor, pTarget, "nano_restore", xAmount, 569);
}

// Applies "nano_fix_heal" whole at each call, without dividing it into pulses.
TFixp Constructor::StartNanoFix(Unit* pConstructor, Actor* pTarget)
{
    if (!pConstructor || !pTarget)
        return TFixp{};
    return NanoHeal(pConstructor, pTarget, "nano_fix", HumanFixp(*pConstructor, "nano_fix_heal", TFixp{}), 636);
}

// ------------------------------------------------------------------ judge

namespace
{
CAbility* JudgeLeadership(Actor& kJudge)
{
    CAbilityController* c = FindAbilityController(&kJudge);
    return c ? c->FindAbility(HumanKey("LeadershipAbi")) : nullptr;
}

TFixp JudgeAbilityFixp(CAbility* pAbility, const char* pszName, TFixp xDefault)
{
    return pAbility && pAbility->m_spParams ? HumanFixp(*pAbility->m_spParams, pszName, xDefault) : xDefault;
}
}  // namespace

int Judge::GetStars()
{
    bool bCost = false;
    const TFixp xCost = HumanFixp(*this, "promote_xp_cost", TFixp{}, &bCost);
    // A cost of 0 or less reaches no star (it would divide by zero).
    if (!bCost || xCost <= TFixp{})
        return 0;
    // Multiplies by 4 before dividing, then truncates: 120 points at a cost of 200 give 2.4, so 2
    // stars. The clamp holds points above the cost at 4.
    const int iStars = FixpToIntTrunc(m_xPoints * FixpFromInt(4) / xCost);
    return std::clamp(iStars, 0, 4);
}

bool Judge::GainKillXP(const char* pszKind, TFixp xAmount, bool bShared)
{
    const int iBefore = GetStars();
    Unit::GainKillXP(pszKind, xAmount, bShared);
    // Moves what the base class gained into the judge's own points and empties m_fXP, so the next
    // kill doesn't count it again.
    m_xPoints = m_xPoints + m_fXP;
    m_fXP = TFixp{};
    // Acts only on the kill that reaches the fourth star. Later kills don't restart the wait or
    // grant the charge anew.
    if (iBefore < 4 && GetStars() == 4) {
        SetEnergyCharges(1);
        CreateReact(this, HumanKey("xp"), TFixp{}, false);
        m_xReadyTime = HumanNow(*this) + HumanFixp(*this, "promote_wait_time", FixpFromInt(5));
    }
    return false;
}

int32_t Judge::UpdatePhase2(TFixp xTime)
{
    // A ready time of 0 means no wait is running. When it is over, the ability's chance goes to 1
    // until Promote sets it to -1.
    if (m_xReadyTime != TFixp{} && m_xReadyTime <= xTime) {
        if (CAbility* pAbility = JudgeLeadership(*this))
            pAbility->m_fChance = FixpFromInt(1);
        m_xReadyTime = TFixp{};
    }
    return Unit::UpdatePhase2(xTime);
}

void Judge::BuildStatsText(lua_State* L)
{
    Unit::BuildStatsText(L);
    lua_pushinteger(L, GetStars());
    // Expects the base class to leave its table on top of the stack; the pushed number moves it to
    // index -2.
    lua_setfield(L, -2, "promoteStars");
}

// Works without the leadership ability too, using the default heal and critical increase. The
// points go to 0, so the next promotion needs all four stars again.
void Judge::Promote(Actor* pTarget)
{
    if (!pTarget)
        return;
    CAbility* pAbility = JudgeLeadership(*this);
    const TFixp xPercent = JudgeAbilityFixp(pAbility, "hp_healed_perc", FixpFromInt(100));
    if (pAbility)
        pAbility->m_fChance = FixpFromInt(-1);
    pTarget->SetLevelValue(1);
    pTarget->ApplyLevel();
    // Tested after the level has been applied, so the heal uses the hull values of the new level.
    // With 50 percent and a full hull of 400 it heals 200.
    if (pTarget->GetCurHull() < pTarget->GetHull())
        pTarget->Heal(xPercent * pTarget->GetHull() / FixpFromInt(100), this);
    m_xPoints = TFixp{};
    SetEnergyCharges(0);
    const TFixp xIncrease = JudgeAbilityFixp(pAbility, "crit_chance_increase", FixpFromInt(5));
    fixp kCrit;
    // Only a target that already has a critical chance gets the increase: 10 becomes 15 with the
    // default.
    if (pTarget->GetVar(HumanKey("crit_chance"), kCrit))
        pTarget->SetVar(HumanKey("crit_chance"), fixp(kCrit.m_xValue + xIncrease));
}

// ------------------------------------------------------- script functions

namespace
{
int ScriptRepairDroneRepairUnits(lua_State* L)
{
    RepairDrone* pDrone = RepairDrone::DynamicCast(LuaToActor(L, 1));
    CLuaController* c = pDrone ? pDrone->GetLuaController(false) : nullptr;
    auto* pState = c ? static_cast<CRepairDroneAS*>(c->GetState(&CRepairDroneAS::s_ClassRecord)) : nullptr;
    if (!pState)
        return 0;
    lua_State* pOld = c->m_pCallState;
    // The state reaches the script through the controller, so the calling Lua state is put in
    // place while Start runs. The former one is restored afterwards, because this call can come
    // from inside another.
    c->m_pCallState = L;
    const int iResults = pState->Start(c, pDrone->GetHandle());
    c->m_pCallState = pOld;
    return iResults;
}

int ScriptRepairDroneDisappear(lua_State* L)
{
    RepairDrone* pDrone = RepairDrone::DynamicCast(LuaToActor(L, 1));
    if (!pDrone)
        return 0;
    pDrone->ClearRepairTarget();
    // Its destruction goes; a ragdoll takes its place.
    CWorldObject::CController* pOld = pDrone->FindControllerById(CQSID("destruction", true));
    // A ragdoll controller that is already there is kept; any other kind loses its owner so that
    // two destructions don't compete.
    if (pOld && !CRagdollDestructionController::DynamicCast(pOld))
        pOld->SetOwner(nullptr);
    if (CWorldObject::CController* c = pDrone->GetController(&CRagdollDestructionController::s_ClassRecord, true))
        c->SetActive(true);
    return 0;
}

int ScriptConstructorNano(lua_State* L, bool bRestore)
{
    Unit* pConstructor = Constructor::DynamicCast(LuaToActor(L, 1));
    Unit* pTarget = pConstructor ? CastToUnit(LuaToActor(L, 2)) : nullptr;
    if (!pTarget)
        return 0;
    // Taken before the heal, so the script gets true for the pulse that fills the hull and false
    // only at the next call. Actors that don't fit return nothing at all.
    const bool bHurt = pTarget->GetCurHull() < pTarget->GetHull();
    if (bHurt) {
        if (bRestore)
            Constructor::StartNanoRestore(pConstructor, pTarget);
        else
            Constructor::StartNanoFix(pConstructor, pTarget);
    }
    lua_pushboolean(L, bHurt ? 1 : 0);
    return 1;
}

int ScriptConstructorNanoRestore(lua_State* L)
{
    return ScriptConstructorNano(L, true);
}

int ScriptConstructorNanoFix(lua_State* L)
{
    return ScriptConstructorNano(L, false);
}

int ScriptUnitRepairDrones(lua_State* L)
{
    Unit* pUnit = CastToUnit(LuaToActor(L, 1));
    CRepairDronesController* c = pUnit ? GetRepairDronesController(*pUnit) : nullptr;
    if (!c)
        return 0;
    // The unit supplies its own settings as the variables. The launch must come before the delay
    // is read, since it may take a new one from the animation.
    c->LaunchDrones(pUnit);
    lua_pushnumber(L, FixpToDouble(c->GetParams().m_xAppearDelay));
    return 1;
}
}  // namespace

QCLASS_REGISTER(RepairDrone, Unit)
QCLASS_REGISTER(CRepairDronesController, CWorldObject::CController)
QCLASS_REGISTER(Constructor, Unit)
QCLASS_REGISTER(Judge, Unit)
QCLASS_REGISTER(Trooper, Unit)
const TScriptRegistrar s_HumansRepairUnits({"actors", "RepairUnits", "RepairDrone", &ScriptRepairDroneRepairUnits,
                                            nullptr});
const TScriptRegistrar s_HumansDisappear({"actors", "Disappear", "RepairDrone", &ScriptRepairDroneDisappear,
                                          nullptr});
const TScriptRegistrar s_HumansNanoRestore({"actors", "NanoRestore", "Constructor", &ScriptConstructorNanoRestore,
                                            nullptr});
const TScriptRegistrar s_HumansNanoFix({"actors", "NanoFix", "Constructor", &ScriptConstructorNanoFix, nullptr});
// Bound to the general unit class, so any unit can launch drones, whereas the other functions
// belong to one specific class.
const TScriptRegistrar s_HumansRepairDrones({"actors", "RepairDrones", "Unit", &ScriptUnitRepairDrones, nullptr});
