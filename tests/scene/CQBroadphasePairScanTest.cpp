#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "engine/scene/collision/CQBroadphaseCollider.h"

namespace
{
using TCollider = CQBroadphaseCollider::TCollider;
using Pairs = std::vector<std::pair<uint32_t, uint32_t>>;  // (found, query)

TFixp F(double d)
{
    return FixpFromDouble(d);
}

struct Rand15
{
    uint32_t uState;
    int Next()
    {
        uState = uState * 214013u + 2531011u;
        return int((uState >> 16) & 0x7FFF);
    }
    int Below(int n) { return Next() % n; }
};

TFixp Coord(const CQBroadphaseCollider& c, int a, uint32_t uPosition)
{
    const uint32_t w = c.GetLimits(a)[uPosition];
    const TCollider& r = c.GetRecords()[w & CQBroadphaseCollider::LIMIT_INDEX];
    const Vec3& v = (w & CQBroadphaseCollider::LIMIT_MAX) ? r.m_Bounds.m_vMax : r.m_Bounds.m_vMin;
    return a == 0 ? v.x : (a == 1 ? v.y : v.z);
}

TFixp Comp(const Vec3& v, int a)
{
    return a == 0 ? v.x : (a == 1 ? v.y : v.z);
}

// The pair mode as one window query per record (lower partners only), the
// windows widened by the largest size and walked from the record's own
// stored positions, the per-axis sets intersected.
Pairs WindowPairs(const CQBroadphaseCollider& c, uint32_t uCategories)
{
    Pairs pairs;
    const TCollider* pRecords = c.GetRecords();
    const int64_t iWords = 2 * int64_t(c.GetListed());
    for (uint32_t q = 1; q < c.GetCount(); ++q) {
        const TCollider& query = pRecords[q];
        if (!query.m_pShape || query.m_Bounds.IsEmpty() || iWords == 0)
            continue;
        const CQSAAB& box = query.m_Bounds;
        std::set<uint32_t> result;
        for (int a = 0; a < c.GetAxisCount(); ++a) {
            int64_t low = std::max<int64_t>(query.m_aiLimit[a][0], 0);
            const int64_t high = std::min<int64_t>(query.m_aiLimit[a][1], iWords - 1);
            low = std::min(low, iWords - 1);
            const TFixp fFrom = Comp(box.m_vMin, a) - c.GetMaxSize(a), fTo = Comp(box.m_vMax, a) + c.GetMaxSize(a);
            int64_t iStart = low, iEnd = high;
            while (iStart > 0 && Coord(c, a, uint32_t(iStart)) >= fFrom)
                --iStart;
            while (iEnd < iWords && fTo >= Coord(c, a, uint32_t(iEnd)))
                ++iEnd;
            std::set<uint32_t> axis;
            for (int64_t k = iStart; k < iEnd; ++k) {
                const uint32_t w = c.GetLimits(a)[k], r = w & CQBroadphaseCollider::LIMIT_INDEX;
                const bool bMax = (w & CQBroadphaseCollider::LIMIT_MAX) != 0;
                const CQSAAB& b = pRecords[r].m_Bounds;
                if (r >= q || !(pRecords[r].m_uFlags & uCategories) || !((k <= high && !bMax) || (k >= low && bMax)))
                    continue;
                if (Comp(box.m_vMax, a) >= Comp(b.m_vMin, a) && Comp(b.m_vMax, a) >= Comp(box.m_vMin, a))
                    axis.insert(r);
            }
            if (a == 0) {
                result = axis;
            } else {
                std::set<uint32_t> both;
                std::set_intersection(result.begin(), result.end(), axis.begin(), axis.end(),
                                      std::inserter(both, both.end()));
                result.swap(both);
            }
        }
        for (const uint32_t r : result)
            if (c.GetAxisCount() == 3 || pRecords[r].m_Bounds.IntersectsAAB(&box))
                pairs.emplace_back(r, q);
    }
    return pairs;
}

void CollectPair(const TCollider* pFound, const TCollider* pQuery, void* pUser)
{
    auto* p = static_cast<std::pair<const CQBroadphaseCollider*, Pairs*>*>(pUser);
    p->second->emplace_back(p->first->IndexOf(pFound), p->first->IndexOf(pQuery));
}

Pairs QueryPairs(CQBroadphaseCollider& c, uint32_t uMask)
{
    Pairs pairs;
    std::pair<const CQBroadphaseCollider*, Pairs*> user{&c, &pairs};
    c.QueryOverlaps(CollectPair, nullptr, &user, uMask, nullptr);
    return pairs;
}

// A box on a coarse grid (ties and touching boxes are common), now and then
// flat, tiny, huge, empty or with a NaN corner.
CQSAAB RandomBox(Rand15& rnd)
{
    auto Grid = [&]() { return (rnd.Below(81) - 40) * 0.5; };
    Vec3 lo{F(Grid()), F(Grid()), F(Grid())}, hi = lo;
    for (int a = 0; a < 3; ++a) {
        TFixp& h = a == 0 ? hi.x : (a == 1 ? hi.y : hi.z);
        const int iKind = rnd.Below(20);
        if (iKind == 0)
            continue;  // flat
        if (iKind == 1)
            h = h + F(1e-6 * (1 + rnd.Below(4)));
        else if (iKind == 2)
            h = h + F(200 + rnd.Below(3));
        else
            h = h + F(0.5 * (1 + rnd.Below(12)));
    }
    if (rnd.Below(40) == 0)
        return CQSAAB();
    if (rnd.Below(300) == 0)
        lo.y = FixpFromBits(0x7FC00000u);
    return CQSAAB(lo, hi);
}

const TCollider* LinearFind(const CQBroadphaseCollider& c, const CQShape* pShape)
{
    for (uint32_t i = 0; i < c.GetCount(); ++i)
        if (c.GetRecords()[i].m_pShape == pShape)
            return &c.GetRecords()[i];
    return nullptr;
}

// The lists kept as they were before the keys beside them: every comparison
// of a sort reads the coordinates from the records.
class CRecordSortCollider : public CQBroadphaseCollider
{
public:
    using CQBroadphaseCollider::CQBroadphaseCollider;

    void SortAxisRange(uint32_t uPosition, uint32_t uEnd, int iAxis) override
    {
        uint32_t* pList = m_apLimits[iAxis];
        uint32_t k = uPosition;
        if (k > 0 && Less(pList[k], pList[k - 1], iAxis)) {
            do {
                std::swap(pList[k], pList[k - 1]);
                --k;
            } while (k > 0 && Less(pList[k], pList[k - 1], iAxis));
        } else {
            while (k + 1 < uEnd && Less(pList[k + 1], pList[k], iAxis)) {
                std::swap(pList[k], pList[k + 1]);
                ++k;
            }
        }
        for (uint32_t i = std::min(k, uPosition); i <= std::max(k, uPosition); ++i)
            SetPosition(pList[i], iAxis, i);
        m_bKeysValid = false;
    }

    void Rebuild() override
    {
        if (m_uChanged == 0)
            return;
        for (int a = 0; a < m_iAxisCount && m_uListed > 0; ++a) {
            uint32_t* pList = m_apLimits[a];
            for (uint32_t p = 1; p < 2 * m_uListed; ++p) {
                const uint32_t w = pList[p];
                uint32_t q = p;
                for (; q > 0 && Less(w, pList[q - 1], a); --q)
                    pList[q] = pList[q - 1];
                pList[q] = w;
            }
            for (uint32_t i = 0; i < 2 * m_uListed; ++i)
                SetPosition(pList[i], a, i);
        }
        for (TFixp& f : m_afMaxSize)
            f = -g_fixpOne;
        for (uint32_t i = 0; i < m_uCount; ++i) {
            TCollider& r = m_pRecords[i];
            if (!r.m_pShape)
                continue;
            r.m_uFlags &= ~FLAG_DIRTY;
            if (!r.m_Bounds.IsEmpty())
                RaiseMaxSize(r.m_Bounds);
        }
        m_uChanged = 0;
        m_bKeysValid = false;
    }

private:
    bool Less(uint32_t a, uint32_t b, int iAxis) const
    {
        if (Coord(b, iAxis) > Coord(a, iAxis))
            return true;
        return ((a ^ b) & LIMIT_INDEX) == 0 && !(a & LIMIT_MAX) && (b & LIMIT_MAX);
    }
    void SetPosition(uint32_t w, int iAxis, uint32_t i)
    {
        m_pRecords[w & LIMIT_INDEX].m_aiLimit[iAxis][(w & LIMIT_MAX) ? 1 : 0] = int32_t(i);
    }
};

// Lists, stored positions and figures equal word for word.
void ExpectSameLists(const CQBroadphaseCollider& c, const CQBroadphaseCollider& ref, int iStep)
{
    ASSERT_EQ(c.GetCount(), ref.GetCount()) << "step " << iStep;
    ASSERT_EQ(c.GetListed(), ref.GetListed()) << "step " << iStep;
    ASSERT_EQ(c.GetChanged(), ref.GetChanged()) << "step " << iStep;
    for (int a = 0; a < c.GetAxisCount(); ++a) {
        ASSERT_EQ(c.GetMaxSize(a).m_uBits, ref.GetMaxSize(a).m_uBits) << "step " << iStep;
        const std::vector<uint32_t> words(c.GetLimits(a), c.GetLimits(a) + 2 * c.GetListed());
        const std::vector<uint32_t> refWords(ref.GetLimits(a), ref.GetLimits(a) + 2 * ref.GetListed());
        ASSERT_EQ(words, refWords) << "axis " << a << " step " << iStep;
    }
    for (uint32_t i = 0; i < c.GetCount(); ++i) {
        const TCollider& r = c.GetRecords()[i];
        const TCollider& s = ref.GetRecords()[i];
        ASSERT_EQ(r.m_uFlags, s.m_uFlags) << "record " << i << " step " << iStep;
        for (int a = 0; a < c.GetAxisCount(); ++a)
            for (int k = 0; k < 2; ++k)
                ASSERT_EQ(r.m_aiLimit[a][k], s.m_aiLimit[a][k]) << "record " << i << " step " << iStep;
    }
}

// Adds, removals and updates, immediate and deferred, growth and Rebuild:
// after every step the pair mode reports the window queries' pairs in their
// order, and every shape finds its first record. The same steps on the
// reference lists leave them equal to the collider's.
void RunScene(int iAxes, uint32_t uSeed)
{
    Rand15 rnd{uSeed};
    CQBroadphaseCollider c(iAxes);
    CRecordSortCollider ref(iAxes);
    std::vector<std::unique_ptr<CQSAAB>> pool;
    for (int i = 0; i < 120; ++i)
        pool.push_back(std::make_unique<CQSAAB>(RandomBox(rnd)));
    std::vector<int> registered(pool.size(), 0);
    for (int iStep = 0; iStep < 1000; ++iStep) {
        for (int iOp = 0, n = 1 + rnd.Below(6); iOp < n; ++iOp) {
            const int i = rnd.Below(int(pool.size()));
            const bool bSortNow = rnd.Below(3) != 0;
            switch (rnd.Below(8)) {
            case 0:
            case 1:
                // Now and then a shape is registered twice.
                if (registered[i] == 0 || rnd.Below(10) == 0) {
                    const uint32_t uFlags = 1u << rnd.Below(3);
                    ASSERT_TRUE(c.AddCollider(pool[i].get(), uintptr_t(i), uFlags, bSortNow));
                    ASSERT_TRUE(ref.AddCollider(pool[i].get(), uintptr_t(i), uFlags, bSortNow));
                    ++registered[i];
                }
                break;
            case 2:
                EXPECT_EQ(c.RemoveCollider(pool[i].get(), bSortNow), registered[i] > 0);
                EXPECT_EQ(ref.RemoveCollider(pool[i].get(), bSortNow), registered[i] > 0);
                registered[i] -= registered[i] > 0;
                break;
            default:
                *pool[i] = rnd.Below(4) == 0 ? RandomBox(rnd) : *pool[i];
                if (rnd.Below(2) == 0) {
                    pool[i]->m_vMin.x = pool[i]->m_vMin.x + F(0.5);
                    pool[i]->m_vMax.x = pool[i]->m_vMax.x + F(0.5);
                }
                const bool bSort = c.GetChanged() == 0 || bSortNow;
                EXPECT_EQ(c.UpdateCollider(pool[i].get(), bSort), registered[i] > 0);
                EXPECT_EQ(ref.UpdateCollider(pool[i].get(), bSort), registered[i] > 0);
                break;
            }
        }
        if (rnd.Below(50) == 0) {
            ASSERT_TRUE(c.SetCapacity(c.GetCapacity() + 1));
            ASSERT_TRUE(ref.SetCapacity(ref.GetCapacity() + 1));
        }
        if (c.GetChanged() != 0 && rnd.Below(3) != 0) {
            c.Rebuild();
            ref.Rebuild();
        }
        ExpectSameLists(c, ref, iStep);
        const uint32_t uMask = rnd.Below(4) == 0 ? 1u + rnd.Below(7) : CQBroadphaseCollider::FLAG_CATEGORIES;
        const Pairs expected = WindowPairs(c, uMask);
        const Pairs actual = QueryPairs(c, uMask);
        ASSERT_EQ(actual, expected) << "axes " << iAxes << " step " << iStep;
        ASSERT_EQ(QueryPairs(ref, uMask), expected) << "axes " << iAxes << " step " << iStep;
        for (size_t s = 0; s < pool.size(); ++s)
            ASSERT_EQ(c.FindCollider(pool[s].get()), LinearFind(c, pool[s].get())) << "step " << iStep;
        ASSERT_EQ(c.FindCollider(nullptr), LinearFind(c, nullptr));
    }
}
}

TEST(CQBroadphasePairScan, RandomScenesMatchTheWindowQueries)
{
    for (int iAxes = 1; iAxes <= 3; ++iAxes)
        RunScene(iAxes, 17u * uint32_t(iAxes));
}

// Crowded lists moved at once: records on a fine grid, a third of them flat
// on some axis, nudged by up to six grid steps (fewer and more words than a
// short move passes), near the ends of the lists and in the middle. Lists and
// stored positions stay those of the reference sort after every step.
TEST(CQBroadphasePairScan, ImmediateMovesMatchTheReferenceSort)
{
    const double kStep = 0.25;
    for (int iAxes = 1; iAxes <= 3; ++iAxes) {
        Rand15 rnd{101u * uint32_t(iAxes)};
        CQBroadphaseCollider c(iAxes);
        CRecordSortCollider ref(iAxes);
        std::vector<std::unique_ptr<CQSAAB>> pool;
        for (int i = 0; i < 200; ++i) {
            Vec3 lo{F(rnd.Below(40) * kStep), F(rnd.Below(40) * kStep), F(rnd.Below(40) * kStep)};
            Vec3 hi{lo.x + F(rnd.Below(3) * kStep), lo.y + F(rnd.Below(3) * kStep), lo.z + F(rnd.Below(3) * kStep)};
            pool.push_back(std::make_unique<CQSAAB>(lo, hi));
            ASSERT_TRUE(c.AddCollider(pool.back().get(), uintptr_t(i), 1, false));
            ASSERT_TRUE(ref.AddCollider(pool.back().get(), uintptr_t(i), 1, false));
        }
        c.Rebuild();
        ref.Rebuild();
        ExpectSameLists(c, ref, -1);
        for (int iStep = 0; iStep < 400; ++iStep) {
            for (int iOp = 0; iOp < 8; ++iOp) {
                CQSAAB& box = *pool[rnd.Below(int(pool.size()))];
                for (int a = 0; a < 3; ++a) {
                    TFixp& fMin = a == 0 ? box.m_vMin.x : (a == 1 ? box.m_vMin.y : box.m_vMin.z);
                    TFixp& fMax = a == 0 ? box.m_vMax.x : (a == 1 ? box.m_vMax.y : box.m_vMax.z);
                    const TFixp fShift = F((rnd.Below(13) - 6) * kStep);
                    // Both ends, or the maximum (1) or the minimum (2) only;
                    // a box that would turn inside out goes flat.
                    const int iEnds = rnd.Below(4);
                    if (iEnds != 1)
                        fMin = fMin + fShift;
                    if (iEnds != 2)
                        fMax = fMax + fShift;
                    if (fMax < fMin)
                        fMax = fMin;
                }
                ASSERT_TRUE(c.UpdateCollider(&box, true));
                ASSERT_TRUE(ref.UpdateCollider(&box, true));
            }
            ExpectSameLists(c, ref, iStep);
            if (HasFatalFailure())
                return;
        }
    }
}

// Where rounding narrows a record's window, the sweep leaves out the same
// partners as the window query: s = [-1e-10, 1] touches r = [1, 2] on x, the
// largest size is 1, so r's window reaches down to the first word below 0: a
// word between s's minimum and 0 ends it before s's minimum, and s's maximum
// lies before r's minimum.
TEST(CQBroadphasePairScan, NarrowedWindowsDropTheSamePartners)
{
    struct Case
    {
        bool bWordBelowZero;
        bool bReported;
    };
    for (const Case& k : {Case{false, true}, Case{true, false}}) {
        for (int iAxes = 1; iAxes <= 3; ++iAxes) {
            CQBroadphaseCollider c(iAxes);
            CQSAAB s({F(-1e-10), F(0), F(0)}, {F(1), F(1), F(1)});
            CQSAAB t({F(-5e-11), F(5), F(5)}, {F(-4e-11), F(6), F(6)});
            CQSAAB u({F(5), F(5), F(5)}, {F(6), F(6), F(6)});
            CQSAAB r({F(1), F(0), F(0)}, {F(2), F(1), F(1)});
            ASSERT_EQ(FixpToDouble(F(1) - F(-1e-10)), 1.0);
            c.AddCollider(&s, 0, 1, true);
            c.AddCollider(k.bWordBelowZero ? &t : &u, 0, 1, true);
            c.AddCollider(&r, 0, 1, true);
            const Pairs pairs = QueryPairs(c, CQBroadphaseCollider::FLAG_CATEGORIES);
            EXPECT_EQ(pairs, WindowPairs(c, CQBroadphaseCollider::FLAG_CATEGORIES));
            const bool bSR = std::find(pairs.begin(), pairs.end(), std::make_pair(0u, 2u)) != pairs.end();
            EXPECT_EQ(bSR, k.bReported) << "axes " << iAxes << " word below zero " << k.bWordBelowZero;
        }
    }
}

// Each shape finds the lowest record that holds it, also while it is held
// twice and after the lower record is removed.
TEST(CQBroadphasePairScan, ShapesFindTheirFirstRecord)
{
    CQBroadphaseCollider c(2);
    CQSAAB a({F(0), F(0), F(0)}, {F(1), F(1), F(1)}), b = a;
    c.AddCollider(&a, 0, 1, true);
    c.AddCollider(&b, 0, 1, true);
    c.AddCollider(&a, 0, 1, true);
    EXPECT_EQ(c.FindCollider(&a), &c.GetRecords()[0]);
    EXPECT_EQ(c.FindCollider(nullptr), nullptr);
    ASSERT_TRUE(c.RemoveCollider(&a, true));
    EXPECT_EQ(c.FindCollider(&a), &c.GetRecords()[2]);
    EXPECT_EQ(c.FindCollider(nullptr), &c.GetRecords()[0]);
    c.AddCollider(&a, 0, 1, true);
    EXPECT_EQ(c.FindCollider(&a), &c.GetRecords()[0]);
    ASSERT_TRUE(c.RemoveCollider(&a, true));
    ASSERT_TRUE(c.RemoveCollider(&a, true));
    EXPECT_EQ(c.FindCollider(&a), nullptr);
    EXPECT_FALSE(c.UpdateCollider(&a, true));
    EXPECT_EQ(c.FindCollider(&b), &c.GetRecords()[1]);
}

// Finding the record after the last one found must not give a shape's second
// record while its first is still held.
TEST(CQBroadphasePairScan, TheRecordAfterTheLastFoundIsTakenOnlyForItsFirstHolder)
{
    CQBroadphaseCollider c(2);
    CQSAAB a({F(0), F(0), F(0)}, {F(1), F(1), F(1)}), b = a, d = a;
    c.AddCollider(&a, 0, 1, true);
    c.AddCollider(&b, 0, 1, true);
    c.AddCollider(&a, 0, 1, true);
    c.AddCollider(&d, 0, 1, true);
    EXPECT_EQ(c.FindCollider(&b), &c.GetRecords()[1]);
    EXPECT_EQ(c.FindCollider(&a), &c.GetRecords()[0]);
    // The update after b's reaches a's first record.
    a.m_vMax.x = F(3);
    ASSERT_TRUE(c.UpdateCollider(&b, true));
    ASSERT_TRUE(c.UpdateCollider(&a, true));
    EXPECT_EQ(c.GetRecords()[0].m_Bounds.m_vMax.x.m_uBits, F(3).m_uBits);
    EXPECT_EQ(c.GetRecords()[2].m_Bounds.m_vMax.x.m_uBits, F(1).m_uBits);
    // Once the shape is held once, records found in order still come right.
    ASSERT_TRUE(c.RemoveCollider(&a, true));
    for (const auto& [pShape, uRecord] : {std::pair<const CQShape*, uint32_t>{&b, 1}, {&a, 2}, {&d, 3}, {&b, 1}})
        EXPECT_EQ(c.FindCollider(pShape), &c.GetRecords()[uRecord]);
}
