#pragma once
// The device-state cache of a created device: the render-state base plus the
// vertex input (vertex shader, FVF code or declaration), the sampler states,
// the software vertex-processing switch, the caps-derived flags and the
// defaults re-applied after every reset.
#include <cstdint>

#include "engine/renderer/NiD3DDeviceState.h"
#include "platform/gpu/GpuRecords.h"

class NiDX9DeviceState final : public NiD3DDeviceState
{
public:
    // bFlag80 is the renderer's creation-flag bit 0x80 (stencil available).
    // The newest state also takes the material properties' release hook.
    static NiDX9DeviceState* Create(const GpuCaps& kCaps, NiDX9DeviceStateHost* pHost, bool bFlag80);
    ~NiDX9DeviceState() override;

    uint32_t GetDepthBias() const override;
    void SetDepthBias(uint32_t uiBias) override;
    void ReleaseMaterialBlock(NiMaterialProperty* pMaterial) override;

    void ResetShaderTracking() override;
    void SaveVertexInput() override;
    void RestoreVertexInput() override;

    void SetVertexShader(GpuVertexShader* pShader, bool bSave = false) override;
    GpuVertexShader* GetVertexShader() const override { return m_pCurrentVertexShader; }
    void RestoreVertexShader() override;
    void ClearVertexShader(GpuVertexShader* pShader) override;

    // FVF 0 is ignored; 0 is returned while a declaration is in use.
    void SetFVF(uint32_t uiFVF, bool bSave = false) override;
    uint32_t GetFVF() const override { return m_bDeclarationInUse ? 0 : m_uiCurrentFVF; }
    void RestoreFVF() override;
    // Clearing the current code leaves XYZ on the device, never 0.
    void ClearFVF(uint32_t uiFVF) override;

    // A null declaration is ignored; null is returned while an FVF is in use.
    void SetDeclaration(GpuVertexDeclaration* pDecl, bool bSave = false) override;
    GpuVertexDeclaration* GetDeclaration() const override
    {
        return m_bDeclarationInUse ? m_pCurrentDeclaration : nullptr;
    }
    void RestoreDeclaration() override;
    void ClearDeclaration(GpuVertexDeclaration* pDecl) override;

    // Only a changed value reaches the device, and only then is the old one
    // saved. Indices 13-16 have no device state and stay in the cache.
    void SetSamplerState(uint32_t uiSampler, uint32_t uiIndex, uint32_t uiValue, bool bSave = false) override
    {
        if (uiSampler >= STAGE_COUNT || uiIndex >= SAMPLER_STATE_COUNT)
            return;
        StatePair& kPair = m_aakSamplerStates[uiSampler][uiIndex];
        if (kPair.m_uiCurrent != uiValue)
            SendSamplerState(kPair, uiSampler, uiIndex, uiValue, bSave);
    }
    // SetSamplerState without save for each index whose bit is set in
    // uiMask, lowest first; puiValues is indexed by engine sampler index.
    void SetSamplerStates(uint32_t uiSampler, uint32_t uiMask, const uint32_t* puiValues)
    {
        if (uiSampler >= STAGE_COUNT)
            return;
        StatePair* pkPairs = m_aakSamplerStates[uiSampler];
        for (uiMask &= (1u << SAMPLER_STATE_COUNT) - 1; uiMask; uiMask &= uiMask - 1)
        {
            const uint32_t uiIndex = uint32_t(__builtin_ctz(uiMask));
            if (pkPairs[uiIndex].m_uiCurrent != puiValues[uiIndex])
                SendSamplerState(pkPairs[uiIndex], uiSampler, uiIndex, puiValues[uiIndex], false);
        }
    }
    uint32_t GetSamplerState(uint32_t uiSampler, uint32_t uiIndex) const override;
    void RestoreSamplerState(uint32_t uiSampler, uint32_t uiIndex) override;
    uint32_t GetSavedSamplerState(uint32_t uiSampler, uint32_t uiIndex) const;

    // Acts only on a device created with mixed vertex processing.
    void SetSoftwareVertexProcessing(bool bOn) override
    {
        if (bOn != m_bSoftwareVertexProcessing)
            ChangeSoftwareVertexProcessing(bOn);
    }
    bool GetSoftwareVertexProcessing() const override { return m_bSoftwareVertexProcessing; }

    void InitializeDefaults() override;
    void ReadCaps() override;

    const GpuCaps& GetCaps() const { return m_kCaps; }
    uint32_t GetSavedFVF() const { return m_uiSavedFVF; }
    GpuVertexShader* GetSavedVertexShader() const { return m_pSavedVertexShader; }
    GpuVertexDeclaration* GetSavedDeclaration() const { return m_pSavedDeclaration; }

    // Device sampler state of each engine sampler index; 0 where there is none.
    static const uint32_t ms_auiSamplerMap[SAMPLER_STATE_COUNT];

private:
    NiDX9DeviceState(const GpuCaps& kCaps, NiDX9DeviceStateHost* pHost);
    // NiMaterialProperty's release hook: the live state forgets the block.
    static void ReleaseMaterialHook(NiMaterialProperty* pMaterial);
    void ChangeSoftwareVertexProcessing(bool bOn);
    void SendSamplerState(StatePair& kPair, uint32_t uiSampler, uint32_t uiIndex, uint32_t uiValue, bool bSave);

    bool m_bDeclarationInUse = false;
    uint32_t m_uiCurrentFVF = 0;
    uint32_t m_uiSavedFVF = 0;
    GpuVertexDeclaration* m_pCurrentDeclaration = nullptr;
    GpuVertexDeclaration* m_pSavedDeclaration = nullptr;
    bool m_bSoftwareVertexProcessing = false;
    GpuCaps m_kCaps;
};
