// Action events: the written form, the run on every machine and the checks
// of who may command what.
#include <cmath>

#include "Src/Common/World/BaseFaction.h"
#include "library/foundation/CQMemoryStream.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVectorVariants.h"
#include "tests/DeterminismRecord.h"
#include "tests/Game/Actions/ActionFixture.h"

namespace
{
// Each step of every recording action, in order: "Execute <handle> x y",
// "AfterExecute <handle>".
std::vector<std::string> g_ActionSteps;

// Writes a 3000-byte text with its target.
class TextAction : public CAction
{
    QCLASS_DECLARE(TextAction)

public:
    bool WriteEventArgs(CQVarList* pParams) override
    {
        // The base class fills in its own arguments first, and the text is then set on the same
        // list. The base call's result is dropped, so only the text's SetVar decides what is
        // returned.
        CAction::WriteEventArgs(pParams);
        return pParams->SetVar(K("str"), str(CQString(std::string(3000, 'x').c_str())));
    }
};
QCLASS_REGISTER(TextAction, CAction)

class RecordingAction : public CAction
{
    QCLASS_DECLARE(RecordingAction)

public:
    // Logs the unit's handle and target point before handing over to the base class, so the line
    // stands ahead of whatever the base run causes. The point starts at zero because the result of
    // GetXPoint3 is not checked; an action without a point must still give a defined line.
    bool Execute(CQVarList* pParams) override
    {
        TFixp axPoint[3] = {};
        pParams->GetXPoint3(K("pt"), axPoint);
        char acLine[96];
        // The three decimals and the order of the values must match Step() in the fixture below,
        // since tests compare the two texts as a whole.
        std::snprintf(acLine, sizeof(acLine), "Execute %u %.3f %.3f", GetActorOwner()->CMapObject::GetHandle(),
                      FixpToDouble(axPoint[0]), FixpToDouble(axPoint[1]));
        g_ActionSteps.push_back(acLine);
        m_lstPoints.push_back(Vec3{axPoint[0], axPoint[1], axPoint[2]});
        return CAction::Execute(pParams);
    }
    void AfterExecute(CQVarList* pParams) override
    {
        g_ActionSteps.push_back("AfterExecute " + std::to_string(GetActorOwner()->CMapObject::GetHandle()));
        CAction::AfterExecute(pParams);
    }
    // One point per Execute, kept in full fixed-point precision. The text lines round to three
    // decimals, so tests that need the exact bits read them here.
    std::vector<Vec3> m_lstPoints;
};
QCLASS_REGISTER(RecordingAction, CAction)

std::string EventDumpText(CQVarObject& kVars)
{
    // Two written forms are compared through their text, which covers each entry without naming it
    // and shows the difference when a test fails.
    return kVars.Dump(CQString("")).GetText();
}

class ActionEventFixture : public ActionFixture
{
protected:
    void SetUp() override
    {
        ActionFixture::SetUp();
        // The list is global and outlives a single test, so steps left by an earlier one would
        // otherwise be counted here.
        g_ActionSteps.clear();
    }
    // Handles of the actors in order.
    std::vector<uint32_t> Handles(const std::vector<Actor*>& lstActors)
    {
        // Keeps the order given, which matters because the selection's order decides the order in
        // which units are written and run. Each pointer is dereferenced, so none may be null.
        std::vector<uint32_t> lstHandles;
        for (Actor* pActor : lstActors)
            lstHandles.push_back(pActor->CMapObject::GetHandle());
        return lstHandles;
    }
    // The event's written form as a property object (one reference).
    CQVarList* Write(CAction::CEvent& kEvent)
    {
        // The reference taken here belongs to the caller, who must call Release() on the form. A
        // failed Save is reported but does not stop the test, and the form is still returned.
        CQVarList* pForm = new CQVarList;
        pForm->AddRef();
        EXPECT_TRUE(kEvent.Save(*pForm));
        return pForm;
    }
    // Builds the line RecordingAction::Execute would log for this unit, so that expected steps can
    // be written as coordinates.
    std::string Step(const char* pszStep, Actor* pActor, double x, double y)
    {
        char acLine[96];
        std::snprintf(acLine, sizeof(acLine), "%s %u %.3f %.3f", pszStep, pActor->CMapObject::GetHandle(), x, y);
        return acLine;
    }
};
}  // namespace

TEST_F(ActionEventFixture, ANonDefaultActionRunsOnTheFirstUnitUnlessControlIsHeld)
{
    // The round without Control expects a cooldown of 5 on the acting unit and zero on the other;
    // the round with Control expects 5 on both.
    for (bool bControl : {false, true}) {
        Actor* pFirst = Make("mover", 1000, 1000, 1);
        Actor* pSecond = Make("mover", 1200, 1000, 1);
        ASSERT_TRUE(pFirst && pSecond);
        // The acting unit is deliberately listed second: the unit that runs must follow from the
        // action's owner and not from the selection's first entry.
        m_Actions.m_Selection = Handles({pSecond, pFirst});
        m_Actions.m_bControl = bControl;
        ASSERT_TRUE(IssueActionEvent(*pFirst->FindAction(K("Poke"))));
        // Nothing runs before the queue hands the event out.
        EXPECT_EQ(pFirst->FindAction(K("Poke"))->GetCooldownLeft(), TFixp{});
        m_Queue.RunDue();
        EXPECT_EQ(pFirst->FindAction(K("Poke"))->GetCooldownLeft(), FixpFromInt(5)) << bControl;
        EXPECT_EQ(pSecond->FindAction(K("Poke"))->GetCooldownLeft(), bControl ? FixpFromInt(5) : TFixp{}) << bControl;
        // Each round makes its own pair, because the check for a zero cooldown before RunDue needs
        // units that have not yet run the action.
        End(pFirst);
        End(pSecond);
    }
}

TEST_F(ActionEventFixture, AGroupMoveKeepsEachUnitsPlaceCutTo200)
{
    // Offsets from the centre (1000, 1000): (300, 400) and its mirror are
    // 500 long and cut to (120, 160); (60, 80) is 100 long and stays.
    const double adX[5] = {1300, 700, 1060, 940, 1000};
    const double adY[5] = {1400, 600, 1080, 920, 1000};
    // Each expected point is the click (1500, 1200) plus the unit's offset from the centre. For
    // unit 0 the offset (300, 400) is scaled by 200 / 500 = 0.4 to (120, 160), giving (1620,
    // 1360). Unit 2 keeps (60, 80) and goes to (1560, 1280). Unit 4 stands on the centre and gets
    // the click itself.
    const double adExpectedX[5] = {1620, 1380, 1560, 1440, 1500};
    const double adExpectedY[5] = {1360, 1040, 1280, 1120, 1200};
    std::vector<Actor*> lstMovers;
    for (int i = 0; i < 5; ++i)
        lstMovers.push_back(Make("mover", adX[i], adY[i], 1));
    for (Actor* pActor : lstMovers)
        ASSERT_NE(pActor, nullptr);
    m_Actions.m_Selection = Handles(lstMovers);
    CAction* pMove = lstMovers[0]->FindAction(K("Move"));
    ASSERT_NE(pMove, nullptr);
    const Vec3 kClick{Fx(1500), Fx(1200), lstMovers[0]->GetPosition().z};
    // A null object with a point means a move to the ground. This is the case in which the group
    // keeps its shape; the object case is tested separately below.
    pMove->SetTarget(nullptr, &kClick);
    ASSERT_TRUE(IssueActionEvent(*pMove));
    m_Queue.RunDue();
    // Five units with two steps each. This must hold before the loop, which reads entry 2 * i + 1
    // as the AfterExecute of unit i: unit 3, for example, has its two lines at 6 and 7.
    ASSERT_EQ(g_ActionSteps.size(), 10u);
    DeterminismRecord kRecord;
    for (int i = 0; i < 5; ++i) {
        RecordingAction* pAction = RecordingAction::DynamicCast(lstMovers[i]->FindAction(K("Move")));
        ASSERT_NE(pAction, nullptr);
        ASSERT_EQ(pAction->m_lstPoints.size(), 1u);
        const Vec3& kPoint = pAction->m_lstPoints[0];
        // The tolerance allows for fixed-point rounding in the scaling. The exact bits go into the
        // determinism record instead, where a difference of a single bit still counts.
        EXPECT_NEAR(FixpToDouble(kPoint.x), adExpectedX[i], 1e-3) << i;
        EXPECT_NEAR(FixpToDouble(kPoint.y), adExpectedY[i], 1e-3) << i;
        EXPECT_EQ(g_ActionSteps[2 * i + 1], "AfterExecute " + std::to_string(lstMovers[i]->CMapObject::GetHandle()));
        kRecord.Add(("x" + std::to_string(i)).c_str(), kPoint.x.m_uBits);
        kRecord.Add(("y" + std::to_string(i)).c_str(), kPoint.y.m_uBits);
    }
    WriteDeterminism(kRecord);
}

TEST_F(ActionEventFixture, AMoveOntoAnObjectGivesEveryUnitTheSameTarget)
{
    // The units stand far apart, so any offset from their centre would show in the logged points.
    std::vector<Actor*> lstMovers = {Make("mover", 1000, 1000, 1), Make("mover", 1400, 1000, 1),
                                     Make("mover", 1000, 1600, 1)};
    Actor* pTarget = Make("plain", 2000, 2100, 2);
    ASSERT_NE(pTarget, nullptr);
    m_Actions.m_Selection = Handles(lstMovers);
    CAction* pMove = lstMovers[0]->FindAction(K("Move"));
    // With an object and no point, the target's own position (2000, 2100) is expected for each
    // unit without a group offset, although the target belongs to another faction.
    pMove->SetTarget(pTarget, nullptr);
    ASSERT_TRUE(IssueActionEvent(*pMove));
    m_Queue.RunDue();
    // Comparing the whole list also fixes the order: a unit finishes with AfterExecute before the
    // next one starts, and the units follow the selection.
    EXPECT_EQ(g_ActionSteps, (std::vector<std::string>{
                           Step("Execute", lstMovers[0], 2000, 2100), "AfterExecute " + std::to_string(lstMovers[0]->CMapObject::GetHandle()),
                           Step("Execute", lstMovers[1], 2000, 2100), "AfterExecute " + std::to_string(lstMovers[1]->CMapObject::GetHandle()),
                           Step("Execute", lstMovers[2], 2000, 2100), "AfterExecute " + std::to_string(lstMovers[2]->CMapObject::GetHandle())}));
}

TEST_F(ActionEventFixture, TheActingUnitIsWrittenFirstAndTheRestFollowWithoutGaps)
{
    Actor* pA = Make("mover", 1000, 1000, 1);
    Actor* pB = Make("mover", 1200, 1000, 1);
    Actor* pC = Make("mover", 1400, 1000, 1);
    ASSERT_TRUE(pA && pB && pC);
    // pA owns the action but is listed in the middle. It has to move to the front, and pB and pC
    // close up behind it, so the form reads A, B, C and not A, B, A, C.
    m_Actions.m_Selection = Handles({pB, pA, pC});
    CAction::CEvent kEvent(pA->FindAction(K("Poke")));
    CQVarList* pForm = Write(kEvent);
    int iCount = 0;
    EXPECT_TRUE(pForm->GetInt(K("actors_count"), iCount));
    EXPECT_EQ(iCount, 3);
    const uint32_t auExpected[3] = {pA->CMapObject::GetHandle(), pB->CMapObject::GetHandle(), pC->CMapObject::GetHandle()};
    for (int i = 0; i < 3; ++i) {
        int iHandle = 0;
        EXPECT_TRUE(pForm->GetInt(K(("actor_" + std::to_string(i)).c_str()), iHandle)) << i;
        EXPECT_EQ(static_cast<uint32_t>(iHandle), auExpected[i]) << i;
    }
    // A key past the count would mean that the acting unit was written twice or that its old place
    // was left in.
    EXPECT_EQ(pForm->FindVar(K("actor_3")), nullptr);
    int iId = 0;
    EXPECT_TRUE(pForm->GetInt(K("action_id"), iId));
    EXPECT_EQ(iId, pA->FindAction(K("Poke"))->GetIndex());
    pForm->Release();
}

TEST_F(ActionEventFixture, ReadWriteReadKeepsTheFlagAndEveryParameter)
{
    CAction::CEvent kFirst;
    kFirst.SetActionId(7);
    kFirst.SetMods(1);
    kFirst.m_fTime = Fx(12.5);
    kFirst.m_ucPlayer = 3;
    // The zero in the middle must survive reading and writing: a handle that names nothing keeps
    // its place, and the list is not closed up around it.
    kFirst.GetActors() = {41, 0, 43};
    CQVarList& kParams = *kFirst.GetParams();
    CQVarObject::SetXPoint3(Fx(10), Fx(-20.5), Fx(3), kParams, K("pt"));
    kParams.SetVar(K("h"), int_(99));
    kParams.SetVar(K("bt"), char_(4));
    kParams.SetVar(K("int"), int_(-5));
    kParams.SetVar(K("dblclk"), char_(1));
    kParams.SetVar(K("str"), str(CQString("north")));
    const uint8_t aucBytes[3] = {1, 2, 250};
    mem kBlock;
    ASSERT_TRUE(kBlock.SetData(aucBytes, 3));
    kParams.SetVar(K("mem"), kBlock);
    kParams.SetVar(K("faction"), char_(2));
    // Not one of the eight: never written.
    kParams.SetVar(K("other"), int_(1));
    CQVarList* pFirstForm = Write(kFirst);
    int iMask = 0;
    EXPECT_TRUE(pFirstForm->GetInt(K("params"), iMask));
    // One bit for each of the eight parameters set above. The ninth, "other", has no bit and must
    // leave no trace in the form.
    EXPECT_EQ(iMask, 0xFF);
    EXPECT_EQ(pFirstForm->FindVar(K("other")), nullptr);

    CAction::CEvent kSecond;
    ASSERT_TRUE(kSecond.Load(*pFirstForm));
    EXPECT_EQ(kSecond.GetActionId(), 7);
    EXPECT_EQ(kSecond.GetMods(), 1);
    EXPECT_EQ(kSecond.m_fTime, Fx(12.5));
    EXPECT_EQ(kSecond.m_ucPlayer, 3);
    EXPECT_EQ(kSecond.GetActors(), CAction::CEvent::THandleList({41, 0, 43}));
    TFixp axPoint[3] = {};
    EXPECT_TRUE(kSecond.GetParams()->GetXPoint3(K("pt"), axPoint));
    // The middle coordinate is checked because it is both negative and fractional, so a lost sign
    // or a lost fraction would show.
    EXPECT_EQ(axPoint[1], Fx(-20.5));
    CQString strText;
    EXPECT_TRUE(kSecond.GetParams()->GetStr(strText, K("str")));
    EXPECT_STREQ(strText.GetText(), "north");
    CQVarList* pSecondForm = Write(kSecond);
    // The dumps also cover the parameters not read back one by one above, such as "h", "mem" and
    // "faction".
    EXPECT_EQ(EventDumpText(*pFirstForm), EventDumpText(*pSecondForm));

    // Through the queue's binary store: the same bytes again.
    CLocalEventQueue::TBuffer kBytes;
    CLocalEventQueue::TBuffer kAgain;
    ASSERT_TRUE(CLocalEventQueue::WriteEvent(kSecond, kBytes));
    // ReadEvent returns an event that the caller must delete, or null if the bytes are refused.
    CQEventQueue::CEvent* pRead = CLocalEventQueue::ReadEvent(kBytes);
    ASSERT_NE(pRead, nullptr);
    ASSERT_TRUE(CLocalEventQueue::WriteEvent(*pRead, kAgain));
    EXPECT_EQ(kBytes, kAgain);
    delete pRead;
    pSecondForm->Release();

    // Mask bits above 0x80 carry nothing; a missing actor key ends the list.
    pFirstForm->SetVar(K("params"), int_(0x7FFFFF00 | 0x02));
    // 200 does not fit a signed byte and is stored as 200 - 256 = -56. Three handles are still
    // expected, so the negative value must not be taken for an empty list, and reading stops at
    // the missing "actor_3".
    pFirstForm->SetVar(K("actors_count"), char_(static_cast<int8_t>(200)));
    CAction::CEvent kThird;
    ASSERT_TRUE(kThird.Load(*pFirstForm));
    EXPECT_EQ(kThird.GetActors().size(), 3u);
    CQVarList* pThirdForm = Write(kThird);
    int iThirdMask = 0;
    EXPECT_TRUE(pThirdForm->GetInt(K("params"), iThirdMask));
    // The high bits set above must be dropped on reading and not carried along: the form written
    // again holds just the one known bit.
    EXPECT_EQ(iThirdMask, 0x02);
    pThirdForm->Release();
    pFirstForm->Release();
}

TEST_F(ActionEventFixture, AFactionWideActionCoolsDownForTheSendersFactionOnly)
{
    // The global actions must exist before one can be looked up by number. The base fixture's
    // TearDown clears them again.
    CAction::CreateGlobalActions();
    CAction* pStrike = CAction::FindGlobalAction(1001);
    ASSERT_NE(pStrike, nullptr);
    for (int iFaction : {1, 2})
        m_pMap->GetFaction(iFaction)->GetRes().m_iRes = 500;
    struct Case
    {
        // The logic time of the run, the sending player, and the resources of factions 1 and 2
        // expected afterwards. The amounts build on the cases before, since nothing is reset in
        // between.
        double m_dTime;
        uint8_t m_ucPlayer;
        int m_aiRes[2];
    };
    // The written "faction" is always the local slot 1; the sender's own
    // faction pays and cools down.
    const Case aCases[] = {{1, 1, {400, 500}}, {5, 1, {400, 500}}, {5, 2, {400, 400}}, {11.5, 1, {300, 400}}};
    for (const Case& c : aCases) {
        m_pMap->SetLogicTime(Fx(c.m_dTime));
        m_Queue.m_ucPlayer = c.m_ucPlayer;
        ASSERT_TRUE(IssueActionEvent(*pStrike));
        m_Queue.RunDue();
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(m_pMap->GetFaction(i + 1)->GetRes().m_iRes, c.m_aiRes[i]) << c.m_dTime << " " << i;
    }
    // The map holds the logic time of the faction's last paid run, not the time left: 11.5 for
    // faction 1 and 5 for faction 2.
    EXPECT_EQ(m_pMap->GetFaction(1)->GetActionCooldowns()[1001], Fx(11.5));
    EXPECT_EQ(m_pMap->GetFaction(2)->GetActionCooldowns()[1001], Fx(5));
}

TEST_F(ActionEventFixture, ActorsOfAnotherFactionThanTheSendersAreSkipped)
{
    Actor* pA = Make("mover", 1000, 1000, 1);
    Actor* pEnemy = Make("mover", 1200, 1000, 2);
    Actor* pB = Make("mover", 1400, 1000, 1);
    ASSERT_TRUE(pA && pEnemy && pB);
    const Vec3 kClick{Fx(2000), Fx(1000), pA->GetPosition().z};
    struct Case
    {
        uint8_t m_ucPlayer;
        std::vector<Actor*> m_Moved;
    };
    // Player 2 names faction 1's units: nothing moves; its own unit only
    // where it is listed.
    const Case aCases[] = {{1, {pA, pB}}, {2, {pEnemy}}};
    for (const Case& c : aCases) {
        g_ActionSteps.clear();
        m_Queue.m_ucPlayer = c.m_ucPlayer;
        m_Actions.m_Selection = Handles({pA, pEnemy, pB});
        CAction* pMove = pA->FindAction(K("Move"));
        pMove->SetTarget(nullptr, &kClick);
        ASSERT_TRUE(IssueActionEvent(*pMove));
        m_Queue.RunDue();
        std::vector<std::string> lstExpected;
        for (Actor* pActor : c.m_Moved)
            lstExpected.push_back("AfterExecute " + std::to_string(pActor->CMapObject::GetHandle()));
        // Just the AfterExecute lines are compared, as this test is about who moves and not where
        // to; the points would depend on the group's offsets. rfind with position 0 tests whether
        // the line starts with the word.
        std::vector<std::string> lstAfter;
        for (const std::string& strStep : g_ActionSteps)
            if (strStep.rfind("AfterExecute", 0) == 0)
                lstAfter.push_back(strStep);
        EXPECT_EQ(lstAfter, lstExpected) << int(c.m_ucPlayer);
    }
    // Player 2 listing only faction 1's units moves nothing.
    g_ActionSteps.clear();
    // The queue's player is still 2 from the last case, which is what makes this selection one of
    // foreign units throughout.
    m_Actions.m_Selection = Handles({pA, pB});
    pA->FindAction(K("Move"))->SetTarget(nullptr, &kClick);
    ASSERT_TRUE(IssueActionEvent(*pA->FindAction(K("Move"))));
    m_Queue.RunDue();
    EXPECT_TRUE(g_ActionSteps.empty());
}

TEST_F(ActionEventFixture, StopOnASiteRefundsItAndEndsItAfterItsStepsWithoutAfterExecute)
{
    Actor* pSite = Make("site", 1000, 1000, 1);
    ASSERT_NE(pSite, nullptr);
    // Only this list makes the unit a construction site for the code under test; the fake services
    // answer from it.
    m_Actions.m_Sites = {pSite};
    m_Actions.m_Selection = Handles({pSite});
    m_pMap->GetFaction(1)->GetRes().m_iRes = 20;
    ASSERT_TRUE(IssueActionEvent(*pSite->FindAction(K("Stop"))));
    m_Queue.RunDue();
    // The list holds Execute alone: once the site has been given up, AfterExecute must not follow
    // on the same action.
    EXPECT_EQ(g_ActionSteps, (std::vector<std::string>{Step("Execute", pSite, 0, 0)}));
    // The 20 set above plus a refund of 150.
    EXPECT_EQ(m_pMap->GetFaction(1)->GetRes().m_iRes, 170);
    EXPECT_EQ(m_Actions.m_Destroyed, (std::vector<Actor*>{pSite}));
    // The fake DestroyObject clears the unit's actions, so an empty list shows that the request
    // reached it.
    EXPECT_TRUE(pSite->GetActions().empty());
}

TEST_F(ActionEventFixture, A255ActorEventWritesReadsAndWritesAgainWithinItsBytes)
{
    Actor* pLead = Make("mover", 1000, 1000, 1);
    ASSERT_NE(pLead, nullptr);
    // With the lead unit this makes 301 candidates, more than the 255 the form takes. The handles
    // are plain numbers; no units are made for them, since this test writes and reads the event
    // but does not run it.
    for (uint32_t u = 0; u < 300; ++u)
        m_Actions.m_Selection.push_back(100000 + u);
    const Vec3 kClick{Fx(1500), Fx(1500), Fx(0)};
    pLead->FindAction(K("Move"))->SetTarget(nullptr, &kClick);
    CAction::CEvent kEvent(pLead->FindAction(K("Move")));
    CQVarList* pForm = Write(kEvent);
    ASSERT_EQ(kEvent.GetActors().size(), 255u);
    EXPECT_EQ(kEvent.GetActors()[0], pLead->CMapObject::GetHandle());
    // The lead takes entry 0, so entry n holds 100000 + n - 1; the last one, 254, holds 100253.
    // The handles beyond it are cut from the end.
    EXPECT_EQ(kEvent.GetActors()[254], 100253u);
    EXPECT_NE(pForm->FindVar(K("actor_254")), nullptr);
    EXPECT_EQ(pForm->FindVar(K("actor_255")), nullptr);
    // 5 base bytes, id 4, count 1, mods 1, 255 handles, mask 4, point 12.
    EXPECT_EQ(kEvent.MeasureForm(), 5 + 4 + 1 + 1 + 255 * 4 + 4 + 12);
    CAction::CEvent kRead;
    ASSERT_TRUE(kRead.Load(*pForm));
    EXPECT_EQ(kRead.GetActors(), kEvent.GetActors());
    CQVarList* pAgain = Write(kRead);
    EXPECT_EQ(EventDumpText(*pForm), EventDumpText(*pAgain));
    // The stream form the queue asks for holds it.
    std::vector<uint8_t> vecBuffer(CAction::CEvent::DATA_SIZE);
    CQMemoryStream kStream(vecBuffer.data(), CAction::CEvent::DATA_SIZE);
    EXPECT_TRUE(kRead.Save(kStream));
    pAgain->Release();
    pForm->Release();

    // A long text leaves room for fewer actors: the trailing ones are dropped
    // and the form still fits.
    CAction::CEvent kLong(pLead->FindAction(K("Chatter")));
    CQVarList* pLongForm = Write(kLong);
    const size_t uKept = kLong.GetActors().size();
    EXPECT_LT(uKept, 255u);
    EXPECT_GT(uKept, 1u);
    // Again entry n holds 100000 + n - 1, here with n = uKept - 1. If 10 were kept, entry 9 would
    // be 100008. A handle dropped from the middle would shift this value.
    EXPECT_EQ(kLong.GetActors()[uKept - 1], 100000u + static_cast<uint32_t>(uKept) - 2);
    const int iBytes = kLong.MeasureForm();
    EXPECT_GT(iBytes, 0);
    // One more four-byte handle would exceed DATA_SIZE, so no more actors were dropped than
    // needed.
    EXPECT_GT(iBytes + 4, static_cast<int>(CAction::CEvent::DATA_SIZE));
    pLongForm->Release();
    // An event that was read and does not fit is not written at all.
    kLong.GetParams()->SetVar(K("str"), str(CQString(std::string(4000, 'y').c_str())));
    // The list is made by hand because Write() expects Save to succeed, and here it must fail.
    CQVarList* pTooLong = new CQVarList;
    pTooLong->AddRef();
    EXPECT_FALSE(kLong.Save(*pTooLong));
    pTooLong->Release();
    // A block longer than the form is not read.
    CQVarList* pBig = Write(kRead);
    std::vector<uint8_t> vecBig(5000, 7);
    mem kBig;
    ASSERT_TRUE(kBig.SetData(vecBig.data(), 5000));
    pBig->SetVar(K("mem"), kBig);
    // Two bits are set, 0x01 and 0x40. The block of 5000 bytes must be left out while the point
    // still arrives, so one oversized parameter does not spoil the whole event.
    pBig->SetVar(K("params"), int_(0x41));
    CAction::CEvent kBigRead;
    ASSERT_TRUE(kBigRead.Load(*pBig));
    EXPECT_EQ(kBigRead.GetParams()->FindVar(K("mem")), nullptr);
    EXPECT_NE(kBigRead.GetParams()->FindVar(K("pt")), nullptr);
    pBig->Release();
}

TEST_F(ActionEventFixture, DamagedStoreBytesAreRefusedOrReadWriteAndReadAgainEqual)
{
    // A written event with every parameter, then each of its prefixes and
    // each of its bytes flipped.
    CAction::CEvent kEvent;
    kEvent.SetActionId(3);
    kEvent.GetActors() = {7, 8};
    CQVarObject::SetXPoint3(Fx(1), Fx(2), Fx(3), *kEvent.GetParams(), K("pt"));
    kEvent.GetParams()->SetVar(K("str"), str(CQString("abc")));
    const uint8_t aucBytes[2] = {9, 10};
    mem kBlock;
    ASSERT_TRUE(kBlock.SetData(aucBytes, 2));
    kEvent.GetParams()->SetVar(K("mem"), kBlock);
    CLocalEventQueue::TBuffer kWritten;
    ASSERT_TRUE(CLocalEventQueue::WriteEvent(kEvent, kWritten));
    std::vector<CLocalEventQueue::TBuffer> lstInputs;
    // Each byte adds two inputs: the first u bytes alone, beginning with an empty buffer, and the
    // full form with byte u changed. The unharmed form is not among them and is read on its own at
    // the end.
    for (size_t u = 0; u < kWritten.size(); ++u) {
        lstInputs.emplace_back(kWritten.begin(), kWritten.begin() + static_cast<long>(u));
        CLocalEventQueue::TBuffer kFlipped = kWritten;
        // XOR with a value other than zero changes the byte whatever it held: 0x03, for example,
        // becomes 0xA6.
        kFlipped[u] ^= 0xA5;
        lstInputs.push_back(kFlipped);
    }
    for (const CLocalEventQueue::TBuffer& kInput : lstInputs) {
        CQEventQueue::CEvent* pFirst = CLocalEventQueue::ReadEvent(kInput);
        // A refusal is a valid answer to damaged bytes, and so is a WriteEvent that fails below.
        // What has been written, however, must be readable.
        if (!pFirst)
            continue;
        CLocalEventQueue::TBuffer kOnce;
        CLocalEventQueue::TBuffer kTwice;
        if (CLocalEventQueue::WriteEvent(*pFirst, kOnce)) {
            CQEventQueue::CEvent* pSecond = CLocalEventQueue::ReadEvent(kOnce);
            ASSERT_NE(pSecond, nullptr);
            ASSERT_TRUE(CLocalEventQueue::WriteEvent(*pSecond, kTwice));
            // The comparison is between the two written forms and not with the damaged input,
            // because the first reading may drop parts that the writer does not put back.
            EXPECT_EQ(kOnce, kTwice);
            delete pSecond;
        }
        delete pFirst;
    }
    // The whole form itself reads.
    CQEventQueue::CEvent* pWhole = CLocalEventQueue::ReadEvent(kWritten);
    // The loop accepts a refusal for any input, so it would also pass with a reader that refuses
    // everything. This check rules that out.
    ASSERT_NE(pWhole, nullptr);
    delete pWhole;
}
