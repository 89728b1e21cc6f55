/*
 * Manages a constant's value buffer, which is allocated by the first SetData with a size above 0
 * and freed with the constant.
 */
#include "engine/renderer/NiD3DShaderConstant.h"

#include <cstring>

#include "engine/scene/NiContainers.h"

NiD3DShaderConstant::NiD3DShaderConstant(const CQSID& kName, uint32_t uiValueType)
    : m_kName(kName), m_uiValueType(uiValueType)
{
}

NiD3DShaderConstant::~NiD3DShaderConstant()
{
    NiContainerFree(m_pvData);
}

bool NiD3DShaderConstant::SetData(uint32_t uiSize, const void* pvData)
{
    // Growing discards the old bytes: going from 4 to 16 with null data leaves 16 zeros.
    if (uiSize > m_uiDataSize)
    {
        NiContainerFree(m_pvData);
        m_pvData = nullptr;
        m_uiDataSize = uiSize;
    }
    if (!m_pvData && m_uiDataSize)
    {
        m_pvData = NiContainerAlloc(m_uiDataSize);
        if (!m_pvData)
        {
            // Back to 0, so that a later call tries the allocation again.
            m_uiDataSize = 0;
            return false;
        }
        std::memset(m_pvData, 0, m_uiDataSize);
    }
    if (pvData && uiSize)
        std::memcpy(m_pvData, pvData, uiSize);
    return true;
}
