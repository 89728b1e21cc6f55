/*
 * Receives the state changes an effect makes while applying its passes and routes them into the
 * renderer's device-state cache, so that the cache keeps knowing what is set. Transforms,
 * materials and lights are the exception and go straight to the device. Shader constants of all
 * six kinds meet in SetConstants, which hands them to the constant cache. One shared manager is
 * created on demand by Get and removes itself from the static pointer when its last reference is
 * released.
 */
#include "engine/renderer/NiD3DXEffectStateManager.h"

#include "engine/renderer/NiDX9DeviceState.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/renderer/NiDX9ShaderConstantCache.h"
#include "platform/gpu/GpuDevice.h"

NiD3DXEffectStateManager* NiD3DXEffectStateManager::ms_pkManager = nullptr;

namespace
{
// The device-state cache's index of a device sampler state, or -1.
int32_t SamplerIndex(uint32_t uiType)
{
    for (uint32_t i = 0; i < NiD3DDeviceState::SAMPLER_STATE_COUNT; i++)
    {
        if (NiDX9DeviceState::ms_auiSamplerMap[i] == uiType && uiType != 0)
            return int32_t(i);
    }
    return -1;
}

// Every blend stage reads its own coordinate set, untransformed, once a
// vertex program feeds it.
void ResetStageCoordinates(NiDX9DeviceState& kState)
{
    // With four stages, stage 0 reads set 0 and so on up to stage 3 reading set 3, replacing
    // whatever routing was set before.
    const uint32_t uiStages = NiDX9Renderer::GetMaxTextureBlendStages();
    for (uint32_t i = 0; i < uiStages; i++)
    {
        kState.SetStageState(i, GpuTSS::TEXCOORDINDEX, i, false);
        kState.SetStageState(i, GpuTSS::TEXTURETRANSFORMFLAGS, 0, false);
    }
}
}

NiD3DXEffectStateManager* NiD3DXEffectStateManager::Get(NiDX9Renderer* pkRenderer)
{
    // An existing manager is returned whatever renderer is passed, even null; the argument matters
    // only for the first creation. No reference is added for the caller.
    if (ms_pkManager)
        return ms_pkManager;
    if (!pkRenderer || !pkRenderer->GetDeviceState() || !pkRenderer->GetD3DDevice())
        return nullptr;
    ms_pkManager = new NiD3DXEffectStateManager(pkRenderer->GetDeviceState(), pkRenderer->GetD3DDevice());
    return ms_pkManager;
}

NiD3DXEffectStateManager::NiD3DXEffectStateManager(NiDX9DeviceState* pkState, GpuDevice* pkDevice)
    : m_pkDeviceState(pkState), m_pkDevice(pkDevice)
{
    // Only the device is referenced. The device-state cache is a bare pointer and must outlive the
    // manager.
    m_pkDevice->AddRef();
}

NiD3DXEffectStateManager::~NiD3DXEffectStateManager()
{
    m_pkDevice->Release();
    // Lets the next Get build a new manager instead of returning the destroyed one.
    if (ms_pkManager == this)
        ms_pkManager = nullptr;
}

uint32_t NiD3DXEffectStateManager::AddRef()
{
    return ++m_uiRefCount;
}

uint32_t NiD3DXEffectStateManager::Release()
{
    // The count is copied to a local because the member no longer exists after delete this.
    uint32_t uiCount = --m_uiRefCount;
    if (uiCount == 0)
        delete this;
    return uiCount;
}

GpuResult NiD3DXEffectStateManager::SetTransform(uint32_t uiState, const GpuMatrix* pMatrix)
{
    // Bypasses the state cache and passes on the device's own result, as do the material and light
    // methods below.
    return m_pkDevice->SetTransform(uiState, pMatrix);
}

GpuResult NiD3DXEffectStateManager::SetMaterial(const GpuMaterial* pMaterial)
{
    return m_pkDevice->SetMaterial(pMaterial);
}

GpuResult NiD3DXEffectStateManager::SetLight(uint32_t uiIndex, const GpuLight* pLight)
{
    return m_pkDevice->SetLight(uiIndex, pLight);
}

GpuResult NiD3DXEffectStateManager::LightEnable(uint32_t uiIndex, bool bEnable)
{
    return m_pkDevice->LightEnable(uiIndex, bEnable);
}

GpuResult NiD3DXEffectStateManager::SetRenderState(uint32_t uiState, uint32_t uiValue)
{
    // The cache call yields no result that is checked, so the effect is told OK regardless of the
    // value.
    m_pkDeviceState->SetRenderState(uiState, uiValue, false);
    return GpuErr::OK;
}

GpuResult NiD3DXEffectStateManager::SetTexture(uint32_t uiStage, GpuBaseTexture* pTexture)
{
    m_pkDeviceState->SetTexture(uiStage, pTexture);
    return GpuErr::OK;
}

GpuResult NiD3DXEffectStateManager::SetTextureStageState(uint32_t uiStage, uint32_t uiType, uint32_t uiValue)
{
    m_pkDeviceState->SetStageState(uiStage, uiType, uiValue, false);
    return GpuErr::OK;
}

GpuResult NiD3DXEffectStateManager::SetSamplerState(uint32_t uiSampler, uint32_t uiType, uint32_t uiValue)
{
    // The cache keeps its saved value: only the current one moves.
    const int32_t iIndex = SamplerIndex(uiType);
    // A state the cache has no index for is dropped silently and still reported as OK. A value
    // equal to the current one is skipped.
    if (iIndex >= 0 && m_pkDeviceState->GetSamplerState(uiSampler, uint32_t(iIndex)) != uiValue)
        m_pkDeviceState->SetSamplerState(uiSampler, uint32_t(iIndex), uiValue, false);
    return GpuErr::OK;
}

GpuResult NiD3DXEffectStateManager::SetNPatchMode(float)
{
    // The device layer draws no N-patches.
    return GpuErr::NOTAVAILABLE;
}

GpuResult NiD3DXEffectStateManager::SetFVF(uint32_t uiFVF)
{
    m_pkDeviceState->SetFVF(uiFVF, false);
    return GpuErr::OK;
}

GpuResult NiD3DXEffectStateManager::SetVertexShader(GpuVertexShader* pShader)
{
    m_pkDeviceState->SetVertexShader(pShader, false);
    // Done only when a program is bound. Passing null leaves the stage coordinates as the last
    // program's reset left them.
    if (pShader)
        ResetStageCoordinates(*m_pkDeviceState);
    return GpuErr::OK;
}

GpuResult NiD3DXEffectStateManager::SetPixelShader(GpuPixelShader* pShader)
{
    m_pkDeviceState->SetPixelShader(pShader, false);
    return GpuErr::OK;
}

// Common path of the six constant setters, which differ only in the kind they pass. Start and
// count go through unchanged. A missing constant cache or a refused range returns INVALIDCALL, so
// unlike the other cached states a failure here reaches the effect.
GpuResult NiD3DXEffectStateManager::SetConstants(uint32_t eKind, uint32_t uiStart, const void* pvData,
                                                 uint32_t uiCount)
{
    NiDX9ShaderConstantCache* pkCache = m_pkDeviceState->GetShaderConstantCache();
    if (!pkCache || !pkCache->SetValues(NiDX9ShaderConstantCache::Kind(eKind), uiStart, pvData, uiCount))
        return GpuErr::INVALIDCALL;
    return GpuErr::OK;
}

GpuResult NiD3DXEffectStateManager::SetVertexShaderConstantF(uint32_t uiStart, const float* pData, uint32_t uiCount)
{
    return SetConstants(NiDX9ShaderConstantCache::VERTEX_FLOAT, uiStart, pData, uiCount);
}

GpuResult NiD3DXEffectStateManager::SetVertexShaderConstantI(uint32_t uiStart, const int32_t* pData,
                                                             uint32_t uiCount)
{
    return SetConstants(NiDX9ShaderConstantCache::VERTEX_INT, uiStart, pData, uiCount);
}

// Booleans arrive as 32-bit integers, so an array of C++ bool cannot be passed in their place.
GpuResult NiD3DXEffectStateManager::SetVertexShaderConstantB(uint32_t uiStart, const int32_t* pData,
                                                             uint32_t uiCount)
{
    return SetConstants(NiDX9ShaderConstantCache::VERTEX_BOOL, uiStart, pData, uiCount);
}

GpuResult NiD3DXEffectStateManager::SetPixelShaderConstantF(uint32_t uiStart, const float* pData, uint32_t uiCount)
{
    return SetConstants(NiDX9ShaderConstantCache::PIXEL_FLOAT, uiStart, pData, uiCount);
}

GpuResult NiD3DXEffectStateManager::SetPixelShaderConstantI(uint32_t uiStart, const int32_t* pData,
                                                            uint32_t uiCount)
{
    return SetConstants(NiDX9ShaderConstantCache::PIXEL_INT, uiStart, pData, uiCount);
}

// The kind must match the data type: SetConstants takes an untyped pointer, so the compiler would
// not notice a wrong one.
GpuResult NiD3DXEffectStateManager::SetPixelShaderConstantB(uint32_t uiStart, const int32_t* pData,
                                                            uint32_t uiCount)
{
    return SetConstants(NiDX9ShaderConstantCache::PIXEL_BOOL, uiStart, pData, uiCount);
}
