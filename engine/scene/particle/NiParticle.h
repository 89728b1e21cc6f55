#pragma once
// The particle library: the scene-file class names of its classes, entered
// into the loader registry at engine start-up and removed at shut-down.
//
// Each class registers its create function at the bottom of its own file with
// NI_REGISTER_PARTICLE_LOADER; the library enters those whose names are in
// its table of names, in the table's order, when it starts.
#include <cstdint>

#include "engine/scene/NiSceneLoaders.h"

extern constinit NiLibraryLoaderList g_kParticleLoaders;

struct NiParticleLoader : NiLibraryLoader
{
    NiParticleLoader(const char* pcName, NiCreateFunction pfnCreate)
        : NiLibraryLoader(g_kParticleLoaders, pcName, pfnCreate)
    {
    }
};

#define NI_REGISTER_PARTICLE_LOADER(pcName, ClassName)                                    \
    static const NiParticleLoader NI_LOADER_CONCAT(s_NiParticleLoader_, __COUNTER__)( \
        pcName, []() -> NiObject* { return new ClassName; });

enum : uint32_t { NI_PARTICLE_NAME_COUNT = 46 };
extern const char* const g_apcParticleClassNames[NI_PARTICLE_NAME_COUNT];
// The create function registered for a name of the table; false when that
// class is not part of the library yet.
bool NiFindParticleLoader(const char* pcName, NiCreateFunction& pfnCreate);

// Enter and remove the names; each does nothing when the library already is
// in the state it would set.
void NiParticleRegister();
void NiParticleUnregister();
bool NiParticleIsRegistered();
// Enters "NiParticle" (after "NiDX9Renderer") into the engine's library
// list, once; the program calls it before the engine starts.
void NiRegisterParticleLibrary();
