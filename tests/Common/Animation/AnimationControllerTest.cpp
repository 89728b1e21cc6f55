// The animation controller: requests by priority with expiry, one request
// per requester, overrides with cycles and beside permanent ones, tool rules,
// the object's idle and ambient records, and a duration controller that lasts
// as long as what its owner plays.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "Src/Common/Animation/CAnimationController.h"
#include "Src/Common/Animation/CComplexAnim.h"
#include "Src/Common/Animation/CGBSequence.h"
#include "Src/Common/Controllers/AnimDurationController.h"
#include "Src/Common/Data/DataTreeParser.h"
#include "Src/Common/Data/TModelData.h"
#include "engine/scene/NiIntegerExtraData.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/animation/NiCharacterAnimator.h"
#include "library/foundation/CQVarTree.h"
#include "tests/Common/Data/AnimationTestFixture.h"

// A sequence record that counts what it is told.
class RecordingAnim : public anim_seq
{
    QCLASS_DECLARE(RecordingAnim)

public:
    // Each override counts first and then forwards to the base, so the record still behaves as a
    // plain anim_seq and the test sees how often it was told.
    void OnStarted(TFixp xTime) override
    {
        ++m_iStarted;
        anim_seq::OnStarted(xTime);
    }
    void OnStopped(TFixp xTime) override
    {
        ++m_iStopped;
        anim_seq::OnStopped(xTime);
    }
    bool Play(TFixp xTime, bool bStart, bool bReset, TFixp xBlend) override
    {
        // Only a call with bStart set counts; one with bStart false is forwarded without touching
        // the counter.
        m_iPlayed += bStart ? 1 : 0;
        return anim_seq::Play(xTime, bStart, bReset, xBlend);
    }
    int m_iStarted = 0;
    int m_iStopped = 0;
    int m_iPlayed = 0;
};
// Registration lets the data text name this class: the block "RecordingAnim idle_rec {...}" in the
// first test yields a record that is cast to RecordingAnim.
QCLASS_REGISTER(RecordingAnim, anim_seq)

namespace
{
// Ids are built once per text and kept for the whole run. The returned reference stays valid while
// more ids are added, because std::map never moves its elements.
const CQSID& Sid(const char* psz)
{
    static std::map<std::string, CQSID> s_Ids;
    auto it = s_Ids.find(psz);
    if (it == s_Ids.end())
        it = s_Ids.emplace(psz, CQSID(psz, true)).first;
    return it->second;
}

// Helpers shared by the tests. Two of them compare the animator's requested sequence with the one
// the model holds for an id; that request can be checked right after PlayAnim, before the animator
// is updated.
class AnimationControllerTest : public AnimationFixture
{
protected:
    // A controller attached with the block's text as its params.
    CAnimationController* AttachWith(CGameObject* pObject, const char* pszBlock)
    {
        // The smart pointer owns the tree until the helper returns, so it outlives both the
        // parsing and Attach.
        CQVarTree* pTree = new CQVarTree;
        const CQVarObjectPtr spHold(pTree);
        ParseDataTreeText(*pTree, pszBlock, std::strlen(pszBlock), "test");
        CAnimationController* pController = new CAnimationController;
        // This reference keeps the controller alive during Attach. After Release the test owns
        // none, so the returned pointer is borrowed and good only while the object keeps the
        // controller.
        pController->AddRef();
        EXPECT_TRUE(pController->Attach(pObject, pTree));
        pController->Release();
        return pController;
    }
    // What the animator was last asked for, not what it plays; -2 means that nothing is asked for.
    int RequestedSequence(CGameObject* pObject) { return pObject->GetModel()->m_spAnimator->m_iRequestedID; }
    int SequenceOf(CGameObject* pObject, const char* pszId)
    {
        CGBSequence* pSequence = pObject->GetModel()->FindAnimByKey(Sid(pszId));
        // The fallback -100 differs from the animator's -2, so a missing sequence cannot pass for
        // silence in a comparison.
        return pSequence ? pSequence->m_iSequenceId : -100;
    }
    // The animator stops (no request left), then plays the id's sequence at
    // once on a new request.
    void PlayThroughSilence(CGameObject* pObject, NiCharacterAnimator* pkAnimator, float fTime, const char* pszId)
    {
        // Callers must first end every request of the object. With one left the animator would go
        // on playing and the -2 expected next would not come.
        pkAnimator->Update(fTime);
        EXPECT_EQ(pkAnimator->GetPlayingID(), -2);
        pObject->PlayAnim(Sid(pszId), 1, AnimTimeForever(), &m_iA);
        pkAnimator->Update(fTime + 0.1f);
    }
    NiAVObject* NodeOf(CGameObject* pObject, const char* pszName)
    {
        return pObject->GetModel()->GetRoot()->GetObjectByName(pszName);
    }
    // All three hold 0; the tests pass their addresses, and only these tell one requester from
    // another.
    const int m_iA = 0, m_iB = 0, m_iC = 0;   // requesters
};
}  // namespace

TEST_F(AnimationControllerTest, TheHigherRequestPlaysAndTheNextTakesOverInTheTickItExpires)
{
    CGameObject* pBuilder = Make("builder_plain", 500, 500);
    ASSERT_NE(pBuilder, nullptr);
    ASSERT_NE(pBuilder->GetModel()->m_spAnimator.Get(), nullptr);
    // The record has its own id, idle_rec, but names the model's idle. GetAnim therefore reports
    // idle_rec while the animator is asked for the idle sequence.
    CAnimationController* pController = AttachWith(pBuilder, "RecordingAnim idle_rec {\nidle = 100\n}\n");
    ASSERT_EQ(pController->GetRecords().size(), 1u);
    // The cast is unchecked: it relies on the block above naming RecordingAnim as the class of its
    // only record.
    RecordingAnim* pRecord = static_cast<RecordingAnim*>(pController->GetRecords()[0]);
    SetTime(10.0);
    EXPECT_TRUE(pBuilder->PlayAnim(Sid("walk"), 5, AnimSeconds(1.0), &m_iA));
    // False means that the request does not play now, not that it is dropped: priority 3 waits
    // below walk's 5 and takes over at 11.0.
    EXPECT_FALSE(pBuilder->PlayAnim(Sid("idle_rec"), 3, AnimTimeForever(), &m_iB));
    EXPECT_EQ(pBuilder->GetAnim(), Sid("walk"));
    EXPECT_EQ(RequestedSequence(pBuilder), SequenceOf(pBuilder, "walk"));
    EXPECT_EQ(pRecord->m_iStarted, 0);
    SetTime(10.5);
    Step(pBuilder);
    EXPECT_EQ(pBuilder->GetAnim(), Sid("walk"));
    // Walk was asked for at 10.0 for 1 second, so the end time itself already counts as expired:
    // 10.0 + 1.0 = 11.0. One step both drops walk and starts idle_rec.
    SetTime(11.0);
    Step(pBuilder);
    EXPECT_EQ(pBuilder->GetAnim(), Sid("idle_rec"));
    EXPECT_EQ(pRecord->m_iStarted, 1);
    EXPECT_EQ(RequestedSequence(pBuilder), SequenceOf(pBuilder, "idle"));
    // The requester ends its request: no request, no sequence.
    EXPECT_TRUE(pBuilder->PlayIdle(&m_iB));
    EXPECT_EQ(pBuilder->GetAnim(), CQSID());
    EXPECT_EQ(pRecord->m_iStopped, 1);
    EXPECT_EQ(RequestedSequence(pBuilder), -2);
    // The requester has nothing left to end, so the second call returns false.
    EXPECT_FALSE(pBuilder->PlayIdle(&m_iB));
}

TEST_F(AnimationControllerTest, ANewRequestOfTheSameRequesterReplacesItsEarlierOne)
{
    CGameObject* pBuilder = Make("builder_plain", 500, 500);
    ASSERT_NE(pBuilder, nullptr);
    EXPECT_TRUE(pBuilder->PlayAnim(Sid("walk"), 9, AnimTimeForever(), &m_iA));
    EXPECT_FALSE(pBuilder->PlayAnim(Sid("idle"), 1, AnimTimeForever(), &m_iB));
    // Nobody attached a controller here; asking for an animation made one.
    ASSERT_NE(Controller(pBuilder), nullptr);
    EXPECT_EQ(Controller(pBuilder)->GetRequests().size(), 2u);
    // Lower than before, still the same requester's only request.
    EXPECT_FALSE(pBuilder->PlayAnim(Sid("run"), 0, AnimTimeForever(), &m_iA));
    // Walk at 9 gave way to run at 0, which leaves idle at 1 on top. The call returned false
    // because run does not play.
    EXPECT_EQ(Controller(pBuilder)->GetRequests().size(), 2u);
    EXPECT_EQ(pBuilder->GetAnim(), Sid("idle"));
    // Requests without a requester never replace each other.
    pBuilder->PlayAnim(Sid("walk"), 2, AnimTimeForever(), nullptr);
    pBuilder->PlayAnim(Sid("work"), 2, AnimTimeForever(), nullptr);
    // Run at 0, idle at 1, and walk and work at 2 each make four.
    EXPECT_EQ(Controller(pBuilder)->GetRequests().size(), 4u);
    EXPECT_EQ(pBuilder->GetAnim(), Sid("work"));   // the newest first among equals
}

TEST_F(AnimationControllerTest, OverridesResolveThroughCyclesAndBesideThePermanentOne)
{
    CGameObject* pBuilder = Make("builder", 500, 500);
    ASSERT_NE(pBuilder, nullptr);
    EXPECT_TRUE(pBuilder->PlayAnim(Sid("walk"), 1, AnimTimeForever(), &m_iA));
    CAnimationController* pController = Controller(pBuilder);
    ASSERT_NE(pController, nullptr);
    // The definition's walk -> run.
    EXPECT_EQ(pController->ResolveAlias(Sid("walk")), Sid("run"));
    // The request keeps the id walk; only the sequence asked of the animator follows the override.
    EXPECT_EQ(RequestedSequence(pBuilder), SequenceOf(pBuilder, "run"));
    // Two requested overrides of the same id beside it.
    pController->AddOverride(Sid("walk"), Sid("idle"), 5, AnimTimeForever(), &m_iB);
    pController->AddOverride(Sid("walk"), Sid("idle2"), 7, AnimTimeForever(), &m_iC);
    // The definition's walk -> run counts as well, so two added overrides make three.
    EXPECT_EQ(pController->GetOverrides().size(), 3u);
    EXPECT_EQ(pController->ResolveAlias(Sid("walk")), Sid("idle2"));
    // The new override reaches the animator at once, without a step in between.
    EXPECT_EQ(RequestedSequence(pBuilder), SequenceOf(pBuilder, "idle2"));
    // Taking away priority 7 uncovers the override of priority 5, and taking that away uncovers
    // the definition's own.
    pController->RemoveOverridesOf(&m_iC);
    EXPECT_EQ(pController->ResolveAlias(Sid("walk")), Sid("idle"));
    pController->RemoveOverridesOf(&m_iB);
    EXPECT_EQ(pController->ResolveAlias(Sid("walk")), Sid("run"));
    // a -> b and b -> a: b, then a again is not followed a second time.
    pController->AddOverride(Sid("a"), Sid("b"), 1, AnimTimeForever(), &m_iB);
    pController->AddOverride(Sid("b"), Sid("a"), 1, AnimTimeForever(), &m_iC);
    EXPECT_EQ(pController->ResolveAlias(Sid("a")), Sid("a"));
    EXPECT_EQ(pController->ResolveAlias(Sid("b")), Sid("b"));
    // Timed overrides expire in phase 2.
    SetTime(0.0);
    // This one hooks onto the end of the definition's override: walk -> run -> work. It ends at
    // 0.0 + 2.0 = 2.0, and walk then stops at run again.
    pController->AddOverride(Sid("run"), Sid("work"), 1, AnimSeconds(2.0), &m_iA);
    EXPECT_EQ(pController->ResolveAlias(Sid("walk")), Sid("work"));
    SetTime(2.0);
    Step(pBuilder);
    EXPECT_EQ(pController->ResolveAlias(Sid("walk")), Sid("run"));
}

TEST_F(AnimationControllerTest, ToolsShowAndHideByTheAnimationThatPlays)
{
    CGameObject* pBuilder = Make("builder", 500, 500);
    ASSERT_NE(pBuilder, nullptr);
    EXPECT_TRUE(pBuilder->PlayAnim(Sid("idle"), 1, AnimTimeForever(), &m_iA));
    CAnimationController* pController = Controller(pBuilder);
    ASSERT_NE(pController, nullptr);
    ASSERT_EQ(pController->GetToolRules().size(), 2u);
    NiAVObject* pTool = NodeOf(pBuilder, "Tool");
    NiAVObject* pHammer = NodeOf(pBuilder, "Hammer");
    ASSERT_NE(pTool, nullptr);
    ASSERT_NE(pHammer, nullptr);
    // Defaults: the tool shown, the hammer hidden (scale 0).
    EXPECT_FALSE(pTool->GetAppCulled());
    EXPECT_TRUE(pHammer->GetAppCulled());
    // A hidden tool is both culled and scaled to 0, so showing it again has to undo both.
    EXPECT_EQ(pHammer->GetScale(), 0.0f);
    // The default tool hides while the hammer shows.
    const CAnimationController::TToolRule& tool = pController->GetToolRules()[0];
    EXPECT_EQ(tool.m_sidTool, Sid("default_tool"));
    // The answer depends only on the rule and the id passed in, so it can be asked without playing
    // anything: 0 hides, 1 shows.
    EXPECT_EQ(CAnimationController::IsToolShownFor(tool, Sid("work")), 0);
    EXPECT_EQ(CAnimationController::IsToolShownFor(tool, Sid("walk")), 1);

    NiCharacterAnimator* pkAnimator = pBuilder->GetModel()->m_spAnimator;
    SetTime(1.0);
    pBuilder->PlayAnim(Sid("work"), 5, AnimTimeForever(), &m_iB);
    // The update must come before the step: it turns the requested sequence into the playing one,
    // which the tools are then matched against.
    pkAnimator->Update(1.0f);
    ASSERT_EQ(pkAnimator->GetPlayingID(), SequenceOf(pBuilder, "work"));
    Step(pBuilder);
    EXPECT_TRUE(pTool->GetAppCulled());
    EXPECT_FALSE(pHammer->GetAppCulled());
    EXPECT_EQ(pHammer->GetScale(), 1.0f);
    // Through silence, so that the animator needs no transition.
    pBuilder->PlayIdle(&m_iB);
    // The idle request of priority 1 still waits below work's 5. Both have to end, or the animator
    // would fall back to idle instead of going silent.
    pBuilder->PlayIdle(&m_iA);
    PlayThroughSilence(pBuilder, pkAnimator, 3.0f, "idle");
    SetTime(3.0);
    ASSERT_EQ(pkAnimator->GetPlayingID(), SequenceOf(pBuilder, "idle"));
    Step(pBuilder);
    EXPECT_FALSE(pTool->GetAppCulled());
    EXPECT_TRUE(pHammer->GetAppCulled());
}

TEST_F(AnimationControllerTest, AToolShownByDefaultWithoutListsHidesExactlyDuringItsNamedAnimations)
{
    CGameObject* pBuilder = Make("builder_plain", 500, 500);
    ASSERT_NE(pBuilder, nullptr);
    // With show = 1 the node is visible by default, and walk is named as the exception. Idle and
    // work are not named, so they leave it visible.
    CAnimationController* pController = AttachWith(pBuilder, "auto_show_hide {\nHead {\nshow = 1\nwalk = 1\n}\n}\n");
    ASSERT_EQ(pController->GetToolRules().size(), 1u);
    const CAnimationController::TToolRule& rule = pController->GetToolRules()[0];
    EXPECT_EQ(CAnimationController::IsToolShownFor(rule, Sid("walk")), 0);
    EXPECT_EQ(CAnimationController::IsToolShownFor(rule, Sid("idle")), 1);
    EXPECT_EQ(CAnimationController::IsToolShownFor(rule, Sid("work")), 1);
    NiAVObject* pHead = NodeOf(pBuilder, "Head");
    NiCharacterAnimator* pkAnimator = pBuilder->GetModel()->m_spAnimator;
    pBuilder->PlayAnim(Sid("walk"), 1, AnimTimeForever(), &m_iA);
    pkAnimator->Update(1.0f);
    SetTime(1.0);
    Step(pBuilder);
    EXPECT_TRUE(pHead->GetAppCulled());
    // Walk was the only request, so ending it is enough to silence the animator.
    pBuilder->PlayIdle(&m_iA);
    PlayThroughSilence(pBuilder, pkAnimator, 2.0f, "idle");
    ASSERT_EQ(pkAnimator->GetPlayingID(), SequenceOf(pBuilder, "idle"));
    SetTime(3.0);
    Step(pBuilder);
    EXPECT_FALSE(pHead->GetAppCulled());
}

TEST_F(AnimationControllerTest, WithoutAControllerTheIdleIsPlayedDirectlyAndNothingIsMadeWithoutASet)
{
    CGameObject* pBuilder = Make("builder_plain", 500, 500);
    ASSERT_NE(pBuilder, nullptr);
    EXPECT_TRUE(pBuilder->PlayIdle(nullptr));
    // PlayIdle without a requester makes no controller, unlike PlayAnim.
    EXPECT_EQ(Controller(pBuilder), nullptr);
    EXPECT_EQ(RequestedSequence(pBuilder), SequenceOf(pBuilder, "idle"));
    EXPECT_EQ(pBuilder->GetAnim(), Sid("idle"));
    EXPECT_EQ(pBuilder->FindAnim(Sid("walk"), true), pBuilder->GetModel()->FindAnimByKey(Sid("walk")));

    CGameObject* pWalker = Make("still_walker", 700, 500);
    ASSERT_NE(pWalker, nullptr);
    // A refused request must leave nothing behind, hence the check for a null controller after it.
    EXPECT_FALSE(pWalker->PlayAnim(Sid("walk"), 1, AnimTimeForever(), &m_iA));
    EXPECT_EQ(Controller(pWalker), nullptr);
    EXPECT_FALSE(pWalker->PlayIdle(nullptr));
    EXPECT_EQ(pWalker->GetAnim(), CQSID());
}

TEST_F(AnimationControllerTest, AmbientRecordsStartWhenAddedAndOthersWait)
{
    CGameObject* pBuilder = Make("builder_plain", 500, 500);
    ASSERT_NE(pBuilder, nullptr);
    RecordingAnim ambient;
    ambient.SetId(Sid("amb_flicker"));
    RecordingAnim other;
    other.SetId(Sid("flicker"));
    // The two records differ only in the amb_ at the front of the id, so that alone decides which
    // one starts on being added.
    pBuilder->AddAnim(&ambient);
    pBuilder->AddAnim(&other);
    EXPECT_EQ(ambient.m_iPlayed, 1);
    EXPECT_EQ(other.m_iPlayed, 0);
    // A record named like a node of the object marks it with its id.
    RecordingAnim hammer;
    hammer.SetId(Sid("Hammer"));
    pBuilder->AddAnim(&hammer);
    NiIntegerExtraData* pMark =
        ::DynamicCast<NiIntegerExtraData>(NodeOf(pBuilder, "Hammer")->GetExtraData(Sid("anim")));
    ASSERT_NE(pMark, nullptr);
    // The mark holds the low 31 bits of the id, so the comparison clears the top bit: an id of
    // 0x80000005 would be stored as 5.
    EXPECT_EQ(static_cast<uint32_t>(pMark->GetValue()), Sid("Hammer").GetValue() & 0x7FFFFFFFu);
}

TEST_F(AnimationControllerTest, AModelChangeResetsTheChoiceAndRebindsTheTools)
{
    CGameObject* pBuilder = Make("builder", 500, 500);
    ASSERT_NE(pBuilder, nullptr);
    pBuilder->PlayAnim(Sid("walk"), 1, AnimTimeForever(), &m_iA);
    CAnimationController* pController = Controller(pBuilder);
    ASSERT_NE(pController, nullptr);
    TModelData* pEntry = m_pData->GetModel("data/models/test/builder.kfm");
    ASSERT_NE(pEntry, nullptr);
    // The clone brings its own nodes, so node pointers taken from the former model no longer
    // belong to the object.
    ASSERT_TRUE(pBuilder->SetModelData(pEntry->Clone(0)));
    // The request stays; the choice is made again on the new model.
    EXPECT_EQ(pController->GetCurrentId(), Sid("walk"));
    // The current id is still walk, and the definition's override again turns it into run on the
    // new model.
    EXPECT_EQ(RequestedSequence(pBuilder), SequenceOf(pBuilder, "run"));
    // The node is looked up afresh on the new model, which shows that the rule no longer points
    // into the former one.
    EXPECT_EQ(pController->GetToolRules()[1].m_pNode, NodeOf(pBuilder, "Hammer"));
    // The hammer's hidden default is applied to the new node without a step.
    EXPECT_TRUE(NodeOf(pBuilder, "Hammer")->GetAppCulled());
}

TEST_F(AnimationControllerTest, ADurationControllerLastsAsLongAsWhatItsOwnerPlays)
{
    struct TCase
    {
        const char* m_pszObject;
        const char* m_pszPlaying;   // asked for before, or null
        float m_fDuration;
        const char* m_pszAfter;     // what the owner plays then
    };
    // builder: idle 1 s, run 0.5 s; workman: work 2 s and run 0.5 s, no idle.
    const TCase aCases[] = {
        {"builder_plain", "run", 0.5f, "run"},
        {"builder_plain", nullptr, 1.0f, "idle"},
        {"workman", nullptr, 0.5f, "run"},
    };
    // An animation already playing sets the duration; otherwise the owner is given one, idle if it
    // has it. Workman has no idle and ends up with run, so 0.5 is expected and not the 2 seconds
    // of work.
    for (const TCase& c : aCases) {
        SCOPED_TRACE(std::string(c.m_pszObject) + " " + (c.m_pszPlaying ? c.m_pszPlaying : "-"));
        CGameObject* pObject = Make(c.m_pszObject, 500, 500);
        ASSERT_NE(pObject, nullptr);
        if (c.m_pszPlaying) {
            // The request has to come before the controller is made, so that the controller finds
            // run already playing.
            ASSERT_TRUE(pObject->PlayAnim(Sid(c.m_pszPlaying), 1, AnimTimeForever(), &m_iA));
        }
        auto* pDuration = dynamic_cast<CAnimDurationController*>(
            pObject->CreateController(&CAnimDurationController::s_ClassRecord));
        ASSERT_NE(pDuration, nullptr);
        // Starting at 0 makes the times passed to UpdatePhase2 equal to the time elapsed.
        pDuration->SetStartTime(0.0f);
        EXPECT_EQ(pDuration->GetDuration(), c.m_fDuration);
        EXPECT_EQ(pObject->GetAnim(), Sid(c.m_pszAfter));
        // It ends its owner only once that time is over.
        EXPECT_EQ(pDuration->UpdatePhase2(c.m_fDuration * 0.5f), CWorldObject::CController::RESULT_NONE);
        // For a duration of 0.5 the two calls fall at 0.25 and 0.55, for 1.0 at 0.5 and 1.05. The
        // extra 0.05 puts the second call clearly past the end, away from float rounding.
        EXPECT_EQ(pDuration->UpdatePhase2(c.m_fDuration + 0.05f), CWorldObject::CController::RESULT_END_OBJECT);
        // UpdatePhase2 was called by hand and its result only compared, so the test takes the
        // controller off the object itself.
        pObject->RemoveController(pDuration);
    }
}
