// Feeds the input to the reader of scene files holding one pixel data.
#include "engine/scene/NiSceneImageFileReader.h"
#include "engine/scene/NiSceneLoaders.h"
#include "engine/scene/NiSystem.h"
#include "fuzz/ImageFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pucData, size_t uSize)
{
    // The comma expression runs the startup once, on the first input, and before the static reader
    // below is constructed.
    static bool s_bStarted = (NiMainStartup(), true);
    (void)s_bStarted;
    static NiSceneImageFileReader s_kReader;
    SceneMemoryStream kStream(pucData, (uint32_t)uSize);
    NiPixelDataPtr spData = s_kReader.ReadImage(kStream, nullptr);
    // Input that yields no pixel data ends here; an accepted image is also converted to 32-bit
    // RGBA.
    if (spData)
    {
        static NiImageLoader* s_pkLoader = new NiImageLoader;
        s_pkLoader->ConvertPixelData(*spData, NiPixelLayout::RGBA32, nullptr, false);
    }
    return 0;
}
