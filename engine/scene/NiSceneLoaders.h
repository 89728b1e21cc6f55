#pragma once
// The loader registry: class names (and aliases) of scene files mapped to the
// functions that create an empty object of the class, ready for its
// LoadFromStream. Also the post-process callback list run after each load, and
// the scene library's start-up and shut-down.
#include <cstdint>

#include "engine/scene/NiContainers.h"

class NiObject;
class NiSceneStream;

// A new object with no references, or null when memory runs out.
using NiCreateFunction = NiObject* (*)();

struct NiLibraryLoader;

// A library's loaders in the order their files registered them; constant-
// initialised, so that registrations of any file may run first.
struct NiLibraryLoaderList
{
    NiLibraryLoader* m_pFirst = nullptr;
    NiLibraryLoader* m_pLast = nullptr;

    bool Find(const char* pcName, NiCreateFunction& pfnCreate) const;
};

struct NiLibraryLoader
{
    NiLibraryLoader(NiLibraryLoaderList& kList, const char* pcName, NiCreateFunction pfnCreate);

    const char* m_pcName;
    NiCreateFunction m_pfnCreate;
    NiLibraryLoader* m_pNext;
};
using NiPostProcessFunction = void(NiSceneStream& stream, NiObject* pTopObject);

// Created by NiLoaderRegistryInit (from NiMainStartup) and destroyed by
// NiLoaderRegistryShutdown (from NiMainShutdown). Both are null outside.
// The map stores the caller's name pointers, which must live as long as the
// program. Lookups of a background load read the map without locking.
extern StringMap<NiCreateFunction>* g_pLoaderRegistry;
extern PtrArray<NiPostProcessFunction>* g_pPostProcessList;

enum : uint32_t
{
    NI_LOADER_BUCKETS = 59,
    NI_POST_PROCESS_GROW_BY = 3,
};

void NiLoaderRegistryInit();
void NiLoaderRegistryShutdown();

// Replaces the function of a registered name, else adds the name. Nothing
// happens while the registry does not exist.
void NiRegisterLoader(const char* pcName, NiCreateFunction pfnCreate);
void NiUnregisterLoader(const char* pcName);
// Exact, case-sensitive; false when not registered.
bool NiFindLoader(const char* pcName, NiCreateFunction& pfnCreate);
uint32_t NiLoaderCount();

// -1 for null; the first empty slot, else appended.
int NiRegisterPostProcess(NiPostProcessFunction* pfnCallback);
void NiUnregisterPostProcess(NiPostProcessFunction* pfnCallback);

// A static registration of the scene library: made at the bottom of each
// class's file with NI_REGISTER_LOADER and entered into the registry by
// NiMainStartup (in the order the initialisers ran; a later registration of
// the same name replaces an earlier one).
struct NiLoaderRegistration
{
    NiLoaderRegistration(const char* pcName, NiCreateFunction pfnCreate);

    const char* m_pcName;
    NiCreateFunction m_pfnCreate;
    NiLoaderRegistration* m_pNext;
};

#define NI_LOADER_CONCAT2(a, b) a##b
#define NI_LOADER_CONCAT(a, b) NI_LOADER_CONCAT2(a, b)
// NI_REGISTER_LOADER("NiNode", NiNode) registers a class under its name;
// NI_REGISTER_LOADER("NiCollisionSwitch", NiNode) an alias that makes NiNode.
#define NI_REGISTER_LOADER(pcName, ClassName)                                     \
    static const NiLoaderRegistration NI_LOADER_CONCAT(s_NiLoader_, __COUNTER__)( \
        pcName, []() -> NiObject* { return new ClassName; });
// With a create function of the class's own (for example one that sets a
// marker on the new object).
#define NI_REGISTER_LOADER_FN(pcName, pfnCreate) \
    static const NiLoaderRegistration NI_LOADER_CONCAT(s_NiLoader_, __COUNTER__)(pcName, pfnCreate);

// The "NiMain" module: the registry and post-process list, every static loader
// registration, the fast square-root table. Does nothing when already run.
void NiMainStartup();
// Unregisters the library's loaders and destroys the registry and the list.
// Does nothing when not started.
void NiMainShutdown();
bool NiMainIsStarted();

// The system set-up and tear-down of the scene engine, for callers that
// start it directly (the application shell).
void NiEngineStartup();
void NiEngineShutdown();
// Optional hooks run by NiEngineStartup (after the system set-up) and
// NiEngineShutdown (before the tear-down).
extern void (*NiStartupHook)();
extern void (*NiShutdownHook)();
