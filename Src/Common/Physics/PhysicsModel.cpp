/*
 * Finds or makes the physics description shared by the objects of one definition, and keeps one
 * object's scene nodes and physics bodies in step. GetPhysicsModel picks the file name, searches
 * the models cached on the definition and marks the definition when none can be had. A mapper
 * takes an instance through Init, which ties actors to nodes; CaptureRestPose must come after
 * that, as it works on the links. Per frame, data goes either from bodies through timed samples
 * and interpolation into local node transforms, or from node world poses into kinematic body
 * targets. The links stay sorted by depth, because a child's local transform needs its parent's
 * finished world transform.
 */
#include "Src/Common/Physics/PhysicsModel.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>

#include "Src/Common/Data/CObjectDef.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Physics/PhysicsDescription.h"
#include "Src/Common/Physics/PhysicsFrames.h"
#include "Src/Common/Physics/PhysicsInstance.h"
#include "Src/Common/Physics/PhysicsNodeList.h"
#include "Src/Common/Physics/PhysicsRuntime.h"
#include "Src/Common/World/WorldObject.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiPtrExtraData.h"
#include "platform/physics/PhysicsSdk.h"

namespace
{
TRefusesDefaultPhysics s_pfnRefusesDefault = nullptr;

const CQSID& SyncMarkName()
{
    static const CQSID s_sid("hksync", true);
    return s_sid;
}

const CQSID& NoPhysicsName()
{
    static const CQSID s_sid("no_physics", true);
    return s_sid;
}

// The class record is looked up on the first call and that result is kept, so the "Actor" class
// must be registered before then.
bool IsActorObject(CWorldObject& kObject)
{
    static const TClassRecord* s_pActor = FindClassByName("Actor");
    return s_pActor && CQObject::IsKindOf(&kObject, s_pActor);
}

// The definition's game list also holds other kinds of objects, hence the cast. One definition can
// have several models, one per file, so the holder's name decides and two variants naming the same
// file share a model.
CPhysicsModel* FindCachedModel(CObjectDef& kDefinition, const CQString& strFile)
{
    for (CQObject* pObject : kDefinition.m_lstGame)
    {
        CPhysicsModel* pModel = CPhysicsModel::DynamicCast(pObject);
        if (pModel && pModel->m_pHolder && strcmp(pModel->m_pHolder->m_strName.GetText(), strFile.GetText()) == 0)
            return pModel;
    }
    return nullptr;
}

// Whether the definition's "physics" block asks for a vehicle: "vehicle"
// not 0 rebuilds every instance of the model into a chassis on wheel shapes
// with a drive capsule.
bool PhysicsBlockAsksForVehicle(CQVarObject& kVars)
{
    CQVarObjectPtr spBlock = kVars.GetChild(CQSID("physics", true), false);
    int iVehicle = 0;
    return spBlock.Get() && spBlock.Get()->GetInt(CQSID("vehicle", true), iVehicle) && iVehicle != 0;
}

// The description's file name under the definition's "physics" block.
bool PhysicsFileName(CWorldObject& kObject, CQVarObject& kVars, CQString& strFile)
{
    CQVarObjectPtr spBlock = kVars.GetChild(CQSID("physics", true), false);
    if (!spBlock.Get())
        return false;
    // The variant's own entry is tried first, then "default". A variant without an entry therefore
    // still gets the default file, and the refusal query isn't asked for it; that query concerns
    // objects with a null variant.
    CQSID sidKey = kObject.GetModelVariant();
    static const CQSID s_sidDefault("default", true);
    if (sidKey.IsNull())
    {
        if (s_pfnRefusesDefault && s_pfnRefusesDefault(kObject))
            return false;
        sidKey = s_sidDefault;
    }
    return spBlock.Get()->GetStr(strFile, sidKey) || spBlock.Get()->GetStr(strFile, s_sidDefault);
}

// The order matters: the subtree gets its world data first, then the parents take in the result,
// and the model bound is captured last from current data.
void UpdateRootAndParent(NiAVObject& kRoot)
{
    kRoot.UpdateDownward(0.0f, false);
    if (NiNode* pParent = kRoot.GetParent())
        pParent->UpdateUpward();
    kRoot.CaptureModelBound();
}

// The scene quaternion takes w first, so the components are passed by name rather than in storage
// order.
Quaternion ToQuaternion(const PhysQuat& q)
{
    return Quaternion(q.w, q.x, q.y, q.z);
}

float ComponentDot(const Quaternion& a, const Quaternion& b)
{
    return a.m_fW * b.m_fW + a.m_fX * b.m_fX + a.m_fY * b.m_fY + a.m_fZ * b.m_fZ;
}
} // namespace

// ---------------------------------------------------------------- models

CPhysicsModel::~CPhysicsModel()
{
    // The holder's contents are torn down before the holder itself is deleted.
    if (m_pHolder)
    {
        DestroyPhysicsDescriptionHolder(*m_pHolder);
        delete m_pHolder;
    }
}

void SetRefusesDefaultPhysics(TRefusesDefaultPhysics pfnQuery)
{
    s_pfnRefusesDefault = pfnQuery;
}

CPhysicsModel* CreatePhysicsModel(const char* pszFileName)
{
    PhysicsSdk* pSdk = GetPhysicsSDK();
    if (!pSdk || !pszFileName)
        return nullptr;
    CPhysicsModel* pModel = new CPhysicsModel;
    pModel->m_pHolder = new PhysicsDescriptionHolder;
    CreatePhysicsDescriptionHolder(*pModel->m_pHolder, pSdk, GetPhysicsScene(), CQString(pszFileName));
    // Names in the database are relative to the data folder.
    if (!pModel->m_pHolder->m_bAuto && !pModel->m_pHolder->m_pDescription)
        pModel->m_pHolder->m_pDescription = LoadPhysicsDescription((std::string("DATA/") + pszFileName).c_str());
    return pModel;
}

CPhysicsModel* GetPhysicsModel(CWorldObject& kObject)
{
    CObjectDef* pDefinition = kObject.GetDefinition();
    CQVarObject* pVars = kObject.GetDefinitionVars();
    if (!pDefinition || !pVars || !IsActorObject(kObject))
        return nullptr;
    // The mark set at the end of this function is read here, which spares later calls for the same
    // definition the name lookup and another load attempt.
    int iNoPhysics = 0;
    if (pVars->GetInt(NoPhysicsName(), iNoPhysics) && iNoPhysics != 0)
        return nullptr;
    CQString strFile;
    if (PhysicsFileName(kObject, *pVars, strFile))
    {
        if (CPhysicsModel* pCached = FindCachedModel(*pDefinition, strFile))
            return pCached;
        if (CPhysicsModel* pModel = CreatePhysicsModel(strFile.GetText()))
        {
            // The flags are set before the model enters the definition's list, where later calls
            // find it. The vehicle flag is read from the block once, when the model is made.
            pModel->m_ucMade = 1;
            pModel->m_ucVehicle = PhysicsBlockAsksForVehicle(*pVars) ? 1 : 0;
            pDefinition->m_lstGame.push_back(pModel);
            return pModel;
        }
    }
    // Reached when no file name was found or no model could be made. The mark lies on the
    // definition's variables, so it holds for all objects of that definition.
    pVars->SetInt(NoPhysicsName(), 1);
    return nullptr;
}

// --------------------------------------------------------------- samples

void SamplePhysicsBody(TPhysicsBodySample& kSample, float fStamp)
{
    // Several callers may ask within one frame. Taking the same stamp twice would push the current
    // sample into the previous one and leave no span to interpolate over.
    if (kSample.m_bValid && kSample.m_kCurrent.m_fTime == fStamp)
        return;
    if (!kSample.m_pActor)
        return;
    kSample.m_kPrevious = kSample.m_kCurrent;
    const PhysPose kPose = kSample.m_pActor->GetGlobalPose();
    kSample.m_kCurrent.m_kRotation = ToQuaternion(kPose.q);
    kSample.m_kCurrent.m_kPosition = FromPhysVec(kPose.p);
    kSample.m_kCurrent.m_fTime = fStamp;
    // The first sample fills both slots; equal times make InterpolatePhysicsBody return this pose
    // instead of blending from an unset one.
    if (!kSample.m_bValid)
        kSample.m_kPrevious = kSample.m_kCurrent;
    kSample.m_bValid = true;
}

void InterpolatePhysicsBody(const TPhysicsBodySample& kSample, float t, Point3& kPosition, Quaternion& kRotation)
{
    const TPhysicsPoseSample& a = kSample.m_kPrevious;
    const TPhysicsPoseSample& b = kSample.m_kCurrent;
    // Equal times mean there is just one distinct sample, and the span used as divisor below would
    // be 0.
    if (a.m_fTime == b.m_fTime)
    {
        kPosition = b.m_kPosition;
        kRotation = b.m_kRotation;
        return;
    }
    if (t <= b.m_fTime)
    {
        kPosition = a.m_kPosition;
        kRotation = a.m_kRotation;
        return;
    }
    // The blend runs one sample span late, so that both ends are already known. With samples at
    // 1.0 and 1.1, t = 1.1 gives the older pose, t = 1.15 gives e = 0.05 and u = 0.5, halfway, and
    // from t = 1.2 on the newer pose is held without extrapolating.
    const float e = t - b.m_fTime;
    const float fSpan = b.m_fTime - a.m_fTime;
    if (e >= fSpan)
    {
        kPosition = b.m_kPosition;
        kRotation = b.m_kRotation;
        return;
    }
    const float u = e / fSpan;
    kPosition = a.m_kPosition + (b.m_kPosition - a.m_kPosition) * u;
    if (a.m_kRotation == b.m_kRotation)
    {
        kRotation = a.m_kRotation;
        return;
    }
    float d = ComponentDot(a.m_kRotation, b.m_kRotation);
    Quaternion kFar = b.m_kRotation;
    // A quaternion and its negative are the same rotation. Flipping one end when the dot product
    // is negative makes the blend take the shorter arc.
    if (d < 0.0f)
    {
        kFar = -kFar;
        d = -d;
    }
    const float fSinSq = 1.0f - d * d;
    // Nearly equal rotations would divide by a sine close to 0 below. The test also catches a
    // slightly negative value, which rounding gives when d exceeds 1, before the square root.
    if (fSinSq < 1e-16f)
    {
        kRotation = a.m_kRotation;
        return;
    }
    // Spherical interpolation. For d = 0.8 the sine is 0.6 and the angle about 0.644; at u = 0.5
    // both weights are sin(0.322) / 0.6, about 0.527, which keeps the result at unit length.
    const float fAngle = std::atan2(std::sqrt(fSinSq), std::fabs(d));
    const float fSin = std::sin(fAngle);
    kRotation = a.m_kRotation * (std::sin((1.0f - u) * fAngle) / fSin) + kFar * (std::sin(u * fAngle) / fSin);
}

// ----------------------------------------------------------------- marks

PhysicsActor* GetPhysicsSyncMark(NiAVObject* pNode)
{
    NiPtrExtraData* pMark = pNode ? ::DynamicCast<NiPtrExtraData>(pNode->GetExtraData(SyncMarkName())) : nullptr;
    return pMark ? static_cast<PhysicsActor*>(pMark->m_pValue) : nullptr;
}

// An existing mark is changed in place. Extra data of the same name but another type is removed
// first, so the node ends up with one entry under that name.
void SetPhysicsSyncMark(NiAVObject* pNode, PhysicsActor* pActor)
{
    if (!pNode)
        return;
    if (NiPtrExtraData* pMark = ::DynamicCast<NiPtrExtraData>(pNode->GetExtraData(SyncMarkName())))
    {
        pMark->m_pValue = pActor;
        return;
    }
    pNode->RemoveExtraData(SyncMarkName());
    pNode->AddExtraData(new NiPtrExtraData(SyncMarkName(), pActor));
}

void ClearPhysicsSyncMark(NiAVObject* pNode)
{
    if (pNode)
        pNode->RemoveExtraData(SyncMarkName());
}

// These are move targets, not an immediate placement, which is why AddLink makes each linked body
// kinematic. The lift is added after the conversion because y is the up axis in physics space.
void PoseBodyFromNode(NiAVObject& kNode, PhysicsActor& kActor, float fLift)
{
    Point3 kPosition = GameToPhysicsPoint(kNode.GetWorldTranslate());
    kPosition.y += fLift;
    kActor.MoveGlobalPosition(ToPhysVec(kPosition));
    kActor.MoveGlobalOrientation(ToPhysQuat(GameToPhysicsMatrix(kNode.GetWorldRotate())));
}

// ---------------------------------------------------------------- mapper

namespace
{
// A node carrying a body ends the climb because its link, being shallower, was handled earlier in
// the depth-sorted list.
bool IsSyncStop(NiAVObject* pNode, NiAVObject* pRoot)
{
    return pNode == pRoot || GetPhysicsSyncMark(pNode) != nullptr;
}

// The parents of the node up to the model root or a body node, updated top
// down so that the node's parent has a current world transform.
void UpdateParentsWorld(NiAVObject& kNode, NiAVObject* pRoot)
{
    // The climb collects parents from the bottom up, with the stop node included, and the loop
    // below runs through them backwards. At most the 64 nearest parents are taken.
    NiAVObject* apChain[64];
    int n = 0;
    for (NiAVObject* p = kNode.GetParent(); p && n < 64; p = p->GetParent())
    {
        apChain[n++] = p;
        if (IsSyncStop(p, pRoot))
            break;
    }
    while (n > 0)
        apChain[--n]->UpdateWorldData();
}

// Expects the parent's world transform to be current, see UpdateParentsWorld. The body's world
// pose is multiplied by the parent's inverse to give the node's local rotation and translation;
// the node's scale is left alone.
void UpdateNodeFromPhysics(TPhysicsLink& kLink, float t)
{
    NiAVObject& kNode = *kLink.m_pNode;
    Transform kParentInverse;
    kParentInverse.MakeIdentity();
    if (NiNode* pParent = kNode.GetParent())
        kParentInverse = pParent->GetWorldTransform().Invert();
    const float fStamp = GetPhysicsSampleStamp();
    // FLT_MAX means that no new simulation result is due, so the stored pair of samples is used
    // unchanged.
    if (fStamp != FLT_MAX)
        SamplePhysicsBody(kLink.m_kSample, fStamp);
    Point3 kPosition;
    Quaternion kRotation;
    InterpolatePhysicsBody(kLink.m_kSample, t, kPosition, kRotation);
    Matrix3 kPhysicsRotation;
    kRotation.ToRotation(kPhysicsRotation);
    kNode.SetRotate(kParentInverse.m_Rotate * PhysicsToGameMatrix(kPhysicsRotation));
    kNode.SetTranslate(kParentInverse.TransformPoint(PhysicsToGamePoint(kPosition)));
}

// The root itself has depth 0, its child 1. A node that isn't below the root also gives 0 and thus
// sorts among the first links.
int CountDepth(NiAVObject* pNode, NiAVObject* pRoot)
{
    int iDepth = 0;
    for (NiAVObject* p = pNode; p; p = p->GetParent())
    {
        if (p == pRoot)
            return iDepth;
        ++iDepth;
    }
    return 0;
}
} // namespace

CPhysicsGraphicsMapper::CPhysicsGraphicsMapper(CWorldObject* pOwner) : m_pOwner(pOwner)
{
    m_kRootOffset.MakeIdentity();
}

CPhysicsGraphicsMapper::~CPhysicsGraphicsMapper()
{
    // Named with its class because a virtual call in a destructor can't reach a derived override
    // anyway.
    CPhysicsGraphicsMapper::ReleaseInstance();
}

NiAVObject* CPhysicsGraphicsMapper::GetModelRoot() const
{
    TModelData* pModel = m_pOwner ? m_pOwner->GetModel() : nullptr;
    return pModel ? pModel->GetRoot() : nullptr;
}

void CPhysicsGraphicsMapper::ReleaseInstance()
{
    if (m_pInstance)
    {
        // A scene that ended took its actors with it.
        if (m_pInstance->m_pScene && m_pInstance->m_pScene == GetPhysicsScene())
            ReleasePhysicsInstance(*m_pInstance, m_pInstance->m_pScene);
        // Its node list is the instance's own either way.
        delete m_pInstance->m_pNodeList;
        m_pInstance->m_pNodeList = nullptr;
        ClearPhysicsInstance(*m_pInstance);
        delete m_pInstance;
        m_pInstance = nullptr;
    }
    // The links hold plain pointers to the actors just given up, so they go together with the
    // instance.
    m_aLinks.clear();
}

// The mapper owns the instance from here on, even when the result is false. A pair that can't be
// linked doesn't stop the loop: the others are linked, and the total mass counts linked actors
// alone.
bool CPhysicsGraphicsMapper::Init(PhysicsInstance* pInstance)
{
    m_pInstance = pInstance;
    m_fTotalMass = 0.0f;
    if (!pInstance || !pInstance->m_pNodeList)
        return false;
    bool bAll = true;
    for (TPhysicsPair& kPair : pInstance->m_kPairs)
    {
        if (AddLink(kPair.m_pActor, kPair.m_strName.GetText(), *pInstance->m_pNodeList))
            m_fTotalMass += kPair.m_pActor->GetMass();
        else
            bAll = false;
    }
    return bAll;
}

bool CPhysicsGraphicsMapper::AddLink(PhysicsActor* pActor, const char* pszName, TPhysicsNodeList& kList)
{
    if (!pActor)
        return false;
    TPhysicsNodeEntry* pEntry = FindPhysicsNodeByName(kList, pszName);
    if (!pEntry || !pEntry->m_pNode)
        return false;
    pActor->RaiseBodyFlag(PHYS_BODY_KINEMATIC);
    SetPhysicsSyncMark(pEntry->m_pNode, pActor);
    TPhysicsLink kLink;
    kLink.m_pNode = pEntry->m_pNode;
    kLink.m_iDepth = CountDepth(pEntry->m_pNode, GetModelRoot() ? GetModelRoot() : kList.m_pRoot);
    kLink.m_kRest.MakeIdentity();
    kLink.m_kSample.m_pActor = pActor;
    // Inserts before the first link that is at least as deep. With depths 1, 2, 4 a new 3 lands
    // between 2 and 4, and a new 2 lands before the old 2.
    auto it = m_aLinks.begin();
    while (it != m_aLinks.end() && it->m_iDepth < kLink.m_iDepth)
        ++it;
    m_aLinks.insert(it, kLink);
    return true;
}

// Stores local transforms, so a restored pose follows the object wherever it has moved since. The
// root offset relates the model root to the first, shallowest body node, and needs both world
// transforms brought up to date first.
void CPhysicsGraphicsMapper::CaptureRestPose()
{
    if (m_aLinks.empty())
        return;
    for (TPhysicsLink& kLink : m_aLinks)
        kLink.m_kRest = kLink.m_pNode->GetLocalTransform();
    NiAVObject* pRoot = GetModelRoot();
    NiAVObject* pFirst = m_aLinks.front().m_pNode;
    if (pRoot && pFirst != pRoot)
    {
        pRoot->UpdateWorldData();
        UpdateParentsWorld(*pFirst, pRoot);
        pFirst->UpdateWorldData();
        m_kRootOffset = Transform::Compose(pFirst->GetWorldTransform().Invert(), pRoot->GetWorldTransform());
    }
    else
    {
        m_kRootOffset.MakeIdentity();
    }
}

void CPhysicsGraphicsMapper::RestoreRestPose()
{
    for (TPhysicsLink& kLink : m_aLinks)
    {
        kLink.m_pNode->SetTranslate(kLink.m_kRest.m_Translate);
        kLink.m_pNode->SetRotate(kLink.m_kRest.m_Rotate);
        kLink.m_pNode->SetScale(std::fabs(kLink.m_kRest.m_fScale));
    }
    // The links were given local values only; world transforms and bounds follow from this one
    // update.
    if (NiAVObject* pRoot = GetModelRoot())
        UpdateRootAndParent(*pRoot);
}

bool CPhysicsGraphicsMapper::UpdateNodesFromPhysics(float t)
{
    if (m_aLinks.empty())
        return false;
    NiAVObject* pRoot = GetModelRoot();
    bool bAny = false;
    for (size_t i = 0; i < m_aLinks.size(); i++)
    {
        TPhysicsLink& kLink = m_aLinks[i];
        PhysicsActor* pActor = kLink.m_kSample.m_pActor;
        if (!pActor || !pActor->IsDynamic())
            continue;
        // The root is refreshed once, and only if some body is dynamic. Without one the nodes stay
        // untouched and the result is false.
        if (!bAny && pRoot)
            pRoot->UpdateWorldData();
        bAny = true;
        UpdateParentsWorld(*kLink.m_pNode, pRoot);
        UpdateNodeFromPhysics(kLink, t);
    }
    // The owner's map position stays the simulation's: a body's place is a
    // float result of one machine's physics and must never reach the
    // lockstep state.
    return bAny;
}

void CPhysicsGraphicsMapper::PoseBodiesFromNodes()
{
    for (TPhysicsLink& kLink : m_aLinks)
        if (kLink.m_kSample.m_pActor)
            PoseBodyFromNode(*kLink.m_pNode, *kLink.m_kSample.m_pActor, 0.0f);
}

// The two phases go opposite ways. With false the drive capsule follows the model root, raised by
// the wheel radius; with true the nodes follow the dynamic bodies. The result tells the phases
// apart and isn't a sign of success.
bool CPhysicsGraphicsMapper::SyncVehicle(bool bPhase)
{
    if (!bPhase)
    {
        NiAVObject* pRoot = GetModelRoot();
        if (pRoot && m_pInstance && m_pInstance->m_pDriveCapsule)
            PoseBodyFromNode(*pRoot, *m_pInstance->m_pDriveCapsule, m_pInstance->m_fWheelRadius);
        return true;
    }
    NiAVObject* pRoot = GetModelRoot();
    for (TPhysicsLink& kLink : m_aLinks)
    {
        PhysicsActor* pActor = kLink.m_kSample.m_pActor;
        if (!pActor || !pActor->IsDynamic())
            continue;
        UpdateParentsWorld(*kLink.m_pNode, pRoot);
        // Time 0 isn't past the stamp of the current sample as long as map time isn't negative, so
        // the nodes take the previous sample without blending.
        UpdateNodeFromPhysics(kLink, 0.0f);
    }
    return false;
}

QCLASS_REGISTER(CPhysicsModel, CQObject)
QCLASS_REGISTER(CPhysicsGraphicsMapper, CQObject)
