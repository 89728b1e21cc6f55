/*
 * Passes static shader requests, library registrations and error reports on to the current
 * registry, which is the one constructed last. Each of these entry points tests for a registry
 * first, so they can be called before one exists or after it is gone. The base answers do no work:
 * retrieving and releasing report success without touching the geometry, and FindShader finds
 * nothing, until a derived registry overrides them.
 */
#include "engine/scene/NiShaderRegistry.h"

#include <cstdarg>

#include "engine/scene/ShaderLibraryBase.h"
#include "library/foundation/CQFormat.h"

NiShaderRegistry* NiShaderRegistry::s_pkRegistry = nullptr;

NiShaderRegistry::NiShaderRegistry()
{
    s_pkRegistry = this;
}

NiShaderRegistry::~NiShaderRegistry()
{
    if (s_pkRegistry)
    {
        s_pkRegistry->ShutdownShaders();
        s_pkRegistry->ShutdownLibraries();
    }
    // A destroyed registry must not stay reachable as the current one.
    if (s_pkRegistry == this)
        s_pkRegistry = nullptr;
}

bool NiShaderRegistry::RetrieveGeometryShader(NiGeometry*, const char*, uint32_t)
{
    return true;
}

bool NiShaderRegistry::ReleaseGeometryShader(NiGeometry*)
{
    return true;
}

NiShader* NiShaderRegistry::FindShader(const char*, uint32_t)
{
    return nullptr;
}

bool NiShaderRegistry::RetrieveShader(NiGeometry* pkGeometry, const char* pcName, uint32_t uiImplementation)
{
    if (!pkGeometry || !s_pkRegistry)
        return false;
    return s_pkRegistry->RetrieveGeometryShader(pkGeometry, pcName, uiImplementation);
}

void NiShaderRegistry::RegisterLibrary(ShaderLibraryBase* pkLibrary)
{
    if (!pkLibrary || !s_pkRegistry)
        return;
    ShaderLibraryBasePtr spOld = s_pkRegistry->FindLibrary(pkLibrary->GetName());
    s_pkRegistry->AddLibrary(pkLibrary);
}

int NiShaderRegistry::ReportError(uint32_t uiCode, const void* pObject, const char* pcFormat, ...)
{
    if (!s_pkRegistry || !s_pkRegistry->m_pfnErrorCallback)
        return 0;
    // The text lives in this stack frame, so a callback that keeps it must copy it.
    char acText[2048];
    va_list args;
    va_start(args, pcFormat);
    FormatTextV(acText, sizeof(acText), pcFormat, args);
    va_end(args);
    return s_pkRegistry->m_pfnErrorCallback(acText, uiCode, pObject);
}
