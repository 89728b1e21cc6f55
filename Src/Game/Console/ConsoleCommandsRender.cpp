// The rendering, lighting, screenshot and camera commands. They change
// presentation only and act at once on the machine where they are entered.
#include <cstring>
#include <strings.h>

#include "Src/Common/App/BaseAppHelpers.h"
#include "Src/Common/App/CBaseApp.h"
#include "Src/Common/App/ICameraController.h"
#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/GameFileSystem.h"
#include "Src/Common/Models/PresentationSwitches.h"
#include "Src/Common/World/IGameMap.h"
#include "Src/Common/World/IMapCommands.h"
#include "Src/Game/Console/CGameCommand.h"
#include "Src/Game/Console/CGameConsoleBase.h"
#include "Src/Game/Console/ConsoleArgs.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/renderer/NiDX9SurfaceBuffer.h"
#include "engine/scene/NiCamera.h"
#include "engine/scene/NiColor.h"
#include "engine/scene/NiDirectionalLight.h"
#include "engine/scene/NiRenderedTexture.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/CQVarList.h"

namespace
{
// Binds console command names to plain handler functions through the static CRenderCommand objects
// at the end. Running a command calls its handler, which looks up the application, map or camera
// controller afresh through small helpers that yield null when a link is absent; no such pointer
// is kept between calls. Many handlers share one pattern: empty argument text prints the current
// value, other text sets it. The settings themselves live in the application, the map or the
// shared presentation switches.
CBaseApp* RenderApp()
{
    return CBaseApp::GetBaseApp();
}

// A non-null result also proves that the application exists, so handlers that have checked the map
// go on to use RenderApp() without a second test.
IMapCommands* RenderMap()
{
    CBaseApp* pApp = RenderApp();
    IGameMap* pMap = pApp ? pApp->GetMap() : nullptr;
    return pMap ? pMap->GetCommands() : nullptr;
}

// As with the map, a non-null controller implies a non-null application, which the camera handlers
// rely on.
ICameraController* RenderCamera()
{
    CBaseApp* pApp = RenderApp();
    return pApp ? pApp->GetCameraController() : nullptr;
}

// Components times 255, each truncated.
void PrintColor(CQConsole* pConsole, const char* pszFormat, const float afColor[3])
{
    // No clamping: 0.5 prints as 127, 1.0 as 255 and 2.0 as 510. The format must contain exactly
    // three %d fields.
    pConsole->Printf(pszFormat, int(afColor[0] * 255.0f), int(afColor[1] * 255.0f), int(afColor[2] * 255.0f));
}

// Function-style commands: a name, a help text and a handler.
using THandler = void (*)(CQConsole* pConsole, const char* pszArgs);

class CRenderCommand : public CGameCommand
{
public:
    CRenderCommand(const char* pszName, const char* pszHelp, THandler pfnHandler)
        : CGameCommand(pszName, pszHelp), m_pfnHandler(pfnHandler)
    {
    }

    // The handler pointer is called untested, so a command must be given a real function. Handlers
    // look at pszArgs[0] straight away, so "no arguments" has to arrive as an empty string, not as
    // null.
    void OnExecute(CQConsole* pConsole, const char* pszArgs) override { m_pfnHandler(pConsole, pszArgs); }

private:
    THandler m_pfnHandler;
};

void BloomCommand(CQConsole* pConsole, const char* pszArgs)
{
    CBaseApp* pApp = RenderApp();
    if (!pApp)
        return;
    if (pszArgs[0])
        pApp->SetBloomMode(ParseLeadingInt(pszArgs), 1.0f);
    else
        pConsole->Printf("Bloom effect: %d", pApp->GetBloomMode());
}

void BrightCommand(CQConsole* pConsole, const char* pszArgs)
{
    IMapCommands* pMap = RenderMap();
    if (!pMap)
        return;
    CQVarList& vars = pMap->GetVars();
    if (pszArgs[0]) {
        const float fValue = ParseLeadingReal(pszArgs);
        // Both variables get the same number, while the query below reads just the first, so they
        // must be written together.
        SetVarFloat(vars, CQSID("brightness"), fValue);
        SetVarFloat(vars, CQSID("brightness_unit"), fValue);
        return;
    }
    // This starting value is what gets printed if the lookup leaves the variable untouched.
    float fBrightness = 0.0f;
    GetVarFloat(&vars, fBrightness, CQSID("brightness"));
    pConsole->Printf("Bright effect: %g", double(fBrightness));
}

void SunColorCommand(CQConsole* pConsole, const char* pszArgs)
{
    IMapCommands* pMap = RenderMap();
    if (!pMap)
        return;
    // Comes before the arguments are examined, so a plain query clears the sky set too, and the
    // colour printed is the one in force afterwards.
    if (pMap->HasSkySet())
        pMap->ClearSky();
    float afColor[3];
    if (!pszArgs[0]) {
        pMap->GetSunColor(afColor);
        PrintColor(pConsole, "Sun color is %d,%d,%d", afColor);
        return;
    }
    // afColor has no initial value, so it may be used only once parsing has succeeded. A failed
    // parse leaves the colour as it was and prints nothing.
    if (!ParseRealTriple(pszArgs, afColor))
        return;
    pMap->SetSunColor(afColor);
    pMap->ApplySunColor();
    pMap->SetSavedSunColor(afColor);
}

void AmbientColorCommand(CQConsole* pConsole, const char* pszArgs)
{
    IMapCommands* pMap = RenderMap();
    if (!pMap)
        return;
    float afColor[3];
    if (!pszArgs[0]) {
        pMap->GetAmbientColor(afColor);
        PrintColor(pConsole, "Ambient color is %d,%d,%d", afColor);
        return;
    }
    if (!ParseRealTriple(pszArgs, afColor))
        return;
    pMap->SetAmbientColor(afColor);
    // Without a default light the map colour is still set, refreshed and saved; just the light's
    // own update is skipped.
    if (NiDirectionalLight* pkLight = RenderApp()->GetDefaultLight()) {
        pkLight->SetAmbientColor(Color(afColor[0], afColor[1], afColor[2]));
        // The light is edited in place, so its address does not reveal the change; the raised
        // revision number does.
        pkLight->IncRevisionID();
    }
    pMap->RefreshAllObjects();
    pMap->SetSavedAmbientColor(afColor);
}

void FogColorCommand(CQConsole* pConsole, const char* pszArgs)
{
    IMapCommands* pMap = RenderMap();
    if (!pMap)
        return;
    float afColor[3];
    if (!pszArgs[0]) {
        pMap->GetFogColor(afColor);
        PrintColor(pConsole, "Fog color is %d,%d,%d", afColor);
        return;
    }
    if (ParseRealTriple(pszArgs, afColor))
        pMap->SetFogColor(afColor);
}

void ShadowsCommand(CQConsole* pConsole, const char* pszArgs)
{
    CBaseApp* pApp = RenderApp();
    if (!pApp)
        return;
    // Any non-zero number enables shadows, so 2 acts like 1.
    if (pszArgs[0])
        pApp->EnableShadows(ParseLeadingInt(pszArgs) != 0);
    else
        pConsole->Print(pApp->AreShadowsEnabled() ? "Shadows are enabled" : "Shadows are disabled");
}

void ShadowTypeCommand(CQConsole* pConsole, const char* pszArgs)
{
    TPresentationSwitches& switches = GetPresentationSwitches();
    if (pszArgs[0])
        switches.m_iShadowType = ParseLeadingInt(pszArgs);
    else
        pConsole->Printf("Shadow type: %d", switches.m_iShadowType);
}

void TerrainShadowsCommand(CQConsole* pConsole, const char* pszArgs)
{
    TPresentationSwitches& switches = GetPresentationSwitches();
    // The switch is not stored in the map; this only makes the command do nothing while no map is
    // present.
    if (!RenderMap())
        return;
    if (pszArgs[0]) {
        // Without the shadow map renderer the request is dropped silently and the stored switch
        // keeps its value.
        if (switches.m_bShadowMapRenderer)
            switches.m_bTerrainShadows = ParseLeadingInt(pszArgs) != 0;
        return;
    }
    // Reports the effective state: a stored true still prints as disabled when the shadow map
    // renderer is off.
    const bool bOn = switches.m_bShadowMapRenderer && switches.m_bTerrainShadows;
    pConsole->Print(bOn ? "Terrain shadows are enabled" : "Terrain shadows are disabled");
}

void HighObjectsCommand(CQConsole* pConsole, const char* pszArgs)
{
    IMapCommands* pMap = RenderMap();
    if (pszArgs[0]) {
        if (pMap)
            pMap->SetHighObjectsTransparency(ParseLeadingInt(pszArgs) != 0);
        return;
    }
    // With no map the answer is "disabled", whereas an attempt to set the value is ignored.
    const bool bOn = pMap && pMap->GetHighObjectsTransparency();
    pConsole->Print(bOn ? "high objects transparency is enabled" : "high objects transparency is disabled");
}

void ToggleReflections(CQConsole* pConsole)
{
    IMapCommands* pMap = RenderMap();
    if (!pMap)
        return;
    const bool bOn = !pMap->GetReflections();
    pMap->SetReflections(bOn);
    pConsole->Printf("Reflections are %s", bOn ? "ON" : "OFF");
    CBaseApp* pApp = RenderApp();
    const int iBasins = pMap->GetWaterBasinCount();
    // Basin 0 is skipped: a count of 3 renders basins 1 and 2, and a count of 0 or 1 renders none.
    // The loop runs after switching off as well as after switching on.
    for (int i = 1; i < iBasins; ++i)
        pMap->RenderWaterReflection(i, pApp->GetCamera(), pApp->GetTime());
}

// The words of the render hide mask.
struct THideWord
{
    const char* pszWord;
    // One distinct bit per word, so that flipping it leaves the other layers alone.
    uint32_t uBit;
};

const THideWord s_aHideWords[] = {
    {"ter", 0x1},    {"sky", 0x2},    {"dec", 0x4},        {"obj", 0x8},     {"hufx", 0x10},
    {"flora", 0x20}, {"ui", 0x40},    {"groundfog", 0x80}, {"trees", 0x100},
};

void RenderLayerCommand(CQConsole* pConsole, const char* pszArgs)
{
    // Handled ahead of the table because reflections are a map setting with no bit in the hide
    // mask.
    if (!strcasecmp(pszArgs, "ref")) {
        ToggleReflections(pConsole);
        return;
    }
    CBaseApp* pApp = RenderApp();
    if (!pApp)
        return;
    for (const THideWord& word : s_aHideWords) {
        // The whole argument text must equal one word, ignoring case. "ter sky" matches nothing
        // and ends without a message.
        if (!strcasecmp(pszArgs, word.pszWord)) {
            // Exclusive or makes the command a toggle: from mask 0x40, "sky" gives 0x42, and a
            // second "sky" gives 0x40 again. A set bit means hidden.
            pApp->SetRenderHideMask(pApp->GetRenderHideMask() ^ word.uBit);
            return;
        }
    }
}

void ToggleReflectionsCommand(CQConsole* pConsole, const char*)
{
    ToggleReflections(pConsole);
}

void ScreenshotCommand(CQConsole*, const char*)
{
    if (CBaseApp* pApp = RenderApp())
        pApp->RequestScreenshot(CBaseApp::SHOT_COLOR);
}

void AntialiasedShotCommand(CQConsole*, const char*)
{
    if (CBaseApp* pApp = RenderApp())
        pApp->RequestScreenshot(CBaseApp::SHOT_ANTIALIASED);
}

void RendererInfoCommand(CQConsole* pConsole, const char*)
{
    CBaseApp* pApp = RenderApp();
    if (!pApp)
        return;
    // Null both when offscreen rendering is off and when there is no texture, so either case
    // prints 0 and omits the size.
    NiRenderedTexture* pkOffscreen = pApp->IsOffscreenEnabled() ? pApp->GetOffscreenTexture() : nullptr;
    pConsole->Printf("Offscreen rendering: %d", pkOffscreen ? 1 : 0);
    if (pkOffscreen)
        pConsole->Printf("Offscreen texture size: %d,%d", int(pkOffscreen->GetWidth()), int(pkOffscreen->GetHeight()));
    NiDX9Renderer* pkRenderer = pApp->GetRenderer();
    NiDX9BackBuffer* pkBack = pkRenderer ? pkRenderer->GetDefaultRenderTarget() : nullptr;
    pConsole->Printf("Backbuffer size: %d,%d", pkBack ? int(pkBack->GetWidth()) : 0, pkBack ? int(pkBack->GetHeight()) : 0);
}

void ReloadShadersCommand(CQConsole* pConsole, const char*)
{
    CBaseApp* pApp = RenderApp();
    if (!pApp)
        return;
    // Only a studio set-up builds its data; a player's has no script.
    if (HasBuildScript())
        RunBuildScript();
    // Runs with or without a build script, and after it, so a rebuild is started before the device
    // is reset.
    pApp->ResetDevice();
    pConsole->Print("Shaders reloading finished");
}

void RestoreDeviceCommand(CQConsole*, const char*)
{
    CBaseApp* pApp = RenderApp();
    if (NiDX9Renderer* pkRenderer = pApp ? pApp->GetRenderer() : nullptr)
        pkRenderer->Recreate();
}

void SelectionCommand(CQConsole*, const char*)
{
    IMapCommands* pMap = RenderMap();
    if (!pMap)
        return;
    // Clears the selection before the switch flips, so no object stays selected across the change
    // of visuals.
    pMap->ClearSelection();
    TPresentationSwitches& switches = GetPresentationSwitches();
    switches.m_bSelectionVisuals = !switches.m_bSelectionVisuals;
}

void FeedbackCommand(CQConsole*, const char*)
{
    TPresentationSwitches& switches = GetPresentationSwitches();
    switches.m_bFeedbackVisuals = !switches.m_bFeedbackVisuals;
}

void CameraShakeCommand(CQConsole* pConsole, const char* pszArgs)
{
    TPresentationSwitches& switches = GetPresentationSwitches();
    if (pszArgs[0])
        switches.m_bCameraShake = ParseLeadingInt(pszArgs) != 0;
    else
        pConsole->Printf("Camera shaking: %d", switches.m_bCameraShake ? 1 : 0);
}

// At the main camera, looking along its view direction.
void PlaceFirstPerson(ICameraController& camera)
{
    // Callers already hold a camera controller, so the application is known to exist. The main
    // camera may still be null, in which case the view is not moved.
    NiCamera* pkCamera = RenderApp()->GetCamera();
    if (pkCamera)
        camera.PlaceFirstPerson(pkCamera->GetWorldTranslate(), pkCamera->GetWorldDirection());
}

void PrintCameraMode(CQConsole* pConsole, ICameraController& camera)
{
    const char* pszName = camera.GetActiveOperatorName();
    // The substitute matters because passing null for %s is undefined behaviour.
    pConsole->Printf("Camera Mode: %s", pszName ? pszName : "none");
}

void CameraCommand(CQConsole* pConsole, const char* pszArgs)
{
    ICameraController* pCamera = RenderCamera();
    if (!pCamera)
        return;
    if (!pszArgs[0]) {
        PrintCameraMode(pConsole, *pCamera);
        return;
    }
    // The new list replaces the previous cycle instead of extending it.
    pCamera->ClearCycle();
    // Splits the text at commas, trims spaces and tabs from both ends of each piece and skips
    // empty pieces: "free, fps ,,orbit" adds "free", "fps" and "orbit" in that order.
    for (const char* p = pszArgs; *p;) {
        const char* pEnd = strchr(p, ',');
        if (!pEnd)
            pEnd = p + strlen(p);
        const char* pBegin = p;
        const char* pLast = pEnd;
        while (pBegin < pLast && (*pBegin == ' ' || *pBegin == '\t'))
            ++pBegin;
        while (pLast > pBegin && (pLast[-1] == ' ' || pLast[-1] == '\t'))
            --pLast;
        const CQString name = CQString::FromBuffer(pBegin, int(pLast - pBegin));
        if (!name.IsEmpty())
            pCamera->AddToCycle(name.GetText());
        // Steps over a comma but stays on the terminator, which ends the loop; adding one there
        // would read past the string.
        p = *pEnd ? pEnd + 1 : pEnd;
    }
    pCamera->CycleOperator();
    // Asks which operator is now active, since the cycle decides that and the follow-up set-up
    // depends on it.
    const ICameraController::TOperator eActive = pCamera->GetActiveOperator();
    if (eActive == ICameraController::OPERATOR_FPS)
        PlaceFirstPerson(*pCamera);
    else if (ICameraController::IsFollowOperator(eActive)) {
        // The selected object is reached through the game console class; with another kind of
        // console the cast gives null, and the follow target is set to null.
        CGameConsoleBase* pGameConsole = dynamic_cast<CGameConsoleBase*>(pConsole);
        pCamera->SetFollowTarget(pGameConsole ? pGameConsole->GetSelectedObject() : nullptr);
    }
    PrintCameraMode(pConsole, *pCamera);
}

void FreeCameraCommand(CQConsole*, const char*)
{
    ICameraController* pCamera = RenderCamera();
    if (!pCamera)
        return;
    const ICameraController::TOperator eActive = pCamera->GetActiveOperator();
    if (eActive == ICameraController::OPERATOR_GALAXY)
        return;
    if (eActive == ICameraController::OPERATOR_NONE) {
        pCamera->Reset();
        RenderApp()->SetCameraOperator(ICameraController::OPERATOR_FREE);
    } else {
        // Play switches to free, and any other operator that gets this far, such as first person
        // or free itself, returns to play.
        RenderApp()->SetCameraOperator(eActive == ICameraController::OPERATOR_PLAY ? ICameraController::OPERATOR_FREE
                                                                                   : ICameraController::OPERATOR_PLAY);
    }
}

void FpsCameraCommand(CQConsole*, const char*)
{
    ICameraController* pCamera = RenderCamera();
    if (!pCamera)
        return;
    if (pCamera->GetActiveOperator() == ICameraController::OPERATOR_FPS) {
        // Leaving first person leads to the play operator; the one in use before is not
        // remembered.
        RenderApp()->SetCameraOperator(ICameraController::OPERATOR_PLAY);
        return;
    }
    RenderApp()->SetCameraOperator(ICameraController::OPERATOR_FPS);
    // Placement follows the switch, so the first-person operator is already selected when it
    // receives the main camera's position and direction.
    PlaceFirstPerson(*pCamera);
}

// These objects are constructed in the order written, each pairing a name and help text with a
// handler above. A new command needs a handler and one line here.
CRenderCommand s_PpBloom("pp_bloom", " [0 | 1 | 2] - enables/disables offscreen bloom effect", BloomCommand);
CRenderCommand s_PpBright("pp_bright", " Sets brightness effect", BrightCommand);
CRenderCommand s_SunColor("sun_color", " - sets a sunlight color", SunColorCommand);
CRenderCommand s_AmbColor("amb_color", " - sets a ambient color", AmbientColorCommand);
CRenderCommand s_FogColor("fog_color", " - sets a fog color", FogColorCommand);
CRenderCommand s_Shadows("shadows", " [0/1] - enable/disable shadows", ShadowsCommand);
CRenderCommand s_ShadT("shad_t", " [0/1/2] - change shadows type", ShadowTypeCommand);
CRenderCommand s_TerShadows("tershadows", " [0/1] - enable/disable terrain casting shadows", TerrainShadowsCommand);
CRenderCommand s_HighObj("high_obj", " [0/1] - enable/disable high objects transparency", HighObjectsCommand);
// The help repeats the words of s_aHideWords plus "ref", so a change to that table has to be made
// here too.
CRenderCommand s_Rf("rf", " [ter | dec | flora | trees  | groundfog | sky | obj | hufx | ui | ref] - toggles on/off rendering",
                    RenderLayerCommand);
// Does the same as "rf ref", since both end in ToggleReflections.
CRenderCommand s_ToggleReflections("toggle_reflections", " - toggles water reflections on/off", ToggleReflectionsCommand);
CRenderCommand s_Screenshot("screenshot", " - get a screenshot", ScreenshotCommand);
CRenderCommand s_AaScreenshot("aascreenshot", " - get an antialiased screenshot", AntialiasedShotCommand);
CRenderCommand s_RInfo("rinfo", " prints renderer information like offscreen and backbuffer sizes", RendererInfoCommand);
CRenderCommand s_ReloadShaders("reload_shaders", " - reloads all shaders", ReloadShadersCommand);
CRenderCommand s_Rd("rd", " - restore the graphics device", RestoreDeviceCommand);
CRenderCommand s_Selection("selection", " - toggles object selection visualization", SelectionCommand);
CRenderCommand s_Feedback("feedback", " - toggles object feedback visualization", FeedbackCommand);
CRenderCommand s_CameraShake("camera_shake", " [0 | 1] - enables/disables camera shaking", CameraShakeCommand);
CRenderCommand s_Camera("camera", " - toggles cameras mode [def,free,fps,follow,orbit,meta]", CameraCommand);
CRenderCommand s_FreeCamera("free_camera", " - toggles free camera in game", FreeCameraCommand);
CRenderCommand s_FpsCamera("fps_camera", " - toggles fps camera in game", FpsCameraCommand);
}  // namespace
