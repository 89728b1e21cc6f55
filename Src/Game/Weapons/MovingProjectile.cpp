// Moving projectiles: the logic and visual motions, the hit predictions and
// the five flying kinds, and the controller that steps them.
#include "Src/Game/Weapons/MovingProjectile.h"

#include <algorithm>
#include <cmath>

#include "Src/Common/Collisions/CollisionShapes.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/CMap.h"
#include "Src/Common/Map/CMapObjIterator.h"
#include "Src/Common/Map/MapRayPick.h"
#include "Src/Common/World/AsyncGameObjects.h"
#include "Src/Common/World/GameObject.h"
#include "Src/Common/World/LogicToScene.h"
#include "Src/Common/World/MapObject.h"
#include "Src/Common/World/SyncLog.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Actors/Reactions.h"
#include "Src/Game/Weapons/DamageInfo.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/collision/CQBroadphaseShape.h"
#include "library/foundation/CQDeterministic.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQTextVariants.h"

namespace
{
// Stands for an event that will not happen. It is larger than the times in use, so FixpMin passes
// over it, and it is tested by equality, so nothing may be added to it first.
const TFixp kNever = FixpFromBits(0x7F7FFFFFu);
// Marks a time or cache that has not been computed yet, again tested by equality.
const TFixp kLongAgo = FixpFromBits(0xFF7FFFFFu);

CQSID MKey(const char* pszName)
{
    return CQSID(pszName, true);
}

TFixp Abs(TFixp x)
{
    return x < TFixp{} ? TFixp{} - x : x;
}

Vec3 ToVec(const Point3& p)
{
    return Vec3{FixpFromDouble(p.x), FixpFromDouble(p.y), FixpFromDouble(p.z)};
}

bool SyncLogOn()
{
    return GetSyncLogSwitch(SYNCLOG_DETAIL);
}

void SyncLog(const char* pszLine)
{
    if (SyncLogOn())
        LogPrintf("NET", "%s", pszLine);
}

// A clear lowest bit of the state word means synchronised. Target prediction and the spread's hits
// leave out objects with the bit set.
bool IsSynchronised(CWorldObject& kObject)
{
    return (kObject.GetStateWord() & 1u) == 0;
}

// Null covers both a dead actor and an object that is no Actor. A caller that must tell them apart
// has to cast again, as AimVelocity does.
Actor* LivingActor(CMapObject* pObject)
{
    Actor* A = Actor::DynamicCast(pObject);
    return A && !A->IsDead() ? A : nullptr;
}
}  // namespace

namespace
{
// The list is finished before a caller steps or destroys anything, so the map is not changed under
// the iterator. The radius is the largest float, which takes in the whole map.
std::vector<CMapObject*> FlyingShots(BaseMap& kMap)
{
    std::vector<CMapObject*> vecShots;
    const float afCentre[3] = {0.0f, 0.0f, 0.0f};
    CMap::CObjIterator it(&kMap, afCentre, 3.4028235e38f, nullptr, false);
    while (CMapObject* pObject = it.Next())
        if (pObject->FindController(&CMapProjectileController::s_ClassRecord))
            vecShots.push_back(pObject);
    return vecShots;
}
}  // namespace

void StepFlyingShots(BaseMap& kMap, TFixp xNow)
{
    const std::vector<CMapObject*> vecShots = FlyingShots(kMap);
    // The handles are fixed before the first step, so shots that a splitting shell launches during
    // this loop wait for the next call.
    std::vector<uint32_t> vecHandles;
    for (CMapObject* pObject : vecShots)
        vecHandles.push_back(static_cast<uint32_t>(pObject->GetHandle()));
    const float fNow = SceneFloat(xNow);
    for (uint32_t h : vecHandles) {
        // A shot's hit may end other shots' objects: resolve each anew.
        CMapObject* pObject = CMapObject::DynamicCast(FindObjectByID(h));
        auto* pController = pObject ? CMapProjectileController::DynamicCast(
                                          pObject->FindController(&CMapProjectileController::s_ClassRecord))
                                    : nullptr;
        if (!pController)
            continue;
        // On 5 the controller has already dropped its projectile, so the object is destroyed and
        // there is no visual left to update.
        if (pController->UpdatePhase2(fNow) == 5) {
            DestroyMapObject(pObject);
            continue;
        }
        pController->PostUpdate(fNow);
    }
}

void EndFlyingShots(BaseMap& kMap)
{
    // The objects go without a last UpdateLogic, so no target, terrain or expiry handling runs for
    // them.
    for (CMapObject* pObject : FlyingShots(kMap))
        DestroyMapObject(pObject);
}

int CountFlyingShots(BaseMap& kMap)
{
    return static_cast<int>(FlyingShots(kMap).size());
}

// ------------------------------------------------------------ moving

BaseMap* CMovingProjectile::GetMap() const
{
    // The shot finds its map through its source first and its target second. The spread and
    // parabolic kinds clear the target handle, so they depend on the source; with neither there is
    // no terrain test and no effect.
    if (CMapObject* pSource = CMapObject::DynamicCast(GetSourceObject()))
        if (pSource->GetMap())
            return pSource->GetMap();
    if (CMapObject* pTarget = GetTargetObject(m_kTarget))
        return pTarget->GetMap();
    return nullptr;
}

void CMovingProjectile::GetMapSize(TFixp& xWidth, TFixp& xHeight) const
{
    BaseMap* pMap = GetMap();
    xWidth = pMap ? FixpFromDouble(pMap->GetWorldWidth()) : TFixp{};
    xHeight = pMap ? FixpFromDouble(pMap->GetWorldHeight()) : TFixp{};
}

// Gives 0 when the parameters or their "speed" are missing, so callers must check it before
// dividing by it.
TFixp CMovingProjectile::GetSpeed()
{
    TFixp xSpeed{};
    if (m_spParams)
        m_spParams->GetFixp(MKey("speed"), xSpeed);
    return xSpeed;
}

void CMovingProjectile::SetLaunchTransform(const Vec3& kPos, const Mat3& kRotation, TFixp xScale)
{
    CProjectile::SetLaunchTransform(kPos, kRotation, xScale);
    SetPos(kPos);
    // Forward is the negated second column of the rotation. An unrotated matrix gives (0, -1, 0),
    // which at speed 300 makes the velocity (0, -300, 0). The parameters must be set before this
    // call, or the speed is 0.
    Vec3 kFacing{TFixp{} - kRotation.m[0][1], TFixp{} - kRotation.m[1][1], TFixp{} - kRotation.m[2][1]};
    SetVel(Vec3Mul(kFacing, GetSpeed()));
}

void CMovingProjectile::SetVisualTransform(const Vec3& kPos, const Mat3& kRotation, TFixp xScale)
{
    CProjectile::SetVisualTransform(kPos, kRotation, xScale);
    // The visual motion has its own start and velocity in scene floats, apart from the logic
    // motion set by SetLaunchTransform.
    SetVisualPos(ScenePoint(kPos));
    Vec3 kFacing{TFixp{} - kRotation.m[0][1], TFixp{} - kRotation.m[1][1], TFixp{} - kRotation.m[2][1]};
    SetVisualVel(ScenePoint(Vec3Mul(kFacing, GetSpeed())));
}

bool CMovingProjectile::Launch(TFixp xTime)
{
    // The target, launch and visual flags must all be set before a launch; one missing flag
    // refuses it.
    const uint32_t uNeeded = FLAG_TARGET | FLAG_LAUNCH | FLAG_VISUAL;
    if ((m_uiFlags & uNeeded) != uNeeded)
        return false;
    if (!CProjectile::Launch(xTime))
        return false;
    // m_fPosTime is not set here: the first UpdateLogic takes it over from m_fStartTime.
    m_fStartTime = m_fVisualTime = xTime;
    if (!m_kTarget.IsValid(TFixp{}, false))
        return false;
    if (Actor* A = Actor::DynamicCast(GetTargetObject(m_kTarget))) {
        // The seed is built from the logic position and time, not from the visual ones: position
        // (10, 20, 5) at time 3.7 sums to 38.7 and gives 38.
        const int iSeed = FixpToIntTrunc(m_ptPos.x + xTime + m_ptPos.y + m_ptPos.z);
        if (NiAVObject* pNode = A->PickImpactNode(iSeed)) {
            Vec3 kCentre{};
            A->GetCenter(kCentre);
            // The offset runs from the actor's centre to the chosen node. It is added when the
            // visual velocity is aimed; the logic velocity is computed without it.
            m_vImpactOffset = Vec3Sub(ToVec(pNode->GetWorldTranslate()), kCentre);
        }
    }
    return true;
}

bool CMovingProjectile::GetImpact(Actor& kTarget, Vec3& kDir, NiAVObject*& pNode)
{
    // The impact is sought from the visual position, where the shot is seen. A shot without visual
    // velocity has no direction, so the target's centre is used and kDir stays zero. The result is
    // false when no node is found.
    kDir = ToVec(GetVisualVel());
    if (Vec3SqrLength(kDir) == TFixp{}) {
        Vec3 kAt{};
        kTarget.GetCenter(kAt);
        pNode = kTarget.GetImpactPoint(kAt);
    } else {
        Vec3 kOffset{};
        const Vec3 kFrom = ToVec(GetVisualPos());
        pNode = kTarget.GetImpactOffset(kFrom, kOffset) ? kTarget.GetImpactPoint(Vec3Add(kFrom, kOffset)) : nullptr;
    }
    return pNode != nullptr;
}

// Returns null, without an error, when the parameters, the key, a non-null id or the map is
// missing, so effects are optional.
CQObject* CMovingProjectile::SpawnNamed(const char* pszKey, const Vec3& kAt)
{
    CQSID sidEffect;
    if (!m_spParams || !m_spParams->GetSID(MKey(pszKey), sidEffect, true) || sidEffect.IsNull())
        return nullptr;
    BaseMap* pMap = GetMap();
    return pMap ? pMap->SpawnObject(nullptr, kAt, sidEffect, nullptr, 0) : nullptr;
}

void CMovingProjectile::OnGroundHit()
{
    // Uses the predicted hit time, since the last stepped position can lie short of the ground.
    // Both the absolute and the elapsed time are passed because this class's PredictPos reads the
    // second and the parabolic one reads the first.
    SpawnNamed("ground_hit_effect", PredictPos(m_fGroundHitTime, m_fGroundHitTime - m_fPosTime));
}

void CMovingProjectile::OnExpire()
{
    // Placed from the logic motion, inside the deterministic section: the
    // visual one depends on the frame rate and would make machines differ.
    CQObject* pMade = SpawnNamed("expire_effect", PredictPos(m_fExpireTime, m_fExpireTime - m_fPosTime));
    if (CMapObject* pObject = CMapObject::DynamicCast(pMade)) {
        Vec3 kDir = m_vVel;
        // A shot with zero velocity has no direction, and its effect keeps the one it was made
        // with.
        if (Vec3Normalize(kDir) != TFixp{})
            pObject->SetDirection(kDir, Vec3{TFixp{}, TFixp{}, g_fixpOne});
    }
}

// Straight flight from the last stepped position: at x 100 with speed 300, an elapsed 0.1 gives x
// 130.
Vec3 CMovingProjectile::PredictPos(TFixp, TFixp xDt)
{
    return Vec3Add(m_ptPos, Vec3Mul(m_vVel, xDt));
}

Point3 CMovingProjectile::PredictVisualPos(TFixp, TFixp xDt)
{
    return m_ptVisualPos + m_vVisualVel * SceneFloat(xDt);
}

TFixp CMovingProjectile::CalcTargetHitTime()
{
    // Sweeps a sphere of radius 1 along the motion relative to the target, as if the target stood
    // still. It assumes that both keep their velocity, which holds well enough because UpdateLogic
    // repeats the prediction after each step.
    CMapObject* pTarget = GetTargetObject(m_kTarget);
    if (!pTarget || !IsSynchronised(*pTarget))
        return kNever;
    CQShape* pShape = GetObjectShape(*pTarget);
    if (!pShape)
        return kNever;
    const TFixp xTen = FixpFromInt(10);
    const CQSSphere kShot(m_ptPos, g_fixpOne);
    // The shot's motion relative to the target's over ten seconds.
    const Vec3 kMotion = Vec3Sub(Vec3Mul(m_vVel, xTen), Vec3Mul(pTarget->GetVelocity(), xTen));
    // The result is a fraction of the ten seconds, negative for no contact: 0.25 means a hit 2.5
    // seconds after m_fPosTime. With the shot at 100 and the target at 20 along x, the swept
    // motion is 800.
    const TFixp u = kShot.Sweep(pShape, kMotion, Vec3{});
    // GetObjectShape hands over a shape that this method must free.
    delete pShape;
    return u >= TFixp{} ? m_fPosTime + u * xTen : kNever;
}

TFixp CMovingProjectile::CalcGroundHitTime()
{
    // A predicted target hit suppresses the terrain test, so m_fTargetHitTime must already belong
    // to this prediction when this runs.
    if (m_fTargetHitTime != kNever)
        return kNever;
    BaseMap* pMap = GetMap();
    const TFixp xSpeed = Vec3Length(m_vVel);
    if (!pMap || !(xSpeed > TFixp{}))
        return kNever;
    Vec3 kDir = Vec3Div(m_vVel, xSpeed);
    Vec3 kHit{};
    if (!MapRayTerrainHitExact(*pMap, m_ptPos, kDir, FixpFromInt(10000), kHit))
        return kNever;
    // The ray gives a point, and its distance over the speed gives the time: 600 units at 300 is 2
    // seconds after m_fPosTime.
    return m_fPosTime + Vec3Length(Vec3Sub(kHit, m_ptPos)) / xSpeed;
}

TFixp CMovingProjectile::CalcExpireTime()
{
    TFixp xWidth, xHeight;
    GetMapSize(xWidth, xHeight);
    // Time until one coordinate leaves the map. With width 1000, x 400 and velocity 200 it is 3
    // seconds; with y 150 and velocity -100 it is 1.5, and the smaller one counts. Height is not
    // considered.
    auto Leave = [](TFixp p, TFixp v, TFixp xSize) {
        if (v > TFixp{})
            return (xSize - p) / v;
        if (v < TFixp{})
            return (TFixp{} - p) / v;
        return kNever;
    };
    const TFixp t = FixpMin(Leave(m_ptPos.x, m_vVel.x, xWidth), Leave(m_ptPos.y, m_vVel.y, xHeight));
    // The sentinel is returned as it is, because adding m_fPosTime to it could break the equality
    // tests.
    return t == kNever ? kNever : m_fPosTime + t;
}

void CMovingProjectile::RecalcStopTime()
{
    // The order matters: CalcGroundHitTime reads the target time set just before it. The stop time
    // is a plain copy of the earliest of the three, which lets UpdateLogic find the cause by
    // equality.
    m_fTargetHitTime = CalcTargetHitTime();
    m_fGroundHitTime = CalcGroundHitTime();
    m_fExpireTime = CalcExpireTime();
    m_fStopTime = FixpMin(m_fTargetHitTime, FixpMin(m_fGroundHitTime, m_fExpireTime));
    if (SyncLogOn()) {
        CMapObject* pTarget = GetTargetObject(m_kTarget);
        const char* pszKind = !pTarget ? "null" : (IsSynchronised(*pTarget) ? "sync" : "async");
        LogPrintf("NET",
                  "[%.02f] %s::RecalcStopTime: src_pt: (%g, %g, %g), tgt_pt: (%g, %g, %g), tgt_h: %d(%s), "
                  "tgt_hit_time: %g, terrain_hit_time: %g, expire_time: %g\r\n",
                  FixpToDouble(m_fPosTime), GetClass()->m_pszName, FixpToDouble(m_ptPos.x), FixpToDouble(m_ptPos.y),
                  FixpToDouble(m_ptPos.z), FixpToDouble(m_kTarget.m_kPoint.x), FixpToDouble(m_kTarget.m_kPoint.y),
                  FixpToDouble(m_kTarget.m_kPoint.z), static_cast<int>(m_kTarget.m_uHandle), pszKind,
                  FixpToDouble(m_fTargetHitTime), FixpToDouble(m_fGroundHitTime), FixpToDouble(m_fExpireTime));
    }
}

// Answers 5 when the shot has ended, 0 when too little time has passed to move it, and 1 after a
// step. The stop test comes before the minimum step, so a hit is not held back by it.
int CMovingProjectile::UpdateLogic(TFixp xNow)
{
    TFixp xDt{};
    // On the first call the stop times are predicted from the launch time and the elapsed time
    // stays 0, so the shot does not move yet, but it can already end.
    if (m_fPosTime == kLongAgo) {
        m_fPosTime = m_fStartTime;
        RecalcStopTime();
    } else {
        xDt = xNow - m_fPosTime;
    }
    if (xNow >= m_fStopTime) {
        // When times are equal the target wins over the terrain, and the terrain over expiry.
        if (m_fStopTime == m_fTargetHitTime) {
            // The result is dropped on purpose here: a target that is no longer valid does not by
            // itself end the shot.
            m_kTarget.IsValid(TFixp{}, false);
            Actor* A = LivingActor(GetTargetObject(m_kTarget));
            // The shield test covers the stretch from the last stepped position to the target's
            // point. A shield that stops the shot ends it without TargetHit.
            if (A && !PassShields(A, m_ptPos, m_kTarget.m_kPoint)) {
                SyncLog("CMovingProjectile::UpdateLogic: Shield hit\r\n");
                m_pszEnd = "shield";
                return 5;
            }
            SyncLog("CMovingProjectile::UpdateLogic: Target hit\r\n");
            m_pszEnd = "target";
            TargetHit();
        } else if (m_fStopTime == m_fGroundHitTime) {
            SyncLog("CMovingProjectile::UpdateLogic: Terrain hit\r\n");
            m_pszEnd = "terrain";
            OnGroundHit();
        } else {
            SyncLog("CMovingProjectile::UpdateLogic: Expired\r\n");
            m_pszEnd = "expired";
            OnExpire();
        }
        return 5;
    }
    // m_fPosTime stays put on this return, so short calls add up: after three calls 0.04 apart,
    // the third sees 0.12 and moves the shot by all of it.
    if (xDt < FixpFromDouble(0.1))
        return 0;
    m_kTarget.IsValid(TFixp{}, false);
    m_fPosTime = xNow;
    const Vec3 P = PredictPos(xNow, xDt);
    Actor* A = LivingActor(GetTargetObject(m_kTarget));
    // The stretch about to be flown is tested before SetPos, while m_ptPos still holds its
    // beginning.
    if (A && !PassShields(A, m_ptPos, P)) {
        SyncLog("CMovingProjectile::UpdateLogic: Shield hit 2\r\n");
        m_pszEnd = "shield";
        return 5;
    }
    // The visual catches up with its old velocity before Retarget replaces it. Retarget aims from
    // the new position, and the stop times come last because they depend on both position and
    // velocity.
    SetPos(P);
    UpdateVisual(xNow);
    Retarget();
    RecalcStopTime();
    return 1;
}

void CMovingProjectile::UpdateVisual(TFixp xTime)
{
    // Capping at the stop time keeps the visual from flying past the hit. A time that is not later
    // than the last one changes nothing, so UpdateLogic and PostUpdate may both call this for the
    // same moment.
    const TFixp t = FixpMin(xTime, m_fStopTime);
    if (t > m_fVisualTime) {
        SetVisualPos(PredictVisualPos(t, t - m_fVisualTime));
        m_fVisualTime = t;
    }
}

// ------------------------------------------------------------ map object

CMapObjBasedProjectile::~CMapObjBasedProjectile()
{
    // The objects are looked up by handle because they may have ended before the projectile. Kept
    // ones are left alone.
    for (uint32_t h : {m_hObject, m_hDebug}) {
        CMapObject* pObject = h ? CMapObject::DynamicCast(FindObjectByID(h)) : nullptr;
        if (!pObject || pObject->IsKept())
            continue;
        if (SyncLogOn())
            LogPrintf("NET", "CMapObject::Destroy: %s(%d)\r\n", pObject->GetClass()->m_pszName, static_cast<int>(h));
        // The controller holding us lets go first.
        if (CMapProjectileController* pController = CMapProjectileController::DynamicCast(
                pObject->FindController(&CMapProjectileController::s_ClassRecord)))
            pController->Hold(nullptr);
        // If the controller still held this projectile, destroying its owner would lead to Drop
        // and a second delete of the object being destroyed here.
        DestroyMapObject(pObject);
    }
}

CMapObject* CMapObjBasedProjectile::GetMapObject()
{
    return m_hObject ? CMapObject::DynamicCast(FindObjectByID(m_hObject)) : nullptr;
}

bool CMapObjBasedProjectile::CanLeaveDecal()
{
    CMapObject* pObject = GetMapObject();
    // Close to the limit in UpdateVisual, which hides the model below 0.51, so a hidden shot
    // leaves no decal.
    return pObject && pObject->GetAlpha() > 0.51f;
}

bool CMapObjBasedProjectile::Launch(TFixp xTime)
{
    if (!CMovingProjectile::Launch(xTime))
        return false;
    CQString strModel;
    // "model" is read twice: as text for the model's name, and below as a block of vars for the
    // new object.
    if (!m_spParams || !m_spParams->GetStr(strModel, MKey("model")) || strModel.IsEmpty())
        return false;
    CQVarObjectPtr spModelVars = m_spParams->GetChild(MKey("model"), false);
    CMapObject* pObject = CMapObject::Create(CQSID(), GetPos(), 0, spModelVars.Get(), strModel.GetText(),
                                             &CGameObject::s_ClassRecord, 0);
    if (!pObject)
        return false;
    m_hObject = pObject->GetHandle();
    CMapProjectileController* pController = new CMapProjectileController;
    // This reference keeps the controller alive until Attach has tied it to the object, and is
    // then given back.
    pController->AddRef();
    // From here the controller owns the projectile and deletes it when the flight ends, so a
    // caller must not delete it after a successful launch. If a later part of the launch fails,
    // the caller deletes it and the destructor removes the map object.
    pController->Hold(this);
    pController->Attach(pObject, nullptr);
    pController->Release();
    if (NiNode* pRoot = pObject->GetModel() ? pObject->GetModel()->GetRoot() : nullptr) {
        pRoot->SetSelectiveUpdate(true);
        pRoot->SetSelectiveUpdateTransforms(true);
        pRoot->SetSelectiveUpdateRigid(true);
    }
    // The debug bolt shows the logic motion: SetPos moves it and SetVel turns it, while the shot's
    // own model root follows the visual motion.
    if (DebugProjectileBolts()) {
        CMapObject* pBolt = CMapObject::Create(CQSID(), GetPos(), 0, nullptr, "data/models/projectiles/bolt.nif",
                                               &CAsyncGameObject::s_ClassRecord, 0);
        if (pBolt)
            m_hDebug = pBolt->GetHandle();
    }
    // The visual values were set before the model existed. Setting them again passes them on to
    // its root.
    SetVisualPos(m_ptVisualPos);
    SetVisualVel(m_vVisualVel);
    return true;
}

// Moves the map object and the bolt to the logic position. The model's root is placed apart from
// this by SetVisualPos.
void CMapObjBasedProjectile::SetPos(const Vec3& kPos)
{
    CMovingProjectile::SetPos(kPos);
    for (uint32_t h : {m_hObject, m_hDebug})
        if (CMapObject* pObject = h ? CMapObject::DynamicCast(FindObjectByID(h)) : nullptr)
            pObject->SetPos(kPos);
}

void CMapObjBasedProjectile::SetVel(const Vec3& kVel)
{
    CMovingProjectile::SetVel(kVel);
    Vec3 kDir = kVel;
    CMapObject* pBolt = m_hDebug ? CMapObject::DynamicCast(FindObjectByID(m_hDebug)) : nullptr;
    if (pBolt && Vec3Normalize(kDir) != TFixp{})
        pBolt->SetDirection(kDir, Vec3{TFixp{}, TFixp{}, g_fixpOne});
}

void CMapObjBasedProjectile::SetVisualPos(const Point3& kPos)
{
    CMovingProjectile::SetVisualPos(kPos);
    CMapObject* pObject = GetMapObject();
    if (NiNode* pRoot = pObject && pObject->GetModel() ? pObject->GetModel()->GetRoot() : nullptr)
        pRoot->SetTranslate(kPos);
}

void CMapObjBasedProjectile::SetVisualVel(const Point3& kVel)
{
    CMovingProjectile::SetVisualVel(kVel);
    CMapObject* pObject = GetMapObject();
    NiNode* pRoot = pObject && pObject->GetModel() ? pObject->GetModel()->GetRoot() : nullptr;
    // Below a speed of 0.1 (0.01 squared) the direction means little, so the last rotation is
    // kept.
    if (!pRoot || kVel.SqrLength() < 0.01f)
        return;
    // The second column points against the flight, matching the facing in SetLaunchTransform. For
    // flight along (1, 0, 0), f is (-1, 0, 0), the side is (0, -1, 0) and the third axis is (0, 0,
    // 1), so the model stays upright.
    Point3 f = -kVel;
    f.Unitize();
    Point3 kSide = Point3(0.0f, 0.0f, 1.0f).Cross(f);
    // In nearly vertical flight the cross product with the up axis vanishes and gives no side, so
    // the old rotation stays.
    if (kSide.SqrLength() < 0.0001f)
        return;
    kSide.Unitize();
    const Point3 kThird = f.Cross(kSide);
    Matrix3 kRotate;
    kRotate.SetColumns(kSide, f, kThird);
    kRotate.Orthonormalize();
    pRoot->SetRotate(kRotate);
}

void CMapObjBasedProjectile::UpdateVisual(TFixp xTime)
{
    if (CMapObject* pObject = GetMapObject()) {
        if (NiNode* pRoot = pObject->GetModel() ? pObject->GetModel()->GetRoot() : nullptr)
            pRoot->SetAppCulled(pObject->GetAlpha() < 0.51f);
    }
    CMovingProjectile::UpdateVisual(xTime);
}

// ------------------------------------------------------------ linear

bool CLinearProjectile::AimVelocity(Vec3& kVel, Vec3& kAim, TFixp& xFlight)
{
    // Computes velocity, aim point and flight time together, and fails when there is no positive
    // speed.
    const TFixp xSpeed = GetSpeed();
    if (!(xSpeed > TFixp{}))
        return false;
    kAim = m_kTarget.m_kPoint;
    // The flight time comes from the present distance and is not corrected for the lead. At
    // distance 600 and speed 300 it is 2 seconds; a target fleeing at 50 moves the aim point 100
    // further, so the shot flies at 700 / 2 = 350 to arrive in the same time.
    xFlight = Vec3Length(Vec3Sub(kAim, m_ptPos)) / xSpeed;
    if (CMapObject* pTarget = GetTargetObject(m_kTarget))
        if (LivingActor(pTarget) || !Actor::DynamicCast(pTarget))
            kAim = Vec3Add(kAim, Vec3Mul(pTarget->GetVelocity(), xFlight));
    kVel = xFlight > TFixp{} ? Vec3Div(Vec3Sub(kAim, m_ptPos), xFlight) : Vec3{};
    return true;
}

bool CLinearProjectile::Launch(TFixp xTime)
{
    if (!CMapObjBasedProjectile::Launch(xTime))
        return false;
    Vec3 kVel{}, kAim{};
    TFixp xFlight{};
    if (!AimVelocity(kVel, kAim, xFlight))
        return false;
    SetVel(kVel);
    if (xFlight > TFixp{}) {
        // The visual shot starts elsewhere and aims at the chosen node, so it gets its own speed
        // that arrives after the same flight time as the logic shot.
        const Point3 kToward = ScenePoint(Vec3Add(kAim, m_vImpactOffset)) - m_ptVisualPos;
        SetVisualVel(kToward / SceneFloat(xFlight));
        return true;
    }
    // The target is at the muzzle: it is hit at the launch, and nothing
    // is left to fly.
    Actor* A = LivingActor(GetTargetObject(m_kTarget));
    // Launch answers false on this path although the target or its shield was reached; m_pszEnd
    // names which.
    m_pszEnd = "target";
    if (A && !PassShields(A, m_ptPos, m_kTarget.m_kPoint))
        m_pszEnd = "shield";
    else
        TargetHit();
    return false;
}

TFixp CLinearProjectile::CalcGroundHitTime()
{
    // A straight flight meets the terrain at the same moment whichever step asks, so the first
    // answer is kept, kNever included. CChaseProjectile clears it when the velocity changes.
    if (m_fGroundCache == kLongAgo)
        m_fGroundCache = CMovingProjectile::CalcGroundHitTime();
    return m_fGroundCache;
}

TFixp CLinearProjectile::CalcExpireTime()
{
    const TFixp xSpeed2 = Vec3SqrLength(m_vVel);
    if (xSpeed2 == TFixp{})
        return kNever;
    const Vec3 kTo = Vec3Sub(m_kTarget.m_kPoint, m_ptPos);
    // While the target's point lies ahead, the shot expires one second after passing it. With
    // velocity 300 and the point 600 ahead, 180000 / 90000 = 2, so expiry is 3 seconds after
    // m_fPosTime. This replaces the map-edge rule of the base.
    const TFixp xAlong = Vec3Dot(m_vVel, kTo);
    if (xAlong > TFixp{}) {
        // |projection of kTo on v| / |v| = (v . kTo) / |v|^2.
        m_fExpireCache = m_fPosTime + xAlong / xSpeed2 + g_fixpOne;
        return m_fExpireCache;
    }
    // Once the point is behind, the last expiry stands. Computing a new one at each step would
    // keep pushing it ahead and the shot would not end.
    if (m_fExpireCache == kLongAgo)
        m_fExpireCache = m_fPosTime + g_fixpOne;
    return m_fExpireCache;
}

// ------------------------------------------------------------ spread

bool CSpreadProjectile::Launch(TFixp xTime)
{
    // Turns the target into a fixed end point at "distance" and then launches as a linear shot.
    // Living actors are struck along the way by UpdateLogic, so the launch of the base must come
    // after the target is replaced.
    TFixp xDistance{};
    if (m_spParams) {
        m_spParams->GetFixp(MKey("distance"), xDistance);
        m_spParams->GetFixp(MKey("safe_distance"), m_fSafeDistance);
        m_spParams->GetFixp(MKey("impact_radius"), m_fImpactRadius);
    }
    Vec3 kToward = m_kTarget.m_kPoint;
    if (CMapObject* pTarget = LivingActor(GetTargetObject(m_kTarget)))
        pTarget->GetPos(kToward);
    // The direction is flat, with z left out, because the hit test in UpdateLogic is flat as well.
    m_kDir = Vec3{kToward.x - m_ptPos.x, kToward.y - m_ptPos.y, TFixp{}};
    Vec3Normalize(m_kDir);
    Vec3 kEnd = Vec3Add(m_ptPos, Vec3Mul(m_kDir, xDistance));
    if (BaseMap* pMap = GetMap()) {
        // The end keeps the muzzle's height above ground: a start at 120 over ground at 100 is 20
        // up, so over ground at 140 the end lies at 160.
        kEnd.z = m_ptPos.z - pMap->GetGroundHeightExact(m_ptPos.x, m_ptPos.y) +
                 pMap->GetGroundHeightExact(kEnd.x, kEnd.y);
        TFixp xWidth, xHeight;
        GetMapSize(xWidth, xHeight);
        kEnd.x = FixpClamp(kEnd.x, TFixp{}, xWidth);
        kEnd.y = FixpClamp(kEnd.y, TFixp{}, xHeight);
    }
    // Without a handle the shot no longer follows the object it was aimed at.
    m_kTarget.m_uHandle = 0;
    m_kTarget.m_kPoint = kEnd;
    const TFixp xSpeed = GetSpeed();
    m_fSpreadExpire = xSpeed > TFixp{} ? xTime + xDistance / xSpeed : xTime;
    m_kStart = m_ptPos;
    return CLinearProjectile::Launch(xTime);
}

int CSpreadProjectile::UpdateLogic(TFixp xNow)
{
    // The base steps first and its answer is returned at the end, so actors near the shot are
    // still struck in the call that ends it. They are also tested in calls where the shot did not
    // move, since they may have walked into reach.
    const int iResult = CLinearProjectile::UpdateLogic(xNow);
    const TFixp dx = m_ptPos.x - m_kStart.x, dy = m_ptPos.y - m_kStart.y;
    const TFixp xTravelled2 = dx * dx + dy * dy;
    BaseMap* pMap = GetMap();
    // No one is struck until the shot has gone further than the safe distance from its start: with
    // 100, exactly 100 is still too near.
    if (!pMap || !(xTravelled2 > m_fSafeDistance * m_fSafeDistance))
        return iResult;
    const float afCentre[3] = {SceneFloat(m_ptPos.x), SceneFloat(m_ptPos.y), SceneFloat(m_ptPos.z)};
    CMap::CObjIterator it(pMap, afCentre, SceneFloat(m_fImpactRadius), nullptr, true);
    while (CMapObject* pObject = it.Next()) {
        Actor* A = LivingActor(pObject);
        if (!A || !IsSynchronised(*A) || static_cast<uint32_t>(A->GetHandle()) == m_hSource)
            continue;
        const uint32_t hActor = static_cast<uint32_t>(A->GetHandle());
        // Handles of struck actors are remembered, so the shot hits each of them once however many
        // steps it spends near them.
        if (std::find(m_vecHit.begin(), m_vecHit.end(), hActor) != m_vecHit.end())
            continue;
        Vec3 kAt{};
        A->GetPos(kAt);
        const TFixp ax = kAt.x - m_ptPos.x, ay = kAt.y - m_ptPos.y;
        // Repeats the radius test on the flat distance in the deterministic type, then drops
        // actors behind the shot: with direction (1, 0), an offset of (-5, 3) gives -5 and is
        // skipped.
        if (ax * ax + ay * ay > m_fImpactRadius * m_fImpactRadius || ax * m_kDir.x + ay * m_kDir.y < TFixp{})
            continue;
        m_vecHit.push_back(hActor);
        if (m_spDamage)
            A->TakeDamage(m_spDamage);
        if ((m_uiFlags & FLAG_REACT) && !m_kReact.IsNull())
            CreateReact(A, m_kReact, TFixp{}, false);
    }
    return iResult;
}

// ------------------------------------------------------------ chase

void CChaseProjectile::Retarget()
{
    Vec3 kVel{}, kAim{};
    TFixp xFlight{};
    if (!AimVelocity(kVel, kAim, xFlight))
        return;
    // The cached terrain and expiry times belong to the old velocity, so a change clears both
    // before RecalcStopTime asks again.
    if (Vec3NotEqual(kVel, m_vVel)) {
        SetVel(kVel);
        m_fGroundCache = m_fExpireCache = kLongAgo;
    }
    if (xFlight > TFixp{})
        SetVisualVel((ScenePoint(Vec3Add(kAim, m_vImpactOffset)) - m_ptVisualPos) / SceneFloat(xFlight));
}

TFixp CChaseProjectile::CalcTargetHitTime()
{
    // The hit is the arrival at the target's point and needs no contact with a shape: 450 units at
    // speed 300 is 1.5 seconds after m_fPosTime. Each step measures it anew from the updated
    // point.
    const TFixp xSpeed = GetSpeed();
    if (!(xSpeed > TFixp{}))
        return kNever;
    return m_fPosTime + Vec3Length(Vec3Sub(m_kTarget.m_kPoint, m_ptPos)) / xSpeed;
}

void CChaseProjectile::UpdateVisual(TFixp xTime)
{
    // The visual first moves with its old velocity; what follows sets the one for the next update.
    CLinearProjectile::UpdateVisual(xTime);
    CMapObject* pTarget = LivingActor(GetTargetObject(m_kTarget));
    if (!pTarget)
        return;
    Vec3 kCentre{};
    pTarget->GetCenter(kCentre);
    const TFixp xSpeed = GetSpeed();
    TFixp xRemaining{};
    // The remaining distance is spread over the time left until the logic hit, so both arrive
    // together: 90 units with 0.3 seconds left give 300. Without a predicted hit the time is
    // estimated from the logic position.
    if (m_fTargetHitTime != kNever)
        xRemaining = m_fTargetHitTime - xTime;
    else if (xSpeed > TFixp{})
        xRemaining =
            Vec3Length(Vec3Sub(kCentre, Vec3Add(m_ptPos, Vec3Mul(m_vVel, xTime - m_fPosTime)))) / xSpeed;
    // With no time left the visual stands still, which also avoids dividing by zero.
    if (!(xRemaining > TFixp{}) || !(xSpeed > TFixp{}))
        SetVisualVel(Point3(0.0f, 0.0f, 0.0f));
    else
        SetVisualVel((ScenePoint(kCentre) - m_ptVisualPos) / SceneFloat(xRemaining));
}

// ------------------------------------------------------------ parabolic

bool CParabolicProjectile::SetTarget(const CTarget& kTarget)
{
    // The shell is aimed at the ground below the target's centre as it is now. The handle is
    // cleared, so a target that walks on is not followed.
    CTarget kGround = kTarget;
    if (CMapObject* pTarget = LivingActor(GetTargetObject(kTarget))) {
        pTarget->GetCenter(kGround.m_kPoint);
        if (BaseMap* pMap = pTarget->GetMap())
            kGround.m_kPoint.z = pMap->GetGroundHeightExact(kGround.m_kPoint.x, kGround.m_kPoint.y);
    }
    kGround.m_uHandle = 0;
    return CMapObjBasedProjectile::SetTarget(kGround);
}

bool CParabolicProjectile::BallisticVelocity(const Vec3& S, const Vec3& T, TFixp xAngle, TFixp g, Vec3& W,
                                             TFixp& xTau)
{
    const Vec3 d = Vec3Sub(T, S);
    // With the angle fixed, the height after time tau is h x tan(a) - g x tau^2 / 2. Setting it to
    // the height difference gives tau = sqrt(2 x (h x tan(a) - d.z) / g). For h 100, 45 degrees,
    // level ground and g 50, tau is 2 and both the flat and the upward speed are 50.
    const TFixp h = FixpSqrt(d.x * d.x + d.y * d.y);
    const TFixp a = xAngle * g_fixpPi / FixpFromInt(180);
    const TFixp xCos = FixpCos(a);
    if (!(Abs(xCos) > TFixp{}))
        return false;
    const TFixp xRise = h * FixpSin(a) / xCos;
    const TFixp xLift = xRise - d.z;
    // A target above the line of launch cannot be reached at this angle, and one straight above or
    // below gives no flat direction.
    if (xLift < TFixp{} || !(h > TFixp{}))
        return false;
    xTau = FixpSqrt(FixpFromInt(2) * xLift / g);
    if (!(xTau > TFixp{}))
        return false;
    W = Vec3{d.x / xTau, d.y / xTau, xRise / xTau};
    return true;
}

bool CParabolicProjectile::Launch(TFixp xTime)
{
    if (!CMapObjBasedProjectile::Launch(xTime))
        return false;
    // The scatter is 200 when the parameters name none. A value of 0 aims exactly and draws no
    // random numbers.
    TFixp xDispersion = FixpFromInt(200);
    if (m_spParams) {
        m_spParams->GetFixp(MKey("dispersion"), xDispersion);
        m_spParams->GetFixp(MKey("angle"), m_fAngle);
    }
    BaseMap* pMap = GetMap();
    if (xDispersion > TFixp{} && pMap) {
        // The three draws use the map's generator in a fixed order; adding, dropping or swapping
        // one shifts the numbers that later logic gets. The two radii are separate, yet the point
        // stays within the dispersion circle because the squares of sine and cosine sum to 1.
        const TFixp xTheta =
            TDamageInfo::RandomRange(pMap, TFixp{}, g_fixpPi * FixpFromInt(2), "Src/Game/MovingProjectile", __LINE__);
        const TFixp r1 = TDamageInfo::RandomRange(pMap, TFixp{}, xDispersion, "Src/Game/MovingProjectile", __LINE__);
        const TFixp r2 = TDamageInfo::RandomRange(pMap, TFixp{}, xDispersion, "Src/Game/MovingProjectile", __LINE__);
        m_kTarget.m_kPoint.x = m_kTarget.m_kPoint.x + FixpSin(xTheta) * r1;
        m_kTarget.m_kPoint.y = m_kTarget.m_kPoint.y + FixpCos(xTheta) * r2;
        // The scattered point is put back on the ground, because the flight time is solved for its
        // exact height.
        m_kTarget.m_kPoint.z = pMap->GetGroundHeightExact(m_kTarget.m_kPoint.x, m_kTarget.m_kPoint.y);
    }
    m_kStart = m_ptPos;
    m_kVisualStart = m_ptVisualPos;
    TFixp xTau{};
    if (!BallisticVelocity(m_kStart, m_kTarget.m_kPoint, m_fAngle, m_fGravity, m_kStartVel, xTau)) {
        // No real flight time: the shell cannot reach its target.
        LogPrintf("ERR", "parabolic: no flight to (%g, %g, %g) at %g degrees\r\n",
                  FixpToDouble(m_kTarget.m_kPoint.x), FixpToDouble(m_kTarget.m_kPoint.y),
                  FixpToDouble(m_kTarget.m_kPoint.z), FixpToDouble(m_fAngle));
        return false;
    }
    SetVel(m_kStartVel);
    // The visual start velocity in hardware floats.
    const Point3 d = ScenePoint(Vec3Add(m_kTarget.m_kPoint, m_vImpactOffset)) - m_kVisualStart;
    // The same solution as BallisticVelocity, from the visual start to the point shifted by the
    // impact offset. If it has no flight time, the logic velocity is used.
    const float h = std::sqrt(d.x * d.x + d.y * d.y);
    const float fTan = std::tan(SceneFloat(m_fAngle) * 3.1415927f / 180.0f);
    const float fLift = h * fTan - d.z;
    const float fTau = fLift > 0.0f ? std::sqrt(2.0f * fLift / SceneFloat(m_fGravity)) : 0.0f;
    m_kVisualStartVel = fTau > 0.0f ? Point3(d.x / fTau, d.y / fTau, h * fTan / fTau) : ScenePoint(m_kStartVel);
    SetVisualVel(m_kVisualStartVel);
    return true;
}

Vec3 CParabolicProjectile::PredictPos(TFixp xNow, TFixp)
{
    // The whole arc is computed from the start, so steps add up no error and the elapsed time is
    // ignored. With upward speed 50 and gravity 50, the shell is 50 - 25 = 25 above its start
    // after 1 second.
    const TFixp t = xNow - m_fStartTime;
    Vec3 P = Vec3Add(m_kStart, Vec3Mul(m_kStartVel, t));
    P.z = P.z - m_fGravity * t * t / FixpFromInt(2);
    return P;
}

Point3 CParabolicProjectile::PredictVisualPos(TFixp xNow, TFixp)
{
    const float t = SceneFloat(xNow - m_fStartTime);
    Point3 P = m_kVisualStart + m_kVisualStartVel * t;
    P.z -= SceneFloat(m_fGravity) * t * t / 2.0f;
    return P;
}

void CParabolicProjectile::Retarget()
{
    // The shell does not steer. This brings the velocities up to their moment on the arc; the
    // position does not depend on them, but the directions shown and the expiry prediction do.
    SetVel(Vec3{m_kStartVel.x, m_kStartVel.y, m_kStartVel.z - m_fGravity * (m_fPosTime - m_fStartTime)});
    SetVisualVel(m_kVisualStartVel - Point3(0.0f, 0.0f, SceneFloat(m_fGravity * (m_fVisualTime - m_fStartTime))));
}

TFixp CParabolicProjectile::CalcTargetHitTime()
{
    // Gravity does not act on the flat motion, so flat distance over flat speed gives the arrival:
    // 100 / 50 is 2 seconds after the start. Start and target are fixed after the launch, so one
    // computation is enough.
    if (m_fHitCache == kLongAgo) {
        const TFixp dx = m_kTarget.m_kPoint.x - m_kStart.x, dy = m_kTarget.m_kPoint.y - m_kStart.y;
        const TFixp w = FixpSqrt(m_kStartVel.x * m_kStartVel.x + m_kStartVel.y * m_kStartVel.y);
        m_fHitCache = w > TFixp{} ? m_fStartTime + FixpSqrt(dx * dx + dy * dy) / w : kNever;
    }
    return m_fHitCache;
}

TFixp CParabolicProjectile::CalcGroundHitTime()
{
    // Unlike the base, this tests the arc even when a target hit is known, so a ridge in the way
    // stops the shell first. The answer is kept, also when it is kNever.
    if (m_fGroundCache != kLongAgo)
        return m_fGroundCache;
    m_fGroundCache = kNever;
    BaseMap* pMap = GetMap();
    if (!pMap)
        return m_fGroundCache;
    // The arc in chords of 0.05 s, each tested against the terrain, up to
    // 10000 units of path.
    const TFixp xStep = FixpFromDouble(0.05);
    TFixp xPath{};
    for (TFixp t{}; xPath < FixpFromInt(10000); t = t + xStep) {
        const Vec3 A = PredictPos(m_fStartTime + t, TFixp{});
        const Vec3 B = PredictPos(m_fStartTime + t + xStep, TFixp{});
        const Vec3 kChord = Vec3Sub(B, A);
        Vec3 kHit{};
        // Not in the first chord: the shell leaves from the ground.
        if (t > TFixp{} && MapRayTerrainHitExact(*pMap, A, kChord, g_fixpOne, kHit)) {
            // The ray's direction is the chord itself with length limit 1, so it covers just this
            // chord. The hit's share of the chord becomes time: at t 1.5 and share 0.4 the hit is
            // 1.52 seconds after the start.
            const TFixp xLen = Vec3Length(kChord);
            const TFixp u = xLen > TFixp{} ? Vec3Length(Vec3Sub(kHit, A)) / xLen : TFixp{};
            m_fGroundCache = m_fStartTime + t + u * xStep;
            break;
        }
        // The path length ends the loop when the arc meets no terrain.
        xPath = xPath + Vec3Length(kChord);
    }
    return m_fGroundCache;
}

void CParabolicProjectile::UpdateVisual(TFixp xTime)
{
    // Here the velocity turns the model along the arc, while the position comes from
    // PredictVisualPos. From the stop time on, the last direction stays.
    if (xTime < m_fStopTime)
        SetVisualVel(m_kVisualStartVel - Point3(0.0f, 0.0f, SceneFloat(m_fGravity * (xTime - m_fStartTime))));
    CMapObjBasedProjectile::UpdateVisual(xTime);
}

// ------------------------------------------------------------ split

bool CSplitParabolicProjectile::SetParams(CQVarObject* pParams)
{
    if (!pParams)
        return false;
    // Both blocks, the radius and the number of secondaries are required; the split effect is
    // optional.
    m_spPrimary = pParams->GetChild(MKey("primary"), false);
    m_spSecondary = pParams->GetChild(MKey("secondary"), false);
    if (!m_spPrimary || !m_spSecondary || !pParams->GetFixp(MKey("secondary_radius"), m_fSecondaryRadius) ||
        !pParams->GetInt(MKey("secondary_projectiles"), m_iSecondaries))
        return false;
    pParams->GetSID(MKey("split_effect"), m_kSplitEffect, true);
    // The flight values may sit in a "projectile" block inside the primary or directly in it.
    // Split reads the secondary the same way.
    CQVarObjectPtr spFlight = m_spPrimary->GetChild(MKey("projectile"), false);
    return CParabolicProjectile::SetParams(spFlight ? spFlight.Get() : m_spPrimary.Get());
}

bool CSplitParabolicProjectile::Launch(TFixp xTime)
{
    if (!CParabolicProjectile::Launch(xTime))
        return false;
    // The shell splits at the top of its arc, where gravity has used up the upward speed: 50 / 50
    // is 1 second after the launch.
    m_fSplitTime = xTime + m_kStartVel.z / m_fGravity;
    return true;
}

int CSplitParabolicProjectile::UpdateLogic(TFixp xNow)
{
    const int iResult = CParabolicProjectile::UpdateLogic(xNow);
    // A hit or expiry in this step comes first, and the shell then ends without splitting.
    if (iResult == 5 || xNow < m_fSplitTime)
        return iResult;
    Split();
    // Rules out a second split, and the 5 below ends the shell now that its secondaries have taken
    // over.
    m_fSplitTime = kNever;
    return 5;
}

void CSplitParabolicProjectile::Split()
{
    ++m_iSplits;
    BaseMap* pMap = GetMap();
    if (!pMap)
        return;
    CWorldObject* pSource = GetSourceObject();
    CQVarObjectPtr spFlight = m_spSecondary->GetChild(MKey("projectile"), false);
    CQVarObject* pBlock = spFlight ? spFlight.Get() : m_spSecondary.Get();
    for (int i = 0; i < m_iSecondaries; ++i) {
        // Angle and radius are drawn for each secondary before it is created, so one that cannot
        // be made still uses up its two numbers and the others keep theirs.
        const TFixp xTheta =
            TDamageInfo::RandomRange(pMap, TFixp{}, g_fixpPi * FixpFromInt(2), "Src/Game/MovingProjectile", __LINE__);
        const TFixp r = TDamageInfo::RandomRange(pMap, TFixp{}, m_fSecondaryRadius, "Src/Game/MovingProjectile",
                                                 __LINE__);
        // The secondaries scatter around the shell's own target point, on the ground and without a
        // handle. As the radius is drawn evenly, they lie denser near the middle.
        CTarget kPoint = m_kTarget;
        kPoint.m_uHandle = 0;
        kPoint.m_kPoint.x = m_kTarget.m_kPoint.x + FixpCos(xTheta) * r;
        kPoint.m_kPoint.y = m_kTarget.m_kPoint.y + FixpSin(xTheta) * r;
        kPoint.m_kPoint.z = pMap->GetGroundHeightExact(kPoint.m_kPoint.x, kPoint.m_kPoint.y);
        CProjectile* pShot = CProjectile::Create(pBlock, nullptr, kPoint, false);
        if (SyncLogOn() && pShot)
            LogPrintf("NET", "CProjectile::Create: %s(%d)\r\n", pShot->GetClass()->m_pszName, i);
        if (!pShot)
            continue;
        Mat3 kRotation = Mat3RotationZ(TFixp{});
        if (pSource)
            kRotation = pSource->GetRotation();
        if (m_spDamage)
            pShot->SetDamage(m_spDamage);
        // Damage, transform and source are set before Launch, which checks the flags and starts
        // the flight from these values.
        pShot->SetLaunchTransform(m_ptPos, kRotation, g_fixpOne);
        if (Actor* pActor = Actor::DynamicCast(pSource))
            pShot->SetSource(pActor);
        // A launched shot that flies as a map object now belongs to its controller; one that
        // failed is still owned here and must be freed.
        if (!pShot->Launch(pMap->GetLogicTime()))
            delete pShot;
    }
    if (!m_kSplitEffect.IsNull())
        pMap->SpawnObject(CMapObject::DynamicCast(pSource), m_ptPos, m_kSplitEffect, nullptr, 0);
}

// ------------------------------------------------------------ controller

CMapProjectileController::CMapProjectileController()
{
    m_uFlags = uint32_t(CONTROLLER_ACTIVE) | CONTROLLER_PHASE2 | CONTROLLER_POST_UPDATE;
}

CMapProjectileController::~CMapProjectileController()
{
    Drop();
}

void CMapProjectileController::Drop()
{
    CMovingProjectile* pProjectile = m_pProjectile;
    // The member is cleared before the delete, so a call that comes back here meanwhile finds
    // nothing to delete twice.
    m_pProjectile = nullptr;
    // Its map object is the owner, which ends on its own.
    if (auto* pBased = dynamic_cast<CMapObjBasedProjectile*>(pProjectile))
        pBased->ForgetMapObject();
    delete pProjectile;
}

int CMapProjectileController::UpdatePhase2(float)
{
    // A controller without a projectile has nothing to steer, so it asks for its object to be
    // ended.
    if (!m_pProjectile)
        return RESULT_END_OBJECT;
    CMapObject* pObject = CMapObject::DynamicCast(m_pOwner);
    BaseMap* pMap = pObject ? pObject->GetMap() : nullptr;
    // The float argument is ignored: the logic runs on the map's own logic time, in the
    // deterministic type.
    const TFixp xNow = pMap ? pMap->GetLogicTime() : TFixp{};
    const int iResult = m_pProjectile->UpdateLogic(xNow);
    // The map ends the map object (this controller answered 5).
    if (iResult == 5)
        Drop();
    return iResult;
}

void CMapProjectileController::PostUpdate(float fTime)
{
    // After Drop there is no projectile, and the visual update is skipped. The float time is good
    // enough here because it drives just the visual motion.
    if (m_pProjectile)
        m_pProjectile->UpdateVisual(FixpFromDouble(fTime));
}

QCLASS_REGISTER_ABSTRACT(CMovingProjectile, CProjectile)
QCLASS_REGISTER_ABSTRACT(CMapObjBasedProjectile, CMovingProjectile)
QCLASS_REGISTER_NAMED(CLinearProjectile, CMapObjBasedProjectile, "linear")
QCLASS_REGISTER_NAMED(CSpreadProjectile, CLinearProjectile, "spread")
QCLASS_REGISTER_NAMED(CChaseProjectile, CLinearProjectile, "chase")
QCLASS_REGISTER_NAMED(CParabolicProjectile, CMapObjBasedProjectile, "parabolic")
QCLASS_REGISTER_NAMED(CSplitParabolicProjectile, CParabolicProjectile, "splitparabolic")
QCLASS_REGISTER(CMapProjectileController, CWorldObject::CController)
