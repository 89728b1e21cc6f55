// The weather object: its generator, update, wind, presets and switches.
#include <gtest/gtest.h>

#include "Src/Game/Presentation/WeatherEffect.h"
#include "engine/scene/NiBillboardNode.h"
#include "engine/scene/NiSpecularProperty.h"
#include "engine/scene/NiTextureTransform.h"
#include "engine/scene/NiTexturingProperty.h"
#include "engine/scene/particle/NiPSysBoxEmitter.h"
#include "engine/scene/particle/NiPSysData.h"
#include "engine/scene/particle/NiPSysEmitterCtlr.h"
#include "engine/scene/particle/NiParticleSystem.h"
#include "tests/Game/App/FakeWeatherHost.h"

namespace
{
using WeatherEffectTest = WeatherTestBase;

// Gives the system root's position, or (-1, -1, -1) when no system is built, so the tests below
// can compare positions before and after an update without reading through a null root.
Point3 WeatherRootAt(CWeatherEffect& w)
{
    return w.GetSystemRoot() ? w.GetSystemRoot()->GetTranslate() : Point3(-1.0f, -1.0f, -1.0f);
}
} // namespace

// Each call moves the generator's state on, so the list holds only for a fresh object drawn from
// in this order. With the well-known step s x 214013 + 2531011, the seed 1 gives 2745024, and its
// bits above the lowest sixteen are 41.
TEST_F(WeatherEffectTest, TheGeneratorIsTheClassicFifteenBitOneStartingFromOne)
{
    // The C library's sequence without srand (not glibc's).
    const int aiExpected[10] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};
    for (int iExpected : aiExpected)
        EXPECT_EQ(W().Rand15(), iExpected);
}

// The turns add up: each target starts from the target before it, not from the current heading.
// The draw 41 gives trunc(-59.85) = -59, so 0 becomes 301; the draw 6334 gives trunc(-36.8) = -36,
// so 301 becomes 265. Truncation is toward zero, and flooring would give 300 for the first.
TEST_F(WeatherEffectTest, TheFirstFiveWindTargetsAreTheHandWorkedOnes)
{
    // Pairs (41, 18467), (6334, 26500), ... : turn = trunc((2r/32767 - 1) x 60)
    // brought into 0..360, slope = trunc(15 + 20 r / 32767).
    const int aiDirection[5] = {301, 265, 275, 258, 296};
    // The second draw of each pair sets the slope: 18467 gives 15 + 11.27, cut to 26. Swapping the
    // two draws would change both lists.
    const int aiSlope[5] = {26, 31, 24, 32, 29};
    for (int i = 0; i < 5; i++) {
        W().ChooseWindTarget();
        EXPECT_EQ(W().GetTargetDirection(), aiDirection[i]) << i;
        EXPECT_EQ(W().GetTargetSlope(), aiSlope[i]) << i;
    }
}

// Only the object parent is missing here, the plane parent is given, so the refusal comes from the
// first alone. The kind must stay at none as well, or later calls would take a system for built.
TEST_F(WeatherEffectTest, AMapWithoutAParentBuildsNothing)
{
    EXPECT_FALSE(W().SetSystem(CWeatherEffect::KIND_SNOW, nullptr, m_spPlanes));
    EXPECT_EQ(W().GetWeatherRoot(), nullptr);
    EXPECT_EQ(W().GetSystemKind(), CWeatherEffect::KIND_NONE);
}

TEST_F(WeatherEffectTest, SnowIsBuiltUnderTheParentWithItsPlanesUnderThePlaneParent)
{
    W().SetSystem(CWeatherEffect::KIND_SNOW);
    ASSERT_EQ(W().GetSystemKind(), CWeatherEffect::KIND_SNOW);
    ASSERT_NE(W().GetWeatherRoot(), nullptr);
    EXPECT_EQ(W().GetWeatherRoot()->GetParent(), m_spParent.Get());
    EXPECT_EQ(W().GetPlaneRoot()->GetParent(), m_spPlanes.Get());
    EXPECT_EQ(W().GetSystemRoot()->GetParent(), W().GetWeatherRoot());
    ASSERT_NE(W().GetNearPlane(), nullptr);
    EXPECT_EQ(W().GetNearPlane()->GetParent(), W().GetPlaneRoot());
    EXPECT_TRUE(W().IsWindEnabled()) << "snow ends by switching the wind on";
    EXPECT_EQ(W().GetWindMode(), 2);
    EXPECT_EQ(Host().LogOf("unlit").size(), 1u);
    EXPECT_TRUE(W().IsActive());
    // The console's form hangs everything under the object root.
    W().SetSystemUnderParent(CWeatherEffect::KIND_RAIN);
    EXPECT_EQ(W().GetPlaneRoot()->GetParent(), m_spParent.Get());
    EXPECT_EQ(m_spPlanes->GetChildCount(), 0u);
    // The two children are the new weather root and the new plane root, since both now hang here.
    // A snow root left behind would make it three.
    EXPECT_EQ(m_spParent->GetChildCount(), 2u) << "the old roots were taken down";
}

// Moving the camera and letting much time pass gives an update every reason to act, so unchanged
// positions, heading and draw count show that it returned before doing any work.
TEST_F(WeatherEffectTest, AnInactiveOrPausedWeatherChangesNothingNotEvenThePlanes)
{
    W().SetSystem(CWeatherEffect::KIND_SNOW);
    W().Update(0.1f);
    ASSERT_NE(W().GetNearPlane(), nullptr);
    W().SetPaused(true);
    const Point3 kRoot = WeatherRootAt(W());
    const Point3 kPlane = W().GetNearPlane()->GetTranslate();
    // The count is taken after one live update and is compared again at the end of the test, so it
    // also covers the unpausing and the switching off.
    const int iDraws = Host().m_Random.m_iDraws;
    const int iDirection = W().GetWindDirection();
    Host().PlaceCamera(Point3(500.0f, 700.0f, 900.0f), Point3(1.0f, 0.0f, 0.0f), Point3(0.0f, 0.0f, 1.0f));
    for (float fTime : {1.0f, 30.0f, 60.0f})
        W().Update(fTime);
    EXPECT_EQ(WeatherRootAt(W()), kRoot);
    EXPECT_EQ(W().GetNearPlane()->GetTranslate(), kPlane);
    EXPECT_EQ(Host().m_Random.m_iDraws, iDraws);
    EXPECT_EQ(W().GetWindDirection(), iDirection);

    W().SetPaused(false);
    W().SetActive(false);
    EXPECT_EQ(W().GetNearPlane(), nullptr) << "switching off takes the planes away";
    // Read after the switch-off, so that the comparison below judges the update alone.
    const Point3 kOffRoot = WeatherRootAt(W());
    Host().PlaceCamera(Point3(-500.0f, 100.0f, 900.0f), Point3(0.0f, 1.0f, 0.0f), Point3(0.0f, 0.0f, 1.0f));
    W().Update(90.0f);
    EXPECT_EQ(WeatherRootAt(W()), kOffRoot);
    EXPECT_EQ(Host().m_Random.m_iDraws, iDraws);
}

// Switching off drops the planes, and neither switching on nor an update builds them again. Only
// the preset brings them back, so a caller that toggles the weather must apply one to see them.
TEST_F(WeatherEffectTest, OffAndOnAgainLeavesNoPlanesUntilAPreset)
{
    W().SetSystem(CWeatherEffect::KIND_SNOW);
    W().SetActive(false);
    W().SetActive(true);
    EXPECT_EQ(W().GetNearPlane(), nullptr);
    EXPECT_EQ(W().GetFarPlane(), nullptr);
    W().Update(1.0f);
    EXPECT_EQ(W().GetNearPlane(), nullptr);
    W().SetPreset(1);
    EXPECT_NE(W().GetNearPlane(), nullptr);
    EXPECT_NE(W().GetFarPlane(), nullptr);
}

TEST_F(WeatherEffectTest, AVariableParticleSizeDrawsARadiusFromTheClockUnlessTheSizeIsBelowTwo)
{
    W().SetSystem(CWeatherEffect::KIND_SNOW);
    W().SetVariableParticleSize(true);
    // 14 halves to 7: 7 + 1234 mod 7 = 7 + 2.
    Host().m_uMilliseconds = 1234;
    W().Update(0.1f);
    EXPECT_EQ(W().GetBoxEmitter()->GetParameters().m_fInitialRadius, 9.0f);
    // The whole part 1 halves to 0, which cannot serve as the divisor of the clock's remainder, so
    // the size itself becomes the radius.
    W().SetParticleSize(1.5f);
    W().Update(0.2f);
    EXPECT_EQ(W().GetBoxEmitter()->GetParameters().m_fInitialRadius, 1.5f);
    // A size past the int range has no whole part: the radius stays.
    W().SetParticleSize(3e9f);
    W().Update(0.3f);
    EXPECT_EQ(W().GetBoxEmitter()->GetParameters().m_fInitialRadius, 3e9f);
}

// The state's arguments are heading, slope, target heading and target slope. From 355 to 10 the
// short way would be 15 degrees up through zero, but the heading goes down by 5 a step.
TEST_F(WeatherEffectTest, TheWindTurnsAlongTheIntegersNotAcrossZero)
{
    W().SetSystem(CWeatherEffect::KIND_SNOW);
    W().SetWindState(355, 20, 10, 20);
    std::vector<int> vecHeadings;
    for (int i = 0; i < 4; i++) {
        W().StepWind(false);
        vecHeadings.push_back(W().GetWindDirection());
    }
    EXPECT_EQ(vecHeadings, (std::vector<int>{350, 345, 340, 335}));
    // From 335 the target is 65 steps away, so the last five of these 70 also check that the
    // heading rests on 10 and does not overshoot.
    for (int i = 0; i < 70; i++)
        W().StepWind(false);
    EXPECT_EQ(W().GetWindDirection(), 10);
    // The slope moves by at most 3.
    W().SetWindState(10, 15, 10, 35);
    W().StepWind(false);
    EXPECT_EQ(W().GetWindSlope(), 18);
    // One short of the target, a full step of 3 would reach 37; the step is cut to land on 35.
    W().SetWindState(10, 34, 10, 35);
    W().StepWind(false);
    EXPECT_EQ(W().GetWindSlope(), 35);
}

// The same particle system pointer before and after a preset means that the system was retuned,
// not rebuilt. Only preset 3, which asks for rain while snow falls, replaces it.
TEST_F(WeatherEffectTest, SnowPresetsKeepTheSnowAndARainPresetKeepsTheRain)
{
    W().SetSystem(CWeatherEffect::KIND_SNOW);
    NiParticleSystem* pkSnow = W().GetParticleSystem();
    W().SetPreset(0);
    EXPECT_EQ(W().GetParticleSystem(), pkSnow);
    EXPECT_EQ(W().GetWindMode(), 4);
    EXPECT_EQ(W().GetFallTime(), 11.0f);
    EXPECT_EQ(W().GetGenerationRate(), 0.6666667f);
    W().SetPreset(1);
    EXPECT_EQ(W().GetParticleSystem(), pkSnow);
    EXPECT_EQ(W().GetMinimumSlope(), 20);
    EXPECT_EQ(W().GetPresetNumber(), 1);

    W().SetPreset(3);
    ASSERT_EQ(W().GetSystemKind(), CWeatherEffect::KIND_RAIN);
    NiParticleSystem* pkRain = W().GetParticleSystem();
    EXPECT_TRUE(W().AreGustsEnabled());
    EXPECT_TRUE(W().IsLightningEnabled());
    // Preset 2 follows preset 3 on purpose: gusts and lightning are on by now, so finding them off
    // shows that this preset clears them.
    W().SetPreset(2);
    EXPECT_EQ(W().GetParticleSystem(), pkRain);
    EXPECT_FALSE(W().AreGustsEnabled());
    EXPECT_FALSE(W().IsLightningEnabled());
    EXPECT_EQ(W().GetWindMode(), 5);
    EXPECT_FLOAT_EQ(W().GetFallTime(), 1.8f);
    EXPECT_EQ(W().GetGenerationRate(), 0.5f);
}

TEST_F(WeatherEffectTest, WindModeSixTogglesTheWindAndFiveShowsTheRainPlanes)
{
    W().SetSystem(CWeatherEffect::KIND_SNOW);
    ASSERT_TRUE(W().IsWindEnabled());
    W().SetWindMode(6);
    EXPECT_FALSE(W().IsWindEnabled());
    EXPECT_EQ(W().GetWindDirection(), 0);
    EXPECT_EQ(W().GetTargetSlope(), 0);
    W().SetWindMode(6);
    EXPECT_TRUE(W().IsWindEnabled());
    // A chosen slope is 15 + 20 r / 32767, so even a draw of 0 gives 15, while the switched-off
    // wind left 0.
    EXPECT_GE(W().GetTargetSlope(), 15) << "switching on chooses a target";

    // Emptied so that the exact comparison below sees only the textures that mode five asks for.
    Host().m_Log.clear();
    W().SetWindMode(5);
    EXPECT_EQ(W().GetWindMode(), 5);
    EXPECT_EQ(Host().LogOf("texture"), (std::vector<std::string>{"texture Data/Textures/Weather/rain_wind_1.tga",
                                                                 "texture Data/Textures/Weather/rain_wind_2.tga"}));
    EXPECT_NE(W().GetNearPlane(), nullptr);
    EXPECT_NE(W().GetFarPlane(), nullptr);
    // Seven toggles the gusts.
    const bool bGusts = W().AreGustsEnabled();
    W().SetWindMode(7);
    EXPECT_NE(W().AreGustsEnabled(), bGusts);
}

// Building the rain attaches the specular property switched off; a separate call turns it on, and
// the reset detaches it. The property is held by a plain pointer, so it is read only before the
// reset.
TEST_F(WeatherEffectTest, TheWetLookIsGivenToTheTerrainAndTakenBackByTheReset)
{
    W().SetSystem(CWeatherEffect::KIND_RAIN);
    NiNode* pkTerrain = Host().m_spTerrain;
    auto* pkSpecular = ::DynamicCast<NiSpecularProperty>(pkTerrain->GetPropertyByType(NiProperty::SPECULAR));
    ASSERT_NE(pkSpecular, nullptr);
    EXPECT_FALSE(pkSpecular->GetSpecular());
    auto* pkMaterial = ::DynamicCast<NiMaterialProperty>(pkTerrain->GetPropertyByType(NiProperty::MATERIAL));
    EXPECT_EQ(pkMaterial->GetSpecularColor().b, 0.25f);
    EXPECT_EQ(pkMaterial->GetShineness(), 4.0f);
    W().SetTerrainSpecular();
    EXPECT_TRUE(pkSpecular->GetSpecular());
    W().Reset();
    EXPECT_EQ(pkTerrain->GetPropertyByType(NiProperty::SPECULAR), nullptr);
    EXPECT_EQ(W().GetSystemKind(), CWeatherEffect::KIND_NONE);
    EXPECT_EQ(Host().LogOf("model released").size(), 1u) << "the raindrop goes back to the cache";
    EXPECT_EQ(m_spParent->GetChildCount(), 0u);
    EXPECT_EQ(m_spPlanes->GetChildCount(), 0u);
}

// A gust's size grows with the slope above 15. At slope 3 the factor is (3 - 15) / 20, which makes
// about 800 x -12 / 20 = -480 particles, and that must count as none.
TEST_F(WeatherEffectTest, GustsBurstNoParticlesWhileTheSlopeIsBelowFifteen)
{
    W().SetSystem(CWeatherEffect::KIND_RAIN);
    ASSERT_TRUE(W().AreGustsEnabled());
    W().SetWindMode(6);   // wind off: slope 0, and 3 after the next step
    NiPSysData* pkData = W().GetParticleSystem()->GetPSysData();
    W().Update(0.1f);
    ASSERT_LT(W().GetWindSlope(), 15);
    // A negative burst read as a count would fill the system at once.
    EXPECT_LT(pkData->GetActiveVertexCount() + pkData->GetNumAddedParticles(), 400u);
    // At slope 32 or more (35 after one step) a gust adds at least
    // (1600 - active) / 2 x 17 / 20 particles at once, about 680.
    W().SetWindState(0, 35, 0, 35);
    W().SetGusts(true);
    W().Update(10.0f);
    // A step moves the slope by at most 3, so from 35 it cannot fall below 32, where the factor is
    // 17 / 20.
    EXPECT_GE(W().GetWindSlope(), 32);
    // The bound of 500 lies between the 400 allowed without a burst and the 680 or so that a gust
    // adds, so ordinary emission cannot pass for one.
    EXPECT_GT(pkData->GetActiveVertexCount() + pkData->GetNumAddedParticles(), 500u);
}
