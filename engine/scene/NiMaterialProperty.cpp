/*
 * Holds a surface's colours, shine and alpha together with what a renderer needs to cache them.
 * The constructor draws a new index, the setters raise the revision, and the destructor calls a
 * hook so that the renderer can drop its block. Loading and cloning write the fields directly and
 * leave the revision alone. Load and save go through the colours and the two floats in the same
 * order.
 */
#include "engine/scene/NiMaterialProperty.h"

#include <atomic>

#include "engine/scene/NiSceneStream.h"

namespace
{
// Atomic so that materials made on several threads get different indices.
std::atomic<uint32_t> s_uiNextMaterialIndex{0};
} // namespace

void (*NiMaterialProperty::ms_pfnReleaseMaterial)(NiMaterialProperty* pMaterial) = nullptr;

// fetch_add returns the value before the addition, so the first material gets index 1, not 0.
NiMaterialProperty::NiMaterialProperty() : m_uiIndex(s_uiNextMaterialIndex.fetch_add(1) + 1)
{
}

NiMaterialProperty::~NiMaterialProperty()
{
    // Called while the members are still intact, so the hook can read the index and
    // m_pvRendererData.
    if (ms_pfnReleaseMaterial)
        ms_pfnReleaseMaterial(this);
}

void NiMaterialProperty::SetAmbientColor(const Color& kColor)
{
    m_amb = kColor;
    // Raised even when the new colour equals the old one: the count follows calls, not
    // differences.
    m_uiRevision++;
}

void NiMaterialProperty::SetDiffuseColor(const Color& kColor)
{
    m_diff = kColor;
    m_uiRevision++;
}

void NiMaterialProperty::SetSpecularColor(const Color& kColor)
{
    m_spec = kColor;
    m_uiRevision++;
}

void NiMaterialProperty::SetEmittance(const Color& kColor)
{
    m_emit = kColor;
    m_uiRevision++;
}

void NiMaterialProperty::SetShineness(float fShine)
{
    m_fShine = fShine;
    m_uiRevision++;
}

void NiMaterialProperty::SetAlpha(float fAlpha)
{
    m_fAlpha = fAlpha;
    m_uiRevision++;
}

NiObject* NiMaterialProperty::CreateClone(NiCloneContext& context)
{
    // The clone has its own index and starts at revision 1.
    NiMaterialProperty* pClone = new NiMaterialProperty;
    CopyMembers(pClone, context);
    // m_pvRendererData is not among the copied fields, so the clone does not claim the source's
    // block.
    pClone->m_amb = m_amb;
    pClone->m_diff = m_diff;
    pClone->m_spec = m_spec;
    pClone->m_emit = m_emit;
    pClone->m_fShine = m_fShine;
    pClone->m_fAlpha = m_fAlpha;
    return pClone;
}

void NiMaterialProperty::LoadFromStream(NiSceneStream& stream)
{
    NiProperty::LoadFromStream(stream);
    // Comes between the base part and the colours, so it has to be dealt with here; SaveToStream
    // has no counterpart.
    LoadOldFlagsWord(stream);
    LoadColor(stream, m_amb);
    LoadColor(stream, m_diff);
    LoadColor(stream, m_spec);
    LoadColor(stream, m_emit);
    stream.ReadFloat(m_fShine);
    stream.ReadFloat(m_fAlpha);
}

void NiMaterialProperty::SaveToStream(NiSceneStream& stream)
{
    NiProperty::SaveToStream(stream);
    SaveColor(stream, m_amb);
    SaveColor(stream, m_diff);
    SaveColor(stream, m_spec);
    SaveColor(stream, m_emit);
    stream.WriteFloat(m_fShine);
    stream.WriteFloat(m_fAlpha);
}

bool NiMaterialProperty::IsEqual(const NiObject* pOther) const
{
    if (!NiProperty::IsEqual(pOther))
        return false;
    const NiMaterialProperty* p = static_cast<const NiMaterialProperty*>(pOther);
    return m_amb == p->m_amb && m_diff == p->m_diff && m_spec == p->m_spec && m_emit == p->m_emit &&
           m_fShine == p->m_fShine && m_fAlpha == p->m_fAlpha;
}

void NiMaterialProperty::AppendDebugLines(DebugLineList& lines) const
{
    AppendPropertyHeader(lines, false);
    lines.Add(DebugTextColor("m_amb", m_amb));
    lines.Add(DebugTextColor("m_diff", m_diff));
    lines.Add(DebugTextColor("m_spec", m_spec));
    lines.Add(DebugTextColor("m_emit", m_emit));
    lines.Add(DebugTextFloat("m_fShine", m_fShine));
    lines.Add(DebugTextFloat("m_fAlpha", m_fAlpha));
}

NI_IMPLEMENT_CLASS(NiMaterialProperty, NiProperty)
NI_REGISTER_LOADER("NiMaterialProperty", NiMaterialProperty)
NI_REGISTER_DEFAULT_PROPERTY(NiMaterialProperty)
