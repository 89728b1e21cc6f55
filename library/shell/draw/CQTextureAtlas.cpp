/*
 * Packs many images and text areas into one square rendered texture. A binary tree divides the
 * square into cells: inner nodes are splits and leaves are free or taken. Insert finds or cuts a
 * cell and, for an image, hangs a quad on the copy camera; the pixels arrive only when
 * RenderCopies draws the waiting quads into the texture, which CreateTexture must have made
 * before. Release gives a cell back once its count reaches zero and joins free neighbours into
 * larger ones.
 */
#include "library/shell/draw/CQTextureAtlas.h"

#include "engine/scene/NiNode.h"
#include "engine/scene/NiPoint2.h"
#include "engine/scene/NiRenderedTexture.h"
#include "engine/scene/NiRenderer.h"
#include "engine/scene/NiScreenGeometry.h"
#include "engine/scene/NiScreenGeometryData.h"
#include "engine/scene/NiScreenSpaceCamera.h"
#include "engine/scene/NiTexturingProperty.h"
#include "library/shell/draw/CQScreenQuad.h"

namespace
{
// The edges are inclusive: a leaf from 0 to 99 covers 100 pixels.
CQAtlasNode* NewLeaf(CQAtlasNode* pkParent, int32_t iLeft, int32_t iTop, int32_t iRight, int32_t iBottom)
{
    CQAtlasNode* pkNode = new CQAtlasNode;
    pkNode->m_pParent = pkParent;
    pkNode->m_iLeft = iLeft;
    pkNode->m_iTop = iTop;
    pkNode->m_iRight = iRight;
    pkNode->m_iBottom = iBottom;
    return pkNode;
}

// The request is (0, 0, iWidth, iHeight) inclusive: its width and height
// are one less than the pixels it covers.
CQAtlasNode* InsertAt(CQAtlasNode* pkNode, int32_t iWidth, int32_t iHeight)
{
    while (pkNode)
    {
        if (!pkNode->IsLeaf())
        {
            // The first half is searched by recursion and the second by going round the loop, so a
            // cell in the first half wins.
            if (CQAtlasNode* pkFound = InsertAt(pkNode->m_pFirst, iWidth, iHeight))
                return pkFound;
            pkNode = pkNode->m_pSecond;
            continue;
        }
        if (pkNode->IsOccupied())
            return nullptr;
        const int32_t iLeafW = pkNode->m_iRight - pkNode->m_iLeft;
        const int32_t iLeafH = pkNode->m_iBottom - pkNode->m_iTop;
        // Leaf and request sizes are both one less than their pixels, so they compare directly.
        if (iLeafW < iWidth || iLeafH < iHeight)
            return nullptr;
        if (iLeafW == iWidth && iLeafH == iHeight)
            return pkNode;
        const int32_t iDW = iLeafW - iWidth, iDH = iLeafH - iHeight;
        const int32_t l = pkNode->m_iLeft, t = pkNode->m_iTop, r = pkNode->m_iRight, b = pkNode->m_iBottom;
        // Cuts across the axis with more room left, which keeps the larger remainder whole. In a
        // free 256 x 256 leaf, a 100 x 50 request leaves 156 across and 206 down, so the first cut
        // makes rows 0 to 49 and 50 to 255. The next pass cuts the upper part into columns 0 to 99
        // and 100 to 255, and the pass after that finds an exact fit.
        if (iDH < iDW)
        {
            pkNode->m_pFirst = NewLeaf(pkNode, l, t, l + iWidth, b);
            pkNode->m_pSecond = NewLeaf(pkNode, l + iWidth + 1, t, r, b);
        }
        else
        {
            pkNode->m_pFirst = NewLeaf(pkNode, l, t, r, t + iHeight);
            pkNode->m_pSecond = NewLeaf(pkNode, l, t + iHeight + 1, r, b);
        }
        pkNode = pkNode->m_pFirst;
    }
    return nullptr;
}

CQAtlasNode* FindAt(CQAtlasNode* pkNode, const NiTexture* pkTexture)
{
    if (!pkNode)
        return nullptr;
    // A null texture would match a leaf that holds none, which is why Find turns null away first.
    if (pkNode->IsLeaf())
        return pkNode->m_spTexture.Get() == pkTexture ? pkNode : nullptr;
    if (CQAtlasNode* pkFound = FindAt(pkNode->m_pFirst, pkTexture))
        return pkFound;
    return FindAt(pkNode->m_pSecond, pkTexture);
}
}   // namespace

CQTextureAtlas::CQTextureAtlas()
{
    m_pRoot = NewLeaf(nullptr, 0, 0, SIZE - 1, SIZE - 1);
    m_spCopyCamera = new NiScreenSpaceCamera;
}

CQTextureAtlas::~CQTextureAtlas()
{
    FreeTree(m_pRoot);
}

bool CQTextureAtlas::CreateTexture(NiRenderer* pkRenderer)
{
    // Made once; later calls just report that it exists.
    if (!m_spTexture && pkRenderer)
        m_spTexture = NiRenderedTexture::Create(TexturePrefs(), SIZE, SIZE, pkRenderer);
    return m_spTexture != nullptr;
}

void CQTextureAtlas::FreeTree(CQAtlasNode* pkNode)
{
    if (!pkNode)
        return;
    FreeTree(pkNode->m_pFirst);
    FreeTree(pkNode->m_pSecond);
    delete pkNode;
}

CQAtlasNode* CQTextureAtlas::Find(const NiTexture* pkTexture) const
{
    return pkTexture ? FindAt(m_pRoot, pkTexture) : nullptr;
}

CQAtlasNode* CQTextureAtlas::Insert(NiTexture* pkTexture, int32_t iWidth, int32_t iHeight)
{
    // Sizes are in pixels here and go down by one for the inclusive search, so zero would turn
    // into -1.
    if (iWidth < 1 || iHeight < 1 || iWidth > SIZE || iHeight > SIZE)
        return nullptr;
    CQAtlasNode* pkCell = InsertAt(m_pRoot, iWidth - 1, iHeight - 1);
    if (!pkCell)
        return nullptr;
    pkCell->m_spTexture = pkTexture;
    // A null texture reserves a text cell, which gets no copy. The reference count is not raised
    // here.
    pkCell->m_bText = pkTexture == nullptr;
    if (pkTexture)
        AddCopy(pkTexture, pkCell);
    return pkCell;
}

void CQTextureAtlas::Drop(CQAtlasNode* pkNode)
{
    // A count already at zero stays there.
    if (pkNode && pkNode->m_uiRefCount > 0)
        pkNode->m_uiRefCount--;
}

bool CQTextureAtlas::Release(CQAtlasNode* pkNode)
{
    if (!pkNode)
        return false;
    Drop(pkNode);
    if (pkNode->m_uiRefCount > 0)
        return false;
    // Cleared before the loop, whose first test is that this leaf is free.
    pkNode->m_spTexture = nullptr;
    pkNode->m_bText = false;
    // Joins upwards while both halves are free leaves: the parent becomes a leaf again and is
    // tested with its own sibling, up to the root. The node passed in may be deleted here, so a
    // caller that gets true must not use its pointer again.
    while (pkNode->IsLeaf() && !pkNode->IsOccupied() && pkNode->m_pParent)
    {
        CQAtlasNode* pkParent = pkNode->m_pParent;
        CQAtlasNode* pkOther = pkParent->m_pFirst == pkNode ? pkParent->m_pSecond : pkParent->m_pFirst;
        if (!pkOther->IsLeaf() || pkOther->IsOccupied())
            break;
        delete pkParent->m_pFirst;
        delete pkParent->m_pSecond;
        pkParent->m_pFirst = pkParent->m_pSecond = nullptr;
        pkNode = pkParent;
    }
    return true;
}

void CQTextureAtlas::Reset()
{
    // Deletes all nodes, so cell pointers held outside end here. The rendered texture is kept.
    FreeTree(m_pRoot);
    m_pRoot = NewLeaf(nullptr, 0, 0, SIZE - 1, SIZE - 1);
}

void CQTextureAtlas::AddCopy(NiTexture* pkTexture, const CQAtlasNode* pkCell)
{
    const float fLeft = float(pkCell->m_iLeft), fTop = float(pkCell->m_iTop);
    // One is added because the edges are inclusive: 0 to 99 gives 100.
    const float fWidth = float(pkCell->m_iRight - pkCell->m_iLeft + 1);
    const float fHeight = float(pkCell->m_iBottom - pkCell->m_iTop + 1);
    NiScreenGeometry* pkQuad = MakeScreenQuad(fLeft, fTop, fWidth, fHeight, 0.0f, 0.0f, 1.0f, 1.0f);
    NiTexturingProperty* pkTexturing = MakeTexturing(pkTexture);
    pkTexturing->SetApplyMode(0);
    pkQuad->AttachProperty(pkTexturing);
    m_spCopyCamera->AttachToScene(pkQuad);
    m_uiPendingCopies++;
}

void CQTextureAtlas::RenderCopies(NiRenderer* pkRenderer, float fTime)
{
    if (m_uiPendingCopies == 0 || !pkRenderer || !m_spTexture)
        return;
    // The copy must write all four channels, whatever mask earlier drawing left.
    EnableColorWrites(pkRenderer);
    // The target cannot change inside a frame: the copies wait for the next
    // call, or their cells would stay empty for good.
    if (!pkRenderer->SetRenderTarget(m_spTexture))
        return;
    RenderScreenCamera(m_spCopyCamera, pkRenderer, fTime);
    pkRenderer->SetRenderTarget(nullptr);
    // The quads go only after they were drawn; left attached, they would be drawn again by the
    // next call, over cells that may hold something else by then.
    DetachGeometry(m_spCopyCamera);
    m_uiPendingCopies = 0;
}
