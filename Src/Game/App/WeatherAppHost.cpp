// The weather's host over the game application and its current map.
#include <map>

#include "Src/Common/Audio/DataSounds.h"
#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Render/DataTextures.h"
#include "Src/Game/App/CGameApp.h"
#include "Src/Game/App/CGameAppGameMap.h"
#include "Src/Game/App/IWeatherHost.h"
#include "Src/Game/GameMap/CGameMap.h"
#include "Src/Game/Presentation/WeatherEffect.h"
#include "engine/scene/NiDirectionalLight.h"
#include "engine/scene/NiNode.h"
#include "library/foundation/CQRandom.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQVariant.h"
#include "library/shell/audio/NiAudioSource.h"
#include "platform/os/OSTime.h"

namespace
{
// Answers the weather's requests by passing them to the application, the game data, the sound and
// texture functions and the map given at construction. The application is looked up afresh in the
// calls that need it, and those calls give null, a fallback or no effect when it is absent. The
// host keeps account of the models it hands out: AcquireModel enters them in m_mapModels, and
// ReleaseModel or the destructor returns them.
class CWeatherAppHost : public IWeatherHost
{
public:
    explicit CWeatherAppHost(CGameMap& kMap) : m_kMap(kMap) {}
    ~CWeatherAppHost() override
    {
        // Returns the models the weather has not released by now, so that they do not stay
        // acquired after the host is gone.
        for (auto& kEntry : m_mapModels)
            if (g_Data)
                g_Data->ReleaseModel(kEntry.second);
    }

    NiCamera* GetCamera() override
    {
        CBaseApp* pApp = CBaseApp::GetBaseApp();
        return pApp ? pApp->GetCamera() : nullptr;
    }
    CQRandom& GetRandom() override
    {
        CGameApp* pApp = App();
        CQRandom* pRandom = pApp ? pApp->GetRandom() : nullptr;
        // The member generator steps in when the application is no CGameApp or has no generator,
        // because a reference cannot be null. It lives as long as the host does.
        return pRandom ? *pRandom : m_kFallback;
    }
    uint32_t GetMilliseconds() override { return OSTickCount(); }
    NiTexture* GetTexture(const char* pszFile) override { return ::GetTexture(pszFile, TEXTURE_NO_SUBSTITUTE); }
    NiNode* AcquireModel(const char* pszFile) override
    {
        TModelData* pModel = g_Data ? g_Data->GetModelInstance(pszFile, TModelData::CLONE_FAST) : nullptr;
        NiNode* pkRoot = pModel ? pModel->GetRoot() : nullptr;
        // A model without a root cannot be keyed in m_mapModels, so it goes back at once instead
        // of staying acquired.
        if (!pkRoot) {
            if (pModel)
                g_Data->ReleaseModel(pModel);
            return nullptr;
        }
        // The weather knows a model by its root, while g_Data takes back the TModelData; this
        // entry leads from one to the other.
        m_mapModels[pkRoot] = pModel;
        return pkRoot;
    }
    void ReleaseModel(NiNode* pkRoot) override
    {
        auto it = m_mapModels.find(pkRoot);
        // A null root, a foreign one or one released before is not in the map, so the call does
        // nothing.
        if (it == m_mapModels.end())
            return;
        if (g_Data)
            g_Data->ReleaseModel(it->second);
        m_mapModels.erase(it);
    }
    NiAudioSource* PlayEffectSound(const char* pszFolder) override
    {
        NiAudioSource* pkSource = PlaySoundFile(nullptr, SOUND_EFFECTS, pszFolder);
        // A source that did not start playing is reported as null, so the caller has one test for
        // failure.
        return pkSource && pkSource->IsPlaying() ? pkSource : nullptr;
    }
    void AddPostEffect(const char* pszShader, const char* pszGroup) override
    {
        CBaseApp* pApp = CBaseApp::GetBaseApp();
        CPostProcessEffect* pEffect = pApp ? pApp->CreatePostEffect(pszShader, pszGroup, nullptr) : nullptr;
        if (pEffect)
            pApp->AddPostEffects(pEffect);
    }
    void RemovePostEffects(const char* pszGroup) override
    {
        if (CBaseApp* pApp = CBaseApp::GetBaseApp())
            pApp->RemovePostEffects(pszGroup);
    }
    void SetGeometryShader(NiGeometry* pkGeometry, const char* pszShader) override
    {
        IGameMapHost::Get().SetGeometryShader(pkGeometry, pszShader);
    }
    void ExcludeFromSkyLight(NiNode* pkNode) override
    {
        CBaseApp* pApp = CBaseApp::GetBaseApp();
        NiDirectionalLight* pkSky = pApp ? pApp->GetDefaultLight() : nullptr;
        if (pkSky && pkNode && !pkSky->IsUnaffectedNode(pkNode))
            pkSky->AttachUnaffectedNode(pkNode);
    }

    bool HasMap() override { return Map() != nullptr; }
    float GetMapTime() override
    {
        CGameMap* pMap = Map();
        return pMap ? pMap->GetTime() : 0.0f;
    }
    NiNode* GetTerrainRoot() override
    {
        CGameMap* pMap = Map();
        return pMap ? pMap->GetSceneRoot(BaseMap::ROOT_TERRAIN) : nullptr;
    }
    void SetLightning(float fIntensity, float fPhase) override
    {
        if (CGameMap* pMap = Map())
            pMap->SetLightning(fIntensity, fPhase);
    }
    bool GetSunVariables(float& fAltitude, float& fAzimuth) override
    {
        CGameMap* pMap = Map();
        if (!pMap)
            return false;
        FLOAT kAltitude;
        FLOAT kAzimuth;
        // Both variables are read into locals first, so a failure on the second one leaves the
        // caller's two values as they were.
        if (!pMap->GetVar(CQSID("sun_altitude", true), kAltitude) || !pMap->GetVar(CQSID("sun_azimuth", true), kAzimuth))
            return false;
        fAltitude = kAltitude.m_fValue;
        fAzimuth = kAzimuth.m_fValue;
        return true;
    }
    bool GetSunAngles(float& fAltitude, float& fAzimuth) override
    {
        CGameMap* pMap = Map();
        if (!pMap)
            return false;
        fAltitude = pMap->GetSunAltitude(0);
        fAzimuth = pMap->GetSunAzimuth(0);
        return true;
    }
    void SetSunAngles(float fAltitude, float fAzimuth) override
    {
        CGameMap* pMap = Map();
        if (!pMap)
            return;
        // Both angles must be stored before ComputeLightDirection, or the direction would be
        // worked out with an old angle.
        pMap->SetVar(CQSID("sun_altitude", true), FLOAT(fAltitude));
        pMap->SetVar(CQSID("sun_azimuth", true), FLOAT(fAzimuth));
        pMap->ComputeLightDirection(0);
    }

private:
    static CGameApp* App() { return dynamic_cast<CGameApp*>(CBaseApp::GetBaseApp()); }
    // The map that owns the weather: it outlives it.
    CGameMap* Map() { return &m_kMap; }

    CGameMap& m_kMap;
    CQMTRandom m_kFallback;
    std::map<NiNode*, TModelData*> m_mapModels;
};

// Holds the host so that it is made before the weather and goes after it.
struct TWeatherAppHostHolder
{
    explicit TWeatherAppHostHolder(CGameMap& kMap) : m_kWeatherHost(kMap) {}
    CWeatherAppHost m_kWeatherHost;
};

// The order of the bases matters: C++ constructs them as listed and destroys them in reverse. With
// CWeatherEffect first, or the host as a plain member, the weather would get a reference to a host
// not yet constructed.
class CGameWeatherEffect : private TWeatherAppHostHolder, public CWeatherEffect
{
public:
    explicit CGameWeatherEffect(CGameMap& kMap) : TWeatherAppHostHolder(kMap), CWeatherEffect(m_kWeatherHost) {}
};
} // namespace

IWeatherEffect* CGameAppMapHost::CreateWeatherEffect(CGameMap& kMap)
{
    return new CGameWeatherEffect(kMap);
}
