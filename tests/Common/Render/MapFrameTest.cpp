// The map's per-frame drawing work through a recording renderer: which
// basins the reflection pass renders, and what the frame's scene hands over.
#include <gtest/gtest.h>

#include <algorithm>
#include <lua.hpp>
#include <string>

#include "Src/Common/Map/CMap.h"
#include "Src/Common/MapScene/MapScene.h"
#include "Src/Common/Render/BatchAccumulator.h"
#include "Src/Common/Render/RenderZAccumulator.h"
#include "Src/Common/Terrain/CTerrainPatch.h"
#include "Src/Common/Terrain/CWaterBasin.h"
#include "Src/Common/World/MapObject.h"
#include "Src/Common/World/WorldObjectModel.h"
#include "engine/scene/NiCamera.h"
#include "engine/scene/NiFogProperty.h"
#include "engine/scene/NiIntegerExtraData.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiPropertySet.h"
#include "engine/scene/NiScreenPolygon.h"
#include "engine/scene/NiStringExtraData.h"
#include "engine/scene/NiTexturingProperty.h"
#include "engine/scene/NiVectorExtraData.h"
#include "engine/scene/NiWireframeProperty.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/script/TScriptReg.h"
#include "tests/Common/Map/MapTestFixture.h"
#include "tests/Common/World/MapSorterFixture.h"
#include "tests/scene/TestTextureRenderer.h"
#include "tests/scene/TestVisibleShape.h"

namespace
{
// Hands the recording renderer to the water code. The pointer is not owned; the fixture's
// m_spRenderer keeps the object alive.
class ReflectionHost : public IWaterReflectionHost
{
public:
    NiRenderer* GetRenderer() override { return m_pRenderer; }
    TestTextureRenderer* m_pRenderer = nullptr;
};

// Records the fog colour each shape carries while it is drawn.
class FogRecordingRenderer : public TestTextureRenderer
{
public:
    // The colour has to be read during the draw, since the shape's own fog is put back afterwards.
    // Shapes without a fog property add no entry, so the size of m_vecFog is not a count of draws.
    void RenderShape(NiTriShape* pkShape) override
    {
        const NiPropertySet* pkSet = pkShape->GetPropertySet();
        const auto* pkFog = pkSet ? static_cast<NiFogProperty*>(pkSet->GetProperty(NiProperty::FOG)) : nullptr;
        if (pkFog)
            m_vecFog.push_back(pkFog->GetFogColor());
    }
    std::vector<Color> m_vecFog;
};

// At namespace scope so that the hook's lambda, which captures nothing, can reach it. It is set to
// zero before each case.
int s_iCaptures = 0;

// Builds a flat map with two basins at level 0, a water surface that belongs to basin 1, and a
// camera that sees it. Tests change one condition of this scene and look at the renderer's log,
// the basin count or the scene graph.
class MapFrameTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The reflection texture is static and outlives a test, so it is released both here and in
        // TearDown to keep one test's texture from being used with the next one's renderer.
        CWaterBasin::ReleaseReflectionTexture();
        m_spRenderer = new FogRecordingRenderer;
        m_Reflection.m_pRenderer = m_spRenderer;
        // Made current before the basins are created and cleared as the last step of TearDown, so
        // a renderer can be reached for as long as the map exists.
        IWaterReflectionHost::SetCurrent(&m_Reflection);
        m_pMap = MakeGridMap(16, 16, 16);
        m_pMap->UpdatePatchBounds();
        m_Host.m_Host.SetCurrentMap(m_pMap);
        for (float fLevel : {0.0f, 0.0f}) {
            CWaterBasin* p = new CWaterBasin;
            // The list holds raw pointers, so the reference is taken by hand before the basin goes
            // in.
            p->AddRef();
            p->SetWaterLevel(fLevel);
            p->AddVertexCount(25);
            m_pMap->GetWaterBasins().push_back(p);
        }
        // Basin 0 is left without this call, so the counts of 1 in the tests below come from basin
        // 1.
        m_pMap->GetWaterBasins()[1]->InitReflection();
        // The basin's surface over the middle of the map, as the water
        // builder tags it.
        NiTriShape* pkWater = MakeVisibleShape("water", Point3(1600.0f, 1600.0f, 0.0f), 1200.0f);
        // The two corners span 800 to 2400 on both axes, a square centred on the shape's position
        // at 1600. The index ties the surface to GetWaterBasins()[1]; with 0 it would point at the
        // basin that was not initialised.
        pkWater->AddExtraDataNamed(CQSID("AABB_min", true), new NiVectorExtraData(800.0f, 800.0f, 0.0f, 0.0f));
        pkWater->AddExtraDataNamed(CQSID("AABB_max", true), new NiVectorExtraData(2400.0f, 2400.0f, 0.0f, 0.0f));
        pkWater->AddExtraDataNamed(CQSID("iBasinIndex", true), new NiIntegerExtraData(1));
        NiNode* pkRoot = m_pMap->GetPatchAt(0, 0)->GetRoot(CTerrainPatch::ROOT_WATER);
        pkRoot->AttachChild(pkWater);
        // Attaching does not refresh world positions and bounds, so the root is updated once the
        // surface hangs below it.
        pkRoot->Update(0.0f);

        // 3,490 from the nearest test point: (800, 2300, 2500) away.
        m_spCamera = new NiCamera;
        m_spCamera->SetTranslate(Point3(1600.0f, -1500.0f, 2500.0f));
        m_spCamera->Update(0.0f);
        m_spCamera->LookAt(Point3(1600.0f, 1600.0f, 0.0f), Point3::UNIT_Z);
        ViewFrustum kView = m_spCamera->GetViewFrustum();
        kView.m_fLeft = -0.5f, kView.m_fRight = 0.5f, kView.m_fTop = 0.4f, kView.m_fBottom = -0.4f;
        // The far plane at 20000 lies well behind the water, so distance alone never removes it
        // from view and the fog cases test the fog setting.
        kView.m_fNear = 100.0f, kView.m_fFar = 20000.0f;
        SetCameraFrustum(kView, m_spCamera);
        m_spCamera->Update(0.0f);
    }
    // World objects go first, while the map is still current. The map is then taken from the host
    // before it is freed, and the host itself goes last.
    void TearDown() override
    {
        for (CMapObject* p : m_vecObjects) {
            p->DropVarContext();
            p->Release();
        }
        m_Host.m_Host.SetCurrentMap(nullptr);
        FreeMap(m_pMap);
        CWaterBasin::ReleaseReflectionTexture();
        IWaterReflectionHost::SetCurrent(nullptr);
    }
    // The log runs on until ClearLog is called, so a test that wants the calls of one step clears
    // it just before that step.
    int Count(const char* pszCall)
    {
        return static_cast<int>(std::count(m_spRenderer->m_kCalls.begin(), m_spRenderer->m_kCalls.end(), pszCall));
    }

    HostScope m_Host;
    ReflectionHost m_Reflection;
    RefPtr<FogRecordingRenderer> m_spRenderer;
    RefPtr<NiCamera> m_spCamera;
    CMap* m_pMap = nullptr;
    // Each entry carries one reference taken by the test that made it; TearDown gives it back.
    std::vector<CMapObject*> m_vecObjects;

    // A shape of the class in front of the camera, through the main sorter.
    NiTriShape* Shape(int32_t iClass)
    {
        NiTriShape* pkShape = MakeVisibleShape("s", Point3(1600.0f, 1600.0f, 0.0f), 10.0f);
        pkShape->SetRenderClass(iClass);
        // The callers get a raw pointer, so this list keeps the shape alive until the fixture is
        // destroyed.
        m_vecShapes.push_back(pkShape);
        return pkShape;
    }
    // Runs one complete sorter pass, so what was drawn can be read as soon as it returns. The
    // assertion inside leaves this helper but not the calling test.
    void DrawMain(const std::vector<NiTriShape*>& vec)
    {
        m_spCamera->SetRenderer(m_spRenderer);
        RefPtr<CBatchAccumulator> spSorter = new CBatchAccumulator(m_pMap);
        ASSERT_TRUE(spSorter->StartAccumulating(m_spCamera));
        for (NiTriShape* p : vec) {
            // Both updates come before registration: the first refreshes the world bound, the
            // second brings newly attached properties into the set the renderer reads.
            p->Update(0.0f);
            p->UpdateProperties();
            spSorter->RegisterObject(p);
        }
        spSorter->FinishAccumulating();
    }
    std::vector<RefPtr<NiTriShape>> m_vecShapes;
};

// Every case starts from water that is drawn and changes at most one condition: the user setting,
// the map's switch, the fog distance, the basin's shader or the view direction.
TEST_F(MapFrameTest, TheReflectionPassRendersTheBasinInViewUnlessSwitchedOrFoggedOut)
{
    struct TCase
    {
        const char* pszName;
        int iSetting;       // -1: "reflections" absent
        bool bMapSwitch;
        // The value counts in hundreds of world units. 34 gives 3,400, which ends before the
        // nearest water point at 3,490, and 35 gives 3,500, which just reaches it.
        float fFogFar;      // < 0: "fog_far_plane" absent
        const char* pszShader;
        float fLookX;       // where the camera looks
        int iExpected;
    };
    const TCase akCases[] = {
        {"setting absent", -1, true, -1.0f, "Water", 1600.0f, 1},
        {"setting 1", 1, true, -1.0f, "Water", 1600.0f, 1},
        {"setting 0", 0, true, -1.0f, "Water", 1600.0f, 0},
        {"map switch off", -1, false, -1.0f, "Water", 1600.0f, 0},
        {"fog far 3,400 short of 3,490", -1, true, 34.0f, "Water", 1600.0f, 0},
        {"fog far 3,500 past 3,490", -1, true, 35.0f, "Water", 1600.0f, 1},
        {"simple water", -1, true, -1.0f, "SimpleWater", 1600.0f, 0},
        {"looking away", -1, true, -1.0f, "Water", 40000.0f, 0},
    };
    // Basins remember the time of their last reflection, so each case moves the clock on and none
    // is skipped as already drawn.
    float fTime = 1.0f;
    for (const TCase& k : akCases) {
        // The absent state has to be made again for each case, because an earlier one may have
        // stored a value. The fog variable below is removed for the same reason.
        m_Host.m_Host.m_Settings.erase("reflections");
        if (k.iSetting >= 0)
            m_Host.m_Host.m_Settings["reflections"] = k.iSetting;
        m_pMap->SetReflections(k.bMapSwitch);
        m_pMap->RemoveVar(CQSID("fog_far_plane", true));
        if (k.fFogFar >= 0.0f)
            m_pMap->SetVar(CQSID("fog_far_plane", true), FLOAT(k.fFogFar));
        m_pMap->GetWaterBasins()[1]->SetVar(CQSID("shader_name", true), str(CQString(k.pszShader)));
        m_spCamera->LookAt(Point3(k.fLookX, 1600.0f, 0.0f), Point3::UNIT_Z);
        m_spCamera->Update(0.0f);
        m_spRenderer->ClearLog();
        fTime += 1.0f;
        EXPECT_EQ(m_pMap->RenderWaterReflections(m_spCamera, fTime), k.iExpected) << k.pszName;
        // This count is static and describes the latest pass, so a pass that draws nothing has to
        // set it back: "setting 0" expects 0 right after a case that left 1.
        EXPECT_EQ(BaseMap::GetRenderedReflectionCount(), k.iExpected) << k.pszName;
        EXPECT_EQ(Count("BeginFrame"), k.iExpected) << k.pszName;
    }
}

// The rectangle is in fractions of the view, 0 to 1. Entries 0 and 1 are the horizontal limits in
// rising order; of the vertical pair, entry 3 is the smaller.
TEST_F(MapFrameTest, TheSeenWaterGivesTheScreenRectangleClampedToTheView)
{
    ASSERT_EQ(m_pMap->RenderWaterReflections(m_spCamera, 1.0f), 1);
    const float* pf = m_pMap->GetReflectionRect();
    // The square's near corners fall below and outside the view's sides.
    for (int i = 0; i < 4; i++) {
        EXPECT_GE(pf[i], 0.0f) << i;
        EXPECT_LE(pf[i], 1.0f) << i;
    }
    EXPECT_LT(pf[0], pf[1]);
    EXPECT_LT(pf[3], pf[2]);
}

// The flag passed to CreateSorter picks the accumulator: true gives the depth one, false the batch
// one.
TEST_F(MapFrameTest, TheSceneSortsByPassAndCollectsTheMapsRoots)
{
    CMapScene kScene(m_pMap);
    RefPtr<NiAccumulator> spDepth = kScene.CreateSorter(true);
    RefPtr<NiAccumulator> spMain = kScene.CreateSorter(false);
    EXPECT_NE(DynamicCast<CRenderZAccumulator>(spDepth.Get()), nullptr);
    EXPECT_NE(DynamicCast<CBatchAccumulator>(spMain.Get()), nullptr);
    EXPECT_EQ(kScene.GetVars(), static_cast<CQVarObject*>(m_pMap));
    EXPECT_EQ(kScene.GetOverlayScene(), m_pMap->GetSceneRoot(BaseMap::ROOT_SEL));
    float x0, y0, x1, y1;
    kScene.GetExtent(x0, y0, x1, y1);
    EXPECT_EQ(x1, 3200.0f);
    EXPECT_EQ(y1, 3200.0f);
    // A flat map at height 0 has both bounds at 0 once recomputed.
    float fLow = 0.0f, fHigh = 0.0f;
    kScene.GetHeightBounds(fLow, fHigh);
    // The low bound still has its huge start value although SetUp updated the patch bounds, so the
    // scene's bounds depend on an explicit RecomputeHeightBounds.
    EXPECT_EQ(fLow, 1000000.0f);
    kScene.RecomputeHeightBounds();
    kScene.GetHeightBounds(fLow, fHigh);
    EXPECT_EQ(fLow, 0.0f);
    EXPECT_EQ(fHigh, 0.0f);
    // The frame's reflection target is the reflection pass.
    kScene.UpdateReflectionTarget(m_spCamera, 5.0f);
    EXPECT_EQ(BaseMap::GetRenderedReflectionCount(), 1);
}

// The campaign globe's map has no cells and no terrain.
TEST_F(MapFrameTest, AMapWithoutCellsHasFlatHeightBounds)
{
    CMap* pEmpty = new CMap;
    pEmpty->AddRef();
    {
        // The inner scope ends the scene before the map it refers to is freed.
        CMapScene kScene(pEmpty);
        kScene.RecomputeHeightBounds();
        // Both start at 1, so the zeros below must have been written by the call.
        float fLow = 1.0f, fHigh = 1.0f;
        kScene.GetHeightBounds(fLow, fHigh);
        EXPECT_EQ(fLow, 0.0f);
        EXPECT_EQ(fHigh, 0.0f);
    }
    FreeMap(pEmpty);
}

// Class 19 needs a capture only if a shape has shader map 7, and several such shapes share one.
// Class 21 brings a capture of its own without the map, so one of each makes 2. Class 5 causes
// none even with the map.
TEST_F(MapFrameTest, TheScreenIsCapturedBeforeWaterThatReadsItAndBeforeBucket21)
{
    struct TCase
    {
        std::vector<std::pair<int32_t, bool>> vecShapes;   // class, shader map 7
        int iCaptures;
    };
    const TCase akCases[] = {
        {{{19, false}}, 0},
        {{{19, true}, {19, true}}, 1},
        {{{21, false}}, 1},
        {{{19, true}, {21, false}}, 2},
        {{{5, true}}, 0},
    };
    // The hook is shared by the whole process. The held value is put back at the end so that later
    // tests do not run with this counter.
    CBatchAccumulator::TScreenCapture pfnHeld = CBatchAccumulator::ScreenCaptureHook();
    CBatchAccumulator::ScreenCaptureHook() = [] { s_iCaptures++; };
    for (const TCase& k : akCases) {
        std::vector<NiTriShape*> vec;
        for (const auto& [iClass, bScreen] : k.vecShapes) {
            NiTriShape* pkShape = Shape(iClass);
            if (bScreen) {
                auto* pkTexturing = new NiTexturingProperty;
                // The map has a null texture: the presence of an entry in slot 7 is enough to mark
                // the shape as reading the screen.
                pkTexturing->SetShaderMap(7, new NiTexturingProperty::ShaderMap(nullptr, 0, 0, 0, 0));
                pkShape->AttachProperty(pkTexturing);
            }
            vec.push_back(pkShape);
        }
        s_iCaptures = 0;
        DrawMain(vec);
        EXPECT_EQ(s_iCaptures, k.iCaptures) << k.vecShapes.size() << " " << k.vecShapes[0].first;
    }
    CBatchAccumulator::ScreenCaptureHook() = pfnHeld;
}

// The environment's fog replaces the shape's own for the time of the draw. Red at 1.5 shows that
// the value is not cut to 1 on the way.
TEST_F(MapFrameTest, PropertyDrawnGeometryTakesTheEnvironmentsFogUncappedOnlyWhileItIsDrawn)
{
    m_pMap->SetVar(CQSID("color_fog", true), color(1.5f, 0.25f, 0.5f));
    // The draw takes its fog from the frame environment, not from the variable, so the variable
    // has to be carried over first.
    m_pMap->ApplyEnvironmentChangers(nullptr);
    const float* pfFog = &m_pMap->GetFrameEnvironment().m_afValues[TFrameEnvironment::FOG];
    ASSERT_EQ(pfFog[0], 1.5f);
    // Additive shapes get black fog instead, since under additive blending any other fog colour
    // would brighten the picture.
    for (const int iAdditive : {0, 1}) {
        NiTriShape* pkShape = Shape(5);
        auto* pkFog = new NiFogProperty;
        // Differs from both expected results, so a draw that kept the shape's own colour would be
        // noticed.
        pkFog->SetFogColor(Color(0.1f, 0.2f, 0.3f));
        pkShape->AttachProperty(pkFog);
        if (iAdditive)
            pkShape->AddExtraDataNamed(CQSID("additive_alpha", true), new NiIntegerExtraData(1));
        m_spRenderer->m_vecFog.clear();
        DrawMain({pkShape});
        // Guards the index below and shows that the shape was drawn exactly once.
        ASSERT_EQ(m_spRenderer->m_vecFog.size(), 1u) << iAdditive;
        const Color kDrawn = m_spRenderer->m_vecFog[0];
        const Color kExpected = iAdditive ? Color(0.0f, 0.0f, 0.0f) : Color(1.5f, 0.25f, 0.5f);
        EXPECT_EQ(kDrawn.r, kExpected.r) << iAdditive;
        EXPECT_EQ(kDrawn.g, kExpected.g) << iAdditive;
        EXPECT_EQ(kDrawn.b, kExpected.b) << iAdditive;
        EXPECT_EQ(pkFog->GetFogColor().r, 0.1f) << "restored after the draw";
        EXPECT_EQ(pkFog->GetFogColor().b, 0.3f);
    }
}

// Factions count from 1 and quads from 0: faction 4 uncovers quad 3. Faction 0 gives index -1,
// which matches no quad, so all twelve stay culled.
TEST_F(MapFrameTest, AUnitDrawnMarksItsFactionsOcclusionQuad)
{
    m_pMap->SetupFactionColors();
    NiNode* pkQuads = m_pMap->GetOcclusionNode();
    ASSERT_NE(pkQuads, nullptr);
    CMapScene kScene(m_pMap);
    for (const int iFaction : {0, 4}) {
        NiTriShape* pkShape = Shape(6);
        auto* pObject = new CMapObject;
        pObject->AddRef();
        m_vecObjects.push_back(pObject);
        // The binding leads from the drawn shape back to its object, and so to the faction
        // variable set on the next line.
        BindNodeToWorldObject(pObject, pkShape);
        pObject->SetVar(CQSID("faction", true), int_(iFaction));
        // The sorter has to come from the scene under test, which is why DrawMain with its own
        // sorter is not used here.
        RefPtr<NiAccumulator> spSorter = kScene.CreateSorter(false);
        m_spCamera->SetRenderer(m_spRenderer);
        spSorter->StartAccumulating(m_spCamera);
        pkShape->Update(0.0f);
        pkShape->UpdateProperties();
        spSorter->RegisterObject(pkShape);
        spSorter->FinishAccumulating();
        // Called for its effect on the quads, the result being unused. It comes after the sorter
        // has finished, and the flags are read after it.
        kScene.GetFrontScene();
        for (uint32_t k = 0; k < 12; k++)
            EXPECT_EQ(pkQuads->GetAt(k)->GetAppCulled(), int(k) != iFaction - 1) << iFaction << " " << k;
    }
}

// The part before the flags is swapped and the flags stay: WaterDeep_Trans_Tint becomes
// SimpleWater_Trans_Tint, and "org_shader" keeps just WaterDeep. Switching back joins that name
// with the flags again. Lava_Trans is neither water nor sea and gets no record.
TEST_F(MapFrameTest, SimpleWaterShadersReplaceWaterAndSeaKeepingTheirFlagsAndComeBack)
{
    SorterTestRegistry kRegistry;
    struct TCase
    {
        const char* pszShader;
        const char* pszSimple;   // the name while switched on
        const char* pszOrg;      // "org_shader" while on; null: none
    };
    const TCase akCases[] = {
        {"Water", "SimpleWater", "Water"},
        {"WaterDeep_Trans_Tint", "SimpleWater_Trans_Tint", "WaterDeep"},
        {"seaFoam_HO_Shadows", "SimpleWater_HO_Shadows", "seaFoam"},
        {"Lava_Trans", "Lava_Trans", nullptr},
    };
    // One level down, as the patch's water nodes hold them.
    NiNode* pkRoot = m_pMap->GetPatchAt(0, 0)->GetRoot(CTerrainPatch::ROOT_WATER);
    auto* pkGroup = new NiNode;
    pkRoot->AttachChild(pkGroup);
    // These pointers own nothing; the shapes belong to the group, which hangs in the map until
    // TearDown.
    std::vector<NiTriShape*> vec;
    for (const TCase& k : akCases) {
        NiTriShape* pkShape = MakeVisibleShape(k.pszShader, Point3(0.0f, 0.0f, 0.0f), 10.0f);
        pkShape->SetShader(kRegistry.Shader(k.pszShader, 0));
        pkGroup->AttachChild(pkShape);
        vec.push_back(pkShape);
    }
    const CQSID sidOrg("org_shader", true);
    // The second round shows that switching back leaves nothing behind that would disturb another
    // switch.
    for (int iRound = 0; iRound < 2; iRound++) {
        m_pMap->SetSimpleWaterShaders(true);
        for (size_t i = 0; i < vec.size(); i++) {
            EXPECT_STREQ(vec[i]->GetShader()->GetName(), akCases[i].pszSimple) << i;
            const auto* pkOrg = DynamicCast<NiStringExtraData>(vec[i]->GetExtraData(sidOrg));
            ASSERT_EQ(pkOrg != nullptr, akCases[i].pszOrg != nullptr) << i;
            if (pkOrg) {
                EXPECT_STREQ(pkOrg->GetValue(), akCases[i].pszOrg) << i;
            }
        }
        m_pMap->SetSimpleWaterShaders(false);
        for (size_t i = 0; i < vec.size(); i++) {
            EXPECT_STREQ(vec[i]->GetShader()->GetName(), akCases[i].pszShader) << i;
            EXPECT_EQ(vec[i]->GetExtraData(sidOrg), nullptr) << i;
        }
    }
    // The registry is local and goes away at the end of the test, while the shapes live on until
    // the map is freed, so they must let go of its shaders first.
    for (NiTriShape* p : vec)
        p->SetShader(nullptr);
}

TEST_F(MapFrameTest, RefreshClearsEveryBasinsTargetAndLeavesItDueForTheNextPass)
{
    m_pMap->SetReflections(true);
    // Drops whatever SetUp caused to be logged, so the counts below belong to the refresh alone.
    m_spRenderer->ClearLog();
    m_pMap->RefreshWaterReflections(m_spCamera, 7.0f);
    EXPECT_TRUE(m_pMap->GetReflections()) << "the switch is restored";
    EXPECT_EQ(m_pMap->GetWaterBasins()[1]->GetReflectionTime(), 6.0f);
    // The switch off: the target cleared, no scene drawn.
    EXPECT_EQ(Count("ClearBuffer"), 1);
    EXPECT_EQ(Count("BeginFrame"), 0);
    // Stamped a second early, the same frame's pass draws it.
    EXPECT_EQ(m_pMap->RenderWaterReflections(m_spCamera, 7.0f), 1);
    EXPECT_EQ(Count("BeginFrame"), 1);
}

// Running two passes shows that the polygon is replaced and does not pile up on the camera.
TEST_F(MapFrameTest, TheDebugRectangleIsOneWireframePolygonOnTheSeenWater)
{
    m_pMap->SetReflectionRectDebug(true);
    for (float fTime : {1.0f, 2.0f}) {
        m_pMap->RenderWaterReflections(m_spCamera, fTime);
        ASSERT_EQ(m_spCamera->GetScreenPolygonCount(), 1u) << "the last pass's replaced";
    }
    const NiScreenPolygon* pkPolygon = m_spCamera->GetScreenPolygon(0);
    const float* pf = m_pMap->GetReflectionRect();
    ASSERT_EQ(pkPolygon->GetVertexCount(), 4u);
    // The corners go round the rectangle, starting at the left end of the smaller vertical limit:
    // (pf[0], pf[3]), (pf[1], pf[3]), (pf[1], pf[2]), (pf[0], pf[2]).
    const float afX[4] = {pf[0], pf[1], pf[1], pf[0]}, afY[4] = {pf[3], pf[3], pf[2], pf[2]};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(pkPolygon->GetVertices()[i].x, afX[i]) << i;
        EXPECT_EQ(pkPolygon->GetVertices()[i].y, afY[i]) << i;
    }
    const auto* pkWire =
        static_cast<NiWireframeProperty*>(pkPolygon->GetPropertySet()->GetProperty(NiProperty::WIREFRAME));
    ASSERT_NE(pkWire, nullptr);
    EXPECT_TRUE(pkWire->GetWireframe());
    m_pMap->SetReflectionRectDebug(false);
    m_pMap->RenderWaterReflections(m_spCamera, 3.0f);
    // Clearing the switch does not remove the polygon by itself in this test; the pass that
    // follows is what is checked to leave none.
    EXPECT_EQ(m_spCamera->GetScreenPolygonCount(), 0u);
}

// Looks the function up by module and name in the registration table and calls it from a bare Lua
// state, so no script environment has to be set up.
TEST_F(MapFrameTest, TheScriptReadsTheLastPassesBasinCount)
{
    TScriptFunction pfnCount = nullptr;
    const CQScriptRegTable& kTable = GetScriptRegTable();
    for (int i = 0; i < kTable.GetCount(); i++) {
        const TScriptReg* p = kTable.GetAt(i);
        // Either name may be null in an entry, and building a std::string from null is undefined,
        // so both are checked first.
        if (p->m_pszModule && std::string(p->m_pszModule) == "ui" && p->m_pszName &&
            std::string(p->m_pszName) == "GetWaterBasinsCount")
            pfnCount = p->m_pfnFunction;
    }
    ASSERT_NE(pfnCount, nullptr);
    lua_State* L = luaL_newstate();
    lua_pushcfunction(L, pfnCount);
    lua_setglobal(L, "count");
    // With one basin in view the setting is also the expected count: 1 draws it, 0 draws none and
    // must replace the 1 from the pass before.
    for (const int iSetting : {1, 0}) {
        m_Host.m_Host.m_Settings["reflections"] = iSetting;
        m_pMap->RenderWaterReflections(m_spCamera, 1.0f + float(iSetting));
        ASSERT_EQ(luaL_dostring(L, "return count()"), 0);
        // luaL_dostring leaves everything the chunk returns on the stack, so a height of 1 means
        // exactly one result. The stack is emptied after each round to keep this valid.
        EXPECT_EQ(lua_gettop(L), 1);
        EXPECT_EQ(lua_tointeger(L, -1), iSetting);
        lua_settop(L, 0);
    }
    lua_close(L);
}
}
