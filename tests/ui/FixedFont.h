#pragma once
// A font whose every character is 10 pixels wide: line height 16, size 14.
#include "library/foundation/CQFontService.h"

class FixedFont : public CQFont
{
public:
    enum : int { GLYPH_WIDTH = 10, LINE_HEIGHT = 16, FONT_SIZE = 14 };

    int GetSize() const override { return FONT_SIZE; }
    int GetHeight() const override { return LINE_HEIGHT; }
    const char* GetFaceName() const override { return "Fixed"; }
    float MeasureText(const char16_t*, int iCount) override { return float(GLYPH_WIDTH * iCount); }
    float GetCharWidth() override { return float(GLYPH_WIDTH); }
};
