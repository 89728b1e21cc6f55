#pragma once
// The scene engine's renderer on the device layer: creation with its
// fallback chain, formats and caps, frames, clears, cameras, render targets,
// screenshots, blits, rendered textures, device loss, reset and mode change.
// One renderer exists at a time; the device layer's system it creates
// devices from is process-wide.
#include <cstdint>

#include "engine/renderer/NiDX9DeviceStateHost.h"
#include "engine/renderer/NiDX9PixelFormat.h"
#include "engine/renderer/NiDX9SourceTextureData.h"
#include "engine/renderer/NiDX9SurfaceBuffer.h"
#include "engine/scene/NiContainers.h"
#include "engine/scene/NiPixelLayout.h"
#include "engine/scene/NiPoint3.h"
#include "engine/scene/NiRenderer.h"
#include "platform/gpu/GpuRecords.h"

class GpuSurface;
class GpuSystem;
class NiD3DBufferGroupManager;
class NiDX9AdapterDesc;
class NiDX9AdapterList;
class NiDX9BufferCache;
class NiDX9BufferGroup;
class NiDX9DeviceDesc;
class NiDX9DeviceState;
class NiDX9IndexBufferManager;
class NiDX9LightManager;
class NiDX9RenderedTextureData;
class NiDX9RenderedCubeMapData;
class NiSourceTexture;
class NiD3DShaderInterface;
class NiDX9GeometryBufferData;
class NiShader;
class Transform;
struct NiDX9DrawState;

// A texture format the device accepts: the engine layout, the index in the
// 14-entry table and the device format.
struct NiDX9PixelFormatEntry
{
    NiPixelLayout m_kLayout;
    uint32_t m_uiIndex = 0;
    uint32_t m_eD3DFormat = 0;
};

class NiDX9Renderer : public NiRenderer, public NiDX9DeviceStateHost, public NiDX9TextureHost,
                      public NiDX9RenderTargetHost
{
    NI_DECLARE_CLASS()
public:
    enum : uint32_t
    {
        FORMAT_COUNT = 14,
        TEXTURE_TABLE_COUNT = 4,   // 2D, 2D, cube, cube
        MAX_TARGETS = 4,
        DRIVER_INFO_SIZE = 512,
        LAST_ERROR_SIZE = 256,
    };
    // The colour a frame is cleared with until someone sets another:
    // opaque mid-grey.
    static constexpr uint32_t DEFAULT_BACKGROUND = 0xFF808080;
    // Use flags of Create.
    enum : uint32_t
    {
        USE_NOZBUFFER = 0x01,
        USE_FULLSCREEN = 0x04,
        USE_STENCIL = 0x08,
        USE_16BITBUFFERS = 0x10,
        USE_MULTITHREADED = 0x20,
        USE_FPUPRESERVE = 0x40,
    };
    // Renderer caps flags (GetFlags).
    enum : uint32_t
    {
        CAPS_BASE = 0x6D,
        CAPS_SQUARE_ONLY = 0x02,
        CAPS_STENCIL = 0x80,
        CAPS_WBUFFER = 0x100,
        CAPS_HW_SKINNING = 0x200,
    };
    // ChangeMode results.
    enum : uint32_t
    {
        CHANGE_FAILED = 0,
        CHANGE_RESTORED = 1,
        CHANGE_OK = 2,
    };

    using ResetNotifyFn = bool (*)(bool bBeforeReset, void* pvData);
    using LostNotifyFn = bool (*)(void* pvData);
    // Makes the process-wide device-layer system: the backend the program
    // chose (the OpenGL one, GpuCreateGLSystem, or a test's). Null means the
    // layer is not available.
    using SystemFactory = GpuSystem* (*)();

    static NiDX9Renderer* Create(uint32_t uiWidth, uint32_t uiHeight, uint32_t uiUseFlags, void* hDeviceWindow,
                                 void* hFocusWindow, uint32_t uiDeviceDesc, uint32_t uiFrameBufferFormat,
                                 uint32_t uiDepthStencilFormat, uint32_t uiPresentInterval, uint32_t uiSwapEffect,
                                 uint32_t uiFrameBufferMode);
    ~NiDX9Renderer() override;

    bool Initialize(uint32_t uiWidth, uint32_t uiHeight, uint32_t uiUseFlags, void* hDeviceWindow,
                    void* hFocusWindow, uint32_t uiDeviceDesc, uint32_t uiFrameBufferFormat,
                    uint32_t uiDepthStencilFormat, uint32_t uiPresentInterval, uint32_t uiSwapEffect,
                    uint32_t uiFrameBufferMode);
    bool SelectFormats(void* hDeviceWindow, uint32_t uiWidth, uint32_t uiHeight, uint32_t uiUseFlags,
                       uint32_t uiFrameBufferMode, uint32_t uiDepthStencilFormat, uint32_t uiBackBufferCount,
                       uint32_t uiSwapEffect, uint32_t uiPresentInterval, uint32_t uiFrameBufferFormat,
                       GpuPresentParams& kParams);
    bool CheckCaps(const GpuPresentParams& kParams);

    // The program's backend, given before the first renderer; without one
    // there is no system.
    static void SetSystemFactory(SystemFactory pfnFactory);
    // 0 when the system exists (made now if needed), -1 when it cannot be made.
    static int32_t LoadD3D9();
    static void UnloadD3D9();
    static GpuSystem* GetD3D9() { return ms_pkD3D9; }
    // Built once from the system; null without one.
    static const NiDX9AdapterList* GetAdapterList();
    // The reason of the last failed creation ("" before any).
    static const char* GetLastErrorString() { return ms_acLastError; }

    // Device description, caps and formats.
    const char* GetDriverInfo() const override;
    uint32_t GetFlags() const override { return m_uiRendFlags; }
    const NiPixelLayout* FindClosestPixelFormat(const TexturePrefs& kPrefs,
                                                const NiPixelLayout& kLayout) const override;

    // Frames and targets.
    bool SetRenderTarget(NiRenderedTexture* pkTarget) override;
    bool SetRenderTargetAt(uint32_t uiIndex, NiRenderedTexture* pkTarget);
    void DisplayFrame() override;
    void ClearBuffer(const NiViewport* pkRect, uint32_t uiFlags) override;
    bool GetLeftRightSwap() const override { return m_bLeftRightSwap; }
    bool SetLeftRightSwap(bool bSwap) override;
    bool UseWBuffer(bool bUse) override;
    uint32_t GetTargetWidth() const override;
    uint32_t GetTargetHeight() const override;
    uint32_t GetTargetColorDepth() const override;
    NiPixelData* TakeScreenShot(const NiPixelRect* pkRect) override;
    void BlitToTarget(NiBltSource* pkSource, const NiPixelRect* pkSourceRect, uint32_t uiX, uint32_t uiY) override;

    void SetDepthClear(float fZ) override { m_fZClear = fZ; }
    float GetDepthClear() const { return m_fZClear; }
    void SetBackgroundColorRaw(uint32_t uiARGB) override { m_uiBackground = uiARGB; }
    void SetBackgroundColorA(const ColorA& kColor) override;
    void SetBackgroundColor(const Color& kColor) override;
    void GetBackgroundColor(ColorA& kColor) const override;
    uint32_t GetBackgroundColorRaw() const { return m_uiBackground; }
    void SetStencilClear(uint32_t uiStencil) override { m_uiStencilClear = uiStencil; }
    float GetMaxFogValue() const override { return m_fMaxFogValue; }
    void SetMaxFogValue(float fValue) override;

    bool IsTextureReady(NiTexture* pkTexture) override;
    bool PurgeAllTextureData() override;
    bool PurgeTexture(NiTexture* pkTexture) override;
    bool SetMipmapSkipLevel(uint32_t uiLevels) override;
    uint32_t GetMipmapSkipLevel() const override;

    void BeginFrame() override;
    void EndFrame() override;
    void SetCameraData(const Point3& kWorldLoc, const Point3& kWorldDir, const Point3& kWorldUp,
                       const Point3& kWorldRight, const ViewFrustum& kFrustum, const NiViewport& kPort) override;

    void DrawShape(NiTriShape* pkShape) override;
    void DrawTriStrips(NiTriStrips* pkStrips) override;
    void DrawParticles(NiParticles* pkParticles) override;
    void DrawParticlesScaled(NiParticles* pkParticles) override;
    void DrawLines(NiLines* pkLines) override;
    void DrawScreenPolygon(NiScreenPolygon* pkPolygon) override;
    void DrawScreenTexture(NiScreenTexture* pkTexture) override;

    void ReleaseGeometryData(NiGeometryData* pkData) override;
    void ReleaseMaterial(NiMaterialProperty* pkMaterial) override;
    void ReleaseEffectData(NiDynamicEffect* pkEffect) override;
    void ReleaseScreenTextureData(NiScreenTexture* pkTexture) override;
    void ReleaseSkinPartitionData(NiSkinPartition* pkPartition) override;
    void ReleaseSkinInstanceData(NiSkinInstance* pkSkin) override;
    void ReleaseScreenPolygonData(NiScreenPolygon* pkPolygon) override;

    // Batches: every object drawn through the first object's shader, pass
    // by pass, at EndBatch. The callback runs once per object per pass.
    using BatchCallback = void (*)(NiGeometry* pkGeometry, NiDX9Renderer* pkRenderer);
    void BeginBatch(NiPropertySet* pkProperties, NiEffectSet* pkEffects);
    void BatchRenderShape(NiTriShape* pkShape);
    void BatchRenderStrips(NiTriStrips* pkStrips);
    void EndBatch() { EndBatchWithCallback(nullptr); }
    void EndBatchWithCallback(BatchCallback pfnCallback);
    bool IsBatching() const;
    // Queues the object's buffers for packing at the next flush.
    bool PrecacheGeometry(NiGeometry* pkGeometry) override;
    void FlushPendingGeometry();
    uint32_t GetPendingUpdateCount() const;
    bool UseHardwareSkinning(NiShader* pkShader, NiGeometry* pkGeometry);
    void SetModelTransform(const Transform& kWorld, bool bSetOnDevice);
    const GpuMatrix& GetWorldMatrix() const { return m_kWorld; }
    const Point3& GetModelCameraRight() const { return m_kModelCamRight; }
    const Point3& GetModelCameraUp() const { return m_kModelCamUp; }
    // Hardware skinning: one matrix per skin bone (all, or those the palette
    // names) into the skin instance's buffer at GetBoneMatrixStride, each
    // bone world x skin-to-bone, taken into the geometry's model space; with
    // the root also through kWorld into world space. Rows 4 give 4 x 4
    // matrices, rows 3 48 bytes (4 x 3, or 3 x 4 when transposed for shader
    // constants). The skin world matrix carries the bones' space to world
    // space: kWorld's matrix without the root, the identity with it.
    bool ComputeBoneMatrices(NiSkinInstance* pkSkin, const Transform& kWorld, bool bTranspose, uint32_t uiRows,
                             bool bWithRoot, const uint16_t* pusBones = nullptr, uint32_t uiBones = 0);
    // World matrices 0-3 of vertex blending from the first four palette
    // bones; needs matrices of 4 rows, not transposed.
    void SetBoneWorldMatrices(NiSkinInstance* pkSkin, const uint16_t* pusBones, uint32_t uiBones);
    // The buffer of the last ComputeBoneMatrices (null before), its rows per
    // matrix and per-bone stride in bytes (0 without a buffer).
    static const float* GetBoneMatrices(NiSkinInstance* pkSkin);
    static uint32_t GetBoneMatrixRows(NiSkinInstance* pkSkin);
    static uint32_t GetBoneMatrixStride(NiSkinInstance* pkSkin);
    // Row-vector form; null until bone matrices have been computed.
    static const GpuMatrix* GetSkinWorldMatrix(NiSkinInstance* pkSkin);
    static void FreeBoneMatrices(NiSkinInstance* pkSkin);
    // A skin instance's bone matrices or a skin partition's records made by
    // this renderer: released with it when their owners outlive it.
    void KeepSkinData(NiSkinInstance* pkSkin, NiSkinPartition* pkPartition);
    // The record a screen texture draws from, or null before its first draw.
    NiDX9GeometryBufferData* GetScreenTextureData(const NiScreenTexture* pkTexture) const;
    // Draws objects without a renderer shader of their own; held.
    NiD3DShaderInterface* GetDefaultShader() const;
    void SetDefaultShader(NiD3DShaderInterface* pkShader);

    bool CreateSourceTextureData(NiSourceTexture* pkTexture) override;
    bool CreateRenderedTextureData(NiRenderedTexture* pkTexture) override;
    bool CreateRenderedCubeMapData(NiRenderedCubeMap* pkCubeMap) override;
    bool CreateSourceCubeMapData(NiSourceCubeMap* pkCubeMap) override;
    bool UpdatePaletteData(NiPalette* pkPalette) override;
    bool CreateBltSourceData(NiBltSource* pkSource) override;

    // Device loss, reset and mode change.
    bool HandleDeviceLoss();
    bool Recreate();
    uint32_t ChangeMode(uint32_t uiWidth, uint32_t uiHeight, uint32_t uiUseFlags, void* hDeviceWindow,
                        uint32_t uiFrameBufferFormat, uint32_t uiDepthStencilFormat, uint32_t uiPresentInterval,
                        uint32_t uiSwapEffect, uint32_t uiFrameBufferMode);
    bool RefreshTextureData(NiSourceTexture* pkTexture, const TexturePrefs& kPrefs);
    void AddResetNotificationFunc(ResetNotifyFn pfnNotify, void* pvData);
    void AddLostDeviceNotificationFunc(LostNotifyFn pfnNotify, void* pvData);
    // Empties both callback lists, so that an owner going away leaves none behind.
    void RemoveAllNotificationFuncs();
    bool IsDeviceLost() const { return m_bDeviceLost; }
    uint32_t GetResetCount() const { return m_uiResetCount; }

    // Registered shaders, newest first; every reset tells them of the
    // shared device loss and reset. A shader already listed stays where it is.
    virtual void RegisterD3DShader(NiD3DShaderInterface* pkShader);
    // Unbinds the shader (its device reference goes) and unlists it.
    virtual void ReleaseD3DShader(NiD3DShaderInterface* pkShader);
    // The shader gives up its device objects first.
    virtual void PurgeD3DShader(NiD3DShaderInterface* pkShader);
    virtual void PurgeAllD3DShaders();
    // Unlists a shader without calling it: one that is being destroyed.
    void ForgetD3DShader(const NiD3DShaderInterface* pkShader) { m_kD3DShaders.Remove(pkShader); }
    const PtrList<NiD3DShaderInterface>& GetD3DShaders() const { return m_kD3DShaders; }

    // The format tables: table 0-3, entry 0-13; null where the device lacks it.
    const NiDX9PixelFormatEntry* GetTextureFormat(uint32_t uiTable, uint32_t uiEntry) const;
    const NiDX9PixelFormatEntry* GetDefaultTextureFormat(uint32_t uiTable) const;
    NiPixelData* GetDefaultTextureData(uint32_t uiTable) const;
    uint32_t GetRenderTargetDepthFormat(uint32_t uiEntry) const;
    NiSourceTexture* GetClipperTexture() const { return m_spClipperTexture; }

    // Rendered textures and the device formats.
    NiDX9BackBuffer* GetDefaultRenderTarget() const { return m_pkDefaultTarget; }
    NiDX9SurfaceBuffer* GetCurrentRenderTarget() const { return m_pkCurrentTarget; }
    // A buffer about to be deleted stops being the current target.
    void ReleaseTargetBuffer(NiDX9SurfaceBuffer* pkBuffer);
    // Rendered-texture data of textures whose data was given up for a reset
    // stay entered with null; they get new data afterwards.
    // Takes the plain texture: it may be in its destructor already.
    void RemoveRenderedTexture(const NiTexture* pkTexture);
    void RemoveRenderedCubeMap(NiRenderedCubeMap* pkCubeMap);
    void AddRenderedTexture(NiRenderedTexture* pkTexture, NiDX9RenderedTextureData* pkData);
    static NiPixelLayout PixelLayoutFromD3DFormat(uint32_t eFormat);
    // 0 (unknown) for layouts no device format has.
    static uint32_t D3DFormatFromPixelLayout(const NiPixelLayout& kLayout);
    // The format entry of the render-target table (1 for 2D, 3 for cube) a
    // rendered texture with these preferences gets, or -1.
    int32_t ChooseRenderTargetFormat(uint32_t uiTable, const TexturePrefs& kPrefs) const;

    // Camera data as last set.
    const GpuMatrix& GetViewMatrix() const { return m_kD3DView; }
    const GpuMatrix& GetProjectionMatrix() const { return m_kD3DProj; }
    const GpuMatrix& GetInverseViewMatrix() const { return m_kInvView; }
    const GpuMatrix& GetScreenSpaceProjection() const { return m_kScreenProj; }
    void SetProjectionOffset(float fX, float fY);
    void SetCustomProjection(const GpuMatrix* pkMatrix);
    float GetNearDepth() const { return m_fNearDepth; }
    float GetDepthRange() const { return m_fDepthRange; }
    const Point3& GetCameraRight() const { return m_kCamRight; }
    const Point3& GetCameraUp() const { return m_kCamUp; }
    bool IsInScene() const { return m_bInScene; }

    // NiDX9DeviceStateHost.
    GpuDevice* GetD3DDevice() const override { return m_pkD3DDevice9; }
    uint32_t GetBehaviorFlags() const override { return m_uiBehaviorFlags; }
    bool GetDepth16() const override { return ms_bDepth16; }
    NiDX9DeviceState* GetDeviceState() const { return m_pkDeviceState; }
    const GpuCaps& GetDeviceCaps() const { return m_kD3DCaps9; }
    uint32_t GetDeviceType() const { return m_eDevType; }
    uint32_t GetMaxVertexBlendMatrices() const { return m_uiMaxVertexBlendMatrices; }
    uint32_t GetMaxSimultaneousRTs() const { return m_uiMaxNumRenderTargets; }

    // NiDX9RenderTargetHost.
    bool DepthStencilMatches(uint32_t uiColorFormat, uint32_t uiDepthFormat) const override;
    uint32_t GetMaxSimultaneousTargets() const override { return m_uiMaxNumRenderTargets; }
    bool GetIndependentBitDepths() const override { return m_bIndependentBitDepths; }
    bool GetSoftwareVertexProcessing() const { return m_bSWVertexProcessing; }
    bool GetMixedVertexProcessing() const { return m_bMixedVertexProcessing; }

    // NiDX9TextureHost.
    NiRenderer* GetOwningRenderer() const override { return const_cast<NiDX9Renderer*>(this); }
    const NiDX9TextureFormatTable& GetTextureFormats(uint32_t uiTable) const override;
    const NiDX9TextureLayout* GetFallbackFormat() const override;
    bool GetMipmapByDefault() const override { return ms_bMipmapByDefault; }
    bool GetMipmapCubeMaps() const override { return m_bMipmapCubeMaps; }
    CritSection& GetTextureLock() override { return GetTextureDataLock(); }
    void UnbindTexture(GpuBaseTexture* pkTexture) override;
    static void SetMipmapByDefault(bool bMipmap) { ms_bMipmapByDefault = bMipmap; }

    // The companion objects; null before Initialize and after teardown.
    NiDX9BufferCache* GetBufferCache() const { return m_pkBufferCache; }
    NiDX9IndexBufferManager* GetIndexBufferManager() const { return m_pkIndexManager; }
    NiDX9TextureProvider* GetTextureProvider() const { return m_pkTextureProvider; }
    NiD3DBufferGroupManager* GetBufferGroupManager() const { return m_pkGroupManager; }
    NiDX9BufferGroup* GetObjectGroup() const { return m_pkObjectGroup; }
    NiDX9BufferGroup* GetDynamicGroup() const { return m_pkDynamicGroup; }
    NiDX9LightManager* GetLightManager() const { return m_pkLightManager; }

    // Process-wide values of the caps check and the format bit table.
    static uint32_t GetMaxTextureBlendStages() { return ms_uiMaxTextureBlendStages; }
    static uint32_t GetMaxSimultaneousTextures() { return ms_uiMaxSimultaneousTextures; }
    static uint32_t GetMaxSamplers() { return ms_uiMaxSamplers; }
    static uint32_t GetProjectedTextureFlags() { return ms_uiProjectedTextureFlags; }
    // Bits per pixel of a device format (0 for any not listed).
    static uint32_t GetFormatBits(uint32_t eFormat);

protected:
    NiDX9Renderer();

private:
    struct ResetNotify
    {
        ResetNotifyFn m_pfnNotify;
        void* m_pvData;
    };
    struct LostNotify
    {
        LostNotifyFn m_pfnNotify;
        void* m_pvData;
    };

    static void SetLastError(const char* pcText);
    static bool DeviceDescription(uint32_t uiDeviceDesc, uint32_t& eDevType, uint32_t& uiBehavior);
    const NiDX9DeviceDesc* CurrentDeviceDesc() const;
    bool InitFormatsAndDefaults();
    void FillFormatTable(uint32_t uiTable, uint32_t uiResourceType);
    void CreateDefaultPixelData();
    void ReleaseFormatTables();
    void SwitchOffTargets();
    void ReleaseRenderedTexturesForReset();
    void RecreateRenderedTextures();
    // Every listed shader, newest first.
    void TellShaders(void (NiD3DShaderInterface::*pfnCall)());
    GpuSurface* BackBufferSurface() const;
    void DeleteRenderedTextureData(NiRenderedTexture* pkTexture);
    // Drawing state: batch, pending packing, screen-object work arrays.
    NiDX9DrawState& Draw();
    void ReleaseDrawState();
    friend struct NiDX9DrawState;

    GpuDevice* m_pkD3DDevice9 = nullptr;
    GpuCaps m_kD3DCaps9;
    void* m_hDeviceWnd = nullptr;
    void* m_hFocusWnd = nullptr;
    uint32_t m_uiAdapter = 0;
    uint32_t m_eDevType = 1;
    uint32_t m_uiBehaviorFlags = 0;
    bool m_bSWVertexProcessing = false;
    bool m_bMixedVertexProcessing = false;
    const NiDX9AdapterDesc* m_pkAdapterDesc = nullptr;
    const NiDX9DeviceDesc* m_pkDeviceDesc = nullptr;
    uint32_t m_uiRendFlags = 0;
    uint32_t m_uiMaxVertexBlendMatrices = 0;
    uint32_t m_uiMaxStreams = 0;
    uint32_t m_uiMaxPixelShaderVersion = 0;
    uint32_t m_uiMaxVertexShaderVersion = 0;
    bool m_bMipmapCubeMaps = false;
    uint32_t m_uiMaxNumRenderTargets = 1;
    bool m_bIndependentBitDepths = false;
    mutable char m_acDriverDesc[DRIVER_INFO_SIZE] = {};
    char m_acBehavior[32] = {};

    uint32_t m_uiBackground = DEFAULT_BACKGROUND;
    float m_fZClear = 1.0f;
    uint32_t m_uiStencilClear = 0;
    uint32_t m_uiResetCount = 0;
    bool m_bDeviceLost = false;
    bool m_bInScene = false;
    bool m_bLeftRightSwap = false;
    float m_fMaxFogValue = 1.0f;

    NiDX9PixelFormatEntry* m_aapkTextureFormats[TEXTURE_TABLE_COUNT][FORMAT_COUNT] = {};
    // The same tables as texture data reads them.
    NiDX9TextureLayout m_aakTextureLayouts[TEXTURE_TABLE_COUNT][FORMAT_COUNT] = {};
    NiDX9TextureFormatTable m_akTextureTables[TEXTURE_TABLE_COUNT];
    NiDX9PixelFormatEntry* m_apkDefaultTextureFormat[TEXTURE_TABLE_COUNT] = {};
    RefPtr<NiPixelData> m_aspDefaultTextureData[TEXTURE_TABLE_COUNT];
    uint32_t m_aeRenderTargetDepthFormats[FORMAT_COUNT] = {};
    int32_t m_iDefaultRenderTargetEntry = -1;
    RefPtr<NiSourceTexture> m_spClipperTexture;

    NiDX9BackBuffer* m_pkDefaultTarget = nullptr;
    NiDX9SurfaceBuffer* m_pkCurrentTarget = nullptr;
    NiDX9DeviceState* m_pkDeviceState = nullptr;
    NiDX9BufferCache* m_pkBufferCache = nullptr;
    NiDX9IndexBufferManager* m_pkIndexManager = nullptr;
    NiDX9TextureProvider* m_pkTextureProvider = nullptr;
    NiD3DBufferGroupManager* m_pkGroupManager = nullptr;
    NiDX9BufferGroup* m_pkObjectGroup = nullptr;
    NiDX9BufferGroup* m_pkDynamicGroup = nullptr;
    NiDX9LightManager* m_pkLightManager = nullptr;

    // Rendered textures and cube maps with their data (null while the data
    // is given up for a reset), in creation order.
    struct RenderedEntry
    {
        NiRenderedTexture* m_pkTexture;
        NiDX9RenderedTextureData* m_pkData;
    };
    RenderedEntry* m_pkRenderedTextures = nullptr;
    uint32_t m_uiRenderedTextureCount = 0;
    uint32_t m_uiRenderedTextureRoom = 0;
    RenderedEntry* FindRendered(const NiTexture* pkTexture) const;

    PtrList<NiD3DShaderInterface> m_kD3DShaders;   // not held

    ResetNotify* m_pkResetNotify = nullptr;
    uint32_t m_uiResetNotifyCount = 0;
    LostNotify* m_pkLostNotify = nullptr;
    uint32_t m_uiLostNotifyCount = 0;

    GpuMatrix m_kD3DView;
    GpuMatrix m_kInvView;
    GpuMatrix m_kD3DProj;
    GpuMatrix m_kCustomProj;
    GpuMatrix m_kScreenView;
    GpuMatrix m_kScreenProj;
    bool m_bCustomProjection = false;
    float m_fProjOffsetX = 0.0f;
    float m_fProjOffsetY = 0.0f;
    Point3 m_kCamRight;
    Point3 m_kCamUp;
    Point3 m_kModelCamRight;
    Point3 m_kModelCamUp;
    GpuMatrix m_kWorld;
    NiDX9DrawState* m_pkDraw = nullptr;
    float m_fNearDepth = 0.1f;
    float m_fDepthRange = 100.0f;
    GpuViewport m_kClearViewport;

    static GpuSystem* ms_pkD3D9;
    static NiDX9AdapterList* ms_pkAdapterList;
    static SystemFactory ms_pfnSystemFactory;
    static char ms_acLastError[LAST_ERROR_SIZE];
    static bool ms_bDepth16;
    static uint32_t ms_uiMaxTextureBlendStages;
    static uint32_t ms_uiMaxSimultaneousTextures;
    static uint32_t ms_uiMaxSamplers;
    static uint32_t ms_uiProjectedTextureFlags;
    static uint32_t ms_uiSkipLevel;
    static bool ms_bMipmapByDefault;
};

using NiDX9RendererPtr = RefPtr<NiDX9Renderer>;
