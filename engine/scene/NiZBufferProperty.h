/*
 * Keeps depth test and depth write as two bits of one flags word, with the comparison function in
 * a field of its own.
 */
#pragma once
// Depth test and depth write.
#include <cstdint>

#include "engine/scene/NiProperty.h"

class NiZBufferProperty : public NiProperty
{
    NI_DECLARE_CLASS()
public:
    enum : uint16_t
    {
        ZTEST_MASK = 0x1,
        ZWRITE_MASK = 0x2,
    };

    NiZBufferProperty() = default;

    NiObject* CreateClone(NiCloneContext& context) override;
    void LoadFromStream(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;
    int32_t GetPropertyType() const override { return ZBUFFER; }

    uint16_t GetFlags() const { return m_usFlags; }
    // Replaces both bits at once: SetFlags(0x1) leaves the test on and turns the write off. To
    // change one bit, combine it with GetFlags first.
    void SetFlags(uint16_t usFlags) { m_usFlags = usFlags; }
    bool GetZBufferTest() const { return (m_usFlags & ZTEST_MASK) != 0; }
    bool GetZBufferWrite() const { return (m_usFlags & ZWRITE_MASK) != 0; }
    TestFunction GetTestFunction() const { return m_eTest; }
    void SetTestFunction(TestFunction eTest) { m_eTest = eTest; }

private:
    // Both bits give 0x3, so a new property tests and writes depth.
    uint16_t m_usFlags = ZTEST_MASK | ZWRITE_MASK;
    TestFunction m_eTest = TEST_LESSEQUAL;
};
