/*
 * Copies, streams, compares and prints the alpha state, which is one flag word plus a test
 * reference byte. Loading and saving both run the base class first and then use the same field
 * order, so a change to one needs the same change to the other. Comparison is looser than copying:
 * the sorter bit is cloned and saved, but does not make two properties unequal.
 */
#include "engine/scene/NiAlphaProperty.h"

#include "engine/scene/NiSceneStream.h"

namespace
{
// Indexed by AlphaFunction value, so the order must follow that enum: entry 6 is ALPHA_SRCALPHA.
// The count 11 passed in AppendDebugLines must change with the table.
const char* const s_apcBlendNames[] = {
    "ALPHA_ONE",       "ALPHA_ZERO",         "ALPHA_SRCCOLOR",   "ALPHA_INVSRCCOLOR",
    "ALPHA_DESTCOLOR", "ALPHA_INVDESTCOLOR", "ALPHA_SRCALPHA",   "ALPHA_INVSRCALPHA",
    "ALPHA_DESTALPHA", "ALPHA_INVDESTALPHA", "ALPHA_SRCALPHASAT",
};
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
    // The cast relies on the base comparison having turned down objects of another class.
    const NiAlphaProperty* p = static_cast<const NiAlphaProperty*>(pOther);
    // With equal test references, flags 0x2001 and 0x0001 compare equal, since both leave 0x0001
    // under the mask.
    return (m_usFlags & COMPARED_MASK) == (p->m_usFlags & COMPARED_MASK) && m_ucTestRef == p->m_ucTestRef;
}

void NiAlphaProperty::AppendDebugLines(DebugLineList& lines) const
{
    AppendPropertyHeader(lines, false);
    lines.Add(DebugTextBool("m_bAlpha", GetAlphaBlending()));
    lines.Add(DebugTextNamed("m_eSrcBlend", GetSrcBlendMode(), s_apcBlendNames, 11));
    lines.Add(DebugTextNamed("m_eDestBlend", GetDestBlendMode(), s_apcBlendNames, 11));
    lines.Add(DebugTextBool("m_bAlphaTest", GetAlphaTesting()));
    lines.Add(DebugTextNamed("m_eTestMode", GetTestMode(), ms_apcTestFunctionNames, 8));
    lines.Add(DebugTextUnsigned("m_ucTestRef", m_ucTestRef));
    lines.Add(DebugTextBool("m_bNoSorter", GetNoSorter()));
}

NI_IMPLEMENT_CLASS(NiAlphaProperty, NiProperty)
NI_REGISTER_LOADER("NiAlphaProperty", NiAlphaProperty)
NI_REGISTER_DEFAULT_PROPERTY(NiAlphaProperty)
