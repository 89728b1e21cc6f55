/*
 * Turns the drawing calls of widgets into calls on a sprite painter, passing target positions
 * through ToScreen on the way. The owner supplies the desktop for that mapping, the transform that
 * Begin sets and the default image colour; each has a fallback when there is no owner. A static
 * object offers this class as the widget painter when the program starts.
 */
#include "library/shell/draw/CNiDraw.h"

#include "engine/scene/NiColor.h"
#include "library/shell/CQUIDesktop.h"
#include "library/shell/draw/CNiFont.h"
#include "library/shell/draw/CNiTexture.h"
#include "platform/font/GpuFont.h"

namespace
{
CQObject* MakeWidgetPainter()
{
    return new CNiDraw;
}

// Widgets draw with this painter unless the application installs another.
struct TWidgetPainterInstaller
{
    TWidgetPainterInstaller()
    {
        // Runs during static initialisation, whose order between source files is not fixed, so a
        // factory that was set earlier is kept.
        if (!GetWidgetDrawFactory())
            SetWidgetDrawFactory(&MakeWidgetPainter);
    }
} s_WidgetPainterInstaller;
}  // namespace

CNiDraw::CNiDraw()
{
    m_kPainter.CreateSprite();
}

// Without an owner or a desktop the coordinates are taken as screen positions and pass unchanged.
GpuRect CNiDraw::ToScreen(int32_t iLeft, int32_t iTop, int32_t iRight, int32_t iBottom) const
{
    CQUIDesktop* pDesktop = m_pOwner ? m_pOwner->GetDesktop() : nullptr;
    if (pDesktop)
        return VirtualToScreen(*pDesktop, iLeft, iTop, iRight, iBottom);
    return GpuRect{iLeft, iTop, iRight, iBottom};
}

bool CNiDraw::Begin()
{
    // A failed start leaves the transform and m_bInFrame as they were.
    if (!m_kPainter.Begin())
        return false;
    SetTransform(m_pOwner ? m_pOwner->GetTransform() : nullptr);
    m_bInFrame = true;
    return true;
}

void CNiDraw::End()
{
    m_kPainter.End();
    m_bInFrame = false;
}

CQTexture* CNiDraw::CreateTexture(const CQString& strFileName)
{
    // The leading :: reaches the free function; a plain call would find this member first.
    return ::CreateTexture(strFileName.GetText());
}

void CNiDraw::SetTransform(const float* pfMatrix)
{
    m_kPainter.SetTransform(pfMatrix);
}

void CNiDraw::DrawImage(CQTexture* pTexture, int32_t iSrcLeft, int32_t iSrcTop, int32_t iSrcRight,
                        int32_t iSrcBottom, int32_t iLeft, int32_t iTop, int32_t iRight, int32_t iBottom, bool bTile,
                        const ColorA* pColor)
{
    CNiTexture* pkTexture = CNiTexture::DynamicCast(pTexture);
    if (!pkTexture)
        return;
    // The caller's colour comes first, then the owner's draw colour, then opaque white.
    const ColorA kColor = pColor ? *pColor : m_pOwner ? m_pOwner->GetDrawColor() : ColorA(1.0f, 1.0f, 1.0f, 1.0f);
    // Only the target rectangle is mapped to the screen; the source rectangle is passed on as
    // given.
    m_kPainter.Image(pkTexture->GetTexture(), GpuRect{iSrcLeft, iSrcTop, iSrcRight, iSrcBottom},
                     ToScreen(iLeft, iTop, iRight, iBottom), bTile, kColor.ToARGB());
}

void CNiDraw::FillRect(int32_t iLeft, int32_t iTop, int32_t iRight, int32_t iBottom, float fR, float fG, float fB,
                       float fA)
{
    m_kPainter.Box(ToScreen(iLeft, iTop, iRight, iBottom), ColorA(fR, fG, fB, fA).ToARGB(), false);
}

void CNiDraw::DrawText(const CQStringW& strText, int32_t iCount, int32_t iLeft, int32_t iTop, int32_t iRight,
                       int32_t iBottom, uint32_t uiFormat, CQFont* pFont, float fR, float fG, float fB, float fA)
{
    CNiFont* pkFont = dynamic_cast<CNiFont*>(pFont);
    if (strText.IsEmpty() || !pkFont)
        return;
    // Only the last text and count are remembered, so two texts drawn in turn are measured on
    // every call.
    if (iCount != m_iLastCount || std::u16string_view(strText.GetText()) != std::u16string_view(m_strLastText.GetText()))
    {
        // Glyphs of a new text are laid out (and so loaded) before drawing.
        if (GpuFont* pkObject = pkFont->GetFontObject())
        {
            GpuRect kMeasure;
            pkObject->DrawText(nullptr, strText.GetText(), iCount, &kMeasure, GPU_DT_CALCRECT, 0);
        }
        // Also reached when the font has no font object, so this counts changes of text rather
        // than layouts done.
        m_uiPreloads++;
        m_strLastText = strText;
        m_iLastCount = iCount;
    }
    CQUIDesktop* pDesktop = m_pOwner ? m_pOwner->GetDesktop() : nullptr;
    // A reference width of 1600 over a desktop width of 800 gives 2.0. The tests for positive
    // widths also prevent a division by zero.
    const float fScale = pDesktop && pDesktop->GetWidth() > 0 && pDesktop->GetReferenceWidth() > 0
                             ? float(pDesktop->GetReferenceWidth()) / float(pDesktop->GetWidth())
                             : 1.0f;
    m_kPainter.Text(pkFont, strText.GetText(), iCount, ToScreen(iLeft, iTop, iRight, iBottom), fScale, uiFormat,
                    ColorA(fR, fG, fB, fA).ToARGB());
}

void CNiDraw::DrawLine(int32_t iX0, int32_t iY0, int32_t iX1, int32_t iY1, float fR, float fG, float fB, float fA,
                       int32_t iWidth)
{
    // The two end points travel as the corners of a rectangle, so right may be less than left
    // here. The line width is not scaled.
    const GpuRect kEnds = ToScreen(iX0, iY0, iX1, iY1);
    m_kPainter.Line(kEnds.left, kEnds.top, kEnds.right, kEnds.bottom, ColorA(fR, fG, fB, fA).ToARGB(), iWidth);
}

QCLASS_REGISTER(CNiDraw, CQWndUI::CDraw)
