// The weather's wind planes and the lightning sequence.
#include <gtest/gtest.h>

#include "Src/Game/Presentation/WeatherEffect.h"
#include "engine/scene/NiAlphaProperty.h"
#include "engine/scene/NiBillboardNode.h"
#include "engine/scene/NiTextureTransform.h"
#include "engine/scene/NiTexturingProperty.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/NiZBufferProperty.h"
#include "tests/Game/App/FakeWeatherHost.h"

namespace
{
using WeatherPlanesTest = WeatherTestBase;

// Follows the quad to its texturing property, base map and texture transform, and gives null when
// the quad or one of these is missing. The result is the quad's own transform, not a copy, so a
// caller can hold it and see later changes, but only while that quad exists.
TextureTransform* WeatherQuadTransform(NiTriShape* pkQuad)
{
    auto* pkTexturing =
        pkQuad ? ::DynamicCast<NiTexturingProperty>(pkQuad->GetPropertyByType(NiProperty::TEXTURING)) : nullptr;
    return pkTexturing && pkTexturing->GetBaseMap() ? pkTexturing->GetBaseMap()->GetTextureTransform() : nullptr;
}

// A rain weather whose next StartLightning runs a sequence.
void WeatherArmLightning(CWeatherEffect& w, FakeWeatherHost& host)
{
    // The first StartLightning after the rain is set is spent on scheduling, so it is made here
    // and the caller's own call runs the sequence. The map time stays at 5, from which the flash
    // times are counted, and the log is emptied so that it holds the caller's entries alone.
    w.SetSystem(CWeatherEffect::KIND_RAIN);
    host.m_fMapTime = 5.0f;
    w.StartLightning();
    host.m_Log.clear();
}
} // namespace

TEST_F(WeatherPlanesTest, EachModeLoadsItsTexturesAndBuildsAPlaneForEach)
{
    struct TCase
    {
        int iMode;
        const char* pszNear;
        const char* pszFar;
        uint16_t usFlags;
    };
    // Mode 3 names one texture for both planes and still expects two log entries, as each plane
    // asks for its own.
    const TCase aCases[] = {
        {1, "Data/Textures/Weather/snow_wind_3.tga", "Data/Textures/Weather/snow_wind_4.tga", 0x0061},
        {2, "Data/Textures/Weather/snow_wind_3l.tga", "Data/Textures/Weather/snow_wind_4l.tga", 0x0061},
        {3, "Data/Textures/Weather/snow_wind_6.tga", "Data/Textures/Weather/snow_wind_6.tga", 0x00ED},
        {5, "Data/Textures/Weather/rain_wind_1.tga", "Data/Textures/Weather/rain_wind_2.tga", 0x00ED},
    };
    W().SetSystem(CWeatherEffect::KIND_SNOW);
    for (const TCase& c : aCases) {
        // Emptied for each mode, since the texture list below is compared whole and in order, near
        // before far.
        Host().m_Log.clear();
        W().SetWindMode(c.iMode);
        EXPECT_EQ(Host().LogOf("texture"),
                  (std::vector<std::string>{std::string("texture ") + c.pszNear, std::string("texture ") + c.pszFar}))
            << c.iMode;
        ASSERT_NE(W().GetNearPlane(), nullptr) << c.iMode;
        ASSERT_NE(W().GetFarPlane(), nullptr) << c.iMode;
        EXPECT_STREQ(W().GetNearPlane()->GetName(), "nearplane");
        EXPECT_STREQ(W().GetFarPlane()->GetName(), "farplane");
        EXPECT_EQ(W().GetNearPlane()->GetMode(), NiBillboardNode::RIGID_FACE_CAMERA);
        NiTriShape* pkQuad = W().GetPlaneQuad(0);
        ASSERT_NE(pkQuad, nullptr);
        auto* pkAlpha = ::DynamicCast<NiAlphaProperty>(pkQuad->GetPropertyByType(NiProperty::ALPHA));
        ASSERT_NE(pkAlpha, nullptr);
        EXPECT_EQ(pkAlpha->GetFlags(), c.usFlags) << c.iMode;
        auto* pkDepth = ::DynamicCast<NiZBufferProperty>(pkQuad->GetPropertyByType(NiProperty::ZBUFFER));
        // With neither depth test nor depth write, the scene cannot hide the plane, and the plane
        // leaves no depth behind to hide what is drawn later.
        EXPECT_FALSE(pkDepth->GetZBufferTest());
        EXPECT_FALSE(pkDepth->GetZBufferWrite());
    }
    // A texture that cannot be loaded leaves its plane out; mode 0 and
    // values past 8 only take the planes away.
    Host().m_Missing = {"Data/Textures/Weather/rain_wind_2.tga"};
    // Mode 5 is already set by the last case, so this also shows that setting the same mode again
    // rebuilds the planes.
    W().SetWindMode(5);
    EXPECT_NE(W().GetNearPlane(), nullptr);
    EXPECT_EQ(W().GetFarPlane(), nullptr);
    for (int iMode : {0, 9}) {
        W().SetWindMode(iMode);
        EXPECT_EQ(W().GetNearPlane(), nullptr) << iMode;
        EXPECT_EQ(W().GetPlaneRoot()->GetChildCount(), 0u) << iMode;
    }
}

TEST_F(WeatherPlanesTest, TheQuadCoversTheFrustumTwentyUnitsPastTheNearPlane)
{
    W().SetSystem(CWeatherEffect::KIND_SNOW);
    W().SetWindMode(1);
    NiTriShape* pkQuad = W().GetPlaneQuad(0);
    ASSERT_NE(pkQuad, nullptr);
    // Near 10, left -0.5, top 0.375: W = 30 x 0.5, H = 30 x 0.375.
    const Point3* pkVertices = pkQuad->GetModelData()->GetVertices();
    // Corners 0 and 3 are opposite, so the quad is centred on its node. It is sized for a distance
    // of 30 but stands at 11, where the view reaches only 5.5 to the side, so it extends well past
    // the edges of the picture.
    EXPECT_EQ(pkVertices[0], Point3(-15.0f, -11.25f, 0.0f));
    EXPECT_EQ(pkVertices[3], Point3(15.0f, 11.25f, 0.0f));
    EXPECT_EQ(pkQuad->GetModelData()->GetTextures()[1], Point2(0.0f, 1.0f));
    // The near plane sits 11 ahead of the camera, the far one 12.
    EXPECT_EQ(W().GetNearPlane()->GetTranslate(), Point3(0.0f, 11.0f, 1000.0f));
    EXPECT_EQ(W().GetFarPlane()->GetTranslate(), Point3(0.0f, 12.0f, 1000.0f));
}

TEST_F(WeatherPlanesTest, TheGalaxyModeBuildsOnlyTheNearPlane)
{
    W().SetSystem(CWeatherEffect::KIND_SNOW);
    // The snow system stays while the mode changes: planes depend on the mode, not on the kind of
    // particles.
    W().SetWindMode(8);
    ASSERT_NE(W().GetNearPlane(), nullptr);
    EXPECT_EQ(W().GetFarPlane(), nullptr);
    NiTriShape* pkQuad = W().GetPlaneQuad(0);
    EXPECT_EQ(pkQuad->GetModelData()->GetTextures()[0], Point2(-0.5f, -0.5f));
    const ColorA kColor = pkQuad->GetModelData()->GetColors()[2];
    EXPECT_EQ(kColor.r, 0.0f);
    EXPECT_EQ(kColor.a, 0.5f);
    // The far plane's operations find nothing.
    W().SetPolarAlpha(0.2f, 1);
    W().ScrollPlanes(3.0f);
    EXPECT_EQ(W().GetPlaneQuad(1), nullptr);
    // The alpha of 0.2 was meant for plane 1, which does not exist here; it must not land on plane
    // 0.
    EXPECT_EQ(pkQuad->GetModelData()->GetColors()[0].a, 0.5f);
    // The clouds turn at the rotation speed (5 degrees a second).
    W().Update(2.0f);
    // Update takes a point in time and not a step: the angle is 4 x 5 = 20 degrees, where adding
    // up 2 and 4 would give 30.
    W().Update(4.0f);
    EXPECT_NEAR(WeatherQuadTransform(pkQuad)->GetRotate(), 4.0 * 5.0 * 3.14159265358979 / 180.0, 1e-5);
}

TEST_F(WeatherPlanesTest, PolarColourHasOnlyAnUpperBoundAndAlphaIsClamped)
{
    W().SetSystem(CWeatherEffect::KIND_SNOW);
    W().SetWindMode(1);
    // The alpha is set first so that the colour call after it has something to overwrite by
    // mistake.
    W().SetPolarAlpha(0.25f, 0);
    W().SetPolarColor(2.0f, -1.0f, 0.5f);
    // The colour is held per vertex, so all four corners have to carry it.
    for (int i = 0; i < 4; i++) {
        const ColorA k = W().GetPlaneQuad(0)->GetModelData()->GetColors()[i];
        EXPECT_EQ(k.r, 1.0f);
        EXPECT_EQ(k.g, -1.0f);
        EXPECT_EQ(k.b, 0.5f);
        EXPECT_EQ(k.a, 0.25f) << "the alpha is kept";
    }
    // The second argument picks the plane, 0 near and 1 far. Unlike the colour, alpha is bounded
    // at both ends: 3 becomes 1 and -3 becomes 0.
    W().SetPolarAlpha(3.0f, 1);
    EXPECT_EQ(W().GetPlaneQuad(1)->GetModelData()->GetColors()[0].a, 1.0f);
    W().SetPolarAlpha(-3.0f, 0);
    EXPECT_EQ(W().GetPlaneQuad(0)->GetModelData()->GetColors()[0].a, 0.0f);
}

TEST_F(WeatherPlanesTest, TheNearTextureScaleFollowsTheCameraHeightOutsideTheRainMode)
{
    struct TCase
    {
        int iMode;
        float fHeight;
        float fScale;
    };
    // In mode 1 the scale stays within 0.1 and 1: heights 50 and 100 both give 0.1, and 9000 gives
    // 1. Mode 5 gives 0.05 at either height.
    const TCase aCases[] = {{1, 50.0f, 0.1f}, {1, 100.0f, 0.1f}, {1, 2550.0f, 0.5f}, {1, 9000.0f, 1.0f},
                            {5, 50.0f, 0.05f}, {5, 9000.0f, 0.05f}};
    W().SetSystem(CWeatherEffect::KIND_SNOW);
    for (const TCase& c : aCases) {
        W().SetWindMode(c.iMode);
        Host().PlaceCamera(Point3(0.0f, 0.0f, c.fHeight), Point3(0.0f, 1.0f, 0.0f), Point3(0.0f, 0.0f, 1.0f));
        // The scale is worked out while scrolling, so the camera has to be placed before this
        // call. The transform is fetched after it, and anew for each case, because setting the
        // mode builds new quads.
        W().ScrollPlanes(1.0f);
        TextureTransform* pkNear = WeatherQuadTransform(W().GetPlaneQuad(0));
        ASSERT_NE(pkNear, nullptr);
        EXPECT_FLOAT_EQ(pkNear->GetScale().x, c.fScale) << c.iMode << " at " << c.fHeight;
        EXPECT_FLOAT_EQ(pkNear->GetScale().y, c.fScale) << c.iMode << " at " << c.fHeight;
    }
}

TEST_F(WeatherPlanesTest, PolarScaleCommandsRaiseTheDenominatorEachTime)
{
    W().SetSystem(CWeatherEffect::KIND_SNOW);
    W().SetWindMode(8);
    Host().m_fMapTime = 1.0f;
    // The denominator goes from 1 to 2 with this command, and the scale asked for is divided by
    // it.
    W().SetPolarScale(3.0f);
    EXPECT_EQ(W().GetPolarScaleDenominator(), 2.0f);
    TextureTransform* pkNear = WeatherQuadTransform(W().GetPlaneQuad(0));
    EXPECT_FLOAT_EQ(pkNear->GetScale().x, 1.5f) << "1 / 2 x 3";
    Host().m_fMapTime = 2.0f;
    // A rotation command raises the denominator as well. The 3 asked for earlier is still in
    // force, so the texture shrinks from 1.5 to 1 though no new scale was given.
    W().SetPolarRotateSpeed(10.0f);
    EXPECT_EQ(W().GetPolarScaleDenominator(), 3.0f);
    EXPECT_FLOAT_EQ(pkNear->GetScale().x, 1.0f) << "1 / 3 x 3";
    EXPECT_FLOAT_EQ(pkNear->GetTranslate().x, 1.0f / 360.0f);
}

TEST_F(WeatherPlanesTest, ALightRainNeverStartsLightning)
{
    W().SetSystem(CWeatherEffect::KIND_RAIN);
    W().SetPreset(2);
    Host().m_Log.clear();
    // Covers 100 s of map time in half-second steps, far more than the 14 s that the next test
    // shows as the longest wait between flashes.
    for (int i = 1; i <= 200; i++) {
        Host().m_fMapTime = static_cast<float>(i) * 0.5f;
        W().Update(Host().m_fMapTime);
        W().StartLightning();
    }
    EXPECT_TRUE(Host().LogOf("post").empty());
    EXPECT_EQ(W().GetFlashesLeft(), 0);
}

TEST_F(WeatherPlanesTest, AfterAHardRainPresetTheFirstDueCallOnlySchedulesTheNext)
{
    W().SetSystem(CWeatherEffect::KIND_RAIN);
    W().SetPreset(3);
    Host().m_Log.clear();
    Host().m_fMapTime = 20.0f;
    // All draws come from this script, so the top value gives the longest wait and 0, further
    // down, the shortest.
    Host().m_Random.m_Values = {0xFFFFFFFFu};
    W().StartLightning();
    EXPECT_TRUE(Host().LogOf("post").empty());
    EXPECT_EQ(W().GetFlashesLeft(), 0);
    EXPECT_EQ(W().GetNextLightningTime(), 34.0f) << "20 + 14 at the generator's top";
    Host().m_Random.m_Values = {0u};
    Host().m_fMapTime = 21.0f;
    // The call at 21 comes before the 34 just scheduled and still runs a sequence: StartLightning
    // does not wait for that time. It also sets a new one.
    W().StartLightning();
    EXPECT_EQ(W().GetNextLightningTime(), 22.0f) << "21 + 1 at the bottom";
    // A draw of 0 gives the lowest intensity, 0.4, which is below one half, so the weak flash's
    // pass is posted and not the strong one's.
    EXPECT_EQ(Host().LogOf("post"), (std::vector<std::string>{"post PostLightning2 Lightning"}));
}

TEST_F(WeatherPlanesTest, ASequenceHasTwelveToTwentyTwoStepsEndingBrightest)
{
    struct TCase
    {
        uint32_t uDraw;
        int iSteps;
    };
    // Draw mod 11 + 12.
    const TCase aCases[] = {{0u, 12}, {10u, 22}, {21u, 22}, {2147483647u, 13}};
    for (const TCase& c : aCases) {
        // The case before leaves its sequence unfinished, so the weather is armed afresh for each
        // one.
        WeatherArmLightning(W(), Host());
        Host().m_Random.m_Values = {c.uDraw};
        W().StartLightning();
        ASSERT_EQ(W().GetFlashesLeft(), c.iSteps) << c.uDraw;
        // Flash n is the first, flash 1 the last; each 0.04 to 0.06 s after
        // the one before.
        float fBefore = 5.0f;
        // Flashes are indexed by how many are left, so time runs forward as k goes down. The
        // limits below allow 0.0001 s for rounding in the float times.
        for (int k = c.iSteps; k >= 1; k--) {
            const float fGap = W().GetFlashTime(k) - fBefore;
            EXPECT_GE(fGap, 0.0399f) << k;
            EXPECT_LE(fGap, 0.0601f) << k;
            fBefore = W().GetFlashTime(k);
        }
        // Listed from the last flash backwards. In time order the final five run 0, 0.1, 0.2, 0.4,
        // 1.
        const float afValues[5] = {1.0f, 0.4f, 0.2f, 0.1f, 0.0f};
        for (int k = 1; k <= 5; k++)
            EXPECT_EQ(W().GetScheduledFlashValue(k), afValues[k - 1]) << k;
    }
}

TEST_F(WeatherPlanesTest, AnIntensityOfExactlyOneHalfIsStrongAndOverdueStepsRunInOneCall)
{
    WeatherArmLightning(W(), Host());
    W().SetWindMode(5);
    // 2147483647 / 4294967295 of 0.4 .. 0.6 rounds to 0.5 exactly; the
    // count is 2147483647 mod 11 + 12 = 13.
    Host().m_Random.m_Values = {2147483647u};
    W().StartLightning();
    // 0.4 + 0.2 x 0.5 = 0.5, so the next line tests the boundary: one half itself counts as
    // strong.
    EXPECT_EQ(W().GetFlashIntensity(), 0.5f);
    EXPECT_TRUE(W().IsStrongFlash());
    EXPECT_EQ(Host().LogOf("post"), (std::vector<std::string>{"post PostLightning Lightning"}));
    EXPECT_EQ(Host().LogOf("sound"), (std::vector<std::string>{"sound data/sounds/effects/lightning/"}));
    EXPECT_TRUE(W().GetNearPlane()->GetAppCulled()) << "a strong flash hides the planes";
    ASSERT_EQ(W().GetFlashesLeft(), 13);

    // One step: the sun jumps and the map hears the values.
    const int iSunSets = Host().m_iSunSets;
    // Just past the time of the first flash, number 13. The next is at least 0.04 s later, so
    // exactly one step runs.
    W().UpdateLightning(W().GetFlashTime(13) + 0.001f);
    EXPECT_EQ(W().GetFlashesLeft(), 12);
    EXPECT_GE(W().GetFlashIntensity(), 0.5f) << "a strong flash stays at 0.5 or more";
    EXPECT_EQ(Host().m_iSunSets, iSunSets + 1);
    EXPECT_EQ(Host().m_fLightning, W().GetFlashIntensity());

    // Long overdue: every step in this one call, then the end.
    Host().m_Log.clear();
    // The log is emptied before this so that the removal of the pass is seen to come from this
    // call.
    W().UpdateLightning(100.0f);
    EXPECT_EQ(W().GetFlashesLeft(), 0);
    EXPECT_EQ(W().GetFlashIntensity(), 0.0f);
    EXPECT_EQ(Host().m_fLightning, 0.0f);
    // The intensity returns to 0 at the end, but the phase keeps what the final step gave it.
    EXPECT_EQ(Host().m_fLightningPhase, 1.0f) << "the value of the last flash";
    EXPECT_EQ(Host().LogOf("remove"), (std::vector<std::string>{"remove Lightning"}));
    // The end undoes what the strong flash did at its start: the planes are shown again and the
    // sun returns to where it stood before.
    EXPECT_FALSE(W().GetNearPlane()->GetAppCulled());
    EXPECT_EQ(Host().m_fSunAltitude, 45.0f) << "the saved sun comes back";
    EXPECT_EQ(Host().m_fSunAzimuth, 30.0f);
}

TEST_F(WeatherPlanesTest, WithoutAMapTheLightningLeavesTheMapValuesAlone)
{
    WeatherArmLightning(W(), Host());
    Host().m_Random.m_Values = {0u};
    W().StartLightning();
    // The map goes away in mid-sequence. The steps still have to run out, or the weather would
    // stay in its lightning state.
    Host().m_bMap = false;
    W().UpdateLightning(100.0f);
    EXPECT_EQ(W().GetFlashesLeft(), 0);
    // These counts also cover the start, made while there was a map: starting a sequence sets
    // neither the map's lightning values nor the sun.
    EXPECT_EQ(Host().m_iLightningCalls, 0);
    EXPECT_EQ(Host().m_iSunSets, 0);
}

TEST_F(WeatherPlanesTest, DeletingTheWeatherRemovesTheLightningPass)
{
    WeatherArmLightning(W(), Host());
    Host().m_Random.m_Values = {2147483647u};
    W().StartLightning();
    // Leaves only what the destructor logs. The sequence is still running at this point, so its
    // pass has not been removed yet.
    Host().m_Log.clear();
    delete m_pWeather;
    // Cleared so that the fixture is not left with a pointer to the deleted weather.
    m_pWeather = nullptr;
    EXPECT_EQ(Host().LogOf("remove"), (std::vector<std::string>{"remove Lightning"}));
    // The destructor must also take the weather's nodes out of the parent, which outlives it.
    EXPECT_EQ(m_spParent->GetChildCount(), 0u);
}
