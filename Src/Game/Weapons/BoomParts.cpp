/*
 * Breaks an object's model into separate part objects, one per visible geometry, and drives each
 * part through small controllers until it ends. LoadExplosion and Shatter collect the geometries,
 * CreatePart moves each one onto its own object, and the launch code gives it a velocity and its
 * controllers. The controllers find each other by string id through ActivateBoomId: one that
 * finishes its work switches others on or off, and a part ends when KillSelfBehaviour is switched
 * on. Random choices draw from one shared generator, and physics calls pass through a replaceable
 * IDestructionPhysics. LaunchPart's usual chain is flight, ground contact, a delay, then an
 * explosion or sinking.
 */
#include "Src/Game/Weapons/BoomParts.h"

#include <algorithm>
#include <cmath>

#include "Src/Common/Controllers/AnimDurationController.h"
#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Movement/MovementParams.h"
#include "Src/Common/Physics/PhysicsSyncController.h"
#include "Src/Common/World/GameObject.h"
#include "Src/Common/World/LogicToScene.h"
#include "Src/Common/World/MapObjectServices.h"
#include "Src/Common/World/SecondaryExplosionTime.h"
#include "Src/Common/World/WorldObjectModel.h"
#include "Src/Game/Actors/ActorUtilities.h"
#include "Src/Game/Buildings/Construction.h"
#include "Src/Game/Weapons/PartTrails.h"
#include "engine/scene/NiGeometry.h"
#include "engine/scene/NiGeometryData.h"
#include "engine/scene/NiNode.h"
#include "library/foundation/CQAppServices.h"
#include "library/foundation/CQRandom.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/scenegraph/SceneTraversal.h"

// ------------------------------------------------------------ physics view

namespace
{
// Not owned: whoever installs an object through SetCurrent must keep it alive while it is current.
// Null selects the default.
IDestructionPhysics* s_pBoomPhysics = nullptr;

IDestructionPhysics& BoomDefaultPhysics()
{
    static IDestructionPhysics s_kDefault;
    return s_kDefault;
}

BaseMap* BoomOwnerMap(CWorldObject* pOwner)
{
    CMapObject* pObject = CMapObject::DynamicCast(pOwner);
    return pObject ? pObject->GetMap() : nullptr;
}

// Answers 0 for an owner without a map, so times computed from it then start at zero.
float BoomMapTime(CWorldObject* pOwner)
{
    BaseMap* pMap = BoomOwnerMap(pOwner);
    return pMap ? SceneFloat(pMap->GetLogicTime()) : 0.0f;
}

Vec3 BoomVec(const Point3& p)
{
    return Vec3{FixpDetail::FromFloat(p.x), FixpDetail::FromFloat(p.y), FixpDetail::FromFloat(p.z)};
}

// The radius is not strictly between 0 and 1000: a degenerate or huge part.
bool BoomBadRadius(float fRadius)
{
    // Written as a negated range, so a NaN radius counts as bad too; testing for <= 0 or >= 1000
    // would let NaN pass.
    return !(fRadius > 0.0f && fRadius < 1000.0f);
}

// Switches the controller off and the part's end on.
void BoomEndPart(CWorldObject::CController& kController, CWorldObject* pOwner)
{
    // The part does not end here. KillSelfBehaviour ends it in its own update, so the calling
    // controller can still return normally.
    kController.SetActive(false);
    ActivateBoomId(pOwner, CQSID("KillSelfBehaviour", true), true);
}

bool BoomRoll(uint8_t ucChance)
{
    // The draw is 0 to 99, so chance 0 never wins and 100 or more always does. A number is drawn
    // even then, which moves the shared generator on.
    return BoomNext() % 100u < ucChance;
}

void BoomSwitchList(CWorldObject* pOwner, const std::vector<CQSID>& vecIds, bool bOn)
{
    // Ids are switched in list order, and an id the owner has no controller for is skipped.
    for (const CQSID& sid : vecIds)
        ActivateBoomId(pOwner, sid, bOn);
}

// A part's animation, made on this machine only (the parts' rolls differ
// between machines): a node object, whose handle comes from the local table
// (the second table's handles go to the dead), that ends with its animation.
void BoomSpawnAnim(CWorldObject* pOwner, const CQSID& sidAnim, const Point3& kAt)
{
    CMapObject* pMade =
        CMapObject::Create(sidAnim, BoomVec(kAt), 0, nullptr, "", &CNodeObject::s_ClassRecord, 0);
    if (!pMade)
        return;
    auto* pDuration =
        static_cast<CAnimDurationController*>(pMade->CreateController(&CAnimDurationController::s_ClassRecord));
    if (pDuration) {
        // The animation's clock starts at the owner's map time, since the new object was created
        // without a map argument to take it from.
        pDuration->SetStartTime(BoomMapTime(pOwner));
        pDuration->SetCounted(true);
    }
}

struct TBoomWalk
{
    std::vector<NiGeometry*> m_vecGeometries;
};

int BoomCollectGeometry(NiAVObject* pObject, const char*, void* pvUser)
{
    // Culled geometries are left out, so hidden pieces of a model never become parts.
    NiGeometry* pGeometry = ::DynamicCast<NiGeometry>(pObject);
    if (pGeometry && !pGeometry->GetAppCulled())
        static_cast<TBoomWalk*>(pvUser)->m_vecGeometries.push_back(pGeometry);
    return 1;
}

// The local transforms of one tree onto another of the same shape, node by
// node; where the shapes part, the walk stops on that branch.
void BoomCopyLocalTransforms(NiAVObject* pFrom, NiAVObject* pTo)
{
    if (!pFrom || !pTo)
        return;
    pTo->SetLocalTransform(pFrom->GetLocalTransform());
    NiNode* pFromNode = ::DynamicCast<NiNode>(pFrom);
    NiNode* pToNode = ::DynamicCast<NiNode>(pTo);
    if (!pFromNode || !pToNode)
        return;
    // Children are paired by index. Surplus children on the target keep their own pose, and empty
    // slots are caught by the null test on entry.
    const uint32_t uCount = std::min(pFromNode->GetArrayCount(), pToNode->GetArrayCount());
    for (uint32_t i = 0; i < uCount; ++i)
        BoomCopyLocalTransforms(pFromNode->GetAt(i), pToNode->GetAt(i));
}
}  // namespace

NiNode* BoomRootOf(CWorldObject* pObject)
{
    TModelData* pModel = pObject ? pObject->GetModel() : nullptr;
    return pModel ? pModel->GetRoot() : nullptr;
}

bool IDestructionPhysics::IsDriven(CWorldObject& kObject)
{
    return (kObject.GetStateWord() & CPhysicsSyncController::OWNER_PHYSICS_DRIVEN) != 0;
}

void IDestructionPhysics::SetDriven(CWorldObject& kObject, bool bOn)
{
    if (bOn) {
        // Physics is created only when the object has none yet; if that fails, the object stays
        // undriven. Switching off never creates physics.
        if (HasPhysicsSync(kObject) || CreateObjectPhysics(kObject))
            SetRagdoll(kObject, true);
    } else if (HasPhysicsSync(kObject)) {
        SetRagdoll(kObject, false);
    }
}

void IDestructionPhysics::HitImpulse(CWorldObject& kObject, const Point3& kPoint, float fForce)
{
    ApplyPhysicsHitImpulse(kPoint, kObject, fForce);
}

bool IDestructionPhysics::HasMovingParts(CWorldObject& kObject, int iPercent)
{
    return HasMovingPhysicsParts(kObject, iPercent);
}

void IDestructionPhysics::PushRandomPart(CWorldObject& kObject, const Point3& kPush)
{
    ApplyPhysicsExplosion(kPush, kObject);
}

Point3 IDestructionPhysics::RandomBodyPoint(CWorldObject& kObject)
{
    return GetRandomBodyPartPos(kObject);
}

void IDestructionPhysics::Reset(CWorldObject& kObject)
{
    ResetPhysicsSync(kObject);
}

IDestructionPhysics& IDestructionPhysics::Get()
{
    return s_pBoomPhysics ? *s_pBoomPhysics : BoomDefaultPhysics();
}

void IDestructionPhysics::SetCurrent(IDestructionPhysics* pPhysics)
{
    // Null goes back to the default physics.
    s_pBoomPhysics = pPhysics;
}

CQRandom& BoomRandom()
{
    // The application's generator comes first; the local one serves only when there is no
    // application or it has no generator.
    CQAppServices* pApp = CQAppServices::GetCurrent();
    if (CQRandom* pRandom = pApp ? pApp->GetRandom() : nullptr)
        return *pRandom;
    // Seeded: an unseeded generator answers zeros, which would win every roll.
    static CQMTRandom s_kBoomFallback;
    // The comma expression seeds while this static is initialised, which happens once. Seeding on
    // every call would return the same number each time.
    static const bool s_bSeeded = (s_kBoomFallback.Seed(5489u), true);
    (void)s_bSeeded;
    return s_kBoomFallback;
}

uint32_t BoomNext()
{
    return BoomRandom().Next();
}

void ActivateBoomId(CWorldObject* pOwner, const CQSID& sidId, bool bOn)
{
    // A null owner, a null id and an unknown id are all ignored, so callers can name controllers a
    // part may not have.
    if (!pOwner || sidId.IsNull())
        return;
    if (CWorldObject::CController* pController = pOwner->FindControllerById(sidId))
        pController->SetActive(bOn);
}

// ------------------------------------------------------------- the parts

QCLASS_REGISTER(CBoomObject, CNodeObject)

void CBoomObject::LoadExplosion(CWorldObject* pObject, const Point3& kImpact)
{
    // Makes the parts, launches them, then adds the explosion animation and the ground decal. The
    // object itself is not destroyed here, unlike in Shatter.
    NiAVObject* pNode = pObject ? pObject->GetNode() : nullptr;
    if (!pNode)
        return;
    Vec3 kCentre;
    pObject->GetCenter(kCentre);
    const Point3 E = ScenePoint(kCentre);
    bool bFlying = false;
    Point3 V(0.0f, 0.0f, 0.0f);
    auto* pParams = TMovementParams::DynamicCast(pObject->GetParams(&TMovementParams::s_ClassRecord, false));
    if (pParams && pParams->m_iMovementType == MOVEMENT_FLY) {
        bFlying = true;
        if (auto* pMovement = CMovementController::DynamicCast(pObject->GetMovementController()))
            V = ScenePoint(pMovement->GetVelocity());
    }
    // The geometries first: making a part takes its geometry out of the tree.
    // A model copied from a cached one breaks as a fresh copy of that, posed
    // as the object's is, so the object keeps its own model whole.
    TBoomWalk kWalk;
    TModelData* pModel = pObject->GetModel();
    TModelData* pSource = pModel ? pModel->GetCountingEntry() : nullptr;
    TModelData* pClone = pSource ? pSource->Clone(TModelData::CLONE_FAST) : nullptr;
    NiNode* pCloneRoot = pClone ? pClone->GetRoot() : nullptr;
    if (pCloneRoot) {
        // Order matters: the pose is copied first, then the root's local transform is replaced by
        // the object's world transform, so the clone stands where the object stands without the
        // object's parents above it. Update must follow, because CreatePart reads world bounds and
        // rotations.
        BoomCopyLocalTransforms(pNode, pCloneRoot);
        pCloneRoot->SetRotate(pNode->GetWorldRotate());
        pCloneRoot->SetTranslate(pNode->GetWorldTranslate());
        pCloneRoot->SetScale(std::fabs(pNode->GetWorldScale()));
        pCloneRoot->Update(BoomMapTime(pObject), false);
        if (NiNode* pParent = pCloneRoot->GetParent())
            pParent->UpdateUpward();
        pCloneRoot->CaptureModelBound();
        TraverseScene(pCloneRoot, &BoomCollectGeometry, nullptr, &kWalk);
    } else {
        TraverseScene(pNode, &BoomCollectGeometry, nullptr, &kWalk);
        // Without a clone the parts take geometries from the object's own model. It is then
        // incomplete, so it is flagged to stay out of the cache.
        if (!kWalk.m_vecGeometries.empty() && pModel)
            pModel->m_uFlags |= TModelData::FLAG_NO_CACHE;
    }
    std::vector<CBoomObject*> vecParts;
    for (NiGeometry* pGeometry : kWalk.m_vecGeometries)
        if (CBoomObject* pPart = CreatePart(pGeometry))
            vecParts.push_back(pPart);
    // The clone goes only after every geometry has been offered to CreatePart. Geometries that
    // became parts now hang on their part objects; the pointers left in kWalk should not be used
    // past this point.
    if (pClone) {
        pClone->m_uFlags |= TModelData::FLAG_RELEASED | TModelData::FLAG_NO_CACHE;
        pClone->Clear();
        delete pClone;
    }

    // One roll for the whole object, not one per part.
    const bool bImpactBit = (BoomNext() & 1u) != 0;
    Point3 P = kImpact;
    IDestructionPhysics& kPhysics = IDestructionPhysics::Get();
    for (CBoomObject* pPart : vecParts) {
        if (bFlying) {
            // Passing the centre minus the velocity moves the push point backwards, so the parts
            // fly on in the object's direction of travel. LaunchPart takes only x and y from it.
            // These parts get no physics.
            LaunchPart(pPart, E, E - V);
            continue;
        }
        TFixp xRadius;
        pPart->GetRadius(xRadius);
        // Mass grows with size: radius 50 gives 95. It is set before SetDriven, which may create
        // the physics.
        pPart->SetVar(CQSID("mass", true), fixp(FixpDetail::FromFloat(SceneFloat(xRadius) * 1.9f)));
        kPhysics.SetDriven(*pPart, true);
        if (bImpactBit)
            P.z += 400.0f;
        kPhysics.HitImpulse(*pPart, P, 1000.0f);
        LaunchPart(pPart, E, P);
    }

    TFixp xScale = g_fixpOne;
    pObject->GetFixp(CQSID("explosion_scale", true), xScale);
    CQSID sidExplosion;
    // An object that names no explosion of its own gets the default one.
    if (!pObject->GetSID(CQSID("explosion", true), sidExplosion, false))
        sidExplosion = CQSID("DestructionExplosion", true);
    CGameObject* pExplosion = CGameObject::DynamicCast(SpawnMapAnim(sidExplosion, kCentre));
    if (!pExplosion)
        return;
    if (xScale != g_fixpOne)
        pExplosion->SetScale(xScale);
    pExplosion->ShakeCamera();
    // Flying objects leave no decal on the ground.
    if (bFlying)
        return;
    CQString strDecals;
    BaseMap* pMap = BoomOwnerMap(pObject);
    if (!pMap || !g_Data || !pObject->GetStr(strDecals, CQSID("decals", true)))
        return;
    TDecalDef* pDef = g_Data->PickDecalDef(CQSID(strDecals.GetText(), true), BoomNext());
    if (!pDef)
        return;
    // Constructions pass -1 instead of a size; other objects pass the diameter of their bound, so
    // radius 60 gives 120.
    const float fSize = CastToConstruction(pObject) ? -1.0f : 2.0f * pNode->GetWorldBound().m_fRadius;
    const float afPos[3] = {E.x, E.y, E.z};
    IMapObjectServices::Get().AddDecal(*pMap, pDef, afPos, fSize, 0.0f);
}

CBoomObject* CBoomObject::CreatePart(NiGeometry* pGeometry)
{
    if (!pGeometry)
        return nullptr;
    // The world centre, rotation and scale are read before the local transform is overwritten
    // below, since they cannot be recovered from it afterwards.
    const Point3 W = pGeometry->GetWorldBound().m_kCenter;
    const Matrix3 R = pGeometry->GetWorldRotate();
    const float s = pGeometry->GetWorldScale();
    NiGeometryData* pData = pGeometry->GetModelData();
    const Point3 D = pData ? pData->GetBound().m_kCenter : Point3(0.0f, 0.0f, 0.0f);
    pGeometry->SetRotate(Matrix3::IDENTITY);
    // Shifts the geometry so that its bound centre lies on the part's origin, which makes the part
    // turn about its own middle. With scale 2 and a data centre at x = 10 the shift is -20, and 2
    // * 10 - 20 = 0. The part is spawned at the old world centre and takes the old rotation, so
    // nothing appears to move.
    pGeometry->SetTranslate(D * -s);
    CBoomObject* pPart = SpawnPart(W, CQSID("BoomPart", true));
    if (!pPart)
        return nullptr;
    pGeometry->SetScale(std::fabs(s));
    if (NiAVObject* pSub = pPart->GetNode())
        pSub->SetRotate(R);
    const bool bAttached = pPart->AttachNode(pGeometry);
    // LaunchPart finds the geometry by this name and does nothing to a part without it.
    pGeometry->SetName("Geometry");
    if (bAttached)
        return pPart;
    // A part that could not take its geometry would be an empty object, so it is removed again.
    DestroyMapObject(pPart);
    return nullptr;
}

CBoomObject* CBoomObject::SpawnPart(const Point3& kPosition, const CQSID& sidDefinition)
{
    CBoomObject* pPart =
        DynamicCast(CMapObject::Create(sidDefinition, BoomVec(kPosition), 0, nullptr, "", nullptr, 0));
    if (!pPart)
        return nullptr;
    // Attached inactive to every part. BoomEndPart and the other ways to end a part look it up by
    // id, and without it they would have no effect.
    new KillSelfBehaviour(pPart);
    return pPart;
}

float CBoomObject::PartLaunchSpeed(NiGeometry* pGeometry)
{
    const float R = pGeometry ? pGeometry->GetWorldBound().m_fRadius : 0.0f;
    // Small parts fly faster. Radius 0 gives k = 1.4 and a speed from 1260 up to about 1820;
    // radius 100 gives k = 1 and 900 to 1299.
    const float k = 100.0f / (R + (100.0f - R) / 1.4f);
    const float fM = 400.0f * k;
    // For very large radii 400 * k drops below 1, and a cast to 0 would make the modulo below
    // divide by zero. M = 1 adds nothing to the speed.
    const uint32_t M = fM >= 1.0f && fM < 4294967296.0f ? static_cast<uint32_t>(fM) : 1u;
    const uint32_t N = BoomNext();
    return 900.0f * k + static_cast<float>(N % M);
}

void CBoomObject::LaunchPart(CBoomObject* pPart, const Point3& kCentre, const Point3& kImpact)
{
    NiNode* pRoot = BoomRootOf(pPart);
    NiGeometry* pGeometry = pRoot ? ::DynamicCast<NiGeometry>(pRoot->GetObjectByName("Geometry")) : nullptr;
    if (!pGeometry)
        return;
    const Point3 G = pGeometry->GetWorldBound().m_kCenter;
    Point3 O = kCentre;
    // A zero vector means that no impact point is known; the push then comes from the object's
    // centre.
    if (kImpact != Point3(0.0f, 0.0f, 0.0f)) {
        O.x = kImpact.x;
        O.y = kImpact.y;
    }
    // The push starts 130 units below the centre whatever the impact's height, so parts are thrown
    // upwards as well as outwards.
    O.z = kCentre.z - 130.0f;
    Point3 kVelocity = G - O;
    const float fLength = kVelocity.Length();
    const float fSpeed = PartLaunchSpeed(pGeometry);
    // A geometry exactly at the push point has no direction; its velocity stays zero and a
    // division by zero is avoided.
    if (fLength > 0.0f)
        kVelocity = kVelocity * (fSpeed / fLength);
    new BoomMovementController(pPart, BoomVec(kVelocity), true);
    new RotationBehaviour(pPart, 0.0f, Point3(0.0f, 0.0f, 0.0f));
    (new SinkBehaviour(pPart, 25.0f))->SetActive(false);
    // A delay of 1, 2 or 3 seconds. The callback starts switched off and is switched on by the
    // touch controller below, so the delay runs from contact, not from launch.
    const float fDelay = static_cast<float>(BoomNext() % 3u) + 1.0f;
    (new TimeCallbackBehaviour(pPart, &CBoomObject::OnPartSettled, 0, fDelay))->SetActive(false);
    // Land chance 0 with a null id means that touching land only runs the lists: flight and
    // rotation stop and the settle delay starts. Touching water also ends the part, and may show
    // the splash animation attached below.
    auto* pTouch = new TouchGroundBehaviour(pPart, 0, CQSID(), CQSID("SpawnAnimBehaviour", true));
    pTouch->m_bKillOnLand = false;
    pTouch->m_bKillOnWater = true;
    pTouch->m_bAlwaysTest = true;
    pTouch->m_vecActivate.push_back(CQSID("TimeCallbackBehaviour", true));
    pTouch->m_vecDeactivate.push_back(CQSID("movement", true));
    pTouch->m_vecDeactivate.push_back(CQSID("RotationBehaviour", true));
    new SpawnAnimBehaviour(pPart, CQSID("WaterHit", true));
    // Starts switched off. Either RndActivate sets it off early by chance, or OnPartSettled does
    // after landing.
    new ExplodeBehaviour(pPart, CQSID("SecondaryExplosion", true));
    new RndActivate(pPart, CQSID("ExplodeBehaviour", true));
    new MapBoundsBehaviour(pPart);
}

void CBoomObject::AttachPartTrail(CBoomObject* pPart, const CQSID& sidTrail)
{
    if (!pPart || sidTrail.IsNull())
        return;
    CreateTrailObject(*pPart, sidTrail);
}

void CBoomObject::Shatter(CWorldObject* pObject, const CQSID& sidTrail)
{
    NiNode* pRoot = BoomRootOf(pObject);
    if (pRoot) {
        TBoomWalk kWalk;
        TraverseScene(pRoot, &BoomCollectGeometry, nullptr, &kWalk);
        CQRandom& kRandom = BoomRandom();
        for (NiGeometry* pGeometry : kWalk.m_vecGeometries) {
            // The holder is looked up before CreatePart, which moves the geometry under the new
            // part. Its model is about to lose the geometry and must not be cached.
            if (CWorldObject* pHolder = FindWorldObjectForNode(pGeometry, false))
                if (TModelData* pModel = pHolder->GetModel())
                    pModel->m_uFlags |= TModelData::FLAG_NO_CACHE;
            CBoomObject* pPart = CreatePart(pGeometry);
            if (!pPart)
                continue;
            const Point3 W = pGeometry->GetWorldBound().m_kCenter;
            const bool bMinusX = (BoomNext() & 1u) != 0;
            const float fOffsetX = RandomFloat(kRandom, 50.0f, 80.0f);
            const bool bMinusY = (BoomNext() & 1u) != 0;
            const float fOffsetY = RandomFloat(kRandom, 50.0f, 80.0f);
            // The push point lies 50 to 80 units aside in x and y and 370 below the part, so the
            // flight is mostly upwards. With both offsets at 60 the distance is about 380, and a
            // speed of 1500 gives about 1462 upwards. The 370 also keeps the length used as
            // divisor below from being zero.
            const Point3 T(bMinusX ? W.x - fOffsetX : W.x + fOffsetX, bMinusY ? W.y - fOffsetY : W.y + fOffsetY,
                           W.z - 370.0f);
            Point3 kVelocity = W - T;
            const float fSpeed = 1500.0f + static_cast<float>(BoomNext() % 1000u);
            kVelocity = kVelocity * (fSpeed / kVelocity.Length());
            new BoomMovementController(pPart, BoomVec(kVelocity), false);
            // A life of 2 to 5 whole seconds. These parts have no ground test; they last until
            // this time is up or they leave the map.
            const float fLife = static_cast<float>(BoomNext() & 3u) + 2.0f;
            new LifeTimeBehaviour(pPart, fLife, 100, CQSID());
            new MapBoundsBehaviour(pPart);
            AttachPartTrail(pPart, sidTrail);
        }
    }
    // The object is destroyed even if it yielded no parts, so callers must not use it afterwards.
    if (pObject)
        DestroyMapObject(pObject);
}

void CBoomObject::OnPartSettled(CWorldObject* pPart, uint32_t)
{
    if (!pPart)
        return;
    // Physics lets go first, so that it does not compete with SinkBehaviour for the part's
    // position.
    IDestructionPhysics::Get().SetDriven(*pPart, false);
    TFixp xRadius;
    pPart->GetRadius(xRadius);
    const float r = std::clamp(SceneFloat(xRadius), 45.0f, 170.0f);
    // Larger parts explode more often. Radius 45 or less gives 20, so rolls 0 to 19 explode; 107.5
    // gives 60; 170 or more gives 100, which beats every roll. Otherwise the part sinks.
    const float fThreshold = (r - 45.0f) * 80.0f / 125.0f + 20.0f;
    const float fRoll = static_cast<float>(BoomNext() % 100u);
    ActivateBoomId(pPart, CQSID(fThreshold > fRoll ? "ExplodeBehaviour" : "SinkBehaviour", true), true);
}

// ------------------------------------------------------- part controllers

CBoomBehaviour::CBoomBehaviour(const char* pszId, int iPriority, bool bActive) : m_iPriority(iPriority)
{
    // This id is what ActivateBoomId and the switch lists search for, so renaming it means
    // changing every place that names it.
    m_sidId = CQSID(pszId, true);
    m_uFlags = (bActive ? CONTROLLER_ACTIVE : 0u) | CONTROLLER_PHASE2;
}

void CBoomBehaviour::AttachTo(CWorldObject* pOwner)
{
    // The temporary reference keeps the controller alive while SetOwner runs. After Release only
    // references taken elsewhere hold it, so constructors call this as their last step.
    AddRef();
    SetOwner(pOwner);
    Release();
}

KillSelfBehaviour::KillSelfBehaviour(CWorldObject* pOwner) : CBoomBehaviour("KillSelfBehaviour", 0, false)
{
    AttachTo(pOwner);
}

int KillSelfBehaviour::UpdatePhase2(float)
{
    // The object is ended through the return value, not deleted from inside an update.
    return RESULT_END_OBJECT;
}

TouchGroundBehaviour::TouchGroundBehaviour(CWorldObject* pOwner, uint8_t ucLandChance, const CQSID& sidLand,
                                           const CQSID& sidWater)
    : CBoomBehaviour("TouchGroundBehaviour", 1000, true), m_sidLand(sidLand), m_ucLandChance(ucLandChance),
      m_sidWater(sidWater)
{
    AttachTo(pOwner);
}

int TouchGroundBehaviour::UpdatePhase2(float)
{
    NiNode* pRoot = BoomRootOf(m_pOwner);
    BaseMap* pMap = BoomOwnerMap(m_pOwner);
    if (!pRoot || !pMap)
        return RESULT_NONE;
    const SphereBound& B = pRoot->GetWorldBound();
    const float r = B.m_fRadius;
    if (BoomBadRadius(r)) {
        BoomEndPart(*this, m_pOwner);
        return RESULT_NONE;
    }
    IDestructionPhysics& kPhysics = IDestructionPhysics::Get();
    if (kPhysics.IsDriven(*m_pOwner)) {
        // A driven part counts as coming down once physics reports no moving parts. An undriven
        // one does so when its vertical speed is zero or less, and then keeps that state.
        m_bDescending = !kPhysics.HasMovingParts(*m_pOwner, 0);
    } else if (!m_bDescending) {
        auto* pMovement = CMovementController::DynamicCast(m_pOwner->GetMovementController());
        m_bDescending = !pMovement || SceneFloat(pMovement->GetVelocity().z) <= 0.0f;
    }
    // Skips the wait for descent, so a part still rising can touch as well.
    if (m_bAlwaysTest)
        m_bDescending = true;
    if (!m_bDescending)
        return RESULT_NONE;
    const float x = B.m_kCenter.x, y = B.m_kCenter.y, z = B.m_kCenter.z;
    const float H = SceneFloat(pMap->GetGroundHeightExact(FixpDetail::FromFloat(x), FixpDetail::FromFloat(y))) + 0.01f;
    // Map vertices are 200 units apart and the cast truncates, so x = 450 gives 2.
    const int i = static_cast<int>(x / 200.0f);
    const int j = static_cast<int>(y / 200.0f);
    bool bTouching = false;
    bool bKill = false;
    if (pMap->IsWaterVertex(i, j)) {
        bTouching = z <= pMap->GetVertexWaterLevel(i, j) + r;
        if (bTouching) {
            if (BoomRoll(m_ucWaterChance))
                ActivateBoomId(m_pOwner, m_sidWater, true);
            bKill = m_bKillOnWater;
        }
    } else {
        // Contact is when the bottom of the bounding sphere reaches the ground: with ground at 100
        // and radius 50, at a centre height of 150.01 or less.
        bTouching = z <= H + r;
        if (bTouching) {
            if (BoomRoll(m_ucLandChance))
                ActivateBoomId(m_pOwner, m_sidLand, true);
            bKill = m_bKillOnLand;
        }
    }
    if (!bTouching)
        return RESULT_NONE;
    CWorldObject* pOwner = m_pOwner;
    BoomSwitchList(pOwner, m_vecActivate, true);
    BoomSwitchList(pOwner, m_vecDeactivate, false);
    if (bKill)
        ActivateBoomId(pOwner, CQSID("KillSelfBehaviour", true), true);
    // Contact is handled once. The controller stays off until something switches it on again.
    SetActive(false);
    return RESULT_NONE;
}

MapBoundsBehaviour::MapBoundsBehaviour(CWorldObject* pOwner) : CBoomBehaviour("TouchGroundBehaviour", 0, true)
{
    AttachTo(pOwner);
}

int MapBoundsBehaviour::UpdatePhase2(float)
{
    NiNode* pRoot = BoomRootOf(m_pOwner);
    BaseMap* pMap = BoomOwnerMap(m_pOwner);
    if (!pRoot || !pMap)
        return RESULT_NONE;
    const Point3& c = pRoot->GetWorldBound().m_kCenter;
    const float W = static_cast<float>(pMap->GetCellsX()) * 200.0f;
    const float H = static_cast<float>(pMap->GetCellsY()) * 200.0f;
    // Ends parts above 2000 or within 100 units of a map edge. On a map 50 cells wide, x must stay
    // between 100 and 9900.
    if (c.z > 2000.0f || c.x - 100.0f <= 0.0f || W <= c.x + 100.0f || c.y - 100.0f <= 0.0f || H <= c.y + 100.0f)
        BoomEndPart(*this, m_pOwner);
    return RESULT_NONE;
}

RotationBehaviour::RotationBehaviour(CWorldObject* pOwner, float fSpeed, const Point3& kAxis)
    : CBoomBehaviour("RotationBehaviour", 300, true), m_kAxis(kAxis), m_fSpeed(fSpeed)
{
    // A zero axis asks for a random one. The three draws are unsigned, so no component is
    // negative.
    if (m_kAxis == Point3(0.0f, 0.0f, 0.0f)) {
        const uint32_t a = BoomNext();
        const uint32_t b = BoomNext();
        const uint32_t c = BoomNext();
        m_kAxis = Point3(static_cast<float>(a), static_cast<float>(b), static_cast<float>(c));
    }
    m_kAxis.Unitize();
    if (m_fSpeed == 0.0f) {
        NiNode* pRoot = BoomRootOf(pOwner);
        const float fRadius = pRoot ? pRoot->GetWorldBound().m_fRadius : 0.0f;
        const float fTurn = static_cast<float>(BoomNext() % 200u + 280u);
        // The turning speed is inversely proportional to size: radius 70 gives 4 to about 6.8. A
        // zero radius gives no rotation rather than a division by zero.
        m_fSpeed = fRadius > 0.0f ? fTurn / fRadius : 0.0f;
    }
    AttachTo(pOwner);
}

int RotationBehaviour::UpdatePhase2(float fTime)
{
    if (!m_pOwner || IDestructionPhysics::Get().IsDriven(*m_pOwner))
        return RESULT_NONE;
    // A negative time means no update has been seen yet. The first one only records the time,
    // otherwise the first step would span the whole clock.
    if (m_fLastTime < 0.0f) {
        m_fLastTime = fTime;
        return RESULT_NONE;
    }
    NiNode* pRoot = BoomRootOf(m_pOwner);
    if (!pRoot || fTime == m_fLastTime)
        return RESULT_NONE;
    const float fAngle = (fTime - m_fLastTime) * m_fSpeed;
    m_fLastTime = fTime;
    Matrix3 kTurn;
    kTurn.MakeRotation(fAngle, m_kAxis);
    pRoot->SetRotate(kTurn * pRoot->GetWorldRotate());
    pRoot->Update(fTime, false);
    return RESULT_BUSY;
}

LifeTimeBehaviour::LifeTimeBehaviour(CWorldObject* pOwner, float fDuration, uint8_t ucChance, const CQSID& sidId)
    : CBoomBehaviour("LifeTimeBehaviour", 1000, true), m_sidId(sidId), m_ucChance(ucChance)
{
    m_fEndTime = BoomMapTime(pOwner) + fDuration;
    AttachTo(pOwner);
}

int LifeTimeBehaviour::UpdatePhase2(float fTime)
{
    // An end time of 0 switches the expiry off.
    if (m_fEndTime == 0.0f || m_fEndTime > fTime)
        return RESULT_NONE;
    CWorldObject* pOwner = m_pOwner;
    SetActive(false);
    if (BoomRoll(m_ucChance))
        ActivateBoomId(pOwner, m_sidId, true);
    BoomSwitchList(pOwner, m_vecActivate, true);
    BoomSwitchList(pOwner, m_vecDeactivate, false);
    if (m_bKillAtEnd)
        ActivateBoomId(pOwner, CQSID("KillSelfBehaviour", true), true);
    return RESULT_NONE;
}

TimeCallbackBehaviour::TimeCallbackBehaviour(CWorldObject* pOwner, TCallback pfnCallback, uint32_t uUser,
                                             float fDelay)
    : CBoomBehaviour("TimeCallbackBehaviour", 1000, true), m_uUser(uUser), m_fDelay(fDelay),
      m_pfnCallback(pfnCallback)
{
    AttachTo(pOwner);
}

int TimeCallbackBehaviour::UpdatePhase2(float fTime)
{
    // The delay is counted from the first update that finds the time unset, not from construction,
    // so it does not run while the controller is inactive.
    if (m_fFireTime < 0.0f)
        m_fFireTime = fTime + m_fDelay;
    if (m_fFireTime <= fTime) {
        // Switched off before the call, so the callback runs once.
        SetActive(false);
        if (m_pfnCallback)
            m_pfnCallback(m_pOwner, m_uUser);
    }
    return RESULT_NONE;
}

SpawnAnimBehaviour::SpawnAnimBehaviour(CWorldObject* pOwner, const CQSID& sidAnim)
    : CBoomBehaviour("SpawnAnimBehaviour", 500, false), m_sidAnim(sidAnim)
{
    AttachTo(pOwner);
}

int SpawnAnimBehaviour::UpdatePhase2(float)
{
    // One activation shows one animation, placed at the centre of the part's bound.
    SetActive(false);
    if (NiNode* pRoot = BoomRootOf(m_pOwner))
        BoomSpawnAnim(m_pOwner, m_sidAnim, pRoot->GetWorldBound().m_kCenter);
    return RESULT_NONE;
}

ExplodeBehaviour::ExplodeBehaviour(CWorldObject* pOwner, const CQSID& sidAnim)
    : CBoomBehaviour("ExplodeBehaviour", 500, false), m_sidAnim(sidAnim)
{
    // Each part draws its own gap, so parts waiting together do not all go off at once.
    m_fMinGap = RandomFloat(BoomRandom(), 0.5f, 2.0f);
    AttachTo(pOwner);
}

int ExplodeBehaviour::UpdatePhase2(float fTime)
{
    // The time of the last explosion is shared by all parts. If it was 10.0 and this gap is 1.2,
    // the controller stays active and tries again until 11.2.
    if (fTime - GetLastSecondaryExplosionTime() < m_fMinGap)
        return RESULT_NONE;
    SetActive(false);
    SetLastSecondaryExplosionTime(fTime);
    if (NiNode* pRoot = BoomRootOf(m_pOwner))
        BoomSpawnAnim(m_pOwner, m_sidAnim, pRoot->GetWorldBound().m_kCenter);
    ActivateBoomId(m_pOwner, CQSID("KillSelfBehaviour", true), true);
    return RESULT_NONE;
}

RndActivate::RndActivate(CWorldObject* pOwner, const CQSID& sidId)
    : CBoomBehaviour("RndActivate", 1000, true), m_sidId(sidId)
{
    AttachTo(pOwner);
}

int RndActivate::UpdatePhase2(float)
{
    // Zero rolls left ends the attempts. A positive count drops by one per update, and a negative
    // one never runs out, so rolling goes on until it wins.
    if (m_iRolls == 0) {
        SetActive(false);
        return RESULT_NONE;
    }
    if (m_iRolls > 0)
        --m_iRolls;
    if (BoomRoll(m_ucChance)) {
        ActivateBoomId(m_pOwner, m_sidId, true);
        SetActive(false);
    }
    return RESULT_NONE;
}

SinkBehaviour::SinkBehaviour(CWorldObject* pOwner, float fSpeed)
    : CBoomBehaviour("SinkBehaviour", 300, false), m_fSpeed(fSpeed)
{
    AttachTo(pOwner);
}

int SinkBehaviour::UpdatePhase2(float fTime)
{
    if (!m_pOwner)
        return RESULT_NONE;
    IDestructionPhysics& kPhysics = IDestructionPhysics::Get();
    if (kPhysics.IsDriven(*m_pOwner))
        kPhysics.SetDriven(*m_pOwner, false);
    if (m_fLastTime < 0.0f || fTime == m_fLastTime) {
        m_fLastTime = fTime;
        return RESULT_NONE;
    }
    const float dt = fTime - m_fLastTime;
    m_fLastTime = fTime;
    NiNode* pRoot = BoomRootOf(m_pOwner);
    TFixp xRadius;
    m_pOwner->GetRadius(xRadius);
    const float r = SceneFloat(xRadius);
    if (pRoot) {
        const Point3 t = pRoot->GetWorldTranslate();
        // Sinks only while the height lies above -r and at most at 2r. With radius 50 that is from
        // 100 down to -50, at most 6 seconds at 25 units per second. A part outside that range, or
        // with a bad radius, is ended at once.
        if (r > 0.0f && r < 1000.0f && -r < t.z && t.z <= 2.0f * r) {
            pRoot->SetTranslate(Point3(t.x, t.y, t.z - m_fSpeed * dt));
            pRoot->Update(fTime, false);
            return RESULT_BUSY;
        }
    }
    BoomEndPart(*this, m_pOwner);
    return RESULT_NONE;
}

BoomMovementController::BoomMovementController(CWorldObject* pOwner, const Vec3& kVelocity, bool bLowGravity)
{
    // Set before SetOwner, so the variable is already there when the controller is attached.
    if (pOwner)
        pOwner->SetVar(CQSID("movable", true), int_(1));
    AddRef();
    SetOwner(pOwner);
    if (bLowGravity && GetMovementParams())
        GetMovementParams()->m_xGravity = FixpFromInt(700);
    for (int iKind : {7, 5, 6})
        if (CMovementBehavior* pBehavior = GetBehavior(iKind, false))
            pBehavior->SetActive(true);
    // The velocity comes last, once the owner, the gravity and the behaviours are in place.
    SetVelocity(kVelocity);
    Release();
}

int BoomMovementController::UpdatePhase2(float fTime)
{
    // The size test applies only to undriven parts; a driven one goes straight to the base
    // movement update.
    if (m_pOwner && !IDestructionPhysics::Get().IsDriven(*m_pOwner)) {
        NiNode* pRoot = BoomRootOf(m_pOwner);
        if (!pRoot || BoomBadRadius(pRoot->GetWorldBound().m_fRadius)) {
            BoomEndPart(*this, m_pOwner);
            return RESULT_NONE;
        }
    }
    return CMovementController::UpdatePhase2(fTime);
}
