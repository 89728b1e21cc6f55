/*
 * Declares a shader whose rendering is carried out by an effect rather than by passes of its own.
 * It is filled in from outside: AttachEffect supplies the effect and the technique handle,
 * SetTechnique the owning technique, and the small setters the bone layout, software vertex
 * processing and implementation number. A draw then reaches it through the overridden virtuals,
 * with FirstPass and NextPass stepping through the passes. UpdateRender and SetupPass are
 * deliberately empty. Of the objects it points to, it holds a reference to just one, so the others
 * must outlive it.
 */
#pragma once
// The shader of one effect technique: the effect's passes replace the
// shader's own, the technique's parameters get their values before every
// pass, and the vertex declaration comes from what the pass programs read.
#include <cstdint>

#include "engine/renderer/NiD3DShader.h"

using GpuEffectHandle = const void*;
class GpuEffect;
class GpuEffectBase;
class NiD3DXEffectTechnique;

class NiD3DXEffectShader : public NiD3DShader
{
public:
    static const NiTypeRecord ms_Type;

    NiD3DXEffectShader();
    ~NiD3DXEffectShader() override;

    const NiTypeRecord* GetClassRecord() const override { return &ms_Type; }
    bool SetupGeometry(NiGeometry* pkGeometry) override;
    bool Initialize(NiDX9Renderer* pkRenderer) override;
    int32_t PrepareRender(NiGeometry* pkGeometry, NiSkinInstance* pkSkin, NiDX9GeometryBufferData* pkRendererData,
                          const NiPropertySet* pkState, const NiEffectSet* pkEffects, const Transform& kWorld,
                          const SphereBound& kBound) override;
    // Overridden with an empty body so that the base class's version does not run for an effect
    // shader; the arguments are ignored and the result is a constant 0.
    int32_t UpdateRender(NiGeometry*, NiSkinInstance*, NiDX9GeometryBufferData*, const NiPropertySet*,
                         const NiEffectSet*, const Transform&, const SphereBound&) override
    {
        return 0;
    }
    // The effect applies its own passes.
    int32_t SetupPass(NiGeometry*, NiSkinInstance*, NiDX9GeometryBufferData*, const NiPropertySet*,
                      const NiEffectSet*, const Transform&, const SphereBound&) override
    {
        return 0;
    }
    int32_t SetupTransforms(NiGeometry* pkGeometry, NiSkinInstance* pkSkin, NiSkinPartition::Partition* pkPartition,
                            NiDX9GeometryBufferData* pkRendererData, const NiPropertySet* pkState,
                            const NiEffectSet* pkEffects, const Transform& kWorld, const SphereBound& kBound) override;
    int32_t SetupPrograms(NiGeometry* pkGeometry, NiSkinInstance* pkSkin, NiSkinPartition::Partition* pkPartition,
                          NiDX9GeometryBufferData* pkRendererData, const NiPropertySet* pkState,
                          const NiEffectSet* pkEffects, const Transform& kWorld, const SphereBound& kBound) override;
    int32_t FinishPass(NiGeometry*, NiSkinInstance*, NiSkinPartition::Partition*, NiDX9GeometryBufferData*,
                       const NiPropertySet*, const NiEffectSet*, const Transform&, const SphereBound&) override;
    int32_t FinishRender(NiGeometry* pkGeometry, NiSkinInstance* pkSkin, NiDX9GeometryBufferData* pkRendererData,
                         const NiPropertySet* pkState, const NiEffectSet* pkEffects, const Transform& kWorld,
                         const SphereBound& kBound) override;
    uint32_t FirstPass() override;
    uint32_t NextPass() override;
    void HandleSharedDeviceLost() override;
    void HandleSharedDeviceReset() override;
    void HandleDeviceLost() override;
    void HandleDeviceReset() override;
    bool AllPassesHaveVertexProgram() override;
    bool AnyPassHasVertexProgram() override;
    bool AllPassesHavePixelProgram() override;
    bool AnyPassHasPixelProgram() override;

    // The declaration from the programs' inputs and the technique's
    // "Streams" and "Sizes"; kept once made.
    void BuildStreamDeclaration();

    // Gives out the bare pointer, which may be null: nothing is set until SetTechnique is called.
    NiD3DXEffectTechnique* GetTechnique() const { return m_pkTechnique; }
    // Takes no reference and releases none. Whoever destroys the technique while this shader lives
    // on must pass null here first, or GetTechnique returns a dangling pointer.
    void SetTechnique(NiD3DXEffectTechnique* pkTechnique) { m_pkTechnique = pkTechnique; }
    GpuEffectHandle GetTechniqueHandle() const { return m_hTechnique; }
    // No reference is added for the caller, so a pointer kept beyond the shader's life needs an
    // AddRef of its own.
    GpuEffect* GetD3DXEffect() const { return m_pkD3DXEffect; }
    // The technique's implementation, kept when the registered number changes.
    uint32_t GetActualImplementation() const { return m_uiActualImplementation; }
    void SetActualImplementation(uint32_t uiImplementation) { m_uiActualImplementation = uiImplementation; }
    uint32_t GetBoneMatrixRows() const { return m_uiBoneMatrixRows; }
    bool GetBoneCalcRoot() const { return m_bBoneCalcRoot; }
    // Both values describe one bone layout and are set together, so that a reader never meets the
    // row count of one layout with the root flag of another. Neither is checked.
    void SetBoneParameters(uint32_t uiRows, bool bCalcRoot)
    {
        m_uiBoneMatrixRows = uiRows;
        m_bBoneCalcRoot = bCalcRoot;
    }
    bool GetSoftwareVP() const { return m_bSoftwareVP; }
    void SetSoftwareVP(bool bSoftware) { m_bSoftwareVP = bSoftware; }
    // The bound is tested before the array is read: request 3 reads the last permitted slot, while
    // 4 and above give false without touching memory past it.
    bool GetGeometryFlagRequest(uint32_t uiRequest) const { return uiRequest < 4 && m_abGeometryFlagRequests[uiRequest]; }
    // This flag and the one for lights are not declared in this class; they are inherited, so
    // their initial values and updates belong to the base.
    bool GetUsesPropertyState() const { return m_bUsesPropertyState; }
    bool GetUsesLights() const { return m_bUsesLights; }

    // Takes the file's effect and the technique's handle in it; false
    // without them.
    bool AttachEffect(GpuEffectBase* pkEffect, GpuEffectHandle hTechnique);

private:
    void DetachEffect();

    NiD3DXEffectTechnique* m_pkTechnique = nullptr;   // not held
    GpuEffectHandle m_hTechnique = nullptr;
    GpuEffectBase* m_pkEffect = nullptr;              // the file's, not held
    GpuEffect* m_pkD3DXEffect = nullptr;              // held
    uint32_t m_uiActualImplementation = 0;
    // Stays 0, with the root flag false, until SetBoneParameters is called.
    uint32_t m_uiBoneMatrixRows = 0;
    bool m_bBoneCalcRoot = false;
    bool m_bSoftwareVP = false;
};

using NiD3DXEffectShaderPtr = RefPtr<NiD3DXEffectShader>;
