// Loads the texture detail tables from the input: the bytes up to the first
// zero byte are "data/db/textures/base.tsv", up to the second
// "data/db/textures/texlods.tsv", the rest "data/db/textures/keys.dt"; then
// asks the widths of a few paths the way the renderer does.
#include <cstddef>
#include <cstdint>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Render/DataTextures.h"
#include "fuzz/InputFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    CInputFiles& input = CInputFiles::Mounted();
    const uint8_t* pCursor = pData;
    const uint8_t* pEnd = pData + uSize;
    input.TakePart("db/textures/base.tsv", pCursor, pEnd);
    input.TakePart("db/textures/texlods.tsv", pCursor, pEnd);
    input.File("db/textures/keys.dt").assign(pCursor, pEnd);
    {
        CData data;
        data.SetCacheFilesAllowed(false);
        data.Load();
        for (const char* pszPath : {"data/models/a.dds", "DATA/UI/b.bmp", "c", ""}) {
            for (uint32_t uWidth : {0u, 1u, 256u, 1024u, 0xFFFFFFFFu}) {
                for (int iQuality = -1; iQuality <= 4; ++iQuality) {
                    data.LodWidthFor(pszPath, uWidth, iQuality, true);
                    data.LodWidthFor(pszPath, uWidth, iQuality, false);
                }
            }
            TextureLodCallback(pszPath, 512);
        }
    }
    return 0;
}
