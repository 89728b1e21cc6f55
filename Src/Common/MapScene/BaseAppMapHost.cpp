/*
 * Answers the map code's requests from the running application, its renderer, the system clock and
 * the game database g_Data. The application is looked up anew on each call that needs it, so the
 * sky box pointer is the one piece of state held here. Where the application or the database is
 * missing, a call does nothing or gives a neutral answer such as 0, false, null or an empty
 * string. Terrain sets that a map brings along are tagged KIND_MAP before the database receives
 * them, which keeps them apart from the KIND_DATA sets they may be copied from.
 */
#include "Src/Common/MapScene/BaseAppMapHost.h"

#include <strings.h>

#include "Src/Common/App/CBaseApp.h"
#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/CTerrainSet.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/MapScene/VolumeOcclusionImage.h"
#include "Src/Common/Render/SkyBox.h"
#include "Src/Common/Settings/GameSettings.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/scene/NiDirectionalLight.h"
#include "engine/scene/NiNode.h"
#include "library/foundation/CQAppServices.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQTexts.h"
#include "library/foundation/CQVarObject.h"
#include "library/shell/CQApp.h"
#include "platform/gpu/GpuResource.h"
#include "platform/os/OSTime.h"

uint32_t CBaseAppMapHost::GetTickCount()
{
    return OSTickCount();
}

float CBaseAppMapHost::GetTime()
{
    return CQAppServices::CurrentTime();
}

// Each link of the chain may be null. When one is, iOut is not written, so a caller can preset its
// default, as RenderWaterReflections does with 1.
bool CBaseAppMapHost::GetIntSetting(const char* pszName, int& iOut)
{
    CBaseApp* pApp = CBaseApp::GetBaseApp();
    IGameSettings* pSettings = pApp ? pApp->GetSettings() : nullptr;
    CQVarObject* pVars = pSettings ? pSettings->GetVars() : nullptr;
    return pVars && pVars->GetInt(CQSID(pszName, true), iOut);
}

int CBaseAppMapHost::GetLocalPlayerSlot()
{
    CBaseApp* pApp = CBaseApp::GetBaseApp();
    return pApp ? pApp->GetLocalPlayerSlot() : 0;
}

bool CBaseAppMapHost::IsPaused()
{
    CBaseApp* pApp = CBaseApp::GetBaseApp();
    return pApp && pApp->IsPaused();
}

void CBaseAppMapHost::MessageBox(const char* pszText, const char* pszCaption, uint32_t uType)
{
    if (CQApp* pApp = CQApp::GetGlobal())
    {
        // The converted strings are named locals because the message box gets pointers from them,
        // which must stay valid until it returns. A null text or caption is shown as empty.
        const CQStringW strText = CQStringW::FromUtf8(pszText ? pszText : "");
        const CQStringW strCaption = CQStringW::FromUtf8(pszCaption ? pszCaption : "");
        pApp->MessageBoxW(strText.GetText(), strCaption.GetText(), uType);
        return;
    }
    LogPrintf("MAP", "%s: %s", pszCaption ? pszCaption : "", pszText ? pszText : "");
}

bool CBaseAppMapHost::AreShadowsOn()
{
    CBaseApp* pApp = CBaseApp::GetBaseApp();
    return pApp && pApp->AreShadowsEnabled();
}

void CBaseAppMapHost::EnableShadows(bool bOn)
{
    if (CBaseApp* pApp = CBaseApp::GetBaseApp())
        pApp->EnableShadows(bOn);
}

//----------------------------------------------------------------------------

CTerrainSet* CBaseAppMapHost::FindExactTerrainSet(const char* pszName, int iKind)
{
    // strcasecmp cannot take a null pointer, so a null name counts as not found, just like a
    // missing database.
    if (!g_Data || !pszName)
        return nullptr;
    for (CTerrainSet* pSet : g_Data->GetTerrainSets())
    {
        if (pSet && pSet->GetKind() == iKind && strcasecmp(pSet->GetName().GetText(), pszName) == 0)
            return pSet;
    }
    return nullptr;
}

bool CBaseAppMapHost::ApplyTerrainSet(int iKind, const char* pszName)
{
    return g_Data && g_Data->ApplyTerrainSet(iKind, pszName);
}

CQVarObject* CBaseAppMapHost::GetCurrentTerrainSet()
{
    return g_Data ? g_Data->GetCurrentTerrainSet() : nullptr;
}

bool CBaseAppMapHost::CloneCurrentTerrainSet(CQString& strName)
{
    CTerrainSet* pCurrent = g_Data ? g_Data->GetCurrentTerrainSet() : nullptr;
    if (!pCurrent)
        return false;
    CTerrainSet* pCopy = pCurrent->Clone();
    // The tag is set before the database gets the copy, so the copy does not enter the list under
    // its source's kind. strName is read from the copy after the add, so the caller learns the
    // name the copy has by then.
    pCopy->m_iKind = CTerrainSet::KIND_MAP;
    g_Data->AddTerrainSet(pCopy);
    strName = pCopy->GetName();
    return true;
}

void CBaseAppMapHost::ClearCurrentTerrainSet()
{
    if (g_Data)
        g_Data->SetCurrentTerrainSet(nullptr);
}

int CBaseAppMapHost::GetTerrainSetCount()
{
    return g_Data ? static_cast<int>(g_Data->GetTerrainSets().size()) : 0;
}

bool CBaseAppMapHost::GetTerrainSetAt(int iIndex, CQString& strName, int& iKind)
{
    // The count is 0 without a database, so this range check also guards the use of g_Data below.
    // On any failure strName and iKind stay untouched.
    if (iIndex < 0 || iIndex >= GetTerrainSetCount())
        return false;
    CTerrainSet* pSet = g_Data->GetTerrainSets()[static_cast<size_t>(iIndex)];
    if (!pSet)
        return false;
    strName = pSet->GetName();
    iKind = pSet->GetKind();
    return true;
}

bool CBaseAppMapHost::FindTerrainSet(const char* pszName, int iKind)
{
    return FindExactTerrainSet(pszName, iKind) != nullptr;
}

bool CBaseAppMapHost::AppendTerrainSetCopy(const char* pszName)
{
    // The source must be a KIND_DATA set; a map's own set of the same name is not found here. A
    // hit also proves that g_Data exists, because the search returns null without it.
    CTerrainSet* pSource = FindExactTerrainSet(pszName, CTerrainSet::KIND_DATA);
    if (!pSource)
        return false;
    CTerrainSet* pCopy = pSource->Clone();
    pCopy->m_iKind = CTerrainSet::KIND_MAP;
    g_Data->AddTerrainSet(pCopy);
    return true;
}

// Builds a new map set from the variables embedded in a map and hands it to the database only once
// they have loaded, so a failed load leaves the list of sets unchanged.
bool CBaseAppMapHost::AppendTerrainSetFrom(const char* pszName, CQVarObject& kSource)
{
    if (!g_Data)
        return false;
    CTerrainSet* pSet = new CTerrainSet;
    pSet->m_sName = pszName ? pszName : "";
    pSet->m_iKind = CTerrainSet::KIND_MAP;
    if (!pSet->LoadVars(kSource))
    {
        // The rejected set was not handed to anyone, so taking one reference and dropping it again
        // lets its reference count dispose of it.
        pSet->AddRef();
        pSet->Release();
        return false;
    }
    // The map's own name wins over a name inside its embedded set.
    pSet->m_sName = pszName ? pszName : "";
    g_Data->AddTerrainSet(pSet);
    return true;
}

bool CBaseAppMapHost::GetCurrentTerrainSetInfo(CQString& strName, int& iKind)
{
    CTerrainSet* pSet = g_Data ? g_Data->GetCurrentTerrainSet() : nullptr;
    if (!pSet)
        return false;
    strName = pSet->GetName();
    iKind = pSet->GetKind();
    return true;
}

bool CBaseAppMapHost::GetTerrainTextureType(const char* pszSet, int iKind, uint8_t ucMaterial, CQSID& sidType)
{
    // The kind comes with the database's table: no model is needed for it.
    CTerrainSet* pSet = FindExactTerrainSet(pszSet, iKind);
    if (!pSet)
        return false;
    // The first layer that has both the number and a texture decides. A layer with the right
    // number but no texture is passed over, so a later one with the same number can still answer.
    for (const CTerrainSet::TLayer& kLayer : pSet->m_lstLayers)
        if (kLayer.m_iNumber == ucMaterial && kLayer.m_pTexture) {
            sidType = kLayer.m_pTexture->m_kType;
            return true;
        }
    return false;
}

bool CBaseAppMapHost::SaveTerrainSet(const char* pszName, int iKind, CQVarObject& kTarget)
{
    CTerrainSet* pSet = FindExactTerrainSet(pszName, iKind);
    // False covers both a set that was not found and a set that failed to save.
    return pSet && pSet->SaveToVars(kTarget);
}

//----------------------------------------------------------------------------

CQString CBaseAppMapHost::GetCurrentMapPath()
{
    CBaseApp* pApp = CBaseApp::GetBaseApp();
    return pApp ? pApp->GetMapPath() : CQString("");
}

CQString CBaseAppMapHost::LookupText(const char* pszKey)
{
    if (g_Texts && pszKey)
    {
        CQStringW strText;
        g_Texts->GetText(strText, pszKey, 0);
        // An empty result means there is no usable translation. The key itself is returned then,
        // so the caller still has something to show; a null key gives an empty string.
        if (!strText.IsEmpty())
            return CQString::FromUtf16(strText);
    }
    return CQString(pszKey ? pszKey : "");
}

// Reads the image into a new texture on the renderer's device and gives it to the application.
// False means there is no device or the image could not be read, and the application keeps the
// texture it had.
bool CBaseAppMapHost::SetVolumeOcclusionImage(const void* pData, uint32_t uSize)
{
    CBaseApp* pApp = CBaseApp::GetBaseApp();
    NiDX9Renderer* pRenderer = pApp ? pApp->GetRenderer() : nullptr;
    if (!pRenderer || !pRenderer->GetD3DDevice())
        return false;
    GpuBaseTexture* pTexture = nullptr;
    if (ReadVolumeOcclusionImage(pRenderer->GetD3DDevice(), pData, uSize, &pTexture) != GpuErr::OK || !pTexture)
    {
        // A failed read may still have handed out a texture, whose reference has to be given back
        // here.
        if (pTexture)
            pTexture->Release();
        return false;
    }
    pApp->SetVolumeOcclusionTexture(pTexture);
    // Gives up this function's own reference. It must come after the application has received the
    // texture, because releasing first could destroy it.
    pTexture->Release();
    return true;
}

bool CBaseAppMapHost::GetVolumeOcclusionImage(std::vector<uint8_t>& vecOut)
{
    CBaseApp* pApp = CBaseApp::GetBaseApp();
    return pApp && SaveVolumeOcclusionImage(pApp->GetVolumeOcclusionTexture(), vecOut);
}

void CBaseAppMapHost::LoadCameraPositions(CQVarObject& kPositions)
{
    CBaseApp* pApp = CBaseApp::GetBaseApp();
    if (ICameraController* pCamera = pApp ? pApp->GetCameraController() : nullptr)
        pCamera->LoadPositions(kPositions);
}

void CBaseAppMapHost::SaveCameraPositions(CQVarObject& kMapTarget)
{
    CBaseApp* pApp = CBaseApp::GetBaseApp();
    if (ICameraController* pCamera = pApp ? pApp->GetCameraController() : nullptr)
        pCamera->SavePositions(kMapTarget);
}

void CBaseAppMapHost::SetSunLightRotation(const Matrix3& kRotation, float fTime)
{
    CBaseApp* pApp = CBaseApp::GetBaseApp();
    NiDirectionalLight* pLight = pApp ? pApp->GetDefaultLight() : nullptr;
    if (!pLight)
        return;
    pLight->SetRotate(kRotation);
    // SetRotate changes the local transform only; the update carries it into the world transform
    // that lighting works from.
    pLight->Update(fTime, false);
}

void CBaseAppMapHost::SetSunLightColor(float fRed, float fGreen, float fBlue)
{
    CBaseApp* pApp = CBaseApp::GetBaseApp();
    NiDirectionalLight* pLight = pApp ? pApp->GetDefaultLight() : nullptr;
    if (!pLight)
        return;
    // Diffuse and specular get the same colour so that highlights match the sunlight. The ambient
    // colour is not touched here.
    pLight->SetDiffuseColor(Color(fRed, fGreen, fBlue));
    pLight->SetSpecularColor(Color(fRed, fGreen, fBlue));
}

void CBaseAppMapHost::SetBackgroundColor(float fRed, float fGreen, float fBlue)
{
    CBaseApp* pApp = CBaseApp::GetBaseApp();
    if (NiDX9Renderer* pRenderer = pApp ? pApp->GetRenderer() : nullptr)
        pRenderer->SetBackgroundColor(Color(fRed, fGreen, fBlue));
}

bool CBaseAppMapHost::SetSkyBox(TSkyBox* pSkyBox)
{
    // The pointer is stored bare and no ownership is taken. The caller must keep the sky box alive
    // while it is set, since UpdateSkyBox calls through it, and pass null before destroying it.
    m_pSkyBox = pSkyBox;
    return true;
}

void CBaseAppMapHost::UpdateSkyBox()
{
    if (m_pSkyBox)
        m_pSkyBox->Update();
}

void CBaseAppMapHost::RenderEnvironmentCubeMap(NiAVObject* pkScene)
{
    if (CBaseApp* pApp = CBaseApp::GetBaseApp())
        pApp->RenderEnvironmentCubeMap(pkScene);
}

NiNode* CBaseAppMapHost::GetSceneRoot()
{
    CBaseApp* pApp = CBaseApp::GetBaseApp();
    return pApp ? pApp->GetSceneRoot() : nullptr;
}

TModelData* CBaseAppMapHost::GetModelInstance(const char* pszFileName)
{
    // An instance obtained here goes back through ReleaseModelInstance, which accepts null.
    return g_Data ? g_Data->GetModelInstance(pszFileName, 0) : nullptr;
}

void CBaseAppMapHost::ReleaseModelInstance(TModelData* pInstance)
{
    if (g_Data && pInstance)
        g_Data->ReleaseModel(pInstance);
}

GpuDevice* CBaseAppMapHost::GetDevice()
{
    CBaseApp* pApp = CBaseApp::GetBaseApp();
    NiDX9Renderer* pRenderer = pApp ? pApp->GetRenderer() : nullptr;
    // Null when the application or its renderer is missing; CreateFogTexture then makes no
    // texture.
    return pRenderer ? pRenderer->GetD3DDevice() : nullptr;
}

NiCamera* CBaseAppMapHost::GetMainCamera()
{
    CBaseApp* pApp = CBaseApp::GetBaseApp();
    return pApp ? pApp->GetCamera() : nullptr;
}

void CBaseAppMapHost::SetTerrainVolumeTexture(GpuTexture* pTexture)
{
    // The map's call takes no texture argument, so the application must hold the new texture
    // before the map is told to bind it. In the other order the map would be bound while the
    // application still had the previous one.
    if (CBaseApp* pApp = CBaseApp::GetBaseApp())
        pApp->SetVolumeOcclusionTexture(pTexture);
    if (BaseMap* pMap = GetCurrentMap())
        pMap->SetTerrainVolumeTexture();
}

NiTexture* CBaseAppMapHost::GetTerrainVolumeTexture()
{
    CBaseApp* pApp = CBaseApp::GetBaseApp();
    return pApp ? pApp->GetVolumeOcclusionSceneTexture() : nullptr;
}
