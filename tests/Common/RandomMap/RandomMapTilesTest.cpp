// The tiles: the order of the slot draws, the quarter-turns of vertices,
// orientation bytes and objects, a tile in several slots, refused tiles, and
// the seams (never on the border; a step over 400 marked). Expected slots
// come from a reference MT19937 seeded as the map.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Src/Common/RandomMap/RandomMap.h"
#include "Src/Common/Terrain/CDecal.h"
#include "Src/Common/World/MapObject.h"
#include "Src/Common/World/PosObject.h"
#include "library/foundation/CQRandom.h"
#include "tests/Common/RandomMap/RandomMapFixture.h"

namespace
{
// Each template points at a tileset, whose tiles SetUp writes under maps/templates; Rainy reuses
// the turned set and adds only rain. Water is switched off in all of them, so the draw logs below
// hold nothing but tile and seam draws.
const char* const s_pszTileTables =
    "random_map_templates {\n"
    "\tThree {\n\t\ttileset = \"three\"\n\t\tapply_water = 0\n\t}\n"
    "\tOne {\n\t\ttileset = \"one\"\n\t\tapply_water = 0\n\t}\n"
    "\tTurned {\n\t\ttileset = \"turned\"\n\t\tapply_water = 0\n\t}\n"
    "\tObject {\n\t\ttileset = \"object\"\n\t\tapply_water = 0\n\t}\n"
    "\tOdd {\n\t\ttileset = \"odd\"\n\t\tapply_water = 0\n\t}\n"
    "\tPosed {\n\t\ttileset = \"posed\"\n\t\tapply_water = 0\n\t}\n"
    "\tRainy {\n\t\ttileset = \"turned\"\n\t\tapply_water = 0\n\t\train = 1\n\t}\n"
    "}\n";
// The map's generator makes this many draws before the first slot draw. ReferenceSlots skips the
// same number, so a change in the draws made ahead of the tiles shifts every expected slot.
constexpr int kTileNoiseDraws = 1791;

struct TSlotDraw
{
    // Zero-based index into the tileset; tile k of the set "three" is recognised by terrain k + 1.
    uint32_t m_uTile;
    // Quarter-turns, 0 to 3; one turn takes a vertex (x, y) of a slot of side S to (y, S - x).
    int m_iTurn;
};

// The slots' draws of a map of n tiles and columns x rows slots, columns
// outer: (row, column) = (0, 0), (1, 0), (0, 1), (1, 1) for 2 x 2.
std::vector<TSlotDraw> ReferenceSlots(uint32_t uSeed, uint32_t n, int iSlots)
{
    CQMTRandom kReference;
    kReference.Seed(uSeed);
    SkipDraws(kReference, kTileNoiseDraws);
    std::vector<TSlotDraw> vecSlots;
    for (int s = 0; s < iSlots; s++)
    {
        // The tile is picked before the turn, and a set of one tile draws nothing for the pick. An
        // extra draw here would put every later turn out of step with the map.
        const uint32_t uTile = n > 1 ? kReference.Next() % n : 0u;
        const int iTurn = static_cast<int>(kReference.Next() & 3u);
        vecSlots.push_back({uTile, iTurn});
    }
    return vecSlots;
}
}  // namespace

// Writes the tiles of all the tilesets before each test but makes no map: each test picks its own
// seed, since the seed alone decides which tile and turn a slot gets.
class RandomMapTilesTest : public RandomMapTest
{
protected:
    void SetUp() override
    {
        LoadDatabase(s_pszTileTables);
        for (int k = 0; k < 3; k++)
        {
            // Flat at 128 (k + 1), terrain k + 1.
            WriteTile("maps/templates/three/tile" + std::to_string(k) + ".map",
                      "m.set_heights(lambda i, j: " + std::to_string(128 * (k + 1)) +
                          ".0)\nm.terrains = [" + std::to_string(k + 1) + "] * m.vertex_count()");
        }
        // Every vertex has its own height, because 10 x reaches only 640 and never the 1000 of the
        // next row. A height read from the map therefore tells which tile vertex landed there.
        WriteTile("maps/templates/one/tile.map",
                  "m.set_heights(lambda i, j: 10.0 * i + 1000.0 * j)\nm.terrains = [1] * m.vertex_count()");
        // Orientation counts 72 steps to the circle, 18 to a quarter-turn; 70 is close enough to
        // the end that a single turn has to wrap.
        WriteTile("maps/templates/turned/tile.map", "m.terrains = [1] * m.vertex_count()\n"
                                                    "m.orientation = [70] * m.vertex_count()");
        WriteTile("maps/templates/object/tile.map",
                  "m.set_heights(lambda i, j: 64.0)\nm.terrains = [1] * m.vertex_count()\n"
                  "m.objects = [w.MapObj('CMapObject', (3000.0, 1000.0, 0.0))]");
        // A yaw of 170 makes one quarter-turn cross 180, so the wrap to a negative angle is
        // exercised too.
        WriteTile("maps/templates/posed/tile.map",
                  "m.terrains = [1] * m.vertex_count()\n"
                  "m.objects = [w.MapObj('CPosObject', (3000.0, 1000.0, 0.0), fields={'roll': ('fixp', '5'), "
                  "'pitch': ('fixp', '10'), 'yaw': ('fixp', '170')})]\n"
                  "m.decals = [w.Decal((1000.0, 2000.0, 0.0), fields={'rotation': ('FLOAT', '0.25')})]");
        // Half the usual 64 cells a side. The height of 5 would show on the map if any of this
        // tile were copied.
        WriteTile("maps/templates/odd/tile.map", "m.cells_x = 32\nm.cells_y = 32\nm.heights = [5.0] * (33 * 33)\n"
                                                 "m.terrains = [1] * (33 * 33)");
    }
    int Index(int x, int y) const { return m_pMap->VertexIndex(x, y); }
};

// A 128 x 128 map has 2 x 2 slots of 64 cells. Tag 799 is the tile pick and 800 the turn, so the
// log opens with four such pairs, followed by the single draw 803.
TEST_F(RandomMapTilesTest, TwoByTwoSlotsDrawTileAndTurnColumnsOuterThenTheEnvironmentTile)
{
    m_pMap = NewMap(4242);
    StartTagLog();
    m_pMap->GenerateRandomMap(128, 128, "Three");
    const std::vector<std::string> vecLog = StopTagLog();
    const std::vector<std::string> vecExpected = {
        "..\\Src\\Common\\RandomMap(799)", "..\\Src\\Common\\RandomMap(800)", "..\\Src\\Common\\RandomMap(799)",
        "..\\Src\\Common\\RandomMap(800)", "..\\Src\\Common\\RandomMap(799)", "..\\Src\\Common\\RandomMap(800)",
        "..\\Src\\Common\\RandomMap(799)", "..\\Src\\Common\\RandomMap(800)", "..\\Src\\Common\\RandomMap(803)"};
    // Must stop the test when it fails: the iterator begin() + 9 would run past the end, and
    // size() - 9 would wrap round as an unsigned number.
    ASSERT_GE(vecLog.size(), vecExpected.size());
    EXPECT_EQ(std::vector<std::string>(vecLog.begin(), vecLog.begin() + 9), vecExpected);
    // Then the seams, and nothing else: 128 rows of the column seam and 128
    // columns of the row seam, 30 draws a call.
    EXPECT_EQ(CountTag(vecLog, "..\\Src\\Common\\RandomMap(641)"), vecLog.size() - 9);
    // Each call smooths six vertices with five random weights apiece, hence 30 draws, and 256
    // calls make 7680.
    EXPECT_EQ(vecLog.size() - 9, 256u * 30u);

    const std::vector<TSlotDraw> vecSlots = ReferenceSlots(4242, 3, 4);
    // Rows change fastest, the order in which ReferenceSlots lists its draws; swapping the two
    // arrays would compare slots 1 and 2 with each other's draws.
    const int aiRow[4] = {0, 1, 0, 1};
    const int aiColumn[4] = {0, 0, 1, 1};
    for (int s = 0; s < 4; s++)
    {
        // The centre vertex (32, 32) maps to itself under every turn, and it lies far from the
        // seams, whose smoothing reaches three vertices to one side and two to the other.
        const int x = 32 + 64 * aiColumn[s];
        const int y = 32 + 64 * aiRow[s];
        EXPECT_EQ(m_pMap->GetTerrains()[Index(x, y)], vecSlots[s].m_uTile + 1) << "slot " << s;
        EXPECT_EQ(m_pMap->GetHeights()[Index(x, y)], 128.0f * static_cast<float>(vecSlots[s].m_uTile + 1));
        EXPECT_EQ(m_pMap->GetOrientation()[Index(x, y)], 18 * vecSlots[s].m_iTurn) << "slot " << s;
    }
    EXPECT_TRUE(m_pMap->GetKind() == CQSID("random", true));
    // The console: the tile lines before the stages.
    ASSERT_GE(m_Console.m_Lines.size(), 8u);
    EXPECT_EQ(m_Console.m_Lines[0], "Loading and merging tiles... ");
    EXPECT_EQ(m_Console.m_Lines[1], "Loaded tile 1/3: 0 ms");
    EXPECT_EQ(m_Console.m_Lines[2], "Applied tile 1/3: 0 ms");
    // Index 7 follows the heading and two lines for each of the three tiles: 1 + 2 x 3.
    EXPECT_EQ(m_Console.m_Lines[7], "Total for tile loading and assembling: 0 ms\n");
}

// With a single tile there is no choice to make, so neither the pick in the slots (799) nor the
// later draw 803 takes place; the four turns are still drawn.
TEST_F(RandomMapTilesTest, OneTileDrawsEachTurnButNoPick)
{
    m_pMap = NewMap(31);
    StartTagLog();
    m_pMap->GenerateRandomMap(128, 128, "One");
    const std::vector<std::string> vecLog = StopTagLog();
    EXPECT_EQ(CountTag(vecLog, "..\\Src\\Common\\RandomMap(800)"), 4u);
    EXPECT_EQ(CountTag(vecLog, "..\\Src\\Common\\RandomMap(799)"), 0u);
    EXPECT_EQ(CountTag(vecLog, "..\\Src\\Common\\RandomMap(803)"), 0u);
    // Each slot holds the tile at its turn: tile vertex (x, y) = 10 x + 1000 y.
    const std::vector<TSlotDraw> vecSlots = ReferenceSlots(31, 1, 4);
    const int aiRow[4] = {0, 1, 0, 1};
    const int aiColumn[4] = {0, 0, 1, 1};
    for (int s = 0; s < 4; s++)
    {
        // Tile vertex (10, 3) lands, turned, at these slot-local vertices.
        const int aaiTurned[4][2] = {{10, 3}, {3, 54}, {54, 61}, {61, 10}};
        const int x = 64 * aiColumn[s] + aaiTurned[vecSlots[s].m_iTurn][0];
        const int y = 64 * aiRow[s] + aaiTurned[vecSlots[s].m_iTurn][1];
        // The tile's height at (10, 3) is 10 x 10 + 1000 x 3 = 3100, wherever the turn puts that
        // vertex.
        EXPECT_EQ(m_pMap->GetHeights()[Index(x, y)], 3100.0f) << "slot " << s << " turn " << vecSlots[s].m_iTurn;
    }
}

TEST_F(RandomMapTilesTest, QuarterTurnsOfPointsAndOrientationBytes)
{
    const int aaiExpected[4][2] = {{10, 3}, {3, 54}, {54, 61}, {61, 10}};
    for (int r = 0; r < 4; r++)
    {
        int x = 10;
        int y = 3;
        RandomMap::TurnVertex(r, 64, x, y);
        EXPECT_EQ(x, aaiExpected[r][0]) << r;
        EXPECT_EQ(y, aaiExpected[r][1]) << r;
        TFixp fx = FixpFromInt(2000);
        TFixp fy = FixpFromInt(600);
        // The same turn in world units: 64 cells of 200 make a side of 12800, and (2000, 600) is
        // vertex (10, 3) times 200. Both functions change their arguments in place, so x, y, fx
        // and fy are set afresh for each r.
        RandomMap::TurnPoint(r, FixpFromInt(12800), fx, fy);
        const int aaiWorld[4][2] = {{2000, 600}, {600, 10800}, {10800, 12200}, {12200, 2000}};
        EXPECT_EQ(FixpToIntTrunc(fx), aaiWorld[r][0]) << r;
        EXPECT_EQ(FixpToIntTrunc(fy), aaiWorld[r][1]) << r;
    }
    // A seed whose one slot turns once: (70 + 18) mod 72 = 16.
    uint32_t uSeed = 1;
    // Searching for a seed keeps the test independent of what any particular seed draws; the map
    // is 64 x 64, so only the first slot's turn matters.
    while (ReferenceSlots(uSeed, 1, 1)[0].m_iTurn != 1)
        uSeed++;
    m_pMap = NewMap(uSeed);
    m_pMap->GenerateRandomMap(64, 64, "Turned");
    EXPECT_EQ(m_pMap->GetOrientation()[Index(20, 40)], 16);
}

TEST_F(RandomMapTilesTest, ATileInTwoSlotsMovesItsObjectsOnce)
{
    const uint32_t uSeed = 99;
    m_pMap = NewMap(uSeed);
    m_pMap->GenerateRandomMap(128, 128, "Object");
    // The vertex data lies in every slot.
    for (int s = 0; s < 4; s++)
        EXPECT_EQ(m_pMap->GetHeights()[Index(32 + 64 * (s / 2), 32 + 64 * (s % 2))], 64.0f) << s;
    // The one object was moved by each slot in turn from where the one before
    // left it, until a move took it off the map.
    const std::vector<TSlotDraw> vecSlots = ReferenceSlots(uSeed, 1, 4);
    const int aiRow[4] = {0, 1, 0, 1};
    const int aiColumn[4] = {0, 0, 1, 1};
    long x = 3000, y = 1000;
    bool bEnded = false;
    for (int s = 0; s < 4 && !bEnded; s++)
    {
        // The turn is always about a slot at the origin, even when an earlier slot has already
        // moved the object out of that square. From (3000, 13800), a half-turn for row 0, column 1
        // gives x = 9800 + 12800 = 22600 and y = 12800 - 13800 = -1000, which is off the map.
        const long S = 12800;
        const long x0 = x, y0 = y;
        switch (vecSlots[s].m_iTurn)
        {
        case 1: x = y0; y = S - x0; break;
        case 2: x = S - x0; y = S - y0; break;
        case 3: x = S - y0; y = x0; break;
        default: break;
        }
        x += 12800 * aiColumn[s];
        y += 12800 * aiRow[s];
        // Checked only after the slot's offset is added, with both edges of the 25600-wide map
        // counted as inside. Once the object is off, later slots no longer move it.
        bEnded = x < 0 || x > 25600 || y < 0 || y > 25600;
    }
    ASSERT_EQ(m_pMap->GetFileObjects().size(), 1u);
    CMapObject* pObject = m_pMap->GetFileObjects()[0];
    if (bEnded)
    {
        // An object that left the map stays in the file's object list but belongs to no patch.
        EXPECT_EQ(pObject->GetPatchRecord(), nullptr);
    }
    else
    {
        EXPECT_EQ(FixpToIntTrunc(pObject->GetPosition().x), x);
        EXPECT_EQ(FixpToIntTrunc(pObject->GetPosition().y), y);
    }
}

TEST_F(RandomMapTilesTest, ATurnedSlotTurnsTheYawOfAnglePosedObjectsAndTheDecalsAngle)
{
    uint32_t uSeed = 1;
    while (ReferenceSlots(uSeed, 1, 1)[0].m_iTurn != 1)
        uSeed++;
    m_pMap = NewMap(uSeed);
    m_pMap->GenerateRandomMap(64, 64, "Posed");
    ASSERT_EQ(m_pMap->GetFileObjects().size(), 1u);
    CPosObject* pPosed = CPosObject::DynamicCast(m_pMap->GetFileObjects()[0]);
    // The cast gives null for an object of another class, so this must end the test before the
    // pointer is used.
    ASSERT_NE(pPosed, nullptr);
    // 170 + 90 = 260, brought into [-180, 180): -100; roll and pitch stay.
    EXPECT_FALSE(pPosed->IsVectorForm());
    EXPECT_EQ(pPosed->GetYaw(), FixpFromInt(-100));
    EXPECT_EQ(pPosed->GetRoll(), FixpFromInt(5));
    EXPECT_EQ(pPosed->GetPitch(), FixpFromInt(10));
    // (3000, 1000) turned once: (1000, 12800 - 3000).
    EXPECT_EQ(FixpToIntTrunc(pPosed->GetPosition().x), 1000);
    EXPECT_EQ(FixpToIntTrunc(pPosed->GetPosition().y), 9800);
    // The decal: (1000, 2000) to (2000, 11800), its angle a quarter-turn on.
    ASSERT_EQ(m_pMap->GetDecals().size(), 1u);
    const CDecal* pDecal = m_pMap->GetDecals()[0];
    EXPECT_EQ(pDecal->m_afPos[0], 2000.0f);
    EXPECT_EQ(pDecal->m_afPos[1], 11800.0f);
    // Decal angles are in radians, unlike the yaw in degrees, and are kept as a float, so the sum
    // of about 1.8208 is compared with a tolerance.
    EXPECT_NEAR(pDecal->m_fAngle, 0.25 + 1.5707963267948966, 1e-6);
}

TEST_F(RandomMapTilesTest, ATileOfAnotherSizeIsSkippedAndItsSlotsStayFlat)
{
    m_pMap = NewMap(12);
    m_pMap->GenerateRandomMap(64, 64, "Odd");
    // Zero rather than the tile's 5 shows that nothing was copied, not even the part that would
    // have fitted.
    EXPECT_EQ(m_pMap->GetHeights()[Index(10, 10)], 0.0f);
    for (const std::string& strLine : m_Console.m_Lines)
        EXPECT_EQ(strLine.find("Loaded tile"), std::string::npos) << strLine;
}

// A map of one slot has only border edges, so no smoothing draw (641) may appear and the tile must
// arrive unaltered at all 65 x 65 vertices.
TEST_F(RandomMapTilesTest, BorderSeamsAreNotSmoothedAndOnlyStepsOver400AreMarked)
{
    m_pMap = NewMap(3);
    StartTagLog();
    m_pMap->GenerateRandomMap(64, 64, "One");
    const std::vector<std::string> vecLog = StopTagLog();
    EXPECT_EQ(CountTag(vecLog, "..\\Src\\Common\\RandomMap(641)"), 0u);
    const int r = ReferenceSlots(3, 1, 1)[0].m_iTurn;
    for (int y = 0; y <= 64; y++)
    {
        for (int x = 0; x <= 64; x++)
        {
            int tx = x, ty = y;
            // The inverse turn of the slot: r quarter-turns back.
            RandomMap::TurnVertex((4 - r) & 3, 64, tx, ty);
            ASSERT_EQ(m_pMap->GetHeights()[Index(x, y)], 10.0f * tx + 1000.0f * ty) << x << "," << y;
            // Neighbouring tile rows differ by 1000, well over 400, yet stay unmarked: steps
            // inside a tile do not count, only those across a seam.
            ASSERT_EQ(m_pMap->GetFlags()[Index(x, y)] & 0x100u, 0u);
        }
    }
    EXPECT_FALSE(RandomMap::IsSeamStep(0.0f, 400.0f));
    EXPECT_FALSE(RandomMap::IsSeamStep(400.0f, 0.0f));
    EXPECT_TRUE(RandomMap::IsSeamStep(0.0f, 401.0f));
    EXPECT_TRUE(RandomMap::IsSeamStep(-401.0f, 0.0f));
    // The step is the difference between the two heights, whatever their level, and exactly 400 is
    // still not marked.
    EXPECT_FALSE(RandomMap::IsSeamStep(1000.0f, 1400.0f));
}

TEST_F(RandomMapTilesTest, SeamSmoothingAveragesTheOldHeightsWithRandomisedWeights)
{
    m_pMap = MakeGridMap(16, 16, 16);
    const uint32_t uSeed = 17;
    m_pMap->GetRandomQuiet()->Seed(uSeed);
    float* pfHeights = m_pMap->GetHeights();
    for (int x = 0; x <= 16; x++)
        pfHeights[x] = static_cast<float>(x * x);
    // The seam is at x = 8 and the stride of 1 runs along the row. Vertices 5 to 10 are rewritten,
    // each from the five old heights centred on it.
    RandomMap::SmoothSeam(*m_pMap, &pfHeights[8], 1);
    // Double-precision oracle over the same draws.
    CQMTRandom kReference;
    kReference.Seed(uSeed);
    const double adWeights[5] = {2, 2, 4, 2, 2};
    for (int j = 0; j < 6; j++)
    {
        double dSum = 0.0, dWeights = 0.0;
        for (int i = 0; i < 5; i++)
        {
            // The remainder runs from 0 to 1000000, so each weight is scaled by 0.9 to 1.1, both
            // ends included.
            const double dJitter = 0.9 + (kReference.Next() % 1000001u) / 1000000.0 * 0.2;
            const int x = 8 + j - 5 + i;
            // Takes the original squares, so smoothing that read heights it had already rewritten
            // would fail. Without jitter vertex 5 would become (2 x 9 + 2 x 16 + 4 x 25 + 2 x 36 +
            // 2 x 49) / 12 = 26.67 instead of 25.
            dSum += adWeights[i] * dJitter * x * x;
            dWeights += adWeights[i] * dJitter;
        }
        EXPECT_NEAR(pfHeights[8 + j - 3], dSum / dWeights, 1e-3) << j;
    }
    // Vertices 4 and 11 are the first beyond the six rewritten ones and must keep their squares,
    // 16 and 121.
    EXPECT_EQ(pfHeights[4], 16.0f);
    EXPECT_EQ(pfHeights[11], 121.0f);
}

TEST_F(RandomMapTilesTest, TheTemplatesWeatherBecomesTheMapsVariable)
{
    m_pMap = NewMap(7);
    m_pMap->GenerateRandomMap(64, 64, "Rainy");
    // The fallback is 0, so a 1 can only come from a variable that was set on the map.
    EXPECT_EQ(m_pMap->GetIntDefault(CQSID("rain", true), 0), 1);
    EXPECT_EQ(m_pMap->GetIntDefault(CQSID("snow", true), 0), 0);
}
