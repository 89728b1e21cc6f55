// The weather commands. Weather is shared game state, so each command typed
// or bound only queues itself; it acts when its console event runs inside a
// simulation step, on every machine at the same game time.
#include "Src/Common/CBaseApp.h"
#include "Src/Common/IGameMap.h"
#include "Src/Common/IWeatherEffect.h"
#include "Src/Game/CGameCommand.h"
#include "Src/Game/ConsoleArgs.h"

namespace
{
IWeatherEffect* MapWeather()
{
    CBaseApp* pApp = CBaseApp::GetBaseApp();
    IGameMap* pMap = pApp ? pApp->GetMap() : nullptr;
    return pMap ? pMap->GetWeatherEffect() : nullptr;
}

class CWeatherCommand : public CGameCommand
{
public:
    using CGameCommand::CGameCommand;

    void OnExecute(CQConsole*, const char* pszArgs) override
    {
        if (!QueuesWithoutWeather() && !MapWeather())
            return;
        if (MoveIntoSimulation(pszArgs))
            return;
        if (IWeatherEffect* pWeather = MapWeather())
            Apply(*pWeather, pszArgs);
    }

protected:
    virtual void Apply(IWeatherEffect& weather, const char* pszArgs) = 0;
    // The snow scale is queued even without a map or weather.
    virtual bool QueuesWithoutWeather() const { return false; }
};

// One command of the weather table: name, help text and the operation.
template <void (*Operation)(IWeatherEffect&, const char*)>
class TWeatherCommand : public CWeatherCommand
{
public:
    using CWeatherCommand::CWeatherCommand;

protected:
    void Apply(IWeatherEffect& weather, const char* pszArgs) override { Operation(weather, pszArgs); }
};

// The console's wind numbers 5 and 6 are the weather's 6 and 5.
int WindModeOf(int iConsoleMode)
{
    static const int s_aiModes[] = {0, 1, 2, 3, 4, 6, 5, 7, 8};
    return s_aiModes[iConsoleMode];
}

void Activate(IWeatherEffect& w, const char* a) { w.SetActive(ParseLeadingInt(a) != 0); }
void System(IWeatherEffect& w, const char* a)
{
    const int iSystem = ParseLeadingInt(a);
    if (iSystem == IWeatherEffect::SYSTEM_SNOW || iSystem == IWeatherEffect::SYSTEM_RAIN)
        w.SetSystem(iSystem);
}
void Pause(IWeatherEffect& w, const char* a) { w.SetPaused(ParseLeadingInt(a) != 0); }
void EmitterSize(IWeatherEffect& w, const char* a) { w.SetEmitterSize(ParseLeadingInt(a)); }
void ParticleSize(IWeatherEffect& w, const char* a) { w.SetParticleSize(ParseLeadingReal(a)); }
void FallTime(IWeatherEffect& w, const char* a) { w.SetFallTime(ParseLeadingReal(a)); }
void GenerationRate(IWeatherEffect& w, const char* a) { w.SetGenerationRate(ParseLeadingReal(a)); }
void VariableSize(IWeatherEffect& w, const char* a) { w.SetVariableParticleSize(ParseLeadingInt(a) != 0); }
void Wind(IWeatherEffect& w, const char* a)
{
    const int iMode = ParseLeadingInt(a);
    if (iMode >= 0 && iMode <= 8)
        w.SetWindMode(WindModeOf(iMode));
}
void Specular(IWeatherEffect& w, const char*) { w.ToggleTerrainSpecular(); }
void Preset(IWeatherEffect& w, const char* a)
{
    const int iPreset = ParseLeadingInt(a);
    if (iPreset >= 0 && iPreset <= 4)
        w.SetPreset(iPreset);
}
void Lightning(IWeatherEffect& w, const char*) { w.StartLightning(); }
void PolarScale(IWeatherEffect& w, const char* a) { w.SetPolarScale(ParseLeadingReal(a)); }
void PolarRotate(IWeatherEffect& w, const char* a) { w.SetPolarRotateSpeed(ParseLeadingReal(a)); }
void PolarColor(IWeatherEffect& w, const char* a)
{
    float afColor[3];
    if (ParseRealTriple(a, afColor))
        w.SetPolarColor(afColor[0], afColor[1], afColor[2]);
}
void PolarAlpha(IWeatherEffect& w, const char* a) { w.SetPolarAlpha(ParseLeadingReal(a)); }
// Missing numbers read as 0.
void SnowScale(IWeatherEffect& w, const char* a)
{
    const char* p = a;
    const int iEnable = ParseLeadingInt(p, &p);
    while (*p && *p != ',')
        ++p;
    if (*p == ',')
        ++p;
    const float fMinScale = ParseLeadingReal(p, &p);
    while (*p && *p != ',')
        ++p;
    if (*p == ',')
        ++p;
    const float fMaxDistance = ParseLeadingReal(p, &p);
    w.SetSnowScale(iEnable != 0, fMinScale, fMaxDistance);
}

class CSnowScaleCommand : public TWeatherCommand<SnowScale>
{
public:
    using TWeatherCommand<SnowScale>::TWeatherCommand;

protected:
    bool QueuesWithoutWeather() const override { return true; }
};

TWeatherCommand<Activate> s_Activate("w_activate", " - switches weather on/off");
TWeatherCommand<System> s_System("w_system", " - switches 0 - snow, 1 - rain systems");
TWeatherCommand<Pause> s_Pause("w_pause", " - pauses weather on/off");
TWeatherCommand<EmitterSize> s_EmitterSize("w_emitter_size", " - sets emitter size");
TWeatherCommand<ParticleSize> s_ParticleSize("w_particle_size", " - sets particle size");
TWeatherCommand<FallTime> s_FallTime("w_fall_time", " - sets time (in secs) one particle reaches the ground");
TWeatherCommand<GenerationRate> s_GenerationRate("w_gen_rate",
                                                 " - sets the generation rate of particles (0 -> min, 1 -> max)");
TWeatherCommand<VariableSize> s_VariableSize("w_var_psize", " - sets variable particle size runtime");
TWeatherCommand<Wind> s_Wind("w_wind",
                             " - sets wind mode; 0 -> no wind; 1->snow storm mode 1; 2-> snow storm mode 1 (light); "
                             "3-> snow storm mode 2 (fast); 4-> snow storm mode 2 (light); 5-> toggles on/off "
                             "particles wind; 6->rain storm; 7-> toggles on/off variable generate rate; 8 -> Galaxy "
                             "(static blue wind) ) ");
TWeatherCommand<Specular> s_Specular("w_specular", " - toggles terrain specular on/off");
TWeatherCommand<Preset> s_Preset("w_predef",
                                 " - sets predefined weather mode; 0 -> snow - light; 1 ->snow - hard; 2-> rain light; "
                                 "3-> rain hard; 4->galaxy ");
TWeatherCommand<Lightning> s_Lightning("w_lightning", " - starts a lightning");
TWeatherCommand<PolarScale> s_PolarScale("w_polar_scale", " - Sets polar scale in galaxy mode");
TWeatherCommand<PolarRotate> s_PolarRotate("w_polar_rotate", " - Sets rotate speed of clouds in galaxy mode (degrees/sec)");
TWeatherCommand<PolarColor> s_PolarColor("w_polar_color", " - Sets clouds color in galaxy mode");
TWeatherCommand<PolarAlpha> s_PolarAlpha("w_polar_alpha", " - Sets alpha in galaxy mode wind");
CSnowScaleCommand s_SnowScale("w_scale", " - Sets snow particle system scale (enable, minscale,maxdistance)");
}  // namespace
