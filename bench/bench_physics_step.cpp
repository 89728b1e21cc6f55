// One 30 Hz physics step of 300 animated units (12 kinematic bodies each,
// moved to new targets every step) and 10 ragdolls (12 dynamic bodies joined
// in a chain) over a static ground, through the physics layer against the
// same bodies in a plain Bullet world built directly. The ratio is printed
// at the end; the goal is at most 1.2x the plain world's time.
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>
#include <BulletDynamics/ConstraintSolver/btGeneric6DofSpring2Constraint.h>

#include "bench/BenchTimesReporter.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "platform/physics/PhysicsSdk.h"

namespace
{
// These counts give 3,600 kinematic bodies, 120 dynamic ones and 110 joints (11 per ragdoll) in
// each world. Both worlds read the same constants and position functions, which keeps their
// contents equal.
constexpr int kUnits = 300;
constexpr int kRagdolls = 10;
constexpr int kBodies = 12;
constexpr float kDt = 1.0f / 30.0f;

// Unit u's body b at step s: the units stand on a 20 x 15 grid, 3 apart, and
// sway.
PhysVec3 UnitBodyPos(int u, int b, int s)
{
    // The phase depends on s + u, so neighbouring units sway one step apart, by at most 0.1 along
    // x. Unit 47 stands around x = 21, z = 6. The bodies of a unit are 0.15 apart in height and
    // the boxes 0.14 tall, which leaves a gap of 0.01.
    const float fSway = 0.1f * std::sin(0.2f * static_cast<float>(s + u));
    return PhysVec3{3.0f * static_cast<float>(u % 20) + fSway, 0.2f + 0.15f * static_cast<float>(b),
                    3.0f * static_cast<float>(u / 20)};
}

// The ragdolls stand in a row from x = 70 at z = -5, clear of the units, which end near x = 57 and
// start at z = 0. The spacing of 0.25 matches the joint anchors of 0.125 on either side.
PhysVec3 RagdollBodyPos(int r, int b)
{
    return PhysVec3{70.0f + 3.0f * static_cast<float>(r), 1.0f + 0.25f * static_cast<float>(b), -5.0f};
}

// The scene under test, driven only through the physics layer. It has to stay body for body the
// same as PlainWorld, or the printed ratio compares different work.
struct LayerWorld
{
    LayerWorld()
    {
        PhysSceneDesc kDesc;
        kDesc.kGravity = PhysVec3{0.0f, -9.8f, 0.0f};
        pScene = pSdk->CreateScene(kDesc);
        PhysShapeDesc kGround;
        kGround.eType = PhysShapeType::Box;
        kGround.kHalfExtents = PhysVec3{200.0f, 1.0f, 200.0f};
        PhysActorDesc kStatic;
        // The ground box has a half height of 1, so centring it at y = -1 puts its top face at y =
        // 0.
        kStatic.kGlobalPose.p = PhysVec3{0.0f, -1.0f, 0.0f};
        kStatic.pShapes = &kGround;
        kStatic.iShapeCount = 1;
        pScene->CreateActor(kStatic);
        PhysShapeDesc kBox;
        kBox.eType = PhysShapeType::Box;
        kBox.kHalfExtents = PhysVec3{0.1f, 0.07f, 0.1f};
        PhysBodyDesc kBody;
        kBody.fMass = 2.0f;
        PhysActorDesc kActor;
        kActor.pShapes = &kBox;
        kActor.iShapeCount = 1;
        // One actor description serves all units and ragdolls, with only the pose changed between
        // calls. It points at kBox and kBody, locals that live until the constructor ends.
        kActor.pBody = &kBody;
        for (int u = 0; u < kUnits; u++)
            for (int b = 0; b < kBodies; b++)
            {
                kActor.kGlobalPose.p = UnitBodyPos(u, b, 0);
                PhysicsActor* p = pScene->CreateActor(kActor);
                p->RaiseBodyFlag(PHYS_BODY_KINEMATIC);
                Kinematic.push_back(p);
            }
        for (int r = 0; r < kRagdolls; r++)
        {
            PhysicsActor* pPrevious = nullptr;
            for (int b = 0; b < kBodies; b++)
            {
                kActor.kGlobalPose.p = RagdollBodyPos(r, b);
                PhysicsActor* p = pScene->CreateActor(kActor);
                if (pPrevious)
                {
                    // The anchors meet halfway between the two bodies: with centres at 1.0 and
                    // 1.25, both lie at 1.125. The joint therefore starts without any error for
                    // the solver to pull in.
                    PhysJointDesc kJoint;
                    kJoint.apActors[0] = pPrevious;
                    kJoint.apActors[1] = p;
                    kJoint.akLocalAnchor[0] = PhysVec3{0.0f, 0.125f, 0.0f};
                    kJoint.akLocalAnchor[1] = PhysVec3{0.0f, -0.125f, 0.0f};
                    kJoint.eTwist = kJoint.eSwing1 = kJoint.eSwing2 = PhysMotion::Limited;
                    kJoint.fTwistLow = -0.5f;
                    kJoint.fTwistHigh = 0.5f;
                    kJoint.fSwing1 = kJoint.fSwing2 = 0.5f;
                    pScene->CreateJoint(kJoint);
                }
                pPrevious = p;
            }
        }
    }
    // Runs while pSdk is still alive, since members are destroyed after this body. The scene has
    // to go back to the SDK that made it.
    ~LayerWorld() { pSdk->ReleaseScene(pScene); }

    // The counter goes up first because the bodies were created at the positions of step 0. The
    // new targets are set before Simulate so that this step acts on them, and fetching the results
    // counts as part of the step.
    void Step()
    {
        iStep++;
        for (int u = 0; u < kUnits; u++)
            for (int b = 0; b < kBodies; b++)
                Kinematic[static_cast<size_t>(u * kBodies + b)]->MoveGlobalPosition(UnitBodyPos(u, b, iStep));
        pScene->Simulate(kDt);
        pScene->FetchResults(true);
    }

    std::unique_ptr<PhysicsSdk> pSdk{CreateBulletPhysicsSdk()};
    PhysicsScene* pScene = nullptr;
    // Filled unit by unit, so body b of unit u is at u * kBodies + b. Step relies on that order.
    std::vector<PhysicsActor*> Kinematic;
    int iStep = 0;
};

btVector3 Bt(const PhysVec3& v)
{
    return btVector3(v.x, v.y, v.z);
}

// The same scene built directly on Bullet. The world is declared after the configuration,
// dispatcher, broadphase and solver it points to, so it is built after them and destroyed before
// them.
struct PlainWorld
{
    PlainWorld() : dispatcher(&configuration), world(&dispatcher, &broadphase, &solver, &configuration)
    {
        world.setGravity(btVector3(0.0f, -9.8f, 0.0f));
        // Solver time grows with this count, so changing it shifts the plain world's side of the
        // ratio.
        world.getSolverInfo().m_numIterations = 8;
        Add(0.0f, &ground, btVector3(0.0f, -1.0f, 0.0f));
        btVector3 kInertia;
        box.calculateLocalInertia(2.0f, kInertia);
        for (int u = 0; u < kUnits; u++)
            for (int b = 0; b < kBodies; b++)
            {
                btRigidBody* p = Add(2.0f, &box, Bt(UnitBodyPos(u, b, 0)));
                // Bullet does not move a kinematic body by forces or contacts; it follows the
                // transform that Step writes. Switching deactivation off keeps it from being put
                // to sleep between steps.
                p->setCollisionFlags(p->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
                p->setActivationState(DISABLE_DEACTIVATION);
                kinematic.push_back(p);
            }
        for (int r = 0; r < kRagdolls; r++)
        {
            btRigidBody* pPrevious = nullptr;
            for (int b = 0; b < kBodies; b++)
            {
                btRigidBody* p = Add(2.0f, &box, Bt(RagdollBodyPos(r, b)));
                if (pPrevious)
                {
                    btTransform kA = btTransform::getIdentity(), kB = btTransform::getIdentity();
                    kA.setOrigin(btVector3(0.0f, 0.125f, 0.0f));
                    kB.setOrigin(btVector3(0.0f, -0.125f, 0.0f));
                    auto pJoint = std::make_unique<btGeneric6DofSpring2Constraint>(*pPrevious, *p, kA, kB);
                    // Equal lower and upper limits lock the three linear axes at zero, which holds
                    // the anchors together. The angular axes may turn 0.5 radians either way, the
                    // same limits as in LayerWorld.
                    pJoint->setLinearLowerLimit(btVector3(0, 0, 0));
                    pJoint->setLinearUpperLimit(btVector3(0, 0, 0));
                    pJoint->setAngularLowerLimit(btVector3(-0.5f, -0.5f, -0.5f));
                    pJoint->setAngularUpperLimit(btVector3(0.5f, 0.5f, 0.5f));
                    // The second argument switches off collisions between the two joined bodies.
                    world.addConstraint(pJoint.get(), true);
                    joints.push_back(std::move(pJoint));
                }
                pPrevious = p;
            }
        }
    }
    // Constraints are removed before the bodies they refer to, and both before the members are
    // destroyed. The bodies and joints are declared after the world and so die before it, which
    // would leave it holding dangling pointers.
    ~PlainWorld()
    {
        for (auto& p : joints)
            world.removeConstraint(p.get());
        for (auto& p : bodies)
            world.removeRigidBody(p.get());
    }

    // A mass of 0 makes a static body in Bullet, and its inertia stays zero. With no motion state
    // the pose has to be set by hand, and before the body is added, so that the broadphase first
    // sees it in the right place. The returned pointer stays valid when the vector grows, because
    // only the unique_ptrs move.
    btRigidBody* Add(float fMass, btCollisionShape* pShape, const btVector3& kPos)
    {
        btVector3 kInertia(0, 0, 0);
        if (fMass > 0.0f)
            pShape->calculateLocalInertia(fMass, kInertia);
        auto p = std::make_unique<btRigidBody>(fMass, nullptr, pShape, kInertia);
        p->setWorldTransform(btTransform(btQuaternion::getIdentity(), kPos));
        world.addRigidBody(p.get());
        bodies.push_back(std::move(p));
        return bodies.back().get();
    }

    void Step()
    {
        iStep++;
        for (int u = 0; u < kUnits; u++)
            for (int b = 0; b < kBodies; b++)
            {
                btRigidBody* p = kinematic[static_cast<size_t>(u * kBodies + b)];
                btTransform t = p->getWorldTransform();
                t.setOrigin(Bt(UnitBodyPos(u, b, iStep)));
                p->setWorldTransform(t);
            }
        // The time step is split into fixed steps of 1/60, so each call runs two of them; 8 is
        // only the upper limit.
        world.stepSimulation(kDt, 8, 1.0f / 60.0f);
    }

    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher;
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world;
    btBoxShape ground{btVector3(200.0f, 1.0f, 200.0f)};
    btBoxShape box{btVector3(0.1f, 0.07f, 0.1f)};
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    std::vector<btRigidBody*> kinematic;
    std::vector<std::unique_ptr<btGeneric6DofSpring2Constraint>> joints;
    int iStep = 0;
};

// The world is built before the timed loop and carries on from one iteration to the next, so the
// ragdolls fall and settle during the run. The plain benchmark works the same way.
void BM_PhysicsLayerStep(benchmark::State& state)
{
    LayerWorld kWorld;
    for (auto _ : state)
        kWorld.Step();
}

void BM_PlainBulletStep(benchmark::State& state)
{
    PlainWorld kWorld;
    for (auto _ : state)
        kWorld.Step();
}

class RatioReporter : public BenchTimesReporter
{
public:
    // The library calls this after the last benchmark, so the ratio follows the table of results.
    // It divides times, not rates: 6 ms against 5 ms prints 1.20x. If either time is not positive,
    // nothing is printed.
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const double fLayer = Time("BM_PhysicsLayerStep"), fPlain = Time("BM_PlainBulletStep");
        if (fLayer > 0 && fPlain > 0)
            printf("step through the physics layer %.3f ms, plain Bullet %.3f ms: %.2fx (goal at most 1.2x)\n",
                   fLayer, fPlain, fLayer / fPlain);
    }
};
} // namespace

// Both are registered in milliseconds, the unit Finalize writes after the times.
BENCHMARK(BM_PhysicsLayerStep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainBulletStep)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
