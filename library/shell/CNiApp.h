#pragma once
// The application on the scene engine: the child windows inside the main
// window, the renderer, the scene root with its default light and wire-frame
// property, the main and screen cameras, the cursor, the picker and the
// render window. Its running side (CNiAppFrame.cpp) steps frames, keeps the
// capped frame clock and the frame rate, changes video modes and survives
// device loss and reset.
#include <cstdint>
#include <thread>

#include "engine/scene/NiRefPtr.h"
#include "library/shell/CQWinApp.h"

class CQUIDesktop;
class CQVarObject;
class CQVariant;
class CQWinUIDesktopWnd;
class CQWinWnd;
class CritSection;
class NiCamera;
class NiCursor;
class NiDirectionalLight;
class NiDX9Renderer;
class NiNode;
class NiPicker;
class NiAVObject;
class NiRenderedCubeMap;
class NiRenderedTexture;
class NiScreenSpaceCamera;
class NiTexture;
class NiWireframeProperty;
struct OSWindow;
using OSWindowHandle = OSWindow*;

class CNiApp : public CQWinApp
{
    QCLASS_DECLARE(CNiApp)

public:
    enum : uint32_t
    {
        RING_SIZE = 20,
        MODE_ATTEMPTS = 19,
        FALLBACK_ATTEMPT = 10,
        RETRY_WAIT_MS = 500,
    };
    enum : int
    {
        // The process's exit code when no renderer can be made.
        EXIT_NO_VIDEO = -9,
    };
    // OnDeviceEvent kinds.
    enum : int
    {
        DEVICE_LOST = 0,
        DEVICE_BEFORE_RESET = 1,
        DEVICE_RESET = 2,
    };

    // The clock both the frame clock and the frame rate read (seconds).
    using SecondsSource = float (*)();
    // The colour chooser PickColor shows: RGB in 0..255, true for OK.
    using ColorChooser = bool (*)(void* hOwner, uint8_t aucColor[3]);

    CNiApp();
    ~CNiApp() override;

    // The global application when it is one of these.
    static CNiApp* GetNiApp();
    // Null restores the scene engine's own seconds.
    static void SetSecondsSource(SecondsSource pfnSource);
    // Null restores the default, which answers cancel.
    static void SetColorChooser(ColorChooser pfnChooser);

    // Nonzero asks for full screen; always true.
    bool SetVideoMode(int iMode) override;
    bool IsFullscreen() override { return m_bFullscreenNow; }
    // Window and renderer, shader cache, scene root, main camera, the root's
    // first update, screen camera, cursor, picker; false at the first failure.
    bool Init() override;
    void Shutdown() override;
    void SetActive(bool bActive) override;
    bool IsActive() override { return m_bActive; }
    void Step() override;
    // The frame clock's application time.
    float GetTime() override { return m_fAppTime; }

    virtual bool CreateCamera();
    virtual void UpdateCameraAspect();
    // One windowed retry; a second failure shows a box and ends the process.
    virtual bool CreateWindowAndRenderer();
    virtual bool CreateSceneRoot();
    virtual bool CreateScreenCamera();
    // A derived application makes the cursor.
    virtual bool CreateCursor() { return false; }
    virtual bool CreateDefaultLight();
    virtual bool CreatePicker();
    virtual bool CreateRenderWindow();
    virtual bool InitShaderCache();
    virtual void PurgeShaders();
    virtual void ResetDevice();
    // False when less than the minimum frame interval has passed.
    virtual bool UpdateClock();
    virtual void OnDeviceEvent(int iKind);
    virtual void SetOffscreenTarget(bool bEnable);
    virtual void CreateScreenTexture(bool bCreate);
    virtual void CaptureBackBuffer();
    // RGB in 0..1; false, colour untouched, on cancel.
    virtual bool PickColor(float afColor[3], const char* pszTitle);
    virtual void OnFrameStats() {}
    // With the setting "software_cursor" the software cursor also shows the
    // chosen cursor's picture (its own image for a cursor without one).
    void SetCursor(const CQSID& sidName) override;
    virtual bool GetConfigValue(const char* pszName, CQVariant& out);
    virtual bool SetConfigValue(const char* pszName, const CQVariant& in);
    virtual void OnRendererCreateFailed() {}
    virtual void ReleaseSceneDeviceObjects();
    virtual void RestoreSceneDeviceObjects();

    void MeasureFrameRate();
    void ResetFrameStats();
    void ResizeWindowed(const CQWnd::TRect& rect);
    void UseDefaultRenderTargets();
    // 0 and 2 to 16 are taken; anything else leaves the type.
    void SetMultisampleType(int32_t iValue);
    void SetConfig(CQVarObject* pConfig) { m_pConfig = pConfig; }
    // Owned histogram of frame rates; 0 buckets removes it.
    void SetHistogram(uint32_t uBuckets);

    NiDX9Renderer* GetRenderer() const { return m_spRenderer; }
    NiNode* GetSceneRoot() const { return m_spSceneRoot; }
    NiCamera* GetCamera() const { return m_spCamera; }
    NiScreenSpaceCamera* GetScreenCamera() const { return m_spScreenCamera; }
    NiDirectionalLight* GetDefaultLight() const { return m_spDefaultLight; }
    NiWireframeProperty* GetWireframeProperty() const { return m_spWireframe; }
    NiCursor* GetCursor() const { return m_spCursor; }
    void SetCursorObject(NiCursor* pCursor);
    NiPicker* GetPicker() const { return m_pPicker; }
    CQWinUIDesktopWnd* GetRenderWindow() const { return m_pRenderWindow; }
    OSWindowHandle GetRenderChildWindow() const { return m_hRenderChild; }
    NiRenderedTexture* GetOffscreenTexture() const { return m_spOffscreenTexture; }
    NiTexture* GetScreenTexture() const { return m_spScreenTexture; }
    bool IsOffscreenEnabled() const { return m_bOffscreenEnabled; }
    CritSection& GetRenderLock() { return *m_pRenderLock; }
    // The environment cube map, made on the first render into it.
    NiRenderedCubeMap* GetEnvironmentCubeMap() const;
    // Renders the scene into the six faces from the scene's own position,
    // holding the render lock. Asked on another thread than the one that
    // made the application, it renders at the next frame's start instead.
    void RenderEnvironmentCubeMap(NiAVObject* pkScene);
    // The render asked for off that thread, if any.
    void RenderPendingEnvironmentCubeMap();

    bool GetFullscreenRequest() const { return m_bFullscreenRequest; }
    void SetFullscreenRequest(bool bFullscreen) { m_bFullscreenRequest = bFullscreen; }
    const CQWnd::TRect& GetDesktopRect() const { return m_DesktopRect; }
    const CQWnd::TRect& GetVideoRect() const { return m_VideoRect; }
    void SetVideoRect(const CQWnd::TRect& rect) { m_VideoRect = rect; }
    int32_t GetVSync() const { return m_iVSync; }
    void SetVSync(int32_t iVSync) { m_iVSync = iVSync; }
    void SetDesktopRect(const CQWnd::TRect& rect) { m_DesktopRect = rect; }
    void SetMultiGpu(bool bMultiGpu) { m_bMultiGpu = bMultiGpu; }
    int32_t GetMultisampleType() const { return m_iMultisampleType; }

    int32_t GetFramesPerSecond() const { return m_iFramesPerSecond; }
    uint32_t GetFrameSampleCount() const { return m_uSampleCount; }
    float GetShortestFrame() const { return m_fShortestFrame; }
    float GetLongestFrame() const { return m_fLongestFrame; }
    float GetFrameTimeSum() const { return m_fFrameTimeSum; }
    const uint32_t* GetHistogram() const { return m_puHistogram; }
    bool GetAlwaysReport() const { return m_bAlwaysReport; }
    void SetAlwaysReport(bool bAlways) { m_bAlwaysReport = bAlways; }

protected:
    // Full-screen or windowed mode change with the application's settings.
    uint32_t ChangeMode(bool bFullscreen);
    // The desktop, mouse, screen camera and cursor follow a new target size.
    void FollowTargetSize(int32_t iWidth, int32_t iHeight);
    void DropWidgetDrawResources();
    void SetWindowedPresentation(int32_t iWidth, int32_t iHeight);

    bool m_bDriverPanel = false;
    bool m_bMultiGpu = false;
    int32_t m_iGpuCount = 1;
    bool m_bFullscreenRequest = false;
    bool m_abDerivedFlags[3] = {};
    CQWnd::TRect m_DesktopRect;
    CQWnd::TRect m_VideoRect;
    int32_t m_iSettingA = 0;
    int32_t m_iSettingB = 75;
    int32_t m_iVSync = 0;
    int32_t m_iSettingD = 1;
    int32_t m_iMultisampleType = 0;
    CQVarObject* m_pConfig = nullptr;
    RefPtr<NiDX9Renderer> m_spRenderer;
    RefPtr<NiWireframeProperty> m_spWireframe;
    RefPtr<NiCursor> m_spCursor;
    RefPtr<NiNode> m_spSceneRoot;
    RefPtr<NiCamera> m_spCamera;
    RefPtr<NiScreenSpaceCamera> m_spScreenCamera;
    NiPicker* m_pPicker = nullptr;
    RefPtr<NiDirectionalLight> m_spDefaultLight;
    CQWinWnd* m_pFrameWindow = nullptr;  // the first child, owned by the main window
    CQWinUIDesktopWnd* m_pRenderWindow = nullptr;  // owned by the first child
    OSWindowHandle m_hRenderChild = nullptr;
    RefPtr<NiTexture> m_spScreenTexture;
    CritSection* m_pRenderLock;
    bool m_bFullscreenNow = false;
    bool m_bActive = true;

    bool m_bOffscreenEnabled = false;
    RefPtr<NiRenderedTexture> m_spOffscreenTexture;
    RefPtr<NiRenderedCubeMap> m_spEnvironmentCubeMap;
    RefPtr<NiAVObject> m_spPendingCubeMapScene;
    std::thread::id m_kDeviceThread = std::this_thread::get_id();
    bool m_bAlwaysReport = false;
    int32_t m_iFramesPerSecond = 0;
    int32_t m_iLastReported = -1;
    uint32_t m_uSampleCount = 0;
    float m_fFrameTimeSum = 0.0f;
    float m_fFrameTimeSquares = 0.0f;
    bool m_bFirstFrame = true;
    float m_fStartTime = 0.0f;
    float m_fPreviousStamp = 0.0f;
    float m_afRing[RING_SIZE] = {};
    uint32_t m_uRingIndex = 0;
    float m_fShortestFrame = 100000.0f;
    float m_fLongestFrame = -100000.0f;
    uint32_t m_uHistogramBuckets = 0;
    uint32_t* m_puHistogram = nullptr;
    float m_fMinFrameInterval = 0.001f;
    float m_fMaxFrameStep = 0.1f;
    float m_fLastFrameTime = 0.0f;
    float m_fPreviousClock = -1.0f;
    float m_fCurrentClock = 0.0f;
    float m_fClockDelta = 0.0f;
    float m_fAppTime = 0.0f;
};
