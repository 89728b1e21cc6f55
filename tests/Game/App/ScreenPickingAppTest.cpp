// The application's screen picking: screen points become rays through the
// main camera for the map's grid; the cursor's terrain point survives rays
// that miss.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "Src/Common/Models/IMapPickGrid.h"
#include "Src/Common/Models/ScreenPicking.h"
#include "engine/scene/NiCamera.h"
#include "library/shell/CQInput.h"
#include "tests/Game/App/GameAppFixture.h"

namespace
{
// Each method that takes a ray stores it in m_Rays before it answers, so an empty list shows that
// no pick reached the grid. The answers are fixed and the object list stays empty.
class FakeGrid : public IMapPickGrid
{
public:
    bool PickRay(const Point3& kOrigin, const Point3& kDirection, float fLimit, Point3& kPoint) override
    {
        m_Rays.push_back({kOrigin, kDirection});
        m_fLimit = fLimit;
        if (!m_bTerrainHit)
            return false;
        // Written on a hit only. After a miss the caller's point is as it was, so a test can see
        // what the application itself keeps.
        kPoint = m_kTerrainPoint;
        return true;
    }
    bool PickCell(const Point3& kOrigin, const Point3& kDirection, TGridCell& kCell) override
    {
        m_Rays.push_back({kOrigin, kDirection});
        kCell = {7, 9};
        return true;
    }
    bool PickCellRounded(const Point3& kOrigin, const Point3& kDirection, TGridCell& kCell) override
    {
        m_Rays.push_back({kOrigin, kDirection});
        // Differs from PickCell's {7, 9} in both coordinates, so the result tells which of the two
        // methods was called.
        kCell = {8, 10};
        return true;
    }
    IPickObject* PickObjectAlongRay(const Point3& kOrigin, const Point3& kDirection, int iFlag) override
    {
        m_Rays.push_back({kOrigin, kDirection});
        m_iFlag = iFlag;
        return m_pHit;
    }
    uint32_t GetObjectCount() override { return 0; }
    IPickObject* GetObjectAt(uint32_t) override { return nullptr; }

    struct TRay
    {
        Point3 kOrigin, kDirection;
    };
    std::vector<TRay> m_Rays;
    bool m_bTerrainHit = true;
    Point3 m_kTerrainPoint{10.0f, 20.0f, 3.0f};
    float m_fLimit = 0.0f;
    int m_iFlag = -1;
    IPickObject* m_pHit = nullptr;
};

// The grid is a member of the map, so the pointer handed out is good only while the map lives.
class GridMap : public FakeMap
{
public:
    IMapPickGrid* GetPickGrid() override { return &m_Grid; }
    FakeGrid m_Grid;
};
}

class ScreenPickingAppTest : public GameAppFixture
{
};

TEST_F(ScreenPickingAppTest, RaysGoThroughTheMainCamera)
{
    // At 160x120 the point (80, 60) used below is the middle of the window.
    WriteSettings("start_fullscreen = 0\nrect_windowed = 0, 0, 160x120\n");
    TestGameApp& app = InitApp();
    CloseStartGlobe(app);
    GridMap kMap;
    FakeGrid& kGrid = kMap.m_Grid;
    // Without a map nothing is picked.
    TGridCell kCell;
    EXPECT_FALSE(app.PickCell(80, 60, kCell));
    EXPECT_EQ(app.PickObjectAtScreen(80, 60, 0), nullptr);
    app.SetMap(&kMap);

    ASSERT_TRUE(app.PickCell(80, 60, kCell));
    EXPECT_EQ(kCell.x, 7);
    ASSERT_TRUE(app.PickCellRounded(80, 60, kCell));
    EXPECT_EQ(kCell.y, 10);
    // One ray for each of the two picks; this also keeps the loop below from passing on an empty
    // list.
    ASSERT_EQ(kGrid.m_Rays.size(), 2u);
    // The centre of the screen looks along the camera.
    const NiCamera* pkCamera = app.GetCamera();
    for (const FakeGrid::TRay& kRay : kGrid.m_Rays) {
        Point3 kDirection = kRay.kDirection;
        // The dot product is the cosine of the angle only for unit vectors; above 0.999 means
        // within about 2.6 degrees.
        kDirection.Unitize();
        EXPECT_GT(kDirection.Dot(pkCamera->GetWorldDirection()), 0.999f);
        EXPECT_LT((kRay.kOrigin - pkCamera->GetWorldTranslate()).Length(), 10.0f);
    }

    // A point the camera cannot turn into a ray picks nothing.
    kGrid.m_Rays.clear();
    EXPECT_EQ(app.PickObjectAtScreen(-1, 10, 1), nullptr);
    Point3 kPoint;
    EXPECT_FALSE(app.PickTerrain(10, -5, kPoint));
    EXPECT_TRUE(kGrid.m_Rays.empty());

    app.PickObjectAtCursor(5);
    EXPECT_EQ(kGrid.m_iFlag, 5);
    ASSERT_TRUE(app.PickTerrain(20, 30, kPoint));
    EXPECT_EQ(kGrid.m_fLimit, FLT_MAX);
    // kMap is a local that dies before the fixture's teardown, so the application must let go of
    // it here.
    app.SetMap(nullptr);
}

TEST_F(ScreenPickingAppTest, TheCursorTerrainPointKeepsItsValueOverTheSky)
{
    WriteSettings("start_fullscreen = 0\nrect_windowed = 0, 0, 160x120\n");
    TestGameApp& app = InitApp();
    GridMap kMap;
    app.SetMap(&kMap);
    app.GetInput()->SetMousePos({40, 30});
    Point3 kPoint = app.GetCursorTerrainPoint();
    EXPECT_EQ(kPoint, Point3(10.0f, 20.0f, 3.0f));
    // Over the sky the ray misses: the last terrain point stays.
    kMap.m_Grid.m_bTerrainHit = false;
    // Changed while rays miss: reading 99 now would mean the grid's point was taken despite the
    // miss.
    kMap.m_Grid.m_kTerrainPoint = Point3(99.0f, 99.0f, 99.0f);
    EXPECT_EQ(app.GetCursorTerrainPoint(), Point3(10.0f, 20.0f, 3.0f));
    // With the mouse unmoved, a new hit must replace the kept point.
    kMap.m_Grid.m_bTerrainHit = true;
    EXPECT_EQ(app.GetCursorTerrainPoint(), Point3(99.0f, 99.0f, 99.0f));
    app.SetMap(nullptr);
}
