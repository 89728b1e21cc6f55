// Detail objects in the scene: made on a grid map from the game database,
// lit from the map's colours, faded by the camera's distance, ended with
// their patch, and placed through the data-driven host.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Models/DetailObjectDraw.h"
#include "Src/Common/Terrain/CDecal.h"
#include "Src/Common/Terrain/CTerrainPatch.h"
#include "Src/Common/World/DetailObject.h"
#include "Src/Common/World/WorldObjectModel.h"
#include "engine/scene/NiCamera.h"
#include "engine/scene/NiColorExtraData.h"
#include "engine/scene/NiGeometry.h"
#include "engine/scene/NiMaterialProperty.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiPixelData.h"
#include "engine/scene/NiSceneLoaders.h"
#include "engine/scene/NiShader.h"
#include "engine/scene/NiSourceTexture.h"
#include "engine/scene/NiTexturingProperty.h"
#include "engine/scene/NiTriShape.h"
#include "library/foundation/CQFiles.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQWinFile.h"
#include "tests/Common/Map/MapTestFixture.h"

namespace
{
// The fake host with a main camera.
class DetailCameraHost : public FakeMapHost
{
public:
    // The same camera comes back on each call, so a test that moves m_spCamera moves the viewpoint
    // the fade is measured from.
    NiCamera* GetMainCamera() override { return m_spCamera; }
    RefPtr<NiCamera> m_spCamera = new NiCamera;
};

// Depth-first search: a geometry returns itself, a node asks its children in array order, and the
// first find ends the walk. A tree without geometry gives null.
NiGeometry* FirstDetailGeometry(NiAVObject* pNode)
{
    if (auto* pGeometry = ::DynamicCast<NiGeometry>(pNode))
        return pGeometry;
    if (auto* pParent = ::DynamicCast<NiNode>(pNode))
        for (uint32_t i = 0; i < pParent->GetArrayCount(); i++)
            if (NiGeometry* pFound = FirstDetailGeometry(pParent->GetAt(i)))
                return pFound;
    return nullptr;
}

// SetUp swaps in a file system of its own, loads the database from it and then makes the map;
// TearDown undoes this in reverse. A failed ASSERT in SetUp skips the test body but still runs
// TearDown, so the pointers start out null.
class DetailObjectSceneTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Asked before NiMainStartup, since afterwards the engine counts as started either way.
        // TearDown shuts the engine down only when this fixture was the one to start it.
        m_bStartedScene = !NiMainIsStarted();
        NiMainStartup();
        IMapHost::SetCurrent(&m_Host);
        std::random_device rd;
        // The random number keeps two runs at the same time out of each other's folder, which
        // TearDown deletes whole.
        m_strFolder = (std::filesystem::temp_directory_path() / ("quandor_details_" + std::to_string(rd()))).string();
        const std::string strData = m_strFolder + "/data";
        std::filesystem::create_directories(strData + "/db/test");
        std::filesystem::create_directories(strData + "/models/test");
        std::filesystem::copy_file(std::string(QUANDOR_TEST_DATA) + "/../../data/models/test/crate.nif",
                                   strData + "/models/test/crate.nif");
        // The tests count on these numbers: the fade cases on 200 and 600, the host test on the
        // density of 0.5, and the scale of -2 must come out as a node scale of 2. The unnamed
        // stream closes at the end of the statement, so the file is complete before Load runs.
        std::ofstream(strData + "/db/test/details.dt") << "CDetailObject Stones {\n"
                                                          "\tdensity_min = 0.5\n"
                                                          "\tdensity_max = 0.5\n"
                                                          "\tfade_near = 200\n"
                                                          "\tfade_far = 600\n"
                                                          "\tscale = -2\n"
                                                          "\tmodel = \"data/models/test/crate.nif\"\n"
                                                          "}\n";
        m_pFiles = new CQFiles;
        m_pFiles->AddContainer(new CQWinContainer("DATA/", strData.c_str()));
        // The previous file system is kept for TearDown to put back. The swap comes before Load,
        // so that the definitions and the crate are found in the temporary folder.
        m_pOldFiles = g_Files;
        g_Files = m_pFiles;
        // Stops here when an earlier test left a database behind, before a second one is made over
        // it.
        ASSERT_EQ(g_Data, nullptr);
        m_pData = new CData;
        m_pData->Load();
        // The tests use patches (0, 0) to (1, 1) of this map, each 2000 wide: 10 cells of 200.
        m_pMap = MakeGridMap(20, 20, 10);
        ASSERT_NE(m_pMap, nullptr);
    }
    void TearDown() override
    {
        // The map is null when SetUp stopped early. Otherwise the details of each patch end first,
        // while the map that holds their nodes and the database behind them still exist.
        if (m_pMap)
            for (int py = 0; py < m_pMap->GetPatchesY(); py++)
                for (int px = 0; px < m_pMap->GetPatchesX(); px++)
                    CDetailObject::ClearPatch(*m_pMap, px, py);
        FreeMap(m_pMap);
        delete m_pData;
        // A pointer left here would trip the next test's SetUp, which insists on a null g_Data.
        if (g_Data == m_pData)
            g_Data = nullptr;
        // Restored before the delete, so that g_Files does not point at a freed object in between.
        g_Files = m_pOldFiles;
        delete m_pFiles;
        IMapHost::SetCurrent(nullptr);
        // With an error code the removal reports a failure instead of throwing, so a file still in
        // use does not end the test run.
        std::error_code ec;
        std::filesystem::remove_all(m_strFolder, ec);
        if (m_bStartedScene)
            NiMainShutdown();
    }

    DetailCameraHost m_Host;
    std::string m_strFolder;
    CData* m_pData = nullptr;
    CQFiles* m_pFiles = nullptr;
    CQFiles* m_pOldFiles = nullptr;
    bool m_bStartedScene = false;
    CMap* m_pMap = nullptr;
};
} // namespace

TEST(DetailBacklightTest, EmissiveMixesAmbientAndSunByTheNormal)
{
    // With t as the normal's share towards the sun, facing it gives red 2 x (0.2 x 0.5 + 0.8 x
    // 0.8) = 1.48. The sun's blue equals the ambient blue, so their difference is 0 and blue keeps
    // just the reduced ambient part: 2 x 0.6 x 0.5 = 0.6.
    TDetailLight kLight;
    kLight.m_kAmbient = Color(0.2f, 0.4f, 0.6f);
    kLight.m_kSun = Color(1.0f, 0.8f, 0.6f);
    // The direction is the way the light travels, downwards here, so a normal pointing up faces
    // the sun.
    kLight.m_kSunDirection = Point3(0.0f, 0.0f, -1.0f);
    kLight.m_fBrightness = 2.0f;
    kLight.m_fBacklight = 0.5f;
    kLight.m_fTerrainLight = 0.8f;
    const Color kWhite(1.0f, 1.0f, 1.0f);
    struct TCase
    {
        const char* m_pszName;
        Point3 m_kNormal;
        Color m_kAmbient, m_kDiffuse;
        // The half lit case has t = 0.8 and no green diffuse, which leaves 2 x 0.5 x 0.4 x 0.6 =
        // 0.24 for green. The turned away case shows that t stops at 0: with t = -1 red would be
        // -0.68 instead of 0.4.
        Color m_kExpected;
    };
    // 2 x (Ma Ca (1 - t b) + Md (Cs - Ca) t L), worked by hand.
    const TCase aCases[] = {
        {"facing the sun", Point3(0.0f, 0.0f, 1.0f), kWhite, kWhite, Color(1.48f, 1.04f, 0.6f)},
        {"side on", Point3(1.0f, 0.0f, 0.0f), kWhite, kWhite, Color(0.4f, 0.8f, 1.2f)},
        {"turned away", Point3(0.0f, 0.0f, -1.0f), kWhite, kWhite, Color(0.4f, 0.8f, 1.2f)},
        {"half lit", Point3(0.6f, 0.0f, 0.8f), Color(0.5f, 0.5f, 0.5f), Color(1.0f, 0.0f, 1.0f),
         Color(1.144f, 0.24f, 0.36f)},
    };
    for (const TCase& c : aCases) {
        const Color k = CDetailObject::BacklightColor(kLight, c.m_kAmbient, c.m_kDiffuse, c.m_kNormal);
        EXPECT_NEAR(k.r, c.m_kExpected.r, 1e-5f) << c.m_pszName;
        EXPECT_NEAR(k.g, c.m_kExpected.g, 1e-5f) << c.m_pszName;
        EXPECT_NEAR(k.b, c.m_kExpected.b, 1e-5f) << c.m_pszName;
    }
}

TEST(DetailStandingTest, TheUpAxisFollowsTheGroundAndTheYawTurnsLast)
{
    struct TCase
    {
        Point3 m_kNormal;
        float m_fYaw;
        // Where the object's own z axis must end up. In the third case the tilt towards +x is
        // carried round to -y by the quarter turn. Turning first and tilting after would leave
        // this axis on the normal whatever the yaw.
        Point3 m_kUp;
    };
    // The yaw turns like the engine's z rotation: x goes to -y at a quarter.
    const TCase aCases[] = {
        {Point3(0.6f, 0.0f, 0.8f), 0.0f, Point3(0.6f, 0.0f, 0.8f)},
        {Point3(0.0f, -0.8f, 0.6f), 0.0f, Point3(0.0f, -0.8f, 0.6f)},
        {Point3(0.6f, 0.0f, 0.8f), 1.5707964f, Point3(0.0f, -0.6f, 0.8f)},
        {Point3(0.0f, 0.0f, 1.0f), 1.5707964f, Point3(0.0f, 0.0f, 1.0f)},
    };
    for (const TCase& c : aCases) {
        const Matrix3 m = CDetailObject::StandingRotation(c.m_kNormal, c.m_fYaw);
        const Point3 kUp = m * Point3(0.0f, 0.0f, 1.0f);
        EXPECT_NEAR(kUp.x, c.m_kUp.x, 1e-5f) << c.m_kNormal.x << " " << c.m_fYaw;
        EXPECT_NEAR(kUp.y, c.m_kUp.y, 1e-5f) << c.m_kNormal.x << " " << c.m_fYaw;
        EXPECT_NEAR(kUp.z, c.m_kUp.z, 1e-5f) << c.m_kNormal.x << " " << c.m_fYaw;
        // Still a rotation: the x axis keeps its length.
        const Point3 kX = m * Point3(1.0f, 0.0f, 0.0f);
        EXPECT_NEAR(kX.x * kX.x + kX.y * kX.y + kX.z * kX.z, 1.0f, 1e-5f);
    }
    // On flat ground the up axis says nothing about the yaw, so the x axis is checked instead: a
    // quarter turn takes it to (0, -1, 0).
    const Point3 kTurned = CDetailObject::StandingRotation(Point3(0.0f, 0.0f, 1.0f), 1.5707964f) *
                           Point3(1.0f, 0.0f, 0.0f);
    EXPECT_NEAR(kTurned.y, -1.0f, 1e-6f);
}

TEST_F(DetailObjectSceneTest, AnObjectStandsUnderThePatchAtItsPointLitAndWithoutShadow)
{
    // Divided by the patch width of 2000, both 2500 and 3500 round down to 1, hence patch (1, 1)
    // below.
    CDetailObject* pObject = CDetailObject::Create(*m_pMap, Point3(2500.0f, 3500.0f, 0.0f),
                                                   CQSID("Stones", true), nullptr);
    ASSERT_NE(pObject, nullptr);
    NiAVObject* pRoot = pObject->GetNode();
    ASSERT_NE(pRoot, nullptr);
    // Cells of 200 in patches of 10: the point lies in column 1, row 1.
    EXPECT_EQ(pRoot->GetParent(), m_pMap->GetPatchAt(1, 1)->GetRoot(CTerrainPatch::ROOT_DETAILS));
    EXPECT_EQ(FindWorldObjectForNode(pRoot, true), pObject);
    EXPECT_FLOAT_EQ(pRoot->GetTranslate().x, 2500.0f);
    EXPECT_FLOAT_EQ(pRoot->GetTranslate().y, 3500.0f);
    EXPECT_FLOAT_EQ(pRoot->GetScale(), 2.0f);
    EXPECT_TRUE(pRoot->GetSelectiveUpdate());
    EXPECT_NE(pObject->GetChangeFlags() & DETAIL_NO_SHADOW_BIT, 0u);
    EXPECT_FLOAT_EQ(pObject->GetKind().m_fFadeNear, 200.0f);
    EXPECT_FLOAT_EQ(pObject->GetKind().m_fFadeFar, 600.0f);
    EXPECT_NE(pRoot->GetControllers(), nullptr);

    auto* pMaterial = static_cast<NiMaterialProperty*>(pRoot->GetPropertyByType(NiProperty::MATERIAL));
    ASSERT_NE(pMaterial, nullptr);
    NiGeometry* pGeometry = FirstDetailGeometry(pRoot);
    ASSERT_NE(pGeometry, nullptr);
    // The geometry's copy must match the material's emittance exactly, so no tolerance is allowed.
    auto* pEmit = ::DynamicCast<NiColorExtraData>(pGeometry->GetExtraData(CQSID("cDetailEmittance", true)));
    ASSERT_NE(pEmit, nullptr);
    EXPECT_EQ(pEmit->GetColor().r, pMaterial->GetEmittance().r);
    EXPECT_EQ(pEmit->GetColor().g, pMaterial->GetEmittance().g);
    EXPECT_EQ(pEmit->GetColor().b, pMaterial->GetEmittance().b);

    // A new detail object starts with the no-shadow bit set, as checked above; switching its
    // shadow on must clear that bit.
    SetCastsShadow(*pObject, true);
    EXPECT_EQ(pObject->GetChangeFlags() & DETAIL_NO_SHADOW_BIT, 0u);

    // The patch's end finishes the object and unbinds its node.
    RefPtr<NiAVObject> spRoot(pRoot);
    // The reference taken above keeps the node alive past the object's end, so its parent and its
    // binding can still be asked for. pObject is not used after this call.
    CDetailObject::ClearPatch(*m_pMap, 1, 1);
    EXPECT_EQ(spRoot->GetParent(), nullptr);
    EXPECT_EQ(FindWorldObjectForNode(spRoot, true), nullptr);
    EXPECT_FALSE(CDetailObject::HasDetails(*m_pMap->GetPatchAt(1, 1)));
}

TEST_F(DetailObjectSceneTest, NoDefinitionOrNoPatchMakesNothing)
{
    EXPECT_EQ(CDetailObject::Create(*m_pMap, Point3(100.0f, 100.0f, 0.0f), CQSID("Nowhere", true), nullptr), nullptr);
    // A failed creation must leave nothing behind in the patch the point lies in.
    EXPECT_FALSE(CDetailObject::HasDetails(*m_pMap->GetPatchAt(0, 0)));
    // The name has a definition this time; x = -100 lies off the map, so the missing patch alone
    // must make the call return null.
    EXPECT_EQ(CDetailObject::Create(*m_pMap, Point3(-100.0f, 100.0f, 0.0f), CQSID("Stones", true), nullptr), nullptr);
}

TEST_F(DetailObjectSceneTest, TheFadeFollowsTheCameraWithHeightCountingHalfAndCullsWhenGone)
{
    CDetailObject* pObject = CDetailObject::Create(*m_pMap, Point3(500.0f, 700.0f, 0.0f),
                                                   CQSID("Stones", true), nullptr);
    ASSERT_NE(pObject, nullptr);
    NiAVObject* pRoot = pObject->GetNode();
    auto* pFade = ::DynamicCast<CAlphaFadeController>(pRoot->GetControllers());
    ASSERT_NE(pFade, nullptr);
    auto* pMaterial = static_cast<NiMaterialProperty*>(pRoot->GetPropertyByType(NiProperty::MATERIAL));
    ASSERT_NE(pMaterial, nullptr);
    // The offsets are added to the node's own place rather than to the point passed in, so the
    // height the object ended up at does not shift the distances.
    const Point3 kAt = pRoot->GetTranslate();
    struct TCase
    {
        Point3 m_kOffset;
        // Alpha is (600 - d) / 400 held between 0 and 1, where d counts height by half. The first
        // case has d = sqrt(240 x 240 + 320 x 320) = 400 and gives 0.5; 300 gives 0.75. At 100 the
        // object is inside the near fade and stays at 1, at 700 it is past the far one.
        float m_fAlpha;
        bool m_bCulled;
    };
    // Fade 200 to 600: 240 across and 640 up is 400 away, half way.
    const TCase aCases[] = {
        {Point3(240.0f, 0.0f, 640.0f), 0.5f, false},
        {Point3(0.0f, 100.0f, 0.0f), 1.0f, false},
        {Point3(0.0f, 700.0f, 0.0f), 0.0f, true},
        {Point3(0.0f, -300.0f, 0.0f), 0.75f, false},
    };
    // The culled case is followed by a visible one, so the last round also shows that the cull
    // flag comes off again when the camera returns.
    for (const TCase& c : aCases) {
        m_Host.m_spCamera->SetTranslate(kAt + c.m_kOffset);
        m_Host.m_spCamera->Update(0.0f, false);
        pFade->Update(1.0f);
        EXPECT_NEAR(pMaterial->GetAlpha(), c.m_fAlpha, 1e-5f) << c.m_kOffset.y;
        EXPECT_EQ(pRoot->GetAppCulled(), c.m_bCulled) << c.m_kOffset.y;
    }
}

TEST_F(DetailObjectSceneTest, TheHostPlacesObjectsOfTheDatabaseKindsAndSkipsUnknownNames)
{
    CDetailObjectHost kHost(*m_pMap);
    ASSERT_TRUE(m_pMap->SetVar(CQSID("detail_objects", true), FLOAT(1.0f)));
    // The list is split at the comma, and a name without a definition is dropped without spoiling
    // its neighbour.
    kHost.SetDetailNames(0, "Stones, Nowhere");
    EXPECT_EQ(kHost.FindDetailKind("Nowhere"), nullptr);
    const TDetailKind* pKind = kHost.FindDetailKind("Stones");
    ASSERT_NE(pKind, nullptr);
    EXPECT_TRUE(pKind->m_bHasDensity);
    EXPECT_FLOAT_EQ(pKind->m_fDensityMin, 0.5f);

    const int nMade = CDetailObject::PlaceInPatch(*m_pMap, 1, 0, kHost);
    ASSERT_GT(nMade, 0);
    NiNode* pDetails = m_pMap->GetPatchAt(1, 0)->GetRoot(CTerrainPatch::ROOT_DETAILS);
    int nBound = 0;
    // A child slot may be empty and is passed over. Each remaining child must be bound to a detail
    // object, or the cast gives null and the test stops before using it.
    for (uint32_t i = 0; i < pDetails->GetArrayCount(); i++) {
        NiAVObject* pChild = pDetails->GetAt(i);
        if (!pChild)
            continue;
        auto* pObject = dynamic_cast<CDetailObject*>(FindWorldObjectForNode(pChild, true));
        ASSERT_NE(pObject, nullptr);
        EXPECT_EQ(pObject->GetDefinitionId(), CQSID("Stones", true));
        // Patch 1 of row 0 spans x 2000 to 4000 and y 0 to 2000.
        EXPECT_GE(pChild->GetTranslate().x, 2000.0f);
        EXPECT_LE(pChild->GetTranslate().x, 4000.0f);
        EXPECT_LE(pChild->GetTranslate().y, 2000.0f);
        nBound++;
    }
    // Equal counts mean that the number PlaceInPatch returns is the number of nodes really hanging
    // under the patch.
    EXPECT_EQ(nBound, nMade);
}

TEST_F(DetailObjectSceneTest, ShadowShadersNeedTheSwitchAndTheFogTextureAndTouchOnlyMaterials)
{
    // The stone hangs one level down and the bare shape directly under the root, so the shader
    // walk has to descend to reach the stone.
    RefPtr<NiNode> spRoot(new NiNode);
    NiNode* pInner = new NiNode;
    spRoot->AttachChild(pInner);
    NiTriShape* pStone = new NiTriShape;
    SetDecalGeometryShader(*pStone, "_Detail_Stone");
    pInner->AttachChild(pStone);
    NiTriShape* pBare = new NiTriShape;
    spRoot->AttachChild(pBare);
    auto ShaderOf = [](NiGeometry* p) { return std::string(p->GetShader() ? p->GetShader()->GetName() : "<none>"); };
    // Null stands for a missing texturing property as well as for one with fewer than two shader
    // maps; the fog map is expected in slot 1.
    auto FogMapOf = [](NiGeometry* p) -> NiTexturingProperty::ShaderMap* {
        auto* pTexturing = static_cast<NiTexturingProperty*>(p->GetPropertyByType(NiProperty::TEXTURING));
        return pTexturing && pTexturing->GetShaderMapCount() > 1 ? pTexturing->GetShaderMap(1) : nullptr;
    };

    // The test map has no fog texture: shadows on or off, the shaders stay.
    ASSERT_EQ(m_pMap->GetFogTexture(), nullptr);
    for (bool bShadows : {true, false}) {
        m_Host.m_bShadows = bShadows;
        CDetailObject::SetBacklight(*m_pMap, spRoot, Point3(500.0f, 500.0f, 0.0f), Point3(0.0f, 0.0f, 1.0f), true);
        EXPECT_EQ(ShaderOf(pStone), "_Detail_Stone");
        EXPECT_EQ(FogMapOf(pStone), nullptr);
    }

    NiPixelData* pPixels = NiPixelData::Create(2, 2, NiPixelLayout::RGBA32);
    RefPtr<NiSourceTexture> spFog(NiSourceTexture::Create(TexturePrefs(), pPixels));
    // Called directly with a texture, so the host's shadow switch, left off by the loop above,
    // plays no part here.
    CDetailObject::ApplyShadowShaders(*spRoot, spFog);
    EXPECT_EQ(ShaderOf(pStone), "_Detail_Stone_Shadows");
    NiTexturingProperty::ShaderMap* pMap = FogMapOf(pStone);
    ASSERT_NE(pMap, nullptr);
    EXPECT_EQ(pMap->GetTexture(), spFog.Get());
    EXPECT_EQ(pMap->m_uiTexCoord, 1u);
    EXPECT_EQ(pMap->m_eClamp, 3u);
    EXPECT_EQ(pMap->m_eFilter, 1u);
    // A geometry without a material gets neither.
    EXPECT_EQ(pBare->GetShader(), nullptr);
    EXPECT_EQ(pBare->GetPropertyByType(NiProperty::TEXTURING), nullptr);
}
