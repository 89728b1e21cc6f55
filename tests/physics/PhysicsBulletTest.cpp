// The Bullet backend against hand-worked motion: an impulse without gravity,
// a body hanging on a locked joint, a kinematic body reaching its target.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "platform/physics/PhysicsSdk.h"

namespace
{
// The member initializer makes the SDK before the constructor body asks it for a scene, and the
// destructor body gives the scene back before pSdk itself is destroyed.
struct BulletWorld
{
    explicit BulletWorld(PhysVec3 kGravity)
    {
        PhysSceneDesc kDesc;
        kDesc.kGravity = kGravity;
        pScene = pSdk->CreateScene(kDesc);
    }
    ~BulletWorld() { pSdk->ReleaseScene(pScene); }

    // Half extents of 0.1 make a cube 0.2 on a side. The shape and body descriptors are locals, so
    // the pointers to them in kActor hold only for the CreateActor call.
    PhysicsActor* Box(PhysVec3 kPos, float fMass)
    {
        PhysShapeDesc kShape;
        kShape.eType = PhysShapeType::Box;
        kShape.kHalfExtents = PhysVec3{0.1f, 0.1f, 0.1f};
        PhysBodyDesc kBody;
        kBody.fMass = fMass;
        PhysActorDesc kActor;
        kActor.kGlobalPose.p = kPos;
        kActor.pShapes = &kShape;
        kActor.iShapeCount = 1;
        kActor.pBody = &kBody;
        return pScene->CreateActor(kActor);
    }

    std::unique_ptr<PhysicsSdk> pSdk{CreateBulletPhysicsSdk()};
    PhysicsScene* pScene = nullptr;
};

TEST(PhysicsBulletTest, AnImpulseMovesAFreeBodyByImpulseOverMass)
{
    BulletWorld kWorld(PhysVec3{0.0f, 0.0f, 0.0f});
    PhysicsActor* pBox = kWorld.Box(PhysVec3{0.0f, 0.0f, 0.0f}, 4.0f);
    EXPECT_FLOAT_EQ(pBox->GetMass(), 4.0f);
    pBox->AddForce(PhysVec3{2.0f, 0.0f, -1.0f}, PHYS_IMPULSE);
    // Thirty steps of 1/30 make one second, so the distance equals the velocity: 2 / 4 = 0.5 along
    // x and -1 / 4 = -0.25 along z.
    for (int i = 0; i < 30; i++)
        kWorld.pScene->Simulate(1.0f / 30.0f);
    // v = (0.5, 0, -0.25) for one second.
    const PhysPose kPose = pBox->GetGlobalPose();
    EXPECT_NEAR(kPose.p.x, 0.5f, 1e-3f);
    EXPECT_NEAR(kPose.p.y, 0.0f, 1e-3f);
    EXPECT_NEAR(kPose.p.z, -0.25f, 1e-3f);
}

TEST(PhysicsBulletTest, ALockedJointHoldsABodyAgainstGravity)
{
    BulletWorld kWorld(PhysVec3{0.0f, -9.8f, 0.0f});
    PhysicsActor* pBox = kWorld.Box(PhysVec3{0.0f, 2.0f, 0.0f}, 1.0f);
    PhysJointDesc kJoint;
    kJoint.apActors[1] = pBox;
    kJoint.akLocalAnchor[0] = PhysVec3{0.0f, 2.5f, 0.0f};   // the world side, in world terms
    // In the body's own frame: 2.0 + 0.5 = 2.5 puts it on the world anchor, so the joint starts
    // with no gap to close.
    kJoint.akLocalAnchor[1] = PhysVec3{0.0f, 0.5f, 0.0f};
    ASSERT_NE(kWorld.pScene->CreateJoint(kJoint), nullptr);
    for (int i = 0; i < 60; i++)
        kWorld.pScene->Simulate(1.0f / 30.0f);
    // Two seconds have passed; unheld, the body would have dropped about 9.8 * 4 / 2 = 19.6.
    EXPECT_NEAR(pBox->GetGlobalPose().p.y, 2.0f, 0.02f);

    // A free body beside it falls: h = g t^2 / 2 over one second, roughly.
    PhysicsActor* pFree = kWorld.Box(PhysVec3{5.0f, 10.0f, 0.0f}, 1.0f);
    // Stepping at 1/60 with the velocity updated before the position gives a fall of 9.8 * 61 /
    // 120 = 4.98, which the tolerance of 0.1 around 4.9 takes in.
    for (int i = 0; i < 60; i++)
        kWorld.pScene->Simulate(1.0f / 60.0f);
    EXPECT_NEAR(pFree->GetGlobalPose().p.y, 10.0f - 4.9f, 0.1f);
}

TEST(PhysicsBulletTest, AKinematicBodyGoesToItsTargetAndIgnoresGravity)
{
    BulletWorld kWorld(PhysVec3{0.0f, -9.8f, 0.0f});
    PhysicsActor* pBox = kWorld.Box(PhysVec3{0.0f, 1.0f, 0.0f}, 1.0f);
    pBox->RaiseBodyFlag(PHYS_BODY_KINEMATIC);
    EXPECT_TRUE(pBox->ReadBodyFlag(PHYS_BODY_KINEMATIC));
    // The move takes effect through the steps below. In that third of a second gravity would pull
    // a dynamic body down by about 0.54, so an unchanged y shows that it is ignored.
    pBox->MoveGlobalPosition(PhysVec3{3.0f, 1.0f, -2.0f});
    for (int i = 0; i < 10; i++)
        kWorld.pScene->Simulate(1.0f / 30.0f);
    const PhysPose kPose = pBox->GetGlobalPose();
    EXPECT_NEAR(kPose.p.x, 3.0f, 1e-4f);
    EXPECT_NEAR(kPose.p.y, 1.0f, 1e-4f);
    EXPECT_NEAR(kPose.p.z, -2.0f, 1e-4f);
    EXPECT_FALSE(pBox->IsSleeping());
}
} // namespace
