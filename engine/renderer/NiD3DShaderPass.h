#pragma once
// One pass of a shader: the texture stages, a render-state set, optional
// pixel and vertex programs with their constant maps and a request for
// software vertex processing. Passes come from a pool and go back to it when
// their last reference goes; the shader rebuilds them cheaply per geometry.
#include <cstdint>

#include "engine/renderer/NiD3DRendererBinding.h"
#include "engine/renderer/NiD3DStageUnit.h"
#include "engine/scene/NiSkinPartition.h"

class NiD3DPixelProgram;
class NiD3DRenderStateSet;
class NiD3DShaderConstantMap;
class NiD3DVertexProgram;
class NiDX9GeometryBufferData;
class NiEffectSet;
class NiGeometry;
class NiPropertySet;
class NiSkinInstance;
class SphereBound;
class Transform;

class NiD3DShaderPass : public CQHeapObject, public NiD3DPoolEntry
{
public:
    enum : uint32_t
    {
        MAX_STAGES = 16,
        NAME_SIZE = 16,
    };

    NiD3DShaderPass();
    virtual ~NiD3DShaderPass();
    NiD3DShaderPass(const NiD3DShaderPass&) = delete;
    NiD3DShaderPass& operator=(const NiD3DShaderPass&) = delete;

    // A pass from the pool (made first when needed) with one reference for the caller.
    static NiD3DShaderPass* Create();
    // The pass and texture-stage pools, made and destroyed together.
    static void CreatePools();
    static void DestroyPools();
    // The renderer that passes and render-state sets act on (null detaches).
    static void SetRenderer(NiDX9Renderer* pkRenderer) { ms_kBinding.Bind(pkRenderer); }
    static const NiD3DRendererBinding& GetBinding() { return ms_kBinding; }

    void IncRefCount() { m_uiRefCount++; }
    // The last reference empties a pooled pass and returns it, or destroys another.
    void DecRefCount()
    {
        if (--m_uiRefCount == 0)
            Release();
    }
    uint32_t GetRefCount() const { return m_uiRefCount; }

    // 1 for an index the device cannot texture from; 0 otherwise (indices
    // beyond the blend stages are not stored).
    uint32_t SetStage(uint32_t uiIndex, NiD3DStageUnit* pkStage);
    NiD3DStageUnit* GetStage(uint32_t uiIndex) const { return uiIndex < MAX_STAGES ? m_aspStages[uiIndex] : nullptr; }
    uint32_t GetStageCount() const { return m_uiStageCount; }
    uint32_t GetSetStageCount() const { return m_uiSetStageCount; }
    uint32_t GetTexturedStageCount() const { return m_uiTexturedStageCount; }

    virtual uint32_t ApplyPrograms(NiGeometry* pkGeometry, NiSkinInstance* pkSkin, NiSkinPartition::Partition* pkPartition,
                                   NiDX9GeometryBufferData* pkRendererData, const NiPropertySet* pkState,
                                   const NiEffectSet* pkEffects, const Transform& kWorld, const SphereBound& kBound,
                                   uint32_t uiPass);
    virtual uint32_t ApplyStates(NiGeometry* pkGeometry, NiSkinInstance* pkSkin, NiDX9GeometryBufferData* pkRendererData,
                                 const NiPropertySet* pkState, const NiEffectSet* pkEffects, const Transform& kWorld,
                                 const SphereBound& kBound);
    virtual uint32_t RestoreStates(uint32_t uiPass);

    // The pass owns its render-state set; a new one returns the old to its pool.
    NiD3DRenderStateSet* GetRenderStateSet() const { return m_pkRenderStates; }
    void SetRenderStateSet(NiD3DRenderStateSet* pkSet);
    NiD3DPixelProgram* GetPixelProgram() const;
    void SetPixelProgram(NiD3DPixelProgram* pkProgram);
    NiD3DVertexProgram* GetVertexProgram() const;
    void SetVertexProgram(NiD3DVertexProgram* pkProgram);
    NiD3DShaderConstantMap* GetPixelConstantMap() const;
    void SetPixelConstantMap(NiD3DShaderConstantMap* pkMap);
    NiD3DShaderConstantMap* GetVertexConstantMap() const;
    void SetVertexConstantMap(NiD3DShaderConstantMap* pkMap);
    bool GetSoftwareVertexProcessing() const { return m_bSoftwareVP; }
    void SetSoftwareVertexProcessing(bool bSoftware) { m_bSoftwareVP = bSoftware; }
    bool IsPooled() const { return m_bPooled; }

private:
    void Release();
    // Drops programs, maps, the set and every stage; counts 0.
    void Empty();

    char m_acName[NAME_SIZE];
    uint32_t m_uiStageCount = 0;
    uint32_t m_uiSetStageCount = 0;
    uint32_t m_uiTexturedStageCount = 0;
    NiD3DStageUnitPtr m_aspStages[MAX_STAGES];
    uint32_t m_uiStageArraySize = 0;   // one past the highest slot stored
    NiD3DRenderStateSet* m_pkRenderStates = nullptr;
    NiD3DShaderConstantMap* m_pkPixelConstantMap = nullptr;   // held
    NiD3DPixelProgram* m_pkPixelProgram = nullptr;            // held
    NiD3DShaderConstantMap* m_pkVertexConstantMap = nullptr;  // held
    NiD3DVertexProgram* m_pkVertexProgram = nullptr;          // held
    bool m_bSoftwareVP = false;
    bool m_bPooled = false;
    uint32_t m_uiRefCount = 0;

    static NiD3DRendererBinding ms_kBinding;
};

using NiD3DShaderPassPtr = RefPtr<NiD3DShaderPass>;
