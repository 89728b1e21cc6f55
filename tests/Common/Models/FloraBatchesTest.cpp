// Static flora batches: the trunk and leaves of a tree as two batches with
// one height range, the objects that stay, the shader names, the bush
// colours, strips as lists, the region walk and the object a new batch
// refuses.
#include "Src/Common/Models/FloraBatches.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Src/Common/Map/CMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/Map/IMapNavMesh.h"
#include "Src/Common/Map/ITickedObject.h"
#include "Src/Common/Navigation/CNavMesh.h"
#include "Src/Common/Terrain/CTerrainPatch.h"
#include "Src/Common/World/MapObject.h"
#include "engine/scene/NiLODNode.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/NiTriShapeData.h"
#include "engine/scene/NiTriStrips.h"
#include "engine/scene/NiTriStripsData.h"
#include "library/scenegraph/SceneArray.h"
#include "tests/Common/World/GameObjectTestFixture.h"
#include "tests/DeterminismRecord.h"

namespace
{
// A quad standing in the x-z plane from z0 to z1, as one strip (0, 1, 2, 3).
NiTriStrips* FloraQuadStrips(const char* pszName, float z0, float z1)
{
    // Vertices 0 and 1 are the bottom edge, 2 and 3 the top edge, which is why the tests read
    // colour 0 for the lowest height and colour 3 for the highest. The model carries positions
    // only, so the colours they find were written by the batch.
    Point3* pVertices = NewSceneArray<Point3>(4);
    pVertices[0] = Point3(-10.0f, 0.0f, z0);
    pVertices[1] = Point3(10.0f, 0.0f, z0);
    pVertices[2] = Point3(-10.0f, 0.0f, z1);
    pVertices[3] = Point3(10.0f, 0.0f, z1);
    uint16_t* pusLengths = NewSceneArray<uint16_t>(1);
    pusLengths[0] = 4;
    uint16_t* pusList = NewSceneArray<uint16_t>(4);
    for (uint16_t i = 0; i < 4; i++)
        pusList[i] = i;
    auto* pData = new NiTriStripsData(4, pVertices, nullptr, nullptr, nullptr, 0, 0, 2, 1, pusLengths, pusList);
    auto* pStrips = new NiTriStrips(pData);
    pStrips->SetName(pszName);
    return pStrips;
}

// A null child gives an empty node, for a root that gets several children afterwards.
NiNode* FloraNode(const char* pszName, NiAVObject* pChild)
{
    auto* pNode = new NiNode;
    pNode->SetName(pszName);
    if (pChild)
        pNode->AttachChild(pChild);
    return pNode;
}

// The reference taken here releases the whole model on return, so a caller must not use pRoot
// afterwards. A failed save ends only this helper; the caller goes on.
void SaveFloraModel(const std::string& strPath, NiNode* pRoot)
{
    RefPtr<NiNode> spRoot = pRoot;
    NiSceneStream stream;
    stream.InsertTopObject(spRoot);
    ASSERT_TRUE(stream.SaveFile(strPath.c_str())) << strPath;
}

class FloraBatchesTest : public GameObjectFixture
{
protected:
    // Writes the models and definitions the tests plant by name. The class in each definition
    // picks the kind of batch: CTree for trunk and leaves, CGrass for grass, CBush for bushes.
    void AddDataFiles(const std::string& strData) override
    {
        const std::string strModels = strData + "/models/test/";
        // The tree test finds both parts, so the node names Trunk and LEAVES are matched without
        // regard to case. The trunk covers 0 to 100 and the crown 100 to 300, which gives the
        // height fractions checked later.
        NiNode* pTree = FloraNode("Scene Root", nullptr);
        pTree->AttachChild(FloraNode("Trunk", FloraQuadStrips("bark", 0.0f, 100.0f)));
        pTree->AttachChild(FloraNode("LEAVES", FloraQuadStrips("crown", 100.0f, 300.0f)));
        SaveFloraModel(strModels + "flora_tree.nif", pTree);
        // A CTree whose model has neither a trunk nor a leaves node, so no tree batch can take it.
        SaveFloraModel(strModels + "flora_pole.nif", FloraNode("Scene Root", FloraQuadStrips("pole", 0.0f, 200.0f)));
        SaveFloraModel(strModels + "flora_tuft.nif", FloraNode("Scene Root", FloraQuadStrips("blades", 0.0f, 10.0f)));
        SaveFloraModel(strModels + "flora_shrub.nif", FloraNode("Scene Root", FloraQuadStrips("twigs", 0.0f, 40.0f)));
        // A shape, not strips: no level a batch can take.
        NiTriShape* pShape = MakeFloraShape();
        SaveFloraModel(strModels + "flora_shape.nif", FloraNode("Scene Root", pShape));
        // The default data's flora tables and models.
        const std::string strShipped = std::string(QUANDOR_TEST_DATA) + "/../../data/";
        for (const char* pszFolder : {"db/terrain/flora", "terrain/flora"})
        {
            // The recursive copy makes the last folder of its target but not the folders above it,
            // so those are made first.
            std::filesystem::create_directories(std::filesystem::path(strData + "/" + pszFolder).parent_path());
            std::filesystem::copy(strShipped + pszFolder, strData + "/" + pszFolder,
                                  std::filesystem::copy_options::recursive);
        }
        // FloraShapeTuft is grass like FloraTuft and differs only in its model, which makes it the
        // one that a grass batch turns down. The unnamed stream is closed at the end of the
        // statement.
        std::ofstream(strData + "/db/test/flora.dt")
            << "CTree FloraTree {\n\tmodel = \"data/models/test/flora_tree.nif\"\n}\n"
               "CTree FloraPole {\n\tmodel = \"data/models/test/flora_pole.nif\"\n}\n"
               "CGrass FloraTuft {\n\tmodel = \"data/models/test/flora_tuft.nif\"\n}\n"
               "CGrass FloraShapeTuft {\n\tmodel = \"data/models/test/flora_shape.nif\"\n}\n"
               "CBush FloraShrub {\n\tmodel = \"data/models/test/flora_shrub.nif\"\n}\n";
    }
    void TearDown() override
    {
        // The objects that batching left over are destroyed here, while the map still exists; the
        // base class comes last.
        for (CMapObject* pObject : m_vecLeft)
            DestroyMapObject(pObject);
        // The switch is global, so a test that ends with batching off would otherwise change the
        // tests after it.
        SetFloraBatchingEnabled(true);
        GameObjectFixture::TearDown();
    }
    static NiTriShape* MakeFloraShape()
    {
        Point3* pVertices = NewSceneArray<Point3>(3);
        pVertices[0] = Point3(0.0f, 0.0f, 0.0f);
        pVertices[1] = Point3(10.0f, 0.0f, 0.0f);
        pVertices[2] = Point3(0.0f, 0.0f, 10.0f);
        uint16_t* pusList = NewSceneArray<uint16_t>(3);
        pusList[0] = 0, pusList[1] = 1, pusList[2] = 2;
        return new NiTriShape(new NiTriShapeData(3, pVertices, nullptr, nullptr, nullptr, 0, 0, 1, pusList));
    }
    // Made at (x, y) with the definition's class; the list hands it to the
    // batchers, which may delete it.
    CMapObject* Plant(const char* pszId, float x, float y)
    {
        // A failure is reported with EXPECT because ASSERT cannot be used in a function that
        // returns a value. The null is returned but not listed, so the batchers see real objects
        // only.
        CMapObject* p = CMapObject::Create(CQSID(pszId, true), Vec3{MapX(x), MapX(y), MapX(0)}, 0, nullptr, "",
                                           nullptr, 0);
        EXPECT_NE(p, nullptr) << pszId;
        if (p)
            m_vecList.push_back(p);
        return p;
    }
    // Runs the batchers over patch contents gathered by Plant. Merged objects leave m_vecList and
    // may be deleted, so a test may compare its pointers to them afterwards but not follow them.
    // What stays in the list is copied for TearDown to destroy.
    void Batch()
    {
        // A region as large as a patch lets objects anywhere in one patch share a batch, while an
        // object in a distant patch falls outside.
        m_kBatchers.m_kFlora.m_fRegionSize = m_kBatchers.m_kFog.m_fRegionSize = m_kBatchers.m_kTrees.m_fRegionSize =
            m_pMap->GetPatchWorldSize();
        m_kBatchers.BatchPatch(*m_pMap, m_vecList);
        m_vecLeft = m_vecList;
    }
    NiNode* PatchRoot(CTerrainPatch::ERoot eRoot, int px = 0, int py = 0) const
    {
        return m_pMap->GetPatchAt(px, py)->GetRoot(eRoot);
    }
    // The batch shapes under a patch root, in child order.
    static std::vector<NiTriShape*> Shapes(NiNode* pRoot)
    {
        // Finds batches with one level, where the shape is the first child of a plain node. A
        // batch with several levels hangs under an LOD node whose first child is a node, so the
        // cast fails and it is skipped. A null root gives an empty list.
        std::vector<NiTriShape*> vec;
        for (uint32_t i = 0; pRoot && i < pRoot->GetArrayCount(); i++)
            if (auto* pNode = ::DynamicCast<NiNode>(pRoot->GetAt(i)))
                if (pNode->GetArrayCount())
                    if (auto* pShape = ::DynamicCast<NiTriShape>(pNode->GetAt(0)))
                        vec.push_back(pShape);
        return vec;
    }
    // Compares addresses and never follows pObject, so it can also be asked about an object that
    // the batch has already deleted.
    bool OnPatch(CMapObject* pObject, int px = 0, int py = 0) const
    {
        for (CMapObject* p : m_pMap->GetPatchAt(px, py)->GetObjects())
            if (p == pObject)
                return true;
        return false;
    }

    TFloraBatchers m_kBatchers;
    // Input and output of the batchers: filled by Plant, and reduced by Batch to the objects that
    // were not merged.
    std::vector<CMapObject*> m_vecList;
    // The survivors of the last Batch call, which TearDown destroys. It stays empty in tests that
    // batch through the map instead.
    std::vector<CMapObject*> m_vecLeft;
};
}  // namespace

TEST(FloraStripToList, StripsBecomeListsWithOddTrianglesTurnedAndDegenerateOnesLeftOut)
{
    const struct
    {
        const char* pszWhat;
        // Each index from the third on closes a triangle with the two before it. In the joined
        // case 0, 1, 2, 2, 3, 4 the second and third triangles repeat index 2 and drop out; the
        // fourth, 2, 3, 4, is an odd one and comes out turned as 3, 2, 4.
        std::vector<uint16_t> strip;
        int iOffset;
        std::vector<uint16_t> list;
    } aCases[] = {
        {"four indices", {0, 1, 2, 3}, 0, {0, 1, 2, 2, 1, 3}},
        {"five indices, offset 10", {0, 1, 2, 3, 4}, 10, {10, 11, 12, 12, 11, 13, 12, 13, 14}},
        {"a repeated index joins two strips", {0, 1, 2, 2, 3, 4}, 0, {0, 1, 2, 3, 2, 4}},
        {"too short", {0, 1}, 0, {}},
    };
    for (const auto& c : aCases)
    {
        // The buffer is larger than the longest possible list and filled with 0xFFFF, so a
        // returned count that is higher than the number of indices written shows up as wrong
        // values.
        std::vector<uint16_t> out(3 * c.strip.size() + 3, 0xFFFF);
        const int n = FloraStripToList(c.strip.data(), static_cast<int>(c.strip.size()), c.iOffset, out.data());
        out.resize(static_cast<size_t>(n));
        EXPECT_EQ(out, c.list) << c.pszWhat;
    }
}

TEST(FloraShaderName, EmptyMaterialsTakeTheKindsDefaultEmittanceAndShadowsOnce)
{
    const struct
    {
        // The default depends on the kind: an empty material becomes an emittance shader for
        // grass, detail and ground fog, but stays empty for a bush. A given material is kept, and
        // the shadow ending is added only when it is not there yet, in whatever case it is
        // written.
        int iKind;
        const char* pszMaterial;
        bool bShadows;
        const char* pszName;
    } aCases[] = {
        {FLORA_GRASS, "", false, "_Detail_Emittance"},
        {FLORA_GRASS, "", true, "_Detail_Emittance_Shadows"},
        {FLORA_DETAIL, "", false, "_Detail_AlphaTest_Emittance"},
        {FLORA_GROUND_FOG, "", false, "_Detail_Emittance"},
        {FLORA_LEAVES, "_Flora_Leaves", true, "_Flora_Leaves_Shadows"},
        {FLORA_TRUNK, "_Flora_Trunk_SHADOWS", true, "_Flora_Trunk_SHADOWS"},
        {FLORA_BUSH, "", false, ""},
    };
    for (const auto& c : aCases)
        EXPECT_STREQ(FloraShaderName(c.iKind, c.pszMaterial, c.bShadows).GetText(), c.pszName)
            << c.iKind << " " << c.pszMaterial << (c.bShadows ? " with shadows" : "");
}

TEST_F(FloraBatchesTest, ATreeGivesATrunkAndALeavesBatchOverTheWholeTreesHeight)
{
    CMapObject* pTree = Plant("FloraTree", 400.0f, 400.0f);
    ASSERT_NE(pTree, nullptr);
    ASSERT_TRUE(OnPatch(pTree));
    Batch();
    // Both parts were taken, so the tree itself is gone from the list and from its patch.
    EXPECT_TRUE(m_vecList.empty());
    EXPECT_FALSE(OnPatch(pTree));
    // Leaves are batched first, then the trunk.
    const std::vector<NiTriShape*> vecShapes = Shapes(PatchRoot(CTerrainPatch::ROOT_TREES));
    ASSERT_EQ(vecShapes.size(), 2u);
    // The render class tells the two batches apart: 7 for leaves, 9 for the trunk.
    EXPECT_EQ(vecShapes[0]->GetRenderClass(), 7);
    EXPECT_EQ(vecShapes[1]->GetRenderClass(), 9);
    // The tree stands on the ground at 50: 50 to 350 is its range, so the
    // trunk's top (150) is h = 1/3 and the crown's top h = 1.
    const struct
    {
        NiTriShape* pShape;
        // Heights as fractions of the whole tree, not of the single part. Red holds their square,
        // so the trunk's top and the crown's bottom both come to 1/9, and the two batches meet
        // without a step.
        float fBottom, fTop;
    } aLevels[] = {{vecShapes[0], 1.0f / 3.0f, 1.0f}, {vecShapes[1], 0.0f, 1.0f / 3.0f}};
    for (const auto& k : aLevels)
    {
        NiGeometryData* pData = k.pShape->GetModelData();
        ASSERT_EQ(pData->GetVertexCount(), 4);
        EXPECT_EQ(static_cast<NiTriShapeData*>(pData)->GetTriangleCount(), 2);
        EXPECT_NEAR(pData->GetColors()[0].r, k.fBottom * k.fBottom, 1e-5);
        EXPECT_NEAR(pData->GetColors()[3].r, k.fTop * k.fTop, 1e-5);
        // The quad's left edge is at -10 in the model, so a tree planted at 400 must have it at
        // 390: batch vertices hold places on the map.
        EXPECT_NEAR(pData->GetVertices()[0].x, 390.0f, 1e-3);
    }
}

// Merging the pole would lose it from view, as neither tree batch has a part for it. It must
// therefore keep its place in the list and on the patch.
TEST_F(FloraBatchesTest, ATreeWithoutTrunkOrLeavesStaysAnObject)
{
    CMapObject* pPole = Plant("FloraPole", 400.0f, 400.0f);
    ASSERT_NE(pPole, nullptr);
    Batch();
    ASSERT_EQ(m_vecList.size(), 1u);
    EXPECT_EQ(m_vecList[0], pPole);
    EXPECT_TRUE(OnPatch(pPole));
    EXPECT_TRUE(Shapes(PatchRoot(CTerrainPatch::ROOT_TREES)).empty());
}

TEST_F(FloraBatchesTest, GrassWithAnEmptyMaterialGetsTheDetailEmittanceShaderAndShadowsWhenOn)
{
    for (const bool bShadows : {false, true})
    {
        m_Host.m_Host.m_bShadows = bShadows;
        // The log is cleared in each round, so the count below sees only the shader set up by this
        // round's batch.
        m_Services.m_Lines.clear();
        Plant("FloraTuft", 300.0f, 300.0f);
        Plant("FloraTuft", 500.0f, 300.0f);
        Batch();
        EXPECT_TRUE(m_vecList.empty());
        const std::string strWanted =
            std::string("shader  ") + (bShadows ? "_Detail_Emittance_Shadows" : "_Detail_Emittance") + " 0";
        // One shader line for two tufts: the shader is set per batch, not per object.
        EXPECT_EQ(m_Services.Count("shader "), 1) << bShadows;
        EXPECT_TRUE(m_Services.Has(strWanted)) << strWanted;
    }
    const std::vector<NiTriShape*> vecShapes = Shapes(PatchRoot(CTerrainPatch::ROOT_DETAILS));
    // One batch from each round: the second round starts a new batch instead of adding to the
    // finished one.
    ASSERT_EQ(vecShapes.size(), 2u);
    EXPECT_EQ(vecShapes[0]->GetRenderClass(), 17);
    // One geometry for both tufts; grass keeps h in alpha.
    NiGeometryData* pData = vecShapes[0]->GetModelData();
    // Two tufts of four vertices each. Index 2 is on the first tuft's top edge with h = 1, index 4
    // is the first vertex of the second tuft, on its bottom edge with h = 0.
    ASSERT_EQ(pData->GetVertexCount(), 8);
    EXPECT_FLOAT_EQ(pData->GetColors()[2].a, 1.0f);
    EXPECT_FLOAT_EQ(pData->GetColors()[4].a, 0.0f);
}

TEST_F(FloraBatchesTest, BushColoursHoldHSquaredAndAPhaseOfTheirOwn)
{
    Plant("FloraShrub", 300.0f, 300.0f);
    Plant("FloraShrub", 600.0f, 300.0f);
    Plant("FloraShrub", 900.0f, 300.0f);
    Batch();
    EXPECT_TRUE(m_vecList.empty());
    const std::vector<NiTriShape*> vecShapes = Shapes(PatchRoot(CTerrainPatch::ROOT_TREES));
    ASSERT_EQ(vecShapes.size(), 1u);
    EXPECT_EQ(vecShapes[0]->GetRenderClass(), 8);
    NiGeometryData* pData = vecShapes[0]->GetModelData();
    // Three shrubs of four vertices each, so shrub o owns vertices 4 x o to 4 x o + 3, the first
    // at its foot and the last at its top.
    ASSERT_EQ(pData->GetVertexCount(), 12);
    const ColorA* pColors = pData->GetColors();
    for (int o = 0; o < 3; o++)
    {
        EXPECT_FLOAT_EQ(pColors[4 * o].r, 0.0f);
        EXPECT_FLOAT_EQ(pColors[4 * o + 3].r, 1.0f);
        // One phase per object, in [0, 1].
        EXPECT_EQ(pColors[4 * o].g, pColors[4 * o + 3].g);
        EXPECT_GE(pColors[4 * o].g, 0.0f);
        EXPECT_LE(pColors[4 * o].g, 1.0f);
    }
    // Neighbours must differ, or the shrubs of a batch would all carry the same phase.
    EXPECT_NE(pColors[0].g, pColors[4].g);
    EXPECT_NE(pColors[4].g, pColors[8].g);
}

// The first tuft sets the region. The second lies outside it and ends the walk, so the third stays
// an object too, although at 400 it would have fitted. The order of the list therefore decides
// what gets merged.
TEST_F(FloraBatchesTest, AnObjectOutsideTheFirstObjectsRegionEndsTheKindsWalk)
{
    CMapObject* pFirst = Plant("FloraTuft", 300.0f, 300.0f);
    CMapObject* pFar = Plant("FloraTuft", 5000.0f, 300.0f);
    CMapObject* pLater = Plant("FloraTuft", 400.0f, 300.0f);
    Batch();
    EXPECT_EQ(m_vecList, (std::vector<CMapObject*>{pFar, pLater}));
    EXPECT_FALSE(OnPatch(pFirst));
    EXPECT_TRUE(OnPatch(pLater));
    EXPECT_EQ(Shapes(PatchRoot(CTerrainPatch::ROOT_DETAILS)).size(), 1u);
    // The far tuft was in the list given to patch (0, 0), and its own patch must not have received
    // a batch for it.
    EXPECT_EQ(Shapes(PatchRoot(CTerrainPatch::ROOT_DETAILS, 3, 0)).size(), 0u);
}

// A refused object does not end the walk, unlike one outside the region: the shape comes first and
// is turned down, and the tuft after it still gets its batch.
TEST_F(FloraBatchesTest, AnObjectThatANewBatchRefusesStaysOnTheMap)
{
    CMapObject* pShaped = Plant("FloraShapeTuft", 300.0f, 300.0f);
    CMapObject* pTuft = Plant("FloraTuft", 400.0f, 300.0f);
    ASSERT_TRUE(pShaped && pTuft);
    Batch();
    EXPECT_EQ(m_vecList, (std::vector<CMapObject*>{pShaped}));
    EXPECT_TRUE(OnPatch(pShaped));
    EXPECT_FALSE(OnPatch(pTuft));
    EXPECT_EQ(Shapes(PatchRoot(CTerrainPatch::ROOT_DETAILS)).size(), 1u);
}

TEST_F(FloraBatchesTest, TheShippedFloraGoesThroughTheBatchPath)
{
    for (const char* pszId : {"Palm", "Shrub", "Tuft", "Haze"})
        Plant(pszId, 600.0f, 600.0f);
    ASSERT_EQ(m_vecList.size(), 4u);
    Batch();
    EXPECT_TRUE(m_vecList.empty());
    // The palm's leaves and trunk with two levels each, then the shrub; the
    // counts are those of the tool's strips (four and two crossed fronds, a
    // tube of six and of three sides, two crossed quads).
    NiNode* pTrees = PatchRoot(CTerrainPatch::ROOT_TREES);
    // One child per batch, in the order leaves, trunk, bush, whatever number of levels each one
    // has.
    ASSERT_EQ(pTrees->GetArrayCount(), 3u);
    // The counts follow from the shapes: a crossed quad has 4 vertices and 2 triangles, so four
    // fronds give 16 and 8. A tube repeats its first side's vertices to close, so six sides give 7
    // x 2 = 14 vertices and 6 x 2 = 12 triangles, three sides 8 and 6.
    const struct
    {
        const char* pszWhat;
        int iGroup;
        std::vector<std::pair<int, int>> vecLevels;  // vertices, triangles
    } aBatches[] = {{"leaves", 7, {{16, 8}, {8, 4}}}, {"trunk", 9, {{14, 12}, {8, 6}}}, {"shrub", 8, {{8, 4}}}};
    for (uint32_t b = 0; b < 3; b++)
    {
        const auto& c = aBatches[b];
        // A batch with several levels is an LOD node with one node per level, a batch with one
        // level is a plain node. Both are brought into the same list, so the checks below need not
        // tell them apart.
        std::vector<NiNode*> vecLevels;
        if (auto* pLOD = ::DynamicCast<NiLODNode>(pTrees->GetAt(b)))
        {
            for (uint32_t i = 0; i < pLOD->GetArrayCount(); i++)
                vecLevels.push_back(::DynamicCast<NiNode>(pLOD->GetAt(i)));
            EXPECT_NE(pLOD->GetLODData(), nullptr) << c.pszWhat;
        }
        else
            vecLevels.push_back(::DynamicCast<NiNode>(pTrees->GetAt(b)));
        ASSERT_EQ(vecLevels.size(), c.vecLevels.size()) << c.pszWhat;
        for (size_t i = 0; i < vecLevels.size(); i++)
        {
            ASSERT_TRUE(vecLevels[i] && vecLevels[i]->GetArrayCount()) << c.pszWhat;
            auto* pShape = ::DynamicCast<NiTriShape>(vecLevels[i]->GetAt(0));
            ASSERT_NE(pShape, nullptr) << c.pszWhat;
            EXPECT_EQ(pShape->GetRenderClass(), c.iGroup) << c.pszWhat;
            auto* pData = static_cast<NiTriShapeData*>(pShape->GetModelData());
            EXPECT_EQ(pData->GetVertexCount(), c.vecLevels[i].first) << c.pszWhat << " level " << i;
            EXPECT_EQ(pData->GetTriangleCount(), c.vecLevels[i].second) << c.pszWhat << " level " << i;
        }
    }
    // The trunk's top (300 up) in the palm's whole height of 380: red is h².
    auto* pTrunk = ::DynamicCast<NiNode>(::DynamicCast<NiLODNode>(pTrees->GetAt(1))->GetAt(0));
    NiGeometryData* pTrunkData = ::DynamicCast<NiTriShape>(pTrunk->GetAt(0))->GetModelData();
    // Vertex 1 of the tube is at its top and vertex 0 at its foot. The palm's leaves reach higher
    // than the trunk, so the trunk's top stays below 1: (300 / 380) squared is about 0.623.
    EXPECT_NEAR(pTrunkData->GetColors()[1].r, (300.0f / 380.0f) * (300.0f / 380.0f), 1e-5);
    EXPECT_NEAR(pTrunkData->GetColors()[0].r, 0.0f, 1e-6);
    // The tuft as grass (three crossed quads), the haze as ground fog.
    const std::vector<NiTriShape*> vecTuft = Shapes(PatchRoot(CTerrainPatch::ROOT_DETAILS));
    // Tuft and haze have one level each, so Shapes finds them, which it would not do for the palm.
    ASSERT_EQ(vecTuft.size(), 1u);
    EXPECT_EQ(vecTuft[0]->GetRenderClass(), 17);
    EXPECT_EQ(vecTuft[0]->GetModelData()->GetVertexCount(), 12);
    const std::vector<NiTriShape*> vecHaze = Shapes(PatchRoot(CTerrainPatch::ROOT_GROUND_FOG));
    ASSERT_EQ(vecHaze.size(), 1u);
    EXPECT_EQ(vecHaze[0]->GetRenderClass(), 22);
    EXPECT_EQ(vecHaze[0]->GetModelData()->GetVertexCount(), 4);
}

TEST_F(FloraBatchesTest, TheMapBatchesEveryPatchUnlessBatchingIsOff)
{
    // The two tufts stand in different patches, which shows that BatchFlora goes beyond the first
    // patch.
    CMapObject* pNear = Plant("FloraTuft", 300.0f, 300.0f);
    CMapObject* pFar = Plant("FloraTuft", 5000.0f, 300.0f);
    ASSERT_TRUE(pNear && pFar);
    SetFloraBatchingEnabled(false);
    m_pMap->BatchFlora();
    // With batching off the call does nothing that a later one would have to undo: no batchers are
    // made, and the same objects are merged once the switch is on.
    EXPECT_EQ(m_pMap->GetFloraBatchers(), nullptr);
    EXPECT_TRUE(OnPatch(pNear));
    SetFloraBatchingEnabled(true);
    m_pMap->BatchFlora();
    ASSERT_NE(m_pMap->GetFloraBatchers(), nullptr);
    EXPECT_FALSE(OnPatch(pNear));
    EXPECT_FALSE(OnPatch(pFar, 3, 0));
    EXPECT_EQ(Shapes(PatchRoot(CTerrainPatch::ROOT_DETAILS, 0, 0)).size(), 1u);
    EXPECT_EQ(Shapes(PatchRoot(CTerrainPatch::ROOT_DETAILS, 3, 0)).size(), 1u);
    // Both tufts were merged by the map and not through Batch, so the list still holds their old
    // pointers; these are dropped.
    m_vecList.clear();
}

namespace
{
// The logic a flora map leaves after its start: the navigation mesh and the
// game objects the checksum reads (handle and position).
struct TFloraLogic
{
    // Live counts of the navigation mesh. They stay 0 when the map has no mesh.
    uint32_t m_uPolys = 0, m_uVertices = 0, m_uEdges = 0;
    // A running FNV hash over handles and positions, started from the usual 64-bit offset basis.
    // Order counts, so the same objects visited in another order give another value.
    uint64_t m_uObjects = 0xCBF29CE484222325ull;
    int m_nObjects = 0;
    bool operator==(const TFloraLogic&) const = default;
};
}  // namespace

TEST_F(FloraBatchesTest, BatchingOnAndOffLeavesTheSameMeshAndCheckedObjects)
{
    // One complete run: plant, build the mesh, batch or not, read the logic, clear away. It leaves
    // the patches without objects, so the next run on the same map starts alike.
    auto Run = [this](bool bBatching) {
        // Every kind, in two patches, drawn from a fixed sequence.
        DeterminismDraw kDraw(151);
        for (int i = 0; i < 24; i++)
        {
            static const char* const s_apszIds[4] = {"FloraTree", "FloraTuft", "FloraShrub", "FloraPole"};
            // Kind, x and y are drawn in this fixed order from a generator made anew in each run,
            // so all runs plant the same flora. x lies in 200 to 2999 and y in 200 to 1399.
            const int iKind = kDraw.Next() % 4;
            const float x = 200.0f + static_cast<float>(kDraw.Next() % 2800);
            const float y = 200.0f + static_cast<float>(kDraw.Next() % 1200);
            Plant(s_apszIds[iKind], x, y);
        }
        // Checked objects made before and after the batching (a handle that
        // a merged object freed must not go to a later object).
        auto Runner = [this](float x) {
            if (auto* p = CGameObject::DynamicCast(Plant("runner", x, 700.0f)))
                p->RegisterInMap();
        };
        Runner(700.0f);
        SetFloraBatchingEnabled(bBatching);
        // The mesh is built while the flora still consists of objects; the batching that follows
        // must leave it as it is.
        m_pMap->BuildNavMesh(true);
        m_pMap->BatchFlora();
        Runner(900.0f);
        Runner(2000.0f);
        TFloraLogic k;
        // The counts are read after the batching and after the last runners, so a change made by
        // either would show.
        if (IMapNavMesh* pNav = m_pMap->GetNavMesh())
            if (CNavMesh* pMesh = pNav->GetMesh())
            {
                k.m_uPolys = pMesh->m_uPolyLive;
                k.m_uVertices = pMesh->m_uVertexLive;
                k.m_uEdges = pMesh->m_uEdgeLive;
            }
        // Handles count on through the runs: each run's count from its
        // first checked object.
        uint32_t uFirstHandle = 0;
        for (CQObject* pObject : m_pMap->GetTickedObjects())
        {
            ITickedObject* pTicked = CGameObject::DynamicCast(pObject);
            // Objects that are not game objects, and auxiliary ones, do not belong to the checked
            // state and are left out.
            if (!pTicked || !pTicked->IsGameObject() || (pTicked->GetStateBits() & ITickedObject::STATE_AUXILIARY))
                continue;
            const Vec3 kPos = pTicked->GetTickPosition();
            if (!k.m_nObjects)
                uFirstHandle = static_cast<uint32_t>(pTicked->GetHandle());
            // Handles enter as distances from the run's first one, which itself enters as 0. If a
            // later runner received a handle freed by a merged object, its distance would differ
            // between the batched and the unbatched run.
            for (const uint32_t u : {static_cast<uint32_t>(pTicked->GetHandle()) - uFirstHandle, kPos.x.m_uBits, kPos.y.m_uBits, kPos.z.m_uBits})
                k.m_uObjects = (k.m_uObjects ^ u) * 0x100000001B3ull;
            k.m_nObjects++;
        }
        // The objects that stayed go with the run.
        std::vector<CMapObject*> vecLeft;
        // The lists are copied before anything is destroyed, so the loop below does not walk a
        // patch's own list while objects leave it.
        for (CTerrainPatch* pPatch : {m_pMap->GetPatchAt(0, 0), m_pMap->GetPatchAt(1, 0)})
            vecLeft.insert(vecLeft.end(), pPatch->GetObjects().begin(), pPatch->GetObjects().end());
        for (CMapObject* pObject : vecLeft)
            DestroyMapObject(pObject);
        // The planted pointers are dead by now, either merged or destroyed just above.
        m_vecList.clear();
        return k;
    };
    const TFloraLogic kOn = Run(true);
    const TFloraLogic kOff = Run(false);
    EXPECT_TRUE(kOn == kOff) << kOn.m_nObjects << " checked objects batched, " << kOff.m_nObjects << " unbatched";
    EXPECT_EQ(kOn.m_nObjects, 3);
    // A third run, batched again, shows that the result repeats and does not depend on what the
    // earlier runs left on the map.
    EXPECT_TRUE(Run(true) == kOn);
    DeterminismRecord record;
    // The first batched run's numbers are enough for the record, as the checks above hold the
    // other runs to the same values.
    record.Add("mesh.polys", kOn.m_uPolys);
    record.Add("mesh.vertices", kOn.m_uVertices);
    record.Add("mesh.edges", kOn.m_uEdges);
    record.Add("objects.count", kOn.m_nObjects);
    record.Add("objects.fnv", kOn.m_uObjects);
    WriteDeterminism(record);
}
