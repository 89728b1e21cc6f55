/*
 * Checks how BuildPartitions splits a triangle list into groups that each use a limited number of
 * bones. The tests write vertices, triangles and weights by hand, turn them into engine objects
 * with the fixture's makers, build, and copy the resulting arrays into vectors to compare them.
 * With a limit of four the partitions come out in a fixed form, where a weight's position names
 * its palette entry; with a limit of eight they carry separate weight bones. Vertex numbers inside
 * a partition are its own, and its vertex map leads back to the geometry.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "engine/scene/NiNode.h"
#include "engine/scene/NiSkinData.h"
#include "engine/scene/NiSkinInstance.h"
#include "engine/scene/NiSkinPartition.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/NiTriShapeData.h"
#include "tests/scene/TestSkinRecords.h"

namespace
{
using BoneWeights = std::vector<std::pair<uint16_t, float>>;

class NiSkinPartitionTest : public NiSceneClassTest
{
protected:
    static NiTriShapeData* MakeData(const std::vector<Point3>& kVertices, const std::vector<uint16_t>& kTriangles)
    {
        // Both arrays come from NiContainerAlloc and are handed to the new data object, not freed
        // here. The index list must hold three entries per triangle, and the 16-bit casts limit
        // how large the input may be.
        Point3* pkVertex = static_cast<Point3*>(NiContainerAlloc(sizeof(Point3) * kVertices.size()));
        std::copy(kVertices.begin(), kVertices.end(), pkVertex);
        uint16_t* pusList = static_cast<uint16_t*>(NiContainerAlloc(sizeof(uint16_t) * kTriangles.size()));
        std::copy(kTriangles.begin(), kTriangles.end(), pusList);
        return new NiTriShapeData((uint16_t)kVertices.size(), pkVertex, nullptr, nullptr, nullptr, 0, 0,
                                  (uint16_t)(kTriangles.size() / 3), pusList);
    }
    // Weights per bone, as (vertex, weight).
    static NiSkinData* MakeSkin(const std::vector<BoneWeights>& kBones)
    {
        // The position in the outer vector is the bone number. Weights are stored as given, so a
        // test may pass totals other than 1 and see them normalised by the build.
        NiSkinData::BoneRecord* pkRecords = NiSkinData::AllocateBones((uint32_t)kBones.size());
        for (size_t b = 0; b < kBones.size(); b++)
        {
            pkRecords[b].m_usWeightCount = (uint16_t)kBones[b].size();
            // One spare entry keeps the request above zero bytes for a bone without weights; the
            // stored count leaves it out.
            pkRecords[b].m_pkVertexWeights = static_cast<NiSkinData::WeightEntry*>(
                NiContainerAlloc(sizeof(NiSkinData::WeightEntry) * (kBones[b].size() + 1)));
            for (size_t i = 0; i < kBones[b].size(); i++)
                pkRecords[b].m_pkVertexWeights[i] = {kBones[b][i].first, kBones[b][i].second};
        }
        return new NiSkinData((uint32_t)kBones.size(), pkRecords, Transform());
    }

    // Includes the padding entries, which m_usPaletteSize counts.
    static std::vector<uint16_t> Palette(const NiSkinPartition::Partition& k)
    {
        return std::vector<uint16_t>(k.m_pusPaletteBones, k.m_pusPaletteBones + k.m_usPaletteSize);
    }
    static std::vector<uint16_t> VertexMap(const NiSkinPartition::Partition& k)
    {
        return std::vector<uint16_t>(k.m_pusGeometryVertex, k.m_pusGeometryVertex + k.m_usVertexCount);
    }
    // Reads a plain triangle list of three indices each, numbered within the partition, so it
    // doesn't suit a partition made of strips.
    static std::vector<uint16_t> Indices(const NiSkinPartition::Partition& k)
    {
        return std::vector<uint16_t>(k.m_pusIndices, k.m_pusIndices + 3 * k.m_usTriangleCount);
    }
    // v is the vertex's number within the partition, not in the geometry. A failed ASSERT leaves
    // only this helper, and the calling test goes on.
    static void ExpectWeights(const NiSkinPartition::Partition& k, uint32_t v, const std::vector<float>& kWeights)
    {
        ASSERT_EQ(k.m_usWeightsPerVertex, kWeights.size());
        for (size_t j = 0; j < kWeights.size(); j++)
            EXPECT_NEAR(k.m_pfVertexWeights[v * k.m_usWeightsPerVertex + j], kWeights[j], 1e-6) << "vertex " << v;
    }
    // Needs a partition with weight bones, as the pointer is null in the fixed form. The values
    // are positions in the palette, not bone numbers.
    static std::vector<uint8_t> WeightBones(const NiSkinPartition::Partition& k, uint32_t v)
    {
        return std::vector<uint8_t>(k.m_pucWeightBone + v * 4, k.m_pucWeightBone + v * 4 + 4);
    }
};

TEST_F(NiSkinPartitionTest, BonesThatFitGiveOnePartitionOfEveryProperTriangle)
{
    // The fixture's partition was written by hand from its weights.
    NiSceneStream kStream;
    ASSERT_TRUE(LoadSceneBytes(kStream, SkinnedSceneFile(V_CURRENT, QuadSkinnedScene())));
    NiTriShape* pkShape = DynamicCast<NiTriShape>(static_cast<NiNode*>(kStream.GetObjectAt(0))->GetAt(0));
    ASSERT_NE(pkShape, nullptr);
    NiSkinInstance* pkSkin = pkShape->GetSkinInstance();
    NiSkinPartitionPtr spBuilt = new NiSkinPartition;
    ASSERT_TRUE(spBuilt->BuildPartitions(*static_cast<NiTriShapeData*>(pkShape->GetModelData()),
                                         *pkSkin->GetSkinData(), 8));
    EXPECT_TRUE(spBuilt->IsEqual(pkSkin->GetSkinPartition()));

    // A triangle with a repeated corner belongs to no partition.
    NiTriShapeDataPtr spData = MakeData({Point3(0, 0, 0), Point3(1, 0, 0), Point3(0, 1, 0), Point3(1, 1, 0)},
                                        {0, 1, 2, 3, 3, 1, 2, 1, 3});
    // Vertex 3 has weight 1 on both bone 0 and bone 2, which the build normalises to 0.5 each.
    NiSkinDataPtr spSkin = MakeSkin({{{0, 1}, {3, 1}}, {{1, 1}}, {{2, 1}, {3, 1}}});
    // Builds into the object that already holds the first result; the checks below expect only the
    // new partition.
    ASSERT_TRUE(spBuilt->BuildPartitions(*spData, *spSkin, 4));
    ASSERT_EQ(spBuilt->GetPartitionCount(), 1u);
    const NiSkinPartition::Partition& kPart = spBuilt->GetPartitions()[0];
    EXPECT_EQ(kPart.m_usTriangleCount, 2u);
    EXPECT_EQ(VertexMap(kPart), (std::vector<uint16_t>{0, 1, 2, 3}));
    EXPECT_EQ(Indices(kPart), (std::vector<uint16_t>{0, 1, 2, 2, 1, 3}));
    EXPECT_EQ(kPart.m_usStripCount, 0u);
    // Three bones and four per partition: the fixed form, padded with bone 0.
    EXPECT_EQ(Palette(kPart), (std::vector<uint16_t>{0, 1, 2, 0}));
    EXPECT_EQ(kPart.m_pucWeightBone, nullptr);
    // Without weight bones, weight j belongs to palette entry j, so the third place is bone 2.
    ExpectWeights(kPart, 0, {1, 0, 0, 0});
    ExpectWeights(kPart, 2, {0, 0, 1, 0});
    ExpectWeights(kPart, 3, {0.5f, 0, 0.5f, 0});
}

TEST_F(NiSkinPartitionTest, AFifthBoneLeavesTheTriangleAndItsTwinsAtTheSamePlace)
{
    // Triangle 0 uses five bones; bone 1 is the lightest. Vertex 3 sits on
    // vertex 0 with the same bone list and loses it too; vertex 4 sits there
    // with a bone more and keeps it.
    NiTriShapeDataPtr spData = MakeData({Point3(0, 0, 0), Point3(1, 0, 0), Point3(0, 1, 0), Point3(0, 0, 0),
                                         Point3(0, 0, 0), Point3(2, 0, 0), Point3(2, 1, 0), Point3(3, 0, 0),
                                         Point3(3, 1, 0)},
                                        {0, 1, 2, 3, 5, 6, 4, 7, 8});
    // Bone 1 reaches triangle 0 only through the 0.2 on vertex 0, while the smallest other weight
    // there is 0.3. Dropping it from vertex 3 too keeps both copies of the corner moving together.
    // Vertex 4 also has bone 2, so its list differs and it stays as it is.
    NiSkinDataPtr spSkin = MakeSkin({
        {{4, 0.5f}, {0, 0.8f}, {2, 0.3f}, {3, 1.6f}, {5, 1}, {6, 1}, {7, 1}, {8, 1}},
        {{4, 0.3f}, {0, 0.2f}, {3, 0.4f}},
        {{1, 0.6f}, {4, 0.2f}},
        {{1, 0.4f}},
        {{2, 0.7f}},
    });
    NiSkinPartitionPtr spPartition = new NiSkinPartition;
    ASSERT_TRUE(spPartition->BuildPartitions(*spData, *spSkin, 4));
    ASSERT_EQ(spPartition->GetPartitionCount(), 2u);

    const NiSkinPartition::Partition& kFirst = spPartition->GetPartitions()[0];
    EXPECT_EQ(Palette(kFirst), (std::vector<uint16_t>{0, 2, 3, 4}));
    EXPECT_EQ(VertexMap(kFirst), (std::vector<uint16_t>{0, 1, 2, 3, 5, 6}));
    // With bone 1 gone, the remaining 0.8 is scaled up to 1. Vertex 3 likewise goes from 1.6 to 1.
    ExpectWeights(kFirst, 0, {1, 0, 0, 0});
    ExpectWeights(kFirst, 1, {0, 0.6f, 0.4f, 0});
    ExpectWeights(kFirst, 2, {0.3f, 0, 0, 0.7f});
    ExpectWeights(kFirst, 3, {1, 0, 0, 0});

    const NiSkinPartition::Partition& kSecond = spPartition->GetPartitions()[1];
    // Bones 0, 1 and 2 can't join the first palette, since bone 1 would be its fifth. The last 0
    // is padding.
    EXPECT_EQ(Palette(kSecond), (std::vector<uint16_t>{0, 1, 2, 0}));
    EXPECT_EQ(VertexMap(kSecond), (std::vector<uint16_t>{4, 7, 8}));
    ExpectWeights(kSecond, 0, {0.5f, 0.3f, 0.2f, 0});
}

TEST_F(NiSkinPartitionTest, AVertexThatWouldLoseItsOnlyBoneFailsTheBuild)
{
    NiTriShapeDataPtr spData = MakeData({Point3(0, 0, 0), Point3(1, 0, 0), Point3(0, 1, 0)}, {0, 1, 2});
    NiSkinPartitionPtr spPartition = new NiSkinPartition;
    NiSkinDataPtr spFits = MakeSkin({{{0, 1}, {2, 1}}, {{1, 1}}});
    ASSERT_TRUE(spPartition->BuildPartitions(*spData, *spFits, 4));
    EXPECT_EQ(spPartition->GetPartitionCount(), 1u);
    // One bone per partition: bone 0 (the first of the lightest) must go,
    // and vertex 0 has no other.
    EXPECT_FALSE(spPartition->BuildPartitions(*spData, *spFits, 1));
    // A failed build also clears the partition left by the successful one, so callers can't go on
    // with the old result.
    EXPECT_EQ(spPartition->GetPartitionCount(), 0u);
    EXPECT_EQ(spPartition->GetPartitions(), nullptr);
    // Weights of vertices the data has not are refused as well.
    NiSkinDataPtr spForeign = MakeSkin({{{0, 1}, {1, 1}, {2, 1}, {3, 1}}});
    EXPECT_FALSE(spPartition->BuildPartitions(*spData, *spForeign, 4));
}

TEST_F(NiSkinPartitionTest, ThePaletteFormKeepsTheFourHeaviestInfluencesHeaviestFirst)
{
    NiTriShapeDataPtr spData = MakeData({Point3(0, 0, 0), Point3(1, 0, 0), Point3(0, 1, 0)}, {0, 1, 2});
    // Vertex 0 on bones 0 to 5 with weights 1 to 6; vertex 1 lighter on
    // bone 1 than on bone 0.
    NiSkinDataPtr spSkin = MakeSkin({{{0, 1}, {1, 0.75f}, {2, 1}}, {{0, 2}, {1, 0.25f}}, {{0, 3}}, {{0, 4}},
                                     {{0, 5}}, {{0, 6}}});
    NiSkinPartitionPtr spPartition = new NiSkinPartition;
    // Six bones fit the limit of eight, so no bone leaves the triangle; the cut to four happens
    // per vertex.
    ASSERT_TRUE(spPartition->BuildPartitions(*spData, *spSkin, 8));
    ASSERT_EQ(spPartition->GetPartitionCount(), 1u);
    const NiSkinPartition::Partition& kPart = spPartition->GetPartitions()[0];
    EXPECT_EQ(Palette(kPart), (std::vector<uint16_t>{0, 1, 2, 3, 4, 5}));
    // The kept weights are divided by their own total, 6 + 5 + 4 + 3 = 18, not by the 21 of all
    // six, so they still add up to 1.
    ExpectWeights(kPart, 0, {6 / 18.0f, 5 / 18.0f, 4 / 18.0f, 3 / 18.0f});
    EXPECT_EQ(WeightBones(kPart, 0), (std::vector<uint8_t>{5, 4, 3, 2}));
    ExpectWeights(kPart, 1, {0.75f, 0.25f, 0, 0});
    // Unused places hold weight 0 and palette entry 0.
    EXPECT_EQ(WeightBones(kPart, 1), (std::vector<uint8_t>{0, 1, 0, 0}));
    ExpectWeights(kPart, 2, {1, 0, 0, 0});
}

TEST_F(NiSkinPartitionTest, BoneSetsMergeByLargestOverlapWithinTheLimit)
{
    // A chain of triangles on bones {0,1}, {1,2}, {2,3}, {3,4}: the first
    // three merge into {0,1,2,3}; {3,4} would make five and stays apart.
    std::vector<Point3> kVertices;
    // Each x differs, so no two vertices share a place and the rule for twins stays out of this
    // test.
    for (int i = 0; i < 12; i++)
        kVertices.push_back(Point3((float)i, (float)(i % 3), 0));
    NiTriShapeDataPtr spData = MakeData(kVertices, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    // The triangles share no vertices; only common bones link them. Triangle 1, for example, has
    // vertex 3 on bone 1 and vertices 4 and 5 on bone 2.
    NiSkinDataPtr spSkin = MakeSkin({{{0, 1}, {1, 1}},
                                     {{2, 1}, {3, 1}},
                                     {{4, 1}, {5, 1}, {6, 1}},
                                     {{7, 1}, {8, 1}, {9, 1}},
                                     {{10, 1}, {11, 1}}});
    NiSkinPartitionPtr spPartition = new NiSkinPartition;
    ASSERT_TRUE(spPartition->BuildPartitions(*spData, *spSkin, 4));
    ASSERT_EQ(spPartition->GetPartitionCount(), 2u);
    const NiSkinPartition::Partition* pkParts = spPartition->GetPartitions();
    EXPECT_EQ(Palette(pkParts[0]), (std::vector<uint16_t>{0, 1, 2, 3}));
    EXPECT_EQ(pkParts[0].m_usTriangleCount, 3u);
    // Both zeros are padding: no vertex here has weight on bone 0.
    EXPECT_EQ(Palette(pkParts[1]), (std::vector<uint16_t>{3, 4, 0, 0}));
    EXPECT_EQ(VertexMap(pkParts[1]), (std::vector<uint16_t>{9, 10, 11}));
    // Number 0 here is geometry vertex 9 on bone 3, the first palette entry; number 2 is vertex 11
    // on bone 4, the second.
    ExpectWeights(pkParts[1], 0, {1, 0, 0, 0});
    ExpectWeights(pkParts[1], 2, {0, 1, 0, 0});
}
} // namespace
