// The rendering, lighting and camera commands on a game application with a
// recording map and camera controller: colours printed and set, the render
// hide bits, reflections, shadows, screenshot requests, the device commands
// and the camera operators.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Src/Common/App/BaseAppHelpers.h"
#include "Src/Common/Data/GameFileSystem.h"
#include "Src/Common/Models/PresentationSwitches.h"
#include "Src/Game/Camera/CameraController.h"
#include "Src/Game/Console/CGameConsole.h"
#include "library/foundation/CQSID.h"
#include "tests/Game/App/FakeMapCommands.h"

namespace
{
// Types lines into the console and checks three things: what was printed, what the recording map
// and camera were asked to do, and the presentation switches. The switches are shared state
// outside the fixture, so they are saved and put back around each test.
class ConsoleRenderCommandsTest : public GameAppFixture
{
protected:
    void SetUp() override
    {
        GameAppFixture::SetUp();
        MakeApp();
        // Handed to the application; the fixture keeps the pointer to read the recorded calls and
        // never deletes it.
        m_pCamera = new CyclingCamera;
        m_pApp->SetCameraController(m_pCamera);
        m_pApp->SetMap(&m_Map);
        // A full copy, taken before the test body changes any switch.
        m_Saved = GetPresentationSwitches();
    }
    void TearDown() override
    {
        // Without this, a switch changed by one test would still be changed in the next.
        GetPresentationSwitches() = m_Saved;
        GameAppFixture::TearDown();
    }

    // What the typed line printed, oldest first (without its echo).
    std::vector<std::string> Type(const char* pszLine)
    {
        // The size is taken before the line runs, because the growth of the log is the only sign
        // of which lines are new.
        const size_t uBefore = g_pGameConsole->GetOutputLines().size();
        g_pGameConsole->ExecuteAndReport(pszLine);
        const auto& output = g_pGameConsole->GetOutputLines();
        std::vector<std::string> lines;
        // The newest line is at index 0, so walking down from the last new index gives the printed
        // order. A command that prints nothing skips the loop.
        for (size_t i = output.size() - uBefore; i-- > 0;)
            lines.push_back(output[i].GetText());
        // The echo is a line of the log too. Only the first line can be one, and the empty check
        // has to come before it is read.
        if (!lines.empty() && lines[0].rfind("> ", 0) == 0)
            lines.erase(lines.begin());
        return lines;
    }
    using Lines = std::vector<std::string>;

    CommandsMap m_Map;
    // A short name for the map's recorder, which must be declared after m_Map because it refers
    // into it.
    FakeMapCommands& m_Commands = m_Map.m_Commands;
    CyclingCamera* m_pCamera = nullptr;
    TPresentationSwitches m_Saved;
};
}  // namespace

TEST_F(ConsoleRenderCommandsTest, ColoursArePrintedInWholeStepsAndSetOnlyWhenTheyParse)
{
    // Without an argument the sky set goes first, then the colour is printed.
    m_Commands.m_bSky = true;
    EXPECT_EQ(Type("sun_color"), Lines{"Sun color is 255,127,63"});
    EXPECT_EQ(m_Commands.m_Calls, Lines{"ClearSky"});
    EXPECT_FALSE(m_Commands.m_bSky);

    m_Commands.m_Calls.clear();
    // A space after a comma is allowed, and setting a colour prints nothing.
    EXPECT_EQ(Type("sun_color 0.5, 1,0"), Lines{});
    // The order matters to the check: the colour is set, applied to the scene and then stored as
    // the saved colour.
    EXPECT_EQ(m_Commands.m_Calls, (Lines{"SetSunColor 0.5,1,0", "ApplySunColor", "SetSavedSunColor 0.5,1,0"}));
    // Each channel is multiplied by 255 and cut, not rounded: 0.5 gives 127.5 and prints as 127.
    EXPECT_EQ(Type("sun_color"), Lines{"Sun color is 127,255,0"});

    EXPECT_EQ(Type("amb_color"), Lines{"Ambient color is 51,102,153"});
    EXPECT_EQ(Type("fog_color"), Lines{"Fog color is 25,0,255"});
    m_Commands.m_Calls.clear();
    // Too few numbers, a word, an empty field and wrong separators. None may reach the map, not
    // even as a partly set colour.
    for (const char* pszBad : {"sun_color 1,2", "amb_color red", "fog_color 1,,2", "fog_color 1;2;3"})
        Type(pszBad);
    EXPECT_EQ(m_Commands.m_Calls, Lines{});

    Type("amb_color 0.25,0.5,1");
    // Ambient light also refreshes all objects, between setting the colour and saving it.
    EXPECT_EQ(m_Commands.m_Calls,
              (Lines{"SetAmbientColor 0.25,0.5,1", "RefreshAllObjects", "SetSavedAmbientColor 0.25,0.5,1"}));
    m_Commands.m_Calls.clear();
    Type("fog_color 1,0,0");
    // Fog is only set: there is no refresh and no saved copy.
    EXPECT_EQ(m_Commands.m_Calls, Lines{"SetFogColor 1,0,0"});

    // One number is written to two variables, "brightness" and "brightness_unit". Both are read
    // back into floats that start at 0, so a missing one would show.
    Type("pp_bright 0.75");
    float fBrightness = 0.0f, fUnit = 0.0f;
    EXPECT_TRUE(GetVarFloat(&m_Commands.m_Vars, fBrightness, CQSID("brightness")));
    EXPECT_TRUE(GetVarFloat(&m_Commands.m_Vars, fUnit, CQSID("brightness_unit")));
    EXPECT_EQ(fBrightness, 0.75f);
    EXPECT_EQ(fUnit, 0.75f);
    EXPECT_EQ(Type("pp_bright"), Lines{"Bright effect: 0.75"});

    // Without a map nothing is printed or changed.
    m_pApp->SetMap(nullptr);
    m_Commands.m_Calls.clear();
    // Mixes printing and setting forms, since both need the map.
    for (const char* pszLine : {"sun_color", "amb_color 1,1,1", "fog_color", "pp_bright"})
        EXPECT_EQ(Type(pszLine), Lines{}) << pszLine;
    EXPECT_EQ(m_Commands.m_Calls, Lines{});
}

TEST_F(ConsoleRenderCommandsTest, RenderWordsToggleTheirHideBits)
{
    // Each word flips one bit, whatever its case. The whole argument has to be the word: two
    // words, a longer word, a shortened one or nothing at all give 0, which means no change.
    const struct
    {
        const char* pszArgs;
        uint32_t uBit;
    } aCases[] = {{"ter", 0x1},    {"sky", 0x2},   {"SKY", 0x2},   {"dec", 0x4},        {"obj", 0x8},
                  {"hufx", 0x10},  {"Flora", 0x20}, {"ui", 0x40},  {"groundfog", 0x80}, {"trees", 0x100},
                  {"sky dec", 0},  {"", 0},         {"skyx", 0},   {"sk", 0}};
    for (const auto& c : aCases) {
        // 0x200 belongs to no word in the table, so it shows that other bits survive. For "ter"
        // the mask goes from 0x200 to 0x201 and back to 0x200.
        m_pApp->SetRenderHideMask(0x200);
        EXPECT_EQ(Type((std::string("rf ") + c.pszArgs).c_str()), Lines{}) << c.pszArgs;
        EXPECT_EQ(m_pApp->GetRenderHideMask(), 0x200u | c.uBit) << c.pszArgs;
        // The same line again clears the bit it set. For the rows with 0 the mask simply stays as
        // it was.
        Type((std::string("rf ") + c.pszArgs).c_str());
        EXPECT_EQ(m_pApp->GetRenderHideMask(), 0x200u) << c.pszArgs;
    }
}

TEST_F(ConsoleRenderCommandsTest, ReflectionsToggleAndRenderEveryBasinButTheFirst)
{
    // Three basins have the indexes 0 to 2. Basin 0 is skipped, so turning reflections on renders
    // 1 and 2.
    m_Commands.m_iBasins = 3;
    EXPECT_EQ(Type("rf REF"), Lines{"Reflections are ON"});
    EXPECT_TRUE(m_Commands.m_bReflections);
    EXPECT_EQ(m_Commands.m_Calls, (Lines{"RenderWaterReflection 1", "RenderWaterReflection 2"}));
    // Both commands flip the same flag, so this one turns off what "rf REF" turned on.
    EXPECT_EQ(Type("toggle_reflections"), Lines{"Reflections are OFF"});
    EXPECT_FALSE(m_Commands.m_bReflections);
    // Although "ref" is a word of the rf command, it touches no hide bit.
    EXPECT_EQ(m_pApp->GetRenderHideMask(), 0u);
}

TEST_F(ConsoleRenderCommandsTest, ShadowAndTransparencySwitches)
{
    // A reference to the live switches, so assignments here change what the commands see at once.
    TPresentationSwitches& switches = GetPresentationSwitches();
    // Without the shadow-map renderer shadows fall back to off.
    switches.m_bShadowMapRenderer = false;
    Type("shadows 1");
    // The shadows are rebuilt even when the request falls back to off.
    EXPECT_EQ(m_Commands.m_Calls, Lines{"RebuildShadows"});
    EXPECT_EQ(Type("shadows"), Lines{"Shadows are disabled"});
    switches.m_bShadowMapRenderer = true;
    Type("shadows  +1");
    EXPECT_EQ(Type("shadows"), Lines{"Shadows are enabled"});
    Type("shadows 0");
    EXPECT_EQ(Type("shadows"), Lines{"Shadows are disabled"});

    // The type is a plain number, and negative values are kept as typed.
    Type("shad_t -2");
    EXPECT_EQ(Type("shad_t"), Lines{"Shadow type: -2"});

    Type("tershadows 1");
    EXPECT_EQ(Type("tershadows"), Lines{"Terrain shadows are enabled"});
    switches.m_bShadowMapRenderer = false;
    // Without the shadow-map renderer the 0 is not stored: the switch keeps the true from before,
    // while the printed state is disabled.
    Type("tershadows 0");
    EXPECT_EQ(Type("tershadows"), Lines{"Terrain shadows are disabled"});
    EXPECT_TRUE(switches.m_bTerrainShadows);

    // Any number but 0 is meant to switch this on; 5 is used to show that it need not be 1.
    Type("high_obj 5");
    EXPECT_TRUE(m_Commands.m_bHighObjects);
    EXPECT_EQ(Type("high_obj"), Lines{"high objects transparency is enabled"});

    Type("camera_shake 0");
    EXPECT_EQ(Type("camera_shake"), Lines{"Camera shaking: 0"});
    // This command has no argument and flips the switch, so the test compares with the value
    // before instead of a fixed one.
    const bool bFeedback = switches.m_bFeedbackVisuals;
    Type("feedback");
    EXPECT_NE(switches.m_bFeedbackVisuals, bFeedback);
    const bool bSelection = switches.m_bSelectionVisuals;
    m_Commands.m_Calls.clear();
    Type("selection");
    EXPECT_NE(switches.m_bSelectionVisuals, bSelection);
    // Flipping the selection visuals also drops the current selection.
    EXPECT_EQ(m_Commands.m_Calls, Lines{"ClearSelection"});

    m_pApp->SetMap(nullptr);
    // The recorder's flag is still on, but without a map the answer is disabled.
    EXPECT_EQ(Type("high_obj"), Lines{"high objects transparency is disabled"});
    EXPECT_EQ(Type("tershadows"), Lines{});
    Type("selection");
    // The switch was flipped once above. A second flip would bring back the first value, so still
    // being different proves that nothing changes without a map.
    EXPECT_NE(switches.m_bSelectionVisuals, bSelection);
}

TEST_F(ConsoleRenderCommandsTest, BloomScreenshotsAndRendererInfo)
{
    // Signed numbers are stored unchanged, with either sign in front.
    Type("pp_bloom -1");
    EXPECT_EQ(m_pApp->GetBloomMode(), -1);
    EXPECT_EQ(Type("pp_bloom"), Lines{"Bloom effect: -1"});
    Type("pp_bloom +3");
    EXPECT_EQ(m_pApp->GetBloomMode(), 3);

    Type("screenshot");
    EXPECT_EQ(m_pApp->GetScreenshotRequests(), uint32_t(CBaseApp::SHOT_COLOR));
    Type("aascreenshot");
    // The first request is still pending, so the mask holds both bits together.
    EXPECT_EQ(m_pApp->GetScreenshotRequests(), uint32_t(CBaseApp::SHOT_COLOR | CBaseApp::SHOT_ANTIALIASED));

    // Created but not initialised: no renderer yet.
    EXPECT_EQ(Type("rinfo"), (Lines{"Offscreen rendering: 0", "Backbuffer size: 0,0"}));
}

TEST_F(ConsoleRenderCommandsTest, CameraCyclesTheListedOperators)
{
    // Initialised: the main camera that the first-person operator starts at.
    // The start's globe reset the camera when its map loaded.
    ASSERT_TRUE(m_pApp->Init());
    CloseStartGlobe(*m_pApp);
    m_pCamera->m_Calls.clear();
    EXPECT_EQ(Type("camera"), Lines{"Camera Mode: play"});
    // The active operator's place in the list decides the next one. Play is last, so the choice
    // wraps round to free; from free the next line goes on to play.
    EXPECT_EQ(Type("camera free, play"), Lines{"Camera Mode: free"});
    EXPECT_EQ(Type("camera free, play"), Lines{"Camera Mode: play"});
    EXPECT_EQ(Type("camera free, play"), Lines{"Camera Mode: free"});
    // Only unknown names: nothing is activated.
    EXPECT_EQ(Type("camera spin,wobble"), Lines{"Camera Mode: free"});
    // Names match exactly.
    EXPECT_EQ(Type("camera FPS"), Lines{"Camera Mode: free"});
    EXPECT_EQ(Type("camera fps"), Lines{"Camera Mode: fps"});
    EXPECT_EQ(Type("camera orbit"), Lines{"Camera Mode: orbit"});
    // Only entering fps and orbit leaves calls here. The switches between free and play, and the
    // refused names, record none.
    EXPECT_EQ(m_pCamera->m_Calls, (Lines{"PlaceFirstPerson", "SetFollowTarget none"}));

    // Set directly in the fake, to reach the state with no active operator.
    m_pCamera->m_eActive = ICameraController::OPERATOR_NONE;
    EXPECT_EQ(Type("camera"), Lines{"Camera Mode: none"});
}

TEST_F(ConsoleRenderCommandsTest, FreeAndFirstPersonCameraToggles)
{
    ASSERT_TRUE(m_pApp->Init());
    CloseStartGlobe(*m_pApp);
    m_pCamera->m_Calls.clear();
    Type("free_camera");
    EXPECT_EQ(m_pCamera->m_eActive, ICameraController::OPERATOR_FREE);
    Type("free_camera");
    EXPECT_EQ(m_pCamera->m_eActive, ICameraController::OPERATOR_PLAY);

    // From orbit the command goes to play and not to free, unlike from play itself.
    m_pCamera->m_eActive = ICameraController::OPERATOR_ORBIT;
    Type("free_camera");
    EXPECT_EQ(m_pCamera->m_eActive, ICameraController::OPERATOR_PLAY);
    m_pCamera->m_eActive = ICameraController::OPERATOR_NONE;
    Type("free_camera");
    EXPECT_EQ(m_pCamera->m_eActive, ICameraController::OPERATOR_FREE);
    // Four toggles have run by now, and together they reset the camera just once.
    EXPECT_EQ(m_pCamera->m_Calls, Lines{"Reset"});
    // The galaxy view is the exception: free_camera leaves it active.
    m_pCamera->m_eActive = ICameraController::OPERATOR_GALAXY;
    Type("free_camera");
    EXPECT_EQ(m_pCamera->m_eActive, ICameraController::OPERATOR_GALAXY);

    m_pCamera->m_Calls.clear();
    // Still in the galaxy view, which fps_camera does leave. The next call returns to play, not to
    // the galaxy.
    Type("fps_camera");
    EXPECT_EQ(m_pCamera->m_eActive, ICameraController::OPERATOR_FPS);
    Type("fps_camera");
    EXPECT_EQ(m_pCamera->m_eActive, ICameraController::OPERATOR_PLAY);
    // The camera is placed on entering first person only, so two toggles give one call.
    EXPECT_EQ(m_pCamera->m_Calls, Lines{"PlaceFirstPerson"});

    // With no controller the commands must stay silent; m_pCamera is not used after this.
    m_pApp->SetCameraController(nullptr);
    for (const char* pszLine : {"camera", "camera free", "free_camera", "fps_camera"})
        EXPECT_EQ(Type(pszLine), Lines{}) << pszLine;
}

TEST_F(ConsoleRenderCommandsTest, ReloadShadersInAPlayersSetUpOnlyResetsTheDevice)
{
    // The expected output holds only for a set-up without the build script, so the test stops here
    // if there is one.
    ASSERT_FALSE(HasBuildScript());
    EXPECT_EQ(Type("reload_shaders"), Lines{"Shaders reloading finished"});
}

TEST_F(ConsoleRenderCommandsTest, CameraCommandCyclesTheRealControllersNamedViews)
{
    ASSERT_TRUE(m_pApp->Init());
    // The real controller replaces the recording one, so the names and the cycling are checked
    // against its own operators.
    CCameraController* pReal = new CCameraController(nullptr);
    pReal->AddMainOperators();
    m_pApp->SetCameraController(pReal);
    // Cleared because the recording camera is no longer the application's controller.
    m_pCamera = nullptr;
    pReal->SetOperator(ICameraController::OPERATOR_PLAY);
    EXPECT_EQ(Type("camera"), Lines{"Camera Mode: play"});
    // Play is not in the list, so the first name, def, is taken.
    EXPECT_EQ(Type("camera def,free"), Lines{"Camera Mode: def"});
    // Cycling by the controller itself moves from def to free, so the next command starts at the
    // end of its list and wraps to def.
    pReal->CycleOperator();
    EXPECT_EQ(pReal->GetActiveOperator(), ICameraController::OPERATOR_FREE);
    EXPECT_EQ(Type("camera def,free"), Lines{"Camera Mode: def"});
    // With the list turned round def is the last name, and the choice wraps to free.
    EXPECT_EQ(Type("camera free,def"), Lines{"Camera Mode: free"});
    EXPECT_EQ(Type("camera"), Lines{"Camera Mode: free"});
}
