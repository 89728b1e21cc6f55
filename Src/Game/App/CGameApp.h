#pragma once
// The game application: the single application object of the process. Its
// life cycle (Create, Init, Run, Shutdown) is in CGameApp.cpp; its frame,
// the deterministic section, pausing and the play mode in CGameAppFrame.cpp.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "Src/Common/App/CBaseApp.h"
#include "Src/Game/Data/TVersion.h"

class CCameraController;
class IActionServices;
class IGameObjectServices;
class IMapWorld;
class CGameAppFileHost;
class CGameMissionHost;
class CGameStatTextContexts;
class CGameUI;
class CQObject;
class IGameItems;
class IMapSessionHooks;
class IFactionHost;
class IGameLogicEnvironment;
class IGameMapHost;
class IGameMapStart;
class IMapFactory;
class ICameraMovies;
class IGameGlobe;
class IPlayerAccount;
class IPlayerProfiles;
class IWebRequests;
struct OSThread;
struct OSThreadOptions;
struct TMapStartParams;

class CGameApp : public CBaseApp
{
    QCLASS_DECLARE(CGameApp)

public:
    // The countdown of the task queued on re-activation and mode changes.
    enum : int32_t { REACTIVATION_FRAMES = 10 };

    // Sets the process-wide pointer and puts the floating-point unit into
    // the deterministic state.
    explicit CGameApp(const char* pszCommandLine);
    ~CGameApp() override;

    static CGameApp* GetGameApp();

    const char* GetTitle() override { return "Quandor"; }
    CQUI* GetUI() override;
    // On success queues the re-activation task; windowed releases the
    // cursor clip.
    bool SetVideoMode(int iMode) override;
    // Caption "Alert" when none; through the interface's "_ERROR" when the
    // game-logic environment has a state.
    int MessageBox(const char* pszText, const char* pszCaption, uint32_t uFlags) override;
    bool Init() override;
    void Shutdown() override;
    // Ignored while loading; with an interface script and a running map the
    // interface decides; otherwise Quit.
    void RequestQuit() override;
    void SetActive(bool bActive) override;
    void Step() override;
    CQConsole* GetConsole() override;
    // Settings, the base, the game's folders, the start map, the console,
    // the main window.
    bool Create(void* hInstance, const char* pszCommandLine) override;
    bool CreateCamera() override;
    // The main camera's controller with the eight operators of the console.
    ICameraController* CreateCameraController() override;
    bool CreateWindowAndRenderer() override;
    bool CreateRenderWindow() override;
    // "cur_faction" answers the local player slot.
    bool GetConfigValue(const char* pszName, CQVariant& out) override;
    void ExecuteGameCommand(const CQString& text) override;
    void ExecuteConsole(const CQString& text, bool bRun) override;
    lua_State* GetUIScriptState() override;
    int GetLocalPlayerSlot() override { return m_ucLocalPlayerSlot; }
    void Draw() override;
    void DrawUserInterface() override;
    void OnDeviceEvent(int iKind) override;
    void EnterDeterministic() override;
    void LeaveDeterministic() override;
    int GetPlayMode() override;
    bool IsPaused() override;
    bool IsSphereVisible(const Point3& kCentre, float fRadius) override;

    // Posts the quit message when the shell allows it; closes a lobby.
    virtual void Quit();
    // 40003 is the quit request.
    virtual void OnCommand(int iCommand);
    // The system time in seconds that the last clock update read.
    virtual float GetLastClockReading();

    // Compares MXCSR with the deterministic one; the first difference of the
    // process shows "Unexpected FPU state altering!".
    void CheckFPUState();
    // pause: the state asked for; bPlayerRequest: a player's own request,
    // of which a networked game allows three pauses.
    void SetPaused(bool bPause, bool bPlayerRequest);
    // Tells the interface: "GAME_PAUSED" with ui.argPaused and ui.argName
    // (the player's name) set for the event's handlers only.
    void NotifyPauseChange(const CQStringW& strPlayer, bool bPaused);

    // The process's MXCSR report flag, for tests that need it armed again.
    static void RearmFPUReport();
    static uint32_t GetDeterministicControlWord();

    void SetGameUI(CGameUI* pUI) { m_pGameUI = pUI; }
    CGameUI* GetGameUI() const { return m_pGameUI; }
    // Takes ownership.
    void SetGameLogic(IGameLogicEnvironment* pEnvironment);
    IGameLogicEnvironment* GetGameLogic() const { return m_pGameLua; }
    const CQString& GetStartMapName() const { return m_strStartMap; }
    bool GetStartFullscreen() const { return m_bStartFullscreen; }
    const CQWnd::TRect& GetWindowedRect() const { return m_WindowedRect; }
    bool IsMapRunning() const { return m_bMapRunning; }
    void SetMapRunning(bool bRunning) { m_bMapRunning = bRunning; }
    void SetEdgeScrollLock(bool bLock) { m_bEdgeScrollLock = bLock; }
    uint32_t GetLoadStartMs() const { return m_dwLoadStartMs; }
    bool GetPauseOnLoseFocus() const { return m_bPauseOnLoseFocus; }

    // The scroll direction at the screen's edges for a cursor position in a
    // client area of the size: -1 left, +1 right; +1 up, -1 down.
    static int EdgeScrollX(int iX, int iWidth);
    static int EdgeScrollY(int iY, int iHeight);
    // Volumes in millibels (-3500 the quietest audible, -10000 silent) and
    // their whole percentages.
    static int MillibelsToPercent(int iMillibels);
    static int PercentToMillibels(int iPercent);

    // The re-activation work, run by the task that SetActive and
    // SetVideoMode queue: the volumes of the sounds.
    virtual void ApplyReactivation();

    //------------------------------------------------------------------------
    // Map start and loading (CGameAppMapStart.cpp)

    // The loader thread's stack.
    enum : size_t { LOADER_STACK_BYTES = 1500000 };
    // The frames between a map's load and "MAP_STARTED".
    enum : int { MAP_STARTED_FRAMES = 2 };

    // Starts a load on the loader thread; false while a load runs or when
    // the thread cannot start (then nothing is left loading).
    bool StartMap(const TMapStartParams& params);
    // The loading sequence, on the loader thread; true when a map was made.
    bool LoadMap(TMapStartParams& params);
    void CloseMap();
    virtual void StartObjects();
    void ReleaseMapTextures() override;
    // 1, 2 or 3, uniformly.
    int ChooseAIRace();
    void RandomizeStartPositions(TMapStartParams& params);
    // Outside a multiplayer game: the first half of the sides team 1, the rest 2.
    void AssignStartTeams(TMapStartParams& params);
    void PreparePlayerItems(TMapStartParams& params);
    // Waits for the loader thread when one was started (its load ends); a
    // held loader is let go first.
    void JoinLoaderThread();
    // Holds the loader at its next safe point (between scene-stream objects
    // and between the stages of a map start, where it holds none of the
    // application's locks) and returns once it is parked or its load has
    // ended. The interface and application locks of the calling thread are
    // given up while it waits. Nothing happens while no load runs, or on
    // the loader's own thread.
    void PauseLoading();
    // Lets a held loader go on; takes no lock.
    void ResumeLoading();
    // The map as the frame and the interface see it: none while a load runs
    // (the loader owns the map then).
    IGameMap* GetFrameMap();
    // Not owned; maps come from it (the game's own factory by default).
    void SetMapFactory(IMapFactory* pFactory) { m_pMapFactory = pFactory; }
    IGameMapStart* GetGameMap() const { return m_pGameMap; }
    // The running map's second camera controller (following objects); null
    // without a map.
    CCameraController* GetGameCameraController() const { return m_pGameCameraController; }
    // The map host of the application's whole life.
    CGameAppFileHost* GetFileHost() const { return m_pFileHost; }
    // The logged-in account (owned; null: nobody is logged in).
    void SetPlayerAccount(IPlayerAccount* pAccount);
    IPlayerAccount* GetPlayerAccount() const { return m_pPlayerAccount; }
    // Not owned; null: players bring no items.
    void SetGameItems(IGameItems* pItems) { m_pGameItems = pItems; }
    void SetMapSessionHooks(IMapSessionHooks* pHooks) { m_pMapHooks = pHooks; }
    CQObject* GetPlayerObject(int i) const { return (i >= 0 && i < 8) ? m_apPlayers[i] : nullptr; }
    int GetPlayerCount() const { return m_nPlayers; }
    int GetGameKind() const { return m_iGameKind; }
    const CQString& GetLastTemplateName() const { return m_strLastTemplate; }
    // The random-map template the current map was generated from; empty for
    // a map read from a file.
    const CQString& GetGeneratedTemplate() const { return m_strGeneratedTemplate; }
    int GetLastTotalPlayers() const { return m_nLastTotalPlayers; }
    // The actors' health bars are shown while it is set.
    bool GetGlobalGauge() const;
    void SetGlobalGauge(bool bShow);
    // Not owned; null: the interface's game module finds no profiles, no
    // globe and no camera movies.
    void SetPlayerProfiles(IPlayerProfiles* pProfiles) { m_pProfiles = pProfiles; }
    IPlayerProfiles* GetPlayerProfiles() const { return m_pProfiles; }
    void SetGlobe(IGameGlobe* pGlobe) { m_pGlobe = pGlobe; }
    IGameGlobe* GetGlobe() const { return m_pGlobe; }
    void SetCameraMovies(ICameraMovies* pMovies) { m_pMovies = pMovies; }
    ICameraMovies* GetCameraMovies() const { return m_pMovies; }
    // The globe's hot-spot colour (red, green, blue).
    void SetHotSpotColor(float fR, float fG, float fB)
    {
        m_afHotSpotColor[0] = fR;
        m_afHotSpotColor[1] = fG;
        m_afHotSpotColor[2] = fB;
    }
    const float* GetHotSpotColor() const { return m_afHotSpotColor; }
    // The local faction's race (1 humans, 2 mutants, 3 aliens, 0 none);
    // false when no map runs.
    bool GetLocalRace(int& iRace);
    // The local faction's colour (red, green, blue in 0..1); false when no
    // map runs or the map has no local faction.
    bool GetLocalColor(float afColor[3]);

    //------------------------------------------------------------------------
    // Lobby thread, update check, news and music (CGameAppServices.cpp)

    enum : int32_t
    {
        UPDATE_NONE = 0,
        UPDATE_FOUND = 1023,
        UPDATE_FAILED = 1025,
        UPDATE_FAILED_CODE = 1026,
        UPDATE_RUNNING = 1027,
        UPDATE_DISABLED = 1028,
    };
    enum : uint32_t
    {
        LOBBY_THREAD_EXIT = 52928,
        UPDATE_REMINDER_MS = 30000,
        CHECK_INTERVAL_MS = 300000,
        // A news file larger than this is no news.
        NEWS_MAX_BYTES = 256 * 1024,
        VERSION_PAGE_MAX_BYTES = 256 * 1024,
    };
    enum : int32_t { LOBBY_RUN = 0, LOBBY_STOP = 1, LOBBY_STOPPED = 2 };

    void StartLobbyThread() override;
    // Asks the thread to stop and waits for it.
    void StopLobbyThread() override;
    bool IsLobbyThreadRunning() const { return m_hLobbyThread != nullptr; }
    int32_t GetLobbyThreadStop() const { return m_nLobbyThreadStop; }
    // The lobby's poll (delete or think) under the lobby lock; the frame and
    // the keep-alive thread call it.
    void PollLobby();
    // Deletes the lobby under the lobby lock.
    void DeleteLobby();

    // Not owned; null: no requests are made. The application's own HTTP
    // client answers until another is set.
    void SetWebRequests(IWebRequests* pWeb) { m_pWeb = pWeb; }
    IWebRequests* GetWebRequests() const { return m_pWeb; }
    // The update server's host: the setting "update_host", empty by default.
    CQString GetUpdateHost();
    void StartUpdateCheck();
    void OnVersionPageDone(int iResult);
    void StartNewsCheck();
    void OnNewsPageDone(int iResult);
    // The frame's part: the web layer's work while a request runs, and the
    // version file's removal once the check is over.
    void UpdateWebRequests();
    // Queued when a load ends without a running map.
    void QueueUpdateTasks();
    int32_t GetUpdateState() const { return m_nUpdateState; }
    int32_t GetNewsState() const { return m_nNewsState; }
    bool IsUpdatePending() const { return m_bUpdatePending; }
    bool IsNewsPending() const { return m_bNewsPending; }
    const CQString& GetPatchFile() const { return m_strPatchFile; }
    void SetPatchFile(const CQString& strPath) { m_strPatchFile = strPath; }
    const CQString& GetPatchAddress() const { return m_strPatchAddress; }
    const TVersion& GetPatchSource() const { return m_PatchSource; }
    const TVersion& GetPatchTarget() const { return m_PatchTarget; }
    // The local files of the downloads.
    static const char* const VERSION_FILE;
    static const char* const NEWS_FILE;

    void SetMusicIntervals(const float afMap[2], const float afMenu[2]);
    // An empty name chooses the track (Part of the frame's music).
    void PlayNextMusicTrack(const char* pszName);
    void StopMusic();
    void ScheduleNextMusic();
    // The interface forgot the sound: when it was the music, no music plays
    // and the next frame after the next track's time starts one.
    void OnSoundForgotten(int iId);
    // The track file of a running map: a list "3,7" of the map's entry in
    // section "music" or "map_tracks"; empty when the map has no title.
    CQString ChooseMapTrack(const CQString& title);
    int GetMusicId() const { return m_hMusic; }
    float GetNextMusicTime() const { return m_fNextMusicTime; }
    // The frame's check: a new track when none plays and its time came.
    void UpdateMusic();

protected:
    // The loader's and the keep-alive thread's start; null when it fails.
    virtual OSThread* StartWorkerThread(void (*pfnRun)(void*), void* pContext, const OSThreadOptions& options);

private:
    friend void MapLoaderThread(void* pContext);
    static void LobbyKeepAliveThread(void* pContext);
    // A draw of the application's generator under the application lock.
    uint32_t DrawRandom();
    // The new map becomes the application's, under the application lock.
    void AdoptMap(IGameMapStart* pMap);
    // A networked start clears the map's flag and deletes the birds that
    // networked games leave out.
    void RemoveNetworkBirds();
    void MakeRandomMap(TMapStartParams& params);
    void MakeFileMap(TMapStartParams& params);
    void MakeEmptyMap(TMapStartParams& params, bool bGlobe);
    // A globe request naming no map loads GLOBE_MAP_FILE (its ground, the
    // "Earth" object and the region views' camera points), marked as the
    // globe; without that file the globe map is empty. True when the file
    // gave it.
    bool MakeGlobeMap(TMapStartParams& params);
    void MarkGlobeMap(IGameMapStart* pMap);
    void PostUIEvent(const char* pszName);
    // After the map's objects started: the main camera over the map, its
    // controller reset (the in-game view when none is active), and the
    // map's own controller at the local faction's start.
    void StartMapCamera();
    // The running map's in-game view over the local faction's start.
    void PlaceCameraAtStart();
    // The map's title: the start map's file title or the random template.
    CQString GetMapTitle();

    IMapFactory* m_pMapFactory = nullptr;
    IMapFactory* m_pOwnMapFactory = nullptr;
    CGameAppFileHost* m_pFileHost = nullptr;
    IGameMapHost* m_pGameMapHost = nullptr;
    IFactionHost* m_pFactionHost = nullptr;
    // The map script's mission flow and the item texts' contexts.
    CGameMissionHost* m_pMissionHost = nullptr;
    CGameStatTextContexts* m_pStatTextContexts = nullptr;
    IGameMapStart* m_pGameMap = nullptr;  // owned
    CCameraController* m_pGameCameraController = nullptr;  // owned
    IGameObjectServices* m_pObjectServices = nullptr;  // owned
    IActionServices* m_pActionServices = nullptr;  // owned
    // Put back when the application goes (the defaults when it was they).
    IGameObjectServices* m_pPreviousObjectServices = nullptr;
    // The map start's world: the game's objects from the database.
    IMapWorld* m_pMapWorld = nullptr;  // owned
    IMapWorld* m_pPreviousMapWorld = nullptr;
    IPlayerAccount* m_pPlayerAccount = nullptr;  // owned
    IGameItems* m_pGameItems = nullptr;
    IMapSessionHooks* m_pMapHooks = nullptr;  // not owned
    OSThread* m_hLoaderThread = nullptr;
    TMapStartParams* m_pLoadingParams = nullptr;
    CQObject* m_apPlayers[8] = {};
    int m_nPlayers = 0;
    int32_t m_iGameKind = 6;
    uint8_t m_ucSecondSlot = 1;
    CQString m_strLastTemplate;
    CQString m_strGeneratedTemplate;
    int m_nLastTotalPlayers = 0;
    IPlayerProfiles* m_pProfiles = nullptr;
    IGameGlobe* m_pGlobe = nullptr;
    ICameraMovies* m_pMovies = nullptr;
    float m_afHotSpotColor[3] = {0.0f, 0.0f, 0.0f};

    OSThread* m_hLobbyThread = nullptr;
    std::atomic<int32_t> m_nLobbyThreadStop {LOBBY_RUN};
    // Guards the lobby's poll and its deletion between the two threads: the
    // lobby layer's own lock, which every lobby operation holds.
    std::recursive_mutex& m_LobbyLock;

    IWebRequests* m_pWeb = nullptr;
    IWebRequests* m_pOwnWeb = nullptr;
    int32_t m_nUpdateState = UPDATE_NONE;
    bool m_bUpdatePending = false;
    int32_t m_nNewsState = UPDATE_NONE;
    bool m_bNewsPending = false;
    CQString m_strPatchFile;
    CQString m_strPatchAddress;
    TVersion m_PatchTarget;
    TVersion m_PatchSource;

    int m_hMusic = 0;
    float m_afMapMusicInterval[2] = {0.0f, 0.0f};
    float m_afMenuMusicInterval[2] = {0.0f, 0.0f};
    float m_fNextMusicTime = 0.0f;
    // A load has ended: the next frame schedules the next track.
    bool m_bMusicDue = false;

private:
    void ScrollAtEdges();
    void ReadWindowSettings();

    std::atomic<bool> m_bMapRunning {false};
    bool m_bEdgeScrollLock = false;
    IGameLogicEnvironment* m_pGameLua = nullptr;
    CGameUI* m_pGameUI = nullptr;  // owned by the render window
    // The application time of the last map start; the construction's at first.
    uint32_t m_dwLoadStartMs = 0;
    bool m_bPauseOnLoseFocus = true;
    bool m_bStartFullscreen = true;
    bool m_bStartMaximized = false;
    CQWnd::TRect m_WindowedRect {0, 0, 1024, 768};
    CQWnd::TRect m_FullscreenRect {0, 0, 0, 0};
};
