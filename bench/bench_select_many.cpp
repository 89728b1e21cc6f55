// The selection of 500 Troopers of the local faction (in a block of 25 x 20
// on a 128 x 128-cell map of the actor tests' world with the default
// forces). A drag release: the selection is cleared and every unit inside
// the dragged box is added, as the map view's finishing of a drag does, in
// one update whose end collects the selected actors and refreshes their
// actions. A frame: UpdateActions with them selected. The peer: a plain
// loop over the same actors that lets each action update its target and
// executors, the part of UpdateActions that grows with the selection. The
// goals: a frame within 1.5 x the peer and under 1 ms.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "Src/Game/Actions/Action.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Selection/GameSelection.h"
#include "Src/Game/UI/GameActionServices.h"
#include "bench/BenchTimesReporter.h"
#include "tests/Game/Selection/QuietSelectionHost.h"
#include "tests/Game/Weapons/ForcesFixture.h"

namespace
{
constexpr int UNITS = 500;
constexpr int COLUMNS = 25;
constexpr double SPACING = 120.0;
constexpr double ORIGIN = 3000.0;

class SelectManyWorld : public ForcesFixture
{
public:
    SelectManyWorld() { m_iMapCells = 128; }
    void TestBody() override {}
    bool Open()
    {
        SetUp();
        if (::testing::Test::HasFatalFailure())
            return false;
        IActionServices::SetCurrent(&m_GameActions);
        IGameSelectionHost::SetCurrent(&m_Host);
        m_pSelection = new CGameSelection(m_pMap);
        CGameSelection::SetCurrent(m_pSelection);
        for (int i = 0; i < UNITS; ++i) {
            Actor* pActor = Make("Trooper", ORIGIN + SPACING * (i % COLUMNS), ORIGIN + SPACING * (i / COLUMNS), 1);
            if (!pActor)
                return false;
            m_vecUnits.push_back(pActor);
        }
        return true;
    }
    void Close()
    {
        CGameSelection::SetCurrent(nullptr);
        delete m_pSelection;
        m_pSelection = nullptr;
        IGameSelectionHost::SetCurrent(nullptr);
        IActionServices::SetCurrent(nullptr);
        TearDown();
    }
    // The drag's box holds every unit: each is tested against it and added.
    void DragRelease()
    {
        const double dRight = ORIGIN + SPACING * COLUMNS, dTop = ORIGIN + SPACING * (UNITS / COLUMNS + 1);
        m_pSelection->BeginUpdate();
        m_pSelection->Clear();
        for (Actor* pActor : m_vecUnits) {
            const Vec3 kAt = pActor->GetPosition();
            const double x = FixpDetail::ToFloat(kAt.x), y = FixpDetail::ToFloat(kAt.y);
            if (x >= ORIGIN - SPACING && x < dRight && y >= ORIGIN - SPACING && y < dTop &&
                !m_pSelection->IsMember(pActor))
                m_pSelection->Add(pActor);
        }
        m_pSelection->EndUpdate();
    }
    void Frame() { m_pSelection->UpdateActions(); }
    void PlainLoop()
    {
        for (Actor* pActor : m_vecUnits)
            for (CAction* pAction : pActor->GetActions())
                if (pAction)
                    pAction->UpdateTargeting();
    }
    size_t Selected() const { return m_pSelection->GetMembers().size(); }
    size_t Actions() const
    {
        size_t n = 0;
        for (Actor* pActor : m_vecUnits)
            n += pActor->GetActions().size();
        return n;
    }

private:
    QuietSelectionHost m_Host;
    CGameActionServices m_GameActions;
    CGameSelection* m_pSelection = nullptr;
    std::vector<Actor*> m_vecUnits;
};

SelectManyWorld* s_pWorld = nullptr;

void BM_DragReleaseOver500(benchmark::State& state)
{
    for (auto _ : state)
        s_pWorld->DragRelease();
    state.counters["selected"] = static_cast<double>(s_pWorld->Selected());
    state.SetItemsProcessed(state.iterations() * UNITS);
}
BENCHMARK(BM_DragReleaseOver500)->Unit(benchmark::kMillisecond);

void BM_UpdateActionsWith500(benchmark::State& state)
{
    s_pWorld->DragRelease();
    for (auto _ : state)
        s_pWorld->Frame();
    state.counters["actions"] = static_cast<double>(s_pWorld->Actions());
    state.SetItemsProcessed(state.iterations() * UNITS);
}
BENCHMARK(BM_UpdateActionsWith500)->Unit(benchmark::kMillisecond);

void BM_PlainChooseExecutorsLoop(benchmark::State& state)
{
    for (auto _ : state)
        s_pWorld->PlainLoop();
    state.SetItemsProcessed(state.iterations() * UNITS);
}
BENCHMARK(BM_PlainChooseExecutorsLoop)->Unit(benchmark::kMillisecond);

class SelectManyReporter : public BenchTimesReporter
{
public:
    void Finalize() override
    {
        BenchTimesReporter::Finalize();
        const double dFrame = Time("BM_UpdateActionsWith500");
        const double dPeer = Time("BM_PlainChooseExecutorsLoop");
        const double dDrag = Time("BM_DragReleaseOver500");
        if (dFrame <= 0.0 || dPeer <= 0.0)
            return;
        std::printf("  %-40s %6.2f x  (frame %.3f ms, plain loop %.3f ms; goal: at most 1.5 x and under 1 ms)\n",
                    "UpdateActions / plain loop", dFrame / dPeer, dFrame, dPeer);
        if (dDrag > 0.0)
            std::printf("  %-40s %.3f ms\n", "drag release over 500", dDrag);
    }
};
}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    SelectManyWorld kWorld;
    if (!kWorld.Open()) {
        std::fprintf(stderr, "bench_select_many: the world did not open\n");
        kWorld.Close();
        return 1;
    }
    s_pWorld = &kWorld;
    SelectManyReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    s_pWorld = nullptr;
    kWorld.Close();
    benchmark::Shutdown();
    return 0;
}
