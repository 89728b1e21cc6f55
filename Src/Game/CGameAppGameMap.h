#pragma once
// The game's map in the application: the game map behind the frame's and
// the map start's interfaces, the single-player queue, the map factory the
// application uses when none is installed, and the game map's host over the
// application (deterministic section, interface lock and posts, database,
// shadow texture, shader registry).
#include <cstdint>

#include "Src/Common/IGameEventQueue.h"
#include "Src/Common/IGameMapStart.h"
#include "Src/Game/GameMap/CMapEventQueue.h"
#include "Src/Game/GameMap/IGameMapHost.h"
#include "Src/Game/GameMap/IGameMapUI.h"

class CGameApp;
class CGameMap;

// The local queue: never waits, pauses on request, and hands the console
// lines posted to it out as events of the next step (the console's
// simulation commands).
class CLocalEventQueue : public CMapEventQueue, public IGameEventQueue
{
public:
    ~CLocalEventQueue() override;

    // CMapEventQueue
    bool CanAdvance() override { return !m_pHead; }
    bool GetEvent(CEvent*& rpEvent) override;
    bool IsPaused() override { return m_bPaused; }

    // IGameEventQueue
    TKind GetKind() override { return QUEUE_SINGLE_PLAYER; }
    bool IsNetworked() override { return false; }
    void SetPause(bool bPause, uint8_t ucPlayer, bool bPlayerRequest) override;
    void Poll() override {}
    void PostConsoleLine(const CQString& text) override;

private:
    CEvent* m_pHead = nullptr;
    CEvent* m_pTail = nullptr;
    bool m_bPaused = false;
};

// The frame's and the map start's view of a game map (counted, held).
class CGameMapStart : public IGameMapStart
{
public:
    // Takes the caller's reference.
    explicit CGameMapStart(CGameMap* pMap);
    ~CGameMapStart() override;

    CGameMap* GetMap() const { return m_pMap; }

    // IGameMap: a frame paces the map's time, runs its steps, then the
    // map's per-frame updates of decals, weather and roots.
    void UpdateFrame() override;
    IGameEventQueue* GetEventQueue() override { return m_pQueue; }
    bool IsRunning() override { return m_bRunning; }
    uint8_t GetPauseCount() override { return m_ucPauseCount; }
    void SetPauseCount(uint8_t ucCount) override { m_ucPauseCount = ucCount; }
    void BuildMinimap(bool) override {}
    bool IsMinimapReady() override { return true; }
    IWeatherEffect* GetWeatherEffect() override;

    // IGameMapStart
    void SetStartArgument(int32_t, int32_t) override {}
    bool CreateNew(int iSize, const char* pszTileset) override;
    bool GenerateRandomMap(int, int, const char*) override { return false; }
    void ResetFactions() override {}
    IMapFaction* GetFaction(int) override { return nullptr; }
    CQString GetKind() override { return CQString(""); }
    bool HasRandomStartPositions() override { return false; }
    void GetExtent(float& fX, float& fY) override;
    bool HasFogOfWar() override { return false; }
    void SetFogOfWar(bool) override {}
    void ResetFogOfWar() override {}
    void BuildFogTexture() override {}
    void SetGlobe(bool bGlobe) override { m_bGlobe = bGlobe; }
    bool IsGlobe() override { return m_bGlobe; }
    NiNode* GetSceneNode() override { return nullptr; }
    void SetGlobeNode(NiNode*) override {}
    // A queue that is no CMapEventQueue is bridged: a local one never waits,
    // a lockstep one without the map's interface always does.
    void SetEventQueue(IGameEventQueue* pQueue) override;
    void CreateEarthObject() override {}
    void Start() override { m_bRunning = true; }
    void StartSkirmish(const TMapStartParams&) override {}
    void StartMission(const TMapStartParams&) override {}
    void FinishStart() override {}
    void OnStartObjects() override {}
    void Stop() override { m_bRunning = false; }
    void SetupFactionColors() override {}

private:
    CGameMap* m_pMap;
    IGameEventQueue* m_pQueue = nullptr;
    uint8_t m_ucPauseCount = 0;
    bool m_bRunning = false;
    bool m_bGlobe = false;
};

// Game maps: empty ones, map files (their terrain set bound to the
// database's), and local queues.
class CGameMapFactory : public IMapFactory
{
public:
    IGameMapStart* CreateMap() override;
    IGameMapStart* LoadMapFile(const char* pszPath) override;
    bool GetRandomMapSize(int, int&) override { return false; }
    IGameEventQueue* CreateSinglePlayerQueue() override { return new CLocalEventQueue; }
};

// The interface's lock and posts for the game map.
class CGameAppMapUI : public IGameMapUI
{
public:
    explicit CGameAppMapUI(CGameApp& kApp) : m_kApp(kApp) {}

    void Lock() override;
    void Unlock() override;
    void PostEvent(const char* pszName) override;
    void SetArgInt(const char*, int32_t) override {}
    void SetArgBool(const char*, bool) override {}
    void SetArgNil(const char*) override {}
    bool PushActorList(const char*) override { return false; }
    void AddChatLine(const CQStringW&) override {}
    void ProcessChatMessage(uint8_t, uint8_t, uint32_t, const CQStringW&, const CQStringW&) override {}
    void NotifyPauseChange(const CQStringW& strName, bool bPaused) override;

private:
    CGameApp& m_kApp;
};

// The game map's host over the application.
class CGameAppMapHost : public IGameMapHost
{
public:
    explicit CGameAppMapHost(CGameApp& kApp) : m_kApp(kApp), m_UI(kApp) {}

    void EnterDeterministic() override;
    void LeaveDeterministic() override;
    bool IsSphereVisible(const float* pfCentre, float fRadius) override;
    int GetLocalPlayerSlot() override;
    bool IsGameMap() override;
    IGameMapUI* GetUI() override;
    CQRandom* GetAppRandom() override;
    bool GetFootprintSettingsId(CQSID& sidId) override;
    NiTexture* GetShadowTexture() override;
    void SetGeometryShader(NiGeometry* pkGeometry, const char* pszName) override;

private:
    CGameApp& m_kApp;
    CGameAppMapUI m_UI;
};
