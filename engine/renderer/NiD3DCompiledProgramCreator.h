#pragma once
// Programs compiled from HLSL ("hlsl"): the source is compiled for the GL
// backend and the program keeps its entry point, target and constant table.
#include <cstdint>

#include "engine/renderer/NiD3DProgramCreator.h"

class GpuConstantTable;

class NiD3DCompiledProgramCreator : public NiD3DProgramCreator
{
public:
    NiD3DVertexProgram* CreateVertexProgramFromFile(const char* pcFileName, const char* pcProgramName,
                                                    const char* pcEntryPoint, const char* pcTarget,
                                                    uint32_t uiCreationData, uint32_t uiCreationValue,
                                                    bool bSoftwareVP) override;
    NiD3DVertexProgram* CreateVertexProgramFromBuffer(const void* pvBuffer, uint32_t uiSize, const char* pcProgramName,
                                                      const char* pcEntryPoint, const char* pcTarget,
                                                      uint32_t uiCreationData, uint32_t uiCreationValue,
                                                      bool bSoftwareVP) override;
    NiD3DPixelProgram* CreatePixelProgramFromFile(const char* pcFileName, const char* pcProgramName,
                                                  const char* pcEntryPoint, const char* pcTarget) override;
    NiD3DPixelProgram* CreatePixelProgramFromBuffer(const void* pvBuffer, uint32_t uiSize, const char* pcProgramName,
                                                    const char* pcEntryPoint, const char* pcTarget) override;
    bool RecreateVertexShader(NiD3DVertexProgram* pkProgram) override;
    bool RecreatePixelShader(NiD3DPixelProgram* pkProgram) override;

    // The highest profiles the creators' device runs ("vs_3_0" ... "vs_1_1").
    static const char* GetVertexShaderProfile();
    static const char* GetPixelShaderProfile();

    // Code in an engine allocation and a table with one reference, or false
    // after a report.
    bool CompileProgramFile(const char* pcFileName, const char* pcEntryPoint, const char* pcTarget, void*& rpvCode,
                            uint32_t& ruiSize, GpuConstantTable*& rpkTable);
    bool CompileProgramBuffer(const void* pvBuffer, uint32_t uiSize, const char* pcEntryPoint, const char* pcTarget,
                              void*& rpvCode, uint32_t& ruiSize, GpuConstantTable*& rpkTable);

private:
    template <class Program>
    Program* Create(bool bVertex, const char* pcFileName, const void* pvBuffer, uint32_t uiSize,
                    const char* pcProgramName, const char* pcEntryPoint, const char* pcTarget,
                    uint32_t uiCreationValue, bool bSoftwareVP);
};
