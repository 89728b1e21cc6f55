/*
 * Turns down shader assembly from files and from memory. Both loads clear their outputs, and
 * neither allocates code or returns true.
 */
#include "engine/renderer/NiD3DAssemblyProgramCreator.h"

#include "engine/renderer/NiD3DShaderProgramStore.h"
#include "engine/scene/NiShaderRegistry.h"

namespace
{
constexpr uint32_t REPORT_FAILURE = 1;
const char* const ASSEMBLY_ERROR = "shader assembly is not supported by this renderer";
} // namespace

bool NiD3DAssemblyProgramCreator::LoadProgramFile(const char* pcFileName, void*& rpvCode, uint32_t& ruiSize,
                                                  uint32_t& rui0, uint32_t& rui1)
{
    // Cleared before the first return, so a failed load leaves no stale pointer or size with the
    // caller.
    rpvCode = nullptr;
    ruiSize = rui0 = rui1 = 0;
    char acPath[NiD3DShaderProgramStore::MAX_PATH_LENGTH];
    // A file that is not found returns here, so the assembly message below appears just for files
    // that were located.
    if (!FindFile(pcFileName, acPath))
        return false;
    NiShaderRegistry::ReportError(REPORT_FAILURE, nullptr, "Failed to assemble shader %s\nError: %s\n", pcFileName,
                                  ASSEMBLY_ERROR);
    return false;
}

bool NiD3DAssemblyProgramCreator::LoadProgramBuffer(const void* pvBuffer, uint32_t uiSize, void*& rpvCode,
                                                    uint32_t& ruiSize, uint32_t& rui0, uint32_t& rui1)
{
    rpvCode = nullptr;
    ruiSize = rui0 = rui1 = 0;
    // An empty buffer gets its own message, which separates a bad call from the missing assembler.
    if (!pvBuffer || uiSize == 0)
    {
        NiShaderRegistry::ReportError(REPORT_FAILURE, nullptr, "Invalid shader buffer\n");
        return false;
    }
    NiShaderRegistry::ReportError(REPORT_FAILURE, nullptr, "Failed to assemble shader from memory\nError: %s\n",
                                  ASSEMBLY_ERROR);
    return false;
}
