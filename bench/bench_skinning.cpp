// Software skinning of 20,000 vertices on 4 bones each (positions and
// normals) through NiSkinInstance::ComputeSkinnedVertices, against a plain
// loop that blends the four bone matrices of each vertex directly.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <vector>

#include "bench/BenchTimesReporter.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiSceneLoaders.h"
#include "engine/scene/NiSkinData.h"
#include "engine/scene/NiSkinInstance.h"

namespace
{
// The vertex counter and the index stored in each weight entry are built from 16-bit values, so
// this cannot go above 65535.
constexpr uint16_t VERTICES = 20000;
constexpr uint32_t BONES = 24;
constexpr uint32_t PER_VERTEX = 4;

// Both benchmarks read this one rig. kBones and kWeights are flat: vertex v owns entries v * 4 to
// v * 4 + 3, so vertex 2 uses 8 to 11.
struct Rig
{
    NiNodePtr spRoot;
    NiSkinInstancePtr spSkin;
    std::vector<Point3> kSource, kNormals;
    // The plain loop's inputs: per vertex four bones and weights.
    std::vector<uint32_t> kBones;
    std::vector<float> kWeights;
};

// Only rotation and translation are drawn; the scale stays as Transform's constructor leaves it.
Transform RandomTransform(std::mt19937& kRandom)
{
    std::uniform_real_distribution<float> kAngle(-3.0f, 3.0f), kOffset(-5.0f, 5.0f);
    Transform k;
    k.m_Rotate.FromEulerAngles(kAngle(kRandom), kAngle(kRandom), kAngle(kRandom));
    k.m_Translate = Point3(kOffset(kRandom), kOffset(kRandom), kOffset(kRandom));
    return k;
}

// Built on the first call and kept for the process, with a fixed seed. All draws share one
// generator, so adding or moving a draw changes everything drawn after it.
Rig& GetRig()
{
    static Rig s_kRig = [] {
        NiMainStartup();
        Rig k;
        std::mt19937 kRandom(11);
        std::uniform_real_distribution<float> kCoord(-2.0f, 2.0f), kWeight(0.1f, 1.0f);
        std::uniform_int_distribution<uint32_t> kBone(0, BONES - 1);
        k.spRoot = new NiNode;
        std::vector<NiAVObject*> kBoneObjects;
        for (uint32_t b = 0; b < BONES; b++)
        {
            NiNode* pkBone = new NiNode;
            pkBone->SetLocalTransform(RandomTransform(kRandom));
            k.spRoot->AttachChild(pkBone);
            kBoneObjects.push_back(pkBone);
        }
        // Runs once every bone is attached and placed, because the plain loop reads the bones'
        // world transforms.
        k.spRoot->Update(0.0f);
        std::vector<std::vector<NiSkinData::WeightEntry>> kEntries(BONES);
        for (uint16_t v = 0; v < VERTICES; v++)
        {
            k.kSource.push_back(Point3(kCoord(kRandom), kCoord(kRandom), kCoord(kRandom)));
            Point3 n(kCoord(kRandom), kCoord(kRandom), kCoord(kRandom));
            n.Unitize();
            k.kNormals.push_back(n);
            const uint32_t uiFirst = kBone(kRandom);
            for (uint32_t i = 0; i < PER_VERTEX; i++)
            {
                // Steps of 5 give four different bones, since the offsets 0, 5, 10 and 15 stay
                // below 24. A first bone of 20 gives 20, 1, 6 and 11.
                const uint32_t b = (uiFirst + i * 5) % BONES;
                const float w = kWeight(kRandom);
                // The same weight goes into two layouts, by bone for the skin data and by vertex
                // for the plain loop; they must stay in step for the comparison to hold.
                kEntries[b].push_back({v, w});
                k.kBones.push_back(b);
                k.kWeights.push_back(w);
            }
        }
        NiSkinData::BoneRecord* pkRecords = NiSkinData::AllocateBones(BONES);
        for (uint32_t b = 0; b < BONES; b++)
        {
            pkRecords[b].m_kBoneTransform = RandomTransform(kRandom);
            // A bone meets a vertex at most once, so the count never exceeds VERTICES and fits 16
            // bits.
            pkRecords[b].m_usWeightCount = (uint16_t)kEntries[b].size();
            pkRecords[b].m_pkVertexWeights = static_cast<NiSkinData::WeightEntry*>(
                NiContainerAlloc(sizeof(NiSkinData::WeightEntry) * kEntries[b].size()));
            for (size_t i = 0; i < kEntries[b].size(); i++)
                pkRecords[b].m_pkVertexWeights[i] = kEntries[b][i];
        }
        // Record b and object b must describe the same bone.
        k.spSkin = new NiSkinInstance(new NiSkinData(BONES, pkRecords, Transform()), k.spRoot, kBoneObjects.data());
        return k;
    }();
    return s_kRig;
}

void BM_ComputeSkinnedVertices(benchmark::State& kState)
{
    // The rig and output buffers are made before the timed loop, so their cost stays out of the
    // result.
    Rig& k = GetRig();
    std::vector<Point3> kOut(VERTICES), kOutNormals(VERTICES);
    for (auto _ : kState)
    {
        k.spSkin->ComputeSkinnedVertices(k.kSource.data(), k.kNormals.data(), VERTICES, kOut.data(),
                                         kOutNormals.data(), nullptr, nullptr, sizeof(Point3));
        benchmark::DoNotOptimize(kOut.data());
    }
    kState.SetItemsProcessed((int64_t)kState.iterations() * VERTICES);
}
BENCHMARK(BM_ComputeSkinnedVertices);

// Each vertex blends its bones' matrices and transforms once.
void BM_PlainLoop(benchmark::State& kState)
{
    Rig& k = GetRig();
    const Transform kWorldToSkin = k.spSkin->GetWorldToSkinTransform();
    std::vector<Transform> kMatrices(BONES);
    std::vector<Point3> kOut(VERTICES), kOutNormals(VERTICES);
    for (auto _ : kState)
    {
        // The matrices are rebuilt in every iteration, so their cost counts towards the plain
        // loop's time.
        for (uint32_t b = 0; b < BONES; b++)
            kMatrices[b] = Transform::Compose(
                Transform::Compose(kWorldToSkin, k.spSkin->GetBones()[b]->GetWorldTransform()),
                k.spSkin->GetSkinData()->GetBones()[b].m_kBoneTransform);
        for (uint32_t v = 0; v < VERTICES; v++)
        {
            // Both are running sums, so they rely on a default Point3 being zero.
            Point3 p, n;
            for (uint32_t i = 0; i < PER_VERTEX; i++)
            {
                const Transform& M = kMatrices[k.kBones[v * PER_VERTEX + i]];
                const float w = k.kWeights[v * PER_VERTEX + i];
                // Positions take rotation, scale and translation; normals are directions and take
                // the rotation only.
                p += (M.m_Rotate * k.kSource[v] * M.m_fScale + M.m_Translate) * w;
                n += (M.m_Rotate * k.kNormals[v]) * w;
            }
            // A weighted sum of rotated normals rarely has length 1.
            n.Unitize();
            kOut[v] = p;
            kOutNormals[v] = n;
        }
        benchmark::DoNotOptimize(kOut.data());
    }
    kState.SetItemsProcessed((int64_t)kState.iterations() * VERTICES);
}
BENCHMARK(BM_PlainLoop);

class RatioReporter : public BenchTimesReporter
{
public:
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const double fSkin = Rate("BM_ComputeSkinnedVertices"), fPlain = Rate("BM_PlainLoop");
        // Nothing is printed unless both rates are positive, which also avoids dividing by zero.
        // Rates of 40e6 and 20e6 vertices per second print 2.00 x (40000 vs 20000); above 1 the
        // skin instance is faster.
        if (fSkin > 0 && fPlain > 0)
            printf("  %-40s %6.2f x  (%.0f vs %.0f skinned vertices/ms)\n", "software skinning", fSkin / fPlain,
                   fSkin / 1e3, fPlain / 1e3);
    }
};
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    // The library calls the reporter's Finalize after the last benchmark, which prints the ratio.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
