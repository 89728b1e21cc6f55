// The weather's snow and rain particle systems: built in code, kept in a box
// high above the camera that follows it while the particles already falling
// wrap around.
#include <cmath>
#include <new>

#include "Src/Game/App/IWeatherHost.h"
#include "Src/Game/Presentation/NiSnowSystem.h"
#include "Src/Game/Presentation/WeatherEffect.h"
#include "engine/scene/NiAlphaProperty.h"
#include "engine/scene/NiCamera.h"
#include "engine/scene/NiColor.h"
#include "engine/scene/NiContainers.h"
#include "engine/scene/NiMaterialProperty.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiQuaternion.h"
#include "engine/scene/NiSourceTexture.h"
#include "engine/scene/NiTexturingProperty.h"
#include "engine/scene/NiVertexColorProperty.h"
#include "engine/scene/NiZBufferProperty.h"
#include "engine/scene/animation/NiAnimationKey.h"
#include "engine/scene/animation/NiBoolData.h"
#include "engine/scene/animation/NiBoolInterpolator.h"
#include "engine/scene/animation/NiFloatData.h"
#include "engine/scene/animation/NiFloatInterpolator.h"
#include "engine/scene/particle/NiMeshParticleSystem.h"
#include "engine/scene/particle/NiPSysAgeDeathModifier.h"
#include "engine/scene/particle/NiPSysBoundUpdateModifier.h"
#include "engine/scene/particle/NiPSysBoxEmitter.h"
#include "engine/scene/particle/NiPSysEmitterCtlr.h"
#include "engine/scene/particle/NiPSysGravityModifier.h"
#include "engine/scene/particle/NiPSysMeshUpdateModifier.h"
#include "engine/scene/particle/NiPSysPositionModifier.h"
#include "engine/scene/particle/NiPSysSpawnModifier.h"
#include "engine/scene/particle/NiPSysUpdateCtlr.h"
#include "engine/scene/particle/NiParticleInfo.h"
#include "library/shell/audio/NiAudioSource.h"

namespace
{
// Pi turns the emitter's declination and the whole-degree wind angles into radians.
constexpr float WEATHER_PSYS_PI = 3.14159265358979f;
// The first and last key times lie just inside the controller's range of -1.6667 to 6.6667, so the
// keys cover almost the whole loop.
constexpr float WEATHER_KEY_START = -1.666667f;
constexpr float WEATHER_KEY_END = 6.666667f;
constexpr uint16_t WEATHER_DIRTY_VERTICES = 0x0001;

// Allocates raw memory and copies the value into each slot with placement new, since
// NiContainerAlloc constructs nothing. A count of zero constructs no element.
template <class T> T* WeatherPSysArray(uint16_t usCount, const T& kValue)
{
    T* p = static_cast<T*>(NiContainerAlloc(sizeof(T) * usCount));
    for (uint16_t i = 0; i < usCount; i++)
        new (p + i) T(kValue);
    return p;
}

// A key array of the content and kind with the times given.
AnimKey* WeatherKeys(uint32_t uiContent, uint32_t uiKind, uint32_t uiCount, uint8_t& ucSize)
{
    // One index serves both the size table and the creator table. The size goes back to the caller
    // because GetKeyAt steps through the array by it. A pair without a creator yields null, and
    // the callers then leave their data without keys.
    const uint32_t i = KeyTypeTable::Index(uiContent, uiKind);
    ucSize = g_kKeyTypeTable.m_aucKeySize[i];
    return g_kKeyTypeTable.m_apfnCreateKeyArray[i] ? g_kKeyTypeTable.m_apfnCreateKeyArray[i](uiCount) : nullptr;
}

// The birth-rate and on/off interpolators of the emitter controller.
void WeatherAttachEmitterKeys(NiPSysEmitterCtlr& kCtlr)
{
    // Registration comes first because WeatherKeys looks up its creator functions in the key type
    // tables.
    RegisterAllKeyTypes();
    uint8_t ucSize = 0;
    auto* spRate = new NiFloatData;
    if (AnimKey* pkKeys = WeatherKeys(KEYCONTENT_FLOAT, KEYKIND_LINEAR, 1, ucSize)) {
        auto* pkKey = static_cast<FloatKey*>(GetKeyAt(pkKeys, 0, ucSize));
        pkKey->m_fTime = WEATHER_KEY_START;
        // A starting value only: SetGenerationRate later writes the real birth rate into this same
        // key through BirthRateKeyValue.
        pkKey->m_fValue = 1125.0f;
        spRate->ReplaceKeys(pkKeys, 1, KEYKIND_LINEAR);
    }
    auto* spOn = new NiBoolData;
    // Step keys hold their value until the next key, so the emitter is on from the first key and
    // goes off only at 6.666667, about 0.00003 seconds before the loop ends at 6.6667.
    if (AnimKey* pkKeys = WeatherKeys(KEYCONTENT_BOOL, KEYKIND_STEP, 2, ucSize)) {
        auto* pkFirst = static_cast<BoolKey*>(GetKeyAt(pkKeys, 0, ucSize));
        pkFirst->m_fTime = WEATHER_KEY_START;
        pkFirst->m_ucValue = 1;
        auto* pkSecond = static_cast<BoolKey*>(GetKeyAt(pkKeys, 1, ucSize));
        pkSecond->m_fTime = WEATHER_KEY_END;
        pkSecond->m_ucValue = 0;
        spOn->ReplaceKeys(pkKeys, 2, KEYKIND_STEP);
    }
    // The index tells the controller which interpolator it gets. BirthRateKeyValue relies on the
    // birth rate being a NiFloatInterpolator with at least one key.
    kCtlr.SetInterpolator(new NiFloatInterpolator(spRate), NiPSysEmitterCtlr::BIRTH_RATE_INDEX);
    kCtlr.SetInterpolator(new NiBoolInterpolator(spOn), NiPSysEmitterCtlr::EMITTER_ACTIVE_INDEX);
}

// Gives the particle system its two controllers: the looping emitter controller that drives
// births, and an update controller. The caller keeps the first for later rate changes; no pointer
// to the second is returned, its target being the only link it is given.
void WeatherAttachControllers(NiParticleSystem& kSystem, NiPSysEmitterCtlr& kCtlr)
{
    WeatherAttachEmitterKeys(kCtlr);
    kCtlr.SetCycleType(NiTimeController::LOOP);
    kCtlr.SetActive(true);
    kCtlr.SetFrequency(1.0f);
    kCtlr.SetPhase(0.0f);
    kCtlr.SetKeyTimes(-1.6667f, 6.6667f);
    kCtlr.SetTarget(&kSystem);
    auto* pkUpdate = new NiPSysUpdateCtlr;
    pkUpdate->SetActive(true);
    pkUpdate->SetCycleType(NiTimeController::CLAMP);
    pkUpdate->SetFrequency(1.0f);
    pkUpdate->SetPhase(0.0f);
    pkUpdate->SetTarget(&kSystem);
}

NiAlphaProperty* WeatherBlendAlpha()
{
    auto* pkAlpha = new NiAlphaProperty;
    pkAlpha->SetFlags(0x00ED);
    return pkAlpha;
}

// Leaves vertex colours out and lights by emittance alone, so map lights do not tint the
// particles. The snow therefore needs the white emittance that CreateSnow sets.
NiVertexColorProperty* WeatherEmissiveOnly()
{
    auto* pkColors = new NiVertexColorProperty;
    pkColors->SetSourceMode(NiVertexColorProperty::SOURCE_IGNORE);
    pkColors->SetLightingMode(NiVertexColorProperty::LIGHTING_E);
    return pkColors;
}

// The centre of the falling field for a camera: in front of the camera and
// a quarter of the box further along the view's horizontal part.
Point3 WeatherFieldCentre(const Point3& kPosition, const Point3& kDirection, float fNear, float fWidth)
{
    // The extra unit keeps the point beyond the near plane along the view, whatever the near
    // distance is.
    Point3 kCentre = kPosition + kDirection * (fNear + 1.0f);
    Point3 kFlat(kDirection.x, kDirection.y, 0.0f);
    // A camera looking straight up or down has no horizontal direction. The test avoids
    // normalising a zero vector and leaves the centre without the forward shift.
    if (kFlat.SqrLength() > 0.0f) {
        kFlat.Unitize();
        // With a view of (0.6, 0, -0.8) and a width of 15000 the flat direction becomes (1, 0, 0)
        // and the centre moves 3750 along x, so more of the box lies in front of the camera than
        // behind it.
        kCentre = kCentre + kFlat * (fWidth / 4.0f);
    }
    return kCentre;
}
} // namespace

// Builds the node tree, the snow system with its properties, then the modifiers and controllers,
// stores the parts in members and finally tunes them through the same setters used later at run
// time. The setters return early without an emitter or controller, so the members have to be
// filled before them.
void CWeatherEffect::CreateSnow()
{
    m_iSystemKind = KIND_SNOW;
    RefPtr<NiNode> spRoot = new NiNode;
    spRoot->SetName("w_root");
    auto* pkEmitterNode = new NiNode;
    pkEmitterNode->SetName("w_emitter");
    spRoot->AttachChild(pkEmitterNode);

    RefPtr<NiSnowSystem> spSystem = new NiSnowSystem(new NiSnowData(SNOW_PARTICLES, m_kHost.GetRandom()));
    spSystem->SetScaledDraw(true);
    // Distance scaling starts enabled with a minimum scale of 0.01 and full size at 5000;
    // SetSnowScale changes these three values later.
    spSystem->SetDistanceScaling(true, 0.01f, 5000.0f);
    m_kHost.SetGeometryShader(spSystem, "Snow");
    spSystem->SetRenderClass(24);
    spSystem->SetName("w_particle");
    pkEmitterNode->AttachChild(spSystem);
    // Without a weather root the tree is still built and held by m_spSystemRoot, but it hangs in
    // no scene.
    if (m_spWeatherRoot)
        m_spWeatherRoot->AttachChild(spRoot);

    // A texture that is absent or not a NiSourceTexture is skipped, and the snow then has no
    // texturing property.
    NiTexture* pkSnow = m_kHost.GetTexture("Data/Textures/Weather/snow.dds");
    if (::DynamicCast<NiSourceTexture>(pkSnow))
        spSystem->AttachProperty(new NiTexturingProperty(pkSnow));
    spSystem->AttachProperty(WeatherBlendAlpha());
    spSystem->AttachProperty(WeatherEmissiveOnly());
    auto* pkMaterial = new NiMaterialProperty;
    pkMaterial->SetEmittance(Color(1.0f, 1.0f, 1.0f));
    pkMaterial->SetAlpha(1.0f);
    spSystem->AttachProperty(pkMaterial);
    // Has to follow the attachments, so that the properties just added take effect on the
    // geometry.
    spSystem->UpdateProperties();

    NiPSysEmitter::Parameters kParameters;
    kParameters.m_kInitialColor = ColorA(1.0f, 1.0f, 1.0f, 1.0f);
    // Only the variation of the speed is given here. The speed itself depends on the fall distance
    // and is filled in by SetFallTime.
    kParameters.m_fSpeedVar = 24.0f;
    // A declination of pi turns the emission from straight up to straight down. The variation of
    // 0.2 radians, about 11 degrees, spreads the flakes to the sides.
    kParameters.m_fDeclination = WEATHER_PSYS_PI;
    kParameters.m_fDeclinationVar = 0.2f;
    auto* pkEmitter = new NiPSysBoxEmitter("NiPSysBoxEmitter:0", kParameters, pkEmitterNode, 15000.0f, 15000.0f, 200.0f);
    auto* pkSpawn = new NiPSysSpawnModifier(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    auto* pkDeath = new NiPSysAgeDeathModifier("NiPSysAgeDeath:2", false, pkSpawn);
    auto* pkPosition = new NiPSysPositionModifier("NiPSysPositionModifier:4");
    // Modifiers run in ascending order, so 6000 before 7000 moves the particles first and then
    // computes the bound from their new positions.
    pkPosition->SetOrder(6000);
    auto* pkBound = new NiPSysBoundUpdateModifier("NiPSysBoundUpdateModifier:5", 0);
    pkBound->SetOrder(7000);
    auto* pkGravityNode = new NiNode;
    pkGravityNode->SetTranslate(Point3(100.0f, -100.0f, 100.0f));
    spRoot->AttachChild(pkGravityNode);
    auto* pkGravity = new NiPSysGravityModifier(pkGravityNode, Point3(1.0f, 0.0f, 0.0f), 0.0f, 70.4f,
                                                NiPSysGravityModifier::FORCE_PLANAR, 2.8f, 0.4f);
    // The gravity modifier joins the list switched off. m_spGravityModifier keeps it reachable
    // after creation.
    pkGravity->SetActive(false);
    // A braced list needs a single element type, hence the cast of each modifier to the common
    // base.
    for (NiPSysModifier* pkModifier :
         {static_cast<NiPSysModifier*>(pkEmitter), static_cast<NiPSysModifier*>(pkSpawn),
          static_cast<NiPSysModifier*>(pkDeath), static_cast<NiPSysModifier*>(pkPosition),
          static_cast<NiPSysModifier*>(pkBound), static_cast<NiPSysModifier*>(pkGravity)})
        spSystem->AddModifier(pkModifier);
    spSystem->SetResetSystem(true);
    auto* pkCtlr = new NiPSysEmitterCtlr;
    WeatherAttachControllers(*spSystem, *pkCtlr);

    // From here on the setters and FollowCamera can find the system; before these assignments they
    // would do nothing.
    m_spParticleSystem = spSystem;
    m_spSystemRoot = spRoot;
    m_spEmitterController = pkCtlr;
    m_spBoxEmitter = pkEmitter;
    m_spGravityModifier = pkGravity;

    // FollowCamera reads width and height back from the emitter as the size of the box in which
    // flakes wrap around.
    pkEmitter->SetWidth(15000.0f);
    pkEmitter->SetHeight(15000.0f);
    pkEmitter->SetDepth(200.0f);
    // The fall time comes before the rate because the birth rate is divided by it. SetFallTime
    // already applies the stored rate once; the next call then stores and applies the full rate.
    SetFallTime(10.0f);
    SetGenerationRate(1.0f, true);
    SetParticleSize(14.0f);
    ApplyTerrainWetLook();
    // BuildPlanes has textures for mode 2 and builds nothing for mode 6.
    SetWindMode(2);
    SetWindMode(6);
}

// Follows the same steps as CreateSnow, but each particle is a copy of a raindrop mesh instead of
// a textured quad. The system takes its shape from the model handed to the mesh update modifier,
// and no gravity modifier is stored.
void CWeatherEffect::CreateRain()
{
    m_iSystemKind = KIND_RAIN;
    RefPtr<NiNode> spRoot = new NiNode;
    spRoot->SetName("w_root");
    auto* pkEmitterNode = new NiNode;
    pkEmitterNode->SetName("w_emitter");
    spRoot->AttachChild(pkEmitterNode);

    const uint16_t usCount = RAIN_PARTICLES;
    // The three arrays run parallel, one position, colour and rotation per particle, so they must
    // share the system's count. The quaternion (1, 0, 0, 0) is the identity, which leaves the
    // drops unturned.
    RefPtr<NiMeshParticleSystem> spSystem = new NiMeshParticleSystem(
        usCount, WeatherPSysArray<Point3>(usCount, Point3(0.0f, 0.0f, 0.0f)),
        WeatherPSysArray<ColorA>(usCount, ColorA(0.0f, 0.0f, 0.0f, 0.0f)),
        WeatherPSysArray<Quaternion>(usCount, Quaternion(1.0f, 0.0f, 0.0f, 0.0f)), nullptr);
    spSystem->SetName("w_particle");
    pkEmitterNode->AttachChild(spSystem);
    if (m_spWeatherRoot)
        m_spWeatherRoot->AttachChild(spRoot);

    auto* pkMaterial = new NiMaterialProperty;
    const Color kBlack(0.0f, 0.0f, 0.0f);
    pkMaterial->SetAmbientColor(kBlack);
    pkMaterial->SetDiffuseColor(kBlack);
    pkMaterial->SetSpecularColor(kBlack);
    pkMaterial->SetEmittance(kBlack);
    pkMaterial->SetAlpha(1.0f);
    spSystem->AttachProperty(pkMaterial);
    spSystem->AttachProperty(WeatherBlendAlpha());
    spSystem->AttachProperty(WeatherEmissiveOnly());
    spSystem->UpdateProperties();

    auto* pkMeshUpdate = new NiPSysMeshUpdateModifier("NiPSysMeshUpdateModifier:7");
    m_pkRaindropModel = m_kHost.AcquireModel("Data/Models/Weather/raindrop.nif");
    // The model can be absent or empty. The system is then still built and emits, but the update
    // modifier gets no mesh from here.
    NiAVObject* pkDrop = m_pkRaindropModel && m_pkRaindropModel->GetArrayCount() > 0 ? m_pkRaindropModel->GetAt(0)
                                                                                      : nullptr;
    if (pkDrop) {
        auto* pkDepth = new NiZBufferProperty;
        // Only the test bit is set, so solid objects in front hide the drops while the drops write
        // no depth of their own.
        pkDepth->SetFlags(NiZBufferProperty::ZTEST_MASK);
        pkDepth->SetTestFunction(static_cast<NiZBufferProperty::TestFunction>(3));
        pkDrop->AttachProperty(pkDepth);
        pkDrop->UpdateProperties();
        auto* pkDropNode = ::DynamicCast<NiNode>(pkDrop);
        // Render class and shader go to the geometry one level below the model's first object. If
        // that object is not a node, the casts give null and this step is skipped, yet the object
        // still becomes the mesh.
        NiAVObject* pkFirst = pkDropNode && pkDropNode->GetArrayCount() > 0 ? pkDropNode->GetAt(0) : nullptr;
        if (auto* pkGeometry = ::DynamicCast<NiGeometry>(pkFirst)) {
            pkGeometry->SetRenderClass(24);
            m_kHost.SetGeometryShader(pkGeometry, "Rain");
        }
        pkMeshUpdate->SetMeshAt(0, pkDrop);
    }

    NiPSysEmitter::Parameters kParameters;
    kParameters.m_kInitialColor = ColorA(1.0f, 1.0f, 1.0f, 1.0f);
    kParameters.m_fDeclination = WEATHER_PSYS_PI;
    // About 3 degrees of spread, a quarter of the snow's, so the drops fall in nearly parallel
    // lines.
    kParameters.m_fDeclinationVar = 0.05f;
    auto* pkEmitter = new NiPSysBoxEmitter("NiPSysBoxEmitter:0", kParameters, pkEmitterNode, 10000.0f, 10000.0f, 200.0f);
    auto* pkSpawn = new NiPSysSpawnModifier(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    auto* pkDeath = new NiPSysAgeDeathModifier("NiPSysAgeDeath:2", false, pkSpawn);
    auto* pkPosition = new NiPSysPositionModifier("NiPSysPositionModifier:5");
    auto* pkBound = new NiPSysBoundUpdateModifier("NiPSysBoundUpdateModifier:6", 0);
    auto* pkNode = new NiNode;
    pkNode->SetTranslate(Point3(100.0f, -100.0f, 100.0f));
    spRoot->AttachChild(pkNode);
    for (NiPSysModifier* pkModifier :
         {static_cast<NiPSysModifier*>(pkEmitter), static_cast<NiPSysModifier*>(pkSpawn),
          static_cast<NiPSysModifier*>(pkDeath), static_cast<NiPSysModifier*>(pkPosition),
          static_cast<NiPSysModifier*>(pkBound), static_cast<NiPSysModifier*>(pkMeshUpdate)})
        spSystem->AddModifier(pkModifier);
    spSystem->SetResetSystem(true);
    auto* pkCtlr = new NiPSysEmitterCtlr;
    WeatherAttachControllers(*spSystem, *pkCtlr);

    // As with the snow, the members must be set before the setters below, which return early
    // without them.
    m_spParticleSystem = spSystem;
    m_spSystemRoot = spRoot;
    m_spEmitterController = pkCtlr;
    m_spBoxEmitter = pkEmitter;

    pkEmitter->SetWidth(10000.0f);
    pkEmitter->SetHeight(10000.0f);
    pkEmitter->SetDepth(200.0f);
    // A drop gets 1.8 seconds for the path on which a flake gets 10, so for equal emitter
    // distances it falls about 5.6 times as fast.
    SetFallTime(1.8f);
    SetGenerationRate(1.0f, true);
    SetParticleSize(9.0f);
    ApplyTerrainWetLook();
    // The handle is kept in a member, so the sound can still be reached after creation.
    m_spRainSound = m_kHost.PlayEffectSound("data/sounds/effects/Rain/");
    // Of these three modes only 5 has textures in BuildPlanes.
    SetWindMode(7);
    SetWindMode(5);
    SetWindMode(6);
}

// Moves the wind planes, the falling particles and the emitter after the camera. Nothing but an
// early return happens when the camera stands still, unless bForce asks for the emitter to be
// placed again, as a change of its height or of the wind would need.
void CWeatherEffect::FollowCamera(NiCamera* pkCamera, bool bForce)
{
    if (!pkCamera)
        return;
    const Point3 kPosition = pkCamera->GetWorldTranslate();
    const Point3 kDirection = pkCamera->GetWorldDirection();
    const float fNear = pkCamera->GetViewFrustum().m_fNear;
    const bool bMoved = kPosition != m_kLastCameraPosition || kDirection != m_kLastCameraDirection;
    // The planes come before the check for a particle system, because they can exist without one.
    if (bMoved)
        PlacePlanes();
    if (!m_spParticleSystem || !m_spBoxEmitter)
        return;
    const float w = m_spBoxEmitter->GetWidth();
    const float h = m_spBoxEmitter->GetHeight();
    Point3 kCentre = WeatherFieldCentre(kPosition, kDirection, fNear, w);
    // The old centre is computed with the present near distance and width, so the two centres
    // differ only by the camera's movement.
    const Point3 kOld = WeatherFieldCentre(m_kLastCameraPosition, m_kLastCameraDirection, fNear, w);
    if (bMoved) {
        NiPSysData* pkData = m_spParticleSystem->GetPSysData();
        Point3* pkPositions = pkData ? pkData->GetVertices() : nullptr;
        const uint16_t usActive = pkData ? pkData->GetActiveVertexCount() : 0;
        // A missing data object or vertex array makes the loop run zero times.
        for (uint16_t i = 0; pkPositions && i < usActive; i++) {
            Point3& p = pkPositions[i];
            if (p.x <= kCentre.x - w / 2.0f || p.x >= kCentre.x + w / 2.0f || p.y <= kCentre.y - h / 2.0f ||
                p.y >= kCentre.y + h / 2.0f) {
                // A particle outside the new box is mirrored through the midpoint of the two
                // centres, in both axes. Its new offset is the old one negated, so whatever lay
                // inside the old box lands inside the new one, however far the camera jumped. With
                // width 10000 and centres at 0 and 100, x = -4950 is below -4900 and becomes 5050,
                // within the limit of 5100. Height is kept, so the fall goes on.
                p.x = kOld.x + kCentre.x - p.x;
                p.y = kOld.y + kCentre.y - p.y;
            }
        }
        // The flag is added to those already set, so other pending updates survive. Without it the
        // moved positions might not reach the renderer.
        if (pkData)
            pkData->SetDirtyFlags(static_cast<uint16_t>(pkData->GetDirtyFlags() | WEATHER_DIRTY_VERTICES));
        // Stored only after the wrap, which needs the previous values for the old centre.
        m_kLastCameraPosition = kPosition;
        m_kLastCameraDirection = kDirection;
    } else if (!bForce) {
        return;
    }
    if (!m_spSystemRoot)
        return;
    // Slanting rain drifts while it falls, so the emitter is moved upwind by the drift over its
    // height. At a slope of 45 degrees the shift equals the height; direction 0 then lowers x by
    // that amount. This comes after the wrap, whose box stays centred on the view.
    if (m_iSystemKind == KIND_RAIN && m_bWindEnabled) {
        const float fDirection = static_cast<float>(m_iWindDirection) * WEATHER_PSYS_PI / 180.0f;
        const float fSlope = static_cast<float>(m_iWindSlope) * WEATHER_PSYS_PI / 180.0f;
        const float fShift = EmitterHeight() * std::tan(fSlope);
        kCentre.x -= std::cos(fDirection) * fShift;
        kCentre.y -= std::sin(fDirection) * fShift;
    }
    // The height comes from the emitter's own measures and not from kCentre.z. Adding half the
    // depth puts the underside of the box at height plus margin.
    m_spSystemRoot->SetTranslate(Point3(kCentre.x, kCentre.y, EmitterHeight() + EmitterMargin() + EmitterDepth() / 2.0f));
}

// Derives the speed from the whole path and the time, then refreshes the two values that depend on
// the time: life span and birth rate. Without an emitter nothing is stored.
void CWeatherEffect::SetFallTime(float fSeconds)
{
    if (!m_spBoxEmitter)
        return;
    // The floor of 0.2 seconds also keeps zero and negative times out of the divisions here, in
    // UpdateLifeSpan and in SetGenerationRate.
    const float t = fSeconds < 0.2f ? 0.2f : fSeconds;
    m_fFallTime = t;
    m_fFallSpeed = (EmitterHeight() + EmitterDepth() + EmitterMargin()) / t;
    m_spBoxEmitter->GetParameters().m_fSpeed = m_fFallSpeed;
    UpdateLifeSpan();
    SetGenerationRate(m_fGenerationRate, true);
}

// Divides the path from the middle of the emitter down to height zero by the fall speed. With
// margin 0, height 1800, depth 200 and a fall time of 10, the speed is 200 and the life 1900 / 200
// = 9.5 seconds. The fall time must be set before, as it is a divisor.
void CWeatherEffect::UpdateLifeSpan()
{
    if (!m_spBoxEmitter || !m_spSystemRoot)
        return;
    m_spBoxEmitter->GetParameters().m_fLifeSpan =
        (EmitterMargin() + EmitterHeight() + EmitterDepth() / 2.0f) /
        ((EmitterMargin() + EmitterHeight() + EmitterDepth()) / m_fFallTime);
}

// Returns the address of the live key value, so a write changes the birth rate without new key
// arrays. Null means no controller, another kind of interpolator or no keys. The pointer must not
// be kept beyond a change of the keys.
float* CWeatherEffect::BirthRateKeyValue() const
{
    auto* pkRate = m_spEmitterController
                       ? ::DynamicCast<NiFloatInterpolator>(m_spEmitterController->GetBirthRateInterpolator())
                       : nullptr;
    AnimKey* pkKeys = pkRate && pkRate->GetKeyCount(0) > 0 ? pkRate->GetKeys(0) : nullptr;
    if (!pkKeys)
        return nullptr;
    return &static_cast<FloatKey*>(GetKeyAt(pkKeys, 0, pkRate->GetKeySize(0)))->m_fValue;
}

// Clamps the rate to 0 to 1 and turns it into births per second. With bStore false the change is
// temporary: m_fGenerationRate keeps the value to which SetGusts returns.
void CWeatherEffect::SetGenerationRate(float fRate, bool bStore)
{
    if (!m_spEmitterController)
        return;
    const float fClamped = fRate < 0.0f ? 0.0f : (fRate > 1.0f ? 1.0f : fRate);
    if (bStore)
        m_fGenerationRate = fClamped;
    // Zero stops the controller and leaves the key untouched; the next rate above zero starts it
    // again and rewrites the key.
    if (fClamped == 0.0f) {
        m_spEmitterController->SetActive(false);
        return;
    }
    if (!m_spEmitterController->GetActive())
        m_spEmitterController->SetActive(true);
    // Spreading the full number over one fall time keeps about that share of the particles in the
    // air. With 3000 particles, a rate of 0.5 and 10 seconds this gives 150 births per second.
    if (float* pfValue = BirthRateKeyValue())
        *pfValue = fClamped * static_cast<float>(MaxParticles()) / m_fFallTime;
}

void CWeatherEffect::SetParticleSize(float fRadius)
{
    if (!m_spBoxEmitter)
        return;
    m_fParticleSize = fRadius;
    m_spBoxEmitter->GetParameters().m_fInitialRadius = fRadius;
}

// Makes the emitter square and leaves its depth alone. The birth rate does not depend on the area,
// so doubling the side spreads the same number of particles over four times the ground.
void CWeatherEffect::SetEmitterSize(uint32_t uSize)
{
    if (!m_spBoxEmitter)
        return;
    m_spBoxEmitter->SetWidth(static_cast<float>(uSize));
    m_spBoxEmitter->SetHeight(static_cast<float>(uSize));
}

// Switching on clears the planned gust time, so no earlier schedule carries over. Switching off
// restores the stored rate and the regular depth, undoing temporary changes to either.
void CWeatherEffect::SetGusts(bool bOn)
{
    m_bGustsEnabled = bOn;
    if (bOn) {
        m_fNextGustTime = 0.0f;
        return;
    }
    SetGenerationRate(m_fGenerationRate, true);
    if (m_spBoxEmitter)
        m_spBoxEmitter->SetDepth(EmitterDepth());
}

// Applies to snow only; for rain or before creation the call has no effect and the values are not
// remembered.
void CWeatherEffect::SetSnowScale(bool bEnable, float fMinimumScale, float fFullSizeDistance)
{
    if (m_iSystemKind == KIND_SNOW && m_spParticleSystem)
        m_spParticleSystem->SetDistanceScaling(bEnable, fMinimumScale, fFullSizeDistance);
}
