// Feeds the input to the effect preprocessor, parser and reflection. The
// input is the main source up to the first line "//@file <name>"; each such
// line starts an include file of that name, so includes come from the input
// itself. A parsed effect must store and read back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fuzz/EffectFuzz.h"
#include "platform/effect/GpuEffectParser.h"
#include "platform/effect/GpuEffectStore.h"

namespace
{
class InputInclude final : public GpuEffectInclude
{
public:
    GpuResult Open(uint32_t, const char* pcName, const void*, const void** ppvData, uint32_t* puiBytes) override
    {
        auto it = m_kFiles.find(pcName);
        if (it == m_kFiles.end())
            return GpuErr::FAIL;
        *ppvData = it->second.data();
        *puiBytes = uint32_t(it->second.size());
        return GpuErr::OK;
    }
    GpuResult Close(const void*) override { return GpuErr::OK; }

    std::map<std::string, std::string> m_kFiles;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    const std::string kInput(reinterpret_cast<const char*>(pData), uSize);
    static const char s_acMarker[] = "//@file ";
    InputInclude kInclude;
    size_t uMain = kInput.find(s_acMarker);
    const std::string kMain = kInput.substr(0, uMain);
    while (uMain != std::string::npos)
    {
        const size_t uName = uMain + sizeof(s_acMarker) - 1;
        const size_t uLineEnd = kInput.find('\n', uName);
        if (uLineEnd == std::string::npos)
            break;
        const size_t uNext = kInput.find(s_acMarker, uLineEnd);
        kInclude.m_kFiles[kInput.substr(uName, uLineEnd - uName)] =
            kInput.substr(uLineEnd + 1, (uNext == std::string::npos ? kInput.size() : uNext) - uLineEnd - 1);
        uMain = uNext;
    }
    const GpuEffectMacro akMacros[] = {{"_SHADER_DETAIL_", "1"}, {"EMPTY", ""}, {nullptr, nullptr}};
    GpuEffectModel kModel;
    GpuEffectHlsl kHlsl;
    uint64_t uiHash = 0;
    std::string kErrors;
    if (!GpuEffectFromSource(kMain.data(), kMain.size(), akMacros, &kInclude, kModel, kHlsl, uiHash, kErrors))
    {
        if (kErrors.empty())
            std::abort();
        return 0;
    }
    std::vector<uint8_t> kStored;
    if (!GpuEffectStoreWrite(kModel, uiHash, kStored))
        return 0;
    GpuEffectModel kRead;
    uint64_t uiReadHash = 0;
    if (!GpuEffectStoreRead(kStored.data(), kStored.size(), kRead, uiReadHash, kErrors) || uiReadHash != uiHash)
        std::abort();
    std::vector<uint8_t> kAgain;
    if (!GpuEffectStoreWrite(kRead, uiReadHash, kAgain) || kAgain != kStored)
        std::abort();
    FuzzWalkModel(kModel);
    return 0;
}
