// Parses the input as effect source and reads every technique of it into
// technique sets, as an effect file does: annotations, sets by shader name,
// the technique walk and the shader descriptions.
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
    GpuEffectCompiler* pkCompiler = nullptr;
    std::string kErrors;
    if (GpuCreateEffectCompiler(pData, uSize, nullptr, nullptr, 0, &pkCompiler, kErrors) != 0 || !pkCompiler)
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
