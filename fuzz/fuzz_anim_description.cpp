// Feeds the input to the animation description reader as a whole file, and
// to the text and the binary body readers directly (so that the fuzzer need
// not find a header first), at each version that changes what they read.
// Every description read is then walked: ids, transitions, paths.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/scene/NiStreamReader.h"
#include "engine/scene/NiSceneLoaders.h"
#include "engine/scene/animation/NiKfmDescription.h"

namespace
{
void Walk(NiKfmDescription& kDescription)
{
    kDescription.SetBasePath("data\\chars\\");
    kDescription.GetFullModelPath();
    uint32_t* puiIDs = nullptr;
    const uint32_t uiCount = kDescription.GetSequenceIDs(puiIDs);
    for (uint32_t i = 0; i < uiCount; i++)
    {
        if (!kDescription.GetSequence(puiIDs[i]))
            abort();
        kDescription.GetFullKFPath(puiIDs[i]);
        for (uint32_t j = 0; j < uiCount; j++)
        {
            bool bExists = false;
            kDescription.HasTransition(puiIDs[i], puiIDs[j], bExists);
            if (NiKfmDescription::KfmTransition* pkTransition = kDescription.GetTransition(puiIDs[i], puiIDs[j]))
            {
                pkTransition->GetResolvedType();
                pkTransition->GetResolvedDuration();
            }
        }
    }
    NiContainerFree(puiIDs);
    kDescription.AdjustChainSteps();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    NiMainStartup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    const uint32_t uiLive = LiveObjectCount;
    {
        RefPtr<NiKfmDescription> spWhole = new NiKfmDescription;
        const uint32_t uiResult = spWhole->ReadFromMemory(pData, uSize);
        if (uiResult != 0 && uiResult != 13 && uiResult != 14 && uiResult != 15)
            abort();
        Walk(*spWhole);
    }
    struct Body
    {
        uint32_t m_uiVersion;
        bool m_bBinary;
        bool m_bOldKind;
    };
    const Body akBodies[] = {
        {0x01010000, false, false}, {0x01050000, false, true}, {0x02010000, false, true},
        {0x01020000, true, false},  {0x01020200, true, false}, {0x01020400, true, false},
    };
    for (const Body& k : akBodies)
    {
        RefPtr<NiKfmDescription> spBody = new NiKfmDescription;
        NiStreamReader kReader(pData, uSize);
        if (k.m_bBinary)
            ReadKfmBinary(*spBody, kReader, k.m_uiVersion);
        else
            ReadKfmText(*spBody, kReader, k.m_uiVersion, k.m_bOldKind);
        Walk(*spBody);
    }
    // Descriptions are reference-counted objects; nothing may be left.
    if (LiveObjectCount != uiLive)
        abort();
    return 0;
}
