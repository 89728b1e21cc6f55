#include "engine/scene/NiAlphaProperty.h"

#include "engine/scene/NiSceneStream.h"

namespace
{
const char* const s_apcBlendLine[] = {
    "%s = ALPHA_ONE",       "%s = ALPHA_ZERO",          "%s = ALPHA_SRCCOLOR",    "%s = ALPHA_INVSRCCOLOR",
    "%s = ALPHA_DESTCOLOR", "%s = ALPHA_INVDESTCOLOR",  "%s = ALPHA_SRCALPHA",    "%s = ALPHA_INVSRCALPHA",
    "%s = ALPHA_DESTALPHA", "%s = ALPHA_INVDESTALPHA",  "%s = ALPHA_SRCALPHASAT",
};
const char* const s_apcTestLine[] = {
    "%s = TEST_ALWAYS",  "%s = TEST_LESS",     "%s = TEST_EQUAL",        "%s = TEST_LESSEQUAL",
    "%s = TEST_GREATER", "%s = TEST_NOTEQUAL", "%s = TEST_GREATEREQUAL", "%s = TEST_NEVER",
};

// The four-bit factor fields can hold 11 to 15, which have no name.
char* BlendLine(const char* pcName, uint32_t uiFactor)
{
    if (uiFactor < sizeof(s_apcBlendLine) / sizeof(s_apcBlendLine[0]))
        return DebugTextFormat(s_apcBlendLine[uiFactor], pcName);
    return DebugTextUnsigned(pcName, uiFactor);
}
} // namespace

NiObject* NiAlphaProperty::CreateClone(NiCloneContext& context)
{
    NiAlphaProperty* pClone = new NiAlphaProperty;
    CopyMembers(pClone, context);
    pClone->m_usFlags = m_usFlags;
    pClone->m_ucTestRef = m_ucTestRef;
    return pClone;
}

void NiAlphaProperty::LoadFromStream(NiSceneStream& stream)
{
    NiProperty::LoadFromStream(stream);
    m_usFlags = LoadFlags(stream, MEANINGFUL_MASK);
    stream.ReadU8(m_ucTestRef);
}

void NiAlphaProperty::SaveToStream(NiSceneStream& stream)
{
    NiProperty::SaveToStream(stream);
    stream.WriteU16(m_usFlags);
    stream.WriteU8(m_ucTestRef);
}

bool NiAlphaProperty::IsEqual(const NiObject* pOther) const
{
    if (!NiProperty::IsEqual(pOther))
        return false;
    const NiAlphaProperty* p = static_cast<const NiAlphaProperty*>(pOther);
    return (m_usFlags & COMPARED_MASK) == (p->m_usFlags & COMPARED_MASK) && m_ucTestRef == p->m_ucTestRef;
}

void NiAlphaProperty::AppendDebugLines(DebugLineList& lines) const
{
    AppendPropertyHeader(lines, false);
    lines.Add(DebugTextBool("m_bAlpha", GetAlphaBlending()));
    lines.Add(BlendLine("m_eSrcBlend", GetSrcBlendMode()));
    lines.Add(BlendLine("m_eDestBlend", GetDestBlendMode()));
    lines.Add(DebugTextBool("m_bAlphaTest", GetAlphaTesting()));
    lines.Add(DebugTextFormat(s_apcTestLine[GetTestMode()], "m_eTestMode"));
    lines.Add(DebugTextUnsigned("m_ucTestRef", m_ucTestRef));
    lines.Add(DebugTextBool("m_bNoSorter", GetNoSorter()));
}

NI_IMPLEMENT_CLASS(NiAlphaProperty, NiProperty)
NI_REGISTER_LOADER("NiAlphaProperty", NiAlphaProperty)
NI_REGISTER_DEFAULT_PROPERTY(NiAlphaProperty)
