// The map's screen picking: camera rays meet the map's terrain, and objects
// are tested by the bounds of their models.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <memory>
#include <vector>

#include "Src/Common/MapScene/MapScreenPickGrid.h"
#include "engine/scene/NiCamera.h"
#include "engine/scene/NiNode.h"
#include "tests/Common/Map/MapTestFixture.h"

namespace
{
// A map object with a model root and model bounds of its own.
class PickBoundsProbe : public CMapObject
{
public:
    PickBoundsProbe(float x, float y, float z, float fRadius) : m_spRoot(new NiNode)
    {
        m_kCentre = Vec3{MapX(x), MapX(y), MapX(z)};
        m_xRadius = MapX(fRadius);
        SetPositionField(Vec3{MapX(x), MapX(y), g_fixpZero});
    }
    NiAVObject* GetNode() override { return m_spRoot; }
    void GetCenter(Vec3& out) override { out = m_kCentre; }
    void GetRadius(TFixp& out) override { out = m_xRadius; }

    RefPtr<NiNode> m_spRoot;
    Vec3 m_kCentre{};
    TFixp m_xRadius{};
};

// 16 x 16 cells of 200 units, flat at height 100; the camera stands at
// (1000, 200, 1000) and looks at (1000, 1000, 200): along (0, 1, -1) / sqrt 2,
// its right (1, 0, 0) and its up (0, 1, 1) / sqrt 2.
class MapScreenPickGridTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_pMap = MakeGridMap(16, 16, 8);
        for (int k = 0; k < m_pMap->GetVertexCount(); k++)
            m_pMap->GetHeights()[k] = 100.0f;
        m_pMap->UpdatePatchBounds();
        m_spCamera = new NiCamera;
        m_spCamera->SetTranslate(Point3(1000.0f, 200.0f, 1000.0f));
        m_spCamera->Update(0.0f);
        ASSERT_TRUE(m_spCamera->LookAt(Point3(1000.0f, 1000.0f, 200.0f), Point3(0.0f, 0.0f, 1.0f)));
    }
    void TearDown() override
    {
        FreeMap(m_pMap);
        // The pick asked the probes' variables; their merged variables go
        // before the probes.
        for (auto& spObject : m_Objects)
            spObject->DropVarContext();
        m_Objects.clear();
    }
    void Ray(float fFrustumX, float fFrustumY, Point3& kOrigin, Point3& kDirection)
    {
        ASSERT_TRUE(m_spCamera->FrustumPointToRay(fFrustumX, fFrustumY, kOrigin, kDirection));
    }
    PickBoundsProbe* Place(float x, float y, float z, float fRadius)
    {
        m_Objects.push_back(std::make_unique<PickBoundsProbe>(x, y, z, fRadius));
        FileIntoPatch(*m_pMap, *m_Objects.back());
        return m_Objects.back().get();
    }

    HostScope m_Host;
    CMap* m_pMap = nullptr;
    RefPtr<NiCamera> m_spCamera;
    std::vector<std::unique_ptr<PickBoundsProbe>> m_Objects;
};
}  // namespace

TEST_F(MapScreenPickGridTest, CameraRaysMeetTheGroundWhereTheyAreWorkedOut)
{
    CMapScreenPickGrid kGrid(m_pMap);
    // Frustum point, then the ground point: 900 units down from the camera.
    // The centre goes 900 forward; half a frustum right adds 0.5 x 900 x
    // sqrt 2; a quarter up runs forward (1 + 0.25) / (1 - 0.25) times as
    // far as down.
    struct
    {
        float fx, fy;
        double x, y;
        TGridCell kCell, kRounded;
    } const aCases[] = {
        {0.0f, 0.0f, 1000.0, 1100.0, {5, 5}, {5, 6}},
        {0.5f, 0.0f, 1636.396, 1100.0, {8, 5}, {8, 6}},
        {0.0f, 0.25f, 1000.0, 1700.0, {5, 8}, {5, 9}},
    };
    for (const auto& c : aCases) {
        Point3 kOrigin, kDirection, kHit;
        Ray(c.fx, c.fy, kOrigin, kDirection);
        ASSERT_TRUE(kGrid.PickRay(kOrigin, kDirection, FLT_MAX, kHit)) << c.fx << ", " << c.fy;
        EXPECT_NEAR(kHit.x, c.x, 0.05) << c.fx << ", " << c.fy;
        EXPECT_NEAR(kHit.y, c.y, 0.05) << c.fx << ", " << c.fy;
        EXPECT_NEAR(kHit.z, 100.0, 0.05) << c.fx << ", " << c.fy;
        TGridCell kCell, kRounded;
        ASSERT_TRUE(kGrid.PickCell(kOrigin, kDirection, kCell));
        ASSERT_TRUE(kGrid.PickCellRounded(kOrigin, kDirection, kRounded));
        EXPECT_EQ(kCell.x, c.kCell.x);
        EXPECT_EQ(kCell.y, c.kCell.y);
        EXPECT_EQ(kRounded.x, c.kRounded.x);
        EXPECT_EQ(kRounded.y, c.kRounded.y);
    }
    // A ray into the sky and a grid without a map miss.
    Point3 kHit;
    EXPECT_FALSE(kGrid.PickRay(Point3(1000.0f, 200.0f, 1000.0f), Point3(0.0f, 0.0f, 1.0f), FLT_MAX, kHit));
    Point3 kOrigin, kDirection;
    Ray(0.0f, 0.0f, kOrigin, kDirection);
    CMapScreenPickGrid kEmpty(nullptr);
    EXPECT_FALSE(kEmpty.PickRay(kOrigin, kDirection, FLT_MAX, kHit));
    EXPECT_EQ(kEmpty.PickObjectAlongRay(kOrigin, kDirection, 0), nullptr);
    EXPECT_EQ(kEmpty.GetObjectCount(), 0u);
}

TEST_F(MapScreenPickGridTest, TheRayPicksTheNearestObjectWhoseBoundsItCrosses)
{
    // The centre ray runs through (1000, 200 + s, 1000 - s). The far probe
    // stands on its ground point; the near one's centre lies 15 sqrt 2 = 21.2
    // from the ray at s = 865; the side one 400 to the right of the ray.
    PickBoundsProbe* pFar = Place(1000.0f, 1100.0f, 100.0f, 50.0f);
    PickBoundsProbe* pSide = Place(1400.0f, 1100.0f, 100.0f, 50.0f);
    PickBoundsProbe* pNear = Place(1000.0f, 1080.0f, 150.0f, 50.0f);
    // Nearer still, a probe whose bounds the ray misses by 1.2 units: its
    // centre lies 15 sqrt 2 from the ray at s = 650.
    Place(1000.0f, 865.0f, 365.0f, 20.0f);
    CMapScreenPickGrid kGrid(m_pMap);
    Point3 kOrigin, kDirection;
    Ray(0.0f, 0.0f, kOrigin, kDirection);
    auto Picked = [&](const Point3& kFrom, const Point3& kAlong) -> CMapObject* {
        auto* pView = static_cast<CMapObjectPickView*>(kGrid.PickObjectAlongRay(kFrom, kAlong, 0));
        return pView ? &pView->GetObject() : nullptr;
    };
    EXPECT_EQ(Picked(kOrigin, kDirection), pNear);
    // Without its model the near probe is not picked.
    RefPtr<NiNode> spRoot = pNear->m_spRoot;
    pNear->m_spRoot = nullptr;
    EXPECT_EQ(Picked(kOrigin, kDirection), pFar);
    pNear->m_spRoot = spRoot;
    // The ray half a frustum right crosses the ground at x 1636.4: none.
    Ray(0.5f, 0.0f, kOrigin, kDirection);
    EXPECT_EQ(Picked(kOrigin, kDirection), nullptr);
    // Straight down onto the side probe.
    EXPECT_EQ(Picked(Point3(1400.0f, 1100.0f, 1000.0f), Point3(0.0f, 0.0f, -1.0f)), pSide);
    // Every object, the views at the centres of their bounds.
    ASSERT_EQ(kGrid.GetObjectCount(), 4u);
    std::vector<float> vecRadii;
    for (uint32_t i = 0; i < 4; ++i)
        vecRadii.push_back(kGrid.GetObjectAt(i)->GetBoundingRadius());
    std::sort(vecRadii.begin(), vecRadii.end());
    EXPECT_EQ(vecRadii, (std::vector<float>{20.0f, 50.0f, 50.0f, 50.0f}));
    EXPECT_EQ(kGrid.GetObjectAt(4), nullptr);
}
