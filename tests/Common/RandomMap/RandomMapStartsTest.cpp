// Starting locations: the ring placement against a double-precision oracle
// of its draws, the zone placement and its fall-through to the ring, team
// spacing, the size bound, the radius clamp, final heights in "start_pos",
// seven to twelve players, and the occupied-rectangle helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Src/Common/RandomMap/RandomMap.h"
#include "Src/Common/World/BaseFaction.h"
#include "library/foundation/CQRandom.h"
#include "tests/Common/RandomMap/RandomMapFixture.h"

namespace
{
const char* const s_pszStartLine = "..\\Src\\Common\\RandomMap(161)";
const char* const s_pszRingLine = "..\\Src\\Common\\RandomMap(196)";

struct TSpot
{
    int x = 0;
    int y = 0;
};

// The ring placement's first pass in double precision: the start angle, per
// player the jitter and the radius, each from the reference generator. False
// when a value lies too near a rounding boundary to be sure of, or when the
// first pass would not keep the players apart (the seed is then not used).
bool RingOracle(uint32_t uSeed, int nPlayers, int iCellsX, int iCellsY, int iMinDist, std::vector<TSpot>& vecOut,
                std::vector<int>& vecAngles)
{
    CQMTRandom kRandom;
    kRandom.Seed(uSeed);
    const int cx = iCellsX / 2, cy = iCellsY / 2;
    const int iOuter = 20;
    const int iStep = 360 / nPlayers;
    const int iJitter = iStep / 6;
    const int iHalf = iMinDist / 2;
    const int iStart = static_cast<int>(kRandom.Next() % 361u);
    auto Sure = [](double v) { return std::fabs(std::fabs(v - std::floor(v)) - 0.5) > 0.001; };
    vecOut.clear();
    vecAngles.clear();
    for (int i = 0; i < nPlayers; i++)
    {
        int a = i * iStep + iStart;
        if (i > 0)
            a += -iJitter + static_cast<int>(kRandom.Next() % static_cast<uint32_t>(2 * iJitter + 1));
        const double dRad = a * 3.14159265358979323846 / 180.0;
        const double c = std::cos(dRad), s = std::sin(dRad);
        // The reach of the half width, in every direction.
        const double dReach = (cx - iOuter) / std::max(std::fabs(c), std::fabs(s));
        if (!Sure(dReach))
            return false;
        const int iMax = static_cast<int>(std::nearbyint(dReach));
        const int r = iMax == iHalf ? iHalf : iHalf + static_cast<int>(kRandom.Next() % uint32_t(iMax - iHalf + 1));
        if (!Sure(r * c) || !Sure(r * s))
            return false;
        const TSpot p{cx + static_cast<int>(std::nearbyint(r * c)), cy + static_cast<int>(std::nearbyint(r * s))};
        for (const TSpot& q : vecOut)
            if ((p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y) < iMinDist * iMinDist)
                return false;
        vecOut.push_back(p);
        vecAngles.push_back(a);
    }
    return true;
}

class RandomMapStartsTest : public RandomMapTest
{
protected:
    CMap* GridMap(int iCellsX, int iCellsY, int nPlayers, uint32_t uSeed)
    {
        FreeMap(m_pMap);
        m_pMap = MakeGridMap(iCellsX, iCellsY, 16);
        m_pMap->CreateFactions();
        for (int i = 1; i <= nPlayers; i++)
            m_pMap->GetFaction(static_cast<uint8_t>(i))->SetRace(1);
        m_pMap->GetRandomQuiet()->Seed(uSeed);
        return m_pMap;
    }
    TSpot Start(int i)
    {
        const Vec3 k = m_pMap->GetFaction(static_cast<uint8_t>(i + 1))->GetStartPos();
        return TSpot{static_cast<int>(FixpToDouble(k.x) / 200.0), static_cast<int>(FixpToDouble(k.y) / 200.0)};
    }
    double StartZ(int i) { return FixpToDouble(m_pMap->GetFaction(static_cast<uint8_t>(i + 1))->GetStartPos().z); }
    void MarkZone(int x0, int x1, uint32_t uBit)
    {
        for (int y = 0; y <= m_pMap->GetCellsY(); y++)
            for (int x = x0; x <= x1; x++)
                m_pMap->GetFlags()[m_pMap->VertexIndex(x, y)] |= uBit;
        m_pMap->SetStartZones(true);
    }
};
}  // namespace

TEST_F(RandomMapStartsTest, RingPlacementFollowsTheStartAngleJitterAndRadiusDraws)
{
    // 128 x 256 cells: the ring's reach comes from the half width (64 - 20)
    // in both directions. One and two players; one seed whose start angle is
    // 360 among them.
    struct TCase
    {
        int nPlayers;
        bool bAngle360;
    };
    for (const TCase& k : {TCase{1, false}, TCase{2, false}, TCase{2, true}})
    {
        std::vector<TSpot> vecSpots;
        std::vector<int> vecAngles;
        uint32_t uSeed = 1;
        for (;; uSeed++)
        {
            ASSERT_LT(uSeed, 20000u);
            if (RingOracle(uSeed, k.nPlayers, 128, 256, 64, vecSpots, vecAngles) &&
                (!k.bAngle360 || vecAngles[0] == 360))
                break;
        }
        GridMap(128, 256, k.nPlayers, uSeed);
        StartTagLog();
        RandomMap::MakeStartingLocations(*m_pMap);
        const std::vector<std::string> vecLog = StopTagLog();
        // One pass: the angle, then per player its jitter (not the first) and
        // its radius.
        EXPECT_EQ(CountTag(vecLog, s_pszRingLine), static_cast<size_t>(k.nPlayers)) << uSeed;
        for (int i = 0; i < k.nPlayers; i++)
        {
            const TSpot p = Start(i);
            EXPECT_EQ(p.x, vecSpots[i].x) << "seed " << uSeed << " player " << i;
            EXPECT_EQ(p.y, vecSpots[i].y) << "seed " << uSeed << " player " << i;
            // The direction of the location is the drawn angle.
            const double dAngle = std::atan2(p.y - 128.0, p.x - 64.0) * 180.0 / M_PI;
            double dDiff = std::fmod(dAngle - vecAngles[i] + 720.0, 360.0);
            dDiff = dDiff > 180.0 ? 360.0 - dDiff : dDiff;
            EXPECT_LT(dDiff, 2.0) << "seed " << uSeed << " player " << i;
            // Never closer to the centre than half the player distance, never
            // beyond the half-width reach.
            const double dR = std::hypot(p.x - 64.0, p.y - 128.0);
            EXPECT_GE(dR, 31.0);
            EXPECT_LE(std::fabs(p.y - 128.0), 44.5);
            EXPECT_EQ(StartZ(i), 0.0);
        }
        if (k.nPlayers == 2)
        {
            // Jitter of plus or minus 360 / 2 / 6 = 30 degrees.
            const int iJitter = vecAngles[1] - vecAngles[0] - 180;
            EXPECT_GE(iJitter, -30);
            EXPECT_LE(iJitter, 30);
        }
        EXPECT_FALSE(m_pMap->GetStartShuffle());
    }
}

TEST_F(RandomMapStartsTest, ZonePlacementKeepsTeamsInTheirZonesAndFallsThroughToTheRing)
{
    // Team 1 left of x = 40, team 2 right of x = 88 on 128 cells.
    GridMap(128, 128, 2, 5);
    MarkZone(0, 40, RandomMap::VF_ZONE_TEAM1);
    MarkZone(88, 128, RandomMap::VF_ZONE_TEAM2);
    StartTagLog();
    RandomMap::MakeStartingLocations(*m_pMap);
    std::vector<std::string> vecLog = StopTagLog();
    EXPECT_EQ(CountTag(vecLog, s_pszRingLine), 0u);
    EXPECT_LE(Start(0).x, 40);
    EXPECT_GE(Start(1).x, 88);
    EXPECT_GE(std::hypot(Start(0).x - Start(1).x, Start(0).y - Start(1).y), 64.0);

    // Zone placements that cannot succeed: the first player (team 1) passes
    // its first candidate in a zone covering the map, the second fails 30,
    // in each of 30 attempts: 30 x 31 candidates; then the ring.
    struct TCase
    {
        const char* pszName;
        uint8_t ucSecondTeam;
        bool bZonesFlag;
        size_t nCandidates;
    };
    for (const TCase& k : {TCase{"team 3", 3, true, 930}, TCase{"one zone only", 2, true, 930},
                           TCase{"flag clear", 2, false, 0}})
    {
        GridMap(128, 128, 2, 9);
        MarkZone(0, 128, RandomMap::VF_ZONE_TEAM1);
        m_pMap->SetStartZones(k.bZonesFlag);
        m_pMap->GetFaction(2)->SetTeam(k.ucSecondTeam);
        StartTagLog();
        RandomMap::MakeStartingLocations(*m_pMap);
        vecLog = StopTagLog();
        EXPECT_EQ(CountTag(vecLog, s_pszStartLine), k.nCandidates) << k.pszName;
        EXPECT_GE(CountTag(vecLog, s_pszRingLine), 2u) << k.pszName;
    }
}

TEST_F(RandomMapStartsTest, PlayersOfOneTeamMayStandAsCloseAsTwiceTheOuterRadius)
{
    // Both of team 1 in a 41-vertex band: apart by at least 40, and for some
    // seed closer than the 64 that players of two teams keep.
    bool bCloserThanRivals = false;
    for (uint32_t uSeed = 1; uSeed <= 12 && !bCloserThanRivals; uSeed++)
    {
        GridMap(128, 128, 2, uSeed);
        m_pMap->GetFaction(2)->SetTeam(1);
        MarkZone(30, 70, RandomMap::VF_ZONE_TEAM1);
        RandomMap::MakeStartingLocations(*m_pMap);
        const double d = std::hypot(Start(0).x - Start(1).x, Start(0).y - Start(1).y);
        EXPECT_GE(d, 40.0) << uSeed;
        EXPECT_GE(Start(0).x, 30);
        EXPECT_LE(Start(1).x, 70);
        bCloserThanRivals = d < 64.0;
    }
    EXPECT_TRUE(bCloserThanRivals);
}

TEST_F(RandomMapStartsTest, NoPlayersOrASmallMapPlaceNothingAndDrawNothing)
{
    // 48 cells: cx = 24 < 2 x 16.
    for (const auto& [iCells, nPlayers] : {std::pair{48, 2}, std::pair{128, 0}})
    {
        GridMap(iCells, iCells, nPlayers, 3);
        const Vec3 kBefore = m_pMap->GetFaction(1)->GetStartPos();
        StartTagLog();
        RandomMap::MakeStartingLocations(*m_pMap);
        EXPECT_TRUE(StopTagLog().empty()) << iCells;
        const Vec3 kAfter = m_pMap->GetFaction(1)->GetStartPos();
        EXPECT_EQ(kAfter.x, kBefore.x);
        EXPECT_EQ(kAfter.y, kBefore.y);
        EXPECT_TRUE(m_pMap->GetStartShuffle());
    }
}

TEST_F(RandomMapStartsTest, ARadiusRangeBelowHalfThePlayerDistanceIsClampedToTheReach)
{
    // A player distance of 400 on 128 cells: Dh = 200 beyond every reach (44
    // to 62). The radius is the reach, no radius is drawn, and the fallback
    // keeps both locations on the map.
    LoadDatabase("random_map_params {\n\t2 {\n\t\tmin_player_dist = 400\n\t}\n}\n");
    GridMap(128, 128, 2, 11);
    RandomMap::MakeStartingLocations(*m_pMap);
    for (int i = 0; i < 2; i++)
    {
        const TSpot p = Start(i);
        const double dR = std::hypot(p.x - 64.0, p.y - 64.0);
        EXPECT_GE(dR, 43.0) << i;
        EXPECT_LE(std::max(std::abs(p.x - 64), std::abs(p.y - 64)), 45) << i;
    }
}

TEST_F(RandomMapStartsTest, AHugePlayerDistanceStillEndsWithEveryPlayerPlaced)
{
    // A squared distance of 10^12 lowered by one per retry would not end.
    LoadDatabase("random_map_params {\n\t3 {\n\t\tmin_player_dist = 1000000\n\t}\n}\n");
    GridMap(128, 128, 3, 12);
    RandomMap::MakeStartingLocations(*m_pMap);
    for (int i = 0; i < 3; i++)
    {
        const TSpot p = Start(i);
        EXPECT_TRUE(p.x >= 20 && p.x <= 108 && p.y >= 20 && p.y <= 108) << i;
        for (int j = 0; j < i; j++)
            EXPECT_TRUE(Start(j).x != p.x || Start(j).y != p.y) << i << " " << j;
    }
}

TEST_F(RandomMapStartsTest, StartPositionsCarryTheHeightsAfterLevelling)
{
    // A bowl h = x^2 / 20: the levelled height is the ring height nearest to
    // the disc's mean, not the vertex's own.
    GridMap(128, 128, 2, 21);
    for (int y = 0; y <= 128; y++)
        for (int x = 0; x <= 128; x++)
            m_pMap->GetHeights()[m_pMap->VertexIndex(x, y)] = static_cast<float>(x * x) / 20.0f;
    RandomMap::MakeStartingLocations(*m_pMap);
    for (int i = 0; i < 2; i++)
    {
        const TSpot p = Start(i);
        EXPECT_EQ(StartZ(i), static_cast<double>(m_pMap->GetVertexHeight(p.x, p.y, -2))) << i;
        EXPECT_NE(StartZ(i), p.x * p.x / 20.0) << i;
        // The disc is level and marked.
        EXPECT_EQ(m_pMap->GetHeights()[m_pMap->VertexIndex(p.x + 3, p.y)], static_cast<float>(StartZ(i)));
        EXPECT_TRUE(m_pMap->GetFlags()[m_pMap->VertexIndex(p.x, p.y)] & RandomMap::VF_LEVELLED);
    }
}

TEST_F(RandomMapStartsTest, SevenToTwelvePlayersEachGetALocation)
{
    for (int nPlayers : {7, 12})
    {
        GridMap(256, 256, nPlayers, 40 + nPlayers);
        RandomMap::MakeStartingLocations(*m_pMap);
        for (int i = 0; i < nPlayers; i++)
        {
            const TSpot p = Start(i);
            EXPECT_TRUE(p.x >= 20 && p.x <= 236 && p.y >= 20 && p.y <= 236) << nPlayers << " " << i;
            EXPECT_NE(std::hypot(p.x - 128.0, p.y - 128.0), 0.0);
            for (int j = 0; j < i; j++)
                EXPECT_TRUE(Start(j).x != p.x || Start(j).y != p.y) << nPlayers << " " << i << " " << j;
        }
    }
}

TEST_F(RandomMapStartsTest, RectanglesAreTestedAndMarkedClippedToTheGrid)
{
    GridMap(32, 32, 0, 1);
    const int aiRect[4] = {-3, 30, 2, 40};
    EXPECT_TRUE(RandomMap::IsRectFree(*m_pMap, aiRect, 0x400));
    RandomMap::MarkRectOccupied(*m_pMap, aiRect);
    size_t nMarked = 0;
    for (int y = 0; y <= 32; y++)
        for (int x = 0; x <= 32; x++)
            nMarked += (m_pMap->GetFlags()[m_pMap->VertexIndex(x, y)] & 0x400) ? 1 : 0;
    // x 0..1, y 30..32.
    EXPECT_EQ(nMarked, 6u);
    EXPECT_FALSE(RandomMap::IsRectFree(*m_pMap, aiRect, 0x604));
    EXPECT_TRUE(RandomMap::IsRectFree(*m_pMap, aiRect, 0x204));
    const int aiBeside[4] = {2, 30, 5, 33};
    EXPECT_TRUE(RandomMap::IsRectFree(*m_pMap, aiBeside, 0x400));
    const int aiEmpty[4] = {5, 5, 5, 9};
    EXPECT_TRUE(RandomMap::IsRectFree(*m_pMap, aiEmpty, 0xFFFFFFFFu));
}
