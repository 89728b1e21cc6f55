/*
 * Drives the application object through its clock, its start, video mode changes, device loss and
 * shutdown, against a recording graphics device and scripted time. The fixture makes the
 * application; its test subclass logs the creation steps, message boxes, device events and
 * reported frame rates, which the tests compare with exact lists. Clock tests replace the seconds
 * source, while mode tests read the fixture's tick counter to see how long retries waited. Most
 * tests start from an initialised 800 x 600 window; those that change how the start itself goes
 * set up the application first and call Init themselves. The last test follows effect shaders out
 * of the scene and back across a device reset.
 */
#include "library/shell/CNiApp.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/renderer/NiD3DShaderRegistry.h"
#include "engine/renderer/NiD3DXEffectShader.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/renderer/NiDX9SurfaceBuffer.h"
#include "engine/scene/NiCamera.h"
#include "engine/scene/NiDirectionalLight.h"
#include "engine/scene/NiGeometryData.h"
#include "engine/scene/NiIntegerExtraData.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiRenderedTexture.h"
#include "engine/scene/NiScreenSpaceCamera.h"
#include "engine/scene/NiStringExtraData.h"
#include "engine/scene/NiPixelData.h"
#include "engine/scene/NiTexturePlaceholder.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/NiWireframeProperty.h"
#include "engine/scene/collision/NiPicker.h"
#include "library/foundation/CQTexts.h"
#include "library/shell/CQInput.h"
#include "library/shell/CQUIDesktop.h"
#include "library/shell/CQWinAppWnd.h"
#include "library/shell/CQWinUIDesktopWnd.h"
#include "library/shell/draw/NiCursor.h"
#include "platform/gpu/GpuRecordingDevice.h"
#include "tests/shell/NiAppFixture.h"

namespace
{
// The reading the application gets as its seconds. The source is a plain function pointer with no
// object behind it, so the value has to live at file scope.
float s_fNow = 0.0f;
float ScriptedSeconds()
{
    return s_fNow;
}

// The application clock on scripted seconds.
class NiAppClockTest : public NiAppFixture
{
protected:
    // The clock starts at 1 rather than 0, so a test would notice if the raw reading were used in
    // place of the time elapsed.
    void SetUp() override
    {
        NiAppFixture::SetUp();
        CNiApp::SetSecondsSource(&ScriptedSeconds);
        s_fNow = 1.0f;
    }
    void TearDown() override
    {
        // The seconds source is static and outlives the application, so it is reset here or later
        // tests would go on reading the scripted value.
        CNiApp::SetSecondsSource(nullptr);
        NiAppFixture::TearDown();
    }
};

TEST_F(NiAppClockTest, ShortIntervalsSkipFramesButTimeStillMoves)
{
    TestNiApp& app = MakeApp();
    EXPECT_FALSE(app.UpdateClock());  // the start: nothing has passed yet
    EXPECT_EQ(app.GetTime(), 0.0f);
    s_fNow = 1.0005f;
    EXPECT_FALSE(app.UpdateClock());
    EXPECT_NEAR(app.GetTime(), 0.0005f, 1e-6f);
    // 1.5 ms after the start a frame is due, while 0.5 ms was too soon. The skipped call still
    // moved GetTime, so time is not lost between frames.
    s_fNow = 1.0015f;
    EXPECT_TRUE(app.UpdateClock());
    EXPECT_NEAR(app.GetTime(), 0.0015f, 1e-6f);
    // The next frame is due one interval after the last one taken.
    s_fNow = 1.0020f;
    // Only 0.5 ms since the frame at 1.0015, whereas 1.0030 is 1.5 ms after it.
    EXPECT_FALSE(app.UpdateClock());
    s_fNow = 1.0030f;
    EXPECT_TRUE(app.UpdateClock());
}

TEST_F(NiAppClockTest, StallsAreCappedAndBackwardReadingsStandStill)
{
    TestNiApp& app = MakeApp();
    app.UpdateClock();
    s_fNow = 3.0f;  // a 2 s stall
    EXPECT_TRUE(app.UpdateClock());
    // One update adds at most 0.1 s, however long the stall.
    EXPECT_NEAR(app.GetTime(), 0.1f, 1e-6f);
    s_fNow = 2.5f;  // the clock went back
    EXPECT_FALSE(app.UpdateClock());
    EXPECT_NEAR(app.GetTime(), 0.1f, 1e-6f);
    // 2.55 - 2.5 gives 0.05 s and a total of 0.15. Measured from the earlier 3.0 the time would
    // still stand still.
    s_fNow = 2.55f;  // counted from the backward reading
    EXPECT_TRUE(app.UpdateClock());
    EXPECT_NEAR(app.GetTime(), 0.15f, 1e-5f);
}

// The rate needs a ring of 20 stamps. Until these exist it stays 0, so the loop expects 0 for
// samples 1 to 19 and the twentieth brings the first value.
TEST_F(NiAppClockTest, FrameRateComesFromTheTwentiethFrameOn)
{
    TestNiApp& app = MakeApp();
    app.SetHistogram(200);
    app.MeasureFrameRate();  // the first call only starts the statistics
    for (int i = 1; i <= 19; ++i)
    {
        s_fNow = 1.0f + 0.01f * float(i);
        app.MeasureFrameRate();
        ASSERT_EQ(app.GetFramesPerSecond(), 0) << i;
    }
    s_fNow = 1.20f;
    app.MeasureFrameRate();
    // 19 intervals of 0.01 s between the oldest and the newest stamp.
    EXPECT_EQ(app.GetFramesPerSecond(), 100);
    EXPECT_EQ(app.GetFrameSampleCount(), 20u);
    // The sum covers all 20 samples of 0.01 s, including the interval from the starting call,
    // while the rate uses the 19 intervals between stamps in the ring.
    EXPECT_NEAR(app.GetFrameTimeSum(), 0.2f, 1e-4f);
    EXPECT_NEAR(app.GetShortestFrame(), 0.01f, 1e-4f);
    EXPECT_NEAR(app.GetLongestFrame(), 0.01f, 1e-4f);
    const uint32_t* puHistogram = app.GetHistogram();
    ASSERT_NE(puHistogram, nullptr);
    uint32_t uTotal = 0;
    for (uint32_t i = 0; i < 200; ++i)
        uTotal += puHistogram[i];
    EXPECT_EQ(uTotal, 20u);
    // Float rounding can put an interval of about 0.01 s into either of these neighbouring
    // buckets, so only their sum is fixed.
    EXPECT_EQ(puHistogram[99] + puHistogram[100], 20u);
}

TEST_F(NiAppClockTest, EqualStampsCountButDivideByNothing)
{
    TestNiApp& app = MakeApp();
    app.SetHistogram(10);
    for (int i = 0; i < 30; ++i)
        app.MeasureFrameRate();
    // 30 calls, of which the first only starts the statistics.
    EXPECT_EQ(app.GetFrameSampleCount(), 29u);
    EXPECT_EQ(app.GetFramesPerSecond(), 0);
    EXPECT_EQ(app.GetFrameTimeSum(), 0.0f);
    // The shortest frame still has its large starting value: an interval of zero is counted as a
    // sample but does not enter the minimum, nor a histogram bucket.
    EXPECT_EQ(app.GetShortestFrame(), 100000.0f);
    for (uint32_t i = 0; i < 10; ++i)
        EXPECT_EQ(app.GetHistogram()[i], 0u);
    // Time moves again: the rate follows from the ring as before.
    for (int i = 1; i <= 20; ++i)
    {
        // Twenty new stamps push all the equal ones out of the ring, leaving 19 intervals of 0.02
        // s: 19 / 0.38 = 50.
        s_fNow = 1.0f + 0.02f * float(i);
        app.MeasureFrameRate();
    }
    EXPECT_EQ(app.GetFramesPerSecond(), 50);
}

TEST_F(NiAppClockTest, StepReportsTheRateWhenItChanges)
{
    TestNiApp& app = MakeApp();
    const uint32_t uFrames = app.GetFrameCount();
    // 22 steps: the one at i = 0 starts the statistics and i = 20 supplies the twentieth sample.
    // The step after it finds the same rate and reports nothing.
    for (int i = 0; i <= 21; ++i)
    {
        s_fNow = 1.0f + 0.01f * float(i);
        app.Step();
    }
    EXPECT_EQ(app.GetFrameCount(), uFrames + 22);
    // -1 -> 0 on the first step, 0 -> 100 on the twentieth sample.
    EXPECT_EQ(app.m_Reported, (std::vector<int32_t>{0, 100}));
    app.SetAlwaysReport(true);
    app.Step();
    EXPECT_EQ(app.m_Reported.size(), 3u);
}

TEST(SetCameraFrustum, NearFollowsFarAndAFloor)
{
    struct TCase
    {
        float fNear, fFar, fExpected;
    };
    // The near distance becomes the largest of the requested one, a ten-thousandth of the far one,
    // and 0.1. For 1 and 15000 that is 1.5; for 0.01 and 500 the ratio gives only 0.05, so the
    // floor of 0.1 applies. The other frustum values pass through unchanged.
    const TCase aCases[] = {{100.0f, 15000.0f, 100.0f}, {1.0f, 15000.0f, 1.5f}, {0.01f, 500.0f, 0.1f},
                            {0.05f, 100.0f, 0.1f}};
    for (const TCase& c : aCases)
    {
        RefPtr<NiCamera> spCamera = new NiCamera;
        ViewFrustum kFrustum;
        kFrustum.m_fLeft = -2.0f;
        kFrustum.m_fTop = 3.0f;
        kFrustum.m_fNear = c.fNear;
        kFrustum.m_fFar = c.fFar;
        kFrustum.m_bOrtho = true;
        SetCameraFrustum(kFrustum, spCamera);
        const ViewFrustum& kSet = spCamera->GetViewFrustum();
        EXPECT_FLOAT_EQ(kSet.m_fNear, c.fExpected) << c.fNear << " " << c.fFar;
        EXPECT_EQ(kSet.m_fFar, c.fFar);
        EXPECT_EQ(kSet.m_fLeft, -2.0f);
        EXPECT_EQ(kSet.m_fTop, 3.0f);
        EXPECT_TRUE(kSet.m_bOrtho);
    }
}

using NiAppTest = NiAppFixture;

TEST_F(NiAppTest, MultisampleTypeTakesNoneAndTwoToSixteen)
{
    TestNiApp& app = MakeApp();
    struct TCase
    {
        int32_t iValue, iExpected;
    };
    // Starting from 4 makes a refused value visible, since the old setting must remain. The cases
    // share one application and depend on their order: the final 1 is refused while 16 is set.
    app.SetMultisampleType(4);
    const TCase aCases[] = {{1, 4}, {17, 4}, {-2, 4}, {0, 0}, {2, 2}, {16, 16}, {1, 16}};
    for (const TCase& c : aCases)
    {
        app.SetMultisampleType(c.iValue);
        EXPECT_EQ(app.GetMultisampleType(), c.iExpected) << c.iValue;
    }
}

TEST_F(NiAppTest, ConfigurationChoosesMultisamplingAndVerticalSync)
{
    SetConfigInt("multi_sample", 17);
    SetConfigInt("vsync", 1);
    TestNiApp& first = InitApp();
    // 17 is outside the accepted range, so the setting stays at none instead of being clamped to
    // 16.
    EXPECT_EQ(first.GetMultisampleType(), 0);
    EXPECT_EQ(first.GetVSync(), 1);
    // The first application must be gone before the second is made, and the second reads the
    // changed configuration during its own start.
    DestroyApp();

    SetConfigInt("multi_sample", 2);
    SetConfigInt("vsync", 0);
    TestNiApp& second = InitApp();
    EXPECT_EQ(second.GetMultisampleType(), 2);
    EXPECT_EQ(second.GetVSync(), 0);
    const GpuPresentParams& kParams =
        static_cast<GpuRecordingDevice*>(second.GetRenderer()->GetD3DDevice())->GetPresentParams();
    // Checks that the setting reached the device and was not just stored in the application.
    EXPECT_EQ(kParams.MultiSampleType, 2u);
    EXPECT_TRUE(kParams.Windowed);
}

TEST_F(NiAppTest, InitBuildsTheSceneInOrder)
{
    TestNiApp& app = InitApp();
    // The order carries dependencies: the light hangs under the scene root, and both the main
    // camera and the picker are given that root. A new or moved step in Init has to be reflected
    // here.
    EXPECT_EQ(app.m_Steps,
              (std::vector<std::string>{"CreateWindowAndRenderer", "CreateRenderWindow", "InitShaderCache",
                                        "CreateSceneRoot", "CreateDefaultLight", "CreateCamera",
                                        "CreateScreenCamera", "CreateCursor", "CreatePicker"}));
    ASSERT_NE(app.GetRenderer(), nullptr);
    EXPECT_EQ(app.GetRenderer()->GetTargetWidth(), 800u);
    EXPECT_EQ(app.GetRenderer()->GetTargetHeight(), 600u);
    EXPECT_FALSE(app.IsFullscreen());
    // The render window wraps the child window the application made, so both must give the same
    // handle.
    EXPECT_EQ(app.GetRenderWindow()->GetHandle(), app.GetRenderChildWindow());
    EXPECT_NE(app.GetRenderWindow()->GetDesktop(), nullptr);

    ColorA kBackground;
    app.GetRenderer()->GetBackgroundColor(kBackground);
    // The tolerance allows for a background kept in 8 bits per channel, where the nearest values
    // to 0.5 are 127/255 = 0.498 and 128/255 = 0.502.
    EXPECT_NEAR(kBackground.r, 0.5f, 0.003f);
    EXPECT_NEAR(kBackground.g, 0.5f, 0.003f);
    EXPECT_NEAR(kBackground.b, 0.5f, 0.003f);
    EXPECT_EQ(app.GetSceneRoot()->GetPropertyByType(NiProperty::WIREFRAME), app.GetWireframeProperty());

    NiPicker* pPicker = app.GetPicker();
    ASSERT_NE(pPicker, nullptr);
    EXPECT_EQ(pPicker->GetRoot(), app.GetSceneRoot());
    EXPECT_EQ(pPicker->m_ePickType, NiPicker::FIND_ALL);
    EXPECT_EQ(pPicker->m_eSortType, NiPicker::SORT);
    EXPECT_EQ(pPicker->m_eIntersectType, NiPicker::TRIANGLE_INTERSECT);
    EXPECT_TRUE(pPicker->m_bFrontOnly);
    EXPECT_FALSE(pPicker->m_bReturnTexture || pPicker->m_bReturnNormal || pPicker->m_bReturnColor);
}

TEST_F(NiAppTest, PlaceholderImagesMadeForItsRendererGoWithTheApplication)
{
    InitApp();
    // What the renderer asks for when it cannot realise a texture.
    RefPtr<NiPixelData> spImage = GetTextureErrorImage(nullptr, 0x80000005u);
    ASSERT_NE(spImage, nullptr);
    // One reference is spImage and the other the cache's. Holding our own keeps the image alive
    // past DestroyApp, so its count can still be read there and the last comparison cannot meet a
    // new image at the same address.
    EXPECT_EQ(spImage->GetRefCount(), 2u) << "the cache holds it too";
    DestroyApp();
    EXPECT_EQ(spImage->GetRefCount(), 1u) << "the cache let it go with the application";
    EXPECT_NE(GetTextureErrorImage(nullptr, 0x80000005u), spImage.Get()) << "a later renderer gets a new one";
}

TEST_F(NiAppTest, AFailingStepEndsInit)
{
    TestNiApp& app = MakeApp();
    // The camera step is made to fail; Init must return false at once, so it stays the last logged
    // step and the screen camera is never made.
    app.m_bFailCamera = true;
    EXPECT_FALSE(app.Init());
    EXPECT_EQ(app.m_Steps.back(), "CreateCamera");
    EXPECT_EQ(app.GetScreenCamera(), nullptr);
}

TEST_F(NiAppTest, MainCameraLooksDownOnTheMapFromItsCorner)
{
    TestNiApp& app = InitApp();
    NiCamera* pkCamera = app.GetCamera();
    const ViewFrustum& kFrustum = pkCamera->GetViewFrustum();
    EXPECT_EQ(kFrustum.m_fLeft, -0.5f);
    EXPECT_EQ(kFrustum.m_fRight, 0.5f);
    EXPECT_FLOAT_EQ(kFrustum.m_fTop, 0.375f);  // 0.5 * 600 / 800
    EXPECT_FLOAT_EQ(kFrustum.m_fBottom, -0.375f);
    EXPECT_EQ(kFrustum.m_fNear, 100.0f);
    EXPECT_EQ(kFrustum.m_fFar, 15000.0f);
    EXPECT_FALSE(kFrustum.m_bOrtho);
    // The viewport covers the whole target; its vertical axis points up, so top is 1 and bottom 0.
    const NiViewport& kPort = pkCamera->GetViewPort();
    EXPECT_EQ(kPort.m_fLeft, 0.0f);
    EXPECT_EQ(kPort.m_fRight, 1.0f);
    EXPECT_EQ(kPort.m_fTop, 1.0f);
    EXPECT_EQ(kPort.m_fBottom, 0.0f);
    EXPECT_EQ(pkCamera->GetWorldTranslate(), Point3(3000.0f, 0.0f, 5000.0f));
    // Looking along +y, 30 degrees below the horizon, its up vector leaning
    // the same way and its right along +x.
    const double dCos = std::cos(3.14159265358979 / 6.0), dSin = std::sin(3.14159265358979 / 6.0);
    const Point3& kDir = pkCamera->GetWorldDirection();
    EXPECT_NEAR(kDir.x, 0.0, 1e-5);
    EXPECT_NEAR(kDir.y, dCos, 1e-5);
    EXPECT_NEAR(kDir.z, -dSin, 1e-5);
    const Point3& kUp = pkCamera->GetWorldUpVector();
    EXPECT_NEAR(kUp.x, 0.0, 1e-5);
    EXPECT_NEAR(kUp.y, dSin, 1e-5);
    EXPECT_NEAR(kUp.z, dCos, 1e-5);
    const Point3& kRight = pkCamera->GetWorldRightVector();
    // Only the axis is checked here; the sign is left open.
    EXPECT_NEAR(std::fabs(kRight.x), 1.0, 1e-5);
    EXPECT_EQ(pkCamera->GetRenderer(), app.GetRenderer());
    EXPECT_EQ(pkCamera->GetScene(), app.GetSceneRoot());
    EXPECT_EQ(app.GetScreenCamera()->GetRenderer(), app.GetRenderer());
}

TEST_F(NiAppTest, DefaultLightHangsUnderTheRoot)
{
    TestNiApp& app = InitApp();
    NiDirectionalLight* pkLight = app.GetDefaultLight();
    ASSERT_NE(pkLight, nullptr);
    EXPECT_STREQ(pkLight->GetName(), "__SkyLight");
    EXPECT_EQ(pkLight->GetParent(), app.GetSceneRoot());
    EXPECT_FLOAT_EQ(pkLight->GetAmbientColor().r, 0.345f);
    EXPECT_FLOAT_EQ(pkLight->GetAmbientColor().g, 0.38f);
    EXPECT_FLOAT_EQ(pkLight->GetAmbientColor().b, 0.41f);
    EXPECT_EQ(pkLight->GetDiffuseColor(), Color(1.0f, 0.99f, 0.8f));
    EXPECT_EQ(pkLight->GetSpecularColor(), Color(1.0f, 1.0f, 1.0f));
    // 25 degrees about -y: the x axis turns up out of the ground plane.
    const Matrix3& kRotate = pkLight->GetRotate();
    const double dAngle = 25.0 * 3.14159265358979 / 180.0;
    Point3 kX = kRotate * Point3(1.0f, 0.0f, 0.0f);
    EXPECT_NEAR(kX.x, std::cos(dAngle), 1e-5);
    EXPECT_NEAR(kX.y, 0.0, 1e-6);
    // The absolute value leaves the sense of the rotation open, while the unchanged y axis below
    // proves which axis it turns about.
    EXPECT_NEAR(std::fabs(kX.z), std::sin(dAngle), 1e-5);
    Point3 kY = kRotate * Point3(0.0f, 1.0f, 0.0f);
    EXPECT_NEAR(kY.y, 1.0, 1e-6);
}

// Init draws the cursor off the window's corner, as a game's cursor starts.
class CursorNiApp : public TestNiApp
{
public:
    // Takes the place of the cursor step in Init. The position 250, 150 differs from both the
    // window's corner and its centre, so a cursor moved to either would show.
    bool CreateCursor() override
    {
        NiCursor* pkCursor = new NiCursor(GetRenderer());
        pkCursor->SetBounds(0, 800, 0, 600);
        pkCursor->SetPosition(0.0f, 250, 150);
        SetCursorObject(pkCursor);
        return true;
    }
};

TEST_F(NiAppTest, TheFirstInputPollLeavesTheCursorWhereInitDrewIt)
{
    // The fixture's helpers build a plain TestNiApp, so this test goes through creation,
    // configuration, main window and Init by hand. The window has to exist before Init.
    m_pApp = std::make_unique<CursorNiApp>();
    ASSERT_TRUE(m_pApp->Create(nullptr, ""));
    m_pApp->SetConfig(m_pConfig);
    CQWinAppWnd* pMain = new CQWinAppWnd;
    ASSERT_TRUE(m_pApp->CreateMainWindow(pMain, {0, 0, 800, 600}, 0));
    pMain->Show(true);
    ASSERT_TRUE(m_pApp->Init());
    NiCursor* pkCursor = m_pApp->GetCursor();
    ASSERT_NE(pkCursor, nullptr);
    // The poll only gathers input; the dispatch after it delivers the events, so both are needed
    // before the position can be judged.
    m_pApp->GetInput()->Update();
    m_pApp->DispatchEvents();
    EXPECT_EQ(pkCursor->GetX(), 250);
    EXPECT_EQ(pkCursor->GetY(), 150);
}

TEST_F(NiAppTest, FailedFullScreenCreationRetriesInAWindow)
{
    TestNiApp& app = MakeApp();
    app.SetFullscreenRequest(true);
    app.SetVideoRect({0, 0, 1920, 1080});  // no such mode on the adapter
    ASSERT_TRUE(app.Init());
    // One failed creation, then success in a window. The full-screen request is cleared as well,
    // and no message box appears because the fallback worked.
    EXPECT_EQ(app.m_iCreateFailures, 1);
    EXPECT_FALSE(app.GetFullscreenRequest());
    EXPECT_FALSE(app.IsFullscreen());
    EXPECT_TRUE(app.m_Boxes.empty());
    const GpuPresentParams& kParams =
        static_cast<GpuRecordingDevice*>(app.GetRenderer()->GetD3DDevice())->GetPresentParams();
    EXPECT_TRUE(kParams.Windowed);
    EXPECT_EQ(kParams.hDeviceWindow, app.GetRenderChildWindow());
}

TEST_F(NiAppTest, FullScreenCreationTakesTheWholeVideoRectangle)
{
    TestNiApp& app = MakeApp();
    app.SetFullscreenRequest(true);
    app.SetVideoRect({0, 0, 800, 600});
    ASSERT_TRUE(app.Init());
    EXPECT_EQ(app.m_iCreateFailures, 0);
    EXPECT_TRUE(app.IsFullscreen());
    EXPECT_EQ(app.GetRenderer()->GetTargetWidth(), 800u);
    EXPECT_EQ(app.GetRenderWindow()->GetDesktop()->GetWidth(), 800);
    EXPECT_EQ(app.GetRenderWindow()->GetDesktop()->GetHeight(), 600);
    // The pointer starts at the centre of the video rectangle: 800 / 2 and 600 / 2.
    EXPECT_EQ(app.GetInput()->GetMousePos().x, 400);
    EXPECT_EQ(app.GetInput()->GetMousePos().y, 300);
}

// The adapter's desktop is 1024 x 768, the main window 800 x 600: in a window
// the device, the render window and its desktop all take the window's size,
// so a pointer position and a projected point meet on the same pixels.
TEST_F(NiAppTest, AWindowedStartGivesTheDesktopTheWindowsSizeNotTheScreens)
{
    TestNiApp& app = InitApp();
    // A precondition: the screen must differ from the window's 800, or the test could not tell
    // which size was used.
    ASSERT_EQ(app.GetDesktopRect().Width(), 1024);
    ASSERT_FALSE(app.IsFullscreen());
    EXPECT_EQ(app.GetRenderer()->GetTargetWidth(), 800u);
    EXPECT_EQ(app.GetRenderer()->GetTargetHeight(), 600u);
    const CQWnd::TRect kClient = app.GetRenderWindow()->GetClientRect();
    EXPECT_EQ(kClient.Width(), 800);
    EXPECT_EQ(kClient.Height(), 600);
    CQUIDesktop* pDesktop = app.GetRenderWindow()->GetDesktop();
    EXPECT_EQ(pDesktop->GetWidth(), 800);
    EXPECT_EQ(pDesktop->GetHeight(), 600);
    EXPECT_EQ(pDesktop->GetVirtualWidth(), 800);
    EXPECT_EQ(pDesktop->GetVirtualHeight(), 600);
}

TEST_F(NiAppTest, NoRendererAtAllEndsTheProcessWithMinusNine)
{
    // With no device type left, both the full-screen attempt and the fallback to a window must
    // fail.
    Script().kDeviceTypes.clear();
    // The block runs in a child process, so the application is made inside it and its exit leaves
    // this one alone. An exit status keeps only eight bits, so -9 is seen as 256 - 9 = 247.
    EXPECT_EXIT(
        {
            TestNiApp& app = MakeApp();
            app.SetFullscreenRequest(true);
            app.Init();
        },
        ::testing::ExitedWithCode(256 - 9), "\\[ERROR\\] Cannot initialize video mode!");
}

TEST_F(NiAppTest, TenthModeAttemptFallsBackToTheSmallWindow)
{
    TestNiApp& app = InitApp();
    CQTexts texts;
    // Supplies the wording of the message box; the next test adds no such text and gets the
    // built-in one.
    texts.Add("res_error", CQStringW::FromUtf8("Resolution refused"));
    app.SetVideoRect({0, 0, 1920, 1080});
    // Retries are timed by the fixture's tick counter, so the wait shows as a difference in ticks.
    const uint32_t uTicks = m_Source.m_uTicks;
    EXPECT_TRUE(app.SetVideoMode(1));
    // Nine full-screen attempts 500 ms apart, then the 1024 x 768 window.
    EXPECT_EQ(m_Source.m_uTicks - uTicks, 9u * 500u);
    EXPECT_FALSE(app.IsFullscreen());
    EXPECT_EQ(app.m_Boxes, (std::vector<std::string>{"ERROR: Resolution refused"}));
    const CQWnd::TRect kDesktop = app.GetDesktopRect();
    EXPECT_EQ(kDesktop.Width(), 1024);
    EXPECT_EQ(kDesktop.Height(), 768);
    EXPECT_EQ(app.GetRenderer()->GetTargetWidth(), 1024u);
    EXPECT_EQ(app.GetRenderer()->GetTargetHeight(), 768u);
    // Pointer and camera follow the fallback size: 1024 / 2 = 512, and the frustum's top is 0.5 *
    // 768 / 1024 = 0.375.
    EXPECT_EQ(app.GetInput()->GetMousePos().x, 512);
    EXPECT_FLOAT_EQ(app.GetCamera()->GetViewFrustum().m_fTop, 0.375f);
}

TEST_F(NiAppTest, ModeChangeThatNeverWorksStaysWindowedAndSaysSo)
{
    TestNiApp& app = InitApp();
    // From now on the device refuses every reset, so no mode change works.
    Log().FailCall("Reset", GpuErr::INVALIDCALL, 0);
    const uint32_t uTicks = m_Source.m_uTicks;
    // The result is true even though no mode could be set, so a caller learns the outcome from
    // IsFullscreen and not from the return value.
    EXPECT_TRUE(app.SetVideoMode(1));
    // The refusal is lifted before the test ends, so that teardown meets a working device.
    Log().ClearFailures();
    // 9000 ms, twice the wait of the test above, because here the windowed fallback cannot succeed
    // either.
    EXPECT_EQ(m_Source.m_uTicks - uTicks, 18u * 500u);
    EXPECT_FALSE(app.IsFullscreen());
    EXPECT_EQ(app.m_Boxes, (std::vector<std::string>{"ERROR: Unable to set the desired screen resolution!"}));
}

TEST_F(NiAppTest, FullScreenModeChangeFollowsTheVideoSize)
{
    TestNiApp& app = InitApp();
    // Unlike 1920 x 1080, the adapter offers this mode, so the change succeeds without a message
    // box.
    app.SetVideoRect({0, 0, 1024, 768});
    EXPECT_TRUE(app.SetVideoMode(1));
    EXPECT_TRUE(app.IsFullscreen());
    EXPECT_TRUE(app.m_Boxes.empty());
    EXPECT_EQ(app.GetRenderer()->GetTargetWidth(), 1024u);
    EXPECT_EQ(app.GetRenderWindow()->GetDesktop()->GetWidth(), 1024);
    EXPECT_EQ(app.GetInput()->GetMousePos().y, 384);
    // Back to the window remembered before.
    EXPECT_TRUE(app.SetVideoMode(0));
    EXPECT_FALSE(app.IsFullscreen());
}

TEST_F(NiAppTest, OffscreenTargetComesBackAfterAResize)
{
    TestNiApp& app = InitApp();
    app.SetOffscreenTarget(true);
    ASSERT_TRUE(app.IsOffscreenEnabled());
    ASSERT_NE(app.GetOffscreenTexture(), nullptr);
    EXPECT_EQ(app.GetOffscreenTexture()->GetWidth(), 800u);
    // The targets depend on the back buffer's size. The resize has to make the off-screen and
    // screen textures again at 640 x 480 and leave the off-screen mode on.
    app.ResizeWindowed({0, 0, 640, 480});
    EXPECT_TRUE(app.IsOffscreenEnabled());
    ASSERT_NE(app.GetOffscreenTexture(), nullptr);
    EXPECT_EQ(app.GetOffscreenTexture()->GetWidth(), 640u);
    EXPECT_EQ(app.GetOffscreenTexture()->GetHeight(), 480u);
    ASSERT_NE(app.GetScreenTexture(), nullptr);
    EXPECT_EQ(app.GetScreenTexture()->GetWidth(), 640u);
    EXPECT_EQ(app.GetRenderWindow()->GetDesktop()->GetWidth(), 640);
    // 0.5 * 480 / 640 is again 0.375, as both sizes have the same proportions.
    EXPECT_FLOAT_EQ(app.GetCamera()->GetViewFrustum().m_fTop, 0.375f);
    app.SetOffscreenTarget(false);
    EXPECT_EQ(app.GetOffscreenTexture(), nullptr);
    // Switching off must also put the default target back, or drawing would go on to a released
    // texture.
    EXPECT_EQ(app.GetRenderer()->GetCurrentRenderTarget(), app.GetRenderer()->GetDefaultRenderTarget());
}

TEST_F(NiAppTest, ScreenTextureCapturesTheBackBuffer)
{
    TestNiApp& app = InitApp();
    app.CreateScreenTexture(false);  // neither an off-screen target nor asked
    EXPECT_EQ(app.GetScreenTexture(), nullptr);
    app.CreateScreenTexture(true);
    NiTexture* pkScreen = app.GetScreenTexture();
    ASSERT_NE(pkScreen, nullptr);
    EXPECT_EQ(pkScreen->GetWidth(), 800u);
    app.CreateScreenTexture(true);
    EXPECT_EQ(app.GetScreenTexture(), pkScreen);  // the right size already
    // Drops the calls made during start and texture creation, so the one StretchRect counted is
    // the capture's copy.
    Log().Clear();
    app.CaptureBackBuffer();
    EXPECT_EQ(Log().LinesStartingWith("StretchRect").size(), 1u);
}

TEST_F(NiAppTest, DeviceCallbacksReachTheApplicationUntilShutdown)
{
    TestNiApp& app = InitApp();
    app.GetRenderer()->Recreate();
    EXPECT_EQ(app.m_DeviceEvents, (std::vector<int>{CNiApp::DEVICE_BEFORE_RESET, CNiApp::DEVICE_RESET}));
    // This reference keeps the renderer alive past Shutdown, which is what the last part of the
    // test needs. The device gets its own reference because the test still uses it after letting
    // the renderer go.
    NiDX9RendererPtr spRenderer = app.GetRenderer();
    auto* pkDevice = static_cast<GpuRecordingDevice*>(spRenderer->GetD3DDevice());
    pkDevice->AddRef();
    pkDevice->SetCooperativeLevel(GpuErr::DEVICELOST);
    // False as long as the device reports itself lost; the application has been told by then.
    EXPECT_FALSE(spRenderer->HandleDeviceLoss());
    EXPECT_EQ(app.m_DeviceEvents.back(), CNiApp::DEVICE_LOST);
    pkDevice->SetCooperativeLevel(GpuErr::OK);
    // Lets the renderer recover, so that Shutdown starts with a working device.
    spRenderer->HandleDeviceLoss();

    app.Shutdown();
    EXPECT_EQ(CQWinAppWnd::GetMainWnd(), nullptr);
    EXPECT_EQ(app.GetRenderer(), nullptr);
    EXPECT_EQ(app.GetSceneRoot(), nullptr);
    EXPECT_EQ(app.GetCamera(), nullptr);
    EXPECT_EQ(app.GetPicker(), nullptr);
    EXPECT_FALSE(app.IsOffscreenEnabled());
    EXPECT_EQ(NiD3DShaderRegistry::GetD3DRegistry(), nullptr);
    // A renderer that outlives the application calls it no more.
    const size_t uEvents = app.m_DeviceEvents.size();
    // A second loss after Shutdown: the count of events must not move, which shows that the
    // callbacks were removed from the renderer.
    pkDevice->SetCooperativeLevel(GpuErr::DEVICELOST);
    spRenderer->HandleDeviceLoss();
    EXPECT_EQ(app.m_DeviceEvents.size(), uEvents);
    // The renderer goes first while the device is still held; the device's own reference is given
    // back last.
    spRenderer = nullptr;
    pkDevice->Release();
}

TEST_F(NiAppTest, DeviceEventKindOneChangesNothing)
{
    TestNiApp& app = InitApp();
    app.SetOffscreenTarget(true);
    NiRenderedTexture* pkOffscreen = app.GetOffscreenTexture();
    app.OnDeviceEvent(CNiApp::DEVICE_BEFORE_RESET);
    // The event before a reset leaves the off-screen target alone; the pointer comparison shows
    // that the same texture stays in place and is not a new one of equal size.
    EXPECT_TRUE(app.IsOffscreenEnabled());
    EXPECT_EQ(app.GetOffscreenTexture(), pkOffscreen);
}

TEST_F(NiAppTest, ColorChooserHookDecidesThePick)
{
    TestNiApp& app = MakeApp();
    float afColor[3] = {0.2f, 0.4f, 1.0f};
    // Without a chooser the pick fails and the colour is left as it was.
    EXPECT_FALSE(app.PickColor(afColor, "title"));
    EXPECT_EQ(afColor[0], 0.2f);
    // The hook gets the colour as three bytes and edits them in place. It returns whether the
    // starting bytes were right (0.2 gives 51, 0.4 gives 102, 1.0 gives 255), so the true result
    // also checks the conversion.
    CNiApp::SetColorChooser([](void*, uint8_t* pucColor) {
        // Starts from the colour times 255, truncated.
        const bool bStart = pucColor[0] == 51 && pucColor[1] == 102 && pucColor[2] == 255;
        pucColor[0] = 255;
        pucColor[1] = 0;
        pucColor[2] = 51;
        return bStart;
    });
    EXPECT_TRUE(app.PickColor(afColor, nullptr));
    // The hook is static, so it is removed here to keep it from reaching other tests.
    CNiApp::SetColorChooser(nullptr);
    EXPECT_EQ(afColor[0], 1.0f);
    EXPECT_EQ(afColor[1], 0.0f);
    // The way back divides by 255: 51 / 255 = 0.2.
    EXPECT_FLOAT_EQ(afColor[2], 0.2f);
}
} // namespace

namespace
{
// One triangle of three positions, with no normals, colours or texture coordinates. Both arrays
// come from the engine's allocator and are handed over to the shape; nothing here keeps or frees
// them. The caller must take a reference to the result.
NiTriShape* ResetTriangle()
{
    Point3* pkVertex = static_cast<Point3*>(NiContainerAlloc(sizeof(Point3) * 3));
    pkVertex[0] = Point3(0, 0, 0);
    pkVertex[1] = Point3(1, 0, 0);
    pkVertex[2] = Point3(0, 1, 0);
    uint16_t* pusList = static_cast<uint16_t*>(NiContainerAlloc(sizeof(uint16_t) * 3));
    pusList[0] = 0;
    pusList[1] = 1;
    pusList[2] = 2;
    return new NiTriShape(3, pkVertex, nullptr, nullptr, nullptr, 0, 0, 1, pusList);
}
} // namespace

TEST_F(NiAppFixture, EffectShadersLeaveTheSceneAcrossAResetWithTheirNameKept)
{
    TestNiApp& app = InitApp();
    RefPtr<NiNode> spGroup = new NiNode(1);
    // Two shapes side by side, one with an effect shader and one without, so the test can show
    // that only the first is touched. They hang one level below the root, so the walk has to
    // descend into child nodes.
    RefPtr<NiTriShape> spEffect = ResetTriangle();
    RefPtr<NiTriShape> spPlain = ResetTriangle();
    app.GetSceneRoot()->AttachChild(spGroup);
    spGroup->AttachChild(spEffect);
    spGroup->AttachChild(spPlain);
    RefPtr<NiD3DXEffectShader> spShader = new NiD3DXEffectShader;
    spShader->SetName("Glow");
    spShader->SetImplementation(3);
    spEffect->SetShader(spShader);
    spEffect->GetModelData()->SetDirtyFlags(0xF00F);

    // Takes the shader off and keeps its name and implementation number as extra data on the
    // shape, so that restoring can look it up again.
    app.ReleaseSceneDeviceObjects();
    EXPECT_EQ(spEffect->GetShader(), nullptr);
    auto* pkName = DynamicCast<NiStringExtraData>(spEffect->GetExtraData(CQSID("_shader_name")));
    auto* pkImpl = DynamicCast<NiIntegerExtraData>(spEffect->GetExtraData(CQSID("_shader_impl")));
    ASSERT_NE(pkName, nullptr);
    ASSERT_NE(pkImpl, nullptr);
    EXPECT_STREQ(pkName->GetValue(), "Glow");
    EXPECT_EQ(pkImpl->GetValue(), 3);
    // 0xF00F loses its top four bits and keeps the low ones.
    EXPECT_EQ(spEffect->GetModelData()->GetDirtyFlags(), 0x000F) << "the top four bits go";
    EXPECT_EQ(spPlain->GetExtraDataCount(), 0u) << "geometry without an effect is left alone";

    // No library knows "Glow" any more: both data go and the geometry draws
    // on the default path, all of its data to be sent again.
    app.RestoreSceneDeviceObjects();
    EXPECT_EQ(spEffect->GetExtraData(CQSID("_shader_name")), nullptr);
    EXPECT_EQ(spEffect->GetExtraData(CQSID("_shader_impl")), nullptr);
    EXPECT_EQ(spEffect->GetShader(), nullptr);
    // The twelve low bits are all set, so everything is sent anew, while the four cleared earlier
    // stay clear.
    EXPECT_EQ(spEffect->GetModelData()->GetDirtyFlags(), 0x0FFF);
    // The RefPtrs still hold the nodes after detaching, so they are freed when the test's
    // variables go.
    spGroup->DetachChild(spEffect);
    spGroup->DetachChild(spPlain);
    app.GetSceneRoot()->DetachChild(spGroup);
}
