/*
 * Checks how small decorative objects are scattered over terrain patches, and how each one's
 * count, water and slope limits and fading are worked out. The patch tests run the real placement
 * on a small map, with a recording host that supplies names and kinds and notes what gets made, so
 * two runs can be compared object by object. The count and fade tests need no map: they feed
 * hand-made kinds to static functions and compare with worked values.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Src/Common/Terrain/CTerrainPatch.h"
#include "Src/Common/World/DetailObject.h"
#include "engine/scene/NiNode.h"
#include "library/foundation/CQRandom.h"
#include "tests/Common/Map/MapTestFixture.h"

namespace
{
// The defaulted comparison is exact for the floats too, so comparing two recordings demands the
// same names at the same positions in the same order.
struct TPlacedDetail
{
    std::string m_strName;
    float x, y;
    bool operator==(const TPlacedDetail&) const = default;
};

// Names per terrain type and kinds by name; every object made is recorded
// and gets a node under the patch's details root.
class RecordingDetailHost : public IDetailPlacementHost
{
public:
    const char* GetDetailNames(int iTerrainType) override
    {
        // The returned text belongs to the map entry, so m_Names must not be changed while a
        // placement is using it.
        auto it = m_Names.find(iTerrainType);
        return it == m_Names.end() ? nullptr : it->second.c_str();
    }
    const TDetailKind* FindDetailKind(const char* pszName) override
    {
        auto it = m_Kinds.find(pszName);
        return it == m_Kinds.end() ? nullptr : &it->second;
    }
    void CreateDetail(const Point3& kPos, const char* pszName, CTerrainPatch& kPatch) override
    {
        m_Placed.push_back({pszName, kPos.x, kPos.y});
        kPatch.GetRoot(CTerrainPatch::ROOT_DETAILS)->AttachChild(new NiNode);
    }

    std::map<int, std::string> m_Names;
    std::map<std::string, TDetailKind> m_Kinds;
    std::vector<TPlacedDetail> m_Placed;
};

// Equal bounds leave no random spread in the density: 2 to 2 means two objects in a cell, while
// 0.5 to 0.5 leaves one object with an even chance.
TDetailKind DensityKind(float fMin, float fMax)
{
    TDetailKind kKind;
    kKind.m_bHasDensity = true;
    kKind.m_fDensityMin = fMin;
    kKind.m_fDensityMax = fMax;
    return kKind;
}

class DetailObjectTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // 100 cells each way in patches of 50 make two by two patches. Cells are 200 units wide,
        // so patch (1, 0) covers x from 10,000 to 20,000 and y from 0 to 10,000.
        m_pMap = MakeGridMap(100, 100, 50);
        ASSERT_NE(m_pMap, nullptr);
        ASSERT_TRUE(m_pMap->SetVar(CQSID("detail_objects", true), FLOAT(1.0f)));
        m_Host.m_Names[0] = "Pebbles, 9skip +Grass_2";
        m_Host.m_Kinds["Pebbles"] = DensityKind(0.5f, 0.5f);
        m_Host.m_Kinds["Grass_2"] = DensityKind(1.0f, 2.0f);
    }
    void TearDown() override { FreeMap(m_pMap); }

    // As a member it is built before SetUp makes the map and destroyed after TearDown has freed
    // it.
    HostScope m_Scope;
    CMap* m_pMap = nullptr;
    RecordingDetailHost m_Host;
};
} // namespace

TEST_F(DetailObjectTest, APatchPlacedTwiceGetsTheSameObjectsAndLeavesTheSimulationGenerator)
{
    CQMTRandom* pSim = m_pMap->GetRandom();
    ASSERT_NE(pSim, nullptr);
    // Placement is for display only. If it drew from the simulation's generator, this index would
    // move and later simulation results would depend on which patches had been filled.
    const uint32_t uSimIndex = pSim->GetIndex();

    const int nFirst = CDetailObject::PlaceInPatch(*m_pMap, 1, 0, m_Host);
    ASSERT_GT(nFirst, 0);
    EXPECT_EQ(nFirst, static_cast<int>(m_Host.m_Placed.size()));
    CTerrainPatch* pPatch = m_pMap->GetPatchAt(1, 0);
    EXPECT_TRUE(CDetailObject::HasDetails(*pPatch));
    const std::vector<TPlacedDetail> vecFirst = m_Host.m_Placed;
    for (const TPlacedDetail& k : vecFirst) {
        // "9skip" is no name: only the two kinds, inside the patch's cells.
        EXPECT_TRUE(k.m_strName == "Pebbles" || k.m_strName == "Grass_2") << k.m_strName;
        EXPECT_GE(k.x, 50 * 200.0f);
        EXPECT_LE(k.x, 101 * 200.0f);
        EXPECT_GE(k.y, 0.0f);
        EXPECT_LE(k.y, 51 * 200.0f);
    }

    // Filled already: nothing more.
    m_Host.m_Placed.clear();
    EXPECT_EQ(CDetailObject::PlaceInPatch(*m_pMap, 1, 0, m_Host), 0);
    EXPECT_TRUE(m_Host.m_Placed.empty());

    // Another patch in between moves the display generator on.
    CDetailObject::PlaceInPatch(*m_pMap, 0, 1, m_Host);
    m_Host.m_Placed.clear();
    // A filled patch refuses new objects, so it must be emptied before it can be placed again. The
    // equal recording then shows that the patch's own seed decides the result, whatever was placed
    // before.
    CDetailObject::ClearPatch(*m_pMap, 1, 0);
    EXPECT_FALSE(CDetailObject::HasDetails(*pPatch));
    EXPECT_EQ(CDetailObject::PlaceInPatch(*m_pMap, 1, 0, m_Host), nFirst);
    EXPECT_EQ(m_Host.m_Placed, vecFirst);

    EXPECT_EQ(pSim->GetIndex(), uSimIndex);
}

TEST_F(DetailObjectTest, HalfDensityFillsAboutHalfTheCells)
{
    // A single name keeps the expected number simple: a cell can get at most one object.
    m_Host.m_Names[0] = "Pebbles";
    for (int py = 0; py < 2; py++)
        for (int px = 0; px < 2; px++)
            CDetailObject::PlaceInPatch(*m_pMap, px, py, m_Host);
    // 10,000 cells, one object each with chance 0.5: sigma 50.
    EXPECT_GT(m_Host.m_Placed.size(), 4800u);
    // The mean is 5,000, so both limits lie four sigma away.
    EXPECT_LT(m_Host.m_Placed.size(), 5200u);
    std::map<std::pair<int, int>, int> mapPerCell;
    // Positions are not negative, so the cast rounds down: x = 399 falls in cell 1. Empty cells
    // never enter the map, so the loop below checks that no cell got two.
    for (const TPlacedDetail& k : m_Host.m_Placed)
        mapPerCell[{static_cast<int>(k.x / 200.0f), static_cast<int>(k.y / 200.0f)}]++;
    for (const auto& [kCell, n] : mapPerCell)
        EXPECT_EQ(n, 1);
}

TEST_F(DetailObjectTest, SeedsAndPatchesAtPoints)
{
    // Worked in Python: ((py * 214013 + 2531011) ^ px) * -335050395 mod 2^32,
    // bits 16 to 30.
    EXPECT_EQ(CDetailObject::PatchSeed(0, 0), 21895u);
    // Traced: 2 * 214013 + 2531011 = 2959037, xor 1 gives 2959036, the product mod 2^32 is
    // 2595152940, its upper half is 39598, and without the top bit 6830 remains.
    EXPECT_EQ(CDetailObject::PatchSeed(1, 2), 6830u);
    EXPECT_EQ(CDetailObject::PatchSeed(7, 3), 9060u);

    EXPECT_EQ(GetPatchAtPoint(*m_pMap, Point3(0.0f, 0.0f, 0.0f)), m_pMap->GetPatchAt(0, 0));
    EXPECT_EQ(GetPatchAtPoint(*m_pMap, Point3(10000.5f, 9999.9f, 0.0f)), m_pMap->GetPatchAt(1, 0));
    EXPECT_EQ(GetPatchAtPoint(*m_pMap, Point3(19999.0f, 19999.0f, 0.0f)), m_pMap->GetPatchAt(1, 1));
    // Plain truncation would put -1 into cell 0, so this point shows that negative coordinates are
    // refused.
    EXPECT_EQ(GetPatchAtPoint(*m_pMap, Point3(-1.0f, 5.0f, 0.0f)), nullptr);
    EXPECT_EQ(GetPatchAtPoint(*m_pMap, Point3(20000.0f, 5.0f, 0.0f)), nullptr);
}

TEST(DetailObjectCountTest, WaterSlopeAndDensityDecideTheCount)
{
    TDetailKind kDry = DensityKind(2.0f, 2.0f);
    TDetailKind kAnyWater = kDry;
    kAnyWater.m_bHasPlaceOnWater = true;
    kAnyWater.m_iPlaceOnWater = 1;
    TDetailKind kPainted = kDry;
    kPainted.m_bHasPlaceOnWater = true;
    kPainted.m_iPlaceOnWater = 2;
    TDetailKind kSteep = kDry;
    kSteep.m_bHasSlopeMax = true;
    kSteep.m_fSlopeMax = 30.0f;
    TDetailKind kNoDensity;
    // From data: a count this large would not fit an int.
    const TDetailKind kHuge = DensityKind(1.0e30f, 1.0e30f);
    const Point3 kFlat(0.0f, 0.0f, 1.0f);
    // The limit of 30 degrees compares with a normal's z of cos 30 = 0.866. This one leans about
    // 29.5 degrees and passes, the next about 30.7 and does not.
    const Point3 kAbove(0.0f, 0.4931f, 0.87f);
    const Point3 kBelow(0.0f, 0.5103f, 0.86f);
    struct Case
    {
        const char* pszName;
        const TDetailKind* pKind;
        const Point3* pNormal;
        int iWater;
        int nExpected;
    };
    const Case aCases[] = {
        {"no kind", nullptr, &kFlat, 0, 0},
        {"no density", &kNoDensity, &kFlat, 0, 0},
        {"dry on dry", &kDry, &kFlat, 0, 2},
        {"dry on water area", &kDry, &kFlat, 1, 0},
        {"dry on painted water", &kDry, &kFlat, 2, 0},
        {"any water on dry", &kAnyWater, &kFlat, 0, 2},
        {"any water on painted", &kAnyWater, &kFlat, 2, 2},
        {"painted only on area", &kPainted, &kFlat, 1, 0},
        {"painted only on painted", &kPainted, &kFlat, 2, 2},
        {"slope 30 at z 0.87", &kSteep, &kAbove, 0, 2},
        {"slope 30 at z 0.86", &kSteep, &kBelow, 0, 0},
        {"slope without a normal", &kSteep, nullptr, 0, 2},
        {"density beyond any count", &kHuge, &kFlat, 0, 0},
    };
    for (const Case& c : aCases) {
        // A fresh generator with the same seed for each case keeps the results independent of the
        // table's order.
        CQMTRandom kRandom;
        kRandom.Seed(5);
        EXPECT_EQ(CDetailObject::CountForCell(kRandom, c.pKind, c.pNormal, c.iWater, 1.0f), c.nExpected) << c.pszName;
    }
    // The factor scales the density: 2 x 1.5 = 3 exactly.
    CQMTRandom kRandom;
    kRandom.Seed(5);
    EXPECT_EQ(CDetailObject::CountForCell(kRandom, &kDry, &kFlat, 0, 1.5f), 3);
    // With both bits set 0x8 wins. The results are the water values used in the table above: 2
    // painted, 1 water area, 0 dry.
    EXPECT_EQ(CDetailObject::WaterState(0x8 | 0x4), 2);
    EXPECT_EQ(CDetailObject::WaterState(0x4), 1);
    EXPECT_EQ(CDetailObject::WaterState(0x1), 0);
}

TEST(DetailObjectFadeTest, AlphaFollowsTheDistanceWithHeightCountingHalf)
{
    TDetailKind kKind;   // fade 100 to 1,000, alpha 1
    const Point3 kCamera(0.0f, 0.0f, 0.0f);
    struct Case
    {
        Point3 kPos;
        float fExpected;
    };
    // Halfway through the fade, (1000 - 550) / (1000 - 100) = 0.5. A point 1,100 straight up
    // counts as 550 away and gives the same.
    const Case aCases[] = {
        {{50.0f, 0.0f, 0.0f}, 1.0f},
        {{550.0f, 0.0f, 0.0f}, 0.5f},
        {{0.0f, 0.0f, 1100.0f}, 0.5f},
        {{0.0f, 1200.0f, 0.0f}, 0.0f},
        {{1000.0f, 0.0f, 0.0f}, 0.0f},
    };
    for (const Case& c : aCases)
        EXPECT_FLOAT_EQ(CDetailObject::FadeAlpha(kKind, kCamera, c.kPos), c.fExpected) << c.kPos.x << " " << c.kPos.z;
    EXPECT_LT(CDetailObject::FadeAlpha(kKind, kCamera, Point3(1200.0f, 0.0f, 0.0f)), CDetailObject::CULL_ALPHA);
    // The maximum scales the fade and does not cap it: 0.5 * 0.6 = 0.3, where a cap would leave
    // 0.5.
    kKind.m_fAlphaMax = 0.6f;
    EXPECT_FLOAT_EQ(CDetailObject::FadeAlpha(kKind, kCamera, Point3(550.0f, 0.0f, 0.0f)), 0.3f);
}
