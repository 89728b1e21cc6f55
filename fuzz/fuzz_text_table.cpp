// Feeds the input to the text loading as a text table and as an alias table.
// The first byte picks the language, so that the language columns are read
// as well; the rest is the file.
#include <cstddef>
#include <cstdint>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/CDataTexts.h"
#include "Src/Common/Data/CTexts.h"
#include "Src/Common/Data/Languages.h"
#include "fuzz/MemoryInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    static const char* const s_apszLanguages[] = {"en", "pt-BR", "de", ""};
    static CTexts* s_pTexts = CTexts::Create();
    MemoryInputContainer& kInput = InstallMemoryInput();
    if (uSize < 1 || uSize > 1 << 16)
        return 0;
    g_sLanguage = s_apszLanguages[pData[0] % 4];
    g_sBaseLanguage = BaseLanguageOf(g_sLanguage);
    kInput.SetInput(pData + 1, uSize - 1);

    s_pTexts->Clear();
    CData::LoadTextTable("mem/in");
    s_pTexts->LoadAliases("mem/in");
    CQStringWVector texts;
    s_pTexts->AddAll(texts);
    CQStringW text;
    s_pTexts->GetText(text, "sid", QTEXT_MISSING_MARKER);
    return 0;
}
