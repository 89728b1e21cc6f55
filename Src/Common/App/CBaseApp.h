#pragma once
// The game's base application, between the shell's scene-engine application
// and the game application: the command line and configuration file name,
// the game's file system, the settings, the map pointer, the camera
// controller, the frame (update, drawing under the application lock, frame
// tasks with the frame's passes and shader constants), the post-processing
// chain, screen picking, the effect shaders' own textures, the
// deterministic-section counter and the frame tasks.
#include <atomic>
#include <cstdint>
#include <vector>

#include "Src/Common/App/ICameraController.h"
#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQString.h"
#include "library/shell/CNiApp.h"

class CBaseDesktop;
class CEffectTextures;
class CPostProcessEffect;
class CQFiles;
class CQFontCache;
class CQWndUI;
class ICameraController;
class IGameMap;
class IGameSettings;
class IMapPickGrid;
class IMapScene;
class IPickObject;
class NiAudioSystem;
class NiCamera;
class NiRenderedTexture;
class NiTexture;
class GpuBaseTexture;
class GpuSurface;
class GpuTexture;
class Point3;
struct TGridCell;
struct lua_State;

class GpuSurface;
class CMinimap;
class BaseMap;
class NiTexture;

// The surface's pixels as rows of B, G, R, A (X8R8G8B8 and A8R8G8B8 only).
bool ReadSurfaceBGRA(GpuSurface* pkSurface, std::vector<uint8_t>& kPixels, uint32_t& ruWidth, uint32_t& ruHeight);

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
    // The one-pixel texture, then the shell's scene root.
    bool CreateSceneRoot() override;
    // The shell's, then the effect shaders' cache set-up, then the effect
    // shaders' generated and file textures.
    bool InitShaderCache() override;
    // The shell's, then the effect shaders' textures again (cached ones reused).
    void RestoreSceneDeviceObjects() override;
    // Builds the chain of the bloom mode when switching on; a mode without
    // effects leaves the target off.
    void SetOffscreenTarget(bool bEnable) override;
    // The post chain's targets and the screen copy live in the device's own
    // memory: they go before a reset and are made again after it.
    void OnDeviceEvent(int iKind) override;
    // The shell's, then the map's water scene takes the new screen texture.
    void CreateScreenTexture(bool bCreate) override;
    // "local_dir" answers the command-line option when one was given.
    bool GetConfigValue(const char* pszName, CQVariant& out) override;

    // The font substitution file for a language: "data/texts/<lang>/subst.ini"
    // when it exists, else that of the first of several languages ("de-en"),
    // else "data/fonts/subst.ini".
    static CQString ChooseFontSubstitutionFile(const char* pszLanguage);

    // The map's updates (unless paused) and the global shader constants.
    virtual void Update();
    // The camera-dependent constants and the map's lighting for the camera.
    virtual void SetShaderConstants(NiCamera* pkCamera);
    // The map's layers (those whose hide bit is clear) in one sorter, then
    // its additional scenes.
    virtual void RenderScene(NiCamera* pkCamera, bool bClearAll, bool bDepthOnly);
    // The same for the scene given (the scene root alone without one).
    void RenderMapScene(IMapScene* pScene, NiCamera* pkCamera, bool bClearAll, bool bDepthOnly);
    // The scene (through the post-processing chain when it is on), the
    // overlay scenes and the user interface, presented.
    virtual void Draw();
    // The map's overlay scene, then its front scene.
    virtual void DrawOverlayScenes();
    // The widget desktop, then the screen elements (the software cursor);
    // while hide bit 0x40 is set only the screen elements are drawn.
    virtual void DrawUserInterface();
    void DrawScreenElements();
    virtual void ReleaseMapTextures();
    // Unless the map's minimap is ready: a task that builds it on the tenth
    // frame the application is not paused.
    virtual void QueueMinimapBuild();

    // Screen picking through the main camera; screen points in pixels.
    virtual bool PickCellRounded(int iX, int iY, TGridCell& kCell);
    virtual bool PickCell(int iX, int iY, TGridCell& kCell);
    virtual IPickObject* PickObjectAlongRay(const Point3& kOrigin, const Point3& kDirection, int iFlag);
    virtual IPickObject* PickObjectAtCursor(int iFlag);
    virtual IPickObject* PickObjectAtScreen(int iX, int iY, int iFlag);
    // Keeps the last terrain point when the ray misses.
    virtual Point3 GetCursorTerrainPoint();
    virtual bool PickTerrain(int iX, int iY, Point3& kPoint);
    virtual IPickObject* FindNearestObject(float fX, float fY, float fZ);

    virtual bool IsSphereVisible(const Point3& kCentre, float fRadius);
    // The sphere lies at least partly inside the camera's six frustum
    // planes; everything does without a camera.
    static bool IsSphereInView(const NiCamera* pkCamera, const Point3& kCentre, float fRadius);
    virtual void EnterDeterministic() { ++m_nDeterministicDepth; }
    virtual void LeaveDeterministic() { --m_nDeterministicDepth; }
    virtual int GetPlayMode() { return 0; }
    // The line runs on the console inside the deterministic section.
    virtual void ExecuteGameCommand(const CQString& text);

    // The post-processing chain (owned while the off-screen target is on).
    virtual void CreateDOFTarget();
    // The current render target into the depth-of-field target (point filtering).
    virtual void CopyToDOFTarget();
    virtual void ClearPostChain();
    virtual void SetPostChain(CPostProcessEffect* pChain);
    // In front of the chain (built over the scene image).
    virtual void AddPostEffects(CPostProcessEffect* pChain);
    virtual void AppendPostEffects(CPostProcessEffect* pChain);
    // The effects of the group; without a chain left the target goes off.
    virtual void RemovePostEffects(const char* pszGroup);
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

    // Each mode change tears the off-screen target and the chain down and
    // builds them anew, only while the setting "postprocess" is 1.
    void SetBloomMode(int iMode, float fStrength);
    void SetBrightnessEffect(bool bOn);
    int GetBloomMode() const { return m_iBloomMode; }
    float GetBloomStrength() const { return m_fBloomStrength; }
    bool IsBrightnessEffectOn() const { return m_bBrightnessEffect; }
    CPostProcessEffect* GetPostChain() const { return m_pPostChain; }
    NiRenderedTexture* GetDOFTarget() const;
    // One effect of a bloom mode's chain; null (with one log line) when no
    // loaded effect file holds the shader.
    virtual CPostProcessEffect* CreatePostEffect(const char* pszShader, const char* pszGroup,
                                                 CPostProcessEffect* pNext);

    // The process-wide minification filter value ("iMinFilter"; initially 3).
    static void SetMinFilterValue(int iValue);
    uint32_t GetRenderHideMask() const { return m_uRenderHideMask; }
    void SetRenderHideMask(uint32_t uMask) { m_uRenderHideMask = uMask; }
    // Its width scales "fVOCoordScale"; held.
    void SetCoordTexture(NiTexture* pkTexture);
    CEffectTextures* GetEffectTextures() const { return m_pEffectTextures; }
    // 1 x 1, the colour (0, 1/255, 0, 1).
    GpuTexture* GetPixelTexture() const { return m_pPixelTexture; }

    // Takes ownership; the settings answer GetConfigValue.
    void SetSettings(IGameSettings* pSettings);
    IGameSettings* GetSettings() const { return m_pSettings; }
    // Not owned: the map's owner sets and clears it.
    void SetMap(IGameMap* pMap) { m_pMap = pMap; }
    IGameMap* GetMap() const { return m_pMap; }
    // The render window's widget desktop; null before Init.
    CBaseDesktop* GetDesktop() const { return m_pDesktop; }
    // The map's drawing and picking sides; null without a map.
    IMapScene* GetMapScene() const;
    IMapPickGrid* GetMapPickGrid() const;
    // Takes ownership.
    void SetCameraController(ICameraController* pController);
    ICameraController* GetCameraController() const { return m_pCameraController; }
    // The main camera's controller, made by Init (none here).
    virtual ICameraController* CreateCameraController() { return nullptr; }
    // Passed on to the camera controller's operator switch.
    virtual void SetCameraOperator(ICameraController::TOperator eOperator);

    // Remembers the switch (off without the shadow-map renderer); the map
    // rebuilds its shadow and terrain geometry.
    void EnableShadows(bool bOn);
    bool AreShadowsEnabled() const { return m_bShadows; }

    // The path of the map being played or loaded; empty without one.
    const CQString& GetMapPath() const { return m_strStartMap; }
    // The map's volume-occlusion texture on the device; held (a new one
    // releases the old), null without one.
    void SetVolumeOcclusionTexture(GpuBaseTexture* pTexture);
    GpuBaseTexture* GetVolumeOcclusionTexture() const { return m_pVolumeOcclusion; }
    // The volume texture as a scene texture, made on first use; null when
    // there is none or it cannot be read back.
    NiTexture* GetVolumeOcclusionSceneTexture();

    // Screenshot requests, taken by the next frame's drawing and then
    // cleared. A depth shot saves the frame and then the scene's depth
    // image; the anti-aliased kinds render the scene 4x multisampled.
    enum : uint32_t
    {
        SHOT_COLOR = 0x1,
        SHOT_DEPTH = 0x2,
        SHOT_ANTIALIASED = 0x4,
        SHOT_ANTIALIASED_DEPTH = 0x8,
        LARGE_SHOT_TILES_MAX = 8,
    };
    void RequestScreenshot(uint32_t uKinds) { m_uShotRequests |= uKinds & 0xFu; }
    uint32_t GetScreenshotRequests() const { return m_uShotRequests; }
    // N x N sub-pixel-shifted renders in one image of N times the screen's
    // size, optionally followed by a depth image; false for N outside
    // 1 to LARGE_SHOT_TILES_MAX.
    bool RequestLargeScreenshot(int iTiles, bool bDepth);
    bool IsLargeShotRequested() const { return m_bLargeShot; }
    // "iMipMapLODBias" while a large shot's tiles render.
    static int LargeShotLODBias(int iTiles);
    // The highest number after the "s" or "S" of a file in "local/shots"
    // (folders and names beginning "." do not count); 0 without one.
    static int FindLastShotNumber();
    // "LOCAL/shots/s" and the number in seven digits, ".z" for a depth
    // image, ".bmp".
    static CQString ShotFileName(int iNumber, bool bDepth);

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
    int GetAnisotropy() const { return m_iAnisotropy; }
    void SetAnisotropy(int iAnisotropy) { m_iAnisotropy = iAnisotropy; }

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
    // The shell's switches: draw past the off-screen target, and leave the
    // scene out of the frame.
    bool m_bPostprocessBypass = false;
    bool m_bSuppressSceneRender = false;
    float m_fNearDOFFocus = 0.05f;
    float m_fFarDOFFocus = 0.12f;
    float m_akSelZone[3] = {1.0f, 1.0f, 1.0f};
    uint32_t m_uShotRequests = 0;
    bool m_bLargeShot = false;
    bool m_bLargeDepthShot = false;
    int m_iLargeShotTiles = 0;
    // The anti-aliased shot's multisampled surfaces while a frame renders
    // into them, and the depth surface they stand in for; held.
    GpuSurface* m_pShotTarget = nullptr;
    GpuSurface* m_pShotDepth = nullptr;
    GpuSurface* m_pShotSavedDepth = nullptr;
    GpuBaseTexture* m_pVolumeOcclusion = nullptr;
    RefPtr<NiTexture> m_spVolumeOcclusionScene;

private:
    // The minimap's picture: the scene from above under an orthographic
    // camera, without fog, fog of war or shadows (CBaseAppMinimap.cpp).
    static NiTexture* PaintMinimap(CMinimap& kMinimap, BaseMap& kMap, int iSide);
    // The "postprocess" setting now (1 when absent).
    int ReadPostprocessSetting();
    // The bloom mode's chain over the off-screen texture; false when it has
    // no effect.
    bool BuildModeChain();
    void RunDepthOfFieldPass();
    void RunPostChain();
    // The last effect's output, or the scene image, onto the back buffer.
    void CopyToBackBuffer(NiTexture* pkImage);
    void CreatePixelTexture();
    // Screenshots (CBaseAppShots.cpp).
    void PrepareAntialiasedShot();
    void ResolveAntialiasedShot();
    void ReleaseShotSurfaces();
    // The current render target (the finished frame, or a depth image)
    // under the next colour name or the last number's depth name.
    bool SaveScreenshot(bool bDepth);
    void TakeLargeShot();
    bool TakeLargeShotPass(bool bDepth);

    CPostProcessEffect* m_pPostChain = nullptr;
    bool m_bRestorePostChain = false;
    RefPtr<NiRenderedTexture> m_spDOFTarget;
    RefPtr<NiTexture> m_spCoordTexture;
    CEffectTextures* m_pEffectTextures = nullptr;
    GpuTexture* m_pPixelTexture = nullptr;      // held

    CQString m_strCommandLine;
    bool m_bNetConfig = false;
    CQFiles* m_pFiles = nullptr;
    CQFontCache* m_pFontCache = nullptr;  // the process-wide font manager
    NiAudioSystem* m_pAudioSystem = nullptr;
    bool m_bFramePresented = false;
};
