/*
 * Carries a light's dimmer and three colours through copying, comparison, streaming and debug
 * text, so that concrete lights need to add only what is their own. The NiDynamicEffect part is
 * handled first, then the fields in one fixed order: dimmer, ambient, diffuse, specular. Load and
 * save have to keep that order alike, since the values are told apart by position alone.
 */
#include "engine/scene/NiLight.h"

#include "engine/scene/NiSceneStream.h"
#include "library/foundation/CQString.h"

namespace
{
char* DebugTextColor(const char* pcName, const Color& kColor)
{
    CQString kText;
    kColor.DebugText(pcName, kText);
    // The text is duplicated because kText is destroyed on return.
    return NiStrDup(kText.GetText());
}

void LoadColor(NiSceneStream& stream, Color& kColor)
{
    stream.ReadFloat(kColor.r);
    stream.ReadFloat(kColor.g);
    stream.ReadFloat(kColor.b);
}

void SaveColor(NiSceneStream& stream, const Color& kColor)
{
    stream.WriteFloat(kColor.r);
    stream.WriteFloat(kColor.g);
    stream.WriteFloat(kColor.b);
}
} // namespace

void NiLight::CopyMembers(NiLight* pkDest, NiCloneContext& context)
{
    NiDynamicEffect::CopyMembers(pkDest, context);
    // m_pvRendererData is left out, so a new clone does not point at the source's device light.
    pkDest->m_fDimmer = m_fDimmer;
    pkDest->m_kAmb = m_kAmb;
    pkDest->m_kDiff = m_kDiff;
    pkDest->m_kSpec = m_kSpec;
}

bool NiLight::IsEqual(const NiObject* pOther) const
{
    if (!NiDynamicEffect::IsEqual(pOther))
        return false;
    // The cast relies on the base comparison having turned away other classes.
    const NiLight* pkOther = static_cast<const NiLight*>(pOther);
    return m_fDimmer == pkOther->m_fDimmer && m_kAmb == pkOther->m_kAmb && m_kDiff == pkOther->m_kDiff &&
           m_kSpec == pkOther->m_kSpec;
}

void NiLight::AppendDebugLines(DebugLineList& lines) const
{
    NiDynamicEffect::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiLight"));
    lines.Add(DebugTextFloat("m_fDimmer", m_fDimmer));
    lines.Add(DebugTextColor("m_kAmb", m_kAmb));
    lines.Add(DebugTextColor("m_kDiff", m_kDiff));
    lines.Add(DebugTextColor("m_kSpec", m_kSpec));
}

void NiLight::LoadFromStream(NiSceneStream& stream)
{
    NiDynamicEffect::LoadFromStream(stream);
    stream.ReadFloat(m_fDimmer);
    LoadColor(stream, m_kAmb);
    LoadColor(stream, m_kDiff);
    LoadColor(stream, m_kSpec);
}

void NiLight::SaveToStream(NiSceneStream& stream)
{
    NiDynamicEffect::SaveToStream(stream);
    stream.WriteFloat(m_fDimmer);
    SaveColor(stream, m_kAmb);
    SaveColor(stream, m_kDiff);
    SaveColor(stream, m_kSpec);
}

NI_IMPLEMENT_CLASS(NiLight, NiDynamicEffect)
