/*
 * Checks how scene objects keep their flags, collision objects, properties and selective update
 * state, both when built in memory and when loaded from old file versions. The load tests write a
 * shape record by hand, wrap it in a stream of the chosen version and inspect the object that
 * comes back; two tests also save a stream and load it again. A shape record has to follow the
 * order in which it is read: the common object part, a collision volume if there is one, then the
 * shape's bound. Table rows put the input beside the expected result.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/scene/NiWireframeProperty.h"
#include "engine/scene/NiZBufferProperty.h"
#include "tests/scene/TestAVObjects.h"

namespace
{
class NiAVObjectTest : public NiSceneClassTest
{
protected:
    void SetUp() override
    {
        NiSceneClassTest::SetUp();
        RegisterTestAVClasses();
    }
    void TearDown() override
    {
        // Drops the loader that the old collision test registers. Doing it here also covers a test
        // that an ASSERT ends early, so the loader does not stay behind for later tests.
        NiUnregisterLoader("NiCollisionData");
        NiSceneClassTest::TearDown();
    }

    // One shape record of the version, loaded.
    TestShape* LoadShape(NiSceneStream& kStream, uint32_t uiVersion, const AVPart& kPart,
                         const std::vector<TestRecord>& kMore = {})
    {
        NiSceneWriter w(uiVersion);
        WriteAVPart(w, kPart);
        WriteBound(w, SphereBound(Point3(), 1));
        // The shape is record 0, so the records of kMore start at index 1, and links written in
        // kPart count on that.
        std::vector<TestRecord> k = {RawRecord("TestShape", w)};
        k.insert(k.end(), kMore.begin(), kMore.end());
        EXPECT_TRUE(LoadSceneBytes(kStream, SceneBytes(uiVersion, k))) << kStream.GetErrorText();
        // The caller supplies the stream, and must keep it alive for as long as it uses this raw
        // pointer.
        return DynamicCast<TestShape>(kStream.GetObjectAt(0));
    }
};
} // namespace

TEST_F(NiAVObjectTest, ANewObjectIsARigidIdentityWithAnEmptyBound)
{
    TestShape kShape;
    EXPECT_EQ(kShape.GetFlags(), 0x10);
    EXPECT_EQ(kShape.GetParent(), nullptr);
    Transform kIdentity;
    kIdentity.MakeIdentity();
    EXPECT_FALSE(kShape.GetLocalTransform().Differs(kIdentity));
    EXPECT_FALSE(kShape.GetWorldTransform().Differs(kIdentity));
    EXPECT_TRUE(kShape.GetWorldBound().IsEmpty());
    EXPECT_EQ(kShape.GetCollisionObject(), nullptr);
}

TEST_F(NiAVObjectTest, OldFlagLayoutsAreRewrittenAndTheFullWordStaysWithTheStream)
{
    struct Row
    {
        uint32_t m_uiVersion;
        uint16_t m_usFile;
        // Flags expected in the object after loading. In the first five rows they are the low six
        // bits of m_usSaved: 0x0050 gives 0x0010 and 0xFF13 gives 0x0013.
        uint16_t m_usKept;
        // Word expected in the stream; it is 0 in the last row, where the object itself holds the
        // full word.
        uint16_t m_usSaved;
    };
    // 4.1.0.10: 0x0005 -> 0x0005 -> 0x0075 -> 0x0075, then the collision
    // split (mode 2) gives 0x000F.
    const Row aRows[] = {
        {NiStreamVersion(4, 1, 0, 10), 0x0005, 0x000F, 0x000F},
        // 0x0101 -> shift 0x0201 -> 0x2071 -> high byte 0x4071 -> split 0x080F.
        {NiStreamVersion(4, 1, 0, 10), 0x0101, 0x000F, 0x080F},
        // From 4.1.0.12 only the high byte moves (0x0284), then the split.
        {NiStreamVersion(4, 2, 0, 0), 0x0184, 0x0010, 0x0050},
        {NiStreamVersion(5, 0, 0, 1), 0x0184, 0x0030, 0x0030},
        {NiStreamVersion(5, 0, 0, 19), 0xFF13, 0x0013, 0xFF13},
        {NiStreamVersion(10, 0, 1, 2), 0xFF13, 0xFF13, 0},
    };
    for (const Row& kRow : aRows)
    {
        SCOPED_TRACE(VersionText(kRow.m_uiVersion) + " " + std::to_string(kRow.m_usFile));
        AVPart kPart;
        kPart.m_usFlags = kRow.m_usFile;
        NiSceneStream kStream;
        TestShape* pkShape = LoadShape(kStream, kRow.m_uiVersion, kPart);
        ASSERT_NE(pkShape, nullptr);
        if (kRow.m_uiVersion > NiStreamVersion(4, 1, 0, 11))
            EXPECT_EQ(pkShape->GetFlags(), kRow.m_usKept);
        else
            EXPECT_EQ(pkShape->GetFlags() & 1, kRow.m_usKept & 1);
        EXPECT_EQ(kStream.m_usSavedAVFlags, kRow.m_usSaved);
        EXPECT_EQ(pkShape->GetCollisionObject(), nullptr);
    }
}

TEST_F(NiAVObjectTest, OldCollisionFieldsMakeACollisionObjectThatReadsTheOldVolume)
{
    // With this loader the collision object made during a load is a TestCollision, which the
    // static_cast below depends on.
    NiRegisterLoader("NiCollisionData", []() -> NiObject* { return new TestCollision; });
    struct Row
    {
        uint32_t m_uiVersion;
        uint16_t m_usFlags;
        bool m_bVolume;
        Point3 m_kVelocity;
        // Mode 2 alone makes no object, but mode 2 with a volume or a nonzero velocity does, and
        // mode 1 does without either.
        bool m_bMade;
        // Where an object is made, this equals bits 1 and 2 of the flag word: 0x0005 is binary 101
        // and gives 2, 0x0002 is binary 010 and gives 1.
        uint16_t m_usMode;
    };
    const Row aRows[] = {
        {NiStreamVersion(3, 3, 0, 11), 0x0005, false, Point3(), false, 0},   // mode 2, nothing else
        {NiStreamVersion(3, 3, 0, 11), 0x0005, true, Point3(), true, 2},
        {NiStreamVersion(4, 1, 0, 10), 0x0005, false, Point3(0, 1, 0), true, 2},
        {NiStreamVersion(5, 0, 0, 1), 0x0002, false, Point3(), true, 1},
    };
    for (const Row& kRow : aRows)
    {
        SCOPED_TRACE(VersionText(kRow.m_uiVersion));
        AVPart kPart;
        kPart.m_usFlags = kRow.m_usFlags;
        kPart.m_bHasVolume = kRow.m_bVolume;
        kPart.m_kVelocity = kRow.m_kVelocity;
        NiSceneWriter w(kRow.m_uiVersion);
        WriteAVPart(w, kPart);
        // The volume sits between the common part and the bound, which is why LoadShape cannot
        // build this record. If nobody consumed these four bytes, the bound after them would be
        // read from the wrong place.
        if (kRow.m_bVolume)
            w.U32(4);   // the old volume, read by the collision object
        WriteBound(w, SphereBound(Point3(1, 2, 3), 4));
        NiSceneStream kStream;
        ASSERT_TRUE(LoadSceneBytes(kStream, SceneBytes(kRow.m_uiVersion, {RawRecord("TestShape", w)})));
        TestShape* pkShape = DynamicCast<TestShape>(kStream.GetObjectAt(0));
        ASSERT_NE(pkShape, nullptr);
        EXPECT_EQ(pkShape->m_kModelBound, SphereBound(Point3(1, 2, 3), 4)) << "the record was read in step";
        auto* pkCollision = static_cast<TestCollision*>(pkShape->GetCollisionObject());
        // Compares presence both ways, so an object made without cause fails as well as a missing
        // one.
        ASSERT_EQ(pkCollision != nullptr, kRow.m_bMade);
        if (!pkCollision)
            continue;
        EXPECT_EQ(pkCollision->GetSceneObject(), pkShape);
        EXPECT_EQ(pkCollision->m_usMode, kRow.m_usMode);
        EXPECT_EQ(pkCollision->m_bHadVolume, kRow.m_bVolume);
        EXPECT_EQ(pkCollision->m_uiVolumeKind, kRow.m_bVolume ? 4u : 0u);
        EXPECT_EQ(pkCollision->m_uiFinished, 1u);
    }
}

TEST_F(NiAVObjectTest, CollisionObjectsAreBoundBothWaysFollowWorldChangesAndRoundTrip)
{
    NiNodePtr spRoot = new NiNode;
    TestShape* pkShape = MakeShape(Point3(), 1);
    spRoot->AttachChild(pkShape);
    TestCollision* pkCollision = new TestCollision;
    pkShape->SetCollisionObject(pkCollision);
    EXPECT_EQ(pkCollision->GetSceneObject(), pkShape);
    TestShape* pkOther = MakeShape(Point3(), 1);
    spRoot->AttachChild(pkOther);
    // Held by a smart pointer because this collision object has to outlive pkOther for the last
    // check.
    NiCollisionObjectPtr spSecond = new TestCollision;
    // Binding from the collision side must set the shape's pointer too, as SetCollisionObject
    // above set the way back.
    spSecond->SetSceneObject(pkOther);
    EXPECT_EQ(pkOther->GetCollisionObject(), spSecond.Get());
    spRoot->Update(0.0f);
    EXPECT_EQ(pkCollision->m_uiWorldUpdates, 1u);

    NiSceneStream kStream;
    kStream.InsertTopObject(spRoot);
    NiSceneStream kReload;
    ASSERT_TRUE(LoadSceneBytes(kReload, SaveSceneBytes(kStream)));
    NiNode* pkLoaded = DynamicCast<NiNode>(kReload.GetObjectAt(0));
    ASSERT_NE(pkLoaded, nullptr);
    EXPECT_TRUE(pkLoaded->IsEqual(spRoot));
    NiCollisionObject* pkLoadedCollision = pkLoaded->GetAt(0)->GetCollisionObject();
    ASSERT_NE(pkLoadedCollision, nullptr);
    // The back link must lead to the loaded child, not to the shape that was saved.
    EXPECT_EQ(pkLoadedCollision->GetSceneObject(), pkLoaded->GetAt(0));

    NiNodePtr spClone = static_cast<NiNode*>(spRoot->Clone());
    NiCollisionObject* pkCloned = spClone->GetAt(0)->GetCollisionObject();
    ASSERT_NE(pkCloned, nullptr);
    EXPECT_NE(pkCloned, pkCollision);
    // The clone needs its own collision object bound to the cloned child; a link copied as it
    // stood would still lead to pkShape.
    EXPECT_EQ(pkCloned->GetSceneObject(), spClone->GetAt(0));

    // A collision object held elsewhere forgets an owner that is destroyed.
    spRoot->DetachChild(pkOther);
    // pkOther dangles from here on, since the root held its last reference; only spSecond may
    // still be used.
    EXPECT_EQ(spSecond->GetSceneObject(), nullptr);
}

TEST_F(NiAVObjectTest, PropertiesKeepTheirOrderThroughFilesAndTheLastAttachedIsFound)
{
    TestShape kShape;
    NiWireframeProperty* pkFirst = new NiWireframeProperty;
    NiWireframeProperty* pkSecond = new NiWireframeProperty;
    NiZBufferProperty* pkDepth = new NiZBufferProperty;
    kShape.AttachProperty(pkFirst);
    kShape.AttachProperty(pkDepth);
    kShape.AttachProperty(pkSecond);
    EXPECT_EQ(kShape.GetPropertyByType(NiProperty::WIREFRAME), pkSecond);
    // The returned smart pointer keeps the removed property alive for the comparison; the
    // wireframe property attached earlier then becomes the one found.
    NiPropertyPtr spRemoved = kShape.RemovePropertyByType(NiProperty::WIREFRAME);
    EXPECT_EQ(spRemoved, pkSecond);
    EXPECT_EQ(kShape.GetPropertyByType(NiProperty::WIREFRAME), pkFirst);
    EXPECT_EQ(kShape.RemovePropertyByType(NiProperty::FOG), nullptr);

    // Files from 4.1.0.8 insert each listed property at the head, older ones
    // append: the same list reads back in opposite orders.
    for (uint32_t uiVersion : {NiStreamVersion(4, 1, 0, 7), NiStreamVersion(4, 1, 0, 8)})
    {
        SCOPED_TRACE(VersionText(uiVersion));
        std::vector<TestRecord> kProps;
        for (const char* pcName : {"a", "b"})
        {
            NiSceneWriter w(uiVersion);
            WriteNETPart(w, pcName);
            w.U16(1);
            kProps.push_back(RawRecord("NiWireframeProperty", w));
        }
        AVPart kPart;
        // Record indexes: the shape is 0, "a" is 1 and "b" is 2.
        kPart.m_kProperties = {1, 2};
        NiSceneStream kStream;
        TestShape* pkShape = LoadShape(kStream, uiVersion, kPart, kProps);
        ASSERT_NE(pkShape, nullptr);
        const char* pcHead = pkShape->GetPropertyList().GetHead()->GetName();
        // Appending a then b leaves a at the head, while inserting each at the head leaves b
        // there.
        EXPECT_STREQ(pcHead, uiVersion < NiStreamVersion(4, 1, 0, 8) ? "a" : "b");
        NiSceneStream kReload;
        ASSERT_TRUE(LoadSceneBytes(kReload, SaveSceneBytes(kStream)));
        // Saving must allow for the order in which the reader rebuilds the list; otherwise a list
        // read by head insertion would come back reversed.
        EXPECT_STREQ(static_cast<TestShape*>(kReload.GetObjectAt(0))->GetPropertyList().GetHead()->GetName(), pcHead);
    }
}

TEST_F(NiAVObjectTest, LeafSelectiveFlagsFollowTheParentAndTheControllers)
{
    struct Row
    {
        bool m_bFromParent;
        bool m_bTransformController;
        bool m_bPropertyController;
        bool m_bSelective;
        // True when the parent passes selective updating down or the shape has a transform
        // controller; a property controller alone makes the shape selective but leaves this false.
        bool m_bTransforms;
        bool m_bRigid;
    };
    const Row aRows[] = {
        {true, false, false, true, true, true},
        {false, false, false, false, false, true},
        {false, true, false, true, true, false},
        {false, false, true, true, false, true},
    };
    for (const Row& kRow : aRows)
    {
        TestShape kShape;
        if (kRow.m_bTransformController)
            (new TestMoveController)->SetTarget(&kShape);
        NiWireframeProperty* pkWire = new NiWireframeProperty;
        kShape.AttachProperty(pkWire);
        if (kRow.m_bPropertyController)
            (new TestMoveController)->SetTarget(pkWire);
        // Both results start as the opposite of what is expected, so a call that failed to write
        // them would fail the checks.
        bool bSelective = !kRow.m_bSelective;
        bool bRigid = !kRow.m_bRigid;
        kShape.SetSelectiveUpdateFlags(bSelective, kRow.m_bFromParent, bRigid);
        EXPECT_EQ(bSelective, kRow.m_bSelective);
        EXPECT_EQ(bRigid, kRow.m_bRigid);
        EXPECT_EQ(kShape.GetSelectiveUpdate(), kRow.m_bSelective);
        EXPECT_EQ(kShape.GetSelectiveUpdateTransforms(), kRow.m_bTransforms);
        EXPECT_EQ(kShape.GetSelectiveUpdatePropertyControllers(), kRow.m_bPropertyController);
        // The shape's own rigid flag stays true even in the third row, where the transform
        // controller makes the returned bRigid false.
        EXPECT_TRUE(kShape.GetSelectiveUpdateRigid());
        // Takes off the head controller until none is left, so that none still targets the shape
        // or property when the row ends and kShape is destroyed.
        while (kShape.GetControllers())
            kShape.RemoveController(kShape.GetControllers());
        while (pkWire->GetControllers())
            pkWire->RemoveController(pkWire->GetControllers());
    }
}
