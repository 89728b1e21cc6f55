// The work states: building, repairing, picking up an artifact, operating
// an object and upgrading, with the answers their programs hear.
#include "Src/Game/Actors/ActorRelations.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQScalarVariants.h"
#include "tests/Game/Actions/KindsFixture.h"

class WorkStatesTest : public KindsFixture
{
};

// A repair of an interactive unit, and of a disabled one 200 away, finishes
// at its first step; a disabled one close by heals a tenth of its health a
// second until whole; a building is repaired until it needs no more, or
// until the money runs out.
TEST_F(WorkStatesTest, RepairsFinishByTheTargetsKind)
{
    Actor* pWorker = Make("workman", 1000, 1000, 1);
    Actor* pAwake = Make("xpsoldier", 1100, 1000, 1);
    Actor* pFar = Make("xpsoldier", 1200, 1000, 1);
    Actor* pNear = Make("xpsoldier", 1000, 1100, 1);
    ASSERT_NE(pNear, nullptr);
    pFar->SetVar(K("interactive"), int_(0));
    pNear->SetVar(K("interactive"), int_(0));
    pNear->SetHealth(Fx(50));
    for (Actor* pTarget : {pAwake, pFar}) {
        StartWork(pWorker, "repair", H(pTarget), 30);
        EXPECT_EQ(Rec("r"), "nil");
        Step(1);
        EXPECT_EQ(Rec("r"), "FINISHED");
    }
    m_pMap->SetLogicTime(Fx(1));
    StartWork(pWorker, "repair", H(pNear), 30);
    for (int iStep = 21; iStep <= 40; ++iStep)
        Step(iStep);
    EXPECT_EQ(pNear->GetCurHull(), Fx(60));
    EXPECT_EQ(Rec("r"), "nil");
    for (int iStep = 41; iStep <= 200 && Rec("r") == "nil"; ++iStep)
        Step(iStep);
    EXPECT_EQ(Rec("r"), "FINISHED");
    EXPECT_EQ(pNear->GetCurHull(), Fx(100));

    Actor* pHouse = Make("relic", 1000, 1200, 1);
    m_Subjects.m_Buildings[pHouse].m_iRepairsNeeded = 3;
    m_pMap->SetLogicTime(Fx(20));
    StartWork(pWorker, "repair", H(pHouse), 30);
    for (int iStep = 401; iStep <= 410; ++iStep)
        Step(iStep);
    EXPECT_EQ(Rec("r"), "FINISHED");
    m_Subjects.m_Buildings[pHouse] = FakeBuilding{};
    m_Subjects.m_Buildings[pHouse].m_iMoney = 1;
    StartWork(pWorker, "repair", H(pHouse), 30);
    Step(411);
    Step(412);
    EXPECT_EQ(Rec("r"), "INSUFFICIENT_RESOURCES");
    // A missing target is not repaired at all; a time limit ends it.
    StartWork(pWorker, "repair", 0, 30);
    EXPECT_EQ(Rec("r"), "none");
    m_Subjects.m_Buildings[pHouse].m_iMoney = 100;
    m_Subjects.m_Buildings[pHouse].m_iRepairsNeeded = 1000;
    m_pMap->SetLogicTime(Fx(21));
    StartWork(pWorker, "repair", H(pHouse), 2);
    for (int iStep = 421; iStep <= 461 && Rec("r") == "nil"; ++iStep)
        Step(iStep);
    EXPECT_EQ(Rec("r"), "TIMEOUT");
}

// The pick-up shows its gauge on the artifact, tells 4 s after its start
// that 4 of 10 have passed, grants the drop (-1 without "drop_id") and ends
// the artifact. A busy artifact is not started, and the local player hears
// so.
TEST_F(WorkStatesTest, PickingUpAnArtifactGrantsItsDrop)
{
    Actor* pWorker = Make("workman", 1000, 1000, 1);
    Actor* pRelic = Make("relic", 1100, 1000, 0);
    ASSERT_NE(pRelic, nullptr);
    // The pick-up ends it, so the fixture must not.
    m_Actors.erase(std::find(m_Actors.begin(), m_Actors.end(), pRelic));
    m_Subjects.m_Artifacts[pRelic];
    const uint32_t hRelic = H(pRelic);
    m_pMap->SetLogicTime(Fx(1));
    StartWork(pWorker, "pick", hRelic, 0);
    CPickItemAS* pState = State<CPickItemAS>(pWorker);
    EXPECT_EQ(pWorker->GetLuaController(false)->GetCurrentState(), pState);
    EXPECT_EQ(m_Subjects.m_Artifacts[pRelic].GetPicker(), pWorker);
    ASSERT_EQ(m_Subjects.m_Gauges.size(), 1u);
    EXPECT_EQ(m_Subjects.m_Gauges[0].m_pBound, pRelic);
    EXPECT_EQ(m_Subjects.m_Gauges[0].m_strKind, "pickitem");
    m_pMap->SetLogicTime(Fx(5));
    fixp kCur, kMax;
    ASSERT_TRUE(pState->GetVar(K("cur_progress"), kCur));
    ASSERT_TRUE(pState->GetVar(K("max_progress"), kMax));
    EXPECT_EQ(kCur.m_xValue, Fx(4));
    EXPECT_EQ(kMax.m_xValue, Fx(10));

    // Another unit finds it busy.
    Actor* pOther = Make("workman", 900, 1000, 1);
    m_Actions.m_Said.clear();
    StartWork(pOther, "pick", hRelic, 0);
    EXPECT_EQ(Rec("r"), "none");
    EXPECT_EQ(m_Actions.m_Said, (std::vector<std::string>{"text strobjbusy",
                                                          "sound data/speech/advisor/object busy.wav 4"}));
    EXPECT_EQ(m_Subjects.m_Artifacts[pRelic].GetPicker(), pWorker);

    s_pWorker = pWorker;
    for (int iStep = 200; iStep <= 220 && FindObjectByID(hRelic); ++iStep)
        Step(iStep);
    ASSERT_EQ(m_Subjects.m_Grants.size(), 1u);
    EXPECT_EQ(m_Subjects.m_Grants[0], (std::vector<int>{-1, 1, 1, 0}));
    EXPECT_EQ(m_Actions.m_Said.back(), "sound data/speech/advisor/item taken.wav 4");
    EXPECT_EQ(Rec("r"), "none");
    EXPECT_EQ(FindObjectByID(hRelic), nullptr);
    EXPECT_EQ(m_Subjects.m_Artifacts[pRelic].GetPicker(), nullptr);
}

// Operating an object that is no switch for a negative time succeeds at the
// next step; a switch that refuses answers "CANCELED" at once, and one
// that takes the user ends the state itself.
TEST_F(WorkStatesTest, OperatingATargetEndsByTimeOrByTheSwitch)
{
    Actor* pWorker = Make("workman", 1000, 1000, 1);
    Actor* pLever = Make("relic", 1100, 1000, 1);
    m_pMap->SetLogicTime(Fx(1));
    StartWork(pWorker, "operate", H(pLever), -3);
    EXPECT_EQ(Rec("r"), "nil");
    Step(21);
    EXPECT_EQ(Rec("r"), "SUCCESS");

    FakeSwitch& kSwitch = m_Subjects.m_Switches[pLever];
    kSwitch.m_bAccept = false;
    StartWork(pWorker, "operate", H(pLever), 5);
    EXPECT_EQ(Rec("r"), "CANCELED");
    kSwitch.m_bAccept = true;
    StartWork(pWorker, "operate", H(pLever), 5);
    COperateTargetAS* pState = State<COperateTargetAS>(pWorker);
    EXPECT_EQ(pState->GetDuration(), Fx(3));
    for (int iStep = 22; iStep <= 200; ++iStep)
        Step(iStep);
    EXPECT_EQ(Rec("r"), "nil");   // a switch never ends by time
    pState->FinishUse("SUCCESS");
    EXPECT_EQ(Rec("r"), "SUCCESS");
    // Without a target actor nothing starts.
    StartWork(pWorker, "operate", 0, 5);
    EXPECT_EQ(Rec("r"), "none");
}

// Building advances the site by the time since the last step: a phase's end
// and the site's completion are told apart.
TEST_F(WorkStatesTest, BuildingTellsPhasesAndTheEnd)
{
    Actor* pWorker = Make("workman", 1000, 1000, 1);
    Actor* pSite = Make("cancelsite", 1100, 1000, 1);
    FakeSite& kSite = m_Subjects.m_Sites[pSite];
    kSite.m_bLastPhase = false;
    m_pMap->SetLogicTime(Fx(1));
    StartWork(pWorker, "build", H(pSite), 2);
    for (int iStep = 21; iStep <= 40 && Rec("r") == "nil"; ++iStep)
        Step(iStep);
    EXPECT_EQ(Rec("r"), "NEXT_PHASE");
    EXPECT_EQ(kSite.m_xProgress, Fx(1));
    EXPECT_EQ(kSite.m_Phases.front(), 2);
    kSite.m_bLastPhase = true;
    StartWork(pWorker, "build", H(pSite), 3);
    Step(41);
    EXPECT_EQ(Rec("r"), "FINISHED");
    m_Subjects.m_Sites.clear();
    StartWork(pWorker, "build", H(pSite), 3);
    Step(42);
    EXPECT_EQ(Rec("r"), "FAIL");
}

// An upgrade through its action: paid at the start, its entries applied when
// its time is up, the action done; cancelled after paying, the cost comes
// back once. A unit without an upgrade action of that name, or that cannot
// pay, hears "FAIL" at once and nothing is upgraded.
TEST_F(WorkStatesTest, UpgradesPayRefundOnceAndFailAtOnce)
{
    Actor* p = Make("kindsowner", 1000, 1000, 1);
    p->SetVar(K("armor"), fixp(Fx(50)));
    CBaseFaction* pFaction = m_pMap->GetFaction(1);
    pFaction->GetRes().m_iRes = 120;
    Lua("function actors.Actor.PrgUp(self) rec.up = self:Upgrade(upgrade_name) or 'none'; self:Sleep() end"
        " function actors.Actor.PrgRest(self) self:Sleep() end");
    Lua("upgrade_name = 'Toughen'");
    m_pMap->SetLogicTime(Fx(1));
    p->RunProgram(K("PrgUp"), nullptr);
    CUpgradeAS* pState = State<CUpgradeAS>(p);
    EXPECT_EQ(p->GetLuaController(false)->GetCurrentState(), pState);
    EXPECT_EQ(pFaction->GetRes().m_iRes, 70);
    ASSERT_EQ(m_Subjects.m_Gauges.size(), 1u);
    EXPECT_EQ(m_Subjects.m_Gauges[0].m_strKind, "upgrade");
    p->RunProgram(K("PrgRest"), nullptr);
    EXPECT_EQ(pFaction->GetRes().m_iRes, 120);
    EXPECT_EQ(m_Subjects.m_iGaugesRemoved, 1);
    p->RunProgram(K("PrgRest"), nullptr);
    EXPECT_EQ(pFaction->GetRes().m_iRes, 120);

    Lua("rec.up = nil");
    p->RunProgram(K("PrgUp"), nullptr);
    for (int iStep = 21; iStep <= 61; ++iStep)
        Step(iStep);
    EXPECT_EQ(Rec("up"), "OK");
    fixp kArmor;
    ASSERT_TRUE(p->GetVar(K("armor"), kArmor));
    EXPECT_EQ(kArmor.m_xValue, Fx(60));
    EXPECT_TRUE(CUpgradeAction::DynamicCast(p->FindAction(K("Toughen")))->IsUpgradeDone());
    EXPECT_EQ(pFaction->GetRes().m_iRes, 70);

    // The mend: no such upgrade action, or no money: "FAIL" at once.
    Lua("upgrade_name = 'Plating'");
    p->RunProgram(K("PrgUp"), nullptr);
    EXPECT_EQ(Rec("up"), "FAIL");
    Lua("upgrade_name = 'Toughen'; rec.up = nil");
    CUpgradeAction::DynamicCast(p->FindAction(K("Toughen")));
    pFaction->GetRes().m_iRes = 10;
    p->RunProgram(K("PrgUp"), nullptr);
    EXPECT_EQ(Rec("up"), "FAIL");
    EXPECT_NE(p->GetLuaController(false)->GetCurrentState(), State<CUpgradeAS>(p));
    EXPECT_EQ(pFaction->GetRes().m_iRes, 10);
    ASSERT_TRUE(p->GetVar(K("armor"), kArmor));
    EXPECT_EQ(kArmor.m_xValue, Fx(60));
}

// An upgrade that replaces the building makes the new one in its place and
// has the program controller end the old unit.
TEST_F(WorkStatesTest, AReplacingUpgradeMakesTheNewBuilding)
{
    Actor* p = Make("kindsowner", 1000, 1000, 1);
    CAction* pRebuild = p->FindAction(K("Rebuild"));
    ASSERT_NE(pRebuild, nullptr);
    m_pMap->SetLogicTime(Fx(1));
    CQVarList* pParams = new CQVarList;
    pParams->AddRef();
    ASSERT_TRUE(pRebuild->Execute(pParams));
    pParams->Release();
    EXPECT_TRUE(CUpgradeAction::DynamicCast(pRebuild)->IsRunning());
    EXPECT_FALSE(pRebuild->IsVisible(true));
    EXPECT_EQ(p->GetLuaController(false)->GetCurrentState(), State<CUpgradeAS>(p));
    const float afCentre[3] = {1000.0f, 1000.0f, 0.0f};
    auto Find = [&]() {
        std::vector<CMapObject*> vecFound;
        m_pMap->ForEachObjectInRange(
            [](CMapObject* pObject, void* pData) {
                if (pObject->GetDefinitionId() == CQSID("xpsoldier", true))
                    static_cast<std::vector<CMapObject*>*>(pData)->push_back(pObject);
                return false;
            },
            &vecFound, afCentre, 10.0f, 255);
        return vecFound;
    };
    EXPECT_TRUE(Find().empty());
    for (int iStep = 21; iStep <= 60; ++iStep)
        Step(iStep);
    const std::vector<CMapObject*> vecNew = Find();
    ASSERT_EQ(vecNew.size(), 1u);
    // The fixture ends it with the others.
    if (Actor* pNew = CastToActor(vecNew[0])) {
        pNew->AddRef();
        m_Actors.push_back(pNew);
    }
    EXPECT_EQ(p->GetLuaController(false)->GetUpdateResult(), 5);
    EXPECT_FALSE(CUpgradeAction::DynamicCast(pRebuild)->IsUpgradeDone());
}
