/*
 * Supplies short factory functions from which a test puts a GpuEffectModel together, and a state
 * manager that turns calls into text. States go into Pass, passes into AddTechnique, and the model
 * takes them over by move. Shaders come first, because a shader state holds the index that
 * AddShader returns. A runtime made from the model is then given a RecordingStateManager, and the
 * test compares m_kLines with the strings it expects.
 */
#pragma once
// Builds effect models by hand for the device-effect tests: parameters,
// sampler blocks, shaders compiled from HLSL and techniques, and a state
// manager that writes down every call it receives.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/effect/GpuEffectModel.h"
#include "platform/effect/GpuEffectRuntime.h"
#include "platform/gpu/GpuRecords.h"
#include "platform/gpu/GpuShaderBlob.h"
#include "platform/hlsl/HlslCompiler.h"

namespace EffectBuild
{
// kInit takes raw 32-bit words, one for each component: an integer goes in as it is, a float
// through FloatWord. There is no argument for arrays, so a test sets uiElements on the result
// before handing it to the model.
inline std::unique_ptr<GpuEffectParam> Numeric(const char* pcName, uint32_t uiClass, uint32_t uiType, uint32_t uiRows,
                                               uint32_t uiColumns, std::vector<uint32_t> kInit = {})
{
    auto p = std::make_unique<GpuEffectParam>();
    p->kName = pcName;
    p->uiClass = uiClass;
    p->uiType = uiType;
    p->uiRows = uiRows;
    p->uiColumns = uiColumns;
    p->kInitWords = std::move(kInit);
    return p;
}

// kBlocks holds indices returned by the model's AddSamplerBlock; texture parameters leave it
// empty.
inline std::unique_ptr<GpuEffectParam> Object(const char* pcName, uint32_t uiType, std::vector<uint32_t> kBlocks = {})
{
    auto p = std::make_unique<GpuEffectParam>();
    p->kName = pcName;
    p->uiClass = GpuEffectClass::OBJECT;
    p->uiType = uiType;
    p->kSamplerBlocks = std::move(kBlocks);
    return p;
}

// Carries one literal word. A state with several words or with float values is made here and then
// altered through kWords and bFloat.
inline GpuEffectState State(uint32_t uiKind, uint32_t uiIndex, uint32_t uiState, uint32_t uiWord)
{
    GpuEffectState k;
    k.uiKind = uiKind;
    k.uiIndex = uiIndex;
    k.uiState = uiState;
    k.kWords = {uiWord};
    return k;
}

// Names a parameter in place of a value, so a later change of that parameter alters what the state
// sends at the next CommitChanges.
inline GpuEffectState StateOf(uint32_t uiKind, uint32_t uiIndex, uint32_t uiState, const char* pcParameter)
{
    GpuEffectState k;
    k.uiKind = uiKind;
    k.uiIndex = uiIndex;
    k.uiState = uiState;
    k.kParameter = pcParameter;
    return k;
}

inline GpuEffectState ShaderState(uint32_t uiKind, uint32_t uiShader)
{
    GpuEffectState k;
    k.uiKind = uiKind;
    k.uiShader = uiShader;
    return k;
}

// Compiles one entry of the source into a shader of the model.
inline uint32_t AddShader(GpuEffectModel& kModel, const char* pcSource, const char* pcEntry, const char* pcProfile)
{
    GpuEffectShader kShader;
    kShader.uiStage = HlslProfileStage(pcProfile);
    kShader.kProfile = pcProfile;
    kShader.kEntry = pcEntry;
    std::string kErrors;
    // EXPECT is used because a fatal ASSERT cannot stand in a function that returns a value. After
    // a failed compile the shader is still added, so the indices of later shaders do not shift.
    EXPECT_TRUE(HlslCompile(pcSource, strlen(pcSource), pcEntry, pcProfile, kShader.kCode, kErrors)) << kErrors;
    return kModel.AddShader(std::move(kShader));
}

// Copies the shader indices out of the states, so that the pass's own fields agree with its list.
// If a stage is named twice the last one counts; if it is not named, the field keeps its default.
inline std::unique_ptr<GpuEffectPass> Pass(const char* pcName, std::vector<GpuEffectState> kStates)
{
    auto p = std::make_unique<GpuEffectPass>();
    p->kName = pcName;
    for (const GpuEffectState& k : kStates)
    {
        if (k.uiKind == GpuEffectState::KIND_VERTEX_SHADER)
            p->uiVertexShader = k.uiShader;
        if (k.uiKind == GpuEffectState::KIND_PIXEL_SHADER)
            p->uiPixelShader = k.uiShader;
    }
    p->kStates = std::move(kStates);
    return p;
}

inline void AddTechnique(GpuEffectModel& kModel, const char* pcName, std::vector<std::unique_ptr<GpuEffectPass>> kPasses)
{
    auto p = std::make_unique<GpuEffectTechnique>();
    p->kName = pcName;
    p->kPasses = std::move(kPasses);
    kModel.AddTechnique(std::move(p));
}

// Copies the bits and does not convert the value: 1.0f becomes 0x3F800000, not 1.
inline uint32_t FloatWord(float f)
{
    uint32_t ui;
    std::memcpy(&ui, &f, 4);
    return ui;
}
} // namespace EffectBuild

// Writes each call as one line; constants with their values.
class RecordingStateManager final : public GpuEffectStateManager
{
public:
    // The count does not govern lifetime: nothing is deleted at zero, since tests keep the manager
    // on the stack. It starts at 1 for the test itself, so a reference taken by an effect shows as
    // 2.
    uint32_t AddRef() override { return ++m_uiRefs; }
    uint32_t Release() override { return --m_uiRefs; }
    GpuResult SetTransform(uint32_t uiState, const GpuMatrix* pMatrix) override
    {
        // One element stands for the whole matrix, so matrices that differ elsewhere give the same
        // line. Materials and lights are shortened in the same way, to the red of their diffuse
        // colour and a few fields.
        return Add("SetTransform(%u, %g)", uiState, pMatrix->m[3][0]);
    }
    GpuResult SetMaterial(const GpuMaterial* p) override
    {
        return Add("SetMaterial(%g, %g)", p->Diffuse.r, p->Power);
    }
    GpuResult SetLight(uint32_t ui, const GpuLight* p) override
    {
        return Add("SetLight(%u, %u, %g, %g)", ui, p->Type, p->Diffuse.r, p->Range);
    }
    GpuResult LightEnable(uint32_t ui, bool b) override { return Add("LightEnable(%u, %d)", ui, int(b)); }
    GpuResult SetRenderState(uint32_t uiState, uint32_t uiValue) override
    {
        return Add("SetRenderState(%u, %u)", uiState, uiValue);
    }
    GpuResult SetTexture(uint32_t uiStage, GpuBaseTexture* pTexture) override
    {
        // The text tells only texture from null, so the pointer is kept for tests that check which
        // texture was sent. No reference is taken.
        m_kTextures.push_back(pTexture);
        return Add("SetTexture(%u, %s)", uiStage, pTexture ? "texture" : "null");
    }
    GpuResult SetTextureStageState(uint32_t uiStage, uint32_t uiType, uint32_t uiValue) override
    {
        return Add("SetTextureStageState(%u, %u, %u)", uiStage, uiType, uiValue);
    }
    GpuResult SetSamplerState(uint32_t uiSampler, uint32_t uiType, uint32_t uiValue) override
    {
        return Add("SetSamplerState(%u, %u, %u)", uiSampler, uiType, uiValue);
    }
    GpuResult SetNPatchMode(float f) override { return Add("SetNPatchMode(%g)", f); }
    GpuResult SetFVF(uint32_t ui) override { return Add("SetFVF(%u)", ui); }
    GpuResult SetVertexShader(GpuVertexShader* p) override { return Add("SetVertexShader(%s)", p ? "vs" : "null"); }
    GpuResult SetPixelShader(GpuPixelShader* p) override { return Add("SetPixelShader(%s)", p ? "ps" : "null"); }
    GpuResult SetVertexShaderConstantF(uint32_t uiStart, const float* pf, uint32_t uiCount) override
    {
        return Floats("VSF", uiStart, pf, uiCount);
    }
    GpuResult SetVertexShaderConstantI(uint32_t uiStart, const int32_t* pi, uint32_t uiCount) override
    {
        // An integer register has four components, hence the factor; a boolean register is a
        // single word, so the B variants pass the count unchanged.
        return Ints("VSI", uiStart, pi, 4 * uiCount);
    }
    GpuResult SetVertexShaderConstantB(uint32_t uiStart, const int32_t* pi, uint32_t uiCount) override
    {
        return Ints("VSB", uiStart, pi, uiCount);
    }
    GpuResult SetPixelShaderConstantF(uint32_t uiStart, const float* pf, uint32_t uiCount) override
    {
        return Floats("PSF", uiStart, pf, uiCount);
    }
    GpuResult SetPixelShaderConstantI(uint32_t uiStart, const int32_t* pi, uint32_t uiCount) override
    {
        return Ints("PSI", uiStart, pi, 4 * uiCount);
    }
    GpuResult SetPixelShaderConstantB(uint32_t uiStart, const int32_t* pi, uint32_t uiCount) override
    {
        return Ints("PSB", uiStart, pi, uiCount);
    }

    std::vector<std::string> m_kLines;
    std::vector<GpuBaseTexture*> m_kTextures;
    uint32_t m_uiRefs = 1;

private:
    // The implicit this pointer is argument 1, so the format is argument 2 and its values start at
    // 3.
    GpuResult Add(const char* pcFormat, ...) __attribute__((format(printf, 2, 3)))
    {
        char acLine[256];
        va_list kArgs;
        va_start(kArgs, pcFormat);
        vsnprintf(acLine, sizeof(acLine), pcFormat, kArgs);
        va_end(kArgs);
        m_kLines.push_back(acLine);
        return GpuErr::OK;
    }
    // uiCount is in registers of four floats. Two registers from 5 on give "VSF(5:" followed by
    // eight values and ")".
    GpuResult Floats(const char* pcName, uint32_t uiStart, const float* pf, uint32_t uiCount)
    {
        std::string k = std::string(pcName) + "(" + std::to_string(uiStart) + ":";
        for (uint32_t u = 0; u < 4 * uiCount; ++u)
        {
            char ac[32];
            snprintf(ac, sizeof(ac), " %g", pf[u]);
            k += ac;
        }
        m_kLines.push_back(k + ")");
        return GpuErr::OK;
    }
    GpuResult Ints(const char* pcName, uint32_t uiStart, const int32_t* pi, uint32_t uiWords)
    {
        std::string k = std::string(pcName) + "(" + std::to_string(uiStart) + ":";
        for (uint32_t u = 0; u < uiWords; ++u)
            k += " " + std::to_string(pi[u]);
        m_kLines.push_back(k + ")");
        return GpuErr::OK;
    }
};
