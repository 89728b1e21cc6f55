// Feeds the input to the SGI reader.
#include "engine/scene/NiSgiFileReader.h"
#include "fuzz/ImageFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pucData, size_t uSize)
{
    static NiSgiFileReader s_kReader;
    return FuzzImageReader(s_kReader, pucData, uSize);
}
