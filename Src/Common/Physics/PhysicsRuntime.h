#pragma once
// The physics runtime: the process's physics SDK, the one scene of the loaded
// map with its terrain as static triangle meshes, and the fixed 1/30 s clock
// that runs beside the simulation tick. Physics is cosmetic: nothing here
// feeds the lockstep state. Without an SDK every entry point does nothing.
#include <string>

#include "engine/scene/NiMatrix3.h"
#include "engine/scene/NiPoint3.h"
#include "library/foundation/TFixp.h"

class BaseMap;
class PhysicsActor;
class PhysicsJoint;
class PhysicsMesh;
class PhysicsScene;
class PhysicsSdk;

enum class EPhysicsBackend
{
    None,        // no SDK: the game goes on without physics
    Bullet,
    Recording,   // writes a transcript of every call
};

// Makes the SDK of that backend and sets its parameters; false for None.
// The recording backend appends to the transcript, which must outlive it.
bool PhysicsStartup(EPhysicsBackend eBackend, std::string* pstrTranscript = nullptr);
void PhysicsShutdown();

// The pass that gives a map's objects their physics, run by PhysicsMapStart
// once the scene exists (null: none).
using TObjectPhysicsPass = void (*)(BaseMap& kMap);
void SetObjectPhysicsPass(TObjectPhysicsPass pfnPass);

// The gravity (physics y, m/s²) and the most substeps a step takes of the
// scenes made from now on.
struct TPhysicsSceneSettings
{
    float m_fGravity = -9.8f;
    int m_iMaxSubsteps = 8;
};
void SetPhysicsSceneSettings(const TPhysicsSceneSettings& kSettings);
TPhysicsSceneSettings GetPhysicsSceneSettings();

// Scene and terrain for the map (null: one 32 x 32 patch of height 10).
void PhysicsMapStart(BaseMap* pMap);
void PhysicsMapEnd();
// Called twice a tick: with bFinish at its start (fetch the results of the
// step launched last tick), without after its logic (launch the next step).
void PhysicsStep(float fNow, bool bFinish);
void PhysicsStep(TFixp xNow, int iFinish);

PhysicsSdk* GetPhysicsSDK();
PhysicsScene* GetPhysicsScene();
bool HasPhysicsScene();
bool IsPhysicsPending();
// The game time of the newest results, FLT_MAX when none came this tick.
float GetPhysicsSampleStamp();
float GetPhysicsTime();

// A terrain patch of the scene, physics space.
struct TPhysicsTerrainPatch
{
    int m_iColumns = 0;
    int m_iRows = 0;
    int m_iVertexCount = 0;
    int m_iTriangleCount = 0;
    Point3* m_pVertices = nullptr;
    int32_t* m_piTriangles = nullptr;
    Point3 m_kCentre;
    Point3* m_pNormals = nullptr;
    PhysicsMesh* m_pMesh = nullptr;
    PhysicsActor* m_pActor = nullptr;
};
int GetPhysicsTerrainPatchCount();
const TPhysicsTerrainPatch* GetPhysicsTerrainPatch(int i);

// A capsule standing on the actor's origin (lifted by height / 2 + radius);
// the pose is the position and rotation when both are given, else the
// fallback position. Mass 0 makes a static actor. Null without a scene.
PhysicsActor* CreateCapsuleActor(const Point3* pPosition, const Point3& kFallback, float fHeight, float fRadius,
                                 float fMass, const Matrix3* pRotation);

// A vehicle wheel block: local position, radius, suspension travel, the
// three spring values, then the two tyre functions (five values each).
struct TPhysicsWheelBlock
{
    Point3 m_kPosition;
    float m_fRadius = 0.0f;
    float m_fSuspensionTravel = 0.0f;
    float m_afSpring[3] = {};   // spring, damper, target value
    float m_afLongitudinal[5] = {};
    float m_afLateral[5] = {};
    // The block's further values, which the wheel shape does not take.
    float m_afOther[4] = {};
    int32_t m_aiOther[3] = {};
};
bool CreateWheelShape(PhysicsActor& kActor, const TPhysicsWheelBlock& kWheel);
// Joins the two with a six-degree-of-freedom joint at the anchor about the
// global axis (-1, 0, 0).
PhysicsJoint* LinkDriveCapsule(PhysicsActor& kChassis, PhysicsActor& kCapsule, const Point3& kAnchor);
