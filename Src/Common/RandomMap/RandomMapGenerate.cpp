// BaseMap::GenerateRandomMap: the driver of random-map generation.
#include <cstdio>

#include "Src/Common/CData.h"
#include "Src/Common/DataUtilities.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/CWaterBasin.h"
#include "Src/Common/RandomMap/RandomMap.h"
#include "Src/Common/RandomMap/RandomMapDraws.h"
#include "library/foundation/CQConsole.h"
#include "library/foundation/CQFile.h"
#include "library/foundation/CQNoise.h"
#include "library/foundation/CQRandom.h"
#include "library/foundation/CQVarObject.h"

namespace
{
void RunStage(const char* pszText, void (*pfnStage)(BaseMap&), BaseMap& kMap)
{
    CQConsole* pConsole = RandomMap::GetConsole();
    if (pConsole)
        pConsole->Print(pszText);
    const uint32_t uStart = RandomMap::GetClockMs();
    pfnStage(kMap);
    if (pConsole)
        pConsole->Printf("%d ms", static_cast<int>(RandomMap::GetClockMs() - uStart));
}

void StageStartingLocations(BaseMap& kMap)
{
    RandomMap::MakeStartingLocations(kMap);
}
void StageHeightMaps(BaseMap& kMap)
{
    const int aiRect[4] = {0, 0, kMap.GetCellsX() + 1, kMap.GetCellsY() + 1};
    kMap.RebuildCliffs(aiRect);
}
void StageArtifacts(BaseMap& kMap)
{
    kMap.ScatterArtifacts();
}
void StageXenolite(BaseMap& kMap)
{
    RandomMap::ScatterXenolite(kMap);
}
void StageSnap(BaseMap& kMap)
{
    RandomMap::SnapObjects(kMap, 3.4028235e38f);
}
void StageTerrainAO(BaseMap& kMap)
{
    kMap.BakeTerrainLighting();
}
}  // namespace

bool BaseMap::GenerateRandomMap(int iCellsX, int iCellsY, const char* pszTemplate)
{
    // 1. - 3. The water tables are this generation's alone.
    RandomMap::ResetWaterTables();
    m_iCellsX = iCellsX;
    m_iCellsY = iCellsY;
    m_iPatchSize = NEW_MAP_PATCH_SIZE;
    SetGridGeometry();
    CWaterBasin* pBasin = new CWaterBasin;
    pBasin->AddRef();
    m_vecWaterBasins.push_back(pBasin);
    if (!m_pfHeights)
        AllocTerrainArrays(NEW_MAP_PATCH_SIZE, iCellsX, iCellsY);
    // 4.
    FinishLoad();
    CreateFactions();
    AttachShadowMap();
    // 5. 1,791 draws: the gradients of every index, then the shuffle.
    if (m_pNoise)
    {
        m_pNoise->m_pRandom = GetRandomQuiet();
        m_pNoise->Init();
    }

    // 6.
    bool bApplyWater = true;
    CQVarObjectPtr spTemplates;
    const CQSID sidTemplates("random_map_templates", false);
    if (g_Data && !sidTemplates.IsNull())
        spTemplates = g_Data->GetSection(sidTemplates);
    const CQSID sidTemplate(pszTemplate, false);
    CQVarObjectPtr spTemplate;
    if (spTemplates && !sidTemplate.IsNull())
        spTemplate = spTemplates->GetChild(sidTemplate, false);
    if (spTemplate)
    {
        CQString strTileset;
        if (spTemplate->GetStr(strTileset, CQSID("tileset", true)))
            RandomMap::FillWithTileSet(*this, strTileset.GetText(), "GenerateRandomMap");
        int iApplyWater = 1;
        if (spTemplate->GetInt(CQSID("apply_water", true), iApplyWater))
            bApplyWater = iApplyWater != 0;
        // The template's weather becomes the map's, read when its scene starts.
        for (const char* pszWeather : {"snow", "rain"})
        {
            int iWeather = 0;
            if (spTemplate->GetInt(CQSID(pszWeather, true), iWeather))
                SetInt(CQSID(pszWeather, true), iWeather);
        }
    }

    // 7. The mask's name goes on as "<size>/<file>", under the masks folder.
    if (bApplyWater)
    {
        char szPattern[64];
        std::snprintf(szPattern, sizeof(szPattern), "DATA/Textures/RandomMap/%d/*.bmp", m_iCellsX);
        std::vector<CQString, CQSTLAllocator<CQString>> vecMasks;
        ForEachDataFile(szPattern, [&vecMasks](CQFileFind& kFind) { vecMasks.push_back(CQString(kFind.GetName())); });
        if (!vecMasks.empty())
        {
            const uint32_t uPick = PickOneOf(*this, static_cast<uint32_t>(vecMasks.size()), RandomMap::TAG_MAP, 906);
            CQString strMask;
            strMask.Format("%d/%s", m_iCellsX, vecMasks[uPick].GetText());
            RandomMap::ApplyWaterMask(*this, strMask.GetText());
        }
    }

    // 8.
    RunStage("Making starting locations... ", &StageStartingLocations, *this);
    RunStage("Refreshing height maps... ", &StageHeightMaps, *this);
    RunStage("Scattering artefacts... ", &StageArtifacts, *this);
    RunStage("Scattering xenolite... ", &StageXenolite, *this);
    RunStage("Repositioning objects... ", &StageSnap, *this);
    RunStage("Computing terrain AO... ", &StageTerrainAO, *this);

    // 9.
    m_fMinHeight = 1000000.0f;
    m_fMaxHeight = -1000000.0f;
    UpdatePatchBounds();
    return true;
}
