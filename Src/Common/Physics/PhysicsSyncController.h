#pragma once
// CPhysicsSyncController gives an object its physics bodies and decides
// which side leads: animated (the bodies follow the skeleton), ragdoll (the
// skeleton follows the bodies, debris hangs on the bones) or vehicle. The
// bodies are cosmetic: nothing they do feeds the simulation. Controller id
// "physics_sync"; the free functions are what combat and destruction call.
#include <cstdint>

#include "Src/Common/Controllers/WorldObjectController.h"
#include "engine/scene/NiPoint3.h"

class CPhysicsGraphicsMapper;
class CPhysicsModel;
class NiAVObject;
class NiNode;

class CPhysicsSyncController : public CWorldObject::CController
{
    QCLASS_DECLARE(CPhysicsSyncController)

public:
    enum : int32_t
    {
        STATE_NONE = 0,
        STATE_RAGDOLL = 1,
        STATE_ANIMATED = 2,
        STATE_VEHICLE = 3,
    };
    // The owner's state bit while it is driven by physics.
    static constexpr uint32_t OWNER_PHYSICS_DRIVEN = 0x4;

    explicit CPhysicsSyncController(CPhysicsModel* pModel = nullptr);
    ~CPhysicsSyncController() override;

    void SetOwner(CWorldObject* pOwner) override;
    int UpdatePhase1(float fTime) override;
    int UpdatePhase3(float fTime) override;
    void PostUpdate(float fTime) override;
    bool OnModelChanged(TModelData* pOldModel, CQObject* pToken) override;

    virtual void SetModel(CPhysicsModel* pModel);
    // Drops the mapper (the nodes lose their marks) and the model.
    virtual void ReleaseSync();
    virtual void CheckInertia();
    virtual void Start();
    virtual void SetMode(int32_t iMode);
    virtual void SetState(int32_t iState);

    CPhysicsModel* GetModelRecord() const { return m_pModel; }
    CPhysicsGraphicsMapper* GetMapper() const { return m_pMapper; }
    int32_t GetMode() const { return m_iMode; }
    int32_t GetState() const { return m_iState; }

private:
    void RefreshPhaseBits();
    void SetPhysicsDriven(bool bOn);
    void AttachDebris();

    CPhysicsModel* m_pModel = nullptr;            // the definition's
    CPhysicsGraphicsMapper* m_pMapper = nullptr;  // owned
    int32_t m_iMode = 0;
    int32_t m_iState = STATE_NONE;
};

bool CreateObjectPhysics(CWorldObject& kObject);
bool SetRagdoll(CWorldObject& kObject, bool bOn);
bool HasPhysicsSync(CWorldObject& kObject);
bool HasMovingPhysicsParts(CWorldObject& kObject, int iPercent);
void ApplyPhysicsExplosion(const Point3& kForce, CWorldObject& kObject);
void ApplyPhysicsHitImpulse(const Point3& kHitPoint, CWorldObject& kObject, float fStrength);
void ResetPhysicsSync(CWorldObject& kObject);
Point3 GetRandomBodyPartPos(CWorldObject& kObject);

// Hangs the debris root on the node of the owner's model.
void AttachPhysicsDebris(NiNode* pRoot, CWorldObject& kOwner, float fTime, NiNode& kNode);
