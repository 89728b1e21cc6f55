/*
 * Carries a flags word and two modes, one for the vertex color source and one for lighting,
 * through cloning, streaming, comparison and debug output. Saving writes the flags as 16 bits and
 * each mode as 32 bits, after the base record.
 */
#include "engine/scene/NiVertexColorProperty.h"

#include "engine/scene/NiSceneStream.h"

NiObject* NiVertexColorProperty::CreateClone(NiCloneContext& context)
{
    NiVertexColorProperty* pClone = new NiVertexColorProperty;
    CopyMembers(pClone, context);
    // These three fields are copied by hand after CopyMembers; a new field needs its own line
    // here.
    pClone->m_usFlags = m_usFlags;
    pClone->m_eSource = m_eSource;
    pClone->m_eLighting = m_eLighting;
    return pClone;
}

void NiVertexColorProperty::LoadFromStream(NiSceneStream& stream)
{
    NiProperty::LoadFromStream(stream);
    m_usFlags = LoadFlags(stream, 7);
    // The modes are read as plain 32-bit numbers and then cast, so the enum values are part of the
    // file format and must not be renumbered.
    uint32_t uiSource = 0;
    uint32_t uiLighting = 0;
    stream.ReadU32(uiSource);
    stream.ReadU32(uiLighting);
    m_eSource = (SourceVertexMode)uiSource;
    m_eLighting = (LightingMode)uiLighting;
}

void NiVertexColorProperty::SaveToStream(NiSceneStream& stream)
{
    NiProperty::SaveToStream(stream);
    stream.WriteU16(m_usFlags);
    stream.WriteU32(m_eSource);
    stream.WriteU32(m_eLighting);
}

bool NiVertexColorProperty::IsEqual(const NiObject* pOther) const
{
    if (!NiProperty::IsEqual(pOther))
        return false;
    const NiVertexColorProperty* p = static_cast<const NiVertexColorProperty*>(pOther);
    // Only the modes are compared here; the flags take no part.
    return m_eSource == p->m_eSource && m_eLighting == p->m_eLighting;
}

void NiVertexColorProperty::AppendDebugLines(DebugLineList& lines) const
{
    AppendPropertyHeader(lines, true);
    // Names are looked up by mode value, so their order must follow the enums, and the counts
    // passed below must match the table lengths.
    static const char* const s_apcSource[] = {"SOURCE_IGNORE", "SOURCE_EMISSIVE", "SOURCE_AMB_DIFF"};
    static const char* const s_apcLighting[] = {"LIGHTING_E", "LIGHTING_E_A_D"};
    lines.Add(DebugTextNamed("m_eSource", m_eSource, s_apcSource, 3));
    lines.Add(DebugTextNamed("m_eLighting", m_eLighting, s_apcLighting, 2));
}

NI_IMPLEMENT_CLASS(NiVertexColorProperty, NiProperty)
NI_REGISTER_LOADER("NiVertexColorProperty", NiVertexColorProperty)
NI_REGISTER_DEFAULT_PROPERTY(NiVertexColorProperty)
