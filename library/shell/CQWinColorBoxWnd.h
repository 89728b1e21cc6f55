#pragma once
// The colour picker's swatch: one pixel stretched over its client area. A
// left button press on it gives its colour to the picker, with its own
// control id as the source, and goes no further.
#include "library/shell/CQWinColorControlWnd.h"

class CQWinColorBoxWnd : public CQWinColorControlWnd
{
    QCLASS_DECLARE(CQWinColorBoxWnd)

public:
    CQWinColorBoxWnd();

    // Red, green, blue in 0..1; repaints.
    void SetColor(const float* pfColor);
    // The pixel's colour.
    void GetColor(float* pfColor) const;

    bool OnInputEvent(CQEvent* pEvent) override;

    static const char* const CLASS_NAME;

protected:
    void Paint(OSBitmap& surface) override;
};
