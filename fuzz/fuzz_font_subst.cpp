// Feeds the input to the font substitution as its substitution file: every
// key form is looked up for a few requests, and one font is made from the
// last answer (faces are opened without a device).
#include <cstddef>
#include <cstdint>

#include "fuzz/MemoryInput.h"
#include "library/scenegraph/CQNiFileBridge.h"
#include "library/shell/draw/CNiFont.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    static CQNiFiles* s_pFiles = nullptr;
    static MemoryInputContainer* s_pInput = nullptr;
    if (!s_pFiles) {
        s_pFiles = new CQNiFiles;
        s_pInput = new MemoryInputContainer;
        s_pFiles->AddContainer(s_pInput);
        g_Files = s_pFiles;
        SetFontSubstitutionPath("mem/in");
    }
    if (uSize > 1 << 16)
        return 0;
    s_pInput->m_pData = pData;
    s_pInput->m_uSize = static_cast<uint32_t>(uSize);
    TFontRequest kRequest{CQString(), 0, false};
    for (const char* pcName : {"Tahoma", "Verdana", "Arial"})
        for (int iSize : {8, 12})
            for (bool bBold : {false, true})
                kRequest = SubstituteFont(CQString(pcName), iSize, bBold);
    CNiFont kFont(12, QFONT_BOLD, "Tahoma");
    (void)kFont.GetTextWidth(u"Fuzz  ", 0);
    (void)kRequest;
    return 0;
}
