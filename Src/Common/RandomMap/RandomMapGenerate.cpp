// BaseMap::GenerateRandomMap: the driver of random-map generation.
#include <cstdio>
#include <vector>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/DataUtilities.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/RandomMap/RandomMap.h"
#include "Src/Common/RandomMap/RandomMapDraws.h"
#include "Src/Common/Terrain/CWaterBasin.h"
#include "library/foundation/CQConsole.h"
#include "library/foundation/CQFile.h"
#include "library/foundation/CQNoise.h"
#include "library/foundation/CQRandom.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQVarObject.h"

namespace
{
// The console is fetched once, so the label and the time go to the same one; without a console the
// stage still runs, silently.
template <typename TStage>
void RunStage(const char* pszText, TStage&& fnStage, BaseMap& kMap)
{
    CQConsole* pConsole = RandomMap::GetConsole();
    if (pConsole)
        pConsole->Print(pszText);
    const uint32_t uStart = RandomMap::GetClockMs();
    fnStage(kMap);
    // The unsigned difference stays right when the millisecond clock wraps: a start of 0xFFFFFFF0
    // and an end of 0x10 give 32.
    if (pConsole)
        pConsole->Printf("%d ms", static_cast<int>(RandomMap::GetClockMs() - uStart));
}

void StageStartingLocations(BaseMap& kMap)
{
    RandomMap::MakeStartingLocations(kMap);
}
void StageHeightMaps(BaseMap& kMap)
{
    // Corners are vertices, one more than cells along a side: 128 cells give an upper bound of
    // 129.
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
// The template's vegetation: "plants" holds the subgroups (separated by
// commas), the noise band, the grid step in cells and the terrain number of
// the patch under each plant (none when absent).
void StagePlants(BaseMap& kMap, CQVarObject& kPlants)
{
    CQString strGroups;
    // Without "subgroups" the stage ends here, before SeedPlants is reached.
    if (!kPlants.GetStr(strGroups, CQSID("subgroups", true)))
        return;
    CQStringVector vecParts;
    strGroups.Split(',', &vecParts);
    std::vector<CQString> vecGroups;
    // Empty pieces are dropped, so a doubled or trailing comma adds no nameless subgroup.
    for (const CQString& strPart : vecParts)
        if (!strPart.IsEmpty())
            vecGroups.push_back(strPart);
    FLOAT kLow, kHigh;
    // The defaults 0 and 1 become the noise band [-1, 1] in SeedPlants, so a template without
    // bounds does not restrict plants by noise.
    const float fLow = kPlants.GetVar(CQSID("band_low", true), kLow) ? kLow.m_fValue : 0.0f;
    const float fHigh = kPlants.GetVar(CQSID("band_high", true), kHigh) ? kHigh.m_fValue : 1.0f;
    const int iStep = kPlants.GetIntDefault(CQSID("step", true), 0);
    const int iTerrain = kPlants.GetIntDefault(CQSID("terrain", true), 255);
    // Anything outside a byte becomes 255, which is above the limit of 24 and so paints no patch.
    // A bare cast would turn 260 into 4, a terrain that is painted.
    const uint8_t ucTerrain = iTerrain < 0 || iTerrain > 255 ? 255 : static_cast<uint8_t>(iTerrain);
    RandomMap::SeedPlants(kMap, vecGroups, fLow, fHigh, iStep, ucTerrain);
}
void StageSnap(BaseMap& kMap)
{
    // The radius is the largest finite float, so distance leaves no object out.
    RandomMap::SnapObjects(kMap, 3.4028235e38f);
}
void StageTerrainAO(BaseMap& kMap)
{
    kMap.BakeTerrainLighting();
}
}  // namespace

// The steps share the map's random generator, so their order is part of the result: moving, adding
// or dropping one that draws changes what later steps get from the same seed. False comes back
// only when the terrain arrays cannot be made; a missing template, tile set or mask does not stop
// the run.
bool BaseMap::GenerateRandomMap(int iCellsX, int iCellsY, const char* pszTemplate)
{
    // 1. - 3. The water tables are this generation's alone.
    RandomMap::ResetWaterTables();
    // SetGridGeometry takes no arguments, so the cell counts and the patch size are stored before
    // it is called.
    m_iCellsX = iCellsX;
    m_iCellsY = iCellsY;
    m_iPatchSize = NEW_MAP_PATCH_SIZE;
    SetGridGeometry();
    // This is the map's basin 0. It has to exist before the water mask, which is stamped as basin
    // 1.
    CWaterBasin* pBasin = new CWaterBasin;
    pBasin->AddRef();
    m_vecWaterBasins.push_back(pBasin);
    // A size that makes no grid (refused with its error) generates nothing.
    if (!m_pfHeights && !AllocTerrainArrays(NEW_MAP_PATCH_SIZE, iCellsX, iCellsY))
        return false;
    // 4.
    FinishLoad();
    CreateFactions();
    AttachShadowMap();
    // 5. 1,791 draws: the gradients of every index, then the shuffle.
    if (m_pNoise)
    {
        // The generator is handed over first because Init draws from it. The plant stage later
        // reads this same noise.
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
    // An unknown or null template leaves spTemplate null: no tiles, weather or plants, but the
    // water mask is still applied because bApplyWater stays true.
    if (spTemplates && !sidTemplate.IsNull())
        spTemplate = spTemplates->GetChild(sidTemplate, false);
    CQVarObjectPtr spPlants;
    if (spTemplate)
    {
        spPlants = spTemplate->GetChild(CQSID("plants", true), false);
        CQString strTileset;
        // The result is ignored, so a refused tile set name leaves the ground as it was and
        // generation goes on.
        if (spTemplate->GetStr(strTileset, CQSID("tileset", true)))
            RandomMap::FillWithTileSet(*this, strTileset.GetText(), "GenerateRandomMap");
        int iApplyWater = 1;
        // Only an explicit 0 turns the water off; an absent value keeps it on.
        if (spTemplate->GetInt(CQSID("apply_water", true), iApplyWater))
            bApplyWater = iApplyWater != 0;
        // The template's weather becomes the map's, read when its scene starts.
        for (const char* pszWeather : {"snow", "rain"})
        {
            int iWeather = 0;
            // A value of 0 is copied too, while an absent one leaves the map's own setting
            // untouched.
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
            // A single mask costs no draw and several cost one: with 5 masks a draw of 13 picks
            // index 3. The number of masks and the order they are found in therefore both affect
            // what a seed produces.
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
    // Plants come after the sites, whose levelled ground stays bare.
    if (spPlants)
        RunStage("Seeding plants... ", [&spPlants](BaseMap& kMap) { StagePlants(kMap, *spPlants); }, *this);
    // Snapping follows the last stage that places objects, so artefacts, xenolite and plants all
    // get their height from the finished ground.
    RunStage("Repositioning objects... ", &StageSnap, *this);
    RunStage("Computing terrain AO... ", &StageTerrainAO, *this);

    // 9.
    m_fMinHeight = 1000000.0f;
    // The extremes start inverted, so that the first real height taken in replaces both.
    m_fMaxHeight = -1000000.0f;
    UpdatePatchBounds();
    return true;
}
