#pragma once
// What text layout needs from the user interface: fonts that measure wide
// text, the font set of a text, the interface's font scaling and its colour
// table. The user interface implements these; layout works without a service
// installed (scale 1, fonts used as given, no named colours).
#include <cstdint>

class CQVarObject;

class CQFont
{
public:
    virtual ~CQFont() = default;

    // Width of iCount wide characters drawn in this font, in its pixels.
    virtual float MeasureText(const char16_t* pText, int iCount) = 0;
    virtual bool IsBold() const = 0;
    virtual bool IsItalic() const = 0;
    // Width of one character (the advance used for ideographs).
    virtual float GetCharWidth() = 0;
    virtual int GetSize() const = 0;
    virtual const char* GetFaceName() const = 0;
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
