/*
 * Drives a broad-phase collider that keeps, for each axis, a sorted list of words standing for the
 * minima and maxima of the registered shapes' bounds. Records hold the shape, its bounds and the
 * places of its words, so lists and records must agree after every change. Changes are either
 * sorted in at once or left pending until Rebuild, and the tests take both ways through growth,
 * empty bounds, moves and removals. The last two tests write the collider's state into a text
 * target and into a property tree.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/scene/collision/CQBroadphaseCollider.h"
#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQVarTree.h"

namespace
{
using TCollider = CQBroadphaseCollider::TCollider;

TFixp F(double d)
{
    return FixpFromDouble(d);
}

// The z extent is fixed at 0 to 1 and y defaults to the same, so boxes given by x alone differ on
// that axis only.
CQSAAB Box(double x0, double x1, double y0 = 0, double y1 = 1)
{
    return CQSAAB({F(x0), F(y0), F(0)}, {F(x1), F(y1), F(1)});
}

// Record indices of one axis list, maxima marked with a '+'.
std::string ListText(const CQBroadphaseCollider& c, int iAxis)
{
    std::string s;
    for (uint32_t i = 0; i < 2 * c.GetListed(); ++i) {
        const uint32_t w = c.GetLimits(iAxis)[i];
        if (i > 0)
            s += ' ';
        // The low 31 bits are the record index and the top bit marks a maximum: 0x80000002 is
        // printed as "2+".
        s += std::to_string(w & 0x7FFFFFFF);
        if (w & 0x80000000u)
            s += '+';
    }
    return s;
}

// Consistent state: each list ordered by coordinate, minimum before maximum,
// and every stored position naming its own word.
void ExpectConsistent(const CQBroadphaseCollider& c)
{
    for (int a = 0; a < c.GetAxisCount(); ++a) {
        const uint32_t* pList = c.GetLimits(a);
        auto Coord = [&](uint32_t w) {
            // Coordinates come from the bounds stored in the record, not from the shape, because
            // the lists are sorted by the stored copy and a shape may have moved since its last
            // update.
            const TCollider& r = c.GetRecords()[w & 0x7FFFFFFF];
            const Vec3& v = (w & 0x80000000u) ? r.m_Bounds.m_vMax : r.m_Bounds.m_vMin;
            return a == 0 ? v.x : (a == 1 ? v.y : v.z);
        };
        for (uint32_t i = 0; i < 2 * c.GetListed(); ++i) {
            const uint32_t w = pList[i];
            const TCollider& r = c.GetRecords()[w & 0x7FFFFFFF];
            EXPECT_EQ(r.m_aiLimit[a][(w & 0x80000000u) ? 1 : 0], int32_t(i)) << "axis " << a << " position " << i;
            if (i > 0) {
                // Equal neighbours are allowed, so the check refuses only a larger coordinate in
                // front of a smaller one.
                EXPECT_FALSE(Coord(pList[i - 1]) > Coord(w)) << "axis " << a << " position " << i;
            }
        }
        // This runs over the record count, not the listed count, since free slots and unlisted
        // records lie among the others. A null shape marks a free slot and a position of -1 a
        // record with empty bounds.
        for (uint32_t i = 0; i < c.GetCount(); ++i) {
            const TCollider& r = c.GetRecords()[i];
            if (r.m_pShape && r.m_aiLimit[0][0] != -1) {
                EXPECT_LT(r.m_aiLimit[a][0], r.m_aiLimit[a][1]);
            }
        }
    }
}

// Passes every call on, and refuses allocations while armed.
class FailingAllocator : public CQAllocator
{
public:
    explicit FailingAllocator(CQAllocator* pInner) : m_pInner(pInner) {}
    void* Alloc(size_t uSize, const char* pszTag, int iLine) override
    {
        // Null is what a caller sees when memory runs out. Free is passed on even while armed, so
        // blocks taken earlier can still be given back.
        return m_bFail ? nullptr : m_pInner->Alloc(uSize, pszTag, iLine);
    }
    void Free(void* p) override { m_pInner->Free(p); }
    void* Realloc(void* p, size_t uSize, const char* pszTag, int iLine) override
    {
        return m_bFail ? nullptr : m_pInner->Realloc(p, uSize, pszTag, iLine);
    }
    uint32_t BlockSize(const void* p) override { return m_pInner->BlockSize(p); }
    CQAllocator* m_pInner;
    bool m_bFail = false;
};

// Writes the dump as sorted "path = value" lines.
class TextTarget : public CQBroadphaseStatsTarget
{
public:
    // The line map is held by reference and handed on to the children, so the whole tree of
    // targets writes into one map, which must outlive them.
    explicit TextTarget(std::string path, std::map<std::string, std::string>& lines) : m_Path(std::move(path)), m_Lines(lines) {}
    void SetInt(const char* pszName, int iValue) override { m_Lines[m_Path + pszName] = std::to_string(iValue); }
    void SetXPoint3(const char* pszName, TFixp x, TFixp y, TFixp z) override
    {
        char sz[128];
        std::snprintf(sz, sizeof(sz), "%g,%g,%g", FixpToDouble(x), FixpToDouble(y), FixpToDouble(z));
        m_Lines[m_Path + pszName] = sz;
    }
    CQBroadphaseStatsTarget* GetChild(const char* pszName) override
    {
        // Asking twice for a name gives the same child. The parent owns it, so the returned
        // pointer is good for as long as the parent lives.
        auto& p = m_Children[pszName];
        if (!p)
            p = std::make_unique<TextTarget>(m_Path + pszName + "/", m_Lines);
        return p.get();
    }
    bool GetValueHandle(uintptr_t uValue, int& iHandle) override
    {
        // A made-up rule that makes the handles recognisable in the text: value 3 gives handle 30,
        // and value 0 reports that there is none.
        iHandle = int(uValue) * 10;
        return uValue != 0;
    }

private:
    std::string m_Path;
    std::map<std::string, std::string>& m_Lines;
    std::map<std::string, std::unique_ptr<TextTarget>> m_Children;
};
}

TEST(CQBroadphaseCollider, GrowthAndFailedGrowth)
{
    // Sized once and never resized: the collider finds shapes by address, so the boxes must stay
    // where they are.
    std::vector<CQSAAB> boxes(1100);
    for (size_t i = 0; i < boxes.size(); ++i)
        boxes[i] = Box(double(i), double(i) + 0.5);
    CQBroadphaseCollider c(2);
    EXPECT_EQ(c.GetCapacity(), 1024u);
    // 1023 additions fit without growth, and the next one already grows although 1024 records are
    // allocated.
    for (int i = 0; i < 1023; ++i)
        ASSERT_TRUE(c.AddCollider(&boxes[i], uintptr_t(i), 1, false));
    EXPECT_EQ(c.GetCapacity(), 1024u);

    // The 1024th addition needs 1536 records; when they cannot be had the
    // collider stays as it was.
    FailingAllocator failing(g_Allocator);
    // The global allocator is swapped for a single call and put back before anything is checked. A
    // failing ASSERT in between would leave the global pointing at a local object that is gone
    // after the return.
    CQAllocator* pSaved = g_Allocator;
    g_Allocator = &failing;
    failing.m_bFail = true;
    const bool bAdded = c.AddCollider(&boxes[1023], 1023, 1, false);
    failing.m_bFail = false;
    g_Allocator = pSaved;
    EXPECT_FALSE(bAdded);
    EXPECT_EQ(c.GetCount(), 1023u);
    EXPECT_EQ(c.GetListed(), 1023u);
    EXPECT_EQ(c.GetCapacity(), 1024u);
    EXPECT_EQ(c.FindCollider(&boxes[1023]), nullptr);

    // The same addition succeeds once memory can be had, and the capacity becomes 1024 * 3 / 2 =
    // 1536.
    ASSERT_TRUE(c.AddCollider(&boxes[1023], 1023, 1, false));
    EXPECT_EQ(c.GetCapacity(), 1536u);
    EXPECT_EQ(c.GetCount(), 1024u);
    for (size_t i = 1024; i < boxes.size(); ++i)
        ASSERT_TRUE(c.AddCollider(&boxes[i], uintptr_t(i), 1, false));
    // The additions were made without sorting, so the lists are in order only after this call.
    c.Rebuild();
    ExpectConsistent(c);
    // Records copied by the growth keep their values and bounds.
    const TCollider* p = c.FindCollider(&boxes[700]);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->m_uValue, 700u);
    EXPECT_EQ(p->m_Bounds.m_vMin.x, F(700));
}

TEST(CQBroadphaseCollider, EmptyBoundsAndOrder)
{
    CQBroadphaseCollider c(2);
    CQSSphere ghost;
    // A default sphere has empty bounds: it gets a record but no words in the lists. Its flags are
    // category 1 plus the dirty bit at the top, even though sorting at once was asked for.
    ASSERT_TRUE(c.AddCollider(&ghost, 7, 1, true));
    EXPECT_EQ(c.GetCount(), 1u);
    EXPECT_EQ(c.GetListed(), 0u);
    EXPECT_EQ(c.GetRecords()[0].m_aiLimit[0][0], -1);
    EXPECT_EQ(c.GetRecords()[0].m_uFlags, 0x80000001u);

    // The sphere now spans 1 to 3 on x. Updating it with bounds that are no longer empty puts it
    // into the lists.
    ghost.m_vCentre = {F(2), F(0), F(0)};
    ghost.m_fRadius = F(1);
    ASSERT_TRUE(c.UpdateCollider(&ghost, true));
    EXPECT_EQ(c.GetListed(), 1u);
    EXPECT_EQ(ListText(c, 0), "0 0+");

    // Equal minima keep their order of entry; a flat box keeps min before max.
    CQSAAB a = Box(1, 5), b = Box(1, 3), flat = Box(4, 4);
    ASSERT_TRUE(c.AddCollider(&a, 1, 1, true));
    ASSERT_TRUE(c.AddCollider(&b, 2, 0x7FFFFFFF, true));
    ASSERT_TRUE(c.AddCollider(&flat, 3, 1, true));
    // The minima at 1 come first as 0 1 2, then the maxima at 3 as 0+ 2+, the flat box at 4 as 3
    // 3+, and last the maximum at 5 as 1+.
    EXPECT_EQ(ListText(c, 0), "0 1 2 0+ 2+ 3 3+ 1+");
    // Of the flags passed in, 0x7FFFFFFF, the low 28 bits are kept; bits 28 to 30 are dropped and
    // the dirty bit is set.
    EXPECT_EQ(c.GetRecords()[2].m_uFlags, 0x8FFFFFFFu);
    ExpectConsistent(c);

    // A negative radius makes the bounds empty again. Both words leave each list and the rest keep
    // their order.
    ghost.m_fRadius = -g_fixpOne;
    ASSERT_TRUE(c.UpdateCollider(&ghost, true));
    EXPECT_EQ(c.GetListed(), 3u);
    EXPECT_EQ(ListText(c, 0), "1 2 2+ 3 3+ 1+");
    ExpectConsistent(c);

    CQSAAB stranger = Box(0, 1);
    EXPECT_FALSE(c.UpdateCollider(&stranger, true));
    EXPECT_FALSE(c.RemoveCollider(&stranger, false));
    EXPECT_EQ(c.GetChanged(), 0u);
}

TEST(CQBroadphaseCollider, ImmediateMovesKeepListsSorted)
{
    CQBroadphaseCollider c(3);
    std::vector<CQSSphere> spheres(40);
    uint32_t uState = 99;
    auto Next = [&] {
        // A fixed seed and generator give the same moves on every run. The result lies between 0
        // and 1, both included.
        uState = uState * 214013u + 2531011u;
        return double((uState >> 16) & 0x7FFF) / 32767.0;
    };
    for (auto& s : spheres) {
        s = CQSSphere({F(Next() * 50), F(Next() * 50), F(Next() * 50)}, F(Next() * 4));
        ASSERT_TRUE(c.AddCollider(&s, 0, 1, true));
    }
    ExpectConsistent(c);
    std::vector<bool> registered(spheres.size(), true);
    for (int step = 0; step < 400; ++step) {
        // The factor is 39.99 because Next can return exactly 1, and 40 would then give an index
        // past the last sphere.
        const size_t i = size_t(Next() * 39.99);
        CQSSphere& s = spheres[i];
        s.m_vCentre = {s.m_vCentre.x + F(Next() * 20 - 10), s.m_vCentre.y + F(Next() * 20 - 10),
                       s.m_vCentre.z + F(Next() * 4 - 2)};
        ASSERT_EQ(c.UpdateCollider(&s, true), registered[i]);
        if (step % 50 == 0) {
            const size_t j = size_t(Next() * 39.99);
            // The same sphere may be drawn again later, and the second removal must then report
            // false, as must any update of a removed sphere.
            ASSERT_EQ(c.RemoveCollider(&spheres[j], true), registered[j]);
            registered[j] = false;
        }
    }
    ExpectConsistent(c);
    EXPECT_EQ(c.GetChanged(), 0u);
}

TEST(CQBroadphaseCollider, DeferredRemovalAndRebuild)
{
    CQBroadphaseCollider c(2);
    // The boxes are ordered a, b, d on x but a, d, b on y, so the two lists differ and a mix-up of
    // the axes would show.
    CQSAAB a = Box(0, 1, 0, 1), b = Box(2, 3, 5, 6), d = Box(4, 5, 2, 3);
    for (CQSAAB* p : {&a, &b, &d})
        ASSERT_TRUE(c.AddCollider(p, 0, 1, true));
    EXPECT_EQ(ListText(c, 0), "0 0+ 1 1+ 2 2+");
    EXPECT_EQ(ListText(c, 1), "0 0+ 2 2+ 1 1+");
    c.Rebuild();
    // Immediate additions leave nothing pending but raise max size at once.
    EXPECT_EQ(c.GetMaxSize(0), g_fixpOne);
    EXPECT_EQ(c.GetMaxSize(1), g_fixpOne);

    ASSERT_TRUE(c.RemoveCollider(&a, false));
    // The last two words take the removed record's places and carry the
    // dirty bit.
    EXPECT_EQ(ListText(c, 0), "2 2+ 1 1+");
    EXPECT_EQ(ListText(c, 1), "1 1+ 2 2+");
    EXPECT_EQ(c.GetRecords()[2].m_uFlags & 0x80000000u, 0x80000000u);
    EXPECT_EQ(c.GetRecords()[1].m_uFlags & 0x80000000u, 0x80000000u);
    // Slot 0 is free but lies below records in use, so the count does not drop.
    EXPECT_EQ(c.GetCount(), 3u);
    EXPECT_GT(c.GetChanged(), 0u);

    c.Rebuild();
    EXPECT_EQ(ListText(c, 0), "1 1+ 2 2+");
    EXPECT_EQ(ListText(c, 1), "2 2+ 1 1+");
    ExpectConsistent(c);
    EXPECT_EQ(c.GetChanged(), 0u);
    for (uint32_t i = 1; i < 3; ++i)
        EXPECT_EQ(c.GetRecords()[i].m_uFlags, 1u);
    EXPECT_EQ(c.GetMaxSize(0), g_fixpOne);
    // The largest size is kept for z as well, although this collider sorts on two axes.
    EXPECT_EQ(c.GetMaxSize(2), g_fixpOne);

    // The freed slot is reused; removing the top record lowers count past
    // trailing free records, never below the listed ones.
    ASSERT_TRUE(c.AddCollider(&a, 0, 1, false));
    EXPECT_EQ(c.FindCollider(&a), &c.GetRecords()[0]);
    c.Rebuild();
    // Record 1 becomes free, but record 2 above it holds the count at 3. Removing d then frees the
    // top, and the count falls past both to 1.
    ASSERT_TRUE(c.RemoveCollider(&b, true));
    EXPECT_EQ(c.GetCount(), 3u);
    ASSERT_TRUE(c.RemoveCollider(&d, true));
    EXPECT_EQ(c.GetCount(), 1u);
    EXPECT_EQ(c.GetListed(), 1u);
    ExpectConsistent(c);
}

TEST(CQBroadphaseCollider, StatisticsDump)
{
    CQBroadphaseCollider c(2);
    CQSAAB a = Box(0, 1), b = Box(-2, 3, 0.5, 2.5), d = Box(4, 4.25);
    CQSSphere ghost;
    ASSERT_TRUE(c.AddCollider(&a, 0, 3, false));
    ASSERT_TRUE(c.AddCollider(&b, 1, 5, false));
    ASSERT_TRUE(c.AddCollider(&ghost, 2, 1, false));
    ASSERT_TRUE(c.AddCollider(&d, 3, 0x7FFFFFFF, false));
    c.Rebuild();
    // Removing without sorting after the rebuild lets the dump cover a free slot and pending
    // changes, besides the unlisted ghost.
    ASSERT_TRUE(c.RemoveCollider(&a, false));

    std::map<std::string, std::string> lines;
    TextTarget target("", lines);
    c.WriteStatistics(target);
    std::string text;
    for (const auto& [key, value] : lines)
        text += key + " = " + value + "\n";

    // If the file cannot be opened the expected text stays empty, and the comparison fails rather
    // than being skipped.
    std::ifstream in(QUANDOR_TEST_DATA "/broadphase/statistics.txt");
    std::stringstream expected;
    expected << in.rdbuf();
    EXPECT_EQ(text, expected.str());
}

TEST(CQBroadphaseCollider, StatisticsIntoAPropertyObject)
{
    CQBroadphaseCollider c(2);
    CQSAAB a = Box(0, 1), b = Box(-2, 3, 0.5, 2.5);
    CQVarTree objectA, objectB;
    ASSERT_TRUE(objectA.SetInt(CQSID("handle"), 41));
    // The value registered with a shape is the address of a property object here, and the dump
    // reads the handle from it. Both objects must therefore still exist when the statistics are
    // written.
    ASSERT_TRUE(c.AddCollider(&a, reinterpret_cast<uintptr_t>(&objectA), 3, true));
    ASSERT_TRUE(c.AddCollider(&b, reinterpret_cast<uintptr_t>(&objectB), 5, true));

    CQVarTree tree;
    c.WriteStatistics(tree);
    int i = 0;
    EXPECT_TRUE(tree.GetInt(CQSID("colliders_count"), i));
    EXPECT_EQ(i, 2);
    EXPECT_TRUE(tree.GetInt(CQSID("actual_colliders"), i));
    EXPECT_EQ(i, 2);
    TFixp afSize[3];
    ASSERT_TRUE(tree.GetXPoint3(CQSID("max_size"), afSize));
    // Box b sets both sizes: 3 - (-2) = 5 on x and 2.5 - 0.5 = 2 on y.
    EXPECT_EQ(afSize[0], FixpFromInt(5));
    EXPECT_EQ(afSize[1], FixpFromInt(2));

    CQVarObjectPtr spColliders = tree.GetChild(CQSID("colliders"), false);
    ASSERT_TRUE(spColliders);
    // Children are numbered from 1, so record 0 is found under 1 and record 1 under 2.
    CQVarObjectPtr spFirst = spColliders->GetChild(CQSID::FromNumber(1), false);
    CQVarObjectPtr spSecond = spColliders->GetChild(CQSID::FromNumber(2), false);
    ASSERT_TRUE(spFirst && spSecond);
    EXPECT_TRUE(spFirst->GetInt(CQSID("handle"), i));
    EXPECT_EQ(i, 41);
    EXPECT_FALSE(spSecond->GetInt(CQSID("handle"), i)) << "a value object without a handle writes none";
    EXPECT_TRUE(spSecond->GetInt(CQSID("flags"), i));
    // The tree stores signed integers, so flags with the top bit set come back negative and are
    // cast before comparing.
    EXPECT_EQ(uint32_t(i), 0x80000005u) << "flags with the dirty bit of an addition";

    CQVarObjectPtr spLimits = tree.GetChild(CQSID("limits"), false);
    ASSERT_TRUE(spLimits);
    CQVarObjectPtr spAxis = spLimits->GetChild(CQSID::FromNumber(1), false);
    ASSERT_TRUE(spAxis);
    // Axes and positions also count from 1: this entry is the first raw word of axis 0.
    EXPECT_TRUE(spAxis->GetInt(CQSID::FromNumber(1), i));
    EXPECT_EQ(uint32_t(i), c.GetLimits(0)[0]);
}
