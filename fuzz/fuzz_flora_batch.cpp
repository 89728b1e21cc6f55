// Loads the input as a scene file and merges each top object's tree as every
// flora kind would: its levels collected, two copies added to one batch and
// the batch built under a patch of a small map. What a batch refuses is
// left; every built geometry must hold the vertices and triangles counted.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "Src/Common/Map/CMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/Models/FloraBatches.h"
#include "Src/Common/Terrain/CTerrainPatch.h"
#include "engine/scene/NiGeometry.h"
#include "engine/scene/NiGeometryData.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/NiTriShapeData.h"
#include "engine/scene/animation/NiAnimation.h"
#include "engine/scene/particle/NiParticle.h"

namespace
{
// The abort is what libFuzzer records as a crash, with the input saved. Since this never returns,
// callers may use a pointer right after the check that rejects it.
[[noreturn]] void FloraFuzzFail(const char* pszWhat)
{
    fprintf(stderr, "fuzz_flora_batch: %s\n", pszWhat);
    abort();
}

// Walks a subtree depth first, returns its vertices and adds its triangles to uTriangles. The
// count is never reset here, so a caller can sum several children into one variable, which it must
// set to zero first. A null child counts as nothing.
uint32_t CountFloraFuzzVertices(NiAVObject* pObject, uint32_t& uTriangles)
{
    if (!pObject)
        return 0;
    if (auto* pGeometry = ::DynamicCast<NiGeometry>(pObject))
    {
        auto* pData = ::DynamicCast<NiTriShapeData>(pGeometry->GetModelData());
        if (!pData)
            FloraFuzzFail("a batch level is not a triangle list");
        // Valid indices run from 0 to the vertex count less one: with 4 vertices, an index of 4
        // already fails.
        for (uint32_t i = 0; i < pData->GetTriListLength(); i++)
            if (pData->GetTriList()[i] >= pData->GetVertexCount())
                FloraFuzzFail("a batch triangle names a missing vertex");
        uTriangles += pData->GetTriangleCount();
        return pData->GetVertexCount();
    }
    // An object that is neither geometry nor a node falls through both casts and adds 0.
    uint32_t uVertices = 0;
    if (auto* pNode = ::DynamicCast<NiNode>(pObject))
        for (uint32_t i = 0; i < pNode->GetArrayCount(); i++)
            uVertices += CountFloraFuzzVertices(pNode->GetAt(i), uTriangles);
    return uVertices;
}
} // namespace

// libFuzzer calls this once before the first input, so the engine is started and the animation and
// particle classes are registered before any stream is loaded.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    NiMainStartup();
    NiAnimationRegister();
    NiParticleRegister();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    static IMapHost s_kHost;
    IMapHost::SetCurrent(&s_kHost);
    // Each input gets its own map, so geometry built for one input can't count towards the next.
    // The reference taken here is given back by the Release at the end.
    CMap* pMap = new CMap;
    pMap->AddRef();
    if (pMap->AllocTerrainArrays(4, 8, 8))
    {
        NiSceneStream kStream;
        if (kStream.LoadFromMemory(pData, uSize))
        {
            CTerrainPatch* pPatch = pMap->GetPatchAt(0, 0);
            for (uint32_t t = 0; t < kStream.GetTopObjectCount(); t++)
            {
                auto* pRoot = ::DynamicCast<NiNode>(kStream.GetObjectAt(t));
                if (!pRoot)
                    continue;
                pRoot->Update(0.0f, false);
                for (int iKind = 0; iKind < FLORA_KINDS; iKind++)
                {
                    NiNode* pSubtree = FindFloraSubtree(pRoot, iKind);
                    if (!pSubtree)
                        continue;
                    TFloraBatch kBatch;
                    kBatch.m_iKind = iKind;
                    int nAdded = 0;
                    // Each pass collects a fresh item from the same subtree, because Add receives
                    // the owning pointer by reference and may take it. One accepted copy is enough
                    // to go on; with none there is nothing to build.
                    for (int k = 0; k < 2; k++)
                    {
                        auto upItem = std::make_unique<TFloraItem>();
                        CollectFloraLevels(pSubtree, *upItem, 0.0f);
                        nAdded += kBatch.Add(upItem) ? 1 : 0;
                    }
                    if (!nAdded)
                        continue;
                    // The expected totals are summed over the parts before Build runs, so they are
                    // independent of what it makes.
                    uint32_t uWantVertices = 0, uWantTriangles = 0;
                    for (int p = 0; p < kBatch.m_iPartCount; p++)
                    {
                        uWantVertices += static_cast<uint32_t>(kBatch.m_aParts[p].m_iVertices);
                        uWantTriangles += static_cast<uint32_t>(kBatch.m_aParts[p].m_iTriangles);
                    }
                    // This choice must name the root that Build attaches this kind to; otherwise
                    // the new children are not found and the counts come out short.
                    NiNode* pTarget = pPatch->GetRoot(iKind == FLORA_GRASS || iKind == FLORA_DETAIL
                                                          ? CTerrainPatch::ROOT_DETAILS
                                                          : (iKind == FLORA_GROUND_FOG ? CTerrainPatch::ROOT_GROUND_FOG
                                                                                       : CTerrainPatch::ROOT_TREES));
                    // Earlier kinds and top objects of the same input may have left children under
                    // this root. Counting starts behind them: with 3 already there, the first
                    // child looked at is index 3.
                    const uint32_t uBefore = pTarget->GetArrayCount();
                    kBatch.Build(*pMap, pPatch);
                    uint32_t uTriangles = 0;
                    uint32_t uVertices = 0;
                    for (uint32_t c = uBefore; c < pTarget->GetArrayCount(); c++)
                        uVertices += CountFloraFuzzVertices(pTarget->GetAt(c), uTriangles);
                    if (uVertices != uWantVertices || uTriangles != uWantTriangles)
                        FloraFuzzFail("a batch holds other counts than it took");
                }
            }
        }
    }
    pMap->Release();
    // The host is cleared only after the map is released, so it is still current while the map is
    // torn down.
    IMapHost::SetCurrent(nullptr);
    return 0;
}
