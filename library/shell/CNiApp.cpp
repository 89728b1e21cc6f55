/*
 * Builds and tears down the engine side of the application. The constructor finds the screen
 * rectangle and starts the engine; Init then makes the windows, renderer, scene, cameras and
 * cursor, each step reading members that earlier ones filled, so their order matters. Shutdown
 * drops these objects while the renderer still exists and lets the renderer go after them. Device
 * loss and reset come back through two static callbacks that carry the application pointer. Cube
 * map requests from other threads wait in one slot, guarded by the render lock, until the thread
 * that made the application draws them.
 */
#include "library/shell/CNiApp.h"

#include <cmath>

#include "engine/renderer/NiD3DShaderRegistry.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/renderer/NiDX9RendererLibrary.h"
#include "engine/scene/NiCamera.h"
#include "engine/scene/NiDirectionalLight.h"
#include "engine/scene/NiImageLoader.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiRenderedCubeMap.h"
#include "engine/scene/NiRenderedTexture.h"
#include "engine/scene/NiSceneLoaders.h"
#include "engine/scene/NiTexturePlaceholder.h"
#include "engine/scene/NiScreenSpaceCamera.h"
#include "engine/scene/NiSystem.h"
#include "engine/scene/NiWireframeProperty.h"
#include "engine/scene/collision/NiPicker.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQVarObject.h"
#include "library/shell/CQCursor.h"
#include "library/shell/CQInput.h"
#include "library/shell/CQUI.h"
#include "library/shell/CQUIDesktop.h"
#include "library/shell/CQWinAppWnd.h"
#include "library/shell/CNiRenderWnd.h"
#include "library/shell/CQWinUIDesktopWnd.h"
#include "library/shell/CubeMapCapture.h"
#include "library/shell/draw/NiCursor.h"
#include "platform/gpu/GpuSystem.h"
#include "platform/os/OSDebug.h"
#include "platform/window/OSWindowSystem.h"

namespace
{
constexpr float PI = 3.14159265358979f;

bool CancelColor(void*, uint8_t*)
{
    return false;
}

CNiApp::ColorChooser s_pfnColorChooser = &CancelColor;

bool ResetCallback(bool bBeforeReset, void* pvData)
{
    // The user data is the application pointer given at registration, so the application must stay
    // alive until Shutdown removes the callbacks.
    static_cast<CNiApp*>(pvData)->OnDeviceEvent(bBeforeReset ? CNiApp::DEVICE_BEFORE_RESET : CNiApp::DEVICE_RESET);
    return true;
}

bool LostCallback(void* pvData)
{
    static_cast<CNiApp*>(pvData)->OnDeviceEvent(CNiApp::DEVICE_LOST);
    return true;
}

// The device draws into the native window that holds the render child (the
// main window), never into a hidden one of its own.
void* NativeWindowOf(void* hWindow)
{
    return OSWindowSystem::GetNativeWindow(static_cast<OSWindowHandle>(hWindow));
}

// A visible child of the application's window class filling (0, 0, w, h).
OSWindowHandle CreateChildWindow(OSWindowHandle hParent, int32_t iWidth, int32_t iHeight)
{
    return OSWindowSystem::CreateWindow(0, CQWinAppWnd::CLASS_NAME, "",
                                        OSWS_CHILD | OSWS_CLIPSIBLINGS | OSWS_CLIPCHILDREN, 0, 0, iWidth, iHeight,
                                        hParent);
}
} // namespace

CNiApp::CNiApp() : m_pRenderLock(new CritSection)
{
    // The primary screen is the adapter's desktop when the device layer has one.
    m_DesktopRect = {0, 0, 1024, 768};
    // Zero means the library loaded; after a failure at any of these tests the 1024 by 768
    // rectangle stays.
    if (NiDX9Renderer::LoadD3D9() == 0)
    {
        GpuDisplayMode kMode;
        GpuSystem* pkSystem = NiDX9Renderer::GetD3D9();
        if (pkSystem && pkSystem->GetAdapterCount() > 0 && !GpuFailed(pkSystem->GetAdapterDisplayMode(0, &kMode)))
            m_DesktopRect = {0, 0, int32_t(kMode.Width), int32_t(kMode.Height)};
    }
    m_VideoRect = m_DesktopRect;
    ResetFrameStats();
    NiEngineStartup();
    // A loader that already is an NiImageLoader, or derives from one, is kept. With no loader the
    // cast gives null too, so one is installed.
    if (!dynamic_cast<NiImageLoader*>(NiImageLoaderBase::GetLoader()))
        NiImageLoaderBase::SetLoader(new NiImageLoader);
}

CNiApp::~CNiApp()
{
    SetHistogram(0);
    // The references are cleared by hand because member destructors run only after this body,
    // which would be after NiEngineShutdown. Following a Shutdown most of them are already null
    // and the assignments do nothing.
    m_spPendingCubeMapScene = nullptr;
    m_spEnvironmentCubeMap = nullptr;
    m_spOffscreenTexture = nullptr;
    m_spScreenTexture = nullptr;
    m_spCursor = nullptr;
    m_spScreenCamera = nullptr;
    m_spCamera = nullptr;
    m_spDefaultLight = nullptr;
    m_spWireframe = nullptr;
    m_spSceneRoot = nullptr;
    delete m_pPicker;
    m_pPicker = nullptr;
    m_spRenderer = nullptr;
    // Images the renderer made for textures it could not realise are cached
    // for the whole library; they go with the renderer, so that nothing this
    // application made outlives it.
    ReleasePlaceholders();
    NiEngineShutdown();
    delete m_pRenderLock;
}

CNiApp* CNiApp::GetNiApp()
{
    return dynamic_cast<CNiApp*>(CQApp::GetGlobal());
}

void CNiApp::SetColorChooser(ColorChooser pfnChooser)
{
    s_pfnColorChooser = pfnChooser ? pfnChooser : &CancelColor;
}

bool CNiApp::Init()
{
    // The first step to fail stops the chain, and what was made before it stays until Shutdown or
    // the destructor. InitShaderCache needs the renderer, and CreateCamera needs both the renderer
    // and the scene root.
    if (!CreateWindowAndRenderer() || !InitShaderCache() || !CreateSceneRoot() || !CreateCamera())
        return false;
    m_spWireframe = new NiWireframeProperty;
    m_spSceneRoot->AttachProperty(m_spWireframe);
    m_spRenderer->SetBackgroundColor(Color(0.5f, 0.5f, 0.5f));
    // The updates come after the light and the wire-frame property are attached, so the first pass
    // already takes them in.
    m_spSceneRoot->Update(0.0f);
    m_spSceneRoot->UpdateProperties();
    m_spSceneRoot->UpdateEffects();
    m_spCamera->Update(0.0f);
    // CreateCursor returns false in this class, so Init can succeed only where a derived class
    // overrides it.
    if (!CreateScreenCamera() || !CreateCursor())
        return false;
    // The input's first poll moves the cursor to the input's position: it
    // starts where the cursor is drawn, not in the window's corner.
    if (m_pInput && m_spCursor)
    {
        // The position goes from the render window's client area to the screen and back into the
        // main window's client area. With the render window 10 right of and 20 below the main
        // one's origin, a cursor at (5, 5) gives (15, 25).
        int iX = m_spCursor->GetX(), iY = m_spCursor->GetY();
        if (m_pRenderWindow)
            m_pRenderWindow->ClientToScreen(iX, iY);
        if (CQWinAppWnd* pMain = CQWinAppWnd::GetMainWnd())
            pMain->ScreenToClient(iX, iY);
        m_pInput->SetMousePos({iX, iY});
    }
    CreatePicker();
    return true;
}

bool CNiApp::CreateWindowAndRenderer()
{
    CQWinAppWnd* pMain = CQWinAppWnd::GetMainWnd();
    if (!pMain)
        return false;
    const CQWnd::TRect client = pMain->GetClientRect();
    OSWindowHandle hFrame = CreateChildWindow(pMain->GetHandle(), client.Width(), client.Height());
    if (!hFrame)
        return false;
    m_pFrameWindow = new CQWinWnd;
    m_pFrameWindow->SetAnchor(CQWinWnd::ANCHOR_FILL);
    m_pFrameWindow->Attach(pMain, hFrame);
    // The windowed device takes the window's size and the desktop the render
    // child's: the child starts as large as the frame, so the two agree (full
    // screen moves it to the video rectangle below).
    m_hRenderChild = CreateChildWindow(hFrame, client.Width(), client.Height());
    // CreateRenderWindow attaches to m_pFrameWindow and m_hRenderChild, so both must be set before
    // this call.
    if (!m_hRenderChild || !CreateRenderWindow())
        return false;
    OSWindowSystem::Show(hFrame, true);
    OSWindowSystem::Show(m_hRenderChild, true);

    uint32_t uiUseFlags = NiDX9Renderer::USE_MULTITHREADED;
    if (m_bFullscreenRequest)
        uiUseFlags |= NiDX9Renderer::USE_FULLSCREEN;
    const uint32_t uiAdapter = m_abDerivedFlags[2] ? 4 : 0;

    // No display-driver control panel exists here, so multi-GPU stays off
    // and "vsync" alone decides.
    int_ kValue(0);
    m_iVSync = 0;
    // With multi-GPU on, the setting is not read and the value stays 0. Otherwise any nonzero
    // setting counts as 1, so 3 also gives 1.
    if (!m_bMultiGpu && GetConfigValue("vsync", kValue) && CQVariant::ToInt(kValue) != 0)
        m_iVSync = 1;
    int_ kSamples(0);
    if (!GetConfigValue("multi_sample", kSamples))
        kSamples.SetInt(0);
    // A missing setting gives 0. A value such as 1 or 17 is refused there and leaves the type as
    // it was.
    SetMultisampleType(CQVariant::ToInt(kSamples));

    NiDX9RendererStartup();
    // The resolver has to be in place before Create receives the window handles below.
    if (NiDX9Renderer::LoadD3D9() == 0)
        NiDX9Renderer::GetD3D9()->SetWindowResolver(&NativeWindowOf);
    void* hMain = pMain->GetHandle();
    NiDX9Renderer* pkRenderer = nullptr;
    if (m_bFullscreenRequest)
        pkRenderer = NiDX9Renderer::Create(uint32_t(m_VideoRect.Width()), uint32_t(m_VideoRect.Height()), uiUseFlags,
                                           hMain, hMain, uiAdapter, uint32_t(m_iSettingA), uint32_t(m_iSettingB),
                                           uint32_t(m_iVSync), uint32_t(m_iSettingD), uint32_t(m_iMultisampleType));
    else
        pkRenderer = NiDX9Renderer::Create(0, 0, uiUseFlags, m_hRenderChild, hMain, uiAdapter,
                                           uint32_t(m_iSettingA), uint32_t(m_iSettingB), uint32_t(m_iVSync),
                                           uint32_t(m_iSettingD), uint32_t(m_iMultisampleType));
    // The retry is windowed whatever the first attempt was. OnRendererCreateFailed runs before the
    // members are read again, so an override can change the vertical sync or multisample type for
    // the second attempt. The adapter and the other use flags are already fixed in locals.
    // Clearing the request makes the code below treat the result as windowed.
    if (!pkRenderer)
    {
        OnRendererCreateFailed();
        m_bFullscreenRequest = false;
        pkRenderer = NiDX9Renderer::Create(0, 0, uiUseFlags & ~NiDX9Renderer::USE_FULLSCREEN, m_hRenderChild, hMain,
                                           uiAdapter, uint32_t(m_iSettingA), uint32_t(m_iSettingB),
                                           uint32_t(m_iVSync), uint32_t(m_iSettingD), uint32_t(m_iMultisampleType));
        if (!pkRenderer)
        {
            MessageBoxW(u"Cannot initialize video mode!", u"ERROR", 0);
            OSTerminateProcess(EXIT_NO_VIDEO);
        }
    }
    m_spRenderer = pkRenderer;

    // The windows were made at the old client size, so the frame, render window, desktop and UI
    // are all brought to the video rectangle here.
    if (m_bFullscreenRequest)
    {
        pMain->SetFrameStyle(false);
        pMain->Move(m_VideoRect);
        m_pRenderWindow->Move(m_VideoRect);
        if (CQUIDesktop* pDesktop = m_pRenderWindow->GetDesktop())
        {
            pDesktop->SetSize(m_VideoRect.Width(), m_VideoRect.Height());
            pDesktop->SetReferenceSize(m_VideoRect.Width(), m_VideoRect.Height());
        }
        if (CQUI* pUI = m_pRenderWindow->GetUI())
            pUI->Resize(m_VideoRect.Width(), m_VideoRect.Height());
        // The middle of a (0, 0, 1024, 768) rectangle is (512, 384). Init sets the position again
        // once the cursor exists.
        if (m_pInput)
            m_pInput->SetMousePos({(m_VideoRect.iLeft + m_VideoRect.iRight) / 2,
                                   (m_VideoRect.iTop + m_VideoRect.iBottom) / 2});
    }
    m_bFullscreenNow = m_bFullscreenRequest;
    m_bActive = CQWinApp::IsActive();
    // Registered last, so that a notification finds the windows and m_spRenderer already set.
    m_spRenderer->AddResetNotificationFunc(&ResetCallback, this);
    m_spRenderer->AddLostDeviceNotificationFunc(&LostCallback, this);
    return true;
}

bool CNiApp::CreateRenderWindow()
{
    m_pRenderWindow = new CNiRenderWnd;
    CQUIDesktop* pDesktop = new CQUIDesktop;
    // Desktop and window are linked before Attach, so code that runs during attaching already
    // finds the desktop.
    pDesktop->SetHostWindow(m_pRenderWindow);
    m_pRenderWindow->SetDesktop(pDesktop);
    return m_pRenderWindow->Attach(m_pFrameWindow, m_hRenderChild);
}

bool CNiApp::InitShaderCache()
{
    // The registry learns the renderer whose shader profiles it builds for.
    if (NiD3DShaderRegistry* pkRegistry = NiD3DShaderRegistry::GetD3DRegistry())
        pkRegistry->SetRenderer(m_spRenderer);
    // Only a missing renderer counts as failure; a missing registry does not.
    return m_spRenderer != nullptr;
}

void CNiApp::PurgeShaders()
{
    if (NiD3DShaderRegistry* pkRegistry = NiD3DShaderRegistry::GetD3DRegistry())
    {
        pkRegistry->RemoveAllShaders();
        pkRegistry->RemoveAllLibraries();
    }
}

bool CNiApp::CreateSceneRoot()
{
    m_spSceneRoot = new NiNode;
    // The root must exist first, because the light is attached to it. The result is ignored, so an
    // override that makes no light does not stop Init.
    CreateDefaultLight();
    return true;
}

bool CNiApp::CreateDefaultLight()
{
    m_spDefaultLight = new NiDirectionalLight;
    m_spDefaultLight->SetAmbientColor(Color(0.69f * 0.5f, 0.76f * 0.5f, 0.82f * 0.5f));
    m_spDefaultLight->SetDiffuseColor(Color(1.0f, 0.99f, 0.8f));
    m_spDefaultLight->SetSpecularColor(Color(1.0f, 1.0f, 1.0f));
    Matrix3 kRotate;
    // The angle is in radians and equals 25 degrees.
    kRotate.MakeRotation(0.4363323f, Point3(0.0f, -1.0f, 0.0f));
    m_spDefaultLight->SetRotate(kRotate);
    m_spSceneRoot->AttachChild(m_spDefaultLight);
    // Being a child only places the light in the scene graph; this link is what makes it light the
    // root and the nodes below it.
    m_spDefaultLight->AttachAffectedNode(m_spSceneRoot);
    m_spDefaultLight->SetName("__SkyLight");
    return true;
}

bool CNiApp::CreateCamera()
{
    m_spCamera = new NiCamera;
    // Only near and far last: UpdateCameraAspect reads this frustum back and replaces the four
    // sides and the projection kind.
    ViewFrustum kFrustum;
    kFrustum.m_fNear = 100.0f;
    kFrustum.m_fFar = 15000.0f;
    SetCameraFrustum(kFrustum, m_spCamera);
    UpdateCameraAspect();
    m_spCamera->SetViewPort(NiViewport{0.0f, 1.0f, 1.0f, 0.0f});
    Matrix3 kTilt, kTurn, kUp;
    kTilt.MakeXRotation(PI / 6.0f);
    kTurn.MakeZRotation(-PI / 2.0f);
    kUp.MakeXRotation(-PI / 2.0f);
    // Matrix products do not commute, so the order of the 30 degree tilt and the two quarter turns
    // is part of the view.
    m_spCamera->SetRotate(kTilt * kTurn * kUp);
    m_spCamera->SetTranslate(Point3(3000.0f, 0.0f, 5000.0f));
    m_spCamera->SetRenderer(m_spRenderer);
    m_spCamera->SetScene(m_spSceneRoot);
    return true;
}

void CNiApp::UpdateCameraAspect()
{
    if (!m_spCamera || !m_spRenderer)
        return;
    // The frustum's width stays 1 and its height follows the target's shape: 1024 by 768 gives a
    // top of 0.5 * 768 / 1024 = 0.375 and a bottom of -0.375. A zero width would divide by zero,
    // so it falls back to a square.
    const float fWidth = float(m_spRenderer->GetTargetWidth());
    const float fHeight = float(m_spRenderer->GetTargetHeight());
    ViewFrustum kFrustum = m_spCamera->GetViewFrustum();
    kFrustum.m_fLeft = -0.5f;
    kFrustum.m_fRight = 0.5f;
    kFrustum.m_fTop = fWidth > 0.0f ? 0.5f * fHeight / fWidth : 0.5f;
    kFrustum.m_fBottom = -kFrustum.m_fTop;
    kFrustum.m_bOrtho = false;
    SetCameraFrustum(kFrustum, m_spCamera);
}

bool CNiApp::CreateScreenCamera()
{
    m_spScreenCamera = new NiScreenSpaceCamera;
    m_spScreenCamera->SetRenderer(m_spRenderer);
    // Fitting needs the render target, so the renderer is set first.
    m_spScreenCamera->FitToRenderTarget();
    m_spScreenCamera->Update(0.0f);
    return true;
}

bool CNiApp::CreatePicker()
{
    // The picker is owned here and deleted by Shutdown or the destructor. It keeps all hits,
    // sorted, and does not gather texture, normal or colour, so code reading the results must not
    // count on those three.
    m_pPicker = new NiPicker;
    m_pPicker->m_ePickType = NiPicker::FIND_ALL;
    m_pPicker->m_eSortType = NiPicker::SORT;
    m_pPicker->m_eIntersectType = NiPicker::TRIANGLE_INTERSECT;
    m_pPicker->m_bFrontOnly = true;
    m_pPicker->m_bReturnTexture = false;
    m_pPicker->m_bReturnNormal = false;
    m_pPicker->m_bReturnColor = false;
    m_pPicker->SetRoot(m_spSceneRoot);
    return true;
}

void CNiApp::SetCursor(const CQSID& sidName)
{
    const CQSID sidBefore = GetCurrentCursorId();
    CQWinApp::SetCursor(sidName);
    int_ kSoftware(0);
    // An unchanged id means the picture shown already fits, so the texture work is skipped.
    if (!m_spCursor || GetCurrentCursorId() == sidBefore || !GetConfigValue("software_cursor", kSoftware) ||
        CQVariant::ToInt(kSoftware) == 0)
        return;
    for (CQCursor* pCursor : GetCursors())
        if (pCursor->GetNameId() == GetCurrentCursorId()) {
            auto* pPicture = CQWinCursor::DynamicCast(pCursor);
            if (pPicture && pPicture->HasImage() && m_spCursor->SetPicture(pPicture->GetImage().data()))
                return;
            // A cursor without a usable picture leaves the loop here and gets the default image,
            // as does an id that no listed cursor has.
            break;
        }
    m_spCursor->SetTexture(NiCursor::DEFAULT_IMAGE);
}

void CNiApp::SetCursorObject(NiCursor* pCursor)
{
    m_spCursor = pCursor;
}

void CNiApp::SetMultisampleType(int32_t iValue)
{
    if (iValue == 0 || (iValue >= 2 && iValue <= 16))
        m_iMultisampleType = iValue;
}

bool CNiApp::GetConfigValue(const char* pszName, CQVariant& out)
{
    // Without a configuration object the output is left untouched, which is why callers give it a
    // default first.
    return m_pConfig && m_pConfig->GetVar(CQSID(pszName), out);
}

bool CNiApp::SetConfigValue(const char* pszName, const CQVariant& in)
{
    return m_pConfig && m_pConfig->SetVar(CQSID(pszName), in);
}

bool CNiApp::PickColor(float afColor[3], const char*)
{
    uint8_t aucColor[3];
    // Clamping comes first because converting an out-of-range float to a byte is undefined; NaN
    // ends up as 0. The conversion truncates, so 0.5 becomes 127 and returns as about 0.498 even
    // when the user accepts the colour unchanged.
    for (int i = 0; i < 3; ++i)
        aucColor[i] = uint8_t(std::fmin(std::fmax(afColor[i], 0.0f), 1.0f) * 255.0f);
    CQWinAppWnd* pMain = CQWinAppWnd::GetMainWnd();
    if (!s_pfnColorChooser(pMain ? pMain->GetHandle() : nullptr, aucColor))
        return false;
    for (int i = 0; i < 3; ++i)
        afColor[i] = float(aucColor[i]) / 255.0f;
    return true;
}

void CNiApp::Shutdown()
{
    CQWinApp::Shutdown();
    // The window tree owns these windows, so the pointers are only cleared here and not deleted.
    m_pFrameWindow = nullptr;
    m_pRenderWindow = nullptr;
    m_hRenderChild = nullptr;
    // Switched off while the renderer is still held, since it is released further down.
    SetOffscreenTarget(false);
    // The callbacks go before the objects that a device event might touch.
    if (m_spRenderer)
        m_spRenderer->RemoveAllNotificationFuncs();
    delete m_pPicker;
    m_pPicker = nullptr;
    if (m_spCamera)
    {
        // Someone else may still hold the camera, so it is unlinked and no longer points at the
        // scene or the renderer.
        m_spCamera->SetScene(nullptr);
        m_spCamera->SetRenderer(nullptr);
    }
    m_spSceneRoot = nullptr;
    m_spCamera = nullptr;
    m_spScreenCamera = nullptr;
    m_spCursor = nullptr;
    m_spWireframe = nullptr;
    m_spDefaultLight = nullptr;
    m_spScreenTexture = nullptr;
    m_spPendingCubeMapScene = nullptr;
    m_spEnvironmentCubeMap = nullptr;
    // The renderer is let go after the scene, cursor and textures that were used with it, and
    // before the renderer library shuts down.
    m_spRenderer = nullptr;
    PurgeShaders();
    NiDX9RendererShutdown();
}

NiRenderedCubeMap* CNiApp::GetEnvironmentCubeMap() const
{
    return m_spEnvironmentCubeMap;
}

void CNiApp::RenderEnvironmentCubeMap(NiAVObject* pkScene)
{
    if (!pkScene)
        return;
    // Only the thread that constructed the application draws. Others leave the scene in a single
    // slot, so a second request before the next frame replaces the first.
    if (std::this_thread::get_id() != m_kDeviceThread) {
        CritSectionLock kLock(GetRenderLock());
        m_spPendingCubeMapScene = pkScene;
        return;
    }
    CritSectionLock kLock(GetRenderLock());
    // The slot is emptied before the device is tested, so a direct call also cancels a waiting
    // request.
    m_spPendingCubeMapScene = nullptr;
    if (!m_spRenderer || m_spRenderer->IsDeviceLost())
        return;
    if (!m_spEnvironmentCubeMap)
        m_spEnvironmentCubeMap = NiRenderedCubeMap::Create(m_spRenderer);
    CubeMapCapture* pkCapture = CubeMapCapture::Create(m_spEnvironmentCubeMap, m_spRenderer, pkScene, pkScene);
    CubeMapCapture::Render(pkCapture);
    CubeMapCapture::Destroy(pkCapture);
}

void CNiApp::RenderPendingEnvironmentCubeMap()
{
    // This reference keeps the scene alive during the render, because RenderEnvironmentCubeMap
    // clears the slot, which may hold the last other one.
    RefPtr<NiAVObject> spScene;
    {
        // The inner scope frees the lock before RenderEnvironmentCubeMap takes it itself.
        CritSectionLock kLock(GetRenderLock());
        spScene = m_spPendingCubeMapScene;
    }
    // On another thread nothing happens and the request stays in its slot.
    if (spScene && std::this_thread::get_id() == m_kDeviceThread)
        RenderEnvironmentCubeMap(spScene);
}

QCLASS_REGISTER_ABSTRACT(CNiApp, CQWinApp)
