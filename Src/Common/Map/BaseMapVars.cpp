// The map's named properties: the environment members behind their names,
// with the side effects that make a change visible at once.
#include <algorithm>
#include <cctype>
#include <string>
#include <strings.h>

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "engine/scene/NiFogProperty.h"
#include "engine/scene/NiMatrix3.h"
#include "engine/scene/NiNode.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVectorVariants.h"

namespace
{
CQSID VarId(const char* pszName)
{
    return CQSID(pszName, true);
}

bool IsName(CQSID sidName, const char* pszName)
{
    return sidName == VarId(pszName);
}

// The file name of a path, lower-cased, with its extension.
std::string LowerFileName(const char* pszPath)
{
    std::string strPath = pszPath ? pszPath : "";
    // Both kinds of slash end a directory: "Maps\Town/Old.MAP" becomes "old.map", and a path
    // without either is kept whole.
    const size_t uSlash = strPath.find_last_of("/\\");
    std::string strName = uSlash == std::string::npos ? strPath : strPath.substr(uSlash + 1);
    // The lambda takes an unsigned char because std::tolower is undefined for the negative values
    // a plain char can hold.
    std::transform(strName.begin(), strName.end(), strName.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return strName;
}

// The result of AssignFrom is not looked at: kFloat starts as fDefault, so that comes back if the
// assignment leaves it untouched.
float ValueFloat(const CQVariant& kValue, float fDefault)
{
    FLOAT kFloat(fDefault);
    kFloat.AssignFrom(kValue);
    return kFloat.m_fValue;
}

color ValueColor(const CQVariant& kValue)
{
    color kColor;
    kColor.AssignFrom(kValue);
    return kColor;
}
} // namespace

// Names are tried in order: members, then the variable list, then the defaults of the map's class.
// The sun angles and wind power have no branch here and are read from the list, which is why
// SetVar stores them there as well as in members.
bool BaseMap::GetVar(CQSID sidName, CQVariant& out)
{
    // The table holds addresses of this map's own members, so it is built on each call and cannot
    // be static.
    const struct
    {
        const char* m_pszName;
        const color* m_pColor;
    } akColors[] = {{"color_fog", &m_kColorFog},
                    {"color_ambient", &m_kColorAmbient},
                    {"color_sun", &m_kColorSun},
                    {"color_ambient_unit", &m_kColorAmbientUnit},
                    {"color_sun_unit", &m_kColorSunUnit}};
    for (const auto& k : akColors)
    {
        if (IsName(sidName, k.m_pszName))
            return out.AssignFrom(*k.m_pColor);
    }
    if (IsName(sidName, "name"))
        return out.AssignFrom(str(CQString::FromUtf16(m_strMapName)));
    if (IsName(sidName, "map_file"))
    {
        IMapHost* pHost = IMapHost::GetCurrent();
        const CQString strPath = pHost ? pHost->GetCurrentMapPath() : CQString("");
        // With no host or an empty path the answer is false at once; neither the list nor the
        // class defaults are asked.
        if (strPath.IsEmpty())
            return false;
        return out.AssignFrom(str(CQString(LowerFileName(strPath.GetText()).c_str())));
    }
    if (IsName(sidName, "shadow_angles"))
        return out.AssignFrom(m_kShadowAngles);
    if (IsName(sidName, "sky_set"))
        return out.AssignFrom(str(m_strSkySet));
    if (IsName(sidName, "brightness"))
        return out.AssignFrom(FLOAT(m_fBrightness));
    if (IsName(sidName, "brightness_unit"))
        return out.AssignFrom(FLOAT(m_fBrightnessUnit));
    if (IsName(sidName, "detail_objects"))
        return out.AssignFrom(FLOAT(m_fDetailDensity));
    if (CQVarList::GetVar(sidName, out))
        return true;
    const TClassRecord* pRecord = GetClass();
    return pRecord && pRecord->GetDefaultVar(sidName, out);
}

bool BaseMap::SetVar(CQSID sidName, const CQVariant& in)
{
    IMapHost* pHost = IMapHost::GetCurrent();
    if (IsName(sidName, "color_fog"))
    {
        ApplyFogColor(ValueColor(in));
        return true;
    }
    if (IsName(sidName, "color_ambient"))
    {
        m_kColorAmbient = ValueColor(in);
        // The colour is kept even without a host. With one, the scene's ambient light is set
        // before the objects are refreshed.
        if (pHost)
        {
            const float* af = m_kColorAmbient.m_afValues;
            pHost->SetAmbientLight(af[0], af[1], af[2]);
            pHost->RefreshObjectLighting(*this);
        }
        return true;
    }
    if (IsName(sidName, "color_sun"))
    {
        m_kColorSun = ValueColor(in);
        // ApplySunColor takes no argument, so the member has to hold the new colour before the
        // call.
        ApplySunColor();
        return true;
    }
    if (IsName(sidName, "color_ambient_unit"))
    {
        m_kColorAmbientUnit = ValueColor(in);
        return true;
    }
    if (IsName(sidName, "color_sun_unit"))
    {
        m_kColorSunUnit = ValueColor(in);
        return true;
    }
    // Each name is tied to its angle and to the light set computed from it: "sun_azimuth_unit"
    // writes SunAzimuth(1) and recomputes set 1, leaving set 0 alone.
    const struct
    {
        const char* m_pszName;
        float* m_pfAngle;
        int m_iSet;
    } akAngles[] = {{"sun_altitude", &m_kFrame.SunAltitude(0), 0},
                    {"sun_azimuth", &m_kFrame.SunAzimuth(0), 0},
                    {"sun_altitude_unit", &m_kFrame.SunAltitude(1), 1},
                    {"sun_azimuth_unit", &m_kFrame.SunAzimuth(1), 1}};
    for (const auto& k : akAngles)
    {
        if (!IsName(sidName, k.m_pszName))
            continue;
        const bool bStored = CQVarList::SetVar(sidName, in);
        // The frame follows only when the list has taken the value. A refusal leaves angle and
        // light direction as they were, so the list that GetVar reads and the frame do not drift
        // apart.
        if (bStored)
        {
            *k.m_pfAngle = ValueFloat(in, *k.m_pfAngle);
            ComputeLightDirection(k.m_iSet);
        }
        return bStored;
    }
    if (IsName(sidName, "wind_power"))
    {
        const bool bStored = CQVarList::SetVar(sidName, in);
        if (bStored)
            m_fWindPower = ValueFloat(in, m_fWindPower);
        return bStored;
    }
    if (IsName(sidName, "brightness"))
    {
        m_fBrightness = ValueFloat(in, m_fBrightness);
        // The fog colour itself has not changed; it is applied again, after the new brightness is
        // stored, so that the change shows at once.
        ApplyFogColor(m_kColorFog);
        return true;
    }
    if (IsName(sidName, "brightness_unit"))
    {
        m_fBrightnessUnit = ValueFloat(in, m_fBrightnessUnit);
        return true;
    }
    if (IsName(sidName, "name"))
    {
        m_strMapName = CQStringW::FromUtf8(in.GetString().GetText());
        return true;
    }
    if (IsName(sidName, "shadow_angles"))
        return m_kShadowAngles.AssignFrom(in);
    if (IsName(sidName, "sky_set"))
    {
        SetSkySet(in.GetString().GetText());
        return true;
    }
    static const char* const s_apszSky[] = {"sky_colorize_low",      "sky_colorize_mid",
                                            "sky_colorize_high",     "sky_colorize_midpoint",
                                            "sky_colorize_alpha_gradient", "sky_gradient",
                                            "sky_color_horizon",     "sky_color_middle",
                                            "sky_color_zenith"};
    for (const char* pszSky : s_apszSky)
    {
        if (!IsName(sidName, pszSky))
            continue;
        const bool bStored = CQVarList::SetVar(sidName, in);
        // Only sky sets whose name starts with "bw_", in either case, rebuild the sky box here:
        // "BW_dusk" does, "bwdusk" does not. The list is written first, so the rebuild can already
        // find the new value.
        if (pHost && strncasecmp(m_strSkySet.GetText(), "bw_", 3) == 0)
            pHost->UpdateSkyBox();
        return bStored;
    }
    if (IsName(sidName, "detail_objects"))
    {
        const float fDensity = ValueFloat(in, 0.0f);
        // An unchanged density ends here, which spares clearing and placing every cell of the map
        // again.
        if (fDensity == m_fDetailDensity)
            return true;
        m_fDetailDensity = fDensity;
        int aiRect[4] = {};
        // The upper bounds are exclusive: a rectangle of 0, 0, 2, 3 covers x 0 to 1 and y 0 to 2,
        // six cells. Each is cleared before it is filled, so old objects do not stay among the new
        // ones.
        GetPatchRect(aiRect);
        if (pHost)
        {
            for (int py = aiRect[1]; py < aiRect[3]; py++)
            {
                for (int px = aiRect[0]; px < aiRect[2]; px++)
                {
                    pHost->ClearDetailCell(px, py);
                    pHost->PlaceDetailCell(px, py);
                }
            }
        }
        ResetCameraAnchor();
        return true;
    }
    return CQVarList::SetVar(sidName, in);
}
