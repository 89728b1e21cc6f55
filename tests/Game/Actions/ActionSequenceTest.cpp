// The action sequence: what a definition loads, the key window and its
// confirmation through the action event, the script's three steps to the
// end, the keys the runner takes, and the waits it draws while no window
// may open.
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "Src/Common/Map/BaseMap.h"
#include "Src/Game/Actions/Action.h"
#include "Src/Game/Actions/ActionSequence.h"
#include "Src/Game/Actors/Faction.h"
#include "Src/Game/Actors/Unit.h"
#include "Src/Game/Selection/GameSelection.h"
#include "library/foundation/CQRandom.h"
#include "library/shell/CQInput.h"
#include "tests/DeterminismRecord.h"
#include "tests/Game/Actors/ScriptedRandom.h"
#include "tests/Game/Script/ScriptedActorFixture.h"

namespace
{
std::vector<std::string> g_SequenceTexts;

// Keeps the floating texts it is asked to show. An actor, not a unit: a
// unit is a charge target only while it has a target of its own.
class TextUnit : public Actor
{
    QCLASS_DECLARE(TextUnit)

public:
    void ShowFloatingText(const char* pszText) override { g_SequenceTexts.push_back(pszText); }
};
QCLASS_REGISTER(TextUnit, Actor)

class LocalHost : public IFactionHost
{
public:
    int GetLocalPlayerSlot() override { return 1; }
};

const char* const kSequenceDefinitions = R"(
TextUnit seqthree {
	hull = 100
	action_sequence {
		program = "PrgSeqTest"
		activation_time = 5, 10
		action_times = "2, 2, 2"
		keyboard_attach01 = "pt_top, KeyF5, extra"
	}
}

TextUnit seqnoactivation {
	hull = 100
	action_sequence {
		action_times = "2"
	}
}

TextUnit seqnotimes {
	hull = 100
	action_sequence {
		activation_time = 5, 10
	}
}
)";
}  // namespace

class ActionSequenceTest : public ScriptedActorFixture
{
protected:
    const char* Definitions() const override { return kSequenceDefinitions; }
    void AddSuiteFiles(const std::string& strData) override
    {
        std::filesystem::create_directories(strData + "/db/actions");
        std::filesystem::copy_file(Repository() + "db/actions/default.dt", strData + "/db/actions/default.dt");
        std::filesystem::copy_file(Repository() + "db/actions/kinds.dt", strData + "/db/actions/kinds.dt");
    }
    void SetUp() override
    {
        g_SequenceTexts.clear();
        ScriptedActorFixture::SetUp();
        IEventQueue::SetCurrent(&m_Queue);
        IFactionHost::SetCurrent(&m_LocalHost);
        m_pMap->ScriptRandom(&m_Random);
        // The program records every answer of the sequence state.
        Lua("function actors.Actor.PrgSeqTest(self)"
            "  rec.r = ''"
            "  while true do"
            "    local r = self:ActionSequenceWaitFeedback()"
            "    rec.r = rec.r .. tostring(r) .. ' '"
            "    if r == nil or r == 'FAIL' or r == 'FINISHED' then self:Sleep() end"
            "    self:ActionSequenceNextAction()"
            "  end "
            "end");
    }
    void TearDown() override
    {
        m_pMap->ScriptRandom(nullptr);
        IFactionHost::SetCurrent(nullptr);
        IEventQueue::SetCurrent(nullptr);
        ScriptedActorFixture::TearDown();
        CActionSequence::s_hActive = 0;
    }
    // One logic step: the runner, then the program.
    void Tick(Actor* p, double dTime)
    {
        m_pMap->SetLogicTime(Fx(dTime));
        p->GetActionSequence()->Update(Fx(dTime));
        if (CLuaController* c = p->GetLuaController(false))
            c->Update(Fx(dTime));
    }

    CLocalEventQueue m_Queue;
    LocalHost m_LocalHost;
    ScriptedRandom m_Random;
};

// Without "activation_time" or without "action_times" nothing is loaded and
// the runner stays off.
TEST_F(ActionSequenceTest, AnEntryWithoutItsTimesIsDroppedAndTheRunnerStaysOff)
{
    for (const char* pszId : {"seqnoactivation", "seqnotimes", "walker"}) {
        Actor* p = Make(pszId, 1000, 1000, 1);
        ASSERT_NE(p, nullptr) << pszId;
        CActionSequence* pSequence = p->GetActionSequence();
        ASSERT_NE(pSequence, nullptr) << pszId;
        EXPECT_TRUE(pSequence->GetEntries().empty()) << pszId;
        for (double t : {0.0, 10.0, 20.0})
            Tick(p, t);
        EXPECT_EQ(pSequence->GetState(), CActionSequence::STATE_OFF) << pszId;
        EXPECT_EQ(m_Random.m_iDraws, 0) << pszId;
    }
}

// The times are read in order; a keyboard_attach01 of three words leaves F5
// without an attachment, so F5 shows as the text "F5". The window opens at
// the drawn wait (5 + 0.5 x 5) and closes after the first step's 2 s.
TEST_F(ActionSequenceTest, AThreeWordAttachmentIsIgnoredAndF5ShowsAsText)
{
    m_pMap->SetChargeMode(true);
    m_Random.m_Values = {500000, 0};
    Actor* p = Make("seqthree", 1000, 1000, 1);
    ASSERT_NE(p, nullptr);
    CActionSequence* pSequence = p->GetActionSequence();
    ASSERT_EQ(pSequence->GetEntries().size(), 1u);
    const CActionSequence::TEntry& kEntry = *pSequence->GetEntries()[0];
    ASSERT_EQ(kEntry.m_aTimes.size(), 3u);
    for (const TFixp& x : kEntry.m_aTimes)
        EXPECT_EQ(x, FixpFromInt(2));
    ASSERT_EQ(kEntry.m_aNodes.size(), 1u);
    EXPECT_TRUE(kEntry.m_aNodes[0].IsEmpty());
    EXPECT_EQ(pSequence->GetState(), CActionSequence::STATE_READY);
    Tick(p, 0);
    EXPECT_EQ(pSequence->GetState(), CActionSequence::STATE_WAITING);
    EXPECT_NEAR(FixpToDouble(pSequence->GetTime()), 7.5, 1e-4);
    Tick(p, 7);
    EXPECT_EQ(pSequence->GetState(), CActionSequence::STATE_WAITING);
    EXPECT_TRUE(g_SequenceTexts.empty());
    Tick(p, 7.5);
    EXPECT_EQ(pSequence->GetState(), CActionSequence::STATE_WINDOW);
    EXPECT_EQ(pSequence->GetKey(), 338);
    EXPECT_EQ(g_SequenceTexts, std::vector<std::string>{"F5"});
    EXPECT_NE(p->FindAction(K("ActionSequence")), nullptr);
    EXPECT_NEAR(FixpToDouble(pSequence->GetTime()), 9.5, 1e-4);
    // Unconfirmed, the window closes and the action goes.
    Tick(p, 9.5);
    EXPECT_EQ(pSequence->GetState(), CActionSequence::STATE_WAITING);
    EXPECT_EQ(p->FindAction(K("ActionSequence")), nullptr);
}

// A confirmation that carries the number of a window already closed does
// nothing; the current window's number confirms.
TEST_F(ActionSequenceTest, AConfirmationOfAnEarlierWindowDoesNothing)
{
    m_pMap->SetChargeMode(true);
    m_Random.m_Values = {0, 1};
    Actor* p = Make("seqthree", 1000, 1000, 1);
    ASSERT_NE(p, nullptr);
    CActionSequence* pSequence = p->GetActionSequence();
    Tick(p, 0);
    Tick(p, 5);
    ASSERT_EQ(pSequence->GetState(), CActionSequence::STATE_WINDOW);
    const int iFirst = pSequence->GetActivationCount();
    Tick(p, 7);
    ASSERT_EQ(pSequence->GetState(), CActionSequence::STATE_WAITING);
    Tick(p, 12);
    ASSERT_EQ(pSequence->GetState(), CActionSequence::STATE_WINDOW);
    EXPECT_EQ(pSequence->GetActivationCount(), iFirst + 1);
    pSequence->Confirm(iFirst);
    EXPECT_EQ(pSequence->GetState(), CActionSequence::STATE_WINDOW);
    pSequence->Confirm(iFirst + 1);
    EXPECT_EQ(pSequence->GetState(), CActionSequence::STATE_CONFIRMED);
    // A repeated one of the same window does nothing either.
    pSequence->Confirm(iFirst + 1);
    EXPECT_EQ(pSequence->GetState(), CActionSequence::STATE_CONFIRMED);
}

// Three keys pressed in time, each confirmed by the action event: the program
// starts at the first, its waiting state answers each step and finally
// "FINISHED", and the runner is finished. F9 and a wrong key are never taken.
TEST_F(ActionSequenceTest, ThreeConfirmedStepsFinishTheSequenceAndTheScript)
{
    m_pMap->SetChargeMode(true);
    // Wait draw, then the keys F6, F8 and F5.
    m_Random.m_Values = {0, 1, 3, 4};
    Actor* p = Make("seqthree", 1000, 1000, 1);
    ASSERT_NE(p, nullptr);
    CActionSequence* pSequence = p->GetActionSequence();
    Tick(p, 0);
    Tick(p, 5);
    ASSERT_EQ(pSequence->GetState(), CActionSequence::STATE_WINDOW);
    const int aiKeys[] = {339, 341, 338};
    double t = 5;
    for (int iStep = 0; iStep < 3; ++iStep) {
        ASSERT_EQ(pSequence->GetState(), CActionSequence::STATE_WINDOW) << iStep;
        EXPECT_EQ(pSequence->GetKey(), aiKeys[iStep]) << iStep;
        const int iWrong = aiKeys[iStep] == 338 ? 339 : 338;
        EXPECT_FALSE(CActionSequence::DispatchKey(m_pMap, iWrong)) << iStep;
        EXPECT_FALSE(CActionSequence::DispatchKey(m_pMap, 342)) << iStep;
        EXPECT_TRUE(m_Queue.m_lstKept.empty());
        EXPECT_TRUE(CActionSequence::DispatchKey(m_pMap, aiKeys[iStep])) << iStep;
        EXPECT_EQ(m_Queue.m_lstKept.size(), 1u) << iStep;
        // Pressed, not yet confirmed: the event confirms on execution.
        EXPECT_EQ(pSequence->GetState(), CActionSequence::STATE_WINDOW) << iStep;
        m_Queue.RunDue();
        EXPECT_EQ(pSequence->GetState(), CActionSequence::STATE_CONFIRMED) << iStep;
        if (iStep == 0) {
            EXPECT_EQ(CActionSequence::s_hActive, p->CMapObject::GetHandle());
        }
        t += 0.5;
        Tick(p, t);
        Tick(p, t + 0.1);
    }
    EXPECT_EQ(pSequence->GetState(), CActionSequence::STATE_FINISHED);
    Tick(p, t + 0.2);
    EXPECT_EQ(Rec("r"), "1 2 3 FINISHED ");
    EXPECT_FALSE(CActionSequence::DispatchKey(m_pMap, 338));
}

// The selection hears the key release: the shown key is taken (the event
// goes to the queue and the release is consumed), another function key and
// a key press pass on.
TEST_F(ActionSequenceTest, TheSelectionOffersAReleasedFunctionKeyToTheSequence)
{
    m_pMap->SetChargeMode(true);
    // Wait draw, then the key F6.
    m_Random.m_Values = {0, 1};
    Actor* p = Make("seqthree", 1000, 1000, 1);
    ASSERT_NE(p, nullptr);
    CActionSequence* pSequence = p->GetActionSequence();
    Tick(p, 0);
    Tick(p, 5);
    ASSERT_EQ(pSequence->GetState(), CActionSequence::STATE_WINDOW);
    ASSERT_EQ(pSequence->GetKey(), 339);
    CGameSelection kSelection(m_pMap);
    CGameSelection::SetCurrent(&kSelection);
    auto Key = [&](uint32_t uId, int iKey) {
        CQInput::CEvent kEvent(&uId, iKey);
        return kSelection.OnInput(&kEvent);
    };
    EXPECT_TRUE(Key(CQInput::KEY_UP, 338));
    EXPECT_TRUE(Key(CQInput::KEY_DOWN, 339));
    EXPECT_TRUE(m_Queue.m_lstKept.empty());
    EXPECT_FALSE(Key(CQInput::KEY_UP, 339));
    EXPECT_EQ(m_Queue.m_lstKept.size(), 1u);
    m_Queue.RunDue();
    EXPECT_EQ(pSequence->GetState(), CActionSequence::STATE_CONFIRMED);
    CGameSelection::SetCurrent(nullptr);
}

// While the map's charge mode is off no window opens: every wait ends in a
// new one, drawn from the map's generator. Two runners fed the same numbers
// draw the same waits; each wait is now + 5 + (n mod 1000001) / 1000000 x 5.
TEST_F(ActionSequenceTest, WithoutChargeModeTheWaitsRepeatAlikeAndNoWindowOpens)
{
    DeterminismDraw kDraw(121);
    std::vector<uint32_t> lstNumbers;
    for (int i = 0; i < 24; ++i)
        lstNumbers.push_back(static_cast<uint32_t>(kDraw.Next()) * 40503u + static_cast<uint32_t>(kDraw.Next()));
    std::vector<std::vector<TFixp>> lstRuns;
    for (int iRun = 0; iRun < 2; ++iRun) {
        ScriptedRandom kRandom;
        kRandom.m_Values = lstNumbers;
        m_pMap->ScriptRandom(&kRandom);
        Actor* p = Make("seqthree", 1000 + 100 * iRun, 1000, 1);
        ASSERT_NE(p, nullptr);
        CActionSequence* pSequence = p->GetActionSequence();
        std::vector<TFixp> lstWaits;
        double dExpected = 0;
        for (int i = 0; i < 12; ++i) {
            const double dNow = FixpToDouble(pSequence->GetTime());
            Tick(p, dNow);
            EXPECT_EQ(pSequence->GetState(), CActionSequence::STATE_WAITING) << i;
            EXPECT_EQ(pSequence->GetEntryIndex(), 0);
            dExpected = dNow + 5.0 + (lstNumbers[static_cast<size_t>(i)] % 1000001u) / 1000000.0 * 5.0;
            EXPECT_NEAR(FixpToDouble(pSequence->GetTime()), dExpected, 1e-3) << i;
            lstWaits.push_back(pSequence->GetTime());
        }
        EXPECT_EQ(kRandom.m_iDraws, 12);
        EXPECT_EQ(p->FindAction(K("ActionSequence")), nullptr);
        lstRuns.push_back(lstWaits);
        End(p);
        m_pMap->ScriptRandom(&m_Random);
    }
    ASSERT_EQ(lstRuns[0].size(), lstRuns[1].size());
    DeterminismRecord kRecord;
    for (size_t i = 0; i < lstRuns[0].size(); ++i) {
        EXPECT_EQ(lstRuns[0][i].m_uBits, lstRuns[1][i].m_uBits) << i;
        kRecord.Add(("wait" + std::to_string(i)).c_str(), lstRuns[0][i].m_uBits);
    }
    WriteDeterminism(kRecord);
}
