// Vegetation of a generated map: a jittered grid of points where the map's
// large-scale noise lies in a band, each with a plant of the requested
// subgroups at a random yaw and scale, optionally on a patch of terrain.
#include <vector>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/CObjectDef.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/IMapWorld.h"
#include "Src/Common/Map/MapUtilities.h"
#include "Src/Common/RandomMap/RandomMap.h"
#include "Src/Common/RandomMap/RandomMapDraws.h"
#include "Src/Common/World/MapObject.h"
#include "library/foundation/CQNoise.h"
#include "library/foundation/CQObject.h"
#include "library/foundation/CQRandom.h"
#include "library/foundation/CQVarTree.h"

namespace RandomMap
{
// Plants vegetation and paints the ground under it. SeedPlants gathers the candidate definitions
// through CollectSubgroupDefs, walks a coarse grid, moves each point at random and keeps those
// where the map's noise falls in the requested band. Each kept point gets an object with its own
// yaw and scale, and FillTerrainRect may then paint a square around the grid vertex. The map's
// noise must be initialised beforehand. The random draws happen in a fixed order that later draws
// depend on, so moving a test or a draw changes the rest of the map.
void CollectSubgroupDefs(const std::vector<CQString>& vecSubgroups, const char* pszClass, TDefinitionList& vecOut)
{
    // Looked up by name: a class no one registered adds no id.
    const TClassRecord* pClass = FindClassByName(pszClass);
    if (!g_Data || !pClass)
        return;
    static const CQSID s_sidSubgroup("subgroup", true);
    for (const CData::ObjDefSet* pSet : g_Data->GetDefSets())
    {
        // The first definition of a set stands for the whole set. The class has to match exactly,
        // so derived classes are passed over.
        const CObjectDef* pDef = pSet ? pSet->m_apDefs[0] : nullptr;
        if (!pDef || pDef->m_pClass != pClass || !pDef->m_spTree)
            continue;
        CQString strSubgroup;
        if (!pDef->m_spTree->GetStr(strSubgroup, s_sidSubgroup))
            continue;
        for (const CQString& strName : vecSubgroups)
        {
            if (strName.Equals(strSubgroup.GetText()))
            {
                // Matches are appended without clearing the list, which lets SeedPlants collect
                // three classes into one. The break keeps a definition from entering twice when a
                // subgroup is listed twice.
                vecOut.push_back(pDef->m_kId);
                break;
            }
        }
    }
}

void FillTerrainRect(BaseMap& kMap, const int* piRect, uint8_t ucTerrain)
{
    uint8_t* pucTerrains = kMap.GetTerrains();
    if (!pucTerrains)
        return;
    ForEachVertexInRect(kMap, piRect, [&](int i) {
        pucTerrains[i] = ucTerrain;
        return true;
    });
}

void SeedPlants(BaseMap& kMap, const std::vector<CQString>& vecSubgroups, float fLow, float fHigh, int iStep,
                uint8_t ucTerrain)
{
    TDefinitionList vecDefs;
    for (const char* pszClass : {"CGrass", "CBush", "CTree"})
        CollectSubgroupDefs(vecSubgroups, pszClass, vecDefs);
    PerlinNoise* pNoise = kMap.GetNoise();
    // A step below 1 would never leave the grid.
    if (vecDefs.empty() || !pNoise || iStep < 1)
        return;
    // Maps the band from 0..1 to the -1..1 scale it is compared on: 0.5 becomes 0 and 0.75 becomes
    // 0.5.
    const float fLo = 2.0f * fLow - 1.0f;
    const float fHi = 2.0f * fHigh - 1.0f;
    const uint32_t* puFlags = kMap.GetFlags();
    const float fWorldW = 200.0f * static_cast<float>(kMap.GetCellsX());
    const float fWorldH = 200.0f * static_cast<float>(kMap.GetCellsY());
    IMapWorld& kWorld = IMapWorld::Get();
    // A margin of one step stays empty at the edges. With 64 cells and a step of 4, x runs from 4
    // to 56.
    for (int x = iStep; x < kMap.GetCellsX() - iStep; x += iStep)
    {
        for (int y = iStep; y < kMap.GetCellsY() - iStep; y += iStep)
        {
            // The definition and both offsets are drawn before any test, so a rejected point uses
            // up the same draws as one that fails later. Y is drawn before X.
            const uint32_t uDef = PickOneOf(kMap, static_cast<uint32_t>(vecDefs.size()), TAG_RANDOM_MAP, 1317);
            CTaggedDraws kDrawY(kMap, TAG_RANDOM_MAP, 1319);
            // A cell is 200 world units wide, so the point moves by up to one cell either way.
            const float Y = static_cast<float>(y) * 200.0f + RandomFloat(kDrawY, -200.0f, 200.0f);
            CTaggedDraws kDrawX(kMap, TAG_RANDOM_MAP, 1318);
            const float X = static_cast<float>(x) * 200.0f + RandomFloat(kDrawX, -200.0f, 200.0f);
            if (!(X >= 0.0f && X < fWorldW && Y >= 0.0f && Y < fWorldH))
                continue;
            // Dividing by 20000 makes one noise unit span 100 cells, which gives broad groves
            // rather than single spots.
            const float n = PerlinNoise::Fractal2(4, *pNoise, X / 20000.0f, Y / 20000.0f, 1.5f, 2.0f);
            if (!(fLo <= n && n <= fHi))
                continue;
            // The flag is looked up at the grid vertex, not at the displaced position.
            if (puFlags && (puFlags[kMap.VertexIndex(x, y)] & VF_LEVELLED))
                continue;
            const TFixp xX = FixpOfFloat(X);
            const TFixp xY = FixpOfFloat(Y);
            const Vec3 kPos{xX, xY, kMap.GetGroundHeightExact(xX, xY)};
            CMapObject* pPlant = kWorld.CreateObject(kMap, vecDefs[uDef], kPos, 0, 0);
            if (!pPlant)
                continue;
            const uint32_t uState = pPlant->GetStateWord();
            // SetPos runs with the no-snap flag cleared, and the flag is set afterwards whatever
            // it was before. Reading the state word again keeps other bits that changed meanwhile.
            pPlant->SetStateWord(uState & ~static_cast<uint32_t>(CMapObject::STATE_NO_TERRAIN_SNAP));
            pPlant->SetPos(kPos);
            pPlant->SetStateWord(pPlant->GetStateWord() | CMapObject::STATE_NO_TERRAIN_SNAP);
            CTaggedDraws kDrawYaw(kMap, TAG_RANDOM_MAP, 1337);
            const float fYaw = RandomRangeF(kDrawYaw, 0.0f, 359.0f);
            pPlant->SetAngles(FixpFromInt(0), FixpFromInt(0), FixpOfFloat(fYaw));
            CTaggedDraws kDrawScale(kMap, TAG_RANDOM_MAP, 1338);
            const float fScale = RandomRangeF(kDrawScale, 0.9f, 1.1f);
            pPlant->SetScale(FixpOfFloat(fScale));
            // Values above 24 leave the ground unpainted.
            if (ucTerrain <= 24)
            {
                // At least 1, so a step of 1 still paints around the vertex. A step of 4 gives
                // corners at x - 2 and x + 3; the grid margin keeps the square inside the map.
                const int iHalf = iStep / 2 > 1 ? iStep / 2 : 1;
                const int aiRect[4] = {x - iHalf, y - iHalf, x + iHalf + 1, y + iHalf + 1};
                FillTerrainRect(kMap, aiRect, ucTerrain);
            }
        }
    }
}
}  // namespace RandomMap
