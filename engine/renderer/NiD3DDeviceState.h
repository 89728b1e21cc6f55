#pragma once
// The renderer's cache of render states, texture-stage states, textures and
// the pixel shader on the device. Every entry keeps the value last set
// (current) and a value to put back (saved); a set that equals the current
// value never reaches the device. States use the device's own numbering.
//
// The rendering properties (alpha, fog, material, stencil, z-buffer...) are
// mapped onto these states through the tables below; values read from
// properties that fall outside a table leave that state alone.
#include <cstdint>

#include "engine/renderer/NiDX9MaterialTracker.h"
#include "engine/scene/NiColor.h"
#include "engine/scene/NiObject.h"

class GpuDevice;
class GpuBaseTexture;
class GpuPixelShader;
class GpuVertexShader;
class GpuVertexDeclaration;
class NiDX9DeviceStateHost;
class NiDX9ShaderConstantCache;
class NiAlphaProperty;
class NiDitherProperty;
class NiFogProperty;
class NiMaterialProperty;
class NiPropertySet;
class NiShadeProperty;
class NiSpecularProperty;
class NiStencilProperty;
class NiWireframeProperty;
class NiZBufferProperty;
class Transform;

class NiD3DDeviceState : public NiRefObject
{
public:
    enum : uint32_t
    {
        RENDER_STATE_COUNT = 256,
        STAGE_COUNT = 16,
        STAGE_STATE_COUNT = 33,
        SAMPLER_STATE_COUNT = 17,
        RENDER_STATE_DEFAULT_COUNT = 103,
        STAGE_DEFAULT_COUNT = 17,
        SAMPLER_DEFAULT_COUNT = 13,
        // No value known yet: the first set of every entry reaches the device.
        UNSET = 0x7FFFFFFF,
    };

    // Bits of the flags word, set from the caps by the subclass.
    enum : uint32_t
    {
        FLAG_TABLE_FOG = 0x1,
        FLAG_CREATED = 0x2,
        FLAG_CREATION_80 = 0x4,
        FLAG_CAPS_READ = 0x8,
        FLAG_WBUFFER = 0x10,
        FLAG_BORDER_ADDRESS = 0x20,
    };

    struct StatePair
    {
        uint32_t m_uiCurrent;
        uint32_t m_uiSaved;
    };
    struct StateDefault
    {
        uint32_t m_uiState;
        uint32_t m_uiValue;
    };

    ~NiD3DDeviceState() override;

    uint32_t GetFlags() const { return m_uiFlags; }
    bool GetDepth16() const { return m_bDepth16; }

    // The set's properties in the order wireframe, shade, alpha, z-buffer,
    // dither, specular, stencil, material, fog; slots without a property are
    // skipped. No apply operation saves.
    void ApplyProperties(const NiPropertySet& kState);
    void ApplyAlpha(const NiAlphaProperty& kAlpha);
    void ApplyDither(const NiDitherProperty& kDither);
    // Needs the fog range and density set first.
    void ApplyFog(const NiFogProperty& kFog);
    // Sends the material only when the tracker reports a change.
    void ApplyMaterial(NiMaterialProperty& kMaterial);
    void ApplyShade(const NiShadeProperty& kShade);
    void ApplySpecular(const NiSpecularProperty& kSpecular);
    void ApplyStencil(const NiStencilProperty& kStencil);
    void ApplyWireframe(const NiWireframeProperty& kWireframe);
    void ApplyZBuffer(const NiZBufferProperty& kZBuffer);
    // Blending and testing off, source alpha over inverse source alpha.
    void ApplyDefaultAlpha();
    NiAlphaProperty* GetDefaultAlpha() const { return m_pDefaultAlpha; }
    // Frees the property's device-material block.
    virtual void ReleaseMaterialBlock(NiMaterialProperty*) {}
    const NiDX9MaterialTracker& GetMaterialTracker() const { return m_kMaterialTracker; }
    bool GetMaterialChanged() const { return m_bMaterialChanged; }

    void SetBonesPerVertex(uint16_t usBones);
    // NORMALIZENORMALS off only for a scale within [0.99, 1.01] and neither
    // force flag set.
    void UpdateNormalization(const Transform& kWorld);
    virtual uint32_t GetDepthBias() const { return 0; }
    virtual void SetDepthBias(uint32_t) {}
    // Only devices with W-buffer support take true.
    void SetUseWBuffer(bool bUse);
    bool GetUseWBuffer() const { return m_bUseWBuffer; }
    float GetFogDensity() const { return m_fFogDensity; }
    void SetFogDensity(float fDensity);
    float GetFogDensityTerm() const { return m_fFogDensityTerm; }
    void SetFogRange(float fNear, float fFar);
    float GetFogNear() const { return m_fFogNear; }
    float GetFogFar() const { return m_fFogFar; }
    float GetFogRange() const { return m_fFogRange; }
    bool GetCullFlip() const { return m_bCullFlip; }
    void SetCullFlip(bool bFlip) { m_bCullFlip = bFlip; }
    const Color& GetFogColor() const { return m_kFogColor; }
    uint32_t GetPackedFogColor() const { return m_uiPackedFogColor; }

    // Render states. Numbers at or above RENDER_STATE_COUNT are ignored.
    void InitializeRenderStates();
    void SaveRenderStates();
    void RestoreRenderState(uint32_t uiState);
    void RestoreRenderStates();
    // With bSave the current value is saved first, even when value equals it.
    void SetRenderState(uint32_t uiState, uint32_t uiValue, bool bSave = false)
    {
        if (uiState >= RENDER_STATE_COUNT)
            return;
        StatePair& kPair = m_akRenderStates[uiState];
        if (bSave)
            kPair.m_uiSaved = kPair.m_uiCurrent;
        if (kPair.m_uiCurrent != uiValue)
            SendRenderState(kPair, uiState, uiValue);
    }
    uint32_t GetRenderState(uint32_t uiState) const
    {
        return uiState < RENDER_STATE_COUNT ? m_akRenderStates[uiState].m_uiCurrent : UNSET;
    }
    uint32_t GetSavedRenderState(uint32_t uiState) const
    {
        return uiState < RENDER_STATE_COUNT ? m_akRenderStates[uiState].m_uiSaved : UNSET;
    }
    // The table InitializeRenderStates writes (the device's documented defaults).
    uint32_t GetRenderStateDefault(uint32_t uiState) const;

    // Shader tracking; a saved value of NothingSaved marks that no set with
    // save came since the last reset, and restores then leave the device alone.
    virtual void ResetShaderTracking();
    virtual void SaveVertexInput();
    virtual void RestoreVertexInput();
    void SetPixelShader(GpuPixelShader* pShader, bool bSave = false);
    GpuPixelShader* GetPixelShader() const { return m_pCurrentPixelShader; }
    void RestorePixelShader();
    void ClearPixelShader(GpuPixelShader* pShader);

    virtual void SetVertexShader(GpuVertexShader* pShader, bool bSave = false) = 0;
    virtual GpuVertexShader* GetVertexShader() const = 0;
    virtual void RestoreVertexShader() = 0;
    virtual void ClearVertexShader(GpuVertexShader* pShader) = 0;
    virtual void SetFVF(uint32_t uiFVF, bool bSave = false) = 0;
    virtual uint32_t GetFVF() const = 0;
    virtual void RestoreFVF() = 0;
    virtual void ClearFVF(uint32_t uiFVF) = 0;
    virtual void SetDeclaration(GpuVertexDeclaration* pDecl, bool bSave = false) = 0;
    virtual GpuVertexDeclaration* GetDeclaration() const = 0;
    virtual void RestoreDeclaration() = 0;
    virtual void ClearDeclaration(GpuVertexDeclaration* pDecl) = 0;

    // Texture-stage states, for stages below 16 and states below 33.
    void InitializeStageStates();
    // Stage and sampler states of every blend stage of the device.
    void SaveStageStates();
    void RestoreStageState(uint32_t uiStage, uint32_t uiState);
    void RestoreStageStates();
    void SetStageState(uint32_t uiStage, uint32_t uiState, uint32_t uiValue, bool bSave = false)
    {
        if (uiStage >= STAGE_COUNT || uiState >= STAGE_STATE_COUNT)
            return;
        StatePair& kPair = m_aakStageStates[uiStage][uiState];
        if (bSave)
            kPair.m_uiSaved = kPair.m_uiCurrent;
        if (kPair.m_uiCurrent != uiValue)
            SendStageState(kPair, uiStage, uiState, uiValue);
    }
    uint32_t GetStageState(uint32_t uiStage, uint32_t uiState) const;
    // SetStageState without save for each state whose bit is set in uiMask,
    // lowest first; puiValues is indexed by state.
    void SetStageStates(uint32_t uiStage, uint64_t uiMask, const uint32_t* puiValues)
    {
        if (uiStage >= STAGE_COUNT)
            return;
        StatePair* pkPairs = m_aakStageStates[uiStage];
        for (uiMask &= (uint64_t(1) << STAGE_STATE_COUNT) - 1; uiMask; uiMask &= uiMask - 1)
        {
            const uint32_t uiState = uint32_t(__builtin_ctzll(uiMask));
            if (pkPairs[uiState].m_uiCurrent != puiValues[uiState])
                SendStageState(pkPairs[uiState], uiStage, uiState, puiValues[uiState]);
        }
    }
    // Unbinds the texture of every stage from uiFirst to uiStages - 1 and
    // sets its COLOROP and ALPHAOP to DISABLE and its TEXTURETRANSFORMFLAGS
    // to 0; beyond that, up to uiSamplers - 1, only unbinds textures.
    void DisableStages(uint32_t uiFirst, uint32_t uiStages, uint32_t uiSamplers);

    // Samplers below 16, engine sampler indices below 17.
    virtual void SetSamplerState(uint32_t uiSampler, uint32_t uiIndex, uint32_t uiValue, bool bSave = false) = 0;
    virtual uint32_t GetSamplerState(uint32_t uiSampler, uint32_t uiIndex) const = 0;
    virtual void RestoreSamplerState(uint32_t uiSampler, uint32_t uiIndex) = 0;

    // Forgets the bound textures without telling the device.
    void ClearTextures();
    void SetTexture(uint32_t uiStage, GpuBaseTexture* pTexture)
    {
        if (uiStage < STAGE_COUNT && m_apTextures[uiStage] != pTexture)
            SendTexture(uiStage, pTexture);
    }
    GpuBaseTexture* GetTexture(uint32_t uiStage) const { return uiStage < STAGE_COUNT ? m_apTextures[uiStage] : nullptr; }
    // Unbinds the texture from every stage that holds it.
    void ClearTexture(GpuBaseTexture* pTexture);

    virtual void SetSoftwareVertexProcessing(bool) {}
    virtual bool GetSoftwareVertexProcessing() const { return false; }
    void SetForceNormalizeA(bool bForce) { m_bForceNormalizeA = bForce; }
    bool GetForceNormalizeA() const { return m_bForceNormalizeA; }
    void SetForceNormalizeB(bool bForce) { m_bForceNormalizeB = bForce; }
    bool GetForceNormalizeB() const { return m_bForceNormalizeB; }

    virtual void InitializeDefaults();
    virtual void ReadCaps() {}

    // The shadow shader constants programs write into; null until the
    // subclass makes it.
    NiDX9ShaderConstantCache* GetShaderConstantCache() const { return m_pkConstantCache; }

    // Property-to-state tables, in the properties' own orders.
    static const uint32_t ms_auiVertexBlend[5];
    static const uint32_t ms_auiBlend[11];
    static const uint32_t ms_auiAlphaTest[8];
    static const uint32_t ms_auiStencilFunc[8];
    static const uint32_t ms_auiStencilAction[6];
    static const uint32_t ms_aauiCull[4][2];   // [draw mode][cull flip]
    static const uint32_t ms_auiZTest[8];
    // Sampler defaults by engine sampler index 0-12.
    static const uint32_t ms_auiSamplerDefaults[SAMPLER_DEFAULT_COUNT];
    // Source and destination blend functions of the default alpha property.
    static const uint32_t DEFAULT_SRC_BLEND_FUNCTION = 6;
    static const uint32_t DEFAULT_DEST_BLEND_FUNCTION = 7;

    template <class T>
    static T* NothingSaved()
    {
        return reinterpret_cast<T*>(uintptr_t(1));
    }

protected:
    explicit NiD3DDeviceState(NiDX9DeviceStateHost* pHost);

    // Binds a texture the stage does not hold yet.
    void SendTexture(uint32_t uiStage, GpuBaseTexture* pTexture);

    // Set-with-save and clear of a tracked object (shaders, declarations);
    // pfnSend tells the device.
    template <class T, class Send>
    static void SetTracked(T*& rpCurrent, T*& rpSaved, T* pObject, bool bSave, Send pfnSend)
    {
        if (bSave)
            rpSaved = rpCurrent;
        if (pObject != rpCurrent)
        {
            rpCurrent = pObject;
            pfnSend(pObject);
        }
    }
    template <class T, class Send>
    static void ClearTracked(T*& rpCurrent, T*& rpSaved, T* pObject, Send pfnSend)
    {
        if (pObject == rpCurrent)
        {
            rpCurrent = nullptr;
            pfnSend(static_cast<T*>(nullptr));
        }
        if (pObject == rpSaved)
            rpSaved = nullptr;
    }

    void SendRenderState(StatePair& kPair, uint32_t uiState, uint32_t uiValue);
    void SendStageState(StatePair& kPair, uint32_t uiStage, uint32_t uiState, uint32_t uiValue);
    void SetRenderStateDefault(uint32_t uiState, uint32_t uiValue);
    // Every cached state back to the defaults, on the device too; shader
    // tracking reset, textures forgotten, the material marked changed.
    void ResetDeviceStates();
    // The renderer's starting states, set through the cache. The device
    // list adds FOGVERTEXMODE and leaves MULTISAMPLEANTIALIAS alone.
    void SetInitialRenderStates(bool bDX9List);
    // Restores the fog colour to the default fog property's and repacks it.
    void ResetFogColor();
    void SetFogColor(const Color& kColor);
    // The texture blend stages of the device, at most 16.
    uint32_t GetStageCount() const { return m_uiStageCount; }

    uint32_t m_uiFlags = 0;
    bool m_bDepth16 = false;
    float m_fFogNear = 0.0f;
    float m_fFogFar = 0.0f;
    float m_fFogRange = 0.0f;
    float m_fFogDensityTerm = 0.0f;
    float m_fFogDensity = 1.0f;
    Color m_kFogColor;
    uint32_t m_uiPackedFogColor = 0;
    bool m_bCullFlip = false;
    NiAlphaProperty* m_pDefaultAlpha;    // held
    NiDX9MaterialTracker m_kMaterialTracker;
    bool m_bMaterialChanged = false;
    bool m_bUseWBuffer = false;
    uint32_t m_uiStageCount = 0;

    StatePair m_akRenderStates[RENDER_STATE_COUNT];
    StatePair m_aakStageStates[STAGE_COUNT][STAGE_STATE_COUNT];
    StatePair m_aakSamplerStates[STAGE_COUNT][SAMPLER_STATE_COUNT];
    GpuBaseTexture* m_apTextures[STAGE_COUNT] = {};
    // Bit s: stage s holds a texture.
    uint32_t m_uiBoundTextures = 0;
    // Bit s: stage s was disabled by DisableStages and no stage state of it
    // has reached the device since.
    uint32_t m_uiDisabledStages = 0;
    StateDefault m_akRenderStateDefaults[RENDER_STATE_DEFAULT_COUNT];

    GpuVertexShader* m_pCurrentVertexShader = nullptr;
    GpuVertexShader* m_pSavedVertexShader = nullptr;
    GpuPixelShader* m_pCurrentPixelShader = nullptr;
    GpuPixelShader* m_pSavedPixelShader = nullptr;

    bool m_bForceNormalizeA = false;
    bool m_bForceNormalizeB = false;

    GpuDevice* m_pD3DDevice = nullptr;   // held
    NiDX9ShaderConstantCache* m_pkConstantCache = nullptr;   // held
    NiDX9DeviceStateHost* m_pHost;       // the renderer, not held
};

// 0xFF000000 | R << 16 | G << 8 | B, each channel times 255 truncated and
// masked to 8 bits.
uint32_t NiPackFogColor(const Color& kColor);
