/*
 * Derives the light's direction from its world rotation whenever world data is updated, and hands
 * that direction on to clones.
 */
#include "engine/scene/NiDirectionalLight.h"

#include "engine/scene/NiSceneLoaders.h"

NiDirectionalLight::~NiDirectionalLight()
{
    ReleaseRendererEffect();
}

void NiDirectionalLight::UpdateWorldData()
{
    NiAVObject::UpdateWorldData();
    // Column 0 is the rotated x axis; the base call comes first because it brings m_kWorld up to
    // date.
    m_kWorldDir = m_kWorld.m_Rotate.GetColumn(0);
    IncRevisionID();
}

NiObject* NiDirectionalLight::CreateClone(NiCloneContext& context)
{
    NiDirectionalLight* pkClone = new NiDirectionalLight;
    CopyMembers(pkClone, context);
    pkClone->m_kWorldDir = m_kWorldDir;
    return pkClone;
}

void NiDirectionalLight::AppendDebugLines(DebugLineList& lines) const
{
    NiLight::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiDirectionalLight"));
}

NI_IMPLEMENT_CLASS(NiDirectionalLight, NiLight)
NI_REGISTER_LOADER("NiDirectionalLight", NiDirectionalLight)
