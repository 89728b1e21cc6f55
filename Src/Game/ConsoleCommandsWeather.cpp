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
// Null when the application, its map or the map's weather is absent, so callers test one pointer.
IWeatherEffect* MapWeather()
{
    CBaseApp* pApp = CBaseApp::GetBaseApp();
    IGameMap* pMap = pApp ? pApp->GetMap() : nullptr;
    return pMap ? pMap->GetWeatherEffect() : nullptr;
}

// Base of the weather commands. A command may pass through OnExecute twice: first as typed or
// bound, when MoveIntoSimulation takes it over, then as a console event, when MoveIntoSimulation
// returns false and Apply runs. Derived classes supply only the operation and, if needed, the
// queueing rule.
class CWeatherCommand : public CGameCommand
{
public:
    using CGameCommand::CGameCommand;

    void OnExecute(CQConsole*, const char* pszArgs) override
    {
        // Tested before queueing, so a command that could have no effect now is not queued at all.
        if (!QueuesWithoutWeather() && !MapWeather())
            return;
        // True means the command has been handed on with its text. Applying it here as well would
        // change the weather outside the simulation step, on this machine alone.
        if (MoveIntoSimulation(pszArgs))
            return;
        // Looked up again because the check above is skipped for commands that queue without
        // weather. Such a command ends here without effect if there is still none.
        if (IWeatherEffect* pWeather = MapWeather())
            Apply(*pWeather, pszArgs);
    }

protected:
    // Called only from OnExecute and only with existing weather. The text arrives unparsed, so
    // checking it is left to the operation.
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
    // The operation is a template argument, so each command is a type of its own and needs no
    // stored function pointer.
    void Apply(IWeatherEffect& weather, const char* pszArgs) override { Operation(weather, pszArgs); }
};

// The console's wind numbers 5 and 6 are the weather's 6 and 5.
int WindModeOf(int iConsoleMode)
{
    // Indexed by the console's number without a check, so the caller must have limited it to 0 to
    // 8, as WeatherWind does. Console mode 5 yields 6, 6 yields 5 and 4 stays 4.
    static const int s_aiModes[] = {0, 1, 2, 3, 4, 6, 5, 7, 8};
    return s_aiModes[iConsoleMode];
}

// The argument's leading integer or number; false, and nothing for the
// command, when the text does not begin with one.
bool WeatherInt(const char* pszArgs, int& iValue)
{
    // Null text is read as empty text, which holds no number.
    const char* pszStart = pszArgs ? pszArgs : "";
    const char* pszEnd = pszStart;
    iValue = ParseLeadingInt(pszStart, &pszEnd);
    // The moved end pointer, not the value, tells success: a typed "0" counts as a number, while
    // "abc" leaves the end at the start. iValue is written in both cases, so callers must test the
    // result first.
    return pszEnd != pszStart;
}

// Follows the same contract as WeatherInt: fValue means something only when the result is true.
bool WeatherReal(const char* pszArgs, float& fValue)
{
    const char* pszStart = pszArgs ? pszArgs : "";
    const char* pszEnd = pszStart;
    fValue = ParseLeadingReal(pszStart, &pszEnd);
    return pszEnd != pszStart;
}

void WeatherActivate(IWeatherEffect& w, const char* a)
{
    int i = 0;
    // Any number other than 0 switches the weather on, negative ones too; text without a number
    // leaves the state as it is.
    if (WeatherInt(a, i))
        w.SetActive(i != 0);
}
void WeatherSystem(IWeatherEffect& w, const char* a)
{
    int iSystem = 0;
    // Numbers other than the two system constants are ignored, not clamped to the nearest one.
    if (WeatherInt(a, iSystem) && (iSystem == IWeatherEffect::SYSTEM_SNOW || iSystem == IWeatherEffect::SYSTEM_RAIN))
        w.SetSystemUnderParent(iSystem);
}
void WeatherPause(IWeatherEffect& w, const char* a)
{
    int i = 0;
    if (WeatherInt(a, i))
        w.SetPaused(i != 0);
}
void WeatherEmitterSize(IWeatherEffect& w, const char* a)
{
    int i = 0;
    if (WeatherInt(a, i))
        w.SetEmitterSize(i);
}
void WeatherParticleSize(IWeatherEffect& w, const char* a)
{
    float f = 0.0f;
    if (WeatherReal(a, f))
        w.SetParticleSize(f);
}
void WeatherFallTime(IWeatherEffect& w, const char* a)
{
    float f = 0.0f;
    if (WeatherReal(a, f))
        w.SetFallTime(f);
}
void WeatherGenerationRate(IWeatherEffect& w, const char* a)
{
    float f = 0.0f;
    if (WeatherReal(a, f))
        w.SetGenerationRate(f);
}
void WeatherVariableSize(IWeatherEffect& w, const char* a)
{
    int i = 0;
    if (WeatherInt(a, i))
        w.SetVariableParticleSize(i != 0);
}
void WeatherWind(IWeatherEffect& w, const char* a)
{
    int iMode = 0;
    // The range check protects the table lookup in WindModeOf; -1 or 9 leaves the wind unchanged.
    if (WeatherInt(a, iMode) && iMode >= 0 && iMode <= 8)
        w.SetWindMode(WindModeOf(iMode));
}
// The text is ignored. The result of a toggle depends on the state before it, so the command has
// to run equally often on every machine.
void WeatherSpecular(IWeatherEffect& w, const char*) { w.ToggleTerrainSpecular(); }
void WeatherPreset(IWeatherEffect& w, const char* a)
{
    int iPreset = 0;
    // Only the five presets named in the help text pass; other numbers are ignored.
    if (WeatherInt(a, iPreset) && iPreset >= 0 && iPreset <= 4)
        w.SetPreset(iPreset);
}
void WeatherLightning(IWeatherEffect& w, const char*) { w.StartLightning(); }
void WeatherPolarScale(IWeatherEffect& w, const char* a)
{
    float f = 0.0f;
    if (WeatherReal(a, f))
        w.SetPolarScale(f);
}
void WeatherPolarRotate(IWeatherEffect& w, const char* a)
{
    float f = 0.0f;
    if (WeatherReal(a, f))
        w.SetPolarRotateSpeed(f);
}
void WeatherPolarColor(IWeatherEffect& w, const char* a)
{
    float afColor[3];
    // The array is not initialised, so it may be read only after the triple has been parsed
    // successfully.
    if (ParseRealTriple(a, afColor))
        w.SetPolarColor(afColor[0], afColor[1], afColor[2]);
}
void WeatherPolarAlpha(IWeatherEffect& w, const char* a)
{
    float f = 0.0f;
    if (WeatherReal(a, f))
        w.SetPolarAlpha(f);
}
// The switch must be a number; missing numbers after it read as 0.
void WeatherSnowScale(IWeatherEffect& w, const char* a)
{
    const char* p = a ? a : "";
    const char* pStart = p;
    // p is both the input and the end of the number. The copy in pStart shows whether anything was
    // read.
    const int iEnable = ParseLeadingInt(p, &p);
    if (p == pStart)
        return;
    // Skips what is left before the comma, then the comma itself. With "1, 0.5, 200" the three
    // reads give 1, 0.5 and 200; with "1" alone p stays at the terminator and both scales read as
    // 0.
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
    // Both numbers are passed on even when the switch is 0.
    w.SetSnowScale(iEnable != 0, fMinScale, fMaxDistance);
}

// Differs from the other table entries only in passing OnExecute's first check without weather.
class CSnowScaleCommand : public TWeatherCommand<WeatherSnowScale>
{
public:
    using TWeatherCommand<WeatherSnowScale>::TWeatherCommand;

protected:
    bool QueuesWithoutWeather() const override { return true; }
};

TWeatherCommand<WeatherActivate> s_WeatherActivate("w_activate", " - switches weather on/off");
TWeatherCommand<WeatherSystem> s_WeatherSystem("w_system", " - switches 0 - snow, 1 - rain systems");
TWeatherCommand<WeatherPause> s_WeatherPause("w_pause", " - pauses weather on/off");
TWeatherCommand<WeatherEmitterSize> s_WeatherEmitterSize("w_emitter_size", " - sets emitter size");
TWeatherCommand<WeatherParticleSize> s_WeatherParticleSize("w_particle_size", " - sets particle size");
TWeatherCommand<WeatherFallTime> s_WeatherFallTime("w_fall_time", " - sets time (in secs) one particle reaches the ground");
TWeatherCommand<WeatherGenerationRate> s_WeatherGenerationRate("w_gen_rate",
                                                 " - sets the generation rate of particles (0 -> min, 1 -> max)");
TWeatherCommand<WeatherVariableSize> s_WeatherVariableSize("w_var_psize", " - sets variable particle size runtime");
// The help text lists the console's numbers, before WindModeOf translates them: 6 typed here
// reaches the weather as 5.
TWeatherCommand<WeatherWind> s_WeatherWind("w_wind",
                             " - sets wind mode; 0 -> no wind; 1->snow storm mode 1; 2-> snow storm mode 1 (light); "
                             "3-> snow storm mode 2 (fast); 4-> snow storm mode 2 (light); 5-> toggles on/off "
                             "particles wind; 6->rain storm; 7-> toggles on/off variable generate rate; 8 -> Galaxy "
                             "(static blue wind) ) ");
TWeatherCommand<WeatherSpecular> s_WeatherSpecular("w_specular", " - toggles terrain specular on/off");
TWeatherCommand<WeatherPreset> s_WeatherPreset("w_predef",
                                 " - sets predefined weather mode; 0 -> snow - light; 1 ->snow - hard; 2-> rain light; "
                                 "3-> rain hard; 4->galaxy ");
TWeatherCommand<WeatherLightning> s_WeatherLightning("w_lightning", " - starts a lightning");
TWeatherCommand<WeatherPolarScale> s_WeatherPolarScale("w_polar_scale", " - Sets polar scale in galaxy mode");
TWeatherCommand<WeatherPolarRotate> s_WeatherPolarRotate("w_polar_rotate", " - Sets rotate speed of clouds in galaxy mode (degrees/sec)");
TWeatherCommand<WeatherPolarColor> s_WeatherPolarColor("w_polar_color", " - Sets clouds color in galaxy mode");
TWeatherCommand<WeatherPolarAlpha> s_WeatherPolarAlpha("w_polar_alpha", " - Sets alpha in galaxy mode wind");
CSnowScaleCommand s_WeatherSnowScale("w_scale", " - Sets snow particle system scale (enable, minscale,maxdistance)");
}  // namespace
