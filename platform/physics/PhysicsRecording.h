/*
 * Keeps a shape's descriptor and an actor's state in plain public members, so that the getters
 * read back what the constructor and the setters put there. An actor owns its shapes and writes
 * their lines as well as its own. It holds the transcript by reference, so the string must live
 * longer than the actor.
 */
#pragma once
// The recording backend's objects, for tests that look into them: each keeps
// what it was given and answers queries from that; nothing moves.
#include <memory>
#include <string>
#include <vector>

#include "platform/physics/PhysicsSdk.h"

class RecordingPhysicsShape : public PhysicsShape
{
public:
    explicit RecordingPhysicsShape(const PhysShapeDesc& kDesc) : m_kDesc(kDesc) {}
    PhysShapeType GetType() const override { return m_kDesc.eType; }
    float GetRadius() const override;
    // A copy of the descriptor, though pszName and pMesh in it still point at the caller's data.
    PhysShapeDesc m_kDesc;
};

class RecordingPhysicsActor : public PhysicsActor
{
public:
    RecordingPhysicsActor(std::string& strTranscript, int iNumber, const PhysActorDesc& kDesc);

    const char* GetName() const override { return m_strName.c_str(); }
    bool IsDynamic() const override { return m_bDynamic; }
    PhysPose GetGlobalPose() const override { return m_kPose; }
    void SetGlobalPose(const PhysPose& kPose) override;
    void MoveGlobalPosition(const PhysVec3& kPos) override;
    void MoveGlobalOrientation(const PhysQuat& kRot) override;
    bool IsSleeping() const override { return m_bSleeping; }
    float GetMass() const override { return m_fMass; }
    void RaiseBodyFlag(uint32_t uFlag) override;
    void ClearBodyFlag(uint32_t uFlag) override;
    bool ReadBodyFlag(uint32_t uFlag) const override { return (m_uFlags & uFlag) != 0; }
    void AddForce(const PhysVec3& kForce, int iMode) override;
    PhysVec3 GetCMassLocalPosition() const override { return m_kCMass; }
    void SetCMassOffsetLocalPosition(const PhysVec3& kPos) override;
    int GetShapeCount() const override { return static_cast<int>(m_Shapes.size()); }
    const PhysicsShape* GetShape(int i) const override;
    bool CreateShape(const PhysShapeDesc& kShape) override;

    std::string& m_strTranscript;
    int m_iNumber;
    std::string m_strName;
    bool m_bDynamic;
    PhysPose m_kPose;
    // Set from the body at creation; 0 for a static actor.
    float m_fMass = 0.0f;
    uint32_t m_uFlags = 0;
    PhysVec3 m_kCMass;
    // The backend doesn't change this. It is public, so a test can set it to have IsSleeping
    // answer true.
    bool m_bSleeping = false;
    std::vector<std::unique_ptr<RecordingPhysicsShape>> m_Shapes;
};
