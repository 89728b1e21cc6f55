// The campaign globe on the game application: its map, its window and what
// the window reads and changes of the application.
#include "Src/Game/App/CampaignGlobe.h"

#include <cstring>

#include "Src/Common/App/CBaseDesktop.h"
#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/CObjectDef.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Models/IMapScene.h"
#include "Src/Common/World/IGameMapStart.h"
#include "Src/Common/World/MapObject.h"
#include "Src/Game/App/CGameApp.h"
#include "Src/Game/App/CGameAppGameMap.h"
#include "Src/Game/App/TMapStartParams.h"
#include "Src/Game/GameMap/CGameMap.h"
#include "Src/Game/Profiles/PlayerAccount.h"
#include "Src/Game/UI/CGameUI.h"
#include "engine/scene/NiNode.h"
#include "library/foundation/CQRandom.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQVectorVariants.h"

namespace
{
// Null when the application, its map or the map's scene is absent; the lighting methods below then
// return without touching anything.
IMapScene* GlobeAppScene(CGameApp* pApp)
{
    IGameMapStart* pMap = pApp ? pApp->GetGameMap() : nullptr;
    return pMap ? pMap->GetScene() : nullptr;
}

// Looks by name below the scene node, and only on a globe map. The cast also gives null when the
// object found is not a node, so callers need just one null check.
NiNode* GlobeAppEarthRoot(CGameApp* pApp)
{
    IGameMapStart* pMap = pApp ? pApp->GetGameMap() : nullptr;
    NiNode* pkScene = pMap && pMap->IsGlobe() ? pMap->GetSceneNode() : nullptr;
    return pkScene ? ::DynamicCast<NiNode>(pkScene->GetObjectByName("__Earth")) : nullptr;
}

// The model of the globe map's object of the definition "Earth" (its file
// holds one).
NiNode* GlobeAppEarthObjectModel(CGameApp* pApp)
{
    // The file objects are reached through CGameMap and not through the IGameMapStart interface,
    // hence the cast to the concrete start map; another kind of map gives null here.
    CGameMapStart* pStart = pApp ? dynamic_cast<CGameMapStart*>(pApp->GetGameMap()) : nullptr;
    CGameMap* pMap = pStart && pStart->IsGlobe() ? pStart->GetMap() : nullptr;
    if (!pMap)
        return nullptr;
    const CQSID sidEarth("Earth");
    // The first object with the definition decides: if it has no model the result is null, and
    // later objects are not tried.
    for (CMapObject* pObject : pMap->GetFileObjects())
        if (pObject && pObject->GetDefinitionId() == sidEarth)
            return pObject->GetModel() ? pObject->GetModel()->GetRoot() : nullptr;
    return nullptr;
}

RefPtr<NiNode> GlobeAppModel(const char* pszPath)
{
    TModelData* pModel = g_Data && pszPath ? g_Data->GetModelInstance(pszPath, TModelData::CLONE_DUPLICATE) : nullptr;
    // This reference must be taken before SetRoot(nullptr) below, since from then on it is what
    // keeps the root alive for the caller.
    RefPtr<NiNode> spRoot = pModel ? pModel->GetRoot() : nullptr;
    // The node keeps the root; the copy's data goes, never into the pool.
    if (pModel) {
        pModel->SetRoot(nullptr);
        CData::DestroyModelInstance(pModel);
    }
    return spRoot;
}

// Depth first below the entry.
CQVarObjectPtr GlobeAppFindMap(CQVarObject& kEntry, const char* pszMap, int iDepth)
{
    // Bounds the recursion. The first call passes 0, so entries down to 33 levels below the
    // starting one are examined, and anything deeper counts as not found.
    if (iDepth > 32)
        return CQVarObjectPtr();
    CQVarIterator* pChain = nullptr;
    kEntry.CreateIterator(pChain);
    while (pChain) {
        CQVarObjectPtr spChild = pChain->GetVarObject();
        CQString strMap;
        // A child is tested before its own descendants, but its whole branch is searched before
        // the next sibling. With children A and B, where B and a child of A both carry the map,
        // the child of A is returned.
        if (spChild && spChild->GetStr(strMap, CQSID("map")) && strMap.Equals(pszMap)) {
            // Returning early leaves the chain unfinished, so it has to be freed here; the entry
            // found is held by spChild. The return from the nested search does the same.
            CQVarIterator::FreeChain(pChain);
            return spChild;
        }
        if (spChild)
            if (CQVarObjectPtr spFound = GlobeAppFindMap(*spChild, pszMap, iDepth + 1)) {
                CQVarIterator::FreeChain(pChain);
                return spFound;
            }
        CQVarIterator::NextVisible(pChain);
    }
    return CQVarObjectPtr();
}

// Asks for the application and its map afresh on every call and keeps no pointer to either, so a
// map change between calls leaves nothing stale here. Without an application the getters fall back
// to null, zero or false.
class CGameAppEarthHost : public IEarthHost
{
public:
    // The map's own object wins; the node named "Earth" under "__Earth", which Open may have
    // attached, is the fallback. Only the model's own culled flag is checked, so a model under a
    // hidden parent still counts as shown.
    NiNode* GetEarthModel(bool bIncludeHidden) override
    {
        CGameApp* pApp = CGameApp::GetGameApp();
        NiNode* pkModel = GlobeAppEarthObjectModel(pApp);
        NiNode* pkRoot = pkModel ? nullptr : GlobeAppEarthRoot(pApp);
        if (pkRoot)
            pkModel = ::DynamicCast<NiNode>(pkRoot->GetObjectByName("Earth"));
        return pkModel && (bIncludeHidden || !pkModel->GetAppCulled()) ? pkModel : nullptr;
    }
    CCameraController* GetMainController() override
    {
        CGameApp* pApp = CGameApp::GetGameApp();
        return pApp ? dynamic_cast<CCameraController*>(pApp->GetCameraController()) : nullptr;
    }
    float GetTime() override
    {
        CGameApp* pApp = CGameApp::GetGameApp();
        return pApp ? pApp->GetTime() : 0.0f;
    }
    float DrawSpin() override
    {
        CGameApp* pApp = CGameApp::GetGameApp();
        if (!pApp)
            return 0.0f;
        // The generator is created on first use; if there is still none, the spin is 0.
        if (!pApp->GetRandom())
            pApp->CreateRandom();
        CQRandom* pRandom = pApp->GetRandom();
        return pRandom ? DrawEarthSpin(*pRandom) : 0.0f;
    }
    // A variable that cannot be read leaves the caller's value as it was, so a fresh
    // TEarthLighting keeps, say, its altitude of 45. The sun direction is not filled in.
    void GetLighting(TEarthLighting& k) override
    {
        IMapScene* pScene = GlobeAppScene(CGameApp::GetGameApp());
        CQVarObject* pVars = pScene ? pScene->GetVars() : nullptr;
        if (!pVars)
            return;
        float af[3];
        if (pVars->GetColor(CQSID("color_sun"), af))
            k.m_kSun = Color(af[0], af[1], af[2]);
        if (pVars->GetColor(CQSID("color_ambient"), af))
            k.m_kAmbient = Color(af[0], af[1], af[2]);
        ReadFloat(*pVars, "brightness", k.m_fBrightness);
        ReadFloat(*pVars, "sun_azimuth", k.m_fAzimuth);
        ReadFloat(*pVars, "sun_altitude", k.m_fAltitude);
        ReadFloat(*pVars, "backlight_strength", k.m_fBacklight);
        ReadFloat(*pVars, "terrain_backlight_strength", k.m_fTerrainBacklight);
    }
    void SetLighting(const TEarthLighting& k) override
    {
        IMapScene* pScene = GlobeAppScene(CGameApp::GetGameApp());
        CQVarObject* pVars = pScene ? pScene->GetVars() : nullptr;
        if (!pVars)
            return;
        pVars->SetVar(CQSID("color_sun"), color(k.m_kSun.r, k.m_kSun.g, k.m_kSun.b));
        pVars->SetVar(CQSID("color_ambient"), color(k.m_kAmbient.r, k.m_kAmbient.g, k.m_kAmbient.b));
        pVars->SetVar(CQSID("brightness"), FLOAT(k.m_fBrightness));
        pVars->SetVar(CQSID("sun_azimuth"), FLOAT(k.m_fAzimuth));
        pVars->SetVar(CQSID("sun_altitude"), FLOAT(k.m_fAltitude));
        pVars->SetVar(CQSID("backlight_strength"), FLOAT(k.m_fBacklight));
        pVars->SetVar(CQSID("terrain_backlight_strength"), FLOAT(k.m_fTerrainBacklight));
        // These two calls come after all seven variables are written, so that the scene works from
        // the new values and not from a mix of old and new.
        pScene->ComputeLightDirection(0);
        pScene->RefreshObjectLighting();
    }
    void GetPostFlags(bool& bBloom, bool& bPost) override
    {
        CGameApp* pApp = CGameApp::GetGameApp();
        // Any mode other than 0 reads as on.
        bBloom = pApp && pApp->GetBloomMode() != 0;
        bPost = m_bPost;
    }
    void SetPostFlags(bool bBloom, bool bPost) override
    {
        CGameApp* pApp = CGameApp::GetGameApp();
        // The mode is set only when on and off really change. With mode 2, asking for bloom leaves
        // it at 2; switching off and on again ends at 1. The strength is passed back unchanged.
        if (pApp && bBloom != (pApp->GetBloomMode() != 0))
            pApp->SetBloomMode(bBloom ? 1 : 0, pApp->GetBloomStrength());
        m_bPost = bPost;
    }
    void SwitchFogOff() override
    {
        CGameApp* pApp = CGameApp::GetGameApp();
        IGameMapStart* pMap = pApp ? pApp->GetGameMap() : nullptr;
        if (!pMap || !pMap->HasFogOfWar())
            return;
        pMap->SetFogOfWar(false);
        pMap->ResetFogOfWar();
        pMap->BuildFogTexture();
    }
    void ShowWorldScene(bool bShown) override
    {
        CGameApp* pApp = CGameApp::GetGameApp();
        IGameMapStart* pMap = pApp ? pApp->GetGameMap() : nullptr;
        // The branch that holds the map's "Earth" object stays, as the
        // globe node does.
        NiNode* pkEarth = GlobeAppEarthObjectModel(pApp);
        // Climbs from the Earth model through its parents, so a child counts when it is the model
        // itself or any ancestor of it. Without a model no child counts.
        auto holdsEarth = [pkEarth](NiAVObject* pkChild) {
            for (NiAVObject* pk = pkEarth; pk; pk = pk->GetParent())
                if (pk == pkChild)
                    return true;
            return false;
        };
        // Only the direct children are flagged, since culling a node hides all below it. Empty
        // slots in the child array are skipped, and an unnamed child is treated as not being
        // "__Earth" before strcmp could see a null name.
        if (NiNode* pkWorld = pMap ? pMap->GetSceneNode() : nullptr)
            for (uint32_t i = 0; i < pkWorld->GetArrayCount(); ++i)
                if (NiAVObject* pkChild = pkWorld->GetAt(i))
                    if ((!pkChild->GetName() || std::strcmp(pkChild->GetName(), "__Earth") != 0) &&
                        !holdsEarth(pkChild))
                        pkChild->SetAppCulled(!bShown);
    }
    // The map keeps no sky sets yet.
    void SetSkySet(const char*) override {}
    void PostUIEvent(const char* pszName) override
    {
        CGameApp* pApp = CGameApp::GetGameApp();
        if (CGameUI* pUI = pApp ? pApp->GetGameUI() : nullptr)
            pUI->PostEvent(pszName);
    }
    CQVarObjectPtr GetDataEntry(const char* pszName) override
    {
        return g_Data ? g_Data->GetSection(CQSID(pszName)) : CQVarObjectPtr();
    }
    CQVarObjectPtr FindMissionEntry(const char* pszGroup, const char* pszMap) override
    {
        CGameApp* pApp = CGameApp::GetGameApp();
        CPlayerAccount* pAccount = pApp ? dynamic_cast<CPlayerAccount*>(pApp->GetPlayerAccount()) : nullptr;
        CQVarObjectPtr spGroup = pAccount ? pAccount->GetChild(CQSID(pszGroup), false) : CQVarObjectPtr();
        return spGroup ? GlobeAppFindMap(*spGroup, pszMap, 0) : CQVarObjectPtr();
    }
    RefPtr<NiNode> LoadModel(const char* pszPath) override { return GlobeAppModel(pszPath); }

private:
    static void ReadFloat(CQVarObject& kVars, const char* pszName, float& fOut)
    {
        FLOAT value;
        if (kVars.GetVar(CQSID(pszName), value))
            fOut = value.m_fValue;
    }

    // The value last given to SetPostFlags, false until then; GetPostFlags returns it without
    // asking the application.
    bool m_bPost = false;
};

// Static because InstallGameGlobe hands out the addresses of both objects, which must stay valid
// as long as they are installed.
CGameAppEarthHost s_GameEarthHost;
CEarthGlobe s_GameEarthGlobe;

void DeleteGameEarthUI()
{
    // With no window open this deletes null, which does nothing.
    delete CEarthUI::GetCurrent();
}
}  // namespace

void CEarthGlobe::Open()
{
    CGameApp* pApp = CGameApp::GetGameApp();
    if (!pApp || CEarthUI::GetCurrent())
        return;
    IGameMapStart* pMap = pApp->GetGameMap();
    // A globe map that is already running is reused. After LoadMap the old pMap may no longer be
    // valid, so the steps below look the map up again through the application.
    if (!pMap || !pMap->IsGlobe()) {
        TMapStartParams params;
        params.m_bGlobe = true;
        pApp->LoadMap(params);
    }
    // Without the globe's file, the "Earth" definition's model at the
    // globe's centre.
    NiNode* pkRoot = GlobeAppEarthObjectModel(pApp) ? nullptr : GlobeAppEarthRoot(pApp);
    // The name check keeps a second opening on the same map from attaching another model.
    if (pkRoot && !pkRoot->GetObjectByName("Earth")) {
        CObjectDef* pDef = g_Data ? g_Data->GetObjectDef(CQSID("Earth")) : nullptr;
        if (RefPtr<NiNode> spModel = pDef ? GlobeAppModel(pDef->m_sModel.GetText()) : RefPtr<NiNode>()) {
            // GetEarthModel finds the attached model by this name, as does the check above.
            spModel->SetName("Earth");
            pkRoot->AttachChild(spModel);
            // Brings the world transforms of the newly attached branch up to date.
            pkRoot->Update(pApp->GetTime());
        }
    }
    // The map's scene joins the scene root after its objects took their
    // effects: the globe takes the root's lights, the sky light among them.
    if (NiNode* pkEarth = s_GameEarthHost.GetEarthModel(true))
        pkEarth->UpdateEffects();
    CBaseDesktop* pDesktop = pApp->GetDesktop();
    CQWndUI* pWindow = pDesktop ? pDesktop->LoadLayout("Earth", false) : nullptr;
    CEarthUI* pEarth = CEarthUI::DynamicCast(pWindow);
    // ChildrenReady must succeed before GoToState below, because it reads the states. Deleting
    // through pWindow covers both a layout of another window type and a failed set-up.
    if (!pEarth || !pEarth->ChildrenReady()) {
        delete pWindow;
        return;
    }
    pEarth->SendToBack();
    // Starts at the first view with a duration of zero; the window then stays inactive until
    // SetActive is called with true.
    pEarth->GoToState(0, 0.0f);
    pEarth->SetActive(false);
}

// Call this before the globe is opened: it connects the window's host, the application's globe and
// the handler that deletes the window.
void InstallGameGlobe(CGameApp& kApp)
{
    CEarthUI::SetHost(&s_GameEarthHost);
    kApp.SetGlobe(&s_GameEarthGlobe);
    SetEarthUIDestroyHandler(&DeleteGameEarthUI);
}
