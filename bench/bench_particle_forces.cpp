// Particles per second through gravity, drag, a collider manager with a
// plane and a sphere, the position step and the bound update, at 1,000 to
// 65,535 particles (the most one system holds), against a plain loop of the
// same arithmetic over flat arrays in the same run. Both start their
// particles afresh every RESTART updates, so that each measures the same mix
// of falling, bouncing and resting particles however many iterations it runs.
#include "bench/BenchTimesReporter.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <vector>

#include "engine/scene/NiColor.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiQuaternion.h"
#include "engine/scene/NiSceneLoaders.h"
#include "engine/scene/particle/NiPSysBoundUpdateModifier.h"
#include "engine/scene/particle/NiPSysColliderManager.h"
#include "engine/scene/particle/NiPSysData.h"
#include "engine/scene/particle/NiPSysDragModifier.h"
#include "engine/scene/particle/NiPSysGravityModifier.h"
#include "engine/scene/particle/NiPSysPlanarCollider.h"
#include "engine/scene/particle/NiPSysPositionModifier.h"
#include "engine/scene/particle/NiPSysSphericalCollider.h"
#include "engine/scene/particle/NiParticleInfo.h"
#include "engine/scene/particle/NiParticleSystem.h"

namespace
{
constexpr float STEP = 1.0f / 60.0f;
// At 60 steps a second this is ten seconds of simulated time.
constexpr uint32_t RESTART = 600;
constexpr float SPHERE_RADIUS = 2.0f;
const Point3 SPHERE_CENTRE(0.0f, 0.0f, 4.0f);

template <class T>
T* Array(uint32_t n, const T& k)
{
    T* p = static_cast<T*>(NiContainerAlloc(sizeof(T) * n));
    for (uint32_t i = 0; i < n; i++)
        p[i] = k;
    return p;
}

// Particle i starts on a grid above the floor, moving sideways.
Point3 StartPosition(uint32_t i)
{
    // The column changes with each particle and the row after every 97, both from -4.8 to 4.8, and
    // heights run from 1 to 7 in steps of a half. Particle 100 has column 3, row 1 and 100 % 13 =
    // 9, so it starts at (-4.5, -4.7, 5.5).
    return Point3((float)(i % 97) * 0.1f - 4.8f, (float)((i / 97) % 97) * 0.1f - 4.8f, 1.0f + (float)(i % 13) * 0.5f);
}
Point3 StartVelocity(uint32_t i)
{
    return Point3((float)(i % 7) - 3.0f, (float)(i % 5) - 2.0f, 0.0f);
}

void BM_ParticleForces(benchmark::State& kState)
{
    NiMainStartup();
    // The limit has to come before the cast, because 65536 would wrap to 0 in 16 bits.
    const uint16_t n = (uint16_t)std::min<int64_t>(kState.range(0), 65535);
    NiParticleSystemPtr spSystem = new NiParticleSystem(
        new NiPSysData(n, Array(n, Point3::ZERO), Array(n, ColorA(1, 1, 1, 1)), nullptr, nullptr));
    RefPtr<NiNode> spAnchor = new NiNode;
    spAnchor->Update(0.0f);
    RefPtr<NiNode> spBall = new NiNode;
    spBall->SetTranslate(SPHERE_CENTRE);
    spBall->Update(0.0f);
    spSystem->AddModifier(new NiPSysGravityModifier(spAnchor, Point3(0, 0, -1), 0.0f, 6.0f,
                                                    NiPSysGravityModifier::FORCE_PLANAR, 0.0f, 1.0f));
    NiPSysDragModifier* pkDrag = new NiPSysDragModifier;
    pkDrag->SetName("drag");
    // Drag has order 4000 and the colliders 5000. The plain loop likewise changes the velocity by
    // drag before it looks for a hit.
    pkDrag->SetOrder(4000);
    pkDrag->SetDragObj(spAnchor);
    pkDrag->SetPercentage(0.01f);
    spSystem->AddModifier(pkDrag);
    NiPSysColliderManager* pkManager = new NiPSysColliderManager;
    pkManager->SetName("colliders");
    pkManager->SetOrder(5000);
    NiPSysPlanarCollider* pkFloor = new NiPSysPlanarCollider;
    // The 20 by 20 floor matches the test against 100, the square of half its width, in the plain
    // loop. The bounce of 0.9 appears there too. These values have to be changed in both places.
    pkFloor->SetWidth(20.0f);
    pkFloor->SetHeight(20.0f);
    pkFloor->SetBounce(0.9f);
    pkManager->AddCollider(pkFloor);
    pkManager->AddCollider(new NiPSysSphericalCollider(0.9f, false, false, nullptr, spBall, SPHERE_RADIUS));
    spSystem->AddModifier(pkManager);
    spSystem->AddModifier(new NiPSysPositionModifier("position"));
    spSystem->AddModifier(new NiPSysBoundUpdateModifier("bound", -1));

    NiPSysData* pkData = spSystem->GetPSysData();
    float t = 0.0f;
    spSystem->Simulate(t);
    // Fills all n slots, since the rate at the end counts n particles for each iteration.
    for (uint32_t i = 0; i < n; i++)
        pkData->AddParticle();
    spSystem->Simulate(t);
    const auto Restart = [&] {
        for (uint32_t i = 0; i < n; i++)
        {
            pkData->GetVertices()[i] = StartPosition(i);
            pkData->GetParticleInfo()[i].m_kVelocity = StartVelocity(i);
            // Stamping the particles with the current time makes the next update move each of them
            // by exactly one STEP.
            pkData->GetParticleInfo()[i].m_fLastUpdate = t;
        }
    };
    Restart();
    uint32_t uiStep = 0;
    for (auto _ : kState)
    {
        // The counter is tested before the update, so the first stretch has 599 updates and the
        // later ones 600. The plain loop counts in the same way, and both leave the restart out of
        // the timing.
        if (++uiStep == RESTART)
        {
            kState.PauseTiming();
            Restart();
            uiStep = 0;
            kState.ResumeTiming();
        }
        t += STEP;
        spSystem->Simulate(t);
        benchmark::DoNotOptimize(pkData->GetVertices());
    }
    kState.SetItemsProcessed(kState.iterations() * (int64_t)n);
}
BENCHMARK(BM_ParticleForces)->Arg(1000)->Arg(20000)->Arg(65535)->Unit(benchmark::kMicrosecond);

// The same arithmetic over flat arrays: gravity, drag, the earliest of the
// plane and sphere hits with reflection, the position step over the time
// left, and every m-th particle into a box of the bound.
void BM_PlainLoopReference(benchmark::State& kState)
{
    const uint32_t n = (uint32_t)kState.range(0);
    std::vector<Point3> kPositions(n), kVelocities(n);
    std::vector<float> kLast(n, 0.0f), kRadii(n, 1.0f);
    float t = 0.0f;
    const auto Restart = [&] {
        for (uint32_t i = 0; i < n; i++)
        {
            kPositions[i] = StartPosition(i);
            kVelocities[i] = StartVelocity(i);
            kLast[i] = t;
        }
    };
    Restart();
    const Point3 a(0, 0, -1);
    const Point3 kNormal(0, 0, 1);
    const Point3 X(1, 0, 0);
    const Point3 Y(0, 1, 0);
    const float q = a.Dot(a);
    const float r2 = SPHERE_RADIUS * SPHERE_RADIUS;
    // The automatic skip: slots / 50 + 1, all slots live.
    const uint32_t m = n / 50 + 1;
    uint32_t uiStep = 0;
    uint32_t uiRun = 0;
    for (auto _ : kState)
    {
        if (++uiRun == RESTART)
        {
            kState.PauseTiming();
            Restart();
            uiRun = 0;
            kState.ResumeTiming();
        }
        // The start of this step. Hit times are measured from here and compared with the end of
        // the step in t.
        const float t0 = t;
        t += STEP;
        for (uint32_t i = 0; i < n; i++)
        {
            Point3& v = kVelocities[i];
            Point3& p = kPositions[i];
            float dt = t - kLast[i];
            v += a * (6.0f * 1.6f) * dt;
            // Drag: the range test, the share in thirtieths, the axial part.
            float hDrag = 0.01f;
            const float fDist = (p - Point3::ZERO).Length();
            if (fDist > FLT_MAX)
                hDrag = hDrag * (1.0f - (fDist - FLT_MAX) / (FLT_MAX - FLT_MAX));
            const float A = v.Dot(a);
            const float k = dt / 0.0333333f;
            // a * (A / q) is the part of the velocity along the drag axis. A step of 1/60 s gives
            // k = 0.5, so with 0.01 drag that part loses 0.005 of itself. A share above 1 removes
            // it completely, as more would reverse the motion.
            v = k * hDrag > 1.0f ? v - a * (A / q) : v - a * (k * hDrag * A / q);
            // The plane through the origin, then the sphere with the
            // shortened span.
            float fEnd = t;
            int iHit = 0;
            Point3 H;
            // g is the height of the particle over the plane now and e its height at the end of
            // the span. Opposite signs mean that it crosses.
            const float g = kNormal.Dot(p) - 0.0f;
            const float fSpan = fEnd - t0;
            const float mm = kNormal.Dot(v * fSpan);
            float e = g + mm;
            // An end within 0.001 of the plane counts as lying on it. The product g * e is then 0,
            // so no crossing is taken in this step.
            if (std::fabs(e) < 0.001f)
                e = 0.0f;
            const auto Inside = [&](const Point3& x) {
                const Point3 r = x - Point3::ZERO;
                return (X * r.Dot(X)).SqrLength() < 100.0f && (Y * r.Dot(Y)).SqrLength() < 100.0f;
            };
            bool bOnPlane = false;
            // A particle already on the plane is hit at the very start of the step, and the sphere
            // test is skipped for it.
            if (std::fabs(g) < 0.001f)
            {
                if (Inside(p))
                {
                    fEnd = t0;
                    H = p;
                    iHit = 1;
                    bOnPlane = true;
                }
            }
            else if (g * e < 0.0f)
            {
                // The time from the start of the step to the crossing. With g = 0.1 and mm = -0.16
                // it is 0.625 of the span. mm cannot be 0 here, since g and e have opposite signs.
                const float u = -g * fSpan / mm;
                H = p + v * u;
                // Rounding can put the hit point slightly behind the plane. It is then moved back
                // by a distance scaled to its largest coordinate, or the next step would see the
                // particle coming from the wrong side.
                if (g * (kNormal.Dot(H) - 0.0f) < 0.0f)
                {
                    const float K = std::max(std::fabs(H.x), std::max(std::fabs(H.y), std::fabs(H.z))) * 4.76837158203125e-07f;
                    H = g < 0.0f ? H - kNormal * K : H + kNormal * K;
                }
                if (Inside(H))
                {
                    fEnd = t0 + u;
                    iHit = 1;
                }
            }
            const Point3 w = p - SPHERE_CENTRE;
            const float h = w.SqrLength() - r2;
            const float cv = -w.Dot(v);
            const float b = v.SqrLength();
            // Skips particles on the surface of the sphere, those outside that are not approaching
            // it, and those at rest, for which the division by b would fail.
            if (!bOnPlane && ((-h > 0.001f) || (h > 0.001f && cv > 0.0f)) && b != 0.0f)
            {
                float s = cv / b;
                const float ee = (p + v * s - SPHERE_CENTRE).SqrLength();
                if (-h > 0.001f || ee < r2)
                {
                    // s is the time of closest approach and kk the time from there to the surface.
                    // From outside the entry s - kk is taken, from inside the exit s + kk. With w
                    // = (0, 0, 4), v = (0, 0, -2) and radius 2, s = 2 and kk = 1, so the hit comes
                    // at time 1.
                    const float kk = std::sqrt((r2 - ee) / b);
                    s = -h > 0.001f ? s + kk : s - kk;
                    // fEnd already holds the time of a plane hit or else the end of the step, so
                    // the sphere wins only if it is reached earlier.
                    if (s < fEnd - t0)
                    {
                        fEnd = t0 + s;
                        H = p + v * s;
                        iHit = 2;
                    }
                }
            }
            if (iHit == 1)
            {
                const float vn = v.Dot(kNormal);
                // A hit exactly at the end of the step only loses its speed into the plane. Other
                // hits are mirrored and damped: (1, 0, -2) has vn = -2, becomes (1, 0, 2) and then
                // (0.9, 0, 1.8).
                if (t == fEnd && vn < 0.001f)
                    v = v - kNormal * vn;
                else
                    v = (v - kNormal * (2.0f * vn)) * 0.9f;
                p = H;
            }
            else if (iHit == 2)
            {
                // The hit point lies on the sphere, so dividing by the radius gives a unit normal.
                const Point3 nn = (H - SPHERE_CENTRE) / SPHERE_RADIUS;
                v = (v - nn * (2.0f * v.Dot(nn))) * 0.9f;
                p = H;
            }
            else
                fEnd = t0;
            // After a hit the particle moves on with its new velocity for the time that is left.
            // Without one fEnd was set back to t0, so this is the full step. At most one hit is
            // handled per particle and step.
            dt = t - fEnd;
            p += v * dt;
            kLast[i] = t;
        }
        Point3 kMin = kPositions[0];
        Point3 kMax = kPositions[0];
        // Each update samples a different share of the particles. With 1,000 of them m is 21, so
        // one update takes 0, 21, 42 and so on and the next 1, 22, 43, and 21 updates visit them
        // all.
        for (uint32_t k = uiStep; k < n; k += m)
        {
            const Point3& p = kPositions[k];
            kMin = Point3(std::min(kMin.x, p.x - kRadii[k]), std::min(kMin.y, p.y - kRadii[k]),
                          std::min(kMin.z, p.z - kRadii[k]));
            kMax = Point3(std::max(kMax.x, p.x + kRadii[k]), std::max(kMax.y, p.y + kRadii[k]),
                          std::max(kMax.z, p.z + kRadii[k]));
        }
        uiStep = uiStep + 1 >= m ? 0 : uiStep + 1;
        benchmark::DoNotOptimize(kMin);
        benchmark::DoNotOptimize(kMax);
        benchmark::DoNotOptimize(kPositions.data());
    }
    kState.SetItemsProcessed(kState.iterations() * (int64_t)n);
}
BENCHMARK(BM_PlainLoopReference)->Arg(1000)->Arg(20000)->Arg(65535)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    BenchTimesReporter kReporter;
    benchmark::RunSpecifiedBenchmarks(&kReporter);
    benchmark::Shutdown();
    // These counts must match the Arg values of both registrations, since they are used to build
    // the names that are looked up.
    for (const char* pcCount : {"1000", "20000", "65535"})
    {
        // Rates are particles per second, so 1e9 divided by one gives nanoseconds per particle,
        // and the ratio of times is the inverse ratio of rates. Rates of 50 and 100 million print
        // as 20 ns, 10 ns and 2.00.
        const double dModifiers = kReporter.Rate(std::string("BM_ParticleForces/") + pcCount);
        const double dPlain = kReporter.Rate(std::string("BM_PlainLoopReference/") + pcCount);
        if (dModifiers > 0 && dPlain > 0)
            std::printf("%s particles: modifiers %.1f ns, plain loop %.1f ns per particle, ratio %.2f x "
                        "(goal at most 2 x)\n",
                        pcCount, 1e9 / dModifiers, 1e9 / dPlain, dPlain / dModifiers);
    }
    return 0;
}
