// The downward update of a 100,000-object scene tree (objects per
// millisecond), against a flat loop that composes the same transforms in the
// same parent-first order (the memory-bound limit).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "engine/scene/NiNode.h"
#include "engine/scene/NiSceneLoaders.h"

namespace
{
constexpr uint32_t OBJECTS = 100000;

// The two vectors run parallel in creation order: slot i of each describes the same object, and a
// parent's index is lower than its child's. The flat loop depends on both rules.
struct Scene
{
    NiNodePtr spRoot;
    // Parent index (or -1) and local transform of each object, parent first.
    std::vector<int32_t> kParents;
    std::vector<Transform> kLocals;
};

// Nodes of fan-out 8; the leaves are childless nodes. Random transforms.
const Scene& BigScene()
{
    static Scene s_kScene = [] {
        NiMainStartup();
        Scene k;
        // The fixed seed gives the same draws on each run, so timings of different runs compare
        // the same tree.
        std::mt19937 kRandom(3);
        // Picks one of 10000 even steps from a up to, but not including, b. For Uniform(-5, 5) a
        // draw of 2500 gives -5 + 10 * 0.25 = -2.5.
        auto Uniform = [&](float a, float b) { return a + (b - a) * (float)(kRandom() % 10000) / 10000.0f; };
        std::vector<NiAVObject*> kObjects;
        for (uint32_t i = 0; i < OBJECTS; i++)
        {
            // Object p has its children at 8p + 1 to 8p + 8, so objects 1 to 8 hang under 0 and
            // object 9 under 1. The parent is thus in kObjects before its child looks it up.
            const int32_t iParent = i == 0 ? -1 : (int32_t)((i - 1) / 8);
            // An object gets room for children only if its first child's index exists. The last
            // such object is 12499, whose first child is 99993; for 12500 it would be 100001, past
            // the end.
            const bool bNode = i == 0 || (uint64_t)i * 8 + 1 < OBJECTS;
            NiAVObject* pkObject = bNode ? static_cast<NiAVObject*>(new NiNode(8)) : new NiNode(0);
            Matrix3 kRotate;
            kRotate.MakeZRotation(Uniform(-3, 3));
            pkObject->SetRotate(kRotate);
            pkObject->SetTranslate(Point3(Uniform(-5, 5), Uniform(-5, 5), Uniform(-5, 5)));
            pkObject->SetScale(Uniform(0.9f, 1.1f));
            if (iParent < 0)
                k.spRoot = static_cast<NiNode*>(pkObject);
            else
                static_cast<NiNode*>(kObjects[(size_t)iParent])->AttachChild(pkObject);
            kObjects.push_back(pkObject);
            k.kParents.push_back(iParent);
            // Read back from the object rather than built apart, so the flat loop composes the
            // very values the tree holds.
            k.kLocals.push_back(pkObject->GetLocalTransform());
        }
        return k;
    }();
    return s_kScene;
}

void BM_UpdateDownward(benchmark::State& kState)
{
    const Scene& kScene = BigScene();
    for (auto _ : kState)
    {
        kScene.spRoot->UpdateDownward(0.0f, true);
        benchmark::DoNotOptimize(kScene.spRoot->GetWorldBound());
    }
    // kIsRate divides by seconds, so the extra 1000 turns the figure into objects per millisecond:
    // passes of 5 ms each would show 20000.
    kState.counters["objects/ms"] =
        benchmark::Counter((double)OBJECTS * (double)kState.iterations() / 1000.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_UpdateDownward)->Unit(benchmark::kMillisecond);

void BM_FlatComposeReference(benchmark::State& kState)
{
    const Scene& kScene = BigScene();
    std::vector<Transform> kWorld(OBJECTS);
    for (auto _ : kState)
    {
        for (uint32_t i = 0; i < OBJECTS; i++)
        {
            const int32_t iParent = kScene.kParents[i];
            // The parent's entry was already written in this pass, because its index is lower. The
            // root has no parent, so its local transform is its world transform.
            kWorld[i] = iParent < 0 ? kScene.kLocals[i] : Transform::Compose(kWorld[(size_t)iParent], kScene.kLocals[i]);
        }
        benchmark::DoNotOptimize(kWorld.data());
    }
    kState.counters["objects/ms"] =
        benchmark::Counter((double)OBJECTS * (double)kState.iterations() / 1000.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FlatComposeReference)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
