#pragma once
// What the map asks of the application: its clock and tick count, its
// settings, the paused flag, the message box, the shadows switch, the random
// seed of the map being started, and the game database's terrain sets and
// default terrain textures. Tests install a host with a fixed clock and seed;
// otherwise, while a base application runs, the current host is the adapter
// over it (BaseAppMapHost.h).
#include <cstdint>

class BaseMap;
class CQSID;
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
    // terrain set of that name and kind (loading the entry); false when the
    // set or the entry is missing.
    virtual bool GetTerrainTextureType(const char* /*pszSet*/, int /*iKind*/, uint8_t /*ucMaterial*/,
                                       CQSID& /*sidType*/)
    {
        return false;
    }
    // One of the database's three default terrain textures (0 to 2), or null.
    virtual NiTexture* GetDefaultTerrainTexture(int /*iIndex*/) { return nullptr; }

    // The application's current map (not owned).
    virtual BaseMap* GetCurrentMap() { return m_pCurrentMap; }
    virtual void SetCurrentMap(BaseMap* pMap) { m_pCurrentMap = pMap; }

    // The installed host, else the application's adapter; null without
    // either.
    static IMapHost* GetCurrent();
    static void SetCurrent(IMapHost* pHost);

private:
    BaseMap* m_pCurrentMap = nullptr;
};
