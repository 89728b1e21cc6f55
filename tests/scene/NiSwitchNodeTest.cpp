/*
 * Checks how a switch node updates, bounds, visits, edits and streams its children when an index
 * picks the active one. The fixture attaches three shapes whose bounds differ in place and size,
 * so a world bound tells which children went into it. Freshness is tracked by stamps: the switch
 * has an update stamp and one per child slot, and a child is current when the two match. The last
 * test feeds hand-written records to the loader for versions on both sides of a format change.
 */
#include <gtest/gtest.h>

#include "engine/scene/NiSwitchNode.h"
#include "tests/scene/TestAVObjects.h"

namespace
{
class NiSwitchNodeTest : public NiSceneClassTest
{
protected:
    void SetUp() override
    {
        NiSceneClassTest::SetUp();
        RegisterTestAVClasses();
        m_spSwitch = new NiSwitchNode;
        for (int i = 0; i < 3; i++)
        {
            // Shape i has its bound centred at x = 10 * i with radius 1 + i. The position is part
            // of the model bound, not the translation, which is why later checks find world
            // translations with x = 0.
            m_apkChild[i] = MakeShape(Point3((float)i * 10, 0, 0), 1.0f + (float)i);
            m_spSwitch->AttachChild(m_apkChild[i]);
        }
    }
    void TearDown() override
    {
        m_spSwitch = nullptr;
        NiSceneClassTest::TearDown();
    }

    NiSwitchNodePtr m_spSwitch;
    // Plain pointers that hold no reference; the tests use them while the shapes are attached to
    // the switch.
    TestShape* m_apkChild[3] = {};
};
} // namespace

TEST_F(NiSwitchNodeTest, OnlyTheActiveChildIsUpdatedAndBoundsTheNode)
{
    m_spSwitch->SetIndex(1);
    m_spSwitch->Update(0.0f);
    EXPECT_EQ(m_spSwitch->GetWorldBound(), SphereBound(Point3(10, 0, 0), 2));
    EXPECT_TRUE(m_apkChild[0]->GetWorldBound().IsEmpty()) << "an inactive child is not updated";
    EXPECT_EQ(m_spSwitch->GetChildStamp(1), m_spSwitch->GetUpdateStamp());
    EXPECT_NE(m_spSwitch->GetChildStamp(0), m_spSwitch->GetUpdateStamp());

    // Index -1: the previous bound stays after the downward pass, the upward
    // pass reports none.
    m_spSwitch->SetIndex(-1);
    m_spSwitch->UpdateDownward(1.0f, true);
    EXPECT_EQ(m_spSwitch->GetWorldBound(), SphereBound(Point3(10, 0, 0), 2));
    EXPECT_EQ(m_spSwitch->GetActiveChild(), nullptr);
    m_spSwitch->UpdateWorldBound();
    EXPECT_TRUE(m_spSwitch->GetWorldBound().IsEmpty());
    // Slots run from 0 to 2, so 3 is past the end and yields no active child, just as -1 does.
    m_spSwitch->SetIndex(3);
    EXPECT_EQ(m_spSwitch->GetActiveChild(), nullptr);

    // With update-only-active clear it is a plain node.
    m_spSwitch->SetUpdateOnlyActiveChild(false);
    // The index is still 3 here, so the merged bound shows that it has no say once the flag is
    // clear.
    m_spSwitch->Update(2.0f);
    EXPECT_FALSE(m_apkChild[0]->GetWorldBound().IsEmpty());
    // The spheres over x in [-1, 1], [8, 12] and [17, 23] merged.
    EXPECT_NEAR(m_spSwitch->GetWorldBound().m_fRadius, 12.0f, 1e-5f);
    EXPECT_NEAR(m_spSwitch->GetWorldBound().m_kCenter.x, 11.0f, 1e-5f);
}

TEST_F(NiSwitchNodeTest, AChildMadeActiveLateIsBroughtUpToDateBeforeItIsShown)
{
    std::vector<NiAVObject*> kVisited;
    // This static points at a local vector, so it must be cleared before the test returns.
    TestShape::ms_pkVisited = &kVisited;
    m_spSwitch->SetIndex(0);
    m_spSwitch->SetTranslate(Point3(0, 5, 0));
    m_spSwitch->Update(0.0f);
    m_spSwitch->SetIndex(2);
    // Child 2 became active after the Update that applied the new translation, so its stamp is
    // stale and processing has to update it before visiting it.
    NiAVObject::ProcessVisible(nullptr, m_spSwitch);
    EXPECT_EQ(kVisited, (std::vector<NiAVObject*>{m_apkChild[2]}));
    EXPECT_EQ(m_apkChild[2]->GetWorldTranslate(), Point3(0, 5, 0));
    EXPECT_EQ(m_spSwitch->GetChildStamp(2), m_spSwitch->GetUpdateStamp());
    TestShape::ms_pkVisited = nullptr;

    // Capturing the model bound refreshes every stale child first.
    m_spSwitch->CaptureModelBound();
    EXPECT_EQ(m_apkChild[1]->GetWorldTranslate(), Point3(0, 5, 0));
}

TEST_F(NiSwitchNodeTest, DetachingTheActiveChildClearsTheIndexAndResetsTheStamps)
{
    m_spSwitch->SetIndex(2);
    m_spSwitch->Update(0.0f);
    EXPECT_GT(m_spSwitch->GetUpdateStamp(), 1u);
    // Losing the active child drops the index to -1; detaching an inactive one, as below, leaves
    // the index at 0.
    m_spSwitch->DetachChild(m_apkChild[2]);
    EXPECT_EQ(m_spSwitch->GetIndex(), -1);
    EXPECT_EQ(m_spSwitch->GetUpdateStamp(), 1u);
    m_spSwitch->SetIndex(0);
    m_spSwitch->DetachChildAt(1);
    EXPECT_EQ(m_spSwitch->GetIndex(), 0);
    m_spSwitch->AttachChild(MakeShape(Point3(), 1), true);
    EXPECT_EQ(m_spSwitch->GetChildStamp(1), 0u);
}

TEST_F(NiSwitchNodeTest, SwitchesLoadAtEachGateSaveReloadAndCloneEqual)
{
    for (uint32_t uiVersion : {NiStreamVersion(5, 0, 0, 19), NiStreamVersion(10, 0, 1, 2), V_CURRENT})
    {
        SCOPED_TRACE(VersionText(uiVersion));
        NiSceneWriter w(uiVersion);
        AVPart kPart;
        // Update-only-active clear (before 10.0.1.2: the AV word's upper byte).
        kPart.m_usFlags = 0x0010;
        WriteNodePart(w, kPart, {1});
        if (uiVersion >= NiStreamVersion(10, 0, 1, 2))
            w.U16(0);
        w.U32(0);
        NiSceneWriter kShape(uiVersion);
        WriteAVPart(kShape, AVPart());
        WriteBound(kShape, SphereBound(Point3(), 1));
        NiSceneStream kStream;
        ASSERT_TRUE(LoadSceneBytes(kStream, SceneBytes(uiVersion, {RawRecord("NiSwitchNode", w),
                                                                    RawRecord("TestShape", kShape)})));
        NiSwitchNode* pkSwitch = DynamicCast<NiSwitchNode>(kStream.GetObjectAt(0));
        ASSERT_NE(pkSwitch, nullptr);
        EXPECT_EQ(pkSwitch->GetIndex(), 0);
        EXPECT_FALSE(pkSwitch->GetUpdateOnlyActiveChild());
        EXPECT_EQ(pkSwitch->GetActiveChild(), pkSwitch->GetAt(0));
        NiSceneStream kReload;
        ASSERT_TRUE(LoadSceneBytes(kReload, SaveSceneBytes(kStream)));
        EXPECT_TRUE(kReload.GetObjectAt(0)->IsEqual(pkSwitch));
        const CloneNameMode eOld = CloneNameCopyMode;
        CloneNameCopyMode = NAME_COPY_EXACT;
        NiObjectPtr spClone = pkSwitch->Clone();
        CloneNameCopyMode = eOld;
        EXPECT_TRUE(spClone->IsEqual(pkSwitch));
        // The clone keeps index 0, so the two must now differ.
        pkSwitch->SetIndex(-1);
        EXPECT_FALSE(spClone->IsEqual(pkSwitch));
    }
    // The upper byte of an old AV word carries update-only-active.
    NiSceneWriter w(NiStreamVersion(5, 0, 0, 19));
    AVPart kPart;
    kPart.m_usFlags = 0x0110;
    WriteNodePart(w, kPart, {});
    w.U32(static_cast<uint32_t>(-1));
    NiSceneStream kStream;
    ASSERT_TRUE(LoadSceneBytes(kStream, SceneBytes(NiStreamVersion(5, 0, 0, 19), {RawRecord("NiSwitchNode", w)})));
    EXPECT_TRUE(static_cast<NiSwitchNode*>(kStream.GetObjectAt(0))->GetUpdateOnlyActiveChild());
}
