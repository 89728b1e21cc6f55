// The aliens' script functions on the actor test map: consuming minions,
// charging, moving charges, linking health, plasma seeds and the drain.
#include <string>

#include "Src/Common/Controllers/FlareController.h"
#include "Src/Common/Data/CObjectDef.h"
#include "Src/Common/Map/CMapObjIterator.h"
#include "Src/Game/Races/AlienAbilities.h"
#include "Src/Game/Races/Aliens.h"
#include "library/foundation/CQScalarVariants.h"
#include "tests/Game/Script/ScriptedActorFixture.h"

namespace
{
// Many expected numbers in the tests are worked out from these entries, such as a link of 20
// seconds from "link_health_time" 5 and four charges, so a change here means redoing the sums
// below. The seeders differ in a line or two each, so that a case can show what one key does.
const char* const kAlienScriptDefinitions = R"(
Alien consumer {
	hull = 100
	max_energy_charges = 3
	consume_minions_range = 1000
}
Alien sleepy_consumer {
	hull = 100
	indestructible = 1
	activate_minions = 3
	consume_minions_range = 1000
}
Alien minion {
	hull = 20
	consumable = 1
}
Alien charged {
	hull = 20
	max_energy_charges = 5
	twist_perception_time = 8
}
Arbiter linker {
	hull = 100
	max_energy_charges = 5
	link_health_time = 5
	link_health_pri_damage_perc = 30
	link_health_sec_damage_perc = 60
}
Master seeder {
	hull = 300
	battery = 100
	drain_enemy_energy_drain_perc = 50
	drain_damage_hp = 0.02
	wreak_havoc_fire_rate = 3
	wreak_havoc_duration = 4
	plasma_seed {
		effect_time = 5
		effect_interval = 1
	}
}
Master dummy_seeder {
	hull = 300
	plasma_seed_dummy = seed_dummy
	plasma_seed {
		effect_time = 5
		effect_interval = 1
	}
}
Master stone_seeder {
	hull = 300
	plasma_seed_dummy = rock
	plasma_seed {
		effect_time = 5
	}
}
Master bare_seeder {
	hull = 300
	plasma_seed_dummy = seed_dummy
}
Unit seed_dummy {
	hull = 10
}
Master hard_drainer {
	hull = 300
	battery = 100
	drain_enemy_energy_drain_perc = 50
	drain_damage_hp = 1
}
Unit victim {
	hull = 200
	battery = 100
}
)";

class AlienScriptsTest : public ScriptedActorFixture
{
protected:
    const char* Definitions() const override { return kAlienScriptDefinitions; }
    // The Lua stub takes the place of the alien's charge program, so a minion that is sent leaves
    // a trace instead of walking. Minion 12 sent to consumer 7 appends "12>7 " to rec.sent, and
    // the "or ''" starts the text when rec is still empty.
    void SetUp() override
    {
        ScriptedActorFixture::SetUp();
        // Each minion sent records itself and the consumer it was sent to.
        Lua("function actors.Alien.PrgCharge(self, args) rec.sent = (rec.sent or '') .. self.h .. '>' .. args.h.h .. ' ';"
            " self:Sleep() end");
    }
    // Everything made here stands at y = 1000, so the distance between two aliens is the
    // difference of their x values.
    Alien* MakeAlien(const char* pszId, double x, int iFaction)
    {
        return CastToAlien(Make(pszId, x, 1000, iFaction));
    }
    // This has to give the very text the Lua stub writes, down to the space at the end, because
    // the test searches for it and also compares lengths.
    static std::string Sent(Alien& kMinion, Alien& kConsumer)
    {
        return std::to_string(kMinion.GetHandle()) + ">" + std::to_string(kConsumer.GetHandle()) + " ";
    }
};
}  // namespace

// Each case builds its own consumer and minions, runs the script function once and reads from the
// recorded text who was sent. The expected number is the smaller of what the consumer wants and
// what its faction has in range.
TEST_F(AlienScriptsTest, ConsumeMinionsSendsAsManyOfItsOwnAsTheConsumerWants)
{
    struct Case
    {
        bool m_bDormant;
        int m_iOwnMinions;
        // In the third case the dormant consumer still wants 3 - 1 = 2, but just one minion of its
        // own is near, so one is sent.
        int m_iSent;
    };
    // Activated below its maximum: one; dormant at 1 of 3: two; another
    // faction's minions stand in between and are never sent.
    const Case aCases[] = {{false, 3, 1}, {true, 3, 2}, {true, 1, 1}};
    for (const Case& c : aCases) {
        SCOPED_TRACE(std::to_string(c.m_bDormant) + " " + std::to_string(c.m_iOwnMinions));
        // Without a fresh table the stub would append to the text of the case before, and the
        // length check would fail.
        Lua("rec = {}");
        Alien* k = MakeAlien(c.m_bDormant ? "sleepy_consumer" : "consumer", 1000, 1);
        ASSERT_NE(k, nullptr);
        std::vector<Alien*> vecOwn, vecOther;
        // The other faction's minions stand at 100 and 200 from the consumer, nearer than its own
        // at 300 and beyond, so a choice by distance alone would show up here.
        for (int i = 0; i < 2; ++i)
            vecOther.push_back(MakeAlien("minion", 1100 + 100 * i, 2));
        for (int i = 0; i < c.m_iOwnMinions; ++i)
            vecOwn.push_back(MakeAlien("minion", 1300 + 100 * i, 1));
        // A minion of its own out of range.
        Alien* pFar = MakeAlien("minion", 2500, 1);
        // At x = 2500 it is 1500 away, past the "consume_minions_range" of 1000.
        ASSERT_NE(pFar, nullptr);
        if (c.m_bDormant) {
            // An indestructible alien falls dormant here instead of dying. The charge has to come
            // afterwards, since it counts towards waking only while the alien is dormant.
            k->Die();
            ASSERT_FALSE(k->IsActivated());
            k->AddEnergyCharge();
            ASSERT_EQ(k->GetActivationProgress(), 1);
        }
        Global("k", k);
        Lua("actors.Alien.ConsumeMinions(k)");
        const std::string strSent = Rec("sent");
        int iSent = 0;
        for (Alien* m : vecOwn)
            iSent += strSent.find(Sent(*m, *k)) != std::string::npos ? 1 : 0;
        EXPECT_EQ(iSent, c.m_iSent) << strSent;
        // Nothing but the faction's own within range.
        std::string strExpected;
        // Just the length of this text is used. It leaves open which of the faction's minions
        // went, as long as their handles have equally many digits, while one entry too many makes
        // the recorded text longer.
        for (int i = 0; i < c.m_iSent; ++i)
            strExpected += Sent(*vecOwn[static_cast<size_t>(i)], *k);
        for (Alien* m : vecOther)
            EXPECT_EQ(strSent.find(std::to_string(m->GetHandle()) + ">"), std::string::npos);
        EXPECT_EQ(strSent.find(std::to_string(pFar->GetHandle()) + ">"), std::string::npos);
        EXPECT_EQ(strSent.size(), strExpected.size());
        // All aliens of the case go, since leftover minions of faction 1 would be in range of the
        // next consumer.
        for (Alien* p : vecOwn)
            End(p);
        for (Alien* p : vecOther)
            End(p);
        End(pFar);
        End(k);
    }
}

// The script functions are called straight from Lua with aliens as globals, and the C++ side then
// reads the charges. The same three aliens are used throughout, so each count builds on the calls
// before it.
TEST_F(AlienScriptsTest, ChargeAndTransferGiveChargesOnlyWhereTheyCanGo)
{
    Alien* m = MakeAlien("minion", 1000, 1);
    Alien* t = MakeAlien("charged", 1200, 1);
    Alien* pDead = MakeAlien("charged", 1400, 1);
    ASSERT_TRUE(m && t && pDead);
    // "charged" is not indestructible, so this is a real death and not dormancy.
    pDead->Die();
    ASSERT_TRUE(pDead->IsDead());
    Global("m", m);
    Global("t", t);
    Global("dead", pDead);
    // No "minion_disappear_anim": no vanishing time.
    Lua("rec.n = select('#', actors.Alien.Charge(m, t)); rec.r = actors.Alien.Charge(m, t)");
    // select('#') counts the returned values, which tells a returned 0 from no return value at
    // all.
    EXPECT_EQ(Rec("n"), "1");
    EXPECT_EQ(Rec("r"), "0");
    // Charge ran twice in the Lua line, once for the count and once for the value, and each call
    // gave a charge.
    EXPECT_EQ(t->GetEnergyCharges(), 2);
    Lua("rec.n = select('#', actors.Alien.Charge(m, dead))");
    // For a dead target the function returns nothing, and its charges stay at 0.
    EXPECT_EQ(Rec("n"), "0");
    EXPECT_EQ(pDead->GetEnergyCharges(), 0);
    // The minion has no charges to give; the target keeps its two.
    Lua("actors.Alien.TransferCharge(m, t)");
    EXPECT_EQ(m->GetEnergyCharges(), 0);
    EXPECT_EQ(t->GetEnergyCharges(), 2);
    // From t (two) to a fresh alien: one moves.
    Alien* r = MakeAlien("charged", 1600, 1);
    ASSERT_NE(r, nullptr);
    Global("r", r);
    Lua("actors.Alien.TransferCharge(t, r)");
    EXPECT_EQ(t->GetEnergyCharges(), 1);
    EXPECT_EQ(r->GetEnergyCharges(), 1);
    // Functions of another class refuse an alien that is no arbiter.
    Lua("actors.Arbiter.LinkHealth(t, r)");
    // t is a plain Alien, so the arbiter's function leaves it without a link and raises no error
    // that would stop the test.
    EXPECT_FALSE(t->HasLink());
}

// The duration is the arbiter's charges times its "link_health_time": 4 * 5 = 20 seconds, which
// from logic time 7 gives the end time 27 on both ends. The charged alien's own values play no
// part.
TEST_F(AlienScriptsTest, LinkHealthLastsTheArbitersChargesTimesItsTime)
{
    Alien* b = MakeAlien("linker", 1000, 1);
    Alien* a = MakeAlien("charged", 1200, 1);
    ASSERT_TRUE(b && a);
    b->SetEnergyCharges(4);
    // A start other than 0 shows that the link stores a point in time and not a duration.
    m_pMap->SetLogicTime(FixpFromInt(7));
    Global("b", b);
    Global("a", a);
    Lua("actors.Arbiter.LinkHealth(b, a)");
    EXPECT_EQ(b->GetLinkPartner(), a->GetHandle());
    EXPECT_EQ(a->GetLinkPartner(), b->GetHandle());
    EXPECT_EQ(b->GetLinkEndTime(), FixpFromInt(27));
    EXPECT_EQ(a->GetLinkEndTime(), FixpFromInt(27));
    EXPECT_EQ(a->GetPrimaryAbsorption(), FixpFromInt(30));
    EXPECT_EQ(a->GetSecondaryAbsorption(), FixpFromInt(60));
    // The linker's definition sets no projectile interval, and the value is then the largest
    // float, later than any time a test reaches.
    EXPECT_EQ(a->GetProjectileInterval(), Fx(3.4028235e38));
}

// The first seed runs from 2 to 2 + 5 = 7. Had the second call at 4 started it afresh, the end
// would be 9 and the next effect 5, so the unchanged 7 and 3 show that the running controller was
// kept.
TEST_F(AlienScriptsTest, ASecondPlasmaSeedOnlyChangesTheDummyFlag)
{
    Alien* pMaster = MakeAlien("seeder", 1000, 1);
    Actor* pTarget = Make("victim", 1500, 1000, 2);
    ASSERT_TRUE(pMaster && pTarget);
    Global("m", pMaster);
    Global("t", pTarget);
    m_pMap->SetLogicTime(FixpFromInt(2));
    Lua("actors.Master.PlasmaSeed(m, t)");
    auto* pSeed = CastToPlasmaSeedController(pTarget->FindController(&CPlasmaSeedController::s_ClassRecord));
    ASSERT_NE(pSeed, nullptr);
    EXPECT_EQ(pSeed->GetEndTime(), FixpFromInt(7));
    EXPECT_FALSE(pSeed->IsDummy());
    // The flag is set by hand because the first seed on a real target already has it false, and
    // the second call could not be seen to clear it.
    pSeed->SetDummy(true);
    m_pMap->SetLogicTime(FixpFromInt(4));
    Lua("actors.Master.PlasmaSeed(m, t)");
    EXPECT_EQ(CastToPlasmaSeedController(pTarget->FindController(&CPlasmaSeedController::s_ClassRecord)), pSeed);
    EXPECT_FALSE(pSeed->IsDummy());
    EXPECT_EQ(pSeed->GetEndTime(), FixpFromInt(7));
    EXPECT_EQ(pSeed->GetNextEffectTime(), FixpFromInt(3));
}

// A seed can be given a point instead of a target, and it then needs a dummy actor to sit on. The
// failing cases check that no object is left behind, and the one that succeeds leaves its dummy
// for the checks at the end.
TEST_F(AlienScriptsTest, ASeedAtAPointGrowsOnADummyOfTheMastersFaction)
{
    // The map objects of a definition, of any class.
    auto Count = [&](const char* pszId) {
        int n = 0;
        // No class record is passed, so objects that are not actors are counted too. The search
        // further down passes the actor's record instead.
        CMap::CObjIterator it(m_pMap, nullptr, 3.4028235e38f, nullptr, false);
        while (CMapObject* p = it.Next())
            if (CObjectDef* pDef = p->GetDefinition(); pDef && std::string(pDef->GetIdText().GetText()) == pszId)
                ++n;
        return n;
    };
    struct Case
    {
        const char* m_pszMaster;
        const char* m_pszPoint;
        // Both counts cover the whole map and not just what the case added, so the case that
        // leaves a dummy has to stand last.
        int m_iDummies;
        int m_iRocks;
    };
    // A dummy that is no actor is taken back; without the seed's parameters
    // no dummy is made at all; a point must be a table of numbers.
    const Case aCases[] = {{"dummy_seeder", "7", 0, 0},
                           {"stone_seeder", "{1200, 1300, 0}", 0, 0},
                           {"bare_seeder", "{1200, 1300, 0}", 0, 0},
                           {"seeder", "{1200, 1300, 0}", 0, 0},
                           {"dummy_seeder", "{1200, 1300, 0}", 1, 0}};
    m_pMap->SetLogicTime(FixpFromInt(2));
    for (const Case& c : aCases) {
        SCOPED_TRACE(std::string(c.m_pszMaster) + " " + c.m_pszPoint);
        Alien* pMaster = MakeAlien(c.m_pszMaster, 1000, 3);
        ASSERT_NE(pMaster, nullptr);
        Global("m", pMaster);
        // The target is nil and the point is pasted in as Lua source, so "7" arrives as a number
        // and the braces as a table.
        Lua((std::string("actors.Master.PlasmaSeed(m, nil, ") + c.m_pszPoint + ")").c_str());
        EXPECT_EQ(Count("seed_dummy"), c.m_iDummies);
        EXPECT_EQ(Count("rock"), c.m_iRocks);
        // Just the master is ended. The dummy of the last case outlives it and is looked up below.
        End(pMaster);
    }
    Actor* pDummy = nullptr;
    CMap::CObjIterator it(m_pMap, nullptr, 3.4028235e38f, &Actor::s_ClassRecord, false);
    while (CMapObject* p = it.Next())
        if (Actor* a = Actor::DynamicCast(p); a && a->GetDefinitionId() == K("seed_dummy"))
            pDummy = a;
    ASSERT_NE(pDummy, nullptr);
    // The faction is 3, the master's own, passed on to the dummy.
    EXPECT_EQ(pDummy->GetFaction(), 3);
    EXPECT_EQ(pDummy->GetPosition().x, FixpFromInt(1200));
    EXPECT_EQ(pDummy->GetPosition().y, FixpFromInt(1300));
    auto* pSeed = CastToPlasmaSeedController(pDummy->FindController(&CPlasmaSeedController::s_ClassRecord));
    ASSERT_NE(pSeed, nullptr);
    // A seed on a made dummy carries the flag, unlike one cast on a real target.
    EXPECT_TRUE(pSeed->IsDummy());
    EXPECT_EQ(pSeed->GetEndTime(), FixpFromInt(7));
}

// The share is taken from the target's capacity and not from what it holds: half of the 30 left
// would be 15 and leave 15, whereas half of 100 is 50, which is cut to the 30 there are. The
// damage follows the power really taken, 30 * 1 = 30, so 200 falls to 170.
TEST_F(AlienScriptsTest, DrainEnemyTakesAtMostThePowerThereIs)
{
    struct Case
    {
        const char* m_pszMaster;
        double m_dHealthLeft;
    };
    // 50 % of 100 is 50, but only 30 is there; 0.02 a point is 0.6, below
    // one, so no damage; 1 a point deals 30.
    const Case aCases[] = {{"seeder", 200}, {"hard_drainer", 170}};
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.m_pszMaster);
        Alien* pMaster = MakeAlien(c.m_pszMaster, 1000, 1);
        Actor* pTarget = Make("victim", 1500, 1000, 2);
        ASSERT_TRUE(pMaster && pTarget);
        pTarget->SetPower(FixpFromInt(30));
        // The master starts at 10 of 100, which leaves room for all 30 drained and gives 40.
        pMaster->SetPower(FixpFromInt(10));
        ASSERT_EQ(pTarget->GetCurPower(), FixpFromInt(30));
        Global("m", pMaster);
        Global("t", pTarget);
        Lua("actors.Master.DrainEnemy(m, t)");
        EXPECT_EQ(pTarget->GetCurPower(), TFixp{});
        EXPECT_EQ(pMaster->GetCurPower(), FixpFromInt(40));
        EXPECT_EQ(pTarget->GetCurHull(), Fx(c.m_dHealthLeft));
        End(pMaster);
        End(pTarget);
    }
}

// The haste is set at time 1 for a "wreak_havoc_duration" of 4, so it ends at 5. The two updates
// at 4.9 and 5.05 lie just before and just after that.
TEST_F(AlienScriptsTest, WreakHavocHastesUntilItsCooldownAndTwistPerceptionLightsTheTarget)
{
    Alien* pMaster = MakeAlien("seeder", 1000, 1);
    Alien* pTwister = MakeAlien("charged", 1200, 1);
    Actor* pTarget = Make("victim", 1500, 1000, 2);
    ASSERT_TRUE(pMaster && pTwister && pTarget);
    Global("m", pMaster);
    Global("w", pTwister);
    Global("t", pTarget);
    m_pMap->SetLogicTime(FixpFromInt(1));
    Lua("actors.Master.WreakHavoc(m)");
    fixp kHaste;
    // GetVar tells by its result whether the variable exists, which is how the end of the haste is
    // checked below. The value 3 is the "wreak_havoc_fire_rate".
    ASSERT_TRUE(pMaster->GetVar(K("spell_haste"), kHaste));
    EXPECT_EQ(kHaste.m_xValue, FixpFromInt(3));
    m_pMap->SetLogicTime(Fx(4.9));
    pMaster->UpdatePhase2(Fx(4.9));
    EXPECT_TRUE(pMaster->GetVar(K("spell_haste"), kHaste));
    m_pMap->SetLogicTime(Fx(5.05));
    pMaster->UpdatePhase2(Fx(5.05));
    EXPECT_FALSE(pMaster->GetVar(K("spell_haste"), kHaste));
    // The master has no "twist_perception_time": no flare.
    Lua("actors.Alien.TwistPerception(m, t)");
    EXPECT_EQ(pTarget->FindController(&CFlareController::s_ClassRecord), nullptr);
    Lua("actors.Alien.TwistPerception(w, t)");
    // The cast needs no check of the type because the controller was looked up by this class's own
    // record. A null result passes through it and is caught by the next line.
    auto* pFlare = static_cast<CFlareController*>(pTarget->FindController(&CFlareController::s_ClassRecord));
    ASSERT_NE(pFlare, nullptr);
    EXPECT_EQ(pFlare->GetDuration(), FixpFromInt(8));
}

// The same two fields have different sources. An activated alien shows its charges and
// "max_energy_charges", here 2 of 3, and a dormant one shows its activation progress and
// "activate_minions", here 1 of 3.
TEST_F(AlienScriptsTest, TheStatsTableShowsChargesOrTheWayToWaking)
{
    Alien* a = MakeAlien("sleepy_consumer", 1000, 1);
    Alien* c = MakeAlien("consumer", 1500, 1);
    ASSERT_TRUE(a && c);
    c->SetEnergyCharges(2);
    // Dormancy has to come first, so that the charge counts as progress towards waking.
    a->Die();
    a->AddEnergyCharge();
    auto Field = [&](Alien& kAlien, const char* pszKey) {
        // Clearing the stack puts the new table at index 1, where it is read after BuildStatsText
        // has filled it.
        lua_settop(L, 0);
        lua_newtable(L);
        kAlien.BuildStatsText(L);
        lua_getfield(L, 1, pszKey);
        // lua_tostring gives null for a boolean or nil, and a std::string must not be built from
        // null, so both are spelled out first. The text is copied before the stack is cleared
        // because Lua may free it afterwards.
        const std::string s = lua_isboolean(L, -1) ? (lua_toboolean(L, -1) ? "true" : "false")
                                                   : (lua_isnil(L, -1) ? "nil" : lua_tostring(L, -1));
        lua_settop(L, 0);
        return s;
    };
    EXPECT_EQ(Field(*c, "activated"), "true");
    EXPECT_EQ(Field(*c, "charges"), "2");
    EXPECT_EQ(Field(*c, "maxCharges"), "3");
    EXPECT_EQ(Field(*a, "activated"), "false");
    EXPECT_EQ(Field(*a, "charges"), "1");
    EXPECT_EQ(Field(*a, "maxCharges"), "3");
    Global("a", a);
    Lua("rec.on = actors.Alien.IsActivated(a)");
    EXPECT_EQ(Rec("on"), "false");
}
