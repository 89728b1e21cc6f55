// The sun and the terrain's light: the sun directions of the two light sets,
// the sun and fog colours, the global shader constants of the active set and
// the lighting byte of the grid read back as a light colour.
#include <algorithm>
#include <cfloat>

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/CMapObjIterator.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/MapScene/MapLighting.h"
#include "engine/renderer/NiD3DShaderRegistry.h"
#include "engine/scene/NiFogProperty.h"
#include "engine/scene/NiMatrix3.h"
#include "engine/scene/NiNode.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQVarObject.h"

float ReadSunAzimuth(CQVarObject& kObject, bool bForUnits)
{
    FLOAT kValue(0.0f);
    if (bForUnits && kObject.GetVar(CQSID("sun_azimuth_unit", true), kValue))
        return kValue.m_fValue;
    kValue = FLOAT(0.0f);
    kObject.GetVar(CQSID("sun_azimuth", true), kValue);
    return kValue.m_fValue;
}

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
    const int s = iSet & 1;
    const float fPi = 3.1415927f;
    const float a = m_kFrame.SunAltitude(s) * fPi / 180.0f;
    const float z = m_kFrame.SunAzimuth(s) * fPi / 180.0f;
    Matrix3 kRotation;
    kRotation.FromEulerAngles(0.0f, z, -a);
    const Point3 kDirection = kRotation * Point3(1.0f, 0.0f, 0.0f);
    (s == 0 ? m_kSunDirection : m_kSunDirectionUnit) = kDirection;
    if (s != 0)
        return;
    if (IMapHost* pHost = IMapHost::GetCurrent())
        pHost->SetSunLightRotation(kRotation, GetTime());
}

void BaseMap::SetSunAltitude(float fDegrees)
{
    SetVar(CQSID("sun_altitude", true), FLOAT(fDegrees));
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
    RefreshAllObjects();
}

void BaseMap::ApplyFogColor(const color& kColor)
{
    m_kColorFog = kColor;
    NiNode* pRoot = GetSceneRoot(ROOT_MAP);
    NiFogProperty* pFog = pRoot ? static_cast<NiFogProperty*>(pRoot->GetPropertyByType(NiProperty::FOG)) : nullptr;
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

void BaseMap::ApplyLightingPreset(bool bForce, int iSet)
{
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
    int i = static_cast<int>(static_cast<double>(x) / 200.0 + 0.5);
    int j = static_cast<int>(static_cast<double>(y) / 200.0 + 0.5);
    i = std::clamp(i, m_iVertX0, m_iVertX1 - 1);
    j = std::clamp(j, m_iVertY0, m_iVertY1 - 1);
    return GetVertexLight(i, j);
}

void BaseMap::RefreshAllObjects()
{
    TObjectLightingHook pfnUpdate = ObjectLightingHook();
    if (!pfnUpdate || m_vecPatches.empty())
        return;
    const float afCentre[3] = {0.0f, 0.0f, 0.0f};
    CMap::CObjIterator kIterator(this, afCentre, FLT_MAX, nullptr, false);
    while (CMapObject* pObject = kIterator.Next())
        pfnUpdate(pObject);
}
