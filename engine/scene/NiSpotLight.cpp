/*
 * Extends the point light with a direction and two cone values. Updating, comparing, dumping,
 * loading and saving run the point-light step first and then handle the spot fields. The direction
 * is derived from the world rotation, so it is neither streamed nor compared, though clones copy
 * it.
 */
#include "engine/scene/NiSpotLight.h"

#include "engine/scene/NiSceneLoaders.h"
#include "engine/scene/NiSceneStream.h"
#include "library/foundation/CQString.h"

NiSpotLight::~NiSpotLight()
{
    // Called while the object's dynamic type is still NiSpotLight; in a base destructor it would
    // already be the base's.
    ReleaseRendererEffect();
}

// The point-light step advances the revision, and the direction once more.
void NiSpotLight::UpdateWorldData()
{
    NiPointLight::UpdateWorldData();
    // Column 0 is the rotated x axis: an identity rotation gives (1, 0, 0), the field's initial
    // value.
    m_kWorldDir = m_kWorld.m_Rotate.GetColumn(0);
    IncRevisionID();
}

NiObject* NiSpotLight::CreateClone(NiCloneContext& context)
{
    NiSpotLight* pkClone = new NiSpotLight;
    CopyMembers(pkClone, context);
    pkClone->m_kWorldDir = m_kWorldDir;
    pkClone->m_fSpotAngle = m_fSpotAngle;
    pkClone->m_fSpotExponent = m_fSpotExponent;
    return pkClone;
}

bool NiSpotLight::IsEqual(const NiObject* pOther) const
{
    if (!NiPointLight::IsEqual(pOther))
        return false;
    const NiSpotLight* pkOther = static_cast<const NiSpotLight*>(pOther);
    return m_fSpotAngle == pkOther->m_fSpotAngle && m_fSpotExponent == pkOther->m_fSpotExponent;
}

void NiSpotLight::AppendDebugLines(DebugLineList& lines) const
{
    NiPointLight::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiSpotLight"));
    CQString kText;
    m_kWorldDir.DebugText("m_kWorldDir", kText);
    // kText is local to this call, so the list is given a duplicate of its text.
    lines.Add(NiStrDup(kText.GetText()));
    lines.Add(DebugTextFloat("m_fSpotAngle", m_fSpotAngle));
    lines.Add(DebugTextFloat("m_fSpotExponent", m_fSpotExponent));
}

void NiSpotLight::LoadFromStream(NiSceneStream& stream)
{
    NiPointLight::LoadFromStream(stream);
    stream.ReadFloat(m_fSpotAngle);
    stream.ReadFloat(m_fSpotExponent);
}

void NiSpotLight::SaveToStream(NiSceneStream& stream)
{
    NiPointLight::SaveToStream(stream);
    stream.WriteFloat(m_fSpotAngle);
    stream.WriteFloat(m_fSpotExponent);
}

NI_IMPLEMENT_CLASS(NiSpotLight, NiPointLight)
NI_REGISTER_LOADER("NiSpotLight", NiSpotLight)
