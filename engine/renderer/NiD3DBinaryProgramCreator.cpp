/*
 * Passes compiled program bytes on unchanged, from a file or from memory, in a new allocation that
 * goes to the caller.
 */
#include "engine/renderer/NiD3DBinaryProgramCreator.h"

#include <cstring>

#include "engine/renderer/NiD3DShaderProgramStore.h"
#include "engine/scene/NiContainers.h"
#include "engine/scene/NiShaderRegistry.h"

bool NiD3DBinaryProgramCreator::LoadProgramFile(const char* pcFileName, void*& rpvCode, uint32_t& ruiSize,
                                                uint32_t& rui0, uint32_t& rui1)
{
    rpvCode = nullptr;
    ruiSize = rui0 = rui1 = 0;
    char acPath[NiD3DShaderProgramStore::MAX_PATH_LENGTH];
    // The path is read only after FindFile has succeeded, since acPath is not initialized before
    // that.
    return FindFile(pcFileName, acPath) && ReadProgramFile(acPath, rpvCode, ruiSize);
}

bool NiD3DBinaryProgramCreator::LoadProgramBuffer(const void* pvBuffer, uint32_t uiSize, void*& rpvCode,
                                                  uint32_t& ruiSize, uint32_t& rui0, uint32_t& rui1)
{
    rpvCode = nullptr;
    ruiSize = rui0 = rui1 = 0;
    if (!pvBuffer || uiSize == 0)
    {
        NiShaderRegistry::ReportError(1, nullptr, "Invalid shader buffer\n");
        return false;
    }
    // The caller's buffer is copied, so it need not outlive this call.
    rpvCode = NiContainerAlloc(uiSize);
    std::memcpy(rpvCode, pvBuffer, uiSize);
    ruiSize = uiSize;
    return true;
}
