#pragma once
// The one shader registry of the renderer: shaders by name, the shader
// libraries asked for shaders it does not know yet, the global shader
// constants set by name every frame, and the program folders of the
// program store. Reached through NiShaderRegistry::GetRegistry() too.
#include <cstdint>

#include "engine/scene/NiContainers.h"
#include "engine/scene/NiShaderRegistry.h"

class CQSID;
class NiD3DShaderConstant;
class NiD3DShaderInterface;
class NiDX9Renderer;
class OSCriticalSection;

class NiD3DShaderRegistry : public NiShaderRegistry
{
public:
    using LibraryNode = NiMapNode<const char*, ShaderLibraryBase*>;
    using DirectoryNode = NiListNode<char>;

    // Creates the registry when there is none; the engine-wide registry.
    static NiShaderRegistry* Create();
    // Deletes the registry and clears both process-wide pointers.
    static void Destroy();
    static NiD3DShaderRegistry* GetD3DRegistry() { return ms_pkD3DRegistry; }

    ~NiD3DShaderRegistry() override;

    virtual bool SetupGeometryWithShader(NiGeometry* pkGeometry, NiD3DShaderInterface* pkShader);
    virtual bool SetupGeometryByName(NiGeometry* pkGeometry, const char* pcName, uint32_t uiImplementation);
    bool ReleaseGeometryShader(NiGeometry* pkGeometry) override;
    virtual NiD3DShaderInterface* RetrieveShader(const char* pcName, uint32_t uiImplementation, bool bReport);
    virtual void InsertShader(NiD3DShaderInterface* pkShader, uint32_t uiImplementation);
    NiShader* FindShader(const char* pcName, uint32_t uiImplementation) override;
    NiD3DShaderInterface* FindD3DShader(const char* pcName) const;
    bool RemoveShader(const char* pcName, uint32_t uiImplementation) override;
    virtual void RemoveAllShaders();
    virtual void InsertLibrary(ShaderLibraryBase* pkLibrary);
    ShaderLibraryBase* FindLibrary(const char* pcName) override;
    // Only a library that the registry alone holds is removed.
    virtual void RemoveLibrary(const char* pcName);
    void RemoveAllLibraries() override;
    virtual ShaderLibraryBase* GetFirstLibrary();
    virtual ShaderLibraryBase* GetNextLibrary();
    uint32_t GetLibraryCount() const override { return m_kLibraries.GetCount(); }
    // The scene graph's calls, answered by the operations above.
    bool RetrieveGeometryShader(NiGeometry* pkGeometry, const char* pcName, uint32_t uiImplementation) override
    {
        return SetupGeometryByName(pkGeometry, pcName, uiImplementation);
    }
    void AddLibrary(ShaderLibraryBase* pkLibrary) override { InsertLibrary(pkLibrary); }
    void ShutdownShaders() override { RemoveAllShaders(); }
    void ShutdownLibraries() override { RemoveAllLibraries(); }

    static uint32_t GetMinorPixelShaderVersion(uint32_t uiVersion) { return uiVersion & 0xFF; }
    static uint32_t GetMajorPixelShaderVersion(uint32_t uiVersion) { return (uiVersion >> 8) & 0xFF; }
    static uint32_t MakePixelShaderVersion(uint32_t uiMajor, uint32_t uiMinor)
    {
        return 0xFFFF0000u | (uiMajor << 8) | uiMinor;
    }
    static uint32_t GetMinorVertexShaderVersion(uint32_t uiVersion) { return uiVersion & 0xFF; }
    static uint32_t GetMajorVertexShaderVersion(uint32_t uiVersion) { return (uiVersion >> 8) & 0xFF; }
    static uint32_t MakeVertexShaderVersion(uint32_t uiMajor, uint32_t uiMinor)
    {
        return 0xFFFE0000u | (uiMajor << 8) | uiMinor;
    }
    virtual const char* GetRendererString() const { return "DX9"; }

    // Walk the program store's folders; null without a store or at the end.
    virtual const char* GetFirstProgramDirectory(DirectoryNode*& rpkPosition);
    virtual const char* GetNextProgramDirectory(DirectoryNode*& rpkPosition);
    virtual void AddProgramDirectory(const char* pcDirectory);
    virtual void RemoveProgramDirectory(const char* pcDirectory);
    virtual void RemoveAllProgramDirectories();

    // A new renderer is passed on to every library in map order.
    virtual void SetRenderer(NiDX9Renderer* pkRenderer);
    NiDX9Renderer* GetRenderer() const { return m_pkRenderer; }
    // The renderer gives up every shader on its shader list.
    virtual void ClearRendererShaderList();
    // Binds every shader that lost its device objects again.
    virtual void RestoreShaders();

    // Global constants, through the process-wide registry; false without one.
    static bool AddGlobalConstantRef(uint32_t uiValueType, uint32_t uiDataSize, const void* pvData, const CQSID& kName);
    static bool SetGlobalConstant(uint32_t uiDataSize, const void* pvData, const CQSID& kName);
    static bool ReleaseGlobalConstantRef(const CQSID& kName);
    static bool GetGlobalConstant(uint32_t& ruiDataSize, const void*& rpvData, const CQSID& kName);
    uint32_t GetGlobalConstantCount() const { return m_kGlobalConstants.GetCount(); }
    const NiD3DShaderConstant* FindGlobalConstant(const CQSID& kName) const;

    // Installed as the module hooks. Native code named by data is not loaded:
    // both report the path and fail.
    static bool LoadShaderLibraryModule(const char* pcPath, uint32_t ui0, uint32_t ui1, uint32_t ui2, uint32_t ui3,
                                        ShaderLibraryBase*& rpkLibrary);
    static int RunShaderParserModule(const char* pcPath, uint32_t uiIgnored, uint32_t ui0, uint32_t ui1);

    // The lock taken around giving a named shader to a geometry, shared with
    // the map-loading thread. Ours until the application installs its own.
    static OSCriticalSection& GetApplicationLock();
    static void SetApplicationLock(OSCriticalSection* pkLock);

private:
    NiD3DShaderRegistry();
    bool AddConstantRef(uint32_t uiValueType, uint32_t uiDataSize, const void* pvData, const CQSID& kName);
    bool ReleaseConstantRef(const CQSID& kName);
    NiD3DShaderConstant* FindConstant(const CQSID& kName) const;

    NiDX9Renderer* m_pkRenderer = nullptr;                         // not held
    StringMap<NiD3DShaderInterface*> m_kShaders{59, true};          // not held
    LibraryNode* m_pkLibraryPosition = nullptr;
    // Keys are the libraries' own names; each value holds one reference.
    StringMap<ShaderLibraryBase*> m_kLibraries{37, false};
    PtrMap<uint32_t, NiD3DShaderConstant*> m_kGlobalConstants{137};

    static NiD3DShaderRegistry* ms_pkD3DRegistry;
    static uint32_t ms_uiShaderNameCounter;
};

// The renderer's creation and destruction bind the shader system to it.
void ShaderSystemAttachRenderer(NiDX9Renderer* pkRenderer);
void ShaderSystemDetachRenderer();
