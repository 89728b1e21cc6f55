/*
 * Gives a CWeatherEffect a world that the test controls and checks that no scene object outlives
 * it. The fixture starts the scene classes, builds the host, the parent nodes and then the
 * weather, and takes them down weather first before comparing the live object counts. In between,
 * the weather's requests reach the host, which answers from public fields and writes asset, effect
 * and sound requests to one log that LogOf filters by prefix.
 */
#pragma once
// The weather's host for tests: a camera placed by hand, a scripted
// generator, textures made on request (none for names marked missing), a
// raindrop model of a node with one mesh, a map with a terrain root, a
// clock, sun values and the lightning values, and a log of the post effects
// and sounds asked for.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "Src/Game/App/IWeatherHost.h"
#include "Src/Game/Presentation/WeatherEffect.h"
#include "engine/scene/NiCamera.h"
#include "engine/scene/NiMaterialProperty.h"
#include "engine/scene/NiMatrix3.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiSceneLoaders.h"
#include "engine/scene/NiSourceTexture.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/NiViewFrustum.h"
#include "engine/scene/TexturePrefs.h"
#include "tests/Game/Actors/ScriptedRandom.h"

class FakeWeatherHost : public IWeatherHost
{
public:
    FakeWeatherHost()
    {
        m_spCamera = new NiCamera;
        ViewFrustum kFrustum;
        // The view window is 1.0 wide and 0.75 high, a 4:3 shape centred on the view direction.
        kFrustum.m_fLeft = -0.5f;
        kFrustum.m_fRight = 0.5f;
        kFrustum.m_fTop = 0.375f;
        kFrustum.m_fBottom = -0.375f;
        kFrustum.m_fNear = 10.0f;
        kFrustum.m_fFar = 10000.0f;
        SetCameraFrustum(kFrustum, m_spCamera);
        // The camera starts at height 1000, looking along +Y with Z up, so its right vector is Y x
        // Z = +X.
        PlaceCamera(Point3(0.0f, 0.0f, 1000.0f), Point3(0.0f, 1.0f, 0.0f), Point3(0.0f, 0.0f, 1.0f));
        m_spTerrain = new NiNode;
        m_spTerrain->AttachProperty(new NiMaterialProperty);
        m_spTerrain->UpdateProperties();
    }

    // Columns: view direction, up, right = direction x up.
    void PlaceCamera(const Point3& kPosition, const Point3& kDirection, const Point3& kUp)
    {
        Matrix3 kAxes;
        kAxes.SetColumns(kDirection, kUp, kDirection.Cross(kUp));
        m_spCamera->SetRotate(kAxes);
        m_spCamera->SetTranslate(kPosition);
        // Rotation and translation are local values; Update derives the world transform from them,
        // and without it readers of the world position would still see the old place.
        m_spCamera->Update(0.0f);
    }

    // Clearing the flag hides the camera without destroying it, so a test can take it away and
    // give it back in place.
    NiCamera* GetCamera() override { return m_bCamera ? m_spCamera.Get() : nullptr; }
    CQRandom& GetRandom() override { return m_Random; }
    uint32_t GetMilliseconds() override { return m_uMilliseconds; }
    NiTexture* GetTexture(const char* pszFile) override
    {
        const std::string strFile(pszFile);
        // Logged before the check for missing names, so failed requests show up in the log as
        // well.
        m_Log.push_back("texture " + strFile);
        if (m_Missing.count(strFile))
            return nullptr;
        // The reference points into the map, so the texture created below is stored at once and a
        // second request for the same name returns the same object. Missing names have returned
        // already and get no entry.
        RefPtr<NiTexture>& spTexture = m_Textures[strFile];
        if (!spTexture)
            spTexture = NiSourceTexture::Create(TexturePrefs(), nullptr);
        return spTexture;
    }
    NiNode* AcquireModel(const char* pszFile) override
    {
        m_Log.push_back(std::string("model ") + pszFile);
        if (!m_bRaindrop)
            return nullptr;
        // The host keeps one model at a time. A second request replaces it, and ReleaseModel then
        // expects the newer root.
        m_spModel = new NiNode;
        auto* pkDrop = new NiNode;
        // Both arrays are handed over to the NiTriShape, which is why they come from the engine's
        // container allocator and not from the stack or new[].
        auto* pkVertex = static_cast<Point3*>(NiContainerAlloc(sizeof(Point3) * 3));
        auto* pusList = static_cast<uint16_t*>(NiContainerAlloc(sizeof(uint16_t) * 3));
        for (uint16_t i = 0; i < 3; i++) {
            // The vertices are (0, 0, 0), (1, 0, 10) and (2, 0, 20), so the drop measures 2 along
            // x and 20 along z.
            pkVertex[i] = Point3(static_cast<float>(i), 0.0f, static_cast<float>(i * 10));
            pusList[i] = i;
        }
        pkDrop->AttachChild(new NiTriShape(3, pkVertex, nullptr, nullptr, nullptr, 0, 0, 1, pusList));
        m_spModel->AttachChild(pkDrop);
        return m_spModel;
    }
    void ReleaseModel(NiNode* pkRoot) override
    {
        // The weather must give back the very root it acquired. The comparison has to come before
        // m_spModel is cleared.
        EXPECT_EQ(pkRoot, m_spModel.Get());
        m_Log.push_back("model released");
        m_spModel = nullptr;
    }
    NiAudioSource* PlayEffectSound(const char* pszFolder) override
    {
        m_Log.push_back(std::string("sound ") + pszFolder);
        // No source is returned, so the weather has to carry on without a sound to control.
        return nullptr;
    }
    void AddPostEffect(const char* pszShader, const char* pszGroup) override
    {
        m_Log.push_back(std::string("post ") + pszShader + " " + pszGroup);
    }
    void RemovePostEffects(const char* pszGroup) override { m_Log.push_back(std::string("remove ") + pszGroup); }
    void SetGeometryShader(NiGeometry*, const char* pszShader) override
    {
        m_Log.push_back(std::string("shader ") + pszShader);
    }
    void ExcludeFromSkyLight(NiNode*) override { m_Log.push_back("unlit"); }
    bool HasMap() override { return m_bMap; }
    float GetMapTime() override { return m_fMapTime; }
    NiNode* GetTerrainRoot() override { return m_bMap ? m_spTerrain.Get() : nullptr; }
    void SetLightning(float fIntensity, float fPhase) override
    {
        m_fLightning = fIntensity;
        m_fLightningPhase = fPhase;
        m_iLightningCalls++;
    }
    bool GetSunVariables(float& fAltitude, float& fAzimuth) override
    {
        // The sun variables and the sun angles are separate pairs. SetSunAngles changes only the
        // angles, so these values stay at what the test gave them.
        fAltitude = m_fSunAltitudeVar;
        fAzimuth = m_fSunAzimuthVar;
        return true;
    }
    bool GetSunAngles(float& fAltitude, float& fAzimuth) override
    {
        fAltitude = m_fSunAltitude;
        fAzimuth = m_fSunAzimuth;
        return true;
    }
    void SetSunAngles(float fAltitude, float fAzimuth) override
    {
        m_fSunAltitude = fAltitude;
        m_fSunAzimuth = fAzimuth;
        m_iSunSets++;
    }

    // The log lines that begin with the prefix.
    std::vector<std::string> LogOf(const std::string& strPrefix) const
    {
        std::vector<std::string> vec;
        for (const std::string& s : m_Log)
            if (s.compare(0, strPrefix.size(), strPrefix) == 0)
                vec.push_back(s);
        return vec;
    }

    RefPtr<NiCamera> m_spCamera;
    bool m_bCamera = true;
    ScriptedRandom m_Random;
    uint32_t m_uMilliseconds = 0;
    std::set<std::string> m_Missing;
    std::map<std::string, RefPtr<NiTexture>> m_Textures;
    bool m_bRaindrop = true;
    RefPtr<NiNode> m_spModel;
    std::vector<std::string> m_Log;
    bool m_bMap = true;
    float m_fMapTime = 0.0f;
    RefPtr<NiNode> m_spTerrain;
    // Both lightning values start at -1, which lets a test tell an untouched value from one set to
    // 0.
    float m_fLightning = -1.0f;
    float m_fLightningPhase = -1.0f;
    int m_iLightningCalls = 0;
    float m_fSunAltitudeVar = 45.0f;
    float m_fSunAzimuthVar = 30.0f;
    float m_fSunAltitude = 45.0f;
    float m_fSunAzimuth = 30.0f;
    int m_iSunSets = 0;
};

// A weather over the fake host under a parent and a plane parent, with the
// scene classes started and every scene object checked back at the end.
class WeatherTestBase : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Counted before startup and compared after shutdown, so objects that startup itself
        // creates do not upset the balance when this fixture did the starting.
        m_uiLiveBefore = LiveObjectCount;
        // Has to be read before NiMainStartup, since afterwards the answer would no longer tell
        // who started the library. TearDown shuts it down only when this is true.
        m_bStartedHere = !NiMainIsStarted();
        NiMainStartup();
        // The scroll times are shared by all weathers, not held by one, so they are reset to keep
        // an earlier test from shifting this one's planes.
        CWeatherEffect::ResetPlaneScrollTimes();
        m_pHost = new FakeWeatherHost;
        m_spParent = new NiNode;
        m_spPlanes = new NiNode;
        m_pWeather = new CWeatherEffect(*m_pHost);
        m_pWeather->SetSceneRoots(m_spParent, m_spPlanes);
    }
    void TearDown() override
    {
        // The weather was built on a reference to the host and given both roots, so it goes first,
        // while they still exist. All references must be dropped before the shutdown and the count
        // below.
        delete m_pWeather;
        m_pWeather = nullptr;
        m_spParent = nullptr;
        m_spPlanes = nullptr;
        delete m_pHost;
        m_pHost = nullptr;
        if (m_bStartedHere)
            NiMainShutdown();
        EXPECT_EQ(LiveObjectCount, m_uiLiveBefore) << "scene objects left behind";
    }

    CWeatherEffect& W() { return *m_pWeather; }
    FakeWeatherHost& Host() { return *m_pHost; }

    FakeWeatherHost* m_pHost = nullptr;
    RefPtr<NiNode> m_spParent;
    RefPtr<NiNode> m_spPlanes;
    CWeatherEffect* m_pWeather = nullptr;
    uint32_t m_uiLiveBefore = 0;
    bool m_bStartedHere = false;
};
