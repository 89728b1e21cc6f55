/*
 * Holds the table from class names to create functions and the post-process list, and brings the
 * scene library up and down around them. Static registration objects only chain themselves
 * together while static initialisers run; NiMainStartup later walks that chain and fills the table
 * that NiFindLoader reads. The lookup and registration functions test for a missing table, so
 * outside start-up and shut-down they do nothing or report not found. The start and stop functions
 * are handed to the module system by a static object at the end.
 */
#include "engine/scene/NiTexturePlaceholder.h"
#include "engine/scene/NiSceneLoaders.h"

#include <cstring>

#include "engine/scene/NiMath.h"
#include "engine/scene/NiObject.h"
#include "engine/scene/NiProperty.h"
#include "engine/scene/NiSystem.h"
#include "engine/scene/ScreenElementPool.h"

StringMap<NiCreateFunction>* g_pLoaderRegistry = nullptr;
PtrArray<NiPostProcessFunction>* g_pPostProcessList = nullptr;

void (*NiStartupHook)() = nullptr;
void (*NiShutdownHook)() = nullptr;

namespace
{
// Static registrations in the order their initialisers ran. Constant-
// initialised, so registrations of any file may run before this one's.
constinit NiLoaderRegistration* s_pFirstLoader = nullptr;
constinit NiLoaderRegistration* s_pLastLoader = nullptr;
bool s_bMainStarted = false;
} // namespace

NiLoaderRegistration::NiLoaderRegistration(const char* pcName, NiCreateFunction pfnCreate)
    : m_pcName(pcName), m_pfnCreate(pfnCreate), m_pNext(nullptr)
{
    // Only links this object in, because the table does not exist yet at this point. Appending at
    // the tail keeps the order in which NiMainStartup enters the names.
    if (s_pLastLoader)
        s_pLastLoader->m_pNext = this;
    else
        s_pFirstLoader = this;
    s_pLastLoader = this;
}

// ---------------------------------------------------------------------------
NiLibraryLoader::NiLibraryLoader(NiLibraryLoaderList& kList, const char* pcName, NiCreateFunction pfnCreate)
    : m_pcName(pcName), m_pfnCreate(pfnCreate), m_pNext(nullptr)
{
    if (kList.m_pLast)
        kList.m_pLast->m_pNext = this;
    else
        kList.m_pFirst = this;
    kList.m_pLast = this;
}

// The first match wins here, unlike the registry, where a later registration replaces the earlier
// one. pfnCreate is left untouched when the name is missing.
bool NiLibraryLoaderList::Find(const char* pcName, NiCreateFunction& pfnCreate) const
{
    for (const NiLibraryLoader* p = m_pFirst; p; p = p->m_pNext)
    {
        if (std::strcmp(p->m_pcName, pcName) == 0)
        {
            pfnCreate = p->m_pfnCreate;
            return true;
        }
    }
    return false;
}

void NiLoaderRegistryInit()
{
    // Each container is made only when absent, so a repeated call keeps the entries already there.
    if (!g_pLoaderRegistry)
        g_pLoaderRegistry = new StringMap<NiCreateFunction>(NI_LOADER_BUCKETS, false);
    if (!g_pPostProcessList)
        g_pPostProcessList = new PtrArray<NiPostProcessFunction>(0, NI_POST_PROCESS_GROW_BY);
}

void NiLoaderRegistryShutdown()
{
    delete g_pLoaderRegistry;
    g_pLoaderRegistry = nullptr;
    delete g_pPostProcessList;
    g_pPostProcessList = nullptr;
}

void NiRegisterLoader(const char* pcName, NiCreateFunction pfnCreate)
{
    if (g_pLoaderRegistry && pcName)
        g_pLoaderRegistry->SetAt(pcName, pfnCreate);
}

void NiUnregisterLoader(const char* pcName)
{
    if (g_pLoaderRegistry)
        g_pLoaderRegistry->RemoveAt(pcName);
}

bool NiFindLoader(const char* pcName, NiCreateFunction& pfnCreate)
{
    return g_pLoaderRegistry && g_pLoaderRegistry->GetAt(pcName, pfnCreate);
}

uint32_t NiLoaderCount()
{
    return g_pLoaderRegistry ? g_pLoaderRegistry->GetCount() : 0;
}

int NiRegisterPostProcess(NiPostProcessFunction* pfnCallback)
{
    if (!g_pPostProcessList || !pfnCallback)
        return -1;
    return g_pPostProcessList->AddFirstEmpty(pfnCallback);
}

void NiUnregisterPostProcess(NiPostProcessFunction* pfnCallback)
{
    if (g_pPostProcessList)
        g_pPostProcessList->Remove(pfnCallback);
}

// ---------------------------------------------------------------------------
void NiMainStartup()
{
    if (s_bMainStarted)
        return;
    s_bMainStarted = true;
    NiProperty::CreateDefaults();
    // Must come before the loop: NiRegisterLoader silently drops names while the registry is null.
    NiLoaderRegistryInit();
    for (NiLoaderRegistration* p = s_pFirstLoader; p; p = p->m_pNext)
        NiRegisterLoader(p->m_pcName, p->m_pfnCreate);
    NiBuildFastSqrtTable();
    ScreenElementPool::Create();
}

void NiMainShutdown()
{
    if (!s_bMainStarted)
        return;
    s_bMainStarted = false;
    // Has to run while the registry still exists. Names registered by other callers are not
    // removed here; they go when the registry itself is deleted.
    for (NiLoaderRegistration* p = s_pFirstLoader; p; p = p->m_pNext)
        NiUnregisterLoader(p->m_pcName);
    NiProperty::ReleaseDefaults();
    ReleasePlaceholders();
    ScreenElementPool::Destroy();
    NiLoaderRegistryShutdown();
}

bool NiMainIsStarted()
{
    return s_bMainStarted;
}

void NiEngineStartup()
{
    NiSystemSetup();
    if (NiStartupHook)
        NiStartupHook();
}

void NiEngineShutdown()
{
    if (NiShutdownHook)
        NiShutdownHook();
    NiSystemTeardown();
}

namespace
{
struct NiMainModuleRegistration
{
    NiMainModuleRegistration() { RegisterSceneModule("NiMain", &NiMainStartup, &NiMainShutdown, "NiSystem"); }
} s_NiMainModule;
} // namespace
