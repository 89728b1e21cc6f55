// Bending an object's geometry along the terrain: the object's z is
// truncated to a whole number, the original heights are kept on the
// geometry, and shared geometry data is left alone.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/scene/NiFloatsExtraData.h"
#include "engine/scene/NiGeometryData.h"
#include "engine/scene/NiMatrix3.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiSceneLoaders.h"
#include "engine/scene/NiTriShape.h"
#include "library/scenegraph/SceneArray.h"
#include "tests/Common/Map/MapTestFixture.h"

namespace
{
// The ground is the plane z = x / 100 + y / 50, which the terrain's
// interpolation reproduces exactly at every point (the corner layers, which
// the render heights read, hold the same heights).
double Ground(double x, double y)
{
    return x / 100.0 + y / 50.0;
}

struct TConformCase
{
    const char* m_pszName;
    float m_fObjectZ;
    float m_fBase;   // the whole number the object's z truncates to
};

class MapConform : public ::testing::TestWithParam<TConformCase>
{
protected:
    MapConform()
    {
        m_bStartedHere = !NiMainIsStarted();
        NiMainStartup();
        m_pMap = MakeGridMap(4, 4, 2);
        for (int j = 0; j <= 4; j++)
            for (int i = 0; i <= 4; i++)
            {
                const float h = static_cast<float>(Ground(200.0 * i, 200.0 * j));
                m_pMap->SetVertexHeight(i, j, h);
                for (int iLayer = 0; iLayer < 4; iLayer++)
                    m_pMap->GetCornerLayer(iLayer)[i + j * m_pMap->GetRowStride()] = h;
            }
    }
    ~MapConform() override
    {
        FreeMap(m_pMap);
        if (m_bStartedHere)
            NiMainShutdown();
    }

    // A node at (x, y, z) turned 90 degrees about the vertical, over one
    // triangle with vertex heights 5, 0 and -2.
    NiNode* MakeObject(float x, float y, float z)
    {
        Point3* pkVertex = NewSceneArray<Point3>(3);
        pkVertex[0] = Point3(0.0f, 0.0f, 5.0f);
        pkVertex[1] = Point3(100.0f, 0.0f, 0.0f);
        pkVertex[2] = Point3(0.0f, 50.0f, -2.0f);
        uint16_t* pusList = NewSceneArray<uint16_t>(3);
        for (int i = 0; i < 3; i++)
            pusList[i] = static_cast<uint16_t>(i);
        m_pShape = new NiTriShape(3, pkVertex, nullptr, nullptr, nullptr, 0, 0, 1, pusList);
        NiNode* pRoot = new NiNode;
        pRoot->AttachChild(m_pShape);
        pRoot->SetTranslate(Point3(x, y, z));
        Matrix3 kTurn;
        kTurn.MakeZRotation(static_cast<float>(M_PI / 2));
        pRoot->SetRotate(kTurn);
        pRoot->Update(0.0f);
        return pRoot;
    }

    HostScope m_Scope;
    bool m_bStartedHere = false;
    CMap* m_pMap = nullptr;
    NiTriShape* m_pShape = nullptr;
};
} // namespace

TEST_P(MapConform, VerticesFollowTheGroundFromTheirOriginalHeights)
{
    const TConformCase& k = GetParam();
    RefPtr<NiNode> spRoot = MakeObject(300.0f, 250.0f, k.m_fObjectZ);
    const RefPtr<NiGeometryData> spShared = m_pShape->GetModelData();
    const float afOrig[3] = {5.0f, 0.0f, -2.0f};
    Point3 akWorld[3];
    for (int i = 0; i < 3; i++)
    {
        Point3 kLocal = spShared->GetVertices()[i];
        akWorld[i] = m_pShape->GetWorldRotate() * kLocal + m_pShape->GetWorldTranslate();
    }

    for (int iPass = 0; iPass < 2; iPass++)
    {
        m_pMap->ConformToTerrain(spRoot, k.m_fObjectZ);
        NiGeometryData* pData = m_pShape->GetModelData();
        ASSERT_NE(pData, spShared.Get()) << "the geometry gets data of its own";
        for (int i = 0; i < 3; i++)
        {
            const double dWant = Ground(akWorld[i].x, akWorld[i].y) + afOrig[i] - k.m_fBase;
            EXPECT_NEAR(pData->GetVertices()[i].z, dWant, 1e-3) << k.m_pszName << " pass " << iPass << " vertex " << i;
        }
    }
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(spShared->GetVertices()[i].z, afOrig[i]) << "shared data untouched";
    const auto* pOrig = DynamicCast<NiFloatsExtraData>(m_pShape->GetExtraData(CQSID("orig_z", true)));
    ASSERT_NE(pOrig, nullptr);
    EXPECT_EQ(pOrig->GetSize(), 3u);
}

INSTANTIATE_TEST_SUITE_P(ObjectHeights, MapConform,
                         ::testing::Values(TConformCase{"AtTwelvePointSeven", 12.7f, 12.0f},
                                           TConformCase{"AtMinusThreePointFive", -3.5f, -3.0f},
                                           TConformCase{"AtZero", 0.0f, 0.0f}),
                         [](const ::testing::TestParamInfo<TConformCase>& kInfo) {
                             return std::string(kInfo.param.m_pszName);
                         });
