/*
 * Compares picking through an OBBTree with a plain test of each world triangle, then pins what a
 * record holds and when nothing is recorded. PickTree keeps the vertices and the tree together, a
 * NiPicker collects the records of a PickRay call, and both searches are reduced to sorted
 * distance lists that can be compared. Records stay in the picker until they are cleared and a
 * miss does not lower the hit flag, so a ray that is judged on its own needs both reset first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "engine/scene/collision/NiOBBTree.h"
#include "engine/scene/collision/NiPickRecord.h"
#include "engine/scene/collision/NiPicker.h"
#include "engine/scene/collision/NiRayPick.h"
#include "tests/scene/TestCollisionMeshes.h"
#include "tests/scene/TestCrossBuildHash.h"

namespace
{
// A tree whose world vertices are moved by a transform of our own.
struct PickTree
{
    PickTree(const TestMesh& kMesh, const Transform& kWorld, int iLeafSize)
        : m_kModel(kMesh.m_kVertices), m_kIndices(kMesh.m_kIndices)
    {
        for (const Point3& kP : m_kModel)
            m_kWorld.push_back(kWorld.TransformPoint(kP));
        // The tree gets raw pointers into the vectors, so they are filled before this step and
        // must not grow while the tree is in use. The count is narrowed to uint16_t, which limits
        // a mesh to 65,535 triangles.
        m_pkTree = new OBBTree(uint16_t(m_kIndices.size() / 3), m_kIndices.data(), m_kModel.data(), m_kWorld.data(),
                               iLeafSize);
        // This has to be the transform that moved the vertices, or the boxes and the triangles
        // would stand in different places.
        m_pkTree->SetTransform(kWorld);
    }
    ~PickTree() { delete m_pkTree; }

    // The distances of the picker's records, ascending.
    static std::vector<float> Distances(const NiPicker& kPicker)
    {
        std::vector<float> kDistances;
        for (uint32_t i = 0; i < kPicker.GetResults().GetSize(); i++)
            if (const NiPickRecord* pk = kPicker.GetResults().GetAt(i))
                kDistances.push_back(pk->m_fDistance);
        std::sort(kDistances.begin(), kDistances.end());
        return kDistances;
    }
    // Every world triangle tested: the distances of the hits, ascending.
    std::vector<float> BruteForce(const Point3& kOrigin, const Point3& kDir, bool bFrontOnly) const
    {
        std::vector<float> kDistances;
        // Written as t + 2 < size so that an empty index list ends the loop at once; size - 3
        // would wrap around, as the type is unsigned.
        for (size_t t = 0; t + 2 < m_kIndices.size(); t += 3)
        {
            Point3 kPoint;
            float fT, fU, fV;
            if (IntersectRayTriangle(m_kWorld[m_kIndices[t]], m_kWorld[m_kIndices[t + 1]],
                                     m_kWorld[m_kIndices[t + 2]], kDir, kOrigin, bFrontOnly, kPoint, fT, fU, fV))
                kDistances.push_back(fT);
        }
        std::sort(kDistances.begin(), kDistances.end());
        return kDistances;
    }

    std::vector<Point3> m_kModel, m_kWorld;
    std::vector<uint16_t> m_kIndices;
    OBBTree* m_pkTree;
};

Transform TurnedAndScaled()
{
    Transform k;
    k.MakeIdentity();
    // The axis already has unit length: 0.2304 + 0.36 + 0.4096 = 1.
    k.m_Rotate.MakeRotation(0.7f, Point3(0.48f, 0.6f, 0.64f));
    k.m_Translate = Point3(3, -2, 5);
    k.m_fScale = 1.5f;
    return k;
}

TEST(OBBTreePickRay, FindsTheTrianglesBruteForceFinds)
{
    const Transform kWorld = TurnedAndScaled();
    PickTree kTree(MakeSphereMesh(1.0f, 16, 32), kWorld, 1);
    std::mt19937 kRandom(36);
    std::uniform_real_distribution<float> kUnit(-1.0f, 1.0f);
    auto Unit = [&] { return kUnit(kRandom); };
    CrossBuildHash kHash;
    NiPicker kPicker;
    uint32_t uiHits = 0;
    for (int i = 0; i < 300; i++)
    {
        // Even rays accept both sides of a triangle, odd rays only the front, so both modes get
        // 150 rays.
        const bool bFrontOnly = (i & 1) != 0;
        kPicker.m_bFrontOnly = bFrontOnly;
        const Point3 kOrigin = kWorld.m_Translate + DrawPoint3(Unit) * 4.0f;
        // The scale of 1.5 makes the unit sphere reach 1.5 from its centre, so targets drawn with
        // a factor of 1.6 give near misses as well as hits.
        const Point3 kTarget = kWorld.m_Translate + DrawPoint3(Unit) * 1.6f;
        kHash.Scene(kOrigin);
        kHash.Scene(kTarget);
        const Point3 kDir = kTarget - kOrigin;
        kPicker.ClearResults();
        bool bHit = false;
        EXPECT_EQ(kTree.m_pkTree->PickRay(kOrigin, kDir, kPicker, bHit, nullptr, kTree.m_pkTree->GetStamp()), 0);
        const std::vector<float> kExpected = kTree.BruteForce(kOrigin, kDir, bFrontOnly);
        const std::vector<float> kDistances = PickTree::Distances(kPicker);
        for (const float f : kDistances)
            kHash.Result(f);
        // The floats are compared exactly, so the tree has to reach the same arithmetic as the
        // direct test. Sorting both lists removes the order in which the tree visits its leaves.
        EXPECT_EQ(kDistances, kExpected) << "ray " << i;
        EXPECT_EQ(bHit, !kExpected.empty()) << "ray " << i;
        uiHits += kExpected.empty() ? 0 : 1;
    }
    // Two empty lists are equal too, so enough rays must really hit for the comparison to mean
    // something.
    EXPECT_GT(uiHits, 100u);
    kHash.Write();
}

TEST(OBBTreePickRay, RecordsPointDistanceAndFaceNormal)
{
    Transform kWorld;
    kWorld.MakeIdentity();
    PickTree kTree(MakeCubeMesh(1.0f), kWorld, 1);
    NiPicker kPicker;
    // The ray leaves through z = -1 from behind, so a front-only pick would lose the second
    // record.
    kPicker.m_bFrontOnly = false;
    kPicker.m_bReturnNormal = true;
    bool bHit = false;
    // Through the cube along z at (0.25, 0.5): the faces z = +1 and z = -1.
    kTree.m_pkTree->PickRay(Point3(0.25f, 0.5f, 3), Point3(0, 0, -2), kPicker, bHit, nullptr, kTree.m_pkTree->GetStamp());
    ASSERT_TRUE(bHit);
    ASSERT_EQ(kPicker.GetResults().GetEffectiveSize(), 2u);
    for (uint32_t i = 0; i < kPicker.GetResults().GetSize(); i++)
    {
        const NiPickRecord* pk = kPicker.GetResults().GetAt(i);
        ASSERT_NE(pk, nullptr);
        const float fZ = pk->m_kIntersect.z;
        EXPECT_TRUE(fZ == 1.0f || fZ == -1.0f);
        // The distance is counted in lengths of the direction, which is 2 long here: z = +1 lies
        // at (3 - 1) / 2 = 1 and z = -1 at (3 + 1) / 2 = 2.
        EXPECT_FLOAT_EQ(pk->m_fDistance, (3.0f - fZ) / 2.0f);
        EXPECT_FLOAT_EQ(pk->m_kIntersect.x, 0.25f);
        // Outward faces of the cube mesh: +z on top, -z below.
        EXPECT_FLOAT_EQ(pk->m_kNormal.z, fZ);
        // The last record must be the one in the last slot and no other.
        EXPECT_EQ(kPicker.GetLastRecord() == pk, i + 1 == kPicker.GetResults().GetSize());
    }
    // A miss leaves the flag as it was and adds nothing.
    kTree.m_pkTree->PickRay(Point3(5, 5, 5), Point3(0, 0, 1), kPicker, bHit, nullptr, kTree.m_pkTree->GetStamp());
    EXPECT_TRUE(bHit);
    EXPECT_EQ(kPicker.GetResults().GetEffectiveSize(), 2u);
}

TEST(OBBTreePickRay, AnUnsplitRootAndAnEmptyTreeRecordNothing)
{
    Transform kWorld;
    kWorld.MakeIdentity();
    NiPicker kPicker;
    bool bHit = false;
    // The root box stands for its triangles and is not split: no leaf is
    // reached, so no triangle is recorded.
    PickTree kUnsplit(MakeCubeMesh(1.0f), kWorld, 100);
    EXPECT_EQ(kUnsplit.m_pkTree->PickRay(Point3(0.25f, 0.5f, 3), Point3(0, 0, -1), kPicker, bHit, nullptr, 0), 0);
    EXPECT_FALSE(bHit);
    EXPECT_EQ(kPicker.GetResults().GetEffectiveSize(), 0u);
    // One vertex and no indices give a tree of zero triangles, which PickRay must accept without
    // touching the flag.
    PickTree kEmpty(TestMesh{{Point3(0, 0, 0)}, {}}, kWorld, 1);
    EXPECT_EQ(kEmpty.m_pkTree->PickRay(Point3(0, 0, 3), Point3(0, 0, -1), kPicker, bHit, nullptr, 0), 0);
    EXPECT_FALSE(bHit);
}
} // namespace
