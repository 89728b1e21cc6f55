// The records of mission areas, behaviour paths and named groups: an area's
// containment, cell walk and cell functions over stand-in corner objects,
// and the lists, the named-object table and the map's own conditions read
// from and written to the map file.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Src/Common/Controllers/CCondition.h"
#include "Src/Common/Map/MapGrid.h"
#include "Src/Common/Map/MapNamedThings.h"
#include "Src/Common/Map/MapVarAccess.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "tests/Common/Terrain/MapWorldFake.h"
#include "tests/DeterminismRecord.h"

// The run-time class of conditions, as the game registers it.
class MapTestCondition : public CCondition
{
    QCLASS_DECLARE(MapTestCondition)
};
QCLASS_REGISTER_NAMED(MapTestCondition, CCondition, "condition")

namespace
{
// Counts the corner look-ups on top of the default source.
class CountingCorners : public CMissionArea::ICornerSource
{
public:
    // The source is current exactly as long as this object lives; the destructor takes the pointer
    // back so that no later look-up goes through a destroyed object.
    CountingCorners() { SetCurrent(this); }
    ~CountingCorners() override { SetCurrent(nullptr); }
    bool GetCorner(int32_t iHandle, CMissionArea::TCorner& rkOut) override
    {
        // Counts first and then defers to the base class, so the area gets the same corners as
        // without the counter.
        m_nCalls++;
        return ICornerSource::GetCorner(iHandle, rkOut);
    }
    int m_nCalls = 0;
};

class MapAreaTest : public testing::Test
{
protected:
    // The host is made current before the map is built, and the map is then handed to it as the
    // current one. World objects can be placed only after their classes are defined here.
    void SetUp() override
    {
        IMapHost::SetCurrent(&m_Host);
        m_pMap = MakeGridMap(16, 16, 8);
        m_Host.SetCurrentMap(m_pMap);
        m_World.Define("Corner", "Marker");
        m_World.Define("Tank", "Actor Unit");
    }
    void TearDown() override
    {
        // Undone in reverse: the world lets go of its objects while the map they were placed on
        // still exists, and the host pointer is cleared last, before m_Host itself is destroyed.
        m_World.Unfile();
        FreeMap(m_pMap);
        IMapHost::SetCurrent(nullptr);
    }

    // An area over the points, each corner's "next" the following one (the
    // last one's the first when closed).
    CMissionArea* MakeArea(const std::vector<std::pair<float, float>>& vecPoints, bool bClosed = true)
    {
        auto* pArea = new CMissionArea;
        std::vector<FakeWorldObject*> vecCorners;
        for (const auto& kPoint : vecPoints)
            vecCorners.push_back(m_World.Place(*m_pMap, "Corner", kPoint.first, kPoint.second));
        // A second pass is needed because a corner's "next" holds the id of another object, which
        // must have been placed already. Four closed corners link 0-1-2-3-0; left open, corner 3
        // has no "next". An empty list gives an area without ids.
        for (size_t i = 0; i < vecCorners.size(); i++)
        {
            const bool bLast = i + 1 == vecCorners.size();
            if (!bLast || bClosed)
                vecCorners[i]->SetInt(CQSID("next", true), vecCorners[bLast ? 0 : i + 1]->m_iId);
            pArea->m_vecIds.push_back(vecCorners[i]->m_iId);
        }
        // The area goes into the map's list here and the tests only borrow the returned pointer;
        // none of them deletes it.
        m_pMap->GetNamedThings().AddMissionArea(pArea);
        return pArea;
    }

    std::set<std::pair<int, int>> Cells(CMissionArea& kArea)
    {
        // The visitor is a lambda without captures, so it can reach the results only through a
        // static set, which must be emptied before each walk. Being a set, it hides a cell visited
        // twice.
        s_Visited.clear();
        kArea.ForEachCell(
            [](BaseMap*, int iColumn, int iRow, int32_t iArgument) {
                // The 7 passed to ForEachCell has to reach each call unchanged.
                EXPECT_EQ(iArgument, 7);
                s_Visited.insert({iColumn, iRow});
            },
            7);
        return s_Visited;
    }

    static std::set<std::pair<int, int>> s_Visited;
    FakeMapHost m_Host;
    FakeWorld m_World;
    CMap* m_pMap = nullptr;
};
std::set<std::pair<int, int>> MapAreaTest::s_Visited;

TEST_F(MapAreaTest, ASquareContainsItsInsideAndLeftEdgeButNotItsRightEdge)
{
    CMissionArea* pArea = MakeArea({{0, 0}, {400, 0}, {400, 400}, {0, 400}});
    struct TCase
    {
        float x, y;
        bool m_bInside;
    };
    // A point is inside when an odd number of edges cross its row to the right of it. At x = 0 the
    // left edge, crossing at 0, is not to the right and the edge at 400 is: one crossing, inside.
    // At x = 400 neither is: outside.
    const TCase aCases[] = {
        {200, 200, true}, {500, 200, false}, {0, 200, true}, {400, 200, false},
        {200, 0.5f, true}, {200, 401, false}, {-1, 200, false}, {399.9f, 399.9f, true},
    };
    for (const TCase& k : aCases)
    {
        // Each case places a new unit, so Contains is asked through an object's position and
        // PointInPolygon with the bare numbers, and both must agree.
        FakeWorldObject* pUnit = m_World.Place(*m_pMap, "Tank", k.x, k.y);
        EXPECT_EQ(pArea->Contains(*pUnit), k.m_bInside) << k.x << "," << k.y;
        EXPECT_EQ(pArea->PointInPolygon(k.x, k.y, true), k.m_bInside) << k.x << "," << k.y;
    }
    const float* pfBounds = pArea->GetBounds();
    EXPECT_EQ(pfBounds[0], 0.0f);
    EXPECT_EQ(pfBounds[3], 400.0f);
    const int32_t* piCells = pArea->GetCellRange();
    EXPECT_EQ(piCells[0], 0);
    // The corner at 400 falls in cell 400 / 200 = 2, and this entry is one more than that.
    EXPECT_EQ(piCells[2], 3);
}

TEST_F(MapAreaTest, ATriangleMatchesAHandWorkedCrossingTest)
{
    // Edges (0,0)-(1000,0)-(0,1000): inside when x + y < 1000 (x > 0 side),
    // with the half-open rule on the horizontal edge.
    CMissionArea* pArea = MakeArea({{0, 0}, {1000, 0}, {0, 1000}});
    // The samples run -50, 50, ..., 1050. Some lie exactly on the slanted edge, such as (450,
    // 550), and count as outside, like points on the square's right edge.
    for (float x = -50.0f; x <= 1050.0f; x += 100.0f)
        for (float y = -50.0f; y <= 1050.0f; y += 100.0f)
        {
            // No sample has x or y equal to 0, so the choice between >= and > makes no difference
            // here.
            const bool bInside = x >= 0.0f && y > 0.0f && x + y < 1000.0f;
            EXPECT_EQ(pArea->PointInPolygon(x, y, true), bInside) << x << "," << y;
        }
}

TEST_F(MapAreaTest, TheSquareVisitsColumnsOneAndTwoOfRowsOneAndTwo)
{
    CMissionArea* pArea = MakeArea({{0, 0}, {400, 0}, {400, 400}, {0, 400}});
    // The walk does not follow PointInPolygon at the borders. Column 0 is left out although x = 0
    // to 199 lies within the square, and column 2 is visited although it only begins at the right
    // edge, x = 400.
    const std::set<std::pair<int, int>> kExpected = {{1, 1}, {2, 1}, {1, 2}, {2, 2}};
    EXPECT_EQ(Cells(*pArea), kExpected);

    // No corners: no cell. An open chain still gives its edges.
    auto* pEmpty = new CMissionArea;
    m_pMap->GetNamedThings().AddMissionArea(pEmpty);
    EXPECT_TRUE(Cells(*pEmpty).empty());
    EXPECT_FALSE(pEmpty->PointInPolygon(0.0f, 0.0f, true));
    // Without the closing edge (0,400)-(0,0) only the right edge counts:
    // left of it is inside, even left of the square.
    CMissionArea* pOpen = MakeArea({{0, 0}, {400, 0}, {400, 400}, {0, 400}}, false);
    EXPECT_TRUE(pOpen->PointInPolygon(200.0f, 200.0f, false));
    EXPECT_TRUE(pOpen->PointInPolygon(-100.0f, 200.0f, false));
    EXPECT_FALSE(pOpen->PointInPolygon(500.0f, 200.0f, false));
    // Closed, the square has two edges to the right of x = -100, at 0 and at 400, and an even
    // count means outside.
    EXPECT_FALSE(pArea->PointInPolygon(-100.0f, 200.0f, false));
}

TEST_F(MapAreaTest, CornersFarOutsideTheGridVisitOnlyGridCells)
{
    // These coordinates are far beyond any integer, so the walk has to limit them to the grid
    // before it can use them as cell numbers.
    CMissionArea* pArea = MakeArea({{-1.0e30f, -1.0e30f}, {1.0e30f, -1.0e30f}, {1.0e30f, 1.0e30f}, {-1.0e30f, 1.0e30f}});
    const std::set<std::pair<int, int>> kCells = Cells(*pArea);
    // Every column 0..16 of every row 0..16 lies between the crossings.
    EXPECT_EQ(kCells.size(), 17u * 17u);
    // Pairs sort by column and then by row, so the first and last entries are opposite corners of
    // the grid.
    EXPECT_EQ(*kCells.begin(), std::make_pair(0, 0));
    EXPECT_EQ(*kCells.rbegin(), std::make_pair(16, 16));
}

// Exact crossing count in integers (coordinates doubled): corners are whole
// numbers in [0, 2000] and points halves, so the binary32 steps of the area
// can be exact or off by less than the smallest gap to a crossing.
bool OracleInside(const std::vector<std::pair<int, int>>& vecCorners, int iX2, int iY2)
{
    // An odd total means inside. This is the same even-odd rule as the area's, so polygons that
    // cross themselves are judged alike by both.
    int nCrossings = 0;
    for (size_t i = 0; i < vecCorners.size(); i++)
    {
        const int64_t ax = 2 * vecCorners[i].first, ay = 2 * vecCorners[i].second;
        const auto& kNext = vecCorners[(i + 1) % vecCorners.size()];
        const int64_t bx = 2 * kNext.first, by = 2 * kNext.second;
        // An edge counts when the point's y is above its lower end and not above its upper end. A
        // corner shared by a rising pair of edges is thus counted once, and a horizontal edge
        // never, which keeps by - ay from being zero below.
        if (!((ay < iY2 && iY2 <= by) || (by < iY2 && iY2 <= ay)))
            continue;
        // px < ax + (bx - ax)(py - ay) / (by - ay), multiplied by the span.
        const int64_t iLeft = (iX2 - ax) * (by - ay);
        const int64_t iRight = (bx - ax) * (iY2 - ay);
        // Multiplying by a negative span turns the comparison round, so a falling edge needs the
        // opposite sign. For the edge (400, 400)-(400, 0) and the point (200, 200), doubled, the
        // sides are -400 x -800 = 320000 and 0 x -400 = 0: the left is larger, so the crossing
        // counts.
        if (by > ay ? iLeft < iRight : iLeft > iRight)
            nCrossings++;
    }
    return (nCrossings & 1) != 0;
}

TEST_F(MapAreaTest, RandomPolygonsAgreeWithAnExactCrossingCountAndAreRecorded)
{
    // The fixed seed gives the same polygons and points on every run, without which the recorded
    // values could not be compared.
    DeterminismDraw kDraw(0x5EED);
    DeterminismRecord kRecord;
    uint64_t uCells = 0xCBF29CE484222325ull;
    for (int iPolygon = 0; iPolygon < 40; iPolygon++)
    {
        // Three to eight corners.
        const int nCorners = 3 + kDraw.Next() % 6;
        std::vector<std::pair<int, int>> vecCorners;
        std::vector<std::pair<float, float>> vecPoints;
        for (int i = 0; i < nCorners; i++)
        {
            const int x = kDraw.Next() % 2001;
            const int y = kDraw.Next() % 2001;
            vecCorners.push_back({x, y});
            vecPoints.push_back({static_cast<float>(x), static_cast<float>(y)});
        }
        CMissionArea* pArea = MakeArea(vecPoints);
        uint32_t uInside = 0;
        for (int q = 0; q < 500; q++)
        {
            // Twice a whole number less 99 is odd, so points fall on halves from -49.5 to 2049.5.
            // Doubled corners are even, so no point ever shares an x or y with a corner.
            const int iX2 = 2 * (kDraw.Next() % 2100) - 99;
            const int iY2 = 2 * (kDraw.Next() % 2100) - 99;
            // Halves of this size are exact in binary32, so both sides judge the very same point.
            const bool bInside = pArea->PointInPolygon(iX2 / 2.0f, iY2 / 2.0f, true);
            ASSERT_EQ(bInside, OracleInside(vecCorners, iX2, iY2)) << iPolygon << ": " << iX2 << "," << iY2;
            // Folds the 500 answers into one number that depends on their order; the unsigned
            // overflow is intended to wrap.
            uInside = uInside * 31u + (bInside ? 1u : 0u);
        }
        kRecord.Add("inside", uInside);
        // The set is emptied for each polygon, while uCells runs on through all forty.
        s_Visited.clear();
        pArea->ForEachCell([](BaseMap*, int iColumn, int iRow, int32_t) { s_Visited.insert({iColumn, iRow}); }, 0);
        for (const auto& kCell : s_Visited)
        {
            // Column * 4096 + row is distinct for each cell of this grid. The set is read in
            // sorted order, so the hash depends on which cells were visited and not on the order
            // of the visits.
            uCells ^= static_cast<uint64_t>(kCell.first * 4096 + kCell.second);
            uCells *= 0x100000001B3ull;
        }
    }
    kRecord.Add("cells", uCells);
    WriteDeterminism(kRecord);
}

TEST_F(MapAreaTest, AStillUnitIsTestedOnceAndAMoveRecomputes)
{
    CMissionArea* pArea = MakeArea({{0, 0}, {400, 0}, {400, 400}, {0, 400}});
    FakeWorldObject* pUnit = m_World.Place(*m_pMap, "Tank", 200, 200);
    // Installed after the area is built but before the first question, so the count shows when
    // corners are fetched: on the first Contains, and not again while the unit stays put.
    CountingCorners kCounter;
    ASSERT_TRUE(pArea->Contains(*pUnit));
    const int nFirst = kCounter.m_nCalls;
    EXPECT_GT(nFirst, 0);
    EXPECT_TRUE(pArea->Contains(*pUnit));
    EXPECT_EQ(kCounter.m_nCalls, nFirst);
    // Moved in z only: the cache is keyed on all three coordinates.
    pUnit->SetPositionField(Vec3{MapX(200.0f), MapX(200.0f), MapX(0.5f)});
    EXPECT_TRUE(pArea->Contains(*pUnit));
    EXPECT_GT(kCounter.m_nCalls, nFirst);
    // x = 390 is still within the square and only y = 410 leaves it, so a stale answer would show
    // as true.
    pUnit->SetPositionField(Vec3{MapX(390.0f), MapX(410.0f), MapX(0.5f)});
    EXPECT_FALSE(pArea->Contains(*pUnit));
}

TEST_F(MapAreaTest, CellFunctionsExploreMarkAndReveal)
{
    CMissionArea* pArea = MakeArea({{0, 0}, {400, 0}, {400, 400}, {0, 400}});
    const int W = m_pMap->GetRowStride();
    // One cell of the area is unexplorable.
    m_pMap->SetCellExplorable(TGridCell{2, 2}, false);
    // For ExploreCell the argument is the faction: 3 sets bit 0x4, in both the exploration array
    // and the simulation's record.
    pArea->ForEachCell(&ExploreCell, 3);
    EXPECT_EQ(m_pMap->GetExploration()[1 + 1 * W], 0x4);
    EXPECT_TRUE(m_pMap->IsSimExplored(TGridCell{2, 1}, 3));
    EXPECT_EQ(m_pMap->GetExploration()[2 + 2 * W], 0);
    // Cell (0, 0) is not part of the walk over this square, so it stays untouched.
    EXPECT_EQ(m_pMap->GetExploration()[0], 0);

    // The argument is the new explorable state, so 0 sets CELL_NO_EXPLORE and 1 clears it again.
    // The second walk covers cell (2, 2) as well.
    pArea->ForEachCell(&MarkCellUnexplorable, 0);
    EXPECT_NE(m_pMap->GetFlags()[1 + 2 * W] & CELL_NO_EXPLORE, 0u);
    pArea->ForEachCell(&MarkCellUnexplorable, 1);
    EXPECT_EQ(m_pMap->GetFlags()[1 + 2 * W] & CELL_NO_EXPLORE, 0u);

    // Reveals are counted, not just switched: two walks with 1 give 2, and one with 0 takes back a
    // single reveal. An area revealed twice must be released twice.
    pArea->ForEachCell(&RevealCell, 1);
    pArea->ForEachCell(&RevealCell, 1);
    EXPECT_EQ(m_pMap->GetRevealCounts()[2 + 1 * W], 2);
    pArea->ForEachCell(&RevealCell, 0);
    EXPECT_EQ(m_pMap->GetRevealCounts()[2 + 1 * W], 1);
    EXPECT_EQ(m_pMap->GetRevealCounts()[3 + 1 * W], 0);
    // Each decrement had an earlier increment to undo, so none was counted as going below zero.
    EXPECT_EQ(m_pMap->GetRevealUnderflows(), 0);
}

TEST_F(MapAreaTest, FlagsAndTypedGettersAnswerForTheirClassesOnly)
{
    // No corners are needed, since only the area's variables matter here. Without them an area is
    // explorable and not revealed by itself.
    CMissionArea* pArea = MakeArea({});
    EXPECT_TRUE(pArea->IsExplorable());
    EXPECT_FALSE(pArea->IsAutoReveal());
    pArea->SetVar(CQSID("explorable", true), char_(0));
    pArea->SetVar(CQSID("auto_reveal", true), char_(1));
    EXPECT_FALSE(pArea->IsExplorable());
    EXPECT_TRUE(pArea->IsAutoReveal());

    CQVarObjectPtr spHolder(new CQVarList);
    CQVarObject& kHolder = *spHolder;
    auto* pGroup = new CNamedGroup;
    kHolder.SetObject(CQSID("a", true), pArea);
    kHolder.SetObject(CQSID("g", true), pGroup);
    CMissionArea* pGotArea = nullptr;
    CNamedGroup* pGotGroup = nullptr;
    CBehaviorPath* pGotPath = nullptr;
    EXPECT_TRUE(GetVarMissionArea(kHolder, pGotArea, CQSID("a", true)));
    EXPECT_EQ(pGotArea, pArea);
    // The key exists but holds an area, so the getter for groups returns false and leaves the
    // output pointer null.
    EXPECT_FALSE(GetVarNamedGroup(kHolder, pGotGroup, CQSID("a", true)));
    EXPECT_EQ(pGotGroup, nullptr);
    EXPECT_TRUE(GetVarNamedGroup(kHolder, pGotGroup, CQSID("g", true)));
    EXPECT_FALSE(GetVarBehaviorPath(kHolder, pGotPath, CQSID("g", true)));
    // A missing key gives the same answer as an object of another class: false.
    EXPECT_FALSE(GetVarBehaviorPath(kHolder, pGotPath, CQSID("missing", true)));
}

TEST(MapBehaviorPath, AVariableThePathLacksReadsAsItsClassDefault)
{
    // The default is put on the class record, which all paths share, and it stays there after this
    // test ends.
    CBehaviorPath::s_ClassRecord.SetDefaultVar(CQSID("def_time_stay", true), FLOAT(2.5f));
    CQVarObjectPtr spPath(new CBehaviorPath);
    FLOAT kValue(0.0f);
    ASSERT_TRUE(spPath->GetVar(CQSID("def_time_stay", true), kValue));
    EXPECT_EQ(kValue.m_fValue, 2.5f);
    // A value set on the path itself comes before the class default.
    spPath->SetVar(CQSID("def_time_stay", true), FLOAT(4.0f));
    ASSERT_TRUE(spPath->GetVar(CQSID("def_time_stay", true), kValue));
    EXPECT_EQ(kValue.m_fValue, 4.0f);
    // With neither a value of its own nor a class default, the read fails.
    EXPECT_FALSE(spPath->GetVar(CQSID("def_nothing_here", true), kValue));
}

TEST(MapNamedLists, EmptyListsWriteNothingAndAConditionWithoutAKindIsDropped)
{
    CQVarObjectPtr spTree(new CQVarList);
    CMapNamedThings kThings;
    kThings.SaveLists(*spTree);
    EXPECT_TRUE(kThings.SaveConditions(*spTree));
    // The false asks GetChild only to look. With true, as used below to build entries, it would
    // create the very child whose absence is being checked.
    for (const char* pszKey : {"behavior_paths", "mission_areas", "named_groups", "named_objects", "conditions"})
        EXPECT_FALSE(spTree->GetChild(CQSID(pszKey, true), false)) << pszKey;

    // An entry with neither "type" nor "name" has no kind.
    CQVarObjectPtr spConditions = spTree->GetChild(CQSID("conditions", true), true);
    spConditions->GetChild(CQSID::FromNumber(1), true)->SetVar(CQSID("value", true), int_(1));
    CQVarObjectPtr spNamed = spConditions->GetChild(CQSID::FromNumber(2), true);
    spNamed->SetVar(CQSID("name", true), sid(CQSID("alarm", true)));
    spNamed->SetVar(CQSID("type", true), sid(CQSID("Flag", true)));
    // A kind outside the table gives no condition either.
    CQVarObjectPtr spUnknown = spConditions->GetChild(CQSID::FromNumber(3), true);
    spUnknown->SetVar(CQSID("name", true), sid(CQSID("siren", true)));
    // The result is false because entries 1 and 3 gave no condition, yet the good entry 2 is still
    // loaded and kept. A false result does not mean an empty list.
    EXPECT_FALSE(kThings.LoadConditions(*spTree));
    ASSERT_EQ(kThings.m_vecConditions.size(), 1u);
    CCondition* pFirst = kThings.m_vecConditions[0];
    EXPECT_STREQ(pFirst->GetName().GetText().GetText(), "alarm");
    // Read again, "alarm" replaces the listed condition of its name.
    EXPECT_FALSE(kThings.LoadConditions(*spTree));
    ASSERT_EQ(kThings.m_vecConditions.size(), 1u);
    // The condition is fetched from the list again, since pFirst points to the one that was
    // replaced.
    EXPECT_STREQ(kThings.m_vecConditions[0]->GetName().GetText().GetText(), "alarm");
}
} // namespace
