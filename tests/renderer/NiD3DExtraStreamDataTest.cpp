/*
 * Checks how an extra-stream source is found from a property set: Find looks at the
 * renderer-specific property, accepts its data just when the kind is right, and returns the source
 * that data points to. The stub classes supply a source and data of other kinds. Sources live on
 * the test's stack and are compared by address, so they must outlive the sets that lead to them.
 */
#include <gtest/gtest.h>

#include "engine/renderer/NiD3DExtraStreamData.h"
#include "engine/renderer/NiD3DExtraStreamSource.h"
#include "engine/scene/NiPropertySet.h"
#include "engine/scene/NiRendererSpecificProperty.h"

namespace
{
class OneStream : public NiD3DExtraStreamSource
{
public:
    uint16_t GetSourceFormat(uint32_t) const override { return 0; }
    uint32_t GetElementSize(uint32_t) const override { return 4; }
    uint32_t GetStride(uint32_t) const override { return 4; }
    // Points into the object itself, so the data is valid as long as the source is. One float
    // matches the element size and stride of 4.
    const void* GetData(uint32_t) const override { return &m_fValue; }
    float m_fValue = 1.0f;
};

// Renderer data of another kind in the same slot.
class OtherData : public NiRendererSpecificProperty::RendererData
{
public:
    // The kind is a parameter so that one class can stand for several foreign kinds, including 7,
    // right next to the accepted one.
    explicit OtherData(uint32_t uiKind) : m_uiKind(uiKind) {}
    RendererData* Clone(NiCloneContext&) const override { return new OtherData(m_uiKind); }
    uint32_t GetKind() const override { return m_uiKind; }
    uint32_t m_uiKind;
};

class ExtraStreamDataTest : public testing::Test
{
protected:
    // A new property set takes its initial properties from the defaults, which the first table
    // case relies on.
    void SetUp() override { NiProperty::CreateDefaults(); }
    void TearDown() override { NiProperty::ReleaseDefaults(); }
};

TEST_F(ExtraStreamDataTest, OnlyDataOfKindEightInTheRendererSlotGiveASource)
{
    OneStream kSource;
    struct Case
    {
        const char* m_pcName;
        NiRendererSpecificProperty::RendererData* m_pkData;   // null: no property set
        bool m_bProperty;
        const NiD3DExtraStreamSource* m_pkExpected;
    };
    // Each data object goes to one property in one pass of the loop, and its raw pointer is not
    // used after that.
    const Case akCases[] = {
        {"the default property", nullptr, false, nullptr},
        {"a property without data", nullptr, true, nullptr},
        {"data of kind 0", new OtherData(0), true, nullptr},
        {"data of kind 7", new OtherData(7), true, nullptr},
        {"extra-stream data", new NiD3DExtraStreamData(&kSource), true, &kSource},
    };
    for (const Case& kCase : akCases)
    {
        SCOPED_TRACE(kCase.m_pcName);
        RefPtr<NiPropertySet> spState = new NiPropertySet;
        if (kCase.m_bProperty)
        {
            RefPtr<NiRendererSpecificProperty> spProperty = new NiRendererSpecificProperty;
            spProperty->SetData(kCase.m_pkData);
            spState->SetProperty(spProperty);
        }
        EXPECT_EQ(NiD3DExtraStreamData::Find(spState), kCase.m_pkExpected);
    }
    // A null set is allowed and gives no source.
    EXPECT_EQ(NiD3DExtraStreamData::Find(nullptr), nullptr);
}

// Cloning copies the data object but not the source: the clone leads to the same address through
// data of its own.
TEST_F(ExtraStreamDataTest, AClonedPropertyCarriesTheSameSource)
{
    OneStream kSource;
    RefPtr<NiRendererSpecificProperty> spProperty = new NiRendererSpecificProperty;
    spProperty->SetData(new NiD3DExtraStreamData(&kSource));
    RefPtr<NiProperty> spClone = static_cast<NiProperty*>(spProperty->Clone());
    RefPtr<NiPropertySet> spState = new NiPropertySet;
    spState->SetProperty(spClone);
    EXPECT_EQ(NiD3DExtraStreamData::Find(spState), &kSource);
    EXPECT_NE(static_cast<NiRendererSpecificProperty*>(spClone.Get())->GetData(), spProperty->GetData());
}
}
