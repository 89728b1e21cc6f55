#pragma once
// What the application asks of the running map: its per-frame update, its
// event queue, whether it runs, the count of pauses its players asked for,
// the minimap build, its weather and what the console's commands ask of it. The map implements it.
#include <cstdint>

class IGameEventQueue;
class IMapCommands;
class IMapPickGrid;
class IMapScene;
class IWeatherEffect;

class IGameMap
{
public:
    virtual ~IGameMap() = default;

    virtual void UpdateFrame() = 0;
    // Null when the map has none.
    virtual IGameEventQueue* GetEventQueue() = 0;
    virtual bool IsRunning() = 0;
    // Starts at 0 for each map.
    virtual uint8_t GetPauseCount() = 0;
    virtual void SetPauseCount(uint8_t ucCount) = 0;
    virtual void BuildMinimap(bool bFlag) = 0;
    virtual bool IsMinimapReady() = 0;
    // Null when the map has no weather.
    virtual IWeatherEffect* GetWeatherEffect() { return nullptr; }
    // What the frame draws; null for a map that draws nothing.
    virtual IMapScene* GetScene() { return nullptr; }
    // The grid and objects that screen picking reads; null without one.
    virtual IMapPickGrid* GetPickGrid() { return nullptr; }
    // What the console's commands read and change; null without it.
    virtual IMapCommands* GetCommands() { return nullptr; }
    // The map's logic time in seconds.
    virtual float GetLogicSeconds() { return 0.0f; }
    // The logic step in seconds; false when the map does not tell it.
    virtual bool GetTickStep(double& dStep)
    {
        (void)dStep;
        return false;
    }
    // False when the map has no game speed to tell.
    virtual bool GetGameSpeed(float& fSpeed)
    {
        (void)fSpeed;
        return false;
    }
};
