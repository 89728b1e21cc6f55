/*
 * Turns effect files on disk into registered techniques and hands out their shaders.
 * LoadEffectFile reads the source, takes a matching compiled form from the cache folder or
 * compiles anew, wraps the effect in a NiD3DXEffectFile, adds it to the loader and passes it to
 * RegisterEffectFile. That step gives the library ownership and files the technique and set names
 * in m_kTechniques, where GetShader later looks them up. The renderer, macros and cache folder are
 * read at load time, so they must be set before a load that is to use them.
 */
#include "engine/renderer/NiD3DXEffectShaderLib.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/renderer/NiD3DShaderRegistry.h"
#include "engine/renderer/NiD3DXEffectFile.h"
#include "engine/renderer/NiD3DXEffectInclude.h"
#include "engine/renderer/NiD3DXEffectLoader.h"
#include "engine/renderer/NiD3DXEffectParameter.h"
#include "engine/renderer/NiD3DXEffectShader.h"
#include "engine/renderer/NiD3DXEffectTechniqueSet.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/scene/NiSystem.h"
#include "engine/scene/ShaderLibraryInfo.h"
#include "platform/effect/GpuEffect.h"
#include "platform/effect/GpuEffectPreprocessor.h"
#include "platform/effect/GpuEffectStore.h"

NiD3DXEffectShaderLib* NiD3DXEffectShaderLib::ms_pkLibrary = nullptr;
// Counts over the whole life of the process; neither Startup nor Shutdown resets it.
uint32_t NiD3DXEffectShaderLib::ms_uiSourceCompiles = 0;
bool NiD3DXEffectShaderLib::ms_bStarted = false;

namespace
{
enum : uint32_t
{
    // Size in bytes of the message buffer, terminator included, so at most 1999 characters are
    // shown.
    ERROR_TEXT_SIZE = 2000,
};

// Compares the last four characters without regard to ASCII case, so "fx/Water.CCH" matches. Paths
// shorter than four characters are turned away first, because uLength - 4 is unsigned and would
// wrap to a huge index.
bool EndsWithCch(const char* pcPath)
{
    const size_t uLength = strlen(pcPath);
    if (uLength < 4)
        return false;
    char acTail[5];
    for (int i = 0; i < 4; i++)
    {
        const char c = pcPath[uLength - 4 + i];
        acTail[i] = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    }
    acTail[4] = 0;
    return strcmp(acTail, ".cch") == 0;
}

// Replaces the whole content of the file; false when it cannot be opened.
bool WriteWholeFile(const char* pcPath, const std::vector<uint8_t>& kBytes)
{
    // Deleting the stream ends the write, so it happens on the failure path too. An empty vector
    // skips the write and reports just whether the stream opened well.
    SceneBinaryStream* pkStream = FileOpenHook(pcPath, SceneFileStream::MODE_WRITE, NiD3DXEffectInclude::OPEN_BUFFER);
    if (!pkStream)
        return false;
    bool bGood = pkStream->IsGood();
    if (bGood && !kBytes.empty())
        bGood = pkStream->Write(kBytes.data(), uint32_t(kBytes.size())) == kBytes.size();
    delete pkStream;
    return bGood;
}

// A compiled form holds the hash of the preprocessed source and macros it
// came from; one of another source, macro set or layer version is stale.
bool CacheMatchesSource(const std::vector<uint8_t>& kCached, const std::vector<uint8_t>& kSource,
                        const GpuEffectMacro* pkMacros, NiD3DXEffectInclude* pkInclude)
{
    uint64_t uiStored = 0;
    if (!GpuEffectStoreHash(kCached.data(), kCached.size(), uiStored))
        return false;
    GpuEffectPreprocessor kPreprocessor;
    std::string kText;
    std::string kErrors;
    GpuEffectSourceMap kMap;
    // Named as the layer names a source it hashes.
    if (!kPreprocessor.Run(reinterpret_cast<const char*>(kSource.data()), kSource.size(), "memory", pkMacros,
                           pkInclude, kText, kMap, kErrors))
        return false;
    return GpuEffectHash(kText, pkMacros) == uiStored;
}

// Returns an effect whose reference the caller must release, or null with kErrors filled. Old
// error text is cleared first, so a message left by an earlier attempt cannot be mistaken for this
// one's.
GpuEffect* CreateDeviceEffect(GpuDevice* pkDevice, const std::vector<uint8_t>& kBytes, const GpuEffectMacro* pkMacros,
                              NiD3DXEffectInclude* pkInclude, std::string& kErrors)
{
    GpuEffect* pkEffect = nullptr;
    kErrors.clear();
    if (GpuFailed(GpuCreateEffect(pkDevice, kBytes.data(), kBytes.size(), pkMacros, pkInclude, 0, &pkEffect,
                                  kErrors)))
    {
        // Guarantees some text for ShowEffectErrors when the creation fails without explaining
        // itself.
        if (kErrors.empty())
            kErrors = "the effect could not be created";
        return nullptr;
    }
    return pkEffect;
}
} // namespace

NiD3DXEffectShaderLib::NiD3DXEffectShaderLib()
{
    SetName("NiD3DXEffectShaderLib");
    // The newest library takes the process-wide slot, which CreateEffectShaderLibrary relies on
    // when it returns ms_pkLibrary.
    ms_pkLibrary = this;
}

NiD3DXEffectShaderLib::~NiD3DXEffectShaderLib()
{
    // The library owns its registered files. m_kTechniques still points at them after this loop,
    // so it must not be used for lookups before it is emptied below.
    while (NiD3DXEffectFile* pkFile = m_kFiles.RemoveHead())
        delete pkFile;
    NiContainerFree(m_pcCacheFolder);
    m_pcCacheFolder = nullptr;
    if (m_bOwnsMacros)
        delete[] m_pkMacros;
    m_pkMacros = nullptr;
    // A library created later may already have taken the slot; clearing it then would lose the
    // newer one.
    if (ms_pkLibrary == this)
        ms_pkLibrary = nullptr;
    m_kTechniques.RemoveAll();
    if (m_pkDescription)
        m_pkDescription->DecRefCount();
    m_pkDescription = nullptr;
}

NiD3DXEffectShaderLib* NiD3DXEffectShaderLib::CreateEffectShaderLibrary(NiDX9Renderer* pkRenderer)
{
    // A null renderer is accepted once Startup has run; files loaded in that state are compiled
    // without a device. An existing library is not deleted here, it just stops being ms_pkLibrary.
    if (!pkRenderer && !ms_bStarted)
        return nullptr;
    auto* pkLibrary = new NiD3DXEffectShaderLib();
    pkLibrary->SetRenderer(pkRenderer);
    return ms_pkLibrary;
}

void NiD3DXEffectShaderLib::SetRenderer(NiRenderer* pkRenderer)
{
    auto* pkDX9 = static_cast<NiDX9Renderer*>(pkRenderer);
    // The early return also leaves the loader untouched when the renderer is unchanged, which is
    // why GetShader sets the loader's renderer itself.
    if (pkDX9 == m_pkRenderer)
        return;
    m_pkRenderer = pkDX9;
    NiD3DXEffectLoader::SetEffectRenderer(pkDX9);
}

void NiD3DXEffectShaderLib::SetDescription(ShaderLibraryInfo* pkDescription)
{
    // The new description is referenced before the old one is released, so setting the one already
    // held cannot drop its count to zero in between.
    if (pkDescription)
        pkDescription->IncRefCount();
    if (m_pkDescription)
        m_pkDescription->DecRefCount();
    m_pkDescription = pkDescription;
}

// The folder is later joined to the file name as it stands, so it must end in its own separator.
void NiD3DXEffectShaderLib::SetCacheFolder(NiD3DXEffectShaderLib* pkLibrary, const char* pcFolder)
{
    if (!pkLibrary)
        return;
    NiContainerFree(pkLibrary->m_pcCacheFolder);
    pkLibrary->m_pcCacheFolder = (pcFolder && pcFolder[0]) ? NiStrDup(pcFolder) : nullptr;
}

void NiD3DXEffectShaderLib::SetMacros(const GpuEffectMacro* pkMacros, bool bOwned)
{
    // Passing the array already in use keeps it alive and changes just the ownership flag. A
    // different array causes the old one to be deleted if it was owned.
    if (m_bOwnsMacros && m_pkMacros != pkMacros)
        delete[] m_pkMacros;
    m_pkMacros = pkMacros;
    m_bOwnsMacros = bOwned;
}

NiD3DXEffectFile* NiD3DXEffectShaderLib::FindFileOfTechnique(const char* pcTechnique) const
{
    // Starts as null because the result of GetAt is ignored: a name that is not filed leaves this
    // value to be returned.
    NiD3DXEffectFile* pkFile = nullptr;
    m_kTechniques.GetAt(pcTechnique, pkFile);
    return pkFile;
}

GpuEffectBase* NiD3DXEffectShaderLib::GetEffect(const char* pcShaderName) const
{
    NiD3DXEffectFile* pkFile = FindFileOfTechnique(pcShaderName);
    return pkFile ? pkFile->GetEffect() : nullptr;
}

NiShader* NiD3DXEffectShaderLib::GetShader(const char* pcName, uint32_t uiImplementation)
{
    // The registry asks for the renderer it is bound to.
    NiD3DShaderRegistry* pkRegistry = NiD3DShaderRegistry::GetD3DRegistry();
    // The registry's renderer comes first; the library's own is the fallback when there is no
    // registry or it has no renderer. The overload called next also makes the choice the library's
    // renderer.
    NiDX9Renderer* pkRenderer = pkRegistry && pkRegistry->GetRenderer() ? pkRegistry->GetRenderer() : m_pkRenderer;
    return GetShader(pkRenderer, pcName, uiImplementation);
}

NiShader* NiD3DXEffectShaderLib::GetShader(NiDX9Renderer* pkRenderer, const char* pcName, uint32_t uiImplementation)
{
    SetRenderer(pkRenderer);
    NiD3DXEffectFile* pkFile = FindFileOfTechnique(pcName);
    if (!pkFile)
        return nullptr;
    NiD3DXEffectLoader::GetLoader();
    // Repeated although SetRenderer was just called, since that does nothing for the loader when
    // the renderer is the same.
    NiD3DXEffectLoader::SetEffectRenderer(pkRenderer);
    NiD3DXEffectLoader::GetEffectFile(pkFile->GetName());
    pkFile->ResolveHandles();

    // m_kTechniques holds technique names as well as set names, so finding a file does not prove
    // that a set answers to this name.
    NiD3DXEffectTechniqueSetPtr spSet = pkFile->GetTechniqueSets().Find(pcName);
    if (!spSet)
        return nullptr;
    // A valid number picks that technique directly; otherwise the set chooses. With three
    // techniques, 1 takes the second slot, while 3 or more, or an empty slot, goes to
    // ChooseShader. A null shader from a chosen technique is returned as it is, without trying the
    // others.
    if (uiImplementation < spSet->GetSize())
    {
        if (NiD3DXEffectTechnique* pkTechnique = spSet->GetTechnique(uiImplementation))
            return pkTechnique->GetShader(pkRenderer);
    }
    return spSet->ChooseShader(pkRenderer);
}

// Returns false, taking nothing, for a null argument or a file already in the list; the caller
// then still owns the file. On success the library deletes it in its destructor.
bool NiD3DXEffectShaderLib::RegisterEffectFile(NiD3DXEffectShaderLib* pkLibrary, NiD3DXEffectFile* pkFile)
{
    if (!pkLibrary || !pkFile || pkLibrary->m_kFiles.Find(pkFile))
        return false;
    pkLibrary->m_kFiles.AddHead(pkFile);
    if (!pkLibrary->m_pkDescription)
        pkLibrary->SetDescription(new ShaderLibraryInfo());
    ShaderLibraryInfo* pkDescription = pkLibrary->m_pkDescription;
    NiD3DXTechniqueSetMap& kSets = pkFile->GetTechniqueSets();
    for (ShaderInfo* pkShader = kSets.GetFirstShaderDesc(pkFile->GetAttributes()); pkShader;
         pkShader = kSets.GetNextShaderDesc(pkFile->GetAttributes()))
    {
        pkDescription->AddShader(pkShader);
        for (uint32_t uiRange = 0; uiRange < ShaderRequirementInfo::RANGE_COUNT; uiRange++)
        {
            // An empty range of the shader widens nothing.
            if (pkShader->GetRangeMin(uiRange) > pkShader->GetRangeMax(uiRange))
                continue;
            // Both ends are fed in, so that the library's range covers the shader's: for a shader
            // range of 2 to 5, it is widened to take in 2 and then 5.
            pkDescription->WidenRange(uiRange, pkShader->GetRangeMin(uiRange));
            pkDescription->WidenRange(uiRange, pkShader->GetRangeMax(uiRange));
        }
    }
    // Technique names are filed before set names, so that a technique of this file wins over a set
    // of the same name.
    for (NiD3DXEffectTechnique* pkTechnique = pkFile->FirstTechnique(); pkTechnique;
         pkTechnique = pkFile->NextTechnique())
    {
        pkLibrary->m_kTechniques.SetAt(pkTechnique->GetName(), pkFile);
    }
    // Shaders are asked for by their set's name: each set is filed under it
    // too, unless a technique already holds that name.
    StringMap<NiD3DXEffectFile*>& kTechniques = pkLibrary->m_kTechniques;
    kSets.ForEachTechnique([&kTechniques, pkFile](NiD3DXEffectTechnique* pkTechnique) {
        const char* pcSet = pkTechnique->GetSetName();
        NiD3DXEffectFile* pkHolder = nullptr;
        // The name is taken only when free, so a set name filed by an earlier file keeps pointing
        // at that file.
        if (pcSet && pcSet[0] && !kTechniques.GetAt(pcSet, pkHolder))
            kTechniques.SetAt(pcSet, pkFile);
    });
    return true;
}

// The result is a constant false, which lets a failing branch report the error and clear its
// success flag in one assignment.
bool NiD3DXEffectShaderLib::ShowEffectErrors(const char* pcFileName, const char* pcErrors)
{
    char acText[ERROR_TEXT_SIZE];
    snprintf(acText, sizeof(acText), "%s %s", pcFileName ? pcFileName : "", pcErrors ? pcErrors : "");
    ShowSceneMessage(acText);
    return false;
}

bool NiD3DXEffectShaderLib::MakeCachePath(const char* pcFolder, const char* pcFileName, uint32_t uiFlags,
                                          char* pcOut, uint32_t uiSize)
{
    if (!pcFolder || !pcFileName || !pcOut || uiSize == 0)
        return false;
    // For example "cache/", "Water.fx" and flags 0 give "cache/Water.fx_1.0.cch", which is 22
    // characters.
    const int iWritten = snprintf(pcOut, uiSize, "%s%s_1.%u.cch", pcFolder, pcFileName, uiFlags);
    // snprintf returns the length it needed without the terminator, so a result equal to uiSize
    // was cut. The 22 characters above need a buffer of 23. After false the buffer may hold a
    // truncated path and must not be used.
    return iWritten > 0 && uint32_t(iWritten) < uiSize;
}

NiD3DXEffectInclude* NiD3DXEffectShaderLib::CreateIncludeFor(const char* pcPath)
{
    std::string kFolder = pcPath ? pcPath : "";
    for (char& c : kFolder)
    {
        if (c == '\\')
            c = '/';
    }
    const size_t uSlash = kFolder.rfind('/');
    // Keeps the final slash: "fx\Sky\Dome.fx" becomes "fx/Sky/". A path without any slash gives an
    // empty folder. The caller deletes the returned handler.
    kFolder.resize(uSlash == std::string::npos ? 0 : uSlash + 1);
    return new NiD3DXEffectInclude(kFolder.c_str());
}

// With a null library the source is still read and compiled and its errors shown, but the result
// is false, because registration refuses it.
bool NiD3DXEffectShaderLib::LoadEffectFile(const char* pcPath, NiD3DXEffectShaderLib* pkLibrary)
{
    if (!pcPath)
        return false;
    std::string kPath = pcPath;
    for (char& c : kPath)
    {
        if (c == '\\')
            c = '/';
    }
    const size_t uSlash = kPath.rfind('/');
    const std::string kFileName = uSlash == std::string::npos ? kPath : kPath.substr(uSlash + 1);

    NiD3DXEffectInclude* pkInclude = CreateIncludeFor(kPath.c_str());
    NiDX9Renderer* pkRenderer = pkLibrary ? pkLibrary->m_pkRenderer : nullptr;
    GpuDevice* pkDevice = pkRenderer ? pkRenderer->GetD3DDevice() : nullptr;
    const GpuEffectMacro* pkMacros = pkLibrary ? pkLibrary->m_pkMacros : nullptr;
    const char* pcCacheFolder = pkLibrary ? pkLibrary->m_pcCacheFolder : nullptr;
    const uint32_t uiFlags = 0;

    char acCachePath[NiD3DXEffectInclude::MAX_PATH_LENGTH];
    // When the cache path does not fit, the load carries on as if no cache folder were set.
    const bool bCache = pcCacheFolder &&
                        MakeCachePath(pcCacheFolder, kFileName.c_str(), uiFlags, acCachePath, sizeof(acCachePath));

    std::vector<uint8_t> kSource;
    if (!NiD3DXEffectInclude::ReadFile(kPath.c_str(), kSource))
    {
        delete pkInclude;
        return false;
    }

    GpuEffectBase* pkEffect = nullptr;
    std::string kErrors;
    bool bOK = true;
    // A compiled effect goes straight to the device; there is no source to fall back on, so a
    // failure here ends the load.
    if (pkDevice && EndsWithCch(kPath.c_str()))
    {
        pkEffect = CreateDeviceEffect(pkDevice, kSource, pkMacros, pkInclude, kErrors);
        bOK = pkEffect != nullptr;
        if (!bOK)
            ShowEffectErrors(kFileName.c_str(), kErrors.c_str());
    }
    else
    {
        // A cache that fails (a foreign or stale compiled form) is compiled
        // again from the source and rewritten.
        bool bCacheGood = false;
        std::vector<uint8_t> kCached;
        // The cheap tests come first: the source is preprocessed for the hash only when a
        // non-empty cache file was read.
        if (pkDevice && bCache && NiD3DXEffectInclude::ReadFile(acCachePath, kCached) && !kCached.empty() &&
            CacheMatchesSource(kCached, kSource, pkMacros, pkInclude))
        {
            pkEffect = CreateDeviceEffect(pkDevice, kCached, pkMacros, pkInclude, kErrors);
            bCacheGood = pkEffect != nullptr;
        }
        if (!pkEffect)
        {
            CountSourceCompile();
            GpuEffectCompiler* pkCompiler = nullptr;
            kErrors.clear();
            if (GpuFailed(GpuCreateEffectCompiler(kSource.data(), kSource.size(), pkMacros, pkInclude, uiFlags,
                                                  &pkCompiler, kErrors)) ||
                !pkCompiler)
            {
                bOK = ShowEffectErrors(kFileName.c_str(), kErrors.c_str());
            }
            else if (!pkDevice)
            {
                // Without a device the compiler object itself serves as the effect, and its
                // reference passes to pkEffect for the common release below.
                pkEffect = pkCompiler;
            }
            else
            {
                std::vector<uint8_t> kCompiled;
                kErrors.clear();
                const bool bCompiled = pkCompiler->CompileEffect(uiFlags, kCompiled, kErrors);
                // The compiled bytes are in kCompiled by now, so the compiler can go whether or
                // not the compile succeeded.
                pkCompiler->Release();
                if (!bCompiled)
                    bOK = ShowEffectErrors(kFileName.c_str(), kErrors.c_str());
                else
                {
                    // The result is ignored on purpose: the load continues from kCompiled in
                    // memory and does not need the file.
                    if (!bCacheGood && bCache)
                        WriteWholeFile(acCachePath, kCompiled);
                    pkEffect = CreateDeviceEffect(pkDevice, kCompiled, pkMacros, pkInclude, kErrors);
                    if (!pkEffect)
                        bOK = ShowEffectErrors(kFileName.c_str(), kErrors.c_str());
                }
            }
        }
    }

    if (bOK && pkEffect)
    {
        auto* pkFile = new NiD3DXEffectFile();
        pkFile->SetName(kFileName.c_str());
        pkFile->SetSource(kPath.c_str(), pkMacros);
        pkFile->SetEffect(pkEffect, pkDevice);
        // Added before registration, so a refused file has to be taken out of the loader again.
        // Removal goes by name and must precede the delete, as the name is read from the file.
        NiD3DXEffectLoader::GetLoader()->Add(pkFile);
        if (!RegisterEffectFile(pkLibrary, pkFile))
        {
            // Nobody would own it.
            NiD3DXEffectLoader::GetLoader()->Remove(pkFile->GetName());
            delete pkFile;
            bOK = false;
        }
    }
    // Drops the reference this function got from creating the effect, on success and failure
    // alike. The return below merely tests the pointer for null and does not use the object.
    if (pkEffect)
        pkEffect->Release();
    delete pkInclude;
    return bOK && pkEffect;
}

// ---------------------------------------------------------------------------
void NiD3DXEffectShaderLib::Startup()
{
    ms_bStarted = true;
}

void NiD3DXEffectShaderLib::Shutdown()
{
    // Makes a second call, or one without Startup, harmless. The library object itself is not
    // deleted here.
    if (!ms_bStarted)
        return;
    ms_bStarted = false;
    NiD3DXEffectParameter::FreeBoneScratch();
    NiD3DXEffectLoader::ShutdownEffectLoader();
}

namespace
{
// The constructor of the one static instance registers the two functions during static
// initialization, so no explicit call is needed.
struct NiD3DXEffectShaderModuleRegistration
{
    NiD3DXEffectShaderModuleRegistration()
    {
        RegisterSceneModule("NiD3DXEffectShader", &NiD3DXEffectShaderLib::Startup, &NiD3DXEffectShaderLib::Shutdown,
                            "NiDX9Renderer");
    }
} s_NiD3DXEffectShaderModule;
} // namespace
