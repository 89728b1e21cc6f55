/*
 * Keeps a CPU-side array of shader constant registers for each register kind, sized from the
 * device caps, with one pending range per kind. SetValues copies registers into the array and
 * widens the range; Commit sends the range to the device and empties it. A range is a single span,
 * so two distant writes also send the registers between them, with whatever the array holds there.
 */
#include "engine/renderer/NiDX9ShaderConstantCache.h"

#include <cstring>

#include "engine/renderer/NiD3DDeviceState.h"
#include "platform/gpu/GpuDevice.h"

namespace
{
// The major number sits in bits 8 to 15, so 0xFFFE0300 gives 3.
uint32_t MajorVersion(uint32_t uiVersion) { return (uiVersion >> 8) & 0xFF; }
}

uint32_t NiDX9ShaderConstantCache::RegisterSize(Kind eKind)
{
    return eKind == VERTEX_BOOL || eKind == PIXEL_BOOL ? 4 : 16;
}

NiDX9ShaderConstantCache::NiDX9ShaderConstantCache(const GpuCaps& kCaps, GpuDevice* pkDevice,
                                                   uint32_t uiBehaviorFlags)
    : m_pkDevice(pkDevice)
{
    if (m_pkDevice)
        m_pkDevice->AddRef();
    m_auiCount[VERTEX_FLOAT] = kCaps.MaxVertexShaderConst;
    const uint32_t uiVertexMajor = MajorVersion(kCaps.VertexShaderVersion);
    // If neither case holds, both counts stay 0 and SetValues refuses every write of one register
    // or more.
    if (uiVertexMajor == 3 || (uiVertexMajor == 2 && kCaps.VS20Caps.DynamicFlowControlDepth))
        m_auiCount[VERTEX_INT] = m_auiCount[VERTEX_BOOL] = 16;
    const bool bSoftwareDevice =
        (uiBehaviorFlags & (GpuCreate::SOFTWARE_VERTEXPROCESSING | GpuCreate::MIXED_VERTEXPROCESSING)) != 0;
    // The larger software set is used only if the caps report no vertex constants and the device
    // was created for software or mixed processing. The flag makes Commit check the processing
    // mode.
    if (m_auiCount[VERTEX_FLOAT] == 0 && bSoftwareDevice)
    {
        m_auiCount[VERTEX_FLOAT] = SOFTWARE_VERTEX_FLOATS;
        m_bSoftwareVertexConstants = true;
    }
    switch (MajorVersion(kCaps.PixelShaderVersion))
    {
    case 1: m_auiCount[PIXEL_FLOAT] = 8; break;
    case 2:
        m_auiCount[PIXEL_FLOAT] = 32;
        if (kCaps.PS20Caps.DynamicFlowControlDepth)
            m_auiCount[PIXEL_INT] = m_auiCount[PIXEL_BOOL] = 16;
        break;
    case 3:
        m_auiCount[PIXEL_FLOAT] = 224;
        m_auiCount[PIXEL_INT] = m_auiCount[PIXEL_BOOL] = 16;
        break;
    default: break;
    }
    // The caps can raise the count but not lower it, and a count of 0 stays 0.
    if (kCaps.MaxPixelShaderConst > m_auiCount[PIXEL_FLOAT] && m_auiCount[PIXEL_FLOAT] > 0)
        m_auiCount[PIXEL_FLOAT] = kCaps.MaxPixelShaderConst;
    for (uint32_t k = 0; k < KIND_COUNT; k++)
    {
        // The arrays start zeroed because a range that spans two writes also sends registers that
        // were not written.
        const size_t uBytes = size_t(m_auiCount[k]) * RegisterSize(Kind(k));
        for (void*& rpvArray : m_apvRegisters[k])
            rpvArray = uBytes ? new uint8_t[uBytes]() : nullptr;
        EmptyRange(Kind(k));
    }
}

NiDX9ShaderConstantCache::~NiDX9ShaderConstantCache()
{
    for (auto& apvPair : m_apvRegisters)
        for (void* pvArray : apvPair)
            delete[] static_cast<uint8_t*>(pvArray);
    if (m_pkDevice)
        m_pkDevice->Release();
}

void NiDX9ShaderConstantCache::EmptyRange(Kind eKind)
{
    m_auiFirst[eKind] = m_auiCount[eKind];
    m_auiEnd[eKind] = 0;
}

void NiDX9ShaderConstantCache::GetDirtyRange(Kind eKind, uint32_t& uiFirst, uint32_t& uiEnd) const
{
    uiFirst = m_auiFirst[eKind];
    uiEnd = m_auiEnd[eKind];
}

bool NiDX9ShaderConstantCache::SetValues(Kind eKind, uint32_t uiStart, const void* pvValues, uint32_t uiCount)
{
    // Comparing uiCount with the room left avoids an overflow in uiStart + uiCount, and the test
    // before it keeps the subtraction from wrapping. With 32 registers, start 30 and count 3 fail
    // because only 2 are left.
    if (!pvValues || uiStart > m_auiCount[eKind] || uiCount > m_auiCount[eKind] - uiStart)
        return false;
    if (uiCount == 0)
        return true;
    const uint32_t uiSize = RegisterSize(eKind);
    memcpy(static_cast<uint8_t*>(m_apvRegisters[eKind][0]) + size_t(uiStart) * uiSize, pvValues,
           size_t(uiCount) * uiSize);
    // Writing 2 registers at 4 and then 2 at 10 leaves the range [4, 12).
    if (uiStart < m_auiFirst[eKind])
        m_auiFirst[eKind] = uiStart;
    if (uiStart + uiCount > m_auiEnd[eKind])
        m_auiEnd[eKind] = uiStart + uiCount;
    return true;
}

void NiDX9ShaderConstantCache::Commit(const NiD3DDeviceState& kState)
{
    // Vertex floats pending outside software processing are dropped, not put off. Their values
    // stay in the array, but a later Commit sends them only if new writes bring them back into the
    // range.
    if (m_bSoftwareVertexConstants && !kState.GetSoftwareVertexProcessing())
        EmptyRange(VERTEX_FLOAT);
    for (uint32_t k = 0; k < KIND_COUNT; k++)
    {
        const uint32_t uiFirst = m_auiFirst[k], uiEnd = m_auiEnd[k];
        if (uiFirst < uiEnd && m_pkDevice)
        {
            const uint8_t* pucValues = static_cast<const uint8_t*>(m_apvRegisters[k][0]) +
                                       size_t(uiFirst) * RegisterSize(Kind(k));
            const float* pfValues = reinterpret_cast<const float*>(pucValues);
            const int32_t* piValues = reinterpret_cast<const int32_t*>(pucValues);
            const uint32_t uiCount = uiEnd - uiFirst;
            switch (k)
            {
            case VERTEX_FLOAT: m_pkDevice->SetVertexShaderConstantF(uiFirst, pfValues, uiCount); break;
            case PIXEL_FLOAT: m_pkDevice->SetPixelShaderConstantF(uiFirst, pfValues, uiCount); break;
            case VERTEX_BOOL: m_pkDevice->SetVertexShaderConstantB(uiFirst, piValues, uiCount); break;
            case PIXEL_BOOL: m_pkDevice->SetPixelShaderConstantB(uiFirst, piValues, uiCount); break;
            case VERTEX_INT: m_pkDevice->SetVertexShaderConstantI(uiFirst, piValues, uiCount); break;
            default: m_pkDevice->SetPixelShaderConstantI(uiFirst, piValues, uiCount); break;
            }
        }
        // Done with or without a device, so no range is carried over to the next Commit.
        EmptyRange(Kind(k));
    }
}
