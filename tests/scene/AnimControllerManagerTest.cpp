/*
 * Tests how a controller manager owns, binds, blends, clones, saves and releases keyframe
 * sequences. Each test builds a small bone tree, puts a manager on its root and adds clips whose
 * items hold a named bone at a constant x. Adding a clip binds its items to blend slots, mostly in
 * one multi-target controller that follows the manager on the root. Activated clips then advance
 * as the root or the manager is updated, and the bone's x shows the share each clip had. A clip
 * has to be added before it is activated, since binding happens on the add.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "engine/scene/NiDefaultAVObjectPalette.h"
#include "engine/scene/animation/NiBlendAccumTransformInterpolator.h"
#include "tests/scene/AnimSequenceTestSupport.h"

namespace
{
// Adds nothing to AnimLibraryTest and serves to group these tests under their own suite name.
class AnimControllerManager : public AnimLibraryTest
{
};

// Reads the local translation, so the result is what the blend wrote to the bone, free of parent
// motion.
float BoneX(const TestActor& kActor, uint32_t i)
{
    return kActor.Bone(i)->GetTranslate().x;
}
} // namespace

TEST_F(AnimControllerManager, RemovedSlotsAreReusedAndTheLastNameWins)
{
    TestActor kActor;
    NiControllerManager* pkManager = kActor.MakeManager();
    // The clips have no items, so this test is about slots, names and ownership alone and needs no
    // bone binding.
    RefPtr<NiControllerSequence> aspClips[3] = {ConstantClip("walk", {}), ConstantClip("run", {}),
                                                ConstantClip("idle", {})};
    for (NiControllerSequence* pkClip : aspClips)
        ASSERT_TRUE(pkManager->AddSequence(pkClip));
    EXPECT_EQ(aspClips[0]->GetOwner(), pkManager);
    EXPECT_STREQ(aspClips[0]->GetAccumRootName(), "Root");
    // A sequence that has an owner is refused.
    EXPECT_FALSE(pkManager->AddSequence(aspClips[1]));

    // Removal leaves a null hole at index 1 and does not move "idle" down. Removing the same clip
    // again returns null, since the manager no longer holds it.
    RefPtr<NiControllerSequence> spRemoved = pkManager->RemoveSequence(aspClips[1]);
    EXPECT_EQ(spRemoved.Get(), aspClips[1].Get());
    EXPECT_EQ(spRemoved->GetOwner(), nullptr);
    EXPECT_EQ(pkManager->GetSequenceAt(1), nullptr);
    EXPECT_EQ(pkManager->GetSequenceByName("run"), nullptr);
    EXPECT_EQ(pkManager->RemoveSequence(aspClips[1]).Get(), nullptr);

    // The first "walk" is still in slot 0 when this one arrives. The newcomer fills the hole at 1,
    // so the array stays at three entries, and the name now leads to it although the older clip
    // comes first in the array.
    RefPtr<NiControllerSequence> spJump = ConstantClip("walk", {});
    ASSERT_TRUE(pkManager->AddSequence(spJump));
    EXPECT_EQ(pkManager->GetSequenceAt(1), spJump.Get());
    EXPECT_EQ(pkManager->GetSequenceArraySize(), 3u);
    EXPECT_EQ(pkManager->GetSequenceByName("walk"), spJump.Get());
    EXPECT_EQ(pkManager->GetSequenceByName("idle"), aspClips[2].Get());
}

TEST_F(AnimControllerManager, OnlyAnActiveManagerUpdatesItsSequences)
{
    TestActor kActor;
    NiControllerManager* pkManager = kActor.MakeManager();
    RefPtr<NiControllerSequence> spClip = ConstantClip("walk", {{"Bone0", 1.0f}});
    ASSERT_TRUE(pkManager->AddSequence(spClip));
    spClip->Activate(nullptr, 0, true, 1.0f, 0.0f);
    // Both updates pass the same time, 1.0, so the active flag is the one thing that differs.
    // TIME_NOT_SET shows that the clip was not reached while the manager was inactive. The later
    // value is 0 and not 1, because the clip's time starts with the first update it receives.
    pkManager->SetActive(false);
    pkManager->Update(1.0f);
    EXPECT_EQ(spClip->GetLastTime(), NiControllerSequence::TIME_NOT_SET);
    pkManager->SetActive(true);
    pkManager->Update(1.0f);
    EXPECT_EQ(spClip->GetLastTime(), 0.0f);
}

TEST_F(AnimControllerManager, BonesAreRoutedThroughOneControllerOnTheRoot)
{
    TestActor kActor(3);
    // The test keeps no reference of its own. Once AddSequence has emptied the bone's controller
    // list this pointer may dangle, so nothing below uses it.
    NiTransformController* pkOwn = new NiTransformController;
    pkOwn->SetTarget(kActor.Bone(0));
    NiControllerManager* pkManager = kActor.MakeManager();
    // The four items cover a plain bone, a bone named twice and a name that is not in the tree.
    // Bone2 is left out on purpose, so that its slot is still free for the second clip.
    RefPtr<NiControllerSequence> spWalk =
        ConstantClip("walk", {{"Bone0", 1.0f}, {"Bone1", 10.0f}, {"Bone0", 5.0f}, {"Missing", 7.0f}});
    ASSERT_TRUE(pkManager->AddSequence(spWalk));

    // The new controller sits right after the manager; the bone's own one is gone.
    NiMultiTargetTransformController* pkMulti = DynamicCast<NiMultiTargetTransformController>(pkManager->GetNext());
    ASSERT_TRUE(pkMulti);
    EXPECT_EQ(kActor.m_spRoot->GetControllers(), pkManager);
    EXPECT_TRUE(pkMulti->GetManagerControlled());
    EXPECT_EQ(pkMulti->GetTarget(), kActor.m_spRoot.Get());
    // Four slots exist although two are bound so far. The spare room lets a later clip bind
    // another bone without replacing the controller.
    EXPECT_EQ(pkMulti->GetInterpolatorCount(), 4u);
    EXPECT_EQ(kActor.Bone(0)->GetControllers(), nullptr);
    EXPECT_EQ(pkMulti->GetInterpolatorTarget(0), kActor.Bone(0));
    EXPECT_EQ(pkMulti->GetInterpolatorTarget(1), kActor.Bone(1));
    EXPECT_EQ(pkMulti->GetInterpolatorTarget(2), nullptr);
    // Two items of one bone share its slot; the missing bone stays unbound.
    uint32_t uiBound = 0;
    for (uint32_t i = 0; i < spWalk->GetArraySize(); i++)
    {
        const NiControllerSequence::InterpItem& kItem = spWalk->GetItem(i);
        if (!kItem.m_pkBlender)
            continue;
        uiBound++;
        EXPECT_TRUE(kItem.m_pkBlender->GetManagerControlled());
        EXPECT_EQ(kItem.m_spController.Get(), pkMulti);
    }
    // Bone0 twice and Bone1 once make 3 bound items out of 4. The unbound item has a null blender,
    // which compares as address 0, so the order check below needs it at the front. Equal
    // neighbours are allowed because the two Bone0 items share one blend.
    EXPECT_EQ(uiBound, 3u);
    // Items walk the blends in memory order.
    for (uint32_t i = 1; i < spWalk->GetArraySize(); i++)
        EXPECT_LE((uintptr_t)spWalk->GetItem(i - 1).m_pkBlender, (uintptr_t)spWalk->GetItem(i).m_pkBlender);

    // A second clip reuses the controller and its slots.
    RefPtr<NiControllerSequence> spRun = ConstantClip("run", {{"Bone1", 3.0f}, {"Bone2", 4.0f}});
    ASSERT_TRUE(pkManager->AddSequence(spRun));
    EXPECT_EQ(pkManager->GetNext(), pkMulti);
    EXPECT_EQ(pkMulti->GetInterpolatorTarget(2), kActor.Bone(2));

    // "walk" is bound but not activated, so its items carry no weight. Bone0, which "run" does not
    // name, therefore stays at 0.
    spRun->Activate(nullptr, 0, true, 1.0f, 0.0f);
    kActor.m_spRoot->Update(0.0f);
    EXPECT_EQ(BoneX(kActor, 1), 3.0f);
    EXPECT_EQ(BoneX(kActor, 2), 4.0f);
    EXPECT_EQ(BoneX(kActor, 0), 0.0f);
}

// Cross-fading over 1 s from clip A (bone at 1) to clip B (bone at 3): the
// eases are (end - t) / 1 and (t - start) / 1 at equal weight and priority,
// so the bone stands at 1 x (1 - f) + 3 x f.
TEST_F(AnimControllerManager, ACrossFadeMovesTheBoneByTheEaseShares)
{
    TestActor kActor;
    NiControllerManager* pkManager = kActor.MakeManager();
    RefPtr<NiControllerSequence> spA = ConstantClip("a", {{"Bone0", 1.0f}});
    RefPtr<NiControllerSequence> spB = ConstantClip("b", {{"Bone0", 3.0f}});
    ASSERT_TRUE(pkManager->AddSequence(spA));
    ASSERT_TRUE(pkManager->AddSequence(spB));
    // A starts at full weight with no ease, so the first update already puts the bone exactly at
    // 1.
    spA->Activate(nullptr, 0, true, 1.0f, 0.0f);
    kActor.m_spRoot->Update(0.0f);
    EXPECT_EQ(BoneX(kActor, 0), 1.0f);
    ASSERT_TRUE(spA->CrossFade(spB, 1.0f, 1.0f));
    // The end point f = 1 is left out because the states change there; it is checked exactly after
    // the loop.
    for (float f : {0.0f, 0.25f, 0.5f, 0.75f})
    {
        SCOPED_TRACE(f);
        // The ease starts with the first update after CrossFade, at 1.0, not with the earlier
        // update at 0.0. For f = 0.25 the shares are 0.75 and 0.25, which gives 0.75 + 0.75 = 1.5.
        kActor.m_spRoot->Update(1.0f + f);
        EXPECT_NEAR(BoneX(kActor, 0), 1.0f * (1.0f - f) + 3.0f * f, 1e-5f);
    }
    // One second after the ease began, A has dropped out and B is the sole contributor, so the
    // result can be compared without a tolerance.
    kActor.m_spRoot->Update(2.0f);
    EXPECT_EQ(spA->GetState(), NiControllerSequence::INACTIVE);
    EXPECT_EQ(spB->GetState(), NiControllerSequence::ANIMATING);
    EXPECT_EQ(BoneX(kActor, 0), 3.0f);
}

// A blend holds both clips still while the weights cross, then the
// destination plays on from its key.
TEST_F(AnimControllerManager, ABlendHoldsBothClipsAndStartsTheDestinationAtItsKey)
{
    TestActor kActor;
    NiControllerManager* pkManager = kActor.MakeManager();
    // Both clips last 4 s, so no time used below reaches an end and looping or clamping cannot
    // disturb the key times.
    RefPtr<NiControllerSequence> spA = ConstantClip("a", {{"Bone0", 1.0f}}, 4.0f);
    RefPtr<NiControllerSequence> spB = ConstantClip("b", {{"Bone0", 3.0f}}, 4.0f);
    // "land" lies at 1.5 and not at 0, so a destination that wrongly began at its start would show
    // in the held time.
    spB->SetTextKeys(TextKeys({{0.0f, "start"}, {1.5f, "land"}, {4.0f, "end"}}));
    ASSERT_TRUE(pkManager->AddSequence(spA));
    ASSERT_TRUE(pkManager->AddSequence(spB));
    spA->Activate(nullptr, 0, true, 1.0f, 0.0f);
    kActor.m_spRoot->Update(0.0f);
    kActor.m_spRoot->Update(0.75f);
    ASSERT_EQ(spA->GetLastKeyTime(), 0.75f);

    ASSERT_TRUE(spA->BlendFrom("land", spB, 0.5f, 1.0f, 1.0f));
    EXPECT_EQ(spA->GetHeldTime(), 0.75f);
    EXPECT_EQ(spB->GetHeldTime(), 1.5f);
    // This update starts the 0.5 s ease, so the one at 1.25 is halfway: 1 x 0.5 + 3 x 0.5 = 2.
    // Root time has moved on by 0.5 s since 0.75, yet both key times must stay where they were
    // held.
    kActor.m_spRoot->Update(1.0f);
    kActor.m_spRoot->Update(1.25f);
    EXPECT_EQ(spA->GetLastKeyTime(), 0.75f);
    EXPECT_EQ(spB->GetLastKeyTime(), 1.5f);
    EXPECT_NEAR(BoneX(kActor, 0), 2.0f, 1e-5f);
    // Once the ease ends the destination runs on from "land".
    kActor.m_spRoot->Update(1.5f);
    EXPECT_EQ(spA->GetState(), NiControllerSequence::INACTIVE);
    EXPECT_EQ(spB->GetState(), NiControllerSequence::ANIMATING);
    // The key time counts from the end of the ease at 1.5: the key 1.5 plus 0.25 elapsed gives
    // 1.75. That it equals the root's time is a coincidence of the numbers. The held time is
    // cleared once the clip runs again.
    kActor.m_spRoot->Update(1.75f);
    EXPECT_EQ(spB->GetLastKeyTime(), 1.75f);
    EXPECT_EQ(spB->GetHeldTime(), NiControllerSequence::TIME_NOT_SET);
}

// A morph keeps two clips of different length in step by mapping time between text keys of the
// same name. The keys lie 0.5 s apart in "walk" and 1 s apart in "run", so a time in "walk" maps
// to twice that time in "run".
TEST_F(AnimControllerManager, AMorphAlignsTheDestinationThroughTheMorphKeys)
{
    TestActor kActor;
    NiControllerManager* pkManager = kActor.MakeManager();
    RefPtr<NiControllerSequence> spWalk = ConstantClip("walk", {{"Bone0", 1.0f}}, 1.0f);
    RefPtr<NiControllerSequence> spRun = ConstantClip("run", {{"Bone0", 3.0f}}, 2.0f);
    spWalk->SetTextKeys(TextKeys({{0.0f, "morph:left"}, {0.5f, "morph:right"}}));
    spRun->SetTextKeys(TextKeys({{0.0f, "morph:left"}, {1.0f, "morph:right"}}));
    ASSERT_TRUE(pkManager->AddSequence(spWalk));
    ASSERT_TRUE(pkManager->AddSequence(spRun));
    spWalk->Activate(nullptr, 0, true, 1.0f, 0.0f);
    kActor.m_spRoot->Update(0.0f);
    kActor.m_spRoot->Update(0.25f);
    // StartMorph only marks the two clips. The switch to easing, and with it the alignment, is
    // made by the next update, which is why the states are checked before and after it.
    ASSERT_TRUE(spWalk->StartMorph(spRun, 1.0f, 1.0f, 1.0f));
    EXPECT_EQ(spWalk->GetState(), NiControllerSequence::MORPHSOURCE);
    EXPECT_EQ(spRun->GetState(), NiControllerSequence::MORPHDEST);
    // Walk's key 0.25 lies halfway between its morph keys: run starts at 0.5.
    kActor.m_spRoot->Update(0.25f);
    EXPECT_EQ(spWalk->GetState(), NiControllerSequence::EASINGOUT);
    EXPECT_EQ(spRun->GetState(), NiControllerSequence::EASINGIN);
    // 0.25 s later "run" stands at 0.5 + 0.25 = 0.75, three quarters of the way between its keys.
    // Three quarters of walk's 0.5 s segment is 0.375; had "walk" run at its own pace it would
    // stand at 0.5.
    kActor.m_spRoot->Update(0.5f);
    EXPECT_EQ(spRun->GetLastKeyTime(), 0.75f);
    // Walk follows run's time back through the morph keys.
    EXPECT_EQ(spWalk->GetLastKeyTime(), 0.375f);
}

// Items are sorted by the address of their blends, so memory layout must not leak into the
// results. The same scene is played twice with the clips allocated in opposite order, and the bone
// values must match bit for bit.
TEST_F(AnimControllerManager, TwoAllocationOrdersGiveIdenticalValues)
{
    auto Play = [](bool bReversed) {
        TestActor kActor(3);
        NiControllerManager* pkManager = kActor.MakeManager();
        // The padding nodes stay alive until Play returns, so a clip cannot land in memory that
        // one of them has freed.
        std::vector<RefPtr<NiObject>> kPadding;
        RefPtr<NiControllerSequence> aspClips[2];
        for (int i = 0; i < 2; i++)
        {
            // With bReversed set, i = 0 gives k = 1 and "b" is allocated first. The clips still go
            // into the array by k and are added in array order, so only the allocation differs
            // between the runs.
            const int k = bReversed ? 1 - i : i;
            kPadding.push_back(new NiNode);
            aspClips[k] = k == 0 ? ConstantClip("a", {{"Bone0", 1.0f}, {"Bone1", 2.0f}, {"Bone2", 0.3f}})
                                 : ConstantClip("b", {{"Bone2", 5.0f}, {"Bone0", 0.7f}, {"Bone1", 9.0f}});
        }
        for (NiControllerSequence* pkClip : aspClips)
            pkManager->AddSequence(pkClip);
        // 0.6, 0.3 and 0.4 have no exact binary form, so summing in another order could show up in
        // the last bits.
        aspClips[0]->Activate(nullptr, 0, true, 0.6f, 0.0f);
        aspClips[1]->Activate(nullptr, 0, true, 0.3f, 0.4f);
        std::vector<float> kValues;
        for (float t : {0.0f, 0.1f, 0.23f, 0.4f})
        {
            kActor.m_spRoot->Update(t);
            for (uint32_t b = 0; b < 3; b++)
                kValues.push_back(BoneX(kActor, b));
        }
        return kValues;
    };
    const std::vector<float> kFirst = Play(false);
    const std::vector<float> kSecond = Play(true);
    ASSERT_EQ(kFirst.size(), kSecond.size());
    // Four times by three bones give 12 values per run. The bytes are compared because == would
    // accept 0 and -0 as the same.
    for (size_t i = 0; i < kFirst.size(); i++)
        EXPECT_EQ(std::memcmp(&kFirst[i], &kSecond[i], sizeof(float)), 0) << i;
}

TEST_F(AnimControllerManager, ACloneOfTheActorAnimatesOnItsOwn)
{
    TestActor kActor;
    NiControllerManager* pkManager = kActor.MakeManager();
    RefPtr<NiControllerSequence> spA = ConstantClip("a", {{"Bone0", 1.0f}, {"Bone1", 2.0f}});
    RefPtr<NiControllerSequence> spB = ConstantClip("b", {{"Bone0", 3.0f}});
    ASSERT_TRUE(pkManager->AddSequence(spA));
    ASSERT_TRUE(pkManager->AddSequence(spB));
    spA->Activate(nullptr, 0, true, 1.0f, 0.0f);
    kActor.m_spRoot->Update(0.0f);

    // The mode is global. The copy's bones are looked up by their original names below, so names
    // must be copied exactly, and the old mode is put back at once so that later tests do not
    // inherit it.
    const CloneNameMode eMode = CloneNameCopyMode;
    CloneNameCopyMode = NAME_COPY_EXACT;
    RefPtr<NiNode> spCopy = static_cast<NiNode*>(kActor.m_spRoot->Clone());
    CloneNameCopyMode = eMode;
    NiControllerManager* pkCopyManager = DynamicCast<NiControllerManager>(spCopy->GetControllers());
    ASSERT_TRUE(pkCopyManager);
    NiControllerSequence* pkCopyA = pkCopyManager->GetSequenceByName("a");
    NiControllerSequence* pkCopyB = pkCopyManager->GetSequenceByName("b");
    ASSERT_TRUE(pkCopyA && pkCopyB);
    EXPECT_EQ(pkCopyA->GetOwner(), pkCopyManager);
    // The clone takes over the running state: its "a" is already animating without a call to
    // Activate.
    EXPECT_EQ(pkCopyA->GetState(), NiControllerSequence::ANIMATING);
    NiAVObject* pkCopyBone0 = spCopy->GetObjectByName("Bone0");
    NiMultiTargetTransformController* pkCopyMulti =
        DynamicCast<NiMultiTargetTransformController>(pkCopyManager->GetNext());
    ASSERT_TRUE(pkCopyMulti);
    EXPECT_EQ(pkCopyMulti->GetInterpolatorTarget(0), pkCopyBone0);
    // Item order follows memory addresses and may differ between copy and source, so each copied
    // interpolator is compared with every source interpolator and not just with the one at the
    // same index.
    for (uint32_t i = 0; i < pkCopyA->GetArraySize(); i++)
    {
        const NiControllerSequence::InterpItem& kItem = pkCopyA->GetItem(i);
        EXPECT_EQ(kItem.m_spController.Get(), pkCopyMulti);
        for (uint32_t j = 0; j < spA->GetArraySize(); j++)
            EXPECT_NE(kItem.m_spInterpolator.Get(), spA->GetItem(j).m_spInterpolator.Get());
    }

    // The copy cross-fades to b; the source keeps playing a.
    ASSERT_TRUE(pkCopyA->CrossFade(pkCopyB, 1.0f, 1.0f));
    // The update at 1.0 starts the 1 s fade and the one at 3.0 lies past its end at 2.0, so the
    // copied Bone0 belongs wholly to "b". Bone1 has no item in "b" and keeps the 2 that "a" last
    // wrote.
    spCopy->Update(1.0f);
    spCopy->Update(3.0f);
    kActor.m_spRoot->Update(3.0f);
    EXPECT_EQ(pkCopyBone0->GetTranslate().x, 3.0f);
    EXPECT_EQ(spCopy->GetObjectByName("Bone1")->GetTranslate().x, 2.0f);
    // The source bone and the source's "b" must show nothing of the fade, which they would if the
    // two managers shared clips or targets.
    EXPECT_EQ(BoneX(kActor, 0), 1.0f);
    EXPECT_EQ(spB->GetState(), NiControllerSequence::INACTIVE);
}

TEST_F(AnimControllerManager, ThePaletteAnswersFromItsMapOnceAnObjectIsFound)
{
    TestActor kActor;
    NiControllerManager* pkManager = kActor.MakeManager();
    NiDefaultAVObjectPalette* pkPalette = pkManager->GetObjectPalette();
    ASSERT_TRUE(pkPalette);
    EXPECT_EQ(pkPalette->GetScene(), kActor.m_spRoot.Get());
    EXPECT_EQ(pkPalette->GetAVObject("Bone1"), kActor.Bone(1));
    // The first lookup stored the bone under "Bone1", and a rename does not touch that entry.
    // Afterwards the old name is answered from the map and the new one from a search of the scene,
    // so both give the same bone.
    kActor.Bone(1)->SetName("Renamed");
    EXPECT_EQ(pkPalette->GetAVObject("Bone1"), kActor.Bone(1));
    EXPECT_EQ(pkPalette->GetAVObject("Renamed"), kActor.Bone(1));
}

TEST_F(AnimControllerManager, ACumulativeManagerLeavesTheAccumulationRootToItsOwnController)
{
    TestActor kActor(2);
    kActor.Bone(1)->SetName("Accum");
    // The bone starts with its own controller and interpolator. Unlike in the routing test, this
    // controller must survive AddSequence and be taken over by the manager.
    NiTransformController* pkOwn = new NiTransformController;
    pkOwn->SetInterpolator(new NiTransformInterpolator(NiQuatTransform()), 0);
    pkOwn->SetTarget(kActor.Bone(1));
    NiControllerManager* pkManager = kActor.MakeManager();
    // This has to be set before AddSequence, because the choice between the bone's own controller
    // and the shared one is made while the clip is bound.
    pkManager->SetCumulativeAnimations(true);
    RefPtr<NiControllerSequence> spWalk = ConstantClip("walk", {{"Accum", 1.0f}, {"Bone0", 2.0f}});
    spWalk->SetAccumRootName("Accum");
    ASSERT_TRUE(pkManager->AddSequence(spWalk));
    EXPECT_EQ(spWalk->GetAccumRoot(), kActor.Bone(1));

    NiMultiTargetTransformController* pkMulti = DynamicCast<NiMultiTargetTransformController>(pkManager->GetNext());
    ASSERT_TRUE(pkMulti);
    // "Accum" is listed first in the clip but takes no slot here, so Bone0 moves up to slot 0 and
    // slot 1 stays empty.
    EXPECT_EQ(pkMulti->GetInterpolatorTarget(0), kActor.Bone(0));
    EXPECT_EQ(pkMulti->GetInterpolatorTarget(1), nullptr);
    EXPECT_EQ(kActor.Bone(1)->GetControllers(), pkOwn);
    bool bFound = false;
    // The item is found by its controller and not by index, because binding reorders the items.
    // Without bFound the loop would pass silently if no item used pkOwn.
    for (uint32_t i = 0; i < spWalk->GetArraySize(); i++)
    {
        const NiControllerSequence::InterpItem& kItem = spWalk->GetItem(i);
        if (kItem.m_spController.Get() != pkOwn)
            continue;
        bFound = true;
        EXPECT_TRUE(DynamicCast<NiBlendAccumTransformInterpolator>(kItem.m_pkBlender));
        EXPECT_EQ(pkOwn->GetInterpolator(), kItem.m_pkBlender);
        EXPECT_TRUE(pkOwn->GetManagerControlled());
    }
    EXPECT_TRUE(bFound);

    // Without accumulation the same clip routes both bones.
    TestActor kPlain(2);
    kPlain.Bone(1)->SetName("Accum");
    RefPtr<NiControllerSequence> spPlain = ConstantClip("walk", {{"Accum", 1.0f}, {"Bone0", 2.0f}});
    spPlain->SetAccumRootName("Accum");
    NiControllerManager* pkPlain = kPlain.MakeManager();
    ASSERT_TRUE(pkPlain->AddSequence(spPlain));
    NiMultiTargetTransformController* pkPlainMulti =
        DynamicCast<NiMultiTargetTransformController>(pkPlain->GetNext());
    ASSERT_TRUE(pkPlainMulti);
    // Slots are given out in the clip's item order, so with the flag off "Accum" takes slot 0 and
    // Bone0 slot 1.
    EXPECT_EQ(pkPlainMulti->GetInterpolatorTarget(0), kPlain.Bone(1));
    EXPECT_EQ(pkPlainMulti->GetInterpolatorTarget(1), kPlain.Bone(0));
}

TEST_F(AnimControllerManager, ASavedActorReloadsWithItsSequencesBoundAfterLinking)
{
    TestActor kActor;
    NiControllerManager* pkManager = kActor.MakeManager();
    pkManager->SetCumulativeAnimations(true);
    RefPtr<NiControllerSequence> spWalk = ConstantClip("walk", {{"Bone0", 1.0f}, {"Bone1", 2.0f}});
    RefPtr<NiControllerSequence> spRun = ConstantClip("run", {{"Bone0", 3.0f}});
    ASSERT_TRUE(pkManager->AddSequence(spWalk));
    ASSERT_TRUE(pkManager->AddSequence(spRun));
    // Taking "walk" out and adding it again sends it through a freed slot before the save; after
    // loading it must still be found at index 0.
    pkManager->RemoveSequence(spWalk);
    ASSERT_TRUE(pkManager->AddSequence(spWalk));

    NiSceneStream kStream;
    kStream.InsertTopObject(kActor.m_spRoot);
    const std::vector<uint8_t> kSaved = SaveBytes(kStream);
    NiSceneStream kReload;
    ASSERT_TRUE(kReload.LoadFromMemory(kSaved.data(), kSaved.size())) << kReload.GetErrorText();
    // The test holds these objects through raw pointers, so kReload has to outlive their use.
    NiNode* pkRoot = DynamicCast<NiNode>(kReload.GetObjectAt(0));
    ASSERT_TRUE(pkRoot);
    NiControllerManager* pkLoaded = DynamicCast<NiControllerManager>(pkRoot->GetControllers());
    ASSERT_TRUE(pkLoaded);
    EXPECT_TRUE(pkLoaded->GetCumulativeAnimations());
    // Saving the loaded scene must reproduce the file byte for byte, so nothing is lost or
    // reordered on the way through.
    EXPECT_EQ(SaveBytes(kReload), kSaved);
    // Palettes compare their capacities, which a save trims: a second load
    // compares equal, the original does not.
    NiSceneStream kSecond;
    ASSERT_TRUE(kSecond.LoadFromMemory(kSaved.data(), kSaved.size()));
    EXPECT_TRUE(static_cast<NiNode*>(kSecond.GetObjectAt(0))->GetControllers()->IsEqual(pkLoaded));
    EXPECT_FALSE(pkLoaded->IsEqual(pkManager));
    NiControllerSequence* pkWalk = pkLoaded->GetSequenceByName("walk");
    ASSERT_TRUE(pkWalk);
    EXPECT_EQ(pkLoaded->GetSequenceAt(0), pkWalk);
    EXPECT_EQ(pkWalk->GetOwner(), pkLoaded);
    // The file's multi-target controller serves the reloaded sequences.
    NiMultiTargetTransformController* pkMulti = DynamicCast<NiMultiTargetTransformController>(pkLoaded->GetNext());
    ASSERT_TRUE(pkMulti);
    // A null successor shows that binding on load reused the controller from the file and did not
    // append a second one.
    EXPECT_EQ(pkMulti->GetNext(), nullptr);
    for (uint32_t i = 0; i < pkWalk->GetArraySize(); i++)
        EXPECT_EQ(pkWalk->GetItem(i).m_spController.Get(), pkMulti);
    // No AddSequence is called on the loaded manager; the clip plays because loading has already
    // bound it.
    pkWalk->Activate(nullptr, 0, true, 1.0f, 0.0f);
    pkRoot->Update(0.0f);
    EXPECT_EQ(pkRoot->GetObjectByName("Bone1")->GetTranslate().x, 2.0f);
    EXPECT_EQ(pkRoot->GetObjectByName("Bone0")->GetTranslate().x, 1.0f);
}

TEST_F(AnimControllerManager, ASequenceOutlivingItsActorIsLeftUnbound)
{
    // This reference keeps the clip alive after the actor and its manager are destroyed at the end
    // of the inner scope, while it is still active.
    RefPtr<NiControllerSequence> spWalk = ConstantClip("walk", {{"Bone0", 1.0f}});
    {
        TestActor kActor;
        ASSERT_TRUE(kActor.MakeManager()->AddSequence(spWalk));
        spWalk->Activate(nullptr, 0, true, 1.0f, 0.0f);
        kActor.m_spRoot->Update(0.0f);
    }
    EXPECT_EQ(spWalk->GetOwner(), nullptr);
    EXPECT_EQ(spWalk->GetItem(0).m_pkBlender, nullptr);
    EXPECT_EQ(spWalk->GetItem(0).m_spController.Get(), nullptr);
    // With no owner, blender or controller left, both calls must still run through without
    // touching the destroyed bones.
    EXPECT_TRUE(spWalk->Deactivate(0.0f));
    spWalk->Update(1.0f, true);
}
