/*
 * Checks the packers that turn geometry data, skin partitions and screen-space arrays into
 * interleaved fixed-function vertices for Direct3D 9. The expected bytes are built one field at a
 * time by BruteForceVertices and ExpectedColor, then compared with what a chunk's buffer, or
 * memory supplied by the test, holds after packing. Packing needs a renderer record to take the
 * FVF, stride and chunk: FVFPackingTest gets one by attaching data to a buffer group, while tests
 * that pack into their own memory supply a local one. The later tests pass an earlier chunk back
 * in, to show when it is updated in part, rewritten whole or replaced.
 */
#include "engine/renderer/NiDX9FVFPacking.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>

#include "engine/renderer/NiD3DPartitionArrays.h"
#include "engine/renderer/NiDX9BufferChunk.h"
#include "engine/renderer/NiDX9GeometryBufferData.h"
#include "tests/renderer/VertexTestHost.h"

namespace
{
using namespace NiDX9FVFPacking;

// Packs the channels as 0xAARRGGBB, whatever their order in ColorA. A channel of 0.5 gives 127.5,
// which rounds to 128 (0x80).
uint32_t ExpectedColor(const ColorA& kC)
{
    // The exact product, half away from zero, held in 0-255; NaN as 0.
    auto Byte = [](float f) {
        // A float has 24 significant bits and 255 has 8, so the product is exact in a double and
        // only std::round decides the edges. The same product in float could already have been
        // rounded to the wrong side of a half.
        const double d = std::isnan(f) ? 0.0 : std::round(double(f) * 255.0);
        // The clamp comes before the conversion because casting an infinite or out-of-range double
        // to uint32_t is undefined.
        return uint32_t(d < 0 ? 0 : d > 255 ? 255 : d);
    };
    return Byte(kC.a) << 24 | Byte(kC.r) << 16 | Byte(kC.g) << 8 | Byte(kC.b);
}

// The vertex bytes the fixed-function layout must hold, built field by field.
std::vector<uint8_t> BruteForceVertices(const NiGeometryData& kData, uint32_t uiSlots, const uint16_t* pusMap,
                                        uint32_t uiVertices, const float* pfWeights, uint32_t uiBones)
{
    std::vector<uint8_t> kOut;
    for (uint32_t i = 0; i < uiVertices; i++)
    {
        // With a map, i counts the partition's vertices and v is the mesh vertex it stands for.
        // Positions, normals, colours and texture sets are read at v.
        const uint32_t v = pusMap ? pusMap[i] : i;
        AppendBytes(kOut, kData.GetVertices()[v]);
        if (uiBones)
        {
            // One or three bones write all their weights, while two or four leave out the last: 1,
            // 2, 3 and 4 bones give 1, 1, 3 and 3 weights. Three floats are laid down in each
            // case, so the stride does not depend on the bone count.
            const uint32_t uiWritten = uiBones == 1 || uiBones == 3 ? uiBones : uiBones - 1;
            // Weights are stored per partition vertex, uiBones to a vertex, so they are indexed by
            // i and not by the mapped v.
            for (uint32_t w = 0; w < 3; w++)
                AppendBytes(kOut, w < uiWritten ? pfWeights[i * uiBones + w] : 0.0f);
        }
        if (kData.GetNormals())
            AppendBytes(kOut, kData.GetNormals()[v]);
        if (kData.GetColors())
            AppendBytes(kOut, ExpectedColor(kData.GetColors()[v]));
        for (uint32_t s = 0; s < uiSlots; s++)
            AppendBytes(kOut, s < kData.GetTextureSets() ? kData.GetTextureSet(uint16_t(s))[v] : Point2());
    }
    return kOut;
}

// One row of the layout table: the mesh's contents and the limits passed in, then the expected
// results. An offset of 0 means the field is absent, which is unambiguous because the position
// takes the first 12 bytes.
struct LayoutCase
{
    bool bNormals, bColors;
    uint16_t usSets;
    uint32_t uiStages, uiBones;
    uint32_t uiFVF, uiStride, uiNormal, uiColor, uiTexture, uiSlots;
};

TEST(NiDX9FVFLayout, FieldsFollowThePositionInFixedOrder)
{
    // The slot count is the number of sets, taken as at least one, limited by the stages and by
    // eight; zero stages give no slots. The stride is 12 for the position, plus 12 for weights, 12
    // for normals, 4 for colours and 8 for each slot. The row with nine sets and sixteen stages
    // gives 12 + 12 + 4 + 8 * 8 = 92.
    const LayoutCase akCases[] = {
        {false, false, 1, 8, 0, 0x102, 20, 0, 0, 12, 1},             // TEX1, stride 20
        {true, true, 2, 1, 0, 0x152, 36, 12, 24, 28, 1},             // two sets, one stage
        {false, false, 0, 8, 0, 0x102, 20, 0, 0, 12, 1},             // no set still has a slot
        {true, false, 3, 0, 0, 0x012, 24, 12, 0, 0, 0},              // no stages: no texture part
        {true, true, 9, 16, 0, 0x852, 92, 12, 24, 28, 8},            // at most eight sets
        {true, false, 1, 8, 4, 0x11A, 44, 24, 0, 36, 1},             // blend weights after the position
        {false, true, 2, 4, 1, 0x24A, 44, 0, 24, 28, 2},
    };
    for (const LayoutCase& k : akCases)
    {
        NiGeometryDataPtr spData = MakeTestData(3, k.bNormals, k.bColors, k.usSets);
        const Layout kLayout = ComputeFVFLayout(*spData, k.uiBones, k.uiStages);
        EXPECT_EQ(kLayout.m_uiFVF, k.uiFVF) << k.uiStride;
        EXPECT_EQ(kLayout.m_uiStride, k.uiStride);
        // Weights follow the 12-byte position directly, for one bone as well as for four.
        EXPECT_EQ(kLayout.m_uiWeightOffset, k.uiBones ? 12u : 0u);
        EXPECT_EQ(kLayout.m_uiNormalOffset, k.uiNormal);
        EXPECT_EQ(kLayout.m_uiColorOffset, k.uiColor);
        EXPECT_EQ(kLayout.m_uiTextureOffset, k.uiTexture);
        EXPECT_EQ(kLayout.m_uiTextureSets, k.uiSlots);
    }
}

// Supplies a device host and attaches geometry to its buffer groups. A test pushes the data it
// attaches into m_kData, so that TearDown can take it out of the manager again.
class FVFPackingTest : public ::testing::Test
{
protected:
    NiGeometryData* Attached(NiGeometryData* pkData, uint32_t uiKind = NiD3DBufferGroupManager::GROUP_OBJECT)
    {
        // EXPECT_TRUE rather than ASSERT_TRUE, since a fatal assertion returns without a value and
        // cannot be used in a function that returns one.
        EXPECT_TRUE(m_kHost.Manager().AddGeometry(m_kHost.Manager().CreateGroup(uiKind, 0), pkData));
        return pkData;
    }
    // The data must already have been through Attached, since the result of GetRendererData is
    // dereferenced unchecked.
    static NiDX9GeometryBufferData& Record(NiGeometryData& kData)
    {
        return *static_cast<NiDX9GeometryBufferData*>(kData.GetRendererData());
    }
    // Reads just the chunk's own range, since a chunk may begin at an offset inside its buffer.
    std::vector<uint8_t> ChunkBytes(const NiDX9BufferChunk* pkChunk)
    {
        return BufferBytes(pkChunk->m_pkBuffer, pkChunk->m_uiOffset, pkChunk->m_uiSize);
    }
    // Runs while both the host and the data are still alive. Leaving this to the destructors would
    // release the data first, as m_kData is declared after m_kHost.
    void TearDown() override
    {
        for (NiGeometryData* pkData : m_kData)
            m_kHost.Manager().RemoveGeometry(pkData);
    }

    VertexTestHost m_kHost;
    std::vector<NiGeometryDataPtr> m_kData;
};

TEST_F(FVFPackingTest, AnUnskinnedMeshPacksIntoItsBruteForceLayout)
{
    NiGeometryData* pkData = Attached(MakeTestData(20, true, true, 3));
    m_kData.push_back(pkData);
    // The mesh has three texture sets but only two stages are allowed, so two are packed: 12 + 12
    // + 4 + 2 * 8 = 44 bytes per vertex.
    NiDX9BufferChunk* pkChunk = PackGeometryFVF(m_kHost.Cache(), 2, *pkData, nullptr, FIELD_POSITIONS, nullptr, nullptr);
    ASSERT_NE(pkChunk, nullptr);
    NiDX9GeometryBufferData& kRecord = Record(*pkData);
    EXPECT_EQ(kRecord.m_uiFVF, 0x252u);
    EXPECT_EQ(kRecord.m_puiStrides[0], 44u);
    EXPECT_EQ(kRecord.GetStreamMark(0), 1u);
    EXPECT_EQ(kRecord.m_ppkChunks[0], pkChunk);
    EXPECT_EQ(pkChunk->m_uiSize, 20u * 44u);
    // A new chunk is written whole, whatever fields were asked for.
    EXPECT_EQ(ChunkBytes(pkChunk), BruteForceVertices(*pkData, 2, nullptr, 20, nullptr, 0));
    // A depth of zero shows that the packer released each lock it took.
    EXPECT_EQ(m_kHost.Cache().GetLockDepth(), 0u);
}

TEST_F(FVFPackingTest, WholeVerticesOfEveryCountPackIntoTheirBruteForceLayoutAndNoFurther)
{
    // Layouts whose every byte the packer writes (positions, then normals
    // and colours or not, then one texture set), at counts below, at and
    // past the groups of four and eight, with colour channels at the
    // rounding edges and at random. The bytes past the last vertex stay.
    std::mt19937 kRandom(36);
    std::uniform_real_distribution<float> kChannel(-0.25f, 1.25f);
    std::uniform_int_distribution<int> kGrid(0, 254), kStep(-1, 1);
    // Products on a half of the grid (k + 0.5 for every k), next to one,
    // and, at a few vertices, values no colour should hold.
    auto NearHalf = [&] {
        const float f = float((kGrid(kRandom) + 0.5) / 255.0);
        // Adding -1, 0 or 1 to the bit pattern moves to the neighbouring float. The smallest
        // input, 0.5 / 255, is well above zero, so the step cannot cross the sign.
        return std::bit_cast<float>(std::bit_cast<uint32_t>(f) + kStep(kRandom));
    };
    const float afEdges[] = {0.5f, 0.0f, 1.0f, -0.0f, -1.0f, 2.0f, std::nanf(""), INFINITY, -INFINITY, 3e38f, 1e-45f};
    for (bool bNormals : {false, true})
        for (bool bColors : {false, true})
            for (uint16_t usVertices : {1, 2, 3, 4, 5, 8, 9, 10, 16, 17, 33, 100})
            {
                NiGeometryDataPtr spData = MakeTestData(usVertices, bNormals, bColors, 1);
                for (uint32_t i = 0; bColors && i < usVertices; i++)
                {
                    // The four channels are written through r, so ColorA has to keep its four
                    // floats side by side.
                    float* pf = &spData->GetColors()[i].r;
                    // Vertices 7, 30, 53 and so on take edge values, other even ones take values
                    // near a half, and other odd ones random values partly outside 0-1. Vertex 7
                    // gets entries 7 to 10: INFINITY, -INFINITY, 3e38 and 1e-45.
                    for (uint32_t c = 0; c < 4; c++)
                        pf[c] = i % 23 == 7 ? afEdges[(i + c) % std::size(afEdges)]
                                : i % 2 == 0 ? NearHalf()
                                             : kChannel(kRandom);
                }
                NiDX9GeometryBufferData kRecord;
                spData->SetRendererData(&kRecord);
                // 20 is the 12-byte position plus 8 for the single texture set.
                const uint32_t uiStride = 20 + (bNormals ? 12 : 0) + (bColors ? 4 : 0);
                // 64 guard bytes follow the last vertex. A packer that writes in groups and runs
                // past the end would change their 0xAB.
                std::vector<uint8_t> kDest(size_t(usVertices) * uiStride + 64, 0xAB);
                NiDX9BufferChunk kChunk;
                // Given a chunk and a destination, the packer fills the destination and hands the
                // same chunk back.
                EXPECT_EQ(PackGeometryFVF(m_kHost.Cache(), 8, *spData, nullptr, FIELD_ALL, &kChunk, kDest.data()),
                          &kChunk);
                EXPECT_EQ(kRecord.m_puiStrides[0], uiStride);
                const std::vector<uint8_t> kTail(kDest.end() - 64, kDest.end());
                kDest.resize(kDest.size() - 64);
                EXPECT_EQ(kDest, BruteForceVertices(*spData, 1, nullptr, usVertices, nullptr, 0))
                    << bNormals << bColors << " " << usVertices;
                EXPECT_EQ(kTail, std::vector<uint8_t>(64, 0xAB)) << usVertices;
                // kRecord is destroyed before spData, so the data must let go of it first or be
                // left with a dangling pointer.
                spData->SetRendererData(nullptr);
            }
}

TEST_F(FVFPackingTest, AReusedChunkGetsOnlyTheAskedFieldsAndAForeignFormatIsRewrittenWhole)
{
    NiGeometryData* pkData = Attached(MakeTestData(6, true, true, 1));
    m_kData.push_back(pkData);
    NiDX9BufferChunk* pkChunk = PackGeometryFVF(m_kHost.Cache(), 4, *pkData, nullptr, FIELD_ALL, nullptr, nullptr);
    ASSERT_NE(pkChunk, nullptr);
    const std::vector<uint8_t> kBefore = BruteForceVertices(*pkData, 1, nullptr, 6, nullptr, 0);
    pkData->GetVertices()[2] = Point3(-7.0f, -8.0f, -9.0f);
    // The colour changes too but is not asked for, so kExpected keeps the old one. In the buffer
    // it sits at 2 * 36 + 24 = byte 96.
    pkData->GetColors()[2] = ColorA(1.0f, 1.0f, 1.0f, 1.0f);
    EXPECT_EQ(PackGeometryFVF(m_kHost.Cache(), 4, *pkData, nullptr, FIELD_POSITIONS, pkChunk, nullptr), pkChunk);
    std::vector<uint8_t> kExpected = kBefore;
    memcpy(&kExpected[2 * 36], &pkData->GetVertices()[2], 12);   // stride 12 + 12 + 4 + 8
    EXPECT_EQ(ChunkBytes(pkChunk), kExpected);

    // Data that lose their normals no longer match the buffer's FVF.
    NiDX9BufferChunk kForeign = *pkChunk;
    NiGeometryDataPtr spOther = Attached(MakeTestData(6, false, true, 1));
    m_kData.push_back(spOther);
    NiDX9BufferChunk* pkNew = PackGeometryFVF(m_kHost.Cache(), 4, *spOther, nullptr, FIELD_POSITIONS, &kForeign, nullptr);
    ASSERT_NE(pkNew, nullptr);
    EXPECT_NE(pkNew, &kForeign);
    EXPECT_EQ(ChunkBytes(pkNew), BruteForceVertices(*spOther, 1, nullptr, 6, nullptr, 0));
}

TEST_F(FVFPackingTest, VolatileDataNeverReuseAChunk)
{
    NiGeometryData* pkData = Attached(MakeTestData(4, false, false, 0), NiD3DBufferGroupManager::GROUP_DYNAMIC);
    m_kData.push_back(pkData);
    NiDX9BufferChunk* pkFirst = PackGeometryFVF(m_kHost.Cache(), 1, *pkData, nullptr, FIELD_ALL, nullptr, nullptr);
    ASSERT_NE(pkFirst, nullptr);
    EXPECT_EQ(pkFirst->m_uiOffset, 0u);
    // No field is asked for and a chunk is offered, yet a dynamic group still gets a new chunk
    // with new vertices.
    NiDX9BufferChunk* pkSecond = PackGeometryFVF(m_kHost.Cache(), 1, *pkData, nullptr, 0, pkFirst, nullptr);
    ASSERT_NE(pkSecond, nullptr);
    EXPECT_EQ(pkSecond->m_uiOffset, 80u);   // appended: four vertices of stride 20
    EXPECT_EQ(pkSecond->m_uiLockFlags, uint32_t(GpuLock::NOOVERWRITE));
    // The base index counts vertices, not bytes: offset 80 over stride 20 is 4.
    EXPECT_EQ(Record(*pkData).m_uiBaseVertexIndex, 4u);
}

TEST_F(FVFPackingTest, ZeroVerticesAFailedAllocationOrAFailedUnlockGiveNull)
{
    NiGeometryData* pkEmpty = Attached(MakeTestData(0, false, false, 0), NiD3DBufferGroupManager::GROUP_SHARED);
    m_kData.push_back(pkEmpty);
    EXPECT_EQ(PackGeometryFVF(m_kHost.Cache(), 1, *pkEmpty, nullptr, FIELD_ALL, nullptr, nullptr), nullptr);
    NiGeometryData* pkData = Attached(MakeTestData(4, false, false, 1), NiD3DBufferGroupManager::GROUP_SHARED);
    m_kData.push_back(pkData);
    m_kHost.Log().FailCall("CreateVertexBuffer", GpuErr::OUTOFVIDEOMEMORY);
    EXPECT_EQ(PackGeometryFVF(m_kHost.Cache(), 1, *pkData, nullptr, FIELD_ALL, nullptr, nullptr), nullptr);
    EXPECT_EQ(Record(*pkData).m_uiFVF, 0x102u);   // the layout stays
    m_kHost.Log().FailCall("Unlock", GpuErr::INVALIDCALL);
    EXPECT_EQ(PackGeometryFVF(m_kHost.Cache(), 1, *pkData, nullptr, FIELD_ALL, nullptr, nullptr), nullptr);
    // The lock count must return to zero even when Unlock reports an error.
    EXPECT_EQ(m_kHost.Cache().GetLockDepth(), 0u);
    // This data was never attached to a group, so it has no record to pack into and the result is
    // null.
    NiGeometryDataPtr spLoose = MakeTestData(4, false, false, 1);
    EXPECT_EQ(PackGeometryFVF(m_kHost.Cache(), 1, *spLoose, nullptr, FIELD_ALL, nullptr, nullptr), nullptr);
}

TEST_F(FVFPackingTest, PartitionsWriteBMinusOneWeightsAndTheLastOnlyForOneOrThreeBones)
{
    NiGeometryDataPtr spData = MakeTestData(10, true, false, 1);
    // The map is out of order and names vertex 4 twice, so a packer that ignored it or assumed
    // unique entries would give other bytes.
    const uint16_t ausMap[4] = {9, 0, 4, 4};
    for (uint32_t uiBones = 1; uiBones <= 4; uiBones++)
    {
        std::vector<float> kWeights;
        // The weights are distinct multiples of 1/16, exact in a float, so a wrong index shows up.
        // With four bones, vertex 1 owns entries 4 to 7 and writes 0.3125, 0.375 and 0.4375,
        // leaving out 0.5.
        for (uint32_t i = 0; i < 4 * uiBones; i++)
            kWeights.push_back(0.0625f * (i + 1));
        NiDX9GeometryBufferData kRecord;
        NiD3DPartitionArrays kPartition{4, uint16_t(uiBones), kWeights.data(), nullptr, ausMap, &kRecord};
        // Starts at zero, so an unused weight slot compares equal to 0.0f whether the packer
        // writes it or skips it. The size allows 48 bytes per vertex, and the resize below cuts it
        // to the real stride of 44.
        std::vector<uint8_t> kDest(4 * 48, 0);
        NiDX9BufferChunk kChunk;
        ASSERT_EQ(PackPartitionFVF(m_kHost.Cache(), 8, *spData, kPartition, FIELD_ALL, &kChunk, kDest.data()),
                  &kChunk);
        EXPECT_EQ(kRecord.m_uiFVF, 0x11Au);
        kDest.resize(4 * 44);
        EXPECT_EQ(kDest, BruteForceVertices(*spData, 1, ausMap, 4, kWeights.data(), uiBones)) << uiBones;
    }
}

TEST_F(FVFPackingTest, ScreenPackersGiveFieldBitsTwoAndFourOppositeMeanings)
{
    const Point2 akPositions[2] = {{10, 20}, {30, 40}};
    const Point3 akPolygon[2] = {{1, 2, 0.5f}, {3, 4, 1.0f}};
    const ColorA akColors[2] = {{1, 0, 0, 1}, {0, 0, 1, 0.5f}};
    const Point2 akTextures[2] = {{0.25f, 0.75f}, {1, 0}};
    NiDX9GeometryBufferData kVertices, kPolygon;
    NiDX9BufferGroup* pkDynamic = m_kHost.Group(NiD3DBufferGroupManager::GROUP_DYNAMIC);
    // These records belong to no geometry data, so the test gives them their group by hand.
    for (NiDX9GeometryBufferData* pkRecord : {&kVertices, &kPolygon})
        pkRecord->m_pkGroup = pkDynamic;

    for (uint32_t uiFields : {0x1u, 0x2u, 0x4u})
    {
        NiDX9BufferChunk* pkChunk = PackScreenVertices(kVertices, m_kHost.Cache(), 2, akPositions, akColors,
                                                       akTextures, uiFields, nullptr);
        ASSERT_NE(pkChunk, nullptr);
        EXPECT_EQ(kVertices.m_uiFVF, 0x144u);
        EXPECT_EQ(kVertices.m_puiStrides[0], 28u);
        std::vector<uint8_t> kExpected;
        for (int i = 0; i < 2; i++)
        {
            // A screen vertex holds x, y, 0 and 1, then colour at byte 16 and texture at byte 20,
            // 28 bytes in all.
            AppendBytes(kExpected, akPositions[i]);
            AppendBytes(kExpected, 0.0f);
            AppendBytes(kExpected, 1.0f);
            AppendBytes(kExpected, ExpectedColor(akColors[i]));
            AppendBytes(kExpected, akTextures[i]);
        }
        // A new chunk each time: every field is written.
        EXPECT_EQ(ChunkBytes(pkChunk), kExpected);

        NiDX9BufferChunk* pkPoly = PackScreenPolygon(kPolygon, m_kHost.Cache(), 2, akPolygon, akColors, akTextures,
                                                     2.0f, 4.0f, uiFields, nullptr);
        ASSERT_NE(pkPoly, nullptr);
        EXPECT_EQ(kPolygon.m_uiFVF, 0x142u);
        kExpected.clear();
        for (int i = 0; i < 2; i++)
        {
            // The z of a polygon point is turned into a depth that also scales x and y. The first
            // point (1, 2, 0.5) gives s = 2 + 4 * 0.5 = 4 and is stored as (4, 8, 4).
            const float s = 2.0f + 4.0f * akPolygon[i].z;
            AppendBytes(kExpected, Point3(akPolygon[i].x * s, akPolygon[i].y * s, s));
            AppendBytes(kExpected, ExpectedColor(akColors[i]));
            AppendBytes(kExpected, akTextures[i]);
        }
        EXPECT_EQ(ChunkBytes(pkPoly), kExpected);
    }

    // A reused appended chunk is not read back, so it is rewritten whole.
    NiDX9BufferChunk* pkAppended = kVertices.m_ppkChunks[0];
    const ColorA akWhite[2] = {{1, 1, 1, 1}, {1, 1, 1, 1}};
    const Point2 akZero[2] = {};
    ASSERT_EQ(PackScreenVertices(kVertices, m_kHost.Cache(), 2, akPositions, akWhite, akZero, 0x4, pkAppended),
              pkAppended);
    std::vector<uint8_t> kAfter = ChunkBytes(pkAppended);
    // Only bit 0x4 was asked for, yet the texture coordinate at byte 20 has gone from 0.25 to 0,
    // so the other fields were written as well.
    EXPECT_EQ(*reinterpret_cast<float*>(&kAfter[20]), 0.0f);
    EXPECT_EQ(*reinterpret_cast<float*>(&kAfter[0]), 10.0f);
    // The streams are freed before kVertices changes group, so no chunk of the dynamic group stays
    // in a record that names another one.
    for (NiDX9GeometryBufferData* pkRecord : {&kVertices, &kPolygon})
        pkRecord->FreeStreams();

    // A chunk of its own shows which bit writes which field.
    kVertices.m_pkGroup = m_kHost.Group(NiD3DBufferGroupManager::GROUP_OBJECT);
    NiDX9BufferChunk* pkChunk = PackScreenVertices(kVertices, m_kHost.Cache(), 2, akPositions, akColors, akTextures,
                                                   0x1, nullptr);
    ASSERT_NE(pkChunk, nullptr);
    const std::vector<uint8_t> kBefore = ChunkBytes(pkChunk);
    // In this group the chunk is updated in place. Bit 0x4 turns the colour white and leaves the 8
    // texture bytes alone; bit 0x2, used next, clears the texture and leaves the colour white.
    ASSERT_EQ(PackScreenVertices(kVertices, m_kHost.Cache(), 2, akPositions, akWhite, akZero, 0x4, pkChunk), pkChunk);
    kAfter = ChunkBytes(pkChunk);
    EXPECT_EQ(*reinterpret_cast<uint32_t*>(&kAfter[16]), 0xFFFFFFFFu);
    EXPECT_EQ(memcmp(&kAfter[20], &kBefore[20], 8), 0);
    ASSERT_EQ(PackScreenVertices(kVertices, m_kHost.Cache(), 2, akPositions, akWhite, akZero, 0x2, pkChunk), pkChunk);
    kAfter = ChunkBytes(pkChunk);
    EXPECT_EQ(*reinterpret_cast<float*>(&kAfter[20]), 0.0f);
    EXPECT_EQ(*reinterpret_cast<uint32_t*>(&kAfter[16]), 0xFFFFFFFFu);
    // Positions are required even when the field bits ask only for texture coordinates.
    EXPECT_EQ(PackScreenVertices(kVertices, m_kHost.Cache(), 2, nullptr, akWhite, akZero, 0x2, pkChunk), nullptr);
    // The records are locals, so they give up their streams and group while the fixture's host
    // still exists.
    for (NiDX9GeometryBufferData* pkRecord : {&kVertices, &kPolygon})
    {
        pkRecord->FreeStreams();
        pkRecord->m_pkGroup = nullptr;
    }
}
}
