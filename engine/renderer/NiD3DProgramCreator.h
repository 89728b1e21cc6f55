#pragma once
// Makers of vertex and pixel programs, one per kind of program file, found
// by the file's extension in the creator map. The base makes programs from
// code that LoadProgramFile / LoadProgramBuffer give; the compiled creator
// compiles instead.
#include <cstdint>

#include "library/foundation/CQAllocator.h"

class GpuPixelShader;
class GpuVertexShader;
class NiD3DPixelProgram;
class NiD3DRendererBinding;
class NiD3DVertexProgram;
class NiDX9Renderer;

class NiD3DProgramCreator : public CQHeapObject
{
public:
    NiD3DProgramCreator() = default;
    virtual ~NiD3DProgramCreator();
    NiD3DProgramCreator(const NiD3DProgramCreator&) = delete;
    NiD3DProgramCreator& operator=(const NiD3DProgramCreator&) = delete;

    virtual uint32_t GetFlags() const { return m_uiFlags; }
    virtual void SetFlags(uint32_t uiFlags) { m_uiFlags = uiFlags; }
    virtual NiD3DVertexProgram* CreateVertexProgramFromFile(const char* pcFileName, const char* pcProgramName,
                                                            const char* pcEntryPoint, const char* pcTarget,
                                                            uint32_t uiCreationData, uint32_t uiCreationValue,
                                                            bool bSoftwareVP);
    virtual NiD3DVertexProgram* CreateVertexProgramFromBuffer(const void* pvBuffer, uint32_t uiSize,
                                                              const char* pcProgramName, const char* pcEntryPoint,
                                                              const char* pcTarget, uint32_t uiCreationData,
                                                              uint32_t uiCreationValue, bool bSoftwareVP);
    virtual NiD3DPixelProgram* CreatePixelProgramFromFile(const char* pcFileName, const char* pcProgramName,
                                                          const char* pcEntryPoint, const char* pcTarget);
    virtual NiD3DPixelProgram* CreatePixelProgramFromBuffer(const void* pvBuffer, uint32_t uiSize,
                                                            const char* pcProgramName, const char* pcEntryPoint,
                                                            const char* pcTarget);
    virtual bool RecreateVertexShader(NiD3DVertexProgram* pkProgram);
    virtual bool RecreatePixelShader(NiD3DPixelProgram* pkProgram);
    // Code in an engine allocation the caller frees; the last two outputs are 0.
    virtual bool LoadProgramFile(const char* pcFileName, void*& rpvCode, uint32_t& ruiSize, uint32_t& rui0,
                                 uint32_t& rui1);
    virtual bool LoadProgramBuffer(const void* pvBuffer, uint32_t uiSize, void*& rpvCode, uint32_t& ruiSize,
                                   uint32_t& rui0, uint32_t& rui1);

protected:
    // Reads a found program file whole into an engine allocation; false when
    // it cannot be opened, is too large or reads short.
    static bool ReadProgramFile(const char* pcPath, void*& rpvCode, uint32_t& ruiSize);
    // The file's full path through the program store; reports and false.
    static bool FindFile(const char* pcFileName, char* pcPath);

    uint32_t m_uiFlags = 0;
};

// Extensions are stored in lower case; one with a dot is refused.
bool RegisterProgramCreator(const char* pcExtension, NiD3DProgramCreator* pkCreator);
// Removes every extension that names the creator.
void UnregisterProgramCreator(NiD3DProgramCreator* pkCreator);
void CreateProgramCreatorMap();
void DestroyProgramCreatorMap();
bool HasProgramCreatorMap();
// The creator of an extension (any case), or null.
NiD3DProgramCreator* FindProgramCreator(const char* pcExtension);

// The renderer and device all creators make programs for; null releases.
void SetProgramCreatorRenderer(NiDX9Renderer* pkRenderer);
const NiD3DRendererBinding& GetProgramCreatorBinding();
// The process-wide compile flags, ORed with each creator's own (0).
uint32_t GetProgramCreatorFlags();

// Device shaders from code, on the creators' device; null and a report on failure.
GpuVertexShader* CreateD3DVertexShader(const void* pvCode, uint32_t uiSize);
GpuPixelShader* CreateD3DPixelShader(const void* pvCode, uint32_t uiSize);
