// First contact of moving volumes: our finds for box-box, box-sphere,
// box-triangle and capsule-triangle against Bullet's continuous convex cast
// (btContinuousConvexCollision) on the same shapes and motions. The ratios
// are printed at the end.
#include <benchmark/benchmark.h>

#include "bench/BenchTimesReporter.h"

#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <BulletCollision/CollisionShapes/btTriangleShape.h>
#include <BulletCollision/NarrowPhaseCollision/btContinuousConvexCollision.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkEpaPenetrationDepthSolver.h>
#include <BulletCollision/NarrowPhaseCollision/btVoronoiSimplexSolver.h>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/scene/NiMatrix3.h"
#include "engine/scene/collision/NiBoxBV.h"
#include "engine/scene/collision/NiBoxBVIntersect.h"
#include "engine/scene/collision/NiBoxBoxIntersect.h"
#include "engine/scene/collision/NiCapsuleBV.h"
#include "engine/scene/collision/NiCapsuleBVIntersect.h"
#include "engine/scene/collision/NiSphereBV.h"

namespace
{
// Measures how many first-contact queries per second two collision libraries answer for 1,024
// moving pairs of each shape combination. A seeded generator fills one shared scene with shapes
// and velocities. The engine side passes these straight to its find functions, while the Bullet
// side first converts them to convex shapes with start and end transforms, outside the timed loop.
// Both sides run through all the pairs in every iteration and report the hits per iteration, so
// their answers can be compared as well as their speed.
constexpr int PAIRS = 1024;
constexpr float STEP = 0.05f;

// The classic 15-bit generator, as a uniform float in [-1, 1].
struct Random
{
    // The fixed seed restarts the same sequence for each new generator, so the scene does not
    // change from run to run.
    uint32_t m_uState = 2026;
    float Next()
    {
        m_uState = m_uState * 214013u + 2531011u;
        // The 15 kept bits span 0 to 32767: 0 maps to -1, and 32767 / 16383.5 - 1 gives 1.
        return float((m_uState >> 16) & 0x7FFF) / 16383.5f - 1.0f;
    }
    Point3 NextPoint(float fHalfWidth) { return Point3(Next(), Next(), Next()) * fHalfWidth; }
};

btVector3 ToBt(const Point3& kP)
{
    return btVector3(kP.x, kP.y, kP.z);
}

// One frame's motions: the first party near the origin, the second a few
// units away and headed towards it, so that about half the pairs meet
// within the step.
struct Motion
{
    // Velocities of the first and the second party, in units per unit of time. They become
    // displacements only when multiplied by STEP.
    Point3 m_kV, m_kU;
};
// The pace runs from 4 to 20, and the second party covers pace * STEP of its way to the origin: at
// 12 that is 12 * 0.05 = 0.6 of the distance, at 20 all of it. The random parts added to both
// velocities keep the paths from all crossing one point.
Motion NextMotion(Random& kRandom, const Point3& kFrom)
{
    const float fPace = 12.0f + 8.0f * kRandom.Next();
    return Motion{kRandom.NextPoint(2.0f), kFrom * -fPace + kRandom.NextPoint(4.0f)};
}

void NextBox(Random& kRandom, const Point3& kCenter, BoxBV& kBox)
{
    kBox.m_kCenter = kCenter;
    // Half widths between 0.2 and 1.0, so no box is flat.
    for (float& fE : kBox.m_afExtent)
        fE = 0.6f + 0.4f * kRandom.Next();
    // The columns of a rotation matrix are unit length and perpendicular, as box axes have to be.
    Matrix3 kR;
    kR.FromEulerAngles(3.14159f * kRandom.Next(), 3.14159f * kRandom.Next(), 3.14159f * kRandom.Next());
    for (int i = 0; i < 3; i++)
        kBox.m_akAxis[i] = kR.GetColumn(i);
}

// Bullet's matrix constructor takes its entries row by row, so the box axes are laid out as
// columns. Local x then turns onto axis 0, which keeps the extents matched to their axes.
btTransform BoxFrame(const BoxBV& kBox, const Point3& kShift)
{
    const Point3* a = kBox.m_akAxis;
    const btMatrix3x3 kBasis(a[0].x, a[1].x, a[2].x, a[0].y, a[1].y, a[2].y, a[0].z, a[1].z, a[2].z);
    return btTransform(kBasis, ToBt(kBox.m_kCenter + kShift));
}

// Bullet's shapes with no collision margin, so that both sides meet the same
// surfaces.
std::unique_ptr<btBoxShape> BulletBox(const BoxBV& kBox)
{
    // Bullet also takes half widths here, so the extents pass over without scaling.
    auto pkShape = std::make_unique<btBoxShape>(
        btVector3(kBox.m_afExtent[0], kBox.m_afExtent[1], kBox.m_afExtent[2]));
    pkShape->setMargin(0.0f);
    return pkShape;
}

// Entry i of each vector belongs to pair i, except that the triangle corners of pair i start at 3
// * i. Box A serves three of the combinations and the triangles serve two, each combination with
// its own motions.
struct Scene
{
    std::vector<BoxBV> m_kBoxA, m_kBoxB;
    std::vector<SphereBV> m_kSphere;
    std::vector<CapsuleBV> m_kCapsule;
    std::vector<Point3> m_kTriangle; // three corners a pair
    std::vector<Motion> m_kBoxBox, m_kBoxSphere, m_kBoxTriangle, m_kCapsuleTriangle;

    Scene() : m_kBoxA(PAIRS), m_kBoxB(PAIRS), m_kSphere(PAIRS), m_kCapsule(PAIRS)
    {
        Random kRandom;
        // All values come from one generator in sequence, so adding, removing or moving a draw
        // changes every shape and motion drawn after it.
        for (int i = 0; i < PAIRS; ++i)
        {
            NextBox(kRandom, kRandom.NextPoint(0.5f), m_kBoxA[i]);
            const Point3 kB = kRandom.NextPoint(3.0f);
            NextBox(kRandom, kB, m_kBoxB[i]);
            m_kBoxBox.push_back(NextMotion(kRandom, kB));
            m_kSphere[i].m_kCenter = kRandom.NextPoint(3.0f);
            m_kSphere[i].m_fRadius = 0.6f + 0.4f * kRandom.Next();
            m_kBoxSphere.push_back(NextMotion(kRandom, m_kSphere[i].m_kCenter));
            // The corners scatter up to 2 units per axis around this point, so it is near the
            // triangle but not its exact centroid. Both triangle motions aim from it.
            const Point3 kCentroid = kRandom.NextPoint(3.0f);
            for (int k = 0; k < 3; ++k)
                m_kTriangle.push_back(kCentroid + kRandom.NextPoint(2.0f));
            m_kBoxTriangle.push_back(NextMotion(kRandom, kCentroid));
            Point3 kAxis = kRandom.NextPoint(1.0f) + Point3(0.0f, 0.0f, 0.5f);
            kAxis.Unitize();
            const float fRadius = 0.4f + 0.2f * kRandom.Next();
            // The extent exceeds the radius by 0.4 to 1.2, so the capsule's straight part never
            // shrinks to nothing and the height computed for Bullet stays positive.
            m_kCapsule[i].Set(fRadius, fRadius + 0.8f + 0.4f * kRandom.Next(), kRandom.NextPoint(0.5f), kAxis);
            m_kCapsuleTriangle.push_back(NextMotion(kRandom, kCentroid));
        }
    }
};

const Scene& TheScene()
{
    // Built on the first call and shared from then on. Both sides call this before their timed
    // loops, so building the scene is never measured.
    static const Scene s_kScene;
    return s_kScene;
}

// ------------------------------------------------------------------- ours

template <class F>
void OurFinds(benchmark::State& state, F fnFind)
{
    // This runs on every call of a benchmark function, and the library may call one several times
    // while it settles the iteration count.
    BoundingVolume::Startup();
    const Scene& kScene = TheScene();
    int64_t iHits = 0;
    float fTime;
    Point3 kPoint, kNA, kNB;
    for (auto _ : state)
    {
        for (int i = 0; i < PAIRS; ++i)
            iHits += fnFind(kScene, i, fTime, kPoint, kNA, kNB);
        // Keeps the compiler from dropping the work behind results that nothing else reads.
        benchmark::DoNotOptimize(fTime);
        benchmark::DoNotOptimize(kPoint);
    }
    // The scene is fixed, so this average is the number of touching pairs out of 1,024. Compare it
    // with the Bullet counter for the same shapes before trusting a ratio.
    state.counters["hits"] = double(iHits) / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * PAIRS);
}

void BM_OursBoxBox(benchmark::State& state)
{
    OurFinds(state, [](const Scene& s, int i, float& fTime, Point3& kPoint, Point3& kNA, Point3& kNB) {
        const Motion& m = s.m_kBoxBox[i];
        return FindBoxBox(STEP, s.m_kBoxA[i], m.m_kV, s.m_kBoxB[i], m.m_kU, fTime, kPoint, true, kNA, kNB);
    });
}
void BM_OursBoxSphere(benchmark::State& state)
{
    OurFinds(state, [](const Scene& s, int i, float& fTime, Point3& kPoint, Point3& kNA, Point3& kNB) {
        const Motion& m = s.m_kBoxSphere[i];
        return FindBoxSphere(STEP, s.m_kBoxA[i], m.m_kV, s.m_kSphere[i], m.m_kU, fTime, kPoint, true, kNA, kNB);
    });
}
void BM_OursBoxTriangle(benchmark::State& state)
{
    OurFinds(state, [](const Scene& s, int i, float& fTime, Point3& kPoint, Point3& kNA, Point3& kNB) {
        const Motion& m = s.m_kBoxTriangle[i];
        const Point3* akP = &s.m_kTriangle[3 * size_t(i)];
        return FindBoxTriangle(STEP, s.m_kBoxA[i], m.m_kV, akP[0], akP[1], akP[2], m.m_kU, fTime, kPoint, true, kNA,
                               kNB);
    });
}
void BM_OursCapsuleTriangle(benchmark::State& state)
{
    OurFinds(state, [](const Scene& s, int i, float& fTime, Point3& kPoint, Point3& kNA, Point3& kNB) {
        const Motion& m = s.m_kCapsuleTriangle[i];
        const Point3* akP = &s.m_kTriangle[3 * size_t(i)];
        return FindCapsuleTriangle(STEP, s.m_kCapsule[i], m.m_kV, akP[0], akP[1], akP[2], m.m_kU, fTime, kPoint,
                                   true, kNA, kNB);
    });
}

// ----------------------------------------------------------------- Bullet

// Shapes built once, outside the timing; each cast sweeps A from its frame
// by v * t and B by u * t.
struct BulletPair
{
    // The pair owns both shapes. The casts get raw pointers to them, so the pairs must outlive the
    // timed loop.
    std::unique_ptr<btConvexShape> m_pkA, m_pkB;
    btTransform m_kFromA, m_kToA, m_kFromB, m_kToB;
};

// Takes ownership of both raw shape pointers. Start and end frames share one rotation, so the
// motion is pure translation: a velocity of -12 along z puts the end origin 0.6 lower.
BulletPair MakePair(btConvexShape* pkA, const btTransform& kFrameA, const Point3& kV, btConvexShape* pkB,
                    const btTransform& kFrameB, const Point3& kU)
{
    BulletPair kPair;
    kPair.m_pkA.reset(pkA);
    kPair.m_pkB.reset(pkB);
    kPair.m_kFromA = kPair.m_kToA = kFrameA;
    kPair.m_kToA.setOrigin(kFrameA.getOrigin() + ToBt(kV * STEP));
    kPair.m_kFromB = kPair.m_kToB = kFrameB;
    kPair.m_kToB.setOrigin(kFrameB.getOrigin() + ToBt(kU * STEP));
    return kPair;
}

// No rotation is needed for a sphere, nor for a triangle whose corners are already in world
// coordinates.
btTransform Placed(const Point3& kAt)
{
    return btTransform(btMatrix3x3::getIdentity(), ToBt(kAt));
}

// Bullet's capsule lies along y: turn y onto the capsule's axis.
btTransform CapsuleFrame(const CapsuleBV& kC)
{
    const btVector3 kAxis = ToBt(kC.GetAxis()), kY(0.0f, 1.0f, 0.0f);
    const btVector3 kTurn = kY.cross(kAxis);
    // The identity stands if the axis is already +y. Otherwise the turn is about y cross axis: for
    // an axis along +z that is 90 degrees about +x. The cross product vanishes for -y too, which
    // gets a half turn about x instead. The clamp keeps rounding from pushing the dot product
    // outside the range of acos.
    btQuaternion kQ = btQuaternion::getIdentity();
    if (kTurn.length2() > 1e-12f)
        kQ = btQuaternion(kTurn.normalized(), btAcos(btClamped(kY.dot(kAxis), btScalar(-1), btScalar(1))));
    else if (kY.dot(kAxis) < 0.0f)
        kQ = btQuaternion(btVector3(1.0f, 0.0f, 0.0f), SIMD_PI);
    return btTransform(kQ, ToBt(kC.GetCenter()));
}

// The kinds are 0 box-box, 1 box-sphere, 2 box-triangle and 3 capsule-triangle; another number
// gives an empty list. The BM_Bullet functions pass these numbers, so change both together.
std::vector<BulletPair> BulletPairs(int iKind)
{
    const Scene& s = TheScene();
    std::vector<BulletPair> kPairs;
    for (int i = 0; i < PAIRS; ++i)
    {
        const Point3* akP = &s.m_kTriangle[3 * size_t(i)];
        switch (iKind)
        {
        case 0:
            kPairs.push_back(MakePair(BulletBox(s.m_kBoxA[i]).release(), BoxFrame(s.m_kBoxA[i], Point3::ZERO),
                                      s.m_kBoxBox[i].m_kV, BulletBox(s.m_kBoxB[i]).release(),
                                      BoxFrame(s.m_kBoxB[i], Point3::ZERO), s.m_kBoxBox[i].m_kU));
            break;
        case 1:
            // Bullet uses a sphere's radius as its margin, so there is no margin to set to zero
            // here.
            kPairs.push_back(MakePair(BulletBox(s.m_kBoxA[i]).release(), BoxFrame(s.m_kBoxA[i], Point3::ZERO),
                                      s.m_kBoxSphere[i].m_kV, new btSphereShape(s.m_kSphere[i].m_fRadius),
                                      Placed(s.m_kSphere[i].m_kCenter), s.m_kBoxSphere[i].m_kU));
            break;
        case 2:
        case 3:
        {
            auto* pkTriangle = new btTriangleShape(ToBt(akP[0]), ToBt(akP[1]), ToBt(akP[2]));
            pkTriangle->setMargin(0.0f);
            if (iKind == 2)
            {
                kPairs.push_back(MakePair(BulletBox(s.m_kBoxA[i]).release(), BoxFrame(s.m_kBoxA[i], Point3::ZERO),
                                          s.m_kBoxTriangle[i].m_kV, pkTriangle, Placed(Point3::ZERO),
                                          s.m_kBoxTriangle[i].m_kU));
            }
            else
            {
                const CapsuleBV& kC = s.m_kCapsule[i];
                // Bullet's capsule height leaves out the round caps, while the extent here
                // includes the radius. Radius 0.4 and extent 1.2 give a height of 1.6, and 2.4
                // from tip to tip.
                const float fHeight = 2.0f * (kC.GetExtent() - kC.GetRadius());
                kPairs.push_back(MakePair(new btCapsuleShape(kC.GetRadius(), fHeight), CapsuleFrame(kC),
                                          s.m_kCapsuleTriangle[i].m_kV, pkTriangle, Placed(Point3::ZERO),
                                          s.m_kCapsuleTriangle[i].m_kU));
            }
            break;
        }
        }
    }
    return kPairs;
}

void BulletCasts(benchmark::State& state, int iKind)
{
    const std::vector<BulletPair> kPairs = BulletPairs(iKind);
    btVoronoiSimplexSolver kSimplex;
    btGjkEpaPenetrationDepthSolver kDepth;
    int64_t iHits = 0;
    for (auto _ : state)
    {
        for (const BulletPair& p : kPairs)
        {
            // The cast object is set up inside the timing for every pair, while the two solvers
            // are reused. A new result per pair keeps one cast's values out of the next.
            btContinuousConvexCollision kCast(p.m_pkA.get(), p.m_pkB.get(), &kSimplex, &kDepth);
            btConvexCast::CastResult kResult;
            iHits += kCast.calcTimeOfImpact(p.m_kFromA, p.m_kToA, p.m_kFromB, p.m_kToB, kResult);
            benchmark::DoNotOptimize(kResult.m_fraction);
            benchmark::DoNotOptimize(kResult.m_hitPoint);
        }
    }
    state.counters["hits"] = double(iHits) / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * PAIRS);
}

void BM_BulletBoxBox(benchmark::State& state)
{
    BulletCasts(state, 0);
}
void BM_BulletBoxSphere(benchmark::State& state)
{
    BulletCasts(state, 1);
}
void BM_BulletBoxTriangle(benchmark::State& state)
{
    BulletCasts(state, 2);
}
void BM_BulletCapsuleTriangle(benchmark::State& state)
{
    BulletCasts(state, 3);
}

class RatioReporter : public BenchTimesReporter
{
public:
    // The console output is finished first, so the ratios come last. Rates are looked up by
    // benchmark name, so renaming a BM_ function means changing the strings here too.
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (const char* pcPair : {"BoxBox", "BoxSphere", "BoxTriangle", "CapsuleTriangle"})
        {
            const double dOurs = Rate(std::string("BM_Ours") + pcPair);
            const double dBullet = Rate(std::string("BM_Bullet") + pcPair);
            // Without two positive rates there is no line, which also rules out dividing by zero.
            // A ratio above 1 means our side is faster.
            if (dOurs > 0 && dBullet > 0)
                printf("%s finds per second: ours %.0f, Bullet %.0f, ours / Bullet %.2f\n", pcPair, dOurs, dBullet,
                       dOurs / dBullet);
        }
    }
};
} // namespace

BENCHMARK(BM_OursBoxBox);
BENCHMARK(BM_BulletBoxBox);
BENCHMARK(BM_OursBoxSphere);
BENCHMARK(BM_BulletBoxSphere);
BENCHMARK(BM_OursBoxTriangle);
BENCHMARK(BM_BulletBoxTriangle);
BENCHMARK(BM_OursCapsuleTriangle);
BENCHMARK(BM_BulletCapsuleTriangle);

// Written out instead of using BENCHMARK_MAIN so that the ratio reporter can be passed to the run.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
