// The game module's commands on the actor tests' map: the next worker,
// every unit that can move, stop, executing the pending action on a clicked
// actor, the talk balloon and a unit's faction.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Presentation/ReactController.h"
#include "library/shell/CQInput.h"
#include "tests/Game/Actions/ActionFixture.h"
#include "tests/Game/App/GameModuleCall.h"
#include "tests/RecordingGameSelection.h"

namespace
{
// Runs the game module's script commands against a recording selection and checks what each leaves
// behind: the selected objects, the events kept in the queue, the values returned or the
// controller put on an actor. SetUp installs the recording selection as the current one after the
// base fixture is up, and TearDown takes it out before the base goes down, so the commands reach
// the same object that the tests fill and inspect. The data written here adds a building that can
// move and an actor with a talk balloon reaction to the base fixture's units.
class GameModuleSelectionTest : public ActionFixture
{
protected:
    void AddDataFiles(const std::string& strData) override
    {
        ActionFixture::AddDataFiles(strData);
        std::ofstream(strData + "/db/test/selection_yard.dt")
            << "Building yard {\n\thull = 100\n\tmovable = 1\n\tactions {\n\t\tMove;\n\t}\n}\n"
               "Actor balloonist {\n\thull = 10\n\treacts {\n\t\ttalk_balloon {\n\t\t\tduration = 3\n\t\t}\n\t}\n}\n";
    }
    void SetUp() override
    {
        ActionFixture::SetUp();
        CGameSelection::SetCurrent(&m_Selection);
    }
    void TearDown() override
    {
        CGameSelection::SetCurrent(nullptr);
        ActionFixture::TearDown();
    }
    void Select(std::initializer_list<CMapObject*> kObjects)
    {
        m_Selection.Clear();
        for (CMapObject* p : kObjects)
            m_Selection.Add(p);
    }
    RecordingGameSelection m_Selection;
};

// The starting selection decides the result: w3 wraps to w1 and w1 leads to w2, while a commander,
// two workers at once or an empty selection all lead to w1. A selected worker of faction 2 leaves
// nothing selected, and "true" takes the three workers of faction 1 together.
TEST_F(GameModuleSelectionTest, TheNextWorkerWrapsAndAnythingElseStartsAtTheFirst)
{
    Actor* w1 = Make("Worker", 500, 500, 1);
    Actor* w2 = Make("Worker", 700, 500, 1);
    Actor* w3 = Make("Worker", 900, 500, 1);
    Actor* pBoss = Make("commander", 1100, 500, 1);
    Actor* pForeign = Make("Worker", 1300, 500, 2);
    ASSERT_TRUE(w1 && w2 && w3 && pBoss && pForeign);
    using TMembers = std::vector<CMapObject*>;
    struct
    {
        std::vector<CMapObject*> kBefore;
        const char* pszAll;
        TMembers kAfter;
    } const akCases[] = {
        {{w3}, "false", {w1}},        {{w1}, "false", {w2}},          {{w2}, "nil", {w3}},
        {{pBoss}, "false", {w1}},     {{w1, w2}, "false", {w1}},      {{}, "false", {w1}},
        {{pForeign}, "false", {}},    {{pBoss}, "true", {w1, w2, w3}},
    };
    for (const auto& c : akCases)
    {
        m_Selection.Clear();
        for (CMapObject* p : c.kBefore)
            m_Selection.Add(p);
        // The count is read after the setup above, which may notify too, so the difference of one
        // belongs to the command alone. It holds even where the selection ends up empty.
        const int iNotifications = m_Selection.m_iNotifications;
        EXPECT_TRUE(CallModule("SelectNextWorker", c.pszAll).empty());
        EXPECT_EQ(m_Selection.Objects(), c.kAfter) << c.kBefore.size() << " " << c.pszAll;
        EXPECT_EQ(m_Selection.m_iNotifications, iNotifications + 1);
    }
}

TEST_F(GameModuleSelectionTest, SelectAllTakesTheLivingOwnUnitsThatMove)
{
    Actor* pBoss = Make("commander", 500, 500, 1);
    Actor* pPlain = Make("plain", 700, 500, 1);
    Actor* pDead = Make("commander", 900, 500, 1);
    Actor* pYard = Make("yard", 1500, 1500, 1);
    Actor* pMover = Make("mover", 1100, 500, 1);
    Actor* pEnemy = Make("commander", 1300, 500, 2);
    ASSERT_TRUE(pBoss && pPlain && pDead && pYard && pMover && pEnemy);
    // Proves that the yard does have a Move action, so its absence from the result below can't be
    // put down to a missing one.
    ASSERT_NE(pYard->FindAction(K("Move")), nullptr);
    pDead->SetStateBits(pDead->GetStateBits() | CMapObject::STATE_DEAD);
    // Starting from an enemy shows that the command replaces the old selection instead of adding
    // to it.
    Select({pEnemy});
    EXPECT_TRUE(CallModule("SelectAll", "").empty());
    EXPECT_EQ(m_Selection.Objects(), (std::vector<CMapObject*>{pBoss, pMover}));
}
TEST_F(GameModuleSelectionTest, StopGoesOutOnlyForAFirstSelectedOwnActor)
{
    Actor* pBoss = Make("commander", 500, 500, 1);
    Actor* pEnemy = Make("commander", 900, 500, 2);
    ASSERT_TRUE(pBoss && pEnemy);
    CAction* pStop = pBoss->FindAction(K("Stop"));
    ASSERT_NE(pStop, nullptr);
    // The third list holds an own actor, but behind an enemy: the first entry decides, so nothing
    // is sent. As the queue stays empty through this loop, the single event counted later must
    // come from the last call.
    for (std::initializer_list<CMapObject*> kNone : {std::initializer_list<CMapObject*>{}, {pEnemy}, {pEnemy, pBoss}})
    {
        Select(kNone);
        EXPECT_TRUE(CallModule("StopAction", "").empty());
        EXPECT_TRUE(m_Queue.m_lstKept.empty()) << kNone.size();
    }
    Select({pBoss, pEnemy});
    EXPECT_TRUE(CallModule("StopAction", "").empty());
    ASSERT_EQ(m_Queue.m_lstKept.size(), 1u);
    auto* pEvent = dynamic_cast<CAction::CEvent*>(m_Queue.m_lstKept[0]);
    ASSERT_NE(pEvent, nullptr);
    EXPECT_EQ(pEvent->GetActionId(), pStop->GetIndex());
}

TEST_F(GameModuleSelectionTest, ThePendingActionTakesTheClickedActorAndTheSelectionHearsTheRelease)
{
    Actor* pBoss = Make("commander", 500, 500, 1);
    Actor* pTarget = Make("plain", 1700, 900, 2);
    ASSERT_TRUE(pBoss && pTarget);
    CAction* pMove = pBoss->FindAction(K("Move"));
    ASSERT_NE(pMove, nullptr);
    const std::string strTarget = std::to_string(pTarget->CMapObject::GetHandle());
    // No pending action, or no actor named.
    EXPECT_TRUE(CallModule("CheckActionExecute", strTarget.c_str()).empty());
    m_Selection.SetPendingAction(pMove);
    // Nil, zero, a string and a table each name no actor; the call returns nothing and the
    // selection gets no input, so the pending action is still there for the valid call below.
    for (const char* pszNoActor : {"nil", "0", "'x'", "{}"})
        EXPECT_TRUE(CallModule("CheckActionExecute", pszNoActor).empty()) << pszNoActor;
    EXPECT_TRUE(m_Selection.m_kInputIds.empty());
    EXPECT_EQ(CallModule("CheckActionExecute", strTarget.c_str()), (std::vector<std::string>{"1"}));
    EXPECT_EQ(pMove->GetTargetHandle(), pTarget->CMapObject::GetHandle());
    // The target point is the clicked actor's own position, 1700 by 900 as made above, since the
    // call passes only a handle.
    EXPECT_EQ(pMove->GetTargetPoint().x, 1700.0f);
    EXPECT_EQ(pMove->GetTargetPoint().y, 900.0f);
    EXPECT_EQ(m_Selection.m_kInputIds, (std::vector<uint32_t>{CQInput::MOUSE_LBU}));
    m_Selection.CancelPendingAction();
}

TEST_F(GameModuleSelectionTest, ATalkBalloonIsTheLivingActorsReaction)
{
    Actor* pTalker = Make("balloonist", 500, 500, 1);
    Actor* pDead = Make("balloonist", 700, 500, 1);
    ASSERT_TRUE(pTalker && pDead);
    pDead->SetStateBits(pDead->GetStateBits() | CMapObject::STATE_DEAD);
    for (Actor* p : {pTalker, pDead})
        EXPECT_TRUE(CallModule("CreateTalkBalloon", std::to_string(p->CMapObject::GetHandle()).c_str()).empty());
    // The cast relies on the lookup by class record, which is asked for this very controller type.
    auto* pReact = static_cast<CReactController*>(pTalker->FindController(&CReactController::s_ClassRecord));
    ASSERT_NE(pReact, nullptr);
    EXPECT_EQ(pReact->GetReactId(), K("talk_balloon"));
    // The 3 comes from the duration in the balloonist's data, held as a fixed-point number.
    EXPECT_EQ(pReact->GetDuration(), FixpFromInt(3));
    EXPECT_EQ(pDead->FindController(&CReactController::s_ClassRecord), nullptr);
}

TEST_F(GameModuleSelectionTest, AUnitsFactionComesByItsObjectId)
{
    Actor* pEnemy = Make("commander", 900, 500, 3);
    ASSERT_NE(pEnemy, nullptr);
    const std::string strId = std::to_string(pEnemy->CMapObject::GetHandle());
    EXPECT_EQ(CallModule("GetUnitFaction", strId.c_str()), (std::vector<std::string>{"3"}));
    // 4294967296 is 2 to the 32nd, which would turn into 0 if cut to 32 bits, and 1e300 fits no
    // integer type; both must give no result, just like nil or a string.
    for (const char* pszNone : {"0", "-1", "4294967296", "nil", "'x'", "1e300"})
        EXPECT_TRUE(CallModule("GetUnitFaction", pszNone).empty()) << pszNone;
}
}  // namespace
