#pragma once
// The device effect: a parsed effect bound to a device. Device shaders are
// made once from the stored shaders of the model; a pass sends its states,
// the textures of the samplers its shaders read and every constant its
// shaders' tables name, through the state manager when one is set.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/effect/GpuEffectModel.h"

struct GpuShaderBlob;
struct GpuShaderConstant;

class GpuEffectRuntime final : public GpuEffectReflection<GpuEffect>
{
public:
    // Null with the reason in kErrors when a stored shader is not a program
    // blob or the device refuses it.
    static GpuEffectRuntime* Create(GpuDevice* pDevice, std::unique_ptr<GpuEffectModel> pModel,
                                    std::string& kErrors);

    GpuEffect* QueryEffect() override
    {
        AddRef();
        return this;
    }
    GpuDevice* GetDevice() override { return m_pDevice; }
    GpuResult SetStateManager(GpuEffectStateManager* pManager) override;
    GpuEffectStateManager* GetStateManager() override { return m_pManager; }

    GpuResult SetTechnique(GpuEffectHandle hTechnique) override;
    GpuEffectHandle GetCurrentTechnique() override { return m_pTechnique; }
    GpuResult ValidateTechnique(GpuEffectHandle hTechnique) override;
    bool IsParameterUsed(GpuEffectHandle hParameter, GpuEffectHandle hTechnique) override;

    GpuResult Begin(uint32_t* puiPasses, uint32_t uiFlags) override;
    GpuResult BeginPass(uint32_t uiPass) override;
    GpuResult CommitChanges() override;
    GpuResult EndPass() override;
    GpuResult End() override;

    // The GL backend keeps nothing in the default pool for an effect.
    GpuResult OnLostDevice() override { return GpuErr::OK; }
    GpuResult OnResetDevice() override { return GpuErr::OK; }

    // The device sampler a shader of the pass reads the sampler parameter
    // through: its register.
    struct SamplerUse
    {
        const GpuEffectParam* pSampler = nullptr;
        uint32_t uiRegister = 0;
        // Its sampler_state, the texture that names and the parameter each
        // of its states names (null for a literal, same order).
        const GpuEffectSamplerBlock* pBlock = nullptr;
        const GpuEffectParam* pTexture = nullptr;
        std::vector<const GpuEffectParam*> kStateParams;
    };
    // One constant of a pass's shader and the parameter that fills it.
    struct ConstantUse
    {
        const GpuShaderConstant* pConstant = nullptr;
        const GpuEffectParam* pParam = nullptr;
        bool bVertex = true;
    };
    struct PassProgram
    {
        const GpuEffectPass* pPass = nullptr;
        // The tables of the pass's stored shaders (null without one).
        std::shared_ptr<const GpuShaderBlob> spVertex;
        std::shared_ptr<const GpuShaderBlob> spPixel;
        std::vector<ConstantUse> kConstants;
        std::vector<SamplerUse> kSamplers;
        // The parameter each state names, null for a literal (same order).
        std::vector<const GpuEffectParam*> kStateParams;
    };

private:
    GpuEffectRuntime(GpuDevice* pDevice, std::unique_ptr<GpuEffectModel> pModel);
    ~GpuEffectRuntime() override;

    bool Build(std::string& kErrors);
    SamplerUse UseOf(const GpuEffectParam& kSampler, uint32_t uiRegister) const;
    const std::vector<PassProgram>* ProgramsOf(const GpuEffectTechnique* pTechnique) const;
    // What BeginPass and CommitChanges send; with bChangedOnly only what
    // changed after revision m_uiSentRevision.
    void SendPass(const PassProgram& kProgram, bool bChangedOnly);
    void SendSampler(const SamplerUse& kUse, bool bChangedOnly);
    void SendConstant(const ConstantUse& kUse);
    void SaveStates(uint32_t uiFlags);
    void RestoreStates();

    // The sinks: the state manager when set, otherwise the device.
    void PutRenderState(uint32_t uiState, uint32_t uiValue);
    void PutTextureStageState(uint32_t uiStage, uint32_t uiType, uint32_t uiValue);
    void PutSamplerState(uint32_t uiSampler, uint32_t uiType, uint32_t uiValue);
    void PutTexture(uint32_t uiStage, GpuBaseTexture* pTexture);
    void PutVertexShader(GpuVertexShader* pShader);
    void PutPixelShader(GpuPixelShader* pShader);

    struct SavedState;

    GpuDevice* m_pDevice;
    GpuEffectStateManager* m_pManager = nullptr;
    const GpuEffectTechnique* m_pTechnique = nullptr;
    // Per shader of the model (null for shaders of the other stage).
    std::vector<GpuVertexShader*> m_kVertexShaders;
    std::vector<GpuPixelShader*> m_kPixelShaders;
    std::vector<std::shared_ptr<const GpuShaderBlob>> m_kBlobs;
    // Per technique, per pass.
    std::vector<std::vector<PassProgram>> m_kPrograms;
    std::vector<SavedState> m_kSaved;
    const PassProgram* m_pPass = nullptr;
    uint64_t m_uiSentRevision = 0;
    bool m_bBegun = false;
    // Register words last sent, per constant use of the current pass.
    std::vector<uint32_t> m_kScratch;
};
