/*
 * Runs the weather around the camera. SetPreset picks snow, rain or the plane-only mode,
 * rebuilding through SetSystem when the kind changes, and SetSystem begins with Reset, which takes
 * down the old scene nodes. Each Update then follows the camera and, on timers, chooses a wind
 * target, steps the wind towards it, adds gusts and starts lightning. StepWind is where heading
 * and slope reach the emitter, the gravity modifier and the planes. Wind targets use the weather's
 * own generator, while the timers use the host's.
 */
#include "Src/Game/Presentation/WeatherEffect.h"

#include <cmath>

#include "Src/Game/App/IWeatherHost.h"
#include "engine/scene/NiBillboardNode.h"
#include "engine/scene/NiCamera.h"
#include "engine/scene/NiMaterialProperty.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiSpecularProperty.h"
#include "engine/scene/NiTexture.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/particle/NiPSysBoxEmitter.h"
#include "engine/scene/particle/NiPSysData.h"
#include "engine/scene/particle/NiPSysEmitterCtlr.h"
#include "engine/scene/particle/NiPSysGravityModifier.h"
#include "engine/scene/particle/NiParticleInfo.h"
#include "engine/scene/particle/NiParticleSystem.h"
#include "library/foundation/CQRandom.h"
#include "library/shell/audio/NiAudioSource.h"

namespace
{
constexpr float WEATHER_PI = 3.14159265358979f;

float WeatherRadians(int32_t iDegrees)
{
    return static_cast<float>(iDegrees) * WEATHER_PI / 180.0f;
}

// One step from the value towards the target of at most iLimit, straight
// along the integers.
int32_t WeatherStepTowards(int32_t iValue, int32_t iTarget, int32_t iLimit)
{
    // Never overshoots: 12 towards 15 with limit 5 gives 15. Headings are not wrapped, so 350
    // towards 10 gives 345 and goes on down through 180.
    if (iTarget > iValue)
        return iTarget - iValue > iLimit ? iValue + iLimit : iTarget;
    if (iTarget < iValue)
        return iValue - iTarget > iLimit ? iValue - iLimit : iTarget;
    return iValue;
}
} // namespace

CWeatherEffect::CWeatherEffect(IWeatherHost& kHost) : m_kHost(kHost)
{
}

CWeatherEffect::~CWeatherEffect()
{
    DestroyPlanes();
    Reset();
    m_kHost.RemovePostEffects("Lightning");
}

int CWeatherEffect::Rand15()
{
    // Unsigned overflow wraps by definition, which the generator relies on. From the starting
    // state 1 this gives 2745024, and the high bits return 41 as the first value.
    m_uRandState = m_uRandState * 214013u + 2531011u;
    return static_cast<int>((m_uRandState >> 16) & 0x7FFFu);
}

uint16_t CWeatherEffect::MaxParticles() const
{
    NiPSysData* pkData = m_spParticleSystem ? m_spParticleSystem->GetPSysData() : nullptr;
    // The vertex count is the capacity of the system, not the number of particles now alive.
    return pkData ? pkData->GetVertexCount() : 0;
}

float CWeatherEffect::EmitterHeight() const
{
    return m_iSystemKind == KIND_SNOW || m_iSystemKind == KIND_RAIN ? 5100.0f : 100.0f;
}

float CWeatherEffect::EmitterDepth() const
{
    return m_iSystemKind == KIND_SNOW || m_iSystemKind == KIND_RAIN ? 200.0f : 100.0f;
}

float CWeatherEffect::EmitterMargin() const
{
    return m_iSystemKind == KIND_SNOW || m_iSystemKind == KIND_RAIN ? 500.0f : 100.0f;
}

bool CWeatherEffect::SetSystem(int iKind, NiNode* pkParent, NiNode* pkPlaneParent)
{
    if (!pkParent)
        return false;
    // Reset must run before the parent fields change below, because it detaches the old roots from
    // the parents stored there.
    Reset();
    UpdateSunLight(0, 0.0f);
    m_spWeatherRoot = new NiNode;
    pkParent->AttachChild(m_spWeatherRoot);
    m_spPlaneRoot = new NiNode;
    (pkPlaneParent ? pkPlaneParent : pkParent)->AttachChild(m_spPlaneRoot);
    m_pkParentNode = pkParent;
    m_pkPlaneParent = pkPlaneParent;
    if (iKind == KIND_SNOW)
        CreateSnow();
    else if (iKind == KIND_RAIN)
        CreateRain();
    // One zero age for each particle slot, sized once the system exists. Update checks a gust's
    // count against this length before handing the array to the emitter.
    if (m_spParticleSystem)
        m_vecBurstAges.assign(MaxParticles(), 0.0f);
    FollowCamera(m_kHost.GetCamera(), true);
    UpdateLifeSpan();
    SetPolarAlpha(1.0f, 0);
    SetPolarAlpha(1.0f, 1);
    m_kHost.ExcludeFromSkyLight(m_spWeatherRoot);
    // Applies the remembered active flag to the newly made emitter controller.
    SetActive(m_bActive);
    return true;
}

void CWeatherEffect::Reset()
{
    DestroyPlanes();
    // Modes 6 and 7 are toggles, so setting each flag to true first makes the call switch it off
    // whatever it was. This happens while the emitter still exists, as the wind step writes to it.
    m_bWindEnabled = true;
    SetWindMode(6);
    m_bGustsEnabled = true;
    SetWindMode(7);
    if (m_spRainSound)
        m_spRainSound->Stop();
    m_spRainSound = nullptr;
    NiNode* pkTerrain = m_kHost.GetTerrainRoot();
    auto* pkSpecular = pkTerrain ? ::DynamicCast<NiSpecularProperty>(pkTerrain->GetPropertyByType(NiProperty::SPECULAR))
                                 : nullptr;
    if (pkSpecular)
        pkSpecular->SetSpecular(false);
    if (m_spWeatherRoot && m_spSystemRoot)
        m_spWeatherRoot->DetachChild(m_spSystemRoot);
    if (m_pkParentNode && m_spWeatherRoot)
        m_pkParentNode->DetachChild(m_spWeatherRoot);
    // The same fallback as in SetSystem: without a plane parent the plane root was attached under
    // the object parent.
    NiNode* pkPlaneParent = m_pkPlaneParent ? m_pkPlaneParent : m_pkParentNode;
    if (pkPlaneParent && m_spPlaneRoot)
        pkPlaneParent->DetachChild(m_spPlaneRoot);
    m_spParticleSystem = nullptr;
    m_spSystemRoot = nullptr;
    m_spEmitterController = nullptr;
    m_spBoxEmitter = nullptr;
    m_spWeatherRoot = nullptr;
    m_spPlaneRoot = nullptr;
    m_spGravityModifier = nullptr;
    m_vecBurstAges.clear();
    // The property is removed from the terrain only here, after being switched off above;
    // UpdateProperties then passes the change down to the geometry.
    if (pkTerrain && pkSpecular) {
        pkTerrain->RemovePropertyByType(NiProperty::SPECULAR);
        pkTerrain->UpdateProperties();
    }
    m_bLightningEnabled = true;
    m_iSystemKind = KIND_NONE;
    // The model is the host's, so it is given back rather than deleted, and the pointer is cleared
    // so that a second Reset does not return it twice.
    if (m_pkRaindropModel)
        m_kHost.ReleaseModel(m_pkRaindropModel);
    m_pkRaindropModel = nullptr;
}

void CWeatherEffect::SetSceneRoots(NiNode* pkObjects, NiNode* pkPlanes)
{
    // The old system has to be detached while its parents are still stored. Nothing is built under
    // the new roots until a system or preset is set.
    if (m_spWeatherRoot)
        Reset();
    m_pkParentNode = pkObjects;
    m_pkPlaneParent = pkPlanes;
}

void CWeatherEffect::SetSystem(int iSystem)
{
    SetSystem(iSystem, m_pkParentNode, m_pkPlaneParent);
}

void CWeatherEffect::SetSystemUnderParent(int iSystem)
{
    // The null plane parent is also stored, so a later SetSystem(int) keeps the planes under the
    // object parent until SetSceneRoots supplies another.
    SetSystem(iSystem, m_pkParentNode, nullptr);
}

void CWeatherEffect::Update(float fTime)
{
    if (!m_bActive || m_bPaused)
        return;
    NiCamera* pkCamera = m_kHost.GetCamera();
    const bool bMoved = pkCamera && (pkCamera->GetWorldTranslate() != m_kLastCameraPosition ||
                                     pkCamera->GetWorldDirection() != m_kLastCameraDirection);
    // Mode 8 only turns and places the planes; the particle, wind, gust and lightning steps below
    // are skipped. The camera pose is recorded here because FollowCamera is not called on this
    // path.
    if (m_iWindMode == 8) {
        SetPolarTransform(m_fUOffset, m_fVOffset, m_fScaleNumerator, m_fScaleDenominator, fTime);
        if (bMoved) {
            m_kLastCameraPosition = pkCamera->GetWorldTranslate();
            m_kLastCameraDirection = pkCamera->GetWorldDirection();
            PlacePlanes();
        }
    } else {
        if (bMoved)
            FollowCamera(pkCamera, false);
        if (m_bVariableParticleSize && m_spBoxEmitter) {
            // A console size beyond the int range (or not a number) has no
            // whole part to take.
            const bool bWhole = m_fParticleSize > -2147483648.0f && m_fParticleSize < 2147483648.0f;
            // Half the size is the base and the clock adds less than that again: size 20 gives g =
            // 10 and a radius from 10 to 19. A zero g is skipped, as it would divide by zero.
            const int32_t g = bWhole ? static_cast<int32_t>(m_fParticleSize) / 2 : 0;
            if (g != 0)
                m_spBoxEmitter->GetParameters().m_fInitialRadius =
                    static_cast<float>(g + static_cast<int32_t>(m_kHost.GetMilliseconds() % static_cast<uint32_t>(
                                                                    g < 0 ? -g : g)));
        }
        ScrollPlanes(fTime);
        if (fTime > m_fNextWindChangeTime) {
            ChooseWindTarget();
            m_fNextWindChangeTime = fTime + RandomFloat(m_kHost.GetRandom(), 2.0f, 20.0f);
        }
        // Steps are at least half a second apart and turn at most 5 degrees, so a 90 degree turn
        // takes 18 steps, about 9 seconds.
        if (fTime > m_fNextWindStepTime) {
            StepWind(false);
            m_fNextWindStepTime = fTime + 0.5f;
            if (m_iSystemKind == KIND_SNOW && m_bWindEnabled) {
                // Shifting the remembered position makes it differ from the camera's even when the
                // camera stands still, ahead of the unforced follow.
                m_kLastCameraPosition.x += 1.0f;
                FollowCamera(pkCamera, false);
            }
        }
        if (m_bGustsEnabled && fTime > m_fNextGustTime) {
            m_fNextGustTime = fTime + RandomFloat(m_kHost.GetRandom(), 0.5f, 1.5f);
            NiPSysData* pkData = m_spParticleSystem ? m_spParticleSystem->GetPSysData() : nullptr;
            if (m_spBoxEmitter && pkData) {
                const int32_t iFree = (static_cast<int32_t>(pkData->GetVertexCount()) -
                                       static_cast<int32_t>(pkData->GetActiveVertexCount())) / 2;
                // A burst fills at most half the free slots, in proportion to the slope. With 8000
                // slots, 6000 active and slope 25, iFree is 1000 and n is 500; slope 35 gives the
                // full 1000.
                const int32_t n = iFree * (m_iWindSlope - 15) / 20;
                // A slope under 15 gives a negative count: no burst rather
                // than a count past the ages array.
                if (n > 0 && static_cast<size_t>(n) <= m_vecBurstAges.size())
                    m_spBoxEmitter->EmitParticles(fTime, static_cast<uint16_t>(n), m_vecBurstAges.data());
            }
            SetGenerationRate(RandomFloat(m_kHost.GetRandom(), 0.4f, 1.0f), false);
        }
        if (fTime >= m_fNextLightningTime)
            StartLightning();
        UpdateLightning(fTime);
    }
    // The roots are updated last, so that the changes made above show in this same frame.
    if (m_spWeatherRoot)
        m_spWeatherRoot->Update(fTime, true);
    if (m_spPlaneRoot)
        m_spPlaneRoot->Update(fTime, true);
}

void CWeatherEffect::ChooseWindTarget()
{
    const float fTurn = (2.0f * static_cast<float>(Rand15()) / 32767.0f - 1.0f) * 60.0f;
    // The turn is up to 60 degrees either way from the previous target, not from the current
    // heading. 350 plus 30 wraps to 20, while exactly 360 is kept.
    m_iTargetDirection += static_cast<int32_t>(fTurn);
    if (m_iTargetDirection > 360)
        m_iTargetDirection -= 360;
    if (m_iTargetDirection < 0)
        m_iTargetDirection += 360;
    // Spreads the draw between the preset's minimum and 35: minimum 20 with a draw of 16384 gives
    // 27. The clamp to 15 to 35 keeps the (slope - 15) / 20 shares in StepWind between 0 and 1
    // once the target is reached.
    const float fSlope = static_cast<float>(m_iMinimumSlope) +
                         static_cast<float>(35 - m_iMinimumSlope) * static_cast<float>(Rand15()) / 32767.0f;
    int32_t iSlope = static_cast<int32_t>(fSlope);
    if (iSlope < 15)
        iSlope = 15;
    if (iSlope > 35)
        iSlope = 35;
    m_iTargetSlope = iSlope;
}

// Moves heading and slope one limited step towards their targets and passes on what changed;
// bForce passes both on even if unchanged or with the wind off. Without a particle system and
// emitter the wind stands still.
void CWeatherEffect::StepWind(bool bForce)
{
    if (!m_spParticleSystem || !m_spBoxEmitter)
        return;
    const int32_t iDirection = WeatherStepTowards(m_iWindDirection, m_iTargetDirection, 5);
    const int32_t iSlope = WeatherStepTowards(m_iWindSlope, m_iTargetSlope, 3);
    // The changes are worked out before the fields are overwritten below, since both flags compare
    // with the old values.
    const bool bDirectionChanged = iDirection != m_iWindDirection;
    const bool bSlopeChanged = iSlope != m_iWindSlope;
    const bool bRain = m_iSystemKind == KIND_RAIN;
    const bool bReaim = bRain && (bForce || (m_bWindEnabled && (bDirectionChanged || bSlopeChanged)));
    const bool bReplace = m_bWindEnabled && (bDirectionChanged || bSlopeChanged);
    NiPSysEmitter::Parameters& kParameters = m_spBoxEmitter->GetParameters();
    if (bSlopeChanged || bForce) {
        m_iWindSlope = iSlope;
        if (bRain && (m_bWindEnabled || bForce)) {
            // A declination of pi points straight down, so slope 15 gives 165 degrees. The near
            // plane's alpha grows with the slope: 0.2 at 15, 0.5 at 25 and 0.8 at 35.
            kParameters.m_fDeclination = WEATHER_PI - WeatherRadians(m_iWindSlope);
            SetPolarAlpha(static_cast<float>(m_iWindSlope - 15) / 20.0f * 0.6f + 0.2f, 0);
            // The secant lengthens the speed along the tilted path so that its vertical part stays
            // m_fFallSpeed. At 35 degrees the factor is about 1.22.
            m_fSlopeSecant = 1.0f / std::cos(WeatherRadians(m_iWindSlope));
            kParameters.m_fSpeed = m_fSlopeSecant * m_fFallSpeed;
        }
        if (m_iSystemKind == KIND_SNOW && m_spGravityModifier) {
            // Stronger wind pushes the snow harder and swirls it less: slope 25 gives strength
            // 35.2 and turbulence 1.4.
            const float fShare = static_cast<float>(m_iWindSlope - 15) / 20.0f;
            m_spGravityModifier->SetStrength(fShare * 70.4f);
            m_spGravityModifier->SetTurbulence((1.0f - fShare) * 2.8f);
        }
    }
    if (bDirectionChanged || bForce) {
        m_iWindDirection = iDirection;
        if (bRain && (m_bWindEnabled || bForce))
            kParameters.m_fPlanarAngle = WeatherRadians(m_iWindDirection);
        const float fAngle = WeatherRadians(m_iWindDirection);
        m_kWindVector = Point3(std::cos(fAngle), std::sin(fAngle), 0.0f);
        m_kWindVector.Unitize();
        if (m_spGravityModifier)
            m_spGravityModifier->SetGravityAxis(m_kWindVector);
        PlacePlanes();
    }
    // Comes after both blocks above, because it reads the emitter's new angles and speed, the
    // slope and the wind vector.
    if (bReaim)
        ReaimRain();
    if (bReplace)
        FollowCamera(m_kHost.GetCamera(), true);
}

// Gives drops already falling the new direction, so that they match those emitted from now on.
// With slope 30 and fall speed v the horizontal part is about 0.577v and the vertical part is -v.
void CWeatherEffect::ReaimRain()
{
    NiPSysData* pkData = m_spParticleSystem ? m_spParticleSystem->GetPSysData() : nullptr;
    if (!pkData || !m_spBoxEmitter)
        return;
    const NiPSysEmitter::Parameters& k = m_spBoxEmitter->GetParameters();
    const Point3 kVelocity(k.m_fSpeed * std::sin(k.m_fDeclination) * std::cos(k.m_fPlanarAngle),
                           k.m_fSpeed * std::sin(k.m_fDeclination) * std::sin(k.m_fPlanarAngle),
                           k.m_fSpeed * std::cos(k.m_fDeclination));
    // The axis is at right angles to both straight down and the wind; for wind along +x it is -y.
    // Turning by the slope about it tips the drops downwind.
    Point3 kAxis = Point3(0.0f, 0.0f, -1.0f).Cross(m_kWindVector);
    kAxis.Unitize();
    Quaternion kRotation;
    kRotation.FromAngleAxis(WeatherRadians(m_iWindSlope), kAxis);
    ParticleInfo* pkInfo = pkData->GetParticleInfo();
    Quaternion* pkRotations = pkData->GetRotations();
    // Covers the full capacity, including slots with no live particle.
    for (uint16_t i = 0; i < pkData->GetVertexCount(); i++) {
        if (pkInfo)
            pkInfo[i].m_kVelocity = kVelocity;
        if (pkRotations)
            pkRotations[i] = kRotation;
    }
}

void CWeatherEffect::SetWindMode(int iMode)
{
    if (iMode == 7) {
        SetGusts(!m_bGustsEnabled);
        return;
    }
    // Like 7, this is a switch and not a plane mode, so m_iWindMode and the planes are kept.
    // Switching off forces the zero values through at once, making rain vertical. Switching on
    // starts from 0 and moves at most 3 degrees of slope a step, so the slope stays below 15 for
    // the first steps.
    if (iMode == 6) {
        m_bWindEnabled = !m_bWindEnabled;
        if (m_spGravityModifier)
            m_spGravityModifier->SetActive(m_bWindEnabled);
        m_iWindDirection = 0;
        m_iWindSlope = 0;
        m_iTargetDirection = 0;
        m_iTargetSlope = 0;
        if (!m_bWindEnabled) {
            StepWind(true);
        } else {
            ChooseWindTarget();
            StepWind(false);
        }
        return;
    }
    // The old planes go before the mode changes, and the new ones are built once it is stored.
    DestroyPlanes();
    m_iWindMode = iMode;
    BuildPlanes();
}

void CWeatherEffect::SetPreset(int iPreset)
{
    // The system is rebuilt only when the kind differs, so going between presets 2 and 3 keeps the
    // falling rain. It comes before the switch because SetSystem resets gusts, wind and lightning,
    // which would undo the settings below.
    if ((iPreset == 2 || iPreset == 3) && m_iSystemKind != KIND_RAIN)
        SetSystem(KIND_RAIN, m_pkParentNode, m_pkPlaneParent);
    if ((iPreset == 0 || iPreset == 1) && m_iSystemKind != KIND_SNOW)
        SetSystem(KIND_SNOW, m_pkParentNode, m_pkPlaneParent);
    switch (iPreset) {
    case 0:
        m_iMinimumSlope = 15;
        SetWindMode(4);
        SetGenerationRate(0.6666667f, true);
        SetFallTime(11.0f);
        break;
    case 1:
        m_iMinimumSlope = 20;
        SetWindMode(2);
        SetGenerationRate(1.0f, true);
        SetFallTime(10.0f);
        break;
    case 2:
        m_iMinimumSlope = 15;
        SetWindMode(5);
        SetGenerationRate(0.5f, true);
        SetFallTime(1.8f);
        SetGusts(false);
        m_bLightningEnabled = false;
        break;
    case 3:
        m_iMinimumSlope = 20;
        SetWindMode(5);
        SetGenerationRate(1.0f, true);
        SetFallTime(1.8f);
        SetGusts(true);
        // A time of 0 is already due, so the next running Update calls StartLightning without
        // waiting.
        m_fNextLightningTime = 0.0f;
        m_bLightningEnabled = true;
        break;
    case 4:
        m_iMinimumSlope = 20;
        SetWindMode(8);
        break;
    default:
        break;
    }
    // Needs the preset's minimum slope, set above. An unknown preset still gets here: it is stored
    // and activates the weather with the settings unchanged.
    ChooseWindTarget();
    m_iPresetNumber = iPreset;
    SetActive(true);
}

void CWeatherEffect::SetActive(bool bActive)
{
    if (m_spEmitterController) {
        if (bActive) {
            m_spEmitterController->Start(0.0f);
        } else {
            m_spEmitterController->Stop();
            // Update returns early while inactive, so the system is updated once here after the
            // reset is requested. The planes are destroyed too, and activating again does not
            // rebuild them; SetWindMode does.
            if (m_spParticleSystem)
                m_spParticleSystem->SetResetSystem(true);
            if (m_spSystemRoot)
                m_spSystemRoot->Update(0.0f, true);
            DestroyPlanes();
        }
    }
    m_bActive = bActive;
}

void CWeatherEffect::SetPaused(bool bPaused)
{
    // Particles and planes stay in place, unlike in SetActive, and stand still because Update
    // returns early.
    m_bPaused = bPaused;
    if (!m_spEmitterController)
        return;
    if (bPaused)
        m_spEmitterController->Stop();
    else
        m_spEmitterController->Start(0.0f);
}

void CWeatherEffect::ApplyTerrainWetLook()
{
    NiNode* pkTerrain = m_kHost.GetTerrainRoot();
    if (!pkTerrain)
        return;
    // One specular switch: a second system replaces the first one's.
    pkTerrain->RemovePropertyByType(NiProperty::SPECULAR);
    auto* pkSpecular = new NiSpecularProperty;
    // Starts switched off; SetTerrainSpecular turns it on. Reset removes this property but leaves
    // the material values set below.
    pkSpecular->SetSpecular(false);
    pkTerrain->AttachProperty(pkSpecular);
    if (auto* pkMaterial = ::DynamicCast<NiMaterialProperty>(pkTerrain->GetPropertyByType(NiProperty::MATERIAL))) {
        pkMaterial->SetSpecularColor(Color(0.17f, 0.17f, 0.25f));
        pkMaterial->SetShineness(4.0f);
    }
    pkTerrain->UpdateProperties();
}

void CWeatherEffect::SetTerrainSpecular()
{
    NiNode* pkTerrain = m_kHost.GetTerrainRoot();
    auto* pkSpecular =
        pkTerrain ? ::DynamicCast<NiSpecularProperty>(pkTerrain->GetPropertyByType(NiProperty::SPECULAR)) : nullptr;
    // Without the property that ApplyTerrainWetLook attaches there is nothing to flip.
    if (!pkSpecular)
        return;
    pkSpecular->SetSpecular(!pkSpecular->GetSpecular());
    pkTerrain->UpdateProperties();
}

void CWeatherEffect::SetPolarScale(float fScale)
{
    m_fPolarScale = fScale;
    // Called at once with the host's map time, since Update calls the transform only in mode 8.
    SetPolarTransform(m_fUOffset, m_fVOffset, m_fScaleNumerator, m_fScaleDenominator + 1.0f, m_kHost.GetMapTime());
}

void CWeatherEffect::SetPolarRotateSpeed(float fDegreesPerSecond)
{
    m_fPolarRotateSpeed = fDegreesPerSecond;
    SetPolarTransform(m_fUOffset, m_fVOffset, m_fScaleNumerator, m_fScaleDenominator + 1.0f, m_kHost.GetMapTime());
}

QCLASS_REGISTER_ABSTRACT(CWeatherEffect, CQObject)
