// The weather's wind planes (screen-filling quads just in front of the
// camera whose textures scroll with the wind, or the galaxy's turning
// clouds) and the lightning sequence of hard rain.
#include <cmath>

#include "Src/Game/App/IWeatherHost.h"
#include "Src/Game/Presentation/WeatherEffect.h"
#include "engine/scene/NiAlphaProperty.h"
#include "engine/scene/NiBillboardNode.h"
#include "engine/scene/NiCamera.h"
#include "engine/scene/NiColor.h"
#include "engine/scene/NiContainers.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiSourceTexture.h"
#include "engine/scene/NiTextureTransform.h"
#include "engine/scene/NiTexturingProperty.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/NiTriShapeDynamicData.h"
#include "engine/scene/NiVertexColorProperty.h"
#include "engine/scene/NiViewFrustum.h"
#include "engine/scene/NiZBufferProperty.h"
#include "library/foundation/CQRandom.h"

namespace
{
constexpr float WEATHER_PLANE_PI = 3.14159265358979f;
// Marks changed vertex colours in the geometry data, so that the renderer takes them over.
constexpr uint16_t WEATHER_DIRTY_COLORS = 0x0004;

// The last scroll steps of the near and the far plane, shared by every
// weather object.
float s_fWeatherLastNearTime = 0.0f;
float s_fWeatherLastFarTime = 0.0f;

// Walks from the quad to the transform of its base texture and gives null as soon as one link is
// absent, so callers need a single test.
TextureTransform* WeatherBaseTransform(NiTriShape* pkQuad)
{
    auto* pkTexturing =
        pkQuad ? ::DynamicCast<NiTexturingProperty>(pkQuad->GetPropertyByType(NiProperty::TEXTURING)) : nullptr;
    NiTexturingProperty::Map* pkBase = pkTexturing ? pkTexturing->GetBaseMap() : nullptr;
    return pkBase ? pkBase->GetTextureTransform() : nullptr;
}

// Null stands for no name, no texture or a texture of another kind. BuildPlane takes that as the
// sign to leave the plane out.
NiTexture* WeatherSourceTexture(IWeatherHost& kHost, const char* pszFile)
{
    NiTexture* pkTexture = pszFile ? kHost.GetTexture(pszFile) : nullptr;
    return ::DynamicCast<NiSourceTexture>(pkTexture) ? pkTexture : nullptr;
}

void WeatherShowPlane(NiBillboardNode* pkPlane, bool bShow)
{
    if (pkPlane)
        pkPlane->SetAppCulled(!bShow);
}
} // namespace

// The next near-plane step is measured from zero, so this belongs with a restart of the clock.
// With a clock already at 100 the texture would jump by 100 seconds of wind.
void CWeatherEffect::ResetPlaneScrollTimes()
{
    s_fWeatherLastNearTime = 0.0f;
    s_fWeatherLastFarTime = 0.0f;
}

// Plane 0 is the near one and 1 the far one; other numbers give null. The quad is child 0 because
// BuildPlane attaches nothing else to the billboard.
NiTriShape* CWeatherEffect::GetPlaneQuad(int iPlane) const
{
    NiBillboardNode* pkPlane = iPlane == 0 ? m_spNearPlane.Get() : (iPlane == 1 ? m_spFarPlane.Get() : nullptr);
    if (!pkPlane || pkPlane->GetArrayCount() == 0)
        return nullptr;
    return ::DynamicCast<NiTriShape>(pkPlane->GetAt(0));
}

// Picks the textures for the present wind mode, builds the planes, sets their vertex colours and
// puts them in place. Old planes have to be removed with DestroyPlanes first: BuildPlane replaces
// the members but does not detach their former nodes from the root.
void CWeatherEffect::BuildPlanes()
{
    const char* pszNear = nullptr;
    const char* pszFar = nullptr;
    // Modes 3 and 4 share one texture and differ only in the alpha set below. Mode 8 has no far
    // texture, so only the near plane is built. Modes not listed leave without planes.
    switch (m_iWindMode) {
    case 1:
        pszNear = "Data/Textures/Weather/snow_wind_3.tga";
        pszFar = "Data/Textures/Weather/snow_wind_4.tga";
        break;
    case 2:
        pszNear = "Data/Textures/Weather/snow_wind_3l.tga";
        pszFar = "Data/Textures/Weather/snow_wind_4l.tga";
        break;
    case 3:
    case 4:
        pszNear = pszFar = "Data/Textures/Weather/snow_wind_6.tga";
        break;
    case 5:
        pszNear = "Data/Textures/Weather/rain_wind_1.tga";
        pszFar = "Data/Textures/Weather/rain_wind_2.tga";
        break;
    case 8:
        pszNear = "Data/Textures/Galaxy/galaxy_wind.tga";
        break;
    default:
        return;
    }
    BuildPlane(0, WeatherSourceTexture(m_kHost, pszNear));
    BuildPlane(1, WeatherSourceTexture(m_kHost, pszFar));
    // Alpha and colour are written into the quads' vertices, so this must wait until the planes
    // exist.
    if (m_iWindMode == 3 || m_iWindMode == 4) {
        const float fAlpha = m_iWindMode == 3 ? 1.0f : 0.3f;
        SetPolarAlpha(fAlpha, 0);
        SetPolarAlpha(fAlpha, 1);
    } else if (m_iWindMode == 5) {
        SetPolarAlpha(1.0f, 0);
    } else if (m_iWindMode == 8) {
        SetPolarAlpha(0.5f, 0);
        SetPolarColor(0.0f, 0.0f, 0.0f);
    }
    // FollowCamera places the planes only when the camera has moved, so new ones need it here at
    // once. It also works out m_kScreenWind, the direction in which ScrollPlanes moves the near
    // texture.
    PlacePlanes();
    StepWind(false);
}

// Builds one billboard with its quad and hangs it under the plane root. A null texture leaves the
// plane's members as they were.
void CWeatherEffect::BuildPlane(int iPlane, NiTexture* pkTexture)
{
    if (!pkTexture)
        return;
    RefPtr<NiBillboardNode> spPlane = new NiBillboardNode;
    spPlane->SetMode(NiBillboardNode::RIGID_FACE_CAMERA);
    spPlane->SetName(iPlane == 0 ? "nearplane" : "farplane");
    (iPlane == 0 ? m_spNearTexture : m_spFarTexture) = pkTexture;
    // The texture member has to be set before this call, because BuildPlaneGeometry reads the
    // texture from it.
    spPlane->AttachChild(BuildPlaneGeometry(iPlane, m_iWindMode == 8));
    if (m_spPlaneRoot)
        m_spPlaneRoot->AttachChild(spPlane);
    spPlane->UpdateProperties();
    (iPlane == 0 ? m_spNearPlane : m_spFarPlane) = spPlane;
}

// Makes a quad of two triangles with its own texture transform and vertex colours. The result
// depends on m_iWindMode as well as on the arguments, so the mode must be set before.
NiTriShape* CWeatherEffect::BuildPlaneGeometry(int iPlane, bool bGalaxy)
{
    NiCamera* pkCamera = m_kHost.GetCamera();
    const ViewFrustum kFrustum = pkCamera ? pkCamera->GetViewFrustum() : ViewFrustum();
    // The frustum edges are slopes per unit of distance, so distance times slope gives half the
    // width. Using near + 20 for a plane that stands at near + 1 or + 2 makes the quad much larger
    // than the view: with near 1 and left -0.5 it is 10.5 against the 1 needed at distance 2.
    const float W = std::fabs((kFrustum.m_fNear + 20.0f) * kFrustum.m_fLeft);
    const float H = std::fabs((kFrustum.m_fNear + 20.0f) * kFrustum.m_fTop);
    // The arrays come from NiContainerAlloc because the geometry data takes them over; they are
    // not freed here.
    auto* pkVertex = static_cast<Point3*>(NiContainerAlloc(sizeof(Point3) * 4));
    auto* pkColor = static_cast<ColorA*>(NiContainerAlloc(sizeof(ColorA) * 4));
    auto* pkUV = static_cast<Point2*>(NiContainerAlloc(sizeof(Point2) * 4));
    auto* pusList = static_cast<uint16_t*>(NiContainerAlloc(sizeof(uint16_t) * 6));
    const Point3 akCorners[4] = {Point3(-W, -H, 0.0f), Point3(W, -H, 0.0f), Point3(-W, H, 0.0f), Point3(W, H, 0.0f)};
    // The first texture coordinate runs up the quad and the second to the right, the same order as
    // in m_kScreenWind. Swapping one without the other would turn the scroll direction.
    const Point2 akNormalUV[4] = {Point2(0.0f, 0.0f), Point2(0.0f, 1.0f), Point2(1.0f, 0.0f), Point2(1.0f, 1.0f)};
    // The galaxy's coordinates are centred on zero, so that its texture can turn and scale around
    // the middle of the screen.
    const Point2 akGalaxyUV[4] = {Point2(-0.5f, -0.5f), Point2(-0.5f, 0.5f), Point2(0.5f, -0.5f), Point2(0.5f, 0.5f)};
    for (int i = 0; i < 4; i++) {
        pkVertex[i] = akCorners[i];
        pkColor[i] = ColorA(1.0f, 1.0f, 1.0f, 1.0f);
        pkUV[i] = bGalaxy ? akGalaxyUV[i] : akNormalUV[i];
    }
    // Both triangles share the edge between corners 1 and 2 and have the same winding, so they
    // face the same way.
    const uint16_t ausList[6] = {0, 1, 2, 2, 1, 3};
    for (int i = 0; i < 6; i++)
        pusList[i] = ausList[i];
    auto* pkData = new NiTriShapeDynamicData(4, pkVertex, nullptr, pkColor, pkUV, 1, 0, 2, pusList);
    auto* pkQuad = new NiTriShape(pkData);

    auto* pkTexturing = new NiTexturingProperty;
    auto* pkBase = new NiTexturingProperty::Map(iPlane == 0 ? m_spNearTexture.Get() : m_spFarTexture.Get(), 0);
    auto* pkTransform = new TextureTransform;
    // Starts as the identity about the texture's middle. ScrollPlanes and SetPolarTransform find
    // this object through WeatherBaseTransform and do nothing without it.
    pkTransform->Init(Point2(0.0f, 0.0f), 0.0f, Point2(1.0f, 1.0f), Point2(0.5f, 0.5f),
                      TextureTransform::METHOD_ABOUT_CENTER);
    pkBase->SetTextureTransform(pkTransform);
    pkTexturing->SetBaseMap(pkBase);
    pkTexturing->SetApplyMode(2);
    pkQuad->AttachProperty(pkTexturing);
    auto* pkColors = new NiVertexColorProperty;
    // The vertex colours act as emitted light, which is why the quad needs no normals and why
    // SetPolarAlpha and SetPolarColor can fade and tint it directly.
    pkColors->SetSourceMode(NiVertexColorProperty::SOURCE_EMISSIVE);
    pkColors->SetLightingMode(NiVertexColorProperty::LIGHTING_E);
    pkQuad->AttachProperty(pkColors);
    auto* pkAlpha = new NiAlphaProperty;
    pkAlpha->SetFlags(m_iWindMode == 1 || m_iWindMode == 2 ? 0x0061 : 0x00ED);
    pkQuad->AttachProperty(pkAlpha);
    auto* pkDepth = new NiZBufferProperty;
    // With no flags set there is neither a depth test nor a depth write, so the plane covers the
    // scene without blocking what is drawn later.
    pkDepth->SetFlags(0);
    pkDepth->SetTestFunction(static_cast<NiZBufferProperty::TestFunction>(3));
    pkQuad->AttachProperty(pkDepth);
    return pkQuad;
}

// Puts the planes one and two units beyond the near distance and derives the scroll direction from
// the wind and the camera's axes. It has to run again whenever the camera or the wind changes.
void CWeatherEffect::PlacePlanes()
{
    if (!m_spNearPlane && !m_spFarPlane)
        return;
    NiCamera* pkCamera = m_kHost.GetCamera();
    if (!pkCamera)
        return;
    const Point3 P = pkCamera->GetWorldTranslate();
    const Point3 V = pkCamera->GetWorldDirection();
    const float n = pkCamera->GetViewFrustum().m_fNear;
    if (m_spNearPlane)
        m_spNearPlane->SetTranslate(P + V * (n + 1.0f));
    if (m_spFarPlane)
        m_spFarPlane->SetTranslate(P + V * (n + 2.0f));
    const Point3 kAgainst = m_kWindVector * -1.0f;
    // Texture coordinates must run against the wind for the picture to drift with it. With up (0,
    // 0, 1), right (1, 0, 0) and wind (3, 0, 0) this gives (0, -3), normalised to (0, -1).
    Point2 kWind(pkCamera->GetWorldUpVector().Dot(kAgainst), pkCamera->GetWorldRightVector().Dot(kAgainst));
    const float fLength = std::sqrt(kWind.x * kWind.x + kWind.y * kWind.y);
    // Without wind, or with wind exactly along the view, the vector stays zero and the texture
    // does not scroll. The strength is dropped here, as ScrollPlanes takes it from the wind
    // vector's length.
    if (fLength > 0.0f)
        kWind = Point2(kWind.x / fLength, kWind.y / fLength);
    m_kScreenWind = kWind;
}

// Advances the near texture by the time since its last step and turns the far one to an angle
// taken from the time itself.
void CWeatherEffect::ScrollPlanes(float fTime)
{
    if (!m_spNearPlane && !m_spFarPlane)
        return;
    if (TextureTransform* pkNear = WeatherBaseTransform(GetPlaneQuad(0))) {
        NiCamera* pkCamera = m_kHost.GetCamera();
        const float z = pkCamera ? pkCamera->GetWorldTranslate().z : 0.0f;
        const float fHeight = EmitterHeight();
        // The scale grows with the camera's height: for an emitter height of 1000, a camera at 500
        // gives 0.5, one at 100 or lower gives 0.1 and one above 1000 gives 1.
        const float k = z > fHeight ? 1.0f : (z > 100.0f ? z / fHeight : 0.1f);
        const float fWind = m_kWindVector.Length();
        float m;
        // Rain uses a fixed scale and a step that grows with its slant, fWind * 0.08 *
        // m_fSlopeSecant in all. The other modes divide by k, so a scale of 0.5 doubles the step.
        if (m_iWindMode == 5) {
            pkNear->SetScale(Point2(0.05f, 0.05f));
            m = fWind * 0.004f * m_fSlopeSecant / 0.05f;
        } else {
            pkNear->SetScale(Point2(k, k));
            m = fWind * 0.075f / k;
        }
        // The step is added to the present offset, so a change of wind alters the direction from
        // here on without a jump.
        pkNear->SetTranslate(pkNear->GetTranslate() + m_kScreenWind * ((fTime - s_fWeatherLastNearTime) * m));
        s_fWeatherLastNearTime = fTime;
    }
    if (m_spFarPlane && m_iWindMode != 5) {
        if (TextureTransform* pkFar = WeatherBaseTransform(GetPlaneQuad(1))) {
            pkFar->SetScale(Point2(0.3f, 0.3f));
            // The angle is absolute, 10 degrees per second or a full turn in 36 seconds, and so
            // does not depend on the frame rate.
            pkFar->SetRotate(fTime * 10.0f * WEATHER_PLANE_PI / 180.0f);
        }
        s_fWeatherLastFarTime = fTime;
    }
}

// Detaches the planes before letting go of them, because the root holds references of its own and
// would otherwise go on drawing them. Planes that do not exist are skipped.
void CWeatherEffect::DestroyPlanes()
{
    if (m_spPlaneRoot) {
        if (m_spNearPlane)
            m_spPlaneRoot->DetachChild(m_spNearPlane);
        if (m_spFarPlane)
            m_spPlaneRoot->DetachChild(m_spFarPlane);
    }
    m_spNearPlane = nullptr;
    m_spFarPlane = nullptr;
    m_spNearTexture = nullptr;
    m_spFarTexture = nullptr;
}

// Writes the clamped alpha to the vertices of one plane and leaves their colour alone. Without
// that plane nothing happens and the value is not remembered for one built later.
void CWeatherEffect::SetPolarAlpha(float fAlpha, int iPlane)
{
    const float a = fAlpha < 0.0f ? 0.0f : (fAlpha > 1.0f ? 1.0f : fAlpha);
    if (iPlane != 0 && iPlane != 1)
        return;
    NiTriShape* pkQuad = GetPlaneQuad(iPlane);
    NiGeometryData* pkData = pkQuad ? pkQuad->GetModelData() : nullptr;
    ColorA* pkColors = pkData ? pkData->GetColors() : nullptr;
    if (!pkColors)
        return;
    for (uint16_t i = 0; i < pkData->GetVertexCount(); i++)
        pkColors[i].a = a;
    pkData->SetDirtyFlags(static_cast<uint16_t>(pkData->GetDirtyFlags() | WEATHER_DIRTY_COLORS));
}

void CWeatherEffect::SetPolarColor(float fRed, float fGreen, float fBlue)
{
    // Only an upper bound: a negative component darkens.
    const float r = fRed > 1.0f ? 1.0f : fRed;
    const float g = fGreen > 1.0f ? 1.0f : fGreen;
    const float b = fBlue > 1.0f ? 1.0f : fBlue;
    NiTriShape* pkQuad = GetPlaneQuad(0);
    NiGeometryData* pkData = pkQuad ? pkQuad->GetModelData() : nullptr;
    ColorA* pkColors = pkData ? pkData->GetColors() : nullptr;
    if (!pkColors)
        return;
    for (uint16_t i = 0; i < pkData->GetVertexCount(); i++) {
        pkColors[i].r = r;
        pkColors[i].g = g;
        pkColors[i].b = b;
    }
    pkData->SetDirtyFlags(static_cast<uint16_t>(pkData->GetDirtyFlags() | WEATHER_DIRTY_COLORS));
}

// Sets offset and scale of the near plane outright, but turns it step by step from its present
// angle. The denominator must not be zero.
void CWeatherEffect::SetPolarTransform(float fUOffset, float fVOffset, float fScaleNumerator,
                                       float fScaleDenominator, float fTime)
{
    if (!m_spNearPlane)
        return;
    // A repeated call with the same values and time has nothing to change.
    if (fUOffset == m_fUOffset && fVOffset == m_fVOffset && fScaleNumerator == m_fScaleNumerator &&
        fScaleDenominator == m_fScaleDenominator && fTime == m_fLastPolarTime)
        return;
    // Taken before m_fLastPolarTime is overwritten below, since the rotation step needs the
    // elapsed time.
    const float dt = fTime - m_fLastPolarTime;
    m_fUOffset = fUOffset;
    m_fVOffset = fVOffset;
    m_fScaleNumerator = fScaleNumerator;
    m_fScaleDenominator = fScaleDenominator;
    m_fLastPolarTime = fTime;
    TextureTransform* pkTransform = WeatherBaseTransform(GetPlaneQuad(0));
    if (!pkTransform)
        return;
    const float fScale = fScaleNumerator / fScaleDenominator * m_fPolarScale;
    // Offsets are in degrees, and 360 of them move the texture by one full width: 90 becomes 0.25.
    const Point2 kOffset(fUOffset / 360.0f, fVOffset / 360.0f);
    pkTransform->SetScale(Point2(fScale, fScale));
    pkTransform->SetTranslate(kOffset);
    // The centre moves along with the offset, so scaling and turning stay tied to the shifted
    // middle.
    pkTransform->SetCenter(kOffset);
    // Adding to the angle lets the speed change without a jump. At 10 degrees per second, a step
    // of 0.5 seconds adds 5 degrees, about 0.087 radians.
    pkTransform->SetRotate(pkTransform->GetRotate() + m_fPolarRotateSpeed * dt * WEATHER_PLANE_PI / 180.0f);
}

// Prepares a whole flash sequence, which UpdateLightning then plays, and plans the next one. It
// does not check whether the planned time has come; that is up to the caller.
void CWeatherEffect::StartLightning()
{
    if (m_iSystemKind != KIND_RAIN || !m_bLightningEnabled)
        return;
    CQRandom& kRandom = m_kHost.GetRandom();
    const float fNow = m_kHost.GetMapTime();
    // Zero means nothing has been planned yet, so the first call only sets a time and shows no
    // flash.
    if (m_fNextLightningTime != 0.0f) {
        // An earlier sequence may still be running: it can last 22 * 0.06 = 1.32 seconds, while
        // the next may come after 1 second. Its effect is removed and planes hidden by a strong
        // flash are shown again.
        m_bStrongFlash = false;
        m_kHost.RemovePostEffects("Lightning");
        WeatherShowPlane(m_spNearPlane, true);
        WeatherShowPlane(m_spFarPlane, true);
        // Gives 12 to 22 steps. They are stored at indices 1 to 22, so both flash arrays need at
        // least 23 entries.
        m_iFlashesLeft = static_cast<int32_t>(kRandom.Next() % 11u) + 12;
        m_fFlashIntensity = RandomFloat(kRandom, 0.4f, 0.6f);
        float fAt = fNow;
        // The times are filled from the highest index down, so the count of steps left is at the
        // same time the index of the next one.
        for (int32_t k = m_iFlashesLeft; k >= 1; k--) {
            fAt += RandomFloat(kRandom, 0.04f, 0.06f);
            m_afFlashTime[k] = fAt;
            m_afFlashValue[k] = 0.0f;
        }
        // These belong to the last four steps. As the index counts down, they are played as 0.1,
        // 0.2, 0.4 and 1.0.
        const float afLast[4] = {1.0f, 0.4f, 0.2f, 0.1f};
        for (int32_t k = 1; k <= 4 && k <= m_iFlashesLeft; k++)
            m_afFlashValue[k] = afLast[k - 1];
        const char* pszShader = "PostLightning2";
        // From 0.5 up the flash is strong: it has thunder, its own shader and hidden planes.
        // Weaker ones lose another 0.07 and start between 0.33 and 0.43.
        if (m_fFlashIntensity >= 0.5f) {
            // A thunder that does not play is the audio system's to drop.
            m_kHost.PlayEffectSound("data/sounds/effects/lightning/");
            pszShader = "PostLightning";
            m_bStrongFlash = true;
            WeatherShowPlane(m_spNearPlane, false);
            WeatherShowPlane(m_spFarPlane, false);
        } else {
            m_fFlashIntensity -= 0.07f;
        }
        m_kHost.AddPostEffect(pszShader, "Lightning");
    }
    m_fNextLightningTime = fNow + RandomFloat(kRandom, 1.0f, 14.0f);
}

// Plays the prepared steps by time and hands the result to the map. It returns at once when no
// steps are left.
void CWeatherEffect::UpdateLightning(float fTime)
{
    if (!m_bLightningEnabled || m_iFlashesLeft <= 0)
        return;
    // Every step that is due runs now, however many frames were missed.
    while (m_iFlashesLeft > 0 && fTime > m_afFlashTime[m_iFlashesLeft]) {
        m_iFlashesLeft--;
        const int32_t n = m_iFlashesLeft;
        // The intensity wanders at random until just enough steps remain to fade it out by 0.06
        // each. From 0.4 the fade begins at n = 6, since 6 * 0.06 = 0.36, and passes 0.34, 0.28
        // and so on to 0.04, then is cut to zero at n = 0.
        if (m_fFlashIntensity >= static_cast<float>(n) * 0.06f)
            m_fFlashIntensity -= 0.06f;
        else
            m_fFlashIntensity += RandomFloat(m_kHost.GetRandom(), -0.06f, 0.06f);
        // The count has already gone down, so n + 1 is the step that has just come due.
        m_fFlashValue = m_afFlashValue[n + 1];
        if (m_fFlashIntensity < 0.0f)
            m_fFlashIntensity = 0.0f;
        // A strong flash never drops below 0.5 while it runs, so it ends abruptly at the last step
        // instead of fading.
        if (m_bStrongFlash && m_fFlashIntensity < 0.5f)
            m_fFlashIntensity = 0.5f;
        UpdateSunLight(2, m_fFlashIntensity);
        // Must follow the sun's last random step above, because mode 1 puts the sun back to its
        // saved angles.
        if (m_iFlashesLeft == 0) {
            m_fFlashIntensity = 0.0f;
            m_kHost.RemovePostEffects("Lightning");
            WeatherShowPlane(m_spNearPlane, true);
            WeatherShowPlane(m_spFarPlane, true);
            UpdateSunLight(1, 0.0f);
        }
    }
    // Sent once after the loop, so of several overdue steps only the latest shows. The closing
    // zero still goes out, as the early return applies only from the next call.
    if (m_kHost.HasMap())
        m_kHost.SetLightning(m_fFlashIntensity, m_fFlashValue);
}

// Mode 0 saves the sun's position, 1 restores it and 2 shakes it; other modes do nothing. A save
// has to come before the first restore, which would otherwise set whatever the members hold.
void CWeatherEffect::UpdateSunLight(int iMode, float fAmount)
{
    if (!m_kHost.HasMap())
        return;
    if (iMode == 0) {
        m_kHost.GetSunVariables(m_fSavedSunAltitude, m_fSavedSunAzimuth);
    } else if (iMode == 1) {
        m_kHost.SetSunAngles(m_fSavedSunAltitude, m_fSavedSunAzimuth);
    } else if (iMode == 2) {
        float fAltitude = 0.0f;
        float fAzimuth = 0.0f;
        if (!m_kHost.GetSunAngles(fAltitude, fAzimuth))
            return;
        // Each shake starts from the current angles, so the steps add up until mode 1 undoes them.
        // An amount of 0.5 moves each angle by at most 1.
        const float fAltitudeStep = RandomFloat(m_kHost.GetRandom(), -2.0f * fAmount, 2.0f * fAmount);
        const float fAzimuthStep = RandomFloat(m_kHost.GetRandom(), -2.0f * fAmount, 2.0f * fAmount);
        m_kHost.SetSunAngles(fAltitude + fAltitudeStep, fAzimuthStep + fAzimuth);
    }
}
