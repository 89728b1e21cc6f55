// The running side of CNiApp: the frame step and its frame-rate figures,
// the capped frame clock, video-mode changes, resizing, device reset and
// loss, the off-screen target and the screen texture.
#include "library/shell/CNiApp.h"

#include "engine/renderer/NiDX9RenderedTexture.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/renderer/NiDX9SurfaceBuffer.h"
#include "engine/renderer/NiDX9TextureData.h"
#include "engine/scene/NiCamera.h"
#include "engine/scene/NiRenderedTexture.h"
#include "engine/scene/NiScreenSpaceCamera.h"
#include "engine/scene/NiSystem.h"
#include "engine/scene/TexturePrefs.h"
#include "library/foundation/CQAppServices.h"
#include "library/foundation/CQString.h"
#include "library/foundation/CQTexts.h"
#include "library/shell/CQInput.h"
#include "library/shell/CQUIDesktop.h"
#include "library/shell/CQWinAppWnd.h"
#include "library/shell/CQWinUIDesktopWnd.h"
#include "library/shell/draw/CNiFont.h"
#include "library/shell/draw/NiCursor.h"
#include "platform/gpu/GpuDevice.h"
#include "platform/gpu/GpuResource.h"

namespace
{
// The clock read by both UpdateClock and MeasureFrameRate. It is file-wide, so a replacement
// applies to every CNiApp.
CNiApp::SecondsSource s_pfnSeconds = &NiGetSeconds;

// A localised text, or its default when the table has none or it is empty.
CQStringW LocalText(const char* pszKey, const char* pszDefault)
{
    CQStringW text;
    // Without a text table the string stays empty, which the return below treats like a missing
    // entry.
    if (g_Texts)
        g_Texts->GetText(text, pszKey, 0);
    return text.IsEmpty() ? CQStringW::FromUtf8(pszDefault) : text;
}
} // namespace

// A null source restores NiGetSeconds, so the pointer can always be called. If the new source
// reads lower than the old one, UpdateClock sees a negative delta and counts it as zero.
void CNiApp::SetSecondsSource(SecondsSource pfnSource)
{
    s_pfnSeconds = pfnSource ? pfnSource : &NiGetSeconds;
}

// The rate is measured after input and events, so the report below carries this frame's figure.
// Without m_bAlwaysReport, OnFrameStats runs only when the whole-number rate differs from the one
// last reported.
void CNiApp::Step()
{
    ++m_uFrameCount;
    UpdateInput();
    DispatchEvents();
    MeasureFrameRate();
    if (m_bAlwaysReport || m_iFramesPerSecond != m_iLastReported)
    {
        OnFrameStats();
        m_iLastReported = m_iFramesPerSecond;
    }
}

void CNiApp::SetActive(bool bActive)
{
    if (m_pInput)
        m_pInput->SetActive(bActive);
    m_bActive = bActive;
    if (!bActive && m_bFullscreenNow)
        DropWidgetDrawResources();
}

// Returns true when a frame is due, judged on application time and not on the raw clock. Each call
// adds at most m_fMaxFrameStep, so a long stall does not make time leap: with a cap of 0.1, a
// clock gap of 2.0 s moves m_fAppTime by 0.1, while m_fClockDelta keeps the full 2.0.
bool CNiApp::UpdateClock()
{
    // Other threads read the application's time under the application lock
    // (an event they post takes its time stamp there).
    CQAppLock lock;
    // -1 marks a clock that has not been read. Taking the previous reading here keeps the first
    // delta near zero instead of the source's whole value.
    if (m_fPreviousClock == -1.0f)
    {
        m_fPreviousClock = s_pfnSeconds();
        m_fAppTime = 0.0f;
    }
    m_fCurrentClock = s_pfnSeconds();
    m_fClockDelta = m_fCurrentClock - m_fPreviousClock;
    // A source that steps backwards must not pull application time back.
    if (m_fClockDelta < 0.0f)
        m_fClockDelta = 0.0f;
    m_fPreviousClock = m_fCurrentClock;
    m_fAppTime += m_fClockDelta < m_fMaxFrameStep ? m_fClockDelta : m_fMaxFrameStep;
    // Time keeps adding up over calls that return false. With an interval of 0.01 and calls 0.004
    // apart, the third call after a frame is the one that passes.
    if (m_fAppTime >= m_fLastFrameTime + m_fMinFrameInterval)
    {
        m_fLastFrameTime = m_fAppTime;
        return true;
    }
    return false;
}

// Keeps two measures: m_iFramesPerSecond is an average over the ring of stamps, while the sums,
// extremes and histogram work on the single delta since the last call.
void CNiApp::MeasureFrameRate()
{
    const float fNow = s_pfnSeconds();
    // The first call has no earlier stamp to subtract, so it only sets the starting point and puts
    // nothing in the ring.
    if (m_bFirstFrame)
    {
        m_fStartTime = fNow;
        m_fPreviousStamp = fNow;
        m_bFirstFrame = false;
        return;
    }
    // The index moves on after the write and then points at the oldest stamp. 20 stamps span 19
    // intervals: a span of 0.3 s gives 19 / 0.3 + 0.5 = 63.8, cut to 63.
    m_afRing[m_uRingIndex] = fNow;
    ++m_uSampleCount;
    m_uRingIndex = (m_uRingIndex + 1) % RING_SIZE;
    // The ring's next slot holds the stamp of 19 frames ago; equal stamps
    // (a clock that did not move) would divide by zero.
    const float fSpan = fNow - m_afRing[m_uRingIndex];
    // Until the ring has been filled since the last reset, the next slot holds no stamp of this
    // run, so the rate keeps its former value.
    if (m_uSampleCount >= RING_SIZE && fSpan > 0.0f)
        m_iFramesPerSecond = int32_t(float(RING_SIZE - 1) / fSpan + 0.5f);
    const float fDelta = fNow - m_fPreviousStamp;
    m_fPreviousStamp = fNow;
    // A zero delta would divide by zero in the histogram and spoil the shortest frame. The new
    // stamp is already stored, so the next delta starts from it.
    if (fDelta <= 0.0f)
        return;
    m_fFrameTimeSum += fDelta;
    m_fFrameTimeSquares += fDelta * fDelta;
    if (fDelta < m_fShortestFrame)
        m_fShortestFrame = fDelta;
    if (fDelta > m_fLongestFrame)
        m_fLongestFrame = fDelta;
    if (m_puHistogram && m_uHistogramBuckets > 0)
    {
        const float fRate = 1.0f / fDelta;
        // Buckets are one frame per second wide and the last takes everything above: with 100
        // buckets, 0.016 s gives 62.5 and bucket 62, while 0.005 s gives 200 and bucket 99.
        // Comparing as float before the cast keeps a huge rate from overflowing uint32_t.
        uint32_t uBucket = fRate >= float(m_uHistogramBuckets - 1) ? m_uHistogramBuckets - 1 : uint32_t(fRate);
        ++m_puHistogram[uBucket];
    }
}

// The ring's old stamps may stay, because a zero sample count keeps them unread until they are
// overwritten. The histogram is freed, so it has to be set up again with SetHistogram after a
// reset.
void CNiApp::ResetFrameStats()
{
    SetHistogram(0);
    m_fFrameTimeSum = 0.0f;
    m_fFrameTimeSquares = 0.0f;
    m_uSampleCount = 0;
    m_uRingIndex = 0;
    m_iFramesPerSecond = 0;
    m_bFirstFrame = true;
    // The extremes start the wrong way round so that the first measured frame replaces both.
    m_fShortestFrame = 100000.0f;
    m_fLongestFrame = -100000.0f;
    // MeasureFrameRate does not produce -1, so the next Step reports even a rate of 0.
    m_iLastReported = -1;
    m_bAlwaysReport = false;
}

// Discards earlier counts and starts from zeroed ones. A size of 0 leaves a null pointer, which
// MeasureFrameRate takes as histogram off.
void CNiApp::SetHistogram(uint32_t uBuckets)
{
    delete[] m_puHistogram;
    m_puHistogram = uBuckets ? new uint32_t[uBuckets]() : nullptr;
    m_uHistogramBuckets = uBuckets;
}

void CNiApp::DropWidgetDrawResources()
{
    // The widget and interface draw back-ends cache device objects of their
    // own; until they exist there is nothing to drop.
}

// Edits the back buffer's parameters in place through a reference. Nothing reaches the device
// until the renderer's ChangeMode, which both callers call next.
void CNiApp::SetWindowedPresentation(int32_t iWidth, int32_t iHeight)
{
    NiDX9BackBuffer* pkTarget = m_spRenderer ? m_spRenderer->GetDefaultRenderTarget() : nullptr;
    if (!pkTarget)
        return;
    GpuPresentParams& kParams = pkTarget->GetPresentParams();
    kParams.Windowed = true;
    kParams.BackBufferWidth = uint32_t(iWidth);
    kParams.BackBufferHeight = uint32_t(iHeight);
}

// Makes one attempt and leaves retries to SetVideoMode. Full screen presents to the main window
// itself, windowed mode to m_hRenderChild.
uint32_t CNiApp::ChangeMode(bool bFullscreen)
{
    CQWinAppWnd* pMain = CQWinAppWnd::GetMainWnd();
    if (!m_spRenderer || !pMain)
        return NiDX9Renderer::CHANGE_FAILED;
    if (bFullscreen)
    {
        pMain->SetFrameStyle(false);
        pMain->Move(m_VideoRect);
        return m_spRenderer->ChangeMode(uint32_t(m_VideoRect.Width()), uint32_t(m_VideoRect.Height()),
                                        NiDX9Renderer::USE_STENCIL | NiDX9Renderer::USE_FULLSCREEN,
                                        pMain->GetHandle(), uint32_t(m_iSettingA), uint32_t(m_iSettingB),
                                        uint32_t(m_iVSync), uint32_t(m_iSettingD), uint32_t(m_iMultisampleType));
    }
    // The style goes first and the client area is read last, since both the frame and the move
    // change how much client area is left for the back buffer.
    pMain->SetFrameStyle(true);
    pMain->Move(m_DesktopRect);
    const CQWnd::TRect client = pMain->GetClientRect();
    SetWindowedPresentation(m_DesktopRect.Width(), m_DesktopRect.Height());
    return m_spRenderer->ChangeMode(uint32_t(client.Width()), uint32_t(client.Height()), NiDX9Renderer::USE_STENCIL,
                                    m_hRenderChild, uint32_t(m_iSettingA), uint32_t(m_iSettingB), uint32_t(m_iVSync),
                                    uint32_t(m_iSettingD), uint32_t(m_iMultisampleType));
}

// The off-screen target takes its size from the renderer when it is created, so it is dropped
// before the change and made again at the end if it was on.
bool CNiApp::SetVideoMode(int iMode)
{
    bool bFullscreen = iMode != 0;
    DropWidgetDrawResources();
    const bool bOffscreen = m_bOffscreenEnabled;
    SetOffscreenTarget(false);
    CQWinAppWnd* pMain = CQWinAppWnd::GetMainWnd();
    // Only a windowed placement is worth keeping; in full screen the main window covers
    // m_VideoRect, and saving that would lose the place to return to.
    if (!m_bFullscreenNow && pMain)
        m_DesktopRect = pMain->GetWindowRect();
    if (m_bMultiGpu)
        m_iVSync = 0;

    bool bFellBack = false;
    for (uint32_t uAttempt = 1; uAttempt <= MODE_ATTEMPTS; ++uAttempt)
    {
        // From this attempt on, the remaining ones all ask for the default window, and the saved
        // desktop placement is replaced too.
        if (uAttempt == FALLBACK_ATTEMPT)
        {
            m_VideoRect = m_DesktopRect = {0, 0, 1024, 768};
            bFullscreen = false;
            bFellBack = true;
        }
        if (ChangeMode(bFullscreen) == NiDX9Renderer::CHANGE_OK)
            break;
        // The pause gives the device time before the next try; after the last one there is nothing
        // to wait for.
        if (uAttempt < MODE_ATTEMPTS)
            Sleep(RETRY_WAIT_MS);
    }
    // Reached by the fallback, or not at all: the application stays in the
    // 1024 x 768 window and says so.
    if (bFellBack)
    {
        const CQStringW text = LocalText("res_error", "Unable to set the desired screen resolution!");
        const CQStringW caption = LocalText("error", "ERROR");
        MessageBoxW(text.GetText(), caption.GetText(), 0);
    }

    // Records the local flag and not iMode, because the fallback may have turned a full-screen
    // request into a window.
    m_bFullscreenNow = bFullscreen;
    CQWnd::TRect size = m_VideoRect;
    // In a window the render window fills the client area from its origin, not the outer rectangle
    // with its frame.
    if (!bFullscreen && pMain)
    {
        const CQWnd::TRect client = pMain->GetClientRect();
        size = {0, 0, client.Width(), client.Height()};
    }
    if (m_pRenderWindow)
        m_pRenderWindow->Move(size);
    FollowTargetSize(size.Width(), size.Height());
    if (!bFullscreen && pMain)
    {
        pMain->SetTopMost(false);
        pMain->BringToTop();
    }
    UpdateCameraAspect();
    if (bOffscreen)
        SetOffscreenTarget(true);
    return true;
}

// Brings everything that depends on the target's size in line, for both SetVideoMode and
// ResizeWindowed. Mouse and cursor return to the centre: 1280 x 720 puts them at 640, 360.
void CNiApp::FollowTargetSize(int32_t iWidth, int32_t iHeight)
{
    if (m_pRenderWindow)
    {
        if (CQUIDesktop* pDesktop = m_pRenderWindow->GetDesktop())
        {
            pDesktop->SetSize(iWidth, iHeight);
            pDesktop->SetReferenceSize(iWidth, iHeight);
        }
    }
    if (m_pInput)
        m_pInput->SetMousePos({iWidth / 2, iHeight / 2});
    // The fit moves the screen scene to the new height; its children (the
    // cursor quad) draw from the world transforms the update gives them.
    if (m_spScreenCamera)
    {
        m_spScreenCamera->FitToRenderTarget();
        if (NiAVObject* pkScene = m_spScreenCamera->GetScene())
            pkScene->Update(GetTime());
    }
    if (m_spCursor)
    {
        m_spCursor->SetBounds(0, iWidth, 0, iHeight);
        m_spCursor->SetPosition(GetTime(), iWidth / 2, iHeight / 2);
    }
}

// The rectangle is in the parent's client coordinates, as CNiRenderWnd::FollowSize passes it.
// Moving the render window can raise another size message, which that method's m_bResizing flag
// stops from coming back here.
void CNiApp::ResizeWindowed(const CQWnd::TRect& rect)
{
    DropWidgetDrawResources();
    const bool bOffscreen = m_bOffscreenEnabled;
    SetOffscreenTarget(false);
    if (m_spRenderer)
    {
        SetWindowedPresentation(rect.Width(), rect.Height());
        m_spRenderer->ChangeMode(uint32_t(rect.Width()), uint32_t(rect.Height()), NiDX9Renderer::USE_STENCIL,
                                 m_hRenderChild, uint32_t(m_iSettingA), uint32_t(m_iSettingB), uint32_t(m_iVSync),
                                 uint32_t(m_iSettingD), uint32_t(m_iMultisampleType));
    }
    if (m_pRenderWindow)
        m_pRenderWindow->Move(rect);
    FollowTargetSize(rect.Width(), rect.Height());
    UpdateCameraAspect();
    if (bOffscreen)
        SetOffscreenTarget(true);
    CreateScreenTexture(true);
}

// The order matters: the scene gives up its shaders while their names can still be read from them,
// then textures and shaders are purged, and the shaders are looked up again by name only after the
// cache is set up anew.
void CNiApp::ResetDevice()
{
    const bool bOffscreen = m_bOffscreenEnabled;
    SetOffscreenTarget(false);
    ReleaseSceneDeviceObjects();
    if (m_spRenderer)
        m_spRenderer->PurgeAllTextureData();
    PurgeShaders();
    InitShaderCache();
    RestoreSceneDeviceObjects();
    if (bOffscreen)
        SetOffscreenTarget(true);
}

// Fonts are released on loss and set up again on reset; other kinds are ignored.
void CNiApp::OnDeviceEvent(int iKind)
{
    if (iKind == DEVICE_LOST)
    {
        DropWidgetDrawResources();
        ReleaseFonts();
    }
    else if (iKind == DEVICE_RESET)
        ResetFonts();
}

// Asking for the present state does nothing, which lets callers switch the target off and on
// around a device change without checks of their own.
void CNiApp::SetOffscreenTarget(bool bEnable)
{
    if (bEnable == m_bOffscreenEnabled || !m_spRenderer)
        return;
    m_bOffscreenEnabled = bEnable;
    if (!bEnable)
    {
        // The renderer leaves the texture before the reference to it is dropped.
        m_spRenderer->SetRenderTarget(nullptr);
        m_spOffscreenTexture = nullptr;
        return;
    }
    TexturePrefs kPrefs;
    kPrefs.m_ePixelPref = TexturePrefs::PIXPREF_DEFAULT;
    kPrefs.m_eAlphaPref = TexturePrefs::ALPHAPREF_SMOOTH;
    kPrefs.m_eMipmapPref = TexturePrefs::MIPPREF_DEFAULT;
    // With the top bit set the kind is 1 and the low 31 bits go to the second word: 0x80000003
    // gives 1 and 3. Types 2 to 16 are their own kind, so 4 gives 4 and 0; other values, such as
    // 1, give 0 and 0.
    const uint32_t uType = uint32_t(m_iMultisampleType);
    int32_t iKind = 0;
    if (uType & 0x80000000u)
        iKind = 1;
    else if (uType >= 2 && uType <= 16)
        iKind = int32_t(uType);
    kPrefs.m_iPrefWord3 = iKind;
    kPrefs.m_iPrefWord4 = iKind == 1 ? int32_t(uType & 0x7FFFFFFFu) : 0;
    m_spOffscreenTexture = NiRenderedTexture::Create(kPrefs, m_spRenderer->GetTargetWidth(),
                                                     m_spRenderer->GetTargetHeight(), m_spRenderer);
    m_spRenderer->SetRenderTarget(m_spOffscreenTexture);
}

// Without an off-screen texture this passes null, the same call SetOffscreenTarget uses to leave
// it.
void CNiApp::UseDefaultRenderTargets()
{
    if (m_spRenderer)
        m_spRenderer->SetRenderTarget(m_spOffscreenTexture);
}

// Makes the texture that CaptureBackBuffer copies into, at the size of the current target. One
// that already fits is kept; on failure the former texture stays.
void CNiApp::CreateScreenTexture(bool bCreate)
{
    if (!m_spRenderer || !m_spRenderer->GetD3DDevice())
        return;
    if (!m_spOffscreenTexture && !bCreate)
        return;
    const uint32_t uiWidth = m_spRenderer->GetTargetWidth();
    const uint32_t uiHeight = m_spRenderer->GetTargetHeight();
    if (m_spScreenTexture && m_spScreenTexture->GetWidth() == uiWidth && m_spScreenTexture->GetHeight() == uiHeight)
        return;
    // The format comes from the off-screen texture, else from the screen texture being replaced,
    // else from the back buffer. 0 means not found yet.
    uint32_t uiFormat = 0;
    NiTexture* pkSource = m_spOffscreenTexture ? static_cast<NiTexture*>(m_spOffscreenTexture)
                                               : static_cast<NiTexture*>(m_spScreenTexture);
    if (NiDX9TextureData* pkData = pkSource ? static_cast<NiDX9TextureData*>(pkSource->GetRendererData()) : nullptr)
    {
        GpuTexture* pkTexture = static_cast<GpuTexture*>(pkData->GetD3DTexture());
        GpuSurfaceDesc kDesc;
        if (pkTexture && !GpuFailed(pkTexture->GetLevelDesc(0, &kDesc)))
            uiFormat = kDesc.Format;
    }
    if (uiFormat == 0)
    {
        if (NiDX9BackBuffer* pkBack = m_spRenderer->GetDefaultRenderTarget())
            uiFormat = pkBack->GetPresentParams().BackBufferFormat;
    }
    GpuTexture* pkTexture = nullptr;
    // A level count of 0 asks Direct3D for the full mipmap chain.
    if (GpuFailed(m_spRenderer->GetD3DDevice()->CreateTexture(uiWidth, uiHeight, 0, GpuUsage::RENDERTARGET, uiFormat,
                                                              GpuPool::DEFAULT, &pkTexture)))
        return;
    NiDX9RenderedTexture* pkScreen = NiDX9RenderedTexture::Create(pkTexture, m_spRenderer);
    if (!pkScreen)
    {
        // No wrapper took the texture over, so the reference from CreateTexture is given back
        // here.
        pkTexture->Release();
        return;
    }
    m_spScreenTexture = pkScreen;
}

// Copies whatever is bound as render target 0, which is the off-screen texture while that is
// bound. It needs a screen texture from CreateScreenTexture and otherwise does nothing.
void CNiApp::CaptureBackBuffer()
{
    GpuDevice* pkDevice = m_spRenderer ? m_spRenderer->GetD3DDevice() : nullptr;
    NiDX9TextureData* pkData =
        m_spScreenTexture ? static_cast<NiDX9TextureData*>(m_spScreenTexture->GetRendererData()) : nullptr;
    if (!pkDevice || !pkData)
        return;
    GpuTexture* pkTexture = static_cast<GpuTexture*>(pkData->GetD3DTexture());
    GpuSurface* pkSource = nullptr;
    GpuSurface* pkDest = nullptr;
    if (pkTexture && !GpuFailed(pkDevice->GetRenderTarget(0, &pkSource)) &&
        !GpuFailed(pkTexture->GetSurfaceLevel(0, &pkDest)))
        pkDevice->StretchRect(pkSource, nullptr, pkDest, nullptr, GpuTexFilter::POINT);
    // Both getters hand out a counted reference. Each is released on its own, as the first may
    // have succeeded where the second failed.
    if (pkSource)
        pkSource->Release();
    if (pkDest)
        pkDest->Release();
}
