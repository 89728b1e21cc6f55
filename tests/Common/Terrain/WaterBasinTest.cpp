// Water basins: values from a source, the shared reflection texture and
// its once-per-time rendering through a recording renderer, and the shore
// wave's foam model.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Src/Common/Data/TModelData.h"
#include "Src/Common/MapScene/CWaterBasinDraw.h"
#include "Src/Common/Models/ShoreWave.h"
#include "Src/Common/Terrain/CWaterBasin.h"
#include "engine/scene/NiCamera.h"
#include "engine/scene/NiFloatExtraData.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiRenderedTexture.h"
#include "engine/scene/NiTexturingProperty.h"
#include "engine/scene/NiTriBasedGeomData.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/NiTriShapeData.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVectorVariants.h"
#include "tests/Common/Map/MapTestFixture.h"
#include "tests/scene/TestTextureRenderer.h"

namespace
{
// Stands in for the reflection host and writes its own calls into the renderer's log. Host and
// renderer calls thus share one list, and a test can check their order across both.
class RecordingReflectionHost : public IWaterReflectionHost
{
public:
    NiRenderer* GetRenderer() override { return m_pRenderer; }
    void DisableClipPlanes() override { m_pRenderer->Log("DisableClipPlanes"); }
    void UseDefaultRenderTargets() override { m_pRenderer->Log("UseDefaultRenderTargets"); }
    // A plain pointer without ownership; the fixture's reference keeps the renderer alive. It must
    // be set before either logging method is called.
    TestTextureRenderer* m_pRenderer = nullptr;
};

// Sets up a map with four basins, a recording renderer and a camera. The reflection texture and
// the current host are static, shared by all basins and tests, so both ends of a test reset them.
// Tests call InitReflection or the scene set-up first and then read the results through Basin,
// LastUpdate and Count.
class WaterReflectionTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // A texture left by an earlier test would make InitReflection find it and skip the
        // creation under test.
        CWaterBasin::ReleaseReflectionTexture();
        m_spRenderer = new TestTextureRenderer;
        m_Reflection.m_pRenderer = m_spRenderer;
        IWaterReflectionHost::SetCurrent(&m_Reflection);
        m_pMap = MakeGridMap(16, 16, 16);
        m_Host.m_Host.SetCurrentMap(m_pMap);
        // The index matters: basin 0 stands for no water, basin 1 lies at 0, basin 2 at 50 and
        // basin 3 at 80. The tests choose their basin by these levels.
        for (float fLevel : {0.0f, 0.0f, 50.0f, 80.0f})
        {
            CWaterBasin* p = new CWaterBasin;
            p->AddRef();
            p->SetWaterLevel(fLevel);
            m_pMap->GetWaterBasins().push_back(p);
        }
        m_spCamera = new NiCamera;
        // At z = 500 the camera is above each of the levels, so a reflection is possible until a
        // test moves it.
        m_spCamera->SetTranslate(Point3(100.0f, 200.0f, 500.0f));
        m_spCamera->Update(0.0f);
    }
    void TearDown() override
    {
        // The host must let go of the map before the map is freed. The current reflection host is
        // cleared last, since it points to a member that ends with the fixture.
        m_Host.m_Host.SetCurrentMap(nullptr);
        FreeMap(m_pMap);
        CWaterBasin::ReleaseReflectionTexture();
        IWaterReflectionHost::SetCurrent(nullptr);
    }
    CWaterBasin* Basin(int i) { return m_pMap->GetWaterBasins()[i]; }
    float LastUpdate()
    {
        // The time of the last rendering is kept on the shared texture as extra data. The texture
        // must exist when this is called; if only the entry is missing, -999 comes back, which
        // matches none of the expected times.
        auto* p = DynamicCast<NiFloatExtraData>(
            CWaterBasin::GetReflectionTexture()->GetExtraData(CQSID("fLastUpdate", true)));
        return p ? p->GetValue() : -999.0f;
    }
    int Count(const char* pszCall)
    {
        // Only whole names count, and only those logged since the last ClearLog.
        return static_cast<int>(std::count(m_spRenderer->m_kCalls.begin(), m_spRenderer->m_kCalls.end(), pszCall));
    }

    // Declared first, so it is built before the other members and destroyed after them.
    HostScope m_Host;
    RecordingReflectionHost m_Reflection;
    RefPtr<TestTextureRenderer> m_spRenderer;
    RefPtr<NiCamera> m_spCamera;
    CMap* m_pMap = nullptr;
};

TEST_F(WaterReflectionTest, OneTextureOfFiveHundredTwelveSquaredForAllBasins)
{
    EXPECT_EQ(CWaterBasin::GetReflectionTexture(), nullptr);
    Basin(1)->InitReflection();
    NiRenderedTexture* pTexture = CWaterBasin::GetReflectionTexture();
    ASSERT_NE(pTexture, nullptr);
    EXPECT_EQ(pTexture->GetWidth(), 512u);
    EXPECT_EQ(pTexture->GetHeight(), 512u);
    EXPECT_EQ(pTexture->GetPrefs().m_ePixelPref, 1u);
    EXPECT_EQ(pTexture->GetPrefs().m_eMipmapPref, 2u);
    EXPECT_EQ(pTexture->GetPrefs().m_eAlphaPref, 1u);
    EXPECT_EQ(pTexture->GetPrefs().m_iPrefWord4, -1);
    // The basin that creates the texture also gets the camera, tied to the renderer of the current
    // host.
    ASSERT_NE(Basin(1)->GetReflectionCamera(), nullptr);
    EXPECT_EQ(Basin(1)->GetReflectionCamera()->GetRenderer(), m_spRenderer.Get());
    // A second basin finds the texture and gets no camera.
    Basin(2)->InitReflection();
    EXPECT_EQ(CWaterBasin::GetReflectionTexture(), pTexture);
    EXPECT_EQ(Basin(2)->GetReflectionCamera(), nullptr);
    // Setting the time on one basin writes it in two places, the basin itself and the shared
    // texture. It works for a basin that has no camera.
    Basin(2)->SetReflectionTime(4.0f);
    EXPECT_EQ(Basin(2)->GetReflectionTime(), 4.0f);
    EXPECT_EQ(LastUpdate(), 4.0f);
}

TEST_F(WaterReflectionTest, TheSceneSetUpMakesTheTextureFromTheFirstRealBasin)
{
    ASSERT_EQ(CWaterBasin::GetReflectionTexture(), nullptr);
    // The qualified name calls the version of BaseMap itself and bypasses any override in CMap.
    m_pMap->BaseMap::InitScene();
    ASSERT_NE(CWaterBasin::GetReflectionTexture(), nullptr);
    // Basin 0 stands for no water and is passed over; basin 1 made the
    // texture, so the later ones found it.
    EXPECT_EQ(Basin(0)->GetReflectionCamera(), nullptr);
    ASSERT_NE(Basin(1)->GetReflectionCamera(), nullptr);
    EXPECT_EQ(Basin(1)->GetReflectionCamera()->GetRenderer(), m_spRenderer.Get());
    EXPECT_EQ(Basin(2)->GetReflectionCamera(), nullptr);
    EXPECT_EQ(Basin(3)->GetReflectionCamera(), nullptr);
}

TEST_F(WaterReflectionTest, MirroredCameraRendersOncePerTimeAndNotFromAtOrBelowTheWater)
{
    Basin(1)->InitReflection();
    Matrix3 kRotate;
    // Read by columns, the camera looks along (0, 1, 0), with up (0.6, 0, 0.8) and right (0.8, 0,
    // -0.6). The tilt gives up and right a z part, so the mirroring shows in the entries.
    const float af[3][3] = {{0.0f, 0.6f, 0.8f}, {1.0f, 0.0f, 0.0f}, {0.0f, 0.8f, -0.6f}};
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            kRotate.SetEntry(r, c, af[r][c]);
    m_spCamera->SetRotate(kRotate);
    m_spCamera->Update(0.0f);
    m_spRenderer->ClearLog();
    ASSERT_TRUE(RenderWaterReflection(Basin(1), m_spCamera, 1.0f));
    NiCamera* pMirror = Basin(1)->GetReflectionCamera();
    ASSERT_NE(pMirror, nullptr);
    EXPECT_NE(pMirror, m_spCamera.Get());
    // Mirrored at water level 0, the height becomes 2 x 0 - 500 = -500, while x and y stay.
    EXPECT_EQ(pMirror->GetTranslate(), Point3(100.0f, 200.0f, -500.0f));
    // Direction and up have their z negated: up turns from (0.6, 0, 0.8) into (0.6, 0, -0.8).
    // Right is mirrored to (0.8, 0, 0.6) and then negated to (-0.8, 0, -0.6), which keeps the
    // matrix a rotation and not a reflection. The -0 entries compare equal to 0.
    const float afMirror[3][3] = {{0.0f, 0.6f, -0.8f}, {1.0f, 0.0f, -0.0f}, {-0.0f, -0.8f, -0.6f}};
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            EXPECT_EQ(pMirror->GetRotate().GetEntry(r, c), afMirror[r][c]) << r << c;
    auto* pTag = DynamicCast<NiFloatExtraData>(pMirror->GetExtraData(CQSID("Reflection", true)));
    ASSERT_NE(pTag, nullptr);
    EXPECT_EQ(pTag->GetValue(), 0.0f);
    EXPECT_EQ(Count("DisableClipPlanes"), 1);
    EXPECT_EQ(Count("BeginFrame"), 1);
    EXPECT_EQ(Count("EndFrame"), 1);
    EXPECT_EQ(Count("UseDefaultRenderTargets"), 1);
    // The mirrored pass clears the depth alone; the colour is cleared only when reflections are
    // off, as the next test shows.
    EXPECT_EQ(m_spRenderer->m_uiClearFlags, uint32_t(NiRenderer::CLEAR_ZBUFFER));
    // The held sorter is back.
    EXPECT_EQ(m_spRenderer->GetSorter(), nullptr);
    EXPECT_EQ(Basin(1)->GetReflectionTime(), 1.0f);
    EXPECT_EQ(LastUpdate(), 1.0f);

    // The same time again, or a second basin at that time: nothing.
    m_spRenderer->ClearLog();
    // Basin 2 has not drawn at all yet, so its refusal has to come from the time on the shared
    // texture and not from its own.
    EXPECT_FALSE(RenderWaterReflection(Basin(1), m_spCamera, 1.0f));
    EXPECT_FALSE(RenderWaterReflection(Basin(2), m_spCamera, 1.0f));
    EXPECT_EQ(Count("BeginFrame"), 0);
    // At the next time the second basin draws.
    EXPECT_TRUE(RenderWaterReflection(Basin(2), m_spCamera, 2.0f));
    EXPECT_EQ(Count("BeginFrame"), 1);

    // A camera exactly at the water level sees no reflection; its time is
    // still taken.
    m_spCamera->SetTranslate(Point3(0.0f, 0.0f, 80.0f));
    m_spCamera->Update(0.0f);
    m_spRenderer->ClearLog();
    // Basin 3 lies at 80, exactly the camera's height, so the camera must be strictly above the
    // water. Taking the time all the same keeps the basin from being tried again at time 3.
    EXPECT_FALSE(RenderWaterReflection(Basin(3), m_spCamera, 3.0f));
    EXPECT_EQ(Basin(3)->GetReflectionTime(), 3.0f);
    EXPECT_EQ(Count("BeginFrame"), 0);
    // The texture is not cleared either, so it keeps the picture from time 2.
    EXPECT_EQ(Count("ClearBuffer"), 0);
}

TEST_F(WaterReflectionTest, WithReflectionsOffTheTextureIsClearedInstead)
{
    Basin(1)->InitReflection();
    m_pMap->SetReflections(false);
    m_spRenderer->ClearLog();
    EXPECT_TRUE(RenderWaterReflection(Basin(1), m_spCamera, 1.0f));
    // The whole list is compared, so this fixes the order and also shows that no frame was begun.
    // The default targets have to be restored last, or later drawing would go into the texture.
    EXPECT_EQ(m_spRenderer->m_kCalls,
              (std::vector<std::string>{"SetRenderTarget", "ClearBuffer", "UseDefaultRenderTargets"}));
    EXPECT_EQ(m_spRenderer->m_uiClearFlags, uint32_t(NiRenderer::CLEAR_BACKBUFFER | NiRenderer::CLEAR_ZBUFFER));
    // Clearing counts as an update: the call returned true and the time is taken as for a
    // rendering.
    EXPECT_EQ(Basin(1)->GetReflectionTime(), 1.0f);
}

TEST(WaterBasinValues, SourceValuesMergeAndTheSevenKeysAreSetAgain)
{
    HostScope kHost;
    CWaterBasin::ReleaseReflectionTexture();
    // The two keys set here are ones the basin does not set itself, so they show that foreign
    // values are carried over.
    CQVarList kSource;
    kSource.SetVar(CQSID("wave_speed", true), FLOAT(2.5f));
    kSource.SetVar(CQSID("label", true), str(CQString("pond")));
    CWaterBasin* pPlain = new CWaterBasin(30.0f, kSource);
    pPlain->AddRef();
    EXPECT_EQ(pPlain->GetWaterLevel(), 30.0f);
    // The starting time of -1 lies before the times used for rendering, so a first rendering is
    // not mistaken for a repeat.
    EXPECT_EQ(pPlain->GetReflectionTime(), -1.0f);
    FLOAT kSpeed;
    ASSERT_TRUE(pPlain->GetVar(CQSID("wave_speed", true), kSpeed));
    EXPECT_EQ(kSpeed.m_fValue, 2.5f);
    CQString strLabel;
    ASSERT_TRUE(pPlain->GetStr(strLabel, CQSID("label", true)));
    EXPECT_STREQ(strLabel.GetText(), "pond");
    pPlain->Release();

    kSource.SetVar(CQSID("shader_name", true), str(CQString("Sea")));
    kSource.SetVar(CQSID("tint_depth", true), FLOAT(120.0f));
    // The level passed to the constructor must win over the one in the source: 999 goes in and -5
    // is read back. The shader name from the source is kept.
    kSource.SetVar(CQSID("water_level", true), FLOAT(999.0f));
    CWaterBasin* pSea = new CWaterBasin(-5.0f, kSource);
    pSea->AddRef();
    CQString strShader;
    ASSERT_TRUE(pSea->GetStr(strShader, CQSID("shader_name", true)));
    EXPECT_STREQ(strShader.GetText(), "Sea");
    FLOAT kLevel;
    ASSERT_TRUE(pSea->GetVar(CQSID("water_level", true), kLevel));
    EXPECT_EQ(kLevel.m_fValue, -5.0f);
    pSea->Release();
}

class ShoreWaveTest : public testing::Test
{
protected:
    void TearDown() override { FreeMap(m_pMap); }
    HostScope m_Host;
    // Initialised after m_Host because it is declared after it, so the host is in place when the
    // map is made. TearDown frees the map while the host still exists.
    CMap* m_pMap = MakeGridMap(16, 16, 16);
};

TEST_F(ShoreWaveTest, FoamIsBuiltOnceOverThePlaceholderModel)
{
    const TClassRecord* pRecord = FindClassByName("CShoreWave");
    ASSERT_NE(pRecord, nullptr);
    // The object is made through the class record found by name, as a CQObject, and has to be cast
    // before use. The reference taken next is the one given back at the end.
    CQObject* pObject = pRecord->m_pfnFactory();
    CShoreWave* pWave = CShoreWave::DynamicCast(pObject);
    ASSERT_NE(pWave, nullptr);
    pWave->AddRef();
    ASSERT_TRUE(pWave->Init(m_pMap, Vec3(), nullptr, 0));
    // Without a model file the object holds an empty placeholder root.
    ASSERT_NE(pWave->GetModel(), nullptr);
    EXPECT_EQ(pWave->GetModel()->GetRoot()->GetChildCount(), 0u);
    EXPECT_TRUE(pWave->Start());
    // The model is fetched again after Start and not reused from before, so the test holds
    // whichever model is current by then.
    TModelData* pModel = pWave->GetModel();
    ASSERT_NE(pModel, nullptr);
    NiNode* pRoot = pModel->GetRoot();
    ASSERT_NE(pRoot, nullptr);
    ASSERT_EQ(pRoot->GetChildCount(), 2u);
    EXPECT_STREQ(pRoot->GetAt(0)->GetName(), "__RisingFoam");
    EXPECT_STREQ(pRoot->GetAt(1)->GetName(), "__RecedingFoam");
    auto* pSquare = DynamicCast<NiTriShape>(pRoot->GetAt(0));
    ASSERT_NE(pSquare, nullptr);
    auto* pData = static_cast<NiTriShapeData*>(pSquare->GetModelData());
    EXPECT_EQ(pData->GetVertexCount(), 4u);
    // The square lies 0.01 above its own plane; this corner is at (1, -1).
    EXPECT_EQ(pData->GetVertices()[2], Point3(1.0f, -1.0f, 0.01f));
    // Two triangles share the diagonal from vertex 0 to vertex 2, which makes six indices for four
    // vertices.
    EXPECT_EQ(std::vector<uint16_t>(pData->GetTriList(), pData->GetTriList() + 6),
              (std::vector<uint16_t>{0, 1, 2, 0, 2, 3}));
    auto* pTexturing = static_cast<NiTexturingProperty*>(pSquare->GetPropertyByType(NiProperty::TEXTURING));
    ASSERT_NE(pTexturing, nullptr);
    EXPECT_EQ(pTexturing->GetApplyMode(), 0u);
    ASSERT_NE(pTexturing->GetBaseMap(), nullptr);
    EXPECT_EQ(pTexturing->GetBaseMap()->m_eClamp, 3u);
    // The base map entry exists but holds no texture, so code that reads it must allow for null.
    EXPECT_EQ(pTexturing->GetBaseTexture(), nullptr);
    // A second start keeps the model.
    EXPECT_TRUE(pWave->Start());
    EXPECT_EQ(pWave->GetModel(), pModel);
    // Building the foam a second time on the same root would give four children.
    EXPECT_EQ(pModel->GetRoot()->GetChildCount(), 2u);
    pWave->Done();
    pWave->Release();
}
} // namespace
