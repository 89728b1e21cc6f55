#pragma once
// A shader made of an ordered list of passes, with an optional render-state
// set of its own around them, shader-wide constant maps and a vertex
// declaration. The default, effect and library-built shaders are these.
#include <cstdint>

#include "engine/renderer/NiD3DShaderInterface.h"

class NiD3DRenderStateSet;
class NiD3DShaderConstantMap;
class NiD3DShaderPass;

class NiD3DShader : public NiD3DShaderInterface
{
public:
    static const NiTypeRecord ms_Type;
    // Geometry object-flag bits the shader's requests set.
    enum : uint16_t
    {
        GEOMETRY_FLAG_0 = 0x0040,
        GEOMETRY_FLAG_1 = 0x0080,
        GEOMETRY_FLAG_2 = 0x0800,   // raised only, never cleared
        GEOMETRY_FLAG_3 = 0x1000,
    };

    NiD3DShader();
    ~NiD3DShader() override;

    const NiTypeRecord* GetClassRecord() const override { return &ms_Type; }
    bool SetupGeometry(NiGeometry* pkGeometry) override;
    bool Initialize(NiDX9Renderer* pkRenderer) override;
    int32_t PrepareRender(NiGeometry* pkGeometry, NiSkinInstance* pkSkin, NiDX9GeometryBufferData* pkRendererData,
                          const NiPropertySet* pkState, const NiEffectSet* pkEffects, const Transform& kWorld,
                          const SphereBound& kBound) override;
    int32_t SetupPass(NiGeometry* pkGeometry, NiSkinInstance* pkSkin, NiDX9GeometryBufferData* pkRendererData,
                      const NiPropertySet* pkState, const NiEffectSet* pkEffects, const Transform& kWorld,
                      const SphereBound& kBound) override;
    int32_t SetupTransforms(NiGeometry* pkGeometry, NiSkinInstance* pkSkin, NiSkinPartition::Partition* pkPartition,
                            NiDX9GeometryBufferData* pkRendererData, const NiPropertySet* pkState,
                            const NiEffectSet* pkEffects, const Transform& kWorld, const SphereBound& kBound) override;
    int32_t SetupPrograms(NiGeometry* pkGeometry, NiSkinInstance* pkSkin, NiSkinPartition::Partition* pkPartition,
                          NiDX9GeometryBufferData* pkRendererData, const NiPropertySet* pkState,
                          const NiEffectSet* pkEffects, const Transform& kWorld, const SphereBound& kBound) override;
    NiDX9GeometryBufferData* PrepareGeometry(NiGeometry* pkGeometry, NiSkinPartition::Partition* pkPartition,
                                             NiDX9GeometryBufferData* pkRendererData,
                                             const NiPropertySet* pkState) override;
    int32_t FinishRender(NiGeometry* pkGeometry, NiSkinInstance* pkSkin, NiDX9GeometryBufferData* pkRendererData,
                         const NiPropertySet* pkState, const NiEffectSet* pkEffects, const Transform& kWorld,
                         const SphereBound& kBound) override;
    uint32_t FirstPass() override;
    uint32_t NextPass() override;
    NiD3DStreamDeclaration* GetDeclaration() const override { return m_pkDeclaration; }
    void SetDeclaration(NiD3DStreamDeclaration* pkDeclaration) override;
    void HandleDeviceLost() override;
    void HandleDeviceReset() override;
    bool AllPassesHaveVertexProgram() override;
    bool AnyPassHasVertexProgram() override;
    bool AllPassesHavePixelProgram() override;
    bool AnyPassHasPixelProgram() override;
    virtual void RemoveAllPasses();

    // Passes are held by the shader; a null pass clears the slot.
    void SetPass(uint32_t uiIndex, NiD3DShaderPass* pkPass);
    NiD3DShaderPass* GetPass(uint32_t uiIndex) const { return uiIndex < m_uiPassArraySize ? m_ppkPasses[uiIndex] : nullptr; }
    uint32_t GetPassCount() const { return m_uiPassCount; }
    uint32_t GetCurrentPassIndex() const { return m_uiCurrentPass; }
    NiD3DShaderPass* GetCurrentPass() const { return m_pkCurrentPass; }

    void SetUsesPropertyState(bool bUses) { m_bUsesPropertyState = bUses; }
    void SetUsesLights(bool bUses) { m_bUsesLights = bUses; }
    // Requests for the geometry flag bits 0x40, 0x80, 0x800 and 0x1000.
    void SetGeometryFlagRequest(uint32_t uiRequest, bool bSet);
    // The shader owns its render-state set; a new one returns the old to its pool.
    NiD3DRenderStateSet* GetRenderStateSet() const { return m_pkRenderStates; }
    void SetRenderStateSet(NiD3DRenderStateSet* pkSet);
    NiD3DShaderConstantMap* GetPixelConstantMap() const { return m_pkPixelConstantMap; }
    void SetPixelConstantMap(NiD3DShaderConstantMap* pkMap);
    NiD3DShaderConstantMap* GetVertexConstantMap() const { return m_pkVertexConstantMap; }
    void SetVertexConstantMap(NiD3DShaderConstantMap* pkMap);

protected:
    // The extra-data bindings of one map into the geometry's record; the
    // count of bound entries when pkRecord is null.
    static uint32_t BindExtraData(NiD3DShaderConstantMap* pkMap, NiGeometry& kGeometry, class NiSCMExtraData* pkRecord,
                                  uint32_t uiTable, bool bShaderWide);
    void SetCurrentPass(NiD3DShaderPass* pkPass);

    bool m_bUsesPropertyState = false;
    bool m_bUsesLights = false;
    bool m_abGeometryFlagRequests[4] = {};
    NiD3DStreamDeclaration* m_pkDeclaration = nullptr;        // held
    NiD3DRenderStateSet* m_pkRenderStates = nullptr;          // owned
    NiD3DShaderConstantMap* m_pkPixelConstantMap = nullptr;   // held
    NiD3DShaderConstantMap* m_pkVertexConstantMap = nullptr;  // held
    uint32_t m_uiCurrentPass = 0;
    uint32_t m_uiPassCount = 0;
    NiD3DShaderPass* m_pkCurrentPass = nullptr;   // held
    NiD3DShaderPass** m_ppkPasses = nullptr;      // each held
    uint32_t m_uiPassArraySize = 0;
    uint32_t m_uiPassArrayCapacity = 0;
};
