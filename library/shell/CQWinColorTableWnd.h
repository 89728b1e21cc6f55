#pragma once
// The colour picker's field: 256 by 256 pixels showing two components for
// the mode (column, then row from the bottom) with the third fixed from the
// current colour, and a ring marker at the current colour.
#include "library/shell/CQWinColorControlWnd.h"

class CQWinColorTableWnd : public CQWinColorControlWnd
{
    QCLASS_DECLARE(CQWinColorTableWnd)

public:
    CQWinColorTableWnd();

    void Refill(const float* pfColor) override;
    void MoveMarkerTo(const float* pfColor) override;
    int GetMarkerX() const { return m_iMarkerX; }
    int GetMarkerY() const { return m_iMarkerY; }

    // The colour at column fraction fA and row fraction fB (from the
    // bottom); the fixed component of the RGB modes is first quantised to a
    // byte when bQuantise is set.
    static void FieldColor(int iMode, const float* pfColor, float fA, float fB, bool bQuantise, float* pfOut);
    // Where a colour sits in the field: (fA, fB) as FieldColor takes them.
    static void FieldPoint(int iMode, const float* pfColor, float& fA, float& fB);

    static const char* const CLASS_NAME;
    enum : int
    {
        SIZE = 256,
        MARKER_SIZE = 21,
    };

protected:
    void Paint(OSBitmap& surface) override;
    void PlaceUserMarker(float fU, float fV) override;
    void UserColor(const float* pfCurrent, float fU, float fV, float* pfOut) override;

private:
    void PlaceMarker(float fU, float fV);

    int m_iMarkerX = 0;
    int m_iMarkerY = 0;
};
