// A skinned mesh packed by partitions for hardware blending and skinned in
// software, on the recording device, against layouts built here.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/renderer/NiD3DPartitionArrays.h"
#include "engine/renderer/NiDX9BufferChunk.h"
#include "engine/renderer/NiDX9FVFPacking.h"
#include "engine/renderer/NiDX9GeometryBufferData.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiSkinData.h"
#include "engine/scene/NiSkinInstance.h"
#include "engine/scene/NiSkinPartition.h"
#include "tests/renderer/VertexTestHost.h"

namespace
{
using Decl = NiD3DStreamDeclaration;
constexpr uint16_t VERTICES = 9;
constexpr uint32_t BONES = 5;

// Clamps to the range 0 to 1 and rounds to the nearest step, so 0.5 becomes 127.5 and then 128.
uint8_t Channel(double d) { return uint8_t(std::lround(d < 0 ? 0 : d > 1 ? 255 : d * 255.0)); }

// Packs alpha into the top byte, then red, green and blue. Vertex 0, with red 0, green 0.5, blue 1
// and alpha 1, gives 0xFF0080FF.
uint32_t Color(const ColorA& c)
{
    return uint32_t(Channel(c.a)) << 24 | uint32_t(Channel(c.r)) << 16 | uint32_t(Channel(c.g)) << 8 | Channel(c.b);
}

// Builds one skinned strip for the tests, which register it with the manager, pack it and compare
// the bytes with a layout assembled by hand. m_kMoves repeats the bone translations, so Skinned
// can work out the expected positions without the engine.
class SkinPackingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A strip of triangles, each vertex on two neighbouring bones.
        std::vector<Point3> kPositions, kNormals;
        std::vector<ColorA> kColors;
        std::vector<Point2> kTextures;
        for (uint16_t v = 0; v < VERTICES; v++)
        {
            kPositions.emplace_back(float(v), float(v % 2), 0.5f * v);
            kNormals.emplace_back(float(v % 3 == 0), float(v % 3 == 1), v % 3 == 2 ? -1.0f : 0.0f);   // unit: skinning keeps them
            // Red, alpha and the texture coordinates change from vertex to vertex, so a vertex
            // packed in the wrong place shows up in the bytes.
            kColors.emplace_back(v / 8.0f, 0.5f, 1.0f, 1.0f - v / 16.0f);
            kTextures.emplace_back(0.125f * v, 1.0f - 0.125f * v);
        }
        std::vector<uint16_t> kTriangles;
        for (uint16_t t = 0; t + 2 < VERTICES; t++)
            kTriangles.insert(kTriangles.end(), {t, uint16_t(t + 1), uint16_t(t + 2)});
        m_spData = new NiTriShapeData(VERTICES, TestEngineArray(kPositions), TestEngineArray(kNormals),
                                      TestEngineArray(kColors), TestEngineArray(kTextures), 1, 0,
                                      uint16_t(kTriangles.size() / 3), TestEngineArray(kTriangles));

        NiSkinData::BoneRecord* pkRecords = NiSkinData::AllocateBones(BONES);
        std::vector<std::vector<NiSkinData::WeightEntry>> kWeights(BONES);
        for (uint16_t v = 0; v < VERTICES; v++)
        {
            // The bones wrap round: vertex 4 puts 0.75 on bone 4 and 0.25 on bone 0. The weights
            // of a vertex add up to 1, which Skinned relies on when it adds the moves to the
            // unmoved position.
            kWeights[v % BONES].push_back({v, 0.75f});
            kWeights[(v + 1) % BONES].push_back({v, 0.25f});
        }
        for (uint32_t b = 0; b < BONES; b++)
        {
            pkRecords[b].m_usWeightCount = uint16_t(kWeights[b].size());
            pkRecords[b].m_pkVertexWeights = TestEngineArray(kWeights[b]);
        }
        NiSkinDataPtr spSkinData = new NiSkinData(BONES, pkRecords, Transform());

        // Bones that only move: the skinned position is v + sum w_b T_b.
        m_spRoot = new NiNode;
        std::vector<NiAVObject*> kBones;
        for (uint32_t b = 0; b < BONES; b++)
        {
            NiNode* pkBone = new NiNode;
            pkBone->SetTranslate(Point3(4.0f * b, -8.0f * b, 16.0f));
            m_spRoot->AttachChild(pkBone);
            kBones.push_back(pkBone);
            // Must equal the translation given to the bone above. The root stays at the identity,
            // so this is also the bone's movement relative to the root.
            m_kMoves.push_back(Point3(4.0f * b, -8.0f * b, 16.0f));
        }
        m_spRoot->Update(0.0f);
        m_spSkin = new NiSkinInstance(spSkinData, m_spRoot, kBones.data());
        m_spPartition = new NiSkinPartition;
        ASSERT_TRUE(m_spPartition->BuildPartitions(*m_spData, *spSkinData, 3));
        m_spSkin->SetSkinPartition(m_spPartition);
        ASSERT_GE(m_spPartition->GetPartitionCount(), 2u);
    }
    void TearDown() override
    {
        // A test may leave the geometry added or have removed it already, so both forms of the
        // call are made and their results ignored.
        m_kHost.Manager().RemoveGeometry(m_spData, m_spSkin);
        m_kHost.Manager().RemoveGeometry(m_spData, nullptr);
    }

    Point3 Skinned(uint16_t v) const
    {
        // Vertex 4 lies at (4, 0, 2). Bone 4 moves it by 0.75 * (16, -32, 16) and bone 0 by 0.25 *
        // (0, 0, 16), which gives (16, -24, 18).
        Point3 k = m_spData->GetVertices()[v];
        const Point3 &a = m_kMoves[v % BONES], &b = m_kMoves[(v + 1) % BONES];
        return Point3(k.x + 0.75f * a.x + 0.25f * b.x, k.y + 0.75f * a.y + 0.25f * b.y,
                      k.z + 0.75f * a.z + 0.25f * b.z);
    }
    std::vector<uint8_t> Bytes(const NiDX9BufferChunk* pkChunk)
    {
        // Reads the chunk over its full size, so surplus bytes fail the comparison as surely as
        // wrong ones.
        return BufferBytes(pkChunk->m_pkBuffer, pkChunk->m_uiOffset, pkChunk->m_uiSize);
    }

    VertexTestHost m_kHost;
    NiTriShapeDataPtr m_spData;
    NiNodePtr m_spRoot;
    NiSkinInstancePtr m_spSkin;
    NiSkinPartitionPtr m_spPartition;
    std::vector<Point3> m_kMoves;
};

TEST_F(SkinPackingTest, PartitionsPackTheirVerticesWithBlendWeightsForFixedFunctionBlending)
{
    auto* pkGroup = static_cast<NiDX9BufferGroup*>(m_kHost.Manager().CreateGroup(0, 0));
    ASSERT_TRUE(m_kHost.Manager().AddGeometry(pkGroup, m_spData, m_spSkin, 0, true));
    // Added by partitions, the geometry has its records on the partition entries, and the data
    // itself gets none. That is also why the group is held once for each partition below.
    EXPECT_EQ(m_spData->GetRendererData(), nullptr);
    EXPECT_FALSE(m_kHost.Manager().AddGeometry(pkGroup, m_spData, m_spSkin, 0, true));
    EXPECT_EQ(pkGroup->GetRefCount(), m_spPartition->GetPartitionCount());
    for (uint32_t p = 0; p < m_spPartition->GetPartitionCount(); p++)
    {
        const NiSkinPartition::Partition& kPart = m_spPartition->GetPartitions()[p];
        const NiD3DPartitionArrays kArrays = NiD3DPartitionArrays::From(kPart);
        ASSERT_NE(kArrays.m_pkRecord, nullptr);
        NiDX9BufferChunk* pkChunk =
            NiDX9FVFPacking::PackPartitionFVF(m_kHost.Cache(), 8, *m_spData, kArrays, 0xFFF, nullptr, nullptr);
        ASSERT_NE(pkChunk, nullptr);
        EXPECT_EQ(kArrays.m_pkRecord->m_uiFVF, uint32_t(GpuFVF::XYZB3 | GpuFVF::NORMAL | GpuFVF::DIFFUSE | GpuFVF::TEX1));
        const uint32_t B = kPart.m_usWeightsPerVertex;
        // Direct3D derives the last blend weight as 1 minus the others, so with two or four
        // weights the last isn't written. One or three weights are written in full. Slots up to
        // the third are filled with 0, as XYZB3 has room for three floats in every vertex.
        const uint32_t uiWritten = B == 1 || B == 3 ? B : B - 1;
        std::vector<uint8_t> kExpected;
        for (uint32_t i = 0; i < kPart.m_usVertexCount; i++)
        {
            const uint16_t v = kPart.m_pusGeometryVertex[i];
            // The position goes in unskinned, looked up through the partition's vertex map; the
            // weights after it are indexed by the partition's own vertex number.
            AppendBytes(kExpected, m_spData->GetVertices()[v]);
            for (uint32_t w = 0; w < 3; w++)
                AppendBytes(kExpected, w < uiWritten ? kPart.m_pfVertexWeights[i * B + w] : 0.0f);
            AppendBytes(kExpected, m_spData->GetNormals()[v]);
            AppendBytes(kExpected, Color(m_spData->GetColors()[v]));
            AppendBytes(kExpected, m_spData->GetTextures()[v]);
        }
        EXPECT_EQ(Bytes(pkChunk), kExpected) << "partition " << p;
    }
    // Removing the geometry must undo the whole of AddGeometry: the group loses all its references
    // and the partition entry no longer points to a record.
    EXPECT_TRUE(m_kHost.Manager().RemoveGeometry(m_spData, m_spSkin));
    EXPECT_EQ(pkGroup->GetRefCount(), 0u);
    EXPECT_EQ(m_spPartition->GetPartitions()[0].m_pkRendererData, nullptr);
}

TEST_F(SkinPackingTest, APartitionPacksThroughADeclarationWithItsOwnBlendData)
{
    auto* pkGroup = static_cast<NiDX9BufferGroup*>(m_kHost.Manager().CreateGroup(1, 0));
    ASSERT_TRUE(m_kHost.Manager().AddGeometry(pkGroup, m_spData, m_spSkin, 0, true));
    NiDX9StreamDeclarationPtr spDecl = NiDX9StreamDeclaration::Create(&m_kHost, 5, 1);
    spDecl->SetEntryForParameter(0, 0, Decl::PARAM_POSITION, GpuDeclType::FLOAT3, 0);
    spDecl->SetEntryForParameter(1, 1, Decl::PARAM_BLENDWEIGHT, GpuDeclType::UBYTE4N, 0);
    spDecl->SetEntryForParameter(2, 2, Decl::PARAM_BLENDINDICES, GpuDeclType::UBYTE4, 0);
    spDecl->SetEntryForParameter(3, 3, Decl::PARAM_NORMAL, GpuDeclType::FLOAT3, 0);
    spDecl->SetEntryForParameter(4, 4, Decl::PARAM_TEXCOORD0, GpuDeclType::FLOAT2, 0);
    // Position 12, weights 4, bone indices 4, normal 12 and texture coordinates 8 bytes make 40.
    ASSERT_EQ(spDecl->GetStreamStride(0), 40u);
    for (uint32_t p = 0; p < m_spPartition->GetPartitionCount(); p++)
    {
        const NiSkinPartition::Partition& kPart = m_spPartition->GetPartitions()[p];
        // The loop below steps through weights and bone indices by 4 * i, which is right only for
        // four weights per vertex.
        ASSERT_EQ(kPart.m_usWeightsPerVertex, 4u);
        const NiD3DPartitionArrays kArrays = NiD3DPartitionArrays::From(kPart);
        NiDX9BufferChunk* pkChunk = spDecl->PackStream(*m_spData, m_spSkin, &kArrays, nullptr, 0, nullptr, 0, nullptr);
        ASSERT_NE(pkChunk, nullptr);
        std::vector<uint8_t> kExpected;
        for (uint32_t i = 0; i < kPart.m_usVertexCount; i++)
        {
            const uint16_t v = kPart.m_pusGeometryVertex[i];
            AppendBytes(kExpected, m_spData->GetVertices()[v]);   // not skinned: the hardware blends
            // Four weights are read as three with a 16-byte stride.
            const float* w = &kPart.m_pfVertexWeights[4 * i];
            // The fourth byte is worked out from the first three, not read from the array. Weights
            // 0.75, 0.25 and 0 become 191, 64 and 0, and the remainder gives 0.
            const uint8_t aucWeights[4] = {Channel(w[0]), Channel(w[1]), Channel(w[2]),
                                           Channel(1.0 - w[0] - w[1] - w[2])};
            AppendBytes(kExpected, aucWeights);
            // Stays at zeros when the partition has no bone index array.
            uint8_t aucBones[4] = {};
            for (uint32_t b = 0; kPart.m_pucWeightBone && b < 4; b++)
                aucBones[b] = kPart.m_pucWeightBone[4 * i + b];
            AppendBytes(kExpected, aucBones);
            AppendBytes(kExpected, m_spData->GetNormals()[v]);
            AppendBytes(kExpected, m_spData->GetTextures()[v]);
        }
        EXPECT_EQ(Bytes(pkChunk), kExpected) << "partition " << p;
    }
}

TEST_F(SkinPackingTest, WithoutPartitionsTheSkinIsAppliedInSoftware)
{
    auto* pkGroup = static_cast<NiDX9BufferGroup*>(m_kHost.Manager().CreateGroup(1, 0));
    ASSERT_TRUE(m_kHost.Manager().AddGeometry(pkGroup, m_spData, m_spSkin, 0, false));
    NiDX9BufferChunk* pkChunk =
        NiDX9FVFPacking::PackGeometryFVF(m_kHost.Cache(), 8, *m_spData, m_spSkin, 0xFFF, nullptr, nullptr);
    ASSERT_NE(pkChunk, nullptr);
    std::vector<uint8_t> kExpected;
    // Without partitions there is no vertex map, so the vertices follow in the order of the data.
    for (uint16_t v = 0; v < VERTICES; v++)
    {
        AppendBytes(kExpected, Skinned(v));
        AppendBytes(kExpected, m_spData->GetNormals()[v]);   // bones that only move keep the normals
        AppendBytes(kExpected, Color(m_spData->GetColors()[v]));
        AppendBytes(kExpected, m_spData->GetTextures()[v]);
    }
    EXPECT_EQ(Bytes(pkChunk), kExpected);

    // A declaration skins float entries and converts the rest unskinned.
    NiDX9StreamDeclarationPtr spDecl = NiDX9StreamDeclaration::Create(&m_kHost, 3, 1);
    spDecl->SetEntryForParameter(0, 0, Decl::PARAM_NORMAL, GpuDeclType::SHORT4, 0);
    spDecl->SetEntryForParameter(1, 1, Decl::PARAM_POSITION, GpuDeclType::FLOAT3, 0);
    spDecl->SetEntryForParameter(2, 2, Decl::PARAM_COLOR, GpuDeclType::COLOR, 0);
    // The null in place of the partition arrays is what asks for software skinning; with arrays,
    // as in the test above, the positions stay unskinned.
    pkChunk = spDecl->PackStream(*m_spData, m_spSkin, nullptr, nullptr, 0xFFF, nullptr, 0, nullptr);
    ASSERT_NE(pkChunk, nullptr);
    kExpected.clear();
    for (uint16_t v = 0; v < VERTICES; v++)
    {
        const Point3& n = m_spData->GetNormals()[v];
        // The normals consist of 0, 1 and -1, so the conversion to integers loses nothing. The
        // fourth component, which a normal doesn't have, is filled with 0. The normal comes first
        // here because it is entry 0 of the declaration.
        const int16_t asNormal[4] = {int16_t(n.x), int16_t(n.y), int16_t(n.z), 0};
        AppendBytes(kExpected, asNormal);
        AppendBytes(kExpected, Skinned(v));
        AppendBytes(kExpected, Color(m_spData->GetColors()[v]));
    }
    EXPECT_EQ(Bytes(pkChunk), kExpected);
}
}
