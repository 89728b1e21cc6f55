#pragma once
// The physics layer: an SDK that makes scenes and meshes, scenes that hold
// materials, actors and joints and step them. Backends: Bullet, and a
// recording one that writes a transcript of every call. No SDK at all (the
// null backend) is a null pointer, and the game's physics code then does
// nothing. Objects are released through whoever created them.
#include <cstddef>
#include <string>

#include "platform/physics/PhysicsTypes.h"

class PhysicsMesh
{
public:
    virtual ~PhysicsMesh() = default;
};

class PhysicsShape
{
public:
    virtual ~PhysicsShape() = default;
    virtual PhysShapeType GetType() const = 0;
    // Sphere, Capsule and Wheel; 0 for the others.
    virtual float GetRadius() const = 0;
};

class PhysicsActor
{
public:
    virtual ~PhysicsActor() = default;

    virtual const char* GetName() const = 0;
    virtual bool IsDynamic() const = 0;
    virtual PhysPose GetGlobalPose() const = 0;
    virtual void SetGlobalPose(const PhysPose& kPose) = 0;
    // Kinematic targets, reached over the next step.
    virtual void MoveGlobalPosition(const PhysVec3& kPos) = 0;
    virtual void MoveGlobalOrientation(const PhysQuat& kRot) = 0;
    virtual bool IsSleeping() const = 0;
    virtual float GetMass() const = 0;
    virtual void RaiseBodyFlag(uint32_t uFlag) = 0;
    virtual void ClearBodyFlag(uint32_t uFlag) = 0;
    virtual bool ReadBodyFlag(uint32_t uFlag) const = 0;
    virtual void AddForce(const PhysVec3& kForce, int iMode) = 0;
    virtual PhysVec3 GetCMassLocalPosition() const = 0;
    virtual void SetCMassOffsetLocalPosition(const PhysVec3& kPos) = 0;
    virtual int GetShapeCount() const = 0;
    virtual const PhysicsShape* GetShape(int i) const = 0;
    // Adds a shape (a wheel, for instance); false when it can't.
    virtual bool CreateShape(const PhysShapeDesc& kShape) = 0;
};

class PhysicsJoint
{
public:
    virtual ~PhysicsJoint() = default;
};

class PhysicsScene
{
public:
    virtual ~PhysicsScene() = default;

    // Index 0 is the default material, present from the start.
    virtual void SetMaterial(uint16_t usIndex, const PhysMaterialDesc& kMaterial) = 0;
    // The new material's index.
    virtual uint16_t CreateMaterial(const PhysMaterialDesc& kMaterial) = 0;
    virtual PhysicsActor* CreateActor(const PhysActorDesc& kActor) = 0;
    virtual void ReleaseActor(PhysicsActor* pActor) = 0;
    virtual PhysicsJoint* CreateJoint(const PhysJointDesc& kJoint) = 0;
    virtual void ReleaseJoint(PhysicsJoint* pJoint) = 0;
    // Steps by dt; the results are there once FetchResults returns.
    virtual void Simulate(float fDt) = 0;
    virtual void FlushStream() = 0;
    virtual void FetchResults(bool bBlock) = 0;
};

class PhysicsSdk
{
public:
    virtual ~PhysicsSdk() = default;

    virtual void SetParameter(int iCode, float fValue) = 0;
    virtual PhysicsScene* CreateScene(const PhysSceneDesc& kScene) = 0;
    virtual void ReleaseScene(PhysicsScene* pScene) = 0;
    // Three floats a point, three int32 a triangle; the data is copied.
    // Callers check the indices against the point count.
    virtual PhysicsMesh* CreateTriangleMesh(const float* pfPoints, int iPoints, const int32_t* piTriangles,
                                            int iTriangles) = 0;
    // The hull of the points.
    virtual PhysicsMesh* CreateConvexMesh(const float* pfPoints, int iPoints) = 0;
    virtual void ReleaseMesh(PhysicsMesh* pMesh) = 0;
};

// Parameter codes.
constexpr int PHYS_PARAM_SKIN_WIDTH = 1;

// The allocator the Bullet backend gives its library; set before the first
// SDK is made (Bullet keeps the functions for the whole process).
void SetPhysicsAllocator(void* (*pfnAlloc)(size_t), void (*pfnFree)(void*));

PhysicsSdk* CreateBulletPhysicsSdk();
// Every call, one line each, is appended to the transcript, which outlives
// the SDK.
PhysicsSdk* CreateRecordingPhysicsSdk(std::string& strTranscript);
