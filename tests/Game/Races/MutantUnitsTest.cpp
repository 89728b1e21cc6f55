// The mutant unit classes and the battle yamu on the actor tests' map: the
// worker's category, the stone ghost's power drain, the guardian's charges,
// shields and illusions, and the yamu's weapon, ranges and melee zones.
#include <lua.hpp>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Src/Game/Actors/TargetList.h"
#include "Src/Game/Races/BattleYamu.h"
#include "Src/Game/Races/Mutants.h"
#include "Src/Game/Weapons/DamageInfo.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/script/TScriptReg.h"
#include "tests/Game/Actors/ActorFixture.h"
#include "tests/Game/Actors/ScriptedRandom.h"

namespace
{
// Each definition holds the values its tests rely on. The worker and the military unit share the
// same idiot setting, so just their class differs. The chargeless guardian has no energy_charges,
// which gives a maximum of 0, and the illusion's lifetime of 30 and range of 2000 set the edges of
// the vanishing cases.
const char* const kMutantDefinitions = R"(
Worker mutant_worker {
	hull = 10
	idiot = military
}
Unit military_unit {
	hull = 10
	idiot = military
}
StoneGhost ghost {
	hull = 50
	battery = 20
	drain_psi_amount = 10
	spread_psi_range = 600
}
Unit psi_holder {
	hull = 50
	battery = 20
}
Guardian guardian {
	hull = 100
	battery = 50
	energy_charges = 3
	energy_charge_attach = "charge.nif"
	energy_charge_attach_node = "charge_"
	CGuardianShieldController guard_shield {
		hull = 100
	}
	CShieldController plasma {
		hull = 100
	}
}
Guardian chargeless {
	hull = 100
	CGuardianShieldController guard_shield {
		hull = 100
	}
}
Guardian GuardianIllusion {
	hull = 100
	indestructible = 1
	lifetime = 30
	max_range_to_master = 2000
}
BattleYamu yamu {
	hull = 500
	head_effect = "E_head"
	trample_effect = "E_trample"
	min_melee_range = 100
	max_melee_range = 400
	max_cannon_range = 3000
	CWeaponController cannon {
		min_range = 700
		range = 3000
	}
	CBattleYamuMeleeController melee {
		range = 500
	}
}
)";

// The log is global and outlives a single test, so SetUp empties it; tests that compare the whole
// list depend on that.
std::vector<std::string> g_MutantPrograms;


// Records what the guardian asks for and carries none of it out. A despawn program therefore
// leaves its illusion in existence, and tests can still inspect it afterwards.
class FakeGuardianHooks : public IGuardianHooks
{
public:
    void AttachCharge(Guardian&, const char* pszNode, const char* pszAttachment) override
    {
        // Attaching is logged as "+node attachment" and removing as "-node", in one list, so a
        // comparison checks the order as well as the content.
        m_Calls.push_back(std::string("+") + pszNode + " " + pszAttachment);
    }
    void RemoveCharge(Guardian&, const char* pszNode) override { m_Calls.push_back(std::string("-") + pszNode); }
    // Makes faction 1 the local player's; a guardian made for faction 2 is then a foreign one.
    int GetLocalFaction() override { return 1; }
    void RunProgram(Guardian& kGuardian, const char* pszProgram, CQVarObject* pArgs) override
    {
        int h = 0;
        // GetInt fills h while the condition is tested, before the text is built. With handle 17
        // and an argument h of 12 the entry reads "17 PrgIdle h=12"; without arguments, or without
        // h, the suffix is left out.
        g_MutantPrograms.push_back(std::to_string(kGuardian.GetHandle()) + " " + pszProgram +
                                   (pArgs && pArgs->GetInt(K("h"), h) ? " h=" + std::to_string(h) : ""));
    }
    std::vector<std::string> m_Calls;
};

class FakeYamuHooks : public IBattleYamuHooks
{
public:
    bool PlayAttack(BattleYamu&, const char*, const char* pszAnim, TFixp& xLength) override
    {
        // The reported length of 2 s is what the effect times in the tests come from: an attack at
        // logic time 10 is due at 12.
        m_Anims.push_back(pszAnim);
        xLength = FixpFromInt(2);
        return true;
    }
    void CreateEffect(BattleYamu&, const CQSID& sidEffect) override
    {
        m_Effects.push_back(sidEffect.GetText().GetText());
    }
    std::vector<std::string> m_Anims;
    std::vector<std::string> m_Effects;
};

// A damage record of the amount, released at the end of the scope.
struct MutantHit
{
    // The record is counted by reference. This scope takes one reference and gives it back in the
    // destructor, and copying is deleted because a copy would give the same reference back twice.
    explicit MutantHit(double dAmount) : m_p(new TDamageInfo(nullptr, Fx(dAmount), CQSID(), nullptr)) { m_p->AddRef(); }
    ~MutantHit() { m_p->Release(); }
    MutantHit(const MutantHit&) = delete;
    MutantHit& operator=(const MutantHit&) = delete;
    TDamageInfo* m_p;
};

TScriptFunction FindClassFunction(const char* pszTable, const char* pszName)
{
    const CQScriptRegTable& kTable = GetScriptRegTable();
    for (int i = 0; i < kTable.GetCount(); ++i) {
        const TScriptReg* r = kTable.GetAt(i);
        // Entries lacking a name or a table are skipped before strcmp, which must not be given
        // null. The first match wins, and the caller gets null when there is none.
        if (r->m_pszName && r->m_pszTable && std::strcmp(r->m_pszTable, pszTable) == 0 &&
            std::strcmp(r->m_pszName, pszName) == 0)
            return r->m_pfnFunction;
    }
    return nullptr;
}

template <class T>
T* ControllerOfClass(Actor& kActor)
{
    // The class record must match exactly, and a cast would not do. Asking for CShieldController
    // thus finds the plasma shield and passes over guard_shield, which has a record of its own.
    // Controllers marked as removed are skipped.
    for (const CWorldObject::TControllerEntry& e : kActor.GetControllers())
        if (!e.m_bRemoved && e.m_pController->GetClass() == &T::s_ClassRecord)
            return static_cast<T*>(e.m_pController);
    return nullptr;
}
}  // namespace

class MutantUnitsTest : public ActorFixture
{
protected:
    void AddDataFiles(const std::string& strData) override
    {
        // An ofstream creates no directories and reports no failure by itself, so db/test must
        // already exist when this runs.
        std::ofstream(strData + "/db/test/mutants.dt") << kMutantDefinitions;
    }
    void SetUp() override
    {
        ActorFixture::SetUp();
        // The hooks are held as plain pointers to members of this fixture, so TearDown has to
        // unset them before the fixture object goes away.
        IGuardianHooks::SetCurrent(&m_Guardian);
        IBattleYamuHooks::SetCurrent(&m_Yamu);
        g_MutantPrograms.clear();
        L = luaL_newstate();
    }
    void TearDown() override
    {
        lua_close(L);
        IBattleYamuHooks::SetCurrent(nullptr);
        IGuardianHooks::SetCurrent(nullptr);
        // A ScriptedRandom is a local of the test body and is already destroyed here. The map must
        // drop its pointer while m_pMap still exists, which means before the base class tears
        // down.
        m_pMap->ScriptRandom(nullptr);
        ActorFixture::TearDown();
    }
    // The class function on the actor; its numeric results.
    std::vector<double> Call(const char* pszTable, const char* pszName, Actor& kActor)
    {
        TScriptFunction pfn = FindClassFunction(pszTable, pszName);
        EXPECT_NE(pfn, nullptr) << pszTable << "." << pszName;
        std::vector<double> out;
        // An unknown function has already failed the expectation above; returning here avoids
        // calling through null.
        if (!pfn)
            return out;
        lua_settop(L, 0);
        lua_pushnumber(L, kActor.GetHandle());
        // The function is called directly and not through lua_call, so the handle stays on the
        // stack beneath the results. That is why they are read from the top: with n = 2 the
        // indexes are -2 and -1, in the order they were pushed.
        const int n = pfn(L);
        for (int i = 0; i < n; ++i)
            out.push_back(lua_tonumber(L, -n + i));
        lua_settop(L, 0);
        return out;
    }

    FakeGuardianHooks m_Guardian;
    FakeYamuHooks m_Yamu;
    lua_State* L = nullptr;
};

TEST_F(MutantUnitsTest, AWorkerIsACivilianWhateverItsIdiotVariableSays)
{
    Unit* pWorker = Unit::DynamicCast(Make("mutant_worker", 1000, 1000, 1));
    Unit* pOther = Unit::DynamicCast(Make("military_unit", 1200, 1000, 1));
    ASSERT_TRUE(pWorker && pOther);
    EXPECT_NE(Worker::DynamicCast(pWorker), nullptr);
    // The plain unit proves that the shared setting does give category 2, so the worker's 1 can
    // come just from its class.
    EXPECT_EQ(pOther->GetCategory(), 2);
    EXPECT_EQ(pWorker->GetCategory(), 1);
}

TEST_F(MutantUnitsTest, AStoneGhostsHitDrainsTheVictimAndEveryAllyInRangeGainsTheDrain)
{
    // The ghost's spread range is 600. The near ally stands 300 away and the far one 1500; the
    // enemy is within range at 200, so its faction alone keeps it out of the share.
    Actor* pGhost = Make("ghost", 1000, 1000, 1);
    Actor* pNear = Make("psi_holder", 1300, 1000, 1);
    Actor* pFar = Make("psi_holder", 2500, 1000, 1);
    Actor* pEnemy = Make("psi_holder", 1000, 1200, 2);
    Actor* pVictim = Make("psi_holder", 1100, 1000, 2);
    ASSERT_TRUE(pGhost && pNear && pFar && pEnemy && pVictim);
    for (Actor* p : {pGhost, pNear, pFar, pEnemy})
        p->SetPower(FixpFromInt(5));
    // Less than the ghost's drain amount of 10, so the drain is limited by what the victim has.
    pVictim->SetPower(FixpFromInt(3));
    MutantHit kDamage(10);
    pGhost->OnDamageDealt(pVictim, *kDamage.m_p);
    // The drain is the victim's 3, not the ghost's 10.
    EXPECT_EQ(FixpToDouble(pVictim->GetCurPower()), 0);
    // The ghost counts among the receivers, and the 3 is not divided: ghost and near ally each go
    // from 5 to 8.
    EXPECT_EQ(FixpToDouble(pGhost->GetCurPower()), 8);
    EXPECT_EQ(FixpToDouble(pNear->GetCurPower()), 8);
    EXPECT_EQ(FixpToDouble(pFar->GetCurPower()), 5);
    EXPECT_EQ(FixpToDouble(pEnemy->GetCurPower()), 5);

    // A victim with no power gives nothing to share.
    pGhost->OnDamageDealt(pVictim, *kDamage.m_p);
    EXPECT_EQ(FixpToDouble(pGhost->GetCurPower()), 8);
}

TEST_F(MutantUnitsTest, ChargesAddAndRemoveTheirAttachmentsUpToTheMaximum)
{
    Guardian* pGuardian = Guardian::DynamicCast(Make("guardian", 1000, 1000, 1));
    Guardian* pBare = Guardian::DynamicCast(Make("chargeless", 1500, 1000, 1));
    ASSERT_TRUE(pGuardian && pBare);
    EXPECT_EQ(pGuardian->GetMaxCharges(), 3);
    // Writing the variable goes through the same limit as SetCharges: 5 is cut to the maximum of
    // 3, and the read below returns 3, not the 5 that was written.
    ASSERT_TRUE(pGuardian->SetVar(K("charges"), int_(5)));
    EXPECT_EQ(pGuardian->GetCharges(), 3);
    int iRead = 0;
    ASSERT_TRUE(pGuardian->GetInt(K("charges"), iRead));
    EXPECT_EQ(iRead, 3);
    pGuardian->SetVar(K("charges"), int_(1));
    // The node name is the definition's "charge_" with a two-digit number from 01. Going from 3 to
    // 1 removes the highest node first, so the remaining charges keep the lowest numbers.
    EXPECT_EQ(m_Guardian.m_Calls, std::vector<std::string>({"+charge_01 charge.nif", "+charge_02 charge.nif",
                                                             "+charge_03 charge.nif", "-charge_03", "-charge_02"}));
    EXPECT_EQ(pGuardian->GetCharges(), 1);

    // The guardian shield's absorbed hit adds a charge, never past the
    // maximum; without a maximum none is ever attached.
    m_Guardian.m_Calls.clear();
    pGuardian->SetCharges(3);
    // Going from 1 back to 3 has just logged two attachments; they are dropped so that the
    // emptiness check below sees the absorbed hits alone.
    m_Guardian.m_Calls.clear();
    CGuardianShieldController* pShield = ControllerOfClass<CGuardianShieldController>(*pGuardian);
    CGuardianShieldController* pBareShield = ControllerOfClass<CGuardianShieldController>(*pBare);
    ASSERT_TRUE(pShield && pBareShield);
    MutantHit kHit(10);
    TDamageInfo& kDamage = *kHit.m_p;
    // CanAbsorb is more than a question: accepting a hit also adds a charge to the guardian. Here
    // it is already full, so the count stays at 3 and nothing is attached.
    EXPECT_TRUE(pShield->CanAbsorb(&kDamage));
    EXPECT_EQ(pGuardian->GetCharges(), 3);
    EXPECT_TRUE(pBareShield->CanAbsorb(&kDamage));
    EXPECT_EQ(pBare->GetCharges(), 0);
    EXPECT_TRUE(m_Guardian.m_Calls.empty());
    // No damage: the ordinary test refuses and no charge comes.
    pGuardian->SetCharges(0);
    m_Guardian.m_Calls.clear();
    // Changes the same record that kHit owns, so the following calls see an amount of 0 and later
    // 1.
    kDamage.m_fAmount = TFixp{};
    EXPECT_FALSE(pShield->CanAbsorb(&kDamage));
    EXPECT_EQ(pGuardian->GetCharges(), 0);
    kDamage.m_fAmount = FixpFromInt(1);
    EXPECT_TRUE(pShield->CanAbsorb(&kDamage));
    EXPECT_EQ(pGuardian->GetCharges(), 1);
    EXPECT_EQ(m_Guardian.m_Calls, std::vector<std::string>({"+charge_01 charge.nif"}));
}

TEST_F(MutantUnitsTest, ThePlasmaShieldWithoutStandTimeSwitchesBackAtTheNextUpdate)
{
    Guardian* pGuardian = Guardian::DynamicCast(Make("guardian", 1000, 1000, 1));
    ASSERT_NE(pGuardian, nullptr);
    CGuardianShieldController* pGuard = ControllerOfClass<CGuardianShieldController>(*pGuardian);
    CShieldController* pPlasma = ControllerOfClass<CShieldController>(*pGuardian);
    ASSERT_TRUE(pGuard && pPlasma);
    m_pMap->SetLogicTime(FixpFromInt(5));
    Call("Guardian", "ActivatePlasmaShield", *pGuardian);
    EXPECT_TRUE(pPlasma->IsActive());
    EXPECT_FALSE(pGuard->IsActive());
    // The definition sets no stand time, so the end is the activation time itself: 5 plus nothing.
    EXPECT_EQ(FixpToDouble(pGuardian->GetShieldStandEnd()), 5);
    // Not yet past the end.
    pGuardian->UpdatePhase2(FixpFromInt(5));
    EXPECT_TRUE(pPlasma->IsActive());
    pGuardian->UpdatePhase2(FixpFromDouble(5.1));
    EXPECT_FALSE(pPlasma->IsActive());
    EXPECT_TRUE(pGuard->IsActive());

    // Anything but a guardian is left alone.
    Actor* pOther = Make("psi_holder", 1500, 1000, 1);
    ASSERT_NE(pOther, nullptr);
    // Empty because the function returned no results. A failed lookup would also give an empty
    // list, but Call reports that as a failure of its own.
    EXPECT_TRUE(Call("Guardian", "ActivatePlasmaShield", *pOther).empty());
}

TEST_F(MutantUnitsTest, CreatingIllusionsTwiceLeavesExactlyTwoAndTheFirstPairVanishes)
{
    // Faction 2 differs from the hook's local faction 1, which the name check below depends on.
    Guardian* pGuardian = Guardian::DynamicCast(Make("guardian", 1000, 1000, 2));
    ASSERT_NE(pGuardian, nullptr);
    pGuardian->SetVar(K("name"), str("Ghostly"));
    Call("Guardian", "CreateIllusions", *pGuardian);
    // Kept as a copy, because the second call replaces the guardian's list and the first pair's
    // handles are needed to the end of the test.
    const std::vector<uint32_t> vecFirst = pGuardian->GetIllusions();
    ASSERT_EQ(vecFirst.size(), 2u);
    // The guardian fades to the same 0.5 as its illusions.
    EXPECT_FLOAT_EQ(pGuardian->GetFade(), 0.5f);
    for (uint32_t h : vecFirst) {
        Guardian* p = Guardian::DynamicCast(FindObjectByID(h));
        ASSERT_NE(p, nullptr);
        m_Actors.push_back(p);
        EXPECT_EQ(p->GetMaster(), static_cast<uint32_t>(pGuardian->GetHandle()));
        EXPECT_FLOAT_EQ(p->GetFade(), 0.5f);
        // Faction 2 is not the local player's: the illusion wears the name.
        CQString strName;
        EXPECT_TRUE(p->GetStr(strName, K("name")));
        EXPECT_STREQ(strName.GetText(), "Ghostly");
    }
    Call("Guardian", "CreateIllusions", *pGuardian);
    const std::vector<uint32_t> vecSecond = pGuardian->GetIllusions();
    ASSERT_EQ(vecSecond.size(), 2u);
    for (uint32_t h : vecSecond) {
        // The first pair still exists at this point, so the second pair has to be new objects
        // under new handles.
        EXPECT_NE(h, vecFirst[0]);
        EXPECT_NE(h, vecFirst[1]);
        if (Actor* p = Actor::DynamicCast(FindObjectByID(h)))
            m_Actors.push_back(p);
    }
    // Each illusion idled, the first pair then despawned, in that order.
    const std::string a = std::to_string(vecFirst[0]), b = std::to_string(vecFirst[1]);
    const std::string c = std::to_string(vecSecond[0]), d = std::to_string(vecSecond[1]);
    const std::string h = " h=" + std::to_string(pGuardian->GetHandle());
    // The old pair is sent away before the new pair starts to idle. PrgIdle receives the
    // guardian's handle as h, while the despawn program gets no h.
    EXPECT_EQ(g_MutantPrograms,
              std::vector<std::string>({a + " PrgIdle" + h, b + " PrgIdle" + h, a + " PrgDespawnIllusion",
                                        b + " PrgDespawnIllusion", c + " PrgIdle" + h, d + " PrgIdle" + h}));
    // The hook only logged the despawn, so both objects can still be found; a master of 0 shows
    // that they have been let go.
    for (uint32_t h : vecFirst)
        EXPECT_EQ(Guardian::DynamicCast(FindObjectByID(h))->GetMaster(), 0u);
}

TEST_F(MutantUnitsTest, AnIllusionVanishesByItsRulesThroughItsProgram)
{
    struct Case
    {
        const char* m_pszName;
        int m_iRule;   // 0 none, 1 master dies, 2 lifetime, 3 strays, 4 "killed"
        double m_dUpdate;
        bool m_bVanishes;
    };
    // Illusions are made at time 10 and live for 30, so 40 is still inside and 40.1 is past the
    // end. The straying one is put at x 3500 while its master stands at 1000: 2500 away, beyond
    // the limit of 2000.
    const Case aCases[] = {
        {"nothing happens", 0, 20, false},
        {"its master dies", 1, 11, true},
        {"just inside its lifetime", 2, 40, false},
        {"past its lifetime", 2, 40.1, true},
        {"strays beyond 2000", 3, 11, true},
        {"its health reaches 0", 4, 11, true},
    };
    for (const Case& c : aCases) {
        // Sets the clock back for each case, so every lifetime counts from 10 whatever time the
        // previous case ended on.
        m_pMap->SetLogicTime(FixpFromInt(10));
        Guardian* pGuardian = Guardian::DynamicCast(Make("guardian", 1000, 1000, 2));
        ASSERT_NE(pGuardian, nullptr);
        pGuardian->CreateIllusions();
        ASSERT_EQ(pGuardian->GetIllusions().size(), 2u) << c.m_pszName;
        // The first illusion is the one put to the test; the second is fetched so that it can be
        // ended with the case.
        Guardian* pIllusion = Guardian::DynamicCast(FindObjectByID(pGuardian->GetIllusions()[0]));
        Guardian* pOther = Guardian::DynamicCast(FindObjectByID(pGuardian->GetIllusions()[1]));
        ASSERT_TRUE(pIllusion && pOther);
        m_Actors.push_back(pIllusion);
        m_Actors.push_back(pOther);
        pIllusion->AddRef();
        pOther->AddRef();
        if (c.m_iRule == 1)
            pGuardian->Die();
        if (c.m_iRule == 3)
            pIllusion->SetPos(Vec3{FixpFromInt(3500), FixpFromInt(1000), TFixp{}});
        if (c.m_iRule == 4)
            pIllusion->SetHealth(TFixp{});
        // Drops the idle programs logged at creation. As it comes after the master's death or the
        // health change, a despawn found below must have been started by the update.
        g_MutantPrograms.clear();
        m_pMap->SetLogicTime(FixpFromDouble(c.m_dUpdate));
        pIllusion->UpdatePhase2(FixpFromDouble(c.m_dUpdate));
        const std::string strVanish = std::to_string(pIllusion->GetHandle()) + " PrgDespawnIllusion";
        const bool bVanished = std::find(g_MutantPrograms.begin(), g_MutantPrograms.end(), strVanish) !=
                               g_MutantPrograms.end();
        EXPECT_EQ(bVanished, c.m_bVanishes) << c.m_pszName;
        // Losing the master and running the despawn program go together: the handle is 0 in
        // exactly the cases that vanish.
        EXPECT_EQ(pIllusion->GetMaster() == 0, c.m_bVanishes) << c.m_pszName;
        // A "killed" illusion leaves through its program, not by dying.
        if (c.m_iRule == 4) {
            EXPECT_FALSE(pIllusion->IsDead());
        }
        End(pIllusion);
        End(pOther);
        End(pGuardian);
    }
}

TEST_F(MutantUnitsTest, TheYamuUsesMeleeInsideTheCannonsMinimumRangeWithItsRanges)
{
    BattleYamu* pYamu = BattleYamu::DynamicCast(Make("yamu", 1000, 1000, 1));
    ASSERT_NE(pYamu, nullptr);
    CWeaponController* pMelee = CWeaponController::DynamicCast(pYamu->FindControllerById(K("melee")));
    CWeaponController* pCannon = CWeaponController::DynamicCast(pYamu->FindControllerById(K("cannon")));
    ASSERT_TRUE(pMelee && pCannon);
    EXPECT_NE(CBattleYamuMeleeController::DynamicCast(pMelee), nullptr);
    // Read from the cannon controller's min_range, the distance below which melee takes over.
    EXPECT_EQ(FixpToDouble(pYamu->GetCannonMinRange()), 700);
    struct Case
    {
        double m_dDistance;
        bool m_bMelee;
        double m_dMin, m_dMax;
    };
    // 600 is beyond the melee weapon's own range of 500 yet selects melee, since the choice is
    // made against the cannon's minimum of 700. The melee pair comes straight from the definition;
    // 2250 is not written there and equals three quarters of the cannon's 3000.
    const Case aCases[] = {{600, true, 100, 400}, {800, false, 2250, 3000}};
    for (const Case& c : aCases) {
        Actor* pTarget = Make("psi_holder", 1000 + c.m_dDistance, 1000, 2);
        ASSERT_NE(pTarget, nullptr);
        const Vec3 kAt = pTarget->GetPosition();
        ASSERT_TRUE(pYamu->SetTarget(pTarget->GetHandle(), &kAt));
        EXPECT_EQ(pYamu->GetWeapon(), c.m_bMelee ? pMelee : pCannon) << c.m_dDistance;
        const std::vector<double> vecRanges = Call("BattleYamu", "GetAttackRanges", *pYamu);
        ASSERT_EQ(vecRanges.size(), 2u);
        EXPECT_DOUBLE_EQ(vecRanges[0], c.m_dMin) << c.m_dDistance;
        EXPECT_DOUBLE_EQ(vecRanges[1], c.m_dMax) << c.m_dDistance;
        // The target is cleared before it is ended, so the yamu does not carry its handle into the
        // next case.
        pYamu->ClearTarget();
        End(pTarget);
    }
    // No target at all: the cannon.
    EXPECT_EQ(pYamu->GetWeapon(), pCannon);
}

TEST_F(MutantUnitsTest, TheMeleeAttackPicksItsZoneFromWhereTheEnemiesStand)
{
    ScriptedRandom kRandom;
    m_pMap->ScriptRandom(&kRandom);
    m_pMap->SetLogicTime(FixpFromInt(10));
    BattleYamu* pYamu = BattleYamu::DynamicCast(Make("yamu", 1000, 1000, 1));
    ASSERT_NE(pYamu, nullptr);
    auto* pMelee = CBattleYamuMeleeController::DynamicCast(pYamu->FindControllerById(K("melee")));
    ASSERT_NE(pMelee, nullptr);
    // The yamu faces -y; its first axis is +x. Offsets of 300 at 0, 90
    // (positive side) and 150 degrees (negative side).
    struct Case
    {
        const char* m_pszName;
        // Offset from the yamu. (-150, 259.8076) has length 300 and lies 150 degrees from the
        // facing, on the -x side; 300 along +x is the 90 degree case.
        double m_dX, m_dY;
        bool m_bTarget;
        std::vector<uint32_t> m_Draws;
        const char* m_pszAnim;
        // How many random numbers the choice may use. A count of 0 shows that the head attack was
        // forced, since the 99 on offer was not even drawn.
        int m_iDraws;
    };
    // The case names give the draw as 1 to 100, one more than the scripted value: 95 is draw 96.
    // Behind the yamu, a trample needs more than 60 without a target and more than 90 with one, so
    // each limit is tested on both sides.
    const Case aCases[] = {
        {"nobody in reach", 0, 900, true, {99}, "HEAD_ATTACK", 0},
        {"straight ahead", 0, -300, true, {99}, "HEAD_ATTACK", 0},
        {"right side, draw 96", 300, 0, true, {95}, "trample_front_left", 1},
        {"right side, draw 90", 300, 0, true, {89}, "HEAD_ATTACK", 1},
        {"behind, no target, draw 61", -150, 259.8076, false, {60, 0}, "trample_rear_right", 3},
        {"behind, no target, draw 60", -150, 259.8076, false, {59}, "HEAD_ATTACK", 1},
        {"behind, target, draw 91", -150, 259.8076, true, {90, 0}, "trample_rear_right", 3},
        {"behind, target, draw 90", -150, 259.8076, true, {89}, "HEAD_ATTACK", 1},
    };
    for (const Case& c : aCases) {
        Actor* pEnemy = Make("psi_holder", 1000 + c.m_dX, 1000 + c.m_dY, 2);
        ASSERT_NE(pEnemy, nullptr);
        CTargetList* pList = pYamu->GetTargetList(true);
        pList->Clear();
        // The zone is judged from the target list, so the list is emptied and given this one
        // enemy; the attack target is set separately below.
        pList->AddEnemy(CTarget(pEnemy->GetHandle(), pEnemy->GetPosition(), TFixp{}, TFixp{}), FixpFromInt(100),
                        false);
        pYamu->ClearTarget();
        if (c.m_bTarget) {
            const Vec3 kAt = pEnemy->GetPosition();
            pYamu->SetTarget(pEnemy->GetHandle(), &kAt);
        }
        // Loaded after the enemy is made and targeted, and the counter reset with it, so the count
        // covers the attack alone.
        kRandom.m_Values = c.m_Draws;
        kRandom.m_iDraws = 0;
        m_Yamu.m_Anims.clear();
        // Given an empty target, so the choice rests on the yamu's own target and its list.
        pMelee->Shoot(CTarget());
        ASSERT_EQ(m_Yamu.m_Anims.size(), 1u) << c.m_pszName;
        EXPECT_EQ(m_Yamu.m_Anims[0], c.m_pszAnim) << c.m_pszName;
        EXPECT_EQ(kRandom.m_iDraws, c.m_iDraws) << c.m_pszName;
        EXPECT_EQ(FixpToDouble(pMelee->GetEffectTime()), 12) << c.m_pszName;
        pList->Clear();
        End(pEnemy);
    }
}

TEST_F(MutantUnitsTest, TheAttacksEffectFiresOnceWhenItsAnimationHasRun)
{
    ScriptedRandom kRandom;
    m_pMap->ScriptRandom(&kRandom);
    m_pMap->SetLogicTime(FixpFromInt(10));
    BattleYamu* pYamu = BattleYamu::DynamicCast(Make("yamu", 1000, 1000, 1));
    // Not in the yamu's target list yet, so the first attack finds nobody and uses zone 0, the
    // head.
    Actor* pEnemy = Make("psi_holder", 1300, 1000, 2);
    ASSERT_TRUE(pYamu && pEnemy);
    auto* pMelee = CBattleYamuMeleeController::DynamicCast(pYamu->FindControllerById(K("melee")));
    ASSERT_NE(pMelee, nullptr);
    pMelee->Shoot(CTarget());
    EXPECT_EQ(pMelee->GetAttackZone(), 0);
    // The effect is due at 10 + 2 = 12 and needs a time past that, so the update at exactly 12
    // creates nothing.
    pMelee->UpdatePhase2(FixpFromInt(12));
    EXPECT_TRUE(m_Yamu.m_Effects.empty());
    pMelee->UpdatePhase2(FixpFromDouble(12.1));
    EXPECT_EQ(m_Yamu.m_Effects, std::vector<std::string>({"E_head"}));
    // A negative time marks the effect as spent, which keeps the update at 13 from firing it
    // again.
    EXPECT_LT(FixpToDouble(pMelee->GetEffectTime()), 0);
    pMelee->UpdatePhase2(FixpFromInt(13));
    EXPECT_EQ(m_Yamu.m_Effects.size(), 1u);

    // A trample zone's attack ends with the trample effect.
    pYamu->GetTargetList(true)->AddEnemy(CTarget(pEnemy->GetHandle(), pEnemy->GetPosition(), TFixp{}, TFixp{}),
                                         FixpFromInt(100), false);
    // Draw 96 against an enemy 300 along +x, the same situation as the front-left trample in the
    // zone test.
    kRandom.m_Values = {95};
    pMelee->Shoot(CTarget());
    EXPECT_EQ(pMelee->GetAttackZone(), 1);
    // UpdatePhase2 does not move the map's clock, which still stands at 10. The second attack is
    // therefore due at 12 as well, and 13 is past it.
    pMelee->UpdatePhase2(FixpFromInt(13));
    EXPECT_EQ(m_Yamu.m_Effects, std::vector<std::string>({"E_head", "E_trample"}));
    pYamu->GetTargetList(true)->Clear();
}

// The shipped definitions of the mutants, their ability objects and the
// battle yamu (the fixture mounts the unit models) load with their classes
// and the values their rules read.
class MutantDefaultData : public ActorFixture
{
protected:
    void AddDataFiles(const std::string& strData) override
    {
        const std::string strRepository = std::string(QUANDOR_TEST_DATA) + "/../../data/";
        std::filesystem::create_directories(strData + "/db/units/mutants");
        // A shipped file that is missing makes copy_file throw during setup, before a test can run
        // on incomplete data.
        for (const char* pszFile : {"mutants/worker.dt", "mutants/stoneghost.dt", "mutants/guardian.dt",
                                    "mutants/abilities.dt", "beasts.dt"})
            std::filesystem::copy_file(strRepository + "db/units/" + pszFile, strData + "/db/units/" + pszFile);
    }
};

// The shipped yamu plays its head strike (1.2 s in the model tool's clips)
// and arms the effect for its end.
TEST_F(MutantDefaultData, TheYamusModelCarriesTheAttackItPlays)
{
    m_pMap->SetLogicTime(FixpFromInt(10));
    BattleYamu* pYamu = BattleYamu::DynamicCast(Make("BattleYamu", 2000, 2000, 1));
    ASSERT_NE(pYamu, nullptr);
    ASSERT_NE(pYamu->GetModel(), nullptr);
    // These are the head strike and one trample clip for each quarter around the yamu; a missing
    // one is reported by name.
    for (const char* pszClip : {"HEAD_ATTACK", "trample_front_left", "trample_front_right", "trample_rear_left",
                                "trample_rear_right"})
        EXPECT_NE(pYamu->FindAnim(K(pszClip), true), nullptr) << pszClip;
    auto* pMelee = CBattleYamuMeleeController::DynamicCast(pYamu->FindControllerById(K("melee")));
    ASSERT_NE(pMelee, nullptr);
    pMelee->Shoot(CTarget());
    // 10 + 1.2, with a small tolerance because the clip length passes through fixed point. The
    // length comes from the model here, not from the fake hook's 2 s.
    EXPECT_NEAR(FixpToDouble(pMelee->GetEffectTime()), 11.2, 1e-4);
    EXPECT_EQ(pMelee->GetAttackZone(), 0);
}

TEST_F(MutantDefaultData, TheDefinitionsCarryTheirClassesAndSettings)
{
    FakeGuardianHooks kHooks;
    // The hook object is local to this test, so it is unset again on the last line, before it is
    // destroyed.
    IGuardianHooks::SetCurrent(&kHooks);
    Actor* pWorker = Make("Worker", 1000, 1000, 1);
    Actor* pGhost = Make("StoneGhost", 1200, 1000, 1);
    Guardian* pGuardian = Guardian::DynamicCast(Make("Guardian", 1400, 1000, 1));
    BattleYamu* pYamu = BattleYamu::DynamicCast(Make("BattleYamu", 2000, 2000, 1));
    EXPECT_NE(Worker::DynamicCast(pWorker), nullptr);
    EXPECT_NE(StoneGhost::DynamicCast(pGhost), nullptr);
    ASSERT_TRUE(pGuardian && pYamu && pGhost);
    TFixp xDrain{}, xSpread{};
    EXPECT_TRUE(pGhost->GetFixp(K("drain_psi_amount"), xDrain));
    EXPECT_TRUE(pGhost->GetFixp(K("spread_psi_range"), xSpread));
    EXPECT_EQ(FixpToDouble(xDrain), 10);
    EXPECT_EQ(FixpToDouble(xSpread), 600);

    EXPECT_EQ(pGuardian->GetMaxCharges(), 3);
    pGuardian->SetCharges(3);
    // The node names and their order are those of the small test definition; the attachment path
    // comes from the shipped one.
    EXPECT_EQ(kHooks.m_Calls,
              std::vector<std::string>({"+charge_01 data/models/units/guardian_charge.nif",
                                        "+charge_02 data/models/units/guardian_charge.nif",
                                        "+charge_03 data/models/units/guardian_charge.nif"}));
    CGuardianShieldController* pGuard = ControllerOfClass<CGuardianShieldController>(*pGuardian);
    CShieldController* pPlasma = ControllerOfClass<CShieldController>(*pGuardian);
    ASSERT_TRUE(pGuard && pPlasma);
    // A new guardian starts with the guardian shield up and the plasma shield down, the state that
    // ActivatePlasmaShield reverses.
    EXPECT_TRUE(pGuard->IsActive());
    EXPECT_FALSE(pPlasma->IsActive());

    EXPECT_NE(CBattleYamuMeleeController::DynamicCast(pYamu->FindControllerById(K("melee"))), nullptr);
    EXPECT_EQ(FixpToDouble(pYamu->GetCannonMinRange()), 700);
    CQSID sidHead, sidTrample;
    // Checks that both effects are named at all, without fixing which ones.
    EXPECT_TRUE(pYamu->GetSID(K("head_effect"), sidHead, true));
    EXPECT_TRUE(pYamu->GetSID(K("trample_effect"), sidTrample, true));

    for (const char* pszObject : {"RainOfFire", "Thunder", "FogRevealer"}) {
        Actor* p = Make(pszObject, 3000, 3000, 1);
        ASSERT_NE(p, nullptr) << pszObject;
        // Each of these definitions bears the name of its class, so one string serves for creating
        // the object and for checking its class.
        EXPECT_STREQ(p->GetClass()->m_pszName, pszObject);
    }
    IGuardianHooks::SetCurrent(nullptr);
}
