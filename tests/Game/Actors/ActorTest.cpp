/*
 * Checks an actor's statistics, faction membership, state records and broadphase box on the
 * fixture's test map. The tests make actors from definitions, change them and read the result back
 * through getters or GetVar. SetVar on the actor lets it clamp, refuse or act on a value, while
 * GetOwnVars reaches the stored list directly. Var lists made here are reference counted, so a
 * test takes a reference after new and releases it at the end.
 */
#include "Src/Game/Actors/Actor.h"

#include <regex>
#include <string>

#include "Src/Common/Movement/MovementParams.h"
#include "Src/Common/World/BaseFaction.h"
#include "Src/Game/Actors/ActorRelations.h"
#include "Src/Game/Actors/Mob.h"
#include "engine/scene/collision/CQBroadphaseCollider.h"
#include "engine/scene/collision/CQBroadphaseShape.h"
#include "library/foundation/CQVarList.h"
#include "library/foundation/CQVectorVariants.h"
#include "tests/Game/Actors/ActorFixture.h"

namespace
{
// Reads the stored value, past whatever GetVar on the actor would compute. A missing key fails the
// test without stopping it, because gtest's ASSERT macros cannot be used in a function that
// returns a value.
TFixp OwnFixp(Actor& kActor, const char* pszName)
{
    fixp kValue;
    EXPECT_TRUE(kActor.GetOwnVars()->GetVar(K(pszName), kValue)) << pszName;
    return kValue.m_xValue;
}

// The dump text without the addresses of child objects.
std::string DumpText(CQVarObject& kVars)
{
    // The quoted number after sptr differs between two lists with equal content, so it is cut
    // before texts are compared.
    static const std::regex s_Address("sptr:\"[0-9]+\"");
    return std::regex_replace(std::string(kVars.Dump(CQString("")).GetText()), s_Address, "sptr");
}

// Filled by RecordProgram as "class program", in call order. It outlives a test, so its user
// clears it first.
std::vector<std::string> g_Programs;
void RecordProgram(Actor& kActor, const char* pszProgram)
{
    g_Programs.push_back(std::string(kActor.GetClass()->m_pszName) + " " + pszProgram);
}

}  // namespace

TEST_F(ActorFixture, StatisticsComeFromTheDefinitionAndAnActorWithoutHullHasNone)
{
    Actor* pWalker = Make("walker", 1000, 1000, 1);
    ASSERT_NE(pWalker, nullptr);
    EXPECT_EQ(pWalker->GetHull(), FixpFromInt(100));
    EXPECT_EQ(pWalker->GetCurHull(), FixpFromInt(100));
    EXPECT_EQ(pWalker->GetMaxPower(), FixpFromInt(50));
    EXPECT_EQ(pWalker->GetFaction(), 1);
    EXPECT_EQ(pWalker->GetTurnAnimThreshold(), FixpFromInt(15));
    EXPECT_EQ(pWalker->GetAttackable(), -1);

    Actor* pShell = Make("shell", 1200, 1000, 0);
    ASSERT_NE(pShell, nullptr);
    EXPECT_EQ(pShell->GetHull(), TFixp{});
    EXPECT_EQ(pShell->GetCurHull(), TFixp{});
    CQVariant* pPercent = nullptr;
    fixp kFixp;
    int_ kInt;
    // The percentage of an actor without health is the fixp 0, not an int.
    ASSERT_TRUE(pShell->GetVar(K("hit_points_percent"), kFixp));
    EXPECT_EQ(kFixp.m_xValue, TFixp{});
    (void)pPercent;
    // 33 of 100 is 33 percent, and with a maximum above zero the value comes back as an int_.
    pWalker->SetVar(K("cur_hull"), fixp(FixpFromInt(33)));
    ASSERT_TRUE(pWalker->GetVar(K("hit_points_percent"), kInt));
    EXPECT_EQ(kInt.m_iValue, 33);
    // cur_hull is clamped to the maximum.
    pWalker->SetVar(K("cur_hull"), fixp(FixpFromInt(500)));
    EXPECT_EQ(pWalker->GetCurHull(), FixpFromInt(100));
}

TEST_F(ActorFixture, SightGrowsOnMissionMapsForTheFirstFactionsOnly)
{
    struct Case
    {
        const char* m_pszKind;
        int m_iFaction;
        double m_dSight;
    };
    // The 1500 rows are the base 1000 raised by half. Faction 4 on the same kind of map and
    // faction 2 on a skirmish map stay at 1000, so map kind and faction must both fit.
    const Case aCases[] = {{"special_location", 2, 1500.0}, {"special_location", 4, 1000.0},
                           {"mission", 0, 1500.0},          {"skirmish", 2, 1000.0}};
    for (const Case& c : aCases) {
        m_pMap->SetKind(K(c.m_pszKind));
        Actor* pActor = Make("sighted", 500, 500, c.m_iFaction);
        ASSERT_NE(pActor, nullptr);
        fixp kSight;
        ASSERT_TRUE(pActor->GetVar(K("sight"), kSight));
        EXPECT_EQ(kSight.m_xValue, Fx(c.m_dSight)) << c.m_pszKind << " faction " << c.m_iFaction;
        End(pActor);
    }
}

TEST_F(ActorFixture, SpeedTakesTheClampedModifierAndKeepsItsOwnValue)
{
    Actor* pWalker = Make("walker", 1000, 1000, 1);
    ASSERT_NE(pWalker, nullptr);
    // 150 exceeds the upper limit of 120 set next, so a speed of 300 becomes 300 * 120 / 100 =
    // 360. The own list must still hold 300, or the modifier would be baked into the stored value.
    ASSERT_TRUE(pWalker->SetVar(K("speed_mod"), int_(150)));
    ASSERT_TRUE(pWalker->SetVar(K("speed_mod_hi"), int_(120)));
    ASSERT_TRUE(pWalker->SetVar(K("speed"), int_(300)));
    ASSERT_NE(pWalker->GetMovementParams(), nullptr);
    EXPECT_EQ(pWalker->GetMovementParams()->m_xSpeed, FixpFromInt(360));
    EXPECT_EQ(OwnFixp(*pWalker, "speed"), FixpFromInt(300));
}

TEST_F(ActorFixture, AFactionOutsideTheByteIsRefusedAndAValidOneMovesTheActor)
{
    Actor* pActor = Make("soldier", 1000, 1000, 1);
    ASSERT_NE(pActor, nullptr);
    CBaseFaction* pOne = m_pMap->GetFaction(1);
    CBaseFaction* pThree = m_pMap->GetFaction(3);
    EXPECT_EQ(std::count(pOne->GetUnits().begin(), pOne->GetUnits().end(), pActor), 1);
    // Cut to eight bits, 256 would become faction 0 and -1 would become 255. A refusal must leave
    // the old faction in place.
    EXPECT_FALSE(pActor->SetVar(K("faction"), int_(256)));
    EXPECT_FALSE(pActor->SetVar(K("faction"), int_(-1)));
    EXPECT_EQ(pActor->GetFaction(), 1);
    EXPECT_TRUE(pActor->SetVar(K("faction"), int_(3)));
    EXPECT_EQ(pActor->GetFaction(), 3);
    EXPECT_EQ(pActor->GetFactionIndex(), 3);
    EXPECT_EQ(std::count(pOne->GetUnits().begin(), pOne->GetUnits().end(), pActor), 0);
    EXPECT_EQ(std::count(pThree->GetUnits().begin(), pThree->GetUnits().end(), pActor), 1);
    int_ kFaction;
    ASSERT_TRUE(pActor->GetVar(K("faction"), kFaction));
    EXPECT_EQ(kFaction.m_iValue, 3);
    // Ending the actor must take it off its faction's list, which would otherwise keep a pointer
    // to an actor that is gone.
    End(pActor);
    EXPECT_TRUE(pThree->GetUnits().empty());
}

TEST_F(ActorFixture, ImportAppliesMaximaFirstAndDefaultsOnlyToHeldKeys)
{
    // The hook is set and the list cleared before the actors are made, so programs started during
    // creation would be recorded too.
    Actor::ProgramHook() = &RecordProgram;
    g_Programs.clear();
    Actor* pSoldier = Make("soldier", 1000, 1000, 1);
    Actor* pCritter = Make("critter", 1500, 1000, 2);
    ASSERT_NE(pSoldier, nullptr);
    ASSERT_NE(pCritter, nullptr);
    ASSERT_NE(CastToMob(pCritter), nullptr);
    // The own list holds hold_fire but the record does not, so the import has to reset it to its
    // default of 0.
    pSoldier->GetOwnVars()->SetVar(K("hold_fire"), int_(1));

    CQVarList* pRecord = new CQVarList;
    pRecord->AddRef();
    pRecord->SetVar(K("hull"), fixp(FixpFromInt(250)));
    // The record has hull but no cur_hull, so the current value must go from 10 to the new maximum
    // of 250.
    pSoldier->SetVar(K("cur_hull"), fixp(FixpFromInt(10)));
    EXPECT_TRUE(pSoldier->ImportState(*pRecord));
    EXPECT_EQ(pSoldier->GetHull(), FixpFromInt(250));
    EXPECT_EQ(pSoldier->GetCurHull(), FixpFromInt(250));
    int_ kHold;
    ASSERT_TRUE(pSoldier->GetVar(K("hold_fire"), kHold));
    EXPECT_EQ(kHold.m_iValue, 0);
    // A key the actor's own variables lack gets no default.
    EXPECT_EQ(pSoldier->GetOwnVars()->FindVar(K("invulnerable")), nullptr);

    EXPECT_TRUE(pCritter->ImportState(*pRecord));
    // Over both creations and both imports a single program start is expected, on an actor whose
    // class is named Unit.
    EXPECT_EQ(g_Programs, std::vector<std::string>({"Unit PrgIdle"}));
    pRecord->Release();
    // The hook is not tied to one actor, so an empty function replaces the recorder before later
    // tests run.
    Actor::ProgramHook() = [](Actor&, const char*) {};
}

TEST_F(ActorFixture, ExportImportExportOfEveryStateKeyGivesTheSameRecord)
{
    Actor* pFirst = Make("soldier", 1000, 1100, 2);
    ASSERT_NE(pFirst, nullptr);
    CQVarList* pOwn = pFirst->GetOwnVars();
    // Plain keys get i + 1, so that two swapped keys would show in the dump. The keys named in the
    // branches get values that fit them.
    for (int i = 0; i < Actor::STATE_KEYS; ++i) {
        const char* pszKey = Actor::s_apszStateKeys[i];
        if (std::string(pszKey) == "hull")
            pOwn->SetVar(K(pszKey), int_(90));
        else if (std::string(pszKey) == "faction")
            pOwn->SetVar(K(pszKey), int_(2));
        else if (std::string(pszKey) == "obj_name" || std::string(pszKey) == "name" || std::string(pszKey) == "path")
            pOwn->SetVar(K(pszKey), str(CQString((std::string("v_") + pszKey).c_str())));
        else if (std::string(pszKey) == "scale")
            pOwn->SetVar(K(pszKey), fixp(FixpFromInt(1)));
        else
            pOwn->SetVar(K(pszKey), int_(i + 1));
    }
    // These two go through the actor, so its live health is 45 of 90 when the record is written.
    pFirst->SetVar(K("hull"), fixp(FixpFromInt(90)));
    pFirst->SetVar(K("cur_hull"), fixp(FixpFromInt(45)));

    CQVarList* pRecord = new CQVarList;
    pRecord->AddRef();
    ASSERT_TRUE(pFirst->ExportState(*pRecord));
    for (int i = 0; i < Actor::STATE_KEYS; ++i)
        EXPECT_NE(pRecord->FindVar(K(Actor::s_apszStateKeys[i])), nullptr) << Actor::s_apszStateKeys[i];

    // A checkpoint recreates the actor from the record and imports it.
    Actor* pSecond = Make("soldier", 3000, 3000, 2, pRecord);
    ASSERT_NE(pSecond, nullptr);
    ASSERT_TRUE(pSecond->ImportState(*pRecord));
    CQVarList* pAgain = new CQVarList;
    pAgain->AddRef();
    ASSERT_TRUE(pSecond->ExportState(*pAgain));
    EXPECT_EQ(DumpText(*pRecord), DumpText(*pAgain));
    // This record does hold cur_hull, so the import keeps 45 and does not fill health up to 90.
    EXPECT_EQ(pSecond->GetCurHull(), FixpFromInt(45));
    pAgain->Release();
    pRecord->Release();
}

TEST_F(ActorFixture, ADeadActorExportsNothing)
{
    Actor* pActor = Make("soldier", 1000, 1000, 1);
    ASSERT_NE(pActor, nullptr);
    pActor->FinishDeath();
    CQVarList* pRecord = new CQVarList;
    pRecord->AddRef();
    // The refusal must come before anything is written: the record may not even hold an id.
    EXPECT_FALSE(pActor->ExportState(*pRecord));
    EXPECT_EQ(pRecord->FindVar(K("id")), nullptr);
    pRecord->Release();
}

// An actor with a size has its box in the map's broadphase from its start
// until its death; one without a size and an asynchronous one have none.
TEST_F(ActorFixture, TheAreaBoxLivesInTheBroadphaseFromTheStartToTheDeath)
{
    Actor* pWalker = Make("walker", 1000, 1000, 1);
    Actor* pShell = Make("shell", 1400, 1000, 1);
    ASSERT_TRUE(pWalker && pShell);
    CQBroadphaseCollider* pBroadphase = m_pMap->GetCollider();
    ASSERT_NE(pBroadphase, nullptr);
    ASSERT_NE(pWalker->GetAreaBox(), nullptr);
    EXPECT_NE(pBroadphase->FindCollider(pWalker->GetAreaBox()), nullptr);
    // The box follows the actor.
    pWalker->SetPos(Vec3{Fx(2000), Fx(1000), Fx(0)});
    const CQSAAB* pBox = pWalker->GetAreaBox();
    // The bounds show that the box moved and did not merely stretch: it contains x = 2000, and its
    // low side lies past the old position at 1000.
    EXPECT_LE(pBox->m_vMin.x, Fx(2000));
    EXPECT_GE(pBox->m_vMax.x, Fx(2000));
    EXPECT_GT(pBox->m_vMin.x, Fx(1000));
    EXPECT_EQ(pShell->GetAreaBox(), nullptr);

    // Creation without a start leaves a gap in which the silent bit can be set before Start
    // decides about the box. The test itself references, ends and releases this actor.
    CMapObject* pMade = CMapObject::Create(K("walker"), Vec3{Fx(3000), Fx(1000), Fx(0)}, 1, nullptr, "", nullptr,
                                           CMapObject::CREATE_NO_START);
    Actor* pQuiet = Actor::DynamicCast(pMade);
    ASSERT_NE(pQuiet, nullptr);
    pQuiet->AddRef();
    pQuiet->SetStateBits(pQuiet->GetStateBits() | CMapObject::STATE_SILENT);
    ASSERT_TRUE(pQuiet->Start());
    EXPECT_EQ(pQuiet->GetAreaBox(), nullptr);
    pQuiet->Done();
    pQuiet->Release();

    pWalker->FinishDeath();
    EXPECT_EQ(pWalker->GetAreaBox(), nullptr);
}

TEST_F(ActorFixture, ALoadedActorTakesItsStoredFactionAndName)
{
    CQVarList* pTree = new CQVarList;
    pTree->AddRef();
    pTree->SetVar(K("ID"), str(CQString("soldier")));
    CQVarObjectPtr spStored = pTree->GetChild(K("$vars"), true);
    spStored->SetVar(K("faction"), int_(3));
    spStored->SetVar(K("name"), str(CQString("Sergeant")));
    // The actor is given only a class here; its definition id and faction reach it through the
    // tree in LoadVars.
    Actor* pActor = Actor::DynamicCast(CreateObjectByName("Actor"));
    ASSERT_NE(pActor, nullptr);
    pActor->AddRef();
    ASSERT_TRUE(pActor->LoadVars(*pTree));
    EXPECT_EQ(pActor->GetFaction(), 3);
    CBaseFaction::TUnitList& lstUnits = m_pMap->GetFaction(3)->GetUnits();
    // Loading must also enter the actor in the faction's unit list, not just set the number.
    EXPECT_EQ(std::count(lstUnits.begin(), lstUnits.end(), pActor), 1);
    str kName;
    ASSERT_TRUE(pActor->GetVar(K("name_var"), kName));
    EXPECT_EQ(std::string(kName.ToValueText().GetText()), "Sergeant");
    pActor->Done();
    EXPECT_EQ(std::count(lstUnits.begin(), lstUnits.end(), pActor), 0);
    pActor->Release();
    pTree->Release();
}

TEST_F(ActorFixture, TheDefaultForcesAreActorsWithTheirStatistics)
{
    struct Case
    {
        const char* m_pszId;
        int m_iHull;
        int m_iArmor;
        int m_iSight;
        int m_iXP;
    };
    // These numbers mirror the definitions of Trooper and Brute and have to change with them. One
    // hull figure serves two checks, since a new actor starts at full health.
    const Case aCases[] = {{"Trooper", 120, 2, 1000, 10}, {"Brute", 400, 6, 800, 40}};
    for (const Case& c : aCases) {
        Actor* pActor = Make(c.m_pszId, 1000, 1000, 1);
        ASSERT_NE(pActor, nullptr) << c.m_pszId;
        EXPECT_EQ(pActor->GetHull(), FixpFromInt(c.m_iHull)) << c.m_pszId;
        EXPECT_EQ(pActor->GetCurHull(), FixpFromInt(c.m_iHull)) << c.m_pszId;
        EXPECT_EQ(pActor->GetArmor(), FixpFromInt(c.m_iArmor)) << c.m_pszId;
        EXPECT_TRUE(pActor->IsMovable()) << c.m_pszId;
        fixp kSight;
        ASSERT_TRUE(pActor->GetVar(K("sight"), kSight));
        EXPECT_EQ(kSight.m_xValue, FixpFromInt(c.m_iSight)) << c.m_pszId;
        int_ kXP;
        ASSERT_TRUE(pActor->GetVar(K("xp"), kXP));
        EXPECT_EQ(kXP.m_iValue, c.m_iXP) << c.m_pszId;
        End(pActor);
    }
}
