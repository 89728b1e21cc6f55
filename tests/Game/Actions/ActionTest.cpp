// Actions and their templates: what the template reads, power, range,
// cooldown, target kinds, charges and visibility.
#include "Src/Game/Actions/Action.h"

#include <fstream>

#include "library/foundation/CQScalarVariants.h"
#include "tests/Game/Actions/ActionFixture.h"

namespace
{
// Adds an action to the actor and hands back the instance the actor now holds. One name serves as
// both arguments of AddAction, so tests can look the action up again under the name they added.
// The result may be null, so callers assert on it before use.
CAction* AddNamedAction(Actor& kActor, const char* pszName)
{
    // EXPECT rather than ASSERT: a gtest ASSERT returns without a value, which a function
    // returning a pointer cannot do. A refused add is therefore reported by name and the lookup
    // still runs.
    EXPECT_TRUE(kActor.AddAction(K(pszName), K(pszName), nullptr, nullptr)) << pszName;
    return kActor.FindAction(K(pszName));
}

// Only x is shifted, so the distance from the actor is exactly dx and range tests can read it as a
// plain number.
Vec3 PointBeside(Actor& kActor, double dx)
{
    const Vec3& kPos = kActor.GetPosition();
    return Vec3{kPos.x + Fx(dx), kPos.y, kPos.z};
}
}  // namespace

TEST_F(ActionFixture, TheTemplateTakesTwoButtonWordsOnlyAndCountsIconCellsFromZero)
{
    struct Case
    {
        const char* m_pszAction;
        const char* m_pszFirst;
        const char* m_pszSecond;
    };
    // Only Button2 fills its slots; for the other two both stay empty, so a definition that does
    // not fit never leaves one slot set.
    const Case aCases[] = {{"Button1", "", ""}, {"Button3", "", ""}, {"Button2", "Go", "$actionparam"}};
    for (const Case& c : aCases) {
        CAction::CTemplate* pTemplate = CAction::FindTemplate(K(c.m_pszAction));
        ASSERT_NE(pTemplate, nullptr) << c.m_pszAction;
        EXPECT_STREQ(ActionText(pTemplate->m_asidButton[0]), c.m_pszFirst);
        EXPECT_STREQ(ActionText(pTemplate->m_asidButton[1]), c.m_pszSecond);
    }
    CAction::CTemplate* pMove = CAction::FindTemplate(K("Move"));
    ASSERT_NE(pMove, nullptr);
    EXPECT_EQ(pMove->m_aiIcon[0], 0);
    EXPECT_EQ(pMove->m_aiIcon[1], 0);
    // The tag word is compared whole, so an additional tag on Move would fail here too.
    EXPECT_EQ(pMove->m_uTags, CAction::TAG_LOCATION);
    EXPECT_TRUE(pMove->m_bCanDefault);
    EXPECT_EQ(pMove->m_sidProgram, K("PrgMove"));
    // The same definition gives the same template; no definition, none.
    EXPECT_EQ(CAction::FindTemplate(K("Move")), pMove);
    // "commander" is a name Make accepts for an actor, yet it gives no action template.
    EXPECT_EQ(CAction::FindTemplate(K("commander")), nullptr);
    // "$actionparam" stands for the action's own name.
    Actor* pOwner = Make("commander", 1000, 1000, 1);
    ASSERT_NE(pOwner, nullptr);
    CAction* pGo = AddNamedAction(*pOwner, "Button2");
    ASSERT_NE(pGo, nullptr);
    // The template checked above still holds the literal "$actionparam". The replacement shows
    // only on the action, which matters because one template serves every lookup of its name.
    EXPECT_EQ(pGo->GetParam(), K("Button2"));
}

TEST_F(ActionFixture, PowerPercentIsOfTheOwnersMaximumPower)
{
    Actor* pOwner = Make("commander", 1000, 1000, 1);
    ASSERT_NE(pOwner, nullptr);
    // Asserted first because the expected power rests on it: 150 is half of 300.
    ASSERT_EQ(pOwner->GetMaxPower(), FixpFromInt(300));
    CAction* pAction = AddNamedAction(*pOwner, "PowerPerc");
    ASSERT_NE(pAction, nullptr);
    EXPECT_EQ(pAction->GetPower(), 150);
}

TEST_F(ActionFixture, AMinimumRangeRefusesPointsInsideIt)
{
    Actor* pOwner = Make("commander", 1000, 1000, 1);
    ASSERT_NE(pOwner, nullptr);
    CAction* pAction = AddNamedAction(*pOwner, "Ranged");
    ASSERT_NE(pAction, nullptr);
    // The two points bracket the limit: 400 away is refused and 600 away is accepted, so the
    // minimum lies between them.
    EXPECT_FALSE(pAction->IsInRange(PointBeside(*pOwner, 400)));
    EXPECT_TRUE(pAction->IsInRange(PointBeside(*pOwner, 600)));
    // Without a minimum range every point is in range.
    CAction* pMove = AddNamedAction(*pOwner, "Move");
    EXPECT_TRUE(pMove->IsInRange(PointBeside(*pOwner, 1)));
}

TEST_F(ActionFixture, TheCooldownCountsDownToExactlyZero)
{
    Actor* pOwner = Make("commander", 1000, 1000, 1);
    ASSERT_NE(pOwner, nullptr);
    CAction* pAction = AddNamedAction(*pOwner, "Cooling");
    ASSERT_NE(pAction, nullptr);
    // The clock is set before the cooldown starts, since the steps below are measured from 10: at
    // 10.5 half a second has gone and 1.5 is left.
    m_pMap->SetLogicTime(Fx(10));
    pAction->StartCooldown();
    EXPECT_EQ(pAction->GetCooldownLeft(), FixpFromInt(2));
    struct Step
    {
        double m_dTime;
        double m_dLeft;
    };
    // 2 - 0.5 - 1 = 0.5; then a step longer than what is left ends at 0.
    const Step aSteps[] = {{10.5, 1.5}, {11.5, 0.5}, {15.0, 0.0}, {16.0, 0.0}};
    for (const Step& s : aSteps) {
        m_pMap->SetLogicTime(Fx(s.m_dTime));
        // The argument is 0 on each call, so the time that passes can come only from the map's
        // logic time.
        pAction->UpdatePhase2(0.0f);
        EXPECT_EQ(pAction->GetCooldownLeft(), Fx(s.m_dLeft)) << s.m_dTime;
    }
    EXPECT_FALSE(pAction->GetCooldownLeft() < TFixp{});
    EXPECT_TRUE(pAction->PreExec(nullptr));
}

TEST_F(ActionFixture, TargetKindsAcceptEitherListAndRefuseImmuneAndTeleportTargets)
{
    Actor* pOwner = Make("commander", 1000, 1000, 1);
    Actor* pEnemy = Make("plain", 1500, 1000, 2);
    Actor* pFriend = Make("plain", 1500, 1500, 1);
    Actor* pNeutral = Make("plain", 1000, 1500, 0);
    Actor* pImmune = Make("target", 2000, 1000, 2);
    ASSERT_TRUE(pOwner && pEnemy && pFriend && pNeutral && pImmune);
    struct Case
    {
        const char* m_pszAction;
        Actor* m_pTarget;
        bool m_bValid;
    };
    // The owner belongs to faction 1, so factions 2, 1 and 0 give the enemy, the friend and the
    // neutral. pImmune shares faction 2 with pEnemy, so the differing answers for "Immune" come
    // from the target's definition, not from its side.
    const Case aCases[] = {
        {"Either", pEnemy, true},    {"Either", pFriend, true},   {"Either", pNeutral, false},
        {"Immune", pEnemy, true},    {"Immune", pImmune, false},  {"Teleport", pEnemy, false},
        {"Teleport", pFriend, false}, {"Teleport", pNeutral, false},
    };
    for (const Case& c : aCases) {
        // An action appears in several cases, so it is looked up first and added only once. The
        // check after the loop relies on "Teleport" still being on the owner.
        CAction* pAction = pOwner->FindAction(K(c.m_pszAction));
        if (!pAction)
            pAction = AddNamedAction(*pOwner, c.m_pszAction);
        ASSERT_NE(pAction, nullptr);
        EXPECT_EQ(pAction->IsValidTarget(0, c.m_pTarget), c.m_bValid) << c.m_pszAction << " " << c.m_pTarget;
    }
    // "teleport" fails even without an object.
    EXPECT_FALSE(pOwner->FindAction(K("Teleport"))->IsValidTarget(CAction::TAG_TELEPORT, nullptr));
}

TEST_F(ActionFixture, ChargesDecideWhateverTheCachedStateSays)
{
    // No faction: the cached state is never enabled.
    Actor* pOwner = Make("commander", 1000, 1000, 0);
    ASSERT_NE(pOwner, nullptr);
    CAction* pAction = AddNamedAction(*pOwner, "Charged");
    ASSERT_NE(pAction, nullptr);
    EXPECT_FALSE(pAction->GetEnabledFlag());
    const int aiCharges[] = {2, 3, 4};
    // Two charges are too few and three are enough, so the threshold for this action is three.
    const bool abEnabled[] = {false, true, true};
    for (int i = 0; i < 3; ++i) {
        pOwner->GetOwnVars()->SetVar(K("charges"), int_(aiCharges[i]));
        // Nothing updates the action between setting the variable and asking, so IsEnabled reads
        // the charges afresh on each call.
        EXPECT_EQ(pAction->IsEnabled(), abEnabled[i]) << aiCharges[i];
    }
    // An action without charges answers its cached state.
    EXPECT_FALSE(AddNamedAction(*pOwner, "Poke")->IsEnabled());
}

// Actions the definition keeps out of missions and special locations.
class PveHiddenActionTest : public ActionFixture
{
protected:
    void AddDataFiles(const std::string& strData) override
    {
        ActionFixture::AddDataFiles(strData);
        // std::ofstream creates no directories, so db/test must exist by now; a failed open would
        // go unnoticed until the actions cannot be added. The temporary stream closes at the end
        // of the statement, which leaves the file complete on return.
        std::ofstream(strData + "/db/test/pve_hidden.dt")
            << "action PveHidden {\n\thide_in_pve = 1\n\tcharges = 1\n}\n"
               "action PveShown {\n\thide_in_pve = 0\n\tcharges = 1\n}\n";
    }
};

TEST_F(PveHiddenActionTest, HideInPveDisablesTheActionOnMissionsAndSpecialLocationsOnly)
{
    // Faction 0 keeps the cached state disabled, so an enabled answer below can come only from the
    // charge.
    Actor* pOwner = Make("commander", 1000, 1000, 0);
    ASSERT_NE(pOwner, nullptr);
    // With its charge, the flag alone decides.
    pOwner->GetOwnVars()->SetVar(K("charges"), int_(1));
    CAction* pHidden = AddNamedAction(*pOwner, "PveHidden");
    CAction* pShown = AddNamedAction(*pOwner, "PveShown");
    ASSERT_TRUE(pHidden && pShown);
    struct
    {
        const char* pszKind;
        bool bHiddenEnabled;
    } const aCases[] = {{"skirmish", true}, {"mission", false}, {"special_location", false}, {"pvp", true}};
    for (const auto& c : aCases) {
        // The kind changes after the actions were made, so the flag must be weighed against the
        // map's present kind at each call.
        m_pMap->SetKind(K(c.pszKind));
        EXPECT_EQ(pHidden->IsEnabled(), c.bHiddenEnabled) << c.pszKind;
        // The action with the flag at 0 stays enabled on each kind, which shows that the kind
        // alone disables nothing.
        EXPECT_TRUE(pShown->IsEnabled()) << c.pszKind;
    }
    m_pMap->SetKind(K("skirmish"));
}

TEST_F(ActionFixture, ASingleSelectionButtonHidesAtTwoSelected)
{
    Actor* pOwner = Make("commander", 1000, 1000, 1);
    Actor* pOther = Make("commander", 1200, 1000, 1);
    ASSERT_TRUE(pOwner && pOther);
    CAction* pSingle = AddNamedAction(*pOwner, "Single");
    CAction* pPoke = pOwner->FindAction(K("Poke"));
    ASSERT_TRUE(pSingle && pPoke);
    m_Actions.m_Selection = {pOwner->CMapObject::GetHandle()};
    EXPECT_TRUE(pSingle->IsVisible(false));
    m_Actions.m_Selection.push_back(pOther->CMapObject::GetHandle());
    EXPECT_FALSE(pSingle->IsVisible(false));
    // Poke stays visible with the same two selected, so the count hides only the action that asks
    // for it.
    EXPECT_TRUE(pPoke->IsVisible(false));
    // Another player's unit shows no buttons; "all" skips the button rules.
    m_Services.m_iLocalSlot = 2;
    EXPECT_FALSE(pPoke->IsVisible(false));
    // Two units are still selected and the local slot is still 2, so either rule would hide this
    // button if "all" did not skip both.
    EXPECT_TRUE(pSingle->IsVisible(true));
}

TEST_F(ActionFixture, TheActionSavesItsNameIndexAndTheFactionsCooldownSum)
{
    Actor* pOwner = Make("commander", 1000, 1000, 1);
    ASSERT_NE(pOwner, nullptr);
    // The global actions must be created before FindGlobalAction can return one; they have no
    // owning actor.
    CAction::CreateGlobalActions();
    CAction* pStrike = CAction::FindGlobalAction(1001);
    ASSERT_NE(pStrike, nullptr);
    EXPECT_EQ(pStrike->GetActorOwner(), nullptr);
    m_pMap->GetFaction(1)->GetActionCooldowns()[1001] = Fx(2.5);
    m_pMap->GetFaction(3)->GetActionCooldowns()[1001] = Fx(4);
    // The entry under 1002 is a decoy: the sum for 1001 must be 2.5 + 4 = 6.5, taken across
    // factions but from its own index only.
    m_pMap->GetFaction(3)->GetActionCooldowns()[1002] = Fx(100);
    struct Case
    {
        CAction* m_pAction;
        const char* m_pszName;
        int m_iIndex;
        double m_dHash;
    };
    const Case aCases[] = {{pStrike, "Strike", 1001, 6.5}, {pOwner->FindAction(K("Attack")), "Attack", 2, 0.0}};
    for (const Case& c : aCases) {
        // The ASSERT stands before the record is allocated and only EXPECTs follow, so no failed
        // check leaves the loop without reaching Release.
        ASSERT_NE(c.m_pAction, nullptr);
        CQVarList* pRecord = new CQVarList;
        pRecord->AddRef();
        c.m_pAction->Save(*pRecord, false);
        CQString strName;
        int iIndex = 0;
        TFixp xHash{};
        EXPECT_TRUE(pRecord->GetStr(strName, K("sid")));
        EXPECT_TRUE(pRecord->GetInt(K("index"), iIndex));
        EXPECT_TRUE(pRecord->GetFixp(K("cooldown_hash"), xHash));
        EXPECT_STREQ(strName.GetText(), c.m_pszName);
        EXPECT_EQ(iIndex, c.m_iIndex);
        EXPECT_EQ(xHash, Fx(c.m_dHash));
        pRecord->Release();
    }
}
