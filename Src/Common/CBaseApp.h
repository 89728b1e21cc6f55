#pragma once
// The game's base application, between the shell's scene-engine application
// and the game application: the command line and configuration file name,
// the game's file system, the settings, the map pointer, the camera
// controller, the frame (update, drawing under the application lock, frame
// tasks), the deterministic-section counter and the frame tasks.
#include <atomic>
#include <cstdint>
#include <vector>

#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQString.h"
#include "library/shell/CNiApp.h"

class CBaseDesktop;
class CQFiles;
class CQFontCache;
class CQWndUI;
class ICameraController;
class IGameMap;
class IGameSettings;
class NiAudioSystem;
class Point3;
struct lua_State;

class CBaseApp : public CNiApp
{
    QCLASS_DECLARE(CBaseApp)

public:
    // Work run once a frame after drawing, until Run returns false.
    class CFrameTask
    {
    public:
        virtual ~CFrameTask() = default;
        virtual bool Run() = 0;
    };

    // Reads "-local_dir" and "netgame" from the command line, then makes the
    // game's file system the process-wide one and mounts it.
    explicit CBaseApp(const char* pszCommandLine);
    ~CBaseApp() override;

    static CBaseApp* GetBaseApp();

    // Shell overrides.
    bool Create(void* hInstance, const char* pszCommandLine) override;
    bool Init() override;
    void Shutdown() override;
    void SetActive(bool bActive) override;
    // The shell's frame, Update, Draw under the application lock, the
    // audio system's update, the frame tasks.
    void Step() override;
    bool CreateWindowAndRenderer() override;
    // The software cursor over the back buffer, at the screen's centre.
    bool CreateCursor() override;
    bool CreateRenderWindow() override;
    // The shell's, then the effect shaders' cache set-up.
    bool InitShaderCache() override;
    // "local_dir" answers the command-line option when one was given.
    bool GetConfigValue(const char* pszName, CQVariant& out) override;

    // The font substitution file for a language: "data/texts/<lang>/subst.ini"
    // when it exists, else that of the first of several languages ("de-en"),
    // else "data/fonts/subst.ini".
    static CQString ChooseFontSubstitutionFile(const char* pszLanguage);

    virtual void Update();
    // Clears the frame, draws the scene, the overlay scenes and the user
    // interface and presents it.
    virtual void Draw();
    virtual void DrawOverlayScenes() {}
    // The widget desktop, then the software cursor.
    virtual void DrawUserInterface();
    virtual void ReleaseMapTextures();
    // Unless the map's minimap is ready: a task that builds it on the tenth
    // frame the application is not paused.
    virtual void QueueMinimapBuild();
    virtual bool IsSphereVisible(const Point3& kCentre, float fRadius);
    virtual void EnterDeterministic() { ++m_nDeterministicDepth; }
    virtual void LeaveDeterministic() { --m_nDeterministicDepth; }
    virtual int GetPlayMode() { return 0; }
    // The line runs on the console inside the deterministic section.
    virtual void ExecuteGameCommand(const CQString& text);
    virtual void ExecuteConsole(const CQString& text, bool bRun);
    virtual lua_State* GetUIScriptState() { return nullptr; }
    virtual bool IsPaused() { return false; }
    virtual void DrawDebug() {}
    // Takes ownership.
    virtual void AddFrameTask(CFrameTask* pTask);
    // Every task in order; one that returns false is deleted.
    virtual void RunFrameTasks();
    virtual void ClearFrameTasks();
    virtual int GetLocalPlayerSlot() { return 0; }
    virtual void StartLobbyThread() {}
    virtual void StopLobbyThread() {}
    // Deletes the open console window, or opens one from the layout "console".
    virtual void ToggleConsoleWindow();
    CQWndUI* GetConsoleWindow() const { return m_pConsoleWindow; }
    // Told by a console window that is being deleted.
    void ForgetConsoleWindow(CQWndUI* pWindow)
    {
        if (m_pConsoleWindow == pWindow)
            m_pConsoleWindow = nullptr;
    }

    // Starts the audio system on the window; without a sound device the game
    // runs silent.
    bool StartAudio(void* hWindow);
    NiAudioSystem* GetAudioSystem() const { return m_pAudioSystem; }

    // Takes ownership; the settings answer GetConfigValue.
    void SetSettings(IGameSettings* pSettings);
    IGameSettings* GetSettings() const { return m_pSettings; }
    // Not owned: the map's owner sets and clears it.
    void SetMap(IGameMap* pMap) { m_pMap = pMap; }
    IGameMap* GetMap() const { return m_pMap; }
    // Takes ownership.
    void SetCameraController(ICameraController* pController);
    ICameraController* GetCameraController() const { return m_pCameraController; }

    const CQString& GetCommandLineText() const { return m_strCommandLine; }
    const CQString& GetConfigFileName() const { return m_strConfigFile; }
    const CQString& GetLocalDirOverride() const { return m_strLocalDir; }
    bool IsNetConfig() const { return m_bNetConfig; }
    bool IsLoading() const { return m_bPaused; }
    void SetLoading(bool bLoading) { m_bPaused = bLoading; }
    int GetDeterministicDepth() const { return m_nDeterministicDepth; }
    size_t GetFrameTaskCount();
    // The "postprocess" setting read at Init (1 when absent).
    int GetPostprocessSetting() const { return m_iPostprocess; }

protected:
    // Set by the map loader; the interface reads it at any time.
    std::atomic<uint8_t> m_ucLocalPlayerSlot {1};
    CQString m_strStartMap;
    IGameMap* m_pMap = nullptr;
    ICameraController* m_pCameraController = nullptr;
    CBaseDesktop* m_pDesktop = nullptr;  // the render window's, not owned
    CQWndUI* m_pConsoleWindow = nullptr;  // the desktop's, not owned
    CQString m_strConfigFile;
    // Set while a map loads: the frame leaves the map out. The loader thread
    // clears it last, so what it made is seen once the flag reads false.
    std::atomic<bool> m_bPaused {false};
    uint32_t m_uRenderHideMask = 0;
    bool m_bShadows = true;
    int m_iBloomMode = 1;
    bool m_bBrightnessEffect = false;
    float m_fBloomStrength = 1.0f;
    CQString m_strLocalDir;
    // The loader thread enters the section too.
    std::atomic<int> m_nDeterministicDepth {0};
    using TFrameTaskList = std::vector<CFrameTask*, CQSTLAllocator<CFrameTask*>>;
    TFrameTaskList m_lstFrameTasks;
    // Raised by every ClearFrameTasks.
    uint32_t m_uFrameTaskClears = 0;
    IGameSettings* m_pSettings = nullptr;

    bool m_bSoftwareRenderer = false;
    bool m_bPreloadTextures = false;
    int m_iAnisotropy = 4;
    bool m_bNoTextures = false;
    int m_iPostprocess = 1;

private:
    // Until the post-processing chain exists, the scene drawn off screen is
    // copied to the back buffer as it is.
    void CopyOffscreenToBackBuffer();

    CQString m_strCommandLine;
    bool m_bNetConfig = false;
    CQFiles* m_pFiles = nullptr;
    CQFontCache* m_pFontCache = nullptr;  // the process-wide font manager
    NiAudioSystem* m_pAudioSystem = nullptr;
    bool m_bFramePresented = false;
};
