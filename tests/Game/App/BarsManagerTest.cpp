/*
 * Checks how queued bars become drawable meshes. Bars collect in the manager's list, and
 * BuildGeometry empties that list into meshes of up to 42 quads, writing twelve floats per bar
 * into the mesh's "vBarsPoints" array. The meshes stay between builds, and those a frame does not
 * need are hidden. The tests cover the split into meshes, the shared quad layout, the limit of 100
 * meshes and the sink that feeds the same list.
 */
#include "Src/Game/Presentation/BarsManager.h"

#include <gtest/gtest.h>

#include "Src/Common/Map/BaseMap.h"
#include "engine/scene/NiFloatsExtraData.h"
#include "engine/scene/NiIntegerExtraData.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiShader.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/NiTriShapeDynamicData.h"
#include "tests/Common/Map/MapTestFixture.h"

namespace
{
class BarsManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_pMap = MakeGridMap(16, 16, 8);
        m_Scope.m_Host.SetCurrentMap(m_pMap);
        // The test holds its own reference from here until the Release in TearDown.
        m_pBars = new CBarsManager;
        m_pBars->AddRef();
        m_pBars->SetMap(m_pMap);
    }
    void TearDown() override
    {
        // The manager's node hangs under a scene root of the map, so the manager goes first, while
        // the map still exists.
        m_pBars->Release();
        m_Scope.m_Host.SetCurrentMap(nullptr);
        FreeMap(m_pMap);
    }
    // Bar k: offset (k, 1, 2), position (10k, 20, 30), sizes 40 and 5,
    // colour (0.25, 0.5, 0.75, 1).
    void AddBars(int n)
    {
        for (int k = 0; k < n; k++) {
            // The index in the offset and position tells which bar landed in a slot. The values
            // are exact as floats, so the tests can compare with plain equality.
            const float afOffset[3] = {float(k), 1.0f, 2.0f};
            const float afPosition[3] = {10.0f * float(k), 20.0f, 30.0f};
            const float afColor[4] = {0.25f, 0.5f, 0.75f, 1.0f};
            m_pBars->AddBar(afOffset, afPosition, 40.0f, 5.0f, afColor);
        }
    }
    static uint16_t Quads(NiTriShape* pMesh)
    {
        auto* pData = static_cast<NiTriShapeDynamicData*>(pMesh->GetModelData());
        // A quad has four vertices and two triangles, so the active counts must keep the ratio 2
        // to 1.
        EXPECT_EQ(pData->GetActiveVertexCount(), 2 * pData->GetActiveTriangleCount());
        return static_cast<uint16_t>(pData->GetActiveTriangleCount() / 2);
    }
    static const float* Points(NiTriShape* pMesh)
    {
        auto* p = DynamicCast<NiFloatsExtraData>(pMesh->GetExtraData(CQSID("vBarsPoints", true)));
        // 504 is 42 bars of 12 floats. A missing or differently sized array gives null.
        return p && p->GetSize() == 504 ? p->GetArray() : nullptr;
    }

    HostScope m_Scope;
    CMap* m_pMap = nullptr;
    CBarsManager* m_pBars = nullptr;
};
} // namespace

TEST_F(BarsManagerTest, BarsFillMeshesOfFortyTwoQuadsInTheShadersOrder)
{
    // One bar more than a mesh holds, so the last one must open a second mesh.
    AddBars(43);
    m_pBars->BuildGeometry();
    EXPECT_TRUE(m_pBars->GetBars().empty());
    ASSERT_EQ(m_pBars->GetMeshCount(), 2u);
    EXPECT_EQ(Quads(m_pBars->GetMesh(0)), 42u);
    EXPECT_EQ(Quads(m_pBars->GetMesh(1)), 1u);
    // Bar 42 is the second mesh's first: offset x, y, z, first size,
    // position x, y, z, second size, red, green, blue, alpha.
    const float* pf = Points(m_pBars->GetMesh(1));
    ASSERT_NE(pf, nullptr);
    const float afExpected[12] = {42.0f, 1.0f, 2.0f, 40.0f, 420.0f, 20.0f, 30.0f, 5.0f, 0.25f, 0.5f, 0.75f, 1.0f};
    for (int i = 0; i < 12; i++)
        EXPECT_EQ(pf[i], afExpected[i]) << i;
    // Bar 41 is the last in the first mesh: its floats start at 492, and the fifth is position x,
    // 10 * 41 = 410.
    EXPECT_EQ(Points(m_pBars->GetMesh(0))[12 * 41 + 4], 410.0f);

    // The mesh: quad i's corners at (0|1, 0|1, 3i), triangles (4i, 4i+1,
    // 4i+2) and (4i+2, 4i+1, 4i+3); never culled by its bound.
    NiTriShape* pMesh = m_pBars->GetMesh(0);
    auto* pData = static_cast<NiTriShapeData*>(pMesh->GetModelData());
    // The full capacity for 42 quads: 42 * 4 vertices and 42 * 6 indices. Both are asserted
    // because the lines below index into these arrays.
    ASSERT_EQ(pData->GetVertexCount(), 168u);
    ASSERT_EQ(pData->GetTriListLength(), 252u);
    EXPECT_EQ(pData->GetVertices()[4 * 5 + 3], Point3(1.0f, 1.0f, 15.0f));
    const uint16_t* pus = pData->GetTriList() + 6 * 5;
    const uint16_t ausExpected[6] = {20, 21, 22, 22, 21, 23};
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(pus[i], ausExpected[i]) << i;
    EXPECT_EQ(DynamicCast<NiIntegerExtraData>(pMesh->GetExtraData(CQSID("rs_vc", true)))->GetValue(), 168);
    EXPECT_EQ(DynamicCast<NiIntegerExtraData>(pMesh->GetExtraData(CQSID("rs_tc", true)))->GetValue(), 84);
    ASSERT_NE(pMesh->GetShader(), nullptr);
    EXPECT_STREQ(pMesh->GetShader()->GetName(), "_Bars");
    EXPECT_EQ(pData->GetBound().m_fRadius, m_pMap->GetWorldWidth() * 10.0f);
    EXPECT_EQ(m_pBars->GetBarsNode()->GetParent(), m_pMap->GetSceneRoot(BaseMap::ROOT_SEL));

    // A frame without bars hides every mesh; the next one shows again only
    // what it needs.
    m_pBars->BuildGeometry();
    // The previous build emptied the list, so this one has nothing to draw. Both meshes still
    // exist and can be asked.
    EXPECT_TRUE(m_pBars->GetMesh(0)->GetAppCulled());
    EXPECT_TRUE(m_pBars->GetMesh(1)->GetAppCulled());
    AddBars(3);
    m_pBars->BuildGeometry();
    EXPECT_FALSE(m_pBars->GetMesh(0)->GetAppCulled());
    EXPECT_TRUE(m_pBars->GetMesh(1)->GetAppCulled());
    EXPECT_EQ(Quads(m_pBars->GetMesh(0)), 3u);
}

TEST_F(BarsManagerTest, PastAHundredMeshesTheRestIsDropped)
{
    // 100 meshes of 42 quads take 4200 bars, so exactly one is left over.
    AddBars(4201);
    m_pBars->BuildGeometry();
    EXPECT_EQ(m_pBars->GetMeshCount(), 100u);
    uint32_t uQuads = 0;
    for (uint32_t k = 0; k < 100; k++)
        uQuads += Quads(m_pBars->GetMesh(k));
    EXPECT_EQ(uQuads, 4200u);
    // The last slot of the last mesh holds bar 99 * 42 + 41 = 4199, so the bar dropped is the last
    // one added.
    EXPECT_EQ(Points(m_pBars->GetMesh(99))[12 * 41], 4199.0f);
    EXPECT_TRUE(m_pBars->GetBars().empty());

    // The gauges' sink keeps the Part's order: anchor to position, length
    // and height to the two sizes.
    CBarsManagerSink kSink(*m_pBars);
    TBarPart kPart{{1.0f, 0.0f, 0.0f, 1.0f}, Point3(5.0f, 6.0f, 7.0f), Point3(-20.0f, 30.0f, 0.0f), 40.0f, 4.0f};
    kSink.AddBar(kPart);
    // The build above left the list empty, so the sink's bar is the only entry, waiting for the
    // next build.
    ASSERT_EQ(m_pBars->GetBars().size(), 1u);
    const CBarsManager::TBar& kBar = m_pBars->GetBars()[0];
    EXPECT_EQ(kBar.m_afOffset[0], -20.0f);
    EXPECT_EQ(kBar.m_afPosition[2], 7.0f);
    EXPECT_EQ(kBar.m_fFirstSize, 40.0f);
    EXPECT_EQ(kBar.m_fSecondSize, 4.0f);
    EXPECT_EQ(kBar.m_afColor[0], 1.0f);
}
