// Feeds the input to the DX9 sampling rewrite as HLSL text and to the
// shader-program blob reader; an accepted blob must write back to the same
// bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gpu/GpuShaderBlob.h"
#include "platform/hlsl/HlslSamplingRewrite.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    std::string kOut;
    HlslRewriteSampling(reinterpret_cast<const char*>(pData), uSize, kOut);

    GpuShaderBlob kBlob;
    if (GpuShaderBlobRead(pData, uSize, kBlob))
    {
        std::vector<uint8_t> kWritten;
        if (!GpuShaderBlobWrite(kBlob, kWritten) || kWritten.size() != uSize ||
            !std::equal(kWritten.begin(), kWritten.end(), pData))
            std::abort();
    }
    return 0;
}
