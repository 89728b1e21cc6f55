/*
 * Follows the handles and counts that a model reports back into the model, to exercise its
 * accessors on whatever was loaded. FuzzWalkModel goes over the techniques and passes and hands
 * top-level parameters and annotations to FuzzWalkParameter, which recurses through their own
 * annotations and nested parameters. The values read are not checked, and the walk also writes
 * values, so the model is changed afterwards.
 */
#pragma once
// Walks the whole reflection of an effect model: every parameter, element,
// member and annotation through every getter, every technique and pass.
#include <cstdint>
#include <vector>

#include "platform/effect/GpuEffect.h"
#include "platform/effect/GpuEffectModel.h"

inline void FuzzWalkParameter(GpuEffectModel& kModel, GpuEffectHandle h, uint32_t uiDepth)
{
    GpuEffectParameterDesc kDesc;
    if (!h || uiDepth > 16 || kModel.GetParameterDesc(h, &kDesc) != GpuErr::OK)
        return;
    // The extra byte keeps the buffer non-empty when Bytes is 0 and offers GetValue more room than
    // Bytes; SetValue below passes the exact size.
    std::vector<uint8_t> kValue(kDesc.Bytes + 1);
    kModel.GetValue(h, kValue.data(), uint32_t(kValue.size()));
    bool b;
    int32_t i;
    float af[16];
    const char* pc;
    GpuBaseTexture* pTexture;
    kModel.GetBool(h, &b);
    kModel.GetInt(h, &i);
    kModel.GetFloat(h, af);
    kModel.GetVector(h, af);
    kModel.GetMatrix(h, af);
    kModel.GetMatrixTranspose(h, af);
    kModel.GetString(h, &pc);
    kModel.GetTexture(h, &pTexture);
    // The first 16 floats are 1 and the other 48 are 0, enough for the one matrix set below.
    const float afOnes[64] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    kModel.SetFloat(h, 1.0f);
    kModel.SetVector(h, afOnes);
    kModel.SetMatrixTransposeArray(h, afOnes, 1);
    kModel.SetValue(h, kValue.data(), kDesc.Bytes);
    // Runs to the first null handle, not to a count from kDesc. Depths 0 to 16 are visited; a
    // handle at depth 17 returns at once, which bounds the recursion.
    for (uint32_t ui = 0; kModel.GetAnnotation(h, ui); ++ui)
        FuzzWalkParameter(kModel, kModel.GetAnnotation(h, ui), uiDepth + 1);
    for (uint32_t ui = 0; kModel.GetParameter(h, ui); ++ui)
        FuzzWalkParameter(kModel, kModel.GetParameter(h, ui), uiDepth + 1);
}

inline void FuzzWalkModel(GpuEffectModel& kModel)
{
    GpuEffectDesc kDesc;
    kModel.GetDesc(&kDesc);
    for (uint32_t ui = 0; ui < kDesc.Parameters; ++ui)
        FuzzWalkParameter(kModel, kModel.GetParameter(nullptr, ui), 0);
    for (uint32_t ui = 0; ui < kDesc.Techniques; ++ui)
    {
        const GpuEffectHandle hTechnique = kModel.GetTechnique(ui);
        GpuEffectTechniqueDesc kTechnique;
        if (kModel.GetTechniqueDesc(hTechnique, &kTechnique) != GpuErr::OK)
            continue;
        kModel.GetTechniqueByName(kTechnique.Name);
        for (uint32_t uiAnnotation = 0; uiAnnotation < kTechnique.Annotations; ++uiAnnotation)
            FuzzWalkParameter(kModel, kModel.GetAnnotation(hTechnique, uiAnnotation), 0);
        for (uint32_t uiPass = 0; uiPass < kTechnique.Passes; ++uiPass)
        {
            GpuEffectPassDesc kPass;
            const GpuEffectHandle hPass = kModel.GetPass(hTechnique, uiPass);
            if (kModel.GetPassDesc(hPass, &kPass) != GpuErr::OK)
                continue;
            std::vector<GpuEffectSemantic> kSemantics;
            if (kPass.pVertexShaderFunction)
            {
                GpuGetShaderVersion(kPass.pVertexShaderFunction);
                GpuGetShaderInputSemantics(kPass.pVertexShaderFunction, kSemantics);
            }
            for (uint32_t uiAnnotation = 0; uiAnnotation < kPass.Annotations; ++uiAnnotation)
                FuzzWalkParameter(kModel, kModel.GetAnnotation(hPass, uiAnnotation), 0);
        }
    }
}
