// Site preparation: the height range of a disc, levelling with and without a
// ramp, the objects ended around a site, and detail entries cleared from a
// circle.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Src/Common/RandomMap/RandomMap.h"
#include "Src/Common/World/MapObject.h"
#include "tests/Common/RandomMap/RandomMapFixture.h"

namespace
{
class RandomMapSitesTest : public ::testing::Test
{
protected:
    void SetUp() override { m_pMap = MakeGridMap(32, 32, 16); }
    void TearDown() override
    {
        FreeMap(m_pMap);
        m_Objects.clear();
    }

    float& Height(int x, int y) { return m_pMap->GetHeights()[x + y * 33]; }
    uint32_t Flags(int x, int y) { return m_pMap->GetFlags()[x + y * 33]; }
    CMapObject* Place(float x, float y, float fZOffset)
    {
        m_Objects.emplace_back(new CMapObject);
        CMapObject* pObject = m_Objects.back().get();
        pObject->AttachToMap(m_pMap, Vec3{MapX(x), MapX(y), g_fixpZero});
        pObject->SetZOffset(MapX(fZOffset));
        if (!pObject->GetPatchRecord())
            FileIntoPatch(*m_pMap, *pObject);
        return pObject;
    }

    HostScope m_Scope;
    CMap* m_pMap = nullptr;
    std::vector<std::unique_ptr<CMapObject>> m_Objects;
};
}  // namespace

TEST_F(RandomMapSitesTest, HeightRangeOfADisc)
{
    for (int y = 0; y <= 32; y++)
        for (int x = 0; x <= 32; x++)
            Height(x, y) = static_cast<float>(x * 10 + y);
    // Radius 1 holds the centre alone; radius 0 is 0 at once.
    EXPECT_EQ(RandomMap::GetHeightRange(*m_pMap, 10, 10, 1), 0.0f);
    EXPECT_EQ(RandomMap::GetHeightRange(*m_pMap, 10, 10, 0), 0.0f);
    // Radius 2: the vertices at distance 1 and sqrt 2, not 2.
    EXPECT_EQ(RandomMap::GetHeightRange(*m_pMap, 10, 10, 2), 22.0f);
    // Clipped at the corner: (0..2, 0..2), the points at distance 3 left out.
    EXPECT_EQ(RandomMap::GetHeightRange(*m_pMap, 0, 0, 3), 22.0f);
}

TEST_F(RandomMapSitesTest, EqualRadiiLevelTheDiscAndMarkTheRimSteep)
{
    for (int y = 0; y <= 32; y++)
        for (int x = 0; x <= 32; x++)
            Height(x, y) = static_cast<float>((x * 7 + y * 3) % 11) * 16.0f;
    const std::vector<float> vecBefore(m_pMap->GetHeights(), m_pMap->GetHeights() + 33 * 33);
    RandomMap::FlattenSite(*m_pMap, 16, 16, 4, 4, nullptr);
    for (int y = 0; y <= 32; y++)
    {
        for (int x = 0; x <= 32; x++)
        {
            const double d = std::sqrt(double((x - 16) * (x - 16) + (y - 16) * (y - 16)));
            if (d < 4.0)
            {
                EXPECT_EQ(Height(x, y), Height(16, 16)) << x << "," << y;
                EXPECT_EQ(Flags(x, y) & 0x300u, 0x300u);
            }
            else
            {
                EXPECT_EQ(Height(x, y), vecBefore[x + y * 33]) << x << "," << y;
                EXPECT_EQ(Flags(x, y) & 0x300u, d < 5.0 ? 0x100u : 0u) << x << "," << y;
            }
        }
    }
}

TEST_F(RandomMapSitesTest, TheRampStartsAtTheTargetAndFadesToTheGround)
{
    // Flat at 0 inside the inner radius, the ground 400 outside it, with one
    // vertex at distance a that is the closest to the mean.
    for (int y = 0; y <= 32; y++)
        for (int x = 0; x <= 32; x++)
            Height(x, y) = 400.0f;
    for (int y = 12; y <= 20; y++)
        for (int x = 12; x <= 20; x++)
            if ((x - 16) * (x - 16) + (y - 16) * (y - 16) < 16)
                Height(x, y) = 0.0f;
    Height(20, 16) = 8.0f;   // d = a = 4
    RandomMap::FlattenSite(*m_pMap, 16, 16, 4, 8, nullptr);
    // The mean of d <= 4 is (45 * 0 + 8 + 3 * 400) / 49; the closest height
    // within one of the radius is the 8 at (20, 16).
    EXPECT_EQ(Height(16, 16), 8.0f);
    EXPECT_EQ(Height(20, 16), 8.0f);   // w = 1: the target exactly
    EXPECT_EQ(Flags(20, 16) & 0x300u, 0x200u);
    // d = 6: w = 0.5, no fix; halfway.
    EXPECT_EQ(Height(22, 16), 204.0f);
    EXPECT_EQ(Flags(22, 16) & 0x300u, 0x100u);
    // d = 8: the rim.
    EXPECT_EQ(Height(24, 16), 400.0f);
    EXPECT_EQ(Flags(24, 16) & 0x300u, 0x100u);
    EXPECT_EQ(Flags(25, 16) & 0x300u, 0u);
}

TEST_F(RandomMapSitesTest, ObjectsOnTheSiteAndRaisedOnesNearItAreEnded)
{
    // b = 1: R = 200 around (3200, 3200).
    CMapObject* pOn = Place(3350.0f, 3200.0f, 0.0f);
    CMapObject* pNearLow = Place(3200.0f, 4300.0f, 0.0f);
    CMapObject* pNearRaised = Place(4300.0f, 3200.0f, 25.0f);
    CMapObject* pFar = Place(4500.0f, 3200.0f, 25.0f);
    ASSERT_NE(pOn->GetPatchRecord(), nullptr);
    RandomMap::FlattenSite(*m_pMap, 16, 16, 1, 1, nullptr);
    EXPECT_EQ(pOn->GetPatchRecord(), nullptr);
    EXPECT_NE(pNearLow->GetPatchRecord(), nullptr);
    EXPECT_EQ(pNearRaised->GetPatchRecord(), nullptr);
    EXPECT_NE(pFar->GetPatchRecord(), nullptr);
}

TEST_F(RandomMapSitesTest, ClearingRemovesDetailEntriesInsideTheCircleOnly)
{
    TDetailSet& kSet = m_pMap->ObtainDetailSet(CQSID("tree_objects", true));
    auto Entry = [](float x, float y) {
        TDetailEntry e;
        e.m_xX = MapX(x);
        e.m_xY = MapX(y);
        e.m_xScale = MapX(1.0f);
        return e;
    };
    const CQSID sidPine("pine", true);
    for (float x : {3000.0f, 3190.0f, 3410.0f, 3600.0f, 6500.0f})
        kSet.Add(sidPine, Entry(x, 3200.0f), m_pMap->GetPatchWorldSize());
    const TFixp axRect[4] = {MapX(3000.0f), MapX(3000.0f), MapX(3400.0f), MapX(3400.0f)};
    RandomMap::ClearStartingLocation(*m_pMap, axRect, Vec3{MapX(3200.0f), MapX(3200.0f), g_fixpZero}, MapX(200.0f),
                                     CQSID("tree_objects", true));
    // 3000 lies at the circle (not inside), 3190 inside, 3410 outside the
    // rectangle, the rest far.
    EXPECT_EQ(kSet.CountEntries(), 4u);
    // Another list is untouched; a list the map lacks is nothing.
    RandomMap::ClearStartingLocation(*m_pMap, axRect, Vec3{MapX(3200.0f), MapX(3200.0f), g_fixpZero}, MapX(500.0f),
                                     CQSID("bush_objects", true));
    EXPECT_EQ(kSet.CountEntries(), 4u);
}
