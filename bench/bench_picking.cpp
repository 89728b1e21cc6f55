// A frame of 10 ray picks into a scene of 100,000 triangles (a 10 x 10 grid
// of 1,000-triangle spheres) whose geometry deforms every frame. Each frame
// writes the new vertex positions and then answers the 10 closest hits:
// - ours: model bounds recomputed, the scene updated, the picker (closest
//   hit, front faces) walks it;
// - Embree: the vertex buffers updated and the scene committed again (a
//   dynamic scene of low build quality, one thread like the picker), then
//   rtcIntersect1 for each ray;
// - brute force: every triangle of every geometry tested.
// The three must find the same distances; the ratios are printed at the end.
#include <benchmark/benchmark.h>

#include "bench/BenchTimesReporter.h"

#include <embree3/rtcore.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/scene/NiNode.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/NiTriShapeData.h"
#include "engine/scene/collision/NiPickRecord.h"
#include "engine/scene/collision/NiPicker.h"
#include "engine/scene/collision/NiRayPick.h"
#include "tests/scene/TestCollisionMeshes.h"

namespace
{
constexpr int GRID = 10;
// Eight deformed poses are prepared and then played in a loop; with 10 rays each, that makes 80
// different picks.
constexpr int FRAMES = 8;
constexpr int RAYS = 10;
constexpr float SPACING = 3.0f;

// The classic 15-bit generator, as a uniform float in [-1, 1].
struct Random
{
    // The fixed seed gives the same sequence of numbers in each run. The multiplication below is
    // meant to wrap at 32 bits, which unsigned arithmetic allows.
    uint32_t m_uState = 36;
    float Next()
    {
        m_uState = m_uState * 214013u + 2531011u;
        // The 15 bits taken run from 0 to 32,767: 0 gives -1, and 32,767 / 16,383.5 - 1 gives 1.
        return float((m_uState >> 16) & 0x7FFF) / 16383.5f - 1.0f;
    }
};

// The direction is the full vector from origin to target, not a unit vector. Embree's distance is
// thus a multiple of it, with 1 at the target point.
struct Ray
{
    Point3 m_kOrigin, m_kDirection;
};

// The sphere mesh, its vertices for every frame (each sphere breathing in
// its own phase) and the rays of every frame, aimed at random spheres.
struct Workload
{
    Workload() : m_kMesh(MakeSphereMesh(1.0f, 20, 25))
    {
        const size_t uVertices = m_kMesh.m_kVertices.size();
        // Indexed by frame, sphere and vertex. The positions are relative to each sphere's own
        // centre; each scene adds the grid offset in its own way.
        m_kFrames.resize(FRAMES);
        for (int f = 0; f < FRAMES; f++)
        {
            m_kFrames[f].resize(GRID * GRID);
            for (int g = 0; g < GRID * GRID; g++)
            {
                std::vector<Point3>& kVertices = m_kFrames[f][g];
                kVertices.resize(uVertices);
                for (size_t v = 0; v < uVertices; v++)
                {
                    const Point3& kP = m_kMesh.m_kVertices[v];
                    // The scale stays between 0.8 and 1.2. Frame and sphere shift the phase, and
                    // the z term makes it vary along the sphere, so the shape itself changes and
                    // not just its size.
                    const float fWave = 1.0f + 0.2f * float(std::sin(0.7 * f + 0.3 * g + 4.0 * kP.z));
                    kVertices[v] = kP * fWave;
                }
            }
        }
        Random kRandom;
        m_kRays.resize(FRAMES);
        for (int f = 0; f < FRAMES; f++)
        {
            for (int r = 0; r < RAYS; r++)
            {
                // Maps -1 to 1 onto the spheres 0 to 99 by rounding: 0 gives 49.5 + 0.5 = 50, and
                // 1 gives 99.5, cut to 99. No value leads outside the grid.
                const int g = int((kRandom.Next() + 1.0f) * 0.5f * (GRID * GRID - 1) + 0.5f);
                // The target may lie up to 0.8 from the centre on each axis, about 1.39 at a
                // corner. That can be outside the sphere, so a ray is not certain to hit.
                const Point3 kTarget = Center(g) + Point3(kRandom.Next(), kRandom.Next(), kRandom.Next()) * 0.8f;
                const Point3 kOrigin(kRandom.Next() * 20.0f, kRandom.Next() * 20.0f, 30.0f);
                m_kRays[f].push_back({kOrigin, kTarget - kOrigin});
            }
        }
    }
    // Sphere 37 is in column 7 of row 3, at (21, 9, 0).
    static Point3 Center(int g) { return Point3((g % GRID) * SPACING, (g / GRID) * SPACING, 0.0f); }

    TestMesh m_kMesh;
    std::vector<std::vector<std::vector<Point3>>> m_kFrames;
    std::vector<std::vector<Ray>> m_kRays;
};

// The workload is built on the first call. main runs Agree before any benchmark, so that cost does
// not fall into a timed run.
const Workload& Load()
{
    static const Workload s_kWork;
    return s_kWork;
}

// The shapes are moved to their places on the grid by translation, so Deform can copy the prepared
// vertices unchanged. m_kShapes holds plain pointers; attaching the shapes to m_spRoot is what
// keeps them alive.
struct OurScene
{
    OurScene()
    {
        const Workload& kWork = Load();
        m_spRoot = new NiNode;
        for (int g = 0; g < GRID * GRID; g++)
        {
            NiTriShape* pkShape = MakeTriShape(kWork.m_kMesh);
            pkShape->SetTranslate(Workload::Center(g));
            m_spRoot->AttachChild(pkShape);
            m_kShapes.push_back(pkShape);
        }
        m_kPicker.SetRoot(m_spRoot);
        m_kPicker.m_ePickType = NiPicker::FIND_FIRST;
    }
    void Deform(int f)
    {
        const Workload& kWork = Load();
        for (size_t g = 0; g < m_kShapes.size(); g++)
        {
            NiGeometryData* pkData = m_kShapes[g]->GetModelData();
            const std::vector<Point3>& kVertices = kWork.m_kFrames[f][g];
            // The copy needs as many vertices in the shape as in the workload. Both come from the
            // same mesh, so the counts agree.
            std::memcpy(pkData->GetVertices(), kVertices.data(), kVertices.size() * sizeof(Point3));
            // The bound is recomputed from the new vertices before the scene update uses it. With
            // a bound left from a smaller pose, a sphere that has grown could be passed over by a
            // ray that hits it.
            SphereBound kBound;
            kBound.ComputeFromPoints(pkData->GetVertexCount(), pkData->GetVertices());
            pkData->SetBound(kBound);
        }
        m_spRoot->Update(0.0f);
    }
    // Returns -1 for a miss. The other two scenes do the same, which lets Agree compare hits and
    // misses in one test.
    float Pick(const Ray& kRay)
    {
        if (!m_kPicker.PickObjects(kRay.m_kOrigin, kRay.m_kDirection))
            return -1.0f;
        return m_kPicker.GetResults().GetAt(0)->m_fDistance;
    }

    NiNodePtr m_spRoot;
    std::vector<NiTriShape*> m_kShapes;
    NiPicker m_kPicker;
};

// The constructor attaches the geometries but does not commit the scene; Deform does. Deform must
// therefore run before the first Pick.
struct EmbreeScene
{
    EmbreeScene()
    {
        const Workload& kWork = Load();
        m_pDevice = rtcNewDevice("threads=1");
        m_pScene = rtcNewScene(m_pDevice);
        rtcSetSceneFlags(m_pScene, RTC_SCENE_FLAG_DYNAMIC);
        rtcSetSceneBuildQuality(m_pScene, RTC_BUILD_QUALITY_LOW);
        const size_t uVertices = kWork.m_kMesh.m_kVertices.size();
        const size_t uTriangles = kWork.m_kMesh.m_kIndices.size() / 3;
        for (int g = 0; g < GRID * GRID; g++)
        {
            RTCGeometry pGeometry = rtcNewGeometry(m_pDevice, RTC_GEOMETRY_TYPE_TRIANGLE);
            rtcSetGeometryBuildQuality(pGeometry, RTC_BUILD_QUALITY_LOW);
            // The geometry owns this buffer, and the pointer is kept so that Deform can write into
            // it. It is zeroed because the commit below comes before the first real positions are
            // written.
            float* pfVertex = static_cast<float*>(rtcSetNewGeometryBuffer(
                pGeometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), uVertices));
            std::memset(pfVertex, 0, uVertices * 3 * sizeof(float));
            uint32_t* puiIndex = static_cast<uint32_t*>(rtcSetNewGeometryBuffer(
                pGeometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(uint32_t), uTriangles));
            // Copied one by one because the mesh has 16-bit indices and the buffer 32-bit ones.
            for (size_t i = 0; i < 3 * uTriangles; i++)
                puiIndex[i] = kWork.m_kMesh.m_kIndices[i];
            rtcCommitGeometry(pGeometry);
            // The scene takes its own reference on attaching. The one from rtcNewGeometry stays
            // with m_kGeometries and is released in the destructor.
            rtcAttachGeometry(m_pScene, pGeometry);
            m_kGeometries.push_back(pGeometry);
            m_kVertexBuffers.push_back(pfVertex);
        }
    }
    ~EmbreeScene()
    {
        for (RTCGeometry p : m_kGeometries)
            rtcReleaseGeometry(p);
        rtcReleaseScene(m_pScene);
        rtcReleaseDevice(m_pDevice);
    }
    void Deform(int f)
    {
        const Workload& kWork = Load();
        for (size_t g = 0; g < m_kGeometries.size(); g++)
        {
            const std::vector<Point3>& kVertices = kWork.m_kFrames[f][g];
            const Point3 kCenter = Workload::Center(int(g));
            float* pf = m_kVertexBuffers[g];
            for (size_t v = 0; v < kVertices.size(); v++)
            {
                // The grid offset is added to each vertex here, since no transform is set on the
                // geometry. The vertices thus match the translated shapes of OurScene.
                pf[3 * v] = kVertices[v].x + kCenter.x;
                pf[3 * v + 1] = kVertices[v].y + kCenter.y;
                pf[3 * v + 2] = kVertices[v].z + kCenter.z;
            }
            // Embree has to be told that the buffer changed, and the geometry has to be committed
            // before the scene. The scene is committed once, after all geometries, which rebuilds
            // what the rays are tested against.
            rtcUpdateGeometryBuffer(m_kGeometries[g], RTC_BUFFER_TYPE_VERTEX, 0);
            rtcCommitGeometry(m_kGeometries[g]);
        }
        rtcCommitScene(m_pScene);
    }
    float Pick(const Ray& kRay)
    {
        RTCIntersectContext kContext;
        rtcInitIntersectContext(&kContext);
        RTCRayHit kHit;
        kHit.ray.org_x = kRay.m_kOrigin.x;
        kHit.ray.org_y = kRay.m_kOrigin.y;
        kHit.ray.org_z = kRay.m_kOrigin.z;
        kHit.ray.dir_x = kRay.m_kDirection.x;
        kHit.ray.dir_y = kRay.m_kDirection.y;
        kHit.ray.dir_z = kRay.m_kDirection.z;
        kHit.ray.tnear = 0.0f;
        // Starts as an almost unlimited range. On a hit Embree replaces it with the distance
        // found, which Pick returns.
        kHit.ray.tfar = 3.0e38f;
        kHit.ray.mask = 0xFFFFFFFFu;
        kHit.ray.flags = 0;
        kHit.ray.time = 0.0f;
        // Has to be set before the call: Embree leaves it unchanged on a miss, and that is how
        // Pick tells a miss from a hit.
        kHit.hit.geomID = RTC_INVALID_GEOMETRY_ID;
        rtcIntersect1(m_pScene, &kContext, &kHit);
        return kHit.hit.geomID == RTC_INVALID_GEOMETRY_ID ? -1.0f : kHit.ray.tfar;
    }

    RTCDevice m_pDevice;
    RTCScene m_pScene;
    std::vector<RTCGeometry> m_kGeometries;
    std::vector<float*> m_kVertexBuffers;
};

// The reference answer, with no bounds or tree to skip anything. The vertex lists are empty until
// the first Deform, which must come before Pick.
struct BruteForceScene
{
    BruteForceScene() : m_kVertices(GRID * GRID) {}
    void Deform(int f)
    {
        const Workload& kWork = Load();
        for (size_t g = 0; g < m_kVertices.size(); g++)
            m_kVertices[g] = kWork.m_kFrames[f][g];
    }
    float Pick(const Ray& kRay)
    {
        const std::vector<uint16_t>& kIndices = Load().m_kMesh.m_kIndices;
        float fBest = -1.0f;
        for (size_t g = 0; g < m_kVertices.size(); g++)
        {
            // The ray is moved into the sphere's own space instead of moving all its vertices. A
            // pure translation leaves the direction and the distances unchanged.
            const Point3 kOrigin = kRay.m_kOrigin - Workload::Center(int(g));
            const std::vector<Point3>& kV = m_kVertices[g];
            for (size_t t = 0; t + 2 < kIndices.size(); t += 3)
            {
                Point3 kPoint;
                float fT, fU, fV;
                // A negative fBest means that nothing has been hit yet, so the first hit is taken
                // whatever its distance and later ones only if they are closer.
                if (IntersectRayTriangle(kV[kIndices[t]], kV[kIndices[t + 1]], kV[kIndices[t + 2]], kRay.m_kDirection,
                                         kOrigin, true, kPoint, fT, fU, fV) &&
                    (fBest < 0.0f || fT < fBest))
                    fBest = fT;
            }
        }
        return fBest;
    }
    std::vector<std::vector<Point3>> m_kVertices;
};

// Works with any type that has Deform(frame) and Pick(ray). One iteration is one whole frame, the
// deformation and its 10 picks, so the cost of updating bounds or rebuilding trees is part of the
// result.
template <class Scene>
void RunFrames(benchmark::State& state, Scene& kScene)
{
    const Workload& kWork = Load();
    int f = 0;
    float fSum = 0.0f;
    for (auto _ : state)
    {
        kScene.Deform(f);
        for (const Ray& kRay : kWork.m_kRays[f])
            fSum += kScene.Pick(kRay);
        f = (f + 1) % FRAMES;
    }
    benchmark::DoNotOptimize(fSum);
    // One item is one frame, so the rates printed at the end are frames per second.
    state.SetItemsProcessed(state.iterations());
}

void BM_Ours(benchmark::State& state)
{
    OurScene kScene;
    RunFrames(state, kScene);
}

void BM_Embree(benchmark::State& state)
{
    EmbreeScene kScene;
    RunFrames(state, kScene);
}

void BM_BruteForce(benchmark::State& state)
{
    BruteForceScene kScene;
    RunFrames(state, kScene);
}

// The closest distances of all three for every ray of every frame.
bool Agree()
{
    // All three scenes are deformed to the same frame before its rays are cast, so each ray meets
    // the same geometry in each of them.
    OurScene kOurs;
    EmbreeScene kEmbree;
    BruteForceScene kBrute;
    int iMismatches = 0, iHits = 0;
    for (int f = 0; f < FRAMES; f++)
    {
        kOurs.Deform(f);
        kEmbree.Deform(f);
        kBrute.Deform(f);
        for (const Ray& kRay : Load().m_kRays[f])
        {
            const float fOurs = kOurs.Pick(kRay), fEmbree = kEmbree.Pick(kRay), fBrute = kBrute.Pick(kRay);
            iHits += fOurs >= 0.0f;
            // Ours and brute force must agree exactly, while Embree may differ by a relative 1e-4,
            // which is 0.0002 at distance 1. A hit against a miss fails as well: 0.9 and -1 are
            // 1.9 apart.
            if (fOurs != fBrute || std::fabs(fOurs - fEmbree) > 1e-4f * (1.0f + std::fabs(fOurs)))
            {
                printf("frame %d: ours %g, Embree %g, brute force %g\n", f, fOurs, fEmbree, fBrute);
                iMismatches++;
            }
        }
    }
    printf("%d of %d rays hit; %d disagree\n", iHits, FRAMES * RAYS, iMismatches);
    return iMismatches == 0;
}

class RatioReporter : public BenchTimesReporter
{
public:
    // Prints the ratios after the table of results, and only when all three rates are positive.
    // They are ratios of rates, so a value above 1 means that ours is faster.
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const double dOurs = Rate("BM_Ours"), dEmbree = Rate("BM_Embree"), dBrute = Rate("BM_BruteForce");
        if (dOurs > 0 && dEmbree > 0 && dBrute > 0)
            printf("frames per second: ours %.0f, Embree %.0f, brute force %.0f; ours / Embree %.2f, "
                   "ours / brute force %.2f\n",
                   dOurs, dEmbree, dBrute, dOurs / dEmbree, dOurs / dBrute);
    }
};
} // namespace

BENCHMARK(BM_Ours);
BENCHMARK(BM_Embree);
BENCHMARK(BM_BruteForce);

int main(int argc, char** argv)
{
    // The check runs before the command line is read, so a benchmark filter does not skip it. A
    // mismatch does not stop the benchmarks, but it makes the program return 1.
    const bool bAgree = Agree();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return bAgree ? 0 : 1;
}
