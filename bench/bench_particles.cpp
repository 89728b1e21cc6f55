// Particles per second through a box emitter, age and death, and the
// position, colour, grow/fade and rotation modifiers, at 1,000 to 100,000
// particles, against a plain loop of the same arithmetic over flat arrays.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "engine/scene/NiColor.h"
#include "engine/scene/NiMath.h"
#include "engine/scene/NiQuaternion.h"
#include "engine/scene/NiSceneLoaders.h"
#include "engine/scene/animation/NiAnimationKey.h"
#include "engine/scene/animation/NiColorData.h"
#include "engine/scene/particle/NiPSysAgeDeathModifier.h"
#include "engine/scene/particle/NiPSysBoxEmitter.h"
#include "engine/scene/particle/NiPSysColorModifier.h"
#include "engine/scene/particle/NiPSysData.h"
#include "engine/scene/particle/NiPSysGrowFadeModifier.h"
#include "engine/scene/particle/NiPSysPositionModifier.h"
#include "engine/scene/particle/NiPSysRotationModifier.h"
#include "engine/scene/particle/NiParticleInfo.h"
#include "engine/scene/particle/NiParticleSystem.h"

namespace
{
// The system and the plain loop share the step and the mean life, 120 steps from birth to death.
// Changing one of them changes both sides of the comparison.
constexpr float STEP = 1.0f / 60.0f;
constexpr float LIFE = 2.0f;

// The block comes from the engine's container allocator because it is handed on to NiPSysData;
// nothing here frees it. The slots are filled by assignment with no constructor run, so T has to
// be a plain value type.
template <class T>
T* Array(uint32_t n, const T& k)
{
    T* p = static_cast<T*>(NiContainerAlloc(sizeof(T) * n));
    for (uint32_t i = 0; i < n; i++)
        p[i] = k;
    return p;
}

// White at key time 0 fades to transparent red at key time 1. Halfway the linear keys give (1,
// 0.5, 0.5, 0.5), the same colour the plain loop works out for a particle at half its life.
NiColorData* TwoKeyColours()
{
    // The creation function is looked up by content and kind and returns the keys as a bare
    // AnimKey pointer. Each access must therefore pass sizeof(ColorKey) as the stride, or the
    // second key would be sought at the wrong address.
    AnimKey* pkKeys = g_kKeyTypeTable.m_apfnCreateKeyArray[KeyTypeTable::Index(KEYCONTENT_COLOR, KEYKIND_LINEAR)](2);
    GetKeyAt(pkKeys, 0, sizeof(ColorKey))->m_fTime = 0.0f;
    static_cast<ColorKey*>(GetKeyAt(pkKeys, 0, sizeof(ColorKey)))->m_kValue = ColorA(1, 1, 1, 1);
    GetKeyAt(pkKeys, 1, sizeof(ColorKey))->m_fTime = 1.0f;
    static_cast<ColorKey*>(GetKeyAt(pkKeys, 1, sizeof(ColorKey)))->m_kValue = ColorA(1, 0, 0, 0);
    NiColorData* pkData = new NiColorData;
    pkData->ReplaceKeys(pkKeys, 2, KEYKIND_LINEAR);
    return pkData;
}

void BM_ParticleSystem(benchmark::State& kState)
{
    NiMainStartup();
    // The particle data counts in 16 bits. An argument of 100,000 is held at 65,535 here, where a
    // bare cast would wrap it to 34,464.
    const uint16_t n = (uint16_t)std::min<int64_t>(kState.range(0), 65535);
    NiParticleSystemPtr spSystem = new NiParticleSystem(new NiPSysData(
        n, Array(n, Point3::ZERO), Array(n, ColorA(1, 1, 1, 1)), Array(n, Quaternion(1, 0, 0, 0)), nullptr));
    NiPSysEmitter::Parameters kParameters;
    kParameters.m_fSpeed = 5.0f;
    kParameters.m_fSpeedVar = 1.0f;
    kParameters.m_fDeclinationVar = 0.5f;
    kParameters.m_fLifeSpan = LIFE;
    kParameters.m_fLifeSpanVar = 0.5f;
    NiPSysBoxEmitter* pkBox = new NiPSysBoxEmitter("box", kParameters, nullptr, 10, 10, 1);
    spSystem->AddModifier(new NiPSysAgeDeathModifier("death", false, nullptr));
    spSystem->AddModifier(pkBox);
    spSystem->AddModifier(new NiPSysGrowFadeModifier("grow", 0.25f, 0, 0.5f, 0));
    spSystem->AddModifier(new NiPSysColorModifier("colour", TwoKeyColours()));
    spSystem->AddModifier(new NiPSysRotationModifier("spin", 3.0f, false, Point3(0, 0, 1)));
    spSystem->AddModifier(new NiPSysPositionModifier("position"));
    // The system is brought to time 0 before anything is emitted, the same time from which t
    // starts counting.
    spSystem->Update(0.0f);
    NiPSysData* pkData = spSystem->GetPSysData();
    std::vector<float> kAges(n);
    float t = 0.0f;
    // Tops the system up to n again after deaths. The new ages are spread over one step as if the
    // particles had been born evenly during it: with 4 missing they are 0, 1/4, 2/4 and 3/4 of
    // STEP. kAges has room for n, enough even for the first call, when the system is empty.
    auto Refill = [&] {
        const uint16_t usMissing = (uint16_t)(n - pkData->GetActiveVertexCount());
        for (uint16_t i = 0; i < usMissing; i++)
            kAges[i] = STEP * (float)i / (float)(usMissing ? usMissing : 1);
        pkBox->EmitParticles(t, usMissing, kAges.data());
    };
    // Fill, then run to a steady population.
    for (int i = 0; i < 180; i++)
    {
        t += STEP;
        Refill();
        spSystem->Simulate(t);
    }
    for (auto _ : kState)
    {
        // The refill comes before the simulation, so each timed step works on a full set of n
        // particles. The cost of emitting the replacements is part of the measured time.
        t += STEP;
        Refill();
        spSystem->Simulate(t);
        benchmark::DoNotOptimize(pkData->GetVertices());
    }
    kState.SetItemsProcessed(kState.iterations() * (int64_t)n);
}
BENCHMARK(BM_ParticleSystem)->Arg(1000)->Arg(20000)->Arg(65535)->Unit(benchmark::kMicrosecond);

// The same arithmetic over flat arrays: age and death by swap with the last,
// a colour lerp over the normalised age, grow/fade, the rotation's angle
// advanced through its angle and axis, and the position step.
void BM_PlainLoopReference(benchmark::State& kState)
{
    const uint32_t n = (uint32_t)kState.range(0);
    std::vector<Point3> kPositions(n), kVelocities(n, Point3(0, 0, 5));
    std::vector<ColorA> kColors(n);
    std::vector<float> kAges(n), kLives(n, LIFE), kSizes(n), kLast(n);
    std::vector<Quaternion> kRotations(n, Quaternion(1, 0, 0, 0));
    // The starting ages run evenly from 0 to just below LIFE, so deaths are spread over the steps.
    // With 1,000 particles the ages are 0.002 apart and about 8 pass the limit in a step of 1/60.
    for (uint32_t i = 0; i < n; i++)
        kAges[i] = LIFE * (float)i / (float)n;
    uint32_t uiActive = n;
    float t = 0.0f;
    for (auto _ : kState)
    {
        t += STEP;
        for (uint32_t i = 0; i < uiActive; i++)
        {
            kAges[i] += t - kLast[i];
            if (kLives[i] < kAges[i])
            {
                uiActive--;
                kPositions[i] = kPositions[uiActive];
                kAges[i] = kAges[uiActive];
            }
        }
        // The slots freed by deaths are reborn at once. Setting kLast to t makes the elapsed time
        // zero in the next loop, so a new particle neither turns nor moves in the step of its
        // birth.
        for (uint32_t i = uiActive; i < n; i++)
        {
            kAges[i] = 0.0f;
            kPositions[i] = Point3::ZERO;
            kLast[i] = t;
        }
        uiActive = n;
        for (uint32_t i = 0; i < n; i++)
        {
            const float a = kAges[i] / kLives[i];
            kColors[i] = ColorA(1, 1 - a, 1 - a, 1 - a);
            // With a life of 2, an age of 0.1 gives a grow factor of 0.4, and an age of 1.8 leaves
            // 0.2 and gives a fade factor of 0.4. The smaller factor becomes the size, held at
            // 0.0001 or more so that it does not reach zero.
            const float fGrow = kAges[i] < 0.25f ? kAges[i] / 0.25f : 1.0f;
            const float fLeft = kLives[i] - kAges[i];
            const float fFade = fLeft < 0.5f ? fLeft / 0.5f : 1.0f;
            kSizes[i] = std::max(std::min(fGrow, fFade), 0.0001f);
            // The angle of the rotation, advanced and turned back into it.
            float fAngle = 2.0f * std::acos(std::min(kRotations[i].m_fW, 1.0f)) + (t - kLast[i]) * 3.0f;
            // A step adds at most 3/60 = 0.05 radians, so one subtraction is enough. Keeping the
            // angle within one turn keeps its half between 0 and pi, the range in which acos gives
            // back the angle that cos was given.
            while (fAngle > NI_TWO_PI)
                fAngle -= NI_TWO_PI;
            kRotations[i] = Quaternion(std::cos(0.5f * fAngle), 0, 0, std::sin(0.5f * fAngle));
            kPositions[i] += kVelocities[i] * (t - kLast[i]);
            kLast[i] = t;
        }
        // All four result arrays are marked as used. An array left out could have its arithmetic
        // removed by the compiler, which would make the loop look faster than the work it stands
        // for.
        benchmark::DoNotOptimize(kPositions.data());
        benchmark::DoNotOptimize(kColors.data());
        benchmark::DoNotOptimize(kSizes.data());
        benchmark::DoNotOptimize(kRotations.data());
    }
    kState.SetItemsProcessed(kState.iterations() * (int64_t)n);
}
BENCHMARK(BM_PlainLoopReference)->Arg(1000)->Arg(20000)->Arg(65535)->Unit(benchmark::kMicrosecond);
} // namespace

// The library's own main prints no ratio. The two benchmarks are compared by their items per
// second at the same argument, one item being one particle advanced by one step.
BENCHMARK_MAIN();
