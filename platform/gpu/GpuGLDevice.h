#pragma once
// A device on OpenGL 3.3 core. The back buffer and its depth are the
// window's own buffers, whose rows run bottom up; every other target is a GL
// texture drawn through a framebuffer object with rows stored top row first,
// as the device's callers count them. Rectangles on the window are turned
// over, so callers see one orientation everywhere. Losing the device happens only when a test or
// tool injects it (SetCooperativeLevel); Reset then brings it back.
// Vertex and pixel shaders are GLSL source text or compiled programs' blobs,
// compiled into GL shader objects; each pair is linked into a program at its
// first draw. Vertex inputs are bound by semantic from the declaration or
// FVF, constant registers fill the programs' uniform blocks, and the stored
// render and sampler states are applied at every draw.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gpu/GpuBindingDevice.h"
#include "platform/gpu/GpuShaderBlob.h"

struct GpuGLShared;
struct GpuGLProgram;
class GpuGLFixedFunction;
struct GpuGLFixedState;
struct GpuVertexElement;
class GpuGLProgramCache;

class GpuGLDevice : public GpuBindingDevice
{
public:
    // pWindow: an SDL_Window made GL-capable to draw into, or null for a
    // hidden one of our own. On the caller's window the back buffer takes
    // the window's size, and a presentation that is not windowed puts the
    // window in full screen (Reset puts it back).
    // Null when the window or GL 3.3 core context cannot be made.
    static GpuGLDevice* Create(void* pWindow, const GpuCaps& kCaps, bool bS3TC, const GpuPresentParams& kParams,
                               uint32_t uiBehaviorFlags);

    // Waits until every GL command sent has finished (for timing).
    void Finish();
    // The GL shader object of a vertex or pixel shader this backend made; 0 for any other object.
    static uint32_t GetShaderObject(const GpuResource* pShader);
    const char* GetLabel() const override { return "gldevice"; }

    GpuResult TestCooperativeLevel() override { return m_hrLevel; }
    GpuResult Reset(GpuPresentParams* pParams) override;
    GpuResult GetDeviceCaps(GpuCaps* pCaps) override;
    uint32_t GetAvailableTextureMem() override;
    GpuResult EvictManagedResources() override { return GpuErr::OK; }
    GpuResult SetSoftwareVertexProcessing(bool bSoftware) override;

    GpuResult BeginScene() override;
    GpuResult EndScene() override;
    GpuResult Present(const GpuRect* pSource, const GpuRect* pDest, void* hWindow) override;
    GpuResult Clear(uint32_t uiRectCount, const GpuRect* pRects, uint32_t uiFlags, uint32_t uiColor, float fZ,
                    uint32_t uiStencil) override;
    GpuResult GetBackBuffer(uint32_t uiSwapChain, uint32_t uiIndex, GpuSurface** ppSurface) override;
    GpuResult GetRenderTarget(uint32_t uiIndex, GpuSurface** ppSurface) override;
    GpuResult SetRenderTarget(uint32_t uiIndex, GpuSurface* pSurface) override;
    GpuResult GetDepthStencilSurface(GpuSurface** ppSurface) override;
    GpuResult SetDepthStencilSurface(GpuSurface* pSurface) override;
    GpuResult StretchRect(GpuSurface* pSource, const GpuRect* pSourceRect, GpuSurface* pDest,
                          const GpuRect* pDestRect, uint32_t uiFilter) override;
    GpuResult SetViewport(const GpuViewport* pViewport) override;
    GpuResult SetTransform(uint32_t uiState, const GpuMatrix* pMatrix) override;

    GpuResult CreateTexture(uint32_t uiWidth, uint32_t uiHeight, uint32_t uiLevels, uint32_t uiUsage,
                            uint32_t uiFormat, uint32_t uiPool, GpuTexture** ppTexture) override;
    GpuResult CreateCubeTexture(uint32_t uiEdge, uint32_t uiLevels, uint32_t uiUsage, uint32_t uiFormat,
                                uint32_t uiPool, GpuCubeTexture** ppTexture) override;
    GpuResult CreateVolumeTexture(uint32_t uiWidth, uint32_t uiHeight, uint32_t uiDepth, uint32_t uiLevels,
                                  uint32_t uiUsage, uint32_t uiFormat, uint32_t uiPool,
                                  GpuVolumeTexture** ppTexture) override;
    GpuResult CreateVertexBuffer(uint32_t uiLength, uint32_t uiUsage, uint32_t uiFVF, uint32_t uiPool,
                                 GpuBuffer** ppBuffer) override;
    GpuResult CreateIndexBuffer(uint32_t uiLength, uint32_t uiUsage, uint32_t uiFormat, uint32_t uiPool,
                                GpuBuffer** ppBuffer) override;
    GpuResult CreateRenderTarget(uint32_t uiWidth, uint32_t uiHeight, uint32_t uiFormat, uint32_t uiMultisample,
                                 uint32_t uiQuality, bool bLockable, GpuSurface** ppSurface) override;
    GpuResult CreateDepthStencilSurface(uint32_t uiWidth, uint32_t uiHeight, uint32_t uiFormat,
                                        uint32_t uiMultisample, uint32_t uiQuality, bool bDiscard,
                                        GpuSurface** ppSurface) override;
    GpuResult CreateVertexDeclaration(const GpuVertexElement* pElements, GpuVertexDeclaration** ppDecl) override;
    GpuResult CreateVertexShader(const void* pCode, uint32_t uiSize, GpuVertexShader** ppShader) override;
    GpuResult CreatePixelShader(const void* pCode, uint32_t uiSize, GpuPixelShader** ppShader) override;
    GpuResult CreateOffscreenPlainSurface(uint32_t uiWidth, uint32_t uiHeight, uint32_t uiFormat, uint32_t uiPool,
                                          GpuSurface** ppSurface) override;
    GpuResult UpdateSurface(GpuSurface* pSource, const GpuRect* pSourceRect, GpuSurface* pDest,
                            const int32_t* piDestPoint) override;

    GpuResult SetRenderState(uint32_t uiState, uint32_t uiValue) override;
    GpuResult SetTextureStageState(uint32_t uiStage, uint32_t uiState, uint32_t uiValue) override;
    GpuResult SetSamplerState(uint32_t uiSampler, uint32_t uiState, uint32_t uiValue) override;
    GpuResult SetTexture(uint32_t uiStage, GpuBaseTexture* pTexture) override;
    GpuResult SetMaterial(const GpuMaterial* pMaterial) override;
    GpuResult LightEnable(uint32_t uiIndex, bool bEnable) override;
    GpuResult SetLight(uint32_t uiIndex, const GpuLight* pLight) override;

    GpuResult SetFVF(uint32_t uiFVF) override;
    GpuResult SetVertexDeclaration(GpuVertexDeclaration* pDecl) override;
    GpuResult SetVertexShader(GpuVertexShader* pShader) override;
    GpuResult SetPixelShader(GpuPixelShader* pShader) override;
    GpuResult SetVertexShaderConstantF(uint32_t uiStart, const float* pData, uint32_t uiVector4Count) override;
    GpuResult SetPixelShaderConstantF(uint32_t uiStart, const float* pData, uint32_t uiVector4Count) override;
    GpuResult SetStreamSource(uint32_t uiStream, GpuBuffer* pBuffer, uint32_t uiOffset, uint32_t uiStride) override;
    GpuResult SetIndices(GpuBuffer* pBuffer) override;

    GpuResult DrawPrimitive(uint32_t uiType, uint32_t uiStartVertex, uint32_t uiPrimitiveCount) override;
    GpuResult DrawIndexedPrimitive(uint32_t uiType, int32_t iBaseVertex, uint32_t uiMinIndex, uint32_t uiVertexCount,
                                   uint32_t uiStartIndex, uint32_t uiPrimitiveCount) override;
    GpuResult SetVertexShaderConstantI(uint32_t uiStart, const int32_t* pData, uint32_t uiVector4Count) override;
    GpuResult SetPixelShaderConstantI(uint32_t uiStart, const int32_t* pData, uint32_t uiVector4Count) override;
    GpuResult SetVertexShaderConstantB(uint32_t uiStart, const int32_t* pData, uint32_t uiCount) override;
    GpuResult SetPixelShaderConstantB(uint32_t uiStart, const int32_t* pData, uint32_t uiCount) override;
    GpuResult DrawPrimitiveUP(uint32_t uiType, uint32_t uiPrimitiveCount, const void* pVertices,
                              uint32_t uiStride) override;
    GpuResult DrawIndexedPrimitiveUP(uint32_t uiType, uint32_t uiMinIndex, uint32_t uiVertexCount,
                                     uint32_t uiPrimitiveCount, const void* pIndices, uint32_t uiIndexFormat,
                                     const void* pVertices, uint32_t uiStride) override;
    GpuResult SetScissorRect(const GpuRect* pRect) override;
    GpuResult SetClipPlane(uint32_t uiIndex, const float* pfPlane) override;
    GpuResult GetClipPlane(uint32_t uiIndex, float* pfPlane) override;
    GpuResult GetRenderState(uint32_t uiState, uint32_t* puiValue) override;
    GpuResult GetTextureStageState(uint32_t uiStage, uint32_t uiState, uint32_t* puiValue) override;
    GpuResult GetSamplerState(uint32_t uiSampler, uint32_t uiState, uint32_t* puiValue) override;
    // Links the pair into a program ahead of its first draw.
    GpuResult ValidateShaders(GpuVertexShader* pVertex, GpuPixelShader* pPixel) override;

    // Programs linked so far (for tests of the cache).
    size_t GetProgramCount() const;

    static constexpr uint32_t SHADER_CONSTANTS = GpuShaderBlob::MAX_FLOAT_REGISTERS;
    static constexpr uint32_t INT_CONSTANTS = 16;
    static constexpr uint32_t BOOL_CONSTANTS = 16;
    // As many as the caps report.
    static constexpr uint32_t CLIP_PLANES = 6;

private:
    GpuGLDevice(const GpuCaps& kCaps, const GpuPresentParams& kParams, uint32_t uiBehaviorFlags);
    ~GpuGLDevice() override;
    bool Open(void* pWindow, bool bS3TC);
    bool CreateDefaultSurfaces();
    void ReleaseDefaultSurfaces();
    // Binds the draw framebuffer with the current targets, rebuilding it after a change.
    void BindTargets();
    // The depth buffer that stands in for the window's in a framebuffer of
    // textures, of the window depth's size and format; made on first use.
    GpuSurface* WindowDepthStandIn(GpuSurface* pWindowDepth);
    void ApplyWriteMasks();
    void ApplyViewport();
    bool TargetIsWindow() const;
    // The GL row of a rectangle's lowest row edge on target 0.
    int32_t TargetY(int32_t iY, int32_t iHeight) const;

    // Where stream 0 comes from for one draw (the caller's memory for the UP draws).
    struct StreamZero
    {
        uint32_t uiBuffer = 0;
        uint32_t uiOffset = 0;
        uint32_t uiStride = 0;
        uint32_t uiSize = 0;
    };
    // Everything a draw needs before its call: targets, program, vertex
    // inputs for vertices [0, uiVertexEnd), constants, textures and states.
    GpuResult PrepareDraw(uint32_t uiVertexEnd, const StreamZero* pStreamZero);
    // The linked pair of shaders, or without either the fixed-function program of the states.
    const GpuGLProgram* CurrentProgram();
    const GpuGLProgram* FixedFunctionProgram();
    // One shader with the fixed function's other half (GpuGLFixedFunction::Half), bound.
    const GpuGLProgram* MixedProgram(const GpuGLFixedState& kState);
    bool BindVertexInputs(const GpuGLProgram& kProgram, uint32_t uiVertexEnd, const StreamZero* pStreamZero);
    const std::vector<GpuVertexElement>& CurrentLayout();
    void UploadConstants(const GpuGLProgram& kProgram);
    void SetPlainConstants(const GpuGLProgram& kProgram, uint32_t uiBlock);
    void BindSamplers(const GpuGLProgram& kProgram);
    void ApplyRenderStates(const GpuGLProgram& kProgram);
    uint32_t RenderState(uint32_t uiState, uint32_t uiDefault) const;
    // Forgets what the draw path last set when other code may have changed it.
    void SyncDrawShadow();
    void UseProgram(uint32_t uiProgram);
    void BindElements(uint32_t uiBuffer);

    std::shared_ptr<GpuGLShared> m_spShared;
    std::unique_ptr<GpuGLProgramCache> m_spPrograms;
    // What was last sent to GL of the viewport and the clear values.
    struct AppliedViewport
    {
        int32_t iX = 0, iY = 0, iWidth = 0, iHeight = 0;
        float fMinZ = 0.0f, fMaxZ = 0.0f;
        bool operator==(const AppliedViewport&) const = default;
    };
    AppliedViewport m_kAppliedViewport;
    bool m_bViewportApplied = false;
    bool m_bClearValuesSet = false;
    uint32_t m_uiClearColor = 0;
    float m_fClearDepth = 0.0f;
    uint32_t m_uiClearStencil = 0;
    // The window's own colour buffer when the back buffer is multisampled
    // (drawn off the window and resolved onto it by Present); null otherwise.
    GpuSurface* m_pWindowColor = nullptr;
    // The window's depth buffer cannot join a framebuffer of textures; this
    // one takes its place there (its contents are its own).
    GpuSurface* m_pWindowDepthStandIn = nullptr;
    bool m_bOwnWindow = false;
    bool m_bTargetsDirty = true;
    void* m_pWindow = nullptr;
    void* m_pContext = nullptr;
    uint32_t m_uiFramebuffer = 0;
    uint32_t m_uiVertexArray = 0;

    uint32_t m_auiRenderStates[256] = {};
    float m_aafClipPlanes[CLIP_PLANES][4] = {};
    // The clip distances GL has enabled (bit n: GL_CLIP_DISTANCEn).
    uint32_t m_uiClipEnabled = 0;
    uint32_t m_aauiStageStates[MAX_STAGES][33] = {};
    uint32_t m_aauiSamplerStates[MAX_STAGES][14] = {};
    GpuMatrix m_akTransforms[4];
    GpuViewport m_kViewport;
    float m_afVertexConstants[SHADER_CONSTANTS][4] = {};
    float m_afPixelConstants[SHADER_CONSTANTS][4] = {};
    uint32_t m_uiFVF = 0;
    bool m_bSoftwareVertexProcessing = false;
    GpuMaterial m_kMaterial;

    int32_t m_aaiVertexConstantsI[INT_CONSTANTS][4] = {};
    int32_t m_aaiPixelConstantsI[INT_CONSTANTS][4] = {};
    int32_t m_aiVertexConstantsB[BOOL_CONSTANTS] = {};
    int32_t m_aiPixelConstantsB[BOOL_CONSTANTS] = {};
    uint32_t m_auiStreamOffsets[MAX_STREAMS] = {};
    uint32_t m_auiStreamStrides[MAX_STREAMS] = {};
    GpuRect m_kScissor{0, 0, 0, 0};
    bool m_bScissorSet = false;
    uint32_t m_auiSamplers[MAX_STAGES] = {};
    uint32_t m_auiConstantBuffers[2] = {};
    uint32_t m_uiUserVertices = 0;
    uint32_t m_uiUserIndices = 0;
    uint32_t m_uiEnabledAttributes = 0;
    std::vector<uint8_t> m_kBlockBytes;
    std::vector<uint8_t> m_kPlainBytes;

    // What the draw path last set on GL, so that a draw sends only what changed.
    struct AttributeShadow
    {
        uint32_t uiBuffer = 0;
        uint32_t uiStride = 0;
        uint32_t uiOffset = 0;
        int32_t iSize = 0;
        uint32_t eType = 0;
        bool bNormalized = false;
        bool operator==(const AttributeShadow&) const = default;
    };
    // Everything the render states applied at a draw are made of.
    struct RenderStateKey
    {
        uint32_t uiVersion = 0;
        uint64_t uiProgram = 0;
        const void* pTarget = nullptr;
        const void* pDepth = nullptr;
        uint32_t uiWidth = 0;
        uint32_t uiHeight = 0;
        int32_t iWindowHeight = 0;
        int32_t aiScissor[4] = {};
        bool bScissorSet = false;
        uint32_t uiViewportWidth = 0;
        uint32_t uiViewportHeight = 0;
        bool operator==(const RenderStateKey&) const = default;
    };
    // A uniform block's last upload: the ring holding it and where.
    struct ConstantRing
    {
        uint64_t uiProgram = 0;
        uint32_t uiVersion = 0;
        uint32_t uiCapacity = 0;
        uint32_t uiNext = 0;
        std::vector<uint8_t> kLast;
    };
    uint32_t m_uiShadowEpoch = 0xFFFFFFFF;
    uint32_t m_uiBoundProgram = 0xFFFFFFFF;
    uint32_t m_uiBoundFramebuffer = 0xFFFFFFFF;
    uint32_t m_uiBoundElements = 0xFFFFFFFF;
    uint32_t m_uiActiveUnit = 0xFFFFFFFF;
    uint32_t m_auiBoundTextures[MAX_STAGES] = {};
    uint32_t m_auiBoundTargets[MAX_STAGES] = {};
    uint32_t m_uiSamplersDirty = 0xFFFFFFFF;
    uint32_t m_uiDefaultAttributes = 0;
    AttributeShadow m_akAttributes[32];
    bool m_bRenderStatesValid = false;
    RenderStateKey m_kRenderStateKey;
    uint32_t m_uiRenderStateVersion = 0;
    uint32_t m_auiConstantVersions[2] = {};
    ConstantRing m_akRings[2];
    uint32_t m_uiUniformAlignment = 0;
    std::vector<GpuVertexElement> m_kFVFLayout;
    uint32_t m_uiFVFLayoutOf = 0xFFFFFFFF;

    // What the fixed function reads besides the states: transforms (unset ones are the identity) and lights.
    std::unique_ptr<GpuGLFixedFunction> m_spFixed;
    GpuMatrix m_akWorld[4];
    GpuMatrix m_akTextureTransforms[8];
    uint32_t m_uiTransformsSet = 0;
    struct LightSlot
    {
        uint32_t uiIndex;
        bool bEnabled;
        GpuLight kLight;
    };
    std::vector<LightSlot> m_kLights;
};
