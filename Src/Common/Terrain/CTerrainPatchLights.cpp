// The lights of a terrain patch: the point lights near it, of which the
// drawing side chooses the four that light its ground (CTerrainPatchDraw.cpp),
// and the empty light records.
#include <algorithm>

#include "Src/Common/Terrain/CTerrainPatch.h"
#include "Src/Common/Terrain/LightArrays.h"
#include "engine/scene/NiFloatsExtraData.h"
#include "engine/scene/NiIntegerExtraData.h"
#include "engine/scene/NiPointLight.h"
#include "library/foundation/CQSID.h"

// The order is the slot order of the light set: CreateLightSet pairs name i with record i, the
// five float arrays first and the integer count last.
const char* const g_apszLightDataNames[6] = {"LightPositions", "LightDirections", "LightColors",
                                             "LightAttenuations", "LightSpotParams", "LightCount"};

namespace
{
// Entries are packed four floats each, so entry 2 fills floats 8 to 11.
void SetEmptyEntry(float* pf, int i, float x, float y, float z, float w)
{
    pf[4 * i + 0] = x;
    pf[4 * i + 1] = y;
    pf[4 * i + 2] = z;
    pf[4 * i + 3] = w;
}
}  // namespace

// Overwrites all four components of every entry, so nothing from an earlier use of the arrays
// remains.
void TLightArrays::Reset()
{
    for (int i = 0; i < MAX_LIGHTS; i++)
    {
        SetEmptyEntry(afPositions, i, 100.0f, 100.0f, 100.0f, 0.0f);
        SetEmptyEntry(afDirections, i, 0.0f, 0.0f, 0.0f, 1.0f);
        SetEmptyEntry(afColors, i, 0.0f, 0.0f, 0.0f, 0.0f);
        SetEmptyEntry(afAttenuations, i, 1.0f, 0.0f, 0.0f, 0.0f);
        SetEmptyEntry(afSpotParams, i, 1.0f, 1.0f, 0.0f, 0.0f);
    }
}

void CreateLightSet(TLightSet& kSet)
{
    TLightArrays kArrays;
    kArrays.Reset();
    float* const apfArrays[5] = {kArrays.afPositions, kArrays.afDirections, kArrays.afColors,
                                 kArrays.afAttenuations, kArrays.afSpotParams};
    for (int i = 0; i < 5; i++)
    {
        // 16 floats are four entries of four, one for each light a patch can keep.
        kSet.aspRecords[i] = new NiFloatsExtraData(16, apfArrays[i]);
        kSet.aspRecords[i]->SetName(CQSID(g_apszLightDataNames[i]));
    }
    kSet.aspRecords[5] = new NiIntegerExtraData(CQSID(g_apszLightDataNames[5]), 0);
}

// One static pointer serves all patches. It is returned by reference so that a caller can install
// a test by assignment; until then it is null and must be checked before the call.
CTerrainPatch::TLightObjectTest& CTerrainPatch::LightObjectTest()
{
    static TLightObjectTest s_pfnTest = nullptr;
    return s_pfnTest;
}

void CTerrainPatch::RemoveLight(TLightList& lstLights, const NiPointLight* pLight)
{
    // Compares addresses only and never reads through pLight. Each entry removed gives up its
    // reference, which may be the last one that keeps the light alive.
    lstLights.remove_if([pLight](const RefPtr<NiPointLight>& sp) { return sp.Get() == pLight; });
}

void CTerrainPatch::AddLight(NiLight* pLight)
{
    // Spot lights pass this cast because their class derives from the point light. The same light
    // added twice gets two entries, and one RemoveLight call takes out both.
    if (NiPointLight* pPoint = ::DynamicCast<NiPointLight>(pLight))
        m_lstLights.push_back(RefPtr<NiPointLight>(pPoint));
}

bool CTerrainPatch::RemoveLight(NiLight* pLight)
{
    // The static overload returns nothing, so a change in size shows whether an entry went. A
    // light that is no point light casts to null, which matches no entry made by AddLight.
    const size_t uBefore = m_lstLights.size();
    RemoveLight(m_lstLights, ::DynamicCast<NiPointLight>(pLight));
    return m_lstLights.size() != uBefore;
}
