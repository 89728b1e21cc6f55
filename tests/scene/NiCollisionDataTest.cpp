/*
 * Checks how collision data is created, loaded, converted, saved and kept in step with the scene
 * object it belongs to. Most scenes are built in memory as records that link to each other by
 * index, then loaded, saved and loaded again for comparison. Old files hold one mode value, which
 * becomes a propagation mode and a collision mode depending on the value and on whether a volume
 * is present; current files hold both. World volumes and world vertices derive from the object's
 * transform, so the tests call Update on the object before they read them.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/scene/NiTriShape.h"
#include "engine/scene/NiTriShapeData.h"
#include "engine/scene/NiTriStrips.h"
#include "engine/scene/collision/NiBoxBV.h"
#include "engine/scene/collision/NiCollisionData.h"
#include "engine/scene/collision/NiSphereBV.h"
#include "engine/scene/collision/NiUnionBV.h"
#include "tests/scene/NiSceneRecords.h"
#include "tests/scene/TestCollisionMeshes.h"
#include "tests/scene/TestGeometryRecords.h"
#include "tests/scene/TestKeyStream.h"
#include "tests/scene/TestVolumeStream.h"

namespace
{
using CD = NiCollisionData;

// Collision data starts after the scene classes and shuts down before them, so it runs only while
// they are available.
class NiCollisionDataTest : public NiSceneClassTest
{
protected:
    void SetUp() override
    {
        NiSceneClassTest::SetUp();
        CD::Startup();
    }
    void TearDown() override
    {
        CD::Shutdown();
        NiSceneClassTest::TearDown();
    }
};

// A volume record: kind 0, the sphere, then the centre (1, 2, 3) and the radius 0.5. The
// has-volume byte is not part of it and has to be written separately.
const std::vector<uint8_t> SPHERE_RECORD = RecordBytes().I32(0).Floats({1, 2, 3, 0.5f}).m_kBytes;

// One right triangle. The bound's centre is the middle of the long side, about 0.707 from each
// corner, so a radius of 1 covers them.
GeometryDataPart TriangleDataPart()
{
    GeometryDataPart kPart;
    kPart.m_kVertices = {Point3(0, 0, 0), Point3(1, 0, 0), Point3(0, 1, 0)};
    kPart.m_kBound = SphereBound(Point3(0.5f, 0.5f, 0), 1.0f);
    return kPart;
}

// A triangle shape (record 0), its data (1) and, from 5.0.0.19, its
// collision data (2) with the given fields after the scene-object link.
std::vector<uint8_t> ShapeWithCollision(uint32_t uiVersion, const std::vector<uint8_t>& kCollisionFields)
{
    // The link runs both ways: the shape names record 2 as its collision data, and that record
    // names record 0 as its scene object. Both halves are needed, since data that its object does
    // not hold loses the pointer during the load.
    AVPart kAV;
    kAV.m_iCollision = 2;
    NiSceneWriter kCollision(uiVersion);
    kCollision.U32(0);
    kCollision.Bytes(kCollisionFields.data(), kCollisionFields.size());
    return SceneBytes(uiVersion, {RawRecord("NiTriShape", GeometryBody(uiVersion, kAV, 1)),
                                  RawRecord("NiTriShapeData", TriShapeDataBody(uiVersion, TriangleDataPart(), 1,
                                                                               {0, 1, 2})),
                                  RawRecord("NiCollisionData", kCollision)});
}

// Takes the first object of the stream, which is the shape in the scenes used here. The cast gives
// null for an object of another type.
NiTriShape* LoadedShape(NiSceneStream& kStream)
{
    return DynamicCast<NiTriShape>(kStream.GetObjectAt(0));
}

TEST_F(NiCollisionDataTest, ANewObjectTakesPartInNothing)
{
    NiCollisionDataPtr spData = new CD;
    EXPECT_EQ(spData->GetPropagationMode(), CD::PROPAGATE_ALWAYS);
    // Propagation starts on, but the object itself is not tested until a collision mode is set.
    EXPECT_EQ(spData->GetCollisionMode(), CD::NOTEST);
    EXPECT_EQ(spData->GetModelABV(), nullptr);
    EXPECT_EQ(spData->GetWorldABV(), nullptr);
    EXPECT_EQ(spData->GetSceneObject(), nullptr);
}

TEST_F(NiCollisionDataTest, OldModeValuesConvertByTheirTable)
{
    // A row gives the single value of an old file and whether there is a volume, then the two
    // modes expected from them.
    struct Row
    {
        uint32_t m_uiOld;
        bool m_bVolume;
        CD::PropagationMode m_ePropagation;
        CD::CollisionMode m_eCollision;
    };
    // For the values 0, 2 and 3 a volume selects USE_ABV and its absence USE_OBB. The rows for 1
    // and 4 turn testing off, and 5 passes through as the propagation mode, also with testing off.
    const Row aRows[] = {
        {0, true, CD::PROPAGATE_NEVER, CD::USE_ABV},       {0, false, CD::PROPAGATE_NEVER, CD::USE_OBB},
        {1, false, CD::PROPAGATE_NEVER, CD::NOTEST},       {2, true, CD::PROPAGATE_ON_SUCCESS, CD::USE_ABV},
        {2, false, CD::PROPAGATE_ON_SUCCESS, CD::USE_OBB}, {3, true, CD::PROPAGATE_ALWAYS, CD::USE_ABV},
        {3, false, CD::PROPAGATE_ALWAYS, CD::USE_OBB},     {4, true, CD::PROPAGATE_ALWAYS, CD::NOTEST},
        {5, false, (CD::PropagationMode)5, CD::NOTEST},
    };
    for (const Row& kRow : aRows)
    {
        SCOPED_TRACE(std::to_string(kRow.m_uiOld) + (kRow.m_bVolume ? " with volume" : ""));
        // Each row gets a new mesh, because a conversion can change the mesh's keep flags and
        // these would carry over into the next row.
        NiTriShapePtr spShape = MakeTriShape(MakeCubeMesh(1.0f));
        CD* pkData = new CD(spShape);
        // The old value sits in the propagation mode until the conversion splits it into two
        // modes.
        pkData->SetPropagationMode((CD::PropagationMode)kRow.m_uiOld);
        pkData->SetModelABV(kRow.m_bVolume ? new SphereBV : nullptr);
        pkData->ConvertOldModes(NiStreamVersion(10, 0, 1, 6));
        EXPECT_EQ(pkData->GetPropagationMode(), (CD::PropagationMode)kRow.m_uiOld) << "current files stay";
        pkData->ConvertOldModes(NiStreamVersion(10, 0, 1, 5));
        EXPECT_EQ(pkData->GetPropagationMode(), kRow.m_ePropagation);
        EXPECT_EQ(pkData->GetCollisionMode(), kRow.m_eCollision);
        // A conversion that ends in USE_OBB also sets keep flags on the shape's mesh data, and the
        // other results leave them at 0.
        EXPECT_EQ(spShape->GetModelData()->GetKeepFlags(), kRow.m_eCollision == CD::USE_OBB ? 0x33 : 0);
    }
}

TEST_F(NiCollisionDataTest, CurrentRecordsLoadAndSaveToTheSameBytes)
{
    const uint32_t uiVersion = NiStreamVersion(10, 4, 0, 1);
    // The fields are two 32-bit modes and a has-volume byte. The byte is 0 here, so no volume
    // record follows.
    std::vector<uint8_t> kNoVolume = RecordBytes().I32(CD::PROPAGATE_ON_FAILURE).I32(CD::USE_ABV).m_kBytes;
    kNoVolume.push_back(0);
    const std::vector<uint8_t> kFile = ShapeWithCollision(uiVersion, kNoVolume);
    std::vector<uint8_t> kFields = RecordBytes().I32(CD::PROPAGATE_ON_FAILURE).I32(CD::USE_TRI).m_kBytes;
    kFields.push_back(1);
    kFields.insert(kFields.end(), SPHERE_RECORD.begin(), SPHERE_RECORD.end());
    for (const std::vector<uint8_t>& kBytes : {ShapeWithCollision(uiVersion, kFields), kFile})
    {
        NiSceneStream kStream;
        ASSERT_TRUE(LoadSceneBytes(kStream, kBytes));
        NiTriShape* pkShape = LoadedShape(kStream);
        ASSERT_NE(pkShape, nullptr);
        CD* pkData = CD::GetCollisionData(pkShape);
        ASSERT_NE(pkData, nullptr);
        EXPECT_EQ(pkData->GetSceneObject(), pkShape);
        EXPECT_EQ(pkData->GetPropagationMode(), CD::PROPAGATE_ON_FAILURE);
        // The presence of a volume tells which of the two files was loaded, and each has its own
        // collision mode.
        if (pkData->GetModelABV())
        {
            EXPECT_EQ(pkData->GetCollisionMode(), CD::USE_TRI);
            EXPECT_TRUE(pkData->GetModelABV()->IsEqual(SphereBV(Point3(1, 2, 3), 0.5f)));
            // The record holds only the model volume, so the world volume must have been made from
            // it during the load.
            ASSERT_NE(pkData->GetWorldABV(), nullptr);
            EXPECT_EQ(pkData->GetWorldABV()->GetType(), BoundingVolume::SPHERE_BV);
        }
        else
            EXPECT_EQ(pkData->GetCollisionMode(), CD::USE_ABV);
        // Saving the reloaded scene must give the same bytes as the first save, so nothing is lost
        // between writing and reading.
        const std::vector<uint8_t> kSaved = SaveSceneBytes(kStream);
        NiSceneStream kAgain;
        ASSERT_TRUE(LoadSceneBytes(kAgain, kSaved));
        EXPECT_EQ(SaveSceneBytes(kAgain), kSaved);
        const CD* pkAgain = CD::GetCollisionData(LoadedShape(kAgain));
        ASSERT_NE(pkAgain, nullptr);
        EXPECT_EQ(pkAgain->GetCollisionMode(), pkData->GetCollisionMode());
        EXPECT_EQ(pkAgain->GetModelABV() != nullptr, pkData->GetModelABV() != nullptr);
    }
}

TEST_F(NiCollisionDataTest, OnlyAnOwnerThatHoldsTheDataStaysItsSceneObject)
{
    // The data (a top object of its own) names the shape, which does not
    // link it back: the shape's end would leave the pointer dangling.
    const uint32_t uiVersion = NiStreamVersion(10, 4, 0, 1);
    NiSceneWriter kCollision(uiVersion);
    kCollision.U32(0);
    // The 8 bytes are the two modes of 4 bytes each. The temporary vector lives until the end of
    // this statement, so its data is valid throughout the call.
    kCollision.Bytes(RecordBytes().I32(CD::PROPAGATE_NEVER).I32(CD::USE_ABV).m_kBytes.data(), 8);
    kCollision.U8(0);
    NiSceneStream kStream;
    // The list {0, 2} makes the collision data a top object, so it is loaded although the shape
    // has no link to record 2.
    ASSERT_TRUE(LoadSceneBytes(
        kStream, SceneBytes(uiVersion,
                            {RawRecord("NiTriShape", GeometryBody(uiVersion, AVPart(), 1)),
                             RawRecord("NiTriShapeData", TriShapeDataBody(uiVersion, TriangleDataPart(), 1, {0, 1, 2})),
                             RawRecord("NiCollisionData", kCollision)},
                            {0, 2})));
    // The index counts top objects, not records, so record 2 is found at index 1.
    CD* pkData = DynamicCast<CD>(kStream.GetObjectAt(1));
    ASSERT_NE(pkData, nullptr);
    EXPECT_EQ(pkData->GetSceneObject(), nullptr);

    // A replaced collision object that lives on lets go of its old owner.
    NiTriShapePtr spShape = MakeTriShape(MakeCubeMesh(1.0f));
    // The smart pointer keeps the old data alive after it is replaced, so that its cleared scene
    // object can still be read.
    NiCollisionDataPtr spOld = new CD(spShape);
    spShape->SetCollisionObject(new CD);
    EXPECT_EQ(spOld->GetSceneObject(), nullptr);
    EXPECT_EQ(CD::GetCollisionData(spShape)->GetSceneObject(), spShape.Get());
}

TEST_F(NiCollisionDataTest, OldLinkedRecordsConvertTheirModeAtLink)
{
    const uint32_t uiVersion = NiStreamVersion(10, 0, 1, 5);
    for (bool bVolume : {true, false})
    {
        SCOPED_TRACE(bVolume);
        // Records of this version hold one mode value where current ones hold two, followed by the
        // has-volume byte.
        std::vector<uint8_t> kFields = RecordBytes().I32(0).m_kBytes;
        kFields.push_back(bVolume ? 1 : 0);
        if (bVolume)
            kFields.insert(kFields.end(), SPHERE_RECORD.begin(), SPHERE_RECORD.end());
        NiSceneStream kStream;
        ASSERT_TRUE(LoadSceneBytes(kStream, ShapeWithCollision(uiVersion, kFields)));
        NiTriShape* pkShape = LoadedShape(kStream);
        ASSERT_NE(pkShape, nullptr);
        CD* pkData = CD::GetCollisionData(pkShape);
        ASSERT_NE(pkData, nullptr);
        EXPECT_EQ(pkData->GetPropagationMode(), CD::PROPAGATE_NEVER);
        EXPECT_EQ(pkData->GetCollisionMode(), bVolume ? CD::USE_ABV : CD::USE_OBB);
        // The conversion runs at link, when the shape's mesh data can be reached, so USE_OBB can
        // set the keep flags on it.
        EXPECT_EQ(pkShape->GetModelData()->GetKeepFlags(), bVolume ? 0 : 0x33);
    }
}

TEST_F(NiCollisionDataTest, InlineFieldsOfOldFilesBecomeCollisionData)
{
    // 5.0.0.1: the old value sits in flag bits 1 to 3; the volume record
    // follows the has-volume byte inside the AV part.
    const uint32_t uiVersion = NiStreamVersion(5, 0, 0, 1);
    struct Row
    {
        uint16_t m_usOld;
        bool m_bVolume;
        CD::PropagationMode m_ePropagation;
        CD::CollisionMode m_eCollision;
    };
    const Row aRows[] = {{3, true, CD::PROPAGATE_ALWAYS, CD::USE_ABV}, {0, false, CD::PROPAGATE_NEVER, CD::USE_OBB}};
    for (const Row& kRow : aRows)
    {
        SCOPED_TRACE(kRow.m_usOld);
        AVPart kAV;
        // Shifting by one leaves bit 0 clear: the value 3 becomes flags of 6.
        kAV.m_usFlags = uint16_t(kRow.m_usOld << 1);
        kAV.m_bHasVolume = kRow.m_bVolume;
        NiSceneWriter kShape(uiVersion);
        // The AV part announces the volume with its has-volume byte, so the volume's bytes have to
        // come straight after it and before the link to the shape's data in record 1.
        WriteAVPart(kShape, kAV);
        if (kRow.m_bVolume)
            kShape.Bytes(SPHERE_RECORD.data(), SPHERE_RECORD.size());
        kShape.U32(1);
        kShape.U32(uint32_t(-1));
        NiSceneStream kStream;
        ASSERT_TRUE(LoadSceneBytes(
            kStream, SceneBytes(uiVersion, {RawRecord("NiTriShape", kShape),
                                            RawRecord("NiTriShapeData",
                                                      TriShapeDataBody(uiVersion, TriangleDataPart(), 1, {0, 1, 2}))})));
        NiTriShape* pkShape = LoadedShape(kStream);
        ASSERT_NE(pkShape, nullptr);
        // The file has no collision record, so this object was created while the shape was
        // loading.
        CD* pkData = CD::GetCollisionData(pkShape);
        ASSERT_NE(pkData, nullptr);
        EXPECT_EQ(pkData->GetSceneObject(), pkShape);
        EXPECT_EQ(pkData->GetPropagationMode(), kRow.m_ePropagation);
        EXPECT_EQ(pkData->GetCollisionMode(), kRow.m_eCollision);
        EXPECT_EQ(pkData->GetModelABV() != nullptr, kRow.m_bVolume);
        // Saved in the current form and read back the same.
        NiSceneStream kAgain;
        // The saved scene holds modes that are already converted, and reading it back must not
        // convert them a second time.
        ASSERT_TRUE(LoadSceneBytes(kAgain, SaveSceneBytes(kStream)));
        CD* pkLoaded = CD::GetCollisionData(LoadedShape(kAgain));
        ASSERT_NE(pkLoaded, nullptr);
        EXPECT_EQ(pkLoaded->GetPropagationMode(), kRow.m_ePropagation);
        EXPECT_EQ(pkLoaded->GetCollisionMode(), kRow.m_eCollision);
    }
}

TEST_F(NiCollisionDataTest, UnknownVolumeKindsLeaveNoVolume)
{
    // Two kinds that no volume class answers to, one positive and one negative.
    for (int32_t iKind : {6, -1})
    {
        SCOPED_TRACE(iKind);
        // The leading -1 takes the place of the scene-object link, as the record is read by itself
        // with no scene round it.
        std::vector<uint8_t> kBytes = RecordBytes().I32(-1).I32(CD::PROPAGATE_NEVER).I32(CD::USE_ABV).m_kBytes;
        kBytes.push_back(1);
        const std::vector<uint8_t> kVolume = RecordBytes().I32(iKind).Floats({1, 2, 3, 4}).m_kBytes;
        kBytes.insert(kBytes.end(), kVolume.begin(), kVolume.end());
        KeyStream kStream;
        kStream.BeginLoad(kBytes.data(), kBytes.size(), NiStreamVersion(10, 4, 0, 1));
        NiCollisionDataPtr spData = new CD;
        spData->LoadFromStream(kStream);
        EXPECT_EQ(spData->GetModelABV(), nullptr);
        EXPECT_EQ(spData->GetWorldABV(), nullptr);
        // The reader must also report failure, which keeps an unknown kind apart from a record
        // that simply has no volume.
        EXPECT_TRUE(kStream.GetReader().HasFailed());
    }
}

TEST_F(NiCollisionDataTest, WorldTrianglesFollowTheObjectAndSkipStripJoins)
{
    NiTriStripsPtr spStrips = MakeTriStrips(MakeStripGrid(2, 2));
    CD* pkData = new CD(spStrips);
    Point3 *pkP0, *pkP1, *pkP2;
    EXPECT_FALSE(pkData->GetWorldTriangle(0, pkP0, pkP1, pkP2)) << "no array yet";
    spStrips->SetTranslate(Point3(10, 0, 0));
    spStrips->Update(0.0f);
    pkData->AllocateWorldVertices();
    // Allocation only makes room. The positions are written by UpdateWorldVertices, and the array
    // counts as stale until then.
    EXPECT_TRUE(pkData->GetWorldVerticesStale());
    pkData->UpdateWorldVertices();
    EXPECT_FALSE(pkData->GetWorldVerticesStale());
    // Row one's strip ends with triangle 3; 4 and 5 join the rows.
    ASSERT_TRUE(pkData->GetWorldTriangle(0, pkP0, pkP1, pkP2));
    // The grid's corners (0, 0), (0, 1) and (1, 0), moved by the object's 10 in x.
    EXPECT_EQ(*pkP0, Point3(10, 0, 0));
    EXPECT_EQ(*pkP1, Point3(10, 1, 0));
    EXPECT_EQ(*pkP2, Point3(11, 0, 0));
    // A joining triangle is not part of the surface, so it answers false. The pointers still hold
    // the corners of triangle 0 at this moment and have to be reset to null, so a caller cannot go
    // on with the old ones.
    EXPECT_FALSE(pkData->GetWorldTriangle(4, pkP0, pkP1, pkP2));
    EXPECT_EQ(pkP0, nullptr);
    EXPECT_EQ(pkP2, nullptr);
    // An index past the last triangle must also answer false.
    EXPECT_FALSE(pkData->GetWorldTriangle(200, pkP0, pkP1, pkP2));

    spStrips->SetTranslate(Point3(0, 5, 0));
    spStrips->Update(0.0f);
    // Moving the object only marks the array as stale. A caller has to run UpdateWorldVertices
    // again before it fetches triangles at the new place.
    EXPECT_TRUE(pkData->GetWorldVerticesStale());
    pkData->UpdateWorldVertices();
    ASSERT_TRUE(pkData->GetWorldTriangle(0, pkP0, pkP1, pkP2));
    EXPECT_EQ(*pkP0, Point3(0, 5, 0));
}

TEST_F(NiCollisionDataTest, VolumesFollowTheSceneObject)
{
    NiTriShapePtr spShape = MakeTriShape(MakeCubeMesh(1.0f));
    spShape->SetTranslate(Point3(0, 0, 4));
    spShape->Update(0.0f);
    CD* pkData = new CD(spShape);
    // Setting the volume computes its world copy at once from the object's current transform: the
    // centre (1, 0, 0) moves by 4 in z, with no further Update.
    pkData->SetModelABV(new SphereBV(Point3(1, 0, 0), 2.0f));
    ASSERT_NE(pkData->GetWorldABV(), nullptr);
    EXPECT_TRUE(pkData->GetWorldABV()->IsEqual(SphereBV(Point3(1, 0, 4), 2.0f)));
    spShape->SetScale(2.0f);
    // Update carries the new scale into the world volume: the offset of 1 becomes 2 and the radius
    // of 2 becomes 4, while the translation of 4 is not scaled.
    spShape->Update(0.0f);
    EXPECT_TRUE(pkData->GetWorldABV()->IsEqual(SphereBV(Point3(2, 0, 4), 4.0f)));
    // Removing the model volume has to drop the world volume as well, or a copy that no longer
    // follows anything would remain.
    pkData->SetModelABV(nullptr);
    EXPECT_EQ(pkData->GetModelABV(), nullptr);
    EXPECT_EQ(pkData->GetWorldABV(), nullptr);
}

TEST_F(NiCollisionDataTest, EqualityClonesAndDebugLines)
{
    NiTriShapePtr spA = MakeTriShape(MakeCubeMesh(1.0f));
    NiTriShapePtr spB = MakeTriShape(MakeCubeMesh(1.0f));
    CD* pkA = new CD(spA);
    CD* pkB = new CD(spB);
    pkA->SetModelABV(new SphereBV(Point3(0, 0, 0), 1.0f));
    pkB->SetModelABV(new SphereBV(Point3(5, 0, 0), 3.0f));
    EXPECT_TRUE(pkA->IsEqual(pkB)) << "same kinds, sizes do not count";
    // A volume on one side only makes the two unequal.
    pkB->SetModelABV(nullptr);
    EXPECT_FALSE(pkA->IsEqual(pkB));
    NiCollisionDataPtr spLoose = new CD;
    EXPECT_FALSE(spLoose->IsEqual(spLoose)) << "no scene object, never equal";

    pkA->SetCollisionMode(CD::USE_OBB);
    NiCloneContext kContext;
    NiCollisionDataPtr spClone = static_cast<CD*>(pkA->CreateClone(kContext));
    // The clone starts without a scene object and has a volume of its own at another address, so
    // it shares neither with the original.
    EXPECT_EQ(spClone->GetSceneObject(), nullptr);
    EXPECT_EQ(spClone->GetCollisionMode(), CD::USE_OBB);
    ASSERT_NE(spClone->GetModelABV(), nullptr);
    EXPECT_NE(spClone->GetModelABV(), pkA->GetModelABV());
    // The context records the pair, so looking up the original gives the clone.
    EXPECT_EQ(kContext.GetClone(pkA), spClone.Get());

    // 9 matches no named mode, which forces the fallback text in the debug lines.
    pkA->SetPropagationMode((CD::PropagationMode)9);
    DebugLineList kLines;
    pkA->AppendDebugLines(kLines);
    std::vector<std::string> kTexts;
    // The texts are copied into strings first, because the lines are gone once FreeDebugLines has
    // run.
    for (uint32_t i = 0; i < kLines.GetSize(); i++)
        kTexts.push_back(kLines.GetAt(i));
    FreeDebugLines(kLines);
    auto Has = [&kTexts](const char* pc) { return std::find(kTexts.begin(), kTexts.end(), pc) != kTexts.end(); };
    EXPECT_TRUE(Has("--- NiCollisionData ---"));
    EXPECT_TRUE(Has("m_ePropagationMode = UNKNOWN!!!"));
    EXPECT_TRUE(Has("m_eCollisionMode = USE_OBB"));
    EXPECT_TRUE(Has("m_kWorldVelocity = (0,0,0)"));
}
TEST_F(NiCollisionDataTest, FuzzSeedsLoadAsTheirLayoutSaysAndRoundTrip)
{
    // What a seed file must give once loaded: both modes after any conversion, the kind of volume
    // and the keep flags.
    struct Seed
    {
        const char* m_pcName;
        CD::PropagationMode m_ePropagation;
        CD::CollisionMode m_eCollision;
        int32_t m_iVolume; // kind, or -1 for none
        uint8_t m_ucKeep;
    };
    // Keep flags come from the conversion, not from the mode: the current file with USE_OBB
    // expects 0, while the old linked one with the same mode expects 0x33.
    const Seed aSeeds[] = {
        {"collision-current.nif", CD::PROPAGATE_ON_SUCCESS, CD::USE_ABV, BoundingVolume::SPHERE_BV, 0},
        {"collision-current-obb.nif", CD::PROPAGATE_NEVER, CD::USE_OBB, -1, 0},
        {"collision-current-union.nif", CD::PROPAGATE_ON_FAILURE, CD::USE_TRI, BoundingVolume::UNION_BV, 0},
        {"collision-old-linked.nif", CD::PROPAGATE_NEVER, CD::USE_ABV, BoundingVolume::BOX_BV, 0},
        {"collision-old-linked-novolume.nif", CD::PROPAGATE_ALWAYS, CD::USE_OBB, -1, 0x33},
        {"collision-old-inline.nif", CD::PROPAGATE_ALWAYS, CD::USE_ABV, BoundingVolume::SPHERE_BV, 0},
        // The inline data converts while the shape's data is not linked yet.
        {"collision-old-inline-novolume.nif", CD::PROPAGATE_NEVER, CD::USE_OBB, -1, 0},
    };
    // A file that cannot be opened gives an empty vector and no error, which the check for
    // emptiness in the loop turns into a failure.
    auto Read = [](const char* pcName) {
        std::ifstream kFile(std::string(QUANDOR_TEST_DATA) + "/../../fuzz/corpus/fuzz_scene_stream/" + pcName,
                            std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(kFile), {});
    };
    for (const Seed& kSeed : aSeeds)
    {
        SCOPED_TRACE(kSeed.m_pcName);
        const std::vector<uint8_t> kBytes = Read(kSeed.m_pcName);
        ASSERT_FALSE(kBytes.empty());
        NiSceneStream kStream;
        ASSERT_TRUE(LoadSceneBytes(kStream, kBytes));
        NiTriShape* pkShape = LoadedShape(kStream);
        ASSERT_NE(pkShape, nullptr);
        const CD* pkData = CD::GetCollisionData(pkShape);
        ASSERT_NE(pkData, nullptr);
        EXPECT_EQ(pkData->GetPropagationMode(), kSeed.m_ePropagation);
        EXPECT_EQ(pkData->GetCollisionMode(), kSeed.m_eCollision);
        // A missing volume has no type to ask for, so -1 stands in for it, as in the table.
        EXPECT_EQ(pkData->GetModelABV() ? pkData->GetModelABV()->GetType() : -1, kSeed.m_iVolume);
        ASSERT_NE(pkShape->GetModelData(), nullptr);
        EXPECT_EQ(pkShape->GetModelData()->GetKeepFlags(), kSeed.m_ucKeep);
        const std::vector<uint8_t> kSaved = SaveSceneBytes(kStream);
        NiSceneStream kAgain;
        ASSERT_TRUE(LoadSceneBytes(kAgain, kSaved));
        EXPECT_EQ(SaveSceneBytes(kAgain), kSaved);
    }
    NiSceneStream kUnowned;
    ASSERT_TRUE(LoadSceneBytes(kUnowned, Read("collision-unowned.nif")));
    // The data itself has to load. Only its scene object is cleared.
    ASSERT_NE(DynamicCast<CD>(kUnowned.GetObjectAt(1)), nullptr);
    EXPECT_EQ(DynamicCast<CD>(kUnowned.GetObjectAt(1))->GetSceneObject(), nullptr);
    NiSceneStream kBad;
    EXPECT_FALSE(LoadSceneBytes(kBad, Read("collision-bad-kind.nif")));
}
} // namespace
