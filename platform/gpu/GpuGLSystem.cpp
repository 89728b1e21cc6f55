/*
 * Presents the machine's OpenGL 3.3 to the engine as a single adapter and creates devices on it.
 * Create probes the driver once through a hidden window and stores the identifier, the
 * capabilities, S3TC support and the sample counts of each format. The capability, format and
 * multisample queries then answer from these stored results and the format table, while display
 * modes are asked of SDL each time. CreateDevice checks the caller's parameters against the same
 * data before it hands them to GpuGLDevice. SDL's video subsystem and GL library stay loaded until
 * the destructor.
 */
#include "platform/gpu/GpuGLSystem.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstring>

#include "platform/gpu/GpuGLDevice.h"
#include "platform/gpu/GpuGLFormats.h"
#include "platform/gpu/GpuGLFunctions.h"

namespace
{
// Every display mode is offered in both back-buffer depths; the GL back
// buffer is a texture of either format.
constexpr uint32_t kModeFormats[2] = {GpuFmt::X8R8G8B8, GpuFmt::R5G6B5};

// Adapter and display formats are limited to these two; back buffers may have more, see
// IsBackBufferFormat.
bool IsModeFormat(uint32_t uiFormat)
{
    return uiFormat == kModeFormats[0] || uiFormat == kModeFormats[1];
}

// Wider than the mode formats: it adds formats with alpha and the 5-5-5 layouts, which a back
// buffer may have although no display mode is listed in them.
bool IsBackBufferFormat(uint32_t uiFormat)
{
    return uiFormat == GpuFmt::A8R8G8B8 || uiFormat == GpuFmt::X8R8G8B8 || uiFormat == GpuFmt::R5G6B5 ||
           uiFormat == GpuFmt::X1R5G5B5 || uiFormat == GpuFmt::A1R5G5B5;
}

// Shader model 3 with the rasteriser features GL 3.3 core always has.
void FillCaps(GpuCaps& kCaps, int32_t iMaxTextureSize)
{
    kCaps.DeviceType = GpuDevType::HAL;
    kCaps.AdapterOrdinal = 0;
    kCaps.PresentationIntervals = GpuPresentInterval::IMMEDIATE | GpuPresentInterval::ONE;
    kCaps.DevCaps = GpuDevCaps::HWTRANSFORMANDLIGHT | GpuDevCaps::PUREDEVICE | GpuDevCaps::HWRASTERIZATION;
    kCaps.PrimitiveMiscCaps = GpuMiscCaps::MASKZ | GpuMiscCaps::CULLNONE | GpuMiscCaps::CULLCW |
                              GpuMiscCaps::CULLCCW | GpuMiscCaps::COLORWRITEENABLE | GpuMiscCaps::BLENDOP |
                              GpuMiscCaps::SEPARATEALPHABLEND | GpuMiscCaps::MRTINDEPENDENTBITDEPTHS;
    kCaps.RasterCaps = GpuRasterCaps::DITHER | GpuRasterCaps::ZTEST | GpuRasterCaps::FOGVERTEX |
                       GpuRasterCaps::FOGTABLE | GpuRasterCaps::MIPMAPLODBIAS | GpuRasterCaps::FOGRANGE |
                       GpuRasterCaps::ANISOTROPY | GpuRasterCaps::WFOG | GpuRasterCaps::ZFOG |
                       GpuRasterCaps::COLORPERSPECTIVE | GpuRasterCaps::SCISSORTEST |
                       GpuRasterCaps::SLOPESCALEDEPTHBIAS | GpuRasterCaps::DEPTHBIAS |
                       GpuRasterCaps::MULTISAMPLE_TOGGLE;
    kCaps.ZCmpCaps = 0xFF;
    kCaps.AlphaCmpCaps = 0xFF;
    kCaps.SrcBlendCaps = 0x3FFF;
    kCaps.DestBlendCaps = 0x3FFF;
    kCaps.ShadeCaps = 0x84208;
    kCaps.TextureCaps = GpuTextureCaps::PERSPECTIVE | GpuTextureCaps::ALPHA | GpuTextureCaps::PROJECTED |
                        GpuTextureCaps::CUBEMAP | GpuTextureCaps::VOLUMEMAP | GpuTextureCaps::MIPMAP |
                        GpuTextureCaps::MIPVOLUMEMAP | GpuTextureCaps::MIPCUBEMAP;
    kCaps.TextureFilterCaps = 0x03030700;
    kCaps.CubeTextureFilterCaps = 0x03030700;
    kCaps.TextureAddressCaps = GpuAddressCaps::WRAP | GpuAddressCaps::MIRROR | GpuAddressCaps::CLAMP |
                               GpuAddressCaps::BORDER | GpuAddressCaps::INDEPENDENTUV |
                               GpuAddressCaps::MIRRORONCE;
    kCaps.MaxTextureWidth = uint32_t(iMaxTextureSize);
    kCaps.MaxTextureHeight = uint32_t(iMaxTextureSize);
    // Equal to the largest side, so the ratio limits nothing: even a texture of the greatest width
    // and height 1 is within it.
    kCaps.MaxTextureAspectRatio = uint32_t(iMaxTextureSize);
    kCaps.MaxAnisotropy = 16;
    kCaps.StencilCaps = 0x1FF;
    kCaps.FVFCaps = 8;
    kCaps.TextureOpCaps = 0x03FFFFFF;
    kCaps.MaxTextureBlendStages = 8;
    kCaps.MaxSimultaneousTextures = 8;
    kCaps.VertexProcessingCaps = 0x13B;
    kCaps.MaxActiveLights = 8;
    // Matches the six planes of q_ClipPlanes and gl_ClipDistance that GpuGLClipDeclarations puts
    // into vertex programs.
    kCaps.MaxUserClipPlanes = 6;
    kCaps.MaxVertexBlendMatrices = 4;
    kCaps.MaxVertexBlendMatrixIndex = 0;
    kCaps.MaxPointSize = 256.0f;
    kCaps.MaxPrimitiveCount = 0xFFFFFF;
    kCaps.MaxVertexIndex = 0xFFFFFF;
    kCaps.MaxStreams = 16;
    kCaps.MaxStreamStride = 255;
    kCaps.VertexShaderVersion = GpuVertexShaderVersion(3, 0);
    // Both stages report the register limit of the shader blobs, not the number of uniforms the
    // driver offers.
    kCaps.MaxVertexShaderConst = GpuShaderBlob::MAX_FLOAT_REGISTERS;
    kCaps.MaxPixelShaderConst = GpuShaderBlob::MAX_FLOAT_REGISTERS;
    kCaps.PixelShaderVersion = GpuPixelShaderVersion(3, 0);
    kCaps.NumSimultaneousRTs = 4;
    kCaps.DeclTypes = 0x3FF;
    kCaps.VS20Caps = GpuShaderCaps2{GpuPS20Caps::PREDICATION, 24, 32, 4, 0};
    kCaps.PS20Caps = GpuShaderCaps2{GpuPS20Caps::ARBITRARYSWIZZLE | GpuPS20Caps::GRADIENTINSTRUCTIONS |
                                        GpuPS20Caps::PREDICATION | GpuPS20Caps::NODEPENDENTREADLIMIT,
                                    24, 32, 4, 512};
    kCaps.MaxVertexShader30InstructionSlots = 32768;
    kCaps.MaxPixelShader30InstructionSlots = 32768;
}
}

// Returns null when the probe fails, whether for want of video, a window, a 3.3 context or the GL
// entry points. The probe may stop halfway; the flags it sets tell the destructor what has to be
// undone.
GpuGLSystem* GpuGLSystem::Create()
{
    GpuGLSystem* pSystem = new GpuGLSystem;
    if (!pSystem->Probe())
    {
        pSystem->Release();
        return nullptr;
    }
    return pSystem;
}

GpuSystem* GpuCreateGLSystem()
{
    return GpuGLSystem::Create();
}

// A hidden window with a 3.3 core context tells the renderer's name and the
// extensions; it is closed again at once.
bool GpuGLSystem::Probe()
{
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return false;
    // Set only after the subsystem has started, so the destructor balances exactly the calls that
    // succeeded.
    m_bVideo = true;
    // A failure here does not end the probe; it only means there is no load to undo later. SDL
    // counts these loads, so the library stays in memory after the probe window is gone.
    m_bLibrary = SDL_GL_LoadLibrary(nullptr) == 0;
    // SDL reads these attributes when the window and its context are created, so they must be set
    // before both.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_Window* pWindow = SDL_CreateWindow("probe", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!pWindow)
        return false;
    SDL_GLContext pContext = SDL_GL_CreateContext(pWindow);
    GpuGLFunctions gl;
    // Creating the context also makes it current, which the loading of entry points depends on.
    // Without a context, Load is not tried.
    const bool bOk = pContext && gl.Load();
    if (bOk)
    {
        const char* pcRenderer = reinterpret_cast<const char*>(gl.GetString(GL_RENDERER));
        const char* pcVendor = reinterpret_cast<const char*>(gl.GetString(GL_VENDOR));
        const char* pcVersion = reinterpret_cast<const char*>(gl.GetString(GL_VERSION));
        // GL owns these strings and they may go with the context, so they are copied now. snprintf
        // cuts long names to the field and ends them with a zero; a null string is stored as
        // empty.
        snprintf(m_kIdentifier.Description, sizeof(m_kIdentifier.Description), "%s", pcRenderer ? pcRenderer : "");
        snprintf(m_kIdentifier.Driver, sizeof(m_kIdentifier.Driver), "%s %s", pcVendor ? pcVendor : "",
                 pcVersion ? pcVersion : "");
        snprintf(m_kIdentifier.DeviceName, sizeof(m_kIdentifier.DeviceName), "%s", SDL_GetCurrentVideoDriver());
        m_bS3TC = gl.HasExtension("GL_EXT_texture_compression_s3tc");
        GLint iMaxSize = 0;
        gl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &iMaxSize);
        FillCaps(m_kCaps, iMaxSize);
        uint32_t uiFormats = 0;
        const GpuGLFormat* pFormats = GpuGLFormatTable(uiFormats);
        // Needs the probe's context, so the counts of the whole table are taken now. Formats
        // without any are not stored, and GetSampleCounts answers 0 for them.
        for (uint32_t i = 0; i < uiFormats; i++)
            if (const uint32_t uiCounts = GpuGLSampleCounts(gl, pFormats[i]))
                m_kSampleCounts.emplace_back(pFormats[i].uiFormat, uiCounts);
    }
    // A context can exist even when loading the entry points failed, so it is deleted regardless
    // of bOk, and before the window it was made for.
    if (pContext)
        SDL_GL_DeleteContext(pContext);
    SDL_DestroyWindow(pWindow);
    return bOk;
}

// Zero covers both a format without multisampling and one the table does not know; callers treat
// the two alike.
uint32_t GpuGLSystem::GetSampleCounts(uint32_t uiFormat) const
{
    for (const auto& kEntry : m_kSampleCounts)
        if (kEntry.first == uiFormat)
            return kEntry.second;
    return 0;
}

// Undone in reverse order: the GL library belongs to SDL's video driver and must be released
// before the subsystem quits.
GpuGLSystem::~GpuGLSystem()
{
    if (m_bLibrary)
        SDL_GL_UnloadLibrary();
    if (m_bVideo)
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

GpuResult GpuGLSystem::GetAdapterIdentifier(uint32_t uiAdapter, uint32_t, GpuAdapterIdentifier* pIdentifier)
{
    if (uiAdapter != 0 || !pIdentifier)
        return GpuErr::INVALIDCALL;
    *pIdentifier = m_kIdentifier;
    return GpuErr::OK;
}

// The only adapter is SDL's display 0. Both mode formats report the full SDL list, so with 20
// modes each of them counts 20. An SDL error, which is negative, becomes 0.
uint32_t GpuGLSystem::GetAdapterModeCount(uint32_t uiAdapter, uint32_t uiFormat)
{
    if (uiAdapter != 0 || !IsModeFormat(uiFormat))
        return 0;
    const int iCount = SDL_GetNumDisplayModes(0);
    return iCount > 0 ? uint32_t(iCount) : 0;
}

GpuResult GpuGLSystem::EnumAdapterModes(uint32_t uiAdapter, uint32_t uiFormat, uint32_t uiMode, GpuDisplayMode* pMode)
{
    SDL_DisplayMode kMode;
    // The order of the tests matters: a wrong adapter or format gives a count of 0, which no
    // uiMode is below, so SDL is asked only for an index in range.
    if (!pMode || uiMode >= GetAdapterModeCount(uiAdapter, uiFormat) || SDL_GetDisplayMode(0, int(uiMode), &kMode))
        return GpuErr::INVALIDCALL;
    pMode->Width = uint32_t(kMode.w);
    pMode->Height = uint32_t(kMode.h);
    pMode->RefreshRate = uint32_t(kMode.refresh_rate);
    // The format asked for is reported, not the one SDL gives for the mode, since the same list
    // serves both formats.
    pMode->Format = uiFormat;
    return GpuErr::OK;
}

GpuResult GpuGLSystem::GetAdapterDisplayMode(uint32_t uiAdapter, GpuDisplayMode* pMode)
{
    SDL_DisplayMode kMode;
    if (uiAdapter != 0 || !pMode || SDL_GetDesktopDisplayMode(0, &kMode))
        return GpuErr::INVALIDCALL;
    pMode->Width = uint32_t(kMode.w);
    pMode->Height = uint32_t(kMode.h);
    pMode->RefreshRate = uint32_t(kMode.refresh_rate);
    // Only a 16-bit desktop maps to R5G6B5; all other depths, 24 and 32 bits among them, are
    // reported as X8R8G8B8. The answer is therefore always a format that IsModeFormat accepts.
    pMode->Format = SDL_BITSPERPIXEL(kMode.format) == 16 ? GpuFmt::R5G6B5 : GpuFmt::X8R8G8B8;
    return GpuErr::OK;
}

// A wrong adapter or device type is an invalid call, while an unsupported pair of formats is
// merely not available. The last parameter is ignored: windowed and full-screen use get the same
// answer.
GpuResult GpuGLSystem::CheckDeviceType(uint32_t uiAdapter, uint32_t uiDevType, uint32_t uiAdapterFormat,
                                       uint32_t uiBackBufferFormat, bool)
{
    if (!IsDevice(uiAdapter, uiDevType))
        return GpuErr::INVALIDCALL;
    return IsModeFormat(uiAdapterFormat) && IsBackBufferFormat(uiBackBufferFormat) ? GpuErr::OK
                                                                                   : GpuErr::NOTAVAILABLE;
}

GpuResult GpuGLSystem::CheckDeviceFormat(uint32_t uiAdapter, uint32_t uiDevType, uint32_t uiAdapterFormat,
                                         uint32_t uiUsage, uint32_t uiResourceType, uint32_t uiCheckFormat)
{
    if (!IsDevice(uiAdapter, uiDevType))
        return GpuErr::INVALIDCALL;
    // Also accepts back-buffer formats as the adapter format, which CheckDeviceType does not.
    if (!IsModeFormat(uiAdapterFormat) && !IsBackBufferFormat(uiAdapterFormat))
        return GpuErr::NOTAVAILABLE;
    // S3TC is an extension in GL, so the flag found by the probe is passed along for the format
    // check to use.
    return GpuGLFormatUsable(uiCheckFormat, uiUsage, uiResourceType, m_bS3TC) ? GpuErr::OK : GpuErr::NOTAVAILABLE;
}

GpuResult GpuGLSystem::CheckDeviceMultiSampleType(uint32_t uiAdapter, uint32_t uiDevType, uint32_t uiSurfaceFormat,
                                                  bool, uint32_t uiMultisample, uint32_t* puiQualityLevels)
{
    if (!IsDevice(uiAdapter, uiDevType))
        return GpuErr::INVALIDCALL;
    // Cleared first, so that a caller who gets NOTAVAILABLE reads 0 levels and not an old value.
    // The pointer may be null.
    if (puiQualityLevels)
        *puiQualityLevels = 0;
    // Multisampled back buffers and targets are renderbuffers: what the
    // format's renderbuffers can have is what the device offers.
    const GpuGLFormat* pFormat = GpuGLFindFormat(uiSurfaceFormat);
    const uint32_t uiLevels = pFormat ? GpuGLQualityLevels(GetSampleCounts(uiSurfaceFormat), uiMultisample) : 0;
    if (uiLevels == 0)
        return GpuErr::NOTAVAILABLE;
    if (puiQualityLevels)
        *puiQualityLevels = uiLevels;
    return GpuErr::OK;
}

// Any colour format that can be a render target goes with any depth format, be it a depth surface
// or a depth texture. The adapter format is ignored, and a format missing from the table counts as
// no match.
GpuResult GpuGLSystem::CheckDepthStencilMatch(uint32_t uiAdapter, uint32_t uiDevType, uint32_t,
                                              uint32_t uiRenderTargetFormat, uint32_t uiDepthStencilFormat)
{
    if (!IsDevice(uiAdapter, uiDevType))
        return GpuErr::INVALIDCALL;
    const GpuGLFormat* pColor = GpuGLFindFormat(uiRenderTargetFormat);
    const GpuGLFormat* pDepth = GpuGLFindFormat(uiDepthStencilFormat);
    const bool bOk = pColor && (pColor->uiFlags & GpuGLFormat::RENDERTARGET) && pDepth &&
                     (pDepth->uiFlags & (GpuGLFormat::DEPTHSTENCIL | GpuGLFormat::DEPTHTEXTURE));
    return bOk ? GpuErr::OK : GpuErr::NOTAVAILABLE;
}

// Hands out a copy of what the probe found, so no context is needed. A wrong device gives
// NOTAVAILABLE here, not INVALIDCALL as in the Check methods.
GpuResult GpuGLSystem::GetDeviceCaps(uint32_t uiAdapter, uint32_t uiDevType, GpuCaps* pCaps)
{
    if (!pCaps)
        return GpuErr::INVALIDCALL;
    if (!IsDevice(uiAdapter, uiDevType))
        return GpuErr::NOTAVAILABLE;
    *pCaps = m_kCaps;
    return GpuErr::OK;
}

// pParams is both input and output: the back buffer count may be corrected in place, and on
// success the whole struct is replaced by the parameters the device reports. From the second check
// on, *ppDevice is null whenever the call fails.
GpuResult GpuGLSystem::CreateDevice(uint32_t uiAdapter, uint32_t uiDevType, void* hFocusWindow,
                                    uint32_t uiBehaviorFlags, GpuPresentParams* pParams, GpuDevice** ppDevice)
{
    if (!ppDevice || !pParams)
        return GpuErr::INVALIDCALL;
    *ppDevice = nullptr;
    if (!IsDevice(uiAdapter, uiDevType))
        return GpuErr::NOTAVAILABLE;
    // A depth format is looked at only when the device is to make its own depth buffer; otherwise
    // the field may hold anything.
    if (!IsBackBufferFormat(pParams->BackBufferFormat) ||
        (pParams->EnableAutoDepthStencil && !GpuGLFindFormat(pParams->AutoDepthStencilFormat)))
        return GpuErr::INVALIDCALL;
    // A pure device is accepted only together with hardware vertex processing.
    if (uiBehaviorFlags & GpuCreate::PUREDEVICE && !(uiBehaviorFlags & GpuCreate::HARDWARE_VERTEXPROCESSING))
        return GpuErr::INVALIDCALL;
    // A multisampled back buffer is never lockable, and its depth must take the same samples.
    uint32_t uiCounts = GetSampleCounts(pParams->BackBufferFormat);
    // Keeps only the counts that both formats have: if colour offers 2, 4 and 8 samples and depth
    // 2 and 4, a request for 8 is refused. Without an automatic depth buffer the colour format
    // alone decides.
    if (pParams->EnableAutoDepthStencil)
        uiCounts &= GetSampleCounts(pParams->AutoDepthStencilFormat);
    // A negative result from GpuGLSamplesFor means that no sample count fits the requested type
    // and quality. Without multisampling none of this is tested, and the back buffer may be
    // lockable.
    if (pParams->MultiSampleType != GpuMultisample::NONE &&
        ((pParams->Flags & GpuPresentFlag::LOCKABLE_BACKBUFFER) ||
         GpuGLSamplesFor(uiCounts, pParams->MultiSampleType, pParams->MultiSampleQuality) < 0))
        return GpuErr::INVALIDCALL;
    // Zero is taken as one back buffer, and the caller sees the corrected value.
    if (pParams->BackBufferCount == 0)
        pParams->BackBufferCount = 1;
    if (pParams->BackBufferCount > 3)
    {
        // The call still fails, but the limit is written back: a caller who asked for 5 finds 3
        // and can try again with it.
        pParams->BackBufferCount = 3;
        return GpuErr::INVALIDCALL;
    }
    // The window in the parameters has priority; the focus window serves only when that one is
    // null.
    void* hWindow = pParams->hDeviceWindow ? pParams->hDeviceWindow : hFocusWindow;
    // The resolver turns the caller's handle into the window the device is given. Without a
    // resolver or a handle, Create receives null.
    void* pWindow = m_pfnResolver && hWindow ? m_pfnResolver(hWindow) : nullptr;
    GpuGLDevice* pDevice = GpuGLDevice::Create(pWindow, m_kCaps, m_bS3TC, *pParams, uiBehaviorFlags);
    if (!pDevice)
        return GpuErr::NOTAVAILABLE;
    *pParams = pDevice->GetPresentParams();
    *ppDevice = pDevice;
    return GpuErr::OK;
}
