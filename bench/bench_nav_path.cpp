// Path queries on a 256 x 256 cell map with 200 obstacle outlines: 10,000
// random start and goal pairs on open ground, answered
// - by our navigation mesh: the grid built and optimised, the outlines cut in
//   and blocked, then CNavMesh::FindPath (straight try, A*, smoothing);
// - by Detour on a Recast mesh of the same ground: the plane rasterised, the
//   same outlines marked unwalkable, then findNearestPoly for both ends,
//   findPath and findStraightPath.
// One iteration answers one pair; the medians of the repetitions are
// compared, and the ratio of the summed path lengths (pairs both answer) is
// printed at the end.
#include <benchmark/benchmark.h>

#include "bench/BenchDetourMesh.h"
#include "bench/BenchTimesReporter.h"

#include <recastnavigation/DetourNavMesh.h>
#include <recastnavigation/DetourNavMeshBuilder.h>
#include <recastnavigation/DetourNavMeshQuery.h>
#include <recastnavigation/Recast.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "Src/Common/Navigation/CNavMesh.h"
#include "Src/Common/Navigation/CNavMeshBuild.h"
#include "Src/Common/Navigation/CNavMeshPath.h"
#include "Src/Common/World/MapObjectHoles.h"
#include "library/foundation/FixpVector.h"

namespace
{
constexpr int MAP_CELLS = 256;
constexpr int OUTLINES = 200;
// Pair i is stored as two neighbouring points, the start at index 2 * i and the goal at 2 * i + 1.
// The reporter's lookup names below spell out this count, so a change here has to be made there
// too.
constexpr int PAIRS = 10000;
// Bounds both the polygon corridor and the corner points of the Detour search. A corridor cut
// short by it does not end on the goal polygon, so that pair counts as having no path.
constexpr int MAX_POLYS = 4096;

struct Random
{
    // The fixed start value gives every run the same outlines and the same pairs.
    uint32_t m_uState = 98;
    // One step of a linear congruential generator, taken modulo 2^32 by unsigned overflow, of
    // which bits 16 to 30 are returned, so 0 to 32767. The first call computes 98 * 214013 +
    // 2531011 = 23504285 and returns 358.
    int Next()
    {
        m_uState = m_uState * 214013u + 2531011u;
        return static_cast<int>((m_uState >> 16) & 0x7FFF);
    }
    float Unit() { return static_cast<float>(Next()) / 32768.0f; }
};

// Every cell reports the same flags, height and water depth, so the obstacles on the map come from
// the cut outlines alone.
struct FlatGrid : INavMeshGrid
{
    int GetCellsX() const override { return MAP_CELLS; }
    int GetCellsY() const override { return MAP_CELLS; }
    int GetBlockSize() const override { return 16; }
    uint32_t GetCellFlags(int, int) const override { return 0; }
    float GetVertexHeight(int, int) const override { return 0.0f; }
    float GetWaterDepth(int, int) const override { return 0.0f; }
};

// Divides the cross product by the edge length to get the signed distance from each edge line,
// positive on its left, and rejects a point more than fMargin to the right of one of them. This
// needs a convex outline that runs anticlockwise. With margin 1 and an edge from (0, 0) to (4, 0),
// the point (2, -0.5) gives -2 / 4 = -0.5 and still passes, while (2, -1.5) gives -1.5 and is
// outside. An empty outline accepts every point.
bool InsideOutline(const std::vector<TNavPoint>& vecOutline, float x, float y, float fMargin)
{
    for (size_t i = 0; i < vecOutline.size(); i++)
    {
        const TNavPoint& a = vecOutline[i];
        const TNavPoint& b = vecOutline[(i + 1) % vecOutline.size()];
        const float dx = b.x - a.x, dy = b.y - a.y;
        if ((dx * (y - a.y) - dy * (x - a.x)) / std::sqrt(dx * dx + dy * dy) < -fMargin)
            return false;
    }
    return true;
}

struct Workload
{
    Workload()
    {
        Random random;
        for (int i = 0; i < OUTLINES; i++)
        {
            // Centres are drawn in cells, from 4 to just under 252, and multiplied by 200 for the
            // box. The half extents of 200 to 799 are already in those larger units, about one to
            // four cells. Reordering the draws would change the whole map.
            const float cx = 4.0f + random.Unit() * (MAP_CELLS - 8);
            const float cy = 4.0f + random.Unit() * (MAP_CELLS - 8);
            const int iHx = 200 + random.Next() % 600;
            const int iHy = 200 + random.Next() % 600;
            const int iAngle = random.Next() % 360;
            THoleBox box;
            box.halfExtents = {FixpFromInt(iHx), FixpFromInt(iHy), FixpFromInt(100)};
            box.scale = FixpFromInt(1);
            box.centre = {FixpFromDouble(cx * 200.0), FixpFromDouble(cy * 200.0), FixpFromInt(0)};
            box.rotation = Mat3RotationZ(FixpFromDouble(iAngle * 3.14159265358979 / 180.0));
            std::vector<TNavPoint> vecOutline;
            ApplyHoleOutline(vecOutline, box);
            m_vecOutlines.push_back(vecOutline);
        }
        // Draws points until enough are free, dropping each one that lies inside an outline or
        // within the margin of one cell around it. Accepted points are appended singly, so two
        // consecutive ones become a start and a goal.
        while (m_vecPairs.size() < 2 * PAIRS)
        {
            const float x = 0.5f + random.Unit() * (MAP_CELLS - 1);
            const float y = 0.5f + random.Unit() * (MAP_CELLS - 1);
            bool bFree = true;
            for (const auto& v : m_vecOutlines)
                bFree = bFree && !InsideOutline(v, x, y, 1.0f);
            if (bFree)
                m_vecPairs.push_back({x, y, 0.0f});
        }
        // Both builds read m_vecOutlines, so they have to follow the loop that fills it.
        BuildOurs();
        BuildDetour();
    }

    void BuildOurs()
    {
        FlatGrid grid;
        BuildNavMeshFromGrid(m_kMesh, grid);
        for (const auto& v : m_vecOutlines)
        {
            std::vector<uint32_t> vecInside, vecOutside;
            // The polygon numbers returned for an outline are used at once to block its inside.
            // Optimize and Compact run only after the last cut, so none of these numbers is held
            // across them.
            m_kMesh.CutOutline(v, vecInside, vecOutside, MAP_CELLS * 200.0f, MAP_CELLS * 200.0f);
            for (uint32_t p : vecInside)
                m_kMesh.GetPoly(p).flags |= NAVPOLY_BLOCKED;
        }
        m_kMesh.Optimize();
        m_kMesh.Compact();
        std::printf("ours: %u polygons, %u vertices\n", m_kMesh.m_uPolyLive, m_kMesh.m_uVertexLive);
    }

    // Recast works in (x, up, z): our (x, y) is its (x, z).
    void BuildDetour()
    {
        std::vector<std::vector<float>> vecBlocked;
        for (const auto& v : m_vecOutlines)
        {
            std::vector<float> vecPoly;
            for (const TNavPoint& p : v)
                vecPoly.insert(vecPoly.end(), {p.x, 0.0f, p.y});
            vecBlocked.push_back(std::move(vecPoly));
        }
        m_pNav = BuildFlatDetourMesh(MAP_CELLS, 0.25f, vecBlocked);
        m_pQuery = dtAllocNavMeshQuery();
        // 65535 is the largest node pool that init accepts, which keeps long searches across the
        // map from running out of nodes.
        m_pQuery->init(m_pNav, 65535);
        // A polygon passes the filter only if its flags include bit 0.
        m_kFilter.setIncludeFlags(1);
    }

    // The query refers to the mesh, so it is released first.
    ~Workload()
    {
        dtFreeNavMeshQuery(m_pQuery);
        dtFreeNavMesh(m_pNav);
    }

    // Path length, 0 when there is no full path.
    double Ours(int i)
    {
        const TNavPoint& s = m_vecPairs[2 * i];
        const TNavPoint& g = m_vecPairs[2 * i + 1];
        TNavPath* pPath = nullptr;
        const bool bFound = m_kMesh.FindPath(g, s, 0.0f, &pPath, 0);
        double d = 0.0;
        // Adds up the segments between neighbouring points. A path of fewer than two points gives
        // 0 and therefore counts as no path in main.
        if (bFound && pPath)
            for (uint32_t k = 1; k < pPath->count; k++)
                d += std::hypot(double(pPath->points[k].x) - pPath->points[k - 1].x,
                                double(pPath->points[k].y) - pPath->points[k - 1].y);
        FreeNavPath(pPath);
        return d;
    }

    double Detour(int i)
    {
        const TNavPoint& s = m_vecPairs[2 * i];
        const TNavPoint& g = m_vecPairs[2 * i + 1];
        const float afStart[3] = {s.x, 0.0f, s.y};
        const float afGoal[3] = {g.x, 0.0f, g.y};
        // Half extents of the search box: half a cell to each side on the ground and 2 up and
        // down. An end with no polygon in that box leaves its reference at 0.
        const float afExtents[3] = {0.5f, 2.0f, 0.5f};
        dtPolyRef uStart = 0, uGoal = 0;
        float afNearStart[3], afNearGoal[3];
        m_pQuery->findNearestPoly(afStart, afExtents, &m_kFilter, &uStart, afNearStart);
        m_pQuery->findNearestPoly(afGoal, afExtents, &m_kFilter, &uGoal, afNearGoal);
        if (!uStart || !uGoal)
            return 0.0;
        int nPolys = 0;
        const dtStatus status =
            m_pQuery->findPath(uStart, uGoal, afNearStart, afNearGoal, &m_kFilter, m_auPolys, &nPolys, MAX_POLYS);
        // findPath also succeeds with a partial corridor that stops at the polygon nearest to an
        // unreachable goal. Comparing the last polygon with uGoal keeps such partial paths out of
        // the counts and lengths.
        if (dtStatusFailed(status) || !nPolys || m_auPolys[nPolys - 1] != uGoal)
            return 0.0;
        int nPoints = 0;
        m_pQuery->findStraightPath(afNearStart, afNearGoal, m_auPolys, nPolys, m_afStraight, nullptr, nullptr, &nPoints,
                                   MAX_POLYS);
        double d = 0.0;
        // Corners are packed as x, up, z. For k = 1 this subtracts element 0 from 3 and element 2
        // from 5, leaving out the height.
        for (int k = 1; k < nPoints; k++)
            d += std::hypot(double(m_afStraight[3 * k]) - m_afStraight[3 * k - 3],
                            double(m_afStraight[3 * k + 2]) - m_afStraight[3 * k - 1]);
        return d;
    }

    std::vector<std::vector<TNavPoint>> m_vecOutlines;
    std::vector<TNavPoint> m_vecPairs;
    CNavMesh m_kMesh;
    dtNavMesh* m_pNav = nullptr;
    dtNavMeshQuery* m_pQuery = nullptr;
    dtQueryFilter m_kFilter;
    // Scratch buffers that each call of Detour overwrites, so two calls must not run at once on
    // the same Workload.
    dtPolyRef m_auPolys[MAX_POLYS];
    float m_afStraight[3 * MAX_POLYS];
};

// The static is built on the first call. main makes that call before it runs the benchmarks, which
// keeps the construction of both meshes out of the timings.
Workload& GetWorkload()
{
    static Workload s_kWorkload;
    return s_kWorkload;
}

void BM_OurFindPath(benchmark::State& state)
{
    Workload& w = GetWorkload();
    int i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(w.Ours(i));
        i = (i + 1) % PAIRS;
    }
    state.SetItemsProcessed(state.iterations());
}
// With the iterations fixed at PAIRS, each repetition answers every pair exactly once, so the
// repetitions measure equal work. The two settings also become part of the reported name that
// Finalize looks up.
BENCHMARK(BM_OurFindPath)->Iterations(PAIRS)->Repetitions(5)->ReportAggregatesOnly(false);

void BM_DetourFindPath(benchmark::State& state)
{
    Workload& w = GetWorkload();
    int i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(w.Detour(i));
        i = (i + 1) % PAIRS;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DetourFindPath)->Iterations(PAIRS)->Repetitions(5)->ReportAggregatesOnly(false);

class NavPathReporter : public BenchTimesReporter
{
public:
    void Finalize() override
    {
        BenchTimesReporter::Finalize();
        // The names must match the registered function, iteration count and repetition count
        // character for character.
        const double dOurs = Time("BM_OurFindPath/iterations:10000/repeats:5");
        const double dDetour = Time("BM_DetourFindPath/iterations:10000/repeats:5");
        if (dOurs > 0.0 && dDetour > 0.0)
            std::printf("median time per path, ours / Detour: %.2f (goal: at most 2)\n", dOurs / dDetour);
    }
};
}

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    Workload& w = GetWorkload();
    double dOurs = 0.0, dDetour = 0.0;
    int nBoth = 0, nOurs = 0, nDetour = 0;
    // An untimed pass over all pairs that gathers the path counts and lengths before the
    // benchmarks run.
    for (int i = 0; i < PAIRS; i++)
    {
        const double a = w.Ours(i);
        const double b = w.Detour(i);
        nOurs += a > 0.0;
        nDetour += b > 0.0;
        // Lengths are summed only where both searches answer. Otherwise a search that fails on
        // long pairs would appear to find shorter paths.
        if (a > 0.0 && b > 0.0)
        {
            dOurs += a;
            dDetour += b;
            nBoth++;
        }
    }
    std::printf("pairs with a path: ours %d, Detour %d, both %d; path length ours / Detour: %.4f\n", nOurs, nDetour,
                nBoth, nBoth ? dOurs / dDetour : 0.0);
    NavPathReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
