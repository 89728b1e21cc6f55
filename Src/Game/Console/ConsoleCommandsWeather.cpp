// The weather commands. Weather is shared game state, so each command typed
// or bound only queues itself; it acts when its console event runs inside a
// simulation step, on every machine at the same game time.
#include "Src/Common/App/CBaseApp.h"
#include "Src/Common/Map/IWeatherEffect.h"
#include "Src/Common/World/IGameMap.h"
#include "Src/Game/Console/CGameCommand.h"
#include "Src/Game/Console/ConsoleArgs.h"

namespace
{
IWeatherEffect* MapWeather()
{
    CBaseApp* pApp = CBaseApp::GetBaseApp();
    IGameMap* pMap = pApp ? pApp->GetMap() : nullptr;
    return pMap ? pMap->GetWeatherEffect() : nullptr;
}

// The console's wind numbers 5 and 6 are the weather's 6 and 5.
int WindModeOf(int iConsoleMode)
{
    static const int s_aiModes[] = {0, 1, 2, 3, 4, 6, 5, 7, 8};
    return s_aiModes[iConsoleMode];
}

// The argument's leading integer or number; false, and nothing for the
// command, when the text does not begin with one.
bool WeatherInt(const char* pszArgs, int& iValue)
{
    const char* pszStart = pszArgs ? pszArgs : "";
    const char* pszEnd = pszStart;
    iValue = ParseLeadingInt(pszStart, &pszEnd);
    return pszEnd != pszStart;
}

bool WeatherReal(const char* pszArgs, float& fValue)
{
    const char* pszStart = pszArgs ? pszArgs : "";
    const char* pszEnd = pszStart;
    fValue = ParseLeadingReal(pszStart, &pszEnd);
    return pszEnd != pszStart;
}

// What a weather command reads from its arguments.
enum EWeatherArgs
{
    WEATHER_ARGS_NONE,
    WEATHER_ARGS_INT,     // m_iValue
    WEATHER_ARGS_REAL,    // m_afValues[0]
    WEATHER_ARGS_COLOR,   // m_afValues, three numbers
    WEATHER_ARGS_SCALE,   // m_iValue, then m_afValues[0] and [1] after commas
};

struct TWeatherArgs
{
    int m_iValue = 0;
    float m_afValues[3] = {0.0f, 0.0f, 0.0f};
};

// The snow scale's switch must be a number; missing numbers after it read
// as 0.
bool WeatherScaleArgs(const char* pszArgs, TWeatherArgs& args)
{
    const char* p = pszArgs ? pszArgs : "";
    const char* pStart = p;
    args.m_iValue = ParseLeadingInt(p, &p);
    if (p == pStart)
        return false;
    for (int i = 0; i < 2; ++i) {
        while (*p && *p != ',')
            ++p;
        if (*p == ',')
            ++p;
        args.m_afValues[i] = ParseLeadingReal(p, &p);
    }
    return true;
}

bool ParseWeatherArgs(EWeatherArgs eKind, const char* pszArgs, TWeatherArgs& args)
{
    switch (eKind) {
    case WEATHER_ARGS_INT:
        return WeatherInt(pszArgs, args.m_iValue);
    case WEATHER_ARGS_REAL:
        return WeatherReal(pszArgs, args.m_afValues[0]);
    case WEATHER_ARGS_COLOR:
        return ParseRealTriple(pszArgs, args.m_afValues);
    case WEATHER_ARGS_SCALE:
        return WeatherScaleArgs(pszArgs, args);
    default:
        return true;
    }
}

// A weather command: its name, help text, what it reads and the setter it
// calls with that. Weather commands without a map's weather do nothing,
// but for those queued even then (the snow scale).
class CWeatherCommand : public CGameCommand
{
public:
    using TSetter = void (*)(IWeatherEffect&, const TWeatherArgs&);

    CWeatherCommand(const char* pszName, const char* pszHelp, EWeatherArgs eArgs, TSetter pfnSetter,
                    bool bQueuesWithoutWeather = false)
        : CGameCommand(pszName, pszHelp), m_eArgs(eArgs), m_pfnSetter(pfnSetter),
          m_bQueuesWithoutWeather(bQueuesWithoutWeather)
    {
    }

    void OnExecute(CQConsole*, const char* pszArgs) override
    {
        if (!m_bQueuesWithoutWeather && !MapWeather())
            return;
        if (MoveIntoSimulation(pszArgs))
            return;
        TWeatherArgs args;
        if (IWeatherEffect* pWeather = MapWeather())
            if (ParseWeatherArgs(m_eArgs, pszArgs, args))
                m_pfnSetter(*pWeather, args);
    }

private:
    EWeatherArgs m_eArgs;
    TSetter m_pfnSetter;
    bool m_bQueuesWithoutWeather;
};

CWeatherCommand s_aWeatherCommands[] = {
    {"w_activate", " - switches weather on/off", WEATHER_ARGS_INT,
     [](IWeatherEffect& w, const TWeatherArgs& a) { w.SetActive(a.m_iValue != 0); }},
    {"w_system", " - switches 0 - snow, 1 - rain systems", WEATHER_ARGS_INT,
     [](IWeatherEffect& w, const TWeatherArgs& a) {
         if (a.m_iValue == IWeatherEffect::SYSTEM_SNOW || a.m_iValue == IWeatherEffect::SYSTEM_RAIN)
             w.SetSystemUnderParent(a.m_iValue);
     }},
    {"w_pause", " - pauses weather on/off", WEATHER_ARGS_INT,
     [](IWeatherEffect& w, const TWeatherArgs& a) { w.SetPaused(a.m_iValue != 0); }},
    {"w_emitter_size", " - sets emitter size", WEATHER_ARGS_INT,
     [](IWeatherEffect& w, const TWeatherArgs& a) { w.SetEmitterSize(a.m_iValue); }},
    {"w_particle_size", " - sets particle size", WEATHER_ARGS_REAL,
     [](IWeatherEffect& w, const TWeatherArgs& a) { w.SetParticleSize(a.m_afValues[0]); }},
    {"w_fall_time", " - sets time (in secs) one particle reaches the ground", WEATHER_ARGS_REAL,
     [](IWeatherEffect& w, const TWeatherArgs& a) { w.SetFallTime(a.m_afValues[0]); }},
    {"w_gen_rate", " - sets the generation rate of particles (0 -> min, 1 -> max)", WEATHER_ARGS_REAL,
     [](IWeatherEffect& w, const TWeatherArgs& a) { w.SetGenerationRate(a.m_afValues[0]); }},
    {"w_var_psize", " - sets variable particle size runtime", WEATHER_ARGS_INT,
     [](IWeatherEffect& w, const TWeatherArgs& a) { w.SetVariableParticleSize(a.m_iValue != 0); }},
    {"w_wind",
     " - sets wind mode; 0 -> no wind; 1->snow storm mode 1; 2-> snow storm mode 1 (light); "
     "3-> snow storm mode 2 (fast); 4-> snow storm mode 2 (light); 5-> toggles on/off "
     "particles wind; 6->rain storm; 7-> toggles on/off variable generate rate; 8 -> Galaxy "
     "(static blue wind) ) ",
     WEATHER_ARGS_INT,
     [](IWeatherEffect& w, const TWeatherArgs& a) {
         if (a.m_iValue >= 0 && a.m_iValue <= 8)
             w.SetWindMode(WindModeOf(a.m_iValue));
     }},
    {"w_specular", " - toggles terrain specular on/off", WEATHER_ARGS_NONE,
     [](IWeatherEffect& w, const TWeatherArgs&) { w.ToggleTerrainSpecular(); }},
    {"w_predef",
     " - sets predefined weather mode; 0 -> snow - light; 1 ->snow - hard; 2-> rain light; "
     "3-> rain hard; 4->galaxy ",
     WEATHER_ARGS_INT,
     [](IWeatherEffect& w, const TWeatherArgs& a) {
         if (a.m_iValue >= 0 && a.m_iValue <= 4)
             w.SetPreset(a.m_iValue);
     }},
    {"w_lightning", " - starts a lightning", WEATHER_ARGS_NONE,
     [](IWeatherEffect& w, const TWeatherArgs&) { w.StartLightning(); }},
    {"w_polar_scale", " - Sets polar scale in galaxy mode", WEATHER_ARGS_REAL,
     [](IWeatherEffect& w, const TWeatherArgs& a) { w.SetPolarScale(a.m_afValues[0]); }},
    {"w_polar_rotate", " - Sets rotate speed of clouds in galaxy mode (degrees/sec)", WEATHER_ARGS_REAL,
     [](IWeatherEffect& w, const TWeatherArgs& a) { w.SetPolarRotateSpeed(a.m_afValues[0]); }},
    {"w_polar_color", " - Sets clouds color in galaxy mode", WEATHER_ARGS_COLOR,
     [](IWeatherEffect& w, const TWeatherArgs& a) { w.SetPolarColor(a.m_afValues[0], a.m_afValues[1], a.m_afValues[2]); }},
    {"w_polar_alpha", " - Sets alpha in galaxy mode wind", WEATHER_ARGS_REAL,
     [](IWeatherEffect& w, const TWeatherArgs& a) { w.SetPolarAlpha(a.m_afValues[0]); }},
    {"w_scale", " - Sets snow particle system scale (enable, minscale,maxdistance)", WEATHER_ARGS_SCALE,
     [](IWeatherEffect& w, const TWeatherArgs& a) { w.SetSnowScale(a.m_iValue != 0, a.m_afValues[0], a.m_afValues[1]); },
     true},
};
}  // namespace
