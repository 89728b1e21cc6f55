// The frame environment blended from the map's own values and the
// environment changers near the point the camera looks at, and the map's
// sky set. All arithmetic is binary32, in the order written.
#include <algorithm>
#include <bit>

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/IEnvChanger.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/Map/MapSkyBox.h"
#include "engine/scene/NiCamera.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVectorVariants.h"

namespace
{
// One member of the frame environment: the changer's key, the key used
// when it lacks it, the number of floats and whether it is an altitude.
struct TEnvKey
{
    // Index of the value's first float in m_afValues; a colour fills this slot and the next two.
    int m_iSlot;
    int m_iCount;
    const char* m_pszKey;
    // Null where there is no second key to try, so the map's value stands.
    const char* m_pszFallback;
    bool m_bFolded;
};

const TEnvKey s_akEnvKeys[] = {
    {TFrameEnvironment::FOG, 3, "color_fog", nullptr, false},
    {TFrameEnvironment::SUN, 3, "color_sun", nullptr, false},
    {TFrameEnvironment::SUN_UNIT, 3, "color_sun_unit", "color_sun", false},
    {TFrameEnvironment::AMBIENT, 3, "color_ambient", nullptr, false},
    {TFrameEnvironment::AMBIENT_UNIT, 3, "color_ambient_unit", "color_ambient", false},
    {TFrameEnvironment::BRIGHTNESS, 1, "brightness", nullptr, false},
    {TFrameEnvironment::BRIGHTNESS_UNIT, 1, "brightness_unit", "brightness", false},
    {TFrameEnvironment::FOG_DISTANCE, 1, "fog_distance", nullptr, false},
    {TFrameEnvironment::SUN_ALTITUDE, 1, "sun_altitude", nullptr, true},
    {TFrameEnvironment::SUN_ALTITUDE_UNIT, 1, "sun_altitude_unit", "sun_altitude", true},
    {TFrameEnvironment::SUN_AZIMUTH, 1, "sun_azimuth", nullptr, false},
    {TFrameEnvironment::SUN_AZIMUTH_UNIT, 1, "sun_azimuth_unit", "sun_azimuth", false},
    {TFrameEnvironment::WIND_POWER, 1, "wind_power", nullptr, false},
    {TFrameEnvironment::FOV, 1, "FOV", nullptr, false},
};

CQSID EnvKeyId(const char* pszName)
{
    return CQSID(pszName, true);
}

// Writes pfOut only after a successful read. Callers rely on this: a default they put there first
// survives a missing key.
bool ReadEnvValue(CQVarObject& kVars, const char* pszKey, int iCount, float* pfOut)
{
    if (iCount == 3)
    {
        FLOAT3 kValue;
        if (!kVars.GetVar(EnvKeyId(pszKey), kValue))
            return false;
        std::copy(kValue.m_afValues, kValue.m_afValues + 3, pfOut);
        return true;
    }
    FLOAT kValue(0.0f);
    if (!kVars.GetVar(EnvKeyId(pszKey), kValue))
        return false;
    *pfOut = kValue.m_fValue;
    return true;
}

// A changer's values; a key it lacks (and the key's fallback) keeps the
// map's value.
void ReadChangerValues(CQVarObject& kVars, const TFrameEnvironment& kMap, float* pfOut)
{
    // The map's values go in first as defaults, since a failed read below leaves its slot alone.
    std::copy(kMap.m_afValues, kMap.m_afValues + TFrameEnvironment::VALUE_COUNT, pfOut);
    for (const TEnvKey& k : s_akEnvKeys)
    {
        float* pf = pfOut + k.m_iSlot;
        // The changer's general key ranks above the map's unit value: a changer with color_sun but
        // no color_sun_unit uses color_sun for both.
        if (!ReadEnvValue(kVars, k.m_pszKey, k.m_iCount, pf) && k.m_pszFallback)
            ReadEnvValue(kVars, k.m_pszFallback, k.m_iCount, pf);
        // Folding follows both reads, so it also applies to an altitude kept from the map, which
        // arrives here unfolded.
        if (k.m_bFolded)
            *pf = FoldSunAltitude(*pf);
    }
}

float ReadVarFloat(CQVarObject& kVars, const char* pszKey, float fDefault)
{
    float f = fDefault;
    ReadEnvValue(kVars, pszKey, 1, &f);
    return f;
}

// The ray through the view point (x, y), both in -1..1, of the camera.
void CameraViewRay(const NiCamera& kCamera, float x, float y, Point3& kOrigin, Point3& kDirection)
{
    const ViewFrustum& F = kCamera.GetViewFrustum();
    // Maps -1..1 linearly onto the frustum's edges: x = 0 is the middle, and y = -0.25 lies 0.75 *
    // 0.5 = 0.375 of the height above the bottom.
    const float fFrustumX = F.m_fLeft + (x + 1.0f) * 0.5f * (F.m_fRight - F.m_fLeft);
    const float fFrustumY = F.m_fBottom + (y + 1.0f) * 0.5f * (F.m_fTop - F.m_fBottom);
    kCamera.FrustumPointToRay(fFrustumX, fFrustumY, kOrigin, kDirection);
}
} // namespace

// Gathers the map's values in kMap, then fills m_kFrame from the forced changer, from a weighted
// blend of the changers in reach, or from kMap alone.
void BaseMap::ApplyEnvironmentChangers(NiCamera* pkCamera)
{
    // The map's own values, none folded.
    TFrameEnvironment kMap;
    float* pfMap = kMap.m_afValues;
    const color* apColors[] = {&m_kColorFog, &m_kColorSun, &m_kColorSunUnit, &m_kColorAmbient, &m_kColorAmbientUnit};
    // Colours are written at slots 0, 3, 6, 9 and 12, so the order of apColors must match the
    // colour slots of TFrameEnvironment.
    for (int c = 0; c < 5; c++)
        std::copy(apColors[c]->m_afValues, apColors[c]->m_afValues + 3, pfMap + 3 * c);
    const float fAltitude = ReadVarFloat(*this, "sun_altitude", m_kFrame.SunAltitude(0));
    const float fAzimuth = ReadVarFloat(*this, "sun_azimuth", m_kFrame.SunAzimuth(0));
    pfMap[TFrameEnvironment::SUN_ALTITUDE] = fAltitude;
    pfMap[TFrameEnvironment::SUN_AZIMUTH] = fAzimuth;
    pfMap[TFrameEnvironment::BRIGHTNESS] = ReadVarFloat(*this, "brightness", m_fBrightness);
    // The unit angles default to the map's general angles just read, while the unit brightness
    // defaults to its own member, which ReadEnvironment has already filled.
    pfMap[TFrameEnvironment::SUN_ALTITUDE_UNIT] = ReadVarFloat(*this, "sun_altitude_unit", fAltitude);
    pfMap[TFrameEnvironment::SUN_AZIMUTH_UNIT] = ReadVarFloat(*this, "sun_azimuth_unit", fAzimuth);
    pfMap[TFrameEnvironment::BRIGHTNESS_UNIT] = ReadVarFloat(*this, "brightness_unit", m_fBrightnessUnit);
    pfMap[TFrameEnvironment::FOG_DISTANCE] = ReadVarFloat(*this, "fog_distance", 0.0f);
    pfMap[TFrameEnvironment::WIND_POWER] = ReadVarFloat(*this, "wind_power", m_fWindPower);
    pfMap[TFrameEnvironment::FOV] = 60.0f;

    // A forced changer replaces them; a key it lacks keeps the map's value.
    if (m_pForcedEnvChanger)
    {
        // Camera, range, hidden and weights play no part for a forced changer.
        ReadChangerValues(m_pForcedEnvChanger->GetEnvVars(), kMap, m_kFrame.m_afValues);
        return;
    }

    float afSums[TFrameEnvironment::VALUE_COUNT] = {};
    float fTotal = 0.0f;
    float fLargest = 0.0f;
    if (pkCamera)
    {
        Point3 kOrigin, kDirection;
        CameraViewRay(*pkCamera, 0.0f, -0.25f, kOrigin, kDirection);
        for (IEnvChanger* pChanger : m_vecEnvChangers)
        {
            CQVarObject& kVars = pChanger->GetEnvVars();
            const Point3 kPos = pChanger->GetEnvPosition();
            // A level ray has no single crossing with the changer's horizontal plane, and the
            // division below would be by zero.
            if (kDirection.z == 0.0f)
                continue;
            // Ray parameter at which the ray reaches the changer's height: from z = 1000 with
            // direction z = -0.5 down to z = 0 it is 2000. A negative value means the plane lies
            // behind the origin.
            const float t = (kPos.z - kOrigin.z) / kDirection.z;
            if (t < 0.0f)
                continue;
            const Point3 kHit = kOrigin + kDirection * t;
            const Point3 kOff = kHit - kPos;
            const float d = kOff.Length();
            // A changer without "range" gets 0 and so counts only when the ray hits its exact
            // position.
            const float fRange = ReadVarFloat(kVars, "range", 0.0f);
            if (d > fRange)
                continue;
            float w = 0.0f;
            if (ReadVarFloat(kVars, "hidden", 0.0f) == 0.0f)
            {
                // The weight falls with the square of the distance: at half the range s is 0.25
                // and w is 0.75, at the edge w is 0. The test for a positive range avoids 0 / 0.
                const float fT = fRange > 0.0f ? std::clamp(d / fRange, 0.0f, 1.0f) : 0.0f;
                float s = fT * fT;
                if (ReadVarFloat(kVars, "hide_in_fog", 0.0f) != 0.0f)
                {
                    const float fFog = GetFogAtExact(FixpFromBits(std::bit_cast<uint32_t>(kPos.x)),
                                                     FixpFromBits(std::bit_cast<uint32_t>(kPos.y)));
                    // Fog of 0.5 or more removes the changer. With fog 0.25, f and a are 0.5, so s
                    // = 0.25 becomes 0.625 and w drops from 0.75 to 0.375.
                    const float f = std::clamp(2.0f * fFog, 0.0f, 1.0f);
                    const float a = 1.0f - f;
                    s = a * s + (1.0f - a);
                }
                w = 1.0f - s;
            }
            float afValues[TFrameEnvironment::VALUE_COUNT];
            ReadChangerValues(kVars, kMap, afValues);
            for (int v = 0; v < TFrameEnvironment::VALUE_COUNT; v++)
                afSums[v] += w * afValues[v];
            fTotal += w;
            fLargest = std::max(fLargest, w);
        }
    }

    // With next to no weight the quotient below would be meaningless, so the map's values are
    // taken as they are.
    if (fTotal > 0.0001f)
    {
        // The strongest changer decides how much the map gives way, and the changers split that
        // part by weight. Weights 0.75 and 0.25 give a share of 0.75, leaving the map 0.25. A
        // single changer is a plain blend by its own weight.
        const float fShare = fLargest / fTotal;
        for (int v = 0; v < TFrameEnvironment::VALUE_COUNT; v++)
            m_kFrame.m_afValues[v] = afSums[v] * fShare + (1.0f - fLargest) * pfMap[v];
    }
    else
        m_kFrame = kMap;
}

// There is no test for duplicates: a changer registered twice adds its weight twice in the blend.
void BaseMap::RegisterEnvChanger(IEnvChanger* pChanger)
{
    if (!pChanger)
        return;
    m_vecEnvChangers.push_back(pChanger);
    AddObject(pChanger->GetEnvObject());
}

void BaseMap::UnregisterEnvChanger(IEnvChanger* pChanger)
{
    // Removes every entry of this changer, so a double registration needs just one call.
    m_vecEnvChangers.erase(std::remove(m_vecEnvChangers.begin(), m_vecEnvChangers.end(), pChanger),
                           m_vecEnvChangers.end());
    // Without this, ApplyEnvironmentChangers would go on reading a changer that has left the map.
    if (m_pForcedEnvChanger == pChanger)
        m_pForcedEnvChanger = nullptr;
}

// The first match in order of registration wins, and changers without a "name" are passed over.
IEnvChanger* BaseMap::FindEnvChanger(CQSID sidName) const
{
    for (IEnvChanger* pChanger : m_vecEnvChangers)
    {
        CQSID sidOwn;
        if (pChanger->GetEnvVars().GetSID(EnvKeyId("name"), sidOwn, false) && sidOwn == sidName)
            return pChanger;
    }
    return nullptr;
}

void BaseMap::SelectSkyPreset(CQSID sidName)
{
    IMapHost* pHost = IMapHost::GetCurrent();
    TSkyBox* pSky = pHost ? pHost->GetSkyBox() : nullptr;
    if (sidName.IsNull())
    {
        m_pForcedEnvChanger = nullptr;
        if (pSky)
            LoadSkyBoxSet(*pSky, CQSID());
        return;
    }
    // An unknown name yields null, which returns the frame to blending, yet the sky set of that
    // name is still loaded.
    m_pForcedEnvChanger = FindEnvChanger(sidName);
    if (pSky)
        LoadSkyBoxSet(*pSky, sidName);
}

void BaseMap::ClearSky()
{
    SelectSkyPreset(CQSID());
}

void BaseMap::ReleaseOwnSkyBox()
{
    IMapHost* pHost = IMapHost::GetCurrent();
    TSkyBox* pSky = pHost ? pHost->GetSkyBox() : nullptr;
    // A sky box made for another map stays in place.
    if (!pSky || GetSkyBoxMap(*pSky) != this)
        return;
    // The host must let go of the pointer before the box is freed.
    pHost->SetSkyBox(nullptr);
    FreeSkyBox(pSky);
}

void BaseMap::SetSkySet(const char* pszName)
{
    IMapHost* pHost = IMapHost::GetCurrent();
    // Unlike ReleaseOwnSkyBox, this frees the host's box whichever map it belongs to.
    if (TSkyBox* pOld = pHost ? pHost->GetSkyBox() : nullptr)
    {
        pHost->SetSkyBox(nullptr);
        FreeSkyBox(pOld);
    }
    // Stored before CreateSkyBox receives this map, and kept even when there is no host.
    m_strSkySet = pszName ? pszName : "";
    if (!pHost)
        return;
    TSkyBox* pSky = CreateSkyBox(this);
    // A box the host does not accept still belongs to this method and is freed here.
    if (!pHost->SetSkyBox(pSky))
        FreeSkyBox(pSky);
}
