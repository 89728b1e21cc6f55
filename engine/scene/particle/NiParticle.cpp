/*
 * Walks a fixed table of class names and enters into the scene stream's registry those that have a
 * create function in g_kParticleLoaders. That list is filled during static initialisation by the
 * objects NI_REGISTER_PARTICLE_LOADER defines, before the engine starts. A flag pairs entry with
 * removal, and NiRegisterParticleLibrary hands both functions to the engine's module list.
 */
#include "engine/scene/particle/NiParticle.h"

#include <cstring>

#include "engine/scene/NiSceneStream.h"
#include "engine/scene/NiSystem.h"

// In registration order. The particle library has no aliases.
const char* const g_apcParticleClassNames[NI_PARTICLE_NAME_COUNT] = {
    "NiMeshParticleSystem",
    "NiMeshPSysData",
    "NiParticleSystem",
    "NiPSysAirFieldAirFrictionCtlr",
    "NiPSysAirFieldInheritVelocityCtlr",
    "NiPSysAirFieldModifier",
    "NiPSysAirFieldSpreadCtlr",
    "NiPSysAgeDeathModifier",
    "NiPSysBombModifier",
    "NiPSysBoundUpdateModifier",
    "NiPSysBoxEmitter",
    "NiPSysColliderManager",
    "NiPSysColorModifier",
    "NiPSysCylinderEmitter",
    "NiPSysData",
    "NiPSysDragFieldModifier",
    "NiPSysDragModifier",
    "NiPSysEmitterCtlr",
    "NiPSysEmitterCtlrData",
    "NiPSysEmitterDeclinationCtlr",
    "NiPSysEmitterInitialRadiusCtlr",
    "NiPSysEmitterLifeSpanCtlr",
    "NiPSysEmitterPlanarAngleCtlr",
    "NiPSysEmitterSpeedCtlr",
    "NiPSysFieldAttenuationCtlr",
    "NiPSysFieldMagnitudeCtlr",
    "NiPSysFieldMaxDistanceCtlr",
    "NiPSysGravityModifier",
    "NiPSysGravityFieldModifier",
    "NiPSysGravityStrengthCtlr",
    "NiPSysGrowFadeModifier",
    "NiPSysMeshEmitter",
    "NiPSysMeshUpdateModifier",
    "NiPSysModifierActiveCtlr",
    "NiPSysPlanarCollider",
    "NiPSysPositionModifier",
    "NiPSysRadialFieldModifier",
    "NiPSysResetOnLoopCtlr",
    "NiPSysRotationModifier",
    "NiPSysSpawnModifier",
    "NiPSysSphereEmitter",
    "NiPSysSphericalCollider",
    "NiPSysTurbulenceFieldModifier",
    "NiPSysUpdateCtlr",
    "NiPSysVortexFieldModifier",
    "NiPSysPartSpawnModifier",
};

namespace
{
bool s_bRegistered = false;
} // namespace

// Constant initialisation makes the list ready before the static loader objects of other source
// files add themselves to it, whatever order those files initialise in.
constinit NiLibraryLoaderList g_kParticleLoaders;

bool NiFindParticleLoader(const char* pcName, NiCreateFunction& pfnCreate)
{
    return g_kParticleLoaders.Find(pcName, pfnCreate);
}

void NiParticleRegister()
{
    if (s_bRegistered)
        return;
    s_bRegistered = true;
    NiLoaderRegistryInit();
    for (const char* pcName : g_apcParticleClassNames)
    {
        NiCreateFunction pfnCreate = nullptr;
        // A name without a create function is passed over, so the table may run ahead of the
        // classes that exist.
        if (NiFindParticleLoader(pcName, pfnCreate))
            NiSceneStream::RegisterLoader(pcName, pfnCreate);
    }
}

void NiParticleUnregister()
{
    if (!s_bRegistered)
        return;
    s_bRegistered = false;
    // Goes through the whole table, including names that NiParticleRegister passed over.
    for (const char* pcName : g_apcParticleClassNames)
        NiSceneStream::UnregisterLoader(pcName);
}

bool NiParticleIsRegistered()
{
    return s_bRegistered;
}

void NiRegisterParticleLibrary()
{
    // The lookup by name makes a second call do nothing.
    if (!FindSceneModule("NiParticle"))
        RegisterSceneModule("NiParticle", &NiParticleRegister, &NiParticleUnregister, "NiDX9Renderer");
}
