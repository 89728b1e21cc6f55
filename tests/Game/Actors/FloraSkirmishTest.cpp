// Static flora on the shipped skirmish: the plants that the Desert template
// seeds on a map for two computer players leave the same navigation mesh
// and the same step checksums whether the flora is merged into batches or
// stays as objects, and every build records them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Src/Common/Map/IMapNavMesh.h"
#include "Src/Common/Models/FloraBatches.h"
#include "Src/Common/Navigation/CNavMesh.h"
#include "Src/Common/Terrain/CTerrainPatch.h"
#include "Src/Common/World/Vegetation.h"
#include "Src/Game/GameMap/CGameMap.h"
#include "tests/DeterminismRecord.h"
#include "tools/simrun/SimSkirmish.h"

namespace
{
struct TFloraSkirmish
{
    int m_nPlanted = 0;
    int m_nLeft = 0;
    uint32_t m_uPolys = 0, m_uVertices = 0, m_uEdges = 0;
    std::vector<int32_t> m_vecChecksums;
};

int CountFloraObjects(CGameMap& kMap)
{
    int n = 0;
    for (int y = 0; y < kMap.GetPatchesY(); y++)
        for (int x = 0; x < kMap.GetPatchesX(); x++)
            if (CTerrainPatch* pPatch = kMap.GetPatchAt(x, y))
                for (CMapObject* pObject : pPatch->GetObjects())
                    if (CTree::DynamicCast(pObject) || CGrass::DynamicCast(pObject) || CBush::DynamicCast(pObject))
                        n++;
    return n;
}

TFloraSkirmish RunFloraSkirmish(bool bBatching, int iSteps)
{
    TFloraSkirmish k;
    TSkirmishOptions kOptions;
    kOptions.m_strData = std::string(QUANDOR_TEST_DATA) + "/../../data";
    kOptions.m_iSteps = iSteps;
    kOptions.m_bStopAtLimit = true;
    kOptions.m_bCountMade = false;
    // The template's own plants; the mesh is built over them as the scene's
    // start does, then the flora is batched (or not).
    kOptions.m_fnAfterGenerate = [&](CGameMap& kMap) {
        k.m_nPlanted = CountFloraObjects(kMap);
        kMap.BuildNavMesh(true);
        SetFloraBatchingEnabled(bBatching);
        kMap.BatchFlora();
        SetFloraBatchingEnabled(true);
        k.m_nLeft = CountFloraObjects(kMap);
        if (IMapNavMesh* pNav = kMap.GetNavMesh())
            if (CNavMesh* pMesh = pNav->GetMesh())
            {
                k.m_uPolys = pMesh->m_uPolyLive;
                k.m_uVertices = pMesh->m_uVertexLive;
                k.m_uEdges = pMesh->m_uEdgeLive;
            }
    };
    const TSkirmishResult kResult = RunSkirmish(kOptions);
    EXPECT_TRUE(kResult.m_bOk) << kResult.m_strError;
    k.m_vecChecksums = kResult.m_vecChecksums;
    return k;
}
}  // namespace

TEST(FloraSkirmish, BatchingOnAndOffLeavesTheSameMeshAndStepChecksums)
{
    const int iSteps = 200;
    const TFloraSkirmish kOn = RunFloraSkirmish(true, iSteps);
    const TFloraSkirmish kOff = RunFloraSkirmish(false, iSteps);
    // The plants stand on the map; batching merges them, off they stay.
    ASSERT_GT(kOn.m_nPlanted, 100);
    EXPECT_EQ(kOn.m_nPlanted, kOff.m_nPlanted);
    EXPECT_EQ(kOff.m_nLeft, kOff.m_nPlanted);
    EXPECT_EQ(kOn.m_nLeft, 0);
    EXPECT_GT(kOn.m_uPolys, 0u);
    EXPECT_EQ(kOn.m_uPolys, kOff.m_uPolys);
    EXPECT_EQ(kOn.m_uVertices, kOff.m_uVertices);
    EXPECT_EQ(kOn.m_uEdges, kOff.m_uEdges);
    ASSERT_EQ(kOn.m_vecChecksums.size(), static_cast<size_t>(iSteps));
    EXPECT_TRUE(kOn.m_vecChecksums == kOff.m_vecChecksums);

    DeterminismRecord record;
    record.Add("plants", kOn.m_nPlanted);
    record.Add("mesh.polys", kOn.m_uPolys);
    record.Add("mesh.vertices", kOn.m_uVertices);
    record.Add("mesh.edges", kOn.m_uEdges);
    for (int i = 0; i < iSteps; i += 20)
        record.Add(("step" + std::to_string(i + 1)).c_str(), static_cast<uint32_t>(kOn.m_vecChecksums[static_cast<size_t>(i)]));
    record.Add(("step" + std::to_string(iSteps)).c_str(), static_cast<uint32_t>(kOn.m_vecChecksums.back()));
    WriteDeterminism(record);
}
