// The action kinds: construction's variant, rotation and building, the
// spell's delayed cooldown, production, rally points, upgrades, cancelling
// a site and the sub-menu.
#include "Src/Common/Map/CMapObjIterator.h"
#include "Src/Game/Actors/ActorRelations.h"
#include "Src/Game/Actors/ActorStates.h"
#include "library/foundation/CQDeterministic.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/shell/CQInput.h"
#include "tests/Game/Actions/KindsFixture.h"
#include "tests/Game/Actors/ScriptedRandom.h"

namespace
{
// A sequence that records its confirmations.
class CountedSequence : public IStateSequence
{
public:
    int GetSequenceState() override { return 2; }
    int GetSequenceIndex() override { return 0; }
    int GetActivationCount() override { return m_iActivations; }
    void Confirm(int iCount) override { m_Confirmed.push_back(iCount); }
    void OnProgramChange(const CQSID&, const CQSID&) override {}
    int m_iActivations = 0;
    std::vector<int> m_Confirmed;
};

CountedSequence* g_pKindsSequence = nullptr;
uint32_t g_hKindsSequenceOwner = 0;

IStateSequence* KindsSequenceOf(Actor& kActor)
{
    return kActor.CMapObject::GetHandle() == g_hKindsSequenceOwner ? g_pKindsSequence : nullptr;
}
}  // namespace

class ActionKindsTest : public KindsFixture
{
protected:
    template <class T>
    T* Kind(Actor* p, const char* pszName)
    {
        return T::DynamicCast(p->FindAction(K(pszName)));
    }
};

// Each kind is made under its class name from the definition's type word.
TEST_F(ActionKindsTest, EveryKindIsMadeFromItsTypeWord)
{
    Actor* p = Make("kindsowner", 1000, 1000, 1);
    ASSERT_NE(p, nullptr);
    EXPECT_NE(Kind<CConstructAction>(p, "BuildTower"), nullptr);
    EXPECT_NE(Kind<CSpellAction>(p, "Zap"), nullptr);
    EXPECT_NE(Kind<CProduceAction>(p, "TrainThree"), nullptr);
    EXPECT_NE(Kind<CUpgradeAction>(p, "Toughen"), nullptr);
    EXPECT_NE(Kind<CCancelConstructionAction>(p, "CancelSite"), nullptr);
    EXPECT_NE(Kind<CSubMenuAction>(p, "Orders"), nullptr);
    Actor* pBarracks = Make("Barracks", 2000, 1000, 1);
    ASSERT_NE(pBarracks, nullptr);
    CProduceAction* pTrain = Kind<CProduceAction>(pBarracks, "TrainTrooper");
    ASSERT_NE(pTrain, nullptr);
    EXPECT_EQ(pTrain->GetUnit(), K("Trooper"));
    EXPECT_NE(Kind<CRallyPointAction>(pBarracks, "SetRally"), nullptr);
}

// "construct_variation" 1, 3 takes the map's draws: 0, 1, 2 and 5 give
// Tower1, Tower2, Tower3 and Tower3; 2, 2 gives Tower2 without a draw.
TEST_F(ActionKindsTest, TheConstructionVariantComesFromTheMapsDraws)
{
    ScriptedRandom kRandom;
    kRandom.m_Values = {0, 1, 2, 5};
    m_pMap->ScriptRandom(&kRandom);
    Actor* p = Make("shell", 1000, 1000, 1);
    ASSERT_NE(p, nullptr);
    const char* const apszExpected[] = {"Tower1", "Tower2", "Tower3", "Tower3"};
    for (const char* pszExpected : apszExpected) {
        p->RemoveAction(K("BuildTower"));
        ASSERT_TRUE(p->AddAction(K("BuildTower"), K("BuildTower"), nullptr, nullptr));
        EXPECT_EQ(Kind<CConstructAction>(p, "BuildTower")->GetBuilding(), K(pszExpected)) << pszExpected;
    }
    EXPECT_EQ(kRandom.m_iDraws, 4);
    ASSERT_TRUE(p->AddAction(K("BuildTowerTwo"), K("BuildTowerTwo"), nullptr, nullptr));
    EXPECT_EQ(Kind<CConstructAction>(p, "BuildTowerTwo")->GetBuilding(), K("Tower2"));
    EXPECT_EQ(kRandom.m_iDraws, 4);
    m_pMap->ScriptRandom(nullptr);
}

// The wheel with Control held turns the step and is consumed; without
// Control it passes on. The written "bt" is the step's remainder by 16,
// made non-negative: -1 gives 15 and 16 gives 0.
TEST_F(ActionKindsTest, TheRotationStepTravelsAsItsRemainder)
{
    CQInput::RegisterMouseEvents();
    Actor* p = Make("kindsowner", 1000, 1000, 1);
    CConstructAction* pBuild = Kind<CConstructAction>(p, "BuildTower");
    ASSERT_NE(pBuild, nullptr);
    pBuild->SetRotationStep(0);
    CQInput::CEvent kDown(&CQInput::MOUSE_WHEEL_DOWN);
    kDown.m_uFlags = CQInput::FLAG_CONTROL;
    CQInput::CEvent kUp(&CQInput::MOUSE_WHEEL_UP);
    EXPECT_FALSE(pBuild->HandleInput(&kDown));
    EXPECT_EQ(pBuild->GetRotationStep(), -1);
    EXPECT_TRUE(pBuild->HandleInput(&kUp));   // no Control: not ours
    EXPECT_EQ(pBuild->GetRotationStep(), -1);
    struct TCase
    {
        int iStep;
        int iByte;
    };
    for (const TCase& c : {TCase{-1, 15}, TCase{16, 0}, TCase{-17, 15}, TCase{5, 5}, TCase{31, 15}}) {
        pBuild->SetRotationStep(c.iStep);
        CQVarList* pParams = new CQVarList;
        pParams->AddRef();
        pBuild->WriteEventArgs(pParams);
        char_ kByte;
        ASSERT_TRUE(pParams->GetVar(K("bt"), kByte)) << c.iStep;
        EXPECT_EQ(kByte.m_cValue, c.iByte) << c.iStep;
        pParams->Release();
    }
}

// A spell definition without "delay_cooldown" has 1 once its action is
// made; one that sets 0 keeps 0.
TEST_F(ActionKindsTest, ASpellDelaysItsCooldownUnlessItsDefinitionSaysOtherwise)
{
    Actor* p = Make("kindsowner", 1000, 1000, 1);
    ASSERT_NE(p, nullptr);
    int_ kDelay;
    ASSERT_TRUE(Kind<CSpellAction>(p, "Zap")->GetTemplate()->GetVar(K("delay_cooldown"), kDelay));
    EXPECT_EQ(kDelay.m_iValue, 1);
    ASSERT_TRUE(Kind<CSpellAction>(p, "ZapNow")->GetTemplate()->GetVar(K("delay_cooldown"), kDelay));
    EXPECT_EQ(kDelay.m_iValue, 0);
}

// "produce_count" 3 with money for two queues two and answers false.
TEST_F(ActionKindsTest, ProducingMoreThanThereIsMoneyForQueuesWhatCanBePaid)
{
    Actor* p = Make("kindsowner", 1000, 1000, 1);
    m_pMap->GetFaction(1)->GetRes().m_iRes = 250;
    CQVarList* pParams = new CQVarList;
    pParams->AddRef();
    EXPECT_FALSE(Kind<CProduceAction>(p, "TrainThree")->Execute(pParams));
    pParams->Release();
    ASSERT_EQ(m_Subjects.m_Queues.count(p), 1u);
    EXPECT_EQ(m_Subjects.m_Queues[p].CountOfDef(K("xpsoldier")), 2);
    EXPECT_EQ(m_pMap->GetFaction(1)->GetRes().m_iRes, 50);
}

// An upgrade without "replace" is done when complete (and says so to the
// local player when selected); one with "replace" never is.
TEST_F(ActionKindsTest, AnUpgradeThatReplacesIsNeverDone)
{
    Actor* p = Make("kindsowner", 1000, 1000, 1);
    m_Services.m_Selected.push_back(p);
    CUpgradeAction* pToughen = Kind<CUpgradeAction>(p, "Toughen");
    CUpgradeAction* pRebuild = Kind<CUpgradeAction>(p, "Rebuild");
    ASSERT_NE(pRebuild, nullptr);
    m_Events.m_Events.clear();
    pToughen->OnUpgradeComplete();
    EXPECT_TRUE(pToughen->IsUpgradeDone());
    EXPECT_FALSE(pToughen->IsVisible(true));
    EXPECT_EQ(m_Events.m_Events, std::vector<std::string>{"BUILDING_UPGRADEDONE"});
    pRebuild->OnUpgradeComplete();
    EXPECT_FALSE(pRebuild->IsUpgradeDone());
    EXPECT_TRUE(m_Actions.IActionServices::IsUnfinishedUpgrade(*pRebuild));
    EXPECT_FALSE(m_Actions.IActionServices::IsUnfinishedUpgrade(*pToughen));
}

// "Stop" and the cancel action both refund a construction site once and
// end it; the cancel answers false so that no after-step follows.
TEST_F(ActionKindsTest, StopAndCancelBothRefundASite)
{
    for (const char* pszAction : {"Stop", "CancelSite"}) {
        Actor* pSite = Make("cancelsite", 1000, 1000, 1);
        ASSERT_NE(pSite, nullptr);
        m_Actions.m_Sites.push_back(pSite);
        FakeSite& kSite = m_Subjects.m_Sites[pSite];
        CAction* pAction = pSite->FindAction(K(pszAction));
        ASSERT_NE(pAction, nullptr) << pszAction;
        CQVarList* pParams = new CQVarList;
        pParams->AddRef();
        EXPECT_FALSE(pAction->Execute(pParams)) << pszAction;
        pParams->Release();
        EXPECT_EQ(kSite.m_iRefunds, 1) << pszAction;
        EXPECT_TRUE(pAction->TakeEndOwner()) << pszAction;
    }
    // Without a site of its own the cost its variables name comes back.
    Actor* pPlain = Make("cancelsite", 2000, 1000, 1);
    m_Actions.m_Sites.push_back(pPlain);
    m_pMap->GetFaction(1)->GetRes().m_iRes = 0;
    CQVarList* pParams = new CQVarList;
    pParams->AddRef();
    EXPECT_FALSE(pPlain->FindAction(K("CancelSite"))->Execute(pParams));
    pParams->Release();
    EXPECT_EQ(m_pMap->GetFaction(1)->GetRes().m_iRes, 100);
}

// The sub-menu's button posts "ACTION_SUBMENU" with its place, adds nothing
// and answers false; it is always enabled and has a target.
TEST_F(ActionKindsTest, TheSubMenuPostsItsButtonsPlace)
{
    Actor* p = Make("kindsowner", 1000, 1000, 1);
    CAction* pOrders = p->FindAction(K("Orders"));
    ASSERT_NE(pOrders, nullptr);
    m_Actions.m_pShown = pOrders;
    m_Actions.m_iShownAt = 4;
    m_Events.m_Events.clear();
    CQVarList* pParams = new CQVarList;
    pParams->AddRef();
    EXPECT_FALSE(pOrders->WriteEventArgs(pParams));
    EXPECT_EQ(pParams->GetTableSize(), 0);
    pParams->Release();
    EXPECT_EQ(m_Events.m_Events, std::vector<std::string>{"ACTION_SUBMENU argActionIdx=3"});
    pOrders->UpdateEnabledState();
    EXPECT_TRUE(pOrders->IsEnabled());
    EXPECT_TRUE(pOrders->IsTargetAvailable());
}

// A rally point follows a named object, else the point.
TEST_F(ActionKindsTest, TheRallyPointTakesTheObjectOrThePoint)
{
    Actor* pBarracks = Make("Barracks", 1000, 1000, 1);
    Actor* pFlag = Make("shell", 1500, 1200, 1);
    CAction* pRally = pBarracks->FindAction(K("SetRally"));
    ASSERT_NE(pRally, nullptr);
    CQVarList* pParams = new CQVarList;
    pParams->AddRef();
    pParams->SetVar(K("h"), int_(static_cast<int32_t>(H(pFlag))));
    CQVarObject::SetXPoint3(Fx(10), Fx(20), Fx(0), *pParams, K("pt"));
    EXPECT_TRUE(pRally->Execute(pParams));
    int_ kHandle;
    TFixp axPoint[3] = {};
    ASSERT_TRUE(pBarracks->GetVar(K("rally_point_h"), kHandle));
    EXPECT_EQ(static_cast<uint32_t>(kHandle.m_iValue), H(pFlag));
    ASSERT_TRUE(pBarracks->GetXPoint3(K("rally_point"), axPoint));
    EXPECT_EQ(axPoint[0], Fx(1500));
    pParams->Release();
    pParams = new CQVarList;
    pParams->AddRef();
    CQVarObject::SetXPoint3(Fx(10), Fx(20), Fx(0), *pParams, K("pt"));
    EXPECT_TRUE(pRally->Execute(pParams));
    ASSERT_TRUE(pBarracks->GetVar(K("rally_point_h"), kHandle));
    EXPECT_EQ(kHandle.m_iValue, 0);
    ASSERT_TRUE(pBarracks->GetXPoint3(K("rally_point"), axPoint));
    EXPECT_EQ(axPoint[1], Fx(20));
    pParams->Release();
}

// Without a construction phase the building stands at once at "pt" and is
// handed to the builder's program as "h"; a named host that is gone
// refuses the order.
TEST_F(ActionKindsTest, ABuildingWithoutAConstructionPhaseStandsAtOnce)
{
    Actor* p = Make("hutbuilder", 1000, 1000, 1);
    CAction* pBuild = p->FindAction(K("BuildHut"));
    ASSERT_NE(pBuild, nullptr);
    Lua("function actors.Actor.PrgBuilt(self, args) rec.h = args.h ~= nil and 'given' or 'none'; self:Sleep() end");
    CQVarList* pParams = new CQVarList;
    pParams->AddRef();
    CQVarObject::SetXPoint3(Fx(1400), Fx(1200), Fx(0), *pParams, K("pt"));
    pParams->SetVar(K("bt"), char_(4));   // a quarter turn
    // Logic transforms change only inside the deterministic section.
    CQDeterministic::Enter();
    const bool bBuilt = pBuild->Execute(pParams);
    CQDeterministic::Leave();
    ASSERT_TRUE(bBuilt);
    int_ kHandle;
    ASSERT_TRUE(pParams->GetVar(K("h"), kHandle));
    pParams->Release();
    Actor* pHut = CastToActor(FindObjectByID(static_cast<uint32_t>(kHandle.m_iValue)));
    ASSERT_NE(pHut, nullptr);
    pHut->AddRef();
    m_Actors.push_back(pHut);
    EXPECT_EQ(pHut->GetDefinitionId(), K("Dummy"));
    EXPECT_EQ(pHut->GetPosition().x, Fx(1400));
    EXPECT_EQ(pHut->GetPosition().y, Fx(1200));
    EXPECT_EQ(Rec("h"), "given");
    // Four of sixteen steps from facing -Y: it faces +X.
    ASSERT_NE(pHut->GetModel(), nullptr);
    Vec3 kFacing{};
    GetForwardVector(*pHut, kFacing);
    EXPECT_NEAR(FixpToDouble(kFacing.x), 1.0, 1e-3);
    EXPECT_NEAR(FixpToDouble(kFacing.y), 0.0, 1e-3);

    pParams = new CQVarList;
    pParams->AddRef();
    pParams->SetVar(K("h"), int_(987654));
    EXPECT_FALSE(pBuild->Execute(pParams));
    pParams->Release();
}

// The effect action starts its definition's effect at the ordered target:
// the grenade's blast hurts the enemy it is thrown at.
TEST_F(ActionKindsTest, TheEffectActionStartsItsEffectAtTheTarget)
{
    Actor* p = Make("kindsowner", 1000, 1000, 1);
    Actor* pEnemy = Make("xpsoldier", 1800, 1000, 2);
    CAction* pGrenade = p->FindAction(K("Grenade"));
    ASSERT_NE(pGrenade, nullptr);
    ASSERT_NE(CEffectAction::DynamicCast(pGrenade), nullptr);
    CQVarList* pParams = new CQVarList;
    pParams->AddRef();
    pParams->SetVar(K("h"), int_(static_cast<int32_t>(H(pEnemy))));
    CQVarObject::SetXPoint3(Fx(1800), Fx(1000), Fx(0), *pParams, K("pt"));
    EXPECT_TRUE(pGrenade->Execute(pParams));
    pParams->Release();
    EXPECT_LT(pEnemy->GetCurHull(), Fx(100));
    EXPECT_EQ(p->GetCurHull(), Fx(100));
}

// The sweep leaves a "HellfireSweep" that knows its source; only a unit
// sweeps.
TEST_F(ActionKindsTest, TheFireSweepLeavesItsObjectOnlyForAUnit)
{
    const auto Sweeps = [&]() {
        std::vector<int32_t> vecSources;
        CMap::CObjIterator it(m_pMap, nullptr, 3.4028235e38f, nullptr, false);
        while (CMapObject* pObject = it.Next()) {
            Actor* a = CastToActor(pObject);
            int_ kSource;
            if (a && a->GetDefinitionId() == K("HellfireSweep") && a->GetVar(K("src_handle"), kSource))
                vecSources.push_back(kSource.m_iValue);
        }
        return vecSources;
    };
    Actor* pStand = Make("sweepstand", 1000, 1000, 1);
    Actor* pUnit = Make("sweeper", 1400, 1000, 1);
    ASSERT_NE(pStand, nullptr);
    ASSERT_NE(pUnit, nullptr);
    CQVarList* pParams = new CQVarList;
    pParams->AddRef();
    CAction* pStandSweep = pStand->FindAction(K("Sweep"));
    ASSERT_NE(CFireSweepAction::DynamicCast(pStandSweep), nullptr);
    EXPECT_FALSE(pStandSweep->Execute(pParams));
    EXPECT_TRUE(Sweeps().empty());
    CAction* pSweep = pUnit->FindAction(K("Sweep"));
    ASSERT_NE(pSweep, nullptr);
    EXPECT_TRUE(pSweep->Execute(pParams));
    pParams->Release();
    EXPECT_EQ(Sweeps(), std::vector<int32_t>{static_cast<int32_t>(H(pUnit))});
}

// The sequence command writes its target and the sequence's activation
// count, and the executing side confirms that count; without a sequence
// at the target it writes and does nothing.
TEST_F(ActionKindsTest, TheSequenceCommandConfirmsTheCountItWrote)
{
    Actor* p = Make("sweeper", 1000, 1000, 1);
    Actor* pRunner = Make("xpsoldier", 1200, 1000, 1);
    Actor* pOther = Make("xpsoldier", 1400, 1000, 1);
    CountedSequence kSequence;
    kSequence.m_iActivations = 7;
    g_pKindsSequence = &kSequence;
    g_hKindsSequenceOwner = H(pRunner);
    const TStateSequenceQuery pfnOld = SetStateSequenceQuery(&KindsSequenceOf);
    CAction* pNext = p->FindAction(K("NextStep"));
    ASSERT_NE(CSequenceAction::DynamicCast(pNext), nullptr);

    pNext->SetTarget(pRunner, nullptr);
    CQVarList* pParams = new CQVarList;
    pParams->AddRef();
    EXPECT_TRUE(pNext->WriteEventArgs(pParams));
    int_ kHandle, kCount;
    EXPECT_TRUE(pParams->GetVar(K("h"), kHandle));
    EXPECT_EQ(static_cast<uint32_t>(kHandle.m_iValue), H(pRunner));
    EXPECT_TRUE(pParams->GetVar(K("int"), kCount));
    EXPECT_EQ(kCount.m_iValue, 7);
    kSequence.m_iActivations = 8;   // confirms what was written, not the present count
    EXPECT_TRUE(pNext->Execute(pParams));
    EXPECT_EQ(kSequence.m_Confirmed, std::vector<int>{7});
    pParams->Release();

    pNext->SetTarget(pOther, nullptr);
    pParams = new CQVarList;
    pParams->AddRef();
    EXPECT_FALSE(pNext->WriteEventArgs(pParams));
    pParams->SetVar(K("h"), int_(static_cast<int32_t>(H(pOther))));
    EXPECT_FALSE(pNext->Execute(pParams));
    pParams->Release();
    EXPECT_EQ(kSequence.m_Confirmed, std::vector<int>{7});
    SetStateSequenceQuery(pfnOld);
    g_pKindsSequence = nullptr;
    g_hKindsSequenceOwner = 0;
}
