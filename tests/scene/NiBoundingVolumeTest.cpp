/*
 * Exercises the bounding volume kinds from their binary records up to whole scene files. Record
 * tests save a volume to bytes, load it back and look at the result, the failure flag and the
 * bytes left unread. Dispatch tests compare the generic Test and FindIntersection calls with known
 * geometry in both argument orders. Later tests cover the hooks that build volumes, equality,
 * debug text and scene files. The fixture fills the dispatch tables and redirects console printing
 * before each test, so that logged errors can be counted.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/scene/NiContainers.h"
#include "engine/scene/NiObject.h"
#include "engine/scene/collision/NiBoxBV.h"
#include "engine/scene/collision/NiCapsuleBV.h"
#include "engine/scene/collision/NiHalfSpaceBV.h"
#include "engine/scene/collision/NiSphereBV.h"
#include "engine/scene/collision/NiUnionBV.h"
#include "library/foundation/CQLog.h"
#include "tests/scene/NiSceneWriter.h"
#include "tests/scene/TestVolumeHolder.h"
#include "tests/scene/TestVolumeStream.h"

namespace
{
// Shared by every test of the fixture, so a test that counts lines after several loads has to
// clear it in between, as SetUp does only once per test.
std::vector<std::string> s_kConsole;
// LogSetConsolePrint takes a plain function with no context argument, which is why the lines go to
// a namespace-scope vector. The text is copied into a std::string, so it need not outlive the
// call.
void CaptureLine(const char* pcLine)
{
    s_kConsole.push_back(pcLine);
}

class BoundingVolumeTest : public testing::Test
{
protected:
    void SetUp() override
    {
        BoundingVolume::Startup();
        // The former print function is what the call returns; it must be kept, as TearDown has no
        // other way to get it back.
        m_pfnPrevious = LogSetConsolePrint(CaptureLine);
        s_kConsole.clear();
    }
    // GoogleTest runs this after a fatal assertion in the test body too, so a failed test does not
    // leave later ones printing into the vector.
    void TearDown() override { LogSetConsolePrint(m_pfnPrevious); }

    TLogConsolePrint m_pfnPrevious = nullptr;
};

// Callers pass freshly allocated members and keep only the union, so the members must not be freed
// or shared elsewhere. An empty list gives a union with no members.
UnionBV* MakeUnion(std::initializer_list<BoundingVolume*> kMembers)
{
    UnionBV* pkUnion = new UnionBV;
    for (BoundingVolume* pkMember : kMembers)
        pkUnion->AddMember(pkMember);
    return pkUnion;
}

// The two axes set here are unit length (0.36 + 0.64 = 1) and perpendicular (-0.48 + 0.48 = 0);
// the third keeps its default of (0, 0, 1). The three extents differ, so swapped fields show up in
// a comparison.
BoxBV* MakeTiltedBox()
{
    const float afExtent[3] = {1.5f, 2.5f, 0.25f};
    BoxBV* pkBox = new BoxBV(Point3(1.0f, -2.0f, 3.0f), afExtent);
    pkBox->m_akAxis[0] = Point3(0.6f, 0.8f, 0.0f);
    pkBox->m_akAxis[1] = Point3(-0.8f, 0.6f, 0.0f);
    return pkBox;
}

// The plane is assigned as given, which lets a test use a normal of length 2 and see whether it
// survives saving and loading.
HalfSpaceBV* MakeHalfSpace(const Point3& kNormal, float fConstant)
{
    HalfSpaceBV* pkHalfSpace = new HalfSpaceBV;
    pkHalfSpace->m_kPlane = Plane(kNormal, fConstant);
    return pkHalfSpace;
}
} // namespace

TEST_F(BoundingVolumeTest, BoxRecordIsTagOneAndFifteenFloatsInFieldOrder)
{
    VolumePtr spBox(MakeTiltedBox());
    const std::vector<uint8_t> kSaved = SaveVolume(*spBox);
    RecordBytes kExpected;
    // The order is centre, the three axes one after the other, then the extents: 3 + 9 + 3 = 15
    // floats, or 60 bytes after the 4-byte tag.
    kExpected.I32(1).Floats({1.0f, -2.0f, 3.0f, 0.6f, 0.8f, 0.0f, -0.8f, 0.6f, 0.0f, 0.0f, 0.0f, 1.0f, 1.5f, 2.5f,
                             0.25f});
    EXPECT_EQ(kSaved.size(), 4u + 60u);
    EXPECT_EQ(kSaved, kExpected.m_kBytes);
}

TEST_F(BoundingVolumeTest, RecordsOfEveryKindLoadBackEqual)
{
    struct Case
    {
        // A raw pointer only until the loop wraps it in a VolumePtr, which then owns it.
        BoundingVolume* m_pkVolume;
        // Size with the 4-byte tag included. The nested case is 8 for the outer tag and count, 20
        // for the sphere, 8 + 64 + 36 = 108 for the inner union and 32 for the half-space, 168 in
        // all.
        size_t m_uBytes;
    } akCases[] = {
        {new SphereBV(Point3(1.0f, 2.0f, 3.0f), 4.5f), 4 + 16},
        {MakeTiltedBox(), 4 + 60},
        {new CapsuleBV(0.5f, 3.0f, Point3(0.0f, 1.0f, 0.0f), Point3(0.0f, 0.0f, 1.0f)), 4 + 32},
        {MakeHalfSpace(Point3(0.0f, 2.0f, 0.0f), 3.0f), 4 + 28},
        {new UnionBV, 4 + 4},
        {MakeUnion({new SphereBV, MakeUnion({MakeTiltedBox(), new CapsuleBV}), MakeHalfSpace(Point3::UNIT_Z, -1.0f)}),
         8 + 20 + (8 + 64 + 36) + 32},
    };
    for (const Case& kCase : akCases)
    {
        VolumePtr spVolume(kCase.m_pkVolume);
        SCOPED_TRACE(spVolume->GetType());
        const std::vector<uint8_t> kBytes = SaveVolume(*spVolume);
        ASSERT_EQ(kBytes.size(), kCase.m_uBytes);
        LoadedVolume kLoaded = LoadVolume(kBytes);
        ASSERT_TRUE(kLoaded.m_spVolume);
        EXPECT_FALSE(kLoaded.m_bFailed);
        // Zero bytes left means the reader took exactly what the writer produced; a surplus or
        // shortfall would shift whatever follows the volume in a file.
        EXPECT_EQ(kLoaded.m_uRemaining, 0u);
        EXPECT_EQ(kLoaded.m_spVolume->GetType(), spVolume->GetType());
        EXPECT_TRUE(kLoaded.m_spVolume->IsEqual(*spVolume));
        // Equality is asked from both sides because IsEqual is a virtual call on the left operand.
        EXPECT_TRUE(spVolume->IsEqual(*kLoaded.m_spVolume));
        // The stored plane is not normalised on the way in.
        if (spVolume->GetType() == BoundingVolume::HALFSPACE_BV)
        {
            EXPECT_EQ(static_cast<HalfSpaceBV&>(*kLoaded.m_spVolume).m_kPlane.m_kNormal, Point3(0.0f, 2.0f, 0.0f));
        }
    }
}

TEST_F(BoundingVolumeTest, KindThreeReadsAsSphereFromFloatsOneToThreeAndTwelve)
{
    RecordBytes kRecord;
    // Each float equals its position, so the loaded sphere tells which ones were used: 1, 2, 3
    // become the centre and 12 the radius. Floats 4 to 11 are consumed but have no effect.
    kRecord.I32(3).Floats({1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f, 9.0f, 10.0f, 11.0f, 12.0f});
    LoadedVolume kLoaded = LoadVolume(kRecord.m_kBytes);
    ASSERT_TRUE(kLoaded.m_spVolume);
    EXPECT_FALSE(kLoaded.m_bFailed);
    EXPECT_EQ(kLoaded.m_uRemaining, 0u);
    ASSERT_EQ(kLoaded.m_spVolume->GetType(), BoundingVolume::SPHERE_BV);
    EXPECT_TRUE(kLoaded.m_spVolume->IsEqual(SphereBV(Point3(1.0f, 2.0f, 3.0f), 12.0f)));
}

TEST_F(BoundingVolumeTest, UnknownKindTagFailsTheReadWithLoggedError)
{
    for (int32_t iTag : {7, -1, 6})
    {
        SCOPED_TRACE(iTag);
        // Cleared on each pass so that the count of one below belongs to this tag alone.
        s_kConsole.clear();
        RecordBytes kRecord;
        // Four floats follow the tag, enough for a sphere, so the failure comes from the tag and
        // not from running out of data.
        kRecord.I32(iTag).Floats({1.0f, 2.0f, 3.0f, 4.0f});
        LoadedVolume kLoaded = LoadVolume(kRecord.m_kBytes);
        EXPECT_FALSE(kLoaded.m_spVolume);
        EXPECT_TRUE(kLoaded.m_bFailed);
        ASSERT_EQ(s_kConsole.size(), 1u);
        EXPECT_NE(s_kConsole[0].find("unknown kind " + std::to_string(iTag)), std::string::npos) << s_kConsole[0];
    }
    // Inside a union the bad member fails the whole record, and the members
    // after it are not read as if the tag were a volume.
    RecordBytes kUnion;
    // Tag 4 with a count of 3: a valid sphere, a member with tag 7, then bytes that would make
    // another valid sphere.
    kUnion.I32(4).I32(3).I32(0).Floats({0.0f, 0.0f, 0.0f, 1.0f}).I32(7).I32(0).Floats({0.0f, 0.0f, 0.0f, 1.0f});
    LoadedVolume kLoaded = LoadVolume(kUnion.m_kBytes);
    EXPECT_TRUE(kLoaded.m_bFailed);
}

TEST_F(BoundingVolumeTest, UnionNestingIsBounded)
{
    // Writes uiDepth unions of one member each around a single sphere. A depth of 2 gives 4, 1, 4,
    // 1, then the sphere: 16 + 20 = 36 bytes.
    auto Nested = [](uint32_t uiDepth) {
        RecordBytes kRecord;
        for (uint32_t i = 0; i < uiDepth; i++)
            kRecord.I32(4).I32(1);
        kRecord.I32(0).Floats({0.0f, 0.0f, 0.0f, 1.0f});
        return kRecord.m_kBytes;
    };
    LoadedVolume kDeepest = LoadVolume(Nested(BoundingVolume::MAX_UNION_NESTING));
    EXPECT_FALSE(kDeepest.m_bFailed);
    ASSERT_TRUE(kDeepest.m_spVolume);
    const BoundingVolume* pkInner = kDeepest.m_spVolume.get();
    uint32_t uiUnions = 0;
    // Steps down through member 0 until something other than a union turns up, which is the sphere
    // at the bottom. The count proves that no level was dropped at the permitted limit.
    while (pkInner->GetType() == BoundingVolume::UNION_BV)
    {
        pkInner = static_cast<const UnionBV*>(pkInner)->GetMember(0);
        ASSERT_NE(pkInner, nullptr);
        uiUnions++;
    }
    EXPECT_EQ(uiUnions, BoundingVolume::MAX_UNION_NESTING);

    s_kConsole.clear();
    LoadedVolume kTooDeep = LoadVolume(Nested(BoundingVolume::MAX_UNION_NESTING + 1));
    EXPECT_TRUE(kTooDeep.m_bFailed);
    // One line only: the enclosing unions pass the failure up without logging it again.
    EXPECT_EQ(s_kConsole.size(), 1u);
}

TEST_F(BoundingVolumeTest, UnionCountBeyondTheFileFailsBeforeReadingMembers)
{
    RecordBytes kRecord;
    // The count claims 1,073,741,824 members while only 20 bytes follow it, so the count has to be
    // checked against the data left before it is used.
    kRecord.I32(4).I32(0x40000000).I32(0).Floats({0.0f, 0.0f, 0.0f, 1.0f});
    LoadedVolume kLoaded = LoadVolume(kRecord.m_kBytes);
    EXPECT_TRUE(kLoaded.m_bFailed);
    // The union object is still returned although the read failed, so callers have to look at the
    // failure flag and not just at the pointer.
    ASSERT_TRUE(kLoaded.m_spVolume);
    EXPECT_EQ(static_cast<UnionBV&>(*kLoaded.m_spVolume).GetMemberCount(), 0u);
}

TEST_F(BoundingVolumeTest, TruncatedRecordFailsTheReader)
{
    VolumePtr spBox(MakeTiltedBox());
    std::vector<uint8_t> kBytes = SaveVolume(*spBox);
    // Leaves 63 of 64 bytes, so only the last extent is cut short; a reader that checked no more
    // than the start of the record would miss it.
    kBytes.resize(kBytes.size() - 1);
    EXPECT_TRUE(LoadVolume(kBytes).m_bFailed);
}

// ------------------------------------------------------------------ dispatch

TEST_F(BoundingVolumeTest, MirroredPairRunsTheRoutineWithArgumentsExchanged)
{
    // The sphere sinks into a floor y >= 0 from above... the solid is below
    // the normal's tail: normal (0, 1, 0) makes the solid y >= 0.
    HalfSpaceBV kFloor;
    // The top of the sphere starts at y = -2 and rises at speed 2, so it reaches the plane y = 0
    // at time 1. A step of 0.5 gets it to -1 and misses, 1.0 just touches and counts as a meeting,
    // 2.0 goes past.
    SphereBV kSphere(Point3(0.0f, -3.0f, 0.0f), 1.0f);
    const Point3 kUp(0.0f, 2.0f, 0.0f);
    for (float fT : {0.5f, 1.0f, 2.0f})
    {
        // Calls the pair routine directly to get the reference answer; the two dispatched calls
        // below must agree with it whichever party comes first.
        const bool bDirect = TestHalfSpaceSphere(fT, kFloor, Point3::ZERO, kSphere, kUp);
        EXPECT_EQ(bDirect, fT >= 1.0f);
        EXPECT_EQ(BoundingVolume::Test(fT, kSphere, kUp, kFloor, Point3::ZERO), bDirect);
        EXPECT_EQ(BoundingVolume::Test(fT, kFloor, Point3::ZERO, kSphere, kUp), bDirect);
    }
}

TEST_F(BoundingVolumeTest, MirroredFindExchangesTheNormals)
{
    HalfSpaceBV kFloor;
    SphereBV kSphere(Point3(0.0f, -3.0f, 0.0f), 1.0f);
    const Point3 kUp(0.0f, 2.0f, 0.0f);
    // Starts at a value no contact can have, so a time that was never written would be noticed.
    float fTime = -1.0f;
    Point3 kPoint, kNSphere, kNFloor;
    // The normals come back in the order of the arguments, the sphere's first here, even though
    // the routine itself takes the half-space first.
    ASSERT_TRUE(BoundingVolume::FindIntersection(2.0f, kSphere, kUp, kFloor, Point3::ZERO, fTime, kPoint, true,
                                                 kNSphere, kNFloor));
    EXPECT_FLOAT_EQ(fTime, 1.0f);
    // At time 1 the centre is at (0, -1, 0), which puts the top of the sphere at the origin.
    EXPECT_EQ(kPoint, Point3(0.0f, 0.0f, 0.0f));
    // The routine gives the half-space -n and the other party n.
    EXPECT_EQ(kNFloor, Point3(0.0f, -1.0f, 0.0f));
    EXPECT_EQ(kNSphere, Point3(0.0f, 1.0f, 0.0f));
}

TEST_F(BoundingVolumeTest, HalfSpaceAgainstUnionRunsTheUnionFirst)
{
    HalfSpaceBV kFloor;
    // At rest, member 0 spans y from -6 to -4 and misses the solid, while members 1 and 2 reach up
    // to 0.5 and 1. Index 1 is therefore the first member that meets, not the one that reaches
    // deepest.
    VolumePtr spUnion(MakeUnion({new SphereBV(Point3(0.0f, -5.0f, 0.0f), 1.0f),
                                 new SphereBV(Point3(3.0f, -0.5f, 0.0f), 1.0f),
                                 new SphereBV(Point3(6.0f, 0.0f, 0.0f), 1.0f)}));
    EXPECT_TRUE(BoundingVolume::Test(0.0f, kFloor, Point3::ZERO, *spUnion, Point3::ZERO));
    EXPECT_EQ(spUnion->GetHitIndex(), 1);
    float fTime;
    Point3 kPoint, kNFloor, kNUnion;
    ASSERT_TRUE(BoundingVolume::FindIntersection(0.0f, kFloor, Point3::ZERO, *spUnion, Point3::ZERO, fTime, kPoint,
                                                 true, kNFloor, kNUnion));
    // The find records the member hit as well, so the index can be read after either call.
    EXPECT_EQ(spUnion->GetHitIndex(), 1);
    EXPECT_EQ(kNFloor, Point3(0.0f, -1.0f, 0.0f));
    EXPECT_EQ(kNUnion, Point3(0.0f, 1.0f, 0.0f));
    // The centre of member 1, (3, -0.5, 0), moved along the normal onto the plane.
    EXPECT_EQ(kPoint, Point3(3.0f, 0.0f, 0.0f));
}

namespace
{
// A volume of the file-only kind 3, which no test routine takes.
class KindThreeVolume : public BoundingVolume
{
public:
    // The class has no data beyond this kind, so Clone does the same as Create and Copy has
    // nothing to do.
    KindThreeVolume() : BoundingVolume(OLD_SPHERE_BV) {}
    void UpdateWorldData(const BoundingVolume&, const Transform&) override {}
    BoundingVolume* Create() const override { return new KindThreeVolume; }
    BoundingVolume* Clone() const override { return new KindThreeVolume; }
    void Copy(const BoundingVolume&) override {}
    bool IsEqual(const BoundingVolume& kOther) const override { return kOther.GetType() == OLD_SPHERE_BV; }
    void AppendDebugLines(const char*, PtrArray<char>&) const override {}
};
} // namespace

TEST_F(BoundingVolumeTest, PairWithoutRoutineMeetsNothing)
{
    KindThreeVolume kOdd;
    SphereBV kSphere;
    float fTime;
    Point3 kPoint, kNA, kNB;
    // Both orders are tried because dispatch can serve a pair by exchanging its arguments. A
    // missing routine has to give false in either order.
    EXPECT_FALSE(BoundingVolume::Test(1.0f, kOdd, Point3::ZERO, kSphere, Point3::ZERO));
    EXPECT_FALSE(BoundingVolume::Test(1.0f, kSphere, Point3::ZERO, kOdd, Point3::ZERO));
    EXPECT_FALSE(
        BoundingVolume::FindIntersection(1.0f, kOdd, Point3::ZERO, kSphere, Point3::ZERO, fTime, kPoint, true, kNA, kNB));
}

TEST_F(BoundingVolumeTest, ShutdownEmptiesTablesAndHooksAndStartupRestoresThem)
{
    SphereBV kA, kB;
    const Point3 kPoint(1.0f, 2.0f, 3.0f);
    // Two default spheres in the same place meet at time 0. This shows the tables work beforehand,
    // so the false after Shutdown is due to the shutdown.
    ASSERT_TRUE(BoundingVolume::Test(0.0f, kA, Point3::ZERO, kB, Point3::ZERO));
    BoundingVolume::Shutdown();
    EXPECT_FALSE(BoundingVolume::IsStarted());
    // With the tables empty a pair is simply reported as not meeting, and the hooks below return
    // null instead of a volume.
    EXPECT_FALSE(BoundingVolume::Test(0.0f, kA, Point3::ZERO, kB, Point3::ZERO));
    EXPECT_EQ(BoundingVolume::FromSphereBound(kPoint, 1.0f), nullptr);
    EXPECT_EQ(BoundingVolume::FromPointSet(1, &kPoint), nullptr);
    EXPECT_EQ(BoundingVolume::GetTriTestFunction(BoundingVolume::SPHERE_BV), nullptr);
    // Shutdown and Startup are each called twice in a row, which must do no harm: calls are not
    // counted, and one Startup is enough after two Shutdowns.
    BoundingVolume::Shutdown();
    BoundingVolume::Startup();
    BoundingVolume::Startup();
    EXPECT_TRUE(BoundingVolume::Test(0.0f, kA, Point3::ZERO, kB, Point3::ZERO));
}

TEST_F(BoundingVolumeTest, BoundHookFillsOneSharedSphere)
{
    BoundingVolume* pkFirst = BoundingVolume::FromSphereBound(Point3(1.0f, 2.0f, 3.0f), 4.0f);
    ASSERT_NE(pkFirst, nullptr);
    EXPECT_TRUE(pkFirst->IsEqual(SphereBV(Point3(1.0f, 2.0f, 3.0f), 4.0f)));
    BoundingVolume* pkSecond = BoundingVolume::FromSphereBound(Point3(-1.0f, 0.0f, 0.0f), 0.5f);
    // Both calls return the same object, so the first result now holds the second sphere. Callers
    // must not delete it and must copy it if they need it past the next call.
    EXPECT_EQ(pkSecond, pkFirst);
    EXPECT_TRUE(pkFirst->IsEqual(SphereBV(Point3(-1.0f, 0.0f, 0.0f), 0.5f)));
}

TEST_F(BoundingVolumeTest, PointSetHookFitsABoxOrGivesNone)
{
    const Point3 kPoint(1.0f, 2.0f, 3.0f);
    // No points or no array gives null, so callers have to check the result before using it.
    EXPECT_EQ(BoundingVolume::FromPointSet(0, &kPoint), nullptr);
    EXPECT_EQ(BoundingVolume::FromPointSet(3, nullptr), nullptr);
    // Unlike the shared sphere, this box belongs to the caller and is held by a VolumePtr.
    VolumePtr spBox(BoundingVolume::FromPointSet(1, &kPoint));
    ASSERT_TRUE(spBox);
    // A single point has no size, yet the fitted box gets an extent of 0.1 along each axis,
    // centred on the point.
    const float afExtent[3] = {0.1f, 0.1f, 0.1f};
    EXPECT_TRUE(spBox->IsEqual(BoxBV(kPoint, afExtent)));
}

TEST_F(BoundingVolumeTest, VolumesOfDifferentKindsNeverCompareEqual)
{
    BoxBV kBox;
    CapsuleBV kCapsule;
    SphereBV kSphere;
    HalfSpaceBV kHalfSpace;
    UnionBV kUnion;
    const BoundingVolume* apkAll[] = {&kBox, &kCapsule, &kSphere, &kHalfSpace, &kUnion};
    for (const BoundingVolume* pkA : apkAll)
    {
        for (const BoundingVolume* pkB : apkAll)
        {
            // Of the 25 ordered pairs only the 5 that compare a volume with itself may be equal.
            // IsNotEqual is checked apart so that the two cannot drift from each other.
            EXPECT_EQ(pkA->IsEqual(*pkB), pkA == pkB);
            EXPECT_EQ(pkA->IsNotEqual(*pkB), pkA != pkB);
        }
    }
}

TEST_F(BoundingVolumeTest, DebugLinesNameTheKind)
{
    struct Case
    {
        BoundingVolume* m_pkVolume;
        // The exact text, spaces included. A radius of 1.239 prints as 1.23, so digits are cut and
        // not rounded, and a nested union numbers its children from 0 again at the same indent.
        std::vector<std::string> m_kLines;
    } akCases[] = {
        {new BoxBV, {"m_pkModelABV->Type = BOX_BV"}},
        {new CapsuleBV, {"m_pkModelABV->Type = CAPSULE_BV"}},
        {new HalfSpaceBV, {"m_pkModelABV->Type = HALFSPACE_BV"}},
        {new SphereBV(Point3(1.0f, -2.5f, 0.0f), 1.239f),
         {"m_pkModelABV->Type = SPHERE_BV", "     center = (1,-2.5,0)", "     radius = 1.23"}},
        {MakeUnion({new BoxBV, MakeUnion({new HalfSpaceBV})}),
         {"m_pkModelABV->Type = UNION_BV", "   child 0 = BOX_BV", "   child 1 = UNION_BV", "   child 0 = HALFSPACE_BV"}},
    };
    for (const Case& kCase : akCases)
    {
        VolumePtr spVolume(kCase.m_pkVolume);
        DebugLineList kLines;
        // An entry that is already there shows that lines are appended and not written over, which
        // is why the comparison below starts at index 1. It is a heap copy because FreeDebugLines
        // takes the whole list at the end.
        kLines.Add(NiStrDup("already there"));
        spVolume->AppendDebugLines("m_pkModelABV->Type", kLines);
        // Fatal on a wrong count, as the loop would otherwise index past the end of the list.
        ASSERT_EQ(kLines.GetSize(), kCase.m_kLines.size() + 1);
        for (uint32_t i = 0; i < kCase.m_kLines.size(); i++)
            EXPECT_EQ(std::string(kLines.GetAt(i + 1)), kCase.m_kLines[i]);
        FreeDebugLines(kLines);
    }
}

// ------------------------------------------------------------- scene files

namespace
{
// Returns an empty vector when the file cannot be opened, so callers assert that it is not empty
// before loading.
std::vector<uint8_t> ReadSeed(const char* pcName)
{
    const std::string kPath = std::string(QUANDOR_TEST_DATA) + "/../../fuzz/corpus/fuzz_scene_stream/" + pcName;
    std::vector<uint8_t> kBytes;
    if (FILE* pkFile = fopen(kPath.c_str(), "rb"))
    {
        uint8_t auc[4096];
        size_t uRead;
        // The last block is usually shorter than the buffer, so only the uRead bytes just read are
        // appended.
        while ((uRead = fread(auc, 1, sizeof(auc), pkFile)) > 0)
            kBytes.insert(kBytes.end(), auc, auc + uRead);
        fclose(pkFile);
    }
    return kBytes;
}

// Null means either that the object is not a holder or that the holder has no volume. The pointer
// is borrowed from the holder and must not be deleted.
const BoundingVolume* VolumeOf(NiSceneStream& kStream, uint32_t uiTop)
{
    const TestVolumeHolder* pkHolder = DynamicCast<TestVolumeHolder>(kStream.GetObjectAt(uiTop));
    return pkHolder ? pkHolder->m_pkVolume : nullptr;
}
} // namespace

TEST_F(BoundingVolumeTest, SceneFilesWithVolumesLoadAndSaveBack)
{
    // The test classes must be registered before any load, since the files contain objects of
    // them.
    RegisterTestSceneClasses();
    struct Case
    {
        const char* m_pcSeed;
        std::vector<int32_t> m_kKinds; // per holder, -1 for none
    } akCases[] = {
        {"volume-none.nif", {-1}},
        {"volume-sphere.nif", {BoundingVolume::SPHERE_BV}},
        {"volume-box.nif", {BoundingVolume::BOX_BV}},
        {"volume-capsule.nif", {BoundingVolume::CAPSULE_BV}},
        {"volume-old-sphere.nif", {BoundingVolume::SPHERE_BV}},
        {"volume-halfspace.nif", {BoundingVolume::HALFSPACE_BV}},
        {"volume-union.nif", {BoundingVolume::UNION_BV}},
        {"volume-all.nif",
         {BoundingVolume::SPHERE_BV, BoundingVolume::BOX_BV, BoundingVolume::CAPSULE_BV, BoundingVolume::SPHERE_BV,
          BoundingVolume::UNION_BV, BoundingVolume::HALFSPACE_BV}},
    };
    for (const Case& kCase : akCases)
    {
        SCOPED_TRACE(kCase.m_pcSeed);
        const std::vector<uint8_t> kBytes = ReadSeed(kCase.m_pcSeed);
        ASSERT_FALSE(kBytes.empty());
        NiSceneStream kStream;
        ASSERT_TRUE(kStream.LoadFromMemory(kBytes.data(), kBytes.size())) << kStream.GetErrorText();
        const uint32_t uiHolders = (uint32_t)kCase.m_kKinds.size();
        for (uint32_t i = 0; i < uiHolders; i++)
        {
            const BoundingVolume* pkVolume = VolumeOf(kStream, i);
            EXPECT_EQ(pkVolume ? pkVolume->GetType() : -1, kCase.m_kKinds[i]) << i;
        }
        // The object after the volumes is read from the right place.
        if (kStream.GetTopObjectCount() > uiHolders)
        {
            const TestLeaf* pkLeaf = DynamicCast<TestLeaf>(kStream.GetObjectAt(uiHolders));
            ASSERT_NE(pkLeaf, nullptr);
            EXPECT_EQ(pkLeaf->m_fValue, 7.0f);
        }

        char* pcSaved = nullptr;
        size_t uSaved = 0;
        ASSERT_TRUE(kStream.SaveToMemory(pcSaved, uSaved));
        NiSceneStream kAgain;
        ASSERT_TRUE(kAgain.LoadFromMemory(pcSaved, uSaved));
        // The saved buffer is the caller's to release. It goes before the comparison, so the
        // reloaded volumes must stand without it.
        QFreeObject(pcSaved);
        for (uint32_t i = 0; i < uiHolders; i++)
        {
            const BoundingVolume* pkFirst = VolumeOf(kStream, i);
            const BoundingVolume* pkSecond = VolumeOf(kAgain, i);
            // Fatal when just one side has a volume, which keeps the dereference of pkSecond below
            // valid.
            ASSERT_EQ(pkFirst == nullptr, pkSecond == nullptr);
            if (pkFirst)
            {
                EXPECT_TRUE(pkFirst->IsEqual(*pkSecond)) << i;
            }
        }
    }

    // A load and save that both swap the same fields would still pass the round trip above, so one
    // file is also compared with values written out here. The axes come from MakeTiltedBox; centre
    // and extents are replaced.
    NiSceneStream kBox;
    const std::vector<uint8_t> kBoxBytes = ReadSeed("volume-box.nif");
    ASSERT_TRUE(kBox.LoadFromMemory(kBoxBytes.data(), kBoxBytes.size()));
    VolumePtr spExpected(MakeTiltedBox());
    BoxBV& kExpected = static_cast<BoxBV&>(*spExpected);
    kExpected.m_kCenter = Point3(0.0f, 1.0f, 0.0f);
    kExpected.m_afExtent[0] = 2.0f;
    kExpected.m_afExtent[1] = 1.0f;
    kExpected.m_afExtent[2] = 0.5f;
    EXPECT_TRUE(VolumeOf(kBox, 0)->IsEqual(kExpected));
}

TEST_F(BoundingVolumeTest, SceneFileWithAnUnknownKindFailsToLoad)
{
    RegisterTestSceneClasses();
    for (const char* pcSeed : {"volume-bad-tag.nif", "volume-bad-member.nif"})
    {
        SCOPED_TRACE(pcSeed);
        s_kConsole.clear();
        const std::vector<uint8_t> kBytes = ReadSeed(pcSeed);
        ASSERT_FALSE(kBytes.empty());
        NiSceneStream kStream;
        EXPECT_FALSE(kStream.LoadFromMemory(kBytes.data(), kBytes.size()));
        EXPECT_EQ(kStream.GetErrorCode(), (uint32_t)NiSceneStream::ERROR_BAD_DATA);
        // One bad volume rejects the whole file: no top objects remain, not even those that were
        // read before it.
        EXPECT_EQ(kStream.GetTopObjectCount(), 0u);
        EXPECT_EQ(s_kConsole.size(), 1u);
    }
}
