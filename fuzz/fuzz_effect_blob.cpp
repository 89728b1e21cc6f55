// Feeds the input to the reader of stored effects; an accepted form must
// write back to the same bytes, and its reflection is walked.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/EffectFuzz.h"
#include "platform/effect/GpuEffectStore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    GpuEffectModel kModel;
    uint64_t uiHash = 0;
    std::string kErrors;
    if (!GpuEffectStoreRead(pData, uSize, kModel, uiHash, kErrors))
    {
        if (kErrors.empty())
            std::abort();
        return 0;
    }
    std::vector<uint8_t> kWritten;
    if (!GpuEffectStoreWrite(kModel, uiHash, kWritten) || kWritten.size() != uSize ||
        !std::equal(kWritten.begin(), kWritten.end(), pData))
        std::abort();
    FuzzWalkModel(kModel);
    return 0;
}
