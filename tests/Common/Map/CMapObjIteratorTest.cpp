/*
 * Exercises the map's object iterator and ForEachActor on a small grid map filled with known
 * objects. The fixture builds the map before a test runs; Place files objects into its patches and
 * keeps them alive, and Walk runs a fresh iterator to its end and returns what it met, in order.
 * The tests fix the patch range, the order, the filters and removal during a walk by hand-placed
 * cases. A randomised test then compares the iterator with a plain scan of the placed objects and
 * records a hash of the walk order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <memory>
#include <vector>

#include "Src/Common/Map/CMapObjIterator.h"
#include "Src/Common/Terrain/CTerrainPatch.h"
#include "tests/Common/Map/MapTestFixture.h"
#include "tests/DeterminismRecord.h"

namespace
{
// The random test casts a draw of 0 to 2 to this type, so the values must stay contiguous from
// zero.
enum EKind
{
    KIND_OBJECT,
    KIND_ACTOR,
    KIND_TANK
};

// A 64 x 48 map (4 x 3 patches of 3200 units) and the objects placed on it.
class IteratorTest : public testing::Test
{
protected:
    void SetUp() override { m_pMap = MakeGridMap(64, 48, 16); }
    void TearDown() override
    {
        // The map goes first, while the objects filed in its patches still exist.
        FreeMap(m_pMap);
        m_Objects.clear();
    }

    // Builds an object of the wanted class and files it by its position, so the fields must be set
    // before FileIntoPatch. The size acts as a radius: the tests measure distance to the object's
    // edge, not to its centre. The returned pointer holds until TearDown, because a growing vector
    // moves only the smart pointers, not the objects.
    CMapObject* Place(EKind eKind, float x, float y, float fSize = 0.0f, bool bAuxiliary = false, uint8_t ucFaction = 0)
    {
        std::unique_ptr<CMapObject> spObject;
        if (eKind == KIND_OBJECT)
            spObject.reset(new CMapObject);
        else if (eKind == KIND_ACTOR)
            spObject.reset(new TestActor);
        else
            spObject.reset(new TestTank);
        spObject->SetPositionField(Vec3{MapX(x), MapX(y), g_fixpZero});
        spObject->SetSize(MapX(fSize));
        spObject->SetStateBits(bAuxiliary ? CMapObject::STATE_AUXILIARY : 0u);
        spObject->SetFactionIndex(ucFaction);
        FileIntoPatch(*m_pMap, *spObject);
        m_Objects.push_back(std::move(spObject));
        return m_Objects.back().get();
    }

    // Each call starts a new iterator, so results of two calls can be compared without one walk
    // disturbing the other.
    std::vector<CMapObject*> Walk(const float* pfCentre, float fRadius, const TClassRecord* pFilter, bool bSkip)
    {
        CMap::CObjIterator kIterator(m_pMap, pfCentre, fRadius, pFilter, bSkip);
        std::vector<CMapObject*> found;
        while (CMapObject* p = kIterator.Next())
            found.push_back(p);
        return found;
    }

    // Turns a pointer into its order of placement, or -1 for an object Place did not make. The
    // hash is built from these numbers because addresses differ from run to run.
    int IndexOf(const CMapObject* p) const
    {
        for (size_t i = 0; i < m_Objects.size(); i++)
            if (m_Objects[i].get() == p)
                return static_cast<int>(i);
        return -1;
    }

    HostScope m_Host;
    CMap* m_pMap = nullptr;
    std::vector<std::unique_ptr<CMapObject>> m_Objects;
};

const float ORIGIN[3] = {0.0f, 0.0f, 0.0f};
} // namespace

TEST_F(IteratorTest, TheLargestFloatCoversEveryPatchAtAnyDistance)
{
    // 12700 / 3200 gives column 3 and 9500 / 3200 gives row 2, the last patch of the grid.
    CMapObject* pFar = Place(KIND_OBJECT, 12700.0f, 9500.0f);
    CMapObject* pActor = Place(KIND_ACTOR, 100.0f, 100.0f);
    // Patch (1,1), so with the skip flag off it comes after pMid in (1,0) and before pFar in
    // (3,2).
    CMapObject* pAux = Place(KIND_OBJECT, 5000.0f, 5000.0f, 0.0f, true);
    CMapObject* pMid = Place(KIND_TANK, 5000.0f, 100.0f);
    CMap::CObjIterator kIterator(m_pMap, ORIGIN, FLT_MAX, nullptr, true);
    // The range holds first column, first row, end column, end row, with the ends exclusive.
    EXPECT_EQ(std::vector<int>(kIterator.GetPatchRange(), kIterator.GetPatchRange() + 4),
              (std::vector<int>{0, 0, 4, 3}));
    // Patch by patch, columns fastest: (0,0), (1,0), (3,2).
    EXPECT_EQ(Walk(ORIGIN, FLT_MAX, nullptr, true), (std::vector<CMapObject*>{pActor, pMid, pFar}));
    EXPECT_EQ(Walk(ORIGIN, FLT_MAX, nullptr, false), (std::vector<CMapObject*>{pActor, pMid, pAux, pFar}));
    // The factory's iterator: the current map, unbounded, skip flag set.
    std::unique_ptr<CQObject> spMade(CMap::CObjIterator::Create());
    auto* pMade = CMap::CObjIterator::DynamicCast(spMade.get());
    ASSERT_NE(pMade, nullptr);
    int nMade = 0;
    while (pMade->Next())
        nMade++;
    // Three of the four objects: the auxiliary one is left out, as in the first walk.
    EXPECT_EQ(nMade, 3);
}

TEST_F(IteratorTest, ObjectsBeyondTheMarginAreNotFoundWhateverTheirSize)
{
    // Centre (3000, 1000), radius 100: the square widened by 1000 reaches
    // x = 4100, so patches 0 and 1 of the first row.
    const float afCentre[3] = {3000.0f, 1000.0f, 0.0f};
    CMapObject* pNear = Place(KIND_OBJECT, 3500.0f, 1000.0f, 450.0f);   // edge 50 away
    // Its circle reaches the query, but 7000 / 3200 is column 2 and the range ends before that
    // column, so its size is never looked at. Objects larger than the 1000 unit margin can be
    // missed this way.
    CMapObject* pHuge = Place(KIND_OBJECT, 7000.0f, 1000.0f, 5000.0f);  // edge 0 away, patch 2
    // Lies in a visited patch and is dropped by distance: 300 - 150 = 150, more than the radius of
    // 100.
    CMapObject* pOut = Place(KIND_OBJECT, 3300.0f, 1000.0f, 150.0f);    // edge 150 away
    (void)pHuge;
    (void)pOut;
    CMap::CObjIterator kIterator(m_pMap, afCentre, 100.0f, nullptr, true);
    // In y the widened square runs from -100 to 2100, which is cut to row 0 alone.
    EXPECT_EQ(std::vector<int>(kIterator.GetPatchRange(), kIterator.GetPatchRange() + 4),
              (std::vector<int>{0, 0, 2, 1}));
    EXPECT_EQ(Walk(afCentre, 100.0f, nullptr, true), (std::vector<CMapObject*>{pNear}));
    // A circle wholly outside the map covers no patch.
    const float afOutside[3] = {-5000.0f, -5000.0f, 0.0f};
    // Even with the margin the square ends at -5000 + 10 + 1000 = -3990, so the first Next already
    // answers null.
    CMap::CObjIterator kNone(m_pMap, afOutside, 10.0f, nullptr, true);
    EXPECT_EQ(kNone.Next(), nullptr);
}

TEST_F(IteratorTest, RemovingTheReturnedObjectKeepsTheWalk)
{
    // One object in each of the 12 patches: i = 5 lands at (3600, 3600), patch (1,1). The two
    // added below give the first patch three objects, so that a removal leaves others still to be
    // met in the same patch.
    for (int i = 0; i < 12; i++)
        Place(i % 3 == 0 ? KIND_ACTOR : KIND_OBJECT, 400.0f + 3200.0f * (i % 4), 400.0f + 3200.0f * (i / 4 % 3));
    Place(KIND_OBJECT, 500.0f, 500.0f);
    Place(KIND_OBJECT, 600.0f, 600.0f);
    const std::vector<CMapObject*> all = Walk(ORIGIN, FLT_MAX, nullptr, true);
    ASSERT_EQ(all.size(), 14u);
    CMap::CObjIterator kIterator(m_pMap, ORIGIN, FLT_MAX, nullptr, true);
    std::vector<CMapObject*> removed;
    while (CMapObject* p = kIterator.Next())
    {
        removed.push_back(p);
        bool bFound = false;
        // The patch holding the object is searched for, and RemoveObject answers whether it was
        // there.
        for (int i = 0; i < m_pMap->GetPatchCount() && !bFound; i++)
            bFound = m_pMap->GetPatch(i)->RemoveObject(p);
        EXPECT_TRUE(bFound);
    }
    EXPECT_EQ(removed, all);
    EXPECT_TRUE(Walk(ORIGIN, FLT_MAX, nullptr, true).empty());
}

TEST_F(IteratorTest, ActorsOnlyAndClassFilters)
{
    CMapObject* pActor = Place(KIND_ACTOR, 100.0f, 100.0f);
    CMapObject* pTank = Place(KIND_TANK, 200.0f, 100.0f);
    CMapObject* pThing = Place(KIND_OBJECT, 300.0f, 100.0f);
    CMapObject* pTank2 = Place(KIND_TANK, 3300.0f, 100.0f);
    const TClassRecord* pActorRecord = &TestActor::s_ClassRecord;
    // The actors-only mode depends on this record, so the checks below mean nothing unless it is
    // TestActor's.
    ASSERT_EQ(BaseMap::GetActorRecord(), pActorRecord);

    CMap::CObjIterator kActors(m_pMap, ORIGIN, FLT_MAX, pActorRecord, true);
    EXPECT_TRUE(kActors.IsActorsOnly());
    // The actors-only flag replaces the class test, so no filter is kept.
    EXPECT_EQ(kActors.GetFilter(), nullptr);
    // Actors stand in front: the tank filed last comes first.
    EXPECT_EQ(Walk(ORIGIN, FLT_MAX, pActorRecord, true), (std::vector<CMapObject*>{pTank, pActor, pTank2}));
    CMap::CObjIterator kTanks(m_pMap, ORIGIN, FLT_MAX, &TestTank::s_ClassRecord, true);
    EXPECT_TRUE(kTanks.IsActorsOnly());
    EXPECT_EQ(Walk(ORIGIN, FLT_MAX, &TestTank::s_ClassRecord, true), (std::vector<CMapObject*>{pTank, pTank2}));
    CMap::CObjIterator kAll(m_pMap, ORIGIN, FLT_MAX, &CMapObject::s_ClassRecord, true);
    EXPECT_FALSE(kAll.IsActorsOnly());
    EXPECT_EQ(Walk(ORIGIN, FLT_MAX, &CMapObject::s_ClassRecord, true).size(), 4u);
    // Patch (0,0) gives the tank, the actor and then the plain object, so pThing is third; pTank2
    // follows from the next patch.
    EXPECT_EQ(Walk(ORIGIN, FLT_MAX, &CMapObject::s_ClassRecord, true)[2], pThing);

    // A patch whose first object is not an actor gives the actors-only walk
    // nothing, though an actor follows.
    CMapObject* pFront = Place(KIND_OBJECT, 3400.0f, 3400.0f);
    CMapObject* pBehind = Place(KIND_ACTOR, 3500.0f, 3500.0f);
    CTerrainPatch* pPatch = m_pMap->GetPatchAt(1, 1);
    // The list is refilled by hand because the normal filing puts actors in front.
    pPatch->GetObjects().clear();
    pPatch->AddObject(pFront, false);
    pPatch->AddObject(pBehind, false);
    const std::vector<CMapObject*> actors = Walk(ORIGIN, FLT_MAX, pActorRecord, true);
    EXPECT_EQ(std::count(actors.begin(), actors.end(), pBehind), 0);
    EXPECT_EQ(actors.size(), 3u);
}

// The iterator against a scan of every object on random objects and circles.
// Object sizes stay within the 1000 units the query allows for, so the two
// must find the same objects; the walk order is recorded across builds.
TEST_F(IteratorTest, EqualsABruteForceScan)
{
    DeterminismDraw draw(2081u);
    for (int i = 0; i < 400; i++)
    {
        // Each draw has a statement of its own: the order in which C++ evaluates function
        // arguments is unspecified, and the sequence must be equal in every build.
        const int iKind = draw.Next() % 3;
        const int iX = draw.Next() % 13000 - 100;
        const int iY = draw.Next() % 9800 - 100;
        const int iSize = draw.Next() % 1001;
        const int iAux = draw.Next() % 7;
        const int iFaction = draw.Next() % 4;
        Place(static_cast<EKind>(iKind), static_cast<float>(iX), static_cast<float>(iY), static_cast<float>(iSize),
              iAux == 0, static_cast<uint8_t>(iFaction));
    }
    const TClassRecord* apFilters[4] = {nullptr, &TestActor::s_ClassRecord, &TestTank::s_ClassRecord,
                                        &CMapObject::s_ClassRecord};
    uint64_t uHash = 0xCBF29CE484222325ull;
    for (int q = 0; q < 300; q++)
    {
        // Centres run from -1500 to 14499, so some circles lie partly or wholly off the map.
        const int iX = draw.Next() % 16000 - 1500;
        const int iY = draw.Next() % 12000 - 1500;
        const int iRadius = draw.Next() % 4000;
        const int iUnbounded = draw.Next() % 10;
        const int iFilter = draw.Next() % 4;
        const int iSkip = draw.Next() % 2;
        const float afCentre[3] = {static_cast<float>(iX), static_cast<float>(iY), 0.0f};
        const float fRadius = iUnbounded == 0 ? FLT_MAX : static_cast<float>(iRadius);
        const TClassRecord* pFilter = apFilters[iFilter];
        std::vector<int> found;
        for (CMapObject* p : Walk(afCentre, fRadius, pFilter, iSkip != 0))
            found.push_back(IndexOf(p));
        std::vector<int> expected;
        for (size_t i = 0; i < m_Objects.size(); i++)
        {
            const CMapObject& o = *m_Objects[i];
            if (iSkip && (o.GetStateBits() & CMapObject::STATE_AUXILIARY))
                continue;
            if (pFilter && !CQObject::IsKindOf(&o, pFilter))
                continue;
            // The position fields carry the bits of a float. The distance is flat, in x and y
            // only.
            const double dx = std::bit_cast<float>(o.GetPosition().x.m_uBits) - afCentre[0];
            const double dy = std::bit_cast<float>(o.GetPosition().y.m_uBits) - afCentre[1];
            const double dEdge = std::sqrt(dx * dx + dy * dy) - std::bit_cast<float>(o.GetSize().m_uBits);
            // An edge exactly at the radius still counts as found.
            if (fRadius != FLT_MAX && dEdge > fRadius)
                continue;
            expected.push_back(static_cast<int>(i));
        }
        for (int i : found)
        {
            // Hashed in walk order, before the sorting below; multiplying after each step makes
            // the order matter.
            uHash ^= static_cast<uint32_t>(i);
            uHash *= 0x100000001B3ull;
        }
        // The expected list is in order of placement, so the walk is sorted to match. An object
        // met twice would still show as an extra entry.
        std::vector<int> sorted = found;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, expected) << "query " << q << " at " << iX << "," << iY << " r " << fRadius;
    }
    DeterminismRecord record;
    record.Add("walk_order", uHash);
    WriteDeterminism(record);
}

namespace
{
struct TVisit
{
    std::vector<CQObject*> seen;
    CQObject* pStop = nullptr;
};
// Answering true ends the walk, and ForEachActor then returns true itself. With pStop left null
// the walk runs to its end.
bool Visit(CQObject* pActor, void* pUserData)
{
    auto* pVisit = static_cast<TVisit*>(pUserData);
    pVisit->seen.push_back(pActor);
    return pActor == pVisit->pStop;
}
} // namespace

TEST_F(IteratorTest, ForEachActorInACircleOrOverTheUnitLists)
{
    CMapObject* pA1 = Place(KIND_ACTOR, 1000.0f, 1000.0f, 0.0f, false, 1);
    CMapObject* pA2 = Place(KIND_TANK, 1200.0f, 1000.0f, 0.0f, false, 2);
    CMapObject* pAux = Place(KIND_ACTOR, 1100.0f, 1000.0f, 0.0f, true, 1);
    Place(KIND_OBJECT, 1000.0f, 1100.0f, 0.0f, false, 1);
    Place(KIND_ACTOR, 9000.0f, 9000.0f, 0.0f, false, 1);
    (void)pAux;
    const float afCentre[3] = {1000.0f, 1000.0f, 0.0f};
    TVisit visit;
    EXPECT_FALSE(m_pMap->ForEachActor(&Visit, &visit, afCentre, 500.0f, 255));
    // 255 takes every faction: pA1 and pA2 remain after the auxiliary actor, the plain object and
    // the distant actor drop out.
    EXPECT_EQ(visit.seen.size(), 2u);
    visit = TVisit{};
    EXPECT_FALSE(m_pMap->ForEachActor(&Visit, &visit, afCentre, 500.0f, 1));
    EXPECT_EQ(visit.seen, (std::vector<CQObject*>{pA1}));
    visit = TVisit{};
    visit.pStop = pA2;
    EXPECT_TRUE(m_pMap->ForEachActor(&Visit, &visit, afCentre, 500.0f, 2));

    // Unbounded with a faction: the factions' unit lists, in list order.
    m_pMap->ResetFactions();
    // These units are not filed in any patch, so meeting them proves that the unit lists were
    // walked.
    CQObject kUnit1, kUnit2, kUnit3;
    m_pMap->GetFaction(1)->GetUnits() = {&kUnit1, &kUnit2};
    m_pMap->GetFaction(12)->GetUnits() = {&kUnit3};
    visit = TVisit{};
    EXPECT_FALSE(m_pMap->ForEachActor(&Visit, &visit, afCentre, FLT_MAX, 255));
    EXPECT_EQ(visit.seen, (std::vector<CQObject*>{&kUnit1, &kUnit2, &kUnit3}));
    visit = TVisit{};
    visit.pStop = &kUnit1;
    EXPECT_TRUE(m_pMap->ForEachActor(&Visit, &visit, afCentre, FLT_MAX, 1));
    // The stop at the first unit keeps kUnit2 from being visited.
    EXPECT_EQ(visit.seen.size(), 1u);
    visit = TVisit{};
    EXPECT_FALSE(m_pMap->ForEachActor(&Visit, &visit, afCentre, FLT_MAX, 12));
    EXPECT_EQ(visit.seen, (std::vector<CQObject*>{&kUnit3}));
    // Faction 0 with an unbounded radius walks the patches instead.
    visit = TVisit{};
    EXPECT_FALSE(m_pMap->ForEachActor(&Visit, &visit, afCentre, FLT_MAX, 0));
    // No actor was placed with faction 0, and the units in the lists are not met either.
    EXPECT_TRUE(visit.seen.empty());
}
