// The instance floats written per visible frame: 10,000 particles in batches
// of 50 of a shared instanced quad (position and size, colour, rotation and
// the normal slot, four floats each), against memcpy of the same bytes in
// one run.
#include <benchmark/benchmark.h>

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
                             false, false, true);
    CNiPSysInstancingData* pkData = spSystem->GetInstancingData();
    for (uint16_t i = 0; i < PARTICLES; i++)
    {
        const uint16_t usSlot = pkData->AddParticle();
        pkData->GetVertices()[usSlot] = Point3((float)(i % 100), (float)(i / 100), 0.0f);
        pkData->GetRotations()[usSlot] = Quaternion(std::cos(0.001f * i), 0.0f, 0.0f, std::sin(0.001f * i));
    }
    pkData->CommitAddedParticles();
    float t = 0.0f;
    for (auto _ : kState)
    {
        t += 1.0f / 60.0f;
        pkData->UpdateBatches(t);
        benchmark::DoNotOptimize(pkData->GetShownBatches());
    }
    kState.SetBytesProcessed((int64_t)kState.iterations() * (int64_t)BYTES);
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
        benchmark::ClobberMemory();
    }
    kState.SetBytesProcessed((int64_t)kState.iterations() * (int64_t)BYTES);
}
BENCHMARK(BM_MemcpyReference)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
