// Feeds the input to the cursor readers: as a cursor file, as a 32 x 32
// bitmap, and through the file cursor, which tries both; a picture read is
// written again and read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/MemoryInput.h"
#include "library/shell/CQCursor.h"
#include "library/shell/CQCursorImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    MemoryInputContainer& kInput = InstallMemoryInput();
    std::vector<uint8_t> kImage;
    if (ReadCursorFile(pData, uSize, kImage) || ReadCursorBitmap(pData, uSize, kImage))
    {
        const std::vector<uint8_t> kFile = WriteCursorFile(kImage);
        std::vector<uint8_t> kBack;
        if (!ReadCursorFile(kFile.data(), kFile.size(), kBack) || kBack != kImage)
            abort();
    }
    kInput.SetInput(pData, uSize);
    CQWinCursor kCursor(CQSID("fuzz"), "mem/in");
    (void)kCursor.HasImage();
    return 0;
}
