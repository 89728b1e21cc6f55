/*
 * Draws the strip of one colour component and converts between that component and a marker height.
 * The strip has its maximum at the top while y grows downwards, so drawing, marker placement and
 * reading a user's point each flip the direction. All of them depend on the mode set beforehand.
 */
#include "library/shell/CQWinColorSliderWnd.h"


const char* const CQWinColorSliderWnd::CLASS_NAME = "CQLColorSlider";

CQWinColorSliderWnd::CQWinColorSliderWnd()
    : CQWinColorControlWnd(WIDTH, HEIGHT, MARKER_WIDTH, MARKER_HEIGHT, true)
{
    // Two black arrows pointing at the strip from both sides on white,
    // laid over the background by AND.
    m_Marker.Fill({0, 0, MARKER_WIDTH, MARKER_HEIGHT}, 0xFFFFFF);
    const int iMiddle = MARKER_HEIGHT / 2;
    for (int y = 0; y < MARKER_HEIGHT; ++y)
    {
        // Rows lengthen towards the middle: row 0 gets 1 pixel, row 5 gets 6, row 10 gets 1 again.
        // That leaves 23 white pixels between the tips, room for the 20 of the strip.
        int iLength = iMiddle + 1 - (y < iMiddle ? iMiddle - y : y - iMiddle);
        m_Marker.Fill({0, y, iLength, y + 1}, 0);
        m_Marker.Fill({MARKER_WIDTH - iLength, y, MARKER_WIDTH, y + 1}, 0);
    }
}

float CQWinColorSliderWnd::ComponentOf(int iMode, const float* pfColor)
{
    // Relies on the mode order: hue, saturation and value index the HSV triple directly, and red
    // onwards index RGB after subtracting MODE_RED.
    if (iMode >= MODE_RED)
        return pfColor[iMode - MODE_RED];
    float afHsv[3];
    ToHsv(pfColor, afHsv);
    return afHsv[iMode];
}

void CQWinColorSliderWnd::WithComponent(int iMode, const float* pfColor, float fComponent, float* pfOut)
{
    for (int i = 0; i < 3; ++i)
        pfOut[i] = pfColor[i];
    if (iMode >= MODE_RED)
    {
        pfOut[iMode - MODE_RED] = fComponent;
        return;
    }
    float afHsv[3];
    ToHsv(pfColor, afHsv);
    afHsv[iMode] = fComponent;
    FromHsv(afHsv[0], afHsv[1], afHsv[2], pfOut);
}

void CQWinColorSliderWnd::Refill(const float* pfColor)
{
    float afRow[3];
    for (int j = 0; j < HEIGHT; ++j)
    {
        float fComponent = static_cast<float>(j) / 255.0f;
        // The hue strip ignores the current colour, so a grey still shows every hue.
        if (m_iMode == MODE_HUE)
            FromHsv(fComponent, 1.0f, 1.0f, afRow);
        else
            WithComponent(m_iMode, pfColor, fComponent, afRow);
        // Row j counts from the bottom.
        m_Bitmap.Fill({0, HEIGHT - 1 - j, WIDTH, HEIGHT - j}, ToRGB(afRow));
    }
}

void CQWinColorSliderWnd::PlaceMarker(float fT)
{
    // 0 is the top row and 1 the bottom: in a height of 256, 0.25 gives 63.75 and so row 64.
    m_iMarkerY = Nearest(static_cast<float>(GetClientRect().Height() - 1) * fT);
}

void CQWinColorSliderWnd::MoveMarkerTo(const float* pfColor)
{
    PlaceMarker(1.0f - ComponentOf(m_iMode, pfColor));
    Repaint();
}

void CQWinColorSliderWnd::PlaceUserMarker(float, float fV)
{
    PlaceMarker(fV);
}

void CQWinColorSliderWnd::UserColor(const float* pfCurrent, float, float fV, float* pfOut)
{
    WithComponent(m_iMode, pfCurrent, 1.0f - fV, pfOut);
}

void CQWinColorSliderWnd::Paint(OSBitmap& surface)
{
    int iWidth = surface.GetWidth();
    int iHeight = surface.GetHeight();
    // The background must be there first: AND with white leaves it as it is, and AND with black
    // draws the arrows.
    surface.Fill({0, 0, iWidth, iHeight}, OSCOLOR_BUTTON_FACE);
    // Half the marker's 11 rows, which puts the arrow tips on the marker row.
    int iTop = m_iMarkerY - 5;
    surface.Stretch({0, iTop, iWidth, iTop + MARKER_HEIGHT}, m_Marker, OSBitmap::BLEND_AND);
    int iLeft = (iWidth - WIDTH) / 2;
    // Drawn last, so the strip covers whatever part of the marker reaches under it.
    surface.Stretch({iLeft, 0, iLeft + WIDTH, iHeight}, m_Bitmap, OSBitmap::BLEND_COPY);
}

QCLASS_REGISTER(CQWinColorSliderWnd, CQWinColorControlWnd)
