/*
 * Keeps a map from file extensions to program creators and turns shader code into device shaders
 * wrapped in vertex or pixel programs. A creation call makes an empty program for the bound
 * renderer, gets code through the virtual LoadProgramFile or LoadProgramBuffer, then hands both to
 * a Finish function that makes the shader and fills the program in. The loaded code lives in a
 * CodeHolder until the call ends, while the program's own code serves the Recreate methods.
 * Creators share one map and one binding, so a renderer with a device must be bound before shaders
 * can be made.
 */
#include "engine/renderer/NiD3DProgramCreator.h"

#include <cstring>

#include "engine/renderer/NiD3DProgram.h"
#include "engine/renderer/NiD3DRendererBinding.h"
#include "engine/renderer/NiD3DShaderProgramStore.h"
#include "engine/scene/NiContainers.h"
#include "engine/scene/NiShaderRegistry.h"
#include "engine/scene/NiSystem.h"
#include "platform/gpu/GpuDevice.h"

namespace
{
constexpr uint32_t REPORT_FAILURE = 1;
constexpr size_t MAX_EXTENSION = 255;
// Program files larger than this are refused.
constexpr uint32_t MAX_PROGRAM_FILE = 16u << 20;

StringMap<NiD3DProgramCreator*>* s_pkCreatorMap = nullptr;
NiD3DRendererBinding s_kBinding;

// Frees the code when the scope ends.
struct CodeHolder
{
    // Passed by reference to the load methods, which put their allocation here; both the failing
    // and the successful return then free it.
    void* pvCode = nullptr;
    ~CodeHolder() { NiContainerFree(pvCode); }
};

// At most MAX_EXTENSION characters, in lower case.
void LowerExtension(const char* pcExtension, char* pcLower)
{
    size_t u = 0;
    // The bound leaves room for the terminator in a buffer of MAX_EXTENSION + 1; a longer
    // extension is cut at 255 characters.
    for (; pcExtension[u] && u < MAX_EXTENSION; ++u)
    {
        const char c = pcExtension[u];
        // Only A to Z change, whatever the locale: "VSO" becomes "vso", and digits pass through.
        pcLower[u] = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    }
    pcLower[u] = '\0';
}

// Makes either kind of shader: pfnCreate picks the device method, and Shader follows from its last
// parameter. pcFormat must take one 32-bit value, the result code.
template <class Shader>
Shader* CreateDeviceShader(GpuResult (GpuDevice::*pfnCreate)(const void*, uint32_t, Shader**), const char* pcFormat,
                           const void* pvCode, uint32_t uiSize)
{
    Shader* pkShader = nullptr;
    GpuDevice* pkDevice = s_kBinding.m_pkD3DDevice;
    // Without a bound device the call is skipped and INVALIDCALL stands in, so that case is
    // reported like a failed creation.
    const GpuResult hr = pkDevice ? (pkDevice->*pfnCreate)(pvCode, uiSize, &pkShader) : GpuErr::INVALIDCALL;
    if (hr < 0 || !pkShader)
    {
        NiShaderRegistry::ReportError(REPORT_FAILURE, nullptr, pcFormat, uint32_t(hr));
        return nullptr;
    }
    return pkShader;
}

// Disposes of an unfinished program through its reference count instead of a direct delete.
// Returns null so that a caller can return the result as its own.
template <class Program>
Program* Discard(Program* pkProgram)
{
    pkProgram->IncRefCount();
    pkProgram->DecRefCount();
    return nullptr;
}
} // namespace

// ---------------------------------------------------------------------------
// Creator map

void CreateProgramCreatorMap()
{
    if (!s_pkCreatorMap)
        s_pkCreatorMap = new StringMap<NiD3DProgramCreator*>(59, true);
}

void DestroyProgramCreatorMap()
{
    delete s_pkCreatorMap;
    s_pkCreatorMap = nullptr;
}

bool HasProgramCreatorMap()
{
    return s_pkCreatorMap != nullptr;
}

// Makes the map on demand, but only once the extension has passed the check, so a refused call
// changes nothing.
bool RegisterProgramCreator(const char* pcExtension, NiD3DProgramCreator* pkCreator)
{
    if (!pcExtension || std::strchr(pcExtension, '.'))
        return false;
    char acLower[MAX_EXTENSION + 1];
    LowerExtension(pcExtension, acLower);
    CreateProgramCreatorMap();
    s_pkCreatorMap->SetAt(acLower, pkCreator);
    return true;
}

void UnregisterProgramCreator(NiD3DProgramCreator* pkCreator)
{
    if (!s_pkCreatorMap)
        return;
    for (auto* pkNode = s_pkCreatorMap->GetFirst(); pkNode;)
    {
        // The successor is fetched before the removal, which may take the current node away.
        auto* pkNext = s_pkCreatorMap->GetNext(pkNode);
        if (pkNode->m_Value == pkCreator)
            s_pkCreatorMap->RemoveAt(pkNode->m_Key);
        pkNode = pkNext;
    }
}

// Lowers and cuts the name just as RegisterProgramCreator does, so both arrive at the same key.
NiD3DProgramCreator* FindProgramCreator(const char* pcExtension)
{
    if (!s_pkCreatorMap || !pcExtension)
        return nullptr;
    char acLower[MAX_EXTENSION + 1];
    LowerExtension(pcExtension, acLower);
    NiD3DProgramCreator* pkCreator = nullptr;
    s_pkCreatorMap->GetAt(acLower, pkCreator);
    return pkCreator;
}

void SetProgramCreatorRenderer(NiDX9Renderer* pkRenderer)
{
    s_kBinding.Bind(pkRenderer);
}

const NiD3DRendererBinding& GetProgramCreatorBinding()
{
    return s_kBinding;
}

uint32_t GetProgramCreatorFlags()
{
    return 0;
}

// The caller owns the returned reference and must release it after handing the shader on.
GpuVertexShader* CreateD3DVertexShader(const void* pvCode, uint32_t uiSize)
{
    return CreateDeviceShader(&GpuDevice::CreateVertexShader, "Failed to create vertex shader\nError 0x%08x\n", pvCode,
                              uiSize);
}

GpuPixelShader* CreateD3DPixelShader(const void* pvCode, uint32_t uiSize)
{
    return CreateDeviceShader(&GpuDevice::CreatePixelShader, "Failed to create pixel shader\nError 0x%08x\n", pvCode,
                              uiSize);
}

// ---------------------------------------------------------------------------
// Programs from loaded code

NiD3DProgramCreator::~NiD3DProgramCreator() = default;

bool NiD3DProgramCreator::FindFile(const char* pcFileName, char* pcPath)
{
    if (!pcFileName || !pcFileName[0])
    {
        NiShaderRegistry::ReportError(REPORT_FAILURE, nullptr, "Invalid shader file name\n");
        return false;
    }
    if (!NiD3DShaderProgramStore::FindProgramFile(pcFileName, pcPath))
    {
        NiShaderRegistry::ReportError(REPORT_FAILURE, nullptr, "Failed to find shader program file %s\n",
                                      pcFileName);
        return false;
    }
    return true;
}

// On success the caller owns rpvCode and frees it with NiContainerFree. On failure the outputs
// stay null and 0, as they are filled only at the end. An empty file counts as a success with size
// 0.
bool NiD3DProgramCreator::ReadProgramFile(const char* pcPath, void*& rpvCode, uint32_t& ruiSize)
{
    rpvCode = nullptr;
    ruiSize = 0;
    SceneBinaryStream* pkFile = FileOpenHook ? FileOpenHook(pcPath, 0, 0x8000) : nullptr;
    if (!pkFile || !pkFile->IsGood())
    {
        // Deleting null does nothing, so one branch serves a missing hook, a file that did not
        // open and a bad stream.
        delete pkFile;
        NiShaderRegistry::ReportError(REPORT_FAILURE, nullptr, "Invalid shader file %s\n", pcPath);
        return false;
    }
    // Read in blocks to the end; the size is checked as it grows.
    uint32_t uiCapacity = 4096;
    char* pcCode = static_cast<char*>(NiContainerAlloc(uiCapacity));
    uint32_t uiSize = 0;
    for (;;)
    {
        // Grows the buffer only when it is full. Capacity doubles from 4096, so a 10000-byte file
        // needs 8192 and then 16384; twelve doublings reach the 16 MB limit, where a full buffer
        // is refused.
        if (uiSize == uiCapacity)
        {
            if (uiCapacity >= MAX_PROGRAM_FILE)
            {
                NiContainerFree(pcCode);
                delete pkFile;
                NiShaderRegistry::ReportError(REPORT_FAILURE, nullptr, "Invalid shader file %s\n", pcPath);
                return false;
            }
            char* pcLarger = static_cast<char*>(NiContainerAlloc(uiCapacity * 2));
            std::memcpy(pcLarger, pcCode, uiSize);
            NiContainerFree(pcCode);
            pcCode = pcLarger;
            uiCapacity *= 2;
        }
        const uint32_t uiRead = pkFile->Read(pcCode + uiSize, uiCapacity - uiSize);
        if (uiRead == 0)
            break;
        uiSize += uiRead;
    }
    delete pkFile;
    rpvCode = pcCode;
    ruiSize = uiSize;
    return true;
}

// The base has no loader of its own: it clears the outputs and fails, so its file creation methods
// give null unless a derived creator overrides this.
bool NiD3DProgramCreator::LoadProgramFile(const char*, void*& rpvCode, uint32_t& ruiSize, uint32_t& rui0,
                                          uint32_t& rui1)
{
    rpvCode = nullptr;
    ruiSize = rui0 = rui1 = 0;
    return false;
}

bool NiD3DProgramCreator::LoadProgramBuffer(const void*, uint32_t, void*& rpvCode, uint32_t& ruiSize, uint32_t& rui0,
                                            uint32_t& rui1)
{
    rpvCode = nullptr;
    ruiSize = rui0 = rui1 = 0;
    return false;
}

namespace
{
// Takes over pkProgram: returns it filled in, or discards it and returns null. The shader comes
// first, since the other fields are of no use without it.
NiD3DVertexProgram* FinishVertexProgram(NiD3DVertexProgram* pkProgram, const void* pvCode, uint32_t uiSize,
                                        const char* pcProgramName, const char* pcFileName,
                                        NiD3DProgramCreator* pkCreator, uint32_t uiCreationData,
                                        uint32_t uiCreationValue, bool bSoftwareVP)
{
    GpuVertexShader* pkShader = CreateD3DVertexShader(pvCode, uiSize);
    if (!pkShader)
    {
        NiShaderRegistry::ReportError(REPORT_FAILURE, nullptr, "Failed CreateVertexShader call on %s\n",
                                      pcProgramName ? pcProgramName : "");
        return Discard(pkProgram);
    }
    pkProgram->SetName(pcProgramName);
    pkProgram->SetFileName(pcFileName);
    // The caller's CodeHolder frees pvCode after this function returns, so the program must not
    // depend on that pointer.
    pkProgram->SetCode(uiSize, pvCode);
    pkProgram->SetCreator(pkCreator);
    pkProgram->SetVertexShader(pkShader);
    // Drops the reference from creation; the program's own, from SetVertexShader, has to keep the
    // shader alive from here.
    pkShader->Release();
    pkProgram->SetCreationValue(uiCreationValue);
    pkProgram->SetCreationData(uiCreationData);
    pkProgram->SetSoftwareVertexProcessing(bSoftwareVP);
    return pkProgram;
}

// Follows FinishVertexProgram step by step, without the creation data, creation value and software
// flag, which are passed for vertex programs only.
NiD3DPixelProgram* FinishPixelProgram(NiD3DPixelProgram* pkProgram, const void* pvCode, uint32_t uiSize,
                                      const char* pcProgramName, const char* pcFileName,
                                      NiD3DProgramCreator* pkCreator)
{
    GpuPixelShader* pkShader = CreateD3DPixelShader(pvCode, uiSize);
    if (!pkShader)
    {
        NiShaderRegistry::ReportError(REPORT_FAILURE, nullptr, "Failed CreatePixelShader call on %s\n",
                                      pcProgramName ? pcProgramName : "");
        return Discard(pkProgram);
    }
    pkProgram->SetName(pcProgramName);
    pkProgram->SetFileName(pcFileName);
    pkProgram->SetCode(uiSize, pvCode);
    pkProgram->SetCreator(pkCreator);
    pkProgram->SetPixelShader(pkShader);
    pkShader->Release();
    return pkProgram;
}
} // namespace

// The unnamed parameters are the entry point and target, which code loaded ready-made does not
// need.
NiD3DVertexProgram* NiD3DProgramCreator::CreateVertexProgramFromFile(const char* pcFileName,
                                                                     const char* pcProgramName, const char*,
                                                                     const char*, uint32_t uiCreationData,
                                                                     uint32_t uiCreationValue, bool bSoftwareVP)
{
    auto* pkProgram = new NiD3DVertexProgram();
    pkProgram->SetRenderer(s_kBinding.m_pkRenderer);
    CodeHolder kCode;
    uint32_t uiSize = 0, ui0 = 0, ui1 = 0;
    if (!LoadProgramFile(pcFileName, kCode.pvCode, uiSize, ui0, ui1))
        return Discard(pkProgram);
    return FinishVertexProgram(pkProgram, kCode.pvCode, uiSize, pcProgramName, pcFileName, this, uiCreationData,
                               uiCreationValue, bSoftwareVP);
}

// Differs from the file variant in where the code comes from and in recording no file name.
NiD3DVertexProgram* NiD3DProgramCreator::CreateVertexProgramFromBuffer(const void* pvBuffer, uint32_t uiBufferSize,
                                                                       const char* pcProgramName, const char*,
                                                                       const char*, uint32_t uiCreationData,
                                                                       uint32_t uiCreationValue, bool bSoftwareVP)
{
    auto* pkProgram = new NiD3DVertexProgram();
    pkProgram->SetRenderer(s_kBinding.m_pkRenderer);
    CodeHolder kCode;
    uint32_t uiSize = 0, ui0 = 0, ui1 = 0;
    if (!LoadProgramBuffer(pvBuffer, uiBufferSize, kCode.pvCode, uiSize, ui0, ui1))
        return Discard(pkProgram);
    return FinishVertexProgram(pkProgram, kCode.pvCode, uiSize, pcProgramName, nullptr, this, uiCreationData,
                               uiCreationValue, bSoftwareVP);
}

NiD3DPixelProgram* NiD3DProgramCreator::CreatePixelProgramFromFile(const char* pcFileName, const char* pcProgramName,
                                                                   const char*, const char*)
{
    auto* pkProgram = new NiD3DPixelProgram();
    pkProgram->SetRenderer(s_kBinding.m_pkRenderer);
    CodeHolder kCode;
    uint32_t uiSize = 0, ui0 = 0, ui1 = 0;
    if (!LoadProgramFile(pcFileName, kCode.pvCode, uiSize, ui0, ui1))
        return Discard(pkProgram);
    return FinishPixelProgram(pkProgram, kCode.pvCode, uiSize, pcProgramName, pcFileName, this);
}

// pvBuffer stays the caller's; kCode frees just what LoadProgramBuffer puts out.
NiD3DPixelProgram* NiD3DProgramCreator::CreatePixelProgramFromBuffer(const void* pvBuffer, uint32_t uiBufferSize,
                                                                     const char* pcProgramName, const char*,
                                                                     const char*)
{
    auto* pkProgram = new NiD3DPixelProgram();
    pkProgram->SetRenderer(s_kBinding.m_pkRenderer);
    CodeHolder kCode;
    uint32_t uiSize = 0, ui0 = 0, ui1 = 0;
    if (!LoadProgramBuffer(pvBuffer, uiBufferSize, kCode.pvCode, uiSize, ui0, ui1))
        return Discard(pkProgram);
    return FinishPixelProgram(pkProgram, kCode.pvCode, uiSize, pcProgramName, nullptr, this);
}

// Makes a new shader from the code the program keeps, without going back to the file, on whichever
// device is bound now.
bool NiD3DProgramCreator::RecreateVertexShader(NiD3DVertexProgram* pkProgram)
{
    if (!pkProgram || !pkProgram->GetCode())
        return false;
    GpuVertexShader* pkShader = CreateD3DVertexShader(pkProgram->GetCode(), pkProgram->GetCodeSize());
    if (!pkShader)
        return false;
    // Reached only with a new shader in hand, so a failed attempt leaves the program's present
    // shader in place.
    pkProgram->SetVertexShader(pkShader);
    pkShader->Release();
    return true;
}

// As with vertex programs, a null program or one without code gives false with no report, while a
// failed creation is reported.
bool NiD3DProgramCreator::RecreatePixelShader(NiD3DPixelProgram* pkProgram)
{
    if (!pkProgram || !pkProgram->GetCode())
        return false;
    GpuPixelShader* pkShader = CreateD3DPixelShader(pkProgram->GetCode(), pkProgram->GetCodeSize());
    if (!pkShader)
        return false;
    pkProgram->SetPixelShader(pkShader);
    pkShader->Release();
    return true;
}
