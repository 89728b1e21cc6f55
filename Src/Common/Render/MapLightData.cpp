// Shader globals of the map and the point-light arrays of an object.
#include "Src/Common/Render/MapLightData.h"

#include <cmath>
#include <cstring>

#include "Src/Common/Data/CTerrainSet.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "engine/renderer/NiD3DShaderRegistry.h"
#include "engine/scene/NiFloatExtraData.h"
#include "engine/scene/NiFloatsExtraData.h"
#include "engine/scene/NiGeometry.h"
#include "engine/scene/NiIntegerExtraData.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiPointLight.h"
#include "engine/scene/NiSpotLight.h"
#include "library/foundation/CQSID.h"
#include "library/scenegraph/SceneTraversal.h"

namespace
{
constexpr uint32_t kConstantFloat = 4;
constexpr uint32_t kConstantFloat3 = 6;
constexpr uint32_t kConstantMatrix = 9;
constexpr float kNoAttenuationRange = 10000.0f;
const char* const kMaxDistName = "fMaxDist";

// Becomes true only after all six constants are added, so a call made before a shader registry
// exists changes nothing and a later call can still register them.
bool s_bConstantsRegistered = false;

// The authored or cached range, or none.
NiFloatExtraData* FindMaxDist(NiPointLight* pLight)
{
    // A range cached by GetLightRange is stored negative, so both callers take the absolute value
    // before using it as a distance.
    return DynamicCast<NiFloatExtraData>(pLight->GetExtraData(CQSID(kMaxDistName)));
}

float ComputeRange(const NiPointLight* pLight)
{
    // Linear attenuation wins over quadratic when both are set, and the zero tests also guard the
    // divisions. A linear term of 0.5 gives 4 / 0.5 = 8; a quadratic term of 0.04 alone gives 4 /
    // 0.2 = 20.
    if (pLight->GetLinearAttenuation() != 0.0f)
        return 4.0f / pLight->GetLinearAttenuation();
    if (pLight->GetQuadraticAttenuation() != 0.0f)
        return 4.0f / std::sqrt(pLight->GetQuadraticAttenuation());
    return kNoAttenuationRange;
}

float CurrentBrightness()
{
    // Without a host or a current map the factor is 1.0, which leaves the diffuse colours in
    // BuildLightArrays unscaled.
    if (IMapHost* pHost = IMapHost::GetCurrent())
    {
        if (BaseMap* pMap = pHost->GetCurrentMap())
            return pMap->GetBrightness();
    }
    return 1.0f;
}

void SetLightEntry(float* pf, int i, float x, float y, float z, float w)
{
    // Light i owns floats 4i to 4i + 3, so light 2 fills 8 to 11. The arrays hold 16 floats, which
    // limits i to 0 through 3.
    pf[4 * i + 0] = x;
    pf[4 * i + 1] = y;
    pf[4 * i + 2] = z;
    pf[4 * i + 3] = w;
}
}   // namespace

TMapShaderGlobals& MapShaderGlobals()
{
    // A function static keeps one fixed address for the whole run, which the registered constants
    // depend on because they refer to these fields by pointer.
    static TMapShaderGlobals s_kGlobals;
    return s_kGlobals;
}

bool RegisterMapShaderConstants()
{
    if (s_bConstantsRegistered)
        return true;
    if (!NiD3DShaderRegistry::GetD3DRegistry())
        return false;
    TMapShaderGlobals& g = MapShaderGlobals();
    // Each constant is given by address, so code that changes a global later writes the field and
    // need not register again.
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

float GetLightRange(NiPointLight* pLight)
{
    // An existing record ends the call here, so later changes to the light's attenuation do not
    // alter its range while that record stays attached.
    if (NiFloatExtraData* pMaxDist = FindMaxDist(pLight))
        return std::fabs(pMaxDist->GetValue());
    const float fRange = ComputeRange(pLight);
    // The first call for a light without a record modifies the light. With linear attenuation 0.5
    // it returns 8 and stores -8, which the next call turns back into 8.
    NiFloatExtraData* pCached = new NiFloatExtraData(-fRange);
    pLight->AddExtraDataNamed(CQSID(kMaxDistName), pCached);
    pLight->IncRevisionID();
    pLight->SetConstantAttenuation(0.0f);
    return fRange;
}

float GetLightInfluence(NiPointLight* pLight, float fDistance, float fRadius)
{
    // Asking for the range may write the cache record into the light, so this is not a pure query.
    // With range 8, radius 2, distance 5, dimmer 1 and diffuse (0.2, 0.8, 0.4), the reach is 10,
    // the falloff 0.5 and the result 0.4.
    const float fReach = GetLightRange(pLight) + fRadius;
    if (fDistance >= fReach)
        return 0.0f;
    const Color& kDiffuse = pLight->GetDiffuseColor();
    // Magnitudes are compared, so a negative colour component counts as strongly as a positive
    // one.
    float fValue = std::fabs(kDiffuse.r);
    fValue = std::fmax(fValue, std::fabs(kDiffuse.g));
    fValue = std::fmax(fValue, std::fabs(kDiffuse.b));
    float fFall = 1.0f - fDistance / fReach;
    // With a positive reach the early return already keeps the falloff above 0; the upper clamp
    // matters for a negative distance.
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
    // The index is tested before the pointer, so a list with MAX_LIGHTS entries needs no null
    // after them.
    for (int i = 0; i < TLightArrays::MAX_LIGHTS && ppLights[i]; i++)
    {
        NiPointLight* pLight = ppLights[i];
        const Point3& kPos = pLight->GetWorldTranslate();
        const NiFloatExtraData* pMaxDist = FindMaxDist(pLight);
        // The range is worked out here without GetLightRange, so building the arrays neither
        // attaches a cache record nor changes the light's attenuation.
        const float fRange = pMaxDist ? std::fabs(pMaxDist->GetValue()) : ComputeRange(pLight);
        const float c0 = pLight->GetConstantAttenuation();
        const float c1 = pLight->GetLinearAttenuation();
        const float c2 = pLight->GetQuadraticAttenuation();
        const Color& kDiffuse = pLight->GetDiffuseColor();
        SetLightEntry(kArrays.afPositions, i, kPos.x, kPos.y, kPos.z, 1.0f);
        // The fourth colour component is 10 for attenuation (1, 0, 0) and 0 otherwise.
        // GetLightRange zeroes the constant term when it caches a range, which also makes this
        // component 0.
        SetLightEntry(kArrays.afColors, i, kDiffuse.r * fBrightness, kDiffuse.g * fBrightness, kDiffuse.b * fBrightness,
             (c0 == 1.0f && c1 + c2 == 0.0f) ? 10.0f : 0.0f);
        SetLightEntry(kArrays.afAttenuations, i, c0, c1, c2, pLight->GetDimmer());
        if (const NiSpotLight* pSpot = DynamicCast<NiSpotLight>(static_cast<NiObject*>(pLight)))
        {
            const Point3& kDir = pSpot->GetWorldDirection();
            SetLightEntry(kArrays.afDirections, i, kDir.x, kDir.y, kDir.z, fRange);
            // The spot angle is in degrees and is stored as a cosine, so 60 becomes about 0.5. The
            // third component is 1 for a spot light and 0 for a point light.
            SetLightEntry(kArrays.afSpotParams, i, std::cos(pSpot->GetSpotAngle() * 3.1415927f / 180.0f),
                 pSpot->GetSpotExponent(), 1.0f, 0.0f);
        }
        else
        {
            // A point light has no direction, so the first three values are filler, but the range
            // still travels in the fourth component.
            SetLightEntry(kArrays.afDirections, i, 1.0f, 1.0f, 1.0f, fRange);
            SetLightEntry(kArrays.afSpotParams, i, 1.0f, 1.0f, 0.0f, 0.0f);
        }
        iCount = i + 1;
    }
}

namespace
{
const float* ArrayOf(const TLightArrays& kArrays, int i)
{
    // The order must match the first five entries of g_apszLightDataNames, since the writers use
    // one index for both. Index 5 is the light count and has no array here.
    const float* apf[5] = {kArrays.afPositions, kArrays.afDirections, kArrays.afColors, kArrays.afAttenuations,
                           kArrays.afSpotParams};
    return apf[i];
}

void SetLightFlag(NiAVObject* pObject, bool bOn)
{
    const uint16_t usFlags = pObject->GetFlags();
    pObject->SetFlags(bOn ? static_cast<uint16_t>(usFlags | GEOMETRY_LIGHT_DATA)
                          : static_cast<uint16_t>(usFlags & ~GEOMETRY_LIGHT_DATA));
}

// Copies the arrays into existing float-array records, and the count.
void CopyIntoRecords(NiObjectNET* pObject, const TLightArrays& kArrays, int iCount)
{
    for (int i = 0; i < 5; i++)
    {
        // Records of another type or size are skipped, which keeps the copy within 16 floats.
        // Writing happens in place, so a record shared by several geometries changes for all of
        // them.
        auto* pFloats = DynamicCast<NiFloatsExtraData>(pObject->GetExtraData(CQSID(g_apszLightDataNames[i])));
        if (pFloats && pFloats->GetSize() == 16)
            std::memcpy(pFloats->GetArray(), ArrayOf(kArrays, i), 16 * sizeof(float));
    }
    if (auto* pCount = DynamicCast<NiIntegerExtraData>(pObject->GetExtraData(CQSID(g_apszLightDataNames[5]))))
        pCount->SetValue(iCount);
}

// The records being shared by the walk of ApplyLightSetToTree.
NiExtraData* s_apShared[6] = {};

int AttachSharedLightSet(NiAVObject* pObject, const char*, void*)
{
    if (!DynamicCast<NiGeometry>(static_cast<NiObject*>(pObject)))
        return 1;
    for (int i = 0; i < 6; i++)
    {
        const CQSID sid(g_apszLightDataNames[i]);
        // The old record is removed even when the shared slot is empty, so no record from an
        // earlier set survives beside the new ones.
        pObject->RemoveExtraData(sid);
        if (NiExtraData* pShared = s_apShared[i])
        {
            // The first geometry reached names the record; the later ones find it already named.
            if (pShared->GetName() == CQSID())
                pShared->SetName(sid);
            pObject->AddExtraDataNamed(sid, pShared);
        }
    }
    SetLightFlag(pObject, true);
    return 1;
}

void ShareWith(NiExtraData* const* apRecords, NiAVObject* pTree)
{
    if (!pTree)
        return;
    // The callback reads the records from this file-wide array, so only one walk may run at a
    // time, and the caller must keep the records alive until it ends.
    for (int i = 0; i < 6; i++)
        s_apShared[i] = apRecords[i];
    if (DynamicCast<NiNode>(static_cast<NiObject*>(pTree)))
        TraverseScene(pTree, &AttachSharedLightSet, nullptr, nullptr);
    else if (DynamicCast<NiGeometry>(static_cast<NiObject*>(pTree)))
        AttachSharedLightSet(pTree, nullptr, nullptr);
    for (NiExtraData*& p : s_apShared)
        p = nullptr;
}

class CTerrainModelHost : public ITerrainModelHost
{
public:
    void InitShadowShaderGlobals(NiAVObject* pkRoot) override { ApplyDefaultLightsToTree(pkRoot); }
    int ShaderConstantCallback(NiAVObject*) override { return 1; }
};
}   // namespace

int WriteGeometryLightData(NiAVObject* pObject, const char*, void* pvWrite)
{
    if (!pObject || !pvWrite || !DynamicCast<NiGeometry>(static_cast<NiObject*>(pObject)))
        return 1;
    const TLightWrite& kWrite = *static_cast<const TLightWrite*>(pvWrite);
    const bool bFlag = (pObject->GetFlags() & GEOMETRY_LIGHT_DATA) != 0;
    const bool bHas = pObject->GetExtraData(CQSID(g_apszLightDataNames[0])) != nullptr;
    // A count of 0 is copied only while the flag is still set. The first such write clears the
    // records and the flag, and further writes of 0 skip the copy.
    if (bHas && (kWrite.iCount != 0 || bFlag))
        CopyIntoRecords(pObject, *kWrite.pArrays, kWrite.iCount);
    else if (!bHas)
    {
        pObject->InsertExtraData(new NiIntegerExtraData(CQSID(g_apszLightDataNames[5]), kWrite.iCount));
        for (int i = 0; i < 5; i++)
        {
            NiFloatsExtraData* pFloats = new NiFloatsExtraData(16, ArrayOf(*kWrite.pArrays, i));
            pFloats->SetName(CQSID(g_apszLightDataNames[i]));
            pObject->InsertExtraData(pFloats);
        }
    }
    SetLightFlag(pObject, kWrite.iCount != 0);
    return 1;
}

void UpdateObjectLightData(NiPointLight* const* ppLights, NiAVObject* pObject)
{
    if (!pObject)
        return;
    TLightArrays kArrays;
    int iCount = 0;
    // A null list still yields reset arrays and a count of 0, so the call wipes the object's old
    // lights and clears its flag.
    BuildLightArrays(kArrays, ppLights, iCount);
    CopyIntoRecords(pObject, kArrays, iCount);
    SetLightFlag(pObject, iCount != 0);
}

void UpdateLightSet(TLightSet& kSet, const TLightArrays& kArrays, int iCount)
{
    for (int i = 0; i < 5; i++)
    {
        // Geometries given this set by ApplyLightSetToTree see the new values without another
        // walk; their flags are not touched.
        auto* pFloats = DynamicCast<NiFloatsExtraData>(static_cast<NiObject*>(kSet.aspRecords[i].Get()));
        if (pFloats && pFloats->GetSize() == 16)
            std::memcpy(pFloats->GetArray(), ArrayOf(kArrays, i), 16 * sizeof(float));
    }
    if (auto* pCount = DynamicCast<NiIntegerExtraData>(static_cast<NiObject*>(kSet.aspRecords[5].Get())))
        pCount->SetValue(iCount);
}

void ApplyLightSetToTree(const TLightSet& kSet, NiAVObject* pTree)
{
    NiExtraData* apRecords[6];
    for (int i = 0; i < 6; i++)
        apRecords[i] = kSet.aspRecords[i].Get();
    ShareWith(apRecords, pTree);
}

void ApplyDefaultLightsToTree(NiAVObject* pTree)
{
    // The set is local, so after the return the records live on through the geometries that took
    // them.
    TLightSet kSet;
    CreateLightSet(kSet);
    ApplyLightSetToTree(kSet, pTree);
}

void InstallTerrainModelHost()
{
    static CTerrainModelHost s_kHost;
    ITerrainModelHost::SetCurrent(&s_kHost);
}
