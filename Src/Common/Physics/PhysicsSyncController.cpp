/*
 * Keeps a world object's scene nodes and its physics bodies in step, with the controller's state
 * deciding which side leads: animated nodes pose the bodies, ragdoll bodies move the nodes, and a
 * vehicle is synchronised in both update phases. Setting an owner builds a mapper that links nodes
 * to bodies, and each state change then selects the update phases the owner has to run. The free
 * functions look the controller up on an object to create it, switch it, push its bodies or query
 * them. The controller owns the mapper and deletes it on release or model change, so a link
 * reference must not be kept across either.
 */
#include "Src/Common/Physics/PhysicsSyncController.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Src/Common/Animation/CAnimationController.h"
#include "Src/Common/Animation/CNiOrientationController.h"
#include "Src/Common/Controllers/ControllerRegistry.h"
#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/CMapObjIterator.h"
#include "Src/Common/Physics/PhysicsFrames.h"
#include "Src/Common/Physics/PhysicsInstance.h"
#include "Src/Common/Physics/PhysicsModel.h"
#include "Src/Common/Physics/PhysicsRuntime.h"
#include "Src/Common/World/MapObject.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/animation/NiCharacterAnimator.h"
#include "library/foundation/CQAppServices.h"
#include "library/foundation/CQDeterministic.h"
#include "library/foundation/CQRandom.h"
#include "library/foundation/CQVarObject.h"
#include "platform/physics/PhysicsSdk.h"

namespace
{
const char* const s_apszBones[7] = {
    "Bip01 Pelvis", "Bip01 Spine", "Bip01 R Thigh", "Bip01 L Thigh", "Bip01 Head", "Bip01 L UpperArm",
    "Bip01 R UpperArm",
};

// The application's generator; a generator of our own when no application
// gives one.
CQRandom& AppRandom()
{
    CQAppServices* pApp = CQAppServices::GetCurrent();
    if (CQRandom* pRandom = pApp ? pApp->GetRandom() : nullptr)
        return *pRandom;
    // Static, so later calls continue one random sequence instead of starting it again.
    static CQMTRandom s_kFallback;
    return s_kFallback;
}

NiNode* OwnerRoot(CWorldObject* pOwner)
{
    TModelData* pModel = pOwner ? pOwner->GetModel() : nullptr;
    return pModel ? pModel->GetRoot() : nullptr;
}

BaseMap* OwnerMap(CWorldObject* pOwner)
{
    CMapObject* pObject = CMapObject::DynamicCast(pOwner);
    return pObject ? pObject->GetMap() : nullptr;
}

// Gives 0 for an owner that is not a map object or is on no map, so callers need no check of their
// own.
float MapTime(CWorldObject* pOwner)
{
    BaseMap* pMap = OwnerMap(pOwner);
    return pMap ? pMap->GetTime() : 0.0f;
}

// The subtree is updated first, because the parent chain and the model bound are then worked out
// from its new transforms.
void RefreshRoot(NiAVObject& kRoot, float fTime)
{
    kRoot.UpdateDownward(fTime, false);
    if (NiNode* pParent = kRoot.GetParent())
        pParent->UpdateUpward();
    kRoot.CaptureModelBound();
}

// The cast relies on the lookup by class record, which yields a controller of this class or null.
CPhysicsSyncController* FindSync(CWorldObject& kObject)
{
    return static_cast<CPhysicsSyncController*>(kObject.FindController(&CPhysicsSyncController::s_ClassRecord));
}

bool HasName(NiAVObject* pNode, const char* pszName)
{
    const char* pszNode = pNode ? pNode->GetName() : nullptr;
    return pszNode && strcmp(pszNode, pszName) == 0;
}

// The link whose node is bone k of the table, else link j.
TPhysicsLink& PickLink(std::vector<TPhysicsLink, CQSTLAllocator<TPhysicsLink>>& kLinks, uint32_t k, uint32_t j)
{
    // The first link with the bone's name wins. The fallback indexes directly, so the list must
    // not be empty and j must be below its size; the callers return early on an empty list.
    for (TPhysicsLink& kLink : kLinks)
        if (HasName(kLink.m_pNode, s_apszBones[k]))
            return kLink;
    return kLinks[j];
}

void MarkForSelectiveUpdate(NiAVObject& kNode)
{
    bool bSelective = true;
    bool bRigid = true;
    kNode.SetSelectiveUpdateFlags(bSelective, true, bRigid);
}
} // namespace

// The model may be null, in which case Start asks the owner for one. The controller never deletes
// the model.
CPhysicsSyncController::CPhysicsSyncController(CPhysicsModel* pModel) : m_pModel(pModel)
{
    m_uFlags = CONTROLLER_ACTIVE;
    static const CQSID s_sidId("physics_sync", true);
    m_sidId = s_sidId;
}

CPhysicsSyncController::~CPhysicsSyncController()
{
    // The qualified name makes the call plain: virtual dispatch no longer reaches a derived class
    // inside a destructor.
    CPhysicsSyncController::ReleaseSync();
}

// Derives the phase flags from the state, so it has to run after each change of the state or the
// mapper. Without a mapper no bits are set and the owner runs no phase for this controller.
void CPhysicsSyncController::RefreshPhaseBits()
{
    uint32_t uBits = 0;
    if (m_pMapper)
    {
        if (m_iState == STATE_RAGDOLL)
            uBits = CONTROLLER_PHASE1 | CONTROLLER_POST_UPDATE;
        else if (m_iState == STATE_ANIMATED)
            uBits = CONTROLLER_PHASE3;
        else if (m_iState == STATE_VEHICLE)
            uBits = CONTROLLER_PHASE1 | CONTROLLER_PHASE3 | CONTROLLER_POST_UPDATE;
    }
    // With unchanged bits the owner is spared the recomputation. This is the usual outcome of the
    // second call when Start has already gone through SetState for a vehicle.
    if ((m_uFlags & CONTROLLER_PHASES) == uBits)
        return;
    m_uFlags = (m_uFlags & ~CONTROLLER_PHASES) | uBits;
    if (m_pOwner)
        m_pOwner->RecomputePhaseBits(nullptr);
}

void CPhysicsSyncController::SetPhysicsDriven(bool bOn)
{
    if (!m_pOwner)
        return;
    const uint32_t uWord = m_pOwner->GetStateWord();
    m_pOwner->SetStateWord(bOn ? uWord | OWNER_PHYSICS_DRIVEN : uWord & ~OWNER_PHYSICS_DRIVEN);
}

void CPhysicsSyncController::SetOwner(CWorldObject* pOwner)
{
    // Leaving its owner, the controller gives the bodies back at once.
    if (!pOwner && m_pOwner)
        ReleaseSync();
    // The base class stores the owner first, since Start and CheckInertia both work on m_pOwner.
    CController::SetOwner(pOwner);
    if (!pOwner)
        return;
    Start();
    // Tested after Start, because Start may just have found a model. Only objects without one fall
    // back to the inertia setting.
    if (!m_pModel)
        CheckInertia();
}

// Builds the mapper and leaves the controller animated, or in the vehicle state for a vehicle
// model. Without a model or its holder it stops early, and the controller stays without a mapper,
// where only the mode has an effect.
void CPhysicsSyncController::Start()
{
    if (!m_pOwner)
        return;
    if (!m_pModel)
        m_pModel = GetPhysicsModel(*m_pOwner);
    if (!m_pModel || !m_pModel->m_pHolder)
        return;
    // Start can run again on the same owner, so an earlier mapper is dropped before the new one is
    // made.
    delete m_pMapper;
    m_pMapper = new CPhysicsGraphicsMapper(m_pOwner);
    PhysicsInstance* pInstance = CreatePhysicsInstance(OwnerRoot(m_pOwner), *m_pModel->m_pHolder, GetPhysicsScene());
    if (pInstance && m_pModel->m_ucVehicle)
        BuildPhysicsVehicle(*pInstance);
    m_pMapper->Init(pInstance);
    // Captured at once, so that a rest pose exists before any ragdoll has begun; the bodies are
    // then placed on the nodes as they stand now.
    m_pMapper->CaptureRestPose();
    m_pMapper->PoseBodiesFromNodes();
    // Set directly, because SetState would also put the owner on the ground and restart its
    // animation sequence. The vehicle goes through SetState, which frees its bodies from kinematic
    // control and samples them.
    m_iState = STATE_ANIMATED;
    if (m_pModel->m_ucVehicle)
        SetState(STATE_VEHICLE);
    RefreshPhaseBits();
}

// For an object without a physics model: its root is marked for selective updates, and an inertia
// entry turns on mode 1, which sets the owner's physics-driven bit.
void CPhysicsSyncController::CheckInertia()
{
    if (!m_pOwner)
        return;
    if (NiNode* pRoot = OwnerRoot(m_pOwner))
        MarkForSelectiveUpdate(*pRoot);
    CQSID sidInertia;
    static const CQSID s_sidInertia("inertia", true);
    if (m_pOwner->GetSID(s_sidInertia, sidInertia, false))
        SetMode(1);
}

// Swapping the model discards the mapper and resets mode and state, but builds nothing; a new
// mapper comes only from Start.
void CPhysicsSyncController::SetModel(CPhysicsModel* pModel)
{
    m_pModel = pModel;
    delete m_pMapper;
    m_pMapper = nullptr;
    m_iMode = 0;
    m_iState = STATE_NONE;
    RefreshPhaseBits();
}

void CPhysicsSyncController::ReleaseSync()
{
    if (m_pMapper)
    {
        // The marks sit on the scene nodes, which can outlive the mapper. They are cleared first
        // because the links that lead to the nodes go away with it.
        for (TPhysicsLink& kLink : m_pMapper->GetLinks())
            ClearPhysicsSyncMark(kLink.m_pNode);
        delete m_pMapper;
        m_pMapper = nullptr;
    }
    SetModel(nullptr);
}

void CPhysicsSyncController::SetMode(int32_t iMode)
{
    m_iMode = iMode;
    // Mode and state share the one owner bit, so it stays on if either needs it: leaving mode 1
    // during a ragdoll does not clear it.
    SetPhysicsDriven(iMode == 1 || m_iState == STATE_RAGDOLL);
}

// Hangs randomly chosen debris models on the owner's bones as the ragdoll starts. The mapper must
// exist, which SetState has checked before it calls this.
void CPhysicsSyncController::AttachDebris()
{
    CWorldObject* pOwner = m_pOwner;
    CQVarObject* pVars = pOwner ? pOwner->GetDefinitionVars() : nullptr;
    CQVarObjectPtr spBlock = pVars ? pVars->GetChild(CQSID("physics", true), false) : CQVarObjectPtr();
    if (!spBlock.Get())
        return;
    std::vector<CQString> aNames;
    // The keys run attach_destr_node_01, attach_destr_node_02 and so on, and reading ends at the
    // first missing number: with 01, 02 and 04 defined, only two names are used.
    for (int i = 1;; ++i)
    {
        char acKey[32];
        std::snprintf(acKey, sizeof(acKey), "attach_destr_node_%.2d", i);
        CQString strName;
        if (!spBlock.Get()->GetStr(strName, CQSID(acKey, true)))
            break;
        aNames.push_back(strName);
    }
    const int iChance = spBlock.Get()->GetIntDefault(CQSID("attach_destr_perc", true), 0);
    if (aNames.empty() || iChance <= 0 || !g_Data)
        return;
    const float fTime = MapTime(pOwner);
    CQRandom& kRandom = AppRandom();
    for (TPhysicsLink& kLink : m_pMapper->GetLinks())
    {
        NiNode* pNode = ::DynamicCast<NiNode>(kLink.m_pNode);
        if (!pNode)
            continue;
        // Each bone rolls for itself, from 0 to 100. With a chance of 30 the rolls 0 to 29 attach
        // something and 30 or more leave the bone bare.
        const uint32_t uRoll = kRandom.Next() % 101;
        if (uRoll >= static_cast<uint32_t>(iChance))
            continue;
        // A single name needs no draw, so the shared generator advances only when there is a real
        // choice.
        const size_t uPick = aNames.size() == 1 ? 0 : kRandom.Next() % aNames.size();
        TModelData* pFile = g_Data->GetModel(aNames[uPick].GetText());
        TModelData* pClone = pFile ? pFile->Clone(TModelData::CLONE_FAST) : nullptr;
        if (!pClone)
            continue;
        pClone->m_uFlags |= TModelData::FLAG_NO_CACHE;
        // This reference keeps the root alive when the clone's own pointer is cleared further
        // down.
        RefPtr<NiNode> spRoot = pClone->GetRoot();
        if (spRoot)
        {
            CNiOrientationController* pOrientation = new CNiOrientationController;
            pOrientation->SetTarget(spRoot);
            AttachPhysicsDebris(spRoot, *pOwner, fTime, *pNode);
        }
        // The debris belongs to the bone now, not to the returned clone.
        pClone->m_spRoot = nullptr;
        g_Data->ReleaseModel(pClone);
    }
}

// Switches the bodies between following the animation and moving freely, then brings pose, owner
// flag and animation into line. Without a mapper it does nothing and the state stays as it was,
// which is why SetRagdoll compares the state afterwards.
void CPhysicsSyncController::SetState(int32_t iState)
{
    if (!m_pMapper)
        return;
    m_iState = iState;
    RefreshPhaseBits();
    CWorldObject* pOwner = m_pOwner;
    const float fTime = MapTime(pOwner);
    for (TPhysicsLink& kLink : m_pMapper->GetLinks())
    {
        PhysicsActor* pActor = kLink.m_kSample.m_pActor;
        if (!pActor)
            continue;
        if (iState == STATE_ANIMATED)
        {
            // A kinematic body is moved by the poses it is given and not by forces, as the
            // animated state needs.
            pActor->RaiseBodyFlag(PHYS_BODY_KINEMATIC);
        }
        else if (iState == STATE_RAGDOLL || iState == STATE_VEHICLE)
        {
            // The flag goes first, so the simulation can move the body; the sample then gives the
            // link a starting point stamped with the current map time.
            pActor->ClearBodyFlag(PHYS_BODY_KINEMATIC);
            SamplePhysicsBody(kLink.m_kSample, fTime);
        }
    }
    if (iState == STATE_RAGDOLL && pOwner)
        AttachDebris();
    SetPhysicsDriven(iState == STATE_RAGDOLL || m_iMode == 1);
    if (iState == STATE_RAGDOLL)
    {
        // Taken before physics has moved the nodes in this ragdoll, so a later return to the
        // animated state has the pose from its start to go back to.
        m_pMapper->CaptureRestPose();
    }
    else if (iState == STATE_ANIMATED)
    {
        CMapObject* pObject = CMapObject::DynamicCast(pOwner);
        BaseMap* pMap = pObject ? pObject->GetMap() : nullptr;
        if (pObject && pMap)
        {
            Vec3 kPos;
            pObject->GetPos(kPos);
            TFixp xOffset;
            pObject->GetZOffset(xOffset);
            // The body may have ended up elsewhere, so the height is rebuilt from the ground under
            // the owner: ground at 12 and an offset of 0.5 give 12.5.
            kPos.z = xOffset + pMap->GetGroundHeightExact(kPos.x, kPos.y);
            pObject->SetPos(kPos);
        }
        // The order matters: the nodes get their rest pose back first, and the bodies are then
        // posed from those nodes. The other way round, the bodies would keep the ragdoll's pose.
        m_pMapper->RestoreRestPose();
        m_pMapper->PoseBodiesFromNodes();
    }
    NiCharacterAnimator* pAnimator = GetAnimationSet(pOwner);
    if (iState == STATE_RAGDOLL && pAnimator)
    {
        SetActiveSequence(-2, pAnimator);
        pAnimator->Reset();
    }
    else if (iState == STATE_ANIMATED && pAnimator && pOwner->GetAnimationController())
    {
        // The animation controller still knows which sequence it is on, so the animator resumes
        // that one after the ragdoll had switched it away.
        CAnimationController* pAnimation = CAnimationController::DynamicCast(pOwner->GetAnimationController());
        if (pAnimation)
            SetActiveSequence(pAnimation->GetCurrentSequenceId(), pAnimator);
    }
}

// Brings physics results into the nodes. The root is refreshed only when the mapper reports a
// change, and the return value passes that on as 1 or 0.
int CPhysicsSyncController::UpdatePhase1(float fTime)
{
    bool bResult = false;
    if (m_pMapper && m_iState == STATE_RAGDOLL)
        bResult = m_pMapper->UpdateNodesFromPhysics(0.0f);
    else if (m_pMapper && m_iState == STATE_VEHICLE)
        bResult = m_pMapper->SyncVehicle(true);
    if (bResult)
        if (NiNode* pRoot = OwnerRoot(m_pOwner))
            RefreshRoot(*pRoot, fTime);
    return bResult ? 1 : 0;
}

// While animated, the nodes lead and the bodies are posed from them on each call. A ragdoll
// returns 0 here, since its bodies lead.
int CPhysicsSyncController::UpdatePhase3(float)
{
    if (!m_pMapper)
        return 0;
    if (m_iState == STATE_ANIMATED)
    {
        m_pMapper->PoseBodiesFromNodes();
        return 1;
    }
    if (m_iState == STATE_VEHICLE)
    {
        m_pMapper->SyncVehicle(false);
        return 1;
    }
    return 0;
}

// Gives a ragdoll a second node update, with the real time where phase 1 passes 0. It is skipped
// in the deterministic state, in keeping with physics being cosmetic.
void CPhysicsSyncController::PostUpdate(float fTime)
{
    if (CQDeterministic::IsDeterministicState())
        return;
    if (m_pMapper && m_iState == STATE_RAGDOLL && !m_pMapper->GetLinks().empty())
        m_pMapper->UpdateNodesFromPhysics(fTime);
}

bool CPhysicsSyncController::OnModelChanged(TModelData*, CQObject*)
{
    if (!HasPhysicsScene())
        return false;
    CWorldObject* pOwner = m_pOwner;
    // Releasing also clears the model pointer, so the Start inside SetOwner asks the owner for its
    // physics model again instead of reusing the old one.
    ReleaseSync();
    SetOwner(pOwner);
    return true;
}

// ------------------------------------------------------------ free functions

bool CreateObjectPhysics(CWorldObject& kObject)
{
    if (!HasPhysicsScene())
        return false;
    // Map start and model set-up both ask: one controller is enough.
    if (HasPhysicsSync(kObject))
        return true;
    // Either a physics model or an inertia entry is enough to earn a controller; an object with
    // neither gets none.
    CPhysicsModel* pModel = GetPhysicsModel(kObject);
    CQSID sidInertia;
    if (!pModel && !kObject.GetSID(CQSID("inertia", true), sidInertia, false))
        return false;
    CPhysicsSyncController* pController = new CPhysicsSyncController(pModel);
    // The temporary reference keeps the new controller alive while the owner takes it over. After
    // Release the pointer is not used again.
    pController->AddRef();
    pController->SetOwner(&kObject);
    pController->Release();
    return true;
}

bool SetRagdoll(CWorldObject& kObject, bool bOn)
{
    // The silent bit is set before any lookup, so it stays set even if no ragdoll can be made.
    if (bOn)
        kObject.SetStateWord(kObject.GetStateWord() | CMapObject::STATE_SILENT);
    CPhysicsSyncController* pController = FindSync(kObject);
    if (!pController)
    {
        if (!bOn)
            return false;
        pController = new CPhysicsSyncController(nullptr);
        pController->AddRef();
        pController->SetOwner(&kObject);
        pController->Release();
        // Looked up again because the local reference is gone; only a controller that the object
        // really holds may be used from here on.
        pController = FindSync(kObject);
        if (!pController)
            return false;
    }
    const int32_t iTarget = bOn ? CPhysicsSyncController::STATE_RAGDOLL : CPhysicsSyncController::STATE_ANIMATED;
    // With a mapper the target is a state, without one the same number is kept as the mode. Asking
    // for what is already set returns true in the first case and false in the second.
    if (pController->GetMapper())
    {
        if (pController->GetState() == iTarget)
            return true;
        pController->SetState(iTarget);
        return pController->GetState() == iTarget;
    }
    if (pController->GetMode() == iTarget)
        return false;
    pController->SetMode(iTarget);
    return pController->GetMode() == iTarget;
}

bool HasPhysicsSync(CWorldObject& kObject)
{
    return FindSync(kObject) != nullptr;
}

// Tells whether enough of the object's bodies are awake. A percent of 0 asks for at least one.
bool HasMovingPhysicsParts(CWorldObject& kObject, int iPercent)
{
    CPhysicsSyncController* pController = FindSync(kObject);
    if (!pController)
        return false;
    CPhysicsGraphicsMapper* pMapper = pController->GetMapper();
    // Without bodies nothing moves, whatever the percent.
    if (!pMapper || pMapper->GetLinks().empty())
        return false;
    int n = 0;
    for (TPhysicsLink& kLink : pMapper->GetLinks())
        if (kLink.m_kSample.m_pActor && !kLink.m_kSample.m_pActor->IsSleeping())
            ++n;
    if (iPercent == 0)
        return n > 0;
    const int iCount = static_cast<int>(pMapper->GetLinks().size());
    // The share is rounded down: 7 links at 50 percent need 3 awake bodies. Links without an actor
    // count in the total but never as awake. The 64-bit product keeps large counts from
    // overflowing.
    return n >= static_cast<int>(static_cast<int64_t>(iCount) * iPercent / 100);
}

// Pushes one random body of a ragdoll, preferably one of the named bones. In other states it does
// nothing.
void ApplyPhysicsExplosion(const Point3& kForce, CWorldObject& kObject)
{
    CPhysicsSyncController* pController = FindSync(kObject);
    CPhysicsGraphicsMapper* pMapper = pController ? pController->GetMapper() : nullptr;
    if (!pMapper || pController->GetState() != CPhysicsSyncController::STATE_RAGDOLL || pMapper->GetLinks().empty())
        return;
    auto& kLinks = pMapper->GetLinks();
    Point3 f = GameToPhysicsPoint(kForce);
    const float L = f.Length();
    CQRandom& kRandom = AppRandom();
    const uint32_t k = RandomRange(6, kRandom, 0);
    const uint32_t j = RandomRange(static_cast<uint32_t>(kLinks.size() - 1), kRandom, 0);
    PhysicsActor* pBody = PickLink(kLinks, k, j).m_kSample.m_pActor;
    if (!pBody)
        return;
    const float m = std::clamp(pBody->GetMass(), 15.0f, 20.0f);
    // The force is scaled by its own length, so the impulse grows with the square of it. A length
    // of 2 on a body of mass 10, raised to 15, gives a factor of 15 and an impulse of length 30.
    f = f * (m * L * 0.5f);
    pBody->AddForce(ToPhysVec(f), PHYS_IMPULSE);
}

void ApplyPhysicsHitImpulse(const Point3& kHitPoint, CWorldObject& kObject, float fStrength)
{
    CPhysicsSyncController* pController = FindSync(kObject);
    CPhysicsGraphicsMapper* pMapper = pController ? pController->GetMapper() : nullptr;
    if (!pMapper || pMapper->GetLinks().empty())
        return;
    auto& kLinks = pMapper->GetLinks();
    const Point3 p = GameToPhysicsPoint(kHitPoint);
    CQMTRandom kRandom;
    // Seeding with the object's handle makes each hit on the same object choose the same body, as
    // long as its links stay the same. The shared generator is left untouched.
    kRandom.Seed(kObject.GetObjectHandle());
    const uint32_t k = kRandom.Next() % 7;
    const uint32_t j = kLinks.size() == 1 ? 0 : kRandom.Next() % static_cast<uint32_t>(kLinks.size());
    PhysicsActor* pBody = PickLink(kLinks, k, j).m_kSample.m_pActor;
    if (!pBody || pController->GetState() != CPhysicsSyncController::STATE_RAGDOLL)
        return;
    const float fCount = static_cast<float>(kLinks.size());
    const float fNow = MapTime(&kObject);
    for (TPhysicsLink& kLink : kLinks)
    {
        if (kLink.m_kSample.m_pActor != pBody)
            continue;
        Point3 d = FromPhysVec(pBody->GetGlobalPose().p) - p;
        const float fLength = d.Length();
        // A hit exactly at the body's origin has no direction; the vector stays zero and the
        // division is avoided.
        if (fLength != 0.0f)
            d = d * (1.0f / fLength);
        d = d * (fStrength / 100.0f);
        // Physics y is the vertical axis, and this multiplies it by 2.3. With strength 50, 10
        // links and direction (0.6, 0.8, 0), the impulse goes from (0.3, 0.4, 0) to (0.3, 0.92, 0)
        // and ends as (3, 9.2, 0).
        d.y = d.y + 1.3f * d.y;
        d = d * fCount;
        // Limits repeated hits. Once more than 1 has passed on the map clock, the impulse is
        // applied and remembered; before that, a further one is applied only if its sum with the
        // remembered one is at most 10 long. Those further impulses are not remembered, so each is
        // measured against the first.
        if (kLink.m_fLastImpulseTime + 1.0f < fNow)
        {
            kLink.m_kLastImpulse = d;
            kLink.m_fLastImpulseTime = fNow;
            pBody->AddForce(ToPhysVec(d), PHYS_IMPULSE);
        }
        else if ((kLink.m_kLastImpulse + d).Length() <= 10.0f)
        {
            pBody->AddForce(ToPhysVec(d), PHYS_IMPULSE);
        }
    }
}

// Releases only the physics instance; the controller and its mapper stay on the object.
void ResetPhysicsSync(CWorldObject& kObject)
{
    CPhysicsSyncController* pController = FindSync(kObject);
    if (pController && pController->GetMapper())
        pController->GetMapper()->ReleaseInstance();
}

Point3 GetRandomBodyPartPos(CWorldObject& kObject)
{
    CPhysicsSyncController* pController = FindSync(kObject);
    CPhysicsGraphicsMapper* pMapper = pController ? pController->GetMapper() : nullptr;
    // Without linked bodies the object's own position is the answer, converted from fixed point
    // and not dropped to the terrain.
    if (!pMapper || pMapper->GetLinks().empty())
    {
        Vec3 kPos;
        kObject.GetPos(kPos);
        return Point3(FixpDetail::ToFloat(kPos.x), FixpDetail::ToFloat(kPos.y), FixpDetail::ToFloat(kPos.z));
    }
    auto& kLinks = pMapper->GetLinks();
    CQRandom& kRandom = AppRandom();
    const uint32_t k = kRandom.Next() % 7;
    const uint32_t j = kLinks.size() == 1 ? 0 : kRandom.Next() % static_cast<uint32_t>(kLinks.size());
    Point3 kResult = PickLink(kLinks, k, j).m_pNode->GetWorldTranslate();
    // On a map the height of the body part is replaced by the terrain height below it, so the
    // result is a point on the ground.
    if (BaseMap* pMap = OwnerMap(&kObject))
        kResult.z = pMap->GetTerrainHeight(kResult.x, kResult.y);
    return kResult;
}

void AttachPhysicsDebris(NiNode* pRoot, CWorldObject& kOwner, float fTime, NiNode& kNode)
{
    if (!pRoot)
        return;
    TModelData* pModel = kOwner.GetModel();
    if (pModel)
        pModel->m_uFlags |= TModelData::FLAG_PARTICLES;
    // Attached before the loop, which climbs the parent chain from the debris through this bone.
    kNode.AttachChild(pRoot);
    pRoot->SetName("Physics_ATTACHMENTS");
    NiNode* pModelRoot = pModel ? pModel->GetRoot() : nullptr;
    // Each node from the debris up to the model's root is made visible and marked for updates,
    // since a culled ancestor would hide the debris too. Without a model the climb goes on to the
    // topmost node.
    for (NiAVObject* p = pRoot; p; p = p->GetParent())
    {
        p->SetAppCulled(false);
        MarkForSelectiveUpdate(*p);
        p->SetFlags(static_cast<uint16_t>(p->GetFlags() | 2));
        if (p == pModelRoot)
            break;
    }
    pRoot->UpdateProperties();
    pRoot->UpdateEffects();
    RefreshRoot(*pRoot, fTime);
    kNode.CaptureModelBound();
    kOwner.SetShown(false);
    NiTimeController::StartAnimations(pRoot);
}

namespace
{
bool CreatePhysicsByRule(CWorldObject* pObject)
{
    return pObject && CreateObjectPhysics(*pObject);
}

// Every object of the map once its scene exists.
void CreateMapObjectsPhysics(BaseMap& kMap)
{
    // The unlimited radius keeps distance from the origin from leaving any object out.
    const float afOrigin[3] = {0.0f, 0.0f, 0.0f};
    CMap::CObjIterator kObjects(&kMap, afOrigin, FLT_MAX, nullptr, true);
    while (CMapObject* pObject = kObjects.Next())
        CreateObjectPhysics(*pObject);
}

// Its constructor runs during static initialisation, so the pass is normally installed before a
// map starts and PhysicsMapStart can call it.
struct TMapPassInstaller
{
    TMapPassInstaller() { SetObjectPhysicsPass(&CreateMapObjectsPhysics); }
} s_MapPassInstaller;
} // namespace

// The rule creates physics through the same function as the map pass, whose check for an existing
// controller prevents a second one. The factory passes no model, so Start gets it from the owner.
QCONTROLLER_REGISTER_RULE(CPhysicsSyncController, &CreatePhysicsByRule)
QCLASS_REGISTER_EX(CPhysicsSyncController, CWorldObject::CController, "CPhysicsSyncController",
                   []() -> CQObject* { return new CPhysicsSyncController(nullptr); })
