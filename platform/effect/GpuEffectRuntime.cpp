#include "platform/effect/GpuEffectRuntime.h"

#include <algorithm>
#include <cstring>

#include "platform/effect/GpuEffectParser.h"
#include "platform/effect/GpuEffectStore.h"
#include "platform/gpu/GpuDevice.h"
#include "platform/gpu/GpuShaderBlob.h"

namespace
{
constexpr uint32_t SHADER_SAMPLERS = 16;

uint32_t FloatBits(float f)
{
    uint32_t ui;
    std::memcpy(&ui, &f, 4);
    return ui;
}

float BitsFloat(uint32_t ui)
{
    float f;
    std::memcpy(&f, &ui, 4);
    return f;
}

// States whose value word holds a float's bits.
bool IsFloatRenderState(uint32_t uiState)
{
    switch (uiState)
    {
    case GpuRS::FOGSTART:
    case GpuRS::FOGEND:
    case GpuRS::FOGDENSITY:
    case GpuRS::POINTSIZE:
    case GpuRS::POINTSIZE_MIN:
    case GpuRS::POINTSCALE_A:
    case GpuRS::POINTSCALE_B:
    case GpuRS::POINTSCALE_C:
    case GpuRS::POINTSIZE_MAX:
    case GpuRS::TWEENFACTOR:
    case GpuRS::SLOPESCALEDEPTHBIAS:
    case GpuRS::MINTESSELLATIONLEVEL:
    case GpuRS::MAXTESSELLATIONLEVEL:
    case GpuRS::ADAPTIVETESS_X:
    case GpuRS::ADAPTIVETESS_Y:
    case GpuRS::ADAPTIVETESS_Z:
    case GpuRS::ADAPTIVETESS_W:
    case GpuRS::DEPTHBIAS:
        return true;
    default:
        return false;
    }
}

bool IsFloatStageState(uint32_t uiState)
{
    return (uiState >= GpuTSS::BUMPENVMAT00 && uiState <= GpuTSS::BUMPENVMAT11) ||
           uiState == GpuTSS::BUMPENVLSCALE || uiState == GpuTSS::BUMPENVLOFFSET;
}

bool IsFloatState(const GpuEffectState& kState)
{
    switch (kState.uiKind)
    {
    case GpuEffectState::KIND_RENDER:
        return IsFloatRenderState(kState.uiState);
    case GpuEffectState::KIND_TEXTURE_STAGE:
        return IsFloatStageState(kState.uiState);
    case GpuEffectState::KIND_SAMPLER:
        return kState.uiState == GpuSamp::MIPMAPLODBIAS;
    case GpuEffectState::KIND_NPATCH:
    case GpuEffectState::KIND_TRANSFORM:
        return true;
    case GpuEffectState::KIND_LIGHT:
        return kState.uiState != GpuEffectState::LIGHT_TYPE;
    case GpuEffectState::KIND_MATERIAL:
        return true;
    default:
        return false;
    }
}

// Word k of a state's value, as float bits or as an integer.
uint32_t StateWord(const GpuEffectModel& kModel, const GpuEffectState& kState, const GpuEffectParam* pParam,
                   uint32_t k, bool bFloat)
{
    if (pParam)
        return bFloat ? FloatBits(kModel.ComponentFloat(*pParam, k)) : uint32_t(kModel.ComponentInt(*pParam, k));
    if (k >= kState.kWords.size())
        return 0;
    const uint32_t ui = kState.kWords[k];
    if (kState.bFloat == bFloat)
        return ui;
    return bFloat ? FloatBits(float(int32_t(ui))) : uint32_t(int32_t(BitsFloat(ui)));
}

float StateFloat(const GpuEffectModel& kModel, const GpuEffectState& kState, const GpuEffectParam* pParam,
                 uint32_t k)
{
    return BitsFloat(StateWord(kModel, kState, pParam, k, true));
}

GpuColorValue StateColor(const GpuEffectModel& kModel, const GpuEffectState& kState, const GpuEffectParam* pParam)
{
    return GpuColorValue{StateFloat(kModel, kState, pParam, 0), StateFloat(kModel, kState, pParam, 1),
                         StateFloat(kModel, kState, pParam, 2), StateFloat(kModel, kState, pParam, 3)};
}

GpuVector3 StateVector(const GpuEffectModel& kModel, const GpuEffectState& kState, const GpuEffectParam* pParam)
{
    return GpuVector3{StateFloat(kModel, kState, pParam, 0), StateFloat(kModel, kState, pParam, 1),
                      StateFloat(kModel, kState, pParam, 2)};
}

void ApplyLightState(const GpuEffectModel& kModel, const GpuEffectState& kState, const GpuEffectParam* pParam,
                     GpuLight& kLight)
{
    auto f = [&](uint32_t k) { return StateFloat(kModel, kState, pParam, k); };
    switch (kState.uiState)
    {
    case GpuEffectState::LIGHT_TYPE: kLight.Type = StateWord(kModel, kState, pParam, 0, false); break;
    case GpuEffectState::LIGHT_DIFFUSE: kLight.Diffuse = StateColor(kModel, kState, pParam); break;
    case GpuEffectState::LIGHT_SPECULAR: kLight.Specular = StateColor(kModel, kState, pParam); break;
    case GpuEffectState::LIGHT_AMBIENT: kLight.Ambient = StateColor(kModel, kState, pParam); break;
    case GpuEffectState::LIGHT_POSITION: kLight.Position = StateVector(kModel, kState, pParam); break;
    case GpuEffectState::LIGHT_DIRECTION: kLight.Direction = StateVector(kModel, kState, pParam); break;
    case GpuEffectState::LIGHT_RANGE: kLight.Range = f(0); break;
    case GpuEffectState::LIGHT_FALLOFF: kLight.Falloff = f(0); break;
    case GpuEffectState::LIGHT_ATTENUATION0: kLight.Attenuation0 = f(0); break;
    case GpuEffectState::LIGHT_ATTENUATION1: kLight.Attenuation1 = f(0); break;
    case GpuEffectState::LIGHT_ATTENUATION2: kLight.Attenuation2 = f(0); break;
    case GpuEffectState::LIGHT_THETA: kLight.Theta = f(0); break;
    case GpuEffectState::LIGHT_PHI: kLight.Phi = f(0); break;
    default: break;
    }
}

void ApplyMaterialState(const GpuEffectModel& kModel, const GpuEffectState& kState, const GpuEffectParam* pParam,
                        GpuMaterial& kMaterial)
{
    switch (kState.uiState)
    {
    case GpuEffectState::MATERIAL_DIFFUSE: kMaterial.Diffuse = StateColor(kModel, kState, pParam); break;
    case GpuEffectState::MATERIAL_AMBIENT: kMaterial.Ambient = StateColor(kModel, kState, pParam); break;
    case GpuEffectState::MATERIAL_SPECULAR: kMaterial.Specular = StateColor(kModel, kState, pParam); break;
    case GpuEffectState::MATERIAL_EMISSIVE: kMaterial.Emissive = StateColor(kModel, kState, pParam); break;
    case GpuEffectState::MATERIAL_POWER: kMaterial.Power = StateFloat(kModel, kState, pParam, 0); break;
    default: break;
    }
}

// The registers of a constant filled from a parameter: four words each (one
// for booleans). Matrices lie one HLSL column (or row) per register, the
// parameter's value in row order; components past the parameter are zero.
void PackConstant(const GpuEffectModel& kModel, const GpuShaderConstant& kConstant, const GpuEffectParam& kParam,
                  std::vector<uint32_t>& kWords)
{
    const uint32_t uiWordsPerRegister = kConstant.uiSet == GpuShaderConstant::SET_BOOL ? 1 : 4;
    kWords.assign(size_t(kConstant.uiRegisterCount) * uiWordsPerRegister, 0);
    const uint32_t uiElements = std::max<uint32_t>(1, kConstant.uiElements);
    const uint32_t uiPerElement = kConstant.uiRegisterCount / uiElements;
    const uint32_t uiUsed = std::min(uiElements, std::max<uint32_t>(1, kParam.uiElements));
    const uint32_t uiComponents = kParam.Components();
    const bool bColumns = kConstant.uiClass == GpuShaderConstant::CLASS_MATRIX_COLUMNS;
    const bool bRows = kConstant.uiClass == GpuShaderConstant::CLASS_MATRIX_ROWS;
    for (uint32_t e = 0; e < uiUsed; ++e)
        for (uint32_t r = 0; r < uiPerElement; ++r)
            for (uint32_t c = 0; c < uiWordsPerRegister; ++c)
            {
                // Row i, column j of the parameter's element.
                uint32_t i = 0, j = c;
                if (bColumns)
                    i = c, j = r;
                else if (bRows)
                    i = r, j = c;
                else if (r > 0)
                    continue;
                if (i >= kParam.uiRows || j >= kParam.uiColumns)
                    continue;
                const uint32_t k = e * uiComponents + i * kParam.uiColumns + j;
                uint32_t& uiWord = kWords[(size_t(e) * uiPerElement + r) * uiWordsPerRegister + c];
                if (kConstant.uiSet == GpuShaderConstant::SET_FLOAT4)
                    uiWord = FloatBits(kModel.ComponentFloat(kParam, k));
                else if (kConstant.uiSet == GpuShaderConstant::SET_INT4)
                    uiWord = uint32_t(kModel.ComponentInt(kParam, k));
                else
                    uiWord = kModel.ComponentInt(kParam, k) != 0 ? 1 : 0;
            }
}

// Whether the program's GLSL reads the constant: every global of the HLSL
// source is a member of the program's uniform block, read or not, and the
// program reads members only as "<instance>.<name>".
bool ProgramReads(const GpuShaderBlob& kBlob, const GpuShaderConstant& kConstant)
{
    const std::string& kText = kBlob.kGlsl;
    const size_t uBlock = kText.find("uniform " + kBlob.kBlockName);
    const size_t uClose = uBlock == std::string::npos ? uBlock : kText.find('}', uBlock);
    const size_t uEnd = uClose == std::string::npos ? uClose : kText.find(';', uClose);
    if (kBlob.kBlockName.empty() || uEnd == std::string::npos)
        return true;
    size_t uFirst = uClose + 1;
    while (uFirst < uEnd && kText[uFirst] == ' ')
        ++uFirst;
    const std::string kAccess = kText.substr(uFirst, uEnd - uFirst) + "." + kConstant.kName;
    for (size_t u = kText.find(kAccess, uEnd); u != std::string::npos; u = kText.find(kAccess, u + 1))
    {
        const char c = u + kAccess.size() < kText.size() ? kText[u + kAccess.size()] : ' ';
        const bool bIdentifier = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!bIdentifier)
            return true;
    }
    return false;
}

// The top-level parameter of any node (element, member) of it.
const GpuEffectParam* TopOf(const GpuEffectModel& kModel, const GpuEffectParam* pParam)
{
    if (!pParam || pParam->uiTop >= kModel.Parameters().size())
        return nullptr;
    return kModel.Parameters()[pParam->uiTop].get();
}

GpuBaseTexture* TextureOf(const GpuEffectModel& kModel, const GpuEffectParam* pParam)
{
    if (!pParam || !pParam->IsObject())
        return nullptr;
    return kModel.TextureSlot(pParam->uiObject);
}
} // namespace

struct GpuEffectRuntime::SavedState
{
    uint32_t uiKind = 0;
    uint32_t uiIndex = 0;
    uint32_t uiState = 0;
    uint32_t uiValue = 0;
    GpuResource* pObject = nullptr;   // texture or shader, with a reference

    bool Same(const SavedState& k) const
    {
        return uiKind == k.uiKind && uiIndex == k.uiIndex && uiState == k.uiState;
    }
};

GpuEffectRuntime::GpuEffectRuntime(GpuDevice* pDevice, std::unique_ptr<GpuEffectModel> pModel)
    : GpuEffectReflection<GpuEffect>(std::move(pModel)), m_pDevice(pDevice)
{
    m_pDevice->AddRef();
}

GpuEffectRuntime::~GpuEffectRuntime()
{
    for (SavedState& kSaved : m_kSaved)
        if (kSaved.pObject)
            kSaved.pObject->Release();
    for (GpuVertexShader* pShader : m_kVertexShaders)
        if (pShader)
            pShader->Release();
    for (GpuPixelShader* pShader : m_kPixelShaders)
        if (pShader)
            pShader->Release();
    if (m_pManager)
        m_pManager->Release();
    m_pDevice->Release();
}

GpuEffectRuntime* GpuEffectRuntime::Create(GpuDevice* pDevice, std::unique_ptr<GpuEffectModel> pModel,
                                           std::string& kErrors)
{
    if (!pDevice || !pModel)
    {
        kErrors += "no device or effect\n";
        return nullptr;
    }
    GpuEffectRuntime* pEffect = new GpuEffectRuntime(pDevice, std::move(pModel));
    if (!pEffect->Build(kErrors))
    {
        pEffect->Release();
        return nullptr;
    }
    return pEffect;
}

bool GpuEffectRuntime::Build(std::string& kErrors)
{
    const GpuEffectModel& kModel = Model();
    const std::vector<GpuEffectShader>& kShaders = kModel.Shaders();
    m_kVertexShaders.assign(kShaders.size(), nullptr);
    m_kPixelShaders.assign(kShaders.size(), nullptr);
    m_kBlobs.assign(kShaders.size(), nullptr);
    for (size_t u = 0; u < kShaders.size(); ++u)
    {
        const GpuEffectShader& kShader = kShaders[u];
        auto spBlob = std::make_shared<GpuShaderBlob>();
        if (!GpuShaderBlobRead(kShader.kCode.data(), kShader.kCode.size(), *spBlob) ||
            spBlob->uiStage != kShader.uiStage)
        {
            kErrors += "shader " + kShader.kEntry + " (" + kShader.kProfile + ") has no compiled program\n";
            return false;
        }
        const uint32_t uiSize = uint32_t(kShader.kCode.size());
        const GpuResult hr = kShader.uiStage == GpuShaderBlob::STAGE_VERTEX
                                 ? m_pDevice->CreateVertexShader(kShader.kCode.data(), uiSize, &m_kVertexShaders[u])
                                 : m_pDevice->CreatePixelShader(kShader.kCode.data(), uiSize, &m_kPixelShaders[u]);
        if (GpuFailed(hr))
        {
            kErrors += "the device refused shader " + kShader.kEntry + " (" + kShader.kProfile + ")\n";
            return false;
        }
        m_kBlobs[u] = std::move(spBlob);
    }

    for (const auto& pTechnique : kModel.Techniques())
    {
        std::vector<PassProgram> kPasses;
        for (const auto& pPass : pTechnique->kPasses)
        {
            PassProgram kProgram;
            kProgram.pPass = pPass.get();
            if (pPass->uiVertexShader < m_kBlobs.size())
                kProgram.spVertex = m_kBlobs[pPass->uiVertexShader];
            if (pPass->uiPixelShader < m_kBlobs.size())
                kProgram.spPixel = m_kBlobs[pPass->uiPixelShader];
            for (const GpuEffectState& kState : pPass->kStates)
                kProgram.kStateParams.push_back(kState.kParameter.empty() ? nullptr
                                                                          : kModel.FindParameter(kState.kParameter));
            for (const GpuShaderBlob* pBlob : {kProgram.spVertex.get(), kProgram.spPixel.get()})
            {
                if (!pBlob)
                    continue;
                for (const GpuShaderConstant& kConstant : pBlob->kConstants)
                {
                    const GpuEffectParam* pParam = kModel.FindParameter(kConstant.kName);
                    if (pParam && pParam->IsNumeric() && kConstant.uiRegisterCount > 0 &&
                        ProgramReads(*pBlob, kConstant))
                        kProgram.kConstants.push_back(
                            ConstantUse{&kConstant, pParam, pBlob->uiStage == GpuShaderBlob::STAGE_VERTEX});
                }
                for (const GpuShaderSampler& kSampler : pBlob->kSamplers)
                {
                    const GpuEffectParam* pParam = kModel.FindParameter(kSampler.kName);
                    if (pParam && !pParam->kSamplerBlocks.empty() &&
                        pParam->kSamplerBlocks[0] < kModel.SamplerBlocks().size())
                        kProgram.kSamplers.push_back(UseOf(*pParam, kSampler.uiRegister));
                }
            }
            kPasses.push_back(std::move(kProgram));
        }
        m_kPrograms.push_back(std::move(kPasses));
    }
    m_pTechnique = kModel.Techniques().empty() ? nullptr : kModel.Techniques().front().get();
    return true;
}

GpuEffectRuntime::SamplerUse GpuEffectRuntime::UseOf(const GpuEffectParam& kSampler, uint32_t uiRegister) const
{
    const GpuEffectModel& kModel = Model();
    SamplerUse kUse;
    kUse.pSampler = &kSampler;
    kUse.uiRegister = uiRegister;
    kUse.pBlock = &kModel.SamplerBlocks()[kSampler.kSamplerBlocks[0]];
    for (const GpuEffectState& kState : kUse.pBlock->kStates)
    {
        const GpuEffectParam* pParam = kState.kParameter.empty() ? nullptr : kModel.FindParameter(kState.kParameter);
        if (kState.uiKind == GpuEffectState::KIND_SAMPLER_TEXTURE)
            kUse.pTexture = pParam;
        kUse.kStateParams.push_back(kState.uiKind == GpuEffectState::KIND_SAMPLER ? pParam : nullptr);
    }
    return kUse;
}

const std::vector<GpuEffectRuntime::PassProgram>* GpuEffectRuntime::ProgramsOf(
    const GpuEffectTechnique* pTechnique) const
{
    const auto& kTechniques = Model().Techniques();
    for (size_t u = 0; u < kTechniques.size(); ++u)
        if (kTechniques[u].get() == pTechnique)
            return &m_kPrograms[u];
    return nullptr;
}

GpuResult GpuEffectRuntime::SetStateManager(GpuEffectStateManager* pManager)
{
    if (pManager)
        pManager->AddRef();
    if (m_pManager)
        m_pManager->Release();
    m_pManager = pManager;
    return GpuErr::OK;
}

GpuResult GpuEffectRuntime::SetTechnique(GpuEffectHandle hTechnique)
{
    const GpuEffectTechnique* pTechnique = Model().Technique(hTechnique);
    if (!pTechnique || m_bBegun)
        return GpuErr::INVALIDCALL;
    m_pTechnique = pTechnique;
    return GpuErr::OK;
}

GpuResult GpuEffectRuntime::ValidateTechnique(GpuEffectHandle hTechnique)
{
    const GpuEffectTechnique* pTechnique = Model().Technique(hTechnique);
    const std::vector<PassProgram>* pPrograms = ProgramsOf(pTechnique);
    if (!pPrograms)
        return GpuErr::INVALIDCALL;
    GpuCaps kCaps;
    if (GpuFailed(m_pDevice->GetDeviceCaps(&kCaps)))
        return GpuErr::INVALIDCALL;
    for (const PassProgram& kProgram : *pPrograms)
    {
        const GpuEffectPass& kPass = *kProgram.pPass;
        // Fixed-function passes reach only the device's texture units; a
        // pixel shader reads its own samplers.
        const uint32_t uiSamplers = kProgram.spPixel ? SHADER_SAMPLERS : kCaps.MaxSimultaneousTextures;
        for (const GpuEffectState& kState : kPass.kStates)
        {
            if (kState.uiKind == GpuEffectState::KIND_TEXTURE_STAGE && kState.uiIndex >= kCaps.MaxTextureBlendStages)
                return GpuErr::CONFLICTINGRENDERSTATE;
            if ((kState.uiKind == GpuEffectState::KIND_SAMPLER || kState.uiKind == GpuEffectState::KIND_TEXTURE) &&
                kState.uiIndex >= uiSamplers)
                return GpuErr::CONFLICTINGRENDERSTATE;
        }
        for (const SamplerUse& kUse : kProgram.kSamplers)
            if (kUse.uiRegister >= SHADER_SAMPLERS)
                return GpuErr::CONFLICTINGRENDERSTATE;
        const GpuShaderBlob* pVertex = kProgram.spVertex.get();
        const GpuShaderBlob* pPixel = kProgram.spPixel.get();
        const std::vector<GpuEffectShader>& kShaders = Model().Shaders();
        if (pVertex && GpuGetShaderVersion(kShaders[kPass.uiVertexShader].kCode.data()) > kCaps.VertexShaderVersion)
            return GpuErr::INVALIDCALL;
        if (pPixel && GpuGetShaderVersion(kShaders[kPass.uiPixelShader].kCode.data()) > kCaps.PixelShaderVersion)
            return GpuErr::INVALIDCALL;
        GpuVertexShader* pVertexShader = pVertex ? m_kVertexShaders[kPass.uiVertexShader] : nullptr;
        GpuPixelShader* pPixelShader = pPixel ? m_kPixelShaders[kPass.uiPixelShader] : nullptr;
        const GpuResult hr = m_pDevice->ValidateShaders(pVertexShader, pPixelShader);
        if (GpuFailed(hr))
            return hr;
    }
    return GpuErr::OK;
}

bool GpuEffectRuntime::IsParameterUsed(GpuEffectHandle hParameter, GpuEffectHandle hTechnique)
{
    const GpuEffectModel& kModel = Model();
    const GpuEffectParam* pTop = TopOf(kModel, kModel.Param(hParameter));
    const GpuEffectTechnique* pTechnique = hTechnique ? kModel.Technique(hTechnique) : m_pTechnique;
    const std::vector<PassProgram>* pPrograms = ProgramsOf(pTechnique);
    if (!pTop || !pPrograms)
        return false;
    for (const PassProgram& kProgram : *pPrograms)
    {
        for (const GpuEffectParam* pParam : kProgram.kStateParams)
            if (pParam == pTop)
                return true;
        for (const ConstantUse& kUse : kProgram.kConstants)
            if (kUse.pParam == pTop)
                return true;
        for (const SamplerUse& kUse : kProgram.kSamplers)
        {
            if (kUse.pSampler == pTop || kUse.pTexture == pTop)
                return true;
            for (const GpuEffectParam* pParam : kUse.kStateParams)
                if (pParam == pTop)
                    return true;
        }
    }
    return false;
}

GpuResult GpuEffectRuntime::Begin(uint32_t* puiPasses, uint32_t uiFlags)
{
    const std::vector<PassProgram>* pPrograms = ProgramsOf(m_pTechnique);
    if (!pPrograms || m_bBegun)
        return GpuErr::INVALIDCALL;
    if (puiPasses)
        *puiPasses = uint32_t(pPrograms->size());
    m_bBegun = true;
    m_pPass = nullptr;
    if (!(uiFlags & GpuEffectBegin::DONOTSAVESTATE))
        SaveStates(uiFlags);
    return GpuErr::OK;
}

GpuResult GpuEffectRuntime::BeginPass(uint32_t uiPass)
{
    const std::vector<PassProgram>* pPrograms = ProgramsOf(m_pTechnique);
    if (!m_bBegun || m_pPass || !pPrograms || uiPass >= pPrograms->size())
        return GpuErr::INVALIDCALL;
    m_pPass = &(*pPrograms)[uiPass];
    m_uiSentRevision = Model().Revision();
    SendPass(*m_pPass, false);
    return GpuErr::OK;
}

GpuResult GpuEffectRuntime::CommitChanges()
{
    if (!m_pPass)
        return GpuErr::INVALIDCALL;
    if (Model().Revision() == m_uiSentRevision)
        return GpuErr::OK;
    SendPass(*m_pPass, true);
    m_uiSentRevision = Model().Revision();
    return GpuErr::OK;
}

GpuResult GpuEffectRuntime::EndPass()
{
    if (!m_pPass)
        return GpuErr::INVALIDCALL;
    m_pPass = nullptr;
    return GpuErr::OK;
}

GpuResult GpuEffectRuntime::End()
{
    if (!m_bBegun)
        return GpuErr::INVALIDCALL;
    m_pPass = nullptr;
    m_bBegun = false;
    RestoreStates();
    return GpuErr::OK;
}

void GpuEffectRuntime::SendPass(const PassProgram& kProgram, bool bChangedOnly)
{
    const GpuEffectModel& kModel = Model();
    const GpuEffectPass& kPass = *kProgram.pPass;
    // Lights and the material are set whole, after their parts are gathered.
    std::vector<std::pair<uint32_t, GpuLight>> kLights;
    GpuMaterial kMaterial;
    bool bMaterial = false;
    bool bVertexShader = bChangedOnly, bPixelShader = bChangedOnly;
    auto Changed = [&](size_t u) {
        const GpuEffectParam* pParam = kProgram.kStateParams[u];
        return pParam && kModel.Revision(*pParam) > m_uiSentRevision;
    };
    // A light or the material is sent whole again when any part of it changed.
    bool bLightsChanged = !bChangedOnly, bMaterialChanged = !bChangedOnly;
    for (size_t u = 0; bChangedOnly && u < kPass.kStates.size(); ++u)
    {
        const uint32_t uiKind = kPass.kStates[u].uiKind;
        bLightsChanged |= uiKind == GpuEffectState::KIND_LIGHT && Changed(u);
        bMaterialChanged |= uiKind == GpuEffectState::KIND_MATERIAL && Changed(u);
    }
    for (size_t u = 0; u < kPass.kStates.size(); ++u)
    {
        const GpuEffectState& kState = kPass.kStates[u];
        const GpuEffectParam* pParam = kProgram.kStateParams[u];
        if (kState.uiKind == GpuEffectState::KIND_LIGHT ? !bLightsChanged
            : kState.uiKind == GpuEffectState::KIND_MATERIAL ? !bMaterialChanged
                                                              : bChangedOnly && !Changed(u))
            continue;
        const bool bFloat = IsFloatState(kState);
        const uint32_t uiWord = StateWord(kModel, kState, pParam, 0, bFloat);
        switch (kState.uiKind)
        {
        case GpuEffectState::KIND_RENDER: PutRenderState(kState.uiState, uiWord); break;
        case GpuEffectState::KIND_TEXTURE_STAGE: PutTextureStageState(kState.uiIndex, kState.uiState, uiWord); break;
        case GpuEffectState::KIND_SAMPLER: PutSamplerState(kState.uiIndex, kState.uiState, uiWord); break;
        case GpuEffectState::KIND_TEXTURE: PutTexture(kState.uiIndex, TextureOf(kModel, pParam)); break;
        case GpuEffectState::KIND_TRANSFORM:
        {
            GpuMatrix kMatrix;
            for (uint32_t k = 0; k < 16; ++k)
                kMatrix.m[k / 4][k % 4] = StateFloat(kModel, kState, pParam, k);
            if (m_pManager)
                m_pManager->SetTransform(kState.uiState, &kMatrix);
            else
                m_pDevice->SetTransform(kState.uiState, &kMatrix);
            break;
        }
        case GpuEffectState::KIND_LIGHT:
        {
            auto it = std::find_if(kLights.begin(), kLights.end(),
                                   [&](const auto& k) { return k.first == kState.uiIndex; });
            if (it == kLights.end())
                it = kLights.insert(kLights.end(), {kState.uiIndex, GpuLight{}});
            ApplyLightState(kModel, kState, pParam, it->second);
            break;
        }
        case GpuEffectState::KIND_LIGHT_ENABLE:
            if (m_pManager)
                m_pManager->LightEnable(kState.uiIndex, uiWord != 0);
            else
                m_pDevice->LightEnable(kState.uiIndex, uiWord != 0);
            break;
        case GpuEffectState::KIND_MATERIAL:
            ApplyMaterialState(kModel, kState, pParam, kMaterial);
            bMaterial = true;
            break;
        case GpuEffectState::KIND_VERTEX_SHADER:
            PutVertexShader(kState.uiShader < m_kVertexShaders.size() ? m_kVertexShaders[kState.uiShader] : nullptr);
            bVertexShader = true;
            break;
        case GpuEffectState::KIND_PIXEL_SHADER:
            PutPixelShader(kState.uiShader < m_kPixelShaders.size() ? m_kPixelShaders[kState.uiShader] : nullptr);
            bPixelShader = true;
            break;
        case GpuEffectState::KIND_FVF:
            if (m_pManager)
                m_pManager->SetFVF(uiWord);
            else
                m_pDevice->SetFVF(uiWord);
            break;
        case GpuEffectState::KIND_NPATCH:
            // The device has no N-patches; only a manager hears of them.
            if (m_pManager)
                m_pManager->SetNPatchMode(BitsFloat(uiWord));
            break;
        default: break;
        }
    }
    // A pass whose shaders are known only from its compile assignments.
    if (!bVertexShader && kPass.uiVertexShader < m_kVertexShaders.size())
        PutVertexShader(m_kVertexShaders[kPass.uiVertexShader]);
    if (!bPixelShader && kPass.uiPixelShader < m_kPixelShaders.size())
        PutPixelShader(m_kPixelShaders[kPass.uiPixelShader]);
    for (const auto& kLight : kLights)
    {
        if (m_pManager)
            m_pManager->SetLight(kLight.first, &kLight.second);
        else
            m_pDevice->SetLight(kLight.first, &kLight.second);
    }
    if (bMaterial)
    {
        if (m_pManager)
            m_pManager->SetMaterial(&kMaterial);
        else
            m_pDevice->SetMaterial(&kMaterial);
    }
    for (const SamplerUse& kUse : kProgram.kSamplers)
        SendSampler(kUse, bChangedOnly);
    for (const ConstantUse& kUse : kProgram.kConstants)
        if (!bChangedOnly || kModel.Revision(*kUse.pParam) > m_uiSentRevision)
            SendConstant(kUse);
}

void GpuEffectRuntime::SendSampler(const SamplerUse& kUse, bool bChangedOnly)
{
    const GpuEffectModel& kModel = Model();
    auto Changed = [&](const GpuEffectParam* pParam) {
        return !bChangedOnly || (pParam && kModel.Revision(*pParam) > m_uiSentRevision);
    };
    if (kUse.pTexture && (Changed(kUse.pSampler) || Changed(kUse.pTexture)))
        PutTexture(kUse.uiRegister, TextureOf(kModel, kUse.pTexture));
    const std::vector<GpuEffectState>& kStates = kUse.pBlock->kStates;
    for (size_t u = 0; u < kStates.size(); ++u)
    {
        const GpuEffectState& kState = kStates[u];
        const GpuEffectParam* pParam = kUse.kStateParams[u];
        if (kState.uiKind == GpuEffectState::KIND_SAMPLER && (Changed(kUse.pSampler) || Changed(pParam)))
            PutSamplerState(kUse.uiRegister, kState.uiState,
                            StateWord(kModel, kState, pParam, 0, IsFloatState(kState)));
    }
}

void GpuEffectRuntime::SendConstant(const ConstantUse& kUse)
{
    const GpuShaderConstant& kConstant = *kUse.pConstant;
    PackConstant(Model(), kConstant, *kUse.pParam, m_kScratch);
    const uint32_t uiStart = kConstant.uiRegister;
    const uint32_t uiCount = kConstant.uiRegisterCount;
    if (kConstant.uiSet == GpuShaderConstant::SET_FLOAT4)
    {
        const float* pf = reinterpret_cast<const float*>(m_kScratch.data());
        if (m_pManager)
            kUse.bVertex ? m_pManager->SetVertexShaderConstantF(uiStart, pf, uiCount)
                         : m_pManager->SetPixelShaderConstantF(uiStart, pf, uiCount);
        else
            kUse.bVertex ? m_pDevice->SetVertexShaderConstantF(uiStart, pf, uiCount)
                         : m_pDevice->SetPixelShaderConstantF(uiStart, pf, uiCount);
        return;
    }
    const int32_t* pi = reinterpret_cast<const int32_t*>(m_kScratch.data());
    if (kConstant.uiSet == GpuShaderConstant::SET_INT4)
    {
        if (m_pManager)
            kUse.bVertex ? m_pManager->SetVertexShaderConstantI(uiStart, pi, uiCount)
                         : m_pManager->SetPixelShaderConstantI(uiStart, pi, uiCount);
        else
            kUse.bVertex ? m_pDevice->SetVertexShaderConstantI(uiStart, pi, uiCount)
                         : m_pDevice->SetPixelShaderConstantI(uiStart, pi, uiCount);
        return;
    }
    if (m_pManager)
        kUse.bVertex ? m_pManager->SetVertexShaderConstantB(uiStart, pi, uiCount)
                     : m_pManager->SetPixelShaderConstantB(uiStart, pi, uiCount);
    else
        kUse.bVertex ? m_pDevice->SetVertexShaderConstantB(uiStart, pi, uiCount)
                     : m_pDevice->SetPixelShaderConstantB(uiStart, pi, uiCount);
}

// Keeps what the device answers for every state, texture and shader the
// technique sets; states the device keeps no copy of are not put back.
void GpuEffectRuntime::SaveStates(uint32_t uiFlags)
{
    const bool bShaders = !(uiFlags & GpuEffectBegin::DONOTSAVESHADERSTATE);
    const bool bSamplers = !(uiFlags & GpuEffectBegin::DONOTSAVESAMPLERSTATE);
    auto Keep = [&](SavedState kSaved, bool bAnswered) {
        if (!bAnswered)
        {
            if (kSaved.pObject)
                kSaved.pObject->Release();
            return;
        }
        for (const SavedState& k : m_kSaved)
            if (k.Same(kSaved))
            {
                if (kSaved.pObject)
                    kSaved.pObject->Release();
                return;
            }
        m_kSaved.push_back(kSaved);
    };
    auto KeepTexture = [&](uint32_t uiStage) {
        SavedState kSaved{GpuEffectState::KIND_TEXTURE, uiStage, 0, 0, nullptr};
        GpuBaseTexture* pTexture = nullptr;
        const bool bAnswered = !GpuFailed(m_pDevice->GetTexture(uiStage, &pTexture));
        kSaved.pObject = pTexture;
        Keep(kSaved, bAnswered);
    };
    auto KeepSampler = [&](uint32_t uiSampler, uint32_t uiType) {
        SavedState kSaved{GpuEffectState::KIND_SAMPLER, uiSampler, uiType, 0, nullptr};
        Keep(kSaved, !GpuFailed(m_pDevice->GetSamplerState(uiSampler, uiType, &kSaved.uiValue)));
    };
    for (const PassProgram& kProgram : *ProgramsOf(m_pTechnique))
    {
        for (const GpuEffectState& kState : kProgram.pPass->kStates)
        {
            SavedState kSaved{kState.uiKind, kState.uiIndex, kState.uiState, 0, nullptr};
            switch (kState.uiKind)
            {
            case GpuEffectState::KIND_RENDER:
                Keep(kSaved, !GpuFailed(m_pDevice->GetRenderState(kState.uiState, &kSaved.uiValue)));
                break;
            case GpuEffectState::KIND_TEXTURE_STAGE:
                Keep(kSaved,
                     !GpuFailed(m_pDevice->GetTextureStageState(kState.uiIndex, kState.uiState, &kSaved.uiValue)));
                break;
            case GpuEffectState::KIND_SAMPLER:
                if (bSamplers)
                    KeepSampler(kState.uiIndex, kState.uiState);
                break;
            case GpuEffectState::KIND_TEXTURE: KeepTexture(kState.uiIndex); break;
            case GpuEffectState::KIND_VERTEX_SHADER:
            case GpuEffectState::KIND_PIXEL_SHADER:
                if (bShaders)
                {
                    kSaved.uiIndex = kSaved.uiState = 0;
                    GpuVertexShader* pVertex = nullptr;
                    GpuPixelShader* pPixel = nullptr;
                    const bool bVertex = kState.uiKind == GpuEffectState::KIND_VERTEX_SHADER;
                    const GpuResult hr = bVertex ? m_pDevice->GetVertexShader(&pVertex)
                                                 : m_pDevice->GetPixelShader(&pPixel);
                    kSaved.pObject = bVertex ? static_cast<GpuResource*>(pVertex) : pPixel;
                    Keep(kSaved, !GpuFailed(hr));
                }
                break;
            default: break;
            }
        }
        for (const SamplerUse& kUse : kProgram.kSamplers)
        {
            KeepTexture(kUse.uiRegister);
            for (const GpuEffectState& kState : kUse.pBlock->kStates)
                if (bSamplers && kState.uiKind == GpuEffectState::KIND_SAMPLER)
                    KeepSampler(kUse.uiRegister, kState.uiState);
        }
    }
}

void GpuEffectRuntime::RestoreStates()
{
    for (const SavedState& kSaved : m_kSaved)
    {
        switch (kSaved.uiKind)
        {
        case GpuEffectState::KIND_RENDER: PutRenderState(kSaved.uiState, kSaved.uiValue); break;
        case GpuEffectState::KIND_TEXTURE_STAGE:
            PutTextureStageState(kSaved.uiIndex, kSaved.uiState, kSaved.uiValue);
            break;
        case GpuEffectState::KIND_SAMPLER: PutSamplerState(kSaved.uiIndex, kSaved.uiState, kSaved.uiValue); break;
        case GpuEffectState::KIND_TEXTURE:
            PutTexture(kSaved.uiIndex, static_cast<GpuBaseTexture*>(kSaved.pObject));
            break;
        case GpuEffectState::KIND_VERTEX_SHADER:
            PutVertexShader(static_cast<GpuVertexShader*>(kSaved.pObject));
            break;
        case GpuEffectState::KIND_PIXEL_SHADER: PutPixelShader(static_cast<GpuPixelShader*>(kSaved.pObject)); break;
        default: break;
        }
        if (kSaved.pObject)
            kSaved.pObject->Release();
    }
    m_kSaved.clear();
}

void GpuEffectRuntime::PutRenderState(uint32_t uiState, uint32_t uiValue)
{
    if (m_pManager)
        m_pManager->SetRenderState(uiState, uiValue);
    else
        m_pDevice->SetRenderState(uiState, uiValue);
}

void GpuEffectRuntime::PutTextureStageState(uint32_t uiStage, uint32_t uiType, uint32_t uiValue)
{
    if (m_pManager)
        m_pManager->SetTextureStageState(uiStage, uiType, uiValue);
    else
        m_pDevice->SetTextureStageState(uiStage, uiType, uiValue);
}

void GpuEffectRuntime::PutSamplerState(uint32_t uiSampler, uint32_t uiType, uint32_t uiValue)
{
    if (m_pManager)
        m_pManager->SetSamplerState(uiSampler, uiType, uiValue);
    else
        m_pDevice->SetSamplerState(uiSampler, uiType, uiValue);
}

void GpuEffectRuntime::PutTexture(uint32_t uiStage, GpuBaseTexture* pTexture)
{
    if (m_pManager)
        m_pManager->SetTexture(uiStage, pTexture);
    else
        m_pDevice->SetTexture(uiStage, pTexture);
}

void GpuEffectRuntime::PutVertexShader(GpuVertexShader* pShader)
{
    if (m_pManager)
        m_pManager->SetVertexShader(pShader);
    else
        m_pDevice->SetVertexShader(pShader);
}

void GpuEffectRuntime::PutPixelShader(GpuPixelShader* pShader)
{
    if (m_pManager)
        m_pManager->SetPixelShader(pShader);
    else
        m_pDevice->SetPixelShader(pShader);
}

GpuResult GpuCreateEffect(GpuDevice* pDevice, const void* pvData, size_t uBytes, const GpuEffectMacro* pMacros,
                          GpuEffectInclude* pInclude, uint32_t uiFlags, GpuEffect** ppEffect, std::string& kErrors)
{
    (void)uiFlags;
    kErrors.clear();
    if (!ppEffect)
        return GpuErr::INVALIDCALL;
    *ppEffect = nullptr;
    if (!pDevice || !pvData || uBytes == 0)
    {
        kErrors = "no device or effect data";
        return GpuErr::INVALIDCALL;
    }
    auto pModel = std::make_unique<GpuEffectModel>();
    uint64_t uiHash = 0;
    if (GpuEffectStoreIsStore(pvData, uBytes))
    {
        if (!GpuEffectStoreRead(pvData, uBytes, *pModel, uiHash, kErrors))
            return GpuErr::INVALIDCALL;
    }
    else
    {
        GpuEffectHlsl kHlsl;
        if (!GpuEffectFromSource(pvData, uBytes, pMacros, pInclude, *pModel, kHlsl, uiHash, kErrors) ||
            !GpuEffectCompileShaders(*pModel, kHlsl, kErrors))
            return GpuErr::INVALIDCALL;
    }
    GpuEffectRuntime* pEffect = GpuEffectRuntime::Create(pDevice, std::move(pModel), kErrors);
    if (!pEffect)
        return GpuErr::INVALIDCALL;
    *ppEffect = pEffect;
    return GpuErr::OK;
}
