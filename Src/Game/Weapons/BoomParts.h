#pragma once
// Broken objects: CBoomObject is one flying piece of a destroyed model, a
// local node object made inside the step (no handle of the simulation, no
// checksum, no draw from the map's generator). LoadExplosion breaks an
// object into parts with physics pushes, the explosion animation, its
// camera shake and a scorch decal; Shatter is the light variant without
// physics. A part lives through small controllers that switch each other
// on and off by id: it flies, touches ground or water, settles and then
// explodes or sinks. Without a physics runtime the parts fly on their
// movement controller alone.
#include <cstdint>
#include <vector>

#include "Src/Common/Controllers/WorldObjectController.h"
#include "Src/Common/Movement/MovementController.h"
#include "Src/Common/World/NodeObject.h"
#include "engine/scene/NiMatrix3.h"
#include "engine/scene/NiPoint3.h"
#include "library/foundation/CQSID.h"

class CQRandom;
class NiAVObject;
class NiGeometry;
class NiNode;

// What breaking and destruction ask of the physics layer; the default view
// is the physics sync controller's, tests install a stand-in.
class IDestructionPhysics
{
public:
    virtual ~IDestructionPhysics() = default;
    // The owner's state bit of an object driven by physics.
    virtual bool IsDriven(CWorldObject& kObject);
    virtual void SetDriven(CWorldObject& kObject, bool bOn);
    // Pushes the object's body away from the point.
    virtual void HitImpulse(CWorldObject& kObject, const Point3& kPoint, float fForce);
    // True while at least that percent of the body's parts move (0: any).
    virtual bool HasMovingParts(CWorldObject& kObject, int iPercent);
    virtual void PushRandomPart(CWorldObject& kObject, const Point3& kPush);
    virtual Point3 RandomBodyPoint(CWorldObject& kObject);
    virtual void Reset(CWorldObject& kObject);

    static IDestructionPhysics& Get();
    static void SetCurrent(IDestructionPhysics* pPhysics);
};

// The application's generator (presentation draws); a generator of this
// file's own when no application gives one.
CQRandom& BoomRandom();
uint32_t BoomNext();
// The root of the object's model scene; null without a model.
NiNode* BoomRootOf(CWorldObject* pObject);

class CBoomObject : public CNodeObject
{
    QCLASS_DECLARE(CBoomObject)

public:
    // A moving part is never turned by its movement: it spins on its own.
    bool OverridesOrientation(const TMoveArgs&) override { return true; }

    // Breaks the object's model into parts; a zero impact point gives none.
    static void LoadExplosion(CWorldObject* pObject, const Point3& kImpact);
    // Breaks the whole model into parts with random velocities, then ends
    // the object. With a trail definition each part is followed by a trail
    // object of it.
    static void Shatter(CWorldObject* pObject, const CQSID& sidTrail = CQSID());
    // A trail object of the definition at the part, following it and
    // watching its model's particle systems; nothing when none is made.
    static void AttachPartTrail(CBoomObject* pPart, const CQSID& sidTrail);
    static CBoomObject* CreatePart(NiGeometry* pGeometry);
    static CBoomObject* SpawnPart(const Point3& kPosition, const CQSID& sidDefinition);
    static void LaunchPart(CBoomObject* pPart, const Point3& kCentre, const Point3& kImpact);
    static float PartLaunchSpeed(NiGeometry* pGeometry);
    static void OnPartSettled(CWorldObject* pPart, uint32_t uUser);
};

// Switches the owner's controller of that id; nothing for a null id or an
// owner without one.
void ActivateBoomId(CWorldObject* pOwner, const CQSID& sidId, bool bOn);

// ------------------------------------------------------- part controllers

// The common base: a fixed id, an active state and phase 2 only.
class CBoomBehaviour : public CWorldObject::CController
{
public:
    CBoomBehaviour(const char* pszId, int iPriority, bool bActive);
    int GetPriority() const override { return m_iPriority; }

protected:
    // Attaches to the owner (the owner's list holds the reference).
    void AttachTo(CWorldObject* pOwner);

private:
    int m_iPriority;
};

class KillSelfBehaviour : public CBoomBehaviour
{
public:
    explicit KillSelfBehaviour(CWorldObject* pOwner);
    int UpdatePhase2(float fTime) override;
};

class TouchGroundBehaviour : public CBoomBehaviour
{
public:
    TouchGroundBehaviour(CWorldObject* pOwner, uint8_t ucLandChance, const CQSID& sidLand, const CQSID& sidWater);
    int UpdatePhase2(float fTime) override;

    bool m_bKillOnLand = false;
    bool m_bKillOnWater = false;
    bool m_bDescending = false;
    bool m_bAlwaysTest = false;
    CQSID m_sidLand;
    uint8_t m_ucLandChance = 0;
    CQSID m_sidWater;
    uint8_t m_ucWaterChance = 100;
    std::vector<CQSID> m_vecActivate;
    std::vector<CQSID> m_vecDeactivate;
};

// Shares the id "TouchGroundBehaviour": switching by id reaches the first
// of the two in the owner's list.
class MapBoundsBehaviour : public CBoomBehaviour
{
public:
    explicit MapBoundsBehaviour(CWorldObject* pOwner);
    int UpdatePhase2(float fTime) override;
};

class RotationBehaviour : public CBoomBehaviour
{
public:
    // A zero speed or axis is drawn at random.
    RotationBehaviour(CWorldObject* pOwner, float fSpeed, const Point3& kAxis);
    int UpdatePhase2(float fTime) override;

    Point3 m_kAxis;
    float m_fSpeed = 0.0f;
    float m_fLastTime = -1.0f;
};

class LifeTimeBehaviour : public CBoomBehaviour
{
public:
    LifeTimeBehaviour(CWorldObject* pOwner, float fDuration, uint8_t ucChance, const CQSID& sidId);
    int UpdatePhase2(float fTime) override;

    bool m_bKillAtEnd = true;
    CQSID m_sidId;
    uint8_t m_ucChance = 0;
    float m_fEndTime = 0.0f;
    std::vector<CQSID> m_vecActivate;
    std::vector<CQSID> m_vecDeactivate;
};

class TimeCallbackBehaviour : public CBoomBehaviour
{
public:
    using TCallback = void (*)(CWorldObject* pOwner, uint32_t uUser);
    TimeCallbackBehaviour(CWorldObject* pOwner, TCallback pfnCallback, uint32_t uUser, float fDelay);
    int UpdatePhase2(float fTime) override;

    uint32_t m_uUser = 0;
    float m_fDelay = 0.0f;
    float m_fFireTime = -1.0f;
    TCallback m_pfnCallback = nullptr;
};

class SpawnAnimBehaviour : public CBoomBehaviour
{
public:
    SpawnAnimBehaviour(CWorldObject* pOwner, const CQSID& sidAnim);
    int UpdatePhase2(float fTime) override;

    CQSID m_sidAnim;
};

class ExplodeBehaviour : public CBoomBehaviour
{
public:
    ExplodeBehaviour(CWorldObject* pOwner, const CQSID& sidAnim);
    int UpdatePhase2(float fTime) override;

    float m_fMinGap = 0.0f;
    CQSID m_sidAnim;
};

class RndActivate : public CBoomBehaviour
{
public:
    RndActivate(CWorldObject* pOwner, const CQSID& sidId);
    int UpdatePhase2(float fTime) override;

    CQSID m_sidId;
    int32_t m_iRolls = 1;  // negative: unlimited
    uint8_t m_ucChance = 3;
};

class SinkBehaviour : public CBoomBehaviour
{
public:
    SinkBehaviour(CWorldObject* pOwner, float fSpeed);
    int UpdatePhase2(float fTime) override;

    float m_fSpeed = 0.0f;
    float m_fLastTime = -1.0f;
};

class BoomMovementController : public CMovementController
{
public:
    BoomMovementController(CWorldObject* pOwner, const Vec3& kVelocity, bool bLowGravity);
    int GetPriority() const override { return 500; }
    int UpdatePhase2(float fTime) override;
};
