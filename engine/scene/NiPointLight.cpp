/*
 * Carries the three attenuation factors of a point light through cloning, comparison, debug output
 * and streaming. Those steps hand the common light state to NiLight first and then treat the
 * factors in the order 0, 1, 2, so LoadFromStream and SaveToStream have to change together.
 */
#include "engine/scene/NiPointLight.h"

#include "engine/scene/NiSceneLoaders.h"
#include "engine/scene/NiSceneStream.h"

NiPointLight::~NiPointLight()
{
    // Done here because once this body ends, virtual calls such as GetEffectType no longer reach
    // this class.
    ReleaseRendererEffect();
}

void NiPointLight::UpdateWorldData()
{
    NiAVObject::UpdateWorldData();
    // Runs on each update, with no test of whether the transform really changed.
    IncRevisionID();
}

void NiPointLight::CopyMembers(NiPointLight* pkDest, NiCloneContext& context)
{
    NiLight::CopyMembers(pkDest, context);
    pkDest->m_fAtten0 = m_fAtten0;
    pkDest->m_fAtten1 = m_fAtten1;
    pkDest->m_fAtten2 = m_fAtten2;
}

NiObject* NiPointLight::CreateClone(NiCloneContext& context)
{
    NiPointLight* pkClone = new NiPointLight;
    CopyMembers(pkClone, context);
    return pkClone;
}

bool NiPointLight::IsEqual(const NiObject* pOther) const
{
    if (!NiLight::IsEqual(pOther))
        return false;
    // The cast is unchecked and depends on the base comparison having refused objects of another
    // class.
    const NiPointLight* pkOther = static_cast<const NiPointLight*>(pOther);
    return m_fAtten0 == pkOther->m_fAtten0 && m_fAtten1 == pkOther->m_fAtten1 && m_fAtten2 == pkOther->m_fAtten2;
}

void NiPointLight::AppendDebugLines(DebugLineList& lines) const
{
    NiLight::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiPointLight"));
    lines.Add(DebugTextFloat("m_fAtten0", m_fAtten0));
    lines.Add(DebugTextFloat("m_fAtten1", m_fAtten1));
    lines.Add(DebugTextFloat("m_fAtten2", m_fAtten2));
}

void NiPointLight::LoadFromStream(NiSceneStream& stream)
{
    NiLight::LoadFromStream(stream);
    stream.ReadFloat(m_fAtten0);
    stream.ReadFloat(m_fAtten1);
    stream.ReadFloat(m_fAtten2);
}

void NiPointLight::SaveToStream(NiSceneStream& stream)
{
    NiLight::SaveToStream(stream);
    stream.WriteFloat(m_fAtten0);
    stream.WriteFloat(m_fAtten1);
    stream.WriteFloat(m_fAtten2);
}

NI_IMPLEMENT_CLASS(NiPointLight, NiLight)
NI_REGISTER_LOADER("NiPointLight", NiPointLight)
