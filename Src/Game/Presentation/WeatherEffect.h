#pragma once
// CWeatherEffect: the map's weather. Falling snow or rain in a box above the
// camera that follows it, a turning wind with gusts, two wind planes in
// front of the camera (or the galaxy's cloud plane), lightning during hard
// rain and the terrain's wet look. Presentation only: hardware floats, the
// application's generator and the weather's own 15-bit generator, nothing
// in checksums. WeatherEffect.cpp holds the object, its update, wind and
// presets; WeatherParticles.cpp the particle systems; WeatherPlanes.cpp the
// planes and lightning.
#include <cstdint>
#include <vector>

#include "Src/Common/Map/IWeatherEffect.h"
#include "engine/scene/NiPoint2.h"
#include "engine/scene/NiPoint3.h"
#include "engine/scene/NiRefPtr.h"
#include "library/foundation/CQObject.h"

class IWeatherHost;
class NiAudioSource;
class NiBillboardNode;
class NiCamera;
class NiNode;
class NiParticleSystem;
class NiPSysBoxEmitter;
class NiPSysEmitterCtlr;
class NiPSysGravityModifier;
class NiTexture;
class NiTriShape;

class CWeatherEffect : public CQObject, public IWeatherEffect
{
    QCLASS_DECLARE(CWeatherEffect)

public:
    // The host is not owned and must outlive the weather.
    explicit CWeatherEffect(IWeatherHost& kHost);
    ~CWeatherEffect() override;

    enum : int { KIND_SNOW = 0, KIND_RAIN = 1, KIND_NONE = 3 };
    enum : int { WIND_NONE = 9, PRESET_NONE = 5 };
    enum : uint32_t { SNOW_PARTICLES = 8000, RAIN_PARTICLES = 1600, FLASH_SLOTS = 100 };

    // ---------------------------------------------------- the object
    // False, and nothing done, without a parent.
    bool SetSystem(int iKind, NiNode* pkParent, NiNode* pkPlaneParent);
    void Reset();
    void SetPreset(int iPreset) override;
    void SetWindMode(int iMode) override;
    void SetActive(bool bActive) override;
    void SetPaused(bool bPaused) override;
    void Update(float fTime) override;
    void SetTerrainSpecular();
    // The wind's next target from the 15-bit generator.
    void ChooseWindTarget();
    void StepWind(bool bForce);

    // ------------------------------------------- the particle systems
    void CreateSnow();
    void CreateRain();
    void FollowCamera(NiCamera* pkCamera, bool bForce);
    void SetFallTime(float fSeconds) override;
    void UpdateLifeSpan();
    void SetGenerationRate(float fRate, bool bStore);
    void SetParticleSize(float fRadius) override;
    void SetEmitterSize(uint32_t uSize);
    void SetGusts(bool bOn);
    void SetSnowScale(bool bEnable, float fMinimumScale, float fFullSizeDistance) override;

    // --------------------------------------- wind planes and lightning
    void BuildPlanes();
    NiTriShape* BuildPlaneGeometry(int iPlane, bool bGalaxy);
    void PlacePlanes();
    void ScrollPlanes(float fTime);
    void DestroyPlanes();
    void SetPolarAlpha(float fAlpha, int iPlane);
    void SetPolarColor(float fRed, float fGreen, float fBlue) override;
    void SetPolarTransform(float fUOffset, float fVOffset, float fScaleNumerator, float fScaleDenominator,
                           float fTime);
    void StartLightning() override;
    void UpdateLightning(float fTime);
    void UpdateSunLight(int iMode, float fAmount);

    // ------------------------------------------- IWeatherEffect's forms
    void SetSystem(int iSystem) override;
    void SetSystemUnderParent(int iSystem) override;
    void SetSceneRoots(NiNode* pkObjects, NiNode* pkPlanes) override;
    void SetEmitterSize(int iSize) override { SetEmitterSize(static_cast<uint32_t>(iSize)); }
    void SetGenerationRate(float fRate) override { SetGenerationRate(fRate, true); }
    void SetVariableParticleSize(bool bVariable) override { m_bVariableParticleSize = bVariable; }
    void ToggleTerrainSpecular() override { SetTerrainSpecular(); }
    void SetPolarScale(float fScale) override;
    void SetPolarRotateSpeed(float fDegreesPerSecond) override;
    void SetPolarAlpha(float fAlpha) override { SetPolarAlpha(fAlpha, 0); }

    // The classic 15-bit generator of the weather, 0 to 32767, starting as
    // the C library does without a seed.
    int Rand15();

    // The wind's heading and tilt and their targets set directly, in degrees.
    void SetWindState(int32_t iDirection, int32_t iSlope, int32_t iTargetDirection, int32_t iTargetSlope)
    {
        m_iWindDirection = iDirection;
        m_iWindSlope = iSlope;
        m_iTargetDirection = iTargetDirection;
        m_iTargetSlope = iTargetSlope;
    }

    // --------------------------------------------------- for readers
    bool IsActive() const { return m_bActive; }
    bool IsPaused() const { return m_bPaused; }
    int GetSystemKind() const { return m_iSystemKind; }
    int GetWindMode() const { return m_iWindMode; }
    int GetPresetNumber() const { return m_iPresetNumber; }
    int GetWindDirection() const { return m_iWindDirection; }
    int GetWindSlope() const { return m_iWindSlope; }
    int GetTargetDirection() const { return m_iTargetDirection; }
    int GetTargetSlope() const { return m_iTargetSlope; }
    int GetMinimumSlope() const { return m_iMinimumSlope; }
    bool IsWindEnabled() const { return m_bWindEnabled; }
    bool AreGustsEnabled() const { return m_bGustsEnabled; }
    bool IsLightningEnabled() const { return m_bLightningEnabled; }
    float GetFallTime() const { return m_fFallTime; }
    float GetFallSpeed() const { return m_fFallSpeed; }
    float GetGenerationRate() const { return m_fGenerationRate; }
    float GetParticleSize() const { return m_fParticleSize; }
    float GetNextLightningTime() const { return m_fNextLightningTime; }
    int GetFlashesLeft() const { return m_iFlashesLeft; }
    float GetFlashIntensity() const { return m_fFlashIntensity; }
    float GetFlashValue() const { return m_fFlashValue; }
    bool IsStrongFlash() const { return m_bStrongFlash; }
    float GetFlashTime(int k) const { return m_afFlashTime[k]; }
    float GetScheduledFlashValue(int k) const { return m_afFlashValue[k]; }
    const Point3& GetWindVector() const { return m_kWindVector; }
    const Point2& GetScreenWind() const { return m_kScreenWind; }
    const Point3& GetLastCameraPosition() const { return m_kLastCameraPosition; }
    float GetPolarScale() const { return m_fPolarScale; }
    float GetPolarScaleDenominator() const { return m_fScaleDenominator; }
    NiNode* GetWeatherRoot() const { return m_spWeatherRoot; }
    NiNode* GetPlaneRoot() const { return m_spPlaneRoot; }
    NiNode* GetSystemRoot() const { return m_spSystemRoot; }
    NiParticleSystem* GetParticleSystem() const { return m_spParticleSystem; }
    NiPSysEmitterCtlr* GetEmitterController() const { return m_spEmitterController; }
    NiPSysBoxEmitter* GetBoxEmitter() const { return m_spBoxEmitter; }
    NiPSysGravityModifier* GetGravityModifier() const { return m_spGravityModifier; }
    NiBillboardNode* GetNearPlane() const { return m_spNearPlane; }
    NiBillboardNode* GetFarPlane() const { return m_spFarPlane; }
    NiAudioSource* GetRainSound() const { return m_spRainSound; }
    // The first child quad of a plane; null without.
    NiTriShape* GetPlaneQuad(int iPlane) const;

    // The geometry of snow and rain: emitter height above the ground,
    // emitter depth and margin (100 each without a system).
    float EmitterHeight() const;
    float EmitterDepth() const;
    float EmitterMargin() const;

    // The two times of the last plane scroll steps, shared by every weather.
    static void ResetPlaneScrollTimes();

private:
    uint16_t MaxParticles() const;
    // The wet look given to the terrain by both systems.
    void ApplyTerrainWetLook();
    // The emitter's first birth-rate key; null without.
    float* BirthRateKeyValue() const;
    void BuildPlane(int iPlane, NiTexture* pkTexture);
    void ReaimRain();

    IWeatherHost& m_kHost;

    RefPtr<NiNode> m_spWeatherRoot;
    RefPtr<NiNode> m_spPlaneRoot;
    RefPtr<NiParticleSystem> m_spParticleSystem;
    RefPtr<NiNode> m_spSystemRoot;
    RefPtr<NiPSysEmitterCtlr> m_spEmitterController;
    RefPtr<NiPSysBoxEmitter> m_spBoxEmitter;
    bool m_bActive = true;
    bool m_bPaused = false;
    float m_fFallTime = 2.0f;
    float m_fFallSpeed = 2.0f;
    float m_fGenerationRate = 0.0f;
    Point3 m_kLastCameraPosition = Point3(0.0f, 0.0f, 0.0f);
    Point3 m_kLastCameraDirection = Point3(0.0f, 0.0f, 0.0f);
    bool m_bVariableParticleSize = false;
    float m_fParticleSize = 20.0f;
    Point2 m_kScreenWind = Point2(0.0f, 0.0f);
    int32_t m_iWindDirection = 0;
    int32_t m_iWindSlope = 0;
    int32_t m_iTargetDirection = 0;
    int32_t m_iTargetSlope = 0;
    int32_t m_iMinimumSlope = 15;
    float m_fNextWindStepTime = 0.0f;
    float m_fNextWindChangeTime = 0.0f;
    Point3 m_kWindVector = Point3(1.0f, 0.0f, 0.0f);
    float m_fSlopeSecant = 1.0f;
    bool m_bWindEnabled = false;
    bool m_bGustsEnabled = false;
    float m_fNextGustTime = 0.0f;
    std::vector<float> m_vecBurstAges;
    RefPtr<NiTexture> m_spNearTexture;
    RefPtr<NiTexture> m_spFarTexture;
    RefPtr<NiBillboardNode> m_spNearPlane;
    RefPtr<NiBillboardNode> m_spFarPlane;
    int32_t m_iWindMode = WIND_NONE;
    int32_t m_iSystemKind = KIND_NONE;
    int32_t m_iPresetNumber = PRESET_NONE;
    RefPtr<NiPSysGravityModifier> m_spGravityModifier;
    // Polar state: offsets in degrees, the scale pair, the scale, the last
    // time and the turning speed in degrees per second.
    float m_fUOffset = 1.0f;
    float m_fVOffset = 1.0f;
    float m_fScaleNumerator = 1.0f;
    float m_fScaleDenominator = 1.0f;
    float m_fPolarScale = 1.0f;
    float m_fLastPolarTime = 0.0f;
    float m_fPolarRotateSpeed = 5.0f;
    NiNode* m_pkRaindropModel = nullptr;   // the host's instance, given back by Reset
    float m_fNextLightningTime = 0.0f;
    int32_t m_iFlashesLeft = 0;
    float m_fFlashIntensity = 0.0f;
    float m_fFlashValue = 0.0f;
    bool m_bStrongFlash = false;
    float m_afFlashTime[FLASH_SLOTS] = {};
    float m_afFlashValue[FLASH_SLOTS] = {};
    bool m_bLightningEnabled = true;
    float m_fSavedSunAltitude = 0.0f;
    float m_fSavedSunAzimuth = 0.0f;
    NiNode* m_pkParentNode = nullptr;     // not held
    NiNode* m_pkPlaneParent = nullptr;    // not held
    RefPtr<NiAudioSource> m_spRainSound;
    uint32_t m_uRandState = 1;
};
