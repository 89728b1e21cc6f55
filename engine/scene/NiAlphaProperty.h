/*
 * Packs the blend switch, both blend factors, the test switch, the test function and the sorter
 * hint into one 16-bit word, with the test reference in a byte beside it. The getters mask and
 * shift that word on each call, so there is no unpacked copy to keep in step. The same word is
 * what gets streamed and compared.
 */
#pragma once
// Alpha blending and the alpha test.
#include <cstdint>

#include "engine/scene/NiProperty.h"

class NiAlphaProperty : public NiProperty
{
    NI_DECLARE_CLASS()
public:
    // The values are stored in the flag word and so end up in files; renumbering them would change
    // what saved scenes mean. Each factor has four bits, which leaves 11 to 15 without an
    // enumerator.
    enum AlphaFunction : uint16_t
    {
        ALPHA_ONE = 0,
        ALPHA_ZERO = 1,
        ALPHA_SRCCOLOR = 2,
        ALPHA_INVSRCCOLOR = 3,
        ALPHA_DESTCOLOR = 4,
        ALPHA_INVDESTCOLOR = 5,
        ALPHA_SRCALPHA = 6,
        ALPHA_INVSRCALPHA = 7,
        ALPHA_DESTALPHA = 8,
        ALPHA_INVDESTALPHA = 9,
        ALPHA_SRCALPHASAT = 10,
    };
    enum : uint16_t
    {
        // From the low end: blend switch in bit 0, source factor in 1 to 4, destination factor in
        // 5 to 8, test switch in 9, test function in 10 to 12, sorter hint in 13.
        ALPHA_BLEND_MASK = 0x0001,
        SRC_BLEND_MASK = 0x001E,
        SRC_BLEND_POS = 1,
        DEST_BLEND_MASK = 0x01E0,
        DEST_BLEND_POS = 5,
        TEST_ENABLE_MASK = 0x0200,
        TEST_FUNC_MASK = 0x1C00,
        TEST_FUNC_POS = 10,
        NO_SORTER_MASK = 0x2000,
        // Bits 14 and 15 mean nothing; old files may have them set.
        MEANINGFUL_MASK = 0x3FFF,
        // What IsEqual compares: everything but the sorter bit.
        COMPARED_MASK = 0x1FFF,
        // 236 is 0x00EC: blending and testing off, source (0x0C >> 1) = 6, ALPHA_SRCALPHA, and
        // destination (0xE0 >> 5) = 7, ALPHA_INVSRCALPHA. Setting bit 0 alone therefore gives
        // ordinary transparency.
        DEFAULT_FLAGS = 236,
    };

    NiAlphaProperty() = default;

    NiObject* CreateClone(NiCloneContext& context) override;
    void LoadFromStream(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;
    int32_t GetPropertyType() const override { return ALPHA; }

    uint16_t GetFlags() const { return m_usFlags; }
    // Replaces the whole word unmasked, so a caller changing one field must start from GetFlags.
    void SetFlags(uint16_t usFlags) { m_usFlags = usFlags; }
    bool GetAlphaBlending() const { return (m_usFlags & ALPHA_BLEND_MASK) != 0; }
    AlphaFunction GetSrcBlendMode() const { return (AlphaFunction)((m_usFlags & SRC_BLEND_MASK) >> SRC_BLEND_POS); }
    AlphaFunction GetDestBlendMode() const { return (AlphaFunction)((m_usFlags & DEST_BLEND_MASK) >> DEST_BLEND_POS); }
    bool GetAlphaTesting() const { return (m_usFlags & TEST_ENABLE_MASK) != 0; }
    TestFunction GetTestMode() const { return (TestFunction)((m_usFlags & TEST_FUNC_MASK) >> TEST_FUNC_POS); }
    bool GetNoSorter() const { return (m_usFlags & NO_SORTER_MASK) != 0; }
    uint8_t GetTestRef() const { return m_ucTestRef; }
    void SetTestRef(uint8_t ucRef) { m_ucTestRef = ucRef; }

private:
    uint16_t m_usFlags = DEFAULT_FLAGS;
    uint8_t m_ucTestRef = 0;
};
