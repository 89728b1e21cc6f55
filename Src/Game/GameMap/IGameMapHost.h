#pragma once
// What the game map asks of the game application beyond IMapHost: the
// deterministic section, visibility, the local player, the physics step, the
// mission script, the campaign events, texts and profile name, the lobby, the
// interface, the database's flocks, footprints and decals, the shot
// instancing, the shadow texture and shader names. Every operation has a
// quiet default, so a host overrides only what it has.
#include <cstdint>

#include "library/foundation/CQSID.h"
#include "library/foundation/CQString.h"
#include "library/foundation/TFixp.h"

class CBaseFaction;
class CGameMap;
class IComputerPlayers;
class IWeatherEffect;
class Point3;
class CQEventManager;
class CQRandom;
class IDecalsManager;
class IFlock;
class IGameMapUI;
class NiGeometry;
class NiTexture;

class IGameMapHost
{
public:
    virtual ~IGameMapHost() = default;

    // The deterministic section (the foundation's nesting count by default).
    virtual void EnterDeterministic();
    virtual void LeaveDeterministic();
    virtual bool IsSphereVisible(const float* /*pfCentre*/, float /*fRadius*/) { return true; }
    // 1-based; 0 when there is no local player.
    virtual int GetLocalPlayerSlot() { return 0; }
    virtual CBaseFaction* GetLocalFaction() { return nullptr; }
    virtual uint32_t GetFactionColor(CBaseFaction* /*pFaction*/) { return 0; }
    // Set while a playable map is loaded (flocks fly only then).
    virtual bool IsGameMap() { return false; }
    // The running game's kind is 1 or 2; it is 0 and no online lobby runs.
    virtual bool IsGameKind12() { return false; }
    virtual bool IsLocalGameKind0() { return false; }
    // The physics of the map (IMapWorld's, a null physics by default).
    virtual void PhysicsStep(TFixp xTime, int iFlag);
    virtual void ResumeMapScript() {}
    virtual void UpdateSelection(float /*fTime*/) {}
    virtual void UpdateShotInstancing(float /*fTime*/) {}
    // The shot-instancing manager's time, when a map starts.
    virtual void SetShotInstancingTime(float /*fTime*/) {}
    // The time of the interface's three timed objects back to 0.
    virtual void ResetInterfaceTimers() {}
    // A new weather effect for the map (owned by the caller); null when
    // there is none.
    virtual IWeatherEffect* CreateWeatherEffect(CGameMap& /*kMap*/) { return nullptr; }
    // The computer-player registry, initialised with the map (owned by the
    // caller); null when there is none.
    virtual IComputerPlayers* CreateComputerPlayers(CGameMap& /*kMap*/) { return nullptr; }
    // The world position of the camera the frame draws with; false without
    // one.
    virtual bool GetCameraPosition(Point3& /*out*/) { return false; }
    virtual void PostPLEvent(const char* /*pszText*/, const char* /*pszKind*/) {}
    // The localised text of a key; the key itself when none is known.
    virtual CQStringW GetText(const char* pszKey);
    // The local player's profile name; false without a profile.
    virtual bool GetProfileName(CQStringW& /*strName*/) { return false; }
    virtual bool ShowsDesync() { return false; }
    // The default camera operator's freeze mark and the application's
    // network-pause mark.
    virtual void SetNetworkPause(bool /*bPaused*/) {}
    virtual void NotifyLobby() {}
    virtual IGameMapUI* GetUI() { return nullptr; }
    virtual CQEventManager* GetEventManager() { return nullptr; }
    // The application's generator (presentation only).
    virtual CQRandom* GetAppRandom() { return nullptr; }

    // The database: flocks, footprints, decals.
    virtual float GetFlockSpawnInterval() { return 0.0f; }
    virtual int GetMaxFlocks() { return 0; }
    virtual int GetFlockDefinitionCount() { return 0; }
    virtual IFlock* CreateFlock() { return nullptr; }
    // "footprints_consts" -> "settings_id"; false when the object is absent.
    virtual bool GetFootprintSettingsId(CQSID& /*sidId*/) { return false; }
    virtual IDecalsManager* GetDecalsManager() { return nullptr; }

    // The shadow map's depth texture while shadows are on, else null.
    virtual NiTexture* GetShadowTexture() { return nullptr; }
    // Gives the geometry the shader of that name (a name-only reference by
    // default, which the shader registry replaces).
    virtual void SetGeometryShader(NiGeometry* pkGeometry, const char* pszName);

    // The installed host, else a default one (never null).
    static IGameMapHost& Get();
    static void SetCurrent(IGameMapHost* pHost);
};
