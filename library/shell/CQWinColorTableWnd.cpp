/*
 * Draws a square field of two colour components with the third held fixed, and converts between a
 * point in it and a colour. FieldColor maps a point to a colour for both drawing and picking, and
 * FieldPoint is its inverse for placing the marker. The first component runs to the right and the
 * second upwards, so vertical fractions are flipped on the way in and out.
 */
#include "library/shell/CQWinColorTableWnd.h"


const char* const CQWinColorTableWnd::CLASS_NAME = "CQLColorTable";

namespace
{
float QuantisedToByte(float fComponent)
{
    // Drops to the next lower multiple of 1/255: 0.5 becomes 127/255.
    return static_cast<float>(static_cast<int>(fComponent * 255.0f)) / 255.0f;
}
}  // namespace

CQWinColorTableWnd::CQWinColorTableWnd() : CQWinColorControlWnd(SIZE, SIZE, MARKER_SIZE, MARKER_SIZE, true)
{
    // A white ring on black, laid over the field by OR.
    const int iCentre = MARKER_SIZE / 2;
    for (int y = 0; y < MARKER_SIZE; ++y)
    {
        for (int x = 0; x < MARKER_SIZE; ++x)
        {
            // Squared distances from 36 to 64 are radii 6 to 8: a pixel 6 to the right of the
            // centre is in the ring, one 5 away (25) is not.
            int iDistance = (x - iCentre) * (x - iCentre) + (y - iCentre) * (y - iCentre);
            if (iDistance >= 36 && iDistance <= 64)
                m_Marker.SetPixel(x, y, 0xFFFFFF);
        }
    }
}

void CQWinColorTableWnd::FieldColor(int iMode, const float* pfColor, float fA, float fB, bool bQuantise,
                                    float* pfOut)
{
    float afHsv[3];
    // The HSV triple is filled only for the three modes whose cases read it.
    if (iMode <= MODE_VALUE)
        ToHsv(pfColor, afHsv);
    float fFixed = iMode >= MODE_RED ? pfColor[iMode - MODE_RED] : 0.0f;
    // Affects the red, green and blue modes only; a fixed hue, saturation or value is used at full
    // precision.
    if (bQuantise)
        fFixed = QuantisedToByte(fFixed);
    // In the red mode, for example, blue grows to the right and green upwards. A change to a case
    // here needs the matching change in FieldPoint, or the marker will sit on a different colour.
    switch (iMode)
    {
    case MODE_HUE: FromHsv(afHsv[0], fA, fB, pfOut); break;
    case MODE_SATURATION: FromHsv(fA, afHsv[1], fB, pfOut); break;
    case MODE_VALUE: FromHsv(fA, fB, afHsv[2], pfOut); break;
    case MODE_RED: pfOut[0] = fFixed; pfOut[1] = fB; pfOut[2] = fA; break;
    case MODE_GREEN: pfOut[0] = fB; pfOut[1] = fFixed; pfOut[2] = fA; break;
    default: pfOut[0] = fA; pfOut[1] = fB; pfOut[2] = fFixed; break;
    }
}

void CQWinColorTableWnd::FieldPoint(int iMode, const float* pfColor, float& fA, float& fB)
{
    float afHsv[3];
    ToHsv(pfColor, afHsv);
    switch (iMode)
    {
    case MODE_HUE: fA = afHsv[1]; fB = afHsv[2]; break;
    case MODE_SATURATION: fA = afHsv[0]; fB = afHsv[2]; break;
    case MODE_VALUE: fA = afHsv[0]; fB = afHsv[1]; break;
    case MODE_RED: fA = pfColor[2]; fB = pfColor[1]; break;
    case MODE_GREEN: fA = pfColor[2]; fB = pfColor[0]; break;
    default: fA = pfColor[0]; fB = pfColor[1]; break;
    }
}

void CQWinColorTableWnd::Refill(const float* pfColor)
{
    float afPixel[3];
    for (int i = 0; i < SIZE; ++i)
    {
        for (int j = 0; j < SIZE; ++j)
        {
            FieldColor(m_iMode, pfColor, static_cast<float>(j) / 255.0f, static_cast<float>(i) / 255.0f, true,
                       afPixel);
            // Row i counts from the bottom.
            m_Bitmap.SetPixel(j, SIZE - 1 - i, ToRGB(afPixel));
        }
    }
}

void CQWinColorTableWnd::PlaceMarker(float fU, float fV)
{
    TRect client = GetClientRect();
    // Stored in client pixels for the present size, so after a resize the marker is right again
    // only once it is placed anew.
    m_iMarkerX = Nearest(static_cast<float>(client.Width() - 1) * fU);
    m_iMarkerY = Nearest(static_cast<float>(client.Height() - 1) * fV);
}

void CQWinColorTableWnd::MoveMarkerTo(const float* pfColor)
{
    float fA = 0.0f, fB = 0.0f;
    FieldPoint(m_iMode, pfColor, fA, fB);
    PlaceMarker(fA, 1.0f - fB);
    Repaint();
}

void CQWinColorTableWnd::PlaceUserMarker(float fU, float fV)
{
    PlaceMarker(fU, fV);
}

void CQWinColorTableWnd::UserColor(const float* pfCurrent, float fU, float fV, float* pfOut)
{
    // Unquantised, unlike the drawing, so that picking in the red, green or blue mode leaves the
    // fixed component exactly as it was.
    FieldColor(m_iMode, pfCurrent, fU, 1.0f - fV, false, pfOut);
}

void CQWinColorTableWnd::Paint(OSBitmap& surface)
{
    // Field and marker are combined here first, and the surface receives only the finished
    // picture.
    OSBitmap offscreen(surface.GetWidth(), surface.GetHeight());
    offscreen.Stretch({0, 0, surface.GetWidth(), surface.GetHeight()}, m_Bitmap, OSBitmap::BLEND_COPY);
    // A marker at (100, 50) puts the image's corner at (90, 39).
    int iLeft = m_iMarkerX - 10;
    int iTop = m_iMarkerY - 11;
    // OR with black keeps the field visible around and inside the ring; only the white pixels
    // cover it.
    offscreen.Stretch({iLeft, iTop, iLeft + MARKER_SIZE, iTop + MARKER_SIZE}, m_Marker, OSBitmap::BLEND_OR);
    surface = offscreen;
}

QCLASS_REGISTER(CQWinColorTableWnd, CQWinColorControlWnd)
