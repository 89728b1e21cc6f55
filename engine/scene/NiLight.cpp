#include "engine/scene/NiLight.h"

#include "engine/scene/NiSceneStream.h"
#include "library/foundation/CQString.h"

namespace
{
char* DebugTextColor(const char* pcName, const Color& kColor)
{
    CQString kText;
    kColor.DebugText(pcName, kText);
    return NiStrDup(kText.GetText());
}
} // namespace

void NiLight::CopyMembers(NiLight* pkDest, NiCloneContext& context)
{
    NiDynamicEffect::CopyMembers(pkDest, context);
    pkDest->m_fDimmer = m_fDimmer;
    pkDest->m_kAmb = m_kAmb;
    pkDest->m_kDiff = m_kDiff;
    pkDest->m_kSpec = m_kSpec;
}

bool NiLight::IsEqual(const NiObject* pOther) const
{
    if (!NiDynamicEffect::IsEqual(pOther))
        return false;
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
    m_kAmb.LoadFromStream(stream);
    m_kDiff.LoadFromStream(stream);
    m_kSpec.LoadFromStream(stream);
}

void NiLight::SaveToStream(NiSceneStream& stream)
{
    NiDynamicEffect::SaveToStream(stream);
    stream.WriteFloat(m_fDimmer);
    m_kAmb.SaveToStream(stream);
    m_kDiff.SaveToStream(stream);
    m_kSpec.SaveToStream(stream);
}

NI_IMPLEMENT_CLASS(NiLight, NiDynamicEffect)
