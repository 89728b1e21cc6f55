#pragma once
// Programs from shader assembly ("vsh", "psh"). This renderer has no
// assembler, so every load reports why and fails.
#include "engine/renderer/NiD3DProgramCreator.h"

class NiD3DAssemblyProgramCreator : public NiD3DProgramCreator
{
public:
    bool LoadProgramFile(const char* pcFileName, void*& rpvCode, uint32_t& ruiSize, uint32_t& rui0,
                         uint32_t& rui1) override;
    bool LoadProgramBuffer(const void* pvBuffer, uint32_t uiSize, void*& rpvCode, uint32_t& ruiSize, uint32_t& rui0,
                           uint32_t& rui1) override;
};
