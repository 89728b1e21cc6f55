// The farm: work spots around its fields, their occupation and the nearest
// free one, and the route limit.
#include "Src/Game/Buildings/Farm.h"

#include <filesystem>
#include <string>

#include "tests/Game/Buildings/BuildingFixture.h"

namespace
{
// These tests build a farm with three fields and check its work spots, their occupation, the
// search for a free one and the route count. Spots are numbered through the fields in order, four
// to each, so spot 5 is field 1, quarter turn 1. Positions are fixed point and are turned into
// doubles here, to be compared with a small tolerance.
double FarmD(TFixp x)
{
    return FixpDetail::ToFloat(x);
}

class FarmTest : public BuildingFixture
{
protected:
    void AddDataFiles(const std::string& strData) override
    {
        AddBuildingFiles(strData);
        std::filesystem::copy_file(std::string(QUANDOR_TEST_DATA) + "/buildings/farm_test.dt",
                                   strData + "/db/test/farm_test.dt");
        // The test's own farm settings instead of the default ones.
        std::filesystem::remove(strData + "/db/buildings/farm_consts.dt");
    }
    // A farm with fields at (1000, 1000), (1400, 1000) and (1000, 1600).
    Farm* MakeFarm()
    {
        Farm* pFarm = Farm::DynamicCast(Make("TestFarm", 1000, 1000, 1));
        if (!pFarm)
            return nullptr;
        std::vector<CompositeBuilding::TPart> vecFields(3);
        const int aiField[3][2] = {{1000, 1000}, {1400, 1000}, {1000, 1600}};
        for (int i = 0; i < 3; ++i) {
            vecFields[static_cast<size_t>(i)].m_x = FixpFromInt(aiField[i][0]);
            vecFields[static_cast<size_t>(i)].m_y = FixpFromInt(aiField[i][1]);
        }
        // The first part list stays empty, so the farm gets nothing but the three fields. Their
        // order fixes the spot numbers.
        pFarm->AddParts({}, vecFields);
        return pFarm;
    }
};
}  // namespace

// Three fields x 4 spots: spot 5 is the second field's at 90 degrees.
TEST_F(FarmTest, SpotsLieOnACircleAroundEachField)
{
    m_pMap->SetLogicTime(Fx(5));
    Farm* pFarm = MakeFarm();
    ASSERT_NE(pFarm, nullptr);
    ASSERT_EQ(pFarm->GetSpotCount(), 12);
    const Vec3 k5 = pFarm->GetSpot(5);
    EXPECT_NEAR(FarmD(k5.x), 1500.0, 0.05);
    EXPECT_NEAR(FarmD(k5.y), 1000.0, 0.05);
    // Angle 0 points along +y and the circle's radius is 100, giving (1000, 1100). A quarter turn
    // goes to +x, so spot 5 is at 1400 + 100 = 1500.
    const Vec3 k0 = pFarm->GetSpot(0);
    EXPECT_NEAR(FarmD(k0.x), 1000.0, 0.05);
    EXPECT_NEAR(FarmD(k0.y), 1100.0, 0.05);
    const Vec3 k10 = pFarm->GetSpot(10);   // third field, 180 degrees
    EXPECT_NEAR(FarmD(k10.x), 1000.0, 0.05);
    EXPECT_NEAR(FarmD(k10.y), 1500.0, 0.05);
    EXPECT_TRUE(pFarm->IsFading());
}

TEST_F(FarmTest, SpotsAreOccupiedOnceAndOnlyInRange)
{
    Farm* pFarm = MakeFarm();
    ASSERT_NE(pFarm, nullptr);
    EXPECT_TRUE(pFarm->OccupySpot(3));
    EXPECT_FALSE(pFarm->OccupySpot(3));
    // With 12 spots the valid numbers are 0 to 11, so -1 and 12 lie just outside and are refused.
    EXPECT_FALSE(pFarm->OccupySpot(-1));
    EXPECT_FALSE(pFarm->OccupySpot(12));
    pFarm->FreeSpot(3);
    EXPECT_TRUE(pFarm->OccupySpot(3));
    // Asking for the position of a spot out of range doesn't fail: it answers spot 0.
    EXPECT_EQ(pFarm->GetSpot(-1).x, pFarm->GetSpot(0).x);
    EXPECT_EQ(pFarm->GetSpot(12).y, pFarm->GetSpot(0).y);
}

TEST_F(FarmTest, TheNearestFreeSpotIsFoundUntilAllAreTaken)
{
    Farm* pFarm = MakeFarm();
    ASSERT_NE(pFarm, nullptr);
    // The worker stands 20 from spot 5 at (1500, 1000), far closer than to any other spot.
    Actor* pWorker = Make("TestEgg", 1520, 1000, 1);
    ASSERT_NE(pWorker, nullptr);
    Vec3 kAt{};
    EXPECT_EQ(pFarm->FindFreeSpot(pWorker, kAt), 5);
    EXPECT_NEAR(FarmD(kAt.x), 1500.0, 0.05);
    for (int i = 0; i < 12; ++i)
        EXPECT_TRUE(pFarm->OccupySpot(i));
    // Recognisable values go in first, to show that a failed search returns -1 and leaves the
    // position untouched.
    kAt = Vec3{Fx(7), Fx(8), Fx(9)};
    EXPECT_EQ(pFarm->FindFreeSpot(pWorker, kAt), -1);
    EXPECT_EQ(kAt.x, Fx(7));
}

TEST_F(FarmTest, RoutesStopAtTheirMaximum)
{
    Farm* pFarm = MakeFarm();
    ASSERT_NE(pFarm, nullptr);
    for (int i = 0; i < 3; ++i)
        pFarm->AddRoute();
    // Three routes are added, yet the current count stays at 1: further calls are ignored once the
    // maximum is reached.
    EXPECT_EQ(pFarm->GetRoutes().m_iCurrent, 1);
}
