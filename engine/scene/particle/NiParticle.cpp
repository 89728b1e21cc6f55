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
// Constant-initialised, so that registrations of any file may run first.
constinit NiParticleLoader* s_pFirstLoader = nullptr;
constinit NiParticleLoader* s_pLastLoader = nullptr;
bool s_bRegistered = false;
} // namespace

NiParticleLoader::NiParticleLoader(const char* pcName, NiCreateFunction pfnCreate)
    : m_pcName(pcName), m_pfnCreate(pfnCreate), m_pNext(nullptr)
{
    if (s_pLastLoader)
        s_pLastLoader->m_pNext = this;
    else
        s_pFirstLoader = this;
    s_pLastLoader = this;
}

bool NiFindParticleLoader(const char* pcName, NiCreateFunction& pfnCreate)
{
    for (const NiParticleLoader* p = s_pFirstLoader; p; p = p->m_pNext)
    {
        if (std::strcmp(p->m_pcName, pcName) == 0)
        {
            pfnCreate = p->m_pfnCreate;
            return true;
        }
    }
    return false;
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
        if (NiFindParticleLoader(pcName, pfnCreate))
            NiSceneStream::RegisterLoader(pcName, pfnCreate);
    }
}

void NiParticleUnregister()
{
    if (!s_bRegistered)
        return;
    s_bRegistered = false;
    for (const char* pcName : g_apcParticleClassNames)
        NiSceneStream::UnregisterLoader(pcName);
}

bool NiParticleIsRegistered()
{
    return s_bRegistered;
}

void NiRegisterParticleLibrary()
{
    if (!FindSceneModule("NiParticle"))
        RegisterSceneModule("NiParticle", &NiParticleRegister, &NiParticleUnregister, "NiDX9Renderer");
}
