#pragma once
// Vertex and pixel programs: a device shader with what is needed to make it
// again after a reset, and the place where constant-map entries become
// shader constants. Assembled programs write into the renderer's constant
// cache by register; compiled programs set constants by name through their
// constant table.
#include <cstdint>

#include "engine/renderer/NiD3DRendererBinding.h"
#include "engine/scene/NiObject.h"

class GpuConstantTable;
class GpuDevice;
class GpuPixelShader;
class GpuVertexShader;
class NiD3DDeviceState;
class NiD3DShaderConstantMapEntry;
class NiD3DProgramCreator;
class NiDX9Renderer;

class NiD3DProgram : public NiRefObject
{
public:
    ~NiD3DProgram() override;

    virtual const char* GetName() const { return m_pcName; }
    virtual void SetName(const char* pcName);
    virtual const char* GetFileName() const { return m_pcFileName; }
    virtual void SetFileName(const char* pcFileName);
    virtual uint32_t GetCodeSize() const { return m_uiCodeSize; }
    virtual const void* GetCode() const { return m_pvCode; }
    // Copies the buffer; size 0 or null drops the code.
    virtual void SetCode(uint32_t uiSize, const void* pvCode);
    virtual NiD3DProgramCreator* GetCreator() const { return m_pkCreator; }
    virtual void SetCreator(NiD3DProgramCreator* pkCreator) { m_pkCreator = pkCreator; }
    // Null data: the entry's own; count 0: the entry's register count (1 when 0).
    virtual bool SetVertexConstant(NiD3DShaderConstantMapEntry*, const void*, uint32_t) { return false; }
    // uiCount elements of uiStride registers; element i reads the data at
    // pusIndices[i] x uiStride registers when indices are given.
    virtual bool SetVertexConstantArray(NiD3DShaderConstantMapEntry*, const void*, uint32_t, uint32_t, const uint16_t*)
    {
        return false;
    }
    virtual bool SetPixelConstant(NiD3DShaderConstantMapEntry*, const void*, uint32_t) { return false; }
    virtual bool SetPixelConstantArray(NiD3DShaderConstantMapEntry*, const void*, uint32_t, uint32_t, const uint16_t*)
    {
        return false;
    }

    // Takes the renderer's device (with a reference) and device state; null unbinds.
    void SetRenderer(NiDX9Renderer* pkRenderer) { m_kBinding.Bind(pkRenderer); }
    NiDX9Renderer* GetRenderer() const { return m_kBinding.m_pkRenderer; }
    GpuDevice* GetD3DDevice() const { return m_kBinding.m_pkD3DDevice; }

    // Set by the program store while it exists: the store forgets a program
    // that goes, and remakes a program's device shader through its creator.
    static void (*ms_pfnForgetProgram)(NiD3DProgram* pkProgram, bool bPixel);
    static bool (*ms_pfnRecreateProgram)(NiD3DProgramCreator* pkCreator, NiD3DProgram* pkProgram);

protected:
    NiD3DProgram() = default;
    // Shared by both stages: the cache path writes into the given register
    // kinds, the table path by the constant's name.
    bool SetCachedConstant(bool bPixel, NiD3DShaderConstantMapEntry* pkEntry, const void* pvData, uint32_t uiCount);
    bool SetCachedConstantArray(bool bPixel, NiD3DShaderConstantMapEntry* pkEntry, const void* pvData,
                                uint32_t uiCount, uint32_t uiStride, const uint16_t* pusIndices);
    bool SetTableConstant(GpuConstantTable* pkTable, NiD3DShaderConstantMapEntry* pkEntry, const void* pvData);
    bool SetTableConstantArray(GpuConstantTable* pkTable, bool bVertex, NiD3DShaderConstantMapEntry* pkEntry,
                               const void* pvData, uint32_t uiCount, uint32_t uiStride, const uint16_t* pusIndices);
    static void ReplaceTable(GpuConstantTable*& rpkTable, GpuConstantTable* pkTable);
    // Drops the program's reference and forgets the table.
    static void ReleaseTable(GpuConstantTable*& rpkTable);
    bool CanRecreate() const { return ms_pfnRecreateProgram && m_pkCreator; }

    char* m_pcName = nullptr;
    char* m_pcFileName = nullptr;
    uint32_t m_uiCodeSize = 0;
    void* m_pvCode = nullptr;
    NiD3DProgramCreator* m_pkCreator = nullptr;   // not owned
    NiD3DRendererBinding m_kBinding;
};

class NiD3DPixelProgram : public NiD3DProgram
{
public:
    NiD3DPixelProgram() = default;
    ~NiD3DPixelProgram() override;

    virtual GpuPixelShader* GetPixelShader() const { return m_pkPixelShader; }
    // Takes a reference on the shader.
    virtual void SetPixelShader(GpuPixelShader* pkShader);
    virtual void ReleaseDeviceObjects();
    virtual void RecreateDeviceObjects();
    bool SetPixelConstant(NiD3DShaderConstantMapEntry* pkEntry, const void* pvData, uint32_t uiCount) override;
    bool SetPixelConstantArray(NiD3DShaderConstantMapEntry* pkEntry, const void* pvData, uint32_t uiCount,
                               uint32_t uiStride, const uint16_t* pusIndices) override;

protected:
    void ReleaseShader();

    GpuPixelShader* m_pkPixelShader = nullptr;   // held
};

class NiD3DCompiledPixelProgram : public NiD3DPixelProgram
{
public:
    NiD3DCompiledPixelProgram() = default;
    ~NiD3DCompiledPixelProgram() override;

    virtual const char* GetEntryPoint() const { return m_pcEntryPoint; }
    virtual void SetEntryPoint(const char* pcEntryPoint);
    virtual const char* GetTarget() const { return m_pcTarget; }
    virtual void SetTarget(const char* pcTarget);
    virtual GpuConstantTable* GetConstantTable() const { return m_pkConstantTable; }
    // Takes a reference on the table.
    virtual void SetConstantTable(GpuConstantTable* pkTable);
    bool SetPixelConstant(NiD3DShaderConstantMapEntry* pkEntry, const void* pvData, uint32_t uiCount) override;
    bool SetPixelConstantArray(NiD3DShaderConstantMapEntry* pkEntry, const void* pvData, uint32_t uiCount,
                               uint32_t uiStride, const uint16_t* pusIndices) override;
    void ReleaseDeviceObjects() override;

private:
    char* m_pcEntryPoint = nullptr;
    char* m_pcTarget = nullptr;
    GpuConstantTable* m_pkConstantTable = nullptr;   // held
};

class NiD3DVertexProgram : public NiD3DProgram
{
public:
    NiD3DVertexProgram() = default;
    ~NiD3DVertexProgram() override;

    bool SetVertexConstant(NiD3DShaderConstantMapEntry* pkEntry, const void* pvData, uint32_t uiCount) override;
    bool SetVertexConstantArray(NiD3DShaderConstantMapEntry* pkEntry, const void* pvData, uint32_t uiCount,
                                uint32_t uiStride, const uint16_t* pusIndices) override;
    // Kept for whoever creates the program.
    virtual uint32_t GetCreationValue() const { return m_uiCreationValue; }
    virtual void SetCreationValue(uint32_t uiValue) { m_uiCreationValue = uiValue; }
    virtual GpuVertexShader* GetVertexShader() const { return m_pkVertexShader; }
    // Takes a reference on the shader.
    virtual void SetVertexShader(GpuVertexShader* pkShader);
    virtual uint32_t GetCreationData() const { return m_uiCreationData; }
    virtual void SetCreationData(uint32_t uiData) { m_uiCreationData = uiData; }
    virtual bool GetSoftwareVertexProcessing() const { return m_bSoftwareVP; }
    virtual void SetSoftwareVertexProcessing(bool bSoftware) { m_bSoftwareVP = bSoftware; }
    virtual void ReleaseDeviceObjects();
    virtual void RecreateDeviceObjects();

protected:
    void ReleaseShader();

    bool m_bSoftwareVP = false;
    uint32_t m_uiCreationValue = 0;
    GpuVertexShader* m_pkVertexShader = nullptr;   // held
    uint32_t m_uiCreationData = 0;
};

class NiD3DCompiledVertexProgram : public NiD3DVertexProgram
{
public:
    NiD3DCompiledVertexProgram() = default;
    ~NiD3DCompiledVertexProgram() override;

    bool SetVertexConstant(NiD3DShaderConstantMapEntry* pkEntry, const void* pvData, uint32_t uiCount) override;
    // Bone-matrix constants go through the transposing setters.
    bool SetVertexConstantArray(NiD3DShaderConstantMapEntry* pkEntry, const void* pvData, uint32_t uiCount,
                                uint32_t uiStride, const uint16_t* pusIndices) override;
    void ReleaseDeviceObjects() override;
    virtual const char* GetEntryPoint() const { return m_pcEntryPoint; }
    virtual void SetEntryPoint(const char* pcEntryPoint);
    virtual const char* GetTarget() const { return m_pcTarget; }
    virtual void SetTarget(const char* pcTarget);
    virtual GpuConstantTable* GetConstantTable() const { return m_pkConstantTable; }
    virtual void SetConstantTable(GpuConstantTable* pkTable);

private:
    char* m_pcEntryPoint = nullptr;
    char* m_pcTarget = nullptr;
    GpuConstantTable* m_pkConstantTable = nullptr;   // held
};

using NiD3DProgramPtr = RefPtr<NiD3DProgram>;
using NiD3DPixelProgramPtr = RefPtr<NiD3DPixelProgram>;
using NiD3DVertexProgramPtr = RefPtr<NiD3DVertexProgram>;
