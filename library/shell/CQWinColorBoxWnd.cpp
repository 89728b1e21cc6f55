/*
 * Keeps a colour as a single bitmap pixel, stretches it over the control when painting, and hands
 * it to the parent picker when clicked. Colours pass through the pixel as bytes, so GetColor
 * returns multiples of 1/255.
 */
#include "library/shell/CQWinColorBoxWnd.h"

#include "library/shell/CQInput.h"
#include "library/shell/CQWinColorPickerWnd.h"
#include "platform/window/OSWindowSystem.h"

const char* const CQWinColorBoxWnd::CLASS_NAME = "CQLColorBox";

CQWinColorBoxWnd::CQWinColorBoxWnd() : CQWinColorControlWnd(1, 1, 0, 0, false)
{
}

void CQWinColorBoxWnd::SetColor(const float* pfColor)
{
    m_Bitmap.SetPixel(0, 0, ToRGB(pfColor));
    Repaint();
}

void CQWinColorBoxWnd::GetColor(float* pfColor) const
{
    uint32_t uRGB = m_Bitmap.GetPixel(0, 0);
    // Shifts of 16, 8 and 0 take red, green and blue: 0xFF8000 gives 1, 128/255 and 0.
    for (int i = 0; i < 3; ++i)
        pfColor[i] = static_cast<float>((uRGB >> (16 - 8 * i)) & 0xFF) / 255.0f;
}

bool CQWinColorBoxWnd::OnInputEvent(CQEvent* pEvent)
{
    CQInput::CEvent* pInput = CQInput::CEvent::DynamicCast(pEvent);
    // True lets the event travel on; only a left press inside the swatch returns false.
    if (!pInput || pInput->GetId() != CQInput::MOUSE_LBD)
        return true;
    TRect rect = GetScreenRect();
    if (pInput->m_iX < rect.iLeft || pInput->m_iX >= rect.iRight || pInput->m_iY < rect.iTop ||
        pInput->m_iY >= rect.iBottom)
        return true;
    if (CQWinColorPickerWnd* pPicker = GetPicker())
    {
        float afColor[3];
        GetColor(afColor);
        pPicker->SetColor(afColor[0], afColor[1], afColor[2], OSWindowSystem::GetControlId(m_hWnd));
    }
    return false;
}

void CQWinColorBoxWnd::Paint(OSBitmap& surface)
{
    surface.Stretch({0, 0, surface.GetWidth(), surface.GetHeight()}, m_Bitmap, OSBitmap::BLEND_COPY);
}

QCLASS_REGISTER(CQWinColorBoxWnd, CQWinColorControlWnd)
