// The game selection on the command tests' map: members in insertion order,
// voices, the default and pending actions, targeting, confirmations and the
// command events that clicks and keys put on the queue.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Models/ScreenPicking.h"
#include "Src/Common/World/BaseFaction.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Selection/GameSelection.h"
#include "Src/Game/UI/GameActionServices.h"
#include "engine/scene/NiNode.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQVectorVariants.h"
#include "library/shell/CQInput.h"
#include "tests/DeterminismRecord.h"
#include "tests/Game/Actions/ActionFixture.h"

namespace
{
// Everything the selection asks of the game, scripted; what it does, logged.
class SelectionTestHost : public IGameSelectionHost
{
public:
    bool IsPlayableMapRunning() override { return true; }
    bool IsMapClosing(BaseMap*) override { return false; }
    void SetCursor(const char* pszName) override { m_Log.push_back(std::string("cursor ") + pszName); }
    int GetLocalFaction() override { return m_iLocal; }
    // The one question passed to the interface's own implementation; the other answers are
    // scripted here.
    int GetLocalTeam(BaseMap* pMap) override { return IGameSelectionHost::GetLocalTeam(pMap); }
    void UpdateActionButtons() override { ++m_iPanelBuilds; }
    void ChooseButtonActions() override {}
    // The panel is keyed by the action's name as text. A name that is not in it gives null, which
    // ends targeting when the selection tries to resume a unit's action.
    CAction* FindPanelAction(const CQSID& sidName) override
    {
        auto it = m_Panel.find(ActionText(sidName));
        return it != m_Panel.end() ? it->second : nullptr;
    }
    // Only button 1 can hold an action, which is what the F1 key reaches in the tests; F2 finds
    // nothing.
    CAction* GetSpecialButtonAction(int iButton) override { return iButton == 1 ? m_pSpecial : nullptr; }
    bool OfferFunctionKey(int) override { return false; }
    bool GetMinimapGround(Point3&) override { return false; }
    bool ReadCursor(int32_t&, int32_t&) override { return false; }
    void ScreenToVirtual(int32_t&, int32_t&) override {}
    bool PickGround(int32_t iX, int32_t iY, Point3& kOut) override
    {
        // The point is filled in even when there is no ground; only the return value tells the two
        // apart. With m_bGroundAtCursor the cursor (30, 40) gives (3000, 4000, 10).
        kOut = m_kGround;
        if (m_bGroundAtCursor)
            kOut = Point3{100.0f * float(iX), 100.0f * float(iY), 10.0f};
        return m_bGround;
    }
    uint32_t PickObject(int32_t, int32_t) override { return m_hObject; }
    bool IsFeedbackOn() override { return m_bFeedback; }
    void SpawnConfirmation(const Point3& kAt) override
    {
        // The coordinates are cut to whole numbers for the log. A mark on the default ground reads
        // "ground 1500 900 60", its height being 10 + 50.
        m_Log.push_back("ground " + std::to_string(int(kAt.x)) + " " + std::to_string(int(kAt.y)) + " " +
                        std::to_string(int(kAt.z)));
    }
    void FlashTarget(CGameObject& kTarget) override
    {
        m_Log.push_back("flash " + std::to_string(kTarget.CMapObject::GetHandle()));
    }
    void PlayVoice(Actor& kActor, const char* pszSound) override
    {
        m_Log.push_back("voice " + std::to_string(kActor.CMapObject::GetHandle()) + " " + pszSound);
    }
    uint32_t NextRandom() override { return m_uDraw; }
    CQEventManager* GetEventManager() override { return nullptr; }

    int m_iLocal = 1;
    int m_iPanelBuilds = 0;
    std::map<std::string, CAction*> m_Panel;
    CAction* m_pSpecial = nullptr;
    bool m_bGround = true;
    // The ground at 100 times the cursor position instead.
    bool m_bGroundAtCursor = false;
    Point3 m_kGround{1500.0f, 900.0f, 10.0f};
    // Every pick gives this handle, wherever the cursor is. At 0 the tests have no object under
    // the cursor.
    uint32_t m_hObject = 0;
    bool m_bFeedback = true;
    uint32_t m_uDraw = 0;
    std::vector<std::string> m_Log;
};

// Runs a real CGameSelection on the map with a scripted host. The tests feed it input through
// Mouse() and Key() and read back the commands from the queue and the visible reactions from the
// host's log. The action services and the host are installed before the selection is made.
class GameSelectionTest : public ActionFixture
{
protected:
    void SetUp() override
    {
        ActionFixture::SetUp();
        IActionServices::SetCurrent(&m_GameActions);
        IGameSelectionHost::SetCurrent(&m_Host);
        m_pSelection = new CGameSelection(m_pMap);
        CGameSelection::SetCurrent(m_pSelection);
    }
    void TearDown() override
    {
        // The selection stops being the current one before it is deleted, and it is deleted while
        // the host and the map are still in place.
        CGameSelection::SetCurrent(nullptr);
        delete m_pSelection;
        IGameSelectionHost::SetCurrent(nullptr);
        ActionFixture::TearDown();
    }
    // The result is that of OnInput(): true means the event goes on to the view, false that the
    // selection consumed it. The tests rely on this as much as on the queued events.
    bool Mouse(uint32_t uId, uint32_t uFlags = 0, int32_t iX = 10, int32_t iY = 20)
    {
        CQInput::CEvent kEvent(&uId);
        kEvent.m_iX = iX;
        kEvent.m_iY = iY;
        kEvent.m_uFlags = uFlags;
        return m_pSelection->OnInput(&kEvent);
    }
    bool Key(uint32_t uId, int iKey, uint32_t uFlags = 0)
    {
        CQInput::CEvent kEvent(&uId, iKey);
        kEvent.m_uFlags = uFlags;
        return m_pSelection->OnInput(&kEvent);
    }
    void Select(std::initializer_list<Actor*> lstActors)
    {
        // Clearing and adding are bracketed as one update of the selection. An empty list just
        // deselects, and results of Add() are not checked, so a refused actor would simply be
        // missing.
        m_pSelection->BeginUpdate();
        m_pSelection->Clear();
        for (Actor* pActor : lstActors)
            m_pSelection->Add(pActor);
        m_pSelection->EndUpdate();
    }
    // Each kept event: action id, then its actors.
    std::vector<std::vector<uint32_t>> Events()
    {
        // Kept events of other types are skipped. The queue is not emptied here, so the list grows
        // through a test, and several tests compare with the size they noted before a click.
        std::vector<std::vector<uint32_t>> lstOut;
        for (CQEventQueue::CEvent* pKept : m_Queue.m_lstKept)
            if (auto* pEvent = dynamic_cast<CAction::CEvent*>(pKept)) {
                std::vector<uint32_t> lstLine{static_cast<uint32_t>(pEvent->GetActionId())};
                lstLine.insert(lstLine.end(), pEvent->GetActors().begin(), pEvent->GetActors().end());
                lstOut.push_back(lstLine);
            }
        return lstOut;
    }
    static uint32_t H(Actor* pActor) { return pActor->CMapObject::GetHandle(); }
    // The action has to exist on the actor, since the result of FindAction() is used unchecked.
    // The index is the number that Events() puts first in its lines.
    static uint32_t Id(Actor* pActor, const char* pszAction)
    {
        return static_cast<uint32_t>(pActor->FindAction(K(pszAction))->GetIndex());
    }

    CGameActionServices m_GameActions;
    SelectionTestHost m_Host;
    CGameSelection* m_pSelection = nullptr;
};

TEST_F(GameSelectionTest, MembersKeepInsertionOrderAndTheirOwnerObject)
{
    Actor* a = Make("commander", 900, 500, 1);
    Actor* b = Make("commander", 500, 500, 1);
    Actor* c = Make("commander", 700, 500, 1);
    ASSERT_TRUE(a && b && c);
    // The actors stand at x = 900, 500 and 700, so a list sorted by position would differ from the
    // order of insertion expected here.
    Select({a, b, c});
    EXPECT_EQ(m_pSelection->GetHandles(), (std::vector<uint32_t>{H(a), H(b), H(c)}));
    EXPECT_EQ(m_pSelection->GetFirst(), a);
    // Taking a member out and adding it again moves it to the end: a, b, c becomes b, c, a.
    m_pSelection->Remove(a);
    m_pSelection->Add(a);
    EXPECT_EQ(m_pSelection->GetHandles(), (std::vector<uint32_t>{H(b), H(c), H(a)}));
    EXPECT_EQ(m_pSelection->GetSelectedActors(), (std::vector<uint32_t>{H(b), H(c), H(a)}));
    // Adding a member again keeps its place.
    m_pSelection->Add(b);
    EXPECT_EQ(m_pSelection->GetHandles(), (std::vector<uint32_t>{H(b), H(c), H(a)}));
    // An unselectable object needs force; null is no change and succeeds.
    Actor* pLocked = Make("commander", 1100, 500, 1);
    pLocked->SetVar(K("selectable"), char_(0));
    EXPECT_FALSE(m_pSelection->Add(pLocked));
    EXPECT_TRUE(m_pSelection->Add(pLocked, true));
    EXPECT_TRUE(m_pSelection->Add(nullptr));
    // b, c, a and the forced one make four; the null that was accepted just before is not counted.
    EXPECT_EQ(m_pSelection->GetCount(), 4u);
    // A member leaving the map is dropped from both lists.
    m_pSelection->ForgetObject(c);
    EXPECT_EQ(m_pSelection->GetHandles(), (std::vector<uint32_t>{H(b), H(a), H(pLocked)}));
    EXPECT_EQ(m_pSelection->GetSelectedActors(), (std::vector<uint32_t>{H(b), H(a), H(pLocked)}));
    m_pSelection->Clear();
    EXPECT_EQ(m_pSelection->GetFirst(), nullptr);
    // Each update that was begun has also been ended, including those opened inside the
    // selection's own calls.
    EXPECT_EQ(m_pSelection->GetNesting(), 0);
}

TEST_F(GameSelectionTest, ReselectingReusesTheFreedPlacesOfTheMarksRoot)
{
    Actor* a = Make("commander", 900, 500, 1);
    Actor* b = Make("commander", 500, 500, 1);
    Actor* c = Make("commander", 700, 500, 1);
    ASSERT_TRUE(a && b && c);
    NiNode* pMarks = m_pMap->GetSceneRoot(BaseMap::ROOT_SEL);
    ASSERT_NE(pMarks, nullptr);
    // GetArrayCount() also covers places that were freed, GetChildCount() only the occupied ones.
    // The pair shows whether places are reused.
    const uint32_t uBefore = pMarks->GetArrayCount();
    Select({a, b, c});
    const uint32_t uMarks = pMarks->GetChildCount();
    // With no marks at all, the comparisons in the loop would hold without testing anything.
    ASSERT_GT(uMarks, 0u);
    // Each drag that selects the three anew frees their places first: the
    // root's array never holds more than one selection's marks.
    for (int i = 0; i < 5; ++i) {
        Select({});
        EXPECT_EQ(pMarks->GetChildCount(), 0u) << i;
        Select({a, b, c});
        EXPECT_EQ(pMarks->GetChildCount(), uMarks) << i;
        // If freed places were not taken again, the array would grow by uMarks with each round;
        // with 3 marks that would be 15 more after five rounds.
        EXPECT_LE(pMarks->GetArrayCount(), uBefore + uMarks) << i;
    }
    Select({});
}

TEST_F(GameSelectionTest, RepeatedClicksSaySelectThenThreeSilentThenJoke)
{
    Actor* pUnit = Make("commander", 500, 500, 1);
    ASSERT_NE(pUnit, nullptr);
    const std::string strSelect = "voice " + std::to_string(H(pUnit)) + " select";
    const std::string strJoke = "voice " + std::to_string(H(pUnit)) + " joke";
    // The sixth click, after the joke, is silent and leaves the repeat count at 1, so the count
    // starts over with the joke but "select" is not said again.
    const std::vector<std::string> lstExpected = {strSelect, "", "", "", strJoke, ""};
    for (size_t i = 0; i < lstExpected.size(); ++i) {
        m_Host.m_Log.clear();
        m_pSelection->Replace(pUnit);
        // The voice lines of one click are joined, so a second voice in the same click would fail
        // the comparison too.
        std::string strVoice;
        for (const std::string& strLine : m_Host.m_Log)
            if (strLine.rfind("voice", 0) == 0)
                strVoice += strLine;
        EXPECT_EQ(strVoice, lstExpected[i]) << "click " << i + 1;
    }
    // Another selection change resets the count.
    EXPECT_EQ(m_pSelection->GetRepeatCount(pUnit), 1);
    m_pSelection->Remove(pUnit);
    EXPECT_EQ(m_pSelection->GetRepeatCount(pUnit), 0);
    // Not the local player's unit: silent.
    Actor* pOther = Make("commander", 900, 500, 2);
    m_Host.m_Log.clear();
    m_pSelection->Replace(pOther);
    EXPECT_EQ(std::count_if(m_Host.m_Log.begin(), m_Host.m_Log.end(),
                            [](const std::string& s) { return s.rfind("voice", 0) == 0; }),
              0);
}

TEST_F(GameSelectionTest, TheSpeakerIsAnOfficerOverUnitsAndACommanderOverAll)
{
    Actor* pUnit = Make("commander", 500, 500, 1);
    Actor* pOfficer = Make("commander", 700, 500, 1);
    Actor* pChief = Make("chieftain", 900, 500, 1);
    Actor* pOfficer2 = Make("commander", 1100, 500, 1);
    ASSERT_TRUE(pUnit && pOfficer && pChief && pOfficer2);
    // Here the rank comes from this variable, not from the template: pUnit is made from
    // "commander" as well but counts as a plain unit. The chieftain is the one who outranks the
    // officers.
    pOfficer->SetVar(K("officer"), int_(1));
    pOfficer2->SetVar(K("officer"), int_(1));
    // The draw decides between equals: with two officers, draw 1 gives the second. Draw 7 still
    // gives the chieftain, the only one of the top rank. The last row has a handle that belongs to
    // none of the actors, and it is passed over.
    struct
    {
        std::vector<uint32_t> lstHandles;
        uint32_t uDraw;
        Actor* pExpected;
    } const akCases[] = {
        {{}, 0, nullptr},
        {{H(pUnit)}, 0, pUnit},
        {{H(pUnit), H(pOfficer)}, 0, pOfficer},
        {{H(pOfficer), H(pUnit), H(pOfficer2)}, 1, pOfficer2},
        {{H(pOfficer), H(pChief), H(pOfficer2)}, 7, pChief},
        {{H(pUnit), 0x7FFFFFF0u}, 0, pUnit},
    };
    for (const auto& c : akCases) {
        m_Host.m_uDraw = c.uDraw;
        EXPECT_EQ(m_pSelection->PickSpeaker(&c.lstHandles), c.pExpected) << c.lstHandles.size() << " " << c.uDraw;
    }
}

TEST_F(GameSelectionTest, AnAllysDefaultActionIsPendingButARightClickIssuesNothing)
{
    Actor* pAlly = Make("commander", 500, 500, 2);
    ASSERT_NE(pAlly, nullptr);
    // The vector counts from 0, so this gives faction 2 the team of faction 1, which is the local
    // one.
    m_pMap->GetFactionVector()[1]->SetTeam(m_pMap->GetFactionVector()[0]->GetTeam());
    Select({pAlly});
    ASSERT_NE(m_pSelection->GetPendingAction(), nullptr);
    EXPECT_EQ(m_pSelection->GetPendingAction(), pAlly->FindAction(K("Move")));
    EXPECT_FALSE(m_pSelection->IsTargeting());
    // The click is passed on to the view instead of being consumed, and no command is queued
    // although an action is pending.
    EXPECT_TRUE(Mouse(CQInput::MOUSE_RBD));
    EXPECT_TRUE(Events().empty());

    // A faction of team 0 never offers one.
    m_pSelection->CancelPendingAction();
    // Both factions get team 0 and so still have equal teams, which shows that equality alone does
    // not make an ally.
    m_pMap->GetFactionVector()[1]->SetTeam(0);
    m_pMap->GetFactionVector()[0]->SetTeam(0);
    Select({});
    Select({pAlly});
    EXPECT_EQ(m_pSelection->GetPendingAction(), nullptr);
}

TEST_F(GameSelectionTest, ARightClickIssuesTheReadyDefaultActionForTheSelectionInOrder)
{
    Actor* a = Make("commander", 500, 500, 1);
    Actor* b = Make("commander", 700, 500, 1);
    ASSERT_TRUE(a && b);
    // b goes in first, which makes a the later member. Both offer Move on equal terms, so a's
    // action becomes the pending one.
    Select({b, a});
    CAction* pMove = m_pSelection->GetPendingAction();
    ASSERT_NE(pMove, nullptr);
    // Ties go to the later member.
    EXPECT_EQ(pMove, a->FindAction(K("Move")));
    EXPECT_TRUE(Mouse(CQInput::MOUSE_RBD));
    // The event names the owner of the action first and then the other members, hence a before b
    // although b was selected first.
    ASSERT_EQ(Events(), (std::vector<std::vector<uint32_t>>{{Id(a, "Move"), H(a), H(b)}}));
    auto* pEvent = dynamic_cast<CAction::CEvent*>(m_Queue.m_lstKept[0]);
    CQVariant* pPoint = pEvent->GetParams()->FindVar(K("pt"));
    ASSERT_NE(pPoint, nullptr);
    // The ground confirmation 50 above the ground, and the speaker's voice.
    EXPECT_NE(std::find(m_Host.m_Log.begin(), m_Host.m_Log.end(), "ground 1500 900 60"), m_Host.m_Log.end());
    EXPECT_EQ(m_pSelection->GetPendingAction(), nullptr);

    // Without ground the default action is not ready: nothing is issued.
    m_Host.m_bGround = false;
    // The selection has to look at the ground again before the click, or it would still work with
    // the point read earlier. The one event counted below is that of the first click.
    m_pSelection->UpdateActions();
    EXPECT_TRUE(Mouse(CQInput::MOUSE_RBD));
    EXPECT_EQ(Events().size(), 1u);
}

// A slow frame can read the ground under the cursor and then take a click
// somewhere else before its next update, with or without the move to the
// click's point that the window posts before a press away from the last
// polled pointer: the click's own point is issued.
TEST_F(GameSelectionTest, AClickAwayFromTheLastReadCursorIssuesAtTheClickedGround)
{
    // Both rounds share one queue, so each notes the number of events at its start and expects
    // exactly one more.
    for (const bool bMoveFirst : {false, true}) {
        SCOPED_TRACE(bMoveFirst ? "move, then click" : "click alone");
        Actor* a = Make("commander", 500, 500, 1);
        ASSERT_TRUE(a);
        m_Host.m_bGroundAtCursor = true;
        m_Host.m_Log.clear();
        const size_t uEvents = Events().size();
        Select({a});
        ASSERT_NE(m_pSelection->GetPendingAction(), nullptr);
        EXPECT_TRUE(Mouse(CQInput::MOUSE_MOVE, 0, 10, 20));
        // This reads the ground under (10, 20), which is (1000, 2000). The click at (30, 40) has
        // to replace it with (3000, 4000), and the mark lies at 10 + 50 = 60.
        m_pSelection->UpdateActions();
        EXPECT_EQ(m_pSelection->GetTargetGroundPoint(false).x, 1000.0f);
        if (bMoveFirst) {
            EXPECT_TRUE(Mouse(CQInput::MOUSE_MOVE, 0, 30, 40));
        }
        EXPECT_TRUE(Mouse(CQInput::MOUSE_RBD, 0, 30, 40));
        ASSERT_EQ(Events().size(), uEvents + 1);
        EXPECT_NE(std::find(m_Host.m_Log.begin(), m_Host.m_Log.end(), "ground 3000 4000 60"), m_Host.m_Log.end())
            << ::testing::PrintToString(m_Host.m_Log);
        EXPECT_EQ(m_pSelection->GetTargetGroundPoint(false).y, 4000.0f);
    }
}

TEST_F(GameSelectionTest, ShiftKeepsTargetingAndARightReleaseCancels)
{
    Actor* pUnit = Make("commander", 500, 500, 1);
    ASSERT_NE(pUnit, nullptr);
    Select({pUnit});
    CAction* pMove = pUnit->FindAction(K("Move"));
    // The pending default action starts targeting when it is activated.
    m_pSelection->ActivateAction(pMove);
    ASSERT_TRUE(m_pSelection->IsTargeting());
    m_pSelection->UpdateActions();
    // The left press is consumed but issues nothing; the command comes with the release.
    EXPECT_FALSE(Mouse(CQInput::MOUSE_LBD));
    EXPECT_FALSE(Mouse(CQInput::MOUSE_LBU, CQInput::FLAG_SHIFT));
    EXPECT_FALSE(Mouse(CQInput::MOUSE_LBU, CQInput::FLAG_SHIFT));
    EXPECT_TRUE(m_pSelection->IsTargeting());
    EXPECT_EQ(m_pSelection->GetPendingAction(), pMove);
    EXPECT_FALSE(Mouse(CQInput::MOUSE_LBU));
    EXPECT_FALSE(m_pSelection->IsTargeting());
    // Two releases with shift issued one command each and kept targeting on; the third, without
    // shift, issued its own and ended it.
    EXPECT_EQ(Events().size(), 3u);
    // The issuing release is not also a click for the view.
    EXPECT_TRUE(Mouse(CQInput::MOUSE_LBU));

    m_pSelection->ActivateAction(pMove);
    m_pSelection->UpdateActions();
    ASSERT_TRUE(m_pSelection->IsTargeting());
    // While targeting, the right press is consumed without effect; the cancelling is left to the
    // release.
    EXPECT_FALSE(Mouse(CQInput::MOUSE_RBD));
    // The release ends targeting; the view hears it.
    EXPECT_TRUE(Mouse(CQInput::MOUSE_RBU));
    EXPECT_FALSE(m_pSelection->IsTargeting());
    EXPECT_EQ(m_pSelection->GetPendingAction(), nullptr);
    EXPECT_FALSE(pMove->IsPending());
    // Still the three commands from before, so cancelling issued none.
    EXPECT_EQ(Events().size(), 3u);
    // Outside targeting the clicks go on to the view.
    EXPECT_TRUE(Mouse(CQInput::MOUSE_LBD));
}

TEST_F(GameSelectionTest, FunctionKeysReachTheSpecialButtonsOnlyWithoutModifiers)
{
    Actor* pUnit = Make("commander", 500, 500, 1);
    ASSERT_NE(pUnit, nullptr);
    Select({pUnit});
    m_Host.m_pSpecial = pUnit->FindAction(K("Stop"));
    // The action's targeting state is brought up to date by hand, since no frame has done it
    // before the key is pressed.
    pUnit->FindAction(K("Stop"))->UpdateTargeting();
    for (uint32_t uFlag : {CQInput::FLAG_CONTROL, CQInput::FLAG_ALT, CQInput::FLAG_SHIFT}) {
        // With a modifier held, both the press and the release go on to the view, and the special
        // button is not triggered.
        EXPECT_TRUE(Key(CQInput::KEY_DOWN, CGameSelection::KEY_F1, uFlag));
        EXPECT_TRUE(Key(CQInput::KEY_UP, CGameSelection::KEY_F1, uFlag));
    }
    EXPECT_TRUE(Events().empty());
    // Up is consumed and does nothing; down issues the instant action.
    EXPECT_FALSE(Key(CQInput::KEY_UP, CGameSelection::KEY_F1));
    EXPECT_TRUE(Events().empty());
    EXPECT_FALSE(Key(CQInput::KEY_DOWN, CGameSelection::KEY_F1));
    EXPECT_EQ(Events(), (std::vector<std::vector<uint32_t>>{{Id(pUnit, "Stop"), H(pUnit)}}));
    // F2 holds nothing, other keys pass.
    EXPECT_TRUE(Key(CQInput::KEY_DOWN, CGameSelection::KEY_F1 + 1));
    EXPECT_TRUE(Key(CQInput::KEY_UP, 'A'));
}

TEST_F(GameSelectionTest, ConfirmationsFlashTheTargetOrMarkTheGround)
{
    Actor* pUnit = Make("commander", 500, 500, 1);
    Actor* pEnemy = Make("plain", 1500, 900, 3);
    Actor* pLocked = Make("plain", 1600, 900, 3);
    ASSERT_TRUE(pUnit && pEnemy && pLocked);
    pLocked->SetVar(K("selectable"), int_(0));
    Select({pUnit});
    const std::string strFlash = "flash " + std::to_string(H(pEnemy));
    // Feedback switches only the ground mark: the enemy flashes in both rows, while the
    // unselectable target gets the ground mark with feedback on and nothing with it off. Move
    // marks the ground even with an enemy under the cursor.
    struct
    {
        const char* pszAction;
        Actor* pTarget;
        bool bFeedback;
        std::string strExpected;
    } const akCases[] = {
        {"Attack", pEnemy, true, strFlash},
        {"Attack", pEnemy, false, strFlash},
        {"Attack", pLocked, true, "ground 1500 900 60"},
        {"Attack", pLocked, false, ""},
        // Tags of "location" alone confirm on the ground.
        {"Move", pEnemy, true, "ground 1500 900 60"},
    };
    for (const auto& c : akCases) {
        SCOPED_TRACE(std::string(c.pszAction) + " " + std::to_string(c.bFeedback));
        m_Host.m_hObject = H(c.pTarget);
        m_Host.m_bFeedback = c.bFeedback;
        m_pSelection->ActivateAction(pUnit->FindAction(K(c.pszAction)));
        m_pSelection->UpdateActions();
        // The target has to be available before the click, or the release would have no command to
        // issue and the row would test nothing.
        ASSERT_TRUE(m_pSelection->GetPendingAction() && m_pSelection->GetPendingAction()->IsTargetAvailable());
        // Activating and updating may write to the log as well, so it is emptied just before the
        // click.
        m_Host.m_Log.clear();
        const size_t uBefore = Events().size();
        Mouse(CQInput::MOUSE_LBU);
        EXPECT_EQ(Events().size(), uBefore + 1);
        std::string strConfirm;
        // Only confirmations are collected; the voice and cursor lines of the same click are left
        // out.
        for (const std::string& strLine : m_Host.m_Log)
            if (strLine.rfind("flash", 0) == 0 || strLine.rfind("ground", 0) == 0)
                strConfirm += strLine;
        EXPECT_EQ(strConfirm, c.strExpected);
    }
}

TEST_F(GameSelectionTest, AUnitActionResumesByNameAcrossASelectionChangeAndAGlobalOneStays)
{
    Actor* a = Make("commander", 500, 500, 1);
    Actor* b = Make("commander", 700, 500, 1);
    ASSERT_TRUE(a && b);
    // b's actions know their state from an earlier frame.
    for (CAction* pAction : b->GetActions())
        pAction->UpdateTargeting();
    Select({a});
    m_pSelection->ActivateAction(a->FindAction(K("Attack")));
    ASSERT_TRUE(m_pSelection->IsTargeting());
    // The panel has to offer b's action before b is selected, because it is looked up by name
    // during the selection change.
    m_Host.m_Panel["Attack"] = b->FindAction(K("Attack"));
    Select({b});
    EXPECT_TRUE(m_pSelection->IsTargeting());
    EXPECT_EQ(m_pSelection->GetPendingAction(), b->FindAction(K("Attack")));
    // The pending state moves over to b's action and does not stay behind on the unit that was
    // deselected.
    EXPECT_FALSE(a->FindAction(K("Attack"))->IsPending());
    // No action of the name on the new panel: targeting ends.
    m_Host.m_Panel.clear();
    Select({a});
    EXPECT_FALSE(m_pSelection->IsTargeting());

    CAction::CreateGlobalActions();
    CAction* pGlobal = CAction::FindGlobalAction(1002);
    ASSERT_NE(pGlobal, nullptr);
    // The enabled state is refreshed before the action is made pending. Unlike a's Attack, it
    // survives the next selection change although the panel is empty.
    pGlobal->UpdateEnabledState();
    m_pSelection->SetPendingAction(pGlobal);
    ASSERT_EQ(m_pSelection->GetPendingAction(), pGlobal);
    Select({b});
    EXPECT_TRUE(m_pSelection->IsTargeting());
    EXPECT_EQ(m_pSelection->GetPendingAction(), pGlobal);
    m_pSelection->CancelPendingAction();
}

TEST_F(GameSelectionTest, TheTargetPickAcceptsOnlyWhatThePendingActionCanTarget)
{
    Actor* pUnit = Make("commander", 500, 500, 1);
    Actor* pFriend = Make("plain", 700, 500, 1);
    Actor* pEnemy = Make("plain", 900, 500, 3);
    ASSERT_TRUE(pUnit && pFriend && pEnemy);
    Select({pUnit});
    // Before an action is activated the pick takes the own unit too; once Attack is targeting, the
    // same unit is refused and the enemy accepted.
    EXPECT_TRUE(m_pSelection->AcceptPickTarget(pFriend));
    m_pSelection->ActivateAction(pUnit->FindAction(K("Attack")));
    EXPECT_TRUE(m_pSelection->AcceptPickTarget(pEnemy));
    EXPECT_FALSE(m_pSelection->AcceptPickTarget(pFriend));
    // The filter is installed for the pick only.
    TPickFilter pfnBefore = GetPickFilter();
    m_pSelection->UpdateActions();
    // The pick happens in this call, and the filter it sets is shared state outside the selection,
    // so the earlier one has to be back when it returns.
    m_pSelection->GetObjectUnderCursor();
    EXPECT_EQ(GetPickFilter(), pfnBefore);
    m_pSelection->CancelPendingAction();
}
TEST_F(GameSelectionTest, ScriptedClicksGiveTheSameEventsInEveryBuild)
{
    Actor* a = Make("commander", 500, 500, 1);
    Actor* b = Make("commander", 900, 700, 1);
    Actor* c = Make("commander", 1300, 500, 1);
    ASSERT_TRUE(a && b && c);
    Actor* const apUnits[] = {a, b, c};
    DeterminismDraw kDraw(131);
    DeterminismRecord kRecord;
    for (int iRound = 0; iRound < 24; ++iRound) {
        // The draws are made in a fixed order, in statements of their own, so the same seed gives
        // the same rounds. Adding or moving one changes the record from there on.
        const int iFirst = kDraw.Next() % 3;
        const int iSecond = kDraw.Next() % 3;
        const auto [iWholeX, iFractionX] = kDraw.WholeAndFraction(3000);
        const auto [iWholeY, iFractionY] = kDraw.WholeAndFraction(3000);
        const bool bTargeted = kDraw.Next() % 2 == 0;
        // The fraction counts in steps of 1 / 32768: a whole part of 100 and a fraction of 16384
        // give 3200 + 100 + 0.5 = 3300.5.
        const float fX = 3200.0f + static_cast<float>(iWholeX) + static_cast<float>(iFractionX) / 32768.0f;
        const float fY = 3200.0f + static_cast<float>(iWholeY) + static_cast<float>(iFractionY) / 32768.0f;
        m_Host.m_kGround = Point3(fX, fY, 0.0f);
        // Both draws may name the same unit. Adding it again changes nothing, so the selection
        // then has one member, and the length check below is left out for that case.
        Select({apUnits[iFirst], apUnits[iSecond]});
        m_pSelection->UpdateActions();
        const size_t uBefore = Events().size();
        if (bTargeted) {
            // The second unit was added last, so its Move is also the one that the right click
            // would issue by the rule that ties go to the later member.
            m_pSelection->ActivateAction(apUnits[iSecond]->FindAction(K("Move")));
            m_pSelection->UpdateActions();
            Mouse(CQInput::MOUSE_LBU);
        } else {
            Mouse(CQInput::MOUSE_RBD);
        }
        // One Move for the members, the action's owner first.
        ASSERT_EQ(Events().size(), uBefore + 1) << iRound;
        const std::vector<uint32_t> lstLine = Events().back();
        EXPECT_EQ(lstLine[0], Id(a, "Move"));
        if (iFirst != iSecond) {
            // The action id and two actors make three words.
            EXPECT_EQ(lstLine.size(), 3u);
        }
        auto* pEvent = dynamic_cast<CAction::CEvent*>(m_Queue.m_lstKept.back());
        auto* pPoint = pEvent ? xpoint3::DynamicCast(pEvent->GetParams()->FindVar(K("pt"))) : nullptr;
        ASSERT_NE(pPoint, nullptr);
        // The point travels as fixed-point numbers. The comparison is exact, so the float
        // coordinate must come through the conversion without losing a bit.
        EXPECT_EQ(FixpToDouble(pPoint->m_axValues[0]), static_cast<double>(fX));
        for (uint32_t uWord : lstLine)
            kRecord.Add("event", uWord);
        // The raw bits are recorded instead of a converted number, so a difference in the last
        // place would show.
        kRecord.Add("x", pPoint->m_axValues[0].m_uBits);
        kRecord.Add("y", pPoint->m_axValues[1].m_uBits);
        uint64_t uHash = 1469598103934665603ull;
        // The recorded bytes of the latest event are folded into one 64-bit number. Each step
        // depends on the one before, so the order of the bytes counts; the unsigned product wraps
        // around by definition.
        for (uint8_t ucByte : m_Queue.m_lstRecorded.back())
            uHash = (uHash ^ ucByte) * 1099511628211ull;
        kRecord.Add("form", uHash);
    }
    WriteDeterminism(kRecord);
}
}  // namespace
