#pragma once
// Effect files on the GL backend: our own preprocessor and parser of the
// effect framework (parameters with semantics, annotations and initial
// values, sampler_state blocks, techniques, passes and their state
// assignments), reflection shaped like the DX9 effect interfaces, and a
// compiled form of our own. The HLSL bodies of the pass shaders go through
// platform/hlsl; a compiled effect carries their GpuShaderBlob bytes.
//
// Handles are opaque pointers into the effect; null means "none" (or, as a
// parent, "the top level"). Every text a handle's description points at
// lives as long as the effect.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gpu/GpuTypes.h"

class GpuDevice;
class GpuBaseTexture;
struct GpuMatrix;
struct GpuMaterial;
struct GpuLight;
class GpuVertexShader;
class GpuPixelShader;

using GpuEffectHandle = const void*;

struct GpuEffectMacro
{
    const char* Name;
    const char* Definition;
};

// Resolves #include inside effect sources. Open returns OK with the whole
// content of the named file, which stays valid until Close.
class GpuEffectInclude
{
public:
    enum : uint32_t
    {
        INCLUDE_LOCAL = 0,
        INCLUDE_SYSTEM = 1
    };
    virtual GpuResult Open(uint32_t uiType, const char* pcName, const void* pvParentData, const void** ppvData,
                           uint32_t* puiBytes) = 0;
    virtual GpuResult Close(const void* pvData) = 0;

protected:
    ~GpuEffectInclude() = default;
};

namespace GpuEffectClass
{
enum : uint32_t
{
    SCALAR = 0,
    VECTOR = 1,
    MATRIX_ROWS = 2,
    MATRIX_COLUMNS = 3,
    OBJECT = 4,
    STRUCT = 5
};
}

namespace GpuEffectType
{
enum : uint32_t
{
    VOID = 0,
    BOOL = 1,
    INT = 2,
    FLOAT = 3,
    STRING = 4,
    TEXTURE = 5,
    TEXTURE1D = 6,
    TEXTURE2D = 7,
    TEXTURE3D = 8,
    TEXTURECUBE = 9,
    SAMPLER = 10,
    SAMPLER1D = 11,
    SAMPLER2D = 12,
    SAMPLER3D = 13,
    SAMPLERCUBE = 14,
    PIXELSHADER = 15,
    VERTEXSHADER = 16
};
}

// Effect flags that Begin takes.
namespace GpuEffectBegin
{
enum : uint32_t
{
    DONOTSAVESTATE = 0x1,
    DONOTSAVESHADERSTATE = 0x2,
    DONOTSAVESAMPLERSTATE = 0x4
};
}

struct GpuEffectDesc
{
    const char* Creator = nullptr;
    uint32_t Parameters = 0;
    uint32_t Techniques = 0;
    uint32_t Functions = 0;
};

struct GpuEffectParameterDesc
{
    const char* Name = nullptr;
    const char* Semantic = nullptr;   // null without one
    uint32_t Class = GpuEffectClass::SCALAR;
    uint32_t Type = GpuEffectType::VOID;
    uint32_t Rows = 0;
    uint32_t Columns = 0;
    uint32_t Elements = 0;            // 0 for a parameter that is not an array
    uint32_t Annotations = 0;
    uint32_t StructMembers = 0;
    uint32_t Flags = 0;
    uint32_t Bytes = 0;
};

struct GpuEffectTechniqueDesc
{
    const char* Name = nullptr;
    uint32_t Passes = 0;
    uint32_t Annotations = 0;
};

struct GpuEffectPassDesc
{
    const char* Name = nullptr;
    uint32_t Annotations = 0;
    // The stored GpuShaderBlob of the pass's shaders, null without one.
    const void* pVertexShaderFunction = nullptr;
    const void* pPixelShaderFunction = nullptr;
};

// Usage values of the vertex declaration (POSITION 0 ... SAMPLE 13).
struct GpuEffectSemantic
{
    uint32_t Usage = 0;
    uint32_t UsageIndex = 0;
};

// Receives every state, texture, shader and constant a pass sets.
class GpuEffectStateManager
{
public:
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;
    virtual GpuResult SetTransform(uint32_t uiState, const GpuMatrix* pMatrix) = 0;
    virtual GpuResult SetMaterial(const GpuMaterial* pMaterial) = 0;
    virtual GpuResult SetLight(uint32_t uiIndex, const GpuLight* pLight) = 0;
    virtual GpuResult LightEnable(uint32_t uiIndex, bool bEnable) = 0;
    virtual GpuResult SetRenderState(uint32_t uiState, uint32_t uiValue) = 0;
    virtual GpuResult SetTexture(uint32_t uiStage, GpuBaseTexture* pTexture) = 0;
    virtual GpuResult SetTextureStageState(uint32_t uiStage, uint32_t uiType, uint32_t uiValue) = 0;
    virtual GpuResult SetSamplerState(uint32_t uiSampler, uint32_t uiType, uint32_t uiValue) = 0;
    virtual GpuResult SetNPatchMode(float fSegments) = 0;
    virtual GpuResult SetFVF(uint32_t uiFVF) = 0;
    virtual GpuResult SetVertexShader(GpuVertexShader* pShader) = 0;
    virtual GpuResult SetVertexShaderConstantF(uint32_t uiStart, const float* pData, uint32_t uiCount) = 0;
    virtual GpuResult SetVertexShaderConstantI(uint32_t uiStart, const int32_t* pData, uint32_t uiCount) = 0;
    virtual GpuResult SetVertexShaderConstantB(uint32_t uiStart, const int32_t* pData, uint32_t uiCount) = 0;
    virtual GpuResult SetPixelShader(GpuPixelShader* pShader) = 0;
    virtual GpuResult SetPixelShaderConstantF(uint32_t uiStart, const float* pData, uint32_t uiCount) = 0;
    virtual GpuResult SetPixelShaderConstantI(uint32_t uiStart, const int32_t* pData, uint32_t uiCount) = 0;
    virtual GpuResult SetPixelShaderConstantB(uint32_t uiStart, const int32_t* pData, uint32_t uiCount) = 0;

protected:
    ~GpuEffectStateManager() = default;
};

class GpuEffect;

// Reflection and values, shared by the compiler and the device effect.
class GpuEffectBase
{
public:
    GpuEffectBase(const GpuEffectBase&) = delete;
    GpuEffectBase& operator=(const GpuEffectBase&) = delete;

    uint32_t AddRef() { return ++m_uiRefCount; }
    uint32_t Release()
    {
        uint32_t uiCount = --m_uiRefCount;
        if (uiCount == 0)
            delete this;
        return uiCount;
    }

    // The device effect behind this object with a reference added, or null
    // for a compiler.
    virtual GpuEffect* QueryEffect() = 0;

    virtual GpuResult GetDesc(GpuEffectDesc* pDesc) = 0;
    virtual GpuResult GetParameterDesc(GpuEffectHandle hParameter, GpuEffectParameterDesc* pDesc) = 0;
    virtual GpuResult GetTechniqueDesc(GpuEffectHandle hTechnique, GpuEffectTechniqueDesc* pDesc) = 0;
    virtual GpuResult GetPassDesc(GpuEffectHandle hPass, GpuEffectPassDesc* pDesc) = 0;

    // hParent null: the top-level parameters; otherwise the members or
    // elements of a structure or array parameter.
    virtual GpuEffectHandle GetParameter(GpuEffectHandle hParent, uint32_t uiIndex) = 0;
    virtual GpuEffectHandle GetParameterByName(GpuEffectHandle hParent, const char* pcName) = 0;
    virtual GpuEffectHandle GetParameterBySemantic(GpuEffectHandle hParent, const char* pcSemantic) = 0;
    virtual GpuEffectHandle GetParameterElement(GpuEffectHandle hParameter, uint32_t uiIndex) = 0;
    virtual GpuEffectHandle GetTechnique(uint32_t uiIndex) = 0;
    virtual GpuEffectHandle GetTechniqueByName(const char* pcName) = 0;
    virtual GpuEffectHandle GetPass(GpuEffectHandle hTechnique, uint32_t uiIndex) = 0;
    virtual GpuEffectHandle GetPassByName(GpuEffectHandle hTechnique, const char* pcName) = 0;
    // Annotations of a parameter, technique or pass; they are parameters
    // themselves (GetParameterDesc and the getters work on them).
    virtual GpuEffectHandle GetAnnotation(GpuEffectHandle hObject, uint32_t uiIndex) = 0;
    virtual GpuEffectHandle GetAnnotationByName(GpuEffectHandle hObject, const char* pcName) = 0;

    // Values. A getter that cannot convert the value answers INVALIDCALL and
    // leaves the output as it was.
    virtual GpuResult GetValue(GpuEffectHandle hParameter, void* pData, uint32_t uiBytes) = 0;
    virtual GpuResult GetBool(GpuEffectHandle hParameter, bool* pbValue) = 0;
    virtual GpuResult GetInt(GpuEffectHandle hParameter, int32_t* piValue) = 0;
    virtual GpuResult GetFloat(GpuEffectHandle hParameter, float* pfValue) = 0;
    virtual GpuResult GetVector(GpuEffectHandle hParameter, float* pafVector4) = 0;
    // Row-major 4 x 4, as a row-vector matrix; the Transpose form transposes.
    virtual GpuResult GetMatrix(GpuEffectHandle hParameter, float* pafMatrix16) = 0;
    virtual GpuResult GetMatrixTranspose(GpuEffectHandle hParameter, float* pafMatrix16) = 0;
    virtual GpuResult GetString(GpuEffectHandle hParameter, const char** ppcString) = 0;
    // The texture set on the parameter (no reference added), null when none.
    virtual GpuResult GetTexture(GpuEffectHandle hParameter, GpuBaseTexture** ppTexture) = 0;

    virtual GpuResult SetValue(GpuEffectHandle hParameter, const void* pData, uint32_t uiBytes) = 0;
    virtual GpuResult SetBool(GpuEffectHandle hParameter, bool bValue) = 0;
    virtual GpuResult SetInt(GpuEffectHandle hParameter, int32_t iValue) = 0;
    virtual GpuResult SetFloat(GpuEffectHandle hParameter, float fValue) = 0;
    virtual GpuResult SetVector(GpuEffectHandle hParameter, const float* pafVector4) = 0;
    virtual GpuResult SetVectorArray(GpuEffectHandle hParameter, const float* pafVectors4, uint32_t uiCount) = 0;
    virtual GpuResult SetMatrix(GpuEffectHandle hParameter, const float* pafMatrix16) = 0;
    virtual GpuResult SetMatrixTranspose(GpuEffectHandle hParameter, const float* pafMatrix16) = 0;
    virtual GpuResult SetMatrixTransposeArray(GpuEffectHandle hParameter, const float* pafMatrices16,
                                              uint32_t uiCount) = 0;
    // Holds a reference on the texture (null clears).
    virtual GpuResult SetTexture(GpuEffectHandle hParameter, GpuBaseTexture* pTexture) = 0;

protected:
    GpuEffectBase() = default;
    virtual ~GpuEffectBase() = default;

private:
    uint32_t m_uiRefCount = 1;   // the creator's reference
};

// An effect parsed without a device: reflection, and compilation into the
// stored form that GpuCreateEffect takes.
class GpuEffectCompiler : public GpuEffectBase
{
public:
    // Appends the compiled effect to kCompiled; false with the reasons in
    // kErrors.
    virtual bool CompileEffect(uint32_t uiFlags, std::vector<uint8_t>& kCompiled, std::string& kErrors) = 0;
};

// An effect bound to a device: techniques are validated and drawn with.
class GpuEffect : public GpuEffectBase
{
public:
    virtual GpuDevice* GetDevice() = 0;
    // The manager gets a reference; null sends states straight to the device.
    virtual GpuResult SetStateManager(GpuEffectStateManager* pManager) = 0;
    virtual GpuEffectStateManager* GetStateManager() = 0;

    virtual GpuResult SetTechnique(GpuEffectHandle hTechnique) = 0;
    virtual GpuEffectHandle GetCurrentTechnique() = 0;
    // OK when every pass's states are known to the device and its programs
    // link.
    virtual GpuResult ValidateTechnique(GpuEffectHandle hTechnique) = 0;
    virtual bool IsParameterUsed(GpuEffectHandle hParameter, GpuEffectHandle hTechnique) = 0;

    virtual GpuResult Begin(uint32_t* puiPasses, uint32_t uiFlags) = 0;
    virtual GpuResult BeginPass(uint32_t uiPass) = 0;
    // Sends the values changed since BeginPass.
    virtual GpuResult CommitChanges() = 0;
    virtual GpuResult EndPass() = 0;
    virtual GpuResult End() = 0;

    virtual GpuResult OnLostDevice() = 0;
    virtual GpuResult OnResetDevice() = 0;
};

// pvData is effect source text or the stored form of CompileEffect. kErrors
// receives the reasons of a failure; an effect comes out only on OK.
GpuResult GpuCreateEffect(GpuDevice* pDevice, const void* pvData, size_t uBytes, const GpuEffectMacro* pMacros,
                          GpuEffectInclude* pInclude, uint32_t uiFlags, GpuEffect** ppEffect, std::string& kErrors);
GpuResult GpuCreateEffectCompiler(const void* pvData, size_t uBytes, const GpuEffectMacro* pMacros,
                                  GpuEffectInclude* pInclude, uint32_t uiFlags, GpuEffectCompiler** ppCompiler,
                                  std::string& kErrors);

// The shader version word of a stored shader (0xFFFE0000 | major << 8 |
// minor for vertex shaders, 0xFFFF0000 | ... for pixel shaders), 0 for null.
uint32_t GpuGetShaderVersion(const void* pvFunction);
// The vertex inputs of a stored shader in declaration order; false for bytes
// that are not a shader.
bool GpuGetShaderInputSemantics(const void* pvFunction, std::vector<GpuEffectSemantic>& kSemantics);
// The highest profiles the device runs ("vs_3_0", "ps_3_0"), null when none.
const char* GpuGetVertexShaderProfile(GpuDevice* pDevice);
const char* GpuGetPixelShaderProfile(GpuDevice* pDevice);
