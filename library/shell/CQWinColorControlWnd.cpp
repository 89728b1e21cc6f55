/*
 * Turns mouse input on a colour control into a marker position and a new picker colour, and keeps
 * the raster of the last paint. A press or drag goes through PlacePoint, which converts screen
 * pixels to fractions, lets the derived class place its marker and derive a colour, and reports a
 * changed colour to the parent picker. Derived classes supply the painting and the meaning of a
 * point.
 */
#include "library/shell/CQWinColorControlWnd.h"

#include <algorithm>

#include "library/shell/CQInput.h"
#include "library/shell/CQWinColorPickerWnd.h"
#include "library/shell/CQWinInput.h"
#include "platform/window/OSWindowSystem.h"
#include "library/foundation/CQVectorVariants.h"

CQWinColorControlWnd::CQWinColorControlWnd(int iWidth, int iHeight, int iMarkerWidth, int iMarkerHeight, bool bDrags)
    : m_Bitmap(iWidth, iHeight), m_Marker(iMarkerWidth, iMarkerHeight)
{
    // Without dragging the control neither posts its input nor subscribes to mouse moves.
    if (bDrags)
    {
        m_uFlags |= FLAG_POST_INPUT;
        m_Events.SubscribeCategory(&CQInput::MOUSE_MOVE, 0);
    }
}

uint8_t CQWinColorControlWnd::ToByte(float fComponent)
{
    float fScaled = std::clamp(fComponent, 0.0f, 1.0f) * 255.0f;
    // Rounds where a plain cast would truncate: 0.5 scales to 127.5 and becomes 128.
    return static_cast<uint8_t>(Nearest(fScaled));
}

uint32_t CQWinColorControlWnd::ToRGB(const float* pfColor)
{
    return static_cast<uint32_t>(ToByte(pfColor[0])) << 16 | static_cast<uint32_t>(ToByte(pfColor[1])) << 8 |
           ToByte(pfColor[2]);
}

int CQWinColorControlWnd::Nearest(float fValue)
{
    return static_cast<int>(fValue + 0.5f);
}

void CQWinColorControlWnd::ToHsv(const float* pfColor, float* pfHsv)
{
    RgbToHsv(pfColor[0], pfColor[1], pfColor[2], pfHsv[0], pfHsv[1], pfHsv[2]);
}

void CQWinColorControlWnd::FromHsv(float fHue, float fSaturation, float fValue, float* pfColor)
{
    HsvToRgb(fHue, fSaturation, fValue, pfColor[0], pfColor[1], pfColor[2]);
}

void CQWinColorControlWnd::UserColor(const float* pfCurrent, float, float, float* pfOut)
{
    for (int i = 0; i < 3; ++i)
        pfOut[i] = pfCurrent[i];
}

void CQWinColorControlWnd::Repaint()
{
    Invalidate(nullptr);
    Update();
}

bool CQWinColorControlWnd::OnPaint(bool bErase)
{
    // The erase request is answered without drawing; the paint that follows produces the whole
    // surface.
    if (bErase)
        return true;
    TRect client = GetClientRect();
    // The raster is reallocated only when the client size has changed.
    if (m_Surface.GetWidth() != client.Width() || m_Surface.GetHeight() != client.Height())
        m_Surface = OSBitmap(client.Width(), client.Height());
    Paint(m_Surface);
    return true;
}

CQWinColorPickerWnd* CQWinColorControlWnd::GetPicker()
{
    return CQWinColorPickerWnd::DynamicCast(m_pParent);
}

CQWnd::TRect CQWinColorControlWnd::GetScreenRect()
{
    TRect client = GetClientRect();
    int iX = 0, iY = 0;
    CQWinInput::ClientToScreen(m_hWnd, iX, iY);
    return {iX, iY, iX + client.Width(), iY + client.Height()};
}

void CQWinColorControlWnd::PlacePoint(int iX, int iY)
{
    TRect rect = GetScreenRect();
    // Dividing by the width less one makes the last pixel exactly 1: in 256 pixels, offset 255
    // gives 1. A side of one pixel gives 0 instead of dividing by zero.
    float fU = rect.Width() > 1 ? static_cast<float>(iX - rect.iLeft) / static_cast<float>(rect.Width() - 1) : 0.0f;
    float fV = rect.Height() > 1 ? static_cast<float>(iY - rect.iTop) / static_cast<float>(rect.Height() - 1) : 0.0f;
    PlaceUserMarker(fU, fV);
    Repaint();
    CQWinColorPickerWnd* pPicker = GetPicker();
    if (!pPicker)
        return;
    const float* pfCurrent = pPicker->GetColor();
    float afColor[3];
    UserColor(pfCurrent, fU, fV, afColor);
    // An unchanged colour is not reported, which spares the picker a needless refill of the other
    // control.
    if (afColor[0] != pfCurrent[0] || afColor[1] != pfCurrent[1] || afColor[2] != pfCurrent[2])
        pPicker->SetColor(afColor[0], afColor[1], afColor[2], OSWindowSystem::GetControlId(m_hWnd));
}

bool CQWinColorControlWnd::OnInputEvent(CQEvent* pEvent)
{
    CQInput::CEvent* pInput = CQInput::CEvent::DynamicCast(pEvent);
    if (!pInput)
        return true;
    TRect rect = GetScreenRect();
    // An empty rectangle would also give the clamps below a lower bound above the upper one.
    if (rect.Width() <= 0 || rect.Height() <= 0)
        return true;
    int iX = pInput->m_iX;
    int iY = pInput->m_iY;
    uint32_t uId = pInput->GetId();
    if (uId == CQInput::MOUSE_LBD)
    {
        if (iX < rect.iLeft || iX >= rect.iRight || iY < rect.iTop || iY >= rect.iBottom)
            return true;
        // Capture keeps moves and the release coming when the pointer leaves the window during a
        // drag.
        SetCapture(true);
        m_bDragging = true;
        PlacePoint(iX, iY);
    }
    else if (uId == CQInput::MOUSE_MOVE && m_bDragging)
        PlacePoint(std::clamp(iX, rect.iLeft, rect.iRight - 1), std::clamp(iY, rect.iTop, rect.iBottom - 1));
    else if (uId == CQInput::MOUSE_LBU && m_bDragging)
    {
        m_bDragging = false;
        SetCapture(false);
    }
    return true;
}

QCLASS_REGISTER_ABSTRACT(CQWinColorControlWnd, CQWinWnd)
