/*
 * Builds random strip meshes, feeds them through scene streams or straight into constructors, and
 * compares the triangles that come back with a plain reference walk over the same lengths and
 * indices. Triangle lookup keeps its place in a cache shared by the data objects, so the order of
 * lookups matters here: ascending, descending and interleaved queries take different paths through
 * it. Other tests give the loader inconsistent counts and sizes, and follow strip arrays that live
 * inside a stream group through a save, a reload and a replacement.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engine/scene/NiTriStrips.h"
#include "engine/scene/NiTriStripsData.h"
#include "tests/scene/TestGeometryRecords.h"

namespace
{
// Vertices at random places; three strips, the middle one joined to the
// first by a repeated index, the way strippers glue runs together.
struct StripMesh
{
    std::vector<Point3> kVertices;
    // Index count per strip; the entries sum to kIndices.size(). A strip of n indices gives n - 2
    // triangles, so the default 9, 4, 12 gives 7 + 2 + 10 = 19.
    std::vector<uint16_t> kLengths;
    // The strips lie back to back with no separator, so a strip's start is the sum of the lengths
    // before it: 0, 9 and 13 for the default mesh.
    std::vector<uint16_t> kIndices;
};

// The lengths must add up to at least five, because the repeated index is written at position 4
// without a check.
StripMesh MakeStripMesh(uint32_t uiSeed, std::vector<uint16_t> kLengths = {9, 4, 12})
{
    StripMesh k;
    std::mt19937 kRandom(uiSeed);
    std::uniform_real_distribution<float> kUniform(-10.0f, 10.0f);
    for (int i = 0; i < 30; i++)
        k.kVertices.emplace_back(kUniform(kRandom), kUniform(kRandom), kUniform(kRandom));
    k.kLengths = kLengths;
    for (uint16_t usLength : k.kLengths)
        for (uint16_t i = 0; i < usLength; i++)
            k.kIndices.push_back((uint16_t)(kRandom() % k.kVertices.size()));
    // With the default lengths both positions lie in the first strip, so its triangles 2 (indices
    // 2 to 4) and 3 (indices 3 to 5) have two equal corners. Lookups must still count them, or
    // later triangle numbers would shift.
    k.kIndices[4] = k.kIndices[3];
    return k;
}

class NiTriStripsTest : public NiSceneClassTest
{
protected:
    void TearDown() override
    {
        // The cache is static and would otherwise carry one test's place in a strip into the next.
        NiTriStripsData::ResetTriangleCache();
        NiSceneClassTest::TearDown();
    }

    static std::vector<uint8_t> StripsFile(uint32_t uiVersion, const NiSceneWriter& kData,
                                           const NiSceneWriter::Options& kOptions = {})
    {
        return GeometryFile(uiVersion, "NiTriStrips", "NiTriStripsData", kData, kOptions);
    }
    static NiTriStripsData* DataOf(NiSceneStream& kStream)
    {
        return LoadedDataOf<NiTriStrips, NiTriStripsData>(kStream);
    }
};

TEST_F(NiTriStripsTest, LoadedStripsGiveTheReferenceTrianglesAndNormals)
{
    for (uint32_t uiVersion : {V_CURRENT, NiStreamVersion(10, 0, 1, 16), NiStreamVersion(5, 0, 0, 10),
                               NiStreamVersion(4, 0, 0, 2)})
    {
        SCOPED_TRACE(VersionText(uiVersion));
        // The version doubles as the seed, so each file version is tried with its own mesh.
        const StripMesh kMesh = MakeStripMesh(uiVersion);
        GeometryDataPart kPart;
        kPart.m_kVertices = kMesh.kVertices;
        NiSceneStream kStream;
        ASSERT_TRUE(LoadSceneBytes(kStream, StripsFile(uiVersion, TriStripsDataBody(uiVersion, kPart, kMesh.kLengths,
                                                                                     kMesh.kIndices))));
        NiTriStrips* pkStrips = static_cast<NiTriStrips*>(kStream.GetObjectAt(0));
        NiTriStripsData* pkData = DataOf(kStream);
        ASSERT_NE(pkData, nullptr);
        const std::vector<Corners> kReference = ReferenceStripTriangles(kMesh.kLengths, kMesh.kIndices);
        // Stops here on a mismatch, because both loops below use the reference size as the bound
        // for lookups.
        ASSERT_EQ(pkData->GetTriangleCount(), kReference.size());

        // In order (resuming from the cache), then backwards (walking anew).
        for (uint16_t t = 0; t < kReference.size(); t++)
        {
            Corners c{};
            pkData->GetTriangleCorners(t, c[0], c[1], c[2]);
            EXPECT_EQ(c, kReference[t]) << "triangle " << t;
        }
        // The counter is a signed int because a uint16_t would wrap from 0 to 65535 and the loop
        // would not end.
        for (int t = (int)kReference.size() - 1; t >= 0; t--)
        {
            Point3 *p0, *p1, *p2;
            pkStrips->GetTriangle((uint16_t)t, p0, p1, p2);
            // Addresses are compared, not coordinates: the corners must point into the data
            // object's own vertex array.
            EXPECT_EQ(p0, pkData->GetVertices() + kReference[t][0]);
            EXPECT_EQ(p1, pkData->GetVertices() + kReference[t][1]);
            EXPECT_EQ(p2, pkData->GetVertices() + kReference[t][2]);
        }

        pkStrips->CalculateNormals();
        ExpectNormalsNear(pkData->GetNormals(), ReferenceNormals(kMesh.kVertices, kReference));
        EXPECT_TRUE(pkData->GetDirtyFlags() & NiGeometryData::DIRTY_NORMALS);
    }
}

// Counting indices make each corner's value equal to its position in the strip, so the expected
// table can be read directly. Triangle 1 covers positions 1, 2, 3 and comes back as 2, 1, 3, which
// keeps its winding in line with its even neighbours.
TEST_F(NiTriStripsTest, OddTrianglesSwapTheirFirstTwoCorners)
{
    uint16_t* pusLengths = static_cast<uint16_t*>(NiContainerAlloc(sizeof(uint16_t)));
    pusLengths[0] = 5;
    uint16_t* pusIndices = static_cast<uint16_t*>(NiContainerAlloc(5 * sizeof(uint16_t)));
    for (uint16_t i = 0; i < 5; i++)
        pusIndices[i] = i;
    // Five indices in one strip make 5 - 2 = 3 triangles. No strip count is passed, and the object
    // is expected to report one.
    NiTriStripsPtr spStrips = new NiTriStrips(5, nullptr, nullptr, nullptr, nullptr, 0, 0, 3, pusLengths, pusIndices);
    NiTriStripsData* pkData = static_cast<NiTriStripsData*>(spStrips->GetModelData());
    EXPECT_EQ(pkData->GetStripCount(), 1);
    const Corners aExpected[3] = {{0, 1, 2}, {2, 1, 3}, {2, 3, 4}};
    for (uint16_t t = 0; t < 3; t++)
    {
        Corners c{};
        pkData->GetTriangleCorners(t, c[0], c[1], c[2]);
        EXPECT_EQ(c, aExpected[t]);
    }
    // Without positions there are no triangle addresses.
    Point3 *p0, *p1, *p2;
    // The pointers start uninitialised, so the null check below also proves that GetTriangle
    // writes its output when there are no vertices.
    spStrips->GetTriangle(1, p0, p1, p2);
    EXPECT_EQ(p0, nullptr);
}

TEST_F(NiTriStripsTest, TheCacheNeverAnswersForAnotherDataObject)
{
    const StripMesh kA = MakeStripMesh(1);
    // Strips of other lengths: a walk resumed from A's place lands elsewhere.
    const StripMesh kB = MakeStripMesh(2, {5, 10, 7});
    // Copies the mesh into arrays from NiContainerAlloc and hands them to the data object; the
    // lambda does not free them. Vertex pointers stay null, since corner lookups need just the
    // indices.
    auto make = [](const StripMesh& k) {
        uint16_t* pusLengths = static_cast<uint16_t*>(NiContainerAlloc(k.kLengths.size() * sizeof(uint16_t)));
        std::copy(k.kLengths.begin(), k.kLengths.end(), pusLengths);
        uint16_t* pusIndices = static_cast<uint16_t*>(NiContainerAlloc(k.kIndices.size() * sizeof(uint16_t)));
        std::copy(k.kIndices.begin(), k.kIndices.end(), pusIndices);
        const uint16_t usTriangles = (uint16_t)ReferenceStripTriangles(k.kLengths, k.kIndices).size();
        return NiTriStripsDataPtr(new NiTriStripsData(30, nullptr, nullptr, nullptr, nullptr, 0, 0, usTriangles,
                                                      (uint16_t)k.kLengths.size(), pusLengths, pusIndices));
    };
    auto corners = [](const NiTriStripsData* pkData, uint16_t t) {
        Corners c{};
        pkData->GetTriangleCorners(t, c[0], c[1], c[2]);
        return c;
    };
    const std::vector<Corners> kRefA = ReferenceStripTriangles(kA.kLengths, kA.kIndices);
    const std::vector<Corners> kRefB = ReferenceStripTriangles(kB.kLengths, kB.kIndices);

    NiTriStripsDataPtr spA = make(kA);
    NiTriStripsDataPtr spB = make(kB);
    EXPECT_EQ(corners(spA, 5), kRefA[5]);
    EXPECT_EQ(corners(spA, 6), kRefA[6]);
    // Follows A's triangle 6 with B's triangle 7, the number a resumed walk would expect next, so
    // a cache that ignored the owner would answer from A's strips.
    EXPECT_EQ(corners(spB, 7), kRefB[7]);
    EXPECT_EQ(corners(spA, 8), kRefA[8]);

    // A data object born after 65,536 others carries the same 16-bit
    // identity as A; it still gets its own triangles.
    EXPECT_EQ(corners(spA, 9), kRefA[9]);
    const uint16_t usIdentity = spA->GetIdentity();
    // Draws identities until the next one handed out will be A's: for identity 5 the loop ends
    // once 4 is taken. The cast makes 65535 + 1 wrap to 0, which plain int arithmetic would not
    // do. No other geometry data may be created between this loop and the twin.
    while ((uint16_t)(NiGeometryData::TakeIdentity() + 1) != usIdentity)
    {
    }
    NiTriStripsDataPtr spTwin = make(kB);
    ASSERT_EQ(spTwin->GetIdentity(), usIdentity);
    // The layouts differ at this number. In B, triangle 10 is the eighth of the second strip and
    // starts at index 12; in A it is the second of the third strip and starts at index 14.
    EXPECT_EQ(corners(spTwin, 10), kRefB[10]);
    EXPECT_EQ(corners(spA, 11), kRefA[11]);
}

TEST_F(NiTriStripsTest, BadStripFilesFailCleanly)
{
    const StripMesh kMesh = MakeStripMesh(3);
    GeometryDataPart kPart;
    kPart.m_kVertices = kMesh.kVertices;
    std::vector<uint16_t> kBadIndex = kMesh.kIndices;
    // With 30 vertices the last valid index is 29, so 30 is the smallest value that must be
    // refused.
    kBadIndex[7] = (uint16_t)kMesh.kVertices.size();
    // Still sums to 25 like the real lengths, so the strip of two is the one thing wrong.
    std::vector<uint16_t> kShortLengths = {9, 2, 14};
    NiSceneWriter::Options kSmallGroup;
    // The positions fit, the strip arrays do not.
    kSmallGroup.m_kGroupSizes = {(uint32_t)(12 * kMesh.kVertices.size() + 2 * kMesh.kLengths.size())};
    GeometryDataPart kGrouped = kPart;
    kGrouped.m_uiGroup = 1;
    // Each entry aims at one check. In the case of lengths not adding up, 17 triangles plus 2 for
    // each of 3 strips matches the 23 indices stored, while the lengths still sum to 25. The case
    // of a group index past the table names group 1 but passes no group sizes.
    const std::vector<BadGeometryFile> aCases = {
        {"index past the vertices", StripsFile(V_CURRENT, TriStripsDataBody(V_CURRENT, kPart, kMesh.kLengths, kBadIndex))},
        {"strip of two", StripsFile(V_CURRENT, TriStripsDataBody(V_CURRENT, kPart, kShortLengths, kMesh.kIndices))},
        {"lengths not adding up",
         StripsFile(V_CURRENT, TriStripsDataBody(V_CURRENT, kPart, kMesh.kLengths,
                                                 std::vector<uint16_t>(kMesh.kIndices.begin(), kMesh.kIndices.end() - 2),
                                                 (int32_t)(kMesh.kIndices.size() - 2 - 6)))},
        {"strips without triangles", StripsFile(V_CURRENT, TriStripsDataBody(V_CURRENT, kPart, {3}, {0, 1}, 0))},
        {"group smaller than its arrays",
         StripsFile(V_CURRENT, TriStripsDataBody(V_CURRENT, kGrouped, kMesh.kLengths, kMesh.kIndices), kSmallGroup)},
        {"group index past the table",
         StripsFile(V_CURRENT, TriStripsDataBody(V_CURRENT, kGrouped, kMesh.kLengths, kMesh.kIndices))},
        {"strips linked to a list's data",
         GeometryFile(V_CURRENT, "NiTriStrips", "NiTriShapeData", TriShapeDataBody(V_CURRENT, kPart, 1, {0, 1, 2}))},
    };
    ExpectEachFailsCleanly(aCases);
}

TEST_F(NiTriStripsTest, GroupedStripsCarveTheirArraysAndSurviveASaveAndReload)
{
    const StripMesh kMesh = MakeStripMesh(4);
    GeometryDataPart kPart;
    kPart.m_kVertices = kMesh.kVertices;
    kPart.m_uiGroup = 1;
    NiSceneWriter::Options kGroup;
    // Exactly the bytes the three arrays need: 360 + 6 + 50 = 416.
    kGroup.m_kGroupSizes = {(uint32_t)(12 * kMesh.kVertices.size() + 2 * kMesh.kLengths.size() +
                                       2 * kMesh.kIndices.size())};
    NiSceneStream kStream;
    ASSERT_TRUE(LoadSceneBytes(kStream, StripsFile(V_CURRENT, TriStripsDataBody(V_CURRENT, kPart, kMesh.kLengths,
                                                                                 kMesh.kIndices),
                                                   kGroup)));
    NiTriStripsData* pkData = DataOf(kStream);
    ASSERT_NE(pkData->GetStreamGroup(), nullptr);
    EXPECT_EQ(pkData->GetStreamGroupSize(), kGroup.m_kGroupSizes[0]);

    const std::vector<uint8_t> kSaved = SaveSceneBytes(kStream);
    NiSceneStream kAgain;
    ASSERT_TRUE(LoadSceneBytes(kAgain, kSaved));
    EXPECT_TRUE(kAgain.GetObjectAt(0)->IsEqual(kStream.GetObjectAt(0)));
    EXPECT_NE(DataOf(kAgain)->GetStreamGroup(), nullptr);
    // Saving the reloaded scene must give identical bytes, so nothing in the group drifts from one
    // save to the next.
    EXPECT_EQ(SaveSceneBytes(kAgain), kSaved);

    // The renderer takes the strips over: the index list goes back to the
    // group, the lookups find nothing, and the block lives on for the rest.
    uint16_t* pusLengths = static_cast<uint16_t*>(NiContainerAlloc(sizeof(uint16_t)));
    pusLengths[0] = 3;
    pkData->ReplaceStrips(1, pusLengths);
    EXPECT_EQ(pkData->GetStripLists(), nullptr);
    // Starts at 9 so that the zeros expected below can only come from the lookup itself.
    Corners c{9, 9, 9};
    pkData->GetTriangleCorners(0, c[0], c[1], c[2]);
    EXPECT_EQ(c, (Corners{0, 0, 0}));
    EXPECT_EQ(pkData->GetVertices()[5], kMesh.kVertices[5]);
}

TEST_F(NiTriStripsTest, ZeroStripsReadOnlyTheirCounts)
{
    GeometryDataPart kPart;
    kPart.m_kVertices = {Point3(1, 2, 3)};
    NiSceneStream kStream;
    ASSERT_TRUE(LoadSceneBytes(kStream, StripsFile(V_CURRENT, TriStripsDataBody(V_CURRENT, kPart, {}, {}))));
    NiTriStripsData* pkData = DataOf(kStream);
    EXPECT_EQ(pkData->GetStripCount(), 0);
    EXPECT_EQ(pkData->GetStripLengths(), nullptr);
    pkData->CalculateNormals();
    // No triangle touches the vertex, so its normal must come out as zero, not as the result of
    // dividing by a zero length.
    EXPECT_EQ(pkData->GetNormals()[0], Point3::ZERO);

    // A triangle count without strips or indices carves nothing, so the
    // group saved for it holds the positions alone and reloads.
    kPart.m_uiGroup = 1;
    NiSceneWriter::Options kGroup;
    // One position of three 4-byte floats.
    kGroup.m_kGroupSizes = {12};
    NiSceneStream kGrouped;
    // Claims 4000 triangles with no strips; space reserved for them would overrun the 12-byte
    // group.
    ASSERT_TRUE(LoadSceneBytes(kGrouped, StripsFile(V_CURRENT, TriStripsDataBody(V_CURRENT, kPart, {}, {}, 4000),
                                                    kGroup)));
    EXPECT_EQ(DataOf(kGrouped)->GetStreamGroupSize(), 12u);
    NiSceneStream kAgain;
    EXPECT_TRUE(LoadSceneBytes(kAgain, SaveSceneBytes(kGrouped)));
}
} // namespace
