#pragma once
// Plain records of the physics layer. Physics space is y up, one unit a
// metre. Numbers the game relies on (shape types, body flags, force modes,
// joint motions) keep the values the game's physics code uses.
#include <cstdint>

struct PhysVec3
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

struct PhysQuat
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;
};

struct PhysPose
{
    PhysQuat q;
    PhysVec3 p;
};

enum class PhysShapeType : uint8_t
{
    Plane = 0,
    Sphere = 1,
    Box = 2,
    Capsule = 3,   // along local y, height between the cap centres
    Wheel = 4,
    Convex = 5,
    TriMesh = 6,
};

// Body flag: moved only by kinematic targets.
constexpr uint32_t PHYS_BODY_KINEMATIC = 128;
// Force modes.
constexpr int PHYS_FORCE = 0;
constexpr int PHYS_IMPULSE = 1;

enum class PhysMotion : uint8_t
{
    Locked = 0,
    Limited = 1,
    Free = 2,
};

class PhysicsMesh;

struct PhysMaterialDesc
{
    float fDynamicFriction = 0.0f;
    float fStaticFriction = 0.0f;
    float fRestitution = 0.0f;
    float fDynamicFrictionV = 0.0f;
    float fStaticFrictionV = 0.0f;
    PhysVec3 kDirOfAnisotropy{1.0f, 0.0f, 0.0f};
};

// One tyre force curve.
struct PhysTireFunction
{
    float fExtremumSlip = 1.0f;
    float fExtremumValue = 0.02f;
    float fAsymptoteSlip = 2.0f;
    float fAsymptoteValue = 0.01f;
    float fStiffnessFactor = 1000000.0f;
};

struct PhysWheelDesc
{
    float fRadius = 1.0f;
    float fSuspensionTravel = 1.0f;
    float fSpring = 0.0f;
    float fDamper = 0.0f;
    float fTargetValue = 0.0f;
    PhysTireFunction kLongitudinal;
    PhysTireFunction kLateral;
};

struct PhysShapeDesc
{
    PhysShapeType eType = PhysShapeType::Box;
    PhysPose kLocalPose;
    uint16_t usMaterial = 0;
    float fMass = 0.0f;   // 0 or below: from the density
    float fDensity = 1.0f;
    const char* pszName = nullptr;
    PhysVec3 kHalfExtents{1.0f, 1.0f, 1.0f};   // Box
    float fRadius = 1.0f;                      // Sphere, Capsule, Wheel
    float fHeight = 1.0f;                      // Capsule
    PhysVec3 kNormal{0.0f, 1.0f, 0.0f};        // Plane: normal . p = d
    float fD = 0.0f;
    PhysicsMesh* pMesh = nullptr;              // Convex, TriMesh
    PhysWheelDesc kWheel;
};

struct PhysBodyDesc
{
    float fMass = 0.0f;          // 0: from the actor's density
    PhysPose kMassLocalPose;     // the centre of mass and the inertia axes
    PhysVec3 kMassSpaceInertia;  // all 0: from the shapes
    uint32_t uFlags = 0;
};

struct PhysActorDesc
{
    const char* pszName = nullptr;
    PhysPose kGlobalPose;
    const PhysShapeDesc* pShapes = nullptr;
    int32_t iShapeCount = 0;
    const PhysBodyDesc* pBody = nullptr;   // null: a static actor
    float fDensity = 0.0f;
};

class PhysicsActor;

// A six-degree-of-freedom joint. Index 0 is the first actor's side; a null
// actor is the world, its frame given in world terms.
struct PhysJointDesc
{
    PhysicsActor* apActors[2] = {nullptr, nullptr};
    PhysVec3 akLocalAnchor[2];
    PhysVec3 akLocalAxis[2] = {{1.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}};
    PhysVec3 akLocalNormal[2] = {{0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 0.0f}};
    PhysMotion aeLinear[3] = {PhysMotion::Locked, PhysMotion::Locked, PhysMotion::Locked};
    PhysMotion eTwist = PhysMotion::Locked;
    PhysMotion eSwing1 = PhysMotion::Locked;
    PhysMotion eSwing2 = PhysMotion::Locked;
    float fTwistLow = 0.0f;   // radians
    float fTwistHigh = 0.0f;
    float fSwing1 = 0.0f;
    float fSwing2 = 0.0f;
    float fLinearLimit = 0.0f;
    float fLimitRestitution = 0.0f;
    float fLimitSpring = 0.0f;
    float fLimitDamping = 0.0f;
    float fDriveSpring = 0.0f;     // 0: no drive
    float fDriveDamping = 0.0f;
};

struct PhysSceneDesc
{
    PhysVec3 kGravity;
    float fMaxTimestep = 1.0f / 60.0f;
    int32_t iMaxIterations = 8;   // the most substeps of fMaxTimestep one step takes
};
