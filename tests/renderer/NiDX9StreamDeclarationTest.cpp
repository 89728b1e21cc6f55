/*
 * Checks that a stream declaration describes vertex layouts correctly and packs mesh arrays into
 * them. Entries are set per stream, BuildDeclaration turns the used ones into a device
 * declaration, and PackStream writes one stream either into a buffer chunk or into memory given by
 * the caller. The packing tests build the expected bytes slowly, entry by entry and vertex by
 * vertex, and compare them with the packed stream. PackStream needs a renderer record, which comes
 * from the buffer group manager, from a record on the stack or from the skin partition.
 */
#include "engine/renderer/NiDX9StreamDeclaration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "engine/renderer/NiD3DConversionJob.h"
#include "engine/renderer/NiD3DExtraStreamSource.h"
#include "engine/renderer/NiD3DPartitionArrays.h"
#include "engine/renderer/NiDX9BufferChunk.h"
#include "engine/renderer/NiDX9GeometryBufferData.h"
#include "tests/renderer/VertexTestHost.h"

namespace
{
using Decl = NiD3DStreamDeclaration;

// Owns what the tests create. The members are public because ExpectLayoutsPack, a free function,
// calls Make through a reference to the fixture.
class StreamDeclarationTest : public ::testing::Test
{
public:
    // The returned pointer is plain, but m_kDecls holds a reference, so it stays valid until the
    // test ends.
    NiDX9StreamDeclaration* Make(uint32_t uiEntries, uint32_t uiStreams)
    {
        NiDX9StreamDeclaration* pkDecl = NiDX9StreamDeclaration::Create(&m_kHost, uiEntries, uiStreams);
        m_kDecls.push_back(pkDecl);
        return pkDecl;
    }
    std::vector<GpuVertexElement> DeviceElements(GpuVertexDeclaration* pkDeclaration)
    {
        // Asks twice: the first call, without an array, gives the count, and the second fills an
        // array of that size. The count includes the end marker.
        uint32_t uiCount = 0;
        pkDeclaration->GetDeclaration(nullptr, &uiCount);
        std::vector<GpuVertexElement> kElements(uiCount);
        pkDeclaration->GetDeclaration(kElements.data(), &uiCount);
        return kElements;
    }
    NiGeometryData* Attached(NiGeometryData* pkData, uint32_t uiKind = NiD3DBufferGroupManager::GROUP_OBJECT)
    {
        // The geometry is noted before it is added to a new group, so TearDown takes it out again.
        // Adding it is what provides the renderer record that PackStream looks for.
        m_kData.push_back(pkData);
        EXPECT_TRUE(m_kHost.Manager().AddGeometry(m_kHost.Manager().CreateGroup(uiKind, 0), pkData));
        return pkData;
    }
    void TearDown() override
    {
        // The manager lets go of the geometry while m_kData still holds its references.
        for (NiGeometryData* pkData : m_kData)
            m_kHost.Manager().RemoveGeometry(pkData);
    }

    // Declared first and so destroyed last, because the declarations were created with its
    // address.
    VertexTestHost m_kHost;
    std::vector<NiDX9StreamDeclarationPtr> m_kDecls;
    std::vector<NiGeometryDataPtr> m_kData;
};

// Compares field by field, so that a failed check can name the index of the element that differs.
bool SameElement(const GpuVertexElement& a, const GpuVertexElement& b)
{
    return a.Stream == b.Stream && a.Offset == b.Offset && a.Type == b.Type && a.Method == b.Method &&
           a.Usage == b.Usage && a.UsageIndex == b.UsageIndex;
}

TEST_F(StreamDeclarationTest, ADeclarationWithoutUsedEntriesBuildsToNothing)
{
    NiDX9StreamDeclaration* pkDecl = Make(3, 2);
    EXPECT_EQ(pkDecl->BuildDeclaration(), nullptr);
    EXPECT_EQ(pkDecl->GetElements(), nullptr);
    EXPECT_EQ(pkDecl->GetElementCount(), 0u);
    // A parameter with an unused type is no entry either.
    pkDecl->SetEntry(0, 0, 0, Decl::PARAM_POSITION, GpuDeclType::UNUSED, 0, 0, 0);
    EXPECT_EQ(pkDecl->BuildDeclaration(), nullptr);
    EXPECT_FALSE(pkDecl->IsStreamInUse(0));
    // With true GetEntry returns only entries in use; with false it returns the slot itself as
    // long as both indices are in range. Here the streams are 0 and 1 and the entries 0 to 2.
    EXPECT_EQ(pkDecl->GetEntry(0, 0, true), nullptr);
    EXPECT_NE(pkDecl->GetEntry(0, 0, false), nullptr);
    EXPECT_EQ(pkDecl->GetEntry(2, 0, false), nullptr);
    EXPECT_EQ(pkDecl->GetEntry(0, 3, false), nullptr);
}

TEST_F(StreamDeclarationTest, TwoStreamsOfPositionAndTextureHaveStride20AndEndWithTheMarker)
{
    // Entries 1 and 3 stay unused. Gaps take no room in the vertex: entry 2 starts at 12, right
    // after the three floats of the position, and two more floats give a stride of 20.
    NiDX9StreamDeclaration* pkDecl = Make(4, 2);
    for (uint32_t s = 0; s < 2; s++)
    {
        EXPECT_TRUE(pkDecl->SetEntryForParameter(0, 0, Decl::PARAM_POSITION, GpuDeclType::FLOAT3, s));
        EXPECT_TRUE(pkDecl->SetEntryForParameter(2, 1, Decl::PARAM_TEXCOORD0 + int32_t(s), GpuDeclType::FLOAT2, s));
    }
    GpuVertexDeclaration* pkDeclaration = pkDecl->BuildDeclaration();
    ASSERT_NE(pkDeclaration, nullptr);
    EXPECT_EQ(pkDecl->GetStreamStride(0), 20u);
    EXPECT_EQ(pkDecl->GetStreamStride(1), 20u);
    EXPECT_EQ(pkDecl->GetStreamStride(2), 0u);
    EXPECT_EQ(pkDecl->GetEntry(1, 2, true)->m_uiOffset, 12u);
    const GpuVertexElement akWant[5] = {
        {0, 0, GpuDeclType::FLOAT3, 0, GpuDeclUsage::POSITION, 0},
        {0, 12, GpuDeclType::FLOAT2, 0, GpuDeclUsage::TEXCOORD, 0},
        {1, 0, GpuDeclType::FLOAT3, 0, GpuDeclUsage::POSITION, 0},
        {1, 12, GpuDeclType::FLOAT2, 0, GpuDeclUsage::TEXCOORD, 1},
        GpuDeclEnd(),
    };
    const std::vector<GpuVertexElement> kGot = DeviceElements(pkDeclaration);
    ASSERT_EQ(kGot.size(), 5u);
    for (int i = 0; i < 5; i++)
        EXPECT_TRUE(SameElement(kGot[i], akWant[i])) << i;

    // The same values leave it built; a change makes it dirty again.
    EXPECT_TRUE(pkDecl->SetEntryForParameter(0, 0, Decl::PARAM_POSITION, GpuDeclType::FLOAT3, 1));
    EXPECT_FALSE(pkDecl->IsDirty());
    // The stride follows at once, without a rebuild: four floats and two floats are 16 + 8 = 24
    // bytes.
    EXPECT_TRUE(pkDecl->SetEntryForParameter(0, 0, Decl::PARAM_POSITION, GpuDeclType::FLOAT4, 1));
    EXPECT_TRUE(pkDecl->IsDirty());
    EXPECT_EQ(pkDecl->GetStreamStride(1), 24u);
    EXPECT_TRUE(pkDecl->ClearStream(1));
    EXPECT_FALSE(pkDecl->IsStreamInUse(1));
    // Two entries of stream 0 and the end marker are left. A declaration with no used entry counts
    // 0, so the marker is not counted on its own.
    EXPECT_EQ(pkDecl->GetElementCount(), 3u);
}

TEST_F(StreamDeclarationTest, OutOfRangeEntriesAndStreamsAreRefused)
{
    EXPECT_EQ(NiDX9StreamDeclaration::Create(&m_kHost, 2, 5), nullptr);   // the host allows four
    NiDX9StreamDeclaration* pkDecl = Make(2, 4);
    // With two entries and four streams the first index past each range is tried, so a bound that
    // is off by one would show.
    EXPECT_FALSE(pkDecl->SetEntry(4, 0, 0, 0, 2, 0, 0, 0));
    EXPECT_FALSE(pkDecl->SetEntry(0, 2, 0, 0, 2, 0, 0, 0));
    // Parameters run from 0, the position, to 14, the binormal; 15 and -1 lie just outside.
    EXPECT_FALSE(pkDecl->SetEntryForParameter(0, 0, 15, GpuDeclType::FLOAT1, 0));
    EXPECT_FALSE(pkDecl->SetEntryForParameter(0, 0, -1, GpuDeclType::FLOAT1, 0));
    // ClearEntry takes the entry first: entry 2 is out of range here, while stream 2 would be
    // allowed.
    EXPECT_FALSE(pkDecl->ClearEntry(2, 0));
    EXPECT_FALSE(pkDecl->ClearStream(4));
    EXPECT_FALSE(pkDecl->IsStreamInUse(4));
}

TEST_F(StreamDeclarationTest, AFailedDeviceDeclarationLeavesItDirty)
{
    NiDX9StreamDeclaration* pkDecl = Make(1, 1);
    pkDecl->SetEntryForParameter(0, 0, Decl::PARAM_POSITION, GpuDeclType::FLOAT3, 0);
    m_kHost.Log().FailCall("CreateVertexDeclaration", GpuErr::OUTOFMEMORY);
    EXPECT_EQ(pkDecl->BuildDeclaration(), nullptr);
    EXPECT_TRUE(pkDecl->IsDirty());
    // The failure set above hits one call. As the declaration is still dirty, the second build
    // asks the device again and succeeds.
    EXPECT_NE(pkDecl->BuildDeclaration(), nullptr);
}

// uiComponents is the number of components asked for, with 0 for the usage's own default. Where
// bOk is false the last two fields are not looked at.
struct UsageCase
{
    uint32_t uiUsage, uiIndex, uiComponents;
    bool bOk;
    int32_t iParameter;
    uint32_t uiType;
};

TEST(NiDX9StreamDeclarationUsage, ParametersAndDefaultTypesFollowTheUsage)
{
    // One to four components give FLOAT1 to FLOAT4, as with 1, 3 and 4 here; 0 and 5 fall back to
    // the default of the usage. Texture coordinate n becomes parameter 5 + n, so index 7 gives 12,
    // and index 8 is refused because 13 already belongs to the tangent.
    const UsageCase akCases[] = {
        {GpuDeclUsage::POSITION, 0, 0, true, 0, GpuDeclType::FLOAT3},
        {GpuDeclUsage::BLENDWEIGHT, 0, 0, true, 1, GpuDeclType::COLOR},
        {GpuDeclUsage::BLENDINDICES, 0, 0, true, 2, GpuDeclType::COLOR},
        {GpuDeclUsage::NORMAL, 0, 0, true, 3, GpuDeclType::SHORT4N},
        {GpuDeclUsage::TANGENT, 0, 0, true, 13, GpuDeclType::SHORT4N},
        {GpuDeclUsage::BINORMAL, 0, 0, true, 14, GpuDeclType::SHORT4N},
        {GpuDeclUsage::COLOR, 0, 0, true, 4, GpuDeclType::COLOR},
        {GpuDeclUsage::TEXCOORD, 0, 0, true, 5, GpuDeclType::FLOAT2},
        {GpuDeclUsage::TEXCOORD, 7, 0, true, 12, GpuDeclType::FLOAT2},
        {GpuDeclUsage::TEXCOORD, 8, 0, false, 0, 0},
        {GpuDeclUsage::PSIZE, 0, 0, false, 0, 0},
        {GpuDeclUsage::NORMAL, 0, 3, true, 3, GpuDeclType::FLOAT3},
        {GpuDeclUsage::TEXCOORD, 3, 4, true, 8, GpuDeclType::FLOAT4},
        {GpuDeclUsage::POSITION, 0, 1, true, 0, GpuDeclType::FLOAT1},
        {GpuDeclUsage::POSITION, 0, 5, true, 0, GpuDeclType::FLOAT3},
    };
    for (const UsageCase& k : akCases)
    {
        // uiType goes in as a component count and comes out as a type. The other outputs start
        // with values no case expects, so one left unwritten is noticed.
        uint32_t uiType = k.uiComponents, uiUsage = 99, uiMethod = 99;
        int32_t iParameter = -5;
        EXPECT_EQ(NiDX9StreamDeclaration::ParameterFromUsage(k.uiUsage, k.uiIndex, uiType, iParameter, uiUsage,
                                                             uiMethod),
                  k.bOk)
            << k.uiUsage << "/" << k.uiIndex;
        // After a refusal the outputs carry no promise, so they are not checked.
        if (!k.bOk)
            continue;
        EXPECT_EQ(iParameter, k.iParameter);
        EXPECT_EQ(uiType, k.uiType) << k.uiUsage << "/" << k.uiComponents;
        EXPECT_EQ(uiUsage, k.uiUsage);
        EXPECT_EQ(uiMethod, 0u);
    }
}

// Puts alpha in the top byte, which lies in little-endian memory as B, G, R, A. Nothing is
// clamped, so the channels have to be within 0 to 1.
uint32_t Color(const ColorA& c)
{
    auto B = [](float f) { return uint32_t(std::lround(double(f) * 255.0)); };
    return B(c.a) << 24 | B(c.r) << 16 | B(c.g) << 8 | B(c.b);
}

// Maps -1 to 1 onto -32767 to 32767; a larger value might not fit the result.
int16_t Unit(double d) { return int16_t(std::lround(d * 32767.0)); }

// An extra stream of two uint16 values per vertex, present under number 3 and null under other
// numbers. An entry reaches it by the parameter EXTRA_STREAM_BIT | 3. Vertex i reads values 2i and
// 2i + 1, so the 16 values last for eight vertices.
class OneExtraStream : public NiD3DExtraStreamSource
{
public:
    uint16_t GetSourceFormat(uint32_t) const override { return 17 + 1; }   // two uint16
    uint32_t GetElementSize(uint32_t) const override { return 4; }
    uint32_t GetStride(uint32_t) const override { return 4; }
    const void* GetData(uint32_t uiStream) const override { return uiStream == 3 ? m_ausValues : nullptr; }
    uint16_t m_ausValues[16] = {};
};

TEST_F(StreamDeclarationTest, AnUnskinnedMeshPacksIntoItsBruteForceStreams)
{
    NiGeometryData* pkData = Attached(MakeTestData(8, true, true, 2, 0x1000));
    // Both strides come to 24: stream 0 has 12 + 4 + 8 bytes with entry 2 left free, and stream 1
    // has three entries of 8 bytes.
    NiDX9StreamDeclaration* pkDecl = Make(4, 2);
    pkDecl->SetEntryForParameter(0, 0, Decl::PARAM_POSITION, GpuDeclType::FLOAT3, 0);
    pkDecl->SetEntryForParameter(1, 1, Decl::PARAM_COLOR, GpuDeclType::COLOR, 0);
    pkDecl->SetEntryForParameter(3, 2, Decl::PARAM_TEXCOORD0 + 1, GpuDeclType::FLOAT2, 0);
    pkDecl->SetEntryForParameter(0, 3, Decl::PARAM_NORMAL, GpuDeclType::SHORT4, 1);
    pkDecl->SetEntryForParameter(1, 4, Decl::PARAM_TANGENT, GpuDeclType::SHORT4N, 1);
    pkDecl->SetEntry(1, 2, 5, int32_t(Decl::EXTRA_STREAM_BIT | 3), GpuDeclType::FLOAT2, GpuDeclUsage::TEXCOORD, 5, 0);
    OneExtraStream kExtra;
    for (uint16_t i = 0; i < 16; i++)
        kExtra.m_ausValues[i] = uint16_t(4096 * i);

    // Without a chunk PackStream finds one itself and writes the entries although the field mask
    // is 0; the mask counts when a chunk is passed in to be reused. The record must exist by now,
    // which Attached has seen to.
    NiDX9BufferChunk* pkChunk0 = pkDecl->PackStream(*pkData, nullptr, nullptr, &kExtra, 0, nullptr, 0, nullptr);
    NiDX9BufferChunk* pkChunk1 = pkDecl->PackStream(*pkData, nullptr, nullptr, &kExtra, 0, nullptr, 1, nullptr);
    ASSERT_TRUE(pkChunk0 && pkChunk1);
    auto* pkRecord = static_cast<NiDX9GeometryBufferData*>(pkData->GetRendererData());
    // The layout is carried by a vertex declaration, so the record has no FVF code.
    EXPECT_EQ(pkRecord->m_uiFVF, 0u);
    EXPECT_NE(pkRecord->m_pkVertexDeclaration, nullptr);
    EXPECT_EQ(pkRecord->m_puiStrides[0], 24u);
    EXPECT_EQ(pkRecord->m_puiStrides[1], 24u);
    EXPECT_EQ(pkRecord->GetStreamMark(1), 1u);

    std::vector<uint8_t> kStream0, kStream1;
    const uint32_t n = 8;
    for (uint32_t i = 0; i < n; i++)
    {
        AppendBytes(kStream0, pkData->GetVertices()[i]);
        AppendBytes(kStream0, Color(pkData->GetColors()[i]));
        AppendBytes(kStream0, pkData->GetTextureSet(1)[i]);
        const Point3& kN = pkData->GetNormals()[i];
        // Plain SHORT4 cuts the fraction off towards zero and does not normalise; SHORT4N below
        // divides by the length first.
        const int16_t asNormal[4] = {int16_t(std::trunc(kN.x)), int16_t(std::trunc(kN.y)), int16_t(std::trunc(kN.z)),
                                     0};
        AppendBytes(kStream1, asNormal);
        // The normals array holds three runs of n vectors: normals, binormals and tangents. The
        // tangent of vertex 0 is therefore at index 16.
        const Point3& kT = pkData->GetNormals()[2 * n + i];
        const double l = std::sqrt(double(kT.x) * kT.x + double(kT.y) * kT.y + double(kT.z) * kT.z);
        const int16_t asTangent[4] = {Unit(kT.x / l), Unit(kT.y / l), Unit(kT.z / l), 0};
        AppendBytes(kStream1, asTangent);
        // A uint16 becomes a float between 0 and 1, so 65535 gives exactly 1.
        AppendBytes(kStream1, float(kExtra.m_ausValues[2 * i]) / 65535.0f);
        AppendBytes(kStream1, float(kExtra.m_ausValues[2 * i + 1]) / 65535.0f);
    }
    EXPECT_EQ(BufferBytes(pkChunk0->m_pkBuffer, 0, 8 * 24), kStream0);
    EXPECT_EQ(BufferBytes(pkChunk1->m_pkBuffer, 0, 8 * 24), kStream1);
}

TEST_F(StreamDeclarationTest, PositionsFollowedByEntriesThatWriteOrNotPackAtEveryCountAndNoFurther)
{
    // Position then texture set 0 (written) or then texture set 0 as a
    // colour (a cell that writes nothing, so its bytes keep what was
    // there), in one block and over several; the bytes past the stream stay.
    for (uint32_t uiSecondType : {uint32_t(GpuDeclType::FLOAT2), uint32_t(GpuDeclType::COLOR)})
        for (uint16_t usVertices : {1, 2, 3, 17, 400, 1000})
        {
            NiGeometryDataPtr spData = MakeTestData(usVertices, false, false, 1);
            // A record on the stack stands in for the one a buffer group would give, so this test
            // needs no device buffer.
            NiDX9GeometryBufferData kRecord;
            spData->SetRendererData(&kRecord);
            NiDX9StreamDeclaration* pkDecl = Make(2, 1);
            pkDecl->SetEntryForParameter(0, 0, Decl::PARAM_POSITION, GpuDeclType::FLOAT3, 0);
            pkDecl->SetEntryForParameter(1, 1, Decl::PARAM_TEXCOORD0, uiSecondType, 0);
            // The colour cell still takes its 4 bytes in the stride although nothing is written to
            // it.
            const uint32_t uiStride = uiSecondType == GpuDeclType::FLOAT2 ? 20 : 16;
            // The fill of 0x5A makes untouched bytes visible, both in the skipped cells and in the
            // 32 guard bytes behind the last vertex.
            std::vector<uint8_t> kDest(size_t(usVertices) * uiStride + 32, 0x5A);
            NiDX9BufferChunk kChunk;
            // When a destination is given the bytes go there, and the chunk passed in is handed
            // back as the sign of success.
            EXPECT_EQ(pkDecl->PackStream(*spData, nullptr, nullptr, nullptr, 0xFFF, &kChunk, 0, kDest.data()), &kChunk);
            std::vector<uint8_t> kExpected;
            for (uint32_t i = 0; i < usVertices; i++)
            {
                AppendBytes(kExpected, spData->GetVertices()[i]);
                if (uiSecondType == GpuDeclType::FLOAT2)
                    AppendBytes(kExpected, spData->GetTextureSet(0)[i]);
                else
                    AppendBytes(kExpected, 0x5A5A5A5Au);
            }
            kExpected.resize(kExpected.size() + 32, 0x5A);
            EXPECT_EQ(kDest, kExpected) << uiSecondType << " " << usVertices;
            // kRecord is destroyed before spData, so the geometry must drop its pointer to it
            // first.
            spData->SetRendererData(nullptr);
        }
}

TEST_F(StreamDeclarationTest, FieldsSelectTheEntriesOfAReusedChunkAndExtraStreamsAlwaysGo)
{
    NiGeometryData* pkData = Attached(MakeTestData(4, true, true, 1));
    NiDX9StreamDeclaration* pkDecl = Make(4, 1);
    // Position, colour and one float make a stride of 20, so vertex 1 has its position at byte 20,
    // its colour at 32 and its extra value at 36.
    pkDecl->SetEntryForParameter(0, 0, Decl::PARAM_POSITION, GpuDeclType::FLOAT3, 0);
    pkDecl->SetEntryForParameter(1, 1, Decl::PARAM_COLOR, GpuDeclType::COLOR, 0);
    pkDecl->SetEntry(0, 2, 2, int32_t(Decl::EXTRA_STREAM_BIT | 3), GpuDeclType::FLOAT1, GpuDeclUsage::TEXCOORD, 1, 0);
    OneExtraStream kExtra;
    NiDX9BufferChunk* pkChunk = pkDecl->PackStream(*pkData, nullptr, nullptr, &kExtra, 0, nullptr, 0, nullptr);
    ASSERT_NE(pkChunk, nullptr);
    const std::vector<uint8_t> kBefore = BufferBytes(pkChunk->m_pkBuffer, 0, 4 * 20);

    pkData->GetVertices()[1] = Point3(5, 6, 7);
    pkData->GetColors()[1] = ColorA(0, 0, 0, 0);
    kExtra.m_ausValues[2] = 65535;
    // Mask 0x1 selects the position. The changed colour has to stay out of the buffer, while the
    // extra value is written although no mask bit stands for it.
    ASSERT_EQ(pkDecl->PackStream(*pkData, nullptr, nullptr, &kExtra, 0x1, pkChunk, 0, nullptr), pkChunk);
    std::vector<uint8_t> kExpected = kBefore;
    memcpy(&kExpected[20], &pkData->GetVertices()[1], 12);
    const float fOne = 1.0f;
    // Value 2 is the first one of vertex 1; 65535 / 65535 gives 1.0, and FLOAT1 leaves out the
    // second value of the pair.
    memcpy(&kExpected[36], &fOne, 4);
    EXPECT_EQ(BufferBytes(pkChunk->m_pkBuffer, 0, 4 * 20), kExpected);

    // Without a stream source the extra entry writes nothing.
    pkData->GetVertices()[1] = Point3(8, 9, 10);
    // The position is renewed, and the 1.0 from the pack before must still be at byte 36.
    ASSERT_EQ(pkDecl->PackStream(*pkData, nullptr, nullptr, nullptr, 0x1, pkChunk, 0, nullptr), pkChunk);
    memcpy(&kExpected[20], &pkData->GetVertices()[1], 12);
    EXPECT_EQ(BufferBytes(pkChunk->m_pkBuffer, 0, 4 * 20), kExpected);
}

TEST_F(StreamDeclarationTest, PackingRefusesUnusedStreamsMissingRecordsAndFailedUnlocks)
{
    NiGeometryData* pkData = Attached(MakeTestData(4, false, false, 0));
    NiDX9StreamDeclaration* pkDecl = Make(2, 2);
    // The refusals come in turn: no entry set, a stream without entries, geometry without a
    // record, and a buffer that fails to unlock.
    EXPECT_EQ(pkDecl->PackStream(*pkData, nullptr, nullptr, nullptr, 0xFFF, nullptr, 0, nullptr), nullptr);
    pkDecl->SetEntryForParameter(0, 0, Decl::PARAM_POSITION, GpuDeclType::FLOAT3, 0);
    EXPECT_EQ(pkDecl->PackStream(*pkData, nullptr, nullptr, nullptr, 0xFFF, nullptr, 1, nullptr), nullptr);
    NiGeometryDataPtr spLoose = MakeTestData(4, false, false, 0);
    EXPECT_EQ(pkDecl->PackStream(*spLoose, nullptr, nullptr, nullptr, 0xFFF, nullptr, 0, nullptr), nullptr);
    m_kHost.Log().FailCall("Unlock", GpuErr::INVALIDCALL);
    EXPECT_EQ(pkDecl->PackStream(*pkData, nullptr, nullptr, nullptr, 0xFFF, nullptr, 0, nullptr), nullptr);
    // A failed unlock must still bring the lock depth back to zero, or the cache would look locked
    // to later calls.
    EXPECT_EQ(m_kHost.Cache().GetLockDepth(), 0u);
    std::vector<uint8_t> kDest(48, 0xEE);
    NiDX9BufferChunk kChunk;
    // Packing into plain memory with the same geometry and declaration works after the refusals: 4
    // vertices of 12 bytes, equal to the source positions.
    EXPECT_EQ(pkDecl->PackStream(*pkData, nullptr, nullptr, nullptr, 0xFFF, &kChunk, 0, kDest.data()), &kChunk);
    EXPECT_EQ(memcmp(kDest.data(), pkData->GetVertices(), 48), 0);
}

// A SHORT4N vector as the packer's rounding is defined: a float length and
// inverse, the exact product rounded half away from zero, w zero.
std::array<int16_t, 4> ReferenceShort4N(const Point3& kV)
{
    std::array<int16_t, 4> as = {};
    // The length and its inverse are floats on purpose, because a double here could round to a
    // neighbouring value. For (3, 0, 4) the length is 5 and the result 19660, 0, 26214.
    const float fLength = std::sqrt(kV.x * kV.x + kV.y * kV.y + kV.z * kV.z);
    // Written as a negation so that a NaN length is caught as well as zero; both give a zero
    // vector.
    if (!(fLength > 0.0f))
        return as;
    const float fInverse = 1.0f / fLength;
    // An infinite length has the inverse 0. The infinite component then becomes infinity times 0,
    // which is NaN, and is set to 0 below, so such a vector also packs as zero.
    const float afUnit[3] = {kV.x * fInverse, kV.y * fInverse, kV.z * fInverse};
    for (int c = 0; c < 3; c++)
    {
        const double r = std::isnan(afUnit[c]) ? 0.0 : std::round(double(afUnit[c]) * 32767.0);
        // The range is the same on both sides, so -32768 does not occur.
        as[c] = int16_t(std::clamp(r, -32767.0, 32767.0));
    }
    return as;
}

// One cell of a vertex. Its place in the layout list gives its entry number and its order in the
// bytes.
struct LayoutEntry
{
    int32_t iParameter;
    uint32_t uiType;
};
// The cells that the layouts below are put together from. LAYOUT_NF is the normal copied as three
// floats without normalising, LAYOUT_N the same normal normalised and packed.
const LayoutEntry LAYOUT_P = {Decl::PARAM_POSITION, GpuDeclType::FLOAT3};
const LayoutEntry LAYOUT_UV0 = {Decl::PARAM_TEXCOORD0, GpuDeclType::FLOAT2};
const LayoutEntry LAYOUT_UV1 = {Decl::PARAM_TEXCOORD0 + 1, GpuDeclType::FLOAT2};
const LayoutEntry LAYOUT_N = {Decl::PARAM_NORMAL, GpuDeclType::SHORT4N};
const LayoutEntry LAYOUT_NF = {Decl::PARAM_NORMAL, GpuDeclType::FLOAT3};
const LayoutEntry LAYOUT_T = {Decl::PARAM_TANGENT, GpuDeclType::SHORT4N};
const LayoutEntry LAYOUT_B = {Decl::PARAM_BINORMAL, GpuDeclType::SHORT4N};
const LayoutEntry LAYOUT_C = {Decl::PARAM_COLOR, GpuDeclType::COLOR};

// Packs every layout of a mesh with two texture sets and normals,
// binormals and tangents (kVectors holds the three arrays in turn), and
// compares the stream with one built entry by entry; the bytes past the
// stream must stay as they were.
void ExpectLayoutsPack(StreamDeclarationTest& kTest, const std::vector<std::vector<LayoutEntry>>& kLayouts,
                       const std::vector<Point3>& kPositions, const std::vector<Point3>& kVectors,
                       const std::vector<Point2>& kTextures)
{
    // The positions set the vertex count. kVectors must hold three times as many elements and
    // kTextures twice as many, as the packer and the reference both index that far.
    const uint16_t usVertices = uint16_t(kPositions.size());
    // Packed, this colour is 0xFF4080BF: 0.25 * 255 = 63.75 rounds to 64 or 0x40, 127.5 to 128 or
    // 0x80, and 191.25 to 191 or 0xBF.
    std::vector<ColorA> kColors(usVertices, ColorA(0.25f, 0.5f, 0.75f, 1.0f));
    NiGeometryDataPtr spData =
        new NiTriShapeData(usVertices, TestEngineArray(kPositions), TestEngineArray(kVectors),
                           TestEngineArray(kColors), TestEngineArray(kTextures), 2, 0x1000, 0, nullptr);
    NiDX9GeometryBufferData kRecord;
    spData->SetRendererData(&kRecord);
    for (const std::vector<LayoutEntry>& kLayout : kLayouts)
    {
        // Each layout gets a declaration with just as many entries as it has cells, so no gaps
        // occur here.
        NiDX9StreamDeclaration* pkDecl = kTest.Make(uint32_t(kLayout.size()), 1);
        std::vector<uint8_t> kExpected;
        for (uint32_t e = 0; e < kLayout.size(); e++)
            pkDecl->SetEntryForParameter(e, e, kLayout[e].iParameter, kLayout[e].uiType, 0);
        for (uint32_t i = 0; i < usVertices; i++)
            for (const LayoutEntry& kEntry : kLayout)
            {
                // Picks the run of kVectors to read: normals, binormals or tangents. The FLOAT3
                // case below reads the first run whatever the parameter, so besides the position a
                // layout may use FLOAT3 for the normal alone.
                const uint32_t uiArray = kEntry.iParameter == Decl::PARAM_TANGENT    ? 2
                                         : kEntry.iParameter == Decl::PARAM_BINORMAL ? 1
                                                                                     : 0;
                if (kEntry.iParameter == Decl::PARAM_POSITION)
                    AppendBytes(kExpected, kPositions[i]);
                else if (kEntry.uiType == GpuDeclType::SHORT4N)
                    AppendBytes(kExpected, ReferenceShort4N(kVectors[uiArray * usVertices + i]));
                else if (kEntry.uiType == GpuDeclType::FLOAT3)
                    AppendBytes(kExpected, kVectors[i]);
                else if (kEntry.uiType == GpuDeclType::COLOR)
                    AppendBytes(kExpected, 0xFF4080BFu);
                else
                    AppendBytes(kExpected, kTextures[(kEntry.iParameter - Decl::PARAM_TEXCOORD0) * usVertices + i]);
            }
        std::vector<uint8_t> kDest(kExpected.size() + 32, 0x5A);
        // Brings the expected bytes to the size of the destination, so one comparison covers both
        // the stream and the 32 guard bytes.
        kExpected.resize(kDest.size(), 0x5A);
        NiDX9BufferChunk kChunk;
        EXPECT_EQ(pkDecl->PackStream(*spData, nullptr, nullptr, nullptr, 0xFFF, &kChunk, 0, kDest.data()), &kChunk);
        EXPECT_EQ(kDest, kExpected) << "layout of " << kLayout.size() << " entries, first " << kLayout[0].iParameter
                                    << ", " << usVertices << " vertices";
    }
    // kRecord goes out of scope before spData, so the link is cut here.
    spData->SetRendererData(nullptr);
}

// A mesh's arrays for ExpectLayoutsPack, every value random.
struct LayoutMesh
{
    // kVectors holds three vectors per vertex, one whole run after another, and kTextures holds
    // two sets in the same way.
    std::vector<Point3> kPositions, kVectors;
    std::vector<Point2> kTextures;
};

// The caller's generator is used and moved on, so successive meshes differ while a fixed seed
// repeats the run. Expected bytes have to be computed from the arrays, as the distribution's
// values can vary between standard libraries.
LayoutMesh RandomLayoutMesh(uint16_t usVertices, std::mt19937& kRandom)
{
    std::uniform_real_distribution<float> kValue(-3.0f, 3.0f);
    LayoutMesh k{std::vector<Point3>(usVertices), std::vector<Point3>(3 * usVertices),
                 std::vector<Point2>(2 * usVertices)};
    for (Point3& kPoint : k.kPositions)
        kPoint = Point3(kValue(kRandom), kValue(kRandom), kValue(kRandom));
    for (Point3& kPoint : k.kVectors)
        kPoint = Point3(kValue(kRandom), kValue(kRandom), kValue(kRandom));
    for (Point2& kPoint : k.kTextures)
        kPoint = Point2(kValue(kRandom), kValue(kRandom));
    return k;
}

TEST_F(StreamDeclarationTest, LayoutsOfPositionsVectorsAndTextureSetsPackAtEveryCountAndNoFurther)
{
    // Positions first, then SHORT4N or float vectors and texture sets in
    // the orders a shader declares them, and two layouts in other orders;
    // vectors random, near a half of the 32767ths grid once normalised, and
    // of zero, infinite and NaN length.
    const std::vector<std::vector<LayoutEntry>> kLayouts = {{LAYOUT_P, LAYOUT_UV0},
                                                            {LAYOUT_P, LAYOUT_N},
                                                            {LAYOUT_P, LAYOUT_T, LAYOUT_UV0},
                                                            {LAYOUT_P, LAYOUT_NF, LAYOUT_UV0},
                                                            {LAYOUT_P, LAYOUT_T, LAYOUT_UV0, LAYOUT_UV1},
                                                            {LAYOUT_P, LAYOUT_N, LAYOUT_T, LAYOUT_UV0},
                                                            {LAYOUT_P, LAYOUT_N, LAYOUT_B, LAYOUT_T, LAYOUT_UV0},
                                                            {LAYOUT_P, LAYOUT_T, LAYOUT_C, LAYOUT_UV0},
                                                            {LAYOUT_UV0, LAYOUT_T, LAYOUT_P}};
    std::mt19937 kRandom(404);
    // The counts lie below, on and just above multiples of eight, so both full groups and
    // left-over vertices are packed.
    for (uint16_t usVertices : {1, 7, 8, 9, 16, 17, 25, 31, 300})
    {
        LayoutMesh k = RandomLayoutMesh(usVertices, kRandom);
        for (uint32_t i = 0; i < k.kVectors.size(); i++)
        {
            // Lies halfway between two steps of the grid. For i = 3 it is 111.5 / 32767, where a
            // tiny error decides between 111 and 112. The second component of case 3 brings the
            // vector to unit length, so normalising hardly moves it.
            const float fHalf = float((i * 37 % 32767 + 0.5) / 32767.0);
            // As 11 and 8 share no factor, the special vectors wander through the positions of a
            // group of eight as i grows.
            switch (i % 11)
            {
            case 3: k.kVectors[i] = Point3(fHalf, std::sqrt(1.0f - fHalf * fHalf), 0.0f); break;
            case 5: k.kVectors[i] = Point3(0.0f, 0.0f, 0.0f); break;
            case 7: k.kVectors[i] = Point3(INFINITY, 1.0f, 0.0f); break;
            case 9: k.kVectors[i] = Point3(std::nanf(""), 0.0f, 1.0f); break;
            default: break;
            }
        }
        ExpectLayoutsPack(*this, kLayouts, k.kPositions, k.kVectors, k.kTextures);
    }
}

TEST_F(StreamDeclarationTest, FewVectorsOffTheFloatRoundingInALongMeshAreEachRoundedExactly)
{
    // Groups of eight whose float rounding needs redoing are rare in a real
    // mesh: here ordinary vectors with a vector of zero, NaN or infinite
    // length, or on a half of the grid, in a few groups on either side of
    // every 64th, and at the last vertex.
    constexpr uint16_t VERTICES = 8 * 200 + 5;
    std::mt19937 kRandom(405);
    LayoutMesh k = RandomLayoutMesh(VERTICES, kRandom);
    const float fHalf = float((20000 + 0.5) / 32767.0);
    // Zero, NaN and infinite length, then a half of the grid at 20000.5 / 32767, about 0.6104.
    const Point3 akSpecial[] = {Point3(0, 0, 0), Point3(std::nanf(""), 0, 1), Point3(INFINITY, 1, 0),
                                Point3(fHalf, std::sqrt(1.0f - fHalf * fHalf), 0)};
    uint32_t uiPlaced = 0;
    for (uint32_t uiArray = 0; uiArray < 3; uiArray++)
        for (uint32_t g : {0u, 1u, 62u, 63u, 64u, 65u, 127u, 128u, 191u, 199u})
        {
            // The place within the group shifts with the group and the array: group 63 of array 1
            // gives 8 * 63 + 64 % 8 = 504. The highest is 1599, still inside the 1605 vertices.
            const uint32_t uiVertex = 8 * g + (g + uiArray) % 8;
            // The counter runs on across the arrays. Ten are placed in each, so the normals start
            // with special vector 0 and the binormals with 10 % 4 = 2, and a vertex group meets
            // different kinds in different arrays.
            k.kVectors[uiArray * VERTICES + uiVertex] = akSpecial[uiPlaced++ % std::size(akSpecial)];
        }
    // The tangent of the last vertex, which lies in the five left over after the 200 full groups.
    k.kVectors[3 * VERTICES - 1] = akSpecial[0];
    ExpectLayoutsPack(*this,
                      {{LAYOUT_P, LAYOUT_T, LAYOUT_UV0},
                       {LAYOUT_P, LAYOUT_N, LAYOUT_T, LAYOUT_UV0},
                       {LAYOUT_P, LAYOUT_N, LAYOUT_B, LAYOUT_T, LAYOUT_UV0},
                       {LAYOUT_P, LAYOUT_T, LAYOUT_C, LAYOUT_UV0}},
                      k.kPositions, k.kVectors, k.kTextures);
}

// Maps 0 to 1 onto 0 to 255, rounding halves away from zero, so 0.5 gives 128. Values below the
// range and NaN give 0, values above it 255. The limits are applied before the cast, which would
// be undefined for a value out of range.
uint8_t ExactByte(double d)
{
    const double r = std::round(d * 255.0);
    return uint8_t(std::isnan(d) || r < 0 ? 0 : r > 255 ? 255 : r);
}

TEST_F(StreamDeclarationTest, APartitionOfManyBlocksPacksThroughItsVertexMapIntoItsBruteForceStream)
{
    // Enough vertices for several blocks of a 44-byte stride, colours beyond
    // the unit range and tangents of every direction.
    constexpr uint16_t DATA = 1000, PART = 700;
    NiGeometryDataPtr spData = MakeTestData(DATA, true, true, 2, 0x1000);
    // A small generator with a fixed start gives the same values on each run. It takes 16 bits of
    // the state and maps them to -1 up to just below 1; the unsigned arithmetic wraps by
    // definition.
    uint32_t uiSeed = 7;
    auto Next = [&] {
        uiSeed = uiSeed * 1103515245u + 12345u;
        return float((uiSeed >> 8) & 0xFFFF) / 32768.0f - 1.0f;
    };
    // Replaces the binormals and tangents but leaves the normals, whose x and y are packed as
    // SHORT2 below.
    for (uint32_t i = DATA; i < 3u * DATA; i++)
        spData->GetNormals()[i] = Point3(Next(), Next(), Next());
    std::vector<float> kWeights(3 * PART);
    std::vector<uint8_t> kPalette(3 * PART);
    std::vector<uint16_t> kMap(PART);
    for (uint32_t i = 0; i < PART; i++)
    {
        // As 7 and 1000 share no factor, the 700 entries name different vertices, and out of
        // order: entry 142 is vertex 997 and entry 143 is vertex 4.
        kMap[i] = uint16_t((i * 7 + 3) % DATA);
        for (uint32_t b = 0; b < 3; b++)
        {
            // Each weight lies between 0.125 and 0.375, so three can add up to more than 1. The
            // fourth weight, taken as the rest, then falls below zero and has to be packed as 0.
            kWeights[3 * i + b] = 0.25f + 0.125f * Next();
            kPalette[3 * i + b] = uint8_t(i + 5 * b);
        }
    }
    NiDX9GeometryBufferData kRecord;
    // The record belongs to the partition here, so the geometry itself has none. Weights and
    // palette are indexed by partition vertex, while the arrays of the geometry are reached
    // through the map.
    const NiD3DPartitionArrays kPartition = {PART, 3, kWeights.data(), kPalette.data(), kMap.data(), &kRecord};

    NiDX9StreamDeclaration* pkDecl = Make(7, 1);
    pkDecl->SetEntryForParameter(0, 0, Decl::PARAM_POSITION, GpuDeclType::FLOAT3, 0);
    pkDecl->SetEntryForParameter(1, 1, Decl::PARAM_BLENDWEIGHT, GpuDeclType::UBYTE4N, 0);
    pkDecl->SetEntryForParameter(2, 2, Decl::PARAM_BLENDINDICES, GpuDeclType::UBYTE4, 0);
    pkDecl->SetEntryForParameter(3, 3, Decl::PARAM_COLOR, GpuDeclType::COLOR, 0);
    pkDecl->SetEntryForParameter(4, 4, Decl::PARAM_TANGENT, GpuDeclType::SHORT4N, 0);
    pkDecl->SetEntryForParameter(5, 5, Decl::PARAM_TEXCOORD0 + 1, GpuDeclType::FLOAT2, 0);
    pkDecl->SetEntryForParameter(6, 6, Decl::PARAM_NORMAL, GpuDeclType::SHORT2, 0);
    // The seven cells take 12 + 4 + 4 + 4 + 8 + 8 + 4 bytes.
    ASSERT_EQ(pkDecl->GetStreamStride(0), 44u);
    std::vector<uint8_t> kDest(44u * PART, 0xEE);
    NiDX9BufferChunk kChunk;
    ASSERT_EQ(pkDecl->PackStream(*spData, nullptr, &kPartition, nullptr, 0xFFF, &kChunk, 0, kDest.data()), &kChunk);

    std::vector<uint8_t> kExpected;
    for (uint32_t i = 0; i < PART; i++)
    {
        // Only data taken from the geometry goes through v; the weights and bones below use i.
        const uint32_t v = kMap[i];
        AppendBytes(kExpected, spData->GetVertices()[v]);
        const float* w = &kWeights[3 * i];
        // The fourth weight is not stored in the partition but is what the three others leave over
        // from 1.
        const float fRest = 1.0f - w[0] - w[1] - w[2];
        const uint8_t aucWeights[4] = {ExactByte(w[0]), ExactByte(w[1]), ExactByte(w[2]), ExactByte(fRest)};
        AppendBytes(kExpected, aucWeights);
        // With three bones to a vertex the fourth index is filled with 0.
        const uint8_t aucBones[4] = {kPalette[3 * i], kPalette[3 * i + 1], kPalette[3 * i + 2], 0};
        AppendBytes(kExpected, aucBones);
        const ColorA& c = spData->GetColors()[v];
        const uint8_t aucColor[4] = {ExactByte(c.b), ExactByte(c.g), ExactByte(c.r), ExactByte(c.a)};
        AppendBytes(kExpected, aucColor);
        const Point3& t = spData->GetNormals()[2 * DATA + v];
        const float fInverse = 1.0f / std::sqrt(t.x * t.x + t.y * t.y + t.z * t.z);
        // The product with the inverse is rounded to float first and only then widened, as in
        // ReferenceShort4N. Doubles throughout could differ by one on a half of the grid.
        auto Unit = [&](float f) { return int16_t(std::round(double(f * fInverse) * 32767.0)); };
        const int16_t asTangent[4] = {Unit(t.x), Unit(t.y), Unit(t.z), 0};
        AppendBytes(kExpected, asTangent);
        AppendBytes(kExpected, spData->GetTextureSet(1)[v]);
        const Point3& n = spData->GetNormals()[v];
        // SHORT2 keeps x and y, cut off towards zero, and drops z.
        const int16_t asNormal[2] = {int16_t(std::trunc(n.x)), int16_t(std::trunc(n.y))};
        AppendBytes(kExpected, asNormal);
    }
    ASSERT_EQ(kDest.size(), kExpected.size());
    // Compared vertex by vertex, so a failure names the vertices that differ and not just the
    // whole stream.
    for (uint32_t i = 0; i < PART; i++)
        EXPECT_EQ(memcmp(&kDest[44 * i], &kExpected[44 * i], 44), 0) << "vertex " << i;
}
}
