// Timed composite records and spell casts: fixed, infinite and computed
// durations, the duration when the budget refuses, failed starts, the
// phases of a spell and its "action" time.
#include <gtest/gtest.h>

#include <cstring>

#include "Src/Common/Animation/CAttachmentsController.h"
#include "Src/Common/Animation/CCompositeAnim.h"
#include "Src/Common/Animation/CSpellCast.h"
#include "Src/Common/Data/DataTreeParser.h"
#include "library/foundation/CQVarTree.h"
#include "tests/Common/Data/AnimationTestFixture.h"

namespace
{
class CompositeAnimTest : public AnimationFixture
{
protected:
    // The fixture keeps each tree in m_Trees, so the returned pointer stays good for the whole
    // test body. The records and spells are locals of that body and go before the trees do.
    CQVarTree* Tree(const char* pszText)
    {
        CQVarTree* pTree = new CQVarTree;
        m_Trees.emplace_back(pTree);
        ParseDataTreeText(*pTree, pszText, std::strlen(pszText), "test");
        return pTree;
    }
    CGameObject* Builder()
    {
        CGameObject* pObject = Make("builder_plain", 500, 500);
        EXPECT_NE(pObject, nullptr);
        return pObject;
    }
    // An object without an attachments controller counts as 0.
    size_t AttachmentCount(CGameObject* pObject)
    {
        CAttachmentsController* p = Attachments(pObject);
        return p ? p->GetAttachments().size() : 0u;
    }
    std::vector<CQVarObjectPtr> m_Trees;
};

// The two entries use both ways to name a model: directly after the node name, and as "model" in a
// block. Together the two models last 3 seconds, which the minimum can raise but not shorten.
#define TWO_TORCHES "attach {\nHand01 = data/models/test/torch.nif\nHand02 {\nmodel = data/models/test/torch3.nif\n}\n}\n"
const char* const TORCHES_MIN_1 = TWO_TORCHES "min_duration = 1\n";
const char* const TORCHES_MIN_4 = TWO_TORCHES "min_duration = 4\n";
}  // namespace

TEST_F(CompositeAnimTest, AnInfiniteRecordNeverStopsByItsUpdate)
{
    CGameObject* pBuilder = Builder();
    CCompositeAnim anim(Tree("infinite = 1\n"), CQSID(), g_fixpZero);
    ASSERT_TRUE(anim.Start(pBuilder, g_fixpZero, false));
    // The time lies far beyond the lengths of the other records here, yet the record runs on until
    // Stop is called.
    anim.Update(AnimSeconds(1.0e30));
    EXPECT_TRUE(anim.IsStarted());
    anim.Stop();
    EXPECT_FALSE(anim.IsStarted());
}

TEST_F(CompositeAnimTest, TheDurationFollowsTheAttachedModelsAndTheMinimumAndIsKeptFromTheSecondStart)
{
    struct TCase
    {
        const char* m_pszMin;
        double m_dExpected;
    };
    // The longer of the models' 3 seconds and the minimum wins: max(3, 4) = 4 and max(3, 1) = 3.
    for (const TCase& c : {TCase{TORCHES_MIN_4, 4.0}, TCase{TORCHES_MIN_1, 3.0}}) {
        SCOPED_TRACE(c.m_pszMin);
        CGameObject* pBuilder = Builder();
        CCompositeAnim anim(Tree(c.m_pszMin), CQSID(), g_fixpZero);
        SetTime(10.0);
        ASSERT_TRUE(anim.Start(pBuilder, AnimSeconds(10.0), false));
        EXPECT_EQ(AnimDouble(anim.GetLength()), c.m_dExpected);
        EXPECT_EQ(AttachmentCount(pBuilder), 2u);
        // The end belongs to the stop. With a length of 3 and a start at 10, the record still runs
        // at 12.75 and stops at exactly 13, taking its torches with it.
        anim.Update(AnimSeconds(10.0 + c.m_dExpected - 0.25));
        EXPECT_TRUE(anim.IsStarted());
        anim.Update(AnimSeconds(10.0 + c.m_dExpected));
        EXPECT_FALSE(anim.IsStarted());
        EXPECT_EQ(AttachmentCount(pBuilder), 0u);
        // The same record is started again at another time and must report the same length as
        // before.
        ASSERT_TRUE(anim.Start(pBuilder, AnimSeconds(20.0), false));
        EXPECT_EQ(AnimDouble(anim.GetLength()), c.m_dExpected);
        anim.Stop();
    }
}

TEST_F(CompositeAnimTest, TheDurationIsTheSameWhenTheBudgetRefusesTheAttachments)
{
    CGameObject* pBuilder = Builder();
    CCompositeAnim withBudget(Tree(TORCHES_MIN_1), CQSID(), g_fixpZero);
    ASSERT_TRUE(withBudget.Start(pBuilder, g_fixpZero, false));
    // The first record stops before the budget is closed, so its torches are gone and the count of
    // 0 below speaks for the second record alone.
    withBudget.Stop();
    SetEffectBudgets(0, 0);
    CCompositeAnim without(Tree(TORCHES_MIN_1), CQSID(), g_fixpZero);
    ASSERT_TRUE(without.Start(pBuilder, g_fixpZero, false));
    EXPECT_EQ(AttachmentCount(pBuilder), 0u);
    // The raw bits are compared, so the two lengths must be equal exactly and not just after
    // conversion to double.
    EXPECT_EQ(without.GetLength().m_uBits, withBudget.GetLength().m_uBits);
    EXPECT_EQ(AnimDouble(without.GetLength()), 3.0);
    // Quiet starts take no timing from the models, with or without budget.
    CCompositeAnim quiet(Tree(TORCHES_MIN_1), CQSID(), g_fixpZero);
    ASSERT_TRUE(quiet.Start(pBuilder, g_fixpZero, true));
    // The models' 3 seconds drop out of a quiet start, which leaves the minimum of 1.
    EXPECT_EQ(AnimDouble(quiet.GetLength()), 1.0);
}

TEST_F(CompositeAnimTest, AStartWithNoDurationFailsAndLeavesNothingHanging)
{
    CGameObject* pBuilder = Builder();
    CCompositeAnim anim(Tree("pt_Hand = data/models/test/torch.nif\n"), CQSID(), g_fixpZero);
    // The record has no duration, minimum or "anim", and a quiet start takes no time from the
    // torch, so no length is left and Start fails. The torch must not stay behind on the builder.
    EXPECT_FALSE(anim.Start(pBuilder, g_fixpZero, true));
    EXPECT_FALSE(anim.IsStarted());
    EXPECT_EQ(AttachmentCount(pBuilder), 0u);
    // With "anim" the duration is the record's length, and the object plays it.
    CCompositeAnim work(Tree("anim = work\npt_Hand = data/models/test/torch.nif\n"), CQSID(), g_fixpZero);
    ASSERT_TRUE(work.Start(pBuilder, g_fixpZero, true));
    EXPECT_EQ(AnimDouble(work.GetLength()), 2.0);
    EXPECT_EQ(AttachmentCount(pBuilder), 1u);
    EXPECT_EQ(pBuilder->GetAnim(), CQSID("work", true));
    // The key lies 0.5 seconds into the 2 seconds of "work".
    EXPECT_EQ(AnimDouble(work.GetTextKeyTime("action", AnimSeconds(-1.0))), 0.5);
    work.Stop();
    // Stop ends the animation on the object as well as taking off the torch.
    EXPECT_EQ(pBuilder->GetAnim(), CQSID());
    EXPECT_EQ(AttachmentCount(pBuilder), 0u);
}

TEST_F(CompositeAnimTest, ASpellPlaysItsPhasesInTurnAndRefusesASecondStart)
{
    CGameObject* pBuilder = Builder();
    CSpellCast spell(Tree("prepare {\nduration = 1\n}\nfinish {\nanim = work\npt_Hand = data/models/test/torch.nif\n}\n"));
    ASSERT_NE(spell.GetPrepare(), nullptr);
    ASSERT_NE(spell.GetFinish(), nullptr);
    // The length is known before the spell starts: 1 second of prepare plus the 2 seconds of
    // "work".
    EXPECT_EQ(AnimDouble(spell.CalcLength(pBuilder)), 3.0);
    ASSERT_TRUE(spell.Start(pBuilder, AnimSeconds(5.0)));
    EXPECT_FALSE(spell.Start(pBuilder, AnimSeconds(5.5)));
    EXPECT_TRUE(spell.GetPrepare()->IsStarted());
    EXPECT_FALSE(spell.GetFinish()->IsStarted());
    // The refused second start at 5.5 must leave the running phase as it was, so the start time is
    // still 5.0.
    EXPECT_EQ(AnimDouble(spell.GetPrepare()->GetStartTime()), 5.0);
    // "action" is the finish phase's key, after the prepare phase.
    EXPECT_EQ(AnimDouble(spell.GetTextKeyTime("action", AnimSeconds(-1.0))), 1.5);
    spell.Update(AnimSeconds(5.5));
    EXPECT_TRUE(spell.GetPrepare()->IsStarted());
    // Prepare runs from 5 to 6. The Update at exactly 6 both ends it and starts finish, so there
    // is no step in which neither phase runs.
    spell.Update(AnimSeconds(6.0));
    EXPECT_FALSE(spell.GetPrepare()->IsStarted());
    EXPECT_TRUE(spell.GetFinish()->IsStarted());
    EXPECT_EQ(AttachmentCount(pBuilder), 1u);
    // Finish runs its 2 seconds from 6 to 8, and its end is the end of the spell.
    spell.Update(AnimSeconds(8.0));
    EXPECT_FALSE(spell.IsRunning());
    EXPECT_EQ(AttachmentCount(pBuilder), 0u);
}

TEST_F(CompositeAnimTest, AFinishOnlySpellStartsAtOnceAndItsActionIsTheFinishStart)
{
    CGameObject* pBuilder = Builder();
    CSpellCast spell(Tree("finish {\nduration = 2\n}\n"));
    EXPECT_EQ(spell.GetPrepare(), nullptr);
    ASSERT_TRUE(spell.Start(pBuilder, AnimSeconds(1.0)));
    EXPECT_TRUE(spell.GetFinish()->IsStarted());
    // This finish phase plays no animation that could hold an "action" key, so its own start is
    // used: offset 0 from the start of the spell.
    EXPECT_EQ(AnimDouble(spell.GetTextKeyTime("action", g_fixpZero)), 0.0);
    // Only "action" has this fallback; another missing key gives the unset time.
    EXPECT_TRUE(IsAnimTimeUnset(spell.GetTextKeyTime("other", g_fixpZero)));
    CSpellCast twoPhases(Tree("prepare {\nduration = 1\n}\nfinish {\nduration = 2\n}\n"));
    // The spell has not been started: the 1 second of prepare comes from the record alone.
    EXPECT_EQ(AnimDouble(twoPhases.GetTextKeyTime("action", g_fixpZero)), 1.0);
    CSpellCast empty(Tree("other {\n}\n"));
    // Without a prepare or a finish block there is no phase to run, so Start refuses.
    EXPECT_FALSE(empty.Start(pBuilder, g_fixpZero));
    EXPECT_FALSE(spell.Start(nullptr, g_fixpZero));
}
