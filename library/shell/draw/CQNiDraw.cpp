/*
 * Translates the toolkit's box, text and image calls into calls on one sprite painter. Rectangles
 * pass through ToScreen, which maps them to whole screen pixels, and float colours are packed to
 * ARGB on the way. Begin has to succeed before text or images, because the painter draws both
 * through the sprite it makes there; End closes the batch. Fonts and textures of another
 * implementation fail their cast and draw nothing.
 */
#include "library/shell/draw/CQNiDraw.h"

#include "engine/scene/NiColor.h"
#include "library/foundation/CQString.h"
#include "library/shell/draw/CNiFont.h"
#include "library/shell/draw/CNiTexture.h"

GpuRect CQNiDraw::ToScreen(float fLeft, float fTop, float fRight, float fBottom) const
{
    // With an owner the input is in its virtual units and is mapped to the real screen. Without
    // one it already counts as pixels and is cut toward zero, so 10.9 becomes 10.
    if (m_pOwner)
        return VirtualToScreen(*m_pOwner, fLeft, fTop, fRight, fBottom);
    return GpuRect{int32_t(fLeft), int32_t(fTop), int32_t(fRight), int32_t(fBottom)};
}

CQTexture* CQNiDraw::CreateTexture(const CQString& strFileName)
{
    return ::CreateTexture(strFileName.GetText());
}

bool CQNiDraw::Begin()
{
    return m_kPainter.Begin();
}

void CQNiDraw::SetTransform(const float* pfMatrix)
{
    m_kPainter.SetTransform(pfMatrix);
}

void CQNiDraw::End()
{
    m_kPainter.End();
}

void CQNiDraw::DrawBox(int32_t& iHandle, float fLeft, float fTop, float fRight, float fBottom, float fR, float fG,
                       float fB, float fA, bool bOutline)
{
    (void)iHandle;
    m_kPainter.Box(ToScreen(fLeft, fTop, fRight, fBottom), ColorA(fR, fG, fB, fA).ToARGB(), bOutline);
}

void CQNiDraw::DrawText(const CQStringW& strText, int32_t iCount, float fLeft, float fTop, float fRight,
                        float fBottom, uint32_t uiFormat, CQFont* pFont, float fR, float fG, float fB, float fA,
                        float* pfExtent, const int32_t* piOffset)
{
    (void)piOffset;
    CNiFont* pkFont = dynamic_cast<CNiFont*>(pFont);
    if (strText.IsEmpty() || !pkFont)
        return;
    // Virtual units per real pixel: a virtual width of 800 on a real width of 1600 gives 0.5. The
    // test on the real width keeps the division from a zero divisor, and 1 means that both units
    // agree.
    const float fScale = m_pOwner && m_pOwner->GetRealWidth() > 0
                             ? float(m_pOwner->GetVirtualWidth()) / float(m_pOwner->GetRealWidth())
                             : 1.0f;
    const int32_t iHeight = m_kPainter.Text(pkFont, strText.GetText(), iCount, ToScreen(fLeft, fTop, fRight, fBottom),
                                            fScale, uiFormat, ColorA(fR, fG, fB, fA).ToARGB());
    // Only the bottom edge is measured. The painter answers the height in virtual units, so it
    // adds to fTop without conversion. The early return above leaves the extent unwritten.
    if (pfExtent)
    {
        pfExtent[0] = fLeft;
        pfExtent[1] = fTop;
        pfExtent[2] = fRight;
        pfExtent[3] = fTop + float(iHeight);
    }
}

NiGeometry* CQNiDraw::DrawImage(int32_t& iHandle, CQTexture* pTexture, int32_t iSrcLeft, int32_t iSrcTop,
                                int32_t iSrcRight, int32_t iSrcBottom, float fLeft, float fTop, float fRight,
                                float fBottom, bool bTile, const int32_t* piMargins, const ColorA* pColor,
                                bool bNoAtlas, const char* pcMaterial)
{
    (void)iHandle, (void)piMargins, (void)bNoAtlas, (void)pcMaterial;
    CNiTexture* pkTexture = CNiTexture::DynamicCast(pTexture);
    if (!pkTexture)
        return nullptr;
    // A null colour stands for opaque white.
    const ColorA kColor = pColor ? *pColor : ColorA(1.0f, 1.0f, 1.0f, 1.0f);
    m_kPainter.Image(pkTexture->GetTexture(), GpuRect{iSrcLeft, iSrcTop, iSrcRight, iSrcBottom},
                     ToScreen(fLeft, fTop, fRight, fBottom), bTile, kColor.ToARGB());
    return nullptr;
}

float* CQNiDraw::GetPixelColor(float* pfResult, int32_t, CQTexture*, int32_t, int32_t, int32_t, int32_t, float, float,
                               float, float, int32_t, int32_t)
{
    return pfResult;
}

QCLASS_REGISTER(CQNiDraw, CQUI::Draw)
