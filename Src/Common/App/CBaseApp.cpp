/*
 * Ties the game's own parts, such as settings, fonts, camera controller, shared textures, audio
 * and the map's helpers, to the life cycle of CNiApp. The constructor publishes the application
 * and its file system, Create reads the settings, Init sets up what needs the renderer, and
 * Shutdown gives that back before the destructor clears the globals. Each Step updates and draws
 * under the render lock and then runs the queued frame tasks. The loader thread shares that lock,
 * so the map, the camera and the task list are to be touched under it.
 */
#include "Src/Common/App/CBaseApp.h"

#include <cstdio>
#include <cstring>

#include "Src/Common/App/BaseAppHost.h"
#include "Src/Common/App/CBaseDesktop.h"
#include "Src/Common/App/ICameraController.h"
#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/CTexts.h"
#include "Src/Common/Data/GameFileSystem.h"
#include "Src/Common/Data/TextIcons.h"
#include "Src/Common/Models/Minimap.h"
#include "Src/Common/Models/PresentationSwitches.h"
#include "Src/Common/Render/CPostProcessEffect.h"
#include "Src/Common/Render/EffectTextures.h"
#include "Src/Common/Render/ShadowMap.h"
#include "Src/Common/Render/ShadowPass.h"
#include "Src/Common/Render/WaterTextures.h"
#include "Src/Common/Settings/CommandLine.h"
#include "Src/Common/Settings/GameSettings.h"
#include "Src/Common/World/IGameMap.h"
#include "Src/Common/World/IMapCommands.h"
#include "engine/renderer/NiD3DShaderCache.h"
#include "engine/renderer/NiD3DShaderProgramStore.h"
#include "engine/renderer/NiD3DXEffectShaderLib.h"
#include "engine/renderer/NiDX9Direct3DTexture.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/renderer/NiDX9TextureData.h"
#include "engine/scene/NiAlphaAccumulator.h"
#include "engine/scene/NiCamera.h"
#include "engine/scene/NiRenderedTexture.h"
#include "library/foundation/CQConsole.h"
#include "library/foundation/CQFiles.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVariant.h"
#include "library/scenegraph/CQNiFileBridge.h"
#include "library/scenegraph/CQTexturePalette.h"
#include "library/shell/CQInput.h"
#include "library/shell/CQWinUIDesktopWnd.h"
#include "library/shell/audio/NiAudioSystem.h"
#include "library/shell/draw/CNiFont.h"
#include "library/shell/draw/CQWndUI.h"
#include "library/shell/draw/NiCursor.h"
#include "platform/gpu/GpuDevice.h"
#include "platform/gpu/GpuResource.h"

namespace
{
CBaseApp* s_pBaseApp = nullptr;
// What the logic reaches of the application while it exists.
CBaseAppHost s_AppHost;

const char* const DEFAULT_SHADERS_FOLDER = "DATA/Shaders/";

// Builds the map's minimap once the application has run a number of frames
// without loading.
class CMinimapBuildTask : public CBaseApp::CFrameTask
{
public:
    CMinimapBuildTask(CBaseApp& app, bool bFlag) : m_App(app), m_bFlag(bFlag) {}

    bool Run() override
    {
        if (m_App.IsLoading())
            return true;
        // Frames spent loading do not count. From 10, nine runs end here and the tenth builds the
        // minimap.
        if (--m_iCountdown > 0)
            return true;
        // The lobby thread runs just for the time of the build, and is stopped again even if there
        // is no map by then.
        m_App.StartLobbyThread();
        if (IGameMap* pMap = m_App.GetMap())
            pMap->BuildMinimap(m_bFlag);
        m_App.StopLobbyThread();
        return false;
    }

private:
    CBaseApp& m_App;
    bool m_bFlag;
    int m_iCountdown = 10;
};

// Recreates a lost device that can be reset again; runs once.
class CDeviceCheckTask : public CBaseApp::CFrameTask
{
public:
    explicit CDeviceCheckTask(CBaseApp& app) : m_App(app) {}

    bool Run() override
    {
        NiDX9Renderer* pkRenderer = m_App.GetRenderer();
        if (pkRenderer && pkRenderer->IsDeviceLost())
            m_App.ResetDevice();
        return false;
    }

private:
    CBaseApp& m_App;
};

// A missing setting leaves rbValue as it was, so callers put their default in first. Any number
// but 0 reads as true.
bool ReadBoolSetting(CBaseApp& app, const char* pszName, bool& rbValue)
{
    int_ value(0);
    if (!app.GetConfigValue(pszName, value))
        return false;
    rbValue = CQVariant::ToInt(value) != 0;
    return true;
}

bool ReadIntSetting(CBaseApp& app, const char* pszName, int& riValue)
{
    int_ value(0);
    if (!app.GetConfigValue(pszName, value))
        return false;
    riValue = CQVariant::ToInt(value);
    return true;
}
}

CBaseApp::CBaseApp(const char* pszCommandLine) : m_strCommandLine(pszCommandLine ? pszCommandLine : "")
{
    // Published first, so that code called from the rest of the constructor can already reach the
    // application.
    s_pBaseApp = this;
    IAppHost::SetCurrent(&s_AppHost);
    CMinimap::Painter() = &PaintMinimap;
    const CCommandLine line(m_strCommandLine.GetText());
    m_strLocalDir = line.GetLocalDirOption();
    m_bNetConfig = line.IsNetGame();
    m_strConfigFile = m_bNetConfig ? "config-net.ini" : "config.ini";

    m_pFiles = new CQNiFiles;
    g_Files = m_pFiles;
    InitGameFileSystem(*m_pFiles, m_strCommandLine);
}

void CBaseApp::SetVolumeOcclusionTexture(GpuBaseTexture* pTexture)
{
    // The new texture is referenced before the old one is released, so setting the same texture
    // again cannot destroy it.
    if (pTexture)
        pTexture->AddRef();
    // The scene texture wraps the old device texture, so it is dropped and built again on the next
    // request.
    m_spVolumeOcclusionScene = nullptr;
    if (m_pVolumeOcclusion)
        m_pVolumeOcclusion->Release();
    m_pVolumeOcclusion = pTexture;
}

NiTexture* CBaseApp::GetVolumeOcclusionSceneTexture()
{
    if (!m_spVolumeOcclusionScene && m_pVolumeOcclusion)
    {
        // The wrapper keeps a reference of its own once it reads the texture.
        m_pVolumeOcclusion->AddRef();
        RefPtr<NiTexture> spScene(NiDX9Direct3DTexture::Create(NiRenderer::GetRenderer(), m_pVolumeOcclusion));
        // A wrapper without renderer data is not kept. The reference taken above is then given
        // back, and the next call tries again.
        if (spScene && spScene->GetRendererData())
            m_spVolumeOcclusionScene = spScene;
        else
            m_pVolumeOcclusion->Release();
    }
    return m_spVolumeOcclusionScene;
}

CBaseApp::~CBaseApp()
{
    // Here and below, a global is cleared just if it still points to this application's object, so
    // one installed by somebody else stays.
    if (CMinimap::Painter() == &PaintMinimap)
        CMinimap::Painter() = nullptr;
    // Shutdown sets the pointers it frees to null, so the releases below do no harm after it and
    // still do the work if it was not called.
    ClearFrameTasks();
    ClearPostChain();
    delete m_pEffectTextures;
    if (m_pPixelTexture)
        m_pPixelTexture->Release();
    SetVolumeOcclusionTexture(nullptr);
    delete m_pCameraController;
    // The configuration refers to variables owned by the settings, so it is detached before they
    // are deleted.
    SetConfig(nullptr);
    delete m_pSettings;
    if (g_Files == m_pFiles)
        g_Files = nullptr;
    delete m_pFiles;
    if (s_pBaseApp == this)
    {
        s_pBaseApp = nullptr;
        IAppHost::SetCurrent(nullptr);
    }
}

CBaseApp* CBaseApp::GetBaseApp()
{
    return s_pBaseApp;
}

void CBaseApp::SetSettings(IGameSettings* pSettings)
{
    // Without this return, setting the current object again would delete it and then keep the dead
    // pointer.
    if (pSettings == m_pSettings)
        return;
    // Ownership passes to the application. The old variables are detached before their owner goes,
    // and the new ones attached last.
    SetConfig(nullptr);
    delete m_pSettings;
    m_pSettings = pSettings;
    SetConfig(pSettings ? pSettings->GetVars() : nullptr);
}

void CBaseApp::SetCameraController(ICameraController* pController)
{
    // The application owns the controller. Setting the same one again must not delete it.
    if (pController != m_pCameraController)
        delete m_pCameraController;
    m_pCameraController = pController;
}

void CBaseApp::SetCameraOperator(ICameraController::TOperator eOperator)
{
    if (m_pCameraController)
        m_pCameraController->SetOperator(eOperator);
}

void CBaseApp::EnableShadows(bool bOn)
{
    // The shadow resources come with the shadow-map renderer; without it
    // the switch stays off.
    m_bShadows = bOn && GetPresentationSwitches().m_bShadowMapRenderer;
    // An existing map rebuilds its shadows on each call, even when the switch keeps its value.
    if (IMapCommands* pCommands = m_pMap ? m_pMap->GetCommands() : nullptr)
        pCommands->RebuildShadows();
}

bool CBaseApp::Create(void* hInstance, const char* pszCommandLine)
{
    CData::LoadTexts();
    if (!CQWinApp::Create(hInstance, pszCommandLine))
        return false;
    // Settings installed before Create are kept.
    if (!m_pSettings)
        SetSettings(CreateGameSettings());
    ReadBoolSetting(*this, "software_renderer", m_bSoftwareRenderer);
    ReadBoolSetting(*this, "preload_textures", m_bPreloadTextures);
    int iSamples = 0;
    if (ReadIntSetting(*this, "multi_sample", iSamples))
        SetMultisampleType(iSamples);
    ReadIntSetting(*this, "anisotropy", m_iAnisotropy);
    if (ReadBoolSetting(*this, "no_textures", m_bNoTextures))
        g_bNoTextures = m_bNoTextures;

    // The store is shared, so an existing one is used and merely gets one more directory.
    NiD3DShaderProgramStore* pkStore = NiD3DShaderProgramStore::GetStore();
    if (!pkStore)
        pkStore = NiD3DShaderProgramStore::Create();
    str folder;
    const bool bFolder = GetConfigValue("shaders_folder", folder) && !folder.GetString().IsEmpty();
    pkStore->AddDirectory(bFolder ? folder.GetString().GetText() : DEFAULT_SHADERS_FOLDER);
    return true;
}

// For "de-en" the order is data/texts/de-en/subst.ini, data/texts/de/subst.ini, then
// data/fonts/subst.ini. The last is returned without a check that it exists.
CQString CBaseApp::ChooseFontSubstitutionFile(const char* pszLanguage)
{
    const CQString language(pszLanguage ? pszLanguage : "");
    if (!language.IsEmpty() && g_Files) {
        CQString path;
        path.Format("data/texts/%s/subst.ini", language.GetText());
        if (g_Files->Exists(path.GetText()))
            return path;
        // "de-en": the first of several languages.
        const int iDash = language.Find('-');
        // A dash in first place would leave an empty language name, so it is not tried.
        if (iDash > 0) {
            path.Format("data/texts/%s/subst.ini", language.Left(iDash).GetText());
            if (g_Files->Exists(path.GetText()))
                return path;
        }
    }
    return CQString("data/fonts/subst.ini");
}

bool CBaseApp::Init()
{
    // The base goes first, because the steps below use m_spRenderer without a test.
    if (!CNiApp::Init())
        return false;
    str language;
    const CQString languageText = GetConfigValue("lang", language) ? language.GetString() : CQString("en");
    const CQString substFile = ChooseFontSubstitutionFile(languageText.GetText());
    delete m_pFontCache;
    m_pFontCache = new CQNiFontCache("data/fonts/", languageText.GetText(), substFile.GetText());
    // The global is a second pointer to the same cache; the application stays the owner, and
    // Shutdown clears both.
    g_pFontCache = m_pFontCache;
    LoadTextIcons(g_GameTexts);
    if (m_pRenderWindow && m_pRenderWindow->GetDesktop())
        m_pRenderWindow->GetDesktop()->SetReferenceSize(1024, 768);
    m_spRenderer->SetSorter(new NiAlphaAccumulator);

    SetOffscreenTarget(true);
    ReadIntSetting(*this, "postprocess", m_iPostprocess);
    // The low word holds the major version in its high byte and the minor in its low byte, so
    // 0x200 is pixel shader 2.0 and 0x104, version 1.4, falls short.
    const bool bShaderModel2 = (m_spRenderer->GetDeviceCaps().PixelShaderVersion & 0xFFFF) >= 0x200;
    // The off-screen target goes again if post-processing is set to 0, the hardware is below
    // shader model 2, or neither bloom nor the brightness effect is on to use it.
    if (m_iPostprocess == 0 || !bShaderModel2 || (m_iBloomMode == 0 && !m_bBrightnessEffect))
        SetOffscreenTarget(false);

    // One set before (a test's) is kept.
    if (!m_pCameraController)
        SetCameraController(CreateCameraController());
    if (m_pCameraController)
        m_pCameraController->SetActive(true);

    CWaterTextures* pWater = new CWaterTextures;
    pWater->Load(m_spRenderer->GetD3DDevice());
    CWaterTextures::Set(pWater);
    InstallShadowMapHooks();
    return true;
}

bool CBaseApp::CreateWindowAndRenderer()
{
    if (!CNiApp::CreateWindowAndRenderer())
        return false;
    // Null if the window's desktop is of another class; users such as ToggleConsoleWindow test for
    // that.
    m_pDesktop = m_pRenderWindow ? CBaseDesktop::DynamicCast(m_pRenderWindow->GetDesktop()) : nullptr;
    return true;
}

bool CBaseApp::CreateCursor()
{
    NiDX9Renderer* pkRenderer = GetRenderer();
    if (!pkRenderer)
        return false;
    const int32_t iWidth = int32_t(pkRenderer->GetTargetWidth());
    const int32_t iHeight = int32_t(pkRenderer->GetTargetHeight());
    // The cursor may move over the whole render target and starts in its centre, at 512, 384 for
    // 1024 by 768.
    NiCursor* pkCursor = NiCursor::Create(pkRenderer, 0, iWidth, 0, iHeight);
    if (!pkCursor)
        return false;
    SetCursorObject(pkCursor);
    pkCursor->SetPosition(0.0f, iWidth / 2, iHeight / 2);
    pkCursor->Show(true);
    return true;
}

bool CBaseApp::CreateRenderWindow()
{
    m_pRenderWindow = new CQWinUIDesktopWnd;
    CBaseDesktop* pDesktop = new CBaseDesktop;
    // Window and desktop are linked both ways before Attach, so the window already has its desktop
    // when it is attached.
    pDesktop->SetHostWindow(m_pRenderWindow);
    m_pRenderWindow->SetDesktop(pDesktop);
    return m_pRenderWindow->Attach(m_pFrameWindow, m_hRenderChild);
}

void CBaseApp::ToggleConsoleWindow()
{
    // The pointer is the state of the toggle: set means open, so this call closes the window, and
    // the next one loads the layout again.
    if (m_pConsoleWindow)
    {
        // The window's destructor clears the pointer.
        CQWndUI* pWindow = m_pConsoleWindow;
        m_pConsoleWindow = nullptr;
        delete pWindow;
        return;
    }
    if (m_pDesktop)
        m_pConsoleWindow = m_pDesktop->LoadLayout("console", true);
}

bool CBaseApp::CreateSceneRoot()
{
    CreatePixelTexture();
    return CNiApp::CreateSceneRoot();
}

void CBaseApp::CreatePixelTexture()
{
    GpuDevice* pkDevice = m_spRenderer ? m_spRenderer->GetD3DDevice() : nullptr;
    // Made at most once. Without a device, or if creation fails, the pointer stays null and a
    // later call can try again.
    if (m_pPixelTexture || !pkDevice)
        return;
    GpuTexture* pkTexture = nullptr;
    if (GpuFailed(pkDevice->CreateTexture(1, 1, 1, 0, GpuFmt::A8R8G8B8, GpuPool::MANAGED, &pkTexture)))
        return;
    GpuLockedRect kLocked;
    if (!GpuFailed(pkTexture->LockRect(0, &kLocked, nullptr, 0))) {
        // (0, 1/255, 0, 1) as A8R8G8B8.
        const uint32_t uColor = 0xFF000100u;
        memcpy(kLocked.pBits, &uColor, sizeof(uColor));
        pkTexture->UnlockRect(0);
    }
    m_pPixelTexture = pkTexture;
}

bool CBaseApp::InitShaderCache()
{
    if (!CNiApp::InitShaderCache() || !SetupShaderCache(m_spRenderer))
        return false;
    // The object is kept if it exists, but its textures are created and loaded on each call.
    // RestoreSceneDeviceObjects repeats the same two steps after the base has restored its own
    // objects.
    if (!m_pEffectTextures)
        m_pEffectTextures = new CEffectTextures(m_spRenderer);
    m_pEffectTextures->CreateEffectTextures(NiD3DXEffectShaderLib::GetEffectShaderLibrary());
    m_pEffectTextures->LoadEffectFileTextures(NiD3DXEffectShaderLib::GetEffectShaderLibrary());
    return true;
}

void CBaseApp::RestoreSceneDeviceObjects()
{
    CNiApp::RestoreSceneDeviceObjects();
    if (m_pEffectTextures) {
        m_pEffectTextures->CreateEffectTextures(NiD3DXEffectShaderLib::GetEffectShaderLibrary());
        m_pEffectTextures->LoadEffectFileTextures(NiD3DXEffectShaderLib::GetEffectShaderLibrary());
    }
}

IMapScene* CBaseApp::GetMapScene() const
{
    return m_pMap ? m_pMap->GetScene() : nullptr;
}

IMapPickGrid* CBaseApp::GetMapPickGrid() const
{
    return m_pMap ? m_pMap->GetPickGrid() : nullptr;
}

void CBaseApp::SetCoordTexture(NiTexture* pkTexture)
{
    m_spCoordTexture = pkTexture;
}

bool CBaseApp::GetConfigValue(const char* pszName, CQVariant& out)
{
    // A directory given on the command line takes precedence over the configuration; an empty one
    // falls through to it.
    if (pszName && CQString(pszName).Equals("local_dir") && !m_strLocalDir.IsEmpty())
        return out.Parse(m_strLocalDir);
    return CNiApp::GetConfigValue(pszName, out);
}

void CBaseApp::Shutdown()
{
    // What depends on the renderer is released here, ahead of CNiApp::Shutdown, which therefore
    // has to stay last.
    ReleaseShotSurfaces();
    SetCameraController(nullptr);
    delete m_pEffectTextures;
    m_pEffectTextures = nullptr;
    ClearFrameTasks();
    ClearPostChain();
    m_spDOFTarget = nullptr;
    m_spCoordTexture = nullptr;
    if (m_pPixelTexture)
        m_pPixelTexture->Release();
    m_pPixelTexture = nullptr;
    delete m_pAudioSystem;
    m_pAudioSystem = nullptr;
    CWaterTextures::Set(nullptr);
    DestroyShadowMap(CurrentShadowMap());
    // Cleared before the delete, so the global does not point to a dead cache.
    if (g_pFontCache == m_pFontCache)
        g_pFontCache = nullptr;
    delete m_pFontCache;
    m_pFontCache = nullptr;
    CNiApp::Shutdown();
}

void CBaseApp::SetActive(bool bActive)
{
    CNiApp::SetActive(bActive);
    // The check is queued instead of done here, so a lost device is reset at the end of a Step,
    // after drawing.
    if (IsFullscreen() && bActive)
        AddFrameTask(new CDeviceCheckTask(*this));
    if (m_pCameraController) {
        // A loader thread places the camera under the same lock.
        CritSectionLock kLock(GetRenderLock());
        m_pCameraController->SetActive(bActive);
    }
}

void CBaseApp::Step()
{
    CNiApp::Step();
    {
        // A loader thread adopts its map under the same lock.
        CritSectionLock kLock(GetRenderLock());
        Update();
        Draw();
    }
    // Audio is updated outside the lock, so a loader thread need not wait for it.
    if (m_pAudioSystem)
        m_pAudioSystem->Update(GetTime(), true);
    // Tasks come after Draw, and RunFrameTasks takes the lock again by itself.
    RunFrameTasks();
}

bool CBaseApp::StartAudio(void* hWindow)
{
    delete m_pAudioSystem;
    m_pAudioSystem = new NiAudioSystem(hWindow);
    if (m_pAudioSystem->Startup())
        return true;
    // After a failed start the pointer goes back to null, which Step takes as no audio.
    delete m_pAudioSystem;
    m_pAudioSystem = nullptr;
    return false;
}

void CBaseApp::ReleaseMapTextures()
{
    m_spCoordTexture = nullptr;
    // The palette forgets the map's model and terrain textures; whoever
    // still holds one keeps it.
    CQTexturePalette::Purge(GetSharedTexturePalette());
    // A queued minimap build goes too; it would otherwise run on whatever map is current by then.
    ClearFrameTasks();
}

void CBaseApp::QueueMinimapBuild()
{
    if (m_pMap && !m_pMap->IsMinimapReady())
        AddFrameTask(new CMinimapBuildTask(*this, true));
}

bool CBaseApp::IsSphereVisible(const Point3&, float)
{
    return true;
}

bool CBaseApp::IsSphereInView(const NiCamera* pkCamera, const Point3& kCentre, float fRadius)
{
    if (!pkCamera)
        return true;
    for (uint32_t i = 0; i < NiCamera::FRUSTUM_PLANES; ++i) {
        const Plane& kPlane = pkCamera->GetFrustumPlane(i);
        // The left side is the distance of the centre from the plane, negative on the outer side.
        // For a radius of 2, a centre at -1 still reaches in, while one at -2 merely touches and
        // is rejected. A sphere near a corner can pass every plane and yet lie outside, so true
        // means possibly in view.
        if (kPlane.m_kNormal.Dot(kCentre) - kPlane.m_fConstant <= -fRadius)
            return false;
    }
    return true;
}

void CBaseApp::ExecuteGameCommand(const CQString& text)
{
    CQConsole* pConsole = GetConsole();
    if (!pConsole)
        return;
    // Execute runs between the two calls so that the command counts as part of the deterministic
    // game; ExecuteConsole leaves them out. The return above comes before Enter, which keeps the
    // pair balanced.
    EnterDeterministic();
    pConsole->Execute(text.GetText(), nullptr);
    LeaveDeterministic();
}

void CBaseApp::ExecuteConsole(const CQString& text, bool bRun)
{
    if (bRun) {
        if (CQConsole* pConsole = GetConsole())
            pConsole->Execute(text.GetText(), nullptr);
    }
}

// The tasks change under the application lock: the map loader queues and
// clears them from its thread.
void CBaseApp::AddFrameTask(CFrameTask* pTask)
{
    // The list takes ownership; a task is deleted after the run in which it returns false, or when
    // the list is cleared.
    if (!pTask)
        return;
    CritSectionLock kLock(GetRenderLock());
    m_lstFrameTasks.push_back(pTask);
}

void CBaseApp::RunFrameTasks()
{
    // The lock is held while tasks run, and a task that adds or clears takes it again on the same
    // thread, so it must be re-entrant.
    CritSectionLock kLock(GetRenderLock());
    // The tasks run out of the list: a task may add tasks (they run from the
    // next frame on) or clear them all (the rest of this run goes too).
    TFrameTaskList running;
    running.swap(m_lstFrameTasks);
    // A changed counter after Run shows that the task called ClearFrameTasks, which cannot see the
    // tasks swapped out here.
    const uint32_t uClears = m_uFrameTaskClears;
    TFrameTaskList kept;
    for (size_t i = 0; i < running.size(); ++i) {
        CFrameTask* pTask = running[i];
        const bool bKeep = pTask->Run();
        if (m_uFrameTaskClears != uClears) {
            // If A was kept and B clears the list ahead of C, then B, C and A are deleted here.
            // Tasks that B added after clearing are in m_lstFrameTasks and survive.
            delete pTask;
            for (size_t j = i + 1; j < running.size(); ++j)
                delete running[j];
            for (CFrameTask* pKept : kept)
                delete pKept;
            return;
        }
        if (bKeep)
            kept.push_back(pTask);
        else
            delete pTask;
    }
    // Kept tasks go ahead of those added during the run: with A kept and D added, the next frame
    // runs A, then D.
    kept.insert(kept.end(), m_lstFrameTasks.begin(), m_lstFrameTasks.end());
    m_lstFrameTasks.swap(kept);
}

void CBaseApp::ClearFrameTasks()
{
    TFrameTaskList tasks;
    {
        CritSectionLock kLock(GetRenderLock());
        // The list is emptied under the lock but the tasks are deleted after this block, so their
        // destructors do not run under the lock taken here.
        tasks.swap(m_lstFrameTasks);
        ++m_uFrameTaskClears;
    }
    for (CFrameTask* pTask : tasks)
        delete pTask;
}

size_t CBaseApp::GetFrameTaskCount()
{
    // Called from inside a running task, this counts just the tasks added since the run began.
    CritSectionLock kLock(GetRenderLock());
    return m_lstFrameTasks.size();
}

QCLASS_REGISTER_ABSTRACT(CBaseApp, CNiApp)
