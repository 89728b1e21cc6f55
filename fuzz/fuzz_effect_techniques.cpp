// Parses the input as the techniques of effect source and reads every one of
// them into technique sets, as an effect file does: annotations, sets by
// shader name, the technique walk and the shader descriptions. The input's
// text from its first "technique" on follows fixed declarations and shader
// functions: the shader bodies are the shader compiler's to parse, not the
// effect reader's, and the system's compiler crashes on some malformed ones.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/renderer/NiD3DXEffectParameter.h"
#include "engine/renderer/NiD3DXEffectTechnique.h"
#include "engine/renderer/NiD3DXEffectTechniqueSet.h"
#include "engine/scene/ShaderAttributeInfo.h"
#include "engine/scene/ShaderInfo.h"
#include "platform/effect/GpuEffect.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    static const char s_szShaders[] =
        "float4x4 WorldViewProj : WORLDVIEWPROJECTION;\nfloat4x3 Bones[20] : SKINBONEMATRIX3;\nfloat Time : TIME;\n"
        "float4 main_vs(float3 pos : POSITION, float3 n : NORMAL, float2 uv : TEXCOORD0) : POSITION\n{\n"
        "    return mul(float4(pos + n * Time, 1.0), WorldViewProj);\n}\n"
        "float4 main_ps() : COLOR { return float4(1.0, 0.5, 0.25, 1.0); }\n";
    const std::string strInput(reinterpret_cast<const char*>(pData), uSize);
    const size_t uTechniques = strInput.find("technique");
    if (uTechniques == std::string::npos)
        return 0;
    const std::string strSource = s_szShaders + strInput.substr(uTechniques);
    GpuEffectCompiler* pkCompiler = nullptr;
    std::string kErrors;
    if (GpuCreateEffectCompiler(strSource.data(), strSource.size(), nullptr, nullptr, 0, &pkCompiler, kErrors) != 0 ||
        !pkCompiler)
        return 0;
    {
        NiD3DXTechniqueSetMap kSets;
        PtrList<NiD3DXEffectParameter> kParameters;
        GpuEffectDesc kDesc;
        pkCompiler->GetDesc(&kDesc);
        uint32_t uiTechniques = 0;
        for (uint32_t i = 0; i < kDesc.Techniques; i++)
        {
            const NiD3DXTechniqueDesc* pkDesc = ParseTechnique(pkCompiler, pkCompiler->GetTechnique(i));
            if (!pkDesc)
                continue;
            auto* pkTechnique = new NiD3DXEffectTechnique;
            pkTechnique->InitFromDesc(*pkDesc);
            AddTechnique(kSets, kParameters, pkCompiler, pkTechnique);
            uiTechniques++;
        }
        // Every technique is reachable from its set, at its own number.
        uint32_t uiWalked = 0;
        for (NiD3DXEffectTechnique* p = kSets.FirstTechnique(); p; p = kSets.NextTechnique())
        {
            if (kSets.GetTechnique(p->GetSetName(), p->GetImplementation()) != p)
                std::abort();
            uiWalked++;
        }
        if (uiWalked > uiTechniques)
            std::abort();
        PtrList<ShaderAttributeInfo> kAttributes;
        for (ShaderInfo* p = kSets.GetFirstShaderDesc(kAttributes); p; p = kSets.GetNextShaderDesc(kAttributes))
        {
            if (p->GetImplementationCount() == 0)
                std::abort();
        }
    }
    pkCompiler->Release();
    return 0;
}
