#pragma once
// What the map asks of the application: its clock and tick count, its
// settings, the paused flag, the message box, the shadows switch, the random
// seed of the map being started, and the game database's terrain sets and
// default terrain textures. Tests install a host with a fixed clock and seed;
// otherwise, while a base application runs, the current host is the adapter
// over it (BaseAppMapHost.h).
#include <cstdint>
#include <vector>

#include "library/foundation/CQString.h"

class BaseMap;
class CQSID;
class GpuDevice;
class NiAVObject;
class NiCamera;
class GpuTexture;
class GpuBaseTexture;
class Matrix3;
class NiNode;
class TModelData;
struct TSkyBox;
class CQString;
class CQVarObject;
class NiTexture;

class IMapHost
{
public:
    virtual ~IMapHost() = default;

    // Milliseconds since the system started.
    virtual uint32_t GetTickCount() { return 0; }
    // The application's time in seconds.
    virtual float GetTime() { return 0.0f; }
    // An integer setting of the user's settings; false when absent.
    virtual bool GetIntSetting(const char* /*pszName*/, int& /*iOut*/) { return false; }
    virtual bool IsPaused() { return false; }
    virtual void MessageBox(const char* /*pszText*/, const char* /*pszCaption*/, uint32_t /*uType*/) {}
    virtual bool AreShadowsOn() { return false; }
    virtual void EnableShadows(bool /*bOn*/) {}
    // The local player's slot, 1-based; 0 when there is none.
    virtual int GetLocalPlayerSlot() { return 0; }
    // The random seed of the start parameters of the map being loaded; false
    // when the application keeps none.
    virtual bool GetStartSeed(uint32_t& /*uSeed*/) { return false; }

    // Terrain sets of the game database. ApplyTerrainSet makes the set of that
    // kind and name current; false when it cannot be prepared.
    virtual bool ApplyTerrainSet(int /*iKind*/, const char* /*pszName*/) { return false; }
    // The variables of the current terrain set; null when none is current.
    virtual CQVarObject* GetCurrentTerrainSet() { return nullptr; }
    // The default material index of the current set; false without one.
    virtual bool GetDefaultTerrainMaterial(uint8_t& /*ucIndex*/) { return false; }
    // Copies the current set, marks the copy as kind 2, adds it to the sets
    // and writes its name; false when there is no current set.
    virtual bool CloneCurrentTerrainSet(CQString& /*strName*/) { return false; }
    virtual void ClearCurrentTerrainSet() {}
    // The "type" of the terrain texture entry with the material index in the
    // terrain set of that name and kind; false when the
    // set or the entry is missing.
    virtual bool GetTerrainTextureType(const char* /*pszSet*/, int /*iKind*/, uint8_t /*ucMaterial*/,
                                       CQSID& /*sidType*/)
    {
        return false;
    }
    // One of the database's three default terrain textures (0 to 2), or null.
    virtual NiTexture* GetDefaultTerrainTexture(int /*iIndex*/) { return nullptr; }

    // The database's list of terrain sets: its length; the name and kind of
    // one entry (false outside the list).
    virtual int GetTerrainSetCount() { return 0; }
    virtual bool GetTerrainSetAt(int /*iIndex*/, CQString& /*strName*/, int& /*iKind*/) { return false; }
    // The first set of the kind whose name equals the name without regard
    // to case; false when none.
    virtual bool FindTerrainSet(const char* /*pszName*/, int /*iKind*/) { return false; }
    // Appends a copy of that kind-1 set with kind 2 and the same name;
    // false when there is no such set.
    virtual bool AppendTerrainSetCopy(const char* /*pszName*/) { return false; }
    // Appends a new kind-2 set of the name that loads itself from the
    // object; false when it does not load.
    virtual bool AppendTerrainSetFrom(const char* /*pszName*/, CQVarObject& /*kSource*/) { return false; }
    // Name and kind of the current set; false when none is current.
    virtual bool GetCurrentTerrainSetInfo(CQString& /*strName*/, int& /*iKind*/) { return false; }
    // The set of that name and kind saves itself into the object.
    virtual bool SaveTerrainSet(const char* /*pszName*/, int /*iKind*/, CQVarObject& /*kTarget*/) { return false; }

    // The application's current map path; empty when none.
    virtual CQString GetCurrentMapPath() { return CQString(""); }
    // The localised text of the key (the key itself without a table).
    virtual CQString LookupText(const char* pszKey) { return CQString(pszKey); }
    // Replaces the application's volume-occlusion texture with one read
    // from image bytes; false when they do not read (the old one stays).
    virtual bool SetVolumeOcclusionImage(const void* /*pData*/, uint32_t /*uSize*/) { return false; }
    // The volume-occlusion texture as DDS bytes; false without one.
    virtual bool GetVolumeOcclusionImage(std::vector<uint8_t>& /*vecOut*/) { return false; }
    // The first-person camera operator's positions ("camera_poss"): read
    // from the child; written into the child of the target when it has any.
    virtual void LoadCameraPositions(CQVarObject& /*kPositions*/) {}
    virtual void SaveCameraPositions(CQVarObject& /*kMapTarget*/) {}

    // The application's ambient light takes the colour (a counted change).
    virtual void SetAmbientLight(float /*fRed*/, float /*fGreen*/, float /*fBlue*/) {}
    // Every map object recomputes its lighting from the terrain.
    virtual void RefreshObjectLighting(BaseMap& /*kMap*/) {}
    // The application's sky box updates itself.
    virtual void UpdateSkyBox() {}
    // Renders the scene into the application's environment cube map.
    virtual void RenderEnvironmentCubeMap(NiAVObject* /*pkScene*/) {}
    // The detail objects of one patch are cleared, then placed again.
    virtual void ClearDetailCell(int /*iPatchX*/, int /*iPatchY*/) {}
    virtual void PlaceDetailCell(int /*iPatchX*/, int /*iPatchY*/) {}

    // The application's sun light: its local rotation (then updated at the
    // time), and its diffuse and specular colour.
    virtual void SetSunLightRotation(const Matrix3& /*kRotation*/, float /*fTime*/) {}
    virtual void SetSunLightColor(float /*fRed*/, float /*fGreen*/, float /*fBlue*/) {}
    // The renderer's background colour and the application's scene fog
    // after a fog colour change.
    virtual void SetBackgroundColor(float /*fRed*/, float /*fGreen*/, float /*fBlue*/) {}
    virtual void UpdateSceneFog() {}

    // The application's sky box record, owned by the host: SetSkyBox takes
    // the new one (the caller has released and freed the old); false when
    // the host keeps none (the record is then the caller's to free).
    virtual TSkyBox* GetSkyBox() { return nullptr; }
    virtual bool SetSkyBox(TSkyBox* /*pSkyBox*/) { return false; }
    // The application's scene root, under which the sky hangs.
    virtual NiNode* GetSceneRoot() { return nullptr; }
    // The model cache: an instance of the file (null when it has no scene)
    // and its return.
    virtual TModelData* GetModelInstance(const char* /*pszFileName*/) { return nullptr; }
    virtual void ReleaseModelInstance(TModelData* /*pInstance*/) {}

    // The renderer's device; null without one.
    virtual GpuDevice* GetDevice() { return nullptr; }
    // The application's main camera; null without one.
    virtual NiCamera* GetMainCamera() { return nullptr; }
    // The baked terrain volume texture becomes the application's (a
    // reference is taken); null drops it and binds the fallback again.
    virtual void SetTerrainVolumeTexture(GpuTexture* /*pTexture*/) {}
    // The application's terrain volume texture as a scene texture, else its
    // fallback; null when it has neither.
    virtual NiTexture* GetTerrainVolumeTexture() { return nullptr; }

    // The renderer's registration of a map: a handle taken at the map's
    // construction and given back at its teardown (0: none).
    virtual uint32_t RegisterRenderClient() { return 0; }
    virtual void ReleaseRenderClient(uint32_t /*uHandle*/) {}
    // The application's picker forgets its results (they may hold the map's
    // geometry).
    virtual void ClearPickerResults() {}
    // The water surfaces' coverage texture (2D or volume, one 32-bit texel
    // per grid cell) and the two water render textures; null when the
    // application holds none.
    virtual GpuBaseTexture* GetWaterCoverageTexture() { return nullptr; }
    virtual NiTexture* GetWaterRenderTexture(int /*iIndex*/) { return nullptr; }

    // The application's current map (not owned).
    virtual BaseMap* GetCurrentMap() { return m_pCurrentMap; }
    virtual void SetCurrentMap(BaseMap* pMap) { m_pCurrentMap = pMap; }

    // The installed host, else the application's own host, else the
    // adapter over the base application; null without any of them.
    static IMapHost* GetCurrent();
    static void SetCurrent(IMapHost* pHost);
    // The host SetCurrent installed, without the fallbacks: what a scope that
    // installs its own host puts back (GetCurrent's answer may be the
    // application's host, which must not stay installed after it).
    static IMapHost* GetInstalled();
    // The application's own host for its whole life: set before its threads
    // start and cleared after they end (null clears).
    static void SetApplicationHost(IMapHost* pHost);

private:
    BaseMap* m_pCurrentMap = nullptr;
};
