/*
 * Keeps fog as one flag word, a depth and a colour, and carries them through cloning, streams,
 * comparison and debug text. Loading turns the flag words of older files into the present layout,
 * so the accessors need no version tests.
 */
#include "engine/scene/NiFogProperty.h"

#include "engine/scene/NiSceneStream.h"

namespace
{
constexpr uint32_t VERSION_PACKED_FLAGS = NiStreamVersion(5, 0, 0, 22);
// Files from VERSION_PACKED_FLAGS up to, but not including, this version have all but the fog bits
// masked off on loading.
constexpr uint32_t VERSION_NO_SHARED_FLAGS = NiStreamVersion(10, 0, 1, 2);
} // namespace

NiObject* NiFogProperty::CreateClone(NiCloneContext& context)
{
    NiFogProperty* pClone = new NiFogProperty;
    CopyMembers(pClone, context);
    pClone->m_usFlags = m_usFlags;
    pClone->m_fDepth = m_fDepth;
    pClone->m_kColor = m_kColor;
    return pClone;
}

void NiFogProperty::LoadFromStream(NiSceneStream& stream)
{
    NiProperty::LoadFromStream(stream);
    const uint32_t uiVersion = stream.GetFileVersion();
    uint16_t usFlags = LoadFlags(stream, 0xFFFF);
    // Example: an old word of 0x0A has bit 1 set and function 1 in bits 3 and 4, so it becomes 0x1
    // | (1 << 1) = 0x3.
    if (uiVersion < VERSION_PACKED_FLAGS)
    {
        // The old word kept fog on in bit 1 and the function in bits 3 and 4.
        usFlags = (uint16_t)(((usFlags >> 1) & FOG_MASK) | (((usFlags >> 3) & 3) << FOG_FUNC_POS));
    }
    else if (uiVersion < VERSION_NO_SHARED_FLAGS)
        usFlags &= FOG_MASK | FOG_FUNC_MASK;
    m_usFlags = usFlags;
    stream.ReadFloat(m_fDepth);
    LoadColor(stream, m_kColor);
}

void NiFogProperty::SaveToStream(NiSceneStream& stream)
{
    NiProperty::SaveToStream(stream);
    stream.WriteU16(m_usFlags);
    stream.WriteFloat(m_fDepth);
    SaveColor(stream, m_kColor);
}

bool NiFogProperty::IsEqual(const NiObject* pOther) const
{
    if (!NiProperty::IsEqual(pOther))
        return false;
    const NiFogProperty* p = static_cast<const NiFogProperty*>(pOther);
    // Flag bits outside the two fog masks take no part in the comparison.
    return GetFog() == p->GetFog() && m_fDepth == p->m_fDepth && GetFogFunction() == p->GetFogFunction() &&
           m_kColor == p->m_kColor;
}

void NiFogProperty::AppendDebugLines(DebugLineList& lines) const
{
    AppendPropertyHeader(lines, false);
    lines.Add(DebugTextBool("Enable", GetFog()));
    lines.Add(DebugTextFloat("Depth", m_fDepth));
    static const char* const s_apcFunction[] = {"FOG_Z_LINEAR", "FOG_RANGE_SQ", "FOG_VERTEX_ALPHA"};
    lines.Add(DebugTextNamed("Function", GetFogFunction(), s_apcFunction, 3));
    lines.Add(DebugTextColor("Color", m_kColor));
}

NI_IMPLEMENT_CLASS(NiFogProperty, NiProperty)
NI_REGISTER_LOADER("NiFogProperty", NiFogProperty)
NI_REGISTER_DEFAULT_PROPERTY(NiFogProperty)
