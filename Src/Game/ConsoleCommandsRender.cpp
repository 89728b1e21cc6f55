// The rendering, lighting, screenshot and camera commands. They change
// presentation only and act at once on the machine where they are entered.
// They are registered with their help texts here; their effects need the
// frame drawing, the map's lighting and the camera controller, and each
// handler takes its effect when those reach the application.
#include "Src/Game/CGameCommand.h"

namespace
{
class CPresentationCommand : public CGameCommand
{
public:
    using CGameCommand::CGameCommand;

    void OnExecute(CQConsole*, const char*) override {}
};

CPresentationCommand s_PpBloom("pp_bloom", " [0 | 1 | 2] - enables/disables offscreen bloom effect");
CPresentationCommand s_PpBright("pp_bright", " Sets brightness effect");
CPresentationCommand s_SunColor("sun_color", " - sets a sunlight color");
CPresentationCommand s_AmbColor("amb_color", " - sets a ambient color");
CPresentationCommand s_FogColor("fog_color", " - sets a fog color");
CPresentationCommand s_Shadows("shadows", " [0/1] - enable/disable shadows");
CPresentationCommand s_ShadT("shad_t", " [0/1/2] - change shadows type");
CPresentationCommand s_TerShadows("tershadows", " [0/1] - enable/disable terrain casting shadows");
CPresentationCommand s_HighObj("high_obj", " [0/1] - enable/disable high objects transparency");
CPresentationCommand s_Rf("rf", " [ter | dec | flora | trees  | groundfog | sky | obj | hufx | ui | ref] - toggles on/off rendering");
CPresentationCommand s_ToggleReflections("toggle_reflections", " - toggles water reflections on/off");
CPresentationCommand s_Screenshot("screenshot", " - get a screenshot");
CPresentationCommand s_AaScreenshot("aascreenshot", " - get an antialiased screenshot");
CPresentationCommand s_RInfo("rinfo", " prints renderer information like offscreen and backbuffer sizes");
CPresentationCommand s_ReloadShaders("reload_shaders", " - reloads all shaders");
CPresentationCommand s_Rd("rd", " - restore the graphics device");
CPresentationCommand s_Selection("selection", " - toggles object selection visualization");
CPresentationCommand s_Feedback("feedback", " - toggles object feedback visualization");
CPresentationCommand s_CameraShake("camera_shake", " [0 | 1] - enables/disables camera shaking");
CPresentationCommand s_Camera("camera", " - toggles cameras mode [def,free,fps,follow,orbit,meta]");
CPresentationCommand s_FreeCamera("free_camera", " - toggles free camera in game");
CPresentationCommand s_FpsCamera("fps_camera", " - toggles fps camera in game");
}  // namespace
