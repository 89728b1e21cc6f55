// Patch geometry assembly: shapes under the patch roots, the whole terrain
// scene, the refresh of a height edit, splats hidden under masking decals,
// and the lights a patch chooses.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Src/Common/Data/CTerrainSet.h"
#include "Src/Common/MapScene/TerrainPatchGeometry.h"
#include "Src/Common/Render/MapLightData.h"
#include "Src/Common/Terrain/CDecal.h"
#include "Src/Common/Terrain/CTerrainPatch.h"
#include "Src/Common/Terrain/CWaterBasin.h"
#include "Src/Common/Terrain/TerrainMaterials.h"
#include "engine/scene/NiAlphaProperty.h"
#include "engine/scene/NiFogProperty.h"
#include "engine/scene/NiGeometryData.h"
#include "engine/scene/NiIntegerExtraData.h"
#include "engine/scene/NiMaterialProperty.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiPoint2.h"
#include "engine/scene/NiPointLight.h"
#include "engine/scene/NiTriBasedGeomData.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/NiVertexColorProperty.h"
#include "engine/scene/NiZBufferProperty.h"
#include "library/foundation/CQSID.h"
#include "tests/Common/Map/MapTestFixture.h"

namespace
{
// Lists the filled child slots in order; a null node gives an empty list, and empty slots are
// skipped, so sizes count real children.
std::vector<NiAVObject*> Children(NiNode* pNode)
{
    std::vector<NiAVObject*> v;
    for (uint32_t i = 0; pNode && i < pNode->GetChildCount(); i++)
        if (pNode->GetAt(i))
            v.push_back(pNode->GetAt(i));
    return v;
}

// An unnamed child becomes an empty string instead of being dropped, so the result also checks how
// many children there are. Building a std::string from a null name would be undefined.
std::vector<std::string> ChildNames(NiNode* pNode)
{
    std::vector<std::string> v;
    for (NiAVObject* p : Children(pNode))
        v.push_back(p->GetName() ? p->GetName() : "");
    return v;
}

// Holds one grid map per test. Make has to come first, since Root reads m_pMap; the map is freed
// in TearDown, which runs before m_Host is destroyed.
class PatchGeometryAssemblyTest : public testing::Test
{
protected:
    void Make(int W, int H, int P)
    {
        m_pMap = MakeGridMap(W, H, P);
        for (int k = 0; k < m_pMap->GetVertexCount(); k++)
            m_pMap->GetTerrains()[k] = 1;
    }
    void TearDown() override { FreeMap(m_pMap); }
    // px and py are patch indices, not cells: in a 32 x 32 map with patches of 16 both run from 0
    // to 1.
    NiNode* Root(int px, int py, CTerrainPatch::ERoot e) { return m_pMap->GetPatchAt(px, py)->GetRoot(e); }

    HostScope m_Host;
    CMap* m_pMap = nullptr;
};

TEST_F(PatchGeometryAssemblyTest, PatchShapesHangUnderTheirRootsAndARebuildReplacesThem)
{
    Make(32, 32, 16);
    m_Host.m_Host.m_bShadows = false;
    // The first two arguments pick the patch, the third is the keep flag: false clears the old
    // shapes, true builds beside them.
    m_pMap->BuildPatchGeometry(1, 0, false, 0);
    // One material, flat: one splat layer of key 1 << 17; no cliff material,
    // so no walls and no cliff faces; the outline under the whole-terrain root.
    EXPECT_EQ(ChildNames(Root(1, 0, CTerrainPatch::ROOT_TERRAIN)), std::vector<std::string>{"__TerrainSplat"});
    ASSERT_EQ(Children(Root(1, 0, CTerrainPatch::ROOT_WHOLE_TERRAIN)).size(), 1u);
    auto* pSplat = DynamicCast<NiTriShape>(Children(Root(1, 0, CTerrainPatch::ROOT_TERRAIN))[0]);
    ASSERT_NE(pSplat, nullptr);
    auto* pSort = DynamicCast<NiIntegerExtraData>(pSplat->GetExtraData(CQSID("iSortCode")));
    ASSERT_NE(pSort, nullptr);
    EXPECT_EQ(static_cast<uint32_t>(pSort->GetValue()), 1u << 17);
    // The splat shares the patch's light records.
    EXPECT_EQ(pSplat->GetExtraData(CQSID(g_apszLightDataNames[0])),
              m_pMap->GetPatchAt(1, 0)->GetLightSet().aspRecords[0].Get());
    // A fresh build leaves the light time at -1, which differs from the times UpdateLights is
    // given further down, so the first update is not taken for a repeat.
    EXPECT_EQ(m_pMap->GetPatchAt(1, 0)->GetLightTime(), -1.0f);
    // A patch not asked for stays empty.
    EXPECT_TRUE(Children(Root(0, 0, CTerrainPatch::ROOT_TERRAIN)).empty());

    // Keep flag 0 clears first: still one set of shapes.
    m_pMap->BuildPatchGeometry(1, 0, false, 0);
    EXPECT_EQ(Children(Root(1, 0, CTerrainPatch::ROOT_TERRAIN)).size(), 1u);
    EXPECT_EQ(Children(Root(1, 0, CTerrainPatch::ROOT_WHOLE_TERRAIN)).size(), 1u);
    // A kept build adds to what is there, every splat vertex opaque.
    m_pMap->BuildPatchGeometry(1, 0, true, 0);
    const std::vector<NiAVObject*> vecKept = Children(Root(1, 0, CTerrainPatch::ROOT_TERRAIN));
    ASSERT_EQ(vecKept.size(), 2u);
    NiGeometryData* pData = DynamicCast<NiTriShape>(vecKept[1])->GetModelData();
    for (uint32_t i = 0; i < pData->GetVertexCount(); i++)
        EXPECT_EQ(pData->GetColors()[i].a, 1.0f) << i;
    // A patch without water has nothing under its water root.
    EXPECT_TRUE(Children(Root(1, 0, CTerrainPatch::ROOT_WATER)).empty());
    m_pMap->ClearPatchGeometry(1, 0);
    EXPECT_TRUE(Children(Root(1, 0, CTerrainPatch::ROOT_TERRAIN)).empty());
    EXPECT_TRUE(Children(Root(1, 0, CTerrainPatch::ROOT_WHOLE_TERRAIN)).empty());
}

TEST_F(PatchGeometryAssemblyTest, TerrainSceneRebuildPlacesBuildsAndDressesEveryPatch)
{
    // Two patches in one row: 32 cells over patches of 16, each patch 16 x 200 = 3200 units wide.
    // The centres are then at 1600 and 4800.
    Make(32, 16, 16);
    m_pMap->RebuildTerrainScene(true);
    for (int px = 0; px < 2; px++)
    {
        CTerrainPatch* pPatch = m_pMap->GetPatchAt(px, 0);
        EXPECT_EQ(pPatch->GetColumn(), px);
        EXPECT_EQ(pPatch->GetRow(), 0);
        // Centre ((column + 0.5) x 3200, 1600), radius 3200.
        EXPECT_EQ(pPatch->GetBound().m_kCenter.x, (px + 0.5f) * 3200.0f);
        EXPECT_EQ(pPatch->GetBound().m_fRadius, 3200.0f);
        EXPECT_EQ(ChildNames(pPatch->GetRoot(CTerrainPatch::ROOT_TERRAIN)),
                  std::vector<std::string>{"__TerrainSplat"});
    }
    NiNode* pTerrain = m_pMap->GetSceneRoot(BaseMap::ROOT_TERRAIN);
    auto* pMaterial = static_cast<NiMaterialProperty*>(pTerrain->GetPropertyByType(NiProperty::MATERIAL));
    ASSERT_NE(pMaterial, nullptr);
    EXPECT_EQ(pMaterial->GetSpecularColor().r, 0.9f);
    EXPECT_EQ(pMaterial->GetShineness(), 0.1f);
    auto* pColors = static_cast<NiVertexColorProperty*>(pTerrain->GetPropertyByType(NiProperty::VERTEX_COLOR));
    ASSERT_NE(pColors, nullptr);
    EXPECT_EQ(pColors->GetSourceMode(), NiVertexColorProperty::SOURCE_AMB_DIFF);
    EXPECT_EQ(pColors->GetLightingMode(), NiVertexColorProperty::LIGHTING_E_A_D);
    auto* pAlpha = static_cast<NiAlphaProperty*>(pTerrain->GetPropertyByType(NiProperty::ALPHA));
    ASSERT_NE(pAlpha, nullptr);
    EXPECT_EQ(pAlpha->GetFlags() & 0x1FF, 0xEDu);
    auto* pDepth = static_cast<NiZBufferProperty*>(pTerrain->GetPropertyByType(NiProperty::ZBUFFER));
    ASSERT_NE(pDepth, nullptr);
    EXPECT_EQ(pDepth->GetFlags() & 3, 3);
    EXPECT_EQ(pDepth->GetTestFunction(), NiProperty::TEST_LESSEQUAL);
    auto* pFog = static_cast<NiFogProperty*>(m_pMap->GetSceneRoot(BaseMap::ROOT_MAP)->GetPropertyByType(NiProperty::FOG));
    ASSERT_NE(pFog, nullptr);
    EXPECT_EQ(pFog->GetFlags() & 7, 3);
    EXPECT_EQ(pFog->GetFogColor().b, 1.0f);
    // A second rebuild does not stack the root properties.
    m_pMap->RebuildTerrainScene(true);
    int nMaterials = 0;
    // Walks the whole list, because a lookup by type hands back one property and would not show a
    // second one stacked behind it.
    for (auto* p = pTerrain->GetPropertyList().GetHeadNode(); p; p = p->m_pNext)
        nMaterials += p->m_pElement && p->m_pElement->GetPropertyType() == NiProperty::MATERIAL;
    EXPECT_EQ(nMaterials, 1);
}

TEST_F(PatchGeometryAssemblyTest, HeightEditRefreshRebuildsOnlyThePatchesOfItsRectangle)
{
    // Three patches in a row, so that one lies inside the rectangle, one beside it and one far
    // off.
    Make(48, 16, 16);
    m_pMap->RebuildTerrainScene(true);
    NiAVObject* pFarBefore = Children(Root(2, 0, CTerrainPatch::ROOT_TERRAIN))[0];
    NiAVObject* pNearBefore = Children(Root(0, 0, CTerrainPatch::ROOT_TERRAIN))[0];
    const int iVertex = 5 + 5 * m_pMap->GetRowStride();
    m_pMap->GetHeights()[iVertex] = 350.0f;
    // The cells round the vertex: vertex rectangle [4, 7) on both axes,
    // patches 0 to (7 + 1) / 16 + 1 = 1, exclusive.
    const int aiRect[4] = {4, 4, 7, 7};
    m_pMap->RefreshTerrainRect(aiRect, 0);
    EXPECT_EQ(Children(Root(2, 0, CTerrainPatch::ROOT_TERRAIN))[0], pFarBefore);
    EXPECT_EQ(Children(Root(1, 0, CTerrainPatch::ROOT_TERRAIN)).size(), 1u);
    ASSERT_EQ(Children(Root(0, 0, CTerrainPatch::ROOT_TERRAIN)).size(), 1u);
    auto* pNear = DynamicCast<NiTriShape>(Children(Root(0, 0, CTerrainPatch::ROOT_TERRAIN))[0]);
    EXPECT_NE(pNear, pNearBefore);
    // The cliff pass copied the edit into the corner layers: the new shape
    // has the raised vertex.
    NiGeometryData* pData = pNear->GetModelData();
    bool bRaised = false;
    for (uint32_t i = 0; i < pData->GetVertexCount(); i++)
    {
        bRaised = bRaised || (pData->GetVertices()[i] == Point3(1000.0f, 1000.0f, 350.0f));
    }
    EXPECT_TRUE(bRaised);
    // An empty rectangle does nothing.
    NiAVObject* pAgain = Children(Root(0, 0, CTerrainPatch::ROOT_TERRAIN))[0];
    // Empty on x alone, 5 to 5 exclusive; the y range 5 to 9 is a real one, so one empty axis is
    // enough.
    const int aiEmpty[4] = {5, 5, 5, 9};
    m_pMap->RefreshTerrainRect(aiEmpty, 0);
    EXPECT_EQ(Children(Root(0, 0, CTerrainPatch::ROOT_TERRAIN))[0], pAgain);
}

class WallSetMap : public CMap
{
public:
    void SetTerrainSetName(const char* pszName) { m_strTerrainSet = pszName; }
};

// SetPatchTerrainSetSource takes a plain function, which cannot capture a local, so the set of the
// running test is passed through this pointer. It points at a stack object and is set to null
// before that goes.
CTerrainSet* s_pWallSet = nullptr;
CTerrainSet* WallSet()
{
    return s_pWallSet;
}

TEST(MapWalls, OnePatchGetsFourOutwardWallsInTableOrderTopsAtTheWater)
{
    HostScope kHost;
    ResetCliffMaterialNotice();
    TTerrainTexture kGround;
    kGround.m_sFile = "ground.bmp";
    kGround.m_iSize = 1000;
    TTerrainTexture kCliff;
    kCliff.m_sFile = "cliff.bmp";
    kCliff.m_iSize = 800;
    CTerrainSet kSet;
    kSet.m_lstLayers.push_back({1, &kGround});
    kSet.m_lstLayers.push_back({2, &kCliff});
    // The layer id, not an index: id 2 is the second layer, index 1, which gives the walls their
    // sort code 1 << 17.
    kSet.m_iCliffsLayer = 2;
    s_pWallSet = &kSet;
    SetPatchTerrainSetSource(&WallSet);
    WallSetMap* pMap = new WallSetMap;
    pMap->AddRef();
    // A single patch of 16 x 16 cells, so all four of its sides are map borders.
    ASSERT_TRUE(pMap->AllocTerrainArrays(16, 16, 16));
    pMap->SetTerrainSetName("Walls");
    const int W = pMap->GetRowStride();
    for (int k = 0; k < pMap->GetVertexCount(); k++)
    {
        pMap->GetTerrains()[k] = 1;
        pMap->GetHeights()[k] = 10.0f;
    }
    // Vertex (0, 3) in water 50 high; vertex (0, 5) in water below its ground.
    CWaterBasin* pEmpty = new CWaterBasin;
    // The water layer stores basin numbers: 1 picks this basin, 2 the low one, and pEmpty fills
    // slot 0.
    CWaterBasin* pHigh = new CWaterBasin;
    pHigh->SetWaterLevel(50.0f);
    CWaterBasin* pLow = new CWaterBasin;
    pLow->SetWaterLevel(-5.0f);
    for (CWaterBasin* p : {pEmpty, pHigh, pLow})
    {
        p->AddRef();
        pMap->GetWaterBasins().push_back(p);
    }
    // Index j * W + i with i = 0, so this is row 3 on the border x = 0. The vertex gets both its
    // basin number and the water flag.
    pMap->GetWaterLayer()[3 * W] = 1;
    pMap->GetFlags()[3 * W] |= BaseMap::VF_WATER_AREA;
    pMap->GetWaterLayer()[5 * W] = 2;
    pMap->GetFlags()[5 * W] |= BaseMap::VF_WATER_AREA;
    pMap->BuildPatchGeometry(0, 0, false, 0);

    std::vector<NiTriShape*> vecWalls;
    // The splat layers hang under the same root, so the walls are picked by name; their order is
    // kept for the table below.
    for (NiAVObject* p : Children(pMap->GetPatchAt(0, 0)->GetRoot(CTerrainPatch::ROOT_TERRAIN)))
        if (p->GetName() && std::string(p->GetName()) == "__MapWall")
            vecWalls.push_back(DynamicCast<NiTriShape>(p));
    ASSERT_EQ(vecWalls.size(), 4u);
    // Start, direction and outward normal of each wall.
    const struct
    {
        // Turning the direction by 90 degrees, (-dy, dx), gives the outward normal: the first wall
        // runs along (0, 1) and faces (-1, 0), away from the map. A wall walked the other way
        // would face inward.
        float x, y, dx, dy;
    } aWalls[4] = {{0, 0, 0, 1}, {3200, 0, -1, 0}, {3200, 3200, 0, -1}, {0, 3200, 1, 0}};
    for (int w = 0; w < 4; w++)
    {
        NiGeometryData* pData = vecWalls[w]->GetModelData();
        // 16 cells give 17 steps of one top and one bottom vertex, 34 in all, and 16 quads of two
        // triangles, 32.
        ASSERT_EQ(pData->GetVertexCount(), 34u) << w;
        EXPECT_EQ(static_cast<NiTriBasedGeomData*>(pData)->GetTriangleCount(), 32u) << w;
        const Point3* pPos = pData->GetVertices();
        // Vertices alternate, even indices on top and odd ones at the -2000 bottom, so index 2 is
        // the top one step of 200 further on.
        EXPECT_TRUE(pPos[0] == Point3(aWalls[w].x, aWalls[w].y, 10.0f)) << w;
        EXPECT_TRUE(pPos[1] == Point3(aWalls[w].x, aWalls[w].y, -2000.0f)) << w;
        EXPECT_TRUE(pPos[2] == Point3(aWalls[w].x + 200 * aWalls[w].dx, aWalls[w].y + 200 * aWalls[w].dy, 10.0f))
            << w;
        EXPECT_TRUE(pData->GetNormals()[0] == Point3(-aWalls[w].dy, aWalls[w].dx, 0.0f)) << w;
        // u = 200 (dx x + dy y) / 800 at grid point (x, y); v 0 on top, 1 below.
        const Point2* pUV = pData->GetTextures();
        // The start projected on the direction, in cells. For the second wall it is (-1 x 3200) /
        // 200 = -16, so u starts at -16 x 200 / 800 = -4.
        const float fGrid = (aWalls[w].dx * aWalls[w].x + aWalls[w].dy * aWalls[w].y) / 200.0f;
        EXPECT_EQ(pUV[0].x, 200.0f * fGrid / 800.0f) << w;
        EXPECT_EQ(pUV[0].y, 0.0f);
        EXPECT_EQ(pUV[1].y, 1.0f);
        auto* pSort = DynamicCast<NiIntegerExtraData>(vecWalls[w]->GetExtraData(CQSID("iSortCode")));
        ASSERT_NE(pSort, nullptr);
        EXPECT_EQ(pSort->GetValue(), 1 << 17);   // the cliff layer is the set's second
        EXPECT_EQ(vecWalls[w]->GetRenderClass(), 15);
    }
    // The first wall runs up x = 0: its top at y = 3 is the water's 50, at
    // y = 5 the ground's 10 above the water.
    EXPECT_EQ(vecWalls[0]->GetModelData()->GetVertices()[6].z, 50.0f);
    // Step n of a wall has its top at index 2n: 6 above is step 3, 10 here is step 5, where the
    // level -5 lies under the ground.
    EXPECT_EQ(vecWalls[0]->GetModelData()->GetVertices()[10].z, 10.0f);

    SetPatchTerrainSetSource(nullptr);
    s_pWallSet = nullptr;
    pMap->Release();
    ResetCliffMaterialNotice();
}

TEST(MapWalls, InteriorPatchGetsNone)
{
    HostScope kHost;
    ResetCliffMaterialNotice();
    TTerrainTexture kCliff;
    kCliff.m_sFile = "cliff.bmp";
    kCliff.m_iSize = 800;
    CTerrainSet kSet;
    // One layer serves as ground and as cliff material, so walls could be built; their absence
    // below then comes from the patch's position.
    kSet.m_lstLayers.push_back({1, &kCliff});
    kSet.m_iCliffsLayer = 1;
    s_pWallSet = &kSet;
    SetPatchTerrainSetSource(&WallSet);
    WallSetMap* pMap = new WallSetMap;
    pMap->AddRef();
    // Patch size first: 24 x 24 cells in patches of 8 make 3 x 3 patches, and (1, 1) is the one
    // that touches no border.
    ASSERT_TRUE(pMap->AllocTerrainArrays(8, 24, 24));
    pMap->SetTerrainSetName("Walls");
    for (int k = 0; k < pMap->GetVertexCount(); k++)
        pMap->GetTerrains()[k] = 1;
    pMap->BuildPatchGeometry(1, 1, false, 0);
    for (NiAVObject* p : Children(pMap->GetPatchAt(1, 1)->GetRoot(CTerrainPatch::ROOT_TERRAIN)))
        EXPECT_STRNE(p->GetName(), "__MapWall");
    // A corner patch builds two.
    pMap->BuildPatchGeometry(2, 0, false, 0);
    int nWalls = 0;
    for (NiAVObject* p : Children(pMap->GetPatchAt(2, 0)->GetRoot(CTerrainPatch::ROOT_TERRAIN)))
        nWalls += p->GetName() && std::string(p->GetName()) == "__MapWall";
    EXPECT_EQ(nWalls, 2);
    SetPatchTerrainSetSource(nullptr);
    s_pWallSet = nullptr;
    pMap->Release();
    ResetCliffMaterialNotice();
}

// A decal that does not mark the ground, which is what keeps MaskSplatsUnderDecals from hiding
// splats beneath it.
class SelectionDecal : public CDecal
{
public:
    bool MarksGround() const override { return false; }
};

TEST_F(PatchGeometryAssemblyTest, SplatsHideUnderTheTopmostMaskingDecalOnly)
{
    Make(16, 16, 16);
    m_pMap->BuildPatchGeometry(0, 0, false, 0);
    auto* pSplat = DynamicCast<NiTriShape>(Children(Root(0, 0, CTerrainPatch::ROOT_TERRAIN))[0]);
    ASSERT_NE(pSplat, nullptr);
    NiGeometryData* pData = pSplat->GetModelData();
    // Cells 3..8: grid vertices 4..7 lie strictly inside; a selection decal
    // over 9..14 hides nothing.
    CDecal* pMask = new CDecal;
    // The decal list below holds raw pointers; the two smart pointers keep the decals alive while
    // it is in use.
    CQVarObjectPtr spMask(pMask);
    const int aiMask[4] = {3, 3, 8, 8};
    std::memcpy(pMask->m_aiCellRect, aiMask, sizeof(aiMask));
    CDecal* pSelection = new SelectionDecal;
    CQVarObjectPtr spSelection(pSelection);
    const int aiSelection[4] = {9, 9, 14, 14};
    std::memcpy(pSelection->m_aiCellRect, aiSelection, sizeof(aiSelection));
    BaseMap::TDecalVector vecDecals{pMask, pSelection};
    const int aiRect[4] = {0, 0, 17, 17};
    m_pMap->MaskSplatsUnderDecals(aiRect, &vecDecals);
    // The second texture set follows the first in the same array, one entry per vertex, so it
    // starts GetVertexCount() entries on. Its y is the opacity shown, its x marks base vertices.
    const Point2* pSet1 = pData->GetTextures() + pData->GetVertexCount();
    int nHidden = 0;
    for (uint32_t i = 0; i < pData->GetVertexCount(); i++)
    {
        const Point3& p = pData->GetVertices()[i];
        // Adding a half before the cast rounds to the nearest grid vertex, so a slightly low
        // coordinate does not fall to the one before.
        const int gx = static_cast<int>(p.x / 200.0f + 0.5f);
        const int gy = static_cast<int>(p.y / 200.0f + 0.5f);
        const bool bInside = gx > 3 && gx < 8 && gy > 3 && gy < 8;
        EXPECT_EQ(pSet1[i].x, 1.0f) << i;   // every vertex of the one layer is a base vertex
        EXPECT_EQ(pSet1[i].y, bInside ? 0.0f : 1.0f) << gx << "," << gy;
        nHidden += bInside;
    }
    // 4 to 7 on both axes is 4 x 4 = 16, so each of these grid vertices occurs once in the splat.
    EXPECT_EQ(nHidden, 16);
    // Without the masking decal every vertex shows its stored opacity again.
    BaseMap::TDecalVector vecNone;
    m_pMap->MaskSplatsUnderDecals(aiRect, &vecNone);
    for (uint32_t i = 0; i < pData->GetVertexCount(); i++)
        EXPECT_EQ(pSet1[i].y, 1.0f) << i;
}

// Makes a white light with constant attenuation at (100, 100, z). With a parent, Update brings its
// world position in line with the translation just set; without one it stays a loose light. No
// reference is taken for the caller, who wraps the result in a RefPtr.
NiPointLight* LightAt(NiNode* pParent, float z, float fDimmer)
{
    NiPointLight* pLight = new NiPointLight;
    pLight->SetDiffuseColor(Color(1.0f, 1.0f, 1.0f));
    pLight->SetConstantAttenuation(1.0f);
    pLight->SetLinearAttenuation(0.0f);
    pLight->SetQuadraticAttenuation(0.0f);
    pLight->SetDimmer(fDimmer);
    pLight->SetTranslate(Point3(100.0f, 100.0f, z));
    if (pParent)
    {
        pParent->AttachChild(pLight);
        pLight->Update(0.0f);
    }
    return pLight;
}

const NiPointLight* s_pMarkedLight = nullptr;
bool MarkedLight(const NiPointLight* pLight)
{
    return pLight == s_pMarkedLight;
}

TEST_F(PatchGeometryAssemblyTest, PatchChoosesItsMostInfluentialAttachedLights)
{
    Make(16, 16, 16);
    m_pMap->BuildPatchGeometry(0, 0, false, 0);
    auto* pSplat = DynamicCast<NiTriShape>(Children(Root(0, 0, CTerrainPatch::ROOT_TERRAIN))[0]);
    ASSERT_NE(pSplat, nullptr);
    CTerrainPatch* pPatch = m_pMap->GetPatchAt(0, 0);
    RefPtr<NiNode> spScene = new NiNode;
    // Without attenuation the range is 10000: influence = dimmer x (1 - z / 10000).
    RefPtr<NiPointLight> spLow = LightAt(spScene, 1000.0f, 1.0f);      // 0.9
    RefPtr<NiPointLight> spHigh = LightAt(spScene, 5000.0f, 1.0f);     // 0.5
    RefPtr<NiPointLight> spLoose = LightAt(nullptr, 10.0f, 1.0f);      // no parent
    RefPtr<NiPointLight> spFaint = LightAt(spScene, 9000.0f, 0.005f);  // 0.0005: dropped
    RefPtr<NiPointLight> spMarked = LightAt(spScene, 8000.0f, 0.01f);  // 0.002 x 1000
    // Pushed out of order of influence, so the ranking below cannot come from the order of the
    // list.
    for (NiPointLight* p : {spHigh.Get(), spLoose.Get(), spLow.Get(), spFaint.Get(), spMarked.Get()})
        pPatch->GetLights().push_back(p);
    s_pMarkedLight = spMarked;
    // LightObjectTest returns a reference to a shared hook, which is put back to null after the
    // update so that it does not reach other tests.
    CTerrainPatch::LightObjectTest() = &MarkedLight;
    pPatch->UpdateLights(1.0f, pSplat);
    CTerrainPatch::LightObjectTest() = nullptr;
    EXPECT_EQ(pPatch->GetLightCount(), 3);
    // The factor 1000 of a marked light lifts 0.01 x (1 - 0.8) = 0.002 to 2, ahead of 0.9 and 0.5.
    EXPECT_EQ(pPatch->GetChosenLight(0), spMarked.Get());
    EXPECT_EQ(pPatch->GetChosenLight(1), spLow.Get());
    EXPECT_EQ(pPatch->GetChosenLight(2), spHigh.Get());
    EXPECT_EQ(pPatch->GetChosenLight(3), nullptr);
    EXPECT_EQ(pPatch->GetLights().size(), 4u);   // the loose light left the list
    EXPECT_EQ(pPatch->GetLightTime(), 1.0f);
    EXPECT_NE(pSplat->GetFlags() & GEOMETRY_LIGHT_DATA, 0);
    // The light set holds the count; its positions follow the choice.
    auto* pCount = DynamicCast<NiIntegerExtraData>(pPatch->GetLightSet().aspRecords[5].Get());
    ASSERT_NE(pCount, nullptr);
    EXPECT_EQ(pCount->GetValue(), 3);

    // Not again at the same time; a geometry's flag follows the count.
    pPatch->GetLights().clear();
    pPatch->UpdateLights(1.0f, nullptr);
    EXPECT_EQ(pPatch->GetLightCount(), 3);
    // A new time runs the choice again: an empty list clears the count and the geometry's flag,
    // and the count record already fetched is changed in place.
    pPatch->UpdateLights(2.0f, pSplat);
    EXPECT_EQ(pPatch->GetLightCount(), 0);
    EXPECT_EQ(pSplat->GetFlags() & GEOMETRY_LIGHT_DATA, 0);
    EXPECT_EQ(pCount->GetValue(), 0);

    // RemoveLight takes every entry of the light.
    CTerrainPatch::TLightList lstLights{spLow, spHigh, spLow};
    CTerrainPatch::RemoveLight(lstLights, spLow);
    ASSERT_EQ(lstLights.size(), 1u);
    EXPECT_EQ(lstLights.front().Get(), spHigh.Get());
}
}   // namespace
