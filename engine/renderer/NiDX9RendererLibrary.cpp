/*
 * Brings the Direct3D 9 renderer's process-wide services up in one fixed order and takes them down
 * again. Start-up and shut-down share a started flag and three program creators, which are owned
 * here and registered under keys such as vsh and hlsl. A static object hands both functions to the
 * scene module registry while the program's statics are constructed; nothing here calls them
 * directly.
 */
#include "engine/renderer/NiDX9RendererLibrary.h"

#include "engine/renderer/NiD3DAssemblyProgramCreator.h"
#include "engine/renderer/NiD3DBinaryProgramCreator.h"
#include "engine/renderer/NiD3DCompiledProgramCreator.h"
#include "engine/renderer/NiD3DRenderStateSet.h"
#include "engine/renderer/NiD3DShaderPass.h"
#include "engine/renderer/NiD3DShaderRegistry.h"
#include "engine/renderer/NiD3DVertexConverters.h"
#include "engine/renderer/NiDX9AdapterDesc.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/renderer/NiDX9StreamDeclaration.h"
#include "engine/scene/NiSystem.h"

namespace
{
bool s_bStarted = false;
NiD3DProgramCreator* s_pkAssemblyCreator = nullptr;
NiD3DProgramCreator* s_pkBinaryCreator = nullptr;
NiD3DProgramCreator* s_pkCompiledCreator = nullptr;

// Takes the pointer by reference so that the static itself is nulled. Unregistering goes first,
// while the creator still exists.
void DeleteCreator(NiD3DProgramCreator*& rpkCreator)
{
    UnregisterProgramCreator(rpkCreator);
    delete rpkCreator;
    rpkCreator = nullptr;
}
} // namespace

void NiDX9RendererStartup()
{
    if (s_bStarted)
        return;
    // Set before the work begins, so a nested call during start-up returns at once.
    s_bStarted = true;
    NiDX9AdapterDesc::AddDefaultDisplayFormats();
    NiD3DRenderStateSet::CreatePools();
    NiD3DShaderPass::CreatePools();
    NiDX9StreamDeclaration::RegisterConverters();
    if (NiD3DShaderRegistry::Create())
    {
        NiShaderRegistry* pkRegistry = NiShaderRegistry::GetRegistry();
        pkRegistry->SetLibraryModuleLoader(NiD3DShaderRegistry::LoadShaderLibraryModule);
        pkRegistry->SetParserModuleRunner(NiD3DShaderRegistry::RunShaderParserModule);
    }
    CreateProgramCreatorMap();
    s_pkAssemblyCreator = new NiD3DAssemblyProgramCreator();
    // One creator serves both keys, so it is deleted once, not once per key.
    RegisterProgramCreator("vsh", s_pkAssemblyCreator);
    RegisterProgramCreator("psh", s_pkAssemblyCreator);
    s_pkBinaryCreator = new NiD3DBinaryProgramCreator();
    RegisterProgramCreator("vso", s_pkBinaryCreator);
    RegisterProgramCreator("pso", s_pkBinaryCreator);
    s_pkCompiledCreator = new NiD3DCompiledProgramCreator();
    RegisterProgramCreator("hlsl", s_pkCompiledCreator);
}

void NiDX9RendererShutdown()
{
    if (!s_bStarted)
        return;
    s_bStarted = false;
    // The creators go before the program creator map is destroyed, because each one is
    // unregistered as it is deleted.
    DeleteCreator(s_pkCompiledCreator);
    DeleteCreator(s_pkBinaryCreator);
    DeleteCreator(s_pkAssemblyCreator);
    SetProgramCreatorRenderer(nullptr);
    DestroyProgramCreatorMap();
    NiD3DShaderRegistry::Destroy();
    NiD3DVertexConverters::DestroyTable();
    NiD3DShaderPass::DestroyPools();
    NiD3DRenderStateSet::DestroyPools();
    NiDX9Renderer::UnloadD3D9();
}

bool NiDX9RendererIsStarted()
{
    return s_bStarted;
}

namespace
{
struct NiDX9RendererModuleRegistration
{
    NiDX9RendererModuleRegistration()
    {
        RegisterSceneModule("NiDX9Renderer", &NiDX9RendererStartup, &NiDX9RendererShutdown, "NiMain");
    }
} s_NiDX9RendererModule;
} // namespace
