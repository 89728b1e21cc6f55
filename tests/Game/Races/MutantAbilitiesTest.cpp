// The mutants' ability objects on the actor tests' map with the shipped
// actor scripts: the thunder's volleys, the fog revealer's radius and life,
// the dark wind's environment changer and the rain of fire's impacts, whose
// draws are checked against the independent generator.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Game/Actors/ActorSpecialStates.h"
#include "Src/Game/Races/MutantAbilities.h"
#include "engine/scene/NiNode.h"
#include "library/foundation/CQLog.h"
#include "tests/Game/Actors/ScriptedRandom.h"
#include "tests/Game/Script/ScriptedActorFixture.h"
#include "tests/TestLogChannel.h"

namespace
{
// Each block is the input of one case: equal count pairs need no draw, inverted pairs fall back to
// their first number, and a lightning radius of 0 switches the strikes off. mixed_rain holds two
// entries in each list so that each choice costs a draw, while rain has stray spaces and an empty
// entry to be cleaned from its list.
const char* const kAbilityDefinitions = R"(
Thunder storm {
	radius = 300
	lightning_radius = 800
	livetime = 5, 5
	damage_interval = 1, 2
	lightnings_interval = 1, 2
	lightnings = 3, 3
	effect_thunder = "E_storm"
}
Thunder emitting_storm {
	model = "data/models/test/walker.nif"
	lightning_radius = 800
	lightnings = 1, 1
	livetime = 5, 5
	lightnings_emit = emit
}
Thunder calm_storm {
	lightning_radius = 0
	lightnings = 4, 4
	livetime = 5, 5
}
Thunder inverted_storm {
	lightning_radius = 800
	lightnings = 3, 2
	livetime = 5, 5
}
Unit struck_unit {
	hull = 50
}
FogRevealer revealer {
	reveal_radius = 450
}
FogRevealer plain_revealer {
	movable = 0
}
DarkWind still_wind {
	movable = 0
}
DarkWind dark_wind {
	env_changer {
		follow = 1
		brightness = 0.5
	}
}
RainOfFire rain {
	sec_range = 100, 200
	sec_spawntime = 0, 1
	sec_spawnoffstime = 0.5, 0.5
	sec_parts = 2, 5
	pri_model = "launch.nif"
	sec_model = " strike.nif , "
	sec_explosion = "E_burn"
}
RainOfFire mixed_rain {
	sec_range = 100, 200
	sec_spawntime = 0, 1
	sec_spawnoffstime = 0.5, 0.5
	sec_parts = 1, 2
	pri_model = "launch.nif, launch2.nif"
	pri_explosion = "E_a, E_b"
	sec_model = "strike.nif, strike2.nif"
	sec_explosion = "E_c, E_d"
}
RainOfFire inverted_rain {
	sec_range = 100, 200
	sec_spawntime = 0, 1
	sec_spawnoffstime = 0.5, 0.5
	sec_parts = 4, 3
	pri_model = "launch.nif"
	sec_model = "strike.nif"
}
)";

// The log takes a plain function as its printer, which cannot carry a pointer to the test, so the
// lines are collected in a variable of the file. It outlives a single test and has to be cleared
// before use.
std::vector<std::string> s_vecRainLogLines;
void RainCaptureLogLine(const char* pszLine)
{
    s_vecRainLogLines.push_back(pszLine);
}

struct TStrike
{
    Vec3 m_kFrom;
    uint32_t m_hTarget;
    Vec3 m_kAim;
};

// Records what the abilities ask of the world in place of doing it. GetEmitters is left as it is
// in the base class, so the storms look for their emitters in the real way.
class FakeAbilityHooks : public IMutantAbilityHooks
{
public:
    void CreateEffect(Actor& kOwner, const CQSID& sidEffect, CQVarObject*, const Vec3&) override
    {
        // The owner's handle is part of the entry, so a test can tell whose effect it was.
        m_Effects.push_back(sidEffect.GetText().GetText() + std::string("@") + std::to_string(kOwner.GetHandle()));
    }
    bool Strike(Thunder&, const Vec3& kFrom, uint32_t hTarget, const Vec3& kAim) override
    {
        m_Strikes.push_back({kFrom, hTarget, kAim});
        return true;
    }
    void RevealFog(Actor&, TFixp xTime, int iCells) override
    {
        m_dRevealTime = FixpToDouble(xTime);
        m_iCells = iCells;
    }
    uint32_t CreateEnvChanger(Actor&, CQVarObject& kSettings, bool bFollow) override
    {
        // The brightness is read back from the settings that were handed over, so the log line
        // also shows that the right block of the definition arrived. It stays 0 if the block has
        // no such value.
        TFixp xBrightness{};
        kSettings.GetFixp(CQSID("brightness", true), xBrightness);
        m_Changers.push_back(std::string(bFollow ? "follow " : "stay ") + std::to_string(FixpToDouble(xBrightness)));
        // A fixed handle that can be followed from the creation of the changer to its fading.
        return 77;
    }
    void FadeEnvChanger(uint32_t hChanger) override { m_Faded.push_back(hChanger); }

    std::vector<std::string> m_Effects;
    std::vector<TStrike> m_Strikes;
    // Neither value can come from a real call, so -1 means that no fog was lifted yet. Later calls
    // overwrite earlier ones.
    double m_dRevealTime = -1;
    int m_iCells = -1;
    std::vector<std::string> m_Changers;
    std::vector<uint32_t> m_Faded;
};

// Measures on the ground plane only; the height is left out.
double AbilityDistance(const Vec3& a, double x, double y)
{
    return std::hypot(FixpToDouble(a.x) - x, FixpToDouble(a.y) - y);
}

// a + (n mod 1000001) / 1000000 x (b - a), as the map draws a number in [a, b].
double DrawnIn(uint32_t n, double a, double b)
{
    return a + static_cast<double>(n % 1000001u) / 1000000.0 * (b - a);
}
}  // namespace

class MutantAbilitiesTest : public ScriptedActorFixture
{
protected:
    const char* Definitions() const override { return kAbilityDefinitions; }
    void AddSuiteFiles(const std::string& strData) override
    {
        std::filesystem::create_directories(strData + "/db/scripts/actors");
        // Impact and SetCreator are called from script in the rain tests, so the shipped actor
        // programs have to be in the test's data before the world is set up.
        for (const char* pszFile : {"actor.lua", "unit.lua", "mutants.lua"})
            std::filesystem::copy_file(Repository() + "db/scripts/actors/" + pszFile,
                                       strData + "/db/scripts/actors/" + pszFile);
    }
    void SetUp() override
    {
        ScriptedActorFixture::SetUp();
        IMutantAbilityHooks::SetCurrent(&m_Hooks);
    }
    void TearDown() override
    {
        // The scripted generator lived in the test body and is gone by now, and the hooks are a
        // member of this fixture. Both pointers are dropped before the base class clears the
        // world.
        m_pMap->ScriptRandom(nullptr);
        IMutantAbilityHooks::SetCurrent(nullptr);
        ScriptedActorFixture::TearDown();
    }

    FakeAbilityHooks m_Hooks;
};

// A volley first gives one strike to each unit in reach and sends the remaining strikes to the
// ground. The count pair 3, 3 leaves nothing to choose and must not use up a random number.
TEST_F(MutantAbilitiesTest, AVolleyStrikesEachTargetOnceThenTheGroundWithoutACountDraw)
{
    // The time is set before the storm is made, because its end is worked out at its creation: 10
    // + 5 = 15.
    m_pMap->SetLogicTime(FixpFromInt(10));
    Thunder* pStorm = Thunder::DynamicCast(Make("storm", 1000, 1000, 1));
    Actor* pNear = Make("struck_unit", 1300, 1000, 2);
    // This unit is on the storm's own side and 500 away, inside the lightning radius of 800. It is
    // struck all the same, so the side plays no part.
    Actor* pMid = Make("struck_unit", 1000, 1500, 1);
    Actor* pOutside = Make("struck_unit", 2500, 1000, 2);
    ASSERT_TRUE(pStorm && pNear && pMid && pOutside);
    EXPECT_EQ(FixpToDouble(pStorm->GetEndTime()), 15);
    EXPECT_EQ(pStorm->GetParams().m_aiLightnings[1], 3);

    // The target pick, then r at 3/4 of the way from 400 to 800 and the
    // angle a quarter turn: 600 along +x.
    ScriptedRandom kRandom;
    // The 1 picks the first of two targets; the second is then the only one left and needs no
    // draw. The ground strike takes 400 + 0.5 x 400 = 600 as its distance and 0.25 x 2 pi as its
    // angle, and since x goes with the sine it lands at 1000 + 600 = 1600.
    kRandom.m_Values = {1, 500000, 250000};
    m_pMap->ScriptRandom(&kRandom);
    EXPECT_EQ(pStorm->SpawnLightnings(), 3);
    EXPECT_EQ(kRandom.m_iDraws, 3);
    ASSERT_EQ(m_Hooks.m_Strikes.size(), 3u);
    std::vector<uint32_t> vecStruck = {m_Hooks.m_Strikes[0].m_hTarget, m_Hooks.m_Strikes[1].m_hTarget};
    // Which of the two is hit first depends on the order of the search, so both lists are sorted
    // and only the set of targets is compared.
    std::sort(vecStruck.begin(), vecStruck.end());
    std::vector<uint32_t> vecExpected = {static_cast<uint32_t>(pNear->GetHandle()),
                                         static_cast<uint32_t>(pMid->GetHandle())};
    std::sort(vecExpected.begin(), vecExpected.end());
    EXPECT_EQ(vecStruck, vecExpected);
    const TStrike& kGround = m_Hooks.m_Strikes[2];
    EXPECT_EQ(kGround.m_hTarget, 0u);
    EXPECT_NEAR(FixpToDouble(kGround.m_kAim.x), 1600, 1.0);
    EXPECT_NEAR(FixpToDouble(kGround.m_kAim.y), 1000, 1.0);
    // Without emitters every strike leaves from the storm.
    for (const TStrike& s : m_Hooks.m_Strikes)
        EXPECT_EQ(AbilityDistance(s.m_kFrom, 1000, 1000), 0);

    // Only the ground is left once nobody stands in reach: each strike
    // lands between half and the whole radius away.
    End(pNear);
    End(pMid);
    // The map returns to its own generator, whose numbers the test does not know, so from here
    // only the limits of the distance can be checked.
    m_pMap->ScriptRandom(nullptr);
    m_Hooks.m_Strikes.clear();
    EXPECT_EQ(pStorm->SpawnLightnings(), 3);
    for (const TStrike& s : m_Hooks.m_Strikes) {
        EXPECT_EQ(s.m_hTarget, 0u);
        const double d = AbilityDistance(s.m_kAim, 1000, 1000);
        // The limits are 400 and 800 with one unit to spare for rounding.
        EXPECT_GE(d, 399.0);
        EXPECT_LE(d, 801.0);
    }

    // The damage pulse: the thunder's effect, owned by it.
    pStorm->SpawnDamage();
    EXPECT_EQ(m_Hooks.m_Effects, std::vector<std::string>({"E_storm@" + std::to_string(pStorm->GetHandle())}));
}

// Places two nodes into the model and checks that the lookup finds them by the name of the set and
// turns their offsets into world positions.
TEST_F(MutantAbilitiesTest, TheThundersEmittersAreTheWorldPointsOfItsModelsNodeSet)
{
    TModelData* pEntry = m_pData->GetModel("data/models/test/walker.nif");
    ASSERT_TRUE(pEntry && pEntry->GetRoot());
    // Both names begin with "emit", the set name the definition gives under lightnings_emit.
    const char* apszNames[] = {"emit_a", "emit_b"};
    const float afOffsets[2][3] = {{100.0f, 0.0f, 50.0f}, {0.0f, -200.0f, 0.0f}};
    for (int i = 0; i < 2; ++i) {
        NiNode* pNode = new NiNode;
        pNode->SetName(apszNames[i]);
        pNode->SetTranslate(Point3(afOffsets[i][0], afOffsets[i][1], afOffsets[i][2]));
        // The nodes go into the loaded model entry before the thunder is made, so that the
        // thunder's own model has them.
        pEntry->GetRoot()->AttachChild(pNode);
    }
    Thunder* pThunder = Thunder::DynamicCast(Make("emitting_storm", 1000, 1500, 1));
    ASSERT_TRUE(pThunder && pThunder->GetModel());
    const Vec3 kAt = pThunder->GetPosition();
    // The base class is used here directly, because this test is about the real lookup and not
    // about the recording hooks.
    IMutantAbilityHooks kWorld;
    std::vector<Vec3> vecEmitters;
    kWorld.GetEmitters(*pThunder, K("emit"), vecEmitters);
    ASSERT_EQ(vecEmitters.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(FixpToDouble(vecEmitters[i].x), FixpToDouble(kAt.x) + afOffsets[i][0], 0.01);
        EXPECT_NEAR(FixpToDouble(vecEmitters[i].y), FixpToDouble(kAt.y) + afOffsets[i][1], 0.01);
        EXPECT_NEAR(FixpToDouble(vecEmitters[i].z), FixpToDouble(kAt.z) + afOffsets[i][2], 0.01);
    }
    // A set the model does not hold leaves the thunder's own position.
    vecEmitters.clear();
    // The vector was emptied first, so finding it empty shows that nothing was added. The caller
    // then lets the strikes leave from the storm itself, as the volley test above shows.
    kWorld.GetEmitters(*pThunder, K("nozzle"), vecEmitters);
    EXPECT_TRUE(vecEmitters.empty());
}

// Covers the limits of the count: no strike at all without a radius, and a pair whose second
// number is smaller than the first.
TEST_F(MutantAbilitiesTest, NoLightningRadiusNeverStrikesAndAnInvertedCountIsItsMinimum)
{
    Thunder* pCalm = Thunder::DynamicCast(Make("calm_storm", 1000, 1000, 1));
    Thunder* pInverted = Thunder::DynamicCast(Make("inverted_storm", 3000, 3000, 1));
    Actor* pTarget = Make("struck_unit", 1100, 1000, 2);
    ASSERT_TRUE(pCalm && pInverted && pTarget);
    CountingRandom kRandom;
    m_pMap->ScriptRandom(&kRandom);
    // The definition asks for 4 lightnings and a target stands only 100 away, so the radius of 0
    // alone is what stops the volley, before any number is drawn.
    EXPECT_EQ(pCalm->SpawnLightnings(), 0);
    EXPECT_TRUE(m_Hooks.m_Strikes.empty());
    EXPECT_EQ(kRandom.m_iDraws, 0);
    // {3, 2}: three strikes and no count draw, two ground draws each.
    EXPECT_EQ(pInverted->SpawnLightnings(), 3);
    // The inverted storm stands far from the only target, so all three strikes go to the ground.
    // Each draws a distance and an angle, 3 x 2 = 6.
    EXPECT_EQ(kRandom.m_iDraws, 6);

    // The random int of a pair: no draw for one value or an inverted pair.
    struct Case
    {
        int a, b;
        uint32_t uDraw;
        int iExpected, iDraws;
    };
    // Both ends of a pair can come up: for 2 to 5 there are four values, so 7 gives 2 + 7 mod 4 =
    // 5 and 8 gives 2. The last case has 2 to the power of 31 values, one more than a signed int
    // can hold, so the span has to be computed without a sign.
    const Case aCases[] = {
        {3, 3, 7, 3, 0}, {3, 2, 7, 3, 0}, {2, 5, 7, 5, 1}, {2, 5, 8, 2, 1}, {0, 0x7FFFFFFF, 9, 9, 1},
    };
    for (const Case& c : aCases) {
        kRandom.m_uValue = c.uDraw;
        // The counter goes on from the case before, so it is set back to judge each case alone.
        kRandom.m_iDraws = 0;
        EXPECT_EQ(MutantRandomInt(m_pMap, c.a, c.b, 1), c.iExpected) << c.a << ".." << c.b;
        EXPECT_EQ(kRandom.m_iDraws, c.iDraws) << c.a << ".." << c.b;
    }
}

// The radius is turned into whole fog cells and the rest is cut off: 450 gives 2 cells and the
// default of 1000 gives 5, which fits 200 to a cell.
TEST_F(MutantAbilitiesTest, TheFogRevealerLiftsWholeCellsAndLeavesAtItsEnd)
{
    m_pMap->SetLogicTime(FixpFromInt(20));
    FogRevealer* pRevealer = FogRevealer::DynamicCast(Make("revealer", 1000, 1000, 1));
    ASSERT_NE(pRevealer, nullptr);
    EXPECT_EQ(m_Hooks.m_iCells, 2);
    // This is a duration, not a point in time. The revealer made at time 20 therefore ends at 30.
    EXPECT_EQ(m_Hooks.m_dRevealTime, 10);
    EXPECT_FALSE(pRevealer->IsSelectable());
    EXPECT_FALSE(pRevealer->IsTargetable());
    EXPECT_EQ(pRevealer->UpdatePhase2(FixpFromDouble(29.9)), 1);
    // The end itself already counts: just before it the update answers 1, and at exactly 30 it
    // answers 5.
    EXPECT_EQ(pRevealer->UpdatePhase2(FixpFromInt(30)), 5);

    // The defaults: 1000 is five cells.
    FogRevealer* pPlain = FogRevealer::DynamicCast(Make("plain_revealer", 1500, 1000, 1));
    ASSERT_NE(pPlain, nullptr);
    EXPECT_EQ(m_Hooks.m_iCells, 5);
}

// The environment is touched only if the definition has an env_changer block. A wind without one
// must neither create a changer nor fade one when it ends.
TEST_F(MutantAbilitiesTest, ADarkWindChangesTheEnvironmentOnlyWithItsSettings)
{
    Actor* pStill = Make("still_wind", 1000, 1000, 1);
    ASSERT_NE(pStill, nullptr);
    EXPECT_TRUE(m_Hooks.m_Changers.empty());
    End(pStill);
    EXPECT_TRUE(m_Hooks.m_Faded.empty());

    DarkWind* pWind = DarkWind::DynamicCast(Make("dark_wind", 1000, 1000, 1));
    ASSERT_NE(pWind, nullptr);
    EXPECT_EQ(m_Hooks.m_Changers, std::vector<std::string>({"follow 0.500000"}));
    EXPECT_EQ(pWind->GetChanger(), 77u);
    End(pWind);
    // The handle 77 returned at the creation comes back in the fade, so the wind ends its own
    // changer and does so once.
    EXPECT_EQ(m_Hooks.m_Faded, std::vector<uint32_t>({77u}));
}

// Recomputes the whole volley from the generator's known numbers and compares it with the events
// the state has planned. An added, missing or swapped draw would move all the values after it.
TEST_F(MutantAbilitiesTest, TheRainsImpactsFollowTheDrawsOfTheMapsGenerator)
{
    m_pMap->SetLogicTime(FixpFromInt(10));
    RainOfFire* pRain = RainOfFire::DynamicCast(Make("rain", 1000, 1000, 1));
    Actor* pCreator = Make("struck_unit", 1200, 1000, 1);
    ASSERT_TRUE(pRain && pCreator);
    TRainOfFireParams kParams;
    ASSERT_TRUE(pRain->GetParams(kParams));
    // The model list is trimmed and its empty entry dropped.
    ASSERT_EQ(kParams.m_vecStrikeModels.size(), 1u);
    EXPECT_STREQ(kParams.m_vecStrikeModels[0].GetText(), "strike.nif");
    Global("creator", pCreator);
    Run(pRain, "self:SetCreator(creator)");
    EXPECT_EQ(pRain->GetOwnerHandle(), static_cast<uint32_t>(pCreator->GetHandle()));

    // Seed 166 (tools/mt19937_golden.py values 166 11): the count, the
    // offset, then per impact its delay, distance and angle.
    const uint32_t auDraws[] = {2183651913u, 3934732537u, 2949312444u, 4031212665u, 1413099702u, 2488018670u,
                                590705730u,  806898187u,  831675818u,  318985036u,  1519089647u};
    // The seed is set right before the impact, because draws made earlier, while the actors were
    // created, would otherwise shift the sequence.
    m_pMap->GetRandom()->Seed(166);
    Run(pRain, "rec.r = self:Impact()");
    CRainOfFireAS* pState = static_cast<CRainOfFireAS*>(
        pRain->GetLuaController(true)->GetState(&CRainOfFireAS::s_ClassRecord));
    // The remainder of the first number is 1, so 2 + 1 = 3 impacts fall. They need 1 + 1 + 3 x 3 =
    // 11 numbers, exactly the length of the table, so another seed needs a longer one if it gives
    // more impacts.
    const int n = 2 + static_cast<int>(auDraws[0] % 4u);
    ASSERT_EQ(static_cast<int>(pState->GetEvents().size()), 1 + n);
    auto it = pState->GetEvents().begin();
    // The launch is the first event. It stands at the rain's own position and took no draw, since
    // there is only one launch model to choose from.
    EXPECT_STREQ(it->m_strModel.GetText(), "launch.nif");
    EXPECT_EQ(AbilityDistance(it->m_kPos, 1000, 1000), 0);
    ++it;
    for (int i = 0; i < n; ++i, ++it) {
        // The number at index 1 belongs to the offset and is skipped, because a pair of 0.5 and
        // 0.5 gives 0.5 whatever is drawn. The events stay in the order of their draws, not of
        // their times: the first impact falls at about 10.81 and the second already at about
        // 10.52.
        const double dStart = 10 + 0.5 + DrawnIn(auDraws[2 + 3 * i], 0, 1);
        const double dRadius = DrawnIn(auDraws[3 + 3 * i], 100, 200);
        const double dAngle = DrawnIn(auDraws[4 + 3 * i], 0, 6.283185307179586);
        EXPECT_NEAR(FixpToDouble(it->m_fFireTime), dStart, 1e-3) << i;
        EXPECT_NEAR(FixpToDouble(it->m_kPos.x), 1000 + std::sin(dAngle) * dRadius, 1.0) << i;
        EXPECT_NEAR(FixpToDouble(it->m_kPos.y), 1000 + std::cos(dAngle) * dRadius, 1.0) << i;
        EXPECT_EQ(it->m_sidEffect, CQSID("E_burn", true)) << i;
    }
    // The volley ends with "OK" after its last blast.
    m_pMap->SetLogicTime(FixpFromInt(20));
    // The last impact can fall at 11.5 at the latest, so time 20 is past them all. The script
    // waits inside Impact, and rec.r gets its value only when this update lets the call return.
    pRain->GetLuaController(true)->Update(FixpFromInt(20));
    EXPECT_EQ(Rec("r"), "OK");
}

// Each draw is logged with a source tag, and the list of tags shows both where a draw is made and
// in what order.
TEST_F(MutantAbilitiesTest, TheRainsDrawsCarryTheActorStatesSource)
{
    m_pMap->SetLogicTime(FixpFromInt(10));
    RainOfFire* pRain = RainOfFire::DynamicCast(Make("mixed_rain", 1000, 1000, 1));
    ASSERT_NE(pRain, nullptr);
    // The old printer is kept and put back below, or the log would go on writing into this test's
    // list.
    TLogConsolePrint pfnOld = LogSetConsolePrint(RainCaptureLogLine);
    TestLogChannel kChannel("NET", "rain_net.log", true);
    s_vecRainLogLines.clear();
    // The logging is on only around the one script call, so draws from the setup do not get into
    // the list.
    BaseMap::SetRandomLog(true, 1);
    Run(pRain, "rec.r = self:Impact()");
    BaseMap::SetRandomLog(false, 0);
    kChannel.Close();
    LogSetConsolePrint(pfnOld);

    CRainOfFireAS* pState = static_cast<CRainOfFireAS*>(
        pRain->GetLuaController(true)->GetState(&CRainOfFireAS::s_ClassRecord));
    const size_t uImpacts = pState->GetEvents().size() - 1;
    // The generator is not seeded here, so either count from the pair 1, 2 may come up, and the
    // expected list is built to match. The launch is not an impact and was subtracted.
    ASSERT_TRUE(uImpacts == 1 || uImpacts == 2) << uImpacts;
    // The count, the launch's model and explosion, the offset; then each
    // impact's delay, distance, angle, model and explosion.
    std::vector<std::string> vecExpected = {"1886", "1895", "1906", "1913"};
    for (size_t i = 0; i < uImpacts; ++i)
        for (const char* pszLine : {"1918", "1922", "1923", "1931", "1942"})
            vecExpected.push_back(pszLine);
    for (std::string& s : vecExpected)
        s = "Src/Game/ActorStates(" + s + ")";
    std::vector<std::string> vecSources;
    for (const std::string& s : s_vecRainLogLines)
        if (const size_t at = s.find("RANDOM: "); at != std::string::npos)
            vecSources.push_back(s.substr(at + 8, s.find(')', at) - at - 7));
    EXPECT_EQ(vecSources, vecExpected);
}

// The pair 4, 3 must give four impacts, as an inverted lightning count does for the thunder.
TEST_F(MutantAbilitiesTest, AnInvertedPartsPairFallsAsItsMinimumWithoutADraw)
{
    m_pMap->SetLogicTime(FixpFromInt(10));
    RainOfFire* pRain = RainOfFire::DynamicCast(Make("inverted_rain", 1000, 1000, 1));
    ASSERT_NE(pRain, nullptr);
    CountingRandom kRandom;
    m_pMap->ScriptRandom(&kRandom);
    Run(pRain, "rec.r = self:Impact()");
    CRainOfFireAS* pState = static_cast<CRainOfFireAS*>(
        pRain->GetLuaController(true)->GetState(&CRainOfFireAS::s_ClassRecord));
    // Four impacts and the launch.
    EXPECT_EQ(pState->GetEvents().size(), 5u);
    // The offset and three draws for each of the four: none for the count.
    EXPECT_EQ(kRandom.m_iDraws, 1 + 4 * 3);
}
