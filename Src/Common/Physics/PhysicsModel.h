#pragma once
// Physics models and the graphics mapping: CPhysicsModel is the physics
// description of one definition and model variant, shared by every object
// of it and cached on the definition; CPhysicsGraphicsMapper, one per
// object, binds each body of the object's physics instance to the scene
// node of its name, keeps two timed pose samples per body and moves the
// nodes from the bodies (ragdoll) or the bodies from the nodes (animation).
#include <vector>

#include "engine/scene/NiQuaternion.h"
#include "engine/scene/NiTransform.h"
#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQObject.h"

class CWorldObject;
class NiAVObject;
class PhysicsActor;
struct PhysicsDescriptionHolder;
struct PhysicsInstance;
struct TPhysicsNodeList;

class CPhysicsModel : public CQObject
{
    QCLASS_DECLARE(CPhysicsModel)

public:
    CPhysicsModel() = default;
    CPhysicsModel(const CPhysicsModel&) = delete;
    CPhysicsModel& operator=(const CPhysicsModel&) = delete;
    ~CPhysicsModel() override;

    PhysicsDescriptionHolder* m_pHolder = nullptr;   // owned; null when it couldn't be made
    uint8_t m_ucMade = 0;
    uint8_t m_ucVehicle = 0;
};

// The shared model of the object's definition and variant; null for objects
// that aren't actors, without usable physics or without an SDK (the
// definition is then marked "no_physics"). A model made for a definition
// whose "physics" block holds "vehicle" other than 0 is a vehicle's.
CPhysicsModel* GetPhysicsModel(CWorldObject& kObject);
// Null without an SDK. "auto" makes a holder without a file.
CPhysicsModel* CreatePhysicsModel(const char* pszFileName);
// Whether an object without a model variant refuses the default physics
// model; the actor code installs it (none: no object refuses).
using TRefusesDefaultPhysics = bool (*)(CWorldObject& kObject);
void SetRefusesDefaultPhysics(TRefusesDefaultPhysics pfnQuery);

// A body's pose at one time, physics space.
struct TPhysicsPoseSample
{
    Quaternion m_kRotation;
    Point3 m_kPosition;
    float m_fTime = 0.0f;
};

struct TPhysicsBodySample
{
    PhysicsActor* m_pActor = nullptr;
    TPhysicsPoseSample m_kPrevious;
    TPhysicsPoseSample m_kCurrent;
    bool m_bValid = false;
};

// Takes the actor's pose as the current sample when the stamp is new.
void SamplePhysicsBody(TPhysicsBodySample& kSample, float fStamp);
// The pose at t, one sample step behind.
void InterpolatePhysicsBody(const TPhysicsBodySample& kSample, float t, Point3& kPosition, Quaternion& kRotation);

struct TPhysicsLink
{
    NiAVObject* m_pNode = nullptr;
    int32_t m_iDepth = 0;   // parent steps up to the model root; 0 when it isn't an ancestor
    Transform m_kRest;
    TPhysicsBodySample m_kSample;
    Point3 m_kLastImpulse;
    float m_fLastImpulseTime = 0.0f;
};

class CPhysicsGraphicsMapper : public CQObject
{
    QCLASS_DECLARE(CPhysicsGraphicsMapper)

public:
    CPhysicsGraphicsMapper() : CPhysicsGraphicsMapper(nullptr) {}
    explicit CPhysicsGraphicsMapper(CWorldObject* pOwner);
    CPhysicsGraphicsMapper(const CPhysicsGraphicsMapper&) = delete;
    CPhysicsGraphicsMapper& operator=(const CPhysicsGraphicsMapper&) = delete;
    ~CPhysicsGraphicsMapper() override;

    virtual void ReleaseInstance();

    // Links every actor of the instance; false when any found no node.
    bool Init(PhysicsInstance* pInstance);
    bool AddLink(PhysicsActor* pActor, const char* pszName, TPhysicsNodeList& kList);
    void CaptureRestPose();
    void RestoreRestPose();
    bool UpdateNodesFromPhysics(float t);
    void PoseBodiesFromNodes();
    bool SyncVehicle(bool bPhase);

    CWorldObject* GetOwner() const { return m_pOwner; }
    std::vector<TPhysicsLink, CQSTLAllocator<TPhysicsLink>>& GetLinks() { return m_aLinks; }
    PhysicsInstance* GetInstance() const { return m_pInstance; }
    const Transform& GetRootOffset() const { return m_kRootOffset; }
    float GetTotalMass() const { return m_fTotalMass; }

private:
    NiAVObject* GetModelRoot() const;

    CWorldObject* m_pOwner = nullptr;   // not counted
    std::vector<TPhysicsLink, CQSTLAllocator<TPhysicsLink>> m_aLinks;
    Transform m_kRootOffset;
    float m_fTotalMass = 0.0f;
    PhysicsInstance* m_pInstance = nullptr;   // owned
};

// The node carries a body: its "hksync" extra data (the actor), else null.
PhysicsActor* GetPhysicsSyncMark(NiAVObject* pNode);
void SetPhysicsSyncMark(NiAVObject* pNode, PhysicsActor* pActor);
void ClearPhysicsSyncMark(NiAVObject* pNode);
// The node's kinematic targets: its world pose in physics space, y raised.
void PoseBodyFromNode(NiAVObject& kNode, PhysicsActor& kActor, float fLift);
