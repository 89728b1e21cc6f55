#pragma once
// What the weather asks of the application and its current map: the camera,
// the application's generator and clock, textures, the raindrop model,
// effect sounds, the post chain, shaders, the sky light, and the map's time,
// terrain, sun and lightning values. The game application implements it
// (WeatherAppHost.cpp); tests give their own.
#include <cstdint>

class CQRandom;
class NiAudioSource;
class NiAVObject;
class NiCamera;
class NiGeometry;
class NiNode;
class NiTexture;

class IWeatherHost
{
public:
    virtual ~IWeatherHost() = default;

    // The application's current camera; null without one.
    virtual NiCamera* GetCamera() = 0;
    // The application's generator (presentation only); never null.
    virtual CQRandom& GetRandom() = 0;
    // The application's millisecond clock.
    virtual uint32_t GetMilliseconds() = 0;
    // A texture of the texture cache; null when it cannot be loaded.
    virtual NiTexture* GetTexture(const char* pszFile) = 0;
    // The scene root of a new instance of a model of the model cache; null
    // when it cannot be loaded. ReleaseModel gives it back to the cache.
    virtual NiNode* AcquireModel(const char* pszFile) = 0;
    virtual void ReleaseModel(NiNode* pkRoot) = 0;
    // A sound of the folder started without position as an effects sound
    // (kind 8); null when nothing plays.
    virtual NiAudioSource* PlayEffectSound(const char* pszFolder) = 0;
    // A post-process pass of the shader in front of the chain, in the group
    // of the name; removal by that name.
    virtual void AddPostEffect(const char* pszShader, const char* pszGroup) = 0;
    virtual void RemovePostEffects(const char* pszGroup) = 0;
    virtual void SetGeometryShader(NiGeometry* pkGeometry, const char* pszShader) = 0;
    // The node joins those the sky light ("__SkyLight") leaves unlit.
    virtual void ExcludeFromSkyLight(NiNode* pkNode) = 0;

    // The current map; the calls below do nothing (false, 0, null) without.
    virtual bool HasMap() = 0;
    virtual float GetMapTime() = 0;
    virtual NiNode* GetTerrainRoot() = 0;
    virtual void SetLightning(float fIntensity, float fPhase) = 0;
    // The map variables "sun_altitude" and "sun_azimuth".
    virtual bool GetSunVariables(float& fAltitude, float& fAzimuth) = 0;
    // The sun's current angles (light set 0), in degrees.
    virtual bool GetSunAngles(float& fAltitude, float& fAzimuth) = 0;
    // New sun angles; the sun light's direction follows.
    virtual void SetSunAngles(float fAltitude, float fAzimuth) = 0;
};
