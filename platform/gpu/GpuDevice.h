#pragma once
// One graphics device: the calls the renderer makes, shaped after the
// fixed-function-plus-shaders model it was designed for. Backends (recording,
// OpenGL) implement every call; numbers are those of GpuTypes.h. Created
// objects come with one reference for the caller; state setters return a
// result that callers may ignore.
#include <cstdint>

#include "platform/gpu/GpuResource.h"

class GpuDevice : public GpuResource
{
public:
    uint32_t GetType() const override { return 0; }

    // Device life.
    virtual GpuResult TestCooperativeLevel() = 0;
    virtual GpuResult Reset(GpuPresentParams* pParams) = 0;
    virtual GpuResult GetDeviceCaps(GpuCaps* pCaps) = 0;
    virtual uint32_t GetAvailableTextureMem() = 0;
    virtual GpuResult EvictManagedResources() = 0;
    virtual GpuResult SetSoftwareVertexProcessing(bool bSoftware) = 0;

    // Frames and targets.
    virtual GpuResult BeginScene() = 0;
    virtual GpuResult EndScene() = 0;
    virtual GpuResult Present(const GpuRect* pSource, const GpuRect* pDest, void* hWindow) = 0;
    virtual GpuResult Clear(uint32_t uiRectCount, const GpuRect* pRects, uint32_t uiFlags, uint32_t uiColor,
                            float fZ, uint32_t uiStencil) = 0;
    virtual GpuResult GetBackBuffer(uint32_t uiSwapChain, uint32_t uiIndex, GpuSurface** ppSurface) = 0;
    virtual GpuResult GetRenderTarget(uint32_t uiIndex, GpuSurface** ppSurface) = 0;
    virtual GpuResult SetRenderTarget(uint32_t uiIndex, GpuSurface* pSurface) = 0;
    virtual GpuResult GetDepthStencilSurface(GpuSurface** ppSurface) = 0;
    virtual GpuResult SetDepthStencilSurface(GpuSurface* pSurface) = 0;
    virtual GpuResult StretchRect(GpuSurface* pSource, const GpuRect* pSourceRect, GpuSurface* pDest,
                                  const GpuRect* pDestRect, uint32_t uiFilter) = 0;
    virtual GpuResult SetViewport(const GpuViewport* pViewport) = 0;
    virtual GpuResult SetTransform(uint32_t uiState, const GpuMatrix* pMatrix) = 0;

    // Resources.
    virtual GpuResult CreateTexture(uint32_t uiWidth, uint32_t uiHeight, uint32_t uiLevels, uint32_t uiUsage,
                                    uint32_t uiFormat, uint32_t uiPool, GpuTexture** ppTexture) = 0;
    virtual GpuResult CreateCubeTexture(uint32_t uiEdge, uint32_t uiLevels, uint32_t uiUsage, uint32_t uiFormat,
                                        uint32_t uiPool, GpuCubeTexture** ppTexture) = 0;
    virtual GpuResult CreateVertexBuffer(uint32_t uiLength, uint32_t uiUsage, uint32_t uiFVF, uint32_t uiPool,
                                         GpuBuffer** ppBuffer) = 0;
    virtual GpuResult CreateIndexBuffer(uint32_t uiLength, uint32_t uiUsage, uint32_t uiFormat, uint32_t uiPool,
                                        GpuBuffer** ppBuffer) = 0;
    virtual GpuResult CreateRenderTarget(uint32_t uiWidth, uint32_t uiHeight, uint32_t uiFormat,
                                         uint32_t uiMultisample, uint32_t uiQuality, bool bLockable,
                                         GpuSurface** ppSurface) = 0;
    virtual GpuResult CreateDepthStencilSurface(uint32_t uiWidth, uint32_t uiHeight, uint32_t uiFormat,
                                                uint32_t uiMultisample, uint32_t uiQuality, bool bDiscard,
                                                GpuSurface** ppSurface) = 0;
    // The element list ends with GpuDeclEnd().
    virtual GpuResult CreateVertexDeclaration(const GpuVertexElement* pElements, GpuVertexDeclaration** ppDecl) = 0;
    // Byte code of uiSize bytes; a backend keeps its own copy.
    virtual GpuResult CreateVertexShader(const void* pCode, uint32_t uiSize, GpuVertexShader** ppShader) = 0;
    virtual GpuResult CreatePixelShader(const void* pCode, uint32_t uiSize, GpuPixelShader** ppShader) = 0;
    // A lockable surface outside the device's own memory (SYSTEMMEM or SCRATCH pool).
    virtual GpuResult CreateOffscreenPlainSurface(uint32_t uiWidth, uint32_t uiHeight, uint32_t uiFormat,
                                                  uint32_t uiPool, GpuSurface** ppSurface)
    {
        (void)uiWidth, (void)uiHeight, (void)uiFormat, (void)uiPool;
        if (ppSurface)
            *ppSurface = nullptr;
        return GpuErr::NOTAVAILABLE;
    }
    // Copies a rectangle (all for null) of a system-memory surface to a device
    // surface of the same format, its top-left corner at the point (0, 0 for null).
    virtual GpuResult UpdateSurface(GpuSurface* pSource, const GpuRect* pSourceRect, GpuSurface* pDest,
                                    const int32_t* piDestPoint)
    {
        (void)pSource, (void)pSourceRect, (void)pDest, (void)piDestPoint;
        return GpuErr::NOTAVAILABLE;
    }
    virtual GpuResult CreateVolumeTexture(uint32_t /*uiWidth*/, uint32_t /*uiHeight*/, uint32_t /*uiDepth*/,
                                          uint32_t /*uiLevels*/, uint32_t /*uiUsage*/, uint32_t /*uiFormat*/,
                                          uint32_t /*uiPool*/, GpuVolumeTexture** ppTexture)
    {
        if (ppTexture)
            *ppTexture = nullptr;
        return GpuErr::NOTAVAILABLE;
    }

    // States.
    virtual GpuResult SetRenderState(uint32_t uiState, uint32_t uiValue) = 0;
    virtual GpuResult SetTextureStageState(uint32_t uiStage, uint32_t uiState, uint32_t uiValue) = 0;
    virtual GpuResult SetSamplerState(uint32_t uiSampler, uint32_t uiState, uint32_t uiValue) = 0;
    virtual GpuResult SetTexture(uint32_t uiStage, GpuBaseTexture* pTexture) = 0;
    virtual GpuResult SetMaterial(const GpuMaterial* pMaterial) = 0;
    virtual GpuResult LightEnable(uint32_t uiIndex, bool bEnable) = 0;
    virtual GpuResult SetLight(uint32_t /*uiIndex*/, const GpuLight* /*pLight*/) { return GpuErr::NOTAVAILABLE; }

    // Vertex input and shaders.
    virtual GpuResult SetFVF(uint32_t uiFVF) = 0;
    virtual GpuResult SetVertexDeclaration(GpuVertexDeclaration* pDecl) = 0;
    virtual GpuResult SetVertexShader(GpuVertexShader* pShader) = 0;
    virtual GpuResult SetPixelShader(GpuPixelShader* pShader) = 0;
    virtual GpuResult SetVertexShaderConstantF(uint32_t uiStart, const float* pData, uint32_t uiVector4Count) = 0;
    virtual GpuResult SetPixelShaderConstantF(uint32_t uiStart, const float* pData, uint32_t uiVector4Count) = 0;
    virtual GpuResult SetStreamSource(uint32_t uiStream, GpuBuffer* pBuffer, uint32_t uiOffset, uint32_t uiStride) = 0;
    virtual GpuResult SetIndices(GpuBuffer* pBuffer) = 0;
    // Integer constants are four ints per register, booleans one each.
    virtual GpuResult SetVertexShaderConstantI(uint32_t, const int32_t*, uint32_t) { return GpuErr::NOTAVAILABLE; }
    virtual GpuResult SetPixelShaderConstantI(uint32_t, const int32_t*, uint32_t) { return GpuErr::NOTAVAILABLE; }
    virtual GpuResult SetVertexShaderConstantB(uint32_t, const int32_t*, uint32_t) { return GpuErr::NOTAVAILABLE; }
    virtual GpuResult SetPixelShaderConstantB(uint32_t, const int32_t*, uint32_t) { return GpuErr::NOTAVAILABLE; }
    // Instancing divider of a stream; 1 draws every vertex once.
    virtual GpuResult SetStreamSourceFreq(uint32_t, uint32_t) { return GpuErr::NOTAVAILABLE; }

    // Drawing.
    virtual GpuResult DrawPrimitive(uint32_t uiType, uint32_t uiStartVertex, uint32_t uiPrimitiveCount) = 0;
    virtual GpuResult DrawIndexedPrimitive(uint32_t uiType, int32_t iBaseVertex, uint32_t uiMinIndex,
                                           uint32_t uiVertexCount, uint32_t uiStartIndex,
                                           uint32_t uiPrimitiveCount) = 0;
    // Drawing from the caller's memory; afterwards stream 0 and the indices are unset.
    virtual GpuResult DrawPrimitiveUP(uint32_t, uint32_t, const void*, uint32_t) { return GpuErr::NOTAVAILABLE; }
    virtual GpuResult DrawIndexedPrimitiveUP(uint32_t, uint32_t, uint32_t, uint32_t, const void*, uint32_t,
                                             const void*, uint32_t)
    {
        return GpuErr::NOTAVAILABLE;
    }
    // The rectangle that the scissor test (a render state) keeps.
    virtual GpuResult SetScissorRect(const GpuRect*) { return GpuErr::NOTAVAILABLE; }
    // User clip plane uiIndex (a, b, c, d) in clip space: a vertex whose
    // clip-space position p has a p.x + b p.y + c p.z + d p.w < 0 is cut
    // away while bit uiIndex of render state CLIPPLANEENABLE is set.
    virtual GpuResult SetClipPlane(uint32_t, const float*) { return GpuErr::NOTAVAILABLE; }
    virtual GpuResult GetClipPlane(uint32_t, float*) { return GpuErr::NOTAVAILABLE; }

    // What is set now, for callers that put it back later. Textures and
    // shaders come with a reference; NOTAVAILABLE where a backend keeps no copy.
    virtual GpuResult GetRenderState(uint32_t, uint32_t*) { return GpuErr::NOTAVAILABLE; }
    virtual GpuResult GetTextureStageState(uint32_t, uint32_t, uint32_t*) { return GpuErr::NOTAVAILABLE; }
    virtual GpuResult GetSamplerState(uint32_t, uint32_t, uint32_t*) { return GpuErr::NOTAVAILABLE; }
    virtual GpuResult GetTexture(uint32_t, GpuBaseTexture**) { return GpuErr::NOTAVAILABLE; }
    virtual GpuResult GetVertexShader(GpuVertexShader**) { return GpuErr::NOTAVAILABLE; }
    virtual GpuResult GetPixelShader(GpuPixelShader**) { return GpuErr::NOTAVAILABLE; }
    // OK when the pair of shaders (either may be null) can draw together on
    // this device; a backend that links programs links them here.
    virtual GpuResult ValidateShaders(GpuVertexShader*, GpuPixelShader*) { return GpuErr::OK; }
};
