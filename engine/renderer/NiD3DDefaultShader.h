#pragma once
// The shader of every geometry without one of its own: fixed-function
// passes rebuilt per geometry from its texturing and alpha properties and
// the texture effects that reach it, as many maps per pass as the device's
// blend stages and simultaneous textures allow, the rest in further passes
// blended onto the first.
#include <cstdint>
#include <vector>

#include "engine/renderer/NiD3DShader.h"
#include "engine/scene/NiTexturingProperty.h"
#include "platform/gpu/GpuRecords.h"

class NiD3DStageUnit;
class NiTextureEffect;

class NiD3DDefaultShader : public NiD3DShader
{
public:
    static const NiTypeRecord ms_Type;
    // The effect lists, by texture type and clipping.
    enum : uint32_t
    {
        LIGHT_CLIPPED = 0,
        LIGHT_UNCLIPPED = 1,
        SHADOW_CLIPPED = 2,
        SHADOW_UNCLIPPED = 3,
        ENVIRONMENT = 4,
        FOG = 5,
        EFFECT_LISTS = 6,
    };

    NiD3DDefaultShader();
    ~NiD3DDefaultShader() override;

    const NiTypeRecord* GetClassRecord() const override { return &ms_Type; }
    bool Initialize(NiDX9Renderer* pkRenderer) override;
    int32_t PrepareRender(NiGeometry* pkGeometry, NiSkinInstance* pkSkin, NiDX9GeometryBufferData* pkRendererData,
                          const NiPropertySet* pkState, const NiEffectSet* pkEffects, const Transform& kWorld,
                          const SphereBound& kBound) override;
    int32_t UpdateRender(NiGeometry* pkGeometry, NiSkinInstance* pkSkin, NiDX9GeometryBufferData* pkRendererData,
                         const NiPropertySet* pkState, const NiEffectSet* pkEffects, const Transform& kWorld,
                         const SphereBound& kBound) override;
    int32_t FinishRender(NiGeometry* pkGeometry, NiSkinInstance* pkSkin, NiDX9GeometryBufferData* pkRendererData,
                         const NiPropertySet* pkState, const NiEffectSet* pkEffects, const Transform& kWorld,
                         const SphereBound& kBound) override;

    bool GetSinglePassDecals() const { return m_bSinglePassDecals; }
    bool GetAllowSinglePassDecals() const { return m_bAllowSinglePassDecals; }
    void SetAllowSinglePassDecals(bool bAllow) { m_bAllowSinglePassDecals = bAllow; }
    uint32_t GetBumpOperation() const { return m_uiBumpOp; }
    uint32_t GetEffectCount(uint32_t uiList) const
    {
        return uiList < EFFECT_LISTS ? uint32_t(m_akEffects[uiList].size()) : 0;
    }

    // The texture matrix, coordinate index and transform flags that make a
    // stage receive P w + t (the effect's world projection of the world
    // point or vector w) from camera-space input; kCameraToWorld is the
    // renderer's inverse view. False for a mode outside 0-4.
    static bool ComputeGeneratorMatrix(uint32_t uiMode, const NiTextureEffect& kEffect,
                                       const GpuMatrix& kCameraToWorld, uint32_t uiProjectedFlags,
                                       GpuMatrix& kMatrix, uint32_t& uiTexCoordIndex, uint32_t& uiTransformFlags);
    // The clip stage's matrix: u is the signed distance from the effect's
    // world clipping plane (flipped for shadows) plus 0.5.
    static void ComputeClipMatrix(const NiTextureEffect& kEffect, const GpuMatrix& kCameraToWorld,
                                  GpuMatrix& kMatrix);

private:
    struct Maps;

    void RebuildEffectLists(const NiEffectSet* pkEffects);
    bool IsBuilding() const { return m_pkBuilding != nullptr; }
    uint32_t CompletedPasses() const { return GetPassCount() - (m_pkBuilding ? 1 : 0); }
    // The blend of the pass being built ({0, 0} for the first pass, which keeps the frame's).
    bool BuildingBlendIs(uint32_t uiSource, uint32_t uiDest) const;

    void BeginPass(uint32_t uiSource, uint32_t uiDest, bool bReserve, bool bDiffuseAlpha);
    void EndPass();
    // Null when the stage does not fit; the stage belongs to the pass.
    // A stage with the texture (or a diffuse stage) and its default
    // operations; null when it does not fit.
    NiD3DStageUnit* NewStage(NiTexture* pkTexture, bool bReserved);
    NiD3DStageUnit* AddStage(const NiTexturingProperty::Map* pkMap, bool bReserved = false);
    NiD3DStageUnit* AddBumpStage(const NiTexturingProperty::BumpMap* pkMap);
    NiD3DStageUnit* AddEffectStage(NiTextureEffect* pkEffect);
    NiD3DStageUnit* AddClipStage(NiTextureEffect* pkEffect);
    const GpuMatrix& CameraToWorld() const;

    void BuildLitGroup(const Maps& kMaps);
    void BuildDecals(const Maps& kMaps);
    void BuildShadows();
    void BuildEnvironment(const Maps& kMaps);
    void BuildGlow(const Maps& kMaps);
    void BuildFogMaps();
    void CorrectFog(const Maps& kMaps);

    std::vector<NiTextureEffect*> m_akEffects[EFFECT_LISTS];
    uint32_t m_uiStageBudget = 0;
    uint32_t m_uiTextureBudget = 0;
    uint32_t m_uiMaxTextureSet = 0;
    bool m_bReserveFinalStage = false;
    bool m_bFirstStageDiffuseAlpha = false;
    bool m_bPassDiffuseAlpha = false;   // the reserved stage modulates by the diffuse alpha
    std::vector<uint8_t> m_aucFogFlags;
    bool m_bSinglePassDecals = false;
    bool m_bAllowSinglePassDecals = true;
    uint32_t m_uiBumpOp = 1;
    uint32_t m_uiSavedLighting = 0;
    const NiEffectSet* m_pkEffectState = nullptr;   // compared only
    bool m_bEffectStateKnown = false;
    NiD3DShaderPass* m_pkBuilding = nullptr;        // held by the pass array
    // Values the construction of one geometry reads.
    uint32_t m_uiApplyMode = 2;
    uint32_t m_uiAlphaSource = 0;   // the alpha property's source blend as a device factor
    bool m_bBlendsWithAlpha = false;
};
