#pragma once
// The animation library: the scene-file class names of its classes, entered
// into the loader registry at engine start-up and removed at shut-down, and
// the post-load callback that converts old animation controllers.
//
// Each class registers its create function at the bottom of its own file with
// NI_REGISTER_ANIMATION_LOADER; the library enters those whose names are in
// its table of names, in the table's order, when it starts.
#include <cstdint>

#include "engine/scene/NiSceneLoaders.h"

extern constinit NiLibraryLoaderList g_kAnimationLoaders;

struct NiAnimationLoader : NiLibraryLoader
{
    NiAnimationLoader(const char* pcName, NiCreateFunction pfnCreate)
        : NiLibraryLoader(g_kAnimationLoaders, pcName, pfnCreate)
    {
    }
};

#define NI_REGISTER_ANIMATION_LOADER(pcName, ClassName)                                    \
    static const NiAnimationLoader NI_LOADER_CONCAT(s_NiAnimationLoader_, __COUNTER__)( \
        pcName, []() -> NiObject* { return new ClassName; });

// The names the library enters (class names and the aliases of old files).
enum : uint32_t { NI_ANIMATION_NAME_COUNT = 51 };
extern const char* const g_apcAnimationClassNames[NI_ANIMATION_NAME_COUNT];
// The create function registered for a name of the table; false when that
// class is not part of the library yet.
bool NiFindAnimationLoader(const char* pcName, NiCreateFunction& pfnCreate);

// Enter and remove the names; each does nothing when the library already is
// in the state it would set. The start-up makes the loader registry when the
// scene library has not made it yet, so it can run before the renderer exists.
void NiAnimationRegister();
void NiAnimationUnregister();
bool NiAnimationIsRegistered();
// Enters "NiAnimation" (after "NiDX9Renderer") into the engine's library
// list, once; the program calls it before the engine starts.
void NiRegisterAnimationLibrary();

// The post-load callback: runs the old-animation converter on a top object
// when one is installed.
void ConvertOldAnimations(NiSceneStream& kStream, NiObject* pkTopObject);
extern NiPostProcessFunction* g_pfnOldAnimationConverter;
// Frees the pooled list nodes of the character animation lists; run last by
// the shut-down when installed.
extern void (*g_pfnFreeAnimationNodePool)();
