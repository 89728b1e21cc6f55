/*
 * Finds the scene object that particles start from, asking the system's emitter before falling
 * back on its place in the scene graph.
 */
#include "library/shell/scene/SceneParticles.h"

#include "engine/scene/NiNode.h"
#include "engine/scene/particle/NiPSysVolumeEmitter.h"
#include "engine/scene/particle/NiParticleSystem.h"

NiAVObject* GetEmitterObject(const NiParticleSystem* pkSystem)
{
    if (!pkSystem)
        return nullptr;
    // An emitter of another kind fails the cast and so ends at the parent.
    const NiPSysVolumeEmitter* pkVolume =
        DynamicCast<NiPSysVolumeEmitter>(pkSystem->FindModifier(&NiPSysEmitter::ms_Type));
    if (pkVolume && pkVolume->GetEmitterObject())
        return pkVolume->GetEmitterObject();
    return pkSystem->GetParent();
}
