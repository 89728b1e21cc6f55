#pragma once
// The shader library of effect files: loads each file (with its compiled
// form cached on disk), keeps the loaded files, publishes their shader
// descriptions and hands out the effect shaders of their techniques by
// shader name. One per process.
#include <cstdint>

#include "engine/scene/NiContainers.h"
#include "engine/scene/ShaderLibraryBase.h"

class GpuEffectBase;
class NiD3DXEffectFile;
class NiD3DXEffectInclude;
class NiDX9Renderer;
class ShaderLibraryInfo;
struct GpuEffectMacro;

class NiD3DXEffectShaderLib : public ShaderLibraryBase
{
public:
    // Null without a renderer before the library started; otherwise the new
    // process-wide library bound to the renderer.
    static NiD3DXEffectShaderLib* CreateEffectShaderLibrary(NiDX9Renderer* pkRenderer);
    static NiD3DXEffectShaderLib* GetEffectShaderLibrary() { return ms_pkLibrary; }

    ~NiD3DXEffectShaderLib() override;

    // ShaderLibraryBase: the registry asks with the library's renderer.
    NiShader* GetShader(const char* pcName, uint32_t uiImplementation) override;
    ShaderLibraryInfo* GetShaderLibraryInfo() override { return m_pkDescription; }
    void SetRenderer(NiRenderer* pkRenderer) override;

    NiShader* GetShader(NiDX9Renderer* pkRenderer, const char* pcName, uint32_t uiImplementation);
    ShaderLibraryInfo* GetDescription() const { return m_pkDescription; }
    // Held; replaces the old one.
    void SetDescription(ShaderLibraryInfo* pkDescription);
    NiDX9Renderer* GetRenderer() const { return m_pkRenderer; }
    // The effect of the file that holds the technique of that name.
    GpuEffectBase* GetEffect(const char* pcShaderName) const;

    // Null or "" leaves no cache.
    static void SetCacheFolder(NiD3DXEffectShaderLib* pkLibrary, const char* pcFolder);
    const char* GetCacheFolder() const { return m_pcCacheFolder; }
    // A null-terminated array handed to every compile. With bOwned the array
    // (allocated with new[]) is deleted with the library; its texts are never
    // freed here.
    void SetMacros(const GpuEffectMacro* pkMacros, bool bOwned);
    const GpuEffectMacro* GetMacros() const { return m_pkMacros; }

    // Loads the effect file at the path (a ".cch" path is a compiled effect),
    // reading and writing the compiled form in the cache folder.
    static bool LoadEffectFile(const char* pcPath, NiD3DXEffectShaderLib* pkLibrary);
    // The cache file of a source file name: folder + name + "_1." + flags +
    // ".cch"; false when it does not fit.
    static bool MakeCachePath(const char* pcFolder, const char* pcFileName, uint32_t uiFlags, char* pcOut,
                              uint32_t uiSize);
    static bool RegisterEffectFile(NiD3DXEffectShaderLib* pkLibrary, NiD3DXEffectFile* pkFile);
    const PtrList<NiD3DXEffectFile>& GetEffectFiles() const { return m_kFiles; }
    NiD3DXEffectFile* FindFileOfTechnique(const char* pcTechnique) const;

    // An include handler for the folder of the path.
    static NiD3DXEffectInclude* CreateIncludeFor(const char* pcPath);
    // "%s %s" of the file name and the errors through the message report.
    static bool ShowEffectErrors(const char* pcFileName, const char* pcErrors);
    // Sources compiled since start-up (cache misses and loads without a
    // cache), for those who check that the cache serves.
    static uint32_t GetSourceCompileCount() { return ms_uiSourceCompiles; }
    static void CountSourceCompile() { ms_uiSourceCompiles++; }

    // Library start-up and shutdown ("NiD3DXEffectShader").
    static void Startup();
    static void Shutdown();

private:
    NiD3DXEffectShaderLib();

    NiDX9Renderer* m_pkRenderer = nullptr;   // not held
    ShaderLibraryInfo* m_pkDescription = nullptr;
    PtrList<NiD3DXEffectFile> m_kFiles;
    StringMap<NiD3DXEffectFile*> m_kTechniques{37, true};
    char* m_pcCacheFolder = nullptr;
    const GpuEffectMacro* m_pkMacros = nullptr;
    bool m_bOwnsMacros = false;

    static NiD3DXEffectShaderLib* ms_pkLibrary;
    static uint32_t ms_uiSourceCompiles;
    static bool ms_bStarted;
};
