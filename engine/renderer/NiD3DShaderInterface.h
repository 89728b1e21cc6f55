#pragma once
// The renderer's shader contract. For each geometry the renderer calls, in
// order: PrepareRender (non-zero skips the geometry), UpdateRender,
// FirstPass, then per pass SetupPass, SetupTransforms, PrepareGeometry,
// SetupPrograms, its own constant commit and draw, FinishPass, until
// NextPass returns 0; and FinishRender. The operations here do nothing.
#include <cstdint>

#include "engine/renderer/NiD3DRendererBinding.h"
#include "engine/scene/NiShader.h"
#include "engine/scene/NiSkinPartition.h"

class GpuDevice;
class NiD3DDeviceState;
class NiD3DStreamDeclaration;
class NiDX9GeometryBufferData;
class NiDX9Renderer;
class NiEffectSet;
class NiGeometry;
class NiPropertySet;
class NiSkinInstance;
class SphereBound;
class Transform;

class NiD3DShaderInterface : public NiShader
{
public:
    static const NiTypeRecord ms_Type;

    NiD3DShaderInterface() = default;
    ~NiD3DShaderInterface() override;

    const NiTypeRecord* GetClassRecord() const override { return &ms_Type; }
    bool IsInitialized() override { return m_bInitialized; }
    // Binds the renderer and marks the shader ready.
    virtual bool Initialize(NiDX9Renderer* pkRenderer);
    virtual int32_t PrepareRender(NiGeometry*, NiSkinInstance*, NiDX9GeometryBufferData*, const NiPropertySet*,
                                  const NiEffectSet*, const Transform&, const SphereBound&)
    {
        return 0;
    }
    virtual int32_t UpdateRender(NiGeometry*, NiSkinInstance*, NiDX9GeometryBufferData*, const NiPropertySet*,
                                 const NiEffectSet*, const Transform&, const SphereBound&)
    {
        return 0;
    }
    virtual int32_t SetupPass(NiGeometry*, NiSkinInstance*, NiDX9GeometryBufferData*, const NiPropertySet*,
                              const NiEffectSet*, const Transform&, const SphereBound&)
    {
        return 0;
    }
    virtual int32_t SetupTransforms(NiGeometry*, NiSkinInstance*, NiSkinPartition::Partition*, NiDX9GeometryBufferData*,
                                    const NiPropertySet*, const NiEffectSet*, const Transform&, const SphereBound&)
    {
        return 0;
    }
    virtual int32_t SetupPrograms(NiGeometry*, NiSkinInstance*, NiSkinPartition::Partition*, NiDX9GeometryBufferData*,
                                  const NiPropertySet*, const NiEffectSet*, const Transform&, const SphereBound&)
    {
        return 0;
    }
    // The record to draw; null draws nothing.
    virtual NiDX9GeometryBufferData* PrepareGeometry(NiGeometry*, NiSkinPartition::Partition*, NiDX9GeometryBufferData*,
                                                     const NiPropertySet*)
    {
        return nullptr;
    }
    virtual int32_t FinishPass(NiGeometry*, NiSkinInstance*, NiSkinPartition::Partition*, NiDX9GeometryBufferData*,
                               const NiPropertySet*, const NiEffectSet*, const Transform&, const SphereBound&)
    {
        return 0;
    }
    virtual int32_t FinishRender(NiGeometry*, NiSkinInstance*, NiDX9GeometryBufferData*, const NiPropertySet*,
                                 const NiEffectSet*, const Transform&, const SphereBound&)
    {
        return 0;
    }
    virtual uint32_t FirstPass() { return 0; }
    virtual uint32_t NextPass() { return 0; }
    virtual NiD3DStreamDeclaration* GetDeclaration() const { return nullptr; }
    virtual void SetDeclaration(NiD3DStreamDeclaration*) {}
    virtual void HandleSharedDeviceLost() {}
    virtual void HandleSharedDeviceReset() {}
    virtual void HandleDeviceLost() {}
    virtual void HandleDeviceReset() {}
    virtual bool AllPassesHaveVertexProgram() { return false; }
    virtual bool AnyPassHasVertexProgram() { return false; }
    virtual bool AllPassesHavePixelProgram() { return false; }
    virtual bool AnyPassHasPixelProgram() { return false; }
    // True when the registry also files this shader as implementation 0 of its name.
    virtual bool IsDefaultImplementation() const { return m_bDefaultImplementation; }
    virtual void SetDefaultImplementation(bool bDefault) { m_bDefaultImplementation = bDefault; }

    // Takes the renderer's device (with a reference) and device state; null unbinds.
    void BindRenderer(NiDX9Renderer* pkRenderer) { m_kBinding.Bind(pkRenderer); }
    NiDX9Renderer* GetRenderer() const { return m_kBinding.m_pkRenderer; }
    GpuDevice* GetD3DDevice() const { return m_kBinding.m_pkD3DDevice; }

protected:
    NiD3DRendererBinding m_kBinding;
    bool m_bInitialized = false;
    bool m_bDefaultImplementation = false;
};
