/*
 * Turns constant-map entries into shader constants and manages the texts, code, device shaders and
 * constant tables that programs hold. Assembled programs send values to the bound device state's
 * constant cache by register number, while compiled programs look the constant up by name in their
 * table and set it on the bound device. Either way a renderer must be bound first, or the setters
 * return false. Releasing device objects drops the shader, and a compiled program's table with it;
 * recreating them goes through a callback and the program's creator.
 */
#include "engine/renderer/NiD3DProgram.h"

#include <cstring>

#include "engine/renderer/NiD3DDeviceState.h"
#include "engine/renderer/NiD3DShaderConstantMap.h"
#include "engine/renderer/NiDX9DeviceState.h"
#include "engine/renderer/NiDX9ShaderConstantCache.h"
#include "engine/scene/NiContainers.h"
#include "platform/gpu/GpuConstantTable.h"
#include "platform/gpu/GpuDevice.h"

// Both callbacks start null and are tested before each call, so programs also work while no store
// has set them.
void (*NiD3DProgram::ms_pfnForgetProgram)(NiD3DProgram*, bool) = nullptr;
bool (*NiD3DProgram::ms_pfnRecreateProgram)(NiD3DProgramCreator*, NiD3DProgram*) = nullptr;

namespace
{
// One float register holds four 32-bit floats.
constexpr uint32_t REGISTER_BYTES = 16;

// Replaces a text; null or "" leaves none. With bKeepBuffer an old buffer
// that is long enough takes the new text.
void CopyText(char*& rpcText, const char* pcNew, bool bKeepBuffer)
{
    if (!pcNew || !pcNew[0])
    {
        NiContainerFree(rpcText);
        rpcText = nullptr;
        return;
    }
    // Setting a text to itself must stop here, since the path below frees the old buffer before
    // duplicating the new text.
    if (rpcText == pcNew)
        return;
    const size_t uLength = strlen(pcNew);
    // Room is judged by the current text's length, not by the size once allocated. After a
    // 10-character name is overwritten by one of 4, a name of 8 gets a new buffer although the old
    // one would hold it.
    if (bKeepBuffer && rpcText && strlen(rpcText) >= uLength)
    {
        memcpy(rpcText, pcNew, uLength + 1);
        return;
    }
    NiContainerFree(rpcText);
    rpcText = NiStrDup(pcNew);
}

void FreeText(char*& rpcText)
{
    NiContainerFree(rpcText);
    rpcText = nullptr;
}

// Kinds other than the two matrix kinds count as one register per element.
uint32_t RegistersPerElement(uint32_t uiKind)
{
    if (uiKind == NiD3DConstantKind::MATRIX3)
        return 3;
    return uiKind == NiD3DConstantKind::MATRIX4 ? 4 : 1;
}

// Both ends of the range 37 to 40 are included. SetTableConstantArray uses this to choose the
// transposing setters for vertex programs.
bool IsBoneMatrix(uint32_t uiPredefined) { return uiPredefined >= 37 && uiPredefined <= 40; }

// Negative results are failures; zero and positive ones count as success.
bool Succeeded(GpuResult hr) { return hr >= 0; }
}

NiD3DProgram::~NiD3DProgram()
{
    FreeText(m_pcName);
    FreeText(m_pcFileName);
    NiContainerFree(m_pvCode);
    m_pvCode = nullptr;
    // Unbinding comes last: derived destructors have already run by now, and they needed the bound
    // device state to clear their shaders.
    SetRenderer(nullptr);
}

void NiD3DProgram::SetName(const char* pcName) { CopyText(m_pcName, pcName, true); }

void NiD3DProgram::SetFileName(const char* pcFileName) { CopyText(m_pcFileName, pcFileName, true); }

// Size and pointer are reset together before the early return, so a program without code reports
// size 0 and null.
void NiD3DProgram::SetCode(uint32_t uiSize, const void* pvCode)
{
    NiContainerFree(m_pvCode);
    m_pvCode = nullptr;
    m_uiCodeSize = 0;
    if (uiSize == 0 || !pvCode)
        return;
    m_pvCode = NiContainerAlloc(uiSize);
    memcpy(m_pvCode, pvCode, uiSize);
    m_uiCodeSize = uiSize;
}

// Writes one entry into the cache registers of the given stage. The entry's kind selects the bool,
// integer or float registers, with every kind other than BOOL and UINT going to the float ones.
bool NiD3DProgram::SetCachedConstant(bool bPixel, NiD3DShaderConstantMapEntry* pkEntry, const void* pvData,
                                     uint32_t uiCount)
{
    NiDX9ShaderConstantCache* pkCache = m_kBinding.m_pkDeviceState ? m_kBinding.m_pkDeviceState->GetShaderConstantCache() : nullptr;
    if (!pkEntry || !pkCache)
        return false;
    if (!pvData)
        pvData = pkEntry->m_pvDataSource;
    // A count of 0 falls back to the entry's register count, and to 1 if that is 0 as well, so at
    // least one register is written.
    if (uiCount == 0)
        uiCount = pkEntry->m_uiRegisterCount ? pkEntry->m_uiRegisterCount : 1;
    const uint32_t uiKind = pkEntry->GetAttributeType();
    NiDX9ShaderConstantCache::Kind eKind;
    if (uiKind == NiD3DConstantKind::BOOL)
        eKind = bPixel ? NiDX9ShaderConstantCache::PIXEL_BOOL : NiDX9ShaderConstantCache::VERTEX_BOOL;
    else if (uiKind == NiD3DConstantKind::UINT)
        eKind = bPixel ? NiDX9ShaderConstantCache::PIXEL_INT : NiDX9ShaderConstantCache::VERTEX_INT;
    else
        eKind = bPixel ? NiDX9ShaderConstantCache::PIXEL_FLOAT : NiDX9ShaderConstantCache::VERTEX_FLOAT;

    const uint32_t uiPerElement = RegistersPerElement(uiKind);
    const uint32_t uiRegister = pkEntry->m_uiShaderRegister;
    // Exactly one element, such as a MATRIX4 with a count of 4, goes through in a single call.
    if (uiCount == uiPerElement)
        return pkCache->SetValues(eKind, uiRegister, pvData, uiCount);

    // Element by element, each taking the next part of the data.
    const uint32_t uiBytes = NiDX9ShaderConstantCache::RegisterSize(eKind);
    const uint8_t* pucData = static_cast<const uint8_t*>(pvData);
    for (uint32_t i = 0; i < uiCount; i += uiPerElement)
    {
        // The last element may be partial: a MATRIX3 with a count of 7 is written as 3, 3 and 1
        // registers, at offsets 0, 3 and 6.
        const uint32_t uiRegisters = uiCount - i < uiPerElement ? uiCount - i : uiPerElement;
        // Elements written before a failure stay in the cache.
        if (!pkCache->SetValues(eKind, uiRegister + i, pucData + size_t(i) * uiBytes, uiRegisters))
            return false;
    }
    return true;
}

// Writes an array of matrices to consecutive float registers, optionally picking the source
// elements through an index list. Kinds other than the matrix kinds are refused.
bool NiD3DProgram::SetCachedConstantArray(bool bPixel, NiD3DShaderConstantMapEntry* pkEntry, const void* pvData,
                                          uint32_t uiCount, uint32_t uiStride, const uint16_t* pusIndices)
{
    NiDX9ShaderConstantCache* pkCache = m_kBinding.m_pkDeviceState ? m_kBinding.m_pkDeviceState->GetShaderConstantCache() : nullptr;
    if (!pkEntry || !pkCache)
        return false;
    const uint32_t uiKind = pkEntry->GetAttributeType();
    if (uiKind != NiD3DConstantKind::MATRIX3 && uiKind != NiD3DConstantKind::MATRIX4)
        return false;
    if (!pvData)
        pvData = pkEntry->m_pvDataSource;
    if (!pvData)
        return false;
    const NiDX9ShaderConstantCache::Kind eKind =
        bPixel ? NiDX9ShaderConstantCache::PIXEL_FLOAT : NiDX9ShaderConstantCache::VERTEX_FLOAT;
    const uint8_t* pucData = static_cast<const uint8_t*>(pvData);
    for (uint32_t i = 0; i < uiCount; i++)
    {
        // Indices reorder only the source; the target registers stay consecutive. With a stride of
        // 3 and indices {4, 0}, element 0 reads from byte 4 * 3 * 16 = 192 into the entry's first
        // register, and element 1 reads from byte 0 into the register 3 further on.
        const uint32_t uiSource = pusIndices ? pusIndices[i] : i;
        // An element past the registers is left out; the rest still go.
        pkCache->SetValues(eKind, pkEntry->m_uiShaderRegister + i * uiStride,
                           pucData + size_t(uiSource) * uiStride * REGISTER_BYTES, uiStride);
    }
    return true;
}

// Sets a single constant by name. The entry's register plays no part here, and a name the table
// does not know gives false.
bool NiD3DProgram::SetTableConstant(GpuConstantTable* pkTable, NiD3DShaderConstantMapEntry* pkEntry,
                                    const void* pvData)
{
    if (!pkTable || !m_kBinding.m_pkD3DDevice || !pkEntry)
        return false;
    const GpuConstantHandle h = pkTable->GetConstantByName(0, pkEntry->GetConstantName());
    if (!h)
        return false;
    // The caller's data win; the entry's own source is used only when none are passed.
    if (!pvData)
        pvData = pkEntry->m_pvDataSource;
    if (!pvData)
        return false;
    const float* pfData = static_cast<const float*>(pvData);
    const int32_t* piData = static_cast<const int32_t*>(pvData);
    GpuResult hr;
    switch (pkEntry->GetAttributeType())
    {
    case NiD3DConstantKind::MATRIX3:
    case NiD3DConstantKind::MATRIX4:
        hr = pkTable->SetMatrix(m_kBinding.m_pkD3DDevice, h, static_cast<const GpuMatrix*>(pvData));
        break;
    case NiD3DConstantKind::POINT2:
    case NiD3DConstantKind::POINT3:
    case NiD3DConstantKind::POINT4:
    case NiD3DConstantKind::COLOR: hr = pkTable->SetVector(m_kBinding.m_pkD3DDevice, h, pfData); break;
    case NiD3DConstantKind::FLOAT: hr = pkTable->SetFloat(m_kBinding.m_pkD3DDevice, h, pfData[0]); break;
    case NiD3DConstantKind::UINT: hr = pkTable->SetInt(m_kBinding.m_pkD3DDevice, h, piData[0]); break;
    case NiD3DConstantKind::BOOL: hr = pkTable->SetBool(m_kBinding.m_pkD3DDevice, h, piData[0]); break;
    default: return false;
    }
    return Succeeded(hr);
}

// Sets an array constant by name, element by element when indices are given and in one call
// otherwise. ARRAY entries are accepted for vertex programs only.
bool NiD3DProgram::SetTableConstantArray(GpuConstantTable* pkTable, bool bVertex, NiD3DShaderConstantMapEntry* pkEntry,
                                         const void* pvData, uint32_t uiCount, uint32_t uiStride,
                                         const uint16_t* pusIndices)
{
    if (!pkTable || !m_kBinding.m_pkD3DDevice || !pkEntry)
        return false;
    const uint32_t uiKind = pkEntry->GetAttributeType();
    const bool bMatrix = uiKind == NiD3DConstantKind::MATRIX3 || uiKind == NiD3DConstantKind::MATRIX4;
    const bool bAccepted = bMatrix || uiKind == NiD3DConstantKind::FLOAT_ARRAY ||
                           (bVertex && uiKind == NiD3DConstantKind::ARRAY);
    if (!bAccepted)
        return false;
    const GpuConstantHandle h = pkTable->GetConstantByName(0, pkEntry->GetConstantName());
    if (!h)
        return false;
    if (!pvData)
        pvData = pkEntry->m_pvDataSource;
    if (!pvData)
        return false;
    // Pixel programs never transpose, whatever the entry's m_uiInternal holds.
    const bool bTranspose = bVertex && IsBoneMatrix(pkEntry->m_uiInternal);
    const uint8_t* pucData = static_cast<const uint8_t*>(pvData);
    if (pusIndices)
    {
        for (uint32_t i = 0; i < uiCount; i++)
        {
            // The index picks the source matrix while the target element stays i. With a stride of
            // 4, index 2 reads from byte 2 * 4 * 16 = 128.
            const GpuMatrix* pkMatrix =
                reinterpret_cast<const GpuMatrix*>(pucData + size_t(pusIndices[i]) * uiStride * REGISTER_BYTES);
            const GpuConstantHandle hElement = pkTable->GetConstantElement(h, i);
            const GpuResult hr = bTranspose ? pkTable->SetMatrixTranspose(m_kBinding.m_pkD3DDevice, hElement, pkMatrix)
                                            : pkTable->SetMatrix(m_kBinding.m_pkD3DDevice, hElement, pkMatrix);
            // The first failing element ends the loop, leaving the earlier ones set.
            if (!Succeeded(hr))
                return false;
        }
        return true;
    }
    const float* pfData = static_cast<const float*>(pvData);
    const GpuMatrix* pkMatrices = static_cast<const GpuMatrix*>(pvData);
    GpuResult hr;
    // The setter counts four-float vectors. A vertex program passes elements times stride, so 10
    // elements of 3 registers make 30 vectors, whereas a pixel program's count is already in
    // vectors.
    if (uiKind == NiD3DConstantKind::FLOAT_ARRAY)
        hr = pkTable->SetVectorArray(m_kBinding.m_pkD3DDevice, h, pfData, bVertex ? uiCount * uiStride : uiCount);
    else if (uiKind == NiD3DConstantKind::ARRAY)
        hr = pkTable->SetVectorArray(m_kBinding.m_pkD3DDevice, h, pfData, uiCount / 4);
    else if (bTranspose)
        hr = pkTable->SetMatrixTransposeArray(m_kBinding.m_pkD3DDevice, h, pkMatrices, uiCount);
    else
        hr = pkTable->SetMatrixArray(m_kBinding.m_pkD3DDevice, h, pkMatrices, uiCount);
    return Succeeded(hr);
}

// Takes a reference on the new table and gives up the one on the old. Passing the table already
// held changes nothing, and null just lets go of the old one.
void NiD3DProgram::ReplaceTable(GpuConstantTable*& rpkTable, GpuConstantTable* pkTable)
{
    if (pkTable == rpkTable)
        return;
    if (pkTable)
        pkTable->AddRef();
    if (rpkTable)
        rpkTable->Release();
    rpkTable = pkTable;
}

void NiD3DProgram::ReleaseTable(GpuConstantTable*& rpkTable)
{
    // Only the program's own reference: a table shared with other programs
    // or with the creator's store stays alive for them.
    if (rpkTable)
        rpkTable->Release();
    rpkTable = nullptr;
}

// Pixel programs.

NiD3DPixelProgram::~NiD3DPixelProgram()
{
    // Runs while the name still exists, because the base destructor frees it later. Unnamed
    // programs are not reported. The flag is true for pixel programs, and virtual calls made by
    // the callback no longer reach a compiled subclass, whose part is already destroyed.
    if (ms_pfnForgetProgram && m_pcName)
        ms_pfnForgetProgram(this, true);
    ReleaseShader();
}

void NiD3DPixelProgram::SetPixelShader(GpuPixelShader* pkShader)
{
    if (pkShader == m_pkPixelShader)
        return;
    if (pkShader)
        pkShader->AddRef();
    // ReleaseShader nulls the member, so the new pointer can only be stored after it.
    ReleaseShader();
    m_pkPixelShader = pkShader;
}

void NiD3DPixelProgram::ReleaseShader()
{
    if (!m_pkPixelShader)
        return;
    // The device state is told while the shader is still referenced, so it never gets a pointer to
    // a shader this program has already released.
    if (m_kBinding.m_pkDeviceState)
        m_kBinding.m_pkDeviceState->ClearPixelShader(m_pkPixelShader);
    m_pkPixelShader->Release();
    m_pkPixelShader = nullptr;
}

void NiD3DPixelProgram::ReleaseDeviceObjects() { ReleaseShader(); }

void NiD3DPixelProgram::RecreateDeviceObjects()
{
    // A program that still has its shader is left alone, as is one without a creator or callback.
    // The callback's result is not passed on, so callers have to look at GetPixelShader to learn
    // whether it worked.
    if (!m_pkPixelShader && CanRecreate())
        ms_pfnRecreateProgram(m_pkCreator, this);
}

bool NiD3DPixelProgram::SetPixelConstant(NiD3DShaderConstantMapEntry* pkEntry, const void* pvData, uint32_t uiCount)
{
    return SetCachedConstant(true, pkEntry, pvData, uiCount);
}

bool NiD3DPixelProgram::SetPixelConstantArray(NiD3DShaderConstantMapEntry* pkEntry, const void* pvData,
                                              uint32_t uiCount, uint32_t uiStride, const uint16_t* pusIndices)
{
    return SetCachedConstantArray(true, pkEntry, pvData, uiCount, uiStride, pusIndices);
}

NiD3DCompiledPixelProgram::~NiD3DCompiledPixelProgram()
{
    FreeText(m_pcEntryPoint);
    FreeText(m_pcTarget);
    ReleaseTable(m_pkConstantTable);
}

// Unlike the names, entry point and target get a fresh buffer whenever the text changes.
void NiD3DCompiledPixelProgram::SetEntryPoint(const char* pcEntryPoint) { CopyText(m_pcEntryPoint, pcEntryPoint, false); }

void NiD3DCompiledPixelProgram::SetTarget(const char* pcTarget) { CopyText(m_pcTarget, pcTarget, false); }

void NiD3DCompiledPixelProgram::SetConstantTable(GpuConstantTable* pkTable) { ReplaceTable(m_pkConstantTable, pkTable); }

// The count is ignored, since the table setters work out the size from the entry's kind.
bool NiD3DCompiledPixelProgram::SetPixelConstant(NiD3DShaderConstantMapEntry* pkEntry, const void* pvData, uint32_t)
{
    return SetTableConstant(m_pkConstantTable, pkEntry, pvData);
}

bool NiD3DCompiledPixelProgram::SetPixelConstantArray(NiD3DShaderConstantMapEntry* pkEntry, const void* pvData,
                                                      uint32_t uiCount, uint32_t uiStride, const uint16_t* pusIndices)
{
    return SetTableConstantArray(m_pkConstantTable, false, pkEntry, pvData, uiCount, uiStride, pusIndices);
}

// The table goes along with the shader, so constants cannot be set until SetConstantTable supplies
// one again. RecreateDeviceObjects is inherited and tests only the shader.
void NiD3DCompiledPixelProgram::ReleaseDeviceObjects()
{
    ReleaseTable(m_pkConstantTable);
    NiD3DPixelProgram::ReleaseDeviceObjects();
}

// Vertex programs.

NiD3DVertexProgram::~NiD3DVertexProgram()
{
    // Passes false to mark a vertex program; otherwise the same order applies as for pixel
    // programs.
    if (ms_pfnForgetProgram && m_pcName)
        ms_pfnForgetProgram(this, false);
    ReleaseShader();
}

void NiD3DVertexProgram::SetVertexShader(GpuVertexShader* pkShader)
{
    if (pkShader == m_pkVertexShader)
        return;
    // The new shader is referenced before the old one is let go, and a null argument simply leaves
    // the program without a shader.
    if (pkShader)
        pkShader->AddRef();
    ReleaseShader();
    m_pkVertexShader = pkShader;
}

void NiD3DVertexProgram::ReleaseShader()
{
    if (!m_pkVertexShader)
        return;
    // Without a bound renderer there is no device state to clear, and only the reference is
    // dropped.
    if (m_kBinding.m_pkDeviceState)
        m_kBinding.m_pkDeviceState->ClearVertexShader(m_pkVertexShader);
    m_pkVertexShader->Release();
    m_pkVertexShader = nullptr;
}

void NiD3DVertexProgram::ReleaseDeviceObjects() { ReleaseShader(); }

void NiD3DVertexProgram::RecreateDeviceObjects()
{
    if (!m_pkVertexShader && CanRecreate())
        ms_pfnRecreateProgram(m_pkCreator, this);
}

bool NiD3DVertexProgram::SetVertexConstant(NiD3DShaderConstantMapEntry* pkEntry, const void* pvData, uint32_t uiCount)
{
    // The false selects the vertex registers of the cache.
    return SetCachedConstant(false, pkEntry, pvData, uiCount);
}

bool NiD3DVertexProgram::SetVertexConstantArray(NiD3DShaderConstantMapEntry* pkEntry, const void* pvData,
                                                uint32_t uiCount, uint32_t uiStride, const uint16_t* pusIndices)
{
    return SetCachedConstantArray(false, pkEntry, pvData, uiCount, uiStride, pusIndices);
}

NiD3DCompiledVertexProgram::~NiD3DCompiledVertexProgram()
{
    FreeText(m_pcEntryPoint);
    FreeText(m_pcTarget);
    // The base destructor, which releases the shader and reports the program as gone, runs after
    // this, when the table is no longer held.
    ReleaseTable(m_pkConstantTable);
}

void NiD3DCompiledVertexProgram::SetEntryPoint(const char* pcEntryPoint)
{
    CopyText(m_pcEntryPoint, pcEntryPoint, false);
}

void NiD3DCompiledVertexProgram::SetTarget(const char* pcTarget) { CopyText(m_pcTarget, pcTarget, false); }

void NiD3DCompiledVertexProgram::SetConstantTable(GpuConstantTable* pkTable)
{
    ReplaceTable(m_pkConstantTable, pkTable);
}

bool NiD3DCompiledVertexProgram::SetVertexConstant(NiD3DShaderConstantMapEntry* pkEntry, const void* pvData, uint32_t)
{
    return SetTableConstant(m_pkConstantTable, pkEntry, pvData);
}

bool NiD3DCompiledVertexProgram::SetVertexConstantArray(NiD3DShaderConstantMapEntry* pkEntry, const void* pvData,
                                                        uint32_t uiCount, uint32_t uiStride,
                                                        const uint16_t* pusIndices)
{
    // The true admits ARRAY entries and lets bone matrices be transposed, neither of which the
    // pixel version allows.
    return SetTableConstantArray(m_pkConstantTable, true, pkEntry, pvData, uiCount, uiStride, pusIndices);
}

void NiD3DCompiledVertexProgram::ReleaseDeviceObjects()
{
    ReleaseTable(m_pkConstantTable);
    NiD3DVertexProgram::ReleaseDeviceObjects();
}
