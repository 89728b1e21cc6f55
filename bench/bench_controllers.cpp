// Time controllers in bulk. 200 characters of 40 bones each, every bone a slot
// of its character's multi-target controller with one transform entry,
// against a plain loop writing the same transforms into the same bones; and
// a geometry of 4,096 vertices morphed from four targets, against Eigen's
// axpy doing the same sums. Prints ns per bone, vertices per ms and the
// ratios to the peers.
#include <benchmark/benchmark.h>

#include "bench/BenchTimesReporter.h"

#include <Eigen/Core>
#include <cmath>
#include <cstdio>
#include <vector>

#include "engine/scene/NiNode.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/NiTriShapeData.h"
#include "engine/scene/animation/NiFloatInterpolator.h"
#include "engine/scene/animation/NiGeomMorpherController.h"
#include "engine/scene/animation/NiMultiTargetTransformController.h"
#include "engine/scene/animation/NiTransformController.h"
#include "engine/scene/animation/NiTransformInterpolator.h"

namespace
{
// Runs two independent comparisons, each between a controller and a plain loop over equal data.
// MakeCrowd builds the bones, their controllers and a table of the same transforms, which the
// plain loop writes directly. MorphScene builds a shape, its morph targets and a morpher, and the
// Eigen benchmark sums those targets into the shape's own vertices. Each benchmark builds its
// scene before timing starts, and main turns the collected rates into times and ratios.
constexpr uint32_t CHARACTERS = 200;
constexpr uint32_t BONES = 40;
constexpr uint16_t VERTICES = 4096;
constexpr uint32_t TARGETS = 4;

// Depends only on the two indices, so the interpolator and the table entry that MakeCrowd makes
// from separate calls are equal. Character 2, bone 5 has f = 85, which gives a height of 0.85 and
// a scale of 1.085.
NiQuatTransform BoneValue(uint32_t uiCharacter, uint32_t uiBone)
{
    const float f = (float)(uiCharacter * BONES + uiBone);
    Quaternion kRotate;
    kRotate.FromAngleAxis(f * 0.37f, Point3(0.6f, 0.0f, 0.8f));
    return NiQuatTransform(Point3(std::sin(f), std::cos(f), f * 0.01f), kRotate, 1.0f + 0.001f * f);
}

struct Crowd
{
    // The only owning pointers in the struct. The bones and controllers beside them are raw
    // pointers, so the roots have to be kept for as long as those are used.
    std::vector<NiNodePtr> m_kRoots;
    std::vector<NiMultiTargetTransformController*> m_kControllers;
    // Bone b of character c is at c * BONES + b; bone 5 of character 2 is entry 85.
    std::vector<NiAVObject*> m_kBones;          // character-major
    std::vector<NiQuatTransform> m_kValues;     // the same order
};

Crowd MakeCrowd()
{
    Crowd k;
    for (uint32_t c = 0; c < CHARACTERS; c++)
    {
        NiNodePtr spRoot = new NiNode;
        NiMultiTargetTransformController* pkController = new NiMultiTargetTransformController(BONES);
        pkController->SetTarget(spRoot);
        for (uint32_t b = 0; b < BONES; b++)
        {
            NiNode* pkBone = new NiNode;
            pkBone->SetSelectiveUpdate(true);
            spRoot->AttachChild(pkBone);
            // Bones are added in the order of b, and the next line uses the same b as the slot
            // number, so the two calls have to stay in step.
            pkController->AddInterpolatorTarget(pkBone);
            NiBlendInterpolator* pkBlend = pkController->CreateBlendInterpolator((uint16_t)b, false, false, 0.0f, 2);
            pkBlend->AddInterpolator(new NiTransformInterpolator(BoneValue(c, b)), 1.0f, 0, 1.0f);
            k.m_kBones.push_back(pkBone);
            k.m_kValues.push_back(BoneValue(c, b));
        }
        k.m_kRoots.push_back(spRoot);
        k.m_kControllers.push_back(pkController);
    }
    return k;
}

void BM_MultiTargetControllers(benchmark::State& state)
{
    Crowd k = MakeCrowd();
    float fTime = 0.0f;
    for (auto _ : state)
    {
        // Time moves on with each pass, so the controllers are never updated twice for the same
        // time.
        fTime += 1.0f / 30.0f;
        for (NiMultiTargetTransformController* pkController : k.m_kControllers)
            pkController->Update(fTime);
        benchmark::DoNotOptimize(k.m_kBones.back()->GetTranslate());
    }
    state.SetItemsProcessed((int64_t)state.iterations() * CHARACTERS * BONES);
}
BENCHMARK(BM_MultiTargetControllers);

void BM_PlainTransformLoop(benchmark::State& state)
{
    Crowd k = MakeCrowd();
    for (auto _ : state)
    {
        for (size_t i = 0; i < k.m_kBones.size(); i++)
        {
            const NiQuatTransform& kValue = k.m_kValues[i];
            NiAVObject* pkBone = k.m_kBones[i];
            Matrix3 kRotate;
            // The conversion from quaternion to matrix is inside the timed loop and counts towards
            // the plain loop's figure.
            kValue.m_kRotate.ToRotation(kRotate);
            pkBone->SetTranslate(kValue.m_kTranslate);
            pkBone->SetRotate(kRotate);
            // The scales from BoneValue run from 1 to about 9, so taking the absolute value does
            // not change them here.
            pkBone->SetScale(std::fabs(kValue.m_fScale));
        }
        benchmark::DoNotOptimize(k.m_kBones.back()->GetTranslate());
    }
    state.SetItemsProcessed((int64_t)state.iterations() * CHARACTERS * BONES);
}
BENCHMARK(BM_PlainTransformLoop);

// ---------------------------------------------------------------------------
float TargetWeight(uint32_t t)
{
    // Gives 0.1, 0.3, 0.5 and 0.7. The weights add up to 1.6, so the result is a weighted sum and
    // not an average. Both morph benchmarks take their weights from here, which keeps their sums
    // the same.
    return 0.1f + 0.2f * (float)t;
}

struct MorphScene
{
    RefPtr<NiTriShape> m_spShape;
    RefPtr<NiMorphData> m_spData = new NiMorphData;
    RefPtr<NiGeomMorpherController> m_spMorpher;

    MorphScene()
    {
        Point3* pkVertices = static_cast<Point3*>(NiContainerAlloc(sizeof(Point3) * VERTICES));
        for (uint32_t v = 0; v < VERTICES; v++)
            pkVertices[v] = Point3();
        m_spShape = new NiTriShape(new NiTriShapeData(VERTICES, pkVertices, nullptr, nullptr, nullptr, 0, 0, 0,
                                                      nullptr));
        // Has to come before the loop below, which writes VERTICES points through the pointer it
        // gets for each target.
        m_spData->SetTargets(TARGETS, VERTICES);
        for (uint32_t t = 0; t < TARGETS; t++)
        {
            Point3* pkTarget = m_spData->GetTarget(t)->m_pkVertices;
            for (uint32_t v = 0; v < VERTICES; v++)
                pkTarget[v] = Point3(std::sin((float)(v + t)), std::cos((float)v), 0.001f * (float)(v * t));
        }
        m_spMorpher = new NiGeomMorpherController(m_spData);
        for (uint32_t t = 0; t < TARGETS; t++)
        {
            NiFloatInterpolator* pkWeight = new NiFloatInterpolator;
            pkWeight->SetPoseValue(TargetWeight(t));
            // The interpolator's index is that of the target it weights, matching the weight and
            // target that BM_EigenAxpy pairs by t.
            m_spMorpher->SetInterpolator(pkWeight, (uint16_t)t);
        }
        m_spMorpher->SetTarget(m_spShape);
        // The range is far wider than the times the benchmark reaches by adding 1 per pass.
        m_spMorpher->SetKeyTimes(0.0f, 1e9f);
    }
    // Detaches the morpher while the shape still exists; the members are destroyed only after this
    // body.
    ~MorphScene() { m_spMorpher->SetTarget(nullptr); }
};

void BM_MorphController(benchmark::State& state)
{
    MorphScene k;
    float fTime = 0.0f;
    for (auto _ : state)
    {
        fTime += 1.0f;
        k.m_spMorpher->Update(fTime);
        // Timed together with Update, so the figure covers both calls before the vertex is read.
        k.m_spMorpher->PrepareForRender();
        benchmark::DoNotOptimize(k.m_spShape->GetModelData()->GetVertices()[VERTICES - 1]);
    }
    state.SetItemsProcessed((int64_t)state.iterations() * VERTICES);
}
BENCHMARK(BM_MorphController);

void BM_EigenAxpy(benchmark::State& state)
{
    MorphScene k;
    using Vector = Eigen::Map<Eigen::VectorXf>;
    using ConstVector = Eigen::Map<const Eigen::VectorXf>;
    // Views the points as one run of 3 * 4096 = 12,288 floats without copying. This relies on
    // Point3 being exactly three floats with x first; a fourth member or padding would shift the
    // elements.
    Vector kDest(&k.m_spShape->GetModelData()->GetVertices()[0].x, 3 * VERTICES);
    for (auto _ : state)
    {
        // Without this the sums would pile up from one pass to the next.
        kDest.setZero();
        for (uint32_t t = 0; t < TARGETS; t++)
            kDest += TargetWeight(t) * ConstVector(&k.m_spData->GetTarget(t)->m_pkVertices[0].x, 3 * VERTICES);
        benchmark::DoNotOptimize(kDest.data()[3 * VERTICES - 1]);
    }
    state.SetItemsProcessed((int64_t)state.iterations() * VERTICES);
}
BENCHMARK(BM_EigenAxpy);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    BenchTimesReporter kReporter;
    benchmark::RunSpecifiedBenchmarks(&kReporter);
    benchmark::Shutdown();
    const double dControllers = kReporter.Rate("BM_MultiTargetControllers");
    const double dPlain = kReporter.Rate("BM_PlainTransformLoop");
    // Rates are bones per second: 5,000,000 gives 1e9 / 5e6 = 200 ns per bone. The plain rate is
    // on top in the ratio, so a value above 1 means the controllers are slower.
    if (dControllers > 0 && dPlain > 0)
        std::printf("multi-target controllers %.1f ns per bone, plain loop %.1f ns per bone, ratio %.2f x "
                    "(goal at most 1.3 x)\n",
                    1e9 / dControllers, 1e9 / dPlain, dPlain / dControllers);
    const double dMorph = kReporter.Rate("BM_MorphController");
    const double dEigen = kReporter.Rate("BM_EigenAxpy");
    // Vertices per second divided by 1000 are vertices per ms. Rates of 40 million for the
    // controller and 44 million for Eigen print as 40000, 44000 and a ratio of 1.10.
    if (dMorph > 0 && dEigen > 0)
        std::printf("morph controller %.0f vertices per ms, Eigen axpy %.0f vertices per ms, ratio %.2f x "
                    "(goal at most 1.1 x)\n",
                    dMorph / 1e3, dEigen / 1e3, dEigen / dMorph);
    return 0;
}
