#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/IEnvChanger.h"
#include "Src/Common/MapScene/MapLighting.h"
#include "Src/Common/Render/RenderClasses.h"
#include "Src/Common/Render/SkyBox.h"
#include "Src/Common/Terrain/CTerrainPatch.h"
#include "engine/renderer/NiD3DShaderRegistry.h"
#include "engine/scene/NiCamera.h"
#include "engine/scene/NiFogProperty.h"
#include "engine/scene/NiGeometry.h"
#include "engine/scene/NiImageLoader.h"
#include "engine/scene/NiIntegerExtraData.h"
#include "engine/scene/NiMaterialProperty.h"
#include "engine/scene/NiMatrix3.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiPixelData.h"
#include "engine/scene/NiSceneLoaders.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/NiSourceTexture.h"
#include "engine/scene/NiTexturingProperty.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVectorVariants.h"
#include "library/scenegraph/SceneTraversal.h"
#include "tests/Common/Map/MapTestFixture.h"
#include "tools/skydome/SkyDome.h"

namespace
{
// A host that records the sun light and serves the sky from the data
// folder through a scene root of its own.
class LightingHost : public FakeMapHost
{
public:
    void SetSunLightRotation(const Matrix3& kRotation, float) override
    {
        m_kSunRotation = kRotation;
        m_nSunTurns++;
    }
    void SetSunLightColor(float r, float g, float b) override { m_afSunColor[0] = r, m_afSunColor[1] = g, m_afSunColor[2] = b; }
    void SetBackgroundColor(float r, float g, float b) override { m_vecBackground = {r, g, b}; }
    void UpdateSceneFog() override { m_nSceneFogUpdates++; }
    TSkyBox* GetSkyBox() override { return m_pSky; }
    bool SetSkyBox(TSkyBox* pSky) override
    {
        if (!m_bHoldsSky)
            return false;
        m_pSky = pSky;
        return true;
    }
    NiNode* GetSceneRoot() override { return m_spSceneRoot; }
    TModelData* GetModelInstance(const char* pszFileName) override
    {
        m_Requested.push_back(pszFileName);
        const std::string strPath = std::string(QUANDOR_TEST_DATA) + "/../../" + pszFileName;
        std::ifstream kFile(strPath, std::ios::binary);
        const std::vector<char> vecBytes((std::istreambuf_iterator<char>(kFile)), std::istreambuf_iterator<char>());
        NiSceneStream kStream;
        if (vecBytes.empty() || !kStream.LoadFromMemory(vecBytes.data(), vecBytes.size()) ||
            kStream.GetTopObjectCount() == 0)
        {
            m_strLoadError = kStream.GetErrorText();
            return nullptr;
        }
        NiNode* pkRoot = DynamicCast<NiNode>(kStream.GetObjectAt(0));
        if (!pkRoot)
            return nullptr;
        TModelData* pModel = new TModelData(pkRoot);
        m_Live.push_back(pModel);
        return pModel;
    }
    void ReleaseModelInstance(TModelData* pModel) override
    {
        m_Released.push_back(pModel);
        delete pModel;
    }

    std::vector<float> m_vecBackground;
    int m_nSceneFogUpdates = 0;
    Matrix3 m_kSunRotation;
    int m_nSunTurns = 0;
    float m_afSunColor[3] = {};
    bool m_bHoldsSky = false;
    TSkyBox* m_pSky = nullptr;
    RefPtr<NiNode> m_spSceneRoot = new NiNode;
    std::vector<std::string> m_Requested;
    std::vector<TModelData*> m_Live;
    std::string m_strLoadError;
    std::vector<TModelData*> m_Released;
};

class LightingTest : public testing::Test
{
protected:
    void SetUp() override
    {
        IMapHost::SetCurrent(&m_Host);
        m_pMap = MakeGridMap(16, 16, 16);
    }
    void TearDown() override
    {
        FreeMap(m_pMap);
        IMapHost::SetCurrent(nullptr);
    }
    uint8_t& Light(int i, int j) { return m_pMap->GetLighting()[i + j * m_pMap->GetRowStride()]; }

    LightingHost m_Host;
    CMap* m_pMap = nullptr;
};

void ExpectPoint(const Point3& k, float x, float y, float z, const char* pszWhat)
{
    EXPECT_NEAR(k.x, x, 1e-6f) << pszWhat;
    EXPECT_NEAR(k.y, y, 1e-6f) << pszWhat;
    EXPECT_NEAR(k.z, z, 1e-6f) << pszWhat;
}

// ------------------------------------------------------------- the sun

TEST_F(LightingTest, SunAtAltitudeAndAzimuthZeroPointsAlongX)
{
    m_pMap->SetVar(CQSID("sun_azimuth", true), FLOAT(0.0f));
    m_pMap->SetSunAltitude(0.0f);
    ExpectPoint(m_pMap->GetSunDirection(), 1.0f, 0.0f, 0.0f, "set 0");
    // Set 0 turns the application's sun light to the same rotation.
    EXPECT_GT(m_Host.m_nSunTurns, 0);
    EXPECT_EQ(m_Host.m_kSunRotation.GetEntry(0, 0), 1.0f);
    const int nTurns = m_Host.m_nSunTurns;
    m_pMap->SetVar(CQSID("sun_altitude_unit", true), FLOAT(0.0f));
    m_pMap->SetVar(CQSID("sun_azimuth_unit", true), FLOAT(0.0f));
    ExpectPoint(m_pMap->GetSunDirectionUnit(), 1.0f, 0.0f, 0.0f, "set 1");
    EXPECT_EQ(m_Host.m_nSunTurns, nTurns) << "the unit set leaves the sun light alone";
}

TEST_F(LightingTest, SunDirectionIsAUnitVectorAtTheAltitude)
{
    // |z| = sin(altitude) whatever the azimuth: the direction leaves the
    // ground at the sun's altitude.
    const struct
    {
        float fAltitude, fAzimuth;
    } akCases[] = {{30.0f, 0.0f}, {60.0f, 45.0f}, {45.0f, 200.0f}};
    for (const auto& k : akCases)
    {
        m_pMap->SetVar(CQSID("sun_azimuth", true), FLOAT(k.fAzimuth));
        m_pMap->SetSunAltitude(k.fAltitude);
        const Point3& d = m_pMap->GetSunDirection();
        EXPECT_NEAR(d.Length(), 1.0f, 1e-6f);
        EXPECT_NEAR(std::fabs(d.z), std::sin(k.fAltitude * 3.14159265358979 / 180.0), 1e-6) << k.fAltitude;
    }
}

TEST_F(LightingTest, FogColourReachesTheBackgroundClampedOnlyWithAFogProperty)
{
    m_pMap->ApplyFogColor(color(1.5f, 0.5f, 0.25f));
    EXPECT_TRUE(m_Host.m_vecBackground.empty());
    EXPECT_EQ(m_Host.m_nSceneFogUpdates, 0);
    m_pMap->GetSceneRoot(BaseMap::ROOT_MAP)->AttachProperty(new NiFogProperty);
    m_pMap->ApplyFogColor(color(1.5f, 0.5f, 0.25f));
    EXPECT_EQ(m_Host.m_vecBackground, (std::vector<float>{1.0f, 0.5f, 0.25f}));
    EXPECT_EQ(m_Host.m_nSceneFogUpdates, 1);
    EXPECT_EQ(m_pMap->GetColorFog().m_afValues[0], 1.5f) << "the stored colour is not clamped";
}

TEST_F(LightingTest, ReadSunAzimuthTakesTheUnitValueOnlyWhenAsked)
{
    CQVarObjectPtr spBoth(new CQVarList);
    spBoth->SetVar(CQSID("sun_azimuth", true), FLOAT(10.0f));
    spBoth->SetVar(CQSID("sun_azimuth_unit", true), FLOAT(20.0f));
    CQVarObjectPtr spPlain(new CQVarList);
    spPlain->SetVar(CQSID("sun_azimuth", true), FLOAT(30.0f));
    EXPECT_EQ(ReadSunAzimuth(*spBoth, false), 10.0f);
    EXPECT_EQ(ReadSunAzimuth(*spBoth, true), 20.0f);
    EXPECT_EQ(ReadSunAzimuth(*spPlain, true), 30.0f);
}

TEST_F(LightingTest, SunColourGoesToTheSunLight)
{
    m_pMap->SetVar(CQSID("color_sun", true), color(0.5f, 0.25f, 1.0f));
    EXPECT_EQ(m_Host.m_afSunColor[0], 0.5f);
    EXPECT_EQ(m_Host.m_afSunColor[1], 0.25f);
    EXPECT_EQ(m_Host.m_afSunColor[2], 1.0f);
}

// A registry holding the five constants for one test.
class ConstantsScope
{
public:
    ConstantsScope()
    {
        m_bOwn = NiD3DShaderRegistry::GetD3DRegistry() == nullptr;
        if (m_bOwn)
            NiD3DShaderRegistry::Create();
        for (const char* psz : {"cSunColor", "cAmbientLight", "cSunSpecColor", "vSunDirection"})
            NiD3DShaderRegistry::AddGlobalConstantRef(6, 12, m_afZero, CQSID(psz));
        NiD3DShaderRegistry::AddGlobalConstantRef(4, 4, m_afZero, CQSID("fBrightness"));
    }
    ~ConstantsScope()
    {
        for (const char* psz : {"cSunColor", "cAmbientLight", "cSunSpecColor", "vSunDirection", "fBrightness"})
            NiD3DShaderRegistry::ReleaseGlobalConstantRef(CQSID(psz));
        if (m_bOwn)
            NiD3DShaderRegistry::Destroy();
    }
    static std::vector<float> Get(const char* pszName)
    {
        uint32_t uSize = 0;
        const void* pv = nullptr;
        if (!NiD3DShaderRegistry::GetGlobalConstant(uSize, pv, CQSID(pszName)))
            return {};
        const float* pf = static_cast<const float*>(pv);
        return std::vector<float>(pf, pf + uSize / 4);
    }

private:
    bool m_bOwn = false;
    float m_afZero[3] = {};
};

TEST_F(LightingTest, LightingPresetWritesTheSetsConstantsOncePerChange)
{
    ConstantsScope kConstants;
    m_pMap->SetVar(CQSID("color_sun", true), color(1.0f, 0.5f, 0.25f));
    m_pMap->SetVar(CQSID("color_ambient", true), color(0.25f, 0.25f, 0.125f));
    m_pMap->SetVar(CQSID("brightness", true), FLOAT(2.0f));
    m_pMap->SetVar(CQSID("sun_azimuth", true), FLOAT(0.0f));
    m_pMap->SetSunAltitude(0.0f);
    m_pMap->ApplyEnvironmentChangers(nullptr);

    m_pMap->ApplyLightingPreset(true, 0);
    EXPECT_EQ(m_pMap->GetActiveLightSet(), 0);
    // Sun x b minus ambient x b; ambient x b; sun x b; the negated direction.
    EXPECT_EQ(ConstantsScope::Get("cSunColor"), (std::vector<float>{1.5f, 0.5f, 0.25f}));
    EXPECT_EQ(ConstantsScope::Get("cAmbientLight"), (std::vector<float>{0.5f, 0.5f, 0.25f}));
    EXPECT_EQ(ConstantsScope::Get("cSunSpecColor"), (std::vector<float>{2.0f, 1.0f, 0.5f}));
    const std::vector<float> vecDirection = ConstantsScope::Get("vSunDirection");
    ASSERT_EQ(vecDirection.size(), 3u);
    EXPECT_EQ(vecDirection[0], -1.0f);
    EXPECT_EQ(ConstantsScope::Get("fBrightness"), (std::vector<float>{2.0f}));

    // The same set again without force leaves the constants alone.
    const float afMarker[3] = {9.0f, 9.0f, 9.0f};
    NiD3DShaderRegistry::SetGlobalConstant(12, afMarker, CQSID("cSunColor"));
    m_pMap->ApplyLightingPreset(false, 0);
    EXPECT_EQ(ConstantsScope::Get("cSunColor"), (std::vector<float>{9.0f, 9.0f, 9.0f}));
    // Force writes them again.
    m_pMap->ApplyLightingPreset(true, 0);
    EXPECT_EQ(ConstantsScope::Get("cSunColor"), (std::vector<float>{1.5f, 0.5f, 0.25f}));
    // Another set is a change.
    m_pMap->SetVar(CQSID("brightness_unit", true), FLOAT(1.0f));
    m_pMap->ApplyEnvironmentChangers(nullptr);
    m_pMap->ApplyLightingPreset(false, 1);
    EXPECT_EQ(m_pMap->GetActiveLightSet(), 1);
    EXPECT_EQ(ConstantsScope::Get("fBrightness"), (std::vector<float>{1.0f}));
}

// ------------------------------------------------------ terrain light

TEST_F(LightingTest, VertexLightIsWhiteScaledByTheByte)
{
    const struct
    {
        uint8_t ucByte;
        float fLight;
    } akCases[] = {{255, 1.0f}, {0, 0.0f}, {51, 0.2f}};
    for (const auto& k : akCases)
    {
        Light(3, 4) = k.ucByte;
        ExpectPoint(m_pMap->GetVertexLight(3, 4), k.fLight, k.fLight, k.fLight, "byte");
    }
}

TEST_F(LightingTest, LightAtPointReadsTheNearestVertexClampedToTheGrid)
{
    for (int j = 0; j <= 16; j++)
        for (int i = 0; i <= 16; i++)
            Light(i, j) = static_cast<uint8_t>(i + 17 * j);
    const struct
    {
        float x, y;
        int i, j;
    } akCases[] = {
        {-1000.0f, -1000.0f, 0, 0},
        {199.0f, 0.0f, 1, 0},       // 199 / 200 + 0.5 = 1.495
        {99.0f, 301.0f, 0, 2},      // 0.995 and 2.005
        {50000.0f, 3150.0f, 16, 16},
    };
    for (const auto& k : akCases)
    {
        const float fExpected = static_cast<float>(static_cast<uint8_t>(k.i + 17 * k.j)) / 255.0f;
        EXPECT_NEAR(m_pMap->GetLightAtPoint(k.x, k.y).x, fExpected, 1e-7f) << k.x << ", " << k.y;
    }
}

std::vector<CMapObject*> g_vecRefreshed;
void RecordRefresh(CMapObject* pObject)
{
    g_vecRefreshed.push_back(pObject);
}

TEST_F(LightingTest, RefreshAllObjectsReachesHiddenObjectsToo)
{
    CMapObject kShown, kAuxiliary;
    kShown.SetPositionField(Vec3{MapX(300.0f), MapX(300.0f), MapX(0.0f)});
    kAuxiliary.SetPositionField(Vec3{MapX(3000.0f), MapX(3000.0f), MapX(0.0f)});
    kAuxiliary.SetStateBits(CMapObject::STATE_AUXILIARY);
    FileIntoPatch(*m_pMap, kShown);
    FileIntoPatch(*m_pMap, kAuxiliary);
    g_vecRefreshed.clear();
    BaseMap::ObjectLightingHook() = RecordRefresh;
    m_pMap->RefreshAllObjects();
    BaseMap::ObjectLightingHook() = nullptr;
    EXPECT_EQ(g_vecRefreshed.size(), 2u);
    EXPECT_NE(std::find(g_vecRefreshed.begin(), g_vecRefreshed.end(), &kAuxiliary), g_vecRefreshed.end());
    m_pMap->GetPatchAt(0, 0)->RemoveObject(&kShown);
    m_pMap->GetPatchAt(0, 0)->RemoveObject(&kAuxiliary);
    kShown.Done();
    kAuxiliary.Done();
}

// ------------------------------------------------- environment changers

class FakeChanger : public IEnvChanger
{
public:
    explicit FakeChanger(const Point3& kPos) : m_kPos(kPos), m_spVars(new CQVarList) {}
    CQObject* GetEnvObject() override { return m_spVars.Get(); }
    CQVarObject& GetEnvVars() override { return *m_spVars; }
    Point3 GetEnvPosition() override { return m_kPos; }
    FakeChanger& Set(const char* pszName, float f)
    {
        m_spVars->SetVar(CQSID(pszName, true), FLOAT(f));
        return *this;
    }

    Point3 m_kPos;
    CQVarObjectPtr m_spVars;
};

// A camera 1000 above the origin looking straight down with y up: its ray
// through the view point (0, -0.25) meets the ground at (0, -125, 0)
// (frustum top 0.5: -0.5 + 0.375 x 1 = -0.125 per unit of depth).
RefPtr<NiCamera> MakeDownCamera()
{
    RefPtr<NiCamera> spCamera = new NiCamera;
    spCamera->SetTranslate(Point3(0.0f, 0.0f, 1000.0f));
    spCamera->Update(0.0f);
    EXPECT_TRUE(spCamera->LookAt(Point3(0.0f, 0.0f, 0.0f), Point3(0.0f, 1.0f, 0.0f)));
    spCamera->Update(0.0f);
    return spCamera;
}

class EnvironmentTest : public LightingTest
{
protected:
    void SetUp() override
    {
        LightingTest::SetUp();
        m_pMap->SetSunAltitude(60.0f);
        m_spCamera = MakeDownCamera();
    }
    void TearDown() override
    {
        for (FakeChanger* p : m_Changers)
        {
            m_pMap->UnregisterEnvChanger(p);
            delete p;
        }
        LightingTest::TearDown();
    }
    FakeChanger& Add(float fDistance, float fRange, float fAltitude)
    {
        FakeChanger* p = new FakeChanger(Point3(fDistance, -125.0f, 0.0f));
        p->Set("range", fRange).Set("sun_altitude", fAltitude);
        m_Changers.push_back(p);
        m_pMap->RegisterEnvChanger(p);
        return *p;
    }
    float Altitude()
    {
        m_pMap->ApplyEnvironmentChangers(m_spCamera);
        return m_pMap->GetFrameEnvironment().SunAltitude(0);
    }

    RefPtr<NiCamera> m_spCamera;
    std::vector<FakeChanger*> m_Changers;
};

TEST_F(EnvironmentTest, ChangerWeightFallsWithTheSquareOfItsDistance)
{
    const struct
    {
        const char* pszCase;
        float fDistance, fRange, fExpected;
    } akCases[] = {
        {"under the view point: weight 1", 0.0f, 1000.0f, 20.0f},
        {"at its range: weight 0", 1000.0f, 1000.0f, 60.0f},
        {"beyond its range", 1500.0f, 1000.0f, 60.0f},
        // Weight 0.75: 0.75 x 20 + 0.25 x 60.
        {"at half its range: weight 0.75", 500.0f, 1000.0f, 30.0f},
    };
    for (const auto& k : akCases)
    {
        FakeChanger& kChanger = Add(k.fDistance, k.fRange, 20.0f);
        EXPECT_NEAR(Altitude(), k.fExpected, 1e-4f) << k.pszCase;
        m_pMap->UnregisterEnvChanger(&kChanger);
    }
}

TEST_F(EnvironmentTest, TwoHalfWeightsAddHalfTheMapsValue)
{
    // d / range = sqrt(0.5): weight 0.5 each; sum 40, total 1, largest 0.5.
    const float fDistance = 1000.0f * std::sqrt(0.5f);
    Add(fDistance, 1000.0f, 30.0f);
    Add(-fDistance, 1000.0f, 50.0f);
    EXPECT_NEAR(Altitude(), 20.0f + 0.5f * 60.0f, 1e-3f);
}

TEST_F(EnvironmentTest, HiddenChangersAndChangersInFogContributeNothing)
{
    Add(0.0f, 1000.0f, 20.0f).Set("hidden", 1.0f);
    EXPECT_NEAR(Altitude(), 60.0f, 1e-5f);
    m_Changers.back()->Set("hidden", 0.0f).Set("hide_in_fog", 1.0f);
    // The changer stands in cell (0, 0); fog 0.5 or more hides it.
    uint8_t& rucFog = m_pMap->GetFogDisplay()[0];
    const struct
    {
        uint8_t ucFog;
        float fExpected;
    } akCases[] = {{0, 20.0f}, {128, 60.0f}, {255, 60.0f}, {64, 20.0f + (64.0f / 255.0f * 2.0f) * 40.0f}};
    for (const auto& k : akCases)
    {
        rucFog = k.ucFog;
        EXPECT_NEAR(Altitude(), k.fExpected, 1e-3f) << int(k.ucFog);
    }
}

TEST_F(EnvironmentTest, AltitudesFoldAndNoCameraKeepsTheMapsOwnValues)
{
    Add(0.0f, 1000.0f, 120.0f).Set("FOV", 45.0f);
    EXPECT_NEAR(Altitude(), 60.0f - 0.0f, 1e-5f) << "120 counts as 60";
    m_Changers.back()->Set("sun_altitude", 100.0f);
    EXPECT_NEAR(Altitude(), 80.0f, 1e-5f);
    EXPECT_NEAR(m_pMap->GetFieldOfView(), 45.0f, 1e-5f);
    m_pMap->ApplyEnvironmentChangers(nullptr);
    EXPECT_EQ(m_pMap->GetFrameEnvironment().SunAltitude(0), 60.0f);
    EXPECT_EQ(m_pMap->GetFieldOfView(), 60.0f);
}

TEST_F(EnvironmentTest, ForcedPresetReplacesTheEnvironmentWithoutBlending)
{
    FakeChanger& kChanger = Add(5000.0f, 10.0f, 130.0f);
    kChanger.m_spVars->SetVar(CQSID("name", true), str(CQString("dusk")));
    kChanger.m_spVars->SetVar(CQSID("color_sun", true), color(1.0f, 0.5f, 0.0f));
    ASSERT_EQ(m_pMap->FindEnvChanger(CQSID("dusk", true)), &kChanger);
    m_pMap->SetVar(CQSID("brightness", true), FLOAT(2.5f));
    m_pMap->SelectSkyPreset(CQSID("dusk", true));
    EXPECT_EQ(m_pMap->GetForcedEnvChanger(), &kChanger);
    m_pMap->ApplyEnvironmentChangers(m_spCamera);
    const TFrameEnvironment& e = m_pMap->GetFrameEnvironment();
    EXPECT_EQ(e.SunAltitude(0), 50.0f);
    EXPECT_EQ(e.SunAltitude(1), 50.0f) << "the unit altitude falls back to sun_altitude";
    EXPECT_EQ(e.SunColor(1)[1], 0.5f) << "the unit colour falls back to color_sun";
    EXPECT_EQ(e.Brightness(0), 2.5f) << "a key the changer lacks keeps the map's value";
    m_pMap->ClearSky();
    EXPECT_EQ(m_pMap->GetForcedEnvChanger(), nullptr);
    EXPECT_NEAR(Altitude(), 60.0f, 1e-5f);
}

// --------------------------------------------------- occlusion quads

TEST_F(LightingTest, FactionColourQuadsAreMadeOnceAndRecoloured)
{
    m_pMap->SetupFactionColors();
    NiNode* pNode = m_pMap->GetOcclusionNode();
    ASSERT_NE(pNode, nullptr);
    ASSERT_EQ(pNode->GetChildCount(), 12u);
    for (uint32_t k = 0; k < 12; k++)
    {
        auto* pQuad = DynamicCast<NiGeometry>(pNode->GetAt(k));
        ASSERT_NE(pQuad, nullptr);
        EXPECT_EQ(pQuad->GetRenderClass(), 23);
        EXPECT_TRUE(pQuad->GetAppCulled());
        auto* pFaction = DynamicCast<NiIntegerExtraData>(pQuad->GetExtraData(CQSID("iFaction")));
        ASSERT_NE(pFaction, nullptr);
        EXPECT_EQ(pFaction->GetValue(), 17 + static_cast<int>(k));
        auto* pMaterial = static_cast<NiMaterialProperty*>(pQuad->GetPropertyByType(NiProperty::MATERIAL));
        ASSERT_NE(pMaterial, nullptr);
        EXPECT_EQ(pMaterial->GetAlpha(), 0.5f);
    }
    NiAVObject* pFirst = pNode->GetAt(0);
    m_pMap->ResetFactions();
    BaseMap::FactionColorHook() = [](CBaseFaction*, float afColor[3]) {
        afColor[0] = 0.0f, afColor[1] = 0.5f, afColor[2] = 1.0f;
    };
    m_pMap->SetupFactionColors();
    BaseMap::FactionColorHook() = nullptr;
    EXPECT_EQ(pNode->GetAt(0), pFirst) << "the existing quad is kept";
    auto* pMaterial = static_cast<NiMaterialProperty*>(pFirst->GetPropertyByType(NiProperty::MATERIAL));
    EXPECT_EQ(pMaterial->GetDiffuseColor().g, 0.5f);

    m_pMap->ResetOcclusionSwitches();
    for (uint32_t k = 0; k < 12; k++)
        EXPECT_FALSE(pNode->GetAt(k)->GetAppCulled());
    m_pMap->SetOcclusionSwitch(3);
    m_pMap->ApplyOcclusionSwitches();
    for (uint32_t k = 0; k < 12; k++)
        EXPECT_EQ(pNode->GetAt(k)->GetAppCulled(), k != 2) << k;
}

// ------------------------------------------------------------ sky box

int CountGeometry(NiAVObject* pkObject, const char*, void* pv)
{
    if (auto* pGeometry = DynamicCast<NiGeometry>(pkObject))
    {
        auto* pCounts = static_cast<std::vector<int32_t>*>(pv);
        pCounts->push_back(pGeometry->GetRenderClass());
    }
    return 1;
}

TEST_F(LightingTest, ShippedSkyLoadsMarksItsGeometryAndFollowsTheCamera)
{
    const bool bStartedScene = !NiMainIsStarted();
    NiMainStartup();
    m_Host.m_bHoldsSky = true;
    m_pMap->SetSkySet("clear");
    TSkyBox* pSky = m_Host.m_pSky;
    ASSERT_NE(pSky, nullptr);
    ASSERT_EQ(m_Host.m_Requested, (std::vector<std::string>{"data/models/sky/clear/sky.nif"}));
    ASSERT_EQ(m_Host.m_Live.size(), 1u) << m_Host.m_strLoadError;
    ASSERT_NE(pSky->m_spRoot, nullptr);
    EXPECT_EQ(pSky->m_spRoot->GetParent(), m_Host.m_spSceneRoot);
    EXPECT_EQ(pSky->m_kShown.pModel, pSky->m_kDefault.pModel);
    std::vector<int32_t> vecClasses;
    TraverseScene(pSky->m_spRoot, CountGeometry, nullptr, &vecClasses);
    ASSERT_FALSE(vecClasses.empty());
    for (int32_t iClass : vecClasses)
        EXPECT_EQ(iClass, RENDER_CLASS_SKY);

    RefPtr<NiCamera> spCamera = MakeDownCamera();
    spCamera->SetTranslate(Point3(1200.0f, -40.0f, 700.0f));
    spCamera->Update(0.0f);
    pSky->FollowCamera(spCamera);
    const Point3& kSkyAt = pSky->m_spRoot->GetWorldTranslate();
    EXPECT_EQ(kSkyAt.x, 1200.0f);
    EXPECT_EQ(kSkyAt.y, -40.0f);
    EXPECT_EQ(kSkyAt.z, 700.0f);

    // A new set replaces the record; the old one leaves nothing behind.
    TModelData* pOldModel = pSky->m_kDefault.pModel;
    m_pMap->SetSkySet("none_such");
    EXPECT_EQ(m_Host.m_spSceneRoot->GetChildCount(), 0u);
    EXPECT_EQ(m_Host.m_Released, (std::vector<TModelData*>{pOldModel}));
    ASSERT_NE(m_Host.m_pSky, nullptr);
    EXPECT_EQ(m_Host.m_pSky->m_spRoot, nullptr);
    m_Host.m_pSky->Release();
    delete m_Host.m_pSky;
    m_Host.m_pSky = nullptr;
    if (bStartedScene)
        NiMainShutdown();
}

// The grey clouds and the galaxy sky load from their exact paths, each a
// sky-marked geometry whose base map names its image; the clouds' image is
// grey, so the sky box can colour it from its first bytes.
TEST_F(LightingTest, ShippedGreyCloudsAndGalaxySkiesLoadWithTheirImages)
{
    const bool bStartedScene = !NiMainIsStarted();
    NiMainStartup();
    m_Host.m_bHoldsSky = true;
    struct TCase
    {
        const char* pszSet;
        const char* pszModel;
        const char* pszImage;
        int32_t iRenderClass;   // the galaxy is not marked
    };
    const TCase akCases[] = {
        {"bw_clouds", "data/models/sky/bw_clouds/sky.nif", "data/textures/sky/bw_clouds.dds", RENDER_CLASS_SKY},
        {"Galaxy", "data/models/galaxy/sky.nif", "data/textures/sky/galaxy.dds", 0},
    };
    for (const TCase& k : akCases) {
        SCOPED_TRACE(k.pszSet);
        m_Host.m_Requested.clear();
        m_pMap->SetSkySet(k.pszSet);
        ASSERT_EQ(m_Host.m_Requested, (std::vector<std::string>{k.pszModel}));
        TSkyBox* pSky = m_Host.m_pSky;
        ASSERT_NE(pSky, nullptr);
        ASSERT_NE(pSky->m_spRoot, nullptr) << m_Host.m_strLoadError;
        auto* pkDome = DynamicCast<NiGeometry>(pSky->m_spRoot->GetAt(0));
        ASSERT_NE(pkDome, nullptr);
        EXPECT_EQ(pkDome->GetRenderClass(), k.iRenderClass);
        auto* pkTexturing = static_cast<NiTexturingProperty*>(pkDome->GetPropertyByType(NiProperty::TEXTURING));
        ASSERT_NE(pkTexturing, nullptr);
        auto* pkImage = DynamicCast<NiSourceTexture>(pkTexturing->GetBaseTexture());
        ASSERT_NE(pkImage, nullptr);
        EXPECT_STREQ(pkImage->GetFileName(), k.pszImage);
    }

    NiImageLoader kImages;
    RefPtr<NiPixelData> spClouds = kImages.ReadImageFile(
        std::filesystem::canonical(std::string(QUANDOR_TEST_DATA) + "/../../data/textures/sky/bw_clouds.dds").c_str(),
        nullptr);
    ASSERT_NE(spClouds, nullptr);
    const uint32_t uiStride = spClouds->GetSizeInBytes(0) / (spClouds->GetWidth() * spClouds->GetHeight());
    ASSERT_GE(uiStride, 3u);
    const uint8_t* pucPixels = spClouds->GetPixels();
    uint8_t ucLow = 255, ucHigh = 0;
    for (uint32_t i = 0; i < spClouds->GetWidth() * spClouds->GetHeight(); i++) {
        const uint8_t* p = pucPixels + i * uiStride;
        ASSERT_EQ(p[0], p[1]) << i;
        ASSERT_EQ(p[1], p[2]) << i;
        ucLow = std::min(ucLow, p[0]);
        ucHigh = std::max(ucHigh, p[0]);
    }
    EXPECT_GT(ucHigh - ucLow, 100);
    m_pMap->SetSkySet("none_such");
    m_Host.m_pSky->Release();
    delete m_Host.m_pSky;
    m_Host.m_pSky = nullptr;
    if (bStartedScene)
        NiMainShutdown();
}

TEST_F(LightingTest, SkyGeometryMarkAlwaysContinues)
{
    RefPtr<NiNode> spNode = new NiNode;
    EXPECT_TRUE(MarkSkyGeometry(spNode));
    EXPECT_TRUE(MarkSkyGeometry(nullptr));
}

TEST(SkyDomeTool, CommittedSkyIsWhatTheToolWrites)
{
    std::vector<char> vecBytes;
    ASSERT_TRUE(WriteSkyDome(vecBytes));
    std::ifstream kFile(std::string(QUANDOR_TEST_DATA) + "/../../data/models/sky/clear/sky.nif", std::ios::binary);
    ASSERT_TRUE(kFile.good()) << "run the skydome tool into data/models/sky/clear/sky.nif";
    const std::vector<char> vecCommitted((std::istreambuf_iterator<char>(kFile)), std::istreambuf_iterator<char>());
    EXPECT_EQ(vecCommitted, vecBytes);
}
} // namespace

namespace
{
// Each default-data row of the map's class defaults names a variant class
// that reads its value, as the database's loader needs.
TEST(MapClassDefaults, DefaultDataRowsReadAsTheirTypes)
{
    std::ifstream kFile(std::string(QUANDOR_TEST_DATA) + "/../../data/db/etc/Props.tsv");
    ASSERT_TRUE(kFile.good());
    std::string strLine;
    ASSERT_TRUE(std::getline(kFile, strLine));
    EXPECT_EQ(strLine, "id\ttype\tvalue");
    ASSERT_NE(FindClassByName("BaseMap"), nullptr);
    std::vector<std::string> vecNames;
    while (std::getline(kFile, strLine))
    {
        const size_t uTab1 = strLine.find('\t');
        const size_t uTab2 = strLine.find('\t', uTab1 + 1);
        ASSERT_NE(uTab2, std::string::npos) << strLine;
        const std::string strId = strLine.substr(0, uTab1);
        const std::string strType = strLine.substr(uTab1 + 1, uTab2 - uTab1 - 1);
        const std::string strValue = strLine.substr(uTab2 + 1);
        ASSERT_EQ(strId.rfind("BaseMap.", 0), 0u) << strId;
        vecNames.push_back(strId.substr(8));
        CQVariant* pValue = CQVariant::DynamicCast(CreateObjectById(CQSID(strType.c_str(), false)));
        ASSERT_NE(pValue, nullptr) << strType;
        EXPECT_TRUE(pValue->Parse(CQString(strValue.c_str()))) << strId;
        delete pValue;
    }
    for (const char* psz : {"color_sun", "color_sun_unit", "color_ambient", "color_ambient_unit", "color_fog",
                            "brightness", "shadow_angles", "sun_altitude", "sun_azimuth", "fog_distance", "sky_set"})
        EXPECT_NE(std::find(vecNames.begin(), vecNames.end(), psz), vecNames.end()) << psz;
}
} // namespace
