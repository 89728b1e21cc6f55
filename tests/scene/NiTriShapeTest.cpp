/*
 * Tests triangle shapes and their data: loading at several versions, index access, normals, active
 * counts, rejected files and saving. Most tests start from a seeded random mesh, write it as a raw
 * data record, wrap that in a scene file with one shape and load it through a stream. The loaded
 * data is then compared with the mesh it came from, or with normals computed separately from the
 * same triangles. Dynamic data adds active vertex and triangle counts, which limit what the normal
 * calculation and the index layout use.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "engine/scene/NiTriShape.h"
#include "engine/scene/NiTriShapeData.h"
#include "engine/scene/NiTriShapeDynamicData.h"
#include "tests/scene/TestGeometryRecords.h"

namespace
{
// A closed-ish mesh of random triangles whose vertices 0-3 are doubled at
// 20-23 (as seams split vertices), with same-position groups tying each
// pair together.
struct ShapeMesh
{
    std::vector<Point3> kVertices;
    std::vector<uint16_t> kList;
    std::vector<std::vector<uint16_t>> kGroups;

    std::vector<Corners> Triangles() const
    {
        std::vector<Corners> k;
        for (size_t i = 0; i + 2 < kList.size(); i += 3)
            k.push_back({kList[i], kList[i + 1], kList[i + 2]});
        return k;
    }
};

ShapeMesh MakeShapeMesh(uint32_t uiSeed)
{
    ShapeMesh k;
    std::mt19937 kRandom(uiSeed);
    std::uniform_real_distribution<float> kUniform(-5.0f, 5.0f);
    for (int i = 0; i < 20; i++)
        k.kVertices.emplace_back(kUniform(kRandom), kUniform(kRandom), kUniform(kRandom));
    for (int i = 0; i < 4; i++)
        k.kVertices.push_back(k.kVertices[(size_t)i]);
    // Distinct corner sets: a triangle and its reverse would cancel to a
    // rounding residue that unit length blows up.
    std::vector<std::array<uint16_t, 3>> kUsed;
    // 48 indices make 16 triangles, the count passed with this list when the records are written.
    while (k.kList.size() < 48)
    {
        std::array<uint16_t, 3> c = {(uint16_t)(kRandom() % 24), (uint16_t)(kRandom() % 24),
                                     (uint16_t)(kRandom() % 24)};
        std::array<uint16_t, 3> kSorted = c;
        std::sort(kSorted.begin(), kSorted.end());
        // Comparing sorted corners catches every ordering: (3, 7, 9) and (9, 7, 3) both sort to
        // (3, 7, 9), so the second is dropped and another triple is drawn.
        if (kSorted[0] == kSorted[1] || kSorted[1] == kSorted[2] ||
            std::find(kUsed.begin(), kUsed.end(), kSorted) != kUsed.end())
            continue;
        kUsed.push_back(kSorted);
        k.kList.insert(k.kList.end(), c.begin(), c.end());
    }
    k.kGroups.resize(24);
    for (uint16_t i = 0; i < 4; i++)
    {
        // Each group lists the other vertices at the same place, not the vertex itself: group 1
        // holds 21 and group 21 holds 1. Groups 4 to 19 stay empty.
        k.kGroups[i] = {(uint16_t)(20 + i)};
        k.kGroups[20 + i] = {i};
    }
    return k;
}

class NiTriShapeTest : public NiSceneClassTest
{
protected:
    static std::vector<uint8_t> ShapeFile(uint32_t uiVersion, const char* pcDataClass, const NiSceneWriter& kData)
    {
        return GeometryFile(uiVersion, "NiTriShape", pcDataClass, kData);
    }
    static NiTriShapeData* DataOf(NiSceneStream& kStream) { return LoadedDataOf<NiTriShape, NiTriShapeData>(kStream); }
};

TEST_F(NiTriShapeTest, LoadedShapesGiveTheReferenceTrianglesAndNormals)
{
    for (uint32_t uiVersion : {V_CURRENT, NiStreamVersion(10, 0, 1, 16), NiStreamVersion(4, 2, 2, 0),
                               NiStreamVersion(3, 3, 0, 13)})
    {
        SCOPED_TRACE(VersionText(uiVersion));
        // The version doubles as the seed, so each version gets its own mesh and a failure can be
        // repeated.
        const ShapeMesh kMesh = MakeShapeMesh(uiVersion);
        GeometryDataPart kPart;
        kPart.m_kVertices = kMesh.kVertices;
        NiSceneStream kStream;
        ASSERT_TRUE(LoadSceneBytes(kStream, ShapeFile(uiVersion, "NiTriShapeData",
                                                      TriShapeDataBody(uiVersion, kPart, 16, kMesh.kList,
                                                                       kMesh.kGroups))));
        NiTriShape* pkShape = static_cast<NiTriShape*>(kStream.GetObjectAt(0));
        NiTriShapeData* pkData = DataOf(kStream);
        ASSERT_NE(pkData, nullptr);
        const std::vector<Corners> kTriangles = kMesh.Triangles();
        for (uint16_t t = 0; t < kTriangles.size(); t++)
        {
            Corners c{};
            pkData->GetTriangleCorners(t, c[0], c[1], c[2]);
            EXPECT_EQ(c, kTriangles[t]);
            Point3 *p0, *p1, *p2;
            pkShape->GetTriangle(t, p0, p1, p2);
            // GetTriangle hands out pointers into the data's own vertex array, not copies, so
            // writing through them would change the mesh.
            EXPECT_EQ(p2, pkData->GetVertices() + kTriangles[t][2]);
        }
        uint16_t usCount = 0, usIndices = 0;
        const uint16_t *pusLengths = nullptr, *pusList = nullptr;
        // For a triangle list the count is in triangles, there is no lengths array, and the index
        // total is 16 * 3 = 48.
        pkData->GetIndexLayout(usCount, pusLengths, pusList, usIndices);
        EXPECT_EQ(usCount, 16);
        EXPECT_EQ(pusLengths, nullptr);
        EXPECT_EQ(pusList, pkData->GetTriList());
        EXPECT_EQ(usIndices, 48);

        // The group count equals the vertex count, so seams share normals.
        pkShape->CalculateNormals();
        const std::vector<ReferenceVector> kReference = ReferenceNormals(kMesh.kVertices, kTriangles, kMesh.kGroups);
        ExpectNormalsNear(pkData->GetNormals(), kReference);
        // Vertices 2 and 22 share a position but belong to different triangles, so their normals
        // agree only if the groups were used.
        EXPECT_NEAR(pkData->GetNormals()[2].x, pkData->GetNormals()[22].x, 1e-6);
    }
}

TEST_F(NiTriShapeTest, GroupsCountOnlyWhenThereIsOneForEveryVertex)
{
    ShapeMesh kMesh = MakeShapeMesh(5);
    // One group fewer than the 24 vertices. The groups still load and can be read, but the normals
    // must match a reference computed without them.
    kMesh.kGroups.resize(23);
    GeometryDataPart kPart;
    kPart.m_kVertices = kMesh.kVertices;
    NiSceneStream kStream;
    ASSERT_TRUE(LoadSceneBytes(kStream, ShapeFile(V_CURRENT, "NiTriShapeData",
                                                  TriShapeDataBody(V_CURRENT, kPart, 16, kMesh.kList, kMesh.kGroups))));
    NiTriShapeData* pkData = DataOf(kStream);
    EXPECT_EQ(pkData->GetSamePositionGroupCount(), 23);
    EXPECT_EQ(pkData->GetSamePositionGroups()[20].m_usCount, 1);
    EXPECT_EQ(pkData->GetSamePositionGroups()[20].m_pusIndices[0], 0);
    pkData->CalculateNormals();
    ExpectNormalsNear(pkData->GetNormals(), ReferenceNormals(kMesh.kVertices, kMesh.Triangles()));
}

TEST_F(NiTriShapeTest, ADynamicShapeUsesOnlyItsActiveParts)
{
    // Ten vertices, two triangles of which one is active, four active
    // vertices: the first four normals are unit, the rest stay as summed.
    std::vector<Point3> kVertices = {Point3(0, 0, 0), Point3(2, 0, 0), Point3(0, 2, 0), Point3(0, 0, 2)};
    kVertices.resize(10, Point3(1, 1, 1));
    GeometryDataPart kPart;
    kPart.m_kVertices = kVertices;
    NiSceneWriter kBody = TriShapeDataBody(V_CURRENT, kPart, 2, {0, 1, 2, 0, 1, 3});
    // A dynamic record ends with the two active counts, vertices first and then triangles.
    kBody.U16(4);
    kBody.U16(1);
    NiSceneStream kStream;
    ASSERT_TRUE(LoadSceneBytes(kStream, ShapeFile(V_CURRENT, "NiTriShapeDynamicData", kBody)));
    NiTriShapeDynamicData* pkData = DynamicCast<NiTriShapeDynamicData>(DataOf(kStream));
    ASSERT_NE(pkData, nullptr);
    EXPECT_EQ(pkData->GetActiveVertexCount(), 4);
    EXPECT_EQ(pkData->GetActiveTriangleCount(), 1);
    uint16_t usCount = 0, usIndices = 0;
    const uint16_t *pusLengths = nullptr, *pusList = nullptr;
    pkData->GetIndexLayout(usCount, pusLengths, pusList, usIndices);
    EXPECT_EQ(usCount, 1);
    pkData->CalculateNormals();
    // The active triangle (0, 1, 2) lies in the plane z = 0, and its edges (2, 0, 0) and (0, 2, 0)
    // give a normal along +z.
    for (int i = 0; i < 3; i++)
        EXPECT_NEAR(pkData->GetNormals()[i].z, 1.0, 1e-2);
    // Vertex 3 is active, but only the inactive second triangle uses it. Its sum is zero, and
    // making it unit length must leave zero and not divide by it.
    EXPECT_EQ(pkData->GetNormals()[3], Point3::ZERO);

    // Built in code: no bound until the owner sets one, active counts 0.
    Point3* pkPositions = static_cast<Point3*>(NiContainerAlloc(4 * sizeof(Point3)));
    std::copy(kVertices.begin(), kVertices.begin() + 4, pkPositions);
    NiTriShapeDynamicData kBuilt(4, pkPositions, nullptr, nullptr, nullptr, 0, 0, 0, nullptr);
    // kBuilt lives on the stack, so it holds a reference of its own; a matched add and release
    // elsewhere then can't bring the count to zero and delete it.
    kBuilt.IncRefCount();
    EXPECT_EQ(kBuilt.GetVertexCount(), 4);
    EXPECT_EQ(kBuilt.GetBound().m_fRadius, 0.0f);
    EXPECT_EQ(kBuilt.GetActiveVertexCount(), 0);
    // The setter keeps 70 although there are only 4 vertices, so the limit tested for loaded files
    // does not apply here.
    kBuilt.SetActiveVertexCount(70);
    EXPECT_EQ(kBuilt.GetActiveVertexCount(), 70);
}

TEST_F(NiTriShapeTest, BadShapeFilesFailCleanly)
{
    const ShapeMesh kMesh = MakeShapeMesh(6);
    GeometryDataPart kPart;
    kPart.m_kVertices = kMesh.kVertices;
    std::vector<uint16_t> kBadIndex = kMesh.kList;
    // 24 is the first index past the vertices 0 to 23, and it sits in the middle of triangle 13,
    // so the check has to cover the whole list.
    kBadIndex[40] = 24;
    std::vector<std::vector<uint16_t>> kBadGroups = kMesh.kGroups;
    // The valid 7 comes first, so a check of only the first member of a group would miss the 300.
    kBadGroups[3] = {7, 300};
    NiSceneWriter kActiveTooMany = TriShapeDataBody(V_CURRENT, kPart, 16, kMesh.kList);
    kActiveTooMany.U16(25);
    kActiveTooMany.U16(16);
    const std::vector<BadGeometryFile> aCases = {
        {"index past the vertices",
         ShapeFile(V_CURRENT, "NiTriShapeData", TriShapeDataBody(V_CURRENT, kPart, 16, kBadIndex))},
        {"list shorter than its triangles",
         ShapeFile(V_CURRENT, "NiTriShapeData", TriShapeDataBody(V_CURRENT, kPart, 17, kMesh.kList))},
        {"same-position index past the vertices",
         ShapeFile(V_CURRENT, "NiTriShapeData", TriShapeDataBody(V_CURRENT, kPart, 16, kMesh.kList, kBadGroups))},
        {"list longer than the file",
         ShapeFile(V_CURRENT, "NiTriShapeData", TriShapeDataBody(V_CURRENT, kPart, 16, kMesh.kList, {}, 0x7FFFFFFF))},
        {"more active vertices than vertices",
         ShapeFile(V_CURRENT, "NiTriShapeDynamicData", kActiveTooMany)},
        {"shape linked to strips",
         ShapeFile(V_CURRENT, "NiTriStripsData", TriStripsDataBody(V_CURRENT, kPart, {3}, {0, 1, 2}))},
        {"shape that is its own skin",
         [&] {
             NiSceneWriter w(V_CURRENT);
             // The shape is record 0 and its data record 1. The last argument is the skin link,
             // and 0 makes it point back at the shape.
             w.Scene({RawRecord("NiTriShape", GeometryBody(V_CURRENT, AVPart(), 1, 0)),
                      RawRecord("NiTriShapeData", TriShapeDataBody(V_CURRENT, kPart, 16, kMesh.kList))},
                     {0});
             return w.GetBytes();
         }()},
        {"shape linked to a node", ShapeFile(V_CURRENT, "TestShape", [] {
             NiSceneWriter w(V_CURRENT);
             WriteAVPart(w, AVPart());
             WriteBound(w, SphereBound());
             return w;
         }())},
    };
    // The last case needs TestShape to be a known class, so that the load fails over the kind of
    // object linked and not over an unknown name. The files above are plain bytes, so registering
    // after building them is early enough.
    RegisterTestAVClasses();
    ExpectEachFailsCleanly(aCases);
}

TEST_F(NiTriShapeTest, ShapesSaveAndReloadEqual)
{
    const ShapeMesh kMesh = MakeShapeMesh(7);
    GeometryDataPart kPart;
    kPart.m_kVertices = kMesh.kVertices;
    kPart.m_kColors.assign(kMesh.kVertices.size(), ColorA(0.5f, 0.25f, 1.0f, 1.0f));
    // Two texture sets of 24 points each, stored one after the other, so the second set can be
    // read back after the reload.
    kPart.m_kTextures.assign(2 * kMesh.kVertices.size(), Point2(0.5f, -2.0f));
    kPart.m_usLayoutFlags = 2;
    kPart.m_usConsistency = NiGeometryData::CONSISTENCY_STATIC;
    kPart.m_ucKeepFlags = 3;
    NiSceneStream kStream;
    ASSERT_TRUE(LoadSceneBytes(kStream, ShapeFile(V_CURRENT, "NiTriShapeData",
                                                  TriShapeDataBody(V_CURRENT, kPart, 16, kMesh.kList, kMesh.kGroups))));
    // The second save is compared with this first one, so a value changed by a round trip shows up
    // even if IsEqual does not look at it.
    const std::vector<uint8_t> kSaved = SaveSceneBytes(kStream);
    NiSceneStream kAgain;
    ASSERT_TRUE(LoadSceneBytes(kAgain, kSaved));
    EXPECT_TRUE(kAgain.GetObjectAt(0)->IsEqual(kStream.GetObjectAt(0)));
    NiTriShapeData* pkData = DataOf(kAgain);
    EXPECT_EQ(pkData->GetSamePositionGroupCount(), 24);
    EXPECT_EQ(pkData->GetConsistency(), NiGeometryData::CONSISTENCY_STATIC);
    EXPECT_EQ(pkData->GetTextureSet(1)[3], Point2(0.5f, -2.0f));
    EXPECT_EQ(SaveSceneBytes(kAgain), kSaved);
}
} // namespace
