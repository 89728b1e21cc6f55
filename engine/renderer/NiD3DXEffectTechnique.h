#pragma once
// One technique of an effect file: what its annotations ask of the device,
// the parameters it reads, which passes carry programs, and the effect
// shader made for it on its first successful request.
#include <cstdint>

#include "engine/scene/NiContainers.h"
#include "engine/scene/NiObject.h"

using GpuEffectHandle = const void*;
class GpuEffect;
class GpuEffectBase;
class NiD3DXEffectFile;
class NiD3DXEffectParameter;
class NiD3DXEffectShader;
class NiDX9Renderer;
class ShaderRequirementInfo;

// What ParseTechnique read of one technique. The texts belong to the effect.
struct NiD3DXTechniqueDesc
{
    enum : uint32_t
    {
        NBT_NONE = 0,
        NBT_SGE = 0x1000,
        NBT_MAX = 0x2000,
        NBT_ATI = 0x3000,
    };

    uint32_t m_uiNameID = 0;
    const char* m_pcName = nullptr;
    const char* m_pcShaderName = nullptr;
    const char* m_pcDescription = nullptr;
    uint32_t m_uiImplementation = 0;
    uint32_t m_uiPSVersion = 0;
    uint32_t m_uiVSVersion = 0;
    uint32_t m_uiUserVersion = 0;
    uint32_t m_uiBonesPerPartition = 0;
    uint32_t m_uiNBTMethod = NBT_NONE;
    bool m_bUsesPropertyState = false;
    bool m_bUsesLights = false;
    bool m_bSoftwareVPRequired = false;
    bool m_bSoftwareVPFallback = false;
    bool m_bImplicitAlpha = false;
    bool m_bDoubleSided = false;
    bool m_bTransparentRenderOnce = false;
    bool m_bMaterialAlphaModulation = false;
};

// The process-wide record, cleared and filled; copy it at once. Null for a
// null effect or a handle the effect does not know.
const NiD3DXTechniqueDesc* ParseTechnique(GpuEffectBase* pkEffect, GpuEffectHandle hTechnique);

class NiD3DXEffectTechnique : public NiRefObject
{
public:
    NiD3DXEffectTechnique();
    ~NiD3DXEffectTechnique() override;

    void InitFromDesc(const NiD3DXTechniqueDesc& kDesc);

    // At the head of the list; a time parameter marks the technique as
    // using the time.
    void AddParameter(NiD3DXEffectParameter* pkParameter);
    // Unlinks the first parameter of exactly that name; it stays in the file.
    void RemoveParameter(const char* pcName);
    const PtrList<NiD3DXEffectParameter>& GetParameters() const { return m_kParameters; }

    // Looks the technique up in the (re)created effect and refreshes the
    // per-pass program flags. The effect is not held.
    void ResolveHandle(GpuEffect* pkEffect);
    // The effect is gone: no handle until the next ResolveHandle.
    void ClearHandle();
    GpuEffectHandle GetHandle() const { return m_hTechnique; }
    GpuEffect* GetEffect() const { return m_pkEffect; }

    // The technique's shader, made and validated on the first request;
    // null when the device cannot run the technique.
    NiD3DXEffectShader* GetShader(NiDX9Renderer* pkRenderer);
    NiD3DXEffectShader* GetExistingShader() const { return m_pkShader; }

    const char* GetName() const { return m_pcName; }
    uint32_t GetNameID() const { return m_uiNameID; }
    // Null when the technique has no "shadername".
    const char* GetShaderName() const { return m_pcShaderName; }
    // The shader name, or the technique's own name without one.
    const char* GetSetName() const;
    uint32_t GetImplementation() const { return m_uiImplementation; }
    NiD3DXEffectFile* GetFile() const { return m_pkFile; }
    void SetFile(NiD3DXEffectFile* pkFile) { m_pkFile = pkFile; }
    ShaderRequirementInfo* GetImplementationDesc() const { return m_pkImplementationDesc; }

    uint32_t GetPassCount() const { return m_uiPassCount; }
    bool PassHasVertexShader(uint32_t uiPass) const { return uiPass < m_uiPassCount && m_pbHasVertexShader[uiPass]; }
    bool PassHasPixelShader(uint32_t uiPass) const { return uiPass < m_uiPassCount && m_pbHasPixelShader[uiPass]; }
    bool GetUsesTime() const { return m_bUsesTime; }
    bool GetUsesPropertyState() const { return m_bUsesPropertyState; }
    bool GetUsesLights() const { return m_bUsesLights; }
    bool GetSoftwareVPRequired() const { return m_bSoftwareVPRequired; }
    bool GetSoftwareVPFallback() const { return m_bSoftwareVPFallback; }
    bool GetImplicitAlpha() const { return m_bImplicitAlpha; }
    bool GetDoubleSided() const { return m_bDoubleSided; }
    bool GetTransparentRenderOnce() const { return m_bTransparentRenderOnce; }
    bool GetMaterialAlphaModulation() const { return m_bMaterialAlphaModulation; }

private:
    char* m_pcName = nullptr;         // owned
    uint32_t m_uiNameID = 0;
    char* m_pcShaderName = nullptr;   // owned
    uint32_t m_uiImplementation = 0;
    GpuEffectHandle m_hTechnique = nullptr;
    GpuEffect* m_pkEffect = nullptr;          // the file's, not held
    NiD3DXEffectFile* m_pkFile = nullptr;     // not held
    NiD3DXEffectShader* m_pkShader = nullptr; // held
    PtrList<NiD3DXEffectParameter> m_kParameters;
    uint32_t m_uiPassCount = 0;
    bool* m_pbHasVertexShader = nullptr;
    bool* m_pbHasPixelShader = nullptr;
    bool m_bUsesTime = false;
    bool m_bUsesPropertyState = false;
    bool m_bUsesLights = false;
    bool m_bSoftwareVPRequired = false;
    bool m_bSoftwareVPFallback = false;
    bool m_bImplicitAlpha = false;
    bool m_bDoubleSided = false;
    bool m_bTransparentRenderOnce = false;
    bool m_bMaterialAlphaModulation = false;
    ShaderRequirementInfo* m_pkImplementationDesc = nullptr;   // held
};

using NiD3DXEffectTechniquePtr = RefPtr<NiD3DXEffectTechnique>;
