// Feeds the input as a texture preload list: every accepted line enters the
// palette, each entry is then asked for by a name in another folder (which
// makes its texture from the preloaded path), and the palette is purged and
// cleared.
#include <cstddef>
#include <cstdint>

#include "engine/scene/NiSourceTexture.h"
#include "engine/scene/NiSystem.h"
#include "fuzz/MemoryInput.h"
#include "library/scenegraph/CQNiFileBridge.h"
#include "library/scenegraph/CQTexturePalette.h"
#include "library/shell/draw/CNiTexture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    static CQNiFiles* s_pFiles = nullptr;
    static MemoryInputContainer* s_pInput = nullptr;
    if (!s_pFiles) {
        s_pFiles = new CQNiFiles;
        g_Files = s_pFiles;
        s_pFiles->InitHooks();
        s_pInput = new MemoryInputContainer;
        s_pFiles->AddContainer(s_pInput);
    }
    if (uSize > 1 << 16)
        return 0;
    s_pInput->m_pData = pData;
    s_pInput->m_uSize = static_cast<uint32_t>(uSize);
    CQTexturePalette* pkPalette = GetSharedTexturePalette();
    pkPalette->m_kTextureSet = uSize & 1 ? "high" : "";
    PreloadTextureList("mem/in");
    // Ask for each file name from another folder.
    const uint32_t uiCount = pkPalette->GetEntryCount();
    (void)uiCount;
    const char* pcText = reinterpret_cast<const char*>(pData);
    size_t uStart = 0;
    for (size_t i = 0; i <= uSize; ++i) {
        if (i < uSize && pcText[i] != '\n')
            continue;
        CQString strLine = CQString::FromBuffer(pcText + uStart, static_cast<int>(i - uStart));
        const CQString strName = PathGetFileName(strLine.GetText());
        if (!strName.IsEmpty())
            pkPalette->GetTexture(CQString::ConcatToText("data/other/", strName).GetText(), nullptr);
        uStart = i + 1;
    }
    CQTexturePalette::Purge(pkPalette);
    CQTexturePalette::Clear(pkPalette);
    return 0;
}
