#pragma once
// What text layout needs from the user interface: fonts that measure wide
// text, the font set of a text, the interface's font scaling and its colour
// table. The user interface implements these; layout works without a service
// installed (scale 1, fonts used as given, no named colours).
#include <cstdint>

#include "library/foundation/CQObject.h"

class CQVarObject;

// Style flags of a font.
enum : uint32_t
{
    QFONT_STYLE_BIT0 = 0x1,
    QFONT_STYLE_BOLD = 0x2,
    QFONT_STYLE_BIT2 = 0x4,
};

// A font of the interface. Fonts are owned by the font cache, not counted.
// The first twelve operations are the toolkit's; the rest is the view text
// layout measures with.
class CQFont : public CQObject
{
    QCLASS_DECLARE(CQFont)

public:
    CQFont() = default;
    ~CQFont() override = default;

    // Advance of one character in pixels.
    virtual int GetCharWidth(char16_t cCharacter);
    // Width of the first iCount characters (0: the whole text).
    virtual int GetTextWidth(const char16_t* pszText, int iCount);
    virtual int GetSize() const = 0;
    // Line height in pixels.
    virtual int GetHeight() const { return 0; }
    virtual const char* GetFaceName() const = 0;
    virtual int32_t GetMetric1() const { return 0; }
    virtual int32_t GetMetric2() const { return 0; }
    // Values of 100 and more store 0.
    virtual void SetExtraValue(int iValue);
    virtual uint8_t GetExtraValue() const { return m_uExtraValue; }
    // True when style bit 0 is clear.
    virtual bool TestStyleBit0() const { return (m_uStyleFlags & QFONT_STYLE_BIT0) == 0; }
    virtual bool IsBold() const { return (m_uStyleFlags & QFONT_STYLE_BOLD) != 0; }
    virtual bool TestStyleBit2() const { return (m_uStyleFlags & QFONT_STYLE_BIT2) != 0; }

    // Width of iCount wide characters drawn in this font, in its pixels.
    virtual float MeasureText(const char16_t* pText, int iCount) = 0;
    virtual bool IsItalic() const { return TestStyleBit2(); }
    // Width of one character (the advance used for ideographs).
    virtual float GetCharWidth() = 0;

    uint32_t GetStyleFlags() const { return m_uStyleFlags; }

protected:
    uint32_t m_uStyleFlags = 0;
    uint8_t m_uExtraValue = 0;
};

// The fonts a text is measured with: one for each bold and italic state.
class CQFontSet
{
public:
    virtual ~CQFontSet() = default;

    virtual CQFont* GetFont(bool bBold, bool bItalic) = 0;
    // The style a layout starts with.
    virtual bool IsBold() const = 0;
    virtual bool IsItalic() const = 0;
};

class CQFontService
{
public:
    virtual ~CQFontService() = default;

    // The font of the same face scaled from the virtual to the real screen
    // width; the font itself when the size does not change.
    virtual CQFont* ScaleFont(CQFont* pFont) = 0;
    // Factor from a scaled font's measure to layout units.
    virtual float GetScale() const = 0;
    // Named colours, four components in 0..1; null when there is none.
    virtual CQVarObject* GetColorTable() = 0;
};

// Installed by the user interface; null until then. Not owned.
extern CQFontService* g_pFontService;
