/*
 * Supplies the light, fog and wind values of a placed changer and lets its range grow or shrink
 * over time. GetVar holds the rules for values that are absent or marked as unset, most of which
 * fall back to the map, and the readers of brightness, sun and colours go through it. Appear and
 * Disappear only set a rate and reset the clock; UpdatePhase2 then moves the range and reports
 * when a shrinking changer has run out. Start registers the changer with the map and Done
 * withdraws it.
 */
#include "Src/Common/World/BaseEnvironmentChanger.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "Src/Common/Controllers/WorldObjectController.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/FrameEnvironment.h"
#include "Src/Common/Map/MapUtilities.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVectorVariants.h"

namespace
{
CQSID Key(const char* pszName)
{
    return CQSID(pszName, true);
}

bool IsOneOf(const CQSID& sid, std::initializer_list<const char*> names)
{
    for (const char* psz : names)
        if (sid == Key(psz))
            return true;
    return false;
}

// The three groups share the fallback to the map but differ in what counts as unset: the marker
// colour, a number below zero, or one below -180, since an azimuth may be negative.
const std::initializer_list<const char*> kColorKeys = {"color_ambient", "color_sun", "color_ambient_unit",
                                                       "color_sun_unit", "color_fog"};
const std::initializer_list<const char*> kPositiveKeys = {"sun_altitude",     "brightness",   "sun_altitude_unit",
                                                          "brightness_unit",  "fog_distance", "fog_far_plane",
                                                          "wind_power"};
const std::initializer_list<const char*> kAzimuthKeys = {"sun_azimuth", "sun_azimuth_unit"};

// The float values ReadSettings copies as they are.
const char* const kSettingFloats[] = {"sun_altitude",      "sun_azimuth",      "brightness",
                                      "sun_altitude_unit", "sun_azimuth_unit", "brightness_unit",
                                      "fog_distance",      "fog_far_plane",    "wind_power",
                                      "FOV"};
const char* const kSettingColors[] = {"color_ambient", "color_sun", "color_ambient_unit", "color_sun_unit",
                                      "color_fog"};

bool ReadOwnFloat(CBaseEnvironmentChanger& kChanger, const char* pszName, float& f)
{
    FLOAT kValue(0.0f);
    if (!kChanger.GetOwnVar(Key(pszName), kValue))
        return false;
    f = kValue.m_fValue;
    return true;
}

float ReadFloat(CBaseEnvironmentChanger& kChanger, const char* pszName)
{
    // The value stays 0 when neither the changer nor the map supplies one.
    FLOAT kValue(0.0f);
    kChanger.GetVar(Key(pszName), kValue);
    return kValue.m_fValue;
}

// Mode 1: the "_unit" value when the changer has it, else the plain key
// (with its fallback).
const char* UnitKey(CBaseEnvironmentChanger& kChanger, const char* pszPlain, const char* pszUnit, int iMode)
{
    if (iMode != 1)
        return pszPlain;
    FLOAT kNumber(0.0f);
    color kColour;
    // Tried as a number and as a colour, because keys of both kinds come through here.
    const bool bOwn = kChanger.GetOwnVar(Key(pszUnit), kNumber) || kChanger.GetOwnVar(Key(pszUnit), kColour);
    return bOwn ? pszUnit : pszPlain;
}

void ReadColor(CBaseEnvironmentChanger& kChanger, const char* pszName, float* pfOut)
{
    color kValue;
    kChanger.GetVar(Key(pszName), kValue);
    // Copies the whole colour: the caller's array needs room for as many floats as m_afValues has.
    std::memcpy(pfOut, kValue.m_afValues, sizeof(kValue.m_afValues));
}
}  // namespace

CBaseEnvironmentChanger::~CBaseEnvironmentChanger() = default;

bool CBaseEnvironmentChanger::IsUnsetColor(const float* pf)
{
    // Magenta marks a colour as unset. The margin allows for bytes turned into floats: 254/255 is
    // about 0.996 and still counts as full, 253/255 is about 0.992 and does not.
    return pf[0] > 0.995f && pf[1] < 0.005f && pf[2] > 0.995f;
}

bool CBaseEnvironmentChanger::IsEnvironmentVar(const CQSID& sid)
{
    return IsOneOf(sid, kColorKeys) || IsOneOf(sid, kPositiveKeys) || IsOneOf(sid, kAzimuthKeys) ||
           IsOneOf(sid, {"FOV", "range", "sky_set", "hide_in_fog"});
}

bool CBaseEnvironmentChanger::GetVar(CQSID sidName, CQVariant& out)
{
    // Worked out on each read and never stored: 1 while this changer is the one the map is forced
    // to use.
    if (sidName == Key("global"))
        return out.AssignFrom(int_(m_pMap && m_pMap->GetForcedEnvChanger() == this ? 1 : 0));
    if (IsOneOf(sidName, kColorKeys)) {
        color kOwn;
        // The marker colour is treated like a missing value, so it never reaches the caller from
        // here. Without a map the read then fails.
        if (CPosObject::GetVar(sidName, kOwn) && !IsUnsetColor(kOwn.m_afValues))
            return out.AssignFrom(kOwn);
        return m_pMap && m_pMap->GetVar(sidName, out);
    }
    const bool bPositive = IsOneOf(sidName, kPositiveKeys);
    if (bPositive || IsOneOf(sidName, kAzimuthKeys)) {
        FLOAT kOwn(0.0f);
        // Zero is a real value: a brightness of 0 is returned, -1 asks the map. An azimuth of -90
        // is returned, -200 asks the map.
        if (CPosObject::GetVar(sidName, kOwn) && kOwn.m_fValue >= (bPositive ? 0.0f : -180.0f))
            return out.AssignFrom(kOwn);
        return m_pMap && m_pMap->GetVar(sidName, out);
    }
    // The name as an id, also when it was written as text.
    if (sidName == Key("name")) {
        str kText;
        if (!CPosObject::GetVar(sidName, kText))
            return false;
        const CQString strName = kText.GetString();
        // An empty name counts as none, so the caller's variant is left alone.
        if (strName.IsEmpty())
            return false;
        return out.AssignFrom(sid(CQSID(strName.GetText(), true)));
    }
    if (sidName == Key("FOV")) {
        FLOAT kOwn(0.0f);
        if (CPosObject::GetVar(sidName, kOwn) && kOwn.m_fValue >= 0.0f)
            return out.AssignFrom(kOwn);
        // The field of view does not ask the map; a missing or negative one reads as 60.
        return out.AssignFrom(FLOAT(60.0f));
    }
    return CPosObject::GetVar(sidName, out);
}

bool CBaseEnvironmentChanger::SetVar(CQSID sidName, const CQVariant& in)
{
    // Works as a command to the map rather than a value: nonzero selects the sky preset with this
    // changer's name, zero clears the sky. Nothing is stored, hence the false.
    if (sidName == Key("global")) {
        int iOn = 0;
        in.GetInt(&iOn);
        if (m_pMap) {
            if (iOn != 0)
                m_pMap->SelectSkyPreset(GetChangerName(*this));
            else
                m_pMap->ClearSky();
        }
        return false;
    }
    return CPosObject::SetVar(sidName, in);
}

Point3 CBaseEnvironmentChanger::GetEnvPosition()
{
    const Vec3& p = GetPosition();
    return Point3(FloatOfFixp(p.x), FloatOfFixp(p.y), FloatOfFixp(p.z));
}

bool CBaseEnvironmentChanger::Start()
{
    if (!CPosObject::Start())
        return false;
    // The flag keeps a repeated start from registering twice, and tells Done whether there is
    // anything to withdraw.
    if (m_pMap && !m_bRegistered) {
        // The map files the changer and adds it to its updated objects.
        m_pMap->RegisterEnvChanger(this);
        m_bRegistered = true;
    }
    return true;
}

void CBaseEnvironmentChanger::Done()
{
    if (m_bRegistered && m_pMap) {
        // Two steps, because registering had also put the changer among the map's updated objects.
        m_pMap->UnregisterEnvChanger(this);
        m_pMap->RemoveObject(this);
    }
    m_bRegistered = false;
    CPosObject::Done();
}

int CBaseEnvironmentChanger::UpdatePhase2(float fNow)
{
    // Done before the early return below, so a changer with a steady range still follows. If the
    // followed object is gone the changer stays where it last was.
    if (m_uFollowed) {
        if (CMapObject* pFollowed = CMapObject::DynamicCast(FindObjectByID(m_uFollowed)))
            SetPos(pFollowed->GetPosition());
    }
    // A negative time means the clock was reset. The first update then measures no elapsed time,
    // so the gap between the call to Appear or Disappear and this update is not counted.
    if (m_fLastUpdate < 0.0f)
        m_fLastUpdate = fNow;
    // A negative rate means that movement is off; with both off the range stays as it is.
    if (m_fShrinkRate < 0.0f && m_fGrowRate < 0.0f)
        return CController::RESULT_NONE;
    const float fRange = GetChangerRange(*this);
    float r = 0.0f;
    // Shrinking takes precedence over growing. A range of 10 at a rate of 5 is 7.5 after half a
    // second. Once nothing is left the method returns without storing the new range.
    if (m_fShrinkRate >= 0.0f) {
        // FLT_MAX means at once, even when no time has passed.
        r = m_fShrinkRate == FLT_MAX ? 0.0f : fRange - (fNow - m_fLastUpdate) * m_fShrinkRate;
        m_fLastUpdate = fNow;
        if (r <= 0.0f)
            return CController::RESULT_DETACH_TOO;
    } else {
        r = fRange + (fNow - m_fLastUpdate) * m_fGrowRate;
        m_fLastUpdate = fNow;
        const float fAppear = GetChangerAppearRange(*this);
        // The last step is cut to the exact target and growth switched off, so the next update
        // finds nothing to do. With a target of 20, a step from 18 to 23 stores 20.
        if (fAppear <= r) {
            r = fAppear;
            m_fGrowRate = -1.0f;
        }
    }
    // The qualified call goes straight to the base class, past any override of SetVar.
    CPosObject::SetVar(Key("range"), FLOAT(r));
    return CController::RESULT_BUSY;
}

// ------------------------------------------------------------ settings

bool CBaseEnvironmentChanger::ReadSettings(CBaseEnvironmentChanger& kChanger, CQVarObject& kSource)
{
    // Copies whatever the source has, unset markers included; GetVar answers those from the map
    // later.
    for (const char* pszName : kSettingColors) {
        color kValue;
        if (kSource.GetVar(Key(pszName), kValue))
            kChanger.SetVar(Key(pszName), kValue);
    }
    for (const char* pszName : kSettingFloats) {
        FLOAT kValue(0.0f);
        if (kSource.GetVar(Key(pszName), kValue))
            kChanger.SetVar(Key(pszName), kValue);
    }
    CQSID sidName;
    if (kSource.GetSID(Key("name"), sidName, false))
        kChanger.SetSID(Key("name"), sidName);
    int iHide = 0;
    if (kSource.GetInt(Key("hide_in_fog"), iHide))
        kChanger.SetInt(Key("hide_in_fog"), iHide);
    // The range must be in place before this, since Appear takes the current one as its target and
    // no range is read here.
    FLOAT kSeconds(0.0f);
    if (kSource.GetVar(Key("appear"), kSeconds))
        Appear(kChanger, kSeconds.m_fValue);
    // Kept as a speed in range units per second, which Disappear uses when it is given no positive
    // time.
    if (kSource.GetVar(Key("disappear"), kSeconds))
        kChanger.m_fDisappearSpeed = kSeconds.m_fValue;
    return true;
}

bool CBaseEnvironmentChanger::CopySettings(CBaseEnvironmentChanger& kChanger, CQVarObject& kSource)
{
    // These two are copied even when they hold the marker. The colours after them are copied only
    // when set, so an unset one does not wipe what the changer already has.
    for (const char* pszName : {"color_ambient", "color_sun"}) {
        color kValue;
        if (kSource.GetVar(Key(pszName), kValue))
            kChanger.SetVar(Key(pszName), kValue);
    }
    for (const char* pszName : {"color_ambient_unit", "color_sun_unit", "color_fog"}) {
        color kValue;
        if (kSource.GetVar(Key(pszName), kValue) && !IsUnsetColor(kValue.m_afValues))
            kChanger.SetVar(Key(pszName), kValue);
    }
    for (const char* pszName :
         {"sun_altitude", "brightness", "sun_altitude_unit", "brightness_unit", "fog_distance", "fog_far_plane"}) {
        // A negative source value counts as unset and leaves the changer's own in place.
        FLOAT kValue(0.0f);
        if (kSource.GetVar(Key(pszName), kValue) && kValue.m_fValue >= 0.0f)
            kChanger.SetVar(Key(pszName), kValue);
    }
    for (const char* pszName : {"sun_azimuth", "sun_azimuth_unit"}) {
        FLOAT kValue(0.0f);
        if (kSource.GetVar(Key(pszName), kValue) && kValue.m_fValue >= -9999.0f)
            kChanger.SetVar(Key(pszName), kValue);
    }
    FLOAT kWind(0.0f);
    if (kSource.GetVar(Key("wind_power"), kWind) && kWind.m_fValue >= 0.0f) {
        kChanger.SetVar(Key("wind_power"), kWind);
        kChanger.SetVar(Key("FOV"), FLOAT(60.0f));
    }
    CQString strSky;
    // An empty name does not replace a sky set chosen earlier.
    if (kSource.GetStr(strSky, Key("sky_set")) && !strSky.IsEmpty())
        kChanger.SetVar(Key("sky_set"), str(strSky));
    int iHide = 0;
    if (kSource.GetInt(Key("hide_in_fog"), iHide))
        kChanger.SetInt(Key("hide_in_fog"), iHide);
    return true;
}

void CBaseEnvironmentChanger::Appear(CBaseEnvironmentChanger& kChanger, float fSeconds)
{
    kChanger.m_fLastUpdate = -1.0f;
    // Read before it is zeroed below, because it becomes the target. A range of 20 with 4 seconds
    // gives a rate of 5: the range starts at 0 and is 5 one second after the first update.
    const float fRange = GetChangerRange(kChanger);
    kChanger.CPosObject::SetVar(Key("appearrange"), FLOAT(fRange));
    kChanger.m_fGrowRate = fRange / fSeconds;
    kChanger.CPosObject::SetVar(Key("range"), FLOAT(0.0f));
}

void CBaseEnvironmentChanger::Disappear(CBaseEnvironmentChanger& kChanger, float fSeconds)
{
    kChanger.m_fLastUpdate = -1.0f;
    // A range of 20 over 4 seconds shrinks by 5 a second. Without a positive time the changer's
    // own speed applies, and failing that FLT_MAX, which ends it at the next update. A growth
    // still running need not be stopped, as UpdatePhase2 looks at shrinking first.
    if (fSeconds > 0.0f)
        kChanger.m_fShrinkRate = GetChangerRange(kChanger) / fSeconds;
    else
        kChanger.m_fShrinkRate = kChanger.m_fDisappearSpeed > 0.0f ? kChanger.m_fDisappearSpeed : FLT_MAX;
}

// -------------------------------------------------------------- readers

float GetChangerBrightness(CBaseEnvironmentChanger& kChanger, int iMode)
{
    // The key is picked first and then read through GetVar, so the chosen one still gets its
    // fallback. The other readers with a mode do the same.
    return ReadFloat(kChanger, UnitKey(kChanger, "brightness", "brightness_unit", iMode));
}

float GetChangerSunAzimuth(CBaseEnvironmentChanger& kChanger, int iMode)
{
    return ReadFloat(kChanger, UnitKey(kChanger, "sun_azimuth", "sun_azimuth_unit", iMode));
}

float GetChangerSunAltitude(CBaseEnvironmentChanger& kChanger, int iMode)
{
    return FoldSunAltitude(ReadFloat(kChanger, UnitKey(kChanger, "sun_altitude", "sun_altitude_unit", iMode)));
}

void GetChangerAmbient(CBaseEnvironmentChanger& kChanger, int iMode, float* pfOut)
{
    ReadColor(kChanger, UnitKey(kChanger, "color_ambient", "color_ambient_unit", iMode), pfOut);
}

void GetChangerSunColor(CBaseEnvironmentChanger& kChanger, int iMode, float* pfOut)
{
    ReadColor(kChanger, UnitKey(kChanger, "color_sun", "color_sun_unit", iMode), pfOut);
}

void GetChangerFogColor(CBaseEnvironmentChanger& kChanger, float* pfOut)
{
    ReadColor(kChanger, "color_fog", pfOut);
}

CQSID GetChangerName(CBaseEnvironmentChanger& kChanger)
{
    sid kName;
    kChanger.GetVar(Key("name"), kName);
    return kName.GetSID(false);
}

float GetChangerRange(CBaseEnvironmentChanger& kChanger)
{
    // Only the changer's own value counts. Without one the range is 0, so a changer told to
    // disappear ends at its next update.
    float f = 0.0f;
    ReadOwnFloat(kChanger, "range", f);
    return f;
}

float GetChangerAppearRange(CBaseEnvironmentChanger& kChanger)
{
    float f = 0.0f;
    ReadOwnFloat(kChanger, "appearrange", f);
    return f;
}

float GetVariantFloat(const CQVariant& kValue)
{
    float f = 0.0f;
    kValue.GetFloat(&f);
    return f;
}

bool SetPointVar(CQVarObject& kVars, const CQSID& sidName, const Vec3& kPoint)
{
    // Stored as three floats, converted from the point's fixed-point coordinates.
    return kVars.SetVar(sidName, FLOAT3(FloatOfFixp(kPoint.x), FloatOfFixp(kPoint.y), FloatOfFixp(kPoint.z)));
}

QCLASS_REGISTER(CBaseEnvironmentChanger, CPosObject)
