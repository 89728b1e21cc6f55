// The game's faction over real actors: the stock and its cap, the unit-point
// refunds in time, the resource givers, defeat, computer control, the
// officer slots and costs, the commander's events, the kept groups, the
// shared enemy list, commander experience and the player force.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/CObjectDef.h"
#include "Src/Game/Actors/ActorRelations.h"
#include "Src/Game/Actors/Faction.h"
#include "Src/Game/Actors/Unit.h"
#include "Src/Game/Profiles/PlayerForce.h"
#include "library/foundation/CQScalarVariants.h"
#include "tests/DeterminismRecord.h"
#include "tests/Game/Actors/ActorFixture.h"

namespace
{
// Answers the factions' questions about the running game from flags that a test sets, and records
// what they ask for. Slot 1 is the local player throughout.
class RecordingFactionHost : public IFactionHost
{
public:
    int GetLocalPlayerSlot() override { return 1; }
    bool IsLiveGame() override { return m_bLive; }
    bool IsMultiplayer() override { return m_bMultiplayer; }
    bool IsLockstepStarted() override { return m_bStarted; }
    // Only slot 0 has a value other than 0. The 7 in the GL_COMMANDER events of faction 1
    // therefore shows that its slot was passed counted from 0.
    int32_t GetLockstepPlayerValue(int iSlot) override { return iSlot == 0 ? 7 : 0; }
    // Counts the request and still runs the base version, so the map's real rebuild happens too.
    void RebuildFog(BaseMap& kMap) override
    {
        m_iFogRebuilds++;
        IFactionHost::RebuildFog(kMap);
    }
    // The program is noted as its name and the actor's handle, for example "PrgDespawn 12" for
    // handle 12, but isn't run. An actor told to despawn is thus still there for the test to look
    // at.
    void RunProgram(Actor& kActor, const char* pszProgram) override
    {
        m_Programs.push_back(std::string(pszProgram) + " " + std::to_string(kActor.CMapObject::GetHandle()));
    }
    bool m_bLive = false;
    bool m_bMultiplayer = false;
    bool m_bStarted = false;
    int m_iFogRebuilds = 0;
    std::vector<std::string> m_Programs;
};

// Adds the recording host to the actor fixture and gives the tests short ways to reach a faction
// and to count events.
class FactionFixture : public ActorFixture
{
protected:
    void SetUp() override
    {
        ActorFixture::SetUp();
        IFactionHost::SetCurrent(&m_FactionHost);
    }
    void TearDown() override
    {
        // The base goes first, so whatever its teardown sets off in the factions still finds this
        // host. The pointer is cleared afterwards, before the fixture and its host member are
        // destroyed.
        ActorFixture::TearDown();
        IFactionHost::SetCurrent(nullptr);
    }
    CFaction* Faction(int i) { return CFaction::DynamicCast(m_pMap->GetFaction(static_cast<uint8_t>(i))); }
    // rfind with position 0 can match only at the start of the text, so this counts events by
    // their leading name whatever arguments follow.
    int Count(const char* pszPrefix) const
    {
        int n = 0;
        for (const std::string& s : m_Events.m_Events)
            n += s.rfind(pszPrefix, 0) == 0 ? 1 : 0;
        return n;
    }
    RecordingFactionHost m_FactionHost;
};

std::string HandleText(Actor* pActor)
{
    return std::to_string(pActor->CMapObject::GetHandle());
}
} // namespace

// AddRes caps the whole stock, not just the kind it adds to: 5 points added to a stock of 1200
// resources cut those to 1000. SubRes has no lower limit, so 1000 less 1300 gives -300, and adding
// 0 doesn't lift a debt to 0.
TEST_F(FactionFixture, TheMapsFactionsAreTheGamesAndAddResCapsTheStock)
{
    CFaction* pOne = Faction(1);
    ASSERT_NE(pOne, nullptr);
    // GetRes gives access to the stock itself, so this write goes past the cap that AddRes
    // applies.
    pOne->GetRes().m_iRes = 1200;
    pOne->AddRes(CFaction::POINTS, 5);
    EXPECT_EQ(pOne->GetRes().m_iRes, 1000);
    EXPECT_EQ(pOne->GetRes().m_iPoints, 5);
    pOne->SubRes(CFaction::RES, 1300);
    EXPECT_EQ(pOne->GetRes().m_iRes, -300);
    pOne->AddRes(CFaction::RES, 0);
    EXPECT_EQ(pOne->GetRes().m_iRes, -300);
}

// Each pointman takes 2 points, hence -4 for two. The first death at 100 queues returns at 110 and
// 110.25, after a lag of 10. The second at 100.1 doesn't start at 110.1 but continues a quarter
// second after the last queued entry, at 110.5 and 110.75.
TEST_F(FactionFixture, PointsOfTheDeadReturnOneByOneAQuarterSecondApart)
{
    CFaction* pTwo = Faction(2);
    Actor* pFirst = Make("pointman", 1000, 1000, 2);
    Actor* pSecond = Make("pointman", 1200, 1000, 2);
    ASSERT_NE(pSecond, nullptr);
    EXPECT_EQ(pTwo->GetRes().m_iPoints, -4);
    // The logic time has to be set before the actor ends, since the refund times are counted from
    // it.
    m_pMap->SetLogicTime(Fx(100));
    End(pFirst);
    m_pMap->SetLogicTime(Fx(100.1));
    End(pSecond);
    const std::vector<TFixp> vecExpected = {Fx(110), Fx(110.25), Fx(110.5), Fx(110.75)};
    EXPECT_EQ(pTwo->GetRefunds(), vecExpected);
    // A point returns on the first step later than its entry.
    const struct
    {
        // The steps build on each other. An entry equal to the current time still waits, as at
        // 110.25, and one update can return several points: at 110.8 the entries 110.5 and 110.75
        // are both due, so -2 becomes 0.
        double m_dNow;
        int m_iPoints;
    } aSteps[] = {{110.0, -4}, {110.05, -3}, {110.25, -3}, {110.3, -2}, {110.8, 0}};
    for (const auto& kStep : aSteps)
    {
        pTwo->Update(Fx(kStep.m_dNow));
        EXPECT_EQ(pTwo->GetRes().m_iPoints, kStep.m_iPoints) << kStep.m_dNow;
    }
    EXPECT_TRUE(pTwo->GetRefunds().empty());
}

TEST_F(FactionFixture, TheRaceDataAndTheResourceGiversPayOncePerTick)
{
    CFaction* pThree = Faction(3);
    pThree->SetRaceData(1);
    EXPECT_EQ(pThree->GetRes().m_iRes, 400);
    EXPECT_EQ(pThree->GetRes().m_iPoints, 40);
    EXPECT_EQ(pThree->GetMaxRes(), 1000);
    EXPECT_EQ(pThree->GetMaxPoints(), 40);
    EXPECT_EQ(pThree->GetPointLagTime(), Fx(10));
    Actor* pMine = Make("mine", 1000, 1000, 3);
    ASSERT_NE(pMine, nullptr);
    ASSERT_EQ(pThree->GetResourceGivers().size(), 1u);
    TFixp xPeriod{};
    ASSERT_TRUE(pMine->GetFixp(K("res_tick_time"), xPeriod));
    EXPECT_EQ(xPeriod, Fx(1));
    // A new giver gives nothing on its first tick.
    pThree->Update(Fx(2));
    EXPECT_EQ(pThree->GetRes().m_iRes, 400);
    // Only half a second after the tick at 2, so the period of 1 hasn't passed; at 3.05 it has,
    // and the mine pays 5.
    pThree->Update(Fx(2.5));
    EXPECT_EQ(pThree->GetRes().m_iRes, 400);
    pThree->Update(Fx(3.05));
    EXPECT_EQ(pThree->GetRes().m_iRes, 405);
    // At the cap no giver is visited, and the tick still moves on.
    pThree->GetRes().m_iRes = 1000;
    pThree->Update(Fx(5));
    TFixp xLast{};
    ASSERT_TRUE(pMine->GetFixp(K("last_res_tick_time"), xLast));
    EXPECT_EQ(xLast, Fx(3.05));
    pThree->GetRes().m_iRes = 0;
    // The faction's tick moved on at 5, so 5.5 is too early although the mine last paid at 3.05.
    // At 6.1 it pays a single 5; the time spent at the cap isn't made up.
    pThree->Update(Fx(5.5));
    EXPECT_EQ(pThree->GetRes().m_iRes, 0);
    pThree->Update(Fx(6.1));
    EXPECT_EQ(pThree->GetRes().m_iRes, 5);
}

TEST_F(FactionFixture, DefeatAndComputerControl)
{
    // Neither faction has a unit yet, but only faction 5 counts as defeated; faction 12 doesn't.
    EXPECT_TRUE(Faction(5)->IsDefeated());
    EXPECT_FALSE(Faction(12)->IsDefeated());
    Make("soldier", 1000, 1000, 5);
    EXPECT_FALSE(Faction(5)->IsDefeated());
    // A human faction that has left counts as defeated even though its soldier still stands.
    Faction(5)->SetFlags(CBaseFaction::FACTION_HUMAN | CBaseFaction::FACTION_EXITED);
    EXPECT_TRUE(Faction(5)->IsDefeated());
    Faction(5)->SetFlags(0);

    // With a soldier of its own, faction 1 isn't defeated, so the refusal below is due to its
    // being the local player.
    Make("soldier", 1000, 1200, 1);
    EXPECT_FALSE(Faction(1)->IsAIEnabled(true));   // the local player
    EXPECT_TRUE(Faction(5)->IsAIEnabled(true));
    EXPECT_FALSE(Faction(6)->IsAIEnabled(true));   // defeated
    Faction(5)->SetVar(K("ai"), int_(0));
    EXPECT_FALSE(Faction(5)->IsAIEnabled(true));
    // The variable is removed again so that the next refusal can come only from the multiplayer
    // flag.
    Faction(5)->RemoveVar(K("ai"));
    m_FactionHost.m_bMultiplayer = true;
    EXPECT_FALSE(Faction(5)->IsAIEnabled(true));
    m_FactionHost.m_bMultiplayer = false;
    // On a map of the kind "mission" none of the factions 1 to 12 is under computer control when
    // asked with false, not even faction 5 with its living soldier.
    m_pMap->SetKind(K("mission"));
    for (int i = 1; i <= 12; i++)
        EXPECT_FALSE(Faction(i)->IsAIEnabled(false)) << i;
}

// The definition's cost follows the number of serving officers: with one it is 100 + 50 = 150,
// with two 200, with three 250. From the fourth on, the last entry of the list keeps applying, so
// it stays at 250. The eleventh lieutenant is made but gets no slot.
TEST_F(FactionFixture, TenOfficerSlotsAndTheOfficersCostByTheirNumber)
{
    CFaction* pOne = Faction(1);
    pOne->SetRaceData(1);
    std::vector<Actor*> vecOfficers;
    // officer_costs_add 0, 50, 100, 150 on an Officer cost of 100r.
    const int aiCostAfter[] = {150, 200, 250, 250};
    for (int i = 0; i < 11; i++)
    {
        vecOfficers.push_back(Make("lieutenant", 500.0 + 100.0 * i, 500, 1));
        ASSERT_NE(vecOfficers.back(), nullptr);
        if (i < 4) {
            EXPECT_EQ(vecOfficers.back()->GetDefinition()->m_kCost.m_iRes, aiCostAfter[i]) << i;
        }
    }
    EXPECT_EQ(pOne->GetOfficerCount(), 10);
    EXPECT_EQ(Count("UNIT_OFFICERREGISTER"), 10);
    // The tenth event carries slot 10, so officers are numbered from 1; slot 0 is the commander's,
    // as the next test shows.
    EXPECT_EQ(m_Events.m_Events[9], "UNIT_OFFICERREGISTER argSlot=10 argOfficer=" + HandleText(vecOfficers[9]));
    EXPECT_FALSE(pOne->IsCommanderOrOfficer(vecOfficers[10]));
    EXPECT_TRUE(pOne->IsCommanderOrOfficer(vecOfficers[3]));
    CObjectDef* pDef = vecOfficers[0]->GetDefinition();
    // The one without a slot first: its leaving changes no cost.
    End(vecOfficers[10]);
    EXPECT_EQ(pDef->m_kCost.m_iRes, 250);
    for (int i = 0; i < 10; i++)
        End(vecOfficers[static_cast<size_t>(i)]);
    EXPECT_EQ(pOne->GetOfficerCount(), 0);
    EXPECT_EQ(Count("UNIT_OFFICERGONE"), 10);
    // The last one gone: none serves, n = 0.
    EXPECT_EQ(pDef->m_kCost.m_iRes, 100);
}

TEST_F(FactionFixture, TheCommandersEventsAndTheStockEventOfALiveGame)
{
    Actor* pChief = Make("chief", 1000, 1000, 1);
    ASSERT_NE(pChief, nullptr);
    // The commander is held as a unit, so the actor is cast before the pointers are compared.
    EXPECT_EQ(Faction(1)->GetCommander(), CastToUnit(pChief));
    ASSERT_EQ(m_Events.m_Events.size(), 1u);
    EXPECT_EQ(m_Events.m_Events[0], "UNIT_OFFICERREGISTER argSlot=0 argOfficer=" + HandleText(pChief));
    // A second commander takes no slot; another faction's posts nothing.
    Make("chief", 1200, 1000, 1);
    Make("chief", 1200, 1200, 2);
    EXPECT_EQ(m_Events.m_Events.size(), 1u);

    // Without a live game the stock changes silently. The 20 in the later event contains this
    // first 10, and faction 2's gain posts nothing because it isn't the local player's.
    Faction(1)->AddRes(CFaction::RES, 10);
    EXPECT_EQ(Count("RES_CHANGE"), 0);
    m_FactionHost.m_bLive = true;
    Faction(1)->AddRes(CFaction::RES, 10);
    Faction(2)->AddRes(CFaction::RES, 10);
    ASSERT_EQ(Count("RES_CHANGE"), 1);
    EXPECT_EQ(m_Events.m_Events.back(), "RES_CHANGE argRes.res=20 argRes.points=0 argRes.pointsMax=0");
    m_FactionHost.m_bLive = false;

    // GL_COMMANDER only in a started multiplayer game.
    m_FactionHost.m_bMultiplayer = true;
    // In a multiplayer game that hasn't started, losing the commander posts only the event of the
    // freed slot. Once started, the next chief made and its end each post GL_COMMANDER last, with
    // argDead 0 and then 1.
    End(pChief);
    EXPECT_EQ(Count("GL_COMMANDER"), 0);
    EXPECT_EQ(m_Events.m_Events.back(), "UNIT_OFFICERGONE argSlot=0");
    m_FactionHost.m_bStarted = true;
    Actor* pNext = Make("chief", 1400, 1000, 1);
    ASSERT_NE(pNext, nullptr);
    EXPECT_EQ(m_Events.m_Events.back(), "GL_COMMANDER argIndex=7 argDead=0");
    End(pNext);
    EXPECT_EQ(m_Events.m_Events.back(), "GL_COMMANDER argIndex=7 argDead=1");
}

// The third sentry exceeds a group of two and the second lone actor a group of one; each time the
// oldest member is told to despawn. The host only records the program, so the shortened lists show
// that the faction drops the member at once, without waiting for it to vanish.
TEST_F(FactionFixture, KeptGroupsDespawnTheirOldestAndACountOfNoneEnds)
{
    Actor* apSentries[3];
    for (int i = 0; i < 3; i++)
        apSentries[i] = Make("sentry", 500.0 + 200.0 * i, 500, 4);
    ASSERT_NE(apSentries[2], nullptr);
    ASSERT_EQ(m_FactionHost.m_Programs.size(), 1u);
    EXPECT_EQ(m_FactionHost.m_Programs[0], "PrgDespawn " + HandleText(apSentries[0]));
    // The remaining handles stand in the order in which the actors were made, the oldest first.
    const std::vector<uint32_t> vecKept = {apSentries[1]->CMapObject::GetHandle(),
                                           apSentries[2]->CMapObject::GetHandle()};
    EXPECT_EQ(Faction(4)->GetMaintainedGroups().at("sentry"), vecKept);

    Actor* pFirst = Make("lone", 500, 900, 4);
    Actor* pSecond = Make("lone", 700, 900, 4);
    ASSERT_NE(pSecond, nullptr);
    ASSERT_EQ(m_FactionHost.m_Programs.size(), 2u);
    EXPECT_EQ(m_FactionHost.m_Programs[1], "PrgDespawn " + HandleText(pFirst));
    EXPECT_EQ(Faction(4)->GetMaintainedGroups().at("lone"), std::vector<uint32_t>{pSecond->CMapObject::GetHandle()});
}

// The local player (slot 1, team 1) shares the sight of a faction that
// joins its team, in the map's viewing mask; leaving the team ends it. Each
// change rebuilds the fog once; factions 9 to 12 have no bit. Faction 1's
// own bit came with its team at creation.
TEST_F(FactionFixture, JoiningTheLocalTeamSharesSightInTheMapsMask)
{
    ASSERT_EQ(m_pMap->GetViewingMask(), 0x01);
    // Faction n has bit n - 1, so faction 3 adds 0x04, 5 adds 0x10 and 8 adds 0x80. The rows run
    // in order on one map and the counts add up. Setting the local team again costs two rebuilds
    // and leaves the mask as it was, as does moving faction 1 itself; a move from team 2 to 4
    // doesn't touch the local team and costs none.
    const struct
    {
        int m_iFaction;
        int m_iTeam;
        int m_iMask;
        int m_iRebuilds;
    } aSteps[] = {{3, 1, 0x05, 1}, {3, 1, 0x05, 3}, {5, 1, 0x15, 4}, {3, 2, 0x11, 5}, {3, 4, 0x11, 5},
                  {9, 1, 0x11, 5}, {8, 1, 0x91, 6}, {1, 2, 0x91, 8}};
    for (const auto& c : aSteps)
    {
        Faction(c.m_iFaction)->SetTeam(static_cast<uint8_t>(c.m_iTeam));
        EXPECT_EQ(Faction(c.m_iFaction)->GetTeam(), c.m_iTeam);
        EXPECT_EQ(m_pMap->GetViewingMask(), c.m_iMask) << c.m_iFaction << " to " << c.m_iTeam;
        EXPECT_EQ(m_FactionHost.m_iFogRebuilds, c.m_iRebuilds) << c.m_iFaction << " to " << c.m_iTeam;
    }
}

TEST_F(FactionFixture, AlliesWithinTwoSecondsShareOneRebuild)
{
    // Makes factions 1 and 2 allies. One enemy is known to both and the other only to faction 2,
    // so the joint list holds two entries, not three.
    Faction(2)->SetTeam(1);
    Actor* pOwn = Make("soldier", 1000, 1000, 1);
    Actor* pAllied = Make("soldier", 1200, 1000, 2);
    Actor* pEnemy = Make("soldier", 3000, 3000, 3);
    Actor* pOther = Make("soldier", 3200, 3000, 3);
    ASSERT_NE(pOther, nullptr);
    const Vec3 kNowhere{};
    pOwn->GetTargetList(true)->AddEnemy(CTarget(pEnemy->CMapObject::GetHandle(), kNowhere, Fx(0), Fx(0)), Fx(50), false);
    pAllied->GetTargetList(true)->AddEnemy(CTarget(pEnemy->CMapObject::GetHandle(), kNowhere, Fx(0), Fx(0)), Fx(50),
                                           false);
    pAllied->GetTargetList(true)->AddEnemy(CTarget(pOther->CMapObject::GetHandle(), kNowhere, Fx(0), Fx(0)), Fx(50),
                                           false);
    m_pMap->SetLogicTime(Fx(10));
    CTargetList& kFirst = Faction(1)->GetTeamTargets();
    EXPECT_EQ(kFirst.GetEnemies().size(), 2u);
    const uint32_t uStamp = Faction(1)->GetTeamTargetsStamp();
    // The stamp holds a count of the faction's own rebuilds above the low 8 bits and its number in
    // them: 1 * 256 + 1 = 257 for faction 1.
    EXPECT_EQ(uStamp, (1u << 8) | 1u);
    m_pMap->SetLogicTime(Fx(11.5));
    // 1.5 seconds after the ally's rebuild, faction 2 gets the very same list. Its own count is
    // still 0, so its stamp is just 2. At 12.5 the list is 2.5 seconds old and faction 2 builds
    // its own, with the stamp 258.
    EXPECT_EQ(&Faction(2)->GetTeamTargets(), &kFirst);
    EXPECT_EQ(Faction(2)->GetTeamTargetsStamp(), 2u);
    m_pMap->SetLogicTime(Fx(12.5));
    CTargetList& kSecond = Faction(2)->GetTeamTargets();
    EXPECT_NE(&kSecond, &kFirst);
    EXPECT_EQ(Faction(2)->GetTeamTargetsStamp(), (1u << 8) | 2u);
}

TEST_F(FactionFixture, CommanderExperienceAndThePlayerForce)
{
    // adv_base 100, adv_per_level 50 (data/db/pvp/pvp.dt).
    const struct
    {
        // Level 1 begins at 100 + 50 = 150, so 149 still gives 0. The level stops at 8 however
        // high the experience, and a negative amount gives 0.
        int m_iXP;
        int m_iLevel;
    } aLevels[] = {{99, 0}, {149, 0}, {150, 1}, {10000, 8}, {-5, 0}};
    for (const auto& c : aLevels)
        EXPECT_EQ(CPlayerForce::LevelFromXP(c.m_iXP), c.m_iLevel) << c.m_iXP;
    CQVarObjectPtr spSection = m_pData->GetSection(K("commander_experience"));
    ASSERT_TRUE(spSection);
    // With no experience per level even 10000 stays at level 0. The value is set back right after,
    // so the rest runs with the 50 it had before.
    spSection->SetVar(K("adv_per_level"), int_(0));
    EXPECT_EQ(CPlayerForce::LevelFromXP(10000), 0);
    spSection->SetVar(K("adv_per_level"), int_(50));

    CPlayerForce kHumans;
    kHumans.SetRace(1);
    CFaction* pOne = Faction(1);
    // The link works both ways: the faction takes over the force's race and the force can name its
    // faction.
    pOne->SetPlayerForce(&kHumans);
    EXPECT_EQ(pOne->GetRace(), 1);
    EXPECT_EQ(kHumans.GetFaction(), pOne);
    Actor* pChief = Make("chief", 1000, 1000, 1);
    ASSERT_NE(pChief, nullptr);
    CQVarObjectPtr spWorth(new CQVarList);
    spWorth->SetVar(K("commander_xp_points"), int_(30));
    // Both soldiers are worth 30 and differ only in their distance from the chief, 2000 and 4000.
    // Only the nearer one counts, which gives 30 points and a single event.
    Actor* pNear = Make("soldier", 3000, 1000, 2, spWorth.Get());
    Actor* pFar = Make("soldier", 5000, 1000, 2, spWorth.Get());
    ASSERT_NE(pFar, nullptr);
    pOne->AddCommanderXP(pNear);
    pOne->AddCommanderXP(pFar);
    EXPECT_EQ(kHumans.GetCommanderXP(), 30);
    EXPECT_EQ(Count("COMMANDER_XP_CHANGED"), 1);

    CQVarObjectPtr spSaved(new CQVarList);
    ASSERT_TRUE(kHumans.SaveVars(*spSaved));
    CPlayerForce kReloaded;
    kReloaded.SetRace(1);
    ASSERT_TRUE(kReloaded.LoadVars(*spSaved));
    EXPECT_EQ(kReloaded.GetCommanderXP(), 30);
    CPlayerForce kMutants;
    // Race 2 neither keeps nor takes commander experience here: its saved variables have no such
    // entry, and loading the save that gave race 1 its 30 leaves it at 0.
    kMutants.SetRace(2);
    kMutants.PostXPChanged(40);
    CQVarObjectPtr spMutants(new CQVarList);
    ASSERT_TRUE(kMutants.SaveVars(*spMutants));
    EXPECT_FALSE(spMutants->HasVar(K("commander_xp")));
    CPlayerForce kMutantsAgain;
    kMutantsAgain.SetRace(2);
    ASSERT_TRUE(kMutantsAgain.LoadVars(*spSaved));
    EXPECT_EQ(kMutantsAgain.GetCommanderXP(), 0);

    // 13 lies past the last faction, so the lookup gives null.
    kHumans.SetFactionIndex(13);
    EXPECT_EQ(kHumans.GetFaction(), nullptr);
    // The force is a local of this test and the faction outlives it until TearDown, so the
    // faction's pointer must be cleared first.
    pOne->SetPlayerForce(nullptr);
}

namespace
{
// A production queue's side of the registrations: what it saw at each call.
struct UnitListenerProbe
{
    CFaction* m_pFaction = nullptr;
    std::vector<std::string> m_Calls;
    // Unsubscribed by this probe's first call.
    int m_iRemoveOnCall = 0;

    // A static function with a context pointer, since the faction calls its listeners that way;
    // the context must be the probe passed at subscription.
    static void OnUnit(Actor* pActor, int iRegistered, void* pContext)
    {
        UnitListenerProbe& k = *static_cast<UnitListenerProbe*>(pContext);
        // Looks the actor up in the faction's list at the moment of the call, which shows whether
        // the listener runs before or after the list changes.
        const auto& lstUnits = k.m_pFaction->GetUnits();
        const bool bListed = std::find(lstUnits.begin(), lstUnits.end(), pActor) != lstUnits.end();
        k.m_Calls.push_back(std::to_string(iRegistered) + " " + HandleText(pActor) + " points " +
                            std::to_string(k.m_pFaction->GetRes().m_iPoints) + (bListed ? " listed" : ""));
        // An id of 0 means that nothing is to be removed. It is reset after use, so the removal
        // happens once, from inside the faction's own round of calls.
        if (k.m_iRemoveOnCall) {
            k.m_pFaction->RemoveUnitListener(k.m_iRemoveOnCall);
            k.m_iRemoveOnCall = 0;
        }
    }
};
} // namespace

// Listeners hear a registration before the unit's points are charged, and an
// unregistration while the unit is still listed; ids run across factions; a
// listener unsubscribed during a call is not called after.
TEST_F(FactionFixture, UnitListenersHearRegistrationsInTheirStepOrder)
{
    UnitListenerProbe kFirst, kSecond, kOther;
    kFirst.m_pFaction = kSecond.m_pFaction = Faction(2);
    kOther.m_pFaction = Faction(3);
    const int iFirst = Faction(2)->AddUnitListener(&UnitListenerProbe::OnUnit, &kFirst);
    const int iOther = Faction(3)->AddUnitListener(&UnitListenerProbe::OnUnit, &kOther);
    const int iSecond = Faction(2)->AddUnitListener(&UnitListenerProbe::OnUnit, &kSecond);
    EXPECT_EQ(iOther, iFirst + 1);
    EXPECT_EQ(iSecond, iFirst + 2);

    Actor* pUnit = Make("pointman", 1000, 1000, 2);
    ASSERT_NE(pUnit, nullptr);
    const std::string strHandle = HandleText(pUnit);
    // The 2 points are gone after the registration, yet both listeners noted "points 0 listed":
    // the unit was in the list by then but not yet charged.
    EXPECT_EQ(Faction(2)->GetRes().m_iPoints, -2);
    EXPECT_EQ(kFirst.m_Calls, std::vector<std::string>{"1 " + strHandle + " points 0 listed"});
    EXPECT_EQ(kSecond.m_Calls, kFirst.m_Calls);
    EXPECT_TRUE(kOther.m_Calls.empty());

    // The first call takes the second listener off before its turn.
    kFirst.m_iRemoveOnCall = iSecond;
    End(pUnit);
    ASSERT_EQ(kFirst.m_Calls.size(), 2u);
    EXPECT_EQ(kFirst.m_Calls[1], "0 " + strHandle + " points -2 listed");
    EXPECT_EQ(kSecond.m_Calls.size(), 1u);

    Faction(2)->RemoveUnitListener(iFirst);
    // An id that isn't subscribed may be passed too, and the test goes on as before. The pointman
    // made next no longer reaches the first probe.
    Faction(2)->RemoveUnitListener(iFirst + 100);
    Make("pointman", 1200, 1000, 2);
    EXPECT_EQ(kFirst.m_Calls.size(), 2u);
    // The probes are locals, so the last subscription has to end before they do; otherwise faction
    // 3 would keep a pointer to a dead one into TearDown.
    Faction(3)->RemoveUnitListener(iOther);
}

TEST_F(FactionFixture, SixtySecondsOfEconomyAreRecorded)
{
    // Runs 1200 steps of 0.05, which makes 60 seconds, and records the economy once a second. The
    // draws come from a fixed seed, so each run makes and ends units at the same steps.
    DeterminismRecord kRecord;
    CFaction* pTwo = Faction(2);
    pTwo->SetRaceData(2);
    Make("mine", 600, 600, 2);
    Make("mine", 900, 600, 2);
    std::vector<Actor*> vecAlive;
    DeterminismDraw kDraw(122);
    for (int iStep = 1; iStep <= 1200; iStep++)
    {
        // The time is computed from the step number instead of being added up, so rounding doesn't
        // build up over the steps.
        const TFixp xNow = FixpFromInt(iStep) * Fx(0.05);
        m_pMap->SetLogicTime(xNow);
        // Of the 40 remainders, 0 makes a pointman and 1 ends the oldest living one, if there is
        // one; the other 38 change nothing.
        const int iRoll = kDraw.Next();
        if (iRoll % 40 == 0)
            vecAlive.push_back(Make("pointman", 1000.0 + iStep, 1000, 2));
        else if (iRoll % 40 == 1 && !vecAlive.empty())
        {
            End(vecAlive.front());
            vecAlive.erase(vecAlive.begin());
        }
        // The update comes after the step's births and deaths, so the recorded values include
        // them. Moving it would change the record.
        pTwo->Update(xNow);
        if (iStep % 20 == 0)
        {
            const std::string strStep = std::to_string(iStep);
            // A negative stock wraps when cast to unsigned, -2 becoming 4294967294, so different
            // values still stay different in the record.
            kRecord.Add(("res" + strStep).c_str(), static_cast<uint32_t>(pTwo->GetRes().m_iRes));
            kRecord.Add(("points" + strStep).c_str(), static_cast<uint32_t>(pTwo->GetRes().m_iPoints));
            kRecord.Add(("refunds" + strStep).c_str(), static_cast<uint32_t>(pTwo->GetRefunds().size()));
        }
    }
    EXPECT_GT(pTwo->GetRes().m_iRes, 400);
    WriteDeterminism(kRecord);
}
