/*
 * Checks map decals and selection rings inside a real scene: the mesh they build over the terrain,
 * the patch they hang under, their shader, material and texture transform, and how they save, load
 * and get drawn. The fixture makes a small grid map the host's current map, and each test supplies
 * a definition built in memory. Adding a decal builds its node; Detach followed by BuildGeometry
 * rebuilds it, which is how the tests see what outlasts a node. Further tests read the shipped
 * models and table, and the last ones run a camera and a sorter over the decal layer.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <numbers>
#include <string>
#include <vector>

#include "Src/Common/Data/DataTables.h"
#include "Src/Common/Render/BatchAccumulator.h"
#include "Src/Common/Terrain/CDecal.h"
#include "Src/Common/Terrain/CTerrainPatch.h"
#include "engine/scene/NiAlphaAccumulator.h"
#include "engine/scene/NiCamera.h"
#include "engine/scene/NiFloatExtraData.h"
#include "engine/scene/NiMaterialProperty.h"
#include "engine/scene/NiMatrix3.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiSceneLoaders.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/NiShader.h"
#include "engine/scene/NiSourceTexture.h"
#include "engine/scene/NiTextureTransform.h"
#include "engine/scene/NiTexturingProperty.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/NiTriShapeData.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQVectorVariants.h"
#include "library/scenegraph/SceneArray.h"
#include "library/scenegraph/SceneBounds.h"
#include "library/scenegraph/ScenePath.h"
#include "tests/Common/Map/MapTestFixture.h"
#include "tests/TestLogChannel.h"
#include "tests/scene/TestRecordingRenderer.h"

namespace
{
std::vector<std::string> s_DecalSceneLogLines;
// The console hook is a plain function with no context argument, so the captured lines go to a
// variable at file level, which tests clear before they use it.
void CaptureDecalSceneLog(const char* pszLine)
{
    s_DecalSceneLogLines.emplace_back(pszLine);
}

// A decal definition whose model is one quad with the named material, a
// texturing property with a base map and a white material.
struct TestDecalDef
{
    explicit TestDecalDef(const char* pszMaterial, int iSize = 200, bool bMaterial = true)
    {
        // The default 200 is the side of a decal at scale 1; tests that pass a size get the scale
        // worked out against it.
        m_kDef.m_iSize = iSize;
        m_kDef.m_kId = CQSID("TestDecal", true);
        Point3* pkVertex = NewSceneArray<Point3>(3);
        uint16_t* pusList = NewSceneArray<uint16_t>(3);
        for (int i = 0; i < 3; i++) {
            // The model's vertices all lie on the x axis. A decal builds its mesh from the map's
            // grid, so the tests use this model for its shader and properties rather than its
            // shape.
            pkVertex[i] = Point3(float(i), 0.0f, 0.0f);
            pusList[i] = static_cast<uint16_t>(i);
        }
        NiTriShape* pLeaf = new NiTriShape(3, pkVertex, nullptr, nullptr, nullptr, 0, 0, 1, pusList);
        NiShader* pShader = new NiShader;
        pShader->SetName(pszMaterial);
        pLeaf->SetShader(pShader);
        auto* pTexturing = new NiTexturingProperty;
        pTexturing->SetBaseMap(new NiTexturingProperty::Map(nullptr, 0, NiTexturingProperty::WRAP_S_WRAP_T,
                                                            NiTexturingProperty::FILTER_BILERP));
        pLeaf->AttachProperty(pTexturing);
        // Made even when it is not attached, so tests can compare a ring's material with it; with
        // bMaterial false it is no part of the model.
        m_spMaterial = new NiMaterialProperty;
        if (bMaterial)
            pLeaf->AttachProperty(m_spMaterial);
        NiNode* pRoot = new NiNode;
        pRoot->AttachChild(pLeaf);
        m_kDef.m_spScene = pRoot;
    }
    TDecalDef m_kDef;
    RefPtr<NiMaterialProperty> m_spMaterial;
};

class DecalSceneTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // 16 x 16 cells have 17 x 17 vertices, and patches of 8 cells make 2 x 2 patches. A cell
        // is 200 units wide, so the map runs from 0 to 3200.
        m_pMap = MakeGridMap(16, 16, 8);
        m_Scope.m_Host.SetCurrentMap(m_pMap);
    }
    void TearDown() override
    {
        // Runs over a copy of the list, because RemoveDecal changes the map's own list and would
        // upset an iteration over it.
        for (CDecal* p : std::vector<CDecal*>(m_pMap->GetDecals().begin(), m_pMap->GetDecals().end()))
            m_pMap->RemoveDecal(p);
        // The host lets go of the map before it is freed, so it is not left holding a dangling
        // pointer.
        m_Scope.m_Host.SetCurrentMap(nullptr);
        FreeMap(m_pMap);
    }
    template <class T = CDecal>
    T* Add(TestDecalDef& kDef, float x, float y, float fSize, float fRotation = 0.0f)
    {
        // A positive fSize is the side in world units; a negative one is a scale, so -2 means
        // twice the definition's size. The cast relies on AddMapDecal handing back the object it
        // was given.
        const float afPos[3] = {x, y, 0.0f};
        return static_cast<T*>(AddMapDecal(*m_pMap, new T, &kDef.m_kDef, afPos, fRotation, fSize));
    }
    // The patches placed on their 2 x 2 grid, and a ring of radius 50 at
    // (2400, 2400), in patch (1, 1).
    CSelectionDecal* PlaceRingInPatchGrid(TestDecalDef& kDef)
    {
        for (int j = 0; j < 2; j++)
            for (int i = 0; i < 2; i++)
                m_pMap->GetPatchAt(i, j)->SetGridPosition(i, j);
        m_pMap->UpdatePatchBounds();
        const float afCentre[3] = {2400.0f, 2400.0f, 0.0f};
        return CSelectionDecal::Place(*m_pMap, &kDef.m_kDef, afCentre, 50.0f);
    }
    // Marks vertices, not cells, and leaves out x1 and y1: (0, 0, 17, 17) covers every vertex of
    // the 16 x 16 map.
    void Water(int x0, int y0, int x1, int y1)
    {
        for (int j = y0; j < y1; j++)
            for (int i = x0; i < x1; i++)
                m_pMap->GetWaterLayer()[m_pMap->VertexIndex(i, j)] = 1;
    }
    static NiGeometryData* Data(CDecal* p) { return p->m_spNode ? p->m_spNode->GetModelData() : nullptr; }
    // Reads the water mask, kept in y of the second texture set, at a map vertex. Vertices run row
    // by row through the decal's rectangle: for (4, 4, 13, 13) a row has 9, so vertex (8, 8) is at
    // 4 * 9 + 4 = 40. The decal must have a node and the vertex must lie in its rectangle; neither
    // is checked here.
    static float Mask(CDecal* p, int cx, int cy)
    {
        NiGeometryData* pData = Data(p);
        const TDecalGridRect r = p->GetGridRect();
        const int v = (cy - r.y0) * (r.x1 - r.x0) + (cx - r.x0);
        return pData->GetTextureSet(1)[v].y;
    }
    static const char* ShaderName(CDecal* p)
    {
        // A missing node or shader gives an empty text, so a comparison fails with a message
        // instead of crashing on null.
        return p->m_spNode && p->m_spNode->GetShader() ? p->m_spNode->GetShader()->GetName() : "";
    }

    HostScope m_Scope;
    CMap* m_pMap = nullptr;
};
} // namespace

TEST_F(DecalSceneTest, ADecalBuildsItsGridUnderThePatchOfItsCentre)
{
    // Each axis weighs differently in the height, so swapped indices would show: vertex (9, 8) is
    // 98 high, but (8, 9) only 89.
    for (int j = 0; j <= 16; j++)
        for (int i = 0; i <= 16; i++)
            m_pMap->SetVertexHeight(i, j, static_cast<float>(i * 10 + j));
    TestDecalDef kDef("_Decal");
    CDecal* pDecal = Add(kDef, 1600.0f, 1600.0f, 100.0f);
    ASSERT_NE(pDecal, nullptr);
    ASSERT_NE(pDecal->m_spNode, nullptr);
    // r = 101: cells 7..9 widened to 10, a 3 x 3 vertex grid.
    EXPECT_EQ(pDecal->GetGridRect(), (TDecalGridRect{7, 7, 10, 10}));
    NiGeometryData* pData = Data(pDecal);
    ASSERT_EQ(pData->GetVertexCount(), 9u);
    EXPECT_EQ(pData->GetTextureSets(), 1u);
    // Vertex (i, j) = (2, 1) is cell (9, 8): height 98 + 10.
    const Point3& kV = pData->GetVertices()[1 * 3 + 2];
    EXPECT_EQ(kV.x, 1800.0f);
    EXPECT_EQ(kV.y, 1600.0f);
    EXPECT_EQ(kV.z, 108.0f);
    // Index 5 is row 1, column 2 of the 3 x 3 grid. The coordinates are plain grid steps from the
    // rectangle's corner; the texture transform does the scaling and turning, so a turn need not
    // touch the mesh.
    EXPECT_EQ(pData->GetTextures()[5].x, 2.0f);
    EXPECT_EQ(pData->GetTextures()[5].y, 1.0f);
    // 2 x 2 squares, each a corner square that loses one of its triangles.
    EXPECT_EQ(static_cast<NiTriShapeData*>(pData)->GetTriListLength(), 12u);
    // The shader name is the model's material plus a suffix for shadows, which the host has on
    // here; water adds a further one.
    EXPECT_STREQ(ShaderName(pDecal), "_Decal_Shadow");
    // Centre cell 8 lies in patch (1, 1).
    EXPECT_EQ(pDecal->m_spNode->GetParent(), m_pMap->GetPatchAt(1, 1)->GetRoot(CTerrainPatch::ROOT_DECALS));
    // The decal's texturing is its own copy; the texture spans its side.
    auto* pTexturing = static_cast<NiTexturingProperty*>(pDecal->m_spNode->GetPropertyByType(NiProperty::TEXTURING));
    // Each decal turns its own transform, so sharing the definition's property would turn every
    // decal made from it.
    EXPECT_NE(pTexturing, kDef.m_kDef.m_spScene->GetAt(0)->GetPropertyByType(NiProperty::TEXTURING));
    TextureTransform* pTransform = pTexturing->GetBaseMap()->GetTextureTransform();
    ASSERT_NE(pTransform, nullptr);
    // One grid step is 200 units and the decal's side is 100, so a step crosses the texture twice.
    EXPECT_FLOAT_EQ(pTransform->GetScale().x, 2.0f);
    EXPECT_EQ(pTexturing->GetBaseMap()->m_eClamp, static_cast<uint32_t>(NiTexturingProperty::CLAMP_S_CLAMP_T));

    // A 90 degree turn keeps the node and only turns the texture.
    RefPtr<NiTriShape> spNode = pDecal->m_spNode;
    // The reference above keeps the first node alive after the rebuild. Its address then cannot be
    // reused by the new node, and its parent can still be read.
    NiTriShape* pNode = spNode;
    ASSERT_TRUE(pDecal->SetVar(CQSID("angle", true), FLOAT(90.0f)));
    EXPECT_EQ(pDecal->m_spNode.Get(), pNode);
    // The variable is in degrees, the transform in radians. pTransform is still valid because the
    // turn kept the node and its property.
    EXPECT_FLOAT_EQ(pTransform->GetRotate(), std::numbers::pi_v<float> / 2.0f);
    // A size past the grid builds a new node.
    ASSERT_TRUE(pDecal->SetVar(CQSID("size", true), FLOAT(1000.0f)));
    EXPECT_NE(pDecal->m_spNode.Get(), pNode);
    EXPECT_EQ(pNode->GetParent(), nullptr);
    // Half the diagonal of a side of 1000 is 707.1, which gives 4 to 12, and widening moves the
    // open end to 13.
    EXPECT_EQ(pDecal->GetGridRect(), (TDecalGridRect{4, 4, 13, 13}));
}

TEST_F(DecalSceneTest, WaterGivesTheTintAndAMaskThatUpperDecalsCover)
{
    // The water goes in before the decals, so that the build inside Add already finds it when it
    // chooses the shader and fills the mask.
    Water(0, 0, 17, 17);
    TestDecalDef kDef("_Decal");
    CDecal* pLower = Add(kDef, 1600.0f, 1600.0f, 1000.0f);
    ASSERT_NE(pLower->m_spNode, nullptr);
    EXPECT_EQ(Data(pLower)->GetTextureSets(), 2u);
    EXPECT_STREQ(ShaderName(pLower), "_Decal_Shadow_Tint");
    EXPECT_EQ(Mask(pLower, 8, 8), 1.0f);
    // An upper decal of rectangle (7, 7, 10, 10) covers only cell 8 strictly.
    CDecal* pUpper = Add(kDef, 1600.0f, 1600.0f, 100.0f);
    // The lower decal's mask was 1 here until the upper one was added, so adding a decal must also
    // refresh those beneath it. Vertex 7 lies on the edge of the upper rectangle, not inside it,
    // and keeps its 1.
    EXPECT_EQ(Mask(pLower, 8, 8), 0.0f);
    EXPECT_EQ(Mask(pLower, 7, 8), 1.0f);
    EXPECT_EQ(Mask(pUpper, 8, 8), 1.0f);
    pUpper->SetVisible(false);
    // Hiding takes the node out of the scene but keeps it, and a hidden decal stops covering the
    // one below.
    EXPECT_EQ(pUpper->m_spNode->GetParent(), nullptr);
    EXPECT_EQ(Mask(pLower, 8, 8), 1.0f);
    pUpper->SetVisible(true);
    EXPECT_NE(pUpper->m_spNode->GetParent(), nullptr);
    EXPECT_EQ(Mask(pLower, 8, 8), 0.0f);
    // Detached, the upper decal no longer covers the lower one.
    pUpper->Detach(false);
    EXPECT_EQ(Mask(pLower, 8, 8), 1.0f);

    // A selection ring over water gets neither tint nor mask.
    CSelectionDecal* pRing = Add<CSelectionDecal>(kDef, 800.0f, 800.0f, 300.0f);
    ASSERT_NE(pRing->m_spNode, nullptr);
    EXPECT_STREQ(ShaderName(pRing), "_Decal_Shadow");
    // The flag is read when geometry is built, so the ring must be detached and rebuilt before its
    // shader name can change.
    m_Scope.m_Host.m_bShadows = false;
    pRing->Detach(false);
    pRing->BuildGeometry(false);
    EXPECT_STREQ(ShaderName(pRing), "_Decal");
    // Vertex (4, 4) is the ring's centre, 800 / 200. There is water there, yet the ring's mask
    // stays 0.
    EXPECT_EQ(Mask(pRing, 4, 4), 0.0f);
}

TEST_F(DecalSceneTest, SelectionRingsColourTheirOwnMaterial)
{
    TestDecalDef kDef("_Decal_Selection");
    CSelectionDecal* pRing = Add<CSelectionDecal>(kDef, 800.0f, 800.0f, 300.0f);
    CSelectionDecal* pOther = Add<CSelectionDecal>(kDef, 2000.0f, 2000.0f, 300.0f);
    ASSERT_NE(pRing->m_spNode, nullptr);
    auto* pMaterial = static_cast<NiMaterialProperty*>(pRing->m_spNode->GetPropertyByType(NiProperty::MATERIAL));
    ASSERT_NE(pMaterial, nullptr);
    // The ring has a copy, not the definition's material. Without it SetColor would colour every
    // ring of that definition at once.
    EXPECT_NE(pMaterial, kDef.m_spMaterial.Get());
    // Blue at creation.
    EXPECT_EQ(pMaterial->GetEmittance().b, 1.0f);
    const uint32_t uRevision = pMaterial->GetRevisionID();
    pRing->SetColor(0.0f, 1.0f, 0.0f);
    // SetColor changes ambient, diffuse and emittance, and each change raises the revision by one.
    EXPECT_EQ(pMaterial->GetRevisionID(), uRevision + 3);
    EXPECT_EQ(pMaterial->GetAmbientColor().g, 1.0f);
    EXPECT_EQ(pMaterial->GetDiffuseColor().g, 1.0f);
    EXPECT_EQ(pMaterial->GetEmittance().g, 1.0f);
    EXPECT_EQ(pMaterial->GetEmittance().b, 0.0f);
    auto* pOtherMaterial = static_cast<NiMaterialProperty*>(pOther->m_spNode->GetPropertyByType(NiProperty::MATERIAL));
    // The second ring keeps its blue and the definition's material stays untouched.
    EXPECT_EQ(pOtherMaterial->GetEmittance().b, 1.0f);
    EXPECT_EQ(kDef.m_spMaterial->GetEmittance().g, 0.0f);
    // The colour survives a rebuild.
    pRing->Detach(false);
    pRing->BuildGeometry(false);
    // Fetched again because the rebuilt node may carry another material object; the old pointer
    // says nothing about the new one.
    pMaterial = static_cast<NiMaterialProperty*>(pRing->m_spNode->GetPropertyByType(NiProperty::MATERIAL));
    EXPECT_EQ(pMaterial->GetEmittance().g, 1.0f);
}

// The default data's ring model has a shader name and a texture but no
// material: the ring still gets one to colour (unlit, only its colour shows).
TEST_F(DecalSceneTest, ARingOfADefinitionWithoutMaterialColoursOneOfItsOwn)
{
    TestDecalDef kDef("_Decal_Selection", 200, false);
    CSelectionDecal* pRing = Add<CSelectionDecal>(kDef, 800.0f, 800.0f, 300.0f);
    ASSERT_NE(pRing->m_spNode, nullptr);
    // SetColor comes before any look at the material, so the ring must already have made its own
    // when it was placed.
    pRing->SetColor(0.0f, 1.0f, 0.0f);
    auto* pMaterial = static_cast<NiMaterialProperty*>(pRing->m_spNode->GetPropertyByType(NiProperty::MATERIAL));
    ASSERT_NE(pMaterial, nullptr);
    EXPECT_EQ(pMaterial->GetEmittance().g, 1.0f);
    EXPECT_EQ(pMaterial->GetEmittance().r, 0.0f);
    EXPECT_EQ(pMaterial->GetAlpha(), 1.0f);
    pRing->Detach(false);
    pRing->BuildGeometry(false);
    pMaterial = static_cast<NiMaterialProperty*>(pRing->m_spNode->GetPropertyByType(NiProperty::MATERIAL));
    ASSERT_NE(pMaterial, nullptr);
    EXPECT_EQ(pMaterial->GetEmittance().g, 1.0f);
}

TEST_F(DecalSceneTest, ARingFollowsItsObjectAndTheCamera)
{
    TestDecalDef kDef("_Decal_Selection");
    const float afCentre[3] = {800.0f, 800.0f, 0.0f};
    CSelectionDecal* pRing = CSelectionDecal::Place(*m_pMap, &kDef.m_kDef, afCentre, 100.0f);
    ASSERT_NE(pRing, nullptr);
    EXPECT_EQ(m_pMap->GetDecals().back(), pRing);
    // The radius of 100 makes a side of 200, which against the definition's size of 200 is a scale
    // of 1.
    EXPECT_FLOAT_EQ(pRing->m_fScale, 1.0f);
    EXPECT_FALSE(pRing->UsesWaterTint());
    RefPtr<NiTriShape> spNode = pRing->m_spNode;
    ASSERT_NE(spNode, nullptr);
    // A small step and a camera yaw of 90: the same grid, turned by -pi/2.
    const float afStep[3] = {820.0f, 790.0f, 0.0f};
    // Half the diagonal is 141.4. Around x = 800 that gives cells 3 to 5 and around 820 again 3 to
    // 5; y = 790 gives the same, so the grid still fits and just the texture transform has to
    // move.
    pRing->Follow(afStep, 90.0f);
    EXPECT_EQ(pRing->m_spNode, spNode);
    // The ring turns by the negative of the camera's yaw, converted to radians.
    EXPECT_FLOAT_EQ(pRing->m_fAngle, -std::numbers::pi_v<float> / 2.0f);
    auto* pTexturing = static_cast<NiTexturingProperty*>(spNode->GetPropertyByType(NiProperty::TEXTURING));
    EXPECT_FLOAT_EQ(pTexturing->GetBaseMap()->GetTextureTransform()->GetRotate(), -std::numbers::pi_v<float> / 2.0f);
    // Far away: a new grid at the target; the old node has left the scene.
    const float afFar[3] = {2400.0f, 2400.0f, 0.0f};
    pRing->Follow(afFar, 0.0f);
    EXPECT_NE(pRing->m_spNode, spNode);
    EXPECT_EQ(spNode->GetParent(), nullptr);
    // 2400 / 200 is cell 12, and with 8 cells to a patch that falls in patch 1 on both axes.
    EXPECT_EQ(pRing->m_spNode->GetParent(), m_pMap->GetPatchAt(1, 1)->GetRoot(CTerrainPatch::ROOT_DECALS));
    // (2400 - 141.4) / 200 gives 11 and (2400 + 141.4) / 200 + 1 gives 13, widened to 14.
    EXPECT_EQ(pRing->GetGridRect(), (TDecalGridRect{11, 11, 14, 14}));
    // Without a definition Place returns null and leaves the map's list alone, which the empty
    // list at the end confirms.
    EXPECT_EQ(CSelectionDecal::Place(*m_pMap, nullptr, afCentre, 100.0f), nullptr);
    CSelectionDecal::Remove(*m_pMap, pRing);
    EXPECT_TRUE(m_pMap->GetDecals().empty());
}

TEST_F(DecalSceneTest, LayersFogDarkeningAndHiddenBuilds)
{
    TestDecalDef kDef("_Decal");
    CDecal* pFirst = Add(kDef, 800.0f, 800.0f, 300.0f);
    CDecal* pSecond = Add(kDef, 900.0f, 800.0f, 300.0f);
    EXPECT_LT(pFirst->m_iOrder, pSecond->m_iOrder);
    // The layer re-enters the map's list: a new order, at its end.
    ASSERT_TRUE(pFirst->SetVar(CQSID("layer", true), int_(4)));
    EXPECT_EQ(pFirst->m_iLayer, 4);
    EXPECT_GT(pFirst->m_iOrder, pSecond->m_iOrder);
    EXPECT_EQ(m_pMap->GetDecals().back(), pFirst);
    // Still two: the decal was taken out before it was put back in, not listed twice.
    EXPECT_EQ(m_pMap->GetDecals().size(), 2u);
    ASSERT_NE(pFirst->m_spNode, nullptr);

    pFirst->SetFoWDarken(0.25f);
    auto* pExtra = DynamicCast<NiFloatExtraData>(pFirst->m_spNode->GetExtraData(CQSID("fDecalFoWDarken", true)));
    ASSERT_NE(pExtra, nullptr);
    EXPECT_EQ(pExtra->GetValue(), 0.25f);
    // pExtra is still used after this call: the second value must go into the extra data already
    // on the node rather than into a new object.
    pFirst->SetFoWDarken(0.5f);
    EXPECT_EQ(pExtra->GetValue(), 0.5f);

    // Hidden, a built decal stays off the scene and carries no texture of
    // its own until it is shown and built again.
    pSecond->SetVisible(false);
    pSecond->Detach(false);
    pSecond->BuildGeometry(false);
    ASSERT_NE(pSecond->m_spNode, nullptr);
    // The build still makes a node for a hidden decal, but does not attach it to a patch.
    EXPECT_EQ(pSecond->m_spNode->GetParent(), nullptr);
    pSecond->SetVisible(true);
    EXPECT_NE(pSecond->m_spNode->GetParent(), nullptr);
}

TEST_F(DecalSceneTest, KeptPropertiesComeBackOnTheNextBuild)
{
    TestDecalDef kDef("_Decal");
    // With this flag Detach hands the node's properties to m_spKeptProperties, and the next build
    // puts them back and clears the member. The test compares addresses, because a fresh copy with
    // equal values would not be enough.
    kDef.m_kDef.m_bKeepProperties = true;
    kDef.m_kDef.m_bMirror = true;
    CDecal* pDecal = Add(kDef, 800.0f, 800.0f, 300.0f);
    auto* pTexturing = static_cast<NiTexturingProperty*>(pDecal->m_spNode->GetPropertyByType(NiProperty::TEXTURING));
    EXPECT_EQ(pTexturing->GetBaseMap()->m_eClamp, 5u);
    pDecal->Detach(false);
    ASSERT_NE(pDecal->m_spKeptProperties, nullptr);
    pDecal->BuildGeometry(false);
    EXPECT_EQ(pDecal->m_spKeptProperties, nullptr);
    EXPECT_EQ(pDecal->m_spNode->GetPropertyByType(NiProperty::TEXTURING), pTexturing);
}

TEST_F(DecalSceneTest, GridsPastSixteenBitIndicesAndOffTheMapBuildNothing)
{
    TestDecalDef kDef("_Decal");
    // Off the map: an empty rectangle, no node.
    CDecal* pOff = Add(kDef, -9000.0f, 800.0f, 100.0f);
    EXPECT_EQ(pOff->m_spNode, nullptr);
    // With no node there is nothing to update. The two calls after this have no result to check;
    // they just have to cope with the missing node.
    EXPECT_FALSE(pOff->UpdateTexCoords());
    pOff->SetVisible(false);
    pOff->SetFoWDarken(0.5f);

    CMap* pBig = MakeGridMap(256, 256, 32);
    // The decal is not added to a map but finds its terrain through the host's current map, so the
    // host is switched to the big one.
    m_Scope.m_Host.SetCurrentMap(pBig);
    s_DecalSceneLogLines.clear();
    const TLogConsolePrint pfnOld = LogSetConsolePrint(&CaptureDecalSceneLog);
    TestLogChannel kLog("ERROR", "decal_scene.log", true);
    CDecal* pHuge = new CDecal;
    // No map holds this decal, so the test keeps its own reference until the Release below.
    pHuge->AddRef();
    const float afPos[3] = {25600.0f, 25600.0f, 0.0f};
    // 257 x 257 vertices.
    pHuge->SetPlacement(&kDef.m_kDef, afPos, 0.0f, 200000.0f);
    // The log is closed before the old hook returns, so its lines go to the capture function for
    // as long as it is open.
    kLog.Close();
    LogSetConsolePrint(pfnOld);
    EXPECT_EQ(pHuge->m_spNode, nullptr);
    EXPECT_TRUE(pHuge->GetGridRect().IsEmpty());
    EXPECT_EQ(s_DecalSceneLogLines.size(), 1u);
    // The triangle count is 16-bit too: a grid of 181 x 181 vertices has
    // 2 x 180 x 180 - 2 = 64,798 triangles and builds; one of 183 x 183
    // (33,489 vertices) has 66,246 and does not.
    struct Case
    {
        float fSize;
        bool bBuilt;
    };
    // Half diagonal r = size / 1.4142135 around x = 25600: x0 = trunc((25600 - r) / 200),
    // x1 = trunc((25600 + r) / 200 + 1) + 1; size 25300 gives 38 to 219, size 25600 gives 37 to 220.
    for (const Case& c : {Case{25300.0f, true}, Case{25600.0f, false}}) {
        s_DecalSceneLogLines.clear();
        LogSetConsolePrint(&CaptureDecalSceneLog);
        TestLogChannel kCaseLog("ERROR", "decal_scene_case.log", true);
        pHuge->SetPlacement(&kDef.m_kDef, afPos, 0.0f, c.fSize);
        kCaseLog.Close();
        LogSetConsolePrint(pfnOld);
        const TDecalGridRect r = pHuge->GetGridRect();
        EXPECT_EQ(pHuge->m_spNode != nullptr, c.bBuilt) << c.fSize << ": " << r.x0 << " " << r.x1;
        EXPECT_EQ(s_DecalSceneLogLines.size(), c.bBuilt ? 0u : 1u) << c.fSize;
        // Drops the node, so that the one built for size 25300 cannot be taken for a result of the
        // next case.
        pHuge->Detach(true);
    }
    pHuge->Release();
    // The fixture's map becomes current again before the big one is freed, and TearDown expects it
    // there.
    m_Scope.m_Host.SetCurrentMap(m_pMap);
    FreeMap(pBig);
}

TEST_F(DecalSceneTest, SavedDecalsLoadWithTheirGridCheckedAgainstTheMap)
{
    TestDecalDef kDef("_Decal");
    // The negative size asks for scale 2, and that is what gets saved; the size itself does not
    // have to be.
    CDecal* pDecal = Add(kDef, 800.0f, 800.0f, -2.0f);
    CQVarList* pSaved = new CQVarList;
    pSaved->AddRef();
    ASSERT_TRUE(pDecal->SaveVars(*pSaved));
    CQSID sidId;
    ASSERT_TRUE(pSaved->GetSID(CQSID("id", true), sidId, true));
    // What is saved is the definition's id, not the definition, so loading has to look it up
    // again.
    EXPECT_EQ(sidId, CQSID("TestDecal", true));
    FLOAT kScale;
    ASSERT_TRUE(pSaved->GetVar(CQSID("scale", true), kScale));
    EXPECT_EQ(kScale.m_fValue, 2.0f);
    int aiGrid[4] = {};
    ASSERT_TRUE(pSaved->GetLRect(CQSID("rc_grid", true), aiGrid));
    EXPECT_EQ((TDecalGridRect{aiGrid[0], aiGrid[1], aiGrid[2], aiGrid[3]}), pDecal->GetGridRect());

    // No database: the id names no definition and the load fails.
    CDecal* pLoaded = new CDecal;
    pLoaded->AddRef();
    EXPECT_FALSE(pLoaded->LoadVars(*pSaved));
    EXPECT_EQ(pLoaded->m_pDef, nullptr);
    // The unknown id makes LoadVars return false, but the scale and the grid have been taken over
    // all the same. The loop below relies on that scale of 2 as the value to keep.
    EXPECT_EQ(pLoaded->m_fScale, 2.0f);
    EXPECT_EQ(pLoaded->GetGridRect(), pDecal->GetGridRect());

    struct Case
    {
        const char* pszName;
        lrect kGrid;
    };
    const Case aCases[] = {
        {"past the map", lrect(0, 0, 2147483647, 3)},
        {"below the map", lrect(-5, 0, 2, 3)},
        {"reversed", lrect(5, 5, 2, 3)},
    };
    for (const Case& c : aCases) {
        pSaved->SetVar(CQSID("rc_grid", true), c.kGrid);
        // The two bad values are treated differently: a grid that is reversed or reaches outside
        // the map becomes empty, while a scale that is not a number is ignored and the old one
        // stays.
        pSaved->SetVar(CQSID("scale", true), FLOAT(std::nanf("")));
        pLoaded->LoadVars(*pSaved);
        EXPECT_TRUE(pLoaded->GetGridRect().IsEmpty()) << c.pszName;
        EXPECT_EQ(pLoaded->m_fScale, 2.0f) << c.pszName;
    }
    pLoaded->Release();
    pSaved->Release();
}

TEST(DecalDefaultData, TheDecalModelsAreOneSquareWithTheirMaterial)
{
    // Another test may already have started the engine, so this one shuts it down only if it was
    // the one to start it.
    const bool bStartedHere = !NiMainIsStarted();
    NiMainStartup();
    const std::string strFolder = std::string(QUANDOR_TEST_DATA) + "/../../data/terrain/decals/";
    struct Case
    {
        const char* pszFile;
        const char* pszMaterial;
        const char* pszTexture;
    };
    for (const Case& c : {Case{"selection_ring.nif", "_Decal_Selection", "data/textures/decals/selection_ring.dds"},
                          Case{"scorch.nif", "_Decal", "data/textures/decals/scorch.dds"},
                          Case{"footprint.nif", "_Decal", "data/textures/decals/footprint.dds"},
                          Case{"hit_mark.nif", "_Decal", "data/textures/decals/hit_mark.dds"}}) {
        NiSceneStream kStream;
        ASSERT_TRUE(kStream.LoadFile((strFolder + c.pszFile).c_str())) << c.pszFile << ": " << kStream.GetErrorText();
        ASSERT_GE(kStream.GetTopObjectCount(), 1u);
        auto* pRoot = DynamicCast<NiNode>(kStream.GetObjectAt(0));
        ASSERT_NE(pRoot, nullptr) << c.pszFile;
        auto* pLeaf = DynamicCast<NiTriShape>(FindFirstLeaf(pRoot));
        ASSERT_NE(pLeaf, nullptr) << c.pszFile;
        // A decal takes its shader name from this leaf, so a model without a shader would have
        // nothing to build on.
        ASSERT_NE(pLeaf->GetShader(), nullptr);
        EXPECT_STREQ(pLeaf->GetShader()->GetName(), c.pszMaterial);
        EXPECT_EQ(pLeaf->GetModelData()->GetVertexCount(), 4u);
        auto* pTexturing = static_cast<NiTexturingProperty*>(pLeaf->GetPropertyByType(NiProperty::TEXTURING));
        ASSERT_NE(pTexturing, nullptr) << c.pszFile;
        // The base map names the decal's own texture file, which the data holds.
        NiTexturingProperty::Map* pBase = pTexturing->GetBaseMap();
        ASSERT_NE(pBase, nullptr) << c.pszFile;
        auto* pSource = DynamicCast<NiSourceTexture>(pBase->GetTexture());
        ASSERT_NE(pSource, nullptr) << c.pszFile;
        ASSERT_NE(pSource->GetFileName(), nullptr) << c.pszFile;
        EXPECT_STREQ(pSource->GetFileName(), c.pszTexture);
        // The path stored in the model is relative to the repository's root, so it is tried from
        // there.
        EXPECT_TRUE(std::ifstream(std::string(QUANDOR_TEST_DATA) + "/../../" + c.pszTexture).good()) << c.pszTexture;
        // Index 6 is the character after "_Decal". For the plain material that is the terminator,
        // so it must count as lit; for "_Decal_Selection" it is an underscore, so it must count as
        // unlit.
        EXPECT_EQ(IsLitDecalMaterial(c.pszMaterial), c.pszMaterial[6] != '_');
    }
    if (bStartedHere)
        NiMainShutdown();
}

TEST(DecalDefaultData, TheSelectionRowsLieOnLayerTenAndAreNotSaved)
{
    std::ifstream kFile(std::string(QUANDOR_TEST_DATA) + "/../../data/db/terrain/decals.tsv");
    ASSERT_TRUE(kFile.good());
    std::vector<std::string> vecFound;
    for (std::string strLine; std::getline(kFile, strLine);) {
        std::vector<std::string> vecCells;
        std::stringstream kLine(strLine);
        for (std::string strCell; std::getline(kLine, strCell, '\t');)
            vecCells.push_back(strCell);
        // A row may have fewer than four cells; padding with empty strings keeps the indices below
        // in range.
        vecCells.resize(4);
        if (vecCells[0] != "GroundSelection" && vecCells[0] != "GroundSelectionOfficer" && vecCells[0] != "Scorch")
            continue;
        // The first four cells go in as they stand, with the third read as a number; an empty
        // third cell gives 0.
        TDecalDef* pDef = CreateDecalDef(vecCells[0].c_str(), vecCells[1].c_str(), std::atoi(vecCells[2].c_str()),
                                         vecCells[3].c_str());
        ASSERT_NE(pDef, nullptr) << vecCells[0];
        if (vecCells[0] == "Scorch") {
            EXPECT_STREQ(pDef->m_sFile.GetText(), "data/terrain/decals/scorch.nif");
        } else {
            EXPECT_EQ(pDef->m_iSize, 200) << vecCells[0];
            EXPECT_EQ(pDef->m_iLayer, 10) << vecCells[0];
            EXPECT_FALSE(pDef->m_bSaveable) << vecCells[0];
            EXPECT_STREQ(pDef->m_sFile.GetText(), "data/terrain/decals/selection_ring.nif");
        }
        vecFound.push_back(vecCells[0]);
        delete pDef;
    }
    // The checks in the loop run only for rows that are found, so this makes sure that all three
    // exist, once each and in this order.
    EXPECT_EQ(vecFound, (std::vector<std::string>{"GroundSelection", "GroundSelectionOfficer", "Scorch"}));
}

namespace
{
// Keeps every geometry the visibility pass offers it.
class DecalCullSorter : public NiAlphaAccumulator
{
public:
    bool RegisterObject(NiGeometry* pkGeometry) override
    {
        // Returning true tells the visibility pass that the shape is taken, so it is recorded here
        // and not drawn.
        m_vecSeen.push_back(pkGeometry);
        return true;
    }
    std::vector<NiGeometry*> m_vecSeen;
};

// 1000 units above (x, y), looking straight down; sees about 10 units round
// the point.
NiCamera* MakeDecalCullCamera(float x, float y)
{
    NiCamera* pkCamera = new NiCamera;
    ViewFrustum kFrustum;
    // The opening is 0.01 for each unit of distance, so from 1000 units up it reaches 10 units to
    // each side.
    kFrustum.m_fLeft = -0.01f;
    kFrustum.m_fRight = 0.01f;
    kFrustum.m_fTop = 0.01f;
    kFrustum.m_fBottom = -0.01f;
    kFrustum.m_fNear = 1.0f;
    kFrustum.m_fFar = 5000.0f;
    SetCameraFrustum(kFrustum, pkCamera);
    pkCamera->SetRotate(Matrix3(Point3(0.0f, 0.0f, 1.0f), Point3(0.0f, 1.0f, 0.0f), Point3(-1.0f, 0.0f, 0.0f)));
    pkCamera->SetTranslate(Point3(x, y, 1000.0f));
    // Update has to come first: it works out the camera's world position and rotation, from which
    // the frustum planes are then built.
    pkCamera->Update(0.0f);
    pkCamera->UpdateFrustumPlanes();
    return pkCamera;
}
} // namespace

TEST_F(DecalSceneTest, TheDecalLayerHandsARingInViewToTheSorterAndNoneOutOfView)
{
    // Patches of 8 cells (1600 units): the ring at 2400, 2400 lies in patch
    // (1, 1), index 3 of the 2 x 2 grid.
    TestDecalDef kDef("_Decal_Selection");
    CSelectionDecal* pRing = PlaceRingInPatchGrid(kDef);
    ASSERT_NE(pRing, nullptr);
    ASSERT_NE(pRing->m_spNode, nullptr);
    ASSERT_EQ(pRing->m_spNode->GetParent(), m_pMap->GetPatchAt(1, 1)->GetRoot(CTerrainPatch::ROOT_DECALS));

    RefPtr<TestRecordingRenderer> spRenderer = new TestRecordingRenderer;
    RefPtr<DecalCullSorter> spSorter = new DecalCullSorter;
    spRenderer->SetSorter(spSorter);
    // The second view is off centre by 10 and 5 units, still well inside the ring's side of 100.
    // The third looks at patch (0, 0), where there is no ring.
    const struct
    {
        float m_fX;
        float m_fY;
        bool m_bSeen;
    } akCases[] = {{2400.0f, 2400.0f, true}, {2410.0f, 2395.0f, true}, {400.0f, 400.0f, false}};
    for (const auto& c : akCases) {
        // Cleared for each view, or a ring seen by an earlier camera would count for the last one.
        spSorter->m_vecSeen.clear();
        NiCameraPtr spCamera = MakeDecalCullCamera(c.m_fX, c.m_fY);
        spCamera->SetRenderer(spRenderer);
        // As a frame collects: the objects' layer lists the patches in view
        // before the decals' layer.
        m_pMap->GetVisiblePatches(spCamera);
        ASSERT_TRUE(spSorter->StartAccumulating(spCamera));
        // The traversal offers shapes to the renderer's sorter, so it has to run between
        // StartAccumulating and FinishAccumulating.
        spCamera->ProcessVisible(m_pMap->GetSceneRoot(BaseMap::ROOT_DECAL));
        spSorter->FinishAccumulating();
        const bool bSeen = std::find(spSorter->m_vecSeen.begin(), spSorter->m_vecSeen.end(), pRing->m_spNode.Get()) !=
                           spSorter->m_vecSeen.end();
        EXPECT_EQ(bSeen, c.m_bSeen) << c.m_fX << ", " << c.m_fY;
    }
    // Drops the list left by the last camera before TearDown frees the map and its patches.
    m_pMap->SetVisiblePatches(nullptr);
    spRenderer->SetSorter(nullptr);
}

// The main view's sorter draws the terrain under a ring before the ring,
// which writes no depth: drawn the other way round the terrain covers it.
TEST_F(DecalSceneTest, TheMainViewsSorterDrawsARingAfterTheTerrainUnderIt)
{
    TestDecalDef kDef("_Decal_Selection");
    CSelectionDecal* pRing = PlaceRingInPatchGrid(kDef);
    ASSERT_NE(pRing, nullptr);
    ASSERT_NE(pRing->m_spNode, nullptr);
    // A terrain splat shape (class 14) over the ring's cells.
    Point3* pkVertex = NewSceneArray<Point3>(3);
    uint16_t* pusList = NewSceneArray<uint16_t>(3);
    // At y = 2400 this triangle spans x from 2200 to 2600, so it lies under the ring's centre,
    // where the camera looks.
    pkVertex[0] = Point3(2000.0f, 2000.0f, 0.0f);
    pkVertex[1] = Point3(2800.0f, 2000.0f, 0.0f);
    pkVertex[2] = Point3(2400.0f, 2800.0f, 0.0f);
    for (int i = 0; i < 3; i++)
        pusList[i] = static_cast<uint16_t>(i);
    RefPtr<NiTriShape> spTerrain = new NiTriShape(3, pkVertex, nullptr, nullptr, nullptr, 0, 0, 1, pusList);
    spTerrain->SetRenderClass(14);
    // The shape hangs under no node, so it must be updated by hand to get its world position and
    // bound.
    spTerrain->Update(0.0f);

    RefPtr<TestRecordingRenderer> spRenderer = new TestRecordingRenderer;
    // The sorter under test is the real one here; the recording renderer notes the order in which
    // shapes reach it.
    RefPtr<CBatchAccumulator> spSorter = new CBatchAccumulator;
    spRenderer->SetSorter(spSorter);
    NiCameraPtr spCamera = MakeDecalCullCamera(2400.0f, 2400.0f);
    spCamera->SetRenderer(spRenderer);
    m_pMap->GetVisiblePatches(spCamera);
    ASSERT_TRUE(spSorter->StartAccumulating(spCamera));
    // A frame collects the terrain's layer before the decals'; what the
    // sorter refuses is drawn at once.
    if (!spSorter->RegisterObject(spTerrain))
        spTerrain->Render(spRenderer);
    spCamera->ProcessVisible(m_pMap->GetSceneRoot(BaseMap::ROOT_DECAL));
    // Shapes the sorter has held back are drawn by this call, so the recorded order is complete
    // only after it.
    spSorter->FinishAccumulating();
    const auto& vecDrawn = spRenderer->m_kObjects;
    const auto itTerrain = std::find(vecDrawn.begin(), vecDrawn.end(), spTerrain.Get());
    const auto itRing = std::find(vecDrawn.begin(), vecDrawn.end(), pRing->m_spNode.Get());
    // Both must be found before their places are compared: a ring that was not drawn would sit at
    // the end position, after the terrain, and the comparison would pass.
    ASSERT_NE(itTerrain, vecDrawn.end());
    ASSERT_NE(itRing, vecDrawn.end());
    EXPECT_LT(itTerrain - vecDrawn.begin(), itRing - vecDrawn.begin());
    m_pMap->SetVisiblePatches(nullptr);
    spRenderer->SetSorter(nullptr);
}
