/*
 * Clones, prints and tears down an ambient light; the light's data is left to NiLight.
 */
#include "engine/scene/NiAmbientLight.h"

#include "engine/scene/NiSceneLoaders.h"

NiAmbientLight::~NiAmbientLight()
{
    // Called here rather than left to a base destructor, because virtual calls such as
    // GetEffectType still reach this class only while this body runs.
    ReleaseRendererEffect();
}

NiObject* NiAmbientLight::CreateClone(NiCloneContext& context)
{
    NiAmbientLight* pkClone = new NiAmbientLight;
    CopyMembers(pkClone, context);
    return pkClone;
}

void NiAmbientLight::AppendDebugLines(DebugLineList& lines) const
{
    NiLight::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiAmbientLight"));
}

NI_IMPLEMENT_CLASS(NiAmbientLight, NiLight)
NI_REGISTER_LOADER("NiAmbientLight", NiAmbientLight)
