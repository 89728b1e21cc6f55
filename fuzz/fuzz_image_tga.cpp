// Feeds the input to the TGA reader.
#include "engine/scene/NiTgaFileReader.h"
#include "fuzz/ImageFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pucData, size_t uSize)
{
    static NiTgaFileReader s_kReader;
    return FuzzImageReader(s_kReader, pucData, uSize);
}
