// Feeds the input to the text icons as their ini table.
#include <cstddef>
#include <cstdint>

#include "Src/Common/Data/TextIcons.h"
#include "fuzz/MemoryInput.h"
#include "library/foundation/CQTexts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    MemoryInputContainer& kInput = InstallMemoryInput();
    if (uSize > 1 << 16)
        return 0;
    kInput.SetInput(pData, uSize);
    CQTexts texts;
    LoadTextIcons(&texts, "mem/in");
    (void)texts.FindEntry(CQSID("gold", true));
    return 0;
}
