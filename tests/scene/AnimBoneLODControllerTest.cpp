/*
 * Checks how a bone LOD controller switches bones and skinned shapes as its level changes. One set
 * of tests drives a character built in code and reads the outcome back as a short string; the
 * other loads scene bytes in which the stored level and a level count can be chosen. Levels come
 * from direct calls, from a process-wide global level picked up during updates, from cloning or
 * from a file. Because the global level outlives a test, the fixture puts it back to -1 each time.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/scene/NiNode.h"
#include "engine/scene/NiSkinInstance.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/animation/NiBoneLODController.h"
#include "tests/scene/AnimControllerTestSupport.h"
#include "tests/scene/AnimTestSupport.h"
#include "tests/scene/TestAVObjects.h"

namespace
{
// A root over four bones and two skinned shapes. Level 0 animates every
// bone and shows shape 0, level 1 animates bones 2 and 3 and shows shape 1.
struct LODCharacter
{
    // uiNumLODs is passed on by itself while the arrays below always hold two levels. A value of 3
    // or 0 therefore makes the count and the arrays disagree, which the refusal tests use.
    explicit LODCharacter(uint32_t uiNumLODs = 2)
    {
        m_spRoot = new NiNode;
        m_spRoot->SetName("root");
        for (int i = 0; i < 4; i++)
        {
            NiNode* pkBone = new NiNode;
            pkBone->SetName(("bone" + std::to_string(i)).c_str());
            pkBone->SetSelectiveUpdate(true);
            // The order of attaching fixes the child indices: bones at 0 to 3, then shapes at 4
            // and 5. The clone test finds its objects by these numbers.
            m_spRoot->AttachChild(pkBone);
            m_apkBones[i] = pkBone;
        }
        for (int i = 0; i < 2; i++)
        {
            NiTriShape* pkShape = new NiTriShape;
            pkShape->SetName(("shape" + std::to_string(i)).c_str());
            m_spRoot->AttachChild(pkShape);
            m_apkShapes[i] = pkShape;
            // Each shape gets a skin of its own so that State can tell which one is set. The root
            // passed here is what the clone test later expects to find replaced by the copied
            // root.
            m_aspSkins[i] = new NiSkinInstance(nullptr, m_spRoot, nullptr);
        }
        m_pkLOD = new NiBoneLODController;
        // Hooks the controller onto the root, which is how an update of the root reaches it.
        m_pkLOD->SetTarget(m_spRoot);
        using C = NiBoneLODController;
        // A level's bone set lists just the bones that stop at the next level. Level 0 runs sets 0
        // and 1, giving 1111, and level 1 runs set 1 alone, giving 0011.
        m_pkLOD->SetLevels(uiNumLODs, {C::BoneSet{m_apkBones[0], m_apkBones[1]}, C::BoneSet{m_apkBones[2], m_apkBones[3]}},
                           {C::SkinSet{C::SkinPair{m_apkShapes[0], m_aspSkins[0]}},
                            C::SkinSet{C::SkinPair{m_apkShapes[1], m_aspSkins[1]}}},
                           {m_apkShapes[0], m_apkShapes[1]});
    }

    // Per bone "1" when it animates; per shape "shown:skin" or "hidden".
    std::string State() const
    {
        std::string s;
        for (NiAVObject* pkBone : m_apkBones)
            s += pkBone->GetSelectiveUpdate() ? '1' : '0';
        for (int i = 0; i < 2; i++)
        {
            const NiGeometry* g = m_apkShapes[i];
            s += ' ';
            // A hidden shape must be both culled and excluded from selective updates; "mixed"
            // shows that only one of the two was switched.
            if (g->GetAppCulled() || !g->GetSelectiveUpdate())
                s += g->GetAppCulled() && !g->GetSelectiveUpdate() ? "hidden" : "mixed";
            else
                s += g->GetSkinInstance() == m_aspSkins[0] ? "skin0" : g->GetSkinInstance() == m_aspSkins[1] ? "skin1" : "?";
        }
        return s;
    }

    RefPtr<NiNode> m_spRoot;
    // Plain pointers, kept alive by the root's child list, so they are good only as long as
    // m_spRoot holds the root.
    NiAVObject* m_apkBones[4] = {};
    NiGeometry* m_apkShapes[2] = {};
    RefPtr<NiSkinInstance> m_aspSkins[2];
    NiBoneLODController* m_pkLOD = nullptr;
};

class AnimBoneLOD : public AnimLibraryTest
{
protected:
    void TearDown() override
    {
        // The global level is static. Left set, it would override the levels that later tests
        // choose as soon as their controllers update.
        NiBoneLODController::SetGlobalLOD(-1);
        AnimLibraryTest::TearDown();
    }
};
} // namespace

TEST_F(AnimBoneLOD, ALevelAnimatesItsBonesOnAndShowsOnlyItsShapes)
{
    LODCharacter k;
    EXPECT_EQ(k.m_pkLOD->GetLOD(), -1);
    EXPECT_TRUE(k.m_pkLOD->SetLOD(0));
    EXPECT_EQ(k.State(), "1111 skin0 hidden");
    EXPECT_TRUE(k.m_pkLOD->SetLOD(1));
    EXPECT_EQ(k.State(), "0011 hidden skin1");
    EXPECT_EQ(k.m_pkLOD->GetLOD(), 1);
    // -1 is a level that can be chosen: no bone animates and both shapes are hidden.
    EXPECT_TRUE(k.m_pkLOD->SetLOD(-1));
    EXPECT_EQ(k.State(), "0000 hidden hidden");
    EXPECT_EQ(k.m_pkLOD->GetLOD(), -1);
}

TEST_F(AnimBoneLOD, LevelsThatCannotBeChosenChangeNothing)
{
    LODCharacter k;
    ASSERT_TRUE(k.m_pkLOD->SetLOD(1));
    const std::string kBefore = k.State();
    // 1 is refused because it is already the current level, 2 and 7 because the count is 2, and -2
    // because -1 is the lowest level.
    for (int32_t iLevel : {1, 2, -2, 7})
    {
        EXPECT_FALSE(k.m_pkLOD->SetLOD(iLevel)) << iLevel;
        EXPECT_EQ(k.State(), kBefore);
        EXPECT_EQ(k.m_pkLOD->GetLOD(), 1);
    }
    // A count beyond the level arrays: level 2 has no sets to show.
    LODCharacter kLong(3);
    EXPECT_FALSE(kLong.m_pkLOD->SetLOD(2));
    EXPECT_EQ(kLong.m_pkLOD->GetLOD(), -1);
    EXPECT_TRUE(kLong.m_pkLOD->SetLOD(1));
    // Without levels nothing can be chosen, not even -1.
    LODCharacter kNone(0);
    EXPECT_FALSE(kNone.m_pkLOD->SetLOD(0));
}

TEST_F(AnimBoneLOD, UpdateFollowsTheGlobalLevelWithinTheCount)
{
    LODCharacter k;
    ASSERT_TRUE(k.m_pkLOD->SetLOD(0));
    k.m_pkLOD->Update(1.0f);
    EXPECT_EQ(k.m_pkLOD->GetLOD(), 0);      // no global level
    // With two levels the highest is 1, so a global level of 2 is brought down to 1 rather than
    // refused.
    NiBoneLODController::SetGlobalLOD(2);
    k.m_pkLOD->Update(2.0f);
    EXPECT_EQ(k.m_pkLOD->GetLOD(), 1);
    EXPECT_EQ(k.State(), "0011 hidden skin1");
    NiBoneLODController::SetGlobalLOD(0);
    k.m_spRoot->Update(3.0f);               // through the root's controllers
    EXPECT_EQ(k.m_pkLOD->GetLOD(), 0);
    // At -1 the global level steps aside, and the level set directly on the controller survives
    // the update.
    NiBoneLODController::SetGlobalLOD(-1);
    ASSERT_TRUE(k.m_pkLOD->SetLOD(1));
    k.m_pkLOD->Update(4.0f);
    EXPECT_EQ(k.m_pkLOD->GetLOD(), 1);
}

TEST_F(AnimBoneLOD, ACloneShowsTheSameLevelOnItsOwnObjects)
{
    LODCharacter k;
    ASSERT_TRUE(k.m_pkLOD->SetLOD(1));
    // Cloning takes two passes over the source with the same context: the first makes the copies,
    // the second points their links at each other. The copy's levels are looked at only after
    // both.
    NiCloneContext kContext;
    RefPtr<NiNode> spCopy = static_cast<NiNode*>(k.m_spRoot->CreateClone(kContext));
    k.m_spRoot->ProcessClone(kContext);
    NiBoneLODController* pkCopy =
        static_cast<NiBoneLODController*>(spCopy->GetControllerOfType(&NiBoneLODController::ms_Type));
    ASSERT_TRUE(pkCopy);
    ASSERT_NE(pkCopy, k.m_pkLOD);
    EXPECT_EQ(pkCopy->GetLOD(), 1);
    EXPECT_EQ(pkCopy->GetNumberOfBoneLODs(), 2u);
    ASSERT_EQ(pkCopy->GetBoneLevels().size(), 2u);
    for (uint32_t i = 0; i < 4; i++)
    {
        // i / 2 is the level and i % 2 the place in its set: i = 3 is the second bone of level 1,
        // which is child 3 of the copied root.
        NiAVObject* pkBone = pkCopy->GetBoneLevels()[i / 2][i % 2];
        EXPECT_EQ(pkBone, spCopy->GetAt(i));
        EXPECT_EQ(pkBone->GetSelectiveUpdate(), i >= 2);
    }
    NiGeometry* pkShown = pkCopy->GetSkinLevels()[1][0].m_pkGeometry;
    EXPECT_EQ(pkShown, spCopy->GetAt(5));
    EXPECT_FALSE(pkShown->GetAppCulled());
    // The skin must be a copy too, bound to the copied root; a shared one would tie the clone to
    // the source's bones.
    EXPECT_NE(pkShown->GetSkinInstance(), k.m_aspSkins[1].Get());
    EXPECT_EQ(pkShown->GetSkinInstance(), pkCopy->GetSkinLevels()[1][0].m_spSkinInstance.Get());
    EXPECT_EQ(pkShown->GetSkinInstance()->GetRootParent(), spCopy.Get());
    EXPECT_TRUE(static_cast<NiGeometry*>(spCopy->GetAt(4))->GetAppCulled());
    // The source keeps its own level and objects.
    EXPECT_TRUE(pkCopy->SetLOD(0));
    EXPECT_EQ(k.State(), "0011 hidden skin1");
}

namespace
{
// A root (0) over two bones (1, 2) with a bone LOD controller (3) of two
// bone levels, two empty skin levels and no skinned shapes; the stored
// level is iLOD. A bone level count can be written in place of 2.
std::vector<uint8_t> LODFile(int32_t iLOD, uint32_t uiLevelCount = 2)
{
    const uint32_t v = V10_4_0_1;
    NiSceneWriter r(v), b0(v), b1(v), c(v);
    AVPart kPart;
    kPart.m_usFlags = 0x0E;
    kPart.m_pcName = "root";
    // Links are positions in the record list passed to SceneFile: root 0, bones 1 and 2,
    // controller 3.
    kPart.m_iController = 3;
    WriteNodePart(r, kPart, {1, 2});
    // kPart is reused for the bones, so the controller link has to be cleared or they would claim
    // the root's controller.
    kPart.m_iController = -1;
    kPart.m_pcName = "bone0";
    WriteNodePart(b0, kPart, {});
    kPart.m_pcName = "bone1";
    WriteNodePart(b1, kPart, {});
    WriteControllerPart(c, -1, 0x08, 0);
    c.U32((uint32_t)iLOD);
    c.U32(2);
    // Only the count changes; the two sets behind it stay as they are. A larger count makes a
    // reader take the words that follow for further sets.
    c.U32(uiLevelCount);
    // A set is its size followed by its links: 1, 1 is level 0 with bone0 and 1, 2 is level 1 with
    // bone1.
    c.U32(1);
    c.U32(1);
    c.U32(1);
    c.U32(2);
    c.U32(2);
    c.U32(0);
    c.U32(0);
    c.U32(0);
    return SceneFile(v, {RawRecord("NiNode", r), RawRecord("NiNode", b0), RawRecord("NiNode", b1),
                         RawRecord("NiBoneLODController", c)});
}
} // namespace

TEST_F(AnimBoneLOD, LoadingAppliesTheStoredLevelAfterLinking)
{
    NiObjectPtr spTop = LoadTop(LODFile(1));
    NiNode* pkRoot = DynamicCast<NiNode>(spTop.Get());
    ASSERT_TRUE(pkRoot);
    NiBoneLODController* pkLOD =
        static_cast<NiBoneLODController*>(pkRoot->GetControllerOfType(&NiBoneLODController::ms_Type));
    ASSERT_TRUE(pkLOD);
    // Level 1 can stop bone0 only if the bone links are resolved by the time the level is applied.
    EXPECT_EQ(pkLOD->GetLOD(), 1);
    EXPECT_FALSE(pkRoot->GetAt(0)->GetSelectiveUpdate());
    EXPECT_TRUE(pkRoot->GetAt(1)->GetSelectiveUpdate());
    ASSERT_EQ(pkLOD->GetSkinLevels().size(), 2u);

    // Saved and loaded again: the same controller.
    NiObjectPtr spAgain = LoadTop(SaveObject(pkRoot));
    ASSERT_TRUE(spAgain);
    NiBoneLODController* pkAgain = static_cast<NiBoneLODController*>(
        static_cast<NiNode*>(spAgain.Get())->GetControllerOfType(&NiBoneLODController::ms_Type));
    ASSERT_TRUE(pkAgain);
    EXPECT_EQ(pkAgain->GetLOD(), 1);
    EXPECT_EQ(pkAgain->GetBoneLevels().size(), 2u);
    // The std::string makes this compare the text rather than two pointers.
    EXPECT_EQ(pkAgain->GetBoneLevels()[1][0]->GetName(), std::string("bone1"));

    DebugLineList kLines;
    pkLOD->AppendDebugLines(kLines);
    bool bLOD = false, bCount = false;
    for (uint32_t i = 0; i < kLines.GetSize(); i++)
    {
        bLOD = bLOD || std::string(kLines.GetAt(i)) == "m_iLOD = 1";
        bCount = bCount || std::string(kLines.GetAt(i)) == "m_uiNumLODs = 2";
    }
    // The lines are freed only after the last one has been read.
    FreeDebugLines(kLines);
    EXPECT_TRUE(bLOD && bCount);
}

TEST_F(AnimBoneLOD, LevelCountsBeyondTheBytesLeftFailTheLoad)
{
    // The unchanged file loads, so the failures below come from the count alone.
    EXPECT_TRUE(LoadTop(LODFile(0)));
    // With 3, the third set takes the words 2, 0, 0 and the last 0 becomes the skin level count,
    // leaving nothing in the record for the shapes. 0x40000000 entries of four bytes wrap to 0 in
    // 32 bits, so a size check has to withstand that multiplication.
    for (uint32_t uiCount : {3u, 1000u, 0x40000000u, 0xFFFFFFFFu})
    {
        uint32_t uiError = 0;
        EXPECT_FALSE(LoadTop(LODFile(0, uiCount), &uiError)) << uiCount;
    }
}
