/*
 * Works out where 2D interface pieces go on the screen and draws plain coloured shapes. Virtual
 * coordinates are scaled to pixels, and the frame functions append pairs of source and screen
 * rectangles to the caller's list without drawing. For boxes, BoxVertices builds transformed
 * corners in the form that CQScreenVertices::Draw takes. That class keeps one vertex buffer
 * between draws and remakes it when the device changes or more room is needed; OnLostDevice has to
 * run before a device reset, because the buffer sits in the default pool.
 */
#include "library/shell/draw/CQDrawLayout.h"

#include <algorithm>
#include <cstring>

#include "engine/renderer/NiDX9TextureData.h"
#include "engine/scene/NiTexture.h"
#include "library/shell/CQUI.h"
#include "library/shell/CQUIDesktop.h"
#include "platform/gpu/GpuDevice.h"

// The layout is for row vectors: elements 12 and 13 hold the translation, as TransformedCorner
// reads them.
const float g_afIdentity2D[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

namespace
{
int32_t Scale(float fValue, int32_t iReal, int32_t iVirtual)
{
    // Without a virtual size there is nothing to scale by, so the value passes through and the
    // division by zero is avoided.
    if (iVirtual == 0)
        return int32_t(fValue);
    // Truncates toward zero: 100 at 1920 real over 1024 virtual is 187.5 and becomes 187.
    return int32_t(float(iReal) * fValue / float(iVirtual));
}

int32_t ScaleInt(int32_t iValue, int32_t iReal, int32_t iVirtual)
{
    if (iVirtual == 0)
        return iValue;
    // The product is taken in 64 bits; 2,000,000 * 1920 would already overflow 32.
    return int32_t(int64_t(iValue) * iReal / iVirtual);
}

GpuRect Rect(int32_t iLeft, int32_t iTop, int32_t iRight, int32_t iBottom)
{
    GpuRect kRect;
    kRect.left = iLeft;
    kRect.top = iTop;
    kRect.right = iRight;
    kRect.bottom = iBottom;
    return kRect;
}

void AddPiece(std::vector<TDrawPiece>& kPieces, const GpuRect& kSource, const GpuRect& kScreen)
{
    kPieces.push_back(TDrawPiece{kSource, kScreen});
}

// Sizes along one axis of a thirds frame: the two corners and the middle.
void ThirdsSpans(int32_t iSource, int32_t iScreen, int32_t& iFirst, int32_t& iMiddle, int32_t& iLast)
{
    // When the screen span is smaller than the source, the corners share it and the middle
    // vanishes. A span of 25 splits into 12 and 13, so no pixel is lost.
    if (iScreen < iSource)
    {
        iFirst = iScreen / 2;
        iLast = iScreen - iScreen / 2;
        iMiddle = 0;
        return;
    }
    // The middle takes the remainder of the division: a source of 64 gives 21, 22 and 21.
    iFirst = iLast = iSource / 3;
    iMiddle = iSource - 2 * (iSource / 3);
}

// One row of a thirds frame: the first corner, the middle strip repeated from
// the first corner to the last, the last corner.
void ThirdsRow(const GpuRect& kSource, const GpuRect& kScreen, int32_t iSrcTop, int32_t iY, int32_t iHeight,
               int32_t iFirst, int32_t iMiddle, int32_t iLast, std::vector<TDrawPiece>& kPieces)
{
    const int32_t iSrcBottom = iSrcTop + iHeight;
    AddPiece(kPieces, Rect(kSource.left, iSrcTop, kSource.left + iFirst, iSrcBottom),
             Rect(kScreen.left, iY, kScreen.left + iFirst, iY + iHeight));
    // A middle of 0 must not enter the loop, since iX would never advance.
    if (iMiddle > 0)
    {
        const int32_t iEnd = kScreen.right - iLast;
        for (int32_t iX = kScreen.left + iFirst; iX < iEnd; iX += iMiddle)
        {
            // The last repeat is cut in source and screen alike, so it is cropped, not squeezed.
            // With corners of 21, a middle of 22 and a screen width of 100, pieces start at 21, 43
            // and 65 and are 22, 22 and 14 wide.
            const int32_t iWidth = std::min(iMiddle, iEnd - iX);
            AddPiece(kPieces, Rect(kSource.left + iFirst, iSrcTop, kSource.left + iFirst + iWidth, iSrcBottom),
                     Rect(iX, iY, iX + iWidth, iY + iHeight));
        }
    }
    // Measured from the right edges, so the corner meets the frame's end whatever the middle did.
    AddPiece(kPieces, Rect(kSource.right - iLast, iSrcTop, kSource.right, iSrcBottom),
             Rect(kScreen.right - iLast, iY, kScreen.right, iY + iHeight));
}
}   // namespace

GpuRect VirtualToScreen(const CQUI& kUI, float fLeft, float fTop, float fRight, float fBottom)
{
    const int32_t iRW = kUI.GetRealWidth(), iRH = kUI.GetRealHeight();
    const int32_t iVW = kUI.GetVirtualWidth(), iVH = kUI.GetVirtualHeight();
    // Each edge is scaled by itself, not as position plus size, so rectangles that share a virtual
    // edge also share the pixel edge.
    return Rect(Scale(fLeft, iRW, iVW), Scale(fTop, iRH, iVH), Scale(fRight, iRW, iVW), Scale(fBottom, iRH, iVH));
}

GpuRect VirtualToScreen(const CQUIDesktop& kDesktop, int32_t iLeft, int32_t iTop, int32_t iRight, int32_t iBottom)
{
    const int32_t iRW = kDesktop.GetWidth(), iRH = kDesktop.GetHeight();
    // The desktop's reference size plays the part of the virtual size, and the arithmetic stays in
    // integers.
    const int32_t iVW = kDesktop.GetReferenceWidth(), iVH = kDesktop.GetReferenceHeight();
    return Rect(ScaleInt(iLeft, iRW, iVW), ScaleInt(iTop, iRH, iVH), ScaleInt(iRight, iRW, iVW),
                ScaleInt(iBottom, iRH, iVH));
}

void NineSlicePieces(const GpuRect& S, const GpuRect& L, const int32_t aiMargins[4], std::vector<TDrawPiece>& kPieces)
{
    // The margins come in the order left, top, right, bottom and count the same pixels in source
    // and screen, so corners keep their size while edges and centre take up the difference. With
    // margins of 8, a source 32 wide and a screen 100 wide, a middle of 16 covers 84. The screen
    // rectangle must be at least as large as its opposite margins together, or pieces cross.
    const int32_t ml = aiMargins[0], mt = aiMargins[1], mr = aiMargins[2], mb = aiMargins[3];
    const int32_t sl = S.left, st = S.top, sr = S.right, sb = S.bottom;
    AddPiece(kPieces, Rect(sl, st, sl + ml, st + mt), Rect(L.left, L.top, L.left + ml, L.top + mt));
    AddPiece(kPieces, Rect(sl + ml, st, sr - mr, st + mt), Rect(L.left + ml, L.top, L.right - mr, L.top + mt));
    AddPiece(kPieces, Rect(sr - mr, st, sr, st + mt), Rect(L.right - mr, L.top, L.right, L.top + mt));
    AddPiece(kPieces, Rect(sl, st + mt, sl + ml, sb - mb), Rect(L.left, L.top + mt, L.left + ml, L.bottom - mb));
    AddPiece(kPieces, Rect(sl + ml, st + mt, sr - mr, sb - mb),
             Rect(L.left + ml, L.top + mt, L.right - mr, L.bottom - mb));
    AddPiece(kPieces, Rect(sr - mr, st + mt, sr, sb - mb), Rect(L.right - mr, L.top + mt, L.right, L.bottom - mb));
    AddPiece(kPieces, Rect(sl, sb - mb, sl + ml, sb), Rect(L.left, L.bottom - mb, L.left + ml, L.bottom));
    AddPiece(kPieces, Rect(sl + ml, sb - mb, sr - mr, sb), Rect(L.left + ml, L.bottom - mb, L.right - mr, L.bottom));
    AddPiece(kPieces, Rect(sr - mr, sb - mb, sr, sb), Rect(L.right - mr, L.bottom - mb, L.right, L.bottom));
}

void ThirdsPieces(const GpuRect& S, const GpuRect& L, std::vector<TDrawPiece>& kPieces)
{
    const int32_t iW = S.right - S.left, iH = S.bottom - S.top;
    if (iW < 0 || iH < 0)
        return;
    int32_t iLeft, iMiddleW, iRight, iTop, iMiddleH, iBottom;
    ThirdsSpans(iW, L.right - L.left, iLeft, iMiddleW, iRight);
    ThirdsSpans(iH, L.bottom - L.top, iTop, iMiddleH, iBottom);
    ThirdsRow(S, L, S.top, L.top, iTop, iLeft, iMiddleW, iRight, kPieces);
    if (iMiddleH > 0)
    {
        const int32_t iEnd = L.bottom - iBottom;
        // The middle band repeats downwards as the strips do across, and its last row is cropped
        // to end where the bottom corners begin.
        for (int32_t iY = L.top + iTop; iY < iEnd; iY += iMiddleH)
            ThirdsRow(S, L, S.top + iTop, iY, std::min(iMiddleH, iEnd - iY), iLeft, iMiddleW, iRight, kPieces);
    }
    ThirdsRow(S, L, S.bottom - iBottom, L.bottom - iBottom, iBottom, iLeft, iMiddleW, iRight, kPieces);
}

TTextureSizes GetTextureSizes(const NiTexture* pkTexture)
{
    TTextureSizes kSizes;
    if (!pkTexture)
        return kSizes;
    kSizes.m_uiSurfaceWidth = kSizes.m_uiImageWidth = pkTexture->GetWidth();
    kSizes.m_uiSurfaceHeight = kSizes.m_uiImageHeight = pkTexture->GetHeight();
    const NiDX9TextureData* pkData = dynamic_cast<const NiDX9TextureData*>(pkTexture->GetRendererData());
    // Without device data, or with an empty size in it, surface and image both keep the texture's
    // own size.
    if (pkData && pkData->GetWidth() && pkData->GetHeight())
    {
        kSizes.m_uiSurfaceWidth = pkData->GetWidth();
        kSizes.m_uiSurfaceHeight = pkData->GetHeight();
        kSizes.m_uiImageWidth = pkData->GetSourceWidth();
        kSizes.m_uiImageHeight = pkData->GetSourceHeight();
    }
    return kSizes;
}

CQScreenVertices::~CQScreenVertices()
{
    OnLostDevice();
}

void CQScreenVertices::OnLostDevice()
{
    // Also serves the destructor and the regrowth in Draw. The zero capacity makes the next Draw
    // create a new buffer.
    if (m_pBuffer)
        m_pBuffer->Release();
    m_pBuffer = nullptr;
    m_pDevice = nullptr;
    m_uiCapacity = 0;
}

bool CQScreenVertices::Draw(GpuDevice* pDevice, uint32_t uiType, const TScreenVertex* pkVertices,
                            uint32_t uiVertexCount, uint32_t uiPrimitiveCount)
{
    if (!pDevice || !uiVertexCount)
        return false;
    // The copy is taken before anything can fail, so it holds the last vertices requested, not
    // necessarily drawn.
    m_kLast.assign(pkVertices, pkVertices + uiVertexCount);
    if (pDevice != m_pDevice || uiVertexCount > m_uiCapacity)
    {
        OnLostDevice();
        // At least 64 vertices, so that small boxes of varying counts reuse one buffer.
        const uint32_t uiWanted = std::max<uint32_t>(uiVertexCount, 64);
        if (GpuFailed(pDevice->CreateVertexBuffer(uiWanted * sizeof(TScreenVertex),
                                                  GpuUsage::DYNAMIC | GpuUsage::WRITEONLY, SCREEN_VERTEX_FVF,
                                                  GpuPool::DEFAULT, &m_pBuffer)))
            return false;
        // Recorded only after creation succeeds; after a failure the cleared members make the next
        // call try again.
        m_pDevice = pDevice;
        m_uiCapacity = uiWanted;
    }
    void* pData = nullptr;
    // Discarding the old contents lets the driver hand out fresh memory instead of waiting for an
    // earlier draw that still reads the buffer.
    if (GpuFailed(m_pBuffer->Lock(0, uiVertexCount * sizeof(TScreenVertex), &pData, GpuLock::DISCARD)) || !pData)
        return false;
    memcpy(pData, pkVertices, uiVertexCount * sizeof(TScreenVertex));
    m_pBuffer->Unlock();

    pDevice->SetVertexShader(nullptr);
    pDevice->SetPixelShader(nullptr);
    pDevice->SetFVF(SCREEN_VERTEX_FVF);
    pDevice->SetTexture(0, nullptr);
    // Screen boxes show whichever way the renderer culls.
    pDevice->SetRenderState(GpuRS::CULLMODE, GpuCull::NONE);
    // Selecting the diffuse argument takes colour and alpha straight from the vertices; no texture
    // is bound.
    pDevice->SetTextureStageState(0, GpuTSS::COLOROP, GpuTexOp::SELECTARG2);
    pDevice->SetTextureStageState(0, GpuTSS::COLORARG2, GpuTA::DIFFUSE);
    pDevice->SetTextureStageState(0, GpuTSS::ALPHAOP, GpuTexOp::SELECTARG2);
    pDevice->SetTextureStageState(0, GpuTSS::ALPHAARG2, GpuTA::DIFFUSE);
    pDevice->SetStreamSource(0, m_pBuffer, 0, sizeof(TScreenVertex));
    const bool bDrawn = !GpuFailed(pDevice->DrawPrimitive(uiType, 0, uiPrimitiveCount));
    // Unbinds the buffer so that the device keeps no hold on it once it is released.
    pDevice->SetStreamSource(0, nullptr, 0, 0);
    // Only the two stage operations are set to modulate again; the cleared shaders and texture,
    // the vertex format and the cull mode stay as set above.
    pDevice->SetTextureStageState(0, GpuTSS::COLOROP, GpuTexOp::MODULATE);
    pDevice->SetTextureStageState(0, GpuTSS::ALPHAOP, GpuTexOp::MODULATE);
    return bDrawn;
}

TScreenVertex TransformedCorner(const float* m, float fX, float fY, uint32_t uiColor)
{
    TScreenVertex kVertex;
    // Only the 2D part of the matrix is used. Direct3D 9 puts pixel centres on whole coordinates,
    // so the half-pixel shift lines edges up with pixel borders: under the identity, 10 becomes
    // 9.5.
    kVertex.m_fX = fX * m[0] + fY * m[4] + m[12] - 0.5f;
    kVertex.m_fY = fX * m[1] + fY * m[5] + m[13] - 0.5f;
    kVertex.m_fZ = 0.5f;
    // A reciprocal w of 1 means no perspective.
    kVertex.m_fRhw = 1.0f;
    kVertex.m_uiColor = uiColor;
    kVertex.m_fU = kVertex.m_fV = 0.0f;
    return kVertex;
}

uint32_t BoxVertices(const float* m, const GpuRect& R, uint32_t uiColor, bool bOutline, TScreenVertex akVertices[5])
{
    const float fL = float(R.left), fT = float(R.top), fR = float(R.right), fB = float(R.bottom);
    // The corners run around the box from the top left, so the four suit a triangle fan and the
    // five of an outline a line strip.
    akVertices[0] = TransformedCorner(m, fL, fT, uiColor);
    akVertices[1] = TransformedCorner(m, fR, fT, uiColor);
    akVertices[2] = TransformedCorner(m, fR, fB, uiColor);
    akVertices[3] = TransformedCorner(m, fL, fB, uiColor);
    if (!bOutline)
        return 4;
    // The closing vertex one pixel up, so that the corner pixel is covered.
    akVertices[4] = akVertices[0];
    akVertices[4].m_fY -= 1.0f;
    return 5;
}
