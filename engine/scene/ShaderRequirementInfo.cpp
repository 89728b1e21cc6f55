/*
 * Widens requirement ranges and moves the whole record to and from a stream. Saving and loading
 * both start with the base part and then walk the same values in the same order, so a change to
 * one list needs the same change in the other.
 */
#include "engine/scene/ShaderRequirementInfo.h"

void ShaderRequirementInfo::WidenRange(uint32_t uiRange, uint32_t uiValue)
{
    if (uiRange >= RANGE_COUNT)
        return;
    uint32_t& uiMin = m_auiRange[2 * uiRange];
    uint32_t& uiMax = m_auiRange[2 * uiRange + 1];
    // Both ends are tested separately: from the empty {UINT32_MAX, 0}, value 5 gives {5, 5} and a
    // later 9 gives {5, 9}.
    if (uiValue < uiMin)
        uiMin = uiValue;
    if (uiValue > uiMax)
        uiMax = uiValue;
}

bool ShaderRequirementInfo::SaveBinary(SceneBinaryStream& kStream) const
{
    if (!SaveBase(kStream))
        return false;
    const uint32_t auiValues[] = {m_auiRange[0], m_auiRange[1], m_auiRange[2], m_auiRange[3],
                                  m_auiRange[4], m_auiRange[5], m_uiFlags,     m_auiWords[0],
                                  m_auiWords[1], m_abFlags[0] ? 1u : 0u, m_abFlags[1] ? 1u : 0u};
    for (uint32_t uiValue : auiValues)
    {
        if (!ShaderWriteU32(kStream, uiValue))
            return false;
    }
    return true;
}

bool ShaderRequirementInfo::LoadBinary(SceneBinaryStream& kStream)
{
    if (!LoadBase(kStream))
        return false;
    // Values are read straight into the members, so a failed load leaves the earlier ones changed.
    uint32_t* apuiTargets[] = {&m_auiRange[0], &m_auiRange[1], &m_auiRange[2], &m_auiRange[3],
                               &m_auiRange[4], &m_auiRange[5], &m_uiFlags,     &m_auiWords[0],
                               &m_auiWords[1]};
    for (uint32_t* puiTarget : apuiTargets)
    {
        if (!ShaderReadU32(kStream, *puiTarget))
            return false;
    }
    for (bool& bFlag : m_abFlags)
    {
        uint32_t uiValue = 0;
        if (!ShaderReadU32(kStream, uiValue))
            return false;
        bFlag = uiValue != 0;
    }
    return true;
}
