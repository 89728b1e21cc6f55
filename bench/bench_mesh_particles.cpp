// A rain of 1,600 mesh particles per frame: the particle step (age, death,
// emission, motion), placing every instance on its particle and pooling the
// instances of dead drops, against a plain loop that moves 1,600 node
// transforms.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/scene/NiMath.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiSceneLoaders.h"
#include "engine/scene/particle/NiMeshPSysData.h"
#include "engine/scene/particle/NiMeshParticleSystem.h"
#include "engine/scene/particle/NiPSysAgeDeathModifier.h"
#include "engine/scene/particle/NiPSysBoxEmitter.h"
#include "engine/scene/particle/NiPSysPositionModifier.h"

namespace
{
// Times a full frame of a particle system whose drops are scene nodes, then a bare loop over as
// many nodes as a baseline. Each rain frame emits enough drops to fill the system, updates it and
// simulates it, while a custom modifier hands new drops an instance and copies particle positions
// onto the instances. Both benchmarks count 1,600 items per iteration, so their rates compare
// directly.
constexpr uint16_t DROPS = 1600;
constexpr float STEP = 1.0f / 60.0f;

// Gives each new drop an instance (pooled or a clone of the drop mesh) and
// places every instance on its drop.
class DropPlacer : public NiPSysModifier
{
    NI_DECLARE_CLASS()
public:
    explicit DropPlacer(NiAVObject* pkMesh) : NiPSysModifier("place", 6500), m_spMesh(pkMesh) {}
    NiObject* CreateClone(NiCloneContext&) override { return nullptr; }
    // Tries the pool first and clones the drop mesh when the pool gives nothing. The instance goes
    // into the container slot with the particle's own index, which is how Update finds it again.
    void InitializeNewParticle(NiPSysData* pkData, uint16_t usIndex) override
    {
        NiMeshPSysData* pkMeshData = static_cast<NiMeshPSysData*>(pkData);
        NiAVObjectPtr spInstance = pkMeshData->TakeFromPool(0);
        if (!spInstance)
            spInstance = static_cast<NiAVObject*>(m_spMesh->Clone());
        spInstance->SetAppCulled(true);
        pkMeshData->GetContainerNode()->SetAt(usIndex, spInstance);
    }
    void Update(float, NiPSysData* pkData) override
    {
        NiNode* pkNode = static_cast<NiMeshPSysData*>(pkData)->GetContainerNode();
        const Point3* pkPositions = pkData->GetVertices();
        // Slots past the active count are not touched, and an empty slot is skipped.
        for (uint16_t i = 0; i < pkData->GetActiveVertexCount(); i++)
        {
            if (NiAVObject* pkInstance = pkNode->GetAt(i))
            {
                pkInstance->SetTranslate(pkPositions[i]);
                pkInstance->UpdateWorldData();
            }
        }
    }

private:
    NiAVObjectPtr m_spMesh;
};
constinit const NiTypeRecord DropPlacer::ms_Type = {"DropPlacer", &NiPSysModifier::ms_Type};

void BM_MeshRain(benchmark::State& kState)
{
    NiMainStartup();
    Point3* pkPositions = static_cast<Point3*>(NiContainerAlloc(sizeof(Point3) * DROPS));
    NiMeshParticleSystemPtr spRain = new NiMeshParticleSystem(DROPS, pkPositions, nullptr, nullptr, nullptr);
    NiPSysEmitter::Parameters kParameters;
    kParameters.m_fSpeed = 20.0f;
    kParameters.m_fDeclination = NI_PI;   // falling along -z
    kParameters.m_fLifeSpan = 1.0f;
    kParameters.m_fLifeSpanVar = 0.2f;
    NiPSysBoxEmitter* pkBox = new NiPSysBoxEmitter("clouds", kParameters, nullptr, 50, 50, 1);
    spRain->AddModifier(new NiPSysAgeDeathModifier("death", false, nullptr));
    spRain->AddModifier(pkBox);
    spRain->AddModifier(new NiPSysPositionModifier("position"));
    spRain->AddModifier(new DropPlacer(new NiNode));
    NiPSysData* pkData = spRain->GetPSysData();
    std::vector<float> kAges(DROPS, 0.0f);
    float t = 0.0f;
    auto Frame = [&] {
        t += STEP;
        // Tops the system up to DROPS: 1,600 on the first frame, and 30 on a later one if 1,570
        // drops are still active. The count can't exceed DROPS, so kAges, with one zero per
        // possible drop, is long enough.
        pkBox->EmitParticles(t, (uint16_t)(DROPS - pkData->GetActiveVertexCount()), kAges.data());
        spRain->UpdateDownward(t, false);
        spRain->Simulate(t);
    };
    // 120 steps of 1/60 s are two simulated seconds, twice the nominal life span, so drops are
    // already dying and being replaced when timing starts.
    for (int i = 0; i < 120; i++)
        Frame();
    for (auto _ : kState)
    {
        Frame();
        benchmark::DoNotOptimize(spRain->GetWorldBound());
    }
    kState.SetItemsProcessed(kState.iterations() * DROPS);
}
BENCHMARK(BM_MeshRain)->Unit(benchmark::kMicrosecond);

void BM_MoveNodesReference(benchmark::State& kState)
{
    NiMainStartup();
    NiNodePtr spParent = new NiNode(DROPS);
    for (uint16_t i = 0; i < DROPS; i++)
        spParent->AttachChild(new NiNode);
    std::vector<Point3> kVelocity(DROPS, Point3(0, 0, -20));
    for (auto _ : kState)
    {
        for (uint16_t i = 0; i < DROPS; i++)
        {
            NiAVObject* pkChild = spParent->GetAt(i);
            // Velocity times STEP moves a node 20/60, about 0.33 units, down z per iteration, the
            // same speed as the rain.
            pkChild->SetTranslate(pkChild->GetTranslate() + kVelocity[i] * STEP);
            pkChild->UpdateWorldData();
        }
        benchmark::DoNotOptimize(spParent->GetAt(0)->GetWorldTranslate());
    }
    kState.SetItemsProcessed(kState.iterations() * DROPS);
}
BENCHMARK(BM_MoveNodesReference)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
