// Loading a large synthetic scene file from memory (objects and megabytes per
// second), against memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/scene/NiSceneStream.h"
#include "tests/scene/NiSceneWriter.h"

namespace
{
constexpr uint32_t NODES = 20000;
constexpr uint32_t LEAVES_PER_NODE = 4;

// The object count is kept beside the bytes because the rate counter needs it and the raw file is
// not parsed again to find it.
struct SceneFile
{
    std::vector<char> kBytes;
    uint32_t uiObjects = 0;
};

// A root over many nodes, each with a name, 16 values and four leaves, and an
// extra link to a leaf of the node before it.
const SceneFile& LargeScene()
{
    // The initialiser runs once, on the first call, so both benchmarks measure the same bytes.
    // They call this before their loops, which keeps the building and saving out of the timings.
    static SceneFile s_kFile = [] {
        RegisterTestSceneClasses();
        NiObjectPtr spRoot = new TestNode;
        TestNode* pkRoot = static_cast<TestNode*>(spRoot.Get());
        pkRoot->SetName("root");
        NiObject* pkPreviousLeaf = nullptr;
        for (uint32_t i = 0; i < NODES; i++)
        {
            TestNode* pkNode = new TestNode;
            pkRoot->m_kChildren.push_back(pkNode);
            char acName[32];
            snprintf(acName, sizeof(acName), "node%u", i);
            pkNode->SetName(acName);
            pkNode->m_uiFlags = i & 0xFFFF;
            for (uint32_t v = 0; v < 16; v++)
                pkNode->m_kValues.push_back(i * 16 + v);
            for (uint32_t l = 0; l < LEAVES_PER_NODE; l++)
            {
                TestLeaf* pkLeaf = new TestLeaf;
                pkLeaf->m_fValue = (float)l;
                pkNode->m_kChildren.push_back(pkLeaf);
            }
            // The first node gets a null link. Each later one points at a leaf that already hangs
            // under the node before it, so the link adds a shared reference to the file but no new
            // object.
            pkNode->m_spExtra = pkPreviousLeaf;
            pkPreviousLeaf = pkNode->m_kChildren[0];
        }
        NiSceneStream kStream;
        kStream.InsertTopObject(spRoot);
        char* pcBuffer = nullptr;
        size_t uSize = 0;
        SceneFile kFile;
        // The bytes are copied out before the stream's buffer is freed below. If saving fails,
        // kBytes stays empty.
        if (kStream.SaveToMemory(pcBuffer, uSize))
            kFile.kBytes.assign(pcBuffer, pcBuffer + uSize);
        QFreeObject(pcBuffer);
        // The root, then each node with its leaves: 1 + 20000 * (1 + 4) = 100001. The extra links
        // are left out since their leaves are already counted.
        kFile.uiObjects = 1 + NODES * (1 + LEAVES_PER_NODE);
        return kFile;
    }();
    return s_kFile;
}

void BM_SceneStreamLoad(benchmark::State& kState)
{
    const SceneFile& kFile = LargeScene();
    for (auto _ : kState)
    {
        // A new stream for each pass, so no load finds objects left by the one before.
        NiSceneStream kStream;
        if (!kStream.LoadFromMemory(kFile.kBytes.data(), kFile.kBytes.size()))
            kState.SkipWithError(kStream.GetErrorText());
        benchmark::DoNotOptimize(kStream.GetObjectAt(0));
        // The loaded scene is released outside the measured time.
        kState.PauseTiming();
        kStream.RemoveAllTopObjects();
        // The stream's destructor still runs inside the measured time, but by then its top objects
        // have been removed.
        kState.ResumeTiming();
    }
    kState.SetBytesProcessed((int64_t)kState.iterations() * (int64_t)kFile.kBytes.size());
    kState.counters["objects/s"] =
        benchmark::Counter((double)kFile.uiObjects * (double)kState.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SceneStreamLoad)->Unit(benchmark::kMillisecond);

void BM_MemcpyReference(benchmark::State& kState)
{
    const SceneFile& kFile = LargeScene();
    // The destination is allocated and zero-filled before the loop, so the passes time the copy
    // alone.
    std::vector<char> kCopy(kFile.kBytes.size());
    for (auto _ : kState)
    {
        memcpy(kCopy.data(), kFile.kBytes.data(), kFile.kBytes.size());
        benchmark::DoNotOptimize(kCopy.data());
        // Makes the compiler assume the copied bytes are read, so it cannot drop the memcpy whose
        // result is otherwise unused.
        benchmark::ClobberMemory();
    }
    kState.SetBytesProcessed((int64_t)kState.iterations() * (int64_t)kFile.kBytes.size());
}
BENCHMARK(BM_MemcpyReference)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
