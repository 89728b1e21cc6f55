/*
 * Stands in for a graphics device behind the GpuBindingDevice interface, so that rendering code
 * can run unchanged and then be checked by what it sent. Callers create objects, bind them, set
 * state and draw through the overrides, then read the outcome from the log, the last render state
 * values, the bound textures and the live-object counts. The log is either the system's or the
 * device's own, and both are reached through one pointer. To recover from a loss, poll
 * TestCooperativeLevel, release the default-pool objects and any of the device's surfaces still
 * held, and only then call Reset.
 */
#pragma once
// A device that draws nothing: it logs every call with its arguments (see
// GpuRecordingLog), keeps its resources in memory so that locks give real
// bytes, holds references on what is bound to it, refuses a reset while
// default-pool objects live, and can be made lost or not-reset. With recording off it is a null device that only counts calls.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gpu/GpuBindingDevice.h"
#include "platform/gpu/GpuRecordingLog.h"

class GpuRecordingSystem;

// This class adds fields only for the log, the default-pool count, render states and clip planes.
// Bound textures, buffers, shaders and targets have no field here; that state belongs to the base
// class.
class GpuRecordingDevice : public GpuBindingDevice
{
public:
    // pSystem (held) supplies the log; without one the device keeps its own.
    GpuRecordingDevice(GpuRecordingSystem* pSystem, const GpuCaps& kCaps, const GpuPresentParams& kParams,
                       uint32_t uiBehaviorFlags);

    // The reference may lead into the device itself or into its system, so don't keep it after the
    // device is gone.
    GpuRecordingLog& GetLog() { return *m_pLog; }
    // The value last sent for a render state (0x7FFFFFFF before any).
    uint32_t GetRenderStateValue(uint32_t uiState) const;
    GpuBaseTexture* GetBoundTexture(uint32_t uiStage) const;
    // Objects created and not yet destroyed, the device's own surfaces included.
    static uint32_t LiveResourceCount();
    // Default-pool objects of this device still alive; Reset refuses while
    // any is, or while its own surfaces are held outside the device.
    uint32_t LiveDefaultPoolResources() const;

    const char* GetLabel() const override { return "device"; }

    GpuResult TestCooperativeLevel() override;
    // The parameters are passed by non-const pointer, so don't rely on them being unchanged after
    // the call.
    GpuResult Reset(GpuPresentParams* pParams) override;
    GpuResult GetDeviceCaps(GpuCaps* pCaps) override;
    uint32_t GetAvailableTextureMem() override;
    GpuResult EvictManagedResources() override;
    GpuResult SetSoftwareVertexProcessing(bool bSoftware) override;

    GpuResult BeginScene() override;
    GpuResult EndScene() override;
    GpuResult Present(const GpuRect* pSource, const GpuRect* pDest, void* hWindow) override;
    GpuResult Clear(uint32_t uiRectCount, const GpuRect* pRects, uint32_t uiFlags, uint32_t uiColor, float fZ,
                    uint32_t uiStencil) override;
    // A back buffer is one of the device's own surfaces: a caller that still holds it makes Reset
    // refuse, even when no default-pool object is left.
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
    // Index and vertex buffers share the type GpuBuffer, so the compiler won't catch one being
    // passed where SetStreamSource or SetIndices expects the other.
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
    // The count is in vectors of four floats, not in floats: a count of 3 covers 12 values at
    // pData, which must all be readable.
    GpuResult SetVertexShaderConstantF(uint32_t uiStart, const float* pData, uint32_t uiVector4Count) override;
    GpuResult SetPixelShaderConstantF(uint32_t uiStart, const float* pData, uint32_t uiVector4Count) override;
    GpuResult SetStreamSource(uint32_t uiStream, GpuBuffer* pBuffer, uint32_t uiOffset, uint32_t uiStride) override;
    GpuResult SetIndices(GpuBuffer* pBuffer) override;
    GpuResult SetVertexShaderConstantI(uint32_t uiStart, const int32_t* pData, uint32_t uiVector4Count) override;
    GpuResult SetPixelShaderConstantI(uint32_t uiStart, const int32_t* pData, uint32_t uiVector4Count) override;
    GpuResult SetVertexShaderConstantB(uint32_t uiStart, const int32_t* pData, uint32_t uiCount) override;
    GpuResult SetPixelShaderConstantB(uint32_t uiStart, const int32_t* pData, uint32_t uiCount) override;
    GpuResult SetStreamSourceFreq(uint32_t uiStream, uint32_t uiFrequency) override;
    GpuResult GetRenderState(uint32_t uiState, uint32_t* puiValue) override;
    GpuResult SetClipPlane(uint32_t uiIndex, const float* pfPlane) override;
    // pfPlane needs room for four floats, the width of one row of m_aafClipPlanes.
    GpuResult GetClipPlane(uint32_t uiIndex, float* pfPlane) override;

    GpuResult DrawPrimitive(uint32_t uiType, uint32_t uiStartVertex, uint32_t uiPrimitiveCount) override;
    // The base vertex is signed, unlike the other offsets, so a negative value is legal and must
    // not be stored or compared as unsigned.
    GpuResult DrawIndexedPrimitive(uint32_t uiType, int32_t iBaseVertex, uint32_t uiMinIndex, uint32_t uiVertexCount,
                                   uint32_t uiStartIndex, uint32_t uiPrimitiveCount) override;

private:
    // Private, so outside code can neither delete a GpuRecordingDevice directly nor place one on
    // the stack. Create it with new and let its reference count end its life.
    ~GpuRecordingDevice() override;
    void CreateDefaultSurfaces();
    // Const, so asking whether a reset may go ahead leaves the device as it was.
    bool ReadyForReset() const;

    // A raw pointer although the device holds the system, so nothing lets go of it automatically.
    // Null when the device was made without a system. The hold must last as long as m_pLog may
    // point at the system's log.
    GpuRecordingSystem* m_pSystem;
    // Declared before m_pLog, and so constructed first: its address can be given to m_pLog in the
    // initializer list. It exists even when the system's log is in use.
    GpuRecordingLog m_kOwnLog;
    GpuRecordingLog* m_pLog;
    // Shared rather than a plain counter, so that whoever else holds the pointer can still reach
    // the count after the device is destroyed.
    std::shared_ptr<uint32_t> m_spDefaultResources;

    // A state that was never sent reads as 0x7FFFFFFF, which keeps it apart from one set to 0:
    // after only SetRenderState(7, 0), state 7 gives 0 and state 8 gives 0x7FFFFFFF.
    std::vector<uint32_t> m_kRenderStates;
    // Six planes of four coefficients, so valid plane indices run from 0 to 5. They start as
    // zeros, so a plane has defined values before the first SetClipPlane.
    float m_aafClipPlanes[6][4] = {};
};
