#pragma once
// What the colour picker's three controls share: a 24-bit field bitmap,
// the raster their last paint produced, and for the table and the slider
// a marker the user drags with the left button. The table and the slider
// post their input events and take the mouse events through their event
// member; a point maps to (x - left) / (width - 1), (y - top) / (height - 1).
#include "library/shell/CQWinWnd.h"
#include "platform/window/OSBitmap.h"

class CQWinColorPickerWnd;

class CQWinColorControlWnd : public CQWinWnd
{
    QCLASS_DECLARE(CQWinColorControlWnd)

public:
    // Six modes fix one component.
    enum : int
    {
        MODE_HUE,
        MODE_SATURATION,
        MODE_VALUE,
        MODE_RED,
        MODE_GREEN,
        MODE_BLUE,
        MODE_COUNT,
    };

    const OSBitmap& GetBitmap() const { return m_Bitmap; }
    const OSBitmap& GetMarkerBitmap() const { return m_Marker; }
    // The client area as last painted.
    const OSBitmap& GetSurface() const { return m_Surface; }
    int GetMode() const { return m_iMode; }
    bool IsDragging() const { return m_bDragging; }

    // The field or strip for the mode and the colour; the marker stays.
    virtual void SetMode(int iMode) { m_iMode = iMode; }
    virtual void Refill(const float*) {}
    // The marker at the colour, without notifying the picker.
    virtual void MoveMarkerTo(const float*) {}
    // Invalidates and paints at once.
    void Repaint();
    bool OnPaint(bool bErase) override;
    // Left button down inside starts dragging, moves follow it clamped to
    // the window, the button's release ends it.
    bool OnInputEvent(CQEvent* pEvent) override;

    // Bitmap bytes of a 0..1 component: nearest, clamped.
    static uint8_t ToByte(float fComponent);
    static uint32_t ToRGB(const float* pfColor);
    // The nearest integer of a non-negative value.
    static int Nearest(float fValue);
    // Hue, saturation and value of a colour, and back.
    static void ToHsv(const float* pfColor, float* pfHsv);
    static void FromHsv(float fHue, float fSaturation, float fValue, float* pfColor);

protected:
    CQWinColorControlWnd(int iWidth, int iHeight, int iMarkerWidth, int iMarkerHeight, bool bDrags);

    virtual void Paint(OSBitmap& surface) = 0;
    // The user placed the marker at (u, v), both 0..1: where it goes, and
    // the colour it stands for with the others from the current one.
    virtual void PlaceUserMarker(float, float) {}
    // The default keeps the current colour.
    virtual void UserColor(const float* pfCurrent, float fU, float fV, float* pfOut);
    CQWinColorPickerWnd* GetPicker();
    // The client rectangle on the input events' screen.
    TRect GetScreenRect();

    OSBitmap m_Bitmap;
    OSBitmap m_Marker;
    OSBitmap m_Surface;
    int m_iMode = MODE_HUE;
    bool m_bDragging = false;

private:
    void PlacePoint(int iX, int iY);
};
