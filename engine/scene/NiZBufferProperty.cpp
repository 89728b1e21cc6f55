#include "engine/scene/NiZBufferProperty.h"

#include "engine/scene/NiSceneStream.h"

namespace
{
constexpr uint32_t VERSION_TEST_FUNCTION = NiStreamVersion(4, 1, 0, 5);
} // namespace

NiObject* NiZBufferProperty::CreateClone(NiCloneContext& context)
{
    NiZBufferProperty* pClone = new NiZBufferProperty;
    CopyMembers(pClone, context);
    pClone->m_usFlags = m_usFlags;
    pClone->m_eTest = m_eTest;
    return pClone;
}

void NiZBufferProperty::LoadFromStream(NiSceneStream& stream)
{
    NiProperty::LoadFromStream(stream);
    m_usFlags = LoadFlags(stream, ZTEST_MASK | ZWRITE_MASK);
    // Set before the version check, so that loading an older file ends with this value and not
    // with whatever the object held before.
    m_eTest = TEST_LESSEQUAL;
    if (stream.GetFileVersion() >= VERSION_TEST_FUNCTION)
    {
        uint32_t uiTest = 0;
        stream.ReadU32(uiTest);
        m_eTest = (TestFunction)uiTest;
    }
}

void NiZBufferProperty::SaveToStream(NiSceneStream& stream)
{
    NiProperty::SaveToStream(stream);
    stream.WriteU16(m_usFlags);
    stream.WriteU32(m_eTest);
}

bool NiZBufferProperty::IsEqual(const NiObject* pOther) const
{
    if (!NiProperty::IsEqual(pOther))
        return false;
    const NiZBufferProperty* p = static_cast<const NiZBufferProperty*>(pOther);
    // Only the two masked bits count: flags 0x7 and 0x3 compare equal when the test functions
    // match.
    return (m_usFlags & (ZTEST_MASK | ZWRITE_MASK)) == (p->m_usFlags & (ZTEST_MASK | ZWRITE_MASK)) &&
           m_eTest == p->m_eTest;
}

void NiZBufferProperty::AppendDebugLines(DebugLineList& lines) const
{
    AppendPropertyHeader(lines, true);
    lines.Add(DebugTextBool("m_bZTest", GetZBufferTest()));
    lines.Add(DebugTextBool("m_bZWrite", GetZBufferWrite()));
    lines.Add(DebugTextNamed("m_eTest", m_eTest, ms_apcTestFunctionNames, 8));
}

NI_IMPLEMENT_CLASS(NiZBufferProperty, NiProperty)
NI_REGISTER_LOADER("NiZBufferProperty", NiZBufferProperty)
NI_REGISTER_DEFAULT_PROPERTY(NiZBufferProperty)
