#pragma once
// What the console asks of a map's weather effect: snow or rain particle
// systems, wind, lightning and the galaxy clouds. Weather is shared game
// state: these are called only inside a simulation step. The map's weather
// implements it.

class NiNode;

class IWeatherEffect
{
public:
    // The system numbers of SetSystem.
    enum : int { SYSTEM_SNOW = 0, SYSTEM_RAIN = 1, SYSTEM_NONE = 3 };

    virtual ~IWeatherEffect() = default;

    virtual void SetActive(bool bActive) = 0;
    virtual void SetSystem(int iSystem) = 0;
    // The console's form: planes and particles both under the object root.
    virtual void SetSystemUnderParent(int iSystem) { SetSystem(iSystem); }
    // The roots its particles and planes hang under (the map's object and
    // weather-plane roots), given before the map's first SetSystem.
    virtual void SetSceneRoots(NiNode* /*pkObjects*/, NiNode* /*pkPlanes*/) {}
    virtual void SetPaused(bool bPaused) = 0;
    virtual void SetEmitterSize(int iSize) = 0;
    virtual void SetParticleSize(float fSize) = 0;
    // Seconds one particle takes to reach the ground.
    virtual void SetFallTime(float fSeconds) = 0;
    // 0 the lowest rate, 1 the highest.
    virtual void SetGenerationRate(float fRate) = 0;
    virtual void SetVariableParticleSize(bool bVariable) = 0;
    // The weather's own wind-mode numbers 0 to 8.
    virtual void SetWindMode(int iMode) = 0;
    virtual void ToggleTerrainSpecular() = 0;
    // 0 light snow, 1 hard snow, 2 light rain, 3 hard rain, 4 galaxy.
    virtual void SetPreset(int iPreset) = 0;
    virtual void StartLightning() = 0;
    // Each stores the clouds' value and applies the cloud transform again at
    // the map's current time.
    virtual void SetPolarScale(float fScale) = 0;
    virtual void SetPolarRotateSpeed(float fDegreesPerSecond) = 0;
    virtual void SetPolarColor(float fRed, float fGreen, float fBlue) = 0;
    virtual void SetPolarAlpha(float fAlpha) = 0;
    virtual void SetSnowScale(bool bEnable, float fMinScale, float fMaxDistance) = 0;
    // The per-frame update of its particles and clouds (presentation only).
    virtual void Update(float /*fTime*/) {}
};
