// The terrain's light: the global shader constants of the active set and
// the lighting byte of the grid read back as a light colour.
#include <algorithm>

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/MapScene/MapLighting.h"
#include "engine/renderer/NiD3DShaderRegistry.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQVarObject.h"

// Turns the map's light settings into shader constants and reads the grid's lighting bytes back as
// grey light. A preset picks one of two light sets, scales its colours by the set's brightness and
// pushes them to the global shader registry. The point lookup rounds a world position to a grid
// vertex and hands it to the vertex lookup. The unit azimuth falls back to the general one when
// its variable can't be read.
float ReadSunAzimuth(CQVarObject& kObject, bool bForUnits)
{
    FLOAT kValue(0.0f);
    if (bForUnits && kObject.GetVar(CQSID("sun_azimuth_unit", true), kValue))
        return kValue.m_fValue;
    kValue = FLOAT(0.0f);
    kObject.GetVar(CQSID("sun_azimuth", true), kValue);
    return kValue.m_fValue;
}

void BaseMap::SetSunAltitude(float fDegrees)
{
    SetVar(CQSID("sun_altitude", true), FLOAT(fDegrees));
}

void BaseMap::ApplyLightingPreset(bool bForce, int iSet)
{
    // Only the lowest bit counts, so 2 selects set 0 and 3 selects set 1.
    const int s = iSet & 1;
    if (!bForce && m_iActiveLightSet == s)
        return;
    m_iActiveLightSet = s;

    const float b = m_kFrame.Brightness(s);
    const float* pfSun = m_kFrame.SunColor(s);
    const float* pfAmbient = m_kFrame.AmbientColor(s);
    const Point3& kDirection = s == 0 ? m_kSunDirection : m_kSunDirectionUnit;
    float afSunColor[3], afAmbient[3], afSpecular[3];
    for (int c = 0; c < 3; c++)
    {
        const float fSun = pfSun[c] * b;
        const float fAmbient = pfAmbient[c] * b;
        // The ambient part is taken out because the two add up again in full light: sun 0.8 and
        // ambient 0.3 give 0.5 here, and 0.5 + 0.3 is 0.8.
        afSunColor[c] = fSun - fAmbient;
        afAmbient[c] = fAmbient;
        afSpecular[c] = fSun;
    }
    const float afDirection[3] = {-kDirection.x, -kDirection.y, -kDirection.z};

    if (!NiD3DShaderRegistry::GetD3DRegistry())
        return;
    NiD3DShaderRegistry::SetGlobalConstant(sizeof(afSunColor), afSunColor, CQSID("cSunColor"));
    NiD3DShaderRegistry::SetGlobalConstant(sizeof(afAmbient), afAmbient, CQSID("cAmbientLight"));
    NiD3DShaderRegistry::SetGlobalConstant(sizeof(afSpecular), afSpecular, CQSID("cSunSpecColor"));
    NiD3DShaderRegistry::SetGlobalConstant(sizeof(afDirection), afDirection, CQSID("vSunDirection"));
    if (NiD3DShaderRegistry::GetD3DRegistry()->FindGlobalConstant(CQSID("fBrightness")))
        NiD3DShaderRegistry::SetGlobalConstant(sizeof(b), &b, CQSID("fBrightness"));
}

Point3 BaseMap::GetVertexLight(int i, int j) const
{
    const float l = static_cast<float>(m_pucLighting[i + j * m_iRowStride]);
    return Point3(1.0f * l / 255.0f, 1.0f * l / 255.0f, 1.0f * l / 255.0f);
}

Point3 BaseMap::GetLightAtPoint(float x, float y) const
{
    // Vertices lie 200 units apart and adding 0.5 rounds to the nearest: x = 310 gives 2.05, so
    // vertex 2.
    int i = static_cast<int>(static_cast<double>(x) / 200.0 + 0.5);
    int j = static_cast<int>(static_cast<double>(y) / 200.0 + 0.5);
    // The upper bound is exclusive, so points off the grid take the light of its edge vertex.
    i = std::clamp(i, m_iVertX0, m_iVertX1 - 1);
    j = std::clamp(j, m_iVertY0, m_iVertY1 - 1);
    return GetVertexLight(i, j);
}
