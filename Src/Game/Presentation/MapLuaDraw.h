#pragma once
// The map script module's host over the presentation: the weather effect is
// the base application's running map's. It is the module's default host in
// every program that links the presentation; the application's host derives
// from it.
#include "Src/Game/Script/MapLua.h"

class CMapScriptHostDraw : public IMapScriptHost
{
public:
    // Null without an application or a map.
    IWeatherEffect* GetWeather() override;
};
