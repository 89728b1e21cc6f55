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

namespace
{
class FixedFont : public CQFont
{
public:
    FixedFont(float fAdvance, bool bBold, bool bItalic) : m_fAdvance(fAdvance), m_bBold(bBold), m_bItalic(bItalic) {}
    float MeasureText(const char16_t*, int iCount) override { return m_fAdvance * static_cast<float>(iCount); }
    bool IsBold() const override { return m_bBold; }
    bool IsItalic() const override { return m_bItalic; }
    float GetCharWidth() override { return m_fAdvance; }
    int GetSize() const override { return 10; }
    const char* GetFaceName() const override { return "Fixed"; }

private:
    float m_fAdvance;
    bool m_bBold, m_bItalic;
};

class FixedFontSet : public CQFontSet
{
public:
    CQFont* GetFont(bool bBold, bool bItalic) override
    {
        return bBold ? (bItalic ? &m_BoldItalic : &m_Bold) : (bItalic ? &m_Italic : &m_Regular);
    }
    bool IsBold() const override { return false; }
    bool IsItalic() const override { return false; }

private:
    FixedFont m_Regular{10, false, false}, m_Bold{12, true, false}, m_Italic{11, false, true},
        m_BoldItalic{13, true, true};
};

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
