// Shader globals of the map and the point-light arrays of an object.
#include "Src/Common/MapLightData.h"

#include <cmath>
#include <cstring>

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "engine/renderer/NiD3DShaderRegistry.h"
#include "engine/scene/NiFloatExtraData.h"
#include "engine/scene/NiPointLight.h"
#include "engine/scene/NiSpotLight.h"
#include "library/foundation/CQSID.h"

namespace
{
constexpr uint32_t kConstantFloat = 4;
constexpr uint32_t kConstantFloat3 = 6;
constexpr uint32_t kConstantMatrix = 9;
constexpr float kNoAttenuationRange = 10000.0f;
const char* const kMaxDistName = "fMaxDist";

bool s_bConstantsRegistered = false;

// The authored or cached range, or none.
NiFloatExtraData* FindMaxDist(NiPointLight* pLight)
{
    return DynamicCast<NiFloatExtraData>(pLight->GetExtraData(CQSID(kMaxDistName)));
}

// The distance at which the linear term reaches 4, or the quadratic one 16; linear wins when both
// are set. Linear 0.5 gives 8, and quadratic 0.04 gives 4 / 0.2 = 20. The constant term plays no
// part.
float ComputeRange(const NiPointLight* pLight)
{
    if (pLight->GetLinearAttenuation() != 0.0f)
        return 4.0f / pLight->GetLinearAttenuation();
    if (pLight->GetQuadraticAttenuation() != 0.0f)
        return 4.0f / std::sqrt(pLight->GetQuadraticAttenuation());
    return kNoAttenuationRange;
}

float CurrentBrightness()
{
    if (IMapHost* pHost = IMapHost::GetCurrent())
    {
        if (BaseMap* pMap = pHost->GetCurrentMap())
            return pMap->GetBrightness();
    }
    return 1.0f;
}

void Set4(float* pf, int i, float x, float y, float z, float w)
{
    pf[4 * i + 0] = x;
    pf[4 * i + 1] = y;
    pf[4 * i + 2] = z;
    pf[4 * i + 3] = w;
}
}   // namespace

void TLightArrays::Reset()
{
    for (int i = 0; i < MAX_LIGHTS; i++)
    {
        // An empty slot has 0 as the position's fourth value and black as its colour;
        // BuildLightArrays writes 1 there for a filled slot.
        Set4(afPositions, i, 100.0f, 100.0f, 100.0f, 0.0f);
        Set4(afDirections, i, 0.0f, 0.0f, 0.0f, 1.0f);
        Set4(afColors, i, 0.0f, 0.0f, 0.0f, 0.0f);
        Set4(afAttenuations, i, 1.0f, 0.0f, 0.0f, 0.0f);
        Set4(afSpotParams, i, 1.0f, 1.0f, 0.0f, 0.0f);
    }
}

TMapShaderGlobals& MapShaderGlobals()
{
    static TMapShaderGlobals s_kGlobals;
    return s_kGlobals;
}

bool RegisterMapShaderConstants()
{
    if (s_bConstantsRegistered)
        return true;
    // The flag stays clear without a registry, so a later call can try again.
    if (!NiD3DShaderRegistry::GetD3DRegistry())
        return false;
    TMapShaderGlobals& g = MapShaderGlobals();
    // The registry gets addresses, not values, so the globals have to stay where they are;
    // MapShaderGlobals keeps them in a function static for that.
    NiD3DShaderRegistry::AddGlobalConstantRef(kConstantFloat, sizeof(float), &g.fFogDepth, CQSID("fFogDepth"));
    NiD3DShaderRegistry::AddGlobalConstantRef(kConstantFloat3, sizeof(g.afWorldCamera), g.afWorldCamera,
                                              CQSID("vWorldCamera"));
    NiD3DShaderRegistry::AddGlobalConstantRef(kConstantFloat, sizeof(float), &g.fFarPlane, CQSID("fFarPlane"));
    NiD3DShaderRegistry::AddGlobalConstantRef(kConstantFloat, sizeof(float), &g.fWindPower, CQSID("fWindPower"));
    NiD3DShaderRegistry::AddGlobalConstantRef(kConstantFloat3, sizeof(g.afWindDirection), g.afWindDirection,
                                              CQSID("vWindDirection"));
    NiD3DShaderRegistry::AddGlobalConstantRef(kConstantMatrix, sizeof(g.afProjectShadows), g.afProjectShadows,
                                              CQSID("mProjectShadows"));
    s_bConstantsRegistered = true;
    return true;
}

// Changes a light that has no fMaxDist yet: the computed range is stored negated, the revision
// raised and the constant attenuation set to 0. With linear attenuation 0.5 it stores -8 and
// returns 8; later calls return the absolute value of the stored number and skip the rest.
float GetLightRange(NiPointLight* pLight)
{
    if (NiFloatExtraData* pMaxDist = FindMaxDist(pLight))
        return std::fabs(pMaxDist->GetValue());
    const float fRange = ComputeRange(pLight);
    NiFloatExtraData* pCached = new NiFloatExtraData(-fRange);
    pLight->AddExtraDataNamed(CQSID(kMaxDistName), pCached);
    pLight->IncRevisionID();
    pLight->SetConstantAttenuation(0.0f);
    return fRange;
}

// Falls linearly from the full value at distance 0 to nothing at range plus radius. Range 8,
// radius 2 and distance 5 give 1 - 5 / 10 = 0.5; with a strongest channel of 0.6 and dimmer 1 the
// result is 0.3.
float GetLightInfluence(NiPointLight* pLight, float fDistance, float fRadius)
{
    const float fReach = GetLightRange(pLight) + fRadius;
    if (fDistance >= fReach)
        return 0.0f;
    const Color& kDiffuse = pLight->GetDiffuseColor();
    float fValue = std::fabs(kDiffuse.r);
    fValue = std::fmax(fValue, std::fabs(kDiffuse.g));
    fValue = std::fmax(fValue, std::fabs(kDiffuse.b));
    float fFall = 1.0f - fDistance / fReach;
    fFall = fFall < 0.0f ? 0.0f : (fFall > 1.0f ? 1.0f : fFall);
    return pLight->GetDimmer() * fValue * fFall;
}

void BuildLightArrays(TLightArrays& kArrays, NiPointLight* const* ppLights, int& iCount)
{
    kArrays.Reset();
    iCount = 0;
    if (!ppLights)
        return;
    const float fBrightness = CurrentBrightness();
    // The list ends at its first null or after MAX_LIGHTS entries, so a shorter list must be
    // closed with a null.
    for (int i = 0; i < TLightArrays::MAX_LIGHTS && ppLights[i]; i++)
    {
        NiPointLight* pLight = ppLights[i];
        const Point3& kPos = pLight->GetWorldTranslate();
        const NiFloatExtraData* pMaxDist = FindMaxDist(pLight);
        // Worked out here rather than through GetLightRange, which would alter a light that has no
        // stored range.
        const float fRange = pMaxDist ? std::fabs(pMaxDist->GetValue()) : ComputeRange(pLight);
        const float c0 = pLight->GetConstantAttenuation();
        const float c1 = pLight->GetLinearAttenuation();
        const float c2 = pLight->GetQuadraticAttenuation();
        const Color& kDiffuse = pLight->GetDiffuseColor();
        Set4(kArrays.afPositions, i, kPos.x, kPos.y, kPos.z, 1.0f);
        // The fourth value is 10 only for constant attenuation 1 without falloff. GetLightRange
        // zeroes the constant when it stores a range, so such a light gets 0 here afterwards.
        Set4(kArrays.afColors, i, kDiffuse.r * fBrightness, kDiffuse.g * fBrightness, kDiffuse.b * fBrightness,
             (c0 == 1.0f && c1 + c2 == 0.0f) ? 10.0f : 0.0f);
        Set4(kArrays.afAttenuations, i, c0, c1, c2, pLight->GetDimmer());
        if (const NiSpotLight* pSpot = DynamicCast<NiSpotLight>(static_cast<NiObject*>(pLight)))
        {
            const Point3& kDir = pSpot->GetWorldDirection();
            Set4(kArrays.afDirections, i, kDir.x, kDir.y, kDir.z, fRange);
            // The angle is taken in degrees: 60 gives a cosine of 0.5. The third value is 1 here
            // and 0 for a light that is no spot, which tells the two apart.
            Set4(kArrays.afSpotParams, i, std::cos(pSpot->GetSpotAngle() * 3.1415927f / 180.0f),
                 pSpot->GetSpotExponent(), 1.0f, 0.0f);
        }
        else
        {
            Set4(kArrays.afDirections, i, 1.0f, 1.0f, 1.0f, fRange);
            Set4(kArrays.afSpotParams, i, 1.0f, 1.0f, 0.0f, 0.0f);
        }
        iCount = i + 1;
    }
}
