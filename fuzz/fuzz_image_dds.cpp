// Feeds the input to the DDS reader.
#include "engine/scene/NiDdsFileReader.h"
#include "fuzz/ImageFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pucData, size_t uSize)
{
    static NiDdsFileReader s_kReader;
    return FuzzImageReader(s_kReader, pucData, uSize);
}
