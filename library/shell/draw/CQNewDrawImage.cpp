// Image elements of the 2D cache: stretched, nine-slice and thirds-tiled
// images, sampled from the atlas when they fit there.
#include <algorithm>
#include <cstring>

#include "engine/scene/NiColor.h"
#include "engine/scene/NiContainers.h"
#include "engine/scene/NiPixelData.h"
#include "engine/scene/NiPoint2.h"
#include "engine/scene/NiRenderedTexture.h"
#include "engine/scene/NiRenderer.h"
#include "engine/scene/NiScreenGeometry.h"
#include "engine/scene/NiScreenGeometryData.h"
#include "engine/scene/NiSourceTexture.h"
#include "engine/scene/NiTexturingProperty.h"
#include "library/shell/draw/CNiTexture.h"
#include "library/shell/draw/CQDrawHost.h"
#include "library/shell/draw/CQDrawLayout.h"
#include "library/shell/draw/CQDrawNames.h"
#include "library/shell/draw/CQNewDraw.h"
#include "library/shell/draw/CQScreenQuad.h"

namespace
{
enum : uint32_t
{
    // The same number goes to SetShaderMap as the slot and to the ShaderMap constructor, so both
    // uses in ApplyImageTexturing must keep sharing this constant.
    DOWNSAMPLE_SHADER_MAP = 7,
};

// Gives null for a texture that is not a CNiTexture. DrawImage then returns null without touching
// the cache, and GetPixelColor hands back the caller's result unchanged.
NiTexture* SceneTexture(CQTexture* pTexture)
{
    CNiTexture* pkTexture = CNiTexture::DynamicCast(pTexture);
    return pkTexture ? pkTexture->GetTexture() : nullptr;
}

bool SameSource(const GpuRect& a, int32_t l, int32_t t, int32_t r, int32_t b)
{
    return a.left == l && a.top == t && a.right == r && a.bottom == b;
}

// Pixels over a size, mapped into the atlas cell when there is one.
TRectCoords SourceCoords(const GpuRect& kSource, float fWidth, float fHeight, const CQAtlasNode* pkCell)
{
    // The coordinates are first fractions of the given size, so they suit a texture bound on its
    // own. The caller keeps both sizes at 1 or more, since they are divided by here.
    TRectCoords kCoords = RectCoords(float(kSource.left) / fWidth, float(kSource.top) / fHeight,
                                     float(kSource.right) / fWidth, float(kSource.bottom) / fHeight);
    if (!pkCell)
        return kCoords;
    // A cell's right and bottom edges are inclusive, hence the + 1: a cell from 128 to 191 is 64
    // pixels wide.
    const float fCellW = float(pkCell->m_iRight - pkCell->m_iLeft + 1);
    const float fCellH = float(pkCell->m_iBottom - pkCell->m_iTop + 1);
    const float fAtlas = float(CQTextureAtlas::SIZE);
    for (int i = 0; i < 4; i++)
    {
        // The fraction of the image becomes a pixel inside the cell and then a fraction of the
        // whole atlas. With a cell from 128 to 191, 0.5 becomes (0.5 * 64 + 128) / SIZE, which is
        // pixel 160 of the atlas.
        kCoords.m_afU[i] = (kCoords.m_afU[i] * fCellW + float(pkCell->m_iLeft)) / fAtlas;
        kCoords.m_afV[i] = (kCoords.m_afV[i] * fCellH + float(pkCell->m_iTop)) / fAtlas;
    }
    return kCoords;
}

// Coordinates by position on the render target, so a screen-sized texture is sampled at the spot
// the rectangle covers. A rectangle from 200 to 400 on a target 800 wide runs from 0.25 to 0.5.
TRectCoords ScreenCoords(const GpuRect& kScreen, float fTargetW, float fTargetH)
{
    return RectCoords(float(kScreen.left) / fTargetW, float(kScreen.top) / fTargetH, float(kScreen.right) / fTargetW,
                      float(kScreen.bottom) / fTargetH);
}
}   // namespace

// Elements that show the same texture share one cell, since the atlas is searched before anything
// is inserted. A successful call adds one reference, which belongs to the element that stores the
// cell; DrawImage gives it up through CQTextureAtlas::Drop. Null means that the atlas had no room,
// and the element then samples its own texture.
CQAtlasNode* CQNewDraw::AcquireCell(NiTexture* pkTexture, uint32_t uiWidth, uint32_t uiHeight)
{
    CQAtlasNode* pkCell = m_kAtlas.Find(pkTexture);
    if (!pkCell)
        pkCell = m_kAtlas.Insert(pkTexture, int32_t(uiWidth), int32_t(uiHeight));
    if (pkCell)
        pkCell->m_uiRefCount++;
    return pkCell;
}

// Chooses the base map from the element's cell, texture and material, so those three fields must
// be set before the call. The choice has to agree with FillImage, which maps its coordinates into
// the atlas exactly when the element has a cell.
void CQNewDraw::ApplyImageTexturing(TElement& kElement)
{
    NiScreenGeometry* pkGeometry = kElement.m_spGeometry;
    m_uiRevision++;
    NiTexture* pkBase = kElement.m_pkCell ? static_cast<NiTexture*>(m_kAtlas.GetTexture()) : kElement.m_spTexture.Get();
    // This material shows what is on the screen, so the host's screen texture replaces the image
    // as base map. FillImage matches it by giving the first coordinate set screen positions.
    if (MaterialIs(kElement.m_strMaterial.c_str(), MATERIAL_IDBW))
    {
        CQDrawHost* pHost = GetDrawHost();
        pkBase = pHost ? pHost->GetScreenTexture() : nullptr;
    }
    NiTexturingProperty* pkTexturing =
        static_cast<NiTexturingProperty*>(pkGeometry->GetPropertyByType(NiProperty::TEXTURING));
    // A geometry gets its texturing property once. Later calls find that property and swap its
    // base map, so a reused element does not collect a second one.
    if (!pkTexturing)
    {
        pkTexturing = MakeTexturing(pkBase);
        pkGeometry->AttachProperty(pkTexturing);
        pkGeometry->UpdateProperties();
    }
    else
    {
        pkTexturing->SetBaseTexture(pkBase);
    }
    if (MaterialIs(kElement.m_strMaterial.c_str(), MATERIAL_IDBB))
        pkTexturing->SetShaderMap(DOWNSAMPLE_SHADER_MAP,
                                  new NiTexturingProperty::ShaderMap(m_spDownsample, 0, 0, 1, DOWNSAMPLE_SHADER_MAP));
}

// Appends rectangles to the vertex data and removes none, so a reused element must be emptied
// first, as DrawImage does with RemoveAll. The element's source, destination, texture, cell and
// material are read here and must already be final.
void CQNewDraw::FillImage(TElement& kElement, bool bTile, const int32_t* piMargins)
{
    NiScreenGeometryData* pkData = static_cast<NiScreenGeometryData*>(kElement.m_spGeometry->GetModelData());
    m_uiRevision++;
    const TTextureSizes kSizes = GetTextureSizes(kElement.m_spTexture);
    const GpuRect L = ToScreen(kElement.m_afDest[0], kElement.m_afDest[1], kElement.m_afDest[2], kElement.m_afDest[3]);
    CQDrawHost* pHost = GetDrawHost();
    NiRenderer* pkRenderer = pHost ? pHost->GetRenderer() : nullptr;
    // Without a renderer, or with a target of size zero, the size becomes 1, which keeps the
    // divisions in ScreenCoords defined.
    const float fTargetW = float(std::max<uint32_t>(pkRenderer ? pkRenderer->GetTargetWidth() : 1, 1));
    const float fTargetH = float(std::max<uint32_t>(pkRenderer ? pkRenderer->GetTargetHeight() : 1, 1));
    const char* pcMaterial = kElement.m_strMaterial.c_str();
    const bool bIDBB = MaterialIs(pcMaterial, MATERIAL_IDBB);
    const bool bIDBW = MaterialIs(pcMaterial, MATERIAL_IDBW);
    if (!bTile)
    {
        TRectCoords kFirst = SourceCoords(kElement.m_kSource, float(std::max<uint32_t>(kSizes.m_uiImageWidth, 1)),
                                          float(std::max<uint32_t>(kSizes.m_uiImageHeight, 1)), kElement.m_pkCell);
        // The second set spans the whole rectangle from 0 to 1 unless the material needs screen
        // positions to look up the downsampled picture in its shader map.
        TRectCoords kSecond = RectCoords(0.0f, 0.0f, 1.0f, 1.0f);
        if (bIDBB)
            kSecond = ScreenCoords(L, fTargetW, fTargetH);
        if (bIDBW)
            kFirst = ScreenCoords(L, fTargetW, fTargetH);
        AddTransformedRect(pkData, m_afTransform, float(L.left), float(L.top), float(L.right - L.left),
                           float(L.bottom - L.top), &kFirst, &kSecond);
    }
    else
    {
        std::vector<TDrawPiece> kPieces;
        // With margins the image is cut into nine slices, without them into thirds. Both helpers
        // fill a list of source and screen rectangle pairs, and a pair becomes one rectangle with
        // coordinates of its own.
        if (piMargins)
            NineSlicePieces(kElement.m_kSource, L, piMargins, kPieces);
        else
            ThirdsPieces(kElement.m_kSource, L, kPieces);
        const float fSurfaceW = float(std::max<uint32_t>(kSizes.m_uiSurfaceWidth, 1));
        const float fSurfaceH = float(std::max<uint32_t>(kSizes.m_uiSurfaceHeight, 1));
        for (const TDrawPiece& kPiece : kPieces)
        {
            const GpuRect& P = kPiece.m_kScreen;
            const TRectCoords kFirst = SourceCoords(kPiece.m_kSource, fSurfaceW, fSurfaceH, kElement.m_pkCell);
            // Tiled pieces carry screen positions in the second set whatever the material is,
            // unlike the stretched case above.
            const TRectCoords kSecond = ScreenCoords(P, fTargetW, fTargetH);
            AddTransformedRect(pkData, m_afTransform, float(P.left), float(P.top), float(P.right - P.left),
                               float(P.bottom - P.top), &kFirst, &kSecond);
        }
    }
    pkData->Rebuild();
    // DrawImage compares this copy with the current transform. Without it an image drawn again
    // under a changed transform would keep its old corners.
    memcpy(kElement.m_afTransform, m_afTransform, sizeof(m_afTransform));
}

// A known handle takes the cheapest path that fits: an unchanged image is restamped and
// re-depthed, a large texture swapped for one of equal size gets a new base map, and anything else
// is refilled in place. A handle of 0, or one whose element is gone, leads to a new element, and
// NewElement writes the handle back for the caller to keep.
NiGeometry* CQNewDraw::DrawImage(int32_t& iHandle, CQTexture* pTexture, int32_t iSrcLeft, int32_t iSrcTop,
                                 int32_t iSrcRight, int32_t iSrcBottom, float fLeft, float fTop, float fRight,
                                 float fBottom, bool bTile, const int32_t* piMargins, const ColorA* pColor,
                                 bool bNoAtlas, const char* pcMaterial)
{
    // Only a toolkit texture on the scene engine can be drawn.
    NiTexture* pkTexture = SceneTexture(pTexture);
    if (!pkTexture)
        return nullptr;
    const TTextureSizes kSizes = GetTextureSizes(pkTexture);
    // A right or bottom edge below 1 stands for the full image size. For a 256 x 64 image, the
    // source 0, 0, 0, 0 becomes 0, 0, 256, 64.
    if (iSrcRight < 1)
        iSrcRight = int32_t(kSizes.m_uiImageWidth);
    if (iSrcBottom < 1)
        iSrcBottom = int32_t(kSizes.m_uiImageHeight);
    const ColorA kColor = pColor ? *pColor : ColorA(1.0f, 1.0f, 1.0f, 1.0f);
    const float afDest[4] = {fLeft, fTop, fRight, fBottom};
    // Both sides must be strictly below MAX_IMAGE; a texture with one side equal to it is bound on
    // its own.
    const bool bAtlas = !bNoAtlas && pkTexture->GetWidth() < uint32_t(CQTextureAtlas::MAX_IMAGE) &&
                        pkTexture->GetHeight() < uint32_t(CQTextureAtlas::MAX_IMAGE);

    auto it = iHandle ? m_kElements.find(iHandle) : m_kElements.end();
    if (it != m_kElements.end())
    {
        TElement& kElement = it->second;
        // Restamping precedes all the early returns below, because an element left without a fresh
        // stamp counts as not drawn and is destroyed after a few frames.
        Restamp(kElement, kColor.r, kColor.g, kColor.b, kColor.a);
        // A null material leaves the element's present one in place. The revision moves only when
        // the name differs, so naming the same material each frame does not look like a change.
        if (pcMaterial)
        {
            AssignMaterial(kElement.m_spGeometry, pcMaterial, uint32_t(-1));
            if (kElement.m_strMaterial != pcMaterial)
                m_uiRevision++;
            kElement.m_strMaterial = pcMaterial;
        }
        // The floats are compared bit by bit, so a difference such as -0.0 against 0.0 counts as a
        // change and merely costs a refill.
        if (SameSource(kElement.m_kSource, iSrcLeft, iSrcTop, iSrcRight, iSrcBottom) && !kElement.m_bText &&
            memcmp(afDest, kElement.m_afDest, sizeof(afDest)) == 0 &&
            memcmp(m_afTransform, kElement.m_afTransform, sizeof(m_afTransform)) == 0)
        {
            NiTexture* pkStored = kElement.m_spTexture;
            if (pkStored == pkTexture)
            {
                SetDepth(kElement.m_spGeometry);
                return kElement.m_spGeometry;
            }
            // A stored texture this large never had an atlas cell, so its coordinates are
            // fractions of its own size. They stay right for another texture of the same width and
            // height, and the vertices can be kept.
            if (!bAtlas && pkStored &&
                (pkStored->GetWidth() >= uint32_t(CQTextureAtlas::MAX_IMAGE) ||
                 pkStored->GetHeight() >= uint32_t(CQTextureAtlas::MAX_IMAGE)) &&
                pkStored->GetWidth() == pkTexture->GetWidth() && pkStored->GetHeight() == pkTexture->GetHeight())
            {
                // A same-size swap of a large texture only changes the base map.
                kElement.m_spTexture = pkTexture;
                ApplyImageTexturing(kElement);
                SetDepth(kElement.m_spGeometry);
                return kElement.m_spGeometry;
            }
        }
        static_cast<NiScreenGeometryData*>(kElement.m_spGeometry->GetModelData())->RemoveAll();
        m_uiRevision++;
        // The old cell is given up before a new one is sought, which may free room for it. The
        // pointer is cleared because an image without a cell would otherwise be given the atlas as
        // its base map.
        CQTextureAtlas::Drop(kElement.m_pkCell);
        kElement.m_pkCell = nullptr;
        if (kElement.m_bText || kElement.m_strMaterial == MATERIAL_DRAW_BOX)
        {
            // Boxes and texts handed over to an image take the image material.
            const char* pcNew = pcMaterial ? pcMaterial : MATERIAL_INTERFACE_DRAW;
            AssignMaterial(kElement.m_spGeometry, pcNew, uint32_t(-1));
            kElement.m_strMaterial = pcNew;
            kElement.m_bText = false;
        }
        // Source, destination, texture and cell are all stored before the two calls below, which
        // take their input from the element and not from the arguments.
        kElement.m_kSource = GpuRect{iSrcLeft, iSrcTop, iSrcRight, iSrcBottom};
        memcpy(kElement.m_afDest, afDest, sizeof(afDest));
        kElement.m_spTexture = pkTexture;
        if (bAtlas)
            kElement.m_pkCell = AcquireCell(pkTexture, kSizes.m_uiImageWidth, kSizes.m_uiImageHeight);
        ApplyImageTexturing(kElement);
        FillImage(kElement, bTile, piMargins);
        SetDepth(kElement.m_spGeometry);
        return kElement.m_spGeometry;
    }

    TElement& kElement = NewElement(iHandle, kColor.r, kColor.g, kColor.b, kColor.a);
    kElement.m_kSource = GpuRect{iSrcLeft, iSrcTop, iSrcRight, iSrcBottom};
    memcpy(kElement.m_afDest, afDest, sizeof(afDest));
    kElement.m_spTexture = pkTexture;
    kElement.m_strMaterial = pcMaterial ? pcMaterial : MATERIAL_INTERFACE_DRAW;
    if (bAtlas)
        kElement.m_pkCell = AcquireCell(pkTexture, kSizes.m_uiImageWidth, kSizes.m_uiImageHeight);
    FillImage(kElement, bTile, piMargins);
    ApplyImageTexturing(kElement);
    SetDepth(kElement.m_spGeometry);
    // The element joins the scene last, when its vertices, texturing and depth are complete.
    AttachElement(kElement, kElement.m_strMaterial.c_str());
    return kElement.m_spGeometry;
}

// Reads one pixel of the texture's pixel data, with iX and iY counted from the destination's top
// left corner. On any failure pfResult is returned with its contents untouched, so a caller should
// fill in a default beforehand.
float* CQNewDraw::GetPixelColor(float* pfResult, int32_t iHandle, CQTexture* pTexture, int32_t iSrcLeft,
                                int32_t iSrcTop, int32_t iSrcRight, int32_t iSrcBottom, float fLeft, float fTop,
                                float fRight, float fBottom, int32_t iX, int32_t iY)
{
    (void)iHandle;
    NiSourceTexture* pkSource = ::DynamicCast<NiSourceTexture>(SceneTexture(pTexture));
    if (!pfResult || !pkSource)
        return pfResult;
    // Pixel data is loaded on first need. The load can fail, which is why the pointer is fetched
    // again and tested afterwards.
    if (!pkSource->GetPixelData())
        pkSource->LoadPixelDataFromFile();
    const NiPixelData* pkPixels = pkSource->GetPixelData();
    if (!pkPixels || !pkPixels->GetPixels() || !pkPixels->GetWidth() || !pkPixels->GetHeight())
        return pfResult;
    const float fDestW = fRight - fLeft, fDestH = fBottom - fTop;
    // The point is scaled from destination to source size: a source from 0 to 100 drawn 50 wide
    // turns iX 10 into column 20. An empty destination gives column 0 instead of a division by
    // zero.
    const int32_t iColumn = fDestW != 0.0f ? int32_t(float(iSrcRight - iSrcLeft) * float(iX) / fDestW) : 0;
    const int32_t iRow = fDestH != 0.0f ? int32_t(float(iSrcBottom - iSrcTop) * float(iY) / fDestH) : 0;
    // The point is clamped into the image.
    const uint32_t uiWidth = pkPixels->GetWidth(), uiHeight = pkPixels->GetHeight();
    const uint32_t uiColumn = uint32_t(std::clamp<int64_t>(iColumn, 0, int64_t(uiWidth) - 1));
    const uint32_t uiRow = uint32_t(std::clamp<int64_t>(iRow, 0, int64_t(uiHeight) - 1));
    const uint32_t uiBytes = pkPixels->GetBytesPerPixel();
    // The offset is computed in 64 bits so that large images cannot wrap it before the bounds
    // test. At 4 bytes per pixel and width 100, row 2 and column 5 give (200 + 5) * 4 = 820.
    const uint64_t uOffset = (uint64_t(uiRow) * uiWidth + uiColumn) * uiBytes;
    if (uiBytes == 0 || uOffset + uiBytes > pkPixels->GetSizeInBytes(0))
        return pfResult;
    const uint8_t* pucPixel = pkPixels->GetPixels() + uOffset;
    // Channels are copied in the order they are stored, as values from 0 to 255. A pixel of fewer
    // than three bytes leaves the remaining entries of pfResult as they were.
    for (uint32_t i = 0; i < 3 && i < uiBytes; i++)
        pfResult[i] = float(pucPixel[i]);
    return pfResult;
}
