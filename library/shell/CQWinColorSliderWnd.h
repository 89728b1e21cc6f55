#pragma once
// The colour picker's strip: 20 by 256 pixels of the mode's component from
// 0 at the bottom to 1 at the top, the other two from the current colour
// (all hues at full saturation and value in the hue mode), and a marker at
// the current colour's component.
#include "library/shell/CQWinColorControlWnd.h"

class CQWinColorSliderWnd : public CQWinColorControlWnd
{
    QCLASS_DECLARE(CQWinColorSliderWnd)

public:
    CQWinColorSliderWnd();

    void Refill(const float* pfColor) override;
    void MoveMarkerTo(const float* pfColor) override;
    int GetMarkerY() const { return m_iMarkerY; }

    // The colour with the mode's component set to fComponent.
    static void WithComponent(int iMode, const float* pfColor, float fComponent, float* pfOut);
    static float ComponentOf(int iMode, const float* pfColor);

    static const char* const CLASS_NAME;
    enum : int
    {
        WIDTH = 20,
        HEIGHT = 256,
        MARKER_WIDTH = 35,
        MARKER_HEIGHT = 11,
    };

protected:
    void Paint(OSBitmap& surface) override;
    void PlaceUserMarker(float fU, float fV) override;
    void UserColor(const float* pfCurrent, float fU, float fV, float* pfOut) override;

private:
    void PlaceMarker(float fT);

    int m_iMarkerY = 0;
};
