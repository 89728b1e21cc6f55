// Feeds the input to the BMP reader.
#include "engine/scene/NiBmpFileReader.h"
#include "fuzz/ImageFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pucData, size_t uSize)
{
    static NiBmpFileReader s_kReader;
    return FuzzImageReader(s_kReader, pucData, uSize);
}
