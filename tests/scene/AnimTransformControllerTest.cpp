/*
 * Tests the controllers that write interpolated transforms into scene objects: the single-target
 * one and the multi-target one, which has one blend per slot and a target for each filled slot. A
 * test sets a target, gives the controller something to play, calls Update with a time and reads
 * the target's local transform. Character is a small named skeleton for checking slots, saving,
 * cloning and comparing, and its Pose must run before an Update can move a bone. Rig is a larger
 * seeded setup, built twice so that the controller's result can be compared bit for bit with a
 * blend done slot by slot.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/scene/NiNode.h"
#include "engine/scene/animation/NiBlendAccumTransformInterpolator.h"
#include "engine/scene/animation/NiMultiTargetTransformController.h"
#include "engine/scene/animation/NiTransformController.h"
#include "engine/scene/animation/NiTransformInterpolator.h"
#include "library/foundation/CQAllocator.h"
#include "tests/scene/AnimBlendTestSupport.h"
#include "tests/scene/AnimControllerTestSupport.h"
#include "tests/scene/TestAVObjects.h"

namespace
{
class AnimTransformController : public AnimLibraryTest
{
};

// A quarter turn about z as a quaternion (w, x, y, z) and as the matrix
// Quaternion::ToRotation gives: first row (1 - 2(y^2 + z^2), 2(xy - wz), 2(xz + wy)).
const float HALF_SQRT2 = 0.70710678f;
Quaternion QuarterTurnZ()
{
    return Quaternion(HALF_SQRT2, 0.0f, 0.0f, HALF_SQRT2);
}

void ExpectQuarterTurnZ(const Matrix3& m)
{
    // With w = z = sqrt(1/2), both 2z^2 and 2wz come to about 1, so one value serves all these
    // entries. Entry (0, 0) is compared with 1 - z2 and not with 0, since EXPECT_FLOAT_EQ
    // tolerates next to no rounding error around zero.
    const float z2 = 2.0f * HALF_SQRT2 * HALF_SQRT2;
    EXPECT_FLOAT_EQ(m.GetEntry(0, 0), 1.0f - z2);
    EXPECT_FLOAT_EQ(m.GetEntry(0, 1), -z2);
    EXPECT_FLOAT_EQ(m.GetEntry(1, 0), z2);
    EXPECT_FLOAT_EQ(m.GetEntry(2, 2), 1.0f);
}

// The new node is not yet held by anything; the caller has to attach it to a parent or keep it in
// a smart pointer.
NiNode* NamedNode(const char* pcName)
{
    NiNode* pkNode = new NiNode;
    pkNode->SetName(pcName);
    return pkNode;
}
} // namespace

TEST_F(AnimTransformController, OnlyTheValidPartsAreWrittenAndScaleIsAbsolute)
{
    const Point3 kOldTranslate(1.0f, 2.0f, 3.0f);
    struct Row
    {
        const char* m_pcCase;
        NiQuatTransform m_kValue;
        bool m_bMoves, m_bTurns, m_bScales;
        float m_fScale;
    };
    // An INVALID_ constant marks a part as absent, and that part of the shape must keep its old
    // value. The expected scale is therefore 2 wherever the row gives none, while a scale of -3
    // must arrive as 3.
    const Row aRows[] = {
        {"rotation only", NiQuatTransform(INVALID_POINT3, QuarterTurnZ(), INVALID_FLOAT), false, true, false, 2.0f},
        {"translation only", NiQuatTransform(Point3(4.0f, 5.0f, 6.0f), INVALID_QUATERNION, INVALID_FLOAT), true, false,
         false, 2.0f},
        {"negative scale", NiQuatTransform(INVALID_POINT3, INVALID_QUATERNION, -3.0f), false, false, true, 3.0f},
        {"all parts", NiQuatTransform(Point3(4.0f, 5.0f, 6.0f), QuarterTurnZ(), 0.5f), true, true, true, 0.5f},
    };
    for (const Row& r : aRows)
    {
        SCOPED_TRACE(r.m_pcCase);
        RefPtr<TestShape> spShape = new TestShape;
        spShape->SetTranslate(kOldTranslate);
        spShape->SetScale(2.0f);
        RefPtr<NiTransformController> spController = new NiTransformController;
        spController->SetTarget(spShape);
        spController->SetKeyTimes(0.0f, 1.0f);
        spController->SetInterpolator(new NiTransformInterpolator(r.m_kValue), 0);
        spController->Update(0.5f);
        EXPECT_EQ(spShape->GetTranslate(), r.m_bMoves ? Point3(4.0f, 5.0f, 6.0f) : kOldTranslate);
        if (r.m_bTurns)
            ExpectQuarterTurnZ(spShape->GetRotate());
        else
            EXPECT_EQ(spShape->GetRotate(), Matrix3::IDENTITY);
        EXPECT_EQ(spShape->GetScale(), r.m_fScale);
        // Detaches the controller from the shape before the references to both go out of scope at
        // the end of the row.
        spController->SetTarget(nullptr);
    }
}

TEST_F(AnimTransformController, PosesComeFromTheLocalTransformAndBlendsFromTheAccumulateFlag)
{
    RefPtr<TestShape> spShape = new TestShape;
    spShape->SetTranslate(Point3(1.0f, 0.0f, 0.0f));
    Matrix3 kTurn;
    QuarterTurnZ().ToRotation(kTurn);
    spShape->SetRotate(kTurn);
    spShape->SetScale(2.0f);
    RefPtr<NiTransformController> spController = new NiTransformController;
    spController->SetTarget(spShape);
    EXPECT_TRUE(spController->AffectsTransform());
    EXPECT_TRUE(spController->AcceptsTarget(spShape));

    RefPtr<NiInterpolator> spPose = spController->CreatePoseInterpolator(0);
    NiTransformInterpolator* pkPose = DynamicCast<NiTransformInterpolator>(spPose.Get());
    ASSERT_TRUE(pkPose);
    EXPECT_EQ(pkPose->GetPoseTransform().m_kTranslate, Point3(1.0f, 0.0f, 0.0f));
    // A quaternion and its negative describe the same rotation, so the one recovered from the
    // matrix may have either sign; only the size of z is checked.
    EXPECT_NEAR(std::fabs(pkPose->GetPoseTransform().m_kRotate.m_fZ), HALF_SQRT2, 1e-6);
    EXPECT_EQ(pkPose->GetPoseTransform().m_fScale, 2.0f);

    // Synchronising a keyed interpolator poses every part and drops every channel.
    RefPtr<NiTransformData> spData = new NiTransformData;
    spData->ReplacePosKeys(PosKeys({{0.0f, Point3()}, {1.0f, Point3(1.0f, 1.0f, 1.0f)}}), 2, KEYKIND_LINEAR);
    spData->ReplaceScaleKeys(FloatKeys(KEYKIND_LINEAR, {{0.0f, 1.0f}, {1.0f, 3.0f}}), 2, KEYKIND_LINEAR);
    RefPtr<NiTransformInterpolator> spKeyed = new NiTransformInterpolator(spData);
    // The scale differs from the 2 of the earlier pose and from the keys' range of 1 to 3, so a
    // result of 5 can only come from the shape's current transform.
    spShape->SetScale(5.0f);
    spController->SynchronizePoseInterpolator(spKeyed, 0);
    EXPECT_EQ(spKeyed->GetPoseTransform().m_fScale, 5.0f);
    // The channels are emptied in the very data object handed to the interpolator, so anyone else
    // who shares that data loses the keys too.
    EXPECT_EQ(spData->GetPosChannel().GetNumKeys(), 0u);
    EXPECT_EQ(spData->GetScaleChannel().GetNumKeys(), 0u);
    EXPECT_EQ(spData->GetScaleChannel().GetKind(), 0u);

    // The two calls differ only in the third argument, the accumulate flag, and it decides which
    // blend class is made.
    RefPtr<NiBlendInterpolator> spPlain = spController->CreateBlendInterpolator(0, true, false, 0.0f, 2);
    RefPtr<NiBlendInterpolator> spAccum = spController->CreateBlendInterpolator(0, true, true, 0.0f, 2);
    EXPECT_TRUE(IsExactClass(spPlain, &NiBlendTransformInterpolator::ms_Type));
    EXPECT_TRUE(IsExactClass(spAccum, &NiBlendAccumTransformInterpolator::ms_Type));
    EXPECT_TRUE(spController->InterpolatorIsCorrectType(spAccum, 0));
    RefPtr<NiFloatInterpolator> spFloat = new NiFloatInterpolator;
    // The type check accepts the accumulating transform blend above but refuses an interpolator of
    // floats.
    EXPECT_FALSE(spController->InterpolatorIsCorrectType(spFloat, 0));
    spController->SetTarget(nullptr);
}

namespace
{
// A root (held by the caller) with three bones; the controller on the root
// has four slots, the first three filled.
struct Character
{
    NiNodePtr m_spRoot;
    NiNode* m_apkBones[3] = {};
    RefPtr<NiMultiTargetTransformController> m_spController;

    Character()
    {
        m_spRoot = NamedNode("Root");
        m_spController = new NiMultiTargetTransformController(4);
        m_spController->SetTarget(m_spRoot);
        m_spController->SetManagerControlled(true);
        const char* apcNames[3] = {"Bone1", "Bone2", "Bone3"};
        for (int i = 0; i < 3; i++)
        {
            m_apkBones[i] = NamedNode(apcNames[i]);
            m_apkBones[i]->SetSelectiveUpdate(true);
            m_spRoot->AttachChild(m_apkBones[i]);
            // Slots are handed out in order, so bone i sits in slot i. Other tests rely on that,
            // and on slot 3 staying free.
            EXPECT_EQ(m_spController->AddInterpolatorTarget(m_apkBones[i]), (uint16_t)i);
        }
    }
    // Bone i's slot plays a pose that moves it to (i + 1, 0, 0).
    void Pose()
    {
        for (int i = 0; i < 3; i++)
        {
            // This returns the blend the slot already owns, not a new one, so an entry added to it
            // is played by the next Update. Calling Pose twice would add a second entry to each
            // slot.
            NiBlendInterpolator* pkBlend = m_spController->CreateBlendInterpolator((uint16_t)i, true, false, 0.0f, 2);
            NiQuatTransform kPose(Point3((float)(i + 1), 0.0f, 0.0f), INVALID_QUATERNION, INVALID_FLOAT);
            pkBlend->AddInterpolator(new NiTransformInterpolator(kPose), 1.0f, 0, 1.0f);
        }
    }
};
} // namespace

TEST_F(AnimTransformController, AMultiTargetControllerMovesOnlySelectivelyUpdatedTargets)
{
    Character k;
    k.Pose();
    // The bone still has an entry in its blend; only the cleared flag keeps it at the origin while
    // its neighbours move to x = 1 and x = 3.
    k.m_apkBones[1]->SetSelectiveUpdate(false);
    k.m_spController->Update(0.25f);
    EXPECT_EQ(k.m_apkBones[0]->GetTranslate(), Point3(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(k.m_apkBones[1]->GetTranslate(), Point3());
    EXPECT_EQ(k.m_apkBones[2]->GetTranslate(), Point3(3.0f, 0.0f, 0.0f));
    // Differs from the single-target controller, which answers true to the same question.
    EXPECT_FALSE(k.m_spController->AffectsTransform());
}

namespace
{
// Twelve slots with zero to three entries of every kind, the same for the same
// seed; bone 5 is not selectively updated and slot 11 has no target.
struct Rig
{
    NiNodePtr m_spRoot = new NiNode;
    RefPtr<NiMultiTargetTransformController> m_spController = new NiMultiTargetTransformController(12);

    explicit Rig(uint32_t uiSeed)
    {
        m_spController->SetTarget(m_spRoot);
        TestSequence r{uiSeed};
        // Eleven bones for twelve slots: the last slot gets a blend but no target, so the update
        // has to step over it.
        for (uint16_t i = 0; i < 11; i++)
        {
            NiNode* pkBone = new NiNode;
            pkBone->SetSelectiveUpdate(i != 5);
            // Start values other than the defaults make it visible whether a bone was written or
            // left alone.
            pkBone->SetTranslate(Point3(9, 9, 9));
            pkBone->SetScale(0.5f);
            m_spRoot->AttachChild(pkBone);
            m_spController->AddInterpolatorTarget(pkBone);
        }
        for (uint16_t i = 0; i < 12; i++)
        {
            NiBlendInterpolator* pkBlend = m_spController->CreateBlendInterpolator(i, false, false, 0.0f, 2);
            // Slot i gets i % 4 entries, so slots 0, 4 and 8 have none. The kinds rotate with the
            // slot: slot 7 has three entries, of kinds 3, 0 and 1.
            for (uint32_t e = 0; e < i % 4u; e++)
            {
                const uint32_t uiKind = (i + e) % 4u;
                pkBlend->AddInterpolator(TransformEntry(uiKind, r.Next()), r.Range(0.2f, 2), 0, 1);
            }
        }
    }
};
} // namespace

TEST_F(AnimTransformController, MultiTargetUpdatesGiveTheBitsOfTheSlotBySlotBlend)
{
    // The same seed gives both rigs the same entries, but each has its own blends and bones. One
    // is driven by the controller and the other by the loop below, so neither run disturbs the
    // state of the other.
    Rig kRig(11), kTwin(11);
    // The times include a repeat (0.5 twice) and a step back (2.5 to 0.75), so results kept from
    // an earlier update would show if they were reused wrongly.
    for (float fTime : {0.0f, 0.5f, 0.5f, 1.25f, 2.5f, 0.75f})
    {
        kRig.m_spController->Update(fTime);
        for (uint16_t i = 0; i < 12; i++)
        {
            NiAVObject* pkTarget = kTwin.m_spController->GetInterpolatorTarget(i);
            // The twin has to skip the same slots as the controller: slot 11 without a target and
            // bone 5 without selective updates.
            if (!pkTarget || !pkTarget->GetSelectiveUpdate())
                continue;
            NiQuatTransform v;
            NiBlendInterpolator* pkBlend = static_cast<NiBlendInterpolator*>(kTwin.m_spController->GetInterpolator(i));
            // A slot whose blend gives no value leaves its target as it was, with the transform
            // from the previous time.
            if (!SlotBySlotTransformBlend(*pkBlend, fTime, v))
                continue;
            // Parts are written one by one under the same rules as for a single target: an invalid
            // part keeps its old value and the scale loses its sign.
            if (v.IsTranslateValid())
                pkTarget->SetTranslate(v.m_kTranslate);
            if (v.IsRotateValid())
            {
                Matrix3 kRotate;
                v.m_kRotate.ToRotation(kRotate);
                pkTarget->SetRotate(kRotate);
            }
            if (v.IsScaleValid())
                pkTarget->SetScale(std::fabs(v.m_fScale));
        }
        for (uint16_t i = 0; i < 11; i++)
        {
            const Transform& kA = kRig.m_spController->GetInterpolatorTarget(i)->GetLocalTransform();
            const Transform& kB = kTwin.m_spController->GetInterpolatorTarget(i)->GetLocalTransform();
            // The bytes are compared and not the values, so even a last-bit rounding difference or
            // 0 against -0 fails. Transforms carry over from one time to the next, so an early
            // difference may be reported again later.
            EXPECT_EQ(std::memcmp(&kA, &kB, sizeof(Transform)), 0) << "time " << fTime << ", bone " << i;
        }
    }
    // Bone 5 kept its own transform; the others moved.
    EXPECT_EQ(kRig.m_spController->GetInterpolatorTarget(5)->GetTranslate(), Point3(9, 9, 9));
    // Bone 2 has two entries to play (2 % 4), unlike bones 0, 4 and 8, whose slots are empty.
    EXPECT_NE(kRig.m_spController->GetInterpolatorTarget(2)->GetTranslate(), Point3(9, 9, 9));
}

TEST_F(AnimTransformController, AMultiTargetControllerFindsItsSlotsByExactName)
{
    Character k;
    NiMultiTargetTransformController& c = *k.m_spController;
    // The count includes the free slot, so it is 4 with three targets. A free slot has no name to
    // give, and its ID is null.
    EXPECT_EQ(c.GetInterpolatorCount(), 4u);
    EXPECT_EQ(c.GetInterpolatorIndex("Bone2"), 1u);
    EXPECT_EQ(c.GetInterpolatorIndex("bone2"), NiInterpController::INVALID_INDEX);
    EXPECT_EQ(c.GetInterpolatorIndex(nullptr), NiInterpController::INVALID_INDEX);
    EXPECT_STREQ(c.GetInterpolatorID(2), "Bone3");
    EXPECT_EQ(c.GetInterpolatorID(3), nullptr);
    // The slots' blends are its own and cannot be replaced.
    NiInterpolator* pkSlot = c.GetInterpolator(0);
    // All the arguments are ignored once the slot has its blend: accumulation is asked for here,
    // yet the class check below still finds the plain transform blend.
    EXPECT_EQ(c.CreateBlendInterpolator(0, false, true, 0.5f, 7), pkSlot);
    RefPtr<NiTransformInterpolator> spOther = new NiTransformInterpolator;
    // The call is accepted without effect, and spOther stays with the test.
    c.SetInterpolator(spOther, 0);
    EXPECT_EQ(c.GetInterpolator(0), pkSlot);
    EXPECT_TRUE(IsExactClass(pkSlot, &NiBlendTransformInterpolator::ms_Type));
    // One free slot, then none.
    RefPtr<NiNode> spExtra = NamedNode("Extra");
    EXPECT_EQ(c.AddInterpolatorTarget(spExtra), 3u);
    EXPECT_EQ(c.AddInterpolatorTarget(spExtra), NiInterpController::INVALID_INDEX);
    // Blends without keys: the range is 0 to 0.
    c.ResetTimeExtrema();
    EXPECT_EQ(c.GetBeginKeyTime(), 0.0f);
    EXPECT_EQ(c.GetEndKeyTime(), 0.0f);
    // A pose interpolator holds the slot target's local transform.
    k.m_apkBones[1]->SetTranslate(Point3(0.0f, 7.0f, 0.0f));
    // The bone was moved after the controller was built, so the pose must be read from the target
    // at the time of this call.
    RefPtr<NiInterpolator> spPose = c.CreatePoseInterpolator(1);
    EXPECT_EQ(static_cast<NiTransformInterpolator*>(spPose.Get())->GetPoseTransform().m_kTranslate,
              Point3(0.0f, 7.0f, 0.0f));
}

TEST_F(AnimTransformController, AMultiTargetControllerSavesItsTargetsAndClonesOntoTheCopies)
{
    Character k;
    // Gives each of the three filled slots one entry, so that saving, which drops entries, can be
    // told apart from cloning, which keeps them.
    k.Pose();
    NiSceneStream kStream;
    kStream.InsertTopObject(k.m_spRoot);
    const std::vector<uint8_t> kSaved = SaveBytes(kStream);
    NiSceneStream kReload;
    ASSERT_TRUE(kReload.LoadFromMemory(kSaved.data(), kSaved.size())) << kReload.GetErrorText();
    NiNode* pkRoot = DynamicCast<NiNode>(kReload.GetObjectAt(0));
    ASSERT_TRUE(pkRoot);
    // The trees compare equal although the original's blends hold entries and the loaded ones hold
    // none, so entries do not count in the comparison.
    EXPECT_TRUE(pkRoot->IsEqual(k.m_spRoot));
    NiMultiTargetTransformController* pkLoaded = DynamicCast<NiMultiTargetTransformController>(pkRoot->GetControllers());
    ASSERT_TRUE(pkLoaded);
    // The target must be the bone of the loaded tree, found again through the file's links, and
    // the free slot must stay free.
    EXPECT_EQ(pkLoaded->GetInterpolatorTarget(1), pkRoot->GetObjectByName("Bone2"));
    EXPECT_EQ(pkLoaded->GetInterpolatorTarget(3), nullptr);
    // The blends are not stored: a loaded controller's are fresh.
    EXPECT_EQ(static_cast<NiBlendInterpolator*>(pkLoaded->GetInterpolator(0))->GetInterpCount(), 0u);

    const CloneNameMode eMode = CloneNameCopyMode;
    // The mode is global. Exact names are needed so that "Bone1" can be looked up in the copy, and
    // the old mode is put back straight after cloning so that other tests do not inherit this one.
    CloneNameCopyMode = NAME_COPY_EXACT;
    NiNodePtr spCopy = static_cast<NiNode*>(k.m_spRoot->Clone());
    CloneNameCopyMode = eMode;
    NiMultiTargetTransformController* pkClone = DynamicCast<NiMultiTargetTransformController>(spCopy->GetControllers());
    ASSERT_TRUE(pkClone);
    EXPECT_EQ(pkClone->GetInterpolatorTarget(0), spCopy->GetObjectByName("Bone1"));
    EXPECT_NE(pkClone->GetInterpolatorTarget(0), k.m_apkBones[0]);
    // The clone takes over the slot's entry, which is what lets it play the pose below without
    // another call to Pose.
    EXPECT_EQ(static_cast<NiBlendInterpolator*>(pkClone->GetInterpolator(0))->GetInterpCount(), 1u);
    EXPECT_TRUE(pkClone->IsEqual(k.m_spController));
    // The clone moves the copies, and the targets then compare unequal.
    pkClone->Update(0.0f);
    EXPECT_EQ(pkClone->GetInterpolatorTarget(2)->GetTranslate(), Point3(3.0f, 0.0f, 0.0f));
    EXPECT_EQ(k.m_apkBones[2]->GetTranslate(), Point3());
    EXPECT_FALSE(pkClone->IsEqual(k.m_spController));
}

TEST_F(AnimTransformController, EverySlotBlendStartsACacheLineWhateverTheHeap)
{
    // The blends are over-aligned objects in one block: under the runtime
    // heap and under the pool allocator, as made and as cloned.
    for (bool bPool : {false, true})
    {
        SCOPED_TRACE(bPool ? "pool allocator" : "runtime heap");
        // The allocator is global, so it is saved here and must be restored before the test ends.
        // The checks in between use EXPECT, which carries on after a failure; an ASSERT would
        // return with the pool still installed.
        CQAllocator* pkSaved = g_Allocator;
        CQPoolAllocator* pkPool = bPool ? new CQPoolAllocator : nullptr;
        g_Allocator = pkPool;
        for (uint16_t usCount : {1, 3, 40, 200})
        {
            SCOPED_TRACE(usCount);
            // The controller, its clone and the clone context all end with this loop body, so
            // their memory goes back to the allocator it came from before that one is replaced and
            // the pool deleted.
            RefPtr<NiMultiTargetTransformController> spController = new NiMultiTargetTransformController(usCount);
            NiCloneContext kContext;
            RefPtr<NiMultiTargetTransformController> spClone =
                static_cast<NiMultiTargetTransformController*>(spController->CreateClone(kContext));
            for (const NiMultiTargetTransformController* pkController : {spController.Get(), spClone.Get()})
            {
                EXPECT_EQ(pkController->GetInterpolatorCount(), usCount);
                // The address of each blend must be a multiple of 64. Checking every slot, and not
                // just the first, also covers the distance between neighbours in the block.
                for (uint16_t i = 0; i < pkController->GetInterpolatorCount(); i++)
                    EXPECT_EQ(reinterpret_cast<uintptr_t>(pkController->GetInterpolator(i)) % 64u, 0u) << i;
            }
        }
        g_Allocator = pkSaved;
        delete pkPool;
    }
}

TEST_F(AnimTransformController, AnOldKeyframeControllerGetsAnInterpolatorOnItsKeyframeData)
{
    // Node (0) with a keyframe controller (1) on keyframe data (2): position
    // keys from (0, 0, 0) at 0 to (2, 4, 6) at 1, no rotation or scale keys.
    const uint32_t v = V10_0_1_0;
    NiSceneWriter kNode(v);
    AVPart kAV;
    kAV.m_pcName = "node";
    // Links between records are indices into the list given to SceneFile: the node names record 1
    // as its controller, and the controller names record 2 as its data. Reordering that list would
    // break both.
    kAV.m_iController = 1;
    WriteNodePart(kNode, kAV, {});
    NiSceneWriter kController(v);
    WriteControllerPart(kController, -1, 0x0C, 0);
    kController.U32(2);
    NiSceneWriter kData(v);
    // The counts come in the order rotation, position, scale. A count of 0 stands alone, while the
    // position count is followed by the key kind and then by the keys, each a time and three
    // coordinates.
    kData.U32(0);
    kData.U32(2);
    kData.U32(KEYKIND_LINEAR);
    for (float t : {0.0f, 1.0f})
    {
        kData.F32(t);
        kData.F32(2.0f * t);
        kData.F32(4.0f * t);
        kData.F32(6.0f * t);
    }
    kData.U32(0);
    const std::vector<uint8_t> kFile = SceneFile(
        v, {RawRecord("NiNode", kNode), RawRecord("NiKeyframeController", kController), RawRecord("NiKeyframeData", kData)});
    NiSceneStream kStream;
    ASSERT_TRUE(kStream.LoadFromMemory(kFile.data(), kFile.size())) << kStream.GetErrorText();
    NiNode* pkNode = DynamicCast<NiNode>(kStream.GetObjectAt(0));
    ASSERT_TRUE(pkNode);
    NiTransformController* pkController = DynamicCast<NiTransformController>(pkNode->GetControllers());
    ASSERT_TRUE(pkController);
    // The old record must turn into the plain transform controller, with the keyframe data moved
    // behind an interpolator, as the next lines check.
    EXPECT_TRUE(IsExactClass(pkController, &NiTransformController::ms_Type));
    NiTransformInterpolator* pkInterp = DynamicCast<NiTransformInterpolator>(pkController->GetInterpolator());
    ASSERT_TRUE(pkInterp);
    EXPECT_EQ(pkInterp->GetKeyData()->GetPosChannel().GetNumKeys(), 2u);
    // A quarter of the way from (0, 0, 0) to (2, 4, 6) is (0.5, 1, 1.5).
    pkController->Update(0.25f);
    EXPECT_FLOAT_EQ(pkNode->GetTranslate().x, 0.5f);
    EXPECT_FLOAT_EQ(pkNode->GetTranslate().z, 1.5f);
}

TEST_F(AnimTransformController, AControllerThatMovesItsOwnNodeComparesWithoutEndlessRecursion)
{
    Character k;
    // The root takes the free fourth slot, which closes a loop: the node leads to its controller,
    // and the controller leads back to the node as a target. A comparison that followed both links
    // blindly would not end.
    k.m_spController->AddInterpolatorTarget(k.m_spRoot);
    NiSceneStream kStream;
    kStream.InsertTopObject(k.m_spRoot);
    const std::vector<uint8_t> kSaved = SaveBytes(kStream);
    NiSceneStream kReload;
    ASSERT_TRUE(kReload.LoadFromMemory(kSaved.data(), kSaved.size()));
    EXPECT_TRUE(kReload.GetObjectAt(0)->IsEqual(k.m_spRoot));
    // Breaking the loop must not mean giving up on the comparison: a renamed bone further down
    // still has to make the trees unequal.
    k.m_apkBones[0]->SetName("Other");
    EXPECT_FALSE(kReload.GetObjectAt(0)->IsEqual(k.m_spRoot));
}
