// The weather's snow and rain systems: their scene objects, the field that
// follows the camera, and fall time, rate, sizes and snow scaling.
#include <gtest/gtest.h>

#include "Src/Game/Presentation/NiSnowSystem.h"
#include "Src/Game/Presentation/WeatherEffect.h"
#include "engine/scene/animation/NiAnimationKey.h"
#include "engine/scene/animation/NiFloatInterpolator.h"
#include "engine/scene/particle/NiMeshParticleSystem.h"
#include "engine/scene/particle/NiPSysBoxEmitter.h"
#include "engine/scene/particle/NiPSysEmitterCtlr.h"
#include "engine/scene/particle/NiPSysGravityModifier.h"
#include "engine/scene/particle/NiPSysMeshUpdateModifier.h"
#include "engine/scene/particle/NiParticleInfo.h"
#include "tests/Game/App/FakeWeatherHost.h"

namespace
{
using WeatherParticlesTest = WeatherTestBase;

// Reads the birth rate the emitter controller is really using: the value of the first key in the
// interpolator's first track. An interpolator of another type, or one with no keys, gives -1,
// which no expected rate here equals, so the test fails on the comparison instead of reading a key
// that is not there. A system must have been set first, since the controller is used unchecked.
float WeatherBirthRateOf(CWeatherEffect& w)
{
    auto* pkRate = ::DynamicCast<NiFloatInterpolator>(w.GetEmitterController()->GetBirthRateInterpolator());
    if (!pkRate || pkRate->GetKeyCount(0) == 0)
        return -1.0f;
    return static_cast<FloatKey*>(GetKeyAt(pkRate->GetKeys(0), 0, pkRate->GetKeySize(0)))->m_fValue;
}
} // namespace

TEST_F(WeatherParticlesTest, SnowIsEightThousandDistanceScaledFlakesWithTheirModifiers)
{
    W().SetSystem(CWeatherEffect::KIND_SNOW);
    auto* pkSystem = ::DynamicCast<NiSnowSystem>(W().GetParticleSystem());
    ASSERT_NE(pkSystem, nullptr);
    EXPECT_STREQ(pkSystem->GetName(), "w_particle");
    EXPECT_NE(::DynamicCast<NiSnowData>(pkSystem->GetPSysData()), nullptr);
    EXPECT_EQ(pkSystem->GetPSysData()->GetVertexCount(), 8000u);
    EXPECT_EQ(pkSystem->GetRenderClass(), 24);
    EXPECT_TRUE(pkSystem->GetDistanceScaling());
    EXPECT_EQ(pkSystem->GetNearScale(), 0.01f);
    EXPECT_EQ(pkSystem->GetFarDistance(), 5000.0f);
    EXPECT_STREQ(W().GetSystemRoot()->GetName(), "w_root");
    EXPECT_NE(W().GetSystemRoot()->GetObjectByName("w_emitter"), nullptr);
    // Comparing the whole list also fails if the shader is asked for twice.
    EXPECT_EQ(Host().LogOf("shader"), (std::vector<std::string>{"shader Snow"}));
    for (const char* pszName : {"NiPSysBoxEmitter:0", "NiPSysAgeDeath:2", "NiPSysPositionModifier:4",
                                "NiPSysBoundUpdateModifier:5"})
        EXPECT_NE(pkSystem->GetModifierByName(pszName), nullptr) << pszName;
    ASSERT_NE(W().GetGravityModifier(), nullptr);
    EXPECT_TRUE(W().GetGravityModifier()->GetActive()) << "the snow switches the wind on";
    const NiPSysBoxEmitter* pkEmitter = W().GetBoxEmitter();
    EXPECT_EQ(pkEmitter->GetWidth(), 15000.0f);
    EXPECT_EQ(pkEmitter->GetDepth(), 200.0f);
    EXPECT_EQ(pkEmitter->GetParameters().m_fInitialRadius, 14.0f);
    EXPECT_EQ(W().GetFallTime(), 10.0f);
    EXPECT_EQ(WeatherBirthRateOf(W()), 800.0f) << "rate 1 x 8000 particles / 10 s";
    // The normals carry a draw in [0, 1]: the scripted generator's 0.
    EXPECT_EQ(pkSystem->GetPSysData()->GetNormals()[7].x, 0.0f);
}

TEST_F(WeatherParticlesTest, RainIsSixteenHundredRaindropMeshesWithItsSound)
{
    W().SetSystem(CWeatherEffect::KIND_RAIN);
    // The cast tells the two kinds apart: snow is an NiSnowSystem, rain an NiMeshParticleSystem
    // that draws a mesh for a drop.
    auto* pkSystem = ::DynamicCast<NiMeshParticleSystem>(W().GetParticleSystem());
    ASSERT_NE(pkSystem, nullptr);
    EXPECT_EQ(pkSystem->GetPSysData()->GetVertexCount(), 1600u);
    auto* pkMeshes = ::DynamicCast<NiPSysMeshUpdateModifier>(
        pkSystem->FindModifier(&NiPSysMeshUpdateModifier::ms_Type));
    ASSERT_NE(pkMeshes, nullptr);
    ASSERT_NE(Host().m_spModel, nullptr);
    EXPECT_EQ(pkMeshes->GetMeshAt(0), Host().m_spModel->GetAt(0)) << "the model's first child is the drop";
    // The render class sits on the geometry inside the drop, two levels below the loaded model,
    // and not on the particle system as it does for snow.
    auto* pkDropMesh = ::DynamicCast<NiGeometry>(::DynamicCast<NiNode>(Host().m_spModel->GetAt(0))->GetAt(0));
    EXPECT_EQ(pkDropMesh->GetRenderClass(), 24);
    EXPECT_EQ(Host().LogOf("shader"), (std::vector<std::string>{"shader Rain"}));
    EXPECT_EQ(Host().LogOf("sound"), (std::vector<std::string>{"sound data/sounds/effects/Rain/"}));
    EXPECT_EQ(W().GetBoxEmitter()->GetWidth(), 10000.0f);
    EXPECT_EQ(W().GetBoxEmitter()->GetParameters().m_fInitialRadius, 9.0f);
    // Rain has no gravity modifier for the wind to push. Its slant comes from moving and turning
    // the emitter, as the last test of this group shows.
    EXPECT_EQ(W().GetGravityModifier(), nullptr);
    EXPECT_TRUE(W().AreGustsEnabled());
    EXPECT_TRUE(W().IsWindEnabled());
    EXPECT_EQ(W().GetWindMode(), 5);
}

TEST_F(WeatherParticlesTest, RainWithoutItsModelHasNoMesh)
{
    // The model has to be gone before SetSystem runs, because that call is the one that fetches
    // it.
    Host().m_bRaindrop = false;
    W().SetSystem(CWeatherEffect::KIND_RAIN);
    auto* pkMeshes = ::DynamicCast<NiPSysMeshUpdateModifier>(
        W().GetParticleSystem()->FindModifier(&NiPSysMeshUpdateModifier::ms_Type));
    ASSERT_NE(pkMeshes, nullptr);
    // Either an empty mesh list or an empty first slot will do. The count is tested first so that
    // slot 0 is not read from an empty list.
    EXPECT_EQ(pkMeshes->GetMeshCount() == 0 || pkMeshes->GetMeshAt(0) == nullptr, true);
    // No expectation follows: the step passes if an update with no mesh to draw simply runs
    // through.
    W().Update(0.5f);
}

TEST_F(WeatherParticlesTest, AStillCameraLeavesTheFieldUnlessForced)
{
    // Camera at (1000, 2000, 3000) looking along +y, near 10: the centre is
    // 11 ahead and a quarter of the 15000 box further, at height 5700.
    Host().PlaceCamera(Point3(1000.0f, 2000.0f, 3000.0f), Point3(0.0f, 1.0f, 0.0f), Point3(0.0f, 0.0f, 1.0f));
    W().SetSystem(CWeatherEffect::KIND_SNOW);
    // SetSystem has already placed the field from the camera put there before it. The height is
    // 5700 although the camera is at 3000, so the camera's z plays no part here.
    EXPECT_EQ(W().GetSystemRoot()->GetTranslate(), Point3(1000.0f, 2000.0f + 11.0f + 3750.0f, 5700.0f));
    // Puts the root where no camera in this test would, so that staying and being recomputed give
    // different answers.
    W().GetSystemRoot()->SetTranslate(Point3(1.0f, 2.0f, 3.0f));
    W().FollowCamera(Host().m_spCamera, false);
    EXPECT_EQ(W().GetSystemRoot()->GetTranslate(), Point3(1.0f, 2.0f, 3.0f));
    W().FollowCamera(Host().m_spCamera, true);
    EXPECT_EQ(W().GetSystemRoot()->GetTranslate(), Point3(1000.0f, 5761.0f, 5700.0f));
}

// A particle on or past an edge of the new box goes to old centre + new centre - position, in x
// and y together, even if it is out along one axis alone; z is kept. It thus lies as far from the
// new centre as it did from the old one, on the opposite side. A particle that was already outside
// the old box therefore stays outside the new one.
TEST_F(WeatherParticlesTest, ParticlesOnOrOutsideTheNewBoxAreMirroredThroughTheTwoCentres)
{
    Host().PlaceCamera(Point3(0.0f, 0.0f, 1000.0f), Point3(0.0f, 1.0f, 0.0f), Point3(0.0f, 0.0f, 1.0f));
    W().SetSystem(CWeatherEffect::KIND_SNOW);
    W().SetWindMode(6);   // no wind, so that nothing else moves the field
    NiPSysData* pkData = W().GetParticleSystem()->GetPSysData();
    pkData->SetActiveVertexCount(4);
    Point3* p = pkData->GetVertices();
    // Old centre (0, 3761); the camera moves 100 along x: new centre
    // (100, 3761), box edges at x = 100 +- 7500.
    p[0] = Point3(7600.0f, 3761.0f, 10.0f);   // exactly on the edge
    // Half a unit short of the edge at 7600, so it must not move; with the point before it, this
    // pins the edge itself as outside.
    p[1] = Point3(7599.5f, 3761.0f, 10.0f);   // just inside
    p[2] = Point3(-8000.0f, 100.0f, 20.0f);   // outside
    p[3] = Point3(100.0f, -3739.0f, 30.0f);   // on the lower y edge
    Host().PlaceCamera(Point3(100.0f, 0.0f, 1000.0f), Point3(0.0f, 1.0f, 0.0f), Point3(0.0f, 0.0f, 1.0f));
    W().FollowCamera(Host().m_spCamera, false);
    // 0 + 100 - 7600 = -7500, which is 7600 from the new centre at 100, just as 7600 was from the
    // old centre at 0. In y both centres are 3761, so the point keeps its y.
    EXPECT_EQ(p[0], Point3(0.0f + 100.0f - 7600.0f, 3761.0f, 10.0f));
    EXPECT_EQ(p[1], Point3(7599.5f, 3761.0f, 10.0f));
    // x = 0 + 100 + 8000 = 8100 and y = 3761 + 3761 - 100 = 7422.
    EXPECT_EQ(p[2], Point3(8100.0f, 7422.0f, 20.0f));
    // Out along y alone, yet x is mirrored too: 0 + 100 - 100 = 0. In y, 7522 + 3739 = 11261, the
    // upper edge of the box.
    EXPECT_EQ(p[3], Point3(0.0f, 11261.0f, 30.0f));
    EXPECT_EQ(W().GetLastCameraPosition(), Point3(100.0f, 0.0f, 1000.0f));
}

TEST_F(WeatherParticlesTest, FallTimeRateSizeAndEmitterSizeReachTheEmitterAndController)
{
    W().SetSystem(CWeatherEffect::KIND_SNOW);
    // Speed and birth rate are both divided by the fall time, so the lower bound also keeps a 0
    // from reaching those divisions.
    W().SetFallTime(0.0f);
    EXPECT_EQ(W().GetFallTime(), 0.2f) << "below 0.2 becomes 0.2";
    // The speed is 5800 units over the fall time: 5800 / 0.2 = 29000. The life span below uses
    // 5700 units instead, the height of the field, and comes to about 0.197 s.
    EXPECT_FLOAT_EQ(W().GetFallSpeed(), 29000.0f);
    EXPECT_FLOAT_EQ(W().GetBoxEmitter()->GetParameters().m_fSpeed, 29000.0f);
    EXPECT_NEAR(W().GetBoxEmitter()->GetParameters().m_fLifeSpan, 5700.0 / 29000.0, 1e-6);
    // 8000 particles / 0.2 s.
    EXPECT_FLOAT_EQ(WeatherBirthRateOf(W()), 40000.0f);

    W().SetFallTime(10.0f);
    W().SetGenerationRate(1.5f, true);
    // Rates above 1 are cut to 1, so the key goes back to 8000 / 10 = 800.
    EXPECT_EQ(W().GetGenerationRate(), 1.0f);
    EXPECT_EQ(WeatherBirthRateOf(W()), 800.0f);
    W().SetGenerationRate(0.0f, true);
    EXPECT_FALSE(W().GetEmitterController()->GetActive()) << "0 switches the emitter off";
    EXPECT_EQ(WeatherBirthRateOf(W()), 800.0f) << "and leaves the key";
    // With false as second argument the rate is applied, giving 0.5 x 8000 / 10 = 400 and
    // switching the emitter on again, but the stored rate is still the 0 of the call before.
    W().SetGenerationRate(0.5f, false);
    EXPECT_TRUE(W().GetEmitterController()->GetActive());
    EXPECT_EQ(WeatherBirthRateOf(W()), 400.0f);
    EXPECT_EQ(W().GetGenerationRate(), 0.0f) << "not stored";

    W().SetEmitterSize(3000u);
    EXPECT_EQ(W().GetBoxEmitter()->GetWidth(), 3000.0f);
    EXPECT_EQ(W().GetBoxEmitter()->GetHeight(), 3000.0f);
    W().SetParticleSize(6.5f);
    EXPECT_EQ(W().GetBoxEmitter()->GetParameters().m_fInitialRadius, 6.5f);
}

TEST_F(WeatherParticlesTest, SnowScaleActsOnSnowOnly)
{
    W().SetSystem(CWeatherEffect::KIND_RAIN);
    NiParticleSystem* pkRain = W().GetParticleSystem();
    // Rain starts with distance scaling off, so a call that wrongly reached it would show as a
    // change.
    ASSERT_FALSE(pkRain->GetDistanceScaling());
    W().SetSnowScale(true, 0.3f, 100.0f);
    EXPECT_FALSE(pkRain->GetDistanceScaling());
    W().SetSystem(CWeatherEffect::KIND_SNOW);
    // Snow starts with scaling on, so switching it off first proves that the later call with true
    // does something.
    W().SetSnowScale(false, 0.3f, 100.0f);
    EXPECT_FALSE(W().GetParticleSystem()->GetDistanceScaling());
    W().SetSnowScale(true, 0.3f, 100.0f);
    EXPECT_TRUE(W().GetParticleSystem()->GetDistanceScaling());
    EXPECT_EQ(W().GetParticleSystem()->GetNearScale(), 0.3f);
    EXPECT_EQ(W().GetParticleSystem()->GetFarDistance(), 100.0f);
}

// The slant has to agree in three places: where the field stands, which way the emitter points,
// and the velocities of the drops themselves.
TEST_F(WeatherParticlesTest, SlantedRainIsEmittedAgainstTheWindAndAimedWithIt)
{
    Host().PlaceCamera(Point3(0.0f, 0.0f, 1000.0f), Point3(0.0f, 1.0f, 0.0f), Point3(0.0f, 0.0f, 1.0f));
    W().SetSystem(CWeatherEffect::KIND_RAIN);
    // Heading 0 (towards +x), slope 30: the box moves back by 5100 tan 30.
    W().SetWindState(0, 29, 0, 30);
    // The slope starts at 29 with 30 as its goal, and this one step brings it there. The checks
    // below read what the step wrote to the root, emitter and particles.
    W().StepWind(false);
    ASSERT_EQ(W().GetWindSlope(), 30);
    const double dShift = 5100.0 * std::tan(30.0 * 3.14159265358979 / 180.0);
    // 5100 x tan 30 is about 2944, taken off x because the wind blows towards +x. The y below has
    // no share of it: 11 ahead plus a quarter of the 10000 box.
    EXPECT_NEAR(W().GetSystemRoot()->GetTranslate().x, -dShift, 0.05);
    EXPECT_NEAR(W().GetSystemRoot()->GetTranslate().y, 11.0 + 2500.0, 1e-3);
    const NiPSysEmitter::Parameters& k = W().GetBoxEmitter()->GetParameters();
    // Straight down is 180 degrees, so a slope of 30 leaves 150.
    EXPECT_NEAR(k.m_fDeclination, 3.14159265358979 * 150.0 / 180.0, 1e-5);
    // Rain falls 5800 units in 1.8 s, about 3222 a second. Dividing by cos 30 gives about 3721
    // along the slant, which keeps the vertical part at 3222, so slanted drops take no longer to
    // come down.
    EXPECT_NEAR(k.m_fSpeed, (5800.0 / 1.8) / std::cos(30.0 * 3.14159265358979 / 180.0), 0.05);
    // Every drop flies with the emitter's speed along declination 150
    // degrees at the emitter's planar angle a: s (sin d cos a, sin d sin a, cos d).
    const double a = k.m_fPlanarAngle;
    // The last of the 1600 drops, so an update that stopped short of the end would be noticed.
    const ParticleInfo& kInfo = W().GetParticleSystem()->GetPSysData()->GetParticleInfo()[1599];
    EXPECT_NEAR(kInfo.m_kVelocity.x, k.m_fSpeed * 0.5 * std::cos(a), 0.05);
    EXPECT_NEAR(kInfo.m_kVelocity.y, k.m_fSpeed * 0.5 * std::sin(a), 0.05);
    EXPECT_NEAR(kInfo.m_kVelocity.z, -k.m_fSpeed * std::sqrt(3.0) / 2.0, 0.05);
}
