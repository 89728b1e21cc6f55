// The game application's life cycle: construction, Create, Init, Shutdown,
// destruction, and the overrides that belong to them.
#include "Src/Game/App/CGameApp.h"

#include <cmath>
#include <cstdio>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Settings/CommandLine.h"
#include "Src/Common/Settings/GameSettings.h"
#include "Src/Common/World/IGameEventQueue.h"
#include "Src/Common/World/IGameMap.h"
#include "Src/Common/World/IGameMapStart.h"
#include "Src/Common/World/MapObject.h"
#include "Src/Game/App/CGameAppGameMap.h"
#include "Src/Game/App/CGameAppWnd.h"
#include "Src/Game/App/CampaignGlobe.h"
#include "Src/Game/App/GameMissionHost.h"
#include "Src/Game/App/PlayerProfiles.h"
#include "Src/Game/Camera/CameraController.h"
#include "Src/Game/Camera/MovieEditor.h"
#include "Src/Game/Console/CGameCommand.h"
#include "Src/Game/Console/CGameConsole.h"
#include "Src/Game/Console/ConsoleFiles.h"
#include "Src/Game/Console/GameConsoleInput.h"
#include "Src/Game/Data/CGameData.h"
#include "Src/Game/Data/TVersion.h"
#include "Src/Game/GameMap/CGameMap.h"
#include "Src/Game/Missions/GameMapWorld.h"
#include "Src/Game/Net/CHttpWebRequests.h"
#include "Src/Game/Net/IGameLobby.h"
#include "Src/Game/Net/NetFrontEndApp.h"
#include "Src/Game/Presentation/CGameObjectServices.h"
#include "Src/Game/Presentation/GameModelServices.h"
#include "Src/Game/Profiles/IPlayerAccount.h"
#include "Src/Game/Script/IGameLogicEnvironment.h"
#include "Src/Game/UI/CGameDesktop.h"
#include "Src/Game/UI/CGameUI.h"
#include "Src/Game/UI/CRenderWnd.h"
#include "Src/Game/UI/GameActionServices.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/scene/NiCamera.h"
#include "engine/scene/NiNode.h"
#include "library/foundation/CQFiles.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVectorVariants.h"
#include "library/net/CQLobby.h"
#include "library/script/TScriptState.h"
#include "platform/os/OSTime.h"

IGameLobby* g_pGameLobby = nullptr;

namespace
{
// Set first in the constructor and cleared by the destructor if it still names that application.
CGameApp* s_pGameApp = nullptr;
// The database this application created (and deletes).
CData* s_pGameData = nullptr;

constexpr float GAME_PI = 3.14159265358979f;

// When the setting is missing the rectangle is left as it was, so the caller's earlier value
// serves as the default.
bool ReadGameRect(CGameApp& app, const char* pszName, CQWnd::TRect& rect)
{
    lrect value;
    if (!app.GetConfigValue(pszName, value))
        return false;
    rect = {value.m_aiValues[0], value.m_aiValues[1], value.m_aiValues[2], value.m_aiValues[3]};
    return true;
}

// Leaves the flag alone when the setting is missing; any number other than 0 reads as true.
bool ReadGameBool(CGameApp& app, const char* pszName, bool& rbValue)
{
    int_ value(0);
    if (!app.GetConfigValue(pszName, value))
        return false;
    rbValue = CQVariant::ToInt(value) != 0;
    return true;
}
}

// Builds the game's hosts and services and installs each one globally. The members remember what
// was made here, so that the destructor can tell its own objects from replacements installed
// later.
CGameApp::CGameApp(const char* pszCommandLine) : CBaseApp(pszCommandLine), m_LobbyLock(CQLobby::GetLock())
{
    // Comes before the installs below, so GetGameApp already answers while they run.
    s_pGameApp = this;
    InstallGameModelServices(*this);
    // A function static, so it is not deleted with the application and m_pMovies needs no cleanup.
    static CCameraMovieFiles s_MovieFiles;
    m_pMovies = &s_MovieFiles;
    InstallGameGlobe(*this);
    // Entering and leaving at once puts the floating-point units into the deterministic state;
    // CreateWindowAndRenderer repeats this after the driver has run.
    EnterDeterministic();
    LeaveDeterministic();
    m_dwLoadStartMs = OSTickCount();
    // The game's maps, their host and the script-error report.
    m_pFileHost = new CGameAppFileHost;
    IMapHost::SetApplicationHost(m_pFileHost);
    // The factory is given the file host, so the destructor deletes the factory first.
    m_pOwnMapFactory = new CGameMapFactory(m_pFileHost);
    m_pMapFactory = m_pOwnMapFactory;
    m_pGameMapHost = new CGameAppMapHost(*this);
    IGameMapHost::SetCurrent(m_pGameMapHost);
    m_pFactionHost = new CGameAppFactionHost(*this);
    IFactionHost::SetCurrent(m_pFactionHost);
    m_pMissionHost = new CGameMissionHost(*this);
    IMapScriptHost::SetCurrent(m_pMissionHost);
    m_pStatTextContexts = new CGameStatTextContexts(*this);
    SetStatTextContexts(m_pStatTextContexts);
    m_pObjectServices = new CGameObjectServices;
    // The services in place before are remembered ahead of the replacement, for the destructor to
    // restore.
    m_pPreviousObjectServices = &IGameObjectServices::Get();
    IGameObjectServices::SetCurrent(m_pObjectServices);
    // The map start makes each side's start objects through the game's world.
    m_pMapWorld = new CGameMapWorld;
    m_pPreviousMapWorld = &IMapWorld::Get();
    IMapWorld::SetCurrent(m_pMapWorld);
    // The update check and the news go through the game's own HTTP client
    // (which asks nothing while the update host setting is empty).
    m_pOwnWeb = new CHttpWebRequests;
    // m_pWeb is the client in use and m_pOwnWeb the one to delete; they differ once another client
    // is set.
    m_pWeb = m_pOwnWeb;
    g_pfnScriptErrorHook = &CMap::OnScriptError;
    // A fog reset clears all sight: the map's objects register theirs again.
    TFogSightHooks& kSight = BaseMap::FogSightHooks();
    // A hook that is already installed stays.
    if (!kSight.m_pfnRestoreSight)
        kSight.m_pfnRestoreSight = &CMapObject::RestoreSight;
}

// Takes everything down in dependency order: threads first, then the map, then the hosts and
// services, then the scripts and data. A global is reset if it still points at this application's
// object, so one replaced by others survives.
CGameApp::~CGameApp()
{
    // The loader thread may still ask the file host and the map, so it has to end before anything
    // below is deleted.
    JoinLoaderThread();
    StopLobbyThread();
    // Running requests are cancelled; their callbacks never run.
    if (m_pWeb == m_pOwnWeb)
        m_pWeb = nullptr;
    delete m_pOwnWeb;
    m_pOwnWeb = nullptr;
    // Shutdown closes the map; without it the map goes silently.
    if (m_pGameMap) {
        // The application lets go of the map before it is deleted, so nothing reached through the
        // current map pointer sees a dead object.
        SetMap(nullptr);
        delete m_pGameMap;
        m_pGameMap = nullptr;
    }
    delete m_pGameCameraController;
    m_pGameCameraController = nullptr;
    delete m_pPlayerAccount;
    m_pPlayerAccount = nullptr;
    if (g_pfnScriptErrorHook == &CMap::OnScriptError)
        g_pfnScriptErrorHook = nullptr;
    if (BaseMap::FogSightHooks().m_pfnRestoreSight == &CMapObject::RestoreSight)
        BaseMap::FogSightHooks().m_pfnRestoreSight = nullptr;
    if (&IGameMapHost::Get() == m_pGameMapHost)
        IGameMapHost::SetCurrent(nullptr);
    if (&IActionServices::Get() == m_pActionServices)
        IActionServices::SetCurrent(nullptr);
    delete m_pActionServices;
    m_pActionServices = nullptr;
    // The earlier services return before these are deleted, leaving no moment in which the global
    // points at freed memory. The map world below is handled alike.
    if (&IGameObjectServices::Get() == m_pObjectServices)
        IGameObjectServices::SetCurrent(m_pPreviousObjectServices);
    delete m_pObjectServices;
    m_pObjectServices = nullptr;
    if (&IMapWorld::Get() == m_pMapWorld)
        IMapWorld::SetCurrent(m_pPreviousMapWorld);
    delete m_pMapWorld;
    m_pMapWorld = nullptr;
    delete m_pGameMapHost;
    m_pGameMapHost = nullptr;
    if (&IFactionHost::Get() == m_pFactionHost)
        IFactionHost::SetCurrent(nullptr);
    delete m_pFactionHost;
    m_pFactionHost = nullptr;
    if (&IMapScriptHost::Get() == m_pMissionHost)
        IMapScriptHost::SetCurrent(nullptr);
    delete m_pMissionHost;
    m_pMissionHost = nullptr;
    // The setter returns what was installed before, so swapping in null reveals it. If that was
    // another object, it is put straight back.
    if (IStatTextContexts* pOther = SetStatTextContexts(nullptr); pOther != m_pStatTextContexts)
        SetStatTextContexts(pOther);
    delete m_pStatTextContexts;
    m_pStatTextContexts = nullptr;
    delete m_pOwnMapFactory;
    m_pOwnMapFactory = nullptr;
    // The loader thread has been joined: nobody asks the host any more.
    IMapHost::SetApplicationHost(nullptr);
    delete m_pFileHost;
    m_pFileHost = nullptr;
    // The interface's script thread belongs to the state deleted next, so it goes first. After
    // Shutdown the pointer is null and this is skipped.
    if (m_pGameUI)
        m_pGameUI->ReleaseScriptThread();
    delete m_pGameLua;
    m_pGameLua = nullptr;
    delete s_pGameData;
    s_pGameData = nullptr;
    DeleteLobby();
    // Taken by reference, so that clearing the variable clears the array's slot too.
    for (CQObject*& rpPlayer : m_apPlayers) {
        if (rpPlayer)
            rpPlayer->Release();
        rpPlayer = nullptr;
    }
    // The console's input handlers go before the console they point at.
    RemoveConsoleInput();
    DestroyGameConsole();
    RemoveGameModelServices(*this);
    if (s_pGameApp == this)
        s_pGameApp = nullptr;
}

CGameApp* CGameApp::GetGameApp()
{
    return s_pGameApp;
}

// Takes ownership: the old account is deleted, unless the same pointer is passed again. Null
// simply removes it.
void CGameApp::SetPlayerAccount(IPlayerAccount* pAccount)
{
    if (pAccount != m_pPlayerAccount)
        delete m_pPlayerAccount;
    m_pPlayerAccount = pAccount;
}

// Owns the environment in the same way as the player account. One set before Init is used there in
// place of a newly created one.
void CGameApp::SetGameLogic(IGameLogicEnvironment* pEnvironment)
{
    if (pEnvironment != m_pGameLua)
        delete m_pGameLua;
    m_pGameLua = pEnvironment;
}

CQUI* CGameApp::GetUI()
{
    return m_pGameUI;
}

CQConsole* CGameApp::GetConsole()
{
    return g_pGameConsole;
}

// Loads what the main window depends on, step by step: settings, the base application, the window
// settings, then the database. A failure returns false and leaves what was made to the destructor.
bool CGameApp::Create(void* hInstance, const char* pszCommandLine)
{
    IGameSettings* pSettings = CreateGameSettings();
    pSettings->Load("LOCAL/Cfg/Settings.ini");
    pSettings->Apply();
    SetSettings(pSettings);

    if (!CBaseApp::Create(hInstance, pszCommandLine))
        return false;
    // Must come before CreateMainWindow below, which takes its rectangle from here.
    ReadWindowSettings();

    if (!s_pGameData)
        s_pGameData = new CGameData;
    // The database needs the configuration file name before Load, and the version is read from one
    // of the loaded sections.
    s_pGameData->SetConfigFileName(GetConfigFileName().GetText());
    s_pGameData->Load();
    if (!s_pGameData->IsLoadOk())
        return false;
    LoadVersion(s_pGameData->GetSection(CQSID("version", true)).Get());
    printf("Version %s\n", FormatVersion(GetGameVersion()).GetText());

    // The parent folder stands first, so that the others can be made inside it.
    for (const char* pszFolder : {"LOCAL/", "LOCAL/Profiles", "LOCAL/Cfg", "LOCAL/Logs"})
        g_Files->MakeDir(pszFolder);
    str netlogs;
    // An empty setting counts as none, and the network logs then go to the ordinary log folder.
    const bool bNetlogs = GetConfigValue("netlogs_dir", netlogs) && !netlogs.GetString().IsEmpty();
    g_Files->AddContainer(new CQTransContainer("NETLOGS/", bNetlogs ? netlogs.GetString().GetText() : "LOCAL/Logs"));

    const CCommandLine line(GetCommandLineText().GetText());
    // A start map that is already set wins over the one on the command line.
    if (m_strStartMap.IsEmpty())
        m_strStartMap = line.GetStartMapName();
    m_pFileHost->SetMapPath(m_strStartMap.GetText());
    if (!g_pGameConsole)
        g_pGameConsole = new CGameConsole;
    return CreateMainWindow(new CGameAppWnd, m_WindowedRect, 0);
}

void CGameApp::ReadWindowSettings()
{
    ReadGameRect(*this, "rect_windowed", m_WindowedRect);
    // A stored rectangle without positive width and height is not passed on as the video size.
    if (ReadGameRect(*this, "rect_fullscreen", m_FullscreenRect) && m_FullscreenRect.Width() > 0 &&
        m_FullscreenRect.Height() > 0)
        SetVideoRect(m_FullscreenRect);
    // Full screen is the default; the line after it changes that when the setting exists.
    m_bStartFullscreen = true;
    ReadGameBool(*this, "start_fullscreen", m_bStartFullscreen);
    ReadGameBool(*this, "start_maximized", m_bStartMaximized);
    ReadGameBool(*this, "pause_on_lose_focus", m_bPauseOnLoseFocus);
    SetFullscreenRequest(m_bStartFullscreen);
}

// Brings up scripts, sound and interface, then the console and its startup files, and shows the
// window at the end. The order matters, since the interface scripts run in the state that the game
// logic sets up.
bool CGameApp::Init()
{
    if (!CBaseApp::Init())
        return false;
    if (CGameData* pData = CGameData::Get())
        pData->LoadDecalGroupsAndIcons();
    if (!m_pGameLua)
        m_pGameLua = CreateGameLogicEnvironment();
    m_pGameLua->InitScripts();
    CQWinAppWnd* pMainWindow = GetMainWindow();
    // A missing sound device is reported but does not stop the start.
    if (!StartAudio(pMainWindow ? pMainWindow->GetHandle() : nullptr))
        printf("Sound: no device, the game runs silent\n");
    if (m_pGameUI) {
        if (NiDX9Renderer* pkRenderer = GetRenderer())
            m_pGameUI->Resize(int32_t(pkRenderer->GetTargetWidth()), int32_t(pkRenderer->GetTargetHeight()));
        m_pGameUI->SetAudioSystem(GetAudioSystem());
        // Texts measure through the renderer's fonts while the scripts load:
        // inside a frame, so that no scene is left open for a later reset.
        NiDX9Renderer* pkFrameRenderer = GetRenderer();
        if (pkFrameRenderer)
            pkFrameRenderer->BeginFrame();
        m_pGameUI->InitScripts(m_pGameLua->GetState(), "data/db/ui/");
        if (pkFrameRenderer)
            pkFrameRenderer->EndFrame();
        // Ready is set before the event is posted, and both wait until the interface scripts have
        // loaded.
        m_pGameUI->SetReady(true);
        m_pGameUI->PostEvent("APP_START");
    }
    if (!m_strStartMap.IsEmpty())
        printf("Start map \"%s\": maps cannot be loaded yet\n", m_strStartMap.GetText());
    CheckGameCommands();
    InstallConsoleInput(GetEventManager(), g_pGameConsole);
    RunStartupConsoleFiles(this);
    // The key bindings are read: the actions learn their keys.
    if (CGameData* pData = CGameData::Get())
        pData->RegisterActionShortcuts();
    LoginStoredProfile(*this);
    // A map that is already running keeps the screen; otherwise the player starts at the campaign
    // globe.
    if (!m_bMapRunning)
        ShowCampaignGlobe();
    CheckFPUState();
    if (CQWinAppWnd* pMain = GetMainWindow()) {
        if (m_bStartMaximized)
            pMain->ShowMaximized();
        else
            pMain->Show(true);
        pMain->BringToTop();
    }
    return true;
}

// Replaces the base class's camera with the game's own, set to a fixed view, and attaches it to
// the same renderer and scene.
bool CGameApp::CreateCamera()
{
    if (!CBaseApp::CreateCamera())
        return false;
    RefPtr<NiCamera> spCamera = new NiCamera;
    ViewFrustum kFrustum;
    // The sides span 1.0 by 0.75, a 4:3 picture, and geometry nearer than 100 or farther than
    // 15000 units is cut off.
    kFrustum.m_fLeft = -0.5f;
    kFrustum.m_fRight = 0.5f;
    kFrustum.m_fTop = 0.375f;
    kFrustum.m_fBottom = -0.375f;
    kFrustum.m_fNear = 100.0f;
    kFrustum.m_fFar = 15000.0f;
    kFrustum.m_bOrtho = false;
    SetCameraFrustum(kFrustum, spCamera);
    // Left 0, right 1, top 1 and bottom 0 cover the whole target.
    spCamera->SetViewPort(NiViewport{0.0f, 1.0f, 1.0f, 0.0f});
    Matrix3 kUp, kTurn, kTilt;
    kUp.MakeXRotation(-GAME_PI / 2.0f);
    kTurn.MakeZRotation(-GAME_PI / 2.0f);
    kTilt.MakeXRotation(GAME_PI / 6.0f);
    // Two quarter turns and a tilt of 30 degrees. Rotations do not commute, so changing the order
    // of the factors changes the view.
    spCamera->SetRotate(kUp * kTurn * kTilt);
    spCamera->SetTranslate(Point3(3000.0f, -10000.0f, 5000.0f));
    spCamera->SetRenderer(m_spRenderer);
    spCamera->SetScene(m_spSceneRoot);
    // The old camera is detached from scene and renderer before its reference is dropped, in case
    // something else still holds it.
    if (m_spCamera) {
        m_spCamera->SetScene(nullptr);
        m_spCamera->SetRenderer(nullptr);
    }
    m_spCamera = spCamera;
    return true;
}

ICameraController* CGameApp::CreateCameraController()
{
    // Uses the camera of the moment, so CreateCamera has to come first.
    CCameraController* pController = new CCameraController(m_spCamera);
    pController->AddMainOperators();
    pController->RegisterInputEvents();
    return pController;
}

bool CGameApp::CreateWindowAndRenderer()
{
    CheckFPUState();
    // The result is kept rather than returned at once, because the floating-point state must be
    // restored after a failure too.
    const bool bCreated = CBaseApp::CreateWindowAndRenderer();
    // The driver may have changed the control word: the units are put back
    // into the deterministic state, which the section remembers anew.
    EnterDeterministic();
    LeaveDeterministic();
    return bCreated;
}

// Assembles the render window from the inside out: desktop, interface, action services, network
// front end. Attaching it to the frame comes last, when all of these are in place.
bool CGameApp::CreateRenderWindow()
{
    CRenderWnd* pWindow = new CRenderWnd;
    m_pRenderWindow = pWindow;
    CGameDesktop* pDesktop = new CGameDesktop;
    pDesktop->SetHostWindow(pWindow);
    pWindow->SetDesktop(pDesktop);
    m_pGameUI = new CGameUI;
    m_pGameUI->SetHostWindow(pWindow);
    // Points into the interface object itself, so it is set again whenever a new interface is
    // made.
    IActionButtonHost::SetCurrent(&m_pGameUI->GetActionPanels());
    // Made once and reused if the window is created again; the destructor deletes it.
    if (!m_pActionServices)
        m_pActionServices = new CGameActionServices;
    IActionServices::SetCurrent(m_pActionServices);
    pWindow->SetUI(m_pGameUI);
    InstallGameNetFrontEnd(m_pGameUI);
    return pWindow->Attach(m_pFrameWindow, m_hRenderChild);
}

bool CGameApp::GetConfigValue(const char* pszName, CQVariant& out)
{
    // This name is answered from the running game's slot and not looked up in the configuration,
    // so it follows the local player.
    if (pszName && CQString(pszName).Equals("cur_faction"))
        return out.SetInt(m_ucLocalPlayerSlot);
    return CBaseApp::GetConfigValue(pszName, out);
}

void CGameApp::ExecuteGameCommand(const CQString& text)
{
    if (!m_pMap) {
        CBaseApp::ExecuteGameCommand(text);
        return;
    }
    // With a map the line is queued as a game event instead of being run here; without a queue it
    // goes nowhere.
    if (IGameEventQueue* pQueue = m_pMap->GetEventQueue())
        pQueue->PostConsoleLine(text);
}

void CGameApp::ExecuteConsole(const CQString& text, bool bRun)
{
    if (bRun) {
        if (CQConsole* pConsole = GetConsole())
            pConsole->Execute(text.GetText(), nullptr);
    }
}

lua_State* CGameApp::GetUIScriptState()
{
    return m_pGameLua ? m_pGameLua->GetState() : nullptr;
}

int CGameApp::MessageBox(const char* pszText, const char* pszCaption, uint32_t uFlags)
{
    if (!pszCaption)
        pszCaption = "Alert";
    // Once a script state exists, the scripts' error handler shows the message. The flags are then
    // unused and the answer is 0, so a caller cannot learn which button was pressed.
    if (m_pGameLua && m_pGameLua->GetState()) {
        m_pGameLua->CallErrorHandler(pszText, pszCaption);
        return 0;
    }
    return CBaseApp::MessageBox(pszText, pszCaption, uFlags);
}

// A request to quit is ignored while paused. With a map running the interface scripts are asked
// first, and when their handler returns true the matter is left to them.
void CGameApp::RequestQuit()
{
    if (m_bPaused)
        return;
    if (m_pGameUI && m_pGameUI->GetScriptState() && m_bMapRunning && m_pGameUI->CallQuitHandler())
        return;
    Quit();
}

void CGameApp::Quit()
{
    // Calls the base version by name; the override above would lead back into Quit.
    CBaseApp::RequestQuit();
    // The lock is shared with the lobby code and is recursive, so calls below may take it again on
    // this thread.
    std::lock_guard<std::recursive_mutex> kLock(m_LobbyLock);
    if (g_pGameLobby) {
        g_pGameLobby->Close();
        DeleteLobby();
    }
}

void CGameApp::OnCommand(int iCommand)
{
    // Goes through RequestQuit, not Quit, so that the pause test and the scripts' quit handler
    // still apply.
    if (iCommand == CGameAppWnd::COMMAND_QUIT)
        RequestQuit();
}

void CGameApp::Shutdown()
{
    // A load in progress ends first; then the lobby's thread and the map.
    JoinLoaderThread();
    StopLobbyThread();
    DeleteLobby();
    RemoveGameNetFrontEnd();
    CloseMap();
    RemoveConsoleInput();
    // The interface's elements and thread go before the scripts' state.
    if (m_pGameUI)
        m_pGameUI->ReleaseScriptThread();
    SetMap(nullptr);
    m_bMapRunning = false;
    // The camera lets go of scene and renderer before the base shutdown runs.
    if (m_spCamera) {
        m_spCamera->SetScene(nullptr);
        m_spCamera->SetRenderer(nullptr);
    }
    CBaseApp::Shutdown();
    // Cleared after the base shutdown, so that the destructor does not use the interface again.
    m_pGameUI = nullptr;
}

QCLASS_REGISTER_ABSTRACT(CGameApp, CBaseApp)
