#pragma once
// Effect sources for the tests: files of tests/data/effects and an include
// handler that serves named texts and counts what it opened and closed.
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/effect/GpuEffect.h"

inline std::string ReadEffectFile(const char* pcName)
{
    std::ifstream kFile(std::string(QUANDOR_TEST_DATA) + "/effects/" + pcName, std::ios::binary);
    std::stringstream kText;
    kText << kFile.rdbuf();
    return kText.str();
}

class TestEffectInclude final : public GpuEffectInclude
{
public:
    GpuResult Open(uint32_t uiType, const char* pcName, const void*, const void** ppvData, uint32_t* puiBytes) override
    {
        kOpened.push_back(std::string(uiType == INCLUDE_SYSTEM ? "<" : "\"") + pcName);
        auto it = kFiles.find(pcName);
        if (it == kFiles.end())
            return GpuErr::FAIL;
        *ppvData = it->second.data();
        *puiBytes = uint32_t(it->second.size());
        ++iOpen;
        return GpuErr::OK;
    }
    GpuResult Close(const void*) override
    {
        --iOpen;
        return GpuErr::OK;
    }

    std::map<std::string, std::string> kFiles;
    std::vector<std::string> kOpened;
    int iOpen = 0;   // opened and not yet closed
};
