#pragma once
// The parsed form of an effect and the reflection over it that the compiler
// and the device effect share.
//
// Parameters, their elements and struct members, and annotations are all
// GpuEffectParam nodes; a handle is the address of a node (or of a technique
// or pass), so handles stay valid for the life of the model, which never adds
// or removes nodes once it is built. Numeric values live in one byte buffer
// per model: a node's value is kValue bytes [uiOffset, uiOffset + uiBytes),
// four bytes per component (BOOL as a 32-bit 0/1), matrices in row order of
// their rows x columns whatever their class. Strings and textures take one
// object slot per element.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/effect/GpuEffect.h"

struct GpuEffectParam
{
    std::string kName;
    std::string kSemantic;
    uint32_t uiClass = GpuEffectClass::SCALAR;
    uint32_t uiType = GpuEffectType::VOID;
    uint32_t uiRows = 0;
    uint32_t uiColumns = 0;
    uint32_t uiElements = 0;        // 0 for a parameter that is not an array
    uint32_t uiFlags = 0;
    // Place of the value in the model's value buffer (numeric and struct
    // types), or of the first object slot (strings, textures, samplers, shaders).
    uint32_t uiOffset = 0;
    uint32_t uiBytes = 0;
    uint32_t uiObject = 0;
    // Array elements, or struct members; each a node of its own.
    std::vector<std::unique_ptr<GpuEffectParam>> kChildren;
    std::vector<std::unique_ptr<GpuEffectParam>> kAnnotations;
    // The initial value until the model lays the node out: numeric words
    // in component order (missing ones are zero), or the strings of a string
    // node (one per element).
    std::vector<uint32_t> kInitWords;
    std::vector<std::string> kInitStrings;
    // Sampler contents: one list per element (just one for a plain sampler).
    std::vector<uint32_t> kSamplerBlocks;   // indices into GpuEffectModel::m_kSamplerBlocks
    // Index of the top-level parameter (itself for one), for change
    // tracking; annotations have none.
    uint32_t uiTop = NO_TOP;
    bool bAnnotation = false;
    bool bShared = false;

    static constexpr uint32_t NO_TOP = 0xFFFFFFFFu;

    bool IsObject() const { return uiClass == GpuEffectClass::OBJECT; }
    bool IsNumeric() const
    {
        return uiType == GpuEffectType::BOOL || uiType == GpuEffectType::INT || uiType == GpuEffectType::FLOAT;
    }
    // Components of one element.
    uint32_t Components() const { return uiRows * uiColumns; }
};

// One state of a pass or sampler_state block. The value is either literal
// (kWords, with bFloat telling how to read them) or the name of a
// parameter ("Texture = <tDiffuse>", "WorldTransform[0] = (mWorld)").
struct GpuEffectState
{
    enum : uint32_t
    {
        KIND_RENDER = 0,          // uiState: GpuRS
        KIND_TEXTURE_STAGE = 1,   // uiIndex: stage, uiState: GpuTSS
        KIND_SAMPLER = 2,         // uiIndex: sampler, uiState: GpuSamp
        KIND_TEXTURE = 3,         // uiIndex: stage
        KIND_TRANSFORM = 4,       // uiState: GpuTS (index already added)
        KIND_LIGHT = 5,           // uiIndex: light, uiState: LIGHT_*
        KIND_LIGHT_ENABLE = 6,    // uiIndex: light
        KIND_MATERIAL = 7,        // uiState: MATERIAL_*
        KIND_VERTEX_SHADER = 8,   // uiShader: index into the model's shaders, NO_SHADER for NULL
        KIND_PIXEL_SHADER = 9,
        KIND_FVF = 10,
        KIND_NPATCH = 11,         // float segments
        KIND_SAMPLER_TEXTURE = 12 // inside a sampler_state: the texture it reads
    };
    enum : uint32_t
    {
        LIGHT_TYPE = 0, LIGHT_DIFFUSE, LIGHT_SPECULAR, LIGHT_AMBIENT, LIGHT_POSITION, LIGHT_DIRECTION,
        LIGHT_RANGE, LIGHT_FALLOFF, LIGHT_ATTENUATION0, LIGHT_ATTENUATION1, LIGHT_ATTENUATION2,
        LIGHT_THETA, LIGHT_PHI
    };
    enum : uint32_t
    {
        MATERIAL_DIFFUSE = 0, MATERIAL_AMBIENT, MATERIAL_SPECULAR, MATERIAL_EMISSIVE, MATERIAL_POWER
    };
    static constexpr uint32_t NO_SHADER = 0xFFFFFFFFu;

    uint32_t uiKind = KIND_RENDER;
    uint32_t uiIndex = 0;
    uint32_t uiState = 0;
    // Literal value: 1 word for a state, up to 4 for a colour or vector, 16
    // for a matrix (row order).
    std::vector<uint32_t> kWords;
    bool bFloat = false;
    std::string kParameter;   // empty for a literal
    uint32_t uiShader = NO_SHADER;
    uint32_t uiLine = 0;
};

struct GpuEffectSamplerBlock
{
    std::vector<GpuEffectState> kStates;
};

// "compile <profile> <entry>(<args>)": one per distinct shader of the effect.
struct GpuEffectShader
{
    uint32_t uiStage = 0;          // GpuShaderBlob::STAGE_*
    std::string kProfile;
    std::string kEntry;
    std::vector<std::string> kArguments;   // literal argument texts, as written
    // The stored GpuShaderBlob once compiled; empty before.
    std::vector<uint8_t> kCode;
};

struct GpuEffectPass
{
    std::string kName;
    std::vector<std::unique_ptr<GpuEffectParam>> kAnnotations;
    std::vector<GpuEffectState> kStates;
    uint32_t uiVertexShader = GpuEffectState::NO_SHADER;
    uint32_t uiPixelShader = GpuEffectState::NO_SHADER;
};

struct GpuEffectTechnique
{
    std::string kName;
    std::vector<std::unique_ptr<GpuEffectParam>> kAnnotations;
    std::vector<std::unique_ptr<GpuEffectPass>> kPasses;
};

// The whole parsed effect with its current values and the operations of
// GpuEffectBase over them (GpuEffectReflection forwards to these).
class GpuEffectModel
{
public:
    // Bounds of one model: nodes (elements and members counted one by
    // one) and bytes of numeric values.
    static constexpr uint64_t MAX_NODES = 1u << 20;
    static constexpr uint64_t MAX_VALUE_BYTES = 16u << 20;
    // Elements of one array, and entries of one list (parameters,
    // annotations, techniques).
    static constexpr uint32_t MAX_ELEMENTS = 4096;
    GpuEffectModel() = default;
    GpuEffectModel(const GpuEffectModel&) = delete;
    GpuEffectModel& operator=(const GpuEffectModel&) = delete;
    ~GpuEffectModel();

    // Building (parser and stored-form reader). AddParameter lays out the
    // node's value storage and that of its children and annotations and
    // writes their initial values; AddTechnique lays out the annotations of
    // the technique and its passes.
    // Null (and nothing added) when the parameter would pass MAX_NODES or
    // MAX_VALUE_BYTES for the whole model.
    GpuEffectParam* AddParameter(std::unique_ptr<GpuEffectParam> pParam);
    // False when the annotations of the technique would pass the bounds.
    bool CanAdd(const GpuEffectTechnique& kTechnique) const;
    GpuEffectTechnique* AddTechnique(std::unique_ptr<GpuEffectTechnique> pTechnique);
    uint32_t AddSamplerBlock(GpuEffectSamplerBlock kBlock);
    uint32_t AddShader(GpuEffectShader kShader);

    std::vector<uint8_t>& Values() { return m_kValues; }
    const std::vector<uint8_t>& Values() const { return m_kValues; }
    std::vector<std::string>& Strings() { return m_kStrings; }
    const std::vector<std::unique_ptr<GpuEffectParam>>& Parameters() const { return m_kParameters; }
    const std::vector<std::unique_ptr<GpuEffectTechnique>>& Techniques() const { return m_kTechniques; }
    const std::vector<GpuEffectSamplerBlock>& SamplerBlocks() const { return m_kSamplerBlocks; }
    std::vector<GpuEffectShader>& Shaders() { return m_kShaders; }
    const std::vector<GpuEffectShader>& Shaders() const { return m_kShaders; }
    GpuBaseTexture* TextureSlot(uint32_t uiObject) const;
    const char* StringSlot(uint32_t uiObject) const;
    // Object slots of every kind (strings keep their text in m_kStrings at
    // the same index).
    uint32_t ObjectCount() const { return uint32_t(m_kTextures.size()); }

    // Handle checks: null when the handle is not a node of this model.
    GpuEffectParam* Param(GpuEffectHandle h) const;
    GpuEffectTechnique* Technique(GpuEffectHandle h) const;
    GpuEffectPass* Pass(GpuEffectHandle h) const;
    // The parameter that a state names by its text (top level), or null.
    GpuEffectParam* FindParameter(const std::string& kName) const;

    // Changes since the counter was last read: every setter raises the
    // revision of the top-level parameter it writes and the model's.
    uint64_t Revision() const { return m_uiRevision; }
    uint64_t Revision(const GpuEffectParam& kTop) const;

    // GpuEffectBase.
    GpuResult GetDesc(GpuEffectDesc* pDesc) const;
    GpuResult GetParameterDesc(GpuEffectHandle hParameter, GpuEffectParameterDesc* pDesc) const;
    GpuResult GetTechniqueDesc(GpuEffectHandle hTechnique, GpuEffectTechniqueDesc* pDesc) const;
    // Without stored shaders the pass's function pointers are null.
    GpuResult GetPassDesc(GpuEffectHandle hPass, GpuEffectPassDesc* pDesc) const;
    GpuEffectHandle GetParameter(GpuEffectHandle hParent, uint32_t uiIndex) const;
    GpuEffectHandle GetParameterByName(GpuEffectHandle hParent, const char* pcName) const;
    GpuEffectHandle GetParameterBySemantic(GpuEffectHandle hParent, const char* pcSemantic) const;
    GpuEffectHandle GetParameterElement(GpuEffectHandle hParameter, uint32_t uiIndex) const;
    GpuEffectHandle GetTechnique(uint32_t uiIndex) const;
    GpuEffectHandle GetTechniqueByName(const char* pcName) const;
    GpuEffectHandle GetPass(GpuEffectHandle hTechnique, uint32_t uiIndex) const;
    GpuEffectHandle GetPassByName(GpuEffectHandle hTechnique, const char* pcName) const;
    GpuEffectHandle GetAnnotation(GpuEffectHandle hObject, uint32_t uiIndex) const;
    GpuEffectHandle GetAnnotationByName(GpuEffectHandle hObject, const char* pcName) const;

    GpuResult GetValue(GpuEffectHandle hParameter, void* pData, uint32_t uiBytes) const;
    GpuResult GetBool(GpuEffectHandle hParameter, bool* pbValue) const;
    GpuResult GetInt(GpuEffectHandle hParameter, int32_t* piValue) const;
    GpuResult GetFloat(GpuEffectHandle hParameter, float* pfValue) const;
    GpuResult GetVector(GpuEffectHandle hParameter, float* pafVector4) const;
    GpuResult GetMatrix(GpuEffectHandle hParameter, float* pafMatrix16) const;
    GpuResult GetMatrixTranspose(GpuEffectHandle hParameter, float* pafMatrix16) const;
    GpuResult GetString(GpuEffectHandle hParameter, const char** ppcString) const;
    GpuResult GetTexture(GpuEffectHandle hParameter, GpuBaseTexture** ppTexture) const;

    GpuResult SetValue(GpuEffectHandle hParameter, const void* pData, uint32_t uiBytes);
    GpuResult SetBool(GpuEffectHandle hParameter, bool bValue);
    GpuResult SetInt(GpuEffectHandle hParameter, int32_t iValue);
    GpuResult SetFloat(GpuEffectHandle hParameter, float fValue);
    GpuResult SetVector(GpuEffectHandle hParameter, const float* pafVector4);
    GpuResult SetVectorArray(GpuEffectHandle hParameter, const float* pafVectors4, uint32_t uiCount);
    GpuResult SetMatrix(GpuEffectHandle hParameter, const float* pafMatrix16);
    GpuResult SetMatrixTranspose(GpuEffectHandle hParameter, const float* pafMatrix16);
    GpuResult SetMatrixTransposeArray(GpuEffectHandle hParameter, const float* pafMatrices16, uint32_t uiCount);
    GpuResult SetTexture(GpuEffectHandle hParameter, GpuBaseTexture* pTexture);

    // Values of a node's components whatever its type; k past the node's
    // components reads as 0.
    float ComponentFloat(const GpuEffectParam& kParam, uint32_t k) const;
    int32_t ComponentInt(const GpuEffectParam& kParam, uint32_t k) const;

private:
    void LayoutNode(GpuEffectParam& kParam, uint32_t uiTop);
    void LayoutChildren(GpuEffectParam& kParam, uint32_t uiTop, uint32_t uiOffset, uint32_t uiObject);
    void AddNode(const void* p, std::vector<const void*>& kSet);
    void AddAnnotations(std::vector<std::unique_ptr<GpuEffectParam>>& kAnnotations);
    void LayoutAnnotations(GpuEffectParam& kParam);
    void SetComponentFloat(const GpuEffectParam& kParam, uint32_t k, float f);
    void SetComponentInt(const GpuEffectParam& kParam, uint32_t k, int32_t i);
    void Touch(const GpuEffectParam& kParam);
    GpuResult SetMatrixRows(GpuEffectHandle hParameter, const float* pafMatrices16, uint32_t uiCount, bool bTranspose);
    const std::vector<std::unique_ptr<GpuEffectParam>>* AnnotationsOf(GpuEffectHandle hObject) const;

    std::vector<std::unique_ptr<GpuEffectParam>> m_kParameters;
    std::vector<std::unique_ptr<GpuEffectTechnique>> m_kTechniques;
    std::vector<GpuEffectSamplerBlock> m_kSamplerBlocks;
    std::vector<GpuEffectShader> m_kShaders;
    std::vector<uint8_t> m_kValues;
    // Object slots: the texture (with a reference) or string of each.
    std::vector<GpuBaseTexture*> m_kTextures;
    std::vector<std::string> m_kStrings;
    // Every node, technique and pass (sorted), for checking handles.
    std::vector<const void*> m_kParamNodes;
    std::vector<const void*> m_kTechniqueNodes;
    std::vector<const void*> m_kPassNodes;
    std::vector<uint64_t> m_kRevisions;   // per top-level parameter
    uint64_t m_uiNodes = 0;
    uint64_t m_uiRevision = 0;
};

// GpuEffectBase over a model, for GpuEffectCompiler and GpuEffect alike.
template <class TBase>
class GpuEffectReflection : public TBase
{
public:
    GpuEffectModel& Model() { return *m_pModel; }
    const GpuEffectModel& Model() const { return *m_pModel; }

    GpuResult GetDesc(GpuEffectDesc* p) override { return m_pModel->GetDesc(p); }
    GpuResult GetParameterDesc(GpuEffectHandle h, GpuEffectParameterDesc* p) override
    {
        return m_pModel->GetParameterDesc(h, p);
    }
    GpuResult GetTechniqueDesc(GpuEffectHandle h, GpuEffectTechniqueDesc* p) override
    {
        return m_pModel->GetTechniqueDesc(h, p);
    }
    GpuResult GetPassDesc(GpuEffectHandle h, GpuEffectPassDesc* p) override { return m_pModel->GetPassDesc(h, p); }
    GpuEffectHandle GetParameter(GpuEffectHandle h, uint32_t ui) override { return m_pModel->GetParameter(h, ui); }
    GpuEffectHandle GetParameterByName(GpuEffectHandle h, const char* pc) override
    {
        return m_pModel->GetParameterByName(h, pc);
    }
    GpuEffectHandle GetParameterBySemantic(GpuEffectHandle h, const char* pc) override
    {
        return m_pModel->GetParameterBySemantic(h, pc);
    }
    GpuEffectHandle GetParameterElement(GpuEffectHandle h, uint32_t ui) override
    {
        return m_pModel->GetParameterElement(h, ui);
    }
    GpuEffectHandle GetTechnique(uint32_t ui) override { return m_pModel->GetTechnique(ui); }
    GpuEffectHandle GetTechniqueByName(const char* pc) override { return m_pModel->GetTechniqueByName(pc); }
    GpuEffectHandle GetPass(GpuEffectHandle h, uint32_t ui) override { return m_pModel->GetPass(h, ui); }
    GpuEffectHandle GetPassByName(GpuEffectHandle h, const char* pc) override
    {
        return m_pModel->GetPassByName(h, pc);
    }
    GpuEffectHandle GetAnnotation(GpuEffectHandle h, uint32_t ui) override { return m_pModel->GetAnnotation(h, ui); }
    GpuEffectHandle GetAnnotationByName(GpuEffectHandle h, const char* pc) override
    {
        return m_pModel->GetAnnotationByName(h, pc);
    }

    GpuResult GetValue(GpuEffectHandle h, void* p, uint32_t ui) override { return m_pModel->GetValue(h, p, ui); }
    GpuResult GetBool(GpuEffectHandle h, bool* p) override { return m_pModel->GetBool(h, p); }
    GpuResult GetInt(GpuEffectHandle h, int32_t* p) override { return m_pModel->GetInt(h, p); }
    GpuResult GetFloat(GpuEffectHandle h, float* p) override { return m_pModel->GetFloat(h, p); }
    GpuResult GetVector(GpuEffectHandle h, float* p) override { return m_pModel->GetVector(h, p); }
    GpuResult GetMatrix(GpuEffectHandle h, float* p) override { return m_pModel->GetMatrix(h, p); }
    GpuResult GetMatrixTranspose(GpuEffectHandle h, float* p) override { return m_pModel->GetMatrixTranspose(h, p); }
    GpuResult GetString(GpuEffectHandle h, const char** p) override { return m_pModel->GetString(h, p); }
    GpuResult GetTexture(GpuEffectHandle h, GpuBaseTexture** p) override { return m_pModel->GetTexture(h, p); }

    GpuResult SetValue(GpuEffectHandle h, const void* p, uint32_t ui) override { return m_pModel->SetValue(h, p, ui); }
    GpuResult SetBool(GpuEffectHandle h, bool b) override { return m_pModel->SetBool(h, b); }
    GpuResult SetInt(GpuEffectHandle h, int32_t i) override { return m_pModel->SetInt(h, i); }
    GpuResult SetFloat(GpuEffectHandle h, float f) override { return m_pModel->SetFloat(h, f); }
    GpuResult SetVector(GpuEffectHandle h, const float* p) override { return m_pModel->SetVector(h, p); }
    GpuResult SetVectorArray(GpuEffectHandle h, const float* p, uint32_t ui) override
    {
        return m_pModel->SetVectorArray(h, p, ui);
    }
    GpuResult SetMatrix(GpuEffectHandle h, const float* p) override { return m_pModel->SetMatrix(h, p); }
    GpuResult SetMatrixTranspose(GpuEffectHandle h, const float* p) override
    {
        return m_pModel->SetMatrixTranspose(h, p);
    }
    GpuResult SetMatrixTransposeArray(GpuEffectHandle h, const float* p, uint32_t ui) override
    {
        return m_pModel->SetMatrixTransposeArray(h, p, ui);
    }
    GpuResult SetTexture(GpuEffectHandle h, GpuBaseTexture* p) override { return m_pModel->SetTexture(h, p); }

protected:
    explicit GpuEffectReflection(std::unique_ptr<GpuEffectModel> pModel) : m_pModel(std::move(pModel)) {}

    std::unique_ptr<GpuEffectModel> m_pModel;
};
