// Builds every terrain patch of a small map made from the input: the first
// byte picks the patch size, then per vertex two bytes of height, a flag
// byte (cliff, slope and cached-normal bits), the terrain, the water index,
// the orientation and the light. The corner layers are rebuilt first; then
// the whole terrain scene is assembled from the same grid.
#include <cstddef>
#include <cstdint>

#include "Src/Common/Map/CMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/MapScene/TerrainPatchGeometry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    static IMapHost s_kHost;
    IMapHost::SetCurrent(&s_kHost);
    if (uSize < 1)
        return 0;
    static const int s_aiPatchSizes[4] = {4, 8, 16, 3};
    const int P = s_aiPatchSizes[pData[0] & 3];
    const int W = P * (1 + ((pData[0] >> 2) & 1));
    CMap* pMap = new CMap;
    pMap->AddRef();
    if (pMap->AllocTerrainArrays(P, W, W))
    {
        const int nVertices = pMap->GetVertexCount();
        size_t uAt = 1;
        auto Next = [&]() -> uint8_t { return uAt < uSize ? pData[uAt++] : 0; };
        for (int k = 0; k < nVertices; k++)
        {
            const uint8_t ucHigh = Next();
            const uint8_t ucLow = Next();
            const uint8_t ucFlags = Next();
            pMap->GetHeights()[k] = static_cast<float>((ucHigh << 8) | ucLow) * 0.25f - 4000.0f;
            pMap->GetFlags()[k] = ((ucFlags & 1) ? BaseMap::VF_CLIFF : 0u) | (ucFlags & 0x62u);
            pMap->GetTerrains()[k] = Next();
            pMap->GetWaterLayer()[k] = Next();
            pMap->GetOrientation()[k] = Next() & 0x7F;
            pMap->GetLighting()[k] = Next();
        }
        const int aiRect[4] = {0, 0, W + 1, W + 1};
        pMap->RebuildCliffs(aiRect);
        CTerrainPatchBuilder& kBuilder = CTerrainPatchBuilder::Shared();
        for (int py = 0; py < pMap->GetPatchesY(); py++)
            for (int px = 0; px < pMap->GetPatchesX(); px++)
                kBuilder.Build(*pMap, px, py, (pData[0] & 0x80) != 0, nullptr, nullptr);
        // The same patches again as scene shapes under the patch roots.
        pMap->RebuildTerrainScene((pData[0] & 0x40) != 0);
    }
    pMap->Release();
    IMapHost::SetCurrent(nullptr);
    return 0;
}
