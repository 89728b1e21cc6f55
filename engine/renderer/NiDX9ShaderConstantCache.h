#pragma once
// The shadow copy of the vertex- and pixel-shader constant registers: values
// are written here during a pass and sent in one call per register kind.
// Register counts come from the device caps.
#include <cstdint>

#include "engine/scene/NiObject.h"

class GpuDevice;
class NiD3DDeviceState;
struct GpuCaps;

class NiDX9ShaderConstantCache : public NiRefObject
{
public:
    // Sent in this order by Commit.
    enum Kind : uint32_t
    {
        VERTEX_FLOAT,
        PIXEL_FLOAT,
        VERTEX_BOOL,
        PIXEL_BOOL,
        VERTEX_INT,
        PIXEL_INT,
        KIND_COUNT
    };
    static constexpr uint32_t SOFTWARE_VERTEX_FLOATS = 8192;

    // uiBehaviorFlags are the GpuCreate flags of the device.
    NiDX9ShaderConstantCache(const GpuCaps& kCaps, GpuDevice* pkDevice, uint32_t uiBehaviorFlags);
    ~NiDX9ShaderConstantCache() override;

    // uiCount registers from uiStart (16 bytes each for floats and integers,
    // 4 for booleans); false beyond the kind's register count.
    bool SetValues(Kind eKind, uint32_t uiStart, const void* pvValues, uint32_t uiCount);
    const void* GetValues(Kind eKind) const { return m_apvRegisters[eKind][0]; }
    uint32_t GetRegisterCount(Kind eKind) const { return m_auiCount[eKind]; }
    bool GetSoftwareVertexConstants() const { return m_bSoftwareVertexConstants; }
    // The pending range [first, end) of a kind; empty is {count, 0}.
    void GetDirtyRange(Kind eKind, uint32_t& uiFirst, uint32_t& uiEnd) const;

    // Sends every pending range; the software vertex floats only while the
    // device state is in software vertex processing.
    void Commit(const NiD3DDeviceState& kState);

    static uint32_t RegisterSize(Kind eKind);

private:
    void EmptyRange(Kind eKind);

    void* m_apvRegisters[KIND_COUNT][2] = {};
    uint32_t m_auiCount[KIND_COUNT] = {};
    uint32_t m_auiFirst[KIND_COUNT] = {};
    uint32_t m_auiEnd[KIND_COUNT] = {};
    bool m_bSoftwareVertexConstants = false;
    GpuDevice* m_pkDevice;   // held
};
