/*
 * Brings up a Direct3D 9 device with the objects that drawing needs, and takes them down again.
 * Create loads the system object and calls Initialize, which settles the present parameters, steps
 * through vertex-processing modes until a device is made, reads its caps and then builds back
 * buffer, format tables, device state, buffer managers and default shader. That order matters,
 * because later parts read what earlier ones stored. The format tables answer which texture
 * formats the device accepts. The destructor releases the parts before the device. System object,
 * adapter list, error text and some limits are static and shared by all renderers.
 */
#include "engine/renderer/NiDX9Renderer.h"

#include <cstdio>
#include <cstring>

#include "engine/renderer/NiD3DBufferGroupManager.h"
#include "engine/renderer/NiD3DDefaultShader.h"
#include "engine/renderer/NiD3DShaderRegistry.h"
#include "engine/renderer/NiDX9AdapterDesc.h"
#include "engine/renderer/NiDX9AdapterList.h"
#include "engine/renderer/NiDX9BufferCache.h"
#include "engine/renderer/NiDX9BufferGroup.h"
#include "engine/renderer/NiDX9DeviceDesc.h"
#include "engine/renderer/NiDX9DeviceState.h"
#include "engine/renderer/NiDX9FormatDesc.h"
#include "engine/renderer/NiDX9LightManager.h"
#include "engine/renderer/NiDX9PixelFormat.h"
#include "engine/renderer/NiDX9RenderedTextureData.h"
#include "engine/renderer/NiDX9TextureData.h"
#include "engine/scene/NiBltSource.h"
#include "engine/scene/NiPixelData.h"
#include "engine/scene/NiSourceTexture.h"
#include "engine/scene/NiSystem.h"
#include "engine/scene/NiViewFrustum.h"
#include "platform/gpu/GpuDevice.h"
#include "platform/gpu/GpuSystem.h"

// Outlives the renderers: the destructor leaves it alone, and UnloadD3D9 releases it together with
// the adapter list.
GpuSystem* NiDX9Renderer::ms_pkD3D9 = nullptr;
NiDX9AdapterList* NiDX9Renderer::ms_pkAdapterList = nullptr;
NiDX9Renderer::SystemFactory NiDX9Renderer::ms_pfnSystemFactory = nullptr;
char NiDX9Renderer::ms_acLastError[LAST_ERROR_SIZE] = {};
bool NiDX9Renderer::ms_bDepth16 = false;
// CheckCaps writes these limits from the device just made, so with two renderers the later one's
// values hold for both.
uint32_t NiDX9Renderer::ms_uiMaxTextureBlendStages = 0;
uint32_t NiDX9Renderer::ms_uiMaxSimultaneousTextures = 0;
uint32_t NiDX9Renderer::ms_uiMaxSamplers = 0;
uint32_t NiDX9Renderer::ms_uiProjectedTextureFlags = 2;
uint32_t NiDX9Renderer::ms_uiSkipLevel = 0;
bool NiDX9Renderer::ms_bMipmapByDefault = false;

namespace
{
// Framebuffer formats 1-11 of Create.
constexpr uint32_t kFrameBufferFormats[12] = {
    GpuFmt::UNKNOWN,  GpuFmt::R8G8B8,   GpuFmt::A8R8G8B8, GpuFmt::X8R8G8B8, GpuFmt::R5G6B5,   GpuFmt::X1R5G5B5,
    GpuFmt::A1R5G5B5, GpuFmt::A4R4G4B4, GpuFmt::R3G3B2,   GpuFmt::A8,       GpuFmt::A8R3G3B2, GpuFmt::X4R4G4B4,
};

// Indexed by the interval argument of Create, 0 to 4. SelectFormats turns larger numbers into
// DEFAULT before it looks at the caps.
constexpr uint32_t kPresentIntervals[5] = {
    GpuPresentInterval::IMMEDIATE, GpuPresentInterval::ONE, GpuPresentInterval::TWO, GpuPresentInterval::THREE,
    GpuPresentInterval::FOUR,
};

// Preference order of a table's default format.
constexpr uint32_t kDefaultFormatOrder[6] = {1, 0, 2, 4, 3, 5};

// Bits per pixel by format number, filled once.
uint8_t s_aucFormatBits[118] = {};

void FillFormatBits()
{
    // Entry 21 is nonzero once the table is filled, so it doubles as the done flag. If 21 were
    // dropped from the 32-bit list, every call would fill the table again.
    if (s_aucFormatBits[21])
        return;
    s_aucFormatBits[20] = 24;
    for (uint32_t u : {21, 22, 31, 32, 33, 34, 35, 62, 63, 64, 67, 71, 75, 77, 79, 82, 83, 102, 112, 114})
        s_aucFormatBits[u] = 32;
    for (uint32_t u : {23, 24, 25, 26, 29, 30, 40, 51, 60, 61, 70, 73, 80, 81, 101, 111, 117})
        s_aucFormatBits[u] = 16;
    for (uint32_t u : {27, 28, 41, 50, 52})
        s_aucFormatBits[u] = 8;
    for (uint32_t u : {36, 110, 113, 115})
        s_aucFormatBits[u] = 64;
    s_aucFormatBits[116] = 128;
}

void SetIdentity(GpuMatrix& kMatrix)
{
    kMatrix = GpuMatrix();
    for (uint32_t i = 0; i < 4; i++)
        kMatrix.m[i][i] = 1.0f;
}
}

// Sets only state that needs no device. Everything that depends on one is made in Initialize,
// which can fail and report it.
NiDX9Renderer::NiDX9Renderer()
{
    FillFormatBits();
    m_kCamRight = Point3(1.0f, 0.0f, 0.0f);
    m_kCamUp = Point3(0.0f, 1.0f, 0.0f);
    m_kModelCamRight = m_kCamRight;
    m_kModelCamUp = m_kCamUp;
    SetIdentity(m_kD3DView);
    SetIdentity(m_kInvView);
    SetIdentity(m_kD3DProj);
    SetIdentity(m_kCustomProj);
    SetIdentity(m_kScreenView);
    // Maps the unit square at depth 1 to the whole screen. With row vectors, (x, y, 1) becomes (2x
    // - 1, 2y - 1) with w = 1, so (0, 0) lands on (-1, -1), (0.5, 0.5) on the centre and (1, 1) on
    // (1, 1).
    m_kScreenProj = GpuMatrix();
    m_kScreenProj.m[0][0] = 2.0f;
    m_kScreenProj.m[1][1] = 2.0f;
    m_kScreenProj.m[2][0] = -1.0f;
    m_kScreenProj.m[2][1] = -1.0f;
    m_kScreenProj.m[2][3] = 1.0f;
    m_kScreenProj.m[2][2] = 1.0f;
    m_kScreenProj.m[3][2] = 0.0f;
}

void NiDX9Renderer::SetLastError(const char* pcText)
{
    // The text goes through %s, so percent signs in it print as they are, and an overlong text is
    // cut but still terminated. Success does not clear it, so read it only after Create has
    // returned null.
    snprintf(ms_acLastError, sizeof(ms_acLastError), "%s", pcText);
}

uint32_t NiDX9Renderer::GetFormatBits(uint32_t eFormat)
{
    // Filling on demand lets this work before any renderer exists. Numbers from 118 up and numbers
    // without an entry give 0, so 21 gives 32 and 200 gives 0.
    FillFormatBits();
    return eFormat < sizeof(s_aucFormatBits) ? s_aucFormatBits[eFormat] : 0;
}

void NiDX9Renderer::SetSystemFactory(SystemFactory pfnFactory)
{
    // Set this before the first load. A system object that is already loaded stays in use until
    // UnloadD3D9.
    ms_pfnSystemFactory = pfnFactory;
}

int32_t NiDX9Renderer::LoadD3D9()
{
    // Returns 0 on success and -1 on failure. Later renderers reuse the loaded object without
    // calling the factory again, and with no factory set the load fails.
    if (ms_pkD3D9)
        return 0;
    ms_pkD3D9 = ms_pfnSystemFactory ? ms_pfnSystemFactory() : nullptr;
    return ms_pkD3D9 ? 0 : -1;
}

void NiDX9Renderer::UnloadD3D9()
{
    // The list was built from the system object, so it goes first. Renderers keep description
    // pointers that they got from this list, so unload only when none of them is in use any more.
    delete ms_pkAdapterList;
    ms_pkAdapterList = nullptr;
    if (ms_pkD3D9)
        ms_pkD3D9->Release();
    ms_pkD3D9 = nullptr;
}

const NiDX9AdapterList* NiDX9Renderer::GetAdapterList()
{
    // The list is built on first use and then kept for later renderers. When the system object
    // cannot be loaded the result is null, and the next call tries again.
    if (!ms_pkAdapterList && LoadD3D9() == 0)
    {
        // The library's start-up lists the display formats; a renderer made
        // before it (tools, tests) gets the same defaults.
        if (NiDX9AdapterDesc::GetDisplayFormats().empty())
            NiDX9AdapterDesc::AddDefaultDisplayFormats();
        ms_pkAdapterList = new NiDX9AdapterList;
        ms_pkAdapterList->Build(ms_pkD3D9);
    }
    return ms_pkAdapterList;
}

NiDX9Renderer* NiDX9Renderer::Create(uint32_t uiWidth, uint32_t uiHeight, uint32_t uiUseFlags, void* hDeviceWindow,
                                     void* hFocusWindow, uint32_t uiDeviceDesc, uint32_t uiFrameBufferFormat,
                                     uint32_t uiDepthStencilFormat, uint32_t uiPresentInterval,
                                     uint32_t uiSwapEffect, uint32_t uiFrameBufferMode)
{
    if (LoadD3D9() != 0)
    {
        SetLastError("Creation failed: Could not initialize DirectX9");
        return nullptr;
    }
    // A failed Initialize leaves the parts it has already made in place. The delete releases just
    // those, which is why the destructor checks its pointers before using them.
    NiDX9Renderer* pkRenderer = new NiDX9Renderer;
    if (!pkRenderer->Initialize(uiWidth, uiHeight, uiUseFlags, hDeviceWindow, hFocusWindow, uiDeviceDesc,
                                uiFrameBufferFormat, uiDepthStencilFormat, uiPresentInterval, uiSwapEffect,
                                uiFrameBufferMode))
    {
        delete pkRenderer;
        return nullptr;
    }
    return pkRenderer;
}

bool NiDX9Renderer::DeviceDescription(uint32_t uiDeviceDesc, uint32_t& eDevType, uint32_t& uiBehavior)
{
    // Initialize calls this again for each fallback, so the bits of the previous mode must go
    // first. FPU_PRESERVE and MULTITHREADED are set once before the loop and survive. Going from
    // description 0 to 1 thus drops PUREDEVICE and keeps the rest.
    uiBehavior &= ~(GpuCreate::PUREDEVICE | GpuCreate::SOFTWARE_VERTEXPROCESSING |
                    GpuCreate::HARDWARE_VERTEXPROCESSING | GpuCreate::MIXED_VERTEXPROCESSING);
    // Descriptions 0 to 3 are the hardware device, from pure hardware vertex processing down to
    // software; 4 to 6 are the reference device with software, hardware and mixed processing. The
    // fallback in Initialize counts up through this order, so moving an entry changes what is
    // tried next.
    static constexpr uint32_t kBits[7] = {
        GpuCreate::HARDWARE_VERTEXPROCESSING | GpuCreate::PUREDEVICE, GpuCreate::HARDWARE_VERTEXPROCESSING,
        GpuCreate::MIXED_VERTEXPROCESSING, GpuCreate::SOFTWARE_VERTEXPROCESSING,
        GpuCreate::SOFTWARE_VERTEXPROCESSING, GpuCreate::HARDWARE_VERTEXPROCESSING,
        GpuCreate::MIXED_VERTEXPROCESSING,
    };
    if (uiDeviceDesc > 6)
        return false;
    eDevType = uiDeviceDesc < 4 ? GpuDevType::HAL : GpuDevType::REF;
    uiBehavior |= kBits[uiDeviceDesc];
    return true;
}

const NiDX9DeviceDesc* NiDX9Renderer::CurrentDeviceDesc() const
{
    // The result depends on m_pkAdapterDesc and m_eDevType, so both must be set before the call. A
    // description without caps or without a single usable format counts as no device and gives
    // null.
    if (!m_pkAdapterDesc)
        return nullptr;
    const NiDX9DeviceDesc& kDesc =
        m_eDevType == GpuDevType::REF ? m_pkAdapterDesc->GetREFDesc() : m_pkAdapterDesc->GetHALDesc();
    return kDesc.GetCaps().DeviceType != 0 && kDesc.GetFormatDescCount() ? &kDesc : nullptr;
}

bool NiDX9Renderer::Initialize(uint32_t uiWidth, uint32_t uiHeight, uint32_t uiUseFlags, void* hDeviceWindow,
                               void* hFocusWindow, uint32_t uiDeviceDesc, uint32_t uiFrameBufferFormat,
                               uint32_t uiDepthStencilFormat, uint32_t uiPresentInterval, uint32_t uiSwapEffect,
                               uint32_t uiFrameBufferMode)
{
    const NiDX9AdapterList* pkList = GetAdapterList();
    if (!pkList || !ms_pkD3D9)
    {
        SetLastError("Creation failed: Could not initialize DirectX9");
        return false;
    }
    m_uiAdapter = 0;
    m_hDeviceWnd = hDeviceWindow;
    m_hFocusWnd = hFocusWindow;
    if (!DeviceDescription(uiDeviceDesc, m_eDevType, m_uiBehaviorFlags))
    {
        SetLastError("Creation failed: Invalid 3D device type");
        return false;
    }
    if (uiUseFlags & USE_FPUPRESERVE)
        m_uiBehaviorFlags |= GpuCreate::FPU_PRESERVE;
    if (uiUseFlags & USE_MULTITHREADED)
        m_uiBehaviorFlags |= GpuCreate::MULTITHREADED;
    m_pkAdapterDesc = pkList->GetAdapter(m_uiAdapter);
    if (!m_pkAdapterDesc)
    {
        SetLastError("Creation failed: Invalid Adapter");
        return false;
    }
    if (!CurrentDeviceDesc())
    {
        SetLastError("Creation failed: Invalid 3D device type");
        return false;
    }

    GpuPresentParams kParams;
    // Each pass tries one device description and moves to the next on failure. Starting at 0 it
    // tries 0, 1, 2 and 3 and then gives up; starting at 4 it tries once; starting at 5 it tries 5
    // and 6, after which DeviceDescription rejects 7.
    for (;;)
    {
        m_pkDeviceDesc = CurrentDeviceDesc();
        bool bCreated = false;
        if (!m_pkDeviceDesc)
            SetLastError("Creation failed: Requested device not valid");
        else if (SelectFormats(hDeviceWindow, uiWidth, uiHeight, uiUseFlags, uiFrameBufferMode, uiDepthStencilFormat,
                               1, uiSwapEffect, uiPresentInterval, uiFrameBufferFormat, kParams))
        {
            // CreateDevice can write to kParams, so the count from before the call is kept to
            // notice a change. A further pass starts clean, because SelectFormats resets the whole
            // structure.
            const uint32_t uiBackBuffers = kParams.BackBufferCount;
            GpuResult hr = ms_pkD3D9->CreateDevice(m_uiAdapter, m_eDevType, hFocusWindow, m_uiBehaviorFlags, &kParams,
                                                   &m_pkD3DDevice9);
            // The device may lower the back-buffer count it can give; try once with that.
            if (GpuFailed(hr) && kParams.BackBufferCount != uiBackBuffers)
                hr = ms_pkD3D9->CreateDevice(m_uiAdapter, m_eDevType, hFocusWindow, m_uiBehaviorFlags, &kParams,
                                             &m_pkD3DDevice9);
            bCreated = !GpuFailed(hr);
        }
        if (bCreated)
            break;
        if (uiDeviceDesc == 4)
        {
            SetLastError("Creation failed: Could not create reference device");
            return false;
        }
        // Never falls back from the hardware device to the reference rasterizer.
        if (++uiDeviceDesc == 4)
            return false;
        if (!DeviceDescription(uiDeviceDesc, m_eDevType, m_uiBehaviorFlags))
        {
            SetLastError("Creation failed: Invalid 3D device type");
            return false;
        }
    }
    if (!m_pkD3DDevice9)
    {
        SetLastError("Creation failed: Could not create hardware device");
        return false;
    }
    // The target cache belongs to the class and not to one renderer, so it is reset for the new
    // device here and again after the destructor has released the device.
    NiDX9SurfaceBuffer::ResetTargetCache();
    // Has to run before the parts below: the device state takes the caps and the stencil flag from
    // it, and the group manager takes the skinning flag.
    if (!CheckCaps(kParams))
        return false;
    // Mixed mode sets this flag as well, because it does not carry the HARDWARE bit. Code that
    // wants software processing alone must also test m_bMixedVertexProcessing.
    m_bSWVertexProcessing = !(m_uiBehaviorFlags & GpuCreate::HARDWARE_VERTEXPROCESSING);
    m_bMixedVertexProcessing = (m_uiBehaviorFlags & GpuCreate::MIXED_VERTEXPROCESSING) != 0;
    // Each word but PURE brings its own leading space, so a pure device gives "PURE HWVP" and a
    // plain hardware device " HWVP". GetDriverInfo prints this text after the device type.
    m_acBehavior[0] = 0;
    if (m_uiBehaviorFlags & GpuCreate::PUREDEVICE)
        strcat(m_acBehavior, "PURE");
    if (m_uiBehaviorFlags & GpuCreate::MULTITHREADED)
        strcat(m_acBehavior, " MT");
    if (m_uiBehaviorFlags & GpuCreate::HARDWARE_VERTEXPROCESSING)
        strcat(m_acBehavior, " HWVP");
    if (m_uiBehaviorFlags & GpuCreate::MIXED_VERTEXPROCESSING)
        strcat(m_acBehavior, " MIXVP");
    if (m_uiBehaviorFlags & GpuCreate::SOFTWARE_VERTEXPROCESSING)
        strcat(m_acBehavior, " SWVP");

    // Comes before the format tables, because they are checked against the back-buffer format kept
    // in this target's present parameters.
    m_pkDefaultTarget = NiDX9BackBuffer::Create(m_pkD3DDevice9, kParams, *this);
    if (!m_pkDefaultTarget)
        return false;
    // A second pointer to the same buffer, not a second owner: the destructor deletes it through
    // m_pkDefaultTarget only.
    m_pkCurrentTarget = m_pkDefaultTarget;
    if (!InitFormatsAndDefaults())
        return false;
    m_pkDeviceState = NiDX9DeviceState::Create(m_kD3DCaps9, this, (m_uiRendFlags & CAPS_STENCIL) != 0);
    // Counted helpers are held by plain pointers here, so the reference is taken by hand. The
    // destructor gives each one back with DecRefCount.
    m_pkDeviceState->IncRefCount();
    ShaderSystemAttachRenderer(this);
    m_pkBufferCache = new NiDX9BufferCache(m_pkD3DDevice9);
    m_pkIndexManager = new NiDX9IndexBufferManager(m_pkD3DDevice9);
    m_pkIndexManager->IncRefCount();
    m_pkTextureProvider = new NiDX9TextureProvider(*this);
    m_pkTextureProvider->IncRefCount();
    // Without an automatic depth buffer the format counts as 0, so ms_bDepth16 becomes false
    // whatever AutoDepthStencilFormat says.
    const uint32_t eDepth = kParams.EnableAutoDepthStencil ? kParams.AutoDepthStencilFormat : 0;
    ms_bDepth16 = eDepth == GpuFmt::D16_LOCKABLE || eDepth == GpuFmt::D15S1 || eDepth == GpuFmt::D16;
    m_pkGroupManager = NiD3DBufferGroupManager::Create(m_pkD3DDevice9);
    // CheckCaps sets this flag when at least four vertex blend matrices are available.
    m_pkGroupManager->SetUsePartitions((m_uiRendFlags & CAPS_HW_SKINNING) != 0);
    m_pkObjectGroup =
        static_cast<NiDX9BufferGroup*>(m_pkGroupManager->CreateGroup(NiD3DBufferGroupManager::GROUP_OBJECT, 0));
    m_pkDynamicGroup =
        static_cast<NiDX9BufferGroup*>(m_pkGroupManager->CreateGroup(NiD3DBufferGroupManager::GROUP_DYNAMIC, 0));
    m_pkLightManager = new NiDX9LightManager(m_pkDeviceState, m_pkD3DDevice9);
    m_pkLightManager->IncRefCount();
    // Geometry without a shader of its own draws through the fixed-function passes.
    RefPtr<NiD3DDefaultShader> spDefaultShader = new NiD3DDefaultShader;
    if (!spDefaultShader->Initialize(this))
        return false;
    SetDefaultShader(spDefaultShader);

    // Default camera: looking down x from the origin.
    ViewFrustum kFrustum;
    kFrustum.m_fLeft = -1.0f;
    kFrustum.m_fRight = 1.0f;
    kFrustum.m_fTop = 1.0f;
    kFrustum.m_fBottom = -1.0f;
    kFrustum.m_fNear = 0.1f;
    kFrustum.m_fFar = 1.0f;
    kFrustum.m_bOrtho = false;
    SetCameraData(Point3(0.0f, 0.0f, 0.0f), Point3(1.0f, 0.0f, 0.0f), Point3(0.0f, 1.0f, 0.0f),
                  Point3(0.0f, 0.0f, 1.0f), kFrustum, NiViewport());
    return true;
}

bool NiDX9Renderer::SelectFormats(void* hDeviceWindow, uint32_t uiWidth, uint32_t uiHeight, uint32_t uiUseFlags,
                                  uint32_t uiFrameBufferMode, uint32_t uiDepthStencilFormat,
                                  uint32_t uiBackBufferCount, uint32_t uiSwapEffect, uint32_t uiPresentInterval,
                                  uint32_t uiFrameBufferFormat, GpuPresentParams& kParams)
{
    const NiDX9DeviceDesc* pkDevice = CurrentDeviceDesc();
    if (!pkDevice || !ms_pkD3D9)
        return false;
    const bool bWindowed = !(uiUseFlags & USE_FULLSCREEN);
    const uint32_t uiBits = (uiUseFlags & USE_16BITBUFFERS) ? 16 : 32;
    // Zero asks for a format to be chosen by bit depth and window mode. With a number given,
    // USE_16BITBUFFERS no longer affects the colour format and only steers the depth search below.
    if (uiFrameBufferFormat == 0)
    {
        uiFrameBufferFormat = pkDevice->FindDisplayFormat(int32_t(uiBits), bWindowed);
        if (uiFrameBufferFormat == 0)
        {
            SetLastError("Creation failed: Could not find desired framebuffer format");
            return false;
        }
    }
    // Translates the number into a device format: 2 gives A8R8G8B8, while 12 and above give 0. The
    // checks below work with the translated value.
    const uint32_t eBackBuffer = uiFrameBufferFormat < 12 ? kFrameBufferFormats[uiFrameBufferFormat] : 0u;
    // Unlike the framebuffer number, a nonzero depth format is taken as a device format and goes
    // into the parameters untranslated.
    if (uiDepthStencilFormat == 0)
    {
        uiDepthStencilFormat = pkDevice->FindDepthFormat(uiUseFlags & USE_STENCIL, eBackBuffer, eBackBuffer, uiBits);
        if (uiDepthStencilFormat == 0)
        {
            SetLastError("Creation failed: Could not find desired depth/stencil format");
            return false;
        }
    }

    // Modes 2 to 16 are used directly as the sample type. With the top bit set the low 31 bits are
    // a quality level, so 0x80000003 asks for NONMASKABLE at quality 3. Other modes, 0 and 1 among
    // them, leave multisampling off.
    uint32_t eMultisample = GpuMultisample::NONE;
    uint32_t uiQuality = 0;
    if (uiFrameBufferMode >= 2 && uiFrameBufferMode <= 16)
        eMultisample = uiFrameBufferMode;
    else if (uiFrameBufferMode & 0x80000000u)
    {
        eMultisample = GpuMultisample::NONMASKABLE;
        uiQuality = uiFrameBufferMode & 0x7FFFFFFFu;
    }
    kParams = GpuPresentParams();
    kParams.BackBufferWidth = uiWidth;
    kParams.BackBufferHeight = uiHeight;
    kParams.BackBufferFormat = eBackBuffer;
    kParams.MultiSampleType = eMultisample;
    kParams.MultiSampleQuality = uiQuality;
    kParams.AutoDepthStencilFormat = uiDepthStencilFormat;
    kParams.BackBufferCount = uiBackBufferCount;
    kParams.Windowed = bWindowed;
    kParams.EnableAutoDepthStencil = !(uiUseFlags & USE_NOZBUFFER);
    // Direct3D 9 allows multisampling only with DISCARD, so modes other than 0 and 1 override the
    // requested swap effect. In modes 0 and 1 the number 2 gives FLIP, 3 gives COPY and the rest
    // DISCARD.
    if (uiFrameBufferMode != 0 && uiFrameBufferMode != 1)
        kParams.SwapEffect = GpuSwap::DISCARD;
    else
        kParams.SwapEffect = uiSwapEffect == 2   ? uint32_t(GpuSwap::FLIP)
                             : uiSwapEffect == 3 ? uint32_t(GpuSwap::COPY)
                                                 : uint32_t(GpuSwap::DISCARD);
    kParams.hDeviceWindow = hDeviceWindow;
    kParams.FullScreen_RefreshRateInHz = 0;
    // Direct3D 9 does not let a multisampled back buffer be lockable. Mode 1 fits that rule, as it
    // leaves the sample type at NONE.
    kParams.Flags = uiFrameBufferMode == 1 ? uint32_t(GpuPresentFlag::LOCKABLE_BACKBUFFER) : 0u;
    kParams.PresentationInterval =
        uiPresentInterval < 5 ? kPresentIntervals[uiPresentInterval] : uint32_t(GpuPresentInterval::DEFAULT);

    // An unsupported sample type falls back to none instead of failing the creation. Valid
    // qualities run from 0 to one below the reported count, so with 4 levels a request for 7
    // becomes 3.
    uint32_t uiQualities = 0;
    if (GpuFailed(ms_pkD3D9->CheckDeviceMultiSampleType(m_uiAdapter, m_eDevType, eBackBuffer, bWindowed,
                                                        kParams.MultiSampleType, &uiQualities)))
    {
        kParams.MultiSampleType = GpuMultisample::NONE;
        kParams.MultiSampleQuality = 0;
    }
    else if (kParams.MultiSampleQuality >= uiQualities)
        kParams.MultiSampleQuality = uiQualities ? uiQualities - 1 : 0;

    // Keeps the count between 1 and 3: 0 becomes 1 and 5 becomes 3.
    if (kParams.BackBufferCount == 0)
        kParams.BackBufferCount = 1;
    else if (kParams.BackBufferCount > 3)
        kParams.BackBufferCount = 3;

    if (!bWindowed)
    {
        // Full screen needs a mode that the adapter lists in exactly this size and format, and
        // takes the refresh rate from it. In a window the rate stays at the 0 set above, as
        // Direct3D 9 requires.
        uint32_t uiRefresh = 0;
        if (!m_pkAdapterDesc->FindMode(uiWidth, uiHeight, eBackBuffer, &uiRefresh))
        {
            SetLastError("Creation failed: Could not match desired fullscreen mode");
            return false;
        }
        kParams.FullScreen_RefreshRateInHz = uiRefresh;
    }
    // A window presents at once, whatever interval was asked for. Full screen keeps the interval
    // if the caps list its bit; if TWO is asked for and not listed, ONE is used.
    if (bWindowed)
        kParams.PresentationInterval = GpuPresentInterval::IMMEDIATE;
    else if (!(pkDevice->GetCaps().PresentationIntervals & kParams.PresentationInterval))
        kParams.PresentationInterval = GpuPresentInterval::ONE;
    return true;
}

bool NiDX9Renderer::CheckCaps(const GpuPresentParams& kParams)
{
    // Asks the device itself, because its caps can depend on the vertex-processing mode it was
    // created with.
    if (GpuFailed(m_pkD3DDevice9->GetDeviceCaps(&m_kD3DCaps9)))
    {
        SetLastError("Creation failed: Could not query device caps");
        return false;
    }
    if (m_kD3DCaps9.MaxTextureBlendStages < 2 || m_kD3DCaps9.MaxSimultaneousTextures < 2)
    {
        SetLastError("Creation failed: Device does not support single-pass multi-texture");
        return false;
    }
    m_uiRendFlags = CAPS_BASE;
    // The stencil flag needs both an automatic depth buffer and a format with stencil bits. With
    // USE_NOZBUFFER it stays clear even when such a format was chosen.
    const uint32_t eDepth = kParams.AutoDepthStencilFormat;
    if (kParams.EnableAutoDepthStencil &&
        (eDepth == GpuFmt::D15S1 || eDepth == GpuFmt::D24S8 || eDepth == GpuFmt::D24X4S4))
        m_uiRendFlags |= CAPS_STENCIL;
    if (m_kD3DCaps9.RasterCaps & GpuRasterCaps::WBUFFER)
        m_uiRendFlags |= CAPS_WBUFFER;
    if (m_kD3DCaps9.TextureCaps & GpuTextureCaps::SQUAREONLY)
        m_uiRendFlags |= CAPS_SQUARE_ONLY;
    // Software-only processing is given 4 matrices without looking at the caps, so the skinning
    // flag is set there too. Hardware and mixed modes use the device's figure; a device that
    // reports 2 leaves the flag clear.
    const bool bSoftware = !(m_uiBehaviorFlags & GpuCreate::HARDWARE_VERTEXPROCESSING);
    const bool bMixed = (m_uiBehaviorFlags & GpuCreate::MIXED_VERTEXPROCESSING) != 0;
    m_uiMaxVertexBlendMatrices = bSoftware && !bMixed ? 4 : m_kD3DCaps9.MaxVertexBlendMatrices;
    if (m_uiMaxVertexBlendMatrices >= 4)
        m_uiRendFlags |= CAPS_HW_SKINNING;
    m_uiMaxStreams = m_kD3DCaps9.MaxStreams;
    m_uiMaxPixelShaderVersion = m_kD3DCaps9.PixelShaderVersion;
    m_uiMaxVertexShaderVersion = m_kD3DCaps9.VertexShaderVersion;
    m_bMipmapCubeMaps = (m_kD3DCaps9.TextureCaps & GpuTextureCaps::MIPCUBEMAP) != 0;
    // Direct3D 9 does not combine multisampling with several render targets, so a multisampled
    // back buffer limits the count to 1.
    m_uiMaxNumRenderTargets = kParams.MultiSampleType != GpuMultisample::NONE ? 1 : m_kD3DCaps9.NumSimultaneousRTs;
    m_bIndependentBitDepths = (m_kD3DCaps9.PrimitiveMiscCaps & GpuMiscCaps::MRTINDEPENDENTBITDEPTHS) != 0;

    ms_uiMaxTextureBlendStages = m_kD3DCaps9.MaxTextureBlendStages;
    ms_uiMaxSimultaneousTextures = m_kD3DCaps9.MaxSimultaneousTextures;
    // The low word of the version holds major and minor number: 0xFFFF0200 for 2.0 gives 16
    // samplers, 0xFFFF0104 for 1.4 falls back to the number of blend stages. Without the mask the
    // high word would let 1.4 pass as well.
    ms_uiMaxSamplers =
        (m_uiMaxPixelShaderVersion & 0xFFFF) >= 0x0200 ? 16 : m_kD3DCaps9.MaxTextureBlendStages;
    ms_uiProjectedTextureFlags = (m_kD3DCaps9.TextureCaps & GpuTextureCaps::PROJECTED) ? 259 : 2;
    return true;
}

void NiDX9Renderer::FillFormatTable(uint32_t uiTable, uint32_t uiResourceType)
{
    const uint32_t eBackBuffer = m_pkDefaultTarget->GetPresentParams().BackBufferFormat;
    for (uint32_t i = 0; i < FORMAT_COUNT; i++)
    {
        // Clearing the slot before the check means that a refill also drops formats no longer
        // accepted. Default format pointers may still refer to deleted entries then, so
        // CreateDefaultPixelData has to follow a refill.
        delete m_aapkTextureFormats[uiTable][i];
        m_aapkTextureFormats[uiTable][i] = nullptr;
        m_akTextureTables[uiTable].m_apSlots[i] = nullptr;
        const uint32_t eFormat = NiTextureFormatSlots[i];
        if (eFormat == GpuFmt::UNKNOWN ||
            GpuFailed(ms_pkD3D9->CheckDeviceFormat(m_uiAdapter, m_eDevType, eBackBuffer, 0, uiResourceType, eFormat)))
            continue;
        // The entry is owned by the table and deleted with it, while the slot only points into an
        // array inside the renderer. All of them use the same index i, which GetFallbackFormat
        // relies on to get from an entry to its slot.
        NiDX9PixelFormatEntry* pkEntry = new NiDX9PixelFormatEntry;
        pkEntry->m_kLayout = PixelLayoutFromD3DFormat(eFormat);
        pkEntry->m_uiIndex = i;
        pkEntry->m_eD3DFormat = eFormat;
        m_aapkTextureFormats[uiTable][i] = pkEntry;
        m_aakTextureLayouts[uiTable][i] = NiDX9TextureLayout{pkEntry->m_kLayout.m_eKind, pkEntry->m_kLayout.m_uiExtra,
                                                              eFormat};
        m_akTextureTables[uiTable].m_apSlots[i] = &m_aakTextureLayouts[uiTable][i];
    }
}

bool NiDX9Renderer::DepthStencilMatches(uint32_t uiColorFormat, uint32_t uiDepthFormat) const
{
    if (!ms_pkD3D9 || !m_pkDefaultTarget)
        return false;
    // The format of the back buffer serves as the adapter format in this query, so the answer
    // holds for the current default target.
    const uint32_t eAdapterFormat = m_pkDefaultTarget->GetPresentParams().BackBufferFormat;
    return !GpuFailed(
        ms_pkD3D9->CheckDepthStencilMatch(m_uiAdapter, m_eDevType, eAdapterFormat, uiColorFormat, uiDepthFormat));
}

const NiDX9TextureFormatTable& NiDX9Renderer::GetTextureFormats(uint32_t uiTable) const
{
    // A reference cannot be null, so a table number out of range wraps round here. The pointer
    // lookups further down return null for it.
    return m_akTextureTables[uiTable % TEXTURE_TABLE_COUNT];
}

const NiDX9TextureLayout* NiDX9Renderer::GetFallbackFormat() const
{
    // Null when table 0 got no default, that is when the device accepted none of the candidate
    // formats.
    const NiDX9PixelFormatEntry* pkDefault = m_apkDefaultTextureFormat[0];
    return pkDefault ? m_akTextureTables[0].m_apSlots[pkDefault->m_uiIndex] : nullptr;
}

void NiDX9Renderer::UnbindTexture(GpuBaseTexture* pkTexture)
{
    if (!m_pkDeviceState || !pkTexture)
        return;
    // One texture can be bound to several stages, so the loop goes on after a match. Unbinding
    // through the device state keeps its record in step with the device.
    for (uint32_t i = 0; i < NiD3DDeviceState::STAGE_COUNT; i++)
    {
        if (m_pkDeviceState->GetTexture(i) == pkTexture)
            m_pkDeviceState->SetTexture(i, nullptr);
    }
}

void NiDX9Renderer::CreateDefaultPixelData()
{
    for (uint32_t uiTable = 0; uiTable < TEXTURE_TABLE_COUNT; uiTable++)
    {
        // Cleared first, so that a table without a usable format ends up with null and not with
        // the pointer of an earlier run.
        m_apkDefaultTextureFormat[uiTable] = nullptr;
        m_aspDefaultTextureData[uiTable] = nullptr;
        // The first accepted slot wins: with slot 1 refused and slot 0 accepted, slot 0 becomes
        // the default. Slots after 5 are not considered even if they are the only ones accepted.
        for (uint32_t uiEntry : kDefaultFormatOrder)
        {
            if (m_aapkTextureFormats[uiTable][uiEntry])
            {
                m_apkDefaultTextureFormat[uiTable] = m_aapkTextureFormats[uiTable][uiEntry];
                break;
            }
        }
        if (!m_apkDefaultTextureFormat[uiTable])
            continue;
        // A 4 by 4 block with all bytes 0xFF, which is opaque white in RGB and RGBA layouts. If it
        // cannot be made, null is stored and the format itself remains usable.
        NiPixelData* pkData = NiPixelData::Create(4, 4, m_apkDefaultTextureFormat[uiTable]->m_kLayout);
        if (pkData)
            memset(pkData->GetPixels(), 0xFF, pkData->GetSizeInBytes(0));
        m_aspDefaultTextureData[uiTable] = pkData;
    }
}

bool NiDX9Renderer::InitFormatsAndDefaults()
{
    // Tables 0 and 1 are for plain textures, 2 and 3 for cube textures. Table 1 is the one that
    // NiDX9RenderedTextureData takes its render-target format from.
    FillFormatTable(0, GpuRType::TEXTURE);
    FillFormatTable(1, GpuRType::TEXTURE);
    FillFormatTable(2, GpuRType::CUBETEXTURE);
    FillFormatTable(3, GpuRType::CUBETEXTURE);
    CreateDefaultPixelData();

    const uint32_t eBackBuffer = m_pkDefaultTarget->GetPresentParams().BackBufferFormat;
    const NiDX9DeviceDesc* pkDevice = CurrentDeviceDesc();
    const NiDX9FormatDesc* pkFormats = pkDevice ? pkDevice->FindFormatDesc(eBackBuffer) : nullptr;
    // The depth format is stored under the same slot number as the colour format, so one entry
    // number selects both. A slot without a colour format gets 0.
    for (uint32_t i = 0; i < FORMAT_COUNT; i++)
    {
        const NiDX9PixelFormatEntry* pkEntry = m_aapkTextureFormats[1][i];
        m_aeRenderTargetDepthFormats[i] =
            pkEntry && pkFormats ? pkFormats->BestDepthFormat(pkEntry->m_eD3DFormat, 24, 8) : 0;
        // There is no break, so the last RGB or RGBA slot wins: if slots 0, 1 and 4 qualify, the
        // entry becomes 4. If none does, the member keeps its earlier value.
        if (pkEntry && (pkEntry->m_kLayout.m_eKind == NiPixelLayout::LAYOUT_RGB ||
                        pkEntry->m_kLayout.m_eKind == NiPixelLayout::LAYOUT_RGBA))
            m_iDefaultRenderTargetEntry = int32_t(i);
    }

    // Black and white texels for the default shader's clipping stage.
    m_spClipperTexture = nullptr;
    if (const NiDX9PixelFormatEntry* pkFormat = m_apkDefaultTextureFormat[0])
    {
        NiPixelData* pkPixels = NiPixelData::Create(2, 1, pkFormat->m_kLayout);
        if (pkPixels)
        {
            const uint32_t uiBytes = pkPixels->GetBytesPerPixel();
            // The second texel starts one pixel after the first. At 4 bytes per pixel, bytes 0 to
            // 3 become zero and bytes 4 to 7 become 0xFF.
            memset(pkPixels->GetPixels(), 0, uiBytes);
            memset(pkPixels->GetPixels() + uiBytes, 0xFF, uiBytes);
            TexturePrefs kPrefs;
            kPrefs.m_ePixelPref = TexturePrefs::PIXPREF_DEFAULT;
            // A smaller mipmap level would blend the two texels into one, and the stage needs them
            // distinct.
            kPrefs.m_eMipmapPref = TexturePrefs::MIPPREF_NO;
            kPrefs.m_eAlphaPref = TexturePrefs::ALPHAPREF_NONE;
            kPrefs.m_iPrefWord3 = 0;
            kPrefs.m_iPrefWord4 = -1;
            m_spClipperTexture = NiSourceTexture::Create(kPrefs, pkPixels);
        }
    }
    // Reached in every case: formats or textures that could not be had are left null and do not
    // fail the start-up.
    return true;
}

void NiDX9Renderer::ReleaseFormatTables()
{
    for (auto& apkTable : m_aapkTextureFormats)
    {
        for (NiDX9PixelFormatEntry*& pkEntry : apkTable)
        {
            delete pkEntry;
            pkEntry = nullptr;
        }
    }
    // The slots and default pointers refer to the entries and layouts given up here, so they are
    // cleared along with them. Otherwise the lookups would hand out deleted entries.
    for (NiDX9TextureFormatTable& kTable : m_akTextureTables)
        kTable = NiDX9TextureFormatTable();
    for (uint32_t i = 0; i < TEXTURE_TABLE_COUNT; i++)
    {
        m_apkDefaultTextureFormat[i] = nullptr;
        m_aspDefaultTextureData[i] = nullptr;
    }
}

const NiDX9PixelFormatEntry* NiDX9Renderer::GetTextureFormat(uint32_t uiTable, uint32_t uiEntry) const
{
    // Null can mean a number out of range or a format that the device refused, and the caller
    // cannot tell which.
    return uiTable < TEXTURE_TABLE_COUNT && uiEntry < FORMAT_COUNT ? m_aapkTextureFormats[uiTable][uiEntry] : nullptr;
}

const NiDX9PixelFormatEntry* NiDX9Renderer::GetDefaultTextureFormat(uint32_t uiTable) const
{
    return uiTable < TEXTURE_TABLE_COUNT ? m_apkDefaultTextureFormat[uiTable] : nullptr;
}

NiPixelData* NiDX9Renderer::GetDefaultTextureData(uint32_t uiTable) const
{
    return uiTable < TEXTURE_TABLE_COUNT ? static_cast<NiPixelData*>(m_aspDefaultTextureData[uiTable]) : nullptr;
}

uint32_t NiDX9Renderer::GetRenderTargetDepthFormat(uint32_t uiEntry) const
{
    // 0 stands for no depth format, and NiDX9RenderedTextureData::Wrap reads it the same way and
    // then makes no depth surface of its own.
    return uiEntry < FORMAT_COUNT ? m_aeRenderTargetDepthFormats[uiEntry] : 0;
}

const char* NiDX9Renderer::GetDriverInfo() const
{
    // The text is kept in the renderer and rewritten by each call, so copy it to keep it. When the
    // adapter cannot be queried the result is an empty string, not null.
    m_acDriverDesc[0] = 0;
    GpuAdapterIdentifier kIdentifier;
    if (!ms_pkD3D9 || GpuFailed(ms_pkD3D9->GetAdapterIdentifier(m_uiAdapter, 0, &kIdentifier)))
        return m_acDriverDesc;
    const char* pcType = m_eDevType == GpuDevType::HAL   ? "HAL"
                         : m_eDevType == GpuDevType::REF ? "REF"
                         : m_eDevType == GpuDevType::SW  ? "SW"
                                                         : "???";
    kIdentifier.Description[sizeof(kIdentifier.Description) - 1] = 0;
    // The precisions bound the result: 470 for the description, 3 for the type, 31 for the
    // behaviour text and 4 for the punctuation make at most 508 characters. A pure hardware device
    // ends in "(HAL-PURE HWVP)".
    snprintf(m_acDriverDesc, sizeof(m_acDriverDesc), "%.470s (%.3s-%.31s)", kIdentifier.Description, pcType, m_acBehavior);
    return m_acDriverDesc;
}

NiDX9Renderer::~NiDX9Renderer()
{
    ReleaseDrawState();
    if (m_pkD3DDevice9)
    {
        if (m_pkDeviceState)
        {
            // The device holds references to whatever is bound. Unbinding textures, streams and
            // indices first lets the releases further down really free them.
            for (uint32_t i = 0; i < ms_uiMaxTextureBlendStages && i < NiD3DDeviceState::STAGE_COUNT; i++)
                m_pkDeviceState->SetTexture(i, nullptr);
        }
        for (uint32_t i = 0; i < m_uiMaxStreams; i++)
            m_pkD3DDevice9->SetStreamSource(i, nullptr, 0, 0);
        m_pkD3DDevice9->SetIndices(nullptr);
    }
    ReleaseFormatTables();
    PurgeAllD3DShaders();
    ShaderSystemDetachRenderer();
    // Renderer data of every texture and blit source goes while the device lives.
    {
        // Textures can outlive the renderer, but their renderer data cannot: the data of a
        // rendered texture calls into the renderer and its device state when it is destroyed. This
        // pass therefore comes before those go.
        CritSectionLock kLock(NiTexture::GetListLock());
        for (NiTexture* pkTexture = NiTexture::GetListHead(); pkTexture; pkTexture = pkTexture->GetListNext())
            pkTexture->SetRendererData(nullptr);
    }
    // Freed only after the texture pass, because destroying rendered texture data calls
    // RemoveRenderedTexture on this renderer.
    if (m_pkRenderedTextures)
        QFreeObject(m_pkRenderedTextures);
    m_pkRenderedTextures = nullptr;
    m_uiRenderedTextureCount = 0;
    {
        CritSectionLock kLock(NiBltSource::GetListLock());
        for (NiBltSource* pkSource = NiBltSource::GetListHead(); pkSource; pkSource = pkSource->GetListNext())
            pkSource->SetRendererData(nullptr);
    }
    // Only an alias or a borrowed target, so it is cleared and not deleted.
    m_pkCurrentTarget = nullptr;
    delete m_pkDefaultTarget;
    m_pkDefaultTarget = nullptr;
    delete m_pkBufferCache;
    m_pkBufferCache = nullptr;
    // The null checks here and below cover a renderer whose Initialize stopped before the part was
    // made.
    if (m_pkIndexManager)
        m_pkIndexManager->DecRefCount();
    m_pkIndexManager = nullptr;
    // The manager deletes its groups, the object and dynamic ones among them.
    m_pkObjectGroup = nullptr;
    m_pkDynamicGroup = nullptr;
    delete m_pkGroupManager;
    m_pkGroupManager = nullptr;
    if (m_pkDeviceState)
        m_pkDeviceState->DecRefCount();
    m_pkDeviceState = nullptr;
    if (m_pkTextureProvider)
        m_pkTextureProvider->DecRefCount();
    m_pkTextureProvider = nullptr;
    if (m_pkLightManager)
        m_pkLightManager->DecRefCount();
    m_pkLightManager = nullptr;
    m_spClipperTexture = nullptr;
    // The renderer's own reference goes after the parts above, which were created with this
    // device.
    if (m_pkD3DDevice9)
        m_pkD3DDevice9->Release();
    m_pkD3DDevice9 = nullptr;
    NiDX9SurfaceBuffer::ResetTargetCache();
    if (m_pkResetNotify)
        QFreeObject(m_pkResetNotify);
    if (m_pkLostNotify)
        QFreeObject(m_pkLostNotify);
}

NI_IMPLEMENT_CLASS(NiDX9Renderer, NiRenderer)
