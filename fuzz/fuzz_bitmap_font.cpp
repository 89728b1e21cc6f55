// Feeds the input to the bitmap font reader, then measures a text with the
// glyphs it kept and loads it again through the font cache.
#include <cstddef>
#include <cstdint>

#include "fuzz/MemoryInput.h"
#include "library/shell/draw/CQBitmapFont.h"
#include "library/shell/draw/CQFontCache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    MemoryInputContainer& kInput = InstallMemoryInput();
    if (uSize > (1u << 20))
        return 0;
    CQBitmapFont kFont;
    if (kFont.LoadFromMemory(pData, uSize))
    {
        (void)kFont.GetTextWidth(u"Fuzz text\u00e9", 0);
        (void)kFont.GetCharWidth(u'A');
        (void)kFont.GetFaceName();
    }
    kInput.SetInput(pData, uSize);
    CQFontCache kCache;
    if (CQFont* pFont = kCache.LoadFont("mem/in"))
        (void)pFont->GetTextWidth(u"ab", 1);
    return 0;
}
