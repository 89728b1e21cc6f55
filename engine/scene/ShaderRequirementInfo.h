#pragma once
// What a shader (or one of its implementations, or a whole library) needs of
// the device: three ranges, a flags word, two further words and two further
// flags. The renderer gives them their meaning; here they are only kept and
// stored.
#include <cstdint>

#include "engine/scene/ShaderInfoBase.h"

class ShaderRequirementInfo : public ShaderInfoBase
{
public:
    enum : uint32_t
    {
        RANGE_COUNT = 3
    };

    ShaderRequirementInfo() = default;

    // The base part, then eleven u32 values: the ranges (minimum, maximum for
    // each), the flags, the two words and the two byte flags.
    virtual bool SaveBinary(SceneBinaryStream& kStream) const;
    virtual bool LoadBinary(SceneBinaryStream& kStream);

    uint32_t GetRangeMin(uint32_t uiRange) const { return uiRange < RANGE_COUNT ? m_auiRange[2 * uiRange] : 0; }
    uint32_t GetRangeMax(uint32_t uiRange) const { return uiRange < RANGE_COUNT ? m_auiRange[2 * uiRange + 1] : 0; }
    // Grows the range so that it holds the value.
    void WidenRange(uint32_t uiRange, uint32_t uiValue);

    uint32_t GetFlags() const { return m_uiFlags; }
    bool GetFlagBit(uint32_t uiBit) const { return (m_uiFlags >> uiBit & 1) != 0; }
    void SetFlagBits(uint32_t uiBits) { m_uiFlags |= uiBits; }
    void ClearFlagBits(uint32_t uiBits) { m_uiFlags &= ~uiBits; }
    void SetFlagBit(uint32_t uiBit, bool bSet)
    {
        if (bSet)
            SetFlagBits(1u << uiBit);
        else
            ClearFlagBits(1u << uiBit);
    }

    uint32_t GetWord(uint32_t uiIndex) const { return m_auiWords[uiIndex & 1]; }
    void SetWord(uint32_t uiIndex, uint32_t uiValue) { m_auiWords[uiIndex & 1] = uiValue; }
    bool GetByteFlag(uint32_t uiIndex) const { return m_abFlags[uiIndex & 1]; }
    void SetByteFlag(uint32_t uiIndex, bool bValue) { m_abFlags[uiIndex & 1] = bValue; }

protected:
    // Minimum, maximum per range; a new range is empty.
    uint32_t m_auiRange[2 * RANGE_COUNT] = {UINT32_MAX, 0, UINT32_MAX, 0, UINT32_MAX, 0};
    uint32_t m_uiFlags = 0;
    uint32_t m_auiWords[2] = {};
    bool m_abFlags[2] = {};
};

using ShaderRequirementInfoPtr = RefPtr<ShaderRequirementInfo>;
