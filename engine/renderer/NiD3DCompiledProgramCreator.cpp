/*
 * Compiles HLSL source from a file or from memory and builds program objects holding the device
 * shader, its code and its constant table. The four public creation methods choose the program
 * class and the source, then hand over to the shared Create template. That fills in a missing
 * entry point or target, compiles, makes the shader and cleans up after any failure. Default
 * targets depend on the device in the creator binding, so it should be set before the first
 * program is made. Recreating a shader also renews the constant table from the stored code.
 */
#include "engine/renderer/NiD3DCompiledProgramCreator.h"

#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/renderer/NiD3DProgram.h"
#include "engine/renderer/NiD3DRendererBinding.h"
#include "engine/renderer/NiD3DShaderProgramStore.h"
#include "engine/scene/NiContainers.h"
#include "engine/scene/NiShaderRegistry.h"
#include "platform/gpu/GpuBlobConstantTable.h"
#include "platform/gpu/GpuDevice.h"
#include "platform/hlsl/HlslCompiler.h"

namespace
{
constexpr uint32_t REPORT_FAILURE = 1;

const char* ProfileOf(uint32_t uiVersion, bool bVertex)
{
    // The low byte is the minor version and the next one the major; the mask drops the bits above.
    // 0xFFFE0300 gives major 3, minor 0.
    const uint32_t uiMajor = (uiVersion >> 8) & 0xFF;
    const uint32_t uiMinor = uiVersion & 0xFF;
    // Higher versions are held to the 3_0 profiles, the highest returned here.
    if (uiMajor >= 3)
        return bVertex ? "vs_3_0" : "ps_3_0";
    if (uiMajor == 2)
        return bVertex ? "vs_2_0" : "ps_2_0";
    if (bVertex)
        return "vs_1_1";
    // Pixel versions 1.2 and 1.3 drop to ps_1_1, as does version 0 from a device that could not be
    // asked.
    return uiMinor >= 4 ? "ps_1_4" : "ps_1_1";
}

uint32_t DeviceVersion(bool bVertex)
{
    GpuDevice* pkDevice = GetProgramCreatorBinding().m_pkD3DDevice;
    GpuCaps kCaps;
    // Without a device or its caps the version is 0, which ProfileOf turns into vs_1_1 or ps_1_1,
    // so callers still get a usable profile name.
    if (!pkDevice || pkDevice->GetDeviceCaps(&kCaps) < 0)
        return 0;
    return bVertex ? kCaps.VertexShaderVersion : kCaps.PixelShaderVersion;
}

// Compiles to an engine allocation and a table over the code.
bool Compile(const char* pcSource, size_t uLength, const char* pcEntryPoint, const char* pcTarget, void*& rpvCode,
             uint32_t& ruiSize, GpuConstantTable*& rpkTable, std::string& kErrors)
{
    std::vector<uint8_t> kCode;
    // On failure the code and table outputs are left untouched, so callers must clear them
    // beforehand.
    if (!HlslCompile(pcSource, uLength, pcEntryPoint, pcTarget, kCode, kErrors))
        return false;
    rpkTable = GpuBlobConstantTable::Create(kCode.data(), kCode.size());
    // The vector is gone on return, so the code moves to an engine allocation. The caller then has
    // to free it with NiContainerFree and release the table.
    rpvCode = NiContainerAlloc(kCode.size());
    std::memcpy(rpvCode, kCode.data(), kCode.size());
    ruiSize = uint32_t(kCode.size());
    return true;
}
} // namespace

const char* NiD3DCompiledProgramCreator::GetVertexShaderProfile()
{
    return ProfileOf(DeviceVersion(true), true);
}

const char* NiD3DCompiledProgramCreator::GetPixelShaderProfile()
{
    return ProfileOf(DeviceVersion(false), false);
}

bool NiD3DCompiledProgramCreator::CompileProgramFile(const char* pcFileName, const char* pcEntryPoint,
                                                     const char* pcTarget, void*& rpvCode, uint32_t& ruiSize,
                                                     GpuConstantTable*& rpkTable)
{
    // Create frees the code and tests the table whatever the result, so they must be null when
    // nothing was compiled.
    rpvCode = nullptr;
    ruiSize = 0;
    rpkTable = nullptr;
    char acPath[NiD3DShaderProgramStore::MAX_PATH_LENGTH];
    void* pvSource = nullptr;
    uint32_t uiSourceSize = 0;
    // A file that cannot be found or read returns without the compile message below.
    if (!FindFile(pcFileName, acPath) || !ReadProgramFile(acPath, pvSource, uiSourceSize))
        return false;
    std::string kErrors;
    const bool bCompiled = Compile(static_cast<const char*>(pvSource), uiSourceSize, pcEntryPoint, pcTarget, rpvCode,
                                   ruiSize, rpkTable, kErrors);
    // The source is needed only during compilation, so it is freed here for success and failure
    // alike.
    NiContainerFree(pvSource);
    if (!bCompiled)
        NiShaderRegistry::ReportError(REPORT_FAILURE, nullptr, "Failed to compile shader %s in file %s\nError: %s\n",
                                      pcEntryPoint, pcFileName, kErrors.empty() ? "NONE REPORTED" : kErrors.c_str());
    return bCompiled;
}

bool NiD3DCompiledProgramCreator::CompileProgramBuffer(const void* pvBuffer, uint32_t uiSize, const char* pcEntryPoint,
                                                       const char* pcTarget, void*& rpvCode, uint32_t& ruiSize,
                                                       GpuConstantTable*& rpkTable)
{
    rpvCode = nullptr;
    ruiSize = 0;
    rpkTable = nullptr;
    // Rejected before compiling, so the compiler does not see a null or empty source.
    if (!pvBuffer || uiSize == 0)
    {
        NiShaderRegistry::ReportError(REPORT_FAILURE, nullptr, "Invalid shader buffer\n");
        return false;
    }
    std::string kErrors;
    if (!Compile(static_cast<const char*>(pvBuffer), uiSize, pcEntryPoint, pcTarget, rpvCode, ruiSize, rpkTable,
                 kErrors))
    {
        NiShaderRegistry::ReportError(REPORT_FAILURE, nullptr, "Failed to assemble shader %s from memory\nError: %s\n",
                                      pcEntryPoint, kErrors.empty() ? "NONE REPORTED" : kErrors.c_str());
        return false;
    }
    return true;
}

// Program selects the class and the setters at compile time, while bVertex selects the profile and
// the message at run time. The two must agree: true goes with a vertex program class.
template <class Program>
Program* NiD3DCompiledProgramCreator::Create(bool bVertex, const char* pcFileName, const void* pvBuffer,
                                             uint32_t uiSize, const char* pcProgramName, const char* pcEntryPoint,
                                             const char* pcTarget, uint32_t uiCreationValue, bool bSoftwareVP)
{
    auto* pkProgram = new Program();
    pkProgram->SetRenderer(GetProgramCreatorBinding().m_pkRenderer);
    // Null and empty both mean the default entry point; the name chosen here is also the one
    // stored in the program.
    if (!pcEntryPoint || !pcEntryPoint[0])
        pcEntryPoint = "main";
    // Asked from the device only when the caller gives no target, so an explicit target is used
    // even if the device reports another version.
    if (!pcTarget || !pcTarget[0])
        pcTarget = bVertex ? GetVertexShaderProfile() : GetPixelShaderProfile();
    void* pvCode = nullptr;
    uint32_t uiCodeSize = 0;
    GpuConstantTable* pkTable = nullptr;
    // A non-null file name selects the file and ignores the buffer arguments; null selects the
    // buffer.
    const bool bCompiled = pcFileName
                               ? CompileProgramFile(pcFileName, pcEntryPoint, pcTarget, pvCode, uiCodeSize, pkTable)
                               : CompileProgramBuffer(pvBuffer, uiSize, pcEntryPoint, pcTarget, pvCode, uiCodeSize,
                                                      pkTable);
    bool bMade = false;
    if (bCompiled)
    {
        GpuResource* pkShader = nullptr;
        // Resolved at compile time because each kind of program has its own shader setter, and the
        // other branch would not compile.
        if constexpr (std::is_base_of_v<NiD3DVertexProgram, Program>)
            pkShader = CreateD3DVertexShader(pvCode, uiCodeSize);
        else
            pkShader = CreateD3DPixelShader(pvCode, uiCodeSize);
        // The code compiled but the device refused it. bMade stays false, so the program is
        // discarded below.
        if (!pkShader)
            NiShaderRegistry::ReportError(REPORT_FAILURE, nullptr,
                                          bVertex ? "Failed CreateVertexShader call on %s\n"
                                                  : "Failed CreatePixelShader call on %s\n",
                                          pcProgramName ? pcProgramName : "");
        else
        {
            pkProgram->SetName(pcProgramName);
            pkProgram->SetFileName(pcFileName);
            pkProgram->SetCode(uiCodeSize, pvCode);
            pkProgram->SetCreator(this);
            if constexpr (std::is_base_of_v<NiD3DVertexProgram, Program>)
            {
                pkProgram->SetVertexShader(static_cast<GpuVertexShader*>(pkShader));
                pkProgram->SetCreationValue(uiCreationValue);
                pkProgram->SetSoftwareVertexProcessing(bSoftwareVP);
            }
            else
            {
                (void)uiCreationValue, (void)bSoftwareVP;
                pkProgram->SetPixelShader(static_cast<GpuPixelShader*>(pkShader));
            }
            // Drops the reference from creation, after the program has been given the shader.
            // Released earlier, the shader could be destroyed before it was set.
            pkShader->Release();
            pkProgram->SetEntryPoint(pcEntryPoint);
            pkProgram->SetTarget(pcTarget);
            pkProgram->SetConstantTable(pkTable);
            bMade = true;
        }
    }
    // This function keeps its own hold on the code and the table throughout, so both are given up
    // here on every path. pvCode is still null if compilation failed.
    NiContainerFree(pvCode);
    if (pkTable)
        pkTable->Release();
    if (!bMade)
    {
        // Raising and dropping the count disposes of the unfinished program through its own
        // reference counting instead of a direct delete.
        pkProgram->IncRefCount();
        pkProgram->DecRefCount();
        return nullptr;
    }
    // No reference is taken for the caller here.
    return pkProgram;
}

NiD3DVertexProgram* NiD3DCompiledProgramCreator::CreateVertexProgramFromFile(const char* pcFileName,
                                                                             const char* pcProgramName,
                                                                             const char* pcEntryPoint,
                                                                             const char* pcTarget, uint32_t,
                                                                             uint32_t uiCreationValue, bool bSoftwareVP)
{
    // Create reads a null file name as a request for the buffer, so a missing name is replaced to
    // stay on the file path and fail there as a file.
    if (!pcFileName)
        pcFileName = "";
    return Create<NiD3DCompiledVertexProgram>(true, pcFileName, nullptr, 0, pcProgramName, pcEntryPoint, pcTarget,
                                              uiCreationValue, bSoftwareVP);
}

NiD3DVertexProgram* NiD3DCompiledProgramCreator::CreateVertexProgramFromBuffer(
    const void* pvBuffer, uint32_t uiSize, const char* pcProgramName, const char* pcEntryPoint, const char* pcTarget,
    uint32_t, uint32_t uiCreationValue, bool bSoftwareVP)
{
    // The null file name is what sends Create to the buffer.
    return Create<NiD3DCompiledVertexProgram>(true, nullptr, pvBuffer, uiSize, pcProgramName, pcEntryPoint, pcTarget,
                                              uiCreationValue, bSoftwareVP);
}

NiD3DPixelProgram* NiD3DCompiledProgramCreator::CreatePixelProgramFromFile(const char* pcFileName,
                                                                           const char* pcProgramName,
                                                                           const char* pcEntryPoint,
                                                                           const char* pcTarget)
{
    if (!pcFileName)
        pcFileName = "";
    // The closing 0 and false fill vertex-only parameters, which the pixel branch discards.
    return Create<NiD3DCompiledPixelProgram>(false, pcFileName, nullptr, 0, pcProgramName, pcEntryPoint, pcTarget, 0,
                                             false);
}

NiD3DPixelProgram* NiD3DCompiledProgramCreator::CreatePixelProgramFromBuffer(const void* pvBuffer, uint32_t uiSize,
                                                                             const char* pcProgramName,
                                                                             const char* pcEntryPoint,
                                                                             const char* pcTarget)
{
    return Create<NiD3DCompiledPixelProgram>(false, nullptr, pvBuffer, uiSize, pcProgramName, pcEntryPoint, pcTarget,
                                             0, false);
}

namespace
{
// A re-created program reads its table from its code again.
template <class Compiled, class Program>
void RenewTable(Program* pkProgram)
{
    // The cast yields null for a program of another class, which then keeps whatever it had.
    auto* pkCompiled = dynamic_cast<Compiled*>(pkProgram);
    GpuConstantTable* pkTable =
        pkCompiled ? GpuBlobConstantTable::Create(pkProgram->GetCode(), pkProgram->GetCodeSize()) : nullptr;
    // If no new table can be made, the program keeps its old one and the recreation still counts
    // as successful.
    if (!pkTable)
        return;
    pkCompiled->SetConstantTable(pkTable);
    // Gives up the reference from Create now that the program has been handed the table.
    pkTable->Release();
}
} // namespace

bool NiD3DCompiledProgramCreator::RecreateVertexShader(NiD3DVertexProgram* pkProgram)
{
    // The base class remakes the shader first; if that fails, the table is not touched.
    if (!NiD3DProgramCreator::RecreateVertexShader(pkProgram))
        return false;
    RenewTable<NiD3DCompiledVertexProgram>(pkProgram);
    return true;
}

bool NiD3DCompiledProgramCreator::RecreatePixelShader(NiD3DPixelProgram* pkProgram)
{
    if (!NiD3DProgramCreator::RecreatePixelShader(pkProgram))
        return false;
    // Works as for vertex shaders, with the pixel program class as the target of the cast.
    RenewTable<NiD3DCompiledPixelProgram>(pkProgram);
    return true;
}
