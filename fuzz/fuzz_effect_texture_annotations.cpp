// Parses the input as effect source and reads the texture annotations of
// every parameter as the application does: generated-texture descriptors
// (sizes kept within their limits) and the file-texture paths, with the
// cache walking the effect and a generator that makes nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Src/Common/Render/EffectTextures.h"
#include "platform/effect/GpuEffect.h"

namespace
{
class NoTextures : public CEffectTextures
{
public:
    NoTextures() : CEffectTextures(nullptr) {}
    GpuBaseTexture* GenerateEffectTexture(const TEffectTexture& kDesc) override
    {
        if (kDesc.iWidth < 1 || kDesc.iWidth > TEffectTexture::MAX_EDGE || kDesc.iHeight < 0 ||
            kDesc.iHeight > TEffectTexture::MAX_EDGE || kDesc.iDepth < 0 || kDesc.iDepth > TEffectTexture::MAX_DEPTH ||
            kDesc.strFunction.GetLength() > int(TEffectTexture::MAX_FUNCTION))
            std::abort();
        return nullptr;
    }
    GpuBaseTexture* LoadTextureFile(const char* pszPath) override
    {
        if (!pszPath)
            std::abort();
        return nullptr;
    }
};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    GpuEffectCompiler* pkCompiler = nullptr;
    std::string kErrors;
    if (GpuCreateEffectCompiler(pData, uSize, nullptr, nullptr, 0, &pkCompiler, kErrors) != 0 || !pkCompiler)
        return 0;
    {
        GpuEffectDesc kDesc;
        pkCompiler->GetDesc(&kDesc);
        for (uint32_t i = 0; i < kDesc.Parameters; i++) {
            TEffectTexture kTexture;
            ReadEffectTextureDesc(pkCompiler, pkCompiler->GetParameter(nullptr, i), kTexture);
        }
        NoTextures kTextures;
        kTextures.CreateEffectTextures(pkCompiler, nullptr);
        kTextures.LoadEffectFileTextures(pkCompiler, nullptr);
        if (kTextures.GetGeneratedCount() != 0 || kTextures.GetFileCount() != 0)
            std::abort();
    }
    pkCompiler->Release();
    return 0;
}
