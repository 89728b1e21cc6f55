// Binding the map to its terrain set and the environment of the map file;
// the sun directions of the two light sets, the sun and fog colours.
#include <algorithm>
#include <cfloat>
#include <string>

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/CMapObjIterator.h"
#include "Src/Common/Map/IMapHost.h"
#include "engine/scene/NiFogProperty.h"
#include "engine/scene/NiMatrix3.h"
#include "engine/scene/NiNode.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVectorVariants.h"

namespace
{
CQSID EnvId(const char* pszName)
{
    return CQSID(pszName, true);
}

// Leaves kOut as it was when the variable is missing; ReadEnvironment uses the result to choose
// its fallbacks.
bool ReadDirection(CQVarObject& kSource, const char* pszName, Point3& kOut)
{
    FLOAT3 kValue;
    if (!kSource.GetVar(EnvId(pszName), kValue))
        return false;
    kOut = Point3(kValue.m_afValues[0], kValue.m_afValues[1], kValue.m_afValues[2]);
    return true;
}

bool ReadColor(CQVarObject& kSource, const char* pszName, color& kOut)
{
    color kValue;
    if (!kSource.GetVar(EnvId(pszName), kValue))
        return false;
    kOut = kValue;
    return true;
}

// Like the two readers above, a missing variable leaves the caller's value in place.
bool ReadFloat(CQVarObject& kSource, const char* pszName, float& fOut)
{
    FLOAT kValue(fOut);
    if (!kSource.GetVar(EnvId(pszName), kValue))
        return false;
    fOut = kValue.m_fValue;
    return true;
}

// The localised message with the set's name in place of its "%s" (the text
// is never used as a format of its own).
void ReportTerrainSetError(IMapHost& kHost, const CQString& strName)
{
    std::string strText = kHost.LookupText("dev_err_load_terset").GetText();
    size_t uAt = strText.find("%s");
    if (uAt == std::string::npos)
        uAt = strText.find("%S");
    // Both spellings are two characters long, so one replace serves either: "Cannot load %s." with
    // the name "desert" becomes "Cannot load desert.". A text without a placeholder gets the name
    // appended.
    if (uAt != std::string::npos)
        strText.replace(uAt, 2, strName.GetText());
    else
        strText += std::string(" ") + strName.GetText();
    kHost.MessageBox(strText.c_str(), kHost.LookupText("dev_err_cap").GetText(), 0);
}
} // namespace

// Returns true also when the wanted set failed and the host's first set took its place. False
// means no host, no sets, or a first set that could not be read.
bool BaseMap::BindTerrainSet(CQVarObject& kSource)
{
    IMapHost* pHost = IMapHost::GetCurrent();
    int iBaseMap = 0;
    // A file without "base_map" leaves the flag unchanged; the set's name and kind below are
    // treated the same way.
    if (kSource.GetInt(EnvId("base_map"), iBaseMap))
        m_bBaseMap = iBaseMap != 0;
    kSource.GetStr(m_strTerrainSet, EnvId("terrain_set"));
    kSource.GetInt(EnvId("terrain_set_type"), m_iTerrainSetKind);
    if (!pHost || pHost->GetTerrainSetCount() <= 0)
        return false;

    bool bBound = false;
    // Kind 2 means the set's data travels in the map file under "terrainset". Other kinds are
    // looked up by name among the host's sets and copied.
    if (m_iTerrainSetKind == 2)
    {
        CQVarObjectPtr spSet = kSource.GetChild(EnvId("terrainset"), false);
        bBound = spSet && pHost->AppendTerrainSetFrom(m_strTerrainSet.GetText(), *spSet);
    }
    else if (pHost->FindTerrainSet(m_strTerrainSet.GetText(), 1))
        bBound = pHost->AppendTerrainSetCopy(m_strTerrainSet.GetText());
    // Both ways of binding append a set to the host, and the map refers to it as kind 2 from now
    // on.
    if (bBound)
        m_iTerrainSetKind = 2;
    else
    {
        ReportTerrainSetError(*pHost, m_strTerrainSet);
        CQString strFirst;
        int iKind = 1;
        // Index 0 is valid here because the count was checked above. The error is reported first,
        // while m_strTerrainSet still holds the name that failed.
        if (!pHost->GetTerrainSetAt(0, strFirst, iKind))
            return false;
        m_strTerrainSet = strFirst;
        m_iTerrainSetKind = iKind;
    }
    pHost->ApplyTerrainSet(m_iTerrainSetKind, m_strTerrainSet.GetText());
    return true;
}

// Reads the general values before the unit ones, because each missing unit value takes over its
// general counterpart. Missing general values keep what the map had.
bool BaseMap::ReadEnvironment(CQVarObject& kSource, bool bCopyExtras)
{
    // The directions worked out from the frame's sun angles serve as defaults, so both calls must
    // come before the file's sun_direction is read; later they would overwrite it.
    ComputeLightDirection(0);
    ComputeLightDirection(1);
    ReadColor(kSource, "color_fog", m_kColorFog);
    ReadDirection(kSource, "sun_direction", m_kSunDirection);
    ReadColor(kSource, "color_sun", m_kColorSun);
    ReadColor(kSource, "color_ambient", m_kColorAmbient);
    ReadFloat(kSource, "brightness", m_fBrightness);
    if (!ReadDirection(kSource, "sun_direction_unit", m_kSunDirectionUnit))
        m_kSunDirectionUnit = m_kSunDirection;
    if (!ReadColor(kSource, "color_sun_unit", m_kColorSunUnit))
        m_kColorSunUnit = m_kColorSun;
    if (!ReadColor(kSource, "color_ambient_unit", m_kColorAmbientUnit))
        m_kColorAmbientUnit = m_kColorAmbient;
    if (!ReadFloat(kSource, "brightness_unit", m_fBrightnessUnit))
        m_fBrightnessUnit = m_fBrightness;
    ReadFloat(kSource, "wind_power", m_fWindPower);
    // Load passes false: it has already read the variables with LoadVars, and it reads the sky_set
    // name itself.
    if (!bCopyExtras)
        return true;

    if (CQVarObjectPtr spVars = kSource.GetChild(EnvId("$vars"), false))
    {
        static const char* const s_apszExtras[] = {
            "bloom_luminance",   "backlight_strength", "fog_distance",     "fog_far_plane",
            "rain",              "rimlight_strength",  "sky_color_horizon", "sky_color_middle",
            "sky_color_zenith",  "terrain_backlight_strength", "wind_power", "camera_specular"};
        for (const char* pszName : s_apszExtras)
        {
            // The copies become the map's own variables, where ApplyEnvironmentChangers looks up
            // fog_distance and wind_power. A name the file lacks leaves the map's variable
            // untouched.
            if (const CQVariant* pValue = spVars->FindVar(EnvId(pszName)))
                SetVar(EnvId(pszName), *pValue);
        }
    }
    CQString strSky;
    // SetSkySet replaces the host's sky box, so it runs only when the file names a set.
    if (kSource.GetStr(strSky, EnvId("sky_set")))
        SetSkySet(strSky.GetText());
    return true;
}

// Uses the names and value types that ReadEnvironment asks for, so the two must change together.
// The unit values are written out even when they equal the general ones.
void BaseMap::WriteEnvironment(CQVarObject& kTarget)
{
    auto Direction = [](const Point3& k) { return FLOAT3(k.x, k.y, k.z); };
    kTarget.SetVar(EnvId("color_fog"), m_kColorFog);
    kTarget.SetVar(EnvId("sun_direction"), Direction(m_kSunDirection));
    kTarget.SetVar(EnvId("color_sun"), m_kColorSun);
    kTarget.SetVar(EnvId("color_ambient"), m_kColorAmbient);
    kTarget.SetVar(EnvId("brightness"), FLOAT(m_fBrightness));
    kTarget.SetVar(EnvId("sun_direction_unit"), Direction(m_kSunDirectionUnit));
    kTarget.SetVar(EnvId("color_sun_unit"), m_kColorSunUnit);
    kTarget.SetVar(EnvId("color_ambient_unit"), m_kColorAmbientUnit);
    kTarget.SetVar(EnvId("brightness_unit"), FLOAT(m_fBrightnessUnit));
    kTarget.SetVar(EnvId("wind_power"), FLOAT(m_fWindPower));
}

// One hook shared by all maps, null until someone assigns it through the returned reference.
// RefreshAllObjects does nothing while it is null.
BaseMap::TObjectLightingHook& BaseMap::ObjectLightingHook()
{
    static TObjectLightingHook s_pfnHook = nullptr;
    return s_pfnHook;
}

TFrameEnvironment BaseMap::InitialFrameEnvironment()
{
    TFrameEnvironment kFrame;
    kFrame.SunAltitude(0) = 45.0f;
    kFrame.SunAltitude(1) = 45.0f;
    kFrame.m_afValues[TFrameEnvironment::BRIGHTNESS] = 1.5f;
    kFrame.m_afValues[TFrameEnvironment::BRIGHTNESS_UNIT] = 1.5f;
    kFrame.m_afValues[TFrameEnvironment::WIND_POWER] = 0.3f;
    kFrame.m_afValues[TFrameEnvironment::FOV] = 60.0f;
    return kFrame;
}

void BaseMap::ComputeLightDirection(int iSet)
{
    // Keeps the lowest bit, so any argument selects set 0 or set 1.
    const int s = iSet & 1;
    const float fPi = 3.1415927f;
    // Degrees to radians: 45 becomes about 0.7854.
    const float a = m_kFrame.SunAltitude(s) * fPi / 180.0f;
    const float z = m_kFrame.SunAzimuth(s) * fPi / 180.0f;
    Matrix3 kRotation;
    // The light direction is the x axis turned by azimuth and negated altitude; with both at 0 it
    // stays (1, 0, 0).
    kRotation.FromEulerAngles(0.0f, z, -a);
    const Point3 kDirection = kRotation * Point3(1.0f, 0.0f, 0.0f);
    (s == 0 ? m_kSunDirection : m_kSunDirectionUnit) = kDirection;
    // The host has its sun light driven by set 0 alone; set 1 just updates m_kSunDirectionUnit.
    if (s != 0)
        return;
    if (IMapHost* pHost = IMapHost::GetCurrent())
        pHost->SetSunLightRotation(kRotation, GetTime());
}

void BaseMap::ApplySunColor()
{
    IMapHost* pHost = IMapHost::GetCurrent();
    if (pHost)
    {
        const float* af = m_kColorSun.m_afValues;
        pHost->SetSunLightColor(af[0], af[1], af[2]);
        pHost->RefreshObjectLighting(*this);
    }
    // Runs without a host too, since the object hook does not depend on one.
    RefreshAllObjects();
}

void BaseMap::ApplyFogColor(const color& kColor)
{
    // The member keeps the full colour, while the scene gets the clamped one: a red of 1.4 is
    // stored as 1.4 and shown as 1.0.
    m_kColorFog = kColor;
    NiNode* pRoot = GetSceneRoot(ROOT_MAP);
    NiFogProperty* pFog = pRoot ? static_cast<NiFogProperty*>(pRoot->GetPropertyByType(NiProperty::FOG)) : nullptr;
    // Without a fog property the host's background is left alone as well.
    if (!pFog)
        return;
    const float* af = kColor.m_afValues;
    Color kClamped;
    kClamped.r = std::min(af[0], 1.0f);
    kClamped.g = std::min(af[1], 1.0f);
    kClamped.b = std::min(af[2], 1.0f);
    pFog->SetFogColor(kClamped);
    if (IMapHost* pHost = IMapHost::GetCurrent())
    {
        pHost->SetBackgroundColor(kClamped.r, kClamped.g, kClamped.b);
        pHost->UpdateSceneFog();
    }
}

void BaseMap::RefreshAllObjects()
{
    TObjectLightingHook pfnUpdate = ObjectLightingHook();
    if (!pfnUpdate || m_vecPatches.empty())
        return;
    const float afCentre[3] = {0.0f, 0.0f, 0.0f};
    // The FLT_MAX radius around the origin takes distance out of the choice, so objects anywhere
    // on the map are visited.
    CMap::CObjIterator kIterator(this, afCentre, FLT_MAX, nullptr, false);
    while (CMapObject* pObject = kIterator.Next())
        pfnUpdate(pObject);
}
