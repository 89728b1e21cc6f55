#pragma once
// The map host over the running base application and the game database:
// its tick count, clock, settings and paused flag, the shadows switch, the
// message box, the terrain sets of g_Data, the current map path, the
// localised texts, the volume-occlusion texture on the renderer's device and
// the camera's stored positions. IMapHost::GetCurrent answers it while a base
// application exists and no other host is installed; its database side also
// works without an application.
#include "Src/Common/Map/IMapHost.h"

class CTerrainSet;

class CBaseAppMapHost : public IMapHost
{
public:
    uint32_t GetTickCount() override;
    float GetTime() override;
    bool GetIntSetting(const char* pszName, int& iOut) override;
    bool IsPaused() override;
    int GetLocalPlayerSlot() override;
    // Through the shell's wide message box; without an application a log
    // line on the "MAP" channel.
    void MessageBox(const char* pszText, const char* pszCaption, uint32_t uType) override;
    bool AreShadowsOn() override;
    void EnableShadows(bool bOn) override;

    bool ApplyTerrainSet(int iKind, const char* pszName) override;
    CQVarObject* GetCurrentTerrainSet() override;
    bool CloneCurrentTerrainSet(CQString& strName) override;
    void ClearCurrentTerrainSet() override;
    int GetTerrainSetCount() override;
    bool GetTerrainSetAt(int iIndex, CQString& strName, int& iKind) override;
    bool FindTerrainSet(const char* pszName, int iKind) override;
    bool AppendTerrainSetCopy(const char* pszName) override;
    bool AppendTerrainSetFrom(const char* pszName, CQVarObject& kSource) override;
    bool GetCurrentTerrainSetInfo(CQString& strName, int& iKind) override;
    bool SaveTerrainSet(const char* pszName, int iKind, CQVarObject& kTarget) override;
    bool GetTerrainTextureType(const char* pszSet, int iKind, uint8_t ucMaterial, CQSID& sidType) override;

    CQString GetCurrentMapPath() override;
    CQString LookupText(const char* pszKey) override;
    bool SetVolumeOcclusionImage(const void* pData, uint32_t uSize) override;
    bool GetVolumeOcclusionImage(std::vector<uint8_t>& vecOut) override;
    void LoadCameraPositions(CQVarObject& kPositions) override;
    void SaveCameraPositions(CQVarObject& kMapTarget) override;

    // The shell's default light is the sun.
    void SetSunLightRotation(const Matrix3& kRotation, float fTime) override;
    void SetSunLightColor(float fRed, float fGreen, float fBlue) override;
    void SetBackgroundColor(float fRed, float fGreen, float fBlue) override;
    // The record is kept here, beside the application, until the next one.
    TSkyBox* GetSkyBox() override { return m_pSkyBox; }
    bool SetSkyBox(TSkyBox* pSkyBox) override;
    void UpdateSkyBox() override;
    void RenderEnvironmentCubeMap(NiAVObject* pkScene) override;
    NiNode* GetSceneRoot() override;
    TModelData* GetModelInstance(const char* pszFileName) override;
    void ReleaseModelInstance(TModelData* pInstance) override;
    GpuDevice* GetDevice() override;
    NiCamera* GetMainCamera() override;
    // The application's volume texture, then the current map bound to it.
    void SetTerrainVolumeTexture(GpuTexture* pTexture) override;
    NiTexture* GetTerrainVolumeTexture() override;

    // The database's first set of the kind whose name equals the name
    // without regard to case (no fallback to other kinds); null when none.
    static CTerrainSet* FindExactTerrainSet(const char* pszName, int iKind);

private:
    TSkyBox* m_pSkyBox = nullptr;
};
