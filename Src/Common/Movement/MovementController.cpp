/*
 * Moves a world object by its velocity and lets a prioritised list of behaviours steer that
 * velocity. UpdatePhase1 shifts the owner with the velocity it already has; UpdatePhase2 runs the
 * behaviours, turns their forces into a new velocity, orients and animates the owner and stamps
 * m_xLastTime, from which both phases measure their step. PostUpdate shifts just the drawn node
 * between ticks. Speed, altitude, movement frame and local velocity are cached behind dirty bits,
 * so a change of velocity or position has to raise them. The map helpers keep the cell reservation
 * that belongs to a destination.
 */
#include "Src/Common/Movement/MovementController.h"

#include "Src/Common/Movement/MovementBehaviors.h"

#include <bit>
#include <iterator>

#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/Map/MapUtilities.h"
#include "Src/Common/Movement/OrientationController.h"
#include "Src/Common/World/NetDebugOptions.h"
#include "Src/Common/World/SyncLog.h"
#include "engine/scene/NiNode.h"
#include "library/foundation/CQDeterministic.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQScalarVariants.h"

namespace
{
// Doubles as the mark for "not set": no stop time, no destination, no speed limit. It is
// recognised by its exact bits.
constexpr TFixp kMoveFltMax{0x7F7FFFFFu};
constexpr TFixp kMoveNegFltMax{0xFF7FFFFFu};
// Binary32 constants: 0.001, 0.01, 1e-5, 0.0001.
constexpr TFixp kMoveMinPhase1Step{0x3A83126Fu};
constexpr TFixp kMoveMinPhase2Step{0x3C23D70Au};
// Mostly compared with squared lengths, where 1e-5 stands for a difference of about 0.003; between
// two unit directions that is roughly 0.18 degrees.
constexpr TFixp kMoveDirectionEps{0x3727C5ACu};
constexpr TFixp kMoveAxisEps{0x38D1B717u};

// Shared by all controllers and raised once for each pass that finds an active behaviour.
uint32_t s_uBehaviorPasses = 0;
TMovementColliderHook s_pfnColliderHook = nullptr;

bool MoveIsZero(TFixp x)
{
    // Dropping the sign bit makes minus zero count as zero too.
    return (x.m_uBits & 0x7FFFFFFFu) == 0;
}

bool MoveIsFltMax(TFixp x)
{
    return x.m_uBits == kMoveFltMax.m_uBits;
}

bool MoveDead(const CWorldObject& k)
{
    return (k.GetStateWord() & 0x8u) != 0;
}

bool MovePhysicsDriven(const CWorldObject& k)
{
    return (k.GetStateWord() & 0x4u) != 0;
}

BaseMap* MoveCurrentMap()
{
    IMapHost* pHost = IMapHost::GetCurrent();
    return pHost ? pHost->GetCurrentMap() : nullptr;
}

Vec3 MoveColumn(const Mat3& m, int c)
{
    return Vec3{m.m[0][c], m.m[1][c], m.m[2][c]};
}

Vec3 MoveRawCross(const Vec3& a, const Vec3& b)
{
    // Not normalised: the result is as long as the inputs make it, and zero for parallel vectors.
    // The x axis crossed with the y axis gives the z axis.
    return Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

TFixp MoveClamp(TFixp x, int iLow, int iHigh)
{
    const TFixp lo = FixpFromInt(iLow);
    const TFixp hi = FixpFromInt(iHigh);
    if (FixpLess(x, lo))
        return lo;
    if (x > hi)
        return hi;
    return x;
}

// Moves x toward the target by at most the step.
TFixp MoveToward(TFixp x, TFixp xTarget, TFixp xStep)
{
    // Landing exactly on the target avoids swinging around it. With a step of 3 toward 20, 10
    // becomes 13 and 18 becomes 20.
    if (xTarget > x)
        return xTarget - x > xStep ? x + xStep : xTarget;
    if (FixpLess(xTarget, x))
        return x - xTarget > xStep ? x - xStep : xTarget;
    return x;
}

TFixp MoveDegrees(TFixp xRadians)
{
    TFixp x;
    RadToDegExact(x, xRadians);
    return x;
}

}  // namespace

// The caller owns the new object; GetBehavior passes it to AddBehavior, and the controller's
// destructor deletes it. An unknown kind gives null, which AddBehavior ignores.
CMovementBehavior* CreateMovementBehavior(unsigned uKind)
{
    switch (uKind) {
    case MOVEBEHAVIOR_SEEK: return new CSeekBehavior;
    case MOVEBEHAVIOR_ARRIVE: return new CArriveBehavior;
    case MOVEBEHAVIOR_GROUND_UNIT: return new CGroundUnitBehavior;
    case MOVEBEHAVIOR_KEEP_ON_MESH: return new CKeepOnMeshBehavior;
    case MOVEBEHAVIOR_AVOID_UNITS: return new CAvoidUnitsBehavior;
    case MOVEBEHAVIOR_ALTITUDE: return new CAltitudeBehavior;
    case MOVEBEHAVIOR_SLOPE: return new CSlopeBehavior;
    case MOVEBEHAVIOR_STOP: return new CStopBehavior;
    case MOVEBEHAVIOR_LINKED_FORCE: return new CLinkedForceBehavior;
    case MOVEBEHAVIOR_LINKED_VELOCITY: return new CLinkedVelocityBehavior;
    case MOVEBEHAVIOR_EXPLORE: return new CExploreBehavior;
    case MOVEBEHAVIOR_DIRECT_CONTROL: return new CDirectControlBehavior;
    default: return nullptr;
    }
}

bool Point3IsZero(const Vec3& p)
{
    // An exact test without tolerance: a velocity that is merely tiny still counts as moving.
    return MoveIsZero(p.x) && MoveIsZero(p.y) && MoveIsZero(p.z);
}

// Returns the former hook so that it can be restored; null turns the call in UpdatePhase2 off.
TMovementColliderHook SetMovementColliderHook(TMovementColliderHook pfnHook)
{
    TMovementColliderHook pfnOld = s_pfnColliderHook;
    s_pfnColliderHook = pfnHook;
    return pfnOld;
}

// ------------------------------------------------------------- the map

bool MapContainsPoint(const BaseMap& kMap, const Vec3& p)
{
    // The upper edges are outside: on a map 1000 wide, 999.5 is in and 1000 is not.
    return p.x >= g_fixpZero && FixpLess(p.x, kMap.GetWorldWidthExact()) && p.y >= g_fixpZero &&
           FixpLess(p.y, kMap.GetWorldHeightExact());
}

bool MapClampPoint(const BaseMap& kMap, Vec3& p)
{
    // Clamps to one unit inside the far edges, which is stricter than MapContainsPoint. On a map
    // 1000 wide, 1200 becomes 999, and 999.5 is also pulled to 999 and reported as not inside. z
    // is left alone.
    const TFixp xMaxX = kMap.GetWorldWidthExact() - g_fixpOne;
    const TFixp xMaxY = kMap.GetWorldHeightExact() - g_fixpOne;
    bool bInside = true;
    if (FixpLess(p.x, g_fixpZero))
        p.x = g_fixpZero, bInside = false;
    else if (p.x > xMaxX)
        p.x = xMaxX, bInside = false;
    if (FixpLess(p.y, g_fixpZero))
        p.y = g_fixpZero, bInside = false;
    else if (p.y > xMaxY)
        p.y = xMaxY, bInside = false;
    return bInside;
}

namespace
{
// The flag word of the point's cell, null outside the map or the grid.
uint32_t* MoveCellFlags(const Vec3& p)
{
    // The order matters: the bounds are tested before the point is turned into a cell, and the
    // cell before it is used as an index into the flags.
    BaseMap* pMap = MoveCurrentMap();
    if (!pMap || !pMap->GetFlags() || !MapContainsPoint(*pMap, p))
        return nullptr;
    const TGridCell kCell = pMap->PointToCellExact(p);
    if (!pMap->IsValidCell(kCell))
        return nullptr;
    return pMap->GetFlags() + pMap->CellToIndex(kCell);
}
}  // namespace

bool MapCellIsFree(const Vec3& p)
{
    BaseMap* pMap = MoveCurrentMap();
    if (!pMap || !MapContainsPoint(*pMap, p))
        return false;
    const uint32_t* pFlags = MoveCellFlags(p);
    // A point on the map with no flag word behind it counts as free, while a point off the map was
    // refused above.
    return !pFlags || (*pFlags & (CELL_BLOCKED | CELL_RESERVED)) == 0;
}

bool MapCellReserve(const Vec3& p)
{
    BaseMap* pMap = MoveCurrentMap();
    if (!pMap || !MapContainsPoint(*pMap, p))
        return false;
    // The reservation is a single bit with neither owner nor count, so one release frees the cell
    // however often it was reserved. Without a flag word nothing is marked, yet the answer is
    // still true.
    if (uint32_t* pFlags = MoveCellFlags(p))
        *pFlags |= CELL_RESERVED;
    return true;
}

bool MapCellRelease(const Vec3& p)
{
    BaseMap* pMap = MoveCurrentMap();
    // Unlike MapCellReserve, this answers false when the map has no flag grid.
    if (!pMap || !pMap->GetFlags() || !MapContainsPoint(*pMap, p))
        return false;
    if (uint32_t* pFlags = MoveCellFlags(p))
        *pFlags &= ~uint32_t(CELL_RESERVED);
    return true;
}

// ------------------------------------------------------------ controller

CMovementController::CMovementController()
    : m_xLastTime(FixpFromInt(-1)), m_xStepTime(g_fixpZero), m_xStopTime(kMoveFltMax),
      m_kDestination{kMoveFltMax, kMoveFltMax, kMoveFltMax}, m_xMoveStartTime(kMoveNegFltMax),
      m_xMoveStopTime(kMoveNegFltMax)
{
    // The lowest float as a time lies before any real time, as with the move start and stop times
    // above. The last time of -1 in the initialiser list marks a controller that has not ticked
    // yet.
    m_kSearch.m_xTime = kMoveNegFltMax;
    m_kSearch.m_kTarget = Vec3{};
    m_kSearch.m_xMin = m_kSearch.m_xMax = m_kSearch.m_xLimit = g_fixpZero;
    static const CQSID s_sidMovement("movement", true);
    m_sidId = s_sidMovement;
    m_uFlags = CONTROLLER_ACTIVE | CONTROLLER_PHASE1 | CONTROLLER_PHASE2 | CONTROLLER_POST_UPDATE;
}

CMovementController::~CMovementController()
{
    // The list owns its behaviours, so a pointer obtained from GetBehavior is valid no longer than
    // the controller.
    for (CMovementBehavior* pBehavior : m_lstBehaviors)
        delete pBehavior;
    m_lstBehaviors.clear();
}

CQObject* CMovementController::CreateInstance()
{
    return new CMovementController;
}

uint32_t CMovementController::GetBehaviorPassCount()
{
    return s_uBehaviorPasses;
}

bool CMovementController::HasDestination() const
{
    return !MoveIsFltMax(m_kDestination.x);
}

void CMovementController::MarkSelectiveUpdate()
{
    if (!m_pOwner)
        return;
    // The moves translate the model's scene root: it and every node below it
    // take their transforms from their parents each frame (the drawn parts
    // too, not only the chain down to the owner's node), and the nodes above
    // it carry the flag so that the selective update reaches it.
    const TModelData* pModel = m_pOwner->GetModel();
    // A model's root is preferred; an object without one is marked at its own node instead.
    NiAVObject* pSceneRoot = pModel && pModel->GetRoot() ? pModel->GetRoot() : m_pOwner->GetNode();
    if (!pSceneRoot)
        return;
    bool bSelective = false, bRigid = false;
    pSceneRoot->SetSelectiveUpdateFlags(bSelective, true, bRigid);
    if (NiNode* pParent = pSceneRoot->GetParent())
        pParent->SetSelectiveUpdateUpward();
}

void CMovementController::SetOwner(CWorldObject* pOwner)
{
    if (pOwner == m_pOwner)
        return;
    // Detaching gives the destination cell back while the map is still known to be in use by this
    // owner; otherwise its reserved bit would stay and MapCellIsFree would keep refusing the cell.
    if (!pOwner && m_pOwner)
        ReleaseReservedCell();
    if (m_pOwner && m_pOwner->GetMovementController() == this)
        m_pOwner->SetMovementController(nullptr);
    // Holds a reference until the Release at the end, so that the object outlives the change of
    // owner in between.
    AddRef();
    CController::SetOwner(pOwner);
    if (pOwner) {
        pOwner->SetMovementController(this);
        // Seeds the last position, so that it does not start out as a place the new owner has
        // never been.
        pOwner->GetPos(m_kLastPosition);
        m_pParams = TMovementParams::DynamicCast(pOwner->GetParams(&TMovementParams::s_ClassRecord, true));
        MarkSelectiveUpdate();
        m_pMap = MoveCurrentMap();
    } else {
        m_pParams = nullptr;
        m_pMap = nullptr;
    }
    Release();
}

bool CMovementController::OnModelChanged(TModelData*, CQObject*)
{
    // A new model can bring another scene root, which does not carry the update flags yet.
    MarkSelectiveUpdate();
    return true;
}

void CMovementController::Save(CQVarObject& target, bool bFull)
{
    CController::Save(target, bFull);
    target.SetVar(CQSID("velocity_x", true), FLOAT(FloatOfFixp(m_kVelocity.x)));
    target.SetVar(CQSID("velocity_y", true), FLOAT(FloatOfFixp(m_kVelocity.y)));
    target.SetVar(CQSID("velocity_z", true), FLOAT(FloatOfFixp(m_kVelocity.z)));
}

void CMovementController::AddBehavior(CMovementBehavior* pBehavior)
{
    if (!pBehavior)
        return;
    // Keeps the list in falling priority, which UpdateBehaviors relies on. The search stops at the
    // first equal priority, so of two equals the one added later runs first.
    auto it = m_lstBehaviors.begin();
    while (it != m_lstBehaviors.end() && (*it)->GetPriority() > pBehavior->GetPriority())
        ++it;
    m_lstBehaviors.insert(it, pBehavior);
}

CMovementBehavior* CMovementController::GetBehavior(int iKind, bool bNoCreate)
{
    for (CMovementBehavior* pBehavior : m_lstBehaviors)
        if (pBehavior->GetKind() == iKind)
            return pBehavior;
    if (bNoCreate || iKind < 0)
        return nullptr;
    // For an unknown kind this is null; both casts below then give null and AddBehavior does
    // nothing, so the caller receives null.
    CMovementBehavior* pMade = CreateMovementBehavior(static_cast<unsigned>(iKind));
    // Explore measures from where its owner stood when it was made.
    if (auto* pExplore = dynamic_cast<CExploreBehavior*>(pMade); pExplore && m_pOwner) {
        m_pOwner->GetPos(pExplore->m_kOrigin);
        pExplore->m_bOriginSet = true;
    }
    // The ground unit names its owner in the destination log before its first step.
    if (auto* pGround = dynamic_cast<CGroundUnitBehavior*>(pMade))
        pGround->m_pController = this;
    AddBehavior(pMade);
    return pMade;
}

// --------------------------------------------------------- cached queries

TFixp CMovementController::GetAltitude()
{
    if (m_uCacheFlags & DIRTY_ALTITUDE) {
        Vec3 p{};
        if (m_pOwner)
            m_pOwner->GetPos(p);
        TFixp xGround = g_fixpZero;
        if (m_pMap && m_pMap->GetFlags()) {
            // The ground is looked up at a clamped copy, so an owner beyond the edge is measured
            // against the nearest ground on the map, with its own z kept. Without a grid the
            // altitude is simply z.
            Vec3 q = p;
            MapClampPoint(*m_pMap, q);
            xGround = m_pMap->GetGroundHeightExact(q.x, q.y);
        }
        m_xAltitude = p.z - xGround;
        m_uCacheFlags &= ~uint32_t(DIRTY_ALTITUDE);
    }
    return m_xAltitude;
}

TFixp CMovementController::GetSpeed()
{
    if (m_uCacheFlags & DIRTY_SPEED) {
        m_xSpeed = Vec3Length(m_kVelocity);
        m_uCacheFlags &= ~uint32_t(DIRTY_SPEED);
    }
    return m_xSpeed;
}

TFixp CMovementController::GetSpeed2D()
{
    if (m_uCacheFlags & DIRTY_SPEED_2D) {
        m_xSpeed2D = FixpSqrt(m_kVelocity.x * m_kVelocity.x + m_kVelocity.y * m_kVelocity.y);
        m_uCacheFlags &= ~uint32_t(DIRTY_SPEED_2D);
    }
    return m_xSpeed2D;
}

bool CMovementController::IsUnderDirectControl()
{
    CMovementBehavior* pDirect = GetBehavior(MOVEBEHAVIOR_DIRECT_CONTROL, true);
    return pDirect && pDirect->IsActive();
}

const Mat3& CMovementController::GetMovementFrame()
{
    if (!(m_uCacheFlags & DIRTY_FRAME))
        return m_kMovementFrame;
    Vec3 d{m_kVelocity.x, m_kVelocity.y, g_fixpZero};
    // Without horizontal speed the frame follows the way the owner faces, so that it has a
    // direction even at rest or in a purely vertical move.
    if (MoveIsZero(d.x) && MoveIsZero(d.y)) {
        Vec3 f{};
        if (m_pOwner)
            GetForwardVector(*m_pOwner, f);
        d = Vec3{f.x, f.y, g_fixpZero};
    } else if (IsUnderDirectControl() && m_kDirectInput.m_bActive && !m_kDirectInput.m_bHeadingMode &&
               m_kDirectInput.m_iForward < 0) {
        // A unit driven backwards moves against its facing; turning the vector round keeps the
        // frame aligned with the front.
        d = Vec3Negate(d);
    }
    // The facing may itself be vertical and leave nothing in the plane; the third column of the
    // rotation is then the last source of a direction.
    if (MoveIsZero(d.x) && MoveIsZero(d.y) && m_pOwner) {
        const Vec3 z = MoveColumn(m_pOwner->GetRotation(), 2);
        d = Vec3{z.x, z.y, g_fixpZero};
    }
    // The frame's y axis points backwards, so forward travel is negative in local y. A velocity of
    // (5, 0, 0) gives Y = (-1, 0, 0) and X = (0, 1, 0), and GetLocalVelocity yields (0, -5, 0).
    Vec3 Y = Vec3Negate(d);
    Vec3Normalize(Y);
    const Vec3 Z{g_fixpZero, g_fixpZero, g_fixpOne};
    const Vec3 X = MoveRawCross(Y, Z);
    // The axes are stored as rows, so the matrix takes world vectors into the frame, and its
    // transpose takes them back.
    m_kMovementFrame = Mat3{{{X.x, X.y, X.z}, {Y.x, Y.y, Y.z}, {Z.x, Z.y, Z.z}}};
    m_uCacheFlags &= ~uint32_t(DIRTY_FRAME);
    return m_kMovementFrame;
}

const Vec3& CMovementController::GetLocalVelocity()
{
    if (m_uCacheFlags & DIRTY_LOCAL_VELOCITY) {
        m_kLocalVelocity = Mat3MulVec(GetMovementFrame(), m_kVelocity);
        m_uCacheFlags &= ~uint32_t(DIRTY_LOCAL_VELOCITY);
    }
    return m_kLocalVelocity;
}

Vec3 CMovementController::PredictOffset(CWorldObject* pObject, TFixp xDt)
{
    // A missing object, or one without a movement controller, is taken to stand still.
    if (!pObject)
        return Vec3{};
    if (auto* pMovement = static_cast<CMovementController*>(pObject->GetMovementController()))
        return pMovement->PredictPosition(xDt);
    return Vec3{};
}

bool CMovementController::ReleaseReservedCell()
{
    if (!HasDestination())
        return false;
    // The destination is copied and then unset before the release, so a second call finds none and
    // cannot free a cell that someone else has reserved since.
    const Vec3 kCell = m_kDestination;
    m_kDestination = Vec3{kMoveFltMax, kMoveFltMax, kMoveFltMax};
    return MapCellRelease(kCell);
}

// ----------------------------------------------------------- the tick

int CMovementController::UpdatePhase1(float fTime)
{
    // A negative last time means that UpdatePhase2 has not run yet and there is no start from
    // which to measure a step.
    if (!m_pOwner || MoveDead(*m_pOwner) || FixpLess(m_xLastTime, g_fixpZero) || MovePhysicsDriven(*m_pOwner))
        return RESULT_NONE;
    const TFixp xDt = FixpOfFloat(fTime) - m_xLastTime;
    if (FixpLess(xDt, kMoveMinPhase1Step))
        return RESULT_NONE;
    Move(xDt);
    return RESULT_BUSY;
}

Vec3 CMovementController::Integrate(const Vec3& kPosition, TFixp& xDt, TFixp& xGround, bool& bGrounded)
{
    // The step ends at the stop time if that comes first: with a last time of 10, a step of 0.5
    // and a stop time of 10.2, only 0.2 is travelled. A stop time already past gives 0 instead of
    // moving backwards. xDt is passed back shortened, and Move divides by it.
    if (!MoveIsFltMax(m_xStopTime) && FixpLess(m_xStopTime, m_xLastTime + xDt)) {
        xDt = m_xStopTime - m_xLastTime;
        if (FixpLess(xDt, g_fixpZero))
            xDt = g_fixpZero;
    }
    Vec3 p{kPosition.x + m_kVelocity.x * xDt, kPosition.y + m_kVelocity.y * xDt, kPosition.z + m_kVelocity.z * xDt};
    bGrounded = false;
    // Without parameters the owner is treated as a walker, here and in Move and CalcOrientation.
    const int32_t iType = m_pParams ? m_pParams->m_iMovementType : MOVEMENT_WALK;
    if (iType != MOVEMENT_UNBOUND && m_pMap && m_pMap->GetFlags()) {
        xGround = m_pMap->GetGroundHeightExact(p.x, p.y);
        // Crawlers stick to the ground in both directions. Other bound types are only lifted out
        // of it and may be above it; only that lift sets bGrounded.
        if (iType == MOVEMENT_CRAWL) {
            p.z = xGround;
        } else if (FixpLess(p.z, xGround)) {
            p.z = xGround;
            bGrounded = true;
        }
    }
    return p;
}

void CMovementController::Move(TFixp xDt)
{
    if (!m_pOwner || MoveIsZero(xDt) || Point3IsZero(m_kVelocity))
        return;
    Vec3 kPosition;
    m_pOwner->GetPos(kPosition);
    // Kept before SetPos, so m_kLastPosition is where this step began.
    m_kLastPosition = kPosition;
    TFixp xGround = g_fixpZero;
    bool bGrounded = false;
    const Vec3 p = Integrate(kPosition, xDt, xGround, bGrounded);
    m_uCacheFlags |= DIRTY_ALTITUDE;
    const int32_t iType = m_pParams ? m_pParams->m_iMovementType : MOVEMENT_WALK;
    if (iType != MOVEMENT_UNBOUND && m_pMap && m_pMap->GetFlags()) {
        // A fast mover pushed up by the ground takes on the velocity it really had. If the ground
        // lifts it by 10 in 0.1 seconds, its vertical speed becomes 100, so it leaves a crest
        // upwards.
        if (bGrounded && GetSpeed2D() > FixpFromInt(500)) {
            m_kVelocity = Vec3Div(Vec3Sub(p, kPosition), xDt);
            m_uCacheFlags |= DIRTY_VELOCITY;
        }
        // Integrate has just found the ground height, so the altitude is stored at once and
        // GetAltitude is spared a second lookup.
        m_xAltitude = p.z - xGround;
        m_uCacheFlags &= ~uint32_t(DIRTY_ALTITUDE);
    }
    m_pOwner->SetPos(p);
}

Vec3 CMovementController::PredictPosition(TFixp xDt)
{
    Vec3 kPosition{};
    if (m_pOwner)
        m_pOwner->GetPos(kPosition);
    // The result is an offset from the present position, not a place. The largest float asks for
    // the whole way to the destination, which is meaningful only while HasDestination holds.
    if (MoveIsFltMax(xDt))
        return Vec3Sub(m_kDestination, kPosition);
    TFixp xGround = g_fixpZero;
    bool bGrounded = false;
    const Vec3 p = Integrate(kPosition, xDt, xGround, bGrounded);
    return Vec3Sub(p, kPosition);
}

bool CMovementController::UpdateBehaviors()
{
    if (m_lstBehaviors.empty())
        return false;
    // One scan over the falling priorities finds the span of active behaviours and the point where
    // the negative ones begin. If none is active the forces keep their old values, and the false
    // result tells UpdatePhase2 not to use them.
    auto itFirstActive = m_lstBehaviors.end();
    auto itFirstNegative = m_lstBehaviors.end();
    auto itLastActive = m_lstBehaviors.end();
    for (auto it = m_lstBehaviors.begin(); it != m_lstBehaviors.end(); ++it) {
        if (!(*it)->IsActive())
            continue;
        if (itFirstActive == m_lstBehaviors.end())
            itFirstActive = it;
        if (itFirstNegative == m_lstBehaviors.end() && (*it)->GetPriority() < 0)
            itFirstNegative = it;
        itLastActive = it;
    }
    if (itFirstActive == m_lstBehaviors.end())
        return false;
    // Forces last for a single pass: behaviours build them up from zero each tick.
    m_kSteeringForce = m_kSteeringForceLocal = m_kExternalForce = m_kExternalForceLocal = Vec3{};
    ++s_uBehaviorPasses;

    const auto itAfterLast = std::next(itLastActive);
    // The first behaviour whose Update returns true fixes the level: others of equal priority
    // still run, lower ones do not. If the one at 500 returns true, the one at 50 is skipped; if
    // it returns false, 50 gets its turn.
    int iLevel = -1;
    for (auto it = itFirstActive; it != itFirstNegative && it != itAfterLast; ++it) {
        CMovementBehavior* b = *it;
        if (iLevel >= 0 && b->GetPriority() < iLevel)
            break;
        if (b->IsActive() && b->Update(*this) && iLevel < 0)
            iLevel = b->GetPriority();
    }
    // Negative priorities run whatever the level above was, and after all others, so they can
    // correct the result. Keep-on-mesh, altitude and slope, all at -100, depend on this.
    if (itFirstNegative != m_lstBehaviors.end())
        for (auto it = itFirstNegative; it != itAfterLast; ++it)
            if ((*it)->IsActive())
                (*it)->Update(*this);

    const bool bSteerLocal = !Point3IsZero(m_kSteeringForceLocal);
    const bool bExternalLocal = !Point3IsZero(m_kExternalForceLocal);
    if (bSteerLocal || bExternalLocal) {
        // Local forces are turned into the world only after every behaviour has added its share,
        // and are added to the world forces instead of replacing them.
        const Mat3 kToWorld = Mat3Transpose(GetMovementFrame());
        if (bSteerLocal)
            m_kSteeringForce = Vec3Add(m_kSteeringForce, Mat3MulVec(kToWorld, m_kSteeringForceLocal));
        if (bExternalLocal)
            m_kExternalForce = Vec3Add(m_kExternalForce, Mat3MulVec(kToWorld, m_kExternalForceLocal));
    }
    return true;
}

void CMovementController::ApplyForce(const Vec3& kForce, TFixp xDt)
{
    // Force over mass times the step is added to the velocity: a force of 100 on a mass of 2 for
    // 0.1 seconds adds 5. Without parameters the mass is 2.
    const TFixp xMass = m_pParams ? m_pParams->m_xMass : FixpFromInt(2);
    const Vec3 a{kForce.x / xMass, kForce.y / xMass, kForce.z / xMass};
    if (Point3IsZero(a))
        return;
    m_kVelocity = Vec3{m_kVelocity.x + a.x * xDt, m_kVelocity.y + a.y * xDt, m_kVelocity.z + a.z * xDt};
    m_uCacheFlags |= DIRTY_VELOCITY;
}

void CMovementController::ClampVelocity()
{
    if (!m_pParams)
        return;
    if (!MoveIsFltMax(m_pParams->m_xSpeed)) {
        Vec3ClampLength(m_kVelocity, nullptr, m_pParams->m_xSpeed);
        m_uCacheFlags |= DIRTY_VELOCITY;
    }
    // The second limit covers only the horizontal part and leaves z as the first limit left it, so
    // climbing and falling are not slowed by it.
    if (!MoveIsFltMax(m_pParams->m_xMaxGroundSpeed)) {
        Vec2 h{m_kVelocity.x, m_kVelocity.y};
        TFixp xLength = g_fixpZero;
        Vec2ClampLength(h, &xLength, m_pParams->m_xMaxGroundSpeed);
        if (xLength >= m_pParams->m_xMaxGroundSpeed) {
            m_kVelocity.x = h.x;
            m_kVelocity.y = h.y;
            m_uCacheFlags |= DIRTY_VELOCITY;
        }
    }
}

int CMovementController::UpdatePhase2(float fTime)
{
    if (!m_pOwner)
        return RESULT_NONE;
    const TFixp xTime = FixpOfFloat(fTime);
    // A dead owner switches its controller off, so it is not ticked on for nothing.
    if (MoveDead(*m_pOwner)) {
        SetActive(false);
        return RESULT_NONE;
    }
    const bool bPhysics = MovePhysicsDriven(*m_pOwner);
    // The first tick only records the time, since there is no earlier one to subtract. An owner
    // driven by physics also restarts the clock and puts the controller to sleep.
    if (FixpLess(m_xLastTime, g_fixpZero) || bPhysics) {
        m_xLastTime = xTime;
        m_xStepTime = g_fixpZero;
        if (bPhysics)
            SetActive(false);
        return RESULT_NONE;
    }
    m_xStepTime = xTime - m_xLastTime;
    // Returns before the time is stamped, so short steps add up until 0.01 seconds have passed.
    if (FixpLess(m_xStepTime, kMoveMinPhase2Step))
        return RESULT_NONE;
    // Taken before the behaviours run, since they may change m_kVelocity directly as well as
    // through forces; the comparisons below have to see both.
    const Vec3 kOldVelocity = m_kVelocity;
    Vec3 kPosition;
    m_pOwner->GetPos(kPosition);
    const bool bActed = UpdateBehaviors();
    // Stamped only after the behaviours, so that during their Update the last time is still that
    // of the tick before.
    m_xLastTime = xTime;

    // At rest with nothing pushing, only the animation is kept up. The controller sleeps just when
    // no behaviour was active; one that is active but idle keeps it ticking.
    if (Point3IsZero(kOldVelocity) && Point3IsZero(m_kVelocity) &&
        (!bActed || (Point3IsZero(m_kSteeringForce) && Point3IsZero(m_kExternalForce)))) {
        AnimateMovement(kOldVelocity, kPosition, m_xStepTime);
        if (!bActed)
            SetActive(false);
        return RESULT_NONE;
    }
    if (bActed && !Point3IsZero(m_kSteeringForce))
        ApplyForce(m_kSteeringForce, m_xStepTime);
    // The clamp sits between the two forces on purpose of effect: steering can never exceed the
    // speed limits, while an external push applied afterwards can, until the next clamp.
    ClampVelocity();
    if (bActed && !Point3IsZero(m_kExternalForce))
        ApplyForce(m_kExternalForce, m_xStepTime);

    const bool bNowZero = Point3IsZero(m_kVelocity);
    const bool bWasZero = Point3IsZero(kOldVelocity);
    // Start and stop times are recorded only on the change between rest and motion.
    // m_kLastVelocity keeps the velocity from just before the stop, as m_kVelocity is zero by now.
    if (bNowZero && !bWasZero) {
        m_kLastVelocity = kOldVelocity;
        m_xMoveStopTime = m_xLastTime;
    } else if (!bNowZero && bWasZero) {
        m_xMoveStartTime = m_xLastTime;
    }
    // The hook is called only for a step that changed the velocity, not for steady motion.
    if (Vec3NotEqual(m_kVelocity, kOldVelocity) && s_pfnColliderHook)
        s_pfnColliderHook(*m_pOwner);
    CalcOrientation(kOldVelocity, kPosition, m_xStepTime);
    AnimateMovement(kOldVelocity, kPosition, m_xStepTime);
    return RESULT_BUSY;
}

void CMovementController::AnimateMovement(const Vec3& kOldVelocity, const Vec3& kPosition, TFixp xDt)
{
    if (!m_pOwner)
        return;
    const CWorldObject::TMoveArgs kArgs{this,           m_pParams,         &kOldVelocity, &kPosition,
                                        &m_kSteeringForce, &m_kExternalForce, xDt};
    m_pOwner->CalcAnimation(kArgs);
}

void CMovementController::CalcOrientation(const Vec3& kOldVelocity, const Vec3& kPosition, TFixp xDt)
{
    if (!m_pOwner)
        return;
    const CWorldObject::TMoveArgs kArgs{this,           m_pParams,         &kOldVelocity, &kPosition,
                                        &m_kSteeringForce, &m_kExternalForce, xDt};
    // The owner may take over its orientation entirely; nothing below, including the last
    // direction and roll, is updated then.
    if (m_pOwner->OverridesOrientation(kArgs))
        return;
    bool bReverse = false;
    if (IsUnderDirectControl()) {
        // Without a record the unit has no input: it does not turn.
        if (!m_kDirectInput.m_bActive)
            return;
        if (m_kDirectInput.m_bHeadingMode) {
            // In heading mode the camera's first column becomes the direction and its second the
            // up vector, whatever the velocity is.
            const Mat3& c = m_kDirectInput.m_kCameraRotation;
            m_pOwner->SetDirection(MoveColumn(c, 0), MoveColumn(c, 1));
            m_uCacheFlags |= DIRTY_TURNED;
            return;
        }
        if (m_kDirectInput.m_iSideways == 0 && m_kDirectInput.m_iForward == 0)
            return;
        if (m_kDirectInput.m_iForward < 0)
            bReverse = true;
    }
    const int32_t iType = m_pParams ? m_pParams->m_iMovementType : MOVEMENT_WALK;
    const TFixp xSqSpeed = Vec3SqrLength(m_kVelocity);
    const Vec3 kUpAxis{g_fixpZero, g_fixpZero, g_fixpOne};
    Vec3 dir{};
    Vec3 up{};

    // Within 10 units of the ground every bound type, fliers included, is aligned to the terrain
    // or turned upright. Above that the movement type decides.
    if (iType != MOVEMENT_UNBOUND && FixpLessEqual(GetAltitude(), FixpFromInt(10))) {
        if (FixpLess(xSqSpeed, g_fixpOne))
            return;
        auto* pOrient = static_cast<COrientationController*>(m_pOwner->GetOrientationController());
        // With an orientation controller at zero rotation speed the turn is handed over as an
        // upright rotation, and the terrain's slope is ignored.
        if (pOrient && MoveIsZero(pOrient->GetRotSpeed())) {
            Vec3 d{m_kVelocity.x, m_kVelocity.y, g_fixpZero};
            if (bReverse)
                d = Vec3Negate(d);
            if (FixpLess(Vec3Normalize(d), kMoveDirectionEps))
                return;
            const bool bLastUpright = m_kLastUp.x == g_fixpZero && m_kLastUp.y == g_fixpZero && m_kLastUp.z == g_fixpOne;
            // Skips a request that would repeat the last heading, as long as the last orientation
            // was upright too.
            if (FixpLess(Vec3SqrLength(Vec3Sub(d, m_kLastDirection)), kMoveDirectionEps) && bLastUpright)
                return;
            m_kLastDirection = d;
            m_kLastUp = kUpAxis;
            // The columns are the side, the reversed heading and up, the same axes as in
            // GetMovementFrame. For a heading of (1, 0, 0) the first is (0, 1, 0) and the second
            // (-1, 0, 0).
            const Mat3 m{{{-d.y, -d.x, g_fixpZero}, {d.x, -d.y, g_fixpZero}, {g_fixpZero, g_fixpZero, g_fixpOne}}};
            if (!pOrient->HasRequest() && NetLogEnabled()) {
                LogPrintf("NET", "SetOrientation, CMovementController::CalcOrientation, \r\n");
                DumpSyncObject(m_pOwner);
            }
            pOrient->AddRequest(m);
            m_uCacheFlags |= DIRTY_TURNED;
            return;
        }
        Vec3 q = kPosition;
        Vec3 n = kUpAxis;
        if (m_pMap && m_pMap->GetFlags()) {
            m_pOwner->GetPos(q);
            MapClampPoint(*m_pMap, q);
            n = m_pMap->GetTerrainNormalExact(q.x, q.y);
        }
        // Taking the part along the normal out of the velocity leaves a direction that lies in the
        // slope.
        Vec3RemoveComponent(m_kVelocity, n, dir);
        // A velocity straight along the normal leaves almost nothing, so the direction comes from
        // the owner's third column instead, turned round when the motion goes away from the
        // ground.
        if (FixpLess(Vec3SqrLength(dir), kMoveAxisEps)) {
            const Vec3 z = MoveColumn(m_pOwner->GetRotation(), 2);
            Vec3RemoveComponent(z, m_kVelocity, dir);
            if (Vec3Dot(n, m_kVelocity) >= g_fixpZero)
                dir = Vec3Negate(dir);
        }
        up = n;
    } else if (iType == MOVEMENT_HOVER || (iType == MOVEMENT_FLY && m_iFlightPhase != 2)) {
        // Steady flight keeps its orientation; only a changed velocity of at least 1 goes on.
        if (!Vec3NotEqual(m_kVelocity, kOldVelocity) || FixpLess(xSqSpeed, g_fixpOne))
            return;
        up = kUpAxis;
        dir = Vec3{m_kVelocity.x, m_kVelocity.y, g_fixpZero};
        // Nearly vertical flight has no usable heading, so the owner's present facing stands in.
        if (FixpLess(Vec3SqrLength(dir), kMoveMinPhase2Step))
            GetForwardVector(*m_pOwner, dir);
        TFixp xRate = (MoveDegrees(FixpAtan2(m_kVelocity.y, m_kVelocity.x)) -
                       MoveDegrees(FixpAtan2(kOldVelocity.y, kOldVelocity.x))) / xDt;
        if (xRate > FixpFromInt(180))
            xRate = xRate - FixpFromInt(360);
        else if (FixpLess(xRate, FixpFromInt(-180)))
            xRate = xRate + FixpFromInt(360);
        // The bank follows the turn rate in degrees per second and approaches it gradually. A turn
        // of 2 degrees in 0.1 seconds gives a target of 20, and the roll moves toward it by at
        // most 3 in that step.
        m_xRollTarget = MoveClamp(xRate, -30, 30);
        if (m_xRollTarget != m_xRoll)
            m_xRoll = MoveToward(m_xRoll, m_xRollTarget, FixpFromInt(30) * xDt);
        Vec3 kAxis = dir;
        Vec3Normalize(kAxis);
        up = Mat3MulVec(Mat3FromAxisAngle(DegToRadExact(m_xRoll), kAxis), up);
    } else if (iType == MOVEMENT_FLY) {
        if (FixpLess(xSqSpeed, g_fixpOne))
            return;
        // The pitch comes from the ratio of vertical to horizontal speed: sinking at 100 while
        // travelling at 100 gives a target of 45 degrees. The limit of 80 keeps it short of
        // vertical, and a step of 0.1 seconds changes it by at most 4.5.
        m_xPitchTarget = MoveClamp(MoveDegrees(FixpAtan2(-m_kVelocity.z, GetSpeed2D())), -80, 80);
        m_xPitch = MoveToward(m_xPitch, m_xPitchTarget, FixpFromInt(45) * xDt);
        const Vec3 kFlat{m_kVelocity.x, m_kVelocity.y, g_fixpZero};
        Vec3 kPitchAxis;
        Vec3Cross(kFlat, kUpAxis, kPitchAxis);
        const Mat3 R = Mat3FromAxisAngle(DegToRadExact(m_xPitch), kPitchAxis);
        up = Mat3MulVec(R, kUpAxis);
        dir = Mat3MulVec(R, kFlat);
        TFixp xRate = (MoveDegrees(FixpAtan2(m_kVelocity.y, m_kVelocity.x)) -
                       MoveDegrees(FixpAtan2(kOldVelocity.y, kOldVelocity.x))) / xDt;
        if (xRate > FixpFromInt(180))
            xRate = xRate - FixpFromInt(360);
        else if (FixpLess(xRate, FixpFromInt(-180)))
            xRate = xRate + FixpFromInt(360);
        // Phase 2 flight may bank up to 90 degrees and at 90 per second, three times the figures
        // used for hovering and the other phases.
        m_xRollTarget = MoveClamp(xRate, -90, 90);
        if (m_xRollTarget != m_xRoll)
            m_xRoll = MoveToward(m_xRoll, m_xRollTarget, FixpFromInt(90) * xDt);
        Vec3 kAxis = dir;
        Vec3Normalize(kAxis);
        up = Mat3MulVec(Mat3FromAxisAngle(DegToRadExact(m_xRoll), kAxis), up);
    } else {
        if (!Vec3NotEqual(m_kVelocity, kOldVelocity) || FixpLess(xSqSpeed, g_fixpOne))
            return;
        dir = m_kVelocity;
        const Vec3 z = MoveColumn(m_pOwner->GetRotation(), 2);
        // Keeps the owner's present up vector as far as it is at right angles to the motion, so it
        // does not roll without need.
        Vec3RemoveComponent(z, dir, up);
        // When the motion runs along the up vector nothing is left of it; the former facing then
        // supplies the new up, reversed when moving upwards.
        if (FixpLess(Vec3SqrLength(up), kMoveAxisEps)) {
            Vec3 f;
            GetForwardVector(*m_pOwner, f);
            Vec3RemoveComponent(f, dir, up);
            if (Vec3Dot(dir, z) >= g_fixpZero)
                up = Vec3Negate(up);
        }
    }
    if (bReverse)
        dir = Vec3Negate(dir);
    // Compares with what was last applied, so tiny changes do not touch the owner. They still add
    // up, because the stored vectors change only when a new orientation is set.
    if (Vec3SqrLength(Vec3Sub(dir, m_kLastDirection)) >= kMoveDirectionEps ||
        Vec3SqrLength(Vec3Sub(up, m_kLastUp)) >= kMoveDirectionEps) {
        m_kLastDirection = dir;
        m_kLastUp = up;
        m_pOwner->SetDirection(dir, up);
        m_uCacheFlags |= DIRTY_TURNED;
    }
}

void CMovementController::PostUpdate(float fTime)
{
    if (!m_pOwner || MoveDead(*m_pOwner) || MovePhysicsDriven(*m_pOwner) || CQDeterministic::GetDepth() > 0)
        return;
    const TFixp xTime = FixpOfFloat(fTime);
    if (FixpLess(m_xLastTime, g_fixpZero) || xTime == m_xLastTime || Point3IsZero(m_kVelocity))
        return;
    NiAVObject* pRoot = m_pOwner->GetNode();
    if (!pRoot)
        return;
    Vec3 kPosition;
    m_pOwner->GetPos(kPosition);
    // The owner's position stays that of the last move; only the drawn node is carried on by the
    // time since the last tick. At velocity 100 and 0.02 seconds after it, the node is drawn 2
    // units ahead.
    const Vec3 p = Vec3Add(kPosition, PredictPosition(xTime - m_xLastTime));
    pRoot->SetTranslate(Point3(FloatOfFixp(p.x), FloatOfFixp(p.y), FloatOfFixp(p.z)));
}

QCLASS_REGISTER_EX(CMovementController, CWorldObject::CController, "CMovementController",
                   &CMovementController::CreateInstance)
