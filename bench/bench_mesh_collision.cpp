// Model against model: two triangle meshes of 1,000 to 50,000 triangles in
// random poses, tested the way the game tests them (a collision group of two
// USE_OBB objects, every contact searched) against Bullet's GImpact mesh
// against GImpact mesh test (a collision step of a world of the two) on the same meshes and poses.
// The ratios are printed at the end.
#include <benchmark/benchmark.h>

#include "bench/BenchTimesReporter.h"

#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>
#include <BulletCollision/CollisionDispatch/btDefaultCollisionConfiguration.h>
#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>
#include <BulletCollision/Gimpact/btGImpactCollisionAlgorithm.h>
#include <BulletCollision/Gimpact/btGImpactShape.h>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/scene/NiMatrix3.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/collision/NiCollisionData.h"
#include "engine/scene/collision/NiCollisionGroup.h"
#include "tests/scene/TestCollisionMeshes.h"

namespace
{
constexpr int POSES = 64;
const int SIZES[] = {1000, 5000, 20000, 50000};

// The classic 15-bit generator, as a uniform float in [-1, 1].
struct Random
{
    uint32_t m_uState = 2026;
    float Next()
    {
        m_uState = m_uState * 214013u + 2531011u;
        return float((m_uState >> 16) & 0x7FFF) / 16383.5f - 1.0f;
    }
};

// 2 x rings x segments triangles on a unit sphere.
TestMesh MeshOfSize(int iTriangles)
{
    switch (iTriangles)
    {
    case 1000:
        return MakeSphereMesh(1.0f, 20, 25);
    case 5000:
        return MakeSphereMesh(1.0f, 50, 50);
    case 20000:
        return MakeSphereMesh(1.0f, 100, 100);
    default:
        return MakeSphereMesh(1.0f, 100, 250);
    }
}

Transform RandomRotation(Random& kRandom)
{
    Transform kT;
    kT.MakeIdentity();
    Point3 kAxis(kRandom.Next(), kRandom.Next(), kRandom.Next() + 0.01f);
    kAxis.Unitize();
    kT.m_Rotate.MakeRotation(3.14159265f * kRandom.Next(), kAxis);
    return kT;
}

// A at the origin, B at 1.7 to 2.1 from it: about half the poses touch.
struct Pose
{
    Transform m_kA, m_kB;
};
const std::vector<Pose>& Poses()
{
    static const std::vector<Pose> s_kPoses = [] {
        Random kRandom;
        std::vector<Pose> kPoses;
        for (int i = 0; i < POSES; i++)
        {
            Pose kPose{RandomRotation(kRandom), RandomRotation(kRandom)};
            Point3 kDirection(kRandom.Next(), kRandom.Next(), kRandom.Next() + 0.01f);
            kDirection.Unitize();
            kPose.m_kB.m_Translate = kDirection * (1.9f + 0.2f * kRandom.Next());
            kPoses.push_back(kPose);
        }
        return kPoses;
    }();
    return s_kPoses;
}

// Runs fnTestPose (true on a touch) over the poses in turn, after one pass
// that lets each side build what it builds lazily; counts the hits per test.
template <class TestPose>
void RunPoses(benchmark::State& state, TestPose fnTestPose)
{
    for (const Pose& kPose : Poses())
        fnTestPose(kPose);
    size_t uPose = 0;
    int64_t iHits = 0;
    for (auto _ : state)
    {
        iHits += fnTestPose(Poses()[uPose]);
        uPose = (uPose + 1) % POSES;
    }
    state.counters["hits"] = double(iHits) / double(state.iterations());
    state.SetItemsProcessed(state.iterations());
}

void BM_Ours(benchmark::State& state)
{
    const TestMesh kMesh = MeshOfSize(int(state.range(0)));
    NiTriShapePtr aspShape[2] = {MakeTriShape(kMesh), MakeTriShape(kMesh)};
    for (NiTriShapePtr& spShape : aspShape)
    {
        NiCollisionData* pkData = new NiCollisionData(spShape);
        pkData->SetCollisionMode(NiCollisionData::USE_OBB);
        pkData->SetPropagationMode(NiCollisionData::PROPAGATE_NEVER);
    }
    auto TestPose = [&aspShape](const Pose& kPose) {
        aspShape[0]->SetLocalTransform(kPose.m_kA);
        aspShape[1]->SetLocalTransform(kPose.m_kB);
        aspShape[0]->Update(0.0f);
        aspShape[1]->Update(0.0f);
        CollisionGroup kGroup;
        kGroup.AddCollider(aspShape[0]);
        kGroup.AddCollider(aspShape[1]);
        const bool bHit = kGroup.TestCollisions(0.0f);
        kGroup.RemoveAll();
        return bHit;
    };
    // The trees are built on the first test that reaches them.
    RunPoses(state, TestPose);
}

// Bullet's mesh of the same vertices and triangles.
struct BulletMesh
{
    explicit BulletMesh(const TestMesh& kMesh)
    {
        for (const Point3& kP : kMesh.m_kVertices)
            m_kVertices.insert(m_kVertices.end(), {kP.x, kP.y, kP.z});
        m_kIndices.assign(kMesh.m_kIndices.begin(), kMesh.m_kIndices.end());
        m_spArray = std::make_unique<btTriangleIndexVertexArray>(int(m_kIndices.size() / 3), m_kIndices.data(),
                                                                 int(3 * sizeof(int)), int(kMesh.m_kVertices.size()),
                                                                 m_kVertices.data(), int(3 * sizeof(btScalar)));
        m_spShape = std::make_unique<btGImpactMeshShape>(m_spArray.get());
        m_spShape->updateBound();
    }
    std::vector<btScalar> m_kVertices;
    std::vector<int> m_kIndices;
    std::unique_ptr<btTriangleIndexVertexArray> m_spArray;
    std::unique_ptr<btGImpactMeshShape> m_spShape;
};

btTransform ToBullet(const Transform& kT)
{
    const Matrix3& m = kT.m_Rotate;
    return btTransform(btMatrix3x3(m.GetEntry(0, 0), m.GetEntry(0, 1), m.GetEntry(0, 2), m.GetEntry(1, 0),
                                   m.GetEntry(1, 1), m.GetEntry(1, 2), m.GetEntry(2, 0), m.GetEntry(2, 1),
                                   m.GetEntry(2, 2)),
                       btVector3(kT.m_Translate.x, kT.m_Translate.y, kT.m_Translate.z));
}

void BM_Bullet(benchmark::State& state)
{
    const TestMesh kMesh = MeshOfSize(int(state.range(0)));
    BulletMesh kA(kMesh), kB(kMesh);
    btDefaultCollisionConfiguration kConfiguration;
    btCollisionDispatcher kDispatcher(&kConfiguration);
    btGImpactCollisionAlgorithm::registerAlgorithm(&kDispatcher);
    btDbvtBroadphase kBroadphase;
    btCollisionWorld kWorld(&kDispatcher, &kBroadphase, &kConfiguration);
    btCollisionObject kObjectA, kObjectB;
    kObjectA.setCollisionShape(kA.m_spShape.get());
    kObjectB.setCollisionShape(kB.m_spShape.get());
    // Two static objects are never paired.
    kObjectA.setCollisionFlags(0);
    kObjectB.setCollisionFlags(0);
    kWorld.addCollisionObject(&kObjectA);
    kWorld.addCollisionObject(&kObjectB);
    auto TestPose = [&](const Pose& kPose) {
        kObjectA.setWorldTransform(ToBullet(kPose.m_kA));
        kObjectB.setWorldTransform(ToBullet(kPose.m_kB));
        // Contacts of earlier poses are dropped; the step finds this pose's.
        for (int i = 0; i < kDispatcher.getNumManifolds(); i++)
            kDispatcher.getManifoldByIndexInternal(i)->clearManifold();
        kWorld.performDiscreteCollisionDetection();
        int iContacts = 0;
        for (int i = 0; i < kDispatcher.getNumManifolds(); i++)
            iContacts += kDispatcher.getManifoldByIndexInternal(i)->getNumContacts();
        return iContacts > 0;
    };
    RunPoses(state, TestPose);
    kWorld.removeCollisionObject(&kObjectB);
    kWorld.removeCollisionObject(&kObjectA);
}

class RatioReporter : public BenchTimesReporter
{
public:
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (int iSize : SIZES)
        {
            const std::string kArg = "/" + std::to_string(iSize);
            const double dOurs = Rate("BM_Ours" + kArg);
            const double dBullet = Rate("BM_Bullet" + kArg);
            if (dOurs > 0 && dBullet > 0)
                printf("%d triangles, model tests per second: ours %.0f, Bullet GImpact %.0f, ours / Bullet %.2f\n",
                       iSize, dOurs, dBullet, dOurs / dBullet);
        }
    }
};
} // namespace

BENCHMARK(BM_Ours)->Arg(1000)->Arg(5000)->Arg(20000)->Arg(50000);
BENCHMARK(BM_Bullet)->Arg(1000)->Arg(5000)->Arg(20000)->Arg(50000);

int main(int argc, char** argv)
{
    NiCollisionData::Startup();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    NiCollisionData::Shutdown();
    return 0;
}
