/*
 * Exercises vertex data objects, both built directly and loaded from scene files composed in
 * memory. The direct tests make a small object, change it through calls such as Replace or
 * FillVertexColors, and read back its bound, layout word, arrays or stream words. The file tests
 * turn GeometryDataPart values into raw records, lay them out as one scene and load the bytes into
 * a NiSceneStream, often saving and reloading to compare. Records may draw their arrays from one
 * shared group, whose declared byte size has to cover what they take.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "engine/scene/NiGeometryDataRecords.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/NiTriShapeData.h"
#include "engine/scene/NiTriStripsData.h"
#include "tests/scene/TestGeometryRecords.h"

namespace
{
// Copies the values into a block from the container allocator. The tests hand the block to a data
// object and do not free it themselves, so it must not come from new or from a vector.
template <class T>
T* EngineArray(const std::vector<T>& kValues)
{
    // An empty vector still asks for room for one element, so the allocator is not called with a
    // size of zero.
    T* p = static_cast<T*>(NiContainerAlloc(sizeof(T) * std::max<size_t>(kValues.size(), 1)));
    std::copy(kValues.begin(), kValues.end(), p);
    return p;
}

class NiGeometryDataTest : public NiSceneClassTest
{
protected:
    // Builds data with positions only. The object comes back without a reference, so callers store
    // it in a RefPtr at once. The count is cast to 16 bits and would wrap above 65535 vertices.
    static NiTriShapeData* MakeData(const std::vector<Point3>& kVertices, uint16_t usSets = 0,
                                    uint16_t usMethod = 0)
    {
        return new NiTriShapeData((uint16_t)kVertices.size(), kVertices.empty() ? nullptr : EngineArray(kVertices),
                                  nullptr, nullptr, nullptr, usSets, usMethod, 0, nullptr);
    }
    // A file of two triangle-list data objects, the first one a top object.
    static std::vector<uint8_t> DataFile(uint32_t uiVersion, const std::vector<NiSceneWriter>& kBodies,
                                         const NiSceneWriter::Options& kOptions = {})
    {
        std::vector<TestRecord> kRecords;
        std::vector<int32_t> kTops;
        for (const NiSceneWriter& kBody : kBodies)
        {
            // The index is taken before the push, so body 0 gets 0 and body 1 gets 1, and every
            // body becomes a top object.
            kTops.push_back((int32_t)kRecords.size());
            kRecords.push_back(RawRecord("NiTriShapeData", kBody));
        }
        NiSceneWriter w(uiVersion);
        w.Scene(kRecords, kTops, kOptions);
        return w.GetBytes();
    }
};

TEST_F(NiGeometryDataTest, BoundsFollowThePositions)
{
    // The points span x from -1 to 3 and y from 0 to 2, so the centre is (1, 1, 0). Either point
    // lies 2 away in x and 1 in y, which makes the radius the square root of 5.
    RefPtr<NiTriShapeData> spData = MakeData({Point3(-1, 0, 0), Point3(3, 2, 0)});
    EXPECT_EQ(spData->GetBound(), SphereBound(Point3(1, 1, 0), std::sqrt(5.0f)));
    EXPECT_EQ(RefPtr<NiTriShapeData>(MakeData({}))->GetBound(), SphereBound());

    spData->SetBound(SphereBound(Point3(5, 5, 5), 2));
    // The array holds a point but the count is 0, and the count decides: the bound falls back to
    // the default instead of keeping the one set above.
    spData->Replace(0, EngineArray(std::vector<Point3>{Point3(9, 9, 9)}), nullptr, nullptr, nullptr, 0, 0);
    EXPECT_EQ(spData->GetBound(), SphereBound());
    // Layout bits 6-11 survive a replace; set count and method are new.
    NiTriShapeData kOther(0, nullptr, nullptr, nullptr, nullptr, 3, 0x1000, 0, nullptr);
    // kOther lives on the stack. A reference held by hand keeps a later release from taking the
    // count to zero and deleting it.
    kOther.IncRefCount();
    EXPECT_EQ(kOther.GetLayoutFlags(), 0x1003);
    EXPECT_EQ(kOther.GetConsistency(), 0);
}

TEST_F(NiGeometryDataTest, IdentitiesCountUpAndTextureSetsAreBounded)
{
    RefPtr<NiTriShapeData> spA = MakeData({Point3()});
    RefPtr<NiTriShapeData> spB = MakeData({Point3()});
    // The sum is computed as int, so the cast is needed for the step from 65535 to 0 to compare
    // equal.
    EXPECT_EQ((uint16_t)(spA->GetIdentity() + 1), spB->GetIdentity());

    std::vector<Point2> kCoords;
    for (int i = 0; i < 6; i++)
        kCoords.emplace_back((float)i, 0.0f);
    // Coordinates are stored set after set. With 3 vertices, set 0 covers entries 0 to 2 and set 1
    // starts at entry 3, hence the x of 3 below.
    RefPtr<NiTriShapeData> spData = new NiTriShapeData(
        3, nullptr, nullptr, nullptr, EngineArray(kCoords), 2, 0, 0, nullptr);
    EXPECT_EQ(spData->GetTextureSet(0), spData->GetTextures());
    EXPECT_EQ(spData->GetTextureSet(1)->x, 3.0f);
    EXPECT_EQ(spData->GetTextureSet(2), nullptr);
    NiTriShape kShape(spData.Get());
    kShape.IncRefCount();
    EXPECT_EQ(kShape.GetTextureSet(1), spData->GetTextureSet(1));
}

TEST_F(NiGeometryDataTest, NormalsAndColoursAreAllocatedAndFilled)
{
    // Method 0x1000 stores three vectors per vertex, so two vertices need six normals.
    RefPtr<NiTriShapeData> spData = MakeData({Point3(), Point3()}, 0, 0x1000);
    spData->AllocateNormals();
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(spData->GetNormals()[i], Point3::ZERO);
    spData->FillVertexColors();
    EXPECT_EQ(spData->GetColors()[1].a, 1.0f);
    EXPECT_EQ(spData->GetColors()[1].r, 0.0f);
    // Per vertex there are 12 bytes of position, 36 of normals and 16 of colour: 24 + 72 + 32 =
    // 128 in all.
    EXPECT_EQ(spData->GetStreamGroupSize(), 12u * 2 + 36u * 2 + 16u * 2);
}

TEST_F(NiGeometryDataTest, BufferVertexCountIsCappedAndRewritesTheStreams)
{
    RefPtr<NiTriShapeData> spData = MakeData({Point3()});
    // Called while neither a record nor renderer data is attached, so there is no capacity to cap
    // against and no stream to rewrite.
    spData->SetBufferVertexCount(5);
    NiVertexBufferRecord* pkRecord = new NiVertexBufferRecord;
    pkRecord->m_uiCapacity = 100;
    spData->SetVertexBufferRecord(pkRecord);
    uint32_t auiStreams[3] = {};
    NiGeometryRendererData kRendererData{3, auiStreams};
    spData->SetRendererData(&kRendererData);
    // 150 exceeds the capacity of 100, so 100 is stored. The first word carries that count beside
    // the 0x40000000 bit.
    spData->SetBufferVertexCount(150);
    EXPECT_EQ(pkRecord->m_uiVerticesInUse, 100u);
    EXPECT_EQ(auiStreams[0], 100u | 0x40000000u);
    EXPECT_EQ(auiStreams[1], 0x80000001u);
    EXPECT_EQ(auiStreams[2], 0x80000001u);
    spData->SetBufferVertexCount(7);
    EXPECT_EQ(auiStreams[0], 7u | 0x40000000u);
    // The stream array and kRendererData are declared after spData and so are destroyed before it.
    // Detaching them keeps the data from holding a pointer to dead stack memory.
    spData->SetRendererData(nullptr);
}

// BuildSortedVertexOrder yields two arrays: the vertex indices in ascending x, y, z order, and the
// inverse that gives the place of a vertex in that order.
TEST_F(NiGeometryDataTest, SortedVertexOrderSortsByPositionAndRanksInvert)
{
    std::mt19937 kRandom(9);
    std::vector<Point3> kVertices;
    // Coordinates from 0 to 4 allow only 125 positions, so 500 vertices are bound to contain exact
    // duplicates.
    for (int i = 0; i < 500; i++)
        kVertices.emplace_back((float)(kRandom() % 5), (float)(kRandom() % 5), (float)(kRandom() % 5));
    // A NaN compares false with everything, which breaks the ordering a sort relies on. The result
    // must still be a full permutation with matching ranks.
    kVertices[17].x = std::nanf("");
    RefPtr<NiTriShapeData> spData = MakeData(kVertices);
    uint16_t *pusOrder = nullptr, *pusRank = nullptr;
    spData->BuildSortedVertexOrder(pusOrder, pusRank);
    auto key = [&](uint16_t v) { return std::make_tuple(kVertices[v].x, kVertices[v].y, kVertices[v].z); };
    std::vector<uint16_t> kSeen(pusOrder, pusOrder + 500);
    std::sort(kSeen.begin(), kSeen.end());
    for (uint16_t i = 0; i < 500; i++)
    {
        EXPECT_EQ(kSeen[i], i);
        // If place 3 of the order holds vertex 42, the rank of vertex 42 has to be 3.
        EXPECT_EQ(pusRank[pusOrder[i]], i);
    }
    // Apart from the vertex that compares unordered, the order ascends.
    std::vector<uint16_t> kOrdered;
    for (int i = 0; i < 500; i++)
        if (pusOrder[i] != 17)
            kOrdered.push_back(pusOrder[i]);
    for (size_t i = 1; i < kOrdered.size(); i++)
        EXPECT_LE(key(kOrdered[i - 1]), key(kOrdered[i])) << i;
    // Both arrays now belong to the caller and have to go back to the container allocator.
    NiContainerFree(pusOrder);
    NiContainerFree(pusRank);
}

// The written word 0x1FC1 holds one texture set in bits 0 to 5, ones in bits 6 to 11 and the
// method in bit 12. How much of it survives loading depends on the file version.
TEST_F(NiGeometryDataTest, OldLayoutWordsAndConsistency)
{
    struct Case
    {
        uint32_t m_uiVersion;
        uint16_t m_usWritten;
        uint16_t m_usLayout;
        uint32_t m_uiNormalVectors;
        uint16_t m_usConsistency;
    };
    const Case aCases[] = {
        // Before 5.0.0.10 only the set count, and no consistency word.
        {NiStreamVersion(4, 2, 2, 0), 0x1FC1, 0x0001, 2, 0},
        // 5.0.0.10 to 10.0.0.1: the whole word, after the normals, which were
        // single: the method bits go.
        {NiStreamVersion(10, 0, 0, 1), 0x1FC1, 0x0FC1, 2, 0x8000},
        // From 10.0.0.2 the method comes first and triples the normals.
        {NiStreamVersion(10, 0, 0, 2), 0x1FC1, 0x1FC1, 6, 0x8000},
    };
    for (const Case& k : aCases)
    {
        SCOPED_TRACE(VersionText(k.m_uiVersion));
        GeometryDataPart kPart;
        kPart.m_kVertices = {Point3(1, 0, 0), Point3(0, 1, 0)};
        // x equals the index, so checking the last vector shows that the full number was read.
        for (uint32_t i = 0; i < k.m_uiNormalVectors; i++)
            kPart.m_kNormals.emplace_back((float)i, 0.0f, 0.0f);
        kPart.m_kTextures = {Point2(1, 2), Point2(3, 4)};
        kPart.m_usLayoutFlags = k.m_usWritten;
        // Only the top bit is expected back and the low 2 is dropped; the oldest version has no
        // such word and loads as 0.
        kPart.m_usConsistency = 0x8002;
        NiSceneStream kStream;
        ASSERT_TRUE(LoadSceneBytes(kStream, DataFile(k.m_uiVersion, {TriShapeDataBody(k.m_uiVersion, kPart, 0, {})})));
        NiTriShapeData* pkData = static_cast<NiTriShapeData*>(kStream.GetObjectAt(0));
        EXPECT_EQ(pkData->GetLayoutFlags(), k.m_usLayout);
        EXPECT_EQ(pkData->GetNormals()[k.m_uiNormalVectors - 1].x, (float)(k.m_uiNormalVectors - 1));
        EXPECT_EQ(pkData->GetTextureSet(0)[1], Point2(3, 4));
        EXPECT_EQ(pkData->GetConsistency(), k.m_usConsistency);
        // Saving writes the newest layout, which reads back equal.
        NiSceneStream kAgain;
        ASSERT_TRUE(LoadSceneBytes(kAgain, SaveSceneBytes(kStream)));
        EXPECT_TRUE(kAgain.GetObjectAt(0)->IsEqual(pkData));
    }
}

// Arrays loaded from a group are carved out of one block, which has to last until the last of them
// is gone, whichever object lets go first.
TEST_F(NiGeometryDataTest, GroupedDataShareOneBlockThatOutlivesReplacedArrays)
{
    GeometryDataPart kA;
    kA.m_uiGroup = 1;
    kA.m_kVertices = {Point3(1, 2, 3), Point3(4, 5, 6)};
    kA.m_kNormals = {Point3(0, 0, 1), Point3(0, 1, 0)};
    GeometryDataPart kB = kA;
    kB.m_kVertices = {Point3(7, 8, 9), Point3(1, 1, 1)};
    NiSceneWriter::Options kGroup;
    // Two records with two positions and two normals each make four arrays of 2 * 12 = 24 bytes.
    kGroup.m_kGroupSizes = {4 * 24};
    NiSceneStream kStream;
    ASSERT_TRUE(LoadSceneBytes(kStream, DataFile(V_CURRENT, {TriShapeDataBody(V_CURRENT, kA, 0, {}),
                                                            TriShapeDataBody(V_CURRENT, kB, 0, {})},
                                                 kGroup)));
    RefPtr<NiTriShapeData> spA = static_cast<NiTriShapeData*>(kStream.GetObjectAt(0));
    RefPtr<NiTriShapeData> spB = static_cast<NiTriShapeData*>(kStream.GetObjectAt(1));
    // The stream's own references go first, so that clearing spA further down really destroys that
    // object.
    kStream.RemoveAllTopObjects();
    ASSERT_NE(spA->GetStreamGroup(), nullptr);
    EXPECT_EQ(spA->GetStreamGroup(), spB->GetStreamGroup());
    EXPECT_EQ(spB->GetStreamGroup()->m_uiUsed, 4u);

    // A's arrays replaced by its own and A gone: B's carved arrays remain
    // readable (the sanitizer build sees any early free of the block).
    spA->Replace(2, EngineArray(kB.m_kVertices), EngineArray(kB.m_kNormals), nullptr, nullptr, 0, 0);
    EXPECT_EQ(spA->GetStreamGroup(), nullptr);
    spA = nullptr;
    EXPECT_EQ(spB->GetVertices()[0], Point3(7, 8, 9));
    EXPECT_EQ(spB->GetNormals()[1], Point3(0, 1, 0));
    // Replace gave back A's two arrays, which leaves B's two of the original four.
    EXPECT_EQ(spB->GetStreamGroup()->m_uiUsed, 2u);
}

TEST_F(NiGeometryDataTest, OversizedArraysAndBadGroupsFailCleanly)
{
    GeometryDataPart kPart;
    kPart.m_uiGroup = 1;
    kPart.m_kVertices = {Point3(1, 2, 3), Point3(4, 5, 6)};
    NiSceneWriter::Options kSmall;
    // Two positions need 24 bytes, one more than this group declares.
    kSmall.m_kGroupSizes = {23};
    NiSceneWriter kHuge(V_CURRENT);
    kHuge.U32(0);
    // Claims 65535 vertices, or 786420 bytes of positions, while the loop below supplies 30
    // floats, enough for ten.
    kHuge.U16(0xFFFF);
    kHuge.U8(0);
    kHuge.U8(0);
    kHuge.U8(1);
    for (int i = 0; i < 30; i++)
        kHuge.F32(1.0f);
    // The second of the three files refers to group 1 but declares no groups.
    for (const std::vector<uint8_t>& kFile :
         {DataFile(V_CURRENT, {TriShapeDataBody(V_CURRENT, kPart, 0, {})}, kSmall),
          DataFile(V_CURRENT, {TriShapeDataBody(V_CURRENT, kPart, 0, {})}), DataFile(V_CURRENT, {kHuge})})
    {
        NiSceneStream kStream;
        EXPECT_FALSE(LoadSceneBytes(kStream, kFile));
        EXPECT_EQ(kStream.GetErrorCode(), (uint32_t)NiSceneStream::ERROR_BAD_DATA);
        EXPECT_EQ(kStream.GetTopObjectCount(), 0u);
    }
}

TEST_F(NiGeometryDataTest, AnOddIndexArrayBeforeFloatsInOneGroupStillLoads)
{
    // Strip lengths and indices of 3 + 2 entries leave the group's cursor on
    // a two-byte boundary for the next data's positions.
    GeometryDataPart kStripPart;
    kStripPart.m_uiGroup = 1;
    kStripPart.m_kVertices = {Point3(0, 0, 0), Point3(1, 0, 0), Point3(0, 1, 0)};
    GeometryDataPart kShapePart = kStripPart;
    kShapePart.m_kVertices = {Point3(5, 6, 7)};
    NiSceneWriter::Options kGroup;
    // Three positions take 36 bytes, one strip length 2, three indices 6 and the shape's single
    // position 12.
    kGroup.m_kGroupSizes = {36 + 2 + 6 + 12};
    NiSceneWriter w(V_CURRENT);
    w.Scene({RawRecord("NiTriStripsData", TriStripsDataBody(V_CURRENT, kStripPart, {3}, {0, 1, 2})),
             RawRecord("NiTriShapeData", TriShapeDataBody(V_CURRENT, kShapePart, 0, {}))},
            {0, 1}, kGroup);
    NiSceneStream kStream;
    ASSERT_TRUE(LoadSceneBytes(kStream, w.GetBytes()));
    NiTriShapeData* pkShape = static_cast<NiTriShapeData*>(kStream.GetObjectAt(1));
    EXPECT_EQ(pkShape->GetVertices()[0], Point3(5, 6, 7));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(pkShape->GetVertices()) % alignof(Point3), 0u);
    NiSceneStream kAgain;
    ASSERT_TRUE(LoadSceneBytes(kAgain, SaveSceneBytes(kStream)));
    EXPECT_TRUE(kAgain.GetObjectAt(1)->IsEqual(pkShape));
}

TEST_F(NiGeometryDataTest, EqualityNeedsTheSameArrays)
{
    RefPtr<NiTriShapeData> spA = MakeData({Point3(1, 2, 3)});
    RefPtr<NiTriShapeData> spB = MakeData({Point3(1, 2, 3)});
    EXPECT_TRUE(spA->IsEqual(spB));
    // An array that only one side has makes the two unequal, whichever side is asked.
    spB->FillVertexColors();
    EXPECT_FALSE(spA->IsEqual(spB));
    EXPECT_FALSE(spB->IsEqual(spA));
    spA->FillVertexColors();
    EXPECT_TRUE(spA->IsEqual(spB));
    spA->GetVertices()[0].z = 4;
    // With the bound taken from spB, the changed z is the only difference left to find.
    spA->SetBound(spB->GetBound());
    EXPECT_FALSE(spA->IsEqual(spB));
    RefPtr<NiTriStripsData> spStrips = new NiTriStripsData;
    EXPECT_FALSE(spStrips->IsEqual(spA));
}
} // namespace
