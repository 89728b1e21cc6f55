// What an action shows and says while the player aims with it (button
// refreshes, cursors, feedback object and decal, feedback sounds), the
// visibility rules of depends, upgrades and "Reinforce", and the execution
// paths beyond the program: the explosion, spawn, production-queue Stop, fog
// proxies as targets and the script function calls.
#include <lua.hpp>

#include <algorithm>
#include <cfloat>
#include <string>
#include <tuple>
#include <vector>

#include "Src/Common/Controllers/ObjectConditions.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/World/AsyncGameObjects.h"
#include "Src/Common/World/BaseFaction.h"
#include "Src/Game/Actors/ActorStates.h"
#include "Src/Game/Actors/Faction.h"
#include "Src/Game/Actors/Unit.h"
#include "Src/Game/Script/LuaController.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQRandom.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVectorVariants.h"
#include "library/script/TScriptState.h"
#include "tests/Game/Actions/ActionFixture.h"
#include "tests/Game/Script/ActorScriptState.h"

namespace
{
// The sounds the feedback units played, by event name.
std::vector<std::string> g_FeedbackSoundsPlayed;

// Stands in for a unit at the point where a sound would play: the event name and flags are joined
// into one text, so a single comparison such as "yes 6" checks both. Returning true reports the
// sound as played.
class SoundUnit : public Unit
{
    QCLASS_DECLARE(SoundUnit)

public:
    bool PlayEventSound(const char* pszEvent, uint32_t uFlags) override
    {
        g_FeedbackSoundsPlayed.push_back(std::string(pszEvent) + " " + std::to_string(uFlags));
        return true;
    }
};
QCLASS_REGISTER(SoundUnit, Unit)

// The objects that started on the map while a test listens.
std::vector<CMapObject*> g_FeedbackStarted;

// A plain function because the started hook is installed by address. It stores the bare pointer
// without taking a reference, so a test that uses an entry for longer takes its own reference
// first.
void NoteStarted(CMapObject& kObject)
{
    g_FeedbackStarted.push_back(&kObject);
}

// Answers condition queries from a list the test fills. The return value says whether a condition
// exists for that object and rbState says how it stands, so "present but false" and "absent" stay
// two different answers.
class FixedConditions : public IObjectConditions
{
public:
    bool FindObjectCondition(const CQSID& sidCondition, uint32_t uHandle, bool& rbState) override
    {
        // Both the handle and the name must match, and the first matching entry wins. Without a
        // match rbState is left as the caller set it.
        for (const auto& [strName, hObject, bState] : m_Conditions)
            if (hObject == uHandle && sidCondition == CQSID(strName.c_str(), true)) {
                rbState = bState;
                return true;
            }
        return false;
    }
    std::vector<std::tuple<std::string, uint32_t, bool>> m_Conditions;
};

class ActionFeedbackTest : public ActionFixture
{
protected:
    void SetUp() override
    {
        ActionFixture::SetUp();
        // Both lists are globals and outlive a single test, so entries from an earlier test would
        // otherwise count in this one.
        g_FeedbackSoundsPlayed.clear();
        g_FeedbackStarted.clear();
    }
    void TearDown() override
    {
        // The conditions object may be a local of the test body and already be gone here, so the
        // global pointer to it is dropped before the base teardown runs.
        SetObjectConditions(nullptr);
        // A failed ASSERT leaves the test body early and can skip its own reset of the hook, so it
        // is cleared here as well.
        CMapObject::SetStartedHook(nullptr);
        ActionFixture::TearDown();
    }
    // A refused AddAction is recorded as a failure but does not stop the test. The result is
    // whatever the lookup by name finds, so callers check it for null before relying on it.
    CAction* Add(Actor& kActor, const char* pszName)
    {
        EXPECT_TRUE(kActor.AddAction(K(pszName), K(pszName), nullptr, nullptr)) << pszName;
        return kActor.FindAction(K(pszName));
    }
    // Turns the state of the map's random generator into text, so two moments can be compared with
    // one string comparison. The list is reference counted: it is held while in use, and the text
    // is copied out before Release lets it go.
    std::string RandomState()
    {
        CQVarList* pState = new CQVarList;
        pState->AddRef();
        m_pMap->GetRandom()->SaveState(*pState);
        const std::string strDump = pState->Dump(CQString("")).GetText();
        pState->Release();
        return strDump;
    }
    // Gives "none" when the object has no "state" variable that can be read as a name, so a
    // comparison fails with a readable text.
    static std::string State(CMapObject& kObject)
    {
        sid kState;
        return kObject.GetVar(K("state"), kState) ? ActionText(kState.m_Sid) : "none";
    }
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test. The order of the events is kept, so callers can compare sequences.
    std::vector<std::string> EventsNamed(const char* pszPrefix)
    {
        std::vector<std::string> lstOut;
        for (const std::string& strEvent : m_Events.m_Events)
            if (strEvent.rfind(pszPrefix, 0) == 0)
                lstOut.push_back(strEvent);
        return lstOut;
    }
    // Issues the action's event and then lets the queue run what is due, so the effects can be
    // checked as soon as this returns. The ASSERT leaves only this helper; the calling test goes
    // on after a failure.
    void RunEvent(CAction& kAction)
    {
        ASSERT_TRUE(IssueActionEvent(kAction));
        m_Queue.RunDue();
    }
};

// The pieces of the Lua side the script calls need.
class ActionScriptTest : public ActionFeedbackTest
{
protected:
    void SetUp() override
    {
        ActionFeedbackTest::SetUp();
        L = OpenActorScriptState(m_Script);
        ASSERT_NE(L, nullptr);
        // The table "rec" is where the Lua functions of the tests leave their results for Rec() to
        // read. PrgHold sleeps without giving a duration, which is how a test gets a sleep with no
        // end.
        Lua("rec = {}; function actors.Actor.PrgHold(self) self:Sleep() end");
    }
    void TearDown() override
    {
        // The controllers let go of their actors before the base teardown, and the Lua state is
        // closed last, after the controller class has been told to forget it. An actor without a
        // controller is skipped; passing false asks for an existing one.
        for (Actor* p : m_Actors)
            if (CLuaController* c = p->GetLuaController(false))
                c->SetOwner(nullptr);
        ActionFeedbackTest::TearDown();
        CLuaController::SetScriptState(nullptr);
        lua_close(L);
    }
    // luaL_dostring gives 0 on success. On failure it leaves the message on top of the Lua stack,
    // which is what the failure text prints.
    void Lua(const char* pszCode) { ASSERT_EQ(luaL_dostring(L, pszCode), 0) << lua_tostring(L, -1); }
    // Reads one field of "rec" as text, with "nil" for a field never set. The string is copied
    // before the pop because Lua guarantees the pointer only while the value is on the stack;
    // popping both values leaves the stack as it was. A boolean would give no string here, so the
    // scripts pass such values through tostring first.
    std::string Rec(const char* pszKey)
    {
        lua_getglobal(L, "rec");
        lua_getfield(L, -1, pszKey);
        const std::string s = lua_isnil(L, -1) ? "nil" : lua_tostring(L, -1);
        lua_pop(L, 2);
        return s;
    }
    TScriptState m_Script;
    lua_State* L = nullptr;
};
}  // namespace

TEST_F(ActionFeedbackTest, ButtonRefreshesCursorsAndTheCooldownReport)
{
    Actor* pOwner = Make("commander", 1000, 1000, 1);
    ASSERT_NE(pOwner, nullptr);
    CAction* pAim = Add(*pOwner, "Aim");
    CAction* pPoke = pOwner->FindAction(K("Poke"));
    ASSERT_NE(pAim, nullptr);
    ASSERT_NE(pPoke, nullptr);
    m_Actions.m_pShown = pAim;
    // The button position that the refresh event must name. Poke is not the shown action, so its
    // refresh has to come without a number.
    m_Actions.m_iShownAt = 7;
    m_Events.m_Events.clear();
    // Entering and leaving the aim redraw the button that shows the action;
    // another action's refresh names no button.
    pAim->BeginTargeting(nullptr);
    EXPECT_TRUE(pAim->IsPending());
    pAim->Cancel();
    EXPECT_FALSE(pAim->IsPending());
    pPoke->BeginTargeting(nullptr);
    EXPECT_EQ(EventsNamed("ACTION_UPDATE"),
              (std::vector<std::string>{"ACTION_UPDATE argAction=7", "ACTION_UPDATE argAction=7", "ACTION_UPDATE"}));
    pPoke->Cancel();

    struct Case
    {
        CAction* m_pAction;
        bool m_bPending;
        bool m_bControl;
        bool m_bDrives;
        bool m_bOnlyWithTarget;
        const char* m_pszCursor;   // "" for none shown
    };
    // Aim shows the crosshair without being pending and changes it while control is held. Poke
    // ignores control and changes to the hand only while it is pending. The fifth row shows
    // nothing because the action does not drive the cursor.
    const Case aCases[] = {
        {pAim, false, false, true, false, "crosshair"},
        {pAim, false, true, true, false, "crosshair_ctrl"},
        {pPoke, false, true, true, false, "ingame"},
        {pPoke, true, false, true, false, "hand"},
        {pPoke, false, false, false, false, ""},
        // Poke has no target kinds, so a target is always available.
        {pPoke, false, false, true, true, "ingame"},
    };
    for (const Case& c : aCases) {
        m_Actions.m_Cursors.clear();
        m_Actions.m_bControl = c.m_bControl;
        m_Actions.m_bDrivesCursor = c.m_bDrives;
        if (c.m_bPending)
            c.m_pAction->BeginTargeting(nullptr);
        // Entering the aim may show a cursor of its own, so the record is emptied again and holds
        // just what UpdateCursor shows.
        m_Actions.m_Cursors.clear();
        c.m_pAction->UpdateCursor(c.m_bOnlyWithTarget);
        const std::string strShown = m_Actions.m_Cursors.empty() ? "" : m_Actions.m_Cursors.back();
        EXPECT_EQ(strShown, c.m_pszCursor) << ActionText(c.m_pAction->GetName()) << " " << c.m_bControl;
        // Ends the aim that a pending row began, so the next row does not start out pending.
        c.m_pAction->Cancel();
    }
    // Aim wants a point on the map: off the map no target is there.
    m_Actions.m_bControl = false;
    // Driving the cursor is on here, so the empty list below comes from the missing target and not
    // from the reason tested in the fifth row.
    m_Actions.m_bDrivesCursor = true;
    pAim->UpdateEnabledState();
    ASSERT_FALSE(pAim->IsTargetAvailable());
    m_Actions.m_Cursors.clear();
    pAim->ResetCursor();
    EXPECT_TRUE(m_Actions.m_Cursors.empty());

    // The cooldown report: nothing while ready; the text and the advisor.
    EXPECT_TRUE(pPoke->ReportCooldown());
    EXPECT_TRUE(m_Actions.m_Said.empty());
    pPoke->StartCooldown();
    EXPECT_FALSE(pPoke->ReportCooldown());
    EXPECT_EQ(m_Actions.m_Said, (std::vector<std::string>{"text err_actiononcooldown",
                                                           "sound data/speech/advisor/cooldown.wav 4"}));
}

TEST_F(ActionFeedbackTest, TheFeedbackObjectAndDecalFollowTheAimOnThisMachineOnly)
{
    Actor* pOwner = Make("commander", 1000, 1000, 1);
    Actor* pOther = Make("commander", 1200, 1000, 1);
    ASSERT_NE(pOwner, nullptr);
    ASSERT_NE(pOther, nullptr);
    CAction* pAim = Add(*pOwner, "Aim");
    CAction* pAim2 = Add(*pOther, "Aim");
    ASSERT_NE(pAim, nullptr);
    ASSERT_NE(pAim2, nullptr);
    // Taken before the first feedback object exists and compared again at the end, so any draw
    // during creation, movement, hand-over or removal would show.
    const std::string strRandom = RandomState();

    pAim->BeginTargeting(nullptr);
    CMapObject* pFeedback = pAim->GetFeedback();
    ASSERT_NE(pFeedback, nullptr);
    EXPECT_TRUE(pFeedback->IsSilent()) << "never a synchronised object";
    EXPECT_EQ(State(*pFeedback), "invisible");
    EXPECT_EQ(FixpToDouble(pFeedback->GetPosition().x), 1000.0) << "made at the owner";
    // The handle is kept because the object is to end with the aim. Looking it up afterwards
    // proves the end without touching the old pointer.
    const uint32_t hFeedback = pFeedback->GetHandle();

    // On the ground the wanted state applies one update after it is first
    // wanted, and only then does the object move to the point.
    m_Actions.m_bCursorOnGround = true;
    m_Actions.m_kCursorPoint = Vec3{Fx(1500), Fx(1100), Fx(0)};
    pAim->UpdateTargeting();
    EXPECT_EQ(State(*pFeedback), "invisible");
    EXPECT_EQ(FixpToDouble(pFeedback->GetPosition().x), 1000.0);
    pAim->UpdateTargeting();
    EXPECT_EQ(State(*pFeedback), "drag_active");
    EXPECT_EQ(FixpToDouble(pFeedback->GetPosition().x), 1500.0);
    EXPECT_EQ(FixpToDouble(pFeedback->GetPosition().y), 1100.0);
    // Off the ground it hides at once.
    m_Actions.m_bCursorOnGround = false;
    pAim->UpdateTargeting();
    EXPECT_EQ(State(*pFeedback), "invisible");
    EXPECT_FALSE(pAim->IsFeedbackDone());
    // The state is set by hand to stand for a finished feedback. IsFeedbackDone follows this
    // variable: false while it reads "invisible", true once it reads "success".
    pFeedback->SetVar(K("state"), sid(K("success")));
    EXPECT_TRUE(pAim->IsFeedbackDone());

    // The next action takes the object and the decal over; the previous one
    // is cancelled without ending them.
    pAim2->BeginTargeting(pAim);
    EXPECT_FALSE(pAim->IsPending());
    EXPECT_EQ(pAim->GetFeedback(), nullptr);
    EXPECT_EQ(pAim2->GetFeedback(), pFeedback);
    EXPECT_EQ(pAim2->GetFeedbackDecal(), &m_Actions.m_iDecal);
    pAim2->Cancel();
    EXPECT_EQ(FindObjectByID(hFeedback), nullptr) << "ended with the aim";
    EXPECT_EQ(pAim2->GetFeedbackDecal(), nullptr);
    // The decal: made at the target point (none yet), shown at the point on
    // the ground, hidden off it, removed once.
    EXPECT_EQ(m_Actions.m_Decals,
              (std::vector<std::string>{"create aim_decal " + std::to_string(0.0), "show " + std::to_string(1500.0),
                                        "show " + std::to_string(1500.0), "hide " + std::to_string(FLT_MAX),
                                        "remove"}));
    EXPECT_EQ(RandomState(), strRandom) << "the map's generator is not drawn";
}

TEST_F(ActionFeedbackTest, AFeedbackSoundIsDrawnByWeightAmongTheNamesTheSoundSetHas)
{
    Actor* pTalker = Make("talker", 1000, 1000, 1);
    Actor* pStranger = Make("talker", 1200, 1000, 2);
    ASSERT_NE(pTalker, nullptr);
    ASSERT_NE(pStranger, nullptr);
    CAction* pShout = Add(*pTalker, "Shout");
    ASSERT_NE(pShout, nullptr);
    // yes 2 and no 3 are in the set (maybe 5 is not, never 0 is not taken):
    // r = n mod 6; the running sums 2 and 5 give yes for r up to 2, else no.
    struct Case
    {
        uint32_t m_uDraw;
        const char* m_pszSound;
    };
    // The modulus is one more than the weight total of 5, so r runs from 0 to 5. Draws 2 and 3 lie
    // on either side of the border between the names; 8 and 11 wrap round to 2 and 5 and must
    // choose the same names as those.
    const Case aCases[] = {{0, "yes 6"}, {2, "yes 6"}, {3, "no 6"}, {5, "no 6"}, {8, "yes 6"}, {11, "no 6"}};
    for (const Case& c : aCases) {
        g_FeedbackSoundsPlayed.clear();
        m_Actions.m_uDraw = c.m_uDraw;
        pShout->PlaySoundFeedback(nullptr);
        EXPECT_EQ(g_FeedbackSoundsPlayed, std::vector<std::string>{c.m_pszSound}) << c.m_uDraw;
    }
    // Only the local player's interactive units answer.
    g_FeedbackSoundsPlayed.clear();
    // Two refusals share one check: first a unit of faction 2 is passed in, then the talker itself
    // is made non-interactive. With null it is the action's owner that answers, as the cases above
    // show.
    pShout->PlaySoundFeedback(pStranger);
    pTalker->SetVar(K("interactive"), int_(0));
    pShout->PlaySoundFeedback(nullptr);
    EXPECT_TRUE(g_FeedbackSoundsPlayed.empty());
}

TEST_F(ActionFeedbackTest, DependsOnAnUnfinishedUpgradeAndReinforceDecideVisibility)
{
    Actor* pOwner = Make("commander", 1000, 1000, 1);
    ASSERT_NE(pOwner, nullptr);
    CAction* pUpgrade = Add(*pOwner, "Upgrade");
    CAction* pAddon = Add(*pOwner, "Addon");
    ASSERT_NE(pAddon, nullptr);
    EXPECT_TRUE(pAddon->IsVisible(false));
    // Being in this list marks the upgrade as still under way. That hides the action depending on
    // it, while the upgrade itself stays visible.
    m_Actions.m_Upgrading.push_back(pUpgrade);
    EXPECT_FALSE(pAddon->IsVisible(false));
    EXPECT_FALSE(pAddon->IsVisible(true)) << "whatever the button rules";
    EXPECT_TRUE(pUpgrade->IsVisible(false));

    // Reinforce shows on the local commander only; the map's condition
    // decides, else a special location.
    Actor* pChief = Make("chieftain", 1000, 1200, 1);
    Actor* pRemote = Make("chieftain", 1000, 1400, 2);
    ASSERT_NE(pChief, nullptr);
    ASSERT_NE(pRemote, nullptr);
    ASSERT_NE(CFaction::DynamicCast(pChief->GetFactionObject()), nullptr);
    // The visible cases below need this unit to be its faction's commander, so that is settled
    // first.
    ASSERT_EQ(static_cast<Actor*>(CFaction::DynamicCast(pChief->GetFactionObject())->GetCommander()), pChief);
    CAction* pOnChief = Add(*pChief, "Reinforce");
    CAction* pOnRemote = Add(*pRemote, "Reinforce");
    CAction* pOnUnit = Add(*pOwner, "Reinforce");
    // A local object whose address is handed over, so it must stay alive for the rest of the test;
    // TearDown drops the pointer.
    FixedConditions kConditions;
    SetObjectConditions(&kConditions);
    struct Case
    {
        const char* m_pszKind;
        int m_iCondition;   // -1 none, else its state
        bool m_bChief;
    };
    // The condition beats the kind of map in both directions: state 0 hides the action on a
    // special location, and state 1 shows it in a skirmish. Where there is no condition, the kind
    // alone decides.
    const Case aCases[] = {{"skirmish", -1, false}, {"special_location", -1, true}, {"special_location", 0, false},
                           {"skirmish", 1, true}};
    for (const Case& c : aCases) {
        m_pMap->SetKind(K(c.m_pszKind));
        kConditions.m_Conditions.clear();
        // With -1 the list stays empty and the lookup finds nothing. Otherwise all three units get
        // the condition, so the remote commander and the ordinary unit stay hidden because of what
        // they are and not for lack of an entry.
        if (c.m_iCondition >= 0)
            for (Actor* p : {pChief, pRemote, pOwner})
                kConditions.m_Conditions.emplace_back("ReinforceVisible", p->CMapObject::GetHandle(), c.m_iCondition != 0);
        EXPECT_EQ(pOnChief->IsVisible(false), c.m_bChief) << c.m_pszKind << " " << c.m_iCondition;
        EXPECT_FALSE(pOnRemote->IsVisible(false)) << "another player's commander";
        EXPECT_FALSE(pOnUnit->IsVisible(false)) << "not a commander";
    }

    // Enabled only with something to reinforce and the map allowing it.
    m_pMap->SetKind(K("special_location"));
    kConditions.m_Conditions.clear();
    Actor* pGuard = Make("plain", 1300, 1300, 1);
    ASSERT_NE(pGuard, nullptr);
    m_Actions.m_bKeepsReinforcements = true;
    m_Actions.m_Reinforcements = {pGuard->CMapObject::GetHandle()};
    pOnChief->UpdateEnabledState();
    EXPECT_FALSE(pOnChief->GetEnabledFlag()) << "every entry alive";
    // A handle that stands for an object no longer there. One such entry beside the living guard
    // is enough to give the action something to reinforce.
    m_Actions.m_Reinforcements.push_back(0x0FFFFFF0u);
    pOnChief->UpdateEnabledState();
    EXPECT_TRUE(pOnChief->GetEnabledFlag()) << "a missing entry";
    // The entry is still missing, so the flag going false comes from the map's condition alone.
    // The flag is read only after UpdateEnabledState has worked it out again.
    kConditions.m_Conditions.emplace_back("ReinforceEnabled", pChief->CMapObject::GetHandle(), false);
    pOnChief->UpdateEnabledState();
    EXPECT_FALSE(pOnChief->GetEnabledFlag());
    m_Actions.m_bKeepsReinforcements = false;
    kConditions.m_Conditions.clear();
    pOnChief->UpdateEnabledState();
    EXPECT_TRUE(pOnChief->GetEnabledFlag()) << "no list";
}

TEST_F(ActionFeedbackTest, BoomExplodesSpawnPlacesAndStopCancelsTheProductionQueue)
{
    Actor* pBomb = Make("bomb", 1000, 1000, 1);
    ASSERT_NE(pBomb, nullptr);
    RunEvent(*pBomb->FindAction(K("Boom")));
    EXPECT_EQ(m_Actions.m_Exploded, std::vector<Actor*>{pBomb});
    EXPECT_EQ(m_Actions.m_Destroyed, std::vector<Actor*>{pBomb}) << "ended after its explosion";

    // Spawn: at "pt", of the owner's faction.
    Actor* pOwner = Make("commander", 1000, 1000, 1);
    ASSERT_NE(pOwner, nullptr);
    CAction* pDrop = Add(*pOwner, "Drop");
    ASSERT_NE(pDrop, nullptr);
    // The hook is on only around the drop, so the commander made above is not recorded. The list
    // is still searched by definition, since other objects may start along with the pebble.
    CMapObject::SetStartedHook(&NoteStarted);
    const Vec3 kAt{Fx(1700), Fx(1300), Fx(0)};
    pDrop->SetTarget(nullptr, &kAt);
    m_Actions.m_Selection = {pOwner->CMapObject::GetHandle()};
    RunEvent(*pDrop);
    CMapObject::SetStartedHook(nullptr);
    CMapObject* pPebble = nullptr;
    for (CMapObject* p : g_FeedbackStarted)
        if (p->GetDefinitionId() == K("pebble"))
            pPebble = p;
    ASSERT_NE(pPebble, nullptr);
    // Held across Done, so the pointer stays good until the matching Release.
    pPebble->AddRef();
    EXPECT_EQ(FixpToDouble(pPebble->GetPosition().x), 1700.0);
    EXPECT_EQ(FixpToDouble(pPebble->GetPosition().y), 1300.0);
    EXPECT_EQ(pPebble->GetFaction(), 1);
    pPebble->Done();
    pPebble->Release();

    // Stop on a building with a production queue cancels its entry and
    // tells the selection; a unit without a queue just stops.
    m_Services.m_Selected.push_back(pOwner);
    m_Actions.m_Queues.push_back(pOwner);
    m_Events.m_Events.clear();
    RunEvent(*pOwner->FindAction(K("Stop")));
    EXPECT_EQ(m_Actions.m_iProductionCancels, 1);
    EXPECT_EQ(m_Actions.m_iSelectedFlagUpdates, 1);
    EXPECT_EQ(EventsNamed("BUILDING_UPGRADECANCEL").size(), 1u);
    m_Actions.m_Queues.clear();
    m_Events.m_Events.clear();
    RunEvent(*pOwner->FindAction(K("Stop")));
    // The counter is never reset, so staying at 1 means the second Stop cancelled nothing.
    EXPECT_EQ(m_Actions.m_iProductionCancels, 1);
    EXPECT_TRUE(EventsNamed("BUILDING_UPGRADECANCEL").empty());
}

TEST_F(ActionFeedbackTest, FogProxiesStandForTheirObjectsAsTargetsAndInTheEvent)
{
    Actor* pOwner = Make("commander", 1000, 1000, 1);
    Actor* pEnemy = Make("target", 1500, 1000, 2);
    ASSERT_NE(pOwner, nullptr);
    ASSERT_NE(pEnemy, nullptr);
    // Placed where the enemy stands and given no definition of its own. What the action learns
    // about the target comes from the source fields set on the proxy, row by row below.
    CMapObject* pMade = CMapObject::Create(CQSID(), Vec3{Fx(1500), Fx(1000), Fx(0)}, 0, nullptr, "",
                                           &CFOWProxyGameObject::s_ClassRecord, 0);
    CFOWProxyGameObject* pProxy = CFOWProxyGameObject::DynamicCast(pMade);
    ASSERT_NE(pProxy, nullptr);
    pProxy->AddRef();
    pProxy->m_hSource = pEnemy->CMapObject::GetHandle();
    CAction* pAttack = pOwner->FindAction(K("Attack"));
    ASSERT_NE(pAttack, nullptr);
    struct Case
    {
        uint8_t m_ucFaction;
        bool m_bTargetable;
        bool m_bArtifact;
        const char* m_pszDefinition;
        uint32_t m_uMask;
        bool m_bValid;
    };
    // An enemy needs another faction's number and the targetable flag together. An item goes by
    // the artifact flag even when it is not targetable, and xenolite goes by the source's
    // definition name.
    const Case aCases[] = {
        {2, true, false, "", CAction::TAG_ENEMY, true},
        {2, false, false, "", CAction::TAG_ENEMY, false},
        {1, true, false, "", CAction::TAG_ENEMY, false},
        {0, true, false, "", CAction::TAG_ENEMY, false},   // no faction: the actor rule, and a proxy is none
        {0, false, true, "", CAction::TAG_ITEMS, true},
        {0, false, false, "", CAction::TAG_ITEMS, false},
        {0, false, false, "Xenolite", CAction::TAG_XENOLITE, true},
        {0, false, false, "rock", CAction::TAG_XENOLITE, false},
    };
    for (const Case& c : aCases) {
        pProxy->m_ucSourceFaction = c.m_ucFaction;
        pProxy->m_bSourceTargetable = c.m_bTargetable;
        pProxy->m_bSourceIsArtifact = c.m_bArtifact;
        pProxy->m_sidSourceDefinition = c.m_pszDefinition[0] ? K(c.m_pszDefinition) : CQSID();
        EXPECT_EQ(pAttack->IsValidTarget(c.m_uMask, pProxy), c.m_bValid)
            << int(c.m_ucFaction) << c.m_bTargetable << c.m_bArtifact << c.m_pszDefinition << " " << c.m_uMask;
    }
    // The event carries the object the proxy shows, or none once it died.
    for (bool bDead : {false, true}) {
        if (bDead)
            pEnemy->SetStateBits(pEnemy->GetStateBits() | CMapObject::STATE_DEAD);
        pAttack->SetTarget(pProxy, nullptr);
        CQVarList* pArgs = new CQVarList;
        pArgs->AddRef();
        pAttack->WriteEventArgs(pArgs);
        int_ kHandle;
        ASSERT_TRUE(pArgs->GetVar(K("h"), kHandle));
        EXPECT_EQ(static_cast<uint32_t>(kHandle.m_iValue), bDead ? 0u : pEnemy->CMapObject::GetHandle());
        pArgs->Release();
    }
    // The enemy is put back to living before the proxy is ended.
    pEnemy->SetStateBits(pEnemy->GetStateBits() & ~uint32_t(CMapObject::STATE_DEAD));
    pProxy->Done();
    pProxy->Release();
}

// The map's switch hides the local player's actions: neither enabled nor
// visible until it is cleared; another player's actions are not touched.
TEST_F(ActionFeedbackTest, TheMapHidesTheLocalPlayersActions)
{
    Actor* pOwn = Make("plain", 1000, 1000, 1);
    Actor* pOther = Make("plain", 1400, 1000, 2);
    ASSERT_TRUE(pOwn && pOther);
    CAction* pOwnStop = pOwn->FindAction(K("Stop"));
    CAction* pOtherStop = pOther->FindAction(K("Stop"));
    ASSERT_TRUE(pOwnStop && pOtherStop);
    ASSERT_TRUE(pOwnStop->IsEnabled());
    ASSERT_TRUE(pOwnStop->IsVisible(true));
    // Whether the other player's action is enabled at all does not matter here, so its value is
    // remembered and merely has to stay the same.
    const bool bOtherEnabled = pOtherStop->IsEnabled();
    m_pMap->SetPlayerActionsHidden(true);
    EXPECT_FALSE(pOwnStop->IsEnabled());
    EXPECT_FALSE(pOwnStop->IsVisible(true));
    EXPECT_EQ(pOtherStop->IsEnabled(), bOtherEnabled);
    m_pMap->SetPlayerActionsHidden(false);
    EXPECT_TRUE(pOwnStop->IsEnabled());
    EXPECT_TRUE(pOwnStop->IsVisible(true));
}

TEST_F(ActionFeedbackTest, TheActorsAccessorsOfTheCommandSide)
{
    Actor* pUnit = Make("plain", 1000, 1000, 1);
    Actor* pGadget = Make("gadget", 1200, 1000, 1);
    ASSERT_NE(pUnit, nullptr);
    ASSERT_NE(pGadget, nullptr);
    EXPECT_FALSE(pUnit->IsMachine());
    EXPECT_TRUE(pGadget->IsMachine());
    // Targetable: a maximum and a current health above 0, alive, attackable.
    struct Case
    {
        double m_dHull;
        double m_dCurHull;
        int m_iAttackable;
        bool m_bTargetable;
    };
    // Each of the last three rows breaks one condition: no current health, no maximum, and not
    // attackable. The second row also checks that GetHull gives the maximum of 50 and not the
    // current 0.
    const Case aCases[] = {{50, 50, -1, true}, {50, 0, -1, false}, {0, 10, -1, false}, {50, 50, 0, false}};
    for (const Case& c : aCases) {
        pUnit->SetVar(K("hull"), fixp(Fx(c.m_dHull)));
        pUnit->SetVar(K("attackable"), int_(c.m_iAttackable));
        pUnit->SetHealth(Fx(c.m_dCurHull));
        EXPECT_EQ(FixpToDouble(pUnit->GetHull()), c.m_dHull);
        EXPECT_EQ(pUnit->IsTargetable(), c.m_bTargetable) << c.m_dHull << " " << c.m_dCurHull << " " << c.m_iAttackable;
    }
    // Power grows up to its maximum.
    Actor* pCommander = Make("commander", 1400, 1000, 1);
    ASSERT_NE(pCommander, nullptr);
    // 250 and 30 give 280; another 30 would make 310, which is cut to the commander's maximum of
    // 300.
    pCommander->SetPower(Fx(250));
    pCommander->AddPower(Fx(30));
    EXPECT_EQ(FixpToDouble(pCommander->GetCurPower()), 280.0);
    pCommander->AddPower(Fx(30));
    EXPECT_EQ(FixpToDouble(pCommander->GetCurPower()), 300.0);
    // An exact comparison with an integer a float cannot hold.
    EXPECT_FALSE(FixpAboveInt(16777217, Fx(16777216)));
    EXPECT_TRUE(FixpAboveInt(16777215, Fx(16777216)));
    EXPECT_FALSE(FixpAboveInt(5, Fx(5)));
}

TEST_F(ActionScriptTest, ARefusedOrderEndsAnEndlessSleepAndFunctionsReachTheScripts)
{
    Actor* pOwner = Make("commander", 1000, 1000, 1);
    ASSERT_NE(pOwner, nullptr);
    pOwner->RunProgram(K("PrgHold"), nullptr);
    CLuaController* pController = pOwner->GetLuaController(false);
    ASSERT_NE(pController, nullptr);
    CSleepAS* pSleep = CSleepAS::DynamicCast(pController->GetCurrentState());
    ASSERT_NE(pSleep, nullptr);
    // These are the bits of the largest finite float, the end time of a sleep without a duration.
    ASSERT_EQ(pSleep->GetEndTime(), FixpFromBits(0x7F7FFFFFu));
    // A time unlike any default, so the end time read below can only have come from the clock.
    m_pMap->SetLogicTime(Fx(12.5));
    pOwner->SetVar(K("interactive"), int_(0));
    // The order is refused because the owner is not interactive. The refusal also moves the end of
    // the endless sleep to the current logic time.
    ASSERT_FALSE(pOwner->FindAction(K("Poke"))->PreExec(nullptr));
    EXPECT_EQ(FixpToDouble(pSleep->GetEndTime()), 12.5) << "ends at the next update";
    pOwner->SetVar(K("interactive"), int_(1));

    // The owner's script function gets the parameters; lua_check_visible
    // asks the owner's script and hides without an answer of true.
    Lua("function actors.Actor.OnGreet(self, t) rec.greet = t.action .. ' ' .. tostring(self.h) end"
        " function actors.Actor.CanGreet(self, t) rec.asked = t.action; return rec.allow end");
    CAction* pGreet = Add(*pOwner, "Greet");
    ASSERT_NE(pGreet, nullptr);
    EXPECT_FALSE(pGreet->IsVisible(false));
    EXPECT_EQ(Rec("asked"), "Greet");
    Lua("rec.allow = true");
    EXPECT_TRUE(pGreet->IsVisible(false));
    // This commander never runs a program, so there is no controller through which its script
    // could be asked, and the action stays hidden although rec.allow is now true.
    Actor* pSilent = Make("commander", 1200, 1000, 1);
    ASSERT_NE(pSilent, nullptr);
    CAction* pSilentGreet = Add(*pSilent, "Greet");
    EXPECT_FALSE(pSilentGreet->IsVisible(false)) << "no program controller";
    m_Actions.m_Selection = {pOwner->CMapObject::GetHandle()};
    RunEvent(*pGreet);
    EXPECT_EQ(Rec("greet"), "Greet " + std::to_string(pOwner->CMapObject::GetHandle()));

    // A faction-wide function goes to the map script's table with the map
    // table first.
    Lua("map = {}; function map.OnRally(m, t) rec.rally = tostring(m == map) .. ' ' .. t.action .. ' ' .. t.faction end");
    CAction::CreateGlobalActions();
    CAction* pRally = CAction::FindGlobalAction(1002);
    ASSERT_NE(pRally, nullptr);
    RunEvent(*pRally);
    EXPECT_EQ(Rec("rally"), "true Rally 1");
}
