// Text elements of the 2D cache: each run is laid out and rasterised once
// into an atlas cell and drawn as a textured rectangle; two maps keyed by
// text find the element of a text at a place and the run of a text at a
// width.
#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include "engine/scene/NiColor.h"
#include "engine/scene/NiColorExtraData.h"
#include "engine/scene/NiIntegerExtraData.h"
#include "engine/scene/NiRenderedTexture.h"
#include "engine/scene/NiRenderer.h"
#include "engine/scene/NiScreenGeometry.h"
#include "engine/scene/NiScreenGeometryData.h"
#include "engine/scene/NiScreenSpaceCamera.h"
#include "engine/scene/NiTexturingProperty.h"
#include "library/foundation/CQString.h"
#include "library/shell/draw/CNiFont.h"
#include "library/shell/draw/CQDrawHost.h"
#include "library/shell/draw/CQDrawLayout.h"
#include "library/shell/draw/CQDrawNames.h"
#include "library/shell/draw/CQNewDraw.h"
#include "library/shell/draw/CQScreenQuad.h"
#include "platform/font/GpuFont.h"
#include "platform/font/GpuSprite.h"
#include "platform/gpu/GpuDevice.h"

namespace
{

// The underscore keeps neighbouring numbers apart: 1 and 23 give _1_23 while 12 and 3 give _12_3,
// which would be the same digits without it.
void AppendNumber(std::u16string& kKey, int64_t iValue)
{
    const std::string kDigits = std::to_string(iValue);
    kKey.push_back(u'_');
    kKey.append(kDigits.begin(), kDigits.end());
}

// Rebuilds the creation flags from a font's state, so that ScaleFont can compare cached fonts by
// them and ask for a new one with the same style.
uint32_t FontFlags(const CNiFont* pkFont)
{
    return (pkFont->IsFlag0Clear() ? 0u : uint32_t(QFONT_FLAG_0)) | (pkFont->IsBold() ? uint32_t(QFONT_BOLD) : 0u) |
           (pkFont->IsItalic() ? uint32_t(QFONT_ITALIC) : 0u);
}

// The smallest power of two that is not below the size: 100 gives 128, 64 stays 64, and 1 or less
// gives 1.
uint32_t PowerOfTwo(int32_t iSize)
{
    uint32_t uiSide = 1;
    while (int64_t(uiSide) < iSize)
        uiSide <<= 1;
    return uiSide;
}
}   // namespace

// Finds the font for text at real screen size. The given font is returned when there is no owner
// or font cache, when virtual and real width agree, or when the virtual width is 0, which could
// not be divided by.
CNiFont* CQNewDraw::ScaleFont(CNiFont* pkFont) const
{
    if (!m_pOwner || !g_pFontCache || m_pOwner->GetVirtualWidth() == m_pOwner->GetRealWidth() ||
        m_pOwner->GetVirtualWidth() == 0)
        return pkFont;
    // Size 12 with a virtual width of 800 and a real width of 1024 gives 15.36, cut to 15. The
    // product is taken in 64 bits, and the result is kept at 1 or more.
    const int iSize = std::max(1, int(int64_t(pkFont->GetSize()) * m_pOwner->GetRealWidth() /
                                      m_pOwner->GetVirtualWidth()));
    const uint32_t uiFlags = FontFlags(pkFont);
    // An existing match is reused before a font is made. DrawText builds the font's address into
    // its keys, so a new object on each call would make it miss the cached element and run every
    // time.
    for (uint32_t i = 0; i < g_pFontCache->GetFontCount(); i++)
    {
        CNiFont* pkCached = dynamic_cast<CNiFont*>(g_pFontCache->GetFontAt(i));
        if (pkCached && pkCached->GetSize() == iSize && FontFlags(pkCached) == uiFlags &&
            pkCached->GetName() == std::string_view(pkFont->GetName()))
            return pkCached;
    }
    CNiFont* pkMade = dynamic_cast<CNiFont*>(g_pFontCache->CreateFont(pkFont->GetName(), iSize, uiFlags));
    return pkMade ? pkMade : pkFont;
}

// The sprite is made on first use, once the host has a device. DrawText gives up on a new text
// when this returns false, and a later call tries again.
bool CQNewDraw::EnsureSprite()
{
    if (m_pSprite)
        return true;
    CQDrawHost* pHost = GetDrawHost();
    GpuDevice* pDevice = pHost ? pHost->GetDevice() : nullptr;
    if (!pDevice)
        return false;
    m_pSprite = new GpuSprite(pDevice);
    return true;
}

// Draws one run into an inclusive cell of the target. True means that the sprite could begin and
// the text was issued; on false the cell's contents must not be relied on, and DrawText releases
// it.
bool CQNewDraw::Rasterise(NiRenderedTexture* pkTarget, const GpuRect& C, const char16_t* pcText, int32_t iCount,
                          uint32_t uiFormat, CNiFont* pkFont)
{
    CQDrawHost* pHost = GetDrawHost();
    NiRenderer* pkRenderer = pHost ? pHost->GetRenderer() : nullptr;
    GpuDevice* pDevice = pHost ? pHost->GetDevice() : nullptr;
    if (!pkRenderer || !pkTarget)
        return false;
    ColorA kBackground;
    // The renderer's background colour is shared state, so it is saved here and put back on every
    // path that follows, including a refused render target.
    pkRenderer->GetBackgroundColor(kBackground);
    pkRenderer->SetBackgroundColorA(ColorA(0.0f, 0.0f, 0.0f, 1.0f));
    bool bDrawn = false;
    if (pkRenderer->SetRenderTarget(pkTarget))
    {
        pkRenderer->BeginFrame();
        if (m_pSprite && m_pSprite->Begin(GPU_SPRITE_ALPHABLEND))
        {
            m_pSprite->SetTransform(g_afIdentity2D);
            if (pDevice)
            {
                // The cell is cleared to opaque black first.
                const float fL = float(C.left) - 0.5f, fT = float(C.top) - 0.5f;
                const float fR = float(C.right), fB = float(C.bottom);
                const uint32_t uiBlack = 0xFF000000u;
                const TScreenVertex akFan[4] = {{fL, fT, 0.5f, 1.0f, uiBlack, 0, 0},
                                                {fR, fT, 0.5f, 1.0f, uiBlack, 0, 0},
                                                {fR, fB, 0.5f, 1.0f, uiBlack, 0, 0},
                                                {fL, fB, 0.5f, 1.0f, uiBlack, 0, 0}};
                // The depth test is switched off so that nothing in a depth buffer can keep the
                // clearing rectangle from being drawn.
                pDevice->SetRenderState(GpuRS::ZENABLE, 0);
                m_kClearVertices.Draw(pDevice, GpuPrim::TRIANGLEFAN, akFan, 4, 2);
            }
            GpuRect kText = C;
            // The cell's edges are inclusive while a text rectangle's right and bottom are
            // exclusive: a cell from 0 to 63 becomes 0 to 64.
            kText.right += 1;
            kText.bottom += 1;
            // The text is drawn white because its cell may be shared by elements of different
            // colours; the colour is kept with the element's geometry instead.
            DrawFontText(pkFont, m_pSprite, pcText, iCount, &kText, uiFormat, 0xFFFFFFFFu);
            m_pSprite->End();
            bDrawn = true;
        }
        // The frame is ended and the target released even if the sprite could not begin, to
        // balance the calls above.
        pkRenderer->EndFrame();
        pkRenderer->SetRenderTarget(nullptr);
    }
    pkRenderer->SetBackgroundColorA(kBackground);
    return bDrawn;
}

// Looks for the text in two steps. The element key finds the same text at the same place, which
// needs only a restamp and a depth. Failing that, the run key finds its rasterised cell, which a
// new element can share. If both miss, the text is measured and rasterised into a new cell, or
// drawn through DrawOverflowRun when the atlas is full.
void CQNewDraw::DrawText(const CQStringW& strText, int32_t iCount, float fLeft, float fTop, float fRight,
                         float fBottom, uint32_t uiFormat, CQFont* pFont, float fR, float fG, float fB, float fA,
                         float* pfExtent, const int32_t* piOffset)
{
    const int32_t iLength = strText.GetLength();
    // A negative count, or one beyond the end, means the whole text.
    if (iCount < 0 || iCount > iLength)
        iCount = iLength;
    const float fVirtualW = m_pOwner ? float(m_pOwner->GetVirtualWidth()) : 1.0f;
    const float fVirtualH = m_pOwner ? float(m_pOwner->GetVirtualHeight()) : 1.0f;
    const float fRealW = m_pOwner ? float(std::max(m_pOwner->GetRealWidth(), 1)) : 1.0f;
    const float fRealH = m_pOwner ? float(std::max(m_pOwner->GetRealHeight(), 1)) : 1.0f;
    CNiFont* pkFont = dynamic_cast<CNiFont*>(pFont);
    // The negated comparisons turn away empty and inverted rectangles, and also NaN, which would
    // pass a plain test for left >= right. Text wholly above or below the screen is dropped too.
    // On this return pfExtent is not written.
    if (iCount == 0 || !pkFont || !(fLeft < fRight) || !(fTop < fBottom) || fBottom < 0.0f ||
        (m_pOwner && fTop > fVirtualH))
        return;
    GpuRect R = ToScreen(fLeft, fTop, fRight, fBottom);
    // The offset is added after ToScreen, so it counts in screen pixels and is not scaled with the
    // interface.
    if (piOffset)
    {
        R.left += piOffset[0];
        R.right += piOffset[0];
        R.top += piOffset[1];
        R.bottom += piOffset[1];
    }
    // Scaling comes before the font's address is taken, so the keys name the font that is really
    // drawn with.
    pkFont = ScaleFont(pkFont);
    const char16_t* pcText = strText.GetText();
    const uintptr_t uFontId = reinterpret_cast<uintptr_t>(pkFont);

    std::u16string kElementKey(pcText, size_t(iCount));
    AppendNumber(kElementKey, R.left);
    AppendNumber(kElementKey, R.right);
    AppendNumber(kElementKey, R.top);
    AppendNumber(kElementKey, R.bottom);
    AppendNumber(kElementKey, int64_t(uFontId));
    // A label under a transform is an element of its own.
    if (memcmp(m_afTransform, g_afIdentity2D, sizeof(m_afTransform)) != 0)
        for (int i : {0, 1, 4, 5, 12, 13})
            AppendNumber(kElementKey, int64_t(std::bit_cast<uint32_t>(m_afTransform[i])));
    auto itText = m_kTextElements.find(kElementKey);
    if (itText != m_kTextElements.end())
    {
        auto itElement = m_kElements.find(itText->second);
        // The entry can outlive its text: the element may be gone, or DrawImage may have taken
        // over the handle and cleared m_bText. Such an entry is erased below and the text is built
        // anew.
        if (itElement != m_kElements.end() && itElement->second.m_bText)
        {
            TElement& kElement = itElement->second;
            Restamp(kElement, fR, fG, fB, fA);
            SetDepth(kElement.m_spGeometry);
            if (pfExtent)
            {
                // The stored extent is in real pixels and is converted back to the caller's
                // virtual units: 200 pixels at virtual width 800 and real width 1600 are 100
                // units.
                pfExtent[0] = fLeft;
                pfExtent[1] = fTop;
                pfExtent[2] = fLeft + float(kElement.m_kSource.right) * fVirtualW / fRealW;
                pfExtent[3] = fTop + float(kElement.m_kSource.bottom) * fVirtualH / fRealH;
            }
            return;
        }
        m_kTextElements.erase(itText);
    }

    // The device is needed from here on, for measuring and rasterising; a text that already has an
    // element was served above without one.
    CQDrawHost* pHost = GetDrawHost();
    if (!pHost || !pHost->IsDeviceReady() || !EnsureSprite())
        return;
    GpuFont* pkFontObject = pkFont->GetFontObject();
    if (!pkFontObject)
        return;
    GpuRect M;
    // The measuring rectangle gets the box's width, so that wrapped text breaks where it will when
    // drawn. With GPU_DT_CALCRECT the call only measures and updates M.
    M.right = R.right - R.left;
    pkFontObject->DrawText(m_pSprite, pcText, iCount, &M, uiFormat | GPU_DT_CALCRECT, 0);
    // A text measured taller than one font height gets one more height of room: at height 16, a
    // measured 32 becomes 48, while a single line of 16 stays as it is.
    if (pkFont->GetHeight() < M.bottom - M.top)
        M.bottom += pkFont->GetHeight();
    if (pfExtent)
    {
        pfExtent[0] = fLeft;
        pfExtent[1] = fTop;
        pfExtent[2] = fLeft + float(M.right) * fVirtualW / fRealW;
        pfExtent[3] = fTop + float(M.bottom) * fVirtualH / fRealH;
    }
    const int32_t iRunW = M.right - M.left, iRunH = M.bottom - M.top;
    if (iRunW < 1 || iRunH < 1)
        return;

    // Place, box height and colour are left out of this key, so the same text drawn in several
    // spots shares one cell. Width, font and format are in it because they change the layout of
    // the glyphs.
    std::u16string kRunKey(pcText, size_t(iCount));
    AppendNumber(kRunKey, R.right - R.left);
    AppendNumber(kRunKey, int64_t(uFontId));
    AppendNumber(kRunKey, uiFormat);
    CQAtlasNode* pkCell = nullptr;
    auto itRun = m_kTextRuns.find(kRunKey);
    if (itRun != m_kTextRuns.end())
    {
        pkCell = itRun->second;
    }
    else
    {
        // A run has no source texture to be looked up by, so null is passed and m_kTextRuns serves
        // as its index.
        pkCell = m_kAtlas.Insert(nullptr, iRunW, iRunH);
        if (!pkCell)
        {
            DrawOverflowRun(kElementKey, R, M, pcText, iCount, uiFormat, pkFont, fR, fG, fB, fA);
            return;
        }
        const GpuRect kCell{pkCell->m_iLeft, pkCell->m_iTop, pkCell->m_iRight, pkCell->m_iBottom};
        // A run that could not be rasterised (inside a frame, without a
        // sprite) is not kept, so that a later call tries again.
        if (!Rasterise(m_kAtlas.GetTexture(), kCell, pcText, iCount, uiFormat, pkFont))
        {
            m_kAtlas.Release(pkCell);
            return;
        }
        m_kTextRuns[kRunKey] = pkCell;
    }

    const float fAtlas = float(CQTextureAtlas::SIZE);
    const float fS0 = float(pkCell->m_iLeft) / fAtlas, fS1 = float(pkCell->m_iRight) / fAtlas;
    float fT0 = float(pkCell->m_iTop) / fAtlas, fT1 = float(pkCell->m_iBottom) / fAtlas;
    const int32_t iH = iRunH, iRH = R.bottom - R.top;
    int32_t iY = R.top, iHeight = iH;
    if (uiFormat & GPU_DT_VCENTER)
    {
        // A run of 20 in a box of 40 starts 10 below the top. For a run taller than the box the
        // difference is negative, and it sticks out at both ends uncut.
        iY = R.top + (iRH - iH) / 2;
    }
    else if (uiFormat & GPU_DT_BOTTOM)
    {
        iY = R.bottom - iH;
        if (iRH < iH)
        {
            // Bottom-aligned text that is too tall loses its upper part: with a box of 30 and a
            // run of 40, the top coordinate moves down by a quarter of the span and the last 30
            // rows fill the box.
            fT0 = fT1 - (fT1 - fT0) * float(iRH) / float(iH);
            iHeight = iRH;
            iY = R.top;
        }
    }
    else if (iRH < iH)
    {
        // Top-aligned text is cut the other way: the same box and run keep the first 30 of 40
        // rows.
        fT1 = fT0 + (fT1 - fT0) * float(iRH) / float(iH);
        iHeight = iRH;
    }

    int32_t iHandle = 0;
    // Searches for the first free handle after m_iLastHandle. With a last handle of 7 and 8 and 9
    // in use, the count stops at 2 and the handle becomes 2 + 7 + 1 = 10.
    while (m_kElements.count(m_iLastHandle + 1 + iHandle))
        iHandle++;
    iHandle += m_iLastHandle + 1;
    TElement& kElement = NewElement(iHandle, fR, fG, fB, fA);
    kElement.m_bText = true;
    kElement.m_kTextKey = kElementKey;
    kElement.m_kSource = M;
    kElement.m_pkCell = pkCell;
    // The reference belongs to this element, whether the cell was just made or found in
    // m_kTextRuns, so a cell shared by three texts counts all three.
    pkCell->m_uiRefCount++;
    NiScreenGeometryData* pkData = static_cast<NiScreenGeometryData*>(kElement.m_spGeometry->GetModelData());
    const TRectCoords kCoords = RectCoords(fS0, fT0, fS1, fT1);
    // M.left carries the horizontal shift found by measuring, while the vertical place was worked
    // out above in iY.
    AddTransformedRect(pkData, m_afTransform, float(R.left + M.left), float(iY), float(iRunW), float(iHeight),
                       &kCoords, nullptr);
    pkData->Rebuild();
    memcpy(kElement.m_afTransform, m_afTransform, sizeof(m_afTransform));
    kElement.m_spGeometry->AttachProperty(MakeTexturing(m_kAtlas.GetTexture()));
    SetDepth(kElement.m_spGeometry);
    AttachElement(kElement, MATERIAL_DRAW_FONT);
    // The key is recorded only once the element is complete; from then on the same text at this
    // place takes the short path at the top.
    m_kTextElements[kElementKey] = iHandle;
}

// Serves runs that found no room in the atlas. They are kept by the element key, place included,
// so the same text in two places takes two entries and two textures, unlike runs in the atlas.
void CQNewDraw::DrawOverflowRun(const std::u16string& kKey, const GpuRect& R, const GpuRect& M,
                                const char16_t* pcText, int32_t iCount, uint32_t uiFormat, CNiFont* pkFont, float fR,
                                float fG, float fB, float fA)
{
    for (auto& kRun : m_kOverflowRuns)
    {
        if (kRun.first != kKey)
            continue;
        NiScreenGeometry* pkGeometry = kRun.second.m_spGeometry;
        // These geometries are not in m_kElements, so Restamp does not reach them; their stamp and
        // colour are looked up by name and set here.
        if (NiIntegerExtraData* pkStamp = ::DynamicCast<NiIntegerExtraData>(pkGeometry->GetExtraData(StampName())))
            pkStamp->SetValue(int32_t(s_uiFrameNumber));
        if (NiColorExtraData* pkColor = ::DynamicCast<NiColorExtraData>(pkGeometry->GetExtraData(ColorName())))
            pkColor->SetColor(fR, fG, fB, fA);
        SetDepth(pkGeometry);
        return;
    }
    // The cache is bounded: runs beyond it are not drawn until others go.
    if (m_kOverflowRuns.size() >= MAX_OVERFLOW_RUNS)
        return;
    CQDrawHost* pHost = GetDrawHost();
    NiRenderer* pkRenderer = pHost ? pHost->GetRenderer() : nullptr;
    const int32_t iRunW = M.right - M.left, iRunH = M.bottom - M.top;
    // The texture is rounded up to powers of two and the run fills its top left corner. A run of
    // 100 x 20 gets a 128 x 32 texture, and the coordinates below end at 0.78125 and 0.625.
    const uint32_t uiTexW = PowerOfTwo(iRunW), uiTexH = PowerOfTwo(iRunH);
    RefPtr<NiRenderedTexture> spTexture = NiRenderedTexture::Create(TexturePrefs(), uiTexW, uiTexH, pkRenderer);
    if (!spTexture)
        return;
    const GpuRect kCell{0, 0, iRunW - 1, iRunH - 1};
    Rasterise(spTexture, kCell, pcText, iCount, uiFormat, pkFont);
    const int32_t iY = R.top + ((R.bottom - R.top) - iRunH) / 2;
    NiScreenGeometryData* pkData = NewScreenData();
    const TRectCoords kCoords = RectCoords(0.0f, 0.0f, float(iRunW) / float(uiTexW), float(iRunH) / float(uiTexH));
    AddTransformedRect(pkData, m_afTransform, float(R.left + M.left), float(iY), float(iRunW), float(iRunH), &kCoords,
                       nullptr);
    pkData->Rebuild();
    NiScreenGeometry* pkGeometry = new NiScreenGeometry(pkData);
    // Colour and stamp are attached under the names that the loop above searches for, so a later
    // call can update this geometry without rebuilding it.
    pkGeometry->AddExtraDataNamed(ColorName(), new NiColorExtraData(fR, fG, fB, fA));
    pkGeometry->AddExtraDataNamed(StampName(), new NiIntegerExtraData(int32_t(s_uiFrameNumber)));
    pkGeometry->AttachProperty(MakeTexturing(spTexture));
    AssignMaterial(pkGeometry, MATERIAL_DRAW_FONT, uint32_t(-1));
    SetDepth(pkGeometry);
    m_spScreenCamera->AttachToScene(pkGeometry);
    m_uiRevision++;
    // The entry holds references to both texture and geometry, which keeps them alive between
    // frames and lets the next call with this key find them.
    m_kOverflowRuns.emplace_back(kKey, TOverflowRun{spTexture, pkGeometry});
}
