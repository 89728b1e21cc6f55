/*
 * Draws 2D images and text through one sprite batch, and boxes and lines as vertices sent straight
 * to the device. Both routes use the same stored transform: the sprite receives it as a matrix,
 * while box and line corners are transformed here beforehand. Sprites wait in the batch, so a box
 * or line flushes it first to stay above what was drawn earlier. Text and Image replace the
 * sprite's matrix for a draw and have to put the stored one back. The sprite comes from Begin or
 * CreateSprite and goes with ReleaseSprite, after which text and images draw nothing until it is
 * made again.
 */
#include "library/shell/draw/CQSpritePainter.h"

#include <cstring>

#include "engine/renderer/NiDX9TextureData.h"
#include "engine/scene/NiTexture.h"
#include "library/shell/draw/CNiFont.h"
#include "library/shell/draw/CQDrawHost.h"
#include "platform/font/GpuSprite.h"
#include "platform/gpu/GpuDevice.h"

namespace
{

// A matrix for row vectors: scale on the diagonal, translation in elements 12 and 13.
void ScaleTranslate(float fSX, float fSY, float fX, float fY, float* pfOut)
{
    memcpy(pfOut, g_afIdentity2D, sizeof(g_afIdentity2D));
    pfOut[0] = fSX;
    pfOut[5] = fSY;
    pfOut[12] = fX;
    pfOut[13] = fY;
}

GpuTexture* DeviceTexture(NiTexture* pkTexture)
{
    // The device texture hangs on the renderer's data for the texture. A null texture, missing
    // data or data of another type all give null, and Image then draws nothing.
    const NiDX9TextureData* pkData =
        pkTexture ? dynamic_cast<const NiDX9TextureData*>(pkTexture->GetRendererData()) : nullptr;
    return pkData ? dynamic_cast<GpuTexture*>(pkData->GetD3DTexture()) : nullptr;
}
}   // namespace

void MultiplyMatrix(const float* a, const float* b, float* pfOut)
{
    // Summed in a local array, so pfOut may be the same array as a or b.
    float afResult[16];
    for (int r = 0; r < 4; r++)
    {
        for (int c = 0; c < 4; c++)
        {
            float fSum = 0.0f;
            for (int k = 0; k < 4; k++)
                fSum += a[r * 4 + k] * b[k * 4 + c];
            afResult[r * 4 + c] = fSum;
        }
    }
    memcpy(pfOut, afResult, sizeof(afResult));
}

CQSpritePainter::CQSpritePainter()
{
    memcpy(m_afTransform, g_afIdentity2D, sizeof(m_afTransform));
}

CQSpritePainter::~CQSpritePainter()
{
    ReleaseSprite();
}

GpuDevice* CQSpritePainter::Device() const
{
    CQDrawHost* pHost = GetDrawHost();
    return pHost ? pHost->GetDevice() : nullptr;
}

bool CQSpritePainter::CreateSprite()
{
    // An existing sprite is kept without asking whether the device is ready; Begin makes that test
    // itself.
    if (m_pSprite)
        return true;
    CQDrawHost* pHost = GetDrawHost();
    if (!pHost || !pHost->IsDeviceReady())
        return false;
    m_pSprite = new GpuSprite(pHost->GetDevice());
    return true;
}

void CQSpritePainter::ReleaseSprite()
{
    delete m_pSprite;
    m_pSprite = nullptr;
    // The vertex buffer belongs to the device as the sprite does, so both are given up together.
    m_kVertices.OnLostDevice();
}

bool CQSpritePainter::Begin()
{
    CQDrawHost* pHost = GetDrawHost();
    if (!pHost || !pHost->IsDeviceReady() || !CreateSprite())
        return false;
    pHost->GetDevice()->SetRenderState(GpuRS::ZWRITEENABLE, 0);
    if (!m_pSprite->Begin(SPRITE_FLAGS))
        return false;
    // The new batch holds nothing yet, so a box drawn first need not flush.
    m_bSpriteUsed = false;
    return true;
}

void CQSpritePainter::End()
{
    // The test lets End follow a Begin that failed.
    if (m_pSprite && m_pSprite->IsBegun())
        m_pSprite->End();
}

void CQSpritePainter::SetTransform(const float* pfMatrix)
{
    // Stored even without a sprite, because boxes and lines read this copy directly.
    memcpy(m_afTransform, pfMatrix ? pfMatrix : g_afIdentity2D, sizeof(m_afTransform));
    if (m_pSprite)
        m_pSprite->SetTransform(m_afTransform);
}

void CQSpritePainter::FlushSprite()
{
    // The flag stays set until the next Begin, so after the first image or text each box or line
    // flushes.
    if (m_bSpriteUsed && m_pSprite)
        m_pSprite->Flush();
}

void CQSpritePainter::UseAlphaBlend()
{
    // A box drawn before the sprite's first batch would otherwise blend with
    // whatever the previous drawing left on the device.
    GpuDevice* pDevice = Device();
    if (!pDevice)
        return;
    pDevice->SetRenderState(GpuRS::ALPHABLENDENABLE, 1);
    pDevice->SetRenderState(GpuRS::SRCBLEND, GpuBlend::SRCALPHA);
    pDevice->SetRenderState(GpuRS::DESTBLEND, GpuBlend::INVSRCALPHA);
}

void CQSpritePainter::Box(const GpuRect& kScreen, uint32_t uiColor, bool bOutline)
{
    // A closed outline is a strip of 4 lines and needs five vertices, the first corner repeated at
    // the end. The filled box is a fan of 2 triangles and needs four.
    TScreenVertex akVertices[5];
    const uint32_t uiCount = BoxVertices(m_afTransform, kScreen, uiColor, bOutline, akVertices);
    // Flush before setting states and drawing: the waiting sprites must reach the target first, or
    // they would cover the box later.
    FlushSprite();
    UseAlphaBlend();
    if (bOutline)
        m_kVertices.Draw(Device(), GpuPrim::LINESTRIP, akVertices, uiCount, 4);
    else
        m_kVertices.Draw(Device(), GpuPrim::TRIANGLEFAN, akVertices, uiCount, 2);
}

void CQSpritePainter::Line(int32_t iX0, int32_t iY0, int32_t iX1, int32_t iY1, uint32_t uiColor, int32_t iWidth)
{
    if (iWidth == 0)
        iWidth = 1;
    // Two separate horizontal-offset copies of the line, not a filled band: width 3 on a line at y
    // = 10 draws at 10 and at 13. The vertices are ordered in pairs, as a line list takes them.
    const TScreenVertex akVertices[4] = {
        TransformedCorner(m_afTransform, float(iX0), float(iY0), uiColor),
        TransformedCorner(m_afTransform, float(iX1), float(iY1), uiColor),
        TransformedCorner(m_afTransform, float(iX0), float(iY0 + iWidth), uiColor),
        TransformedCorner(m_afTransform, float(iX1), float(iY1 + iWidth), uiColor)};
    FlushSprite();
    UseAlphaBlend();
    m_kVertices.Draw(Device(), GpuPrim::LINELIST, akVertices, 4, 2);
}

int32_t CQSpritePainter::Text(CNiFont* pkFont, const char16_t* pcText, int32_t iCount, const GpuRect& kScreen,
                              float fScale, uint32_t uiFormat, uint32_t uiColor)
{
    if (!m_pSprite || !pkFont || fScale <= 0.0f)
        return 0;
    float afScale[16], afSprite[16];
    // The rectangle is multiplied by fScale and the sprite by its inverse, so the text keeps its
    // place while the font is laid out in scaled units. With fScale 0.5, a left edge of 200
    // becomes 100 and is drawn at 200 again. The inverse scale is the left factor, so it applies
    // before the caller's transform.
    ScaleTranslate(1.0f / fScale, 1.0f / fScale, 0.0f, 0.0f, afScale);
    MultiplyMatrix(afScale, m_afTransform, afSprite);
    m_pSprite->SetTransform(afSprite);
    GpuRect R;
    R.left = int32_t(float(kScreen.left) * fScale);
    R.top = int32_t(float(kScreen.top) * fScale);
    R.right = int32_t(float(kScreen.right) * fScale);
    R.bottom = int32_t(float(kScreen.bottom) * fScale);
    const int32_t iHeight = DrawFontText(pkFont, m_pSprite, pcText, iCount, &R, uiFormat, uiColor);
    m_pSprite->SetTransform(m_afTransform);
    // A height of zero counts as nothing drawn and queues no flush for later boxes.
    if (iHeight > 0)
        m_bSpriteUsed = true;
    return iHeight;
}

void CQSpritePainter::Image(NiTexture* pkTexture, GpuRect S, const GpuRect& L, bool bTile, uint32_t uiColor)
{
    GpuTexture* pTexture = DeviceTexture(pkTexture);
    if (!m_pSprite || !pTexture)
        return;
    const TTextureSizes kSizes = GetTextureSizes(pkTexture);
    // A right or bottom edge below 1 stands for the image's full size. S is a copy, so the
    // caller's rectangle keeps its values.
    if (S.right < 1)
        S.right = int32_t(kSizes.m_uiImageWidth);
    if (S.bottom < 1)
        S.bottom = int32_t(kSizes.m_uiImageHeight);
    if (bTile)
    {
        std::vector<TDrawPiece> kPieces;
        ThirdsPieces(S, L, kPieces);
        for (const TDrawPiece& kPiece : kPieces)
        {
            // Pieces get a position but no scale of their own; only the stored transform, still
            // set on the sprite, acts on them.
            const float afPosition[3] = {float(kPiece.m_kScreen.left), float(kPiece.m_kScreen.top), 0.0f};
            m_pSprite->Draw(pTexture, &kPiece.m_kSource, nullptr, afPosition, uiColor);
        }
    }
    else
    {
        const int32_t iSrcW = S.right - S.left, iSrcH = S.bottom - S.top;
        // Each of these four is a divisor below.
        if (iSrcW == 0 || iSrcH == 0 || !kSizes.m_uiImageWidth || !kSizes.m_uiImageHeight)
            return;
        // Image pixels to surface pixels, so that a surface larger than its
        // image is sampled only inside the image.
        const float fToSurfaceX = float(kSizes.m_uiSurfaceWidth) / float(kSizes.m_uiImageWidth);
        const float fToSurfaceY = float(kSizes.m_uiSurfaceHeight) / float(kSizes.m_uiImageHeight);
        float afPlace[16], afSprite[16];
        // The scale is taken against surface pixels, since the source rectangle is converted to
        // them below. Take an image 100 wide on a surface 128 wide, a source 50 wide and a target
        // 200 wide: the scale is 200 * 100 / (50 * 128) = 3.125, the source becomes 64 surface
        // pixels, and 64 * 3.125 is 200.
        ScaleTranslate(float(L.right - L.left) * float(kSizes.m_uiImageWidth) /
                           (float(iSrcW) * float(kSizes.m_uiSurfaceWidth)),
                       float(L.bottom - L.top) * float(kSizes.m_uiImageHeight) /
                           (float(iSrcH) * float(kSizes.m_uiSurfaceHeight)),
                       float(L.left), float(L.top), afPlace);
        MultiplyMatrix(afPlace, m_afTransform, afSprite);
        m_pSprite->SetTransform(afSprite);
        GpuRect kSurface;
        kSurface.left = int32_t(float(S.left) * fToSurfaceX);
        kSurface.top = int32_t(float(S.top) * fToSurfaceY);
        kSurface.right = int32_t(float(S.right) * fToSurfaceX);
        kSurface.bottom = int32_t(float(S.bottom) * fToSurfaceY);
        m_pSprite->Draw(pTexture, &kSurface, nullptr, nullptr, uiColor);
        // Later sprites expect the stored transform, not this image's placement.
        m_pSprite->SetTransform(m_afTransform);
    }
    m_bSpriteUsed = true;
}
