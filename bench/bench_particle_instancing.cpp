// The instance floats written per visible frame: 10,000 particles in batches
// of 50 of a shared instanced quad (position and size, colour, rotation and
// normal, four floats each), against memcpy of the same bytes in one run.
#include "bench/BenchTimesReporter.h"

#include <cstdio>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/scene/NiColor.h"
#include "engine/scene/NiQuaternion.h"
#include "engine/scene/NiSceneLoaders.h"
#include "engine/scene/NiTriShape.h"
#include "library/shell/scene/CNiInstancingParticleSystem.h"
#include "library/shell/scene/CNiPSysInstancingData.h"
#include "tests/shell/InstancingTestShapes.h"

namespace
{
// At 50 per batch the 10,000 particles fill 200 batches, and BYTES comes to 10,000 x 16 x 4 =
// 640,000. Both counts are uint16_t, so neither can go past 65,535.
constexpr uint16_t PARTICLES = 10000;
constexpr uint16_t BATCH = 50;
// Four arrays of four floats per instance.
constexpr size_t BYTES = (size_t)PARTICLES * 16 * sizeof(float);

void BM_InstanceBatches(benchmark::State& kState)
{
    NiMainStartup();
    CNiInstancingParticleSystemPtr spSystem = new CNiInstancingParticleSystem;
    spSystem->InitInstancing(PARTICLES, Filled<Point3>(PARTICLES, Point3::ZERO),
                             Filled<ColorA>(PARTICLES, ColorA(1, 0.5f, 0.25f, 1)),
                             Filled<Quaternion>(PARTICLES, Quaternion(1, 0, 0, 0)), nullptr, BATCH, MakeQuad(), true,
                             true, false, true);
    CNiPSysInstancingData* pkData = spSystem->GetInstancingData();
    pkData->AllocateNormals();
    // The slots are laid out on a 100-wide grid: particle 257 stands at (57, 2, 0). The loop
    // writes through the slot that AddParticle returns, not through i.
    for (uint16_t i = 0; i < PARTICLES; i++)
    {
        const uint16_t usSlot = pkData->AddParticle();
        pkData->GetVertices()[usSlot] = Point3((float)(i % 100), (float)(i / 100), 0.0f);
        // Cosine and sine of the same angle keep the quaternion at unit length, and the normal
        // below is a unit vector for the same reason. Each particle gets its own values.
        pkData->GetRotations()[usSlot] = Quaternion(std::cos(0.001f * i), 0.0f, 0.0f, std::sin(0.001f * i));
        pkData->GetNormals()[usSlot] = Point3(0.0f, std::sin(0.002f * i), std::cos(0.002f * i));
    }
    // Called once, after the position, rotation and normal of every new slot have been written and
    // before the first timed update.
    pkData->CommitAddedParticles();
    float t = 0.0f;
    for (auto _ : kState)
    {
        t += 1.0f / 60.0f;
        pkData->UpdateBatches(t);
        benchmark::DoNotOptimize(pkData->GetShownBatches());
    }
    // The item is one float: 160,000 per iteration here and in the memcpy run. main divides the
    // two rates, so both benchmarks have to count the same unit.
    kState.SetBytesProcessed((int64_t)kState.iterations() * (int64_t)BYTES);
    kState.SetItemsProcessed((int64_t)kState.iterations() * (int64_t)(BYTES / sizeof(float)));
}
BENCHMARK(BM_InstanceBatches)->Unit(benchmark::kMicrosecond);

void BM_MemcpyReference(benchmark::State& kState)
{
    std::vector<float> kSource(BYTES / sizeof(float), 1.0f);
    std::vector<float> kDest(BYTES / sizeof(float), 0.0f);
    for (auto _ : kState)
    {
        std::memcpy(kDest.data(), kSource.data(), BYTES);
        benchmark::DoNotOptimize(kDest.data());
        // Makes the compiler treat the copied bytes as read. Without it the repeated copies into
        // kDest could be dropped as dead stores.
        benchmark::ClobberMemory();
    }
    kState.SetBytesProcessed((int64_t)kState.iterations() * (int64_t)BYTES);
    kState.SetItemsProcessed((int64_t)kState.iterations() * (int64_t)(BYTES / sizeof(float)));
}
BENCHMARK(BM_MemcpyReference)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    BenchTimesReporter kReporter;
    benchmark::RunSpecifiedBenchmarks(&kReporter);
    benchmark::Shutdown();
    const double dBatches = kReporter.Rate("BM_InstanceBatches");
    const double dMemcpy = kReporter.Rate("BM_MemcpyReference");
    // Both rates are divisors below, so nothing is printed unless both are positive. Dividing the
    // memcpy rate by the batch rate gives the ratio of times: 2e9 against 1e9 floats per second
    // prints 2.00 x.
    if (dBatches > 0 && dMemcpy > 0)
        std::printf("batches %.3f ns, memcpy %.3f ns per instance float, ratio %.2f x (goal at most 3 x)\n",
                    1e9 / dBatches, 1e9 / dMemcpy, dMemcpy / dBatches);
    return 0;
}
