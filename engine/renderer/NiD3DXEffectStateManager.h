#pragma once
// Takes every state, texture, shader and constant an effect pass sets and
// routes it through the renderer's device-state cache and shader constant
// cache, so that unchanged values never reach the device. One instance per
// process at most; it goes at its last Release.
#include <atomic>
#include <cstdint>

#include "platform/effect/GpuEffect.h"

class GpuDevice;
class NiDX9DeviceState;
class NiDX9Renderer;

class NiD3DXEffectStateManager final : public GpuEffectStateManager
{
public:
    // The existing manager whatever the renderer; else a new one with no
    // reference for a renderer with device state and device, or null.
    static NiD3DXEffectStateManager* Get(NiDX9Renderer* pkRenderer);
    static NiD3DXEffectStateManager* GetExisting() { return ms_pkManager; }

    uint32_t AddRef() override;
    uint32_t Release() override;
    uint32_t GetRefCount() const { return m_uiRefCount.load(); }
    GpuResult SetTransform(uint32_t uiState, const GpuMatrix* pMatrix) override;
    GpuResult SetMaterial(const GpuMaterial* pMaterial) override;
    GpuResult SetLight(uint32_t uiIndex, const GpuLight* pLight) override;
    GpuResult LightEnable(uint32_t uiIndex, bool bEnable) override;
    GpuResult SetRenderState(uint32_t uiState, uint32_t uiValue) override;
    GpuResult SetTexture(uint32_t uiStage, GpuBaseTexture* pTexture) override;
    GpuResult SetTextureStageState(uint32_t uiStage, uint32_t uiType, uint32_t uiValue) override;
    GpuResult SetSamplerState(uint32_t uiSampler, uint32_t uiType, uint32_t uiValue) override;
    GpuResult SetNPatchMode(float fSegments) override;
    GpuResult SetFVF(uint32_t uiFVF) override;
    GpuResult SetVertexShader(GpuVertexShader* pShader) override;
    GpuResult SetVertexShaderConstantF(uint32_t uiStart, const float* pData, uint32_t uiCount) override;
    GpuResult SetVertexShaderConstantI(uint32_t uiStart, const int32_t* pData, uint32_t uiCount) override;
    GpuResult SetVertexShaderConstantB(uint32_t uiStart, const int32_t* pData, uint32_t uiCount) override;
    GpuResult SetPixelShader(GpuPixelShader* pShader) override;
    GpuResult SetPixelShaderConstantF(uint32_t uiStart, const float* pData, uint32_t uiCount) override;
    GpuResult SetPixelShaderConstantI(uint32_t uiStart, const int32_t* pData, uint32_t uiCount) override;
    GpuResult SetPixelShaderConstantB(uint32_t uiStart, const int32_t* pData, uint32_t uiCount) override;

private:
    NiD3DXEffectStateManager(NiDX9DeviceState* pkState, GpuDevice* pkDevice);
    ~NiD3DXEffectStateManager();
    GpuResult SetConstants(uint32_t eKind, uint32_t uiStart, const void* pvData, uint32_t uiCount);

    std::atomic<uint32_t> m_uiRefCount{0};
    NiDX9DeviceState* m_pkDeviceState;   // not held
    GpuDevice* m_pkDevice;               // held

    static NiD3DXEffectStateManager* ms_pkManager;
};

// The renderer's effect state manager (see NiD3DXEffectStateManager::Get).
inline GpuEffectStateManager* GetEffectStateManager(NiDX9Renderer* pkRenderer)
{
    return NiD3DXEffectStateManager::Get(pkRenderer);
}
