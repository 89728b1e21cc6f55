#pragma once
// Programs from compiled program files ("vso", "pso"): the bytes are the
// code the device takes (this renderer's program blobs).
#include "engine/renderer/NiD3DProgramCreator.h"

class NiD3DBinaryProgramCreator : public NiD3DProgramCreator
{
public:
    bool LoadProgramFile(const char* pcFileName, void*& rpvCode, uint32_t& ruiSize, uint32_t& rui0,
                         uint32_t& rui1) override;
    bool LoadProgramBuffer(const void* pvBuffer, uint32_t uiSize, void*& rpvCode, uint32_t& ruiSize, uint32_t& rui0,
                           uint32_t& rui1) override;
};
