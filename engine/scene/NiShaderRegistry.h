#pragma once
// The base of the renderer's shader registry. The scene graph holds only the
// current registry and calls the three functions below; the renderer's
// registry finds, prepares and binds the shaders.
#include <cstdint>

#include "library/foundation/CQAllocator.h"

class NiGeometry;
class NiShader;
class ShaderInfo;
class ShaderLibraryBase;
class ShaderLibraryInfo;

class NiShaderRegistry : public CQHeapObject
{
public:
    // Receives every error report: text, code and the object concerned.
    using ErrorCallback = int (*)(const char* pcText, uint32_t uiCode, const void* pObject);
    // Loads a shader-library module: path, four opaque arguments, out library.
    using LibraryModuleLoader = bool (*)(const char* pcPath, uint32_t, uint32_t, uint32_t, uint32_t,
                                         ShaderLibraryBase*& rpkLibrary);
    // Runs a module's shader parser: path, an ignored argument, two opaque ones.
    using ParserModuleRunner = int (*)(const char* pcPath, uint32_t, uint32_t, uint32_t);

    // Constructing a registry makes it the current one.
    NiShaderRegistry();
    // Runs the two shutdown operations of the current registry and stops
    // being current.
    virtual ~NiShaderRegistry();
    NiShaderRegistry(const NiShaderRegistry&) = delete;
    NiShaderRegistry& operator=(const NiShaderRegistry&) = delete;

    static NiShaderRegistry* GetRegistry() { return s_pkRegistry; }

    virtual bool Initialize() { return true; }
    // Finds the named shader, lets it set up the geometry and binds it there.
    virtual bool RetrieveGeometryShader(NiGeometry* pkGeometry, const char* pcName, uint32_t uiImplementation);
    virtual bool ReleaseGeometryShader(NiGeometry* pkGeometry);
    virtual NiShader* FindShader(const char* pcName, uint32_t uiImplementation);
    virtual void ReleaseUnusedShaders() {}
    virtual uint32_t GetLibraryCount() const { return 0; }
    virtual void PurgeShaderData() {}
    // Called at shutdown.
    virtual void ShutdownShaders() {}
    virtual void AddLibrary(ShaderLibraryBase*) {}
    virtual ShaderLibraryBase* FindLibrary(const char*) { return nullptr; }
    virtual void RemoveAllLibraries() {}
    // Called at shutdown.
    virtual void ShutdownLibraries() {}
    virtual ShaderLibraryInfo* GetLibraryInfo(const char*) { return nullptr; }
    virtual ShaderInfo* GetShaderInfo(const char*) { return nullptr; }
    // Forgets the shader filed under the name and implementation; false when none is.
    virtual bool RemoveShader(const char*, uint32_t) { return false; }

    // False without a geometry or without a registry; otherwise the current
    // registry's answer.
    static bool RetrieveShader(NiGeometry* pkGeometry, const char* pcName, uint32_t uiImplementation);
    // Adds the library to the current registry. A library already registered
    // under the same name is held until the new one is in, so the swap cannot
    // destroy it while the registry still uses it.
    static void RegisterLibrary(ShaderLibraryBase* pkLibrary);
    // Formats the text (cut to 2,047 characters) and passes it with the code
    // and object to the current registry's error callback; its answer, or 0
    // without a registry or callback.
    static int ReportError(uint32_t uiCode, const void* pObject, const char* pcFormat, ...);

    ErrorCallback GetErrorCallback() const { return m_pfnErrorCallback; }
    void SetErrorCallback(ErrorCallback pfnCallback) { m_pfnErrorCallback = pfnCallback; }
    LibraryModuleLoader GetLibraryModuleLoader() const { return m_pfnLibraryModuleLoader; }
    void SetLibraryModuleLoader(LibraryModuleLoader pfnLoader) { m_pfnLibraryModuleLoader = pfnLoader; }
    ParserModuleRunner GetParserModuleRunner() const { return m_pfnParserModuleRunner; }
    void SetParserModuleRunner(ParserModuleRunner pfnRunner) { m_pfnParserModuleRunner = pfnRunner; }

protected:
    LibraryModuleLoader m_pfnLibraryModuleLoader = nullptr;
    ParserModuleRunner m_pfnParserModuleRunner = nullptr;
    ErrorCallback m_pfnErrorCallback = nullptr;

private:
    static NiShaderRegistry* s_pkRegistry;
};
