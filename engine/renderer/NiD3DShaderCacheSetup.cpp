/*
 * Prepares the compiled-shader cache for a renderer and loads the effects through it.
 * SetupShaderCache settles profiles, anisotropy and detail in the shared cache state, derives a
 * checksum and a folder from them, has stale files dropped, then loads the sources with the same
 * choices passed as macros. That order matters, since each stage reads what the earlier ones
 * stored in the state. PrecompileShaderCaches runs the same set-up once per configuration,
 * emptying the registry's shaders and the loader's effects between rounds, and ends the process.
 */
#include "engine/renderer/NiD3DShaderCache.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/renderer/NiD3DShaderProgramStore.h"
#include "engine/renderer/NiD3DXEffectLoader.h"
#include "engine/renderer/NiD3DXEffectShaderLib.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/renderer/NiDX9RendererLibrary.h"
#include "engine/scene/NiSceneLoaders.h"
#include "engine/scene/NiShaderRegistry.h"
#include "library/foundation/CQFiles.h"
#include "platform/effect/GpuEffect.h"
#include "platform/gpu/GpuDevice.h"

namespace
{
constexpr size_t PATH_SIZE = NiD3DShaderCacheState::PATH_SIZE;
NiD3DShaderCachePrecompileWindowFn s_pfnPrecompileWindow = nullptr;

// The first folder of the program store, with '/' separators and a
// trailing '/'; empty without a store or folder.
std::string SourceFolder()
{
    // Callers append a pattern straight to the result, hence the trailing separator:
    // "DATA\DB\Shaders" becomes "DATA/DB/Shaders/". An empty result makes LoadAll do nothing,
    // where a lone "/" would search the root.
    NiD3DShaderProgramStore* pkStore = NiD3DShaderProgramStore::GetStore();
    const char* pcFirst = pkStore ? pkStore->GetDirectories().GetHead() : nullptr;
    std::string kFolder = pcFirst ? pcFirst : "";
    for (char& c : kFolder)
    {
        if (c == '\\')
            c = '/';
    }
    if (!kFolder.empty() && kFolder.back() != '/')
        kFolder += '/';
    return kFolder;
}

// The folder must end in a separator, because "*" is appended directly. A search starts before its
// first entry, so one Next() tells whether there is any; the search object belongs to the caller.
bool AnyEntry(const char* pcFolder)
{
    if (!g_Files)
        return false;
    const std::string kPattern = std::string(pcFolder) + "*";
    CQFileFind* pFind = g_Files->FindFirst(kPattern.c_str());
    if (!pFind)
        return false;
    const bool bAny = pFind->Next();
    delete pFind;
    return bAny;
}

void LoadAll(const std::string& kFolder, const char* pcPattern, NiD3DXEffectShaderLib* pkLibrary)
{
    if (!g_Files || kFolder.empty())
        return;
    const std::string kPattern = kFolder + pcPattern;
    CQFileFind* pFind = g_Files->FindFirst(kPattern.c_str());
    if (!pFind)
        return;
    // The paths are gathered and the search is deleted before the first load, so no directory
    // search is open while effects are compiled.
    std::vector<std::string> kPaths;
    while (pFind->Next())
        kPaths.emplace_back(pFind->GetPath());
    delete pFind;
    for (const std::string& kPath : kPaths)
        NiD3DXEffectShaderLib::LoadEffectFile(kPath.c_str(), pkLibrary);
}
}

void SetPrecompileWindowFactory(NiD3DShaderCachePrecompileWindowFn pfnFactory)
{
    s_pfnPrecompileWindow = pfnFactory;
}

bool SetupShaderCache(NiDX9Renderer* pkRenderer)
{
    NiD3DShaderCacheState& kState = GetShaderCacheState();
    if (!pkRenderer)
        pkRenderer = static_cast<NiDX9Renderer*>(NiRenderer::GetRenderer());
    kState.m_pkRenderer = pkRenderer;
    NiD3DXEffectLoader::GetLoader();

    // Without a device the profiles already in the state stay in force, at first vs_2_0 and
    // ps_2_0.
    if (pkRenderer && pkRenderer->GetD3DDevice())
    {
        DetectShaderProfiles(pkRenderer->GetD3DDevice());
        ApplyAnisotropySetting(pkRenderer->GetDeviceCaps());
    }
    DetectAtiDepthFormats(NiDX9Renderer::GetD3D9());
    SelectShaderDetail();
    // Taken only after detection and detail selection, because it hashes the choices those calls
    // leave in the state.
    uint64_t uiChecksum = ProfileChecksum();

    char acFolder[PATH_SIZE];
    bool bShipped = false;
    ChooseShaderCacheFolder(acFolder, bShipped);
    // The shipped folder is read-only, so nothing is created there. Otherwise the base folder is
    // made first and then, with the subfolder appended, the full path.
    if (!bShipped && !MakeShaderCacheFolders(acFolder))
        return false;
    AppendShaderCacheSubfolder(acFolder, sizeof(acFolder));
    if (!bShipped && !MakeShaderCacheFolders(acFolder))
        return false;
    // Recorded only once the folders exist; a failed set-up returns earlier and leaves the
    // previous folder and flag in place.
    snprintf(kState.m_acCacheFolder, sizeof(kState.m_acCacheFolder), "%s", acFolder);
    kState.m_bShipped = bShipped;

    const std::string kSource = SourceFolder();
    uiChecksum = AddIncludeTimes(kSource.c_str(), uiChecksum);
    // A sum of 0 counts as nothing to compare, so the folder's files are then left alone.
    if (uiChecksum != 0)
        CheckIncludeChecksum(acFolder, uiChecksum, bShipped);

    // The library is created and registered by the first set-up that finds none; later set-ups
    // reuse it and only change its macros.
    NiD3DXEffectShaderLib* pkLibrary = NiD3DXEffectShaderLib::GetEffectShaderLibrary();
    if (!pkLibrary)
    {
        pkLibrary = NiD3DXEffectShaderLib::CreateEffectShaderLibrary(pkRenderer);
        if (pkLibrary)
            NiShaderRegistry::RegisterLibrary(pkLibrary);
    }
    // Still a success: false is kept for a folder that cannot be made.
    if (!pkLibrary)
        return true;
    // A macro value has to be a terminated text, so the single digit gets a two-byte buffer of its
    // own.
    static char s_acAti[2];
    s_acAti[0] = kState.m_cAtiDigit;
    s_acAti[1] = 0;
    static GpuEffectMacro s_akMacros[5];
    s_akMacros[0] = {"_VS2X_", kState.m_acVertexProfile};
    s_akMacros[1] = {"_PS2X_", kState.m_acPixelProfile};
    s_akMacros[2] = {"_SHADER_DETAIL_", kState.m_acDetail};
    s_akMacros[3] = {"_COMPILE_ATI_SHADOWS_", s_acAti};
    // The array is passed without a count; this null pair marks its end.
    s_akMacros[4] = {nullptr, nullptr};
    pkLibrary->SetMacros(s_akMacros, false);

    if (AnyEntry(acFolder))
        NiD3DXEffectShaderLib::SetCacheFolder(pkLibrary, acFolder);
    LoadAll(kSource, "*.fx", pkLibrary);
    if (!bShipped)
        LoadAll(kSource, "*.cch", pkLibrary);
    // The macros have to stay set through both loads and are withdrawn only afterwards.
    pkLibrary->SetMacros(nullptr, false);
    return true;
}

void PrecompileShaderCaches(void*, bool bFull)
{
    NiEngineStartup();
    NiDX9RendererStartup();
    // The store and its directory must exist before the first set-up, which takes its source
    // folder from the store's first entry.
    NiD3DShaderProgramStore* pkStore = NiD3DShaderProgramStore::Create();
    pkStore->AddDirectory("DATA/DB/Shaders/");

    void* hWindow = s_pfnPrecompileWindow ? s_pfnPrecompileWindow(640, 480) : nullptr;
    NiDX9Renderer* pkRenderer = NiDX9Renderer::Create(0, 0, 0, hWindow, hWindow, 0, 0, 0, 1, 0, 0);
    // This reference keeps the renderer alive across all rounds. It is not given back, as the
    // process ends here.
    if (pkRenderer)
        pkRenderer->IncRefCount();

    NiD3DShaderCacheState& kState = GetShaderCacheState();
    snprintf(kState.m_acOverrideFolder, sizeof(kState.m_acOverrideFolder), "local/cache/shaders/");

    // One round: set up the current configuration, then shut down the shaders and release the
    // effects, so that the next round loads them again under its own macros. The last line moves
    // the detail digit on, '0' to '1' and so forth.
    auto fnStep = [&]() {
        SetupShaderCache(pkRenderer);
        if (NiShaderRegistry* pkRegistry = NiShaderRegistry::GetRegistry())
            pkRegistry->ShutdownShaders();
        if (NiD3DXEffectLoader* pkLoader = NiD3DXEffectLoader::FindLoader())
            pkLoader->ReleaseAllEffects();
        kState.m_acDetail[0]++;
    };
    if (bFull)
    {
        kState.m_bToolMode = true;
        // Three profile pairs, three ATI digits and four detail levels make 36 rounds.
        static const char* const s_aapcProfiles[3][2] = {
            {"vs_2_0", "ps_2_0"}, {"vs_2_a", "ps_2_a"}, {"vs_2_a", "ps_2_b"}};
        for (const auto& apcProfile : s_aapcProfiles)
        {
            for (char cAti : {'0', '1', '2'})
            {
                for (char cDetail = '0'; cDetail <= '3'; cDetail++)
                {
                    // Every choice is written afresh for each round, so the digit the step
                    // advanced does not carry over: after detail '3' it stands at '4', and the
                    // next ATI digit starts again at '0'.
                    snprintf(kState.m_acVertexProfile, sizeof(kState.m_acVertexProfile), "%s", apcProfile[0]);
                    snprintf(kState.m_acPixelProfile, sizeof(kState.m_acPixelProfile), "%s", apcProfile[1]);
                    kState.m_cAtiDigit = cAti;
                    kState.m_acDetail[0] = cDetail;
                    kState.m_acDetail[1] = 0;
                    fnStep();
                }
            }
        }
    }
    else
    {
        kState.m_acDetail[0] = '0';
        kState.m_acDetail[1] = 0;
        // The step's own increment drives this loop: rounds run for '0' to '3' and it stops at
        // '4'.
        while (kState.m_acDetail[0] < '4')
            fnStep();
    }
    // Static destructors and the driver's exit handlers are skipped: the
    // cache files are closed already.
    fflush(nullptr);
    // _Exit need not write out buffered streams, hence the flush before it. On POSIX systems a
    // parent process sees only the low eight bits of the code, 245.
    std::_Exit(-11);
}
