/*
 * Checks the box, record, segment and pair queries of CQBroadphaseCollider against brute-force
 * loops over its own records. A seeded generator builds a scene, registers, removes and moves its
 * shapes, and the queries then report through one callback that turns records into indexes. Box,
 * record and pair results must match in order as well as content, while segments close to a box's
 * boundary go unjudged because rounding could decide them. Two more tests use small fixed scenes
 * whose answers can be worked out by hand. The collider is handed raw shape pointers, so the
 * shapes have to outlive the queries.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/scene/collision/CQBroadphaseCollider.h"
#include "library/foundation/CQAllocator.h"

namespace
{
using TCollider = CQBroadphaseCollider::TCollider;

TFixp F(double d)
{
    return FixpFromDouble(d);
}

double D(TFixp x)
{
    return FixpToDouble(x);
}

// The classic 15-bit generator, so scenes are the same on every machine.
struct Rand15
{
    uint32_t uState;
    int Next()
    {
        uState = uState * 214013u + 2531011u;
        return int((uState >> 16) & 0x7FFF);
    }
    // Next yields 0 to 32767, so dividing by 32767.0 lets both lo and hi be reached. Each call
    // advances the state, so an added or reordered draw changes everything drawn after it.
    double Uniform(double lo, double hi) { return lo + (hi - lo) * Next() / 32767.0; }
};

// Owns the shapes that the collider knows by raw pointer. Returning a Scene by value moves only
// the unique_ptrs, so the shapes keep their addresses. flags runs parallel to shapes, which lets a
// removed shape be registered again with its old category.
struct Scene
{
    std::vector<std::unique_ptr<CQShape>> shapes;
    std::vector<uint32_t> flags;
};

// A random shape around (x, y, z) of size up to fSize; bFlatZ keeps z = 0
// inside every shape's bounds.
std::unique_ptr<CQShape> RandomShape(Rand15& rnd, double fWorld, double fSize, bool bFlatZ)
{
    const double x = rnd.Uniform(-fWorld, fWorld), y = rnd.Uniform(-fWorld, fWorld);
    const double z = bFlatZ ? 0.0 : rnd.Uniform(-fWorld, fWorld);
    const double s = rnd.Uniform(0.5, fSize);
    switch (rnd.Next() % 4) {
    case 0:
        // Both draws sit in one braced list, which C++ evaluates left to right. As plain function
        // arguments their order would be up to the compiler, and scenes could differ between
        // machines.
        return std::make_unique<CQSAAB>(Vec3{F(x), F(y), F(z - s)},
                                        Vec3{F(x + rnd.Uniform(0, s)), F(y + rnd.Uniform(0, s)), F(z + s)});
    case 1:
        return std::make_unique<CQSSphere>(Vec3{F(x), F(y), F(z)}, F(s));
    case 2:
        // The first two edges are perpendicular: s * (-s/2) + (s/2) * s = 0. The corner at z - s
        // and the third edge of 2s centre the box on z.
        return std::make_unique<CQSBox>(Vec3{F(x), F(y), F(z - s)}, Vec3{F(s), F(s * 0.5), F(0)},
                                        Vec3{F(-s * 0.5), F(s), F(0)}, Vec3{F(0), F(0), F(2 * s)});
    default:
        return std::make_unique<CQSCapsule>(Vec3{F(x), F(y), F(z)}, Vec3{F(x + s), F(y - s), F(z)}, F(s * 0.5));
    }
}

struct Report
{
    std::vector<uint32_t> found;
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    const CQBroadphaseCollider* pCollider;
};

// Receives one found record per call and stores its index, so pCollider must be set before the
// query starts. pQuery is null when no record is doing the asking, and then no pair is stored.
void Collect(const TCollider* pFound, const TCollider* pQuery, void* pUser)
{
    Report* p = static_cast<Report*>(pUser);
    p->found.push_back(p->pCollider->IndexOf(pFound));
    if (pQuery)
        p->pairs.push_back({p->pCollider->IndexOf(pFound), p->pCollider->IndexOf(pQuery)});
}

bool IsAscending(const std::vector<uint32_t>& v)
{
    // The strict comparison also rejects a record reported twice.
    for (size_t i = 1; i < v.size(); ++i)
        if (!(v[i - 1] < v[i]))
            return false;
    return true;
}

// Records that the brute force considers: registered, with bounds, in a category.
bool Candidate(const TCollider& r, uint32_t uMask)
{
    // The constant drops the top four flag bits, so they can't select a record even if the mask
    // has them set.
    return r.m_pShape && !r.m_Bounds.IsEmpty() && (r.m_uFlags & uMask & 0x0FFFFFFFu);
}

std::vector<uint32_t> BruteBox(const CQBroadphaseCollider& c, const CQSAAB& box, uint32_t uMask)
{
    std::vector<uint32_t> v;
    for (uint32_t i = 0; i < c.GetCount(); ++i)
        if (Candidate(c.GetRecords()[i], uMask) && c.GetRecords()[i].m_Bounds.IntersectsAAB(&box))
            v.push_back(i);
    return v;
}

// Segment against a box in double precision: 1 clearly through, 0 clearly
// beside, -1 within the tolerance of the boundary.
int SegmentClass(const CQSAAB& b, const Vec3& s, const Vec3& e, double tol)
{
    // Clips the segment, as fractions 0 to 1, against the box grown by grow on each side. For x
    // from -5 to 15 and a box from 0 to 10, d is 20 and the x axis leaves 0.25 to 0.75. The box is
    // hit if the ranges of all three axes still overlap.
    auto Interval = [&](double grow, double& t0, double& t1) {
        t0 = 0;
        t1 = 1;
        const Vec3* aMin = &b.m_vMin;
        const Vec3* aMax = &b.m_vMax;
        const double lo[3] = {D(aMin->x) - grow, D(aMin->y) - grow, D(aMin->z) - grow};
        const double hi[3] = {D(aMax->x) + grow, D(aMax->y) + grow, D(aMax->z) + grow};
        const double ps[3] = {D(s.x), D(s.y), D(s.z)}, pe[3] = {D(e.x), D(e.y), D(e.z)};
        for (int a = 0; a < 3; ++a) {
            const double d = pe[a] - ps[a];
            // A segment that doesn't move along this axis would divide by zero. It is either
            // outside the slab for its whole length or not limited by it.
            if (d == 0) {
                if (ps[a] < lo[a] || ps[a] > hi[a])
                    return false;
                continue;
            }
            double u0 = (lo[a] - ps[a]) / d, u1 = (hi[a] - ps[a]) / d;
            if (u0 > u1)
                std::swap(u0, u1);
            t0 = std::max(t0, u0);
            t1 = std::min(t1, u1);
        }
        return t0 <= t1;
    };
    double t0, t1;
    // Missing even the enlarged box is a clear miss, and hitting even the shrunken one is a clear
    // hit. What lies between is left undecided.
    if (!Interval(tol, t0, t1))
        return 0;
    if (Interval(-tol, t0, t1))
        return 1;
    return -1;
}

Scene BuildScene(CQBroadphaseCollider& c, uint32_t uSeed, int n, bool bFlatZ)
{
    Rand15 rnd{uSeed};
    Scene scene;
    for (int i = 0; i < n; ++i) {
        scene.shapes.push_back(RandomShape(rnd, 100, 12, bFlatZ));
        // One of the categories 1, 2 or 4, matching the masks in CheckQueries, where 6 selects the
        // last two together.
        scene.flags.push_back(1u << (rnd.Next() % 3));
        EXPECT_TRUE(c.AddCollider(scene.shapes.back().get(), uintptr_t(i), scene.flags.back(), false));
    }
    c.Rebuild();
    // Deferred removals leave unsorted lists and holes; Rebuild repairs them.
    for (int i = 0; i < n; i += 7)
        EXPECT_TRUE(c.RemoveCollider(scene.shapes[i].get(), false));
    c.Rebuild();
    for (int i = 0; i < n; i += 14)
        EXPECT_TRUE(c.AddCollider(scene.shapes[i].get(), uintptr_t(i), scene.flags[i], false));
    c.Rebuild();
    // Immediate moves (translations: sizes stay within max size).
    for (int i = 1; i < n; i += 5) {
        CQShape* p = scene.shapes[i].get();
        const TFixp dx = F(rnd.Uniform(-30, 30)), dy = F(rnd.Uniform(-30, 30));
        const TFixp o = g_fixpOne, z = g_fixpZero;
        // Identity rotation, unit scale and no shift in z, so a flat scene stays flat. The shape
        // is its own destination and keeps its address, by which the collider finds it.
        const FixpTransform xf{{{{o, z, z}, {z, o, z}, {z, z, o}}}, {dx, dy, z}, o};
        p->Transformed(xf, p);
        // The update should fail for shapes that are no longer registered. Multiples of 7 were
        // removed and only multiples of 14 came back, so i = 21 expects false and i = 56 expects
        // true.
        EXPECT_EQ(c.UpdateCollider(p, true), i % 7 != 0 || i % 14 == 0);
    }
    return scene;
}

void CheckQueries(CQBroadphaseCollider& c, uint32_t uSeed, bool bFlatZ)
{
    Rand15 rnd{uSeed ^ 0x5555u};
    const uint32_t kMasks[] = {0x0FFFFFFFu, 1u, 6u};
    for (int q = 0; q < 40; ++q) {
        const uint32_t uMask = kMasks[q % 3];
        // Box query.
        const double x = rnd.Uniform(-110, 110), y = rnd.Uniform(-110, 110);
        // Around z = 0 even for flat scenes, so the two-axis collider must
        // filter z itself.
        const double z = bFlatZ ? rnd.Uniform(-30, 30) : rnd.Uniform(-110, 110);
        const double s = rnd.Uniform(0, 40);
        const CQSAAB box({F(x), F(y), F(z - s)}, {F(x + s), F(y + s * 0.5), F(z + s)});
        Report rep{{}, {}, &c};
        c.QueryOverlaps(Collect, nullptr, &rep, uMask, &box);
        EXPECT_EQ(rep.found, BruteBox(c, box, uMask)) << "box query " << q;

        // Record query: every listed record against the others.
        const uint32_t r = uint32_t(rnd.Next()) % c.GetCount();
        const TCollider& rec = c.GetRecords()[r];
        if (rec.m_pShape && !rec.m_Bounds.IsEmpty()) {
            Report recRep{{}, {}, &c};
            c.QueryOverlaps(Collect, &rec, &recRep, uMask, nullptr);
            std::vector<uint32_t> expected = BruteBox(c, rec.m_Bounds, uMask);
            // The record's own bounds overlap themselves, so the brute force lists it whenever its
            // category fits the mask. The query leaves it out.
            std::erase(expected, r);
            EXPECT_EQ(recRep.found, expected) << "record query " << r;
        }

        // Segment query.
        Vec3 start{F(rnd.Uniform(-130, 130)), F(rnd.Uniform(-130, 130)), F(bFlatZ ? 0 : rnd.Uniform(-130, 130))};
        Vec3 end{F(rnd.Uniform(-130, 130)), F(rnd.Uniform(-130, 130)), F(bFlatZ ? 0 : rnd.Uniform(-130, 130))};
        // The brute force uses copies taken before the call, so it doesn't depend on what the
        // query does with start and end.
        const Vec3 s0 = start, e0 = end;
        Report segRep{{}, {}, &c};
        c.QuerySegment(Collect, start, end, &segRep, uMask);
        EXPECT_TRUE(IsAscending(segRep.found));
        for (uint32_t i = 0; i < c.GetCount(); ++i) {
            const TCollider& cand = c.GetRecords()[i];
            if (!Candidate(cand, uMask))
                continue;
            const int iClass = SegmentClass(cand.m_Bounds, s0, e0, 1e-3);
            const bool bFound = std::count(segRep.found.begin(), segRep.found.end(), i) != 0;
            if (iClass >= 0) {
                EXPECT_EQ(bFound, iClass == 1) << "segment query " << q << " record " << i;
            }
        }
    }

    // Pair enumeration against all pairs.
    const uint32_t uMask = 0x0FFFFFFFu;
    Report pairRep{{}, {}, &c};
    c.QueryOverlaps(Collect, nullptr, &pairRep, uMask, nullptr);
    // Pairs are expected grouped by the higher index, with the lower one ascending: (0,2), (1,2),
    // (0,3). The lower index is the found record and the higher one the querying record.
    std::vector<std::pair<uint32_t, uint32_t>> expected;
    for (uint32_t j = 1; j < c.GetCount(); ++j)
        for (uint32_t i = 0; i < j; ++i) {
            const TCollider &a = c.GetRecords()[i], &b = c.GetRecords()[j];
            if (Candidate(a, uMask) && b.m_pShape && !b.m_Bounds.IsEmpty() && a.m_Bounds.IntersectsAAB(&b.m_Bounds))
                expected.push_back({i, j});
        }
    EXPECT_EQ(pairRep.pairs, expected);
    // Guards against a scene without overlaps, where two empty lists would agree and prove
    // nothing.
    EXPECT_FALSE(expected.empty());
}
}

TEST(CQBroadphaseQuery, RandomScenesMatchBruteForce)
{
    // Keeps the pool of the index arrays' size class alive between queries;
    // otherwise each query maps and unmaps a fresh pool.
    void* pKeepPool = QAlloc(TIndexArray::GROW * sizeof(uint32_t));
    for (uint32_t uSeed : {1u, 4242u}) {
        CQBroadphaseCollider c3(3);
        Scene scene3 = BuildScene(c3, uSeed, 200, false);
        CheckQueries(c3, uSeed, false);

        CQBroadphaseCollider c2(2);
        Scene scene2 = BuildScene(c2, uSeed + 1, 200, true);
        CheckQueries(c2, uSeed + 1, true);

        // Two axes with shapes and segments spread in z: segments of any
        // slope must be tested on the axis the lists do not hold.
        CQBroadphaseCollider c2z(2);
        Scene scene2z = BuildScene(c2z, uSeed + 2, 200, false);
        CheckQueries(c2z, uSeed + 2, false);
    }
    QFree(pKeepPool);
}

TEST(CQBroadphaseQuery, TwoAxisSegmentsThroughTheUnlistedFaces)
{
    CQBroadphaseCollider c(2);
    CQSAAB box({F(0), F(0), F(0)}, {F(10), F(10), F(10)});
    CQSAAB other({F(20), F(0), F(0)}, {F(30), F(10), F(1)});
    ASSERT_TRUE(c.AddCollider(&box, 0, 1, true));
    ASSERT_TRUE(c.AddCollider(&other, 1, 1, true));
    // Indexes in expected follow the order of the adds: 0 is box, 1 is other. The slope into the
    // second passes x = 10 at z = 10.25, just above the first box's top, and ends inside the
    // second. The slope through the first is at z = 5 there and at z = -5 by x = 20, below the
    // second.
    const struct
    {
        double s[3], e[3];
        std::vector<uint32_t> expected;
        const char* pszWhat;
    } cases[] = {
        {{5, 5, 20}, {5, 5, -10}, {0}, "straight down through top and bottom"},
        {{5, 5, 20}, {5, 5, 11}, {}, "straight down, ending above"},
        {{5, 5, 20}, {6, 6, -10}, {0}, "steep, through top and bottom"},
        {{-5, 5, 20}, {25, 5, 20}, {}, "level above both"},
        {{-5, 5, 20}, {25, 5, 0.5}, {1}, "sloping over the first into the second"},
        {{-5, 5, 20}, {35, 5, -20}, {0}, "sloping through the first, under the second"},
        {{25, 5, 0.5}, {25, 5, 0.5}, {1}, "a point inside"},
    };
    for (const auto& k : cases) {
        Vec3 start{F(k.s[0]), F(k.s[1]), F(k.s[2])}, end{F(k.e[0]), F(k.e[1]), F(k.e[2])};
        Report rep{{}, {}, &c};
        c.QuerySegment(Collect, start, end, &rep, 1);
        EXPECT_EQ(rep.found, k.expected) << k.pszWhat;
    }
}

// Immediate adds and updates that grow a record must widen the query window
// at once; nothing here calls Rebuild.
TEST(CQBroadphaseQuery, QueriesRightAfterImmediateGrowth)
{
    for (int iAxes : {2, 3}) {
        SCOPED_TRACE(iAxes);
        CQBroadphaseCollider c(iAxes);
        CQSAAB big({F(0), F(0), F(0)}, {F(100), F(100), F(100)});
        std::vector<CQSSphere> small;
        for (int i = 0; i < 8; ++i)
            small.emplace_back(Vec3{F(10 + 10 * i), F(50), F(50)}, F(1));
        ASSERT_TRUE(c.AddCollider(&big, 0, 1, true));
        // Registration waits until the vector is full, because emplace_back can reallocate and
        // would leave the collider with stale addresses.
        for (CQSSphere& s : small)
            ASSERT_TRUE(c.AddCollider(&s, 1, 1, true));
        EXPECT_EQ(c.GetChanged(), 0u);

        // Lies between the spheres at x = 40 and 50, which reach only to 41 and from 49. Only the
        // big box covers it, and that box starts 44 units before it.
        const CQSAAB inside({F(44), F(44), F(44)}, {F(45), F(45), F(45)});
        Report rep{{}, {}, &c};
        c.QueryOverlaps(Collect, nullptr, &rep, 1, &inside);
        EXPECT_EQ(rep.found, std::vector<uint32_t>{0});

        Report pairs{{}, {}, &c};
        c.QueryOverlaps(Collect, nullptr, &pairs, 1, nullptr);
        std::vector<std::pair<uint32_t, uint32_t>> expected;
        for (uint32_t i = 1; i <= 8; ++i)
            expected.push_back({0, i});
        EXPECT_EQ(pairs.pairs, expected);

        // One small sphere grows to radius 30 in place: a box far from its
        // old limits but inside its new bounds finds it, and so does the
        // record query of a sphere it now covers.
        small[0].m_fRadius = F(30);
        ASSERT_TRUE(c.UpdateCollider(&small[0], true));
        // The grown sphere spans x from -20 to 40, so it covers this box. The big box starts at x
        // = 0 and must not be reported.
        const CQSAAB nearEdge({F(-19), F(50), F(50)}, {F(-18), F(51), F(51)});
        Report grown{{}, {}, &c};
        c.QueryOverlaps(Collect, nullptr, &grown, 1, &nearEdge);
        EXPECT_EQ(grown.found, std::vector<uint32_t>{1});
        Report covered{{}, {}, &c};
        // The sphere at x = 30 spans 29 to 31, inside both the big box and the grown sphere. It is
        // record 3 itself and is not listed.
        c.QueryOverlaps(Collect, c.FindCollider(&small[2]), &covered, 1, nullptr);
        EXPECT_EQ(covered.found, (std::vector<uint32_t>{0, 1}));
    }
}
