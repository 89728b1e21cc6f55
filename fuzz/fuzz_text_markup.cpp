// Feeds the input as UTF-8 markup to the text layout (the localised texts
// carry it from data files), at a line width taken from the first byte, with
// fixed-advance fonts and a colour table.
#include <cstddef>
#include <cstdint>
#include <string>

#include "library/foundation/CQFontService.h"
#include "library/foundation/CQFormat.h"
#include "library/foundation/CQText.h"
#include "library/foundation/CQVarList.h"
#include "library/foundation/CQVectorVariants.h"
#include "tests/foundation/TestFixedFont.h"

namespace
{
class Service : public CQFontService
{
public:
    Service() { m_Colors.SetVar(CQSID("gold"), colora(1.0f, 0.5f, 0.0f, 1.0f)); }
    CQFont* ScaleFont(CQFont* pFont) override { return pFont; }
    float GetScale() const override { return 1.0f; }
    CQVarObject* GetColorTable() override { return &m_Colors; }

private:
    CQVarList m_Colors;
};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    static Service s_Service;
    static FixedFontSet s_Fonts;
    g_pFontService = &s_Service;
    if (uSize == 0)
        return 0;
    const int iWidth = pData[0] * 4;
    const std::string text(reinterpret_cast<const char*>(pData + 1), uSize - 1);
    CQText layout;
    layout.SetFonts(&s_Fonts);
    layout.SetText(CQStringW::FromUtf8(text.c_str()), iWidth);
    layout.Layout();
    layout.AppendText(CQStringW::FromUtf8(text.c_str()), iWidth);
    return 0;
}
