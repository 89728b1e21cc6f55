// The actor's action list, its default action, pending orders and weapons.
#include <regex>

#include "Src/Game/Actions/Action.h"
#include "Src/Game/Weapons/WeaponController.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "tests/Game/Actions/ActionFixture.h"

namespace
{
// Two dumps of equal content still differ in the addresses held by their shared pointers. Each
// quoted decimal address after "sptr:" is cut down to the bare word, so the texts can be compared
// as strings. The pattern is static because building a regex is costly and the text is dumped
// several times.
std::string ActionDumpText(CQVarObject& kVars)
{
    static const std::regex s_Address("sptr:\"[0-9]+\"");
    return std::regex_replace(std::string(kVars.Dump(CQString("")).GetText()), s_Address, "sptr");
}

using TActionNames = std::vector<std::string>;
}  // namespace

// Each case compares the whole list in order, so a missing, extra or moved action fails alike. The
// second half works on one "plain" actor, whose list starts as just Stop, which makes each later
// add or remove visible in the list.
TEST_F(ActionFixture, TheListFollowsTheDefinitionWithStopAlwaysAndReinforceFirst)
{
    struct Case
    {
        const char* m_pszId;
        TActionNames m_Names;
    };
    const Case aCases[] = {
        {"plain", {"Stop"}},
        {"blank", {"Stop", "DefaultAreaAction"}},
        {"commander", {"Move", "Attack", "Poke", "Stop", "DefaultAreaAction"}},
        // Not movable, "Attack" disabled, "Reinforce" listed last.
        {"statue", {"Reinforce", "Poke", "Stop", "DefaultAreaAction"}},
        {"Trooper", {"Move", "Attack", "Stop", "Firebolt", "DefaultAreaAction"}},
    };
    for (const Case& c : aCases) {
        Actor* pActor = Make(c.m_pszId, 1000, 1000, 1);
        ASSERT_NE(pActor, nullptr) << c.m_pszId;
        EXPECT_EQ(Names(*pActor), c.m_Names) << c.m_pszId;
        End(pActor);
    }
    // A name without a template adds nothing; a second of a name is added.
    Actor* pActor = Make("plain", 1000, 1000, 1);
    EXPECT_FALSE(pActor->AddAction(K("Nowhere"), K("Nowhere"), nullptr, nullptr));
    // With both ids empty there is no name to look up a template by. The next call shows that an
    // empty second id alone does no harm: Stop is found by the first id and added.
    EXPECT_FALSE(pActor->AddAction(CQSID(), CQSID(), nullptr, nullptr));
    EXPECT_TRUE(pActor->AddAction(K("Stop"), CQSID(), nullptr, nullptr));
    EXPECT_EQ(Names(*pActor), TActionNames({"Stop", "Stop"}));
    // Removal by name takes out one entry, not each match, so one of the two Stops is left.
    // Removing Move, which the list does not hold, changes nothing.
    pActor->RemoveAction(K("Stop"));
    EXPECT_EQ(Names(*pActor), TActionNames({"Stop"}));
    pActor->RemoveAction(K("Move"));
    EXPECT_EQ(Names(*pActor), TActionNames({"Stop"}));
    // Disabled actions refuse to be made.
    pActor->SetVar(K("actions_disabled"), char_(1));
    EXPECT_FALSE(pActor->AddAction(K("Poke"), K("Poke"), nullptr, nullptr));
    EXPECT_EQ(Names(*pActor), TActionNames({"Stop"}));
}

// An index belongs to the action's name on a map, not to the actor. The statue must be made before
// the commander: it uses up 1 to 4, the commander's Poke, Stop and DefaultAreaAction reuse 2, 3
// and 4, and its two new names get 5 and 6. Making them the other way round would change the
// expected numbers.
TEST_F(ActionFixture, IndexesAreTheMapsFirstAddOrder)
{
    Actor* pFirst = Make("statue", 1000, 1000, 1);
    Actor* pSecond = Make("commander", 1500, 1000, 2);
    ASSERT_TRUE(pFirst && pSecond);
    // The statue adds Reinforce, Poke, Stop, DefaultAreaAction; then Move
    // and Attack are new.
    struct Case
    {
        Actor* m_pActor;
        const char* m_pszName;
        int m_iIndex;
    };
    const Case aCases[] = {{pFirst, "Reinforce", 1}, {pFirst, "Poke", 2},   {pFirst, "Stop", 3},
                           {pSecond, "Move", 5},     {pSecond, "Attack", 6}, {pSecond, "Poke", 2},
                           {pSecond, "Stop", 3},     {pSecond, "DefaultAreaAction", 4}};
    for (const Case& c : aCases) {
        CAction* pAction = c.m_pActor->FindAction(K(c.m_pszName));
        ASSERT_NE(pAction, nullptr) << c.m_pszName;
        EXPECT_EQ(pAction->GetIndex(), c.m_iIndex) << c.m_pszName;
        EXPECT_EQ(c.m_pActor->FindActionById(c.m_iIndex), pAction) << c.m_pszName;
    }
    // Number 1 is taken on this map by Reinforce, but the commander has no such action. The lookup
    // searches the actor's own actions, so a number the map knows can still give null.
    EXPECT_EQ(pSecond->FindActionById(1), nullptr);
    // A new map counts from 1 again.
    ActorTestMap* pOther = new ActorTestMap;
    pOther->AddRef();
    // Asking for an unknown name hands out the next number, and asking again returns the number
    // already given. The query itself can therefore change the map, and the order of first queries
    // matters.
    EXPECT_EQ(pOther->GetActionIndex(K("Attack")), 1u);
    EXPECT_EQ(pOther->GetActionIndex(K("Move")), 2u);
    EXPECT_EQ(pOther->GetActionIndex(K("Attack")), 1u);
    pOther->Release();
}

TEST_F(ActionFixture, TheDefaultActionIsTheHeaviestEnabledAndTheEarlierOnATie)
{
    Actor* pHeavy = Make("heavy", 1000, 1000, 1);
    Actor* pCommander = Make("commander", 1500, 1000, 1);
    // The same definition as pCommander but owned by faction 0, so the null default action below
    // comes from the owner and not from the action list.
    Actor* pLoner = Make("commander", 2000, 1000, 0);
    ASSERT_TRUE(pHeavy && pCommander && pLoner);
    ASSERT_NE(pHeavy->GetDefaultAction(), nullptr);
    EXPECT_EQ(pHeavy->GetDefaultAction()->GetName(), K("Heavy"));
    ASSERT_NE(pCommander->GetDefaultAction(), nullptr);
    EXPECT_EQ(pCommander->GetDefaultAction()->GetName(), K("Attack"));
    // Without a faction nothing is enabled.
    EXPECT_EQ(pLoner->GetDefaultAction(), nullptr);
}

// An order given while "interactive" is 0 is refused and stored on the actor together with its
// parameters. Setting the variable to 1 runs the stored order and clears both. Cooling is used
// because its cooldown shows from outside whether it ran: zero while it waits, 2 once it has
// started.
TEST_F(ActionFixture, ARefusedOrderWaitsRunsOnceAndIsReplacedByTheNext)
{
    Actor* pActor = Make("commander", 1000, 1000, 1);
    ASSERT_NE(pActor, nullptr);
    ASSERT_TRUE(pActor->AddAction(K("Cooling"), K("Cooling"), nullptr, nullptr));
    CAction* pCooling = pActor->FindAction(K("Cooling"));
    CAction* pPoke = pActor->FindAction(K("Poke"));
    m_pMap->SetLogicTime(Fx(1));
    pActor->SetVar(K("interactive"), int_(0));
    EXPECT_FALSE(pPoke->PreExec(nullptr));
    EXPECT_EQ(pActor->GetPendingAction(), pPoke);
    // Poke was ordered with a null parameter list, yet the pending list is not null, so code that
    // reads a pending order finds a list here too.
    ASSERT_NE(pActor->GetPendingParams(), nullptr);
    // The test keeps its own reference until the end because the same list is compared after the
    // refusal and passed once more to SetPendingAction after the order has run.
    CQVarList* pParams = new CQVarList;
    pParams->AddRef();
    pParams->SetVar(K("int"), int_(7));
    EXPECT_FALSE(pCooling->PreExec(pParams));
    EXPECT_EQ(pActor->GetPendingAction(), pCooling);
    EXPECT_EQ(pActor->GetPendingParams(), pParams);
    // A refused order must not start the cooldown, or the action would be blocked by the time the
    // actor becomes interactive.
    EXPECT_EQ(pCooling->GetCooldownLeft(), TFixp{});
    // Setting it again while not interactive keeps the order.
    pActor->SetVar(K("interactive"), int_(0));
    EXPECT_EQ(pActor->GetPendingAction(), pCooling);
    pActor->SetVar(K("interactive"), int_(1));
    EXPECT_EQ(pActor->GetPendingAction(), nullptr);
    EXPECT_EQ(pActor->GetPendingParams(), nullptr);
    EXPECT_EQ(pCooling->GetCooldownLeft(), FixpFromInt(2));
    // It ran once: a later switch does not start the cooldown again.
    m_pMap->SetLogicTime(Fx(1.5));
    // The update gets a step of 0, so the drop from 2 to 1.5 comes from the map's logic time
    // moving from 1 to 1.5. Had the second switch run the order again, the value would be back at
    // 2.
    pCooling->UpdatePhase2(0.0f);
    pActor->SetVar(K("interactive"), int_(1));
    EXPECT_EQ(pCooling->GetCooldownLeft(), Fx(1.5));
    // An interactive actor keeps nothing.
    pActor->SetPendingAction(pPoke, pParams);
    EXPECT_EQ(pActor->GetPendingAction(), nullptr);
    pParams->Release();
}

// The actor stands at x 1000, so pNear is 400 away and pFar 600. Before a weapon is attached the
// range is -1, with or without a target, which callers must tell apart from a real distance.
TEST_F(ActionFixture, TheAttackRangeSkipsWeaponsWhoseMinimumRangeTheTargetIsInside)
{
    Actor* pActor = Make("commander", 1000, 1000, 1);
    Actor* pNear = Make("plain", 1400, 1000, 2);
    Actor* pFar = Make("plain", 1600, 1000, 2);
    ASSERT_TRUE(pActor && pNear && pFar);
    EXPECT_EQ(pActor->GetWeapon(), nullptr);
    EXPECT_FALSE(pActor->CanAttack());
    EXPECT_EQ(pActor->GetAttackRange(nullptr), FixpFromInt(-1));
    EXPECT_EQ(pActor->GetAttackRange(pNear), FixpFromInt(-1));
    struct Weapon
    {
        const char* m_pszId;
        int m_iRange;
        int m_iMinRange;
    };
    // The cannon reaches further but has a minimum range of 500, which lies between the two target
    // distances. That lets one pair of weapons give a different answer for each target.
    const Weapon aWeapons[] = {{"cannon", 800, 500}, {"gun", 300, 0}};
    CWeaponController* apWeapons[2] = {};
    for (int i = 0; i < 2; ++i) {
        CQVarList* pParams = new CQVarList;
        pParams->AddRef();
        pParams->SetVar(K("range"), int_(aWeapons[i].m_iRange));
        pParams->SetVar(K("min_range"), int_(aWeapons[i].m_iMinRange));
        apWeapons[i] = new CWeaponController;
        apWeapons[i]->SetId(K(aWeapons[i].m_pszId));
        ASSERT_TRUE(apWeapons[i]->Attach(pActor, pParams));
        pParams->Release();
    }
    EXPECT_TRUE(pActor->CanAttack());
    // A controller joins its owner's list ahead of those of its priority:
    // the gun comes first.
    EXPECT_EQ(pActor->GetWeapon(), apWeapons[1]);
    struct Case
    {
        const char* m_pszActive;
        Actor* m_pTarget;
        int m_iRange;
    };
    // Against pNear the cannon is ruled out, as 400 is below 500, and the gun's 300 is returned
    // although the target is further away than that: the call gives a range and does not test
    // reach. At 600 the cannon counts and its 800 wins. Choosing the gun shuts out the longer
    // cannon, and choosing the cannon against pNear leaves nothing, hence -1.
    const Case aCases[] = {{"", pNear, 300}, {"", pFar, 800}, {"gun", pFar, 300}, {"cannon", pNear, -1}};
    for (const Case& c : aCases) {
        pActor->SetActiveWeapon(*c.m_pszActive ? K(c.m_pszActive) : CQSID());
        EXPECT_EQ(pActor->GetAttackRange(c.m_pTarget), FixpFromInt(c.m_iRange)) << c.m_pszActive;
    }
    // The last case left the cannon active, and GetWeapon follows that choice instead of the list
    // order seen above.
    EXPECT_EQ(pActor->GetWeapon(), apWeapons[0]);
    pActor->SetActiveWeapon(K("gun"));
    EXPECT_EQ(pActor->GetWeapon(), apWeapons[1]);
    // No usable weapon: the actor's own "range".
    pActor->SetActiveWeapon(K("cannon"));
    // The actor's own range takes the place of the -1 found for the same cannon and target in the
    // loop. Without a target the result is also 250 and not the cannon's 800.
    pActor->SetVar(K("range"), int_(250));
    EXPECT_EQ(pActor->GetAttackRange(pNear), FixpFromInt(250));
    EXPECT_EQ(pActor->GetAttackRange(nullptr), FixpFromInt(250));
}

// The expected record is built by hand for two actors and compared as text with what DumpChecksum
// writes. The soldier has power and three actions, the shell neither power nor hull and just Stop,
// so both the full and the bare form are covered. A field added to the dump has to be added here
// as well.
TEST_F(ActionFixture, TheChecksumAddsHullPowerAndActionsInTheirOrder)
{
    Actor* apActors[2] = {Make("soldier", 1000, 1000, 1), Make("shell", 2000, 1500, 2)};
    ASSERT_NE(apActors[0], nullptr);
    ASSERT_NE(apActors[1], nullptr);
    // The "battery" variable is what the dump reports as actor_power, hence the 12 in aiPower.
    apActors[0]->SetVar(K("battery"), fixp(FixpFromInt(12)));
    // Move must be added before Attack: the map numbers them 2 and 3 in that order, and the
    // expected records list them by it.
    ASSERT_TRUE(apActors[0]->AddAction(K("Move"), K("Move"), nullptr, nullptr));
    ASSERT_TRUE(apActors[0]->AddAction(K("Attack"), K("Attack"), nullptr, nullptr));
    const char* const apszIds[2] = {"soldier", "shell"};
    const int aiFactions[2] = {1, 2};
    const double adX[2] = {1000, 2000};
    const double adY[2] = {1000, 1500};
    const int aiHull[2] = {80, 0};
    const int aiPower[2] = {12, 0};
    // Both start with "Stop" (index 1); the soldier adds Move (2), Attack (3).
    const std::vector<std::pair<const char*, int>> aActions[2] = {{{"Stop", 1}, {"Move", 2}, {"Attack", 3}},
                                                                  {{"Stop", 1}}};
    for (int i = 0; i < 2; ++i) {
        CQVarList* pDump = new CQVarList;
        pDump->AddRef();
        apActors[i]->DumpChecksum(*pDump, false);
        CQVarList* pExpected = new CQVarList;
        pExpected->AddRef();
        pExpected->SetVar(K("class"), str(CQString(i == 0 ? "Unit" : "Actor")));
        pExpected->SetVar(K("id"), str(CQString(apszIds[i])));
        pExpected->SetVar(K("faction"), char_(static_cast<int8_t>(aiFactions[i])));
        pExpected->SetVar(K("scale"), fixp(FixpFromInt(1)));
        Vec3 kPos = apActors[i]->GetPosition();
        // The x and y are checked against the numbers given to Make. The height is read back from
        // the actor and used as the expected value, so this test does not pin it down.
        EXPECT_EQ(kPos.x, Fx(adX[i]));
        EXPECT_EQ(kPos.y, Fx(adY[i]));
        pExpected->SetVar(K("pos_x"), fixp(Fx(adX[i])));
        pExpected->SetVar(K("pos_y"), fixp(Fx(adY[i])));
        pExpected->SetVar(K("pos_z"), fixp(kPos.z));
        pExpected->SetVar(K("handle"), int_(static_cast<int32_t>(apActors[i]->CMapObject::GetHandle())));
        pExpected->SetVar(K("node_pos_x"), fixp(Fx(adX[i])));
        pExpected->SetVar(K("node_pos_y"), fixp(Fx(adY[i])));
        pExpected->SetVar(K("node_pos_z"), fixp(kPos.z));
        pExpected->SetVar(K("node_rot_angle"), fixp(TFixp{}));
        pExpected->SetVar(K("node_rot_x"), fixp(FixpFromInt(1)));
        pExpected->SetVar(K("node_rot_y"), fixp(TFixp{}));
        pExpected->SetVar(K("node_rot_z"), fixp(TFixp{}));
        pExpected->SetVar(K("geometry_checksum"), fixp(TFixp{}));
        pExpected->SetVar(K("actor_hull"), fixp(FixpFromInt(aiHull[i])));
        pExpected->SetVar(K("actor_power"), fixp(FixpFromInt(aiPower[i])));
        // The temporary statistics controller first, then the actions, each
        // a controller record.
        auto Fill = [](CQVarObject& kRecord, const std::pair<const char*, int>& kAction) {
            kRecord.SetVar(K("active"), char_(1));
            kRecord.SetVar(K("sid"), str(CQString(kAction.first)));
            kRecord.SetVar(K("index"), int_(kAction.second));
            kRecord.SetVar(K("cooldown_hash"), fixp(TFixp{}));
        };
        // A controller joins its owner's list ahead of those of its
        // priority: the actions from the last added, then the temporary
        // statistics controller.
        const size_t uCount = aActions[i].size();
        // For the soldier, child 1 is Attack (3), child 2 Move (2), child 3 Stop (1), and child 4
        // the statistics controller, which has no more than its active flag. For the shell, Stop
        // is child 1 and the statistics controller child 2.
        for (size_t j = 0; j < uCount; ++j)
            Fill(*pExpected->GetChild(CQSID::FromNumber(static_cast<uint32_t>(j + 1)), true),
                 aActions[i][uCount - 1 - j]);
        pExpected->GetChild(CQSID::FromNumber(static_cast<uint32_t>(uCount + 1)), true)->SetVar(K("active"), char_(1));
        // The actions are written a second time in a record of their own, here keyed by name and
        // in the order they were added, with their number stored under the same key "actions"
        // inside it.
        CQVarObjectPtr spActions = pExpected->GetChild(K("actions"), true);
        spActions->SetVar(K("actions"), int_(static_cast<int32_t>(aActions[i].size())));
        for (const auto& kAction : aActions[i])
            Fill(*spActions->GetChild(K(kAction.first), true), kAction);
        EXPECT_EQ(ActionDumpText(*pDump), ActionDumpText(*pExpected));
        pExpected->Release();
        pDump->Release();
    }
    TFixp xHull{};
    TFixp xPower{};
    // The direct query must agree with the two values just seen in the dump.
    ASSERT_TRUE(apActors[0]->GetActorValues(xHull, xPower));
    EXPECT_EQ(xHull, FixpFromInt(80));
    EXPECT_EQ(xPower, FixpFromInt(12));
}
